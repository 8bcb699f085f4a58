/*
 * Polls a condition while the message loop keeps running, against a clock that can be replaced.
 * waitUntil() does the work by testing and then yielding, and pauseFor() is the same wait without
 * a condition. Handlers may run during a yield, so state can change between two tests.
 */
#include "foundation/Wait.h"

#include "foundation/Interaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace qm {

WaitClock::~WaitClock() = default;

qint64 SystemWaitClock::nowMs()
{
    // Started once, on the first call, so only the difference between two readings has a meaning.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

void SystemWaitClock::yield(int ms)
{
    if (ms < 0)
        ms = 0;
    // Without an application object there is no event loop to run, so the thread just sleeps.
    if (!QCoreApplication::instance()) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    // A short local loop: timers (the serial poll) and user events run, and we come back at
    // the latest after ms.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void FakeWaitClock::yield(int ms)
{
    ++yields_;
    // A yield of 0 or less still moves time by 1 ms, so time never stands still across a yield.
    now_ += ms > 0 ? ms : 1;
    if (onYield)
        onYield(now_);
}

namespace {
WaitClock* g_clock = nullptr;
SystemWaitClock& systemClock()
{
    static SystemWaitClock clock;
    return clock;
}
} // namespace

WaitClock& waitClock()
{
    return g_clock ? *g_clock : systemClock();
}

void setWaitClock(WaitClock* clock)
{
    g_clock = clock;
}

WaitOutcome waitUntil(const std::function<bool()>& done, const WaitOptions& options)
{
    // The clock is taken once, so it must outlive the wait even if another is installed meanwhile.
    WaitClock& clock = waitClock();
    const qint64 start = clock.nowMs();
    const int poll = options.pollMs > 0 ? options.pollMs : 1;
    for (;;) {
        // Tested ahead of cancel and limit, so a met condition wins over both. A limit of 0 tests
        // once without yielding.
        if (done && done())
            return WaitOutcome::Done;
        if (options.cancelled && options.cancelled())
            return WaitOutcome::Cancelled;
        const qint64 elapsed = clock.nowMs() - start;
        if (options.timeoutMs >= 0 && elapsed >= options.timeoutMs)
            return WaitOutcome::TimedOut;
        int step = poll;
        // The last yield is cut to the time left: on the fake clock, a limit of 25 ms with a poll
        // of 10 gives steps of 10, 10 and 5.
        if (options.timeoutMs >= 0)
            step = static_cast<int>(qMin<qint64>(poll, options.timeoutMs - elapsed));
        clock.yield(step);
    }
}

WaitOutcome waitUntil(const std::function<bool()>& done, qint64 timeoutMs, const std::function<bool()>& cancelled)
{
    WaitOptions o;
    o.timeoutMs = timeoutMs;
    o.cancelled = cancelled;
    return waitUntil(done, o);
}

void pauseFor(qint64 ms)
{
    waitUntil({}, ms);
}

bool dialogCancelled()
{
    return DialogResult == -1;
}

} // namespace qm
