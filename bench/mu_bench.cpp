// The Mu calibration's arithmetic at the size of a long run: six channels of 5,000 steps. The
// whole calculation into a calibration (it runs again on every Rho edit), the tail test of one
// Next Step, and reading a 5,000-step run file back.
#include "calibration/CalibrationData.h"
#include "calworkbench/analysis/MuMath.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "datafiles/DataFileFormats.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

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

QString runFile()
{
    const QString p = QDir::tempPath() + QStringLiteral("/quillmark_mu_bench.rmu");
    std::string text;
    qm::RawHeaderInfo info;
    info.fileKind = QStringLiteral("rmu");
    info.instType = qm::TypeBrillon6;
    info.serial = QStringLiteral("BR6-123");
    qm::WriteRawHeader(text, info, QDateTime::currentDateTimeUtc());
    for (int i = 0; i < kSteps; ++i) {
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

} // namespace
