// The table of logical commands: the name each entry leaves pending, how a pending text is read
// back, and the text every entry puts on the wire for each instrument family. The texts are
// those the sender wrote when its callers still named commands in their own spelling.
#include "ReadableText.h"
#include "link/CommandSender.h"
#include "link/InstCommand.h"
#include "link/SerialInput.h"

#include "calibration/CalibrationData.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/ScriptedInteraction.h"
#include "link/FakeSerialPort.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>


namespace qm {
namespace {

// How a command's text reaches the port; Nothing keeps the command pending without a text,
// Cleared sends nothing and leaves no command pending.
enum class How { Queued, Replaced, AtOnce, Nothing, Cleared };

// One expected outcome on the wire. The text defaults to empty so that an outcome that sends
// nothing can be built from its How alone, as kNothing and kCleared are.
struct Sent {
    How how;
    QByteArray text = {};
};

// One row of the table. The argument is handed to SendInstCommand exactly as written here, and
// entries differ in who supplies the separator: Period takes "10" and sends "PERIOD,10\r", Power
// takes ",1" with its own comma and sends "POWER,1\r", and DelCast takes " 7" with a blank.
struct Translation {
    InstCommand cmd;
    QString name; // the pending text
    QString arg;
    Sent brillon;
    Sent raptor;
    Sent other;
    // Left unset, the row's other text applies to a Harrier as well. The default lets rows leave
    // it out; Interrupt is the row that fills it.
    std::optional<Sent> harrier = std::nullopt; // where it differs from the other types'
};

// These three keep the rows short. The text is read up to its first null byte, so a command that
// contained one could not be written this way.
Sent q(const char* text) { return {How::Queued, text}; }
Sent r(const char* text) { return {How::Replaced, text}; }
Sent a(const char* text) { return {How::AtOnce, text}; }
// Both of these send no text; they part only in what stays pending afterwards, the entry's name
// here and an empty text for kCleared.
const Sent kNothing{How::Nothing};
const Sent kCleared{How::Cleared};

const std::vector<Translation>& translations()
{
    // Built once, on the first call, and constant from then on, so pointers and references to its
    // rows stay valid for the rest of the run. translationOf and the sending test rely on that.
    static const std::vector<Translation> table = {
        {InstCommand::DelCast, "DELCAST", " 7", q("DELCAST 7\r"), q("DELCAST 7\r"), q("DELCAST 7\r")},
        // The stores have always gone out in lower case.
        {InstCommand::StoreCcl, "STORECCL", "", q("storeccl\r"), kCleared, kCleared},
        {InstCommand::StoreGcf, "STOREGCF", "", q("storegcf\r"), kCleared, kCleared},
        {InstCommand::Fl, "FL", "", q("FL\r"), kCleared, kCleared},
        {InstCommand::Fl1, "FL1", "1", q("FL470,1\r"), kCleared, kCleared},
        {InstCommand::Fl2, "FL2", "0", q("FL532,0\r"), kCleared, kCleared},
        {InstCommand::SetGain, "SETGAIN", "2", q("gain,0,2\r"), q("gain2\r"), kNothing},
        {InstCommand::GetRawSample, "GETRAWSAMPLE", "", q("C\r"), q("\r"), kNothing},
        {InstCommand::ClearSample, "CLEARSAMPLE", "", q("X\r"), q("\r"), kNothing},
        {InstCommand::GetSampleParams, "GETSAMPLEPARAMS", "", q("LOG\r"),
         q("DATAFORMAT\rPERIOD\rSTARTDELAY\rBURST\r"), q("LOG\r")},
        {InstCommand::Period, "PERIOD", "10", q("PERIOD,10\r"), q("PERIOD,10\r"), q("PERIOD,10\r")},
        {InstCommand::StartDelay, "STARTDELAY", "30", q("STARTDELAY,30\r"), q("STARTDELAY,30\r"),
         q("STARTDELAY,30\r")},
        {InstCommand::Burst, "BURST", "1", q("BURST,1\r"), q("BURST,1\r"), q("BURST,1\r")},
        {InstCommand::BurstLength, "BURSTLENGTH", "5", q("BURSTLENGTH,5\r"), q("BURSTLENGTH,5\r"),
         q("BURSTLENGTH,5\r")},
        {InstCommand::BurstCycle, "BURSTCYCLE", "60", q("BURSTCYCLE,60\r"), q("BURSTCYCLE,60\r"),
         q("BURSTCYCLE,60\r")},
        {InstCommand::Start, "START", "1", q("START,01\r"), q("START\r"), q("START\r")},
        {InstCommand::StartNoLog, "STARTNOLOG", "", q("START,0\r"), q("START\r"), q("START\r")},
        {InstCommand::Stop, "STOP", "", q("STOP\r"), q("STOP\r"), q("STOP\r")},
        {InstCommand::SetSleep, "SETSLEEP", "", q("SLEEP\r"), q("SLEEP\r"), q("SLEEP\r")},
        {InstCommand::Download, "DOWNLOAD", "3", r("DOWNLOAD,3\r"), r("DOWNLOAD,3\r"), r("DOWNLOAD,3\r")},
        {InstCommand::MakeIni, "MAKEINI", "", a("MAKEINI\r"), a("MAKEINI\r"), a("MAKEINI\r")},
        {InstCommand::Ccl, "CCL", "3", a("CCL,3\r"), a("CCL,3\r"), a("CCL,3\r")},
        {InstCommand::Gcf, "GCF", "", a("GCF\r"), a("GCF\r"), a("GCF\r")},
        {InstCommand::Ccf, "CCF", "2", a("CCF,2\r"), a("CCF,2\r"), a("CCF,2\r")},
        {InstCommand::ClearLogCommand, "CLEARLOGCOMMAND", "", q("CLEARLOG\r"), q("CLEARLOG\r"), q("CLEARLOG\r")},
        {InstCommand::Dir, "DIR", "", q("DIR\r"), q("DIR\r"), q("DIR\r")},
        {InstCommand::Id, "ID", "", r("ID\r"), r("ID\r"), r("ID\r")},
        {InstCommand::Time, "TIME", "", kNothing, kNothing, kNothing},
        {InstCommand::SetDate, "SETDATE", "12/25/09 14:30:05", r("TIME,12/25/09 14:30:05\r"),
         r("TIME,12/25/09 14:30:05\r"), r("TIME,12/25/09 14:30:05\r")},
        {InstCommand::GetTime, "GETTIME", "", q("TIME\r"), q("TIME\r"), q("TIME\r")},
        {InstCommand::SetPeriod, "SETPERIOD", "5", a("\r\nLOG,5\r"), q("PERIOD5\r"), a("\r\nLOG,5\r")},
        {InstCommand::SetDelay, "SETDELAY", "30", a("\r\nLOG,,30\r\n"), q("STARTDELAY 30\r"), a("\r\nLOG,,30\r\n")},
        {InstCommand::CrLf, "\r\n", "", r("\r\r"), r("\r\r"), r("\r\r")},
        {InstCommand::DumpCfg, "DUMPCFG", "", r("DUMPCFG\r\n"), r("DUMPCFG\r\n"), r("DUMPCFG\r\n")},
        {InstCommand::Log, "LOG", ",1", r("LOG,1\r\n"), r("LOG,1\r\n"), r("LOG,1\r\n")},
        {InstCommand::Baud, "BAUD", "19200", r("BAUD,19200\r"), r("BAUD,19200\r"), r("BAUD,19200\r")},
        // The instrument's own words, with the argument as it stands.
        {InstCommand::Ver, "VER", "", q("VER\r"), q("VER\r"), q("VER\r")},
        {InstCommand::LoadCfg, "LOADCFG", "", q("LOADCFG\r"), q("LOADCFG\r"), q("LOADCFG\r")},
        {InstCommand::Power, "POWER", ",1", q("POWER,1\r"), q("POWER,1\r"), q("POWER,1\r")},
        {InstCommand::Am, "AM", ",1", q("AM,1\r"), q("AM,1\r"), q("AM,1\r")},
        {InstCommand::Mode, "MODE", ",0,3", q("MODE,0,3\r"), q("MODE,0,3\r"), q("MODE,0,3\r")},
        {InstCommand::Gain, "GAIN", ",2,1", q("GAIN,2,1\r"), q("GAIN,2,1\r"), q("GAIN,2,1\r")},
        {InstCommand::AGain, "AGAIN", ",0,0", q("AGAIN,0,0\r"), q("AGAIN,0,0\r"), q("AGAIN,0,0\r")},
        {InstCommand::EchoOff, "ECHOOFF", "", q("ECHOOFF\r"), q("ECHOOFF\r"), q("ECHOOFF\r")},
        {InstCommand::DataFormat, "DATAFORMAT", ",D", q("DATAFORMAT,D\r"), q("DATAFORMAT,D\r"),
         q("DATAFORMAT,D\r")},
        {InstCommand::Shutter, "SHUTTER", ",1", q("SHUTTER,1\r"), q("SHUTTER,1\r"), q("SHUTTER,1\r")},
        {InstCommand::StoreLog, "STORELOG", "", q("STORELOG\r"), q("STORELOG\r"), q("STORELOG\r")},
        {InstCommand::StoreFl, "STOREFL", "", q("STOREFL\r"), q("STOREFL\r"), q("STOREFL\r")},
        {InstCommand::Cof, "COF", ",1", q("COF,1\r"), q("COF,1\r"), q("COF,1\r")},
        {InstCommand::Date, "DATE", ",2009/12/25", q("DATE,2009/12/25\r"), q("DATE,2009/12/25\r"),
         q("DATE,2009/12/25\r")},
        {InstCommand::Yes, "YES", "", q("YES\r"), q("YES\r"), q("YES\r")},
        {InstCommand::Y, "Y", "", q("Y\r"), q("Y\r"), q("Y\r")},
        // A Harrier stops sending at ETX.
        {InstCommand::Interrupt, "INTERRUPT", "", q("STOP\r"), q("STOP\r"), q("STOP\r"), q("\x03\r")},
        // Names only awaited: their requests are sent by their own procedures or typed.
        {InstCommand::MultiCcal, "MULTICCAL", "", kNothing, kNothing, kNothing},
        {InstCommand::Wake, "WAKE", "", kNothing, kNothing, kNothing},
        {InstCommand::SetTime, "SETTIME", "", kNothing, kNothing, kNothing},
    };
    return table;
}

// Returns the first row for the command, or null when there is none. A second row for the same
// command would go unseen here; the count in the first test is what catches it.
const Translation* translationOf(InstCommand cmd)
{
    for (const Translation& t : translations()) {
        if (t.cmd == cmd)
            return &t;
    }
    return nullptr;
}

// Gives fixed answers in place of a real window: preparing for a start reports 1 and state updates
// are dropped, so what the sending test sees does not depend on any window.
class StartingHooks : public LinkHooks {
public:
    int prepareWindowForStart(int) override { return 1; }
    void updateWindowState(int, bool) override {}
};

// Stands in the output queue before each command is sent. Where it ends up shows the route taken:
// Dir gives "WAITING\rDIR\r", Id gives "ID\r" alone, and MakeIni gives "MAKEINI\rWAITING\r".
const QByteArray kWaiting = "WAITING\r";

class InstCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ui.install(); }
    // Runs before the fixture's members are destroyed, so link 0 is reset while the port factory
    // and the scripted interaction still exist, and the next test does not inherit its state.
    void TearDown() override { ResetLink(0); }

    FakeSerialPortFactory ports;
    ScriptedInteraction ui;
};

TEST_F(InstCommandTest, EveryEntryHasItsNameAndReadsBackInAnyCase)
{
    // Walks the program's own list and not the table, so an entry added there without a row here
    // fails.
    for (const InstCommand cmd : kInstCommands) {
        const Translation* t = translationOf(cmd);
        // Has to be an ASSERT: it leaves the test before the null pointer is used below.
        ASSERT_NE(t, nullptr) << "entry " << static_cast<int>(cmd) << " has no expected translation";
        SCOPED_TRACE(t->name.toStdString());
        EXPECT_EQ(CommandName(cmd), t->name);
        // The round trip includes CrLf, whose name is the line end "\r\n" itself, so the lookup
        // must not trim white space from the text it is given.
        EXPECT_EQ(CommandNamed(t->name), cmd);
        EXPECT_EQ(CommandNamed(t->name.toLower()), cmd);
    }
    // The loop has shown that every entry has a row; equal counts then rule out spare or doubled
    // rows, as long as the program's list names each entry once.
    EXPECT_EQ(translations().size(), kInstCommands.size());
    // The spellings callers once wrote, and texts that name no entry.
    EXPECT_EQ(CommandNamed(QStringLiteral("Dir")), InstCommand::Dir);
    EXPECT_EQ(CommandNamed(QStringLiteral("download")), InstCommand::Download);
    EXPECT_EQ(CommandNamed(QStringLiteral("ccl")), InstCommand::Ccl);
    EXPECT_EQ(CommandNamed(QStringLiteral("storegcf")), InstCommand::StoreGcf);
    // Near misses. "SLEEP" and "CLEARLOG" are what SetSleep and ClearLogCommand send, not their
    // names; "DIR " keeps its trailing blank, and the backspace in "vEr\b" is not applied.
    for (const char* text : {"", "ECHOON", "SLEEP", "CLEARLOG", "DIR ", "vEr\b"})
        EXPECT_EQ(CommandNamed(QLatin1String(text)), std::nullopt) << text;
}

// The word an exchange writes itself is the entry's name, but where the instruments' word is
// not the name kept pending or differs by family.
TEST_F(InstCommandTest, TheWordOfAnEntryIsItsNameButWhereTheInstrumentsWordDiffers)
{
    for (const InstCommand cmd : kInstCommands) {
        // These three have words of their own, checked one by one after the loop. For the others
        // the word is the name even where SendInstCommand sends something else: the word of
        // SetSleep is "SETSLEEP", though its row in the table sends "SLEEP\r".
        if (cmd == InstCommand::ClearLogCommand || cmd == InstCommand::MultiCcal || cmd == InstCommand::Interrupt)
            continue;
        EXPECT_EQ(CommandWord(cmd), CommandName(cmd));
        // Asked for a Harrier, to show that the family changes no word apart from the exceptions
        // skipped above.
        EXPECT_EQ(CommandWordLower(cmd, TypeHarrier2), CommandName(cmd).toLower());
    }
    EXPECT_EQ(CommandWord(InstCommand::ClearLogCommand), QStringLiteral("CLEARLOG"));
    EXPECT_EQ(CommandWordLower(InstCommand::MultiCcal), QStringLiteral("sendcal"));
    // 6 is not in this list; the Harrier type has its own check below.
    for (const int type : {0, 1, 2, 3, 4, 5, 7})
        EXPECT_EQ(CommandWordLower(InstCommand::Interrupt, type), QStringLiteral("stop")) << type;
    EXPECT_EQ(CommandWordLower(InstCommand::Interrupt, TypeHarrier2), QStringLiteral("\x03"));
}

// The lines queued around a calibration run, word by word from the table.
TEST_F(InstCommandTest, ACommandLineIsTheWordItsArgumentsAfterACommaAndACarriageReturn)
{
    // Both texts are worked out while the array is built, so the loop only compares them.
    struct Case {
        QString line;
        QString expected;
    };
    // Arguments come here without a leading comma, unlike some in the table: the builder adds it,
    // and leaves it out when there is no argument, as in "echooff\r". CommandLine writes the word
    // in lower case and CommandLineUpper in upper case.
    const Case cases[] = {
        {CommandLine(InstCommand::Fl, QStringLiteral("0")), QStringLiteral("fl,0\r")},
        {CommandLine(InstCommand::AGain, QStringLiteral("0,0")), QStringLiteral("again,0,0\r")},
        {CommandLine(InstCommand::Gain, QStringLiteral("3,2")), QStringLiteral("gain,3,2\r")},
        {CommandLine(InstCommand::EchoOff), QStringLiteral("echooff\r")},
        {CommandLine(InstCommand::DataFormat, QStringLiteral("d")), QStringLiteral("dataformat,d\r")},
        {CommandLineUpper(InstCommand::Power, QStringLiteral("1")), QStringLiteral("POWER,1\r")},
        {CommandLineUpper(InstCommand::Stop), QStringLiteral("STOP\r")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

// Covers the two ways to read the pending text: PendingIs matches the entry's name letter for
// letter, while PendingCommandOf looks it up in any case and may find nothing.
TEST_F(InstCommandTest, PendingTextIsComparedExactlyOrReadInAnyCase)
{
    WindowRecord rec;
    SetPending(rec, InstCommand::ClearLogCommand);
    // What is kept is the entry's name, not the word "CLEARLOG" that goes to the instrument.
    EXPECT_EQ(rec.PendingCommand, QStringLiteral("CLEARLOGCOMMAND"));
    EXPECT_TRUE(PendingIs(rec, InstCommand::ClearLogCommand));
    EXPECT_FALSE(PendingIs(rec, InstCommand::Dir));
    EXPECT_EQ(PendingCommandOf(rec), InstCommand::ClearLogCommand);

    // Typed in the terminal: the parser reads it in any case, the exact test does not.
    rec.PendingCommand = QStringLiteral("loadcfg");
    EXPECT_FALSE(PendingIs(rec, InstCommand::LoadCfg));
    EXPECT_EQ(PendingCommandOf(rec), InstCommand::LoadCfg);

    rec.PendingCommand.clear();
    EXPECT_EQ(PendingCommandOf(rec), std::nullopt);
    // A text that names no entry reads back just as an empty one does, so a caller that must tell
    // them apart has to look at PendingCommand itself.
    rec.PendingCommand = QStringLiteral("ECHOON");
    EXPECT_EQ(PendingCommandOf(rec), std::nullopt);
}

// Sends each row to each instrument type over a fresh link and compares three things: what was
// written straight away, what was written once the queue had drained, and the name left pending.
TEST_F(InstCommandTest, EveryEntryTranslatesForEveryFamilyAsBefore)
{
    for (const Translation& t : translations()) {
        for (const int type : {0, 1, 2, 3, 4, 5, 6, 7}) {
            SCOPED_TRACE(::testing::Message() << t.name.toStdString() << ", type " << type);
            // The Harrier's own text is tried first, since its type would otherwise fall into one
            // of the ranges below. SetGain with "2" expects "gain,0,2\r" for type 1, "gain2\r" for
            // type 4 and no text for type 7.
            const Sent& sent = type == TypeHarrier2 && t.harrier ? *t.harrier
                               : type <= 2                     ? t.brillon
                               : type <= 5                     ? t.raptor
                                                               : t.other;
            // Clears what the previous pass left on the link, so that only this pass's texts can
            // reach the port.
            ResetLink(0);
            StartingHooks hooks;
            WindowLink& link = LinkFor(0);
            link.setHooks(&hooks);
            ASSERT_TRUE(link.port().open("mem0", 9600));
            FakeSerialPort* port = ports.last();
            ASSERT_NE(port, nullptr);
            WindowRecord& rec = WindowRecords(0);
            rec.InstType = type;
            rec.Connected = -1;
            rec.State = 3;
            // A text that is no entry's name, so the last check proves that the command replaced
            // or cleared it.
            rec.PendingCommand = QStringLiteral("OLD");
            rec.Cal = std::make_unique<CalibrationDataClass>();
            // The Fl1 and Fl2 rows expect these same numbers, in "FL470,1\r" and "FL532,0\r"; keep
            // the two places in step.
            rec.Cal->setLambda(6, 470);
            rec.Cal->setLambda(7, 532);
            link.queueOutput(kWaiting);

            // Success is expected even where nothing is sent, so the result does not tell whether
            // a text went out.
            EXPECT_TRUE(SendInstCommand(t.cmd, 0, t.arg));

            // Taken before the queue is drained, so it holds only what went past the queue. The
            // port keeps adding to this record, so the later reading includes these bytes too.
            const QByteArray atOnce = port->written();
            link.drainOutput(100000);
            const QByteArray onWire = port->written();
            switch (sent.how) {
            case How::Queued:
                EXPECT_EQ(atOnce, QByteArray());
                EXPECT_EQ(onWire, kWaiting + sent.text);
                break;
            // The waiting text is dropped and never reaches the port.
            case How::Replaced:
                EXPECT_EQ(atOnce, QByteArray());
                EXPECT_EQ(onWire, sent.text);
                break;
            // The command overtakes the waiting text, which still follows it.
            case How::AtOnce:
                EXPECT_EQ(atOnce, sent.text);
                EXPECT_EQ(onWire, sent.text + kWaiting);
                break;
            // Both leave the waiting text alone on the wire; the check after the switch tells them
            // apart.
            case How::Nothing:
            case How::Cleared:
                EXPECT_EQ(onWire, kWaiting);
                break;
            }
            // Time, which sends nothing, still leaves "TIME" pending, while StoreCcl on type 4
            // must leave the text empty.
            EXPECT_EQ(rec.PendingCommand, sent.how == How::Cleared ? QString() : t.name);
            // The hooks object ends with this pass, while the link is held outside it, so the link
            // must not keep the pointer.
            link.setHooks(nullptr);
        }
    }
}

} // namespace
} // namespace qm
