#include "foundation/PathUtils.h"

#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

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

// Sets an environment variable for the life of a test and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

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

    // A state folder of ours that others could read is closed to them.
    DeleteSetting(QStringLiteral("App"), QStringLiteral("TempPath"));
    QFile::setPermissions(state, QFile::permissions(state) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup);
    EXPECT_EQ(GetTempFolder(), state + kSep);
    EXPECT_EQ(otherPermissions(state), QFile::Permissions());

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

// A state folder that is a link, or that another user made first, could hand the recordings to
// someone else: it is refused with a message, once, and a folder of this run's own is used.
TEST(PathUtils, ALinkedOrForeignStateFolderIsRefused)
{
    struct Case {
        const char* name;
        const char* because;
    };
    const Case cases[] = {
        {"link", "is a link to another place, not a folder of its own"},
        {"foreign", "belongs to another user"},
        {"file", "is a file, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempSettings settings;
        ScriptedInteraction ui;
        ui.install();
        QTemporaryDir elsewhere;
        const QString stateHome = settings.folder() + QStringLiteral("/state");
        const QString state = stateHome + QStringLiteral("/Quillmark");
        ASSERT_TRUE(QDir().mkpath(stateHome));
        const QString name = QLatin1String(c.name);
        if (name == QLatin1String("link")) {
            ASSERT_TRUE(QFile::link(elsewhere.path(), state));
        } else if (name == QLatin1String("foreign")) {
            if (::geteuid() != 0) {
                // Only the superuser can give a folder away; the rule is the same for any owner.
                continue;
            }
            ASSERT_TRUE(QDir().mkdir(state));
            ASSERT_EQ(::chown(QFile::encodeName(state).constData(), 65534, 65534), 0);
        } else {
            QFile f(state);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString used = GetTempFolder();
        EXPECT_NE(used, state + kSep);
        EXPECT_TRUE(used.startsWith(QDir::tempPath() + QStringLiteral("/Quillmark-"))) << used.toStdString();
        EXPECT_EQ(otherPermissions(used), QFile::Permissions());
        ASSERT_EQ(ui.errors().size(), 1);
        EXPECT_TRUE(ui.errors().first().contains(state + QLatin1Char(' ') + QLatin1String(c.because)))
            << ui.errors().first().toStdString();
        EXPECT_TRUE(ui.errors().first().contains(StripBackslash(used))) << ui.errors().first().toStdString();
        EXPECT_NE(GetSetting(QStringLiteral("App"), QStringLiteral("TempPath")), state + kSep);
        EXPECT_EQ(GetTempFolder(), used);
        EXPECT_EQ(ui.errors().size(), 1) << "told once";
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing was made where the link points";
    }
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
