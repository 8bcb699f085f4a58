#pragma once
// One operator command as the message loop would run it: the command, then the passes of the
// loop that draw what it changed. What counts is the longest stretch in which the loop did not
// run (every window's serial port went unread that long), the command's whole time and the
// processor time it took (on a busy machine the wall-clock figures include waiting for a
// processor); a benchmark keeps the worst of its iterations and reports them as counters.
#include "LoopStallMeter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>

namespace qmbench {

struct CommandStall {
    double longestMs = 0; // the longest stretch without the loop running
    double totalMs = 0;   // the command and its drawing
    double cpuMs = 0;     // the processor time of the command and its drawing
    double longestCpuMs = 0; // the most processor time of one stretch

    // The worst of two runs.
    void keepWorst(const CommandStall& other)
    {
        longestMs = std::max(longestMs, other.longestMs);
        totalMs = std::max(totalMs, other.totalMs);
        cpuMs = std::max(cpuMs, other.cpuMs);
        longestCpuMs = std::max(longestCpuMs, other.longestCpuMs);
    }
    // Counters "<prefix>stall_ms", "<prefix>stall_cpu_ms", "<prefix>total_ms" and "<prefix>cpu_ms".
    void report(benchmark::State& state, const std::string& prefix = std::string()) const
    {
        state.counters[prefix + "stall_ms"] = longestMs;
        state.counters[prefix + "stall_cpu_ms"] = longestCpuMs;
        state.counters[prefix + "total_ms"] = totalMs;
        state.counters[prefix + "cpu_ms"] = cpuMs;
    }
};

// The processor time of this thread so far, in milliseconds.
inline double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs command, then lets the loop run twice so that the repaints it posted are drawn.
template <typename Command>
CommandStall MeasureCommand(Command&& command)
{
    const double cpuStart = ThreadCpuMs();
    LoopStallMeter meter;
    command();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    meter.stop();
    return CommandStall{meter.longestMs(), meter.elapsedMs(), ThreadCpuMs() - cpuStart, meter.longestCpuMs()};
}

} // namespace qmbench
