#pragma once
// A streaming Brillon-6 simulator on a pseudo-terminal behind a shot's data window. It lives as
// long as the window on show: the simulator keeps streaming, and when it goes the windows, the
// window's link and the real ports give way again.
#include "InstrumentSimulator.h"
#include "link/Connect.h"
#include "link/SerialPort.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace qmshots {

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
            std::fprintf(stderr, "no simulator: %s\n", error.c_str());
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
    // Connects the window to the simulator, saved as port 7, as Connect does: a few tries, since
    // on a machine busy with other work an identification can miss the reply it waits for, as
    // an operator's can. False when none connected; a shot then has nothing to show, and must not
    // press Start, which on a window with no link asks for a connection no one answers here.
    static bool connect(int slot)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            qm::ConnectChoices choices;
            choices.port = 7;
            choices.baud = 19200;
            if (qm::DoConnect(slot, choices))
                return true;
        }
        return false;
    }
    // The recording's files go here, and with the shot.
    QString recordingFolder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    qm::SerialPortFactory& previous_;
    std::unique_ptr<qmsim::InstrumentSimulator> sim_;
    QTimer* pump_ = nullptr;
};

} // namespace qmshots
