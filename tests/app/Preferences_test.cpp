/*
 * Checks how stored preference texts become the program's global settings, and how those globals
 * are written back as text. A typical test seeds the store with SaveSetting, calls LoadPreferences
 * and compares the globals with the expected values; the saving tests set the globals first and
 * then read the stored texts. Messages and requests for the sigma dialog go to a scripted
 * interaction, so a test can also assert that a load was silent. The globals outlive a single
 * test, so the fixture resets them before the next one starts.
 */
#include "app/Preferences.h"

#include "TempSettings.h"
#include "calibration/PureWater.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qm {
namespace {

// Compared as a whole string, so the double spaces between the sentences count.
const QString kNotice = QStringLiteral(
    "The current user profile does not yet have Quillmark preferences.  This is OK, but note that each "
    "user's Quillmark settings are independent.  This user's settings will be set to their defaults.");
// The missing-files notice names each file that was not found.
QString missingNotice(const QStringList& files)
{
    // The line break goes before a name, not after it, so the text has no trailing break. For one
    // file it ends "Not found:", CR LF, then the name. The order of the list matters as well:
    // aStar comes before bTilde.
    QString text = QStringLiteral("Files needed for sigma correction were not found.  Please check the parameter "
                                  "settings.\r\n\r\nNot found:");
    for (const QString& f : files)
        text += QStringLiteral("\r\n") + f;
    return text;
}

// The folder of the shipped spectra in the source tree.
QString ShippedDataFolder()
{
    // cleanPath folds the "/../" away, because the tests compare this path as text. The trailing
    // separator lets callers append a bare file name such as "aStar.csv".
    return AddBackslash(QDir::toNativeSeparators(QDir::cleanPath(QStringLiteral(QM_TEST_DATA_DIR "/../data"))));
}

// GoogleTest builds a new fixture object for each test, so the members start fresh, but the
// preference globals do not. A new global that LoadPreferences fills should be reset in SetUp too,
// or a value left by one test could satisfy the next.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        // Start every test from the values a new process has.
        LastSaveFolder.clear();
        LastDataFolder.clear();
        LastCalFolder.clear();
        LastCalFile.clear();
        VizorEnabled = false;
        // Zero lies outside the range a load can give, so a later 50000 or 1000 must have come
        // from LoadPreferences.
        MaxGraphPoints = 0;
        SigmaParams = SigmaParamsType{};
        BbPrefs = BbPrefsType{};
        VizorPrefs = VizorPrefsType{};
        ui.onSigmaDialog = [this](bool older) { dialogRequests.push_back(older); };
    }

    // A store that has been run before, with the program in the shipped data folder.
    void SeenBefore() { SaveSetting("App", "Path", ShippedDataFolder()); }

    // Creates a file that really exists, for settings whose path is checked during the load. The
    // check inside is an EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value. The QFile closes on return, so the content is written before the path is
    // used.
    QString makeFile(const QString& name)
    {
        const QString path = QDir::toNativeSeparators(files.filePath(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("400,1\n500,2\n");
        return path;
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    // Removed together with the fixture, so names such as gone.csv that a test never creates are
    // sure to be missing.
    QTemporaryDir files;
    // One entry per request, in order, so the size tells how often the dialog was asked for.
    std::vector<bool> dialogRequests;
};

// Runs two loads. The first meets an empty store, gives the notice and stores the program folder;
// the second finds that folder stored, stays silent and is the one whose defaults are checked.
TEST_F(PreferencesTest, FreshStoreShowsTheNoticeOnceAndTakesEveryDefault)
{
    // The program folder of a test run holds no spectra: point the first run
    // at a folder that does, as an installation would.
    LoadPreferences();
    // At least one message, not exactly one: a program folder without spectra may add the
    // missing-files message after the notice.
    ASSERT_GE(ui.errors().size(), 1);
    EXPECT_EQ(kNotice, ui.errors().first());
    const QString path = GetSetting("App", "Path");
    EXPECT_FALSE(path.isEmpty());
    // AddBackslash changes nothing on a path that already ends in a separator, so equality shows
    // the folder was stored with one.
    EXPECT_EQ(path, AddBackslash(path));

    ui.clear();
    dialogRequests.clear();
    SaveSetting("App", "Path", ShippedDataFolder());
    LoadPreferences();
    EXPECT_TRUE(ui.events().isEmpty()) << "notice shown again";
    EXPECT_TRUE(dialogRequests.empty());

    // No folder yet: the pickers start in the home folder, not the file-system root.
    EXPECT_EQ(QString(), LastSaveFolder);
    EXPECT_EQ(QString(), LastDataFolder);
    EXPECT_EQ(QString(), LastCalFolder);
    EXPECT_EQ(QString(), LastCalFile);
    EXPECT_FALSE(VizorEnabled);
    EXPECT_EQ(50000, MaxGraphPoints);

    EXPECT_FLOAT_EQ(2.7f, VizorPrefs.X);
    EXPECT_FLOAT_EQ(0.02f, VizorPrefs.CThreshold);
    EXPECT_FLOAT_EQ(0.2f, VizorPrefs.InherentC);
    EXPECT_FALSE(VizorPrefs.Vertical);

    EXPECT_EQ(ShippedDataFolder() + "aStar.csv", SigmaParams.aStar.FileName);
    // With a file name present, Value holds 1E+308 instead of a usable number. bTilde below is the
    // opposite case: no file name and a real number.
    EXPECT_EQ(1E+308, SigmaParams.aStar.Value);
    EXPECT_EQ(QString(), SigmaParams.bTilde.FileName);
    EXPECT_DOUBLE_EQ(0.015, SigmaParams.bTilde.Value);
    EXPECT_DOUBLE_EQ(0.014, SigmaParams.gammay);
    EXPECT_DOUBLE_EQ(0.011, SigmaParams.gammad);
    EXPECT_DOUBLE_EQ(0.1, SigmaParams.C);
    EXPECT_DOUBLE_EQ(0.01, SigmaParams.ad400);
    EXPECT_DOUBLE_EQ(0.6, SigmaParams.p);
    EXPECT_FALSE(SigmaParams.cUseBR);
    EXPECT_FALSE(SigmaParams.includePurewater);
    EXPECT_EQ(ValueOrFile{}, SigmaParams.aw);

    EXPECT_FALSE(BbPrefs.useCalFileChi);
    EXPECT_FLOAT_EQ(1.08f, BbPrefs.chi);
    EXPECT_TRUE(BbPrefs.MorelFresh);
    EXPECT_FALSE(BbPrefs.MorelSalt);
    EXPECT_FALSE(BbPrefs.CustomPure);
    EXPECT_FALSE(BbPrefs.NoPure);
    EXPECT_FALSE(BbPrefs.OrvikRecommended);
    EXPECT_FLOAT_EQ(525.0f, BbPrefs.lambda0);
    EXPECT_FLOAT_EQ(4.32f, BbPrefs.gammaLambda);
    // Half of the fresh-water Morel values at 525 nm: 0.000112 * 1.4899981 / 2 and 0.000112 * 8.03 / 2.
    EXPECT_NEAR(8.343989e-5, BbPrefs.beta0, 1e-10);
    EXPECT_NEAR(4.4968e-4, BbPrefs.bb0, 1e-9);
    // Exact comparison, unlike the rounded literals above: the default has to be the same
    // single-precision value halved, not a constant close to it.
    EXPECT_EQ(PureWater.beta(525.0f, 140.0f, false) / 2.0f, BbPrefs.beta0);
    EXPECT_EQ(PureWater.bb(525.0f, false) / 2.0f, BbPrefs.bb0);
    EXPECT_TRUE(BbPrefs.IncludeBetaInDatFiles);

    // The comparisons of whole structures also catch fields that have no line of their own above,
    // and tie the load to the Default functions.
    EXPECT_EQ(DefaultBbPrefs(), BbPrefs);
    EXPECT_EQ(DefaultVizorPrefs(), VizorPrefs);
    EXPECT_EQ(DefaultSigmaParams(ShippedDataFolder() + "aStar.csv"), SigmaParams);
}

// Unlike the previous test, this one leaves the program folder as the load finds it, so it depends
// on aStar.csv and aw.csv lying beside the test executable.
TEST_F(PreferencesTest, FreshInstallFindsTheShippedSpectraBesideTheProgram)
{
    // A real program run: the program folder is the folder of the executable,
    // which the build fills with the shipped spectra.
    std::unique_ptr<QCoreApplication> app;
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static rather than temporaries.
    static int argc = 1;
    static char arg0[] = "test_foundation";
    static char* argv[] = {arg0, nullptr};
    // Qt allows one application object per process. One that already exists is used as it is;
    // otherwise this test owns its own and destroys it at the end.
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    LoadPreferences();
    // Exactly the notice and nothing else: a second message would mean the spectrum was not found
    // in the program folder.
    EXPECT_EQ(QStringList{kNotice}, ui.errors());
    EXPECT_TRUE(dialogRequests.empty());
    const QString programFolder =
        AddBackslash(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(programFolder, GetSetting("App", "Path"));
    EXPECT_EQ(programFolder + "aStar.csv", SigmaParams.aStar.FileName);
    EXPECT_TRUE(SigmaParams.aStar.usesFile());
    EXPECT_TRUE(FileExists(programFolder + "aw.csv"));
}

// Most stored values differ from the defaults, so a key that was skipped or read into the wrong
// field shows up as a mismatch.
TEST_F(PreferencesTest, EveryKeySet)
{
    // The spectra must exist on disk, or the load would report them and ask for the dialog.
    const QString aStar = makeFile("astar-own.csv");
    const QString bTilde = makeFile("btilde-own.csv");
    const QString sep = QDir::separator();
    SaveSetting("App", "Path", ShippedDataFolder());
    // SavePath is stored without a trailing separator and OpenPath with one. Both must come out
    // with exactly one: "save" gains it, "open" is not doubled.
    SaveSetting("App", "SavePath", sep + "save");
    SaveSetting("App", "OpenPath", sep + "open" + sep);
    SaveSetting("App", "OpenCalPath", sep + "cal");
    SaveSetting("App", "CalFile", sep + "cal" + sep + "BR123.cal");
    SaveSetting("App", "VIZOR", "True");
    // The number texts have the form SavePreferences writes: a blank in the sign's place for
    // positive values and no zero before the decimal point, as in " .05" and "-.5".
    SaveSetting("App", "MaxGraphPoints", " 20000");
    SaveSetting("App", "VizorX", " 3.1");
    SaveSetting("App", "VizorCThreshold", " .05");
    SaveSetting("App", "VizorInherentC", "-.5");
    SaveSetting("App", "VizorVertical", "True");
    SaveSetting("Sigma", "ad400", " .02");
    SaveSetting("Sigma", "aStar", aStar);
    SaveSetting("Sigma", "bTilde", bTilde);
    SaveSetting("Sigma", "includePurewater", "True");
    SaveSetting("Sigma", "C", " 2.5");
    SaveSetting("Sigma", "gammad", " .012");
    SaveSetting("Sigma", "gammay", " .015");
    SaveSetting("Sigma", "p", " .7");
    SaveSetting("Sigma", "cUseBR", "True");
    SaveSetting("bbPrefs", "beta0", " 1.5E-04");
    SaveSetting("bbPrefs", "bb0", " .0009");
    SaveSetting("bbPrefs", "chi", " 1.1");
    SaveSetting("bbPrefs", "CustomPure", "False");
    SaveSetting("bbPrefs", "gammaLambda", " 4");
    SaveSetting("bbPrefs", "lambda0", " 500");
    SaveSetting("bbPrefs", "MorelFresh", "False");
    SaveSetting("bbPrefs", "MorelSalt", "True");
    SaveSetting("bbPrefs", "OrvikRecommended", "False");
    SaveSetting("bbPrefs", "NoPure", "False");
    SaveSetting("bbPrefs", "useCalFileChi", "True");
    SaveSetting("bbPrefs", "IncludeBetaInDatFiles", "False");

    LoadPreferences();
    EXPECT_TRUE(ui.events().isEmpty());
    EXPECT_TRUE(dialogRequests.empty());

    EXPECT_EQ(sep + "save" + sep, LastSaveFolder);
    EXPECT_EQ(sep + "open" + sep, LastDataFolder);
    EXPECT_EQ(sep + "cal" + sep, LastCalFolder);
    EXPECT_EQ(sep + "cal" + sep + "BR123.cal", LastCalFile);
    EXPECT_TRUE(VizorEnabled);
    EXPECT_EQ(20000, MaxGraphPoints);
    EXPECT_FLOAT_EQ(3.1f, VizorPrefs.X);
    EXPECT_FLOAT_EQ(0.05f, VizorPrefs.CThreshold);
    EXPECT_FLOAT_EQ(-0.5f, VizorPrefs.InherentC);
    EXPECT_TRUE(VizorPrefs.Vertical);

    EXPECT_DOUBLE_EQ(0.02, SigmaParams.ad400);
    EXPECT_EQ(aStar, SigmaParams.aStar.FileName);
    EXPECT_EQ(1E+308, SigmaParams.aStar.Value);
    EXPECT_EQ(bTilde, SigmaParams.bTilde.FileName);
    // A path under bTilde replaces its default number 0.015, so Value changes to the same 1E+308
    // that aStar has.
    EXPECT_EQ(1E+308, SigmaParams.bTilde.Value);
    EXPECT_TRUE(SigmaParams.includePurewater);
    EXPECT_DOUBLE_EQ(2.5, SigmaParams.C);
    EXPECT_DOUBLE_EQ(0.012, SigmaParams.gammad);
    EXPECT_DOUBLE_EQ(0.015, SigmaParams.gammay);
    EXPECT_DOUBLE_EQ(0.7, SigmaParams.p);
    EXPECT_TRUE(SigmaParams.cUseBR);

    EXPECT_FLOAT_EQ(1.5e-4f, BbPrefs.beta0);
    EXPECT_FLOAT_EQ(0.0009f, BbPrefs.bb0);
    EXPECT_FLOAT_EQ(1.1f, BbPrefs.chi);
    EXPECT_FALSE(BbPrefs.CustomPure);
    EXPECT_FLOAT_EQ(4.0f, BbPrefs.gammaLambda);
    EXPECT_FLOAT_EQ(500.0f, BbPrefs.lambda0);
    EXPECT_FALSE(BbPrefs.MorelFresh);
    EXPECT_TRUE(BbPrefs.MorelSalt);
    EXPECT_FALSE(BbPrefs.OrvikRecommended);
    EXPECT_FALSE(BbPrefs.NoPure);
    EXPECT_TRUE(BbPrefs.useCalFileChi);
    EXPECT_FALSE(BbPrefs.IncludeBetaInDatFiles);
}

// A stored OrvikRecommended is turned into CustomPure on loading. The stored beta0 of 7E-05 must
// survive the change and not be replaced by the computed default.
TEST_F(PreferencesTest, RecommendedPureWaterBecomesCustom)
{
    SeenBefore();
    SaveSetting("bbPrefs", "OrvikRecommended", "True");
    SaveSetting("bbPrefs", "beta0", " 7E-05");
    LoadPreferences();
    EXPECT_FALSE(BbPrefs.OrvikRecommended);
    EXPECT_TRUE(BbPrefs.CustomPure);
    EXPECT_FLOAT_EQ(7e-5f, BbPrefs.beta0);
}

// The folders fall back in a chain: OpenPath takes SavePath, and OpenCalPath ends up with the same
// folder. After one save all three keys exist, so later loads no longer need the fallback.
TEST_F(PreferencesTest, MissingOpenPathFollowsSavePathAndIsStoredBack)
{
    SeenBefore();
    const QString data = QDir::separator() + QStringLiteral("data");
    SaveSetting("App", "SavePath", data);
    LoadPreferences();
    EXPECT_EQ(data + QDir::separator(), LastSaveFolder);
    EXPECT_EQ(data + QDir::separator(), LastDataFolder);
    EXPECT_EQ(data + QDir::separator(), LastCalFolder);
    SavePreferences({});
    // Folders carry a trailing separator in memory but are stored without it.
    EXPECT_EQ(data, GetSetting("App", "SavePath"));
    EXPECT_EQ(data, GetSetting("App", "OpenPath"));
    EXPECT_EQ(data, GetSetting("App", "OpenCalPath"));
}

struct GraphPointsCase {
    const char* stored;
    int expected;
};

// Joins the fixture's reset and helpers with one stored text per run.
class MaxGraphPointsTest : public PreferencesTest, public ::testing::WithParamInterface<GraphPointsCase> {};

// The limits are 1000 and 100000. A number outside them moves to the nearer limit, while a text
// that gives no number yields the default 50000, not a limit.
TEST_P(MaxGraphPointsTest, IsHeldInRange)
{
    SeenBefore();
    SaveSetting("App", "MaxGraphPoints", QString::fromLatin1(GetParam().stored));
    LoadPreferences();
    EXPECT_EQ(GetParam().expected, MaxGraphPoints);
}

// 1E+300 still fits a double, so it is a number and is cut to 100000; 1E+999 overflows and counts
// as no number. Ties go to the even neighbour: 2500.5 gives 2500 and 2501.5 gives 2502.
INSTANTIATE_TEST_SUITE_P(Stored, MaxGraphPointsTest,
                         ::testing::Values(GraphPointsCase{"500", 1000},
                                           GraphPointsCase{"250000", 100000},
                                           GraphPointsCase{" 1000", 1000},
                                           GraphPointsCase{" 100000", 100000},
                                           GraphPointsCase{"-20", 1000},
                                           GraphPointsCase{"1E+300", 100000},
                                           GraphPointsCase{"1E+999", 50000},   // beyond any number: default
                                           GraphPointsCase{"2500.5", 2500},    // halves to even
                                           GraphPointsCase{"2501.5", 2502},
                                           GraphPointsCase{" 12000 points", 12000},
                                           GraphPointsCase{"lots", 50000},      // no number: the default
                                           GraphPointsCase{"", 50000},
                                           GraphPointsCase{"nan", 50000},
                                           GraphPointsCase{"inf", 50000}));

// A stored text that is not a number, for a key whose default is given,
// must read as that default.
struct BadNumberCase {
    const char* section;
    const char* key;
    const char* stored;
};

class BadNumberTest : public PreferencesTest, public ::testing::WithParamInterface<BadNumberCase> {};

// Checks the other numeric settings along with the damaged one, so a bad text must not disturb its
// neighbours either.
TEST_P(BadNumberTest, ReadsAsTheDefault)
{
    SeenBefore();
    const BadNumberCase c = GetParam();
    SaveSetting(c.section, c.key, QString::fromLatin1(c.stored));
    LoadPreferences();
    EXPECT_FLOAT_EQ(2.7f, VizorPrefs.X);
    EXPECT_FLOAT_EQ(0.02f, VizorPrefs.CThreshold);
    EXPECT_FLOAT_EQ(0.2f, VizorPrefs.InherentC);
    EXPECT_DOUBLE_EQ(0.01, SigmaParams.ad400);
    EXPECT_DOUBLE_EQ(0.015, SigmaParams.bTilde.Value);
    EXPECT_DOUBLE_EQ(0.1, SigmaParams.C);
    EXPECT_DOUBLE_EQ(0.011, SigmaParams.gammad);
    EXPECT_DOUBLE_EQ(0.014, SigmaParams.gammay);
    EXPECT_DOUBLE_EQ(0.6, SigmaParams.p);
    EXPECT_EQ(DefaultBbPrefs(), BbPrefs);
    // Bad numbers are replaced silently. This matters for bTilde, which may also hold a path: "e"
    // must not be reported as a missing file.
    EXPECT_TRUE(ui.events().isEmpty());
}

// "1e300" fits a double but not a single, whose largest value is about 3.4E+38, so for the
// single-precision chi and VizorX it counts as unreadable. The last two rows are booleans whose
// default is True.
INSTANTIATE_TEST_SUITE_P(
    Keys, BadNumberTest,
    ::testing::Values(BadNumberCase{"App", "VizorX", "abc"},
                      BadNumberCase{"App", "VizorX", "2.7 m"},  // visibility numbers must be whole numbers
                      BadNumberCase{"App", "VizorCThreshold", ""},
                      BadNumberCase{"App", "VizorInherentC", "high"},
                      BadNumberCase{"Sigma", "ad400", "n/a"},
                      BadNumberCase{"Sigma", "bTilde", "e"},
                      BadNumberCase{"Sigma", "bTilde", ""},
                      BadNumberCase{"Sigma", "C", "-"},
                      BadNumberCase{"Sigma", "gammad", "x1"},
                      BadNumberCase{"Sigma", "gammay", "."},
                      BadNumberCase{"Sigma", "p", "p"},
                      BadNumberCase{"bbPrefs", "beta0", "none"},
                      BadNumberCase{"bbPrefs", "bb0", "1e999"},
                      BadNumberCase{"bbPrefs", "chi", "one"},
                      BadNumberCase{"bbPrefs", "chi", "1e300"},      // beyond any single
                      BadNumberCase{"App", "VizorX", "-1e300"},
                      BadNumberCase{"bbPrefs", "gammaLambda", ""},
                      BadNumberCase{"bbPrefs", "lambda0", "nm"},
                      BadNumberCase{"bbPrefs", "MorelFresh", "yes please"},
                      BadNumberCase{"bbPrefs", "IncludeBetaInDatFiles", "?"}));

// Leading blanks are skipped and reading stops at the first character that cannot continue the
// number: " 2.5 mg" gives 2.5 and "1E-03x" gives 0.001. The visibility numbers are stricter, as
// "2.7 m" for VizorX falls back to the default.
TEST_F(PreferencesTest, NumbersAreReadByTheirLeadingPart)
{
    SeenBefore();
    SaveSetting("Sigma", "C", " 2.5 mg");
    SaveSetting("Sigma", "ad400", "1E-03x");
    SaveSetting("bbPrefs", "chi", "  -.5");
    LoadPreferences();
    EXPECT_DOUBLE_EQ(2.5, SigmaParams.C);
    EXPECT_DOUBLE_EQ(0.001, SigmaParams.ad400);
    EXPECT_FLOAT_EQ(-0.5f, BbPrefs.chi);
}

struct BoolCase {
    const char* stored;
    bool expected;
};

class BoolTest : public PreferencesTest, public ::testing::WithParamInterface<BoolCase> {};

// Sends the same text through one App key and one Sigma key. Both default to False, so the
// unreadable row expects false.
TEST_P(BoolTest, ReadsTextAndNumbers)
{
    SeenBefore();
    SaveSetting("App", "VizorVertical", QString::fromLatin1(GetParam().stored));
    SaveSetting("Sigma", "cUseBR", QString::fromLatin1(GetParam().stored));
    LoadPreferences();
    EXPECT_EQ(GetParam().expected, VizorPrefs.Vertical);
    EXPECT_EQ(GetParam().expected, SigmaParams.cUseBR);
}

// The words match in any letter case, and a number is true unless it is zero, so "-1" and "2.5"
// are both true.
INSTANTIATE_TEST_SUITE_P(Texts, BoolTest,
                         ::testing::Values(BoolCase{"True", true}, BoolCase{"tRUE", true}, BoolCase{"FALSE", false},
                                           BoolCase{"false", false}, BoolCase{"-1", true}, BoolCase{"1", true},
                                           BoolCase{" 0", false}, BoolCase{"2.5", true},
                                           BoolCase{"sometimes", false}));  // unreadable: default False

// Uses keys whose default is True, which tells "falls back to the default" apart from "reads as
// False"; the table above cannot show that difference.
TEST_F(PreferencesTest, UnreadableBooleanKeepsATrueDefault)
{
    SeenBefore();
    SaveSetting("bbPrefs", "MorelFresh", "sometimes");
    SaveSetting("bbPrefs", "IncludeBetaInDatFiles", "");
    LoadPreferences();
    EXPECT_TRUE(BbPrefs.MorelFresh);
    EXPECT_TRUE(BbPrefs.IncludeBetaInDatFiles);
}

// The aStar key holds either a path or a number. A readable number must also clear the default
// file name, or the shipped spectrum would still be named beside it.
TEST_F(PreferencesTest, AStarAsNumber)
{
    SeenBefore();
    SaveSetting("Sigma", "aStar", " .05");
    LoadPreferences();
    EXPECT_DOUBLE_EQ(0.05, SigmaParams.aStar.Value);
    EXPECT_EQ(QString(), SigmaParams.aStar.FileName);
    EXPECT_TRUE(dialogRequests.empty());
}

// The missing name stays in FileName while usesFile() turns false, so code that needs the spectrum
// has to ask usesFile() and not just look for a name.
TEST_F(PreferencesTest, MissingAStarFileAsksForTheNewerDialog)
{
    SeenBefore();
    const QString gone = QDir::toNativeSeparators(files.filePath("gone.csv"));
    SaveSetting("Sigma", "aStar", gone);
    LoadPreferences();
    EXPECT_EQ(QStringList{missingNotice({gone})}, ui.errors());
    EXPECT_EQ(std::vector<bool>{false}, dialogRequests);
    EXPECT_EQ(gone, SigmaParams.aStar.FileName);
    EXPECT_FALSE(SigmaParams.aStar.usesFile());
}

// Only includePurewater differs from the previous test, and it alone turns the dialog argument
// from false to true.
TEST_F(PreferencesTest, MissingFileWithPureWaterAsksForTheOlderDialog)
{
    SeenBefore();
    SaveSetting("Sigma", "includePurewater", "True");
    SaveSetting("Sigma", "aStar", files.filePath("gone.csv"));
    LoadPreferences();
    EXPECT_EQ(std::vector<bool>{true}, dialogRequests);
}

// Differs from aStar: a missing bTilde file loses its name and the number 0.015 takes its place.
// The message and the dialog request still come.
TEST_F(PreferencesTest, MissingBTildeFileFallsBackToTheDefaultNumber)
{
    SeenBefore();
    SaveSetting("Sigma", "bTilde", files.filePath("gone.csv"));
    LoadPreferences();
    EXPECT_EQ(QStringList{missingNotice({files.filePath("gone.csv")})}, ui.errors());
    EXPECT_EQ(1u, dialogRequests.size());
    EXPECT_DOUBLE_EQ(0.015, SigmaParams.bTilde.Value);
    EXPECT_EQ(QString(), SigmaParams.bTilde.FileName);
}

// Both names are gathered before anything is shown, giving one message with aStar first and one
// dialog request.
TEST_F(PreferencesTest, TwoMissingFilesAreReportedOnce)
{
    SeenBefore();
    SaveSetting("Sigma", "aStar", files.filePath("gone1.csv"));
    SaveSetting("Sigma", "bTilde", files.filePath("gone2.csv"));
    LoadPreferences();
    EXPECT_EQ(QStringList{missingNotice({files.filePath("gone1.csv"), files.filePath("gone2.csv")})}, ui.errors());
    EXPECT_EQ(1u, dialogRequests.size());
}

// With Path stored there is no first-run notice, so the missing-files message stands alone. The
// default aStar path is still set although no such file exists.
TEST_F(PreferencesTest, MissingDefaultSpectrumIsReportedForAFreshStoreWithoutIt)
{
    SaveSetting("App", "Path", QDir::toNativeSeparators(files.path()));  // a program folder without spectra
    LoadPreferences();
    const QString shipped = AddBackslash(QDir::toNativeSeparators(files.path())) + "aStar.csv";
    EXPECT_EQ(QStringList{missingNotice({shipped})}, ui.errors());
    EXPECT_EQ(shipped, SigmaParams.aStar.FileName);
}

// The dialog handler changes the global SigmaParams while LoadPreferences is still running. The
// load must not write its own values over them afterwards.
TEST_F(PreferencesTest, WhatTheSigmaDialogStoresIsKept)
{
    SeenBefore();
    SaveSetting("Sigma", "aStar", files.filePath("gone.csv"));
    ui.onSigmaDialog = [](bool) {
        SigmaParams.aStar.FileName.clear();
        SigmaParams.aStar.Value = 0.04;
    };
    LoadPreferences();
    EXPECT_DOUBLE_EQ(0.04, SigmaParams.aStar.Value);
    EXPECT_EQ(QString(), SigmaParams.aStar.FileName);
}

TEST_F(PreferencesTest, NoDialogInstalledOnlyReports)
{
    SeenBefore();
    // An empty handler stands for a program without the dialog; the load must report the file and
    // go on without calling it.
    ui.onSigmaDialog = {};
    SaveSetting("Sigma", "aStar", files.filePath("gone.csv"));
    LoadPreferences();
    EXPECT_EQ(QStringList{missingNotice({files.filePath("gone.csv")})}, ui.errors());
}

// An empty folder, or the lone separator earlier runs wrote for one, is no folder: a fresh
// profile remembers none through any number of runs, and the keys stay as they are.
TEST_F(PreferencesTest, AnEmptyOrRootFolderIsNoRememberedFolder)
{
    SeenBefore();
    const QString data = QDir::separator() + QStringLiteral("data");
    // save and open are the folders expected in memory, with their trailing separator; an empty
    // string means none is remembered.
    struct Case {
        const char* savePath;
        const char* openPath; // nullptr: not stored
        QString save;
        QString open;
    };
    // The fallback works in one direction. "/data" with an OpenPath of "/" opens in the save
    // folder, because a lone separator counts as none, but an empty SavePath does not borrow
    // "/data" from OpenPath.
    const Case cases[] = {
        {"", "", QString(), QString()},
        {"\\", "\\", QString(), QString()},
        {"/", "/", QString(), QString()},
        {" ", nullptr, QString(), QString()},
        {"", "/data", QString(), data + QDir::separator()},
        {"/data", "", data + QDir::separator(), data + QDir::separator()},
        {"/data", "/", data + QDir::separator(), data + QDir::separator()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.savePath) + " | " + (c.openPath ? c.openPath : "(none)"));
        // The previous round saved both keys. Left in place, they would be read instead of the
        // fallback this round is meant to exercise.
        DeleteSetting("App", "OpenPath");
        DeleteSetting("App", "OpenCalPath");
        SaveSetting("App", "SavePath", QString::fromLatin1(c.savePath));
        if (c.openPath)
            SaveSetting("App", "OpenPath", QString::fromLatin1(c.openPath));
        LoadPreferences();
        EXPECT_EQ(c.save, LastSaveFolder);
        EXPECT_EQ(c.open, LastDataFolder);
        EXPECT_EQ(c.open, LastCalFolder);
        SavePreferences({});
        // The default "missing" separates a key that is absent from one stored as empty text,
        // which is what "no folder" must be written as.
        EXPECT_EQ(StripBackslash(c.save), GetSetting("App", "SavePath", "missing"));
        EXPECT_EQ(StripBackslash(c.open), GetSetting("App", "OpenPath", "missing"));
        EXPECT_EQ(StripBackslash(c.open), GetSetting("App", "OpenCalPath", "missing"));
        // And again: what was written back reads the same.
        LoadPreferences();
        EXPECT_EQ(c.save, LastSaveFolder);
        EXPECT_EQ(c.open, LastDataFolder);
    }
}

// Pins the stored form: True and False as words, 0.02 as " .02", -0.25 as "-.25" and 12 as " 12".
TEST_F(PreferencesTest, SaveWritesTheExactTexts)
{
    LastSaveFolder = QStringLiteral("/data/save/");
    LastDataFolder = QStringLiteral("/data/open/");
    LastCalFolder = QStringLiteral("/data/cal/");
    LastCalFile = QStringLiteral("/data/cal/BR123.cal");
    VizorEnabled = true;
    VizorPrefs.X = 2.7f;
    VizorPrefs.CThreshold = 0.02f;
    VizorPrefs.InherentC = -0.25f;
    VizorPrefs.Vertical = true;
    SigmaParams.ad400 = 0.01;
    SigmaParams.aStar.FileName = QStringLiteral("/opt/spectra/aStar.csv");
    // Marks aStar as coming from a file, so the path is what must be stored under the key, not
    // this number.
    SigmaParams.aStar.Value = kValueFromFile;
    SigmaParams.bTilde.Value = 0.015;
    SigmaParams.C = 12;
    SigmaParams.gammad = 0.011;
    SigmaParams.gammay = 0.014;
    SigmaParams.p = 0.6;
    SigmaParams.cUseBR = false;
    SigmaParams.includePurewater = true;
    MaxGraphPoints = 3000;

    WindowsForSave w;
    // The two flags say whether the window is loaded and whether it is in its normal state; the
    // numbers are top, left, height and width. Only a window with both flags set has its position
    // stored.
    w.slots[0] = {true, true, 1440.0f, 720.5f, 6000.0f, 9000.0f};
    w.slots[1] = {true, false, 1.0f, 2.0f, 3.0f, 4.0f};  // minimised or maximised
    w.slots[2] = {false, true, 1.0f, 2.0f, 3.0f, 4.0f};  // not loaded
    w.active = ActiveWindowOptions{true, false};
    // An older position for slot 1, which is loaded but not in its normal state. The save has to
    // leave " 99" alone and not replace it with 1.
    SaveSetting("App", "Top 1", " 99");
    SavePreferences(w);

    const std::vector<std::array<const char*, 3>> expected = {
        {"App", "Top 0", " 1440"},       {"App", "Left 0", " 720.5"},
        {"App", "Height 0", " 6000"},    {"App", "Width 0", " 9000"},
        {"App", "Top 1", " 99"},         {"GraphDefaults", "Sigma", "True"},
        {"GraphDefaults", "VsTime", "False"}, {"App", "Version", "2.82"},
        {"App", "SavePath", "/data/save"}, {"App", "OpenPath", "/data/open"},
        {"App", "OpenCalPath", "/data/cal"}, {"App", "CalFile", "/data/cal/BR123.cal"},
        {"App", "VIZOR", "True"},        {"App", "VizorX", " 2.7"},
        {"App", "VizorCThreshold", " .02"}, {"App", "VizorInherentC", "-.25"},
        {"App", "VizorVertical", "True"}, {"Sigma", "ad400", " .01"},
        {"Sigma", "aStar", "/opt/spectra/aStar.csv"}, {"Sigma", "bTilde", " .015"},
        {"Sigma", "C", " 12"},           {"Sigma", "gammad", " .011"},
        {"Sigma", "gammay", " .014"},    {"Sigma", "p", " .6"},
        {"Sigma", "cUseBR", "False"},
    };
    for (const auto& [section, key, text] : expected)
        EXPECT_EQ(QString::fromLatin1(text), GetSetting(section, key, "<missing>")) << section << "/" << key;
    // MaxGraphPoints and includePurewater were set above, yet SavePreferences does not write them.
    // The bbPrefs keys are not its work either; SaveBbPrefs stores those.
    for (const char* key : {"Top 2", "Left 1", "MaxGraphPoints"})
        EXPECT_FALSE(HasSetting("App", key)) << key;
    EXPECT_FALSE(HasSetting("Sigma", "includePurewater"));
    EXPECT_FALSE(HasSetting("Sigma", "aw"));
    EXPECT_FALSE(HasSetting("bbPrefs", "chi"));
}

// Without an active window the GraphDefaults keys are neither changed nor created: the stored
// False stays and VsTime remains absent.
TEST_F(PreferencesTest, SaveWithoutAWindowLeavesTheGraphDefaults)
{
    SaveSetting("GraphDefaults", "Sigma", "False");
    SavePreferences({});
    EXPECT_EQ(QStringLiteral("False"), GetSetting("GraphDefaults", "Sigma"));
    EXPECT_FALSE(HasSetting("GraphDefaults", "VsTime"));
}

TEST_F(PreferencesTest, SaveThenLoadGivesTheSameValues)
{
    SeenBefore();
    // A file that exists, so the second half of the round trip brings no missing-files message or
    // dialog.
    const QString aStar = makeFile("a.csv");
    LastSaveFolder = AddBackslash(QDir::toNativeSeparators(files.path()));
    LastDataFolder = LastSaveFolder;
    LastCalFolder = LastSaveFolder;
    VizorEnabled = true;
    VizorPrefs = {0.03f, -0.4f, true, 3.3f};
    SigmaParams = DefaultSigmaParams(aStar);
    // Fifteen significant digits, and 1E-07 below: the stored text has to carry a double precisely
    // enough for the exact comparison after loading.
    SigmaParams.bTilde.Value = 0.0123456789012345;
    SigmaParams.C = 1e-7;
    SigmaParams.cUseBR = true;
    const SigmaParamsType sigma = SigmaParams;
    SavePreferences({});

    // Blanked so that the values compared below can only come from the store. includePurewater is
    // not saved, so the match also relies on it having its default.
    SigmaParams = {};
    VizorPrefs = {};
    LoadPreferences();
    EXPECT_EQ(sigma, SigmaParams);
    EXPECT_EQ((VizorPrefsType{0.03f, -0.4f, true, 3.3f}), VizorPrefs);
    EXPECT_TRUE(VizorEnabled);
    EXPECT_EQ(AddBackslash(QDir::toNativeSeparators(files.path())), LastCalFolder);
}

// SaveBbPrefs works on the structure it is given and not on the global, which is why the global
// can later serve as the result of the load.
TEST_F(PreferencesTest, SaveBbPrefsWritesEveryFieldAsText)
{
    BbPrefsType b;
    b.beta0 = 8.3e-5f;
    b.bb0 = 0.00045f;
    b.chi = 1.08f;
    b.CustomPure = true;
    b.gammaLambda = 4.32f;
    b.lambda0 = 525.0f;
    b.useCalFileChi = true;
    b.IncludeBetaInDatFiles = true;
    SaveBbPrefs(b);

    // Small values may take either form: 8.3e-5 is written with an exponent, 0.00045 as a plain
    // decimal.
    const std::vector<std::array<const char*, 2>> expected = {
        {"beta0", " 8.3E-05"}, {"bb0", " .00045"},         {"chi", " 1.08"},
        {"CustomPure", "True"}, {"gammaLambda", " 4.32"}, {"lambda0", " 525"},
        {"MorelFresh", "False"}, {"MorelSalt", "False"},  {"OrvikRecommended", "False"},
        {"useCalFileChi", "True"}, {"IncludeBetaInDatFiles", "True"}, {"NoPure", "False"},
    };
    for (const auto& [key, text] : expected)
        EXPECT_EQ(QString::fromLatin1(text), GetSetting("bbPrefs", key, "<missing>")) << key;

    SeenBefore();
    LoadPreferences();
    // Exact equality works here because these short decimals survive being stored with 7
    // significant digits.
    EXPECT_EQ(b, BbPrefs);
}

// The default beta0 and bb0 are computed and not short decimals, so a save and load may change
// them slightly.
TEST_F(PreferencesTest, DefaultBbPrefsSurviveASaveAndLoad)
{
    SeenBefore();
    const BbPrefsType d = DefaultBbPrefs();
    SaveBbPrefs(d);
    LoadPreferences();
    // Singles are stored to 7 significant digits, which may move the last bit.
    EXPECT_FLOAT_EQ(d.beta0, BbPrefs.beta0);
    EXPECT_FLOAT_EQ(d.bb0, BbPrefs.bb0);
    // Puts the two computed values back into a copy, so that the remaining fields can be compared
    // exactly in one step.
    BbPrefsType loaded = BbPrefs;
    loaded.beta0 = d.beta0;
    loaded.bb0 = d.bb0;
    EXPECT_EQ(d, loaded);
}

} // namespace
} // namespace qm
