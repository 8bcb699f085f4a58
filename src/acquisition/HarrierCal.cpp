/*
 * Turns one raw record into calibrated values, ending with a logarithmic coefficient for each of
 * two channels. Depth and both coefficients rest on the same temperature-compensated pressure pc,
 * so pc is worked out before them. When pc does not fit a single, depth becomes 0 and both
 * coefficients kNoValue, while time, voltage and temperature stay written.
 */
#include "acquisition/HarrierCal.h"

#include "acquisition/CalMath.h"

#include <cmath>

namespace qm {

using namespace calmath;

// With KP1 at 100, KP2 at 300 and KkTauPX at 1.2, a pc of 200 lies halfway and gives 1 + 0.5 *
// 0.2, about 1.1.
double HarrierPressureFactor(const HarrierChannelValues& h, double pc)
{
    if (pc < h.KP1)
        return 1;
    if (pc <= h.KP2) {
        if (h.KP2 > h.KP1)
            return 1 + (pc - h.KP1) / (static_cast<double>(h.KP2) - h.KP1) * (static_cast<double>(h.KkTauPX) - 1);
        return 1; // thresholds that do not span a range: pc sits on the first one
    }
    return polynomial(h.KkTauP, pc);
}

void CalibrateHarrier(const RawSample& s, const CalibrationValues& cal, CalibratedSample& r)
{
    r.SampleTime = instrumentDate(s, kEpoch1970);
    setTypeCodeText(r.TypeCodeText, s.TypeCode);
    r.Voltage = s.Voltage;
    r.Temperature = s.Temperature;

    // Pressure compensated for the sensor's temperature, kept in single precision.
    const double t = s.Temperature;
    const float a = static_cast<float>(static_cast<double>(cal.kp2) * t * t + static_cast<double>(cal.kp1) * t);
    const double tp0 = cal.TP0;
    // The polynomial of a taken at TP0, so the two cancel when the record's temperature equals
    // TP0.
    const float b = static_cast<float>(static_cast<double>(cal.kp2) * tp0 * tp0 + static_cast<double>(cal.kp1) * tp0);
    const double pcWide = static_cast<double>(s.Pressure) - cal.P0 - a + b;
    const bool pcOk = fitsSingle(pcWide);
    const double pc = pcOk ? static_cast<double>(static_cast<float>(pcWide)) : 0;
    const double depth = pc * pc * cal.kD2 + static_cast<double>(cal.kD1) * pc;
    r.Depth = (pcOk && fitsSingle(depth)) ? static_cast<float>(depth) : 0.0f;

    for (size_t ch = 0; ch < 2; ++ch) {
        const HarrierChannelValues& h = cal.harrier[ch];
        // A reference at or below its zero count leaves no usable transmittance.
        double tr = 0;
        const int64_t refAbove = static_cast<int64_t>(s.Ref[ch]) - h.KR0;
        if (refAbove > 0)
            tr = roundToSingle((static_cast<double>(s.Sig[ch]) - h.KS0) / static_cast<double>(refAbove));
        if (!pcOk) {
            r.Atten[ch] = kNoValue;
            continue;
        }
        // A reference not above KR0 also ends here, its tr still 0: the channel reads 100, not
        // kNoValue.
        if (tr <= 0) {
            r.Atten[ch] = 100;
            continue;
        }
        const double ratio = h.KTau0 / (tr * HarrierPressureFactor(h, pc) * polynomial(h.KkT, t));
        double c = kNoValue;
        if (ok(ratio) && ratio > 0) {
            c = std::log(ratio) / h.KL;
            c = fitsSingle(c) ? roundToSingle(c) : kNoValue;
        }
        r.Atten[ch] = c;
    }
}

} // namespace qm
