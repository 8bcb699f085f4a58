// The terminal without its window: keys to the port (at once, at a line boundary of a half-written
// queued command, Enter ending the typed keys without discarding queued text), the Window menu's
// entries and arrangement modes, the reply box's edits, the divider rule and the placeholders.
#include "TickTestSupport.h"
#include "foundation/ScriptedInteraction.h"
#include "link/Terminal.h"

#include <map>
#include <set>

using namespace qm;

namespace {

// Checks the terminal's logic against a fake serial port, with no window on screen. The key cases
// pass characters to TerminalTypeKey, which edits the shared command string and writes or holds
// the bytes; ticks then drain queued output, and the port's record shows what went out in which
// order. The menu cases describe open windows in FakeServices, build entries from it and turn an
// entry's tag back into a window. The remaining cases treat the reply box's text and the divider
// rule as plain values.
class TerminalKeys : public test::TickTest {
protected:
    // The base goes first: it resets the links and sets the device list and clock that openWindow
    // and tick rely on. The scripted interaction then collects error messages for ui.errors().
    void SetUp() override
    {
        TickTest::SetUp();
        ui.install();
    }
    void type(const QString& keys)
    {
        for (QChar k : keys)
            TerminalTypeKey(0, k.unicode(), command);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    // Keeps one entry per write instead of joining the bytes, so a case can tell "I" then "D" from
    // a single "ID".
    QList<QByteArray> writes(int slot = 0)
    {
        QList<QByteArray> out;
        for (const auto& w : fake(slot).writes())
            out << w.bytes;
        return out;
    }

    ScriptedInteraction ui;
    // The line typed so far: TerminalTypeKey edits it by reference, and it is empty again after
    // Enter.
    QString command;
};

TEST_F(TerminalKeys, IdAndEnterGoOutAsTypedAndLeaveThePendingCommand)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, TypeMerlin);
    WindowRecord& rec = WindowRecords(0);
    // A leftover reply is planted so that the empty text and the zero count below must come from
    // Enter.
    rec.ReplyText = QStringLiteral("old reply");
    rec.ReplyLineCount = 3;
    type(QStringLiteral("ID"));
    EXPECT_EQ(command, QStringLiteral("ID"));
    EXPECT_EQ(writes(), (QList<QByteArray>{"I", "D"})) << "each key is written at once, one by one";
    EXPECT_EQ(TerminalTypeKey(0, u'\r', command), KeyOutcome::Entered);
    ticks(2);
    EXPECT_EQ(port.written(), QByteArray("ID\r"));
    EXPECT_EQ(rec.PendingCommand, QStringLiteral("ID"));
    EXPECT_EQ(rec.ReplyText, QString());
    EXPECT_EQ(rec.ReplyLineCount, 0);
    EXPECT_EQ(command, QString());
}

TEST_F(TerminalKeys, TypedTextIsKeptExactlyBackspaceIncluded)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, TypeBrillon6);
    type(QStringLiteral("vEr"));
    // Backspace is sent and appended like a letter, so the text is now four characters long, with
    // nothing removed.
    TerminalTypeKey(0, 8, command);
    EXPECT_EQ(command, QStringLiteral("vEr\b"));
    type(QStringLiteral("\r"));
    EXPECT_EQ(port.written(), QByteArray("vEr\b\r"));
    EXPECT_EQ(WindowRecords(0).PendingCommand, QStringLiteral("vEr\b"));
}

TEST_F(TerminalKeys, AClosedPortSaysSoOncePerKeyAndSendsNothing)
{
    FakeSerialPort& port = openWindow(0);
    ClosePort(0);
    port.clearWritten();
    EXPECT_EQ(TerminalTypeKey(0, u'I', command), KeyOutcome::NotConnected);
    EXPECT_EQ(TerminalTypeKey(0, u'\r', command), KeyOutcome::NotConnected);
    EXPECT_EQ(ui.errors(), QStringList({kNoConnectionMessage, kNoConnectionMessage}));
    EXPECT_TRUE(port.written().isEmpty());
    EXPECT_EQ(command, QString());
}

// A queued command half on the wire: the keys and their CR wait for its line end and then go
// out together, ahead of the next queued command, which still goes out whole.
TEST_F(TerminalKeys, KeysTypedWhileAQueuedCommandIsHalfWrittenGoOutAtItsLineEnd)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, TypeMerlin); // one byte a tick
    LinkFor(0).queueOutput("STOP\rDIR\r");
    ticks(2);
    ASSERT_EQ(port.written(), QByteArray("ST"));
    type(QStringLiteral("ID\r"));
    EXPECT_EQ(port.written(), QByteArray("ST")) << "nothing may land inside STOP";
    // Ten bytes are left: "OP", "ID" and "DIR", each with its CR. At one byte a tick, 20 ticks are
    // enough.
    ticks(20);
    EXPECT_EQ(port.written(), QByteArray("STOP\rID\rDIR\r"));
    EXPECT_EQ(WindowRecords(0).PendingCommand, QStringLiteral("ID"));
}

// Enter once replaced the outgoing text with its CR, discarding a command still waiting.
TEST_F(TerminalKeys, EnterLeavesTheTextWaitingToGoOut)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, TypeMerlin);
    LinkFor(0).queueOutput("VER\r");
    // No tick has run since VER was queued, so no byte of it is out and the port stands at a line
    // boundary. The keys pass ahead of it at once, and VER follows whole.
    type(QStringLiteral("ID\r"));
    ticks(10);
    EXPECT_EQ(port.written(), QByteArray("ID\rVER\r"));
}

TEST_F(TerminalKeys, KeysStayInOrderWhileTheyWaitAndAfterTheyLeft)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, TypeMerlin);
    LinkFor(0).queueOutput("STOP\r");
    ticks(1);
    type(QStringLiteral("AB"));
    ticks(6); // "TOP\r", then "A" and "B" themselves
    ASSERT_EQ(port.written(), QByteArray("STOP\rAB"));
    // The typed line is the one on the wire now: further keys follow it at once.
    type(QStringLiteral("C"));
    EXPECT_EQ(port.written(), QByteArray("STOP\rABC"));
    // A command that replaces the outgoing text keeps keys that wait for their line boundary.
    LinkFor(0).queueOutput("DIR\r");
    // D goes out directly behind ABC: a queued command does not wait for Enter to end the typed
    // line.
    ticks(1);
    type(QStringLiteral("X"));
    // The replacement arrives while DIR is half sent. The line in progress is still finished, the
    // waiting X comes next and the new ID last.
    LinkFor(0).replaceOutput("ID\r");
    ticks(20);
    EXPECT_EQ(port.written(), QByteArray("STOP\rABCDIR\rXID\r"));
}

TEST_F(TerminalKeys, EachWindowsKeysGoToItsOwnPort)
{
    FakeSerialPort& a = openWindow(0, 1);
    FakeSerialPort& b = openWindow(1, 2);
    QString other;
    TerminalTypeKey(1, u'Z', other);
    EXPECT_EQ(b.written(), QByteArray("Z"));
    EXPECT_TRUE(a.written().isEmpty());
}

// ---- Window menu -----------------------------------------------------------------------------

class FakeServices : public NoDataWindowServices {
public:
    void runCommand(int slot, WindowCommand c) override { commands.push_back({slot, c}); }
    void arrangeWindows(ArrangeMode m) override { modes.push_back(m); }
    bool windowInUse(int slot) override { return inUse.count(slot) > 0; }
    QString windowCaption(int slot) override { return captions[slot]; }
    bool hasCalWindow(int slot) override { return cal.count(slot) > 0; }
    bool hasSpectrumWindow(int slot) override { return spectrum.count(slot) > 0; }

    std::set<int> inUse, cal, spectrum;
    std::map<int, QString> captions;
    std::vector<std::pair<int, WindowCommand>> commands;
    std::vector<ArrangeMode> modes;
};

TEST(TerminalWindowMenu, TheArrangementItemsAskForTheArrangementTheirCaptionsName)
{
    const auto& items = TerminalArrangeItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].caption, QStringLiteral("Tile Graphs Left to Right"));
    EXPECT_EQ(items[0].mode, ArrangeOneRow);
    EXPECT_EQ(items[1].caption, QStringLiteral("Tile Graphs Top to Bottom"));
    EXPECT_EQ(items[1].mode, ArrangeOneColumn);
    EXPECT_EQ(items[2].caption, QStringLiteral("Stack Graphs"));
    EXPECT_EQ(items[2].mode, ArrangeCascade);
    // The numbers the data windows' arrangement uses.
    EXPECT_EQ(int(ArrangeTile), 0);
    EXPECT_EQ(int(ArrangeCascade), 1);
    EXPECT_EQ(int(ArrangeOneRow), 2);
    EXPECT_EQ(int(ArrangeOneColumn), 3);
}

TEST(TerminalWindowMenu, EntriesForTwoWindowsTheFirstWithTerminalAndSpectrum)
{
    FakeServices s;
    s.inUse = {0, 1};
    s.spectrum = {0};
    s.captions[0] = QStringLiteral("cast7.raw (Com 3) - Quillmark");
    s.captions[1] = QStringLiteral("Untitled");
    // Both slots get the same caption, so the missing terminal entry for slot 1 follows from
    // visible being false.
    const auto terminal = [](int slot) {
        TerminalInfo t;
        t.visible = slot == 0;
        t.caption = QStringLiteral("cast7.raw Terminal - Quillmark");
        return t;
    };
    const QList<WindowMenuEntry> own = BuildWindowMenuEntries(0, s, terminal);
    // Slot 0 gives its data window, then the spectrum and the terminal, indented by three spaces;
    // slot 1 gives its data window alone: 3 + 1 entries.
    ASSERT_EQ(own.size(), 4);
    EXPECT_EQ(own[0].caption, QStringLiteral("cast7.raw (Com 3)"));
    // The tag has the form WindowMenuChoice reads back: a part name, empty for the data window,
    // then a space and the slot.
    EXPECT_EQ(own[0].tag, QStringLiteral(" 0"));
    EXPECT_EQ(own[1].caption, QStringLiteral("   Spectrum"));
    EXPECT_EQ(own[1].tag, QStringLiteral("Spec 0"));
    EXPECT_EQ(own[2].caption, QStringLiteral("   cast7.raw Terminal"));
    EXPECT_EQ(own[2].tag, QStringLiteral("Term 0"));
    EXPECT_TRUE(own[2].checked);
    EXPECT_EQ(own[3].caption, QStringLiteral("Untitled"));
    EXPECT_EQ(own[3].tag, QStringLiteral(" 1"));
    int checked = 0;
    for (const auto& e : own)
        checked += e.checked ? 1 : 0;
    EXPECT_EQ(checked, 1);
    // In another terminal's menu the same entry carries no check mark.
    EXPECT_FALSE(BuildWindowMenuEntries(1, s, terminal)[2].checked);
}

// A menu may outlive a window it lists, so the choice is checked against the services again. "Spec
// 2" gives no target because the spectrum set is empty.
TEST(TerminalWindowMenu, AChosenEntryNamesItsWindowWhileItIsOpen)
{
    FakeServices s;
    s.inUse = {2};
    s.cal = {2};
    struct Case {
        const char* tag;
        std::optional<WindowPart> part;
    };
    const Case cases[] = {
        {" 2", WindowPart::Data},
        {"Cal 2", WindowPart::Calibration},
        {"Term 2", WindowPart::Terminal},
        {"Spec 2", std::nullopt}, // no spectrum window
        {" 3", std::nullopt},     // closed since
    };
    for (const Case& c : cases) {
        const auto target = WindowMenuChoice(QString::fromLatin1(c.tag), s);
        ASSERT_EQ(target.has_value(), c.part.has_value()) << c.tag;
        if (target) {
            EXPECT_EQ(target->slot, 2);
            EXPECT_EQ(target->part, *c.part) << c.tag;
        }
    }
}

TEST(TerminalWindowMenu, CountsOpenWindows)
{
    FakeServices s;
    EXPECT_EQ(CountOpenWindows(s), 0);
    s.inUse = {0, 4, 5};
    EXPECT_EQ(CountOpenWindows(s), 3);
}

// ---- Reply box and divider ----------------------------------------------------------------------

TEST(ResponseBox, RemembersTheLastLineEndAndCutsBackToIt)
{
    ResponseBoxText box;
    box.add(QStringLiteral("ab\rcd"));
    // The position is the one after the CR: the CR of "ab\rcd" is at index 2, so the last line
    // starts at 3.
    EXPECT_EQ(box.lastLineEnd, 3);
    box.add(QStringLiteral("ef"));
    EXPECT_EQ(box.lastLineEnd, 3);
    box.add(QStringLiteral("\rg\rh"));
    // The text is now "ab\rcdef\rg\rh" with its last CR at index 9, so the value is 10 and cutting
    // back removes the "h" alone.
    EXPECT_EQ(box.lastLineEnd, 10);
    box.clearLastLine();
    EXPECT_EQ(box.text, QStringLiteral("ab\rcdef\rg\r"));
    box.clear();
    EXPECT_EQ(box.lastLineEnd, 0);
    box.add(QStringLiteral("xyz"));
    // With no line end since clear(), the text is left alone rather than cut back to position 0.
    box.clearLastLine();
    EXPECT_EQ(box.text, QStringLiteral("xyz"));
}

TEST(ResponseBox, ADataRecordAloneIsRemoved)
{
    ResponseBoxText box;
    box.add(QStringLiteral("1,2,3,4,5,6"));
    box.removeDataLines();
    EXPECT_EQ(box.text, QString());
    box.add(QStringLiteral("OK"));
    box.removeDataLines();
    EXPECT_EQ(box.text, QStringLiteral("OK"));
}

TEST(Divider, MovesOnlyStrictlyInsideItsRange)
{
    // Reply box top 960, window 7000 high: between 1440 and 6480, both excluded.
    struct Case {
        int top;
        bool allowed;
    };
    // The limits are 960 + 480 = 1440 and 7000 - 520 = 6480, so 1441 and 6479 are the outermost
    // positions allowed; 200 is above the reply box itself.
    const Case cases[] = {{1440, false}, {1441, true}, {4000, true}, {6479, true}, {6480, false}, {200, false}};
    for (const Case& c : cases)
        EXPECT_EQ(DividerMoveAllowed(c.top, 960, 7000), c.allowed) << c.top;
}

} // namespace
