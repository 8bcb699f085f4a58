// Six data windows recording at once: six instrument simulators run as child processes on
// pseudo-terminals, each a Brillon-6 streaming eight records a second at 115200 baud; each window
// opens its simulator's line with its QSerialPort, records raw and processed files, and plots
// into its chart model drawn by a live chart (offscreen). Every 50 ms each window's serial-input
// tick runs, then the event loop draws what changed, as the program does. Reported: the longest
// tick of any window, the longest drawing pass, the records each window took, and the ticks over
// 20 ms (target: none).
//
//   six_windows_live_bench [--seconds N] [benchmark options]      (default 60 s)
//
// QM_LIVE_FOLDER sets the folder the recordings go to (a temporary folder by default; a tmpfs
// such as /dev/shm separates the disk's sync time from the program's own). Each tick's wall time
// and the CPU time of its thread are both measured: the once-a-second sync of the recording
// waits for the disk, which a busy machine can make long without any work of the program.
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "link/LiveRecording.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "plotting/gui/LiveChart.h"
#include "windows/LiveChartLayout.h"
#include "windows/LivePipeline.h"
#include "BenchApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include "SecondsMain.h"

#include "plotting/gui/QCustomPlotHeader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kWindows = 6;

// CPU time of this thread in microseconds.
qint64 threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
int g_seconds = 60;

QApplication* app()
{
    return BenchApp("six_windows_live_bench");
}

// One window without its frame: the record loop, the chart model and its drawing, the recording.
class Window : public qm::LinkHooks {
public:
    explicit Window(int slot) : slot_(slot), pipeline(slot)
    {
        pipeline.setChart(&chart);
        plot = new QCustomPlot();
        plot->resize(1280, 720);
        live = new qm::LiveChart(chart, plot);
    }
    ~Window() override
    {
        delete plot; // the live chart is its child
    }
    void processDataLines(int) override
    {
        pipeline.processDataLines();
        written += pipeline.lastTick().written;
    }

    int slot_;
    qm::ChartModel chart;
    qm::LivePipeline pipeline;
    QCustomPlot* plot = nullptr;
    qm::LiveChart* live = nullptr;
    qm::RecordingWindow recording;
    qint64 written = 0; // processed lines recorded
};

void BM_SixWindowsRecordEightRecordsASecond(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    QTemporaryDir recordings(qEnvironmentVariableIsSet("QM_LIVE_FOLDER")
                                 ? qEnvironmentVariable("QM_LIVE_FOLDER") + QStringLiteral("/six-windows-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/six-windows-XXXXXX"));
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), recordings.path());

    std::vector<std::unique_ptr<QProcess>> sims;
    std::vector<std::unique_ptr<Window>> windows;
    for (int slot = 0; slot < kWindows; ++slot) {
        auto sim = std::make_unique<QProcess>();
        sim->start(QStringLiteral(INSTRUMENT_SIM_EXE),
                   {QStringLiteral("--type"), QStringLiteral("Brillon-6"), QStringLiteral("--serial"),
                    QStringLiteral("BR6-100") + QString::number(slot), QStringLiteral("--baud"), QStringLiteral("115200"),
                    QStringLiteral("--period"), QStringLiteral("0.125"), QStringLiteral("--no-echo")});
        if (!sim->waitForStarted(5000) || !sim->waitForReadyRead(5000)) {
            state.SkipWithError("an instrument simulator did not start");
            return;
        }
        const QString device = QString::fromLocal8Bit(sim->readLine()).trimmed();
        sims.push_back(std::move(sim));
        const int port = slot + 1;
        qm::SaveSetting(QStringLiteral("Ports"), QString::number(port), device);

        qm::ResetLink(slot);
        windows.push_back(std::make_unique<Window>(slot));
        Window& w = *windows.back();
        qm::LinkFor(slot).setHooks(&w);
        QString error;
        if (qm::OpenPort(slot, port, 115200, error) != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("cannot open a simulator's line: ") + error));
            return;
        }
        qm::WindowRecord& rec = qm::WindowRecords(slot);
        rec.PortNumber = static_cast<int16_t>(port);
        rec.BaudRate = 115200;
        rec.Connected = -1;
        rec.InstType = qm::TypeBrillon6;
        rec.State = 4;
        rec.Cal = std::make_unique<qm::CalibrationDataClass>();
        qm::LoadFromFile(*rec.Cal, QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal"));
        rec.CalLoaded = -1;
        QStringList names;
        std::vector<int> wavelengths;
        for (int i = 0; i < 8; ++i) {
            names << rec.Cal->name(i);
            wavelengths.push_back(rec.Cal->lambda(i));
        }
        qm::ApplyStartingChartRanges(w.chart);
        qm::LayOutChartForInstrument(w.chart, qm::TypeBrillon6, true, qm::PlotElapsedTime, names, wavelengths);
        qm::ClearChart(w.chart);
        if (!qm::OpenLogFiles(slot, QStringLiteral("raw"), true, w.recording)) {
            state.SkipWithError("a recording did not open");
            return;
        }
        qm::LinkFor(slot).queueOutput("START\r");
    }

    qint64 maxTickUs = 0;
    qint64 maxTickCpuUs = 0;
    qint64 maxDrawUs = 0;
    qint64 maxLaterDrawUs = 0;
    qint64 ticks = 0;
    qint64 ticksOver20 = 0;
    qint64 passes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(g_seconds) * 1000) {
            const qint64 passStart = clock.nsecsElapsed();
            for (int slot = 0; slot < kWindows; ++slot) {
                QElapsedTimer t;
                t.start();
                const qint64 cpu0 = threadCpuUs();
                qm::ProcessSerialInputTick(slot);
                const qint64 us = t.nsecsElapsed() / 1000;
                maxTickCpuUs = std::max(maxTickCpuUs, threadCpuUs() - cpu0);
                maxTickUs = std::max(maxTickUs, us);
                if (us > 10000)
                    std::printf("slow tick: window %d, pass %lld, %.2f ms\n", slot, static_cast<long long>(passes),
                                static_cast<double>(us) / 1000.0);
                ticksOver20 += us > 20000 ? 1 : 0;
                ++ticks;
            }
            QElapsedTimer t;
            t.start();
            QApplication::processEvents(); // the charts draw what changed
            const qint64 drawUs = t.nsecsElapsed() / 1000;
            maxDrawUs = std::max(maxDrawUs, drawUs);
            if (passes > 0) // the first draw also sets the charts up
                maxLaterDrawUs = std::max(maxLaterDrawUs, drawUs);
            if (drawUs > 10000)
                std::printf("slow drawing pass %lld: %.2f ms\n", static_cast<long long>(passes),
                            static_cast<double>(drawUs) / 1000.0);
            ++passes;
            const qint64 rest = qm::kTickMs - (clock.nsecsElapsed() - passStart) / 1000000;
            if (rest > 0)
                QThread::msleep(static_cast<unsigned long>(rest));
        }
    }

    qint64 fewest = -1;
    qint64 most = 0;
    for (int slot = 0; slot < kWindows; ++slot) {
        const qint64 n = windows[static_cast<size_t>(slot)]->written;
        fewest = fewest < 0 ? n : std::min(fewest, n);
        most = std::max(most, n);
    }
    state.counters["max_tick_ms"] = static_cast<double>(maxTickUs) / 1000.0;
    state.counters["max_tick_cpu_ms"] = static_cast<double>(maxTickCpuUs) / 1000.0;
    state.counters["max_draw_ms"] = static_cast<double>(maxDrawUs) / 1000.0;
    state.counters["max_later_draw_ms"] = static_cast<double>(maxLaterDrawUs) / 1000.0;
    state.counters["ticks_over_20ms"] = static_cast<double>(ticksOver20);
    state.counters["fewest_records_recorded"] = static_cast<double>(fewest);
    std::printf("%d windows for %d s: %lld ticks, longest tick %.2f ms (%.2f ms of CPU at most), %lld ticks over 20 ms; %lld drawing passes, "
                "longest %.2f ms (after the first %.2f ms); records recorded per window %lld to %lld\n",
                kWindows, g_seconds, static_cast<long long>(ticks), static_cast<double>(maxTickUs) / 1000.0,
                static_cast<double>(maxTickCpuUs) / 1000.0, static_cast<long long>(ticksOver20), static_cast<long long>(passes),
                static_cast<double>(maxDrawUs) / 1000.0, static_cast<double>(maxLaterDrawUs) / 1000.0,
                static_cast<long long>(fewest), static_cast<long long>(most));
    if (fewest < qint64(g_seconds) * 8 / 2)
        state.SkipWithError("a window took far fewer records than its instrument sent");
    else if (ticksOver20 > 0)
        state.SkipWithError("over the target: no tick over 20 ms");

    for (int slot = 0; slot < kWindows; ++slot) {
        static qm::RecordingWindow quiet;
        qm::CloseLogFiles(slot, true, quiet);
        qm::LinkFor(slot).setHooks(nullptr);
        qm::ResetLink(slot);
    }
    windows.clear();
    for (auto& sim : sims) {
        sim->terminate();
        sim->waitForFinished(3000);
    }
}
BENCHMARK(BM_SixWindowsRecordEightRecordsASecond)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithSeconds(argc, argv, g_seconds);
}
