// One serial-input tick that reads a 4 KB burst of mixed records, instrument messages and reply
// lines from an in-memory port and splits, types and routes it. Target: under 40 us of CPU (about
// 13 us when it was written).
#include "link/FakeSerialPort.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "../tests/acquisition/RecordText.h"
#include "Targets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qm::test::withChecksum;

QByteArray burst()
{
    const std::string norms = "0834" "0900" "0A00" "0B00" "0C00" "0D00" "0100" "0200";
    const std::string starD = withChecksum("*D00015180" + norms + "12312311" + "03E8" + "96" + "00");
    const std::string starT = withChecksum("*T0001518032" + norms + "12312311" + "03E8" + "96" + "00");
    const char* const others[] = {
        "12.5,1021,3344,2210,998,1200\r\n",           // a combined instrument's decimal record
        "Firmware version 1.82\r\n",                 // a reply
        "' mu: 1.234E-05\r\n",                       // a listing line
        "Sampling starting in 0 seconds\r\n",        // a message
        "VER\r\n",                                   // an echo
    };
    QByteArray out;
    for (int i = 0; out.size() < 4096; ++i) {
        out += QByteArray::fromStdString((i % 2 ? starT : starD) + "\r\n");
        if (i % 3 == 0)
            out += others[(i / 3) % 5];
    }
    out.truncate(4096); // the last line stays pending, as in a real read
    return out;
}

void BM_TickReadsAndRoutes4KB(benchmark::State& state)
{
    qm::FakeSerialPortFactory factory;
    qm::ResetLink(0);
    qm::WindowLink& link = qm::LinkFor(0);
    auto& port = static_cast<qm::FakeSerialPort&>(link.port());
    port.open(QStringLiteral("/dev/bench"), 19200);
    qm::WindowRecord& rec = link.record();
    rec.InstType = 0;
    rec.State = 3;
    rec.PendingCommand = QStringLiteral("ECHOON"); // lines are kept as reply lines as well
    const QByteArray bytes = burst();
    const qmbench::CpuPerIteration cpu;
    for (auto _ : state) {
        rec.ReplyLineCount = 0;
        port.feed(bytes);
        benchmark::DoNotOptimize(qm::ProcessSerialInputTick(0));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    cpu.check(state, "tick_us", 40, 1e6, "us");
    qm::ResetLink(0);
}
BENCHMARK(BM_TickReadsAndRoutes4KB)->Unit(benchmark::kMicrosecond);

} // namespace
