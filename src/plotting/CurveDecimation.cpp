#include "plotting/CurveDecimation.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qm {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void pushGap(std::vector<double>& keys, std::vector<double>& values)
{
    if (!keys.empty() && !std::isnan(keys.back())) {
        keys.push_back(kNaN);
        values.push_back(kNaN);
    }
}

struct Extremes {
    int end;   // the first index after the run
    double lo, hi;
    bool gap;  // a NaN among the values: lo and hi mean nothing
};

// The run of points in column `column` that goes on at `from` (columns[from] is that column):
// where it ends, and the lowest and highest of its values. One pass finds both.
Extremes RunExtremes(const int* columns, const double* values, int from, int to, int column)
{
    int i = from;
    double lo = values[from], hi = lo;
    bool gap = false;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32(column);
    // Four independent lanes of two: the minimum and maximum of one lane wait on each other.
    __m128d lo0 = _mm_set1_pd(lo), lo1 = lo0, lo2 = lo0, lo3 = lo0;
    __m128d hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
    __m128d bad = _mm_setzero_pd();
    for (; i + 8 <= to; i += 8) {
        const __m128i ca = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i));
        const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i + 4));
        if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(ca, c), _mm_cmpeq_epi32(cb, c))) != 0xFFFF)
            break;
        const __m128d a = _mm_loadu_pd(values + i), b = _mm_loadu_pd(values + i + 2);
        const __m128d d = _mm_loadu_pd(values + i + 4), e = _mm_loadu_pd(values + i + 6);
        lo0 = _mm_min_pd(lo0, a);
        lo1 = _mm_min_pd(lo1, b);
        lo2 = _mm_min_pd(lo2, d);
        lo3 = _mm_min_pd(lo3, e);
        hi0 = _mm_max_pd(hi0, a);
        hi1 = _mm_max_pd(hi1, b);
        hi2 = _mm_max_pd(hi2, d);
        hi3 = _mm_max_pd(hi3, e);
        bad = _mm_or_pd(bad, _mm_or_pd(_mm_cmpunord_pd(a, b), _mm_cmpunord_pd(d, e)));
    }
    gap = _mm_movemask_pd(bad) != 0;
    const __m128d l = _mm_min_pd(_mm_min_pd(lo0, lo1), _mm_min_pd(lo2, lo3));
    const __m128d h = _mm_max_pd(_mm_max_pd(hi0, hi1), _mm_max_pd(hi2, hi3));
    lo = std::min(_mm_cvtsd_f64(l), _mm_cvtsd_f64(_mm_unpackhi_pd(l, l)));
    hi = std::max(_mm_cvtsd_f64(h), _mm_cvtsd_f64(_mm_unpackhi_pd(h, h)));
#endif
    for (; i < to && columns[i] == column; ++i) {
        const double v = values[i];
        gap |= v != v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    return {i, lo, hi, gap};
}

// The first index in [from, to) whose value is `target`; the value is known to be there.
int FirstIndexOf(const double* values, int from, int to, double target)
{
    int i = from;
#if defined(__SSE2__)
    const __m128d t = _mm_set1_pd(target);
    for (; i + 4 <= to; i += 4) {
        const int hit = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(values + i), t))
            | (_mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(values + i + 2), t)) << 2);
        if (hit)
            return i + __builtin_ctz(unsigned(hit));
    }
#endif
    while (i < to - 1 && values[i] != target)
        ++i;
    return i;
}

} // namespace

int CurvePointBudget(const CurveView& view)
{
    return 8 * (std::max(view.keyPixels, 1) + 2) + 64;
}

void ComputeColumns(const CurveView& view, const double* keys, int from, int to, int* columns)
{
    const double lo = view.keyLo;
    const double span = view.keyHi - view.keyLo;
    const int right = std::max(view.keyPixels, 1);
    const double scale = span != 0 && std::isfinite(span) ? right / span : 0;
    for (int i = from; i < to; ++i) {
        const double t = (keys[i] - lo) * scale;
        int c;
        if (t >= right)
            c = right;
        else if (t >= 0)
            c = int(t);
        else if (t < 0)
            c = -1;
        else
            c = kNoColumn;  // NaN
        columns[i] = c;
    }
}

int CountRuns(const int* columns, const double* values, int from, int to)
{
    int runs = 0;
    bool prevValued = from > 0 && columns[from - 1] != kNoColumn && values[from - 1] == values[from - 1];
    int prevColumn = from > 0 ? columns[from - 1] : kNoColumn;
    for (int i = from; i < to; ++i) {
        const int c = columns[i];
        const bool valued = c != kNoColumn && values[i] == values[i];
        runs += valued && !(prevValued && c == prevColumn);
        prevValued = valued;
        prevColumn = c;
    }
    return runs;
}

void CurveDecimator::reset(const CurveView& view)
{
    view_ = view;
    keys_.clear();
    values_.clear();
    run_ = Run{};
    gapPending_ = false;
    consumed_ = 0;
}

void CurveDecimator::emit(const Run& run, std::vector<double>& keys, std::vector<double>& values)
{
    // Record order: the run's first point, its lowest and highest in the order they came, its
    // last point; a point that is two of these is drawn once.
    const bool lowFirst = run.low.index <= run.high.index;
    const Pick& a = lowFirst ? run.low : run.high;
    const Pick& b = lowFirst ? run.high : run.low;
    int last = -1;
    for (const Pick* p : {&run.first, &a, &b, &run.last}) {
        if (p->index == last)
            continue;
        last = p->index;
        keys.push_back(p->key);
        values.push_back(p->value);
    }
}

void CurveDecimator::flush()
{
    if (run_.open)
        emit(run_, keys_, values_);
    run_.open = false;
}

void CurveDecimator::append(const double* keys, const double* values, int from, int to)
{
    if (to <= from)
        return;
    if (scratch_.size() < size_t(to))
        scratch_.resize(size_t(to));
    ComputeColumns(view_, keys, from, to, scratch_.data());
    append(scratch_.data(), keys, values, from, to);
}

void CurveDecimator::append(const int* columns, const double* keys, const double* values, int from, int to)
{
    // The open run lives in locals while the loop runs: most points only move its extremes.
    constexpr int kNone = kNoColumn + 1;  // no run open; never a column
    int col = run_.open ? run_.column : kNone;
    int lowI = run_.low.index, highI = run_.high.index;
    double lowV = run_.low.value, highV = run_.high.value;
    auto close = [&](int lastIndex) {
        run_.open = true;
        run_.column = col;
        run_.low = Pick{lowI, keys[lowI], lowV};
        run_.high = Pick{highI, keys[highI], highV};
        run_.last = Pick{lastIndex, keys[lastIndex], values[lastIndex]};
        flush();
        col = kNone;
    };
    int pointwiseUntil = from;  // a run broken by a gap is gone through point by point
    for (int i = from; i < to; ++i) {
        const int c = columns[i];
        if (c == col && i >= pointwiseUntil && i + 1 < to) {
            // The open run goes on: take the rest of it at once, unless a gap breaks it.
            const Extremes e = RunExtremes(columns, values, i, to, col);
            const int end = e.end;
            if (!e.gap) {
                if (e.lo < lowV) {
                    lowV = e.lo;
                    lowI = FirstIndexOf(values, i, end, e.lo);
                }
                if (e.hi > highV) {
                    highV = e.hi;
                    highI = FirstIndexOf(values, i, end, e.hi);
                }
                i = end - 1;
                continue;
            }
            pointwiseUntil = end;
        }
        const double v = values[i];
        if (c == col && v == v) {
            // Written to compile without branches: noisy data makes them unpredictable.
            const bool lower = v < lowV;
            const bool higher = v > highV;
            lowV = lower ? v : lowV;
            lowI = lower ? i : lowI;
            highV = higher ? v : highV;
            highI = higher ? i : highI;
            continue;
        }
        if (c == kNoColumn || v != v) {  // a gap
            if (col != kNone)
                close(i - 1);
            gapPending_ = true;
            continue;
        }
        // A new column.
        if (col != kNone)
            close(i - 1);
        if (gapPending_) {
            pushGap(keys_, values_);
            gapPending_ = false;
        }
        run_.first = Pick{i, keys[i], v};
        col = c;
        lowI = highI = i;
        lowV = highV = v;
    }
    if (col != kNone) {
        // Leave the run open: the next points may still belong to it.
        run_.open = true;
        run_.column = col;
        run_.low = Pick{lowI, keys[lowI], lowV};
        run_.high = Pick{highI, keys[highI], highV};
        run_.last = Pick{to - 1, keys[to - 1], values[to - 1]};
    }
    consumed_ = std::max(consumed_, to);
}

void CurveDecimator::result(std::vector<double>& keys, std::vector<double>& values) const
{
    keys = keys_;
    values = values_;
    if (run_.open)
        emit(run_, keys, values);
}

int CurveDecimator::size() const
{
    return int(keys_.size()) + (run_.open ? 4 : 0);
}

namespace {

// As the drawing cuts a segment to its wide margin: a-b made the part of it inside.
bool cutToWide(double& au, double& aw, double& bu, double& bw, const CurvePixels& px)
{
    return CutSegmentToBox(au, aw, bu, bw, px.uWideLo, px.uWideHi, px.wWideLo, px.wWideHi);
}

// The places of n points on the plot (NaN for a point without a key or a value): every part of
// the thinning reads them from here.
void MapPlaces(const CurvePixels& px, const double* keys, const double* values, int n, double* us, double* ws)
{
    // Held apart from the places written, which could otherwise be taken for them.
    const double k0 = px.k0, kLower = px.kLower, ks = px.ks, v0 = px.v0, vLower = px.vLower, vs = px.vs;
    for (int j = 0; j < n; ++j) {
        us[j] = k0 + (keys[j] - kLower) * ks;
        ws[j] = v0 + (values[j] - vLower) * vs;
    }
}

// The marker cell of each of n points at places us, ws, numbered down the cells' columns of
// `cols` by `rows`; -1 for a point outside the marked area or without a key or value.
void MarkerCellsOneByOne(const CurvePixels& px, long long cols, long long rows, const double* us,
                         const double* ws, int n, std::int64_t* cells)
{
    for (int j = 0; j < n; ++j) {
        const double u = us[j];
        const double w = ws[j];
        if (u >= px.uClipLo && u <= px.uClipHi && w >= px.wClipLo && w <= px.wClipHi) {
            const long long cu = std::min(cols - 1, (long long)((u - px.uClipLo) / px.markerCell));
            const long long cw = std::min(rows - 1, (long long)((w - px.wClipLo) / px.markerCell));
            cells[j] = cu * rows + cw;
        } else {
            cells[j] = -1;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QM_WIDE_CELLS 1
// MapPlaces and then, where cols > 0, MarkerCellsOneByOne, four points at a step: the same
// operations in the same order (no fused multiply-add), the whole numbers of the cells kept in
// doubles, where they are exact.
[[gnu::target("avx2")]] void PlacesAndCellsWide(const CurvePixels& px, long long cols, long long rows,
                                                const double* keys, const double* values, int n, double* us,
                                                double* ws, std::int64_t* cells)
{
    const __m256d k0 = _mm256_set1_pd(px.k0), kLower = _mm256_set1_pd(px.kLower), ks = _mm256_set1_pd(px.ks);
    const __m256d v0 = _mm256_set1_pd(px.v0), vLower = _mm256_set1_pd(px.vLower), vs = _mm256_set1_pd(px.vs);
    const __m256d uLo = _mm256_set1_pd(px.uClipLo), uHi = _mm256_set1_pd(px.uClipHi);
    const __m256d wLo = _mm256_set1_pd(px.wClipLo), wHi = _mm256_set1_pd(px.wClipHi);
    const __m256d cell = _mm256_set1_pd(px.markerCell);
    const __m256d lastCol = _mm256_set1_pd(double(cols - 1)), lastRow = _mm256_set1_pd(double(rows - 1));
    const __m256d rowsAcross = _mm256_set1_pd(double(rows));
    // A whole number below 2^52 added to 2^52 is its own bits above those of 2^52.
    const __m256d magic = _mm256_set1_pd(4503599627370496.0);
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d u = _mm256_add_pd(k0, _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(keys + j), kLower), ks));
        const __m256d w = _mm256_add_pd(v0, _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(values + j), vLower), vs));
        _mm256_storeu_pd(us + j, u);
        _mm256_storeu_pd(ws + j, w);
        if (cols <= 0)
            continue;
        const __m256d in = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(u, uLo, _CMP_GE_OQ), _mm256_cmp_pd(u, uHi, _CMP_LE_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(w, wLo, _CMP_GE_OQ), _mm256_cmp_pd(w, wHi, _CMP_LE_OQ)));
        constexpr int kTowardZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        __m256d cu = _mm256_min_pd(_mm256_round_pd(_mm256_div_pd(_mm256_sub_pd(u, uLo), cell), kTowardZero), lastCol);
        __m256d cw = _mm256_min_pd(_mm256_round_pd(_mm256_div_pd(_mm256_sub_pd(w, wLo), cell), kTowardZero), lastRow);
        // Outside: 0 for now (a NaN or a far place has no whole number), -1 below.
        cu = _mm256_and_pd(cu, in);
        cw = _mm256_and_pd(cw, in);
        const __m256d c = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(cu, rowsAcross), cw), magic);
        __m256i whole = _mm256_sub_epi64(_mm256_castpd_si256(c), _mm256_castpd_si256(magic));
        whole = _mm256_or_si256(whole, _mm256_andnot_si256(_mm256_castpd_si256(in), _mm256_set1_epi64x(-1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + j), whole);
    }
    MapPlaces(px, keys + j, values + j, n - j, us + j, ws + j);
    if (cols > 0)
        MarkerCellsOneByOne(px, cols, rows, us + j, ws + j, n - j, cells + j);
}
#endif

// The places of n points, and, where cols > 0, their marker cells.
void PlacesAndCells(const CurvePixels& px, long long cols, long long rows, const double* keys, const double* values,
                    int n, double* us, double* ws, std::int64_t* cells)
{
#ifdef QM_WIDE_CELLS
    // Exact while every cell's number is well within a double's whole numbers.
    if (ColumnCover::wideSteps() && cols * rows < (1LL << 50)) {
        PlacesAndCellsWide(px, cols, rows, keys, values, n, us, ws, cells);
        return;
    }
#endif
    MapPlaces(px, keys, values, n, us, ws);
    if (cols > 0)
        MarkerCellsOneByOne(px, cols, rows, us, ws, n, cells);
}

} // namespace

void CoverThinner::reset(const CurvePixels& pixels, bool line)
{
    pixels_ = pixels;
    line_ = line;
    unmarked_ = false;
    // Markers alone cover nothing here: no room for a line's pixels is made (and cleared).
    const SpanBounds& b = pixels.bounds;
    if (line)
        cover_.reset(int(std::floor(b.uLo)), int(std::floor(b.uHi)), int(std::floor(b.wLo)), int(std::floor(b.wHi)));
    else
        cover_.reset(0, -1, 0, -1);
    marked_.clear();
    markerCols_ = markerRows_ = 0;
    if (pixels.markerCell > 0 && pixels.uClipHi >= pixels.uClipLo && pixels.wClipHi >= pixels.wClipLo) {
        markerCols_ = (long long)((pixels.uClipHi - pixels.uClipLo) / pixels.markerCell) + 1;
        markerRows_ = (long long)((pixels.wClipHi - pixels.wClipLo) / pixels.markerCell) + 1;
        marked_.assign(size_t(markerCols_ * markerRows_ + 63) / 64, 0);
    }
    keys_.clear();
    values_.clear();
    firsts_.clear();
    lastEmitted_ = -1;
    havePrev_ = false;
    consumed_ = 0;
    heldAhead_ = 0;
    sinceAhead_ = 0;
}

void CoverThinner::emit(int index, double key, double value, bool first)
{
    // A break keeps the line from joining points apart; markers alone have no line to break.
    if (line_ && (lastEmitted_ != index - 1 || index == 0)) {
        if (!keys_.empty() && !std::isnan(keys_.back())) {
            keys_.push_back(kNaN);
            values_.push_back(kNaN);
            firsts_.push_back(0);
        }
    }
    keys_.push_back(key);
    values_.push_back(value);
    firsts_.push_back(first);
    lastEmitted_ = index;
}

namespace {

// Past these edges, both ends on the same side, a segment paints nothing the room holds: its
// pixels across end at the whole pixel of wHi, and a border's place rounds by a little.
struct RoomEdges {
    double above, below, after, before;
    explicit RoomEdges(const SpanBounds& b)
        : above(std::floor(b.wHi) + 1 + detail::kBorderSlack)
        , below(std::floor(b.wLo) - detail::kBorderSlack)
        , after(b.uHi + detail::kBorderSlack)
        , before(b.uLo - detail::kBorderSlack)
    {
    }
};

// Whether the segment from (lu, lw) to (u, w) adds nothing to the cover, as far as its held runs
// tell: every segment the pass ahead finds so is told here or, several at once, by
// SegmentsHeldWide in the same way.
inline bool SegmentHeld(const ColumnCover& cover, const SpanBounds& b, const RoomEdges& e, double lu, double lw,
                        double u, double w)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Both ends within the columns that show and the pixels across (NaN is not).
    const bool near = (lu >= b.uLo) & (lu <= b.uHi) & (u >= b.uLo) & (u <= b.uHi) & (lw >= b.wLo) & (lw <= b.wHi)
        & (w >= b.wLo) & (w <= b.wHi);
    if (!near) {
        // Both ends past the same edge (values off the axis's range, as in a group shown
        // before its axes are fitted, or a zoom), and both finite: what the walk would cut or
        // clamp away whole. A point beyond all scale is left to the walk.
        const bool finite = (std::fabs(lu) < kInf) & (std::fabs(u) < kInf) & (std::fabs(lw) < kInf) & (std::fabs(w) < kInf);
        return finite
            & (((lw > e.above) & (w > e.above)) | ((lw < e.below) & (w < e.below)) | ((lu > e.after) & (u > e.after))
               | ((lu < e.before) & (u < e.before)));
    }
    // In one column or the next, whichever it is (a cast about a pixel a point goes from one
    // to the other at no foreseeable step): the pixels between the ends, give or take the
    // rounding of the border's place, held in both columns the ends lie in.
    const int c0 = detail::floorInt(lu), c1 = detail::floorInt(u);
    const int a = detail::floorInt(std::min(lw, w) - detail::kBorderSlack);
    const int z = detail::floorInt(std::max(lw, w) + detail::kBorderSlack);
    if (unsigned(c1 - c0 + 1) > 2u)
        return false;
    if (cover.runsHold(c0, a, z) & cover.runsHold(c1, a, z))
        return true;
    if (c0 == c1)
        return false;
    // Where that is not held, the border's place as the walk works it out.
    const double at = detail::placeOnBorder(lu, lw, (w - lw) / (u - lu), double(std::max(c0, c1)));
    return cover.runsHold(c0, detail::floorInt(std::min(lw, at)), detail::floorInt(std::max(lw, at)))
        && cover.runsHold(c1, detail::floorInt(std::min(w, at)), detail::floorInt(std::max(w, at)));
}

#ifdef QM_WIDE_CELLS
// Each of x from..to: from <= x and x <= to (NaN is not).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d WithinWide(__m256d x, __m256d from, __m256d to)
{
    return _mm256_and_pd(_mm256_cmp_pd(from, x, _CMP_LE_OQ), _mm256_cmp_pd(x, to, _CMP_LE_OQ));
}

// Floor of each, as a whole number (places within a few million pixels).
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i WholeWide(__m256d x)
{
    return _mm256_cvttpd_epi32(_mm256_floor_pd(x));
}

// Of four held runs (each lane: the first pixel in its low half, the last in its high half,
// relative to pixel0), those that hold pixels first..last, as bits.
[[gnu::target("avx2"), gnu::always_inline]] inline int HoldsWide(__m128i pixel0, __m256i run, __m128i first, __m128i last)
{
    const __m256i parts = _mm256_permutevar8x32_epi32(run, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const __m128i from = _mm256_castsi256_si128(parts), to = _mm256_extracti128_si256(parts, 1);
    const __m128i fails = _mm_or_si128(_mm_cmpgt_epi32(from, _mm_sub_epi32(first, pixel0)),
                                       _mm_cmpgt_epi32(_mm_sub_epi32(last, pixel0), to));
    return 0xF & ~_mm_movemask_ps(_mm_castsi128_ps(fails));
}

// SegmentHeld for the segments into points [0, n), four at a step, from the places us and ws
// (us[-1], ws[-1]: the point before the first): the same sums in the same order, the border's
// place worked out for each segment and taken where the held runs by the ends alone do not
// hold it; the four segments' held runs gathered at once. Returns how far it got (a multiple
// of four) and adds those held to `found`.
[[gnu::target("avx2")]] int SegmentsHeldWide(const ColumnCover& cover, const SpanBounds& b, const RoomEdges& e,
                                             const double* us, const double* ws, int n, bool* held, int& found)
{
    const __m256d uLo = _mm256_set1_pd(b.uLo), uHi = _mm256_set1_pd(b.uHi);
    const __m256d wLo = _mm256_set1_pd(b.wLo), wHi = _mm256_set1_pd(b.wHi);
    const __m256d above = _mm256_set1_pd(e.above), below = _mm256_set1_pd(e.below);
    const __m256d after = _mm256_set1_pd(e.after), before = _mm256_set1_pd(e.before);
    const __m256d slack = _mm256_set1_pd(detail::kBorderSlack);
    const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d one = _mm256_set1_pd(1.0), minusOne = _mm256_set1_pd(-1.0), zero = _mm256_setzero_pd();
    const __m128i column0 = _mm_set1_epi32(cover.firstColumn()), pixel0 = _mm_set1_epi32(cover.firstPixel());
    // A run gathered whole: its first pixel in the low half of its lane, its last in the high.
    const auto* runs = static_cast<const long long*>(cover.heldRuns());
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d lu = _mm256_loadu_pd(us + j - 1), lw = _mm256_loadu_pd(ws + j - 1);
        const __m256d u = _mm256_loadu_pd(us + j), w = _mm256_loadu_pd(ws + j);
        const __m256d nearMask = _mm256_and_pd(_mm256_and_pd(WithinWide(lu, uLo, uHi), WithinWide(u, uLo, uHi)),
                                               _mm256_and_pd(WithinWide(lw, wLo, wHi), WithinWide(w, wLo, wHi)));
        const int near = _mm256_movemask_pd(nearMask);
        int h = 0;
        if (near != 0xF) {
            const __m256d finite = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(lu, magnitude), inf, _CMP_LT_OQ), _mm256_cmp_pd(_mm256_and_pd(u, magnitude), inf, _CMP_LT_OQ)),
                _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(lw, magnitude), inf, _CMP_LT_OQ), _mm256_cmp_pd(_mm256_and_pd(w, magnitude), inf, _CMP_LT_OQ)));
            const __m256d past = _mm256_or_pd(
                _mm256_or_pd(_mm256_and_pd(_mm256_cmp_pd(above, lw, _CMP_LT_OQ), _mm256_cmp_pd(above, w, _CMP_LT_OQ)), _mm256_and_pd(_mm256_cmp_pd(lw, below, _CMP_LT_OQ), _mm256_cmp_pd(w, below, _CMP_LT_OQ))),
                _mm256_or_pd(_mm256_and_pd(_mm256_cmp_pd(after, lu, _CMP_LT_OQ), _mm256_cmp_pd(after, u, _CMP_LT_OQ)), _mm256_and_pd(_mm256_cmp_pd(lu, before, _CMP_LT_OQ), _mm256_cmp_pd(u, before, _CMP_LT_OQ))));
            h = _mm256_movemask_pd(_mm256_and_pd(finite, past)) & ~near;
        }
        if (near) {
            const __m256d c0 = _mm256_floor_pd(lu), c1 = _mm256_floor_pd(u);
            const __m256d step = _mm256_sub_pd(c1, c0);
            const int side = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(step, minusOne, _CMP_GE_OQ),
                                                              _mm256_cmp_pd(step, one, _CMP_LE_OQ)));
            const int across = _mm256_movemask_pd(_mm256_cmp_pd(step, zero, _CMP_NEQ_OQ));
            const __m256i gather = _mm256_castpd_si256(nearMask);
            const __m256i run0 = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), runs,
                                                             _mm_sub_epi32(_mm256_cvttpd_epi32(c0), column0), gather, 8);
            const __m256i run1 = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), runs,
                                                             _mm_sub_epi32(_mm256_cvttpd_epi32(c1), column0), gather, 8);
            const __m128i a = WholeWide(_mm256_sub_pd(_mm256_min_pd(w, lw), slack));
            const __m128i z = WholeWide(_mm256_add_pd(_mm256_max_pd(w, lw), slack));
            int inRuns = HoldsWide(pixel0, run0, a, z) & HoldsWide(pixel0, run1, a, z);
            const int rest = near & side & across & ~inRuns;
            if (rest) {
                const __m256d at = _mm256_add_pd(
                    lw, _mm256_mul_pd(_mm256_sub_pd(_mm256_max_pd(c0, c1), lu),
                                      _mm256_div_pd(_mm256_sub_pd(w, lw), _mm256_sub_pd(u, lu))));
                const int border = HoldsWide(pixel0, run0, WholeWide(_mm256_min_pd(at, lw)), WholeWide(_mm256_max_pd(at, lw)))
                    & HoldsWide(pixel0, run1, WholeWide(_mm256_min_pd(at, w)), WholeWide(_mm256_max_pd(at, w)));
                inRuns |= rest & border;
            }
            h |= near & side & inRuns;
        }
        for (int k = 0; k < 4; ++k)
            held[j + k] = (h >> k) & 1;
        found += __builtin_popcount(unsigned(h));
    }
    return j;
}
#endif

} // namespace

void CoverThinner::holdsAhead(double* us, double* ws, int n, bool* held)
{
    const SpanBounds& b = pixels_.bounds;
    const RoomEdges edges(b);
    cover_.forSegments();
    us[-1] = prevU_;  // the point before: what it was is told by the walk
    ws[-1] = prevW_;
    int found = 0, j = 0;
#ifdef QM_WIDE_CELLS
    if (ColumnCover::wideSteps())
        j = SegmentsHeldWide(cover_, b, edges, us, ws, n, held, found);
#endif
    for (; j < n; ++j) {
        held[j] = SegmentHeld(cover_, b, edges, us[j - 1], ws[j - 1], us[j], ws[j]);
        found += held[j];
    }
    heldAhead_ = n > 0 ? float(found) / float(n) : heldAhead_;
}

void CoverThinner::append(const double* keys, const double* values, int from, int to)
{
    // Room for the most that can be kept (each point once, with a break before each) at once:
    // grown a point at a time, a list of tens of thousands is moved over and over, into fresh
    // memory each time. Only what is written is ever touched.
    const size_t most = keys_.size() + 2 * size_t(std::max(to - from, 0));
    if (keys_.capacity() < most) {
        const size_t room = std::max(most, 2 * keys_.capacity());
        keys_.reserve(room);
        values_.reserve(room);
        firsts_.reserve(room);
    }
    const CurvePixels& px = pixels_;
    const double uWideLo = px.uWideLo, uWideHi = px.uWideHi, wWideLo = px.wWideLo, wWideHi = px.wWideHi;
    // The points' places and marker cells are worked out a block at a time ahead of the walk,
    // each once for all that read them: apart from it, they are worked out several at once, and
    // the walk does not wait on each division.
    constexpr int kBlock = 512;
    std::int64_t cells[kBlock];
    // With a place before the first, for the point before.
    double placesU[kBlock + 1], placesW[kBlock + 1];
    double* const us = placesU + 1;
    double* const ws = placesW + 1;
    bool held[kBlock];
    // Whether the cell had no marker yet; it has one now.
    auto take = [this](std::int64_t cell) {
        std::uint64_t& word = marked_[size_t(cell) >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (cell & 63);
        const bool fresh = !(word & bit);
        word |= bit;
        return fresh;
    };
    for (int at = from; at < to; at += kBlock) {
        const int end = std::min(to, at + kBlock);
        PlacesAndCells(px, markerCols_, markerRows_, keys + at, values + at, end - at, us, ws, cells);
        if (!line_) {
            // Markers alone: a point is kept where its cell has no marker yet.
            for (int i = at; i < end; ++i) {
                if (markerCols_ > 0 && cells[i - at] >= 0 && take(cells[i - at]))
                    emit(i, keys[i], values[i], true);
            }
            continue;
        }
        // Which of the block's segments the cover's held runs hold already, told in a pass of
        // their own ahead of the walk: along a line over the same pixels again (repeated
        // casts), most are, and the walk then passes over them without a call. A held run only
        // grows, so what it held before an earlier segment of the block was added it holds
        // still; those not found held are told by AddSegment as before. Where few are (every
        // segment across the plot), the pass is left out but for a look now and then.
        const bool ahead = heldAhead_ >= kHeldAheadPays || (sinceAhead_++ & 15) == 0;
        if (ahead)
            holdsAhead(us, ws, end - at, held);
        for (int i = at; i < end; ++i) {
            const double k = keys[i], v = values[i];
            if (k != k || v != v) {
                havePrev_ = false;
                continue;
            }
            const double u = us[i - at], w = ws[i - at];
            bool keep = false;
            if (havePrev_ && ahead && held[i - at]) {
                // Adds nothing.
            } else if (havePrev_) {
                double u0 = prevU_, w0 = prevW_, u1 = u, w1 = w;
                bool paints = true;
                const bool inside0 = u0 >= uWideLo && u0 <= uWideHi && w0 >= wWideLo && w0 <= wWideHi;
                const bool inside1 = u1 >= uWideLo && u1 <= uWideHi && w1 >= wWideLo && w1 <= wWideHi;
                if (!(inside0 && inside1)) {
                    // Cut as the drawing cuts it; a point beyond all scale is left to the drawing.
                    if (!(std::isfinite(u0) && std::isfinite(w0) && std::isfinite(u1) && std::isfinite(w1))) {
                        keep = true;
                        paints = false;
                        unmarked_ = true;
                    } else if (!cutToWide(u0, w0, u1, w1, px)) {
                        paints = false;
                    }
                }
                if (paints) {
                    const bool fresh = AddSegment(u0, w0, u1, w1, px.bounds, cover_);
                    keep = fresh;
                }
            }
            const bool mark = markerCols_ > 0 && cells[i - at] >= 0 && take(cells[i - at]);
            if (keep && lastEmitted_ != prevIndex_)
                emit(prevIndex_, prevKey_, prevValue_, false);
            if (keep || mark)
                emit(i, k, v, mark);
            havePrev_ = true;
            prevIndex_ = i;
            prevKey_ = k;
            prevValue_ = v;
            prevU_ = u;
            prevW_ = w;
        }
    }
    consumed_ = std::max(consumed_, to);
}

void CoverThinner::result(std::vector<double>& keys, std::vector<double>& values) const
{
    keys = keys_;
    values = values_;
}

void BlockDecimate(const double* keys, const double* values, int n, int budget,
                   std::vector<double>& outKeys, std::vector<double>& outValues)
{
    outKeys.clear();
    outValues.clear();
    const int blocks = std::max(budget / 4, 1);
    int valued = 0;
    for (int i = 0; i < n; ++i)
        valued += !(std::isnan(keys[i]) || std::isnan(values[i]));
    const int blockSize = std::max(2, (valued + blocks - 1) / blocks);
    struct Pick {
        int index;
        double key, value;
    };
    int i = 0;
    bool gap = false;
    while (i < n) {
        // One block, cut short at a gap.
        const int end = std::min(n, i + blockSize);
        bool any = false;
        Pick kLow{}, kHigh{}, vLow{}, vHigh{};
        int j = i;
        for (; j < end; ++j) {
            const double k = keys[j], v = values[j];
            if (std::isnan(k) || std::isnan(v))
                break;
            const Pick p{j, k, v};
            if (!any) {
                kLow = kHigh = vLow = vHigh = p;
                any = true;
                continue;
            }
            if (k < kLow.key) kLow = p;
            if (k > kHigh.key) kHigh = p;
            if (v < vLow.value) vLow = p;
            if (v > vHigh.value) vHigh = p;
        }
        if (any) {
            if (gap)
                pushGap(outKeys, outValues);
            gap = false;
            std::array<Pick, 4> picks = {kLow, kHigh, vLow, vHigh};
            std::sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.index < b.index; });
            int last = -1;
            for (const Pick& p : picks) {
                if (p.index == last)
                    continue;
                last = p.index;
                outKeys.push_back(p.key);
                outValues.push_back(p.value);
            }
        }
        if (j < end) {  // stopped at a gap: skip the gap's points
            gap = true;
            while (j < n && (std::isnan(keys[j]) || std::isnan(values[j])))
                ++j;
        }
        i = j;
    }
}

void DecimateCurve(const double* keys, const double* values, int n, const CurveView& view,
                   std::vector<double>& outKeys, std::vector<double>& outValues)
{
    CurveDecimator d;
    d.reset(view);
    d.append(keys, values, 0, n);
    if (d.size() <= CurvePointBudget(view)) {
        d.result(outKeys, outValues);
        return;
    }
    BlockDecimate(keys, values, n, CurvePointBudget(view), outKeys, outValues);
}

} // namespace qm
