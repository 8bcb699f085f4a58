#include "acquisition/Visibility.h"

#include "acquisition/SampleRecords.h"

#include <cmath>

namespace qm {

double VisibilityDistance(double c, const VizorPrefsType& prefs)
{
    if (prefs.CThreshold >= 1)
        return kNoValue;
    if (!(c > 0) || !(prefs.X > 0) || c == kNoValue)
        return kNoValue;
    const double d = std::log(static_cast<double>(prefs.X)) / c;
    return std::isfinite(d) ? d : kNoValue;
}

} // namespace qm
