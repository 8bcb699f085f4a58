#pragma once
// Thinning a curve for drawing. A chart holds up to 100,000 points per series, far more than
// its width has pixels; drawing them all costs time for nothing. The curve keeps record order
// (a depth profile runs down and back up), so points are not sorted: consecutive points that fall
// into one pixel column of the key axis are a run, and a run is drawn by its first, lowest,
// highest and last point, in record order. A line through these covers in its column exactly
// what the line through all the run's points covers (from the lowest to the highest value), and
// it leaves and enters the column where the full line does, so the thinned curve paints the
// same pixels as the full one; runs follow in record order and the newest point is always drawn.
//
// A curve whose key goes back and forth across columns (repeated casts, an instrument hovering at
// one depth) makes many short runs; when the runs still give more points than the budget, the
// chart thins it by the pixels its segments cover instead (CoverThinner), which keeps only
// segments of the curve itself. DecimateCurve, which knows only the key axis, falls back on
// blocks (BlockDecimate): a rough outline whose lines join points the records do not join, not
// for a chart.
//
// A NaN key or value is a gap: the runs on both sides are kept apart and one NaN point marks the
// break (the plottable draws no line across it).
#include "plotting/ColumnSpans.h"

#include <cstdint>
#include <vector>

namespace qm {

// How the key axis lies over its pixel columns: column 0 begins at keyLo and column keyPixels
// ends at keyHi. keyLo is above keyHi where the axis runs the other way on screen (a reversed
// axis, or a key axis that runs up), so that the columns are the screen's own pixel columns.
struct CurveView {
    double keyLo = 0;
    double keyHi = 1;
    int keyPixels = 1;  // pixels the key axis spans on screen
    bool operator==(const CurveView&) const = default;
};

// The most points a curve of this view should hand to the plottable.
int CurvePointBudget(const CurveView& view);

// Marks a point without a key in a column array.
inline constexpr int kNoColumn = -2147483647 - 1;

// The pixel column of each key of [from, to) into columns[from..to): points beyond either end of
// the axis share one column there (-1 and keyPixels), as only where the curve leaves and enters
// the screen matters; a NaN key gives kNoColumn. Curves that share their keys (the series of one
// chart group) share the columns.
void ComputeColumns(const CurveView& view, const double* keys, int from, int to, int* columns);

// The runs that begin among points [from, to) of a curve whose keys lie in `columns`: each gives
// at least one point of the run-thinned curve. Point from - 1 (when from > 0) says whether the
// first goes on with a run. A run is counted on this curve's own values: a point without a value
// begins none.
int CountRuns(const int* columns, const double* values, int from, int to);

// Run-based thinning that can be carried on as points are appended.
class CurveDecimator {
public:
    void reset(const CurveView& view);
    const CurveView& view() const { return view_; }
    // Takes the input points from index `from` (0-based) up to, not including, `to`; the first
    // call after reset starts at 0, later calls carry on where the previous one stopped.
    void append(const double* keys, const double* values, int from, int to);
    // The same with the keys' columns worked out beforehand (ComputeColumns for this view).
    void append(const int* columns, const double* keys, const double* values, int from, int to);
    // Input points taken since reset.
    int consumed() const { return consumed_; }
    // Points to draw: the finished runs plus the run still open.
    void result(std::vector<double>& keys, std::vector<double>& values) const;
    int size() const;

private:
    struct Pick {
        int index = 0;
        double key = 0, value = 0;
    };
    struct Run {
        bool open = false;
        int column = 0;
        Pick first, low, high, last;
    };
    void flush();
    static void emit(const Run& run, std::vector<double>& keys, std::vector<double>& values);

    CurveView view_;
    std::vector<double> keys_, values_;
    std::vector<int> scratch_;
    Run run_;
    bool gapPending_ = false;
    int consumed_ = 0;
};

// How a curve's points lie on the plot, in the pixels it is painted in: u along the key axis and
// w across it, as the drawing maps them (ThinCurve).
struct CurvePixels {
    double k0 = 0, kLower = 0, ks = 1;  // u = k0 + (key - kLower) * ks
    double v0 = 0, vLower = 0, vs = 1;  // w = v0 + (value - vLower) * vs
    SpanBounds bounds;                  // the columns and pixels the drawing fills
    // Segments reaching beyond this are cut to it by the drawing before they are painted.
    double uWideLo = 0, uWideHi = 0, wWideLo = 0, wWideHi = 0;
    // Markers: one is drawn in each cell of this size (0 for none) of the area whose points'
    // markers may show (the plot area and a margin), counted from its low corner, for the first
    // point there.
    double markerCell = 0;
    double uClipLo = 0, uClipHi = 0, wClipLo = 0, wClipHi = 0;
    bool operator==(const CurvePixels&) const = default;
};

// Thinning by the pixels a curve covers, for a curve whose runs are too many to draw each: a
// segment between two consecutive points is left out where the segments kept so far already
// cover every pixel it would paint, and what is kept is drawn as it is, so that the thinned curve
// paints exactly the pixels of the full one and none that no segment of it covers: no stroke
// joins points the records do not join. Points beyond breaks are joined only to their own
// neighbours. With markers, the first point in each marker cell is kept too, so the markers are
// those the full curve draws. A curve of markers without its line keeps just those, with no
// breaks between them: it is thinned again before a line is drawn through its points.
//
// A long segment over columns whose pixels are held already costs a look at each block of them
// (ColumnCover), so that a depth of no pattern, whose every segment crosses much of the plot, is
// worked out whole in about the time of a line drawn through its points.
class CoverThinner {
public:
    void reset(const CurvePixels& pixels, bool line);
    const CurvePixels& pixels() const { return pixels_; }
    // Takes points [from, to); the first call after reset starts at 0, later ones carry on.
    void append(const double* keys, const double* values, int from, int to);
    int consumed() const { return consumed_; }
    void result(std::vector<double>& keys, std::vector<double>& values) const;
    const std::vector<double>& keys() const { return keys_; }
    const std::vector<double>& values() const { return values_; }
    int size() const { return int(keys_.size()); }
    // Pixels the kept segments cover (within the bounds).
    long long covered() const { return cover_.count(); }
    // Those pixels, when they are all that the kept points' line paints (no point beyond all
    // scale); none for a curve without its line.
    const ColumnCover* cover() const { return unmarked_ || !line_ ? nullptr : &cover_; }
    // For each point kept (keys(), breaks included), whether it is the first in its marker cell,
    // the point whose marker is drawn there; none for a curve without markers.
    const std::vector<std::uint8_t>* firstsInCells() const { return markerCols_ > 0 ? &firsts_ : nullptr; }

private:
    void emit(int index, double key, double value, bool first);

    CurvePixels pixels_;
    bool line_ = true;
    bool unmarked_ = false;  // a segment kept without its pixels in cover_
    ColumnCover cover_;
    std::vector<std::uint64_t> marked_;  // marker cells taken, a bit each (a plot of 1-pixel cells fits a cache)
    long long markerCols_ = 0, markerRows_ = 0;
    std::vector<double> keys_, values_;
    std::vector<std::uint8_t> firsts_;
    int lastEmitted_ = -1;  // the point the list ends with, -1 after a break
    // The point before the next one, when it has a key and a value.
    bool havePrev_ = false;
    int prevIndex_ = 0;
    double prevKey_ = 0, prevValue_ = 0, prevU_ = 0, prevW_ = 0;
    int consumed_ = 0;
    // Which segments into the n points at places us, ws (from the point before each) the
    // cover's held runs hold already; heldAhead_ is the part of them that were. us[-1] and
    // ws[-1] are written: the point before the first.
    void holdsAhead(double* us, double* ws, int n, bool* held);
    float heldAhead_ = 0;
    unsigned sinceAhead_ = 0;
    static constexpr float kHeldAheadPays = 0.5f;
};

// Thins points [0, n) within `budget` points: runs first, blocks when the runs exceed it.
void DecimateCurve(const double* keys, const double* values, int n, const CurveView& view,
                   std::vector<double>& outKeys, std::vector<double>& outValues);

// Block thinning: consecutive points in blocks sized so that about budget points come out, each
// block (cut at gaps) drawn by its extreme keys and values in record order. The blocks are sized
// by the points that have a key and a value, so that a curve draws the same whatever stretches
// without values it has beside them.
void BlockDecimate(const double* keys, const double* values, int n, int budget,
                   std::vector<double>& outKeys, std::vector<double>& outValues);

} // namespace qm
