// The sampling options model: what each family shows, the load from the instrument, the rule
// that keeps rate and period reciprocal, and the exact text Apply hands to the port. The
// instrument's side is played on every yield of the wait clock: the outgoing text is drained to
// the in-memory port, and a pending query is answered by filling the record as the reply parser
// would.
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/InstCommand.h"
#include "link/TickTestSupport.h"
#include "operations/SamplingOptions.h"

#include <QLocale>

#include <functional>
#include <memory>

using namespace qm;

namespace sampling_options_test {

constexpr int kSlot = 2;

// load() and apply() block on the wait clock, and the fixture's yield callback answers their
// queries from reported, fl1 and fl2. A test therefore sets these fields before it calls load().
class SamplingOptionsTest : public test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        setWaitClock(&clock);
        ui.install();
        clock.onYield = [this](qint64) { playInstrument(); };
    }
    void TearDown() override
    {
        // The global pointer has to be cleared before the clock member is destroyed. The default
        // locale belongs to the whole process, so the German one set by a test below must not
        // reach the tests after it.
        setWaitClock(nullptr);
        QLocale::setDefault(QLocale::c());
        TickTest::TearDown();
    }

    // A connected window whose instrument reports `params`.
    FakeSerialPort& connect(int type, const QString& config = QStringLiteral("T0"),
                            const QString& firmware = QStringLiteral("1.82"), int lambda6 = 0, int lambda7 = 0)
    {
        FakeSerialPort& port = openWindow(kSlot, 1, 19200, type);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.InstConfig = config;
        rec.FirmwareVersion = firmware;
        // A new calibration for each connection keeps wavelengths of an earlier case out. A
        // wavelength of 0 is not entered, which stands for an instrument without that channel.
        rec.Cal = std::make_unique<CalibrationDataClass>();
        if (lambda6)
            rec.Cal->setLambda(6, lambda6);
        if (lambda7)
            rec.Cal->setLambda(7, lambda7);
        return port;
    }

    // Draining comes first and also happens when the instrument is silent, so a query reaches the
    // port even if no reply follows. At most one query is answered per yield. Clearing
    // PendingCommand is part of the answer, as the reply parser would do it.
    void playInstrument()
    {
        LinkFor(kSlot).drainOutput(1 << 20);
        if (silent)
            return;
        WindowRecord& rec = WindowRecords(kSlot);
        if (PendingIs(rec, InstCommand::GetSampleParams)) {
            rec.SampleParams = reported;
            rec.SampleParamsReceived = -1;
            rec.PendingCommand.clear();
        } else if (PendingIs(rec, InstCommand::Fl)) {
            // The fluorescence reply goes into its own two fields but raises the same received
            // flag as the sampling parameters, so the two queries have to be answered one after
            // the other.
            rec.Fl1Pending = fl1;
            rec.Fl2Pending = fl2;
            rec.SampleParamsReceived = -1;
            rec.PendingCommand.clear();
        }
    }

    // What Apply wrote before the reload's query.
    static QByteArray applied(const QByteArray& written, const QByteArray& reloadQuery)
    {
        // Apply ends with a fresh load, whose query is cut off here: "LOG,
        // 1,0,1,0,0,0,10,60,0\rLOG\r" with the query "LOG\r" leaves the text up to the first
        // carriage return, included. If the query is missing, the marked text cannot match an
        // expectation and shows in the failure what was written.
        if (!written.endsWith(reloadQuery))
            return "<no reload: " + written + ">";
        return written.left(written.size() - reloadQuery.size());
    }

    FakeWaitClock clock;
    ScriptedInteraction ui;
    // What the instrument will report at the next load; changing it afterwards has no effect on a
    // model already loaded.
    SampleParams reported = standardParams();
    int fl1 = 1;
    int fl2 = 0;
    bool silent = false;

    // Flags use -1 for true. On a Brillon these values go out as "LOG, 1,0,1,0,0,0,10,60,0":
    // period, delay, sleep when full, automatic start, burst mode, warm-up, burst length, burst
    // cycle, total duration.
    static SampleParams standardParams()
    {
        SampleParams p;
        p.SamplePeriod = 1;
        p.StartDelay = 0;
        p.SleepOnMemoryFull = -1;
        p.AutoStart = 0;
        p.BurstMode = 0;
        p.WarmupTime = 0;
        p.BurstLength = 10;
        p.BurstCycle = 60;
        p.TotalDuration = 0;
        return p;
    }
};

// ---- Apply: family x firmware x options -> exact text ------------------------------------------

struct ApplyCase {
    const char* name;
    int type;
    const char* config;
    const char* firmware;
    // 0 stands for a channel the instrument lacks, and no fl line is expected for it.
    int lambda6, lambda7;
    std::function<void(SampleParams&)> report; // changes to the standard reported settings
    // Runs after the load and before Apply, as the operator's changes to the loaded settings.
    std::function<void(SamplingOptionsModel&)> edit;
    QByteArray expected; // everything Apply queued, in order
};

// Each case reports settings, loads them, edits the model and compares the bytes of Apply with the
// expected text. The order of commands is part of the expectation: the fl lines precede the LOG
// line, except with time-sharing, where the LOG line with its period goes first.
TEST_F(SamplingOptionsTest, ApplyQueuesTheFamilysExactText)
{
    const auto none = [](SampleParams&) {};
    const auto keep = [](SamplingOptionsModel&) {};
    const QList<ApplyCase> cases = {
        {"Brillon-6 fl only, no channel 7, period 1, nonvolatile", TypeBrillon6, "T0", "1.82", 470, 0, none,
         [](SamplingOptionsModel& m) { m.setNonvolatile(true); },
         "fl470,1\rLOG, 1,0,1,0,0,0,10,60,0\rSTORELOG\rSTOREFL\r"},
        {"Brillon-6 both channels, bb only and fl only", TypeBrillon6, "T0", "1.82", 470, 532, none,
         [](SamplingOptionsModel& m) { m.setFluorescence(0, 0); m.setFluorescence(1, 1); },
         "fl470,0\rfl532,1\rLOG, 1,0,1,0,0,0,10,60,0\r"},
        {"Brillon-6 time-share at period 0.5: LOG line first, no question", TypeBrillon6, "T0", "1.82", 470, 0, none,
         [](SamplingOptionsModel& m) { m.setFluorescence(0, 2); m.editRate(1, QStringLiteral("0.5")); },
         "LOG, .5,0,1,0,0,0,10,60,0\rfl470,2\r"},
        {"Brillon-4 without shutter, every box edited", TypeBrillon4, "T0", "1.82", 0, 0, none,
         [](SamplingOptionsModel& m) {
             // Every value differs from the standard report, so a box that was not sent shows in
             // the LOG line. The cycle 0.5 goes out as .5, without its leading zero.
             m.editRate(1, QStringLiteral("2"));
             m.setDelay(QStringLiteral("30"));
             m.setSleepOnFull(false);
             m.setAutoStart(true);
             m.setBurstMode(true);
             m.setWarmup(QStringLiteral("5"));
             m.setBurstLength(QStringLiteral("20"));
             m.setBurstCycle(QStringLiteral("0.5"));
             m.setTotalDuration(QStringLiteral("48"));
             m.setNonvolatile(true);
         },
         "LOG, 2,30,0,1,1,5,20,.5,48\rSTORELOG\r"},
        {"shutter model, firmware 1.80: automatic and time, line ends with a comma", TypeBrillon4, "T1", "1.80", 0, 0,
         [](SampleParams& p) {
             // In this older form the line carries automatic as 1 and the time as 5; the enabled
             // flag and the direction are reported but do not appear in it.
             p.ShutterEnabled = -1;
             p.ShutterAutoOpen = -1;
             p.ShutterCloseTime = 5;
             p.ShutterClockwise = -1;
         },
         keep, "LOG, 1,0,1,0,0,0,10,60,0\rshutter,1,5,\r"},
        {"shutter model, firmware 1.81: enabled, automatic, time, direction", TypeBrillon2, "T2", "1.81", 0, 0,
         [](SampleParams& p) {
             // Gives 1 for enabled, 0 for automatic, 2.5 for the time and CW for the direction, so
             // the added flag comes first and the direction last.
             p.ShutterEnabled = -1;
             p.ShutterAutoOpen = 0;
             p.ShutterCloseTime = 2.5f;
             p.ShutterClockwise = -1;
         },
         keep, "LOG, 1,0,1,0,0,0,10,60,0\rshutter,1,0,2.5,CW\r"},
        {"shutter model, firmware 2.0, counter-clockwise and disabled", TypeBrillon2, "T2", "2.0", 0, 0,
         [](SampleParams& p) {
             p.ShutterEnabled = -1;
             p.ShutterAutoOpen = -1;
             p.ShutterCloseTime = 5;
         },
         [](SamplingOptionsModel& m) {
             // Both edits override the report: enabled becomes 0, and direction 1 is sent as CCW.
             m.setShutterEnabled(false);
             m.setShutterDirection(1);
         },
         "LOG, 1,0,1,0,0,0,10,60,0\rshutter,0,1,5,CCW\r"},
        {"Harrier-2: shorter LOG line ending with a comma, STORELOG", TypeHarrier2, "", "1.05", 0, 0,
         [](SampleParams& p) {
             // The line has no field for sleep or total duration: 2 is the period, 5 the delay, 1
             // the automatic start, 0 the burst mode, 30 the warm-up, then 10 and 60 for burst
             // length and cycle.
             p.SamplePeriod = 2;
             p.StartDelay = 5;
             p.AutoStart = -1;
             p.WarmupTime = 30;
         },
         [](SamplingOptionsModel& m) { m.setNonvolatile(true); }, "LOG,2,5,1,0,30,10,60,\rSTORELOG\r"},
        {"Merlin, burst off, hexadecimal", TypeMerlin, "", "2.10", 0, 0,
         [](SampleParams& p) {
             // With burst mode off, no burst length or cycle is sent, just BURST,0.
             p.SamplePeriod = 2;
             p.StartDelay = 5;
             p.DataFormatHex = 1;
         },
         keep, "PERIOD,2\rSTARTDELAY,5\rBURST,0\rDATAFORMAT,H\r"},
        {"Osprey switched to decimal", TypeOsprey, "", "2.10", 0, 0, none,
         [](SamplingOptionsModel& m) { m.setDataFormat(0); }, "PERIOD,1\rSTARTDELAY,0\rBURST,0\rDATAFORMAT,D\r"},
        {"Merlin burst, stored cycle 10, new cycle 5: length first", TypeMerlin, "", "2.10", 0, 0,
         [](SampleParams& p) {
             // The order of the two burst commands depends on the cycle the instrument holds. The
             // new cycle 5 is below the stored 10, so the length goes first; in the next case the
             // cycle is not lowered and goes first itself.
             p.BurstMode = -1;
             p.BurstCycle = 10;
             p.BurstLength = 3;
         },
         [](SamplingOptionsModel& m) { m.setBurstCycle(QStringLiteral("5")); },
         "BURSTLENGTH,3\rBURSTCYCLE,5\rPERIOD,1\rSTARTDELAY,0\rBURST,1\rDATAFORMAT,D\r"},
        {"Merlin burst, stored cycle 10, new cycle 10: cycle first", TypeMerlin, "", "2.10", 0, 0,
         [](SampleParams& p) {
             p.BurstMode = -1;
             p.BurstCycle = 10;
             p.BurstLength = 3;
         },
         keep, "BURSTCYCLE,10\rBURSTLENGTH,3\rPERIOD,1\rSTARTDELAY,0\rBURST,1\rDATAFORMAT,D\r"},
        {"Raptor burst values rounded half to even", TypeRaptor, "", "2.10", 0, 0,
         [](SampleParams& p) { p.BurstCycle = 1; },
         [](SamplingOptionsModel& m) {
             // Half to even takes 2.5 down to 2 and 3.5 up to 4; rounding halves upward would send
             // a length of 3. The new cycle is above the stored 1, so it goes before the length.
             m.setBurstMode(true);
             m.setBurstLength(QStringLiteral("2.5"));
             m.setBurstCycle(QStringLiteral("3.5"));
         },
         "BURSTCYCLE,4\rBURSTLENGTH,2\rPERIOD,1\rSTARTDELAY,0\rBURST,1\rDATAFORMAT,D\r"},
        {"8 records a second: the exact period, not the box's .13", TypeBrillon2, "T0", "1.82", 0, 0, none,
         [](SamplingOptionsModel& m) {
             // 1/8 is 0.125, which the period box shows as 0.13. Leaving the rate box must not
             // replace the exact period by the shown one.
             m.editRate(0, QStringLiteral("8"));
             m.leaveRateBox();
         },
         "LOG, .125,0,1,0,0,0,10,60,0\r"},
        {"8 records a second to a combined instrument", TypeOsprey, "", "2.10", 0, 0, none,
         [](SamplingOptionsModel& m) { m.editRate(0, QStringLiteral("8")); },
         "PERIOD,.125\rSTARTDELAY,0\rBURST,0\rDATAFORMAT,D\r"},
        {"a period below 0.1 goes out as 0.1", TypeHarrier2, "", "1.05", 0, 0, none,
         [](SamplingOptionsModel& m) { m.editRate(1, QStringLiteral("0.05")); }, "LOG,.1,0,0,0,0,10,60,\r"},
        {"unknown instrument: nothing", TypeUnknown, "", "", 0, 0, none, keep, ""},
    };

    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one slot, so the link and the reported settings return to their start
        // before the case applies its own changes.
        ResetLink(kSlot);
        reported = standardParams();
        c.report(reported);
        FakeSerialPort& port = connect(c.type, QString::fromLatin1(c.config), QString::fromLatin1(c.firmware),
                                       c.lambda6, c.lambda7);
        SamplingOptionsModel model(kSlot);
        model.load();
        ASSERT_TRUE(model.loaded());
        ASSERT_TRUE(model.enabled().apply);
        c.edit(model);
        // The load has already written its queries; without this they would stand before the text
        // of Apply and spoil the comparison.
        port.clearWritten();

        EXPECT_TRUE(model.apply());

        // The query Apply sends to read the settings back depends on the family, and a Brillon-6
        // is asked for its fluorescence state as well. Even the unknown type, for which no
        // settings are sent, is queried again.
        QByteArray reload = IsRaptor(c.type) ? QByteArray("DATAFORMAT\rPERIOD\rSTARTDELAY\rBURST\r") : QByteArray("LOG\r");
        if (c.type == TypeBrillon6)
            reload += "FL\r";
        EXPECT_EQ(applied(port.written(), reload), c.expected);
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join('|').toStdString();
        EXPECT_TRUE(model.loaded()) << "the dialog shows what the instrument now holds";
    }
}

TEST_F(SamplingOptionsTest, TimeShareBelowPointThreeAsksAndRaisesThePeriod)
{
    FakeSerialPort& port = connect(TypeBrillon6, QStringLiteral("T0"), QStringLiteral("1.82"), 470, 0);
    SamplingOptionsModel model(kSlot);
    model.load();
    model.setFluorescence(0, 2);
    model.editRate(1, QStringLiteral("0.2"));
    QStringList periodsShown;
    // Installed after the edits, so the first entry is the change that the answer Yes brings
    // about. The later reload also reports changes, which is why the first entry is checked and
    // not the last.
    model.changed = [&] { periodsShown << model.controls().period; };
    port.clearWritten();
    ui.queueAnswer(1);

    EXPECT_TRUE(model.apply());

    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions().first(), QLatin1String("The period must be at least 0.3 when bb/fl sharing is turned "
                                                    "on.  Set the period to 0.3 and continue?"));
    const auto& ask = ui.events().first();
    // The empty middle entry is a button the question does not have; Yes is answered by 1 and
    // Cancel by -1.
    EXPECT_EQ(ask.extra, (QStringList{QStringLiteral("Yes"), QString(), QStringLiteral("Cancel")}));
    ASSERT_FALSE(periodsShown.isEmpty());
    EXPECT_EQ(periodsShown.first(), QLatin1String("0.3"));
    EXPECT_EQ(applied(port.written(), "LOG\rFL\r"), QByteArray("LOG, .3,0,1,0,0,0,10,60,0\rfl470,2\r"));
}

// The second channel is the one set to sharing here, so the question does not depend on the first
// channel alone.
TEST_F(SamplingOptionsTest, CancellingTheSharingQuestionSendsNothing)
{
    FakeSerialPort& port = connect(TypeBrillon6, QStringLiteral("T0"), QStringLiteral("1.82"), 470, 532);
    SamplingOptionsModel model(kSlot);
    model.load();
    model.setFluorescence(1, 2);
    model.editRate(1, QStringLiteral("0.2"));
    port.clearWritten();
    ui.queueAnswer(-1);

    EXPECT_FALSE(model.apply());

    EXPECT_EQ(ui.questions().size(), 1);
    EXPECT_TRUE(port.written().isEmpty());
    // The port and the queue are both checked, as text could be queued without having been sent
    // yet.
    EXPECT_TRUE(LinkFor(kSlot).OutgoingText.isEmpty());
    EXPECT_EQ(model.controls().period, QLatin1String("0.2")) << "the dialog is left unchanged";
}

TEST_F(SamplingOptionsTest, PeriodOfPointThreeOrMoreAsksNothing)
{
    connect(TypeBrillon6, QStringLiteral("T0"), QStringLiteral("1.82"), 470, 0);
    SamplingOptionsModel model(kSlot);
    model.load();
    model.setFluorescence(0, 2);
    // The limit itself is allowed: 0.3 passes without the question that 0.2 raises in the tests
    // above.
    model.editRate(1, QStringLiteral("0.3"));
    EXPECT_TRUE(model.apply());
    EXPECT_TRUE(ui.questions().isEmpty());
}

// ---- Loading -------------------------------------------------------------------------------------

TEST_F(SamplingOptionsTest, LoadFillsEveryBoxFromTheReply)
{
    // The numeric values all differ, so two boxes filled from each other's field would be noticed.
    // The rate is not reported but derived: 1/0.25 is shown with two decimals as 4.00.
    reported.SamplePeriod = 0.25f;
    reported.StartDelay = 120;
    reported.AutoStart = -1;
    reported.SleepOnMemoryFull = 0;
    reported.BurstMode = -1;
    reported.WarmupTime = 15;
    reported.BurstLength = 30;
    reported.BurstCycle = 7.5f;
    reported.TotalDuration = 72;
    connect(TypeBrillon6, QStringLiteral("T0"), QStringLiteral("1.82"), 470, 532);
    fl1 = 2;
    fl2 = 0;
    SamplingOptionsModel model(kSlot);
    model.load();

    const SamplingControls& c = model.controls();
    EXPECT_EQ(c.period, QLatin1String("0.25"));
    EXPECT_EQ(c.rate, QLatin1String("4.00"));
    EXPECT_EQ(c.delay, QLatin1String("120"));
    EXPECT_EQ(c.warmup, QLatin1String("15"));
    EXPECT_EQ(c.burstLength, QLatin1String("30"));
    EXPECT_EQ(c.burstCycle, QLatin1String("7.5"));
    EXPECT_EQ(c.totalDuration, QLatin1String("72"));
    EXPECT_TRUE(c.autoStart);
    EXPECT_FALSE(c.sleepOnFull);
    EXPECT_TRUE(c.burstMode);
    EXPECT_EQ(c.fl[0], 2);
    EXPECT_EQ(c.fl[1], 0);
    EXPECT_TRUE(model.enabled().basic);
    EXPECT_TRUE(model.enabled().burstBoxes);
    EXPECT_TRUE(model.enabled().apply);
    EXPECT_FALSE(model.loading());
}

TEST_F(SamplingOptionsTest, ReportedPeriodOfZeroBecomesOneAndNoTotalDurationLeavesItsBoxEmpty)
{
    reported.SamplePeriod = 0;
    reported.TotalDuration = 0;
    connect(TypeBrillon2);
    SamplingOptionsModel model(kSlot);
    model.load();
    // The zero is replaced in the window's record and not just in the box, since a period of 0 has
    // no reciprocal to show as a rate.
    EXPECT_EQ(WindowRecords(kSlot).SampleParams.SamplePeriod, 1.0f);
    EXPECT_EQ(model.controls().period, QLatin1String("1"));
    EXPECT_EQ(model.controls().rate, QLatin1String("1.00"));
    // A total duration of 0 means none and is shown as an empty box; a later test checks the way
    // back, from an empty box to 0.
    EXPECT_EQ(model.controls().totalDuration, QString());
    EXPECT_FALSE(model.enabled().burstBoxes) << "burst mode off";
}

TEST_F(SamplingOptionsTest, ShutterModelLoadsItsShutterControls)
{
    reported.ShutterEnabled = 0;
    reported.ShutterAutoOpen = -1;
    reported.ShutterCloseTime = 3;
    reported.ShutterClockwise = 0;
    connect(TypeBrillon4, QStringLiteral("T1"), QStringLiteral("1.82"));
    SamplingOptionsModel model(kSlot);
    model.load();
    EXPECT_TRUE(model.enabled().shutterEnable);
    EXPECT_FALSE(model.controls().shutterEnabled);
    EXPECT_FALSE(model.enabled().shutterControls) << "the shutter disabled disables its controls";
    EXPECT_TRUE(model.controls().shutterAuto);
    EXPECT_EQ(model.controls().shutterTime, QLatin1String("3"));
    // Direction 1 is counter-clockwise, here from a report with ShutterClockwise at 0.
    EXPECT_EQ(model.controls().shutterDirection, 1);
    model.setShutterEnabled(true);
    EXPECT_TRUE(model.enabled().shutterControls);
}

TEST_F(SamplingOptionsTest, AfterALoadThatGotNoReplyApplyIsDisabledAndNothingIsSent)
{
    FakeSerialPort& port = connect(TypeMerlin);
    // The query still goes out, but no answer comes, so the load lasts until its time limit.
    silent = true;
    SamplingOptionsModel model(kSlot);
    model.load();

    EXPECT_FALSE(model.loaded());
    EXPECT_FALSE(model.enabled().apply);
    // The basic boxes stay usable after a failed load, while Apply is withheld because sending
    // would overwrite settings that were not read.
    EXPECT_TRUE(model.enabled().basic);
    EXPECT_FALSE(model.enabled().burstBoxes);
    EXPECT_EQ(model.controls().delay, QLatin1String(" loading"));
    EXPECT_GE(clock.nowMs(), 10000) << "the reply was awaited for 10 s";
    port.clearWritten();

    EXPECT_FALSE(model.apply());
    EXPECT_TRUE(port.written().isEmpty());
    EXPECT_TRUE(LinkFor(kSlot).OutgoingText.isEmpty());

    // Reload once the instrument answers again: Apply comes back.
    silent = false;
    model.load();
    EXPECT_TRUE(model.enabled().apply);
}

TEST_F(SamplingOptionsTest, AWindowThatStaysUnconnectedLoadsNothing)
{
    // An earlier reply left its flag and values behind; they are not this load's.
    WindowRecord& rec = WindowRecords(kSlot);
    // No call to connect() is made here, so the record stays unconnected. The flag is already
    // raised, and a load that trusted it without having sent a query would show these old values
    // as its own.
    rec.SampleParamsReceived = -1;
    rec.SampleParams = reported;
    SamplingOptionsModel model(kSlot);
    model.load();
    EXPECT_FALSE(model.loaded());
    EXPECT_FALSE(model.enabled().apply);
    EXPECT_EQ(model.controls().period, QLatin1String(" loading"));
    EXPECT_LT(clock.nowMs(), 100) << "no reply is awaited for a query never sent";
    EXPECT_TRUE(LinkFor(kSlot).OutgoingText.isEmpty());
}

TEST_F(SamplingOptionsTest, ABoxWithoutANumberIsNeverSent)
{
    struct Case {
        const char* name;
        int type;
        std::function<void(SamplingOptionsModel&)> edit;
        const char* box;
    };
    // A rate of 0 leaves the period box empty, so that case is reported under the period's name.
    // The burst cycle is tested with burst mode on, when it is among the values to be sent.
    const QList<Case> cases = {
        {"delay", TypeBrillon2, [](SamplingOptionsModel& m) { m.setDelay(QStringLiteral("soon")); }, "Start Delay"},
        {"empty period", TypeHarrier2, [](SamplingOptionsModel& m) { m.editRate(0, QStringLiteral("0")); },
         "Sample Period"},
        {"burst cycle with burst on", TypeMerlin,
         [](SamplingOptionsModel& m) {
             m.setBurstMode(true);
             m.setBurstCycle(QString());
         },
         "Burst interval"},
        {"warm-up", TypeHarrier2, [](SamplingOptionsModel& m) { m.setWarmup(QStringLiteral("x")); }, "Burst Warmup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLink(kSlot);
        // The number of errors is compared with 1 below, so those of the previous case have to go.
        ui.clear();
        FakeSerialPort& port = connect(c.type);
        SamplingOptionsModel model(kSlot);
        model.load();
        c.edit(model);
        port.clearWritten();
        EXPECT_FALSE(model.apply());
        // One bad box holds back the whole of Apply, including the settings that were valid.
        EXPECT_TRUE(port.written().isEmpty());
        ASSERT_EQ(ui.errors().size(), 1);
        EXPECT_TRUE(ui.errors().first().startsWith(QStringLiteral("The %1 box does not hold a number").arg(QLatin1String(c.box))))
            << ui.errors().first().toStdString();
    }
}

TEST_F(SamplingOptionsTest, EmptyTotalDurationMeansNone)
{
    FakeSerialPort& port = connect(TypeBrillon2);
    SamplingOptionsModel model(kSlot);
    model.load();
    model.setTotalDuration(QString());
    port.clearWritten();
    EXPECT_TRUE(model.apply());
    EXPECT_EQ(applied(port.written(), "LOG\r"), QByteArray("LOG, 1,0,1,0,0,0,10,60,0\r"));
}

TEST_F(SamplingOptionsTest, ApplyOnAClosedPortReportsAndSendsNothing)
{
    connect(TypeBrillon2);
    SamplingOptionsModel model(kSlot);
    model.load();
    // Closed after a good load, so Apply is refused for the port and not for missing settings.
    LinkFor(kSlot).port().close();
    EXPECT_FALSE(model.apply());
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("The instrument is not connected, so nothing was sent to it.")});
    EXPECT_TRUE(LinkFor(kSlot).OutgoingText.isEmpty());
}

TEST_F(SamplingOptionsTest, ClosingTheDialogEndsTheLoad)
{
    connect(TypeMerlin);
    silent = true;
    SamplingOptionsModel model(kSlot);
    // Replaces the fixture's callback and so has to play the instrument itself. It holds a
    // reference to the local model, so the clock must not yield after the test body has ended.
    // From 500 ms on it closes the model at each yield, and the load ends well before its 10 s.
    clock.onYield = [&](qint64 now) {
        playInstrument();
        if (now >= 500)
            model.close();
    };
    model.load();
    EXPECT_LT(clock.nowMs(), 1000);
    EXPECT_FALSE(model.enabled().apply);
}

TEST_F(SamplingOptionsTest, RegionalNumbersGoOutWithAPoint)
{
    // Boxes are read and shown with the decimal comma of the default locale, but the instrument
    // gets a point: the typed "0,5" and "2,5" go out as .5 and 2.5. A comma there would split one
    // value into two fields.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    FakeSerialPort& port = connect(TypeBrillon2);
    SamplingOptionsModel model(kSlot);
    model.load();
    EXPECT_EQ(model.controls().rate, QLatin1String("1,00"));
    model.editRate(1, QStringLiteral("0,5"));
    EXPECT_EQ(model.controls().rate, QLatin1String("2,00"));
    model.setDelay(QStringLiteral("2,5"));
    port.clearWritten();
    EXPECT_TRUE(model.apply());
    EXPECT_EQ(applied(port.written(), "LOG\r"), QByteArray("LOG, .5,2.5,1,0,0,0,10,60,0\r"));
}

// ---- The rate and period boxes ---------------------------------------------------------------

TEST_F(SamplingOptionsTest, RateAndPeriodFollowEachOther)
{
    connect(TypeBrillon2);
    SamplingOptionsModel model(kSlot);
    model.load();
    // Index 0 is the rate box and 1 the period box; other is what the opposite box must show. A 3
    // gives 0.33 and an 8 gives 0.13, rounded to two decimals. Zero, words and an empty box have
    // no reciprocal and leave the opposite box empty.
    struct Case {
        int index;
        const char* typed;
        const char* other;
    };
    const Case cases[] = {
        {0, "3", "0.33"}, {0, "8", "0.13"}, {1, "0.5", "2.00"}, {1, "4", "0.25"},
        {0, "0", ""},     {1, "0", ""},     {0, "fast", ""},    {1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        model.editRate(c.index, QString::fromLatin1(c.typed));
        const QString& other = c.index == 0 ? model.controls().period : model.controls().rate;
        EXPECT_EQ(other, QLatin1String(c.other));
    }
}

TEST_F(SamplingOptionsTest, LeavingTheRateBoxShowsTheRateOfThePeriodSent)
{
    connect(TypeBrillon2);
    SamplingOptionsModel model(kSlot);
    model.load();
    model.editRate(0, QStringLiteral("3"));
    // Had the rate been worked out again from the shown 0.33, it would read 3.03. The 3.00 shows
    // that the model keeps the exact third behind the box.
    model.leaveRateBox();
    EXPECT_EQ(model.controls().period, QLatin1String("0.33"));
    EXPECT_EQ(model.controls().rate, QLatin1String("3.00"));
    ASSERT_TRUE(model.periodToSend().has_value());
    EXPECT_DOUBLE_EQ(*model.periodToSend(), 1.0 / 3.0);
}

// ---- What each family shows --------------------------------------------------------------------

TEST_F(SamplingOptionsTest, EachFamilyShowsItsOwnControls)
{
    struct Case {
        const char* name;
        int type;
        const char* config;
        int lambda6, lambda7;
        // Filled by position, so this order and that of the values in the table must be changed
        // together.
        bool sleep, autoStart, nonvolatile, warmup, total, dataFormat, shutter, fl0, fl1, compact;
    };
    // The types are given as plain numbers with the family in the name. In these cases compact is
    // true just where neither a fluorescence frame nor the shutter frame is shown.
    const Case cases[] = {
        {"Brillon-6 with two fluorescence channels", 0, "T0", 470, 532, true, true, true, true, true, false, false, true,
         true, false},
        {"Brillon-6 without channel 7", 0, "T0", 470, 0, true, true, true, true, true, false, false, true, false, false},
        {"Brillon-4 shutter model", 1, "T1", 0, 0, true, true, true, true, true, false, true, false, false, false},
        {"Brillon-2 without shutter", 2, "T0", 0, 0, true, true, true, true, true, false, false, false, false, true},
        {"Merlin", 3, "", 0, 0, false, false, false, false, false, true, false, false, false, true},
        {"Harrier-2", 6, "", 0, 0, false, true, true, false, false, false, false, false, false, true},
        {"unknown", 7, "", 0, 0, true, true, true, false, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLink(kSlot);
        connect(c.type, QString::fromLatin1(c.config), QStringLiteral("1.82"), c.lambda6, c.lambda7);
        SamplingOptionsModel model(kSlot);
        // The layout is ready once the model is constructed; no load is needed, since it follows
        // from the type, the configuration and the wavelengths in the record.
        const SamplingOptionsLayout& l = model.layout();
        EXPECT_EQ(l.sleepOnFull, c.sleep);
        EXPECT_EQ(l.autoStart, c.autoStart);
        EXPECT_EQ(l.nonvolatile, c.nonvolatile);
        EXPECT_EQ(l.warmup, c.warmup);
        EXPECT_EQ(l.totalDuration, c.total);
        EXPECT_EQ(l.dataFormat, c.dataFormat);
        EXPECT_EQ(l.shutterFrame, c.shutter);
        EXPECT_EQ(l.flFrame[0], c.fl0);
        EXPECT_EQ(l.flFrame[1], c.fl1);
        EXPECT_EQ(l.compact, c.compact);
    }
}

TEST_F(SamplingOptionsTest, FluorescenceFramesAreCaptionedFromTheirWavelengths)
{
    connect(TypeBrillon6, QStringLiteral("T0"), QStringLiteral("1.82"), 470, 532);
    SamplingOptionsModel model(kSlot);
    // Frame 0 takes its wavelength from channel 6 and frame 1 from channel 7, as they were entered
    // by connect().
    EXPECT_EQ(model.layout().flCaption[0], QLatin1String("470nm bb/fluorescence sharing"));
    EXPECT_EQ(model.layout().flCaption[1], QLatin1String("532nm bb/fluorescence sharing"));
}

} // namespace sampling_options_test
