// The calibration-age reminder: when it appears, what it says, and the next date it stores per
// serial number.
#include "TempSettings.h"
#include "calibration/CalReminder.h"
#include "calibration/CalibrationData.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Checks when the reminder appears, its text and the date it stores, with "now" passed in so that
// no result depends on the clock. RemindIfCalibrationOld weighs the calibration's age and the date
// stored under the serial number, asks the operator through the scripted interaction, and stores
// now plus the chosen interval. A later call for the same serial number reads that date back, so
// the order of calls within a test matters. A choice has to be queued before the call that asks
// for it; with none queued the reminder counts as closed and comes back after one day.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
}

class CalReminderTest : public ::testing::Test {
protected:
    void SetUp() override { ui.install(); }

    // The reminder reaches the operator as a Choice event, so counting those counts the reminders
    // shown so far in the test.
    int shown() const { return ui.count(ScriptedInteraction::Kind::Choice); }

    test::TempSettings settings;
    ScriptedInteraction ui;
};

TEST_F(CalReminderTest, OldCalibrationWithoutStoredDateShowsTheReminder)
{
    const QDateTime calTime = local(2024, 1, 1, 12);
    const QDateTime now = calTime.addDays(181);
    EXPECT_TRUE(RemindIfCalibrationOld(calTime, QStringLiteral("MR040407"), now));
    ASSERT_EQ(shown(), 1);
    const auto& e = ui.events().back();
    EXPECT_EQ(e.text, QStringLiteral("The calibration stored in this instrument is 181 days old.  "
                                     "Orvik recommends calibration every six months or 200 hours of operation."));
    // The options start at the third entry, and queueChoice counts from there: 0 is "1 Day" and 3
    // is "3 Months".
    EXPECT_EQ(e.extra, (QStringList{"Calibration Due", "Next Reminder", "1 Day", "1 Week", "1 Month", "3 Months"}));
    // Closed without another choice: "1 Day".
    EXPECT_EQ(CalReminderDate(QStringLiteral("MR040407")), now.addDays(1));
    // The date is kept in a section named by the serial number, which is what separates one
    // instrument from another.
    EXPECT_TRUE(HasSetting(QStringLiteral("MR040407"), QStringLiteral("RemindDate")));
}

TEST_F(CalReminderTest, WhenItIsDue)
{
    const QDateTime calTime = local(2024, 1, 1, 12);
    struct Case {
        const char* name;
        QDateTime calTime;
        QDateTime now;
        bool due;
    };
    // The limit is strict: exactly 180 days is not due, one second more is. A calibration time
    // that was never set is not due, however late now is. No date is stored for this serial
    // number, so the age alone decides.
    const Case cases[] = {
        {"date never set", QDateTime(), local(2030, 1, 1), false},
        {"exactly 180 days", calTime, calTime.addDays(180), false},
        {"a second past 180 days", calTime, calTime.addDays(180).addSecs(1), true},
        {"181 days", calTime, calTime.addDays(181), true},
        {"young", calTime, calTime.addDays(30), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CalReminderDue(c.calTime, QStringLiteral("BR6-123"), c.now), c.due);
    }
    CalibrationDataClass cal;
    cal.SerialNum = QStringLiteral("BR6-123");
    // CalTime is still unset here, so the call must return false without asking anything.
    EXPECT_FALSE(RemindIfCalibrationOld(cal, local(2030, 1, 1)));
    EXPECT_EQ(shown(), 0);
    // The time is given in UTC while now is local. QDateTime compares moments, not clock readings,
    // so the age is still 200 days.
    cal.CalTime = calTime.toUTC();
    EXPECT_TRUE(RemindIfCalibrationOld(cal, calTime.addDays(200)));
    EXPECT_EQ(shown(), 1);
}

TEST_F(CalReminderTest, OneMonthChosenAtTenOnTheFirstOfMarch)
{
    const QString serial = QStringLiteral("BR6-123");
    const QDateTime calTime = local(2023, 6, 1);
    ui.queueChoice(2); // "1 Month"
    ASSERT_TRUE(RemindIfCalibrationOld(calTime, serial, local(2024, 3, 1, 10)));
    // A month is 30 days and not a calendar month: 1 March 10:00 becomes 31 March 10:00, not 1
    // April.
    EXPECT_EQ(CalReminderDate(serial), local(2024, 3, 31, 10));

    // Not again before then, whoever asks (another window, the program after a restart).
    EXPECT_FALSE(RemindIfCalibrationOld(calTime, serial, local(2024, 3, 2, 9)));
    EXPECT_FALSE(RemindIfCalibrationOld(calTime, serial, local(2024, 3, 31, 9, 59)));
    // The stored moment itself is still too early; the reminder returns only once now is past it,
    // here by a minute.
    EXPECT_FALSE(RemindIfCalibrationOld(calTime, serial, local(2024, 3, 31, 10)));
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(RemindIfCalibrationOld(calTime, serial, local(2024, 3, 31, 10, 1)));
    EXPECT_EQ(shown(), 2);
}

TEST_F(CalReminderTest, EachOptionStoresItsInterval)
{
    const int expectedDays[] = {1, 7, 30, 90};
    const QDateTime now = local(2024, 5, 10, 8, 30);
    for (int option = 0; option < 4; ++option) {
        SCOPED_TRACE(option);
        ui.queueChoice(option);
        // Called directly, so neither the age nor the stored date is weighed. Each round replaces
        // the date of the one before under the same serial number.
        const QDateTime next = ShowCalReminder(QStringLiteral("OY040407"), QStringLiteral("m"), now);
        EXPECT_EQ(next, now.addDays(expectedDays[option]));
        EXPECT_EQ(CalReminderDate(QStringLiteral("OY040407")), next);
    }
    // Option numbers outside 0 to 3 fall back to one day.
    EXPECT_EQ(CalReminderDays(-1), 1);
    EXPECT_EQ(CalReminderDays(4), 1);
}

TEST_F(CalReminderTest, SerialNumbersKeepTheirOwnDates)
{
    const QDateTime calTime = local(2023, 1, 1);
    const QDateTime now = local(2024, 1, 1, 9);
    ui.queueChoice(3); // "3 Months" for the first instrument
    ASSERT_TRUE(RemindIfCalibrationOld(calTime, QStringLiteral("BR6-123"), now));
    // The one queued choice went to the first instrument, so this reminder counts as closed: asked
    // at 09:01 on 1 January, it stores 09:01 on 2 January.
    EXPECT_TRUE(RemindIfCalibrationOld(calTime, QStringLiteral("BR6-453"), now.addSecs(60)));
    // Three months are 90 days: 2024 is a leap year, so 1 January plus 90 days is 31 March.
    EXPECT_EQ(CalReminderDate(QStringLiteral("BR6-123")), local(2024, 3, 31, 9));
    EXPECT_EQ(CalReminderDate(QStringLiteral("BR6-453")), now.addSecs(60).addDays(1));
    // At 09:00 on 3 January the first instrument is still held back until 31 March, while the
    // second one's date passed the day before.
    EXPECT_FALSE(RemindIfCalibrationOld(calTime, QStringLiteral("BR6-123"), now.addDays(2)));
    EXPECT_TRUE(RemindIfCalibrationOld(calTime, QStringLiteral("BR6-453"), now.addDays(2)));
}

TEST_F(CalReminderTest, LaterStoredDateHoldsTheReminderBack)
{
    // The text carries no time zone and is read as local time, so one minute before midnight is
    // too early and one minute after is not.
    SaveSetting(QStringLiteral("BR4-77"), QStringLiteral("RemindDate"), QStringLiteral("2024-07-01T00:00:00"));
    const QDateTime calTime = local(2023, 1, 1);
    EXPECT_FALSE(RemindIfCalibrationOld(calTime, QStringLiteral("BR4-77"), local(2024, 6, 30, 23, 59)));
    EXPECT_TRUE(RemindIfCalibrationOld(calTime, QStringLiteral("BR4-77"), local(2024, 7, 1, 0, 1)));

    // A stored text that is no date does not silence the reminder for good.
    SaveSetting(QStringLiteral("BR2-5"), QStringLiteral("RemindDate"), QStringLiteral("soon"));
    EXPECT_TRUE(RemindIfCalibrationOld(calTime, QStringLiteral("BR2-5"), local(2024, 7, 1)));
}

// Needs no fixture, as these functions are given all they use and neither ask nor store anything
// here.
TEST(CalReminderAge, RoundsToTheNearestDay)
{
    // UTC has no daylight saving change, so every added day is exactly 24 hours.
    const QDateTime calTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    // Nine hours are 0.375 of a day and round down to 181; the fifteen hours below are 0.625 and
    // round up to 182.
    EXPECT_EQ(CalibrationAgeDays(calTime, calTime.addDays(181).addSecs(9 * 3600)), 181);
    EXPECT_EQ(CalibrationAgeDays(calTime, calTime.addDays(181).addSecs(15 * 3600)), 182);
    EXPECT_EQ(CalReminderMessage(200), QStringLiteral("The calibration stored in this instrument is 200 days old.  "
                                                      "Orvik recommends calibration every six months or 200 hours "
                                                      "of operation."));
}

} // namespace
