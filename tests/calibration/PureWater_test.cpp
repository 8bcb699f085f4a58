/*
 * Checks the optics of pure water, and the corrections that lead from a scattering reading to
 * backscattering, against numbers worked out by hand. Absorption comes from an interpolated table;
 * scattering is a constant times an angular term and a power of 525 / wavelength. BetaToBb
 * subtracts the scaled beta0, multiplies by a chi factor and adds the scaled bb0. The sigma tests
 * take their coefficients from numbers or from small spectrum files, where a failed lookup gives a
 * message and infinity.
 */
#include "calibration/PureWater.h"

#include "foundation/ScriptedInteraction.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm {
namespace {

// Relative comparison for single-precision results worked out by hand.
void ExpectClose(double expected, double actual, double rel = 2e-6)
{
    // The tolerance is a share of the expected value, which leaves room for several
    // single-precision rounding steps: 0.0417 may be off by about 8.3e-8. The added constant keeps
    // the tolerance above zero when zero is expected.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * rel + 1e-12) << "expected " << expected;
}

struct AbsorptionCase {
    float wavelength;
    double expected;
};

// Has no members of its own, but TEST_P needs a fixture class that carries the parameter type.
class PureWaterAbsorption : public ::testing::TestWithParam<AbsorptionCase> {};

TEST_P(PureWaterAbsorption, LooksUpAndInterpolatesTheTable)
{
    const AbsorptionCase c = GetParam();
    ExpectClose(c.expected, PureWater.a(c.wavelength));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PureWaterAbsorption,
    ::testing::Values(AbsorptionCase{380.0f, 0.01137},  // first entry
                      AbsorptionCase{382.5f, 0.01039},  // halfway to 0.00941
                      AbsorptionCase{377.0f, 0.01137},  // below the table: first entry
                      AbsorptionCase{0.0f, 0.01137},
                      AbsorptionCase{525.0f, 0.0417},   // exact entry inside
                      AbsorptionCase{527.0f, 0.04238},  // 0.0417 + 2/5 of 0.0017
                      AbsorptionCase{600.0f, 0.2224},
                      AbsorptionCase{727.5f, 1.7445},   // halfway from 1.489 to 2
                      AbsorptionCase{730.0f, 2.0},      // last entry
                      AbsorptionCase{800.0f, 2.0}));    // beyond: last entry

TEST(PureWaterScattering, BetaAtRightAngleIsTheMorelConstant)
{
    // cos 90 degrees is 0 up to the rounding of pi, so the angular term is 1.
    ExpectClose(0.000112, PureWater.beta(525.0f, 90.0f, false));
    // The last argument picks the constant: 0.000112 for false, 0.000146 for true.
    ExpectClose(0.000146, PureWater.beta(525.0f, 90.0f, true));
}

TEST(PureWaterScattering, BetaForwardAndBackward)
{
    // cos 0 is 1, so the angular term 1 + 0.835 * cos^2 reaches 1.835.
    ExpectClose(0.000146 * 1.835, PureWater.beta(525.0f, 0.0f, true));
    // cos^2(140 deg) = 0.5868241; 1 + 0.835 * 0.5868241 = 1.4899981
    ExpectClose(0.000112 * 1.4899981, PureWater.beta(525.0f, 140.0f, false));
}

TEST(PureWaterScattering, BetaFollowsTheWavelengthPowerLaw)
{
    // (525 / 700)^4.32 = 0.75^4.32 = 0.2885790
    ExpectClose(0.000112 * 0.2885790, PureWater.beta(700.0f, 90.0f, false));
    // (525 / 420)^4.32 = 1.25^4.32 = 2.6221121
    ExpectClose(0.000146 * 2.6221121, PureWater.beta(420.0f, 90.0f, true));
}

TEST(PureWaterScattering, ZeroWavelengthGivesZero)
{
    // 525 / 0 would be infinite, so a zero wavelength needs its own result; the comparison is
    // exact because that result is 0 itself.
    EXPECT_EQ(0.0f, PureWater.beta(0.0f, 140.0f, false));
    EXPECT_EQ(0.0f, PureWater.beta(0.0f, 90.0f, true));
    EXPECT_EQ(0.0f, PureWater.bb(0.0f, true));
}

TEST(PureWaterScattering, BackscatteringIsBetaAtRightAngleTimes803)
{
    ExpectClose(0.000112 * 8.03, PureWater.bb(525.0f, false));
    ExpectClose(0.000146 * 8.03, PureWater.bb(525.0f, true));
}

TEST(ProcessingDefaults, PureWaterDefaultsAreHalfTheFreshWaterValues)
{
    const BbPrefsType b = DefaultBbPrefs();
    ExpectClose(0.000112 * 1.4899981 / 2, b.beta0);  // 8.3441e-05
    ExpectClose(0.000112 * 8.03 / 2, b.bb0);         // 4.4968e-04
    // Exact, unlike the checks above: the defaults must be the very floats these functions return,
    // halved.
    EXPECT_EQ(b.beta0, PureWater.beta(525.0f, 140.0f, false) / 2.0f);
    EXPECT_EQ(b.bb0, PureWater.bb(525.0f, false) / 2.0f);
    EXPECT_FLOAT_EQ(525.0f, b.lambda0);
    EXPECT_FLOAT_EQ(4.32f, b.gammaLambda);
    EXPECT_FLOAT_EQ(1.08f, b.chi);
    EXPECT_TRUE(b.MorelFresh);
    // Fresh water is the selected source, so the competing choices must be off; a second one set
    // to true would leave the selection ambiguous.
    EXPECT_FALSE(b.MorelSalt || b.CustomPure || b.NoPure || b.OrvikRecommended || b.useCalFileChi);
    EXPECT_TRUE(b.IncludeBetaInDatFiles);
}

// Fixes the reference wavelength at 525 and the exponent at 4.32, so the ratios of the scattering
// tests, such as 0.2885790 at 700 nm, hold here too. The callers vary the source of chi and the
// two pure-water terms.
BbPrefsType Prefs(float chi, bool useCalFileChi, float beta0, float bb0)
{
    BbPrefsType p;
    p.chi = chi;
    p.useCalFileChi = useCalFileChi;
    p.lambda0 = 525.0f;
    p.gammaLambda = 4.32f;
    p.beta0 = beta0;
    p.bb0 = bb0;
    return p;
}

TEST(PowerLaw, ScalesBeta0ByTheWavelengthRatio)
{
    const BbPrefsType p = Prefs(1.08f, false, 8.0e-5f, 4.0e-4f);
    ExpectClose(8.0e-5, PureWaterPowerLaw(p, 525.0f));
    ExpectClose(8.0e-5 * 0.2885790, PureWaterPowerLaw(p, 700.0f));
    EXPECT_EQ(0.0f, PureWaterPowerLaw(p, 0.0f));
}

TEST(BetaToBb, RemovesAndAddsBackPureWater)
{
    // With useCalFileChi false, the calibration chi of 99 passed below must be ignored; using it
    // would put the results far off.
    const BbPrefsType p = Prefs(1.08f, false, 8.0e-5f, 4.0e-4f);
    // At lambda0: (0.001 - 8e-5) * 1.08 * 6.2832 + 4e-4 = 0.00092 * 6.785856 + 4e-4
    ExpectClose(0.0066429875, BetaToBb(p, 0.001, 525.0f, 99.0f));
    // At 700 nm the pure-water terms shrink by 0.75^4.32 = 0.2885790:
    // (0.001 - 2.3086316e-5) * 6.785856 + 1.1543158e-4
    ExpectClose(0.0067446272, BetaToBb(p, 0.001, 700.0f, 99.0f));
}

TEST(BetaToBb, ZeroWavelengthOnlyScales)
{
    const BbPrefsType p = Prefs(1.08f, false, 8.0e-5f, 4.0e-4f);
    // The pure-water terms are zero at wavelength 0 although beta0 and bb0 are set, which leaves
    // 0.002 * 6.785856 = 0.013571712.
    ExpectClose(0.002 * 1.08 * 6.2832, BetaToBb(p, 0.002, 0.0f, 1.0f));
}

TEST(BetaToBb, CalibrationChiBelowThreeIsScaledByTwoPi)
{
    const BbPrefsType p = Prefs(1.08f, true, 0.0f, 0.0f);
    ExpectClose(0.01 * 6.91152, BetaToBb(p, 0.01, 525.0f, 1.1f));  // 1.1 * 6.2832
}

TEST(BetaToBb, CalibrationChiOfThreeOrMoreIsUsedAsIs)
{
    const BbPrefsType p = Prefs(1.08f, true, 0.0f, 0.0f);
    ExpectClose(0.01 * 6.8, BetaToBb(p, 0.01, 525.0f, 6.8f));
    // 3.0 itself is on the side that is used as is. A value just below it would be multiplied by
    // 6.2832.
    ExpectClose(0.01 * 3.0, BetaToBb(p, 0.01, 525.0f, 3.0f));
}

TEST(BetaToBb, NoPureWaterLeavesChiTimesTwoPi)
{
    const BbPrefsType p = Prefs(1.08f, false, 0.0f, 0.0f);
    // 470 nm is away from the reference wavelength, but with beta0 and bb0 at zero there is
    // nothing for the power law to scale.
    ExpectClose(0.004 * 1.08 * 6.2832, BetaToBb(p, 0.004, 470.0f, 0.0f));
}

// Makes a record of plain numbers. A test that wants a file must set both FileName and the marker
// kValueFromFile in Value, since a name alone has no effect.
SigmaParamsType NumberSigma(double aStar, double C, double ad400)
{
    SigmaParamsType s;
    s.aStar.Value = aStar;
    s.bTilde.Value = 0.015;
    s.gammay = 0.014;
    s.gammad = 0.011;
    s.C = C;
    s.ad400 = ad400;
    return s;
}

// Gives each test a folder for its spectrum files and an installed interface that records what the
// lookups report.
class SigmaLookups : public ::testing::Test {
protected:
    void SetUp() override { ui.install(); }

    // The returned path goes straight into FileName. The file is closed when f goes out of scope,
    // so its text is complete before a lookup reads it.
    QString writeSpectrum(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    QTemporaryDir dir;
    ScriptedInteraction ui;
};

TEST_F(SigmaLookups, CoefficientNumberNeedsNoFile)
{
    SigmaParamsType s = NumberSigma(0.05, 0.1, 0.01);
    s.bTilde.FileName = dir.filePath("never-read.csv");  // a number wins over a stale name
    EXPECT_FLOAT_EQ(0.015f, GetSigmaCoefficient(s, 470));
    EXPECT_TRUE(ui.events().isEmpty());
}

TEST_F(SigmaLookups, CoefficientFromSpectrumFileIsInterpolated)
{
    SigmaParamsType s = NumberSigma(0.05, 0.1, 0.01);
    s.bTilde.FileName = writeSpectrum("btilde.csv", "400,0.010\n500,0.020\n600,0.040\n");
    s.bTilde.Value = kValueFromFile;
    ExpectClose(0.0147, GetSigmaCoefficient(s, 447));   // 0.010 + 0.47 * 0.010
    ExpectClose(0.030, GetSigmaCoefficient(s, 550));
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(SigmaLookups, CoefficientFromMissingFileIsReportedAndInfinite)
{
    SigmaParamsType s = NumberSigma(0.05, 0.1, 0.01);
    s.bTilde.FileName = dir.filePath("gone.csv");
    s.bTilde.Value = kValueFromFile;
    const float v = GetSigmaCoefficient(s, 470);
    // Infinity, rather than zero, marks the failed lookup, so that a missing coefficient cannot
    // pass for a small one.
    EXPECT_TRUE(std::isinf(v) && v > 0);
    ASSERT_EQ(1, ui.errors().size());
    EXPECT_EQ(QStringLiteral("A value needed for sigma-correction of 470 nm backscattering values could not be loaded from ")
                  + s.bTilde.FileName
                  + QStringLiteral(".  See 'Sigma Parameters' under the Processing menu to select a different file."),
              ui.errors().first());
}

TEST_F(SigmaLookups, MalformedFileIsReportedNotCrashed)
{
    SigmaParamsType s = NumberSigma(0.05, 0.1, 0.01);
    // The escape \x02 ends before the g, which is not a hexadecimal digit. No line holds a pair of
    // numbers, so the lookup must fail as it does for a missing file.
    s.aStar.FileName = writeSpectrum("bad.csv", "wavelength;value\n\x01\x02garbage\n");
    s.aStar.Value = kValueFromFile;
    const float v = GetSigmaAdjustment(s, 532, false);
    EXPECT_TRUE(std::isinf(v) && v > 0);
    ASSERT_EQ(1, ui.errors().size());
    EXPECT_TRUE(ui.errors().first().startsWith(QStringLiteral("A value needed for adjustment of 532 nm backscattering values could not be loaded from ")));
}

TEST_F(SigmaLookups, EmptyFileIsReported)
{
    SigmaParamsType s = NumberSigma(0.05, 0.1, 0.01);
    s.aStar.FileName = writeSpectrum("empty.csv", "");
    s.aStar.Value = kValueFromFile;
    EXPECT_TRUE(std::isinf(GetSigmaAdjustment(s, 470, false)));
    EXPECT_EQ(1, ui.errors().size());
}

TEST_F(SigmaLookups, MissingAStarWithNoChlorophyllStaysInfiniteNotNaN)
{
    SigmaParamsType s = NumberSigma(0.05, 0.0, 0.0);
    s.aStar.FileName = dir.filePath("gone.csv");
    s.aStar.Value = kValueFromFile;
    const float v = GetSigmaAdjustment(s, 470, false);
    // With C at 0, infinity times 0^0.65 would be NaN, so the infinite coefficient must not simply
    // go through that product.
    EXPECT_FALSE(std::isnan(v));
    EXPECT_TRUE(std::isinf(v) && v > 0);
}

TEST_F(SigmaLookups, AdjustmentWithNothingInTheWaterIsZero)
{
    // C and ad400 are both 0, so both terms vanish and the comparison can be exact.
    EXPECT_EQ(0.0f, GetSigmaAdjustment(NumberSigma(0.05, 0.0, 0.0), 470, false));
}

// The cases follow (w + 0.06 * a* * C^0.65) * (1 + 0.2 * exp(-gammay * (wavelength - 440))) +
// ad400 * exp(-gammad * (wavelength - 400)). Here w is the pure-water term, present when the last
// argument is true. At 440 nm the first exponential is 1, which gives the factor 1.2.
TEST_F(SigmaLookups, AdjustmentFromNumbers)
{
    // At 440 nm: 0.06 * 0.02 * 1^0.65 = 0.0012, times 1.2 = 0.00144;
    // plus 0.01 * exp(-0.011 * 40) = 0.01 * 0.6440364 = 0.006440364.
    ExpectClose(0.007880364, GetSigmaAdjustment(NumberSigma(0.02, 1.0, 0.01), 440, false));
    // With pure water: (0.0012 + 0.00635) * 1.2 + 0.006440364.
    ExpectClose(0.015500364, GetSigmaAdjustment(NumberSigma(0.02, 1.0, 0.01), 440, true));
    // At 500 nm, C = 0.1: 0.06 * 0.05 * 0.1^0.65 = 0.003 * 0.2238721 = 6.716163e-4;
    // times 1 + 0.2 * exp(-0.84) = 1.0863421 -> 7.296049e-4;
    // plus 0.01 * exp(-1.1) = 0.003328711 -> 0.0040583159.
    ExpectClose(0.0040583159, GetSigmaAdjustment(NumberSigma(0.05, 0.1, 0.01), 500, false));
}

TEST_F(SigmaLookups, ShippedChlorophyllSpectrumIsNormalisedAt440)
{
    SigmaParamsType s = NumberSigma(0.0, 1.0, 0.0);
    // The macro must expand to a string literal, because it is joined with the text after it at
    // compile time. C at 1 and ad400 at 0 leave just the a* term, so the result depends on the
    // file alone.
    s.aStar.FileName = QStringLiteral(QM_TEST_DATA_DIR "/../data/aStar.csv");
    s.aStar.Value = kValueFromFile;
    // a* = 1 at 440 nm: 0.06 * 1 * 1 * 1.2
    ExpectClose(0.072, GetSigmaAdjustment(s, 440, false));
    EXPECT_TRUE(ui.errors().isEmpty());
}

} // namespace
} // namespace qm
