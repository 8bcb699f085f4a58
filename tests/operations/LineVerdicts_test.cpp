// Who may use a data window's instrument line while a long exchange runs on it. Every action an
// operator can take on the line (closing the window, Exit, Disconnect, Connect, Start, Stop,
// Sleep, a second exchange, a key typed into the terminal, a rate change) meets every exchange,
// each driven into its running state through its own code on the in-memory port and the
// simulated wait clock. A refused action shows its sentence and writes nothing; an action that
// has to wait asks the exchange to stop, writes nothing, and leaves the window open until the
// exchange has wound down; an exchange that stops at once lets the action go ahead.
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/BaudRateChoice.h"
#include "link/Connect.h"
#include "link/FakeSerialPort.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/StoreCalibration.h"
#include "link/Terminal.h"
#include "link/WindowLink.h"
#include "operations/CastMemory.h"
#include "operations/InstrumentClock.h"
#include "operations/InstrumentReset.h"
#include "operations/SamplingOptions.h"
#include "windows/LinkCommands.h"
#include "windows/WindowManager.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

using namespace qm;

namespace line_verdicts_test {

// Cell::run has one case per enumerator and no default, so a row added here without a case there
// runs nothing; acted() then stays false and the table test stops at that row.
enum class Row {
    None,
    Connecting,
    ReceivingImage,
    Storing,
    SamplingOptions,
    Clock,
    ResetCountdown,
    SleepWait,
    CastDirectory,
    CastDownload,
    CastErase,
};

// The order is an index: the test casts a column number to Col, and kColumnNames and
// TableRow::cells are read by the same number. Stop is 5, so its verdict is cells[5]; a value
// inserted in the middle shifts the meaning of the table columns after it.
enum class Col { Close, Exit, Disconnect, Connect, Start, Stop, Sleep, SecondOperation, TerminalKey, BaudRate };
// Has to match the number of enumerators in Col. If it were larger than a row's list, std::array
// would fill the rest with the zero value of Outcome, which is Goes, and the table would hold
// verdicts nobody wrote.
constexpr int kColumns = 10;
const char* const kColumnNames[kColumns] = {"close the window", "Exit", "Disconnect", "Connect",
                                            "Start", "Stop", "Sleep", "a second long operation",
                                            "a terminal key", "a baud-rate change"};

enum class Outcome {
    Goes,          // the action does what it does on a free line
    Refused,       // the refusal is shown; nothing is written; the exchange goes on
    Waits,         // the exchange is asked to stop; nothing is written; the window stays
    StopsThenGoes, // the exchange stops at once, and the action goes ahead
};
constexpr Outcome G = Outcome::Goes;
constexpr Outcome R = Outcome::Refused;
constexpr Outcome W = Outcome::Waits;
constexpr Outcome S = Outcome::StopsThenGoes;

// The test walks kTable and run() switches on the row field, so the rows may stand in any order;
// the cells may not, as they are read by column number.
struct TableRow {
    Row row;
    const char* name;
    // Goes into the expected refusal: the Clock row expects "The clock setting is still running on
    // Com 1.  Stop it first." It is empty for Row::None, which has no refused cell.
    const char* holder; // the exchange as a refusal names it
    std::array<Outcome, kColumns> cells;
};

// clang-format off
const TableRow kTable[] = {
    //                                                                     Close Exit Disc Conn Start Stop Sleep 2nd Key Baud
    {Row::None,            "no operation",          "",                                  {G, G, G, G, G, G, G, G, G, G}},
    {Row::Connecting,      "connecting",            "connection",                        {W, W, R, R, R, R, R, R, R, R}},
    {Row::ReceivingImage,  "receiving the image",   "connection",                        {W, W, R, R, R, R, R, R, R, R}},
    {Row::Storing,         "storing a calibration", "calibration store",                 {W, W, R, R, R, R, R, R, R, R}},
    {Row::SamplingOptions, "sampling options",      "exchange of the sampling options",  {W, W, R, R, R, R, R, R, R, R}},
    {Row::Clock,           "clock",                 "clock setting",                     {W, W, R, R, R, R, R, R, R, R}},
    {Row::ResetCountdown,  "reset countdown",       "reset",                             {W, W, R, R, R, R, R, R, R, R}},
    {Row::SleepWait,       "sleep wait",            "disconnection",                     {W, W, R, R, R, R, R, R, R, R}},
    {Row::CastDirectory,   "cast directory",        "loading of the cast directory",     {S, S, R, R, R, S, R, R, R, R}},
    {Row::CastDownload,    "cast download",         "cast download",                     {W, W, R, R, R, W, R, R, R, R}},
    {Row::CastErase,       "cast erase",            "erasure of the cast memory",        {S, S, R, R, R, R, R, R, R, R}},
};
// clang-format on

constexpr int kSlot = 0;

// Fed to the port as one block when the line "ID" has been written; the reply itself starts with
// that command. It serves the row whose action is taken while the line is held as
// LineOperation::Connect.
const QByteArray kBrillonId = "ID\r\nIdentification:\r\nModel: BR6\r\nSerial Number: BR6-1234\r\nConfiguration: T0\r\n"
                              "Label: Unit 7\r\nFirmware: 1.82\r\nChannels: 8\r\nCasts logged: 3\r\n";
// Serves the ReceivingImage row: after this reply the attempt has to go on and hold the line as
// CalibrationRead, otherwise the action is not taken and the cell fails.
const QByteArray kMerlinId = "ID\r\nIdentification:\r\nModel: Merlin\r\nSerial Number: MR040407\r\nConfiguration: 3\r\n"
                             "Label: Unit 9\r\nFirmware: 2.10\r\n";
// Its absence from the questions is how runConnect recognizes a stopped attempt. If the program's
// wording changed and this text did not, an attempt that ran on would be taken for a stopped one.
const QString kRetryQuestion = QStringLiteral("Some calibration information did not load properly.  Try again?");
const QString kStoreStopped = QStringLiteral(
    "The calibration was not completely loaded.  You should send it again or reset the instrument to restore its "
    "internal calibration.");

// The reset reports its progress through these callbacks, but the row judges by the ResetOutcome
// that run() returns, so they may stay empty.
class Countdown : public ResetCountdown {
public:
    void begin(const QString&, qint64) override {}
    void update(qint64, const QString&) override {}
    void end() override {}
};

// One cell: a fresh window on "Com 1", the row's exchange running on its line, the column's
// action taken while it runs.
class Cell {
public:
    // Links, the save folder and the wait clock are reached through globals, so a cell clears what
    // an earlier one left, points the globals at its own members and has the destructor undo that.
    // The new window must get slot kSlot, because the rest of the class addresses the window, its
    // record and its link by that number.
    Cell(const TableRow& row, Col col) : row_(row), col_(col)
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        SetSerialDeviceLister([] { return QStringList{QStringLiteral("/dev/fakeA")}; });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), folder_.path());
        savedFolder_ = LastSaveFolder;
        LastSaveFolder = folder_.path();
        setWaitClock(&clock_);
        ui_.install();
        // Exit is counted instead of ending the test process.
        manager_.endProgram = [this] { ++programEnds_; };
        // While an exchange blocks in a wait, this callback is where the test gets control: it
        // runs the window's tick, answers the identification and takes the column's action.
        clock_.onYield = [this](qint64) { onYield(); };
        const int slot = manager_.AllocateWindow();
        EXPECT_EQ(slot, kSlot);
        manager_.showWindow(kSlot);
    }
    ~Cell()
    {
        // The cast memory goes first, while the window and the link it was opened on still exist.
        // The wait clock is cleared in the body because clock_ itself is destroyed right after it,
        // and the global pointer would otherwise outlive it.
        memory_.reset();
        manager_.discardAll();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setWaitClock(nullptr);
        SetSerialDeviceLister({});
        LastSaveFolder = savedFolder_;
    }

    // Exchanges that return while still holding the line (clock, directory, download, erase) are
    // followed by a direct call of act(). The others block until they end, so actWhenRunning has
    // to be set before they are started. Each row then derives stopped_ from what its exchange
    // leaves behind. A failed ASSERT in here leaves only this function; the test notices through
    // acted() if the action was missed.
    void run()
    {
        switch (row_.row) {
        case Row::None:
            connect(TypeBrillon6);
            act();
            break;
        case Row::Connecting:
            runConnect(kBrillonId, LineOperation::Connect);
            break;
        case Row::ReceivingImage:
            runConnect(kMerlinId, LineOperation::CalibrationRead);
            break;
        case Row::Storing: {
            connect(TypeBrillon4);
            CalibrationDataClass cal;
            cal.DeviceType = TypeBrillon4;
            cal.SerialNum = QStringLiteral("BR4-0101");
            cal.CalTime = QDateTime(QDate(2005, 3, 15), QTime(14, 30), QTimeZone::utc());
            actWhenRunning(LineOperation::CalibrationStore);
            SendToBR(kSlot, cal);
            // A refusal's sentence lands in the same list of errors, so the text of the last one
            // decides and not their number.
            stopped_ = lastError() == kStoreStopped;
            break;
        }
        case Row::SamplingOptions: {
            connect(TypeBrillon4);
            SamplingOptionsModel model(kSlot);
            actWhenRunning(LineOperation::SamplingOptions);
            // The time is taken as a difference because the clock may already have moved. onYield
            // answers nothing but "ID", so this load gets no reply and ends early only if it was
            // stopped.
            const qint64 start = clock_.nowMs();
            model.load();
            stopped_ = clock_.nowMs() - start < 1000; // an unanswered load waits 10 s
            break;
        }
        case Row::Clock: {
            connect(TypeBrillon6);
            InstrumentClockModel model(kSlot);
            ASSERT_TRUE(model.start());
            act();
            stopped_ = model.stopped();
            break;
        }
        case Row::ResetCountdown: {
            connect(TypeBrillon6);
            InstrumentReset reset(kSlot);
            Countdown countdown;
            actWhenRunning(LineOperation::ResetCountdown);
            // run() returns after the countdown has ended or been stopped; the action was taken
            // from a yield inside it.
            stopped_ = reset.run(QStringLiteral("Com 1"), QStringLiteral(" 5"), countdown) == ResetOutcome::Stopped;
            break;
        }
        case Row::SleepWait: {
            connect(TypeBrillon6);
            // The answers are used in the order they are queued. This row has no cell that goes
            // ahead, so act() adds none of its own between these two. If the wait is stopped, the
            // second may remain unused.
            ui_.queueAnswer(1); // put it to sleep
            ui_.queueAnswer(0); // not confirmed: keep the connection
            actWhenRunning(LineOperation::SleepWait);
            const qint64 start = clock_.nowMs();
            manager_.window(kSlot)->disconnectCommand();
            // A wait that ran its full length takes at least kSleepConfirmWaitMs on the simulated
            // clock, so anything shorter was cut off.
            stopped_ = clock_.nowMs() - start < kSleepConfirmWaitMs;
            break;
        }
        case Row::CastDirectory:
            connect(TypeBrillon6);
            memory_ = std::make_unique<CastMemory>(kSlot);
            memory_->open();
            ASSERT_EQ(owner().running(), LineOperation::CastDirectory);
            act();
            // The status text begins with a space, and the comparison is exact.
            stopped_ = memory_->shown().status == QLatin1String(" Stopped");
            break;
        case Row::CastDownload:
            connect(TypeBrillon6);
            openCastMemory();
            // Row 0 is the one cast that openCastMemory put into the directory. The row and the
            // file name have to be set before the transfer is started, and the file goes into the
            // cell's temporary folder.
            memory_->setRowSelected(0, true);
            memory_->setFileName(AddBackslash(folder_.path()) + QStringLiteral("cast"));
            memory_->transferClicked();
            ASSERT_EQ(owner().running(), LineOperation::CastDownload);
            act();
            // Nothing else steps the download here, so the loop does, and each yield also runs the
            // window's tick. The bound of 4000 passes of yield(10), 40 s in total, makes a
            // download that does not finish fail its checks instead of hanging the test.
            for (int i = 0; i < 4000 && memory_->operation() != CastMemory::Operation::None; ++i) {
                memory_->step();
                clock_.yield(10);
            }
            stopped_ = memory_->shown().status == QLatin1String("Transfer Cancelled");
            break;
        case Row::CastErase:
            connect(TypeBrillon6);
            openCastMemory();
            ui_.queueAnswer(1); // "Erase"
            memory_->clearClicked();
            ASSERT_EQ(owner().running(), LineOperation::CastErase);
            act();
            stopped_ = memory_->shown().status == QLatin1String(" Stopped");
            break;
        }
    }

    // What the cell saw.
    bool acted() const { return acted_; }
    // True if the exchange was cut short by the action. It stays false for Row::None, where no
    // verdict reads it.
    bool stopped() const { return stopped_; }
    // These five describe the moment the action returned, before the exchange has had time to wind
    // down; stopped() describes the end of the exchange.
    QStringList actionErrors;
    QStringList actionQuestions;
    QByteArray writtenDuringAction;
    bool windowOpenAfterAction = false;
    int programEndsAfterAction = 0;

    LineOwner& owner() { return LinkFor(kSlot).owner(); }
    // The cast is unchecked, so the link's port has to be a FakeSerialPort whenever this is
    // called.
    FakeSerialPort& port() { return static_cast<FakeSerialPort&>(LinkFor(kSlot).port()); }
    // What the operator was asked and told, and what the port received, for a failure's report.
    std::string transcript()
    {
        // Percent encoding keeps control characters visible in the report: "ID\r" is printed as
        // ID%0D.
        return (QStringLiteral("\nquestions: ") + ui_.questions().join(QLatin1Char('|')) + QStringLiteral("\nerrors: ")
                + ui_.errors().join(QLatin1Char('|')) + QStringLiteral("\nwritten: ")
                + QString::fromLatin1(port().written().toPercentEncoding()))
            .toStdString();
    }
    QString lastError() const { return ui_.errors().isEmpty() ? QString() : ui_.errors().constLast(); }

private:
    // Makes the window connected by filling in its record, without an identification exchange, so
    // the port has received nothing from this function. A failed ASSERT returns from here only,
    // not from run().
    void connect(int32_t type)
    {
        QString error;
        ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0) << error.toStdString();
        WindowRecord& rec = WindowRecords(kSlot);
        rec.PortNumber = 1;
        rec.BaudRate = 19200;
        rec.Connected = -1;
        rec.InstType = type;
        rec.SerialNumber = QStringLiteral("BR6-1234");
        rec.State = StateStopped;
    }

    // The reply, the queued answer and the operation to wait for must be in place before
    // DoConnect, which does not return until the attempt is over.
    void runConnect(const QByteArray& idReply, LineOperation during)
    {
        idReply_ = idReply;
        ui_.queueAnswer(-1); // the retry question, should the attempt go on to its end: Cancel
        actWhenRunning(during);
        ConnectChoices choices;
        choices.port = 1;
        choices.baud = 19200;
        DoConnect(kSlot, choices);
        // A connection stopped ends without the retry question of an attempt that ran on.
        stopped_ = !ui_.questions().contains(kRetryQuestion);
    }

    // Brings the cast window to a loaded directory without any traffic: the caption, one cast of
    // 20 records and the memory line are put straight into the record, and the polls pick them up
    // once the clock has moved on. The line must be free at the end, because the download or the
    // erasure takes it next.
    void openCastMemory()
    {
        memory_ = std::make_unique<CastMemory>(kSlot);
        memory_->open();
        WindowRecord& rec = WindowRecords(kSlot);
        rec.DirectoryLines.Add(QStringLiteral("'Cast  Start  Duration  Records"));
        rec.DirectoryLines.Add(QStringLiteral("'   1  01/02/24  00:00:20  20"));
        rec.DirectoryLines.Add(QStringLiteral("'Memory: 20 records used, 99980 free"));
        clock_.advance(1000);
        memory_->pollDirectory();
        memory_->pollDirectory();
        ASSERT_EQ(memory_->shown().status, QStringLiteral(" Loaded"));
        ASSERT_FALSE(owner().busy());
    }

    // The action runs on the first yield of the exchange's wait once it holds the line.
    void actWhenRunning(LineOperation op) { actWhen_ = op; }

    // One pass of the window's tick, and the instrument's answer to an identification.
    void onYield()
    {
        // acted_ limits this to one action per cell, and actWhen_ stays None in the rows that call
        // act() themselves. The pass in which the action is taken runs no tick.
        if (actWhen_ != LineOperation::None && !acted_ && owner().current() == actWhen_) {
            act();
            return;
        }
        // A connection attempt can yield before it has opened its port.
        if (!LinkFor(kSlot).portOpen())
            return;
        // The tick comes before the scan, so that a command it sends is found in the same pass.
        ProcessSerialInputTick(kSlot);
        const QByteArray all = port().written();
        // seen_ is the first byte not yet examined. With "ID\r" written, cr is 2, the line is "ID"
        // and seen_ becomes 3. A line still without its carriage return is left for a later yield,
        // and commands other than ID are passed over unanswered.
        while (seen_ < all.size()) {
            const qsizetype cr = all.indexOf('\r', seen_);
            if (cr < 0)
                break;
            const QByteArray line = all.mid(seen_, cr - seen_);
            seen_ = cr + 1;
            if (line == "ID" && !idReply_.isEmpty())
                port().feed(idReply_);
        }
    }

    // The column's action, as the operator takes it.
    void act()
    {
        // Set before the action, because the action may itself wait and so come back into onYield,
        // which would otherwise take it a second time.
        acted_ = true;
        // What a refusal would keep from going out: the port's bytes and the queued text.
        const QByteArray portBefore = port().written();
        // Text can sit in the link's queue until a tick sends it, so looking at the port alone
        // would miss a command that a refused action had queued.
        const QByteArray queuedBefore = LinkFor(kSlot).OutgoingText;
        const qsizetype errorsBefore = ui_.errors().size();
        const qsizetype questionsBefore = ui_.questions().size();
        const int endsBefore = programEnds_;
        const Outcome expected = row_.cells[static_cast<size_t>(col_)];
        // Answers are queued only for an action expected to go ahead. One queued for a refused or
        // waiting action would stay in the queue and be handed to a later question of the
        // exchange, such as the retry question of a connection.
        const bool goesAhead = expected == G || expected == S;
        // The questions an action that goes ahead asks: no sleep, keep the connection.
        if (goesAhead && (col_ == Col::Close || col_ == Col::Exit || col_ == Col::Disconnect))
            ui_.queueAnswer(0);
        if (goesAhead && col_ == Col::Connect)
            ui_.queueAnswer(-1);
        DataWindowController& w = *manager_.window(kSlot);
        switch (col_) {
        case Col::Close:
            w.closeWindowCommand();
            break;
        case Col::Exit:
            manager_.ExitCommand(kSlot);
            break;
        case Col::Disconnect:
            w.disconnectCommand();
            break;
        case Col::Connect:
            w.connectCommand();
            break;
        case Col::Start:
            w.startCommand();
            break;
        case Col::Stop:
            w.stopCommand();
            break;
        case Col::Sleep:
            w.sleepCommand();
            break;
        case Col::SecondOperation: {
            InstrumentClockModel second(kSlot);
            second.start();
            break;
        }
        case Col::TerminalKey: {
            QString typed;
            TerminalTypeKey(kSlot, u'X', typed);
            break;
        }
        case Col::BaudRate:
            ApplyBaudRate(kSlot, QStringLiteral("9600"));
            break;
        }
        actionErrors = ui_.errors().mid(errorsBefore);
        actionQuestions = ui_.questions().mid(questionsBefore);
        // The port's record only grows here, so what follows the old length is new. If the queue
        // changed as well, its whole text is added and not just the difference, which is enough to
        // fail a check for an empty result.
        writtenDuringAction = port().written().mid(portBefore.size());
        if (LinkFor(kSlot).OutgoingText != queuedBefore)
            writtenDuringAction += LinkFor(kSlot).OutgoingText;
        windowOpenAfterAction = manager_.WindowInUse(kSlot);
        programEndsAfterAction = programEnds_ - endsBefore;
    }

    const TableRow& row_;
    Col col_;
    // Members are destroyed in reverse order, so the settings, the ports, the clock and the
    // scripted answers outlive the manager and the cast memory declared after them.
    test::TempSettings settings_;
    QTemporaryDir folder_;
    QString savedFolder_;
    FakeSerialPortFactory ports_;
    FakeWaitClock clock_;
    ScriptedInteraction ui_;
    WindowManager manager_;
    std::unique_ptr<CastMemory> memory_;
    QByteArray idReply_;
    qsizetype seen_ = 0;
    LineOperation actWhen_ = LineOperation::None;
    bool acted_ = false;
    bool stopped_ = false;
    int programEnds_ = 0;
};

// What an action that goes ahead does on the line or to the window.
void expectActionWentAhead(const Cell& cell, Col col)
{
    // Covers the cells marked Goes or StopsThenGoes. The Disconnect text names the Brillon-6
    // because the free line is connected as that type. Commands are searched for within the bytes
    // written, while the terminal key is compared whole, since one key must send one byte and no
    // line end.
    switch (col) {
    case Col::Close:
        EXPECT_FALSE(cell.windowOpenAfterAction) << "the window closed";
        break;
    case Col::Exit:
        EXPECT_EQ(cell.programEndsAfterAction, 1) << "the program ended";
        break;
    case Col::Disconnect:
        EXPECT_EQ(cell.actionQuestions, QStringList{QStringLiteral("Put the Brillon-6 to sleep before disconnecting?")});
        break;
    case Col::Connect:
        EXPECT_EQ(cell.actionQuestions, QStringList{kReplaceConnectionQuestion});
        break;
    case Col::Start:
        EXPECT_TRUE(cell.writtenDuringAction.contains("START")) << cell.writtenDuringAction.toStdString();
        break;
    case Col::Stop:
        EXPECT_TRUE(cell.writtenDuringAction.contains("STOP\r")) << cell.writtenDuringAction.toStdString();
        break;
    case Col::Sleep:
        EXPECT_TRUE(cell.writtenDuringAction.contains("SLEEP\r")) << cell.writtenDuringAction.toStdString();
        break;
    case Col::SecondOperation:
        EXPECT_TRUE(cell.writtenDuringAction.contains("TIME\r")) << cell.writtenDuringAction.toStdString();
        break;
    case Col::TerminalKey:
        EXPECT_EQ(cell.writtenDuringAction, QByteArray("X"));
        break;
    case Col::BaudRate:
        EXPECT_TRUE(cell.writtenDuringAction.contains("BAUD,9600\r")) << cell.writtenDuringAction.toStdString();
        break;
    }
}

class LineVerdicts : public ::testing::Test {};

// Runs 11 rows by 10 columns, 110 cells. A failed EXPECT lets the remaining cells run; the ASSERT
// on acted() ends the test, as the verdicts mean nothing without an action.
TEST_F(LineVerdicts, EveryActionMeetsEveryExchangeAsTheTableSays)
{
    for (const TableRow& row : kTable) {
        for (int c = 0; c < kColumns; ++c) {
            const Col col = static_cast<Col>(c);
            const Outcome expected = row.cells[static_cast<size_t>(c)];
            SCOPED_TRACE(std::string(row.name) + " x " + kColumnNames[c]);
            // Built and destroyed within one pass, so the globals are restored before the next
            // cell sets them.
            Cell cell(row, col);
            cell.run();
            ASSERT_TRUE(cell.acted()) << "the exchange never reached its running state";
            switch (expected) {
            case Outcome::Refused:
                // Comparing with a list of one entry also shows that the action raised no further
                // message.
                EXPECT_EQ(cell.actionErrors, QStringList{QStringLiteral("The ") + QLatin1String(row.holder)
                                                         + QStringLiteral(" is still running on Com 1.  Stop it first.")});
                EXPECT_TRUE(cell.writtenDuringAction.isEmpty()) << cell.writtenDuringAction.toStdString();
                EXPECT_TRUE(cell.windowOpenAfterAction);
                // Checked after the exchange has run on to its own end, not just after the action.
                EXPECT_FALSE(cell.stopped()) << "a refusal leaves the exchange running" << cell.transcript();
                break;
            case Outcome::Waits:
                EXPECT_TRUE(cell.actionErrors.isEmpty()) << cell.actionErrors.join(QLatin1Char('|')).toStdString();
                EXPECT_TRUE(cell.actionQuestions.isEmpty()) << cell.actionQuestions.join(QLatin1Char('|')).toStdString();
                EXPECT_TRUE(cell.writtenDuringAction.isEmpty()) << cell.writtenDuringAction.toStdString();
                EXPECT_TRUE(cell.windowOpenAfterAction);
                // The window and the program are judged at the return of the action; closing or
                // ending is allowed later, when the exchange has wound down.
                EXPECT_EQ(cell.programEndsAfterAction, 0);
                EXPECT_TRUE(cell.stopped()) << "the exchange was asked to stop" << cell.transcript();
                break;
            case Outcome::StopsThenGoes:
                EXPECT_TRUE(cell.stopped()) << "the exchange was asked to stop" << cell.transcript();
                expectActionWentAhead(cell, col);
                break;
            case Outcome::Goes:
                EXPECT_TRUE(cell.actionErrors.isEmpty()) << cell.actionErrors.join(QLatin1Char('|')).toStdString();
                expectActionWentAhead(cell, col);
                break;
            }
        }
    }
}

} // namespace line_verdicts_test
