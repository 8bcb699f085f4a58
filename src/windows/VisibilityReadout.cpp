/*
 * Makes one pass over a readout's points to find the one to overwrite and the attenuation, then
 * swaps in the distance and appends the old value.
 */
#include "windows/VisibilityReadout.h"

#include "acquisition/SampleRecords.h"
#include "acquisition/Visibility.h"

namespace qm {

void ShowVisibilityInReadout(RecordReadout& readout, int32_t y1DataType, const VizorPrefsType& prefs)
{
    constexpr int32_t kNormalisedSignal = 6;
    if (y1DataType == kNormalisedSignal)
        return;
    RecordReadout::Point* first = nullptr;
    double c = kNoValue;
    for (int i = 0; i < readout.pointCount; ++i) {
        RecordReadout::Point& pt = readout.points[static_cast<size_t>(i)];
        if (pt.group == 1 && pt.series == 1)
            first = &pt;
        else if (pt.group == 2 && pt.series == 3)
            c = pt.value;
    }
    // A full points array also stops here, before the overwrite, so the old value is not lost.
    if (!first || readout.pointCount >= static_cast<int>(readout.points.size()))
        return;
    const RecordReadout::Point moved{1, 3, first->value, false};
    first->value = VisibilityDistance(c, prefs);
    readout.points[static_cast<size_t>(readout.pointCount++)] = moved;
}

} // namespace qm
