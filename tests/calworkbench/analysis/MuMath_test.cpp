// The Mu calibration's arithmetic on small curves worked out by hand: the path length, the
// baseline, the integrals with their obliquity, the effective path of a response at one
// distance, Mu and the sigma values of a channel and what its grid row shows, the Rho and gain
// cells, the peak seek's rules as a table of readings, and the tail test that says a run is
// complete.
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "calibration/PureWater.h"
#include "calworkbench/analysis/MuMath.h"
#include "foundation/Settings.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace qm;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The Brillon's separation as the program holds it (single precision).
constexpr float kB6 = 4.81f;

// n distances from first in steps of step.
std::vector<double> distances(int n, double first, double step)
{
    std::vector<double> x;
    for (int i = 0; i < n; ++i)
        x.push_back(first + step * i);
    return x;
}

// n points of 0 with value v at point `at`.
std::vector<double> spike(int n, int at, double v)
{
    std::vector<double> y(static_cast<size_t>(n), 0.0);
    y[static_cast<size_t>(at)] = v;
    return y;
}

class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

} // namespace

// ---- Path length and baseline ----------------------------------------------------------------

TEST(MuMathTest, PathLengthIsTheOutAndBackPathAcrossTheSeparation)
{
    struct Case {
        float a, b;
        double expected;
    };
    const Case cases[] = {
        {0, 4.81f, 4.81},              // at the face: the separation itself
        {3, 4, 7.211102550927978},     // 2 sqrt(9 + 4)
        {10, 0, 20},                   // no separation: twice the distance
        {-3, 4, 7.211102550927978},    // the side does not matter
        {1, 4.81f, 5.209232189104263}, // 2 sqrt(1 + 4.81^2 / 4)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PathLength(c.a, c.b), c.expected, 1e-5) << c.a << " " << c.b;
}

TEST(MuMathTest, BaselineIsTheLowestMeanOfConsecutivePointsAfterTheFirstFewAndBeforeTheLast)
{
    struct Case {
        const char* what;
        std::vector<double> y;
        int n;
        double expected;
    };
    const Case cases[] = {
        // Windows start at the 2nd point and end before the last: (0, 4) is the lowest; the
        // first pair (0, 0) and the last (6, -10) are no windows.
        {"windows", {0, 0, 4, 4, 2, 4, 6, -10}, 2, 2.0},
        {"exactly 2n points: one window", {7, 3, 5, 9}, 2, 4.0},
        {"fewer than 2n points", {1, 2, 3, 4, 5}, 3, 100.0},
        {"no points", {}, 20, 100.0},
        // Counts above 100 (a combined instrument's signal) keep their own lowest mean.
        {"above 100", {300, 200, 250, 400, 500}, 2, 225.0},
        {"a window with a gap is passed over", {1, kNaN, 2, 3, 8, 1}, 2, 2.5},
        {"no window without a gap", {1, kNaN, kNaN, 1}, 2, 100.0},
        {"a window of 0 points", {1, 2, 3}, 0, 100.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MuBaseline(c.y, c.n), c.expected) << c.what;
}

// ---- Integrals ---------------------------------------------------------------------------------

TEST(MuMathTest, IntegralIsTrapezoidalAboveTheBaselineWithTheObliquityAwayFromDistanceZero)
{
    struct Case {
        const char* what;
        std::vector<double> x, y;
        float from;
        double baseline;
        float separation;
        double expected;
    };
    const Case cases[] = {
        {"flat, no separation", {0, 1, 2, 3}, {1, 1, 1, 1}, 0, 0, 0, 3.0},
        {"baseline subtracted", {1, 2}, {3, 3}, 0, 1, 0, 2.0},
        // The interval at 0 is taken as it is; the one at 2 is divided by cos(atan(4 / 4)).
        {"obliquity", {0, 2, 4}, {1, 1, 1}, 0, 0, 4, 2 + 2 * std::sqrt(2.0)},
        {"from 2.5: only the interval at 3", {1, 2, 3, 4}, {1, 2, 3, 4}, 2.5f, 0, 0, 3.5},
        {"from 2: the intervals at 2 and 3", {1, 2, 3, 4}, {1, 2, 3, 4}, 2, 0, 0, 6.0},
        // 2.4999999999 is 2.5 in single precision, so its interval counts.
        {"compared in single precision", {2.4999999999, 3.4999999999}, {2, 2}, 2.5f, 0, 0, 2.0},
        {"a gap is bridged", {0, 1, 2, 3}, {1, kNaN, 1, 1}, 0, 0, 0, 3.0},
        {"a sum that is not finite", {0, 1, 2}, {1e308, 1e308, 1e308}, 0, 0, 0, 0.0},
        {"one point", {5}, {1}, 0, 0, 4, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MuIntegral(c.x, c.y, c.from, c.baseline, c.separation), c.expected, 1e-9) << c.what;
}

TEST(MuMathTest, AttenuatedIntegralWeightsEachIntervalByItsPathAndIgnoresTheStartDistance)
{
    const std::vector<double> x{0, 2, 4};
    const std::vector<double> y{1, 1, 1};
    // k = 0 is the plain integral over every point.
    EXPECT_NEAR(MuAttenuatedIntegral(x, y, 0, 4, 0), 2 + 2 * std::sqrt(2.0), 1e-6);
    // 2 exp(-3 * 4 / 100) + 2 sqrt(2) exp(-3 * 2 sqrt(8) / 100)
    EXPECT_NEAR(MuAttenuatedIntegral(x, y, 0, 4, 3), 4.160787873071036, 1e-6);
}

TEST(MuMathTest, AResponseAtOneDistanceGivesThePathToThatDistanceAsTheEffectivePath)
{
    // All of the curve above its baseline lies in the interval that starts at x.
    struct Case {
        InstrumentType type;
        double x;
        double expectedMetres; // PathLength(x, b) / 100
    };
    const Case cases[] = {
        {TypeBrillon6, 0, 0.0481},
        {TypeBrillon6, 1.5, 0.05668871139830222},
        {TypeBrillon6, 12, 0.24477256790743523},
        {TypeMerlin, 0, 0.0483},
        {TypeBrillon4, 3, 2 * std::sqrt(9 + 3.64 * 3.64 / 4) / 100},
    };
    for (const Case& c : cases) {
        const std::vector<double> x = distances(30, c.x, 0.5);
        const std::vector<double> y = spike(30, 0, 0.2);
        EXPECT_NEAR(MuEffectivePath(x, y, 3.0f, c.type), c.expectedMetres, 1e-6) << c.type << " " << c.x;
    }
}

TEST(MuMathTest, EffectivePathIsZeroWithoutAPositiveRatioOfIntegrals)
{
    // Near the face a little above the baseline, far away more below it: the plain integral is
    // negative while the attenuated one is positive.
    std::vector<double> x = distances(30, 0, 1);
    x.back() = 100;
    std::vector<double> y = spike(30, 0, 2);
    y.back() = -0.1;
    ASSERT_LT(MuAttenuatedIntegral(x, y, 0, kB6, 0), 0);
    ASSERT_GT(MuAttenuatedIntegral(x, y, 0, kB6, 3), 0);
    EXPECT_EQ(MuEffectivePath(x, y, 3, TypeBrillon6), 0.0f);
    // Nothing above the baseline: both integrals are 0.
    EXPECT_EQ(MuEffectivePath(x, std::vector<double>(30, 0.5), 3, TypeBrillon6), 0.0f);
    // No attenuation to compare with.
    EXPECT_EQ(MuEffectivePath(x, spike(30, 0, 2), 0, TypeBrillon6), 0.0f);
}

// ---- One channel -------------------------------------------------------------------------------

TEST(MuMathTest, ChannelMuIsRhoOverTheIntegralTimesPiOverAHundredToFourDigits)
{
    // 40 points from 3 cm in 0.5 cm steps, 0.2 at the first: the integral is
    // 0.2 / 2 * 0.5 / cos(atan(4.81 / 6)) = 0.0640833.
    const std::vector<double> x = distances(40, 3, 0.5);
    const std::vector<double> y = spike(40, 0, 0.2);
    const MuChannelResult r = MuCalculateChannel(x, y, 1.1, 470, TypeBrillon6, 2.5f);
    ASSERT_TRUE(r.hasMu());
    EXPECT_EQ(r.baseline, 0.0);
    EXPECT_NEAR(r.integral, 0.06408333333333334, 1e-7);
    EXPECT_DOUBLE_EQ(r.mu, 546.4); // 1.1 / (0.0640833 * 3.1416 / 100) = 546.382
    EXPECT_EQ(r.rho, 1.1);

    // The sigma values from the effective path to 3 cm and the pure water at 470 nm.
    ASSERT_TRUE(r.hasSigma());
    const double path = 2 * std::sqrt(9 + 4.81 * 4.81 / 4) / 100; // 0.0769
    EXPECT_DOUBLE_EQ(r.sigmaExp, 0.077);
    const double w = PureWater.a(470) + 1.6 * PureWater.bb(470, false);
    EXPECT_DOUBLE_EQ(r.sigmaK1, std::round(std::exp(-w * path) * 1000) / 1000);

    // Rho 0 gives a Mu of 0.
    EXPECT_EQ(MuCalculateChannel(x, y, 0, 470, TypeBrillon6, 2.5f).mu, 0.0);
    EXPECT_TRUE(MuCalculateChannel(x, y, 0, 470, TypeBrillon6, 2.5f).hasMu());
}

TEST(MuMathTest, PointsCloserThanTheFirstValidRangeMakeTheBaselineButNotTheMuIntegral)
{
    // 60 points from 0 in 0.1 cm steps: 0 below 2.5 cm, 0.1 from there on. The lowest window of
    // 20 starts at 1.9 cm and holds six zeros: 0.07.
    const std::vector<double> x = distances(60, 0, 0.1);
    std::vector<double> y(60, 0.1);
    for (int i = 0; i < 25; ++i)
        y[static_cast<size_t>(i)] = 0;
    const MuChannelResult r = MuCalculateChannel(x, y, 1.1, 532, TypeBrillon6, 2.5f);
    EXPECT_NEAR(r.baseline, 0.07, 1e-12);
    // Only the intervals from 2.5 cm on, each (0.1 - 0.07) * 0.1 over its obliquity.
    EXPECT_NEAR(r.integral, 0.12052021840408533, 1e-7);
    EXPECT_DOUBLE_EQ(r.mu, 290.5);

    // A response closer than the first valid range is no Mu, but it is the effective path.
    const std::vector<double> near = distances(40, 1, 0.5);
    const MuChannelResult n = MuCalculateChannel(near, spike(40, 0, 0.2), 1.1, 532, TypeBrillon6, 2.5f);
    EXPECT_EQ(n.integral, 0.0);
    EXPECT_EQ(n.muProblem, MuProblem::NoSignal);
    ASSERT_TRUE(n.hasSigma());
    EXPECT_DOUBLE_EQ(n.sigmaExp, 0.052); // PathLength(1, 4.81) / 100 = 0.05209
}

TEST(MuMathTest, AChannelThatCannotGiveASoundMuGetsNoneAndSaysWhy)
{
    const LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* what;
        int points;
        double level; // the curve beyond its first point
        double rho;
        MuProblem expected;
        const char* cell;
    };
    const Case cases[] = {
        // A baseline of 100 would have made this Mu negative.
        {"39 points", 39, 0, 1.1, MuProblem::TooFewPoints, "too few points"},
        {"a curve that only falls below its baseline", 40, 0, 1.1, MuProblem::NoSignal, "no signal"},
        {"a negative Rho", 40, 0, -1.1, MuProblem::BadRho, "no Rho"},
        {"a Rho that is not a number", 40, 0, kNaN, MuProblem::BadRho, "no Rho"},
    };
    for (const Case& c : cases) {
        const std::vector<double> x = distances(c.points, 3, 0.5);
        // A first point above the rest, or (for the curve that only falls) below it.
        std::vector<double> y(static_cast<size_t>(c.points), c.level);
        y[0] = std::string_view(c.what).find("falls") != std::string_view::npos ? -0.2 : 0.2;
        const MuChannelResult r = MuCalculateChannel(x, y, c.rho, 470, TypeBrillon6, 2.5f);
        EXPECT_EQ(r.muProblem, c.expected) << c.what;
        EXPECT_FALSE(r.hasMu()) << c.what;
        EXPECT_EQ(r.mu, 0.0) << c.what;
        const MuRowTexts t = MuResultTexts(r, TypeBrillon6);
        EXPECT_EQ(t.mu, QString::fromLatin1(c.cell)) << c.what;
        EXPECT_FALSE(MuProblemMessage(QStringLiteral("470nm"), r, c.points).isEmpty()) << c.what;
    }
    const MuChannelResult shortCurve =
        MuCalculateChannel(distances(39, 3, 0.5), spike(39, 0, 0.2), 1.1, 470, TypeBrillon6, 2.5f);
    EXPECT_EQ(MuProblemMessage(QStringLiteral("470nm"), shortCurve, 39),
              QStringLiteral("No Mu for channel 470nm: its curve has 39 points and needs at least 40."));
    // Its baseline and integral cells stay empty rather than showing 100.
    EXPECT_TRUE(MuResultTexts(shortCurve, TypeBrillon6).baseline.isEmpty());
    // 39 points are enough for the effective path's 10-point baseline; 19 are not.
    EXPECT_TRUE(shortCurve.hasSigma());
    const MuChannelResult tiny = MuCalculateChannel(distances(19, 3, 0.5), spike(19, 0, 0.2), 1.1, 470,
                                                    TypeBrillon6, 2.5f);
    EXPECT_EQ(tiny.sigmaProblem, MuProblem::TooFewPoints);
}

TEST(MuMathTest, TheRunsMessageSaysEachReasonOnceNamingItsChannels)
{
    auto result = [](MuProblem p) {
        MuChannelResult r;
        r.muProblem = p;
        return r;
    };
    const MuChannelResult ok = result(MuProblem::None), few = result(MuProblem::TooFewPoints),
                          flat = result(MuProblem::NoSignal), rho = result(MuProblem::BadRho);
    const QStringList names{QStringLiteral("bb412"), QStringLiteral("bb440"), QStringLiteral("bb488")};
    struct Case {
        std::vector<MuChannelResult> results;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{ok, ok, ok}, ""},
        {{ok, few, ok}, "No Mu for channel bb440: its curve has 30 points and needs at least 40."},
        {{few, few}, "No Mu for channels bb412 and bb440: their curves have 30 points and need at least 40."},
        {{few, few, few},
         "No Mu for channels bb412, bb440 and bb488: their curves have 30 points and need at least 40."},
        {{flat, rho, flat},
         "No Mu for channels bb412 and bb488: their curves show no signal above their baselines.  "
         "No Mu for channel bb440: its Rho is not a number of 0 or more."},
        {{rho, ok, rho}, "No Mu for channels bb412 and bb488: their Rho values are not numbers of 0 or more."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuProblemsMessage(names, c.results, 30), QString::fromLatin1(c.message)) << c.message;
}

TEST(MuMathTest, NoValueOfAChannelIsEverNaNOrInfinite)
{
    const std::vector<std::vector<double>> curves = {
        std::vector<double>(50, 0.0),                             // an integral of 0
        std::vector<double>(50, kNaN),                            // nothing but gaps
        spike(50, 49, 1e308),                                     // a sum out of range
        [] { auto y = spike(50, 0, 2); y.back() = -0.1; return y; }(), // a negative ratio
    };
    std::vector<double> x = distances(50, 0, 1);
    x.back() = 100;
    for (size_t i = 0; i < curves.size(); ++i) {
        const MuChannelResult r = MuCalculateChannel(x, curves[i], 1.1, 470, TypeBrillon6, 2.5f);
        for (double v : {r.baseline, r.integral, r.mu, r.sigmaExp, r.sigmaK1})
            EXPECT_TRUE(std::isfinite(v)) << i;
        EXPECT_FALSE(r.hasMu() && r.mu < 0) << i;
    }
    const MuChannelResult ratio = MuCalculateChannel(x, curves[3], 1.1, 470, TypeBrillon6, 2.5f);
    EXPECT_EQ(ratio.sigmaProblem, MuProblem::NoPath);
    EXPECT_EQ(MuResultTexts(ratio, TypeBrillon6).sigmaK1, QStringLiteral("no path"));
}

TEST(MuMathTest, GridRowsFollowTheInstrumentFamily)
{
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    MuChannelResult r;
    r.baseline = 0.01234;
    r.integral = 12345.678;
    r.mu = 0.0001234;
    r.sigmaExp = 0.072;
    r.sigmaK1 = 0.987;
    const MuRowTexts b = MuResultTexts(r, TypeBrillon6);
    EXPECT_EQ(b.baseline, QStringLiteral("0,0123"));
    EXPECT_EQ(b.integral, QStringLiteral("12345,678"));
    EXPECT_EQ(b.mu, QStringLiteral("0,0001234"));
    EXPECT_EQ(b.sigmaExp, QStringLiteral("0,072"));
    EXPECT_EQ(b.sigmaK1, QStringLiteral("0,987"));
    const MuRowTexts m = MuResultTexts(r, TypeMerlin);
    EXPECT_EQ(m.baseline, QStringLiteral("0,0"));
    EXPECT_EQ(m.integral, QStringLiteral("12346"));
    EXPECT_EQ(m.mu, QStringLiteral("1,23E-04"));
}

// ---- A run -------------------------------------------------------------------------------------

TEST(MuMathTest, ARunGoesIntoTheCalibrationChannelByChannelAtEachChannelsGain)
{
    const std::vector<double> x = distances(40, 3, 0.5);
    const std::vector<double> good = spike(40, 0, 0.2);
    const std::vector<double> shortCurve = spike(40, 0, 0.2);
    MuCurves curves;
    curves.distance = x;
    curves.signal = {good, std::span<const double>(shortCurve).first(30), good};
    const std::vector<MuChannelSetup> setup = {{1.1, 470}, {1.1, 532}, {2.2, 650}};
    const MuCalculation run = MuCalculate(curves, setup, TypeBrillon6, 2.5f);
    ASSERT_EQ(run.channels.size(), 3u);
    EXPECT_FALSE(run.everyChannelHasMu());
    EXPECT_DOUBLE_EQ(run.channels[0].mu, 546.4);
    EXPECT_DOUBLE_EQ(run.channels[2].mu, 1093.0); // 2.2 / (0.0640833 * 0.031416) = 1092.76

    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon6;
    for (int ch = 0; ch < 3; ++ch) {
        cal.setMu(ch, 0, 7.0);
        cal.setSigmaExp(ch, 0.5);
    }
    const std::vector<int> gains = {2, 2, 1};
    StoreMuResults(run, gains, 21.25, cal);
    EXPECT_DOUBLE_EQ(cal.Mu(0), 546.4);
    EXPECT_EQ(cal.MuGain(0), 2);
    EXPECT_DOUBLE_EQ(cal.MuRho(0), 1.1);
    EXPECT_DOUBLE_EQ(cal.SigmaExp(0), 0.077);
    // The short channel keeps the calibration's Mu; its 30 points still give sigma values.
    EXPECT_DOUBLE_EQ(cal.Mu(1), 7.0);
    EXPECT_DOUBLE_EQ(cal.SigmaExp(1), 0.077);
    EXPECT_DOUBLE_EQ(cal.Mu(2), 1093.0);
    EXPECT_EQ(cal.MuGain(2), 1);
    EXPECT_FLOAT_EQ(cal.bCalTemp, 21.25f);

    curves.signal = {good, good};
    EXPECT_TRUE(MuCalculate(curves, setup, TypeBrillon6, 2.5f).everyChannelHasMu());
}

// ---- Rho and gain cells ----------------------------------------------------------------------

TEST(MuMathTest, RhoIsStoredUnderTheChannelNameWithAPointAndNeverUnderAnEmptyName)
{
    test::TempSettings store;
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(StoredRho(QStringLiteral("470nm")), 1.1);
    EXPECT_TRUE(StoreRho(QStringLiteral("470nm"), 1.25));
    EXPECT_EQ(GetSetting(QStringLiteral("Rho"), QStringLiteral("470nm")), QStringLiteral("1.25"));
    EXPECT_EQ(StoredRho(QStringLiteral("470nm")), 1.25);

    EXPECT_FALSE(StoreRho(QString(), 2.0));
    EXPECT_FALSE(StoreRho(QStringLiteral("  "), 2.0));
    EXPECT_FALSE(HasSetting(QStringLiteral("Rho"), QString()));
    EXPECT_EQ(StoredRho(QString()), 1.1);
    for (double bad : {0.0, -1.0, kNaN}) {
        EXPECT_FALSE(StoreRho(QStringLiteral("470nm"), bad));
        EXPECT_EQ(StoredRho(QStringLiteral("470nm")), 1.25);
    }
    SaveSetting(QStringLiteral("Rho"), QStringLiteral("532nm"), QStringLiteral("abc"));
    EXPECT_EQ(StoredRho(QStringLiteral("532nm")), 1.1);
}

TEST(MuMathTest, TypedRhoAndGainCellsAreReadStrictly)
{
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    struct RhoCase {
        const char* text;
        std::optional<double> expected;
    };
    const RhoCase rhos[] = {{"1,1", 1.1}, {" 2 ", 2.0}, {"0", std::nullopt}, {"-1", std::nullopt},
                            {"abc", std::nullopt}, {"", std::nullopt}};
    for (const RhoCase& c : rhos)
        EXPECT_EQ(ReadRhoText(QString::fromLatin1(c.text)), c.expected) << c.text;

    struct GainCase {
        const char* text;
        std::optional<int> expected;
    };
    const GainCase gains[] = {{"1", 1}, {"2", 2}, {" 2 ", 2}, {"2,0", 2}, {"1,5", std::nullopt},
                              {"0", std::nullopt}, {"3", std::nullopt}, {"x", std::nullopt}};
    for (const GainCase& c : gains)
        EXPECT_EQ(ReadMuGainText(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// ---- Find Gains ------------------------------------------------------------------------------

TEST(MuMathTest, PeakSeekRulesAsATableOfReadings)
{
    struct Reading {
        int64_t signal, raw;
    };
    struct Case {
        const char* what;
        std::vector<Reading> readings;
        int gain;
        bool done;
        int64_t peak;
    };
    const Case cases[] = {
        {"rising", {{100, 150}, {300, 350}, {600, 650}}, 2, false, 600},
        {"below 85 % of a peak above 500", {{600, 650}, {1000, 1050}, {849, 899}}, 2, true, 1000},
        {"at 85 % exactly", {{1000, 1050}, {850, 900}}, 2, false, 1000},
        {"a peak of 500 never passes", {{500, 550}, {10, 60}}, 2, false, 500},
        {"raw counts above 29000", {{28000, 29001}}, 1, true, 28000},
        {"raw counts of 29000", {{28000, 29000}}, 2, false, 28000},
        {"dark after a peak above 5000", {{6000, 6100}, {50, 99}}, 1, true, 6000},
        {"dark after a peak of 5000 only passes it", {{5000, 5100}, {50, 99}}, 2, true, 5000},
        {"counts above 32767", {{40000, 40100}, {39000, 39100}}, 1, true, 40000},
        {"a done channel still saturates", {{1000, 1100}, {800, 900}, {30000, 30100}}, 1, true, 30000},
        {"negative signals", {{-50, 10}}, 2, false, -50},
    };
    for (const Case& c : cases) {
        PeakSeekChannel ch;
        for (const Reading& r : c.readings)
            PeakSeekStep(ch, r.signal, r.raw);
        EXPECT_EQ(ch.gain, c.gain) << c.what;
        EXPECT_EQ(ch.done, c.done) << c.what;
        EXPECT_EQ(ch.peak, c.peak) << c.what;
    }
    std::vector<PeakSeekChannel> all(2);
    EXPECT_FALSE(PeakSeekFinished(all));
    all[0].done = all[1].done = true;
    EXPECT_TRUE(PeakSeekFinished(all));

    RawSample s{};
    s.Sig[3] = 100000;
    s.SigOff[3] = 120;
    EXPECT_EQ(OffsetCorrectedSignal(s, 3), 99880);
    EXPECT_EQ(OffsetCorrectedSignal(s, 13), 0);

    // A whole sample: channel 0 passes its peak, channel 1 saturates, channel 2 rises.
    std::vector<PeakSeekChannel> seek(3);
    RawSample first{};
    first.Sig = {1100, 20100, 300};
    first.SigOff = {100, 100, 100};
    PeakSeekSample(seek, first);
    RawSample second = first;
    second.Sig = {900, 29100, 400};
    PeakSeekSample(seek, second);
    EXPECT_EQ(seek[0].peak, 1000);
    EXPECT_TRUE(seek[0].done);
    EXPECT_EQ(seek[0].gain, 2);
    EXPECT_EQ(seek[1].gain, 1);
    EXPECT_TRUE(seek[1].done);
    EXPECT_EQ(seek[2].peak, 300);
    EXPECT_FALSE(seek[2].done);
    EXPECT_FALSE(PeakSeekFinished(seek));
}

TEST(MuMathTest, RunTemperatureIsARunningMeanOfTheSteps)
{
    struct Case {
        double previous;
        int samples;
        double temperature, expected;
    };
    const Case cases[] = {{0, 1, 20.5, 20.5}, {99, 0, 20.5, 20.5}, {20, 2, 21, 20.5}, {20.5, 3, 22, 21}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MuRunningTemperature(c.previous, c.samples, c.temperature), c.expected) << c.samples;
}

// ---- Next Step's tail test ---------------------------------------------------------------------

TEST(MuMathTest, TailWindowFollowsTheStep)
{
    struct Case {
        double stepMm;
        int points;
    };
    const Case cases[] = {{1.27, 39}, {2.5, 20}, {4, 12} /* 12.5, halves to even */, {0.4, 125},
                          {0, 40},    {-1, 40},  {kNaN, 40},  {200, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MuTailPoints(c.stepMm), c.points) << c.stepMm;
}

TEST(MuMathTest, TailSlopeIsTheShareOfTheCurveInItsLastPoints)
{
    // 40 points a centimetre apart, 1 at the first and at the last, 0 between: the first
    // interval holds 0.5, the last 0.5 / cos(atan(5 / 76)) = 0.5010809.
    const std::vector<double> x = distances(40, 0, 1);
    std::vector<double> y = spike(40, 0, 1);
    y.back() = 1;
    EXPECT_NEAR(TailSlope(x, y, 5), 0.5005398641518816, 1e-6);
    // Nothing in the tail.
    EXPECT_EQ(TailSlope(x, spike(40, 0, 1), 5), 0.0f);
    // A tail that holds the whole curve.
    EXPECT_EQ(TailSlope(x, y, 40), 100.0f);
    EXPECT_EQ(TailSlope(x, y, 41), 100.0f);
    // A curve with nothing above its baseline has no share.
    EXPECT_EQ(TailSlope(x, std::vector<double>(40, 0.5), 5), 1.0f);
}

TEST(MuMathTest, TheRunIsCompletePastTheTotalRangeWithEveryTailFlat)
{
    const std::vector<double> x = distances(40, 0, 1);
    const std::vector<double> flat = spike(40, 0, 1);
    std::vector<double> steep = spike(40, 0, 1);
    steep.back() = 1;
    MuCurves curves;
    curves.distance = x;
    curves.signal = {flat, flat};

    struct Case {
        const char* what;
        float distance;
        double stepMm;
        bool complete;
    };
    const Case cases[] = {
        {"past 15 cm", 15.01f, 5, true},
        {"at 15 cm", 15.0f, 5, false},
        // A step of 0 takes a window of 40 points: the whole curve.
        {"a step of 0", 20.0f, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuCurvesComplete(curves, c.distance, c.stepMm, 15, 0.001f).complete, c.complete) << c.what;
    EXPECT_EQ(MuCurvesComplete(curves, 20, 0, 15, 0.001f).largestSlope, 100.0f);

    curves.signal = {flat, steep};
    const MuTailTest t = MuCurvesComplete(curves, 20, 5, 15, 0.001f);
    EXPECT_EQ(t.tailPoints, 10);
    EXPECT_NEAR(t.largestSlope, 0.50054, 1e-5);
    EXPECT_FALSE(t.complete);

    EXPECT_EQ(MuCompleteMessage(QStringLiteral("Finish")),
              QStringLiteral("Mu curves complete. You may continue collecting data, or click Finish to complete."));
}
