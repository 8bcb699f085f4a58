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

} // namespace qm
