// The reply parser's dispatch: each pending command's rule over the reply lines the instrument
// simulator sent (tests/link/data/*.reply) and hand-made lines for the edge cases. Expected
// values are read off the fixtures by hand.
#include "PlantedNames.h"
#include "ReplyTestSupport.h"
#include "calibration/CalibrationImage.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "link/ReplyParser.h"
#include "link/SerialInput.h"
#include "link/Xmodem.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <functional>

namespace qm::test {
namespace {

constexpr int32_t kStateWaking = 6;
constexpr int32_t kStateNoData = 11;
constexpr int32_t kStateDeletePending = 14;

// Sets the locale for the life of a test, so that a rule that leaned on it would show.
class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved_); }

private:
    QLocale saved_ = QLocale();
};

// ---- Simple line rules ---------------------------------------------------------------------

TEST_F(ReplyParserTest, DeleteCastMarksNoDataAndStaysPending)
{
    for (const char* fixture : {"brillon6-delcast.reply", "brillon6-delcast-none.reply"}) {
        rec().State = kStateDeletePending;
        pend(InstCommand::DelCast);
        receiveFixture(QLatin1String(fixture));
        ParseInstReply(kSlot);
        EXPECT_EQ(rec().State, kStateNoData) << fixture;
        EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::DelCast)) << fixture;
    }
    // The echo alone is no answer.
    rec().State = kStateDeletePending;
    pend(InstCommand::DelCast);
    receiveLines({QStringLiteral("DELCAST 2")});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().State, kStateDeletePending);
}

TEST_F(ReplyParserTest, WakeAnswerMarksWaking)
{
    rec().State = 5;
    pend(InstCommand::Wake);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().State, 5);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Wake));
    receiveFixture(QStringLiteral("brillon6-wake.reply"));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().State, kStateWaking);
    EXPECT_EQ(rec().PendingCommand, QString());
}

TEST_F(ReplyParserTest, StoreConfirmationsSetTheirFlags)
{
    const struct {
        InstCommand pending;
        const char* fixture;
        int16_t WindowRecord::*flag;
    } cases[] = {{InstCommand::StoreCcl, "brillon6-storeccl.reply", &WindowRecord::CclReceived},
                 {InstCommand::StoreGcf, "brillon6-storegcf.reply", &WindowRecord::GcfReceived}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CommandName(c.pending).toStdString());
        rec().CclReceived = rec().GcfReceived = kFalse;
        pend(c.pending);
        receiveLines({fixtureLines(QLatin1String(c.fixture)).first()}); // the echo
        ParseInstReply(kSlot);
        EXPECT_EQ(rec().*c.flag, kFalse);
        receiveFixture(QLatin1String(c.fixture));
        ParseInstReply(kSlot);
        EXPECT_EQ(rec().*c.flag, kTrue);
        EXPECT_EQ(rec().PendingCommand, QString());
    }
}

TEST_F(ReplyParserTest, FirmwareVersionIsWrittenWithAPointWhateverTheLocale)
{
    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    pend(InstCommand::Ver);
    receiveFixture(QStringLiteral("brillon6-ver.reply"));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().FirmwareVersion, QLatin1String("1.82"));
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Ver)); // no end to wait for
}

// ---- Fluorescence status ---------------------------------------------------------------

TEST_F(ReplyParserTest, FluorescenceStatusOfOneAndTwoChannels)
{
    const QStringList lines = fixtureLines(QStringLiteral("brillon6-fl.reply"));
    ASSERT_EQ(lines.size(), 3); // the echo and two status lines (1 at 470 nm, 0 at 532 nm)

    // Channel 7 at 532 nm: the first status line alone does not complete the reply.
    rec().Fl1Pending = rec().Fl2Pending = -1;
    cal().setLambda(7, 532);
    pend(InstCommand::Fl);
    receiveLines(lines.mid(0, 2));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().Fl1Pending, 1);
    EXPECT_EQ(rec().Fl2Pending, -1);
    EXPECT_EQ(rec().SampleParamsReceived, kFalse);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Fl));
    receiveLines(lines.mid(2));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().Fl1Pending, 1);
    EXPECT_EQ(rec().Fl2Pending, 0);
    EXPECT_EQ(rec().SampleParamsReceived, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());

    // Channel 7 without a wavelength: the first status line completes it.
    rec().Fl1Pending = rec().Fl2Pending = -1;
    rec().SampleParamsReceived = kFalse;
    cal().setLambda(7, 0);
    pend(InstCommand::Fl);
    receiveLines(lines.mid(0, 2));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().Fl1Pending, 1);
    EXPECT_EQ(rec().Fl2Pending, -1);
    EXPECT_EQ(rec().SampleParamsReceived, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());
}

// ---- Erase prompt and directory ----------------------------------------------------------

struct EraseCase {
    const char* fixture;
    int32_t instType;
    bool answered;
};

class ErasePromptTest : public ReplyParserTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(ErasePromptTest, AnswersThePromptAndAsksForTheDirectory)
{
    const EraseCase& c = GetParam();
    rec().InstType = c.instType;
    pend(InstCommand::ClearLogCommand);
    receiveFixture(QLatin1String(c.fixture)); // the prompt has no line end: it stays partial
    ASSERT_FALSE(rec().PartialLine.isEmpty());
    ParseInstReply(kSlot);
    if (c.answered) {
        EXPECT_EQ(link().OutgoingText, QByteArray("YES\rDIR\r"));
        EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Dir));
        EXPECT_TRUE(rec().PartialLine.isEmpty());
    } else {
        EXPECT_EQ(link().OutgoingText, QByteArray());
        EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::ClearLogCommand));
    }
}

INSTANTIATE_TEST_SUITE_P(Families, ErasePromptTest,
                         ::testing::Values(EraseCase{"brillon6-clearlog.reply", TypeBrillon6, true},
                                           EraseCase{"brillon6-clearlog.reply", TypeMerlin, true},
                                           EraseCase{"harrier2-clearlog.reply", TypeHarrier2, true},
                                           // Only the Harrier-2 is answered on "erase" alone.
                                           EraseCase{"harrier2-clearlog.reply", TypeBrillon6, false}));

TEST_F(ReplyParserTest, ErasePromptInAnyCaseAndOnAFinishedLine)
{
    rec().InstType = TypeBrillon4;
    pend(InstCommand::ClearLogCommand);
    receive("CLEARLOG\r\ntype yes to ERASE all logged data:\r\n");
    ASSERT_EQ(rec().ReplyLineCount, 2);
    ParseInstReply(kSlot);
    EXPECT_EQ(link().OutgoingText, QByteArray("YES\rDIR\r"));
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Dir));

    // No prompt yet: nothing is answered, and the rule waits.
    link().clearOutput();
    pend(InstCommand::ClearLogCommand);
    receive("CLEARLOG\r\n");
    ParseInstReply(kSlot);
    ParseInstReply(kSlot);
    EXPECT_EQ(link().OutgoingText, QByteArray());
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::ClearLogCommand));
}

TEST_F(ReplyParserTest, DirectoryLinesAreHandedOverOnce)
{
    rec().DirectoryLines.SetMaxSize(200);
    rec().DirectoryComplete = kFalse;
    pend(InstCommand::Dir);
    receiveFixture(QStringLiteral("brillon6-dir.reply"));
    ParseInstReply(kSlot);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ReplyLineCount, 0);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Dir));
    const QStringList expected = fixtureLines(QStringLiteral("brillon6-dir.reply"));
    ASSERT_EQ(expected.size(), 6);
    ASSERT_EQ(rec().DirectoryLines.size(), 6);
    for (const QString& line : expected)
        EXPECT_EQ(rec().DirectoryLines.GetNext(), line);

    rec().DirectoryComplete = kTrue; // the download window saw the listing's end
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().PendingCommand, QString());
}

// ---- Instrument clock --------------------------------------------------------------------

// 2009-12-25 is day 40172 counted from 1899-12-30.
constexpr double kChristmas2009 = 40172.0;

TEST_F(ReplyParserTest, ClockReplyIsReadInTheInstrumentsOwnOrder)
{
    // A regional order of day.month would read 12/25 as an impossible date: the instrument's
    // order is month/day/year whatever the computer's settings.
    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    for (const InstCommand command : {InstCommand::GetTime, InstCommand::SetTime, InstCommand::SetDate}) {
        SCOPED_TRACE(CommandName(command).toStdString());
        rec().TimeReceived = kFalse;
        rec().InstTime = 0;
        pend(command);
        rec().CommandTime = kChristmas2009 + 14.0 / 24.0; // 14:00:00
        receiveFixture(QStringLiteral("brillon6-time.reply")); // "12/25/09 14:30:06"
        ParseInstReply(kSlot);
        EXPECT_NEAR(rec().InstTime, (30 * 60 + 6) / 86400.0, 1e-9);
        EXPECT_EQ(rec().TimeReceived, kTrue);
        EXPECT_EQ(rec().PendingCommand, QString());
    }
}

TEST_F(ReplyParserTest, ClockReplyCases)
{
    const struct {
        QStringList lines;
        bool received;
        double instTime; // days after CommandTime (2009-12-25 00:00)
    } cases[] = {
        // A time without a date, and a date that does not exist, are skipped.
        {{QStringLiteral("TIME"), QStringLiteral("14:30:06")}, false, 0},
        {{QStringLiteral("13/45/09 10:00:00")}, false, 0},
        // Of two date-time lines the earlier one decides.
        {{QStringLiteral("12/26/09 06:00:00"), QStringLiteral("12/27/09 06:00:00")}, true, 1.25},
        // A four-digit year, and seconds left out.
        {{QStringLiteral("Time: 12/25/2009 12:00")}, true, 0.5},
    };
    for (const auto& c : cases) {
        rec().TimeReceived = kFalse;
        rec().InstTime = 0;
        pend(InstCommand::GetTime);
        rec().CommandTime = kChristmas2009;
        receiveLines(c.lines);
        ParseInstReply(kSlot);
        EXPECT_EQ(rec().TimeReceived, c.received ? kTrue : kFalse) << c.lines.join('|').toStdString();
        EXPECT_NEAR(rec().InstTime, c.instTime, 1e-9) << c.lines.join('|').toStdString();
        EXPECT_EQ(rec().PendingCommand.isEmpty(), c.received);
    }
}

// ---- Rate switch -------------------------------------------------------------------------

TEST_F(ReplyParserTest, RateSwitchWaitsUntilTheCommandHasLeftThePort)
{
    pend(InstCommand::Baud);
    rec().BaudRate = 57600;
    link().replaceOutput("BAUD,57600\r");
    const int clears = port().clearInputCount();

    // Text still waiting in the outgoing text, then in the port's own send buffer: nothing.
    ParseInstReply(kSlot);
    link().clearOutput();
    port().setBytesToWrite(4);
    clock.advance(50);
    ParseInstReply(kSlot);
    EXPECT_EQ(port().baud(), 19200);
    EXPECT_FALSE(HasSetting(QStringLiteral("Connection"), QStringLiteral("Baud")));

    // Drained: the last character still needs its time on the line at the old rate.
    port().setBytesToWrite(0);
    clock.advance(50);
    ParseInstReply(kSlot);
    EXPECT_EQ(port().baud(), 19200);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Baud));
    clock.advance(kBaudSwitchSettleMs);
    ParseInstReply(kSlot);
    EXPECT_EQ(port().baud(), 57600);
    EXPECT_EQ(port().clearInputCount(), clears + 1);
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Baud")), QLatin1String("57600"));
    EXPECT_EQ(link().OutgoingText, QByteArray("\r"));
    EXPECT_EQ(rec().PendingCommand, QString());
    ParseInstReply(kSlot);
    EXPECT_EQ(link().OutgoingText, QByteArray("\r"));
}

TEST_F(ReplyParserTest, RateSwitchStartsItsWaitAgainWhenTextIsQueuedMeanwhile)
{
    pend(InstCommand::Baud);
    rec().BaudRate = 9600;
    ParseInstReply(kSlot); // drained: the wait begins
    link().queueOutput("\r");
    clock.advance(10);
    ParseInstReply(kSlot);
    link().clearOutput();
    ParseInstReply(kSlot); // drained again: a new wait
    EXPECT_EQ(port().baud(), 19200);
    clock.advance(kBaudSwitchSettleMs);
    ParseInstReply(kSlot);
    EXPECT_EQ(port().baud(), 9600);
}

// ---- Configuration dump ------------------------------------------------------------------

class ConfigDumpTest : public ReplyParserTest {
protected:
    QByteArray image() { return replyFixture(QStringLiteral("merlin-image.bin")); }

    // Steps 0 to 1: the echo arms the receiver.
    void arm()
    {
        ResetDumpTransfer(kSlot);
        pend(InstCommand::DumpCfg);
        receiveFixture(QStringLiteral("merlin-dumpcfg.reply"));
        ParseInstReply(kSlot);
    }
    // What the receiver leaves after the end of the transfer.
    void transferEnds(const QByteArray& data, bool done)
    {
        rec().Dump.DumpState = 0;
        rec().Dump.DumpData = data;
        rec().Dump.DumpDone = done ? kTrue : kFalse;
    }
    QByteArray fileBytes()
    {
        QFile f(DumpImageFile(kSlot));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
};

TEST_F(ConfigDumpTest, ImageFileIsNamedPerCopyAndWindow)
{
    EXPECT_EQ(DumpImageFile(2), GetTempFolder() + QLatin1String("temp3_2.bin"));
    EXPECT_NE(DumpImageFile(0), DumpImageFile(1));
    InstanceNumber = 4;
    EXPECT_EQ(QFileInfo(DumpImageFile(2)).fileName(), QLatin1String("temp4_2.bin"));
}

TEST_F(ConfigDumpTest, AGoodBlockIsLoadedIntoTheCalibration)
{
    ASSERT_EQ(image().size(), 128);
    arm();
    EXPECT_EQ(rec().Dump.DumpState, 1);
    EXPECT_EQ(rec().Dump.DumpActive, kTrue);
    EXPECT_EQ(link().dumpStep, 1);

    // While the receiver works nothing changes here.
    rec().Dump.DumpState = 3;
    ParseInstReply(kSlot);
    EXPECT_EQ(link().dumpStep, 1);

    transferEnds(image(), true);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kTrue);
    EXPECT_EQ(fileBytes(), image());
    EXPECT_EQ(QFile::permissions(DumpImageFile(kSlot)) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions())
        << "the user's alone";
    EXPECT_EQ(rec().Dump.DumpDone, kFalse);
    EXPECT_EQ(rec().Dump.DumpActive, kFalse);
    // The simulator's Merlin image: serial MR040407, scattering at 470 nm, absorption at 660 nm.
    EXPECT_EQ(cal().DeviceType, TypeMerlin);
    EXPECT_EQ(cal().SerialNum, QLatin1String("MR040407"));
    EXPECT_EQ(cal().lambda(0), 470);
    EXPECT_EQ(cal().KLambda(0), 660);

    // DUMPCFG stays pending for one more tick, so that a waiting caller sees ConfigReceived
    // while it is, and is cleared on the tick after.
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::DumpCfg));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::DumpCfg));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().PendingCommand, QString());
    EXPECT_EQ(link().dumpStep, 0);
    EXPECT_EQ(rec().ConfigReceived, kTrue);
}

TEST_F(ConfigDumpTest, ATransferWithoutAGoodBlockLoadsNothingAndEnds)
{
    // A stale image of an earlier dump lies in the file: it must never be taken.
    {
        QFile f(DumpImageFile(kSlot));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image());
    }
    for (const QByteArray& data : {QByteArray(), image().left(100)}) {
        arm();
        EXPECT_EQ(fileBytes(), QByteArray()); // emptied when the dump began
        transferEnds(data, !data.isEmpty());
        for (int tick = 0; tick < 3; ++tick)
            ParseInstReply(kSlot);
        EXPECT_EQ(rec().ConfigReceived, kFalse);
        EXPECT_EQ(rec().PendingCommand, QString());
        EXPECT_EQ(link().dumpStep, 0);
        EXPECT_EQ(cal().SerialNum, QString());
    }
    // The next dump starts afresh and succeeds.
    arm();
    transferEnds(image(), true);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kTrue);
}

TEST_F(ConfigDumpTest, ADumpAbandonedHalfWayDoesNotHoldUpTheNextRequest)
{
    arm();
    rec().Dump.DumpState = 3; // the receiver was collecting when the requester gave up
    rec().Dump.DumpBuffer = "\x01\x01";
    ResetDumpTransfer(kSlot);
    EXPECT_EQ(link().dumpStep, 0);
    // The new request's echo arms the receiver again.
    pend(InstCommand::DumpCfg);
    receiveFixture(QStringLiteral("merlin-dumpcfg.reply"));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().Dump.DumpState, 1);
}

TEST_F(ConfigDumpTest, AnImageFileThatCannotBeWrittenStillLoadsTheImage)
{
    arm();
    // Something that is not a file stands where the image goes.
    ASSERT_TRUE(QDir().mkpath(DumpImageFile(kSlot)));
    transferEnds(image(), true);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kTrue);
    EXPECT_EQ(cal().SerialNum, QLatin1String("MR040407"));
}

// The temporary folder may be one others can write in: a link planted under the image file's
// name is not followed (the file it names stays as it was) and a pipe does not hold the dump
// up. The operator is told, and the image is applied as received.
TEST_F(ConfigDumpTest, ALinkOrAPipeUnderTheImageFilesNameIsRefusedAndTold)
{
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir elsewhere;
    const QString name = DumpImageFile(kSlot);
    const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
    for (const auto& c : plantings(aim)) {
        SCOPED_TRACE(c.what);
        ui.clear();
        cal().Clear();
        rec().ConfigReceived = kFalse;
        c.plant(name);
        const FileState aimBefore = fileState(aim);
        EXPECT_TRUE(returnsWithoutBlockingOn(name, [&] {
            arm();
            transferEnds(image(), true);
            ParseInstReply(kSlot);
        }));
        EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("The calibration image could not be written to '") + name +
                                           QStringLiteral("': ") + name + c.refusal + QLatin1Char('.')});
        EXPECT_EQ(rec().ConfigReceived, kTrue);
        EXPECT_EQ(cal().SerialNum, QLatin1String("MR040407"));
        EXPECT_EQ(fileState(aim), aimBefore);
        EXPECT_TRUE(QFileInfo(name).isSymLink() || isFifo(name));
        for (int tick = 0; tick < 3; ++tick)
            ParseInstReply(kSlot);
        QFile::remove(name);
    }
}

// ---- Commands without a rule, and repeat runs -------------------------------------------

TEST_F(ReplyParserTest, CommandsWithoutARuleStayPending)
{
    for (const char* command : {"DOWNLOAD", "SLEEP", "ECHOON", "ECHOOFF", "LOADCFG", "START"}) {
        pend(QLatin1String(command));
        receiveFixture(QStringLiteral("brillon6-id.reply"));
        ParseInstReply(kSlot);
        EXPECT_EQ(rec().PendingCommand, QLatin1String(command));
        EXPECT_EQ(rec().IdReceived, kFalse);
    }
}

// Everything the parser may write, as one text.
QString recordSnapshot(int slot)
{
    const WindowRecord& r = WindowRecords(slot);
    WindowLink& l = LinkFor(slot);
    QStringList s{r.InstModel, r.SerialNumber, r.InstConfig, r.InstLabel, r.FirmwareVersion, r.PendingCommand,
                  QString::fromLatin1(r.PartialLine), QString::fromLatin1(l.OutgoingText)};
    for (double v : {double(r.IdReceived), double(r.CclReceived), double(r.CcfReceived), double(r.GcfReceived),
                     double(r.ConfigReceived), double(r.TimeReceived), double(r.SampleParamsReceived), double(r.CalLoaded),
                     r.InstTime, double(r.State), double(r.ReplyLineCount), double(r.Fl1Pending), double(r.Fl2Pending),
                     double(r.DirectoryLines.size()), double(r.Dump.DumpState), double(r.Dump.DumpActive),
                     double(r.Dump.DumpDone), double(l.cclChannel), double(l.ccfChannel), double(l.dumpStep)})
        s << QString::number(v, 'g', 17);
    const SampleParams& p = r.SampleParams;
    for (double v : {double(p.SamplePeriod), double(p.StartDelay), double(p.SleepOnMemoryFull), double(p.AutoStart),
                     double(p.BurstMode), double(p.WarmupTime), double(p.BurstLength), double(p.BurstCycle),
                     double(p.TotalDuration), double(p.ShutterEnabled), double(p.ShutterCloseTime),
                     double(p.ShutterClockwise), double(p.ShutterAutoOpen), double(p.DataFormatHex)})
        s << QString::number(v, 'g', 17);
    for (int i = 0; i < r.ReplyLineCount; ++i)
        s << r.ReplyLines[size_t(i)];
    if (r.Cal)
        s << calibrationSnapshot(*r.Cal);
    return s.join(QLatin1Char('|'));
}

struct RepeatCase {
    InstCommand pending;
    const char* fixture;
    int keepLines;  // the first n lines only (a reply still arriving); -1 for all
    int32_t instType;
};

class RepeatTest : public ReplyParserTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatTest, RunningAgainOnTheSameLinesChangesNothing)
{
    const RepeatCase& c = GetParam();
    rec().InstType = c.instType;
    rec().InstConfig = c.instType == TypeBrillon6 && QByteArray(c.fixture).contains("shutter") ? QStringLiteral("T1")
                                                                                               : QStringLiteral("T0");
    rec().DirectoryLines.SetMaxSize(200);
    cal().setLambda(7, 532);
    pend(c.pending);
    if (c.keepLines < 0) {
        receiveFixture(QLatin1String(c.fixture));
    } else {
        QByteArray bytes = replyFixture(QLatin1String(c.fixture));
        qsizetype at = 0;
        for (int i = 0; i < c.keepLines; ++i)
            at = bytes.indexOf('\n', at) + 1;
        receive(bytes.left(at));
    }
    ParseInstReply(kSlot);
    const QString once = recordSnapshot(kSlot);
    ParseInstReply(kSlot);
    EXPECT_EQ(recordSnapshot(kSlot), once);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RepeatTest,
    ::testing::Values(RepeatCase{InstCommand::Id, "brillon6-id.reply", -1, TypeUnknown}, RepeatCase{InstCommand::Id, "brillon6-id.reply", 7, TypeUnknown},
                      RepeatCase{InstCommand::Id, "merlin-bare-id.reply", -1, TypeUnknown}, RepeatCase{InstCommand::Id, "harrier2-id.reply", 6, TypeUnknown},
                      RepeatCase{InstCommand::Ver, "brillon6-ver.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::GetTime, "brillon6-time.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::GetTime, "brillon6-time.reply", 1, TypeBrillon6},
                      RepeatCase{InstCommand::Gcf, "brillon6-gcf.reply", -1, TypeBrillon6}, RepeatCase{InstCommand::Gcf, "brillon6-gcf.reply", 9, TypeBrillon6},
                      RepeatCase{InstCommand::Ccl, "brillon6-ccl2.reply", -1, TypeBrillon6}, RepeatCase{InstCommand::Ccl, "brillon6-ccl2.reply", 12, TypeBrillon6},
                      RepeatCase{InstCommand::Ccf, "brillon6-ccf4.reply", -1, TypeBrillon6}, RepeatCase{InstCommand::Ccf, "brillon6-ccf4.reply", 3, TypeBrillon6},
                      RepeatCase{InstCommand::GetSampleParams, "brillon6-log.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::GetSampleParams, "brillon6-shutter-log.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::GetSampleParams, "brillon6-shutter-log.reply", 12, TypeBrillon6},
                      RepeatCase{InstCommand::GetSampleParams, "merlin-sampleparams.reply", -1, TypeMerlin},
                      RepeatCase{InstCommand::GetSampleParams, "harrier2-log.reply", -1, TypeHarrier2},
                      RepeatCase{InstCommand::Fl, "brillon6-fl.reply", -1, TypeBrillon6}, RepeatCase{InstCommand::Fl, "brillon6-fl.reply", 2, TypeBrillon6},
                      RepeatCase{InstCommand::MakeIni, "brillon6-makeini.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::MakeIni, "brillon6-makeini.reply", 100, TypeBrillon6},
                      RepeatCase{InstCommand::MultiCcal, "harrier2-sendcal.reply", -1, TypeHarrier2},
                      RepeatCase{InstCommand::MultiCcal, "harrier2-sendcal.reply", 30, TypeHarrier2},
                      RepeatCase{InstCommand::DelCast, "brillon6-delcast.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::Wake, "brillon6-wake.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::StoreCcl, "brillon6-storeccl.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::StoreGcf, "brillon6-storegcf.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::ClearLogCommand, "brillon6-clearlog.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::ClearLogCommand, "brillon6-clearlog.reply", 1, TypeBrillon6},
                      RepeatCase{InstCommand::Dir, "brillon6-dir.reply", -1, TypeBrillon6},
                      RepeatCase{InstCommand::DumpCfg, "merlin-dumpcfg.reply", -1, TypeMerlin}));

// ---- Through the serial-input tick -------------------------------------------------------

TEST_F(ReplyParserTest, TheTickHandsTheReplyToTheParser)
{
    rec().InstType = TypeBrillon6;
    rec().State = 4;
    pend(InstCommand::Id);
    port().feed(replyFixture(QStringLiteral("brillon6-id.reply")));
    ASSERT_TRUE(ProcessSerialInputTick(kSlot));
    EXPECT_EQ(rec().InstModel, QLatin1String("Brillon-6"));
    EXPECT_EQ(rec().IdReceived, kTrue);

    // The erase prompt arrives without a line end; the answer and the directory request leave
    // on the same tick.
    pend(InstCommand::ClearLogCommand);
    port().clearWritten();
    port().feed(replyFixture(QStringLiteral("brillon6-clearlog.reply")));
    ASSERT_TRUE(ProcessSerialInputTick(kSlot));
    EXPECT_EQ(port().written(), QByteArray("YES\rDIR\r"));
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Dir));
}

} // namespace
} // namespace qm::test
