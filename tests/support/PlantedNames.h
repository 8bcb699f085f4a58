#pragma once
// Things another user of a folder open to others could put under the name of a file the program
// writes there: a link to a file of the user's (which must stay untouched) and a named pipe
// (which must not hold the program up). And a bound on a step that might be held up by such a
// pipe, so that a test reports the hold-up rather than hanging.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::test {

// The contents and the permissions of a file, to show that nothing was done to it.
struct FileState {
    QByteArray bytes;
    QFile::Permissions permissions;
    bool operator==(const FileState&) const = default;
};

inline FileState fileState(const QString& path)
{
    QFile f(path);
    FileState s;
    if (f.open(QIODevice::ReadOnly))
        s.bytes = f.readAll();
    s.permissions = QFile::permissions(path);
    return s;
}

// A private file of the operator's in a folder closed to others, where a link another user
// plants leads (or, dangling, only its name there, where nothing may be made); what it was
// before, to show that nothing was done to it.
struct PrivateFile {
    QTemporaryDir home;
    QString path;
    FileState before;
    explicit PrivateFile(bool dangling)
    {
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path = home.filePath(QStringLiteral("private.txt"));
        if (!dangling) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("the operator's private file\n");
            f.close();
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        }
        before = fileState(path);
    }
};

// A file of the user's elsewhere with something in it, and a link to it under name.
inline void plantLink(const QString& name, const QString& aim)
{
    {
        QFile a(aim);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write("the user's own file, not to be touched\n");
    }
    QFile::remove(name);
    ASSERT_TRUE(QFile::link(aim, name));
}

#ifdef Q_OS_UNIX
inline void plantFifo(const QString& name)
{
    QFile::remove(name);
    ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0666), 0);
}

// What each test of a file written owner-only plants under its name, with the end of the
// sentence that refuses it (it follows the file's name): a link to aim, and a pipe.
struct Planting {
    const char* what;
    std::function<void(const QString& name)> plant;
    QString refusal;
};

inline std::vector<Planting> plantings(const QString& aim)
{
    return {
        {"a link", [aim](const QString& name) { plantLink(name, aim); },
         QStringLiteral(" is a link to another place, not a file of its own")},
        {"a pipe", [](const QString& name) { plantFifo(name); }, QStringLiteral(" is not a plain file")},
    };
}

// Swaps, once, the first file of folder whose name matches hidden (the hidden file a step writes
// before it takes its name) for what planting puts there, as another user of the folder could
// while the step runs; the file a link leads to (aim) is made the user's alone then, and what it
// held is kept in aimBefore to show it untouched. Called from the step's own callback.
struct HiddenFileSwap {
    QString folder;
    QRegularExpression hidden;
    const Planting* planting = nullptr;
    QString aim;
    QString planted; // the hidden name swapped, once it was
    FileState aimBefore;

    void operator()()
    {
        if (!planted.isEmpty())
            return;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!hidden.match(name).hasMatch())
                continue;
            planted = QDir(folder).filePath(name);
            ASSERT_TRUE(QFile::remove(planted));
            planting->plant(planted);
            ASSERT_EQ(::chmod(QFile::encodeName(aim).constData(), 0600), 0);
            aimBefore = fileState(aim);
            return;
        }
    }
};

inline bool isFifo(const QString& name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Runs step on a thread of its own and waits for it at most boundMs. When it has not returned
// by then it is held up on the pipe at fifo, and is let finish: a reader holds the pipe open,
// which lets a writer held in opening it go on, and takes what it writes; a writer opens and
// closes it again and again, which lets a reader held in opening it go on to the end of what
// was written. Returns whether the step returned within the bound.
inline bool returnsWithoutBlockingOn(const QString& fifo, const std::function<void()>& step, int boundMs = 20000)
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        step();
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool returned = done;
    if (!returned) {
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char buffer[4096];
        while (!done) {
            if (reader >= 0)
                while (::read(reader, buffer, sizeof buffer) > 0) {
                }
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (reader >= 0)
            ::close(reader);
    }
    runner.join();
    return returned;
}
#endif

} // namespace qm::test
