/*
 * Plays a serial line with buffers and flags: feed fills input_, readAll empties it, and write
 * appends to writes_. The calls on the instrument's side mostly just set state, which a later port
 * call turns into a result and an error. Port and factory point at each other, so whichever is
 * destroyed first removes the pointer the other holds. A port made without a factory also works;
 * it knows no absent or busy devices and stamps its writes with tick 0.
 */
#include "link/FakeSerialPort.h"

#include <algorithm>

namespace qm {

FakeSerialPort::~FakeSerialPort()
{
    if (factory_) {
        auto& list = factory_->ports_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void FakeSerialPort::fail(PortError e, const QString& text)
{
    error_ = e;
    errorText_ = text;
}

bool FakeSerialPort::open(const QString& device, int baud)
{
    // A failed open therefore still ends the previous session, while device_ and baud_ keep their
    // earlier values.
    close();
    error_ = PortError::None;
    errorText_.clear();
    if (factory_ && factory_->absent_.contains(device)) {
        fail(PortError::NotFound, QStringLiteral("No such file or directory"));
        return false;
    }
    if (factory_ && factory_->busy_.contains(device)) {
        fail(PortError::Busy, QStringLiteral("Device or resource busy"));
        return false;
    }
    if (baud <= 0) {
        fail(PortError::Unsupported, QStringLiteral("Unsupported baud rate"));
        return false;
    }
    device_ = device;
    baud_ = baud;
    open_ = true;
    // Reopening brings a vanished port back, but unread input, loss flags, counters and armed
    // failures carry over.
    vanished_ = false;
    hangingUp_ = false;
    ++openCount_;
    return true;
}

void FakeSerialPort::close()
{
    if (!open_)
        return;
    open_ = false;
    ++closeCount_;
}

bool FakeSerialPort::setBaudRate(int baud)
{
    if (baud <= 0) {
        fail(PortError::Unsupported, QStringLiteral("Unsupported baud rate"));
        return false;
    }
    baud_ = baud;
    return true;
}

void FakeSerialPort::feed(const QByteArray& bytes)
{
    // Bytes fed after a loss must not join input_, or a read would hide the gap before them. Feed
    // 4, overrun(10), feed 3: 4 bytes stay pending and droppedInput_ is 13.
    if (lost_) {
        droppedInput_ += bytes.size();
        if (lostForMemory_)
            droppedNoMemory_ += bytes.size();
    } else {
        input_ += bytes;
    }
}

void FakeSerialPort::overrun(qint64 bytes)
{
    // The first loss since the last read fixes the cause for those that follow: starve(5) then
    // overrun(2) puts 7 in both counters.
    if (!lost_)
        lostForMemory_ = false;
    droppedInput_ += bytes;
    if (lostForMemory_)
        droppedNoMemory_ += bytes;
    lost_ = true;
}

void FakeSerialPort::starve(qint64 bytes)
{
    if (!lost_)
        lostForMemory_ = true;
    droppedInput_ += bytes;
    if (lostForMemory_)
        droppedNoMemory_ += bytes;
    lost_ = true;
}

QByteArray FakeSerialPort::readAll()
{
    // Cleared before the early returns, so a failed read does not repeat the previous read's loss.
    lossFollowsRead_ = false;
    if (!open_)
        return {};
    if (vanished_) {
        fail(PortError::ResourceLost, QStringLiteral("Input/output error"));
        return {};
    }
    QByteArray bytes;
    bytes.swap(input_);
    // The loss now belongs to this read, and later feeds are accepted again.
    lossFollowsRead_ = lost_;
    lost_ = false;
    // This read returns its bytes and sets the error as well, so a caller must look at error()
    // even when data came.
    if (hangingUp_) {
        hangingUp_ = false;
        vanished_ = true;
        fail(PortError::ResourceLost, QStringLiteral("Input/output error"));
    }
    return bytes;
}

void FakeSerialPort::clearInput()
{
    ++clearInputCount_;
    if (open_) {
        input_.clear();
        lost_ = false;
    }
}

bool FakeSerialPort::write(const QByteArray& bytes)
{
    if (!open_)
        return false;
    if (vanished_) {
        fail(PortError::ResourceLost, QStringLiteral("Input/output error"));
        return false;
    }
    // Tested after the closed and vanished cases, so those writes do not use up an armed failure.
    if (failWrites_ > 0) {
        --failWrites_;
        fail(failWriteError_, QStringLiteral("The write failed"));
        return false;
    }
    writes_.push_back({bytes, factory_ ? factory_->tick : 0});
    return true;
}

void FakeSerialPort::refuseBreak(PortError error, const QString& text)
{
    refuseBreak_ = error;
    refuseBreakText_ = text;
}

bool FakeSerialPort::setBreakEnabled(bool on)
{
    if (!open_)
        return false;
    if (refuseBreak_ != PortError::None) {
        fail(refuseBreak_, refuseBreakText_);
        return false;
    }
    breakChanges_.append(on);
    return true;
}

QByteArray FakeSerialPort::written() const
{
    QByteArray all;
    for (const Write& w : writes_)
        all += w.bytes;
    return all;
}

void FakeSerialPort::failWrites(int count, PortError error)
{
    failWrites_ = count;
    failWriteError_ = error;
}

void FakeSerialPort::vanish() { vanished_ = true; }

FakeSerialPortFactory::FakeSerialPortFactory() { setSerialPortFactory(this); }

FakeSerialPortFactory::~FakeSerialPortFactory()
{
    // Ports may outlive the factory; without this their destructors would reach into a destroyed
    // list.
    for (FakeSerialPort* p : ports_)
        p->factory_ = nullptr;
    // A factory installed since then stays in place.
    if (&serialPortFactory() == this)
        setSerialPortFactory(nullptr);
}

std::unique_ptr<SerialPort> FakeSerialPortFactory::create()
{
    auto port = std::make_unique<FakeSerialPort>();
    port->factory_ = this;
    // The list only observes: the caller owns the port, whose destructor removes this pointer.
    ports_.push_back(port.get());
    return port;
}

} // namespace qm
