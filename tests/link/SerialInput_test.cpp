// The serial-input tick of one window: reading and splitting what arrives, the instrument's
// messages and the states they set, reply lines, paced output, the bounds on unterminated
// input, lines cut by input the port lost, and the loss of the port.
#include "TickTestSupport.h"
#include "link/InstCommand.h"
#include "../acquisition/RecordText.h"

#include <QByteArray>

#include <optional>

using namespace qm;

namespace serial_input_test {

using namespace qm::test;

// A "*D" record with a checksum over the characters after the "*".
QByteArray starD()
{
    // The adjacent literals join into one string of 32 characters, eight groups of four digits.
    // With the 10 characters in front and the 16 behind, withChecksum is given 58 characters, the
    // "*" included.
    const std::string norms = "0834" "0900" "0A00" "0B00" "0C00" "0D00" "0100" "0200";
    return QByteArray::fromStdString(withChecksum("*D00015180" + norms + "12312311" + "03E8" + "96" + "00"));
}

// The ticks (1-based, as the fake stamps them) on which each write happened, and its bytes.
std::vector<std::pair<qint64, QByteArray>> writesByTick(const FakeSerialPort& port)
{
    // Pairing the tick with the bytes lets one comparison check three things at once: what left,
    // in which order, and on which tick. A write too many shows as an extra pair.
    std::vector<std::pair<qint64, QByteArray>> out;
    for (const auto& w : port.writes())
        out.emplace_back(w.tick, w.bytes);
    return out;
}

using SerialInputTick = TickTest;

// ---- Paced output ------------------------------------------------------------------------

struct PaceCase {
    const char* name;
    // Types 0 and 1 get ten bytes a tick when awake; types 3, 6 and 7 get one byte in the states
    // listed. Type 2 appears here only asleep, and OutputPacing below covers it awake.
    int32_t instType;
    // State 5 is the sleeping state and slows a sensor of type 0 to 2 down to one byte a tick. The
    // other states in the table count as awake.
    int32_t state;
    QByteArray text;
    // Entry i is expected on tick i + 1, and the entries joined together give the whole text. The
    // number of entries is therefore also the tick on which the last byte leaves.
    std::vector<QByteArray> perTick; // what leaves on ticks 1, 2, ...
};

// Each case queues its whole text once and then only ticks, so the split into writes comes from
// the pacing alone. The fake port's tick stamps show when each piece left.
TEST_F(SerialInputTick, OutgoingTextLeavesTenBytesPerTickToAnAwakeSensorAndOneOtherwise)
{
    const QByteArray cmd25 = "LOG,1,0,0,0,0,0,10,60,0\r\r"; // 25 bytes
    // Guards the literal itself: the first case expects one write per character, so a miscounted
    // command would fail here and not as a confusing pacing error.
    ASSERT_EQ(cmd25.size(), 25);
    std::vector<QByteArray> ones;
    for (char c : cmd25)
        ones.emplace_back(1, c);
    const std::vector<PaceCase> cases = {
        {"Merlin, 25 bytes: 25 ticks of one", 3, 4, cmd25, ones},
        {"Harrier-2", 6, 3, "ID\r", {"I", "D", "\r"}},
        {"unknown instrument", 7, 1, "ID\r", {"I", "D", "\r"}},
        {"Brillon-6 awake, exactly 10 bytes in one tick", 0, 4, "0123456789", {"0123456789"}},
        {"Brillon-4 awake, 23 bytes", 1, 3, "ABCDEFGHIJKLMNOPQRSTUVW", {"ABCDEFGHIJ", "KLMNOPQRST", "UVW"}},
        {"Brillon-2 sleeping: one a tick", 2, 5, "ID\r", {"I", "D", "\r"}},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLink(0);
        // Restarts the tick numbers for this case. The expected stamps begin at 1, and without the
        // reset the second case would go on counting from where the first one ended.
        factory.tick = 0;
        FakeSerialPort& port = openWindow(0, 1, 19200, c.instType);
        WindowRecord& rec = WindowRecords(0);
        rec.State = c.state;
        // A value that no tick can produce, so the checks below can tell "not touched" from "set
        // on this tick". For "ID\r" at one byte a tick it stays -5 on ticks 1 and 2 and becomes 3
        // on tick 3.
        rec.CommandTime = -5;
        LinkFor(0).queueOutput(c.text);
        for (size_t i = 0; i < c.perTick.size(); ++i) {
            tick();
            // CommandTime moves only on the tick that sends the last byte.
            EXPECT_EQ(rec.CommandTime, i + 1 == c.perTick.size() ? static_cast<double>(i + 1) : -5.0) << "tick " << i + 1;
        }
        tick(); // nothing left: nothing more is written, CommandTime stays
        std::vector<std::pair<qint64, QByteArray>> expected;
        // The list holds no entry for the additional tick made above, so a write on that tick,
        // even an empty one, would make the comparison fail.
        for (size_t i = 0; i < c.perTick.size(); ++i)
            expected.emplace_back(static_cast<qint64>(i + 1), c.perTick[i]);
        EXPECT_EQ(writesByTick(port), expected);
        EXPECT_EQ(rec.CommandTime, static_cast<double>(c.perTick.size()));
    }
}

// The pace is chosen anew on each tick from the current State. The text is 17 bytes: two ticks
// asleep send 2, the tick that reads the waking message sends 10, and the last tick sends the
// remaining 5.
TEST_F(SerialInputTick, SensorWakingUpGetsOneByteATickThenTen)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, 0);
    WindowRecord& rec = WindowRecords(0);
    rec.State = 5;
    LinkFor(0).queueOutput("\rID\rDIR\rVER\rTIME\r");
    tick();
    tick();
    EXPECT_EQ(port.written(), QByteArray("\rI"));
    // The line must be read before the output of the same tick is paced. If the tick wrote first,
    // the third tick would still send one byte and the text would end at "\rID".
    port.feed("BR6 woke up, ready\r\n");
    tick(); // reads "ready" (Stopped), then writes at the awake pace
    EXPECT_EQ(rec.State, 4);
    EXPECT_EQ(port.written(), QByteArray("\rID\rDIR\rVER\r"));
    tick();
    EXPECT_EQ(port.written(), QByteArray("\rID\rDIR\rVER\rTIME\r"));
}

// Text handed to writeAtOnce may overtake queued lines but must not split one, since the
// instrument would then receive two damaged commands. Three situations follow: nothing sent yet, a
// line half sent, and a line that ends in CR LF.
TEST_F(SerialInputTick, WrittenAtOnceLandsOnlyAtALineBoundaryOfTheQueuedText)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, 3); // one byte a tick
    WindowLink& link = LinkFor(0);
    // Nothing half sent: the bytes go before the queued text at once.
    link.queueOutput("ID\r");
    ASSERT_TRUE(link.writeAtOnce("X1\r"));
    // Checked before any tick has run, so the bytes were written by the call itself and did not
    // pass through the paced queue.
    EXPECT_EQ(port.written(), QByteArray("X1\r"));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(port.written(), QByteArray("X1\rID\r"));

    // Half of "STOP" sent: the bytes wait for the end of that line, then overtake "ID".
    port.clearWritten();
    // Two separate queueOutput calls append to one text, "STOP\rID\r". The line boundary is found
    // from the carriage return in it, not from where one call ended and the next began.
    link.queueOutput("STOP\r");
    link.queueOutput("ID\r");
    tick();
    tick();
    ASSERT_EQ(port.written(), QByteArray("ST"));
    // The call reports success although nothing is written yet: true means the bytes were
    // accepted, not that they have left. The next check shows the port still at "ST".
    ASSERT_TRUE(link.writeAtOnce("X2\r"));
    EXPECT_EQ(port.written(), QByteArray("ST"));
    // At one byte a tick 9 bytes are left: "OP\r", "X2\r" and "ID\r". Twenty ticks are more than
    // enough, and the surplus ticks would reveal anything sent twice.
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(port.written(), QByteArray("STOP\rX2\rID\r"));

    // A queued line that ends in CR LF keeps its line feed before the bytes.
    port.clearWritten();
    // Only "D" has gone out when the urgent bytes come. Cutting right after the CR would give
    // "DIR\rX3\r\nID\r" and leave the line feed behind the wrong command, so the boundary has to
    // lie after the LF.
    link.queueOutput("DIR\r\nID\r");
    tick();
    ASSERT_TRUE(link.writeAtOnce("X3\r"));
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(port.written(), QByteArray("DIR\r\nX3\rID\r"));
}

// After "DI" the rest of that line, "R\r", must still go out, or the instrument would take "DIID"
// as one command. Only the lines not yet begun, here "VER\r", are dropped in favour of the new
// text.
TEST_F(SerialInputTick, ReplacingTheTextLetsAHalfWrittenLineFinishFirst)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, 3); // one byte a tick
    WindowLink& link = LinkFor(0);
    link.queueOutput("DIR\rVER\r");
    tick();
    tick();
    ASSERT_EQ(port.written(), QByteArray("DI"));
    link.replaceOutput("ID\r");
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(port.written(), QByteArray("DIR\rID\r"));

    // Nothing half written: the waiting text is dropped whole.
    port.clearWritten();
    link.queueOutput("DIR\r");
    // No tick has run since queueOutput, so no byte of "DIR" has left and there is no line to
    // finish. Compare the case above, where two bytes had gone.
    link.replaceOutput("ID\r");
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(port.written(), QByteArray("ID\r"));
}

TEST_F(SerialInputTick, ClosedPortWritesNothingButTheWindowStillRefreshes)
{
    // No window is opened in the first half of this test, so the hooks are attached by hand; the
    // calls they record are what the test looks at.
    LinkFor(0).setHooks(&hooks);
    LinkFor(0).queueOutput("ID\r");
    EXPECT_TRUE(tick());
    // The text stays queued while the port is closed. A tick neither drops it nor counts it as
    // sent.
    EXPECT_EQ(LinkFor(0).OutgoingText, QByteArray("ID\r"));
    EXPECT_TRUE(hooks.liveDisplays.empty());
    EXPECT_EQ(hooks.stateRefreshes, std::vector<int>{0});
    EXPECT_EQ(hooks.dataLineCalls, std::vector<int>{0});

    openWindow(0);
    tick();
    // The hook lists add up over both ticks: the live display is drawn only for the open port,
    // hence one entry, while the state refresh and the data-line call come on both ticks, hence
    // two.
    EXPECT_EQ(hooks.liveDisplays, std::vector<int>{0});
    EXPECT_EQ(hooks.stateRefreshes, (std::vector<int>{0, 0}));
    EXPECT_EQ(hooks.dataLineCalls, (std::vector<int>{0, 0}));
}

// ---- Reading and splitting ---------------------------------------------------------------

struct SplitCase {
    const char* name;
    // One element is one read, so a line end can be placed at the edge between two ticks. Feeding
    // the same bytes in one piece would not exercise what the splitter carries over.
    std::vector<QByteArray> arrivals; // one per tick
    QStringList lines;
    QByteArray pending;
};

TEST_F(SerialInputTick, LinesEndAtCarriageReturnsAndTheRestStaysPending)
{
    // Only CR ends a line, and an LF is dropped only directly after a CR, even if it comes in the
    // next read: "one\r" then "\ntwo\r" gives "one" and "two". Without remembering the CR across
    // ticks, the second line would start with a line feed.
    const std::vector<SplitCase> cases = {
        {"CR", {"abc\rdef\r"}, {"abc", "def"}, ""},
        {"CR LF", {"abc\r\ndef\r\n"}, {"abc", "def"}, ""},
        {"LF alone stays inside the line", {"g\nh\r"}, {"g\nh"}, ""},
        {"two CRs give an empty line", {"a\r\rb\r"}, {"a", "", "b"}, ""},
        {"unterminated text waits across ticks", {"Stop", "ped", "\r\nnext"}, {"Stopped"}, "next"},
        {"CR and its LF in different ticks", {"one\r", "\ntwo\r"}, {"one", "two"}, ""},
        {"nothing but a rest", {"partial"}, {}, "partial"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLink(0);
        FakeSerialPort& port = openWindow(0);
        for (const QByteArray& a : c.arrivals) {
            port.feed(a);
            tick();
        }
        EXPECT_EQ(terminalLines(), c.lines);
        EXPECT_EQ(WindowRecords(0).PartialLine, c.pending);
    }
}

TEST_F(SerialInputTick, BytesAbove127ReachTheLinesAndTheRawSinkUnchanged)
{
    FakeSerialPort& port = openWindow(0);
    QByteArray raw;
    int sinkCalls = 0;
    // The sink gets the bytes as they were read, before any splitting, so the CR LF that the lines
    // lose is still present in raw. The counter shows that a quiet tick does not call it with an
    // empty array.
    LinkFor(0).rawSink = [&](const QByteArray& b) {
        raw += b;
        ++sinkCalls;
    };
    // The length is given explicitly: three letters, 0xE9, a blank, 0x80, 0xFF, CR and LF make 9
    // bytes.
    const QByteArray bytes("caf\xE9 \x80\xFF\r\n", 9);
    port.feed(bytes);
    tick();
    tick(); // nothing arrived: the sink is not called
    EXPECT_EQ(raw, bytes);
    EXPECT_EQ(sinkCalls, 1);
    const QStringList lines = terminalLines();
    ASSERT_EQ(lines.size(), 1);
    // Each byte becomes the character with the same code, so 0xE9 is U+00E9 and 0x80 is U+0080.
    // Decoding as UTF-8 would fail here, because these bytes do not form valid sequences.
    EXPECT_EQ(lines[0], QString(QStringLiteral("caf") + QChar(0xE9) + QChar(' ') + QChar(0x80) + QChar(0xFF)));
}

// Any text stamps the activity and the reply text; only a record makes the data unsaved (a
// reply or a cast directory read while a saved recording is open is no data to lose).
TEST_F(SerialInputTick, ArrivalStampsActivityReplyTextAndARecordDataCollected)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    // Both fields start from 0, so the first, silent tick can show that a tick alone changes
    // neither. After the second tick the activity time is 2, the number of that tick.
    rec.LastActivityTime = 0;
    rec.DataCollected = 0;
    tick();
    EXPECT_EQ(rec.LastActivityTime, 0.0);
    EXPECT_EQ(rec.DataCollected, 0);
    // A firmware reply and a cast directory look like plenty of text but hold no record, so
    // DataCollected must stay 0 even though three fields of the record are examined after the same
    // read.
    port.feed("Firmware 1.82\r\n'Cast  Start  Duration  Records\r\n'   3  01/02/24 10:00:00  00:00:20  20\r\n"
              "'Memory: 60 records used, 99940 free\r\n");
    tick();
    EXPECT_EQ(rec.LastActivityTime, 2.0);
    EXPECT_EQ(rec.DataCollected, 0);
    EXPECT_TRUE(rec.ReplyText.startsWith(QStringLiteral("Firmware 1.82\r\n")));
    // The record is cut after 20 characters and has no line end yet. DataCollected may change only
    // once the rest and its CR LF have come, which the last tick of the test checks.
    port.feed(starD().left(20));
    tick();
    EXPECT_EQ(rec.DataCollected, 0); // half a record is no record yet
    port.feed(starD().mid(20) + "\r\n");
    tick();
    EXPECT_EQ(rec.DataCollected, -1);
}

// InputActive is a flag with -1 for true. It outlasts the last arrival by one quiet tick, so a
// short gap between two reads does not look like the end of a reply.
TEST_F(SerialInputTick, InputActiveClearsOnTheSecondQuietTick)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    port.feed("abc");
    tick();
    EXPECT_EQ(rec.InputActive, -1);
    port.feed("\r");
    tick(); // the line ended while this tick saw pending text
    EXPECT_EQ(rec.InputActive, -1);
    tick(); // first quiet tick
    EXPECT_EQ(rec.InputActive, -1);
    tick(); // second quiet tick
    EXPECT_EQ(rec.InputActive, 0);
}

// A reply line is stored in ReplyLines only while PendingCommand is not empty. Code that waits for
// a reply must therefore set the pending command before the answer arrives, or the lines are not
// there to read.
TEST_F(SerialInputTick, RepliesAreKeptOnlyWhileACommandIsPending)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    port.feed("before\r\n");
    tick();
    EXPECT_EQ(rec.ReplyLineCount, 0);

    rec.PendingCommand = QStringLiteral("ECHOON"); // a command whose reply nothing interprets
    port.feed("one\r\n\r\ntwo\r\n");
    tick();
    ASSERT_EQ(rec.ReplyLineCount, 2); // the empty line is routed but not kept
    EXPECT_EQ(rec.ReplyLines[0], QStringLiteral("one"));
    EXPECT_EQ(rec.ReplyLines[1], QStringLiteral("two"));

    QByteArray many;
    for (int i = 0; i < 250; ++i)
        many += "line " + QByteArray::number(i) + "\r\n";
    port.feed(many);
    tick();
    EXPECT_EQ(rec.ReplyLineCount, 200);
    EXPECT_EQ(rec.ReplyLines[199], QStringLiteral("line 197"));
    EXPECT_TRUE(rec.ReplyLines[200].isEmpty());
}

// ---- Instrument messages -----------------------------------------------------------------

struct MessageCase {
    const char* name;
    QByteArray arrival;
    // Changes what a data line means: State 7 while downloading, 3 otherwise. Messages that are
    // not data are tested here without it.
    bool downloading;
    int32_t state;     // expected State (starts at 9, a pending stop, so "unchanged" shows)
    int16_t countdown; // expected StartCountdown (starts at -1)
};

// Every case starts from the same record, with values that none of the messages produces, so a
// message that should be ignored leaves State at 9 and the countdown at -1.
TEST_F(SerialInputTick, InstrumentMessagesSetTheWindowState)
{
    const QByteArray record = starD();
    // When several texts fit, the order of the checks decides, not the place in the line:
    // "Stopped, sleeping" gives 5, not 4. A numeric line needs five commas, so "12,1,2,3,4"
    // changes nothing. A countdown of 2.5 rounds to the even 2. The shutter messages and "..done"
    // count even without a line end, while "Sleeping" has to wait for its CR.
    const std::vector<MessageCase> cases = {
        {"countdown", "Sampling starting in 15 seconds\r\n", false, 2, 15},
        {"'starts in' with a unit", "Starts in 15s\r\n", false, 2, 15},
        {"countdown halves to even", "starting in 2.5 s\r\n", false, 2, 2},
        {"countdown without a digit", "Starting in a moment\r\n", false, 2, 0},
        {"sleeping", "Sleeping\r\n", false, 5, -1},
        {"stopped", "Stopped\r\n", false, 4, -1},
        {"abort", "ABORT\r\n", false, 4, -1},
        {"woke", "BR6 woke up\r\n", false, 4, -1},
        {"ready", "Ready\r\n", false, 4, -1},
        {"turning on", "Turning on\r\n", false, 6, -1},
        {"done", "Shutter..done\r\n", false, 4, -1},
        {"opening shutter", "Opening shutter\r\n", false, 12, -1},
        {"closing shutter", "Closing shutter\r\n", false, 13, -1},
        {"first match wins", "Stopped, sleeping\r\n", false, 5, -1},
        {"numeric line of 6 fields", "12,1,2,3,4,5\r\n", false, 3, -1},
        {"numeric line while downloading", "12,1,2,3,4,5\r\n", true, 7, -1},
        {"numeric line with 4 commas", "12,1,2,3,4\r\n", false, 9, -1},
        {"leading blank is not numeric", " 12,1,2,3,4,5\r\n", false, 9, -1},
        {"star record", record + "\r\n", false, 3, -1},
        {"star record while downloading", record + "\r\n", true, 7, -1},
        {"any star line", "*garbage\r\n", false, 3, -1},
        {"plain text", "Model: BR6\r\n", false, 9, -1},
        {"unterminated opening shutter", "Opening shutter", false, 12, -1},
        {"unterminated closing shutter", "Closing shutter", false, 13, -1},
        {"unterminated done", "..done", false, 4, -1},
        {"unterminated sleeping waits for its line end", "Sleeping", false, 9, -1},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLink(0);
        FakeSerialPort& port = openWindow(0);
        WindowRecord& rec = WindowRecords(0);
        rec.State = 9;
        rec.StartCountdown = -1;
        rec.Downloading = c.downloading ? -1 : 0;
        port.feed(c.arrival);
        tick();
        EXPECT_EQ(rec.State, c.state);
        EXPECT_EQ(rec.StartCountdown, c.countdown);
    }
}

// The unfinished "abc" behind the record must neither undo the state that the data line set nor be
// taken as part of it. It simply waits in PartialLine.
TEST_F(SerialInputTick, DataLineFollowedByUnterminatedLetters)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    port.feed("1.5,2,3,4,5,6\r\nabc");
    tick();
    EXPECT_EQ(terminalLines(), QStringList{QStringLiteral("1.5,2,3,4,5,6")});
    EXPECT_EQ(rec.State, 3);
    EXPECT_EQ(rec.PartialLine, QByteArray("abc"));
}

// Neither read holds the whole phrase: "End of ca" and "st 3" have to be joined first. A search in
// each arrival by itself would miss the end of the cast.
TEST_F(SerialInputTick, EndOfCastIsSeenAcrossTwoTicksWhileDownloading)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    rec.Downloading = -1;
    port.feed("End of ca");
    tick();
    EXPECT_EQ(rec.CastComplete, 0);
    port.feed("st 3\r\n");
    tick();
    EXPECT_EQ(rec.CastComplete, -1);
}

struct ErrorLineCase {
    const char* name;
    QByteArray line;
    bool reportErrors;
    bool terminalActive;
    bool errorWindowVisible;
    // Empty means no command is waiting. The erase prompt is expected, and so silent, only while
    // ClearLogCommand is pending; with another command it is reported like any error.
    std::optional<InstCommand> pending;
    int beeps;
    // The texts handed to the message window. It can be empty while beeps is 1, because with the
    // terminal active the operator already sees the line there.
    QStringList shown;
};

// Only a "!" in the first column marks an error, so "Error!" is plain text. The shown message is
// the serial number, a colon and the line without its "!", which is why the record gets a
// SerialNumber before the line is fed.
TEST_F(SerialInputTick, ExclamationLinesGoToTheInstrumentMessageWindow)
{
    const QString shown = QStringLiteral("BR6-1234: Unknown command: XYZ");
    const std::vector<ErrorLineCase> cases = {
        {"reported", "!Unknown command: XYZ\r\n", true, false, false, std::nullopt, 1, {shown}},
        {"not reported while probing", "!Unknown command: XYZ\r\n", false, false, false, std::nullopt, 0, {}},
        {"terminal active: a beep only", "!Unknown command: XYZ\r\n", true, true, false, std::nullopt, 1, {}},
        {"terminal active, window already shown", "!Unknown command: XYZ\r\n", true, true, true, std::nullopt, 1, {shown}},
        {"erase prompt while erasing", "!Type YES to erase\r\n", true, false, false, InstCommand::ClearLogCommand, 0, {}},
        {"erase prompt otherwise", "!Type YES to erase\r\n", true, false, false, InstCommand::Dir, 1,
         {QStringLiteral("BR6-1234: Type YES to erase")}},
        {"transfer complete", "!Transfer complete\r\n", true, false, false, std::nullopt, 0, {}},
        {"not at the start", "Error!\r\n", true, false, false, std::nullopt, 0, {}},
    };
    for (const ErrorLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLink(0);
        // Beeps and error texts accumulate in the hooks, so they are cleared for each case.
        // Assigning to the existing object keeps its address, and a pointer to it stays valid.
        hooks = RecordingHooks{};
        FakeSerialPort& port = openWindow(0);
        WindowRecords(0).SerialNumber = QStringLiteral("BR6-1234");
        WindowRecords(0).PendingCommand = c.pending ? CommandName(*c.pending) : QString();
        LinkFor(0).fReportErrors = c.reportErrors;
        hooks.terminalActive = c.terminalActive;
        hooks.errorWindowVisible = c.errorWindowVisible;
        port.feed(c.line);
        tick();
        EXPECT_EQ(hooks.beeps, c.beeps);
        EXPECT_EQ(hooks.errors, c.shown);
    }
}

// ---- Configuration transfers -------------------------------------------------------------

TEST_F(SerialInputTick, WhileLoadingAConfigurationTheTextIsCollectedNotSplit)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    SetPending(rec, InstCommand::LoadCfg);
    // A State that "Stopped" would change to 4. That it is still 9 at the end shows the text was
    // not interpreted as an instrument message while the transfer is collected.
    rec.State = 9;
    port.feed("LOADCFG\r\nC");
    tick();
    port.feed("\x06" "Stopped\r\n");
    tick();
    EXPECT_EQ(rec.Dump.LoadCfgText, QStringLiteral("LOADCFG\r\nC\x06Stopped\r\n"));
    EXPECT_TRUE(rec.PartialLine.isEmpty());
    EXPECT_TRUE(terminalLines().isEmpty());
    EXPECT_EQ(rec.ReplyLineCount, 0);
    EXPECT_EQ(rec.State, 9);
}

// The 128 carriage returns are chosen to do the most harm: if the block reached the line splitter,
// it would produce a long run of empty lines. Both PartialLine and the terminal must stay empty.
TEST_F(SerialInputTick, BytesTheImageReceiverTakesAreNotSplitIntoLines)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    rec.Dump.DumpActive = -1;
    rec.Dump.DumpState = 1;
    // The length is passed because the bytes are binary data, not text. With the fill the block is
    // 3 + 128 = 131 bytes, and ReplyText must grow by the same number of characters.
    QByteArray block("\x01\x01\xFE", 3);
    block += QByteArray(128, '\r');
    port.feed(block);
    tick();
    EXPECT_TRUE(rec.PartialLine.isEmpty());
    EXPECT_TRUE(terminalLines().isEmpty());
    EXPECT_EQ(rec.ReplyText.size(), block.size()); // the reply text still sees everything
}

// ---- Bounds ------------------------------------------------------------------------------

TEST_F(SerialInputTick, TextWithoutLineEndsStaysBounded)
{
    FakeSerialPort& port = openWindow(0);
    WindowRecord& rec = WindowRecords(0);
    // A wrong baud rate: noise without a carriage return, tick after tick.
    QByteArray noise(10000, 'x');
    // Twenty reads of 10000 bytes make 200000 in all. The limits are checked after each tick, so a
    // buffer that grows first and is trimmed only later would be caught.
    for (int i = 0; i < 20; ++i) {
        // Marks the start of each arrival with its own letter, "a" for the first and "t" for the
        // twentieth. The last marker must be gone from PartialLine, whose bound is therefore below
        // 10000, but still be found in ReplyText.
        noise[0] = static_cast<char>('a' + i);
        port.feed(noise);
        tick();
        EXPECT_LE(rec.PartialLine.size(), kMaxPartialLine);
        EXPECT_LE(rec.ReplyText.size(), kMaxReplyText);
    }
    EXPECT_EQ(rec.PartialLine, QByteArray(kMaxPartialLine, 'x')); // the newest bytes
    EXPECT_TRUE(rec.ReplyText.endsWith(QString(100, QLatin1Char('x'))));
    EXPECT_TRUE(rec.ReplyText.contains(QLatin1Char('t'))); // the last arrival's first byte is kept

    port.feed("end\r\n");
    tick();
    const QStringList lines = terminalLines();
    ASSERT_EQ(lines.size(), 1);
    // The bound applies to the text that waits, not to the finished line: the kept bytes and the
    // three of "end" are joined, so the line may be 3 characters longer than kMaxPartialLine.
    EXPECT_EQ(lines[0].size(), kMaxPartialLine + 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("xend")));
    EXPECT_TRUE(rec.PartialLine.isEmpty());

    // One arrival larger than the reply-text bound keeps its newest bytes.
    QByteArray huge(kMaxReplyText + 10, 'y');
    // The last byte differs from the rest, so the check on the end of ReplyText proves that the
    // excess was cut from the front.
    huge[huge.size() - 1] = 'z';
    port.feed(huge);
    tick();
    EXPECT_EQ(rec.ReplyText.size(), kMaxReplyText);
    EXPECT_TRUE(rec.ReplyText.endsWith(QLatin1Char('z')));
}

// ---- Input the port lost ------------------------------------------------------------------

struct LossCase {
    const char* name;
    // One per tick: the bytes that arrive, and whether the port lost bytes right after them.
    std::vector<std::pair<QByteArray, bool>> arrivals;
    QStringList lines;
    QByteArray pending;
};

// Bytes the port lost fall in a line: its start before the loss and its rest after it, up to the
// next line end, are dropped, never joined into one line made of two; the whole lines on both
// sides of the loss come through.
TEST_F(SerialInputTick, ALineCutByLostBytesIsDroppedAndTheWholeLinesAroundItKept)
{
    // Gives the flag in the table below a readable name; false means the read ended without a
    // loss.
    const bool lost = true;
    // After a loss everything up to the next line end is discarded. Traced for "a second loss
    // after the cut line's end": "a" is whole, "b" and "c" are the two ends of a cut line, "d" is
    // whole, "e" and "f" are cut again, and "g" is whole, which leaves "a", "d", "g".
    const std::vector<LossCase> cases = {
        {"a loss inside a line", {{"one\rtw", lost}, {"ree\rfour\r", false}}, {"one", "four"}, ""},
        {"CR LF lines", {{"one\r\ntw", lost}, {"o\r\nthree\r\n", false}}, {"one", "three"}, ""},
        {"a loss just after a line end still leaves a rest without its start",
         {{"one\r", lost}, {"tail\rtwo\r", false}},
         {"one", "two"},
         ""},
        {"a loss between a CR and its LF", {{"one\r", lost}, {"\ntail\rtwo\r", false}}, {"one", "two"}, ""},
        {"the rest of the cut line comes over several ticks",
         {{"a\rb", lost}, {"cc", false}, {"dd", false}, {"e\rf\r", false}},
         {"a", "f"},
         ""},
        {"the start of the cut line came over several ticks",
         {{"par", false}, {"tial", lost}, {"x\rok\r", false}},
         {"ok"},
         ""},
        {"a second loss inside the rest of the first one's line",
         {{"a\rb", lost}, {"c", lost}, {"d\re\r", false}},
         {"a", "e"},
         ""},
        {"a second loss after the cut line's end",
         {{"a\rb", lost}, {"c\rd\re", lost}, {"f\rg\r", false}},
         {"a", "d", "g"},
         ""},
        {"a loss while nothing came", {{"", lost}, {"x\ry\r", false}}, {"y"}, ""},
        {"the line after the rest waits for its end", {{"a\rb", lost}, {"c\rnext", false}}, {"a"}, "next"},
        {"no loss: lines join across ticks as before", {{"a\rb", false}, {"c\rd\r", false}}, {"a", "bc", "d"}, ""},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLink(0);
        FakeSerialPort& port = openWindow(0);
        for (const auto& [bytes, lossAfter] : c.arrivals) {
            port.feed(bytes);
            // The loss is raised after the feed and before the tick, so it lies behind this tick's
            // bytes and ahead of the next ones. The number of lost bytes plays no part in what is
            // expected.
            if (lossAfter)
                port.overrun(7);
            tick();
        }
        EXPECT_EQ(terminalLines(), c.lines) << terminalLines().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(WindowRecords(0).PartialLine, c.pending);
    }
}

// ---- Two windows -------------------------------------------------------------------------

TEST_F(SerialInputTick, TwoWindowsNeverSeeEachOthersLines)
{
    FakeSerialPort& a = openWindow(0, 1);
    FakeSerialPort& b = openWindow(1, 2);
    ASSERT_NE(&a, &b);
    EXPECT_EQ(a.device(), QStringLiteral("/dev/fakeA"));
    EXPECT_EQ(b.device(), QStringLiteral("/dev/fakeB"));
    // Only window 1 waits for a reply. Its two lines must be kept there, while window 0 keeps
    // none.
    WindowRecords(1).PendingCommand = QStringLiteral("ECHOON");
    a.feed("alpha");
    b.feed("beta\r\nSleeping\r\n");
    tick(0);
    tick(1);
    EXPECT_TRUE(terminalLines(0).isEmpty());
    EXPECT_EQ(terminalLines(1), (QStringList{QStringLiteral("beta"), QStringLiteral("Sleeping")}));
    EXPECT_EQ(WindowRecords(0).PartialLine, QByteArray("alpha"));
    // Window 1's "Sleeping" gives 5. Window 0 has received nothing that sets a state, so a 5 here
    // would mean that the message crossed over.
    EXPECT_EQ(WindowRecords(0).State, 4);
    EXPECT_EQ(WindowRecords(1).State, 5);
    EXPECT_EQ(WindowRecords(0).ReplyLineCount, 0);
    EXPECT_EQ(WindowRecords(1).ReplyLineCount, 2);

    // Each window's arrival tracking is its own: window 1 going quiet leaves window 0 active.
    tick(1);
    tick(1);
    // Window 1 has had its two quiet ticks by now. Had they been counted for both windows, this
    // single tick would clear window 0's flag too.
    tick(0);
    EXPECT_EQ(WindowRecords(0).InputActive, -1);
    EXPECT_EQ(WindowRecords(1).InputActive, 0);
    a.feed("\r");
    tick(0);
    EXPECT_EQ(terminalLines(0), QStringList{QStringLiteral("alpha")});
}

// ---- Re-entrance ---------------------------------------------------------------------------

TEST_F(SerialInputTick, ATickNeverRunsInsideItselfButOtherWindowsRun)
{
    FakeSerialPort& a = openWindow(0, 1);
    FakeSerialPort& b = openWindow(1, 2);
    std::vector<bool> inner;
    // The handler runs in the middle of window 0's tick, while "after" is still waiting to be
    // routed. It calls the tick function directly for both slots and keeps the two return values.
    hooks.onInstrumentError = [&](int) {
        // A modal window inside the tick lets the timers run.
        b.feed("other\r\n");
        // For the slot whose tick is already running the call returns false and does nothing. If
        // it went on, the waiting lines could be routed out of order or twice.
        inner.push_back(ProcessSerialInputTick(0));
        inner.push_back(ProcessSerialInputTick(1));
    };
    a.feed("!Fault\r\nafter\r\n");
    EXPECT_TRUE(tick(0));
    EXPECT_EQ(inner, (std::vector<bool>{false, true}));
    EXPECT_EQ(terminalLines(0), (QStringList{QStringLiteral("!Fault"), QStringLiteral("after")}));
    EXPECT_EQ(terminalLines(1), QStringList{QStringLiteral("other")});
    EXPECT_TRUE(tick(0)); // the guard is released
}

// Closing the port from the error handler happens while the tick still holds one whole line and an
// unfinished one. Neither may reach the window afterwards, since it no longer has a connection;
// State 1 is the state without one.
TEST_F(SerialInputTick, PortClosedFromInsideAModalWindowDropsTheLinesStillWaiting)
{
    FakeSerialPort& a = openWindow(0, 1);
    hooks.onInstrumentError = [&](int slot) { ClosePort(slot); };
    a.feed("!Fault\r\nafter\r\nrest");
    tick(0);
    EXPECT_EQ(terminalLines(0), QStringList{QStringLiteral("!Fault")});
    EXPECT_TRUE(WindowRecords(0).PartialLine.isEmpty());
    EXPECT_EQ(WindowRecords(0).State, 1);
}

// ---- Losing the port ---------------------------------------------------------------------

TEST_F(SerialInputTick, LosingThePortGivesOneMessageAndNoConnectionAndTheWindowCanReopen)
{
    FakeSerialPort& port = openWindow(0, 2);
    WindowRecord& rec = WindowRecords(0);
    // Text that is still queued when the port goes must be discarded with it. Otherwise a window
    // that opens the port again would send an old command to whatever is connected then.
    LinkFor(0).queueOutput("ID\r");
    port.vanish();
    tick();
    ASSERT_EQ(hooks.lost.size(), 1);
    EXPECT_EQ(hooks.lostSlots, std::vector<int>{0});
    EXPECT_TRUE(hooks.lost[0].contains(QStringLiteral("Com 2 (fakeB)"))) << hooks.lost[0].toStdString();
    EXPECT_EQ(rec.State, 1);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.PortNumber, 0);
    EXPECT_FALSE(LinkFor(0).portOpen());
    EXPECT_TRUE(LinkFor(0).OutgoingText.isEmpty());
    EXPECT_FALSE(hooks.menuRefreshes.empty());
    // Further ticks on the closed port must not report the loss again, so the count of messages
    // stays at 1.
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(hooks.lost.size(), 1);

    QString error;
    // OpenPort returns 0 on success. The window needs no reset after a loss, and the same fake
    // port delivers the next input.
    ASSERT_EQ(OpenPort(0, 2, 19200, error), 0);
    port.feed("Stopped\r\n");
    tick();
    EXPECT_EQ(rec.State, 4);
    EXPECT_EQ(hooks.lost.size(), 1);
}

// Here the loss is found by the write and not by the read. ResourceLost closes the port for good,
// unlike the ordinary Write error in the last port test, after which the text is tried again.
TEST_F(SerialInputTick, AWriteThatFindsThePortGoneClosesItOnce)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, 0);
    LinkFor(0).queueOutput("ID\r");
    port.failWrites(1, PortError::ResourceLost);
    tick();
    EXPECT_EQ(hooks.lost.size(), 1);
    EXPECT_EQ(WindowRecords(0).State, 1);
    EXPECT_FALSE(LinkFor(0).portOpen());
}

// The last records and the hang-up come in one read: the tick's record loop takes them while
// the recording is still open, and only then is the window told of the loss.
TEST_F(SerialInputTick, RecordsReadWithTheHangUpReachTheRecordLoopBeforeTheLoss)
{
    // Records the state of the link at the two moments whose order matters: when the tick hands
    // over the data lines and when it reports the loss. Both overrides still call the base class,
    // so the usual lists are filled too.
    struct OrderedHooks : RecordingHooks {
        void processDataLines(int slot) override
        {
            queuedAtRecordLoop.push_back(LinkFor(slot).dataQueue.size());
            lossesAtRecordLoop.push_back(static_cast<int>(lost.size()));
            portOpenAtRecordLoop.push_back(LinkFor(slot).portOpen());
            RecordingHooks::processDataLines(slot);
        }
        void portLost(int slot, const QString& message) override
        {
            queuedAtLoss = LinkFor(slot).dataQueue.size();
            RecordingHooks::portLost(slot, message);
        }
        std::vector<int> queuedAtRecordLoop, lossesAtRecordLoop;
        std::vector<bool> portOpenAtRecordLoop;
        // Stays at -1 if portLost is never called, which an empty queue, 0, could not be told
        // from.
        int queuedAtLoss = -1;
    } ordered;
    FakeSerialPort& port = openWindow(0, 1, 19200, 0);
    LinkFor(0).setHooks(&ordered);
    const QByteArray record = starD();
    // Three whole records and the first 9 characters of a fourth. Only the whole ones may be
    // queued, so 3 is expected at the record loop; the fragment has no line end and is lost with
    // the port.
    port.feed(record + "\r\n" + record + "\r\n" + record + "\r\n" + record.left(9));
    port.hangUp();
    tick();
    ASSERT_EQ(ordered.lost.size(), 1);
    EXPECT_EQ(ordered.queuedAtRecordLoop, std::vector<int>{3});
    EXPECT_EQ(ordered.lossesAtRecordLoop, std::vector<int>{0}) << "the loss was reported before the record loop";
    // The port is already closed when the record loop runs, but the loss has not been reported
    // yet. Code in processDataLines must therefore not rely on an open port to finish the queued
    // records.
    EXPECT_EQ(ordered.portOpenAtRecordLoop, std::vector<bool>{false}) << "the lost port stays open for a tick";
    EXPECT_EQ(ordered.queuedAtLoss, 3); // the recording hooks take nothing off the queue
    EXPECT_FALSE(LinkFor(0).portOpen());
    EXPECT_EQ(WindowRecords(0).State, 1);
    tick();
    EXPECT_EQ(ordered.lost.size(), 1);
    // The link must let go of the hooks before this function returns, because "ordered" is a local
    // object and would leave a dangling pointer behind.
    LinkFor(0).setHooks(nullptr);
}

TEST_F(SerialInputTick, AnOrdinaryWriteFailureKeepsTheTextForTheNextTick)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, 0);
    WindowRecord& rec = WindowRecords(0);
    rec.CommandTime = -5;
    LinkFor(0).queueOutput("ID\r");
    // Fails one write only. The text has to stay in the queue whole and CommandTime unchanged, so
    // that the second tick can send it and stamp its own number, 2.
    port.failWrites(1, PortError::Write);
    tick();
    EXPECT_EQ(rec.CommandTime, -5.0);
    EXPECT_TRUE(port.written().isEmpty());
    tick();
    EXPECT_EQ(port.written(), QByteArray("ID\r"));
    EXPECT_EQ(rec.CommandTime, 2.0);
    EXPECT_TRUE(hooks.lost.isEmpty());
}

TEST(OutputPacing, BytesPerTickByTypeAndState)
{
    struct Case {
        int type, state, bytes;
    };
    // Types 0 to 2 get ten bytes in the states 1, 3 and 4 and one byte in state 5. Types 3 to 7
    // get one byte in the states tried, so the state matters only for the first group.
    const Case cases[] = {{0, 4, 10}, {1, 3, 10}, {2, 1, 10}, {0, 5, 1}, {2, 5, 1},
                          {3, 4, 1},  {4, 3, 1},  {5, 3, 1},  {6, 3, 1}, {7, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(OutputBytesPerTick(c.type, c.state), c.bytes) << c.type << "/" << c.state;
}

} // namespace serial_input_test
