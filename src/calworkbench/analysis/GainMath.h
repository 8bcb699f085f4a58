#pragma once
// The rules of the gain procedure that need no window, line or clock: how each channel's signal
// is judged while the operator positions the target, what the instruction line says after each
// reading, the step table of measured signals, the ratio of one gain step to the next, the
// relative gains that follow from the ratios, and the uncertainty that ends a step's sampling.
#include "acquisition/SampleRecords.h"
#include "calworkbench/analysis/CalSettings.h"
#include "calworkbench/analysis/ChannelStats.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace qm {

class CalibrationDataClass;

// ---- Judging a channel's signal ----------------------------------------------------------

// The state of one channel's signal, also the colour of its cell.
enum SignalState : int {
    SignalLow = 0,      // white: too low, or not considered at this gain
    SignalRising = 1,   // yellow: usable and still rising
    SignalReady = 2,    // green: high enough to measure
    SignalUnusable = 3, // red: saturated, negative, or (backscattering sensors) almost nothing
};

// Per channel, the highest signal seen since the current positioning began.
using PeakSignals = std::array<int32_t, kSampleChannels>;

// The state of channel c's signal in `sample`; raises the channel's peak first. The saturation,
// minimum-at-gain-2 and optimum thresholds are taken as whole numbers (halves to even); the
// minimum high signal is compared as it is.
int ChannelSignalState(const RawSample& sample, PeakSignals& peak, int channel, const CalSettings& settings);

// ---- The step table ----------------------------------------------------------------------

inline constexpr int kGainSteps = 6; // step s pairs gain code s + 1 (high side) with s (low side)

// A channel, step or column number as an index of the gain run's tables.
inline constexpr size_t GainIndex(int i) { return static_cast<size_t>(i); }

enum StepHighState : int32_t { HighNotMeasured = 0, HighBeingMeasured = 1, HighDone = 2 };
enum StepLowState : int32_t { LowNotPending = 0, LowPending = 1, LowDone = 2 };

// Per channel 0-12 and step 0-5: the dark-free signal and reference at each side of the step,
// and how far its measurement has come. Steps 1-4 give the ratios 2/1 to 5/4.
struct GainStepTable {
    std::array<std::array<double, kGainSteps>, kSampleChannels> HighSignal{};
    std::array<std::array<double, kGainSteps>, kSampleChannels> HighRef{};
    std::array<std::array<double, kGainSteps>, kSampleChannels> LowSignal{};
    std::array<std::array<double, kGainSteps>, kSampleChannels> LowRef{};
    std::array<std::array<int32_t, kGainSteps>, kSampleChannels> HighState{};
    std::array<std::array<int32_t, kGainSteps>, kSampleChannels> LowState{};

    // The states of a step, HighNotMeasured / LowNotPending for a channel or step outside the
    // table (a gain code of 6 or 7 has no step of its own).
    int32_t high(int channel, int step) const;
    int32_t low(int channel, int step) const;
};

// True for channel 0-12 and step 0-5.
bool StepInTable(int channel, int step);

// The start of a run: for the first `channelCount` channels and steps 0-4, nothing measured,
// signals 0, references 1. Step 5 is left as it was.
void ResetGainSteps(GainStepTable& steps, int channelCount);

// The step whose high side is at a gain code: the code's gain step (code modulo 8) less one,
// when that is one of the steps 0-4; -1 for a code whose step has no entry (0, 6, 7).
int StepOfGainCode(int gainCode);

// The state that steers the operator: 3 as soon as a channel that still needs its current step
// is unusable (the later channels are not judged), else 2 when one such channel is ready, else 0.
// A channel at a gain code without a step (StepOfGainCode -1) needs none and steers nothing.
int OverallSignalState(const RawSample& sample, PeakSignals& peak, const GainStepTable& steps,
                       const CalSettings& settings);

// ---- A cycle's changes to the step table ------------------------------------------------

// Gain codes to send, per channel; empty where a channel's gain stays.
using ChannelGainOrders = std::array<std::optional<int>, kSampleChannels>;

// Before the high-side collection: every channel among the first `channelCount` whose current
// step is not measured yet and whose signal is usable (state 1 or 2) is chosen for it (its step's
// high side becomes "being measured"). Returns the chosen channels.
std::array<bool, kSampleChannels> ChooseHighSide(const RawSample& sample, PeakSignals& peak, GainStepTable& steps,
                                                 int channelCount, const CalSettings& settings);

// After the high-side collection (`stats` holds its samples): every channel at gain 1-5 goes one
// gain down, and each chosen channel keeps its signal and reference less their offsets as the high side of
// its step, whose low side is then pending.
ChannelGainOrders StoreHighSide(const RawSample& sample, const ChannelStatsTable& stats, GainStepTable& steps,
                                int channelCount);

// What the end of a cycle did.
struct LowSideResult {
    ChannelGainOrders orders;                       // channels put back to the gain they had
    std::array<int, kSampleChannels> storedStep{}; // the step whose low side was stored, 0 none
    std::array<bool, kSampleChannels> rowCleared{}; // a channel at gain 1: its ratio cells go white
    int highestGain = 0;                            // the highest gain code left
    // Another cycle runs while some channel is above gain 1.
    bool anotherCycle() const { return highestGain > 1; }
};

// After the low-side collection, with `lowered` a sample taken at the lowered gains: each channel
// whose low side was pending keeps it; the others go back up one gain (a channel at gain 0 or
// below goes up one too). A channel at a gain code without a step is left alone and does not
// keep the run going.
LowSideResult StoreLowSide(const RawSample& lowered, const ChannelStatsTable& stats, GainStepTable& steps,
                           int channelCount);

// What Undo did.
struct UndoResult {
    ChannelGainOrders orders;                          // each channel back to the high gain of
                                                       // its highest step not measured
    std::array<int, kSampleChannels> forgottenStep{}; // the step forgotten while positioning, 0 none
};

// Undo: during a collection every side being measured or pending is forgotten; while positioning
// the step each channel completed last is forgotten. Each channel is then set to the high gain
// of its highest step not measured.
UndoResult UndoGainSteps(GainStepTable& steps, bool collecting, int channelCount);

// ---- Positioning the target --------------------------------------------------------------

// The pictures beside the instruction line.
enum GainPicture : int { NoPicture = -1, StopPicture = 0, ArrowUpPicture = 1, ArrowDownPicture = 2 };

// The instruction texts.
QString CheckingSignalText();     // "Checking signal levels."
QString MoveAwayText();           // "Move target away from sensor."
QString MoveTowardText();         // "Move target toward sensor."
QString StopTargetText();         // "Stop target.  Checking signal levels."
QString ConfirmStationaryText();  // "Be sure target is stationary, then click OK"

// What the gains tab shows after a positioning reading.
struct PositioningView {
    int picture = StopPicture;
    QString instruction;
    bool okEnabled = false;
    bool okJustOffered = false; // OK became enabled with this reading (it takes the focus)
    bool finished = false;      // OK was clicked while offered: positioning is over
    int moveCount = 0;          // consecutive stop readings
};

// The positioning of one cycle: each overall state read moves the instruction, the picture and
// the count of consecutive stop readings; OK is offered from the seventh stop reading on and
// withdrawn by any reading of state 0, 1 or 3. A run started with the target far from the
// sensor gets the opposite move instructions.
class PositioningGuide {
public:
    explicit PositioningGuide(bool startsNear);

    // A new cycle: the stop sign, "Checking signal levels.", no stop readings yet, and the
    // previous state taken as 3 so that the first reading shows no move unless it is 3 itself.
    void begin();
    // One reading's overall state (0-3).
    const PositioningView& reading(int overallState);
    // The operator clicked OK; it counts at the next reading if the offer still stands then.
    void clickOk() { okClicked_ = true; }

    const PositioningView& view() const { return view_; }
    bool startsNear() const { return startsNear_; }

private:
    bool startsNear_;
    int previous_ = SignalUnusable;
    bool okClicked_ = false;
    PositioningView view_;
};

// ---- Sampling one side of a step ---------------------------------------------------------

// Whether channel c is being measured in the sample's gain: its high side at this gain is being
// collected, or its low side at this gain is pending. Never for a gain code past the table.
bool ChannelBeingMeasured(const RawSample& sample, const GainStepTable& steps, int channel);

// The relative uncertainty of channel c's normalised signal: its uncertainty over the size of
// its mean, single precision; 1 when the mean is 0.
float RelativeUncertainty(const ChannelStatsTable& stats, int channel);

// The largest relative uncertainty among the first `channelCount` channels that `sample` shows
// being measured; 0 when none is.
float GainSamplingUncertainty(const RawSample& sample, const GainStepTable& steps, const ChannelStatsTable& stats,
                              int channelCount);

inline constexpr int kMinGainSamples = 16;
inline constexpr double kMinGainSamplingSeconds = 5.0;

// Whether the sampling of a step goes on: always below 16 samples; otherwise while not stopped
// and either less than 5 s have passed or the uncertainty is still above the limit.
bool GainSamplingGoesOn(int32_t samples, bool stopRequested, double elapsedSeconds, float uncertainty,
                        float maxUncertainty);

// A signal cell's text: the mean signal as a whole number.
QString GainSignalText(double meanSignal);
// An uncertainty cell's text: the relative uncertainty in percent to two decimals (halves to
// even), without a zero before the decimal point (0.005 shows ".50").
QString GainUncertaintyText(float relativeUncertainty);

// ---- Ratios and gains --------------------------------------------------------------------

// The ratio of step s (1-4) of channel c: signal over reference at the high side divided by the
// same at the low side, each less its dark signal once dark offsets have been measured (`dark`,
// the dark-offset statistics by gain code; null while there are none). Single precision.
// -1 when the step cannot give a ratio: a step outside 1-4 or a channel outside the table, a
// side not measured, a reference difference of 0, a low side of 0, or a result that is not a
// positive number.
float GainRatio(const GainStepTable& steps, int channel, int step, const StatsTablesByGain* dark);

inline constexpr float kUnmeasuredRatio = -1.0f;

// A ratio cell's text: two decimals in the user's number format ("-1.00" for an unmeasured step).
QString GainRatioText(float ratio);

// What GainUpdate did.
struct GainUpdateResult {
    bool ran = false; // false when no gain data had been collected
    // Per channel, the ratios of steps 1-4 at index 1-4 (index 0 unused); -1 where unmeasured.
    std::array<std::array<float, 5>, kSampleChannels> ratio{};
    // The channel's gains 1-5 were written.
    std::array<bool, kSampleChannels> stored{};
    // The first step (1-4) of the channel that gave no ratio, 0 when all did.
    std::array<int, kSampleChannels> unmeasuredStep{};
    // Gain 1 of the channel was above 1 (and not exactly 1): "Error setting gains.".
    std::array<bool, kSampleChannels> gainOneError{};

    // The first channel with an unmeasured step, -1 when every channel got its gains.
    int firstUnmeasuredChannel() const;
};

QString ErrorSettingGainsText(); // "Error setting gains."
// The message for a channel left with its old gains: it names the channel and the step.
QString UnmeasuredStepMessage(const QString& channelName, int step);
// "2/1", "3/2", "4/3", "5/4" for steps 1-4.
QString StepName(int step);

// The relative gains of the first `channelCount` channels from the step table into `newCal`,
// when `gainDataCollected`. A channel whose gain 1 is below 1 gets gain 1 = 1 / ratio 2/1, so
// that its gain 2 is 1; a gain 1 above 1 is reported and used as it is. Gain s + 1 is then
// ratio s times gain s, to 5 significant digits. A channel with any unmeasured step keeps all
// its gains; the result names it and its step.
GainUpdateResult GainUpdate(bool gainDataCollected, const GainStepTable& steps, int channelCount,
                            const StatsTablesByGain* dark, CalibrationDataClass& newCal);

} // namespace qm
