#include "datafiles/SaveJournal.h"

#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// A journal is ".save-" + eight hexadecimal digits + ".journal"; its lock has ".lock" added.
const QString kJournalPrefix = QStringLiteral(".save-");
const QString kJournalSuffix = QStringLiteral(".journal");
const QString kLockSuffix = QStringLiteral(".lock");

QString randomHex()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Each record is one line of fields separated by tabs, every field percent-encoded (so no name,
// whatever it holds, can break a line); a line cut short by a kill has no line end and counts
// as never written.
QByteArray field(const QString& text)
{
    return QFile::encodeName(text).toPercentEncoding();
}

QString fromField(const QByteArray& bytes)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(bytes));
}

std::function<void()>& stepHook()
{
    static std::function<void()> hook;
    return hook;
}

bool existsHere(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// What a journal file holds, when it is of the program's own making: a plain file (no link) of
// this user's that nobody else may write, so that a journal planted in a folder open to others
// is never followed. False otherwise.
bool readOwnJournal(const QString& path, QByteArray& text)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
    text.clear();
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, n);
    }
    ::close(fd);
    return ok;
}

// What a journal says.
struct Journal {
    QStringList own;     // the names the save made for itself
    QSet<QString> other; // names that turned out to be someone else's
    QList<Placement> plan;
    bool placed = false;
    bool undoing = false;
};

Journal readJournal(const QByteArray& text)
{
    Journal j;
    const QList<QByteArray> lines = text.split('\n');
    // The last piece follows the last line end: a line being written when the program stopped.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        const QByteArray& tag = f[0];
        if (tag == "new" && f.size() == 2) {
            j.own << fromField(f[1]);
        } else if (tag == "other" && f.size() == 2) {
            j.other.insert(fromField(f[1]));
        } else if (tag == "place" && f.size() >= 2) {
            const qsizetype n = f[1].toLongLong();
            if (n < 1 || f.size() != 2 + 4 * n)
                continue;
            j.plan.clear();
            for (qsizetype k = 0; k < n; ++k) {
                const qsizetype at = 2 + 4 * k;
                j.plan << Placement{fromField(f[at]), fromField(f[at + 1]), fromField(f[at + 2]), f[at + 3] == "1"};
            }
        } else if (tag == "placed") {
            j.placed = true;
        } else if (tag == "undo") {
            j.undoing = true;
        }
    }
    return j;
}

// Brings what a journal names to the old files or the whole new ones, and removes the save's
// own files. False when a step could not be done (the journal is then kept).
bool settle(const Journal& j)
{
    bool ok = true;
    const auto rename = [&ok](const QString& from, const QString& to) {
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && errno != ENOENT)
            ok = false;
    };
    // Only a file is removed: a save writes no folder, link or device, so one under such a name
    // is someone else's.
    const auto remove = [&ok](const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            ok = false;
    };
    if (!j.plan.isEmpty()) {
        // Complete when every new file had taken its name (its hidden name gone, the name there),
        // unless the save itself was already putting the earlier files back.
        bool complete = j.placed;
        if (!complete && !j.undoing) {
            complete = true;
            for (const Placement& p : j.plan)
                if (existsHere(p.staged) || !existsHere(p.target))
                    complete = false;
        }
        if (complete) {
            for (const Placement& p : j.plan)
                if (!p.aside.isEmpty())
                    remove(p.aside);
        } else {
            for (qsizetype i = j.plan.size() - 1; i >= 0; --i) {
                const Placement& p = j.plan[i];
                if (!p.aside.isEmpty() && existsHere(p.aside))
                    rename(p.aside, p.target); // over the new file, if it took the name
                else if (!p.replaces && !existsHere(p.staged) && existsHere(p.target))
                    remove(p.target); // a new name the set brought: it goes with the set
            }
        }
    }
    for (const QString& name : j.own)
        if (!j.other.contains(name) && existsHere(name))
            remove(name);
    return ok;
}

bool syncedWrite(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    int r;
    do {
        r = ::fsync(fd);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

} // namespace

QString StagingNameBeside(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + randomHex()
        + QStringLiteral(".part");
}

SaveJournal::SaveJournal() = default;

SaveJournal::~SaveJournal()
{
    close();
}

bool SaveJournal::open(const QString& folder)
{
    close();
    const QDir dir(folder);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = dir.filePath(kJournalPrefix + randomHex() + kJournalSuffix);
        // The lock first: a journal is never seen without the lock of the program writing it.
        auto lock = std::make_unique<QLockFile>(path + kLockSuffix);
        if (!TakeLockForGood(*lock)) {
            if (lock->error() == QLockFile::LockFailedError)
                continue;
            return false;
        }
        int fd;
        do {
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            lock->unlock();
            if (error == EEXIST)
                continue;
            return false;
        }
        fd_ = fd;
        path_ = path;
        lock_ = std::move(lock);
        return true;
    }
    return false;
}

void SaveJournal::record(const QByteArray& line)
{
    if (fd_ < 0)
        return;
    if (!syncedWrite(fd_, line + '\n')) {
        // The save goes on unrecorded from here; what was recorded still holds (a line cut short
        // counts as never written), and close() or the next start settles it.
        ::close(std::exchange(fd_, -1));
        return;
    }
    SaveStepTaken();
}

QString SaveJournal::stagingName(const QString& target)
{
    const QString name = StagingNameBeside(target);
    record("new\t" + field(name));
    return name;
}

void SaveJournal::notCreated(const QString& name)
{
    record("other\t" + field(name));
}

void SaveJournal::replacing(const QList<Placement>& plan)
{
    QByteArray line = "place\t" + QByteArray::number(plan.size());
    for (const Placement& p : plan)
        line += '\t' + field(p.staged) + '\t' + field(p.target) + '\t' + field(p.aside) + '\t'
            + (p.replaces ? "1" : "0");
    record(line);
}

void SaveJournal::allPlaced()
{
    record("placed");
}

void SaveJournal::undoing()
{
    record("undo");
}

void SaveJournal::close()
{
    if (path_.isEmpty())
        return;
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    QByteArray text;
    const bool settled = readOwnJournal(path_, text) && settle(readJournal(text));
    if (settled)
        ::unlink(QFile::encodeName(path_).constData());
    path_.clear();
    // The lock goes last: a journal kept because a step failed is settled by the next start.
    lock_.reset();
}

int FinishInterruptedSaves(const QString& folder)
{
    const QDir dir(folder);
    int settled = 0;
    const QStringList journals = dir.entryList({kJournalPrefix + QLatin1Char('*') + kJournalSuffix},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : journals) {
        const QString path = dir.filePath(name);
        QLockFile lock(path + kLockSuffix);
        // Held: the save still runs.
        if (!TakeLockForGood(lock))
            continue;
        QByteArray text;
        if (!readOwnJournal(path, text))
            continue;
        if (settle(readJournal(text)) && QFile::remove(path))
            ++settled;
    }
    // A lock without its journal: its program stopped between taking the lock and writing the
    // journal, or between removing the journal and giving the lock up.
    const QStringList locks = dir.entryList({kJournalPrefix + QLatin1Char('*') + kJournalSuffix + kLockSuffix},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : locks) {
        const QString path = dir.filePath(name);
        if (existsHere(path.left(path.size() - kLockSuffix.size())))
            continue;
        QLockFile lock(path);
        if (TakeLockForGood(lock))
            lock.unlock();
    }
    return settled;
}

void SetSaveStepHook(std::function<void()> hook)
{
    stepHook() = std::move(hook);
}

void SaveStepTaken()
{
    if (stepHook())
        stepHook()();
}

} // namespace qm
