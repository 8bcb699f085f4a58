// Instrument operations over the simulator's pseudo-terminal with the real link (QSerialPort,
// the serial-input tick, the command sender and the reply parser): the sampling options of each
// family loaded, changed and read back, the clock set and read, an instrument error line shown
// in the message window, and a reset that opens and restores the port.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "foundation/Conversions.h"
#include "foundation/DayCount.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "operations/InstrumentClock.h"
#include "operations/InstrumentMessages.h"
#include "operations/InstrumentReset.h"
#include "operations/SamplingOptions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace operations_e2e_test {

constexpr int kSlot = 1;
constexpr int kPort = 9;

// Passes error text from the link into the InstrumentMessageLog singleton and answers visibility
// from it too, so a test can read there what came over the line. The slot number is ignored, since
// only one slot is in use.
class ForwardingHooks : public LinkHooks {
public:
    void instrumentError(int, const QString& text) override { InstrumentMessageLog::instance().report(text); }
    bool instrumentErrorVisible() override { return InstrumentMessageLog::instance().visible(); }
};

// Stands in for the countdown that a reset reports to. The reset test judges by the outcome and
// the state of the port, so nothing needs to be recorded here.
class NoDisplay : public ResetCountdown {
public:
    void begin(const QString&, qint64) override {}
    void update(qint64, const QString&) override {}
    void end() override {}
};

class OperationsE2E : public e2e::SimulatorTest {
protected:
    // Driven by hand, the simulator and the serial tick advance through the steps that the waits
    // themselves make, by way of the clock hook set in SetUp.
    OperationsE2E() : SimulatorTest(e2e::Drive::ByHand) {}

    void SetUp() override
    {
        ResetLink(kSlot);
        ui.install();
        setWaitClock(&clock);
        // Every yield of a wait is one tick of the window's timer with the instrument running.
        harness.tickSlot(kSlot);
        clock.onYield = [this](qint64) { harness.step(1); };
        SimulatorTest::SetUp();
    }
    void TearDown() override
    {
        // The link of a slot outlives the fixture, while the hooks are a fixture member, so they
        // are detached before the fixture goes away.
        LinkFor(kSlot).setHooks(nullptr);
        ResetLink(kSlot);
        setWaitClock(nullptr);
        // The clock test installs a function that refers to its own local variables. It is cleared
        // here, where it also happens when that test stops early at a failed ASSERT.
        SetLinkClock({});
        // The log is shared by the whole process: an error left visible would end the next test's
        // wait for one at once.
        InstrumentMessageLog::instance().reset();
        SimulatorTest::TearDown();
    }

    // The instrument on the line from now on (the one before is unplugged).
    void start(qmsim::Model model, const std::string& config = "")
    {
        qmsim::SimConfig cfg;
        cfg.model = model;
        cfg.config = config;
        cfg.speed = 10;
        sim = &harness.replaceSims(kPort, cfg);
    }

    void connectWindow(int32_t type)
    {
        // A fatal failure here leaves connectWindow before the record is filled in, but the
        // calling test still goes on to its next line.
        ASSERT_NO_FATAL_FAILURE(harness.openAsConnected(kSlot, kPort, type));
        WindowRecord& rec = WindowRecords(kSlot);
        // The identity is copied from the simulator's configuration, so the record and the
        // instrument agree on firmware, options and serial number.
        rec.FirmwareVersion = QString::fromStdString(sim->config().firmware);
        rec.InstConfig = QString::fromStdString(sim->config().config);
        rec.SerialNumber = QString::fromStdString(sim->config().serial);
        LinkFor(kSlot).setHooks(&hooks);
    }

    // Compares whole command texts exactly, spaces and trailing commas included. It tells that a
    // command arrived at some time, not when or how often.
    bool received(const std::string& command) const
    {
        const auto& c = sim->commands();
        return std::find(c.begin(), c.end(), command) != c.end();
    }

    ScriptedInteraction ui;
    FakeWaitClock clock;
    ForwardingHooks hooks;
    qmsim::InstrumentSimulator* sim = nullptr;
};

TEST_F(OperationsE2E, SensorSettingsAreLoadedChangedAndReadBack)
{
    start(qmsim::Model::Brillon6);
    connectWindow(TypeBrillon6);
    WindowRecords(kSlot).Cal = std::make_unique<CalibrationDataClass>();
    // The wavelengths name the fluorescence commands: entry 6 belongs to the model's channel 0 and
    // gives fl470, entry 7 to channel 1 and gives fl532.
    WindowRecords(kSlot).Cal->setLambda(6, 470);
    WindowRecords(kSlot).Cal->setLambda(7, 532);

    SamplingOptionsModel model(kSlot);
    model.load();
    ASSERT_TRUE(model.loaded());
    EXPECT_EQ(model.controls().period, QLatin1String("1"));
    EXPECT_EQ(model.controls().burstCycle, QLatin1String("60"));
    EXPECT_EQ(model.controls().fl[0], 1) << "the simulator's first channel reports fl only";
    EXPECT_EQ(model.controls().fl[1], 0);

    // With 0 as first argument the value is a rate: 8 per second is a period of 1/8 = 0.125 s,
    // sent as .125 and read back as 0.125.
    model.editRate(0, QStringLiteral("8"));
    model.setDelay(QStringLiteral("30"));
    model.setFluorescence(1, 1);
    model.setNonvolatile(true);
    ASSERT_TRUE(model.apply());

    // Channel 0 was already at 1 and was not edited, yet its command is expected as well as that
    // of the changed channel 1.
    EXPECT_TRUE(received("fl470,1")) << "the queued text reaches the instrument line by line";
    EXPECT_TRUE(received("fl532,1"));
    EXPECT_TRUE(received("LOG, .125,30,1,0,0,0,10,60,0"));
    EXPECT_TRUE(received("STORELOG"));
    EXPECT_TRUE(received("STOREFL"));
    EXPECT_DOUBLE_EQ(sim->samplePeriod(), 0.125);
    ASSERT_TRUE(model.loaded()) << "reloaded after Apply";
    EXPECT_EQ(model.controls().period, QLatin1String("0.125"));
    EXPECT_EQ(model.controls().rate, QLatin1String("8.00"));
    EXPECT_EQ(model.controls().delay, QLatin1String("30"));
    EXPECT_EQ(model.controls().fl[1], 1);
}

TEST_F(OperationsE2E, ShutterSensorSettingsRoundTrip)
{
    // The option text reaches the simulator here and the window's record through connectWindow.
    start(qmsim::Model::Brillon2, "T1");
    connectWindow(TypeBrillon2);
    SamplingOptionsModel model(kSlot);
    model.load();
    ASSERT_TRUE(model.loaded());
    EXPECT_TRUE(model.controls().shutterEnabled);
    EXPECT_EQ(model.controls().shutterDirection, 0);
    // Direction 1 goes out as CCW at the end of the shutter command.
    model.setShutterDirection(1);
    model.setShutterTime(QStringLiteral("2.5"));
    ASSERT_TRUE(model.apply());
    EXPECT_TRUE(received("shutter,1,1,2.5,CCW"));
    EXPECT_EQ(model.controls().shutterDirection, 1);
    EXPECT_EQ(model.controls().shutterTime, QLatin1String("2.5"));
}

TEST_F(OperationsE2E, HarrierAndCombinedSettingsRoundTrip)
{
    {
        start(qmsim::Model::Harrier2);
        connectWindow(TypeHarrier2);
        SamplingOptionsModel model(kSlot);
        model.load();
        ASSERT_TRUE(model.loaded());
        // With 1 as first argument the value is the period itself, so 2 appears unchanged in the
        // LOG command.
        model.editRate(1, QStringLiteral("2"));
        model.setAutoStart(true);
        ASSERT_TRUE(model.apply());
        EXPECT_TRUE(received("LOG,2,0,1,0,0,10,60,"));
        EXPECT_EQ(model.controls().period, QLatin1String("2"));
        EXPECT_TRUE(model.controls().autoStart);
    }
    // The first model is out of scope by now; the slot starts afresh before another type of
    // instrument is connected to it.
    ResetLink(kSlot);
    {
        start(qmsim::Model::Osprey);
        connectWindow(TypeOsprey);
        SamplingOptionsModel model(kSlot);
        model.load();
        ASSERT_TRUE(model.loaded());
        EXPECT_EQ(model.controls().dataFormat, 1) << "the simulator streams hexadecimal records";
        model.setBurstMode(true);
        model.setBurstCycle(QStringLiteral("5"));
        model.setBurstLength(QStringLiteral("3"));
        model.setDataFormat(0);
        ASSERT_TRUE(model.apply());
        const auto& c = sim->commands();
        // Gives the position of the first match, or the size of the list when the command is
        // absent. An absent BURSTCYCLE would therefore pass the order check, which is why the next
        // check holds its position below the size.
        const auto at = [&](const char* s) { return std::find(c.begin(), c.end(), std::string(s)) - c.begin(); };
        EXPECT_LT(at("BURSTLENGTH,3"), at("BURSTCYCLE,5")) << "a shorter cycle goes after the length";
        EXPECT_LT(at("BURSTCYCLE,5"), static_cast<long>(c.size()));
        EXPECT_TRUE(received("PERIOD,1"));
        EXPECT_TRUE(received("BURST,1"));
        EXPECT_TRUE(received("DATAFORMAT,D"));
        EXPECT_EQ(model.controls().burstCycle, QLatin1String("5"));
        EXPECT_EQ(model.controls().dataFormat, 0);
    }
}

TEST_F(OperationsE2E, TheClockIsSetAndReadBack)
{
    start(qmsim::Model::Merlin);
    connectWindow(TypeMerlin);
    const double base = CurrentDayCount();
    // Day count that follows the fake clock: 43200000 ms on it add half a day. The link and the
    // model get the same function, so both measure from one time.
    const auto now = [&] { return base + double(clock.nowMs()) / 86400000.0; };
    SetLinkClock(now);
    InstrumentClockModel model(kSlot, now);
    model.start();
    ASSERT_EQ(waitUntil([] { return WindowRecords(kSlot).TimeReceived != 0; }, 10000), WaitOutcome::Done);

    const QString sent = model.setTime(kTickMs);
    ASSERT_FALSE(sent.isEmpty());
    ASSERT_EQ(waitUntil([] { return WindowRecords(kSlot).TimeReceived != 0; }, 10000), WaitOutcome::Done);
    // The returned text carries one closing character that the simulator's command list does not,
    // so it is cut off before comparing.
    EXPECT_TRUE(received("TIME," + sent.chopped(1).toStdString()));
    // The time sent was the next second plus 1.15 s, rounded: about a second ahead of the moment
    // the command was handed over.
    const double aheadSeconds = WindowRecords(kSlot).InstTime * 86400;
    EXPECT_GT(aheadSeconds, 0.4);
    EXPECT_LT(aheadSeconds, 2.6);
    model.tick();
    EXPECT_EQ(model.instrumentTimeText().size(), 8) << model.instrumentTimeText().toStdString();
}

TEST_F(OperationsE2E, AnInstrumentErrorLineReachesTheMessageWindow)
{
    start(qmsim::Model::Brillon4);
    connectWindow(TypeBrillon4);
    sim->sendLine("!Lamp failure");
    // The result of the wait is not checked here; after a timeout the text comparison below fails
    // instead.
    waitUntil([] { return InstrumentMessageLog::instance().visible(); }, 2000);
    // The leading exclamation mark is gone from the shown text, and the instrument's name stands
    // before it.
    EXPECT_EQ(InstrumentMessageLog::instance().text(), QLatin1String("R4-1234: Lamp failure"));
}

TEST_F(OperationsE2E, AResetUsesTheOpenPortOrOpensAndClosesOne)
{
    start(qmsim::Model::Merlin);
    connectWindow(TypeMerlin);
    NoDisplay display;
    {
        InstrumentReset reset(kSlot);
        EXPECT_EQ(reset.run(PortName(kPort), QStringLiteral(" 1"), display), ResetOutcome::Completed)
            << ui.errors().join('|').toStdString();
        EXPECT_TRUE(LinkFor(kSlot).portOpen()) << "the connected window's port stays open";
    }
    // Closing the port makes the second run take the other path, where the reset has to open the
    // named port itself.
    ClosePort(kSlot);
    {
        InstrumentReset reset(kSlot);
        EXPECT_EQ(reset.run(PortName(kPort), QStringLiteral(" 1"), display), ResetOutcome::Completed)
            << ui.errors().join('|').toStdString();
        EXPECT_FALSE(LinkFor(kSlot).portOpen()) << "opened for the reset only";
    }
}

} // namespace operations_e2e_test
