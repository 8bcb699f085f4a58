#pragma once
// A benchmark's target written as a check that fails ("ERROR OCCURRED: over the target: ..."),
// set within about three times the figure the benchmark gave when the target was written, so
// that a real slowdown is caught. Times are this thread's CPU time: a busy machine stretches the
// wall clock without making the program slower, and must not fail the check.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace qmbench {

inline double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Fails the benchmark when `measured` is over `target` (both in `unit`); both are reported as
// counters named after `what`.
inline void CheckTarget(benchmark::State& state, const std::string& what, double measured, double target,
                        const char* unit)
{
    state.counters[what] = measured;
    state.counters[what + "_target"] = target;
    if (measured > target) {
        char text[256];
        std::snprintf(text, sizeof text, "over the target: %s %.3g %s, at most %.3g %s", what.c_str(), measured, unit,
                      target, unit);
        state.SkipWithError(text);
    }
}

// The CPU time of each iteration of the benchmark loop, from construction (just before the
// loop) to check() (just after it). The library runs a benchmark a few times with growing
// iteration counts before the run it reports; runs shorter than 0.1 s of CPU are not judged, so
// a cold first iteration cannot fail the check.
class CpuPerIteration {
public:
    CpuPerIteration() : start_(ThreadCpuSeconds()) {}
    // Checks the mean CPU time per iteration, in `unitScale` units of a second (1e6: us).
    void check(benchmark::State& state, const std::string& what, double target, double unitScale, const char* unit) const
    {
        const double cpu = ThreadCpuSeconds() - start_;
        if (cpu < 0.1 || state.iterations() == 0)
            return;
        CheckTarget(state, what, cpu / static_cast<double>(state.iterations()) * unitScale, target, unit);
    }

private:
    double start_;
};

} // namespace qmbench
