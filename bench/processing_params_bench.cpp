// The processing parameters' costs: the sigma dialog's example on one keystroke with a* read
// from its spectrum file; OK of the backscattering parameters with six windows each showing a
// 200,000-record Brillon-6 raw file (every window read again and drawn); the sigma switch on a
// combined instrument's chart of 100,000 points with its redraw. The last two also give the
// longest stretch in which the message loop did not run and the whole time.
#include "calibration/ProcessingParams.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "windows/BbParamsModel.h"
#include "windows/OpenDataFile.h"
#include "windows/ProgramWindows.h"
#include "windows/Reprocessing.h"
#include "windows/SigmaParamsModel.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include "BenchApp.h"
#include "BrillonRawFile.h"
#include "LoopStallMeter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// The model is built and given the spectrum's path before the loop, so an iteration costs one
// change of the wavelength text and the example worked out from it.
void BM_ExampleKeystrokeWithAStarFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString aStar = dir.filePath(QStringLiteral("aStar.csv"));
    {
        // A spectrum of the usual size: 400 to 750 nm every 2 nm.
        QFile f(aStar);
        // The block around f ends its life, which flushes and closes the file before the model is
        // given its path.
        f.open(QIODevice::WriteOnly);
        // Gives 176 lines falling evenly with wavelength: 0.04 at 400 nm, 0.0334 at 532 nm, 0.0225
        // at 750 nm.
        for (int nm = 400; nm <= 750; nm += 2)
            f.write(QByteArray::number(nm) + "," + QByteArray::number(0.06 - nm * 0.00005) + "\n");
    }
    qm::SigmaParamsModel m(false);
    m.setText(qm::SigmaBox::AStar, aStar);
    // Texts as they stand in mid-typing: "53" and "5" lie outside the spectrum's 400 to 750 nm,
    // "532" and "650" inside it. Neighbours in the cycle differ, so no iteration sets the text
    // already there.
    const QString wavelengths[] = {QStringLiteral("53"), QStringLiteral("532"), QStringLiteral("5"),
                                   QStringLiteral("650")};
    int i = 0;
    for (auto _ : state) {
        m.setText(qm::SigmaBox::Wavelength, wavelengths[i++ % 4]);
        benchmark::DoNotOptimize(m.example());
    }
}
BENCHMARK(BM_ExampleKeystrokeWithAStarFile)->Unit(benchmark::kMicrosecond);

// The windows are opened and loaded in the constructor, which keeps that cost out of the measured
// loop.
struct SixWindows {
    SixWindows()
    {
        BenchApp("processing_params_bench");
        qm::SetSettingsFolder(dir.path());
        ui.install();
        qm::MaxGraphPoints = 100000;
        qm::SigmaParams = qm::DefaultSigmaParams(QString());
        qm::SigmaParams.aStar = {0.05, QString()};
        qm::BbPrefs = qm::DefaultBbPrefs();
        raw = QDir::tempPath() + QStringLiteral("/quillmark_processing_bench.raw");
        // A file left by an earlier run is used again. At about 62 bytes a record, 200,000 records
        // make some 12.4 MB, so a missing or cut-off file falls below the limit and is written
        // anew.
        if (QFile(raw).size() < 12000000)
            benchraw::writeFile(raw, 200000);
        qm::InstallDataWindows(qm::windowManager());
        qm::windowManager().endProgram = [] {};
        for (int i = 0; i < 6; ++i) {
            const int slot = qm::windowManager().AllocateWindow();
            qm::windowManager().showWindow(slot);
            qm::DataWindowController& w = *qm::windowManager().window(slot);
            // The calibration and instrument type go into the window's record before the load,
            // which has no calibration file to take them from.
            w.record().calibration() = benchraw::calibration();
            w.record().CalLoaded = -1;
            w.record().InstType = 0;
            // The group question at 100,000 points: "Stop" (the scripted default).
            w.loadFileHere(raw, QString());
        }
        QApplication::processEvents();
    }
    // The windows go first, while the scripted answers and the temporary folder still exist; the
    // members are destroyed after this body.
    ~SixWindows()
    {
        qm::windowManager().discardAll();
        qm::SetSettingsFolder(QString());
    }
    QTemporaryDir dir;
    qm::ScriptedInteraction ui;
    QString raw;
};

void BM_BackscatteringOkWithSixRawFileWindows(benchmark::State& state)
{
    SixWindows six;
    // Raised before each use, so the three iterations enter 1.01, 1.02 and 1.03 and none repeats
    // the value already in force.
    float chi = 1.0f;
    double longest = 0, longestCpu = 0, total = 0;
    for (auto _ : state) {
        // Events left from the setup or the previous iteration run before the meter starts.
        QApplication::processEvents();
        LoopStallMeter meter;
        qm::BbParamsModel m;
        m.load(qm::BbPrefs);
        m.useCalFileChi = false;
        chi += 0.01f;
        m.setText(qm::BbBox::Chi, QString::number(chi));
        m.accept(qm::programWindows());
        // Every window draws what it now shows.
        for (int s = 0; s < 6; ++s)
            if (auto* v = dynamic_cast<QWidget*>(&qm::windowManager().window(s)->view()))
                v->repaint();
        // repaint() has drawn at once rather than queueing; whatever else the change posted runs
        // here, still on the meter.
        QApplication::processEvents();
        meter.stop();
        // The stalls are the worst over the iterations, while the total is overwritten and ends as
        // the last iteration's.
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        total = meter.elapsedMs();
    }
    state.counters["points_per_window"] = qm::windowManager().window(0)->chart().lastShown(1);
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
}
BENCHMARK(BM_BackscatteringOkWithSixRawFileWindows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SigmaSwitchCombined100k(benchmark::State& state)
{
    BenchApp("processing_params_bench");
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::ScriptedInteraction ui;
    ui.install();
    qm::InstallDataWindows(qm::windowManager());
    qm::windowManager().endProgram = [] {};
    const int slot = qm::windowManager().AllocateWindow();
    qm::windowManager().showWindow(slot);
    qm::DataWindowController& w = *qm::windowManager().window(slot);
    // The type must be in the record before configureGraphWindow() sets up the chart.
    w.record().InstType = qm::TypeOsprey;
    w.configureGraphWindow();
    qm::ChartModel& chart = w.chart();
    constexpr int kPoints = 100000;
    chart.setBatch(true);
    chart.setAllocation(1, kPoints);
    chart.setAllocation(2, kPoints);
    // Points count from 1. x runs from 0.001 to 100, and each series is a sawtooth repeating every
    // 100 points: 0.001 to 0.00199 and 0.002 to 0.00299, so the two never overlap.
    for (int p = 1; p <= kPoints; ++p) {
        chart.setX(1, p, p * 0.001);
        chart.setY(1, 1, p, 0.001 + (p % 100) * 1e-5);
        chart.setY(1, 2, p, 0.002 + (p % 100) * 1e-5);
    }
    chart.setLastShown(1, kPoints);
    chart.setBatch(false);
    auto* view = dynamic_cast<QWidget*>(&w.view());
    QApplication::processEvents();
    int index = 1;
    double longest = 0, longestCpu = 0, total = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        LoopStallMeter meter;
        w.sigmaOptionChosen(index);
        // Alternates 1, 0, 1, so each iteration after the first asks for the other option.
        index = 1 - index;
        view->repaint();
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        total = meter.elapsedMs();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
    // The library may call this function several times while settling the iteration count, so each
    // call must leave the shared window manager empty for the next.
    qm::windowManager().discardAll();
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_SigmaSwitchCombined100k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
