#include "foundation/DayCount.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr qint64 kMsecsPerDay = 86400000;
// Ten million days (some 27,000 years) either side of day 0: far beyond any real date, and small
// enough that the milliseconds of the count stay exact in a double and in 64 bits.
constexpr double kDayLimit = 1e7;

// Floor division: the quotient rounds towards minus infinity, so the remainder is never negative.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

QDate DayCountZero()
{
    return QDate(1899, 12, 30);
}

double DayCountFromDateTime(const QDate& date, const QTime& time)
{
    const int ms = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return static_cast<double>(DayCountZero().daysTo(date)) + ms / double(kMsecsPerDay);
}

double DayCountFromDateTime(const QDateTime& t)
{
    return DayCountFromDateTime(t.date(), t.time());
}

qint64 DayCountMsecs(double dayCount)
{
    if (!std::isfinite(dayCount))
        return 0;
    dayCount = std::clamp(dayCount, -kDayLimit, kDayLimit);
    // The whole days and the fraction apart: the fraction is exact, and the milliseconds of a day
    // need far fewer digits than the double holds, so the nearest one is found reliably.
    const double days = std::floor(dayCount);
    const double fraction = dayCount - days;
    const auto ms = static_cast<qint64>(std::floor(fraction * double(kMsecsPerDay) + 0.5));
    return static_cast<qint64>(days) * kMsecsPerDay + ms;
}

qint64 DayCountSeconds(double dayCount, SecondRounding rounding)
{
    const qint64 ms = DayCountMsecs(dayCount);
    return rounding == SecondRounding::Nearest ? floorDiv(ms + 500, 1000) : floorDiv(ms, 1000);
}

DayCountParts PartsFromDayCountMsecs(qint64 msecs)
{
    const qint64 days = floorDiv(msecs, kMsecsPerDay);
    return {DayCountZero().addDays(days), static_cast<int>(msecs - days * kMsecsPerDay)};
}

DayCountParts SplitDayCount(double dayCount)
{
    return PartsFromDayCountMsecs(DayCountMsecs(dayCount));
}

QDateTime DateTimeFromDayCount(double dayCount)
{
    const DayCountParts p = SplitDayCount(dayCount);
    return QDateTime(p.date, QTime::fromMSecsSinceStartOfDay(p.msecsOfDay));
}

double CurrentDayCount()
{
    const QDateTime now = QDateTime::currentDateTime();
    return DayCountFromDateTime(now.date(), now.time());
}

} // namespace qm
