// The data window as an operator sees it: connected to a simulated Brillon-6 on a
// pseudo-terminal, sampling and recording, with the live chart, the channel panel's values and
// the status bar showing. The shot
// uses the link's real serial ports for its time on screen and puts back whatever ports,
// device list and windows were in force before, so the other shots are not disturbed.
#include "Screenshots.h"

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

// Lives as long as the window on show: the simulator keeps streaming, and when the window goes
// the windows, the window's link and the real ports give way again.
class SimulatedInstrument : public QObject {
public:
    SimulatedInstrument(QObject* parent, qm::SerialPortFactory& previous)
        : QObject(parent), previous_(previous)
    {
        qmsim::SimConfig cfg;
        cfg.model = qmsim::Model::Brillon6;
        cfg.serial = "BR6-0427";
        cfg.speed = 4;
        sim_ = std::make_unique<qmsim::InstrumentSimulator>(cfg);
        std::string error;
        if (!sim_->open(&error))
            std::fprintf(stderr, "data-window: no simulator: %s\n", error.c_str());
        pump_ = new QTimer(this);
        pump_->setInterval(2);
        QObject::connect(pump_, &QTimer::timeout, this, [this] { sim_->pump(0); });
        pump_->start();
    }
    ~SimulatedInstrument() override
    {
        qm::windowManager().discardAll();
        qm::windowManager().makeView = {};
        qm::ResetLink(0);
        qm::setSerialPortFactory(&previous_ == &qm::serialPortFactory() ? nullptr : &previous_);
    }
    qmsim::InstrumentSimulator& sim() { return *sim_; }
    // The recording's files go here, and with the shot.
    QString recordingFolder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    qm::SerialPortFactory& previous_;
    std::unique_ptr<qmsim::InstrumentSimulator> sim_;
    QTimer* pump_ = nullptr;
};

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
    auto* instrument = new SimulatedInstrument(w, previous);
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("7"), QString::fromStdString(instrument->sim().slavePath()));
    qm::SaveSetting(QStringLiteral("BR6-0427"), QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), instrument->recordingFolder());
    // The processing parameters the program loads with its preferences at start.
    qm::SigmaParams = qm::DefaultSigmaParams(qm::GetAppFolder() + QStringLiteral("aStar.csv"));
    qm::BbPrefs = qm::DefaultBbPrefs();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w->resize(screen.width() * 8 / 10, screen.height() * 8 / 10);
    w->openChannelView();
    qm::ConnectChoices choices;
    choices.port = 7;
    choices.baud = 19200;
    if (!qm::DoConnect(slot, choices))
        std::fprintf(stderr, "data-window: the simulated instrument did not connect\n");
    // The chart keeps the ranges a new window starts with, widened by the data as they come: the
    // picture shows what an operator sees, who cannot set a range by hand yet.
    qm::windowManager().window(slot)->startCommand();
    qm::waitUntil([slot] { return qm::WindowRecords(slot).State == 3; }, 10000);
    // Long enough for the live chart to hold a few dozen records.
    qm::pauseFor(10000);
    return w;
});

} // namespace
