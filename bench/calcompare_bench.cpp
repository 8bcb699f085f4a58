// The calibration comparison and the choice of a calibration file. Counters: the time to build
// and show (offscreen, painted once) the comparison of two Brillon-6 calibrations, 227 grid rows;
// and, for a window showing a 1,000,000-record Brillon-6 raw file (MaxGraphPoints 100000), the
// time to open the file against the time "Select Calibration File..." takes to read the group on
// show again with the chosen calibration.
// With the longest stretch in which the message loop could not run ("stall_ms") and the whole
// time ("total_ms"), the worst of the iterations: the comparison window opened (built, its grid
// filled, shown and drawn), and "Select Cal 2..." taking the second side from a calibration file
// (the file picker answered at once) and filling the grid again.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "calworkbench/gui/CalCompareForm.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "windows/CalibrationCommands.h"
#include "windows/OpenDataFile.h"
#include "windows/WindowManager.h"

#include "BenchApp.h"
#include "BrillonRawFile.h"
#include "CommandStall.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 1000000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A second calibration of the unit that differs in every channel.
qm::CalibrationDataClass revised()
{
    qm::CalibrationDataClass cal = benchraw::calibration();
    for (int ch = 0; ch < 8; ++ch) {
        cal.setGain(ch, 2, cal.gain(ch, 2) * 1.02);
        cal.setMu(ch, 0, cal.Mu(ch) * 1.05);
        cal.setDarkOffset(ch, 1, 40 + ch);
    }
    return cal;
}

void BM_CompareBrillon6BuildAndShow(benchmark::State& state)
{
    BenchApp("calcompare_bench");
    const qm::CalibrationDataClass one = benchraw::calibration();
    const qm::CalibrationDataClass two = revised();
    int rows = 0;
    qmbench::CommandStall worst;
    for (auto _ : state) {
        std::unique_ptr<qm::CalCompareForm> form;
        worst.keepWorst(qmbench::MeasureCommand([&] {
            form = std::make_unique<qm::CalCompareForm>();
            form->setCal1(one);
            form->setCal2(two);
            form->show();
            // Painted once, as the screen would.
            const QPixmap shown = form->grab();
            benchmark::DoNotOptimize(shown);
        }));
        rows = form->rowCount() + 1;
        form->hide();
    }
    if (rows != 227)
        state.SkipWithError("the comparison does not have 227 grid rows");
    state.counters["grid_rows"] = rows;
    worst.report(state);
}
BENCHMARK(BM_CompareBrillon6BuildAndShow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompareSelectCal2FromFile(benchmark::State& state)
{
    BenchApp("calcompare_bench");
    QTemporaryDir dir;
    QTemporaryDir settingsFolder;
    qm::SetSettingsFolder(settingsFolder.path());
    qm::InstallCalibrationFileAccess();
    const QString calFile = dir.filePath(QStringLiteral("BR-0001.cal"));
    qm::CalibrationDataClass second = revised();
    if (!qm::SaveCopyToFile(second, calFile)) {
        state.SkipWithError("the calibration could not be written");
        return;
    }
    const qm::CalibrationDataClass one = benchraw::calibration();
    qm::CalCompareForm form;
    form.setCal1(one);
    form.setCal2(one);
    form.show();
    QApplication::processEvents();
    qm::ScriptedInteraction ui;
    ui.install();
    qmbench::CommandStall worst;
    for (auto _ : state) {
        ui.queueFile(calFile);
        worst.keepWorst(qmbench::MeasureCommand([&] { form.selectCal(2); }));
    }
    if (!ui.errors().isEmpty() || form.comparison().cal2().SourceFile() != calFile)
        state.SkipWithError("the second side was not loaded from the file");
    worst.report(state);
    form.hide();
    qm::setInteraction(nullptr);
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_CompareSelectCal2FromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

QString rawFile()
{
    const QString p = QDir::tempPath() + QStringLiteral("/quillmark_rawload_bench.raw");
    if (QFile(p).size() > 60000000)
        return p;
    benchraw::writeFile(p, kRecords);
    return p;
}

void BM_SelectCalibrationReloadAgainstOpen(benchmark::State& state)
{
    const QString raw = rawFile();
    QTemporaryDir dir;
    QTemporaryDir settingsFolder;
    qm::SetSettingsFolder(settingsFolder.path());
    qm::InstallCalibrationFileAccess();
    qm::CalibrationDataClass cal = revised();
    const QString calFile = dir.filePath(QStringLiteral("BR-0001.cal"));
    if (!qm::SaveCopyToFile(cal, calFile)) {
        state.SkipWithError("the calibration could not be written");
        return;
    }
    qm::MaxGraphPoints = 100000;
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::FakeWaitClock clock;
    qm::setWaitClock(&clock);
    double open = 0, reload = 0;
    for (auto _ : state) {
        qm::ScriptedInteraction ui; // answers "Stop" at the end of the first group
        ui.install();
        qm::DataWindowView view;
        qm::WindowManager manager;
        manager.screen = [] { return qm::TwipsRect{0, 0, 19200, 14400}; };
        manager.makeView = [&view](qm::DataWindowController&) { return &view; };
        manager.endProgram = [] {};
        const int slot = manager.AllocateWindow();
        manager.showWindow(slot);
        qm::DataWindowController& window = *manager.window(slot);
        window.record().calibration() = benchraw::calibration();
        window.record().CalLoaded = -1;
        window.record().InstType = 0;

        Clock::time_point start = Clock::now();
        const qm::OpenFileResult opened = qm::OpenFileByType(window, raw);
        open = msSince(start) / 1000.0;
        ui.queueFile(calFile);
        start = Clock::now();
        const bool chosen = qm::SelectCalCommand(window);
        reload = msSince(start) / 1000.0;
        // The reload placed the whole group on show again.
        const int reloaded = window.chart().plot.PointIndex - 1;
        if (!opened.shown || opened.raw.points != 100000 || !chosen || reloaded != 100000 || !ui.errors().isEmpty())
            state.SkipWithError("the file did not open or the calibration was not chosen");
        manager.discardAll();
        qm::setInteraction(nullptr);
        qm::ResetLink(slot);
    }
    qm::setWaitClock(nullptr);
    qm::SetSettingsFolder(QString());
    state.counters["open_s"] = open;
    state.counters["reload_s"] = reload;
    state.counters["reload_over_open"] = open > 0 ? reload / open : 0;
}
BENCHMARK(BM_SelectCalibrationReloadAgainstOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
