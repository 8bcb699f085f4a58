// The backscattering parameters as the dialog edits them: the boxes from each stored choice,
// the choices' effect on the pure-water boxes, and what OK stores (a box that holds no number is
// refused instead of being stored as 0).
#include "NoReprocessingWindows.h"
#include "calibration/ProcessingParams.h"
#include "calibration/PureWater.h"
#include "foundation/ScriptedInteraction.h"
#include "windows/BbParamsModel.h"
#include "windows/Reprocessing.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <vector>

using namespace qm;

namespace {

// Box texts follow the default locale, which is global to the process, so the earlier one is put
// back when the test's scope ends, also after a failed ASSERT.
class Locale {
public:
    explicit Locale(const QLocale& l) : saved_(QLocale()) { QLocale::setDefault(l); }
    ~Locale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// The numbers differ from what the Morel choices fill in, so a test can tell a stored value from
// one that a choice supplied.
BbPrefsType Stored(bool salt, bool fresh, bool custom, bool none)
{
    BbPrefsType p;
    p.MorelSalt = salt;
    p.MorelFresh = fresh;
    p.CustomPure = custom;
    p.NoPure = none;
    p.beta0 = 1.5e-4f;
    p.bb0 = 2.5e-3f;
    p.lambda0 = 500;
    p.gammaLambda = 4.1f;
    p.chi = 1.1f;
    return p;
}

// Each case stores the same beta0 and bb0, so a box showing anything but 1.50E-04 and 2.50E-03 got
// its text from the choice made by the flags.
TEST(BbParamsModel, EachStoredChoiceFillsThePureWaterBoxes)
{
    Locale english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        BbPrefsType stored;
        PureWaterChoice choice;
        QString beta0, bb0;
    };
    const std::vector<Case> cases = {
        {Stored(false, true, false, false), PureWaterChoice::MorelFresh, QStringLiteral("8.34E-05"), QStringLiteral("4.50E-04")},
        {Stored(true, false, false, false), PureWaterChoice::MorelSalt, QStringLiteral("1.09E-04"), QStringLiteral("5.86E-04")},
        {Stored(false, false, false, true), PureWaterChoice::None, QStringLiteral("0"), QStringLiteral("0")},
        {Stored(false, false, true, false), PureWaterChoice::Custom, QStringLiteral("1.50E-04"), QStringLiteral("2.50E-03")},
        // Nothing chosen: fresh water.
        {Stored(false, false, false, false), PureWaterChoice::MorelFresh, QStringLiteral("8.34E-05"), QStringLiteral("4.50E-04")},
    };
    for (const Case& c : cases) {
        BbParamsModel m;
        m.load(c.stored);
        EXPECT_EQ(m.choice(), c.choice);
        EXPECT_EQ(m.text(BbBox::Beta0), c.beta0);
        EXPECT_EQ(m.text(BbBox::Bb0), c.bb0);
        // The stored exponent and reference wavelength are shown whatever the choice.
        EXPECT_EQ(m.text(BbBox::Gamma), QStringLiteral("4.1"));
        EXPECT_EQ(m.text(BbBox::Lambda0), QStringLiteral("500"));
        EXPECT_EQ(m.text(BbBox::Chi), QStringLiteral("1.1"));
        // Only a custom choice leaves the two pure-water boxes open to editing.
        EXPECT_EQ(m.pureWaterBoxesEnabled(), c.choice == PureWaterChoice::Custom);
    }
}

// Follows one model through a custom edit, a change of choice and back, and a second OK, with the
// global BbPrefs carrying the result from one step to the next.
TEST(BbParamsModel, ACustomEditIsStoredAndAMorelChoiceStaysWhenCustomIsChosenAgain)
{
    Locale english(QLocale(QLocale::English, QLocale::UnitedStates));
    ScriptedInteraction ui;
    ui.install();
    test::NoReprocessingWindows windows;
    std::vector<BbPrefsType> saved;
    // The hook outlives this scope unless cleared and holds a reference to the local vector, hence
    // the reset at the end of the test.
    processingStore().saveBbPrefs = [&saved](const BbPrefsType& p) { saved.push_back(p); };

    BbParamsModel m;
    m.load(Stored(false, false, true, false));
    m.setText(BbBox::Beta0, QStringLiteral("2E-4"));
    m.useCalFileChi = true;
    m.includeBeta = true;
    ASSERT_TRUE(m.accept(windows).ok);
    EXPECT_FLOAT_EQ(BbPrefs.beta0, 2e-4f);
    EXPECT_TRUE(BbPrefs.CustomPure);
    // The choice is stored as separate flags, so accepting one must leave the others off.
    EXPECT_FALSE(BbPrefs.MorelFresh || BbPrefs.MorelSalt || BbPrefs.NoPure || BbPrefs.OrvikRecommended);
    EXPECT_TRUE(BbPrefs.useCalFileChi);
    EXPECT_TRUE(BbPrefs.IncludeBetaInDatFiles);
    ASSERT_EQ(saved.size(), 1u);
    // One OK saves once, and what is saved equals what the program now uses.
    EXPECT_EQ(saved[0], BbPrefs);

    m.choose(PureWaterChoice::MorelSalt);
    m.choose(PureWaterChoice::Custom);
    // Going back to Custom keeps the numbers the salt-water choice filled in: the typed 2E-4 is
    // gone, and so are the loaded 500 and 4.1.
    EXPECT_EQ(m.text(BbBox::Beta0), QStringLiteral("1.09E-04"));
    EXPECT_EQ(m.text(BbBox::Lambda0), QStringLiteral("525"));
    EXPECT_EQ(m.text(BbBox::Gamma), QStringLiteral("4.32"));

    m.choose(PureWaterChoice::None);
    ASSERT_TRUE(m.accept(windows).ok);
    // The choice of no pure water stores zeros, replacing the 2e-4 accepted earlier.
    EXPECT_EQ(BbPrefs.beta0, 0.0f);
    EXPECT_EQ(BbPrefs.bb0, 0.0f);
    EXPECT_TRUE(BbPrefs.NoPure);
    // Without pure water, bb is chi x 2 pi x beta.
    BbPrefs.useCalFileChi = false;
    // The chi of 1.1 loaded at the start is still in BbPrefs, and the calibration file's chi was
    // switched off just before so that this one counts: 0.001 x 1.1 x 6.2832 is about 0.00691.
    EXPECT_FLOAT_EQ(BetaToBb(BbPrefs, 0.001, 532, 0), static_cast<float>(0.001 * 1.1f * 6.2832));
    processingStore().saveBbPrefs = nullptr;
    BbPrefs = BbPrefsType{};
}

// Spoils one box at a time under a German locale, then shows that the same model accepts a number
// written with a decimal comma.
TEST(BbParamsModel, ABoxWithoutANumberIsRefusedAndNothingIsStored)
{
    Locale german(QLocale(QLocale::German, QLocale::Germany));
    ScriptedInteraction ui;
    ui.install();
    test::NoReprocessingWindows windows;
    int saves = 0;
    processingStore().saveBbPrefs = [&saves](const BbPrefsType&) { ++saves; };
    const std::vector<std::pair<BbBox, QString>> cases = {
        {BbBox::Chi, QStringLiteral("Please enter a numeric value for the conversion factor χ.")},
        {BbBox::Lambda0, QStringLiteral("Please enter a numeric value for the reference wavelength λ0.")},
        {BbBox::Gamma, QStringLiteral("Please enter a numeric value for the exponent γ.")},
        {BbBox::Beta0, QStringLiteral("Please enter a numeric value for the pure-water beta0.")},
        {BbBox::Bb0, QStringLiteral("Please enter a numeric value for the pure-water bb0.")},
    };
    // Known settings in the global, with a copy kept aside, let the end of the loop show that no
    // refusal changed them.
    BbPrefs = Stored(false, false, true, false);
    const BbPrefsType before = BbPrefs;
    for (const auto& [box, message] : cases) {
        BbParamsModel m;
        // A fresh model for each case leaves just one bad box, so the box and message reported can
        // only come from that one.
        m.load(before);
        m.setText(box, QStringLiteral("1.08x"));
        const BbCheck c = m.accept(windows);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.box, box);
        EXPECT_EQ(c.message, message);
    }
    // Checked after all five refusals: neither the save hook nor the global settings were touched.
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(BbPrefs, before);

    // The decimal comma of the operator's locale is a number.
    BbParamsModel m;
    m.load(before);
    // The same stored 1.1 that reads "1.1" under the English locale is shown with a comma here.
    EXPECT_EQ(m.text(BbBox::Chi), QStringLiteral("1,1"));
    m.setText(BbBox::Chi, QStringLiteral("1,08"));
    ASSERT_TRUE(m.accept(windows).ok);
    EXPECT_FLOAT_EQ(BbPrefs.chi, 1.08f);
    // The count was still 0 after the refusals, so this single save belongs to the accepted 1,08.
    EXPECT_EQ(saves, 1);
    // The hook refers to the local counter and must go before the counter does; the settings are
    // reset too, so that later tests start from defaults.
    processingStore().saveBbPrefs = nullptr;
    BbPrefs = BbPrefsType{};
}

} // namespace
