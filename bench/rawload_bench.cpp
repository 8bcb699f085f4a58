// Replaying a long raw file into a window: a 1,000,000-record Brillon-6 cast (about 62 MB)
// with MaxGraphPoints 100000. Counters: the time until the first group is on show (the group
// question opens), the time from "Next" until the second group is, the memory the load adds to
// the process's peak, and the longest stretch in which the message loop did not run (the
// operator's time at the questions left out), with the whole load's time.
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/DataFileWindow.h"
#include "windows/LiveChartLayout.h"
#include "windows/RawFileLoader.h"

#include "BenchFiles.h"
#include "BrillonRawFile.h"
#include "LoopStallMeter.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr int kRecords = 1000000;
using Clock = std::chrono::steady_clock;

QString rawFile() { return benchfiles::longRawCast(); }

// The process's peak resident memory since the last resetPeakRss() (the kernel's high-water
// mark, VmHWM), in MB; -1 when it cannot be read.
double peakRssMb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0; // kB
    return -1;
}

// Starts the high-water mark again from what the process holds now, so that the peak read after
// the load is the load's own and not one of the file's writing or of an earlier load.
bool resetPeakRss()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

double currentRssMb()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

class Window : public qm::DataFileWindow {
public:
    int slot() const override { return 0; }
    qm::ChartModel& chart() override { return chart_; }
    qm::WindowRecord& record() override { return rec; }
    void configureGraphWindow() override {}
    void enableWindowControls(bool) override {}
    bool noSigmaSelected() const override { return true; }
    qm::WindowRecord rec;
    qm::ChartModel chart_;
};

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "rawload_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Answers "Next" once, then "Stop", timing the way to each question.
class Operator : public qm::ScriptedInteraction {
public:
    LoopStallMeter* meter = nullptr;
    int askUser(const QString&, const QString&, const QString&, const QString&, int, int) override
    {
        meter->mark();
        questions.push_back(Clock::now());
        const int answer = questions.size() == 1 ? 0 : 1;
        meter->restartStretch(); // the operator's thinking time is not the loader's
        return answer;
    }
    std::vector<Clock::time_point> questions;
};

void BM_RawLoadFirstAndNextGroup(benchmark::State& state)
{
    const QString raw = rawFile();
    qm::MaxGraphPoints = 100000;
    qm::BbPrefs = qm::DefaultBbPrefs();
    app();
    double first = 0, next = 0, added = 0, longest = 0, longestCpu = 0, total = 0;
    for (auto _ : state) {
        Operator op;
        op.install();
        auto window = std::make_unique<Window>();
        window->rec.calibration() = benchraw::calibration();
        window->rec.CalLoaded = -1;
        window->rec.InstType = 0;
        QStringList names;
        std::vector<int> lambdas;
        for (int i = 0; i < 8; ++i) {
            names << QStringLiteral("bb%1").arg(i);
            lambdas.push_back(412 + 20 * i);
        }
        qm::LayOutChartForInstrument(window->chart(), qm::TypeBrillon6, true, qm::PlotElapsedTime, names, lambdas);
        qm::ClearChart(window->chart());
        const double before = currentRssMb();
        if (!resetPeakRss()) {
            state.SkipWithError("the peak resident memory cannot be started again (/proc/self/clear_refs)");
            break;
        }
        LoopStallMeter meter;
        op.meter = &meter;
        const Clock::time_point start = Clock::now();
        qm::RawFileLoader loader(*window);
        const qm::RawLoadResult r = loader.load(raw, false);
        meter.stop();
        if (op.questions.size() != 2 || r.points != 100000)
            state.SkipWithError("the load did not stop at the second question");
        else {
            first = std::chrono::duration<double>(op.questions[0] - start).count();
            next = std::chrono::duration<double>(op.questions[1] - op.questions[0]).count();
        }
        // What the load added: the process's peak during the load, over what it held before it.
        added = peakRssMb() - before;
        longest = meter.longestMs();
        longestCpu = meter.longestCpuMs();
        total = meter.elapsedMs();
        qm::setInteraction(nullptr);
    }
    state.counters["first_group_s"] = first;
    state.counters["next_group_s"] = next;
    state.counters["peak_added_MB"] = added;
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
}
BENCHMARK(BM_RawLoadFirstAndNextGroup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
