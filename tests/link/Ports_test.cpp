// Port numbers and their devices, opening, closing and probing a window's port.
#include "TickTestSupport.h"
#include "foundation/Settings.h"

#include <QFile>
#include <QTemporaryDir>

using namespace qm;
using namespace qm::test;

namespace {

using Ports = TickTest;

QStringList gListed;

// Ports tests choose the devices the system lists.
class PortNumbers : public TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        gListed.clear();
        SetSerialDeviceLister([] { return gListed; });
    }
};

TEST(PortNames, NameAndNumberBack)
{
    EXPECT_EQ(PortName(3), QStringLiteral("Com 3"));
    EXPECT_EQ(PortName(12), QStringLiteral("Com 12"));
    const std::pair<const char*, int> cases[] = {
        {"Com 3", 3}, {"Com 3 (ttyUSB0)", 3}, {"Com 12 (ttyS1, absent)", 12}, {"COM7", 7}, {"", 0}, {"none", 0},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(PortNumberFromText(QString::fromLatin1(text)), number) << text;
}

TEST(PortNames, SettingsText)
{
    EXPECT_EQ(PortSettingsText(9600), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(PortSettingsText(115200), QStringLiteral("115200,N,8,1"));
}

TEST_F(PortNumbers, DevicesGetTheLowestFreeNumberAndKeepIt)
{
    gListed = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0")};
    QList<PortInfo> ports = ListPorts();
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0].number, 1);
    EXPECT_EQ(ports[0].device, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(ports[0].present);
    EXPECT_EQ(ports[1].number, 2);
    EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("1")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("2")), QStringLiteral("/dev/ttyS0"));

    // After a restart the adapter is gone, a new one is plugged in and the order differs: the
    // absent device keeps its number and the new one takes the next free one.
    gListed = {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyS0")};
    ports = ListPorts();
    ASSERT_EQ(ports.size(), 3);
    EXPECT_EQ(ports[0].number, 1);
    EXPECT_EQ(ports[0].device, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_FALSE(ports[0].present);
    EXPECT_EQ(ports[1].number, 2);
    EXPECT_TRUE(ports[1].present);
    EXPECT_EQ(ports[2].number, 3);
    EXPECT_EQ(ports[2].device, QStringLiteral("/dev/ttyACM0"));

    EXPECT_EQ(PortDisplayName(1), QStringLiteral("Com 1 (ttyUSB0, absent)"));
    EXPECT_EQ(PortDisplayName(3), QStringLiteral("Com 3 (ttyACM0)"));
    EXPECT_EQ(PortDisplayName(4), QStringLiteral("Com 4"));
    EXPECT_EQ(PortNumberFromText(PortDisplayName(3)), 3);
    EXPECT_EQ(PortDevice(1), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(PortDevice(4).isEmpty());
    EXPECT_TRUE(PortDevice(0).isEmpty());
    EXPECT_TRUE(PortDevice(32).isEmpty());
}

TEST_F(PortNumbers, APinnedNumberAndAddedPaths)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("quillmark-sim"));
    QFile f(link);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An operator pinned Com 9 to a pseudo-terminal before the program started.
    SaveSetting(QStringLiteral("Ports"), QStringLiteral("9"), link);
    EXPECT_EQ(PortDevice(9), link);
    EXPECT_EQ(PortDisplayName(9), QStringLiteral("Com 9 (") + link + QLatin1Char(')'));
    EXPECT_EQ(AddPortDevice(link), 9);

    EXPECT_EQ(AddPortDevice(QStringLiteral("/dev/pts/77")), 1);
    EXPECT_EQ(AddPortDevice(QStringLiteral("/dev/pts/77")), 1);
    EXPECT_EQ(PortDisplayName(1), QStringLiteral("Com 1 (pts/77, absent)"));
    EXPECT_EQ(AddPortDevice(QStringLiteral("  ")), 0);

    for (int n = 2; n <= kMaxPortNumber; ++n) {
        if (n != 9) {
            EXPECT_EQ(AddPortDevice(QStringLiteral("/dev/x%1").arg(n)), n);
        }
    }
    EXPECT_EQ(AddPortDevice(QStringLiteral("/dev/one-too-many")), 0);
}

// ---- Opening and closing -----------------------------------------------------------------

TEST_F(Ports, OpenPortSetsTheRateAndDiscardsStaleInput)
{
    LinkFor(0).setHooks(&hooks);
    QString error;
    ASSERT_EQ(OpenPort(0, 1, 9600, error), 0);
    FakeSerialPort& port = fake(0);
    EXPECT_EQ(port.device(), QStringLiteral("/dev/fakeA"));
    EXPECT_EQ(port.baud(), 9600);
    EXPECT_EQ(port.clearInputCount(), 1);

    // Open again at another rate on a port that has received text and holds a half line and
    // text for the old instrument: it is closed, reopened, and nothing old survives.
    port.feed("stale record\r\nhalf");
    ProcessSerialInputTick(0);
    port.feed("more stale");
    LinkFor(0).queueOutput("START\r");
    ASSERT_FALSE(WindowRecords(0).PartialLine.isEmpty());
    ASSERT_EQ(OpenPort(0, 1, 115200, error), 0);
    EXPECT_EQ(port.closeCount(), 1);
    EXPECT_EQ(port.openCount(), 2);
    EXPECT_EQ(port.baud(), 115200);
    EXPECT_TRUE(port.pendingInput().isEmpty());
    EXPECT_TRUE(WindowRecords(0).PartialLine.isEmpty());
    EXPECT_TRUE(LinkFor(0).OutgoingText.isEmpty());
    // OpenPort leaves the record's port and rate to its caller.
    EXPECT_EQ(WindowRecords(0).PortNumber, 0);
    EXPECT_EQ(WindowRecords(0).BaudRate, 0);
}

struct OpenFailure {
    const char* name;
    int port;
    std::function<void(FakeSerialPortFactory&)> arrange;
    int error;
};

TEST_F(Ports, OpenPortFailuresGiveAnErrorNumberAndText)
{
    const std::vector<OpenFailure> cases = {
        {"number with no device", 5, [](FakeSerialPortFactory&) {}, kPortErrorNoSuchPort},
        {"device gone", 1, [](FakeSerialPortFactory& f) { f.setAbsent(QStringLiteral("/dev/fakeA")); }, kPortErrorNoSuchPort},
        {"held by someone else", 1, [](FakeSerialPortFactory& f) { f.setBusy(QStringLiteral("/dev/fakeA")); }, kPortErrorAlreadyOpen},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSerialPortFactory local;
        c.arrange(local);
        ResetLink(0);
        QString error;
        EXPECT_EQ(OpenPort(0, c.port, 19200, error), c.error);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(LinkFor(0).portOpen());
        ResetLink(0);
    }
}

TEST_F(Ports, ClosePortRecordsNoConnectionAndDropsOutgoingText)
{
    openWindow(0);
    FakeSerialPort& port = fake(0);
    LinkFor(0).queueOutput("STOP\r");
    ClosePort(0);
    EXPECT_FALSE(LinkFor(0).portOpen());
    EXPECT_EQ(port.closeCount(), 1);
    WindowRecord& rec = WindowRecords(0);
    EXPECT_EQ(rec.PortNumber, 0);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.State, 1);
    EXPECT_TRUE(LinkFor(0).OutgoingText.isEmpty());
    EXPECT_EQ(hooks.menuRefreshes, std::vector<int>{0});

    // Already closed: the record and the menus are still set.
    rec.State = 4;
    rec.PortNumber = 3;
    rec.Connected = -1;
    ClosePort(0);
    EXPECT_EQ(port.closeCount(), 1);
    EXPECT_EQ(rec.PortNumber, 0);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.State, 1);
    EXPECT_EQ(hooks.menuRefreshes, (std::vector<int>{0, 0}));
}

// An image receive cut short by a lost port must not take the next connection's lines for block
// bytes: the identification reply would never be read.
TEST_F(Ports, OpenPortDisarmsAnImageReceiveTheLostLinkLeftHalfWay)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    rec.Dump.DumpState = 3;
    rec.Dump.DumpActive = -1;
    rec.Dump.DumpBuffer = QByteArrayLiteral("\x01\x01\xfe");
    LinkFor(0).dumpStep = 1;
    port.vanish();
    tick();
    ASSERT_FALSE(LinkFor(0).portOpen());

    QString error;
    ASSERT_EQ(OpenPort(0, 1, 19200, error), 0);
    port.clearWritten();
    port.feed("Brillon-6 S/N 1234\r\n");
    tick();
    EXPECT_EQ(rec.Dump.DumpState, 0);
    EXPECT_EQ(rec.Dump.DumpActive, 0);
    EXPECT_TRUE(rec.Dump.DumpBuffer.isEmpty());
    EXPECT_EQ(LinkFor(0).dumpStep, 0);
    EXPECT_TRUE(port.written().isEmpty()) << "no request or refusal of a block";
    EXPECT_EQ(terminalLines(), QStringList{QStringLiteral("Brillon-6 S/N 1234")});
}

// ---- Probing -----------------------------------------------------------------------------

TEST_F(Ports, PortExistsProbesWithoutDisturbingAWindow)
{
    EXPECT_TRUE(PortExists(1));
    EXPECT_TRUE(factory.ports().empty()); // the probe's port is gone again
    EXPECT_FALSE(PortExists(7));          // no device under that number
    EXPECT_FALSE(PortExists(0));
    EXPECT_FALSE(PortExists(40));

    factory.setBusy(QStringLiteral("/dev/fakeB"));
    EXPECT_TRUE(PortExists(2)); // held by another program

    // Held by one of our windows: present, and that window's port is left alone.
    FakeSerialPort& port = openWindow(0, 1);
    EXPECT_TRUE(PortExists(1));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.openCount(), 1);
    EXPECT_EQ(port.closeCount(), 0);
    EXPECT_EQ(factory.ports().size(), 1u);

    factory.setAbsent(QStringLiteral("/dev/fakeB"));
    EXPECT_FALSE(PortExists(2));
}

} // namespace
