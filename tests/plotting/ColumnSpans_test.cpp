#include "plotting/ColumnSpans.h"
#include "plotting/CurveDecimation.h"
#include "plotting/SeededNoise.h"

#include <gtest/gtest.h>

#include <QRect>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <tuple>

namespace qm {

void PrintTo(const ColumnSpan& s, std::ostream* os)
{
    *os << "{" << s.column << ": " << s.from << ".." << s.to << "}";
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SpanCase {
    const char* name;
    std::vector<double> u, w;
    std::vector<ColumnSpan> spans;
    SpanBounds bounds{-10, 100, -10, 100};
};

TEST(ColumnSpans, EachVisitToAColumnIsOneStretch)
{
    const std::vector<SpanCase> cases = {
        {"points in one column: lowest to highest", {3.2, 3.5, 3.9}, {5.5, 1.2, 9.7}, {{3, 1, 9}}},
        {"pixels below zero", {0.2, 0.3}, {-2.5, -0.5}, {{0, -3, -1}}},
        // Crossing from column 1 into 2 at u = 2, w = 8.5 - 0.2 * 0.6 = 8.38.
        {"the join belongs to both columns", {1.2, 1.8, 2.3, 2.7}, {2.5, 8.5, 8.2, 3.1}, {{1, 2, 8}, {2, 3, 8}}},
        {"a flat line: one pixel a column", {0.5, 4.5}, {3.5, 3.5},
         {{0, 3, 3}, {1, 3, 3}, {2, 3, 3}, {3, 3, 3}, {4, 3, 3}}},
        // Slope 10: the borders at u = 1 and 2 are crossed at w = 5 and 15.
        {"a steep line: each column between its borders", {0.5, 2.5}, {0, 20}, {{0, 0, 5}, {1, 5, 15}, {2, 15, 20}}},
        {"the way back comes in the order it is drawn", {2.5, 0.5}, {20, 0}, {{2, 15, 20}, {1, 5, 15}, {0, 0, 5}}},
        // Out to column 2 (crossing u = 2 at w = 1 + 0.8 * 4 / 1.3) and back (at w = 5 + 0.5 * 4 / 1.1).
        {"coming back to a column is a new stretch", {1.2, 2.5, 1.4}, {1, 5, 9}, {{1, 1, 3}, {2, 3, 6}, {1, 6, 9}}},
        {"a gap breaks the line; a point on its own draws nothing", {1.5, 1.6, kNaN, 3.5, 4.5, 5.2, 5.4},
         {1, 2, 0, 7, kNaN, 4, 6}, {{1, 1, 2}, {5, 4, 6}}},
        {"the same point twice is one pixel", {7.5, 7.5}, {2.5, 2.5}, {{7, 2, 2}}},
    };
    for (const SpanCase& c : cases) {
        std::vector<ColumnSpan> out;
        ColumnSpans(c.u.data(), c.w.data(), int(c.u.size()), c.bounds, out);
        EXPECT_EQ(out, c.spans) << c.name;
    }
}

TEST(ColumnSpans, OnlyWhatCanShowIsKept)
{
    const SpanBounds bounds{0, 10, 0, 50};
    const std::vector<SpanCase> cases = {
        // Slope 2: cut at u = 0 (w = 10), then the borders at 1 and 2 (w = 12 and 14).
        {"cut where it comes in", {-5, 2.5}, {0, 15}, {{0, 10, 12}, {1, 12, 14}, {2, 14, 15}}, bounds},
        {"cut where it goes out", {9.5, 15}, {4.5, 4.5}, {{9, 4, 4}, {10, 4, 4}}, bounds},
        {"wholly beside the columns", {-5, -3, kNaN, 12, 20}, {1, 2, kNaN, 3, 4}, {}, bounds},
        {"held across", {1.5, 1.6}, {-1000, 1000}, {{1, 0, 50}}, bounds},
        {"wholly above", {1.5, 1.6}, {60, 70}, {}, bounds},
    };
    for (const SpanCase& c : cases) {
        std::vector<ColumnSpan> out;
        ColumnSpans(c.u.data(), c.w.data(), int(c.u.size()), c.bounds, out);
        EXPECT_EQ(out, c.spans) << c.name;
    }
}

TEST(ColumnSpans, TheThinnedCurvePaintsWhatTheFullCurvePaints)
{
    // A noisy profile down and back up over half of 200 columns, 200 points a column each way,
    // with failed values now and then: thinned for these columns, it paints the same pixels.
    const int pixels = 200;
    const CurveView view{0, 50, pixels};
    std::vector<double> keys, values;
    test::SeededNoise noise(7);
    for (int i = 0; i < 40000; ++i) {
        const double depth = i < 20000 ? i * 0.00125 : (40000 - i) * 0.00125 - 0.0005;
        keys.push_back(depth);
        values.push_back(i % 997 == 500 ? kNaN : 40 + 30 * std::sin(i * 0.003) + 8 * noise());
    }
    keys[12345] = kNaN;
    std::vector<double> thinKeys, thinValues;
    DecimateCurve(keys.data(), values.data(), int(keys.size()), view, thinKeys, thinValues);
    ASSERT_LT(thinKeys.size(), keys.size() / 10);

    const double scale = pixels / (view.keyHi - view.keyLo);
    auto spansOf = [&](const std::vector<double>& k, const std::vector<double>& v) {
        std::vector<double> u(k.size());
        for (size_t i = 0; i < k.size(); ++i)
            u[i] = (k[i] - view.keyLo) * scale;
        std::vector<ColumnSpan> out;
        ColumnSpans(u.data(), v.data(), int(u.size()), SpanBounds{0, pixels - 0.001, 0, 100}, out);
        return out;
    };
    const std::vector<ColumnSpan> full = spansOf(keys, values);
    EXPECT_GT(full.size(), size_t(pixels));
    EXPECT_EQ(spansOf(thinKeys, thinValues), full);
}

// The stretches of a line worked out plainly, column by column, each from the places the line
// has in it: its points there and where it crosses the column's borders (cut at uLo and uHi).
std::vector<ColumnSpan> plainSpans(const std::vector<double>& u, const std::vector<double>& w, const SpanBounds& b)
{
    std::vector<ColumnSpan> out;
    bool open = false;
    int col = 0;
    double lo = 0, hi = 0;
    auto close = [&] {
        if (!open)
            return;
        const int from = int(std::floor(std::max(lo, b.wLo))), to = int(std::floor(std::min(hi, b.wHi)));
        if (from <= to)
            out.push_back({col, from, to});
        open = false;
    };
    auto at = [&](int c, double place) {
        if (!open || c != col) {
            close();
            open = true;
            col = c;
            lo = hi = place;
        }
        lo = std::min(lo, place);
        hi = std::max(hi, place);
    };
    for (size_t i = 0; i < u.size(); ++i) {
        const bool gap = std::isnan(u[i]) || std::isnan(w[i]);
        const bool after = i > 0 && !std::isnan(u[i - 1]) && !std::isnan(w[i - 1]);
        if (gap || !after) {
            close();
            continue;
        }
        double u0 = u[i - 1], w0 = w[i - 1], u1 = u[i], w1 = w[i];
        if ((u0 < b.uLo && u1 < b.uLo) || (u0 > b.uHi && u1 > b.uHi)) {
            close();
            continue;
        }
        const double slope = (w1 - w0) / (u1 - u0);
        if (u0 < b.uLo || u0 > b.uHi) {
            const double e = u0 < b.uLo ? b.uLo : b.uHi;
            w0 += (e - u0) * slope;
            u0 = e;
        }
        if (u1 < b.uLo || u1 > b.uHi) {
            const double e = u1 < b.uLo ? b.uLo : b.uHi;
            w1 += (e - u1) * slope;
            u1 = e;
        }
        const int c0 = int(std::floor(u0)), c1 = int(std::floor(u1));
        // Cut where it comes back into the column it went out by: that column's stretch goes on
        // (the places beyond the room are not drawn).
        if (!(open && col == c0))
            at(c0, w0);
        for (int k = c0; k != c1; k += c1 > c0 ? 1 : -1) {
            const double border = w0 + ((c1 > c0 ? k + 1 : k) - u0) * slope;
            at(k, border);
            at(k + (c1 > c0 ? 1 : -1), border);
        }
        at(c1, w1);
    }
    close();
    return out;
}

TEST(ColumnSpans, LinesAcrossManyColumnsAreTheirPlainStretches)
{
    // Noise over the whole room and beyond it: long segments both ways, steep and flat, cut at
    // either end and held across, with gaps; into a list, and into a cover against the same
    // stretches added one by one.
    unsigned seed = 11;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xffff) / 65536.0;
    };
    const SpanBounds bounds{-2.5, 301.25, -2, 151.5};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::vector<double> u, w;
        const double reach = round % 3 == 0 ? 1.2 : 1.0;  // beyond the room or inside it
        for (int i = 0; i < 800; ++i) {
            const bool gap = round % 2 == 1 && next() < 0.02;
            u.push_back(gap ? kNaN : (next() * reach - (reach - 1) / 2) * 310 - 5);
            w.push_back(round % 4 == 2 ? 70 + 3 * next() : (next() * reach - (reach - 1) / 2) * 160 - 5);
        }
        std::vector<ColumnSpan> spans;
        ColumnSpans(u.data(), w.data(), int(u.size()), bounds, spans);
        const std::vector<ColumnSpan> plain = plainSpans(u, w, bounds);
        size_t first = 0;
        while (first < spans.size() && first < plain.size() && spans[first] == plain[first])
            ++first;
        ASSERT_EQ(first, plain.size()) << "stretches " << spans.size() << " against " << plain.size();
        ASSERT_EQ(spans.size(), plain.size());
        ColumnCover one, all;
        one.reset(-3, 301, -2, 151);
        all.reset(-3, 301, -2, 151);
        one.add(spans);
        ColumnSpans(u.data(), w.data(), int(u.size()), bounds, all);
        std::vector<ColumnSpan> a, b;
        one.spans(a);
        all.spans(b);
        ASSERT_EQ(b, a);
    }
}

TEST(ColumnCover, EachPixelOnceInTheFewestStretches)
{
    const std::vector<SpanCase> cases = {
        {"overlapping visits merge", {}, {}, {{3, 2, 9}}},
        {"touching visits merge", {}, {}, {{3, 2, 9}}},
        {"apart they stay apart, lowest first", {}, {}, {{3, 1, 2}, {3, 5, 6}}},
        {"cut to the room", {}, {}, {{0, 0, 4}, {9, 95, 99}}},
    };
    const std::vector<std::vector<ColumnSpan>> added = {
        {{3, 5, 9}, {3, 2, 6}, {3, 4, 4}},
        {{3, 6, 9}, {3, 2, 5}},
        {{3, 5, 6}, {3, 1, 2}},
        {{-1, 0, 5}, {0, -7, 4}, {9, 95, 130}, {10, 1, 2}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ColumnCover cover;
        cover.reset(0, 9, 0, 99);
        cover.add(added[i]);
        std::vector<ColumnSpan> out;
        cover.spans(out);
        EXPECT_EQ(out, cases[i].spans) << cases[i].name;
    }
}

TEST(ColumnCover, CoversWhatTheStretchesPaintBothWays)
{
    // Many random stretches over a room of odd size (not whole words), against a plain set of
    // pixels: down the columns and across them the same pixels, each once.
    const int c0 = -3, c1 = 150, p0 = -5, p1 = 137;
    unsigned seed = 99;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    for (int round = 0; round < 20; ++round) {
        const int count = 1 + next(round < 10 ? 40 : 4000);
        std::vector<ColumnSpan> added;
        std::vector<std::vector<bool>> painted(size_t(c1 - c0 + 1), std::vector<bool>(size_t(p1 - p0 + 1)));
        for (int k = 0; k < count; ++k) {
            const int c = c0 - 2 + next(c1 - c0 + 5);
            const int a = p0 - 4 + next(p1 - p0 + 9);
            const int b = a + next(round % 2 ? 3 : 70);
            added.push_back({c, a, b});
            for (int p = std::max(a, p0); c >= c0 && c <= c1 && p <= std::min(b, p1); ++p)
                painted[size_t(c - c0)][size_t(p - p0)] = true;
        }
        ColumnCover cover;
        cover.reset(c0, c1, p0, p1);
        cover.add(added);
        std::vector<ColumnSpan> down, across;
        cover.spans(down);
        cover.spansAcross(across);
        std::vector<ColumnSpan> wantDown, wantAcross;
        for (int c = c0; c <= c1; ++c)
            for (int p = p0; p <= p1; ++p)
                if (painted[size_t(c - c0)][size_t(p - p0)] && (p == p0 || !painted[size_t(c - c0)][size_t(p - 1 - p0)])) {
                    int e = p;
                    while (e < p1 && painted[size_t(c - c0)][size_t(e + 1 - p0)])
                        ++e;
                    wantDown.push_back({c, p, e});
                }
        for (int p = p0; p <= p1; ++p)
            for (int c = c0; c <= c1; ++c)
                if (painted[size_t(c - c0)][size_t(p - p0)] && (c == c0 || !painted[size_t(c - 1 - c0)][size_t(p - p0)])) {
                    int e = c;
                    while (e < c1 && painted[size_t(e + 1 - c0)][size_t(p - p0)])
                        ++e;
                    wantAcross.push_back({p, c, e});
                }
        ASSERT_EQ(down, wantDown) << "round " << round;
        ASSERT_EQ(across, wantAcross) << "round " << round;
    }
}

TEST(ColumnSpans, ALineCoversWhatItsSegmentsCoverOneByOne)
{
    // Lines within the bounds and beyond them on every side, gentle and steep, each segment added
    // on its own: the same pixels as the whole line; a segment whose pixels are held already is
    // told so. (In the columns at the very bounds, where the line is cut, the whole line going out
    // and coming straight back joins the two places; those columns lie beyond what shows.)
    test::SeededNoise noise(3);
    // Columns -1 to `last`: a plot of 60 and one of 600, whose long segments soon pass over
    // columns held already.
    struct Line {
        const char* name;
        double uSpread, wSpread;
        int last;
    } lines[] = {{"short steps", 1.5, 2, 60},        {"across the bounds", 60, 40, 60},
                 {"far beyond them", 400, 300, 60}, {"across a wide plot", 600, 40, 600},
                 {"a band of a wide plot", 600, 10, 600}};
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        const SpanBounds bounds{-0.5, l.last + 0.5, -3, 40};
        const double middle = l.last / 2.0;
        std::vector<double> u(2000), w(2000);
        double pu = middle, pw = 20;
        for (size_t i = 0; i < u.size(); ++i) {
            pu = l.uSpread > 10 ? middle + l.uSpread * (noise() - 0.5) : pu + l.uSpread * (noise() - 0.5);
            pw = l.wSpread > 2 ? 20 + l.wSpread * (noise() - 0.5) : pw + l.wSpread * (noise() - 0.5);
            u[i] = pu;
            w[i] = pw;
        }
        ColumnCover whole, bySegment;
        for (ColumnCover* c : {&whole, &bySegment})
            c->reset(-1, l.last, -3, 40);
        ColumnSpans(u.data(), w.data(), int(u.size()), bounds, whole);
        int fresh = 0;
        for (size_t i = 1; i < u.size(); ++i) {
            fresh += AddSegment(u[i - 1], w[i - 1], u[i], w[i], bounds, bySegment);
            EXPECT_FALSE(AddSegment(u[i - 1], w[i - 1], u[i], w[i], bounds, bySegment));
        }
        std::vector<ColumnSpan> a, b;
        whole.spans(a);
        bySegment.spans(b);
        auto atTheBounds = [&](const ColumnSpan& s) { return s.column == -1 || s.column == l.last; };
        a.erase(std::remove_if(a.begin(), a.end(), atTheBounds), a.end());
        b.erase(std::remove_if(b.begin(), b.end(), atTheBounds), b.end());
        EXPECT_EQ(a, b);
        EXPECT_GT(fresh, 0);
        EXPECT_GT(whole.count(), 0);
    }
}

TEST(ColumnCover, ASegmentFromAHeldBlockAddsTheBarePixelsJustBeyondIt)
{
    // Pixels 4..59 of columns 8..55 held, the rest bare: a segment from inside that block out to
    // bare pixels is passed over where the block holds it and adds every pixel beyond, the first
    // column or pixel past the block's edge included, whichever way it runs and however steep.
    const SpanBounds bounds{0, 63.999, 0, 63.999};
    struct Case {
        double u0, w0, u1, w1;
    } cases[] = {{30, 30, 60.5, 31},   {30, 30, 56.2, 30.4}, {56.7, 20, 20, 21},    {30, 10, 3.5, 12},
                 {20.5, 5, 7.5, 6},    {30, 2, 60, 60},      {62, 63, 40, 1},       {9, 40, 56.01, 40}, 
                 {8.5, 33, 63, 33.01}, {50, 0.5, 57, 63.5},  {40.3, 17.7, 0.2, 62}, {55.5, 12, 56.5, 50},
                 {30, 30, 40, 2},      {30, 30, 20, 62},     {12, 50, 50, 61},      {50, 20, 12, 3.5},
                 {10, 4.2, 54, 3.9},   {54, 59.5, 10, 60.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u0 << "," << c.w0 << " to " << c.u1 << "," << c.w1);
        ColumnCover cover, want;
        for (ColumnCover* k : {&cover, &want})
            k->reset(0, 63, 0, 63);
        for (int col = 8; col <= 55; ++col) {
            AddSegment(col + 0.5, 4, col + 0.5, 59.5, bounds, cover);
            want.add({col, 4, 59});
        }
        // Segments within the block, enough that the cover looks at what it holds again.
        for (int i = 0; i < 200; ++i)
            EXPECT_FALSE(AddSegment(10 + i % 40, 5 + i % 50, 50 - i % 37, 58 - i % 53, bounds, cover));
        ASSERT_TRUE(cover.boxHeld(20, 10, 40, 50));
        const double u[] = {c.u0, c.u1}, w[] = {c.w0, c.w1};
        ColumnSpans(u, w, 2, bounds, want);
        EXPECT_TRUE(AddSegment(c.u0, c.w0, c.u1, c.w1, bounds, cover));
        std::vector<ColumnSpan> got, expected;
        cover.spans(got);
        want.spans(expected);
        EXPECT_EQ(got, expected);
    }
}

TEST(ColumnCover, ALineAddedSeveralColumnsAtAStepAddsWhatItsColumnsOneByOneAdd)
{
    // Where the processor takes several columns at a step, they must add exactly the pixels,
    // and tell exactly the news, of the columns taken one by one: lines gentle and steep, within
    // a word of pixels and across words, past the room's pixels on either side and narrowed
    // within it, over a cover partly held already, in a room whose first pixel is below zero
    // (so that the words' edges are not at whole multiples of the places).
    if (!ColumnCover::setWideSteps(true))
        GTEST_SKIP() << "this processor takes one column at a time only";
    test::SeededNoise noise(11);
    struct Kind {
        const char* name;
        double steepest;  // pixels across per column, either way
        int pLo, pHi;     // what the line is narrowed to
    } kinds[] = {{"flat and gentle", 0.5, -1000, 1000},    {"a few pixels a column", 6, -1000, 1000},
                 {"across words each column", 300, -1000, 1000}, {"narrowed within the room", 40, 20, 150},
                 {"narrowed to one pixel", 3, 77, 77},         {"past the room either side", 3000, -1000, 1000}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ColumnCover wide, single;
        for (ColumnCover* c : {&wide, &single}) {
            c->reset(-7, 300, -70, 190);
            c->forSegments();
        }
        for (int i = 0; i < 300; ++i) {
            // Some of the room held already, in the same places in both.
            if (i % 3 == 0) {
                const int col = -7 + int(noise() * 308), a = -70 + int(noise() * 261);
                const ColumnSpan held{col, a, a + int(noise() * 90)};
                wide.add(held);
                single.add(held);
            }
            int from = -10 + int(noise() * 320), to = from + int(noise() * 40) - 3;
            if (i % 7 == 0)
                to = from + int(noise() * 300);  // long ones, most of them taken at steps
            const double u0 = from - noise(), w0 = -70 + noise() * 261;
            const double slope = kind.steepest * (2 * noise() - 1);
            ColumnCover::setWideSteps(true);
            const bool wideNews = wide.addLine(from, to, u0, w0, slope, kind.pLo, kind.pHi);
            ColumnCover::setWideSteps(false);
            const bool singleNews = single.addLine(from, to, u0, w0, slope, kind.pLo, kind.pHi);
            ASSERT_EQ(wideNews, singleNews) << "line " << i;
            std::vector<ColumnSpan> a, b;
            wide.spans(a);
            single.spans(b);
            ASSERT_EQ(a, b) << "line " << i;
        }
        EXPECT_GT(wide.count(), 2000);
    }
    ColumnCover::setWideSteps(true);
}

TEST(ColumnSpans, ASegmentCutToABoxKeepsItsLineWhateverHowFarAnEndLies)
{
    // The box 0..100 by 0..50. Each segment from a point inside to one far beyond it (either
    // way) and back is cut where its own line meets the edge: the far end moved to the edge,
    // the near one left as it is.
    struct Case {
        double au, aw, bu, bw;
        double wantU, wantW;  // where the far end comes to
    };
    std::vector<Case> cases;
    for (const double far : {1E6, 1E15, 1E20, 1E38, 1E43}) {
        // Out across the box (w), a pixel along (u) on the way.
        cases.push_back({40, 20, 41, far, 40 + 30 / (far - 20), 50});
        cases.push_back({40, 20, 41, -far, 40 + 20 / (far + 20), 0});
        // Out along it (u), rising by 10 on the way.
        cases.push_back({60, 30, far, 40, 100, 30 + 400 / (far - 60)});
        cases.push_back({60, 30, -far, 40, 0, 30 + 600 / (far + 60)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bu << ", " << c.bw);
        for (const bool outward : {true, false}) {
            double au = outward ? c.au : c.bu, aw = outward ? c.aw : c.bw;
            double bu = outward ? c.bu : c.au, bw = outward ? c.bw : c.aw;
            ASSERT_TRUE(CutSegmentToBox(au, aw, bu, bw, 0, 100, 0, 50));
            const double nearU = outward ? au : bu, nearW = outward ? aw : bw;
            const double farU = outward ? bu : au, farW = outward ? bw : aw;
            EXPECT_EQ(nearU, c.au);
            EXPECT_EQ(nearW, c.aw);
            EXPECT_NEAR(farU, c.wantU, 1E-9);
            EXPECT_NEAR(farW, c.wantW, 1E-9);
        }
    }
    // Both ends far on either side: the part across the box, on the line through them.
    double au = 50, aw = -1E38, bu = 52, bw = 1E38;
    ASSERT_TRUE(CutSegmentToBox(au, aw, bu, bw, 0, 100, 0, 50));
    EXPECT_NEAR(au, 51, 1E-6);
    EXPECT_EQ(aw, 0);
    EXPECT_NEAR(bu, 51, 1E-6);
    EXPECT_EQ(bw, 50);
    // Beyond a corner and past it: nothing.
    au = -1E38, aw = -1, bu = 1E38, bw = -2;
    EXPECT_FALSE(CutSegmentToBox(au, aw, bu, bw, 0, 100, 0, 50));
}

} // namespace
} // namespace qm

namespace qm {
namespace {

TEST(RowCover, AShapeStampedIsItsStretchesAddedOneByOne)
{
    // A ring 5 columns wide and 9 pixels down, stamped all over a room and past each of its
    // edges; its rows are the masks, its stretches down the columns what is added.
    const std::vector<ColumnSpan> runs = {{0, 2, 6}, {1, 1, 1}, {1, 7, 7}, {2, 0, 0}, {2, 8, 8}, {3, 1, 1}, {3, 7, 7}, {4, 2, 6}};
    std::vector<std::uint64_t> masks(9, 0);
    for (const ColumnSpan& r : runs)
        for (int p = r.from; p <= r.to; ++p)
            masks[size_t(p)] |= std::uint64_t(1) << r.column;
    // Rooms narrower and wider than a word, and one whose edge falls inside a word.
    for (const int columns : {40, 64, 130}) {
        SCOPED_TRACE(columns);
        RowCover stamped, added;
        ColumnCover expected;
        stamped.reset(-5, columns - 6, -3, 30);
        added.reset(-5, columns - 6, -3, 30);
        expected.reset(-5, columns - 6, -3, 30);
        for (int x = -70; x <= columns + 2; x += 3)
            for (int y = -12; y <= 35; y += 5) {
                stamped.stamp(x, y, masks.data(), int(masks.size()));
                for (const ColumnSpan& r : runs) {
                    added.add(ColumnSpan{x + r.column, y + r.from, y + r.to});
                    expected.add(ColumnSpan{x + r.column, y + r.from, y + r.to});
                }
            }
        std::vector<ColumnSpan> want, a, b;
        expected.spansAcross(want);
        auto read = [](const RowCover& c, std::vector<ColumnSpan>& out) {
            c.forEachSpanAcross(c.firstPixel(), c.lastPixel(), [&](int p, int from, int to) { out.push_back({p, from, to}); });
        };
        read(stamped, a);
        read(added, b);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(a, want);
        EXPECT_EQ(b, want);
        EXPECT_EQ(stamped.spansAcross(), (long long)want.size());
        // Nothing is set past the room's last column, where a row's last word reaches beyond it.
        for (int p = stamped.firstPixel(); p <= stamped.lastPixel(); ++p) {
            const std::uint64_t* row = stamped.acrossRow(p);
            ASSERT_NE(row, nullptr);
            if (columns % 64) {
                EXPECT_EQ(row[stamped.acrossWords() - 1] >> (columns % 64), 0U);
            }
        }
    }
}

TEST(RowCover, WhatIsTakenOutIsWhatWasStampedAndTheRoomIsLeftClear)
{
    // A room of 200 columns (its edge inside a word) whose first column is not a word's; each
    // box, inside a word, across several, at either edge or past them, takes out exactly the
    // stretches inside it, and the room is then clear for the next.
    RowCover room;
    room.reset(-37, 162, -4, 60);
    const std::vector<QRect> boxes = {QRect(3, 2, 10, 5), QRect(20, 0, 100, 40), QRect(-37, -4, 200, 65),
                                      QRect(150, 50, 40, 40), QRect(-60, -10, 30, 10)};
    for (const QRect& box : boxes) {
        SCOPED_TRACE(box.left());
        room.resetTaken(-37, 162, -4, 60);
        std::vector<ColumnSpan> want;
        for (int y = box.top(); y <= box.bottom(); y += 3)
            for (int x = box.left(); x <= box.right(); x += 7) {
                room.add(ColumnSpan{x, y, std::min(y + 1, box.bottom())});
                if (x >= -37 && x <= 162)
                    for (int p = std::max(y, -4); p <= std::min({y + 1, box.bottom(), 60}); ++p)
                        want.push_back({p, x, x});
            }
        std::sort(want.begin(), want.end(), [](const ColumnSpan& a, const ColumnSpan& b) {
            return std::tie(a.column, a.from) < std::tie(b.column, b.from);
        });
        RowCover taken;
        room.takeInto(taken, box.left(), box.right(), box.top(), box.bottom());
        std::vector<ColumnSpan> got;
        taken.forEachSpanAcross(taken.firstPixel(), taken.lastPixel(), [&](int p, int from, int to) {
            for (int c = from; c <= to; ++c)
                got.push_back({p, c, c});
        });
        EXPECT_EQ(got, want);
        EXPECT_EQ(taken.spansAcross(), (long long)want.size());
        EXPECT_EQ(room.spansAcross(), 0);
        if (!want.empty()) {
            // No larger than the rows and the words of the box.
            EXPECT_GE(taken.firstPixel(), std::max(box.top(), -4));
            EXPECT_LE(taken.lastPixel(), std::min(box.bottom(), 60));
            EXPECT_LE(taken.acrossWords(), (box.width() + 126) / 64 + 1);
        }
    }
}

} // namespace
} // namespace qm
