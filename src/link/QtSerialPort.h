#pragma once
// The hardware port (and the simulator's pseudo-terminal), polled by the window's tick: no
// signal of the port is used.
//
// The device's input is taken off by a reader thread of the port, not by the tick: a serial
// device's kernel buffer holds a few seconds of input at most (well under one at 115200 baud),
// and the interface thread can be kept from its tick for longer than that (a long computation,
// a native dialog, a printer driver, a file system that hangs). The thread only moves bytes: it
// keeps them, in order, until the tick takes them with readAll(), which handles them exactly as
// if it had read the device itself. Writing, the line settings and the break go through a
// QSerialPort opened for writing only, so that nothing else ever reads the device.
//
// The reader's descriptor lives within the QSerialPort's opening: it opens once QSerialPort has
// made the line raw and closes before QSerialPort puts back the settings it found, so the line
// is never cooked (echoing what the instrument sends) while it is read. What nobody takes is
// kept up to kInputLimit bytes; beyond that the newest bytes are dropped and counted, and so are
// all that come after them until the tick takes what was kept.
#include "link/SerialPort.h"

#include <QSerialPort>

#include <functional>
#include <mutex>
#include <thread>

namespace qm {

// The device a port name stands for, as QSerialPort takes it: a name that does not begin with
// "/", "./" or "../" ("ttyUSB0", written in the settings by hand) is under /dev.
QString SerialDevicePath(const QString& portName);

// What a system call of the port that failed with errnum means, as QSerialPort maps the same
// numbers (a device held or refused by the system is Busy, which the port search counts as
// present).
PortError PortErrorFromErrno(int errnum);

class QtSerialPort : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;

    bool open(const QString& device, int baud) override;
    void close() override;
    bool isOpen() const override;
    bool setBaudRate(int baud) override;
    QByteArray readAll() override;
    bool lossFollowsRead() const override { return lossFollowsRead_; }
    void clearInput() override;
    bool write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override;
    bool setBreakEnabled(bool on) override;
    qint64 droppedInput() const override;
    qint64 droppedInputNoMemory() const override;
    void resetDroppedInput() override;
    PortError error() const override;
    QString errorString() const override;

    // Some 48 minutes of a line at 115200 baud, and longer at slower rates: far more than any
    // stall of the window's tick, yet a bound on what a tick that never comes can cost.
    static constexpr qsizetype kInputLimit = 32 * 1024 * 1024;
    // For tests: a smaller limit, set while the port is closed.
    void setInputLimit(qsizetype bytes) { inputLimit_ = bytes; }
    // For tests: called on the reader's thread with the capacity the keeping is about to grow
    // to; throwing std::bad_alloc fails the growth as a system out of memory does. Set while
    // the port is closed.
    void setGrowthHook(std::function<void(qsizetype capacity)> hook) { growthHook_ = std::move(hook); }

private:
    void takeError();
    void failOpen(int errnum);
    int openReader();
    // Keeps what the reader read, up to the limit and while nothing has been lost since the
    // tick last took the keeping; the rest is counted. Under the mutex.
    void keep(const char* bytes, qsizetype size);
    bool deviceGone() const;
    void readLoop();
    // Moves what the device holds into the buffer; false once the device has hung up.
    bool drain();

    QSerialPort port_;
    QString device_; // the path it was opened with
    PortError error_ = PortError::None;
    bool lossFollowsRead_ = false;
    QString errorText_;

    // The reader's side. The descriptors are set before the thread starts and closed after it
    // has ended; the thread touches nothing else but the state under the mutex.
    int readFd_ = -1;
    int wakeFd_ = -1; // an eventfd: the thread ends when it becomes readable
    std::thread reader_;
    mutable std::mutex mutex_;
    QByteArray received_; // what the device sent and the tick has not taken yet
    qsizetype inputLimit_ = kInputLimit;
    std::function<void(qsizetype)> growthHook_;
    qint64 dropped_ = 0;
    qint64 droppedNoMemory_ = 0;
    bool lost_ = false; // bytes were dropped after the last one in received_
    bool lostForMemory_ = false; // that loss began because the keeping could not grow
    bool hungUp_ = false; // the device is gone; everything it sent before is in received_
    int hangUpErrno_ = 0;
};

} // namespace qm
