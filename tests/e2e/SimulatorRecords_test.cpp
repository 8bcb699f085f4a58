// The application's serial port, record typing, decoders and calibration against the instrument
// simulator on a pseudo-terminal: two implementations written apart must agree on every record.
#include "InstrumentSimulator.h"
#include "TestData.h"
#include "acquisition/CalDispatch.h"
#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "calibration/ProcessingParams.h"
#include "acquisition/SampleRecords.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "foundation/InstrumentTypes.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

// Runs one simulator per parameter and follows its records through the application: Link opens the
// slave device, a calibration is read from the instrument or loaded from a file, START begins the
// stream, and the lines gathered are typed, decoded and calibrated one by one. The simulator is
// pumped in turn with the port inside Link::collect, so a wait for its output has to go through
// there. The calibration comes before the stream because each sensor record is turned into values
// with it. Values are held to plausible ranges, not exact figures.
struct FamilyCase {
    const char* name;
    qmsim::Model model;
    int32_t typeCode;
    qmsim::SensorRecord record = qmsim::SensorRecord::D;
    bool decimal = false;          // combined instruments: decimal lines
    bool harrierLong = true;
    const char* calCommand = "";   // asks the instrument for its calibration text; "" uses calFile
    const char* calFile = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FamilyCase; without it a failure shows the parameter as raw bytes.
void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

// The test's side of the line: a QSerialPort on the slave device, pumped in turn with the
// simulator (both live on this thread, as the program has no other).
class Link {
public:
    explicit Link(qmsim::InstrumentSimulator& sim) : sim_(sim) {}

    bool open()
    {
        port_.setPortName(QString::fromStdString(sim_.slavePath()));
        port_.setBaudRate(19200);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        return port_.open(QIODevice::ReadWrite);
    }

    void send(const QByteArray& text)
    {
        port_.write(text);
        // QSerialPort only buffers a write, and no event loop runs here to send it, so this wait
        // does. The simulator is not pumped meanwhile; its answer is left for the next collect.
        port_.waitForBytesWritten(200);
    }

    // Pumps both sides until `enough` says so or the time is up; returns the lines seen.
    QList<QByteArray> collect(const std::function<bool(const QList<QByteArray>&)>& enough, int timeoutMs)
    {
        QList<QByteArray> lines;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            sim_.pump(5);
            // waitForReadyRead reports new arrivals only; bytesAvailable catches what was already
            // buffered, for instance while send was waiting.
            if (port_.waitForReadyRead(5) || port_.bytesAvailable() > 0) {
                pending_ += port_.readAll();
                qsizetype nl;
                // Takes out whole lines and leaves an unfinished one in pending_ for the next read
                // or call, so a record split between two reads is joined again.
                while ((nl = pending_.indexOf('\n')) >= 0) {
                    QByteArray line = pending_.left(nl);
                    pending_.remove(0, nl + 1);
                    while (line.endsWith('\r'))
                        line.chop(1);
                    if (!line.isEmpty())
                        lines << line;
                }
            }
            // Asked on each pass, also when nothing has arrived, so enough must cope with an empty
            // list. Running out of time returns lines just as success does, and the caller has to
            // check them.
            if (enough(lines))
                break;
        }
        return lines;
    }

private:
    qmsim::InstrumentSimulator& sim_;
    QSerialPort port_;
    QByteArray pending_;
};

bool isDataLine(const QByteArray& line)
{
    return GetPacketType(lineView(line)) != PacketText;
}

class SimulatorRecords : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(SimulatorRecords, StreamedRecordsTypeDecodeAndCalibrate)
{
    const FamilyCase& c = GetParam();
    // The processing parameters a fresh installation starts with.
    SigmaParams = DefaultSigmaParams(test::dataPath(QStringLiteral("../data/aStar.csv")));
    // Like SigmaParams, a program-wide variable and not an argument, so it is set again for each
    // parameter before anything is calibrated.
    BbPrefs = DefaultBbPrefs();
    qmsim::SimConfig cfg;
    cfg.model = c.model;
    cfg.period = 0.2;
    // A record each 0.2 s of instrument time, run ten times faster than real time, is one about
    // every 20 ms, so eight lines need a fraction of the 10 s allowed below.
    cfg.speed = 10;
    cfg.sensorRecord = c.record;
    cfg.hexFormat = !c.decimal;
    cfg.harrierLongLines = c.harrierLong;
    cfg.housekeepingEvery = 3;
    cfg.auxEvery = 3;
    // The simulator gets the same file that the test loads further down, so records are made and
    // read back with the same calibration.
    if (*c.calFile)
        cfg.calFile = test::dataPath(QString::fromLatin1(c.calFile)).toStdString();
    qmsim::InstrumentSimulator sim(cfg);
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    Link link(sim);
    ASSERT_TRUE(link.open());

    // The calibration the application works with: the instrument's own text where it can send
    // one, read by the application's calibration-file reader; else the file both sides load.
    CalibrationDataClass cal;
    if (*c.calCommand) {
        link.send(QByteArray(c.calCommand) + "\r");
        const QList<QByteArray> reply = link.collect(
            [](const QList<QByteArray>& l) { return !l.isEmpty() && l.last().startsWith("[End]"); }, 5000);
        ASSERT_FALSE(reply.isEmpty());
        ASSERT_TRUE(reply.last().startsWith("[End]")) << "calibration text did not end";
        // collect has stripped the line ends, so they are put back before the text is parsed.
        QByteArray text;
        for (const QByteArray& l : reply)
            text += l + "\r\n";
        LoadCalibrationText(cal, text);
    } else {
        ASSERT_TRUE(LoadFromFile(cal, test::dataPath(QString::fromLatin1(c.calFile))));
    }
    ASSERT_EQ(cal.DeviceType, c.typeCode) << "calibration of the wrong instrument";

    link.send("START\r");
    const int wanted = 8;
    // Housekeeping and auxiliary lines count towards the eight as well, text lines do not. Several
    // lines can arrive in one read, so more than eight may come back.
    const QList<QByteArray> lines = link.collect(
        [&](const QList<QByteArray>& l) { return std::count_if(l.begin(), l.end(), isDataLine) >= wanted; }, 10000);
    link.send("STOP\r");

    int data = 0;
    int calibrated = 0;
    for (const QByteArray& line : lines) {
        if (!isDataLine(line))
            continue;
        ++data;
        SCOPED_TRACE(line.toStdString());
        if (line.startsWith('*')) {
            EXPECT_TRUE(VerifyPacketChecksum(lineView(line)));
        }
        // Housekeeping and auxiliary records are well formed but carry no optical values.
        const int32_t type = GetPacketType(lineView(line));
        if (type == PacketHexH || type == PacketHexI) {
            EXPECT_TRUE(IsWellFormedHexPacket(lineView(line), type));
            continue;
        }
        RawSample sample{};
        ASSERT_TRUE(DecodeDataPacket(lineView(line), c.typeCode, sample)) << "record not decoded";
        CalibratedSample out{};
        ASSERT_TRUE(ApplyCalibration(sample, cal, out));
        ++calibrated;
        // Channel 0 is looked at even if the type has an optical count of 0. Harrier-2 skips the
        // loop and is judged by its depth instead.
        const int optical = std::max<int>(1, OpticalChannelCount(c.typeCode));
        for (int ch = 0; ch < optical && c.typeCode != TypeHarrier2; ++ch) {
            if (!out.ChannelValid[ch])
                continue;
            EXPECT_TRUE(std::isfinite(out.beta[ch])) << "channel " << ch;
            EXPECT_LT(std::abs(out.beta[ch]), 1e3) << "channel " << ch;
        }
        if (c.typeCode == TypeHarrier2) {
            EXPECT_GT(out.Depth, -2.0f);
            EXPECT_LT(out.Depth, 70.0f);
        }
        // "*V" records carry the temperature as raw counts, as received.
        if (type != PacketHexV) {
            EXPECT_GT(out.Temperature, -5.0f);
            EXPECT_LT(out.Temperature, 40.0f);
        }
    }
    EXPECT_GE(data, wanted);
    // Checked apart from data, which housekeeping and auxiliary records alone could bring to
    // eight.
    EXPECT_GT(calibrated, 0);
}

// The fields are positional, so a case that sets a late one spells out those before it: MAKEINI
// needs the record format and both flags first. The names become part of the test names and must
// be unique.
INSTANTIATE_TEST_SUITE_P(
    Families, SimulatorRecords,
    ::testing::Values(
        FamilyCase{"Brillon6_D", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::D, false, true, "MAKEINI"},
        FamilyCase{"Brillon6_T", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::T, false, true, "MAKEINI"},
        FamilyCase{"Brillon6_V", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::V, false, true, "MAKEINI"},
        FamilyCase{"Brillon6_53", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::Comma53, false, true, "MAKEINI"},
        FamilyCase{"Brillon4", qmsim::Model::Brillon4, TypeBrillon4, qmsim::SensorRecord::D, false, true, "MAKEINI"},
        FamilyCase{"Brillon2", qmsim::Model::Brillon2, TypeBrillon2, qmsim::SensorRecord::D, false, true, "MAKEINI"},
        FamilyCase{"MerlinHex", qmsim::Model::Merlin, TypeMerlin, qmsim::SensorRecord::D, false, true, "", "datafiles/data/merlin.cal"},
        FamilyCase{"MerlinDecimal", qmsim::Model::Merlin, TypeMerlin, qmsim::SensorRecord::D, true, true, "", "datafiles/data/merlin.cal"},
        FamilyCase{"Harrier2Long", qmsim::Model::Harrier2, TypeHarrier2, qmsim::SensorRecord::D, false, true, "SENDCAL"},
        FamilyCase{"Harrier2Short", qmsim::Model::Harrier2, TypeHarrier2, qmsim::SensorRecord::D, false, false, "SENDCAL"}),
    [](const ::testing::TestParamInfo<FamilyCase>& i) { return std::string(i.param.name); });

} // namespace
