// The status window's rows and its status row, and the instrument message window's text: what
// they show for a window's record, and which window's state text the status row follows.
#include "TempSettings.h"
#include "foundation/Settings.h"
#include "link/InstCommand.h"
#include "link/TickTestSupport.h"
#include "operations/InstrumentMessages.h"
#include "operations/InstrumentStatus.h"

#include <QLocale>
#include <QTimeZone>

#include <memory>

using namespace qm;

namespace {

// Checks the path from a window's record to the strings shown for it, and from an instrument's
// error line to the message window. InstrumentStatusFor turns a record and a given state text into
// rows, while InstrumentStatusMirror keeps a state text per slot and passes on changes for the
// slot last filled. In the message tests, bytes fed to a fake port are read by a tick, handed to
// the hooks and forwarded to InstrumentMessageLog, which asks to be shown or hidden through a
// callback. Records, mirror and log outlive a single test, so the fixtures reset them before and
// after.
class StatusRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        InstrumentStatusMirror::instance().reset();
    }
    void TearDown() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        InstrumentStatusMirror::instance().reset();
    }
};

TEST_F(StatusRowsTest, ANeverConnectedWindowWithoutCalibration)
{
    // The state text is passed in by the caller and comes back unchanged; the other rows are taken
    // from the record of slot 1.
    const InstrumentStatusRows r = InstrumentStatusFor(1, QStringLiteral("No Connection"));
    EXPECT_EQ(r.status, QLatin1String("No Connection"));
    EXPECT_EQ(r.type, QLatin1String("unknown"));
    EXPECT_EQ(r.serial, QString());
    EXPECT_EQ(r.ratedDepth, QLatin1String("unknown"));
    EXPECT_EQ(r.baudRate, QLatin1String("0"));
    EXPECT_EQ(r.comPort, QLatin1String("0"));
    EXPECT_EQ(r.firmware, QLatin1String("0"));
    EXPECT_EQ(r.shutter, QLatin1String("No"));
    // Day 0 of the day count is 30 December 1899, so an unset date formatted as it stands would
    // look like a real calibration date.
    EXPECT_EQ(r.calDate, QLatin1String("unknown")) << "not 30 December 1899";
    // Cal is an owning pointer that stays null until a calibration exists; building the rows must
    // test it, not fill it.
    EXPECT_FALSE(WindowRecords(1).Cal) << "looking creates no calibration";
}

TEST_F(StatusRowsTest, AConnectedInstrumentWithItsCalibration)
{
    WindowRecord& rec = WindowRecords(4);
    rec.InstType = TypeBrillon4;
    rec.SerialNumber = QStringLiteral("BR4-0042");
    // With this setting the shutter row says Yes, where the blank record of the test above gives
    // No.
    rec.InstConfig = QStringLiteral("T1");
    rec.BaudRate = 19200;
    rec.PortNumber = 3;
    // The number ends at the first character that cannot belong to it, so " build 7" is dropped
    // from the row.
    rec.FirmwareVersion = QStringLiteral("1.82 build 7");
    rec.Cal = std::make_unique<CalibrationDataClass>();
    rec.Cal->MaxDepth = 600;
    // Midnight UTC is the telling case: converted to local time west of Greenwich, it would fall
    // on 4 April.
    rec.Cal->CalTime = QDateTime(QDate(2023, 4, 5), QTime(0, 0), Qt::UTC);

    const InstrumentStatusRows r = InstrumentStatusFor(4, QStringLiteral("Sampling"));
    EXPECT_EQ(r.type, QLatin1String("Brillon-4"));
    EXPECT_EQ(r.serial, QLatin1String("BR4-0042"));
    EXPECT_EQ(r.ratedDepth, QLatin1String("600"));
    EXPECT_EQ(r.baudRate, QLatin1String("19200"));
    EXPECT_EQ(r.comPort, QLatin1String("3"));
    EXPECT_EQ(r.firmware, QLatin1String("1.82"));
    EXPECT_EQ(r.shutter, QLatin1String("Yes"));
    EXPECT_EQ(r.calDate, QLocale().toString(QDate(2023, 4, 5), QLocale::ShortFormat));
}

TEST_F(StatusRowsTest, FirmwareIsItsLeadingNumberWithAPoint)
{
    // German writes a decimal comma, so this locale shows that firmware keeps its point while the
    // rated depth below follows the region.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        const char* text;
        // The text is read as a number and written anew: "2.10" loses its last zero, "0.95a" its
        // leading zero and its letter, and text that does not start with a number gives 0.
        const char* shown;
    } cases[] = {{"1.82", "1.82"}, {"2.10", "2.1"}, {"0.95a", ".95"}, {"v2", "0"}, {"", "0"}};
    for (const auto& c : cases) {
        WindowRecords(0).FirmwareVersion = QString::fromLatin1(c.text);
        EXPECT_EQ(InstrumentStatusFor(0, QString()).firmware, QLatin1String(c.shown)) << c.text;
    }
    WindowRecords(0).Cal = std::make_unique<CalibrationDataClass>();
    WindowRecords(0).Cal->MaxDepth = 0.5f;
    EXPECT_EQ(InstrumentStatusFor(0, QString()).ratedDepth, QLatin1String("0,5")) << "regional, as shown to the user";
    // The default locale holds for the whole process; left German, it would change the numbers and
    // dates that later tests expect.
    QLocale::setDefault(QLocale::c());
}

TEST_F(StatusRowsTest, RatedDepthShowsTheSinglesOwnDigits)
{
    QLocale::setDefault(QLocale::c());
    WindowRecords(0).Cal = std::make_unique<CalibrationDataClass>();
    const struct {
        float depth;
        // A float widened to double shows digits it never had: 600.3f becomes 600.29998779296875.
        // The row must give the shortest text that fits the float itself, 600.3.
        const char* shown;
    } cases[] = {{600.3f, "600.3"}, {0.1f, "0.1"}, {1234.567f, "1234.567"}, {-2.5f, "-2.5"}};
    for (const auto& c : cases) {
        WindowRecords(0).Cal->MaxDepth = c.depth;
        EXPECT_EQ(InstrumentStatusFor(0, QString()).ratedDepth, QLatin1String(c.shown)) << c.shown;
    }
}

TEST_F(StatusRowsTest, TheStatusRowFollowsTheWindowShownNotSlotZero)
{
    InstrumentStatusMirror& mirror = InstrumentStatusMirror::instance();
    QStringList row;
    mirror.statusRowChanged = [&](const QString& t) { row << t; };
    // Texts set before any window is shown raise no callback but are stored, as the fill of slot 2
    // below returns "Stopped".
    mirror.setStatusText(0, QStringLiteral("Sampling"));
    mirror.setStatusText(2, QStringLiteral("Stopped"));
    EXPECT_TRUE(row.isEmpty()) << "nothing is shown yet";

    // Besides returning the rows, fill makes its slot the one the status row follows. It does not
    // call statusRowChanged itself, so the list stays empty here.
    EXPECT_EQ(mirror.fill(2).status, QLatin1String("Stopped"));
    mirror.setStatusText(0, QStringLiteral("No Data"));
    EXPECT_TRUE(row.isEmpty()) << "slot 0 is not the window shown";
    mirror.setStatusText(2, QStringLiteral("Sleeping"));
    EXPECT_EQ(row, QStringList{QStringLiteral("Sleeping")});

    EXPECT_EQ(mirror.fill(0).status, QLatin1String("No Data"));
    // After the fill of slot 0 the roles are swapped: "Waking" for slot 2 is held back and
    // "Sampling" for slot 0 is passed on.
    mirror.setStatusText(2, QStringLiteral("Waking"));
    mirror.setStatusText(0, QStringLiteral("Sampling"));
    EXPECT_EQ(row, (QStringList{QStringLiteral("Sleeping"), QStringLiteral("Sampling")}));

    // Drops the stored text, so the next fill of this slot has an empty state.
    mirror.forgetSlot(0);
    EXPECT_EQ(mirror.fill(0).status, QString());
}

// ---- Instrument messages ------------------------------------------------------------------------

class MessagesTest : public test::TickTest {
protected:
    // The data window's side: instrument errors go to the program's message window.
    class ForwardingHooks : public test::RecordingHooks {
    public:
        void instrumentError(int slot, const QString& text) override
        {
            // The base class still records the call; forwarding comes on top of that.
            RecordingHooks::instrumentError(slot, text);
            InstrumentMessageLog::instance().report(text);
        }
        // The link's question is answered from the log itself, so a hide or a newly reported line
        // changes the answer at once.
        bool instrumentErrorVisible() override { return InstrumentMessageLog::instance().visible(); }
    };

    void SetUp() override
    {
        TickTest::SetUp();
        InstrumentMessageLog::instance().reset();
        InstrumentMessageLog::instance().showRequested = [this](bool show) { shows << show; };
    }
    void TearDown() override
    {
        InstrumentMessageLog::instance().reset();
        TickTest::TearDown();
    }
    FakeSerialPort& open(int slot, const QString& serial)
    {
        // Each window on a device of its own: a port one window holds is refused to another.
        FakeSerialPort& port = openWindow(slot, slot + 1);
        LinkFor(slot).setHooks(&forwarding);
        // The serial number becomes the prefix of each message line, which is how lines from two
        // instruments are told apart in one window.
        WindowRecords(slot).SerialNumber = serial;
        return port;
    }

    ForwardingHooks forwarding;
    QList<bool> shows;
};

TEST_F(MessagesTest, LinesCollectWhileShownAndStartAfreshAfterClose)
{
    FakeSerialPort& a = open(0, QStringLiteral("BR6-1234"));
    FakeSerialPort& b = open(1, QStringLiteral("MR040407"));
    InstrumentMessageLog& log = InstrumentMessageLog::instance();

    // The leading "!" marks a message from the instrument; it and the line end are gone from the
    // text shown. Nothing is read until the slot is ticked.
    a.feed("!Lamp failure\r\n");
    tick(0);
    EXPECT_EQ(log.text(), QLatin1String("BR6-1234: Lamp failure"));
    EXPECT_EQ(log.title(), QLatin1String("Message from Instrument"));
    EXPECT_EQ(shows, QList<bool>{true});
    EXPECT_EQ(forwarding.beeps, 1);

    b.feed("!Memory full\r\n");
    tick(1);
    EXPECT_EQ(log.text(), QLatin1String("BR6-1234: Lamp failure\r\nMR040407: Memory full"));

    // Clearing empties the text but leaves the window shown, so the next line counts as appended
    // and gets its line break even with nothing before it.
    log.clear();
    a.feed("!Low battery\r\n");
    tick(0);
    EXPECT_EQ(log.text(), QLatin1String("\r\nBR6-1234: Low battery")) << "a line break before every appended line";

    log.hide();
    EXPECT_FALSE(log.visible());
    b.feed("!Sensor fault\r\n");
    tick(1);
    EXPECT_EQ(log.text(), QLatin1String("MR040407: Sensor fault")) << "a line while closed replaces the text";
    EXPECT_TRUE(log.visible());
    // One entry per change: the second and third messages came while the window was shown and
    // asked for nothing.
    EXPECT_EQ(shows, (QList<bool>{true, false, true}));
}

TEST_F(MessagesTest, LinesTheLinkKeepsBack)
{
    FakeSerialPort& a = open(0, QStringLiteral("BR6-1234"));
    InstrumentMessageLog& log = InstrumentMessageLog::instance();
    a.feed("!XMODEM transfer complete\r\n");
    tick(0);
    // The prompt to type YES is held back while the clear-log command is pending; the transfer
    // line above is held back with no command pending.
    SetPending(WindowRecords(0), InstCommand::ClearLogCommand);
    a.feed("!Type YES to erase all logged data\r\n");
    tick(0);
    EXPECT_EQ(log.text(), QString());
    EXPECT_FALSE(log.visible());

    // Working in the terminal with the window hidden: only the beep.
    forwarding.terminalActive = true;
    // Without this the erase command would still be pending, and the test would no longer show the
    // effect of the terminal alone.
    WindowRecords(0).PendingCommand.clear();
    a.feed("!Unknown command: XYZ\r\n");
    tick(0);
    EXPECT_FALSE(log.visible());
    EXPECT_EQ(forwarding.beeps, 1) << "the lines kept back give no beep";
}

TEST(InstErrPlacement, DefaultsStoredValuesAndUnreadableOnes)
{
    test::TempSettings settings;
    TwipsRect r = LoadInstErrPlacement();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.width, 6600);
    EXPECT_EQ(r.height, 2256);

    // Four different values, in the order left, top, width, height, so that two swapped fields
    // would show up when read back.
    SaveInstErrPlacement({1500, 2250, 7200, 3000});
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("InstErrTop")), QLatin1String("2250"));
    r = LoadInstErrPlacement();
    EXPECT_EQ(r.left, 1500);
    EXPECT_EQ(r.top, 2250);
    EXPECT_EQ(r.width, 7200);
    EXPECT_EQ(r.height, 3000);

    // A stored value that is not a number reads as 0. The default of 6600 applies when nothing is
    // stored, not when the text is unreadable.
    SaveSetting(QStringLiteral("App"), QStringLiteral("InstErrWidth"), QStringLiteral("wide"));
    EXPECT_EQ(LoadInstErrPlacement().width, 0);
}

} // namespace
