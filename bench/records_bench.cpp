// Type + decode + calibrate of one instrument record, per record format, as the live timer and
// the file converters run it with calibration values prepared once.
#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/Decoders.h"
#include "acquisition/SampleRecords.h"
#include "RecordCalibration.h"
#include "../tests/acquisition/RecordText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qm::test::repeat;
using qm::test::withChecksum;

// The line is built by the caller before timing starts, so text assembly costs nothing here.
// typeCode selects the decoding, deviceType the calibration values; each caller below passes the
// same number for both.
void run(benchmark::State& state, const std::string& line, int32_t typeCode, int32_t deviceType)
{
    const qm::CalibrationValues cal = qm::fixtures::RecordCalibration(deviceType);
    qm::CalibratedSample result;
    for (auto _ : state) {
        // A fresh sample per iteration keeps one record's fields out of the next; result is
        // reused. If decoding fails, && skips the calibration and result keeps its earlier value.
        qm::RawSample sample;
        const bool ok = qm::DecodeDataPacket(line, typeCode, sample) && qm::ApplyCalibration(sample, cal, result);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(result);
    }
    // One record per iteration, so the items rate reads as records per second.
    state.SetItemsProcessed(state.iterations());
}

// Adjacent literals join into one string of 8 x 4 = 32 characters.
const std::string kNorms = "0834" "0900" "0A00" "0B00" "0C00" "0D00" "0100" "0200";

void BM_Brillon6_StarD(benchmark::State& state)
{
    run(state, withChecksum("*D00015180" + kNorms + "12312311" + "03E8" + "96" + "00"), 0, 0);
}
void BM_Brillon6_StarT(benchmark::State& state)
{
    run(state, withChecksum("*T0001518032" + kNorms + "12312311" + "03E8" + "96" + "00"), 0, 0);
}
void BM_Brillon6_StarV(benchmark::State& state)
{
    // The std::string makes + join text, since two bare literals cannot be added.
    run(state, withChecksum("*V00000001" + repeat(std::string("1388") + "0064" + "07D0" + "0000" + "0A", 8) + "12312311" +
                            "0200" + "7B" + "78" + "79" + "05"),
        0, 0);
}
void BM_Brillon6_Comma53(benchmark::State& state)
{
    // Commas: 8 x 4 + 8 + 8 + 5 = 53, hence 54 fields. No checksum is added.
    run(state, "8640000" + repeat(",5000,100,2000,0", 8) + repeat(",0", 8) + ",1,2,3,1,2,3,1,1" + ",150,512,120,125,7",
        0, 0);
}
void BM_Merlin_StarA(benchmark::State& state)
{
    run(state, withChecksum("*A00000E101903E82000BB8800015E"), 3, 3);
}
void BM_Osprey_StarC(benchmark::State& state)
{
    // Same body as the *A record above; only the letter and type differ.
    run(state, withChecksum("*C00000E101903E82000BB8800015E"), 4, 4);
}
void BM_Raptor_Comma(benchmark::State& state)
{
    run(state, "10,2.5,1,3000,200,15.25,12.5,3.3,7,8,1.1,2.2", 5, 5);
}
void BM_Harrier2_Long(benchmark::State& state)
{
    run(state, "1700000000.25,4000,4100,5000,5100,1000,2500,150,-75,1200,3,9,9,9,9,9", 6, 6);
}

} // namespace

// A benchmark function runs only if registered here.
BENCHMARK(BM_Brillon6_StarD);
BENCHMARK(BM_Brillon6_StarT);
BENCHMARK(BM_Brillon6_StarV);
BENCHMARK(BM_Brillon6_Comma53);
BENCHMARK(BM_Merlin_StarA);
BENCHMARK(BM_Osprey_StarC);
BENCHMARK(BM_Raptor_Comma);
BENCHMARK(BM_Harrier2_Long);
