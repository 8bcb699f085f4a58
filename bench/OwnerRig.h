#pragma once
// What the workbench benchmarks share: an owner data window without its frame (the record loop
// and its chart model) on a Brillon-6 simulator run as a child process on a pseudo-terminal, a
// workbench host that hands the owner's data lines to the workbench, and the timing of the
// owner's serial-input ticks.
#include "../tests/support/FakeOwnerWindow.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/workbench/Workbench.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Settings.h"
#include "foundation/StringQueue.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/LiveChartLayout.h"
#include "windows/LivePipeline.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace qmbench {

// The Brillon-6 calibration the simulator keeps, as the owner window holds it.
inline void LoadSimulatorCalibration(int slot)
{
    qm::WindowRecord& rec = qm::WindowRecords(slot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadFromFile(*rec.Cal, QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal"));
    rec.InstType = qm::TypeBrillon6;
    rec.CalLoaded = -1;
}

// The owner window on a simulated Brillon-6 at 19200 baud, connected and stopped, its chart laid
// out against elapsed time. open() starts the simulator with the extra arguments given; a
// failure leaves the reason in error.
class SimulatorOwner : public qm::LinkHooks, public qm::LiveWindow {
public:
    explicit SimulatorOwner(int slot) : pipeline(slot), slot_(slot)
    {
        pipeline.setChart(&chart);
        pipeline.setWindow(this);
    }
    ~SimulatorOwner() override
    {
        qm::LinkFor(slot_).setHooks(nullptr);
        qm::ResetLink(slot_);
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(3000);
        }
    }
    SimulatorOwner(const SimulatorOwner&) = delete;
    SimulatorOwner& operator=(const SimulatorOwner&) = delete;

    bool open(const QStringList& extraArgs, QString& error)
    {
        sim.start(QStringLiteral(INSTRUMENT_SIM_EXE),
                  QStringList{QStringLiteral("--type"), QStringLiteral("Brillon-6"), QStringLiteral("--baud"),
                              QStringLiteral("19200"), QStringLiteral("--no-echo")}
                      + extraArgs);
        if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
            error = QStringLiteral("the instrument simulator did not start");
            return false;
        }
        const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), device);
        qm::ResetLink(slot_);
        qm::LinkFor(slot_).setHooks(this);
        if (qm::OpenPort(slot_, 1, 19200, error) != 0) {
            error = QStringLiteral("cannot open the simulator's line: ") + error;
            return false;
        }
        LoadSimulatorCalibration(slot_);
        qm::WindowRecord& rec = qm::WindowRecords(slot_);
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
        qm::ApplyStartingChartRanges(chart);
        qm::LayOutChartForInstrument(chart, qm::TypeBrillon6, true, qm::PlotElapsedTime, names, wavelengths);
        qm::ClearChart(chart);
        return true;
    }

    void processDataLines(int) override { pipeline.processDataLines(); }
    qm::StringQueue* calWindowQueue() override { return calQueue; }

    QProcess sim;
    qm::ChartModel chart;
    qm::LivePipeline pipeline;
    qm::StringQueue* calQueue = nullptr;

private:
    int slot_;
};

// The workbench's reach into its owner without the owner's window: what the workbench queues
// goes to the owner's line as the program sends it, and the owner's record loop feeds the
// reply queue; the chart mode, menus and the fluorescence query are left out.
inline void ReachOwner(qm::test::FakeOwnerWindow& host, SimulatorOwner* owner = nullptr)
{
    host.sendsToLine = true;
    host.onAttach = [owner](qm::StringQueue* queue) {
        if (owner)
            owner->calQueue = queue;
    };
}

// CPU time of this thread in microseconds: what a tick itself costs, without the time a busy
// machine kept the thread waiting.
inline qint64 ThreadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The owner's serial-input ticks, each timed on the wall clock and in CPU time: a long tick with
// little CPU is a busy machine, one with as much CPU is the program.
struct TickTimes {
    qint64 maxUs = 0;
    qint64 maxCpuUs = 0;
    qint64 ticks = 0;
    qint64 over20ms = 0;

    void tick(int slot)
    {
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = ThreadCpuUs();
        qm::ProcessSerialInputTick(slot);
        const qint64 cpuUs = ThreadCpuUs() - cpu0;
        const qint64 us = t.nsecsElapsed() / 1000;
        maxUs = std::max(maxUs, us);
        maxCpuUs = std::max(maxCpuUs, cpuUs);
        over20ms += us > 20000 ? 1 : 0;
        ++ticks;
    }
    double maxMs() const { return static_cast<double>(maxUs) / 1000.0; }
    double maxCpuMs() const { return static_cast<double>(maxCpuUs) / 1000.0; }
    // The counters every tick benchmark reports.
    void report(benchmark::State& state) const
    {
        state.counters["max_tick_ms"] = maxMs();
        state.counters["max_tick_cpu_ms"] = maxCpuMs();
        state.counters["ticks_over_20ms"] = static_cast<double>(over20ms);
    }
    // The target, no tick over 20 ms; a failure says whether the program took the time or the
    // machine kept it from running.
    void check(benchmark::State& state) const
    {
        if (over20ms == 0)
            return;
        char text[200];
        std::snprintf(text, sizeof text,
                      "over the target: no tick over 20 ms (%lld were; the longest took %.2f ms of CPU%s)",
                      static_cast<long long>(over20ms), maxCpuMs(),
                      maxCpuUs < 20000 ? ": the machine was busy" : "");
        state.SkipWithError(text);
    }
};

} // namespace qmbench
