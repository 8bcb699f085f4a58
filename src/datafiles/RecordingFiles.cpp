#include "datafiles/RecordingFiles.h"

#include "datafiles/SaveJournal.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm {

RecordingFileLayer::~RecordingFileLayer() = default;

int RecordingFileLayer::duplicateForBackgroundSync(int)
{
    return -1;
}

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The operating system's files: no buffering of our own, so that what was handed over is in
// the system's hands when the call returns and survives the program being killed.
class SystemFileLayer : public RecordingFileLayer {
public:
    int createNew(const QString& path, FileAccess access, QString& error) override
    {
#ifdef Q_OS_WIN
        Q_UNUSED(access); // the system's own rights decide
        int fd = -1;
        const errno_t e = _wsopen_s(&fd, reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
                                    _S_IREAD | _S_IWRITE);
        if (e != 0) {
            error = systemError(e);
            return -1;
        }
        return fd;
#else
        const QByteArray name = QFile::encodeName(path);
        int fd;
        const mode_t mode = access == FileAccess::UserAlone ? 0600 : 0666;
        do {
            fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            error = systemError(errno);
        return fd;
#endif
    }

    qint64 write(int handle, const char* data, qint64 size, QString& error) override
    {
#ifdef Q_OS_WIN
        const int n = ::_write(handle, data, static_cast<unsigned>(size));
        if (n < 0)
            error = systemError(errno);
        return n;
#else
        ssize_t n;
        do {
            n = ::write(handle, data, static_cast<size_t>(size));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            error = systemError(errno);
        else if (n < size)
            error = systemError(ENOSPC); // a short write: the device took no more
        return static_cast<qint64>(n);
#endif
    }

    bool sync(int handle, QString& error) override
    {
#ifdef Q_OS_WIN
        if (::_commit(handle) == 0)
            return true;
#else
        int r;
        do {
            r = ::fsync(handle);
        } while (r < 0 && errno == EINTR);
        if (r == 0)
            return true;
#endif
        error = systemError(errno);
        return false;
    }

    bool truncate(int handle, qint64 size, QString& error) override
    {
#ifdef Q_OS_WIN
        const errno_t e = ::_chsize_s(handle, size);
        if (e == 0)
            return true;
        error = systemError(e);
        return false;
#else
        if (::ftruncate(handle, static_cast<off_t>(size)) == 0)
            return true;
        error = systemError(errno);
        return false;
#endif
    }

    void close(int handle) override
    {
#ifdef Q_OS_WIN
        ::_close(handle);
#else
        ::close(handle);
#endif
    }

    int duplicateForBackgroundSync(int handle) override
    {
#ifdef Q_OS_WIN
        return ::_dup(handle);
#else
        return ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
#endif
    }
};

SystemFileLayer gSystemLayer;
RecordingFileLayer* gLayer = nullptr;

int systemSync(int handle)
{
#ifdef Q_OS_WIN
    return ::_commit(handle) == 0 ? 0 : errno;
#else
    int r;
    do {
        r = ::fsync(handle);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
#endif
}

void closeHandle(int handle)
{
#ifdef Q_OS_WIN
    ::_close(handle);
#else
    ::close(handle);
#endif
}

// The program's one thread beside the message loop's: it syncs recording files so that a disk
// busy with other work holds up only this thread, never the serial ticks. It touches nothing
// but the duplicated handles it is given, each of which it syncs and closes, and it finishes
// every sync it was handed before the program ends.
class BackgroundSyncer {
public:
    ~BackgroundSyncer()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable())
            worker_.join();
    }

    std::future<int> start(int handle)
    {
        Job job{handle, {}};
        std::future<int> result = job.done.get_future();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!worker_.joinable())
                worker_ = std::thread([this] { run(); });
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return result;
    }

    void setSyncFunction(std::function<int(int)> sync)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        sync_ = std::move(sync);
    }

private:
    struct Job {
        int handle;
        std::promise<int> done;
    };

    void run()
    {
        for (;;) {
            Job job;
            std::function<int(int)> sync;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                sync = sync_;
            }
            const int error = sync ? sync(job.handle) : systemSync(job.handle);
            closeHandle(job.handle);
            job.done.set_value(error);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::function<int(int)> sync_;
    bool stopping_ = false;
    std::thread worker_;
};

BackgroundSyncer& backgroundSyncer()
{
    static BackgroundSyncer syncer;
    return syncer;
}

} // namespace

RecordingFileLayer& recordingFileLayer()
{
    return gLayer ? *gLayer : gSystemLayer;
}

void setRecordingFileLayer(RecordingFileLayer* layer)
{
    gLayer = layer;
}

void setBackgroundSyncFunction(std::function<int(int handle)> sync)
{
    backgroundSyncer().setSyncFunction(std::move(sync));
}

// ---- RecordingFile -----------------------------------------------------------------------

RecordingFile::~RecordingFile()
{
    close();
}

bool RecordingFile::create(const QString& path, FileAccess access)
{
    close();
    error_.clear();
    path_ = path;
    size_ = 0;
    dirty_ = false;
    QString why;
    handle_ = recordingFileLayer().createNew(path, access, why);
    if (handle_ < 0) {
        error_ = why;
        return false;
    }
    return true;
}

void RecordingFile::fail(const QString& why)
{
    error_ = why;
    // A background sync still running owns its own handle and ends on its own; its result
    // no longer matters once the file is given up.
    pending_ = std::future<int>();
    if (handle_ >= 0) {
        recordingFileLayer().close(handle_);
        handle_ = -1;
    }
    dirty_ = false;
}

bool RecordingFile::append(QByteArrayView bytes)
{
    if (handle_ < 0)
        return false;
    if (bytes.isEmpty())
        return true;
    RecordingFileLayer& layer = recordingFileLayer();
    QString why;
    const qint64 n = layer.write(handle_, bytes.data(), bytes.size(), why);
    if (n == bytes.size()) {
        size_ += n;
        dirty_ = true;
        return true;
    }
    // The piece did not go in whole. Its whole lines that did stay (a download's tick writes
    // all its records as one piece, and those that fitted are data like any other); the cut
    // line is taken back, so the file ends at a line's end, and that is kept safe on disk
    // before giving up.
    if (why.isEmpty())
        why = systemError(ENOSPC);
    if (n > 0) {
        qint64 whole = n;
        while (whole > 0 && bytes[whole - 1] != '\n')
            --whole;
        QString ignored;
        if (whole == n || layer.truncate(handle_, size_ + whole, ignored))
            size_ += whole;
    }
    QString ignored;
    layer.sync(handle_, ignored);
    fail(why);
    return false;
}

bool RecordingFile::collectBackgroundSync(bool wait)
{
    if (!pending_.valid())
        return true;
    if (!wait && pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return true;
    const int error = pending_.get();
    if (error == 0)
        return true;
    // The system reports a failed write-back once, to the sync that saw it: that was the
    // background one, so it is reported from here.
    fail(systemError(error));
    return false;
}

bool RecordingFile::syncSoon()
{
    if (handle_ < 0)
        return false;
    if (!collectBackgroundSync(false))
        return false;
    if (pending_.valid() || !dirty_)
        return true;
    const int copy = recordingFileLayer().duplicateForBackgroundSync(handle_);
    if (copy < 0)
        return sync();
    dirty_ = false;
    pending_ = backgroundSyncer().start(copy);
    return true;
}

bool RecordingFile::sync()
{
    if (handle_ < 0)
        return false;
    if (!collectBackgroundSync(true))
        return false;
    if (!dirty_)
        return true;
    QString why;
    if (!recordingFileLayer().sync(handle_, why)) {
        fail(why);
        return false;
    }
    dirty_ = false;
    return true;
}

bool RecordingFile::close()
{
    if (handle_ < 0)
        return true;
    if (!collectBackgroundSync(true))
        return false;
    bool ok = true;
    if (dirty_) {
        QString why;
        ok = recordingFileLayer().sync(handle_, why);
        if (!ok)
            error_ = why;
    }
    recordingFileLayer().close(handle_);
    handle_ = -1;
    dirty_ = false;
    return ok;
}

// ---- Names and locks ---------------------------------------------------------------------

QString UntitledBaseName(int instance, int slot)
{
    return QStringLiteral("untitled") + QString::number(instance) + QString::number(slot);
}

namespace {

bool exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

RecordingNames FreeRecordingNames(const QString& folder, int instance, int slot)
{
    const QString base = AddBackslash(folder) + UntitledBaseName(instance, slot);
    for (int n = 1;; ++n) {
        const QString stem = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        RecordingNames names{stem + QStringLiteral(".raw"), stem + QStringLiteral(".dat"),
                             stem + QStringLiteral(".lock"), stem + QStringLiteral(".saved")};
        if (!exists(names.raw) && !exists(names.dat) && !exists(names.lock) && !exists(names.saved))
            return names;
    }
}

RecordingLock::RecordingLock() = default;

RecordingLock::~RecordingLock()
{
    release();
}

bool RecordingLock::take(const QString& path)
{
    release();
    auto lock = std::make_unique<ProcessLock>(path);
    if (!TakeLockForGood(*lock))
        return false;
    lock_ = std::move(lock);
    return true;
}

void RecordingLock::release()
{
    if (lock_)
        lock_->unlock();
    lock_.reset();
}

bool RecordingLock::held() const
{
    return lock_ && lock_->isLocked();
}

QList<LeftoverRecording> FindLeftoverRecordings(const QString& folder)
{
    QList<LeftoverRecording> found;
    const QDir dir(folder);
    const QStringList locks =
        dir.entryList({QStringLiteral("untitled*.lock")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : locks) {
        const QString lockPath = dir.filePath(name);
        // Taking it succeeds only when the program that held it is gone. It stays taken, and its
        // file in place, for as long as the entry lives.
        auto hold = std::make_shared<ProcessLock>(lockPath);
        if (!TakeLockForGood(*hold))
            continue;
        LeftoverRecording left;
        left.lockFile = lockPath;
        left.hold = hold;
        const QString stem = lockPath.left(lockPath.size() - 5);
        for (const QString& ext : {QStringLiteral(".raw"), QStringLiteral(".dat")})
            if (QFileInfo::exists(stem + ext))
                left.files << QDir::toNativeSeparators(stem + ext);
        // A lock without a file beside it points at nothing: it goes with its hold.
        if (!left.files.isEmpty())
            found << left;
    }
    return found;
}

QString LeftoverRecordingsMessage(const QString& folder, const QList<LeftoverRecording>& leftovers)
{
    QStringList names;
    for (const LeftoverRecording& l : leftovers)
        for (const QString& f : l.files)
            names << GetFileName(f);
    // "a", "a and b", "a, b and c".
    QString list = names.value(0);
    for (qsizetype i = 1; i < names.size(); ++i)
        list += (i + 1 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + names[i];
    const bool one = leftovers.size() == 1;
    QString text = one ? QStringLiteral("A recording was not closed when Quillmark last ended.")
                       : QStringLiteral("%1 recordings were not closed when Quillmark last ended.").arg(leftovers.size());
    text += one ? (names.size() == 1 ? QStringLiteral("  Its file is kept in the folder ")
                                     : QStringLiteral("  Its files are kept in the folder "))
                : QStringLiteral("  Their files are kept in the folder ");
    text += QDir::toNativeSeparators(folder) + QStringLiteral(" as ") + list
            + QStringLiteral(".  Copy them from there to keep them; new recordings never replace them.");
    return text;
}

int ReportLeftoverRecordings()
{
    // A refused state folder first: the About box asked for the folder before a window could
    // say so.
    TellTempFolderRefusal();
    // A recording a crash kept in any of the temporary folders is reported.
    const QStringList folders = TemporaryFolders();
    int found = 0;
    for (const QString& folder : folders) {
        const QList<LeftoverRecording> leftovers = FindLeftoverRecordings(folder);
        if (leftovers.isEmpty())
            continue;
        // Their locks stay while the notice shows, so that a program that ends before the
        // operator has seen it names them again next time; they go with the list, the files
        // stay.
        ShowError(LeftoverRecordingsMessage(folder, leftovers));
        found += static_cast<int>(leftovers.size());
    }
    return found;
}

bool MarkRecordingSaved(const RecordingNames& names)
{
    if (names.saved.isEmpty())
        return false;
    QFile marker(names.saved);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return marker.exists();
    marker.close();
    return true;
}

int RemoveSavedRecordings(const QString& folder)
{
    const QDir dir(folder);
    int removed = 0;
    const QStringList markers = dir.entryList({QStringLiteral("untitled*.saved")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : markers) {
        const QString marker = dir.filePath(name);
        const QString stem = marker.left(marker.size() - 6);
        // A lock beside it: a recording runs under that name, or a crash left it to be reported.
        if (exists(stem + QStringLiteral(".lock")))
            continue;
        bool gone = true;
        for (const QString& ext : {QStringLiteral(".raw"), QStringLiteral(".dat")}) {
            const QString file = stem + ext;
            if (exists(file) && !QFile::remove(file))
                gone = false;
        }
        if (gone && QFile::remove(marker))
            ++removed;
    }
    return removed;
}

int RemoveSavedRecordings()
{
    // The saves cut short: their journals are where saves keep them now, or, written by earlier
    // versions, in a temporary folder.
    QStringList journals{SaveJournalFolder()};
    for (const QString& folder : TemporaryFolders())
        if (QDir::cleanPath(folder) != QDir::cleanPath(journals.first()))
            journals << folder;
    QList<WaitingSave> waiting;
    for (const QString& folder : journals)
        FinishInterruptedSaves(folder, &waiting);
    // The saves that began to wait for their folders, or were given up, in one message.
    if (!waiting.isEmpty())
        ShowError(WaitingSavesMessage(waiting));
    int removed = 0;
    for (const QString& folder : TemporaryFolders())
        removed += RemoveSavedRecordings(folder);
    RemoveUnusedFallbackFolders();
    return removed;
}

int RemoveEarlierStaging(const QString& folder)
{
    static const QRegularExpression staging(
        QStringLiteral("^(conversion-[A-Za-z0-9]{6}\\.dat|\\.conversion-[A-Za-z0-9]{6}\\.dat\\.[0-9a-f]{8}\\.part)$"));
    const QDir dir(folder);
    int removed = 0;
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("conversion-*.dat"), QStringLiteral(".conversion-*.part")},
                                                   QDir::Files | QDir::Hidden | QDir::System)) {
        // A link or another user's file under such a name is not the program's.
        if (!staging.match(info.fileName()).hasMatch() || info.isSymLink() || !info.isFile())
            continue;
#ifdef Q_OS_UNIX
        if (info.ownerId() != static_cast<uint>(::geteuid()))
            continue;
#endif
        if (QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

int RemoveEarlierStaging()
{
    int removed = 0;
    for (const QString& folder : TemporaryFolders())
        removed += RemoveEarlierStaging(folder);
    return removed;
}

// ---- Copies ------------------------------------------------------------------------------

namespace {

int failedCall()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

namespace {

std::function<void()>& takingNameHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SetTakingNameHook(std::function<void()> hook)
{
    takingNameHook() = std::move(hook);
}

void TakingName()
{
    if (takingNameHook())
        takingNameHook()();
}

namespace {

// Whether name is the file open as handle: a plain file (not followed through a link) with its
// device and inode. Asked while the file is open, so that its inode cannot have gone to another.
bool isOpenFile(int handle, const QByteArray& name)
{
    struct stat held {};
    struct stat st {};
    return ::fstat(handle, &held) == 0 && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode)
           && st.st_dev == held.st_dev && st.st_ino == held.st_ino;
}

bool gExchangeRefused = false;

// Exchanges two names in one step; 0 or the system's error number.
int exchangeNames(const QByteArray& a, const QByteArray& b)
{
    if (gExchangeRefused)
        return EINVAL;
#ifdef RENAME_EXCHANGE
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
    Q_UNUSED(a);
    Q_UNUSED(b);
    return ENOSYS;
#endif
}

} // namespace

TakeName TakeTargetName(int handle, const QString& stagedName, const QString& targetName, bool replace, int& error)
{
    error = 0;
    const QByteArray staged = QFile::encodeName(stagedName);
    const QByteArray target = QFile::encodeName(targetName);
    TakingName();
    // A few rounds: the target may come or go between the look and the rename.
    for (int round = 0; round < 8; ++round) {
        struct stat there {};
        if (::lstat(target.constData(), &there) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return TakeName::Failed;
            }
            const int r = RenameWithoutReplacing(stagedName, targetName);
            if (r == EEXIST) {
                if (!replace)
                    return TakeName::Occupied;
                continue;
            }
            if (r != 0) {
                error = r;
                return TakeName::Failed;
            }
            if (isOpenFile(handle, target))
                return TakeName::Done;
            // Not the file written: what was put under the hidden name goes back there.
            RenameWithoutReplacing(targetName, stagedName);
            return TakeName::Swapped;
        }
        if (!replace)
            return TakeName::Occupied;
        if (S_ISDIR(there.st_mode)) {
            error = EISDIR;
            return TakeName::Failed;
        }
        const int r = exchangeNames(staged, target);
        if (r == ENOENT)
            continue;
        if (r == EINVAL || r == ENOSYS || r == EOPNOTSUPP || r == ENOTSUP)
            return TakeName::CannotExchange;
        if (r != 0) {
            error = r;
            return TakeName::Failed;
        }
        struct stat earlier {};
        const bool earlierThere = ::lstat(staged.constData(), &earlier) == 0;
        if (!isOpenFile(handle, target) || (earlierThere && S_ISDIR(earlier.st_mode))) {
            // Exchanged back: the target holds what it held, and the hidden name what another put
            // there (a folder put under the target's name meanwhile is no file to replace).
            exchangeNames(staged, target);
            if (earlierThere && S_ISDIR(earlier.st_mode)) {
                error = EISDIR;
                return TakeName::Failed;
            }
            return TakeName::Swapped;
        }
        SaveStepTaken();
        if (earlierThere)
            ::unlink(staged.constData());
        return TakeName::Done;
    }
    error = EAGAIN;
    return TakeName::Failed;
}

int RecordTakingTargetName(SaveJournal* journal, const QString& staged, const FileId& stagedFile,
                           const QString& target)
{
    if (!journal)
        return 0;
    Placement p{staged, target, QString(), false, stagedFile, FileIdOf(target), FolderIdOf(target)};
    p.replaces = p.replacedFile.known;
    if (p.replaces)
        p.aside = staged; // where the exchange puts the earlier file
    if (!p.stagedFile.known || !p.folder.known)
        return failedCall();
    if (!journal->replacing({p}))
        return journal->errorNumber() != 0 ? journal->errorNumber() : EIO;
    return 0;
}

TakeName TakeTargetNameSettingAside(int handle, const QString& staged, const QString& target, SaveJournal* journal,
                                    int& error)
{
    error = 0;
    Placement p{staged, target, QString(), false, FileIdOf(staged), FileIdOf(target), FolderIdOf(target)};
    p.replaces = p.replacedFile.known;
    if (!p.replaces)
        return TakeTargetName(handle, staged, target, false, error);
    for (int k = 1; p.aside.isEmpty() || FileIdOf(p.aside).known; ++k)
        p.aside = AsideNameBeside(target, k);
    if (!p.stagedFile.known || !p.folder.known) {
        error = failedCall();
        return TakeName::Failed;
    }
    if (journal && !journal->replacing({p})) {
        error = journal->errorNumber() != 0 ? journal->errorNumber() : EIO;
        return TakeName::Failed;
    }
    const auto removeIf = [](const QString& path, const FileId& file) {
        if (file.known && FileIdOf(path) == file)
            ::unlink(QFile::encodeName(path).constData());
    };
    const auto putBack = [&] {
        if (journal)
            journal->undoing();
        // A file that took the name meanwhile replaced the earlier one, as it would have
        // without this save: the earlier file is not left behind under its aside name.
        if (FileIdOf(p.aside) == p.replacedFile && RenameWithoutReplacing(p.aside, target) == EEXIST)
            removeIf(p.aside, p.replacedFile);
    };
    if (const int r = RenameWithoutReplacing(target, p.aside)) {
        if (journal)
            journal->undoing();
        error = r;
        return TakeName::Failed;
    }
    // Only the very file that was looked at waits aside.
    if (FileIdOf(p.aside) != p.replacedFile) {
        if (journal)
            journal->undoing();
        RenameWithoutReplacing(p.aside, target);
        return TakeName::Occupied;
    }
    SaveStepTaken();
    const TakeName taken = TakeTargetName(handle, staged, target, false, error);
    if (taken != TakeName::Done) {
        putBack();
        return taken;
    }
    if (journal)
        journal->allPlaced();
    removeIf(p.aside, p.replacedFile);
    return TakeName::Done;
}

void SetNamesExchangeRefused(bool refused)
{
    gExchangeRefused = refused;
}

QString SaveTargetOf(const QString& destination)
{
    QString target = destination;
    for (int depth = 0; depth < 40; ++depth) {
        const QByteArray name = QFile::encodeName(target);
        struct stat link {};
        if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != ::geteuid())
            break;
        QByteArray leadsTo(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), leadsTo.data(), static_cast<size_t>(leadsTo.size()));
        if (n <= 0 || n >= leadsTo.size())
            break;
        leadsTo.truncate(n);
        // The same link still: another user of the folder may have put a link of theirs there
        // between the two looks.
        struct stat again {};
        if (::lstat(name.constData(), &again) != 0 || again.st_ino != link.st_ino || again.st_dev != link.st_dev
            || again.st_uid != link.st_uid)
            break;
        const QString next = QFile::decodeName(leadsTo);
        target = QDir::isAbsolutePath(next) ? next : QFileInfo(target).absoluteDir().filePath(next);
    }
    return target;
}

// A copy is written beside its destination and put in place by one rename, so that the
// destination holds its old contents or the whole copy, never a part. Every step goes through
// the system, so that a failure keeps the system's error number for the message.
StagedFile::StagedFile(const QString& destination, SaveJournal* journal)
    : target_(SaveTargetOf(destination)), journal_(journal)
{
}

StagedFile::~StagedFile()
{
    cancel();
}

QString StagedFile::staged() const
{
    return QFile::decodeName(staged_);
}

QString StagedFile::errorText() const
{
    return why_.isEmpty() ? SystemErrorText(error_) : why_;
}

bool StagedFile::fail(int error)
{
    error_ = error;
    cancel();
    return false;
}

bool StagedFile::targetWritable(unsigned& mode, bool& replaces)
{
    const QByteArray target = QFile::encodeName(target_);
    struct stat existing {};
    // A link the save does not follow is replaced as it is: where it leads is none of the
    // save's business, and the new file gets the usual mode.
    if (::lstat(target.constData(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        replaces = false;
        mode = 0;
        return true;
    }
    replaces = ::stat(target.constData(), &existing) == 0;
    mode = existing.st_mode & 0777;
    if (replaces && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    if (replaces && ::access(target.constData(), W_OK) != 0)
        return fail(failedCall());
    return true;
}

bool StagedFile::isHeldFile(const QByteArray& name) const
{
    struct stat st {};
    return fd_ >= 0 && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode)
           && static_cast<unsigned long long>(st.st_dev) == device_
           && static_cast<unsigned long long>(st.st_ino) == inode_;
}

bool StagedFile::replaced(const QByteArray& name)
{
    why_ = QFileInfo(QFile::decodeName(name)).fileName()
           + QStringLiteral(" was replaced by another file while the save ran");
    return fail(EEXIST);
}

FileId StagedFile::heldFile() const
{
    if (fd_ < 0)
        return {};
    return {device_, inode_, true};
}

int StagedFile::swapped()
{
    replaced(staged_);
    return error_;
}

int StagedFile::taken()
{
    why_ = QFileInfo(target_).fileName() + QStringLiteral(" was taken by another file while the save ran");
    fail(EEXIST);
    return error_;
}

int StagedFile::replacedMeanwhile()
{
    replaced(QFile::encodeName(target_));
    return error_;
}

bool StagedFile::create()
{
    // A file that is replaced keeps its mode, and one the operator protected from writing is
    // not replaced; a new file gets the usual mode, as any file the operator saves.
    unsigned mode = 0;
    bool replaces = false;
    if (!targetWritable(mode, replaces))
        return false;
    for (int attempt = 0;; ++attempt) {
        // Named in the save's journal before it exists, so that a start after a crash removes
        // it; a name the journal could not record is not made.
        const QString name = journal_ ? journal_->stagingName(target_) : StagingNameBeside(target_);
        if (name.isEmpty())
            return fail(journal_->errorNumber() != 0 ? journal_->errorNumber() : EIO);
        staged_ = QFile::encodeName(name);
        do {
            fd_ = ::open(staged_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         replaces ? 0600 : 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0)
            break;
        const int error = failedCall();
        staged_.clear();
        if (journal_)
            journal_->creationFailed(name, error);
        if (error != EEXIST || attempt == 64)
            return fail(error);
    }
    struct stat made {};
    if (::fstat(fd_, &made) != 0)
        return fail(failedCall());
    device_ = static_cast<unsigned long long>(made.st_dev);
    inode_ = static_cast<unsigned long long>(made.st_ino);
    if (journal_ && !journal_->made(QFile::decodeName(staged_), fd_))
        return fail(journal_->errorNumber() != 0 ? journal_->errorNumber() : EIO);
    if (replaces && ::fchmod(fd_, mode) != 0)
        return fail(failedCall());
    return true;
}

bool StagedFile::write(const QString& source, QByteArray& buffer, const std::function<void()>& betweenPieces)
{
    unsigned mode = 0;
    bool replaces = false;
    if (!targetWritable(mode, replaces))
        return false;
    int in;
    do {
        in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    } while (in < 0 && errno == EINTR);
    if (in < 0)
        return fail(failedCall());
    struct stat from {};
    if (::fstat(in, &from) == 0 && S_ISDIR(from.st_mode)) {
        ::close(in);
        return fail(EISDIR);
    }
    if (!create()) {
        ::close(in);
        return false;
    }
    for (;;) {
        ssize_t n;
        do {
            n = ::read(in, buffer.data(), static_cast<size_t>(buffer.size()));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            const int error = failedCall();
            ::close(in);
            return fail(error);
        }
        if (n == 0)
            break;
        const char* p = buffer.constData();
        while (n > 0) {
            ssize_t w;
            do {
                w = ::write(fd_, p, static_cast<size_t>(n));
            } while (w < 0 && errno == EINTR);
            if (w <= 0) {
                const int error = w < 0 ? failedCall() : ENOSPC;
                ::close(in);
                return fail(error);
            }
            p += w;
            n -= w;
        }
        if (betweenPieces)
            betweenPieces();
    }
    ::close(in);
    return true;
}

bool StagedFile::putInPlace(bool replace)
{
    cannotExchange_ = false;
    if (fd_ < 0)
        return fail(error_ != 0 ? error_ : EBADF);
    // On the disk before it takes the name: a crash leaves the old file or the whole new one.
    if (::fsync(fd_) != 0)
        return fail(failedCall());
    if (!isHeldFile(staged_))
        return replaced(staged_);
    int error = 0;
    switch (TakeTargetName(fd_, staged(), target_, replace, error)) {
    case TakeName::Done:
        staged_.clear();
        // What was written reached the disk with the sync: closing can add no failure.
        ::close(std::exchange(fd_, -1));
        return true;
    case TakeName::Swapped:
        // What another put under the hidden name is theirs: it stays.
        return replaced(std::exchange(staged_, QByteArray()));
    case TakeName::Occupied:
        taken();
        return false;
    case TakeName::CannotExchange:
        cannotExchange_ = true;
        return false;
    case TakeName::Failed:
        break;
    }
    return fail(error != 0 ? error : EIO);
}

void StagedFile::cancel()
{
    // The name goes only while it is the file made: what another user put there is theirs.
    if (!staged_.isEmpty() && isHeldFile(staged_))
        ::unlink(staged_.constData());
    staged_.clear();
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

bool CopyFileSafely(const QString& source, const QString& destination, QString& error, int& errorNumber,
                    const std::function<void()>& betweenPieces, SaveJournal* journal)
{
    QString failed;
    return CopyFilesTogether({{source, destination}}, error, errorNumber, failed, betweenPieces, journal);
}

bool CopyFilesTogether(const QList<FileCopy>& copies, QString& error, int& errorNumber, QString& failedDestination,
                       const std::function<void()>& betweenPieces, SaveJournal* journal)
{
    std::vector<std::shared_ptr<StagedFile>> staged;
    auto failed = [&](int number, const QString& destination) {
        errorNumber = number;
        error = SystemErrorText(number);
        for (const auto& copy : staged)
            if (copy->error() != 0 && copy->error() == number)
                error = copy->errorText();
        failedDestination = destination;
        for (const auto& copy : staged)
            copy->cancel();
        return false;
    };

    // Every copy whole beside its name before any name is touched.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const FileCopy& c : copies) {
        staged.push_back(c.staged ? c.staged : std::make_shared<StagedFile>(c.destination, journal));
        if (c.staged ? c.staged->handle() < 0 : !staged.back()->write(c.source, buffer, betweenPieces))
            return failed(staged.back()->error() != 0 ? staged.back()->error() : EBADF, c.destination);
    }
    const qsizetype n = copies.size();
    const auto at = [&](qsizetype i) -> StagedFile& { return *staged[static_cast<size_t>(i)]; };
    auto target = [&](qsizetype i) -> const QString& { return at(i).target(); };

    // A single copy is exchanged with the file it replaces in one step, so that its name always
    // holds one of the two. Where the file system cannot exchange names, the earlier file is set
    // aside as a set's are.
    if (n == 1) {
        // Recorded first, as a set's plan is (RecordTakingTargetName).
        if (const int number = RecordTakingTargetName(journal, at(0).staged(), at(0).heldFile(), target(0)))
            return failed(number, copies[0].destination);
        if (at(0).putInPlace(true)) {
            if (journal)
                journal->allPlaced();
            SaveStepTaken();
            return true;
        }
        if (!at(0).cannotExchange())
            return failed(at(0).error(), copies[0].destination);
    }

    // The files the copies replace are set aside, so that a copy that cannot be put in place
    // leaves every name as it was. Where each goes is chosen, and recorded in the journal with
    // the names the copies take and which files these are, before any name changes: a start
    // after a crash half-way completes the set or puts it back, and touches no other file that
    // may have come under one of those names meanwhile.
    std::vector<QString> setAside(static_cast<size_t>(n));
    QList<Placement> plan;
    for (qsizetype i = 0; i < n; ++i) {
        Placement p{at(i).staged(), target(i), QString(), false, {}, {}, {}};
        p.stagedFile = FileIdOf(p.staged);
        p.folder = FolderIdOf(p.target);
        if (!p.stagedFile.known || !p.folder.known)
            return failed(failedCall(), copies[i].destination);
        // The plan names the very file the save holds: a file swapped in under its hidden
        // name is neither recorded as the save's nor put in place.
        if (p.stagedFile != at(i).heldFile())
            return failed(at(i).swapped(), copies[i].destination);
        p.replacedFile = FileIdOf(p.target);
        p.replaces = p.replacedFile.known;
        for (int k = 1; p.replaces && (p.aside.isEmpty() || FileIdOf(p.aside).known); ++k)
            p.aside = AsideNameBeside(target(i), k);
        plan << p;
    }
    if (journal && !journal->replacing(plan))
        return failed(journal->errorNumber(), copies[0].destination);
    // Only what the save itself put under a name is removed or moved back, so that nothing
    // another program put there meanwhile is lost.
    const auto removeIf = [](const QString& path, const FileId& file) {
        if (file.known && FileIdOf(path) == file)
            ::unlink(QFile::encodeName(path).constData());
    };
    auto restore = [&](qsizetype placed) {
        if (journal)
            journal->undoing(); // put back all the same when this cannot be recorded
        for (qsizetype i = 0; i < placed && i < plan.size(); ++i)
            removeIf(target(i), plan[i].stagedFile);
        for (qsizetype i = 0; i < n; ++i) {
            const QString& aside = setAside[static_cast<size_t>(i)];
            if (aside.isEmpty() || FileIdOf(aside) != plan[i].replacedFile)
                continue;
            // A file that took the name meanwhile (another save of the same name that finished
            // first) replaced the earlier one, as it would have without this save: the earlier
            // file is not left behind under its aside name.
            if (RenameWithoutReplacing(aside, target(i)) == EEXIST)
                removeIf(aside, plan[i].replacedFile);
        }
    };
    for (qsizetype i = 0; i < plan.size(); ++i) {
        if (!plan[i].replaces)
            continue;
        // Only the very file the plan names is set aside: one put under the name since (by a
        // save of the same name that finished meanwhile) is not the file the operator chose to
        // replace, and this save's files no longer the latest.
        if (FileIdOf(target(i)) != plan[i].replacedFile) {
            const int number = at(i).replacedMeanwhile();
            restore(0);
            return failed(number, copies[i].destination);
        }
        // Never over a file someone put under the aside name since it was chosen.
        if (const int number = RenameWithoutReplacing(target(i), plan[i].aside)) {
            restore(0);
            return failed(number, copies[i].destination);
        }
        // The look and the rename are two steps: what went aside is looked at again.
        if (FileIdOf(plan[i].aside) != plan[i].replacedFile) {
            RenameWithoutReplacing(plan[i].aside, target(i));
            const int number = at(i).replacedMeanwhile();
            restore(0);
            return failed(number, copies[i].destination);
        }
        setAside[static_cast<size_t>(i)] = plan[i].aside;
        SaveStepTaken();
    }
    // Each file takes its name only while nothing has it: a file another program put there once
    // the earlier one was set aside is never replaced, and the set is put back.
    for (qsizetype i = 0; i < n; ++i) {
        if (!at(i).putInPlace(false)) {
            const int number = at(i).error() != 0 ? at(i).error() : EIO;
            for (qsizetype k = i + 1; k < n; ++k)
                at(k).cancel();
            restore(i);
            return failed(number, copies[i].destination);
        }
        SaveStepTaken();
    }
    // Every file has its name: when this cannot be recorded, close() and the next start see it
    // from the files themselves.
    if (journal)
        journal->allPlaced();
    for (qsizetype i = 0; i < n; ++i)
        if (!setAside[static_cast<size_t>(i)].isEmpty())
            removeIf(setAside[static_cast<size_t>(i)], plan[i].replacedFile);
    return true;
}

} // namespace qm
