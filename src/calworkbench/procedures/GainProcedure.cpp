/*
 * Measures signal ratios between gain steps while the operator positions a target, then works them
 * into gains of the new calibration. start() is one long call: runCycle() positions, collects at
 * the high side, lowers the gains and collects again, storeLowSide() decides whether another cycle
 * follows, and finish() closes the run. The button handlers act while start() is still waiting
 * further up the stack, so they leave requests that its loops pick up. steps_ carries results from
 * cycle to cycle, stats_ belongs to one collection and work_ is the latest sample. The view learns
 * of progress through the changed callback.
 */
#include "calworkbench/procedures/GainProcedure.h"

#include "acquisition/Decoders.h"
#include "calibration/CalibrationData.h"
#include "calworkbench/procedures/MuSample.h"
#include "calworkbench/workbench/OwnerWindow.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/Wait.h"
#include "link/InstCommand.h"

#include <algorithm>

namespace qm {

namespace {

const QString kCollecting = QStringLiteral("Collecting Data.  DO NOT MOVE TARGET.");

GainCellColour colourOfState(int state)
{
    switch (state) {
    case SignalUnusable: return GainCellColour::Red;
    case SignalReady: return GainCellColour::Green;
    case SignalRising: return GainCellColour::Yellow;
    default: return GainCellColour::White;
    }
}

// A sample whose optical channels carry no signal, offset or reference at all but do carry a
// normalised value came from a record that holds only the normalised values.
bool sampleHasSignals(const RawSample& s, int channels)
{
    // An entirely zero sample leaves this false and counts as having signals. The sample is
    // refused when a Norm value is nonzero while Sig, SigOff, Ref and RefOff are zero in all the
    // channels looked at.
    bool normalised = false;
    for (int c = 0; c < channels; ++c) {
        const size_t i = GainIndex(c);
        if (s.Sig[i] != 0 || s.SigOff[i] != 0 || s.Ref[i] != 0 || s.RefOff[i] != 0)
            return true;
        normalised = normalised || s.Norm[i] != 0;
    }
    return !normalised;
}

} // namespace

// Judges by the first two characters alone, so it can run before decoding. A line that is no data
// record at all also passes, and is left for the decoder to reject.
bool RecordHasSignals(const QString& line)
{
    return !(line.startsWith(QLatin1String("*D")) || line.startsWith(QLatin1String("*T")));
}

// ---- Texts --------------------------------------------------------------------------------------

QString GainProcedure::NearFarQuestion()
{
    return QStringLiteral("You can start this procedure with the target near to, or far from, the face of the "
                          "instrument. Starting with it near requires less target motion and is usually "
                          "preferable.  Which do you choose?");
}

QString GainProcedure::DiscardQuestion()
{
    return QStringLiteral("Do you want to discard all gain data you have collected?");
}

QString GainProcedure::NotRespondingQuestion(int32_t instType)
{
    return QStringLiteral("The ") + InstTypeName(static_cast<InstrumentType>(instType))
           + QStringLiteral(" is not responding.  Continue trying to communicate?");
}

QString GainProcedure::RawDataQuestion()
{
    return QStringLiteral("Gain calibration completed. Store the raw data in a file? (Raw data are not needed in "
                          "order to complete the calibration)");
}

QString GainProcedure::NoSignalRecordMessage(const QString& kind)
{
    return QStringLiteral("The instrument answers with \"%1\" records, which hold no signal components: gains "
                          "cannot be measured from them.  Gain calibration interrupted.")
        .arg(kind);
}

namespace {

// The line at the end of a completed run, with and without dark offsets.
QString completedText() { return QStringLiteral("Gain calibration completed."); }
// GainUpdate() compares the message on show with this text to see whether it must be replaced, so
// both places have to take the wording from here.
QString offsetsRequiredText() { return QStringLiteral("Gain calibration completed.  Dark offsets also required."); }

} // namespace

// ---- State ----------------------------------------------------------------------------------------

GainProcedure::GainProcedure(CalWorkbench& wb, OwnerWindow& owner) : wb_(wb), host_(owner) {}

// The clamp keeps channel loops within the arrays of kSampleChannels entries, whatever number the
// workbench reports.
int GainProcedure::optical() const
{
    return std::clamp(wb_.numOpticalChannels(), 0, static_cast<int>(kSampleChannels));
}

int GainProcedure::rows() const { return optical(); }

// Rows count from 1 while grid_ counts from 0. Row 0 and anything out of range yield a shared
// empty cell, static so that the returned reference stays valid.
const GainCell& GainProcedure::cell(int row, int column) const
{
    static const GainCell none;
    if (row < 1 || row > kSampleChannels || column < 0 || column >= kGainGridColumns)
        return none;
    return grid_[GainIndex(row - 1)][GainIndex(column)];
}

// An override, when set, stands in for the workbench's exchange, both for its line and for its
// stop request.
WorkbenchExchange& GainProcedure::ex() { return exchangeOverride_ ? *exchangeOverride_ : wb_.exchange(); }

void GainProcedure::notify()
{
    if (changed)
        changed();
}

// The row counts from 1 and lastColumn is included; text and colour are both reset.
void GainProcedure::clearRowCells(int row, int firstColumn, int lastColumn)
{
    for (int col = firstColumn; col <= lastColumn; ++col)
        grid_[GainIndex(row - 1)][GainIndex(col)] = GainCell{};
}

void GainProcedure::setMessage(const QString& text, bool red)
{
    message_ = text;
    messageRed_ = red;
}

bool GainProcedure::lineAlive() const { return wb_.loaded(); }

// A channel without an order is skipped and gets no gain command.
void GainProcedure::sendGains(const ChannelGainOrders& orders)
{
    for (int c = 0; c < optical(); ++c)
        if (orders[GainIndex(c)])
            host_.setChannelGain(wb_.ownerSlot(), c, *orders[GainIndex(c)]);
}

// ---- The buttons ----------------------------------------------------------------------------------

void GainProcedure::quitClicked()
{
    if (phase_ == GainPhase::Idle)
        return;
    // Answers are read as 1 for the first button, 0 for the second and -1 for the third. Yes
    // merely requests the stop; the loops notice it and start() then ends the run through
    // finish().
    if (AskUser(DiscardQuestion(), QStringLiteral("Yes"), QStringLiteral("No"), QString()) == 1)
        ex().requestStop();
}

void GainProcedure::undoClicked()
{
    if (phase_ == GainPhase::Idle || !undoEnabled_)
        return;
    // The stop breaks off the current cycle, and the flag tells the loop in start() to step back
    // and go on rather than finish.
    ex().requestStop();
    restartRequested_ = true;
}

void GainProcedure::okClicked()
{
    if (okEnabled_)
        guide_.clickOk();
}

// ---- The run ---------------------------------------------------------------------------------------

void GainProcedure::start()
{
    // start() does not return until the run is over, so this also turns away a second press that
    // arrives during it.
    if (phase_ != GainPhase::Idle || !wb_.loaded())
        return;
    if (wb_.CheckProcessInProgress(false) != 1)
        return;
    if (wb_.ConfirmOverwriteRevisedEdits(CalCategory::Gain) != 1)
        return;
    const int slot = wb_.ownerSlot();
    // The excitation would add to the signals being compared: off before anything else.
    if (wb_.instType() == TypeBrillon6)
        host_.queueOutput(slot, CommandLine(InstCommand::Fl, QStringLiteral("0")));
    const int side =
        AskUser(NearFarQuestion(), QStringLiteral("Near"), QStringLiteral("Far"), QStringLiteral("Cancel"));
    if (side == -1)
        return;
    guide_ = PositioningGuide(side == 1);

    // A stop request left over from earlier would end positioning at its first check.
    ex().clearStop();
    restartRequested_ = false;
    wb_.GainDataCollected = false;
    wb_.MarkGainDataState();
    wb_.ProcessInProgress = CalProcess::Gain;
    phase_ = GainPhase::Positioning;
    startEnabled_ = false;
    quitEnabled_ = true;
    undoEnabled_ = true;
    resetRun();
    notify();

    // The phase, the buttons and ProcessInProgress already say that a run is on, so a recording
    // that does not open has to go through finish() to put them back.
    if (!host_.openRecording(slot, OwnerRecording::Raw)) {
        wb_.ProcessInProgress = CalProcess::None;
        ex().requestStop();
        finish(false);
        return;
    }
    host_.plotNormalizedVsTime(slot);
    wb_.TurnOnGraphChannels(CalCategory::Gain);
    if (takeFocus)
        takeFocus();

    setMessage(QStringLiteral("Setting gain to 5..."), false);
    notify();
    ResetStatsTable(stats_);
    WorkbenchLine& line = ex().line();
    line.send(InstCommand::SetGain, QStringLiteral("5"));
    if (IsBrillon(static_cast<InstrumentType>(wb_.instType()))) {
        host_.queueOutput(slot, CommandLine(InstCommand::Am, QStringLiteral("0")) +
                                       CommandLine(InstCommand::Mode, QStringLiteral("0,1")));
        ex().IdleSeconds(1.0);
        host_.queueOutput(slot, CommandLine(InstCommand::Am, QStringLiteral("1")));
    }
    // Two samples taken and left unread: the first ones after a gain change settle.
    line.send(InstCommand::GetRawSample, QString());
    line.send(InstCommand::GetRawSample, QString());

    // A completed cycle repeats while storeLowSide() wants another. A cycle broken off by Undo is
    // rolled back and repeated, provided the workbench is still loaded. Anything else ends the
    // run, with ran telling finish() whether it was completed.
    for (;;) {
        const bool ran = runCycle();
        if (ran && storeLowSide())
            continue;
        undoEnabled_ = false;
        if (!ran && ex().stopRequested() && restartRequested_ && lineAlive()) {
            undo();
            continue;
        }
        finish(ran);
        return;
    }
}

// Clears from the signal column to the last, leaving the columns before it alone, and empties the
// step table, so nothing of an earlier run enters the new ratios.
void GainProcedure::resetRun()
{
    for (int c = 0; c < optical(); ++c)
        clearRowCells(c + 1, kGainSignalColumn, kGainGridColumns - 1);
    ResetGainSteps(steps_, optical());
    collecting_ = false;
}

// The parts run in this order because the high side is chosen from the last positioning sample,
// and the low side is compared with what the high side stored. A false from one part skips the
// rest.
bool GainProcedure::runCycle()
{
    if (!positionTarget())
        return false;
    if (!collectHigh())
        return false;
    return reduceAndCollectLow();
}

bool GainProcedure::positionTarget()
{
    phase_ = GainPhase::Positioning;
    // start() turns Undo off whenever it leaves a cycle without going straight on, so it is
    // offered again here.
    undoEnabled_ = true;
    restartRequested_ = false;
    setMessage(CheckingSignalText(), false);
    guide_.begin();
    picture_ = guide_.view().picture;
    // Peaks from the previous cycle were taken at other gains or another target position and must
    // not be compared with the new readings.
    peak_.fill(0);
    okEnabled_ = false;
    notify();
    waitClock().yield(0);

    const CalSettings& settings = wb_.settings();
    for (;;) {
        // A workbench that has closed is turned into a stop request, so that one test ends the
        // loop in both cases.
        if (!lineAlive())
            ex().requestStop();
        if (ex().stopRequested())
            break;
        if (GetMuSample(ex(), 1.0, 2, work_) == -1) {
            ex().requestStop();
            break;
        }
        // Found out here, before the operator has spent time positioning, since gains need the
        // separate signal components.
        if (!sampleHasSignals(work_, optical())) {
            ShowError(NoSignalRecordMessage(QStringLiteral("*D")));
            ex().requestStop();
            break;
        }
        for (int c = 0; c < optical(); ++c) {
            GainCell& signal = grid_[GainIndex(c)][kGainSignalColumn];
            signal.text = QString::number(work_.Sig[GainIndex(c)]);
            signal.colour = colourOfState(ChannelSignalState(work_, peak_, c, settings));
            // The uncertainty shown belongs to the previous collection, not to this live reading.
            grid_[GainIndex(c)][kGainUncertaintyColumn].text.clear();
        }
        const PositioningView& view = guide_.reading(OverallSignalState(work_, peak_, steps_, settings));
        picture_ = view.picture;
        setMessage(view.instruction, false);
        okEnabled_ = view.okEnabled;
        notify();
        if (view.okJustOffered && okOffered)
            okOffered();
        if (view.finished)
            break;
        ex().IdleSeconds(0.3);
    }
    // OK has no meaning outside positioning, so it is withdrawn on whichever way the loop ended.
    if (okEnabled_) {
        okEnabled_ = false;
        notify();
    }
    // The loop also ends on a stop, so its end alone does not mean that the target is in place.
    return !ex().stopRequested() && lineAlive();
}

bool GainProcedure::collectHigh()
{
    phase_ = GainPhase::CollectingHigh;
    collecting_ = true;
    busy_ = true;
    setMessage(kCollecting, true);
    const std::array<bool, kSampleChannels> chosen =
        ChooseHighSide(work_, peak_, steps_, optical(), wb_.settings());
    for (int c = 0; c < optical(); ++c) {
        auto& row = grid_[GainIndex(c)];
        if (chosen[GainIndex(c)]) {
            // The remainder after 8 is used as the gain. A channel at gain 5 marks column 6, the
            // same column into which storeLowSide() writes the ratio of step 4.
            const int g = work_.Gain[GainIndex(c)] % 8;
            row[GainIndex(g + 1)].colour = GainCellColour::Highlight;
            row[kGainSignalColumn].colour = GainCellColour::Highlight;
        } else {
            // A channel left out of this collection would otherwise go on showing its last
            // positioning reading as if it were being measured.
            row[kGainSignalColumn].text.clear();
        }
    }
    notify();
    host_.sendModeSequence(wb_.ownerSlot(), false, 3, [this] { return ex().stopRequested(); });
    // Emptied after the mode sequence and right before sampling, so that the means hold samples of
    // this collection alone.
    ResetStatsTable(stats_);
    // Collection can also fail without a stop request, for instance when the operator gives up on
    // a silent instrument. Requesting one here makes both kinds of failure look the same to
    // start().
    if (!CollectGainSamples(kGainSignalColumn))
        ex().requestStop();
    return !ex().stopRequested();
}

bool GainProcedure::reduceAndCollectLow()
{
    phase_ = GainPhase::Reducing;
    setMessage(QStringLiteral("Reducing gain. DO NOT MOVE TARGET"), true);
    notify();
    // The high side must be stored before stats_ is reset further down, because it is taken from
    // those statistics. The result also holds the gain orders for the low side.
    sendGains(StoreHighSide(work_, stats_, steps_, optical()));

    const int slot = wb_.ownerSlot();
    host_.sendModeSequence(slot, false, 3, [this] { return ex().stopRequested(); });
    // The sample at the lowered gains tells each channel's gain; should it not decode, the
    // collection's own samples tell it.
    GetMuSample(ex(), 1.0, 3, work_);
    phase_ = GainPhase::CollectingLow;
    setMessage(kCollecting, true);
    notify();
    ResetStatsTable(stats_);
    if (!CollectGainSamples(kGainSignalColumn))
        ex().requestStop();
    return !ex().stopRequested();
}

bool GainProcedure::storeLowSide()
{
    const LowSideResult r = StoreLowSide(work_, stats_, steps_, optical());
    sendGains(r.orders);
    for (int c = 0; c < optical(); ++c) {
        auto& row = grid_[GainIndex(c)];
        // Step 0 means that nothing was stored for the channel. Step s belongs in column s + 2, so
        // steps 1 to 4 fill columns 3 to 6.
        if (const int s = r.storedStep[GainIndex(c)]; s > 0) {
            GainCell& ratio = row[GainIndex(s + 2)];
            ratio.colour = GainCellColour::White;
            // With a low signal of 0 no ratio is worked out and the cell keeps its text.
            if (steps_.LowSignal[GainIndex(c)][GainIndex(s)] != 0)
                ratio.text = GainRatioText(GainRatio(c, s));
        }
        if (r.rowCleared[GainIndex(c)])
            for (int col = 3; col < kGainGridColumns; ++col)
                row[GainIndex(col)].colour = GainCellColour::White;
    }
    collecting_ = false;
    busy_ = false;
    notify();
    return r.anotherCycle();
}

void GainProcedure::undo()
{
    // collecting_ tells the step table whether a step was under way when Undo came, so it may be
    // reset only after this call.
    const UndoResult r = UndoGainSteps(steps_, collecting_, optical());
    sendGains(r.orders);
    for (int c = 0; c < optical(); ++c) {
        auto& row = grid_[GainIndex(c)];
        if (const int s = r.forgottenStep[GainIndex(c)]; s > 0)
            row[GainIndex(s + 2)].text.clear();
        for (int col = 3; col < kGainGridColumns; ++col)
            row[GainIndex(col)].colour = GainCellColour::White;
    }
    collecting_ = false;
    busy_ = false;
    // Both requests have been served; a stop left standing would end the next cycle at once.
    ex().clearStop();
    restartRequested_ = false;
}

void GainProcedure::finish(bool completed)
{
    phase_ = GainPhase::Idle;
    collecting_ = false;
    picture_ = NoPicture;
    // Just the live signal and uncertainty are blanked. The ratio columns stay for the operator to
    // read.
    for (int c = 0; c < optical(); ++c)
        clearRowCells(c + 1, kGainSignalColumn, kGainUncertaintyColumn);
    busy_ = false;
    startEnabled_ = true;
    quitEnabled_ = false;
    undoEnabled_ = false;
    okEnabled_ = false;
    restartRequested_ = false;
    if (!completed || !lineAlive()) {
        // What was measured stays in the step table but never turns into gains.
        setMessage(QStringLiteral("Gain calibration interrupted."), false);
        // The workbench's process marker is touched only while it is still loaded.
        if (lineAlive())
            wb_.ProcessInProgress = CalProcess::None;
        notify();
        return;
    }
    // The line says what is done before the gains are worked out and any message about them.
    setMessage(wb_.OffsetDataCollected ? completedText() : offsetsRequiredText(), false);
    // Set ahead of GainUpdate(), which passes this flag on to the calculation.
    wb_.GainDataCollected = true;
    const GainUpdateResult result = GainUpdate();
    wb_.MarkGainDataState();
    bool anyStored = false;
    for (int c = 0; c < optical(); ++c)
        anyStored = anyStored || result.stored[GainIndex(c)];
    // The box is ticked only when dark offsets exist too and at least one channel received gains.
    if (wb_.OffsetDataCollected && anyStored)
        wb_.setIncludeBox(IncludeBox::Gains, true);
    notify();
    const int slot = wb_.ownerSlot();
    if (host_.recordingOpen(slot)) {
        const int answer = AskUser(RawDataQuestion(), QStringLiteral("Save"), QStringLiteral("Discard"),
                                   QStringLiteral("Close Later"));
        // The recording is closed after a save that succeeded, so a failed save leaves the data
        // open. Discard closes it with the flag true, and Close Later leaves it open.
        if (answer == 1) {
            if (host_.saveRecording(slot) != -1)
                host_.closeRecording(slot, false);
        } else if (answer == 0) {
            host_.closeRecording(slot, true);
        }
    }
    messageRed_ = false;
    // Held until the gains are worked out and the question is answered, so the workbench counts
    // the run as in progress up to this point.
    wb_.ProcessInProgress = CalProcess::None;
    notify();
}

// ---- Sampling -------------------------------------------------------------------------------------

bool GainProcedure::CollectGainSamples(int column)
{
    WorkbenchExchange& exchange = ex();
    WorkbenchLine& line = exchange.line();
    const float maxUncertainty = wb_.settings().GainMaxUncertainty();
    // Starts very large so that having no samples yet is not mistaken for a precise result.
    float u = 100000.0f;
    const qint64 t0 = waitClock().nowMs();
    const auto elapsed = [t0] { return static_cast<double>(waitClock().nowMs() - t0) / 1000.0; };
    while (GainSamplingGoesOn(stats_.count(), exchange.stopRequested(), elapsed(), u, maxUncertainty)) {
        // The workbench closed under the run (its owner went, or the operator abandoned it).
        if (!lineAlive())
            exchange.requestStop();
        int tries = 0;
        for (;;) {
            exchange.IdleSeconds(0.2);
            if (!line.send(InstCommand::GetRawSample, QString())) {
                // The line went away or refuses: the run cannot measure anything more.
                exchange.requestStop();
                return false;
            }
            line.replies().Clear();
            if (exchange.WaitForCommandResponse(2.0))
                break;
            if (exchange.stopRequested())
                return false;
            // Tries 0, 1 and 2 each lead to a repeat, so the operator is asked after four
            // unanswered requests. Yes sets the count back and allows four more.
            if (tries <= 2) {
                ++tries;
                continue;
            }
            const int answer = AskUser(NotRespondingQuestion(wb_.instType()), QStringLiteral("Yes"), QString(),
                                       QStringLiteral("Cancel"));
            if (answer != 1)
                return false;
            tries = 0;
        }
        // The workbench may have closed during the wait, so this is checked again before the reply
        // is used.
        if (!lineAlive()) {
            exchange.requestStop();
            return false;
        }
        const QString reply = line.replies().GetNext();
        if (!RecordHasSignals(reply)) {
            ShowError(NoSignalRecordMessage(reply.left(2)));
            exchange.requestStop();
            return false;
        }
        RawSample sample{};
        // A reply that is not a data record is not a sample: it is neither counted nor repeated
        // into the statistics, and the request goes out again.
        if (!DecodeDataPacket(reply, wb_.WindowCal().DeviceType, sample))
            continue;
        work_ = sample;
        AddSampleToStats(work_, stats_);
        // Worked out afresh for each sample as the worst value among the channels being measured:
        // with 0.01 and 0.03 it becomes 0.03, so the noisiest channel decides how long sampling
        // goes on.
        u = 0;
        for (int c = 0; c < optical(); ++c) {
            if (!ChannelBeingMeasured(work_, steps_, c))
                continue;
            const float r = RelativeUncertainty(stats_, c);
            auto& row = grid_[GainIndex(c)];
            row[GainIndex(column)].text = GainSignalText(StatsMean(stats_, c, QuantitySignal));
            row[GainIndex(column + 1)].text = GainUncertaintyText(r);
            u = std::max(u, r);
        }
        notify();
        exchange.IdleSeconds(0.1);
    }
    return !exchange.stopRequested();
}

// ---- Ratios and gains -------------------------------------------------------------------------------

float GainProcedure::GainRatio(int channel, int step) const
{
    // Dark tables are used only when offsets have been collected and a source for them is set;
    // otherwise the ratio is worked out with a null table.
    const StatsTablesByGain* dark = (wb_.OffsetDataCollected && darkStats) ? darkStats() : nullptr;
    return qm::GainRatio(steps_, channel, step, dark);
}

GainUpdateResult GainProcedure::GainUpdate()
{
    const StatsTablesByGain* dark = (wb_.OffsetDataCollected && darkStats) ? darkStats() : nullptr;
    CalibrationDataClass& newCal = wb_.NewCal();
    const GainUpdateResult result = qm::GainUpdate(wb_.GainDataCollected, steps_, optical(), dark, newCal);
    // When the calculation did not run, the grid, the message and the set of measured channels
    // stay as they were.
    if (!result.ran)
        return result;
    // Offsets measured since the run supplied what its line asked for.
    if (wb_.OffsetDataCollected && message_ == offsetsRequiredText())
        setMessage(completedText(), messageRed_);
    // The gains of this working-out are the new measurements: a channel without them keeps the
    // baseline's, whatever an earlier working-out gave it.
    ChannelSet measured = 0;
    for (int c = 0; c < optical(); ++c)
        if (result.stored[GainIndex(c)])
            measured |= ChannelBit(c);
    wb_.MeasuredChannels().gain = measured;
    const CalibrationDataClass& baseline = wb_.BaselineCal();
    for (int c = 0; c < optical(); ++c) {
        auto& row = grid_[GainIndex(c)];
        for (int s = 1; s <= 4; ++s) {
            GainCell& cell = row[GainIndex(s + 2)];
            const float ratio = result.ratio[GainIndex(c)][GainIndex(s)];
            cell.text = GainRatioText(ratio);
            // An unmeasured step stays marked until a run measures it.
            cell.colour = ratio == kUnmeasuredRatio ? GainCellColour::Red : GainCellColour::White;
        }
        if (result.gainOneError[GainIndex(c)])
            ShowError(ErrorSettingGainsText());
        if (result.unmeasuredStep[GainIndex(c)] != 0) {
            // The channel takes no new gains: what the revised calibration merges for it is its
            // baseline.
            for (int g = 1; g <= 5; ++g)
                newCal.setGain(c, g, baseline.gain(c, g));
            ShowError(UnmeasuredStepMessage(wb_.WindowCal().name(c), result.unmeasuredStep[GainIndex(c)]));
        }
    }
    notify();
    return result;
}

} // namespace qm
