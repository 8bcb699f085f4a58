// Two data windows, each on its own simulated instrument, driven through their windows' own
// commands and timers: one is started while the other stays stopped, each instrument hears only
// its own window, and closing one window leaves the other connected and untouched.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "NamedChild.h"
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;
using qm::test::Named;

namespace {

class TwoWindows : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        SetSerialDeviceLister([] { return QStringList(); });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder());
        setSerialPortFactory(nullptr); // the real serial ports
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        InstallCalibrationFileAccess();
        lastCalFile_ = LastCalFile;
        LastCalFile.clear();
        InstallDataWindows(windowManager());
        windowManager().endProgram = [this] { ++programEnds; };
        SimulatorTest::SetUp();
    }

    void TearDown() override
    {
        harness.stop();
        windowManager().discardAll();
        windowManager().makeView = {};
        windowManager().endProgram = {};
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setSerialPortFactory(nullptr);
        SetSerialDeviceLister({});
        LastCalFile = lastCalFile_;
        SimulatorTest::TearDown();
    }

    qmsim::InstrumentSimulator& addSim(int port, qmsim::Model model)
    {
        qmsim::SimConfig cfg;
        cfg.model = model;
        cfg.speed = 4; // a record every quarter second
        qmsim::InstrumentSimulator& sim = harness.addSim(port, cfg);
        SaveSetting(QString::fromStdString(sim.config().serial.empty() ? std::string("x") : sim.config().serial),
                    QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
        return sim;
    }

    static bool heard(const qmsim::InstrumentSimulator& sim, const std::string& command)
    {
        return std::any_of(sim.commands().begin(), sim.commands().end(),
                           [&](const std::string& c) { return qmsim::lower(c).rfind(qmsim::lower(command), 0) == 0; });
    }

    int openWindow()
    {
        const int slot = windowManager().AllocateWindow();
        if (slot >= 0)
            windowManager().showWindow(slot);
        return slot;
    }

    ScriptedInteraction ui;
    int programEnds = 0;
    QString lastCalFile_;
};

TEST_F(TwoWindows, EachWindowCommandsItsOwnInstrumentAndClosingOneLeavesTheOther)
{
    qmsim::InstrumentSimulator& first = addSim(1, qmsim::Model::Brillon6);
    qmsim::InstrumentSimulator& second = addSim(2, qmsim::Model::Brillon2);
    ASSERT_EQ(openWindow(), 0);
    ASSERT_EQ(openWindow(), 1);
    for (int slot : {0, 1}) {
        ConnectChoices choices;
        choices.port = slot + 1;
        choices.baud = 19200;
        ASSERT_TRUE(DoConnect(slot, choices)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(WindowRecords(0).SerialNumber, QStringLiteral("BR6-1234"));
    EXPECT_EQ(WindowRecords(1).SerialNumber, QStringLiteral("R2-1234"));
    EXPECT_EQ(windowManager().window(1)->Caption, QStringLiteral("R2-1234 - Quillmark"));

    // Start the first window only, through its own command.
    first.clearLog();
    second.clearLog();
    windowManager().window(0)->startCommand();
    ASSERT_EQ(waitUntil([] { return WindowRecords(0).State == 3; }, 15000), WaitOutcome::Done)
        << "state " << WindowRecords(0).State;
    pauseFor(600);
    EXPECT_EQ(WindowRecords(0).State, 3);
    EXPECT_NE(WindowRecords(1).State, 3);
    EXPECT_EQ(first.state(), qmsim::SimState::Sampling);
    EXPECT_EQ(second.state(), qmsim::SimState::Stopped);
    EXPECT_TRUE(heard(first, "START"));
    EXPECT_TRUE(second.commands().empty());
    // The windows show their own states.
    auto* w0 = dynamic_cast<DataWindow*>(&windowManager().window(0)->view());
    auto* w1 = dynamic_cast<DataWindow*>(&windowManager().window(1)->view());
    ASSERT_TRUE(w0 && w1);
    EXPECT_EQ(Named<QMenu>(*w0, "Inst_menu")->title(), QStringLiteral("&Brillon-6"));
    EXPECT_EQ(Named<QMenu>(*w1, "Inst_menu")->title(), QStringLiteral("&Brillon-2"));
    EXPECT_EQ(Named<QLineEdit>(*w0, "Status_Box")->text(), QStringLiteral("Sampling"));
    EXPECT_NE(Named<QLineEdit>(*w1, "Status_Box")->text(), QStringLiteral("Sampling"));

    // Stop the second (already stopped) one: only its instrument hears it.
    first.clearLog();
    windowManager().window(1)->stopCommand();
    pauseFor(600);
    EXPECT_TRUE(heard(second, "STOP"));
    EXPECT_FALSE(heard(first, "STOP"));
    EXPECT_EQ(first.state(), qmsim::SimState::Sampling);

    // Close the first window, putting its instrument to sleep: the second stays connected and
    // hears nothing.
    const int16_t secondState = static_cast<int16_t>(WindowRecords(1).State);
    second.clearLog();
    // Start opened a recording: its data are not kept ("No"), then the instrument is put to
    // sleep ("Yes").
    ui.queueAnswer(0);
    ui.queueAnswer(1);
    windowManager().window(0)->closeWindowCommand();
    EXPECT_FALSE(windowManager().WindowInUse(0));
    EXPECT_TRUE(heard(first, "SLEEP") || heard(first, "STOP"));
    EXPECT_EQ(ui.questions(),
              (QStringList{QStringLiteral("The graph contains unsaved data from Brillon-6 BR6-1234.  Save the data before "
                                          "proceeding?"),
                           QStringLiteral("Put the Brillon-6 to sleep before disconnecting?")}));
    pauseFor(300);
    EXPECT_TRUE(windowManager().WindowInUse(1));
    EXPECT_TRUE(LinkFor(1).portOpen());
    EXPECT_EQ(WindowRecords(1).Connected, -1);
    EXPECT_EQ(WindowRecords(1).State, secondState);
    EXPECT_TRUE(second.commands().empty());
    EXPECT_EQ(programEnds, 0);
}

} // namespace
