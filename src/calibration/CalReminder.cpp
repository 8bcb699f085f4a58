/*
 * Decides whether a stored calibration is old enough to mention, asks the operator when to be
 * reminded next, and stores that date under the instrument's serial number. RemindIfCalibrationOld
 * runs the path: CalReminderDue compares the times, CalibrationAgeDays and CalReminderMessage
 * build the text, and ShowCalReminder asks and stores. The only lasting state is that settings
 * entry, which CalReminderDate reads back at the next check.
 */
#include "calibration/CalReminder.h"

#include "calibration/CalibrationData.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"

#include <cmath>

namespace qm {

namespace {
const QString kRemindKey = QStringLiteral("RemindDate");
// The stored text: an ISO date and time on the local clock, read back the same whatever the
// regional settings.
constexpr Qt::DateFormat kStoredFormat = Qt::ISODate;
} // namespace

QString CalReminderTitle() { return QStringLiteral("Calibration Due"); }

QString CalReminderGroupCaption() { return QStringLiteral("Next Reminder"); }

QStringList CalReminderOptions()
{
    return {QStringLiteral("1 Day"), QStringLiteral("1 Week"), QStringLiteral("1 Month"),
            QStringLiteral("3 Months")};
}

// The case numbers are positions in CalReminderOptions, so the two must change together; index 0
// has no case of its own and takes the default.
int CalReminderDays(int option)
{
    switch (option) {
    case 1:
        return 7;
    case 2:
        return 30;
    case 3:
        return 90;
    default:
        return 1;
    }
}

QDateTime CalReminderDate(const QString& serialNumber)
{
    const QString text = GetSetting(serialNumber, kRemindKey);
    if (text.isEmpty())
        return {};
    const QDateTime date = QDateTime::fromString(text, kStoredFormat);
    return date.isValid() ? date : QDateTime();
}

int CalibrationAgeDays(const QDateTime& calTime, const QDateTime& now)
{
    if (!calTime.isValid() || !now.isValid())
        return 0;
    // Half days round away from zero: 180 days and 12 hours give 181. A calibration time later
    // than now gives a negative age.
    const double days = static_cast<double>(calTime.secsTo(now)) / 86400.0;
    return static_cast<int>(std::lround(days));
}

bool CalReminderDue(const QDateTime& calTime, const QString& serialNumber, const QDateTime& now)
{
    if (!calTime.isValid() || !now.isValid())
        return false;
    // The limit is compared to the moment, not the rounded day: exactly 180 days is not yet due,
    // while 180 days and one hour is, and the message then says 180.
    if (!(now > calTime.addDays(kCalibrationIntervalDays)))
        return false;
    const QDateTime next = CalReminderDate(serialNumber);
    return !next.isValid() || now > next;
}

QString CalReminderMessage(int ageDays)
{
    return QStringLiteral("The calibration stored in this instrument is ") + QString::number(ageDays)
           + QStringLiteral(" days old.  Orvik recommends calibration every six months or 200 hours of operation.");
}

QDateTime ShowCalReminder(const QString& serialNumber, const QString& message, const QDateTime& now)
{
    const int chosen =
        interaction().chooseOption(CalReminderTitle(), message, CalReminderGroupCaption(), CalReminderOptions(), 0);
    const QDateTime next = now.addDays(CalReminderDays(chosen));
    // The text holds whole seconds, so the date read back can be a fraction of a second earlier
    // than the one returned here.
    SaveSetting(serialNumber, kRemindKey, next.toString(kStoredFormat));
    return next;
}

bool RemindIfCalibrationOld(const QDateTime& calTime, const QString& serialNumber, const QDateTime& now)
{
    if (!CalReminderDue(calTime, serialNumber, now))
        return false;
    ShowCalReminder(serialNumber, CalReminderMessage(CalibrationAgeDays(calTime, now)), now);
    return true;
}

bool RemindIfCalibrationOld(const CalibrationDataClass& cal, const QDateTime& now)
{
    return RemindIfCalibrationOld(cal.CalTime, cal.SerialNum, now);
}

} // namespace qm
