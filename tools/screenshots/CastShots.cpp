// The cast memory window against the instrument simulator on a pseudo-terminal, through the
// real link (QSerialPort and the serial-input tick): once with its directory loaded and casts
// chosen, once in the middle of a download with its progress and remaining time.
#include "Screenshots.h"

#include "InstrumentSimulator.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/gui/DialogSupport.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "operations/gui/TransferFilesForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// One simulated instrument with logged casts, pumped and read by a window slot's tick for the
// rest of the run.
struct LoggingInstrument {
    std::unique_ptr<qmsim::InstrumentSimulator> sim;
    QTimer pump;
    QTimer tick;
};

void runEvents(int ms, const std::function<bool()>& done = {})
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !(done && done()))
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Connects the slot to a new simulated Brillon-6 whose memory holds four casts.
bool connectSlot(int slot, int port)
{
    static std::vector<std::unique_ptr<LoggingInstrument>> instruments;
    auto inst = std::make_unique<LoggingInstrument>();
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon6;
    cfg.casts = 4;
    cfg.castRecords = 2400;
    inst->sim = std::make_unique<qmsim::InstrumentSimulator>(cfg);
    if (!inst->sim->open())
        return false;
    qm::SaveSetting(QStringLiteral("Ports"), QString::number(port), QString::fromStdString(inst->sim->slavePath()));

    // The real serial port, whatever another shot installed for its own windows.
    qm::SerialPortFactory* previous = &qm::serialPortFactory();
    qm::setSerialPortFactory(nullptr);
    qm::ResetLink(slot);
    QString error;
    const bool opened = qm::OpenPort(slot, port, 19200, error) == 0;
    qm::setSerialPortFactory(previous);
    if (!opened)
        return false;
    qm::WindowRecord& rec = qm::WindowRecords(slot);
    rec.PortNumber = static_cast<int16_t>(port);
    rec.BaudRate = 19200;
    rec.Connected = -1;
    rec.InstType = qm::TypeBrillon6;
    rec.SerialNumber = QStringLiteral("BR6-1234");
    rec.State = 4;

    qmsim::InstrumentSimulator* sim = inst->sim.get();
    QObject::connect(&inst->pump, &QTimer::timeout, [sim] {
        if (sim->isOpen())
            sim->pump(0);
    });
    inst->pump.start(1);
    QObject::connect(&inst->tick, &QTimer::timeout, [slot] { qm::ProcessSerialInputTick(slot); });
    inst->tick.start(qm::kTickMs);
    instruments.push_back(std::move(inst));
    return true;
}

QString downloadFolder()
{
    static QTemporaryDir dir;
    return qm::AddBackslash(dir.path());
}

qm::TransferFilesForm* castMemory(int slot, int port, bool download)
{
    if (!connectSlot(slot, port))
        return nullptr;
    auto* form = new qm::TransferFilesForm(slot);
    form->resize(form->sizeHint().expandedTo(QSize(qm::Px(8400), qm::Px(5400))));
    form->show();
    form->model().open();
    runEvents(8000, [form] { return !form->model().directoryPollActive(); });
    form->model().setRowSelected(1, true);
    form->model().setRowSelected(2, true);
    form->model().setFileName(downloadFolder() + QStringLiteral("cast"));
    // No calibration is loaded for the simulated instrument: raw files only.
    form->model().setDatChecked(false);
    if (download) {
        form->model().transferClicked();
        runEvents(11500); // long enough for the remaining time to show
    }
    form->refresh();
    return form;
}

qmshots::Register loaded("cast-memory", [] { return castMemory(4, 14, false); });
qmshots::Register downloading("cast-memory-download", [] { return castMemory(5, 15, true); });

} // namespace
