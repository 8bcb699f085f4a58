#include "link/LineOwner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

TEST(LineOwner, ASecondExchangeIsRefusedNamingTheFirst)
{
    LineOwner owner;
    LineOwner::Lease download = owner.begin(LineOperation::CastDownload);
    ASSERT_TRUE(download);
    LineOwner::Lease store = owner.begin(LineOperation::CalibrationStore);
    EXPECT_FALSE(store);
    EXPECT_EQ(owner.running(), LineOperation::CastDownload);
    EXPECT_EQ(owner.mayI(LineAction::LongOperation), LineVerdict::Refused);
    EXPECT_EQ(owner.refusal(LineAction::LongOperation, QStringLiteral("Com 3")),
              QStringLiteral("The cast download is still running on Com 3.  Stop it first."));
    EXPECT_EQ(owner.refusal(LineAction::Start, QString()),
              QStringLiteral("The cast download is still running in this window.  Stop it first."));
}

TEST(LineOwner, TheLineIsFreeOnEveryWayOut)
{
    LineOwner owner;
    {
        LineOwner::Lease lease = owner.begin(LineOperation::Clock);
        EXPECT_TRUE(owner.busy());
    }
    EXPECT_FALSE(owner.busy());
    try {
        LineOwner::Lease lease = owner.begin(LineOperation::SamplingOptions);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(owner.busy());
    EXPECT_EQ(owner.mayI(LineAction::Disconnect), LineVerdict::Allowed);
    EXPECT_TRUE(owner.refusal(LineAction::Disconnect, QStringLiteral("Com 1")).isEmpty());

    // A lease moved on keeps the line; ending it twice frees it once.
    LineOwner::Lease first = owner.begin(LineOperation::Connect);
    LineOwner::Lease moved = std::move(first);
    first.end();
    EXPECT_TRUE(owner.busy());
    moved.end();
    moved.end();
    EXPECT_FALSE(owner.busy());
}

TEST(LineOwner, AnEndedLeaseNeverFreesTheNextExchangesLine)
{
    LineOwner owner;
    LineOwner::Lease first = owner.begin(LineOperation::CastDirectory);
    LineOwner::Lease stale = std::move(first);
    stale.end();
    LineOwner::Lease second = owner.begin(LineOperation::CastDownload);
    ASSERT_TRUE(second);
    stale.end();
    first.end();
    EXPECT_EQ(owner.running(), LineOperation::CastDownload);
}

TEST(LineOwner, CancelAsksTheExchangeAndTellsWhetherItHasWoundDown)
{
    LineOwner owner;
    EXPECT_TRUE(owner.cancel()) << "nothing runs";

    bool stopRaised = false;
    LineOwner::Lease lease = owner.begin(LineOperation::CastDownload, [&] {
        stopRaised = true;
        return false; // still draining the instrument's last record
    });
    EXPECT_FALSE(owner.cancel());
    EXPECT_TRUE(stopRaised);
    EXPECT_TRUE(owner.busy());
    lease.end();
    EXPECT_TRUE(owner.cancel());

    // An exchange that ends itself inside its stop handler leaves the line free.
    LineOwner::Lease clock;
    clock = owner.begin(LineOperation::Clock, [&] {
        clock.end();
        return false;
    });
    EXPECT_TRUE(owner.cancel());
    EXPECT_FALSE(owner.busy());

    // One that cannot be stopped from outside says so.
    LineOwner::Lease reset = owner.begin(LineOperation::ResetCountdown);
    EXPECT_FALSE(owner.cancel());
}

TEST(LineOwner, StepMovesTheSteppedExchangeOn)
{
    LineOwner owner;
    owner.step(); // nothing runs: nothing happens
    int steps = 0;
    LineOwner::Lease lease;
    lease = owner.begin(LineOperation::CastDownload, {}, [&] {
        if (++steps == 3)
            lease.end();
    });
    for (int i = 0; i < 5; ++i)
        owner.step();
    EXPECT_EQ(steps, 3);
    EXPECT_FALSE(owner.busy());
}

} // namespace
} // namespace qm
