// Opening a long raw file into a new window against loading it into the window itself: the
// 1,000,000-record Brillon-6 cast with MaxGraphPoints 100000, timed from the command until the
// first group is on show (the group question opens, answered "Stop"). The new window's share is
// the difference: making the window, copying the look and the calibration, fitting the ranges.
// The two are timed alternately and the share is the median of the pairs' differences.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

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

// The file opened into the idle window itself (A) and, from a window already showing it, into a
// new window (B), in pairs A B A B so that a machine growing busier or quieter weighs on both
// halves of each pair alike. Each iteration is one pair; the counters are the medians of the A
// and B times and of the pairs' differences, the new window's own share.
void BM_ThisWindowThenNewWindowInPairs(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<double> thisWindow, newWindow, share;
    for (auto _ : state) {
        // A: an open, idle window takes the file.
        qm::DataWindowController* w = s.openWindow();
        QString calFile = s.cal;
        int before = s.op.questions;
        Clock::time_point start = Clock::now();
        w->openFile(s.raw, calFile, QString());
        if (s.op.questions != before + 1)
            state.SkipWithError("the load did not ask about the next group");
        const double a = millisecondsTo(start, s.op);
        QCoreApplication::processEvents(); // this window has drawn the file

        // B: the same window, now showing a file, hands the next one to a new window.
        before = s.op.questions;
        start = Clock::now();
        w->openFile(s.raw, calFile, QString());
        if (s.op.questions != before + 1 || qm::windowManager().CountOpenWindows() != 2)
            state.SkipWithError("the file did not open into a new window");
        const double b = millisecondsTo(start, s.op);
        qm::windowManager().discardAll();
        QCoreApplication::processEvents();

        thisWindow.push_back(a);
        newWindow.push_back(b);
        share.push_back(b - a);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    };
    state.counters["this_window_ms"] = median(thisWindow);
    state.counters["new_window_ms"] = median(newWindow);
    state.counters["new_window_share_ms"] = median(share);
    std::printf("pairs:");
    for (size_t i = 0; i < share.size(); ++i)
        std::printf(" %.0f/%.0f", thisWindow[i], newWindow[i]);
    std::printf(" ms; median difference %.1f ms\n", median(share));
}
BENCHMARK(BM_ThisWindowThenNewWindowInPairs)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
