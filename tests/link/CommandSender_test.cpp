// The command sender: every logical command, for every instrument family and link state, with
// the exact bytes it leaves waiting, replaces or writes at once, and what it records.
#include "ReadableText.h"
#include "link/CommandSender.h"
#include "link/SerialInput.h"

#include "calibration/CalibrationData.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "link/FakeSerialPort.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>


namespace qm {
namespace command_sender_test {

// Reply flags and fluorescence statuses, as a set of bits naming what a command cleared.
enum Flag : unsigned {
    Id = 1u << 0,
    Ccl = 1u << 1,
    Ccf = 1u << 2,
    Gcf = 1u << 3,
    Config = 1u << 4,
    Dir = 1u << 5,
    SampleParams = 1u << 6,
    // For Fl1 and Fl2, "cleared" means that the record's pending value becomes -1, while the reply
    // flags above become 0. The comparison at the end of the test treats the two groups
    // differently for this reason.
    Fl1 = 1u << 7,
    Fl2 = 1u << 8,
};

// What the scripted connect dialog does when the sender asks for it. NotShown is the default for
// connected cases; should the dialog come up all the same, it ends unconnected and the count of
// dialogs fails the case.
enum class Dialog { NotShown, Connects, Cancels, LeavesUnconnected };

// Plays the application's side of the link for one run of one case. The test sets the two answers,
// dialog and prepareResult, before the call and compares the counters afterwards, so a fresh
// object per run keeps the counts separate.
class SenderHooks : public LinkHooks {
public:
    Dialog dialog = Dialog::NotShown;
    int prepareResult = 1;
    int connectDialogs = 0;
    int prepares = 0;
    int forcedRefreshes = 0;

    // Leaves behind what a real dialog would: the slot's Connected field and the global
    // DialogResult, besides the return value. Only Connects changes the record, so a sender that
    // goes on after one of the other outcomes does so without a connection and fails the case.
    bool showConnectDialog(int slot) override
    {
        ++connectDialogs;
        switch (dialog) {
        case Dialog::Connects:
            WindowRecords(slot).Connected = -1;
            DialogResult = 1;
            return true;
        case Dialog::Cancels:
            DialogResult = -1;
            return false;
        // Closing the dialog without connecting differs from cancelling in DialogResult alone, 1
        // instead of -1. The sender has to refuse the command in both situations.
        case Dialog::LeavesUnconnected:
        case Dialog::NotShown:
            DialogResult = 1;
            return false;
        }
        // Reached only if dialog holds a value outside the enumeration, since each case above
        // returns.
        return false;
    }
    // The answer decides whether a start goes ahead. With 1 the START line is queued and the state
    // becomes 10; with -1 the call returns false, nothing is sent and the state stays, although
    // the command has already been recorded as pending.
    int prepareWindowForStart(int) override
    {
        ++prepares;
        return prepareResult;
    }
    void updateWindowState(int, bool force) override
    {
        // Unforced updates are let through uncounted, so the refreshes field of a case speaks of
        // forced ones alone.
        if (force)
            ++forcedRefreshes;
    }
};

// The numbers are InstType values, grouped by the commands they share and not by product name:
// type 4, for instance, is the Osprey in the connect dialog, yet it belongs to kRaptor here. Types
// 6 and 7 follow Brillon for some commands and Raptor for others, hence the two joined lists
// below.
const std::vector<int> kBrillon{0, 1, 2};
const std::vector<int> kRaptor{3, 4, 5};
const std::vector<int> kOther{6, 7};
const std::vector<int> kBrillonOther{0, 1, 2, 6, 7};
const std::vector<int> kRaptorOther{3, 4, 5, 6, 7};
const std::vector<int> kAll{0, 1, 2, 3, 4, 5, 6, 7};

// What waits in the outgoing text before every call unless a case says otherwise.
const QByteArray Q = "VER\r";

// Both times have exact binary forms, so the test can compare the recorded doubles with plain
// equality.
constexpr double kNow = 45123.25;   // the day count the sender's clock gives
constexpr double kBefore = 1.0;     // CommandTime and LastActivityTime before the call
constexpr int32_t kSampling = 3;

// One row of the table: the state before the call, then what must be true after it. It has to stay
// an aggregate, because the rows use designated initializers, and these must follow the order in
// which the fields are declared. A new field therefore needs a default and a place that fits the
// existing rows.
struct Case {
    const char* what;
    InstCommand cmd;
    // The row runs once for each type listed, with the same expected bytes. Where families differ
    // in what they send, each needs a row of its own.
    std::vector<int> types;
    QString arg;
    // Link state before the call.
    int32_t state = kSampling;
    // When false, the connect dialog must come up exactly once; when true, not at all.
    bool connected = true;
    Dialog dialog = Dialog::NotShown;
    int prepareResult = 1;
    bool downloading = false;
    // Leaves out the calibration that supplies the wavelengths. FL1 with argument "1" then goes
    // out as "FL0,1" instead of "FL470,1".
    bool noCal = false;
    QByteArray waiting = Q;
    // With "DIR\rVER\r" waiting and 2 here, "DI" is on the wire before the call. An urgent CCL may
    // not split that line, so nothing goes out during the call, and the port ends up with "DIR\r",
    // then "CCL,1\r", then "VER\r".
    int halfSent = 0; // bytes of the waiting text the tick had already written
    // What the call must do.
    bool result = true;
    // Covers just the bytes added between the start and the end of the call; those already written
    // because of halfSent don't count.
    QByteArray atOnce;  // written to the port during the call
    // The port's whole content, halfSent bytes included. Its order tells the ways of sending
    // apart: "VER\rSTOP\r" is appended, "DOWNLOAD,3\r" has replaced the waiting text, and
    // "CCL,3\rVER\r" has overtaken it. A value of Q alone means that the command itself sent
    // nothing.
    QByteArray onWire;  // everything that reaches the port once the outgoing text has drained
    // Empty is an outcome of its own: STORECCL on types 3 to 7 sends nothing and must wipe the old
    // name, yet the reply is still cleared and the times are stamped. TIME also sends nothing, but
    // leaves its name here.
    QString pending;    // PendingCommand afterwards ("OLD" when nothing was recorded)
    // Bits from Flag. The test checks the named and the unnamed ones, so a flag cleared by mistake
    // fails a case just as a forgotten one does.
    unsigned cleared = 0;
    // Matches the default of state, so a row that names neither asserts that the state is left
    // alone. A row that sets another starting state has to give this field too, as the download
    // case with state 7 does.
    int32_t stateAfter = kSampling;
    // The rate changes only along with a BAUD line that is really sent. " ,19200" loses its blank
    // and comma and gives 19200, while "19 200", "14400" and "9600x" send nothing and keep 9600.
    int baudAfter = 9600;
    // Not the same as result. A start whose preparation fails returns false but has been recorded;
    // a start during a download, or one without a connection, returns false and leaves the old
    // reply, name and times in place.
    bool recorded = true; // reply cleared and times stamped
    // Starting and stopping force one refresh each. DELCAST also changes the state, to 14, but is
    // expected to do so without a forced refresh.
    int refreshes = 0;
    // True for DIR, which must empty the old listing and set its maximum size to 200. For the
    // other commands the old entry and the size of 10 have to survive.
    bool directoryReset = false;
    // The single message the operator must see. Left empty, it demands that no error was shown at
    // all.
    QString error;
};

// Each case names only what differs from the defaults above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const std::vector<Case>& cases()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. Together the rows for a command should cover types 0 to 7 wherever its behaviour
    // depends on the family, including those types for which it sends nothing.
    static const std::vector<Case> table = {
        // Delete a cast: state set, the argument as it stands.
        {.what = "DELCAST", .cmd = InstCommand::DelCast, .types = kAll, .arg = " 3",
         .onWire = Q + "DELCAST 3\r", .pending = "DELCAST", .stateAfter = 14},
        {.what = "DELCAST adds no blank of its own", .cmd = InstCommand::DelCast, .types = kBrillon, .arg = "12",
         .onWire = Q + "DELCAST12\r", .pending = "DELCAST", .stateAfter = 14},
        // Storing a calibration: the sensors are sent lower case; both flags in every family.
        {.what = "STORECCL on Brillon", .cmd = InstCommand::StoreCcl, .types = kBrillon, .arg = "",
         .onWire = Q + "storeccl\r", .pending = "STORECCL", .cleared = Gcf | Ccl},
        {.what = "STOREGCF on Brillon", .cmd = InstCommand::StoreGcf, .types = kBrillon, .arg = "",
         .onWire = Q + "storegcf\r", .pending = "STOREGCF", .cleared = Gcf | Ccl},
        {.what = "STORECCL elsewhere", .cmd = InstCommand::StoreCcl, .types = kRaptorOther, .arg = "",
         .onWire = Q, .pending = "", .cleared = Gcf | Ccl},
        {.what = "STOREGCF elsewhere", .cmd = InstCommand::StoreGcf, .types = kRaptorOther, .arg = "x",
         .onWire = Q, .pending = "", .cleared = Gcf | Ccl},
        // Fluorescence.
        {.what = "FL on Brillon", .cmd = InstCommand::Fl, .types = kBrillon, .arg = "",
         .onWire = Q + "FL\r", .pending = "FL", .cleared = SampleParams | Fl1 | Fl2},
        {.what = "FL on Merlin and the rest", .cmd = InstCommand::Fl, .types = kRaptorOther, .arg = "",
         .onWire = Q, .pending = ""},
        {.what = "FL1", .cmd = InstCommand::Fl1, .types = kBrillon, .arg = "1",
         .onWire = Q + "FL470,1\r", .pending = "FL1", .cleared = Fl1 | SampleParams},
        {.what = "FL2", .cmd = InstCommand::Fl2, .types = kBrillon, .arg = "0",
         .onWire = Q + "FL532,0\r", .pending = "FL2", .cleared = Fl2 | SampleParams},
        {.what = "FL1 without a calibration", .cmd = InstCommand::Fl1, .types = kBrillon, .arg = "1",
         .noCal = true, .onWire = Q + "FL0,1\r", .pending = "FL1", .cleared = Fl1 | SampleParams},
        {.what = "FL1 elsewhere", .cmd = InstCommand::Fl1, .types = kRaptorOther, .arg = "1",
         .onWire = Q, .pending = ""},
        {.what = "FL2 elsewhere", .cmd = InstCommand::Fl2, .types = kRaptorOther, .arg = "1",
         .onWire = Q, .pending = ""},
        // Gain and raw samples for the calibration workbench.
        {.what = "SETGAIN Brillon", .cmd = InstCommand::SetGain, .types = kBrillon, .arg = "2",
         .onWire = Q + "gain,0,2\r", .pending = "SETGAIN"},
        {.what = "SETGAIN Raptor", .cmd = InstCommand::SetGain, .types = kRaptor, .arg = "2",
         .onWire = Q + "gain2\r", .pending = "SETGAIN"},
        {.what = "SETGAIN other", .cmd = InstCommand::SetGain, .types = kOther, .arg = "2",
         .onWire = Q, .pending = "SETGAIN"},
        {.what = "GETRAWSAMPLE Brillon", .cmd = InstCommand::GetRawSample, .types = kBrillon, .arg = "",
         .onWire = Q + "C\r", .pending = "GETRAWSAMPLE"},
        {.what = "GETRAWSAMPLE Raptor", .cmd = InstCommand::GetRawSample, .types = kRaptor, .arg = "",
         .onWire = Q + "\r", .pending = "GETRAWSAMPLE"},
        {.what = "GETRAWSAMPLE other", .cmd = InstCommand::GetRawSample, .types = kOther, .arg = "",
         .onWire = Q, .pending = "GETRAWSAMPLE"},
        {.what = "CLEARSAMPLE Brillon", .cmd = InstCommand::ClearSample, .types = kBrillon, .arg = "",
         .onWire = Q + "X\r", .pending = "CLEARSAMPLE"},
        {.what = "CLEARSAMPLE Raptor", .cmd = InstCommand::ClearSample, .types = kRaptor, .arg = "",
         .onWire = Q + "\r", .pending = "CLEARSAMPLE"},
        {.what = "CLEARSAMPLE other", .cmd = InstCommand::ClearSample, .types = kOther, .arg = "",
         .onWire = Q, .pending = "CLEARSAMPLE"},
        // Sampling parameters.
        {.what = "GETSAMPLEPARAMS Brillon and other", .cmd = InstCommand::GetSampleParams, .types = kBrillonOther,
         .arg = "", .onWire = Q + "LOG\r", .pending = "GETSAMPLEPARAMS", .cleared = SampleParams},
        {.what = "GETSAMPLEPARAMS Raptor", .cmd = InstCommand::GetSampleParams, .types = kRaptor, .arg = "",
         .onWire = Q + "DATAFORMAT\rPERIOD\rSTARTDELAY\rBURST\r", .pending = "GETSAMPLEPARAMS",
         .cleared = SampleParams},
        {.what = "PERIOD", .cmd = InstCommand::Period, .types = kAll, .arg = "10",
         .onWire = Q + "PERIOD,10\r", .pending = "PERIOD"},
        {.what = "STARTDELAY", .cmd = InstCommand::StartDelay, .types = kAll, .arg = "30",
         .onWire = Q + "STARTDELAY,30\r", .pending = "STARTDELAY"},
        {.what = "BURST", .cmd = InstCommand::Burst, .types = kAll, .arg = "1",
         .onWire = Q + "BURST,1\r", .pending = "BURST"},
        {.what = "BURSTLENGTH", .cmd = InstCommand::BurstLength, .types = kAll, .arg = "5",
         .onWire = Q + "BURSTLENGTH,5\r", .pending = "BURSTLENGTH"},
        {.what = "BURSTCYCLE", .cmd = InstCommand::BurstCycle, .types = kAll, .arg = "60",
         .onWire = Q + "BURSTCYCLE,60\r", .pending = "BURSTCYCLE"},
        // Start and stop.
        {.what = "START Brillon empty argument", .cmd = InstCommand::Start, .types = kBrillon, .arg = "",
         .onWire = Q + "START,0\r", .pending = "START", .stateAfter = 10, .refreshes = 1},
        {.what = "START Raptor and other", .cmd = InstCommand::Start, .types = kRaptorOther, .arg = "",
         .onWire = Q + "START\r", .pending = "START", .stateAfter = 10, .refreshes = 1},
        {.what = "STARTNOLOG Brillon", .cmd = InstCommand::StartNoLog, .types = kBrillon, .arg = "",
         .onWire = Q + "START,0\r", .pending = "STARTNOLOG", .stateAfter = 10, .refreshes = 1},
        {.what = "STARTNOLOG Raptor and other", .cmd = InstCommand::StartNoLog, .types = kRaptorOther, .arg = "",
         .onWire = Q + "START\r", .pending = "STARTNOLOG", .stateAfter = 10, .refreshes = 1},
        {.what = "START, recording files not opened", .cmd = InstCommand::Start, .types = kAll, .arg = "",
         .prepareResult = -1, .result = false, .onWire = Q, .pending = "START"},
        {.what = "START during a download", .cmd = InstCommand::Start, .types = kBrillon, .arg = "",
         .downloading = true, .result = false, .onWire = Q, .pending = "OLD", .recorded = false,
         .error = "Can Not Start While Downloading"},
        {.what = "STARTNOLOG during a download", .cmd = InstCommand::StartNoLog, .types = kRaptor, .arg = "",
         .state = 7, .downloading = true, .result = false, .onWire = Q, .pending = "OLD",
         .stateAfter = 7, .recorded = false, .error = "Can Not Start While Downloading"},
        {.what = "STOP", .cmd = InstCommand::Stop, .types = kAll, .arg = "",
         .onWire = Q + "STOP\r", .pending = "STOP", .stateAfter = 9, .refreshes = 1},
        // Sleep and wake.
        {.what = "SETSLEEP while sleeping wakes", .cmd = InstCommand::SetSleep, .types = kAll, .arg = "",
         .state = 5, .onWire = "\r\r", .pending = "SETSLEEP", .stateAfter = 5},
        {.what = "SETSLEEP while awake", .cmd = InstCommand::SetSleep, .types = kAll, .arg = "",
         .onWire = Q + "SLEEP\r", .pending = "SETSLEEP"},
        {.what = "DOWNLOAD replaces", .cmd = InstCommand::Download, .types = kAll, .arg = "3",
         .onWire = "DOWNLOAD,3\r", .pending = "DOWNLOAD"},
        // Calibration queries go at once, ahead of the queued text.
        {.what = "MAKEINI", .cmd = InstCommand::MakeIni, .types = kAll, .arg = "",
         .atOnce = "MAKEINI\r", .onWire = "MAKEINI\r" + Q, .pending = "MAKEINI", .cleared = Config},
        {.what = "CCL", .cmd = InstCommand::Ccl, .types = kAll, .arg = "3",
         .atOnce = "CCL,3\r", .onWire = "CCL,3\r" + Q, .pending = "CCL", .cleared = Ccl},
        {.what = "GCF", .cmd = InstCommand::Gcf, .types = kAll, .arg = "",
         .atOnce = "GCF\r", .onWire = "GCF\r" + Q, .pending = "GCF", .cleared = Gcf},
        {.what = "CCF", .cmd = InstCommand::Ccf, .types = kAll, .arg = "2",
         .atOnce = "CCF,2\r", .onWire = "CCF,2\r" + Q, .pending = "CCF", .cleared = Ccf},
        {.what = "CCL behind a half-written line", .cmd = InstCommand::Ccl, .types = kRaptor, .arg = "1",
         .waiting = "DIR\rVER\r", .halfSent = 2,
         .onWire = "DIR\rCCL,1\rVER\r", .pending = "CCL", .cleared = Ccl},
        {.what = "CLEARLOGCOMMAND", .cmd = InstCommand::ClearLogCommand, .types = kAll, .arg = "",
         .onWire = Q + "CLEARLOG\r", .pending = "CLEARLOGCOMMAND"},
        {.what = "DIR", .cmd = InstCommand::Dir, .types = kAll, .arg = "",
         .onWire = Q + "DIR\r", .pending = "DIR", .cleared = Dir, .directoryReset = true},
        {.what = "ID discards a waiting DIR", .cmd = InstCommand::Id, .types = kAll, .arg = "",
         .waiting = "DIR\r", .onWire = "ID\r", .pending = "ID", .cleared = Id},
        // Time.
        {.what = "TIME sends nothing", .cmd = InstCommand::Time, .types = kAll, .arg = "",
         .onWire = Q, .pending = "TIME"},
        {.what = "SETDATE", .cmd = InstCommand::SetDate, .types = kAll, .arg = "05/06/2024 10:11:12",
         .onWire = "TIME,05/06/2024 10:11:12\r", .pending = "SETDATE"},
        {.what = "GETTIME", .cmd = InstCommand::GetTime, .types = kAll, .arg = "",
         .onWire = Q + "TIME\r", .pending = "GETTIME"},
        // Logging periods.
        {.what = "SETPERIOD Brillon and other", .cmd = InstCommand::SetPeriod, .types = kBrillonOther, .arg = "5",
         .atOnce = "\r\nLOG,5\r", .onWire = "\r\nLOG,5\r" + Q, .pending = "SETPERIOD"},
        {.what = "SETPERIOD Raptor", .cmd = InstCommand::SetPeriod, .types = kRaptor, .arg = "5",
         .onWire = Q + "PERIOD5\r", .pending = "SETPERIOD"},
        {.what = "SETDELAY Brillon and other", .cmd = InstCommand::SetDelay, .types = kBrillonOther, .arg = "30",
         .atOnce = "\r\nLOG,,30\r\n", .onWire = "\r\nLOG,,30\r\n" + Q, .pending = "SETDELAY"},
        {.what = "SETDELAY Raptor", .cmd = InstCommand::SetDelay, .types = kRaptor, .arg = "30",
         .onWire = Q + "STARTDELAY 30\r", .pending = "SETDELAY"},
        // Line ends and the configuration dump.
        {.what = "CR LF", .cmd = InstCommand::CrLf, .types = kAll, .arg = "",
         .onWire = "\r\r", .pending = "\r\n"},
        {.what = "DUMPCFG", .cmd = InstCommand::DumpCfg, .types = kAll, .arg = "",
         .onWire = "DUMPCFG\r\n", .pending = "DUMPCFG"},
        {.what = "LOG", .cmd = InstCommand::Log, .types = kAll, .arg = ",1",
         .onWire = "LOG,1\r\n", .pending = "LOG"},
        // Baud rate.
        {.what = "BAUD blank comma 19200", .cmd = InstCommand::Baud, .types = kAll, .arg = " ,19200",
         .onWire = "BAUD,19200\r", .pending = "BAUD", .baudAfter = 19200},
        {.what = "BAUD 115200", .cmd = InstCommand::Baud, .types = kAll, .arg = "115200",
         .onWire = "BAUD,115200\r", .pending = "BAUD", .baudAfter = 115200},
        {.what = "BAUD 4800", .cmd = InstCommand::Baud, .types = kRaptor, .arg = ",,4800",
         .onWire = "BAUD,4800\r", .pending = "BAUD", .baudAfter = 4800},
        {.what = "BAUD 14 400", .cmd = InstCommand::Baud, .types = kAll, .arg = "14 400",
         .onWire = Q, .pending = "BAUD"},
        {.what = "BAUD 14400", .cmd = InstCommand::Baud, .types = kAll, .arg = "14400",
         .onWire = Q, .pending = "BAUD"},
        {.what = "BAUD 19 200 is no rate", .cmd = InstCommand::Baud, .types = kAll, .arg = "19 200",
         .onWire = Q, .pending = "BAUD"},
        {.what = "BAUD 9600 with text after", .cmd = InstCommand::Baud, .types = kAll, .arg = "9600x",
         .onWire = Q, .pending = "BAUD"},
        {.what = "BAUD empty", .cmd = InstCommand::Baud, .types = kAll, .arg = "",
         .onWire = Q, .pending = "BAUD"},
        // The instrument's own words go out as they stand, with the argument.
        {.what = "VER", .cmd = InstCommand::Ver, .types = kAll, .arg = "",
         .onWire = Q + "VER\r", .pending = "VER"},
        {.what = "VER with an argument", .cmd = InstCommand::Ver, .types = kAll, .arg = " now",
         .onWire = Q + "VER now\r", .pending = "VER"},
        {.what = "LOADCFG", .cmd = InstCommand::LoadCfg, .types = kRaptor, .arg = "",
         .onWire = Q + "LOADCFG\r", .pending = "LOADCFG"},
        // Names only awaited: nothing of the sender's goes out, the reply is awaited.
        {.what = "MULTICCAL", .cmd = InstCommand::MultiCcal, .types = kAll, .arg = "",
         .onWire = Q, .pending = "MULTICCAL"},
        {.what = "WAKE", .cmd = InstCommand::Wake, .types = kAll, .arg = "",
         .onWire = Q, .pending = "WAKE"},
        {.what = "SETTIME", .cmd = InstCommand::SetTime, .types = kAll, .arg = " 12/25/09",
         .onWire = Q, .pending = "SETTIME"},
        // Not connected: the connect dialog first.
        {.what = "not connected, the dialog connects", .cmd = InstCommand::Stop, .types = kAll, .arg = "",
         .connected = false, .dialog = Dialog::Connects,
         .onWire = Q + "STOP\r", .pending = "STOP", .stateAfter = 9, .refreshes = 1},
        {.what = "not connected, the dialog is cancelled", .cmd = InstCommand::Id, .types = kAll, .arg = "",
         .connected = false, .dialog = Dialog::Cancels, .result = false,
         .onWire = Q, .pending = "OLD", .recorded = false},
        {.what = "not connected, the dialog closes unconnected", .cmd = InstCommand::Start, .types = kAll,
         .arg = "", .connected = false, .dialog = Dialog::LeavesUnconnected, .result = false,
         .onWire = Q, .pending = "OLD", .recorded = false},
    };
    return table;
}
#pragma GCC diagnostic pop

// Holds what the sender reaches outside its arguments: fake ports, a scripted user interface and a
// fixed clock. The clock, DialogResult and slot 0 outlive a single test, so TearDown puts them
// back.
class CommandSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        // With a fixed clock the test can demand the exact value kNow in CommandTime and
        // LastActivityTime.
        SetLinkClock([] { return kNow; });
    }
    void TearDown() override
    {
        ResetLink(0);
        SetLinkClock({});
        DialogResult = 0;
    }

    FakeSerialPortFactory ports;
    ScriptedInteraction ui;
};

// The record's 16-bit flags hold true as -1, not 1. Expected values have to use the same number,
// because the comparisons are exact.
constexpr int16_t T = -1;

// Gives each field that the test later checks a value it can be seen to lose or keep. Started from
// zeros and empty strings, the record would look the same whether the sender had cleared a field
// or not touched it.
void prepareRecord(WindowRecord& rec, const Case& c, int type)
{
    rec.InstType = type;
    rec.Connected = c.connected ? T : 0;
    rec.State = c.state;
    rec.Downloading = c.downloading ? T : 0;
    rec.PendingCommand = "OLD";
    rec.ReplyText = "old reply";
    rec.ReplyLineCount = 5;
    rec.CommandTime = kBefore;
    rec.LastActivityTime = kBefore;
    rec.IdReceived = rec.CclReceived = rec.CcfReceived = rec.GcfReceived = T;
    rec.ConfigReceived = rec.DirectoryComplete = rec.SampleParamsReceived = T;
    // The two statuses start with different values, and neither is the -1 that a command writes,
    // so changing the wrong one shows up.
    rec.Fl1Pending = 1;
    rec.Fl2Pending = 2;
    rec.BaudRate = 9600;
    // Size 10 with one entry differs from the 200 and 0 that DIR must leave, which makes a reset
    // visible in both numbers.
    rec.DirectoryLines.SetMaxSize(10);
    rec.DirectoryLines.Add("old listing");
    if (!c.noCal) {
        rec.Cal = std::make_unique<CalibrationDataClass>();
        // The wavelengths that the FL commands must pick up: index 6 gives "FL470,1" for FL1 and
        // index 7 gives "FL532,0" for FL2.
        rec.Cal->setLambda(6, 470);
        rec.Cal->setLambda(7, 532);
    }
}

// Runs each row for each of its types on slot 0. The order matters: reset the link, attach the
// hooks, open the port, fill the record, queue the waiting text and write part of it if asked;
// then send, look at what went out at once, drain the rest and compare the record.
TEST_F(CommandSenderTest, EveryCommandFamilyAndLinkState)
{
    for (const Case& c : cases()) {
        for (const int type : c.types) {
            // One test body covers the whole table, so a failure message needs the case and the
            // type to be traceable.
            SCOPED_TRACE(::testing::Message() << c.what << ", type " << type);
            ResetLink(0);
            ui.clear();
            DialogResult = 0;
            SenderHooks hooks;
            hooks.dialog = c.dialog;
            hooks.prepareResult = c.prepareResult;
            WindowLink& link = LinkFor(0);
            link.setHooks(&hooks);
            ASSERT_TRUE(link.port().open("mem0", 9600));
            auto* port = ports.last();
            ASSERT_NE(port, nullptr);
            WindowRecord& rec = WindowRecords(0);
            prepareRecord(rec, c, type);
            link.queueOutput(c.waiting);
            if (c.halfSent > 0) {
                // Stops here if the partial write did not happen, as the case would then no longer
                // test a line cut in the middle.
                ASSERT_EQ(link.drainOutput(c.halfSent), c.halfSent);
            }
            // Taken after the partial write and before the call, so that the difference below
            // holds the sender's immediate output and nothing else.
            const QByteArray before = port->written();

            const bool result = SendInstCommand(c.cmd, 0, c.arg);

            EXPECT_EQ(result, c.result);
            // Has to come before the drain below, which would mix the queued text into the
            // immediate bytes.
            EXPECT_EQ(port->written().mid(before.size()), c.atOnce);
            // The limit is far above the longest expected output, 39 bytes for GETSAMPLEPARAMS on
            // Raptor, so one call is enough to empty the outgoing text.
            link.drainOutput(100000);
            EXPECT_EQ(port->written(), c.onWire);

            EXPECT_EQ(rec.PendingCommand, c.pending);
            EXPECT_EQ(rec.State, c.stateAfter);
            EXPECT_EQ(rec.BaudRate, c.baudAfter);
            if (c.recorded) {
                EXPECT_EQ(rec.ReplyText, QString());
                EXPECT_EQ(rec.ReplyLineCount, 0);
                EXPECT_EQ(rec.CommandTime, kNow);
                EXPECT_EQ(rec.LastActivityTime, kNow);
            } else {
                EXPECT_EQ(rec.ReplyText, "old reply");
                EXPECT_EQ(rec.ReplyLineCount, 5);
                EXPECT_EQ(rec.CommandTime, kBefore);
                EXPECT_EQ(rec.LastActivityTime, kBefore);
            }
            // Gives 0 if the case names the bit and the starting value otherwise. For STORECCL,
            // cleared is 8 | 2 = 10: Ccl (2) is in it, so CclReceived must be 0, while Id (1) is
            // not, so IdReceived must still be -1.
            const auto flag = [&](unsigned bit, int16_t set) { return (c.cleared & bit) ? 0 : set; };
            EXPECT_EQ(rec.IdReceived, flag(Id, T));
            EXPECT_EQ(rec.CclReceived, flag(Ccl, T));
            EXPECT_EQ(rec.CcfReceived, flag(Ccf, T));
            EXPECT_EQ(rec.GcfReceived, flag(Gcf, T));
            EXPECT_EQ(rec.ConfigReceived, flag(Config, T));
            EXPECT_EQ(rec.DirectoryComplete, flag(Dir, T));
            EXPECT_EQ(rec.SampleParamsReceived, flag(SampleParams, T));
            EXPECT_EQ(rec.Fl1Pending, (c.cleared & Fl1) ? -1 : 1);
            EXPECT_EQ(rec.Fl2Pending, (c.cleared & Fl2) ? -1 : 2);
            if (c.directoryReset) {
                EXPECT_EQ(rec.DirectoryLines.MaxSize(), 200);
                EXPECT_EQ(rec.DirectoryLines.size(), 0);
            } else {
                EXPECT_EQ(rec.DirectoryLines.MaxSize(), 10);
                EXPECT_EQ(rec.DirectoryLines.size(), 1);
            }
            EXPECT_EQ(hooks.forcedRefreshes, c.refreshes);
            // Also holds for refused commands: one that ends without a connection must have asked
            // once, and not again.
            EXPECT_EQ(hooks.connectDialogs, c.connected ? 0 : 1);
            EXPECT_EQ(ui.errors(), c.error.isEmpty() ? QStringList() : QStringList{c.error});
            // The hooks object ends with this pass of the loop, while the link lives on, so the
            // link must let go of the pointer first.
            link.setHooks(nullptr);
        }
    }
}

// Only a data window (slots 0-5) has a port to send to; any other slot is refused untouched.
TEST_F(CommandSenderTest, SlotOutsideTheDataWindowsIsRefused)
{
    // The values on either side of the valid range 0 to 5, with 7 as a second one above it.
    for (const int slot : {-1, 6, 7}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(SendInstCommand(InstCommand::Stop, slot, ""));
    }
    // Slot 6 has a record and a link even though no command may go to it, so both can be checked
    // for traces of the refused STOP: no pending name and no queued text.
    WindowRecord& spare = WindowRecords(6);
    EXPECT_EQ(spare.PendingCommand, QString());
    EXPECT_EQ(LinkFor(6).OutgoingText, QByteArray());
    // TearDown resets slot 0 only, so the link used here is reset by hand.
    ResetLink(6);
}

} // namespace command_sender_test
} // namespace qm
