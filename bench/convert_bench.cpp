// Raw-to-processed conversion of a long six-channel cast, beside `wc -l` reading the same file.
// The raw file (1,200,000 "*D" records of a Brillon-6, about 74 MB) is generated once in the
// temporary folder. Counters: bytes per second of raw input, and the process's peak resident
// memory after each pass, which stays flat however long the file is.
#include "calibration/ProcessingParams.h"
#include "calibration/CalibrationData.h"
#include "datafiles/RawConversion.h"
#include "foundation/Interaction.h"

#include "BrillonRawFile.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kRecords = 1200000;

const QString& rawFile()
{
    static const QString path = [] {
        const QString p = QDir::tempPath() + QStringLiteral("/quillmark_convert_bench.raw");
        benchraw::writeFile(p, kRecords);
        return p;
    }();
    return path;
}

qint64 fileSize()
{
    return QFile(rawFile()).size();
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

qm::CalibrationDataClass brillon6()
{
    return benchraw::calibration();
}

void BM_ConvertRawToDat(benchmark::State& state)
{
    const QString raw = rawFile();
    const QString dat = QDir::tempPath() + QStringLiteral("/quillmark_convert_bench.dat");
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::BbPrefs.IncludeBetaInDatFiles = false;
    const qm::CalibrationDataClass cal = brillon6();
    qint64 records = 0;
    for (auto _ : state) {
        qm::DialogResult = 1;
        const qm::ConversionResult r = qm::ConvertRawToDat(raw, dat, cal);
        if (!r.done())
            state.SkipWithError("conversion failed");
        records = r.recordsWritten;
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MB"] = peakRssMb();
    QFile::remove(dat);
}
BENCHMARK(BM_ConvertRawToDat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WcLinesOfTheSameFile(benchmark::State& state)
{
    const std::string command = "wc -l < '" + rawFile().toStdString() + "'";
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        char buf[64] = {};
        if (p) {
            benchmark::DoNotOptimize(std::fgets(buf, sizeof buf, p));
            pclose(p);
        }
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_WcLinesOfTheSameFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
