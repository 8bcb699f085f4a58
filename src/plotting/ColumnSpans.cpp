#include "plotting/ColumnSpans.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <utility>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qm {

namespace {

using detail::floorInt;

constexpr int kNone = std::numeric_limits<int>::min();

using detail::forEachRun;

// Appends the runs of set bits of `lines` lines of `words` words each, word k of line l at
// bits[l * lineStep + k * wordStep]: line l (numbered from line0) bit k is place pos0 + k.
void readRuns(const std::uint64_t* bits, int lines, int words, std::size_t lineStep, std::size_t wordStep, int line0,
              int pos0, std::vector<ColumnSpan>& out)
{
    for (int l = 0; l < lines; ++l)
        forEachRun(bits + size_t(l) * lineStep, words, wordStep,
                   [&](int lo, int hi) { out.push_back({line0 + l, pos0 + lo, pos0 + hi}); });
}

// Turns a 64 x 64 block of bits about its diagonal: bit c of a[r] goes to bit r of a[c].
void transpose64(std::uint64_t* a)
{
    std::uint64_t m = 0x00000000FFFFFFFFull;
    for (int j = 32; j != 0; j >>= 1, m ^= m << j) {
        for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

// The one cut: a segment that reaches past the columns uLo..uHi is cut at the edges it crosses,
// an end beyond them moved along the segment to the edge. False (and nothing cut) where it lies
// wholly beyond one edge. `slope` is the whole segment's, which the walk goes on with.
bool CutToColumns(double& u0, double& w0, double& u1, double& w1, double uLo, double uHi, double& slope)
{
    if ((u0 < uLo && u1 < uLo) || (u0 > uHi && u1 > uHi))
        return false;
    slope = (w1 - w0) / (u1 - u0);
    if (u0 < uLo || u0 > uHi) {
        const double edge = u0 < uLo ? uLo : uHi;
        w0 += (edge - u0) * slope;
        u0 = edge;
    }
    if (u1 < uLo || u1 > uHi) {
        const double edge = u1 < uLo ? uLo : uHi;
        w1 += (edge - u1) * slope;
        u1 = edge;
    }
    return true;
}

// The one walk over the column borders a cut segment crosses, from its first column c0 to its
// last c1 (not c0). Each border crossed is where the line leaves one column and enters the next;
// the place on it belongs to the columns on both sides. leave(w) is told where the segment
// leaves c0, then each column strictly between holds the line from the border it enters by to
// the one it leaves by, in whole pixels within pLo..pHi (none where nothing is left): handed to
// put(k, from, to), or, where `held` is given, added to it (`fresh` set when that covered a
// pixel it did not hold). Returns where the segment enters c1.
//
// Every border is worked out from the start (whole numbers: exact), and floor and the arithmetic
// are monotonic: the stretches of a run of columns together reach from the place on its first
// border to the one on its last. Where `held` is given, the columns between are looked at down
// its tree, and a run of columns that holds that much already is passed over whole (in no
// particular order then); those whose stretch lies within a solid block are not looked at.
template <typename Leave, typename Put>
double WalkBorders(double u0, double w0, double slope, int c0, int c1, int pLo, int pHi, ColumnCover* held,
                   bool& fresh, Leave leave, Put put)
{
    const int dir = c1 > c0 ? 1 : -1;
    // The place on border x, the low edge of column x.
    auto at = [&](int x) { return detail::placeOnBorder(u0, w0, slope, double(x)); };
    const double out = at(dir > 0 ? c0 + 1 : c0);
    leave(out);
    const double in = at(dir > 0 ? c1 : c1 + 1);
    if (c1 - c0 == dir)
        return out;
    if (!held) {
        int before = floorInt(out);
        for (int k = c0 + dir;; k += dir) {
            const int after = floorInt(at(dir > 0 ? k + 1 : k));
            const int a = std::max(std::min(before, after), pLo), b = std::min(std::max(before, after), pHi);
            if (a <= b)
                put(k, a, b);
            before = after;
            if (k == c1 - dir)
                break;
        }
        return in;
    }
    auto add = [&](int from, int to) { fresh |= held->addLine(from, to, u0, w0, slope, pLo, pHi); };
    held->updateTree();
    const int l0 = std::min(c0, c1) + 1, r0 = std::max(c0, c1) - 1;
    const int first = held->firstColumn(), p0 = held->firstPixel();
    constexpr int kLeaf = ColumnCover::kLeaf;
    const int leaves = held->leaves();
    // Columns l..r, each added or passed over as the tree tells.
    auto walk = [&](const int l, const int r) {
        if (!held->looksPay()) {
            add(l, r);
            return;
        }
        int looks = 0, found = 0;
        // Whether the node holds what the segment covers over columns from..to, all of it.
        auto holds = [&](int node, int from, int to) {
            const int x = floorInt(at(from)), y = floorInt(at(to + 1));
            const int a = std::max(std::min(x, y), pLo), b = std::min(std::max(x, y), pHi);
            const bool all = a > b || held->holds(node, a - p0, b - p0);
            ++looks;
            found += all;
            return all;
        };
        // Columns from..to of one leaf: what the leaf holds in all its columns is held in these.
        auto part = [&](int from, int to) {
            const int j = (from - first) / kLeaf;
            if (j >= leaves || !holds(leaves + j, from, to))
                add(from, to);
        };
        // Whole leaves between, and the columns of a leaf cut by l or r.
        const int jFrom = (l - first + kLeaf - 1) / kLeaf, jTo = std::min((r - first + 1) / kLeaf, leaves);
        if (jFrom >= jTo) {
            if ((l - first) / kLeaf == (r - first) / kLeaf) {
                part(l, r);
            } else {
                part(l, first + jFrom * kLeaf - 1);
                part(first + jFrom * kLeaf, r);
            }
            held->looked(looks, found);
            return;
        }
        if (first + jFrom * kLeaf > l)
            part(l, first + jFrom * kLeaf - 1);
        // Leaves jFrom..jTo-1 from the low end: a node of 2^level leaves that holds what the
        // segment covers over it is passed over whole, and the next look is one level up; one
        // that does not is looked into a level down, and a leaf that does not is added. A fresh
        // stretch of cover then costs a look a leaf, and one held already a few looks in all.
        int level = 0;
        int pending = -1;  // leaves from here to j are to be added, at once
        for (int j = jFrom; j < jTo;) {
            int top = j ? __builtin_ctz(unsigned(j)) : 30;
            while (j + (1 << top) > jTo)
                --top;
            level = std::min(level, top);
            const int cl = first + j * kLeaf, cr = first + (j + (1 << level)) * kLeaf - 1;
            if (holds((leaves + j) >> level, cl, cr)) {
                if (pending >= 0)
                    add(first + pending * kLeaf, cl - 1);
                pending = -1;
                j += 1 << level;
                ++level;
                continue;
            }
            if (level > 0) {
                --level;
                continue;
            }
            if (pending < 0)
                pending = j;
            ++j;
        }
        if (pending >= 0)
            add(first + pending * kLeaf, first + jTo * kLeaf - 1);
        if (first + jTo * kLeaf <= r)
            part(first + jTo * kLeaf, r);
        held->looked(looks, found);
    };
    // Once noise has all but filled the plot, what is left bare lies along its edges, and a
    // segment that reaches them crosses the held middle on its way: only its columns outside
    // the solid block about its middle are walked.
    int lo = 0, hi = -1;
    const int mid = (l0 + r0 + 1) / 2;
    if (held->heldAlong(u0, w0, slope, mid, at(mid), l0, r0, lo, hi)) {
        if (lo > l0)
            walk(l0, lo - 1);
        if (hi < r0)
            walk(hi + 1, r0);
    } else {
        walk(l0, r0);
    }
    return in;
}

// The stretches of the line, handed to put(column, from, to) in the order the line visits them.
template <typename Put>
void VisitSpans(const double* u, const double* w, int n, const SpanBounds& bounds, Put put)
{
    const double uLo = bounds.uLo, uHi = bounds.uHi;
    // The pixels across a stretch is held within (floor is monotonic: holding the pixels is
    // holding the places).
    const int pLo = floorInt(bounds.wLo), pHi = floorInt(bounds.wHi);
    // The stretch being built: the column the line is in and how far across it has reached
    // there. Kept in locals: most points only widen it.
    int col = kNone;
    double lo = 0, hi = 0;
    auto flush = [&] {
        if (col == kNone)
            return;
        const int a = std::max(floorInt(lo), pLo), b = std::min(floorInt(hi), pHi);
        if (a <= b)
            put(col, a, b);
        col = kNone;
    };
    auto open = [&](int c, double at) {
        flush();
        col = c;
        lo = hi = at;
    };
    bool have = false;  // a point before this one, with no break between
    double pu = 0, pw = 0;
    int pc = kNone;     // its column, kNone beyond the columns that show
    for (int i = 0; i < n; ++i) {
        const double ui = u[i], wi = w[i];
        if (ui != ui || wi != wi) {
            flush();
            have = false;
            continue;
        }
        const int c = ui >= uLo && ui <= uHi ? floorInt(ui) : kNone;
        if (have && c == pc && c != kNone) {
            if (col != c)
                open(c, pw);
            lo = std::min(lo, wi);
            hi = std::max(hi, wi);
        } else if (have) {
            // The segment leaves its column or the columns that show.
            double u0 = pu, w0 = pw, u1 = ui, w1 = wi, slope = 0;
            if (!CutToColumns(u0, w0, u1, w1, uLo, uHi, slope)) {
                flush();
            } else {
                const int c0 = floorInt(u0), c1 = floorInt(u1);
                if (col != c0)
                    open(c0, w0);
                if (c1 != c0) {
                    bool unused = false;
                    const double enter = WalkBorders(
                        u0, w0, slope, c0, c1, pLo, pHi, nullptr, unused,
                        [&](double wb) {
                            lo = std::min(lo, wb);
                            hi = std::max(hi, wb);
                            flush();
                        },
                        put);
                    col = c1;
                    lo = hi = enter;
                }
                lo = std::min(lo, w1);
                hi = std::max(hi, w1);
            }
        }
        have = true;
        pu = ui;
        pw = wi;
        pc = c;
    }
    flush();
}

} // namespace

bool ClipSegmentToBox(double au, double aw, double bu, double bw, double uLo, double uHi, double wLo, double wHi,
                      double& t0, double& t1)
{
    const double du = bu - au, dw = bw - aw;
    const double p[4] = {-du, du, -dw, dw};
    const double q[4] = {au - uLo, uHi - au, aw - wLo, wHi - aw};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

bool CutSegmentToBox(double& au, double& aw, double& bu, double& bw, double uLo, double uHi, double wLo, double wHi)
{
    double t0 = 0, t1 = 1;
    if (!ClipSegmentToBox(au, aw, bu, bw, uLo, uHi, wLo, wHi, t0, t1))
        return false;
    const double du = bu - au, dw = bw - aw;
    // The point at t, which lies on an edge of the box: that coordinate is the edge itself, the
    // other is reached from the nearer end (a + t (b - a) from a far end cancels to nothing).
    auto at = [&](double t, double& u, double& w) {
        const double edgeU = u < uLo ? uLo : uHi, edgeW = w < wLo ? wLo : wHi;
        const bool beyondU = u < uLo || u > uHi, beyondW = w < wLo || w > wHi;
        // The edge t was found at (the cut's own sum, so the same number).
        if (beyondU && (!beyondW || (edgeU - au) / du == t)) {
            w = t <= 0.5 ? aw + (edgeU - au) / du * dw : bw + (edgeU - bu) / du * dw;
            u = edgeU;
        } else {
            u = t <= 0.5 ? au + (edgeW - aw) / dw * du : bu + (edgeW - bw) / dw * du;
            w = edgeW;
        }
    };
    double u0 = au, w0 = aw, u1 = bu, w1 = bw;
    if (t0 > 0)
        at(t0, u0, w0);
    if (t1 < 1)
        at(t1, u1, w1);
    au = u0, aw = w0, bu = u1, bw = w1;
    return true;
}

bool AddSegment(double u0, double w0, double u1, double w1, const SpanBounds& bounds, ColumnCover& cover)
{
    // The stretches VisitSpans works out for the segment inside a line: the same cut and walk.
    const double uLo = bounds.uLo, uHi = bounds.uHi;
    const int pLo = floorInt(bounds.wLo), pHi = floorInt(bounds.wHi);
    bool fresh = false;
    auto span = [&](int c, double a, double b) {
        const int x = std::max(floorInt(std::min(a, b)), pLo), y = std::min(floorInt(std::max(a, b)), pHi);
        if (x <= y)
            fresh |= cover.addFresh({c, x, y});
    };
    cover.forSegments();
    // A segment within one column (a slow descent through noise) is told by that column's held
    // run at once.
    const bool in0 = u0 >= uLo && u0 <= uHi, in1 = u1 >= uLo && u1 <= uHi;
    if (in0 && in1) {
        const int c0 = floorInt(u0), c1 = floorInt(u1);
        if (c0 == c1) {
            span(c0, w0, w1);
            return fresh;
        }
        // Nor is one that crosses into the next column (points about a pixel apart along a
        // band of noise): the two stretches at once, each told by its column's held run, where
        // a look at the blocks would cost more than both. The border's place as the walk has it.
        if (c1 - c0 == 1 || c0 - c1 == 1) {
            // Both stretches lie between the ends (give or take the rounding of the border's
            // place): held there in both columns, nothing is new.
            const int lo = floorInt(std::min(w0, w1) - detail::kBorderSlack);
            const int hi = floorInt(std::max(w0, w1) + detail::kBorderSlack);
            if (cover.runsHold(c0, lo, hi) && cover.runsHold(c1, lo, hi))
                return false;
            const double slope = (w1 - w0) / (u1 - u0);
            const double at = detail::placeOnBorder(u0, w0, slope, double(c0 > c1 ? c0 : c1));
            span(c0, w0, at);
            span(c1, at, w1);
            return fresh;
        }
    }
    if (cover.boxHeld(u0, w0, u1, w1))
        return false;
    double slope = 0;
    if (!CutToColumns(u0, w0, u1, w1, uLo, uHi, slope))
        return false;
    const int c0 = floorInt(u0), c1 = floorInt(u1);
    if (c1 == c0) {
        span(c0, w0, w1);
        return fresh;
    }
    const double enter = WalkBorders(
        u0, w0, slope, c0, c1, pLo, pHi, &cover, fresh, [&](double wb) { span(c0, w0, wb); }, [](int, int, int) {});
    span(c1, enter, w1);
    return fresh;
}

namespace {

// A line's pass over the columns of a cover (ColumnCover::addLine): `bits` is the first
// column's word of pixels 0..63, a word per `step` further across; the pixels are narrowed to
// pLo..pHi, and numbered from p0.
struct LineSteps {
    std::uint64_t* bits;
    std::size_t step;
    double u0, w0, slope;
    int pLo, pHi, p0;
};

// Columns from..to a column at a time, `before` the place on border `from`; without `narrow`
// every border must lie within pLo..pHi. The border's number is counted as a double (whole
// numbers: exact) and not turned at each.
template <bool narrow>
std::uint64_t AddLineSteps(const LineSteps& l, int from, int to, int before, int first)
{
    std::uint64_t missing = 0;
    double border = double(from);
    for (int k = from; k <= to; ++k) {
        border += 1;
        const int after = floorInt(detail::placeOnBorder(l.u0, l.w0, l.slope, border));
        int a = before < after ? before : after, b = before < after ? after : before;
        before = after;
        if constexpr (narrow) {
            a = a > l.pLo ? a : l.pLo;
            b = b < l.pHi ? b : l.pHi;
            if (a > b)
                continue;
        }
        detail::addStretch(l.bits + (k - first), l.step, a - l.p0, b - l.p0, missing);
    }
    return missing;
}

template <bool narrow>
std::uint64_t AddLineSteps(const LineSteps& l, int from, int to)
{
    return AddLineSteps<narrow>(l, from, to, floorInt(detail::placeOnBorder(l.u0, l.w0, l.slope, double(from))),
                                from);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QM_WIDE_STEPS 1
bool CpuHasWideSteps()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
std::atomic<bool> gWideSteps{CpuHasWideSteps()};

// Adds the bits m to the four words side by side at `at`, marking in `fresh` those not held.
[[gnu::target("avx2"), gnu::always_inline]] inline void AddWords(__m256i* at, __m256i m, __m256i& fresh)
{
    const __m256i held = _mm256_loadu_si256(at);
    fresh = _mm256_or_si256(fresh, _mm256_andnot_si256(held, m));
    _mm256_storeu_si256(at, _mm256_or_si256(held, m));
}

// The same four columns at a step where the processor can (a noisy depth's segment crosses
// hundreds): the four borders are worked out side by side with the very operations a step
// does, one at a time (no fused multiply-add, which would round once instead of twice), and
// where the four stretches lie within two rows of words, as nearly all do, the four words side
// by side in each row are added at once. Four that reach further (a steep line) are added a
// column at a time.
template <bool rising>
[[gnu::target("avx2")]] std::uint64_t AddLineWide(const LineSteps& l, int from, int to)
{
    std::uint64_t missing = 0;
    int before = floorInt(detail::placeOnBorder(l.u0, l.w0, l.slope, double(from)));
    const __m256d u0 = _mm256_set1_pd(l.u0), w0 = _mm256_set1_pd(l.w0), slope = _mm256_set1_pd(l.slope);
    // Pixels numbered from p0, as the words hold them.
    const __m128i lo = _mm_set1_epi32(l.pLo - l.p0), hi = _mm_set1_epi32(l.pHi - l.p0), p0 = _mm_set1_epi32(l.p0);
    const __m256i all = _mm256_set1_epi64x(-1), bit = _mm256_set1_epi64x(63);
    __m256i fresh = _mm256_setzero_si256();
    // Borders k + 1 .. k + 4 (whole numbers: exact however far counted), and the four before
    // them, whose last is the one before the next four.
    __m256d x = _mm256_add_pd(_mm256_set1_pd(double(from + 1)), _mm256_set_pd(3, 2, 1, 0));
    const __m256d four = _mm256_set1_pd(4);
    __m128i last = _mm_set1_epi32(before);
    int k = from;
    for (; k + 3 <= to; k += 4, x = _mm256_add_pd(x, four)) {
        // Floored (exact: floor then turn).
        const __m256d w = _mm256_add_pd(w0, _mm256_mul_pd(_mm256_sub_pd(x, u0), slope));
        const __m128i after = _mm256_cvtpd_epi32(_mm256_floor_pd(w));
        const __m128i prior = _mm_alignr_epi8(after, last, 12);
        last = after;
        // The places on the borders run one way along a line (each step of the sums rounds
        // monotonically): each stretch runs from the border before to the one after, or back,
        // and the stretches' ends, narrowed or not, run the same way.
        const __m128i a = _mm_max_epi32(_mm_sub_epi32(rising ? prior : after, p0), lo);
        const __m128i b = _mm_min_epi32(_mm_sub_epi32(rising ? after : prior, p0), hi);
        const __m128i wa = _mm_srai_epi32(a, 6), wb = _mm_srai_epi32(b, 6);
        // The rows of words the four reach: where they are one or two (a line crossing a row
        // of words between its columns), the four words of each row are added at once. The
        // lowest is the first's or the last's, as the highest.
        const int row = _mm_extract_epi32(wa, rising ? 0 : 3);
        const int rows = _mm_extract_epi32(wb, rising ? 3 : 0) - row;
        if (rows > 1 || _mm_movemask_epi8(_mm_cmpgt_epi32(a, b)) != 0) {
            alignas(16) int as[4], bs[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(as), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(bs), b);
            for (int i = 0; i < 4; ++i)
                if (as[i] <= bs[i])
                    detail::addStretch(l.bits + (k + i - from), l.step, as[i], bs[i], missing);
            continue;
        }
        // Each stretch's bits from its first pixel, and up to its last, within their words.
        const __m256i fromFirst = _mm256_sllv_epi64(all, _mm256_and_si256(_mm256_cvtepi32_epi64(a), bit));
        const __m256i upToLast =
            _mm256_srlv_epi64(all, _mm256_sub_epi64(bit, _mm256_and_si256(_mm256_cvtepi32_epi64(b), bit)));
        auto* words = reinterpret_cast<__m256i*>(l.bits + std::size_t(row) * l.step + (k - from));
        if (rows == 0) {
            AddWords(words, _mm256_and_si256(fromFirst, upToLast), fresh);
            continue;
        }
        // A stretch that begins in the lower row takes its bits there from its first pixel, one
        // that ends there up to its last; one that ends in the upper row takes its bits there up
        // to its last, and from its first where it begins there too.
        const __m256i lower = _mm256_set1_epi64x(row);
        const __m256i beginsLow = _mm256_cmpeq_epi64(_mm256_cvtepi32_epi64(wa), lower);
        const __m256i endsLow = _mm256_cmpeq_epi64(_mm256_cvtepi32_epi64(wb), lower);
        const __m256i lowFrom = _mm256_and_si256(fromFirst, beginsLow);
        const __m256i lowBits = _mm256_and_si256(lowFrom, _mm256_or_si256(upToLast, _mm256_xor_si256(endsLow, all)));
        const __m256i highUpTo = _mm256_andnot_si256(endsLow, upToLast);
        const __m256i highBits = _mm256_and_si256(highUpTo, _mm256_or_si256(fromFirst, beginsLow));
        AddWords(words, lowBits, fresh);
        AddWords(reinterpret_cast<__m256i*>(reinterpret_cast<std::uint64_t*>(words) + l.step), highBits, fresh);
    }
    alignas(32) std::uint64_t f[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(f), fresh);
    missing |= f[0] | f[1] | f[2] | f[3];
    if (k <= to)
        missing |= AddLineSteps<true>(l, k, to, _mm_extract_epi32(last, 3), from);
    return missing;
}
#endif

} // namespace

bool ColumnCover::addLine(int from, int to, double u0, double w0, double slope, int pLo, int pHi)
{
    // The columns beyond the room are dropped, and the pixels beyond it: pLo..pHi narrowed to it.
    from = std::max(from, column0_);
    to = std::min(to, column0_ + columns_ - 1);
    pLo = std::max(pLo, pixel0_);
    pHi = std::min(pHi, pixel0_ + pixels_ - 1);
    if (from > to || pLo > pHi)
        return false;
    // While the cover fills, nearly every column of a segment is fresh: one tight pass adds them
    // all, and whether any pixel was new is told at the end.
    const LineSteps line{bits_.data() + (from - column0_), std::size_t(columns_), u0, w0, slope, pLo, pHi, pixel0_};
    std::uint64_t missing = 0;  // pixels found not held, of any column
#ifdef QM_WIDE_STEPS
    if (gWideSteps.load(std::memory_order_relaxed))
        missing = slope >= 0 ? AddLineWide<true>(line, from, to) : AddLineWide<false>(line, from, to);
    else
#endif
    {
        // Where every border lies within pLo..pHi (they are monotonic: the first and last
        // tell), no stretch is narrowed to them.
        const int firstBorder = floorInt(detail::placeOnBorder(u0, w0, slope, double(from)));
        const int lastBorder = floorInt(detail::placeOnBorder(u0, w0, slope, double(to) + 1));
        if (std::min(firstBorder, lastBorder) >= pLo && std::max(firstBorder, lastBorder) <= pHi)
            missing = AddLineSteps<false>(line, from, to);
        else
            missing = AddLineSteps<true>(line, from, to);
    }
    if (!missing)
        return false;
    // The tree is brought up to date over all of them: a column added nothing to is looked at
    // again for nothing, which costs less than telling it apart here.
    for (int c = from - column0_; c <= to - column0_;) {
        std::uint64_t& word = stale_[size_t(c) >> 6];
        const int bit = c & 63, n = std::min(64 - bit, to - column0_ - c + 1);
        const std::uint64_t m = detail::bitsFrom(bit) & detail::bitsUpTo(bit + n - 1);
        staleCount_ += detail::bitsSet(m & ~word);
        word |= m;
        c += n;
    }
    return true;
}

bool ColumnCover::wideSteps()
{
#ifdef QM_WIDE_STEPS
    return gWideSteps.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

bool ColumnCover::setWideSteps(bool on)
{
#ifdef QM_WIDE_STEPS
    gWideSteps = on && CpuHasWideSteps();
    return gWideSteps;
#else
    (void)on;
    return false;
#endif
}

long long ColumnCover::count() const
{
    long long n = 0;
    for (const std::uint64_t word : bits_)
        n += detail::bitsSet(word);
    return n;
}

void ColumnSpans(const double* u, const double* w, int n, const SpanBounds& bounds, std::vector<ColumnSpan>& out)
{
    VisitSpans(u, w, n, bounds, [&out](int c, int a, int b) { out.push_back({c, a, b}); });
}

void ColumnSpans(const double* u, const double* w, int n, const SpanBounds& bounds, ColumnCover& cover)
{
    VisitSpans(u, w, n, bounds, [&cover](int c, int a, int b) { cover.add({c, a, b}); });
}

void ColumnCover::reset(int firstColumn, int lastColumn, int firstPixel, int lastPixel)
{
    column0_ = firstColumn;
    columns_ = std::max(0, lastColumn - firstColumn + 1);
    pixel0_ = firstPixel;
    pixels_ = std::max(0, lastPixel - firstPixel + 1);
    words_ = (pixels_ + 63) / 64;
    bits_.assign(size_t(columns_) * size_t(words_), 0);
    // What segments are added with is made when the first is (markers and whole lines are
    // added without it).
    segmentsReady_ = false;
    leaves_ = 0;
    staleCount_ = 0;
    looks_ = 0;
    solidCount_ = 0;
}

void ColumnCover::readyForSegments()
{
    segmentsReady_ = true;
    leaves_ = 1;
    while (leaves_ * kLeaf < columns_)
        leaves_ *= 2;
    // Columns past the room hold everything: they never make a node tell less. The others hold
    // nothing yet.
    nodeBits_.assign(size_t(2 * leaves_) * size_t(words_), ~std::uint64_t(0));
    for (int n = 1; n < 2 * leaves_; ++n) {
        // The first column under node n.
        int level = 0;
        while ((n << level) < leaves_)
            ++level;
        if (((n << level) - leaves_) * kLeaf < columns_)
            std::fill_n(nodeBits_.begin() + std::ptrdiff_t(size_t(n) * size_t(words_)), words_, 0);
    }
    stale_.assign(size_t(columns_ + 63) / 64, 0);
    held_.assign(size_t(columns_), HeldRun{});
    heldRate_ = 0;
    sinceLooked_ = 0;
}

void ColumnCover::updateTree()
{
    // Bringing a leaf up to date costs a pass over each of its columns: while the cover fills,
    // every segment adds to hundreds, and the tree tells little anyway. A look pays for a few.
    if (staleCount_ == 0 || ++looks_ < staleCount_)
        return;
    looks_ = 0;
    const size_t words = size_t(words_);
    // A bit for each node to bring up to date: the leaves of the columns added to, then their
    // parents.
    due_.assign(size_t(2 * leaves_ + 63) / 64, 0);
    auto mark = [this](int n) { due_[size_t(n) >> 6] |= std::uint64_t(1) << (n & 63); };
    for (size_t k = 0; k < stale_.size(); ++k)
        for (std::uint64_t word = stale_[k]; word; word &= word - 1)
            mark(leaves_ + (int(k * 64) + __builtin_ctzll(word)) / kLeaf);
    std::fill(stale_.begin(), stale_.end(), 0);
    staleCount_ = 0;
    // From the highest node down: a node's children (2n and 2n + 1) come before it.
    for (int k = int(due_.size()) - 1; k >= 0; --k) {
        while (due_[size_t(k)]) {
            const int bit = 63 - __builtin_clzll(due_[size_t(k)]);
            due_[size_t(k)] &= ~(std::uint64_t(1) << bit);
            const int n = k * 64 + bit;
            std::uint64_t* node = nodeBits_.data() + size_t(n) * words;
            if (n >= leaves_) {
                const int from = (n - leaves_) * kLeaf, to = std::min(columns_, from + kLeaf);
                for (size_t w = 0; w < words; ++w) {
                    const std::uint64_t* row = bits_.data() + w * size_t(columns_);
                    std::uint64_t all = ~std::uint64_t(0);
                    for (int c = from; c < to; ++c)
                        all &= row[c];
                    node[w] = all;
                }
            } else {
                const std::uint64_t* a = nodeBits_.data() + size_t(2 * n) * words;
                for (size_t w = 0; w < words; ++w)
                    node[w] = a[w] & a[w + words];
            }
            if (n > 1)
                mark(n / 2);
        }
    }
    findSolid();
}

void ColumnCover::findSolid()
{
    // A line of noise across the whole plot leaves little but its corners bare once the cover
    // has filled: a block of all the columns but a few at each end, and of all the pixels in
    // them but a few, is held whole, and nearly every segment after lies within one such. Blocks
    // of leaves from the middle outwards are tried, each with the longest run of pixels all its
    // columns hold.
    const size_t words = size_t(words_);
    std::vector<std::uint64_t>& all = due_;  // free between updates
    const int fullLeaves = columns_ / kLeaf;  // leaves whose columns are all in the room
    solidCount_ = 0;
    for (int inset = 0; 2 * inset < fullLeaves && solidCount_ < kMostSolids; inset = inset ? inset * 2 : 1) {
        const int jFrom = inset, jTo = fullLeaves - inset;  // leaves jFrom..jTo-1
        all.assign(words, ~std::uint64_t(0));
        // The nodes that together cover just those leaves.
        for (int a = jFrom + leaves_, b = jTo - 1 + leaves_; a <= b; a /= 2, b /= 2) {
            auto take = [&](int n) {
                const std::uint64_t* node = nodeBits_.data() + size_t(n) * words;
                for (size_t w = 0; w < words; ++w)
                    all[w] &= node[w];
            };
            if (a & 1)
                take(a++);
            if (!(b & 1))
                take(b--);
            if (a > b)
                break;
        }
        int lo = 0, hi = -1;
        forEachRun(all.data(), words_, 1, [&](int from, int to) {
            if (to - from > hi - lo)
                lo = from, hi = std::min(to, pixels_ - 1);
        });
        if (hi < lo)
            continue;
        // The places across are narrowed by a sliver: a border worked out along a segment may
        // round a hair beyond its ends, and the pixel it falls in must be the block's still.
        constexpr double kSliver = 1.0 / 1024;
        const Solid block{double(column0_ + jFrom * kLeaf), double(column0_ + jTo * kLeaf), pixel0_ + lo + kSliver,
                          pixel0_ + hi + 1 - kSliver};
        // One within the block before tells nothing more.
        if (solidCount_ > 0 && block.w0 >= solid_[solidCount_ - 1].w0 && block.w1 <= solid_[solidCount_ - 1].w1)
            continue;
        solid_[solidCount_++] = block;
    }
    // The largest first: most segments within any lie within it.
    std::sort(solid_, solid_ + solidCount_, [](const Solid& a, const Solid& b) {
        return (a.u1 - a.u0) * (a.w1 - a.w0) > (b.u1 - b.u0) * (b.w1 - b.w0);
    });
}

bool ColumnCover::heldAlong(double u0, double w0, double slope, double mu, double mw, int l, int r, int& lo,
                            int& hi) const
{
    // Worked out as the walk works out the borders, so that what is told held is what it would
    // find held.
    auto at = [&](int x) { return detail::placeOnBorder(u0, w0, slope, double(x)); };
    for (int i = 0; i < solidCount_; ++i) {
        const Solid& b = solid_[i];
        if (!((mu >= b.u0) & (mu < b.u1) & (mw >= b.w0) & (mw < b.w1)))
            continue;
        auto in = [&](int x) {
            const double v = at(x);
            return v >= b.w0 && v < b.w1;
        };
        int xa = l, xb = r + 1;  // the first and last border within the block's pixels
        if (slope != 0) {
            // Where the line meets the block's edges, found by division and then checked
            // against the borders as worked out: one either side of a rounding is moved past.
            auto border = [&](double w) {
                const double x = u0 + (w - w0) / slope;
                return x < l ? double(l) : x > r + 1 ? double(r + 1) : x;
            };
            const double ea = border(slope > 0 ? b.w0 : b.w1), eb = border(slope > 0 ? b.w1 : b.w0);
            xa = int(std::ceil(ea));
            xb = int(std::floor(eb));
            if (xa <= xb && !in(xa))
                ++xa;
            if (xa <= xb && !in(xb))
                --xb;
            if (xa > xb || !in(xa) || !in(xb))
                return false;
        } else if (!in(l)) {
            return false;
        }
        // The line is monotonic and the block's pixels one stretch: every border between holds.
        lo = std::max({xa, l, int(b.u0)});
        hi = std::min({xb - 1, r, int(b.u1) - 1});
        return lo <= hi;
    }
    return false;
}

void ColumnCover::spans(std::vector<ColumnSpan>& out) const
{
    readRuns(bits_.data(), columns_, words_, 1, size_t(columns_), column0_, pixel0_, out);
}

void ColumnCover::spansAcross(std::vector<ColumnSpan>& out) const
{
    // Turned 64 columns by 64 pixels at a time, in room of the thread's own: what is turned is
    // read at once, and the cover keeps only its columns.
    const int blocks = (columns_ + 63) / 64;
    thread_local std::vector<std::uint64_t> across;
    across.assign(size_t(words_) * 64 * size_t(blocks), 0);
    std::uint64_t a[64];
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < words_; ++k) {
            bool any = false;
            for (int i = 0; i < 64; ++i) {
                const int c = b * 64 + i;
                a[i] = c < columns_ ? bits_[size_t(k) * size_t(columns_) + size_t(c)] : 0;
                any |= a[i] != 0;
            }
            if (!any)
                continue;
            transpose64(a);
            for (int i = 0; i < 64; ++i)
                across[(size_t(k) * 64 + size_t(i)) * size_t(blocks) + size_t(b)] = a[i];
        }
    }
    readRuns(across.data(), pixels_, blocks, size_t(blocks), 1, pixel0_, column0_, out);
}

void RowCover::reset(int firstColumn, int lastColumn, int firstPixel, int lastPixel)
{
    const int columns = std::max(0, lastColumn - firstColumn + 1), pixels = std::max(0, lastPixel - firstPixel + 1);
    const int words = (columns + 63) / 64;
    // Room first, so that a failure to get it leaves the room as it was.
    bits_.assign(size_t(pixels) * size_t(words), 0);
    column0_ = firstColumn;
    columns_ = columns;
    pixel0_ = firstPixel;
    pixels_ = pixels;
    words_ = words;
}

void RowCover::resetTaken(int firstColumn, int lastColumn, int firstPixel, int lastPixel)
{
    const int columns = std::max(0, lastColumn - firstColumn + 1), pixels = std::max(0, lastPixel - firstPixel + 1);
    if (columns == columns_ && pixels == pixels_) {
        column0_ = firstColumn;
        pixel0_ = firstPixel;
        return;
    }
    reset(firstColumn, lastColumn, firstPixel, lastPixel);
}

void RowCover::takeInto(RowCover& into, int fromColumn, int toColumn, int fromPixel, int toPixel)
{
    const int c0 = std::max(fromColumn - column0_, 0), c1 = std::min(toColumn - column0_, columns_ - 1);
    const int p0 = std::max(fromPixel - pixel0_, 0), p1 = std::min(toPixel - pixel0_, pixels_ - 1);
    if (c0 > c1 || p0 > p1) {
        into.reset(0, -1, 0, -1);
        return;
    }
    const int w0 = c0 >> 6, w1 = c1 >> 6;
    if (2 * size_t(p1 - p0 + 1) * size_t(w1 - w0 + 1) >= bits_.size()) {
        // Most of the room (a band of noise over the plot): handed over whole instead of copied
        // out and cleared, and what `into` held is cleared when this is next made ready.
        std::swap(bits_, into.bits_);
        into.column0_ = column0_;
        into.columns_ = columns_;
        into.pixel0_ = pixel0_;
        into.pixels_ = pixels_;
        into.words_ = words_;
        column0_ = columns_ = pixel0_ = pixels_ = words_ = 0;
        return;
    }
    // Room first, so that a failure to get it leaves `into` as it was.
    into.bits_.resize(size_t(p1 - p0 + 1) * size_t(w1 - w0 + 1));
    into.column0_ = column0_ + 64 * w0;
    into.columns_ = std::min(columns_ - 64 * w0, 64 * (w1 - w0 + 1));
    into.pixel0_ = pixel0_ + p0;
    into.pixels_ = p1 - p0 + 1;
    into.words_ = w1 - w0 + 1;
    for (int p = p0; p <= p1; ++p) {
        std::uint64_t* row = bits_.data() + size_t(p) * size_t(words_) + size_t(w0);
        std::copy(row, row + into.words_, into.bits_.data() + size_t(p - p0) * size_t(into.words_));
        std::fill(row, row + into.words_, 0);
    }
}

void RowCover::add(const ColumnSpan& s)
{
    const int c = s.column - column0_;
    if (c < 0 || c >= columns_)
        return;
    const std::uint64_t bit = std::uint64_t(1) << (c & 63);
    for (int p = std::max(s.from - pixel0_, 0); p <= std::min(s.to - pixel0_, pixels_ - 1); ++p)
        bits_[size_t(p) * size_t(words_) + size_t(c >> 6)] |= bit;
}

long long RowCover::spansAcross() const
{
    // One begins at each set bit whose neighbour before it (in the word before, for the first
    // bit of a word) is clear.
    long long runs = 0;
    for (int p = 0; p < pixels_; ++p) {
        const std::uint64_t* row = bits_.data() + size_t(p) * size_t(words_);
        std::uint64_t carry = 0;
        for (int b = 0; b < words_; ++b) {
            if (row[b] | carry)
                runs += detail::bitsSet(row[b] & ~((row[b] << 1) | carry));
            carry = row[b] >> 63;
        }
    }
    return runs;
}

} // namespace qm
