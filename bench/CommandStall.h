#pragma once
// One operator command as the message loop would run it: the command, then the passes of the
// loop that draw what it changed. What counts is the longest stretch in which the loop did not
// run (every window's serial port went unread that long) and the command's whole time; a
// benchmark keeps the worst of its iterations and reports both as counters.
#include "LoopStallMeter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace qmbench {

struct CommandStall {
    double longestMs = 0; // the longest stretch without the loop running
    double totalMs = 0;   // the command and its drawing

    // The worst of two runs.
    void keepWorst(const CommandStall& other)
    {
        longestMs = std::max(longestMs, other.longestMs);
        totalMs = std::max(totalMs, other.totalMs);
    }
    // Counters "<prefix>stall_ms" and "<prefix>total_ms".
    void report(benchmark::State& state, const std::string& prefix = std::string()) const
    {
        state.counters[prefix + "stall_ms"] = longestMs;
        state.counters[prefix + "total_ms"] = totalMs;
    }
};

// Runs command, then lets the loop run twice so that the repaints it posted are drawn.
template <typename Command>
CommandStall MeasureCommand(Command&& command)
{
    LoopStallMeter meter;
    command();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    meter.stop();
    return CommandStall{meter.longestMs(), meter.elapsedMs()};
}

} // namespace qmbench
