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
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

namespace detail {

// The bits of a word from bit i % 64 up, and up to it: looked up, not shifted into being (a
// shift by a count in a register is several steps on common processors, and the walks take one
// at each column).
inline constexpr std::array<std::uint64_t, 64> kBitsFrom = [] {
    std::array<std::uint64_t, 64> m{};
    for (int i = 0; i < 64; ++i)
        m[size_t(i)] = ~std::uint64_t(0) << i;
    return m;
}();
inline constexpr std::array<std::uint64_t, 64> kBitsUpTo = [] {
    std::array<std::uint64_t, 64> m{};
    for (int i = 0; i < 64; ++i)
        m[size_t(i)] = ~std::uint64_t(0) >> (63 - i);
    return m;
}();
inline std::uint64_t bitsFrom(int i)
{
    return kBitsFrom[size_t(i & 63)];
}
inline std::uint64_t bitsUpTo(int i)
{
    return kBitsUpTo[size_t(i & 63)];
}

// floor(x) as a whole number, for places within a few million pixels.
inline int floorInt(double x)
{
    // Places are seldom below zero: the test of the whole number against the place (a round
    // trip through a register the next one waits on) is left to those.
    const int i = int(x);
    if (x < 0)
        return i - (x < i);
    return i;
}

// The place across on border x (the low edge of column x) of the line through (u0, w0) of this
// slope. Every part of the walk that works out a border does it here, so that what one part
// finds held or covered there is what another finds: they must agree to the last bit.
inline double placeOnBorder(double u0, double w0, double slope, double x)
{
    return w0 + (x - u0) * slope;
}

// How far past its segment's ends a place placeOnBorder() works out on a border between them can
// lie, in pixels: within a few million pixels its rounding is some 1E-9 of a pixel at most. The
// stretches of a segment into the next column lie between its ends this much more either way.
constexpr double kBorderSlack = 1.0 / 1024;

// Adds pixels a..b (from the first pixel of the room, within it) to the column whose word of
// pixels 0..63 is `row`, the word of the next 64 `step` further on, and marks in `missing` those
// it did not hold. Every way of adding a stretch to a cover comes here.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline void addStretch(std::uint64_t* row, std::size_t step, int a, int b, std::uint64_t& missing)
{
    const int wa = a >> 6, wb = b >> 6;
    const std::uint64_t first = bitsFrom(a);
    const std::uint64_t last = bitsUpTo(b);
    if (wa == wb) {
        // Most stretches of a line lie within one word.
        const std::uint64_t m = first & last;
        std::uint64_t& word = row[std::size_t(wa) * step];
        missing |= m & ~word;
        word |= m;
        return;
    }
    std::uint64_t& lo = row[std::size_t(wa) * step];
    missing |= first & ~lo;
    lo |= first;
    for (int j = wa + 1; j < wb; ++j) {
        missing |= ~row[std::size_t(j) * step];
        row[std::size_t(j) * step] = ~std::uint64_t(0);
    }
    std::uint64_t& hi = row[std::size_t(wb) * step];
    missing |= last & ~hi;
    hi |= last;
}

// The set bits of a word, counted inline: without an instruction for it in the build's target,
// the compiler's own count is a call into its library at each word.
inline int bitsSet(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}

// Hands visit(lo, hi) each run of set bits of a row of `words` words (word k at row[k * step]),
// in order; a run still open at the row's end ends at its last bit.
template <class Visit>
void forEachRun(const std::uint64_t* row, int words, std::size_t step, Visit&& visit)
{
    int from = -1;  // the start of the run being read, -1 between runs
    for (int k = 0; k < words; ++k) {
        const std::uint64_t word = row[k * step];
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

} // namespace detail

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
    bool operator==(const SpanBounds&) const = default;
};

// Appends the stretches of the line through points [0, n) to `out`, in the order the line
// visits them. Coordinates must be finite or NaN; those beyond a few million pixels must have
// been cut by the caller.
void ColumnSpans(const double* u, const double* w, int n, const SpanBounds& bounds, std::vector<ColumnSpan>& out);

class ColumnCover;
// The same added to `cover` (each pixel once), with no list as long as the visits.
void ColumnSpans(const double* u, const double* w, int n, const SpanBounds& bounds, ColumnCover& cover);

// Liang-Barsky: the part t0..t1 (narrowed from what they hold) of the segment from (au, aw) to
// (bu, bw) that lies in the box uLo..uHi by wLo..wHi; false when none does. The drawing cuts
// segments to its margin with it, and what works out what the drawing paints does the same.
bool ClipSegmentToBox(double au, double aw, double bu, double bw, double uLo, double uHi, double wLo, double wHi,
                      double& t0, double& t1);

// The part of the segment from (au, aw) to (bu, bw) inside the box, as its two ends: an end
// inside stays as it is, one beyond moves along the segment to the edge of the box it crosses
// there. The place on that edge is worked out from whichever end lies nearer to it, so that an
// end far beyond all scale (a value of 1E38) does not swamp it. False when no part is inside.
bool CutSegmentToBox(double& au, double& aw, double& bu, double& bw, double uLo, double uHi, double wLo, double wHi);

// The stretches of the one segment from (u0, w0) to (u1, w1), both finite, added to `cover`:
// the line through many points covers exactly what its segments so added cover. True when it
// covered a pixel the cover did not hold yet. A long segment over columns the cover holds
// already costs a few looks down the cover's tree of them instead of a look at each column.
bool AddSegment(double u0, double w0, double u1, double w1, const SpanBounds& bounds, ColumnCover& cover);

// The pixels many stretches of one colour cover, each once: a line that goes back and forth over
// the same columns (a repeated cast, noise) visits them again and again, and painting every visit
// would paint the same pixels many times over. Stretches are merged per column where they overlap
// or touch, so what is left is bounded by the pixels of the area, not by the points.
class ColumnCover {
public:
    // Room for columns firstColumn..lastColumn and pixels across firstPixel..lastPixel; forgets
    // what was added before.
    void reset(int firstColumn, int lastColumn, int firstPixel, int lastPixel);
    // Adds a stretch; the parts beyond the room are dropped.
    void add(const ColumnSpan& s)
    {
        const int c = s.column - column0_;
        if (c < 0 || c >= columns_)
            return;
        const int a = s.from - pixel0_ > 0 ? s.from - pixel0_ : 0;
        const int b = s.to - pixel0_ < pixels_ - 1 ? s.to - pixel0_ : pixels_ - 1;
        if (a > b)
            return;
        std::uint64_t missing = 0;
        detail::addStretch(bits_.data() + c, std::size_t(columns_), a, b, missing);
    }
    void add(const std::vector<ColumnSpan>& spans)
    {
        for (const ColumnSpan& s : spans)
            add(s);
    }
    // Makes what addFresh() and the tree work with, unless made since reset().
    void forSegments()
    {
        if (!segmentsReady_)
            readyForSegments();
    }
    // Adds a stretch; true when it covered a pixel not held before (after forSegments()).
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    bool addFresh(const ColumnSpan& s)
    {
        const int c = s.column - column0_;
        if (c < 0 || c >= columns_)
            return false;
        const int a = s.from - pixel0_ > 0 ? s.from - pixel0_ : 0;
        const int b = s.to - pixel0_ < pixels_ - 1 ? s.to - pixel0_ : pixels_ - 1;
        if (a > b)
            return false;
        // A line back and forth across the pixels (noise) covers each column's middle soon:
        // a stretch within the run the column is known to hold whole costs two comparisons.
        HeldRun& run = held_[size_t(c)];
        if (a >= run.from && b <= run.to)
            return false;
        if (a <= run.to + 1 && b >= run.from - 1) {
            run.from = a < run.from ? a : run.from;
            run.to = b > run.to ? b : run.to;
        } else if (b - a > run.to - run.from) {
            run.from = a;
            run.to = b;
        }
        std::uint64_t missing = 0;
        detail::addStretch(bits_.data() + c, std::size_t(columns_), a, b, missing);
        if (missing)
            changed(c);
        return missing != 0;
    }
    // Whether column c is known to hold pixels from..to, all of them, by its held run alone
    // (false for a column beyond the room).
    bool runsHold(int column, int from, int to) const
    {
        const int c = column - column0_;
        if (c < 0 || c >= columns_)
            return false;
        const HeldRun& run = held_[size_t(c)];
        return from - pixel0_ >= run.from && to - pixel0_ <= run.to;
    }
    // Each column's held run (see runsHold) as two whole numbers, its first pixel and its
    // last relative to firstPixel() (none: the first above the last), column after column from
    // firstColumn(): for a look at several columns at once.
    const void* heldRuns() const { return held_.data(); }
    // Adds, in each column k of from..to, the pixels of the line w = w0 + (u - u0) * slope
    // between its borders k and k + 1 (whichever is lower first), held within pLo..pHi; true
    // when any was not held (after forSegments()). Each border is worked out from the start, as
    // the walk works out the others.
    bool addLine(int from, int to, double u0, double w0, double slope, int pLo, int pHi);
    // Whether addLine() takes several columns at a step, where the processor can (it does from
    // the start); true when it now does. A step adds exactly what its columns one by one would.
    static bool setWideSteps(bool on);
    // Whether it does now.
    static bool wideSteps();
    // Runs of columns, for a look at many at once: a tree whose leaves are kLeaf columns each
    // (leaf j from column firstColumn + j * kLeaf), node n over nodes 2n and 2n + 1, node 1
    // over all. A node keeps the pixels held in every one of its columns, of those added with
    // addFresh: holds(n, from, to) (relative to the first pixel) tells that each of its columns
    // holds from..to; where it does not, they may still.
    static constexpr int kLeaf = 16;
    int leaves() const { return leaves_; }
    int firstColumn() const { return column0_; }
    int firstPixel() const { return pixel0_; }
    int lastPixel() const { return pixel0_ + pixels_ - 1; }
    bool holds(int node, int from, int to) const
    {
        const std::uint64_t* row = nodeBits_.data() + size_t(node) * size_t(words_);
        const int wa = from >> 6, wb = to >> 6;
        const std::uint64_t first = detail::bitsFrom(from);
        const std::uint64_t last = detail::bitsUpTo(to);
        if (wa == wb)
            return (row[wa] & first & last) == (first & last);
        if ((row[wa] & first) != first || (row[wb] & last) != last)
            return false;
        for (int k = wa + 1; k < wb; ++k)
            if (row[k] != ~std::uint64_t(0))
                return false;
        return true;
    }
    // Whether a segment's columns are best looked at down the tree first, or added straight:
    // a look costs about what adding a leaf's columns straight does (they are added several at
    // a step), and pays only where the cover holds the segment's pixels over whole leaves, at
    // least every other look. Told by how many looks found them held of late;
    // every few segments look anyway, to find out when that changes.
    bool looksPay()
    {
        return heldRate_ >= kLooksPay || (++sinceLooked_ & 15) == 0;
    }
    void looked(int looks, int held)
    {
        if (looks > 0)
            heldRate_ += (float(held) / float(looks) - heldRate_) * 0.125f;
    }
    static constexpr float kLooksPay = 0.5f;
    // Brings the tree up to the pixels held, every few looks: what it told before holds still
    // (no pixel is ever taken away), but may be less than they hold now.
    void updateTree();
    // Whether every pixel of the box from (u0, w0) to (u1, w1), in either order, is held, as far
    // as the solid blocks the tree last found tell: a segment within one paints nothing new,
    // whatever it crosses, for a few comparisons instead of a walk down the tree. False where it
    // cannot tell (and for NaN).
    bool boxHeld(double u0, double w0, double u1, double w1) const
    {
        const double ua = u0 < u1 ? u0 : u1, ub = u0 < u1 ? u1 : u0;
        const double wa = w0 < w1 ? w0 : w1, wb = w0 < w1 ? w1 : w0;
        for (int i = 0; i < solidCount_; ++i) {
            const Solid& b = solid_[i];
            // One branch a block: which of the four tests fails is not to be foretold.
            if ((ua >= b.u0) & (ub < b.u1) & (wa >= b.w0) & (wb < b.w1))
                return true;
        }
        return false;
    }
    // Of columns l..r, those lo..hi where the line w = w0 + (x - u0) * slope (at each border x, as
    // the walk works it out) lies within the solid block that holds the middle of the segment
    // (mu, mw): each of them holds the line's stretch. False where there are none.
    bool heldAlong(double u0, double w0, double slope, double mu, double mw, int l, int r, int& lo, int& hi) const;
    // Pixels held.
    long long count() const;
    // The covered pixels as the fewest stretches down the columns, column by column, lowest
    // first in each.
    void spans(std::vector<ColumnSpan>& out) const;
    // The covered pixels as the fewest stretches across the columns: each one's `column` is the
    // pixel across, `from` and `to` its first and last column; pixel by pixel, lowest first.
    // (A screen paints a stretch along its rows fastest.)
    void spansAcross(std::vector<ColumnSpan>& out) const;

private:
    // Column c (from column0_) holds more than when its leaf was last brought up to date.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    void changed(int c)
    {
        std::uint64_t& word = stale_[size_t(c) >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (c & 63);
        staleCount_ += !(word & bit);
        word |= bit;
    }

    // Finds the largest block of whole pixels held that the tree tells of, for boxHeld().
    void findSolid();
    void readyForSegments();
    bool segmentsReady_ = false;

    int column0_ = 0, columns_ = 0, pixel0_ = 0, pixels_ = 0, words_ = 0;
    // The blocks: columns and pixels from the first (held) up to the last (not), as places.
    struct Solid {
        double u0 = 0, u1 = 0, w0 = 0, w1 = 0;
    };
    static constexpr int kMostSolids = 16;
    Solid solid_[kMostSolids];
    int solidCount_ = 0;
    // Each column's longest run of pixels known to be held (of those addFresh added; empty:
    // from > to), relative to the first pixel.
    struct HeldRun {
        int from = 1, to = 0;
    };
    static_assert(sizeof(HeldRun) == 2 * sizeof(int), "a held run is read as two whole numbers side by side");
    std::vector<HeldRun> held_;
    float heldRate_ = 0;  // of the looks at leaves of late, the part that found them held
    unsigned sinceLooked_ = 0;
    // The tree over the columns, and the columns added to since it was last brought up to date.
    int leaves_ = 0;
    std::vector<std::uint64_t> nodeBits_;  // words_ per node of the tree
    std::vector<std::uint64_t> due_;       // updateTree()'s working room
    std::vector<std::uint64_t> stale_;  // bit c for column c
    int staleCount_ = 0;
    // Looks at the tree since it was last brought up to the runs.
    int looks_ = 0;
    // Word k of column c at k * columns_ + c, bit j of it for pixel pixel0_ + 64 k + j: a line
    // across the columns finds the words it sets side by side.
    std::vector<std::uint64_t> bits_;
};

// The pixels shapes stamped about the plot cover (markers), kept a row of words at a time: row
// by row is how a screen paints them, and how a stamp a few pixels high by a few across writes
// them, one or two words a row.
class RowCover {
public:
    // Room for columns firstColumn..lastColumn in rows firstPixel..lastPixel; forgets what was
    // stamped before.
    void reset(int firstColumn, int lastColumn, int firstPixel, int lastPixel);
    // The same, where what was stamped before has been taken out (takeInto()) or nothing was:
    // a room of the same size is not cleared again.
    void resetTaken(int firstColumn, int lastColumn, int firstPixel, int lastPixel);
    // Moves what is stamped in columns fromColumn..toColumn of rows fromPixel..toPixel (the
    // rest being clear) into `into`, made the room of those rows and of the whole words that
    // hold those columns (or, where that is most of this room, this room whole), and leaves
    // this clear. Working room the size of the plot is then used again, and `into` is not much
    // larger than what it holds.
    void takeInto(RowCover& into, int fromColumn, int toColumn, int fromPixel, int toPixel);
    // Adds a shape of `height` rows from `pixel` whose pixels in each, from `column` on, are the
    // bits of its mask (bit k: column + k). The parts beyond the room are dropped.
    void stamp(int column, int pixel, const std::uint64_t* masks, int height)
    {
        const int c = column - column0_;
        if (c >= columns_ || c <= -64 || columns_ <= 0)
            return;
        const int at = c > 0 ? c : 0;
        // Columns past the room's last are not taken.
        const std::uint64_t room = columns_ - at >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << (columns_ - at)) - 1;
        const int word = at >> 6, shift = at & 63;
        const bool spills = shift && word + 1 < words_;
        const int first = std::max(0, pixel0_ - pixel), last = std::min(height, pixel0_ + pixels_ - pixel);
        for (int r = first; r < last; ++r) {
            const std::uint64_t m = (c >= 0 ? masks[r] : masks[r] >> -c) & room;
            std::uint64_t* row = bits_.data() + size_t(pixel + r - pixel0_) * size_t(words_) + size_t(word);
            row[0] |= m << shift;
            if (spills)
                row[1] |= m >> (64 - shift);
        }
    }
    // Adds a stretch down column s.column, from pixel s.from to s.to; the parts beyond the room
    // are dropped.
    void add(const ColumnSpan& s);
    int firstColumn() const { return column0_; }
    int firstPixel() const { return pixel0_; }
    int lastPixel() const { return pixel0_ + pixels_ - 1; }
    // Pixel row `pixel`: a bit for each column from firstColumn() (bit k of word j: column
    // 64 j + k), in acrossWords() words, none set past the last column; nullptr for a row
    // beyond the room.
    const std::uint64_t* acrossRow(int pixel) const
    {
        const int p = pixel - pixel0_;
        if (p < 0 || p >= pixels_)
            return nullptr;
        return bits_.data() + size_t(p) * size_t(words_);
    }
    int acrossWords() const { return words_; }
    // How many stretches along the rows they make.
    long long spansAcross() const;
    // Hands visit(pixel, firstColumn, lastColumn) each of those stretches in rows
    // fromPixel..toPixel, without a list.
    template <class Visit>
    void forEachSpanAcross(int fromPixel, int toPixel, Visit&& visit) const
    {
        for (int pixel = std::max(fromPixel, pixel0_); pixel <= toPixel; ++pixel) {
            const std::uint64_t* row = acrossRow(pixel);
            if (!row)
                return;
            detail::forEachRun(row, words_, 1, [&](int lo, int hi) { visit(pixel, column0_ + lo, column0_ + hi); });
        }
    }

private:
    int column0_ = 0, columns_ = 0, pixel0_ = 0, pixels_ = 0, words_ = 0;
    // Row p (from pixel0_) at p * words_, bit k of its word j for column column0_ + 64 j + k.
    std::vector<std::uint64_t> bits_;
};

} // namespace qm
