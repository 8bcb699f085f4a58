// The connect dialog's controller on in-memory ports and the simulated wait clock: the lists it
// loads, its captions and enabled controls before, during and after a search, Stop, Close
// storing nothing, the refusals before any port is touched, and the no-identification path.
#include "PseudoTerminal.h"
#include "TempSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/ConnectDialogModel.h"
#include "link/FakeSerialPort.h"
#include "link/Ports.h"
#include "link/Terminal.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace connect_dialog_model_test {

constexpr int kSlot = 3;

struct MenuHooks : LinkHooks {
    int menus = 0;
    void updateInstrumentMenu(int) override { ++menus; }
};

class ConnectDialogModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Devices 1, 3 and 4 are there; 2 was seen once and is gone.
        SetSerialDeviceLister([] {
            return QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/ttyACM1")};
        });
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), QStringLiteral("/dev/ttyUSB0"));
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("2"), QStringLiteral("/dev/ttyUSB7"));
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("3"), QStringLiteral("/dev/ttyS2"));
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("4"), QStringLiteral("/dev/ttyACM1"));
        factory.setAbsent(QStringLiteral("/dev/ttyUSB7"));
        ResetLink(kSlot);
        LinkFor(kSlot).setHooks(&hooks);
        setWaitClock(&clock);
        ui.install();
    }
    void TearDown() override
    {
        setWaitClock(nullptr);
        ResetLink(kSlot);
        SetSerialDeviceLister({});
    }

    int portsOpened() const
    {
        int n = 0;
        for (FakeSerialPort* p : factory.ports())
            n += p->openCount();
        return n;
    }

    // The window is connected on Com 1 at 9600.
    WindowRecord& connectedOnCom1()
    {
        QString error;
        EXPECT_EQ(OpenPort(kSlot, 1, 9600, error), 0);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.PortNumber = 1;
        rec.BaudRate = 9600;
        rec.Connected = -1;
        return rec;
    }

    // Nothing of the dialog's three choices is stored.
    bool nothingStored() const
    {
        for (const char* key : {"Port", "Baud", "LoadCal"})
            if (HasSetting(QStringLiteral("Connection"), QString::fromLatin1(key)))
                return false;
        return true;
    }

    test::TempSettings settings;
    FakeSerialPortFactory factory;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    MenuHooks hooks;
};

TEST_F(ConnectDialogModelTest, LoadListsTheExistingPortsAscendingWithTheirDevices)
{
    ConnectDialogModel m(kSlot);
    m.load();
    EXPECT_EQ(m.portItems, QStringList({QStringLiteral("Com 1 (ttyUSB0)"), QStringLiteral("Com 3 (ttyS2)"),
                                        QStringLiteral("Com 4 (ttyACM1)")}));
    EXPECT_EQ(m.portText, QStringLiteral("Com 1 (ttyUSB0)")) << "no stored port: the first entry";
    EXPECT_EQ(m.baudItems, QStringList({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
                                        QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")}));
    EXPECT_EQ(m.baudText, QStringLiteral("9600"));
    EXPECT_TRUE(m.loadCal);
    EXPECT_EQ(m.instrumentItems,
              QStringList({QStringLiteral("Brillon-6"), QStringLiteral("Brillon-4"), QStringLiteral("Brillon-2"),
                           QStringLiteral("Merlin"), QStringLiteral("Osprey"), QStringLiteral("Raptor"),
                           QStringLiteral("Harrier-2"), QStringLiteral("unknown")}));
    EXPECT_EQ(m.instrumentText, QStringLiteral("unknown"));
    EXPECT_EQ(m.statusText, QStringLiteral(" No Connection"));
    EXPECT_EQ(m.cancelCaption, QStringLiteral("Close"));
    EXPECT_TRUE(m.choicesEnabled);
    EXPECT_TRUE(m.searchEnabled());
    EXPECT_EQ(WindowRecords(kSlot).ConnectStatus, kConnectStopped);
    EXPECT_EQ(m.listedPorts(), (QList<int>{1, 3, 4}));
}

TEST_F(ConnectDialogModelTest, LoadTakesTheStoredChoices)
{
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("Port"), QStringLiteral("Com 3"));
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("Baud"), QStringLiteral("57600"));
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("LoadCal"), QStringLiteral("0"));
    ConnectDialogModel m(kSlot);
    m.load();
    EXPECT_EQ(m.portText, QStringLiteral("Com 3 (ttyS2)"));
    EXPECT_EQ(m.chosenPort(), 3);
    EXPECT_EQ(m.baudText, QStringLiteral("57600"));
    EXPECT_FALSE(m.loadCal);

    // A stored port whose device has gone stays chosen, shown as absent.
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("Port"), QStringLiteral("Com 2"));
    m.load();
    EXPECT_EQ(m.portText, QStringLiteral("Com 2 (ttyUSB7, absent)"));
}

TEST_F(ConnectDialogModelTest, OpeningWithoutIdentifyingGreysSearchAndTheCalibrationChoice)
{
    ConnectDialogModel m(kSlot);
    m.load();
    m.noQueryClicked(true);
    EXPECT_FALSE(m.searchEnabled());
    EXPECT_FALSE(m.loadCalEnabled());
    m.noQueryClicked(false);
    EXPECT_TRUE(m.searchEnabled());
    EXPECT_TRUE(m.loadCalEnabled());
}

TEST_F(ConnectDialogModelTest, ConnectIsRefusedBeforeAnyPortIsTouched)
{
    ConnectDialogModel m(kSlot);
    m.load();
    m.portText.clear();
    m.connectClicked();
    m.portText = m.portItems.first();
    m.loadCal = false; // and no calibration loaded
    m.connectClicked();
    EXPECT_EQ(ui.errors(), QStringList({QStringLiteral("Please select a Com Port and Baud Rate, or click Search."),
                                        QStringLiteral("No calibration file is loaded.  Load an appropriate calibration "
                                                       "file, or select the 'Load Calibration from Instrument' option.")}));
    EXPECT_EQ(portsOpened(), 0);
    EXPECT_EQ(WindowRecords(kSlot).ConnectStatus, kConnectStopped);
    EXPECT_FALSE(m.unloaded);
}

TEST_F(ConnectDialogModelTest, WithoutIdentifyingTheChosenPortOpensAsTheChosenType)
{
    ConnectDialogModel m(kSlot);
    int terminalShown = -1, closed = 0;
    m.showTerminal = [&](int slot) { terminalShown = slot; };
    m.closeWindow = [&] { ++closed; };
    m.load();
    m.noQueryClicked(true);
    m.portText = QStringLiteral("Com 4 (ttyACM1)");
    m.baudText = QStringLiteral("38400");
    m.instrumentText = QStringLiteral("Osprey");
    m.connectClicked();

    const WindowRecord& rec = WindowRecords(kSlot);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rec.Connected, -1);
    EXPECT_EQ(rec.InstType, 4);
    EXPECT_EQ(rec.InstModel, QStringLiteral("Osprey"));
    EXPECT_EQ(rec.PortNumber, 4);
    EXPECT_EQ(rec.BaudRate, 38400);
    EXPECT_EQ(rec.SerialNumber, QString());
    EXPECT_EQ(rec.FirmwareVersion, QString());
    EXPECT_EQ(OpenPortDevice(kSlot), QStringLiteral("/dev/ttyACM1"));
    EXPECT_TRUE(m.unloaded);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(terminalShown, kSlot);
    EXPECT_GE(hooks.menus, 1);
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 4"));
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Baud")), QStringLiteral("38400"));
}

TEST_F(ConnectDialogModelTest, APortThatWillNotOpenIsReportedAndTheDialogStays)
{
    factory.setBusy(QStringLiteral("/dev/ttyS2"));
    ConnectDialogModel m(kSlot);
    m.load();
    m.noQueryClicked(true);
    m.portText = QStringLiteral("Com 3 (ttyS2)");
    m.connectClicked();
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].startsWith(QStringLiteral("Com 3 (ttyS2) can not be opened. "))) << ui.errors()[0].toStdString();
    EXPECT_TRUE(ui.errors()[0].endsWith(QLatin1Char('.')));
    EXPECT_FALSE(m.unloaded);
    EXPECT_EQ(WindowRecords(kSlot).Connected, 0);
}

// The boxes can be typed into: a port or rate text that names no port or no rate is no choice,
// in either path, and it is refused before the window's open port is touched. A port text that
// names no serial port says so, quoting it.
TEST_F(ConnectDialogModelTest, APortOrRateThatNamesNothingIsRefusedAndTheOpenPortStays)
{
    struct Case {
        const char* port;
        const char* baud;
        const char* message = "Please select a Com Port and Baud Rate, or click Search.";
    };
    const char* const notAPort = "\"serial\" is no serial port. Choose a port from the list, or type \"Com\" and its "
                                 "number (Com 3), the number alone, or the path of a serial device (/dev/ttyUSB0).";
    const Case cases[] = {
        {"Com 4 (ttyACM1)", ""},          {"Com 4 (ttyACM1)", "fast"},  {"Com 4 (ttyACM1)", "0"},
        {"Com 4 (ttyACM1)", "-9600"},     {"Com 4 (ttyACM1)", "1e12"},  {"Com 4 (ttyACM1)", "99999999999"},
        {"", "9600"},                     {"   ", "9600"},              {"serial", "9600", notAPort},
        {"/no-such-folder/ttyUSB9", "9600", "\"/no-such-folder/ttyUSB9\" is no serial port: there is no such device."},
        {"Com 32", "9600", "\"Com 32\" is no serial port: the ports are numbered 1 to 31."},
    };
    for (bool identify : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.port) + " / " + c.baud + (identify ? " identifying" : " opening only"));
            ResetLink(kSlot);
            LinkFor(kSlot).setHooks(&hooks);
            WindowRecord& rec = connectedOnCom1();
            rec.CalLoaded = -1;
            const int opened = portsOpened();
            ui.clear();

            ConnectDialogModel m(kSlot);
            m.load();
            m.noQueryClicked(!identify);
            m.portText = QString::fromLatin1(c.port);
            m.baudText = QString::fromLatin1(c.baud);
            m.connectClicked();

            EXPECT_EQ(ui.errors(), QStringList{QString::fromLatin1(c.message)});
            EXPECT_EQ(portsOpened(), opened);
            EXPECT_EQ(OpenPortDevice(kSlot), QStringLiteral("/dev/ttyUSB0"));
            EXPECT_EQ(rec.Connected, -1);
            EXPECT_FALSE(m.unloaded);
        }
    }
}

TEST_F(ConnectDialogModelTest, ARateTextIsReadFromItsFirstDigits)
{
    ConnectDialogModel m(kSlot);
    for (const auto& [text, rate] : std::vector<std::pair<const char*, int>>{
             {"19200", 19200}, {"19200 baud", 19200}, {" 4800", 4800}, {"9600.4", 9600}, {"2147483647", 2147483647},
             {"2147483648", 0}, {"x9600", 0}}) {
        m.baudText = QString::fromLatin1(text);
        EXPECT_EQ(m.chosenBaud(), rate) << text;
    }
}

// Opening another port without identifying closes the window's port first; when the new one will
// not open, the window is left with no connection, not with a record that says it is connected.
TEST_F(ConnectDialogModelTest, AFailedOpenLeavesTheWindowUnconnected)
{
    WindowRecord& rec = connectedOnCom1();
    rec.InstType = 0;
    rec.State = 3;
    factory.setBusy(QStringLiteral("/dev/ttyS2"));

    ConnectDialogModel m(kSlot);
    m.load();
    EXPECT_EQ(m.statusText, QStringLiteral(" Brillon-6 connected"));
    const int menusBefore = hooks.menus;
    m.noQueryClicked(true);
    m.portText = QStringLiteral("Com 3 (ttyS2)");
    m.baudText = QStringLiteral("19200");
    m.connectClicked();

    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].startsWith(QStringLiteral("Com 3 (ttyS2) can not be opened. ")));
    EXPECT_FALSE(LinkFor(kSlot).portOpen());
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.PortNumber, 0);
    EXPECT_EQ(rec.State, 1);
    EXPECT_EQ(m.statusText, QStringLiteral(" No Connection"));
    EXPECT_GT(hooks.menus, menusBefore);
    EXPECT_FALSE(m.unloaded);
}

// The captions while a search runs, Stop ending it within one pass, then Close storing nothing.
TEST_F(ConnectDialogModelTest, StopEndsASearchAndCloseThenStoresNothing)
{
    ConnectDialogModel m(kSlot);
    m.load();
    QStringList captionsSeen;
    bool disabledDuringSearch = true;
    qint64 stoppedAt = -1;
    int yieldsAfterStop = 0;
    clock.onYield = [&](qint64 now) {
        if (!captionsSeen.contains(m.cancelCaption))
            captionsSeen << m.cancelCaption;
        if (stoppedAt < 0) {
            disabledDuringSearch = disabledDuringSearch && !m.choicesEnabled;
            if (now >= 4500) { // the second rate of the first port
                m.cancelClicked();
                stoppedAt = now;
                EXPECT_EQ(m.cancelCaption, QStringLiteral("Close")) << "Stop turns into Close at once";
            }
        } else {
            ++yieldsAfterStop;
        }
    };
    m.searchClicked();

    EXPECT_EQ(captionsSeen.first(), QStringLiteral("Stop"));
    EXPECT_TRUE(disabledDuringSearch);
    EXPECT_LE(yieldsAfterStop, 1) << "the search gives up within one pass of its wait";
    EXPECT_EQ(m.cancelCaption, QStringLiteral("Close"));
    EXPECT_TRUE(m.choicesEnabled);
    EXPECT_FALSE(m.unloaded);
    EXPECT_EQ(WindowRecords(kSlot).ConnectStatus, kConnectStopped);
    EXPECT_FALSE(LinkFor(kSlot).portOpen());
    EXPECT_TRUE(ui.errors().isEmpty()) << "a stopped search says nothing";

    int closed = 0;
    m.closeWindow = [&] { ++closed; };
    m.cancelClicked();
    EXPECT_TRUE(m.unloaded);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(nothingStored());
}

// Whoever runs the dialog's Connect for the operator (the workbench reading the instrument's
// calibration) hears from it whether the operator stopped the attempt; a refused choice is no
// stop.
TEST_F(ConnectDialogModelTest, ConnectSaysWhetherTheOperatorStoppedIt)
{
    ConnectDialogModel m(kSlot);
    m.load();
    m.portText.clear();
    EXPECT_TRUE(m.connectClicked()) << "refused before any attempt";

    m.load();
    m.loadCal = true;
    bool stopped = false;
    clock.onYield = [&](qint64 now) {
        if (!stopped && now >= 1000) {
            m.cancelClicked();
            stopped = true;
        }
    };
    EXPECT_FALSE(m.connectClicked());
    EXPECT_TRUE(stopped);
    EXPECT_EQ(WindowRecords(kSlot).ConnectStatus, kConnectStopped);

    // The next attempt starts afresh: an instrument that never answers is no stop.
    clock.onYield = nullptr;
    EXPECT_TRUE(m.connectClicked());
}

TEST_F(ConnectDialogModelTest, AFruitlessSearchTriesTheListedPortsInOrderAndSaysSo)
{
    ConnectDialogModel m(kSlot);
    m.load();
    QStringList devices;
    clock.onYield = [&](qint64) {
        const QString d = OpenPortDevice(kSlot);
        if (!d.isEmpty() && (devices.isEmpty() || devices.last() != d))
            devices << d;
    };
    m.searchClicked();
    EXPECT_EQ(devices, QStringList({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS2"),
                                    QStringLiteral("/dev/ttyACM1")}));
    EXPECT_EQ(ui.errors(), QStringList({QStringLiteral("No instrument was detected.")}));
    EXPECT_EQ(m.cancelCaption, QStringLiteral("Close"));
    // The last probed port stays open, with no instrument.
    EXPECT_EQ(m.statusText, QStringLiteral(" Port open, no instrument"));
}

TEST_F(ConnectDialogModelTest, TheCloseBoxStopsARunningAttemptAndClosesOtherwise)
{
    ConnectDialogModel m(kSlot);
    int closed = 0;
    m.closeWindow = [&] { ++closed; };
    m.load();
    bool pressed = false;
    clock.onYield = [&](qint64 now) {
        if (!pressed && now >= 500) {
            pressed = true;
            m.closeBoxClicked();
            EXPECT_EQ(closed, 0) << "the dialog stays while the attempt unwinds";
        }
    };
    m.connectClicked();
    EXPECT_EQ(WindowRecords(kSlot).ConnectStatus, kConnectStopped);
    EXPECT_EQ(closed, 0);
    m.closeBoxClicked();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(nothingStored());
}

TEST_F(ConnectDialogModelTest, StatusFollowsTheWindowRecord)
{
    ConnectDialogModel m(kSlot);
    m.load();
    WindowRecord& rec = WindowRecords(kSlot);
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 3, 19200, error), 0);
    rec.PortNumber = 3;
    rec.BaudRate = 19200;
    m.updateStatus();
    EXPECT_EQ(m.statusText, QStringLiteral(" Port open, no instrument"));
    EXPECT_EQ(m.portText, QStringLiteral("Com 3 (ttyS2)"));
    EXPECT_EQ(m.baudText, QStringLiteral("19200"));
    rec.Connected = -1;
    rec.InstType = 6;
    m.updateStatus();
    EXPECT_EQ(m.statusText, QStringLiteral(" Harrier-2 connected"));
    EXPECT_EQ(m.instrumentText, QStringLiteral("Harrier-2"));
    m.setInstrumentTypeBox(42);
    EXPECT_EQ(m.instrumentText, QStringLiteral("unknown"));
}

// What the operator types in the port box: "Com N", a bare number or a device path. A path is read
// as a path, never as the first number in it (a pseudo-terminal /dev/pts/N is not Com N, a link
// named sim12 is not Com 12, a link without digits is not refused); a new device takes the lowest
// free number, keeps it, joins the list and is stored as "Com N". A link to a device that has a
// number is that device: it opens under that number.
TEST_F(ConnectDialogModelTest, ATypedPortOpensTheDeviceItNames)
{
    QTemporaryDir dir;
    test::PseudoTerminal pty;
    test::PseudoTerminal pty12;
    test::PseudoTerminal ptySim;
    ASSERT_FALSE(pty.path().isEmpty() || pty12.path().isEmpty() || ptySim.path().isEmpty());
    const QString sim12 = dir.filePath(QStringLiteral("sim12"));
    const QString simLink = dir.filePath(QStringLiteral("quillmark-sim"));
    const QString toPty = dir.filePath(QStringLiteral("to-first-pty"));
    ASSERT_TRUE(QFile::link(pty12.path(), sim12));
    ASSERT_TRUE(QFile::link(ptySim.path(), simLink));
    ASSERT_TRUE(QFile::link(pty.path(), toPty));
    struct Case {
        QString typed;
        int port;
        QString device;
    };
    // Com 1-4 are taken (Com 2's device is gone): new devices take 5, 6 and 7 in turn.
    const QList<Case> cases = {
        {QStringLiteral("Com 3"), 3, QStringLiteral("/dev/ttyS2")},
        {QStringLiteral("com4"), 4, QStringLiteral("/dev/ttyACM1")},
        {QStringLiteral("3"), 3, QStringLiteral("/dev/ttyS2")},
        {QStringLiteral("ttyACM1"), 4, QStringLiteral("/dev/ttyACM1")},
        {QStringLiteral("/dev/ttyUSB0"), 1, QStringLiteral("/dev/ttyUSB0")},
        {pty.path(), 5, pty.path()},
        {pty.path(), 5, pty.path()},
        {toPty, 5, pty.path()},
        {sim12, 6, sim12},
        {simLink, 7, simLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ResetLink(kSlot);
        LinkFor(kSlot).setHooks(&hooks);
        ui.clear();
        ConnectDialogModel m(kSlot);
        m.load();
        m.noQueryClicked(true);
        m.portText = c.typed;
        m.baudText = QStringLiteral("19200");
        m.connectClicked();

        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(WindowRecords(kSlot).Connected, -1);
        EXPECT_EQ(WindowRecords(kSlot).PortNumber, c.port);
        EXPECT_EQ(OpenPortDevice(kSlot), c.device);
        EXPECT_EQ(PortDevice(c.port), c.device);
        EXPECT_TRUE(m.listedPorts().contains(c.port));
        EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), PortName(c.port));
        EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QString::number(c.port)), c.device);
    }
    // A new device is listed the next time too, under its number.
    ResetLink(kSlot);
    ConnectDialogModel again(kSlot);
    again.load();
    EXPECT_EQ(again.listedPorts(), (QList<int>{1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(again.portText, PortDisplayName(7));
}

// The same through a search's single probe (Connect with identification): the typed path is the
// port probed, and a refused text never reaches a port.
TEST_F(ConnectDialogModelTest, ConnectProbesTheTypedPath)
{
    test::PseudoTerminal pty;
    ConnectDialogModel m(kSlot);
    m.load();
    m.portText = pty.path();
    m.baudText = QStringLiteral("19200");
    QStringList probed;
    clock.onYield = [&](qint64) {
        const QString d = OpenPortDevice(kSlot);
        if (!d.isEmpty() && !probed.contains(d))
            probed << d;
    };
    m.connectClicked();
    EXPECT_EQ(probed, QStringList{pty.path()});
    EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("5")), pty.path());
    EXPECT_EQ(WindowRecords(kSlot).PortNumber, 0) << "nothing answered on it, and it was closed again";
}

class CaptionServices : public NoDataWindowServices {
public:
    QString windowCaption(int slot) override { return slot == 1 ? QStringLiteral(" Port 4 - Quillmark") : QString(); }
};

// A port another data window holds is refused naming that window, in both paths of Connect,
// and the window that asked stays unconnected.
TEST_F(ConnectDialogModelTest, APortAnotherWindowHoldsIsRefusedNamingThatWindow)
{
    constexpr int kOther = 1;
    ResetLink(kOther);
    QString error;
    ASSERT_EQ(OpenPort(kOther, 4, 9600, error), 0);
    CaptionServices services;
    for (bool named : {false, true}) {
        setDataWindowServices(named ? &services : nullptr);
        const QString holder = named ? QStringLiteral("It is in use by the data window \"Port 4\".")
                                     : QStringLiteral("It is in use by data window 2.");
        for (bool identify : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "numbered") + (identify ? " identifying" : " opening only"));
            ui.clear();
            ConnectDialogModel m(kSlot);
            m.load();
            m.noQueryClicked(!identify);
            m.portText = QStringLiteral("/dev/ttyACM1");
            m.baudText = QStringLiteral("19200");
            m.connectClicked();
            const QString expected = identify ? QStringLiteral("Port 4 could not be opened. ") + holder
                                              : QStringLiteral("Com 4 (ttyACM1) can not be opened. ") + holder;
            EXPECT_EQ(ui.errors(), QStringList{expected});
            EXPECT_FALSE(LinkFor(kSlot).portOpen());
            EXPECT_EQ(WindowRecords(kSlot).Connected, 0);
            EXPECT_FALSE(m.unloaded);
        }
    }
    setDataWindowServices(nullptr);
    EXPECT_TRUE(LinkFor(kOther).portOpen()) << "the holder's link is left alone";
    ResetLink(kOther);
}

// The list holds every numbered port that is there: the system's, those the "Ports" section
// maps, and the devices QUILLMARK_EXTRA_PORTS names (numbered as they are first seen).
TEST_F(ConnectDialogModelTest, TheListHoldsTheMappedPortsAndTheDevicesOfTheEnvironment)
{
    QTemporaryDir dir;
    test::PseudoTerminal pinned, simulated;
    const QString pinnedLink = dir.filePath(QStringLiteral("pinned"));
    const QString simLink = dir.filePath(QStringLiteral("quillmark-sim"));
    ASSERT_TRUE(QFile::link(pinned.path(), pinnedLink));
    ASSERT_TRUE(QFile::link(simulated.path(), simLink));
    SaveSetting(QStringLiteral("Ports"), QStringLiteral("9"), pinnedLink);
    qputenv("QUILLMARK_EXTRA_PORTS", (simLink + QStringLiteral(":/no-such-folder/sim")).toLocal8Bit());
    ConnectDialogModel m(kSlot);
    m.load();
    qunsetenv("QUILLMARK_EXTRA_PORTS");
    EXPECT_EQ(m.portItems, QStringList({QStringLiteral("Com 1 (ttyUSB0)"), QStringLiteral("Com 3 (ttyS2)"),
                                        QStringLiteral("Com 4 (ttyACM1)"), QStringLiteral("Com 5 (") + simLink + QLatin1Char(')'),
                                        QStringLiteral("Com 9 (") + pinnedLink + QLatin1Char(')')}));
    EXPECT_EQ(m.listedPorts(), (QList<int>{1, 3, 4, 5, 9})) << "the search order";
    EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("5")), simLink);
}

// The stored port stays in the "Com N" form: a text left in the box that names no numbered port
// is not stored in its place.
TEST_F(ConnectDialogModelTest, OnlyANumberedPortIsStored)
{
    test::PseudoTerminal pty;
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("Port"), QStringLiteral("Com 3"));
    for (const QString& text : {pty.path(), QStringLiteral("serial"), QStringLiteral("Com 40")}) {
        SCOPED_TRACE(text.toStdString());
        ConnectDialogModel m(kSlot);
        m.load();
        m.portText = text;
        DialogResult = 1;
        m.unload();
        EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 3"));
    }
    ConnectDialogModel m(kSlot);
    m.load();
    m.portText = QStringLiteral("ttyACM1");
    DialogResult = 1;
    m.unload();
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 4"));
}

} // namespace connect_dialog_model_test
