// Opening a long raw file into a new window against loading it into the window itself: the
// 1,000,000-record Brillon-6 cast with MaxGraphPoints 100000, timed from the command until the
// first group is on show (the group question opens, answered "Stop"). The new window's share is
// the difference: making the window, copying the look and the calibration, fitting the ranges.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/WindowLink.h"
#include "windows/DataWindowController.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include "BenchApp.h"
#include "BrillonRawFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

QString rawFile()
{
    const QString p = QDir::tempPath() + QStringLiteral("/quillmark_rawload_bench.raw");
    if (QFile(p).size() > 60000000)
        return p;
    benchraw::writeFile(p, 1000000);
    return p;
}

// Answers "Stop" to the group question, noting when it came.
class Operator : public qm::ScriptedInteraction {
public:
    int askUser(const QString&, const QString&, const QString&, const QString&, int, int) override
    {
        asked = Clock::now();
        ++questions;
        return 1;
    }
    Clock::time_point asked;
    int questions = 0;
};

struct Setup {
    QTemporaryDir dir;
    QString cal;
    QString raw;
    Operator op;
    Setup()
    {
        BenchApp("newwindow_bench");
        qm::SetSettingsFolder(dir.path());
        qm::MaxGraphPoints = 100000;
        qm::BbPrefs = qm::DefaultBbPrefs();
        raw = rawFile();
        cal = dir.filePath(QStringLiteral("bench.cal"));
        qm::CalibrationDataClass c = benchraw::calibration();
        qm::SaveCopyToFile(c, cal);
        op.install();
        for (int s = 0; s < qm::kRecordSlots; ++s)
            qm::ResetLink(s);
        qm::InstallDataWindows(qm::windowManager());
    }
    qm::DataWindowController* openWindow()
    {
        const int slot = qm::windowManager().AllocateWindow();
        qm::windowManager().showWindow(slot);
        qm::DataWindowController* c = qm::windowManager().window(slot);
        qm::LoadCalFileForWindow(cal, *c, true);
        QCoreApplication::processEvents();
        return c;
    }
};

Setup& setup()
{
    static Setup* s = new Setup;
    return *s;
}

double millisecondsTo(Clock::time_point start, const Operator& op)
{
    return std::chrono::duration<double, std::milli>(op.asked - start).count();
}

// The loader alone: an open, idle window takes the file.
void BM_OpenIntoThisWindow(benchmark::State& state)
{
    Setup& s = setup();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qm::DataWindowController* w = s.openWindow();
        const int before = s.op.questions;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        QString calFile = s.cal;
        w->openFile(s.raw, calFile, QString());
        state.PauseTiming();
        if (s.op.questions != before + 1)
            state.SkipWithError("the load did not ask about the next group");
        total += millisecondsTo(start, s.op);
        qm::windowManager().discardAll();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["to_first_group_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_OpenIntoThisWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

// A window already showing a file hands the next one to a new window with its look.
void BM_OpenIntoANewWindow(benchmark::State& state)
{
    Setup& s = setup();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qm::DataWindowController* w = s.openWindow();
        QString calFile = s.cal;
        w->openFile(s.raw, calFile, QString()); // now this window shows a file
        QCoreApplication::processEvents();      // and has drawn it
        const int before = s.op.questions;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        w->openFile(s.raw, calFile, QString());
        state.PauseTiming();
        if (s.op.questions != before + 1 || qm::windowManager().CountOpenWindows() != 2)
            state.SkipWithError("the file did not open into a new window");
        total += millisecondsTo(start, s.op);
        qm::windowManager().discardAll();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["to_first_group_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_OpenIntoANewWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
