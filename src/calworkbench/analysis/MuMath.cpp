/*
 * Turns measured curves into calibration values, and decides during collection which gain each
 * channel takes and when a run may end. MuCalculate runs MuCalculateChannel on each curve, and its
 * results then go to StoreMuResults for the calibration and to the text functions for display. Two
 * file-local helpers, lowestMean and effectivePath, report failure as an empty optional; their
 * public counterparts turn that into a fixed number, so code here that must tell failure from a
 * value calls the helpers. The tail test reuses the same baseline and integral. The calculations
 * keep no state between calls; only the Rho functions reach the settings store.
 */
#include "calworkbench/analysis/MuMath.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationDataRounding.h"
#include "calibration/PureWater.h"
#include "foundation/Conversions.h"
#include "foundation/Settings.h"
#include "windows/BbParamsModel.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

bool finite(double v)
{
    return std::isfinite(v);
}

// The curve ends with the shorter of the two spans, so an index below this count is valid in both.
size_t pointCount(std::span<const double> distance, std::span<const double> signal)
{
    return std::min(distance.size(), signal.size());
}

// The lowest mean of n consecutive points (windows from the n-th point to the one before the
// last), or nothing when no window without a gap fits.
std::optional<double> lowestMean(std::span<const double> signal, int n)
{
    if (n < 1)
        return std::nullopt;
    const size_t width = static_cast<size_t>(n);
    const size_t count = signal.size();
    // The first window starts at index n - 1 and the last point is left out, so 2n points give
    // exactly one window: with n = 20 and 40 points it covers indices 19 to 38.
    if (count < 2 * width)
        return std::nullopt;
    std::optional<double> lowest;
    for (size_t start = width - 1; start + width < count; ++start) {
        // Each window is summed afresh. A running sum would stay NaN after the first gap and lose
        // every later window.
        double sum = 0;
        for (size_t i = start; i < start + width; ++i)
            sum += signal[i];
        const double mean = sum / n;
        // One gap makes the whole mean NaN or infinite, so this test is what drops windows that
        // hold one.
        if (finite(mean) && (!lowest || mean < *lowest))
            lowest = mean;
    }
    return lowest;
}

// Divides an interval's area by the cosine of the angle under which the target at distance x is
// seen across the separation, cos(atan(t)) with t = separation / 2x; a target at 0 is taken as
// it is. 1 / cos(atan(t)) is sqrt(1 + t^2), which costs a fraction of the two trigonometric
// calls at every point of every curve.
double obliquity(double term, double x, float separation)
{
    // x is a divisor here, hence the exception for 0. With x = 5 and a separation of 10, t is 1
    // and the term grows by sqrt(2), about 1.414.
    if (x != 0) {
        const double t = separation / (2 * x);
        term *= std::sqrt(1 + t * t);
    }
    return term;
}

// The effective path, or nothing when the integrals give no positive length.
std::optional<float> effectivePath(std::span<const double> distance, std::span<const double> signal, float k,
                                   InstrumentType type)
{
    // k divides the logarithm below, so 0 has to be refused before anything is computed.
    if (k == 0 || !finite(k))
        return std::nullopt;
    const double baseline = MuBaseline(signal, kMuShortBaselinePoints);
    const float b = MuCalConstant(type);
    // With k = 0 the weight exp(0) is 1, so the same function gives the plain integral, summed in
    // the same single precision as the attenuated one.
    const float i0 = MuAttenuatedIntegral(distance, signal, baseline, b, 0);
    const float ik = MuAttenuatedIntegral(distance, signal, baseline, b, k);
    // Without an attenuated integral, or with integrals of opposite signs, there is no ratio to
    // take the logarithm of.
    if (ik == 0)
        return std::nullopt;
    const float ratio = i0 / ik;
    // Written as a negation so that a NaN ratio is refused too; NaN fails every comparison.
    if (!(ratio > 0) || !finite(ratio))
        return std::nullopt;
    // For k = 3 and a ratio of 2 this is 0.693 / 3, about 0.231 m. With a positive k, a ratio of 1
    // or below gives no positive length and is refused next.
    const float path = static_cast<float>(std::log(static_cast<double>(ratio)) / k);
    if (!(path > 0) || !finite(path))
        return std::nullopt;
    return path;
}

const QString kRhoSection = QStringLiteral("Rho");

} // namespace

// ---- Curves --------------------------------------------------------------------------------

float PathLength(float a, float b)
{
    // The conversions to double come before the squaring, so the precision is lost only in the
    // final result. For a = 3 and b = 8 it is 2 x sqrt(9 + 16) = 10.
    return static_cast<float>(2.0 * std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b / 4.0));
}

double MuBaseline(std::span<const double> signal, int n)
{
    // kNoBaseline is also a possible real mean, so a caller that must know whether a baseline
    // exists has to use lowestMean.
    return lowestMean(signal, n).value_or(kNoBaseline);
}

double MuIntegral(std::span<const double> distance, std::span<const double> signal, float fromDistance,
                  double baseline, float separation)
{
    const size_t count = pointCount(distance, signal);
    double sum = 0;
    // count is no valid index, so it can stand for "no earlier point".
    size_t prev = count; // none yet
    for (size_t i = 0; i < count; ++i) {
        // prev stays on the last good point, so the next good one closes a single trapezoid over
        // the gap: points at 1 and 3 cm around a gap make one interval 2 cm wide.
        if (!finite(distance[i]) || !finite(signal[i]))
            continue;
        if (prev != count) {
            const double x = distance[prev];
            // An interval is taken or dropped whole by its starting point; one that begins before
            // fromDistance is not cut at it.
            if (static_cast<float>(x) >= fromDistance) {
                // Signals 3 and 5 over a baseline of 1, 1 cm apart, give (4 - 1) x 1 = 3 before
                // the angle correction. Intervals below the baseline subtract from the sum.
                const double term = ((signal[prev] + signal[i]) / 2 - baseline) * (distance[i] - x);
                sum += obliquity(term, x, separation);
            }
        }
        prev = i;
    }
    return finite(sum) ? sum : 0;
}

float MuAttenuatedIntegral(std::span<const double> distance, std::span<const double> signal, double baseline,
                           float separation, float k)
{
    const size_t count = pointCount(distance, signal);
    float sum = 0;
    size_t prev = count;
    for (size_t i = 0; i < count; ++i) {
        if (!finite(distance[i]) || !finite(signal[i]))
            continue;
        if (prev != count) {
            const double x = distance[prev];
            double term = ((signal[prev] + signal[i]) / 2 - baseline) * (distance[i] - x);
            term = obliquity(term, x, separation);
            const double path = PathLength(static_cast<float>(x), separation);
            // The division by 100 turns the path from cm into metres to match k. At x = 3 with a
            // separation of 8 the path is 10 cm, so k = 3 weights the interval by exp(-0.3), about
            // 0.741.
            term *= std::exp(-static_cast<double>(k) * path / 100.0);
            // The addition is done in double and rounded to float at every step; a double
            // accumulator would change the last digits of the result.
            sum = static_cast<float>(sum + term);
        }
        prev = i;
    }
    return finite(sum) ? sum : 0.0f;
}

float MuEffectivePath(std::span<const double> distance, std::span<const double> signal, float k,
                      InstrumentType type)
{
    // effectivePath never returns a length of 0, so 0 here can only mean that there is none.
    return effectivePath(distance, signal, k, type).value_or(0.0f);
}

// ---- The calculation -----------------------------------------------------------------------

MuChannelResult MuCalculateChannel(std::span<const double> distance, std::span<const double> signal, double rho,
                                   int wavelength, InstrumentType type, float firstValidRange)
{
    MuChannelResult r;
    r.rho = rho;
    // Both spans are cut to the common length first, so that the baselines are not drawn from
    // signal points that have no distance.
    const size_t count = pointCount(distance, signal);
    const std::span<const double> x = distance.first(count);
    const std::span<const double> y = signal.first(count);

    const std::optional<double> baseline = lowestMean(y, kMuBaselinePoints);
    if (!baseline) {
        // A baseline of 100 would leave every point below it and the Mu negative.
        r.muProblem = MuProblem::TooFewPoints;
    } else {
        // Baseline and integral are filled in before the tests that follow, so a channel that
        // fails for its signal or its Rho still has them to show.
        r.baseline = *baseline;
        r.integral = MuIntegral(x, y, firstValidRange, r.baseline, MuCalConstant(type));
        // The signal is tested before the Rho, so a flat curve reports NoSignal whatever its Rho
        // is. Both negated tests also catch NaN.
        if (!(r.integral > 0)) {
            r.muProblem = MuProblem::NoSignal;
        } else if (!(rho >= 0) || !finite(rho)) {
            r.muProblem = MuProblem::BadRho;
        } else {
            // A Rho of 1.1 and an integral of 50 give 1.1 / 1.5708 = 0.70028, rounded to 0.7003.
            const double mu = RoundToSignificant(rho / (r.integral * 3.1416 / 100), 4);
            // A tiny positive integral can make the quotient overflow; such a curve counts as
            // having no signal.
            if (finite(mu))
                r.mu = mu;
            else
                r.muProblem = MuProblem::NoSignal;
        }
    }

    // The sigma values do not depend on the Mu: a curve of 30 points is too short for the 20-point
    // baseline but can still have them. The test stands here because effectivePath would otherwise
    // measure a short curve against kNoBaseline.
    if (!lowestMean(y, kMuShortBaselinePoints)) {
        r.sigmaProblem = MuProblem::TooFewPoints;
    } else if (const std::optional<float> path = effectivePath(x, y, kMuPathAttenuation, type)) {
        const float lambda = static_cast<float>(wavelength);
        const double w = PureWater.a(lambda) + 1.6 * PureWater.bb(lambda, false);
        // The exponent takes the unrounded path; only the results are rounded. With w = 0.5 and a
        // path of 0.2 m this is exp(-0.1), stored as 0.905.
        r.sigmaK1 = RoundToPlaces(std::exp(-w * *path), 3);
        r.sigmaExp = RoundToPlaces(*path, 3);
    } else {
        r.sigmaProblem = MuProblem::NoPath;
    }
    return r;
}

bool MuCalculation::everyChannelHasMu() const
{
    // all_of is true for an empty range, so a run without channels has to be excluded separately.
    return !channels.empty()
        && std::all_of(channels.begin(), channels.end(), [](const MuChannelResult& c) { return c.hasMu(); });
}

bool MuCalculation::anyChannelHasMu() const
{
    return std::any_of(channels.begin(), channels.end(), [](const MuChannelResult& c) { return c.hasMu(); });
}

MuCalculation MuCalculate(const MuCurves& curves, std::span<const MuChannelSetup> setup, InstrumentType type,
                          float firstValidRange)
{
    MuCalculation out;
    out.channels.reserve(curves.signal.size());
    for (size_t i = 0; i < curves.signal.size(); ++i) {
        // Setups beyond the last curve are ignored, and the result keeps the order of
        // curves.signal, which StoreMuResults relies on for its channel numbers.
        const MuChannelSetup s = i < setup.size() ? setup[i] : MuChannelSetup{};
        out.channels.push_back(
            MuCalculateChannel(curves.distance, curves.signal[i], s.rho, s.wavelength, type, firstValidRange));
    }
    return out;
}

MergeChannels StoreMuResults(const MuCalculation& results, std::span<const int> gains, double temperature,
                             CalibrationDataClass& cal)
{
    MergeChannels stored = MergeChannels::none();
    for (size_t i = 0; i < results.channels.size(); ++i) {
        const MuChannelResult& r = results.channels[i];
        const int ch = static_cast<int>(i);
        if (r.hasMu()) {
            cal.setMuRho(ch, r.rho);
            cal.setMu(ch, i < gains.size() ? gains[i] : 0, r.mu);
            stored.mu |= ChannelBit(ch);
        }
        // Sigma values are written to the calibration even for a channel without a Mu; only its
        // bit in the returned set depends on the Mu.
        if (r.hasSigma()) {
            cal.setSigma(ch, 0, r.sigmaK1);
            cal.setSigmaExp(ch, r.sigmaExp);
            if (r.hasMu())
                stored.sigma |= ChannelBit(ch);
        }
    }
    // The temperature is written even when no channel had a result.
    cal.bCalTemp = static_cast<float>(temperature);
    return stored;
}

// ---- What the grid shows -------------------------------------------------------------------

MuRowTexts MuResultTexts(const MuChannelResult& result, InstrumentType type)
{
    MuRowTexts t;
    const QLocale locale = UngroupedLocale();
    const bool combined = IsRaptor(type);
    // With too few points the result still holds its initial baseline and integral, which were
    // never measured, so both cells stay empty.
    if (result.muProblem != MuProblem::TooFewPoints) {
        t.baseline = locale.toString(result.baseline, 'f', combined ? 1 : 4);
        t.integral = locale.toString(result.integral, 'f', combined ? 0 : 3);
    }
    if (result.hasMu())
        t.mu = combined ? ScientificText(result.mu) : NumberToText(result.mu);
    else
        t.mu = MuProblemCellText(result.muProblem);
    if (result.hasSigma()) {
        t.sigmaExp = NumberToText(result.sigmaExp);
        t.sigmaK1 = NumberToText(result.sigmaK1);
    } else {
        t.sigmaExp = t.sigmaK1 = MuProblemCellText(result.sigmaProblem);
    }
    return t;
}

QString MuProblemCellText(MuProblem problem)
{
    switch (problem) {
    case MuProblem::None: return QString();
    case MuProblem::TooFewPoints: return QStringLiteral("too few points");
    case MuProblem::NoSignal: return QStringLiteral("no signal");
    case MuProblem::BadRho: return QStringLiteral("no Rho");
    case MuProblem::NoPath: return QStringLiteral("no path");
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new reason is not handled above.
    return QString();
}

QString MuProblemMessage(const QString& channelName, const MuChannelResult& result, int points)
{
    const QString lead = QStringLiteral("No Mu for channel ") + channelName + QStringLiteral(": ");
    switch (result.muProblem) {
    case MuProblem::None: return QString();
    case MuProblem::TooFewPoints:
        // arg() works on the literal before it is joined to lead, so a percent sign in a channel
        // name is left alone.
        return lead + QStringLiteral("its curve has %1 points and needs at least %2.").arg(points).arg(2 * kMuBaselinePoints);
    case MuProblem::NoSignal: return lead + QStringLiteral("its curve shows no signal above its baseline.");
    case MuProblem::BadRho: return lead + QStringLiteral("its Rho is not a number of 0 or more.");
    // MuCalculateChannel gives this reason only as a sigma problem, so it makes no sentence about
    // the Mu.
    case MuProblem::NoPath: break;
    }
    return QString();
}

QString MuProblemsMessage(const QStringList& names, std::span<const MuChannelResult> results, int points)
{
    // The reasons in the order their first channel comes, each with its channels.
    std::vector<std::pair<MuProblem, QStringList>> groups;
    for (size_t i = 0; i < results.size(); ++i) {
        const MuChannelResult& r = results[i];
        const QString name = i < static_cast<size_t>(names.size()) ? names[static_cast<qsizetype>(i)] : QString();
        // The empty-message test also drops reasons that have no sentence, so every group formed
        // below has one.
        if (r.hasMu() || MuProblemMessage(name, r, points).isEmpty())
            continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&r](const auto& x) { return x.first == r.muProblem; });
        if (g == groups.end())
            groups.emplace_back(r.muProblem, QStringList{name});
        else
            g->second << name;
    }
    QStringList sentences;
    for (const auto& [problem, channels] : groups) {
        if (channels.size() == 1) {
            // MuProblemMessage reads only muProblem, so a default result carrying the reason is
            // enough to get the singular wording.
            MuChannelResult one;
            one.muProblem = problem;
            sentences << MuProblemMessage(channels.front(), one, points);
            continue;
        }
        // The last name is held back from the commas: a, b and c become "a, b and c".
        QString sentence = QStringLiteral("No Mu for channels ") + channels.mid(0, channels.size() - 1).join(QStringLiteral(", "))
                           + QStringLiteral(" and ") + channels.back() + QStringLiteral(": ");
        switch (problem) {
        case MuProblem::TooFewPoints:
            sentence += QStringLiteral("their curves have %1 points and need at least %2.").arg(points).arg(2 * kMuBaselinePoints);
            break;
        case MuProblem::NoSignal: sentence += QStringLiteral("their curves show no signal above their baselines."); break;
        case MuProblem::BadRho: sentence += QStringLiteral("their Rho values are not numbers of 0 or more."); break;
        // This continue belongs to the for loop and skips the append below, so no unfinished
        // sentence is added.
        default: continue;
        }
        sentences << sentence;
    }
    return sentences.join(QStringLiteral("  "));
}

// ---- Rho and gain cells ----------------------------------------------------------------------

double StoredRho(const QString& channelName)
{
    if (channelName.isEmpty())
        return kDefaultRho;
    const QString text = GetSetting(kRhoSection, channelName).trimmed();
    const double v = Val(text);
    // A stored 0 falls back to the default as well, although MuCalculateChannel accepts a Rho of
    // 0.
    return v > 0 && finite(v) ? v : kDefaultRho;
}

namespace {

bool storeRho(QSettings& store, const QString& channelName, double rho)
{
    if (channelName.trimmed().isEmpty() || !(rho > 0) || !finite(rho))
        return false;
    const QString text = NumberToInvariantText(rho);
    // Compares the texts as they would be written, so an equal number stored in another notation
    // is written again. An unchanged Rho still returns true.
    if (GetSetting(store, kRhoSection, channelName) != text)
        SaveSetting(store, kRhoSection, channelName, text);
    return true;
}

} // namespace

bool StoreRho(const QString& channelName, double rho)
{
    // The temporary settings object lives until the end of this full expression, so it outlasts
    // the call.
    return storeRho(*openSettings(), channelName, rho);
}

void StoreRhos(const std::vector<std::pair<QString, double>>& rhos)
{
    const std::unique_ptr<QSettings> store = openSettings();
    // The results are ignored on purpose of the loop: a pair that storeRho refuses is skipped and
    // the rest are still stored.
    for (const auto& [name, rho] : rhos)
        storeRho(*store, name, rho);
}

std::optional<double> ReadRhoText(const QString& text)
{
    const double v = SafeToDouble(text.trimmed());
    if (v > 0 && finite(v))
        return v;
    return std::nullopt;
}

std::optional<int> ReadMuGainText(const QString& text)
{
    const double v = SafeToDouble(text.trimmed());
    // The number is compared exactly, not rounded, so a value between the two gains is never
    // turned into one of them.
    if (v == 1)
        return 1;
    if (v == 2)
        return 2;
    return std::nullopt;
}

// ---- Data collection -------------------------------------------------------------------------

int64_t OffsetCorrectedSignal(const RawSample& sample, int channel)
{
    if (channel < 0 || channel >= kSampleChannels)
        return 0;
    const size_t c = static_cast<size_t>(channel);
    // The counts are widened before the subtraction. The result may be negative: 100 counts with
    // an offset of 300 give -200.
    return static_cast<int64_t>(sample.Sig[c]) - sample.SigOff[c];
}

void PeakSeekStep(PeakSeekChannel& channel, int64_t signal, int64_t rawCounts)
{
    // The peak is raised first, so a reading that sets a new peak above kSeekMinPeak is not taken
    // for one that has passed it.
    if (signal > channel.peak)
        channel.peak = signal;
    // These limits apply to raw counts, while the peak is offset-corrected. After a peak of 6000,
    // raw counts of 50 mean gain 1. Nothing here sets the gain back to 2.
    if (rawCounts > kSeekSaturation || (rawCounts < kSeekDark && channel.peak > kSeekBrightPeak)) {
        channel.gain = 1;
        channel.done = true;
    }
    // With a peak of 1000 the limit is 850: a signal of 860 goes on seeking, one of 840 ends it.
    // Below kSeekMinPeak small changes in the signal cannot end the seek.
    if (static_cast<double>(signal) < kSeekPassedShare * static_cast<double>(channel.peak)
        && channel.peak > kSeekMinPeak)
        channel.done = true;
}

void PeakSeekSample(std::span<PeakSeekChannel> channels, const RawSample& sample)
{
    // Keeps the index within the sample's channels; further entries of the span are left
    // untouched.
    const size_t n = std::min(channels.size(), static_cast<size_t>(kSampleChannels));
    for (size_t ch = 0; ch < n; ++ch)
        PeakSeekStep(channels[ch], OffsetCorrectedSignal(sample, static_cast<int>(ch)), sample.Sig[ch]);
}

double MuRunningTemperature(double previousMean, int samples, double temperature)
{
    if (samples <= 1)
        return temperature;
    // samples includes the current one: a mean of 20 over 3 samples and a fourth of 24 give (60 +
    // 24) / 4 = 21.
    return (previousMean * (samples - 1) + temperature) / samples;
}

bool PeakSeekFinished(std::span<const PeakSeekChannel> channels)
{
    // An empty span counts as finished.
    return std::all_of(channels.begin(), channels.end(), [](const PeakSeekChannel& c) { return c.done; });
}

int MuTailPoints(double stepMm)
{
    // The negation also catches NaN. A step of 5 mm gives 10 points, the last 50 mm; a step of 200
    // mm rounds to 0 and is raised to 1.
    if (!(stepMm > 0))
        return 40;
    // A window of no points would call every curve flat.
    return std::max(1, static_cast<int>(RoundToInt32(50.0 / stepMm)));
}

float TailSlope(std::span<const double> distance, std::span<const double> signal, int tailPoints)
{
    const size_t count = pointCount(distance, signal);
    if (tailPoints < 0)
        return 1;
    // Also protects the index below, which would wrap below zero as an unsigned number.
    if (static_cast<size_t>(tailPoints) >= count)
        return 100;
    const double baseline = MuBaseline(signal.first(count), kMuShortBaselinePoints);
    // One point further back than tailPoints, so that the tail holds that many intervals: with 100
    // points and a tail of 10 it starts at index 89 and has 10 intervals up to index 99.
    const double x0 = distance[count - static_cast<size_t>(tailPoints) - 1];
    if (!finite(x0))
        return 1;
    constexpr float kSeparation = 5.0f;
    // MuIntegral rounds each distance to float before comparing, just as x0 is rounded here, so
    // the interval starting at x0 is included.
    const double tail = MuIntegral(distance, signal, static_cast<float>(x0), baseline, kSeparation);
    const double total = MuIntegral(distance, signal, 0.0f, baseline, kSeparation);
    if (total == 0)
        return 1;
    const float share = static_cast<float>(tail / total);
    return finite(share) ? share : 1.0f;
}

MuTailTest MuCurvesComplete(const MuCurves& curves, float distanceCm, double stepMm, float minTotalRange,
                            float maxTailSlope)
{
    MuTailTest t;
    t.tailPoints = MuTailPoints(stepMm);
    // The maximum starts at 0, so a negative share counts as flat. TailSlope returns only finite
    // numbers, so no NaN can upset the comparison.
    for (const std::span<const double>& signal : curves.signal)
        t.largestSlope = std::max(t.largestSlope, TailSlope(curves.distance, signal, t.tailPoints));
    // Without curves the largest slope stays 0 and could pass for flat, hence the test for an
    // empty run. Both limits are strict: reaching minTotalRange exactly is not enough.
    t.complete = !curves.signal.empty() && distanceCm > minTotalRange && t.largestSlope < maxTailSlope;
    return t;
}

QString MuCompleteMessage(const QString& finishCaption)
{
    return QStringLiteral("Mu curves complete. You may continue collecting data, or click ") + finishCaption
        + QStringLiteral(" to complete.");
}

} // namespace qm
