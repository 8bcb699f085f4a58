// Type + decode + calibrate of one instrument record, per record format, as the live timer and
// the file converters run it with calibration values prepared once.
#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/Decoders.h"
#include "acquisition/SampleRecords.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string withChecksum(const std::string& body)
{
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i)
        sum += static_cast<unsigned char>(body[i]);
    static const char* hex = "0123456789ABCDEF";
    return body + hex[(sum >> 4) & 0xF] + hex[sum & 0xF];
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

qm::CalibrationValues makeCal(int32_t deviceType)
{
    qm::CalibrationValues v;
    v.DeviceType = deviceType;
    v.DepthCal = 0.01f;
    v.DepthOff = 1;
    v.bCalTemp = 20;
    for (qm::ScatterChannelValues& c : v.scatter) {
        c.gain = {0, 1, 2, 4, 8, 16};
        c.DarkOffset = {0, 50, 50, 50, 50, 50};
        c.RNominal = 1000;
        c.Mu = 1e-5;
        c.bTempCoeff = 0.01;
        c.lambda = 650;
        c.beta2bb = 1.1;
        c.a = 0.1;
        c.bbTilde = 0.015;
        c.UseSigmaExp = true;
        c.SigmaExp = 0.5;
        c.Sigma = {1, 0.2, 0.01};
        c.toBb = {6.2832 * 1.1, 1e-5, 2e-5};
    }
    v.scatter[7].ChEx = 2;
    v.atten.KTempCoeff = {1, 0.001f, 0, 0, 0, 0};
    v.atten.TrNought = 100;
    v.atten.TrPure = 4000;
    v.atten.KPath = 0.25f;
    v.atten.KDepthThresh = 3000;
    v.atten.KDepthCoeff0 = 0.01f;
    v.atten.KDepthCoeff1 = 0.02f;
    v.atten.KChi = {0, 1, 2, 3};
    v.kp1 = 0.1f;
    v.kp2 = 0.01f;
    v.kD1 = 0.01f;
    v.kD2 = 1e-6f;
    for (qm::HarrierChannelValues& h : v.harrier) {
        h.KR0 = 10;
        h.KS0 = 5;
        h.KP1 = 100;
        h.KP2 = 200;
        h.KkTauPX = 1.1f;
        h.KkTauP = {1, 0.001, 0, 0, 0, 0};
        h.KkT = {1, 0.01, 0, 0, 0, 0};
        h.KTau0 = 0.9;
        h.KL = 0.25f;
    }
    v.p = 0.6;
    return v;
}

void run(benchmark::State& state, const std::string& line, int32_t typeCode, int32_t deviceType)
{
    const qm::CalibrationValues cal = makeCal(deviceType);
    qm::CalibratedSample result;
    for (auto _ : state) {
        qm::RawSample sample;
        const bool ok = qm::DecodeDataPacket(line, typeCode, sample) && qm::ApplyCalibration(sample, cal, result);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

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
    run(state, withChecksum("*V00000001" + repeat(std::string("1388") + "0064" + "07D0" + "0000" + "0A", 8) + "12312311" +
                            "0200" + "7B" + "78" + "79" + "05"),
        0, 0);
}
void BM_Brillon6_Comma53(benchmark::State& state)
{
    run(state, "8640000" + repeat(",5000,100,2000,0", 8) + repeat(",0", 8) + ",1,2,3,1,2,3,1,1" + ",150,512,120,125,7",
        0, 0);
}
void BM_Merlin_StarA(benchmark::State& state)
{
    run(state, withChecksum("*A00000E101903E82000BB8800015E"), 3, 3);
}
void BM_Osprey_StarC(benchmark::State& state)
{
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

BENCHMARK(BM_Brillon6_StarD);
BENCHMARK(BM_Brillon6_StarT);
BENCHMARK(BM_Brillon6_StarV);
BENCHMARK(BM_Brillon6_Comma53);
BENCHMARK(BM_Merlin_StarA);
BENCHMARK(BM_Osprey_StarC);
BENCHMARK(BM_Raptor_Comma);
BENCHMARK(BM_Harrier2_Long);
