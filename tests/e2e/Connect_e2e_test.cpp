// Connecting the application's own link code (QSerialPort, the serial-input tick, the command
// sender, the reply parser, the XMODEM receiver and the connection procedure) to simulated
// instruments on pseudo-terminals, in real time. The simulators live on this thread and are
// pumped by a timer, as the window's 50 ms tick is; every wait of the connection yields to the
// event loop, so both run inside it.
#include "FastWaitClock.h"
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/CalibrationImage.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/Ports.h"
#include "link/QtSerialPort.h"
#include "link/ReplyParser.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

using namespace qm;

namespace connect_e2e_test {

// The window slot the fixture resets and ticks and that the tests connect on; only the two-window
// test brings in a second slot, 3, and it looks after that one itself.
constexpr int kSlot = 2;

// A real port that notes every device and rate it is opened at, so a search's order can be
// checked on the real line.
class LoggingPort : public SerialPort {
public:
    // The port keeps a reference to the caller's list, not a copy, so the list has to outlive
    // every port made with it.
    explicit LoggingPort(QList<QPair<QString, int>>& log) : log_(log) {}
    bool open(const QString& device, int baud) override
    {
        // Noted before the attempt, so a device that fails to open still counts as tried.
        log_ << qMakePair(device, baud);
        return inner_.open(device, baud);
    }
    // From here on each call goes straight to the real port, so the log in open() is the only
    // difference from the port the application normally uses.
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    bool setBaudRate(int baud) override { return inner_.setBaudRate(baud); }
    QByteArray readAll() override { return inner_.readAll(); }
    bool lossFollowsRead() const override { return inner_.lossFollowsRead(); }
    void clearInput() override { inner_.clearInput(); }
    bool write(const QByteArray& bytes) override { return inner_.write(bytes); }
    qint64 bytesToWrite() const override { return inner_.bytesToWrite(); }
    bool setBreakEnabled(bool on) override { return inner_.setBreakEnabled(on); }
    qint64 droppedInput() const override { return inner_.droppedInput(); }
    void resetDroppedInput() override { inner_.resetDroppedInput(); }
    PortError error() const override { return inner_.error(); }
    QString errorString() const override { return inner_.errorString(); }

private:
    QList<QPair<QString, int>>& log_;
    QtSerialPort inner_;
};

// Handed to the application in place of its own factory. Each port made shares the one list, so
// the order of opens is kept even when a search uses several port objects.
class LoggingFactory : public SerialPortFactory {
public:
    std::unique_ptr<SerialPort> create() override { return std::make_unique<LoggingPort>(opens); }
    QList<QPair<QString, int>> opens;
};

// Fixture for the connection tests: it puts the logging factory, scripted answers and a ticking
// slot in place around a simulator harness, and takes them away again. A test then adds
// simulators, fills in ConnectChoices and calls DoConnect, which returns only when the attempt has
// succeeded or failed.
class ConnectE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        // An empty device list keeps the serial devices of the machine running the tests out of
        // the application's view.
        SetSerialDeviceLister([] { return QStringList(); });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder());
        setSerialPortFactory(&factory);
        ResetLink(kSlot);
        ui.install();
        InstallCalibrationFileAccess();
        // LastCalFile is a global that outlives the test, so its value is kept here and put back
        // in TearDown; otherwise one test's calibration file would carry over into the next.
        lastCalFile_ = LastCalFile;
        harness.tickSlot(kSlot);
        SimulatorTest::SetUp();
    }

    void TearDown() override
    {
        // The harness stops first, so no tick runs on a link that is being reset. The link is then
        // reset while the factory is still there, because a port it made refers to the factory's
        // list.
        harness.stop();
        ResetLink(kSlot);
        setSerialPortFactory(nullptr);
        SetSerialDeviceLister({});
        LastCalFile = lastCalFile_;
        SimulatorTest::TearDown();
    }

    // A simulated instrument on the port numbered `port`.
    qmsim::InstrumentSimulator& addSim(int port, const qmsim::SimConfig& cfg) { return harness.addSim(port, cfg); }

    // Puts a calibration text where the simulator reads it.
    std::string calFile(const QByteArray& text)
    {
        // The counter goes up before use, giving sim1.cal, sim2.cal and so on, so two simulators
        // in one test do not overwrite each other's text. The files go when the fixture's
        // temporary folder is destroyed.
        const QString path = files.filePath(QStringLiteral("sim%1.cal").arg(++files_));
        QFile f(path);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The file is closed, and its buffer written out, as f goes out of scope on return, so the
        // text is complete on disk before the caller passes the path to a simulator.
        return path.toStdString();
    }

    // Talks to the simulator on its own before the application opens the line.
    void sendFromOutside(qmsim::InstrumentSimulator& sim, const QByteArray& text, int baud)
    {
        QSerialPort p;
        p.setPortName(QString::fromStdString(sim.slavePath()));
        p.setBaudRate(baud);
        // A failure here ends only this helper, not the test that called it, so the caller has to
        // check for itself that the command took effect.
        ASSERT_TRUE(p.open(QIODevice::ReadWrite));
        p.write(text);
        p.waitForBytesWritten(200);
        // The condition never holds, so the simulator is pumped for the full 200 ms and has time
        // to read the text and act on it.
        sim.runUntil([&] { return false; }, 200);
        // Closed before the application connects, since QSerialPort opens a device for exclusive
        // use.
        p.close();
    }

    // Lets the event loop run (tick and simulators) for a while.
    static void runFor(int ms) { pauseFor(ms); }

    WindowRecord& rec() { return WindowRecords(kSlot); }
    WindowLink& link() { return LinkFor(kSlot); }
    static int64_t calSeconds(const CalibrationDataClass& cal) { return cal.CalTime.toSecsSinceEpoch(); }

    QTemporaryDir files;
    LoggingFactory factory;
    ScriptedInteraction ui;
    ConnectView view;

private:
    int files_ = 0;
    QString lastCalFile_;
};

// Gives every value the sensor lists a value of its own, per channel, so that a value the
// application left at its default, or took from another channel or key, shows.
void distinctSensorCalibration(qmsim::SensorCal& s)
{
    s.maxDepth = 321;
    s.calTemp = 18.5;
    s.depthOff = 2.25;
    s.depthCal = 0.0125;
    s.calTime = 1650000123;
    // The values follow the sensor's own channel count, so the same function serves models with
    // different numbers of channels.
    const int n = static_cast<int>(s.channels.size());
    for (int c = 0; c < n; ++c) {
        qmsim::SensorChannel& ch = s.channels[static_cast<size_t>(c)];
        ch.deltaLambda = 11 + c;
        // Channel numbers counted from 1 and wrapping round: with eight channels, index 5 gets
        // chEx 7 and chRep 8, and index 7 gets 1 and 2. No channel refers to itself as long as
        // there are at least three.
        ch.chEx = (c + 1) % n + 1;
        ch.chRep = (c + 2) % n + 1;
        ch.mu = 1.1e-7 + 1e-8 * c;
        ch.rnom = 1000 + 11 * c;
        // Two values share one number: the whole part is the reference and the fraction the
        // exponent. Channel 3 gets 20300.28, which the application must split into 20300 and 0.28.
        ch.roo = 20000 + 100 * c + 0.25 + 0.01 * c;       // reference, and the sigma exponent
        ch.kbb = 6.5 + 0.1 * c;
        // Packed in the same way, with the fraction holding a tenth of MuRho: channel 2 gets
        // 5.052, to be read as 5 and 0.52.
        ch.kc = 3 + c + 0.05 + 0.001 * c;                  // bb to c, and MuRho / 10
        ch.sigma = {1.0 + 0.01 * c, 0.02 + 0.001 * c, 0.003 + 0.0001 * c};
        ch.kt = 0.002 + 0.0001 * c;
        for (size_t g = 0; g < 5; ++g) {
            // g counts from 0 here, while the application's calibration counts gains from 1, so
            // gain[0] has to come back as gain(c, 1).
            ch.gain[g] = 1.5 * static_cast<double>(g + 1) + 0.01 * c;
            ch.dark[g] = 30 + 3 * static_cast<int>(g) + c;
            ch.nom[g] = 50 + 4 * static_cast<int>(g) + c;
            ch.fl[g] = 7 + static_cast<int>(g) + c;
        }
    }
}

// Checks a calibration the application has read against the values of distinctSensorCalibration,
// which must have filled the sensor beforehand. The formulas are written out again here, with only
// the names, wavelengths and channel count taken from the sensor, so a change to a value there
// needs the same change here.
void expectSensorCalibration(const CalibrationDataClass& cal, const qmsim::SensorCal& s, int type)
{
    EXPECT_EQ(cal.DeviceType, type);
    EXPECT_FLOAT_EQ(cal.MaxDepth, 321);
    EXPECT_FLOAT_EQ(cal.bCalTemp, 18.5);
    EXPECT_FLOAT_EQ(cal.DepthOff, 2.25);
    EXPECT_FLOAT_EQ(cal.DepthCal, 0.0125f);
    EXPECT_EQ(cal.CalTime.toSecsSinceEpoch(), 1650000123);
    const int n = static_cast<int>(s.channels.size());
    for (int c = 0; c < n; ++c) {
        // Adds the channel index to any failure message below; the inner trace adds the gain
        // number.
        SCOPED_TRACE(c);
        const qmsim::SensorChannel& ch = s.channels[static_cast<size_t>(c)];
        EXPECT_EQ(cal.name(c), QString::fromStdString(ch.name));
        EXPECT_EQ(cal.lambda(c), ch.lambda);
        EXPECT_NEAR(cal.Mu(c), 1.1e-7 + 1e-8 * c, 1e-15);
        EXPECT_DOUBLE_EQ(cal.RNominal(c), 1000 + 11 * c);
        // The whole part must come back exactly. The exponent below gets a tolerance, because
        // splitting a small fraction off a number near 20000 costs some of its digits.
        EXPECT_DOUBLE_EQ(cal.ROutOff(c), 20000 + 100 * c);
        EXPECT_NEAR(cal.SigmaExp(c), 0.25 + 0.01 * c, 1e-9);
        EXPECT_NEAR(cal.beta2bb(c), 6.5 + 0.1 * c, 1e-12);
        EXPECT_DOUBLE_EQ(cal.bb2c(c), 3 + c);
        // The fraction of kc times ten: channel 0 is sent as 3.05 and must give 0.5.
        EXPECT_NEAR(cal.MuRho(c), 0.5 + 0.01 * c, 1e-9);
        EXPECT_NEAR(cal.Sigma(c, 1), 0.02 + 0.001 * c, 1e-12);
        EXPECT_NEAR(cal.Sigma(c, 2), 0.003 + 0.0001 * c, 1e-12);
        EXPECT_NEAR(cal.bTempCoeff(c), 0.002 + 0.0001 * c, 1e-12);
        for (int g = 1; g <= 5; ++g) {
            SCOPED_TRACE(g);
            EXPECT_NEAR(cal.gain(c, g), 1.5 * g + 0.01 * c, 1e-9);
            // The gain number less one is the array index used when filling: gain 5 gives 30 + 3 *
            // 4 = 42 on channel 0, the value put in dark[4].
            EXPECT_EQ(cal.DarkOffset(c, g), 30 + 3 * (g - 1) + c);
            EXPECT_EQ(cal.NomOffset(c, g), 50 + 4 * (g - 1) + c);
            EXPECT_EQ(cal.FlOffset(c, g), 7 + (g - 1) + c);
        }
        // These three fields are compared for type 0 only; the search test, which passes type 1,
        // skips them.
        if (type == 0) {
            EXPECT_EQ(cal.bDeltaLambda(c), 11 + c);
            EXPECT_EQ(cal.ChEx(c), (c + 1) % n + 1);
            EXPECT_EQ(cal.ChRep(c), (c + 2) % n + 1);
        }
    }
}

TEST_F(ConnectE2E, ABrillon6GivesItsCalibrationValueForValue)
{
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon6;
    cfg.serial = "BR6-0421";
    qmsim::InstrumentSimulator& sim = addSim(9, cfg);
    // Set before connecting, because the instrument sends its calibration during DoConnect.
    distinctSensorCalibration(sim.calibration().sensor());

    ConnectChoices choices;
    choices.port = 9;
    choices.baud = 19200;
    ASSERT_TRUE(DoConnect(kSlot, choices, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    // The window record's flags hold -1 for yes and 0 for no, so a comparison with 1 or true would
    // fail.
    EXPECT_EQ(rec().Connected, -1);
    EXPECT_EQ(rec().InstType, 0);
    EXPECT_EQ(rec().SerialNumber, QStringLiteral("BR6-0421"));
    // Fatal on failure, because the next line dereferences the calibration.
    ASSERT_EQ(rec().CalLoaded, -1);
    expectSensorCalibration(*rec().Cal, sim.calibration().sensor(), 0);
    EXPECT_EQ(rec().Cal->SerialNum, QStringLiteral("BR6-0421"));

    // The temporary file holds what was read, and reads back alike.
    CalibrationDataClass back;
    ASSERT_TRUE(LoadFromFile(back, TempCalFileName(kSlot)));
    EXPECT_EQ(back.DeviceType, 0);
    // One packed value and one wrapped channel number are enough to show that the file kept the
    // parts separate: 20000 + 100 * 3 = 20300, and (5 + 2) % 8 + 1 = 8 with eight channels.
    EXPECT_DOUBLE_EQ(back.ROutOff(3), 20300);
    EXPECT_EQ(back.ChRep(5), 8);
    EXPECT_TRUE(ui.errors().isEmpty());
}

// A search where the instrument listens at 57600 on the second listed port: every rate is tried
// on the first port in its order, then 19200, 9600, 38400 and 57600 on the second. The
// unanswered probes wait out their limits on a clock five times faster than the real one; once
// the instrument has answered, the calibration is read at the real pace.
TEST_F(ConnectE2E, ASearchFindsTheInstrumentAtFiftySevenSixOnTheSecondPort)
{
    qmsim::SimConfig silent;
    silent.model = qmsim::Model::Brillon4;
    qmsim::InstrumentSimulator& first = addSim(4, silent);
    // The port exists and opens, but nothing answers on it, so each rate tried there has to run
    // into its time limit.
    first.faults().silent = true;
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon4;
    cfg.serial = "R40077";
    cfg.baud = 57600;
    qmsim::InstrumentSimulator& sim = addSim(7, cfg);
    distinctSensorCalibration(sim.calibration().sensor());

    ConnectChoices choices;
    choices.search = true;
    choices.searchPorts = {4, 7};
    e2e::FastWaitClock clock;
    // The callback sets the clock back to the real pace as soon as the identification is in. At
    // the faster pace the limits on reading the calibration would run out sooner than the
    // simulator can send it in real time.
    clock.start([&](qint64) {
        if (rec().IdReceived != 0)
            clock.setFaster(1);
    });
    // Measured on the program's wait clock, which runs fast here; a wall clock would show far less
    // than the time the probes believe they waited.
    const qint64 t0 = waitClock().nowMs();
    ASSERT_TRUE(DoConnect(kSlot, choices, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    const qint64 waited = waitClock().nowMs() - t0;
    clock.stop();
    const QString a = QString::fromStdString(first.slavePath()), b = QString::fromStdString(sim.slavePath());
    // Five rates fail on the first port and three on the second, and the ninth open succeeds. 4800
    // is missing for the second port because the search ends at the rate before it.
    const QList<QPair<QString, int>> expected{{a, 19200}, {a, 9600}, {a, 38400}, {a, 57600}, {a, 4800},
                                              {b, 19200}, {b, 9600}, {b, 38400}, {b, 57600}};
    EXPECT_EQ(factory.opens, expected);
    EXPECT_EQ(rec().PortNumber, 7);
    EXPECT_EQ(rec().BaudRate, 57600);
    EXPECT_EQ(rec().InstType, 1);
    expectSensorCalibration(*rec().Cal, sim.calibration().sensor(), 1);
    // Eight unanswered probes take 3 s each.
    EXPECT_GE(waited, 8 * 3000);
}

TEST_F(ConnectE2E, ASamplingInstrumentIsStoppedAndAskedAgain)
{
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon2;
    cfg.serial = "R20012";
    cfg.period = 0.2;
    qmsim::InstrumentSimulator& sim = addSim(3, cfg);
    // While it streams, this instrument lets a query pass unanswered.
    sim.setCommand("ID", [](qmsim::InstrumentSimulator& s, const std::string&, const std::string&) {
        if (s.state() == qmsim::SimState::Sampling)
            return;
        s.sendLine("Identification:");
        s.sendLine("Model: BR2");
        s.sendLine("Serial Number: " + s.config().serial);
        s.sendLine("Configuration: T0");
        s.sendLine("Label: Simulated");
        s.sendLine("Firmware: 1.82");
        s.sendLine("Channels: 3");
        s.sendLine("Casts logged: 0");
    });
    sendFromOutside(sim, "START\r", 19200);
    // Confirms that the stream is running before the application connects; otherwise the first ID
    // would be answered and the order checked below would prove nothing.
    ASSERT_EQ(sim.state(), qmsim::SimState::Sampling);

    ConnectChoices choices;
    choices.port = 3;
    choices.baud = 19200;
    ASSERT_TRUE(DoConnect(kSlot, choices, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rec().InstType, 2);
    std::vector<std::string> probe;
    // Keeps only the two commands of the probe, in the order they arrived, so START and the
    // commands of the calibration read do not disturb the comparison.
    for (const std::string& c : sim.commands())
        if (c == "ID" || c == "STOP")
            probe.push_back(c);
    // Fatal on failure, as the three entries are read by index below. Further ID or STOP commands
    // after these are allowed.
    ASSERT_GE(probe.size(), 3u);
    EXPECT_EQ(probe[0], "ID");
    EXPECT_EQ(probe[1], "STOP");
    EXPECT_EQ(probe[2], "ID");
}

TEST_F(ConnectE2E, ASilentPortIsLeftWithinItsLimit)
{
    qmsim::SimConfig cfg;
    qmsim::InstrumentSimulator& sim = addSim(5, cfg);
    sim.faults().silent = true;
    // Timed on the program's wait clock, at the real pace: the probe's own limit, which a busy
    // machine does not lengthen.
    e2e::FastWaitClock clock(1);
    clock.start();
    const qint64 startedAt = waitClock().nowMs();
    QString error;
    // Calls the probe for one port and one rate directly, without the search around it, so exactly
    // one limit is measured.
    EXPECT_FALSE(AutoDetectOnPort(kSlot, 5, 19200, error, view));
    const qint64 waited = waitClock().nowMs() - startedAt;
    clock.stop();
    EXPECT_GE(waited, 3000);
    // The probe's limit is 3000 ms; the extra 500 ms leaves room for the steps around the wait but
    // not for a second attempt.
    EXPECT_LT(waited, 3500);
    EXPECT_EQ(rec().Connected, 0);
}

TEST_F(ConnectE2E, StopEndsASearchAtOnce)
{
    qmsim::SimConfig cfg;
    qmsim::InstrumentSimulator& sim = addSim(5, cfg);
    sim.faults().silent = true;
    // Timed on the program's wait clock, at the real pace: what is measured is how long the
    // search goes on waiting once Stop is pressed, which a busy machine does not lengthen.
    e2e::FastWaitClock clock(1);
    qint64 startedAt = -1;
    qint64 stoppedAt = -1;
    clock.start([&](qint64 now) {
        // Presses Stop once, 1500 ms into the first probe, which is halfway through its 3 s limit.
        // A negative startedAt means that timing has not begun, and stoppedAt keeps the press from
        // being repeated.
        if (startedAt >= 0 && stoppedAt < 0 && now - startedAt >= 1500) {
            stoppedAt = now;
            // Stop is given as a change of status in the window record, which the connection has
            // to notice while it is waiting.
            rec().ConnectStatus = kConnectStopped;
        }
    });
    // Read after the clock is started, so that start and stop times come from the same running
    // clock.
    startedAt = waitClock().nowMs();
    ConnectChoices choices;
    choices.search = true;
    choices.searchPorts = {5};
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    const qint64 endedAt = waitClock().nowMs();
    clock.stop();
    // Without a press there is no stop time to measure from, and the next comparison would mean
    // nothing.
    ASSERT_GE(stoppedAt, 0) << "the search ended before Stop was pressed";
    EXPECT_LT(endedAt - stoppedAt, 200) << "a probe takes 3 s and a search 15 s; Stop ends it at once";
    EXPECT_FALSE(link().portOpen());
    EXPECT_TRUE(ui.errors().isEmpty());
    // A single open shows that the search did not go on to the next rate after Stop.
    EXPECT_EQ(factory.opens.size(), 1);
}

// A combined-instrument calibration with values of its own in the fields the image carries.
QByteArray merlinCalibrationText()
{
    // The serial number is the one the Merlin test gives its simulator, and that test checks
    // DepthOff=321 and the attenuation Lambda=650 by number, so changes here have to be made there
    // too.
    return "[General]\r\n"
           "DeviceType=Merlin\r\n"
           "Serial=MR050912\r\n"
           "Label=Simulated\r\n"
           "Config=3\r\n"
           "MaxDepth=150\r\n"
           "CalTime=950000000\r\n"
           "DepthCal=.0123\r\n"
           "DepthOff=321\r\n"
           "\r\n"
           "[Scattering]\r\n"
           "Lambda=532\r\n"
           "DeltaLambda=12\r\n"
           "Gain1=1.25\r\nGain2=3.5\r\nGain3=11\r\nGain4=33\r\nGain5=105\r\n"
           "Offset1=13\r\nOffset2=15\r\nOffset3=21\r\nOffset4=41\r\nOffset5=91\r\n"
           "Mu=1.7E-07\r\n"
           "Sigma1=1.03\r\nSigma2=0\r\nSigma3=0\r\n"
           "SigmaExp=0\r\n"
           "ChiBb=6.8\r\n"
           "TempCoeff=.002\r\n"
           "CalTemp=21\r\n"
           "MuRho=.97\r\n"
           "\r\n"
           "[Attenuation]\r\n"
           "Lambda=650\r\n"
           "DeltaLambda=22\r\n"
           "TrNought=1100\r\nTrPure=2900000\r\nTrAir=3050000\r\n"
           "CalTemp=19\r\n"
           "Path=.2\r\n"
           "Chi0=0\r\nChi1=.5\r\nChi2=.25\r\nChi3=0\r\n"
           "BetaPure=.0001\r\n"
           "TempCoeff0=1\r\nTempCoeff1=0\r\nTempCoeff2=0\r\nTempCoeff3=0\r\nTempCoeff4=0\r\nTempCoeff5=0\r\n"
           "KDepthCoeff0=0\r\nKDepthThreshold=60000\r\nKDepthCoeff1=0\r\n"
           "[End]\r\n";
}

// The parameter is the number of blocks the simulator corrupts, and so also the number of refusals
// expected from the receiver.
class MerlinImage : public ConnectE2E, public ::testing::WithParamInterface<int> {};

// The image arrives by XMODEM-CRC; with a corrupted first block the receiver refuses it (NAK)
// and takes the instrument's repeat.
TEST_P(MerlinImage, AMerlinGivesItsImageByXmodem)
{
    const int corrupt = GetParam();
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Merlin;
    cfg.serial = "MR050912";
    // The simulator builds its image from this text, so the file has to be written before the
    // simulator is added.
    cfg.calFile = calFile(merlinCalibrationText());
    qmsim::InstrumentSimulator& sim = addSim(6, cfg);
    sim.faults().xmodemCorrupt = corrupt;

    ConnectChoices choices;
    choices.port = 6;
    choices.baud = 19200;
    ASSERT_TRUE(DoConnect(kSlot, choices, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rec().InstType, 3);
    ASSERT_EQ(rec().CalLoaded, -1);

    // Every byte of the instrument's image came through.
    QFile image(DumpImageFile(kSlot));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    const QByteArray bytes = image.readAll();
    const auto& want = sim.calibration().image();
    // 128 bytes are one XMODEM block. Comparing whole arrays also catches a file that is too short
    // or has bytes left over.
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(want.data()), 128));

    // And the calibration holds the image's values, as the simulator itself reads them.
    const qmsim::CombinedView v = sim.calibration().combinedView();
    const CalibrationDataClass& cal = *rec().Cal;
    EXPECT_EQ(cal.DeviceType, 3);
    EXPECT_NEAR(cal.DepthCal, v.depthCal, 1e-6);
    EXPECT_NEAR(cal.DepthOff, v.depthOff, 1e-3);
    EXPECT_EQ(cal.lambda(0), v.lambda);
    EXPECT_EQ(cal.KLambda(0), v.klambda);
    EXPECT_EQ(cal.TrNought(0), v.trNought);
    EXPECT_EQ(cal.TrPure(0), v.trPure);
    EXPECT_NEAR(cal.Mu(0), v.mu, 1e-12);
    EXPECT_EQ(rec().Cal->SerialNum, QStringLiteral("MR050912"));
    // Checks the simulator's side against the text itself; otherwise both sides could agree on
    // default values without the file having been read.
    EXPECT_DOUBLE_EQ(v.depthOff, 321);
    EXPECT_EQ(v.klambda, 650);

    const std::string& received = sim.received();
    // 0x15 is NAK. An XMODEM-CRC receiver asks for the transfer with the letter C, not with NAK,
    // so a clean transfer contains none and each one counted is a refused block.
    const auto naks = std::count(received.begin(), received.end(), '\x15');
    EXPECT_EQ(naks, corrupt);
}

INSTANTIATE_TEST_SUITE_P(Blocks, MerlinImage, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? std::string("CorruptedBlockNaked") : std::string("Clean"); });

struct DefaultSerialCase {
    qmsim::Model model;
    InstrumentType type;
    const char* name;
};

// GoogleTest finds this function by the argument's type and uses it to show the parameter by name
// instead of as raw bytes.
void PrintTo(const DefaultSerialCase& c, std::ostream* os)
{
    *os << c.name;
}

class DefaultSerial : public ConnectE2E, public ::testing::WithParamInterface<DefaultSerialCase> {};

// A simulated sensor left at its default serial number gives a calibration that names its own
// type, so that the file it is saved to serves as that instrument's calibration.
TEST_P(DefaultSerial, ASimulatedSensorsOwnCalibrationNamesItsType)
{
    qmsim::SimConfig cfg;
    // Only the model is set; the serial number stays at its default, which is the case being
    // tested.
    cfg.model = GetParam().model;
    qmsim::InstrumentSimulator& sim = addSim(9, cfg);

    ConnectChoices choices;
    choices.port = 9;
    choices.baud = 19200;
    ASSERT_TRUE(DoConnect(kSlot, choices, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rec().InstType, GetParam().type);
    EXPECT_EQ(rec().SerialNumber, QString::fromStdString(sim.config().serial));
    ASSERT_EQ(rec().CalLoaded, -1);
    QString serial;
    // Reads the type back from the saved file and fills in serial, so the check covers what a
    // later load would find on disk, not only the record in memory.
    EXPECT_EQ(GetCalFileDeviceType(TempCalFileName(kSlot), serial), GetParam().type)
        << "serial number " << sim.config().serial;
    EXPECT_EQ(serial, QString::fromStdString(sim.config().serial));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

// The name field becomes the end of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EachSensor, DefaultSerial,
                         ::testing::Values(DefaultSerialCase{qmsim::Model::Brillon6, TypeBrillon6, "Brillon6"},
                                           DefaultSerialCase{qmsim::Model::Brillon4, TypeBrillon4, "Brillon4"},
                                           DefaultSerialCase{qmsim::Model::Brillon2, TypeBrillon2, "Brillon2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectE2E, ACombinedInstrumentThatSendsNoImageTimesOutAndAsksToTryAgain)
{
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Osprey;
    cfg.serial = "OY040407";
    qmsim::InstrumentSimulator& sim = addSim(6, cfg);
    // An empty handler swallows the dump command: the instrument still identifies itself, but its
    // image never comes.
    sim.setCommand("DUMPCFG", [](qmsim::InstrumentSimulator&, const std::string&, const std::string&) {});
    // Queued before connecting, because the question is asked inside DoConnect.
    ui.queueAnswer(-1); // Cancel
    ConnectChoices choices;
    choices.port = 6;
    choices.baud = 19200;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    // Real elapsed time, with no faster clock in this test, so it takes at least the whole image
    // wait to run.
    EXPECT_GE(t.elapsed(), kImageWaitMs);
    // Comparing the whole list also shows that the question came once and that Cancel did not
    // start another round.
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Some calibration information did not load properly.  Try again?")});
    EXPECT_FALSE(link().portOpen());
    // Cancelling leaves the same status as pressing Stop during a search.
    EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
    EXPECT_EQ(rec().CalLoaded, 0);
}

TEST_F(ConnectE2E, AHarrier2GivesItsCalibrationText)
{
    // CalTime carries a readable date after the seconds; the check for 1600000000 below shows that
    // only the leading number is taken.
    const QByteArray text = "[General]\r\n"
                            "DeviceType=Harrier-2\r\n"
                            "Serial=HV2-0077\r\n"
                            "Label=Simulated\r\n"
                            "Config=1\r\n"
                            "MaxDepth=450\r\n"
                            "CalTime=1600000000 (09/13/20 12:26:40)\r\n"
                            "\r\n"
                            "[Depth]\r\n"
                            "kp1=.5\r\nkp2=.25\r\nP0=1010\r\nTP0=21\r\nkD1=.0125\r\nkD2=.0005\r\n"
                            "\r\n"
                            "[Attenuation 1]\r\n"
                            "Name=c(488)\r\nLambda=488\r\nDeltaLambda=18\r\nL=.2\r\nS0=121\r\nR0=111\r\n"
                            "Tau0=.93\r\n"
                            "\r\n"
                            "[Attenuation 2]\r\n"
                            "Name=c(676)\r\nLambda=676\r\nDeltaLambda=19\r\nL=.3\r\nS0=131\r\nR0=116\r\n"
                            "Tau0=.94\r\n"
                            "[End]\r\n";
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Harrier2;
    cfg.serial = "HV2-0077";
    cfg.calFile = calFile(text);
    addSim(8, cfg);

    ConnectChoices choices;
    choices.port = 8;
    choices.baud = 19200;
    ASSERT_TRUE(DoConnect(kSlot, choices, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rec().InstType, 6);
    ASSERT_EQ(rec().CalLoaded, -1);
    const CalibrationDataClass& cal = *rec().Cal;
    EXPECT_FLOAT_EQ(cal.MaxDepth, 450);
    EXPECT_EQ(cal.CalTime.toSecsSinceEpoch(), 1600000000);
    EXPECT_FLOAT_EQ(cal.kp1, 0.5f);
    EXPECT_FLOAT_EQ(cal.kp2, 0.25f);
    EXPECT_FLOAT_EQ(cal.P0, 1010);
    EXPECT_EQ(cal.TP0, 21);
    EXPECT_FLOAT_EQ(cal.kD1, 0.0125f);
    EXPECT_FLOAT_EQ(cal.kD2, 0.0005f);
    // The file numbers its attenuation sections from 1 and the calibration from 0, so [Attenuation
    // 1] is read at index 0. The two sections differ in every value checked, so a mix-up would
    // show.
    EXPECT_EQ(cal.KLambda(0), 488);
    EXPECT_EQ(cal.KLambda(1), 676);
    EXPECT_EQ(cal.KDeltaLambda(0), 18);
    EXPECT_EQ(cal.KDeltaLambda(1), 19);
    EXPECT_FLOAT_EQ(cal.KL(0), 0.2f);
    EXPECT_FLOAT_EQ(cal.KL(1), 0.3f);
    EXPECT_EQ(cal.KS0(0), 121);
    EXPECT_EQ(cal.KS0(1), 131);
    EXPECT_EQ(cal.KR0(0), 111);
    EXPECT_EQ(cal.KR0(1), 116);
    EXPECT_DOUBLE_EQ(cal.KTau0(0), 0.93);
    EXPECT_DOUBLE_EQ(cal.KTau0(1), 0.94);
    EXPECT_EQ(cal.SerialNum, QStringLiteral("HV2-0077"));
}

// Two windows of one copy, each on its own instrument: each keeps its own temporary calibration
// file, so the second connection does not replace the first window's calibration on disk.
TEST_F(ConnectE2E, TwoWindowsKeepTheirOwnTemporaryCalibrations)
{
    // The fixture looks after kSlot only, so this test resets and ticks the second slot itself and
    // undoes both at the end.
    constexpr int kOther = 3;
    ResetLink(kOther);
    harness.tickSlot(kOther);

    qmsim::SimConfig six;
    six.model = qmsim::Model::Brillon6;
    six.serial = "BR6-0601";
    addSim(9, six);
    qmsim::SimConfig four;
    four.model = qmsim::Model::Brillon4;
    four.serial = "R40402";
    addSim(4, four);

    ConnectChoices first;
    first.port = 9;
    first.baud = 19200;
    ASSERT_TRUE(DoConnect(kSlot, first, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();
    ConnectChoices second;
    second.port = 4;
    second.baud = 19200;
    ASSERT_TRUE(DoConnect(kOther, second, view)) << ui.errors().join(QLatin1Char('\n')).toStdString();

    // Fatal on failure: with one shared name, both loads below would read the same file.
    ASSERT_NE(TempCalFileName(kSlot), TempCalFileName(kOther));
    CalibrationDataClass a, b;
    ASSERT_TRUE(LoadFromFile(a, TempCalFileName(kSlot)));
    ASSERT_TRUE(LoadFromFile(b, TempCalFileName(kOther)));
    EXPECT_EQ(a.DeviceType, 0);
    EXPECT_EQ(a.SerialNum, QStringLiteral("BR6-0601"));
    EXPECT_EQ(b.DeviceType, 1);
    EXPECT_EQ(b.SerialNum, QStringLiteral("R40402"));
    // Each window still talks to its own instrument.
    EXPECT_EQ(WindowRecords(kSlot).InstType, 0);
    EXPECT_EQ(WindowRecords(kOther).InstType, 1);
    // Ticking stops before the reset, in the same order as TearDown, so no tick reaches a link
    // being reset.
    harness.stopTicking(kOther);
    ResetLink(kOther);
}

TEST_F(ConnectE2E, AnInstrumentOfAnotherTypeThanTheLoadedCalibrationIsRefused)
{
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon6;
    addSim(9, cfg);
    // Stands for a calibration loaded earlier: type 3, a Merlin, while the simulator is a
    // Brillon-6, type 0.
    rec().Cal = std::make_unique<CalibrationDataClass>();
    rec().Cal->DeviceType = 3;
    rec().Cal->SerialNum = QStringLiteral("MR040407");
    rec().CalLoaded = -1;
    ConnectChoices choices;
    choices.port = 9;
    choices.baud = 19200;
    // Without reading from the instrument, the loaded calibration stays in force and its type has
    // to match.
    choices.loadCalFromInstrument = false;
    EXPECT_FALSE(DoConnect(kSlot, choices, view));
    // Fatal on failure, because first() needs a list that is not empty.
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().first().startsWith(QStringLiteral("The current calibration file type (Merlin) does not match "
                                                              "the detected instrument (Brillon-6).")));
    EXPECT_FALSE(link().portOpen());
    EXPECT_EQ(rec().Connected, 0);
}

TEST_F(ConnectE2E, AnotherUnitOfTheSameTypeAsksAndUseCurrentConnects)
{
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon6;
    cfg.serial = "BR6-123";
    addSim(9, cfg);
    rec().Cal = std::make_unique<CalibrationDataClass>();
    // The type matches and only the serial number differs, so the application asks instead of
    // refusing.
    rec().Cal->DeviceType = 0;
    rec().Cal->SerialNum = QStringLiteral("BR6-453");
    rec().CalLoaded = -1;
    // The answer has to be waiting before DoConnect asks. It keeps the loaded calibration, and the
    // connection goes on with the port open.
    ui.queueAnswer(0); // Use Current
    ConnectChoices choices;
    choices.port = 9;
    choices.baud = 19200;
    choices.loadCalFromInstrument = false;
    EXPECT_TRUE(DoConnect(kSlot, choices, view));
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral(
                                  "The connected instrument's serial number (BR6-123) does not match the currently "
                                  "loaded calibration (BR6-453).  Do you wish to select a different calibration?")});
    EXPECT_EQ(rec().Connected, -1);
    EXPECT_TRUE(link().portOpen());
}

} // namespace connect_e2e_test
