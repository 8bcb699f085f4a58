#pragma once
// An in-memory serial port for tests, benchmarks and fuzzing. The test plays the instrument:
// it feeds bytes that the link will read, looks at every write, and makes the port misbehave
// on demand (be absent, refuse a write, vanish as an unplugged adapter does).
#include "link/SerialPort.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace qm {

class FakeSerialPortFactory;

class FakeSerialPort : public SerialPort {
public:
    // One write the link made, with the tick it happened on (see FakeSerialPortFactory::tick).
    struct Write {
        QByteArray bytes;
        qint64 tick = 0;
    };

    FakeSerialPort() = default;
    ~FakeSerialPort() override;
    FakeSerialPort(const FakeSerialPort&) = delete;
    FakeSerialPort& operator=(const FakeSerialPort&) = delete;

    // --- SerialPort ---
    bool open(const QString& device, int baud) override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool setBaudRate(int baud) override;
    QByteArray readAll() override;
    bool lossFollowsRead() const override { return lossFollowsRead_; }
    void clearInput() override;
    bool write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override { return bytesToWrite_; }
    bool setBreakEnabled(bool on) override;
    qint64 droppedInput() const override { return droppedInput_; }
    qint64 droppedInputNoMemory() const override { return droppedNoMemory_; }
    void resetDroppedInput() override
    {
        droppedInput_ = 0;
        droppedNoMemory_ = 0;
    }
    PortError error() const override { return error_; }
    QString errorString() const override { return errorText_; }

    // --- the instrument's side ---
    // Bytes that arrive on the line; the next readAll returns them, unless bytes were lost
    // since the last read.
    void feed(const QByteArray& bytes);
    // Bytes received and not read yet.
    const QByteArray& pendingInput() const { return input_; }
    // Bytes came after those fed so far that the port's keeping had no room for: they are
    // counted, never read, and as with a real port, what is fed after them is lost and counted
    // too until the next read, which tells the loss after the bytes it returns.
    void overrun(qint64 bytes);
    // The same, lost because the system had no memory for the keeping to grow.
    void starve(qint64 bytes);

    // Every write in order, and all written bytes joined.
    const std::vector<Write>& writes() const { return writes_; }
    QByteArray written() const;
    void clearWritten() { writes_.clear(); }

    // The next `count` writes fail with this error and send nothing.
    void failWrites(int count, PortError error = PortError::Write);
    // The device goes away: reads and writes fail with ResourceLost, as with an unplugged
    // USB adapter; the port still counts as open until it is closed.
    void vanish();
    bool vanished() const { return vanished_; }
    // The line hangs up behind the bytes fed so far (a pseudo-terminal's other end closed): the
    // next read still returns them and leaves the port reporting ResourceLost, as a real port
    // does when the last bytes and the hang-up come between two reads; from then on it has
    // vanished.
    void hangUp() { hangingUp_ = true; }
    // What the port reports as still waiting to leave.
    void setBytesToWrite(qint64 n) { bytesToWrite_ = n; }
    // Break changes fail with this error (until cleared with PortError::None), as on a port
    // whose driver cannot hold a break.
    void refuseBreak(PortError error, const QString& text = QString());

    // What the link asked of the port.
    const QString& device() const { return device_; }
    int baud() const { return baud_; }
    int openCount() const { return openCount_; }
    int closeCount() const { return closeCount_; }
    int clearInputCount() const { return clearInputCount_; }
    // Every break change in order (true on, false off).
    const QList<bool>& breakChanges() const { return breakChanges_; }

private:
    friend class FakeSerialPortFactory;
    void fail(PortError e, const QString& text);

    FakeSerialPortFactory* factory_ = nullptr; // the factory that made it, while both live
    bool open_ = false;
    bool vanished_ = false;
    bool hangingUp_ = false;
    QString device_;
    int baud_ = 0;
    QByteArray input_;
    qint64 droppedInput_ = 0;
    qint64 droppedNoMemory_ = 0;
    bool lost_ = false; // bytes were lost after input_
    bool lostForMemory_ = false; // and the loss began for want of memory
    bool lossFollowsRead_ = false;
    std::vector<Write> writes_;
    qint64 bytesToWrite_ = 0;
    int failWrites_ = 0;
    PortError failWriteError_ = PortError::Write;
    PortError error_ = PortError::None;
    QString errorText_;
    int openCount_ = 0;
    int closeCount_ = 0;
    int clearInputCount_ = 0;
    QList<bool> breakChanges_;
    PortError refuseBreak_ = PortError::None;
    QString refuseBreakText_;
};

// Makes FakeSerialPorts for the links while it lives: installs itself as the port factory when
// constructed and restores the previous one (the QSerialPort factory) when destroyed.
class FakeSerialPortFactory : public SerialPortFactory {
public:
    FakeSerialPortFactory();
    ~FakeSerialPortFactory() override;
    FakeSerialPortFactory(const FakeSerialPortFactory&) = delete;
    FakeSerialPortFactory& operator=(const FakeSerialPortFactory&) = delete;

    std::unique_ptr<SerialPort> create() override;

    // The ports made by this factory that still exist (owned by the links that asked for
    // them), oldest first.
    FakeSerialPort* last() const { return ports_.empty() ? nullptr : ports_.back(); }
    const std::vector<FakeSerialPort*>& ports() const { return ports_; }

    // Devices whose open fails as if nothing were there, or as if someone else held them.
    void setAbsent(const QString& device) { absent_.insert(device); }
    void setBusy(const QString& device) { busy_.insert(device); }

    // The tick that writes are stamped with; tests advance it as they run ticks.
    qint64 tick = 0;

private:
    friend class FakeSerialPort;
    std::vector<FakeSerialPort*> ports_;
    QSet<QString> absent_;
    QSet<QString> busy_;
};

} // namespace qm
