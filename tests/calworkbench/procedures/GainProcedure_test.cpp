// The gain run without a window, against a played instrument on a fake line and a clock that
// moves only when the run waits: a scripted operator follows the instruction line (moves the
// target, holds it, clicks OK), and the whole run, its refusals, Quit, Undo, the silent
// instrument, replies that are not samples and the end with its questions play in milliseconds.
#include "../acquisition/RecordText.h"
#include "GainRunFakes.h"
#include "WorkbenchSlot.h"
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/procedures/GainProcedure.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace qm;

namespace gain_procedure_test {

using namespace qm::gainrun;

constexpr int kSlot = 2;

class GainProcedureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::OpenWorkbenchSlot(kSlot, clock, ui);
        ASSERT_TRUE(test::ConnectGainOwner(kSlot, test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        ASSERT_TRUE(wb.load(kSlot));
        host.attach(proc);
        proc.changed = [this] { operatorLooks(); };
    }
    void TearDown() override
    {
        wb.ProcessInProgress = CalProcess::None;
        wb.unload();
        test::CloseWorkbenchSlot(kSlot);
    }

    // The operator reads the instruction at every change of the screen and acts on it.
    void operatorLooks()
    {
        if (proc.phase() != GainPhase::Positioning)
            return;
        const QString m = proc.message();
        if (m == QLatin1String("Move target away from sensor."))
            inst.distance += step;
        else if (m == QLatin1String("Move target toward sensor."))
            inst.distance -= step;
        ++readings;
        if (onReading)
            onReading();
        if (proc.okEnabled() && clickOk)
            proc.okClicked();
    }
    // Answers "Near" and runs.
    void runNear()
    {
        ui.queueAnswer(1);
        proc.start();
    }
    float measuredRatio(int c, int s) const { return proc.GainRatio(c, s); }

    test::TempSettings settings;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    PlayedInstrument inst;
    test::FakeOwnerWindow wbHost;
    CalWorkbench wb{wbHost};
    RunRig host{clock, inst};
    GainProcedure proc{wb, host.window};
    double step = 0.003;
    bool clickOk = true;
    int readings = 0;
    std::function<void()> onReading;
};

// ---- A whole run ------------------------------------------------------------------------------

TEST_F(GainProcedureTest, AnOperatorFollowingTheInstructionsMeasuresEveryStep)
{
    runNear();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration completed.  Dark offsets also required."));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    // The start: the excitation off before the question, gain 5, the mode change, two samples.
    EXPECT_TRUE(host.window.transcript.startsWith(QStringLiteral("fl,0\ram,0\rmode,0,1\ram,1\r")))
        << host.window.transcript.toStdString();
    ASSERT_GE(host.line.log.size(), 3);
    EXPECT_EQ(host.line.log.mid(0, 3),
              (QStringList{QStringLiteral("SETGAIN 5"), QStringLiteral("GETRAWSAMPLE"), QStringLiteral("GETRAWSAMPLE")}));
    for (int c = 0; c < kOptical; ++c)
        for (int s = 1; s <= 4; ++s)
            EXPECT_NEAR(measuredRatio(c, s) / inst.ratio(c, s), 1.0, 0.005) << "channel " << c << " step " << s;
    EXPECT_TRUE(wb.GainDataCollected);
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
    // Gains without offsets cannot be used: marked, not merged.
    EXPECT_EQ(wb.includeBox(IncludeBox::Gains).caption, QStringLiteral("Gains*"));
    EXPECT_FALSE(wb.includeBox(IncludeBox::Gains).checked);
    // The grid keeps the ratios; the signal columns are emptied.
    EXPECT_EQ(proc.cell(1, 3).text, GainRatioText(measuredRatio(0, 1)));
    EXPECT_TRUE(proc.cell(1, 1).text.isEmpty());
    EXPECT_EQ(proc.picture(), NoPicture);
    EXPECT_TRUE(proc.startEnabled());
    EXPECT_FALSE(proc.quitEnabled() || proc.undoEnabled() || proc.okEnabled());
    // The raw data question, answered "Close Later" by default here: the recording stays.
    EXPECT_TRUE(ui.questions().contains(GainProcedure::RawDataQuestion()));
    EXPECT_TRUE(host.window.recording);
}

TEST_F(GainProcedureTest, WithDarkOffsetsTheGainsAreTickedAndFollowFromTheDarkFreeRatios)
{
    inst.dark = {0, 30, 45, 60, 75, 90};
    StatsTablesByGain dark{};
    for (int g = 1; g <= 5; ++g)
        for (int c = 0; c < kOptical; ++c) {
            StatsAccumulator& sig = dark[static_cast<size_t>(g)].at(c, QuantitySignal);
            StatsAccumulator& off = dark[static_cast<size_t>(g)].at(c, QuantitySignalOffset);
            sig.Count = off.Count = 1;
            sig.Sum = 100 + c + inst.dark[static_cast<size_t>(g)];
            off.Sum = 100 + c;
        }
    proc.darkStats = [&dark] { return &dark; };
    wb.OffsetDataCollected = true;
    // Gains held relative to gain 2, as the instrument keeps them.
    for (int c = 0; c < kOptical; ++c)
        wb.NewCal().setGain(c, 1, 0.1);
    ui.queueAnswer(1); // Near
    ui.queueAnswer(0); // the raw data discarded
    proc.start();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration completed."));
    for (int c = 0; c < kOptical; ++c) {
        for (int s = 1; s <= 4; ++s)
            EXPECT_NEAR(measuredRatio(c, s) / inst.ratio(c, s), 1.0, 0.005) << "channel " << c << " step " << s;
        // Gain 1 of a new calibration is below 1: gain 2 becomes 1 and the others follow.
        EXPECT_DOUBLE_EQ(wb.NewCal().gain(c, 2), 1.0);
        EXPECT_NEAR(wb.NewCal().gain(c, 5) / (inst.gains[static_cast<size_t>(c)][5] / inst.gains[static_cast<size_t>(c)][2]), 1.0,
                    0.01);
    }
    EXPECT_TRUE(wb.includeBox(IncludeBox::Gains).checked);
    // The revised calibration takes them, relative to the gain its Mu holds at.
    EXPECT_NEAR(wb.RevisedCal().gain(0, 4) / wb.RevisedCal().gain(0, 3), wb.NewCal().gain(0, 4) / wb.NewCal().gain(0, 3),
                1e-5);
    EXPECT_EQ(host.window.closes, QList<bool>{true});
}

TEST_F(GainProcedureTest, TheMergedGainsAreOnlyThoseMeasuredAndALinkedFluorescenceChannelFollowsItsReceiver)
{
    StatsTablesByGain dark{};
    for (int g = 1; g <= 5; ++g)
        for (int c = 0; c < kOptical; ++c) {
            dark[static_cast<size_t>(g)].at(c, QuantitySignal).Count = 1;
            dark[static_cast<size_t>(g)].at(c, QuantitySignalOffset).Count = 1;
        }
    proc.darkStats = [&dark] { return &dark; };
    wb.OffsetDataCollected = true;
    ui.queueAnswer(1); // Near
    ui.queueAnswer(0); // the raw data discarded
    proc.start();
    ASSERT_EQ(proc.message(), QStringLiteral("Gain calibration completed."));
    ASSERT_TRUE(wb.includeBox(IncludeBox::Gains).checked);

    const CalibrationDataClass& revised = wb.RevisedCal();
    const CalibrationDataClass& baseline = wb.BaselineCal();
    // The optical channels take what was measured...
    EXPECT_NE(revised.gain(0, 5), baseline.gain(0, 5));
    // ... and the gain run never measures fl470 and fl532, which read through the receivers of
    // bb470 and bb532: they take the gains of those channels, as their calibration links say.
    ASSERT_EQ(revised.IsReceiverForVirtualChannel(1), 8);
    ASSERT_EQ(revised.IsReceiverForVirtualChannel(3), 7);
    for (int g = 1; g <= 5; ++g) {
        if (g > 1) {
            EXPECT_NE(revised.gain(1, g), baseline.gain(1, g)) << g;
        }
        EXPECT_EQ(revised.gain(7, g), revised.gain(1, g)) << "gain " << g;
        EXPECT_EQ(revised.gain(6, g), revised.gain(3, g)) << "gain " << g;
    }
    // Saved and read back (a window or the workbench takes a file's calibration by copying it),
    // the revised calibration writes the same file again.
    const QByteArray saved = CalibrationFileBytes(revised);
    CalibrationDataClass read;
    LoadCalibrationText(read, saved);
    CalibrationDataClass back;
    back.Copy(read);
    EXPECT_EQ(QString::fromLatin1(CalibrationFileBytes(back)).toStdString(), QString::fromLatin1(saved).toStdString());
}

TEST_F(GainProcedureTest, OffsetsMeasuredAfterTheRunTakeBackTheLineThatAskedForThem)
{
    runNear();
    ASSERT_EQ(proc.message(), QStringLiteral("Gain calibration completed.  Dark offsets also required."));
    // The dark-offset run completes and works the gains out again from dark-free signals.
    StatsTablesByGain dark{};
    for (int g = 1; g <= 5; ++g)
        for (int c = 0; c < kOptical; ++c) {
            dark[static_cast<size_t>(g)].at(c, QuantitySignal).Count = 1;
            dark[static_cast<size_t>(g)].at(c, QuantitySignalOffset).Count = 1;
        }
    proc.darkStats = [&dark] { return &dark; };
    wb.OffsetDataCollected = true;
    proc.GainUpdate();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration completed."));
}

// ---- The start ----------------------------------------------------------------------------------

TEST_F(GainProcedureTest, CancelAtTheNearFarQuestionOnlyTurnsTheExcitationOff)
{
    ui.queueAnswer(-1);
    proc.start();
    EXPECT_EQ(host.window.transcript, QStringLiteral("fl,0\r"));
    EXPECT_TRUE(host.line.log.isEmpty());
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
    EXPECT_TRUE(proc.startEnabled());
    EXPECT_EQ(ui.questions(), QStringList{GainProcedure::NearFarQuestion()});
}

TEST_F(GainProcedureTest, AnotherRunningProcedureRefusesTheStart)
{
    wb.ProcessInProgress = CalProcess::Offset;
    proc.start();
    EXPECT_TRUE(host.window.transcript.isEmpty());
    EXPECT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.questions().isEmpty());
}

TEST_F(GainProcedureTest, ARecordingThatCannotStartEndsTheRunInterrupted)
{
    host.window.openAnswer = false;
    runNear();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration interrupted."));
    EXPECT_TRUE(host.line.log.isEmpty());
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
}

// ---- Quit, Undo and OK ------------------------------------------------------------------------

TEST_F(GainProcedureTest, QuitDuringACollectionEndsInterruptedWithoutTheSaveQuestion)
{
    host.line.onYield = [this](qint64) {
        if (proc.phase() == GainPhase::CollectingHigh && proc.stats().count() == 5) {
            ui.queueAnswer(1);
            proc.quitClicked();
        }
    };
    runNear();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration interrupted."));
    EXPECT_FALSE(wb.GainDataCollected);
    EXPECT_TRUE(ui.questions().contains(GainProcedure::DiscardQuestion()));
    EXPECT_FALSE(ui.questions().contains(GainProcedure::RawDataQuestion()));
    EXPECT_EQ(proc.stats().count(), 5);
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
}

TEST_F(GainProcedureTest, UndoWhilePositioningInTheThirdCycleForgetsOnlyTheLastStep)
{
    bool undone = false;
    bool checked = false;
    QString ratio54;
    host.line.onYield = [&](qint64) {
        // The third positioning: the steps 5/4 and 4/3 have been measured.
        if (!undone && proc.phase() == GainPhase::Positioning && proc.steps().HighState[0][3] == HighDone) {
            undone = true;
            ratio54 = proc.cell(1, 6).text;
            ASSERT_FALSE(proc.cell(1, 5).text.isEmpty());
            host.window.transcript.clear();
            proc.undoClicked();
        }
    };
    onReading = [&] {
        if (!undone || checked)
            return;
        checked = true;
        // Every channel back at gain 4, the high side of the step it completed last; 4/3 is
        // forgotten and its cell emptied, 5/4 kept.
        EXPECT_EQ(host.window.transcript, QStringLiteral("gain,1,4\rgain,2,4\rgain,3,4\rgain,4,4\rgain,5,4\rgain,6,4\r"));
        for (int c = 0; c < kOptical; ++c) {
            EXPECT_EQ(proc.steps().HighState[static_cast<size_t>(c)][3], HighNotMeasured);
            EXPECT_EQ(proc.steps().HighState[static_cast<size_t>(c)][4], HighDone);
        }
        EXPECT_TRUE(proc.cell(1, 5).text.isEmpty());
        EXPECT_EQ(proc.cell(1, 6).text, ratio54);
        EXPECT_EQ(proc.message(), CheckingSignalText());
    };
    runNear();
    ASSERT_TRUE(checked);
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration completed.  Dark offsets also required."));
    // The run measured the step again and completed every step.
    for (int c = 0; c < kOptical; ++c)
        for (int s = 1; s <= 4; ++s)
            EXPECT_NEAR(measuredRatio(c, s) / inst.ratio(c, s), 1.0, 0.005);
}

TEST_F(GainProcedureTest, UndoDuringTheLowSideForgetsTheStepBeingMeasuredAndKeepsTheOthers)
{
    bool undone = false;
    host.line.onYield = [&](qint64) {
        if (!undone && proc.phase() == GainPhase::CollectingLow && proc.stats().count() == 3) {
            undone = true;
            EXPECT_EQ(proc.steps().LowState[0][4], LowPending);
            proc.undoClicked();
        }
    };
    bool checked = false;
    onReading = [&] {
        if (undone && !checked) {
            checked = true;
            // Positioning again for the same step: nothing of it kept, the gain back at 5.
            EXPECT_EQ(proc.steps().HighState[0][4], HighNotMeasured);
            EXPECT_EQ(proc.steps().LowState[0][4], LowNotPending);
            EXPECT_EQ(inst.gain[0], 5);
            EXPECT_TRUE(proc.cell(1, 6).text.isEmpty());
        }
    };
    runNear();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(wb.GainDataCollected);
}

TEST_F(GainProcedureTest, OkIsOfferedFromTheSeventhStopReadingAndAClickEndsThePositioning)
{
    clickOk = false;
    std::vector<int> okAt;
    int stops = 0;
    onReading = [&] {
        if (proc.phase() != GainPhase::Positioning)
            return;
        if (proc.message() == StopTargetText() || proc.message() == ConfirmStationaryText())
            ++stops;
        else
            stops = 0;
        if (proc.okEnabled()) {
            okAt.push_back(stops);
            proc.okClicked();
        }
    };
    runNear();
    ASSERT_FALSE(okAt.empty());
    EXPECT_EQ(okAt.front(), 7);
}

// ---- Sampling -------------------------------------------------------------------------------------

TEST_F(GainProcedureTest, SamplingTakesAtLeastSixteenSamplesAndFiveSeconds)
{
    std::vector<std::pair<int, qint64>> sides; // samples and duration of each collection
    GainPhase last = GainPhase::Idle;
    qint64 since = 0;
    int requestsAt = 0;
    proc.changed = [&] {
        operatorLooks();
        if (proc.phase() != last) {
            if (last == GainPhase::CollectingHigh || last == GainPhase::CollectingLow)
                sides.emplace_back(host.line.requests - requestsAt, clock.nowMs() - since);
            last = proc.phase();
            since = clock.nowMs();
            requestsAt = host.line.requests;
        }
    };
    runNear();
    ASSERT_GE(sides.size(), 8u);
    for (const auto& [samples, ms] : sides) {
        EXPECT_GE(samples, 16);
        EXPECT_GE(ms, 5000);
    }
}

TEST_F(GainProcedureTest, FourUnansweredRequestsBringTheQuestionAndYesRestartsTheCount)
{
    bool silent = false;
    int silentFrom = 0;
    host.line.onYield = [&](qint64) {
        if (!silent && proc.phase() == GainPhase::CollectingHigh && proc.stats().count() == 2) {
            silent = true;
            silentFrom = host.line.requests;
            host.line.answer = [](int) { return QString(); };
        }
    };
    ui.queueAnswer(1); // Near
    ui.queueAnswer(1); // keep trying
    ui.queueAnswer(-1); // then give up
    proc.start();
    const QString question = GainProcedure::NotRespondingQuestion(TypeBrillon6);
    EXPECT_EQ(question, QStringLiteral("The Brillon-6 is not responding.  Continue trying to communicate?"));
    EXPECT_EQ(ui.questions().count(question), 2);
    EXPECT_EQ(host.line.requests - silentFrom, 8);
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration interrupted."));
}

TEST_F(GainProcedureTest, RepliesThatAreNotSamplesAreNotCountedAndAskedForAgain)
{
    int requestsAtStart = -1;
    int requests = 0;
    int counted = 0;
    host.line.onYield = [&](qint64) {
        if (requestsAtStart < 0 && proc.phase() == GainPhase::CollectingHigh) {
            requestsAtStart = host.line.requests;
            const int from = host.line.requests;
            // Three of the first five replies are not records.
            host.line.answer = [this, from](int n) {
                return (n == from + 2 || n == from + 3 || n == from + 5) ? QStringLiteral("ERR") : inst.record();
            };
        }
    };
    proc.changed = [&] {
        operatorLooks();
        if (requestsAtStart >= 0 && counted == 0 && proc.phase() == GainPhase::Reducing) {
            requests = host.line.requests - requestsAtStart;
            counted = proc.stats().count();
        }
    };
    runNear();
    EXPECT_GE(counted, 16);
    EXPECT_EQ(requests, counted + 3);
    EXPECT_TRUE(wb.GainDataCollected);
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(GainProcedureTest, ARecordWithoutSignalsStopsTheRunWithAMessageNamingIt)
{
    host.line.onYield = [&](qint64) {
        if (proc.phase() == GainPhase::CollectingHigh && !host.line.answer)
            host.line.answer = [](int) { return QStringLiteral("*D00000000") + QString(50, QLatin1Char('0')); };
    };
    runNear();
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().front().contains(QStringLiteral("\"*D\""))) << ui.errors().front().toStdString();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration interrupted."));
    EXPECT_EQ(proc.stats().count(), 0);
}

TEST_F(GainProcedureTest, ALostLineEndsTheRunInterruptedWithNothingStored)
{
    host.line.onYield = [&](qint64) {
        if (proc.phase() == GainPhase::CollectingLow)
            host.line.refuse = true;
    };
    const double gainBefore = wb.NewCal().gain(0, 3);
    runNear();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration interrupted."));
    EXPECT_FALSE(wb.GainDataCollected);
    EXPECT_EQ(wb.NewCal().gain(0, 3), gainBefore);
    EXPECT_FALSE(ui.questions().contains(GainProcedure::RawDataQuestion()));
}

TEST_F(GainProcedureTest, NormalisedOnlyRecordsWhilePositioningStopTheRunToo)
{
    // A "*D" record holds a normalised value per channel and no signal components.
    host.line.answer = [](int) {
        return QString::fromStdString(
            qm::test::withChecksum("*D0001E240" + qm::test::repeat("1234", 8) + "55555555" + "0000" + "96" + "00"));
    };
    runNear();
    ASSERT_EQ(ui.errors().size(), 1) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui.errors().front().contains(QStringLiteral("\"*D\""))) << ui.errors().front().toStdString();
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration interrupted."));
    // The two samples left unread after gain 5 was set, then the one reading.
    EXPECT_EQ(host.line.requests, 3);
}

TEST_F(GainProcedureTest, ClosingTheWorkbenchDuringARunAbandonsItWithoutTouchingTheWorkbenchAgain)
{
    bool closed = false;
    host.line.onYield = [&](qint64) {
        if (!closed && proc.phase() == GainPhase::CollectingHigh && proc.stats().count() == 4) {
            closed = true;
            ui.queueAnswer(1); // abandon the gain calibration
            ui.queueAnswer(1); // discard what is unsaved
            ASSERT_EQ(wb.PrepToClose(), 1);
            wb.unload();
        }
    };
    runNear();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(ui.questions().contains(QStringLiteral("A gain calibration is in progress.  Do you wish to abandon it?")));
    EXPECT_EQ(proc.message(), QStringLiteral("Gain calibration interrupted."));
    EXPECT_FALSE(wb.loaded());
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
    EXPECT_FALSE(wb.GainDataCollected);
    EXPECT_TRUE(proc.startEnabled());
}

// ---- Gains from the steps -------------------------------------------------------------------------

TEST_F(GainProcedureTest, AChannelWithAnUnmeasuredStepKeepsItsBaselineGainsAndIsNamed)
{
    GainStepTable& t = proc.steps();
    ResetGainSteps(t, kOptical);
    for (int c = 0; c < kOptical; ++c)
        for (int s = 1; s <= 4; ++s) {
            t.HighState[static_cast<size_t>(c)][static_cast<size_t>(s)] = HighDone;
            t.LowState[static_cast<size_t>(c)][static_cast<size_t>(s)] = LowDone;
            t.HighSignal[static_cast<size_t>(c)][static_cast<size_t>(s)] = 3000;
            t.LowSignal[static_cast<size_t>(c)][static_cast<size_t>(s)] = 1000;
        }
    // Channel 2's 3/2 step measured nothing at its low side.
    t.LowSignal[2][2] = 0;
    wb.GainDataCollected = true;
    const GainUpdateResult r = proc.GainUpdate();
    EXPECT_TRUE(r.stored[0]);
    EXPECT_FALSE(r.stored[2]);
    // Gain 1 of 1 stays; each gain above is the ratio times the one below.
    EXPECT_DOUBLE_EQ(wb.NewCal().gain(0, 1), 1.0);
    EXPECT_DOUBLE_EQ(wb.NewCal().gain(0, 2), 3.0);
    EXPECT_DOUBLE_EQ(wb.NewCal().gain(0, 5), 81.0);
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(wb.NewCal().gain(2, g), wb.BaselineCal().gain(2, g)) << g;
    EXPECT_EQ(proc.cell(3, 4).text, GainRatioText(-1.0f));
    EXPECT_EQ(proc.cell(3, 4).colour, GainCellColour::Red);
    EXPECT_EQ(proc.cell(3, 3).colour, GainCellColour::White);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors().front(), UnmeasuredStepMessage(wb.WindowCal().name(2), 2));
}

} // namespace gain_procedure_test
