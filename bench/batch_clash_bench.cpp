// The batch's check for outputs that would replace an input or each other, for 250 and for
// 2,000 raw files in the same run: each output goes beside its raw file (the dialog's "Same
// location as raw files"), every other one already exists, and the calibration file is one of
// the inputs. The files are made once in the temporary folder. Counters: milliseconds for each
// size (the best of a few passes, so that a busy moment of the machine does not count) and
// their ratio, which stays near the ratio of the sizes (8) when the check grows with the count.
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

double checkMs(int count)
{
    qm::BatchRequest request;
    request.sources = rawFiles().mid(0, count);
    request.destinationFolder = folder();
    request.calibrated = true;
    QElapsedTimer t;
    t.start();
    const QStringList clashes = qm::BatchConverter::Clashes(request, folder() + QStringLiteral("unit.cal"));
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (!clashes.isEmpty())
        std::fprintf(stderr, "unexpected clash: %s\n", qPrintable(clashes.first()));
    return ms;
}

void BM_ClashCheck250And2000(benchmark::State& state)
{
    rawFiles();
    double small = std::numeric_limits<double>::max();
    double large = std::numeric_limits<double>::max();
    for (auto _ : state) {
        const double s = checkMs(kSmall);
        const double l = checkMs(kLarge);
        small = std::min(small, s);
        large = std::min(large, l);
        state.SetIterationTime((s + l) / 1000.0);
    }
    state.counters["ms_250"] = small;
    state.counters["ms_2000"] = large;
    state.counters["ratio_2000_to_250"] = large / small;
    std::printf("clash check: 250 files %.2f ms, 2000 files %.2f ms, ratio %.1f (at most 16)\n", small, large,
                large / small);
}
BENCHMARK(BM_ClashCheck250And2000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace
