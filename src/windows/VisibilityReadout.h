#pragma once
// What a Merlin's record puts on the chart while the window shows the visibility view: the
// distance a diver sees in series 1 of group 1, and the backscattering series 1 would have shown
// in series 3. The live tick and the raw-file loader apply it to the readout of each record, so
// that a view switched on earlier and the records plotted since agree point for point.
#include "calibration/ProcessingParams.h"
#include "windows/RecordReadout.h"

#include <cstdint>

namespace qm {

// Rewrites the chart points of a Merlin record's readout for the view: series 1 of group 1 takes
// VisibilityDistance of the attenuation the record puts in series 3 of group 2 (a gap when it
// puts none), series 3 of group 1 the value series 1 had. The channel rows keep their values. A
// readout of the normalised signal (y1DataType 6) is left as it is.
void ShowVisibilityInReadout(RecordReadout& readout, int32_t y1DataType, const VizorPrefsType& prefs);

} // namespace qm
