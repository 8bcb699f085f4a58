// The batch's check for outputs that would replace an input or each other, for 250 and for
// 2,000 raw files in the same run: each output goes beside its raw file (the dialog's "Same
// location as raw files"), every other one already exists, and the calibration file is one of
// the inputs. The files are made once in the temporary folder. Counters: wall-clock and
// processor milliseconds for each size (the best of a few passes, so that a busy moment of the
// machine does not count) and their ratios, which stay near the ratio of the sizes (8) when the
// check grows with the count; the processor time is the steadier figure on a shared machine.
#include "datafiles/BatchConversion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <time.h>

namespace {

constexpr int kSmall = 250;
constexpr int kLarge = 2000;

QString folder()
{
    return QDir::tempPath() + QStringLiteral("/quillmark_batch_clash_bench/");
}

void touch(const QString& path, const QByteArray& bytes)
{
    if (QFile::exists(path))
        return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

const QStringList& rawFiles()
{
    static const QStringList files = [] {
        QDir().mkpath(folder());
        QStringList list;
        for (int i = 0; i < kLarge; ++i) {
            const QString base = folder() + QStringLiteral("cast%1").arg(i, 4, 10, QLatin1Char('0'));
            touch(base + QStringLiteral(".raw"), "[Header]\r\nFileType=raw\r\n[EndHeader]\r\n");
            if (i % 2 == 0)
                touch(base + QStringLiteral(".dat"), "[Header]\r\nFileType=dat\r\n[EndHeader]\r\n");
            list << base + QStringLiteral(".raw");
        }
        touch(folder() + QStringLiteral("unit.cal"), "cal");
        return list;
    }();
    return files;
}

struct Times {
    double wallMs = 0;
    double cpuMs = 0;
};

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Times check(int count)
{
    qm::BatchRequest request;
    request.sources = rawFiles().mid(0, count);
    request.destinationFolder = folder();
    request.calibrated = true;
    QElapsedTimer t;
    const double cpu0 = threadCpuMs();
    t.start();
    const QStringList clashes = qm::BatchConverter::Clashes(request, folder() + QStringLiteral("unit.cal"));
    Times r;
    r.wallMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    r.cpuMs = threadCpuMs() - cpu0;
    if (!clashes.isEmpty())
        std::fprintf(stderr, "unexpected clash: %s\n", qPrintable(clashes.first()));
    return r;
}

void BM_ClashCheck250And2000(benchmark::State& state)
{
    rawFiles();
    constexpr double kNone = std::numeric_limits<double>::max();
    Times small{kNone, kNone};
    Times large{kNone, kNone};
    for (auto _ : state) {
        const Times s = check(kSmall);
        const Times l = check(kLarge);
        small = {std::min(small.wallMs, s.wallMs), std::min(small.cpuMs, s.cpuMs)};
        large = {std::min(large.wallMs, l.wallMs), std::min(large.cpuMs, l.cpuMs)};
        state.SetIterationTime((s.wallMs + l.wallMs) / 1000.0);
    }
    state.counters["ms_250"] = small.wallMs;
    state.counters["ms_2000"] = large.wallMs;
    state.counters["ratio_2000_to_250"] = large.wallMs / small.wallMs;
    state.counters["cpu_ms_250"] = small.cpuMs;
    state.counters["cpu_ms_2000"] = large.cpuMs;
    state.counters["cpu_ratio_2000_to_250"] = large.cpuMs / small.cpuMs;
    std::printf("clash check: 250 files %.2f ms, 2000 files %.2f ms, ratio %.1f; processor time %.2f ms and %.2f ms, "
                "ratio %.1f (at most 16)\n",
                small.wallMs, large.wallMs, large.wallMs / small.wallMs, small.cpuMs, large.cpuMs,
                large.cpuMs / small.cpuMs);
}
BENCHMARK(BM_ClashCheck250And2000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

} // namespace
