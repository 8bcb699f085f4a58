#pragma once
#include "acquisition/CalValues.h"
#include "acquisition/SampleRecords.h"

namespace qm {

// Calibrates one Harrier-2 record: time stamp, temperature-compensated depth, temperature,
// supply voltage and the attenuation coefficient c of channels 0 and 1 in Atten(0..1).
// A channel whose coefficient cannot be computed gets kNoValue; the other channel and the
// record-level values are still written.
void CalibrateHarrier(const RawSample& sample, const CalibrationValues& cal, CalibratedSample& result);

// The pressure factor of a channel at the compensated pressure pc: 1 below the first
// threshold, the normalised pressure polynomial above the second, and between the two a
// straight line from 1 at the first threshold to KkTauPX at the second.
double HarrierPressureFactor(const HarrierChannelValues& ch, double pc);

} // namespace qm
