#pragma once
// Data windows on screen over simulated instruments: the program's own windows, connected
// through the Connect logic to simulators on pseudo-terminals, started and stopped by their
// buttons. Each test class of this kind derives from OnScreenE2E.
#include "LiveE2ESupport.h"
#include "NamedChild.h"
#include "calibration/WindowCalFiles.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QToolButton>

namespace qm::livee2e {

class OnScreenE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        SetSerialDeviceLister([] { return QStringList(); });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        InstanceNumber = 1;
        setSerialPortFactory(nullptr);
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        InstallCalibrationFileAccess();
        lastCalFile_ = LastCalFile;
        LastCalFile.clear();
        SigmaParams = DefaultSigmaParams(test::dataPath(QStringLiteral("../data/aStar.csv")));
        BbPrefs = DefaultBbPrefs();
        InstallDataWindows(windowManager());
        windowManager().endProgram = [] {};
        SimulatorTest::SetUp();
    }

    void TearDown() override
    {
        harness.stop();
        for (int s = 0; s < kRecordSlots; ++s)
            if (IsRecording(s))
                EndRecordingOnPortLoss(s);
        windowManager().discardAll();
        windowManager().makeView = {};
        windowManager().endProgram = {};
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        SetSerialDeviceLister({});
        LastCalFile = lastCalFile_;
        SimulatorTest::TearDown();
        setInteraction(nullptr);
    }

    // A simulator streaming as the model does, its calibration reminder put off.
    qmsim::InstrumentSimulator& addSim(int port, qmsim::Model model)
    {
        qmsim::InstrumentSimulator& sim = harness.addSim(port, streamingConfig(model));
        SaveSetting(QString::fromStdString(sim.config().serial.empty() ? std::string("x") : sim.config().serial),
                    QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
        return sim;
    }

    // A window in a new slot, connected to the instrument on `port`.
    DataWindow* openConnected(int port)
    {
        const int slot = windowManager().AllocateWindow();
        EXPECT_GE(slot, 0);
        windowManager().showWindow(slot);
        ConnectChoices choices;
        choices.port = port;
        choices.baud = 19200;
        EXPECT_TRUE(DoConnect(slot, choices)) << ui.errors().join(QLatin1Char('\n')).toStdString();
        return dynamic_cast<DataWindow*>(&windowManager().window(slot)->view());
    }

    // The window's Start, once what the connection sent has settled; the transcript starts
    // with it.
    void start(DataWindow* w, qmsim::InstrumentSimulator& sim)
    {
        DataWindowController& c = *w->controller();
        ASSERT_TRUE(waitUntil([&] { return c.link().OutgoingText.isEmpty(); }, 10000) == WaitOutcome::Done);
        pauseFor(300);
        sim.clearLog();
        test::Named<QToolButton>(*w, "Start_Button")->click();
        ASSERT_TRUE(IsRecording(c.FormIndex));
    }

    void stop(DataWindow* w)
    {
        DataWindowController& c = *w->controller();
        test::Named<QToolButton>(*w, "Stop_Button")->click();
        ASSERT_EQ(waitUntil([&] { return c.record().State == 4; }, 5000), WaitOutcome::Done);
        pauseFor(400); // what was on its way arrives
    }

    static int shown(DataWindow* w) { return w->controller()->chart().lastShown(1); }

    QTemporaryDir temp;
    QTemporaryDir out;
    ScriptedInteraction ui;

private:
    QString lastCalFile_;
};

} // namespace qm::livee2e
