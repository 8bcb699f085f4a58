// The data window's link commands on an in-memory port: the questions and refusals in their
// exact texts, what goes to the instrument through the command sender, and the sleep offer of
// a disconnection with the instrument confirming in time, late, or not at all. The wait clock
// is a fake one: every yield runs one serial-input tick, so a 3 s wait takes 60 ticks and no
// time.
#include "link/TickTestSupport.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "windows/LinkCommands.h"
#include "windows/StateDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qm;

namespace link_commands_test {

constexpr int kSlot = 1;

// Records the default button and the window each question was placed over.
class ScriptedWithPlacement : public ScriptedInteraction {
public:
    int askUser(const QString& message, const QString& c1, const QString& c2, const QString& c3, int defaultButton,
                int centreOnSlot) override
    {
        // Noted before the base class takes the next scripted answer, so the entries stand in the
        // order in which the questions were asked.
        defaults.push_back(defaultButton);
        centres.push_back(centreOnSlot);
        return ScriptedInteraction::askUser(message, c1, c2, c3, defaultButton, centreOnSlot);
    }
    std::vector<int> defaults;
    std::vector<int> centres;
};

class FakeWindow : public LinkCommandWindow {
public:
    int slot() const override { return kSlot; }
    void showConnectDialog(bool loadCalibration) override
    {
        connectDialogs.push_back(loadCalibration);
        // Set before the hook runs, so that a hook can replace the success with a cancellation or
        // open the port first.
        DialogResult = 1;
        if (onConnectDialog)
            onConnectDialog();
    }
    int openNewWindow() override
    {
        ++newWindowRequests;
        return newWindowSlot;
    }
    bool startButtonVisible() const override { return startShown; }
    bool hasCalWindow() const override { return calWindow; }
    int closeLogFiles(bool quiet) override
    {
        closeLogQuiet.push_back(quiet);
        return closeLogAnswer;
    }
    void showCalibrationWorkbench() override { ++workbenchShown; }
    void setBusy(bool busy) override { busyChanges.push_back(busy); }

    std::function<void()> onConnectDialog;
    std::vector<bool> connectDialogs;
    // A negative slot stands for a window that could not be opened.
    int newWindowSlot = 4;
    int newWindowRequests = 0;
    bool startShown = true;
    bool calWindow = false;
    // -1 means that the operator kept the recording, which ends the calibrate command.
    int closeLogAnswer = 1;
    std::vector<bool> closeLogQuiet;
    int workbenchShown = 0;
    std::vector<bool> busyChanges;
};

class LinkCommandsTest : public test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        ui.install();
        setWaitClock(&clock);
        // Without this hook a waiting command would see no input, since nothing else drives the
        // link while the command runs.
        clock.onYield = [this](qint64) { yielded(); };
        // The variable is global and would otherwise carry the answer of an earlier test into this
        // one.
        DialogResult = 0;
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so the wait code must let go of it before the
        // fixture is destroyed.
        setWaitClock(nullptr);
        TickTest::TearDown();
    }

    // One tick of the window's timer per yield; the instrument answers a whole SLEEP line when
    // it is told to.
    void yielded()
    {
        // A wait can go on yielding after the line is closed, and there is then no port to tick.
        if (!LinkFor(kSlot).portOpen())
            return;
        // The tick comes before the hook, so text the hook feeds to the port is read at the next
        // yield, as a reply that takes some time would be.
        tick(kSlot);
        if (onTick)
            onTick();
    }

    WindowRecord& rec() { return WindowRecords(kSlot); }
    FakeSerialPort& port() { return fake(kSlot); }
    bool portOpen() { return LinkFor(kSlot).portOpen(); }
    // Everything the window wrote, and what still waits to be written.
    QByteArray sentAndQueued() { return port().written() + LinkFor(kSlot).OutgoingText; }

    // A connected Brillon-6, stopped.
    void connectBrillon()
    {
        openWindow(kSlot, 1, 19200, 0);
        rec().SerialNumber = QStringLiteral("BR6-0001");
    }

    ScriptedWithPlacement ui;
    FakeWaitClock clock;
    FakeWindow window;
    std::function<void()> onTick;
};

// ---- Connect ----------------------------------------------------------------------------------

TEST_F(LinkCommandsTest, ConnectWithThePortClosedShowsTheConnectDialogWithoutAQuestion)
{
    ConnectCommand(window);
    EXPECT_EQ(window.connectDialogs, std::vector<bool>{false});
    EXPECT_TRUE(ui.questions().isEmpty());
}

TEST_F(LinkCommandsTest, ConnectWithThePortOpenAsksWhetherToReplaceTheConnectionOrOpenANewWindow)
{
    struct Row {
        const char* name;
        int answer;
        int newWindowSlot;
        int dialogs;
        int newWindows;
        QStringList errors;
    };
    // The answers follow the button order: 1 is "This Window", 0 is "New Window" and -1 is
    // "Cancel". In the third row the window returns slot -1, so the request is still counted once
    // but ends in the error text.
    const Row rows[] = {
        {"This Window", 1, 4, 1, 0, {}},
        {"New Window", 0, 4, 0, 1, {}},
        {"New Window with six windows open", 0, -1, 0, 1, {QStringLiteral("Can not open more data windows.")}},
        {"Cancel", -1, 4, 0, 0, {}},
    };
    connectBrillon();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh window for each row starts its dialog and request counts at zero, while the
        // connection opened above the loop serves all the rows.
        FakeWindow w;
        w.newWindowSlot = row.newWindowSlot;
        ui.clear();
        ui.queueAnswer(row.answer);
        ConnectCommand(w);
        ASSERT_EQ(ui.questions().size(), 1);
        EXPECT_EQ(ui.questions().front(),
                  QStringLiteral("There is already an active connection in this window.  Do you wish to replace the "
                                 "current connection in this window, or keep this connection and open a new window?"));
        EXPECT_EQ(ui.events().front().extra,
                  (QStringList{QStringLiteral("This Window"), QStringLiteral("New Window"), QStringLiteral("Cancel")}));
        EXPECT_EQ(ui.defaults.back(), 1);
        EXPECT_EQ(ui.centres.back(), kSlot);
        EXPECT_EQ(static_cast<int>(w.connectDialogs.size()), row.dialogs);
        EXPECT_EQ(w.newWindowRequests, row.newWindows);
        EXPECT_EQ(ui.errors(), row.errors);
        // Neither answer closes the connection this window has.
        EXPECT_TRUE(portOpen());
    }
}

// ---- Disconnect -------------------------------------------------------------------------------

TEST_F(LinkCommandsTest, DisconnectWithThePortClosedDoesNothingAndLeavesOne)
{
    // Starts from a cancelled result, to show that the command overwrites it even when there is
    // nothing to close.
    DialogResult = -1;
    EXPECT_EQ(DisconnectCommand(window), 1);
    EXPECT_EQ(DialogResult, 1);
    EXPECT_TRUE(ui.events().isEmpty());
}

TEST_F(LinkCommandsTest, DisconnectOfASleepingInstrumentClosesThePortWithoutAQuestion)
{
    connectBrillon();
    rec().State = StateSleeping;
    EXPECT_EQ(DisconnectCommand(window), 1);
    EXPECT_FALSE(portOpen());
    EXPECT_TRUE(ui.events().isEmpty());
    EXPECT_EQ(rec().State, StateNoConnection);
    EXPECT_EQ(rec().Connected, 0);
    // No SLEEP and no wake-up goes out to an instrument that already sleeps.
    EXPECT_TRUE(port().written().isEmpty());
}

TEST_F(LinkCommandsTest, TheSleepOfferAnswersInTurn)
{
    struct Row {
        const char* name;
        int answer;
        bool portOpenAfter;
        int dialogResult;
        bool sleepSent;
    };
    // The result tells the caller how the offer was answered: 0 for a disconnection without sleep,
    // -1 for a connection that stays. The Yes answer involves a wait and has tests of its own.
    const Row rows[] = {
        {"No closes at once", 0, false, 0, false},
        {"Cancel keeps the connection", -1, true, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Connects again for each row, because the first one closes the port.
        connectBrillon();
        port().clearWritten();
        ui.clear();
        ui.queueAnswer(row.answer);
        EXPECT_EQ(DisconnectCommand(window), row.dialogResult);
        EXPECT_EQ(DialogResult, row.dialogResult);
        ASSERT_EQ(ui.questions(), QStringList{QStringLiteral("Put the Brillon-6 to sleep before disconnecting?")});
        EXPECT_EQ(ui.events().front().extra,
                  (QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}));
        EXPECT_EQ(ui.defaults.back(), 1);
        EXPECT_EQ(portOpen(), row.portOpenAfter);
        // Looks at the queued text as well as the written text, since a command that is still
        // waiting to go out would count as sent too.
        EXPECT_EQ(sentAndQueued().contains("SLEEP"), row.sleepSent);
    }
}

TEST_F(LinkCommandsTest, YesAndAConfirmingInstrumentClosesThePortWithoutASecondQuestion)
{
    connectBrillon();
    rec().InstType = 3; // a Merlin: its name is in the question
    bool answered = false;
    // The reply is given once, and only after the whole command with its carriage return has left
    // the queue. Confirming earlier would not show that the wait itself picks up the reply.
    onTick = [&] {
        if (!answered && port().written().contains("SLEEP\r")) {
            answered = true;
            port().feed("Sleeping\r\n");
        }
    };
    ui.queueAnswer(1);
    EXPECT_EQ(DisconnectCommand(window), 1);
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Put the Merlin to sleep before disconnecting?")});
    EXPECT_TRUE(answered);
    EXPECT_FALSE(portOpen());
    EXPECT_EQ(rec().State, StateNoConnection);
    // The wait ends with the confirmation and does not run its full time.
    EXPECT_LT(clock.nowMs(), kSleepConfirmWaitMs);
    // The busy state is switched on once and off once, so it does not outlast the command.
    EXPECT_EQ(window.busyChanges, (std::vector<bool>{true, false}));
}

TEST_F(LinkCommandsTest, AnUnconfirmedSleepAsksAfterThreeSecondsWhetherToDisconnectAnyway)
{
    struct Row {
        const char* name;
        int answer;
        bool portOpenAfter;
        int dialogResult;
    };
    // Only an explicit Yes disconnects. Closing the box counts as No, and both report -1, so a
    // caller sees the same result as for a cancelled disconnection.
    const Row rows[] = {
        {"Yes disconnects", 1, false, 1},
        {"No keeps the connection", 0, true, -1},
        {"closing the box keeps the connection", -1, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectBrillon();
        ui.clear();
        // The list belongs to the derived class, so it is emptied separately from the scripted
        // events. Entries left from an earlier row would shift the index used for the second
        // question.
        ui.defaults.clear();
        // The first answer accepts the sleep offer, and the row's own answer is for the question
        // that follows the wait.
        ui.queueAnswer(1);
        ui.queueAnswer(row.answer);
        // The clock runs on from row to row, so the wait is measured as a difference.
        const qint64 start = clock.nowMs();
        EXPECT_EQ(DisconnectCommand(window), row.dialogResult);
        EXPECT_EQ(DialogResult, row.dialogResult);
        EXPECT_GE(clock.nowMs() - start, kSleepConfirmWaitMs);
        ASSERT_EQ(ui.questions().size(), 2);
        EXPECT_EQ(ui.questions().at(1),
                  QStringLiteral("The instrument did not confirm the sleep command.  Disconnect anyway?"));
        EXPECT_EQ(ui.events().at(1).extra, (QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QString()}));
        EXPECT_EQ(ui.defaults.at(1), 0); // "No" has the focus
        EXPECT_TRUE(port().written().contains("SLEEP\r"));
        EXPECT_EQ(portOpen(), row.portOpenAfter);
        // A row that keeps the connection leaves the port open, and the next row must begin with a
        // new one.
        if (portOpen())
            ClosePort(kSlot);
    }
}

TEST_F(LinkCommandsTest, ALineLostDuringTheSleepWaitEndsItWithoutTheSecondQuestion)
{
    connectBrillon();
    // The line is dropped once SLEEP has been written, so the loss falls inside the wait and not
    // before it.
    onTick = [&] {
        if (port().written().contains("SLEEP\r") && !port().vanished())
            port().vanish();
    };
    ui.queueAnswer(1);
    // The lost line counts as a completed disconnection, because no connection is left to ask
    // about. Just one answer is queued, for the sleep offer.
    EXPECT_EQ(DisconnectCommand(window), 1);
    EXPECT_EQ(ui.questions().size(), 1);
    EXPECT_FALSE(portOpen());
    EXPECT_LT(clock.nowMs(), kSleepConfirmWaitMs);
}

TEST_F(LinkCommandsTest, APortWithoutAConnectedInstrumentClosesWithoutTheSleepOffer)
{
    connectBrillon();
    // The port is still open, but with no connected instrument there is nothing to put to sleep.
    // The command closes the port and reports 1.
    rec().Connected = 0; // identified, but the connection was refused
    EXPECT_EQ(DisconnectCommand(window), 1);
    EXPECT_FALSE(portOpen());
    EXPECT_TRUE(ui.events().isEmpty());
    EXPECT_TRUE(window.connectDialogs.empty());
}

// ---- Start, stop, sleep -----------------------------------------------------------------------

TEST_F(LinkCommandsTest, StartConnectsFirstShowingTheDialogUntilAConnectionExists)
{
    int shown = 0;
    // The first two times the dialog reports success with the port still closed, so StartCommand
    // must check the connection itself and show the dialog again. The third time a connection
    // exists and the loop ends.
    window.onConnectDialog = [&] {
        if (++shown == 3)
            connectBrillon();
    };
    EXPECT_TRUE(StartCommand(window));
    EXPECT_EQ(shown, 3);
    // No tick has run since the command, so its text is still in the queue and can be compared
    // whole.
    EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray("START,0\r"));
    EXPECT_EQ(rec().State, StateStartPending);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Start));
}

TEST_F(LinkCommandsTest, StartWhoseConnectDialogIsCancelledSendsNothing)
{
    // Replaces the 1 the fake window has just set. If the command did not heed the cancellation it
    // would show the dialog forever, since no connection ever appears here.
    window.onConnectDialog = [] { DialogResult = -1; };
    EXPECT_FALSE(StartCommand(window));
    EXPECT_EQ(window.connectDialogs.size(), 1u);
    EXPECT_TRUE(rec().PendingCommand.isEmpty());
}

TEST_F(LinkCommandsTest, StartStopFollowsTheVisibleButtonAndStopSendsStop)
{
    struct Row {
        bool startShown;
        int32_t state;
        InstCommand pending;
        int32_t stateAfter;
        QByteArray text;
    };
    // The button, not the state, decides: while "Pending" the visible button's command repeats.
    const Row rows[] = {
        {true, StateStopped, InstCommand::Start, StateStartPending, "START,0\r"},
        {false, StateSampling, InstCommand::Stop, StateStopPending, "STOP\r"},
        {true, StateStopPending, InstCommand::Start, StateStartPending, "START,0\r"},
        {false, StateStartPending, InstCommand::Stop, StateStopPending, "STOP\r"},
    };
    connectBrillon();
    for (const Row& row : rows) {
        SCOPED_TRACE(CommandName(row.pending).toStdString());
        // Drops the text of the row before, so that the comparison below sees one command only.
        LinkFor(kSlot).clearOutput();
        rec().State = row.state;
        window.startShown = row.startShown;
        StartStopCommand(window);
        EXPECT_EQ(rec().PendingCommand, CommandName(row.pending));
        EXPECT_EQ(rec().State, row.stateAfter);
        EXPECT_EQ(LinkFor(kSlot).OutgoingText, row.text);
    }
    EXPECT_TRUE(window.connectDialogs.empty());
}

TEST_F(LinkCommandsTest, SleepSendsSleepToAnAwakeInstrumentAndWakesASleepingOne)
{
    connectBrillon();
    EXPECT_TRUE(SleepCommand(kSlot));
    EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray("SLEEP\r"));
    LinkFor(kSlot).clearOutput();
    // Text left waiting for an awake instrument must not reach a sleeping one. Waking discards
    // this LOG line and queues two carriage returns in its place.
    LinkFor(kSlot).queueOutput("LOG\r");
    rec().State = StateSleeping;
    EXPECT_TRUE(SleepCommand(kSlot));
    EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray("\r\r"));
}

// ---- Calibrate --------------------------------------------------------------------------------

TEST_F(LinkCommandsTest, CalibrateAsksItsQuestionsInOrderAndRefusesWhatCannotBeCalibrated)
{
    // The expected texts are held here because several rows share them, and their order in a row
    // is the order in which the command must ask.
    const QString warning = QStringLiteral(
        "Calibration of instruments requires special equipment and procedures.  For information about how to "
        "perform calibrations, please contact Orvik.  Do you really want to proceed with calibration?");
    const QString connectNow = QStringLiteral(
        "No instrument is connected, so only limited functions will be available.  Do you wish to connect now?");
    const QString noType = QStringLiteral(
        "Calibration cannot proceed because no calibration file is loaded to specify the instrument type.");
    const QString asleep = QStringLiteral("The instrument is asleep.  Wake it before starting the calibration.");

    struct Row {
        const char* name;
        bool attached;   // a workbench is attached to the window
        int calType;     // the calibration's device type; -1: the window has no calibration object
        bool connected;
        int32_t state;
        QList<int> answers;
        int dialogAnswer; // DialogResult the connect dialog leaves
        int closeLog;     // what closing the recording answers
        QStringList questions;
        QStringList errors;
        std::vector<bool> dialogs;
        int closeLogCalls;
        int workbench;
    };
    // The rows follow the command's checks. The warning comes first, then the offer to connect,
    // and the recording is closed only after the checks for type and sleep have passed, so a
    // refusal leaves it running. An attached workbench skips the warning, the offer and the
    // closing, but not the sleep check. That check applies to a connected instrument only: the
    // unconnected row in the sleeping state still opens the workbench.
    const Row rows[] = {
        {"warning answered No", false, 0, true, StateStopped, {-1}, 1, 1, {warning}, {}, {}, 0, 0},
        {"no calibration object: a new one has no type", false, -1, true, StateStopped, {1}, 1, 1, {warning},
         {noType}, {}, 0, 0},
        {"a Harrier-2 calibration", false, 6, true, StateStopped, {1}, 1, 1, {warning}, {noType}, {}, 0, 0},
        {"connected Brillon-6", false, 0, true, StateStopped, {1}, 1, 1, {warning}, {}, {}, 1, 1},
        {"connected, asleep", false, 3, true, StateSleeping, {1}, 1, 1, {warning}, {asleep}, {}, 0, 0},
        {"not connected, No: limited functions, no sleep check", false, 0, false, StateSleeping, {1, 0}, 1, 1,
         {warning, connectNow}, {}, {}, 1, 1},
        {"not connected, Yes: the dialog loads the calibration", false, 0, false, StateNoConnection, {1, 1}, 1, 1,
         {warning, connectNow}, {}, {true}, 1, 1},
        {"not connected, Yes, dialog cancelled", false, 0, false, StateNoConnection, {1, 1}, -1, 1,
         {warning, connectNow}, {}, {true}, 0, 0},
        {"not connected, Cancel", false, 0, false, StateNoConnection, {1, -1}, 1, 1, {warning, connectNow}, {}, {},
         0, 0},
        {"recording kept", false, 4, true, StateSampling, {1}, 1, -1, {warning}, {}, {}, 1, 0},
        {"attached: no warning, no connect question, recording untouched", true, 0, false, StateNoConnection, {}, 1,
         1, {}, {}, {}, 0, 1},
        {"attached, asleep", true, 0, true, StateSleeping, {}, 1, 1, {}, {asleep}, {}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.clear();
        ui.defaults.clear();
        for (int a : row.answers)
            ui.queueAnswer(a);
        FakeWindow w;
        w.calWindow = row.attached;
        w.closeLogAnswer = row.closeLog;
        // Runs after the fake window has set 1, so the row's value is what the command finds. With
        // -1 the calibration ends before the recording is touched.
        w.onConnectDialog = [&] { DialogResult = row.dialogAnswer; };
        WindowRecord& r = rec();
        // Clears the calibration left by the row before. A calType of -1 then leaves the pointer
        // null, so the command has to create the object itself.
        r.Cal.reset();
        if (row.calType >= 0) {
            r.Cal = std::make_unique<CalibrationDataClass>();
            r.Cal->DeviceType = row.calType;
        }
        // The record holds -1 for true here, not 1.
        r.Connected = row.connected ? -1 : 0;
        r.State = row.state;

        CalibrateCommand(w);
        EXPECT_EQ(ui.questions(), row.questions);
        EXPECT_EQ(ui.errors(), row.errors);
        EXPECT_EQ(w.connectDialogs, row.dialogs);
        EXPECT_EQ(static_cast<int>(w.closeLogQuiet.size()), row.closeLogCalls);
        for (bool quiet : w.closeLogQuiet)
            EXPECT_FALSE(quiet); // the operator is asked about the recording
        EXPECT_EQ(w.workbenchShown, row.workbench);
        ASSERT_TRUE(r.Cal != nullptr); // created on the way when missing
        if (!row.attached && !row.answers.isEmpty()) {
            // The middle button is empty, so "No" is the third button and answers -1, the same as
            // closing the box.
            EXPECT_EQ(ui.events().front().extra, (QStringList{QStringLiteral("Yes"), QString(), QStringLiteral("No")}));
            EXPECT_EQ(ui.defaults.front(), -1); // "No" has the focus
        }
        if (row.questions.size() > 1) {
            EXPECT_EQ(ui.events().at(1).extra,
                      (QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}));
            EXPECT_EQ(ui.defaults.at(1), 1);
        }
    }
}

} // namespace link_commands_test
