// The calibration workbench's two costs that an operator could feel:
// - the rebuild of a Brillon-6's revised calibration from its baseline and new measurements
//   (every include-box click and every Mu calculation runs it; target: under 1 ms);
// - the owner data window's serial-input tick while the workbench is open on it, with an
//   instrument simulator (a child process on a pseudo-terminal) streaming eight records a second
//   and a procedure taking the lines from the workbench's reply queue (target: no tick over
//   20 ms).
//
//   workbench_bench [--seconds N] [benchmark options]      (default 20 s for the tick run)
#include "calibration/CalibrationFile.h"
#include "calworkbench/Workbench.h"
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

#include "SecondsMain.h"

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

// The owner window without its frame: the record loop and its chart model, handing the decoded
// lines to whichever queue the workbench attached.
class Owner : public qm::LinkHooks, public qm::LiveWindow {
public:
    Owner() : pipeline(kSlot)
    {
        pipeline.setChart(&chart);
        pipeline.setWindow(this);
    }
    void processDataLines(int) override { pipeline.processDataLines(); }
    qm::StringQueue* calWindowQueue() override { return calQueue; }

    qm::ChartModel chart;
    qm::LivePipeline pipeline;
    qm::StringQueue* calQueue = nullptr;
};

class BenchHost : public qm::WorkbenchHost {
public:
    explicit BenchHost(Owner* owner = nullptr) : owner_(owner) {}
    void plotVsTime(int) override {}
    void rebuildWindowMenus() override {}
    void attachReplyQueue(int, qm::StringQueue* queue) override
    {
        if (owner_)
            owner_->calQueue = queue;
    }
    bool queryFlStatus(int) override { return true; }
    void sendFlSettings(int) override {}

private:
    Owner* owner_;
};

void loadOwnerCalibration()
{
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadFromFile(*rec.Cal, QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal"));
    rec.InstType = qm::TypeBrillon6;
    rec.CalLoaded = -1;
}

void BM_RebuildRevisedCalibrationBrillon6(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::InstallCalibrationFileAccess();
    qm::ResetLink(kSlot);
    loadOwnerCalibration();
    qm::WindowRecords(kSlot).Connected = 0;
    BenchHost host;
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
    wb.GainDataCollected = wb.OffsetDataCollected = wb.MuDataCollected = true;
    wb.MarkGainDataState();
    for (auto _ : state) {
        wb.RefreshRevisedCal(false);
        benchmark::DoNotOptimize(wb.RevisedCal().Mu(0));
    }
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

    QProcess sim;
    sim.start(QStringLiteral(INSTRUMENT_SIM_EXE),
              {QStringLiteral("--type"), QStringLiteral("Brillon-6"), QStringLiteral("--baud"), QStringLiteral("19200"),
               QStringLiteral("--period"), QStringLiteral("0.125"), QStringLiteral("--no-echo")});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        state.SkipWithError("the instrument simulator did not start");
        return;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), device);

    qm::ResetLink(kSlot);
    Owner owner;
    qm::LinkFor(kSlot).setHooks(&owner);
    QString error;
    if (qm::OpenPort(kSlot, 1, 19200, error) != 0) {
        state.SkipWithError(qPrintable(QStringLiteral("cannot open the simulator's line: ") + error));
        return;
    }
    loadOwnerCalibration();
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.PortNumber = 1;
    rec.BaudRate = 19200;
    rec.Connected = -1;
    rec.State = 4;
    QStringList names;
    std::vector<int> wavelengths;
    for (int i = 0; i < 8; ++i) {
        names << rec.Cal->name(i);
        wavelengths.push_back(rec.Cal->lambda(i));
    }
    qm::ApplyStartingChartRanges(owner.chart);
    qm::LayOutChartForInstrument(owner.chart, qm::TypeBrillon6, true, qm::PlotElapsedTime, names, wavelengths);
    qm::ClearChart(owner.chart);

    BenchHost host(&owner);
    qm::CalWorkbench wb(host);
    if (!wb.load(kSlot)) {
        state.SkipWithError("the workbench did not load");
        return;
    }
    // The set-up stops the instrument; streaming again puts a line in every tick or two.
    qm::LinkFor(kSlot).queueOutput("START\r");

    qint64 maxTickUs = 0;
    qint64 ticks = 0;
    qint64 ticksOver20 = 0;
    qint64 replies = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(g_seconds) * 1000) {
            const qint64 passStart = clock.nsecsElapsed();
            QElapsedTimer t;
            t.start();
            qm::ProcessSerialInputTick(kSlot);
            const qint64 us = t.nsecsElapsed() / 1000;
            maxTickUs = std::max(maxTickUs, us);
            ticksOver20 += us > 20000 ? 1 : 0;
            ++ticks;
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
    state.counters["max_tick_ms"] = static_cast<double>(maxTickUs) / 1000.0;
    state.counters["ticks_over_20ms"] = static_cast<double>(ticksOver20);
    state.counters["replies"] = static_cast<double>(replies);
    std::printf("workbench open for %d s: %lld ticks, longest %.2f ms, %lld over 20 ms; %lld lines reached the reply "
                "queue\n",
                g_seconds, static_cast<long long>(ticks), static_cast<double>(maxTickUs) / 1000.0,
                static_cast<long long>(ticksOver20), static_cast<long long>(replies));
    if (replies < qint64(g_seconds) * 8 / 2)
        state.SkipWithError("far fewer lines reached the workbench than the instrument sent");
    else if (ticksOver20 > 0)
        state.SkipWithError("over the target: no tick over 20 ms");

    wb.RevisedCalSaved = true;
    wb.unload();
    qm::LinkFor(kSlot).setHooks(nullptr);
    qm::ResetLink(kSlot);
    sim.terminate();
    sim.waitForFinished(3000);
    qm::SetSettingsFolder(QString());
}
BENCHMARK(BM_OwnerTickWithWorkbenchOpen)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksWithSeconds(argc, argv, g_seconds);
}
