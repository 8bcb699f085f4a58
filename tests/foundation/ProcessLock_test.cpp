#include "foundation/ProcessLock.h"

#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm {
namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void overwrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// The process number of a process that has ended.
QByteArray endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QByteArray::number(child);
}

// Runs body in a child process and waits for it to end; its exit status, or -signal.
int inChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A process that takes a lock and holds it until it is let go: a copy of the program that runs.
class RunningHolder {
public:
    RunningHolder(const std::function<bool()>& take)
    {
        int ready[2];
        int hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const char took = take() ? 1 : 0;
            if (::write(ready[1], &took, 1) != 1)
                ::_exit(1);
            char c;
            (void)!::read(hold[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char took = 0;
        took_ = ::read(ready[0], &took, 1) == 1 && took == 1;
        ::close(ready[0]);
    }
    ~RunningHolder() { letGo(); }
    bool took() const { return took_; }
    // Ends the holder and waits until it has ended.
    void letGo()
    {
        if (child_ <= 0)
            return;
        ::close(hold_);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = 0;
    }

private:
    pid_t child_ = 0;
    int hold_ = -1;
    bool took_ = false;
};

// What the program writes into a lock it takes, as a process that ended holding it left it.
QByteArray writtenByTheProgram(const QString& path)
{
    EXPECT_EQ(inChild([&] {
                  static ProcessLock lock(path); // never given up: the process ends holding it
                  return TakeLockForGood(lock) ? 0 : 1;
              }),
              0);
    return bytesOf(path);
}

// A lock that no running program holds is taken, whatever its file holds: nothing (a start
// killed as it made the file), what the program writes cut at any byte, the number of a process
// that has ended or of one that runs (the pid may have been reused), or anything else. Once
// taken it says who holds it, closed to others, and giving it up removes it.
TEST(ProcessLock, ALockNoRunningProgramHoldsIsTakenWhateverItsFileHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    const QByteArray written = writtenByTheProgram(path);
    ASSERT_GT(written.left(written.indexOf('\n')).toLongLong(), 0) << written.toStdString();
    ASSERT_TRUE(written.endsWith('\n'));

    QList<QByteArray> contents;
    for (qsizetype n = 0; n <= written.size(); ++n)
        contents << written.left(n);
    const QByteArray rest = written.mid(written.indexOf('\n'));
    contents << endedProcess() + rest << QByteArray::number(::getpid()) + rest << QByteArray::number(1) + rest
             << QByteArray("not a lock\n") << QByteArray(4096, '\0');

    const QByteArray ours = QByteArray::number(::getpid()) + '\n';
    for (const QByteArray& content : contents) {
        ASSERT_NO_FATAL_FAILURE(overwrite(path, content));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        ProcessLock lock(path);
        EXPECT_TRUE(TakeLockForGood(lock)) << "holding " << content.size() << " bytes: " << content.toStdString();
        EXPECT_TRUE(bytesOf(path).startsWith(ours)) << bytesOf(path).toStdString();
        EXPECT_EQ(modeOf(path), 0600u);
        lock.unlock();
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // A lock of an earlier version whose program has ended.
    ASSERT_EQ(inChild([&] {
                  static QLockFile lock(path);
                  lock.setStaleLockTime(0);
                  return lock.tryLock(0) ? 0 : 1;
              }),
              0);
    ProcessLock lock(path);
    EXPECT_TRUE(lock.tryLock());
}

// A lock that a running program holds is never taken, whatever its file holds, whether that
// program is another copy of this version or of an earlier one (whose lock is Qt's); nor by
// another lock of the same program. Once it ends, the lock is taken.
TEST(ProcessLock, ALockARunningProgramHoldsIsNeverTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    const QByteArray written = writtenByTheProgram(path);
    QFile::remove(path);

    const struct {
        const char* holder;
        std::function<bool()> take;
    } holders[] = {
        {"this version",
         [&] {
             static ProcessLock lock(path);
             return lock.tryLock();
         }},
        {"an earlier version",
         [&] {
             static QLockFile lock(path);
             lock.setStaleLockTime(0);
             return lock.tryLock(0);
         }},
    };
    for (const auto& h : holders) {
        RunningHolder running(h.take);
        ASSERT_TRUE(running.took()) << h.holder;
        for (const QByteArray& content :
             {QByteArray(), written.left(1), written.left(written.size() / 2), endedProcess() + '\n', written}) {
            ASSERT_NO_FATAL_FAILURE(overwrite(path, content));
            ProcessLock lock(path);
            EXPECT_FALSE(TakeLockForGood(lock)) << h.holder << ", holding " << content.toStdString();
            EXPECT_TRUE(lock.heldElsewhere());
            EXPECT_EQ(lock.error(), 0);
            EXPECT_EQ(bytesOf(path), content) << h.holder;
        }
        running.letGo();
        ProcessLock lock(path);
        EXPECT_TRUE(lock.tryLock()) << h.holder;
        lock.unlock();
    }

    // Within one program, a lock held is held for every other lock on the file.
    ProcessLock first(path);
    ASSERT_TRUE(first.tryLock());
    ProcessLock second(path);
    EXPECT_FALSE(second.tryLock());
    EXPECT_TRUE(second.heldElsewhere());
    first.unlock();
    EXPECT_TRUE(second.tryLock());
}

// A start killed at any step of taking a lock leaves one that the next start takes: the file
// it made, emptied, or with its number cut short, but no program holding it.
TEST(ProcessLock, AStartKilledAtEachStepLeavesALockTheNextStartTakes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    const LockStep steps[] = {LockStep::Opened, LockStep::Locked, LockStep::Emptied, LockStep::Written,
                              LockStep::Closed};
    for (const LockStep killedAt : steps) {
        for (const bool lockBefore : {false, true}) {
            // Over a lock an earlier start left, or where none was.
            if (lockBefore)
                writtenByTheProgram(path);
            const int ended = inChild([&] {
                SetLockStepHook([&](LockStep step) {
                    if (step == killedAt)
                        ::raise(SIGKILL);
                });
                ProcessLock lock(path);
                lock.tryLock();
                return 0;
            });
            const int step = static_cast<int>(killedAt);
            ASSERT_EQ(ended, -SIGKILL) << "step " << step;
            ASSERT_TRUE(QFileInfo::exists(path)) << "step " << step;
            ProcessLock next(path);
            EXPECT_TRUE(next.tryLock()) << "killed at step " << step << (lockBefore ? " over an earlier lock" : "")
                                        << ", the file holding " << bytesOf(path).size() << " bytes";
        }
    }
}

// A holder gives its lock up by removing the file, then letting go of it. A lock taken on the
// removed file meanwhile would hold nothing, and two programs would each think it held the lock:
// it is taken on the file under the name, or seen held by whoever holds that one.
TEST(ProcessLock, ALockGivenUpWhileAnotherTakesItIsTakenOnTheFileUnderItsName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    for (const bool anotherTakesItFirst : {false, true}) {
        auto holder = std::make_unique<ProcessLock>(path);
        ASSERT_TRUE(holder->tryLock());
        ProcessLock another(path);
        bool done = false;
        // Between opening the holder's file and locking it, the holder gives it up.
        SetLockStepHook([&](LockStep step) {
            if (step != LockStep::Opened || done)
                return;
            done = true;
            holder->unlock();
            if (anotherTakesItFirst) {
                EXPECT_TRUE(another.tryLock());
            }
        });
        ProcessLock taker(path);
        const bool took = taker.tryLock();
        SetLockStepHook({});
        ASSERT_TRUE(done);
        EXPECT_EQ(took, !anotherTakesItFirst);
        EXPECT_EQ(taker.heldElsewhere(), anotherTakesItFirst);
        ASSERT_TRUE(QFileInfo::exists(path));
        // Whoever holds it holds the file under the name: a third one finds it held.
        ProcessLock third(path);
        EXPECT_FALSE(third.tryLock()) << (anotherTakesItFirst ? "another took it first" : "given up alone");
        EXPECT_TRUE(third.heldElsewhere());
    }
}

// Giving a lock up removes its own file only: one put under the name after its file was removed
// (something emptied the folder) is another program's lock. A link in the lock's place is not
// followed, and what it leads to is left as it is.
TEST(ProcessLock, GivingUpRemovesOnlyItsOwnFileAndNoLinkIsFollowed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    ProcessLock gone(path);
    ASSERT_TRUE(gone.tryLock());
    ASSERT_TRUE(QFile::remove(path));
    ProcessLock now(path);
    ASSERT_TRUE(now.tryLock());
    gone.unlock();
    EXPECT_TRUE(QFileInfo::exists(path));
    ProcessLock third(path);
    EXPECT_FALSE(third.tryLock());
    now.unlock();
    EXPECT_FALSE(QFileInfo::exists(path));

    const QString aim = dir.filePath(QStringLiteral("aim"));
    ASSERT_NO_FATAL_FAILURE(overwrite(aim, "the user's own file\n"));
    ASSERT_TRUE(QFile::link(aim, path));
    ProcessLock linked(path);
    EXPECT_FALSE(linked.tryLock());
    EXPECT_FALSE(linked.heldElsewhere());
    EXPECT_NE(linked.error(), 0);
    EXPECT_EQ(bytesOf(aim), QByteArray("the user's own file\n"));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

// Where the file system has no lock service (a network home whose lock daemon does not answer),
// saves and recordings still go: the number in the file is all there is, so a lock naming a
// running process other than this one is held, and one naming nothing, a cut number or an ended
// process is taken.
TEST(ProcessLock, WithoutALockServiceTheNumberInTheFileDecides)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    SetFileLockCall([](int) {
        errno = ENOLCK;
        return -1;
    });
    struct Case {
        QByteArray content;
        bool taken;
    };
    const Case cases[] = {
        {QByteArray(), true},
        {QByteArray("12"), true},
        {endedProcess() + "\nquillmark\n", true},
        {QByteArray("1\nquillmark\n"), false}, // init runs for as long as the machine does
        {QByteArray::number(::getppid()) + "\nquillmark\n", false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(overwrite(path, c.content));
        ProcessLock lock(path);
        EXPECT_EQ(lock.tryLock(), c.taken) << c.content.toStdString();
        EXPECT_EQ(lock.heldElsewhere(), !c.taken) << c.content.toStdString();
        if (c.taken) {
            EXPECT_TRUE(bytesOf(path).startsWith(QByteArray::number(::getpid()) + '\n'));
        }
    }
    SetFileLockCall({});
}

// A lock whose name is as long as a name can be is taken, with a lock service or without.
TEST(ProcessLock, ALockOfTheLongestNameIsTaken)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(250, QLatin1Char('n')) + QStringLiteral(".lock"));
    for (const bool lockService : {true, false}) {
        // Either way, what the file system offers is not known yet.
        if (lockService) {
            SetFileLockCall({});
        } else {
            SetFileLockCall([](int) {
                errno = ENOLCK;
                return -1;
            });
        }
        ProcessLock lock(path);
        EXPECT_TRUE(lock.tryLock()) << (lockService ? "with" : "without") << " a lock service: " << lock.error();
        ProcessLock another(path);
        EXPECT_FALSE(another.tryLock());
        EXPECT_TRUE(another.heldElsewhere());
        lock.unlock();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        SetFileLockCall({});
    }
}

// Stands in for a file system without a lock service for as long as it lives.
class WithoutLockService {
public:
    WithoutLockService()
    {
        SetFileLockCall([](int) {
            errno = ENOLCK;
            return -1;
        });
    }
    ~WithoutLockService() { SetFileLockCall({}); }
};

// What a program writes into a lock: its number, its name, and the machine's name, number and
// start, this machine's unless others are given.
QByteArray lockText(const QByteArray& pid, const QByteArray& host = QSysInfo::machineHostName().toUtf8(),
                    const QByteArray& machine = QSysInfo::machineUniqueId(),
                    const QByteArray& boot = QSysInfo::bootUniqueId())
{
    return pid + "\nquillmark\n" + host + '\n' + machine + '\n' + boot + '\n';
}

// Without a lock service the number in a lock says nothing of a process on another machine (a
// shared home), nor of one from another start of this one: such a lock is held, whatever the
// number, and only a lock written here since this machine started is judged by its process.
// The locks of earlier versions, whose file may end after the machine's name, are read so too.
TEST(ProcessLock, WithoutALockServiceALockOfAnotherMachineOrStartIsHeld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    WithoutLockService noLocks;
    const QByteArray ended = endedProcess();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    struct Case {
        const char* what;
        QByteArray content;
        bool taken;
    };
    const Case cases[] = {
        {"another machine", lockText(ended, "another-" + host, "0123456789abcdef0123456789abcdef"), false},
        {"another machine of the same name", lockText(ended, host, "0123456789abcdef0123456789abcdef",
                                                      "01234567-89ab-cdef-0123-456789abcdef"),
         false},
        {"an earlier start of this machine", lockText(ended, host, QSysInfo::machineUniqueId(),
                                                      "01234567-89ab-cdef-0123-456789abcdef"),
         false},
        {"this start, the process ended", lockText(ended), true},
        {"this start, the process running", lockText(QByteArray::number(::getppid())), false},
        {"an earlier version's, another machine", ended + "\nquillmark\nanother-" + host + '\n', false},
        {"an earlier version's, this machine", ended + "\nquillmark\n" + host + '\n', true},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(overwrite(path, c.content));
        ProcessLock lock(path);
        EXPECT_EQ(lock.tryLock(), c.taken) << c.what;
        EXPECT_EQ(lock.heldElsewhere(), !c.taken) << c.what;
        EXPECT_EQ(lock.error(), 0) << c.what;
        if (c.taken) {
            const QByteArray here = lockText(QByteArray::number(::getpid()));
            EXPECT_TRUE(bytesOf(path).startsWith(here.left(here.indexOf('\n') + 1))) << c.what;
            EXPECT_TRUE(bytesOf(path).endsWith(here.mid(here.indexOf('\n', here.indexOf('\n') + 1)))) << c.what;
        } else
            EXPECT_EQ(bytesOf(path), c.content) << c.what;
    }
}

// Without a lock service, several programs taking one lock at the same moment, where none was
// or where one whose program has ended was, leave exactly one of them holding it; and so do
// several locks of one program taking it in threads of their own.
TEST(ProcessLock, WithoutALockServiceOneOfManyTakingALockAtOnceHoldsIt)
{
    QTemporaryDir dir;
    WithoutLockService noLocks;
    constexpr int kTakers = 4;
    constexpr int kRounds = 16;
    constexpr int kThreadRounds = 40;
    int twice = 0;
    int none = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString path = dir.filePath(QStringLiteral("x%1.lock").arg(round));
        if (round % 2 == 1) {
            ASSERT_NO_FATAL_FAILURE(overwrite(path, lockText(endedProcess())));
        }
        int start[2];
        int results[2];
        int hold[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(hold), 0);
        std::vector<pid_t> takers;
        for (int i = 0; i < kTakers; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(start[1]);
                ::close(results[0]);
                ::close(hold[1]);
                char c;
                (void)!::read(start[0], &c, 1); // every taker goes at once, when the start is closed
                ProcessLock lock(path);
                const char took = lock.tryLock() ? 1 : 0;
                if (::write(results[1], &took, 1) != 1)
                    ::_exit(1);
                (void)!::read(hold[0], &c, 1); // the holder holds until every taker has tried
                ::_exit(0);
            }
            takers.push_back(child);
        }
        ::close(start[0]);
        ::close(results[1]);
        ::close(hold[0]);
        ::close(start[1]);
        int holders = 0;
        for (int i = 0; i < kTakers; ++i) {
            char took = 0;
            ASSERT_EQ(::read(results[0], &took, 1), 1);
            holders += took;
        }
        ::close(hold[1]);
        ::close(results[0]);
        for (const pid_t child : takers)
            ::waitpid(child, nullptr, 0);
        twice += holders > 1;
        none += holders == 0;
    }
    EXPECT_EQ(twice, 0) << "rounds with more than one holder, of " << kRounds;
    EXPECT_EQ(none, 0) << "rounds without a holder, of " << kRounds;

    twice = 0;
    none = 0;
    for (int round = 0; round < kThreadRounds; ++round) {
        const QString path = dir.filePath(QStringLiteral("t%1.lock").arg(round));
        if (round % 2 == 1) {
            ASSERT_NO_FATAL_FAILURE(overwrite(path, lockText(endedProcess())));
        }
        std::vector<std::unique_ptr<ProcessLock>> locks;
        for (int i = 0; i < kTakers; ++i)
            locks.push_back(std::make_unique<ProcessLock>(path));
        std::latch ready(kTakers);
        std::atomic<int> holders = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < kTakers; ++i) {
            threads.emplace_back([&, i] {
                ready.arrive_and_wait();
                if (locks[i]->tryLock())
                    ++holders;
            });
        }
        for (std::thread& t : threads)
            t.join();
        twice += holders > 1;
        none += holders == 0;
    }
    EXPECT_EQ(twice, 0) << "rounds with more than one holder in one program, of " << kThreadRounds;
    EXPECT_EQ(none, 0) << "rounds without a holder in one program, of " << kThreadRounds;
}

} // namespace
} // namespace qm
