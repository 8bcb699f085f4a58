#pragma once
// Local date-times held as day counts: whole days since 1899-12-30 00:00, the time of day as the
// fraction (1.5 is 1899-12-31 12:00). The count runs on through day zero, so a count below 0
// still has its time of day in the fraction above the whole day below it: -0.25 is
// 1899-12-29 18:00.
//
// Every conversion from a count to a date and time first takes the count to the nearest
// millisecond, and whole seconds are taken from that millisecond, so a count that a
// millisecond clock produced turns back into the same clock reading, and no time of day ever
// reaches 24:00:00 (45000.999999999 is the next day at 00:00:00.000).
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtGlobal>

namespace qm {

// The seconds of one day, the unit of a count.
inline constexpr double kSecondsPerDay = 86400.0;

// 1899-12-30, day 0.
QDate DayCountZero();

// The day count of a date and time of day. The date and time are taken as they stand, whatever
// time zone a QDateTime carries. An invalid time counts as midnight.
double DayCountFromDateTime(const QDate& date, const QTime& time);
double DayCountFromDateTime(const QDateTime& t);

// The milliseconds since day 0 at 00:00, to the nearest millisecond (halves up). A count that
// is not finite counts as day 0; counts are held within about 27,000 years either side of it.
qint64 DayCountMsecs(double dayCount);

// Seconds since day 0 at 00:00, from the nearest millisecond: rounded to the nearest second
// (halves up) or down to the second that has begun.
enum class SecondRounding { Nearest, Down };
qint64 DayCountSeconds(double dayCount, SecondRounding rounding);

// A moment given as milliseconds since day 0 at 00:00, split into its date and its time of day
// (0 to 86,399,999 ms, also before day 0).
struct DayCountParts {
    QDate date;
    int msecsOfDay = 0;
};
DayCountParts PartsFromDayCountMsecs(qint64 msecs);
// The same from a day count, to the nearest millisecond.
DayCountParts SplitDayCount(double dayCount);

// The local date-time of a day count, to the nearest millisecond.
QDateTime DateTimeFromDayCount(double dayCount);

// The computer's local date and time now.
double CurrentDayCount();

} // namespace qm
