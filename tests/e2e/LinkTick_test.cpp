// A window's link (QSerialPort, the port numbers, the serial-input tick) against the instrument
// simulator on a pseudo-terminal: records arrive and are routed, a command gets its reply, and
// a line that goes away gives one message, "No Connection", and a port that opens again.
#include "InstrumentSimulator.h"
#include "TempSettings.h"
#include "acquisition/PacketTyping.h"
#include "foundation/Settings.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace qm;

namespace {

class LossHooks : public LinkHooks {
public:
    void portLost(int, const QString& message) override { lost << message; }
    QStringList lost;
};

constexpr int kSlot = 0;
constexpr int kPort = 9;

class LinkTickE2E : public ::testing::Test {
protected:
    void SetUp() override { ResetLink(kSlot); }
    void TearDown() override { ResetLink(kSlot); }

    // Points "Com 9" at the simulator's pseudo-terminal, as an operator pins a number in the
    // settings, and opens it for the window.
    void openOn(qmsim::InstrumentSimulator& sim, int32_t instType)
    {
        SaveSetting(QStringLiteral("Ports"), QString::number(kPort), QString::fromStdString(sim.slavePath()));
        LinkFor(kSlot).setHooks(&hooks);
        QString error;
        ASSERT_EQ(OpenPort(kSlot, kPort, 19200, error), 0) << error.toStdString();
        WindowRecord& rec = WindowRecords(kSlot);
        rec.PortNumber = kPort;
        rec.BaudRate = 19200;
        rec.Connected = -1;
        rec.InstType = instType;
        rec.State = 4;
    }

    // Ticks the window while the simulator runs, until done() or the time is up.
    bool run(qmsim::InstrumentSimulator& sim, const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (sim.isOpen())
                sim.pump(5);
            ProcessSerialInputTick(kSlot);
            if (done())
                return true;
        }
        return done();
    }

    QStringList drainTerminal()
    {
        QStringList lines;
        while (LinkFor(kSlot).terminalQueue.size() > 0)
            lines << LinkFor(kSlot).terminalQueue.GetNext();
        return lines;
    }

    test::TempSettings settings;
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
    qmsim::InstrumentSimulator sim(sensorConfig());
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    openOn(sim, TypeBrillon6);
    WindowLink& link = LinkFor(kSlot);
    WindowRecord& rec = WindowRecords(kSlot);

    // Records: START goes out through the paced outgoing text.
    link.queueOutput("START\r");
    ASSERT_TRUE(run(sim, [&] { return link.dataQueue.size() >= 3; }, 10000)) << "no records arrived";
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
    ASSERT_TRUE(run(sim, [&] { return rec.State == 4; }, 5000)) << "STOP was not answered";
    rec.PendingCommand = QStringLiteral("ECHOON"); // a command whose reply nothing interprets
    rec.ReplyLineCount = 0;
    link.queueOutput("VER\r");
    const auto replied = [&] {
        for (int i = 0; i < rec.ReplyLineCount; ++i)
            if (rec.ReplyLines[static_cast<size_t>(i)].startsWith(QStringLiteral("Firmware version")))
                return true;
        return false;
    };
    ASSERT_TRUE(run(sim, replied, 5000)) << "no reply to VER";
    EXPECT_TRUE(link.OutgoingText.isEmpty());
    EXPECT_GT(rec.CommandTime, 0.0);

    // The line goes away: one message, "No Connection", the port closed.
    sim.closeLine();
    ASSERT_TRUE(run(sim, [&] { return !hooks.lost.isEmpty(); }, 3000)) << "the loss was not noticed";
    run(sim, [] { return false; }, 200); // more ticks: no second message
    EXPECT_EQ(hooks.lost.size(), 1);
    EXPECT_TRUE(hooks.lost[0].contains(QStringLiteral("Com 9"))) << hooks.lost[0].toStdString();
    EXPECT_EQ(rec.State, 1);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.PortNumber, 0);
    EXPECT_FALSE(link.portOpen());

    // The instrument is back on another line: the window opens its port again and reads.
    qmsim::InstrumentSimulator again(sensorConfig());
    ASSERT_TRUE(again.open(&error)) << error;
    openOn(again, TypeBrillon6);
    drainTerminal();
    link.queueOutput("VER\r");
    ASSERT_TRUE(run(again, [&] { return drainTerminal().filter(QStringLiteral("Firmware version")).size() > 0; }, 5000))
        << "the reopened port reads nothing";
    EXPECT_EQ(hooks.lost.size(), 1);
}

TEST_F(LinkTickE2E, LineEndsSplitAcrossReadsAndUnterminatedText)
{
    qmsim::SimConfig cfg = sensorConfig();
    cfg.echo = false;
    qmsim::InstrumentSimulator sim(cfg);
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    openOn(sim, TypeBrillon6);
    WindowRecord& rec = WindowRecords(kSlot);

    sim.sendRaw("Opening shutter");
    ASSERT_TRUE(run(sim, [&] { return rec.State == 12; }, 3000));
    EXPECT_EQ(rec.PartialLine, QByteArray("Opening shutter"));
    EXPECT_TRUE(drainTerminal().isEmpty());
    sim.sendRaw("..done\r\nfirst\rsecond\r\n");
    ASSERT_TRUE(run(sim, [&] { return LinkFor(kSlot).terminalQueue.size() >= 3; }, 3000));
    EXPECT_EQ(drainTerminal(), (QStringList{QStringLiteral("Opening shutter..done"), QStringLiteral("first"),
                                            QStringLiteral("second")}));
    EXPECT_EQ(rec.State, 4);
}

} // namespace
