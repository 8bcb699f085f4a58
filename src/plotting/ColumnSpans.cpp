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

// Hands visit(lo, hi) each run of set bits of a row of `words` words, in order; a run still open
// at the row's end ends at its last bit.
template <class Visit>
void forEachRun(const std::uint64_t* row, int words, Visit&& visit)
{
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
                visit(from, k * 64 + bit - 1);
                from = -1;
            }
        }
    }
    if (from >= 0)
        visit(from, words * 64 - 1);
}

// Appends the runs of set bits of `lines` lines of `words` words each: line l (numbered from
// line0) bit k is place pos0 + k.
void readRuns(const std::uint64_t* bits, int lines, int words, int line0, int pos0, std::vector<ColumnSpan>& out)
{
    for (int l = 0; l < lines; ++l)
        forEachRun(bits + size_t(l) * size_t(words), words,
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
// leaves c0, then put(k, from, to) gets each column strictly between, which holds the line from
// the border it enters by to the one it leaves by, in whole pixels within pLo..pHi (none where
// nothing is left). Returns where the segment enters c1.
//
// Every border is worked out from the start (whole numbers: exact), and floor and the arithmetic
// are monotonic: the stretches of a run of columns together reach from the place on its first
// border to the one on its last. Where `held` is given, the columns between are looked at down
// its tree, and a run of columns that holds that much already is passed over whole (in no
// particular order then).
template <typename Leave, typename Put>
double WalkBorders(double u0, double w0, double slope, int c0, int c1, int pLo, int pHi, ColumnCover* held,
                   Leave leave, Put put)
{
    const int dir = c1 > c0 ? 1 : -1;
    // The place on border x, the low edge of column x.
    auto at = [&](int x) { return w0 + (double(x) - u0) * slope; };
    // Columns from..to one by one in direction step, entered at `entered`.
    auto oneByOne = [&](int from, int to, int step, double entered) {
        int before = floorInt(entered);
        for (int k = from;; k += step) {
            const int after = floorInt(at(step > 0 ? k + 1 : k));
            const int a = std::max(std::min(before, after), pLo), b = std::min(std::max(before, after), pHi);
            if (a <= b)
                put(k, a, b);
            before = after;
            if (k == to)
                break;
        }
    };
    const double out = at(dir > 0 ? c0 + 1 : c0);
    leave(out);
    const double in = at(dir > 0 ? c1 : c1 + 1);
    if (c1 - c0 == dir)
        return out;
    if (!held) {
        oneByOne(c0 + dir, c1 - dir, dir, out);
        return in;
    }
    held->updateTree();
    const int l = std::min(c0, c1) + 1, r = std::max(c0, c1) - 1;
    const int first = held->firstColumn(), p0 = held->firstPixel();
    // Down the tree from node 1, over columns [cl, cr].
    auto down = [&](auto&& self, int node, int cl, int cr) -> void {
        if (cr < l || cl > r)
            return;
        const int fl = std::max(cl, l), fr = std::min(cr, r);
        if (fl == cl && fr == cr) {
            const int x = floorInt(at(cl)), y = floorInt(at(cr + 1));
            const int a = std::max(std::min(x, y), pLo), b = std::min(std::max(x, y), pHi);
            if (a > b || (held->heldLo(node) <= a - p0 && b - p0 <= held->heldHi(node)))
                return;
        }
        if (node >= held->leaves()) {
            oneByOne(fl, fr, 1, at(fl));
            return;
        }
        const int mid = cl + (cr - cl + 1) / 2;
        self(self, 2 * node, cl, mid - 1);
        self(self, 2 * node + 1, mid, cr);
    };
    down(down, 1, first, first + held->leaves() * ColumnCover::kLeaf - 1);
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
                    const double enter = WalkBorders(
                        u0, w0, slope, c0, c1, pLo, pHi, nullptr,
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

// The stretches of the one segment (u0, w0)-(u1, w1), both finite, as VisitSpans works them out
// for it inside a line (the same cut and walk), handed to put(column, from, to) from its first
// column to its last; columns of `held` that hold them already may be passed over.
template <typename Put>
void VisitSegment(double u0, double w0, double u1, double w1, const SpanBounds& bounds, ColumnCover* held, Put put)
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
        return;
    }
    double slope = 0;
    if (!CutToColumns(u0, w0, u1, w1, uLo, uHi, slope))
        return;
    const int c0 = floorInt(u0), c1 = floorInt(u1);
    if (c1 == c0) {
        span(c0, w0, w1);
        return;
    }
    const double enter = WalkBorders(u0, w0, slope, c0, c1, pLo, pHi, held, [&](double wb) { span(c0, w0, wb); }, put);
    span(c1, enter, w1);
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
    bool fresh = false;
    VisitSegment(u0, w0, u1, w1, bounds, &cover, [&](int c, int a, int b) { fresh |= cover.addFresh({c, a, b}); });
    return fresh;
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
    runLo_.assign(size_t(columns_), pixels_);
    runHi_.assign(size_t(columns_), -1);
    leaves_ = 1;
    while (leaves_ * kLeaf < columns_)
        leaves_ *= 2;
    // Columns past the room hold everything: they never make a node tell less. The others hold
    // nothing yet.
    treeLo_.assign(size_t(2 * leaves_), -1);
    treeHi_.assign(size_t(2 * leaves_), pixels_);
    for (int j = 0; j * kLeaf < columns_; ++j) {
        treeLo_[size_t(leaves_ + j)] = pixels_;
        treeHi_[size_t(leaves_ + j)] = -1;
    }
    for (int n = leaves_ - 1; n >= 1; --n) {
        treeLo_[size_t(n)] = std::max(treeLo_[size_t(2 * n)], treeLo_[size_t(2 * n + 1)]);
        treeHi_[size_t(n)] = std::min(treeHi_[size_t(2 * n)], treeHi_[size_t(2 * n + 1)]);
    }
    columnStale_.assign(size_t(columns_), 0);
    staleColumns_.clear();
    looks_ = 0;
}

void ColumnCover::updateTree()
{
    // Finding the runs costs a pass down each column added to: while the cover fills, every
    // segment adds to hundreds, and the tree tells little anyway. A look pays for a few.
    if (staleColumns_.empty() || ++looks_ < int(staleColumns_.size()))
        return;
    looks_ = 0;
    std::sort(staleColumns_.begin(), staleColumns_.end());
    int leaf = -1;
    auto settle = [&](int j) {
        int lo = -1, hi = pixels_;
        const int end = std::min(columns_, (j + 1) * kLeaf);
        for (int c = j * kLeaf; c < end; ++c) {
            lo = std::max(lo, runLo_[size_t(c)]);
            hi = std::min(hi, runHi_[size_t(c)]);
        }
        size_t n = size_t(leaves_ + j);
        treeLo_[n] = lo;
        treeHi_[n] = hi;
        for (n /= 2; n >= 1; n /= 2) {
            const int nl = std::max(treeLo_[2 * n], treeLo_[2 * n + 1]), nh = std::min(treeHi_[2 * n], treeHi_[2 * n + 1]);
            if (treeLo_[n] == nl && treeHi_[n] == nh)
                break;
            treeLo_[n] = nl;
            treeHi_[n] = nh;
        }
    };
    for (const int c : staleColumns_) {
        columnStale_[size_t(c)] = 0;
        // The longest run of the column.
        const std::uint64_t* row = bits_.data() + std::size_t(c) * std::size_t(words_);
        int bestLo = pixels_, bestHi = -1;
        forEachRun(row, words_, [&](int lo, int hi) {
            hi = std::min(hi, pixels_ - 1);
            if (hi - lo > bestHi - bestLo)
                bestLo = lo, bestHi = hi;
        });
        runLo_[size_t(c)] = bestLo;
        runHi_[size_t(c)] = bestHi;
        if (c / kLeaf != leaf) {
            if (leaf >= 0)
                settle(leaf);
            leaf = c / kLeaf;
        }
    }
    settle(leaf);
    staleColumns_.clear();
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
