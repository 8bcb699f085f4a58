#pragma once
// The longest stretch in which the message loop did not run, which is how long every window's
// serial port went unread (the tick is a timer of that loop) and how long the program looked
// dead. A timer of no interval fires on every pass of the loop, nested or not, that takes
// timers: the meter notes the longest time between two firings while it runs. (It keeps the loop
// from sleeping, so it costs a core while it measures.) It also notes the most processor time
// the thread spent between two firings: on a busy machine a wall-clock stretch includes the time
// other processes had the processor, the processor time is the program's own.
#include <QCoreApplication>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>

class LoopStallMeter {
public:
    using Clock = std::chrono::steady_clock;

    // Starts measuring now; the thread must have an event loop (a QCoreApplication).
    LoopStallMeter()
    {
        start_ = last_ = Clock::now();
        lastCpuMs_ = threadCpuMs();
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { mark(); });
        timer_.start();
    }
    LoopStallMeter(const LoopStallMeter&) = delete;
    LoopStallMeter& operator=(const LoopStallMeter&) = delete;

    // Ends the measurement; the time from the last pass to now counts as a stretch.
    void stop()
    {
        if (!timer_.isActive())
            return;
        mark();
        end_ = Clock::now();
        timer_.stop();
    }

    // Notes a moment the loop ran from elsewhere (a question box answered by a script).
    void mark()
    {
        const Clock::time_point now = Clock::now();
        longestMs_ = std::max(longestMs_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
        const double cpu = threadCpuMs();
        longestCpuMs_ = std::max(longestCpuMs_, cpu - lastCpuMs_);
        lastCpuMs_ = cpu;
        ++passes_;
    }
    // Forgets the time since the last pass (an operator's thinking time, not the program's).
    void restartStretch()
    {
        last_ = Clock::now();
        lastCpuMs_ = threadCpuMs();
    }

    // Starts the longest stretches afresh from here (one part of an operation measured apart
    // from the part before).
    void restartLongest()
    {
        longestMs_ = 0;
        longestCpuMs_ = 0;
    }

    double longestMs() const { return longestMs_; }
    // The most processor time of this thread between two passes.
    double longestCpuMs() const { return longestCpuMs_; }
    long long passes() const { return passes_; }
    double elapsedMs() const
    {
        const Clock::time_point end = timer_.isActive() ? Clock::now() : end_;
        return std::chrono::duration<double, std::milli>(end - start_).count();
    }

private:
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }

    QTimer timer_;
    Clock::time_point start_, last_, end_;
    double longestMs_ = 0;
    double longestCpuMs_ = 0;
    double lastCpuMs_ = 0;
    long long passes_ = 0;
};
