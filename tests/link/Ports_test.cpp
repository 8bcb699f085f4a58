// Port numbers and their devices, opening, closing and probing a window's port.
#include "PseudoTerminal.h"
#include "TickTestSupport.h"
#include "foundation/OperatorText.h"
#include "foundation/Settings.h"
#include "link/Terminal.h"

#include <QFile>
#include <QTemporaryDir>

using namespace qm;

namespace ports_test {

using namespace qm::test;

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

// ---- What the operator types ------------------------------------------------------------

// Com 1 and Com 2 are taken; the system lists one device it has not numbered yet. Each text is
// read on its own, from that state: a device without a number takes the lowest free one, 3, and
// keeps it; a path is never read as the first number in it.
TEST_F(PortNumbers, WhatATypedPortTextNames)
{
    QTemporaryDir dir;
    test::PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const QString simLink = dir.filePath(QStringLiteral("quillmark-sim")); // no digit in it
    const QString sim12 = dir.filePath(QStringLiteral("sim12"));
    const QString file = dir.filePath(QStringLiteral("notes7.txt"));
    ASSERT_TRUE(QFile::link(pty.path(), simLink));
    ASSERT_TRUE(QFile::link(pty.path(), sim12));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString missing = dir.filePath(QStringLiteral("ttyUSB5"));

    const auto notAPort = [](const QString& t) {
        return QLatin1Char('"') + t
            + QStringLiteral("\" is no serial port. Choose a port from the list, or type \"Com\" and its number "
                             "(Com 3), the number alone, or the path of a serial device (/dev/ttyUSB0).");
    };
    const auto outOfRange = [](const QString& t) {
        return QLatin1Char('"') + t + QStringLiteral("\" is no serial port: the ports are numbered 1 to 31.");
    };
    struct Case {
        QString text;
        int number;          // what TakePortText gives
        QString stored;      // the device then kept under "Ports/3", when one is new
        QString refusal;
    };
    const QList<Case> cases = {
        {QStringLiteral("Com 2"), 2, {}, {}},
        {QStringLiteral("COM2"), 2, {}, {}},
        {QStringLiteral("  com 12 "), 12, {}, {}},
        {QStringLiteral("Com 1 (ttyUSB0)"), 1, {}, {}},
        {QStringLiteral("Com 31"), 31, {}, {}},
        {QStringLiteral("2"), 2, {}, {}},
        {QStringLiteral("31"), 31, {}, {}},
        {QStringLiteral("/dev/ttyUSB0"), 1, {}, {}},                  // known path
        {QStringLiteral("/dev//ttyS0/"), 2, {}, {}},                   // the same, written loosely
        {QStringLiteral("ttyS0"), 2, {}, {}},                          // as the list shows it
        {QStringLiteral("/dev/ttyACM0"), 3, QStringLiteral("/dev/ttyACM0"), {}}, // listed, no number yet
        {pty.path(), 3, pty.path(), {}},                               // a new path, /dev/pts/N
        {simLink, 3, simLink, {}},                                     // a link without digits
        {sim12, 3, sim12, {}},                                         // a link whose name ends in 12
        {QStringLiteral("0"), 0, {}, outOfRange(QStringLiteral("0"))},
        {QStringLiteral("32"), 0, {}, outOfRange(QStringLiteral("32"))},
        {QStringLiteral("Com 0"), 0, {}, outOfRange(QStringLiteral("Com 0"))},
        {QStringLiteral("Com 99999999999"), 0, {}, outOfRange(QStringLiteral("Com 99999999999"))},
        {QStringLiteral("serial"), 0, {}, notAPort(QStringLiteral("serial"))},
        {QStringLiteral("sim12"), 0, {}, notAPort(QStringLiteral("sim12"))},
        {QStringLiteral("Com"), 0, {}, notAPort(QStringLiteral("Com"))},
        {QStringLiteral("Com 3x"), 0, {}, notAPort(QStringLiteral("Com 3x"))},
        {QStringLiteral("-3"), 0, {}, notAPort(QStringLiteral("-3"))},
        {QStringLiteral("3.5"), 0, {}, notAPort(QStringLiteral("3.5"))},
        {missing, 0, {}, QLatin1Char('"') + missing + QStringLiteral("\" is no serial port: there is no such device.")},
        {file, 0, {}, QLatin1Char('"') + file + QStringLiteral("\" is no serial port: it is not a device.")},
        {dir.path(), 0, {}, QLatin1Char('"') + dir.path() + QStringLiteral("\" is no serial port: it is not a device.")},
        {QString(), 0, {}, {}},
        {QStringLiteral("   "), 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        DeleteSetting(QStringLiteral("Ports"));
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), QStringLiteral("/dev/ttyUSB0"));
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("2"), QStringLiteral("/dev/ttyS0"));
        gListed = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0")};

        const PortText read = ReadPortText(c.text);
        EXPECT_EQ(read.refusal, c.refusal);
        EXPECT_EQ(read.empty, c.text.trimmed().isEmpty());
        EXPECT_EQ(read.number, c.stored.isEmpty() ? c.number : 0) << "a new device has no number before it is taken";
        EXPECT_FALSE(HasSetting(QStringLiteral("Ports"), QStringLiteral("3"))) << "reading stores nothing";

        QString refusal;
        EXPECT_EQ(TakePortText(c.text, refusal), c.number);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("3")), c.stored);
        if (!c.stored.isEmpty()) {
            // Known from now on: the same text gives the same number again.
            EXPECT_EQ(ReadPortText(c.text).number, 3);
            EXPECT_EQ(TakePortText(c.text, refusal), 3);
            EXPECT_EQ(PortDevice(3), c.stored);
        }
    }
}

TEST_F(PortNumbers, ADeviceTypedWhenEveryNumberIsTakenIsRefused)
{
    for (int n = 1; n <= kMaxPortNumber; ++n)
        SaveSetting(QStringLiteral("Ports"), QString::number(n), QStringLiteral("/dev/x%1").arg(n));
    test::PseudoTerminal pty;
    QString refusal;
    EXPECT_EQ(TakePortText(pty.path(), refusal), 0);
    EXPECT_EQ(refusal, QLatin1Char('"') + pty.path()
                           + QStringLiteral("\" gets no port number: all 31 stand for other devices. Remove a device "
                                            "that is no longer used from the section \"Ports\" of the settings while "
                                            "the program is closed."));
    EXPECT_EQ(TakePortText(QStringLiteral("/dev/x7"), refusal), 7) << "a known device keeps its number";
}

// QUILLMARK_EXTRA_PORTS names devices the system does not list, such as a simulator's link; the
// listing takes those that exist as the system's own.
TEST_F(PortNumbers, TheListingTakesTheDevicesOfTheEnvironment)
{
    QTemporaryDir dir;
    test::PseudoTerminal pty;
    const QString link = dir.filePath(QStringLiteral("quillmark-sim"));
    ASSERT_TRUE(QFile::link(pty.path(), link));
    const QString gone = dir.filePath(QStringLiteral("ended-sim"));
    gListed = {QStringLiteral("/dev/ttyS0")};
    qputenv("QUILLMARK_EXTRA_PORTS", (gone + QLatin1Char(':') + link + QStringLiteral("::") + link).toLocal8Bit());
    EXPECT_EQ(ExtraPortDevices(), QStringList{link});
    const QList<PortInfo> ports = ListPorts();
    qunsetenv("QUILLMARK_EXTRA_PORTS");
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[1].number, 2);
    EXPECT_EQ(ports[1].device, link);
    EXPECT_TRUE(ports[1].present);
    EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("2")), link) << "the number is kept";
    EXPECT_FALSE(HasSetting(QStringLiteral("Ports"), QStringLiteral("3"))) << "a missing device takes no number";
    EXPECT_TRUE(ExtraPortDevices().isEmpty());
}

// A simulator's link and the pseudo-terminal it points to are one device: whichever the mapping
// met first, the other name gives its number, and the mapping keeps the path as it was written.
TEST_F(PortNumbers, ALinkAndItsTargetAreOnePort)
{
    QTemporaryDir dir;
    test::PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const QString link = dir.filePath(QStringLiteral("quillmark-sim"));
    ASSERT_TRUE(QFile::link(pty.path(), link));
    gListed = {QStringLiteral("/dev/ttyS0")};
    for (const bool linkFirst : {true, false}) {
        SCOPED_TRACE(linkFirst ? "the link first" : "the device first");
        DeleteSetting(QStringLiteral("Ports"));
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), QStringLiteral("/dev/ttyS0"));
        const QString first = linkFirst ? link : pty.path();
        const QString second = linkFirst ? pty.path() : link;
        if (linkFirst) {
            // As ./run.sh --simulate names it: listed as if the system had.
            qputenv("QUILLMARK_EXTRA_PORTS", link.toLocal8Bit());
            ASSERT_EQ(ListPorts().size(), 2);
            qunsetenv("QUILLMARK_EXTRA_PORTS");
        } else {
            QString refusal;
            ASSERT_EQ(TakePortText(first, refusal), 2) << refusal.toStdString();
        }
        EXPECT_EQ(ReadPortText(second).number, 2);
        QString refusal;
        EXPECT_EQ(TakePortText(second, refusal), 2);
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        EXPECT_EQ(AddPortDevice(second), 2);
        qputenv("QUILLMARK_EXTRA_PORTS", second.toLocal8Bit());
        EXPECT_EQ(ListPorts().size(), 2) << "the other name takes no number of its own";
        qunsetenv("QUILLMARK_EXTRA_PORTS");
        EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("2")), first);
        EXPECT_FALSE(HasSetting(QStringLiteral("Ports"), QStringLiteral("3")));
    }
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

class CaptionServices : public NoDataWindowServices {
public:
    QString windowCaption(int slot) override { return slot == 0 ? QStringLiteral("BR6-1234 - Quillmark") : QString(); }
};

// A port that another window of this program holds is refused with the window that has it, not
// with the system's word about a lock; also when the other window opened it through a link.
TEST_F(Ports, APortAnotherWindowHoldsIsRefusedNamingTheWindow)
{
    QTemporaryDir dir;
    test::PseudoTerminal pty;
    const QString link = dir.filePath(QStringLiteral("quillmark-sim"));
    ASSERT_TRUE(QFile::link(pty.path(), link));
    SaveSetting(QStringLiteral("Ports"), QStringLiteral("5"), link);
    SaveSetting(QStringLiteral("Ports"), QStringLiteral("6"), pty.path());

    for (const auto& [held, tried] : std::vector<std::pair<int, int>>{{1, 1}, {5, 6}}) {
        SCOPED_TRACE(tried);
        FakeSerialPort& first = openWindow(0, held);
        const int opens = first.openCount();
        QString error;
        EXPECT_EQ(OpenPort(3, tried, 19200, error), kPortErrorAlreadyOpen);
        EXPECT_EQ(error, QStringLiteral("It is in use by data window 1"));
        EXPECT_FALSE(LinkFor(3).portOpen());
        EXPECT_EQ(WindowHoldingDevice(PortDevice(tried)), 0);
        EXPECT_EQ(WindowHoldingDevice(PortDevice(tried), 0), -1);

        CaptionServices services;
        setDataWindowServices(&services);
        EXPECT_EQ(OpenPort(3, tried, 19200, error), kPortErrorAlreadyOpen);
        setDataWindowServices(nullptr);
        EXPECT_EQ(error, QStringLiteral("It is in use by the data window \"BR6-1234\""));
        EXPECT_EQ(first.openCount(), opens) << "the holder's link is left alone";
        EXPECT_TRUE(first.isOpen());
        EXPECT_TRUE(PortExists(tried));

        // The window that holds it may open it again (at another rate).
        EXPECT_EQ(OpenPort(0, tried, 9600, error), 0) << error.toStdString();
        ClosePort(0);
        EXPECT_EQ(OpenPort(3, tried, 19200, error), 0) << "free again: " << error.toStdString();
        ClosePort(3);
    }
}

TEST(PortMessages, WithFullStop)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Permission error while locking the device", "Permission error while locking the device."},
        {"No such file or directory.", "No such file or directory."},
        {"Is it there?", "Is it there?"},
        {"It is in use ", "It is in use."},
        {"", ""},
    };
    for (const auto& [text, sentence] : cases)
        EXPECT_EQ(WithFullStop(QString::fromLatin1(text)), QString::fromLatin1(sentence)) << text;
}

} // namespace ports_test
