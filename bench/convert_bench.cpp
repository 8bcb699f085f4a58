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
    qm::CalibrationDataClass cal;
    cal.DeviceType = 0;
    cal.SerialNum = QStringLiteral("BR-0001");
    cal.DepthCal = 0.01f;
    const int lambdas[8] = {412, 440, 488, 510, 532, 595, 470, 532};
    for (int ch = 0; ch < 8; ++ch) {
        cal.setName(ch, QStringLiteral("bb(%1)").arg(lambdas[ch]));
        cal.setLambda(ch, lambdas[ch]);
        cal.setGain(ch, 1, 1.0);
        cal.setGain(ch, 2, 10.0);
        cal.setGain(ch, 3, 100.0);
        cal.setMu(ch, 0, 1.5e-6 + ch * 1e-7);
        cal.setRNominal(ch, 1.0);
        cal.setBeta2bb(ch, 1.1);
        cal.setSigma(ch, 1, 0.05);
    }
    cal.CheckAndUpdateAll();
    return cal;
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
