// Storing a calibration into the simulated instrument over its pseudo-terminal, with the
// program's real link: the port, the serial tick, the command sender, the reply parser, the
// connection procedure that reads the calibration back, and the XMODEM sender. What the
// instrument received is compared with the lines written by hand from the line layouts.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationImage.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/StoreCalibration.h"
#include "link/WindowLink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace qm;

namespace store_calibration_e2e_test {

constexpr int kSlot = 1;

// The window connected to a simulated instrument, both run by the simulator harness on the
// event loop that every wait of the program yields to.
class Rig {
public:
    explicit Rig(qmsim::Model model, int32_t type)
    {
        qmsim::SimConfig cfg;
        cfg.model = model;
        sim = &harness.addSim(cfg);
        ResetLink(kSlot);
        scripted.install();
        port = AddPortDevice(QString::fromStdString(sim->slavePath()));
        harness.openAsConnected(kSlot, port, type);
        harness.tickSlot(kSlot);
        harness.start();
    }

    ~Rig()
    {
        harness.stop();
        ResetLink(kSlot);
    }

    // Lets the link and the simulator run for a while.
    void run(int ms) { pauseFor(ms); }

    // Lets the link and the simulator run until done() holds or ms have passed; done().
    bool runUntil(const std::function<bool()>& done, int ms) { return waitUntil(done, ms) == WaitOutcome::Done; }

    QByteArray received() const { return QByteArray::fromStdString(sim->received()); }

    test::TempSettings settings; // first: the port numbers live in the settings
    e2e::SimulatorHarness harness;
    qmsim::InstrumentSimulator* sim = nullptr;
    ScriptedInteraction scripted;
    int port = 0;
};

struct ChannelValues {
    double mu, rnom, roo, beta2bb, kc;
    double sigma[3];
    double kt;
    double gains[5];
};

void setChannel(CalibrationDataClass& cal, int c, const ChannelValues& v)
{
    cal.setMu(c, 0, v.mu);
    cal.setRNominal(c, v.rnom);
    cal.setROutOff(c, v.roo); // the fraction is the sigma exponent
    cal.setBeta2bb(c, v.beta2bb);
    cal.setBb2c(c, v.kc);     // the fraction is MuRho / 10
    for (int i = 0; i < 3; ++i)
        cal.setSigma(c, i, v.sigma[i]);
    cal.setBTempCoeff(c, v.kt);
    for (int g = 1; g <= 5; ++g)
        cal.setGain(c, g, v.gains[g - 1]);
}

// A value in every position, different from the simulator's own calibration, so a line that
// did not arrive leaves a difference the read-back sees.
CalibrationDataClass brillon4()
{
    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon4;
    setChannel(cal, 0, {.000125, 1500, 1.25, 1.1, 3.2, {.5, -.25, .125}, .0035, {1, 10.5, 100, 1000, 10000}});
    setChannel(cal, 1, {.00025, 1200, 2.5, 6.8, 4.1, {.1, .2, .3}, -.002, {1, 2, 4, 8, 16}});
    setChannel(cal, 2, {1.5, 1000, 3.75, .5, 1.05, {.75, .5, .25}, .001, {.5, 1, 2, 4, 8}});
    setChannel(cal, 3, {3.14159, 900, 10.125, 1, 2.15, {1.5, 2.5, 3.5}, 1, {1, 3, 9, 27, 81}});
    cal.bCalTemp = 20.1f;
    cal.DepthOff = 0.5f;
    cal.DepthCal = 1.25f;
    cal.CalTime = QDateTime(QDate(2005, 3, 15), QTime(14, 30, 0), Qt::UTC);
    // The instrument's wavelengths, and the derived values a calibration always carries (the
    // first sigma coefficient follows from the wavelength and the others), as the read-back
    // derives them too.
    const int wavelengths[] = {440, 532, 650, 700};
    for (int c = 0; c < 4; ++c)
        cal.setLambda(c, wavelengths[c]);
    cal.CheckAndUpdateAll();
    return cal;
}

// The lines that calibration sends. The first sigma coefficient is the derived one, so it is
// taken from the calibration; every other field is written out here.
QByteArray brillon4Sent(const CalibrationDataClass& cal)
{
    auto s0 = [&](int c) { return NumberToInvariantText(cal.Sigma(c, 0)).toLatin1(); };
    return QByteArray("\r") + "ccl,1,.000125,1500,1.25,1.1,3.2," + s0(0) + ",-.25,.125,.0035,1,10.5,100,1000,10000,\r"
        + "ccl,2,.00025,1200,2.5,6.8,4.1," + s0(1) + ",.2,.3,-.002,1,2,4,8,16,\r"
        + "ccl,3,1.5,1000,3.75,.5,1.05," + s0(2) + ",.5,.25,.001,.5,1,2,4,8,\r"
        + "ccl,4,3.14159,900,10.125,1,2.15," + s0(3) + ",2.5,3.5,1,1,3,9,27,81,\r"
        + "TIME\r"
        + "date,03/15/05 14:30:00\r"
        + "gcf,*,,,,,20.1000003814697,.5,1.25\r";
}

// CRC-16/XMODEM written out bit by bit, apart from the program's own.
uint16_t crcOf(const QByteArray& data)
{
    uint16_t crc = 0;
    for (char ch : data) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(ch) << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

TEST(StoreCalibrationE2E, BackscatteringSensorTakesTheLinesByteForByteAndKeepsThem)
{
    Rig rig(qmsim::Model::Brillon4, TypeBrillon4);
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("LoadCal"), QStringLiteral("0"));
    rig.run(300);
    rig.sim->clearLog();
    const std::int64_t clockBefore = rig.sim->instrumentTime();
    QElapsedTimer elapsed;
    elapsed.start();

    const CalibrationDataClass cal = brillon4();
    const QByteArray kBrillon4Sent = brillon4Sent(cal);
    rig.scripted.queueAnswer(1); // store it
    const bool stored = SendToBR(kSlot, cal);
    rig.run(300);

    EXPECT_TRUE(stored) << rig.scripted.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rig.scripted.errors().isEmpty()) << rig.scripted.errors().join(QLatin1Char('\n')).toStdString();
    const QByteArray got = rig.received();
    ASSERT_TRUE(got.startsWith(kBrillon4Sent)) << got.left(kBrillon4Sent.size() + 40).toStdString();

    // Then the clock goes back to the instrument's own time, before the read-back begins.
    const QByteArray restore = got.mid(kBrillon4Sent.size(), 23);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^date,\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\r$"))
                    .match(QString::fromLatin1(restore))
                    .hasMatch())
        << restore.toStdString();
    const std::int64_t expectedClock = clockBefore + elapsed.elapsed() / 1000;
    EXPECT_LE(std::llabs(rig.sim->instrumentTime() - expectedClock), 3) << "the instrument's clock was put back";
    // The read-back identifies the instrument and reads its calibration, then the two stores.
    EXPECT_TRUE(got.mid(kBrillon4Sent.size() + 23).contains("ID\r"));
    EXPECT_TRUE(got.endsWith("storeccl\rstoregcf\r")) << got.right(40).toStdString();
    EXPECT_EQ(got.count("storeccl"), 1);

    // What the instrument keeps in its non-volatile memory.
    const auto& kept = rig.sim->storedCalibration().sensor();
    ASSERT_EQ(kept.channels.size(), 4u);
    EXPECT_DOUBLE_EQ(kept.channels[0].mu, .000125);
    EXPECT_DOUBLE_EQ(kept.channels[1].roo, 2.5);
    EXPECT_DOUBLE_EQ(kept.channels[2].kc, 1.05);
    EXPECT_DOUBLE_EQ(kept.channels[3].gain[4], 81);
    EXPECT_NEAR(kept.calTemp, 20.1, 1e-6);
    EXPECT_DOUBLE_EQ(kept.depthCal, 1.25);
    // The calibration date is the one sent (stamped by the instrument's clock a moment after it
    // was set): 2005-03-15 14:30:00 is 1110897000 seconds after 1970.
    EXPECT_GE(kept.calTime, 1110897000);
    EXPECT_LE(kept.calTime, 1110897002);

    // The window now holds the calibration read back from the instrument.
    ASSERT_TRUE(WindowRecords(kSlot).Cal);
    EXPECT_EQ(cal.Compare(*WindowRecords(kSlot).Cal, ReadBackCategories(cal)), 0);
    // The operator's own choice of "Load Calibration From Instrument" is left as it was.
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("LoadCal")), QStringLiteral("0"));
}

TEST(StoreCalibrationE2E, SixChannelSensorTakesFifteenOffsetsPerChannel)
{
    Rig rig(qmsim::Model::Brillon6, TypeBrillon6);
    rig.run(300);
    rig.sim->clearLog();

    // One set of coefficients for every channel (the sensor's channels that share a receiver
    // share their gains), and offsets of each channel's own.
    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon6;
    const int wavelengths[] = {412, 440, 488, 510, 532, 595, 470, 532};
    for (int c = 0; c < 8; ++c) {
        setChannel(cal, c, {.0005, 1000, 1.25, 1, 3.2, {.5, .5, .5}, 0, {1, 2, 4, 8, 16}});
        cal.setLambda(c, wavelengths[c]);
        for (int g = 1; g <= 5; ++g) {
            cal.setDarkOffset(c, g, 10 * (c + 1) + g);
            cal.setNomOffset(c, g, 100 * (c + 1) + g);
            cal.setFlOffset(c, g, 1000 * (c + 1) + g);
        }
    }
    cal.bCalTemp = 21.5f;
    cal.DepthOff = -0.25f;
    cal.DepthCal = 0.75f;
    cal.CalTime = QDateTime(QDate(2023, 11, 2), QTime(8, 0, 5), Qt::UTC);
    cal.CheckAndUpdateAll();

    QByteArray expected = "\r";
    for (int n = 1; n <= 8; ++n) {
        const QByteArray d = QByteArray::number(n);
        const QByteArray s0 = NumberToInvariantText(cal.Sigma(n - 1, 0)).toLatin1(); // derived
        expected += "ccl," + d + ",.0005,1000,1.25,1,3.2," + s0 + ",.5,.5,0,1,2,4,8,16,\r";
        expected += "cof," + d + "," + d + "1," + d + "2," + d + "3," + d + "4," + d + "5," + d + "01," + d + "02," + d
            + "03," + d + "04," + d + "05," + d + "001," + d + "002," + d + "003," + d + "004," + d + "005,\r";
    }
    expected += "TIME\rdate,11/02/23 08:00:05\rgcf,*,,,,,21.5,-.25,.75\r";

    rig.scripted.queueAnswer(1);
    const bool stored = SendToBR(kSlot, cal);
    rig.run(300);
    EXPECT_TRUE(stored) << rig.scripted.errors().join(QLatin1Char('\n')).toStdString();
    const QByteArray got = rig.received();
    EXPECT_TRUE(got.startsWith(expected)) << got.left(expected.size()).toStdString();
    EXPECT_TRUE(got.endsWith("storeccl\rstoregcf\r"));

    const auto& kept = rig.sim->storedCalibration().sensor();
    ASSERT_EQ(kept.channels.size(), 8u);
    EXPECT_EQ(kept.channels[7].dark[4], 85);
    EXPECT_EQ(kept.channels[7].nom[0], 801);
    EXPECT_EQ(kept.channels[7].fl[2], 8003);
    EXPECT_DOUBLE_EQ(kept.depthOff, -0.25);
}

TEST(StoreCalibrationE2E, CalibrationWithoutADateNeverReachesTheInstrument)
{
    Rig rig(qmsim::Model::Brillon4, TypeBrillon4);
    rig.run(200);
    rig.sim->clearLog();
    CalibrationDataClass cal = brillon4();
    cal.CalTime = QDateTime();
    EXPECT_FALSE(SendToBR(kSlot, cal));
    rig.run(300);
    EXPECT_TRUE(rig.received().isEmpty()) << rig.received().toStdString();
    ASSERT_EQ(rig.scripted.errors().size(), 1);
    EXPECT_TRUE(rig.scripted.errors().at(0).contains(QLatin1String("calibration date")));
}

struct RaptorCase {
    const char* name;
    int naks;      // blocks the instrument refuses
    bool notSaved; // the instrument answers "Data not saved"
    bool stored;
    int blocks;    // blocks on the wire
    QString message;
};

void PrintTo(const RaptorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RaptorStore : public ::testing::TestWithParam<RaptorCase> {};

TEST_P(RaptorStore, ImageGoesAsOneBlockAndOnlyDataSavedCounts)
{
    const RaptorCase& k = GetParam();
    Rig rig(qmsim::Model::Merlin, TypeMerlin);
    rig.run(300);

    // The instrument's own calibration with a new label.
    const auto& own = rig.sim->calibration().image();
    const QByteArray original(reinterpret_cast<const char*>(own.data()), 128);
    CalibrationDataClass cal;
    ASSERT_TRUE(ApplyCalibrationImage(original, cal));
    cal.Label = QStringLiteral("Quillmark e2e");

    rig.sim->faults().xmodemNak = k.naks;
    rig.sim->faults().notSaved = k.notSaved;
    rig.sim->clearLog();
    rig.scripted.queueAnswer(1);

    StoreOptions options;
    options.xmodem.retryPauseMs = 200; // the instrument answers at once; keep the test short
    const bool stored = SendToRaptor(kSlot, cal, options);
    // The transfer's last bytes (EOT, or CAN and CR) were written as it ended: the instrument
    // reads them on its next pass.
    const QByteArray lastBytes = k.blocks == 4 ? QByteArray("\x18\r", 2) : QByteArray("\x04", 1);
    rig.runUntil([&] { return rig.received().endsWith(lastBytes); }, 5000);

    EXPECT_EQ(stored, k.stored);
    auto keptImage = [&] {
        const auto& kept = rig.sim->storedCalibration().image();
        return QByteArray(reinterpret_cast<const char*>(kept.data()), 128);
    };
    // The image is the window's own file; the label sits in bytes 4-19, padded with NULs.
    QFile file(ImageToSendFile(kSlot));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    ASSERT_EQ(image.size(), 128);
    EXPECT_EQ(image.mid(4, 16), QByteArray("Quillmark e2e\0\0\0", 16));
    const uint16_t crc = crcOf(image);
    const QByteArray block = QByteArray("\x01\x01\xFE", 3) + image + char(crc >> 8) + char(crc & 0xFF);
    QByteArray expected = "LOADCFG\r";
    for (int i = 0; i < k.blocks; ++i)
        expected += block;
    expected += k.blocks == 4 ? QByteArray("\x18\r", 2) : QByteArray("\x04", 1);
    EXPECT_EQ(rig.received().toHex().toStdString(), expected.toHex().toStdString());

    if (k.stored) {
        EXPECT_EQ(rig.scripted.questions(), QStringList{"The calibration was successfully loaded and stored."});
        EXPECT_TRUE(rig.scripted.errors().isEmpty());
        EXPECT_EQ(keptImage().toHex().toStdString(), image.toHex().toStdString());
    } else {
        EXPECT_TRUE(rig.scripted.questions().isEmpty());
        EXPECT_EQ(rig.scripted.errors(), QStringList{k.message});
        EXPECT_EQ(keptImage().toHex().toStdString(), original.toHex().toStdString());
    }
    EXPECT_TRUE(WindowRecords(kSlot).PendingCommand.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RaptorStore,
    ::testing::Values(
        RaptorCase{"RefusedOnceThenAccepted", 1, false, true, 2, {}},
        RaptorCase{"NotSaved", 0, true, false, 1,
                   "The instrument did not confirm the calibration was saved.  You may need to send it again."},
        RaptorCase{"RefusedFourTimes", 4, false, false, 4, "The load failed in  4 attempts due to an unknown error."}),
    [](const ::testing::TestParamInfo<RaptorCase>& i) { return std::string(i.param.name); });

} // namespace store_calibration_e2e_test
