// A window's link (QSerialPort, the port numbers, the serial-input tick) against the instrument
// simulator on a pseudo-terminal: records arrive and are routed, a command gets its reply, and
// a line that goes away gives one message, "No Connection", and a port that opens again.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "acquisition/PacketTyping.h"
#include "foundation/Settings.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <functional>

using namespace qm;

namespace link_tick_test {

class LossHooks : public LinkHooks {
public:
    void portLost(int, const QString& message) override { lost << message; }
    QStringList lost;
};

constexpr int kSlot = 0;
constexpr int kPort = 9;
constexpr int kOtherSlot = 1;
constexpr int kOtherPort = 10;

// The window's tick runs in a loop of the test's own, as fast as the simulator answers.
class LinkTickE2E : public e2e::SimulatorTest {
protected:
    LinkTickE2E() : SimulatorTest(e2e::Drive::ByHand) {}

    void SetUp() override
    {
        ResetLink(kSlot);
        ResetLink(kOtherSlot);
        harness.tickSlot(kSlot);
        SimulatorTest::SetUp();
    }
    void TearDown() override
    {
        ResetLink(kSlot);
        ResetLink(kOtherSlot);
        SimulatorTest::TearDown();
    }

    // Points "Com <port>" at the simulator's pseudo-terminal, as an operator pins a number in
    // the settings, and opens it for the window.
    void openOn(qmsim::InstrumentSimulator& sim, int32_t instType, int slot = kSlot, int port = kPort,
                int baud = 19200)
    {
        harness.mapPort(port, sim);
        LinkFor(slot).setHooks(&hooks);
        harness.openAsConnected(slot, port, instType, baud);
    }

    // Ticks the window while the simulator runs, until done() or the time is up.
    bool run(const std::function<bool()>& done, int timeoutMs) { return harness.runSteps(done, timeoutMs, 5); }

    QStringList drainTerminal(int slot = kSlot)
    {
        QStringList lines;
        while (LinkFor(slot).terminalQueue.size() > 0)
            lines << LinkFor(slot).terminalQueue.GetNext();
        return lines;
    }

    LossHooks hooks;
};

qmsim::SimConfig sensorConfig()
{
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon6;
    cfg.period = 0.5;
    cfg.speed = 10;
    return cfg;
}

TEST_F(LinkTickE2E, RecordsCommandsAndALostLine)
{
    qmsim::InstrumentSimulator& sim = harness.addSim(sensorConfig());
    ASSERT_TRUE(sim.isOpen());
    openOn(sim, TypeBrillon6);
    WindowLink& link = LinkFor(kSlot);
    WindowRecord& rec = WindowRecords(kSlot);

    // Records: START goes out through the paced outgoing text.
    link.queueOutput("START\r");
    ASSERT_TRUE(run([&] { return link.dataQueue.size() >= 3; }, 10000)) << "no records arrived";
    EXPECT_EQ(sim.commands().back(), "START");
    EXPECT_EQ(rec.State, 3);
    while (link.dataQueue.size() > 0) {
        const QString line = link.dataQueue.GetNext();
        EXPECT_EQ(GetPacketType(line), PacketHexD) << line.toStdString();
    }
    QStringList seen = drainTerminal();
    EXPECT_TRUE(seen.filter(QStringLiteral("starting in")).size() == 1) << seen.join(QLatin1Char('|')).toStdString();

    // A command written at once, and its reply kept while it is pending.
    ASSERT_TRUE(link.writeAtOnce("STOP\r"));
    ASSERT_TRUE(run([&] { return rec.State == 4; }, 5000)) << "STOP was not answered";
    rec.PendingCommand = QStringLiteral("ECHOON"); // a command whose reply nothing interprets
    rec.ReplyLineCount = 0;
    link.queueOutput("VER\r");
    const auto replied = [&] {
        for (int i = 0; i < rec.ReplyLineCount; ++i)
            if (rec.ReplyLines[static_cast<size_t>(i)].startsWith(QStringLiteral("Firmware version")))
                return true;
        return false;
    };
    ASSERT_TRUE(run(replied, 5000)) << "no reply to VER";
    EXPECT_TRUE(link.OutgoingText.isEmpty());
    EXPECT_GT(rec.CommandTime, 0.0);

    // The line goes away: one message, "No Connection", the port closed.
    sim.closeLine();
    ASSERT_TRUE(run([&] { return !hooks.lost.isEmpty(); }, 3000)) << "the loss was not noticed";
    run([] { return false; }, 200); // more ticks: no second message
    EXPECT_EQ(hooks.lost.size(), 1);
    EXPECT_TRUE(hooks.lost[0].contains(QStringLiteral("Com 9"))) << hooks.lost[0].toStdString();
    EXPECT_EQ(rec.State, 1);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.PortNumber, 0);
    EXPECT_FALSE(link.portOpen());

    // The instrument is back on another line: the window opens its port again and reads.
    qmsim::InstrumentSimulator& again = harness.addSim(sensorConfig());
    ASSERT_TRUE(again.isOpen());
    openOn(again, TypeBrillon6);
    drainTerminal();
    link.queueOutput("VER\r");
    ASSERT_TRUE(run([&] { return drainTerminal().filter(QStringLiteral("Firmware version")).size() > 0; }, 5000))
        << "the reopened port reads nothing";
    EXPECT_EQ(hooks.lost.size(), 1);
}

TEST_F(LinkTickE2E, LineEndsSplitAcrossReadsAndUnterminatedText)
{
    qmsim::SimConfig cfg = sensorConfig();
    cfg.echo = false;
    qmsim::InstrumentSimulator& sim = harness.addSim(cfg);
    ASSERT_TRUE(sim.isOpen());
    openOn(sim, TypeBrillon6);
    WindowRecord& rec = WindowRecords(kSlot);

    sim.sendRaw("Opening shutter");
    ASSERT_TRUE(run([&] { return rec.State == 12; }, 3000));
    EXPECT_EQ(rec.PartialLine, QByteArray("Opening shutter"));
    EXPECT_TRUE(drainTerminal().isEmpty());
    sim.sendRaw("..done\r\nfirst\rsecond\r\n");
    ASSERT_TRUE(run([&] { return LinkFor(kSlot).terminalQueue.size() >= 3; }, 3000));
    EXPECT_EQ(drainTerminal(), (QStringList{QStringLiteral("Opening shutter..done"), QStringLiteral("first"),
                                            QStringLiteral("second")}));
    EXPECT_EQ(rec.State, 4);
}

// Opening a window's port puts the line at "<rate>,N,8,1" whatever it was left at, and drops
// what the instrument sent before: a stale line would be taken for the answer to the next
// command.
TEST_F(LinkTickE2E, OpeningSetsTheLineAndDropsWhatArrivedBefore)
{
    qmsim::SimConfig cfg = sensorConfig();
    cfg.baud = 38400;
    qmsim::InstrumentSimulator& sim = harness.addSim(cfg);
    ASSERT_TRUE(sim.isOpen());

    // The instrument talks before the window opens its port; the text waits in the line.
    sim.sendRaw("Identification: stale\r\n");
    // Another program left the line at 9600 baud, 7 data bits, even parity, 2 stop bits (the
    // master side of a pseudo-terminal reads and sets the settings of its slave side).
    termios t{};
    ASSERT_EQ(::tcgetattr(sim.masterFd(), &t), 0);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB;
    ASSERT_EQ(::tcsetattr(sim.masterFd(), TCSANOW, &t), 0);

    openOn(sim, TypeBrillon6, kSlot, kPort, 38400);
    ASSERT_EQ(::tcgetattr(sim.masterFd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B38400));
    EXPECT_EQ(::cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, tcflag_t(0));
    EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t(0));

    WindowRecord& rec = WindowRecords(kSlot);
    rec.PendingCommand = QStringLiteral("ECHOON"); // a command whose reply nothing interprets
    LinkFor(kSlot).queueOutput("VER\r");
    QStringList seen;
    ASSERT_TRUE(run(
        [&] {
            seen += drainTerminal();
            return !seen.filter(QStringLiteral("Firmware version")).isEmpty();
        },
        5000))
        << "the instrument did not answer at the rate the port was opened at: " << seen.join('|').toStdString();
    EXPECT_TRUE(seen.filter(QStringLiteral("stale")).isEmpty()) << seen.join('|').toStdString();
    EXPECT_FALSE(rec.ReplyText.contains(QStringLiteral("stale")));
    for (int i = 0; i < rec.ReplyLineCount; ++i)
        EXPECT_FALSE(rec.ReplyLines[static_cast<size_t>(i)].contains(QStringLiteral("stale")));
}

// Two windows, each on its own instrument: the records of the sampling one reach only its
// window, and the other window's command, reply and state stay its own.
TEST_F(LinkTickE2E, TwoWindowsOnTwoInstrumentsNeverSeeEachOthersLines)
{
    qmsim::InstrumentSimulator& sensor = harness.addSim(sensorConfig());
    qmsim::SimConfig merlinCfg;
    merlinCfg.model = qmsim::Model::Merlin;
    merlinCfg.speed = 10;
    qmsim::InstrumentSimulator& merlin = harness.addSim(merlinCfg);
    ASSERT_TRUE(sensor.isOpen());
    ASSERT_TRUE(merlin.isOpen());
    openOn(sensor, TypeBrillon6, kSlot, kPort);
    openOn(merlin, TypeMerlin, kOtherSlot, kOtherPort);
    WindowLink& a = LinkFor(kSlot);
    WindowLink& b = LinkFor(kOtherSlot);
    WindowRecord& ra = WindowRecords(kSlot);
    WindowRecord& rb = WindowRecords(kOtherSlot);

    a.queueOutput("START\r");
    rb.PendingCommand = QStringLiteral("ECHOON"); // a command whose reply nothing interprets
    b.queueOutput("VER\r");
    QStringList termA, termB;
    const auto bothDone = [&] {
        termA += drainTerminal(kSlot);
        termB += drainTerminal(kOtherSlot);
        return a.dataQueue.size() >= 3 && !termB.filter(QStringLiteral("Firmware version")).isEmpty();
    };
    harness.tickSlot(kOtherSlot);
    const bool done = harness.runSteps(bothDone, 10000, 2);
    ASSERT_TRUE(done) << "records: " << a.dataQueue.size() << ", window 1 saw: " << termB.join('|').toStdString();

    // Each instrument got only its own window's command.
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"START"});
    EXPECT_EQ(merlin.commands(), std::vector<std::string>{"VER"});
    // The sensor's records are in window 0 only; window 1 holds no record and stays stopped.
    while (a.dataQueue.size() > 0) {
        const QString line = a.dataQueue.GetNext();
        EXPECT_EQ(GetPacketType(line), PacketHexD) << line.toStdString();
    }
    EXPECT_EQ(b.dataQueue.size(), 0);
    EXPECT_TRUE(termB.filter(QStringLiteral("*D")).isEmpty()) << termB.join('|').toStdString();
    EXPECT_EQ(ra.State, 3);
    EXPECT_EQ(rb.State, 4);
    // The reply to window 1's command is window 1's; window 0 had none pending and keeps none.
    EXPECT_TRUE(termA.filter(QStringLiteral("Firmware version")).isEmpty()) << termA.join('|').toStdString();
    EXPECT_EQ(ra.ReplyLineCount, 0);
    bool replyInB = false;
    for (int i = 0; i < rb.ReplyLineCount; ++i) {
        const QString& line = rb.ReplyLines[static_cast<size_t>(i)];
        replyInB = replyInB || line.startsWith(QStringLiteral("Firmware version"));
        EXPECT_FALSE(line.startsWith(QLatin1Char('*'))) << line.toStdString();
    }
    EXPECT_TRUE(replyInB);
    EXPECT_TRUE(hooks.lost.isEmpty());
}

} // namespace link_tick_test
