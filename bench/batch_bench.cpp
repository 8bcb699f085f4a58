// A batch of sixteen six-channel casts (Brillon-6 raw files of 150,000 records, about 9 MB
// each) converted into processed data files on every core and on one core, and how long Stop
// takes to be answered. The raw files are generated once in the temporary folder. Counters:
// bytes per second of raw input, the worker count, and for the Stop case the milliseconds from
// Stop to the end of the batch (every worker has let go and its partial output is removed).
// Those sixteen are one generated pattern, each shifted by one record, read from the page cache;
// a second batch of sixteen files of sixteen different patterns is read from the disk: before
// each pass their pages are dropped from the page cache (written back first), and the counter
// "cached_MB" says how much of them was still in memory when the pass began.
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/BatchConversion.h"

#include <QCoreApplication>
#include "BrillonRawFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 16;
constexpr int kRecords = 150000;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "batch_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

QString folder()
{
    return QDir::tempPath() + QStringLiteral("/quillmark_batch_bench");
}

const QStringList& rawFiles()
{
    static const QStringList files = [] {
        QDir().mkpath(folder() + QStringLiteral("/out"));
        QStringList list;
        for (int f = 0; f < kFiles; ++f) {
            const QString p = folder() + QStringLiteral("/cast%1.raw").arg(f, 2, 10, QLatin1Char('0'));
            list << p;
            if (QFile(p).size() > 0)
                continue;
            benchraw::writeFile(p, kRecords, f);
        }
        return list;
    }();
    return files;
}

// Sixteen files of sixteen different patterns, generated once.
const QStringList& distinctRawFiles()
{
    static const QStringList files = [] {
        const QString dir = folder() + QStringLiteral("/distinct");
        QDir().mkpath(dir + QStringLiteral("/out"));
        QStringList list;
        for (int f = 0; f < kFiles; ++f) {
            const QString p = dir + QStringLiteral("/cast%1.raw").arg(f, 2, 10, QLatin1Char('0'));
            list << p;
            if (QFile(p).size() > 0)
                continue;
            benchraw::writeFile(p, kRecords, 0, f + 1);
        }
        return list;
    }();
    return files;
}

qint64 totalBytes(const QStringList& files)
{
    qint64 n = 0;
    for (const QString& f : files)
        n += QFile(f).size();
    return n;
}

qint64 totalBytes()
{
    return totalBytes(rawFiles());
}

// Writes the files' pages back and drops them from the page cache, so the next read comes from
// the disk. Needs no privileges: the kernel drops clean pages of a file on request.
void dropFromPageCache(const QStringList& files)
{
    for (const QString& f : files) {
        const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// How many bytes of the files are in the page cache.
qint64 cachedBytes(const QStringList& files)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    qint64 cached = 0;
    for (const QString& f : files) {
        const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        const qint64 size = QFile(f).size();
        void* map = size > 0 ? ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (map != MAP_FAILED) {
            std::vector<unsigned char> resident(static_cast<size_t>((size + page - 1) / page));
            if (::mincore(map, static_cast<size_t>(size), resident.data()) == 0)
                for (unsigned char r : resident)
                    cached += (r & 1) ? page : 0;
            ::munmap(map, static_cast<size_t>(size));
        }
        ::close(fd);
    }
    return cached;
}

qm::CalibrationDataClass brillon6()
{
    return benchraw::calibration();
}

qm::BatchRequest request(int threads, const QStringList& sources = rawFiles(),
                         const QString& destination = folder() + QStringLiteral("/out"))
{
    qm::BatchRequest r;
    r.sources = sources;
    r.destinationFolder = destination;
    r.calibrated = true;
    r.threads = threads;
    return r;
}

// state.range(0): workers (0 = QThread::idealThreadCount()).
void BM_BatchOf16Casts(benchmark::State& state)
{
    app();
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::BbPrefs.IncludeBetaInDatFiles = false;
    const qm::CalibrationDataClass cal = brillon6();
    const int threads = static_cast<int>(state.range(0));
    rawFiles();
    for (auto _ : state) {
        qm::BatchConverter batch;
        if (!batch.start(request(threads), &cal)) {
            state.SkipWithError("batch refused");
            break;
        }
        batch.waitForFinished();
        for (int i = 0; i < batch.count(); ++i) {
            if (batch.result(i).status != qm::BatchJobStatus::Done)
                state.SkipWithError("a file was not converted");
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes());
    state.counters["workers"] = threads > 0 ? threads : QThread::idealThreadCount();
}
BENCHMARK(BM_BatchOf16Casts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The same on sixteen different files read from the disk. state.range(0): workers (0 =
// QThread::idealThreadCount()).
void BM_BatchOf16DistinctCastsFromDisk(benchmark::State& state)
{
    app();
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::BbPrefs.IncludeBetaInDatFiles = false;
    const qm::CalibrationDataClass cal = brillon6();
    const int threads = static_cast<int>(state.range(0));
    const QStringList& files = distinctRawFiles();
    qint64 cachedAtStart = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dropFromPageCache(files);
        cachedAtStart = std::max(cachedAtStart, cachedBytes(files));
        state.ResumeTiming();
        qm::BatchConverter batch;
        if (!batch.start(request(threads, files, folder() + QStringLiteral("/distinct/out")), &cal)) {
            state.SkipWithError("batch refused");
            break;
        }
        batch.waitForFinished();
        for (int i = 0; i < batch.count(); ++i) {
            if (batch.result(i).status != qm::BatchJobStatus::Done)
                state.SkipWithError("a file was not converted");
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(files));
    state.counters["workers"] = threads > 0 ? threads : QThread::idealThreadCount();
    state.counters["cached_MB"] = static_cast<double>(cachedAtStart) / (1024.0 * 1024.0);
}
BENCHMARK(BM_BatchOf16DistinctCastsFromDisk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Stop pressed 300 ms into a batch on every core: the time until the batch has ended.
void BM_StopLatency(benchmark::State& state)
{
    app();
    const qm::CalibrationDataClass cal = brillon6();
    rawFiles();
    double worstMs = 0;
    for (auto _ : state) {
        qm::BatchConverter batch;
        QElapsedTimer sinceStop;
        QTimer::singleShot(300, [&] {
            sinceStop.start();
            batch.stop();
        });
        if (!batch.start(request(0), &cal)) {
            state.SkipWithError("batch refused");
            break;
        }
        batch.waitForFinished();
        const double ms = sinceStop.isValid() ? static_cast<double>(sinceStop.nsecsElapsed()) / 1e6 : 0.0;
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["stop_to_end_ms_worst"] = worstMs;
}
BENCHMARK(BM_StopLatency)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace
