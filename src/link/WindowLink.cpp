#include "link/WindowLink.h"

#include "foundation/DayCount.h"
#include "foundation/Interaction.h"

#include <algorithm>
#include <stdexcept>

namespace qm {

LinkHooks::~LinkHooks() = default;
bool LinkHooks::showConnectDialog(int) { return false; }
int LinkHooks::prepareWindowForStart(int) { return 1; }
void LinkHooks::updateWindowState(int, bool) {}
void LinkHooks::updateInstrumentMenu(int) {}
void LinkHooks::instrumentError(int, const QString&) {}
bool LinkHooks::terminalIsActive(int) { return false; }
bool LinkHooks::instrumentErrorVisible() { return false; }
void LinkHooks::updateLiveDisplay(int) {}
void LinkHooks::processDataLines(int) {}
void LinkHooks::portLost(int, const QString&) {}
void LinkHooks::beep() {}

namespace {

LinkHooks& quietHooks()
{
    static LinkHooks hooks;
    return hooks;
}

void checkSlot(int slot)
{
    if (slot < 0 || slot >= kRecordSlots)
        throw std::out_of_range("window slot out of range");
}

std::array<std::unique_ptr<WindowLink>, kRecordSlots>& links()
{
    static std::array<std::unique_ptr<WindowLink>, kRecordSlots> table;
    return table;
}

std::function<double()>& linkClock()
{
    static std::function<double()> clock;
    return clock;
}

// Where the half-written queued line ends: just past its carriage return and a line feed right
// after it, which still belongs to the line; -1 when the queued text holds no line end.
qsizetype afterQueuedLine(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\r');
    if (end < 0)
        return -1;
    qsizetype at = end + 1;
    if (at < text.size() && text.at(at) == '\n')
        ++at;
    return at;
}

} // namespace

WindowLink::WindowLink(int slot) : slot_(slot)
{
    terminalQueue.SetMaxSize(1000);
    dataQueue.SetMaxSize(1000);
}

WindowLink::~WindowLink()
{
    if (port_ && port_->isOpen())
        port_->close();
}

SerialPort& WindowLink::port()
{
    if (!port_)
        port_ = serialPortFactory().create();
    return *port_;
}

bool WindowLink::portOpen() const { return port_ && port_->isOpen(); }

qint64 WindowLink::droppedInput() const { return port_ ? port_->droppedInput() : 0; }
qint64 WindowLink::droppedInputNoMemory() const { return port_ ? port_->droppedInputNoMemory() : 0; }

void WindowLink::resetDroppedInput()
{
    if (port_)
        port_->resetDroppedInput();
}

void WindowLink::queueOutput(const QByteArray& text) { OutgoingText += text; }

void WindowLink::replaceOutput(const QByteArray& text)
{
    if (atOnceEnd_ > OutgoingText.size())
        atOnceEnd_ = -1;
    if (atOnceEnd_ >= 0) {
        // Bytes written at once wait behind the half-written line; they were meant to go, so
        // only what follows them is replaced.
        OutgoingText = OutgoingText.left(atOnceEnd_) + text;
        return;
    }
    if (midLine_) {
        // Part of a queued line is already on the wire: the instrument would read it joined to
        // the new text ("DI" + "ID" as "DIID"). Let that line finish, then drop the rest.
        const qsizetype at = afterQueuedLine(OutgoingText);
        if (at >= 0) {
            OutgoingText = OutgoingText.left(at) + text;
            return;
        }
        // A fragment without a line end: close it so the new text starts on a line of its own.
        OutgoingText = QByteArrayLiteral("\r") + text;
        midLine_ = false;
        return;
    }
    OutgoingText = text;
}

bool WindowLink::writeAtOnce(const QByteArray& bytes)
{
    if (!portOpen())
        return false;
    // OutgoingText is open to the window's code; text cut behind the link's back forgets the
    // position rather than inserting past the end.
    if (atOnceEnd_ > OutgoingText.size())
        atOnceEnd_ = -1;
    if (atOnceEnd_ >= 0) {
        // Earlier bytes written at once still wait for a line boundary: these follow them, so
        // keys typed one after another keep their order.
        OutgoingText.insert(atOnceEnd_, bytes);
        atOnceEnd_ += bytes.size();
        return true;
    }
    if (midLine_) {
        const qsizetype at = afterQueuedLine(OutgoingText);
        if (at >= 0) {
            OutgoingText.insert(at, bytes);
            atOnceEnd_ = at + bytes.size();
            return true;
        }
        // The queued line has no end: nothing would ever close it, so the bytes go now.
    }
    return port_->write(bytes);
}

int WindowLink::drainOutput(int n)
{
    if (n <= 0 || OutgoingText.isEmpty() || !portOpen())
        return 0;
    const int count = static_cast<int>(std::min<qsizetype>(n, OutgoingText.size()));
    const QByteArray part = OutgoingText.left(count);
    if (!port_->write(part))
        return 0;
    OutgoingText.remove(0, count);
    const char last = part.at(part.size() - 1);
    // The last byte written closed the bytes written at once: what follows them is not the
    // rest of a half-written queued line, so the next bytes written at once go straight out.
    const bool endedAtOnceBytes = atOnceEnd_ == count;
    if (atOnceEnd_ >= 0) {
        atOnceEnd_ -= count;
        if (atOnceEnd_ <= 0)
            atOnceEnd_ = -1;
    }
    midLine_ = !endedAtOnceBytes && last != '\r' && last != '\n';
    return count;
}

void WindowLink::clearOutput()
{
    OutgoingText.clear();
    midLine_ = false;
    atOnceEnd_ = -1;
}

LinkHooks& WindowLink::hooks() { return hooks_ ? *hooks_ : quietHooks(); }
void WindowLink::setHooks(LinkHooks* hooks) { hooks_ = hooks; }

void WindowLink::forgetPendingInput()
{
    record_.PartialLine.clear();
    record_.InputActive = 0;
    inputHoldCount = 0;
    dropToLineEnd = false;
    lastReadMs = -1;
    readingSinceMs = -1;
    lastInputMs = -1;
    ++inputGeneration_;
}

qint64 WindowLink::readWithoutStallSince(qint64 fromMs) const
{
    if (lastReadMs < 0)
        return 0;
    return std::max<qint64>(lastReadMs - std::max(fromMs, readingSinceMs), 0);
}

WindowRecord& WindowRecords(int slot) { return LinkFor(slot).record(); }

WindowLink& LinkFor(int slot)
{
    checkSlot(slot);
    auto& l = links()[static_cast<size_t>(slot)];
    if (!l)
        l = std::make_unique<WindowLink>(slot);
    return *l;
}

void QueueText(int slot, const QString& text) { LinkFor(slot).queueOutput(text.toLatin1()); }

void ResetLink(int slot)
{
    checkSlot(slot);
    links()[static_cast<size_t>(slot)].reset();
}

QString LineRefusal(int slot, LineAction action)
{
    const int port = WindowRecords(slot).PortNumber;
    return LinkFor(slot).owner().refusal(action, port > 0 ? PortName(port) : QString());
}

bool AskLineOwner(int slot, LineAction action)
{
    LineOwner& owner = LinkFor(slot).owner();
    switch (owner.mayI(action)) {
    case LineVerdict::Allowed:
        return true;
    case LineVerdict::Refused:
        ShowError(LineRefusal(slot, action));
        return false;
    case LineVerdict::StopFirst:
        return owner.cancel();
    }
    return false;
}

void ResetWindowRecord(int slot, RecordReset occasion, double now)
{
    ResetWindowRecord(WindowRecords(slot), occasion, now);
}

double LinkNow() { return linkClock() ? linkClock()() : CurrentDayCount(); }

void SetLinkClock(std::function<double()> now) { linkClock() = std::move(now); }

} // namespace qm
