#pragma once
// The pixels a thin unsmoothed line covers, as stretches down pixel columns. A dense curve (more
// points than its axis has pixels) covers, in each pixel column it passes through, one unbroken
// stretch per visit: from the lowest to the highest of its points there and of the places where
// it enters and leaves the column. Filling those stretches paints the pixels stroking the line
// would, for one rectangle per column instead of one pixel at a time.
//
// Coordinates are in pixels: u runs along the key axis (pixel column floor(u)), w across it
// (pixel floor(w)). A NaN u or w breaks the line. A point on its own between breaks paints
// nothing, as a line through it would not.
#include <vector>

namespace qm {

struct ColumnSpan {
    int column = 0;
    int from = 0;  // first and last pixel across, from <= to
    int to = 0;
    bool operator==(const ColumnSpan&) const = default;
};

struct SpanBounds {
    // Columns that may show: segments are cut at uLo and uHi.
    double uLo = 0, uHi = 0;
    // Stretches are held within wLo..wHi (the painter clips further).
    double wLo = 0, wHi = 0;
};

// Appends the stretches of the line through points [0, n) to `out`, in the order the line
// visits them. Coordinates must be finite or NaN; those beyond a few million pixels must have
// been cut by the caller.
void ColumnSpans(const double* u, const double* w, int n, const SpanBounds& bounds, std::vector<ColumnSpan>& out);

} // namespace qm
