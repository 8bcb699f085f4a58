// Ports by path against a simulated instrument on a real pseudo-terminal, through the connect
// dialog and the real serial port: a fresh profile finds the simulator the way `./run.sh
// --simulate` hands it over (its link named in QUILLMARK_EXTRA_PORTS) and Search connects to it;
// the simulator's /dev/pts path typed into the port box connects; a port another window holds is
// refused naming that window. The simulator and the window's tick run on timers of this thread,
// so they keep going inside every wait the dialog starts.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "calibration/CalibrationFile.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/LinkWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace ports_by_path_e2e_test {

constexpr int kSlot = 1;
constexpr int kOther = 4;

class PortsByPathE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        // The machine's own serial ports are not part of these tests (a search would probe them
        // first); the devices of QUILLMARK_EXTRA_PORTS are listed whatever the system lists.
        SetSerialDeviceLister([] { return QStringList(); });
        qunsetenv("QUILLMARK_EXTRA_PORTS");
        // Calibrations read from the instrument go to a folder of the test's own; nothing about
        // ports or connections is in the profile.
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder() + QLatin1Char('/'));
        for (int slot : {kSlot, kOther}) {
            ResetLink(slot);
            InstallLinkWindowHooks(slot);
        }
        ui.install();
        InstallCalibrationFileAccess();
        harness.tickSlot(kSlot);
        harness.tickSlot(kOther);
        SimulatorTest::SetUp();
    }

    void TearDown() override
    {
        harness.stop();
        qunsetenv("QUILLMARK_EXTRA_PORTS");
        for (int slot : {kSlot, kOther}) {
            DestroyTerminal(slot);
            ResetLink(slot);
        }
        SetSerialDeviceLister({});
        SimulatorTest::TearDown();
    }

    // A simulated Brillon-6 at 19200 baud, with its link as run.sh makes it.
    qmsim::InstrumentSimulator& start()
    {
        qmsim::SimConfig cfg;
        cfg.model = qmsim::Model::Brillon6;
        cfg.serial = "BR6-0777";
        cfg.speed = 10;
        sim = &harness.addSim(cfg);
        std::string error;
        EXPECT_TRUE(sim->makeLink(linkPath().toStdString(), &error)) << error;
        return *sim;
    }

    QString linkPath() const { return files.filePath(QStringLiteral("quillmark-sim")); }
    QString slavePath() const { return QString::fromStdString(sim->slavePath()); }

    static QStringList items(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    static void typePort(ConnectForm& f, const QString& text)
    {
        QLineEdit* edit = f.CommPort_Box->lineEdit();
        edit->selectAll();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &release);
        }
    }

    static bool portsSectionEmpty()
    {
        auto s = openSettings();
        s->beginGroup(QStringLiteral("Ports"));
        return s->childKeys().isEmpty();
    }

    WindowRecord& rec() { return WindowRecords(kSlot); }

    QTemporaryDir files;
    ScriptedInteraction ui;
    qmsim::InstrumentSimulator* sim = nullptr;
};

// What `./run.sh --simulate Brillon-6` gives a new user: the simulator's link in
// QUILLMARK_EXTRA_PORTS. Instrument, Connect... lists it with no file edited, and Search finds
// the instrument there and connects.
TEST_F(PortsByPathE2E, AFreshProfileListsTheSimulatorOfRunShAndSearchFindsIt)
{
    start();
    qputenv("QUILLMARK_EXTRA_PORTS", linkPath().toLocal8Bit());
    ASSERT_TRUE(portsSectionEmpty());
    ASSERT_FALSE(HasSetting(QStringLiteral("Connection"), QStringLiteral("Port")));

    ConnectForm f(kSlot);
    f.load();
    f.show();
    const QString entry = QStringLiteral("Com 1 (") + linkPath() + QLatin1Char(')');
    EXPECT_EQ(items(f.CommPort_Box), QStringList{entry});
    EXPECT_EQ(f.CommPort_Box->currentText(), entry);
    ASSERT_TRUE(f.AutoDetect->isEnabled());
    f.AutoDetect->click();

    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.isVisible()) << "a connection closes the dialog";
    EXPECT_EQ(rec().Connected, -1);
    EXPECT_EQ(rec().InstType, TypeBrillon6);
    EXPECT_EQ(rec().SerialNumber, QStringLiteral("BR6-0777"));
    EXPECT_EQ(rec().CalLoaded, -1);
    EXPECT_EQ(rec().PortNumber, 1);
    EXPECT_EQ(rec().BaudRate, 19200);
    EXPECT_EQ(OpenPortDevice(kSlot), linkPath());
    EXPECT_TRUE(std::count(sim->commands().begin(), sim->commands().end(), "ID") >= 1);
    // The number is kept for the next run, and the choice is stored as "Com N".
    EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("1")), linkPath());
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 1"));
}

// The simulator's /dev/pts/N typed into the port box: the instrument there is identified and
// connected under the lowest free number, whatever N is.
TEST_F(PortsByPathE2E, TheSimulatorsDevicePathTypedInTheBoxConnects)
{
    start();
    ConnectForm f(kSlot);
    f.load();
    f.show();
    ASSERT_TRUE(items(f.CommPort_Box).isEmpty());
    typePort(f, slavePath());
    f.BAUD_box->setCurrentText(QStringLiteral("19200"));
    f.OK->click();

    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(rec().Connected, -1);
    EXPECT_EQ(rec().InstType, TypeBrillon6);
    EXPECT_EQ(rec().PortNumber, 1);
    EXPECT_EQ(OpenPortDevice(kSlot), slavePath());
    EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("1")), slavePath());
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 1"));
}

// Another data window has the simulator's line open (through its link): asking for it in this
// window, by its number or by the device's own path, says which window has it instead of the
// system's "Permission error while locking the device", and leaves the other window's link alone.
TEST_F(PortsByPathE2E, APortAnotherWindowHoldsIsRefusedNamingThatWindow)
{
    start();
    SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), linkPath());
    QString error;
    ASSERT_EQ(OpenPort(kOther, 1, 19200, error), 0) << error.toStdString();
    WindowRecords(kOther).PortNumber = 1;

    struct Case {
        QString typed;
        bool identify;
        QString message;
    };
    const QString holder = QStringLiteral("It is in use by data window ") + QString::number(kOther + 1) + QLatin1Char('.');
    const QList<Case> cases = {
        {QStringLiteral("Com 1"), true, QStringLiteral("Port 1 could not be opened. ") + holder},
        // The device's own path is the same port as its link: Com 1, under the link's path.
        {slavePath(), true, QStringLiteral("Port 1 could not be opened. ") + holder},
        {slavePath(), false, QStringLiteral("Com 1 (") + linkPath() + QStringLiteral(") can not be opened. ") + holder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.identify ? " identifying" : " opening only"));
        ui.clear();
        ConnectForm f(kSlot);
        f.load();
        f.show();
        if (!c.identify)
            f.NoQueryCheck->click();
        typePort(f, c.typed);
        f.BAUD_box->setCurrentText(QStringLiteral("19200"));
        f.OK->click();
        EXPECT_EQ(ui.errors().join(QLatin1Char('\n')).toStdString(), c.message.toStdString());
        EXPECT_TRUE(f.isVisible()) << "the dialog stays for another choice";
        EXPECT_EQ(rec().Connected, 0);
        EXPECT_FALSE(LinkFor(kSlot).portOpen());
    }
    EXPECT_TRUE(LinkFor(kOther).portOpen());
    // The other window still talks to its instrument.
    LinkFor(kOther).queueOutput(QByteArrayLiteral("ID\r"));
    EXPECT_EQ(waitUntil([&] { return std::count(sim->commands().begin(), sim->commands().end(), "ID") >= 1; }, 3000),
              WaitOutcome::Done);
}

} // namespace ports_by_path_e2e_test
