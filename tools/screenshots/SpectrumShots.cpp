// The spectrum window as an operator sees it: opened from a data window connected to a simulated
// Brillon-6 that streams, "Live Update" checked, a stretch of samples selected on the slider and
// averaged, and two spectra captured with legend texts of their own. And the legend text dialog
// that names a captured trace. The shot uses the link's real serial ports for its time on screen
// and puts back whatever ports and windows were in force before.
#include "Screenshots.h"
#include "SimulatedInstrument.h"

#include "InstrumentSimulator.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "link/WindowLink.h"
#include "plotting/gui/LegendTextForm.h"
#include "plotting/gui/SpectrumGraphForm.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"
#include "windows/gui/SpectrumWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

qmshots::Register spectrumWindow("spectrum-window", []() -> QWidget* {
    qm::SerialPortFactory& previous = qm::serialPortFactory();
    qm::setSerialPortFactory(nullptr); // the real ports: the simulator is a pseudo-terminal
    qm::InstallCalibrationFileAccess();
    qm::InstallDataWindows(qm::windowManager());
    qm::ResetLink(0);
    auto* instrument = new qmshots::SimulatedInstrument(nullptr, previous);
    const int slot = qm::windowManager().AllocateWindow();
    if (slot < 0)
        return nullptr;
    qm::windowManager().showWindow(slot);
    auto* w = dynamic_cast<qm::DataWindow*>(&qm::windowManager().window(slot)->view());
    if (!w)
        return nullptr;
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("7"), QString::fromStdString(instrument->sim().slavePath()));
    qm::SaveSetting(QStringLiteral("BR6-0427"), QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), instrument->recordingFolder());
    qm::SigmaParams = qm::DefaultSigmaParams(qm::GetAppFolder() + QStringLiteral("aStar.csv"));
    qm::BbPrefs = qm::DefaultBbPrefs();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w->resize(screen.width() * 6 / 10, screen.height() * 6 / 10);
    if (!qmshots::SimulatedInstrument::connect(slot)) {
        std::fprintf(stderr, "spectrum-window: the simulated instrument did not connect\n");
        delete instrument;
        return nullptr;
    }
    qm::windowManager().window(slot)->startCommand();
    qm::waitUntil([slot] { return qm::WindowRecords(slot).State == 3; }, 10000);
    qm::pauseFor(4000);

    // The operator opens the spectrum from the Graph menu.
    w->findChild<QAction*>(QStringLiteral("Vs_Channel_menu"))->trigger();
    qm::SpectrumGraphForm* s = qm::SpectrumWindowFor(slot);
    if (!s) {
        delete instrument;
        return nullptr;
    }
    QObject::connect(s, &QObject::destroyed, instrument, [instrument] { instrument->deleteLater(); });
    s->resize(screen.width() * 45 / 100, screen.height() * 45 / 100);
    qm::SpectrumModel& m = s->model();
    // Two spectra frozen a few seconds apart, named as an operator might.
    const QStringList names{QStringLiteral("near surface"), QStringLiteral("first minute")};
    int captured = 0;
    s->askLegendText = [&](QString& text) {
        text = names.value(captured++, text);
        return true;
    };
    m.sliderMoved(3);
    s->CaptureButton->click();
    qm::pauseFor(3000);
    m.sliderMoved(m.slider().maximum);
    s->CaptureButton->click();
    // A stretch selected with Shift held, then the spectrum follows the newest samples.
    const int last = m.slider().maximum;
    m.sliderMoved(std::max(1, last / 3));
    m.sliderPressed(true);
    m.sliderMoved(last);
    m.sliderReleased(true);
    s->LiveUpdateCheck->setChecked(true);
    s->askLegendText = [s](QString& text) { return qm::AskLegendText(text, s); };
    qm::pauseFor(3000);
    s->SliderScrollCommand();
    return s;
});

qmshots::Register legendText("spectrum-legend-text", []() -> QWidget* {
    return new qm::LegendTextForm(QStringLiteral("minutes 12.34"));
});

} // namespace
