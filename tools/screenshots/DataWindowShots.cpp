// The data window as an operator sees it: connected to a simulated Brillon-6 on a
// pseudo-terminal, sampling and recording, with the live chart, the channel panel's values and
// the status bar showing. The shot
// uses the link's real serial ports for its time on screen and puts back whatever ports,
// device list and windows were in force before, so the other shots are not disturbed.
#include "Screenshots.h"
#include "SimulatedInstrument.h"

#include "InstrumentSimulator.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "foundation/gui/DialogSupport.h"
#include "link/Connect.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "link/WindowLink.h"
#include "plotting/ChartProcedures.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

qmshots::Register dataWindow("data-window", []() -> QWidget* {
    qm::SerialPortFactory& previous = qm::serialPortFactory();
    qm::setSerialPortFactory(nullptr); // the real ports: the simulator is a pseudo-terminal
    qm::InstallCalibrationFileAccess();
    qm::InstallDataWindows(qm::windowManager());
    qm::ResetLink(0);
    const int slot = qm::windowManager().AllocateWindow();
    if (slot < 0)
        return nullptr;
    qm::windowManager().showWindow(slot);
    auto* w = dynamic_cast<qm::DataWindow*>(&qm::windowManager().window(slot)->view());
    if (!w)
        return nullptr;
    auto* instrument = new qmshots::SimulatedInstrument(w, previous);
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("7"), QString::fromStdString(instrument->sim().slavePath()));
    qm::SaveSetting(QStringLiteral("BR6-0427"), QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), instrument->recordingFolder());
    // The processing parameters the program loads with its preferences at start.
    qm::SigmaParams = qm::DefaultSigmaParams(qm::GetAppFolder() + QStringLiteral("aStar.csv"));
    qm::BbPrefs = qm::DefaultBbPrefs();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w->resize(screen.width() * 8 / 10, screen.height() * 8 / 10);
    w->openChannelView();
    if (!qmshots::SimulatedInstrument::connect(slot)) {
        std::fprintf(stderr, "data-window: the simulated instrument did not connect\n");
        delete instrument;  // and the window with it
        return nullptr;
    }
    // The chart keeps the ranges a new window starts with, widened by the data as they come: the
    // picture shows what an operator sees, who cannot set a range by hand yet.
    qm::windowManager().window(slot)->startCommand();
    qm::waitUntil([slot] { return qm::WindowRecords(slot).State == 3; }, 10000);
    // Long enough for the live chart to hold a few dozen records.
    qm::pauseFor(10000);
    return w;
});

} // namespace
