#pragma once
#include "acquisition/CalValues.h"
#include "acquisition/SampleRecords.h"

namespace qm {

// Calibrates one record of a combined instrument (Merlin, Osprey, Raptor): the transmission
// channel gives a (Merlin) or c (Osprey) in Atten(0) and K, the backscattering channel beta and
// bb in element 0; the Merlin's absorption corrected for scattering goes to aCorrected.
void CalibrateRaptor(const RawSample& sample, const CalibrationValues& cal, CalibratedSample& result);

} // namespace qm
