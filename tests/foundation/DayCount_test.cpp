// Day counts from 1899-12-30: the counts of known dates both ways, counts below day 0, and the
// rounding of a count to the millisecond and to the second, near midnight above all.
#include "foundation/DayCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qm;

namespace {

// Counted by hand: 1899-12-30 to 1900-01-01 is 2 days; the 20th century adds 100 * 365 + 24 leap
// days (1904 to 1996; 1900 is not one), so 2000-01-01 is 36526; 2000 to 2026 adds 26 * 365 + 7
// (2000 to 2024), so 2026-01-01 is 46023, and 2026-12-12, 345 days into its year, is 46368.
// 1970-01-01 is 25569 and 1980-01-01 is 29221 (ten years with 1972 and 1976 leap).
// 2023-01-01 is 46023 - 1096 = 44927, so 2023-03-15 (day 73 of its year) is 45000; 2024-01-01 is
// 44927 + 365 = 45292 and 2024-06-15 (day 166 of its year) is 45458.
struct Known {
    QDate date;
    QTime time;
    double count;
};

const Known kKnown[] = {
    {QDate(1899, 12, 30), QTime(0, 0), 0},
    {QDate(1899, 12, 31), QTime(12, 0), 1.5},
    {QDate(1900, 1, 1), QTime(0, 0), 2},
    {QDate(1970, 1, 1), QTime(0, 0), 25569},
    {QDate(1980, 1, 1), QTime(0, 0), 29221},
    {QDate(2000, 1, 1), QTime(0, 0), 36526},
    {QDate(2023, 3, 15), QTime(0, 0), 45000},
    {QDate(2024, 6, 15), QTime(18, 0), 45458.75},
    {QDate(2026, 12, 12), QTime(12, 0), 46368.5},
    // Below day 0 the fraction is still the time of day, above the day below: floor(-0.25) is
    // day -1, 1899-12-29, and 0.75 of it is 18:00.
    {QDate(1899, 12, 29), QTime(18, 0), -0.25},
    {QDate(1899, 12, 29), QTime(12, 0), -0.5},
    {QDate(1899, 12, 28), QTime(6, 0), -1.75},
};

QString text(const DayCountParts& p)
{
    return p.date.toString(Qt::ISODate) + QLatin1Char(' ')
        + QTime::fromMSecsSinceStartOfDay(p.msecsOfDay).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

TEST(DayCount, KnownDatesBothWays)
{
    EXPECT_EQ(DayCountZero(), QDate(1899, 12, 30));
    for (const Known& k : kKnown) {
        const QString what = k.date.toString(Qt::ISODate) + QLatin1Char(' ') + k.time.toString();
        EXPECT_DOUBLE_EQ(DayCountFromDateTime(k.date, k.time), k.count) << what.toStdString();
        EXPECT_DOUBLE_EQ(DayCountFromDateTime(QDateTime(k.date, k.time)), k.count) << what.toStdString();
        const DayCountParts p = SplitDayCount(k.count);
        EXPECT_EQ(p.date, k.date) << what.toStdString();
        EXPECT_EQ(p.msecsOfDay, k.time.msecsSinceStartOfDay()) << what.toStdString();
        const QDateTime t = DateTimeFromDayCount(k.count);
        EXPECT_EQ(t.date(), k.date) << what.toStdString();
        EXPECT_EQ(t.time(), k.time) << what.toStdString();
    }
}

TEST(DayCount, DateAndTimeAreTakenAsTheyStand)
{
    // A UTC date-time counts by its own date and time, not shifted into local time.
    EXPECT_DOUBLE_EQ(DayCountFromDateTime(QDateTime(QDate(2026, 12, 12), QTime(12, 0), Qt::UTC)), 46368.5);
    // A time that is not valid counts as midnight.
    EXPECT_DOUBLE_EQ(DayCountFromDateTime(QDate(2000, 1, 1), QTime()), 36526);
}

TEST(DayCount, CountsAreRoundedToTheNearestMillisecondAndNeverReachMidnight)
{
    struct Case {
        double count;
        const char* expected;
    };
    const Case cases[] = {
        // 0.999999999 of a day is 86399999.91 ms: the next day begins.
        {45000.999999999, "2023-03-16 00:00:00.000"},
        // 1e-7 of a day before midnight is 8.64 ms before it.
        {45000.9999999, "2023-03-15 23:59:59.991"},
        // A hair below day 0 rounds up to it rather than to 24:00 of the day before.
        {-1e-10, "1899-12-30 00:00:00.000"},
        // 1e-7 of a day below day 0.
        {-1e-7, "1899-12-29 23:59:59.991"},
        // 0.4 ms and 0.6 ms after noon (near day 0, where a count holds far finer steps).
        {1.5 + 0.4 / 86400000, "1899-12-31 12:00:00.000"},
        {1.5 + 0.6 / 86400000, "1899-12-31 12:00:00.001"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(text(SplitDayCount(k.count)), QLatin1String(k.expected)) << k.count;

    const QDateTime t = DateTimeFromDayCount(45000.999999999);
    EXPECT_EQ(t.date(), QDate(2023, 3, 16));
    EXPECT_EQ(t.time(), QTime(0, 0));
}

TEST(DayCount, SecondsComeFromTheNearestMillisecond)
{
    struct Case {
        QDate date;
        QTime time;
        const char* nearest;
        const char* down;
    };
    const Case cases[] = {
        // Whole seconds stay themselves both ways. Taken straight from count * 86400 these fall
        // a hair short and would land in the second before.
        {QDate(2024, 6, 15), QTime(14, 30, 5), "2024-06-15 14:30:05.000", "2024-06-15 14:30:05.000"},
        {QDate(2024, 6, 15), QTime(0, 0, 7), "2024-06-15 00:00:07.000", "2024-06-15 00:00:07.000"},
        {QDate(2024, 6, 15), QTime(10, 20, 30), "2024-06-15 10:20:30.000", "2024-06-15 10:20:30.000"},
        // Halves go up.
        {QDate(2024, 12, 25), QTime(14, 30, 5, 500), "2024-12-25 14:30:06.000", "2024-12-25 14:30:05.000"},
        {QDate(2024, 12, 25), QTime(14, 30, 5, 499), "2024-12-25 14:30:05.000", "2024-12-25 14:30:05.000"},
        // The last half second of a year is the next year.
        {QDate(2024, 12, 31), QTime(23, 59, 59, 600), "2025-01-01 00:00:00.000", "2024-12-31 23:59:59.000"},
        // Below day 0.
        {QDate(1899, 12, 29), QTime(23, 59, 59, 500), "1899-12-30 00:00:00.000", "1899-12-29 23:59:59.000"},
    };
    for (const Case& k : cases) {
        const double count = DayCountFromDateTime(k.date, k.time);
        const qint64 nearest = DayCountSeconds(count, SecondRounding::Nearest);
        const qint64 down = DayCountSeconds(count, SecondRounding::Down);
        EXPECT_EQ(text(PartsFromDayCountMsecs(nearest * 1000)), QLatin1String(k.nearest)) << k.nearest;
        EXPECT_EQ(text(PartsFromDayCountMsecs(down * 1000)), QLatin1String(k.down)) << k.down;
    }
    // 2 days and 1 second, in seconds and milliseconds.
    EXPECT_EQ(DayCountSeconds(2 + 1.0 / 86400, SecondRounding::Down), 2 * 86400 + 1);
    EXPECT_EQ(DayCountMsecs(2 + 1.0 / 86400), (2 * 86400 + 1) * 1000);
    EXPECT_EQ(DayCountMsecs(-0.5), -43200000);
}

TEST(DayCount, CountsThatAreNotNumbersOrFarOffStayUsable)
{
    EXPECT_EQ(DayCountMsecs(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(DayCountMsecs(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(text(SplitDayCount(std::nan(""))), QLatin1String("1899-12-30 00:00:00.000"));
    // Far beyond any real date: held at ten million days, whole, with no overflow.
    EXPECT_EQ(DayCountMsecs(1e300), qint64(10000000) * 86400000);
    EXPECT_EQ(DayCountMsecs(-1e300), -qint64(10000000) * 86400000);
    EXPECT_EQ(SplitDayCount(1e300).msecsOfDay, 0);
}

TEST(DayCount, CurrentCountIsTheLocalClock)
{
    const double before = DayCountFromDateTime(QDateTime::currentDateTime());
    const double now = CurrentDayCount();
    const double after = DayCountFromDateTime(QDateTime::currentDateTime());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}
