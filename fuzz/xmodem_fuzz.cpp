// Arbitrary bytes into the XMODEM-CRC receiver, cut into the reads of successive ticks as a
// garbled line would deliver them. Whatever arrives, the receiver must stay in its states, keep
// its buffer bounded, answer with at most a control byte or two per tick, and hold either
// nothing or exactly one 128-byte block that passed its check.
//
// Input: a sequence of chunks. A chunk's first byte b gives its length b % 160 (the bytes that
// follow, read in one tick); b >= 160 instead runs (b - 159) * 8 ticks with nothing read, so the
// count-downs run out.
#include "link/FakeSerialPort.h"
#include "link/WindowLink.h"
#include "link/Xmodem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace qm;

namespace {

constexpr int kSlot = 0;

FakeSerialPort& fuzzPort()
{
    // Never destroyed: the link keeps the port for the whole run.
    static FakeSerialPortFactory* factory = new FakeSerialPortFactory;
    static FakeSerialPort* port = [] {
        LinkFor(kSlot).port().open(QStringLiteral("/dev/fuzz"), 19200);
        return factory->last();
    }();
    return *port;
}

void fail(const char* what)
{
    std::fprintf(stderr, "xmodem receiver: %s\n", what);
    std::abort();
}

void check(const DumpTransfer& t, const FakeSerialPort& port, size_t writesBefore)
{
    if (t.DumpState < 0 || t.DumpState > 4)
        fail("state out of range");
    if (!t.DumpData.isEmpty() && t.DumpData.size() != kXmodemDataSize)
        fail("data that is no whole block");
    if (t.DumpDone != 0 && t.DumpData.size() != kXmodemDataSize)
        fail("done without a block");
    if (t.DumpState == 3 && t.DumpBuffer.size() > kXmodemBlockSize + 1)
        fail("collecting buffer beyond one block");
    if (t.DumpState == 4 && !t.DumpBuffer.isEmpty())
        fail("bytes left between blocks");
    if (t.DumpState == 0 && !t.DumpBuffer.isEmpty())
        fail("bytes left after the end");
    const auto& writes = port.writes();
    if (writes.size() - writesBefore > 2)
        fail("more than an answer written in one tick");
    for (size_t w = writesBefore; w < writes.size(); ++w)
        if (writes[w].bytes.size() != 1)
            fail("an answer that is not one control byte");
    if (t.DumpTimeouts > kXmodemReceiveTimeoutLimit)
        fail("went on past its time-out limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeSerialPort& port = fuzzPort();
    port.clearWritten();
    DumpTransfer& t = WindowRecords(kSlot).Dump;
    t = DumpTransfer{};
    auto arm = [&] {
        t.DumpState = 1;
        t.DumpActive = -1;
    };
    arm();
    // The transfer and the answers go with their input: an input that leaves more allocated
    // than it found is run again under the leak checker, which costs many times the input.
    auto finish = [&] {
        t = DumpTransfer{};
        port.clearWritten();
        return 0;
    };

    size_t i = 0;
    int transfers = 0;
    while (i < size) {
        const uint8_t b = data[i++];
        int emptyTicks = 0;
        QByteArray chunk;
        if (b >= 160) {
            emptyTicks = (b - 159) * 8;
        } else {
            const size_t len = b % 160;
            const size_t take = len < size - i ? len : size - i;
            chunk = QByteArray(reinterpret_cast<const char*>(data + i), static_cast<qsizetype>(take));
            i += take;
        }
        for (int n = 0; n < (emptyTicks > 0 ? emptyTicks : 1); ++n) {
            const size_t before = port.writes().size();
            XmodemReceiveStep(kSlot, chunk);
            check(t, port, before);
            chunk.clear();
            if (t.DumpState == 0) {
                // The receiver has ended for good: the rest of the input cannot reach it.
                if (transfers >= 8)
                    return finish();
                // The next request: the requester resets and the parser arms again.
                ++transfers;
                t = DumpTransfer{};
                arm();
            }
        }
    }
    return finish();
}
