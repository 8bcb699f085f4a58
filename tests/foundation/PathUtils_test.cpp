#include "foundation/PathUtils.h"

#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "support/PlantedNames.h"
#include "support/ScopedEnv.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

const QString kSep = QDir::separator();

struct NameCase {
    const char* path;
    const char* folder;
    const char* fileName;
    const char* baseName;
    const char* extension;
};

TEST(PathUtils, NameParts)
{
    const NameCase cases[] = {
        {"C:\\data\\run.2.raw", "C:\\data\\", "run.2.raw", "run.2", "raw"},
        {"C:\\data\\run", "C:\\data\\", "run", "run", ""},
        {"run.2.raw", "", "run.2.raw", "run.2", "raw"},
        {"run", "", "run", "run", ""},
        {"file.raw", "", "file.raw", "file", "raw"},
        {"/home/op/casts/c1.dat", "/home/op/casts/", "c1.dat", "c1", "dat"},
        {"C:\\a.b\\file", "C:\\a.b\\", "file", "file", ""},  // a dot in a folder is no extension
        {"mixed/sep\\x.cal", "mixed/sep\\", "x.cal", "x", "cal"},
        {"C:\\data\\", "C:\\data\\", "", "", ""},
        {"", "", "", "", ""},
        {"name.", "", "name.", "name", ""},
    };
    for (const auto& c : cases) {
        const QString p = QString::fromLatin1(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFolder(p), QString::fromLatin1(c.folder));
        EXPECT_EQ(GetFileName(p), QString::fromLatin1(c.fileName));
        EXPECT_EQ(GetBaseName(p), QString::fromLatin1(c.baseName));
        EXPECT_EQ(GetExtension(p), QString::fromLatin1(c.extension));
    }
}

TEST(PathUtils, ChangeAndStripExtension)
{
    EXPECT_EQ(ChangeExtension(QStringLiteral("file.raw"), QStringLiteral("dat")), QStringLiteral("file.dat"));
    EXPECT_EQ(ChangeExtension(QStringLiteral("C:\\d\\run.2.raw"), QStringLiteral("dat")), QStringLiteral("C:\\d\\run.2.dat"));
    EXPECT_EQ(ChangeExtension(QStringLiteral("C:\\d\\run"), QStringLiteral("raw")), QStringLiteral("C:\\d\\run.raw"));
    EXPECT_EQ(StripExtension(QStringLiteral("C:\\d\\run.2.raw")), QStringLiteral("C:\\d\\run.2"));
    EXPECT_EQ(StripExtension(QStringLiteral("/d/run")), QStringLiteral("/d/run"));
}

TEST(PathUtils, TrailingSeparator)
{
    EXPECT_EQ(AddBackslash(QString()), kSep);
    EXPECT_EQ(AddBackslash(QStringLiteral("C:\\x\\")), QStringLiteral("C:\\x\\"));
    EXPECT_EQ(AddBackslash(QStringLiteral("/tmp/x/")), QStringLiteral("/tmp/x/"));
    EXPECT_EQ(AddBackslash(QStringLiteral("/tmp/x")), QStringLiteral("/tmp/x") + kSep);
    EXPECT_EQ(StripBackslash(QStringLiteral("C:\\x\\")), QStringLiteral("C:\\x"));
    EXPECT_EQ(StripBackslash(QStringLiteral("C:\\x\\\\")), QStringLiteral("C:\\x\\"));  // only one
    EXPECT_EQ(StripBackslash(QStringLiteral("/tmp/x/")), QStringLiteral("/tmp/x"));
    EXPECT_EQ(StripBackslash(QStringLiteral("C:\\x")), QStringLiteral("C:\\x"));
    EXPECT_EQ(StripBackslash(QString()), QString());
}

TEST(PathUtils, WrapPathForMessage)
{
    EXPECT_EQ(WrapPathForMessage(QStringLiteral("C:\\Data\\Casts\\run.raw")), QStringLiteral("C:\\Data\\ Casts\\ run.raw"));
    EXPECT_EQ(WrapPathForMessage(QStringLiteral("C:\\ab\\c")), QStringLiteral("C:\\ab\\ c"));  // 6th character
    EXPECT_EQ(WrapPathForMessage(QStringLiteral("C:\\a\\b")), QStringLiteral("C:\\a\\b"));  // 5th character
}

TEST(PathUtils, StartFolderFallsBackToHomeNeverRoot)
{
    QTemporaryDir home;
    QTemporaryDir real;
    ASSERT_TRUE(home.isValid() && real.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString homeFolder = AddBackslash(QDir::toNativeSeparators(home.path()));
    const QString realFolder = QDir::toNativeSeparators(real.path());
    struct Case {
        QString remembered;
        QString expected;
    };
    const Case cases[] = {
        {QString(), homeFolder},
        {QStringLiteral("\\"), homeFolder},
        {QStringLiteral("/"), homeFolder},
        {QStringLiteral("  "), homeFolder},
        {realFolder + QStringLiteral("/missing"), homeFolder},
        {realFolder, AddBackslash(realFolder)},
        {AddBackslash(realFolder), AddBackslash(realFolder)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartFolder(c.remembered), c.expected) << c.remembered.toStdString();
    qputenv("HOME", oldHome);
}

TEST(PathUtils, CountCommas)
{
    EXPECT_EQ(CountCommas(u""), 0);
    EXPECT_EQ(CountCommas(u"1,2,3"), 2);
    EXPECT_EQ(CountCommas(u",,"), 2);
}

TEST(PathUtils, ExistenceTests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/a.raw");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(QDir::toNativeSeparators(file)));
    EXPECT_FALSE(FileExists(dir.path()));  // a folder is not a file
    EXPECT_FALSE(FileExists(dir.path() + QStringLiteral("/b.raw")));
    EXPECT_FALSE(FileExists(dir.path() + QStringLiteral("/*.raw")));
    EXPECT_FALSE(FileExists(dir.path() + QStringLiteral("/a.ra?")));
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_TRUE(FolderExists(dir.path()));
    EXPECT_TRUE(FolderExists(dir.path() + QLatin1Char('/')));
    EXPECT_FALSE(FolderExists(file));
    EXPECT_FALSE(FolderExists(dir.path() + QStringLiteral("/none")));
    EXPECT_FALSE(FolderExists(dir.path() + QStringLiteral("/*")));
    EXPECT_FALSE(FolderExists(QString()));
}

#ifndef Q_OS_WIN
TEST(PathUtils, ReadAtMostReadsUpToTheBoundAndTakesOnlyTheRoomItNeeds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.cal"));
    const QByteArray text = QByteArray("[General]\r\nSerial=BR0001\r\n").repeated(80);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    struct Case {
        qint64 bound;
        qint64 skip;
        QByteArray expected;
    };
    const Case cases[] = {
        {1 << 20, 0, text},                                      // a bound far above the file
        {text.size() + 1, 0, text},                              // the bound plus one of a reader
        {100, 0, text.left(100)},                                // a file that goes on past it
        {1 << 20, 30, text.mid(30)},                             // from where the device stands
        {0, 0, QByteArray()},
    };
    for (const Case& c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.seek(c.skip));
        const QByteArray got = ReadAtMost(f, c.bound);
        EXPECT_EQ(got, c.expected) << c.bound;
        // A megabyte bound sets nothing like a megabyte aside for a file of two kilobytes.
        EXPECT_LE(got.capacity(), text.size() + 64) << c.bound;
    }
}

TEST(PathUtils, BackslashesAreSeparatorsHere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    QString withBackslashes = dir.path() + QStringLiteral("\\sub\\");
    EXPECT_TRUE(FolderExists(withBackslashes));
}
#endif

TEST(PathUtils, GetLongPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longPath = GetLongPath(dir.path());
    ASSERT_FALSE(longPath.isEmpty());
    EXPECT_TRUE(longPath.endsWith(kSep));
    EXPECT_TRUE(FolderExists(longPath));
    EXPECT_EQ(GetLongPath(dir.path() + QStringLiteral("/missing")), QString());
}

TEST(PathUtils, AppAndHelpFolders)
{
    test::TempSettings settings;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fallback = GetAppFolder();
    EXPECT_TRUE(fallback.endsWith(kSep));
    SaveSetting(QStringLiteral("App"), QStringLiteral("Path"), dir.path());
    EXPECT_EQ(GetAppFolder(), GetLongPath(dir.path()));
    EXPECT_EQ(GetHelpFolder(), GetLongPath(dir.path()) + QStringLiteral("Help Files") + kSep);
    SaveSetting(QStringLiteral("App"), QStringLiteral("Path"), dir.path() + QStringLiteral("/gone"));
    EXPECT_EQ(GetAppFolder(), fallback);
}

TEST(PathUtils, OpenHelpFile)
{
    test::TempSettings settings;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Help Files")));
    {
        QFile f(dir.path() + QStringLiteral("/Help Files/QuickStart.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    SaveSetting(QStringLiteral("App"), QStringLiteral("Path"), dir.path());
    ScriptedInteraction ui;
    ui.install();

    OpenHelpFile(QStringLiteral("QuickStart.pdf"));
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 1);
    EXPECT_EQ(ui.events().back().text, GetHelpFolder() + QStringLiteral("QuickStart.pdf"));
    EXPECT_TRUE(ui.errors().isEmpty());

    OpenHelpFile(QStringLiteral("Manual.pdf"));
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 1);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors().first(),
              QStringLiteral("Sorry, I can't find the file \"Manual.pdf\" in the folder ") + GetHelpFolder());
}

using test::ScopedEnv;

QFile::Permissions otherPermissions(const QString& path)
{
    return QFile::permissions(path)
        & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

TEST(PathUtils, TempFolderIsTheChosenOneElseThePerUserStateFolder)
{
    test::TempSettings settings; // XDG_STATE_HOME inside its folder
    QTemporaryDir stored;
    QTemporaryDir env;
    QTemporaryDir home;
    ASSERT_TRUE(stored.isValid() && env.isValid() && home.isValid());
    const ScopedEnv temp("TEMP", env.path());
    const ScopedEnv tmp("TMP", QString());
    const QString state = settings.folder() + QStringLiteral("/state/Quillmark");

    // A folder the operator chose is used as it is.
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), stored.path());
    EXPECT_EQ(GetTempFolder(), stored.path() + kSep);

    // No usable stored folder, or one the program itself stored as its default in the shared
    // temporary folder: the per-user state folder, made owner-only and remembered. TEMP is not
    // taken.
    const QStringList replaced = {stored.path() + QStringLiteral("/gone"), QStringLiteral("/tmp/"),
                                  QStringLiteral("/tmp/Quillmark/"), QDir::tempPath() + QStringLiteral("/Quillmark"),
                                  env.path() + QStringLiteral("/Quillmark/")};
    QDir().mkpath(env.path() + QStringLiteral("/Quillmark"));
    for (const QString& old : replaced) {
        SCOPED_TRACE(old.toStdString());
        QDir(state).removeRecursively();
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), old);
        EXPECT_EQ(GetTempFolder(), state + kSep);
        EXPECT_TRUE(QFileInfo(state).isDir());
        EXPECT_EQ(otherPermissions(state), QFile::Permissions());
        EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("TempPath")), state + kSep);
        EXPECT_EQ(GetTempFolder(), state + kSep); // now from the stored setting
    }

    // A folder that is TEMP itself, not the subfolder the program made there, may be the
    // operator's choice: it stays.
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), env.path() + QStringLiteral("/"));
    EXPECT_EQ(GetTempFolder(), env.path() + QStringLiteral("/"));

    // Without XDG_STATE_HOME (or with one that is no absolute path) the default place in the
    // home folder.
    for (const QString& xdg : {QString(), QStringLiteral("relative/state")}) {
        const ScopedEnv xdgState("XDG_STATE_HOME", xdg);
        const ScopedEnv homeEnv("HOME", home.path());
        DeleteSetting(QStringLiteral("App"), QStringLiteral("TempPath"));
        EXPECT_EQ(GetTempFolder(), home.path() + QStringLiteral("/.local/state/Quillmark") + kSep);
        EXPECT_EQ(otherPermissions(home.path() + QStringLiteral("/.local/state")), QFile::Permissions())
            << "missing folders on the way are made owner-only too";
    }
}

// The per-user state folder holds recordings only when it is the user's own and closed to
// everyone else: a real folder, or a link the user made to such a folder (recordings on a
// larger disk). Anything else could hand the recordings to someone else: it is refused, its
// permissions stay as they are, nothing is made through it, and a folder of this run's own
// is used. The refusal is told when the program's windows can show it, not by GetTempFolder
// (the About box asks for the folder before there are any), and once.
struct StateFolderCase {
    const char* name;
    const char* because; // empty: the folder is used
    bool superuserOnly;   // only the superuser can give a folder away
};
void PrintTo(const StateFolderCase& c, std::ostream* os)
{
    *os << c.name;
}
class StateFolder : public ::testing::TestWithParam<StateFolderCase> {};

TEST_P(StateFolder, IsUsedOnlyWhenItIsTheUsersOwnAndClosedToOthers)
{
    const StateFolderCase& c = GetParam();
    if (c.superuserOnly && ::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a folder away";
    test::TempSettings settings;
    QTemporaryDir systemTemp;
    const ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/recordings");
    const QString stateHome = settings.folder() + QStringLiteral("/state");
    const QString state = stateHome + QStringLiteral("/Quillmark");
    ASSERT_TRUE(QDir().mkpath(stateHome));
    const QString name = QLatin1String(c.name);
    const auto setMode = [](const QString& path, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    const auto giveAway = [](const QString& path) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    };
    if (name.startsWith(QLatin1String("a link"))) {
        if (name != QLatin1String("a link to nothing")) {
            ASSERT_TRUE(QDir().mkdir(target));
        }
        ASSERT_TRUE(QFile::link(target, state));
        if (name == QLatin1String("a link to a closed folder of the user's own"))
            setMode(target, 0700);
        else if (name == QLatin1String("a link to a folder others may write"))
            setMode(target, 0777);
        else if (name == QLatin1String("a link to a folder others may read"))
            setMode(target, 0755);
        else if (name == QLatin1String("a link to another user's folder")) {
            setMode(target, 0700);
            giveAway(target);
        }
    } else if (name == QLatin1String("a file")) {
        QFile f(state);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    } else {
        ASSERT_TRUE(QDir().mkdir(state));
        if (name == QLatin1String("a folder of the user's own that others may read"))
            setMode(state, 0755);
        else {
            setMode(state, 0700);
            giveAway(state);
        }
    }
    const QFile::Permissions targetBefore = QFile::permissions(target);

    const QString used = GetTempFolder();
    EXPECT_TRUE(ui.errors().isEmpty()) << "the folder is asked for before the windows can show a message";
    if (*c.because == 0) {
        EXPECT_EQ(used, state + kSep);
        EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("TempPath")), state + kSep);
        QFile probe(used + QStringLiteral("untitled10.raw"));
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
        probe.close();
        EXPECT_TRUE(QFile::exists(target + QStringLiteral("/untitled10.raw"))) << "the link is followed";
        EXPECT_EQ(QFile::permissions(target), targetBefore);
        TellTempFolderRefusal();
        EXPECT_TRUE(ui.errors().isEmpty());
        return;
    }

    EXPECT_NE(used, state + kSep);
    EXPECT_TRUE(used.startsWith(systemTemp.path() + QStringLiteral("/Quillmark-"))) << used.toStdString();
    EXPECT_EQ(otherPermissions(used), QFile::Permissions());
    EXPECT_NE(GetSetting(QStringLiteral("App"), QStringLiteral("TempPath")), state + kSep);
    TellTempFolderRefusal();
    ASSERT_EQ(ui.errors().size(), 1);
    const QString because = QString::fromUtf8(c.because).replace(QStringLiteral("<target>"), target);
    EXPECT_TRUE(ui.errors().first().contains(state + QLatin1Char(' ') + because)) << ui.errors().first().toStdString();
    EXPECT_TRUE(ui.errors().first().contains(StripBackslash(used))) << ui.errors().first().toStdString();
    EXPECT_EQ(GetTempFolder(), used);
    TellTempFolderRefusal();
    EXPECT_EQ(ui.errors().size(), 1) << "told once";
    // Nothing was made through the refused folder, and none of its permissions changed.
    if (name.startsWith(QLatin1String("a link"))) {
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  name == QLatin1String("a link to nothing") ? QStringList() : QStringList{"recordings"});
    }
    EXPECT_EQ(QFile::permissions(target), targetBefore);
    if (name == QLatin1String("a folder of the user's own that others may read")) {
        EXPECT_EQ(QFile::permissions(state) & (QFile::ReadOther | QFile::ReadGroup),
                  QFile::ReadOther | QFile::ReadGroup);
    }
    if (QFileInfo(state).isDir()) {
        EXPECT_TRUE(QDir(state).isEmpty());
    }
    setInteraction(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StateFolder,
    ::testing::Values(StateFolderCase{"a link to a closed folder of the user's own", "", false},
                      StateFolderCase{"a link to a folder others may write", "is a link to <target>, which is open to other users", false},
                      StateFolderCase{"a link to a folder others may read", "is a link to <target>, which is open to other users", false},
                      StateFolderCase{"a link to another user's folder", "is a link to <target>, which belongs to another user", true},
                      StateFolderCase{"a link to nothing", "is a link to <target>, which does not exist", false},
                      StateFolderCase{"a folder of the user's own that others may read", "is open to other users", false},
                      StateFolderCase{"another user's folder", "belongs to another user", true},
                      StateFolderCase{"a file", "is a file, not a folder", false}));

// The folders earlier runs recorded into while the state folder was refused, where a crash may
// have kept a recording: only those that are the user's own, real folders and closed to
// others, so that nobody can plant a recording to be reported.
TEST(PathUtils, FallbackFoldersOfEarlierRunsAreOnlyTheUsersOwnClosedOnes)
{
    QTemporaryDir systemTemp;
    QTemporaryDir elsewhere;
    const ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    const auto make = [&](const char* name, mode_t mode) {
        const QString path = systemTemp.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    };
    const QString own = make("Quillmark-a1B2c3", 0700);
    make("Quillmark-open01", 0755);
    make("Quillmark-running-0", 0700); // not a name a run makes for its recordings
    make("Other-x1y2z3", 0700);
    ASSERT_TRUE(QFile::link(elsewhere.path(), systemTemp.path() + QStringLiteral("/Quillmark-link01")));
    QFile file(systemTemp.path() + QStringLiteral("/Quillmark-file01"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    if (::geteuid() == 0) {
        const QString foreign = make("Quillmark-other1", 0700);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    EXPECT_EQ(FallbackTempFolders(), QStringList{own + kSep});
}

// Files the program keeps in the temporary folder are the user's alone, whoever else can write
// in that folder, and nothing found under their names is followed or opened.
TEST(PathUtils, FilesAreWrittenOwnerOnly)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("temp1_0.cal"));
    EXPECT_EQ(WriteOwnerOnlyFile(fresh, "[Header]"), QString());
    EXPECT_EQ(test::fileState(fresh).bytes, QByteArray("[Header]"));
    EXPECT_EQ(otherPermissions(fresh), QFile::Permissions());

    // One an older version left open to others is replaced by one that is closed.
    const QString old = dir.filePath(QStringLiteral("temp1_1.cal"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an older, longer text");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    EXPECT_EQ(WriteOwnerOnlyFile(old, "[End]"), QString());
    EXPECT_EQ(test::fileState(old).bytes, QByteArray("[End]"));
    EXPECT_EQ(otherPermissions(old), QFile::Permissions());
    EXPECT_EQ(WriteOwnerOnlyFile(old, QByteArray()), QString());
    EXPECT_EQ(QFileInfo(old).size(), 0);

    // A link, a pipe or a folder in its place is not a file of ours: it is refused, left as it
    // is, and nothing is done through it; nothing the attempt made stays behind.
    QTemporaryDir elsewhere;
    const QString aim = elsewhere.filePath(QStringLiteral("aim"));
    const QString link = dir.filePath(QStringLiteral("temp1_2.cal"));
    test::plantLink(link, aim);
    ASSERT_EQ(::chmod(QFile::encodeName(aim).constData(), 0644), 0);
    const test::FileState aimBefore = test::fileState(aim);
    const QString pipe = dir.filePath(QStringLiteral("temp1_3.cal"));
    test::plantFifo(pipe);
    const QString folder = dir.filePath(QStringLiteral("temp1_4.cal"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString name;
        QString refusal;
    } refused[] = {
        {link, link + QStringLiteral(" is a link to another place, not a file of its own")},
        {pipe, pipe + QStringLiteral(" is not a plain file")},
        {folder, folder + QStringLiteral(" is a folder")},
    };
    for (const auto& r : refused) {
        QString refusal;
        EXPECT_TRUE(test::returnsWithoutBlockingOn(r.name, [&] { refusal = WriteOwnerOnlyFile(r.name, "[Header]"); }))
            << r.name.toStdString();
        EXPECT_EQ(refusal, r.refusal);
    }
    EXPECT_EQ(test::fileState(aim), aimBefore);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(test::isFifo(pipe));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 5);

    // A folder that is not there is told in the system's words.
    EXPECT_EQ(WriteOwnerOnlyFile(dir.filePath(QStringLiteral("gone/temp1_5.cal")), "x"), SystemErrorText(ENOENT));

    if (::geteuid() == 0) {
        const QString foreign = dir.filePath(QStringLiteral("temp1_6.cal"));
        ASSERT_EQ(WriteOwnerOnlyFile(foreign, "theirs"), QString());
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_EQ(WriteOwnerOnlyFile(foreign, "ours"), foreign + QStringLiteral(" belongs to another user"));
        EXPECT_EQ(test::fileState(foreign).bytes, QByteArray("theirs"));
    }
}

// A write cut short leaves its new file beside the name, made by the program owner-only with one
// name. The operator's own files that only look like one (a backup kept open to the group, a
// second name of a file of theirs) are theirs, and stay.
TEST(PathUtils, OnlyTheProgramsOwnCutWritesAreRemoved)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const auto plant = [&](const QString& name, mode_t mode) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), mode), 0);
    };
    const struct {
        const char* name;
        mode_t mode;
        bool removed;
    } cases[] = {
        {".temp1_0.cal.a1B2c3", 0600, true},
        {".temp1_1.cal.backup", 0644, false},
        {".temp1_2.cal.backup", 0640, false},
        {".temp1_3.cal.backup", 0400, false},
        {".temp1_4.cal.backup", 0700, false},
        {".temp1_5.cal.backup", 0666, false},
        {".temp1_6.cal.backup", 04600, false},
        {".temp1_7.cal", 0600, false},
        {"temp1_8.cal.a1B2c3", 0600, false},
    };
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE(plant(QLatin1String(c.name), c.mode));
    // A second name of a file of the operator's, owner-only like the program's.
    ASSERT_NO_FATAL_FAILURE(plant(QStringLiteral("notes.cal"), 0600));
    const QString twice = folder.filePath(QStringLiteral(".temp1_9.cal.Notes0"));
    ASSERT_EQ(::link(QFile::encodeName(folder.filePath(QStringLiteral("notes.cal"))).constData(),
                     QFile::encodeName(twice).constData()),
              0);

    const QRegularExpression names(QStringLiteral("temp[0-9]+_[0-9]+\\.cal"));
    EXPECT_EQ(RemoveCutOwnerOnlyWrites(dir.path(), names), 1);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder.filePath(QLatin1String(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo::exists(twice));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("notes.cal"))));
}

struct XYCase {
    const char* line;
    bool valid;
    float x;
    float y;
};

TEST(PathUtils, ParseXYLine)
{
    const XYCase cases[] = {
        {"400,0.5", true, 400, 0.5f},
        {"400 , 0.5", true, 400, 0.5f},
        {" 412.5 ,  1E-03 ", true, 412.5f, 0.001f},
        {"-.25,+3", true, -0.25f, 3},
        {",0.5", false, -1, -1},
        {"400,", false, -1, -1},
        {"400", false, -1, -1},
        {"", false, -1, -1},
        {"400,0.5,7", false, -1, -1},
        {"nm,value", false, -1, -1},
        {"400;0.5", false, -1, -1},
        {" ,0.5", false, -1, -1},   // an empty number is not 0
        {"400, ", false, -1, -1},
        {"-,0.5", false, -1, -1},   // a sign, a point or an exponent alone is no number either
        {"400,.", false, -1, -1},
        {"e,1", false, -1, -1},
        {"4e2,-.5", true, 400, -0.5f},
        {"400,\t0.5", false, -1, -1},  // only blanks may surround a number, not tabs
        {"400\t,0.5", false, -1, -1},
        {"400,0.5\xA0", false, -1, -1},  // nor a no-break space
    };
    for (const auto& c : cases) {
        float x = -1;
        float y = -1;
        EXPECT_EQ(ParseXYLine(QString::fromLatin1(c.line), x, y), c.valid) << c.line;
        EXPECT_FLOAT_EQ(x, c.x) << c.line;
        EXPECT_FLOAT_EQ(y, c.y) << c.line;
    }
}

class SpectrumFile : public ::testing::Test {
protected:
    QString write(const QByteArray& contents)
    {
        const QString path = dir_.path() + QStringLiteral("/spectrum%1.csv").arg(++n_);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        return path;
    }
    QTemporaryDir dir_;
    int n_ = 0;
};

TEST_F(SpectrumFile, InterpolatesAndHoldsEnds)
{
    const QString path = write("400,1.0\r\n450,2.0\r\n500,4.0\r\n600,0.0\r\n");
    struct Case {
        float x;
        float y;
    };
    const Case cases[] = {
        {350, 1.0f}, {400, 1.0f}, {425, 1.5f}, {450, 2.0f}, {475, 3.0f},
        {500, 4.0f}, {550, 2.0f}, {600, 0.0f}, {700, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(InterpolateSpectrumFile(path, c.x), c.y) << c.x;
    // Backslash separators name the same file.
    EXPECT_FLOAT_EQ(InterpolateSpectrumFile(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')), 425), 1.5f);
}

TEST_F(SpectrumFile, StopsAtFirstInvalidLine)
{
    const QString path = write("400,1\n500,2\n\n600,10\n");
    EXPECT_FLOAT_EQ(InterpolateSpectrumFile(path, 650), 2.0f);
}

TEST_F(SpectrumFile, UnusableFilesGiveInfinity)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(InterpolateSpectrumFile(dir_.path() + QStringLiteral("/missing.csv"), 500), inf);
    EXPECT_EQ(InterpolateSpectrumFile(write(""), 500), inf);
    EXPECT_EQ(InterpolateSpectrumFile(write("400,1\n"), 500), inf);
    EXPECT_EQ(InterpolateSpectrumFile(write("nm,value\n400,1\n500,2\n"), 500), inf);
    EXPECT_EQ(InterpolateSpectrumFile(write("400,1\nbad\n500,2\n"), 500), inf);
}

TEST_F(SpectrumFile, LastLineWithoutNewline)
{
    const QString path = write("400,1\n500,3");
    EXPECT_FLOAT_EQ(InterpolateSpectrumFile(path, 450), 2.0f);
}

}  // namespace
}  // namespace qm
