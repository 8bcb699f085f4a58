#pragma once
#include "acquisition/CalValues.h"
#include "acquisition/SampleRecords.h"

namespace qm {

// Calibrates one record of a backscattering sensor: time stamp, depth, temperature and per
// channel beta, bb, the sigma factor and the sigma-corrected beta and bb. Writes the normalised
// signal it computes back into sample.Norm. A channel value that cannot be computed is kNoValue,
// never the previous record's value.
void CalibrateBrillon(RawSample& sample, const CalibrationValues& cal, CalibratedSample& result);

} // namespace qm
