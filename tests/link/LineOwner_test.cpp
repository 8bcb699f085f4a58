#include "link/LineOwner.h"

#include <gtest/gtest.h>

#include <memory>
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

TEST(LineOwner, AnExchangeHostsTheOneItStartsAndNothingElseSlipsIn)
{
    LineOwner owner;
    int connectionStops = 0;
    int readStops = 0;
    LineOwner::Lease connection = owner.begin(LineOperation::Connect, [&] {
        ++connectionStops;
        return false;
    });
    ASSERT_TRUE(connection);
    EXPECT_FALSE(owner.begin(LineOperation::CalibrationRead)) << "not hosted: refused";
    {
        const LineOwner::Host host = owner.host();
        LineOwner::Lease read = owner.begin(LineOperation::CalibrationRead, [&] {
            ++readStops;
            return false;
        });
        ASSERT_TRUE(read);
        EXPECT_FALSE(owner.begin(LineOperation::CastDirectory)) << "a host takes in one exchange only";
        // The outer exchange answers for the line; the inner one is what it does now.
        EXPECT_EQ(owner.running(), LineOperation::Connect);
        EXPECT_EQ(owner.current(), LineOperation::CalibrationRead);
        EXPECT_EQ(owner.mayI(LineAction::Start), LineVerdict::Refused);
        EXPECT_EQ(owner.refusal(LineAction::Start, QStringLiteral("Com 2")),
                  QStringLiteral("The connection is still running on Com 2.  Stop it first."));
        // A stop reaches both.
        EXPECT_FALSE(owner.cancel());
        EXPECT_EQ(readStops, 1);
        EXPECT_EQ(connectionStops, 1);
    }
    // The inner lease went with its scope; the outer one holds the line again.
    EXPECT_EQ(owner.current(), LineOperation::Connect);
    EXPECT_FALSE(owner.begin(LineOperation::CalibrationRead)) << "the host scope has ended";

    // A host scope that started nothing lets nothing in afterwards either.
    { const LineOwner::Host unused = owner.host(); }
    EXPECT_FALSE(owner.begin(LineOperation::Clock));

    // An outer exchange that ends takes a nested one along; the nested lease then frees nothing.
    LineOwner::Lease nested;
    {
        const LineOwner::Host host = owner.host();
        nested = owner.begin(LineOperation::CalibrationRead);
    }
    connection.end();
    EXPECT_FALSE(owner.busy());
    LineOwner::Lease next = owner.begin(LineOperation::Clock);
    nested.end();
    EXPECT_EQ(owner.running(), LineOperation::Clock);

    // On a free line a host changes nothing: the next exchange simply begins.
    next.end();
    const LineOwner::Host idle = owner.host();
    LineOwner::Lease plain = owner.begin(LineOperation::SamplingOptions);
    EXPECT_EQ(owner.running(), LineOperation::SamplingOptions);
    EXPECT_FALSE(owner.begin(LineOperation::Clock));
}

TEST(LineOwner, ALeaseThatOutlivesItsOwnerFreesNothing)
{
    LineOwner::Lease lease;
    {
        auto owner = std::make_unique<LineOwner>();
        lease = owner->begin(LineOperation::CastDownload);
        ASSERT_TRUE(lease);
    }
    lease.end(); // the window's link has gone: nothing to free, nothing touched
    SUCCEED();
}

} // namespace
} // namespace qm
