// The connect dialog, the baud-rate dialog and the terminal window driving the real link
// (QSerialPort, the serial-input tick, the command sender, the reply parser) against simulated
// instruments on pseudo-terminals, in real time. The simulators and the window's tick run on
// timers of this thread, so they keep going inside every wait the dialogs start.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "NamedChild.h"
#include "calibration/CalibrationFile.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/Terminal.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "link/gui/BaudRateForm.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/LinkWindows.h"
#include "link/gui/TermulatorForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace link_dialogs_e2e_test {

constexpr int kSlot = 4;
constexpr int kPort = 9;

class LinkDialogsE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        SetSerialDeviceLister([] { return QStringList(); });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder() + QLatin1Char('/'));
        ResetLink(kSlot);
        InstallLinkWindowHooks(kSlot);
        ui.install();
        InstallCalibrationFileAccess();
        harness.tickSlot(kSlot);
        SimulatorTest::SetUp();
    }

    void TearDown() override
    {
        harness.stop();
        DestroyTerminal(kSlot);
        ResetLink(kSlot);
        SetSerialDeviceLister({});
        SimulatorTest::TearDown();
    }

    // The instrument on the line from now on (the one before is unplugged).
    qmsim::InstrumentSimulator& start(qmsim::SimConfig cfg)
    {
        sim = &harness.replaceSims(kPort, cfg);
        return *sim;
    }

    // The window's port opened on the simulator, as a finished connection leaves it.
    void openOn(int32_t instType, int baud) { harness.openAsConnected(kSlot, kPort, instType, baud); }

    WindowRecord& rec() { return WindowRecords(kSlot); }

    ScriptedInteraction ui;
    qmsim::InstrumentSimulator* sim = nullptr;
};

qmsim::SimConfig config(qmsim::Model model, int baud = 19200)
{
    qmsim::SimConfig cfg;
    cfg.model = model;
    cfg.baud = baud;
    cfg.speed = 10;
    return cfg;
}

TEST_F(LinkDialogsE2E, TheConnectDialogConnectsToTheInstrumentAndKeepsTheChoices)
{
    qmsim::SimConfig cfg = config(qmsim::Model::Brillon2, 38400);
    cfg.serial = "R20421";
    start(cfg);
    ConnectForm f(kSlot);
    f.load();
    f.show();
    ASSERT_EQ(f.CommPort_Box->findText(PortDisplayName(kPort)), 0) << "the simulator's port is listed";
    f.CommPort_Box->setCurrentIndex(0);
    f.BAUD_box->setCurrentText(QStringLiteral("38400"));
    ASSERT_TRUE(f.UploadCal_Check->isChecked());
    f.OK->click();

    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.isVisible()) << "a connection closes the dialog";
    EXPECT_EQ(rec().Connected, -1);
    EXPECT_EQ(rec().InstType, TypeBrillon2);
    EXPECT_EQ(rec().SerialNumber, QStringLiteral("R20421"));
    EXPECT_EQ(rec().CalLoaded, -1);
    EXPECT_EQ(rec().BaudRate, 38400);
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 9"));
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Baud")), QStringLiteral("38400"));
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("LoadCal")), QStringLiteral("1"));
    // The terminal names the connected instrument.
    EXPECT_EQ(test::Named<QMenu>(TerminalFor(kSlot), "Inst_menu")->title(), QStringLiteral("&Brillon-2"));
}

TEST_F(LinkDialogsE2E, StopEndsARealSearchAtOnceAndCloseStoresNothing)
{
    start(config(qmsim::Model::Brillon6, 4800)); // the last rate a search tries
    ConnectForm f(kSlot);
    f.load();
    f.show();
    QElapsedTimer t;
    t.start();
    // Timed from the moment Stop is clicked: a busy machine may run the click itself late.
    qint64 stoppedAt = -1;
    QTimer::singleShot(1500, [&] {
        EXPECT_EQ(f.Cancel->text(), QStringLiteral("Stop"));
        stoppedAt = t.elapsed();
        f.Cancel->click();
    });
    f.AutoDetect->click();
    ASSERT_GE(stoppedAt, 0) << "the search ended before Stop was clicked";
    EXPECT_LT(t.elapsed() - stoppedAt, 1000) << "the search gave up within a pass of its wait";
    EXPECT_EQ(f.Cancel->text(), QStringLiteral("Close"));
    EXPECT_EQ(rec().Connected, 0);
    EXPECT_FALSE(LinkFor(kSlot).portOpen());
    f.Cancel->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(HasSetting(QStringLiteral("Connection"), QStringLiteral("Port")));
    EXPECT_FALSE(HasSetting(QStringLiteral("Connection"), QStringLiteral("Baud")));
}

// The rate switch for each family: the dialog offers the family's rates, OK changes the
// instrument's and the port's rate, and the instrument still answers.
TEST_F(LinkDialogsE2E, TheBaudRateDialogSwitchesTheRateAndTheInstrumentStillAnswers)
{
    struct Case {
        qmsim::Model model;
        int32_t type;
        int option; // index of the rate chosen
        int rate;
        int offered;
    };
    const Case cases[] = {
        {qmsim::Model::Brillon6, TypeBrillon6, 4, 57600, 5},
        {qmsim::Model::Merlin, TypeMerlin, 3, 38400, 4},
        {qmsim::Model::Harrier2, TypeHarrier2, 5, 115200, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // The link holds its terminal; the one the last case's ticks made goes before the reset.
        DestroyTerminal(kSlot);
        ResetLink(kSlot);
        InstallLinkWindowHooks(kSlot);
        qmsim::InstrumentSimulator& s = start(config(c.model));
        openOn(c.type, 19200);

        BaudRateForm f(kSlot);
        f.show();
        int offered = 0;
        for (QRadioButton* b : f.Option1)
            offered += b->isVisible() ? 1 : 0;
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(f.chosenCaption(), QStringLiteral("19200"));
        f.Option1[static_cast<size_t>(c.option)]->click();
        f.OKButton->click();

        ASSERT_TRUE(waitFor([&] { return s.baud() == c.rate && rec().PendingCommand.isEmpty(); }, 8000))
            << "instrument at " << s.baud() << ", pending " << rec().PendingCommand.toStdString();
        EXPECT_EQ(rec().BaudRate, c.rate);

        // The instrument answers at the new rate: its firmware comes back.
        rec().FirmwareVersion.clear();
        QString typed;
        for (QChar k : QStringLiteral("VER\r"))
            TerminalTypeKey(kSlot, k.unicode(), typed);
        EXPECT_TRUE(waitFor([&] { return !rec().FirmwareVersion.isEmpty(); }, 5000)) << "no answer at the new rate";
        ClosePort(kSlot);
        pauseFor(100);
    }
}

// Typing in the terminal reaches the instrument and its answer shows in the reply box.
TEST_F(LinkDialogsE2E, TheTerminalTalksToTheInstrument)
{
    start(config(qmsim::Model::Brillon6));
    openOn(TypeBrillon6, 19200);
    TermulatorForm& t = TerminalFor(kSlot);
    t.show();
    for (QChar k : QStringLiteral("ver\r")) {
        QKeyEvent press(QEvent::KeyPress, k == QLatin1Char('\r') ? int(Qt::Key_Return) : int(k.toUpper().unicode()),
                        Qt::NoModifier, QString(k));
        QApplication::sendEvent(test::Named<QLineEdit>(t, "Command_Box"), &press);
    }
    ASSERT_TRUE(waitFor([&] { return sim->commands().size() >= 1; }, 3000));
    EXPECT_EQ(sim->commands().back(), "ver");
    EXPECT_TRUE(waitFor([&] { return !rec().FirmwareVersion.isEmpty(); }, 3000));
    const QPlainTextEdit* response = test::Named<QPlainTextEdit>(t, "Response_Box");
    EXPECT_TRUE(waitFor([&] { return response->toPlainText().contains(QStringLiteral("1.82")); }, 3000))
        << response->toPlainText().toStdString();

    // Its data lines fill the data box.
    test::Named<QRadioButton>(t, "Numerical")->setChecked(true);
    QString typed;
    for (QChar k : QStringLiteral("start\r"))
        TerminalTypeKey(kSlot, k.unicode(), typed);
    EXPECT_TRUE(waitFor([&] { return t.dataText().count(QStringLiteral("\r\n")) >= 2; }, 8000));
    for (QChar k : QStringLiteral("stop\r"))
        TerminalTypeKey(kSlot, k.unicode(), typed);
}

} // namespace link_dialogs_e2e_test
