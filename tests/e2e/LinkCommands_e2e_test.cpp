// The data window's link commands against simulated instruments on pseudo-terminals, through
// the real port, the 50 ms serial-input tick, the command sender and the connection procedure:
// connect, start, stop, sleep, wake and disconnect, with the sleep confirmed by the instrument.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "calibration/CalibrationFile.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "windows/LinkCommands.h"
#include "windows/StateDisplay.h"

#include <gtest/gtest.h>

#include <string>

using namespace qm;

namespace link_commands_e2e_test {

constexpr int kSlot = 3;
constexpr int kPort = 9;

// The connect dialog as the operator fills it: the simulator's port at 19200.
class SimWindow : public LinkCommandWindow {
public:
    int slot() const override { return kSlot; }
    void showConnectDialog(bool) override
    {
        // The choices are filled in code, so the connection attempt runs inside this call and its
        // outcome is known on return: DialogResult is 1 once DoConnect succeeds and -1 when it
        // does not.
        ConnectChoices choices;
        choices.port = kPort;
        choices.baud = 19200;
        ++dialogs;
        DialogResult = DoConnect(kSlot, choices) ? 1 : -1;
    }
    int openNewWindow() override { return -1; }
    bool startButtonVisible() const override { return true; }
    bool hasCalWindow() const override { return false; }
    int closeLogFiles(bool) override { return 1; }
    void showCalibrationWorkbench() override {}
    void setBusy(bool) override {}
    // Counts how often the connect dialog was asked for, so a test can tell a command that used
    // the open connection from one that went through the dialog again.
    int dialogs = 0;
};

// SimulatorTest already brings in the gtest fixture base, so the model parameter comes through
// WithParamInterface; TestWithParam would add a second one.
class LinkCommandsE2E : public e2e::SimulatorTest, public ::testing::WithParamInterface<qmsim::Model> {
protected:
    void SetUp() override
    {
        // An empty device list keeps the serial devices of the machine running the test out of it.
        // TearDown puts the default lister back.
        SetSerialDeviceLister([] { return QStringList(); });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder());
        ResetLink(kSlot);
        ui.install();
        InstallCalibrationFileAccess();
        harness.tickSlot(kSlot);
        SimulatorTest::SetUp();
    }

    // The harness stops before the link is reset, so nothing it drives is still working on the
    // slot's link when that goes.
    void TearDown() override
    {
        harness.stop();
        ResetLink(kSlot);
        SetSerialDeviceLister({});
        SimulatorTest::TearDown();
    }

    void startSim(qmsim::Model model)
    {
        qmsim::SimConfig cfg;
        cfg.model = model;
        cfg.speed = 4; // a record every 250 ms
        sim = &harness.addSim(kPort, cfg);
    }

    // A command returns before the instrument's reply has been read, so the window's state is
    // polled rather than checked at once. False means the state was not seen within `ms`.
    static bool stateBecomes(int32_t state, qint64 ms = 8000)
    {
        return waitUntil([state] { return WindowRecords(kSlot).State == state; }, ms) == WaitOutcome::Done;
    }

    ScriptedInteraction ui;
    qmsim::InstrumentSimulator* sim = nullptr;
};

// One connection carries the whole sequence, and each step starts from the state the one before it
// reached, hence the ASSERTs on the way. Window and simulator are compared separately, so a window
// that merely assumes the new state does not pass.
TEST_P(LinkCommandsE2E, ConnectStartStopSleepWakeAndDisconnectWithTheSleepConfirmed)
{
    startSim(GetParam());
    SimWindow window;
    WindowRecord& rec = WindowRecords(kSlot);

    ConnectCommand(window);
    ASSERT_EQ(rec.Connected, -1) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window.dialogs, 1);
    EXPECT_TRUE(ui.questions().isEmpty());

    // Start in a connected window goes straight to the instrument.
    ASSERT_TRUE(StartCommand(window));
    EXPECT_EQ(window.dialogs, 1);
    ASSERT_TRUE(stateBecomes(StateSampling)) << rec.State;
    EXPECT_EQ(sim->state(), qmsim::SimState::Sampling);
    // Read after the window has turned to sampling.
    const int records = sim->recordsSent();
    EXPECT_GT(records, 0);

    ASSERT_TRUE(StopCommand(kSlot));
    ASSERT_TRUE(stateBecomes(StateStopped)) << rec.State;
    EXPECT_EQ(sim->state(), qmsim::SimState::Stopped);

    ASSERT_TRUE(SleepCommand(kSlot));
    ASSERT_TRUE(stateBecomes(StateSleeping)) << rec.State;
    EXPECT_EQ(sim->state(), qmsim::SimState::Sleeping);

    // The same command wakes it.
    ASSERT_TRUE(SleepCommand(kSlot));
    ASSERT_TRUE(stateBecomes(StateStopped)) << rec.State;
    EXPECT_EQ(sim->state(), qmsim::SimState::Stopped);

    // "Yes" to the sleep offer: the instrument confirms and the port closes with no second
    // question.
    ui.queueAnswer(1);
    EXPECT_EQ(DisconnectCommand(window), 1);
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_TRUE(ui.questions().front().startsWith(QStringLiteral("Put the ")));
    EXPECT_TRUE(ui.questions().front().endsWith(QStringLiteral(" to sleep before disconnecting?")));
    EXPECT_FALSE(LinkFor(kSlot).portOpen());
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.State, StateNoConnection);
    // The simulator outlives the closed port, so its state still shows that the sleep command
    // arrived.
    EXPECT_EQ(sim->state(), qmsim::SimState::Sleeping);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

TEST_P(LinkCommandsE2E, AnInstrumentThatNeverConfirmsTheSleepIsAskedAboutAndKeptOnNo)
{
    startSim(GetParam());
    SimWindow window;
    ConnectCommand(window);
    ASSERT_EQ(WindowRecords(kSlot).Connected, -1);

    // Silenced only after connecting, which needs the instrument's replies.
    sim->faults().silent = true;
    // The answers are used in order: 1 accepts the sleep offer, then 0 declines to disconnect
    // without confirmation, which gives the -1 below and leaves the port open.
    ui.queueAnswer(1);
    ui.queueAnswer(0);
    EXPECT_EQ(DisconnectCommand(window), -1);
    ASSERT_EQ(ui.questions().size(), 2);
    EXPECT_EQ(ui.questions().at(1), QStringLiteral("The instrument did not confirm the sleep command.  Disconnect anyway?"));
    EXPECT_TRUE(LinkFor(kSlot).portOpen());
    EXPECT_EQ(WindowRecords(kSlot).Connected, -1);
}

// Both tests run once per model, four runs in all, with names ending in /Brillon6 or /Merlin.
// gtest requires distinct names, so a further model needs its own branch here.
INSTANTIATE_TEST_SUITE_P(Families, LinkCommandsE2E, ::testing::Values(qmsim::Model::Brillon6, qmsim::Model::Merlin),
                         [](const ::testing::TestParamInfo<qmsim::Model>& info) {
                             return info.param == qmsim::Model::Brillon6 ? std::string("Brillon6")
                                                                         : std::string("Merlin");
                         });

} // namespace link_commands_e2e_test
