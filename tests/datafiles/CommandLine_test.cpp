// The built program run from the command line, as an operator or a script would run it.
#include "TestData.h"
#include "app/Preferences.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "datafiles/RawConversion.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "TempSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/capability.h>

#include <cstring>
#include <string>
#include <vector>

namespace command_line_test {

struct ProgramResult {
    int exitCode = -1;
    QString stdErr;
    QString stdOut;
};

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(dir_.filePath(QStringLiteral("home")));
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
        QDir().mkpath(dir_.filePath(QStringLiteral("work")));
        for (const char* name : {"b2.cal", "b2.raw", "merlin.cal"})
            QFile::copy(qm::test::dataPath(QStringLiteral("datafiles/data/") + QLatin1String(name)), data(name));
    }

    QString data(const char* name) const { return dir_.filePath(QStringLiteral("data/") + QLatin1String(name)); }
    QString work(const char* name) const { return dir_.filePath(QStringLiteral("work/") + QLatin1String(name)); }

    // What the program runs with: a home and a settings store of its own; without a display
    // unless a platform is named.
    QProcessEnvironment environment(const QString& platform = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("TMPDIR"), dir_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

    // Runs the program in the work folder.
    ProgramResult run(const QStringList& args, const QString& platform = QString(), const char* folder = "work") const
    {
        const QProcessEnvironment env = environment(platform);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir_.filePath(QLatin1String(folder)));
        if (withoutOverridingRights_) {
            // Root reads and enters whatever it likes; without these two it is held by a file's
            // and a folder's modes as any other user is.
            p.setChildProcessModifier([] {
                if (::geteuid() == 0) {
                    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
                    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
                }
            });
        }
        p.start(QStringLiteral(QM_QUILLMARK_BINARY), args);
        ProgramResult r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        r.stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        return r;
    }

    static QByteArray readAll(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    bool withoutOverridingRights_ = false;
};

TEST_F(ProgramRun, ConvertsWithoutADisplayAndEndsWithZero)
{
    const ProgramResult r = run({data("b2.raw") + QStringLiteral(";") + data("b2.cal")});
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    const QByteArray dat = readAll(work("b2.dat"));
    EXPECT_TRUE(dat.startsWith("[Header]\r\nQuillmarkVersion=2.82\r\nCreationDate="));
    EXPECT_TRUE(dat.contains("\r\nFileType=dat\r\nDeviceType=Brillon-2\r\nDataSource=" + data("b2.raw").toLocal8Bit()));
    EXPECT_TRUE(dat.contains("\r\n[ColumnHeadings]\r\nTime,Depth,bb(470),bb(700),fl(695),bb(470)uncorr,bb(700)uncorr,"
                             "fl(695)uncorr"));
    EXPECT_TRUE(dat.contains("\r\n[Data]\r\n39857.9802083333,248,"));
    EXPECT_EQ(dat.count("\r\n39857.98"), 2);
    // Progress and the result are shown on the terminal.
    EXPECT_TRUE(r.stdErr.contains(QStringLiteral("Quillmark Processing"))) << r.stdErr.toStdString();
    EXPECT_TRUE(r.stdErr.contains(QStringLiteral("Converted 2 records"))) << r.stdErr.toStdString();
    EXPECT_FALSE(QFile::exists(data("b2.dat")));
}

TEST_F(ProgramRun, WritesTheSameFileAsTheConversionInItsOwnProcess)
{
    // A cast of some thousand lines, so that the progress and the pending events are served
    // many times on the way; the program reads a first run's preferences.
    const QByteArray b2 = readAll(data("b2.raw"));
    const qsizetype body = b2.indexOf("[EndHeader]\r\n") + 13;
    QByteArray cast = b2.left(body);
    for (int i = 0; i < 3000; ++i)
        cast += b2.mid(body);
    {
        QFile f(data("long.raw"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cast);
    }
    const ProgramResult r = run({data("long.raw") + QStringLiteral(";") + data("b2.cal")});
    ASSERT_EQ(r.exitCode, 0) << r.stdErr.toStdString();

    // The same conversion here, with a first run's preferences of the program's own folder.
    qm::test::TempSettings settings;
    qm::ScriptedInteraction ui;
    ui.install();
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("Path"),
                    QFileInfo(QStringLiteral(QM_QUILLMARK_BINARY)).absolutePath() + QLatin1Char('/'));
    qm::LoadPreferences();
    qm::InstallCalibrationFileAccess();
    qm::CalibrationDataClass cal;
    ASSERT_TRUE(cal.setSourceFile(data("b2.cal")));
    const QString here = dir_.filePath(QStringLiteral("here.dat"));
    ASSERT_TRUE(qm::ConvertRawToDat(data("long.raw"), here, cal).done());

    // Both name the moment they were written.
    auto withoutCreationDate = [](QByteArray bytes) {
        const qsizetype at = bytes.indexOf("\r\nCreationDate=");
        if (at >= 0)
            bytes.remove(at, bytes.indexOf("\r\n", at + 2) - at);
        return bytes;
    };
    const QByteArray program = withoutCreationDate(readAll(work("long.dat")));
    EXPECT_EQ(program.count("\r\n39857.98"), 2 * 3000);
    EXPECT_TRUE(program == withoutCreationDate(readAll(here)));
}

TEST_F(ProgramRun, ConvertsWithADisplayWithoutOpeningAWindow)
{
    const ProgramResult r = run({data("b2.raw") + QStringLiteral(";") + data("b2.cal")}, QStringLiteral("offscreen"));
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_EQ(readAll(work("b2.dat")).count("\r\n39857.98"), 2);
    EXPECT_TRUE(r.stdErr.contains(QStringLiteral("Converted 2 records"))) << r.stdErr.toStdString();
}

// The arguments are the program's own, with a display or without: a raw file whose name looks
// like an option of the libraries beneath it is converted, and "--" before the names ends the
// options (the program has none) for scripts that cannot know what names they pass.
TEST_F(ProgramRun, NamesThatLookLikeOptionsAreFiles)
{
    ASSERT_TRUE(QFile::copy(data("b2.raw"), work("-style=x.raw")));
    const QString files = QStringLiteral("-style=x.raw;") + data("b2.cal");
    const struct {
        QStringList args;
        const char* platform;
    } cases[] = {
        {{files}, ""},
        {{files}, "offscreen"},
        {{QStringLiteral("--"), files}, ""},
        {{QStringLiteral("--"), files}, "offscreen"},
        {{QStringLiteral("-reverse"), QStringLiteral("--"), files}, "offscreen"},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString() + (*c.platform ? " with a display" : "");
        QFile::remove(work("-style=x.dat"));
        const ProgramResult r = run(c.args, QLatin1String(c.platform));
        if (c.args.first() == QLatin1String("-reverse")) {
            // Not an option of the program's either: the whole command line names the raw file.
            EXPECT_EQ(r.exitCode, 1) << what << ": " << r.stdErr.toStdString();
            EXPECT_TRUE(r.stdErr.contains(QStringLiteral("-reverse -- -style=x.raw does not exist")))
                << what << ": " << r.stdErr.toStdString();
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.stdErr.toStdString();
        EXPECT_EQ(readAll(work("-style=x.dat")).count("\r\n39857.98"), 2) << what;
        EXPECT_TRUE(r.stdErr.contains(QStringLiteral("Converted 2 records"))) << what << ": " << r.stdErr.toStdString();
    }
}

TEST_F(ProgramRun, FailuresEndWithAMessageAndANonZeroStatus)
{
    struct Case {
        QStringList args;
        int status;
        const char* message;
    } cases[] = {
        {{data("b2.raw")}, 1, "does not name a raw data file and a calibration file"},
        {{data("nothere.raw") + QStringLiteral(";") + data("b2.cal")}, 1, "does not exist"},
        {{data("b2.raw") + QStringLiteral(";") + data("nothere.cal")}, 1, "does not exist"},
        {{data("b2.raw") + QStringLiteral(";") + data("merlin.cal")}, 2, "is for a Merlin"},
        {{dir_.filePath(QStringLiteral("data")) + QStringLiteral(";") + data("b2.cal")}, 1, "is a folder, not a file."},
        {{data("b2.raw") + QStringLiteral(";") + dir_.filePath(QStringLiteral("home"))}, 1, "is a folder, not a file."},
    };
    for (const Case& c : cases) {
        const ProgramResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.stdErr.contains(QLatin1String(c.message))) << r.stdErr.toStdString();
        EXPECT_FALSE(QFile::exists(work("b2.dat")));
    }
    // A raw file named .dat in the current folder is never overwritten by its own output.
    ASSERT_TRUE(QFile::copy(data("b2.raw"), work("cast.dat")));
    const QByteArray before = readAll(work("cast.dat"));
    const ProgramResult r = run({QStringLiteral("cast.dat;") + data("b2.cal")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.stdErr.contains(QStringLiteral("would replace its input"))) << r.stdErr.toStdString();
    EXPECT_EQ(readAll(work("cast.dat")), before);
}

TEST_F(ProgramRun, AFileThatExistsButCannotBeOpenedEndsWithThree)
{
    ASSERT_TRUE(QFile::copy(data("b2.raw"), data("locked.raw")));
    ASSERT_TRUE(QFile::copy(data("b2.cal"), data("locked.cal")));
    ASSERT_TRUE(QDir().mkpath(data("closed")));
    ASSERT_TRUE(QFile::copy(data("b2.raw"), data("closed/b2.raw")));
    for (const char* name : {"locked.raw", "locked.cal", "closed"})
        ASSERT_EQ(::chmod(QFile::encodeName(data(name)).constData(), 0), 0);
    withoutOverridingRights_ = true;
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{data("locked.raw") + QStringLiteral(";") + data("b2.cal")}, "cannot be read (Permission denied)."},
        {{data("b2.raw") + QStringLiteral(";") + data("locked.cal")}, "cannot be read (Permission denied)."},
        {{data("closed/b2.raw") + QStringLiteral(";") + data("b2.cal")}, "cannot be reached (Permission denied)."},
    };
    for (const Case& c : cases) {
        const ProgramResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 3) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.stdErr.contains(QLatin1String(c.message))) << r.stdErr.toStdString();
        EXPECT_FALSE(QFile::exists(work("b2.dat")));
        EXPECT_FALSE(QFile::exists(work("locked.dat")));
    }
    // The folder opened again so that the test's own folder can be removed by any user.
    ::chmod(QFile::encodeName(data("closed")).constData(), 0700);
}

TEST_F(ProgramRun, NoCommandLineAndNoDisplayExplainsItself)
{
    const ProgramResult r = run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.stdErr.contains(QStringLiteral("needs a display"))) << r.stdErr.toStdString();
}

// The program converting a cast long enough that it is still at it when the test signals it,
// started and waited for directly, so that the test sees the very status a shell would.
class SignalledRun : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        // Some 100 MB: seconds of converting, where the test needs only to see its hidden file.
        const QByteArray b2 = readAll(data("b2.raw"));
        const qsizetype body = b2.indexOf("[EndHeader]\r\n") + 13;
        QFile f(data("long.raw"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray records = b2.mid(body).repeated(4000);
        f.write(b2.left(body));
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(f.write(records), records.size());
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    // Starts the long conversion in the work folder, with the signals that end it as a program
    // starts with them (ignored, when named), without a display unless a platform is named; its
    // messages go to a file, or into the pipe given.
    void start(int ignored = 0, const QString& platform = QString(), int messagesPipe = -1)
    {
        const QStringList env = environment(platform).toStringList();
        std::vector<QByteArray> envBytes;
        for (const QString& e : env)
            envBytes.push_back(e.toLocal8Bit());
        std::vector<char*> envp;
        for (QByteArray& e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        QByteArray program(QM_QUILLMARK_BINARY);
        QByteArray line = (data("long.raw") + QStringLiteral(";") + data("b2.cal")).toLocal8Bit();
        char* argv[] = {program.data(), line.data(), nullptr};
        const QByteArray folder = QFile::encodeName(dir_.filePath(QStringLiteral("work")));
        const QByteArray messages = QFile::encodeName(dir_.filePath(QStringLiteral("messages.txt")));
        const int out = messagesPipe >= 0 ? messagesPipe
                                          : ::open(messages.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            struct sigaction plain {};
            ::sigemptyset(&plain.sa_mask);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
                plain.sa_handler = signal == ignored ? SIG_IGN : SIG_DFL;
                ::sigaction(signal, &plain, nullptr);
            }
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::dup2(out, 2);
            if (::chdir(folder.constData()) == 0)
                ::execve(program.constData(), argv, envp.data());
            ::_exit(127);
        }
        ::close(out);
    }

    QString messages() const
    {
        return QString::fromLocal8Bit(readAll(dir_.filePath(QStringLiteral("messages.txt"))));
    }

    // The hidden files of conversions in the work folder.
    QStringList hiddenFiles() const
    {
        return QDir(dir_.filePath(QStringLiteral("work")))
            .entryList({QStringLiteral(".long.dat.*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    // Everything in the work folder, hidden files too.
    QStringList workFolder() const
    {
        return QDir(dir_.filePath(QStringLiteral("work")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The journals of saves and conversions left in the program's state folder.
    QStringList journals() const
    {
        return QDir(dir_.filePath(QStringLiteral("home/.local/state/Quillmark")))
            .entryList({QStringLiteral(".save-*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    // Waits until the conversion has made its hidden file, then holds the program where it is;
    // false when it ended first.
    bool stopOnceConverting()
    {
        for (int i = 0; i < 60000 && hiddenFiles().isEmpty(); ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            ::usleep(2000);
        }
        if (hiddenFiles().isEmpty() || ::kill(pid_, SIGSTOP) != 0)
            return false;
        int status = 0;
        return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }

    // The program's end as a shell reports it: its exit status, or 128 + the signal that ended
    // it. -1 when it did not end within two minutes.
    int shellStatus()
    {
        int status = 0;
        for (int i = 0; i < 60000; ++i) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                if (WIFEXITED(status))
                    return WEXITSTATUS(status);
                return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
            }
            ::usleep(2000);
        }
        return -1;
    }

    pid_t pid_ = -1;
};

TEST_F(SignalledRun, AnInterruptedConversionLeavesNothingAndEndsAsTheSignalAsks)
{
    struct Case {
        int signal;
        int second; // sent right after the first, while the conversion cleans up
        int ignoredAtStart; // as nohup starts a program
        int status;
        const char* platform = nullptr; // the windowed program converting, its progress in a window
    } cases[] = {
        {SIGINT, 0, 0, 130},
        {SIGTERM, 0, 0, 143},
        {SIGHUP, 0, 0, 129},
        {SIGINT, SIGTERM, 0, 130},
        {SIGHUP, SIGTERM, SIGHUP, 143},
        {SIGTERM, 0, 0, 143, "offscreen"},
    };
    const QByteArray earlier = "an earlier long.dat\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(::strsignal(c.signal)) + (c.second ? std::string(", ") + ::strsignal(c.second) : "")
                     + (c.ignoredAtStart ? ", ignored at start" : "") + (c.platform ? ", with a display" : ""));
        for (const QString& name : workFolder())
            QFile::remove(dir_.filePath(QStringLiteral("work/")) + name);
        {
            QFile f(work("long.dat"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        start(c.ignoredAtStart, c.platform ? QString::fromLatin1(c.platform) : QString());
        ASSERT_TRUE(stopOnceConverting()) << "the conversion ended before it could be signalled";
        ASSERT_EQ(::kill(pid_, c.signal), 0);
        ASSERT_EQ(::kill(pid_, SIGCONT), 0);
        if (c.second != 0)
            ASSERT_EQ(::kill(pid_, c.second), 0);
        EXPECT_EQ(shellStatus(), c.status) << messages().toStdString();
        EXPECT_TRUE(messages().contains(QStringLiteral("long.raw was interrupted; nothing was written.")))
            << messages().toStdString();
        // Nothing but the earlier file, as it was.
        EXPECT_EQ(workFolder().join(QLatin1Char(' ')).toStdString(), "long.dat");
        EXPECT_EQ(readAll(work("long.dat")), earlier);
        EXPECT_EQ(journals().join(QLatin1Char(' ')).toStdString(), "");
    }
}

TEST_F(SignalledRun, AConversionWhoseMessagesNobodyReadsAnyMoreLeavesNothing)
{
    const QByteArray earlier = "an earlier long.dat\r\n";
    {
        QFile f(work("long.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    int messages[2];
    ASSERT_EQ(::pipe2(messages, O_CLOEXEC), 0);
    start(0, QString(), messages[1]);
    ASSERT_TRUE(stopOnceConverting()) << "the conversion ended before its reader went";
    // As head does once it has its lines: the next progress the program writes meets no reader.
    ::close(messages[0]);
    ASSERT_EQ(::kill(pid_, SIGCONT), 0);
    EXPECT_EQ(shellStatus(), 128 + SIGPIPE);
    EXPECT_EQ(workFolder().join(QLatin1Char(' ')).toStdString(), "long.dat");
    EXPECT_EQ(readAll(work("long.dat")), earlier);
    EXPECT_EQ(journals().join(QLatin1Char(' ')).toStdString(), "");
}

TEST_F(SignalledRun, AKilledConversionIsClearedByTheNextRun)
{
    start();
    ASSERT_TRUE(stopOnceConverting()) << "the conversion ended before it could be killed";
    ASSERT_EQ(::kill(pid_, SIGKILL), 0);
    EXPECT_EQ(shellStatus(), 128 + SIGKILL);
    ASSERT_EQ(hiddenFiles().size(), 1);

    // Any later conversion, of another file, removes what the killed one left.
    const ProgramResult r = run({data("b2.raw") + QStringLiteral(";") + data("b2.cal")});
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_EQ(workFolder().join(QLatin1Char(' ')).toStdString(), "b2.dat");
    EXPECT_EQ(readAll(work("b2.dat")).count("\r\n39857.98"), 2);
    EXPECT_EQ(journals().join(QLatin1Char(' ')).toStdString(), "");
}

// A conversion given the documented relative form in its data folder and killed there is
// cleared by the next start whatever its working folder: the journal lies beside the file it
// names.
TEST_F(SignalledRun, AKilledConversionIsClearedByAStartFromAnotherWorkingFolder)
{
    start();
    ASSERT_TRUE(stopOnceConverting()) << "the conversion ended before it could be killed";
    ASSERT_EQ(::kill(pid_, SIGKILL), 0);
    EXPECT_EQ(shellStatus(), 128 + SIGKILL);
    ASSERT_EQ(hiddenFiles().size(), 1);

    const ProgramResult r = run({data("b2.raw") + QStringLiteral(";") + data("b2.cal")}, QString(), "data");
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_EQ(workFolder().join(QLatin1Char(' ')).toStdString(), "");
    EXPECT_FALSE(r.stdErr.contains(QStringLiteral("waits"))) << r.stdErr.toStdString();
}

} // namespace command_line_test
