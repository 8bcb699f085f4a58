// The calibration workbench's two costs that an operator could feel:
// - the rebuild of a Brillon-6's revised calibration from its baseline and new measurements
//   (every include-box click and every Mu calculation runs it; target: under 10 us of CPU, about 3 us when it was written);
// - the owner data window's serial-input tick while the workbench is open on it, with an
//   instrument simulator (a child process on a pseudo-terminal) streaming eight records a second
//   and a procedure taking the lines from the workbench's reply queue (target: no tick over
//   20 ms).
//
//   workbench_bench [--seconds N] [benchmark options]      (default 20 s for the tick run)
#include "calibration/CalibrationFile.h"
#include "calworkbench/workbench/Workbench.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "foundation/StringQueue.h"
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
#include <QThread>

#include <benchmark/benchmark.h>

#include "OwnerRig.h"
#include "SecondsMain.h"
#include "Targets.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSlot = 0;
int g_seconds = 20;

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "workbench_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

void BM_RebuildRevisedCalibrationBrillon6(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::InstallCalibrationFileAccess();
    qm::ResetLink(kSlot);
    qmbench::LoadSimulatorCalibration(kSlot);
    qm::WindowRecords(kSlot).Connected = 0;
    qm::test::FakeOwnerWindow host;
    qmbench::ReachOwner(host);
    qm::CalWorkbench wb(host);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    wb.NewCal().Copy(wb.BaselineCal());
    for (int c = 0; c < 6; ++c) {
        wb.NewCal().setMu(c, 0, wb.BaselineCal().Mu(c) * 1.01);
        for (int g = 1; g <= 5; ++g)
            wb.NewCal().setDarkOffset(c, g, 100 + g);
    }
    wb.MeasuredChannels() = qm::MergeChannels{}; // every channel measured
    wb.GainDataCollected = wb.OffsetDataCollected = wb.MuDataCollected = true;
    wb.MarkGainDataState();
    const qmbench::CpuPerIteration cpu;
    for (auto _ : state) {
        wb.RefreshRevisedCal(false);
        benchmark::DoNotOptimize(wb.RevisedCal().Mu(0));
    }
    cpu.check(state, "rebuild_us", 10, 1e6, "us");
    wb.RevisedCalSaved = true;
    wb.unload();
    qm::ResetLink(kSlot);
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_RebuildRevisedCalibrationBrillon6)->Unit(benchmark::kMicrosecond);

void BM_OwnerTickWithWorkbenchOpen(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), dir.path());
    qm::InstallCalibrationFileAccess();

    qmbench::SimulatorOwner owner(kSlot);
    QString error;
    if (!owner.open({QStringLiteral("--period"), QStringLiteral("0.125")}, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    qm::test::FakeOwnerWindow host;
    qmbench::ReachOwner(host, &owner);
    qm::CalWorkbench wb(host);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    // The set-up stops the instrument; streaming again puts a line in every tick or two.
    qm::LinkFor(kSlot).queueOutput("START\r");

    qmbench::TickTimes ticks;
    qint64 replies = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(g_seconds) * 1000) {
            const qint64 passStart = clock.nsecsElapsed();
            ticks.tick(kSlot);
            // A procedure polling the reply queue between ticks.
            while (wb.replyQueue().size() > 0) {
                wb.replyQueue().GetNext();
                ++replies;
            }
            QCoreApplication::processEvents();
            const qint64 rest = qm::kTickMs - (clock.nsecsElapsed() - passStart) / 1000000;
            if (rest > 0)
                QThread::msleep(static_cast<unsigned long>(rest));
        }
    }
    ticks.report(state);
    state.counters["replies"] = static_cast<double>(replies);
    std::printf("workbench open for %d s: %lld ticks, longest %.2f ms (%.2f ms of CPU at most), %lld over 20 ms; %lld lines reached the reply "
                "queue\n",
                g_seconds, static_cast<long long>(ticks.ticks), ticks.maxMs(), ticks.maxCpuMs(), static_cast<long long>(ticks.over20ms),
                static_cast<long long>(replies));
    if (replies < qint64(g_seconds) * 8 / 2)
        state.SkipWithError("far fewer lines reached the workbench than the instrument sent");
    else
        ticks.check(state);

    wb.RevisedCalSaved = true;
    wb.unload();
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_OwnerTickWithWorkbenchOpen)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithSeconds(argc, argv, g_seconds);
}
