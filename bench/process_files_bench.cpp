// "Process Raw Data Files" on a big batch of small files, through the dialog itself (its model,
// its list, the progress window): 250 and 2,000 short Brillon-6 raw files, every one selected,
// the outputs beside them. For each size, the time from Process to the end of the run, and the
// longest stretch in which the message loop did not run meanwhile: every window, the progress
// window's Stop and every recording window's port wait that long; and the processor time of the
// interface thread. Each of five passes runs both sizes; the figures are the medians over the
// passes (the ratio the median of the passes' own), so that a busy moment of the machine does
// not decide them.
// Targets: 2,000 files take at most 10 times as long as 250 (the run grows with the count), and
// no stretch is over 50 ms.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/ProcessFilesModel.h"
#include "foundation/Settings.h"
#include "foundation/gui/QtInteraction.h"
#include "windows/gui/ProcessFilesForm.h"

#include "BenchApp.h"
#include "BrillonRawFile.h"
#include "LoopStallMeter.h"
#include "Targets.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSmall = 250;
constexpr int kLarge = 2000;
constexpr int kRecordsPerFile = 40;
constexpr int kPasses = 5;

QString folder()
{
    return QDir::tempPath() + QStringLiteral("/quillmark_process_files_bench/");
}

// The folder of `count` raw files, made once.
QString rawFolder(int count)
{
    const QString dir = folder() + QStringLiteral("n%1/").arg(count);
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString p = dir + QStringLiteral("cast%1.raw").arg(i, 4, 10, QLatin1Char('0'));
        if (QFile(p).size() == 0)
            benchraw::writeFile(p, kRecordsPerFile, i);
    }
    return dir;
}

QString calibrationFile()
{
    QDir().mkpath(folder());
    const QString p = folder() + QStringLiteral("unit.cal");
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(qm::CalibrationFileBytes(benchraw::calibration()));
    return p;
}

// The program's own dialogs, except that a message or a question would wait for an operator:
// those are noted and answered at once.
class BenchInteraction : public qm::QtInteraction {
public:
    int askUser(const QString& message, const QString&, const QString&, const QString&, int, int) override
    {
        messages << message;
        return -1;
    }
    void showError(const QString& message) override { messages << message; }
    QStringList messages;
};

struct Pass {
    double ms = 0;
    double longestMs = 0;
    double cpuMs = 0; // the interface thread's processor time
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One run of the dialog over the folder: every file selected, Process pressed, until the run has
// ended. Empty when something went wrong (the reason in `problem`).
Pass runDialog(const QString& dir, const QString& cal, int count, BenchInteraction& ui, QString& problem)
{
    for (const QString& out : QDir(dir).entryList({QStringLiteral("*.dat")}, QDir::Files))
        QFile::remove(dir + out);
    qm::ProcessFilesForm form{cal};
    form.ProcessOptionButton[0]->setChecked(true);
    form.SaveToSourceCheck->setChecked(true);
    form.CalFileText->setText(cal);
    form.SourceFileText->setText(dir);
    form.show();
    form.FillRawFileList();
    QApplication::processEvents();
    if (form.List1->count() != count) {
        problem = QStringLiteral("%1 files listed, not %2").arg(form.List1->count()).arg(count);
        return {};
    }
    form.SelectAllButton->click();
    QApplication::processEvents();

    const double cpu0 = qmbench::ThreadCpuSeconds();
    LoopStallMeter meter;
    form.ProcessButton->click();
    form.model().waitForRun();
    meter.stop();
    const double cpuMs = (qmbench::ThreadCpuSeconds() - cpu0) * 1000.0;

    if (!ui.messages.isEmpty()) {
        problem = ui.messages.join(QLatin1Char('\n'));
        ui.messages.clear();
        return {};
    }
    const int written = static_cast<int>(QDir(dir).entryList({QStringLiteral("*.dat")}, QDir::Files).size());
    if (written != count || !form.List1->selectedItems().isEmpty()) {
        problem = QStringLiteral("%1 of %2 files written, %3 still selected")
                      .arg(written)
                      .arg(count)
                      .arg(form.List1->selectedItems().size());
        return {};
    }
    form.close();
    return {meter.elapsedMs(), meter.longestMs(), cpuMs};
}

void BM_ProcessFilesDialog250And2000(benchmark::State& state)
{
    BenchApp("process_files_bench");
    QTemporaryDir settings;
    qm::SetSettingsFolder(settings.path());
    qm::InstallCalibrationFileAccess();
    qm::BbPrefs = qm::DefaultBbPrefs();
    BenchInteraction ui;
    qm::setInteraction(&ui);
    const QString cal = calibrationFile();
    const QString small = rawFolder(kSmall);
    const QString large = rawFolder(kLarge);

    // Each pass runs both sizes one after the other, so that its ratio compares runs on a
    // machine about as busy; the figures are the medians over the passes.
    std::vector<double> ms[2], stretch[2], cpu[2], ratios;
    QString problem;
    for (auto _ : state) {
        double iterationMs = 0;
        for (int pass = 0; pass < kPasses && problem.isEmpty(); ++pass) {
            const int counts[2] = {kSmall, kLarge};
            const QString dirs[2] = {small, large};
            Pass p[2];
            for (int k = 0; k < 2 && problem.isEmpty(); ++k) {
                p[k] = runDialog(dirs[k], cal, counts[k], ui, problem);
                ms[k].push_back(p[k].ms);
                stretch[k].push_back(p[k].longestMs);
                cpu[k].push_back(p[k].cpuMs);
                iterationMs += p[k].ms;
            }
            if (problem.isEmpty()) {
                ratios.push_back(p[1].ms / p[0].ms);
                std::printf("  pass %d: %.0f ms and %.0f ms, longest stretches %.1f ms and %.1f ms\n", pass + 1,
                            p[0].ms, p[1].ms, p[0].longestMs, p[1].longestMs);
            }
        }
        state.SetIterationTime(iterationMs / 1000.0);
    }
    qm::setInteraction(nullptr);
    qm::SetSettingsFolder(QString());
    if (!problem.isEmpty()) {
        state.SkipWithError(qPrintable(problem));
        return;
    }
    const double ratio = median(ratios);
    const double longest = std::max(median(stretch[0]), median(stretch[1]));
    std::printf("Process Raw Data Files: %d files %.0f ms (longest stretch without the message loop %.1f ms), "
                "%d files %.0f ms (longest stretch %.1f ms); ratio %.1f (at most 10), longest stretch at most 50 ms\n",
                kSmall, median(ms[0]), median(stretch[0]), kLarge, median(ms[1]), median(stretch[1]), ratio);
    std::printf("  processor time of the interface thread: %.0f ms and %.0f ms, ratio %.1f\n", median(cpu[0]),
                median(cpu[1]), median(cpu[1]) / median(cpu[0]));
    state.counters["ms_250"] = median(ms[0]);
    state.counters["ms_2000"] = median(ms[1]);
    state.counters["stretch_ms_250"] = median(stretch[0]);
    state.counters["stretch_ms_2000"] = median(stretch[1]);
    state.counters["cpu_ms_250"] = median(cpu[0]);
    state.counters["cpu_ms_2000"] = median(cpu[1]);
    qmbench::CheckTarget(state, "ratio_2000_to_250", ratio, 10.0, "");
    qmbench::CheckTarget(state, "longest_stretch_ms", longest, 50.0, "ms");
}
BENCHMARK(BM_ProcessFilesDialog250And2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
