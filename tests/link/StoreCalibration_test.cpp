// Storing a calibration into a backscattering sensor: the text lines byte for byte, the order
// of the whole exchange, the read-back comparison, the confirmations, the refusals and Stop.
// The instrument's side is played on every yield of a fake clock: the tick's paced output
// drains the outgoing text into an in-memory port, and the replies the reply parser would
// deliver are set in the window record.
#include "link/StoreCalibration.h"

#include "PlantedNames.h"
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/InstCommand.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace qm;

namespace store_calibration_test {

// The window of the slot closing: its line's owner asks the store on the line to stop. True when
// a store was running there, which keeps the window open until it has.
bool closeWindowDuringStore(int slot)
{
    // Noted before the owner is asked, because the question itself may set the stop in motion. The
    // owner's "no" to CloseWindow means the window has to stay open for now.
    const bool storing = LinkFor(slot).owner().running() == LineOperation::CalibrationStore;
    return storing && !AskLineOwner(slot, LineAction::CloseWindow);
}

// The slot must be one that can hold a window: 0 to 5 are valid, while -1, 6 and 7 are refused in
// a test below. The slot after it is used there as a neighbour without a store.
constexpr int kSlot = 2;

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    // States UTC explicitly, so the date lines compared below do not depend on the time zone of
    // the machine that runs the tests.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Day counts from 1899-12-30: 2000-01-01 is day 36526, so 2024-01-01 is 36526 + 24 * 365 + 6
// leap days = 45292, and 2024-02-29 is 45292 + 59 = 45351.
constexpr double kFeb29Noon2024 = 45351.5;

// The per-channel values of the hand-written lines below.
struct ChannelValues {
    // The fields stand in the order in which a channel line sends them. The pairs roo and
    // sigmaExp, and bb2c and muRho, each share one number in that line.
    double mu, rnom, roo, sigmaExp, beta2bb, bb2c, muRho;
    double sigma[3];
    double kt;
    // Index 0 holds gain 1; the calibration itself counts its gains from 1.
    double gains[5];
};

void setChannel(CalibrationDataClass& cal, int c, const ChannelValues& v)
{
    cal.setMu(c, 0, v.mu);
    cal.setRNominal(c, v.rnom);
    cal.setROutOff(c, v.roo);
    cal.setSigmaExp(c, v.sigmaExp);
    cal.setBeta2bb(c, v.beta2bb);
    cal.setBb2c(c, v.bb2c);
    cal.setMuRho(c, v.muRho);
    for (int i = 0; i < 3; ++i)
        cal.setSigma(c, i, v.sigma[i]);
    cal.setBTempCoeff(c, v.kt);
    // Gains run from 1 to 5 in the calibration and from 0 to 4 in the array, hence the shift by
    // one.
    for (int g = 1; g <= 5; ++g)
        cal.setGain(c, g, v.gains[g - 1]);
}

// A Brillon-4 calibration without offsets, each channel with its own values.
CalibrationDataClass brillon4()
{
    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon4;
    cal.SerialNum = QStringLiteral("BR4-0101");
    // Packed in the first line as 1 + .25 = 1.25 for ROutOff with SigmaExp, and 3 + 2 / 10 = 3.2
    // for bb2c with MuRho. The Mu of .000125 is sent in plain form, without a leading zero.
    setChannel(cal, 0, {.000125, 1500, 1, .25, 1.1, 3, 2, {.5, -.25, 0}, .0035, {1, 10.5, 100, 1000, 10000}});
    // Covers the small and the zero values: a Mu of .000025 is sent as 2.5E-05, and where the
    // second part of a pair is zero only the first remains, so 2 and 0 give "2".
    setChannel(cal, 1, {.000025, 1200, 2, 0, 6.8, 0, 0, {.1, .2, .3}, -.002, {1, 2, 4, 8, 16}});
    setChannel(cal, 2, {1, 1000, 0, .5, .5, 1, .5, {0, 0, 0}, 0, {.5, 1, 2, 4, 8}});
    // The pairs give 10 + .125 = 10.125 and 2 + 1.5 / 10 = 2.15. A RNominal of 0 is sent as "0"
    // and not left empty.
    setChannel(cal, 3, {3.14159, 0, 10, .125, 1, 2, 1.5, {1.5, 2.5, 3.5}, 1, {1, 1, 1, 1, 1}});
    // Single precision on purpose: 20.1 has no exact float value, and widened to double it appears
    // in the line as 20.1000003814697. The values .5 and 1.25 are exact and stay short.
    cal.bCalTemp = 20.1f;
    cal.DepthOff = 0.5f;
    cal.DepthCal = 1.25f;
    cal.CalTime = utc(2005, 3, 15, 14, 30, 0);
    return cal;
}

// The lines that calibration sends, written from the line layout: "ccl", n, Mu, RNominal,
// ROutOff + SigmaExp, beta2bb, bb2c + MuRho / 10, three sigmas, the temperature coefficient,
// five gains, each number followed by ",".
const QByteArray kBrillon4Lines[] = {
    "ccl,1,.000125,1500,1.25,1.1,3.2,.5,-.25,0,.0035,1,10.5,100,1000,10000,\r",
    "ccl,2,2.5E-05,1200,2,6.8,0,.1,.2,.3,-.002,1,2,4,8,16,\r",
    "ccl,3,1,1000,.5,.5,1.05,0,0,0,0,.5,1,2,4,8,\r",
    "ccl,4,3.14159,0,10.125,1,2.15,1.5,2.5,3.5,1,1,1,1,1,1,\r",
};
const QByteArray kBrillon4Date = "date,03/15/05 14:30:00\r";
// The digits after 20.1 come from the widening of the float and are what the code must send.
// Rounding them away here would make the byte comparison fail.
const QByteArray kBrillon4Gcf = "gcf,*,,,,,20.1000003814697,.5,1.25\r";

// Plays the instrument and the serial tick of the window on every yield of the clock.
class Bench {
public:
    // Builds a connected window without going through a connection attempt: the link is reset, the
    // port opened directly, and the record filled with what a connection would have set. From here
    // on time passes only when the code under test yields.
    explicit Bench(int type)
    {
        // Clears whatever an earlier test left on this slot before the port is opened. Done later,
        // it would throw away the connection set up below.
        ResetLink(kSlot);
        scripted.install();
        setWaitClock(&clock);
        WindowLink& link = LinkFor(kSlot);
        link.port().open(QStringLiteral("/dev/fake"), 19200);
        port = factory.last();
        WindowRecord& rec = WindowRecords(kSlot);
        rec.Connected = -1;
        rec.InstType = type;
        rec.PortNumber = 1;
        rec.BaudRate = 19200;
        // The store waits by yielding to the clock, so each yield gives the instrument one turn.
        // Without this callback nothing would drain the output and the waits would only end by
        // their time limits.
        clock.onYield = [this](qint64 now) { tick(now); };
        // Fixes the computer's time at noon on 29 February 2024. With the instrument's clock an
        // hour ahead, the line that restores it must read 13:00:00.
        SetLinkClock([] { return kFeb29Noon2024; });
        options.readBack = [this](int slot) { return readBack(slot); };
    }

    ~Bench()
    {
        // The callback captures this object, so it is removed first. Then the clock and the link
        // let go of the members, which are destroyed only after this body has ended.
        clock.onYield = nullptr;
        setWaitClock(nullptr);
        SetLinkClock({});
        ResetLink(kSlot);
    }

    WindowRecord& rec() { return WindowRecords(kSlot); }

    // What the instrument does.
    bool answerTime = true;
    // A difference in days, not a time of day: 1.0 / 24 is one hour. It is what the TIME reply
    // leaves in InstTime.
    double instrumentOffsetDays = 1.0 / 24; // its clock runs an hour ahead
    bool confirmChannels = true;
    bool confirmGlobals = true;
    // The echo outlasts the line by this much on the fake clock, which gives the check on
    // linesStartedWhileBusy something to catch.
    int echoMs = 120;                       // how long each line's echo keeps the input busy
    // The read-back: what the instrument hands back, how often it fails first.
    std::function<void(CalibrationDataClass&)> alterReadBack;
    // The first so many calls of readBack fail and later ones succeed. With 7 the eighth call is
    // the first good one.
    int failedReadBacks = 0;
    int readBacks = 0;
    // Points to the calibration of the test, which keeps ownership. It has to be set before a run
    // that reaches the default readBack, since that copies from it without asking.
    const CalibrationDataClass* sent = nullptr;

    // A line was queued while the instrument was still echoing the previous one.
    int linesStartedWhileBusy = 0;

    QByteArray written() const { return port->written(); }
    // Sees every line the instrument receives, when it ends.
    std::function<void(const QByteArray&)> onLine;
    // Plays a combined instrument after each tick, with what the tick read into the record.
    std::function<void(WindowRecord&)> combined;

    FakeSerialPortFactory factory;
    FakeSerialPort* port = nullptr;
    ScriptedInteraction scripted;
    FakeWaitClock clock;
    StoreOptions options;
    test::TempSettings settings;

private:
    // One turn of the serial line: check for a line started too early, drain up to ten bytes,
    // answer the lines that are now complete, and set InputActive for the waits of the store. The
    // order matters, because the store sees only what this leaves in the record.
    void tick(qint64 now)
    {
        WindowLink& link = LinkFor(kSlot);
        WindowRecord& r = rec();
        // Detects a new line by the queue going from empty to filled between two turns. If the
        // input was still busy at that moment, the store did not wait for the echo of the line
        // before.
        if (r.InputActive != 0 && !link.OutgoingText.isEmpty() && queueWasEmpty_)
            ++linesStartedWhileBusy;
        const int n = link.drainOutput(10); // an awake backscattering sensor takes 10 a tick
        queueWasEmpty_ = link.OutgoingText.isEmpty();
        // The port keeps everything written since the test began. Only its last n bytes are new:
        // with 25 bytes written and n = 10, the loop starts at index 15.
        const QByteArray out = port->written();
        for (qsizetype i = out.size() - n; n > 0 && i < out.size(); ++i) {
            const char ch = out.at(i);
            if (ch != '\r') {
                line_ += ch;
                continue;
            }
            // The echo of a calibration line keeps the input busy a little after its end; the
            // commands with a reply are answered through the record's flags.
            if (!answer(line_))
                busyUntil_ = now + echoMs;
            // Called after answer, so the flags of a reply are already set when a test reacts to
            // the line, and before the line is cleared, because the callback gets a reference to
            // it.
            if (onLine)
                onLine(line_);
            line_.clear();
        }
        // The instrument echoes every character, so the input is busy while a line is half
        // written.
        r.InputActive = (!line_.isEmpty() || now < busyUntil_) ? -1 : 0;
        // Comes last and so sees the bytes of this turn already in the port. What it puts into
        // LoadCfgText is there when the store looks next.
        if (combined)
            combined(r);
    }

    // Tells whether the line is a command with a reply of its own, even if the test has that reply
    // withheld. Only for other lines does the caller simulate an echo; the single "\r" at the
    // start counts among those.
    bool answer(const QByteArray& line)
    {
        WindowRecord& r = rec();
        if (line == "TIME") {
            // The clock is answered only while the store has marked the request as pending. If it
            // sent TIME without doing so, the test would run into the time limit.
            if (answerTime && PendingIs(r, InstCommand::GetTime)) {
                r.InstTime = instrumentOffsetDays;
                r.TimeReceived = -1;
                r.PendingCommand.clear();
            }
            return true;
        }
        if (line == "storeccl") {
            if (confirmChannels) {
                // A confirmation is two things at once: the flag is raised and the pending command
                // cleared, in the same turn. When it is withheld the command stays pending, and
                // the store has to clear it itself.
                r.CclReceived = -1;
                r.PendingCommand.clear();
            }
            return true;
        }
        if (line == "storegcf") {
            if (confirmGlobals) {
                r.GcfReceived = -1;
                r.PendingCommand.clear();
            }
            return true;
        }
        return false;
    }

    bool readBack(int slot)
    {
        // Counted before the failure check, so readBacks is the number of attempts and not of
        // successes.
        ++readBacks;
        WindowRecord& r = WindowRecords(slot);
        if (readBacks <= failedReadBacks) {
            // A failed attempt leaves the window disconnected, as a connection that did not
            // succeed would. The store must be able to try again from this state.
            r.Connected = 0;
            return false;
        }
        r.Cal = std::make_unique<CalibrationDataClass>();
        r.Cal->Copy(*sent);
        // Makes the copy differ from the sent calibration in the one field that must not count. A
        // comparison that looked at the comment would make the successful runs fail.
        r.Cal->Comment = QStringLiteral("read from the instrument");
        // Applied after the copy, so it changes just the fields a test names and the rest still
        // matches.
        if (alterReadBack)
            alterReadBack(*r.Cal);
        r.Connected = -1;
        return true;
    }

    qint64 busyUntil_ = 0;
    // Starts as true so that the very first line is checked like the later ones.
    bool queueWasEmpty_ = true;
    QByteArray line_;
};

// Used alone when the operator stops the run, and also appended to messages about a lost line or a
// silent clock. The double blanks are part of the text that is compared.
const QString kStopped = QStringLiteral(
    "The calibration was not completely loaded.  You should send it again or reset the instrument to restore "
    "its internal calibration.");
const QString kStoreQuestionB4 = QStringLiteral(
    "The calibration has been loaded and verified.  Store it in the Brillon-4's nonvolatile memory?");
const QString kReadBackQuestion = QStringLiteral(
    "Data were not received properly from the instrument.  Check the connections and try again.  If you cancel, "
    "you must close the calibration dialog and reconnect to the instrument.");

QByteArray concat(std::initializer_list<QByteArray> parts)
{
    QByteArray all;
    for (const auto& p : parts)
        all += p;
    return all;
}

// ---- The lines --------------------------------------------------------------------------

TEST(StoreCalibrationText, ChannelLinesCarryTwoValuesInTheirPackedPositions)
{
    // The four channels together cover the packed pairs, zeros in either half, negative numbers
    // and the exponent form; the comparison is byte for byte, with the comma in front of the CR.
    const CalibrationDataClass cal = brillon4();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(ChannelCoefficientsLine(cal, c), kBrillon4Lines[c]) << "channel " << c + 1;
}

// The values tell their origin: 31 to 35 are dark offsets, 301 to 305 nominal ones and 3001 to
// 3005 fluorescence ones, the digit at the end being the gain. The third group is set for all
// three types but may appear only for the Brillon-6.
TEST(StoreCalibrationText, OffsetsLinesHoldFifteenOffsetsOnlyForTheSixChannelSensor)
{
    struct Case {
        int type;
        QByteArray expected;
    };
    const Case cases[] = {
        {TypeBrillon6, "cof,3,31,32,33,34,35,301,302,303,304,305,3001,3002,3003,3004,3005,\r"},
        {TypeBrillon4, "cof,3,31,32,33,34,35,301,302,303,304,305,\r"},
        {TypeBrillon2, "cof,3,31,32,33,34,35,301,302,303,304,305,\r"},
    };
    for (const Case& k : cases) {
        CalibrationDataClass cal;
        cal.DeviceType = k.type;
        // Channel index 2 must come out as "cof,3", because the instrument counts its channels
        // from 1.
        for (int g = 1; g <= 5; ++g) {
            cal.setDarkOffset(2, g, 30 + g);
            cal.setNomOffset(2, g, 300 + g);
            cal.setFlOffset(2, g, 3000 + g);
        }
        EXPECT_EQ(ChannelOffsetsLine(cal, 2), k.expected) << "type " << k.type;
    }
}

TEST(StoreCalibrationText, GlobalLinesWidenSinglePrecisionAndUseTheInstrumentDateForm)
{
    CalibrationDataClass cal = brillon4();
    EXPECT_EQ(CalibrationDateLine(cal), kBrillon4Date);
    EXPECT_EQ(GlobalCoefficientsLine(cal), kBrillon4Gcf);

    // A whole number is sent without a decimal point, zero as "0", and a fraction without its
    // leading zero. The fields between the asterisk and the temperature stay empty.
    cal.bCalTemp = -2.0f;
    cal.DepthOff = 0.0f;
    cal.DepthCal = 0.25f;
    EXPECT_EQ(GlobalCoefficientsLine(cal), QByteArray("gcf,*,,,,,-2,0,.25\r"));

    struct Case {
        double days;
        QByteArray expected;
    };
    // In the third row 86399.6 seconds round up to 86400, a full day. The carry has to pass
    // through the day and the month, so 29 February 23:59:59.6 becomes 1 March 00:00:00 and not
    // "24:00:00".
    const Case cases[] = {
        {kFeb29Noon2024, "date,02/29/24 12:00:00\r"},
        {kFeb29Noon2024 + 1.0 / 24, "date,02/29/24 13:00:00\r"},
        {45351 + 86399.6 / 86400, "date,03/01/24 00:00:00\r"}, // rounded to the next second
        {36526 + (9 * 3600 + 5 * 60 + 7) / 86400.0, "date,01/01/00 09:05:07\r"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ClockRestoreLine(k.days), k.expected) << k.days;
}

// The date line carries only two digits of the year, so 2070 would look the same as 1970. The last
// second of 2069 is still accepted and the first of 2070 is not. An empty refusal text means the
// date is fine.
TEST(StoreCalibrationText, DatesTheInstrumentCannotKeepAreRefused)
{
    CalibrationDataClass cal = brillon4();
    EXPECT_TRUE(CalibrationDateRefusal(cal).isEmpty());
    cal.CalTime = QDateTime();
    EXPECT_TRUE(CalibrationDateRefusal(cal).contains(QLatin1String("calibration date is not set")));
    cal.CalTime = utc(1965, 6, 1, 0, 0, 0);
    EXPECT_TRUE(CalibrationDateRefusal(cal).contains(QLatin1String("1965-06-01")));
    cal.CalTime = utc(2070, 1, 1, 0, 0, 0);
    EXPECT_FALSE(CalibrationDateRefusal(cal).isEmpty());
    cal.CalTime = utc(2069, 12, 31, 23, 59, 59);
    EXPECT_TRUE(CalibrationDateRefusal(cal).isEmpty());
}

TEST(StoreCalibrationText, ReadBackCoversWhatTheLinesCarry)
{
    CalibrationDataClass cal = brillon4();
    const int32_t without = ReadBackCategories(cal);
    // Eight categories as bits, 5493 in decimal. Bit 0x2, the offsets, is missing because this
    // calibration has none and so no offsets lines are sent; comparing it would test something
    // that was never transferred.
    EXPECT_EQ(without, 0x1 | 0x4 | 0x10 | 0x20 | 0x40 | 0x100 | 0x400 | 0x1000);
    // One offset different from zero is enough to bring the category in.
    cal.setNomOffset(0, 1, 7);
    EXPECT_EQ(ReadBackCategories(cal), without | 0x2);
}

TEST(StoreCalibrationText, ImageFilesArePerCopyAndPerWindow)
{
    test::TempSettings settings;
    // InstanceNumber is a global of the program, so it is put back at the end. The checks in
    // between are EXPECT and not ASSERT, so the function does not return before that happens.
    const int16_t saved = InstanceNumber;
    InstanceNumber = 3;
    // The name holds the number of the program copy and then the slot. Two copies, or two windows
    // of one copy, therefore do not write over each other's image.
    EXPECT_TRUE(ImageToSendFile(0).endsWith(QLatin1String("rptemp3_0.bin")));
    EXPECT_TRUE(ImageToSendFile(5).endsWith(QLatin1String("rptemp3_5.bin")));
    InstanceNumber = saved;
}

// ---- The whole exchange -----------------------------------------------------------------

TEST(SendToBR, FourChannelsWithoutOffsetsGoOutInOrderThenReadBackAndStore)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    b.scripted.queueAnswer(1); // "Yes" to storing

    EXPECT_TRUE(SendToBR(kSlot, cal, b.options));

    // The order carries the meaning. TIME comes before the calibration date, because the date line
    // changes the clock that has to be put back later. The clock is restored before the read-back,
    // and the two store commands follow only after the comparison and the operator's "Yes".
    EXPECT_EQ(b.written(), concat({"\r", kBrillon4Lines[0], kBrillon4Lines[1], kBrillon4Lines[2], kBrillon4Lines[3],
                                   "TIME\r", kBrillon4Date, kBrillon4Gcf,
                                   "date,02/29/24 13:00:00\r", // the instrument's own clock, an hour ahead
                                   "storeccl\r", "storegcf\r"}));
    EXPECT_EQ(b.readBacks, 1);
    EXPECT_EQ(b.linesStartedWhileBusy, 0) << "each line waits until the instrument has finished echoing";
    EXPECT_EQ(b.scripted.questions(), QStringList{kStoreQuestionB4});
    EXPECT_TRUE(b.scripted.errors().isEmpty());
    // The progress mark of the window has to be taken back at the end of the run.
    EXPECT_EQ(b.rec().ShowProgress, 0);

    // The progress windows, in order, with their captions.
    QStringList titles;
    // Filters the log of dialogs for one kind at a time, which keeps the captions and the messages
    // in their own order, whatever came between them.
    for (const auto& e : b.scripted.events())
        if (e.kind == ScriptedInteraction::Kind::ProgressBegin)
            titles << e.extra.value(0);
    EXPECT_EQ(titles, (QStringList{"Sending Calibration Data", "Comparing Calibration", "Saving nonvolatile data"}));
    QStringList messages;
    for (const auto& e : b.scripted.events())
        if (e.kind == ScriptedInteraction::Kind::ProgressMessage)
            messages << e.text;
    EXPECT_EQ(messages, (QStringList{"Sending channel 1", "Sending channel 2", "Sending channel 3", "Sending channel 4",
                                     "Sending global information", "Storing global data"}));
}

// Eight channel lines, each followed at once by the offsets line of the same channel. The global
// part after them does not depend on the number of channels.
TEST(SendToBR, SixChannelSensorWithOffsetsSendsEightChannelAndOffsetsLines)
{
    Bench b(TypeBrillon6);
    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon6;
    for (int c = 0; c < 8; ++c) {
        setChannel(cal, c, {.5, 1000, 1, .25, 1, 3, 2, {.5, .5, .5}, 0, {1, 2, 4, 8, 16}});
        for (int g = 1; g <= 5; ++g) {
            // Built so that the expected digits can be put together from the channel number:
            // channel 3, gain 2 gives 32, 302 and 3002, which below is d + "2", d + "02" and d +
            // "002".
            cal.setDarkOffset(c, g, 10 * (c + 1) + g);
            cal.setNomOffset(c, g, 100 * (c + 1) + g);
            cal.setFlOffset(c, g, 1000 * (c + 1) + g);
        }
    }
    cal.bCalTemp = 20.1f;
    cal.DepthOff = 0.5f;
    cal.DepthCal = 1.25f;
    cal.CalTime = utc(2023, 11, 2, 8, 0, 5);
    b.sent = &cal;
    b.scripted.queueAnswer(1);

    EXPECT_TRUE(SendToBR(kSlot, cal, b.options));

    QByteArray expected = "\r";
    for (int n = 1; n <= 8; ++n) {
        const QByteArray d = QByteArray::number(n);
        // The channels share their coefficients, so only the number after "ccl," changes. The
        // packed values are 1 + .25 = 1.25 and 3 + 2 / 10 = 3.2.
        expected += "ccl," + d + ",.5,1000,1.25,1,3.2,.5,.5,.5,0,1,2,4,8,16,\r";
        expected += "cof," + d + "," + d + "1," + d + "2," + d + "3," + d + "4," + d + "5," + d + "01," + d + "02," + d
            + "03," + d + "04," + d + "05," + d + "001," + d + "002," + d + "003," + d + "004," + d + "005,\r";
    }
    expected += "TIME\rdate,11/02/23 08:00:05\rgcf,*,,,,,20.1000003814697,.5,1.25\rdate,02/29/24 13:00:00\r";
    expected += "storeccl\rstoregcf\r";
    EXPECT_EQ(b.written(), expected);
    EXPECT_EQ(b.scripted.questions(),
              QStringList{"The calibration has been loaded and verified.  Store it in the Brillon-6's nonvolatile "
                          "memory?"});
}

TEST(SendToBR, ReadBackThatDiffersNamesTheCategoriesAndStoresNothing)
{
    struct Case {
        const char* what;
        std::function<void(CalibrationDataClass&)> alter;
        QString message;
    };
    // The code in the message is the sum of the bits that differ: 4 for a gain, 256 for the
    // temperature, and 1024 + 16 = 1040 when both depth and reference are wrong.
    const Case cases[] = {
        {"a gain", [](CalibrationDataClass& c) { c.setGain(1, 3, 4.5); },
         QStringLiteral("The calibration did not load properly (error code 4).  Please try again.")},
        {"depth and reference", [](CalibrationDataClass& c) { c.DepthCal = 2.0f; c.setRNominal(3, 1); },
         QStringLiteral("The calibration did not load properly (error code 1040).  Please try again.")},
        {"a temperature", [](CalibrationDataClass& c) { c.bCalTemp = 25.0f; },
         QStringLiteral("The calibration did not load properly (error code 256).  Please try again.")},
    };
    for (const Case& k : cases) {
        Bench b(TypeBrillon4);
        const CalibrationDataClass cal = brillon4();
        b.sent = &cal;
        b.alterReadBack = k.alter;
        EXPECT_FALSE(SendToBR(kSlot, cal, b.options)) << k.what;
        EXPECT_EQ(b.scripted.errors(), QStringList{k.message}) << k.what;
        EXPECT_TRUE(b.scripted.questions().isEmpty()) << k.what;
        // This one search covers both commands, storeccl and storegcf. After a failed comparison
        // the wrong values must not become permanent, so the operator is not even asked.
        EXPECT_FALSE(b.written().contains("store")) << k.what;
    }
}

// The bench writes its own comment into each copy it hands back, so the default read-back is all
// this test needs. The instrument is not sent the comment and cannot return it.
TEST(SendToBR, ReadBackIgnoresTheComment)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4(); // the read-back carries another comment
    b.sent = &cal;
    b.scripted.queueAnswer(1);
    EXPECT_TRUE(SendToBR(kSlot, cal, b.options));
}

TEST(SendToBR, AnswerOtherThanYesStoresNothingAndSaysNothing)
{
    // Both the "No" and the "Cancel" value must count as a refusal; only 1 leads to storing.
    // Declining is the operator's choice, so no error message is shown.
    for (int answer : {0, -1}) {
        Bench b(TypeBrillon4);
        const CalibrationDataClass cal = brillon4();
        b.sent = &cal;
        b.scripted.queueAnswer(answer);
        EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
        EXPECT_TRUE(b.scripted.errors().isEmpty());
        EXPECT_FALSE(b.written().contains("store"));
    }
}

TEST(SendToBR, FailedReadBacksAskAfterFiveAttempts)
{
    // Five failures, "Try Again", two more failures and a success: seven attempts in all.
    {
        Bench b(TypeBrillon4);
        const CalibrationDataClass cal = brillon4();
        b.sent = &cal;
        // Calls 1 to 5 fail and bring up the question. After "Try Again" calls 6 and 7 fail as
        // well and call 8 succeeds, still inside the second round of five, so the question is
        // asked only once.
        b.failedReadBacks = 7;
        b.scripted.queueAnswer(1); // Try Again
        b.scripted.queueAnswer(1); // Yes, store
        EXPECT_TRUE(SendToBR(kSlot, cal, b.options));
        EXPECT_EQ(b.readBacks, 8);
        EXPECT_EQ(b.scripted.questions(), (QStringList{kReadBackQuestion, kStoreQuestionB4}));
    }
    // "Cancel" ends as stopped.
    {
        Bench b(TypeBrillon4);
        const CalibrationDataClass cal = brillon4();
        b.sent = &cal;
        // More failures than the run can use up. The end must come from the "Cancel" after the
        // fifth attempt and not from a success.
        b.failedReadBacks = 100;
        b.scripted.queueAnswer(-1);
        EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
        EXPECT_EQ(b.readBacks, 5);
        EXPECT_EQ(b.scripted.questions(), QStringList{kReadBackQuestion});
        EXPECT_EQ(b.scripted.errors(), QStringList{kStopped});
        EXPECT_FALSE(b.written().contains("store"));
    }
}

TEST(SendToBR, StopDuringTheReadBackReachesTheConnectionAndEndsIt)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    int connectStatusSeen = 0;
    // Replaces the read-back of the bench with one that behaves like a connection in progress,
    // which is stopped while it waits. It has to count its calls itself.
    b.options.readBack = [&](int slot) {
        ++b.readBacks;
        WindowRecord& r = WindowRecords(slot);
        // Any value other than 22 will do: the check below has to see that the store changed it.
        r.ConnectStatus = 7;
        b.scripted.pressStop(); // while the connection waits
        // Stop is only noticed when time passes. During this yield the store must pass it on by
        // setting ConnectStatus to 22, since it is itself waiting for this function to return.
        waitClock().yield(10);
        connectStatusSeen = r.ConnectStatus;
        r.Connected = 0;
        return false;
    };
    EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
    EXPECT_EQ(connectStatusSeen, 22) << "the connection's own stop flag is raised";
    // The attempt failed, but because of the Stop there must be no second one and no question
    // about trying again.
    EXPECT_EQ(b.readBacks, 1);
    EXPECT_EQ(b.scripted.errors(), QStringList{kStopped});
    EXPECT_TRUE(b.scripted.questions().isEmpty());
    // The wait clock must be the bench's own object again once the run is over, or later waits
    // would no longer reach it.
    EXPECT_EQ(&waitClock(), &b.clock) << "the clock is handed back";
}

TEST(SendToBR, UnconfirmedStoreEndsInFailureWithinItsBound)
{
    struct Case {
        bool channels, globals;
        QByteArray sentAfterRestore;
        QString message;
    };
    // An unconfirmed first command keeps the second from being sent: without storeccl confirmed
    // there is no storegcf. In the second row the channels are confirmed and only the global data
    // time out.
    const Case cases[] = {
        {false, true, "storeccl\r",
         "The instrument did not confirm within 30 seconds that it stored the channel data in its nonvolatile memory.  "
         "You should store the calibration again."},
        {true, false, "storeccl\rstoregcf\r",
         "The instrument did not confirm within 30 seconds that it stored the global data in its nonvolatile memory.  "
         "You should store the calibration again."},
    };
    for (const Case& k : cases) {
        Bench b(TypeBrillon4);
        const CalibrationDataClass cal = brillon4();
        b.sent = &cal;
        b.confirmChannels = k.channels;
        b.confirmGlobals = k.globals;
        b.scripted.queueAnswer(1);
        EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
        EXPECT_EQ(b.scripted.errors(), QStringList{k.message});
        EXPECT_TRUE(b.written().endsWith("date,02/29/24 13:00:00\r" + k.sentAfterRestore));
        // Bounded: the whole run took the 30 s of the one wait that ran out, plus the short
        // waits of the lines, not more.
        EXPECT_LT(b.clock.nowMs(), 40000);
        // The lower bound shows that the store really waited its 30 seconds and did not give up
        // early; the upper one shows that it waited only once.
        EXPECT_GE(b.clock.nowMs(), 30000);
        EXPECT_TRUE(b.rec().PendingCommand.isEmpty()) << "the unconfirmed command is no longer pending";
    }
}

// The date line overwrites the instrument's clock. Without its present time the clock could not be
// put back afterwards, so the run must end at TIME, before any date is sent.
TEST(SendToBR, UnansweredTimeRequestFailsBeforeTheDateIsSent)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    b.answerTime = false;
    EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
    EXPECT_EQ(b.scripted.errors(),
              QStringList{"The instrument did not report the time of its clock within 10 seconds.  " + kStopped});
    EXPECT_TRUE(b.written().endsWith("TIME\r"));
    EXPECT_EQ(b.readBacks, 0);
    EXPECT_TRUE(b.rec().PendingCommand.isEmpty()) << "later lines are not taken as the clock's reply";
}

// Stop is checked between the lines and not in the middle of one, so what the instrument receives
// consists of whole lines.
TEST(SendToBR, StopEndsAtTheNextCheck)
{
    // Progress updates of a Brillon-4 run: 0 at the start, then 1 and 2 for channel 1, 3 and 4
    // for channel 2 ... Stop pressed at the update named; what has gone out by then stays sent.
    struct Case {
        int updates;
        QByteArray written;
    };
    // The first update of a channel, value 1 or 3, comes when its line is already on its way, so
    // that line still goes out. The second update, value 2, comes before the next line is queued,
    // so stopping there adds nothing.
    const Case cases[] = {
        {1, QByteArray("\r")},
        {2, QByteArray("\r") + kBrillon4Lines[0]},
        {3, QByteArray("\r") + kBrillon4Lines[0]},
        {4, QByteArray("\r") + kBrillon4Lines[0] + kBrillon4Lines[1]},
    };
    for (const Case& k : cases) {
        Bench b(TypeBrillon4);
        const CalibrationDataClass cal = brillon4();
        b.sent = &cal;
        b.scripted.stopAfterProgressUpdates(k.updates);
        EXPECT_FALSE(SendToBR(kSlot, cal, b.options)) << k.updates;
        // A line whose wait was cut short still leaves whole: the tick drains it later.
        EXPECT_EQ(b.written() + LinkFor(kSlot).OutgoingText, k.written) << k.updates;
        EXPECT_EQ(b.scripted.errors(), QStringList{kStopped}) << k.updates;
        // A stopped transfer leaves the instrument with a mixed calibration, so reading it back
        // would serve no purpose.
        EXPECT_EQ(b.readBacks, 0);
    }
}

// Once the calibration date is in the instrument's clock, ending at once would leave the clock
// wrong. The Stop is therefore held back until the global line and the restoring date line have
// gone out.
TEST(SendToBR, StopAfterTheDateLineStillPutsTheClockBack)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    b.onLine = [&](const QByteArray& line) {
        // The calibration's own date tells this line apart from the second date line, which
        // restores the clock. The callback runs when the CR has arrived, so the line is complete
        // by then.
        if (line.startsWith("date,03/15/05"))
            b.scripted.pressStop();
    };
    EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
    EXPECT_TRUE(b.written().endsWith(kBrillon4Date + kBrillon4Gcf + "date,02/29/24 13:00:00\r"))
        << b.written().right(80).toStdString();
    EXPECT_EQ(b.scripted.errors(), QStringList{kStopped});
    EXPECT_EQ(b.readBacks, 0);
}

TEST(SendToBR, StopWhileWaitingForTheStoreConfirmation)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    b.confirmChannels = false;
    b.scripted.queueAnswer(1);
    // The storing bar moves once a second; Stop is pressed on its third move.
    b.scripted.onProgress = [&](qint64) {
        // The value 3 also occurs while the channels are sent, where it belongs to channel 2. The
        // check for storeccl at the end of the output limits the Stop to the bar of the storing
        // phase.
        if (b.written().endsWith("storeccl\r") && b.scripted.lastProgressValue() == 3)
            b.scripted.pressStop();
    };
    EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
    // The global data must not be stored after a Stop during the channel data.
    EXPECT_FALSE(b.written().contains("storegcf"));
    EXPECT_EQ(b.scripted.errors(),
              QStringList{"Storing was stopped before the instrument confirmed that it kept the calibration in its "
                          "nonvolatile memory.  You should store the calibration again."});
    // Far below the 30 seconds of the time limit, so the wait ended through the Stop and not by
    // running out.
    EXPECT_LT(b.clock.nowMs(), 10000);
}

TEST(SendToBR, AnswersOfOtherDialogsDoNotStopIt)
{
    // Some other dialog answers "Cancel" while the store runs, again and again: only the store's
    // own Stop ends it.
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    b.scripted.queueAnswer(1);
    // DialogResult is shared by the dialogs of the program. Setting it on each received line and
    // each progress update makes sure that a store that read it as its own Stop would be caught in
    // whichever phase it did so.
    b.onLine = [](const QByteArray&) { DialogResult = -1; };
    b.scripted.onProgress = [](qint64) { DialogResult = -1; };
    DialogResult = -1; // and one was left from before it started
    EXPECT_TRUE(SendToBR(kSlot, cal, b.options));
    EXPECT_TRUE(b.written().endsWith("storeccl\rstoregcf\r"));
    EXPECT_TRUE(b.scripted.errors().isEmpty());
}

// The last line before the read-back is a moment where a Stop could get lost, if the next phase
// began by clearing the flag. It has to survive the change of phase.
TEST(SendToBR, StopWhileTheClockIsPutBackEndsBeforeTheReadBack)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    b.onLine = [&](const QByteArray& line) {
        if (line == "date,02/29/24 13:00:00")
            b.scripted.pressStop();
    };
    EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
    // The clock is already restored at this point, so nothing more needs to be sent and the output
    // ends with that line.
    EXPECT_TRUE(b.written().endsWith(kBrillon4Gcf + "date,02/29/24 13:00:00\r"));
    EXPECT_EQ(b.readBacks, 0) << "the Stop is not lost when the read-back begins";
    EXPECT_EQ(b.scripted.errors(), QStringList{kStopped});
}

// Closing the window takes the path through the owner of the line, not the Stop button, but the
// results have to be the same: the same messages, and the clock still put back after the date
// line.
TEST(SendToBR, ClosingTheWindowStopsItLikeItsStop)
{
    struct Case {
        const char* moment;
        QByteArray stopAfterLine; // the window closes once the instrument has this line
        QByteArray writtenEnd;
        QString message;
    };
    const Case cases[] = {
        {"while the channels go out", "ccl,2", kBrillon4Lines[1], kStopped},
        {"after the date line", "date,03/15/05 14:30:00", kBrillon4Gcf + "date,02/29/24 13:00:00\r", kStopped},
        {"while the channel data are stored", "storeccl", "storeccl\r",
         "Storing was stopped before the instrument confirmed that it kept the calibration in its nonvolatile "
         "memory.  You should store the calibration again."},
    };
    for (const Case& k : cases) {
        Bench b(TypeBrillon4);
        const CalibrationDataClass cal = brillon4();
        b.sent = &cal;
        // Needed for the third case, which has to be waiting at storeccl when the window closes.
        // The first two end before any confirmation is asked for, so it makes no difference to
        // them.
        b.confirmChannels = false;
        b.scripted.queueAnswer(1);
        bool stopped = false;
        b.onLine = [&](const QByteArray& line) {
            // The text names a line that is sent once in the run, so the window is closed once.
            if (line.startsWith(k.stopAfterLine))
                stopped = closeWindowDuringStore(kSlot);
        };
        EXPECT_FALSE(SendToBR(kSlot, cal, b.options)) << k.moment;
        // Without this check a case could pass for the wrong reason, for example because the line
        // never came and the run failed in some other way.
        EXPECT_TRUE(stopped) << k.moment << ": a store was running on the slot";
        EXPECT_TRUE(b.written().endsWith(k.writtenEnd)) << k.moment << ": " << b.written().right(60).toStdString();
        EXPECT_EQ(b.scripted.errors(), QStringList{k.message}) << k.moment;
        EXPECT_LT(b.clock.nowMs(), 10000) << k.moment;
    }
}

TEST(SendToBR, OnlyTheStoreOfTheClosingWindowStops)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    b.scripted.queueAnswer(1);
    QList<bool> othersMayClose;
    LineOperation holder = LineOperation::None;
    b.onLine = [&](const QByteArray& line) {
        if (line.startsWith("ccl,1")) {
            // Asked while the store is running: the neighbouring slot has no operation on its
            // line, and 6 is no slot at all. Both may close, and asking them must not stop the
            // store on this slot.
            othersMayClose << AskLineOwner(kSlot + 1, LineAction::CloseWindow) << AskLineOwner(6, LineAction::CloseWindow);
            holder = LinkFor(kSlot).owner().running();
        }
    };
    EXPECT_TRUE(SendToBR(kSlot, cal, b.options));
    EXPECT_EQ(othersMayClose, (QList<bool>{true, true}));
    EXPECT_EQ(holder, LineOperation::CalibrationStore);
    // The line has to be released when the run ends, or the window could not be closed and no
    // other operation could start on it.
    EXPECT_FALSE(LinkFor(kSlot).owner().busy()) << "nothing holds the line once the store has ended";
}

TEST(SendToBR, SlotsWithoutAWindowAreRefused)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass br = brillon4();
    CalibrationDataClass raptor = brillon4();
    raptor.DeviceType = TypeMerlin;
    for (int slot : {-1, 6, 7}) {
        // Errors and answers of the slot before are removed, so the comparison counts only the two
        // messages of this round.
        b.scripted.clear();
        EXPECT_FALSE(SendToBR(slot, br, b.options)) << slot;
        EXPECT_FALSE(SendToRaptor(slot, raptor, b.options)) << slot;
        // The count constructor repeats the text: one message from SendToBR and the same from
        // SendToRaptor.
        EXPECT_EQ(b.scripted.errors(), QStringList(2, "No instrument is connected, so the calibration was not sent."))
            << slot;
    }
    EXPECT_TRUE(b.written().isEmpty());
}

TEST(SendToBR, RefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* what;
        std::function<void(CalibrationDataClass&, WindowRecord&)> arrange;
        QString message;
    };
    // The refusals are checked one at a time, with only one thing wrong in each case. Their texts
    // tell the operator what to correct, so they are compared in full.
    const Case cases[] = {
        {"date never set", [](CalibrationDataClass& c, WindowRecord&) { c.CalTime = QDateTime(); },
         "The calibration date is not set, so the calibration was not sent to the instrument.  Set the calibration "
         "date first: without it the instrument would keep a false calibration date."},
        {"another sensor type", [](CalibrationDataClass&, WindowRecord& r) { r.InstType = TypeBrillon6; },
         "The calibration is for a Brillon-4, but the connected instrument is a Brillon-6, so the calibration was "
         "not sent."},
        {"not connected", [](CalibrationDataClass&, WindowRecord& r) { r.Connected = 0; },
         "No instrument is connected, so the calibration was not sent."},
        {"a combined instrument's calibration",
         [](CalibrationDataClass& c, WindowRecord&) { c.DeviceType = TypeMerlin; },
         "This is not the calibration of a backscattering sensor, so it was not sent to the instrument."},
    };
    for (const Case& k : cases) {
        Bench b(TypeBrillon4);
        CalibrationDataClass cal = brillon4();
        // Runs after the bench is built, because its constructor fills the record and would undo
        // the change.
        k.arrange(cal, b.rec());
        b.sent = &cal;
        EXPECT_FALSE(SendToBR(kSlot, cal, b.options)) << k.what;
        EXPECT_EQ(b.scripted.errors(), QStringList{k.message}) << k.what;
        EXPECT_TRUE(b.written().isEmpty()) << k.what;
        // No progress window may open either: the checks come before the first visible step of the
        // run.
        EXPECT_EQ(b.scripted.count(ScriptedInteraction::Kind::ProgressBegin), 0) << k.what;
    }
}

TEST(SendToBR, LostPortEndsInFailure)
{
    Bench b(TypeBrillon4);
    const CalibrationDataClass cal = brillon4();
    b.sent = &cal;
    // The adapter is pulled while the second channel line goes out.
    b.scripted.onProgress = [&](qint64 v) {
        // Value 3 is the first update of channel 2, after 0 for the start and 1 and 2 for channel
        // 1. Closing the port directly leaves the store to notice the loss by itself during its
        // wait.
        if (v == 3)
            LinkFor(kSlot).port().close();
    };
    EXPECT_FALSE(SendToBR(kSlot, cal, b.options));
    EXPECT_EQ(b.scripted.errors(),
              QStringList{"The connection to the instrument was lost while the calibration was sent.  " + kStopped});
    EXPECT_EQ(b.readBacks, 0);
}

// ---- Combined instruments ---------------------------------------------------------------

CalibrationDataClass merlin()
{
    CalibrationDataClass cal;
    cal.DeviceType = TypeMerlin;
    cal.SerialNum = QStringLiteral("MR040407");
    cal.Label = QStringLiteral("Unit test");
    cal.setLambda(0, 470);
    cal.setKLambda(0, 650);
    // The image holds only temperatures from 0 up, and dates only from 1980 to 2047. Both values
    // here lie inside, so the tests below can spoil one at a time.
    cal.bCalTemp = 20.0f;
    cal.CalTime = utc(2020, 6, 1, 12, 0, 0);
    return cal;
}

TEST(SendToRaptor, AcknowledgedAndSavedImageIsReportedStored)
{
    Bench b(TypeMerlin);
    CalibrationDataClass cal = merlin();
    // The instrument asks for the block after the command, acknowledges it and EOT, then
    // confirms.
    b.combined = [&](WindowRecord& r) {
        const QByteArray w = b.written();
        // The replies go step by step: "C" after the 8 bytes of the command, the acknowledgement
        // after 8 + 133 = 141 bytes, and the confirmation after the final EOT. The text is set
        // only while it is empty, so each step waits until the store has taken the reply before.
        if (w == "LOADCFG\r" && r.Dump.LoadCfgText.isEmpty())
            r.Dump.LoadCfgText = QStringLiteral("LOADCFG\r\nC");
        else if (w.size() == 8 + 133 && r.Dump.LoadCfgText.isEmpty())
            r.Dump.LoadCfgText = QString(QChar(6));
        else if (w.endsWith('\x04') && !r.Dump.LoadCfgText.contains(QLatin1String("Data saved")))
            r.Dump.LoadCfgText += QString(QChar(6)) + QStringLiteral("Data saved\r\n");
    };
    b.scripted.queueAnswer(1);
    EXPECT_TRUE(SendToRaptor(kSlot, cal, b.options));
    // Success is reported through a question box, which is why an answer has to be queued for it
    // beforehand.
    EXPECT_EQ(b.scripted.questions(), QStringList{"The calibration was successfully loaded and stored."});
    EXPECT_TRUE(b.scripted.errors().isEmpty()) << b.scripted.errors().join(QLatin1Char('|')).toStdString();

    // "LOADCFG", the block (SOH, 1, 254, the window's image file, its CRC) and EOT.
    QFile file(ImageToSendFile(kSlot));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The image lies in a temporary folder, so group and others get no rights to it.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions())
        << "the user's alone";
    const QByteArray image = file.readAll();
    ASSERT_EQ(image.size(), 128);
    const QByteArray w = b.written();
    // 8 bytes for the command, 3 + 128 + 2 for the block and 1 for EOT make 142 in all.
    ASSERT_EQ(w.size(), 8 + 133 + 1);
    // The block header is SOH, the block number 1 and its complement 255 - 1 = 254, or 0xFE. The
    // length is given because the bytes are binary data.
    EXPECT_EQ(w.left(11), QByteArray("LOADCFG\r\x01\x01\xFE", 11));
    EXPECT_EQ(w.mid(11, 128), image);
    EXPECT_EQ(w.right(1), QByteArray("\x04", 1));
    EXPECT_TRUE(b.rec().PendingCommand.isEmpty());
}

// Without the "C" from the instrument the block must not be sent, as it would arrive as unexpected
// text. Only the command itself has gone out when the wait ends.
TEST(SendToRaptor, SilentInstrumentFailsAfterTwelveSeconds)
{
    Bench b(TypeOsprey);
    CalibrationDataClass cal = merlin();
    cal.DeviceType = TypeOsprey;
    EXPECT_FALSE(SendToRaptor(kSlot, cal, b.options));
    EXPECT_EQ(b.written(), QByteArray("LOADCFG\r"));
    EXPECT_EQ(b.scripted.errors(), QStringList{"The calibration could not be loaded because the instrument did not "
                                               "respond to the calibration command."});
    EXPECT_TRUE(b.scripted.questions().isEmpty());
    EXPECT_TRUE(b.rec().PendingCommand.isEmpty());
    // The clock is the fake one, so the twelve seconds cost no real time. The two limits leave 2
    // seconds for the waits around the main one.
    EXPECT_GE(b.clock.nowMs(), 12000);
    EXPECT_LT(b.clock.nowMs(), 14000);
}

TEST(SendToRaptor, RefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* what;
        std::function<void(CalibrationDataClass&, WindowRecord&)> arrange;
        QString message;
    };
    // The range of years is narrower than for a backscattering sensor, whose date line still takes
    // 2069. Here the last day of 1979 is already refused, since the image counts its dates from
    // 1980.
    const Case cases[] = {
        {"date never set", [](CalibrationDataClass& c, WindowRecord&) { c.CalTime = QDateTime(); },
         "The calibration date is not set, so the calibration was not sent to the instrument.  Set the calibration "
         "date first: without it the instrument would keep a false calibration date."},
        {"date before the image's epoch",
         [](CalibrationDataClass& c, WindowRecord&) { c.CalTime = utc(1979, 12, 31, 0, 0, 0); },
         "The calibration date (1979-12-31) lies outside the years 1980 to 2047 that the instrument can keep, so the "
         "calibration was not sent to the instrument.  Correct the calibration date first."},
        {"a sensor's calibration", [](CalibrationDataClass& c, WindowRecord&) { c.DeviceType = TypeBrillon2; },
         "This is not the calibration of a combined instrument, so it was not sent to the instrument."},
        {"a sensor connected", [](CalibrationDataClass&, WindowRecord& r) { r.InstType = TypeBrillon6; },
         "The calibration is for a Merlin, but the connected instrument is a Brillon-6, so the calibration was not "
         "sent."},
        {"not connected", [](CalibrationDataClass&, WindowRecord& r) { r.Connected = 0; },
         "No instrument is connected, so the calibration was not sent."},
    };
    for (const Case& k : cases) {
        Bench b(TypeMerlin);
        CalibrationDataClass cal = merlin();
        k.arrange(cal, b.rec());
        EXPECT_FALSE(SendToRaptor(kSlot, cal, b.options)) << k.what;
        EXPECT_EQ(b.scripted.errors(), QStringList{k.message}) << k.what;
        EXPECT_TRUE(b.written().isEmpty()) << k.what;
    }
}

// The temporary folder may be one others can write in: a link planted under the image file's
// name is not followed (the file it names stays as it was) and a pipe does not hold the store
// up. The operator is told and nothing is sent.
TEST(SendToRaptor, ALinkOrAPipeUnderTheImageFilesNameIsRefusedAndNothingIsSent)
{
    QTemporaryDir elsewhere;
    const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
    for (const auto& c : test::plantings(aim)) {
        SCOPED_TRACE(c.what);
        Bench b(TypeMerlin);
        CalibrationDataClass cal = merlin();
        // Asked for after the bench exists, whose TempSettings are then in force. The link or pipe
        // must be planted under exactly the name the store will use.
        const QString name = ImageToSendFile(kSlot);
        c.plant(name);
        // Taken after planting, so the comparison at the end covers only what the store did.
        const test::FileState aimBefore = test::fileState(aim);
        // Starts as true so that a call that never returns a result cannot pass for a refusal.
        bool sent = true;
        // Opening a pipe without a partner can wait forever, so the call runs under a guard that
        // reports blocking as a failure and does not hang the test.
        EXPECT_TRUE(test::returnsWithoutBlockingOn(name, [&] { sent = SendToRaptor(kSlot, cal, b.options); }));
        EXPECT_FALSE(sent);
        EXPECT_EQ(b.scripted.errors(), QStringList{QStringLiteral("The calibration image could not be written to '") + name +
                                                   QStringLiteral("': ") + name + c.refusal +
                                                   QStringLiteral(".  The calibration was not sent.")});
        EXPECT_TRUE(b.written().isEmpty());
        EXPECT_EQ(test::fileState(aim), aimBefore);
        // The planted entry must still be there: the store may neither follow it nor delete and
        // replace it.
        EXPECT_TRUE(QFileInfo(name).isSymLink() || test::isFifo(name));
        QFile::remove(name);
    }
}

TEST(SendToRaptor, ValueTheImageCannotHoldSendsNothing)
{
    Bench b(TypeMerlin);
    CalibrationDataClass cal = merlin();
    cal.bCalTemp = -5.0f; // the image keeps only temperatures from 0 up
    EXPECT_FALSE(SendToRaptor(kSlot, cal, b.options));
    const QStringList errors = b.scripted.errors();
    // The first message names the value that does not fit, the second says that nothing was sent.
    // Both are needed, because the first alone does not tell what became of the transfer.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.at(0).contains(QLatin1String("bb calibration temperature"))) << errors.at(0).toStdString();
    EXPECT_EQ(errors.at(1),
              "The calibration was not sent to the instrument because of an error in the calibration parameters.");
    EXPECT_TRUE(b.written().isEmpty());
}

// A line lost before the image went out means it was not sent; lost after, the instrument may
// have kept it, and the message must not say otherwise.
TEST(SendToRaptor, ALostLineSaysWhetherTheImageHadGoneOut)
{
    struct Case {
        const char* moment;
        qsizetype pullWhenWritten; // bytes written when the adapter is pulled
        QString message;
    };
    // 8 bytes are the command alone, so no image has left yet. 8 + 133 bytes include the whole
    // block, and from then on the instrument may hold a calibration that it could not confirm.
    const Case cases[] = {
        {"waiting for the block's request", 8,
         "The connection to the instrument was lost, so the calibration was not sent."},
        {"waiting for the block's answer", 8 + 133,
         "The connection to the instrument was lost before the instrument confirmed the calibration was saved.  "
         "You may need to send it again."},
    };
    for (const Case& k : cases) {
        Bench b(TypeMerlin);
        CalibrationDataClass cal = merlin();
        bool pulled = false;
        b.combined = [&](WindowRecord& r) {
            const QByteArray w = b.written();
            // The flag makes sure the port is closed only once; the return leaves the instrument
            // silent in this turn. In the second case the request below is answered first, and
            // only the longer output triggers the loss.
            if (w.size() == k.pullWhenWritten && !pulled) {
                pulled = true;
                LinkFor(kSlot).port().close();
                return;
            }
            if (w == "LOADCFG\r" && r.Dump.LoadCfgText.isEmpty())
                r.Dump.LoadCfgText = QStringLiteral("LOADCFG\r\nC");
        };
        EXPECT_FALSE(SendToRaptor(kSlot, cal, b.options)) << k.moment;
        EXPECT_TRUE(pulled) << k.moment;
        EXPECT_EQ(b.scripted.errors(), QStringList{k.message}) << k.moment;
    }
}

TEST(SendToRaptor, ClosingTheWindowStopsTheTransferAndTellsTheInstrument)
{
    Bench b(TypeMerlin);
    CalibrationDataClass cal = merlin();
    // The instrument asks for the block and then stays silent; the window closes meanwhile.
    bool stopped = false;
    b.combined = [&](WindowRecord& r) {
        // The output length shows how far the transfer has come. At 8 + 133 bytes the block is out
        // and the store waits for its acknowledgement, which never comes in this test.
        const QByteArray w = b.written();
        if (w == "LOADCFG\r" && r.Dump.LoadCfgText.isEmpty())
            r.Dump.LoadCfgText = QStringLiteral("LOADCFG\r\nC");
        else if (w.size() == 8 + 133 && !stopped)
            stopped = closeWindowDuringStore(kSlot);
    };
    // Set before the start, like a value left over from another dialog. The run still has to get
    // as far as the block, which "stopped" confirms.
    DialogResult = -1; // another dialog's answer does not stop it
    EXPECT_FALSE(SendToRaptor(kSlot, cal, b.options));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(b.scripted.errors(), QStringList{"The calibration transfer was stopped.  You may need to send it again."});
    // The byte 0x18 is CAN, the cancel character, followed by a CR. Without it the instrument
    // would go on waiting for the rest of the transfer and take the next command for a part of it.
    EXPECT_TRUE(b.written().endsWith(QByteArray("\x18\r")));
    EXPECT_LT(b.clock.nowMs(), 3000) << "well before the block's answer would have timed out";
    // The line must be free again after a stop, as it is after a successful run.
    EXPECT_FALSE(LinkFor(kSlot).owner().busy());
}

} // namespace store_calibration_test
