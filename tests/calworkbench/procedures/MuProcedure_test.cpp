// The Mu run without a window, against an in-process instrument that answers every sample
// request from a response curve of the target's distance, a fake data window (its target
// distance, chart, recording and files) and a clock that moves only when the run waits. The
// operator is scripted: the peak seek with the target swept away, the stepped run with its
// recording, the complete message, Finish, a run loaded back from its file, the Gain and Rho
// cells and the refusals of bad input.
#include "FakeMuRun.h"
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/Decoders.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/procedures/MuProcedure.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "calworkbench/workbench/OwnerWindow.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/inotify.h>
#include <unistd.h>
#include <functional>
#include <vector>

using namespace qm;

namespace mu_procedure_test {

using namespace qm::test;

// The one slot the fixture works on. The link and the window record are reached by slot number and
// outlive a test, so SetUp and TearDown both reset this slot to keep one test's state out of the
// next.
constexpr int kSlot = 4;

// Each test gets a fresh workbench, exchange and procedure, wired to fakes. Clicks are direct
// method calls that return only once the run has finished its waits, so anything the operator does
// during a run has to come from a callback or a queued answer set beforehand.
class MuProcedureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed first, so that no wait in the set-up or in a run uses real time.
        setWaitClock(&clock);
        ui.install();
        // A question without a queued answer gets -1, the answer with which the operator gives up
        // on a silent instrument. An unexpected question therefore ends the run instead of
        // retrying without end.
        ui.defaultAnswer = -1;
        InstallCalibrationFileAccess();
        ResetLink(kSlot);
        // The record is reset before the calibration is read into it. The type and serial number
        // below are then copied from that calibration, so the record and the file agree when the
        // workbench loads the slot.
        ResetWindowRecord(WindowRecords(kSlot), RecordReset::WindowLoad, 0);
        WindowRecord& rec = WindowRecords(kSlot);
        // When an ASSERT fails here, googletest skips the test body but still calls TearDown,
        // which therefore has to cope with bench and mu being null.
        ASSERT_TRUE(rec.calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        rec.InstType = rec.calibration().DeviceType;
        rec.SerialNumber = rec.calibration().SerialNum;
        rec.CalLoaded = 1;
        rec.Connected = 1;
        // The workbench and the procedure get different fake windows: host collects the channels
        // shown or hidden for the workbench, while window holds the run's transcript, chart,
        // recording and files. Checks have to look at the right one.
        bench = std::make_unique<CalWorkbench>(host);
        ASSERT_TRUE(bench->load(kSlot));
        // Built only after load(), because the exchange takes the instrument type the workbench
        // has read from the slot.
        exchange = std::make_unique<WorkbenchExchange>(instrument, bench->instType());
        mu = std::make_unique<MuProcedure>(*bench, window, exchange.get());
        mu->setUp();
    }
    void TearDown() override
    {
        // The procedure goes before the workbench it was constructed on, the reverse of the order
        // in SetUp.
        mu.reset();
        bench.reset();
        ResetLink(kSlot);
        WindowRecords(kSlot).Cal.reset();
        WindowRecords(kSlot).Connected = 0;
        // The wait clock is set globally by pointer, while the fake clock is a member of this
        // fixture. Without this line the pointer would dangle once the test object is gone.
        setWaitClock(nullptr);
    }

    // The target swept from 0.5 cm outwards by 0.4 cm a sample through the seek.
    void sweep() { instrument.target = [](int request) { return 0.5 + 0.4 * request; }; }
    // Brings the procedure to where the first step can be taken. The sweep lasts only for the
    // seek: clearing the target afterwards keeps the scripted distances out of the stepped run.
    void findGains()
    {
        sweep();
        mu->startClicked();
        mu->findGainsClicked();
        instrument.target = nullptr;
    }
    // Steps until the complete message (or maxSteps).
    int stepUntilComplete(int maxSteps = 400)
    {
        // Starts at 1 because the caller has already taken the first step, so the result is the
        // total number of steps recorded, provided none of them failed.
        int steps = 1;
        // The complete message is recognised by its whole text. The cap ends the loop for a run
        // that does not reach the message, and the result is then maxSteps, so a caller that needs
        // completion must check for it separately.
        while (mu->message() != MuCompleteMessage(QStringLiteral("Finish")) && steps < maxSteps) {
            mu->nextStepClicked();
            ++steps;
        }
        return steps;
    }

    // Members are built in this order and destroyed in reverse. The settings come first so that
    // they outlast everything else, and the instrument has to follow the clock and the window it
    // is constructed with.
    test::TempSettings settings;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    FakeOwnerWindow host;
    FakeOwnerWindow window;
    FakeMuInstrument instrument{clock, window};
    std::unique_ptr<CalWorkbench> bench;
    std::unique_ptr<WorkbenchExchange> exchange;
    std::unique_ptr<MuProcedure> mu;
};

// ---- The step recorder -------------------------------------------------------------------------

TEST(MuStepRecorder, TheDistanceGoesInFrontOfTheStepsRecordOnlyOnceItIsInHand)
{
    // Declared before the recorder, whose sink appends to it by reference.
    QByteArray file;
    MuStepRecorder r([&file](const QByteArray& b) { file += b; });
    r.received("between\r\n");
    r.beginStep();
    r.received("1,2,");
    r.received("3\r\n");
    EXPECT_EQ(file, QByteArray("between\r\n")); // held until the record is in hand
    // The distance is given in cm and written in metres without the leading zero: 2.54 cm becomes
    // ".0254". The two pieces received for the step come out behind it as one line.
    r.endStep(2.54f, QStringLiteral("1,2,3"));
    // A failed step, taken again: its bytes go out bare, the retaken step gets one distance.
    r.beginStep();
    r.received("noise\r\n");
    // An empty record marks the step as failed: the held bytes are released without a distance, so
    // nothing received is lost and no false step line arises.
    r.endStep(2.667f, QString());
    r.beginStep();
    r.received("4,5,6\r\n");
    r.endStep(2.667f, QStringLiteral("4,5,6"));
    // Two steps ended at 2.667 cm, but .02667 appears once, in front of the retaken record. The
    // bytes from before the first step and those of the failed one stand bare.
    EXPECT_EQ(file, QByteArray("between\r\n.0254,1,2,3\r\nnoise\r\n.02667,4,5,6\r\n"));
}

// ---- Find Gains ----------------------------------------------------------------------------------

TEST_F(MuProcedureTest, TheSeekEndsEveryChannelAtItsGainAndSendsThem)
{
    // Channel 1 saturates at gain 2 on the seventh request.
    instrument.overrideChannel0 = [](int request) { return request >= 7 ? 30000 : 20000; };
    mu->startClicked();
    // The workbench is claimed by the Mu process from Start on, before any gain is sought, and is
    // released again when the seek ends, as checked further down.
    EXPECT_EQ(bench->ProcessInProgress, CalProcess::Mu);
    EXPECT_TRUE(mu->button(MuButton::FindGains).visible);
    EXPECT_FALSE(mu->button(MuButton::Start).visible);
    EXPECT_EQ(mu->message(), QStringLiteral("Position the calibration target 4 cm or less from the sensor face, then "
                                            "click Find Gains."));
    sweep();
    mu->findGainsClicked();

    // The saturated channel was put down from gain 2 to gain 1, while the others kept the gain the
    // seek began with. Saturation is thus handled per channel.
    EXPECT_EQ(mu->channelGain(0), 1);
    for (int ch = 1; ch < 6; ++ch) {
        EXPECT_EQ(mu->channelGain(ch), 2) << ch;
        // Each channel's peak is the highest signal of the sweep.
        EXPECT_GT(mu->channelPeak(ch), 2500) << ch;
        EXPECT_EQ(mu->row(ch).cells[MuColGain], QStringLiteral("2"));
    }
    EXPECT_EQ(mu->row(0).cells[MuColGain], QStringLiteral("1"));
    // The seek begins by setting gain 2, so a channel can only be lowered from there.
    EXPECT_EQ(instrument.sent.front(), QStringLiteral("2"));
    EXPECT_TRUE(window.transcript.startsWith(QStringLiteral("fl,0\ragain,0,0\r")));
    // The window's commands number channels from 1 and the procedure's methods from 0: "gain,1,1"
    // is channel 0 at gain 1, and "gain,2,2" is channel 1 at gain 2.
    EXPECT_TRUE(window.transcript.endsWith(
        QStringLiteral("gain,1,1\rgain,2,2\rgain,3,2\rgain,4,2\rgain,5,2\rgain,6,2\r<mode 1 x3>")));
    EXPECT_EQ(mu->message(), QStringLiteral("Gain-setting complete.  Move target to the starting distance (0 cm) from "
                                            "the sensor face, then click First Step."));
    EXPECT_EQ(bench->ProcessInProgress, CalProcess::None);
    EXPECT_TRUE(mu->button(MuButton::FirstStep).enabled);
    EXPECT_TRUE(mu->button(MuButton::Start).visible);
    EXPECT_FALSE(mu->button(MuButton::FindGains).visible);
    EXPECT_FALSE(mu->button(MuButton::Stop).visible);
}

TEST_F(MuProcedureTest, StopDuringTheSeekEndsItAtOnce)
{
    instrument.target = [](int) { return 1.0; }; // the target is held still: no channel is done
    // This callback runs inside a wait of findGainsClicked(), which is still on the call stack.
    // That is how a click in the middle of a run is played. The visibility check stops further
    // clicks once the run has taken its Stop button away.
    instrument.onYield = [this](qint64) {
        if (instrument.requests == 5 && mu->button(MuButton::Stop).visible)
            mu->stopClicked();
    };
    mu->startClicked();
    mu->findGainsClicked();
    // The count stays at the request during which Stop was clicked: no further sample is asked
    // for.
    EXPECT_EQ(instrument.requests, 5);
    EXPECT_EQ(mu->message(), QStringLiteral("Gain-setting interrupted."));
    EXPECT_FALSE(mu->button(MuButton::FirstStep).enabled);
    EXPECT_TRUE(mu->button(MuButton::Start).visible);
    EXPECT_EQ(bench->ProcessInProgress, CalProcess::None);
    // No found gain is sent after an interruption. The opening "again,0,0" does not disturb this
    // search, because the text looked for needs a 1 after "gain,".
    EXPECT_FALSE(window.transcript.contains(QStringLiteral("gain,1,")));
}

// ---- The stepped run -----------------------------------------------------------------------------

TEST_F(MuProcedureTest, ARunRecordsEveryStepWithItsDistanceAndSaysOnceWhenItIsComplete)
{
    findGains();
    // Cleared together with the instrument's log so that the exact comparison below sees only what
    // the first step sends, not the traffic of the seek.
    window.transcript.clear();
    instrument.sent.clear();
    mu->setBoxText(MuBox::StartDistance, QStringLiteral("0.5"));
    mu->firstStepClicked();
    // The whole text is compared, so the order counts as well: the gains go out after the two
    // preparing commands, one for each of the six optical channels.
    EXPECT_EQ(window.transcript, QStringLiteral("fl,0\rechooff\rgain,1,2\rgain,2,2\rgain,3,2\rgain,4,2\rgain,5,2\rgain,6,2\r"));
    EXPECT_EQ(window.closes, QList<bool>({false, false}));
    EXPECT_EQ(host.channels, QStringLiteral("0+ 1+ 2+ 3+ 4+ 5+ 6- 7- "));
    EXPECT_EQ(window.chart().axisMax(ChartAxisId::X), 30);
    EXPECT_NEAR(window.chart().axisMax(ChartAxisId::Y), 0.2, 1e-12);
    const int steps = stepUntilComplete();
    // After each recorded step the window's range moves on by 0.127 cm. From a start of 0.5 cm, a
    // range between 15 and 25 cm means 115 to 192 steps, well under the cap of 400 in
    // stepUntilComplete.
    EXPECT_GT(window.range, 15.0f);
    EXPECT_LT(window.range, 25.0f);
    EXPECT_EQ(window.beeps, 1);
    EXPECT_TRUE(mu->button(MuButton::Finish).enabled);
    // More steps: the message stays, no second beep.
    mu->nextStepClicked();
    mu->nextStepClicked();
    EXPECT_EQ(window.beeps, 1);

    const QStringList lines = window.fileLines();
    // One line per step: those counted up to the complete message, plus the two taken after it,
    // which are still recorded.
    ASSERT_EQ(lines.size(), steps + 2);
    // Added up in float, one step at a time. The distances are compared as text, so a sum in
    // double or a multiplication could differ in the last digits from what the run wrote.
    float d = 0.5f;
    for (const QString& l : lines) {
        const int comma = l.indexOf(QLatin1Char(','));
        // With an empty record the step line is just the distance and its comma. Dropping the
        // comma leaves the text expected in front of the line's first comma.
        EXPECT_EQ(l.left(comma), QString::fromStdString(MuStepLine(d, {})).chopped(1));
        // A Brillon-6 record has 54 fields and so 53 commas; the one behind the distance makes 54.
        EXPECT_EQ(l.count(QLatin1Char(',')), 54);
        d += 0.127f;
    }
    EXPECT_EQ(mu->boxText(MuBox::Temperature), QStringLiteral("20"));
    EXPECT_EQ(mu->row(2).cells[MuColPeak], NumberToText(static_cast<double>(mu->channelPeak(2))));
    EXPECT_GT(mu->channelPeak(2), 2500);

    ui.queueAnswer(0); // Discard
    mu->finishClicked();
    EXPECT_EQ(window.closes.back(), true);
    EXPECT_EQ(mu->message(), QStringLiteral("Mu calibration complete."));
    EXPECT_FALSE(mu->button(MuButton::NextStep).enabled);
    // Finish gives two columns a new meaning: from here on the signal column shows the baseline
    // and the peak column the integral, so the cells can no longer be compared with channelPeak()
    // as above.
    EXPECT_EQ(mu->header(MuColSignal), QStringLiteral("Baseline"));
    EXPECT_EQ(mu->header(MuColPeak), QStringLiteral("Integral"));
    ASSERT_TRUE(mu->results().everyChannelHasMu());
    for (int ch = 0; ch < 6; ++ch) {
        const MuChannelResult& r = mu->results().channels[static_cast<size_t>(ch)];
        EXPECT_GT(r.mu, 0) << ch;
        // The results go unrounded into the new calibration. They reach the revised one as well
        // because every channel has a Mu, which makes the run tick the Mu/Sigma box by itself.
        EXPECT_EQ(bench->NewCal().Mu(ch), r.mu) << ch;
        EXPECT_EQ(bench->RevisedCal().Mu(ch), r.mu) << ch;
        EXPECT_EQ(mu->row(ch).cells[MuColMu], MuResultTexts(r, TypeBrillon6).mu);
        EXPECT_FALSE(mu->row(ch).cells[MuColSigK1].isEmpty());
    }
    EXPECT_TRUE(bench->includeBox(IncludeBox::MuSigma).checked);
    EXPECT_TRUE(bench->MuDataCollected);
    EXPECT_FLOAT_EQ(bench->NewCal().bCalTemp, 20.0f);
}

TEST_F(MuProcedureTest, AFailedStepKeepsItsDistanceAndTheRetakenStepIsRecordedOnce)
{
    findGains();
    mu->firstStepClicked(); // the first step, at 0 cm
    ASSERT_EQ(window.fileLines().size(), 1);
    // The question comes only after three unanswered requests, so three silent ones lead to
    // exactly one question, answered with -1 below.
    instrument.silentRequests = 3; // three requests without an answer, then the operator gives up
    ui.queueAnswer(-1);
    mu->nextStepClicked();
    EXPECT_EQ(ui.questions().back(), QStringLiteral("No response was received from the instrument.  Keep trying?"));
    // The range stands at 0.127 cm, where the first step left it. Had the failed step moved it on,
    // the retaken one would be recorded at a distance where no sample was taken.
    EXPECT_FLOAT_EQ(window.range, 0.127f);
    EXPECT_TRUE(mu->button(MuButton::NextStep).enabled);
    mu->nextStepClicked();
    const QStringList lines = window.fileLines();
    ASSERT_EQ(lines.size(), 2);
    // 0.127 cm is .00127 m, and 1000 is the first field of the record. With only two lines in the
    // file, the failed attempt has left no trace there.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral(".00127,1000,"))) << lines[1].toStdString();
    EXPECT_FLOAT_EQ(window.range, 0.254f);
}

TEST_F(MuProcedureTest, StopDuringAStepEndsItAndLeavesTheRecording)
{
    findGains();
    mu->firstStepClicked();
    instrument.silentRequests = 1;
    // The number the next request will get, worked out before the step is taken. The callback can
    // then click Stop exactly while the run waits for the answer that does not come.
    const int silent = instrument.requests + 1;
    instrument.onYield = [this, silent](qint64) {
        if (instrument.requests == silent && mu->button(MuButton::Stop).visible)
            mu->stopClicked();
    };
    const QByteArray before = window.file;
    mu->nextStepClicked();
    // Stop ends the wait itself, so the operator is not asked whether to keep trying, and the
    // recording stays open for the step to be taken again.
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(window.file, before);
    EXPECT_TRUE(window.recording);
    EXPECT_FLOAT_EQ(window.range, 0.127f);
}

// ---- Bad input -----------------------------------------------------------------------------------

struct RefusalCase {
    MuBox box;
    const char* text;
    const char* message;
};

// Combines the fixture with a parameter, so that every refusal case runs on a newly set up
// workbench.
class MuBoxRefusal : public MuProcedureTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MuBoxRefusal, ABadBoxIsRefusedByNameAndNothingIsSent)
{
    // The gains are found first, which leaves the box as the only thing that can hold the first
    // step back.
    findGains();
    instrument.sent.clear();
    window.transcript.clear();
    mu->setBoxText(GetParam().box, QString::fromLatin1(GetParam().text));
    mu->firstStepClicked();
    // The full list is compared: exactly one error, naming the box. The checks below show that the
    // boxes are read before anything is sent or a recording is opened.
    EXPECT_EQ(ui.errors(), QStringList{QString::fromLatin1(GetParam().message)});
    EXPECT_TRUE(instrument.sent.isEmpty());
    EXPECT_TRUE(window.transcript.isEmpty());
    EXPECT_FALSE(window.recording);
}

// The start distance has only a case that is no number, because 0 is a valid start and the
// default. The step must be above 0, so zero and a negative number are refused like text.
INSTANTIATE_TEST_SUITE_P(Boxes, MuBoxRefusal,
                         ::testing::Values(RefusalCase{MuBox::StartDistance, "abc", "The start distance (cm) must be a number."},
                                           RefusalCase{MuBox::Step, "0", "The step (mm) must be a positive number."},
                                           RefusalCase{MuBox::Step, "-1.27", "The step (mm) must be a positive number."},
                                           RefusalCase{MuBox::Step, "x", "The step (mm) must be a positive number."}));

TEST_F(MuProcedureTest, OnlyAGainOf1Or2IsAccepted)
{
    findGains();
    instrument.sent.clear();
    window.transcript.clear();
    // 1.5 is a number but no gain the run can use. The cell edit blocks the first step, while
    // channelGain() keeps the last valid value, 2.
    mu->cellEdited(0, MuColGain, QStringLiteral("1.5"));
    EXPECT_FALSE(mu->button(MuButton::FirstStep).enabled);
    EXPECT_EQ(mu->channelGain(0), 2);
    // Called although the button is disabled: the handler has to check the gain itself and give
    // its message without relying on the button's state.
    mu->firstStepClicked();
    EXPECT_EQ(ui.questions(), QStringList{MuProcedure::gainMessage()});
    EXPECT_TRUE(window.transcript.isEmpty());
    EXPECT_TRUE(instrument.sent.isEmpty());
    mu->cellEdited(0, MuColGain, QStringLiteral("1"));
    EXPECT_TRUE(mu->button(MuButton::FirstStep).enabled);
    mu->firstStepClicked();
    EXPECT_TRUE(window.transcript.contains(QStringLiteral("gain,1,1\rgain,2,2\r")));
}

TEST_F(MuProcedureTest, ARhoIsStoredOnceItsEditIsFinishedAndABadOneIsRefused)
{
    // The channel's name is the key of its stored Rho and is used just as the calibration holds
    // it. Only the error message below trims it.
    const QString name = bench->WindowCal().name(1);
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(mu->row(1).cells[MuColRho], QStringLiteral("1.1"));
    // Typing "1.2" passes through "1", which is itself a valid Rho. Storing at each keystroke
    // would put that in the settings, so only cellEditFinished() stores.
    mu->cellEdited(1, MuColRho, QStringLiteral("1"));
    mu->cellEdited(1, MuColRho, QStringLiteral("1.2"));
    EXPECT_EQ(StoredRho(name), 1.1); // not per keystroke
    mu->cellEditFinished(1, MuColRho);
    EXPECT_EQ(StoredRho(name), 1.2);

    for (const char* bad : {"0", "-2", "abc", ""}) {
        // The scripted interaction collects errors across calls, so without clearing it the
        // comparison with a one-entry list would fail from the second bad value on.
        ui.clear();
        mu->cellEdited(1, MuColRho, QString::fromLatin1(bad));
        mu->cellEditFinished(1, MuColRho);
        EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("The Rho of channel ") + name.trimmed()
                                           + QStringLiteral(" must be a positive number.")})
            << bad;
        // A refused edit is put back in the cell as well, so that the cell and the stored Rho do
        // not drift apart.
        EXPECT_EQ(mu->row(1).cells[MuColRho], QStringLiteral("1.2")) << bad;
        EXPECT_EQ(StoredRho(name), 1.2) << bad;
    }
}

TEST_F(MuProcedureTest, ARunTooShortForABaselineGivesNoMuAndIsNotMerged)
{
    findGains();
    mu->firstStepClicked();
    // With the first step this makes 21 points, fewer than the 40 a curve needs for its Mu.
    for (int i = 0; i < 20; ++i)
        mu->nextStepClicked();
    // Taken before Finish, to show that a run without results leaves the new calibration's values
    // as they were rather than zeroing them.
    std::vector<double> before;
    for (int ch = 0; ch < 6; ++ch)
        before.push_back(bench->NewCal().Mu(ch));
    ui.queueAnswer(0);
    mu->finishClicked();
    EXPECT_FALSE(mu->results().everyChannelHasMu());
    for (int ch = 0; ch < 6; ++ch) {
        EXPECT_EQ(mu->row(ch).cells[MuColMu], MuProblemCellText(MuProblem::TooFewPoints)) << ch;
        EXPECT_EQ(bench->NewCal().Mu(ch), before[static_cast<size_t>(ch)]) << ch;
    }
    EXPECT_FALSE(bench->includeBox(IncludeBox::MuSigma).checked);
    EXPECT_EQ(bench->RevisedCal().Mu(0), bench->BaselineCal().Mu(0));
}

// A channel of the revised calibration holds the baseline's Mu, MuRho and sigma values.
void expectBaselineMu(CalWorkbench& bench, int ch)
{
    const CalibrationDataClass& r = bench.RevisedCal();
    const CalibrationDataClass& b = bench.BaselineCal();
    EXPECT_EQ(r.Mu(ch), b.Mu(ch)) << ch;
    EXPECT_EQ(r.MuRho(ch), b.MuRho(ch)) << ch;
    EXPECT_EQ(r.MuGain(ch), b.MuGain(ch)) << ch;
    EXPECT_EQ(r.SigmaExp(ch), b.SigmaExp(ch)) << ch;
    EXPECT_EQ(r.Sigma(ch, 0), b.Sigma(ch, 0)) << ch;
}

TEST_F(MuProcedureTest, ARunWithoutAnyMuLeavesTheBoxDisabledAndNothingCanBeStored)
{
    findGains();
    mu->firstStepClicked();
    for (int i = 0; i < 20; ++i)
        mu->nextStepClicked();
    ui.queueAnswer(0);
    mu->finishClicked();
    ASSERT_FALSE(mu->results().anyChannelHasMu());
    // Held by reference, so the checks after setIncludeBox() read the box's current state and not
    // a copy from before.
    const IncludeBoxState& box = bench->includeBox(IncludeBox::MuSigma);
    EXPECT_FALSE(box.enabled);
    EXPECT_FALSE(bench->MuDataCollected);
    // Ticking a disabled box has no effect, so even a direct call cannot merge a run that has no
    // Mu at all.
    bench->setIncludeBox(IncludeBox::MuSigma, true);
    EXPECT_FALSE(box.checked);
    for (int ch = 0; ch < CalibrationDataClass::kLinkedChannels; ++ch)
        expectBaselineMu(*bench, ch);
    EXPECT_EQ(bench->RevisedCal().bCalTemp, bench->BaselineCal().bCalTemp);
}

TEST_F(MuProcedureTest, AChannelWithoutAMuKeepsTheBaselinesValuesNotAnEarlierRunsOnes)
{
    findGains();
    mu->firstStepClicked();
    stepUntilComplete();
    ui.queueAnswer(0);
    mu->finishClicked();
    ASSERT_TRUE(bench->includeBox(IncludeBox::MuSigma).checked);
    // Needed for the checks below to mean anything: if the first run had not changed channel 0,
    // the baseline's value and the earlier run's could not be told apart.
    ASSERT_NE(bench->RevisedCal().Mu(0), bench->BaselineCal().Mu(0));

    // A second run in which channel 0 sees nothing of the target: no Mu for it.
    instrument.overrideChannel0 = [](int) { return 500; };
    // Gives the second run a temperature other than the first run's 20, so that the end of the
    // test can tell whose temperature was merged.
    instrument.temperature = 200;
    mu->firstStepClicked(); // at the gains the first run found
    stepUntilComplete(150);
    ui.queueAnswer(0);
    mu->finishClicked();
    const MuCalculation& second = mu->results();
    ASSERT_FALSE(second.channels[0].hasMu());
    ASSERT_TRUE(second.channels[1].hasMu());
    // Not merged as a whole; ticked by the operator, it takes the channels that have a Mu.
    const IncludeBoxState& box = bench->includeBox(IncludeBox::MuSigma);
    // One channel without a Mu is enough to leave the box unticked, but those that have one keep
    // it enabled. Unticking has also taken the first run's values out of the revised calibration,
    // as the next check shows.
    EXPECT_FALSE(box.checked);
    EXPECT_TRUE(box.enabled);
    expectBaselineMu(*bench, 0);
    bench->setIncludeBox(IncludeBox::MuSigma, true);
    ASSERT_TRUE(box.checked);
    const CalibrationDataClass& r = bench->RevisedCal();
    const CalibrationDataClass& b = bench->BaselineCal();
    EXPECT_EQ(r.Mu(0), b.Mu(0));
    EXPECT_EQ(r.MuRho(0), b.MuRho(0));
    EXPECT_EQ(r.SigmaExp(0), b.SigmaExp(0));
    EXPECT_EQ(r.Sigma(0, 0), b.Sigma(0, 0));
    for (int ch = 1; ch < 6; ++ch) {
        EXPECT_EQ(r.Mu(ch), second.channels[static_cast<size_t>(ch)].mu) << ch;
        EXPECT_EQ(r.SigmaExp(ch), second.channels[static_cast<size_t>(ch)].sigmaExp) << ch;
    }
    // The second run's temperature, with its own Mu values only.
    EXPECT_EQ(r.bCalTemp, bench->NewCal().bCalTemp);
    EXPECT_NE(r.bCalTemp, 20.0f);
    // The fluorescence channels are not measured by a Mu run.
    for (int ch = 6; ch < CalibrationDataClass::kLinkedChannels; ++ch)
        expectBaselineMu(*bench, ch);
}

TEST_F(MuProcedureTest, ARhoCorrectedAfterTheOperatorTickedMuSigmaKeepsTheTickAndMergesTheCorrectedMu)
{
    const QString notMerged = QStringLiteral("Nothing of this run was merged: tick \"Mu/Sigma\" to merge the channels "
                                             "that have a Mu.");
    findGains();
    // Channel 0 sees nothing of the target: it gets no Mu, the others do.
    instrument.overrideChannel0 = [](int) { return 500; };
    mu->firstStepClicked();
    stepUntilComplete(150);
    ui.queueAnswer(0); // Discard
    mu->finishClicked();
    ASSERT_FALSE(mu->results().channels[0].hasMu());
    ASSERT_TRUE(mu->results().channels[1].hasMu());
    const IncludeBoxState& box = bench->includeBox(IncludeBox::MuSigma);
    ASSERT_FALSE(box.checked);
    // The line names the channel without a Mu and says what became of the run.
    const QString name0 = bench->WindowCal().name(0);
    EXPECT_TRUE(mu->message().startsWith(QStringLiteral("Mu calibration complete.  No Mu for channel ") + name0))
        << mu->message().toStdString();
    EXPECT_TRUE(mu->message().endsWith(QStringLiteral("  ") + notMerged)) << mu->message().toStdString();

    // A Rho corrected while the box is unticked leaves it so, and the line says so again.
    const double rho = SafeToDouble(mu->row(1).cells[MuColRho]);
    mu->cellEdited(2, MuColRho, QStringLiteral("1.2"));
    mu->cellEditFinished(2, MuColRho);
    EXPECT_FALSE(box.checked);
    EXPECT_TRUE(mu->message().startsWith(QStringLiteral("No Mu for channel ") + name0)) << mu->message().toStdString();
    EXPECT_TRUE(mu->message().endsWith(QStringLiteral("  ") + notMerged)) << mu->message().toStdString();
    expectBaselineMu(*bench, 1);

    // The operator ticks the box to merge the channels that have a Mu ...
    bench->setIncludeBox(IncludeBox::MuSigma, true);
    ASSERT_TRUE(box.checked);
    // The Mu under the old Rho, copied because the next edit computes the results again.
    const double muBefore = mu->results().channels[1].mu;
    ASSERT_EQ(bench->RevisedCal().Mu(1), muBefore);
    // ... then corrects a Rho: the box stays ticked and the revised calibration takes the new Mu.
    mu->cellEdited(1, MuColRho, NumberToText(rho * 2));
    mu->cellEditFinished(1, MuColRho);
    EXPECT_TRUE(box.checked);
    const double muAfter = mu->results().channels[1].mu;
    // Mu is proportional to Rho, so doubling Rho, from 1.1 to 2.2, doubles Mu. The ratio is
    // compared with a small tolerance, the stored values below exactly.
    EXPECT_NEAR(muAfter / muBefore, 2.0, 1e-3);
    EXPECT_EQ(bench->NewCal().Mu(1), muAfter);
    EXPECT_EQ(bench->RevisedCal().Mu(1), muAfter);
    EXPECT_EQ(bench->RevisedCal().MuRho(1), rho * 2);
    for (int ch = 2; ch < 6; ++ch)
        EXPECT_EQ(bench->RevisedCal().Mu(ch), mu->results().channels[static_cast<size_t>(ch)].mu) << ch;
    expectBaselineMu(*bench, 0);
    EXPECT_TRUE(mu->message().startsWith(QStringLiteral("No Mu for channel ") + name0)) << mu->message().toStdString();
    // The hint to tick the box goes away once the run is merged, while the sentence naming the
    // channel without a Mu stays.
    EXPECT_FALSE(mu->message().contains(notMerged)) << mu->message().toStdString();
}

// ---- A run loaded from its file ------------------------------------------------------------------

TEST_F(MuProcedureTest, ALoadedRunGivesTheSameResultsAsTheLiveRun)
{
    // With a changing temperature the running mean is no round number, so the comparison after
    // loading also covers how it is computed and shown.
    instrument.varyTemperature = true;
    findGains();
    mu->firstStepClicked();
    stepUntilComplete();
    ui.queueAnswer(0);
    mu->finishClicked();
    // A copy, since loading the file replaces the procedure's results.
    const MuCalculation live = mu->results();
    const QString temperature = mu->boxText(MuBox::Temperature);
    // The running mean is shown to 2 decimals.
    EXPECT_LE(temperature.size() - temperature.indexOf(QLocale().decimalPoint()), 3) << temperature.toStdString();
    EXPECT_NE(temperature, QStringLiteral("20"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.rmu"));
    {
        // The inner scope closes the file, and so flushes it, before the procedure reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(window.file);
    }
    window.chosenFile = path;
    mu->cellEdited(0, MuColGain, QStringLiteral("1")); // the file's gains replace the cells
    mu->fromFileClicked();
    EXPECT_EQ(window.loaded, QStringList{path});
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(mu->message(), QStringLiteral(" Mu curves loaded from 'run.rmu'"));
    EXPECT_EQ(mu->row(0).cells[MuColGain], QStringLiteral("2"));
    EXPECT_EQ(mu->boxText(MuBox::Temperature), temperature);
    // Step and start distance are worked out from the file's distances: .00127 m between two lines
    // is 1.27 mm.
    EXPECT_EQ(mu->boxText(MuBox::Step), QStringLiteral("1.27"));
    EXPECT_EQ(mu->boxText(MuBox::StartDistance), QStringLiteral("0"));
    ASSERT_EQ(mu->results().channels.size(), live.channels.size());
    for (size_t ch = 0; ch < live.channels.size(); ++ch) {
        // Compared to within a few units in the last place, so the distances written as text must
        // read back to the values the live run computed with.
        EXPECT_DOUBLE_EQ(mu->results().channels[ch].mu, live.channels[ch].mu) << ch;
        EXPECT_DOUBLE_EQ(mu->results().channels[ch].sigmaExp, live.channels[ch].sigmaExp) << ch;
    }
    EXPECT_EQ(window.autoScales, 1);
}

TEST_F(MuProcedureTest, AShortRunFromItsFileShowsItsDistancesAsStoredAndLeavesMuSigmaDisabled)
{
    // Thirty steps: too few for a baseline. The last distance is stored as ".5067293" m.
    const QByteArray text = runFileText(30, 50.67293f);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.rmu"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    window.chosenFile = path;
    mu->fromFileClicked();
    EXPECT_EQ(mu->boxText(MuBox::StartDistance), NumberToText(0.5));
    EXPECT_EQ(mu->boxText(MuBox::Distance), NumberToText(50.67293));
    EXPECT_EQ(mu->row(5).cells[MuColMu], MuProblemCellText(MuProblem::TooFewPoints));
    // One sentence for the six channels that miss their Mu for one reason.
    const CalibrationDataClass& cal = bench->WindowCal();
    EXPECT_EQ(mu->message(), QStringLiteral("No Mu for channels %1, %2, %3, %4, %5 and %6: their curves have 30 points "
                                            "and need at least 40.")
                                 .arg(cal.name(0), cal.name(1), cal.name(2), cal.name(3), cal.name(4), cal.name(5)))
        << mu->message().toStdString();
    EXPECT_FALSE(bench->includeBox(IncludeBox::MuSigma).enabled);
    // As after a live run without any Mu, the disabled box refuses the tick and the baseline's
    // values stay in place.
    bench->setIncludeBox(IncludeBox::MuSigma, true);
    EXPECT_FALSE(bench->includeBox(IncludeBox::MuSigma).checked);
    for (int ch = 0; ch < 6; ++ch)
        expectBaselineMu(*bench, ch);
}

TEST_F(MuProcedureTest, TheOwnerWindowsFileDialogListsMuRunsFirst)
{
    // The real owner window, not the fake one, whose chooser would show no dialog; the scripted
    // interaction answers it.
    OwnerWindow owner;
    ui.queueFile(QString()); // cancelled
    EXPECT_TRUE(owner.chooseRunFile(kSlot).isEmpty());
    ASSERT_FALSE(ui.events().isEmpty());
    const ScriptedInteraction::Event& dialog = ui.events().back();
    EXPECT_EQ(dialog.kind, ScriptedInteraction::Kind::OpenFile);
    // An ASSERT, because the filter text is read by index on the next line. Qt separates filters
    // by ";;" and starts on the first, so the run files have to lead the list.
    ASSERT_GE(dialog.extra.size(), 2);
    EXPECT_TRUE(dialog.extra[1].startsWith(QStringLiteral("Mu Run (*.rmu);;"))) << dialog.extra[1].toStdString();
}

TEST_F(MuProcedureTest, AFileWithoutDistancesGetsTheMessageAndComputedDistances)
{
    // Records alone, or step lines whose distances are all 0 (a run taken with a start and a
    // step of 0): neither says where the target stood.
    for (const bool zeroSteps : {false, true}) {
        SCOPED_TRACE(zeroSteps ? "step lines at 0" : "records alone");
        ui.clear();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bare.rmu"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < 60; ++i) {
                // The last two channels stay at 0, as only the six optical ones get a response.
                // Signals are made for the distances that the start and step boxes will state, 0.5
                // cm and 2.5 mm, so the computed distances fit the curve.
                std::array<int, 8> s{};
                for (int c = 0; c < 6; ++c)
                    s[static_cast<size_t>(c)] = response(0.5 + 0.25 * i, c, 1);
                const QString record = brillonRecord(s, {1, 1, 1, 1, 1, 1, 0, 0});
                const std::string line =
                    zeroSteps ? MuStepLine(0.0f, record.toStdString()) : record.toStdString();
                f.write(QByteArray::fromStdString(line) + "\r\n");
            }
        }
        window.chosenFile = path;
        mu->setBoxText(MuBox::StartDistance, QStringLiteral("0.5"));
        mu->setBoxText(MuBox::Step, QStringLiteral("2.5"));
        mu->fromFileClicked();
        ASSERT_EQ(ui.errors().size(), 1);
        EXPECT_EQ(ui.errors().front(), NoDistanceMessage());
        // Chart points count from 1, so point n lies at start + (n - 1) * step: the 60th is at 0.5
        // + 0.25 * 59 = 15.25 cm.
        EXPECT_DOUBLE_EQ(window.chart().x(1, 1), 0.5);
        EXPECT_DOUBLE_EQ(window.chart().x(1, 60), 0.5 + 0.25 * 59);
        EXPECT_EQ(mu->boxText(MuBox::Distance), NumberToText(0.5 + 0.25 * 59));
        EXPECT_EQ(mu->boxText(MuBox::Step), QStringLiteral("2.50"));
        EXPECT_EQ(mu->row(3).cells[MuColGain], QStringLiteral("1"));
        EXPECT_TRUE(mu->results().everyChannelHasMu());
    }
}

TEST_F(MuProcedureTest, GarbledLinesOfAFileAreSkippedAndCountedInOneMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("garbled.rmu"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 60; ++i) {
            std::array<int, 8> s{};
            for (int c = 0; c < 6; ++c)
                s[static_cast<size_t>(c)] = response(0.5 + 0.25 * i, c, 2);
            // The lines at 10, 20 and 30 are cut to i/40 of their length, that is a quarter, a
            // half and three quarters, so the reader meets breaks at different places in the
            // record.
            const std::string line = MuStepLine(static_cast<float>(0.5 + 0.25 * i),
                                                brillonRecord(s, {2, 2, 2, 2, 2, 2, 0, 0}).toStdString());
            // Three lines cut short, as a line lost mid-way is.
            if (i == 10 || i == 20 || i == 30)
                f.write(QByteArray::fromStdString(line.substr(0, line.size() * i / 40)) + "\r\n");
            else
                f.write(QByteArray::fromStdString(line) + "\r\n");
        }
    }
    window.chosenFile = path;
    mu->fromFileClicked();
    EXPECT_EQ(ui.errors(), QStringList{SkippedLinesMessage(QStringLiteral("garbled.rmu"), 3)});
    // 60 lines less the 3 skipped. The points that remain keep their own distances from the file,
    // so the gaps do not shift the curve and each channel still gets its Mu.
    EXPECT_EQ(window.chart().lastShown(1), 57);
    EXPECT_TRUE(mu->results().everyChannelHasMu());
}

TEST_F(MuProcedureTest, AFileOfAnotherInstrumentIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.rmu"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A Brillon-4's 13-field records.
        for (int i = 0; i < 5; ++i)
            f.write(QByteArray(".01,1000,2000,100,2000,50,3000,100,2000,50,1,1,150\r\n"));
    }
    window.chosenFile = path;
    mu->fromFileClicked();
    EXPECT_EQ(ui.errors().size(), 1);
    // A refused file is not handed to the window as loaded, and the workbench does not count its
    // data as collected.
    EXPECT_TRUE(window.loaded.isEmpty());
    EXPECT_FALSE(bench->MuDataCollected);
}

// The settings store is rewritten whole and synced to disk on every write, which takes long on
// a busy disk: computing again with the Rhos it holds already writes nothing, and a Rho edited
// is stored in one write with the others kept.
TEST_F(MuProcedureTest, ComputingAgainWithTheStoredRhosWritesNoSettings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.rmu"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(runFileText(60));
    }
    window.chosenFile = path;
    mu->fromFileClicked();
    // This first load comes before the watch is set up, so whatever it writes is not counted.
    ASSERT_TRUE(mu->results().everyChannelHasMu());

    // Every write puts a new settings file in the folder's place of the old one; the kernel
    // tells each as it happens.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The folder is watched and not the file: a watch follows the inode, and replacing the file
    // would leave the watch on the old one.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(settings.folder()).constData(), IN_MOVED_TO | IN_CREATE), 0);
    // Reading takes the events out of the queue, so each call counts only the writes since the
    // call before.
    auto writes = [watch] {
        int n = 0;
        // The kernel fills the buffer with inotify_event structures, which are read in place and
        // so need their alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = read(watch, buffer, sizeof buffer);
            if (got <= 0)
                return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // The folder may see other files come and go while settings are saved, so only the
                // settings file's own name counts. An event without a name has len 0, and its name
                // must not be read.
                if (e->len > 0 && QLatin1String(e->name) == QLatin1String("Quillmark.ini"))
                    ++n;
                // Events differ in size: len is the length of the name including its padding, so
                // header plus len leads to the next event.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    };

    mu->MuCalculate();
    EXPECT_EQ(writes(), 0);
    mu->fromFileClicked();
    EXPECT_EQ(writes(), 0);

    const CalibrationDataClass& cal = bench->WindowCal();
    mu->cellEdited(2, MuColRho, QStringLiteral("1.3"));
    mu->cellEditFinished(2, MuColRho);
    // Exactly one write for the edit, although finishing it both stores the Rho and computes the
    // results again.
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(StoredRho(cal.name(2)), 1.3);
    for (int ch : {0, 1, 3, 4, 5})
        EXPECT_EQ(GetSetting(QStringLiteral("Rho"), cal.name(ch)), QStringLiteral("1.1")) << ch;
    close(watch);
}

} // namespace mu_procedure_test
