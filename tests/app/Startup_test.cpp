#include "app/Startup.h"

#include "FileBytes.h"
#include "KilledRun.h"
#include "PlantedNames.h"
#include "ScopedEnv.h"
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationFile.h"
#include "datafiles/RecordingFiles.h"
#include "datafiles/SaveJournal.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "link/Connect.h"
#include "link/ReplyParser.h"
#include "link/StoreCalibration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;

namespace startup_test {

using qm::test::plantLink;
using qm::test::writeFile;

struct SplitCase {
    const char* line;
    const char* raw;
    const char* cal;
};

QByteArray readAll(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A command-line run inside a temporary current folder, with the test data copied in.
class CommandLineRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        oldCurrent_ = QDir::currentPath();
        QDir().mkpath(dir_.filePath(QStringLiteral("work")));
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
        ASSERT_TRUE(QDir::setCurrent(dir_.filePath(QStringLiteral("work"))));
        for (const char* name : {"b2.cal", "b2.raw", "merlin.cal"})
            QFile::copy(test::dataPath(QStringLiteral("datafiles/data/") + QLatin1String(name)), data(name));
        InstallCalibrationFileAccess();
        ui_.install();
    }
    void TearDown() override
    {
        QDir::setCurrent(oldCurrent_);
        DialogResult = 0;
    }
    QString data(const char* name) const { return dir_.filePath(QStringLiteral("data/") + QLatin1String(name)); }
    QString work(const char* name) const { return dir_.filePath(QStringLiteral("work/") + QLatin1String(name)); }

    QTemporaryDir dir_;
    QString oldCurrent_;
    test::TempSettings settings_;
    ScriptedInteraction ui_;
};

TEST(CommandLine, SplitsAtTheFirstSemicolonAndTrimsBlanks)
{
    const SplitCase cases[] = {
        {"  C:\\data\\cast1.raw ;  C:\\cal\\b2.cal  ", "C:\\data\\cast1.raw", "C:\\cal\\b2.cal"},
        {"cast.raw", "cast.raw", ""},
        {"  cast.raw  ", "cast.raw", ""},
        {"a.raw;b.cal;c", "a.raw", "b.cal;c"},
        {";b.cal", "", "b.cal"},
        {"", "", ""},
    };
    for (const SplitCase& c : cases) {
        const CommandLineFiles f = SplitCommandLine(QString::fromLatin1(c.line));
        EXPECT_EQ(f.rawFile, QLatin1String(c.raw)) << c.line;
        EXPECT_EQ(f.calFile, QLatin1String(c.cal)) << c.line;
    }
    EXPECT_EQ(CommandLineText({"quillmark", "a.raw;b.cal"}), QStringLiteral("a.raw;b.cal"));
    EXPECT_EQ(CommandLineText({"quillmark", "my", "cast.raw;b.cal"}), QStringLiteral("my cast.raw;b.cal"));
    EXPECT_EQ(CommandLineText({"quillmark"}), QString());
    // A first "--" ends the options, of which the program has none.
    EXPECT_EQ(CommandLineText({"quillmark", "--", "-style=a.raw;b.cal"}), QStringLiteral("-style=a.raw;b.cal"));
    EXPECT_EQ(CommandLineText({"quillmark", "--", "--", "a.raw;b.cal"}), QStringLiteral("-- a.raw;b.cal"));
    EXPECT_EQ(CommandLineText({"quillmark", "-a.raw", "--"}), QStringLiteral("-a.raw --"));
    EXPECT_EQ(CommandLineText({"quillmark", "--"}), QString());
}

TEST(InstanceNumbering, FirstCopyIsOneAndLaterCopiesCountOn)
{
    test::TempSettings settings;
    const auto stored = [] { return GetSetting(QStringLiteral("App"), QStringLiteral("Instance"), QStringLiteral("none")); };
    EXPECT_EQ(NumberThisInstance(false), 1);
    EXPECT_EQ(stored(), QStringLiteral("1"));
    EXPECT_EQ(NumberThisInstance(true), 2);
    EXPECT_EQ(stored(), QStringLiteral("2"));
    // A third copy started while the second runs is 3, whether or not the first still runs.
    EXPECT_EQ(NumberThisInstance(true), 3);
    EXPECT_EQ(stored(), QStringLiteral("3"));
    // With no copy running the count starts again.
    EXPECT_EQ(NumberThisInstance(false), 1);

    const struct {
        const char* stored;
        int16_t number;
    } cases[] = {{"", 2}, {"abc", 2}, {"0", 2}, {"-4", 2}, {" 7", 8}, {"32767", 32767}};
    for (const auto& c : cases) {
        SaveSetting(QStringLiteral("App"), QStringLiteral("Instance"), QLatin1String(c.stored));
        EXPECT_EQ(NumberThisInstance(true), c.number) << c.stored;
    }
    DeleteSetting(QStringLiteral("App"), QStringLiteral("Instance"));
    EXPECT_EQ(NumberThisInstance(true), 2);
}

TEST(InstanceNumbering, RunningCopiesAreSeenAndGoneOnesForgotten)
{
    QTemporaryDir dir;
    SetRunningCopiesFolder(dir.path());
    EXPECT_FALSE(RegisterThisCopy());

    // A copy that ended without tidying up leaves a stale lock.
    const QString stale = dir.filePath(QStringLiteral("copy-stale.lock"));
    const pid_t child = fork();
    if (child == 0) {
        QLockFile lock(stale);
        lock.tryLock(0);
        _exit(0); // no unlock: the file stays behind
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(QFile::exists(stale));
    EXPECT_FALSE(RegisterThisCopy());
    EXPECT_FALSE(QFile::exists(stale));

    // A copy killed as it made its lock leaves it empty, or holding part of its number.
    for (const QByteArray& left : {QByteArray(), QByteArray("1"), QByteArray("1\nquill")}) {
        const QString cut = dir.filePath(QStringLiteral("copy-cut.lock"));
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(left);
        f.close();
        EXPECT_FALSE(RegisterThisCopy()) << left.toStdString();
        EXPECT_FALSE(QFile::exists(cut));
    }

    // A copy that still holds its lock is running.
    {
        QLockFile other(dir.filePath(QStringLiteral("copy-other.lock")));
        ASSERT_TRUE(other.tryLock(0));
        EXPECT_TRUE(RegisterThisCopy());
    }
    EXPECT_FALSE(RegisterThisCopy());
    ReleaseThisCopy();
    SetRunningCopiesFolder(QString());
}

// The lock files of running copies live in the per-user state folder, owner-only, whether the
// session has a runtime folder or not, so that copies of every session find each other. A link
// in their place is refused.
TEST(InstanceNumbering, RunningCopiesAreCountedInThePerUserStateFolder)
{
    test::TempSettings settings; // the state folder inside its folder
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    QTemporaryDir systemTemp;
    const test::ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    const test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", QString());
    SetRunningCopiesFolder(QString());
    const auto ownerOnly = [](const QString& folder) {
        const QFileInfo fi(folder);
        return fi.isDir() && !fi.isSymLink() && fi.ownerId() == ::geteuid()
            && (QFile::permissions(folder) & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
            == QFile::Permissions();
    };
    const QString inRuntime = runtime.path() + QStringLiteral("/Quillmark-running");
    const QString inState = settings.folder() + QStringLiteral("/state/Quillmark/Quillmark-running");

    // A runtime folder, none, or one that is not this user's own: the state folder.
    for (const QString& env : {runtime.path(), QString(), elsewhere.path() + QStringLiteral("/missing")}) {
        if (env.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", env.toLocal8Bit());
        EXPECT_FALSE(RegisterThisCopy());
        EXPECT_TRUE(ownerOnly(inState));
        EXPECT_EQ(QDir(inState).entryList({QStringLiteral("*.lock")}, QDir::Files).size(), 1);
        EXPECT_FALSE(QFileInfo::exists(inRuntime));
        ReleaseThisCopy();
    }
    EXPECT_TRUE(ui.errors().isEmpty());

    // A link put in its place is refused, with a message, and nothing is written through it.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    ASSERT_TRUE(QDir(inState).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), inState));
    EXPECT_FALSE(RegisterThisCopy());
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().first().contains(inState + QStringLiteral(" is a link"))) << ui.errors().first().toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    ReleaseThisCopy();
    setInteraction(nullptr);
}

// Another copy of the program, run by a child process until this one has looked: the child
// runs start, tells the byte it returns and waits; it is let go and waited for when this object
// goes, however the test ends.
class OtherCopy {
public:
    explicit OtherCopy(const std::function<char()>& start)
    {
        if (::pipe(ready_) != 0 || ::pipe(hold_) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            ::close(ready_[0]);
            ::close(hold_[1]);
            const char said = start();
            if (::write(ready_[1], &said, 1) != 1)
                _exit(1);
            char c;
            (void)!::read(hold_[0], &c, 1);
            _exit(0);
        }
        ::close(std::exchange(ready_[1], -1));
        ::close(std::exchange(hold_[0], -1));
        told_ = child_ > 0 && ::read(ready_[0], &said_, 1) == 1;
    }
    ~OtherCopy()
    {
        for (const int fd : {ready_[0], ready_[1], hold_[0], hold_[1]})
            if (fd >= 0)
                ::close(fd);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;
    bool told() const { return told_; }
    char said() const { return said_; }

private:
    int ready_[2] = {-1, -1};
    int hold_[2] = {-1, -1};
    pid_t child_ = -1;
    bool told_ = false;
    char said_ = 0;
};

// A copy started in a session with a runtime folder (a desktop) and one started in a session
// without one or with another (a login from afar) see each other, whichever starts first. A
// copy of an earlier version, which kept its lock in the session's runtime folder, is seen too.
TEST(InstanceNumbering, CopiesOfDifferentSessionsSeeEachOther)
{
    test::TempSettings settings;
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir systemTemp;
    QTemporaryDir desktop;
    QTemporaryDir other;
    const test::ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    const test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", QString());
    SetRunningCopiesFolder(QString());
    const auto session = [](const QString& runtime) {
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    };

    const struct {
        const char* what;
        QString first;
        QString second;
        std::function<bool()> registerFirst;
    } cases[] = {
        {"desktop first", desktop.path(), QString(), [] { return RegisterThisCopy(); }},
        {"from afar first", QString(), desktop.path(), [] { return RegisterThisCopy(); }},
        {"two runtime folders", desktop.path(), other.path(), [] { return RegisterThisCopy(); }},
        {"an earlier version in the desktop", desktop.path(), desktop.path(),
         [&] {
             const QString folder = desktop.path() + QStringLiteral("/Quillmark-running");
             static QLockFile lock(folder + QStringLiteral("/copy-1.lock"));
             lock.setStaleLockTime(0);
             return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 && lock.tryLock(0) && false;
         }},
    };
    for (const auto& c : cases) {
        {
            const OtherCopy first([&] {
                session(c.first);
                return c.registerFirst() ? char(1) : char(0);
            });
            ASSERT_TRUE(first.told());
            EXPECT_EQ(first.said(), 0) << c.what;
            session(c.second);
            EXPECT_TRUE(RegisterThisCopy()) << c.what;
            ReleaseThisCopy();
        }
        // Once the other copy has ended, this one is alone.
        EXPECT_FALSE(RegisterThisCopy()) << c.what;
        ReleaseThisCopy();
    }
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join('\n').toStdString();
    setInteraction(nullptr);
}

// Without a runtime folder and with the state folder refused, the running copies' locks go to
// a folder checked the same way (the user's own, no link, closed to others) that every copy of
// the user finds in the system temporary folder: nothing is written through the refused state
// folder, and copies still count each other and take distinct numbers.
TEST(InstanceNumbering, WithTheStateFolderRefusedCopiesStillCountEachOther)
{
    test::TempSettings settings;
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir systemTemp;
    QTemporaryDir elsewhere;
    const test::ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", QString());
    SetRunningCopiesFolder(QString());
    const QString stateHome = settings.folder() + QStringLiteral("/state");
    ASSERT_TRUE(QDir().mkpath(stateHome));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777), 0); // others may write: refused
    ASSERT_TRUE(QFile::link(elsewhere.path(), stateHome + QStringLiteral("/Quillmark")));

    // Another copy starts and runs until this one has looked.
    {
        const OtherCopy other([] { return static_cast<char>(NumberThisInstance(RegisterThisCopy())); });
        ASSERT_TRUE(other.told());
        const char first = other.said();
        EXPECT_EQ(first, 1);
        EXPECT_TRUE(RegisterThisCopy());
        EXPECT_NE(NumberThisInstance(true), first);
    }
    ReleaseThisCopy();

    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing was written through the refused folder";
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join('\n').toStdString();
    const QString own = systemTemp.path() + QStringLiteral("/Quillmark-runtime-%1").arg(::geteuid());
    for (const QString& folder : {own, own + QStringLiteral("/Quillmark-running")}) {
        const QFileInfo fi(folder);
        EXPECT_TRUE(fi.isDir() && !fi.isSymLink()) << folder.toStdString();
        EXPECT_EQ(fi.ownerId(), ::geteuid());
        EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                                | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
    }

    // A link planted in that place is refused as well: this copy counts as the first, says so,
    // and writes nothing through it.
    QTemporaryDir planted;
    ASSERT_TRUE(QDir(own).removeRecursively());
    ASSERT_TRUE(QFile::link(planted.path(), own));
    EXPECT_FALSE(RegisterThisCopy());
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().first().contains(own + QStringLiteral(" is a link"))) << ui.errors().first().toStdString();
    EXPECT_TRUE(QDir(planted.path()).isEmpty());
    ReleaseThisCopy();
    setInteraction(nullptr);
}

TEST_F(CommandLineRun, ConvertsIntoTheCurrentFolder)
{
    const QString line = QStringLiteral("  ") + data("b2.raw") + QStringLiteral(" ; ") + data("b2.cal") + QStringLiteral(" ");
    EXPECT_EQ(RunCommandLineConversion(line), ExitConverted);
    EXPECT_TRUE(QFile::exists(work("b2.dat")));
    EXPECT_FALSE(QFile::exists(data("b2.dat")));
    EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join(QLatin1Char('\n')).toStdString();
    // The progress window shows the two names.
    bool sawProgress = false;
    for (const ScriptedInteraction::Event& e : ui_.events()) {
        if (e.kind == ScriptedInteraction::Kind::ProgressBegin) {
            sawProgress = true;
            EXPECT_EQ(e.extra.value(0), QStringLiteral("Quillmark Processing"));
            EXPECT_EQ(e.text, data("b2.raw") + QStringLiteral("; ") + data("b2.cal"));
        }
    }
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::ProgressEnd), 1);
    // Both records, each with its time and depth (the values follow the processing parameters).
    const QByteArray dat = readAll(work("b2.dat"));
    EXPECT_EQ(dat.count("\r\n39857.9802083333,248,"), 1);
    EXPECT_EQ(dat.count("\r\n39857.9809027778,298,"), 1);
}

TEST_F(CommandLineRun, ProblemsAreReportedWithTheirOwnStatus)
{
    const QString raw = data("b2.raw");
    const QString cal = data("b2.cal");
    struct Case {
        QString line;
        int status;
        QString message;
    };
    QFile bad(data("bad.cal"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a calibration at all\r\n");
    bad.close();
    ASSERT_TRUE(QDir().mkpath(data("folder.raw")));
    ASSERT_TRUE(QDir().mkpath(data("folder.cal")));
    std::vector<Case> cases = {
        {raw, ExitBadCommandLine, QStringLiteral("does not name a raw data file and a calibration file")},
        {raw + QStringLiteral(";") + data("missing.cal"), ExitBadCommandLine,
         QStringLiteral("The calibration file ") + data("missing.cal") + QStringLiteral(" does not exist.")},
        {data("missing.raw") + QStringLiteral(";") + cal, ExitBadCommandLine,
         QStringLiteral("The raw data file ") + data("missing.raw") + QStringLiteral(" does not exist.")},
        {raw + QStringLiteral(";") + cal + QStringLiteral(";x"), ExitBadCommandLine, QStringLiteral("does not exist")},
        {raw + QStringLiteral(";") + data("bad.cal"), ExitCalibrationProblem, QStringLiteral("could not be loaded")},
        {raw + QStringLiteral(";") + data("merlin.cal"), ExitCalibrationProblem,
         QStringLiteral("is for a Merlin, but the raw data file ") + raw + QStringLiteral(" was recorded from a Brillon-2")},
        {data("folder.raw") + QStringLiteral(";") + cal, ExitBadCommandLine,
         QStringLiteral("The raw data file ") + data("folder.raw") + QStringLiteral(" is a folder, not a file.")},
        {raw + QStringLiteral(";") + data("folder.cal"), ExitBadCommandLine,
         QStringLiteral("The calibration file ") + data("folder.cal") + QStringLiteral(" is a folder, not a file.")},
    };
    // Files the system keeps from this user (the superuser reads every file).
    if (::geteuid() != 0) {
        QFile::copy(raw, data("locked.raw"));
        QFile::copy(cal, data("locked.cal"));
        QFile::setPermissions(data("locked.raw"), QFileDevice::WriteOwner);
        QFile::setPermissions(data("locked.cal"), QFileDevice::WriteOwner);
        cases.push_back({data("locked.raw") + QStringLiteral(";") + cal, ExitConversionFailed,
                         QStringLiteral("The raw data file ") + data("locked.raw")
                             + QStringLiteral(" cannot be read (Permission denied).")});
        cases.push_back({raw + QStringLiteral(";") + data("locked.cal"), ExitConversionFailed,
                         QStringLiteral("The calibration file ") + data("locked.cal")
                             + QStringLiteral(" cannot be read (Permission denied).")});
    }
    for (const Case& c : cases) {
        ui_.clear();
        EXPECT_EQ(RunCommandLineConversion(c.line), c.status) << c.line.toStdString();
        EXPECT_TRUE(ui_.errors().join(QLatin1Char('\n')).contains(c.message))
            << c.line.toStdString() << ": " << ui_.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFile::exists(work("b2.dat"))) << c.line.toStdString();
    }
}

TEST_F(CommandLineRun, NeverOverwritesItsInputs)
{
    // A raw file named .dat in the current folder would be its own output.
    const QByteArray rawBytes = readAll(data("b2.raw"));
    ASSERT_TRUE(QFile::copy(data("b2.raw"), work("cast.dat")));
    EXPECT_EQ(RunCommandLineConversion(QStringLiteral("cast.dat;") + data("b2.cal")), ExitConversionFailed);
    EXPECT_EQ(readAll(work("cast.dat")), rawBytes);
    // A calibration file that carries the output's name.
    const QByteArray calBytes = readAll(data("b2.cal"));
    ASSERT_TRUE(QFile::copy(data("b2.cal"), work("b2.dat")));
    ui_.clear();
    EXPECT_EQ(RunCommandLineConversion(data("b2.raw") + QStringLiteral(";b2.dat")), ExitConversionFailed);
    EXPECT_EQ(readAll(work("b2.dat")), calBytes);
    EXPECT_EQ(ui_.errors().size(), 1);
}

TEST_F(CommandLineRun, StoppedAndEmptyConversionsAreNotReportedAsDone)
{
    QByteArray many;
    for (int i = 0; i < 1000; ++i)
        many += "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";
    QFile f(data("long.raw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(many);
    f.close();
    ui_.stopAfterProgressUpdates(2);
    EXPECT_EQ(RunCommandLineConversion(data("long.raw") + QStringLiteral(";") + data("b2.cal")), ExitConversionStopped);
    EXPECT_TRUE(ui_.errors().join(QString()).contains(QStringLiteral("was stopped")));

    QFile e(data("empty.raw"));
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    ui_.stopAfterProgressUpdates(-1);
    ui_.clear();
    EXPECT_EQ(RunCommandLineConversion(data("empty.raw") + QStringLiteral(";") + data("b2.cal")), ExitNoRecords);
    EXPECT_TRUE(ui_.errors().join(QString()).contains(QStringLiteral("holds no data records")));
}

TEST_F(CommandLineRun, ASignalEndsTheConversionWithoutATraceAndItsHandlerGoesAgain)
{
    QFile f(data("long.raw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n").repeated(1000));
    f.close();
    const QByteArray earlier = "an earlier long.dat\r\n";
    writeFile(work("long.dat"), earlier);
    // Whatever handled the signal before the conversion handles it again afterwards.
    static volatile std::sig_atomic_t caughtHere = 0;
    caughtHere = 0;
    struct sigaction own {};
    own.sa_handler = [](int) { caughtHere = 1; };
    ::sigemptyset(&own.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, &own, &before), 0);

    ui_.onProgress = [](qint64) { ::raise(SIGTERM); };
    EXPECT_EQ(RunCommandLineConversion(data("long.raw") + QStringLiteral(";") + data("b2.cal")),
              ExitSignalled + SIGTERM);
    ui_.onProgress = nullptr;
    EXPECT_EQ(caughtHere, 0);
    EXPECT_EQ(readAll(work("long.dat")), earlier);
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("work"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("long.dat")});
    EXPECT_TRUE(QDir(SaveJournalFolder()).entryList({QStringLiteral(".save-*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(ui_.errors().join(QString()).contains(QStringLiteral("long.raw was interrupted; nothing was written.")))
        << ui_.errors().join(QLatin1Char('\n')).toStdString();

    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, own.sa_handler);
    ::raise(SIGTERM);
    EXPECT_EQ(caughtHere, 1);
    ::sigaction(SIGTERM, &before, nullptr);
}

// The documented command line (a relative output name in the data folder) killed at each step
// of putting its output in place over an earlier one, then a start from another working folder,
// as every windowed start is: the data folder holds the earlier output or the new one, and
// nothing else of the conversion.
TEST_F(CommandLineRun, AConversionKilledAtAnyStepIsSettledByAStartFromAnotherFolder)
{
    bool completed = false;
    for (int step = 1; !completed && step < 40; ++step) {
        SCOPED_TRACE(step);
        writeFile(work("b2.dat"), "an earlier b2.dat\r\n");
        const test::KilledRun run = test::runKilledAtSaveStep(step, [&] {
            return RunCommandLineConversion(data("b2.raw") + QStringLiteral(";") + data("b2.cal")) == ExitConverted;
        });
        ASSERT_NE(run, test::KilledRun::Failed);
        completed = run == test::KilledRun::Done;
        ASSERT_TRUE(QDir::setCurrent(dir_.filePath(QStringLiteral("data"))));
        RemoveSavedRecordings();
        ASSERT_TRUE(QDir::setCurrent(dir_.filePath(QStringLiteral("work"))));
        EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("work"))).entryList(QDir::Files | QDir::Hidden | QDir::System).join(' ').toStdString(),
                  "b2.dat");
        const QByteArray left = readAll(work("b2.dat"));
        EXPECT_TRUE(left == "an earlier b2.dat\r\n" || left.contains("39857.98"));
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(completed);
}

// A signal that comes as the output takes its name: the file is in place, the conversion is
// told as done, and the program ends as one that converted.
TEST_F(CommandLineRun, ASignalAsTheOutputTakesItsNameLeavesADoneConversion)
{
    writeFile(work("b2.dat"), "an earlier b2.dat\r\n");
    SetTakingNameHook([] { ::raise(SIGINT); });
    const int status = RunCommandLineConversion(data("b2.raw") + QStringLiteral(";") + data("b2.cal"));
    SetTakingNameHook({});
    EXPECT_EQ(status, ExitConverted);
    EXPECT_TRUE(readAll(work("b2.dat")).contains("39857.98"));
    EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::Notify), 1); // "Converted ... into b2.dat."
}

TEST_F(CommandLineRun, StartProgramRunsOnceAndEndsOnACommandLine)
{
    QTemporaryDir copies;
    SetRunningCopiesFolder(copies.path());
    InstanceNumber = 0;
    const StartupOutcome first = StartProgram(data("b2.raw") + QStringLiteral(";") + data("b2.cal"));
    EXPECT_TRUE(first.endProgram);
    EXPECT_EQ(first.exitCode, ExitConverted);
    EXPECT_EQ(InstanceNumber, 1);
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("Instance")), QStringLiteral("1"));
    // A command-line start writes no version keys.
    EXPECT_FALSE(HasSetting(QStringLiteral("App"), QStringLiteral("2.82")));
    EXPECT_TRUE(QFile::exists(work("b2.dat")));
    // Start-up runs once per process.
    const StartupOutcome again = StartProgram(QStringLiteral("x;y"));
    EXPECT_FALSE(again.endProgram);
    InstanceNumber = 0;
    ReleaseThisCopy();
    SetRunningCopiesFolder(QString());
}

// A Save As of earlier versions staged its conversion in the temporary folder and left it there
// when it was cut short. A start with no other copy running removes what they left, and only
// that; while another copy runs (an earlier version may be writing them) everything stays.
TEST_F(CommandLineRun, AStartAloneRemovesWhatEarlierVersionsStagedInTheTemporaryFolder)
{
    QTemporaryDir copies;
    QTemporaryDir temp;
    QTemporaryDir elsewhere;
    SetRunningCopiesFolder(copies.path());
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
    const QStringList staged{QStringLiteral("conversion-a1B2c3.dat"), QStringLiteral(".conversion-a1B2c3.dat.0badf00d.part")};
    const QStringList others{QStringLiteral("conversion-notes.dat"), QStringLiteral("conversion-a1B2c3.dat.bak"),
                             QStringLiteral("untitled1_0.raw")};
    for (const QString& name : staged + others)
        ASSERT_NO_FATAL_FAILURE(writeFile(temp.filePath(name), "x"));
    const QString aim = elsewhere.filePath(QStringLiteral("own.dat"));
    const QString link = temp.filePath(QStringLiteral("conversion-zzzzzz.dat"));
    ASSERT_NO_FATAL_FAILURE(plantLink(link, aim));
    const auto present = [&](const QString& name) { return QFileInfo(temp.filePath(name)).exists(); };

    {
        QLockFile other(copies.filePath(QStringLiteral("copy-other.lock")));
        ASSERT_TRUE(other.tryLock(0));
        InstanceNumber = 0;
        StartProgram(QString());
        EXPECT_EQ(InstanceNumber, 2);
        for (const QString& name : staged + others)
            EXPECT_TRUE(present(name)) << name.toStdString();
        InstanceNumber = 0;
        ReleaseThisCopy();
    }

    StartProgram(QString());
    EXPECT_EQ(InstanceNumber, 1);
    for (const QString& name : staged)
        EXPECT_FALSE(present(name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(present(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "a link under such a name is not the program's";
    EXPECT_TRUE(QFile::exists(aim));
    InstanceNumber = 0;
    ReleaseThisCopy();
    SetRunningCopiesFolder(QString());
}

// A copy killed while it wrote a window's calibration file or image leaves the new file beside
// the name, never to take it. A start with no other copy running removes what such cut writes
// left, of any copy and window, and nothing else under a like name: no link, folder, other
// user's file or name of another kind.
TEST_F(CommandLineRun, AStartAloneRemovesWhatAKilledCalibrationWriteLeft)
{
    QTemporaryDir copies;
    QTemporaryDir temp;
    QTemporaryDir elsewhere;
    SetRunningCopiesFolder(copies.path());
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
    const QDir dir(temp.path());
    const auto hidden = [&] {
        return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };

    // Killed inside the write: the file grows past what the process may write.
    InstanceNumber = 1;
    const QString image = DumpImageFile(0);
    const QByteArray bytes(1 << 16, 'x');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit small{4096, 4096};
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &small);
        WriteOwnerOnlyFile(image, bytes);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_FALSE(QFile::exists(image));
    const QStringList cut = hidden();
    ASSERT_EQ(cut.size(), 1) << cut.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(cut[0].startsWith(QLatin1Char('.') + GetFileName(image) + QLatin1Char('.'))) << cut[0].toStdString();

    // What the same kill leaves behind the other names, of other copies and windows.
    InstanceNumber = 12;
    const QStringList left{QLatin1Char('.') + GetFileName(TempCalFileName(3)) + QStringLiteral(".a1B2c3"),
                           QLatin1Char('.') + GetFileName(ImageToSendFile(5)) + QStringLiteral(".ZZ9zz9"),
                           QLatin1Char('.') + GetFileName(DumpImageFile(2)) + QStringLiteral(".000000")};
    const QStringList others{QStringLiteral(".temp1_0.bin.a1B2c"), QStringLiteral(".temp1_0.bin.a1B2c3d"),
                             QStringLiteral(".temp1_0.raw.a1B2c3"), QStringLiteral(".notes.bin.a1B2c3"),
                             QStringLiteral("temp1_0.bin.a1B2c3"), QStringLiteral(".temp1_0.bin"),
                             QStringLiteral("temp1_0.bin"), QStringLiteral(".temp1_1.cal.backup")};
    for (const QString& name : left + others)
        ASSERT_NO_FATAL_FAILURE(writeFile(dir.filePath(name), "x"));
    // The program makes its own owner-only; the operator's look-alike backup is not.
    for (const QString& name : left)
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(name)).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(others.last())).constData(), 0644), 0);
    const QString aim = elsewhere.filePath(QStringLiteral("own.bin"));
    const QString link = dir.filePath(QStringLiteral(".temp1_1.bin.Link00"));
    ASSERT_NO_FATAL_FAILURE(plantLink(link, aim));
    const QString folder = dir.filePath(QStringLiteral(".temp1_2.bin.Fold00"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList kept = others;
    if (::geteuid() == 0) {
        const QString theirs = QStringLiteral(".temp1_3.bin.Their0");
        QFile f(dir.filePath(theirs));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(::chown(QFile::encodeName(dir.filePath(theirs)).constData(), 65534, 65534), 0);
        kept << theirs;
    }
    const auto present = [&](const QString& name) { return QFileInfo(dir.filePath(name)).exists(); };

    {
        // Another copy running may be writing them: everything stays.
        QLockFile other(copies.filePath(QStringLiteral("copy-other.lock")));
        ASSERT_TRUE(other.tryLock(0));
        InstanceNumber = 0;
        StartProgram(QString());
        for (const QString& name : cut + left + kept)
            EXPECT_TRUE(present(name)) << name.toStdString();
        InstanceNumber = 0;
        ReleaseThisCopy();
    }

    InstanceNumber = 0;
    StartProgram(QString());
    for (const QString& name : cut + left)
        EXPECT_FALSE(present(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(present(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(aim));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    InstanceNumber = 0;
    ReleaseThisCopy();
    SetRunningCopiesFolder(QString());
}

// A normal start's release-notes offer, with the program folder pointed at a temporary one.
class ReleaseNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SaveSetting(QStringLiteral("App"), QStringLiteral("Path"), dir_.path());
        ui_.install();
    }
    void addHelpFile()
    {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Help Files")));
        QFile f(helpFolder() + QStringLiteral("releasenotes.htm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    }
    QString helpFolder() const
    {
        return QDir::toNativeSeparators(QDir(dir_.path()).canonicalPath()) + QDir::separator()
            + QStringLiteral("Help Files") + QDir::separator();
    }
    static QString app(const char* key) { return GetSetting(QStringLiteral("App"), QLatin1String(key)); }

    test::TempSettings settings_;
    QTemporaryDir dir_;
    ScriptedInteraction ui_;
};

const char* const kFirstRunQuestion =
    "This appears to be the first time you have run Quillmark version 2.82 on this computer.  "
    "Would you like to view the release notes (will open a browser window)?";

TEST_F(ReleaseNotes, FirstRunOfAVersionAsksAndOpensTheNotes)
{
    addHelpFile();
    ui_.queueAnswer(1);
    OfferReleaseNotes();
    ASSERT_EQ(ui_.count(ScriptedInteraction::Kind::Ask), 1);
    const ScriptedInteraction::Event& ask = ui_.events().front();
    EXPECT_EQ(ask.text, QLatin1String(kFirstRunQuestion));
    EXPECT_EQ(ask.extra, (QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QString()}));
    ASSERT_EQ(ui_.count(ScriptedInteraction::Kind::Shell), 1);
    EXPECT_EQ(ui_.events().back().text, helpFolder() + QStringLiteral("releasenotes.htm"));
    EXPECT_EQ(app("Version"), QStringLiteral("2.82"));
    EXPECT_EQ(app("2.82"), QStringLiteral("TRUE"));
}

TEST_F(ReleaseNotes, NoOpensNothingButMarksTheVersionAsRun)
{
    addHelpFile();
    ui_.queueAnswer(0);
    OfferReleaseNotes();
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::Ask), 1);
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::Shell), 0);
    EXPECT_EQ(app("Version"), QStringLiteral("2.82"));
    EXPECT_EQ(app("2.82"), QStringLiteral("TRUE"));
}

TEST_F(ReleaseNotes, StoredValueDecidesWhetherToAsk)
{
    struct Case {
        const char* stored;
        bool asks;
    } cases[] = {{"TRUE", false}, {"true", false}, {"True", false}, {"-1", false},
                 {"FALSE", true}, {"false", true}, {"0", true},     {"", true}};
    for (const Case& c : cases) {
        SaveSetting(QStringLiteral("App"), QStringLiteral("2.82"), QLatin1String(c.stored));
        SaveSetting(QStringLiteral("App"), QStringLiteral("Version"), QStringLiteral("2.81"));
        ui_.clear();
        ui_.queueAnswer(0);
        OfferReleaseNotes();
        EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::Ask), c.asks ? 1 : 0) << c.stored;
        // Asked or not, both keys are written again.
        EXPECT_EQ(app("Version"), QStringLiteral("2.82")) << c.stored;
        EXPECT_EQ(app("2.82"), QStringLiteral("TRUE")) << c.stored;
    }
}

TEST_F(ReleaseNotes, MissingNotesAreReported)
{
    ui_.queueAnswer(1);
    OfferReleaseNotes();
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::Shell), 0);
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_EQ(ui_.errors().front(),
              QStringLiteral("Sorry, I can't find the file \"releasenotes.htm\" in the folder ") + helpFolder());
}

} // namespace startup_test
