#pragma once
// A wait clock for end-to-end runs whose minutes of waiting matter for what happens during them,
// not for how long they take on the wall: it moves `faster` times faster than the real clock
// (five unless a test says otherwise). Every yield lets that share of the time it moved pass for
// real with the message loop running, so the windows' 50 ms ticks, the harness's pump and the
// simulator keep their real pace: a reply still has to cross the line and be read by a tick
// before a wait sees it, and a procedure that needs N records still waits for N records. Only
// the program's own pauses and time limits shrink, and never below their share in real time,
// however busy the machine: time the machine takes beyond the share is not made up later.
//
// The factor is bounded by the shortest limit a reply must beat: a 1 s limit for a sample at
// five times leaves 200 ms of real time, against a round trip of one or two 50 ms ticks.
//
//     FastWaitClock clock;                           // or clock{20}
//     clock.start();                                 // every wait runs on it from here
//     clock.start([&](qint64 now) { ... });          // and the test plays its part on every yield
//
// A test that drives the simulator by hand (Drive::ByHand) steps the harness in its part.
#include "foundation/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <utility>

namespace qm::e2e {

class FastWaitClock : public FakeWaitClock {
public:
    explicit FastWaitClock(int faster = 5) : faster_(faster > 0 ? faster : 1) {}
    FastWaitClock(const FastWaitClock&) = delete;
    FastWaitClock& operator=(const FastWaitClock&) = delete;
    ~FastWaitClock() override { stop(); }

    // From here on every wait runs on this clock; `alongside` (if any) runs on every yield once
    // the real share of it has passed.
    void start(std::function<void(qint64 nowMs)> alongside = {})
    {
        // Well past anything stamped from the real clock before, so that no earlier stamp looks
        // like a moment ago.
        advance(kHeadStartMs);
        last_ = nowMs();
        owedUs_ = 0;
        setAlongside(std::move(alongside));
        setWaitClock(this);
    }
    // Replaces what runs on every yield (the real share of time passes first all the same).
    void setAlongside(std::function<void(qint64 nowMs)> alongside)
    {
        onYield = [this, alongside = std::move(alongside)](qint64 now) {
            passRealShare(now);
            if (alongside)
                alongside(now);
        };
    }
    // From the next yield on, the clock moves `faster` times faster than the real one (1: at the
    // real pace, where a part of a run needs the line's real time limits).
    void setFaster(int faster) { faster_ = faster > 0 ? faster : 1; }
    // Back to the system clock.
    void stop()
    {
        if (&waitClock() == this)
            setWaitClock(nullptr);
        onYield = {};
    }

private:
    static constexpr qint64 kHeadStartMs = 1000000;

    // The real share of the time since the last yield passes with the message loop running. A
    // share below a millisecond is owed until the next yields make one up, so that short polls
    // keep the clock's pace too.
    void passRealShare(qint64 now)
    {
        owedUs_ += (now - last_) * 1000 / faster_;
        last_ = now;
        QElapsedTimer real;
        real.start();
        if (owedUs_ >= 1000) {
            QEventLoop loop;
            QTimer::singleShot(static_cast<int>(owedUs_ / 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            QCoreApplication::processEvents();
        }
        owedUs_ -= real.nsecsElapsed() / 1000;
        // Time spent beyond the share is not a credit for running faster later.
        if (owedUs_ < 0)
            owedUs_ = 0;
    }

    int faster_;
    qint64 last_ = 0;
    qint64 owedUs_ = 0;
};

} // namespace qm::e2e
