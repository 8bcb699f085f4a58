// One tick of the live record loop taking 200 queued Brillon-6 records through decoding,
// calibration, the processed file (written as a recording writes it: one write per line, synced
// once a second), the channel readouts and the chart model holding up to the default
// MaxGraphPoints (target: under 2 ms on one core). A second run leaves the recording out. A third
// is a cast download's tick taking a full data queue (999 records, what a stalled message loop
// leaves) into the cast's processed file, without chart or readouts (target: under 3 ms of CPU;
// about 1 ms when it was written, 4 to 5 ms while each record had a write of its own).
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "link/LiveRecording.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/LivePipeline.h"
#include "../tests/acquisition/RecordText.h"
#include <QTemporaryDir>
#include "Targets.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using qm::test::withChecksum;

// The link, the window record, the log files and the pipeline are all addressed by this one slot
// number, so the benchmarks here share its state and must leave the slot reset for the next one.
constexpr int kSlot = 0;
constexpr int kRecordsPerTick = 200;

// Builds the calibration in memory, with CRLF line ends and one section per channel. Sections
// count from 1 while the array counts from 0: c = 0 gives "[Channel 1]" with Name=bb(412) and
// Lambda=412.
QByteArray brillon6Calibration()
{
    QByteArray text = "[General]\r\nDeviceType=Brillon-6\r\nSerial=BR6-0001\r\nConfig=T0\r\nDepthCal=0.01\r\n"
                      "DepthOff=1\r\nCalTemp=20\r\n";
    const int lambdas[8] = {412, 440, 488, 510, 532, 595, 650, 700};
    for (int c = 0; c < 8; ++c) {
        text += "[Channel " + QByteArray::number(c + 1) + "]\r\nName=bb(" + QByteArray::number(lambdas[c])
                + ")\r\nLambda=" + QByteArray::number(lambdas[c])
                + "\r\nGain1=1\r\nGain2=2\r\nGain3=4\r\nGain4=8\r\nGain5=16\r\nMu=0.00001\r\nRNominal=1000\r\n"
                  "ChiBb=1.1\r\nTempCoeff=0.01\r\n";
    }
    return text + "[End]\r\n";
}

// Makes count distinct records in hexadecimal text. The number after "*D" rises by one per record:
// i = 0 gives "*D5F5E1000", i = 1 gives "*D5F5E1001". The checksum is added last because it covers
// the finished text.
std::vector<QString> records(int count = kRecordsPerTick)
{
    std::vector<QString> lines;
    for (int i = 0; i < count; ++i) {
        // Two characters, eight hex digits and the terminating zero make exactly 11; a longer
        // prefix needs a larger buffer, or snprintf cuts the number short.
        char head[11];
        std::snprintf(head, sizeof head, "*D%08X", 1600000000 + i);
        std::string norms;
        for (int c = 0; c < 8; ++c) {
            // Four hex digits and the terminator. The value grows with channel and record: c = 7,
            // i = 199 gives 2048 + 259 + 199 = 2506, written "09CA". A count large enough to pass
            // FFFF would lose a digit here.
            char n[5];
            std::snprintf(n, sizeof n, "%04X", 0x0800 + 37 * c + i);
            norms += n;
        }
        lines.push_back(QString::fromStdString(withChecksum(head + norms + "12312311" + "03E8" + "96" + "00")));
    }
    return lines;
}

class QuietWindow : public qm::RecordingWindow {
public:
    void reportLater(const QString&) override {}
};

// Sets up a connected, calibrated slot, then times the pipeline on the same 200 lines over and
// over. The chart is not cleared between iterations, so later ticks work on a fuller chart than
// the first.
void runTicks(benchmark::State& state, bool recording)
{
    // Declared first so that they are destroyed last: the folders still exist when the log files
    // are closed at the end.
    QTemporaryDir settings, temp;
    qm::SetSettingsFolder(settings.path());
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
    qm::MaxGraphPoints = qm::kDefaultGraphPoints;
    qm::SigmaParams = qm::SigmaParamsType{};
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::ResetLink(kSlot);
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadCalibrationText(*rec.Cal, brillon6Calibration());
    rec.InstType = qm::TypeBrillon6;
    rec.CalLoaded = qm::kTrue;
    rec.Connected = qm::kTrue;
    QuietWindow window;
    if (recording)
        qm::OpenLogFiles(kSlot, QStringLiteral("raw"), true, window);

    // The pipeline is given a pointer to this chart, so the chart is declared before it and
    // outlives it.
    qm::ChartModel chart;
    chart.setSeriesCount(1, 9);
    qm::ClearChart(chart);
    qm::LivePipeline pipeline(kSlot);
    pipeline.setChart(&chart);
    const std::vector<QString> lines = records();
    qm::StringQueue& queue = qm::LinkFor(kSlot).dataQueue;

    for (auto _ : state) {
        // Refilling the queue is kept off the clock; the timed part is the pipeline's work on
        // lines already waiting.
        state.PauseTiming();
        for (const QString& l : lines)
            queue.Add(l);
        state.ResumeTiming();
        pipeline.processDataLines();
        // A tick that dropped records would look fast, so a count other than 200 marks the run as
        // failed.
        if (pipeline.lastTick().plotted != kRecordsPerTick)
            state.SkipWithError("a record was not plotted");
    }
    state.counters["records/tick"] = kRecordsPerTick;
    state.counters["chart points"] = chart.plot.PointIndex - 1;
    if (recording)
        qm::CloseLogFiles(kSlot, true, window);
    qm::ResetLink(kSlot);
    qm::SetSettingsFolder(QString());
}

// With Downloading set and no chart given to the pipeline, the records go to the processed file,
// which is opened here directly instead of through OpenLogFiles.
void BM_DownloadTickOfAFullQueueRecorded(benchmark::State& state)
{
    QTemporaryDir settings, temp;
    qm::SetSettingsFolder(settings.path());
    qm::SigmaParams = qm::SigmaParamsType{};
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::ResetLink(kSlot);
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadCalibrationText(*rec.Cal, brillon6Calibration());
    rec.InstType = qm::TypeBrillon6;
    rec.CalLoaded = qm::kTrue;
    rec.Connected = qm::kTrue;
    rec.Downloading = qm::kTrue;
    qm::RecordingFile& dat = qm::LogFileFor(kSlot, 1);
    if (!dat.create(temp.filePath(QStringLiteral("cast1.dat")))) {
        state.SkipWithError("the processed file cannot be made");
        return;
    }
    rec.LogFiles[1].FileNumber = 2;
    qm::LivePipeline pipeline(kSlot);
    qm::StringQueue& queue = qm::LinkFor(kSlot).dataQueue;
    // One below the queue's limit: a limit of 1000 gives the 999 records of a full backlog.
    const int backlog = queue.MaxSize() - 1;
    const std::vector<QString> lines = records(backlog);
    qmbench::CpuPerIteration cpu;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& l : lines)
            queue.Add(l);
        state.ResumeTiming();
        pipeline.processDataLines();
        if (pipeline.lastTick().written != backlog)
            state.SkipWithError("a record was not written");
    }
    // The limit is in milliseconds, though the benchmark's own time is shown in microseconds: 3.0
    // here compares with 3000 there.
    cpu.check(state, "cpu_ms_per_tick", 3.0, 1e3, "ms");
    state.counters["records/tick"] = backlog;
    // Closed before the function returns, since the temporary folder holding the file is removed
    // then.
    dat.close();
    qm::ResetLink(kSlot);
    qm::SetSettingsFolder(QString());
}

void BM_LiveTick200RecordsRecorded(benchmark::State& state)
{
    runTicks(state, true);
}

// The same ticks without log files; the difference from the recorded run is the cost of recording.
void BM_LiveTick200RecordsNotRecorded(benchmark::State& state)
{
    runTicks(state, false);
}

} // namespace

BENCHMARK(BM_LiveTick200RecordsRecorded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveTick200RecordsNotRecorded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownloadTickOfAFullQueueRecorded)->Unit(benchmark::kMicrosecond);
