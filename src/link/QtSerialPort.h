#pragma once
// The hardware port (and the simulator's pseudo-terminal) through QSerialPort, polled by the
// window's tick: no signal of the port is used.
#include "link/SerialPort.h"

#include <QSerialPort>

namespace qm {

class QtSerialPort : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;

    bool open(const QString& device, int baud) override;
    void close() override;
    bool isOpen() const override;
    bool setBaudRate(int baud) override;
    QByteArray readAll() override;
    void clearInput() override;
    bool write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override;
    bool setBreakEnabled(bool on) override;
    PortError error() const override;
    QString errorString() const override;

private:
    void takeError();
    bool deviceGone() const;

    QSerialPort port_;
    QString device_; // the path it was opened with
    PortError error_ = PortError::None;
    QString errorText_;
};

} // namespace qm
