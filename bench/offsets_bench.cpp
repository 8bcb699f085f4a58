// The dark-offset procedure's costs that an operator could feel:
// - one sampling pass: a reply taken from the queue, decoded, added to the gain's statistics and
//   shown in the grid's cells (a scripted line that answers at once and a clock that moves only
//   while the procedure waits; target: well under 2 ms);
// - the owner data window's serial-input tick during a real run against an instrument simulator
//   (a child process on a pseudo-terminal) with its optics covered, the run's lines recorded to
//   the raw file as the procedure runs (target: no tick over 20 ms). The run is quit after the
//   time given. It also counts the longest stretch in which the message loop did not run
//   ("stall_ms"; the run's waits let it run) and the run's whole time ("total_ms").
//
//   offsets_bench [--seconds N] [benchmark options]      (default 30 s for the run)
#include "calibration/CalibrationFile.h"
#include "calworkbench/procedures/OffsetProcedure.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/CommonSettings.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Settings.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/LiveRecording.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/LiveChartLayout.h"
#include "windows/LivePipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "LoopStallMeter.h"
#include "OwnerRig.h"
#include "SecondsMain.h"

#include <memory>
#include <vector>

namespace {

constexpr int kSlot = 0;
int g_seconds = 30;

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "offsets_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}


// ---- One sampling pass ------------------------------------------------------------------------

// A Brillon-6 that answers every request at once with a covered record.
class InstantLine : public qm::WorkbenchLine {
public:
    InstantLine() { queue_.SetMaxSize(10); }
    bool send(qm::InstCommand cmd, const QString&) override
    {
        if (cmd == qm::InstCommand::GetRawSample)
            queue_.Add(records_[static_cast<size_t>(n_++ % 2)]);
        return true;
    }
    qm::StringQueue& replies() override { return queue_; }

private:
    static QString record(int noise)
    {
        QStringList f{QStringLiteral("1000")};
        for (int c = 0; c < 8; ++c)
            f << QString::number(340 + 10 * c + noise) << QStringLiteral("300") << QStringLiteral("2000")
              << QStringLiteral("50");
        for (int k = 0; k < 8; ++k)
            f << QStringLiteral("0");
        for (int c = 0; c < 8; ++c)
            f << QStringLiteral("1");
        f << QStringLiteral("150") << QStringLiteral("0") << QStringLiteral("120") << QStringLiteral("121")
          << QStringLiteral("0");
        return f.join(QLatin1Char(','));
    }
    qm::StringQueue queue_;
    QString records_[2] = {record(1), record(-1)};
    int n_ = 0;
};

void BM_OffsetSamplingPass(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::InstallCalibrationFileAccess();
    qm::ResetLink(kSlot);
    qmbench::LoadSimulatorCalibration(kSlot);
    qm::WindowRecords(kSlot).Connected = 1;
    qm::test::FakeOwnerWindow host;
    qm::CalWorkbench wb(host);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    qm::FakeWaitClock clock;
    qm::setWaitClock(&clock);
    InstantLine line;
    qm::WorkbenchExchange exchange(line, qm::TypeBrillon6);
    qm::OwnerWindow procedureHost;
    qm::OffsetProcedure procedure(wb, procedureHost);
    procedure.useExchange(&exchange);
    procedure.layOutGrid();
    int cellsShown = 0;
    procedure.changed = [&] { cellsShown += procedure.grid().cell(qm::OffsetGrid::rowOf(5, 1), 4).text.size(); };

    qm::ChannelStatsTable table;
    long long samples = 0;
    for (auto _ : state) {
        // Sixteen samples and five seconds: about fifty passes, each with its 0.1 s pause.
        procedure.CollectOffsetSamples(table, 8, 2.5f, 1, qm::OffsetGrid::SignalCol);
        samples += table.count();
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(cellsShown);
    qm::setWaitClock(nullptr);
    wb.RevisedCalSaved = true;
    wb.unload();
    qm::ResetLink(kSlot);
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_OffsetSamplingPass)->Unit(benchmark::kMillisecond);

// ---- The owner's tick during a run ----------------------------------------------------------

// The owner window's recording without a window on screen.
class RecordingHost : public qm::OwnerWindow {
public:
    bool openRecording(int slot, qm::OwnerRecording) override
    {
        return qm::OpenLogFiles(slot, QStringLiteral("raw"), false, window_);
    }
    int saveRecordingAs(int) override { return -1; }
    int closeRecording(int slot, bool noQuestions) override { return qm::CloseLogFiles(slot, noQuestions, window_); }
    void plotNormalizedVsTime(int) override {}
    void beep(int) override {}

private:
    qm::RecordingWindow window_;
};

void BM_OwnerTickDuringADarkOffsetRun(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), dir.path());
    qm::InstallCalibrationFileAccess();

    qmbench::SimulatorOwner owner(kSlot);
    QString error;
    if (!owner.open({QStringLiteral("--linked-fluorescence"), QStringLiteral("--control")}, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    owner.sim.write("cover\n");

    qm::test::FakeOwnerWindow host;
    qmbench::ReachOwner(host, &owner);
    qm::CalWorkbench wb(host);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    RecordingHost recording;
    qm::OffsetProcedure procedure(wb, recording);
    procedure.layOutGrid();

    qmbench::TickTimes ticks;
    QTimer tick;
    tick.setInterval(qm::kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks.tick(kSlot); });
    QTimer quit;
    quit.setSingleShot(true);
    QObject::connect(&quit, &QTimer::timeout, [&] { procedure.quit(); });
    long long samples = 0;
    double stallMs = 0, stallCpuMs = 0, totalMs = 0;
    for (auto _ : state) {
        tick.start();
        quit.start(g_seconds * 1000);
        LoopStallMeter meter;
        procedure.start();
        meter.stop();
        stallMs = std::max(stallMs, meter.longestMs());
        stallCpuMs = std::max(stallCpuMs, meter.longestCpuMs());
        totalMs = std::max(totalMs, meter.elapsedMs());
        tick.stop();
        for (int g = 1; g <= 5; ++g)
            samples += procedure.offsetStats()[static_cast<size_t>(g)].count() +
                       procedure.flOffsetStats()[static_cast<size_t>(g)].count();
    }
    ticks.report(state);
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["stall_ms"] = stallMs;
    state.counters["stall_cpu_ms"] = stallCpuMs;
    state.counters["total_ms"] = totalMs;
    std::printf("dark-offset run: the message loop went %.2f ms at most without running (%.2f ms of processor time at most), in %.0f ms\n",
                stallMs, stallCpuMs, totalMs);
    std::printf("dark-offset run for %d s: %lld samples, %lld ticks, longest %.2f ms (%.2f ms of CPU at most), %lld over 20 ms\n", g_seconds,
                samples, static_cast<long long>(ticks.ticks), ticks.maxMs(), ticks.maxCpuMs(), static_cast<long long>(ticks.over20ms));
    if (samples < 16)
        state.SkipWithError("the run took fewer samples than one gain needs");
    else
        ticks.check(state);

    if (qm::IsRecording(kSlot))
        qm::CloseLogFiles(kSlot, true, *std::make_unique<qm::RecordingWindow>());
    wb.RevisedCalSaved = true;
    wb.unload();
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_OwnerTickDuringADarkOffsetRun)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithSeconds(argc, argv, g_seconds);
}
