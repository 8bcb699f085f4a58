#pragma once
// The arithmetic of the Mu calibration, over plain arrays: a mu curve is the target distances
// in cm (shared by every channel) and one channel's normalised signal at each of them. Nothing
// here touches a window, the line or the settings, so the workbench's procedures and a loaded
// run file compute exactly the same numbers.
//
// A point whose distance or signal is not a finite number (a gap in the chart) is passed over:
// windows of the baseline that hold one are not counted, and an integral joins the points on
// either side of it.
#include "acquisition/SampleRecords.h"
#include "calibration/CalibrationData.h"
#include "foundation/InstrumentTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qm {

// ---- Curves --------------------------------------------------------------------------------

// Every optical channel's curve of one run.
struct MuCurves {
    std::span<const double> distance;            // cm, one per point
    std::vector<std::span<const double>> signal; // per channel, one per point
};

// The out-and-back path, in cm, to a target at distance a from a source and a detector b apart:
// 2 sqrt(a^2 + b^2 / 4).
float PathLength(float a, float b);

// The value MuBaseline gives when no window of n points fits in the curve.
inline constexpr double kNoBaseline = 100.0;

// The lowest mean of n consecutive points, the windows starting at the n-th point (1-based) and
// ending before the last one, whatever their level (a combined instrument's counts lie far
// above 100); kNoBaseline for a curve of fewer than 2n points or without a window free of gaps.
double MuBaseline(std::span<const double> signal, int n);

// The trapezoidal integral over distance of the signal less the baseline, from the first point
// at or beyond fromDistance (compared in single precision) to the end. Each interval is divided
// by the cosine of the angle atan(separation / (2 x)) at its nearer distance x, except at a
// distance of 0. 0 when the sum is not a finite number.
double MuIntegral(std::span<const double> distance, std::span<const double> signal, float fromDistance,
                  double baseline, float separation);

// The same integral over every point, each interval also weighted by
// exp(-k PathLength(x, separation) / 100) (k in 1/m, the path in cm), summed in single
// precision.
float MuAttenuatedIntegral(std::span<const double> distance, std::span<const double> signal, double baseline,
                           float separation, float k);

// The response-weighted path length in metres, from the un-attenuated and the attenuated
// integral of the curve above its 10-point baseline: ln(I0 / Ik) / k, with the constant of the
// instrument type as the separation. 0 when the ratio is not a positive number (a ratio of 0 or
// below has no logarithm), when k is 0 or when the result is not finite.
float MuEffectivePath(std::span<const double> distance, std::span<const double> signal, float k,
                      InstrumentType type);

// ---- The calculation -----------------------------------------------------------------------

// Why a channel has no Mu (or no sigma values).
enum class MuProblem {
    None,
    TooFewPoints,  // the curve is too short for its baseline
    NoSignal,      // the curve has no area above its baseline (an integral of 0 or below)
    BadRho,        // the Rho is negative or not a number
    NoPath,        // the effective path has no positive ratio of integrals
};

// The attenuation coefficient (1/m) at which the effective path is taken.
inline constexpr float kMuPathAttenuation = 3.0f;
// The baseline of the Mu integral is the lowest mean of this many points; a curve needs twice
// as many for a Mu.
inline constexpr int kMuBaselinePoints = 20;
// The baseline of the effective path and of the tail test.
inline constexpr int kMuShortBaselinePoints = 10;

// One channel's results.
struct MuChannelResult {
    double baseline = kNoBaseline;
    double integral = 0;
    double rho = 0;
    // Rho / (integral x 3.1416 / 100) to 4 significant digits; meaningful only with
    // muProblem None.
    double mu = 0;
    MuProblem muProblem = MuProblem::None;
    // The effective path in metres rounded to 3 decimals (SigmaExp), and exp(-w L) rounded to 3
    // decimals (Sigma k1) with w the pure-water absorption plus 1.6 times its backscattering at
    // the channel's wavelength; meaningful only with sigmaProblem None.
    double sigmaExp = 0;
    double sigmaK1 = 1;
    MuProblem sigmaProblem = MuProblem::None;

    bool hasMu() const { return muProblem == MuProblem::None; }
    bool hasSigma() const { return sigmaProblem == MuProblem::None; }
};

// Computes one channel: the 20-point baseline, the integral from firstValidRange (points closer
// than it still make the baselines and the effective path), Mu, and the sigma values for the
// channel's wavelength in nm. A curve of fewer than 40 points, a curve with nothing above its
// baseline or a Rho that is negative or not a number gives no Mu (and never a negative one); a
// Rho of 0 gives a Mu of 0. Never gives a value that is not finite.
MuChannelResult MuCalculateChannel(std::span<const double> distance, std::span<const double> signal, double rho,
                                   int wavelength, InstrumentType type, float firstValidRange);

// What each channel brings besides its curve.
struct MuChannelSetup {
    double rho = 1.1;
    int wavelength = 0; // nm
};

// Every channel of a run: channel i of the result from curves.signal[i] and setup[i] (a
// channel without a setup takes the defaults).
struct MuCalculation {
    std::vector<MuChannelResult> channels;
    // True when every channel has a Mu. A run with a channel without one is not merged as a
    // whole (the "Mu/Sigma" box stays as it is).
    bool everyChannelHasMu() const;
    // True when some channel has a Mu: only then has the run anything to merge.
    bool anyChannelHasMu() const;
};
MuCalculation MuCalculate(const MuCurves& curves, std::span<const MuChannelSetup> setup, InstrumentType type,
                          float firstValidRange);

// Writes the results into the calibration: for a channel with a Mu its MuRho and its Mu at the
// channel's gain (gains[i], 1 or 2); for a channel with sigma values its Sigma k1 and SigmaExp;
// and the run's mean temperature as bCalTemp. A channel without a Mu or sigma values keeps the
// calibration's own. Returns the channels stored: those with a Mu in `mu`, and in `sigma` those
// with a Mu and sigma values (sigma values without a Mu are not a result of the run; the other
// sets empty).
MergeChannels StoreMuResults(const MuCalculation& results, std::span<const int> gains, double temperature,
                    CalibrationDataClass& cal);

// ---- What the grid shows -------------------------------------------------------------------

// The texts of a channel's row, in the user's number format: the baseline and the integral
// (with one and no decimals for the combined instruments, four and three for the
// backscattering sensors), the Mu (scientific for the combined instruments), the effective path
// and Sigma k1. A channel without a Mu or sigma values shows why in their cells.
struct MuRowTexts {
    QString baseline;
    QString integral;
    QString mu;
    QString sigmaExp;
    QString sigmaK1;
};
MuRowTexts MuResultTexts(const MuChannelResult& result, InstrumentType type);

// A short text for a cell ("too few points", ...); empty for None.
QString MuProblemCellText(MuProblem problem);
// A sentence naming the channel and what it lacks, for the operator's message line; empty when
// the channel has a Mu.
QString MuProblemMessage(const QString& channelName, const MuChannelResult& result, int points);
// The operator's message line for a whole run: one sentence per reason, naming every channel it
// holds for ("No Mu for channels bb412, bb440 and bb488: their curves have 30 points and need at
// least 40."), so that a run with every channel short says so once. names[i] is channel i's.
QString MuProblemsMessage(const QStringList& names, std::span<const MuChannelResult> results, int points);

// ---- Rho and gain cells ----------------------------------------------------------------------

// The Rho shown for a channel that has none stored.
inline constexpr double kDefaultRho = 1.1;
// The Rho stored for a channel name (settings section "Rho", key = the name), or kDefaultRho
// when there is none, the name is empty or the stored text is not a positive number.
double StoredRho(const QString& channelName);
// Stores a channel's Rho with "." as the decimal point. Nothing is stored for a channel without
// a name (so no channel shares an empty key) or for a Rho that is not a positive number; false
// then.
bool StoreRho(const QString& channelName, double rho);
// Stores several channels' Rho as StoreRho does, in one write of the settings, and only those
// that differ from what is stored: every write rewrites the whole store and syncs it to disk,
// which on a busy disk takes tens of milliseconds each.
void StoreRhos(const std::vector<std::pair<QString, double>>& rhos);
// A typed Rho: the number when the text (regional format) is a positive number.
std::optional<double> ReadRhoText(const QString& text);
// A typed gain for the Mu run: 1 or 2, nothing for any other text (1.5 included).
std::optional<int> ReadMuGainText(const QString& text);

// ---- Data collection -------------------------------------------------------------------------

// The offset-corrected signal of a channel of a decoded sample: its counts less its dark
// offset, in 64 bits.
int64_t OffsetCorrectedSignal(const RawSample& sample, int channel);

// One channel during Find Gains, the peak seek at gain 2.
struct PeakSeekChannel {
    int gain = 2;
    int64_t peak = -1000; // the highest offset-corrected signal seen
    bool done = false;
};

// Raw counts above this at gain 2 saturate: the channel takes gain 1.
inline constexpr int64_t kSeekSaturation = 29000;
// Raw counts below this after a peak above kSeekBrightPeak: the target has gone dark at gain 2
// (the detector overflowed); the channel takes gain 1.
inline constexpr int64_t kSeekDark = 100;
inline constexpr int64_t kSeekBrightPeak = 5000;
// A signal below this share of a peak above kSeekMinPeak has passed the peak: the channel keeps
// its gain and is done.
inline constexpr double kSeekPassedShare = 0.85;
inline constexpr int64_t kSeekMinPeak = 500;

// Applies one reading to a channel: signal is the offset-corrected signal, rawCounts the raw
// signal counts. Every channel takes every reading, a done one too (its peak still rises and
// saturation still gives it gain 1); done stays set.
void PeakSeekStep(PeakSeekChannel& channel, int64_t signal, int64_t rawCounts);
// Applies one decoded sample to every channel of the seek (channel i reads the sample's channel
// i): its offset-corrected signal and its raw signal counts.
void PeakSeekSample(std::span<PeakSeekChannel> channels, const RawSample& sample);
// True when every channel is done.
bool PeakSeekFinished(std::span<const PeakSeekChannel> channels);

// The run's mean temperature after one more step: the mean of the earlier samples weighted by
// their number and this step's temperature; the temperature itself for the first sample.
double MuRunningTemperature(double previousMean, int samples, double temperature);

// The number of last points whose share of the curve decides that a run is complete, for a
// step in mm: 50 / step rounded (halves to even), at least 1; 40 for a step of 0, below 0 or
// not a number.
int MuTailPoints(double stepMm);

// The share of the curve's integral (above its 10-point baseline, with a separation of 5 cm,
// from distance 0) that lies in its last tailPoints points: 100 when the tail holds the whole
// curve, 1 when the share cannot be computed (an integral of 0, a distance that is not a
// number).
float TailSlope(std::span<const double> distance, std::span<const double> signal, int tailPoints);

// The complete test after a step: the largest of 0 and every channel's TailSlope, and whether
// the run has gone past minTotalRange (cm) with every tail flatter than maxTailSlope.
struct MuTailTest {
    int tailPoints = 0;
    float largestSlope = 0;
    bool complete = false;
};
MuTailTest MuCurvesComplete(const MuCurves& curves, float distanceCm, double stepMm, float minTotalRange,
                            float maxTailSlope);

// The message shown once when the curves are complete; finishCaption is the caption of the
// Finish button.
QString MuCompleteMessage(const QString& finishCaption);

} // namespace qm
