#pragma once
// The longest stretch in which the message loop did not run, which is how long every window's
// serial port went unread (the tick is a timer of that loop) and how long the program looked
// dead. The event dispatcher says each time it takes events: when it wakes and before it would
// sleep, once per pass, nested or not; the meter notes the longest time between two such moments
// while it runs.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>

class LoopStallMeter {
public:
    using Clock = std::chrono::steady_clock;

    // Starts measuring now; the thread must have an event dispatcher (a QCoreApplication).
    LoopStallMeter()
    {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QThread::currentThread());
        start_ = last_ = Clock::now();
        if (d != nullptr) {
            awake_ = QObject::connect(d, &QAbstractEventDispatcher::awake, [this] { mark(); });
            block_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { mark(); });
        }
    }
    ~LoopStallMeter() { stop(); }
    LoopStallMeter(const LoopStallMeter&) = delete;
    LoopStallMeter& operator=(const LoopStallMeter&) = delete;

    // Ends the measurement; the time from the last pass to now counts as a stretch.
    void stop()
    {
        if (stopped_)
            return;
        mark();
        end_ = Clock::now();
        QObject::disconnect(awake_);
        QObject::disconnect(block_);
        stopped_ = true;
    }

    // Notes a moment the loop ran from elsewhere (a question box answered by a script).
    void mark()
    {
        const Clock::time_point now = Clock::now();
        longestMs_ = std::max(longestMs_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
        ++passes_;
    }
    // Forgets the time since the last pass (an operator's thinking time, not the program's).
    void restartStretch() { last_ = Clock::now(); }

    double longestMs() const { return longestMs_; }
    long long passes() const { return passes_; }
    double elapsedMs() const
    {
        const Clock::time_point end = stopped_ ? end_ : Clock::now();
        return std::chrono::duration<double, std::milli>(end - start_).count();
    }

private:
    Clock::time_point start_, last_, end_;
    double longestMs_ = 0;
    long long passes_ = 0;
    bool stopped_ = false;
    QMetaObject::Connection awake_, block_;
};
