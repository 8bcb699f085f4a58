/*
 * Checks the three ways waitUntil can end: done, timed out or cancelled. Most tests run on a fake
 * clock that moves on as the wait yields, so a twelve-second limit costs no real time, and its
 * onYield hook changes a flag at a chosen moment. The last test uses the system clock and a real
 * Qt timer.
 */
#include "foundation/Interaction.h"
#include "foundation/Wait.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace {
struct FakeClockScope {
    FakeWaitClock clock;
    FakeClockScope() { setWaitClock(&clock); }
    ~FakeClockScope() { setWaitClock(nullptr); }
};
} // namespace

TEST(Wait, TwelveSecondTimeoutRunsOnTheFakeClock)
{
    FakeClockScope s;
    const WaitOutcome r = waitUntil([] { return false; }, 12000);
    EXPECT_EQ(r, WaitOutcome::TimedOut);
    EXPECT_EQ(s.clock.nowMs(), 12000) << "the wait must not overshoot its limit";
}

TEST(Wait, EndsWhenTheReplyFlagIsRaisedDuringAYield)
{
    FakeClockScope s;
    bool replied = false;
    s.clock.onYield = [&](qint64 now) {
        if (now >= 300)
            replied = true;
    };
    EXPECT_EQ(waitUntil([&] { return replied; }, 12000), WaitOutcome::Done);
    EXPECT_EQ(s.clock.nowMs(), 300);
}

TEST(Wait, AReplyArrivingInTheLastYieldStillCounts)
{
    FakeClockScope s;
    bool replied = false;
    s.clock.onYield = [&](qint64 now) {
        if (now >= 1000)
            replied = true;
    };
    // Reply and limit both fall at 1000 ms, so the condition has to be tested once more after the
    // last yield before giving up.
    EXPECT_EQ(waitUntil([&] { return replied; }, 1000), WaitOutcome::Done);
}

TEST(Wait, StopsOnCancelEvenWithoutTimeLimit)
{
    FakeClockScope s;
    DialogResult = 1;
    s.clock.onYield = [&](qint64 now) {
        if (now >= 5000)
            DialogResult = -1;
    };
    WaitOptions o;
    o.cancelled = dialogCancelled;
    EXPECT_EQ(waitUntil([] { return false; }, o), WaitOutcome::Cancelled);
    EXPECT_EQ(s.clock.nowMs(), 5000);
    // DialogResult is global; a leftover -1 would cancel later waits that look at it.
    DialogResult = 0;
}

TEST(Wait, ConditionAlreadyTrueDoesNotYield)
{
    FakeClockScope s;
    EXPECT_EQ(waitUntil([] { return true; }, 0), WaitOutcome::Done);
    EXPECT_EQ(s.clock.yields(), 0);
}

TEST(Wait, SystemClockRunsQtTimersWhileWaiting)
{
    // Declared before own because QCoreApplication keeps a reference to argc, which must outlive
    // it.
    int argc = 0;
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_ptr<QCoreApplication> own;
    // Qt allows one application object per process, so one is made only if none exists.
    if (!app)
        own = std::make_unique<QCoreApplication>(argc, nullptr);
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_EQ(waitUntil([&] { return fired; }, 5000), WaitOutcome::Done);
}
