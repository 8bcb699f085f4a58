// Fuzz target for the instrument-record path: typing, checksum, decoding and calibration of
// whatever bytes arrive, split into lines as the serial input would be. Every calibrated value
// must come out finite: either a number or the 1E+308 marker.
#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "acquisition/SampleRecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

qm::CalibrationValues makeCal(int32_t deviceType)
{
    qm::CalibrationValues v;
    v.DeviceType = deviceType;
    v.DepthCal = 0.01f;
    v.DepthOff = 1;
    v.bCalTemp = 20;
    for (qm::ScatterChannelValues& c : v.scatter) {
        c.gain = {0, 1, 2, 4, 0, 16}; // gain code 4 deliberately without a factor
        c.DarkOffset = {0, 50, 50, 50, 50, 50};
        c.RNominal = 1000;
        c.Mu = 1e-5;
        c.bTempCoeff = 0.01;
        c.lambda = 650;
        c.beta2bb = 1.1;
        c.a = 0.1;
        c.bbTilde = 0.015;
        c.UseSigmaExp = (deviceType % 2) == 0;
        c.SigmaExp = 0.5;
        c.Sigma = {1, 0.2, 0.01};
        c.ChEx = 2;
        c.toBb = {6.2832, 1e-5, 2e-5};
    }
    v.scatter[7].ChEx = 7;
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

void check(double v)
{
    if (!std::isfinite(v))
        std::abort();
}

void checkResult(const qm::CalibratedSample& r)
{
    check(r.Depth);
    check(r.Temperature);
    check(r.SampleTime);
    check(r.Elapsed);
    check(r.TrSignal);
    check(r.K);
    check(r.aCorrected);
    for (size_t ch = 0; ch < 13; ++ch) {
        check(r.bbUncorr[ch]);
        check(r.bb[ch]);
        check(r.betaUncorr[ch]);
        check(r.beta[ch]);
        check(r.SigmaFactor[ch]);
        check(r.Atten[ch]);
    }
}

void oneLine(std::string_view line)
{
    static const qm::CalibrationValues cals[] = {makeCal(0), makeCal(2), makeCal(3), makeCal(4), makeCal(6), makeCal(7)};
    (void)qm::VerifyPacketChecksum(line);
    (void)qm::GetPacketType(line);
    (void)qm::TypeCodeFromDataLine(line);
    qm::HousekeepingSample h;
    qm::DecodeHexPacketH(line, h);
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        for (const qm::CalibrationValues& cal : cals) {
            qm::RawSample s;
            qm::CalibratedSample r;
            if (qm::DecodeDataPacket(line, type, s) && qm::ApplyCalibration(s, cal, r))
                checkResult(r);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    oneLine(text); // the whole input as one over-long line
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (i > start)
                oneLine(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return 0;
}
