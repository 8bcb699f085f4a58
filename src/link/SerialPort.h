#pragma once
// The one thing the link asks of a serial port, so that the same code drives a hardware port,
// the simulator's pseudo-terminal and an in-memory port in tests. Serial data is bytes end to
// end: nothing here goes through a text codec, so XMODEM bytes 128-255 pass unchanged.
#include <QByteArray>
#include <QString>

#include <memory>

namespace qm {

// What went wrong, in the terms the link acts on. Busy is "already open by someone else",
// which a port probe counts as present.
enum class PortError { None, NotFound, Busy, Unsupported, ResourceLost, Write, Other };

class SerialPort {
public:
    virtual ~SerialPort();

    // Opens the device at "<baud>,N,8,1"; false with error() and errorString() set.
    virtual bool open(const QString& device, int baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool setBaudRate(int baud) = 0;

    // Everything received since the last read (empty when nothing is waiting).
    virtual QByteArray readAll() = 0;
    // Whether bytes were lost right after those the last readAll() returned: what the next one
    // returns does not follow them on the line. Holds until the next readAll().
    virtual bool lossFollowsRead() const = 0;
    // Discards what was received and not yet read.
    virtual void clearInput() = 0;
    // Hands the bytes to the port; false when the port refused them.
    virtual bool write(const QByteArray& bytes) = 0;
    // Bytes handed to the port that have not left yet.
    virtual qint64 bytesToWrite() const = 0;
    virtual bool setBreakEnabled(bool on) = 0;

    // Bytes the device sent that the port could not keep for the reader because its keeping was
    // full or could not grow (the first ones are kept, as a device that overruns keeps what it
    // had, and nothing after a loss until the keeping is read), since the port was made or the
    // count was last reset. Of those, droppedInputNoMemory() were lost because the system had no
    // memory for the keeping to grow: a loss is counted as what began it.
    virtual qint64 droppedInput() const = 0;
    virtual qint64 droppedInputNoMemory() const { return 0; }
    virtual void resetDroppedInput() = 0;

    virtual PortError error() const = 0;
    virtual QString errorString() const = 0;
};

// Makes the ports of the data windows; tests install one that makes in-memory ports.
class SerialPortFactory {
public:
    virtual ~SerialPortFactory();
    virtual std::unique_ptr<SerialPort> create() = 0;
};

SerialPortFactory& serialPortFactory();
// Installs a factory (not owned); nullptr restores the QSerialPort factory.
void setSerialPortFactory(SerialPortFactory* factory);

} // namespace qm
