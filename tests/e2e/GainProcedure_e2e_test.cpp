// The gain run against the instrument simulator on its calibration bench: a scripted operator
// follows the instruction line, moving the simulator's target toward or away from the sensor,
// holding it and clicking OK; the run measures the ratios 2/1 to 5/4 that the simulator's gains
// give. The line, the gain and mode commands and the replies are the program's own. The waits
// run on a clock twenty times faster than the real one whose every poll pumps the simulator and
// runs the window's serial tick, so that the run's minutes of waiting pass in seconds while each
// request still gets a real share of its time limit for its reply to cross the line.
#include "FakeOwnerWindow.h"
#include "FastWaitClock.h"
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "calibration/CalibrationData.h"
#include "calworkbench/procedures/GainProcedure.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qm {
namespace gain_procedure_e2e_test {

constexpr int kSlot = 3;
constexpr int kPort = 8;

class GainRunE2E : public e2e::SimulatorTest {
protected:
    GainRunE2E() : SimulatorTest(e2e::Drive::ByHand) {}

    void start(qmsim::Model model, int32_t type)
    {
        ui.install();
        qmsim::SimConfig cfg;
        cfg.model = model;
        sim = &harness.addSim(kPort, cfg);
        harness.openAsConnected(kSlot, kPort, type);
        harness.tickSlot(kSlot);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.calibration().DeviceType = type;
        for (int c = 0; c < 8; ++c)
            rec.calibration().setName(c, QStringLiteral("ch%1").arg(c + 1));
        rec.CalLoaded = 1;
        // The set-up the workbench queues goes to the instrument as the program sends it.
        wbHost.sendsToLine = true;
        ASSERT_TRUE(wb.load(kSlot));
        exchange = std::make_unique<WorkbenchExchange>(line, type);
        // The owner's line and commands as the program has them; no recording and no chart.
        owner.sendsToLine = true;
        owner.noFiles = true;
        proc = std::make_unique<GainProcedure>(wb, owner);
        proc->useExchange(exchange.get());
        proc->changed = [this] { operatorLooks(); };
        // Every poll of the run: the simulator answers, the window's tick reads the line and
        // hands its data lines to the workbench.
        clock.start([this](qint64) { playLine(); });
        sim->setTargetDistance(distance);
        // The set-up the workbench queued reaches the instrument.
        harness.runSteps([] { return false; }, 300);
    }
    void TearDown() override
    {
        clock.stop();
        proc.reset();
        wb.ProcessInProgress = CalProcess::None;
        wb.RevisedCalSaved = true;
        wb.unload();
        harness.stop();
        ResetLink(kSlot);
        WindowRecords(kSlot).Cal.reset();
        WindowRecords(kSlot).Connected = 0;
        SimulatorTest::TearDown();
    }

    void playLine()
    {
        harness.step(0);
        StringQueue& data = LinkFor(kSlot).dataQueue;
        while (data.size() > 0)
            line.replies().Add(data.GetNext());
    }

    // The operator reads the instruction line at every change and acts on it.
    void operatorLooks()
    {
        if (proc->phase() == GainPhase::Positioning) {
            const QString m = proc->message();
            if (m == MoveAwayText())
                distance += step;
            else if (m == MoveTowardText())
                distance -= step;
            sim->setTargetDistance(distance);
        }
        if (proc->okEnabled())
            proc->okClicked();
    }

    ScriptedInteraction ui;
    qmsim::InstrumentSimulator* sim = nullptr;
    // The harness is stepped on every poll, so a reply is read as soon as it has crossed the
    // line rather than at a 50 ms tick: a second's wait for a sample still leaves it 50 ms.
    e2e::FastWaitClock clock{20};
    test::FakeOwnerWindow wbHost;
    CalWorkbench wb{wbHost};
    SlotWorkbenchLine line{kSlot};
    std::unique_ptr<WorkbenchExchange> exchange;
    test::FakeOwnerWindow owner;
    std::unique_ptr<GainProcedure> proc;
    double distance = 3.5; // cm: near the face, where the target gives nothing yet
    double step = 0.004;
};

TEST_F(GainRunE2E, AnOperatorMovingTheTargetMeasuresTheSimulatorsGainRatios)
{
    start(qmsim::Model::Brillon6, TypeBrillon6);
    // Dark offsets as the covered optics give them: the signal less the offset the instrument
    // sends is the calibration's dark level at each gain code.
    StatsTablesByGain dark{};
    for (int g = 1; g <= 5; ++g)
        for (int c = 0; c < 6; ++c) {
            StatsAccumulator& sig = dark[static_cast<size_t>(g)].at(c, QuantitySignal);
            StatsAccumulator& off = dark[static_cast<size_t>(g)].at(c, QuantitySignalOffset);
            sig.Count = off.Count = 1;
            sig.Sum = 40 + sim->darkLevel(c, g);
            off.Sum = 40;
        }
    proc->darkStats = [&dark] { return &dark; };
    wb.OffsetDataCollected = true;
    // Gains held relative to gain 2.
    for (int c = 0; c < 6; ++c)
        wb.NewCal().setGain(c, 1, 0.3);
    sim->clearLog();
    ui.queueAnswer(1); // near
    proc->start();
    ASSERT_EQ(proc->message(), QStringLiteral("Gain calibration completed."))
        << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    for (int c = 0; c < 6; ++c) {
        for (int s = 1; s <= 4; ++s)
            EXPECT_NEAR(proc->GainRatio(c, s) / sim->gainRatio(c, s), 1.0, 0.005) << "channel " << c << " step " << s;
        // Gain 2 is 1 and each gain above follows from the measured ratios.
        EXPECT_DOUBLE_EQ(wb.NewCal().gain(c, 2), 1.0) << c;
        EXPECT_NEAR(wb.NewCal().gain(c, 3), proc->GainRatio(c, 2), 1e-4) << c;
    }
    EXPECT_TRUE(wb.includeBox(IncludeBox::Gains).checked);

    // What the instrument heard: the excitation off, then the gains set channel by channel
    // down to 1.
    std::vector<std::string> heard;
    for (const std::string& command : sim->commands())
        heard.push_back(qmsim::lower(command));
    EXPECT_NE(std::find(heard.begin(), heard.end(), "fl,0"), heard.end());
    for (int c = 1; c <= 6; ++c)
        EXPECT_NE(std::find(heard.begin(), heard.end(), "gain," + std::to_string(c) + ",1"), heard.end()) << c;
}

TEST_F(GainRunE2E, AMerlinsOneChannelIsMeasuredThroughItsOwnGainCommands)
{
    start(qmsim::Model::Merlin, TypeMerlin);
    sim->clearLog();
    ui.queueAnswer(1); // near
    proc->start();
    ASSERT_EQ(proc->message(), QStringLiteral("Gain calibration completed.  Dark offsets also required."))
        << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    // Without dark offsets the ratios carry the dark signal: close, not exact.
    for (int s = 1; s <= 4; ++s)
        EXPECT_NEAR(proc->GainRatio(0, s) / sim->gainRatio(0, s), 1.0, 0.05) << "step " << s;
    std::vector<std::string> heard;
    for (const std::string& command : sim->commands())
        heard.push_back(qmsim::lower(command));
    // A combined instrument's own gain commands, no fluorescence or mode commands.
    for (int g = 1; g <= 4; ++g)
        EXPECT_NE(std::find(heard.begin(), heard.end(), "gain" + std::to_string(g)), heard.end()) << g;
    for (const std::string& command : heard) {
        EXPECT_NE(command.rfind("fl", 0), 0u) << command;
        EXPECT_NE(command.rfind("mode", 0), 0u) << command;
    }
}

TEST_F(GainRunE2E, ALineLostDuringACollectionGivesOneMessageAndStoresNothing)
{
    start(qmsim::Model::Brillon6, TypeBrillon6);
    // The owner window tells of the loss, once.
    struct LossHooks : LinkHooks {
        void portLost(int, const QString& message) override { ShowError(message); }
    } hooks;
    LinkFor(kSlot).setHooks(&hooks);
    const double gainBefore = wb.NewCal().gain(0, 4);
    bool lost = false;
    clock.setAlongside([&](qint64) {
        if (!lost && proc->phase() == GainPhase::CollectingHigh && proc->stats().count() == 5) {
            lost = true;
            sim->closeLine();
        }
        playLine();
    });
    ui.queueAnswer(1); // near
    proc->start();
    ASSERT_TRUE(lost);
    EXPECT_EQ(proc->message(), QStringLiteral("Gain calibration interrupted."));
    EXPECT_EQ(ui.errors().size(), 1) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.questions(), QStringList{GainProcedure::NearFarQuestion()});
    EXPECT_FALSE(wb.GainDataCollected);
    EXPECT_EQ(wb.NewCal().gain(0, 4), gainBefore);
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
    LinkFor(kSlot).setHooks(nullptr);
}

} // namespace gain_procedure_e2e_test
} // namespace qm
