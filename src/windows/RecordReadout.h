#pragma once
// What one calibrated record shows: the values of the data window's channel rows and the points
// it puts on the chart, by the rules of the instrument family. The live record loop and the
// raw-file loader both read records through it, so that a file opened later shows what the
// window showed live.
#include "acquisition/SampleRecords.h"

#include <array>
#include <cstdint>

namespace qm {

// What one record puts into the channel rows and the chart's Y values.
struct RecordReadout {
    struct Point {
        int group = 1;
        int series = 1;
        double value = 0;
        bool track = true;
    };
    std::array<Point, 16> points{};
    int pointCount = 0;
    // Per row: 0 unchanged, 1 "No Data", 2 the value in `values`.
    std::array<uint8_t, 12> rowState{};
    std::array<double, 12> values{};
};
// The readouts of one calibrated record for a window of instType, by the family rules.
void ComputeRecordReadout(const CalibratedSample& sample, const RawSample& raw, int32_t instType,
                          int32_t y1DataType, bool noSigma, RecordReadout& out);

} // namespace qm
