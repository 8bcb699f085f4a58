// The record loop of the serial-input tick without a port: queued data lines are decoded,
// calibrated, recorded, shown and plotted; a line that does not decode is skipped and the tick
// goes on; a record whose calibration does not apply leaves no trace; the chart's allocation
// never stops recording; a cast download records without plotting; the readout texts.
#include "FakeRecordingLayer.h"
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/CalDispatch.h"
#include "acquisition/RecordText.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/LiveRecording.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "plotting/ChartProcedures.h"
#include "windows/LivePipeline.h"
#include "windows/RecordReadout.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace qm;

namespace live_pipeline_test {

using qm::test::repeat;
using qm::test::withChecksum;

constexpr int kSlot = 2;

// A Brillon record: seconds since 1970, eight channel counts, gain code 1 on every channel.
QString dRecord(unsigned seconds, unsigned norm = 0x0834)
{
    char time[9];
    std::snprintf(time, sizeof time, "%08X", seconds);
    char n[5];
    std::snprintf(n, sizeof n, "%04X", norm);
    return QString::fromStdString(withChecksum("*D" + std::string(time) + repeat(n, 8) + "11111111" + "03E8" + "96" + "00"));
}

// Typed as a "*D" record (its checksum holds) but too short to decode.
QString shortRecord()
{
    return QString::fromStdString(withChecksum("*D0001"));
}

class Window : public LiveWindow {
public:
    float calRange() const override { return range; }
    bool noSigmaSelected() const override { return noSigma; }
    void setElapsedText(const QString& t) override { elapsed << t; }
    void setChannelValue(int row, const QString& t) override { rows[row] = t; }
    void setDroppedLinesText(const QString& t) override { dropped << t; }
    StringQueue* calWindowQueue() override { return workbench ? &workbenchQueue : nullptr; }

    float range = 0;
    bool noSigma = true;
    bool workbench = false;
    StringQueue workbenchQueue;
    QStringList elapsed;
    QStringList dropped;
    std::map<int, QString> rows;
};

class LivePipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        ui.install();
        SigmaParams = SigmaParamsType{};
        BbPrefs = DefaultBbPrefs();
        ResetLink(kSlot);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.Cal = std::make_unique<CalibrationDataClass>();
        ASSERT_TRUE(LoadFromFile(*rec.Cal, test::dataPath(QStringLiteral("datafiles/data/b2.cal"))));
        rec.InstType = TypeBrillon2;
        rec.CalLoaded = kTrue;
        rec.Connected = kTrue;
        rec.SerialNumber = QStringLiteral("R2-0042");
        chart.setSeriesCount(1, 9);
        ClearChart(chart);
        pipeline.setChart(&chart);
        pipeline.setWindow(&window);
        SetLinkClock([this] { return now; });
    }
    void TearDown() override
    {
        CloseLogFiles(kSlot, true, recordingWindow);
        SetLinkClock({});
        ResetLink(kSlot);
        setInteraction(nullptr);
    }
    StringQueue& queue() { return LinkFor(kSlot).dataQueue; }
    // The data lines of the recording's processed file, or of the file at path.
    QStringList datLines(const QString& path = QString())
    {
        QFile f(path.isEmpty() ? WindowRecords(kSlot).LogFiles[1].TempFile : path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> all = f.readAll().split('\n');
        QStringList data;
        bool inData = false;
        for (const QByteArray& l : all) {
            if (inData && !l.isEmpty())
                data << QString::fromLatin1(l);
            if (l.startsWith("[Data]"))
                inData = true;
        }
        return data;
    }
    // The data line the conversion of a raw file writes for this record.
    QString convertedLine(const QString& record, CalibratedSample& sample)
    {
        EXPECT_TRUE(DecodeAndCalibrate(record, *WindowRecords(kSlot).Cal, sample, TypeBrillon2));
        std::string out;
        WriteDatRecord(out, sample, TypeBrillon2);
        return QString::fromStdString(out).chopped(1); // without the LF the split took
    }

    test::TempSettings settings;
    QTemporaryDir temp;
    ScriptedInteraction ui;
    ChartModel chart;
    Window window;
    RecordingWindow recordingWindow;
    LivePipeline pipeline{kSlot};
    double now = 40000.5;
};

TEST_F(LivePipelineTest, EveryRecordIsWrittenShownAndPlottedAndABadLineIsSkipped)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, recordingWindow));
    window.workbench = true;
    const QStringList records{dRecord(86400), dRecord(86430, 0x0900), shortRecord(), dRecord(86460, 0x0A00)};
    for (const QString& r : records)
        queue().Add(r);

    pipeline.processDataLines();

    const LivePipeline::TickCounts& n = pipeline.lastTick();
    EXPECT_EQ(n.taken, 4);
    EXPECT_EQ(n.undecoded, 1);
    EXPECT_EQ(n.plotted, 3);
    EXPECT_EQ(n.written, 3);
    EXPECT_EQ(queue().size(), 0);
    // Only lines that decode reach the workbench, before they are calibrated.
    EXPECT_EQ(window.workbenchQueue.size(), 3);

    // The processed file holds what the conversion makes of the same records.
    CalibratedSample sample{};
    const QStringList expected{convertedLine(records[0], sample), convertedLine(records[1], sample),
                               convertedLine(records[3], sample)};
    EXPECT_EQ(datLines(), expected);

    // The chart was updated for the three points although a line failed in between.
    EXPECT_EQ(chart.lastShown(1), 3);
    EXPECT_EQ(chart.plot.PointIndex, 4);
    // Elapsed minutes from the first record: 0, 0.5 and 1; the status bar shows the last.
    EXPECT_DOUBLE_EQ(chart.x(1, 1), 0.0);
    EXPECT_NEAR(chart.x(1, 2), 0.5, 1e-6);
    EXPECT_NEAR(chart.x(1, 3), 1.0, 1e-6);
    EXPECT_EQ(window.elapsed.last(), QStringLiteral("1.0 min"));
    // The channel rows and the chart's last point show the same record ("No Sigma": bb
    // without the sigma correction); rows the Brillon-2 lacks show "No Data".
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(chart.y(1, ch + 1, 3), sample.bbUncorr[static_cast<size_t>(ch)]) << ch;
        EXPECT_EQ(window.rows[ch], LiveValueText(sample.bbUncorr[static_cast<size_t>(ch)])) << ch;
    }
    for (int ch = 3; ch < 8; ++ch)
        EXPECT_EQ(window.rows[ch], QStringLiteral("No Data")) << ch;
}

TEST_F(LivePipelineTest, AtLeastOneRecordATickWhateverTheChartHolds)
{
    struct Case {
        int allocation;
        int perTick;
    };
    // A fifth of the allocation (halves to even), and never less than one.
    for (const Case c : {Case{0, 1}, Case{2, 1}, Case{3, 1}, Case{12, 2}, Case{1000, 200}}) {
        SCOPED_TRACE(c.allocation);
        queue().Clear();
        chart.setAllocation(1, c.allocation);
        chart.plot.PointIndex = 1;
        for (int i = 0; i < 250; ++i)
            queue().Add(dRecord(86400 + static_cast<unsigned>(i)));
        pipeline.processDataLines();
        EXPECT_EQ(pipeline.lastTick().taken, c.perTick);
        EXPECT_EQ(pipeline.lastTick().plotted, c.perTick);
        EXPECT_EQ(queue().size(), 250 - c.perTick);
    }
}

// No later tick records for a recording the lost line ended: every queued record goes into it
// first, however many ticks' shares they are, and the lines of a window without a calibration
// stay where they were.
TEST_F(LivePipelineTest, ALostLineRecordsEveryQueuedRecordBeforeTheRecordingCloses)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, recordingWindow));
    const QString dat = WindowRecords(kSlot).LogFiles[1].TempFile;
    chart.setAllocation(1, 12); // two records a tick
    chart.plot.PointIndex = 1;
    QStringList expected;
    CalibratedSample sample{};
    for (int i = 0; i < 7; ++i) {
        const QString r = i == 3 ? shortRecord() : dRecord(86400 + 30 * static_cast<unsigned>(i));
        queue().Add(r);
        if (i != 3)
            expected << convertedLine(r, sample);
    }
    pipeline.processDataLines(); // the tick's share
    ASSERT_EQ(queue().size(), 5);

    const QString sentence = pipeline.portLost();
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_TRUE(sentence.contains(QDir::toNativeSeparators(dat))) << sentence.toStdString();
    EXPECT_EQ(queue().size(), 0);
    EXPECT_EQ(datLines(dat).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

    // Without a calibration nothing can be recorded; the lines wait as they always do.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, recordingWindow));
    const QString second = WindowRecords(kSlot).LogFiles[1].TempFile;
    WindowRecords(kSlot).CalLoaded = 0;
    queue().Add(dRecord(86400));
    pipeline.portLost();
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_EQ(queue().size(), 1);
    EXPECT_TRUE(datLines(second).isEmpty());
}

TEST_F(LivePipelineTest, WithoutAChartRecordsAreStillRecordedAndShown)
{
    pipeline.setChart(nullptr);
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, recordingWindow));
    for (int i = 0; i < 3; ++i)
        queue().Add(dRecord(86400 + 60 * static_cast<unsigned>(i)));
    pipeline.processDataLines();
    EXPECT_EQ(pipeline.lastTick().written, 3);
    EXPECT_EQ(pipeline.lastTick().plotted, 0);
    EXPECT_EQ(datLines().size(), 3);
    EXPECT_EQ(window.elapsed.last(), QStringLiteral("2.0 min"));
    EXPECT_FALSE(window.rows[0].isEmpty());
}

TEST_F(LivePipelineTest, ARecordWhoseCalibrationDoesNotApplyLeavesNoTrace)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, recordingWindow));
    WindowRecord& rec = WindowRecords(kSlot);
    // One good record first, so that the window holds values that could be written again.
    queue().Add(dRecord(86400));
    pipeline.processDataLines();
    ASSERT_EQ(datLines().size(), 1);
    const double before = rec.LastSample.bbUncorr[0];

    rec.InstType = TypeUnknown; // records decode, but no family's calibration applies
    queue().Add(dRecord(86460, 0x1000));
    queue().Add(dRecord(86520, 0x2000));
    pipeline.processDataLines();
    EXPECT_EQ(pipeline.lastTick().uncalibrated, 2);
    EXPECT_EQ(pipeline.lastTick().written, 0);
    EXPECT_EQ(pipeline.lastTick().plotted, 0);
    EXPECT_EQ(datLines().size(), 1);
    EXPECT_EQ(chart.lastShown(1), 1);
    EXPECT_EQ(rec.LastSample.bbUncorr[0], before);
}

TEST_F(LivePipelineTest, WithoutCalibrationLinesWaitAndDroppedLinesAreCounted)
{
    WindowRecords(kSlot).CalLoaded = 0;
    for (int i = 0; i < 1004; ++i)
        queue().Add(dRecord(86400 + static_cast<unsigned>(i)));
    pipeline.processDataLines();
    EXPECT_EQ(pipeline.lastTick().taken, 0);
    EXPECT_EQ(queue().size(), 999);
    EXPECT_EQ(window.dropped, QStringList{QStringLiteral("5 data lines lost: the line queue was full")});
    pipeline.processDataLines(); // said once, until more are lost
    EXPECT_EQ(window.dropped.size(), 1);
}

// Bytes the port could not keep for the tick are lost before they make lines: they are told
// beside the lines the queue dropped, once until more are lost.
TEST_F(LivePipelineTest, BytesThePortDroppedAreToldBesideTheLinesTheQueueDropped)
{
    FakeSerialPortFactory ports;
    auto& port = static_cast<FakeSerialPort&>(LinkFor(kSlot).port());
    pipeline.processDataLines();
    EXPECT_TRUE(window.dropped.isEmpty());
    port.overrun(1);
    pipeline.processDataLines();
    EXPECT_EQ(window.dropped, QStringList{QStringLiteral("1 byte of serial input lost: the port's buffer was full")});

    WindowRecords(kSlot).CalLoaded = 0;
    for (int i = 0; i < 1001; ++i)
        queue().Add(dRecord(86400 + static_cast<unsigned>(i)));
    port.overrun(4095);
    pipeline.processDataLines();
    pipeline.processDataLines();
    EXPECT_EQ(window.dropped,
              (QStringList{QStringLiteral("1 byte of serial input lost: the port's buffer was full"),
                           QStringLiteral("2 data lines lost: the line queue was full; 4096 bytes of serial input lost: "
                                          "the port's buffer was full")}));
}

// Bytes lost because the port's keeping could not grow are told as lost for want of memory, not
// as a full buffer, and beside those a full buffer turned away.
TEST_F(LivePipelineTest, BytesLostForWantOfMemoryAreToldAsSuch)
{
    FakeSerialPortFactory ports;
    auto& port = static_cast<FakeSerialPort&>(LinkFor(kSlot).port());
    ASSERT_TRUE(port.open(QStringLiteral("/dev/fakeA"), 19200));
    port.starve(1000);
    port.feed("*Dlost after the loss!\r\n"); // lost for the same reason until the keeping is read
    pipeline.processDataLines();
    EXPECT_EQ(window.dropped,
              QStringList{QStringLiteral("1024 bytes of serial input lost: no memory could be had to keep them")});
    port.readAll();
    port.overrun(1);
    pipeline.processDataLines();
    EXPECT_EQ(window.dropped.value(1), QStringLiteral("1 byte of serial input lost: the port's buffer was full; 1024 bytes "
                                                      "of serial input lost: no memory could be had to keep them"));
    EXPECT_EQ(InputWithoutMemoryText(0), QString());
    EXPECT_EQ(InputWithoutMemoryText(1), QStringLiteral("1 byte of serial input lost: no memory could be had to keep it"));
}

TEST_F(LivePipelineTest, ADownloadRecordsEveryQueuedLineAndPlotsNothing)
{
    WindowRecord& rec = WindowRecords(kSlot);
    ASSERT_TRUE(LogFileFor(kSlot, 1).create(temp.filePath(QStringLiteral("cast1.dat"))));
    rec.LogFiles[1].FileNumber = 9;
    rec.LogFiles[1].TempFile = temp.filePath(QStringLiteral("cast1.dat"));
    rec.Downloading = kTrue;
    const int shownBefore = chart.lastShown(1);
    for (int i = 0; i < 300; ++i)
        queue().Add(i == 7 ? shortRecord() : dRecord(86400 + static_cast<unsigned>(i)));
    pipeline.processDataLines();
    EXPECT_EQ(pipeline.lastTick().taken, 300);
    EXPECT_EQ(pipeline.lastTick().written, 299);
    EXPECT_EQ(queue().size(), 0);
    EXPECT_EQ(chart.lastShown(1), shownBefore);
    EXPECT_EQ(chart.plot.PointIndex, 1);
    LogFileFor(kSlot, 1).close();
    rec.LogFiles[1].FileNumber = 0;

    // With no file open the lines are dropped (the raw file has them as received).
    queue().Add(dRecord(86400));
    pipeline.processDataLines();
    EXPECT_EQ(queue().size(), 0);
    EXPECT_EQ(pipeline.lastTick().written, 0);
}

TEST_F(LivePipelineTest, ADownloadTicksRecordsReachTheProcessedFileInOneWrite)
{
    // Every call into the system costs the tick its share of the message loop: a backlog of a
    // stalled loop is as many calls again.
    test::FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    WindowRecord& rec = WindowRecords(kSlot);
    const QString path = temp.filePath(QStringLiteral("cast1.dat"));
    ASSERT_TRUE(LogFileFor(kSlot, 1).create(path));
    rec.LogFiles[1].FileNumber = 9;
    rec.Downloading = kTrue;
    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        const QString line = i == 7 ? shortRecord() : dRecord(86400 + static_cast<unsigned>(i));
        queue().Add(line);
        CalibratedSample sample{};
        if (i != 7)
            expected << convertedLine(line, sample);
    }
    pipeline.processDataLines();
    EXPECT_EQ(pipeline.lastTick().written, 299);
    EXPECT_EQ(layer.writes, 1);
    pipeline.processDataLines(); // nothing queued: nothing written
    EXPECT_EQ(layer.writes, 1);
    LogFileFor(kSlot, 1).close();
    rec.LogFiles[1].FileNumber = 0;
    setRecordingFileLayer(nullptr);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

// A disk that fills during a download's tick keeps every record of the tick that fitted whole;
// the file is given up with the disk's reason, as for any write that fails.
TEST_F(LivePipelineTest, ADownloadTickCutShortByAFullDiskKeepsTheRecordsThatFitted)
{
    test::FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    WindowRecord& rec = WindowRecords(kSlot);
    const QString path = temp.filePath(QStringLiteral("cast1.dat"));
    ASSERT_TRUE(LogFileFor(kSlot, 1).create(path));
    rec.LogFiles[1].FileNumber = 9;
    rec.Downloading = kTrue;
    QStringList expected;
    qint64 room = 0;
    for (int i = 0; i < 300; ++i) {
        const QString line = dRecord(86400 + static_cast<unsigned>(i));
        queue().Add(line);
        CalibratedSample sample{};
        const QString converted = convertedLine(line, sample);
        if (i < 100) {
            expected << converted;
            room += converted.size() + 1; // and its line end
        }
    }
    ASSERT_TRUE(expected.first().endsWith(QLatin1Char('\r'))) << "records end in CR LF";
    layer.room = room + 20; // and a part of the 101st
    pipeline.processDataLines();
    EXPECT_EQ(layer.writes, 1);
    EXPECT_FALSE(LogFileFor(kSlot, 1).isOpen());
    EXPECT_EQ(LogFileFor(kSlot, 1).error(), QStringLiteral("No space left on device"));
    rec.LogFiles[1].FileNumber = 0;
    setRecordingFileLayer(nullptr);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

TEST_F(LivePipelineTest, AWindowShowingAFileTakesNothing)
{
    WindowRecords(kSlot).LogFiles[0].FileName = QStringLiteral("cast.raw");
    queue().Add(dRecord(86400));
    pipeline.processDataLines();
    EXPECT_EQ(queue().size(), 1);
}

TEST_F(LivePipelineTest, RecordsWithoutAClockTakeTheComputersTime)
{
    // 53-field decimal lines carry no time of their own.
    WindowRecord& rec = WindowRecords(kSlot);
    rec.InstType = TypeBrillon2;
    const QString line = QStringLiteral("1") + QStringLiteral(",0").repeated(53);
    queue().Add(line);
    now = 40000.0;
    pipeline.processDataLines();
    ASSERT_EQ(pipeline.lastTick().plotted, 1) << "53-field line not taken";
    EXPECT_DOUBLE_EQ(rec.LastSample.SampleTime, 40000.0);
    queue().Add(line);
    now = 40000.0 + 90.0 / 86400; // 90 s later
    pipeline.processDataLines();
    EXPECT_EQ(window.elapsed.last(), QStringLiteral("1.5 min"));
}

// ---- Readout texts -------------------------------------------------------------------------

TEST(LiveReadoutText, CutNotRounded)
{
    struct Case {
        double v;
        bool harrier;
        const char* text;
    };
    const Case cases[] = {
        {1.234567, false, "1.23456"},  {-1.234567, false, "-1.23457"}, {0.123456, false, "0.12345"},
        {0.123456, true, "0.1234"},    {0.29, false, "0.29"},          {-0.29, false, "-0.29"},
        {0, false, "0"},               {1E+308, false, "No Data"},     {1E+308, true, "No Data"},
        {std::nan(""), false, "No Data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveValueText(c.v, c.harrier), QString::fromLatin1(c.text)) << c.v;
}

TEST(LiveReadoutText, ElapsedMinutes)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0.0 min"}, {999.94, "999.9 min"}, {12.25, "12.3 min"}, {1000.4, "1000 min"}, {2345.6, "2346 min"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(ElapsedText(minutes), QString::fromLatin1(text)) << minutes;
    EXPECT_EQ(DroppedLinesText(0), QString());
    EXPECT_EQ(DroppedLinesText(1), QStringLiteral("1 data line lost: the line queue was full"));
    EXPECT_EQ(DroppedInputText(0), QString());
    EXPECT_EQ(DroppedInputText(1), QStringLiteral("1 byte of serial input lost: the port's buffer was full"));
    EXPECT_EQ(DroppedInputText(33554432), QStringLiteral("33554432 bytes of serial input lost: the port's buffer was full"));
}

// ---- The readouts of one record, by family ---------------------------------------------------

struct ReadoutCase {
    const char* name;
    int32_t instType;
    int32_t y1;
    bool noSigma;
    bool valid0;
    // Expected: (group, series, value, tracked) and row texts ("" unchanged).
    std::vector<RecordReadout::Point> points;
    std::array<const char*, 4> rows;
};

TEST(RecordReadoutTest, FamiliesChannelsAndSigmaSwitch)
{
    CalibratedSample s{};
    for (size_t i = 0; i < 8; ++i) {
        s.bbUncorr[i] = 0.001 * static_cast<double>(i + 1);
        s.bb[i] = 0.002 * static_cast<double>(i + 1);
        s.ChannelValid[i] = kTrue;
    }
    s.ChannelValid[2] = kFalse;
    for (size_t i = 4; i < 8; ++i)
        s.ChannelValid[i] = kFalse;
    s.Atten[0] = 0.5;
    s.Atten[1] = 0.123456;
    s.aCorrected = 0.25;
    s.K = 0.75;
    RawSample raw{};
    raw.SigF[0] = 1.5f;
    raw.SigF[1] = 2.5f;
    raw.Sig[0] = 100;
    raw.Sig[1] = 0; // no signal counts: "No Data" in normalised-signal mode

    const ReadoutCase cases[] = {
        {"Brillon no sigma", TypeBrillon6, 2, true, true,
         {{1, 1, 0.001, true}, {1, 2, 0.002, true}, {1, 4, 0.004, true}},
         {"0.001", "0.002", "No Data", "0.004"}},
        {"Brillon sigma", TypeBrillon4, 2, false, true,
         {{1, 1, 0.002, true}, {1, 2, 0.004, true}, {1, 4, 0.008, true}},
         {"0.002", "0.004", "No Data", "0.008"}},
        {"Brillon signal", TypeBrillon2, 6, true, true, {{1, 1, 1.5, true}}, {"1.5", "No Data", "No Data", "No Data"}},
        {"Harrier-2", TypeHarrier2, 2, true, true, {{1, 1, 0.5, true}, {1, 2, 0.123456, true}}, {"0.5", "0.1234", "", ""}},
        // The Osprey keeps the value it does not show in the hidden second series, for the switch.
        {"Osprey", TypeOsprey, 2, false, true, {{1, 1, 0.002, true}, {1, 2, 0.001, false}, {2, 2, 0.5, true}},
         {"0.002", "0.5", "", ""}},
        {"Osprey invalid", TypeOsprey, 2, true, false, {{1, 1, 0.001, true}, {1, 2, 0.002, false}},
         {"0.001", "No Data", "", ""}},
        {"Osprey signal", TypeOsprey, 6, true, true, {{1, 1, 1.5, true}, {2, 2, 0.5, true}}, {"1.5", "0.5", "", ""}},
        {"Merlin no sigma", TypeMerlin, 2, true, true,
         {{1, 1, 0.001, true}, {1, 2, 0.002, false}, {2, 2, 0.25, true}, {2, 3, 0.75, true}},
         {"0.001", "0.25", "0.75", ""}},
        {"Merlin sigma", TypeMerlin, 2, false, false, {{1, 1, 0.002, true}, {1, 2, 0.001, false}}, {"0.002", "", "", ""}},
        {"Merlin signal", TypeMerlin, 6, true, false, {{1, 1, 1.5, true}}, {"1.5", "", "", ""}},
        {"Raptor", TypeRaptor, 2, true, true, {}, {"", "", "", ""}},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        s.ChannelValid[0] = c.valid0 ? kTrue : kFalse;
        if (IsBrillon(c.instType))
            s.ChannelValid[0] = kTrue;
        RecordReadout r;
        ComputeRecordReadout(s, raw, c.instType, c.y1, c.noSigma, r);
        ASSERT_EQ(r.pointCount, static_cast<int>(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(r.points[i].group, c.points[i].group) << i;
            EXPECT_EQ(r.points[i].series, c.points[i].series) << i;
            EXPECT_DOUBLE_EQ(r.points[i].value, c.points[i].value) << i;
            EXPECT_EQ(r.points[i].track, c.points[i].track) << i;
        }
        for (size_t row = 0; row < 4; ++row) {
            const QString expected = QString::fromLatin1(c.rows[row]);
            QString shown;
            if (r.rowState[row] == 1)
                shown = QStringLiteral("No Data");
            else if (r.rowState[row] == 2)
                shown = LiveValueText(r.values[row], c.instType == TypeHarrier2);
            EXPECT_EQ(shown, expected) << row;
        }
    }
}

} // namespace live_pipeline_test
