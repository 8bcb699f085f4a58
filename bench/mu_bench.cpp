// The Mu calibration's arithmetic at the size of a long run: six channels of 5,000 steps. The
// whole calculation into a calibration (it runs again on every Rho edit), the tail test of one
// Next Step, and reading a 5,000-step run file back.
//
// And the Mu tab's "From File..." on a saved run of 5,000 steps and of 100,000 (the most the data
// window's chart holds), through the procedure as the tab drives it: the run file read, its
// curves put on the chart, every channel's Mu computed into the new measurements and the grid's
// texts; then a Rho edited in the grid, which computes every channel again. The data window's
// own load of the file is the raw-file load's (rawload_bench). Counters: the longest stretch in
// which the message loop could not run ("stall_ms") and the whole time ("total_ms"), the worst
// of the iterations.
#include "../tests/support/FakeOwnerWindow.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/analysis/MuMath.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "calworkbench/procedures/MuProcedure.h"
#include "calworkbench/workbench/Workbench.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandStall.h"
#include "Targets.h"

namespace {

constexpr int kSteps = 5000;
constexpr int kChannels = 6;

// Steps of 1.27 mm from 1 cm; each channel's signal falls off with distance above a small
// noisy floor.
struct Run {
    std::vector<double> x;
    std::vector<std::vector<double>> y;
    qm::MuCurves curves() const
    {
        qm::MuCurves c;
        c.distance = x;
        for (const auto& s : y)
            c.signal.emplace_back(s);
        return c;
    }
};

const Run& run()
{
    static const Run r = [] {
        Run out;
        out.y.resize(kChannels);
        for (int i = 0; i < kSteps; ++i) {
            const double cm = 1.0 + 0.127 * i;
            out.x.push_back(cm);
            for (int ch = 0; ch < kChannels; ++ch)
                out.y[static_cast<size_t>(ch)].push_back(0.002 + 0.2 * (1 + ch * 0.1) * std::exp(-cm / 2.0)
                                                         + 1e-5 * std::sin(i * 0.7 + ch));
        }
        return out;
    }();
    return r;
}

std::string brillonRecord(int counts, int temperatureField)
{
    std::string r = "1000";
    for (int c = 0; c < 8; ++c) {
        r += ',';
        r += std::to_string(c < kChannels ? counts + 7 * c : 0);
        r += ",100,20100,100";
    }
    for (int k = 0; k < 8; ++k)
        r += ",0";
    for (int c = 0; c < 8; ++c)
        r += ",2";
    r += ',';
    r += std::to_string(temperatureField);
    r += ",0,120,121,0";
    return r;
}

QString runFile(int steps = kSteps)
{
    const QString p = QDir::tempPath() + QStringLiteral("/quillmark_mu_bench_%1.rmu").arg(steps);
    std::string text;
    qm::RawHeaderInfo info;
    info.fileKind = QStringLiteral("rmu");
    info.instType = qm::TypeBrillon6;
    info.serial = QStringLiteral("BR6-123");
    qm::WriteRawHeader(text, info, QDateTime::currentDateTimeUtc());
    for (int i = 0; i < steps; ++i) {
        const float cm = 1.0f + 0.127f * static_cast<float>(i);
        const int counts = 140 + static_cast<int>(std::lround(4000 * std::exp(-cm / 2.0)));
        text += qm::MuStepLine(cm, brillonRecord(counts, 150 + i % 3)) + "\r\n";
    }
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the run file");
    f.write(text.data(), static_cast<qint64>(text.size()));
    return p;
}

void BM_MuCalculateSixCurves(benchmark::State& state)
{
    const qm::MuCurves curves = run().curves();
    const std::vector<qm::MuChannelSetup> setup = {{1.1, 440}, {1.1, 470}, {1.1, 532},
                                                   {1.1, 595}, {1.1, 650}, {1.1, 700}};
    const std::vector<int> gains(kChannels, 2);
    qm::CalibrationDataClass cal;
    cal.DeviceType = qm::TypeBrillon6;
    for (auto _ : state) {
        const qm::MuCalculation calc = qm::MuCalculate(curves, setup, qm::TypeBrillon6, 2.5f);
        if (!calc.everyChannelHasMu())
            state.SkipWithError("a channel gave no Mu");
        qm::StoreMuResults(calc, gains, 20.1, cal);
        for (const qm::MuChannelResult& r : calc.channels)
            benchmark::DoNotOptimize(qm::MuResultTexts(r, qm::TypeBrillon6));
    }
}
BENCHMARK(BM_MuCalculateSixCurves)->Unit(benchmark::kMillisecond);

void BM_NextStepTailTest(benchmark::State& state)
{
    const qm::MuCurves curves = run().curves();
    for (auto _ : state) {
        const qm::MuTailTest t = qm::MuCurvesComplete(curves, 635.0f, 1.27, 15.0f, 0.001f);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_NextStepTailTest)->Unit(benchmark::kMillisecond);

// Target: reading the 5,000-step run file back takes under 6 ms of CPU (about 2 ms when it was
// written).
void BM_ReadRunFile5000Steps(benchmark::State& state)
{
    const QString path = runFile();
    qm::MuRunReadOptions options;
    options.expectedType = qm::TypeBrillon6;
    const qmbench::CpuPerIteration cpu;
    for (auto _ : state) {
        const qm::MuRun r = qm::ReadMuRunFile(path, options);
        if (r.steps() != kSteps)
            state.SkipWithError("the run did not read back whole");
        benchmark::DoNotOptimize(r);
    }
    cpu.check(state, "load_ms", 6, 1e3, "ms");
    QFile::remove(path);
}
BENCHMARK(BM_ReadRunFile5000Steps)->Unit(benchmark::kMillisecond);

// ---- The Mu tab's From File -----------------------------------------------------------------

constexpr int kSlot = 0;

// The owner data window, whose own load of the run file is measured elsewhere.
class OwnerWindow : public qm::test::FakeOwnerWindow {
public:
    bool loadRunFile(int, const QString& path) override
    {
        loaded << path;
        return true;
    }
};

struct MuRig {
    QTemporaryDir settings;
    qm::FakeWaitClock clock;
    qm::ScriptedInteraction ui;
    qm::test::FakeOwnerWindow host;
    OwnerWindow window;
    std::unique_ptr<qm::CalWorkbench> bench;
    std::unique_ptr<qm::MuProcedure> mu;

    bool open()
    {
        static int argc = 1;
        static char name[] = "mu_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
        qm::SetSettingsFolder(settings.path());
        qm::setWaitClock(&clock);
        ui.install();
        ui.defaultAnswer = -1;
        qm::InstallCalibrationFileAccess();
        qm::ResetLink(kSlot);
        qm::ResetWindowRecord(qm::WindowRecords(kSlot), qm::RecordReset::WindowLoad, 0);
        qm::WindowRecord& rec = qm::WindowRecords(kSlot);
        if (!rec.calibration().setSourceFile(QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal")))
            return false;
        rec.InstType = rec.calibration().DeviceType;
        rec.CalLoaded = 1;
        rec.Connected = 1;
        bench = std::make_unique<qm::CalWorkbench>(host);
        if (!bench->load(kSlot))
            return false;
        mu = std::make_unique<qm::MuProcedure>(*bench, window);
        mu->setUp();
        return true;
    }
    ~MuRig()
    {
        mu.reset();
        if (bench) {
            bench->RevisedCalSaved = true;
            bench->unload();
        }
        bench.reset();
        qm::ResetLink(kSlot);
        qm::WindowRecords(kSlot).Cal.reset();
        qm::WindowRecords(kSlot).Connected = 0;
        qm::setWaitClock(nullptr);
        qm::setInteraction(nullptr);
        qm::SetSettingsFolder(QString());
    }
};

void BM_MuTabFromFile(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    const QString path = runFile(steps);
    MuRig rig;
    if (!rig.open()) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    rig.window.chosenFile = path;
    qmbench::CommandStall worst;
    for (auto _ : state)
        worst.keepWorst(qmbench::MeasureCommand([&] { rig.mu->fromFileClicked(); }));
    if (!rig.ui.errors().isEmpty() || !rig.mu->results().everyChannelHasMu()
        || rig.window.chart().lastShown(1) != steps)
        state.SkipWithError("the run did not load whole with a Mu for every channel");
    worst.report(state);
    QFile::remove(path);
}
BENCHMARK(BM_MuTabFromFile)->Arg(kSteps)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MuTabRhoEdit(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    const QString path = runFile(steps);
    MuRig rig;
    if (!rig.open()) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    rig.window.chosenFile = path;
    rig.mu->fromFileClicked();
    qmbench::CommandStall worst;
    int n = 0;
    for (auto _ : state) {
        const QString rho = QString::number(1.1 + 0.01 * (++n % 7), 'f', 2);
        worst.keepWorst(qmbench::MeasureCommand([&] {
            rig.mu->cellEdited(0, qm::MuColRho, rho);
            rig.mu->cellEditFinished(0, qm::MuColRho);
        }));
    }
    if (!rig.ui.errors().isEmpty() || !rig.mu->results().everyChannelHasMu())
        state.SkipWithError("the edit did not compute every channel again");
    worst.report(state);
    QFile::remove(path);
}
BENCHMARK(BM_MuTabRhoEdit)->Arg(kSteps)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
