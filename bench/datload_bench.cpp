// Loading a long processed file into a window's chart: a 1,000,000-line Brillon-6 ".dat"
// (written once in the temporary folder by the program's own writers) with MaxGraphPoints
// 100000. Timed: the first group (the load up to its first question), and one next group (from
// one question to the next). Counters: the peak resident memory the loads added, and the
// longest stretch in which the message loop did not run (the operator's time at the questions
// left out), with the load's whole time.
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "windows/DatFileLoader.h"
#include "windows/LiveChartLayout.h"

#include "BenchFiles.h"
#include "LoopStallMeter.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 1000000;
using Clock = std::chrono::steady_clock;

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "datload_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

const QString& datFile()
{
    static const QString path = [] {
        qm::CalibrationDataClass cal;
        cal.DeviceType = qm::TypeBrillon6;
        for (int ch = 0; ch < 8; ++ch)
            cal.setName(ch, QStringLiteral("bb(%1)").arg(412 + 20 * ch));
        return benchfiles::processedFile(QDir::tempPath() + QStringLiteral("/quillmark_datload_bench.dat"), kLines, cal);
    }();
    return path;
}

class Window : public qm::DataFileWindow {
public:
    Window(qm::ChartModel& chart, qm::WindowRecord& record) : chart_(chart), record_(record) {}
    int slot() const override { return 0; }
    qm::ChartModel& chart() override { return chart_; }
    qm::WindowRecord& record() override { return record_; }
    void configureGraphWindow() override
    {
        qm::LayOutChartForInstrument(chart_, static_cast<qm::InstrumentType>(record_.InstType), false,
                                     qm::PlotElapsedTime, QStringList(), std::vector<int>(8, 0));
    }
    void enableWindowControls(bool) override {}
    QString channelName(int row) const override { return names[size_t(row)]; }
    void setChannelName(int row, const QString& name) override { names[size_t(row)] = name; }
    bool noSigmaSelected() const override { return false; }
    void setBusy(bool) override {}
    std::array<QString, 8> names;

private:
    qm::ChartModel& chart_;
    qm::WindowRecord& record_;
};

// Answers the group questions from a list and notes when each was asked.
class TimedAnswers : public qm::ScriptedInteraction {
public:
    int askUser(const QString& message, const QString& c1, const QString& c2, const QString& c3, int def,
                int slot) override
    {
        if (meter)
            meter->mark();
        asked.push_back(Clock::now());
        const int answer = ScriptedInteraction::askUser(message, c1, c2, c3, def, slot);
        if (meter)
            meter->restartStretch(); // the operator's thinking time is not the loader's
        return answer;
    }
    std::vector<Clock::time_point> asked;
    LoopStallMeter* meter = nullptr;
};

struct Run {
    double firstGroupMs = 0;
    double nextGroupMs = 0;
    double longestGapMs = 0;
    double longestCpuMs = 0;
    double totalMs = 0;
};

Run loadGroups(int nextAnswers)
{
    app();
    TimedAnswers ui;
    ui.install();
    for (int k = 0; k < nextAnswers; ++k)
        ui.queueAnswer(0);
    ui.queueAnswer(1);
    qm::ChartModel chart;
    qm::WindowRecord record;
    Window window(chart, record);
    qm::DatFileLoader loader(chart, record, window);
    LoopStallMeter meter;
    ui.meter = &meter;
    const Clock::time_point start = Clock::now();
    loader.load(datFile(), false);
    meter.stop();
    Run r;
    auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    if (!ui.asked.empty())
        r.firstGroupMs = ms(start, ui.asked[0]);
    if (ui.asked.size() >= 2)
        r.nextGroupMs = ms(ui.asked[0], ui.asked[1]);
    r.longestGapMs = meter.longestMs();
    r.longestCpuMs = meter.longestCpuMs();
    r.totalMs = meter.elapsedMs();
    return r;
}

void BM_DatFirstGroup(benchmark::State& state)
{
    qm::MaxGraphPoints = 100000;
    datFile();
    const double before = peakRssMb();
    Run r;
    for (auto _ : state) {
        r = loadGroups(0);
        state.SetIterationTime(r.firstGroupMs / 1000.0);
    }
    state.counters["peak_added_MB"] = peakRssMb() - before;
    state.counters["longest_stall_ms"] = r.longestGapMs;
    state.counters["longest_stall_cpu_ms"] = r.longestCpuMs;
    state.counters["total_ms"] = r.totalMs;
}
BENCHMARK(BM_DatFirstGroup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_DatNextGroup(benchmark::State& state)
{
    qm::MaxGraphPoints = 100000;
    datFile();
    const double before = peakRssMb();
    Run r;
    for (auto _ : state) {
        r = loadGroups(1);
        state.SetIterationTime(r.nextGroupMs / 1000.0);
    }
    state.counters["peak_added_MB"] = peakRssMb() - before;
    state.counters["longest_stall_ms"] = r.longestGapMs;
    state.counters["longest_stall_cpu_ms"] = r.longestCpuMs;
    state.counters["total_ms"] = r.totalMs;
}
BENCHMARK(BM_DatNextGroup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The whole file, group after group, to its end: memory stays that of one group.
void BM_DatWholeFile(benchmark::State& state)
{
    qm::MaxGraphPoints = 100000;
    datFile();
    const double before = peakRssMb();
    Run r;
    for (auto _ : state)
        r = loadGroups(9);
    state.SetBytesProcessed(state.iterations() * QFile(datFile()).size());
    state.counters["peak_added_MB"] = peakRssMb() - before;
    state.counters["longest_stall_ms"] = r.longestGapMs;
    state.counters["longest_stall_cpu_ms"] = r.longestCpuMs;
    state.counters["total_ms"] = r.totalMs;
}
BENCHMARK(BM_DatWholeFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
