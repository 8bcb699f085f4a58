/*
 * Pins down a bounded queue of lines that holds one line fewer than its number of slots. When it
 * is full, Add drops the oldest line to make room, and dropped() counts such losses. Reading an
 * empty queue gives empty text, just as a stored empty line does, so only size() tells the two
 * apart.
 */
#include "foundation/StringQueue.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

QString line(int i)
{
    return QStringLiteral("line %1").arg(i);
}

TEST(StringQueue, OverflowKeepsNewestLines)
{
    StringQueue q;  // 10 slots by default
    for (int i = 1; i <= 12; ++i)
        q.Add(line(i));
    EXPECT_EQ(q.size(), 9);
    for (int i = 4; i <= 12; ++i)
        EXPECT_EQ(q.GetNext(), line(i));
    EXPECT_EQ(q.size(), 0);
}

TEST(StringQueue, EmptyReadGivesEmptyText)
{
    StringQueue q;
    EXPECT_TRUE(q.GetNext().isEmpty());
    EXPECT_EQ(q.size(), 0);
    q.Add(QStringLiteral("a"));
    EXPECT_EQ(q.GetNext(), QStringLiteral("a"));
    EXPECT_TRUE(q.GetNext().isEmpty());
    EXPECT_EQ(q.size(), 0);
}

TEST(StringQueue, SingleSlotNeverHoldsALine)
{
    StringQueue q;
    // One slot leaves room for 1 - 1 = 0 lines, so whatever is added is lost at once.
    q.SetMaxSize(1);
    for (int i = 0; i < 3; ++i) {
        q.Add(line(i));
        EXPECT_EQ(q.size(), 0);
        EXPECT_TRUE(q.GetNext().isEmpty());
    }
}

TEST(StringQueue, ClearEmpties)
{
    StringQueue q;
    q.SetMaxSize(200);
    for (int i = 0; i < 50; ++i)
        q.Add(line(i));
    q.Clear();
    EXPECT_EQ(q.size(), 0);
    EXPECT_TRUE(q.GetNext().isEmpty());
    q.Add(QStringLiteral("after"));
    EXPECT_EQ(q.size(), 1);
    EXPECT_EQ(q.GetNext(), QStringLiteral("after"));
}

TEST(StringQueue, EmptyLineCountsAsALine)
{
    StringQueue q;
    q.Add(QString());
    q.Add(QStringLiteral("x"));
    EXPECT_EQ(q.size(), 2);
    EXPECT_TRUE(q.GetNext().isEmpty());
    EXPECT_EQ(q.size(), 1);
    EXPECT_EQ(q.GetNext(), QStringLiteral("x"));
}

TEST(StringQueue, WrapsAroundManyTimesInOrder)
{
    StringQueue q;
    q.SetMaxSize(4);
    int next = 0;
    for (int i = 0; i < 25; ++i) {
        q.Add(line(i));
        // Two lines go in for each one read, so the queue soon overflows: the reads give 0, 1, 3,
        // 5 and so on, with gaps but never backwards.
        if (i % 2 == 1) {
            // keep at most three lines: the oldest may have been dropped
            const QString got = q.GetNext();
            EXPECT_FALSE(got.isEmpty());
            // Skips the five characters of "line " to get at the number.
            const int n = got.mid(5).toInt();
            EXPECT_GE(n, next);
            next = n + 1;
        }
    }
    EXPECT_LE(q.size(), 3);
}

TEST(StringQueue, CapacityIsOneLessThanSlots)
{
    const int sizes[] = {1000, 200, 10, 2};
    for (int slots : sizes) {
        StringQueue q;
        q.SetMaxSize(slots);
        for (int i = 0; i < slots * 2 + 3; ++i)
            q.Add(line(i));
        EXPECT_EQ(q.size(), slots - 1) << slots;
        // With 10 slots, 23 lines numbered 0 to 22 go in and nine stay, so the oldest one left is
        // 23 - 9 = 14.
        EXPECT_EQ(q.GetNext(), line(slots * 2 + 3 - (slots - 1))) << slots;
    }
}

TEST(StringQueue, ResizingDiscardsHeldLines)
{
    StringQueue q;
    q.Add(QStringLiteral("a"));
    q.Add(QStringLiteral("b"));
    q.Add(QStringLiteral("c"));
    // Setting the size empties the queue, so it belongs before the first Add.
    q.SetMaxSize(200);
    EXPECT_EQ(q.size(), 0);
    EXPECT_TRUE(q.GetNext().isEmpty());
    q.SetMaxSize(0);  // never meaningful; behaves as a single slot
    q.Add(QStringLiteral("d"));
    EXPECT_EQ(q.size(), 0);
}

TEST(StringQueue, CountsTheLinesItDrops)
{
    StringQueue q;
    q.SetMaxSize(4); // holds three lines
    for (int i = 0; i < 3; ++i)
        q.Add(QString::number(i));
    EXPECT_EQ(q.dropped(), 0);
    // This line and the next push out "0" and "1", which leaves "2" as the oldest.
    q.Add(QStringLiteral("3"));
    q.Add(QStringLiteral("4"));
    EXPECT_EQ(q.dropped(), 2);
    EXPECT_EQ(q.GetNext(), QStringLiteral("2"));
    q.Clear(); // emptied on purpose: nothing counted
    EXPECT_EQ(q.dropped(), 2);
    q.resetDropped();
    EXPECT_EQ(q.dropped(), 0);
}

}  // namespace
}  // namespace qm
