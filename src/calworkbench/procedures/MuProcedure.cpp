/*
 * Takes a mu calibration from button clicks to stored results: a peak seek finds the channel
 * gains, a stepped run records one reading per target distance, and a calculation turns the curves
 * into Mu and sigma values. A saved run can replace the first two stages; both routes put their
 * points into the owner's chart, and the calculation reads them back from there. The grid, boxes,
 * buttons and message are plain data, and a callback tells the view to redraw. Per-channel vectors
 * share one index from 0 and are sized together in setUp, so that has to run first. Waits go
 * through an exchange whose stop flag ends the seek.
 */
#include "calworkbench/procedures/MuProcedure.h"

#include "calibration/CalibrationData.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "calworkbench/procedures/MuSample.h"
#include "calworkbench/workbench/OwnerWindow.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "link/InstCommand.h"
#include "plotting/ChartProcedures.h"
#include "plotting/ChartZoom.h"

#include <QLocale>

#include <cmath>
#include <exception>
#include <limits>

namespace qm {

namespace {

// A number typed into a box, in the user's format or with "." as the decimal point.
std::optional<double> typedNumber(const QString& text)
{
    // The user's format is tried first, so a text that both formats accept takes the user's
    // meaning; the "C" format is only the fallback.
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString fixedText(double v, int decimals) { return QLocale().toString(v, 'f', decimals); }

// A distance read from a run's file, as the file stores it: a single-precision number, so
// seven significant digits (".5067293" m reads 50.67293 cm, not the digits its binary value
// widens to).
QString storedDistanceText(double cm) { return NumberToText(RoundToSignificant(cm, 7)); }

} // namespace

// ---- MuProcedure ---------------------------------------------------------------------------

MuProcedure::MuProcedure(CalWorkbench& bench, OwnerWindow& owner, WorkbenchExchange* exchange)
    : bench_(bench), window_(owner), exchange_(exchange)
{
}

int MuProcedure::slot() const { return bench_.ownerSlot(); }

MuProcedure::~MuProcedure() = default;

// An exchange handed to the constructor goes before the workbench's own, so another line can be
// put behind the same run.
WorkbenchExchange& MuProcedure::exchange() { return exchange_ ? *exchange_ : bench_.exchange(); }

QString MuProcedure::gainMessage()
{
    return QStringLiteral("All channels must be set to gain 1 or gain 2 in order to proceed.  Click \"Start\" to find "
                          "appropriate gains.");
}

QString MuProcedure::saveQuestion()
{
    return QStringLiteral("Save raw mu data to a file? (Raw data are for reference and are not needed to complete "
                          "the calibration.)");
}

QString MuProcedure::completeText() { return QStringLiteral("Mu calibration complete."); }

QString MuProcedure::caption(MuButton b) const
{
    switch (b) {
    case MuButton::Start: return QStringLiteral("Start");
    case MuButton::FindGains: return QStringLiteral("Find Gains");
    case MuButton::FirstStep: return QStringLiteral("First Step");
    case MuButton::NextStep: return QStringLiteral("Next Step");
    case MuButton::Stop: return QStringLiteral("Stop");
    case MuButton::Finish: return QStringLiteral("Finish");
    case MuButton::FromFile: return QStringLiteral("From File...");
    }
    // Reached only by a value outside the cases. With no default label, the compiler can warn when
    // a new button is left out of the switch.
    return QString();
}

QString MuProcedure::header(int column) const
{
    switch (column) {
    case MuColName: return QStringLiteral(" Channel ");
    case MuColGain: return QStringLiteral("Gain");
    // The third and fourth columns serve twice: Signal and Peak while measuring, Baseline and
    // Integral after MuCalculate. Whoever changes what these cells hold must change the two header
    // texts with them.
    case MuColSignal: return header2_;
    case MuColPeak: return header3_;
    case MuColRho: return QStringLiteral("Rho");
    case MuColMu: return QStringLiteral("Mu");
    case MuColSigKExp: return QStringLiteral("Sig kExp");
    case MuColSigK1: return QStringLiteral("Sig k1");
    default: return QString();
    }
}

void MuProcedure::notify()
{
    if (changed)
        changed();
}

void MuProcedure::setButton(MuButton b, bool visible, bool enabled)
{
    // Replaces both flags at once; enable() and show() change one and leave the other, so a hidden
    // button keeps its enabled state.
    buttons_[static_cast<size_t>(b)] = {visible, enabled};
}
void MuProcedure::enable(MuButton b, bool enabled) { buttons_[static_cast<size_t>(b)].enabled = enabled; }
void MuProcedure::show(MuButton b, bool visible) { buttons_[static_cast<size_t>(b)].visible = visible; }
void MuProcedure::takeFocus(MuButton b)
{
    if (focus)
        focus(b);
}

void MuProcedure::setUp()
{
    // Without a loaded calibration the grid gets no rows, so the loop below does not run and the
    // null `cal` is never dereferenced.
    const int n = bench_.loaded() ? bench_.numOpticalChannels() : 0;
    const CalibrationDataClass* cal = bench_.loaded() ? &bench_.WindowCal() : nullptr;
    rows_.assign(static_cast<size_t>(n), MuGridRow{});
    gains_.assign(static_cast<size_t>(n), 0);
    peaks_.assign(static_cast<size_t>(n), 0);
    rhoBeforeEdit_.assign(static_cast<size_t>(n), std::nullopt);
    for (int ch = 0; ch < n; ++ch) {
        MuGridRow& r = rows_[static_cast<size_t>(ch)];
        const QString name = cal->name(ch);
        r.cells[MuColName] = name;
        if (!name.isEmpty())
            r.cells[MuColRho] = NumberToText(StoredRho(name));
    }
    boxes_[static_cast<size_t>(MuBox::StartDistance)] = NumberToText(0);
    // The step is in mm while the two distances are in cm; nextStep converts when it advances the
    // distance.
    boxes_[static_cast<size_t>(MuBox::Step)] = NumberToText(1.27);
    boxes_[static_cast<size_t>(MuBox::Distance)] = NumberToText(0);
    const bool connected = window_.connected(slot());
    setButton(MuButton::Start, true, connected);
    setButton(MuButton::FindGains, false, connected);
    setButton(MuButton::FirstStep, true, false);
    setButton(MuButton::NextStep, true, false);
    // Stop is hidden but already enabled, so later code only has to show or hide it.
    setButton(MuButton::Stop, false, true);
    setButton(MuButton::Finish, true, false);
    setButton(MuButton::FromFile, true, true);
    message_ = QStringLiteral("Click ") + caption(MuButton::Start) + QStringLiteral(" to begin.");
    notify();
}

void MuProcedure::setBoxText(MuBox box, const QString& text)
{
    boxes_[static_cast<size_t>(box)] = text;
    notify();
}

// An empty grid counts as unreadable. firstStep relies on this: once past the check it
// dereferences every parsed gain and, on some instruments, reads gains_[0].
bool MuProcedure::gainsReadable() const
{
    for (const MuGridRow& r : rows_) {
        if (!ReadMuGainText(r.cells[MuColGain]))
            return false;
    }
    return !rows_.empty();
}

// Copies gains_ and peaks_ into the cells, so both must be up to date before the call; only the
// signal is passed in.
void MuProcedure::refreshRow(int channel, int64_t signal)
{
    MuGridRow& r = rows_[static_cast<size_t>(channel)];
    r.cells[MuColGain] = NumberToText(gains_[static_cast<size_t>(channel)]);
    r.cells[MuColSignal] = NumberToText(static_cast<double>(signal));
    r.cells[MuColPeak] = NumberToText(static_cast<double>(peaks_[static_cast<size_t>(channel)]));
}

// ---- Start and the peak seek ---------------------------------------------------------------

void MuProcedure::startClicked()
{
    // The refusals come before the process is marked as Mu, so a start that is turned down leaves
    // the process state and the buttons as they were. The recording is closed last, after the
    // operator has agreed to overwrite.
    if (bench_.CheckProcessInProgress(false) != 1)
        return;
    if (bench_.ConfirmOverwriteRevisedEdits(CalCategory::Mu | CalCategory::Gain) != 1)
        return;
    if (window_.closeRecording(slot(), false) == -1)
        return;
    // A stop request left from an earlier run would end the peak seek before its first pass.
    exchange().clearStop();
    // While this is Mu, cellEditable refuses changes to Gain and Rho; findGainsClicked and
    // stopClicked set it back to None.
    bench_.ProcessInProgress = CalProcess::Mu;
    show(MuButton::Stop, true);
    show(MuButton::Start, false);
    header2_ = QStringLiteral("Signal");
    header3_ = QStringLiteral("Peak");
    for (MuGridRow& r : rows_) {
        r.cells[MuColSignal].clear();
        r.cells[MuColPeak].clear();
    }
    message_ = QStringLiteral("Position the calibration target 4 cm or less from the sensor face, then click ")
               + caption(MuButton::FindGains) + QLatin1Char('.');
    const bool connected = window_.connected(slot());
    setButton(MuButton::FindGains, true, connected);
    enable(MuButton::FirstStep, false);
    notify();
    takeFocus(MuButton::FindGains);
}

void MuProcedure::findGainsClicked()
{
    // Turns away a click that arrives while a seek is still running inside this method; a second
    // loop would read from the same exchange and write the same gains.
    if (seeking_)
        return;
    seeking_ = true;
    // The exception stops here so that the clean-up below runs whether the seek succeeded, was
    // stopped or failed.
    try {
        findGains();
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Can't start Mu because of error 0 (") + QString::fromLocal8Bit(e.what())
                  + QStringLiteral("). Save your data before trying again."));
    }
    seeking_ = false;
    // Whatever ended the seek, the tab is ready to start again.
    bench_.ProcessInProgress = CalProcess::None;
    setButton(MuButton::FindGains, false, true);
    show(MuButton::Start, true);
    enable(MuButton::Start, window_.connected(slot()));
    show(MuButton::Stop, false);
    notify();
    // findGains disables First Step at its beginning and enables it only at its very end, so this
    // moves the focus only after a seek that succeeded with the instrument connected.
    if (button(MuButton::FirstStep).enabled)
        takeFocus(MuButton::FirstStep);
}

void MuProcedure::findGains()
{
    WorkbenchExchange& ex = exchange();
    const InstrumentType type = static_cast<InstrumentType>(bench_.instType());
    // Results of an earlier run stop counting as soon as a new seek begins; the flag is set before
    // MarkGainDataState so that the call sees the new state.
    bench_.MuDataCollected = false;
    bench_.MarkGainDataState();
    enable(MuButton::FindGains, false);
    enable(MuButton::FirstStep, false);
    message_ = QStringLiteral("Seeking peak response--move the target steadily away from the instrument.");
    const int n = rowCount();
    std::vector<PeakSeekChannel> seek(static_cast<size_t>(n));
    for (int ch = 0; ch < n; ++ch) {
        // The grid, gains_ and the SetGain command below all begin at gain 2. The peak is a low
        // placeholder that the first sample of the seek replaces.
        rows_[static_cast<size_t>(ch)].cells[MuColGain] = QStringLiteral("2");
        gains_[static_cast<size_t>(ch)] = 2;
        peaks_[static_cast<size_t>(ch)] = -1000;
    }
    notify();

    if (IsBrillon(type)) {
        if (type == TypeBrillon6)
            window_.queueOutput(slot(), CommandLine(InstCommand::Fl, QStringLiteral("0")));
        window_.queueOutput(slot(), CommandLine(InstCommand::AGain, QStringLiteral("0,0")));
        // The commands above go through the owner's output queue while SetGain below is sent
        // directly on the line; the pause keeps the two apart.
        ex.IdleSeconds(0.5);
    }
    RawSample sample{};
    // A failed send is turned into a stop request, so it skips the loop and ends in the same
    // "interrupted" branch as a click on Stop.
    if (!ex.line().send(InstCommand::SetGain, QStringLiteral("2"))) {
        ex.requestStop();
    } else {
        ex.IdleSeconds(0.5);
        // Two samples are read after the gain change and their values dropped, so a reading still
        // taken at the old gain does not enter the seek.
        GetMuSample(ex, 1.0, 2, sample);
        GetMuSample(ex, 1.0, 2, sample);
    }
    while (!PeakSeekFinished(seek) && !ex.stopRequested()) {
        // Replies queued during the previous pass are thrown away, so each sample comes from the
        // target's present position and not from where it was before.
        ex.line().replies().Clear();
        // A failed sample ends the seek; without new readings the peaks could not progress and the
        // loop would have no other way out than the operator's Stop.
        if (GetMuSample(ex, 1.0, 2, sample) != 1) {
            ex.requestStop();
            break;
        }
        // The seek state decides gain and peak per channel; both are copied to gains_ and peaks_
        // before refreshRow, which shows them from there.
        PeakSeekSample(seek, sample);
        for (int ch = 0; ch < n; ++ch) {
            const PeakSeekChannel& c = seek[static_cast<size_t>(ch)];
            gains_[static_cast<size_t>(ch)] = c.gain;
            peaks_[static_cast<size_t>(ch)] = c.peak;
            refreshRow(ch, OffsetCorrectedSignal(sample, ch));
        }
        notify();
    }

    // A stop wins even if the last sample completed the seek: First Step stays disabled and the
    // gains found are not sent to the instrument.
    if (ex.stopRequested()) {
        message_ = QStringLiteral("Gain-setting interrupted.");
        enable(MuButton::FirstStep, false);
        return;
    }
    message_ = QStringLiteral("Gains found. Preparing for mu measurements...");
    notify();
    // One channel takes its gain through SetGain; several take one Gain command each, with the
    // channel counted from 1. Channel index 0 at gain 2 gives "1,2". Invariant number text keeps
    // the command independent of the user's number format.
    if (n == 1) {
        ex.line().send(InstCommand::SetGain, NumberToInvariantText(gains_[0]));
    } else {
        for (int ch = 0; ch < n; ++ch)
            window_.queueOutput(slot(), CommandLine(InstCommand::Gain, NumberToInvariantText(ch + 1) + QLatin1Char(',') +
                                                               NumberToInvariantText(gains_[static_cast<size_t>(ch)])));
        // The callback hands the stop flag to the mode sequence, so that a click on Stop can be
        // seen there too.
        window_.sendModeSequence(slot(), false, 3, [&ex] { return ex.stopRequested(); });
    }
    message_ = QStringLiteral("Gain-setting complete.  Move target to the starting distance (")
               + boxText(MuBox::StartDistance) + QStringLiteral(" cm) from the sensor face, then click ")
               + caption(MuButton::FirstStep) + QLatin1Char('.');
    enable(MuButton::FirstStep, window_.connected(slot()));
}

// ---- The stepped run -----------------------------------------------------------------------

void MuProcedure::firstStepClicked()
{
    try {
        firstStep();
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Can't start Mu because of error 0 (") + QString::fromLocal8Bit(e.what())
                  + QStringLiteral("). Save your data before trying again."));
    }
    notify();
}

// Brings the buttons back to where First Step can be clicked again after firstStep failed
// part-way; it undoes the enabling and disabling done there before the first samples were read.
void MuProcedure::endSteppingAfterFailure()
{
    stepping_ = false;
    show(MuButton::Stop, false);
    enable(MuButton::NextStep, false);
    enable(MuButton::Finish, false);
    enable(MuButton::FirstStep, window_.connected(slot()));
    enable(MuButton::FindGains, true);
}

void MuProcedure::firstStep()
{
    if (bench_.CheckProcessInProgress(false) != 1)
        return;
    // All input is checked before the recording is closed or any shown value changes, so a typing
    // mistake costs nothing.
    if (!gainsReadable()) {
        AskUser(gainMessage(), QStringLiteral("OK"), QString(), QString());
        return;
    }
    const std::optional<double> start = typedNumber(boxText(MuBox::StartDistance));
    if (!start) {
        ShowError(QStringLiteral("The start distance (cm) must be a number."));
        return;
    }
    const std::optional<double> step = typedNumber(boxText(MuBox::Step));
    // nextStep adds this step to the distance after each reading, so zero would pile all points on
    // one distance. The start distance has no such limit and may be 0.
    if (!step || *step <= 0) {
        ShowError(QStringLiteral("The step (mm) must be a positive number."));
        return;
    }
    if (window_.closeRecording(slot(), false) == -1)
        return;
    WorkbenchExchange& ex = exchange();
    const InstrumentType type = static_cast<InstrumentType>(bench_.instType());
    show(MuButton::Stop, true);
    // Has to come before the sends below, because a failed SetGain raises the flag again and
    // clearing it later would lose that.
    ex.clearStop();
    bench_.MuDataCollected = false;
    bench_.MarkGainDataState();

    // The owner keeps the running distance in cm: nextStep reads it for the record of each step
    // and then moves it on.
    window_.setCalRange(slot(), static_cast<float>(*start));
    header2_ = QStringLiteral("Signal");
    header3_ = QStringLiteral("Peak");
    const int n = rowCount();
    // The gains are taken again from the grid, since the operator may have typed them instead of
    // running the seek. The dereference relies on the gainsReadable check above.
    for (int ch = 0; ch < n; ++ch)
        gains_[static_cast<size_t>(ch)] = *ReadMuGainText(rows_[static_cast<size_t>(ch)].cells[MuColGain]);
    // Types outside the Brillon family get a single gain, that of the first row; Brillon types get
    // one Gain command per channel through the output queue.
    if (!IsBrillon(type)) {
        if (!ex.line().send(InstCommand::SetGain, NumberToInvariantText(gains_[0])))
            ex.requestStop();
    } else {
        if (type == TypeBrillon6)
            window_.queueOutput(slot(), CommandLine(InstCommand::Fl, QStringLiteral("0")));
        window_.queueOutput(slot(), CommandLine(InstCommand::EchoOff));
        for (int ch = 0; ch < n; ++ch)
            window_.queueOutput(slot(), CommandLine(InstCommand::Gain, NumberToInvariantText(ch + 1) + QLatin1Char(',') +
                                                               NumberToInvariantText(gains_[static_cast<size_t>(ch)])));
    }
    ex.IdleSeconds(1.0);
    for (int ch = 0; ch < n; ++ch) {
        // Starts far below ordinary readings, because nextStep raises the peak only when a signal
        // is greater: a first signal of 350 replaces -10000 and becomes the peak.
        peaks_[static_cast<size_t>(ch)] = -10000;
        MuGridRow& r = rows_[static_cast<size_t>(ch)];
        r.cells[MuColMu].clear();
        r.cells[MuColSigKExp].clear();
        r.cells[MuColSigK1].clear();
    }
    boxes_[static_cast<size_t>(MuBox::Distance)] = NumberToText(window_.calRange(slot()));
    enable(MuButton::FindGains, false);
    enable(MuButton::FirstStep, false);
    enable(MuButton::NextStep, true);
    enable(MuButton::Finish, true);
    notify();
    takeFocus(MuButton::NextStep);

    RawSample sample{};
    // Three samples in a row must arrive before the recording is opened, so an instrument that
    // does not answer leaves no recording open.
    for (int i = 0; i < 3; ++i) {
        if (GetMuSample(ex, 1.0, 0, sample) != 1) {
            endSteppingAfterFailure();
            return;
        }
    }
    if (!window_.openRecording(slot(), OwnerRecording::MuSteps)) {
        endSteppingAfterFailure();
        return;
    }
    ChartModel& chart = window_.chart(slot());
    SetPlotAxes(chart, 6, 0, 16);
    SetAxisRange(chart, ChartAxisId::X, 0, 30);
    SetAxisRange(chart, ChartAxisId::Y, 0, 0.2);
    bench_.TurnOnGraphChannels(CalCategory::Mu);
    stepping_ = true;
    // The count and the mean temperature must be reset together, since the running mean is updated
    // from its old value and the number of steps.
    steps_ = 0;
    temperature_ = 0;
    boxes_[static_cast<size_t>(MuBox::Temperature)].clear();
    message_ = QStringLiteral("Move the target in ") + boxText(MuBox::Step) + QStringLiteral(" mm steps; click ")
               + caption(MuButton::NextStep) + QStringLiteral(" or press enter after each step.");
    notify();
    // The reading at the start distance is taken at once, without a click. Going through the click
    // handler means a failure in it is reported there and leaves Next Step enabled for another
    // try.
    nextStepClicked();
}

void MuProcedure::nextStepClicked()
{
    try {
        nextStep();
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Can't continue Mu because of error 0 (") + QString::fromLocal8Bit(e.what())
                  + QStringLiteral("). Save your data before trying again."));
        enable(MuButton::NextStep, true);
    }
    notify();
}

void MuProcedure::nextStep()
{
    // The button's own flag guards against re-entry: it is off from just before the reading until
    // the reading is done, so a click or Enter arriving during the wait does nothing.
    if (!button(MuButton::NextStep).enabled)
        return;
    WorkbenchExchange& ex = exchange();
    ex.clearStop();
    // The step is read from its box each time, so the operator can change it between steps; a bad
    // value returns before the buttons or the recording are touched.
    const std::optional<double> step = typedNumber(boxText(MuBox::Step));
    if (!step || *step <= 0) {
        ShowError(QStringLiteral("The step (mm) must be a positive number."));
        return;
    }
    enable(MuButton::NextStep, false);
    enable(MuButton::Finish, false);
    notify();
    // Replies that came in while the target was being moved belong to no fixed distance and must
    // not become this step's sample.
    ex.line().replies().Clear();
    window_.beginStep(slot());
    RawSample sample{};
    QString record;
    const int got = GetMuSample(ex, 1.0, 2, sample, &record);
    // The distance goes in front of the step's record only once the record is in hand.
    const float distance = window_.calRange(slot());
    // Also called when the sample failed, with an empty record, so that the beginStep above gets
    // its matching end.
    window_.endStep(slot(), distance, got == 1 ? record : QString());
    // A failed reading is not counted and the distance is not advanced, so the next click repeats
    // the step at the same position.
    if (got != 1) {
        enable(MuButton::NextStep, true);
        return;
    }
    // Counted before the temperature is averaged, because the running mean takes the number of
    // steps including this one.
    ++steps_;
    const int n = rowCount();
    for (int ch = 0; ch < n; ++ch) {
        const int64_t s = OffsetCorrectedSignal(sample, ch);
        int64_t& peak = peaks_[static_cast<size_t>(ch)];
        if (s > peak)
            peak = s;
        MuGridRow& r = rows_[static_cast<size_t>(ch)];
        r.cells[MuColSignal] = NumberToText(static_cast<double>(s));
        r.cells[MuColPeak] = NumberToText(static_cast<double>(peak));
    }
    // The box shows the mean to 2 decimals, as a run loaded from its file does.
    temperature_ = MuRunningTemperature(temperature_, steps_, static_cast<double>(sample.Temperature));
    // Only the text is rounded: 21.456 becomes 2145.6, then 2146, and shows as 21.46. The member
    // keeps the full mean, so rounding errors do not add up over the steps.
    boxes_[static_cast<size_t>(MuBox::Temperature)] = NumberToText(std::round(temperature_ * 100.0) / 100.0);

    std::vector<double> x;
    std::vector<std::vector<double>> y;
    // The curves are read back from the chart and not built from the sample, so the tail test
    // judges the points the chart holds after endStep.
    const MuCurves curves = chartCurves(x, y);
    const MuTailTest tail = MuCurvesComplete(curves, distance, *step, bench_.settings().MuMinTotalRange(),
                                             bench_.settings().MuMaxTailSlope());
    enable(MuButton::NextStep, true);
    takeFocus(MuButton::NextStep);
    // Finish was disabled at the start of this step and comes back only here, once the curves pass
    // the tail test.
    if (tail.complete) {
        const QString c = MuCompleteMessage(caption(MuButton::Finish));
        // The comparison makes the beep sound when completion is first reported, not at every
        // further step; the operator may go on stepping after it.
        if (message_ != c) {
            window_.beep(slot());
            message_ = c;
        }
        enable(MuButton::Finish, true);
    }
    // From mm to cm: a step of 1.27 mm adds 0.127 cm, so a run started at 0 takes its second
    // reading at 0.127. The record just written keeps the old distance.
    const float next = distance + static_cast<float>(*step / 10.0);
    window_.setCalRange(slot(), next);
    boxes_[static_cast<size_t>(MuBox::Distance)] = fixedText(next, 3);
}

void MuProcedure::showRun(const MuRun& run)
{
    // The chart shows the run's steps as the run's file reads them: at their distances (or the
    // distances computed for a file without them), whatever else the file holds.
    ChartModel& chart = window_.chart(slot());
    const int steps = run.steps();
    chart.setBatch(true);
    // The allocation only grows; a shorter run reuses the space of a longer one.
    if (chart.allocation(1) < steps)
        chart.setAllocation(1, steps);
    // A file may hold more channels than the chart has series; the extra ones are not drawn. Chart
    // series and points count from 1, the run's vectors from 0.
    const int series = std::min(static_cast<int>(run.signal.size()), chart.seriesCount(1));
    for (int i = 0; i < steps; ++i) {
        chart.setX(1, i + 1, run.distance[static_cast<size_t>(i)]);
        for (int ch = 0; ch < series; ++ch)
            chart.setY(1, ch + 1, i + 1, run.signal[static_cast<size_t>(ch)][static_cast<size_t>(i)]);
    }
    // chartCurves takes its number of points from this value, so points left from a longer earlier
    // run stay out of the calculation.
    chart.setLastShown(1, steps);
    chart.pointsRewritten();
    chart.setBatch(false);
}

MuRunReadOptions MuProcedure::readOptions() const
{
    MuRunReadOptions options;
    options.expectedType = static_cast<InstrumentType>(bench_.WindowCal().DeviceType);
    // The start and step boxes supply the distances for a file that has none of its own, so they
    // must hold the wanted values before the file is read.
    options.startCm = SafeToDouble(boxText(MuBox::StartDistance));
    options.stepMm = SafeToDouble(boxText(MuBox::Step));
    return options;
}

// Copies the chart's points into the caller's vectors and makes the curves from them. The callers
// declare the vectors before the curves, so the vectors live at least as long.
MuCurves MuProcedure::chartCurves(std::vector<double>& x, std::vector<std::vector<double>>& y)
{
    ChartModel& chart = window_.chart(slot());
    // A negative "last shown" would become a huge size in the cast below; it is taken as no
    // points.
    const int points = std::max(0, chart.lastShown(1));
    const int n = rowCount();
    x.assign(static_cast<size_t>(points), 0.0);
    // Channels without a chart series keep NaN, which cannot be mistaken for a measured signal of
    // 0.
    y.assign(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(points),
                                                          std::numeric_limits<double>::quiet_NaN()));
    for (int i = 0; i < points; ++i)
        x[static_cast<size_t>(i)] = chart.x(1, i + 1);
    const int series = chart.seriesCount(1);
    for (int ch = 0; ch < n && ch < series; ++ch) {
        for (int i = 0; i < points; ++i)
            y[static_cast<size_t>(ch)][static_cast<size_t>(i)] = chart.y(1, ch + 1, i + 1);
    }
    MuCurves c;
    c.distance = x;
    for (const std::vector<double>& s : y)
        c.signal.emplace_back(s);
    return c;
}

void MuProcedure::stopClicked()
{
    // A running seek ends only when its loop next polls the flag, so the buttons are changed here
    // at once and findGainsClicked still does its own clean-up afterwards.
    exchange().requestStop();
    show(MuButton::Stop, false);
    if (bench_.ProcessInProgress == CalProcess::Mu || bench_.ProcessInProgress == CalProcess::Gain) {
        setButton(MuButton::Start, true, true);
        show(MuButton::FindGains, false);
        enable(MuButton::NextStep, false);
        message_ = QStringLiteral("Click ") + caption(MuButton::Start) + QStringLiteral(" to begin.");
    }
    bench_.ProcessInProgress = CalProcess::None;
    notify();
}

// ---- The calculation and Finish ------------------------------------------------------------

void MuProcedure::MuCalculate(bool rhoCorrected)
{
    // Runs for Finish, for a loaded file and after a corrected Rho; it takes its input from the
    // chart, the Rho cells and the temperature box, so those must be filled in first.
    const bool connected = window_.connected(slot());
    enable(MuButton::FindGains, connected);
    enable(MuButton::FirstStep, connected);
    header2_ = QStringLiteral("Baseline");
    header3_ = QStringLiteral("Integral");
    const InstrumentType type = static_cast<InstrumentType>(bench_.instType());
    const int n = rowCount();
    CalibrationDataClass& cal = bench_.WindowCal();
    std::vector<MuChannelSetup> setup(static_cast<size_t>(n));
    std::vector<std::pair<QString, double>> rhos;
    for (int ch = 0; ch < n; ++ch) {
        const QString& text = rows_[static_cast<size_t>(ch)].cells[MuColRho];
        const std::optional<double> rho = ReadRhoText(text);
        // A Rho of 0 gives a Mu of 0; anything else that is not a positive number gives none.
        const std::optional<double> typed = typedNumber(text);
        setup[static_cast<size_t>(ch)].rho =
            typed && *typed >= 0 ? *typed : std::numeric_limits<double>::quiet_NaN();
        setup[static_cast<size_t>(ch)].wavelength = cal.lambda(ch);
        // Only a Rho that ReadRhoText accepts is stored for later, while the calculation above
        // also takes a typed 0.
        if (rho)
            rhos.emplace_back(cal.name(ch), *rho);
    }
    StoreRhos(rhos);
    std::vector<double> x;
    std::vector<std::vector<double>> y;
    const MuCurves curves = chartCurves(x, y);
    // The qualifier is needed: inside this class the plain name means the method itself, which
    // hides the free function that does the calculation.
    results_ = qm::MuCalculate(curves, setup, type, bench_.settings().MuFirstValidRange());
    // This run's channels replace the last run's: values of two runs never mix in a merge.
    const MergeChannels stored =
        StoreMuResults(results_, gains_, SafeToDouble(boxText(MuBox::Temperature)), bench_.NewCal());
    bench_.MeasuredChannels().mu = stored.mu;
    bench_.MeasuredChannels().sigma = stored.sigma;
    QStringList names;
    for (int ch = 0; ch < n && ch < static_cast<int>(results_.channels.size()); ++ch) {
        const MuChannelResult& r = results_.channels[static_cast<size_t>(ch)];
        const MuRowTexts t = MuResultTexts(r, type);
        MuGridRow& row = rows_[static_cast<size_t>(ch)];
        row.cells[MuColSignal] = t.baseline;
        row.cells[MuColPeak] = t.integral;
        row.cells[MuColMu] = t.mu;
        row.cells[MuColSigKExp] = t.sigmaExp;
        row.cells[MuColSigK1] = t.sigmaK1;
        names << row.cells[MuColName];
    }
    const QString problems = MuProblemsMessage(names, results_.channels, static_cast<int>(x.size()));
    // Read before MarkGainDataState, which may change the box when the run has no Mu at all;
    // afterwards the operator's earlier choice could no longer be told.
    const bool wasChecked = bench_.includeBox(IncludeBox::MuSigma).checked;
    // A run without a single Mu has nothing to merge: the box is disabled (and an earlier run's
    // values leave the revised calibration).
    bench_.MuDataCollected = results_.anyChannelHasMu();
    bench_.MarkGainDataState();
    notMerged_.clear();
    // With three channels of which two have a Mu, the box is unticked and notMerged_ says how to
    // merge the two. With none, notMerged_ stays empty, as there is nothing to offer.
    if (!results_.everyChannelHasMu()) {
        if (rhoCorrected && wasChecked && bench_.includeBox(IncludeBox::MuSigma).checked) {
            // The operator ticked the box knowing a channel has no Mu; a corrected Rho changes
            // the Mu values, not that choice.
            bench_.BuildRevisedCal(CalCategory::Mu | CalCategory::ExponentialSigma, 0, true);
        } else {
            // A run with a channel without a Mu is not merged as a whole; the operator may still
            // tick the box knowing why, which merges the channels that have one.
            bench_.setIncludeBox(IncludeBox::MuSigma, false);
            if (results_.anyChannelHasMu())
                notMerged_ = notMergedText();
        }
    } else if (!bench_.includeBox(IncludeBox::MuSigma).checked) {
        bench_.setIncludeBox(IncludeBox::MuSigma, true);
    } else if (wasChecked) {
        // The box was ticked before and still is, so there is no change of the box to make; the
        // revised calibration is rebuilt directly with this run's values.
        bench_.BuildRevisedCal(CalCategory::Mu | CalCategory::ExponentialSigma, 0, true);
    }
    // The line names the channels without a Mu, and says so when the run was not merged.
    QStringList line;
    // Empty parts are left out, so a run without problems gives an empty note and the message
    // shown before stays.
    for (const QString& part : {problems, notMerged_})
        if (!part.isEmpty())
            line << part;
    runNote_ = line.join(QStringLiteral("  "));
    if (!runNote_.isEmpty())
        message_ = runNote_;
    notify();
}

QString MuProcedure::notMergedText() const
{
    // The caption comes from the box itself, so the instruction names what the operator sees.
    return QStringLiteral("Nothing of this run was merged: tick \"") + bench_.includeBox(IncludeBox::MuSigma).caption
           + QStringLiteral("\" to merge the channels that have a Mu.");
}

QString MuProcedure::finishedText() const
{
    // Finish does not hide why the run was not merged.
    return notMerged_.isEmpty() ? completeText() : completeText() + QStringLiteral("  ") + runNote_;
}

void MuProcedure::finishClicked()
{
    // The results are calculated and stored before the question, so they stand whichever answer is
    // given; the answer decides only about the recording.
    MuCalculate();
    const int answer = AskUser(saveQuestion(), QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel"));
    // The answers are 1 for the first button, Save, and 0 for the second, Discard; anything else
    // is handled as Cancel.
    if (answer == 1) {
        // When saving fails the recording stays open and the buttons keep their state, so Finish
        // can be clicked again.
        if (window_.saveRecording(slot()) == -1) {
            message_ = finishedText();
            notify();
            return;
        }
        // Taken before the recording is closed, since the path is needed afterwards to read the
        // file back.
        const QString path = window_.recordingFile(slot());
        if (window_.closeRecording(slot(), false) == -1)
            return;
        stepping_ = false;
        show(MuButton::Stop, false);
        // The file just written is loaded again, so the chart ends up showing the steps as stored
        // and not as they were drawn during the run.
        if (!path.isEmpty() && window_.loadRunFile(slot(), path)) {
            const MuRun run = ReadMuRunFile(path, readOptions());
            if (run.accepted())
                showRun(run);
        }
        if (bench_.bringToFront)
            bench_.bringToFront();
        enable(MuButton::Finish, false);
        enable(MuButton::NextStep, false);
        message_ = finishedText();
    } else if (answer == 0) {
        // The second argument is true only on this path, where the operator chose to discard the
        // recording.
        window_.closeRecording(slot(), true);
        stepping_ = false;
        show(MuButton::Stop, false);
        enable(MuButton::Finish, false);
        enable(MuButton::NextStep, false);
        message_ = finishedText();
    } else {
        // Cancel leaves the recording open and the run in progress, so more steps can be added
        // before the next Finish.
        takeFocus(MuButton::NextStep);
    }
    notify();
}

// ---- Loading a run -------------------------------------------------------------------------

void MuProcedure::fromFileClicked()
{
    if (bench_.CheckProcessInProgress(false) != 1)
        return;
    if (bench_.ConfirmOverwriteRevisedEdits(CalCategory::Mu) != 1)
        return;
    if (window_.closeRecording(slot(), false) != 1)
        return;
    stepping_ = false;
    show(MuButton::Stop, false);
    loadRun();
    notify();
}

void MuProcedure::loadRun()
{
    const QString path = window_.chooseRunFile(slot());
    if (path.isEmpty())
        return;
    // The file is parsed before the chart is prepared, so a refused file leaves the present chart
    // and grid as they were.
    const MuRun run = ReadMuRunFile(path, readOptions());
    if (!run.accepted()) {
        ShowError(run.refusal);
        return;
    }
    window_.prepareMuChart(slot());
    window_.loadRunFile(slot(), path);
    if (run.distancesComputed)
        ShowError(NoDistanceMessage());
    // Comes after loadRunFile so that the points read here are the ones that stay in the chart for
    // MuCalculate.
    showRun(run);
    const QString skipped = SkippedLinesMessage(GetFileName(path), run.skippedLines);
    if (!skipped.isEmpty())
        ShowError(skipped);
    const int n = rowCount();
    for (int ch = 0; ch < n && ch < static_cast<int>(run.gains.size()); ++ch) {
        gains_[static_cast<size_t>(ch)] = run.gains[static_cast<size_t>(ch)];
        rows_[static_cast<size_t>(ch)].cells[MuColGain] = NumberToText(run.gains[static_cast<size_t>(ch)]);
    }
    if (run.steps() > 0) {
        boxes_[static_cast<size_t>(MuBox::StartDistance)] = storedDistanceText(run.distance.front());
        boxes_[static_cast<size_t>(MuBox::Distance)] = storedDistanceText(run.distance.back());
    }
    if (run.steps() > 1) {
        const double start = SafeToDouble(boxText(MuBox::StartDistance));
        const double end = SafeToDouble(boxText(MuBox::Distance));
        // The mean step in mm, from the first and last distance: 0 to 0.381 cm in 4 steps gives
        // 3.81 / 3 = 1.27. The check for more than one step avoids a division by zero.
        boxes_[static_cast<size_t>(MuBox::Step)] = fixedText((end - start) * 10.0 / (run.steps() - 1), 2);
    }
    bench_.TurnOnGraphChannels(CalCategory::Mu);
    enable(MuButton::Finish, false);
    enable(MuButton::NextStep, false);
    // Must be set before MuCalculate, which stores the temperature it finds in this box with the
    // results.
    boxes_[static_cast<size_t>(MuBox::Temperature)] = NumberToText(run.temperature);
    MuCalculate();
    // A note from MuCalculate about channels without a Mu must stay visible, so the "loaded" line
    // replaces it only when every channel has a Mu or the message is empty.
    if (message_.isEmpty() || results_.everyChannelHasMu())
        message_ = QStringLiteral(" Mu curves loaded from '") + GetFileName(path) + QLatin1Char('\'');
    window_.autoScale(slot());
    if (bench_.bringToFront)
        bench_.bringToFront();
}

// ---- The grid's cells ----------------------------------------------------------------------

bool MuProcedure::cellEditable(int row, int column) const
{
    // The seek writes the gains itself and would overwrite a typed one, so the cells are closed
    // while it runs.
    return row >= 0 && row < rowCount() && (column == MuColGain || column == MuColRho)
           && bench_.ProcessInProgress != CalProcess::Mu && !seeking_;
}

void MuProcedure::cellEdited(int row, int column, const QString& text)
{
    if (!cellEditable(row, column))
        return;
    MuGridRow& r = rows_[static_cast<size_t>(row)];
    // Kept only at the first change of an edit. When 0.35 is changed to "0." and then "0.4", the
    // saved text stays 0.35, which is what cellEditFinished restores.
    if (column == MuColRho && !rhoBeforeEdit_[static_cast<size_t>(row)])
        rhoBeforeEdit_[static_cast<size_t>(row)] = r.cells[MuColRho];
    r.cells[static_cast<size_t>(column)] = text;
    if (column == MuColGain) {
        // An unreadable text leaves the last valid gain in gains_, but First Step is disabled
        // below until every gain cell can be read.
        if (const std::optional<int> g = ReadMuGainText(text))
            gains_[static_cast<size_t>(row)] = *g;
        enable(MuButton::FirstStep, gainsReadable() && window_.connected(slot()));
    }
    notify();
}

void MuProcedure::cellEditFinished(int row, int column)
{
    if (row < 0 || row >= rowCount() || column != MuColRho)
        return;
    MuGridRow& r = rows_[static_cast<size_t>(row)];
    std::optional<QString>& before = rhoBeforeEdit_[static_cast<size_t>(row)];
    if (!before)
        return; // nothing was typed
    const std::optional<double> rho = ReadRhoText(r.cells[MuColRho]);
    if (!rho) {
        ShowError(QStringLiteral("The Rho of channel ") + r.cells[MuColName].trimmed()
                  + QStringLiteral(" must be a positive number."));
        // The earlier text comes back and nothing is stored or recalculated, so a rejected entry
        // has no effect on the results.
        r.cells[MuColRho] = *before;
        before.reset();
        notify();
        return;
    }
    // Cleared once the entry is accepted, so the next edit saves the new Rho as its starting text.
    before.reset();
    StoreRho(r.cells[MuColName], *rho);
    // Recalculates only when a run has given at least one Mu. The argument marks a Rho correction,
    // which lets a box the operator had ticked stay ticked although a channel has no Mu.
    if (bench_.MuDataCollected)
        MuCalculate(true);
    notify();
}

} // namespace qm
