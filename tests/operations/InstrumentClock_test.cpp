// The instrument clock: the command text, the transmission lag, the wait for a second boundary,
// the running display of the instrument's clock, and the reply read in month/day/year order
// whatever the regional settings. The computer's clock is the test's wait clock on top of a
// fixed local date-time, so that waiting for the next second moves it.
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/SerialInput.h"
#include "link/TickTestSupport.h"
#include "operations/InstrumentClock.h"

#include <QLocale>

using namespace qm;

namespace instrument_clock_test {

constexpr int kSlot = 3;

double dayCount(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return DayCountFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
}

TEST(ClockText, MonthDayTwoDigitYearAndTheNearestSecond)
{
    struct Case {
        double t;
        const char* text;
    };
    const Case cases[] = {
        {dayCount(2005, 3, 7, 9, 5, 2), "03/07/05 09:05:02\r"},
        {dayCount(2024, 12, 25, 14, 30, 5, 400), "12/25/24 14:30:05\r"},
        {dayCount(2024, 12, 25, 14, 30, 5, 500), "12/25/24 14:30:06\r"},
        {dayCount(2024, 12, 31, 23, 59, 59, 600), "01/01/25 00:00:00\r"},
        {dayCount(1999, 1, 1, 0, 0, 0), "01/01/99 00:00:00\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClockCommandText(c.t), QLatin1String(c.text));
}

TEST(ClockText, TransmissionLagIsTwentyThreeTicksExceptForTheSensors)
{
    EXPECT_DOUBLE_EQ(ClockTransmissionLagSeconds(TypeMerlin, 50), 1.15);
    EXPECT_DOUBLE_EQ(ClockTransmissionLagSeconds(TypeHarrier2, 100), 2.3);
    EXPECT_DOUBLE_EQ(ClockTransmissionLagSeconds(TypeOsprey, 50), 1.15);
    EXPECT_DOUBLE_EQ(ClockTransmissionLagSeconds(TypeBrillon6, 50), 0);
    EXPECT_DOUBLE_EQ(ClockTransmissionLagSeconds(TypeBrillon2, 50), 0);
}

TEST(ClockText, DayCountsRoundTrip)
{
    const QDateTime t(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    EXPECT_EQ(DateTimeFromDayCount(DayCountFromDateTime(t)), t);
    EXPECT_DOUBLE_EQ(DayCountFromDateTime(QDateTime(QDate(1899, 12, 31), QTime(12, 0))), 1.5);
}

class ClockTest : public test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        setWaitClock(&clock);
        // 2024-06-15 10:20:30.400, moving with the wait clock.
        base = dayCount(2024, 6, 15, 10, 20, 30, 400);
        SetLinkClock([this] { return now(); });
    }
    void TearDown() override
    {
        SetLinkClock({});
        setWaitClock(nullptr);
        QLocale::setDefault(QLocale::c());
        TickTest::TearDown();
    }
    double now() const { return base + double(const_cast<FakeWaitClock&>(clock).nowMs()) / 86400000.0; }

    FakeWaitClock clock;
    double base = 0;
};

TEST_F(ClockTest, OpeningAsksForTheInstrumentsClock)
{
    FakeSerialPort& port = openWindow(kSlot, 1, 19200, TypeMerlin);
    WindowRecords(kSlot).TimeReceived = -1;
    InstrumentClockModel model(kSlot, [this] { return now(); });
    model.start();
    EXPECT_EQ(WindowRecords(kSlot).TimeReceived, 0);
    EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray("TIME\r"));
    EXPECT_EQ(model.pickedDate(), QDate(2024, 6, 15));
    EXPECT_EQ(model.pickedTime(), QTime(10, 20, 30));
    model.tick();
    EXPECT_EQ(model.instrumentTimeText(), QLatin1String(" loading..."));
    EXPECT_EQ(model.instrumentDateText(), QLatin1String(" loading..."));
    (void)port;
}

TEST_F(ClockTest, WithoutAClockOfItsOwnTheDialogReadsTheLinksClock)
{
    // One clock stamps the request for the instrument's time and shows the computer's time, so
    // the instrument's offset is measured and shown against the same clock.
    openWindow(kSlot, 1, 19200, TypeMerlin);
    InstrumentClockModel model(kSlot);
    model.start();
    EXPECT_DOUBLE_EQ(WindowRecords(kSlot).CommandTime, now());
    EXPECT_EQ(model.pickedDate(), QDate(2024, 6, 15));
    EXPECT_EQ(model.pickedTime(), QTime(10, 20, 30));
    WindowRecords(kSlot).InstTime = 90.0 / 86400; // a minute and a half ahead
    WindowRecords(kSlot).TimeReceived = -1;
    model.tick();
    EXPECT_EQ(model.instrumentTimeText(), QLatin1String("10:22:00"));
}

TEST_F(ClockTest, SetToComputerSendsThePcTimeAheadByTheLagJustAfterASecondBoundary)
{
    struct Case {
        int type;
        const char* sent;
    };
    // The next second begins at 10:20:31.000; a combined instrument gets 1.15 s more.
    const Case cases[] = {
        {TypeMerlin, "TIME,06/15/24 10:20:32\r\r"},
        {TypeHarrier2, "TIME,06/15/24 10:20:32\r\r"},
        {TypeBrillon6, "TIME,06/15/24 10:20:31\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ResetLink(kSlot);
        clock.advance(-clock.nowMs());
        openWindow(kSlot, 1, 19200, c.type);
        InstrumentClockModel model(kSlot, [this] { return now(); });
        model.start();
        WindowRecords(kSlot).TimeReceived = -1;
        LinkFor(kSlot).OutgoingText.clear();

        model.setTime(kTickMs);

        EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray(c.sent));
        EXPECT_GE(clock.nowMs(), 600) << "taken after the boundary";
        EXPECT_LT(clock.nowMs(), 620);
        EXPECT_EQ(WindowRecords(kSlot).TimeReceived, 0);
        model.tick();
        EXPECT_EQ(model.instrumentTimeText(), QLatin1String(" loading..."));
    }
}

TEST_F(ClockTest, EditingAPickerSetsManuallyWithThePickedDateAndTime)
{
    openWindow(kSlot, 1, 19200, TypeBrillon4);
    InstrumentClockModel model(kSlot, [this] { return now(); });
    model.start();
    EXPECT_TRUE(model.setToComputer());
    model.pickDate(QDate(2005, 1, 2));
    EXPECT_FALSE(model.setToComputer());
    model.pickTime(QTime(3, 4, 5));
    model.tick();
    EXPECT_EQ(model.pickedDate(), QDate(2005, 1, 2)) << "the pickers stop following the computer";
    LinkFor(kSlot).OutgoingText.clear();
    EXPECT_EQ(model.setTime(kTickMs), QLatin1String("01/02/05 03:04:05\r"));
    EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray("TIME,01/02/05 03:04:05\r\r"));

    // A combined instrument's picked time goes out ahead by the lag too.
    ResetLink(kSlot);
    openWindow(kSlot, 1, 19200, TypeOsprey);
    InstrumentClockModel combined(kSlot, [this] { return now(); });
    combined.pickDate(QDate(2005, 1, 2));
    combined.pickTime(QTime(3, 4, 5));
    EXPECT_EQ(combined.setTime(100), QLatin1String("01/02/05 03:04:07\r")) << "2.3 s at 100 ms a tick";
}

TEST_F(ClockTest, PickersFollowTheComputerWhileSetToComputer)
{
    openWindow(kSlot, 1, 19200, TypeMerlin);
    InstrumentClockModel model(kSlot, [this] { return now(); });
    model.start();
    clock.advance(62000);
    model.tick();
    EXPECT_EQ(model.pickedTime(), QTime(10, 21, 32));
    model.chooseComputer();
    EXPECT_TRUE(model.setToComputer());
}

TEST_F(ClockTest, TheInstrumentsReplyIsReadMonthFirstAndShownRegionally)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    FakeSerialPort& port = openWindow(kSlot, 1, 19200, TypeHarrier2);
    InstrumentClockModel model(kSlot, [this] { return now(); });
    model.start();
    // The instrument says 7 June 2024 11:20:35 ("06/07/24" is month first, not the 6th of July).
    port.feed("06/07/24 11:20:35\r\n");
    tick(kSlot);
    ASSERT_NE(WindowRecords(kSlot).TimeReceived, 0);
    model.tick();
    EXPECT_EQ(model.instrumentDateText(), RegionalDateText(QDate(2024, 6, 7)));
    EXPECT_EQ(model.instrumentDateText(), QLocale(QLocale::German).toString(QDate(2024, 6, 7), QLocale::ShortFormat));
    EXPECT_EQ(model.instrumentTimeText(), QLatin1String("11:20:35"));
    // A second later the display has moved on by a second.
    clock.advance(1000);
    model.tick();
    EXPECT_EQ(model.instrumentTimeText(), QLatin1String("11:20:36"));
}

TEST_F(ClockTest, ANotConnectedWindowSendsNothing)
{
    InstrumentClockModel model(kSlot, [this] { return now(); });
    EXPECT_EQ(model.setTime(kTickMs), QString());
    EXPECT_TRUE(LinkFor(kSlot).OutgoingText.isEmpty());
}

} // namespace instrument_clock_test
