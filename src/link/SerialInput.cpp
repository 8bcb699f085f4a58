#include "link/SerialInput.h"

#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Wait.h"
#include "acquisition/PacketTyping.h"
#include "acquisition/SampleRecords.h"
#include "link/InstCommand.h"
#include "link/LineRouting.h"
#include "link/Ports.h"
#include "link/ReplyParser.h"
#include "link/WindowLink.h"
#include "link/Xmodem.h"

#include <QByteArrayView>
#include <QLatin1String>


namespace qm {

namespace {

bool bytesContain(QByteArrayView text, const char* needle) { return text.indexOf(QByteArrayView(needle)) >= 0; }

// Appends received bytes to a text that keeps only its newest `cap` characters. Trimming to
// three quarters of the cap leaves room, so a saturated text is not shifted on every tick.
void appendCapped(QString& text, const QByteArray& bytes, int cap)
{
    if (bytes.size() >= cap) {
        text = QString::fromLatin1(bytes.right(cap));
        return;
    }
    text.append(QLatin1String(bytes));
    if (text.size() > cap)
        text.remove(0, text.size() - cap * 3 / 4);
}

int32_t stateForDataLine(const WindowRecord& rec)
{
    return rec.Downloading != 0 ? StateDownloading : StateSampling;
}

// A "!" line from the instrument: a beep, and the text for the instrument message window
// unless the operator is working in this window's terminal, which shows the line anyway.
void reportInstrumentError(WindowLink& link, QByteArrayView line, QByteArrayView lower)
{
    WindowRecord& rec = link.record();
    if (!link.fReportErrors)
        return;
    if (bytesContain(lower, "yes to erase") && PendingIs(rec, InstCommand::ClearLogCommand))
        return; // the erase prompt, which the reply parser answers
    if (bytesContain(lower, "transfer complete"))
        return;
    LinkHooks& hooks = link.hooks();
    hooks.beep();
    if (hooks.terminalIsActive(link.slot()) && !hooks.instrumentErrorVisible())
        return;
    const QString text = rec.SerialNumber + QStringLiteral(": ") + QString::fromLatin1(line.sliced(1));
    hooks.instrumentError(link.slot(), text);
}

// The instrument's plain-text messages and the states they set; the first match wins.
void applyMessageTable(WindowRecord& rec, QByteArrayView lower)
{
    if (bytesContain(lower, "starting in") || bytesContain(lower, "starts in")) {
        rec.State = StateStarting;
        rec.StartCountdown = RoundToInt16(Val(TextFromFirstNumber(QString::fromLatin1(lower))));
    } else if (bytesContain(lower, "sleeping")) {
        rec.State = StateSleeping;
    } else if (bytesContain(lower, "stopped") || bytesContain(lower, "abort")) {
        rec.State = StateStopped;
    } else if (bytesContain(lower, "woke") || bytesContain(lower, "ready")) {
        rec.State = StateStopped;
    } else if (bytesContain(lower, "turning on")) {
        rec.State = StateWaking;
    } else if (bytesContain(lower, "..done")) {
        rec.State = StateStopped;
    } else if (bytesContain(lower, "opening shutter")) {
        rec.State = StateOpenShutter;
    } else if (bytesContain(lower, "closing shutter")) {
        rec.State = StateCloseShutter;
    } else if (!lower.isEmpty() && lower.front() >= '0' && lower.front() <= '9' &&
               CountCommas(std::string_view(lower.data(), static_cast<size_t>(lower.size()))) >= 5) {
        rec.State = stateForDataLine(rec);
    }
}

// Prompts that end without a line end still move the state while they wait.
void applyUnterminatedPrompt(WindowRecord& rec, QByteArrayView rest)
{
    const QByteArray lower = rest.toByteArray().toLower();
    if (bytesContain(lower, "opening shutter"))
        rec.State = StateOpenShutter;
    else if (bytesContain(lower, "closing shutter"))
        rec.State = StateCloseShutter;
    else if (bytesContain(lower, "..done"))
        rec.State = StateStopped;
}

void handleLine(WindowLink& link, QByteArrayView line, double now)
{
    WindowRecord& rec = link.record();
    if (line.isEmpty() || line.front() != '*') {
        const QByteArray lower = line.toByteArray().toLower();
        if (!line.isEmpty() && line.front() == '!')
            reportInstrumentError(link, line, lower);
        applyMessageTable(rec, lower);
    } else {
        rec.State = stateForDataLine(rec);
    }
    const QString text = QString::fromLatin1(line);
    // Only the instrument's records make the window's data unsaved: replies and listings (a
    // cast directory read into an open recording) are no data to lose.
    if (RouteInstrumentLine(rec, text, link.terminalQueue, link.dataQueue, now))
        rec.DataCollected = kTrue;
    if (!line.isEmpty() && !rec.PendingCommand.isEmpty() && rec.ReplyLineCount < kMaxReplyLine) {
        rec.ReplyLines[static_cast<size_t>(rec.ReplyLineCount)] = text;
        ++rec.ReplyLineCount;
    }
}

// Splits the pending text into lines at carriage returns and handles each; what follows the
// last carriage return stays pending.
void splitAndRoute(WindowLink& link, double now)
{
    WindowRecord& rec = link.record();
    const quint64 generation = link.inputGeneration();
    // Worked on as a local copy: a window shown while a line is handled lets the message loop
    // run, and whatever runs there may forget or extend the window's pending input.
    const QByteArray pending = rec.PartialLine;
    const QByteArrayView view(pending);
    qsizetype pos = 0;
    bool stale = false;
    for (;;) {
        if (pos < view.size() && view.at(pos) == '\n')
            ++pos; // the line feed of a CR LF pair
        const qsizetype cr = view.indexOf('\r', pos);
        if (cr < 0) {
            applyUnterminatedPrompt(rec, view.sliced(pos));
            break;
        }
        const QByteArrayView line = view.sliced(pos, cr - pos);
        pos = cr + 1;
        handleLine(link, line, now);
        if (link.inputGeneration() != generation) {
            stale = true;
            break;
        }
    }
    if (stale)
        return;
    // Bytes that arrived meanwhile were appended to the window's copy; keep them after the rest.
    // Nothing taken: the pending text stays as it is, without a copy.
    QByteArray rest = pos == 0 ? pending : pending.sliced(pos);
    if (rec.PartialLine.size() > pending.size())
        rest += QByteArrayView(rec.PartialLine).sliced(pending.size());
    if (rest.size() > kMaxPartialLine)
        rest = rest.right(kMaxPartialLine);
    rec.PartialLine = std::move(rest);
}

QString lossMessage(int slot, const QString& reason)
{
    const int number = WindowRecords(slot).PortNumber;
    QString where = number > 0 ? PortDisplayName(number) : OpenPortDevice(slot);
    if (where.isEmpty())
        where = QStringLiteral("the serial port");
    QString text = QStringLiteral("The connection to the instrument on ") + where + QStringLiteral(" was lost");
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text + QStringLiteral(". The port is closed; connect again once the instrument is back.");
}

// The port went away under the link (adapter unplugged, line closed): close it once and record
// "No Connection". Nothing else is read or written on it. Returns the message for the window.
QString closeLostPort(WindowLink& link)
{
    const int slot = link.slot();
    const QString message = lossMessage(slot, link.port().errorString());
    ClosePort(slot);
    return message;
}

void portWentAway(WindowLink& link)
{
    const QString message = closeLostPort(link);
    link.hooks().portLost(link.slot(), message);
}

bool portLost(WindowLink& link) { return link.portOpen() && link.port().error() == PortError::ResourceLost; }

// Appends what the port read to the pending text. Bytes the port lost cut the line they fell in:
// its start before the loss and its rest after it, up to the next line end, are dropped rather
// than joined into a line made of the start of one and the end of another; the whole lines on
// both sides are kept.
void appendToPending(WindowLink& link, const QByteArray& input, bool lossFollows)
{
    WindowRecord& rec = link.record();
    QByteArrayView rest(input);
    if (link.dropToLineEnd) {
        const qsizetype cr = rest.indexOf('\r');
        rest = cr < 0 ? QByteArrayView() : rest.sliced(cr + 1);
        link.dropToLineEnd = cr < 0;
    }
    rec.PartialLine += rest;
    if (lossFollows) {
        rec.PartialLine.truncate(rec.PartialLine.lastIndexOf('\r') + 1);
        link.dropToLineEnd = true;
    }
}

void readAndHandle(WindowLink& link)
{
    WindowRecord& rec = link.record();
    const QByteArray input = link.port().readAll();
    const bool lossFollows = link.port().lossFollowsRead();
    const double now = LinkNow();
    const qint64 readMs = waitClock().nowMs();
    if (link.lastReadMs < 0 || readMs - link.lastReadMs > kReadingStallMs)
        link.readingSinceMs = readMs;
    link.lastReadMs = readMs;
    if (!input.isEmpty())
        link.lastInputMs = readMs;

    if (!input.isEmpty()) {
        rec.LastActivityTime = now;
        appendCapped(rec.ReplyText, input, kMaxReplyText);
        if (link.rawSink)
            link.rawSink(input); // the raw file gets every byte as received
    }

    // While the XMODEM receiver owns the line, the bytes are its own: they are not text lines
    // and stay out of the pending text, where they would turn into garbage lines afterwards.
    const bool toReceiver = rec.Dump.DumpActive != 0 && rec.Dump.DumpState != 0;
    if (!toReceiver)
        appendToPending(link, input, lossFollows);

    if (rec.Downloading != 0) {
        const QByteArray lower = rec.PartialLine.toLower();
        if (bytesContain(lower, "end of cast") || bytesContain(lower, "'done"))
            rec.CastComplete = kTrue;
    }

    if (toReceiver) {
        XmodemReceiveStep(link.slot(), input);
        return;
    }
    if (PendingIs(rec, InstCommand::LoadCfg)) {
        appendCapped(rec.Dump.LoadCfgText, input, kMaxReplyText);
        rec.PartialLine.clear();
        return;
    }

    // InputActive clears on the second tick in a row with nothing pending.
    if (!rec.PartialLine.isEmpty()) {
        link.inputHoldCount = 1;
        rec.InputActive = kTrue;
    } else if (--link.inputHoldCount < 0) {
        link.inputHoldCount = -1;
        rec.InputActive = 0;
    }
    if (rec.PartialLine.isEmpty())
        return;
    splitAndRoute(link, now);
    if (rec.PartialLine.size() > kMaxPartialLine)
        rec.PartialLine = rec.PartialLine.right(kMaxPartialLine);
}

void pacedOutput(WindowLink& link)
{
    WindowRecord& rec = link.record();
    if (link.OutgoingText.isEmpty())
        return;
    if (link.drainOutput(OutputBytesPerTick(rec.InstType, rec.State)) > 0 && link.OutgoingText.isEmpty())
        rec.CommandTime = LinkNow(); // the last byte of the queued commands has left
}

class TickGuard {
public:
    explicit TickGuard(WindowLink& link) : flag_(link.tickRunning) { flag_ = true; }
    ~TickGuard() { flag_ = false; }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

int OutputBytesPerTick(int instType, int state)
{
    return IsBrillon(instType) && state != StateSleeping ? 10 : 1;
}

void ProcessInstrumentMessage(int slot)
{
    WindowLink& link = LinkFor(slot);
    if (!link.portOpen())
        return;
    readAndHandle(link);
    if (portLost(link))
        portWentAway(link);
}

bool ProcessSerialInputTick(int slot)
{
    if (slot < 0 || slot >= kRecordSlots || LinkFor(slot).tickRunning)
        return false;
    WindowLink& link = LinkFor(slot);
    TickGuard guard(link);

    QString lost;
    if (link.portOpen()) {
        readAndHandle(link);
        // A lost port is closed at once; the remaining steps need an open port.
        if (portLost(link)) {
            lost = closeLostPort(link);
        } else if (link.portOpen()) {
            ParseInstReply(slot);
            link.hooks().updateLiveDisplay(slot);
            pacedOutput(link);
            if (portLost(link))
                lost = closeLostPort(link);
        }
    }
    link.hooks().updateWindowState(slot, false);
    link.hooks().processDataLines(slot);
    // The last bytes often arrive in the same read as the hang-up: their records go through the
    // record loop above, into the recording, before the window hears of the loss and ends it.
    if (!lost.isNull())
        link.hooks().portLost(slot, lost);
    return true;
}

} // namespace qm
