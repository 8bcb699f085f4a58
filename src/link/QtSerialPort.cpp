#include "link/QtSerialPort.h"

#include <QFileInfo>

#include <poll.h>

namespace qm {

SerialPort::~SerialPort() = default;
SerialPortFactory::~SerialPortFactory() = default;

namespace {

class QtSerialPortFactory : public SerialPortFactory {
public:
    std::unique_ptr<SerialPort> create() override { return std::make_unique<QtSerialPort>(); }
};

SerialPortFactory* gFactory = nullptr;

PortError fromQt(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::NoError: return PortError::None;
    case QSerialPort::DeviceNotFoundError: return PortError::NotFound;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError: return PortError::Busy;
    case QSerialPort::UnsupportedOperationError: return PortError::Unsupported;
    case QSerialPort::ResourceError: return PortError::ResourceLost;
    case QSerialPort::WriteError: return PortError::Write;
    default: return PortError::Other;
    }
}

} // namespace

SerialPortFactory& serialPortFactory()
{
    static QtSerialPortFactory qtFactory;
    return gFactory ? *gFactory : qtFactory;
}

void setSerialPortFactory(SerialPortFactory* factory) { gFactory = factory; }

QtSerialPort::QtSerialPort() = default;
QtSerialPort::~QtSerialPort() { close(); }

void QtSerialPort::takeError()
{
    error_ = fromQt(port_.error());
    errorText_ = port_.errorString();
}

// A device that went away (USB adapter unplugged, the other end of a pseudo-terminal closed)
// hangs the line up, or its path disappears. QSerialPort reports some of these only as read
// errors, which would otherwise look like a passing fault.
bool QtSerialPort::deviceGone() const
{
    const int fd = port_.isOpen() ? port_.handle() : -1;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return true;
    }
    return !device_.isEmpty() && !QFileInfo::exists(device_);
}

bool QtSerialPort::open(const QString& device, int baud)
{
    close();
    error_ = PortError::None;
    errorText_.clear();
    device_ = device;
    port_.setPortName(device);
    // No flow control and no modem lines: the instruments use three wires.
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(0);
    if (!port_.setBaudRate(baud) || !port_.open(QIODevice::ReadWrite)) {
        takeError();
        if (error_ == PortError::None)
            error_ = PortError::Other;
        port_.clearError();
        return false;
    }
    // Settings set before open may not reach some drivers; set the rate again on the open port.
    port_.setBaudRate(baud);
    return true;
}

void QtSerialPort::close()
{
    if (port_.isOpen())
        port_.close();
}

bool QtSerialPort::isOpen() const { return port_.isOpen(); }

bool QtSerialPort::setBaudRate(int baud)
{
    if (!port_.setBaudRate(baud)) {
        takeError();
        port_.clearError();
        return false;
    }
    return true;
}

QByteArray QtSerialPort::readAll()
{
    if (!port_.isOpen())
        return {};
    // The port is polled from the tick, without returning to the event loop in between; ask
    // the device for what has arrived before reading it.
    port_.waitForReadyRead(0);
    QByteArray bytes = port_.readAll();
    if (port_.error() != QSerialPort::NoError && port_.error() != QSerialPort::TimeoutError) {
        takeError();
        if (error_ != PortError::ResourceLost && deviceGone()) {
            error_ = PortError::ResourceLost;
            errorText_ = QStringLiteral("the device is gone");
        }
        port_.clearError();
    }
    return bytes;
}

void QtSerialPort::clearInput()
{
    if (!port_.isOpen())
        return;
    port_.waitForReadyRead(0);
    port_.readAll();
    port_.clear(QSerialPort::Input);
}

bool QtSerialPort::write(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return false;
    if (port_.write(bytes) != bytes.size()) {
        takeError();
        port_.clearError();
        return false;
    }
    port_.waitForBytesWritten(0);
    return true;
}

qint64 QtSerialPort::bytesToWrite() const { return port_.bytesToWrite(); }

bool QtSerialPort::setBreakEnabled(bool on)
{
    if (!port_.setBreakEnabled(on)) {
        takeError();
        port_.clearError();
        return false;
    }
    return true;
}

PortError QtSerialPort::error() const { return error_; }
QString QtSerialPort::errorString() const { return errorText_; }

} // namespace qm
