// Arbitrary bytes through a window's serial-input tick: reading, splitting into lines, the
// instrument messages, routing and the reply parser, with the pending commands taken in turn.
// Whatever arrives, the unterminated text, the reply text and the reply lines stay within their
// bounds, the state stays one of the known states, and a port that goes away is closed.
//
// Input: the first byte picks the instrument type (low three bits), whether a download runs
// (bit 3) and the first pending command (the rest). Then chunks: a byte b below 200 is followed
// by b % 97 bytes that arrive in one tick; 200-249 run (b - 199) quiet ticks; 250-253 take the
// next pending command in turn, as a new command would; 254 makes the port vanish and opens it
// again; 255 sets the window's state from the next byte.
#include "QuietInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

using namespace qm;

namespace {

constexpr int kSlot = 0;

// Every command the reply parser tells apart, those it leaves alone, and none.
const char* const kPending[] = {"MULTICCAL", "DELCAST", "FL",     "WAKE",      "STORECCL", "STOREGCF",
                                "GETSAMPLEPARAMS", "ID",  "GCF",    "VER",       "CCL",      "CCF",
                                "MAKEINI", "CLEARLOGCOMMAND", "DIR", "GETTIME",  "SETTIME",  "SETDATE",
                                "DOWNLOAD", "SLEEP",  "ECHOON", "ECHOOFF",   "BAUD",     "DUMPCFG",
                                "LOADCFG", "START",   ""};
constexpr size_t kPendingCount = std::size(kPending);

void fail(const char* what)
{
    std::fprintf(stderr, "serial-input tick: %s\n", what);
    std::abort();
}

void setUpOnce()
{
    static const bool done = [] {
        fuzzing::quietInteraction();
        // Settings and temporary files of this run stay in a folder of its own.
        const QString folder = QDir::tempPath() + QStringLiteral("/quillmark-link-fuzz");
        QDir().mkpath(folder);
        SetSettingsFolder(folder);
        setWaitClock(new FakeWaitClock); // never destroyed: installed for the whole run
        new FakeSerialPortFactory;      // likewise
        SetLinkClock([] { return 45000.0; });
        return true;
    }();
    (void)done;
}

FakeSerialPort& openFresh(int32_t instType, bool downloading)
{
    ResetLink(kSlot);
    WindowLink& link = LinkFor(kSlot);
    auto& port = static_cast<FakeSerialPort&>(link.port());
    port.open(QStringLiteral("/dev/fuzz"), 19200);
    WindowRecord& rec = link.record();
    rec.InstType = instType;
    rec.Connected = -1;
    rec.PortNumber = 1;
    rec.BaudRate = 19200;
    rec.State = 4;
    rec.Downloading = downloading ? -1 : 0;
    rec.SerialNumber = QStringLiteral("BR6-0001");
    return port;
}

void setPending(WindowRecord& rec, size_t index)
{
    rec.PendingCommand = QString::fromLatin1(kPending[index % kPendingCount]);
    rec.ReplyText.clear();
    rec.ReplyLineCount = 0;
}

void check(const WindowLink& link)
{
    const WindowRecord& rec = WindowRecords(kSlot);
    if (rec.PartialLine.size() > kMaxPartialLine)
        fail("unterminated text beyond its bound");
    if (rec.ReplyText.size() > kMaxReplyText || rec.Dump.LoadCfgText.size() > kMaxReplyText)
        fail("reply text beyond its bound");
    if (rec.ReplyLineCount < 0 || rec.ReplyLineCount > kMaxReplyLine)
        fail("reply line count out of range");
    if (rec.State < 0 || rec.State > 14)
        fail("unknown state");
    if (link.terminalQueue.size() >= 1000 || link.dataQueue.size() >= 1000)
        fail("a line queue beyond its capacity");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if (size == 0)
        return 0;
    const int32_t instType = data[0] & 7;
    const bool downloading = (data[0] & 8) != 0;
    size_t command = data[0] >> 4;
    FakeSerialPort* port = &openFresh(instType, downloading);
    WindowLink& link = LinkFor(kSlot);
    setPending(link.record(), command);

    auto tick = [&] {
        ProcessSerialInputTick(kSlot);
        check(link);
        port->clearWritten();
        // Taken line by line: clearing a queue touches every one of its thousand slots.
        while (link.terminalQueue.size() > 0)
            (void)link.terminalQueue.GetNext();
        while (link.dataQueue.size() > 0)
            (void)link.dataQueue.GetNext();
    };

    size_t i = 1;
    while (i < size) {
        const uint8_t b = data[i++];
        if (b < 200) {
            const size_t n = std::min<size_t>(b % 97, size - i);
            port->feed(QByteArray(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(n)));
            i += n;
            tick();
        } else if (b < 250) {
            for (int q = 0; q < b - 199; ++q)
                tick();
        } else if (b < 254) {
            setPending(link.record(), ++command);
        } else if (b == 254) {
            port->vanish();
            tick();
            if (link.portOpen() || link.record().State != 1)
                fail("a vanished port was not closed");
            port->open(QStringLiteral("/dev/fuzz"), 19200);
        } else if (i < size) {
            link.record().State = data[i++] % 15;
        }
    }
    tick();
    tick();
    // The link goes with its input: an input that leaves more allocated than it found is run
    // again under the leak checker, which costs many times the input itself.
    ResetLink(kSlot);
    return 0;
}
