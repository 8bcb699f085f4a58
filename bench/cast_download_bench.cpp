// A 100,000-record cast downloaded through the real link: the instrument simulator runs as a
// child process on a pseudo-terminal at 115200 baud and sends the cast at the line's own pace;
// the application opens it with its QSerialPort, ticks every 50 ms, writes the raw and calibrated
// files and moves the cast memory model on. Reported: the growth of the program's peak resident
// memory during the download (target: under 2 MB, about 0.6 MB when it was written) and the longest tick (target: under 20 ms).
// Beside each tick's wall time go its CPU time and how often it gave up the core: waiting in a
// call (a voluntary switch: a lock, the disk, the port) or taken off it for other programs (an
// involuntary switch), so that a long tick of a busy machine can be told from one of long work;
// the mean CPU time of a tick is the download path's own cost.
// QM_CAST_RECORDS sets another cast size for a quicker look, QM_CAST_FOLDER the folder the files
// go to (a temporary folder by default), QM_SLOW_TICKS=1 lists the ticks over 5 ms of wall or
// 2 ms of CPU time.
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "operations/CastMemory.h"
#include "windows/LivePipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include <sys/resource.h>

#include "Targets.h"

namespace {

constexpr int kSlot = 0;
constexpr int kPort = 9;

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "cast_download_bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: an application object torn down among the exit-time statics crashes.
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// CPU time of this thread in microseconds: what a tick itself costs, without the time the
// system gave to other programs meanwhile.
qint64 threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// How often this thread has given up the core: waiting (voluntary) and pre-empted (involuntary).
struct Switches {
    long waited = 0;
    long preempted = 0;
};

Switches threadSwitches()
{
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return {ru.ru_nvcsw, ru.ru_nivcsw};
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak-memory count afresh from the present use.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

class Hooks : public qm::LinkHooks {
public:
    void processDataLines(int) override { pipeline.processDataLines(); }
    qm::LivePipeline pipeline{kSlot};
};

void BM_Download100kRecordCastAt115200(benchmark::State& state)
{
    app();
    const int records = qEnvironmentVariableIsSet("QM_CAST_RECORDS") ? qEnvironmentVariableIntValue("QM_CAST_RECORDS")
                                                                       : 100000;
    QTemporaryDir dir;
    qm::SetSettingsFolder(dir.path());
    qm::LastSaveFolder = dir.path();

    QProcess sim;
    sim.start(QStringLiteral(INSTRUMENT_SIM_EXE),
              {QStringLiteral("--type"), QStringLiteral("Brillon-6"), QStringLiteral("--baud"), QStringLiteral("115200"),
               QStringLiteral("--casts"), QStringLiteral("1"), QStringLiteral("--cast-records"), QString::number(records),
               QStringLiteral("--no-echo")});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        state.SkipWithError("the instrument simulator did not start");
        return;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    qm::SaveSetting(QStringLiteral("Ports"), QString::number(kPort), device);

    qm::ResetLink(kSlot);
    Hooks hooks;
    qm::LinkFor(kSlot).setHooks(&hooks);
    QString error;
    if (qm::OpenPort(kSlot, kPort, 115200, error) != 0) {
        state.SkipWithError(qPrintable(QStringLiteral("cannot open the simulator's line: ") + error));
        return;
    }
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.PortNumber = kPort;
    rec.BaudRate = 115200;
    rec.Connected = -1;
    rec.InstType = qm::TypeBrillon6;
    rec.State = 4;
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadFromFile(*rec.Cal, QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal"));
    rec.CalLoaded = -1;

    qm::CastMemory memory(kSlot);
    QElapsedTimer clock;
    clock.start();
    qint64 maxTickUs = 0;
    qint64 maxTickCpuUs = 0;
    qint64 ticks = 0;
    qint64 ticksOver20 = 0;
    qint64 totalCpuUs = 0;
    qint64 longestCpuUs = 0; // of the longest tick
    Switches longestSwitches;
    auto tick = [&](bool measure) {
        const Switches s0 = threadSwitches();
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = threadCpuUs();
        qm::ProcessSerialInputTick(kSlot);
        const qint64 us = t.nsecsElapsed() / 1000;
        const qint64 cpuUs = threadCpuUs() - cpu0;
        const Switches s1 = threadSwitches();
        const Switches switches{s1.waited - s0.waited, s1.preempted - s0.preempted};
        if (measure) {
            if (us > maxTickUs) {
                maxTickUs = us;
                longestCpuUs = cpuUs;
                longestSwitches = switches;
            }
            maxTickCpuUs = std::max(maxTickCpuUs, cpuUs);
            totalCpuUs += cpuUs;
            ticksOver20 += us > 20000 ? 1 : 0;
            ++ticks;
            if (qEnvironmentVariableIsSet("QM_SLOW_TICKS") && (us > 5000 || cpuUs > 2000))
                std::printf("tick %lld: %.2f ms, %.2f ms of CPU, waited %ld, pre-empted %ld\n",
                            static_cast<long long>(ticks), static_cast<double>(us) / 1000.0,
                            static_cast<double>(cpuUs) / 1000.0, switches.waited, switches.preempted);
        }
        memory.step();
        memory.pollDirectory();
        QCoreApplication::processEvents();
        const qint64 rest = qm::kTickMs - us / 1000;
        if (rest > 0)
            QThread::msleep(static_cast<unsigned long>(rest));
    };

    memory.open();
    while (memory.directoryPollActive() && clock.elapsed() < 30000)
        tick(false);
    if (memory.shown().rows.size() != 1) {
        state.SkipWithError("no directory");
        return;
    }
    memory.selectAllClicked();
    const QString folder = qEnvironmentVariableIsSet("QM_CAST_FOLDER") ? qEnvironmentVariable("QM_CAST_FOLDER") : dir.path();
    memory.setFileName(folder + QStringLiteral("/cast"));
    QFile::remove(folder + QStringLiteral("/cast1.raw"));
    QFile::remove(folder + QStringLiteral("/cast1.dat"));

    qint64 rssBeforeKb = 0;
    qint64 seconds = 0;
    for (auto _ : state) {
        rssBeforeKb = statusKb("VmRSS");
        resetPeak();
        const qint64 start = clock.elapsed();
        memory.transferClicked();
        while (memory.operation() != qm::CastMemory::Operation::None)
            tick(true);
        seconds = (clock.elapsed() - start) / 1000;
    }
    const qint64 peakKb = statusKb("VmHWM");
    const double growthMb = static_cast<double>(peakKb - rssBeforeKb) / 1024.0;
    const double maxTickMs = static_cast<double>(maxTickUs) / 1000.0;
    state.counters["records"] = static_cast<double>(rec.RecordsReceived);
    state.counters["peak_growth_MB"] = growthMb;
    state.counters["max_tick_ms"] = maxTickMs;
    state.counters["max_tick_cpu_ms"] = static_cast<double>(maxTickCpuUs) / 1000.0;
    state.counters["ticks"] = static_cast<double>(ticks);
    state.counters["ticks_over_20ms"] = static_cast<double>(ticksOver20);
    const double meanCpuUs = ticks > 0 ? static_cast<double>(totalCpuUs) / static_cast<double>(ticks) : 0.0;
    state.counters["mean_tick_cpu_us"] = meanCpuUs;
    std::printf("cast of %d records: %s in %lld s, %lld ticks, longest tick %.2f ms (%.2f ms of CPU, waited %ld, "
                "pre-empted %ld), most CPU in a tick %.2f ms, mean CPU of a tick %.0f us, %lld ticks over 20 ms, peak "
                "memory grew %.2f MB\n",
                records, qPrintable(memory.shown().status), static_cast<long long>(seconds), static_cast<long long>(ticks),
                maxTickMs, static_cast<double>(longestCpuUs) / 1000.0, longestSwitches.waited,
                longestSwitches.preempted, static_cast<double>(maxTickCpuUs) / 1000.0, meanCpuUs,
                static_cast<long long>(ticksOver20), growthMb);
    if (memory.shown().status != QStringLiteral("Transfer Complete"))
        state.SkipWithError(qPrintable(QStringLiteral("the download ended with: ") + memory.shown().status));
    else if (maxTickMs >= 20)
        state.SkipWithError("over the target: no tick over 20 ms");
    else
        qmbench::CheckTarget(state, "peak_growth_MB", growthMb, 2.0, "MB");

    sim.terminate();
    sim.waitForFinished(3000);
    qm::ResetLink(kSlot);
}
BENCHMARK(BM_Download100kRecordCastAt115200)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
