/*
 * Measures dark offsets at gains 1 to 5 by collecting raw samples until their uncertainty is
 * acceptable, and stores the results in the new calibration. start() does the whole run in one
 * call, nesting a loop over the gains, a loop that repeats a gain, and the sampling loop of
 * collect(). quit() and undo() are called while it runs and act through the exchange's stop flag;
 * undo() also sets restartRequested_, which tells a repeat of the current gain from an end. On
 * six-channel instruments each gain gets a second pass with fluorescence on, which needs the dark
 * table of the first pass. Grid, message and state change as the samples arrive and are announced
 * through `changed`.
 */
#include "calworkbench/procedures/OffsetProcedure.h"

#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "calibration/CalibrationData.h"
#include "calworkbench/analysis/OffsetMath.h"
#include "calworkbench/workbench/OwnerWindow.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/InstCommand.h"

#include <algorithm>

namespace qm {

namespace {

// Requests of one sample before the operator is asked whether to keep trying.
constexpr int kRequestsBeforeQuestion = 4;
// With four requests to a round, a silent line takes about 8 seconds to bring up the question.
constexpr double kReplySeconds = 2.0;
// The message line grows a dot per sample up to this length, then starts again.
constexpr int kMessageDotsUpTo = 61;

} // namespace

const QString OffsetProcedure::kCollecting = QStringLiteral("Collecting offset data...");
const QString OffsetProcedure::kInterrupted = QStringLiteral("Measurements interrupted.");
const QString OffsetProcedure::kNoLine =
    QStringLiteral("The dark offsets cannot be measured because no instrument is connected.  Close the calibration "
                   "dialog box and connect to an instrument.");
const QString OffsetProcedure::kComplete = QStringLiteral("Offset measurements complete.");
const QString OffsetProcedure::kRawDataQuestion = QStringLiteral(
    "Offset measurements completed.  Store the raw data in a file? (The raw data are for reference only, and are "
    "not needed in order to complete the calibration).");

QString OffsetProcedure::settingGainText(int gain)
{
    return QStringLiteral("Setting Gain to ") + NumberToText(gain) + QStringLiteral("...");
}

QString OffsetProcedure::notRespondingQuestion(int32_t instType)
{
    return QStringLiteral("The ") + InstTypeName((instType)) +
           QStringLiteral(" is not responding.  Continue trying to communicate?");
}

QString OffsetProcedure::noSignalRecordMessage(const QString& record)
{
    return QStringLiteral("The instrument sent a record without signal and offset counts:\n") + record +
           QStringLiteral("\nDark offsets cannot be measured from such records; the measurements were interrupted.");
}

// ---- The grid -------------------------------------------------------------------------------

void OffsetGrid::layOut(int32_t instType, const std::vector<QString>& channelNames)
{
    const InstrumentType type = (instType);
    headings_ = {QStringLiteral("Channel"), QStringLiteral("Gain"), QStringLiteral("Signal"), QStringLiteral("N"),
                 QStringLiteral("Uncert"), QStringLiteral("Dark")};
    // The optional headings must keep this order, because the sampling code writes by position
    // from the Signal column: firstCol + 3 is Dark, + 4 is Nom and + 5 is Fl Dark.
    if (IsBrillon(type))
        headings_ << QStringLiteral("Nom");
    if (type == TypeBrillon6)
        headings_ << QStringLiteral("Fl Dark");
    // An instrument of neither family gets no headings, which makes the channel count below 0 as
    // well.
    if (!IsBrillon(type) && !IsRaptor(type))
        headings_.clear();
    const int channels = headings_.isEmpty() ? 0 : static_cast<int>(channelNames.size());
    // Each channel has five gain rows below the heading row, so 2 channels make 2 * 5 + 1 = 11
    // rows.
    rows_ = channels * 5 + 1;
    cells_.assign(static_cast<size_t>(rows_ * columns()), OffsetCell{});
    for (int i = 0; i < columns(); ++i)
        cell(0, i).text = headings_[i];
    for (int c = 0; c < channels; ++c)
        for (int g = 1; g <= 5; ++g) {
            cell(rowOf(c, g), ChannelCol).text = channelNames[static_cast<size_t>(c)];
            cell(rowOf(c, g), GainCol).text = NumberToText(g);
        }
}

const OffsetCell& OffsetGrid::cell(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns())
        return none_;
    return cells_[static_cast<size_t>(row * columns() + column)];
}

OffsetCell& OffsetGrid::cell(int row, int column)
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns()) {
        // Columns a family does not have are written into nothing.
        none_ = OffsetCell{};
        // none_ is emptied at each such call and shared between them, so a reference obtained here
        // has to be used at once and not kept.
        return none_;
    }
    return cells_[static_cast<size_t>(row * columns() + column)];
}

void OffsetGrid::clearMeasurements()
{
    // Starting below the headings and at the Signal column keeps the channel names and gains.
    // Replacing the whole cell also drops the highlighting left by an earlier run.
    for (int r = 1; r < rows_; ++r)
        for (int c = SignalCol; c < columns(); ++c)
            cell(r, c) = OffsetCell{};
}

// ---- The procedure ----------------------------------------------------------------------------

OffsetProcedure::OffsetProcedure(CalWorkbench& workbench, OwnerWindow& owner) : wb_(workbench), host_(&owner) {}

// The override takes over the line, the waits and the stop flag together, so one run never mixes
// two exchanges.
WorkbenchExchange& OffsetProcedure::exchange() { return exchangeOverride_ ? *exchangeOverride_ : wb_.exchange(); }

bool OffsetProcedure::stopped() { return exchange().stopRequested(); }

void OffsetProcedure::notify()
{
    if (changed)
        changed();
}

void OffsetProcedure::setMessage(const QString& text)
{
    message_ = text;
    notify();
}

void OffsetProcedure::setState(OffsetRunState s)
{
    state_ = s;
    notify();
}

bool OffsetProcedure::backscattering() const { return IsBrillon((wb_.instType())); }

bool OffsetProcedure::sixChannel() const { return wb_.instType() == TypeBrillon6; }

void OffsetProcedure::layOutGrid()
{
    if (!wb_.loaded())
        return;
    // Laying out again would empty the cells, so an unchanged instrument type and channel count
    // keeps the measurements on show.
    if (gridType_ == wb_.instType() && gridChannels_ == wb_.numChannels() && grid_.rows() > 0)
        return;
    std::vector<QString> names;
    for (int c = 0; c < wb_.numChannels(); ++c)
        names.push_back(wb_.WindowCal().name(c));
    grid_.layOut(wb_.instType(), names);
    gridType_ = wb_.instType();
    gridChannels_ = wb_.numChannels();
    notify();
}

// running_ is true only while start() is executing, so a request that passes the test comes from
// inside one of its waits, questions or notifications. Raising the flag is enough: start() ends
// the run and does the closing steps when its loops next see it.
void OffsetProcedure::quit()
{
    if (running_)
        exchange().requestStop();
}

void OffsetProcedure::undo()
{
    if (!running_)
        return;
    // Both flags are needed: the stop gets the run out of the sampling loops, and
    // restartRequested_ makes start() repeat the gain instead of ending. Tables of gains already
    // finished are kept, but an undo during the fluorescence pass repeats the dark pass of that
    // gain too.
    restartRequested_ = true;
    exchange().requestStop();
}

// Returns only when the run is refused, interrupted or complete. The checks that can refuse it
// come before the grid is emptied and ProcessInProgress is set, so their early returns have
// nothing to put back.
void OffsetProcedure::start()
{
    if (running_ || !wb_.loaded())
        return;
    if (wb_.CheckProcessInProgress(false) != 1)
        return;
    // A lost line would only be found by the first command, after the grid was emptied: the
    // operator is told at once why nothing starts, and the grid keeps what it shows.
    if (!exchange().line().open()) {
        ShowError(kNoLine);
        return;
    }
    // Gain edits are at stake as well as offset edits, because finishCompleted() can have the
    // gains computed again from the new offsets.
    if (wb_.ConfirmOverwriteRevisedEdits(CalCategory::Offset | CalCategory::Gain) != 1)
        return;
    layOutGrid();
    const int slot = wb_.ownerSlot();
    const int numChannels = wb_.numChannels();
    CalibrationDataClass& windowCal = wb_.WindowCal();

    wb_.ProcessInProgress = CalProcess::Offset;
    exchange().clearStop();
    restartRequested_ = false;
    completed_ = false;
    running_ = true;
    grid_.clearMeasurements();
    notify();

    if (backscattering()) {
        host_->queueOutput(slot, CommandLine(InstCommand::AGain, QStringLiteral("0,0")));
        // These marks have to follow clearMeasurements(), which would reset the look of the cells.
        if (sixChannel())
            for (int c = 0; c < numChannels; ++c)
                if (!windowCal.IsSharedReceiver(c))
                    for (int g = 1; g <= 5; ++g)
                        grid_.cell(OffsetGrid::rowOf(c, g), OffsetGrid::FlDarkCol).look = OffsetCellLook::ButtonFace;
    }
    WorkbenchLine& line = exchange().line();
    bool lineLost = !line.send(InstCommand::SetGain, QStringLiteral("1"));
    // The send stands to the left of || so that the request goes out even when the gain command
    // failed; either failure counts as a lost line.
    lineLost = !line.send(InstCommand::GetRawSample, QString()) || lineLost;
    exchange().IdleSeconds(0.5);
    // Whatever arrived for the request above is thrown away, so that it is not taken for a sample
    // of the measurement.
    line.replies().Clear();

    bool completed = false;
    // A lost line, or a recording that does not open, leaves completed false, and the run then
    // ends like an interrupted one.
    if (!lineLost && host_->openRecording(slot, OwnerRecording::RawAndDat)) {
        host_->plotNormalizedVsTime(slot);
        wb_.TurnOnGraphChannels(CalCategory::Offset);
        // Cleared only here, so a run that fails before sampling leaves the earlier state of this
        // flag alone; finishCompleted() sets it again.
        wb_.OffsetDataCollected = false;
        wb_.MarkGainDataState();

        completed = true;
        for (int g = 1; g <= 5 && completed; ++g) {
            gain_ = g;
            // Repeats one gain until it ends without a stop. After an undo at gain 3, for example,
            // gain 3 is set up and sampled again while gains 1 and 2 stand; a stop without an undo
            // clears completed, which ends the gain loop too.
            for (;;) {
                // An undo comes back here with the stop flag still raised, and the repeated gain
                // would end at once if it were not cleared.
                exchange().clearStop();
                restartRequested_ = false;
                setUpGain(g);
                // After an undo during the setup the stop flag is up as well, so the fluorescence
                // block is also skipped and control goes straight to the restart test.
                if (!restartRequested_) {
                    setMessage(kCollecting);
                    setState(OffsetRunState::Sampling);
                    if (!CollectOffsetSamples(offsetStats_[static_cast<size_t>(g)], numChannels,
                                              wb_.settings().OffsetMaxUncertainty(), g, OffsetGrid::SignalCol))
                        exchange().requestStop();
                }
                if (!stopped() && sixChannel()) {
                    setMessage(QStringLiteral("Turning on fluorescence channels."));
                    setState(OffsetRunState::FlSettingUp);
                    host_->queueOutput(slot, CommandLine(InstCommand::Fl, QStringLiteral("1")));
                    ResetStatsTable(flOffsetStats_[static_cast<size_t>(g)]);
                    host_->sendModeSequence(slot, true, 2, [this] { return stopped(); });
                    line.send(InstCommand::ClearSample, QString());
                    exchange().IdleSeconds(0.5);
                    line.send(InstCommand::ClearSample, QString());
                    exchange().IdleSeconds(0.5);
                    setMessage(kCollecting);
                    setState(OffsetRunState::FlSampling);
                    if (!CollectFlOffsetSamples(flOffsetStats_[static_cast<size_t>(g)],
                                                offsetStats_[static_cast<size_t>(g)], numChannels,
                                                wb_.settings().OffsetMaxUncertainty(), g, OffsetGrid::SignalCol))
                        exchange().requestStop();
                }
                if (!stopped())
                    break;
                if (restartRequested_)
                    continue;
                completed = false;
                break;
            }
        }
    }

    // Only finishCompleted() writes offsets into the calibration, so an interrupted run stores
    // none, even for the gains it finished.
    if (completed)
        finishCompleted();
    else
        setMessage(kInterrupted);

    gain_ = 0;
    state_ = OffsetRunState::Idle;
    running_ = false;
    restartRequested_ = false;
    wb_.MarkGainDataState();
    wb_.ProcessInProgress = CalProcess::None;
    notify();
}

void OffsetProcedure::setUpGain(int gain)
{
    const int slot = wb_.ownerSlot();
    setState(OffsetRunState::SettingUp);
    // The second pass of the previous gain, or one that was undone, has sent Fl with 1; it is set
    // back before dark samples are taken.
    if (sixChannel())
        host_->queueOutput(slot, CommandLine(InstCommand::Fl, QStringLiteral("0")));
    setMessage(settingGainText(gain));
    // The tables are indexed by the gain itself, 1 to 5, not by gain - 1.
    ResetStatsTable(offsetStats_[static_cast<size_t>(gain)]);
    WorkbenchLine& line = exchange().line();
    line.send(InstCommand::SetGain, NumberToInvariantText(gain));
    host_->sendModeSequence(slot, false, 3, [this] { return stopped(); });
    line.send(InstCommand::ClearSample, QString());
    exchange().IdleSeconds(0.5);
    line.send(InstCommand::ClearSample, QString());
    exchange().IdleSeconds(0.5);
}

void OffsetProcedure::finishCompleted()
{
    const int slot = wb_.ownerSlot();
    host_->beep(slot);
    setMessage(kComplete);
    if (host_->recordingOpen(slot)) {
        const int answer = AskUser(kRawDataQuestion, QStringLiteral("Save"), QStringLiteral("Discard"),
                                   QStringLiteral("Close Later"), 1, slot);
        // 1 is Save and 0 is Discard; any other answer leaves the recording open. A save that
        // returns -1 leaves it open too, so the raw data are not dropped by a failed save.
        if (answer == 1) {
            if (host_->saveRecordingAs(slot) != -1)
                host_->closeRecording(slot, false);
        } else if (answer == 0) {
            host_->closeRecording(slot, true);
        }
        if (wb_.bringToFront)
            wb_.bringToFront();
    }
    // Storing does not depend on the answer about the raw data. It comes before recomputeGains, so
    // the new offsets are already in place when the gains are computed.
    const MergeChannels stored = StoreOffsets(offsetStats_, flOffsetStats_, wb_.numChannels(), wb_.WindowCal(), wb_.NewCal());
    wb_.MeasuredChannels().offset = stored.offset;
    wb_.MeasuredChannels().flOffset = stored.flOffset;
    completed_ = true;
    wb_.OffsetDataCollected = true;
    if (recomputeGains)
        recomputeGains(offsetStats_);
    wb_.MarkGainDataState();
    wb_.setIncludeBox(IncludeBox::Offsets, true);
}

// Leaves one decoded record in sample_. Stopped is returned only with the stop flag raised, by the
// operator or by this method; GaveUp is returned without raising it, so the caller has to see to
// that.
OffsetProcedure::Sampled OffsetProcedure::requestSample()
{
    WorkbenchLine& line = exchange().line();
    int requests = 0;
    for (;;) {
        if (stopped())
            return Sampled::Stopped;
        // Drops late replies to an earlier request, which would otherwise be counted as this
        // sample.
        line.replies().Clear();
        if (!line.send(InstCommand::GetRawSample, QString())) {
            // The line is gone (its loss has been reported where it was noticed): the run ends.
            exchange().requestStop();
            return Sampled::Stopped;
        }
        ++requests;
        if (exchange().WaitForCommandResponse(kReplySeconds)) {
            const QString reply = line.replies().GetNext();
            const int32_t packet = GetPacketType(reply);
            if (packet == PacketHexD || packet == PacketHexT) {
                // Such records carry normalised values only: measuring them would store zeros.
                ShowError(noSignalRecordMessage(reply));
                exchange().requestStop();
                return Sampled::Stopped;
            }
            sample_ = RawSample{};
            if (DecodeDataPacket(reply, wb_.WindowCal().DeviceType, sample_))
                return Sampled::Sample;
            // A line that is not a record is not a sample: ask again.
        } else if (stopped()) {
            return Sampled::Stopped;
        }
        // Lines that do not decode count like silences: four requests in a row without a record
        // bring up the question, whatever the mixture, and Yes grants another four.
        if (requests < kRequestsBeforeQuestion)
            continue;
        const int answer =
            AskUser(notRespondingQuestion(wb_.instType()), QStringLiteral("Yes"), QString(), QStringLiteral("Cancel"), 1,
                    wb_.ownerSlot());
        if (answer != 1)
            return Sampled::GaveUp;
        requests = 0;
    }
}

bool OffsetProcedure::CollectOffsetSamples(ChannelStatsTable& table, int numChannels, float limit, int gain,
                                           int firstCol)
{
    // The null dark table is what marks the dark pass in collect().
    return collect(table, nullptr, numChannels, limit, gain, firstCol);
}

// darkTable must be the finished table of the same gain, because the Fl Dark values are computed
// against it.
bool OffsetProcedure::CollectFlOffsetSamples(ChannelStatsTable& flTable, const ChannelStatsTable& darkTable,
                                             int numChannels, float limit, int gain, int firstCol)
{
    return collect(flTable, &darkTable, numChannels, limit, gain, firstCol);
}

void OffsetProcedure::showUncertainty(int row, int column, double u, float limit, double& maxU)
{
    OffsetCell& cell = grid_.cell(row, column);
    cell.text = OneDecimalText(u);
    // The unrounded value is compared and equality passes: with a limit of 2.0, a value of 2.0
    // stays plain, while 2.04 is highlighted although its text reads 2.0.
    cell.look = u <= static_cast<double>(limit) ? OffsetCellLook::Plain : OffsetCellLook::Highlight;
    maxU = std::max(maxU, u);
}

// The signal cell shows the latest sample alone, while the other cells are computed from the whole
// table. The sample must therefore be in the table already, or the count and means would lag one
// behind the signal.
void OffsetProcedure::showDarkRow(const ChannelStatsTable& table, int channel, int gain, int firstCol, float limit,
                                  double& maxU, bool withNom)
{
    const int row = OffsetGrid::rowOf(channel, gain);
    grid_.cell(row, firstCol).text = NumberToText(sample_.Sig[static_cast<size_t>(channel)]);
    grid_.cell(row, firstCol + 1).text = NumberToText(table.count());
    showUncertainty(row, firstCol + 2, OffsetChannelUncertainty(table, channel), limit, maxU);
    grid_.cell(row, firstCol + 3).text = WholeNumberText(DarkOffsetMean(table, channel));
    if (withNom)
        grid_.cell(row, firstCol + 4).text = WholeNumberText(StatsMean(table, channel, QuantitySignalOffset));
}

void OffsetProcedure::advanceMessage()
{
    // The text is changed without a notification, since collect() sends one after the rows and the
    // message are both up to date. kCollecting has 25 characters, so 36 samples bring it to 61 and
    // the 37th puts the short text back.
    if (message_.size() < kMessageDotsUpTo)
        message_ += QLatin1Char('.');
    else
        message_ = QStringLiteral("Collecting Offsets...");
}

// Fills the table until NextOffsetSamplingStep() reports Finished or the operator accepts what
// there is. The outer loop serves Start Over, which empties the table and resets the clock. True
// means the table can be used; a stop, or a request that yields no sample, gives false.
bool OffsetProcedure::collect(ChannelStatsTable& table, const ChannelStatsTable* darkTable, int numChannels,
                              float limit, int gain, int firstCol)
{
    const bool flPass = darkTable != nullptr;
    // Keeps the channel index within what the statistics tables hold; a negative count becomes 0.
    const int channels = std::clamp(numChannels, 0, static_cast<int>(kStatsChannels));
    CalibrationDataClass& windowCal = wb_.WindowCal();
    const bool withNom = backscattering();
    for (;;) {
        ResetStatsTable(table);
        // No uncertainty has been measured before the first sample, so the first step is chosen
        // with this start value.
        double maxU = kOffsetStartUncertainty;
        qint64 startMs = waitClock().nowMs();
        bool startOver = false;
        for (;;) {
            const double elapsed = static_cast<double>(waitClock().nowMs() - startMs) / 1000.0;
            const OffsetSamplingStep step = NextOffsetSamplingStep(table.count(), stopped(), maxU, limit, elapsed);
            if (step == OffsetSamplingStep::Finished)
                return !stopped();
            if (step == OffsetSamplingStep::AskOperator) {
                host_->beep(wb_.ownerSlot());
                const int answer = AskUser(OffsetSlowQuestion(maxU, table.count()), QStringLiteral("Continue"),
                                           QStringLiteral("Start Over"), QStringLiteral("Accept"), 1, wb_.ownerSlot());
                if (answer == 1) {
                    // Continue resets only the clock; the samples taken so far stay in the table
                    // and go on counting.
                    startMs = waitClock().nowMs();
                } else if (answer == 0) {
                    startOver = true;
                    break;
                } else {
                    // Accept ends the pass with the present samples, unless a stop was raised
                    // while the question was open.
                    return !stopped();
                }
            }
            const Sampled got = requestSample();
            if (got != Sampled::Sample)
                return false;
            AddSampleToStats(sample_, table);
            // Set back for each sample, so that the maximum covers the channels' present
            // uncertainties and an earlier, larger value cannot keep the pass going.
            maxU = 0;
            for (int c = 0; c < channels; ++c) {
                if (!flPass) {
                    if (!windowCal.IsVirtualChannel(c))
                        showDarkRow(table, c, gain, firstCol, limit, maxU, withNom);
                    continue;
                }
                // Virtual channels were left out of the dark pass, so their rows are filled here,
                // from the fluorescence table.
                if (windowCal.IsVirtualChannel(c)) {
                    showDarkRow(table, c, gain, firstCol, limit, maxU, withNom);
                    continue;
                }
                const int excited = windowCal.IsExcitationForChannel(c);
                if (excited == 0)
                    continue;
                // The number counts from 1, with 0 for none, so 3 means channel index 2.
                const int x = excited - 1;
                const int row = OffsetGrid::rowOf(c, gain);
                // Signal, N and uncertainty replace the dark pass's values in c's own row, whose
                // Dark and Nom cells stay. The Fl Dark value goes into the row of x at the same
                // gain.
                grid_.cell(row, firstCol).text = NumberToText(sample_.Sig[static_cast<size_t>(c)]);
                grid_.cell(row, firstCol + 1).text = NumberToText(table.count());
                showUncertainty(row, firstCol + 2, StatsUncertainty(table, c, QuantitySignal), limit, maxU);
                grid_.cell(OffsetGrid::rowOf(x, gain), firstCol + 5).text =
                    WholeNumberText(FlOffsetValue(table, *darkTable, c, windowCal.FlOffset(x, gain)));
            }
            advanceMessage();
            notify();
            if (!flPass)
                exchange().IdleSeconds(0.1);
        }
        if (!startOver)
            return !stopped();
    }
}

} // namespace qm
