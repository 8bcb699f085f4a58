// The gain run's cost per positioning reading, as the operator waits on it: the sample request
// answered, the reply decoded, every channel judged, the instruction worked out and the " Gains "
// tab's grid, line and picture drawn again (offscreen, drawn into a picture at once). The instrument answers at once and the
// wait clock moves only when the run waits, so the figure is the run's own work per reading.
// Target: under 2 ms per reading.
#include "../tests/calworkbench/GainRunFakes.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/GainTab.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchApp.h"

namespace {

constexpr int kSlot = 0;

class QuietHost : public qm::WorkbenchHost {
public:
    void plotVsTime(int) override {}
    void rebuildWindowMenus() override {}
    void attachReplyQueue(int, qm::StringQueue*) override {}
    bool queryFlStatus(int) override { return true; }
    void sendFlSettings(int) override {}
    void queueOutput(int, const QString&) override {}
    void yield() override {}
};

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
    QuietHost wbHost;
    qm::CalWorkbench wb(wbHost);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    qm::gainrun::TestRunHost host(clock, inst);
    qm::GainTab tab(wb, &host);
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
                host.exchange(wb).requestStop();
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

} // namespace
