// The workbench's nine thresholds: first start, the store's text and its round trip, damaged
// stored values, and the settings dialog's rules without its widgets (what the boxes show,
// Restore Defaults, and OK refusing text that is no value the procedures could use).
#include "TempSettings.h"
#include "calworkbench/analysis/CalSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Section that the fixture reads, deletes and seeds. It has to be the section SaveCalSettings
// writes to: under another name stored() would stay empty, and the "nothing stored" checks would
// pass whatever the code did.
const QString kCal = QStringLiteral("Cal");

// Fixture that pairs a temporary store with a scripted interaction that records error messages, so
// a test can check the settings, the stored text and the messages together. The default locale is
// pinned because the texts of the boxes depend on it.
class CalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before setDefault: a default-constructed QLocale copies the current default,
        // so in the reverse order US English would be saved and later "restored".
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ui_.install();
    }
    // The default locale belongs to the whole process. GoogleTest runs TearDown even after a
    // failed ASSERT, so the German locale of one test can't leak into the next.
    void TearDown() override { QLocale::setDefault(saved_); }

    // Every key of section "Cal" with its stored text.
    static QMap<QString, QString> stored()
    {
        QMap<QString, QString> out;
        for (CalSetting s : allCalSettings()) {
            const QString key = QLatin1String(calSettingInfo(s).key);
            // Without this check each key would be inserted whether stored or not, and the map
            // could never be empty.
            if (HasSetting(kCal, key))
                out.insert(key, GetSetting(kCal, key));
        }
        return out;
    }

    test::TempSettings store_;
    ScriptedInteraction ui_;
    QLocale saved_;
};

TEST_F(CalSettingsTest, FirstStartGivesTheDefaultsInDeclarationOrderAndTheDialogShowsThem)
{
    CalSettings s;
    RecallCalSettings(s);
    // Position is the enumerator's value, so a new or moved setting changes this list and the text
    // list below. The comparison is exact: the f suffix gives the same nearest floats as the
    // defaults.
    const std::array<float, 9> expected = {2.5f, 15.0f, 0.001f, 30000.0f, 10000.0f, 6000.0f, 25000.0f, 0.002f, 2.5f};
    EXPECT_EQ(s.values, expected);
    EXPECT_EQ(s, DefaultCalSettings());
    EXPECT_EQ(s.GainMaxUncertainty(), 0.002f);
    EXPECT_EQ(s.OffsetMaxUncertainty(), 2.5f);

    CalSettingsModel model(s);
    const QStringList shown = {"2.5", "15", "0.001", "30000", "10000", "6000", "25000", "0.002", "2.5"};
    for (CalSetting c : allCalSettings())
        EXPECT_EQ(model.text(c), shown[static_cast<int>(c)]) << calSettingInfo(c).key;
    // Recalling writes nothing.
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(CalSettingsTest, SavedValuesAreReadBackUnchanged)
{
    CalSettings s = DefaultCalSettings();
    // Values whose seven-digit text would not tell them from a neighbour, and tiny and huge ones.
    s.set(CalSetting::MuFirstValidRange, 0.1f + 0.2f);
    // A float can't hold 2^24 + 1, so the literal is already 16777216. Seven significant digits
    // would store 1.677722E+07, which reads back as 16777220, a different float.
    s.set(CalSetting::MuMinTotalRange, 16777217.0f);
    s.set(CalSetting::MuMaxTailSlope, 1.0e-7f);
    // Close to the largest float, about 3.4e38, so text rounded upwards too coarsely could
    // overflow on the way back.
    s.set(CalSetting::GainSaturationThreshold, 3.0e38f);
    // Has to lie between 0.0001 and 0.1, because recalling replaces a value outside that range by
    // the default and the round trip would fail for the wrong reason.
    s.set(CalSetting::GainMaxUncertainty, 0.0123456789f);
    s.set(CalSetting::OffsetMaxUncertainty, 1.2345679f);
    SaveCalSettings(s);

    CalSettings back;
    RecallCalSettings(back);
    EXPECT_EQ(back, s);
    // Stored with "." and without the binary value's digits.
    EXPECT_EQ(GetSetting(kCal, QStringLiteral("GainOptSignal")), QStringLiteral("25000"));
    // Saving again overwrites the keys already there. 0.002f is really about 0.0020000001, yet the
    // stored text is the short ".002", without a leading zero.
    SaveCalSettings(DefaultCalSettings());
    EXPECT_EQ(GetSetting(kCal, QStringLiteral("GainMaxUncertainty")), QStringLiteral(".002"));
    EXPECT_EQ(stored().size(), 9);
}

TEST_F(CalSettingsTest, StoredTextIsReadByItsLeadingNumberAndUnusableValuesFallBackToTheDefault)
{
    struct Case {
        // Names the same setting as the enumerator below: the key is for writing the raw text, the
        // enumerator for reading the result.
        const char* key;
        const char* text;
        CalSetting setting;
        float expected;
    };
    // Text after a leading number is ignored, so "20.5 cm" gives 20.5. Text without a number,
    // zero, negatives and 1E+39, which is beyond the float range, give the default.
    // GainMaxUncertainty also has an upper bound, so 0.5 falls back to 0.002, while the lower
    // bound 0.0001 itself is kept.
    const Case cases[] = {
        {"MuMinTotalRange", "20.5 cm", CalSetting::MuMinTotalRange, 20.5f},
        {"GainOptSignal", "  24000", CalSetting::GainOptSignal, 24000.0f},
        {"MuMaxTailSlope", "1E-03", CalSetting::MuMaxTailSlope, 0.001f},
        {"GainSaturationThreshold", "abc", CalSetting::GainSaturationThreshold, 30000.0f},
        {"OffsetMaxUncertainty", "0", CalSetting::OffsetMaxUncertainty, 2.5f},
        {"MuFirstValidRange", "-1", CalSetting::MuFirstValidRange, 2.5f},
        {"GainMaxUncertainty", "0.5", CalSetting::GainMaxUncertainty, 0.002f},
        {"GainMaxUncertainty", "0.0001", CalSetting::GainMaxUncertainty, 0.0001f},
        {"GainMinHighSignal", "1E+39", CalSetting::GainMinHighSignal, 10000.0f},
    };
    for (const Case& c : cases) {
        // Leaves the case's own key as the sole one in the section; otherwise the text of an
        // earlier case would still be stored while a later one is judged.
        DeleteSetting(kCal);
        SaveSetting(kCal, QLatin1String(c.key), QLatin1String(c.text));
        CalSettings s;
        RecallCalSettings(s);
        EXPECT_EQ(s.get(c.setting), c.expected) << c.key << " " << c.text;
    }
}

TEST_F(CalSettingsTest, RestoreDefaultsShowsTheDefaultsAndStoresNothing)
{
    CalSettings s = DefaultCalSettings();
    s.set(CalSetting::GainOptSignal, 20000.0f);
    s.set(CalSetting::MuMaxTailSlope, 0.005f);
    // The model works on s itself, as accept() shows in the OK tests, so a copy is needed to prove
    // that restoring left s alone.
    const CalSettings before = s;
    CalSettingsModel model(s);
    // Shows that the boxes start from s and not from the defaults; without this the check after
    // restoreDefaults() would prove nothing.
    EXPECT_EQ(model.text(CalSetting::GainOptSignal), QStringLiteral("20000"));
    model.restoreDefaults();
    EXPECT_EQ(model.text(CalSetting::GainOptSignal), QStringLiteral("25000"));
    EXPECT_EQ(model.text(CalSetting::MuMaxTailSlope), QStringLiteral("0.001"));
    // Cancel is leaving the model alone: neither the settings nor the store changed.
    EXPECT_EQ(s, before);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::Error), 0);
}

TEST_F(CalSettingsTest, BoxesShowValuesRoundedToSixSignificantDigits)
{
    CalSettings s = DefaultCalSettings();
    s.set(CalSetting::MuFirstValidRange, 2.3456789f);
    // The nearest float is about 6000.3999, which six significant digits bring back to 6000.4. In
    // the same way 2.3456789 is cut to 2.34568.
    s.set(CalSetting::GainMinHighSignal2, 6000.4f);
    CalSettingsModel model(s);
    EXPECT_EQ(model.text(CalSetting::GainMaxUncertainty), QStringLiteral("0.002"));
    EXPECT_EQ(model.text(CalSetting::MuFirstValidRange), QStringLiteral("2.34568"));
    EXPECT_EQ(model.text(CalSetting::GainMinHighSignal2), QStringLiteral("6000.4"));
}

TEST_F(CalSettingsTest, OkStoresTypedValuesRegionalOrWithAPoint)
{
    // Set before the model is built, so that the boxes are filled with a decimal comma. TearDown
    // puts the saved locale back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CalSettings s = DefaultCalSettings();
    CalSettingsModel model(s);
    EXPECT_EQ(model.text(CalSetting::MuFirstValidRange), QStringLiteral("2,5"));
    model.setText(CalSetting::MuFirstValidRange, QStringLiteral("3,25"));
    // In German the point is the group separator, yet it is taken as a decimal point here, and the
    // blanks around the number are ignored.
    model.setText(CalSetting::GainMaxUncertainty, QStringLiteral(" 0.004 "));
    model.setText(CalSetting::GainSaturationThreshold, QStringLiteral("29000"));
    EXPECT_FALSE(model.accept().has_value());

    CalSettings expected = DefaultCalSettings();
    expected.set(CalSetting::MuFirstValidRange, 3.25f);
    expected.set(CalSetting::GainMaxUncertainty, 0.004f);
    expected.set(CalSetting::GainSaturationThreshold, 29000.0f);
    EXPECT_EQ(s, expected);
    // The store keeps a point whatever the locale is, so a file written under one regional setting
    // can be read under another; the recall below runs with German still active.
    EXPECT_EQ(GetSetting(kCal, QStringLiteral("MuFirstValidRange")), QStringLiteral("3.25"));
    CalSettings back;
    RecallCalSettings(back);
    EXPECT_EQ(back, expected);
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::Error), 0);
}

TEST_F(CalSettingsTest, OkRefusesUnusableTextNamingTheSettingAndItsRangeAndStoresNothing)
{
    struct Case {
        CalSetting setting;
        const char* typed;
        const char* message;
    };
    // Empty text counts as no number, and 1e39 is refused because it overflows a float.
    // GainMaxUncertainty is the setting here with two bounds, so its message names the range;
    // 0.00009 and 0.11 lie just outside it.
    const Case cases[] = {
        {CalSetting::GainSaturationThreshold, "abc",
         "The Gain setting \"Saturation Threshold\" (counts) must be a number greater than 0."},
        {CalSetting::OffsetMaxUncertainty, "0",
         "The Offset setting \"Maximum uncertainty\" (counts) must be a number greater than 0."},
        {CalSetting::MuMinTotalRange, "-15",
         "The Mu setting \"Minimum Total Range\" (cm) must be a number greater than 0."},
        {CalSetting::MuMaxTailSlope, "", "The Mu setting \"Maximum Tail Slope\" (per cm) must be a number greater than 0."},
        {CalSetting::GainMinHighSignal, "1e39",
         "The Gain setting \"Minimum High Signal\" (counts) must be a number greater than 0."},
        {CalSetting::GainMaxUncertainty, "0",
         "The Gain setting \"Maximum uncertainty\" (per count) must be a number from 0.0001 to 0.1."},
        {CalSetting::GainMaxUncertainty, "0.00009",
         "The Gain setting \"Maximum uncertainty\" (per count) must be a number from 0.0001 to 0.1."},
        {CalSetting::GainMaxUncertainty, "0.11",
         "The Gain setting \"Maximum uncertainty\" (per count) must be a number from 0.0001 to 0.1."},
    };
    for (const Case& c : cases) {
        // Drops the message of the previous case. The comparison with a one-element list then also
        // proves that a refusal reports exactly one error.
        ui_.clear();
        CalSettings s = DefaultCalSettings();
        CalSettingsModel model(s);
        // A good change elsewhere is not kept either.
        model.setText(CalSetting::GainOptSignal, QStringLiteral("24000"));
        model.setText(c.setting, QString::fromUtf8(c.typed));
        const std::optional<CalSetting> refused = model.accept();
        // An assertion that stops the test, because dereferencing an empty optional on the next
        // line would be undefined behaviour.
        ASSERT_TRUE(refused.has_value()) << c.typed;
        EXPECT_EQ(*refused, c.setting);
        EXPECT_EQ(ui_.errors(), QStringList{QString::fromUtf8(c.message)});
        // GainOptSignal is declared before GainMaxUncertainty and OffsetMaxUncertainty, so a model
        // that applied values one by one would already have kept 24000 when it reached the bad
        // text. Everything has to be checked before anything is written.
        EXPECT_EQ(s, DefaultCalSettings());
        EXPECT_TRUE(stored().isEmpty());
    }
}

TEST_F(CalSettingsTest, TheGainUncertaintyBoundsThemselvesAreAccepted)
{
    // Both bounds are inclusive, and the comparison has to be made in float. Widened to double,
    // 0.1f is about 0.1000000015 and 0.0001f about 0.0000999999997, so double bounds would refuse
    // both.
    for (const char* typed : {"0.0001", "0.1"}) {
        CalSettings s = DefaultCalSettings();
        CalSettingsModel model(s);
        model.setText(CalSetting::GainMaxUncertainty, QString::fromLatin1(typed));
        EXPECT_FALSE(model.accept().has_value()) << typed;
        EXPECT_EQ(s.GainMaxUncertainty(), QString::fromLatin1(typed).toFloat());
    }
}

} // namespace
