// The reset by a held serial break, on the in-memory port: the port used or opened and put back,
// the break on and off, the countdown and its own Stop, and the failures that end a reset before
// anything is counted down.
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/TickTestSupport.h"
#include "operations/InstrumentReset.h"

#include <functional>

using namespace qm;

namespace instrument_reset_test {

// Drives InstrumentReset through its run and offerConnection calls, with waits measured on a fake
// clock, so a 90 second reset need not take that long. A run reports its progress to Countdown,
// the fake port logs each change of the break, and the scripted interaction collects errors and
// questions and supplies queued answers. Tests that must interfere in mid-reset do so from the
// countdown's update, which run calls while it is still waiting. The wait clock is installed and
// removed by the fixture around each test.
constexpr int kSlot = 1;

class Countdown : public ResetCountdown {
public:
    void begin(const QString& t, qint64 max) override
    {
        title = t;
        maximum = max;
        ++begins;
    }
    void update(qint64 value, const QString& message) override
    {
        // Repeated values are kept, but a message is added just when it is not empty and differs
        // from the last one. Many updates within one second thus leave a single entry, and a 3
        // second reset leaves four: 3, 2, 1 and 0.
        values << value;
        if (!message.isEmpty() && (messages.isEmpty() || messages.last() != message))
            messages << message;
        // Runs after the value is stored, so the callback's argument is the number of the present
        // update, starting at 1.
        if (onUpdate)
            onUpdate(int(values.size()));
    }
    void end() override { ++ends; }

    QString title;
    // Stays -1 until begin is called, so a maximum of 0 can be told from no countdown at all.
    qint64 maximum = -1;
    int begins = 0;
    int ends = 0;
    QList<qint64> values;
    QStringList messages;
    std::function<void(int)> onUpdate;
};

class ConnectHooks : public test::RecordingHooks {
public:
    bool showConnectDialog(int slot) override
    {
        // Notes the slot and returns false, as if no connection was made. offerConnection is still
        // expected to return true after this, so its result tells that the user chose to connect,
        // not that connecting worked.
        connectDialogs << slot;
        return false;
    }
    QList<int> connectDialogs;
};

class ResetTest : public test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        setWaitClock(&clock);
        ui.install();
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so the pointer to it has to be withdrawn before
        // the fixture is destroyed.
        setWaitClock(nullptr);
        TickTest::TearDown();
    }
    FakeWaitClock clock;
    ScriptedInteraction ui;
    Countdown countdown;
};

TEST_F(ResetTest, AConnectedWindowsPortIsUsedAsItIsAndStaysOpen)
{
    FakeSerialPort& port = openWindow(kSlot, 2, 19200, TypeMerlin);
    const ResetDialogSetup setup = PrepareResetDialog(kSlot);
    // The index is used in ports.at below, so a negative one, for no selection, must end the test
    // here.
    ASSERT_GE(setup.selected, 0);
    EXPECT_TRUE(setup.ports.at(setup.selected).startsWith(QLatin1String("Com 2")));
    EXPECT_EQ(setup.portLabel, QLatin1String("Open Port:"));
    EXPECT_FALSE(setup.portListEnabled);
    EXPECT_EQ(setup.duration, QLatin1String(" 90"));

    InstrumentReset reset(kSlot);
    bool hidden = false;
    // The last argument is called to hide the dialog; other tests leave it out. The duration keeps
    // the leading space of the dialog's own text, and " 3" must still read as 3.
    EXPECT_EQ(reset.run(setup.ports.at(setup.selected), QStringLiteral(" 3"), countdown, [&] { hidden = true; }),
              ResetOutcome::Completed);

    EXPECT_TRUE(hidden);
    EXPECT_EQ(port.breakChanges(), (QList<bool>{true, false}));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.baud(), 19200);
    EXPECT_EQ(countdown.title, QLatin1String("Resetting Merlin"));
    EXPECT_EQ(countdown.maximum, 3);
    EXPECT_EQ(countdown.ends, 1);
    // The whole seconds still to go: 0 during the last second.
    EXPECT_EQ(countdown.messages, (QStringList{QStringLiteral("3 seconds remaining"), QStringLiteral("2 seconds remaining"),
                                               QStringLiteral("1 seconds remaining"), QStringLiteral("0 seconds remaining")}));
    // At least the full 3000 ms must pass; the 200 ms above that leave room for the length of a
    // wait step.
    EXPECT_GE(clock.nowMs(), 3000);
    EXPECT_LT(clock.nowMs(), 3200);
}

TEST_F(ResetTest, AClosedPortIsOpenedAt9600OnlyForTheReset)
{
    // The saved name picks the second of the two listed ports, hence index 1 below.
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("Port"), QStringLiteral("Com 2"));
    const ResetDialogSetup setup = PrepareResetDialog(kSlot);
    EXPECT_EQ(setup.portLabel, QLatin1String("Port to Reset:"));
    EXPECT_TRUE(setup.portListEnabled);
    ASSERT_EQ(setup.ports.size(), 2);
    EXPECT_EQ(setup.selected, 1) << "the port last connected";

    InstrumentReset reset(kSlot);
    EXPECT_EQ(reset.run(setup.ports.at(1), QStringLiteral(" 2"), countdown), ResetOutcome::Completed);
    FakeSerialPort& port = fake(kSlot);
    EXPECT_EQ(port.device(), QLatin1String("/dev/fakeB"));
    // The fake still tells its device and speed after closing, so both can be checked once run has
    // returned.
    EXPECT_EQ(port.baud(), 9600);
    EXPECT_EQ(port.breakChanges(), (QList<bool>{true, false}));
    EXPECT_FALSE(port.isOpen()) << "closed again";
    EXPECT_EQ(WindowRecords(kSlot).Connected, 0);
}

TEST_F(ResetTest, APortThatCannotBeOpenedIsReportedAndNothingElseHappens)
{
    // "Com 1" leads to this device, as "Com 2" leads to /dev/fakeB in the test above.
    factory.setBusy(QStringLiteral("/dev/fakeA"));
    InstrumentReset reset(kSlot);
    EXPECT_EQ(reset.run(QStringLiteral("Com 1"), QStringLiteral(" 90"), countdown), ResetOutcome::PortNotOpened);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().first().startsWith(QLatin1String("Could not open port; "))) << ui.errors().first().toStdString();
    EXPECT_TRUE(ui.errors().first().endsWith(QLatin1String(".")));
    EXPECT_EQ(countdown.begins, 0);
}

TEST_F(ResetTest, ABreakThatCannotBeSetIsReportedWithoutCountdownOrConnectionOffer)
{
    FakeSerialPort& port = fake(kSlot); // the window's port object, before the reset opens it
    port.refuseBreak(PortError::Unsupported, QStringLiteral("Break not supported"));
    InstrumentReset reset(kSlot);
    EXPECT_EQ(reset.run(QStringLiteral("Com 1"), QStringLiteral(" 90"), countdown), ResetOutcome::BreakRefused);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral(
                               "Could not hold a break on the port; Break not supported.  The instrument was not reset.")});
    EXPECT_TRUE(countdown.messages.isEmpty()) << "nothing was counted down";
    // The countdown is ended on this failure path too, so a display that was begun does not stay
    // open.
    EXPECT_EQ(countdown.ends, 1);
    EXPECT_LT(clock.nowMs(), 100);
    EXPECT_FALSE(port.isOpen()) << "the port it opened is closed again";
    EXPECT_TRUE(ui.questions().isEmpty());
}

TEST_F(ResetTest, StopEndsTheCountdownAndAnotherDialogsAnswerDoesNot)
{
    FakeSerialPort& port = openWindow(kSlot, 1, 19200, TypeBrillon6);
    InstrumentReset reset(kSlot);
    // Update 3 changes DialogResult and update 25 calls cancel. The elapsed time tells which one
    // ended the run: updates come about every 100 ms, so stopping at 25 gives 2 to 3 seconds,
    // while stopping at 3 would give well under one.
    countdown.onUpdate = [&](int n) {
        // Some other dialog answers Cancel meanwhile: that is not this reset's Stop.
        if (n == 3)
            DialogResult = -1;
        if (n == 25)
            reset.cancel();
    };
    EXPECT_EQ(reset.run(QStringLiteral("Com 1"), QStringLiteral("90"), countdown), ResetOutcome::Stopped);
    EXPECT_EQ(port.breakChanges(), (QList<bool>{true, false}));
    EXPECT_TRUE(port.isOpen());
    EXPECT_GE(clock.nowMs(), 2000);
    EXPECT_LT(clock.nowMs(), 3000);
    EXPECT_TRUE(ui.questions().isEmpty());
    // DialogResult is not local to this test, so the -1 written above is replaced before leaving.
    DialogResult = 1;
}

TEST_F(ResetTest, ADurationOfZeroOrNoNumberSetsAndReleasesTheBreakAtOnce)
{
    // Text without a number counts as zero seconds and still completes: the break goes on and off
    // once, with no error outcome.
    for (const char* text : {" 0", "abc", ""}) {
        SCOPED_TRACE(text);
        ResetLink(kSlot);
        FakeSerialPort& port = openWindow(kSlot);
        Countdown c;
        InstrumentReset reset(kSlot);
        // The fake clock runs on from one pass to the next, so each pass is measured from its own
        // start.
        const qint64 before = clock.nowMs();
        EXPECT_EQ(reset.run(QStringLiteral("Com 1"), QString::fromLatin1(text), c), ResetOutcome::Completed);
        EXPECT_EQ(port.breakChanges(), (QList<bool>{true, false}));
        EXPECT_LT(clock.nowMs() - before, 200);
    }
}

TEST_F(ResetTest, APortThatGoesAwayEndsTheCountdown)
{
    openWindow(kSlot);
    InstrumentReset reset(kSlot);
    // Closes the port from inside the fifth update, early in the 90 seconds. The run must notice
    // at a following step, hence the limit of 1000 ms.
    countdown.onUpdate = [&](int n) {
        if (n == 5)
            ClosePort(kSlot);
    };
    EXPECT_EQ(reset.run(QStringLiteral("Com 1"), QStringLiteral("90"), countdown), ResetOutcome::PortLost);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("The port was closed during the reset.")});
    EXPECT_LT(clock.nowMs(), 1000);
}

TEST_F(ResetTest, AfterTheResetConnectingIsOffered)
{
    ConnectHooks hooks;
    openWindow(kSlot);
    LinkFor(kSlot).setHooks(&hooks);
    InstrumentReset reset(kSlot);
    // Answer 1 takes the offer and opens the connect dialog; answer 0, queued further down,
    // declines it and leaves the dialog count at 1.
    ui.queueAnswer(1);
    EXPECT_TRUE(reset.offerConnection());
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions().first(),
              QLatin1String("Would you like to connect to the instrument now?  Note that after reset the instrument may "
                            "require up to 2 minutes to scan its log memory before it will respond to connection "
                            "attempts."));
    EXPECT_EQ(ui.events().first().extra, (QStringList{QStringLiteral("Connect"), QStringLiteral("No"), QString()}));
    EXPECT_EQ(hooks.connectDialogs, QList<int>{kSlot});

    ui.queueAnswer(0);
    EXPECT_FALSE(reset.offerConnection());
    EXPECT_EQ(hooks.connectDialogs.size(), 1);
    // The hooks object is local to this test, so the link must let go of it before it goes out of
    // scope.
    LinkFor(kSlot).setHooks(nullptr);
}

} // namespace instrument_reset_test
