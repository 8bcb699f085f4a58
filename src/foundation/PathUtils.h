#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

class QFile;
class QRegularExpression;
class QSettings;

namespace qm {

class ProcessLock;

// Text operations on paths. Both "\" and "/" count as separators; paths built here use the
// platform's separator. A folder is written with a trailing separator.

// The text after the last "." of the file-name part; empty when the file name has none.
QString GetExtension(const QString& path);
// The text up to and including the last separator; empty when there is none.
QString GetFolder(const QString& path);
// The text after the last separator; the whole path when there is none.
QString GetFileName(const QString& path);
// The file name without its last "." and what follows ("run.2.raw" -> "run.2", "run" -> "run").
QString GetBaseName(const QString& path);
// GetFolder + GetBaseName.
QString StripExtension(const QString& path);
// GetFolder + GetBaseName + "." + extension.
QString ChangeExtension(const QString& path, const QString& extension);
// The path with a trailing separator (a lone separator for an empty path).
QString AddBackslash(const QString& path);
// The path without one trailing separator.
QString StripBackslash(const QString& path);

// Existence tests; false for an empty path, a path with "?" or "*", or on any failure.
bool FolderExists(const QString& path);
bool FileExists(const QString& path);

// What the device holds from where it stands, at most maxSize bytes (a reader passes its bound
// plus one, to tell a file that goes on from one that ends there). Takes no more room than what
// is read: QIODevice::read(maxSize) sets the whole bound aside first, a megabyte for a
// calibration file of two kilobytes.
QByteArray ReadAtMost(QIODevice& device, qint64 maxSize);

// The folder a file picker or a file name proposal starts from: the remembered folder when it
// exists, else the user's home folder, with a trailing separator. A lone separator counts as no
// folder: an empty remembered folder used to be written back as one, and the file-system root
// is no place to put a cast.
QString StartFolder(const QString& remembered);

// Number of "," characters.
int CountCommas(QStringView line);

// The path with a blank after every separator from the sixth character on, so that message
// boxes can break long paths (the separator after a drive letter is left alone).
QString WrapPathForMessage(const QString& path);

// The folder with the long name of every component and a trailing separator; empty when the
// folder does not exist.
QString GetLongPath(const QString& folder);

// The program folder (App/"Path" when it names an existing folder, else the folder of the
// running program), with a trailing separator.
QString GetAppFolder();
// The same from a settings store already open.
QString GetAppFolder(const QSettings& store);
// GetAppFolder + "Help Files" + separator.
QString GetHelpFolder();
// Opens a document of the help folder with the shell, or reports that it cannot be found.
void OpenHelpFile(const QString& fileName);
// The folder for temporary files (recordings not saved yet, or kept after a crash), with a
// trailing separator; remembered as App/"TempPath". A folder the operator chose there is used
// as it is. Otherwise it is the per-user state folder (UserStateFolder), which a restart does
// not empty and no other user can read or put in place first. When that folder is refused, a
// folder made for this run alone is used and TellTempFolderRefusal says why: this says nothing
// itself, because the About box asks for the folder before the program's windows can show a
// message.
QString GetTempFolder();
// Tells the operator, through the interaction in force, why the per-user state folder is not
// used and where recordings go instead: once for each reason, and nothing while the folder is
// in use. Start-up calls it once its windows show, and a recording before it starts.
void TellTempFolderRefusal();
// $XDG_STATE_HOME/Quillmark, by default ~/.local/state/Quillmark (no trailing separator).
QString UserStateFolder();
// The folder that keeps the list of where saves wrote their journals (and the journals earlier
// versions kept), with a trailing separator: the per-user state folder, made owner-only, which
// the preferences do not move, so that the next start finds the list whatever the temporary
// folder is set to by then; when that folder is refused, the folder GetTempFolder falls back to.
QString SaveJournalFolder();
// The per-user folder for what lives only while programs run, which every running copy of this
// user finds, whatever its session (a desktop, a login from afar): the per-user state folder
// unless it is refused; else "Quillmark-runtime-" and the user's number in the system temporary
// folder, made owner-only, taken only when it is a real folder of this user's own closed to
// others. Empty, with refusal saying why, when none will do.
QString UserRuntimeFolder(QString& refusal);
// The folders named name where earlier versions kept what lives while they run: in the
// session's runtime folder ($XDG_RUNTIME_DIR) and in the system's usual place for it
// (/run/user/ and the user's number), which a session without one does not know. Each once, and
// only real folders of this user's own closed to others.
QStringList EarlierRuntimeFolders(const QString& name);
// What MakeOwnFolder does with a link in the folder's place.
enum class FolderLink {
    Refused,
    // Followed when the link is this user's and leads to a folder of theirs closed to others:
    // the user's own choice of a place (recordings on a larger disk).
    FollowedToOwnClosedFolder,
};
// Makes the folder (and missing ones on the way) owner-only. False, with refusal saying why
// ("<path> is a link to another place, not a folder of its own", "<path> belongs to another
// user", "<path> is open to other users", ...), when it is not a folder of this user's own that
// others can neither read nor write. The permissions of a folder that was there already are
// never changed: one open to others is refused, not closed.
bool MakeOwnFolder(const QString& path, QString& refusal, FolderLink link = FolderLink::Refused);
// The program's former default temporary folder ("Quillmark" in the shared system temporary
// folder) when this run found it stored and replaced it, and it is this user's own: recordings
// a crash kept before the folder moved may be in it. Empty otherwise.
QStringList FormerTempFolders();
// The folders runs made for their recordings while the per-user state folder was refused
// ("Quillmark-" and six letters or digits in the system temporary folder, this run's among
// them), with a trailing separator, where a crash may have kept a recording. Only real folders
// of this user's own that are closed to others count, so that nobody can plant a recording for
// the program to report.
QStringList FallbackTempFolders();
// Every folder the program's temporary files may be in, each once: the one in use, the former
// default one of this user (FormerTempFolders), and the fallback folders (FallbackTempFolders).
QStringList TemporaryFolders();
// Removes the fallback folders (FallbackTempFolders) that hold nothing and that no running
// program uses; returns how many. A run with a refused state folder uses one that no running
// program holds rather than making another, so that they do not pile up.
int RemoveUnusedFallbackFolders();
// Writes a file the program keeps in the temporary folder, which others may be able to write
// in, as a file readable and writable by this user alone, so that nothing already under its
// name is followed or opened: the bytes go to a new file of this user's own made beside it,
// which then takes the name. A link, a folder, a pipe or another user's file under the name is
// refused and left as it is. Returns an empty text when the file was written, otherwise what
// stood in the way: "<path> is a link to another place, not a file of its own", "<path> is a
// folder", "<path> is not a plain file", "<path> belongs to another user", or the system's
// description of the error ("No space left on device").
QString WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes);
// Removes from folder the new files that WriteOwnerOnlyFile made beside a name and left there
// when the program was killed before the file took the name: "." + NAME + "." and six letters
// or digits, for every NAME that names matches whole. Only plain files of this user's own that
// are readable and writable by this user alone and have no other name, as the program makes
// them; a link, a folder, another user's file, or a file of other permissions or with a second
// name under such a name is left alone. A running copy of the
// program may be writing one right now: callers call it only when no other copy runs. Returns
// how many were removed.
int RemoveCutOwnerOnlyWrites(const QString& folder, const QRegularExpression& names);
// Takes a lock file for as long as its holder lives (a recording or a run may hold one for days)
// and closes it to others, as the files it guards are; one whose program has gone is taken
// over, whatever its file holds. False while a running program holds it (lock.heldElsewhere())
// or when it cannot be made (see ProcessLock).
bool TakeLockForGood(ProcessLock& lock);

// Opening files through the system, so that a failure gives the system's error number (errno),
// which messages show beside its description; Qt's file classes give only their own codes.
// Each returns 0 or that number.
// Opens an existing file for reading; a folder gives EISDIR.
int OpenForReading(QFile& file, const QString& path);
// Creates a new file for writing, never replacing one (EEXIST). A mode of -1 gives the usual
// mode (0666 narrowed by the user's umask); another mode is given exactly.
int CreateForWriting(QFile& file, const QString& path, int mode = -1);
// The system's description of an error number.
QString SystemErrorText(int errorNumber);

// A spectrum-file line "x,y" (blanks around either number allowed; each field only digits,
// "+", "-", "e", "E", "." and at least one digit). True with both numbers when the line is
// valid; false with x and y unchanged otherwise.
bool ParseXYLine(const QString& line, float& x, float& y);
// The y at x of a two-column spectrum file, interpolated linearly between its lines and held
// at the first or last y outside them; positive infinity when the file cannot be read or its
// first two lines are not valid.
float InterpolateSpectrumFile(const QString& path, float x);

}  // namespace qm
