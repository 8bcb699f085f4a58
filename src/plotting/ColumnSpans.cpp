#include "plotting/ColumnSpans.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

int floorInt(double x)
{
    const int i = int(x);
    return i - (x < i);
}

constexpr int kNone = std::numeric_limits<int>::min();

// Appends the runs of set bits of `lines` lines of `words` words each: line l (numbered from
// line0) bit k is place pos0 + k.
void readRuns(const std::uint64_t* bits, int lines, int words, int line0, int pos0, std::vector<ColumnSpan>& out)
{
    for (int l = 0; l < lines; ++l) {
        const std::uint64_t* row = bits + size_t(l) * size_t(words);
        int from = -1;  // the start of the run being read, -1 between runs
        for (int k = 0; k < words; ++k) {
            const std::uint64_t word = row[k];
            if (from < 0 ? word == 0 : word == ~std::uint64_t(0))
                continue;
            int bit = 0;
            // Each turn reads one change: the start of a run, or its end at the first clear bit.
            while (bit < 64) {
                const std::uint64_t rest = (from < 0 ? word : ~word) >> bit;
                if (!rest)
                    break;
                bit += __builtin_ctzll(rest);
                if (from < 0) {
                    from = k * 64 + bit;
                } else {
                    out.push_back({line0 + l, pos0 + from, pos0 + k * 64 + bit - 1});
                    from = -1;
                }
            }
        }
        if (from >= 0)
            out.push_back({line0 + l, pos0 + from, pos0 + words * 64 - 1});
    }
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

} // namespace

namespace {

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
            double u0 = pu, w0 = pw, u1 = ui, w1 = wi;
            if ((u0 < uLo && u1 < uLo) || (u0 > uHi && u1 > uHi)) {
                flush();
            } else {
                const double slope = (w1 - w0) / (u1 - u0);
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
                const int c0 = floorInt(u0), c1 = floorInt(u1);
                if (col != c0)
                    open(c0, w0);
                if (c1 != c0) {
                    // Each border crossed is where the line leaves one column and enters the
                    // next; the place on it belongs to the columns on both sides. A column in
                    // between holds the line from the border it enters by to the one it leaves
                    // by: worked out in whole pixels from the start, which is the same.
                    const int dir = c1 > c0 ? 1 : -1;
                    const int side = dir > 0 ? 1 : 0;  // a column's border on the way out
                    double wb = w0 + ((c0 + side) - u0) * slope;
                    lo = std::min(lo, wb);
                    hi = std::max(hi, wb);
                    flush();
                    int before = floorInt(wb);
                    // The border as a double counted along with k (whole numbers: exact).
                    double border = double(c0 + dir + side);
                    const double step = dir;
                    for (int k = c0 + dir; k != c1; k += dir, border += step) {
                        wb = w0 + (border - u0) * slope;
                        const int at = floorInt(wb);
                        const int a = std::max(std::min(before, at), pLo), b = std::min(std::max(before, at), pHi);
                        if (a <= b)
                            put(k, a, b);
                        before = at;
                    }
                    col = c1;
                    lo = hi = wb;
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

// The stretches of the one segment (u0, w0)-(u1, w1), both finite, as VisitSpans works them out
// for it inside a line, handed to put(column, from, to) from its first column to its last; the
// columns walked are returned. Written step for step as VisitSpans does it, so that the same
// numbers come out.
// Cuts a segment that reaches past the columns uLo..uHi at the edges it crosses: an end outside
// (in0, in1 false) moves along the segment to that edge. Returns the segment's slope.
double clipToColumns(double& u0, double& w0, double& u1, double& w1, double uLo, double uHi, bool in0, bool in1)
{
    const double slope = (w1 - w0) / (u1 - u0);
    if (!in0) {
        const double edge = u0 < uLo ? uLo : uHi;
        w0 += (edge - u0) * slope;
        u0 = edge;
    }
    if (!in1) {
        const double edge = u1 < uLo ? uLo : uHi;
        w1 += (edge - u1) * slope;
        u1 = edge;
    }
    return slope;
}

template <typename Put>
int VisitSegment(double u0, double w0, double u1, double w1, const SpanBounds& bounds, Put put)
{
    const double uLo = bounds.uLo, uHi = bounds.uHi;
    const int pLo = floorInt(bounds.wLo), pHi = floorInt(bounds.wHi);
    auto span = [&](int c, double a, double b) {
        const int x = std::max(floorInt(std::min(a, b)), pLo), y = std::min(floorInt(std::max(a, b)), pHi);
        if (x <= y)
            put(c, x, y);
    };
    const bool in0 = u0 >= uLo && u0 <= uHi, in1 = u1 >= uLo && u1 <= uHi;
    if (in0 && in1 && floorInt(u0) == floorInt(u1)) {
        span(floorInt(u0), w0, w1);
        return 1;
    }
    if ((u0 < uLo && u1 < uLo) || (u0 > uHi && u1 > uHi))
        return 0;
    const double slope = clipToColumns(u0, w0, u1, w1, uLo, uHi, in0, in1);
    const int c0 = floorInt(u0), c1 = floorInt(u1);
    if (c1 == c0) {
        span(c0, w0, w1);
        return 1;
    }
    const int dir = c1 > c0 ? 1 : -1;
    const int side = dir > 0 ? 1 : 0;
    double wb = w0 + ((c0 + side) - u0) * slope;
    span(c0, w0, wb);
    int before = floorInt(wb);
    double border = double(c0 + dir + side);
    const double step = dir;
    for (int k = c0 + dir; k != c1; k += dir, border += step) {
        wb = w0 + (border - u0) * slope;
        const int at = floorInt(wb);
        const int a = std::max(std::min(before, at), pLo), b = std::min(std::max(before, at), pHi);
        if (a <= b)
            put(k, a, b);
        before = at;
    }
    span(c1, wb, w1);
    return (c1 - c0) * dir + 1;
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

int AddSegment(double u0, double w0, double u1, double w1, const SpanBounds& bounds, ColumnCover& cover, bool& fresh)
{
    bool any = false;
    const int walked = VisitSegment(u0, w0, u1, w1, bounds, [&](int c, int a, int b) { any |= cover.addFresh({c, a, b}); });
    fresh = any;
    return walked;
}

bool SegmentSeemsCovered(double u0, double w0, double u1, double w1, const SpanBounds& bounds,
                         const ColumnCover& cover, int samples)
{
    const double uLo = bounds.uLo, uHi = bounds.uHi;
    const int pLo = floorInt(bounds.wLo), pHi = floorInt(bounds.wHi);
    auto holds = [&](int c, double a, double b) {
        const int x = std::max(floorInt(std::min(a, b)), pLo), y = std::min(floorInt(std::max(a, b)), pHi);
        return x > y || cover.holds({c, x, y});
    };
    const bool in0 = u0 >= uLo && u0 <= uHi, in1 = u1 >= uLo && u1 <= uHi;
    if (in0 && in1 && floorInt(u0) == floorInt(u1))
        return holds(floorInt(u0), w0, w1);
    if ((u0 < uLo && u1 < uLo) || (u0 > uHi && u1 > uHi))
        return true;
    const double slope = clipToColumns(u0, w0, u1, w1, uLo, uHi, in0, in1);
    const int c0 = floorInt(u0), c1 = floorInt(u1);
    if (c1 == c0)
        return holds(c0, w0, w1);
    const int dir = c1 > c0 ? 1 : -1;
    const int side = dir > 0 ? 1 : 0;
    // The place on the border a column is left by.
    auto exitOf = [&](int k) { return w0 + (double(k + side) - u0) * slope; };
    if (!holds(c0, w0, exitOf(c0)) || !holds(c1, exitOf(c1 - dir), w1))
        return false;
    const int between = (c1 - c0) * dir - 1;
    for (int j = 1; j <= samples && between > 0; ++j) {
        const int k = c0 + dir * (1 + int((long long)(between - 1) * j / (samples + 1)));
        const int a = floorInt(exitOf(k - dir)), b = floorInt(exitOf(k));
        const int x = std::max(std::min(a, b), pLo), y = std::min(std::max(a, b), pHi);
        if (x <= y && !cover.holds({k, x, y}))
            return false;
    }
    return true;
}

long long ColumnCover::count() const
{
    long long n = 0;
    for (const std::uint64_t word : bits_)
        n += __builtin_popcountll(word);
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
}

void ColumnCover::spans(std::vector<ColumnSpan>& out) const
{
    readRuns(bits_.data(), columns_, words_, column0_, pixel0_, out);
}

void ColumnCover::spansAcross(std::vector<ColumnSpan>& out)
{
    // Turned 64 columns by 64 pixels at a time.
    const int blocks = (columns_ + 63) / 64;
    across_.assign(size_t(words_) * 64 * size_t(blocks), 0);
    std::uint64_t a[64];
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < words_; ++k) {
            bool any = false;
            for (int i = 0; i < 64; ++i) {
                const int c = b * 64 + i;
                a[i] = c < columns_ ? bits_[size_t(c) * size_t(words_) + size_t(k)] : 0;
                any |= a[i] != 0;
            }
            if (!any)
                continue;
            transpose64(a);
            for (int i = 0; i < 64; ++i)
                across_[(size_t(k) * 64 + size_t(i)) * size_t(blocks) + size_t(b)] = a[i];
        }
    }
    readRuns(across_.data(), pixels_, blocks, pixel0_, column0_, out);
}

} // namespace qm
