#pragma once
// The diver-visibility distance from an attenuation coefficient.
#include "acquisition/ProcessingParams.h"

namespace qm {

// ln(X) / c in the unit reciprocal to c's; kNoValue (1E+308) when the contrast threshold is 1
// or more, or c or X is not above 0.
double VisibilityDistance(double c, const VizorPrefsType& prefs);

} // namespace qm
