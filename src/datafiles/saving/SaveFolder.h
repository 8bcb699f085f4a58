#pragma once
// The folder a save writes in, held open from the save's start to its end: every file the save
// makes, renames or removes there is named relative to that one descriptor, so a folder renamed,
// moved or unmounted while the save runs is still the folder it saves into, and nothing is ever
// written into whatever later stands under the folder's old path (a bare mount point).
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qm {

// Which file a name stands for: the same device and inode is the same file, whatever its name.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool known = false; // false: there was no file (or it could not be looked at)
    friend bool operator==(const FileId&, const FileId&) = default;
};

// A file's size and time of last change.
struct FileStamp {
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool known = false;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Whether two stamps are the same file's as a disk keeps it: the same size, and times within two
// seconds (FAT keeps two seconds, and a time read before a disk was unmounted may have been finer
// than what it stored).
bool SameStamp(const FileStamp& a, const FileStamp& b);

// What a name in a folder holds, the name itself looked at (a link is not followed).
struct NameLook {
    enum What { Nothing, Present, Unknown } what = Unknown; // Unknown: it could not be looked at
    FileId id;
    FileStamp stamp;
    bool plainFile = false;
    bool ownSingleFile = false; // a plain file of this user's with no other name
};
NameLook LookAtName(int folder, const QByteArray& name);
// The file open as handle, as LookAtName tells it.
NameLook LookAtOpenFile(int handle);

// An open folder. Movable, not copyable; closes its descriptor when it goes.
class HeldFolder {
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Opens the folder path names (links along it followed); 0 or the system's error number.
    int open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    int handle() const { return fd_; }
    // The path the folder was opened by.
    const QString& path() const { return path_; }
    // Where the folder is now, as the system tells it (its path when it cannot).
    QString pathNow() const;
    // Whether path names this very folder now.
    bool is(const QString& path) const;
    void close();

private:
    int fd_ = -1;
    QString path_;
};

// The steps a save takes on the names of a folder, each one system call on names relative to
// the folder's descriptor. 0 or the system's error number.
int RenameWithoutReplacingIn(int folder, const QByteArray& from, const QByteArray& to);
int ExchangeNamesIn(int folder, const QByteArray& a, const QByteArray& b);
int RemoveNameIn(int folder, const QByteArray& name);
int RenameReplacingIn(int folder, const QByteArray& from, const QByteArray& to);

// For tests: names are never exchanged, as on a file system that cannot (FAT, network shares).
void SetNamesExchangeRefused(bool refused);

// A hidden name beside target for a file a save writes before it takes target's name:
// "." + target's file name + "." + eight hexadecimal digits + ".part", the file name cut short
// (at the start of a character) where the whole would be longer than 255 bytes, so that every
// name a folder takes has one.
QString StagingNameBeside(const QString& target);
// Where a save sets aside the file target names until its set is in place: target's name with
// ".replaced-" and k, cut (with a random part) where that would be longer than a folder takes.
QString AsideNameBeside(const QString& target, int k);

// The file under path itself (a link is not followed); unknown when there is none.
FileId FileIdOf(const QString& path);

// Renames from to to unless something has the name to already (EEXIST). Returns 0 or the
// system's error number.
int RenameWithoutReplacing(const QString& from, const QString& to);

// Eight random hexadecimal digits.
QString RandomHexPart();

} // namespace qm
