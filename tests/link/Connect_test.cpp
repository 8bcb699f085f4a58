// Identification, port search, connecting and reading the calibration, on the in-memory port
// and the simulated wait clock: time moves only as the code waits, so the 3-second probes and
// 10-second transfers run at once and their timing can be checked to the poll. The test plays
// the instrument and the reply parser: it reads what the link writes and sets the record's
// reply fields as the parser would.
#include "PlantedNames.h"
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/FakeSerialPort.h"
#include "link/InstCommand.h"
#include "link/Ports.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QDir>
#include <QTimeZone>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace qm;

namespace connect_test {

// All tests drive this one window slot. It also shows up in the name of the temporary calibration
// file, so instance 3 with slot 1 gives temp3_1.cal.
constexpr int kSlot = 1;

// A command line the link sent, with where and when it went.
struct Sent {
    // Wait-clock milliseconds at the pass that carried the line out. The timing tests count from
    // 0, so this reads as time since the test began.
    qint64 at;
    QString device;
    int baud;
    QByteArray line;
};

// The hooks a data window would give; records what connecting asked of it.
struct RecordingHooks : ConnectHooks {
    // Calls are kept in the order they came, each as a short tag with its arguments after a colon,
    // so a test can look for one exact string such as "calItems:1".
    QStringList calls;
    // The answer the selection of a calibration file gives back. False plays an operator who
    // cancels it, which ends the attempt and closes the port.
    bool selectAnswer = true;
    void showSearchStatus(int, const QString& text) override { calls << QStringLiteral("search:") + text; }
    void setCalibrationItemsEnabled(int, bool on) override { calls << QStringLiteral("calItems:%1").arg(on); }
    void updateCalSourceBox(int) override { calls << QStringLiteral("calSource"); }
    void configureGraphWindow(int) override { calls << QStringLiteral("graph"); }
    bool selectCalibration(int) override
    {
        calls << QStringLiteral("selectCal");
        return selectAnswer;
    }
    void showInstrumentStatus(int, const QString& device, const QString& serial, const QString& status,
                              const QString& firmware) override
    {
        // The four values are put in by one arg call, so a percent sign inside a serial number or
        // status text is not taken for another placeholder.
        calls << QStringLiteral("status:%1,%2,%3,%4").arg(device, serial, status, firmware);
    }
};

struct RecordingView : ConnectView {
    QStringList statuses;
    // Plays whether the dialog is on screen. Tests that expect the message for a silent single
    // port set it to true first.
    bool visible = false;
    int closes = 0;
    int loadCalCleared = 0;
    void setStatus(const QString& text) override { statuses << text; }
    bool isVisible() const override { return visible; }
    void close() override { ++closes; }
    void clearLoadCalChoice() override { ++loadCalCleared; }
};

// Runs the link code on one thread against a simulated clock. Each time the code under test
// yields, the clock calls step, which first runs the instrument actions that are due, then carries
// the outgoing text to the in-memory port and hands each finished line to the instrument function.
// That function schedules its answers with after, and they reach the window's record on a later
// yield. Code that does not yield therefore sees no answer and no line is recorded, which is why
// some tests yield once more at the end.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty device list keeps the serial devices of the machine running the tests out of
        // the search. The ports come from the three settings written next.
        SetSerialDeviceLister([] { return QStringList(); });
        for (int n = 1; n <= 3; ++n)
            SaveSetting(QStringLiteral("Ports"), QString::number(n), QStringLiteral("/dev/fake%1").arg(n));
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder());
        ResetLink(kSlot);
        // From here on time moves by the fake clock. It has to be in place before the first wait,
        // or a probe would take its real three seconds.
        setWaitClock(&clock);
        ui.install();
        setConnectHooks(kSlot, &hooks);
        // This is the only drive the tests have: the fake clock calls it on each yield, and
        // nothing else runs the instrument or empties the outgoing text.
        clock.onYield = [this](qint64 now) { step(now); };
        InstallCalibrationFileAccess();
        // A successful connection writes this global, so its value is kept here and put back in
        // TearDown. Otherwise one test's temporary file would be the last calibration file of the
        // next.
        lastCalFile_ = LastCalFile;
    }

    void TearDown() override
    {
        // The slot's hooks, the wait clock and the global settings of the link live longer than
        // the fixture, while the objects they point to are its members. They are detached here
        // before those members are destroyed.
        setConnectHooks(kSlot, nullptr);
        // Repeated here although the age test resets the date clock itself: a failed ASSERT leaves
        // that test before its own reset, and a fixed date would then reach later tests.
        SetConnectDateClock({});
        LastCalFile = lastCalFile_;
        setWaitClock(nullptr);
        ResetLink(kSlot);
        SetSerialDeviceLister({});
    }

    WindowLink& link() { return LinkFor(kSlot); }
    WindowRecord& rec() { return WindowRecords(kSlot); }
    // Valid only while the slot's port is the in-memory one, since the result of the cast is
    // dereferenced unchecked. Tests open the port through the fake factory before they use it.
    FakeSerialPort& port() { return *dynamic_cast<FakeSerialPort*>(&link().port()); }

    // Runs `action` ms from now (on the first yield at or after that moment).
    void after(qint64 ms, std::function<void()> action) { timed_.emplace(clock.nowMs() + ms, std::move(action)); }

    // One pass of the window's tick as far as these tests need it: due instrument actions, then
    // everything waiting in the outgoing text goes out, and every finished command line is
    // handed to the instrument.
    void step(qint64 now)
    {
        // More than one action can be due in a pass when the clock has moved past several of them.
        // They run by time, and those with equal times in the order they were scheduled, because a
        // multimap keeps equal keys in insertion order.
        while (!timed_.empty() && timed_.begin()->first <= now) {
            // The action is moved out and its entry erased before it runs. It may then call after
            // itself without the erase hitting a newly inserted entry.
            auto action = std::move(timed_.begin()->second);
            timed_.erase(timed_.begin());
            action();
        }
        // This check comes after the due actions because one of them may have just closed the
        // port. Actions still run on a closed port, but no text leaves it and no line is recorded.
        if (!link().portOpen())
            return;
        // Passing the full length lets all waiting text go in one pass, so a line costs no
        // simulated transmission time whatever the baud rate is.
        link().drainOutput(static_cast<int>(link().OutgoingText.size()));
        const auto& writes = port().writes();
        // Takes up only the writes added since the last pass. The index is not reset when a port
        // is closed or another is opened, so this counts on the list of writes growing throughout
        // a test.
        for (; seenWrites_ < writes.size(); ++seenWrites_)
            pendingBytes_ += writes[seenWrites_].bytes;
        qsizetype cr;
        // A line counts as sent once its carriage return has gone out. Bytes after the last return
        // stay in the buffer and are joined with the next write, so a command split over two
        // writes is still seen as one.
        while ((cr = pendingBytes_.indexOf('\r')) >= 0) {
            const QByteArray line = pendingBytes_.left(cr);
            pendingBytes_.remove(0, cr + 1);
            // The bare returns that precede a query are dropped here: "\r\rID\r" splits into two
            // empty lines and "ID", and only the last is recorded.
            if (line.isEmpty())
                continue;
            // Device and baud rate are read from the port at this moment, which lets the search
            // tests tell on which port and at which rate a query went out.
            Sent s{now, port().device(), port().baud(), line};
            // The line is recorded before the instrument hears it, so countSent called from the
            // instrument includes the line being answered. The first "ID" is seen with a count of
            // 1, not 0, and several instruments below depend on that.
            sent.push_back(s);
            if (instrument)
                instrument(s);
        }
    }

    QList<QByteArray> linesSent() const
    {
        QList<QByteArray> out;
        for (const Sent& s : sent)
            out << s.line;
        return out;
    }
    int countSent(const QByteArray& line) const
    {
        int n = 0;
        // The comparison gives 0 or 1, which is added to the count. Lines are compared whole, so
        // "CCL,1" does not count "CCL,10".
        for (const Sent& s : sent)
            n += s.line == line;
        return n;
    }

    // What the reply parser makes of an identification block.
    void identify(const QString& model, const QString& serial, const QString& config = QStringLiteral("T0"))
    {
        rec().InstModel = model;
        rec().SerialNumber = serial;
        rec().InstConfig = config;
        rec().InstLabel = QStringLiteral("Simulated");
        // The record's flags use -1 for set and 0 for not set, so tests compare with -1 rather
        // than with true.
        rec().IdReceived = -1;
        // An answered command is no longer pending. Leaving the name here would look to the link
        // like a query still waiting for its reply.
        rec().PendingCommand.clear();
    }

    // An instrument of `model` on `device` at `baud` that answers ID after `delayMs`.
    void answerIdOn(const QString& device, int baud, const QString& model, const QString& serial,
                    qint64 delayMs = 100, const QString& config = QStringLiteral("T0"))
    {
        // Everything is captured by value because the function is called long after answerIdOn has
        // returned, and the inner action is copied again since it runs later still.
        instrument = [=, this](const Sent& s) {
            // Both device and rate must match, so a probe at the wrong rate stays silent, as it
            // does on a real line. The version query below checks only the device.
            if (s.line == "ID" && s.device == device && s.baud == baud)
                after(delayMs, [=, this] { identify(model, serial, config); });
            if (s.line == "VER" && s.device == device)
                after(100, [this] { rec().FirmwareVersion = QStringLiteral("2.1"); });
        };
    }

    test::TempSettings settings;
    FakeSerialPortFactory factory;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    RecordingHooks hooks;
    RecordingView view;
    std::vector<Sent> sent;
    // Hears each line as it leaves. While it is empty no line is answered, which is how the tests
    // for silent ports work: they just leave it unset.
    std::function<void(const Sent&)> instrument;

private:
    QString lastCalFile_;
    // Pending actions by the clock time at which they are due. Several may share one time, hence
    // the multimap.
    std::multimap<qint64, std::function<void()>> timed_;
    size_t seenWrites_ = 0;
    QByteArray pendingBytes_;
};

// ---- Probe of one port ------------------------------------------------------------------

TEST_F(ConnectTest, AnAnswerIsTakenOnlyAfterTheFullFirstSecond)
{
    // The answer is due at 50 ms, well inside the first second, so a probe that stopped waiting as
    // soon as the answer came would end near 3050 ms instead of the 4000 checked below.
    answerIdOn(QStringLiteral("/dev/fake1"), 19200, QStringLiteral("Brillon-6"), QStringLiteral("BR6-1234"), 50);
    QString error;
    ASSERT_TRUE(AutoDetectOnPort(kSlot, 1, 19200, error, view));
    EXPECT_EQ(rec().Connected, -1);
    EXPECT_EQ(rec().InstType, 0);
    EXPECT_EQ(rec().PortNumber, 1);
    EXPECT_EQ(rec().BaudRate, 19200);
    EXPECT_EQ(rec().PendingCommand, QString());
    EXPECT_TRUE(link().fReportErrors);
    // The query, exactly: two carriage returns, then ID.
    ASSERT_FALSE(port().writes().empty());
    EXPECT_TRUE(port().written().startsWith("\r\rID\r"));
    // The answer came at 50 ms but the first wait runs its full second; a backscattering sensor
    // is not asked VER, so the firmware wait then runs its full 3 s.
    EXPECT_TRUE(view.statuses.contains(QStringLiteral(" Found Brillon-6")));
    EXPECT_EQ(countSent("VER"), 0);
    EXPECT_EQ(clock.nowMs(), 1000 + 3000);
}

TEST_F(ConnectTest, ACombinedInstrumentIsAskedItsFirmwareVersion)
{
    answerIdOn(QStringLiteral("/dev/fake2"), 9600, QStringLiteral("Merlin"), QStringLiteral("MR040407"));
    QString error;
    ASSERT_TRUE(AutoDetectOnPort(kSlot, 2, 9600, error, view));
    EXPECT_EQ(rec().InstType, 3);
    // The version query depends on the type found: type 3 is asked once, while the type 0 sensor
    // of the test before is not asked at all.
    EXPECT_EQ(countSent("VER"), 1);
    EXPECT_EQ(rec().FirmwareVersion, QStringLiteral("2.1"));
    // VER leaves at 1000 ms, its answer is there 100 ms later (plus the tick that carries it).
    EXPECT_LE(clock.nowMs(), 1000 + 100 + 20);
}

TEST_F(ConnectTest, ASilentPortIsLeftThreeSecondsAfterTheQuery)
{
    QString error;
    EXPECT_FALSE(AutoDetectOnPort(kSlot, 1, 19200, error, view));
    // The limit counts from the query and includes the first full second: 1000 ms of that and 2000
    // ms more, not 1000 plus 3000.
    EXPECT_EQ(clock.nowMs(), 3000);
    EXPECT_EQ(rec().Connected, 0);
    EXPECT_TRUE(link().portOpen()) << "closing after a failed probe is the caller's decision";
    // The probe leaves its query pending when nobody answers. Clearing it is left to the
    // connection attempt around it, which the AttemptEnd tests check.
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Id));
    EXPECT_TRUE(link().fReportErrors);
    // The error text speaks of a port that could not be opened. Silence on an open port returns
    // false with the text left empty, so a caller can tell the two apart.
    EXPECT_EQ(error, QString());
}

TEST_F(ConnectTest, ASamplingInstrumentIsStoppedAndAskedOnceMoreWithThreeFreshSeconds)
{
    // Records arrive from 200 ms on (the tick turns the state to Sampling); the instrument only
    // answers the second query, 2.5 s after it.
    instrument = [this](const Sent& s) {
        // Record state 3 stands for sampling here. It is raised 200 ms after the first query,
        // inside the first second, and the probe acts on it once that second is over.
        if (s.line == "ID" && countSent("ID") == 1)
            after(200, [this] { rec().State = 3; });
        // The second query goes out at about 1000 ms, so this answer comes at about 3500 ms. It
        // would be too late for a limit still counted from the first query, which ends at 3000,
        // but is in time for one that starts afresh.
        if (s.line == "ID" && countSent("ID") == 2)
            after(2500, [this] { identify(QStringLiteral("Brillon-4"), QStringLiteral("R40001")); });
    };
    QString error;
    ASSERT_TRUE(AutoDetectOnPort(kSlot, 1, 19200, error, view));
    EXPECT_EQ(linesSent(), (QList<QByteArray>{"ID", "STOP", "ID"}));
    EXPECT_EQ(rec().InstType, 1);
}

TEST_F(ConnectTest, AnInstrumentThatKeepsTalkingGetsOneSecondQueryAndThenThreeSeconds)
{
    instrument = [this](const Sent& s) {
        // This applies to the second query as well, so the instrument is still sampling when it is
        // looked at again. The counts below show that it is not stopped and asked a third time.
        if (s.line == "ID")
            after(300, [this] { rec().State = 3; }); // records, never an answer
    };
    QString error;
    EXPECT_FALSE(AutoDetectOnPort(kSlot, 1, 19200, error, view));
    EXPECT_EQ(countSent("STOP"), 1);
    EXPECT_EQ(countSent("ID"), 2);
    // The talking is seen after the first second (1000 ms); the second query's 3 s run from there.
    EXPECT_EQ(clock.nowMs(), 1000 + 3000);
}

// One moment at which Stop is pressed, with an instrument that answers the query or stays silent,
// so that the moment falls into the wait the case is named for.
struct StopCase {
    const char* name;
    const char* model;
    qint64 answerAt;  // ms after the query; -1 never
    qint64 stopAt;    // ms after the probe starts
};

class ProbeStop : public ConnectTest, public ::testing::WithParamInterface<StopCase> {};

// Every wait of the probe gives up within one pass of its poll when Stop is pressed: the first
// second, the wait for the answer, and the wait for a combined instrument's firmware version.
TEST_P(ProbeStop, StopEndsTheProbeWithinOnePass)
{
    const StopCase c = GetParam();
    instrument = [this, c](const Sent& s) {
        if (s.line == "ID" && c.answerAt >= 0)
            after(c.answerAt, [this, c] { identify(QString::fromLatin1(c.model), QStringLiteral("MR040407")); });
        // VER never answered.
    };
    // Pressing Stop is played by setting the status the waits look at. The clock stands at 0 here,
    // so stopAt is also the absolute time.
    after(c.stopAt, [this] { rec().ConnectStatus = kConnectStopped; });
    QString error;
    EXPECT_FALSE(AutoDetectOnPort(kSlot, 1, 19200, error, view));
    // The waits poll in steps of 10 ms, so a press at 2500 must have ended the probe by 2510.
    EXPECT_LE(clock.nowMs(), c.stopAt + 10);
    EXPECT_TRUE(link().fReportErrors);
    // This matters in the firmware case, where the answer was already there at 100 ms.
    // Identification alone must not mark the window as connected while the version wait can still
    // be stopped.
    EXPECT_EQ(rec().Connected, 0) << "a stopped probe has not identified anything";
}

INSTANTIATE_TEST_SUITE_P(Waits, ProbeStop,
                         ::testing::Values(StopCase{"FirstSecond", "Merlin", -1, 400},
                                           StopCase{"AnswerWait", "Merlin", -1, 2000},
                                           StopCase{"FirmwareWait", "Merlin", 100, 2500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, APortThatCannotBeOpenedCostsNoWaiting)
{
    factory.setBusy(QStringLiteral("/dev/fake1"));
    QString error;
    EXPECT_FALSE(AutoDetectOnPort(kSlot, 1, 19200, error, view));
    EXPECT_EQ(clock.nowMs(), 0);
    EXPECT_FALSE(error.isEmpty());
    // The port number is recorded even though opening failed, so it names the port that was tried
    // and not one that is open.
    EXPECT_EQ(rec().PortNumber, 1);
    EXPECT_TRUE(link().fReportErrors);
}

// ---- Search -----------------------------------------------------------------------------

TEST_F(ConnectTest, SearchTriesEveryRateInOrderOnTheFirstPortThenFindsFiftySevenSixOnTheSecond)
{
    answerIdOn(QStringLiteral("/dev/fake2"), 57600, QStringLiteral("Brillon-6"), QStringLiteral("BR6-1234"));
    ConnectChoices choices;
    choices.search = true;
    choices.searchPorts = {1, 2, 3};
    ASSERT_TRUE(ScanPorts(kSlot, choices, view));

    QList<QPair<QString, int>> probes;
    for (const Sent& s : sent)
        if (s.line == "ID")
            probes << qMakePair(s.device, s.baud);
    const QString p1 = QStringLiteral("/dev/fake1"), p2 = QStringLiteral("/dev/fake2");
    // The rates are tried in this order and not by size, all five on one port before the next port
    // is opened. On the second port 4800 is missing because 57600 comes before it and answers.
    const QList<QPair<QString, int>> expected{{p1, 19200}, {p1, 9600}, {p1, 38400}, {p1, 57600}, {p1, 4800},
                                              {p2, 19200}, {p2, 9600}, {p2, 38400}, {p2, 57600}};
    EXPECT_EQ(probes, expected);
    EXPECT_EQ(rec().PortNumber, 2);
    EXPECT_EQ(rec().BaudRate, 57600);
    EXPECT_EQ(rec().InstType, 0);
    EXPECT_EQ(view.statuses.last(), QStringLiteral(" Brillon-6 found"));
    // Eight silent probes of 3 s, then the find: 1 s, and 3 s of firmware wait.
    EXPECT_EQ(clock.nowMs(), 8 * 3000 + 1000 + 3000);
}

TEST_F(ConnectTest, StopEndsASearchAndNoFurtherPortIsTried)
{
    // The first probe fills 0 to 3000 ms and the second 3000 to 6000, so 4500 falls in the second.
    // Two queries have gone out by then, both to port 1.
    after(4500, [this] { rec().ConnectStatus = kConnectStopped; }); // during the second probe
    ConnectChoices choices;
    choices.search = true;
    choices.searchPorts = {1, 2};
    EXPECT_FALSE(ScanPorts(kSlot, choices, view));
    EXPECT_EQ(countSent("ID"), 2);
    EXPECT_LE(clock.nowMs(), 4510);
}

TEST_F(ConnectTest, SearchListsTheExistingPortsWhenTheDialogGaveNone)
{
    // The port is still in the settings but its device is gone, so the list must leave it out.
    // With no ports from the dialog, the search then goes by that list: port 2 stays silent and
    // port 3 answers.
    factory.setAbsent(QStringLiteral("/dev/fake1"));
    answerIdOn(QStringLiteral("/dev/fake3"), 19200, QStringLiteral("Brillon-2"), QStringLiteral("R20001"));
    EXPECT_EQ(ListExistingPorts(), (QList<int>{2, 3}));
    ConnectChoices choices;
    choices.search = true;
    ASSERT_TRUE(ScanPorts(kSlot, choices, view));
    EXPECT_EQ(rec().PortNumber, 3);
}


// ---- Reading the calibration --------------------------------------------------------------

// A backscattering sensor and its parser: answers "gcf", then each "CCL,n" and "CCF,n" after
// the given delays (ms; -1 never).
struct SensorTiming {
    qint64 gcf = 100;
    qint64 ccl = 100;
    qint64 ccf = 100;
};

class SensorCalTest : public ConnectTest {
protected:
    void playSensor(const SensorTiming& t)
    {
        instrument = [this, t](const Sent& s) {
            if (s.line == "gcf" && t.gcf >= 0)
                after(t.gcf, [this] {
                    // The calibration object is dereferenced here, so the code under test must
                    // have one in place before it sends "gcf".
                    rec().Cal->SerialNum = QStringLiteral("BR6-1234");
                    rec().Cal->CalTime = calTime;
                    // The flag and the cleared command go together, as the parser would do it: the
                    // flag lets the wait end, and the cleared command lets the next query become
                    // the pending one.
                    rec().GcfReceived = -1;
                    rec().PendingCommand.clear();
                });
            if (s.line.startsWith("CCL,") && t.ccl >= 0)
                after(t.ccl, [this] {
                    rec().CclReceived = -1;
                    rec().PendingCommand.clear();
                });
            if (s.line.startsWith("CCF,") && t.ccf >= 0)
                after(t.ccf, [this] {
                    rec().CcfReceived = -1;
                    rec().PendingCommand.clear();
                });
        };
    }
    // Takes the place of a whole identification: it opens the port and sets the fields a
    // successful probe leaves. A failed ASSERT in here returns from this helper only and does not
    // end the test that called it.
    void connectedSensor(int type)
    {
        QString error;
        ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0);
        rec().PortNumber = 1;
        rec().Connected = -1;
        rec().InstType = type;
    }
    QDateTime calTime = QDateTime(QDate(2004, 4, 7), QTime(12, 0), Qt::UTC);
};

TEST_F(SensorCalTest, ASixChannelSensorIsAskedEightChannelsWithBothListings)
{
    connectedSensor(0);
    playSensor({});
    ASSERT_TRUE(LoadCalFromBRInstrument(kSlot, view));
    // Makes 17 lines: the global listing, then for each of eight channels the coefficient query
    // followed by the second listing. Comparing the whole list fixes the order as well as the
    // number.
    QList<QByteArray> expected{"gcf"};
    for (int n = 1; n <= 8; ++n)
        expected << "CCL," + QByteArray::number(n) << "CCF," + QByteArray::number(n);
    EXPECT_EQ(linesSent(), expected);
    EXPECT_EQ(rec().Cal->DeviceType, 0);
    EXPECT_TRUE(view.statuses.contains(QStringLiteral(" Loading channel 8")));
}

TEST_F(SensorCalTest, AFourChannelSensorIsAskedFourChannelsWithTheCoefficientListingOnly)
{
    connectedSensor(1);
    playSensor({});
    ASSERT_TRUE(LoadCalFromBRInstrument(kSlot, view));
    // Five lines in all. Type 1 gets as many queries as it has channels, while type 0 is asked two
    // more than its six, so the channel count cannot be used as the number of queries for both.
    EXPECT_EQ(linesSent(), (QList<QByteArray>{"gcf", "CCL,1", "CCL,2", "CCL,3", "CCL,4"}));
}

// The delays of one sensor and whether the read is expected to succeed with them.
struct ChannelTimingCase {
    const char* name;
    SensorTiming timing;
    bool loaded;
};

class ChannelTiming : public SensorCalTest, public ::testing::WithParamInterface<ChannelTimingCase> {};

TEST_P(ChannelTiming, BothListingsOfAChannelShareOneFiveSecondLimit)
{
    connectedSensor(0);
    playSensor(GetParam().timing);
    EXPECT_EQ(LoadCalFromBRInstrument(kSlot, view), GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelTiming,
                         ::testing::Values(ChannelTimingCase{"Quick", {100, 100, 100}, true},
                                           // CCL after 2 s, CCF 4 s after its command: 6 s > 5 s.
                                           ChannelTimingCase{"CcfLate", {100, 2000, 4000}, false},
                                           ChannelTimingCase{"CclNever", {100, -1, 100}, false},
                                           ChannelTimingCase{"GcfNever", {-1, 100, 100}, false},
                                           ChannelTimingCase{"GcfAfterFiveSeconds", {5100, 100, 100}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorCalTest, StopEndsTheCalibrationReadAtOnce)
{
    connectedSensor(0);
    // The global listing arrives at 100 ms and the first channel is then silent. Its wait would go
    // on to about 5100 ms, so the stop at 1500 falls well inside it.
    playSensor({100, -1, 100});
    after(1500, [this] { rec().ConnectStatus = kConnectStopped; });
    EXPECT_FALSE(LoadCalFromBRInstrument(kSlot, view));
    EXPECT_LE(clock.nowMs(), 1510);
}

TEST_F(ConnectTest, ASilentCombinedInstrumentTimesOutAfterTenSecondsAndIsPoweredAgain)
{
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0);
    rec().Connected = -1;
    rec().InstType = 3;
    // A receiver left half-way by an earlier failed dump.
    rec().Dump.DumpState = 3;
    // The leftovers claim a finished transfer with data. If the read believed them, it would end
    // at once with the old image instead of waiting its 10 seconds.
    rec().Dump.DumpDone = -1;
    rec().Dump.DumpData = QByteArray(128, 'x');
    link().dumpStep = 2;
    instrument = [this](const Sent& s) {
        // Only the echo comes, so the receiver is armed but gets no data. This is the state in
        // which the read has to disarm it again when the time is up.
        if (s.line == "dumpcfg")
            after(50, [this] { rec().Dump.DumpActive = -1; }); // the echo arms the receiver
    };
    EXPECT_FALSE(LoadCalFromRaptorInstrument(kSlot, view));
    EXPECT_EQ(clock.nowMs(), 10000);
    // The last command is queued as the read returns, after its final yield. Without one more pass
    // it would still be in the outgoing text and missing from the list below.
    clock.yield(kTickMs); // the tick that carries what was queued last
    EXPECT_EQ(linesSent(), (QList<QByteArray>{"dumpcfg", "power1"}));
    EXPECT_EQ(rec().ConfigReceived, 0);
    // Disarmed, so the window's lines are read as lines again, and nothing of the old transfer
    // is left to be taken for this one's.
    EXPECT_EQ(rec().Dump.DumpActive, 0);
    EXPECT_EQ(rec().Dump.DumpState, 0);
    EXPECT_EQ(rec().Dump.DumpDone, 0);
    EXPECT_TRUE(rec().Dump.DumpData.isEmpty());
    EXPECT_EQ(link().dumpStep, 0);
    // Only the dump command is ruled out here, because the power command queued afterwards may
    // itself be the pending one.
    EXPECT_NE(rec().PendingCommand, CommandName(InstCommand::DumpCfg));
}

TEST_F(ConnectTest, AHarrierListingThatArrivesTooLateDoesNotMarkTheCalibrationLoaded)
{
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0);
    rec().Connected = -1;
    // Type 6 sends its calibration as text on "sendcal". No instrument is set in this test, so the
    // wait runs its full ten seconds.
    rec().InstType = 6;
    EXPECT_FALSE(LoadCalFromMultiChannelInstrument(kSlot, view));
    EXPECT_EQ(clock.nowMs(), 10000);
    EXPECT_EQ(linesSent(), (QList<QByteArray>{"sendcal"}));
    EXPECT_EQ(rec().PendingCommand, QString()) << "the parser must not take a late listing";
}

struct ReadStopCase {
    const char* name;
    // Chooses the loader as well as the instrument: 6 goes to the text reader and other values to
    // the image reader.
    int32_t type;
    QByteArray request; // the line that asks for the calibration
};

class CalibrationReadStop : public ConnectTest, public ::testing::WithParamInterface<ReadStopCase> {};

// The 10 s waits for a combined instrument's image and for a Harrier-2's calibration text end
// within one pass of their poll when Stop is pressed, as the sensor's listings do.
TEST_P(CalibrationReadStop, StopEndsTheWaitAtOnce)
{
    const ReadStopCase c = GetParam();
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0);
    rec().Connected = -1;
    rec().InstType = c.type;
    after(1500, [this] { rec().ConnectStatus = kConnectStopped; });
    const bool loaded = c.type == 6 ? LoadCalFromMultiChannelInstrument(kSlot, view)
                                    : LoadCalFromRaptorInstrument(kSlot, view);
    EXPECT_FALSE(loaded);
    // The lower bound shows that the read was still waiting when Stop came, and did not give up
    // earlier for another reason.
    EXPECT_GE(clock.nowMs(), 1500);
    EXPECT_LE(clock.nowMs(), 1510);
    EXPECT_EQ(countSent(c.request), 1);
    EXPECT_NE(rec().PendingCommand, CommandName(c.type == 6 ? InstCommand::MultiCcal : InstCommand::DumpCfg));
}

INSTANTIATE_TEST_SUITE_P(Families, CalibrationReadStop,
                         ::testing::Values(ReadStopCase{"CombinedImage", 3, "dumpcfg"},
                                           ReadStopCase{"HarrierText", 6, "sendcal"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Connecting --------------------------------------------------------------------------

class DoConnectTest : public ConnectTest {
protected:
    // A Brillon-6 on Com 1 at 19200 with the given serial and configuration, answering its
    // calibration listings as SensorCalTest does.
    void sensorOnCom1(const QString& serial, const QString& config = QStringLiteral("T0"))
    {
        // Answers on whatever port and rate the query comes. That it is Com 1 at 19200 follows
        // from the choices set below, not from a check here.
        instrument = [this, serial, config](const Sent& s) {
            if (s.line == "ID")
                after(100, [=, this] { identify(QStringLiteral("Brillon-6"), serial, config); });
            // answerCal is read when the query arrives and is not copied when the instrument is
            // set up, so a test can switch it off after calling sensorOnCom1.
            if (s.line == "gcf" && answerCal)
                after(100, [this] {
                    rec().Cal->SerialNum = QStringLiteral("BR6-1234");
                    rec().Cal->CalTime = calTime;
                    rec().GcfReceived = -1;
                });
            if (s.line.startsWith("CCL,") && answerCal)
                after(100, [this] { rec().CclReceived = -1; });
            if (s.line.startsWith("CCF,") && answerCal)
                after(100, [this] { rec().CcfReceived = -1; });
        };
        choices.port = 1;
        choices.baud = 19200;
    }
    // The window has a calibration file of its own loaded.
    void loadedCalibration(int type, const QString& serial)
    {
        // Type and serial number are what a connection compares with the instrument it finds when
        // the calibration is not read from it. They are set here without any file behind them.
        rec().Cal = std::make_unique<CalibrationDataClass>();
        rec().Cal->DeviceType = type;
        rec().Cal->SerialNum = serial;
        rec().CalLoaded = -1;
    }

    ConnectChoices choices;
    bool answerCal = true;
    // Thirty days lies well below the 180 after which the operator is reminded, so tests that are
    // not about age see no reminder whatever the day they run.
    QDateTime calTime = QDateTime::currentDateTimeUtc().addDays(-30);
};

TEST_F(DoConnectTest, ReadingTheInstrumentsCalibrationConnectsAndSavesTheWindowsOwnTemporaryFile)
{
    // The instance number is global and goes into the name of the temporary file. It is set back
    // to 1 at the end because other tests build names from it too.
    InstanceNumber = 3;
    sensorOnCom1(QStringLiteral("BR6-1234"));
    ASSERT_TRUE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(rec().Connected, -1);
    EXPECT_EQ(rec().CalLoaded, -1);
    // After success the status stays at running, whereas the failed attempts below end at stopped.
    // Connected is what tells that the window has its instrument.
    EXPECT_EQ(rec().ConnectStatus, kConnectRunning);
    EXPECT_EQ(view.closes, 1);
    const QString temp = AddBackslash(settings.folder()) + QStringLiteral("temp3_1.cal");
    EXPECT_EQ(TempCalFileName(kSlot), temp);
    EXPECT_TRUE(QFile::exists(temp));
    EXPECT_EQ(QFile::permissions(temp) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions()) << "the user's alone";
    EXPECT_EQ(LastCalFile, temp);
    EXPECT_EQ(rec().Cal->SerialNum, QStringLiteral("BR6-1234"));
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("graph")));
    // The last value is the firmware, which is 0 because this type of sensor is not asked for its
    // version.
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("status:Brillon-6,BR6-1234,Detected,0")));
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_TRUE(ui.questions().isEmpty());
    // STOP went out before the calibration was asked for.
    EXPECT_EQ(linesSent().mid(0, 3), (QList<QByteArray>{"ID", "STOP", "gcf"}));
    InstanceNumber = 1;
}

// The temporary folder may be one others can write in: a link planted under the window's copy's
// name is not followed (the file it names stays as it was) and a pipe does not hold the connect
// up. The operator is told; the connection is made all the same, without the copy.
TEST_F(DoConnectTest, ALinkOrAPipeUnderTheWindowsCopysNameIsRefusedAndTold)
{
    InstanceNumber = 3;
    const QString temp = AddBackslash(settings.folder()) + QStringLiteral("temp3_1.cal");
    QTemporaryDir elsewhere;
    const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
    for (const auto& c : test::plantings(aim)) {
        SCOPED_TRACE(c.what);
        // Each round must start as the first one did: no messages, no last file, port closed and
        // window unconnected. Otherwise a message or file name of the round before could satisfy
        // or spoil the checks.
        ui.clear();
        LastCalFile.clear();
        ClosePort(kSlot);
        rec().Connected = 0;
        sensorOnCom1(QStringLiteral("BR6-1234"));
        c.plant(temp);
        const test::FileState aimBefore = test::fileState(aim);
        bool connected = false;
        // Opening a pipe for writing blocks until someone reads it, which the simulated clock
        // cannot end. The helper therefore makes a blocked connect a failed check.
        EXPECT_TRUE(test::returnsWithoutBlockingOn(temp, [&] { connected = DoConnect(kSlot, choices, view); }));
        EXPECT_TRUE(connected);
        EXPECT_EQ(rec().CalLoaded, -1);
        EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("The calibration could not be written to '") + temp +
                                           QStringLiteral("': ") + temp + c.refusal + QLatin1Char('.')});
        EXPECT_NE(LastCalFile, temp);
        EXPECT_EQ(test::fileState(aim), aimBefore);
        // What was planted must still be there: replacing it by a regular file would also leave
        // the target untouched, but is not the refusal expected here.
        EXPECT_TRUE(QFileInfo(temp).isSymLink() || test::isFifo(temp));
        // Removing a link removes the link and not the file it names, which clears the name for
        // the next planting.
        QFile::remove(temp);
    }
    InstanceNumber = 1;
}

TEST_F(DoConnectTest, TwoWindowsOfOneCopyKeepSeparateTemporaryCalibrationFiles)
{
    // Both parts of the name have to count: the slot keeps the windows of one running copy apart,
    // and the instance number keeps apart two copies that use the same slot.
    EXPECT_NE(TempCalFileName(0), TempCalFileName(1));
    const QString before = TempCalFileName(2);
    InstanceNumber = 2;
    EXPECT_NE(TempCalFileName(2), before);
    InstanceNumber = 1;
}

TEST_F(DoConnectTest, AFailedReadAsksToTryAgainAndYesRepeatsTheIdentification)
{
    sensorOnCom1(QStringLiteral("BR6-1234"));
    answerCal = false;
    // The answers are used in the order they are queued: 1 is Yes, 0 the second button and -1
    // Cancel. The first starts another round and the second ends the attempt.
    ui.queueAnswer(1);  // Yes
    ui.queueAnswer(-1); // Cancel
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.questions(), (QStringList{QStringLiteral("Some calibration information did not load properly.  Try again?"),
                                           QStringLiteral("Some calibration information did not load properly.  Try again?")}));
    // A retry starts again with the query for identification, not just with the calibration
    // listings, so two questions go with two "ID" lines.
    EXPECT_EQ(countSent("ID"), 2);
    EXPECT_FALSE(link().portOpen());
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    EXPECT_EQ(rec().Connected, 0);
}

TEST_F(DoConnectTest, AnInstrumentOfAnotherTypeThanTheLoadedCalibrationIsRefused)
{
    sensorOnCom1(QStringLiteral("BR6-1234"));
    // Type 3 is loaded while the sensor found is type 0. The mismatch counts because reading the
    // calibration from the instrument, which would replace the loaded one, is switched off next.
    loadedCalibration(3, QStringLiteral("MR040407"));
    choices.loadCalFromInstrument = false;
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral(
                               "The current calibration file type (Merlin) does not match the detected instrument "
                               "(Brillon-6).  Load an appropriate calibration file, or select the 'Load Calibration "
                               "from Instrument' option.")});
    EXPECT_EQ(rec().Connected, 0);
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    EXPECT_FALSE(link().portOpen());
}

TEST_F(DoConnectTest, WithoutACalibrationAndWithoutReadingOneTheConnectionIsRefused)
{
    sensorOnCom1(QStringLiteral("BR6-1234"));
    choices.loadCalFromInstrument = false;
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No calibration file is loaded.  Load an appropriate calibration "
                                                      "file, or select the 'Load Calibration from Instrument' option.")});
    EXPECT_FALSE(link().portOpen());
}

// Two spellings of a serial number and whether they must be taken for different units. The
// instrument's comes from its identification, the other from the loaded calibration.
struct SerialCase {
    const char* name;
    const char* instrument;
    const char* calibration;
    bool asks;
};

class SerialMatch : public DoConnectTest, public ::testing::WithParamInterface<SerialCase> {};

// The whole unit identity is compared: the same last digit is not the same unit.
TEST_P(SerialMatch, TheQuestionComesOnlyForAnotherUnit)
{
    const SerialCase c = GetParam();
    sensorOnCom1(QString::fromLatin1(c.instrument));
    loadedCalibration(0, QString::fromLatin1(c.calibration));
    choices.loadCalFromInstrument = false;
    // Queued for all cases. Where no question comes it stays unused, and the number of questions
    // below is what tells the cases apart.
    ui.queueAnswer(0); // Use Current
    EXPECT_TRUE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.questions().size(), c.asks ? 1 : 0);
    EXPECT_EQ(rec().Connected, -1);
}

INSTANTIATE_TEST_SUITE_P(Serials, SerialMatch,
                         ::testing::Values(SerialCase{"SameUnit", "BR6-123", "BR6-123", false},
                                           SerialCase{"LeadingZeros", "BR6-123", "BR6-0123", false},
                                           SerialCase{"CaseOfTheCode", "BR6-123", "br6-123", false},
                                           SerialCase{"UnknownSerial", "BR6-123", "unknown", false},
                                           SerialCase{"SameLastDigit", "BR6-123", "BR6-453", true},
                                           SerialCase{"SameUnitNumberOtherMonth", "BR0404-07", "BR0405-07", true},
                                           SerialCase{"OtherUnit", "BR6-123", "BR6-124", true},
                                           SerialCase{"CombinedUnitPadding", "MR040407", "MR04047", false},
                                           SerialCase{"CombinedOtherMonth", "MR040407", "MR040507", true},
                                           SerialCase{"CombinedOtherUnit", "MR040407", "MR040417", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoConnectTest, SelectCalLeavesTheWindowUnconnectedWithThePortOpenForANewAttempt)
{
    sensorOnCom1(QStringLiteral("BR6-123"));
    loadedCalibration(0, QStringLiteral("BR6-453"));
    choices.loadCalFromInstrument = false;
    // The first button, which asks the window to select a file. The hook agrees by default, so
    // this is the path where a new calibration has been chosen.
    ui.queueAnswer(1); // Select Cal
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions().first(),
              QStringLiteral("The connected instrument's serial number (BR6-123) does not match the currently loaded "
                             "calibration (BR6-453).  Do you wish to select a different calibration?"));
    ASSERT_EQ(ui.events().first().extra, (QStringList{QStringLiteral("Select Cal"), QStringLiteral("Use Current"), QString()}));
    EXPECT_TRUE(hooks.calls.contains(QStringLiteral("selectCal")));
    EXPECT_EQ(rec().Connected, 0);
    // The attempt is over: the dialog shows " Port open, no instrument" with its choices usable,
    // not a running attempt with a Stop button.
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    // Unlike the other unsuccessful ends with a single port, this one keeps the port open, because
    // the operator has just chosen a calibration and is expected to connect again.
    EXPECT_TRUE(link().portOpen());
    EXPECT_EQ(view.closes, 0);
}

TEST_F(DoConnectTest, ACancelledCalibrationSelectionEndsTheAttempt)
{
    sensorOnCom1(QStringLiteral("BR6-123"));
    loadedCalibration(0, QStringLiteral("BR6-453"));
    choices.loadCalFromInstrument = false;
    // The same question and the same answer as in the test before, but the selection itself is
    // cancelled. That alone turns an open port into a closed one.
    hooks.selectAnswer = false;
    ui.queueAnswer(1);
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    EXPECT_FALSE(link().portOpen());
}

TEST_F(DoConnectTest, ACombinedInstrumentWithOlderFirmwareCannotGiveItsCalibration)
{
    instrument = [this](const Sent& s) {
        if (s.line == "ID")
            after(100, [this] { identify(QStringLiteral("Merlin"), QStringLiteral("MR0401")); });
        if (s.line == "VER")
            after(100, [this] { rec().FirmwareVersion = QStringLiteral("1.2"); });
    };
    choices.port = 1;
    choices.baud = 19200;
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral(
                               "The detected instrument has older firmware that does not support internal calibration "
                               "data.  Use the Select Calibration File command under the File menu to load a suitable "
                               "calibration.")});
    // The choice is changed in the caller's own object and cleared in the dialog too, so the next
    // attempt does not ask this instrument for the same thing again.
    EXPECT_FALSE(choices.loadCalFromInstrument);
    EXPECT_EQ(view.loadCalCleared, 1);
    EXPECT_FALSE(link().portOpen());
    EXPECT_EQ(countSent("dumpcfg"), 0);
}

TEST_F(DoConnectTest, AShutterThatNeverReportsIsGivenUpAndTheConnectionGoesOn)
{
    sensorOnCom1(QStringLiteral("BR6-1234"), QStringLiteral("T1"));
    // The capture copies the present instrument before the assignment replaces it, so the new
    // function calls the old one and not itself.
    instrument = [this, inner = instrument](const Sent& s) {
        inner(s);
        if (s.line == "STOP")
            after(200, [this] { rec().State = 13; }); // "Closing shutter", and never "..done"
    };
    ASSERT_TRUE(DoConnect(kSlot, choices, view));
    EXPECT_TRUE(view.statuses.contains(QStringLiteral("Waiting for shutter")));
    // Identification 4 s, the shutter pause 1 s, then the shutter's limit.
    EXPECT_GE(clock.nowMs(), 4000 + 1000 + kShutterWaitMs);
    // The 3000 ms on top leave room for the calibration read that follows: 17 queries answered
    // after 100 ms each take about 1.7 seconds plus the polls.
    EXPECT_LT(clock.nowMs(), 4000 + 1000 + kShutterWaitMs + 3000);
}

TEST_F(DoConnectTest, StopDuringTheShutterWaitEndsTheAttempt)
{
    sensorOnCom1(QStringLiteral("BR6-1234"), QStringLiteral("T1"));
    instrument = [this, inner = instrument](const Sent& s) {
        inner(s);
        if (s.line == "STOP")
            after(200, [this] { rec().State = 13; });
    };
    // Identification ends at 4000 ms and the shutter pause at 5000, so 8000 lies in the wait for
    // the shutter. That no "gcf" was sent confirms the attempt had not got past it.
    after(8000, [this] { rec().ConnectStatus = kConnectStopped; });
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_LE(clock.nowMs(), 8010);
    EXPECT_FALSE(link().portOpen());
    EXPECT_EQ(countSent("gcf"), 0);
}

TEST_F(DoConnectTest, ASensorWithoutAShutterHasNoShutterPause)
{
    sensorOnCom1(QStringLiteral("BR6-1234"), QStringLiteral("T0"));
    ASSERT_TRUE(DoConnect(kSlot, choices, view));
    qint64 stopAt = -1, gcfAt = -1;
    for (const Sent& s : sent) {
        // Only the first of each line is taken, so the difference measures the gap between
        // stopping the sensor and asking for its calibration.
        if (s.line == "STOP" && stopAt < 0)
            stopAt = s.at;
        if (s.line == "gcf" && gcfAt < 0)
            gcfAt = s.at;
    }
    // Two polls at most. The pause for a sensor with a shutter takes a full second, so it could
    // not hide in this gap.
    EXPECT_LE(gcfAt - stopAt, 20);
}

TEST_F(DoConnectTest, ASilentSinglePortIsReportedAndClosedWhenTheDialogIsShown)
{
    choices.port = 2;
    choices.baud = 9600;
    // With the dialog on screen the operator gets the long message with hints for the one port
    // chosen, and the port is closed afterwards.
    view.visible = true;
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral(
                               "No instrument was detected.  If an instrument is connected but asleep, it may connect "
                               "on a second attempt.  If not, check your connections and be sure the port and baud "
                               "rate are correct.")});
    EXPECT_FALSE(link().portOpen());
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
}

TEST_F(DoConnectTest, APortThatCannotBeOpenedIsNamedInTheMessage)
{
    factory.setBusy(QStringLiteral("/dev/fake3"));
    choices.port = 3;
    choices.baud = 9600;
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    ASSERT_EQ(ui.errors().size(), 1);
    // Only the start is compared, because what follows the port number is the reason given by the
    // failed opening.
    EXPECT_TRUE(ui.errors().first().startsWith(QStringLiteral("Port 3 could not be opened. ")));
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
}

TEST_F(DoConnectTest, ASearchThatFindsNothingLeavesTheLastPortOpen)
{
    choices.search = true;
    choices.searchPorts = {2};
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No instrument was detected.")});
    EXPECT_TRUE(link().portOpen());
    // The port is still at the last rate tried. A search ends differently here from a single port,
    // which is closed after the message.
    EXPECT_EQ(port().baud(), 4800);
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    EXPECT_EQ(clock.nowMs(), 5 * 3000);
}

TEST_F(DoConnectTest, StopDuringASearchClosesThePortWithoutAMessage)
{
    choices.search = true;
    choices.searchPorts = {1, 2, 3};
    // Falls in the third probe, which runs from 6000 to 9000 ms. Stopping is the operator's own
    // doing, so no message about a missing instrument follows.
    after(7000, [this] { rec().ConnectStatus = kConnectStopped; });
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_LE(clock.nowMs(), 7010);
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_FALSE(link().portOpen());
}

// The age of the stored calibration in whole days and whether it is old enough for the reminder.
// The limit itself does not count: 180 is silent and 181 reminds.
struct AgeCase {
    const char* name;
    int ageDays;       // -1: no calibration time
    bool reminded;
};

class CalAge : public DoConnectTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(CalAge, AnOldCalibrationReadFromTheInstrumentRemindsTheOperator)
{
    const AgeCase c = GetParam();
    const QDateTime now(QDate(2025, 3, 1), QTime(10, 0));
    // A fixed date makes the age exact. With the real clock a test at the 180-day limit could tip
    // over to the next day.
    SetConnectDateClock([now] { return now; });
    // The age is taken off the same moment the clock returns, so 181 means 181 full days. A
    // missing date is played by an invalid time, which must not be read as a very old one.
    calTime = c.ageDays < 0 ? QDateTime() : now.toUTC().addDays(-c.ageDays);
    sensorOnCom1(QStringLiteral("BR6-1234"));
    ASSERT_TRUE(DoConnect(kSlot, choices, view));
    SetConnectDateClock({});
    QStringList reminders;
    // Only messages of the choice kind are collected, as that is the kind the reminder uses. Other
    // events of the attempt do not disturb the comparison.
    for (const auto& e : ui.events())
        if (e.kind == ScriptedInteraction::Kind::Choice)
            reminders << e.text;
    if (c.reminded) {
        EXPECT_EQ(reminders, QStringList{QStringLiteral("The calibration stored in this instrument is %1 days old.  "
                                                        "Orvik recommends calibration every six months or 200 hours "
                                                        "of operation.").arg(c.ageDays)});
        // The date of the reminder is kept under the instrument's serial number, so it belongs to
        // the unit and not to the window.
        EXPECT_TRUE(HasSetting(QStringLiteral("BR6-1234"), QStringLiteral("RemindDate")));
    } else {
        EXPECT_TRUE(reminders.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Ages, CalAge,
                         ::testing::Values(AgeCase{"NoDate", -1, false}, AgeCase{"Days179", 179, false}, AgeCase{"Days180", 180, false},
                                           AgeCase{"Days181", 181, true}, AgeCase{"Days400", 400, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Waiting for the outgoing text --------------------------------------------------------

TEST_F(ConnectTest, WaitForOutputEndsWhenTheTextHasLeftAndThePortHasSentIt)
{
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0);
    // Two things have to be finished: the text queued in the link and the bytes the port still
    // holds. The text leaves on the first pass, but the port reports 5 bytes until 300 ms, and the
    // wait must last until then.
    port().setBytesToWrite(5);
    link().queueOutput("STOP\r");
    after(300, [this] { port().setBytesToWrite(0); });
    EXPECT_EQ(WaitForOutput(kSlot), WaitOutcome::Done);
    EXPECT_GE(clock.nowMs(), 300);
    EXPECT_LE(clock.nowMs(), 310);
}

TEST_F(ConnectTest, WaitForOutputIsBoundedAndHonoursStop)
{
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0);
    port().setBytesToWrite(5); // never drains
    EXPECT_EQ(WaitForOutput(kSlot, 2000), WaitOutcome::TimedOut);
    EXPECT_EQ(clock.nowMs(), 2000);
    bool stop = false;
    // The clock already stands at 2000 after the first wait, so this comes at 2500, and 2510 below
    // is one poll later.
    after(500, [&] { stop = true; });
    EXPECT_EQ(WaitForOutput(kSlot, -1, [&] { return stop; }), WaitOutcome::Cancelled);
    EXPECT_LE(clock.nowMs(), 2510);
}

TEST_F(ConnectTest, WaitForOutputGivesUpAtOnceOnAClosedPortWithTextWaiting)
{
    link().queueOutput("STOP\r");
    // On a closed port nothing can carry the text away, so waiting would gain nothing. The result
    // is Cancelled and not TimedOut, and no time has passed.
    EXPECT_EQ(WaitForOutput(kSlot), WaitOutcome::Cancelled);
    EXPECT_EQ(clock.nowMs(), 0);
}

// ---- Early ends leave the record sound ---------------------------------------------------

TEST_F(ConnectTest, ASearchWhosePortsCannotBeOpenedIgnoresAnEarlierIdentification)
{
    // The window was identified once before; the flag from then is still set.
    rec().IdReceived = -1;
    rec().InstModel = QStringLiteral("Brillon-6");
    factory.setBusy(QStringLiteral("/dev/fake1"));
    ConnectChoices choices;
    choices.search = true;
    choices.searchPorts = {1};
    // The earlier flag alone would make the search report an instrument it has not heard from. A
    // port that does not open must not reach the point where that flag is looked at.
    EXPECT_FALSE(ScanPorts(kSlot, choices, view));
    EXPECT_FALSE(link().portOpen());
    EXPECT_FALSE(view.statuses.contains(QStringLiteral(" Brillon-6 found")));
}

TEST_F(DoConnectTest, ASearchOverPortsThatCannotBeOpenedFindsNoInstrument)
{
    // Here the stale flag would lead further: reading the calibration is on by default, so a
    // believed identification would end in a failed read and a question to try again.
    rec().IdReceived = -1;
    factory.setBusy(QStringLiteral("/dev/fake1"));
    factory.setBusy(QStringLiteral("/dev/fake2"));
    choices.search = true;
    choices.searchPorts = {1, 2};
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No instrument was detected.")});
    EXPECT_TRUE(ui.questions().isEmpty()) << "no calibration is read from a port that never opened";
    EXPECT_EQ(clock.nowMs(), 0);
    EXPECT_EQ(rec().Connected, 0);
}

// One early end of the calibration read: a listing that does not come, Stop, or the loss of the
// port, with the latest time at which the read may return.
struct ListingEndCase {
    const char* name;
    SensorTiming timing;
    qint64 stopAt; // ms; -1 never
    qint64 lostAt; // ms; -1 never
    qint64 endBy;  // the read has given up by then
};

class UnansweredListing : public SensorCalTest, public ::testing::WithParamInterface<ListingEndCase> {};

// However the calibration read of a sensor ends early, the query it gave up on is no longer
// pending: a late listing is not read into the calibration or taken for another query's reply.
TEST_P(UnansweredListing, IsNoLongerPending)
{
    const ListingEndCase c = GetParam();
    connectedSensor(0);
    playSensor(c.timing);
    if (c.stopAt >= 0)
        after(c.stopAt, [this] { rec().ConnectStatus = kConnectStopped; });
    if (c.lostAt >= 0)
        after(c.lostAt, [this] {
            // The device goes first and the port is closed after it, in one action, so the code
            // under test does not run between the two and sees the loss as a whole.
            port().vanish();
            ClosePort(kSlot); // what the tick does with a port that went away
        });
    EXPECT_FALSE(LoadCalFromBRInstrument(kSlot, view));
    EXPECT_EQ(rec().PendingCommand, QString());
    EXPECT_LE(clock.nowMs(), c.endBy);
    EXPECT_TRUE(ui.errors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ends, UnansweredListing,
                         ::testing::Values(ListingEndCase{"GcfTimesOut", {-1, 100, 100}, -1, -1, 5010},
                                           ListingEndCase{"CclTimesOut", {100, -1, 100}, -1, -1, 5200},
                                           ListingEndCase{"CcfTimesOut", {100, 100, -1}, -1, -1, 5300},
                                           ListingEndCase{"StopDuringGcf", {-1, 100, 100}, 2000, -1, 2010},
                                           ListingEndCase{"StopDuringCcl", {100, -1, 100}, 1500, -1, 1510},
                                           ListingEndCase{"PortLostDuringGcf", {-1, 100, 100}, -1, 2000, 2010},
                                           ListingEndCase{"PortLostDuringCcf", {100, 100, -1}, -1, 1500, 1510}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SensorCalTest, AChannelQueryIsNeverSentToAWindowThatLostItsPort)
{
    connectedSensor(1);
    // The global listing and the loss arrive in the same tick.
    instrument = [this](const Sent& s) {
        // The flag and the loss appear in one pass. A read that looked only at the flag would take
        // the listing as complete and go on to send the query for channel 1.
        if (s.line == "gcf")
            after(100, [this] {
                rec().GcfReceived = -1;
                rec().PendingCommand.clear();
                ClosePort(kSlot);
            });
    };
    int dialogs = 0;
    // Counts how often the link asks for the connect dialog. Returning false plays a dialog that
    // did not lead to a connection.
    struct Hooks : LinkHooks {
        int* dialogs;
        bool showConnectDialog(int) override
        {
            ++*dialogs;
            return false;
        }
    } linkHooks;
    linkHooks.dialogs = &dialogs;
    link().setHooks(&linkHooks);
    EXPECT_FALSE(LoadCalFromBRInstrument(kSlot, view));
    // The hooks are a local object, so the link must let go of them before this test returns.
    link().setHooks(nullptr);
    EXPECT_EQ(dialogs, 0) << "the connect dialog must not open inside a connection";
    EXPECT_EQ(countSent("CCL,1"), 0);
    EXPECT_EQ(rec().PendingCommand, QString());
}

// One way for a whole attempt to fail, with the messages and the number of retry questions the
// operator should see for it.
struct AttemptEndCase {
    const char* name;
    bool search;
    bool answerId;      // a Brillon-6 answers ID on Com 1 at 19200
    bool answerCal;
    qint64 stopAt;      // -1 never
    QStringList errors; // messages shown
    int questions;      // retry questions (each answered Cancel)
};

class AttemptEnd : public DoConnectTest, public ::testing::WithParamInterface<AttemptEndCase> {};

// Every unsuccessful end of a connection attempt leaves nothing pending (a late answer is read
// as a line, not as the reply of a command nobody waits for) and the attempt no longer running.
TEST_P(AttemptEnd, LeavesNoCommandPendingAndTheAttemptOver)
{
    const AttemptEndCase c = GetParam();
    if (c.answerId)
        sensorOnCom1(QStringLiteral("BR6-1234"));
    choices.port = 1;
    choices.baud = 19200;
    choices.search = c.search;
    choices.searchPorts = {1};
    answerCal = c.answerCal;
    if (c.stopAt >= 0)
        after(c.stopAt, [this] { rec().ConnectStatus = kConnectStopped; });
    // The silent single port is expected to give its long message, which belongs to a visible
    // dialog. The other cases run with it visible as well.
    view.visible = true;
    // Exactly as many answers as questions expected, each Cancel, so the attempt ends at the first
    // refusal and does not begin another round.
    for (int i = 0; i < c.questions; ++i)
        ui.queueAnswer(-1);
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(rec().PendingCommand, QString());
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    EXPECT_EQ(rec().Connected, 0);
    EXPECT_EQ(ui.errors(), c.errors);
    EXPECT_EQ(ui.questions().size(), c.questions);
}

// The message for one chosen port, with hints on what to check. A search that finds nothing shows
// only the first sentence.
const QString kSilentSingle = QStringLiteral(
    "No instrument was detected.  If an instrument is connected but asleep, it may connect on a second attempt.  If "
    "not, check your connections and be sure the port and baud rate are correct.");

INSTANTIATE_TEST_SUITE_P(
    Ends, AttemptEnd,
    ::testing::Values(AttemptEndCase{"SearchFindsNothing", true, false, true, -1, {QStringLiteral("No instrument was detected.")}, 0},
                      AttemptEndCase{"SilentSinglePort", false, false, true, -1, {kSilentSingle}, 0},
                      AttemptEndCase{"StopWhileIdentifying", false, false, true, 500, {}, 0},
                      AttemptEndCase{"StopWhileWaitingForTheAnswer", false, false, true, 2000, {}, 0},
                      AttemptEndCase{"StopDuringTheCalibrationRead", false, true, false, 5000, {}, 0},
                      AttemptEndCase{"RetryRefused", false, true, false, -1, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An instrument that gets as far as its case needs, and the moment the port is lost. An empty
// model leaves the identification query unanswered.
struct LostCase {
    const char* name;
    QString model;  // "" for a silent port
    QString serial;
    bool answerVer;
    qint64 lostAt;
};

class PortLostWhileConnecting : public DoConnectTest, public ::testing::WithParamInterface<LostCase> {};

// A port that goes away during any wait of the attempt ends it within one pass: the window has
// told the operator (its own message), so the attempt adds none, asks no retry and leaves the
// record unconnected with nothing pending.
TEST_P(PortLostWhileConnecting, EndsTheAttemptQuietly)
{
    const LostCase c = GetParam();
    instrument = [this, c](const Sent& s) {
        if (s.line == "ID" && !c.model.isEmpty())
            after(100, [this, c] { identify(c.model, c.serial); });
        if (s.line == "VER" && c.answerVer)
            after(100, [this] { rec().FirmwareVersion = QStringLiteral("2.1"); });
        // No calibration listing, image or text ever comes.
    };
    choices.port = 1;
    choices.baud = 19200;
    view.visible = true;
    ui.queueAnswer(1); // a retry question, should one wrongly come
    // Scheduled before the attempt begins, at clock 0, so lostAt is both the delay and the
    // absolute time used for the limit below.
    after(c.lostAt, [this] {
        port().vanish();
        ClosePort(kSlot);
    });
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    EXPECT_LE(clock.nowMs(), c.lostAt + 10);
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(rec().PendingCommand, QString());
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    EXPECT_EQ(rec().Connected, 0);
    EXPECT_FALSE(link().portOpen());
    // A read cut off halfway must not leave the window claiming a calibration, even though some
    // cases had already begun to ask for it.
    EXPECT_EQ(rec().CalLoaded, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, PortLostWhileConnecting,
    ::testing::Values(LostCase{"FirstSecond", QStringLiteral("Brillon-6"), QStringLiteral("BR6-1234"), false, 500},
                      LostCase{"AnswerWait", QString(), QString(), false, 2000},
                      LostCase{"FirmwareWait", QStringLiteral("Merlin"), QStringLiteral("MR040407"), false, 2000},
                      LostCase{"SensorListings", QStringLiteral("Brillon-6"), QStringLiteral("BR6-1234"), false, 4500},
                      LostCase{"CombinedImage", QStringLiteral("Merlin"), QStringLiteral("MR040407"), true, 3000},
                      LostCase{"HarrierText", QStringLiteral("Harrier-2"), QStringLiteral("HV0001"), true, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace connect_test
