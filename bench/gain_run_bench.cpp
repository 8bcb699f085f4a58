// The gain run's cost per positioning reading, as the operator waits on it: the sample request
// answered, the reply decoded, every channel judged, the instruction worked out and the " Gains "
// tab's grid, line and picture drawn again (offscreen, drawn into a picture at once). The instrument answers at once and the
// wait clock moves only when the run waits, so the figure is the run's own work per reading.
// Target: under 2 ms per reading.
//
// And the owner data window's serial-input tick during a gain run on the system clock, the
// instrument simulator a child process on a pseudo-terminal with its calibration target, moved
// by a scripted operator as the instruction line says: target, no tick over 20 ms. That run
// also counts the longest stretch in which the message loop did not run ("stall_ms"; the
// run's waits let it run) and the run's whole time ("total_ms").
//
//   gain_run_bench [--seconds N] [benchmark options]      (default 40 s of the run)
#include "../tests/calworkbench/procedures/GainRunFakes.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/GainTab.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include "link/Ports.h"
#include "link/SerialInput.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/LiveChartLayout.h"
#include "windows/LivePipeline.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchApp.h"
#include "LoopStallMeter.h"
#include "OwnerRig.h"
#include "SecondsMain.h"

namespace {

constexpr int kSlot = 0;
int g_seconds = 40;

void BM_GainPositioningReading(benchmark::State& state)
{
    BenchApp("gain_run_bench");
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::InstallCalibrationFileAccess();
    qm::ResetLink(kSlot);
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadFromFile(*rec.Cal, QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal"));
    rec.InstType = qm::TypeBrillon6;
    rec.CalLoaded = 1;
    rec.Connected = 1;

    qm::ScriptedInteraction ui;
    ui.defaultAnswer = 1;
    ui.install();
    qm::FakeWaitClock clock;
    qm::setWaitClock(&clock);
    qm::gainrun::PlayedInstrument inst;
    inst.distance = 0.05; // every channel low: the operator is told to move and does not
    qm::test::FakeOwnerWindow wbHost;
    qm::CalWorkbench wb(wbHost);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    qm::gainrun::RunRig host(clock, inst);
    qm::GainTab tab(wb, &host.window);
    host.attach(tab.procedure());
    tab.resize(700, 400);
    tab.show();

    const int readings = static_cast<int>(state.range(0));
    qint64 totalNs = 0;
    qint64 worstNs = 0;
    for (auto _ : state) {
        int seen = 0;
        QElapsedTimer sinceLast;
        tab.afterRefresh = [&] {
            if (tab.procedure().phase() != qm::GainPhase::Positioning
                || tab.GainGrid->item(0, 1)->text().isEmpty())
                return;
            // Drawn into a picture now, as the message loop would draw it at the run's next wait.
            benchmark::DoNotOptimize(tab.grab());
            const qint64 ns = sinceLast.nsecsElapsed();
            if (seen > 0) {
                totalNs += ns;
                worstNs = std::max(worstNs, ns);
            }
            if (++seen > readings)
                host.exchange.requestStop();
            sinceLast.restart();
        };
        sinceLast.start();
        tab.procedure().start(); // "Near", then the run until the readings are in

    }
    const double perReadingMs = static_cast<double>(totalNs) / 1e6 / (static_cast<double>(readings) * state.iterations());
    state.counters["ms_per_reading"] = perReadingMs;
    state.counters["worst_ms"] = static_cast<double>(worstNs) / 1e6;
    if (perReadingMs >= 2.0)
        state.SkipWithError("over the target: a positioning reading under 2 ms");
    wb.ProcessInProgress = qm::CalProcess::None;
    wb.unload();
    qm::setWaitClock(nullptr);
    qm::ResetLink(kSlot);
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_GainPositioningReading)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OwnerTickDuringGainRun(benchmark::State& state)
{
    BenchApp("gain_run_bench");
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::InstallCalibrationFileAccess();
    qm::ScriptedInteraction ui;
    ui.defaultAnswer = 1; // "Near"
    ui.install();

    qmbench::SimulatorOwner owner(kSlot);
    QString error;
    if (!owner.open({QStringLiteral("--control")}, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    double distance = 3.5;
    auto place = [&owner, &distance] {
        owner.sim.write(QStringLiteral("target %1\n").arg(distance, 0, 'f', 3).toLatin1());
    };
    place();

    qm::test::FakeOwnerWindow wbHost;
    qmbench::ReachOwner(wbHost, &owner);
    qm::CalWorkbench wb(wbHost);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    // The run on the owner's own line: no recording file.
    qm::test::FakeOwnerWindow host;
    qmbench::ReachOwner(host, &owner);
    host.noFiles = true;
    qm::GainProcedure proc(wb, host);

    // The owner's tick on its timer, as the data window runs it, timed.
    qmbench::TickTimes ticks;
    QTimer tick;
    tick.setInterval(qm::kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks.tick(kSlot); });
    tick.start();

    int readings = 0;
    int collections = 0;
    qm::GainPhase last = qm::GainPhase::Idle;
    QElapsedTimer run;
    proc.changed = [&] {
        if (proc.phase() == qm::GainPhase::Positioning) {
            if (proc.message() == qm::MoveAwayText()) {
                distance += 0.01;
                place();
            } else if (proc.message() == qm::MoveTowardText()) {
                distance -= 0.01;
                place();
            }
            ++readings;
        }
        if (proc.phase() != last && (proc.phase() == qm::GainPhase::CollectingHigh || proc.phase() == qm::GainPhase::CollectingLow))
            ++collections;
        last = proc.phase();
        if (proc.okEnabled())
            proc.okClicked();
        if (run.elapsed() > qint64(g_seconds) * 1000)
            wb.exchange().requestStop();
    };
    double stallMs = 0, stallCpuMs = 0, totalMs = 0;
    for (auto _ : state) {
        run.start();
        LoopStallMeter meter;
        proc.start();
        meter.stop();
        stallMs = std::max(stallMs, meter.longestMs());
        stallCpuMs = std::max(stallCpuMs, meter.longestCpuMs());
        totalMs = std::max(totalMs, meter.elapsedMs());
    }
    tick.stop();
    ticks.report(state);
    state.counters["stall_ms"] = stallMs;
    state.counters["stall_cpu_ms"] = stallCpuMs;
    state.counters["total_ms"] = totalMs;
    std::printf("gain run: the message loop went %.2f ms at most without running (%.2f ms of processor time at most), in %.0f ms\n",
                stallMs, stallCpuMs, totalMs);
    std::printf("gain run for %lld s: %lld ticks, longest %.2f ms (%.2f ms of CPU at most), %lld over 20 ms; %d positioning readings, %d "
                "collections\n",
                static_cast<long long>(run.elapsed() / 1000), static_cast<long long>(ticks.ticks), ticks.maxMs(),
                ticks.maxCpuMs(), static_cast<long long>(ticks.over20ms), readings, collections);
    if (collections == 0)
        state.SkipWithError("the run never collected: the operator did not find the target's place");
    else
        ticks.check(state);

    wb.ProcessInProgress = qm::CalProcess::None;
    wb.RevisedCalSaved = true;
    wb.unload();
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_OwnerTickDuringGainRun)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithSeconds(argc, argv, g_seconds);
}
