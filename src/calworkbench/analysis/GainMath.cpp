/*
 * Carries a gain run from single readings to finished relative gains. Readings are judged per
 * channel and combined into one state that guides the operator. A cycle then marks the usable
 * channels, stores their high side while ordering every gain down one, and stores the low side at
 * the lowered gain. GainStepTable is the shared state, and each stage acts only on steps that the
 * stage before it has marked, so the order choose, store high, store low must be kept. At the end
 * the table's ratios are chained into gains.
 */
#include "calworkbench/analysis/GainMath.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qm {

// ---- Judging a channel's signal ----------------------------------------------------------

int ChannelSignalState(const RawSample& sample, PeakSignals& peak, int channel, const CalSettings& settings)
{
    const size_t c = GainIndex(channel);
    const int32_t s = sample.Sig[c];
    // The peak is raised before any return, so it also follows readings that are judged low or
    // unusable. The test for a falling signal further down depends on it.
    if (s > peak[c])
        peak[c] = s;
    if (sample.Gain[c] < 2)
        return SignalLow;

    const int g = sample.Gain[c] % 8;
    // The four-gain families keep their lower gains for the channels that cannot reach the top:
    // a channel below the sample's highest step is not judged.
    if (sample.TypeCode == TypeBrillon6 || sample.TypeCode == TypeBrillon4) {
        // With a highest step of 5, a channel at step 4 is still judged and one at step 3 is not.
        // With a highest step of 3, only the channels at step 3 are judged.
        const int highest = MaxGainCode(sample);
        if ((highest == 3 && g < 3) || (highest > 3 && g <= 3))
            return SignalLow;
    }

    const double saturation = RoundHalfEven(settings.GainSaturationThreshold());
    const double minAtGain2 = RoundHalfEven(settings.GainMinHighSignal2());
    const double optimum = RoundHalfEven(settings.GainOptSignal());
    if (s < -200)
        return SignalUnusable;
    if (s > saturation)
        return SignalUnusable;
    // The unusable limits have been dealt with by now, so this only splits weak signals. With the
    // default of 6000, a signal of 5000 is low; a signal of 50 is unusable on a Brillon type and
    // merely low on the others.
    if (s < minAtGain2) {
        if (IsBrillon(sample.TypeCode))
            return s < 100 ? SignalUnusable : SignalLow;
        return SignalLow;
    }
    if (s > optimum)
        return SignalReady;
    // Below step 3 a signal may never reach the optimum, so passing its maximum also makes it
    // ready. With a peak of 20000 the limit is 19000: a signal of 18900 is ready, while 19500
    // still counts as rising.
    if (g < 3)
        return 0.95 * peak[c] > s ? SignalReady : SignalRising; // fallen more than 5 % below its peak
    // From step 3 up the peak plays no part, and only a signal above the optimum is ready. With
    // the default of 10000, a signal of 12000 is rising and one of 8000 is low.
    return s >= static_cast<double>(settings.GainMinHighSignal()) ? SignalRising : SignalLow;
}

// ---- The step table ----------------------------------------------------------------------

bool StepInTable(int channel, int step)
{
    return channel >= 0 && channel < kSampleChannels && step >= 0 && step < kGainSteps;
}

int32_t GainStepTable::high(int channel, int step) const
{
    // Outside the table the answer is the neutral state, so callers may pass a step taken straight
    // from a gain code without a range check of their own.
    return StepInTable(channel, step) ? HighState[GainIndex(channel)][GainIndex(step)] : HighNotMeasured;
}

int32_t GainStepTable::low(int channel, int step) const
{
    return StepInTable(channel, step) ? LowState[GainIndex(channel)][GainIndex(step)] : LowNotPending;
}

void ResetGainSteps(GainStepTable& steps, int channelCount)
{
    const int channels = std::clamp(channelCount, 0, static_cast<int>(kSampleChannels));
    for (size_t c = 0; c < GainIndex(channels); ++c) {
        // Step 5 needs no reset, because the functions here never mark it: high sides use steps 0
        // to 4, and a low side is stored only where a high side has made it pending.
        for (size_t s = 0; s < 5; ++s) {
            steps.HighState[c][s] = HighNotMeasured;
            steps.LowState[c][s] = LowNotPending;
            steps.HighSignal[c][s] = 0.0;
            steps.LowSignal[c][s] = 0.0;
            steps.HighRef[c][s] = 1.0;
            steps.LowRef[c][s] = 1.0;
        }
    }
}

int StepOfGainCode(int gainCode)
{
    // Code 5 and code 13 both give step 4. Code 8 has remainder 0 and so gives -1, as does any
    // negative code.
    const int step = gainCode % 8 - 1;
    return step >= 0 && step <= 4 ? step : -1;
}

int OverallSignalState(const RawSample& sample, PeakSignals& peak, const GainStepTable& steps,
                       const CalSettings& settings)
{
    const int channels = std::min<int>(OpticalChannelCount(sample.TypeCode), kSampleChannels);
    int result = SignalLow;
    for (int c = 0; c < channels; ++c) {
        // Judged even when the channel's step is already done, because the call also raises the
        // channel's peak.
        const int state = ChannelSignalState(sample, peak, c, settings);
        const int gain = sample.Gain[GainIndex(c)];
        // Codes above 7 carry more than the gain step; the step table is read by the step alone.
        const int step = StepOfGainCode(gain);
        if (gain >= 1 && step >= 0 && steps.high(c, step) != HighDone) {
            // Leaving here skips the later channels altogether, so their peaks are not raised by
            // this reading either.
            if (state == SignalUnusable)
                return SignalUnusable;
            if (state == SignalReady)
                result = SignalReady;
        }
    }
    return result;
}

// ---- A cycle's changes to the step table ------------------------------------------------

namespace {

int sampleChannelsOf(int channelCount)
{
    return std::clamp(channelCount, 0, static_cast<int>(kSampleChannels));
}

// Removes only the offset that the instrument reports with the samples. The measured dark signal
// comes off later, in GainRatio, when dark tables are available.
double sideSignal(const ChannelStatsTable& stats, int c)
{
    return StatsMean(stats, c, QuantitySignal) - StatsMean(stats, c, QuantitySignalOffset);
}

double sideReference(const ChannelStatsTable& stats, int c)
{
    return StatsMean(stats, c, QuantityReference) - StatsMean(stats, c, QuantityReferenceOffset);
}

} // namespace

std::array<bool, kSampleChannels> ChooseHighSide(const RawSample& sample, PeakSignals& peak, GainStepTable& steps,
                                                 int channelCount, const CalSettings& settings)
{
    std::array<bool, kSampleChannels> chosen{};
    for (int c = 0; c < sampleChannelsOf(channelCount); ++c) {
        const int step = StepOfGainCode(sample.Gain[GainIndex(c)]);
        // A step that is done or already being measured must not be marked again, or its stored
        // high side would be overwritten in this cycle.
        if (step < 0 || steps.HighState[GainIndex(c)][GainIndex(step)] != HighNotMeasured)
            continue;
        const int state = ChannelSignalState(sample, peak, c, settings);
        // A rising signal is enough here, although only a ready one lets the positioning offer OK.
        // Channels that are merely usable are thus measured together with the one that was ready.
        if (state == SignalRising || state == SignalReady) {
            steps.HighState[GainIndex(c)][GainIndex(step)] = HighBeingMeasured;
            chosen[GainIndex(c)] = true;
        }
    }
    return chosen;
}

// The sample must still show the high gains, because its gain codes decide which step the
// statistics are stored under.
ChannelGainOrders StoreHighSide(const RawSample& sample, const ChannelStatsTable& stats, GainStepTable& steps,
                                int channelCount)
{
    ChannelGainOrders orders;
    for (int c = 0; c < sampleChannelsOf(channelCount); ++c) {
        const int g = sample.Gain[GainIndex(c)] % 8;
        // Every channel goes down together, measured or not; there is no gain below 0, and a
        // code without a step (6, 7) is left alone.
        if (g >= 1 && g <= 5)
            orders[GainIndex(c)] = g - 1;
        const int step = StepOfGainCode(g);
        if (step < 0 || steps.HighState[GainIndex(c)][GainIndex(step)] != HighBeingMeasured)
            continue;
        steps.HighState[GainIndex(c)][GainIndex(step)] = HighDone;
        steps.HighSignal[GainIndex(c)][GainIndex(step)] = sideSignal(stats, c);
        steps.HighRef[GainIndex(c)][GainIndex(step)] = sideReference(stats, c);
        // The pending mark sits at the index that equals the lowered gain code. A channel at gain
        // 5 works on step 4 and is ordered to gain 4, and StoreLowSide then finds the mark by
        // looking up code 4.
        steps.LowState[GainIndex(c)][GainIndex(step)] = LowPending;
    }
    return orders;
}

LowSideResult StoreLowSide(const RawSample& lowered, const ChannelStatsTable& stats, GainStepTable& steps,
                           int channelCount)
{
    LowSideResult r;
    for (int c = 0; c < sampleChannelsOf(channelCount); ++c) {
        const size_t ci = GainIndex(c);
        const int g = lowered.Gain[ci] % 8;
        if (g > 5)
            continue; // a code without a step: left alone, as when the gain went down
        // The lowered gain counts towards the next cycle as well. A channel measured from 3 down
        // to 2 leaves 2 and asks for another cycle, while one measured from 2 down to 1 leaves 1
        // and does not.
        r.highestGain = std::max(r.highestGain, g);
        // A channel that was at gain 1 has been lowered to 0, where no ratio is formed. It goes
        // back to 1, and nothing is stored for it.
        if (g <= 0) {
            r.orders[ci] = g + 1;
            r.highestGain = std::max(r.highestGain, g + 1);
            continue;
        }
        if (steps.LowState[ci][GainIndex(g)] == LowPending) {
            steps.LowState[ci][GainIndex(g)] = LowDone;
            steps.LowSignal[ci][GainIndex(g)] = sideSignal(stats, c);
            steps.LowRef[ci][GainIndex(g)] = sideReference(stats, c);
            r.storedStep[ci] = g;
        } else {
            // Not measured in this cycle: back to the gain it had.
            r.orders[ci] = g + 1;
            r.highestGain = std::max(r.highestGain, g + 1);
        }
        // Tests the lowered gain, whether or not a low side was stored for the channel just now.
        if (g == 1)
            r.rowCleared[ci] = true;
    }
    return r;
}

UndoResult UndoGainSteps(GainStepTable& steps, bool collecting, int channelCount)
{
    UndoResult r;
    for (int c = 0; c < sampleChannelsOf(channelCount); ++c) {
        const size_t ci = GainIndex(c);
        if (collecting) {
            for (size_t s = 0; s <= 4; ++s) {
                // Both sides are forgotten together, since a high side that is done is of no use
                // while its low side is still pending. The stored signals stay in the table, but
                // the states keep GainRatio from using them.
                if (steps.HighState[ci][s] == HighBeingMeasured || steps.LowState[ci][s] == LowPending) {
                    steps.HighState[ci][s] = HighNotMeasured;
                    steps.LowState[ci][s] = LowNotPending;
                }
            }
        } else {
            // Steps run from 5/4 down, so the lowest completed step is the one completed last.
            for (size_t s = 1; s <= 4; ++s) {
                if (steps.HighState[ci][s] == HighDone) {
                    steps.HighState[ci][s] = HighNotMeasured;
                    steps.LowState[ci][s] = LowNotPending;
                    r.forgottenStep[ci] = static_cast<int>(s);
                    break;
                }
            }
        }
        // Searches from the top, so the channel resumes where its run was interrupted. If steps 4
        // and 3 were done and 3 has just been forgotten, the order is gain 4, the high side of
        // step 3. When steps 1 to 4 are all done, no order is given.
        for (int s = 4; s >= 1; --s) {
            if (steps.HighState[ci][GainIndex(s)] == HighNotMeasured) {
                r.orders[ci] = s + 1;
                break;
            }
        }
    }
    return r;
}

// ---- Positioning the target --------------------------------------------------------------

QString CheckingSignalText() { return QStringLiteral("Checking signal levels."); }
QString MoveAwayText() { return QStringLiteral("Move target away from sensor."); }
QString MoveTowardText() { return QStringLiteral("Move target toward sensor."); }
QString StopTargetText() { return QStringLiteral("Stop target.  Checking signal levels."); }
QString ConfirmStationaryText() { return QStringLiteral("Be sure target is stationary, then click OK"); }

namespace {
// Stop readings before OK is offered.
constexpr int kStopReadingsBeforeOk = 6;
} // namespace

PositioningGuide::PositioningGuide(bool startsNear) : startsNear_(startsNear)
{
    begin();
}

void PositioningGuide::begin()
{
    previous_ = SignalUnusable;
    okClicked_ = false;
    view_ = PositioningView{};
    view_.picture = StopPicture;
    view_.instruction = CheckingSignalText();
}

const PositioningView& PositioningGuide::reading(int overallState)
{
    // Both flags report an event of this one reading, so they are cleared before each judgement.
    view_.okJustOffered = false;
    view_.finished = false;
    if (overallState == SignalUnusable) {
        // Saturated or nothing: back the way the run came from.
        view_.picture = startsNear_ ? ArrowUpPicture : ArrowDownPicture;
        view_.instruction = startsNear_ ? MoveTowardText() : MoveAwayText();
        view_.moveCount = 0;
    } else if (overallState == SignalReady) {
        // A ready reading straight after begin() or after an unusable one changes nothing but the
        // previous state. From a fresh start, the first ready reading is therefore not counted,
        // the next seven bring the count to 7, and OK appears with the eighth.
        if (previous_ != SignalUnusable) {
            view_.picture = StopPicture;
            view_.instruction = StopTargetText();
            ++view_.moveCount;
        }
    } else {
        // The first low or rising reading after an unusable one keeps the instruction shown, so a
        // single reading does not reverse the direction given to the operator.
        if (previous_ != SignalUnusable) {
            view_.picture = startsNear_ ? ArrowDownPicture : ArrowUpPicture;
            view_.instruction = startsNear_ ? MoveAwayText() : MoveTowardText();
        }
        view_.moveCount = 0;
    }
    previous_ = overallState;

    if (view_.moveCount <= kStopReadingsBeforeOk) {
        view_.okEnabled = false;
        // A click made while OK is not offered is dropped here and cannot finish a later offer.
        okClicked_ = false;
        return view_;
    }
    view_.instruction = ConfirmStationaryText();
    // Only the reading that makes the offer comes through here. It discards any earlier click, so
    // the positioning can finish at the next reading at the earliest.
    if (!view_.okEnabled) {
        okClicked_ = false;
        view_.okEnabled = true;
        view_.okJustOffered = true;
    }
    if (okClicked_) {
        okClicked_ = false;
        view_.finished = true;
    }
    return view_;
}

// ---- Sampling one side of a step ---------------------------------------------------------

bool ChannelBeingMeasured(const RawSample& sample, const GainStepTable& steps, int channel)
{
    if (channel < 0 || channel >= kSampleChannels)
        return false;
    const int g = sample.Gain[GainIndex(channel)] % 8;
    // Codes 6 and 7 have no low-side step of their own: such a channel is not measured.
    if (g <= 0 || g >= kGainSteps)
        return false;
    // One gain code belongs to two steps: at code 3 a channel can be on the high side of step 2 or
    // on the low side of step 3.
    return steps.high(channel, g - 1) == HighBeingMeasured || steps.low(channel, g) == LowPending;
}

float RelativeUncertainty(const ChannelStatsTable& stats, int channel)
{
    const double mean = StatsMean(stats, channel, QuantityNormalizedSignal);
    // Without a mean there is nothing to divide by. The result 1 stands for 100 %, which keeps the
    // sampling going under a small limit instead of ending it.
    if (mean == 0)
        return 1.0f;
    // The size of the mean: a negative normalised signal must not pass as a tiny uncertainty.
    return static_cast<float>(StatsUncertainty(stats, channel, QuantityNormalizedSignal) / std::fabs(mean));
}

float GainSamplingUncertainty(const RawSample& sample, const GainStepTable& steps, const ChannelStatsTable& stats,
                              int channelCount)
{
    const int channels = std::clamp(channelCount, 0, static_cast<int>(kSampleChannels));
    // If no channel is being measured this stays 0, and with a positive limit the sampling then
    // ends on sample count and time alone.
    float u = 0;
    for (int c = 0; c < channels; ++c)
        if (ChannelBeingMeasured(sample, steps, c))
            u = std::max(u, RelativeUncertainty(stats, c));
    return u;
}

bool GainSamplingGoesOn(int32_t samples, bool stopRequested, double elapsedSeconds, float uncertainty,
                        float maxUncertainty)
{
    // The minimum comes before the other tests because StatsUncertainty gives 0 for up to two
    // samples, which would look like a perfect result. A stop request also waits until 16 samples
    // are in.
    if (samples < kMinGainSamples)
        return true;
    return !stopRequested && (elapsedSeconds < kMinGainSamplingSeconds || uncertainty > maxUncertainty);
}

QString GainSignalText(double meanSignal)
{
    // Adding 0.0 turns a negative zero into a plain one, so a small negative mean does not show as
    // "-0".
    return UngroupedLocale().toString(RoundHalfEven(meanSignal) + 0.0, 'f', 0);
}

QString GainUncertaintyText(float relativeUncertainty)
{
    // Scales to hundredths of a percent, rounds, and scales back: 0.00156 becomes 15.6, then 16,
    // and is shown as ".16".
    const double percent = RoundHalfEven(static_cast<double>(relativeUncertainty) * 100.0 * 100.0) / 100.0;
    const QLocale l = UngroupedLocale();
    QString text = l.toString(percent + 0.0, 'f', 2);
    const QString zeroPoint = QStringLiteral("0") + l.decimalPoint();
    if (text.startsWith(zeroPoint))
        text.remove(0, 1);
    else if (text.startsWith(l.negativeSign() + zeroPoint))
        text.remove(l.negativeSign().size(), 1);
    return text;
}

// ---- Ratios and gains --------------------------------------------------------------------

float GainRatio(const GainStepTable& steps, int channel, int step, const StatsTablesByGain* dark)
{
    if (step < 1 || step > 4 || channel < 0 || channel >= kSampleChannels)
        return kUnmeasuredRatio;
    const size_t c = GainIndex(channel);
    const size_t s = GainIndex(step);
    // The states decide whether the figures count, because signals from a forgotten step remain in
    // the table.
    if (steps.HighState[c][s] != HighDone || steps.LowState[c][s] != LowDone)
        return kUnmeasuredRatio;
    const double highRef = steps.HighRef[c][s];
    const double lowRef = steps.LowRef[c][s];
    if (highRef == 0 || lowRef == 0)
        return kUnmeasuredRatio;

    // Single precision throughout, as the ratios have always been kept.
    float hi = static_cast<float>(steps.HighSignal[c][s]);
    // The high side was taken at gain code s + 1 and the low side at code s, so each uses the dark
    // table of its own gain. A dark signal of 120 with a reported offset of 100 takes 20 off.
    if (dark)
        hi = static_cast<float>(hi - StatsMean((*dark)[s + 1], channel, QuantitySignal) +
                                StatsMean((*dark)[s + 1], channel, QuantitySignalOffset));
    hi = static_cast<float>(hi / highRef);

    float lo = static_cast<float>(steps.LowSignal[c][s]);
    if (dark)
        lo = static_cast<float>(lo - StatsMean((*dark)[s], channel, QuantitySignal) +
                                StatsMean((*dark)[s], channel, QuantitySignalOffset));
    lo = static_cast<float>(lo / lowRef);

    if (lo == 0)
        return kUnmeasuredRatio;
    const float ratio = hi / lo;
    // A gain never falls from one step to the next through zero: such a ratio measured nothing.
    if (!std::isfinite(ratio) || ratio <= 0)
        return kUnmeasuredRatio;
    return ratio;
}

QString GainRatioText(float ratio)
{
    return UngroupedLocale().toString(static_cast<double>(ratio), 'f', 2);
}

int GainUpdateResult::firstUnmeasuredChannel() const
{
    // Channels beyond the count given to GainUpdate keep 0 and are not reported. A result that
    // never ran also gives -1, so callers need to look at ran first.
    for (int c = 0; c < kSampleChannels; ++c)
        if (unmeasuredStep[GainIndex(c)] != 0)
            return c;
    return -1;
}

QString ErrorSettingGainsText() { return QStringLiteral("Error setting gains."); }

QString StepName(int step)
{
    if (step < 1 || step > 4)
        return QString();
    return QString::number(step + 1) + QLatin1Char('/') + QString::number(step);
}

QString UnmeasuredStepMessage(const QString& channelName, int step)
{
    // Both arguments are filled in by one call, so a channel name that happens to contain a place
    // marker is not expanded again.
    return QStringLiteral("The gain step %1 of channel %2 was not measured; its gains have not been changed.")
        .arg(StepName(step), channelName);
}

GainUpdateResult GainUpdate(bool gainDataCollected, const GainStepTable& steps, int channelCount,
                            const StatsTablesByGain* dark, CalibrationDataClass& newCal)
{
    GainUpdateResult result;
    if (!gainDataCollected)
        return result;
    result.ran = true;
    const int channels = std::clamp(channelCount, 0, static_cast<int>(kSampleChannels));
    for (int c = 0; c < channels; ++c) {
        const size_t ci = GainIndex(c);
        auto& ratio = result.ratio[ci];
        for (int s = 1; s <= 4; ++s) {
            ratio[GainIndex(s)] = GainRatio(steps, c, s, dark);
            // An exact comparison works here, because GainRatio returns either this very constant
            // or a positive number. Only the first missing step is kept, while the loop still
            // fills in the remaining ratios for the result.
            if (ratio[GainIndex(s)] == kUnmeasuredRatio && result.unmeasuredStep[ci] == 0)
                result.unmeasuredStep[ci] = s;
        }
        // A missing step would turn into a negative gain and every gain above it: the channel
        // keeps the gains it had.
        if (result.unmeasuredStep[ci] != 0)
            continue;

        // Gain s + 1 follows from gain s; the first product uses gain 1 as computed, before it
        // is stored to six places, so that gain 2 comes out as exactly 1.
        double previous = newCal.gain(c, 1);
        // With a 2/1 ratio of 4, gain 1 becomes 0.25 and gain 2 becomes 4 * 0.25 = 1. A gain 1 of
        // exactly 1 is kept, and gain 2 then equals the ratio.
        if (previous < 1.0) {
            previous = 1.0 / static_cast<double>(ratio[1]);
            newCal.setGain(c, 1, previous);
        } else if (previous != 1.0) {
            // The error is only recorded, and the chain goes on from the existing value: a gain 1
            // of 1.2 and a ratio of 4 give a gain 2 of 4.8.
            result.gainOneError[ci] = true;
        }
        for (int s = 1; s <= 4; ++s) {
            newCal.setGain(c, s + 1, RoundToSignificant(static_cast<double>(ratio[GainIndex(s)]) * previous, 5));
            // Read back from the calibration, so the next product builds on the gain as it is held
            // there and not on the unrounded one.
            previous = newCal.gain(c, s + 1);
        }
        result.stored[ci] = true;
    }
    return result;
}

} // namespace qm
