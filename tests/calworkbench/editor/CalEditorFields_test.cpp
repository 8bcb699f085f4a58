// The calibration editor's field table without a window: number texts, the layout per
// instrument type, reading typed texts and writing them into a calibration.
#include "calibration/CalibrationData.h"
#include "calworkbench/editor/CalEditorFields.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <set>

using namespace qm;

namespace {

// Whole numbers keep all their digits, other values are rounded to six significant ones, and very
// large or small values change to an exponent of at least two digits.
TEST(CalNumberText, SixSignificantDigitsWholeNumbersInFullExponentBeyondTheRange)
{
    // The edges lie between neighbouring cases: 0.0001 is written out while 0.00001 becomes 1E-05,
    // and 1234567 keeps its seven digits while 123456.7 is rounded to 123457. 1e15 + 0.5 is not
    // whole, so it is rounded to six digits and loses its half.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1234567, "1234567"},          // a count keeps every digit
        {-2147483648.0, "-2147483648"},
        {1234.5678, "1234.57"},
        {0.5, "0.5"},
        {-0.25, "-0.25"},
        {123456.7, "123457"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.23456789e-7, "1.23457E-07"},
        {1.5e20, "1.5E+20"},
        {-2.5e-300, "-2.5E-300"},
        {1e15 + 0.5, "1E+15"},
        {6.91, "6.91"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalNumberText(c.value).toStdString(), c.text) << c.value;
}

TEST(CalNumberText, TimesAndDepthsAsTheGeneralTabShowsThem)
{
    // A default-constructed time is invalid, which stands for a calibration time that was not set.
    EXPECT_EQ(CalTimeText(QDateTime()), "unknown");
    EXPECT_EQ(CalTimeText(QDateTime(QDate(2009, 2, 13), QTime(23, 31, 30), Qt::UTC)), "02/13/09 23:31:30");
    // The depth text begins with a space and ends with the unit. Unlike CalNumberText it drops the
    // zero before the decimal point, so 0.5 is " .5 m".
    EXPECT_EQ(MaxDepthText(200), " 200 m");
    EXPECT_EQ(MaxDepthText(12.5f), " 12.5 m");
    EXPECT_EQ(MaxDepthText(0.5f), " .5 m");
    // A depth of 0 means not set, so it has no unit and no number.
    EXPECT_EQ(MaxDepthText(0), "unknown");
}

// One row per type code, written out by hand: tabs and the backscattering tab's caption, the
// channel selector's range, the offset kinds offered, the fluorescence channels (1-based), and
// the fields hidden on the first channel.
struct TypeRow {
    int type;
    std::array<bool, 5> tabs; // General, Backscattering, Depth, Attenuation, File
    const char* backscatter;
    bool selector;
    // Also the upper limit of the channel loop in the test, which counts from 1.
    int channels;
    std::array<bool, 3> offsets;
    // Counted from 1, while LayoutFor takes the channel from 0: entry 7 is checked with index 6.
    std::set<int> fluorescence;
    // Read both ways: a field listed here must be hidden and a field not listed must be shown, so
    // a new field counts as shown until it is added.
    std::set<CalField> hidden;
    CalTab firstTab;
};

const std::set<CalField> kNoDepthCoeffs{CalField::KDepthCoeff1, CalField::KDepthThresh, CalField::KDepthCoeff2};
// Makes the hidden set larger: the result is s together with more. The set is taken by value, so
// the shared constant stays as it is.
std::set<CalField> without(std::set<CalField> s, std::initializer_list<CalField> more)
{
    s.insert(more);
    return s;
}

TEST(CalLayout, OneTableOverTheTypeCodes)
{
    using F = CalField;
    // Hidden on types 0 to 2 alike; the single-channel types combine their own sets in the rows.
    const auto brillonHidden = without(kNoDepthCoeffs, {F::Chi1, F::Chi2, F::BetaPure});
    const TypeRow rows[] = {
        {0, {true, true, true, false, false}, "Backscatter/fluor.", true, 8, {true, true, true}, {7, 8}, brillonHidden, CalTab::General},
        {1, {true, true, true, false, false}, "Backscattering", true, 4, {true, true, false}, {}, brillonHidden, CalTab::General},
        {2, {true, true, true, false, false}, "Backscatter/fluor.", true, 3, {true, true, false}, {3}, brillonHidden, CalTab::General},
        {3, {true, true, true, true, false}, "Backscattering", false, 1, {false, false, false}, {}, {F::RNom}, CalTab::General},
        {4, {true, true, true, true, false}, "Backscattering", false, 1, {false, false, false}, {},
         {F::RNom, F::Chi1, F::Chi2, F::BetaPure}, CalTab::General},
        {5, {true, true, true, true, false}, "Backscattering", false, 1, {false, false, false}, {},
         {F::RNom, F::Chi1, F::Chi2, F::BetaPure}, CalTab::General},
        {6, {true, false, false, false, true}, "Backscattering", false, 1, {false, false, false}, {},
         without(kNoDepthCoeffs, {F::RNom, F::Chi1, F::Chi2, F::BetaPure}), CalTab::File},
        {7, {true, true, true, true, false}, "Backscattering", false, 1, {false, false, false}, {},
         without(kNoDepthCoeffs, {F::RNom, F::Chi1, F::Chi2, F::BetaPure}), CalTab::General},
    };
    for (const TypeRow& r : rows) {
        SCOPED_TRACE(r.type);
        // Index 0 is not a fluorescence channel in any row, so the hidden sets need not list the
        // fields that only such channels hide.
        const CalLayout l = LayoutFor(r.type, 0);
        for (int t = 0; t < kCalTabCount; ++t)
            EXPECT_EQ(l.tabShown[size_t(t)], r.tabs[size_t(t)]) << "tab " << t;
        EXPECT_EQ(l.backscatterCaption.toStdString(), r.backscatter);
        EXPECT_EQ(l.channelSelector, r.selector);
        EXPECT_EQ(l.channels, r.channels);
        EXPECT_EQ(l.offsetOptions, r.offsets);
        EXPECT_EQ(l.firstTab, r.firstTab);
        for (int i = 0; i < kCalFieldCount; ++i)
            EXPECT_EQ(l.fieldShown[size_t(i)], !r.hidden.count(FieldAt(i))) << FieldInfo(FieldAt(i)).control;
        // The layout depends on the channel as well as the type, so each one is asked for
        // separately. On type 0 channels 7 and 8 change the scale factor's caption and hide five
        // fields; channels 1 to 6 do neither.
        for (int c = 1; c <= r.channels; ++c) {
            const CalLayout at = LayoutFor(r.type, c - 1);
            const bool fl = r.fluorescence.count(c) > 0;
            EXPECT_EQ(at.fluorescence, fl) << "channel " << c;
            EXPECT_EQ(at.beta2bbCaption, fl ? QStringLiteral("Fl Scale Factor") : QStringLiteral("bb/Beta"));
            for (CalField f : {F::Sigma1, F::Sigma2, F::Sigma3, F::SigmaExp, F::MuRho})
                EXPECT_EQ(at.fieldShown[size_t(f)], !fl) << FieldInfo(f).control << " channel " << c;
        }
    }
}

TEST(CalLayout, IdentityBoxesAreNeverEditableAndThePadlockLocksEveryOther)
{
    // These fields stay closed even with the padlock open.
    const std::set<CalField> identity{CalField::Model, CalField::Label, CalField::Serial, CalField::Config,
                                      CalField::ChanName, CalField::Lambda};
    for (int i = 0; i < kCalFieldCount; ++i) {
        const CalField f = FieldAt(i);
        SCOPED_TRACE(FieldInfo(f).control);
        // The second argument is the locked state: when true no field can be edited, when false
        // all but the identity fields can.
        EXPECT_FALSE(FieldEditable(f, true));
        EXPECT_EQ(FieldEditable(f, false), !identity.count(f));
    }
}

TEST(ReadFieldText, RefusesWhatDoesNotFitAndNamesTheFieldAndItsRange)
{
    const struct {
        CalField field;
        const char* text;
        // Counted from 0, while the message counts from 1: index 1 is reported as "channel 2".
        // Fields that belong to no channel pass -1, and their message names none.
        int channel;
        bool ok;
        double value;
        // A part of the expected message; looked at only when the text is refused.
        const char* inMessage;
    } cases[] = {
        {CalField::Gain1, "abc", 1, false, 0, "\"abc\" cannot be stored as Gain 1 of channel 2: it must be a number."},
        {CalField::Gain1, "", 1, false, 0, "Gain 1 of channel 2"},
        {CalField::Gain2, " 3.5 ", 0, true, 3.5, ""},
        {CalField::Offset1, "70000", 0, false, 0, "Offset 1 of channel 1: it must be a number from -32768 to 32767."},
        {CalField::Offset1, "", 0, true, 0, ""},
        {CalField::Offset3, "12.5", 0, true, 12, ""},
        {CalField::TrAir, "3000000000", -1, false, 0, "Trans Air: it must be a number from -2147483648 to 2147483647."},
        {CalField::TrAir, "2147483647", -1, true, 2147483647.0, ""},
        {CalField::TrPure, "2.5", -1, true, 2, ""},
        {CalField::KLambda, "3.5", -1, true, 4, ""},
        {CalField::MuRho, "unknown", 0, true, 0, ""},
        {CalField::MuRho, "", 0, true, 0, ""},
        {CalField::Sigma1, "1e-3", 2, true, 0.001, ""},
        {CalField::Sigma1, "x", 2, false, 0, "as Sigma k1 of channel 3"},
        {CalField::PathLength, "1e39", -1, false, 0, "Path Length: it must be a number from -3.40282E+38 to 3.40282E+38."},
        {CalField::PathLength, "0.1", -1, true, double(0.1f), ""},
        {CalField::Mu, "1e400", 0, false, 0, "Mu of channel 1"},
    };
    // Whole-number fields round halves to the even neighbour: 12.5 gives 12, 2.5 gives 2 and 3.5
    // gives 4. Ranges follow the storage: 16 bits for offsets, 32 bits for transmission counts,
    // single precision for the path length, which is why 0.1 comes back as double(0.1f). An empty
    // text is 0 for an offset or MuRho but is refused for a gain.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FieldInfo(c.field).control) + " \"" + c.text + "\"");
        const FieldReading r = ReadFieldText(c.field, QString::fromLatin1(c.text), c.channel);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value, c.value);
        } else {
            EXPECT_TRUE(r.message.contains(QString::fromLatin1(c.inMessage))) << r.message.toStdString();
        }
    }
    // A text field is passed on as typed; the spaces around it are not trimmed as they are for
    // numbers.
    const FieldReading comment = ReadFieldText(CalField::Comment, QStringLiteral(" as typed "), -1);
    EXPECT_TRUE(comment.ok);
    EXPECT_EQ(comment.text, " as typed ");
}

TEST(WriteField, EveryWritableFieldLandsWhereItsBoxReadsIt)
{
    CalibrationDataClass cal;
    cal.DeviceType = TypeMerlin;
    // Goes up with each field, so a value left over from an earlier field is not taken for the new
    // one. Whole numbers are used so that integer fields store them without rounding.
    double v = 1;
    for (int i = 0; i < kCalFieldCount; ++i) {
        const CalField f = FieldAt(i);
        const CalFieldInfo& info = FieldInfo(f);
        // Read-only fields would not take the value, and text fields do not use the number; both
        // are checked after the loop.
        if (!info.writable || info.kind == FieldKind::Text)
            continue;
        SCOPED_TRACE(info.control);
        v += 1;
        // For the offset fields the kind selects where the value goes, so each kind gets its own
        // number. The other fields have to give back the written value under any kind.
        for (OffsetKind kind : {OffsetKind::Dark, OffsetKind::Nominal, OffsetKind::Fluorescence}) {
            FieldReading r;
            r.ok = true;
            r.value = v + int(kind);
            WriteField(cal, f, 0, kind, r);
            EXPECT_EQ(FieldValue(cal, f, 0, kind), v + int(kind));
        }
    }
    FieldReading text;
    text.ok = true;
    text.text = QStringLiteral("note");
    WriteField(cal, CalField::Comment, 0, OffsetKind::Dark, text);
    EXPECT_EQ(cal.Comment, "note");
    // Read-only fields are never written.
    text.text = QStringLiteral("XX-1");
    // The reading is valid, so it is the field itself that makes WriteField leave the serial
    // number alone.
    WriteField(cal, CalField::Serial, 0, OffsetKind::Dark, text);
    EXPECT_EQ(cal.SerialNum, "");
}

TEST(FieldText, OffsetsMuRhoAndMuAsTheBoxesShowThem)
{
    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon6;
    // With no offset set anywhere the box is blank, which keeps "not set" apart from an offset of
    // 0.
    EXPECT_EQ(FieldText(cal, CalField::Offset1, 0, OffsetKind::Dark), "");
    EXPECT_EQ(FieldText(cal, CalField::MuRho, 0, OffsetKind::Dark), "unknown");
    // One nominal offset, on channel index 2, is enough to change the dark offset of channel index
    // 0 from blank to "0" below.
    cal.setNomOffset(2, 3, 311);
    EXPECT_EQ(FieldText(cal, CalField::Offset1, 0, OffsetKind::Dark), "0");
    EXPECT_EQ(FieldText(cal, CalField::Offset3, 2, OffsetKind::Nominal), "311");
    cal.setMu(1, 0, 1.1e-7);
    EXPECT_EQ(FieldText(cal, CalField::Mu, 1, OffsetKind::Dark), "1.1E-07");
    EXPECT_EQ(FieldText(cal, CalField::Model, 0, OffsetKind::Dark), "Brillon-6");
}

TEST(EditorOnlyDifferences, ScaleFactorsAndTransmissionCountsThatCompareDoesNotSee)
{
    CalibrationDataClass a;
    a.DeviceType = TypeBrillon6;
    CalibrationDataClass b;
    // Makes the two equal again before each change, so that each check sees one difference only.
    b.Copy(a);
    EXPECT_EQ(EditorOnlyDifferences(a, b), 0);
    b.setBeta2bb(0, 7);
    EXPECT_EQ(EditorOnlyDifferences(a, b), CalCategory::Mu);
    b.Copy(a);
    // The category depends on the channel: index 6 is channel 7, a fluorescence channel on this
    // type, while index 0 above counts under Mu.
    b.setBeta2bb(6, 2);
    EXPECT_EQ(EditorOnlyDifferences(a, b), CalCategory::FluorescenceMu);
    b.Copy(a);
    b.setTrAir(0, 5);
    EXPECT_EQ(EditorOnlyDifferences(a, b), CalCategory::AttenuationParams);
    // At this point the two still differ in the air transmission count, and Compare over all
    // categories reports nothing. That gap is what EditorOnlyDifferences covers.
    EXPECT_EQ(a.Compare(b, CalCategory::All), 0);
}

} // namespace

namespace {

// The user's locale decides the decimal sign, both ways; its digit grouping is never read.
TEST(CalNumberText, TheLocalDecimalSignBothWays)
{
    // The default locale is global and there is no fixture here, so the test restores it itself.
    // The checks in between are EXPECTs, which do not leave the test early and skip that.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CalNumberText(0.5), "0,5");
    EXPECT_EQ(CalNumberText(1.23456789e-7), "1,23457E-07");
    EXPECT_EQ(CalNumberText(1234567), "1234567");
    EXPECT_EQ(ReadFieldText(CalField::Gain2, QStringLiteral("3,25"), 0).value, 3.25);
    // In German the point is the grouping sign, so the text is refused rather than read as 1234 or
    // 1.234.
    EXPECT_FALSE(ReadFieldText(CalField::Gain2, QStringLiteral("1.234"), 0).ok);
    EXPECT_FALSE(ReadFieldText(CalField::Gain2, QStringLiteral("3.25"), 0).ok);
    // The last two checks need a saved locale that writes the decimal sign as a point; with it,
    // the comma is the sign that is refused.
    QLocale::setDefault(saved);
    EXPECT_EQ(ReadFieldText(CalField::Gain2, QStringLiteral("3.25"), 0).value, 3.25);
    EXPECT_FALSE(ReadFieldText(CalField::Gain2, QStringLiteral("1,234"), 0).ok);
}

} // namespace
