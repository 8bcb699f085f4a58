// The Mu run's raw file: the text of a step line, and reading a run back: distances, curves,
// gains and temperature from step lines; records between steps, replies and the operator's
// header left out; garbled and truncated lines skipped and counted; distances computed for a
// file without them; files of another instrument, processed files and files without records
// refused; and the Mu of a run read back is the Mu of its curves.
#include "TempSettings.h"
#include "calworkbench/analysis/MuMath.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/Settings.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qm;

namespace mu_run_file_test {

// A Brillon's 54-field decimal record. Each channel's reference less its offset is 20000, so
// its normalised signal is (signal - 100) / 20000; every gain code is `gainCode`; the
// temperature field is (t + 10) * 5.
std::string brillonRecord(const std::vector<int>& signals, int gainCode, double temperature)
{
    std::string r = "1000";
    for (int c = 0; c < 8; ++c) {
        const int sig = c < static_cast<int>(signals.size()) ? signals[static_cast<size_t>(c)] : 0;
        r += "," + std::to_string(sig) + ",100,20100,100";
    }
    for (int k = 0; k < 8; ++k)
        r += ",0";
    for (int c = 0; c < 8; ++c)
        r += "," + std::to_string(gainCode);
    r += "," + std::to_string(static_cast<int>(std::lround((temperature + 10) * 5))) + ",0,120,121,0";
    return r;
}

// A Merlin's six-field record: time, signal, gain, transmission, pressure, temperature.
std::string merlinRecord(int signal, int gain, double temperature)
{
    return "1234.5," + std::to_string(signal) + "," + std::to_string(gain) + ",0,10," + std::to_string(temperature);
}

std::string header(InstrumentType type, const char* kind = "rmu")
{
    RawHeaderInfo info;
    info.fileKind = QString::fromLatin1(kind);
    info.instType = type;
    info.serial = QStringLiteral("BR6-123");
    std::string out;
    WriteRawHeader(out, info, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    return out;
}

class MuRunFileTest : public ::testing::Test {
protected:
    QString write(const std::string& text, const QString& name = QStringLiteral("run.rmu"))
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }

    static MuRunReadOptions brillon6()
    {
        MuRunReadOptions o;
        o.expectedType = TypeBrillon6;
        o.startCm = 1;
        o.stepMm = 1.27;
        return o;
    }

    test::TempSettings store_;
    QTemporaryDir dir_;
};

TEST_F(MuRunFileTest, StepLineIsTheDistanceInMetresAsADataLineWritesItThenTheRecord)
{
    struct Case {
        float cm;
        const char* expected;
    };
    const Case cases[] = {
        {2.54f, ".0254,R"}, {0, "0,R"}, {15.5f, ".155,R"}, {100, "1,R"}, {-1, "-.01,R"}, {3.81f, ".0381,R"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuStepLine(c.cm, "R"), c.expected) << c.cm;
    // The record stays exactly as it came.
    const std::string record = brillonRecord({5000, 6000}, 2, 20);
    EXPECT_EQ(MuStepLine(1.27f, record), ".0127," + record);
}

TEST_F(MuRunFileTest, ARunReadsBackAsItsStepsWithGainsAndMeanTemperature)
{
    std::string text = header(TypeBrillon6);
    // Replies and records that came between steps are no steps.
    text += "echooff\r\n";
    text += brillonRecord({9999}, 2, 30) + "\r\n";
    const float d[] = {1.0f, 1.127f, 1.254f};
    const double temps[] = {20.0, 20.2, 20.6};
    for (int i = 0; i < 3; ++i) {
        const int s = 4100 - 1000 * i; // channel 0: (s - 100) / 20000
        text += MuStepLine(d[i], brillonRecord({s, 2100, 0, 100, 300, 500}, i == 2 ? 10 : 2, temps[i])) + "\r\n";
    }
    const QString path = write(text);
    const MuRun run = ReadMuRunFile(path, brillon6());
    ASSERT_TRUE(run.accepted()) << run.refusal.toStdString();
    EXPECT_EQ(run.type, TypeBrillon6);
    EXPECT_EQ(run.serial, QStringLiteral("BR6-123"));
    ASSERT_EQ(run.steps(), 3);
    EXPECT_FALSE(run.distancesComputed);
    EXPECT_EQ(run.recordsBetweenSteps, 1);
    EXPECT_EQ(run.skippedLines, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(run.distance[static_cast<size_t>(i)], d[i], 1e-5) << i;
    ASSERT_EQ(run.signal.size(), 6u); // the Brillon-6's optical channels
    EXPECT_EQ(run.signal[0][0], double(0.2f)); // single precision, as the decoder keeps it
    EXPECT_EQ(run.signal[0][2], double(0.1f));
    EXPECT_EQ(run.signal[1][1], double(0.1f));
    // Signal counts of 0 are a gap, as in the chart; a signal at its offset is a 0.
    EXPECT_TRUE(std::isnan(run.signal[2][0]));
    EXPECT_EQ(run.signal[3][0], 0.0);
    // The last step's gain codes, modulo 8.
    EXPECT_EQ(run.gains, std::vector<int>(6, 2));
    EXPECT_DOUBLE_EQ(run.temperature, 20.27); // (20 + 20.2 + 20.6) / 3 = 20.2667

    const MuCurves curves = run.curves();
    EXPECT_EQ(curves.distance.size(), 3u);
    EXPECT_EQ(curves.signal.size(), 6u);
    EXPECT_EQ(curves.signal[0].data(), run.signal[0].data());
}

TEST_F(MuRunFileTest, GarbledAndTruncatedLinesAreSkippedAndCounted)
{
    const std::string record = brillonRecord({4100, 2100, 300, 400, 500, 600}, 2, 20);
    std::string text;
    // The operator's header may hold anything, numbers and commas too.
    SaveSetting(QStringLiteral("App"), QStringLiteral("UserHeader"), QStringLiteral("3,4,5"));
    text += header(TypeBrillon6);
    text += MuStepLine(1.0f, record) + "\r\n";
    text += MuStepLine(1.127f, record).substr(0, 80) + "\r\n"; // cut short
    text += ".01127,.01127," + record + "\r\n";                // a distance written twice
    text += "abc," + record + "\r\n";                          // no number before the record
    text += "*D0000ZZZZ\r\n";                                  // a packet whose checksum fails
    text += MuStepLine(1.254f, record) + "\n";
    text += "Ready\r";                                         // a reply, not a record
    text += MuStepLine(1.381f, record);                        // cut: no line end at the end
    const MuRun run = ReadMuRunFile(write(text), brillon6());
    ASSERT_TRUE(run.accepted());
    EXPECT_EQ(run.steps(), 2);
    EXPECT_EQ(run.skippedLines, 5);
    EXPECT_NEAR(run.distance[1], 1.254, 1e-5);
    EXPECT_EQ(SkippedLinesMessage(QStringLiteral("run.rmu"), run.skippedLines),
              QStringLiteral("5 lines of 'run.rmu' could not be read as records and were left out of the Mu curves."));
    EXPECT_EQ(SkippedLinesMessage(QStringLiteral("run.rmu"), 1),
              QStringLiteral("1 line of 'run.rmu' could not be read as records and were left out of the Mu curves."));
    EXPECT_TRUE(SkippedLinesMessage(QStringLiteral("run.rmu"), 0).isEmpty());
}

TEST_F(MuRunFileTest, AFileWithoutDistancesTakesThemFromTheStartAndTheStep)
{
    std::string text = header(TypeBrillon6, "raw");
    for (int i = 0; i < 4; ++i)
        text += brillonRecord({4100 - 500 * i, 2100}, 1, 20) + "\r\n";
    MuRunReadOptions o = brillon6();
    o.startCm = 2.5;
    o.stepMm = 1.27;
    const MuRun run = ReadMuRunFile(write(text, QStringLiteral("plain.raw")), o);
    ASSERT_TRUE(run.accepted());
    EXPECT_TRUE(run.distancesComputed);
    EXPECT_EQ(run.recordsBetweenSteps, 0);
    ASSERT_EQ(run.steps(), 4);
    const double expected[] = {2.5, 2.627, 2.754, 2.881};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(run.distance[static_cast<size_t>(i)], expected[i], 1e-12) << i;
    EXPECT_DOUBLE_EQ(run.signal[0][3], 0.125);
    EXPECT_EQ(run.gains[0], 1);
    EXPECT_EQ(NoDistanceMessage(), QStringLiteral("The selected file does not contain distance information.  Distances "
                                                  "will be calculated, using the starting distance and step you have "
                                                  "entered."));
}

TEST_F(MuRunFileTest, StepLinesWhoseLastDistanceIsZeroAreAFileWithoutDistances)
{
    // A run recorded with a start and a step of 0 writes 0 in front of every record; so does a
    // run whose last step stands at 0, whatever stood before it.
    struct Case {
        const char* name;
        InstrumentType type;
        std::vector<float> distanceCm;
    };
    const Case cases[] = {
        {"Brillon-6, every step at 0", TypeBrillon6, {0, 0, 0, 0}},
        {"Brillon-6, the last step at 0", TypeBrillon6, {1, 1.127f, 1.254f, 0}},
        {"Merlin, every step at 0", TypeMerlin, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string text = header(k.type);
        for (size_t i = 0; i < k.distanceCm.size(); ++i) {
            const int signal = 4100 - 500 * static_cast<int>(i);
            const std::string record = k.type == TypeMerlin ? merlinRecord(signal, 2, 20) : brillonRecord({signal, 2100}, 2, 20);
            text += MuStepLine(k.distanceCm[i], record) + "\r\n";
        }
        MuRunReadOptions o;
        o.expectedType = k.type;
        o.startCm = 2.5;
        o.stepMm = 1.27;
        const MuRun run = ReadMuRunFile(write(text), o);
        ASSERT_TRUE(run.accepted()) << run.refusal.toStdString();
        EXPECT_TRUE(run.distancesComputed);
        ASSERT_EQ(run.steps(), 4);
        const double expected[] = {2.5, 2.627, 2.754, 2.881};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(run.distance[static_cast<size_t>(i)], expected[i], 1e-12) << i;
        // The curves are those of the step lines, one point per step.
        EXPECT_EQ(run.recordsBetweenSteps, 0);
        EXPECT_EQ(run.gains[0], 2);
        EXPECT_GT(run.signal[0][0], run.signal[0][3]);
    }
}

TEST_F(MuRunFileTest, AMerlinRunReadsItsOneChannel)
{
    std::string text = header(TypeMerlin);
    text += MuStepLine(3.0f, merlinRecord(5000, 2, 18.5)) + "\r\n";
    text += MuStepLine(3.127f, merlinRecord(4000, 2, 18.75)) + "\r\n";
    MuRunReadOptions o;
    o.expectedType = TypeMerlin;
    const MuRun run = ReadMuRunFile(write(text), o);
    ASSERT_TRUE(run.accepted()) << run.refusal.toStdString();
    ASSERT_EQ(run.signal.size(), 1u);
    EXPECT_EQ(run.signal[0], (std::vector<double>{5000, 4000}));
    EXPECT_EQ(run.gains, std::vector<int>{2});
    EXPECT_DOUBLE_EQ(run.temperature, 18.62); // 18.625, halves to even
}

// A Merlin's twelve-field decimal record (11 commas): with its distance in front it has the
// 12 commas of a record of thirteen fields, and still reads as a step.
std::string merlinLongRecord(int signal, int gain, double temperature)
{
    return "1481606355.29," + std::to_string(signal) + "," + std::to_string(gain) + ",2889230,400,"
           + std::to_string(temperature) + ",11.9,2.5,1,0,20.02,20.52";
}

TEST_F(MuRunFileTest, AMerlinRunOfTwelveFieldRecordsReadsItsDistances)
{
    std::string text = header(TypeMerlin);
    text += MuStepLine(3.0f, merlinLongRecord(5000, 2, 18.5)) + "\r\n";
    text += merlinLongRecord(4500, 2, 18.5) + "\r\n"; // sent between steps: no step
    text += MuStepLine(3.127f, merlinLongRecord(4000, 1, 18.75)) + "\r\n";
    MuRunReadOptions o;
    o.expectedType = TypeMerlin;
    const MuRun run = ReadMuRunFile(write(text), o);
    ASSERT_TRUE(run.accepted()) << run.refusal.toStdString();
    EXPECT_FALSE(run.distancesComputed);
    ASSERT_EQ(run.steps(), 2);
    EXPECT_NEAR(run.distance[0], 3.0, 1e-5);
    EXPECT_NEAR(run.distance[1], 3.127, 1e-5);
    EXPECT_EQ(run.signal[0], (std::vector<double>{5000, 4000}));
    EXPECT_EQ(run.gains, std::vector<int>{1});
    EXPECT_EQ(run.recordsBetweenSteps, 1);
    EXPECT_EQ(run.skippedLines, 0);
}

TEST_F(MuRunFileTest, FilesThatHoldNoRunOfThisInstrumentAreRefused)
{
    const QString noData = QStringLiteral("The selected file contains no recognizable data, or could not be opened.");
    std::string merlin = header(TypeMerlin) + MuStepLine(3.0f, merlinRecord(5000, 2, 18.5)) + "\r\n";
    const MuRun other = ReadMuRunFile(write(merlin, QStringLiteral("merlin.rmu")), brillon6());
    EXPECT_EQ(other.refusal, QStringLiteral("The file you selected contains Merlin data, but the current calibration "
                                            "requires Brillon-6 data."));
    EXPECT_EQ(other.steps(), 0);

    std::string brillon2 = header(TypeBrillon2) + MuStepLine(3.0f, brillonRecord({5000, 4000}, 2, 20)) + "\r\n";
    EXPECT_FALSE(ReadMuRunFile(write(brillon2, QStringLiteral("b2.rmu")), brillon6()).accepted());

    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"a header only", header(TypeBrillon6)},
        {"a processed file", "[Header]\r\nFileType=dat\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n1,2,3\r\n"},
        {"text only", "hello\r\nworld\r\n"},
        {"garbled lines only", header(TypeBrillon6) + "1,2,3\r\n4,5\r\n"},
    };
    for (const Case& c : cases) {
        const MuRun run = ReadMuRunFile(write(c.text, QStringLiteral("x.rmu")), brillon6());
        EXPECT_EQ(run.refusal, noData) << c.what;
        EXPECT_EQ(run.steps(), 0) << c.what;
    }
    EXPECT_EQ(ReadMuRunFile(dir_.filePath(QStringLiteral("missing.rmu")), brillon6()).refusal, noData);
    EXPECT_EQ(ReadMuRunFile(dir_.path(), brillon6()).refusal, noData);

    // Without an expected type the file's own decides.
    MuRunReadOptions any;
    const MuRun own = ReadMuRunFile(write(merlin, QStringLiteral("merlin.rmu")), any);
    EXPECT_TRUE(own.accepted());
    EXPECT_EQ(own.type, TypeMerlin);
}

TEST_F(MuRunFileTest, TheMuOfARunReadBackIsTheMuOfItsCurves)
{
    // 60 steps of 1.27 mm from 1 cm, the signal falling off with distance.
    std::vector<double> x, y;
    std::string text = header(TypeBrillon6);
    for (int i = 0; i < 60; ++i) {
        const float cm = 1.0f + 0.127f * static_cast<float>(i);
        const int counts = 100 + static_cast<int>(std::lround(4000 * std::exp(-cm / 2.0))) + 40;
        const std::string record = brillonRecord({counts, counts, counts, counts, counts, counts}, 2, 20);
        text += MuStepLine(cm, record) + "\r\n";
        x.push_back(static_cast<float>(static_cast<float>(cm / 100.0f) * 100.0));
        y.push_back(static_cast<float>((counts - 100) / 20000.0));
    }
    const MuRun run = ReadMuRunFile(write(text), brillon6());
    ASSERT_EQ(run.steps(), 60);
    const MuChannelResult direct = MuCalculateChannel(x, y, 1.1, 470, TypeBrillon6, 2.5f);
    const std::vector<MuChannelSetup> setup(6, MuChannelSetup{1.1, 470});
    const MuCalculation fromFile = MuCalculate(run.curves(), setup, TypeBrillon6, 2.5f);
    ASSERT_TRUE(direct.hasMu());
    ASSERT_TRUE(fromFile.everyChannelHasMu());
    for (const MuChannelResult& r : fromFile.channels) {
        EXPECT_NEAR(r.mu, direct.mu, direct.mu * 1e-6);
        EXPECT_NEAR(r.sigmaExp, direct.sigmaExp, 1e-9);
    }
}

} // namespace mu_run_file_test
