#pragma once
// The calibration-age reminder. Instruments should be recalibrated about every six months: when
// a window reads the calibration stored in an instrument and finds it older than that, the
// operator is reminded, and chooses when to be reminded next. The choice is kept per serial
// number (key "RemindDate" in the section named by the serial number), so one instrument does
// not nag again before that date, in any window or after a restart.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qm {

class CalibrationDataClass;

// A calibration older than this (in days) is due.
inline constexpr int kCalibrationIntervalDays = 180;

// The window's title, its frame and its options, in order; "1 Day" is selected when it opens.
QString CalReminderTitle();        // "Calibration Due"
QString CalReminderGroupCaption(); // "Next Reminder"
QStringList CalReminderOptions();  // "1 Day", "1 Week", "1 Month", "3 Months"
// Days until the next reminder for an option index; anything unknown counts as "1 Day".
int CalReminderDays(int option);

// The stored date of the next reminder for a serial number; null when none is stored or the
// stored text is not a date.
QDateTime CalReminderDate(const QString& serialNumber);

// The age of a calibration in whole days, to the nearest day.
int CalibrationAgeDays(const QDateTime& calTime, const QDateTime& now);

// Whether the reminder is due: the calibration date is set, now is more than 180 days after it,
// and now is later than the stored reminder date (or none is stored).
bool CalReminderDue(const QDateTime& calTime, const QString& serialNumber, const QDateTime& now);

// "The calibration stored in this instrument is <age> days old.  Orvik recommends calibration
// every six months or 200 hours of operation."
QString CalReminderMessage(int ageDays);

// Shows the reminder window through the interaction interface and stores the next reminder
// date (now plus the chosen days, at the same time of day) for the serial number, however the
// window was closed. Returns the stored date.
QDateTime ShowCalReminder(const QString& serialNumber, const QString& message, const QDateTime& now);

// The connection procedure's age check: when the reminder is due for the calibration's date
// and serial number, shows it. True when it was shown. `now` is the local date and time.
bool RemindIfCalibrationOld(const QDateTime& calTime, const QString& serialNumber,
                            const QDateTime& now = QDateTime::currentDateTime());
bool RemindIfCalibrationOld(const CalibrationDataClass& cal, const QDateTime& now = QDateTime::currentDateTime());

} // namespace qm
