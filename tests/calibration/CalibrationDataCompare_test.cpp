/*
 * Tests how calibration objects are compared, described, copied and merged. The cases build two or
 * more CalibrationDataClass objects through their setters, run Compare, Copy or Merge on them and
 * read the result back through the getters or a further Compare. A shared fixture puts the global
 * sigma parameters and file access into a known state and restores them afterwards, so the tests
 * do not depend on each other's order. Bit masks of CalCategory select what is compared or merged,
 * and channel masks narrow a merge further. Much of the later half deals with gains, because a
 * gain set on one channel can also land on a partner channel.
 */
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationDataRounding.h"

#include "calibration/ProcessingParams.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qm {
namespace {

// Written to DeviceType as plain integers and, in the partner test, cast to InstrumentType, so the
// numbers have to agree with that enumeration. The type decides how many channels and attenuation
// records Compare and Copy look at.
constexpr int kB6 = 0, kB4 = 1, kB2 = 2, kMerlin = 3, kHarrier = 6;

// Guards the process-wide state that these tests touch. A new test that changes another global has
// to save and restore it here as well, or its effect leaks into whichever test runs next.
class CalibrationCompareTest : public ::testing::Test {
protected:
    // The globals are saved before they are overwritten; in the other order TearDown would restore
    // the test values. bTilde gets a fixed value on top of default parameters, so results do not
    // depend on what an earlier test left behind.
    void SetUp() override
    {
        savedParams_ = SigmaParams;
        savedAccess_ = calibrationFileAccess();
        SigmaParams = SigmaParamsType{};
        SigmaParams.bTilde.Value = 0.02;
        ui_.install();
    }
    // GoogleTest runs this even after a fatal assertion has ended the test body, so a failed
    // ASSERT does not leave the altered globals in place.
    void TearDown() override
    {
        SigmaParams = savedParams_;
        setCalibrationFileAccess(savedAccess_);
    }

    // A member rather than a local of SetUp, so that the installed object stays alive through the
    // test body and TearDown.
    ScriptedInteraction ui_;

private:
    SigmaParamsType savedParams_;
    CalibrationFileAccess savedAccess_;
};

using Edit = std::function<void(CalibrationDataClass&)>;

// One row of the comparison table: two objects get the same starting edit, then one of them gets a
// further edit, and the row names the category bits that the difference must raise.
struct CompareCase {
    const char* what;
    int type;
    Edit base;   // applied to both objects
    Edit other;  // applied to the second object only
    // Zero means that the difference has to go unreported, either because it is within tolerance
    // or because the value is not looked at for this type.
    int32_t expected;
};

// Each row is checked with three masks, so it proves that the right category is raised and also
// that no other one is.
TEST_F(CalibrationCompareTest, EachCategoryLooksAtItsOwnValuesWithItsTolerance)
{
    // A do-nothing lambda instead of an empty std::function, since calling an empty one throws
    // std::bad_function_call.
    const Edit none = [](CalibrationDataClass&) {};
    // Many rows come in pairs on either side of a limit. For MuRho, 0.100 against 0.102 counts as
    // equal and 0.1021 does not; channel 6 of the six-channel type allows 0.005 instead. Other
    // values are rounded first: depth offsets 1.234 and 1.231 both become 1.23, while 1.236
    // becomes 1.24, and temperatures 20.04 and 19.96 both become 20.0. Further rows pin down what
    // the device type hides, such as gains of channel 5 on a four-channel sensor.
    const std::vector<CompareCase> cases = {
        {"comment", kB6, none, [](auto& c) { c.Comment = QStringLiteral("x"); }, CalCategory::Comment},
        {"mu same at 6 digits", kB6, [](auto& c) { c.setMu(0, 0, 1.234567); },
         [](auto& c) { c.setMu(0, 0, 1.2345671); }, 0},
        {"mu differs", kB6, [](auto& c) { c.setMu(0, 0, 1.234567); },
         [](auto& c) { c.setMu(0, 0, 1.23458); }, CalCategory::Mu},
        {"MuRho within 0.002", kB6, [](auto& c) { c.setMuRho(1, 0.100); },
         [](auto& c) { c.setMuRho(1, 0.102); }, 0},
        {"MuRho beyond 0.002", kB6, [](auto& c) { c.setMuRho(1, 0.100); },
         [](auto& c) { c.setMuRho(1, 0.1021); }, CalCategory::Mu},
        {"fluorescence MuRho within 0.005", kB6, [](auto& c) { c.setMuRho(6, 0.100); },
         [](auto& c) { c.setMuRho(6, 0.105); }, 0},
        {"fluorescence MuRho beyond 0.005", kB6, [](auto& c) { c.setMuRho(6, 0.100); },
         [](auto& c) { c.setMuRho(6, 0.1051); }, CalCategory::FluorescenceMu},
        {"fluorescence Mu", kB6, none, [](auto& c) { c.setMu(7, 0, 2.0); }, CalCategory::FluorescenceMu},
        {"dark offset", kB6, none, [](auto& c) { c.setDarkOffset(2, 3, 5); }, CalCategory::Offset},
        {"nominal offset", kB4, none, [](auto& c) { c.setNomOffset(3, 5, 5); }, CalCategory::Offset},
        {"fluorescence offset, six channels", kB6, none, [](auto& c) { c.setFlOffset(7, 1, 5); }, CalCategory::Offset},
        {"fluorescence offset, four channels", kB4, none, [](auto& c) { c.setFlOffset(1, 1, 5); }, 0},
        {"offset at gain index 0", kB6, none, [](auto& c) { c.setDarkOffset(1, 0, 5); }, 0},
        {"gain within 0.001", kB6, [](auto& c) { c.setGain(2, 2, 10.0); },
         [](auto& c) { c.setGain(2, 2, 10.0005); }, 0},
        {"gain beyond 0.001", kB6, [](auto& c) { c.setGain(2, 2, 10.0); },
         [](auto& c) { c.setGain(2, 2, 10.002); }, CalCategory::Gain},
        {"gain of a channel the type lacks", kB4, none, [](auto& c) { c.setGain(5, 2, 3.0); }, 0},
        {"nominal reference", kB6, none, [](auto& c) { c.setRNominal(0, 2.0); }, CalCategory::Reference},
        {"reference offset", kB6, none, [](auto& c) { c.setROutOff(7, 3.0); }, CalCategory::Reference},
        {"label", kB6, none, [](auto& c) { c.Label = QStringLiteral("L"); }, CalCategory::Identification},
        {"serial letter case", kB6, [](auto& c) { c.SerialNum = QStringLiteral("BR-1"); },
         [](auto& c) { c.SerialNum = QStringLiteral("br-1"); }, CalCategory::Identification},
        {"configuration text", kB6, none, [](auto& c) { c.ConfigNum = QStringLiteral("T1"); }, CalCategory::Identification},
        {"depth scale at 6 digits", kB6, [](auto& c) { c.DepthCal = 1.0f; },
         [](auto& c) { c.DepthCal = 1.0000001f; }, 0},
        {"depth scale differs", kB6, [](auto& c) { c.DepthCal = 1.0f; },
         [](auto& c) { c.DepthCal = 1.00001f; }, CalCategory::Depth},
        {"depth offset at 2 places", kB6, [](auto& c) { c.DepthOff = 1.234f; },
         [](auto& c) { c.DepthOff = 1.231f; }, 0},
        {"depth offset differs", kB6, [](auto& c) { c.DepthOff = 1.234f; },
         [](auto& c) { c.DepthOff = 1.236f; }, CalCategory::Depth},
        {"sigma 0", kB6, none, [](auto& c) { c.setSigma(3, 0, 0.9); }, CalCategory::PolynomialSigma},
        {"sigma 1", kB6, none, [](auto& c) { c.setSigma(3, 1, 0.5); }, CalCategory::PolynomialSigma},
        {"sigma 2", kB6, none, [](auto& c) { c.setSigma(3, 2, 0.5); }, CalCategory::PolynomialSigma},
        {"sigma exponent", kB6, none, [](auto& c) { c.setSigmaExp(3, 0.5); }, CalCategory::ExponentialSigma},
        {"attenuation wavelength", kMerlin, none, [](auto& c) { c.setKLambda(0, 650); }, CalCategory::Configuration},
        {"attenuation band", kMerlin, none, [](auto& c) { c.setKDeltaLambda(0, 20); }, CalCategory::Configuration},
        {"path length", kMerlin, none, [](auto& c) { c.setKPath(0, 0.25f); }, CalCategory::Configuration},
        {"channel wavelength", kB6, none, [](auto& c) { c.setLambda(4, 532); }, CalCategory::Configuration},
        {"channel name", kB6, [](auto& c) { c.setName(4, QStringLiteral("bb(532)")); },
         [](auto& c) { c.setName(4, QStringLiteral("BB(532)")); }, CalCategory::Configuration},
        {"second attenuation record", kHarrier, none, [](auto& c) { c.setKLambda(1, 650); }, 0},
        {"attenuation calibration temperature", kMerlin, none, [](auto& c) { c.setKCalTemp(0, 20.0f); },
         CalCategory::TemperatureCoefficient},
        {"scattering calibration temperature at 1 place", kB6, [](auto& c) { c.bCalTemp = 20.04f; },
         [](auto& c) { c.bCalTemp = 19.96f; }, 0},
        {"scattering calibration temperature differs", kB6, [](auto& c) { c.bCalTemp = 20.0f; },
         [](auto& c) { c.bCalTemp = 20.1f; }, CalCategory::TemperatureCoefficient},
        {"seventh temperature coefficient", kMerlin, none, [](auto& c) { c.setKTempCoeff(0, 6, 1.0f); },
         CalCategory::TemperatureCoefficient},
        {"channel temperature coefficient", kB6, none, [](auto& c) { c.setBTempCoeff(7, 0.01); },
         CalCategory::TemperatureCoefficient},
        {"chi", kMerlin, none, [](auto& c) { c.setKChi(0, 4, 1.0f); }, CalCategory::AttenuationParams},
        {"depth coefficient", kMerlin, none, [](auto& c) { c.setKDepthCoeff(0, 6, 1.0f); }, CalCategory::AttenuationParams},
        {"first depth threshold", kMerlin, none, [](auto& c) { c.setKDepthThresh(0, 0, 5); }, CalCategory::AttenuationParams},
        {"later depth threshold", kMerlin, none, [](auto& c) { c.setKDepthThresh(0, 1, 5); }, 0},
        {"pure-water absorption", kMerlin, none, [](auto& c) { c.setAPure(0, 0.01f); }, CalCategory::AttenuationParams},
        {"pure-water scattering", kMerlin, none, [](auto& c) { c.setBetaPure(0, 0.01f); }, CalCategory::AttenuationParams},
        {"values no category looks at", kB6, none,
         [](auto& c) { c.setBeta2bb(0, 6.8); c.setBb2c(0, 3.0); c.setBDeltaLambda(0, 10); c.MaxDepth = 200.0f; },
         0},
    };
    for (const CompareCase& k : cases) {
        // Fresh objects for each row, so that no edit carries over into the next one.
        CalibrationDataClass x, s;
        // Both objects get the type before any edit, so the type itself is not a difference and
        // the setters already see the right one.
        x.DeviceType = s.DeviceType = k.type;
        k.base(x);
        k.base(s);
        k.other(s);
        // A mask of -1 has every bit set and so asks for all categories at once.
        EXPECT_EQ(x.Compare(s, -1), k.expected) << k.what;
        EXPECT_EQ(x.Compare(s, 0), 0) << k.what;
        // Asks for everything except the expected category, which shows that the edit does not
        // spill into a second one. For rows expecting 0 the mask is -1 again and repeats the first
        // check.
        EXPECT_EQ(x.Compare(s, ~k.expected), 0) << k.what;
    }
}

// The third argument-free case, an object against itself, must give 0; after that two real
// differences show that the result is the set of differing categories cut down to the requested
// mask.
TEST_F(CalibrationCompareTest, CompareWithItselfAndResultLimitedToParts)
{
    CalibrationDataClass x;
    x.DeviceType = kB6;
    x.setGain(1, 1, 3.0);
    x.Comment = QStringLiteral("c");
    EXPECT_EQ(x.Compare(x, -1), 0);

    CalibrationDataClass s;
    s.DeviceType = kB6;
    EXPECT_EQ(x.Compare(s, -1), CalCategory::Gain | CalCategory::Comment);
    // The comment differs too but was not asked for, and Mu was asked for but does not differ, so
    // just the gain bit remains.
    EXPECT_EQ(x.Compare(s, CalCategory::Gain | CalCategory::Mu), CalCategory::Gain);
    EXPECT_EQ(x.Compare(s, 0), 0);
}

// The order of the names is fixed by the function and is not alphabetical: "mu" comes before
// "comment", and "exponential sigma" follows "identification". Text shown to users or matched
// elsewhere would change if the order did.
TEST_F(CalibrationCompareTest, ChangedDescriptionNamesTheCategoriesInItsFixedOrder)
{
    struct Case { int32_t changed; const char* text; };
    // The last row sets all 32 bits but yields thirteen names, so bits without a name add neither
    // text nor a stray separator. The first row shows that no changes give an empty string.
    const Case cases[] = {
        {0, ""},
        {0x201, "attenuation params, mu"},
        {0x40, "exponential sigma"},
        {0x4 | 0x1000, "fluorescence mu, gain"},
        {-1, "attenuation params, mu, comment, configuration, depth, fluorescence mu, gain, "
             "identification, exponential sigma, offset, polynomial sigma, reference, "
             "temperature coefficient"},
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        // The mask is written directly, so the text is tested without relying on edits to raise
        // the bits.
        cal.Changed = k.changed;
        EXPECT_EQ(cal.ChangedDescription(), QString::fromLatin1(k.text)) << k.changed;
    }
}

// ---- Copy ------------------------------------------------------------------------------------

TEST_F(CalibrationCompareTest, CopyOfATwoChannelSensorGivesTheThirdChannelTheSecondsGains)
{
    // On this type a gain set on channel 1 is passed on to channel 2, but not the other way round.
    // The source is deliberately brought into a state where the two differ, to show which one wins
    // in the copy.
    CalibrationDataClass src;
    src.DeviceType = kB2;
    for (int g = 1; g <= 5; ++g)
        src.setGain(2, g, 7.0 * g);
    // Through the partner: channel 1's set also lands on channel 2.
    src.setGain(1, 3, 1.23456789);
    src.setGain(2, 3, 9.0); // channel 2 on its own (it has no partner)

    CalibrationDataClass dst;
    dst.Copy(src);
    // In the source, channel 2 holds 7, 14, 9, 28 and 35. None of these survive, because the copy
    // sets channel 1's gains through the setter and they land on channel 2 as well.
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(dst.gain(2, g), dst.gain(1, g)) << g;
    // 1.23456789 comes back rounded to six decimal places. The 9.0 set on channel 2 has not found
    // its way back to channel 1.
    EXPECT_EQ(dst.gain(1, 3), 1.234568);
    // Channel 1's first gain was not set in the source, so this is the default, and it has
    // replaced the 7.0 on channel 2.
    EXPECT_EQ(dst.gain(1, 1), 1.0);
}

// Splits the fields into those a copy carries over and those that describe an editing session,
// which the target keeps at their initial values.
TEST_F(CalibrationCompareTest, CopyTakesIdentityAndFileNamesButNotEditingState)
{
    CalibrationFileAccess access;
    // Replaces the disk lookup, so the choice between saved and source file name depends on this
    // one name and not on the machine's files. TearDown puts the real access back.
    access.fileExists = [](const QString& p) { return p == QStringLiteral("written.cal"); };
    setCalibrationFileAccess(access);

    CalibrationDataClass src;
    src.DeviceType = kB4;
    src.SerialNum = QStringLiteral("R4-0042");
    src.Label = QStringLiteral("lab");
    src.ConfigNum = QStringLiteral("cfg");
    src.Comment = QStringLiteral("comment");
    src.MaxDepth = 200.0f;
    src.bCalTemp = 21.5f;
    src.DepthCal = 1.5f;
    src.DepthOff = -0.25f;
    src.CalTime = QDateTime(QDate(2009, 2, 3), QTime(12, 34, 56), Qt::UTC);
    // This and the next three assignments give the fields that must not be copied a value
    // different from their default; otherwise the checks below could not tell copying from leaving
    // alone.
    src.ModificationTime = QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC);
    src.Changed = 0x4;
    src.Editing = true;
    src.kp1 = 3.0f;
    src.setSourceFileName(QStringLiteral("source.cal"));
    src.setSavedFileName(QStringLiteral("written.cal"));

    CalibrationDataClass dst;
    dst.Copy(src);
    EXPECT_EQ(dst.DeviceType, kB4);
    EXPECT_EQ(dst.SerialNum, src.SerialNum);
    EXPECT_EQ(dst.Label, src.Label);
    EXPECT_EQ(dst.ConfigNum, src.ConfigNum);
    EXPECT_EQ(dst.Comment, src.Comment);
    EXPECT_EQ(dst.MaxDepth, 200.0f);
    EXPECT_EQ(dst.bCalTemp, 21.5f);
    EXPECT_EQ(dst.DepthCal, 1.5f);
    EXPECT_EQ(dst.DepthOff, -0.25f);
    EXPECT_EQ(dst.CalTime, src.CalTime);
    EXPECT_TRUE(dst.ModificationTime.isNull());
    EXPECT_EQ(dst.Changed, 0);
    EXPECT_FALSE(dst.Editing);
    EXPECT_EQ(dst.kp1, 0.0f);
    EXPECT_EQ(dst.SourceFile(), QStringLiteral("source.cal"));
    EXPECT_EQ(dst.savedFileName(), QStringLiteral("written.cal"));

    src.setSavedFileName(QStringLiteral("deleted.cal")); // gone: the source file stands in
    // Copies a second time into the same target, so the saved name from the first copy has to be
    // replaced, not merely left standing.
    dst.Copy(src);
    EXPECT_EQ(dst.savedFileName(), QStringLiteral("source.cal"));
}

// The source fills nearly every field of channel 4 with a distinct value, and the target starts
// with flags of its own, so a field that is skipped or a flag that is merely added to shows up.
TEST_F(CalibrationCompareTest, CopyTakesChannelRecordsAsTheyAreIncludingLinkFlags)
{
    CalibrationDataClass src;
    src.DeviceType = kB6;
    src.setChEx(0, 1);
    src.setChEx(3, 1);  // virtual ...
    src.setChEx(3, 0);  // ... and stays flagged after the link goes
    // No wavelength is set anywhere in this test. The 532 read back from lambda(4) comes from the
    // number in this name.
    src.setName(4, QStringLiteral("bb(532)"));
    src.setMu(4, 2, 0.25);
    src.setMuRho(4, 0.3);
    src.setSigma(4, 1, 0.4);
    src.setSigma(4, 2, 0.05);
    src.setSigmaExp(4, 0.7);
    src.setROutOff(4, 3.0);
    src.setRNominal(4, 2.0);
    src.setBeta2bb(4, 6.8);
    src.setBb2c(4, 5.0);
    src.setBTempCoeff(4, 0.002);
    src.setBDeltaLambda(4, 10);
    src.setDarkOffset(4, 5, 11);
    src.setNomOffset(4, 1, 12);
    src.setFlOffset(7, 2, 13);

    CalibrationDataClass dst;
    // These flags on the target must disappear, as a copy replaces the link state of a channel
    // instead of combining it with the old one.
    dst.setChEx(4, 1);
    dst.setChEx(5, 5); // dst's own flags on channel 5 ...
    dst.setChRep(5, 6);
    dst.setGain(10, 1, 42.0); // ... and a channel beyond the source's type
    dst.Copy(src);

    EXPECT_EQ(dst.Compare(src, -1), 0);
    EXPECT_EQ(dst.ChEx(3), 0);
    // The virtual mark is separate from the link number: ChEx(3) reads 0, yet the mark is still
    // carried over.
    EXPECT_TRUE(dst.IsVirtualChannel(3));
    EXPECT_FALSE(dst.IsSharedReceiver(5)); // copied, not kept
    EXPECT_EQ(dst.IsExcitationForChannel(4), 0);
    EXPECT_EQ(dst.ChEx(4), 0);
    EXPECT_EQ(dst.MuGain(4), 2);
    EXPECT_EQ(dst.lambda(4), 532);
    EXPECT_EQ(dst.a(4), src.a(4));
    EXPECT_EQ(dst.bbTilde(4), src.bbTilde(4));
    // Setting the exponent in the source switched the channel to the exponential form, and that
    // choice travels with the values.
    EXPECT_TRUE(dst.UseSigmaExp(4));
    EXPECT_EQ(dst.beta2bb(4), 6.8);
    EXPECT_EQ(dst.bb2c(4), 5.0);
    EXPECT_EQ(dst.bDeltaLambda(4), 10);
    EXPECT_EQ(dst.FlOffset(7, 2), 13);
    EXPECT_EQ(dst.gain(10, 1), 42.0); // outside the source's channels: kept
}

// The number of attenuation records copied depends on the source's type: none, one or two. Records
// past that number keep what the target had.
TEST_F(CalibrationCompareTest, CopyOfAttenuationRecordsFollowsTheFamily)
{
    struct Case { int type; int records; };
    const Case cases[] = {{kB6, 0}, {kMerlin, 1}, {kHarrier, 2}};
    for (const Case& k : cases) {
        CalibrationDataClass src;
        src.DeviceType = k.type;
        // All three records are filled whatever the type, so a copy that took too many would be
        // noticed.
        for (int r = 0; r < 3; ++r) {
            src.setKLambda(r, 650 + r);
            src.setTrAir(r, 1000 + r);
            src.setKTempCoeff(r, 1, 0.5f);
        }
        CalibrationDataClass dst;
        // Marks the third record of the target. No type in the table copies it, so 7 has to
        // survive in each case, where a reset would leave 0.
        dst.setKLambda(2, 7);
        dst.Copy(src);
        for (int r = 0; r < 3; ++r) {
            const bool copied = r < k.records;
            // For kMerlin the three records read 650, 0 and 7; for kHarrier 650, 651 and 7. The 0
            // is a target record that was neither set nor copied.
            EXPECT_EQ(dst.KLambda(r), copied ? 650 + r : (r == 2 ? 7 : 0)) << k.type << " " << r;
            EXPECT_EQ(dst.TrAir(r), copied ? 1000 + r : 0);
        }
    }
}

// Coefficients of the second record are entered unnormalised and must come out divided by the
// polynomial's value at its reference point. The remaining fields are plain values and must pass
// through unchanged.
TEST_F(CalibrationCompareTest, CopiedHarrierPolynomialsReadTheSameAndAreNormalised)
{
    CalibrationDataClass src;
    src.DeviceType = kHarrier;
    src.setKkT(1, 0, 2.0);
    src.setKkT(1, 1, 1.0);
    // The divisor is 2.0 + 1.0 * 2.0 = 4, so the coefficients 2.0 and 1.0 become 0.5 and 0.25.
    src.setKTPW(1, 2.0f); // divisor 4
    src.setKP(1, 1, 7.0f);
    src.setKP(1, 2, 2.0f);
    src.setKkTauP(1, 0, 1.0);
    // With the 1.0 above, the divisor is 1.0 + 0.25 * 4 = 2, so the pair becomes 0.5 and 0.125.
    src.setKkTauP(1, 2, 0.25); // divisor 2
    src.setKCalTemp(1, 20.0f);
    src.setKTempCoeff(1, 0, 1.0f);
    src.setKTempCoeff(1, 1, 0.1f);
    src.setKTau0(1, 1.5);
    src.setKL(1, 0.25f);
    src.setKS0(1, 100);
    src.setKR0(1, 200);
    src.setKkTauPX(1, 9.0f);

    CalibrationDataClass dst;
    dst.Copy(src);
    EXPECT_EQ(dst.KkT(1, 0), 0.5);
    EXPECT_EQ(dst.KkT(1, 1), 0.25);
    EXPECT_EQ(dst.KkTauP(1, 0), 0.5);
    EXPECT_EQ(dst.KkTauP(1, 2), 0.125);
    EXPECT_EQ(dst.KP(1, 1), 7.0f);
    EXPECT_EQ(dst.KTPW(1), 2.0f);
    // 1.0 + 0.1 * 20.0 = 3. The comparison allows a small error because 0.1f is not exact in
    // binary.
    EXPECT_NEAR(dst.KTempNormCoeff(1), 3.0, 1e-6);
    EXPECT_EQ(dst.KTau0(1), 1.5);
    EXPECT_EQ(dst.KL(1), 0.25f);
    EXPECT_EQ(dst.KS0(1), 100);
    EXPECT_EQ(dst.KR0(1), 200);
    EXPECT_EQ(dst.KkTauPX(1), 9.0f);

    // The copy holds the normalised coefficients, so a copy of the copy reads the same.
    CalibrationDataClass again;
    // Normalising once more is harmless: the divisors are now 0.5 + 0.25 * 2 = 1 and 0.5 + 0.125 *
    // 4 = 1.
    again.Copy(dst);
    EXPECT_EQ(again.KkT(1, 1), 0.25);
    EXPECT_EQ(again.KkTauP(1, 2), 0.125);
}

// A receiver number that points past the channels must neither throw nor cut the copy short.
// Values of a later channel and of the object as a whole are set, so their arrival shows that the
// copy ran on.
TEST_F(CalibrationCompareTest, CopyGoesOnPastAReceiverLinkOutsideTheChannels)
{
    CalibrationDataClass src;
    src.DeviceType = kB6;
    src.setChEx(0, 2);
    src.setChRep(0, 20); // stored; only a gain set would follow it
    src.setMu(5, 0, 4.0);
    src.Label = QStringLiteral("after the bad link");
    src.setKLambda(0, 650);

    CalibrationDataClass dst;
    ASSERT_NO_THROW(dst.Copy(src));
    EXPECT_EQ(dst.Mu(5), 4.0);
    EXPECT_EQ(dst.Label, src.Label);
    // The bad number is copied as it stands rather than corrected or dropped.
    EXPECT_EQ(dst.ChRep(0), 20);
    // The default of the highest gain, still in place on a channel that neither object's gains
    // were set for.
    EXPECT_EQ(dst.gain(4, 5), 10000.0);
}

// Source and target are the same object here, so a copy that cleared the target before reading
// would lose everything. The reference has to be taken beforehand.
TEST_F(CalibrationCompareTest, CopyOfItselfChangesNothing)
{
    CalibrationDataClass cal;
    cal.DeviceType = kB6;
    cal.setGain(3, 2, 12.5);
    cal.setMu(3, 0, 0.75);
    cal.SerialNum = QStringLiteral("BR-7");
    CalibrationDataClass before;
    before.Copy(cal);
    cal.Copy(cal);
    EXPECT_EQ(cal.Compare(before, -1), 0);
    EXPECT_EQ(cal.gain(3, 2), 12.5);
}

// ---- Merge -----------------------------------------------------------------------------------

TEST_F(CalibrationCompareTest, MergeOfNothingOnlyMarksTheSourceAsMultiple)
{
    // The merger differs in type, serial number and a gain. With no category requested none of
    // that may come over, but the source name changes all the same.
    CalibrationDataClass cal, merger;
    cal.DeviceType = kB6;
    cal.setSourceFileName(QStringLiteral("a.cal"));
    merger.DeviceType = kB4;
    merger.SerialNum = QStringLiteral("R4-1");
    merger.setGain(0, 1, 5.0);
    CalibrationDataClass before;
    before.Copy(cal);
    cal.Merge(merger, 0);
    EXPECT_EQ(cal.SourceFile(), QStringLiteral("[multiple sources]"));
    // The two objects now have different source names, yet Compare gives 0: the source file is not
    // among the things it looks at.
    EXPECT_EQ(cal.Compare(before, -1), 0);
}

// A gain merge divides the merger's five gains by the merger's gain at the index where this object
// holds its Mu. In the second row that is gain 2 with the value 5, so 1, 5, 25, 125, 625 become
// 0.2, 1, 5, 25, 125.
TEST_F(CalibrationCompareTest, MergedGainsBecomeRelativeToThisObjectsMuGain)
{
    struct Case { int muGain; double merger[5]; double expected[5]; };
    const Case cases[] = {
        {2, {0.5, 1, 2, 4, 8}, {0.5, 1, 2, 4, 8}},
        {2, {1, 5, 25, 125, 625}, {0.2, 1, 5, 25, 125}},
        {1, {2, 20, 200, 2000, 20000}, {1, 10, 100, 1000, 10000}},
        {1, {0, 3, 9, 27, 81}, {0, 3, 9, 27, 81}},          // a zero divisor counts as 1
        {1, {3, 1, 1, 1, 1}, {1, 0.3333333, 0.3333333, 0.3333333, 0.3333333}}, // 0.1-1 keeps 7 digits
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal, merger;
        cal.DeviceType = kB6;
        // Set on the target, not on the merger: the target's Mu gain picks the divisor, and the
        // last check confirms that a gain merge leaves it alone.
        cal.setMu(2, k.muGain, 1.0);
        for (int g = 1; g <= 5; ++g)
            merger.setGain(2, g, k.merger[g - 1]);
        cal.Merge(merger, CalCategory::Gain);
        for (int g = 1; g <= 5; ++g)
            EXPECT_DOUBLE_EQ(cal.gain(2, g), k.expected[g - 1]) << k.muGain << " " << g;
        EXPECT_EQ(cal.MuGain(2), k.muGain);
    }
}

// These categories cover channels 0 to 11 even though the target is a two-channel type. Channel 11
// is the last one taken and channel 12 the first one ignored.
TEST_F(CalibrationCompareTest, MergeCoversTwelveChannelsForGainsSigmasAndOffsets)
{
    CalibrationDataClass cal, merger;
    cal.DeviceType = kB2; // the type does not limit these categories
    for (int c : {11, 12}) {
        merger.setGain(c, 3, 50.0);
        merger.setSigma(c, 1, 0.3);
        merger.setSigma(c, 2, 0.03);
        merger.setSigmaExp(c, 0.4);
        merger.setSigma(c, 0, 0.8);
        merger.setDarkOffset(c, 2, 21);
        merger.setNomOffset(c, 3, 22);
        merger.setFlOffset(c, 4, 23);
    }
    cal.Merge(merger, CalCategory::Gain | CalCategory::PolynomialSigma | CalCategory::Offset);
    EXPECT_EQ(cal.gain(11, 3), 50.0);
    EXPECT_EQ(cal.Sigma(11, 1), 0.3);
    EXPECT_EQ(cal.Sigma(11, 2), 0.03);
    EXPECT_EQ(cal.Sigma(11, 0), 0.8);
    EXPECT_FALSE(cal.UseSigmaExp(11)); // the exponent is another category
    EXPECT_EQ(cal.DarkOffset(11, 2), 21);
    EXPECT_EQ(cal.NomOffset(11, 3), 22);
    EXPECT_EQ(cal.FlOffset(11, 4), 23);
    // Channel 12 was filled in the merger just like channel 11, so the defaults found here show
    // where the loop ends.
    EXPECT_EQ(cal.gain(12, 3), 100.0);
    EXPECT_EQ(cal.Sigma(12, 1), 0.0);
    EXPECT_EQ(cal.DarkOffset(12, 2), 0);

    // A separate target for the exponential category. It brings the exponent together with sigma
    // 0, while sigma 1 stays at 0; sigma 0 therefore belongs to both sigma categories.
    CalibrationDataClass exp;
    exp.Merge(merger, CalCategory::ExponentialSigma);
    EXPECT_EQ(exp.SigmaExp(11), 0.4);
    EXPECT_TRUE(exp.UseSigmaExp(11));
    EXPECT_EQ(exp.Sigma(11, 0), 0.8);
    EXPECT_EQ(exp.Sigma(11, 1), 0.0);
    EXPECT_FALSE(exp.UseSigmaExp(12));
}

// Channels outside the mask must not even be rounded or rescaled. The same categories are merged
// twice, once with an empty mask and once with a few channels, and every channel is then checked.
TEST_F(CalibrationCompareTest, AMergeLimitedToChannelsLeavesEveryOtherChannelExactlyAsItWas)
{
    CalibrationDataClass merger;
    merger.DeviceType = kB6;
    for (int c = 0; c < 8; ++c) {
        merger.setMu(c, 0, 0.5 + c);
        merger.setMuRho(c, 0.25);
        merger.setSigmaExp(c, 0.4);
        merger.setSigma(c, 0, 0.8);
        for (int g = 1; g <= 5; ++g) {
            // Gain 1 is 1.0 so that the division leaves the values as they are, and gain 3 arrives
            // as 7.0 * 3 = 21.
            merger.setGain(c, g, g == 1 ? 1.0 : 7.0 * g); // relative to gain 1
            merger.setDarkOffset(c, g, 21);
            merger.setNomOffset(c, g, 22);
            merger.setFlOffset(c, g, 23);
        }
    }
    merger.bCalTemp = 19.5f;
    struct Case {
        const char* name;
        int32_t parts;
        MergeChannels channels;
    };
    MergeChannels one = MergeChannels::none();
    one.mu = one.sigma = one.gain = one.offset = ChannelBit(1);
    // The fluorescence offset has a mask of its own. Choosing a channel different from the others
    // shows that it is not tied to the ordinary offset mask.
    one.flOffset = ChannelBit(6);
    const Case cases[] = {
        {"nothing measured", CalCategory::Mu | CalCategory::ExponentialSigma | CalCategory::Gain | CalCategory::Offset,
         MergeChannels::none()},
        {"channel 1, fluorescence offset of 6",
         CalCategory::Mu | CalCategory::ExponentialSigma | CalCategory::Gain | CalCategory::Offset, one},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CalibrationDataClass cal;
        cal.DeviceType = kB6;
        for (int c = 0; c < 8; ++c) {
            cal.setMu(c, 0, 0.125);
            cal.setSigma(c, 0, 1.01);
            for (int g = 1; g <= 5; ++g) {
                cal.setGain(c, g, 3.162278 * g); // more digits than a merge keeps
                cal.setFlOffset(c, g, 511);
            }
        }
        cal.bCalTemp = 21.5f;
        cal.Merge(merger, k.parts, k.channels);
        for (int c = 0; c < 8; ++c) {
            // Decides the expectation for sigma, gain and dark offset too, which works because
            // these masks are equal in both cases. A case with differing masks would need a
            // separate test for each.
            const bool taken = HasChannel(k.channels.mu, c);
            EXPECT_EQ(cal.Mu(c), taken ? merger.Mu(c) : 0.125) << c;
            EXPECT_EQ(cal.Sigma(c, 0), taken ? 0.8 : 1.01) << c;
            // The untouched gain, 3.162278 * 3 = 9.486834, is expected as setGain stores it, with
            // six decimal places.
            EXPECT_EQ(cal.gain(c, 3), taken ? 21.0 : RoundToPlaces(3.162278 * 3, 6)) << c;
            EXPECT_EQ(cal.DarkOffset(c, 2), taken ? 21 : 0) << c;
            EXPECT_EQ(cal.FlOffset(c, 2), HasChannel(k.channels.flOffset, c) ? 23 : 511) << c;
        }
        // The temperature belongs to the object and not to a channel. It comes over with Mu if at
        // least one channel is selected for Mu, and stays at 21.5 when the mask is empty although
        // the category was requested.
        EXPECT_EQ(cal.bCalTemp, k.channels.mu != 0 ? 19.5f : 21.5f);
    }
}

// One merger is applied to three targets. The target's type decides whether a channel number
// counts as optical, fluorescence or absent, so channel 6 is reached by the fluorescence category
// on one sensor and not at all on the other.
TEST_F(CalibrationCompareTest, MergedMuFollowsTheMergersMuGainAndTheType)
{
    CalibrationDataClass cal, merger;
    cal.DeviceType = kB6;
    merger.setMu(0, 2, 0.5);   // merger's channel 0 holds Mu at gain 2
    merger.setMuRho(0, 0.12);
    merger.setMu(6, 0, 3.0);   // a fluorescence channel of the six-channel sensor
    merger.setMuRho(6, 0.2);
    merger.bCalTemp = 19.5f;

    CalibrationDataClass mu;
    mu.Copy(cal);
    mu.Merge(merger, CalCategory::Mu);
    EXPECT_EQ(mu.Mu(0), 0.5);
    EXPECT_EQ(mu.MuRho(0), 0.12);
    EXPECT_EQ(mu.MuGain(0), 2);
    EXPECT_DOUBLE_EQ(mu.gain(0, 1), 0.1); // rescaled to its own gain 2 (10)
    EXPECT_EQ(mu.bCalTemp, 19.5f);
    EXPECT_EQ(mu.Mu(6), 0.0);

    CalibrationDataClass fl;
    fl.Copy(cal);
    fl.Merge(merger, CalCategory::FluorescenceMu);
    EXPECT_EQ(fl.Mu(6), 3.0);
    EXPECT_EQ(fl.MuRho(6), 0.2);
    EXPECT_EQ(fl.Mu(0), 0.0);
    // The scattering calibration temperature comes with the ordinary Mu and not with the
    // fluorescence one.
    EXPECT_EQ(fl.bCalTemp, 0.0f);

    CalibrationDataClass four;
    four.DeviceType = kB4;
    four.Merge(merger, CalCategory::Mu | CalCategory::FluorescenceMu);
    EXPECT_EQ(four.Mu(0), 0.5);
    EXPECT_EQ(four.Mu(6), 0.0); // not a channel of the four-channel sensor
}

// When both categories are requested, the gains have to end up relative to the Mu gain that the
// same merge brings in, not to the one the target had before.
TEST_F(CalibrationCompareTest, MergeOfMuThenGainsLeavesGainsRelativeToTheNewMuGain)
{
    CalibrationDataClass cal, merger;
    cal.DeviceType = kB4;
    const double measured[] = {1, 5, 25, 125, 625};
    for (int g = 1; g <= 5; ++g)
        merger.setGain(1, g, measured[g - 1]);
    merger.setMu(1, 2, 0.5); // merger: 0.2, 1, 5, 25, 125 at Mu gain 2
    // The merger's gain 2 is already 1, so dividing by it changes nothing. Relative to gain 1,
    // which is 0.2, the result would be 1, 5, 25, 125, 625.
    cal.Merge(merger, CalCategory::Mu | CalCategory::Gain);
    const double expected[] = {0.2, 1, 5, 25, 125};
    for (int g = 1; g <= 5; ++g)
        EXPECT_DOUBLE_EQ(cal.gain(1, g), expected[g - 1]);
    EXPECT_EQ(cal.MuGain(1), 2);
}

// Channels 2 and 4 of a six-channel sensor sharing their receivers with the fluorescence channels
// 8 and 7 (1-based), as a sensor with linked fluorescence reports them.
void linkFluorescence(CalibrationDataClass& cal)
{
    // The first argument counts channels from 0, but the receiver number counts from 1: channel 1
    // names 8, which is index 7, and channel 3 names 7, which is index 6. These are the partner
    // pairs in the tables below. Channels 6 and 7 get no receiver number, so gains pass in one
    // direction.
    cal.setChEx(1, 1);
    cal.setChRep(1, 8);
    cal.setChEx(7, 2);
    cal.setChEx(3, 3);
    cal.setChRep(3, 7);
    cal.setChEx(6, 4);
}

// After a merge a partner must hold the gains of its channel, whatever stale gains the merger had
// for it. Otherwise the next copy, which sets gains through the setter, would silently change the
// calibration.
TEST_F(CalibrationCompareTest, AGainPartnerFollowsItsChannelInEveryMergeAndACopyChangesNothing)
{
    // Gains that survive a division by 8 and six decimal places exactly, so that a copy (which
    // sets every optical gain again through the setter) can be compared value for value.
    const double baseline[5] = {1, 8, 64, 512, 4096};
    const double measured[5] = {1, 12.5, 156.25, 1953.125, 24414.0625};
    struct Case {
        const char* name;
        int type;
        bool linked;
        int32_t parts;
        // Used as the mask for both Mu and gains. It also selects which channels of the merger
        // receive new gains.
        ChannelSet measuredChannels;
        std::vector<std::pair<int, int>> partners; // channel, partner
    };
    // Six low bits set, that is channels 0 to 5.
    const ChannelSet optical6 = (ChannelSet{1} << 6) - 1;
    const Case cases[] = {
        {"six channels, gains of the optical channels", kB6, true, CalCategory::Gain, optical6, {{1, 7}, {3, 6}}},
        {"six channels, gains of every channel", kB6, true, CalCategory::Gain, kEveryChannel, {{1, 7}, {3, 6}}},
        {"six channels, Mu at gain 2", kB6, true, CalCategory::Mu, optical6, {{1, 7}, {3, 6}}},
        {"six channels, Mu and gains", kB6, true, CalCategory::Mu | CalCategory::Gain, optical6, {{1, 7}, {3, 6}}},
        {"two channels, gains of channels 0 and 1", kB2, false, CalCategory::Gain, ChannelBit(0) | ChannelBit(1),
         {{1, 2}}},
        {"two channels, Mu at gain 2", kB2, false, CalCategory::Mu | CalCategory::FluorescenceMu, kEveryChannel,
         {{1, 2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CalibrationDataClass cal, merger;
        cal.DeviceType = merger.DeviceType = k.type;
        // The links are made before any gain is set, because the setter follows the links that
        // exist at the time of the call.
        if (k.linked) {
            linkFluorescence(cal);
            linkFluorescence(merger);
        }
        for (int c = 0; c < 8; ++c)
            for (int g = 1; g <= 5; ++g)
                cal.setGain(c, g, baseline[g - 1]);
        for (int c = 0; c < 8; ++c) {
            merger.setMu(c, 0, 0.01 * (c + 1));
            // The new measurements of the measured channels; the partners keep stale gains.
            if (HasChannel(k.measuredChannels, c) && c < OpticalChannelCount(static_cast<InstrumentType>(k.type)))
                for (int g = 1; g <= 5; ++g)
                    merger.setGain(c, g, measured[g - 1]);
        }
        // Has to come after the channels' own gains are set, since those calls would overwrite the
        // partners again. The stale values 3, 6, 9, 12, 15 would be recognisable if they got
        // through.
        for (const auto& [c, p] : k.partners)
            for (int g = 1; g <= 5; ++g)
                merger.setGain(p, g, 3.0 * g); // a partner passes nothing on
        // Mu measured at gain 2 rescales the gains to it.
        for (int c = 0; c < OpticalChannelCount(static_cast<InstrumentType>(k.type)); ++c)
            merger.setMu(c, 2, 0.5);
        MergeChannels channels;
        channels.mu = channels.gain = k.measuredChannels;
        cal.Merge(merger, k.parts, channels);

        for (const auto& [c, p] : k.partners) {
            // Without this the equality below could pass for the wrong reason, as channel and
            // partner start out with the same baseline. In the rows that merge Mu alone, gain 3
            // goes from 64 to 64 / 8 = 8.
            EXPECT_NE(cal.gain(c, 3), baseline[2]) << c;
            for (int g = 1; g <= 5; ++g)
                EXPECT_EQ(cal.gain(p, g), cal.gain(c, g)) << "channel " << c << " partner " << p << " gain " << g;
        }
        // Read back, the calibration is what was merged: a copy passes every gain through the
        // setter and so to the partners.
        CalibrationDataClass back;
        back.Copy(cal);
        for (int c = 0; c < ChannelCount(static_cast<InstrumentType>(k.type)); ++c)
            for (int g = 1; g <= 5; ++g)
                EXPECT_EQ(back.gain(c, g), cal.gain(c, g)) << "channel " << c << " gain " << g;
    }
}

// A partner has to receive the merged value itself. Passing it through setGain would round it to
// six places, turning 0.3164557 into 0.316456 and 0.0123457 into 0.012346, and the two channels
// would no longer match.
TEST_F(CalibrationCompareTest, APartnerTakesItsChannelsMergedGainsExactlyWhateverTheirDigits)
{
    // A Mu at gain 2 divides the gains by a gain that leaves them with more than six decimal
    // places (1 / 3.16 = 0.3164557); a gain merge relative to a Mu gain of 81 leaves six
    // significant digits that are more than six places (1 / 81 = 0.0123457).
    struct Case {
        const char* name;
        int type;
        bool linked;
        int32_t parts;
        // The merger's gain at index 2, chosen so that dividing by it leaves more digits than the
        // setter keeps.
        double mergerGain2;
        std::vector<std::pair<int, int>> partners; // channel, partner
    };
    const Case cases[] = {
        {"six channels, Mu at gain 2", kB6, true, CalCategory::Mu, 3.16, {{1, 7}, {3, 6}}},
        {"six channels, gains relative to Mu gain 2", kB6, true, CalCategory::Gain, 81.0, {{1, 7}, {3, 6}}},
        {"two channels, Mu at gain 2", kB2, false, CalCategory::Mu, 3.16, {{1, 2}}},
        {"two channels, gains relative to Mu gain 2", kB2, false, CalCategory::Gain, 81.0, {{1, 2}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CalibrationDataClass cal, merger;
        cal.DeviceType = merger.DeviceType = k.type;
        if (k.linked) {
            linkFluorescence(cal);
            linkFluorescence(merger);
        }
        const double gains[5] = {1, k.mergerGain2, 100, 1000, 10000};
        // Both objects get the same gains, and Mu at gain 2 is set in a second pass, since that
        // call rescales the gains already present.
        for (int c = 0; c < 8; ++c) {
            for (int g = 1; g <= 5; ++g) {
                cal.setGain(c, g, gains[g - 1]);
                merger.setGain(c, g, gains[g - 1]);
            }
            merger.setMu(c, 0, 0.5);
        }
        // The Mu run's calibration holds its Mu at gain 2; for the gain merge this one does.
        for (int c = 0; c < 8; ++c) {
            // The object that holds Mu at gain 2 differs by category: a Mu merge takes the gain
            // index from the merger, while a gain merge uses the one the target already has.
            if (k.parts == CalCategory::Mu)
                merger.setMu(c, 2, 0.5);
            else
                cal.setMu(c, 2, 0.5);
        }
        cal.Merge(merger, k.parts);

        for (const auto& [c, p] : k.partners) {
            // A Mu merge rescales by plain division and keeps full precision, whereas a gain merge
            // rounds the quotient to six significant digits.
            const double expected = k.parts == CalCategory::Mu ? 1.0 / 3.16 : RoundToSignificant(1.0 / 81.0, 6);
            EXPECT_EQ(cal.gain(c, 1), expected) << "channel " << c;
            for (int g = 1; g <= 5; ++g)
                EXPECT_EQ(cal.gain(p, g), cal.gain(c, g)) << "channel " << c << " partner " << p << " gain " << g;
        }
    }
}

// Two halves: five categories that a merge accepts but that carry nothing over, and the two that
// bring identity and depth.
TEST_F(CalibrationCompareTest, MergeOfIdentityAndDepthAndCategoriesThatTakeNothing)
{
    CalibrationDataClass cal, merger;
    cal.DeviceType = kB6;
    merger.DeviceType = kMerlin;
    merger.SerialNum = QStringLiteral("MR-0901-12");
    merger.ConfigNum = QStringLiteral("cfg");
    merger.Label = QStringLiteral("lab");
    merger.MaxDepth = 300.0f;
    merger.DepthCal = 2.0f;
    merger.DepthOff = 0.5f;
    merger.Comment = QStringLiteral("merger's comment");
    merger.setKLambda(0, 650);
    merger.setKTempCoeff(0, 0, 2.0f);
    merger.setKChi(0, 0, 1.0f);
    merger.setRNominal(0, 3.0);

    // A copy takes the first merge, so that cal stays untouched as the reference and as the target
    // of the second merge.
    CalibrationDataClass nothing;
    nothing.Copy(cal);
    nothing.Merge(merger, CalCategory::Configuration | CalCategory::TemperatureCoefficient
                              | CalCategory::AttenuationParams | CalCategory::Reference | CalCategory::Comment);
    EXPECT_EQ(nothing.Compare(cal, -1), 0);

    cal.Merge(merger, CalCategory::Identification | CalCategory::Depth);
    // The device type comes along with the identity, so a merge can turn one kind of sensor into
    // another.
    EXPECT_EQ(cal.DeviceType, kMerlin);
    EXPECT_EQ(cal.SerialNum, merger.SerialNum);
    EXPECT_EQ(cal.ConfigNum, merger.ConfigNum);
    EXPECT_EQ(cal.Label, merger.Label);
    EXPECT_EQ(cal.MaxDepth, 300.0f);
    EXPECT_EQ(cal.DepthCal, 2.0f);
    EXPECT_EQ(cal.DepthOff, 0.5f);
    // The merger's comment is not part of the two categories requested here, so the target's stays
    // empty.
    EXPECT_TRUE(cal.Comment.isEmpty());
}

} // namespace
} // namespace qm
