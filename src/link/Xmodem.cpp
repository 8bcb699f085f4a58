#include "link/Xmodem.h"

#include "foundation/Wait.h"
#include "link/WindowLink.h"

#include <QString>
#include <QStringView>

namespace qm {

uint16_t Crc16Update(uint8_t byte, uint16_t crc)
{
    uint32_t value = crc ^ (static_cast<uint32_t>(byte) << 8);
    for (int bit = 0; bit < 8; ++bit) {
        if (value & 0x8000u)
            value = ((value << 1) ^ 0x1021u) & 0xFFFFu;
        else
            value = (value << 1) & 0xFFFFu;
    }
    return static_cast<uint16_t>(value);
}

uint16_t Crc16Xmodem(const QByteArray& data)
{
    uint16_t crc = 0;
    for (char c : data)
        crc = Crc16Update(static_cast<uint8_t>(c), crc);
    return crc;
}

QByteArray XmodemBlock(const QByteArray& data)
{
    QByteArray payload = data.left(kXmodemDataSize);
    payload.append(QByteArray(kXmodemDataSize - payload.size(), '\0'));
    const uint16_t crc = Crc16Xmodem(payload);
    QByteArray block;
    block.reserve(kXmodemBlockSize);
    block.append(kXmodemSoh);
    block.append(char(1));
    block.append(char(254));
    block.append(payload);
    block.append(static_cast<char>(crc >> 8));
    block.append(static_cast<char>(crc & 0xFF));
    return block;
}

namespace {

// Protocol bytes go to the port at once; a closed port takes nothing.
bool writeToPort(WindowLink& link, const QByteArray& bytes)
{
    return link.portOpen() && link.port().write(bytes);
}

bool writeToPort(WindowLink& link, char byte)
{
    return writeToPort(link, QByteArray(1, byte));
}

// Counts one tick off the count-down; true when it has run out, which also restarts it and
// counts one more time-out of the transfer.
bool countDown(DumpTransfer& t)
{
    --t.DumpTicks;
    if (t.DumpTicks > 0)
        return false;
    t.DumpTicks = kXmodemReceiveTicks;
    ++t.DumpTimeouts;
    return true;
}

// The last time-out of a transfer gets no NAK or request: the receive is abandoned instead.
bool givingUp(const DumpTransfer& t)
{
    return t.DumpTimeouts >= kXmodemReceiveTimeoutLimit;
}

// The receive is over (EOT, the sender's CAN, or abandoned): the bytes of the block must not
// later be taken for a line of text.
void endReceive(DumpTransfer& t, WindowRecord& record)
{
    t.DumpState = 0;
    t.DumpBuffer.clear();
    record.PartialLine.clear();
}

// Waiting for the first byte of the block after asking for it.
void stepAwaitingBlock(DumpTransfer& t, WindowLink& link)
{
    if (t.DumpBuffer.isEmpty()) {
        // The request may have been lost (the instrument was not listening yet): ask again.
        if (countDown(t) && !givingUp(t))
            writeToPort(link, kXmodemCrcRequest);
        return;
    }
    // Whatever came before the block (the rest of the command's echo, a line end) is dropped,
    // each dropped byte counting one tick off.
    const qsizetype soh = t.DumpBuffer.indexOf(kXmodemSoh);
    const qsizetype dropped = soh < 0 ? t.DumpBuffer.size() : soh;
    t.DumpTicks = static_cast<int16_t>(qMax<qsizetype>(t.DumpTicks - dropped, 0));
    t.DumpBuffer.remove(0, dropped);
    if (soh >= 0) {
        t.DumpTicks = kXmodemReceiveTicks;
        ++t.Step;
    }
    t.DumpState = 3;
}

// Collecting one block: exactly 133 bytes are judged; anything shorter or longer is refused
// when the count-down runs out, and the instrument repeats the block.
void stepCollecting(DumpTransfer& t, WindowLink& link)
{
    const bool expired = countDown(t);
    if (t.DumpBuffer.size() != kXmodemBlockSize) {
        if (expired) {
            if (!givingUp(t))
                writeToPort(link, kXmodemNak);
            t.DumpBuffer.clear();
        }
        return;
    }
    const QByteArray data = t.DumpBuffer.mid(3, kXmodemDataSize);
    const uint16_t received = static_cast<uint16_t>(
        (static_cast<uint8_t>(t.DumpBuffer.at(131)) << 8) | static_cast<uint8_t>(t.DumpBuffer.at(132)));
    if (Crc16Xmodem(data) == received) {
        writeToPort(link, kXmodemAck);
        t.DumpData = data;
        t.DumpDone = -1;
    } else {
        writeToPort(link, kXmodemNak);
        // "Done" always means a good block is held: a refused repeat of a block taken before
        // leaves nothing to load until a good copy comes again.
        t.DumpData.clear();
        t.DumpDone = 0;
    }
    t.DumpState = 4;
    t.DumpTicks = kXmodemReceiveTicks;
    t.DumpBuffer.clear();
}

// After a block: a repeated block, the end of the transmission, or the sender giving up.
void stepBetweenBlocks(DumpTransfer& t, WindowLink& link)
{
    // Stray bytes here (line noise, a line end) would otherwise hide the EOT behind them.
    while (!t.DumpBuffer.isEmpty()) {
        const char first = t.DumpBuffer.at(0);
        if (first == kXmodemSoh) {
            t.DumpState = 3;
            t.DumpTicks = kXmodemReceiveTicks;
            ++t.Step;
            return;
        }
        if (first == kXmodemEot) {
            endReceive(t, link.record());
            writeToPort(link, kXmodemAck);
            return;
        }
        if (first == kXmodemCan) {
            endReceive(t, link.record());
            return;
        }
        t.DumpBuffer.remove(0, 1);
    }
    countDown(t);
}

} // namespace

void XmodemReceiveStep(int slot, const QByteArray& input)
{
    WindowLink& link = LinkFor(slot);
    DumpTransfer& t = link.record().Dump;
    if (t.DumpState < 1 || t.DumpState > 4)
        return;
    t.DumpBuffer += input;
    switch (t.DumpState) {
    case 1:
        writeToPort(link, kXmodemCrcRequest);
        t.DumpState = 2;
        t.DumpTicks = kXmodemReceiveTicks;
        t.DumpTimeouts = 0;
        break;
    case 2:
        stepAwaitingBlock(t, link);
        break;
    case 3:
        stepCollecting(t, link);
        break;
    case 4:
        stepBetweenBlocks(t, link);
        break;
    }
    if (t.DumpState == 3 && t.DumpBuffer.size() > kXmodemBlockSize + 1) {
        // Over-long is over-long however long: keep the memory per window bounded.
        t.DumpBuffer.truncate(kXmodemBlockSize + 1);
    }
    if (t.DumpState != 0 && givingUp(t)) {
        // Nobody is waiting for this image any more: tell the instrument to stop sending and
        // give the window its lines back.
        writeToPort(link, kXmodemCan);
        endReceive(t, link.record());
        t.DumpActive = 0;
    }
}

void ResetDumpTransfer(int slot)
{
    WindowLink& link = LinkFor(slot);
    link.record().Dump = DumpTransfer{};
    link.dumpStep = 0;
}

namespace {

// True when the collected text holds the instrument's request for the block: a "C" (or a run
// of them, repeated requests) standing on its own, not a letter inside a line such as the
// echo of "LOADCFG". Complete lines are consumed; an unfinished one stays in `pending`.
bool takeCrcRequest(QString& pending)
{
    const qsizetype n = pending.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        const bool end = i == n;
        if (!end && pending.at(i) != QLatin1Char('\r') && pending.at(i) != QLatin1Char('\n'))
            continue;
        const QStringView segment = QStringView(pending).mid(start, i - start);
        bool onlyRequests = !segment.isEmpty();
        for (QChar c : segment)
            onlyRequests = onlyRequests && c == QLatin1Char(kXmodemCrcRequest);
        if (onlyRequests) {
            pending.clear();
            return true;
        }
        if (end)
            break;
        start = i + 1;
    }
    // Keep only the unfinished line, and not much of it: noise has no line ends.
    pending = pending.mid(start).right(256);
    return false;
}

} // namespace

XmodemSendResult XmodemSendImage(int slot, const QByteArray& image, const XmodemSendOptions& options)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& record = link.record();
    QString& answers = record.Dump.LoadCfgText;
    XmodemSendResult result;

    auto finish = [&](XmodemSendOutcome outcome) {
        record.PendingCommand.clear();
        result.outcome = outcome;
        return result;
    };
    auto cancelTransfer = [&](XmodemSendOutcome outcome) {
        record.PendingCommand.clear();
        if (outcome == XmodemSendOutcome::NoAcknowledge && options.beforeCancel)
            options.beforeCancel();
        // The instrument stays in its receive mode until told otherwise.
        writeToPort(link, QByteArray(1, kXmodemCan) + '\r');
        result.outcome = outcome;
        return result;
    };

    if (!link.portOpen())
        return finish(XmodemSendOutcome::PortFailed);

    // A port lost under a wait (the tick closes it) ends the wait at once: nothing more can be
    // said to the instrument, and waiting out the time would report a silent instrument.
    bool portGone = false;
    const std::function<bool()> interrupted = [&] {
        portGone = !link.portOpen();
        return portGone || (options.cancelled && options.cancelled());
    };
    // The wait ended early: by the lost port, or by the operator's stop.
    auto endEarly = [&] {
        return portGone ? finish(XmodemSendOutcome::PortFailed) : cancelTransfer(XmodemSendOutcome::Stopped);
    };

    // 1. Wait for the instrument to ask for the block.
    answers.clear();
    QString pending;
    const WaitOutcome asked = waitUntil(
        [&] {
            pending += answers;
            answers.clear();
            return takeCrcRequest(pending);
        },
        options.requestTimeoutMs, interrupted);
    if (asked == WaitOutcome::Cancelled)
        return endEarly();
    if (asked == WaitOutcome::TimedOut)
        return finish(XmodemSendOutcome::NoResponse);

    // 2. The block, until it is acknowledged.
    const QByteArray block = XmodemBlock(image);
    bool acknowledged = false;
    for (int attempt = 1; attempt <= options.attempts && !acknowledged; ++attempt) {
        if (attempt > 1) {
            const WaitOutcome paused = waitUntil({}, options.retryPauseMs, interrupted);
            if (paused == WaitOutcome::Cancelled)
                return endEarly();
        }
        // Whatever came before this block (a repeated "C", a late answer) does not answer it.
        answers.clear();
        ++result.attempts;
        if (!writeToPort(link, block.left(3)) || !writeToPort(link, block.mid(3, kXmodemDataSize))
            || !writeToPort(link, block.mid(3 + kXmodemDataSize)))
            return finish(XmodemSendOutcome::PortFailed);
        const WaitOutcome answered =
            waitUntil([&] { return !answers.isEmpty(); }, options.answerTimeoutMs, interrupted);
        if (answered == WaitOutcome::Cancelled)
            return endEarly();
        if (answered == WaitOutcome::Done) {
            acknowledged = answers.at(0) == QLatin1Char(kXmodemAck);
            answers.clear();
        }
    }
    if (!acknowledged)
        return cancelTransfer(XmodemSendOutcome::NoAcknowledge);

    // 3. End of transmission; only the instrument's own word counts as saved.
    if (!writeToPort(link, kXmodemEot))
        return finish(XmodemSendOutcome::PortFailed);
    bool saved = false;
    const WaitOutcome confirmed = waitUntil(
        [&] {
            if (answers.contains(QLatin1String("not saved")))
                return true;
            saved = answers.contains(QLatin1String("Data saved"));
            return saved;
        },
        options.confirmTimeoutMs, interrupted);
    if (confirmed == WaitOutcome::Cancelled)
        return finish(portGone ? XmodemSendOutcome::PortFailed : XmodemSendOutcome::Stopped);
    return finish(saved ? XmodemSendOutcome::Saved : XmodemSendOutcome::NotConfirmed);
}

} // namespace qm
