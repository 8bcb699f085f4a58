// The sigma parameters as the dialogs edit them: the limits and their messages, what a box
// stores, the example absorption of both forms, the defaults per tab, the starting tab, and what
// OK changes (and what a refused OK leaves alone).
#include "NoReprocessingWindows.h"
#include "TempSettings.h"
#include "calibration/ProcessingParams.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "windows/Reprocessing.h"
#include "windows/SigmaParamsModel.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace qm;

namespace {

// Sets the default locale for the life of the object, because the boxes read and show numbers by
// it: "0.04" in English, "0,04" in German. Despite its name it takes any locale.
class EnglishNumbers {
public:
    // The old default is copied in the initializer list, which runs before the body replaces it.
    explicit EnglishNumbers(const QLocale& l = QLocale(QLocale::English, QLocale::UnitedStates)) : saved_(QLocale())
    {
        QLocale::setDefault(l);
    }
    ~EnglishNumbers() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// The worked example's parameters.
SigmaParamsModel ExampleModel(bool older)
{
    // Starts each test from boxes that pass validation, so a failure comes from the box the test
    // changes afterwards.
    SigmaParamsModel m(older);
    m.setText(SigmaBox::AStar, QStringLiteral("0.04"));
    m.setText(SigmaBox::C, QStringLiteral("0.1"));
    m.setText(SigmaBox::GammaY, QStringLiteral("0.014"));
    m.setText(SigmaBox::GammaD, QStringLiteral("0.011"));
    m.setText(SigmaBox::Ad400, QStringLiteral("0.01"));
    m.setText(SigmaBox::BTilde, QStringLiteral("0.015"));
    m.setText(SigmaBox::P, QStringLiteral("0.6"));
    m.setText(SigmaBox::Aw, QStringLiteral("0"));
    return m;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    // The QFile is destroyed on return, which closes it, so the caller can read the complete text
    // at this path.
    return path;
}

// The shared opening for boxes that accept a file or a number. The chlorophyll concentration takes
// numbers only and has its own wording.
const QString kFileOrNumber = QStringLiteral("Please enter either a valid file name or a numeric value between ");

// The limits belong to the range: 0.005 and 0.04 pass for BTilde, while 0.0049 and 0.041 fail. The
// path of a missing file is neither a file nor a number, so it gets the same message as a number
// out of range.
TEST(SigmaParamsModel, EachCheckedBoxPassesItsRangeAndNamesItselfWhenItFails)
{
    EnglishNumbers english;
    QTemporaryDir dir;
    const QString file = WriteFile(dir, QStringLiteral("spectrum.csv"), "400,0.02\n700,0.01\n");
    struct Case {
        bool older;
        SigmaBox box;
        QString text;
        QString message; // empty: passes
    };
    // The existing spectrum file passes for BTilde but is refused for C, which shows that whether
    // a file is accepted depends on the box.
    const std::vector<Case> cases = {
        {false, SigmaBox::BTilde, QStringLiteral("0.005"), {}},
        {false, SigmaBox::BTilde, QStringLiteral("0.04"), {}},
        {false, SigmaBox::BTilde, QStringLiteral("0.0049"),
         kFileOrNumber + QStringLiteral("0.005 and 0.04 for the backscattering probability.")},
        {false, SigmaBox::BTilde, QStringLiteral("0.041"),
         kFileOrNumber + QStringLiteral("0.005 and 0.04 for the backscattering probability.")},
        {false, SigmaBox::BTilde, file, {}},
        {false, SigmaBox::BTilde, dir.filePath(QStringLiteral("gone.csv")),
         kFileOrNumber + QStringLiteral("0.005 and 0.04 for the backscattering probability.")},
        {false, SigmaBox::AStar, QStringLiteral("1.5"),
         kFileOrNumber + QStringLiteral("0 and 1 for the chlorophyll-specific absorption coefficient.")},
        {false, SigmaBox::C, file,
         QStringLiteral("Please enter a numeric value between 0 and 1000000 for the chlorophyll concentration.")},
        {false, SigmaBox::C, QStringLiteral("1000000"), {}},
        {true, SigmaBox::Aw, QStringLiteral("10"), {}},
        {true, SigmaBox::Aw, QStringLiteral("10.5"), kFileOrNumber + QStringLiteral("0 and 10 for the pure-water absorption.")},
        // Boxes without a range still hold numbers: a text that is none would be stored as 0.
        {false, SigmaBox::GammaD, QStringLiteral("abc"), QStringLiteral("Please enter a numeric value for the gamma sub d.")},
        {false, SigmaBox::GammaY, QString(), QStringLiteral("Please enter a numeric value for the gamma sub y.")},
        {false, SigmaBox::Ad400, QStringLiteral("0.01x"),
         QStringLiteral("Please enter a numeric value for the coefficient of absorption due to dissolved matter.")},
        {false, SigmaBox::P, QStringLiteral("p"), QStringLiteral("Please enter a numeric value for the factor p.")},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps a bad text from one case out of the next.
        SigmaParamsModel m = ExampleModel(c.older);
        m.setText(c.box, c.text);
        const SigmaCheck check = m.validate();
        EXPECT_EQ(check.ok, c.message.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(check.message.toStdString(), c.message.toStdString());
        // The box tells the caller which entry failed; None goes with success.
        EXPECT_EQ(check.box, c.message.isEmpty() ? SigmaBox::None : c.box) << c.text.toStdString();
    }
}

// Three boxes are wrong at once and are repaired one by one. The reports come as Aw, AStar, C,
// which is not the order in which the texts were set, so validation follows an order of its own.
TEST(SigmaParamsModel, OnlyTheFirstFailureIsReportedInTheBoxesOrder)
{
    EnglishNumbers english;
    SigmaParamsModel m = ExampleModel(true);
    m.setText(SigmaBox::C, QStringLiteral("-1"));
    m.setText(SigmaBox::AStar, QStringLiteral("2"));
    m.setText(SigmaBox::Aw, QStringLiteral("11"));
    EXPECT_EQ(m.validate().box, SigmaBox::Aw);
    m.setText(SigmaBox::Aw, QStringLiteral("1"));
    EXPECT_EQ(m.validate().box, SigmaBox::AStar);
    // 1 is the upper limit of AStar and still valid, so the check moves on to C.
    m.setText(SigmaBox::AStar, QStringLiteral("1"));
    EXPECT_EQ(m.validate().box, SigmaBox::C);
}

TEST(SigmaParamsModel, AnExistingFileIsStoredAsTheFileAndANumberAsTheNumber)
{
    EnglishNumbers english;
    QTemporaryDir dir;
    const QString file = WriteFile(dir, QStringLiteral("astar.csv"), "400,0.02\n700,0.01\n");
    SigmaParamsModel m = ExampleModel(false);
    m.setText(SigmaBox::AStar, file);
    SigmaParamsType p = m.readParams(SigmaParamsType{});
    EXPECT_EQ(p.aStar.FileName, file);
    // With a file, Value holds 1E+308 and is no usable coefficient, so code has to look at
    // FileName first.
    EXPECT_EQ(p.aStar.Value, 1E+308);
    m.setText(SigmaBox::AStar, QStringLiteral("0.04"));
    p = m.readParams(SigmaParamsType{});
    // The name must go when a number is typed, because load shows a file name in preference to the
    // value.
    EXPECT_TRUE(p.aStar.FileName.isEmpty());
    EXPECT_EQ(p.aStar.Value, 0.04);
}

TEST(SigmaParamsModel, TheExampleFollowsTheWavelengthInsideItsRangeOnly)
{
    EnglishNumbers english;
    SigmaParamsModel m = ExampleModel(false);
    // "1e300" is a proper number, so the range has to stop it, while "532nm" and "abc" fail as
    // text.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("532"), QStringLiteral(" 0.003")},  {QStringLiteral("351"), QStringLiteral(" 0.018")},
        {QStringLiteral("1000"), QStringLiteral(" 0.001")}, {QStringLiteral("350"), QStringLiteral("-----")},
        {QStringLiteral("1000.5"), QStringLiteral("-----")}, {QString(), QStringLiteral("-----")},
        // A text with a number in front is no wavelength (it never computes at 0 nm).
        {QStringLiteral("532nm"), QStringLiteral("-----")},  {QStringLiteral("abc"), QStringLiteral("-----")},
        {QStringLiteral("1e300"), QStringLiteral("-----")},
    };
    for (const auto& [wavelength, shown] : cases) {
        m.setText(SigmaBox::Wavelength, wavelength);
        EXPECT_EQ(m.example(), shown) << wavelength.toStdString();
    }
}

// The older form calculates on request. calculate first validates the boxes, then fills the
// result; a bad wavelength is no validation failure and only turns the result into dashes.
TEST(SigmaParamsModel, TheOlderExampleIncludesPureWaterAndIsComputedOnlyForValidBoxes)
{
    EnglishNumbers english;
    SigmaParamsModel m = ExampleModel(true);
    // The older form starts with a wavelength already filled in. Its leading space does not stop
    // it from being read as a number.
    EXPECT_EQ(m.text(SigmaBox::Wavelength), QStringLiteral(" 500"));
    QString result = QStringLiteral("before");
    EXPECT_TRUE(m.calculate(result).ok);
    EXPECT_EQ(result, QStringLiteral(" 0.0261"));

    // 500.4 gives the same four decimals as 500, while a negative or huge wavelength gives dashes.
    const std::vector<std::pair<QString, QString>> wavelengths = {
        {QStringLiteral("abc"), QStringLiteral("-----")}, {QStringLiteral("1e30"), QStringLiteral("-----")},
        {QStringLiteral("-5"), QStringLiteral("-----")},  {QStringLiteral("500.4"), QStringLiteral(" 0.0261")}};
    for (const auto& [wavelength, shown] : wavelengths) {
        m.setText(SigmaBox::Wavelength, wavelength);
        // Emptied so that the result of the previous wavelength cannot satisfy the check.
        result.clear();
        EXPECT_TRUE(m.calculate(result).ok);
        EXPECT_EQ(result, shown) << wavelength.toStdString();
    }

    // 0.5 is above the limit of 0.04, so calculate is refused and must leave the caller's text as
    // it was.
    m.setText(SigmaBox::BTilde, QStringLiteral("0.5"));
    result = QStringLiteral("kept");
    const SigmaCheck failed = m.calculate(result);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.box, SigmaBox::BTilde);
    EXPECT_EQ(result, QStringLiteral("kept"));
}

// The file exists, so the box itself is valid, but it holds two heading lines and no numbers. The
// example is recalculated while the user types, so a message for each attempt would interrupt the
// typing.
TEST(SigmaParamsModel, ASpectrumFileWithoutAValueGivesDashesAndNoMessage)
{
    EnglishNumbers english;
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir dir;
    const QString broken = WriteFile(dir, QStringLiteral("broken.csv"), "wavelength,astar\nnm,1/m\n");
    SigmaParamsModel m = ExampleModel(false);
    m.setText(SigmaBox::AStar, broken);
    m.setText(SigmaBox::Wavelength, QStringLiteral("532"));
    EXPECT_EQ(m.example(), QStringLiteral("-----"));
    // Imitates typing 532 one key at a time: 5 and 53 are below the range, and 532 gets as far as
    // the look-up that fails.
    for (const char* w : {"5", "53", "532"}) {
        m.setText(SigmaBox::Wavelength, QString::fromLatin1(w));
        m.example();
    }
    EXPECT_TRUE(ui.errors().isEmpty());
}

// Edits boxes of both tabs, then restores one tab at a time. P and the Brillon method belong to
// tab 1, the other boxes checked here to tab 0, and each restore must leave the other tab's edits
// alone.
TEST(SigmaParamsModel, RestoreDefaultsActsOnTheCurrentTabOnly)
{
    EnglishNumbers english;
    for (bool older : {false, true}) {
        SigmaParamsModel m = ExampleModel(older);
        m.setText(SigmaBox::P, QStringLiteral("0.9"));
        m.setUseBrillonMethod(true);
        m.setText(SigmaBox::C, QStringLiteral("5"));
        m.restoreDefaults(1);
        EXPECT_EQ(m.text(SigmaBox::P), QStringLiteral("0.6"));
        EXPECT_FALSE(m.useBrillonMethod());
        EXPECT_EQ(m.text(SigmaBox::C), QStringLiteral("5")); // the Brillon boxes keep their edits

        // Edited again because the first restore set it back; the value must now survive the
        // restore of tab 0.
        m.setText(SigmaBox::P, QStringLiteral("0.9"));
        m.restoreDefaults(0);
        EXPECT_EQ(m.text(SigmaBox::Ad400), QStringLiteral("0.01"));
        EXPECT_TRUE(m.text(SigmaBox::AStar).endsWith(QStringLiteral("aStar.csv")));
        EXPECT_EQ(m.text(SigmaBox::BTilde), QStringLiteral("0.015"));
        EXPECT_EQ(m.text(SigmaBox::C), QStringLiteral("0.1"));
        EXPECT_EQ(m.text(SigmaBox::GammaD), QStringLiteral("0.011"));
        EXPECT_EQ(m.text(SigmaBox::GammaY), QStringLiteral("0.014"));
        EXPECT_EQ(m.text(SigmaBox::P), QStringLiteral("0.9"));
        // Only the older form gets a default file for Aw. In the other form the box keeps the "0"
        // from ExampleModel.
        EXPECT_EQ(m.text(SigmaBox::Aw).endsWith(QStringLiteral("aw.csv")), older);
        EXPECT_FALSE(m.defaultsOffered(2));
        EXPECT_TRUE(m.defaultsOffered(0));
    }
}

TEST(SigmaParamsModel, TheStartingTabFollowsTheActiveWindowsType)
{
    // Each row gives the type, then the starting tab of the current form and that of the older
    // one. They differ for Merlin, which starts on tab 2 in the current form and on tab 0 in the
    // older.
    const std::vector<std::tuple<InstrumentType, int, int>> cases = {
        {TypeBrillon6, 0, 0}, {TypeBrillon2, 0, 0}, {TypeOsprey, 1, 1}, {TypeMerlin, 2, 0},
        {TypeHarrier2, 0, 0}, {TypeUnknown, 0, 0},  {TypeRaptor, 0, 0}};
    for (const auto& [type, current, older] : cases) {
        SigmaParamsModel m(false);
        m.load(SigmaParamsType{}, type);
        EXPECT_EQ(m.startingTab(), current) << type;
        SigmaParamsModel o(true);
        o.load(SigmaParamsType{}, type);
        EXPECT_EQ(o.startingTab(), older) << type;
    }
}

TEST(SigmaParamsModel, LoadingShowsAFileNameBeforeItsValue)
{
    EnglishNumbers english;
    SigmaParamsType p;
    // Both parts are set, and the box must show the name; bTilde and aw have no name and show
    // their numbers.
    p.aStar = {kValueFromFile, QStringLiteral("/data/aStar.csv")};
    p.bTilde = {0.015, QString()};
    p.aw = {0.02, QString()};
    p.C = 0.1;
    p.p = 0.6;
    p.cUseBR = true;
    SigmaParamsModel m(true);
    m.load(p, TypeBrillon6);
    EXPECT_EQ(m.text(SigmaBox::AStar), QStringLiteral("/data/aStar.csv"));
    EXPECT_EQ(m.text(SigmaBox::BTilde), QStringLiteral("0.015"));
    EXPECT_EQ(m.text(SigmaBox::Aw), QStringLiteral("0.02"));
    EXPECT_EQ(m.text(SigmaBox::C), QStringLiteral("0.1"));
    EXPECT_TRUE(m.useBrillonMethod());
}

// Makes one attempt that is refused and one that succeeds on the same model, so the texts typed
// before the refusal must still be there for the second.
TEST(SigmaParamsModel, OkStoresTheRecordAndWritesItAtOnceARefusalChangesNothing)
{
    // Typed under a German locale: the decimal comma is read as such.
    EnglishNumbers german(QLocale(QLocale::German, QLocale::Germany));
    ScriptedInteraction ui;
    ui.install();
    test::NoReprocessingWindows windows;
    std::vector<SigmaParamsType> saved;
    // Replaces the store's save function with one that collects copies, so the test can count the
    // writes and see what was written.
    processingStore().saveSigma = [&saved](const SigmaParamsType& p) { saved.push_back(p); };
    SigmaParams = SigmaParamsType{};
    // Set to true beforehand, so the check after OK can tell whether accept carried the field over
    // or reset it.
    SigmaParams.includePurewater = true;

    SigmaParamsModel m(false);
    m.setText(SigmaBox::AStar, QStringLiteral("0,04"));
    m.setText(SigmaBox::BTilde, QStringLiteral("0,02"));
    m.setText(SigmaBox::C, QStringLiteral("0,5"));
    m.setText(SigmaBox::GammaY, QStringLiteral("0,014"));
    // The one text that is no number. The others are valid under the German locale, so the refusal
    // must name GammaD.
    m.setText(SigmaBox::GammaD, QStringLiteral("kein"));
    m.setText(SigmaBox::Ad400, QStringLiteral("0,01"));
    // A copy, since accept works on the global itself.
    const SigmaParamsType before = SigmaParams;
    const SigmaCheck refused = m.accept(windows);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.box, SigmaBox::GammaD);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(SigmaParams, before);

    m.setText(SigmaBox::GammaD, QStringLiteral("0,011"));
    ASSERT_TRUE(m.accept(windows).ok);
    EXPECT_EQ(SigmaParams.bTilde.Value, 0.02);
    EXPECT_EQ(SigmaParams.aStar.Value, 0.04);
    EXPECT_EQ(SigmaParams.C, 0.5);
    EXPECT_EQ(SigmaParams.gammad, 0.011);
    // P is not typed in this test, so 0.6 is the value a new model starts with.
    EXPECT_EQ(SigmaParams.p, 0.6);
    EXPECT_TRUE(SigmaParams.includePurewater); // neither form changes it
    // One write for two attempts: the refused one saved nothing. ASSERT protects the access to the
    // first element below.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], SigmaParams);
    // The function refers to the local vector, so it must be removed before that vector goes out
    // of scope.
    processingStore().saveSigma = nullptr;
    SigmaParams = SigmaParamsType{};
}

} // namespace
