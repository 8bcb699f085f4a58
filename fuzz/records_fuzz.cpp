// Fuzz target for the instrument-record path: typing, checksum, decoding and calibration of
// whatever bytes arrive, split into lines as the serial input would be. Every calibrated value
// must come out finite: either a number or the 1E+308 marker.
#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "acquisition/SampleRecords.h"
#include "../bench/RecordCalibration.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The shared record calibration, varied to reach more branches: a gain code without a factor,
// the polynomial sigma fit on odd device types, and fluorescence channel 7 pointing at the other
// fluorescence channel instead of an excitation channel.
qm::CalibrationValues makeCal(int32_t deviceType)
{
    qm::CalibrationValues v = qm::fixtures::RecordCalibration(deviceType);
    for (qm::ScatterChannelValues& c : v.scatter) {
        c.gain[4] = 0;
        c.UseSigmaExp = (deviceType % 2) == 0;
        c.ChEx = 2;
        c.toBb.X = 6.2832;
    }
    v.scatter[7].ChEx = 7;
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
        // The decoding does not depend on the calibration: each calibration starts from its own
        // copy of the one decoded sample, as the calibration may write into it.
        qm::RawSample decoded;
        if (!qm::DecodeDataPacket(line, type, decoded))
            continue;
        for (const qm::CalibrationValues& cal : cals) {
            qm::RawSample s = decoded;
            qm::CalibratedSample r;
            if (qm::ApplyCalibration(s, cal, r))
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
