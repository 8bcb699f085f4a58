#include "plotting/CurveDecimation.h"
#include "plotting/SeededNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace qm {
namespace curve_decimation_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// True when every output point is an input point and the curve keeps record order: a point may
// come before an earlier one only inside one run (consecutive input points of one pixel column),
// whose stroke may be drawn either way.
bool keepsRecordOrder(const std::vector<double>& k, const std::vector<double>& v,
                      const std::vector<double>& ik, const std::vector<double>& iv, const CurveView& view)
{
    std::map<std::pair<double, double>, int> where;
    for (size_t i = 0; i < ik.size(); ++i)
        where.emplace(std::make_pair(ik[i], iv[i]), int(i));
    std::vector<int> columns(ik.size());
    ComputeColumns(view, ik.data(), 0, int(ik.size()), columns.data());
    int previous = -1;
    for (size_t i = 0; i < k.size(); ++i) {
        if (std::isnan(k[i]))
            continue;
        const auto it = where.find({k[i], v[i]});
        if (it == where.end())
            return false;
        const int at = it->second;
        if (previous >= 0 && at < previous) {
            for (int j = at; j <= previous; ++j)
                if (columns[size_t(j)] != columns[size_t(at)] || std::isnan(iv[size_t(j)]))
                    return false;
        }
        previous = at;
    }
    return true;
}

// Two thinned curves alike point for point, the gaps where gaps are.
void expectSameCurve(const std::vector<double>& ak, const std::vector<double>& av, const std::vector<double>& bk,
                     const std::vector<double>& bv)
{
    ASSERT_EQ(ak.size(), bk.size());
    for (size_t i = 0; i < ak.size(); ++i) {
        EXPECT_TRUE(ak[i] == bk[i] || (std::isnan(ak[i]) && std::isnan(bk[i])));
        EXPECT_TRUE(av[i] == bv[i] || (std::isnan(av[i]) && std::isnan(bv[i])));
    }
}

TEST(CurveDecimation, ATimeSeriesKeepsEveryColumnsExtremes)
{
    // 100,000 points over 1000 pixel columns: 100 points a column, a sawtooth in each.
    const int n = 100000;
    std::vector<double> k(n), v(n);
    for (int i = 0; i < n; ++i) {
        k[i] = i / 100.0;                    // 0 .. 1000 minutes
        v[i] = (i % 100) * ((i / 100) % 2 ? 1.0 : -1.0);
    }
    const CurveView view{0, 1000, 1000};
    std::vector<double> ok, ov;
    DecimateCurve(k.data(), v.data(), n, view, ok, ov);
    // Two points a column (lowest and highest), and the curve's first and last point.
    EXPECT_LE(int(ok.size()), 2 * 1001 + 2);
    EXPECT_TRUE(keepsRecordOrder(ok, ov, k, v, view));
    EXPECT_EQ(ok.front(), 0);
    EXPECT_EQ(ok.back(), k.back());
    // Column c holds points 100c..100c+99; its lowest and highest values must be drawn.
    for (int c : {0, 1, 500, 999}) {
        const double lo = c % 2 ? 0 : -99, hi = c % 2 ? 99 : 0;
        bool haveLo = false, haveHi = false;
        for (size_t i = 0; i < ok.size(); ++i) {
            if (ok[i] >= c && ok[i] < c + 1) {
                haveLo |= ov[i] == lo;
                haveHi |= ov[i] == hi;
            }
        }
        EXPECT_TRUE(haveLo && haveHi) << c;
    }
}

TEST(CurveDecimation, ADepthProfileKeepsBothWays)
{
    // Down to 100 m and back up: the key (depth) runs both ways; record order is kept.
    std::vector<double> k, v;
    for (int i = 0; i <= 20000; ++i) {
        k.push_back(i / 200.0);
        v.push_back(1.0);
    }
    for (int i = 20000; i >= 0; --i) {
        k.push_back(i / 200.0);
        v.push_back(2.0);
    }
    const CurveView view{0, 100, 500};
    std::vector<double> ok, ov;
    DecimateCurve(k.data(), v.data(), int(k.size()), view, ok, ov);
    EXPECT_LE(int(ok.size()), 2 * 2 * 501 + 2);
    EXPECT_TRUE(keepsRecordOrder(ok, ov, k, v, view));
    EXPECT_EQ(ov.front(), 1.0);
    EXPECT_EQ(ov.back(), 2.0);
    EXPECT_EQ(ok.back(), 0.0);
    EXPECT_NE(std::find(ok.begin(), ok.end(), 100.0), ok.end());
}

struct RunCase {
    const char* name;
    std::vector<double> keys, values;
    CurveView view;
    std::vector<int> drawn;  // indexes of the input points drawn, -1 for a gap marker
};

TEST(CurveDecimation, ARunIsDrawnByItsFirstLowestHighestAndLastPointInRecordOrder)
{
    // Twelve points in one column and ten in the next: long runs are taken in blocks.
    std::vector<double> longKeys, longValues;
    for (int i = 0; i < 12; ++i) {
        longKeys.push_back(0.05 * i);
        longValues.push_back(std::vector<double>{3, 5, 7, 2, 9, 4, 8, 1, 6, 0, 9, 5}[size_t(i)]);
    }
    for (int j = 0; j < 10; ++j) {
        longKeys.push_back(1 + 0.05 * j);
        longValues.push_back(std::vector<double>{5, 4, 3, 2, 1, 2, 3, 4, 5, 6}[size_t(j)]);
    }
    std::vector<double> gapKeys;
    for (int i = 0; i < 12; ++i)
        gapKeys.push_back(0.05 * i);
    const CurveView ten{0, 10, 10};
    const std::vector<RunCase> cases = {
        {"first, highest, lowest, last", {0.1, 0.2, 0.3, 0.4, 0.5}, {5, 9, 1, 7, 6}, ten, {0, 1, 2, 4}},
        {"a point that is two of them is drawn once", {0.1, 0.2, 0.3}, {1, 5, 9}, ten, {0, 2}},
        {"one point a column stays as it is", {0.5, 1.5, 2.5}, {3, 1, 2}, ten, {0, 1, 2}},
        {"of equal extremes the earliest is drawn", {0.1, 0.2, 0.3, 0.4, 0.5}, {4, 2, 8, 2, 8}, ten, {0, 1, 2, 4}},
        // Column 0: lowest 0 at 9, highest 9 first at 4; column 1: lowest at 14, highest is last.
        {"long runs", longKeys, longValues, ten, {0, 4, 9, 11, 12, 16, 21}},
        // Point 4 failed: the run stops before it and starts again after it.
        {"a gap inside a run", gapKeys, {2, 4, 6, 8, kNaN, 3, 9, 1, 5, 7, 0.5, 6}, ten, {0, 3, -1, 5, 6, 10, 11}},
        // The axis runs from 10 down to 0: a key of exactly 9 begins the second column.
        {"a reversed axis", {9.9, 9.8, 9.5, 9.2, 9.0, 8.9, 8.5}, {1, 2, 6, 3, 4, 0, 5}, CurveView{10, 0, 10},
         {0, 2, 3, 4, 5, 6}},
    };
    for (const RunCase& c : cases) {
        std::vector<double> ok, ov;
        DecimateCurve(c.keys.data(), c.values.data(), int(c.keys.size()), c.view, ok, ov);
        ASSERT_EQ(ok.size(), c.drawn.size()) << c.name;
        for (size_t i = 0; i < c.drawn.size(); ++i) {
            const int at = c.drawn[i];
            if (at < 0) {
                EXPECT_TRUE(std::isnan(ok[i]) && std::isnan(ov[i])) << c.name << " " << i;
                continue;
            }
            EXPECT_EQ(ok[i], c.keys[size_t(at)]) << c.name << " " << i;
            EXPECT_EQ(ov[i], c.values[size_t(at)]) << c.name << " " << i;
        }
    }
}

TEST(CurveDecimation, AgreesWithGoingThroughThePointsOneByOne)
{
    // Runs of 1 to 40 points in random columns, equal values, and failed values here and there:
    // the thinning must keep exactly each run's first, earliest lowest, earliest highest and last
    // point, with one gap marker between the runs on both sides of failed values.
    unsigned seed = 99;
    auto next = [&](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::vector<double> k, v;
    int column = 50;
    while (k.size() < 20000) {
        column = std::max(0, std::min(99, column + int(next(5)) - 2));
        const unsigned length = 1 + next(40);
        for (unsigned j = 0; j < length; ++j) {
            k.push_back(column + (j + 0.5) / (length + 1));
            v.push_back(next(50) == 0 ? kNaN : double(next(9)));
        }
    }
    const CurveView view{0, 100, 100};
    std::vector<double> ek, ev;  // worked out point by point
    int runs = 0;
    bool gap = false;
    for (size_t i = 0; i < k.size();) {
        if (std::isnan(v[i])) {
            gap = true;
            ++i;
            continue;
        }
        size_t end = i, lo = i, hi = i;
        while (end < k.size() && !std::isnan(v[end]) && std::floor(k[end]) == std::floor(k[i])) {
            lo = v[end] < v[lo] ? end : lo;
            hi = v[end] > v[hi] ? end : hi;
            ++end;
        }
        if (gap && !ek.empty()) {
            ek.push_back(kNaN);
            ev.push_back(kNaN);
        }
        gap = false;
        ++runs;
        size_t last = k.size();
        for (size_t at : {i, std::min(lo, hi), std::max(lo, hi), end - 1}) {
            if (at == last)
                continue;
            last = at;
            ek.push_back(k[at]);
            ev.push_back(v[at]);
        }
        i = end;
    }
    CurveDecimator d;
    d.reset(view);
    d.append(k.data(), v.data(), 0, int(k.size()));
    std::vector<double> ok, ov;
    d.result(ok, ov);
    ASSERT_EQ(ok.size(), ek.size());
    for (size_t i = 0; i < ok.size(); ++i) {
        ASSERT_TRUE(ok[i] == ek[i] || (std::isnan(ok[i]) && std::isnan(ek[i]))) << i;
        ASSERT_TRUE(ov[i] == ev[i] || (std::isnan(ov[i]) && std::isnan(ev[i]))) << i;
    }
    // The runs, counted all at once or carried on in pieces.
    std::vector<int> columns(k.size());
    ComputeColumns(view, k.data(), 0, int(k.size()), columns.data());
    EXPECT_EQ(CountRuns(columns.data(), v.data(), 0, int(k.size())), runs);
    int counted = 0;
    for (int from = 0; from < int(k.size()); from += 53)
        counted += CountRuns(columns.data(), v.data(), from, std::min(int(k.size()), from + 53));
    EXPECT_EQ(counted, runs);
}

TEST(CurveDecimation, ColumnsAreTheScreensPixelColumnsEitherWay)
{
    struct Case {
        CurveView view;
        std::vector<double> keys;
        std::vector<int> columns;
    };
    const std::vector<Case> cases = {
        {{0, 10, 10}, {0, 0.99, 1, 9.99, 10, -0.01, 11, kNaN}, {0, 0, 1, 9, 10, -1, 10, kNoColumn}},
        {{10, 0, 10}, {10, 9.5, 9, 0.01, 0, 10.5, -1, kNaN}, {0, 0, 1, 9, 10, -1, 10, kNoColumn}},
        {{-5, 5, 20}, {-5, -4.75, 0, 4.9}, {0, 0, 10, 19}},
    };
    for (const Case& c : cases) {
        std::vector<int> columns(c.keys.size());
        ComputeColumns(c.view, c.keys.data(), 0, int(c.keys.size()), columns.data());
        EXPECT_EQ(columns, c.columns) << c.view.keyLo << ".." << c.view.keyHi;
    }
}

TEST(CurveDecimation, GapsStayGaps)
{
    std::vector<double> k, v;
    for (int i = 0; i < 30; ++i) {
        k.push_back(i);
        v.push_back(i == 10 || i == 11 ? kNaN : double(i));
    }
    k[20] = kNaN;  // a point without X is a gap for the curve too
    for (int pixels : {1000, 3}) {  // every point its own column, and everything in few columns
        std::vector<double> ok, ov;
        DecimateCurve(k.data(), v.data(), int(k.size()), CurveView{0, 29, pixels}, ok, ov);
        int gaps = 0;
        for (size_t i = 0; i < ok.size(); ++i) {
            if (std::isnan(ok[i])) {
                ++gaps;
                ASSERT_GT(i, 0u);
                ASSERT_LT(i + 1, ok.size());
                // The points on both sides of each break belong to the two sides of a gap.
                EXPECT_TRUE((ov[i - 1] == 9 && ov[i + 1] == 12) || (ov[i - 1] == 19 && ov[i + 1] == 21))
                    << pixels << " " << ov[i - 1] << " " << ov[i + 1];
            }
        }
        EXPECT_EQ(gaps, 2) << pixels;
    }
}

TEST(CurveDecimation, CarryingOnGivesTheSameAsAllAtOnce)
{
    const int n = 5000;
    std::vector<double> k(n), v(n);
    for (int i = 0; i < n; ++i) {
        k[i] = i * 0.1;
        v[i] = std::sin(i * 0.37) + (i % 97 == 0 ? kNaN : 0.0);
    }
    const CurveView view{0, 500, 300};
    CurveDecimator whole;
    whole.reset(view);
    whole.append(k.data(), v.data(), 0, n);
    CurveDecimator parts;
    parts.reset(view);
    for (int from = 0; from < n; from += 37)
        parts.append(k.data(), v.data(), from, std::min(n, from + 37));
    std::vector<double> ak, av, bk, bv;
    whole.result(ak, av);
    parts.result(bk, bv);
    ASSERT_NO_FATAL_FAILURE(expectSameCurve(ak, av, bk, bv));
    EXPECT_EQ(parts.consumed(), n);
}

TEST(CurveDecimation, AHoveringCurveIsHeldToTheBudget)
{
    // The key steps across a column boundary at every point: every run is one point long.
    const int n = 100000;
    std::vector<double> k(n), v(n);
    for (int i = 0; i < n; ++i) {
        k[i] = 50.0 + (i % 2 ? 0.15 : -0.15);
        v[i] = i;
    }
    const CurveView view{0, 100, 400};
    std::vector<double> ok, ov;
    DecimateCurve(k.data(), v.data(), n, view, ok, ov);
    EXPECT_LE(int(ok.size()), CurvePointBudget(view) + 4);
    EXPECT_TRUE(keepsRecordOrder(ok, ov, k, v, view));
    EXPECT_EQ(ov.front(), 0);
    EXPECT_EQ(ov.back(), n - 1);
}

TEST(CurveDecimation, PointsOffScreenShareAColumnAtEachEnd)
{
    // Zoomed in on 40..60 of 0..100: what lies left and right of the view costs a few points.
    const int n = 10000;
    std::vector<double> k(n), v(n);
    for (int i = 0; i < n; ++i) {
        k[i] = i * 0.01;
        v[i] = i % 7;
    }
    std::vector<double> ok, ov;
    DecimateCurve(k.data(), v.data(), n, CurveView{40, 60, 200}, ok, ov);
    int left = 0, right = 0;
    for (double x : ok) {
        left += x < 40;
        right += x > 60.01;
    }
    EXPECT_LE(left, 4);
    EXPECT_LE(right, 4);
}

} // namespace curve_decimation_test
} // namespace qm

namespace qm {
namespace cover_thinning_test {

using curve_decimation_test::expectSameCurve;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A plot of 300 x 200 pixels at (50, 20), keys 0..60 along u and values 0..1 across w, as a
// chart maps them; markers in cells of `cell` pixels (0: none).
CurvePixels plotPixels(double cell = 0)
{
    CurvePixels px;
    px.k0 = 20;
    px.kLower = 0;
    px.ks = 300.0 / 60;
    px.v0 = 250;
    px.vLower = 0;
    px.vs = -200;
    px.bounds = SpanBounds{18, 322, 48, 252};
    px.uWideLo = -1200, px.uWideHi = 1530, px.wWideLo = -810, px.wWideHi = 1060;
    px.markerCell = cell;
    px.uClipLo = 20, px.uClipHi = 320, px.wClipLo = 50, px.wClipHi = 250;
    return px;
}

// The pixels the line through the points paints, as the chart fills them.
std::vector<ColumnSpan> painted(const CurvePixels& px, const std::vector<double>& k, const std::vector<double>& v)
{
    std::vector<double> u(k.size()), w(k.size());
    for (size_t i = 0; i < k.size(); ++i) {
        u[i] = px.k0 + (k[i] - px.kLower) * px.ks;
        w[i] = px.v0 + (v[i] - px.vLower) * px.vs;
    }
    ColumnCover cover;
    cover.reset(int(std::floor(px.bounds.uLo)), int(std::floor(px.bounds.uHi)), int(std::floor(px.bounds.wLo)),
                int(std::floor(px.bounds.wHi)));
    ColumnSpans(u.data(), w.data(), int(u.size()), px.bounds, cover);
    std::vector<ColumnSpan> out;
    cover.spans(out);
    return out;
}

struct Shape {
    const char* name;
    std::vector<double> keys, values;
};

std::vector<Shape> shapes()
{
    test::SeededNoise noise(11);
    std::vector<Shape> out;
    auto add = [&](const char* name, int n, auto key, auto value) {
        Shape s{name, {}, {}};
        for (int i = 0; i < n; ++i) {
            s.keys.push_back(key(i));
            s.values.push_back(value(i));
        }
        out.push_back(std::move(s));
    };
    auto cast = [&](int i) { const int t = i % 400; return (t < 200 ? t : 400 - t) * 0.3 + 0.04 * noise(); };
    add("repeated casts", 20000, cast, [&](int i) { return 0.5 + 0.3 * std::sin(cast(i) * 0.1 + i / 400 * 0.4); });
    add("legs of noise", 20000, cast, [&](int) { return 0.2 + 0.5 * noise(); });
    add("a depth of no pattern", 3000, [&](int) { return 60 * noise(); }, [&](int) { return noise(); });
    add("a spike", 20000, cast, [&](int i) { return i == 9001 ? 0.99 : 0.4 + 0.01 * noise(); });
    // Casts slow enough for several points a pixel column, in a band three pixels across, left
    // now and then by a pixel on either side: the one segment that paints such a pixel lies
    // within a column the band has filled.
    auto slow = [&](int i) { const int t = i % 2000; return (t < 1000 ? t : 2000 - t) * 0.03; };
    add("a narrow band left by a pixel", 20000, slow, [&](int i) {
        return i % 499 == 0 ? 0.4945 : i % 503 == 0 ? 0.5125 : 0.5 + 0.01 * noise();
    });
    // Legs along the room's edges, most of each leg's segments past an edge, so that the
    // thinning looks at them ahead: in every ten points three within the last pixel across
    // (past the last place the plot reaches) and the others above it; then two in the last
    // column, one within the pixels and one above them, the others past the columns; the same
    // in the first column and below; last, noise within the plot. A segment within the room's
    // last pixel or column paints there; one past them paints nothing.
    add("along the edges of the room, within and past them", 5000,
        [&](int i) {
            const int leg = i / 1000, k = i % 10;
            const double u = leg == 0 ? 20.2 + 3 * (i / 10) + (k < 3 ? 1.3 * k : 2.85 + 0.02 * (k - 3))
                : leg == 1            ? (k < 2 ? 321.2 + 0.4 * k + 0.3 * noise() : 322.5 + 0.5 * k)
                : leg == 2            ? (k < 2 ? 18.2 + 0.4 * k + 0.3 * noise() : 17.5 - 0.8 * (k - 2))
                                      : 20 + 0.15 * (i - 3000);
            return (u - 20) / 5;
        },
        [&](int i) {
            const int leg = i / 1000, k = i % 10;
            const double w = leg == 0 ? (k < 3 ? 252.2 + 0.6 * noise() : 260 + 40 * noise())
                : leg == 1            ? (k == 0 ? 180 + 40 * noise() : 260 + 40 * noise())
                : leg == 2            ? (k == 0 ? 80 + 40 * noise() : 40 - 30 * noise())
                                      : 60 + 180 * noise();
            return (250 - w) / 200;
        });
    add("gaps and isolated values", 20000, cast, [&](int i) { return i % 100 == 0 || i % 1000 < 500 ? 0.5 + 0.2 * noise() : kNaN; });
    add("beyond the plot and far off", 5000, [&](int i) { return -30 + 120 * noise() + (i % 997 == 0 ? 1E+6 : 0); },
        [&](int) { return -0.5 + 2 * noise(); });
    return out;
}

TEST(CoverThinning, TheSegmentsKeptPaintWhatTheWholeLinePaintsInRecordOrder)
{
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const CurvePixels px = plotPixels();
        CoverThinner t;
        t.reset(px, true);
        t.append(s.keys.data(), s.values.data(), 0, int(s.keys.size()));
        std::vector<double> k, v;
        t.result(k, v);
        EXPECT_EQ(painted(px, k, v), painted(px, s.keys, s.values));
        EXPECT_LT(k.size(), s.keys.size());
        // Every point drawn is one of the records, in their order, and two are joined only where
        // they follow each other.
        size_t at = 0;
        bool joined = false;
        for (size_t i = 0; i < k.size(); ++i) {
            if (std::isnan(k[i])) {
                joined = false;
                continue;
            }
            const size_t from = at;
            while (at < s.keys.size() && !(s.keys[at] == k[i] && s.values[at] == v[i]))
                ++at;
            ASSERT_LT(at, s.keys.size()) << i;
            if (joined) {
                ASSERT_EQ(at, from) << i;
            }
            joined = true;
            ++at;
        }
    }
}

TEST(CoverThinning, CarryingOnGivesTheSameAsAllAtOnce)
{
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(s.name);
        const int n = int(s.keys.size());
        CoverThinner whole, parts;
        whole.reset(plotPixels(4), true);
        parts.reset(plotPixels(4), true);
        whole.append(s.keys.data(), s.values.data(), 0, n);
        for (int from = 0; from < n; from += 333)
            parts.append(s.keys.data(), s.values.data(), from, std::min(n, from + 333));
        std::vector<double> ak, av, bk, bv;
        whole.result(ak, av);
        parts.result(bk, bv);
        ASSERT_NO_FATAL_FAILURE(expectSameCurve(ak, av, bk, bv));
        EXPECT_EQ(parts.consumed(), n);
    }
}

TEST(CoverThinning, IsolatedValuesDrawNoLineAndAMarkerACell)
{
    // One value in 100 between gaps, 100,000 of them: a line through them draws nothing; their
    // markers are the first point in each cell, as drawing them all would show.
    const int n = 10000000 / 100 * 2;
    std::vector<double> k(static_cast<size_t>(n)), v(static_cast<size_t>(n));
    unsigned seed = 5;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        k[size_t(i)] = 60.0 * (i % 2000) / 2000;
        v[size_t(i)] = i % 2 ? kNaN : double((seed >> 16) & 0x7fff) / 32768.0;
    }
    CoverThinner lines;
    lines.reset(plotPixels(), true);
    lines.append(k.data(), v.data(), 0, n);
    EXPECT_EQ(lines.size(), 0);

    const double cell = 6;
    CoverThinner markers;
    markers.reset(plotPixels(cell), false);
    markers.append(k.data(), v.data(), 0, n);
    std::vector<double> mk, mv;
    markers.result(mk, mv);
    const CurvePixels px = plotPixels(cell);
    std::map<std::pair<int, int>, std::pair<double, double>> first;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(v[size_t(i)]))
            continue;
        const double u = px.k0 + k[size_t(i)] * px.ks, w = px.v0 + v[size_t(i)] * px.vs;
        if (u >= px.uClipLo && u <= px.uClipHi && w >= px.wClipLo && w <= px.wClipHi)
            first.emplace(std::make_pair(int((u - px.uClipLo) / cell), int((w - px.wClipLo) / cell)),
                          std::make_pair(k[size_t(i)], v[size_t(i)]));
    }
    std::vector<std::pair<double, double>> kept;
    for (size_t i = 0; i < mk.size(); ++i)
        if (!std::isnan(mk[i]))
            kept.emplace_back(mk[i], mv[i]);
    EXPECT_EQ(kept.size(), first.size());
    for (const auto& [cellAt, point] : first)
        EXPECT_NE(std::find(kept.begin(), kept.end(), point), kept.end());
    EXPECT_LE(int(kept.size()), (300 / 6 + 1) * (200 / 6 + 1));
}

TEST(CoverThinning, MarkerCellsFoundSeveralAtAStepAreThoseFoundOneByOneAndFirstInEachCellIsTold)
{
    // Every shape, and places on the cells' edges, a hair either side, outside the marked
    // area, without a value and beyond all scale; with the line and without. Both ways keep the
    // same points, and the points told first in their cells are those of the whole curve.
    const bool wideOnHere = ColumnCover::setWideSteps(true);
    std::vector<Shape> all = shapes();
    Shape edges{"cell edges", {}, {}};
    const double cell = 4.5;
    const CurvePixels px = plotPixels(cell);
    test::SeededNoise noise(3);
    for (int i = 0; i < 20000; ++i) {
        // u = 20 + 5 k, w = 250 - 200 v: a place m cells from the area's corner and a hair off.
        const double hair = (i % 3 - 1) * 1e-9;
        const double u = px.uClipLo + int(noise() * 70) * cell + hair, w = px.wClipLo + int(noise() * 46) * cell - hair;
        edges.keys.push_back(i % 211 == 0 ? kNaN : (u - px.k0) / px.ks);
        edges.values.push_back(i % 307 == 0 ? 1E300 : i % 401 == 0 ? -0.3 : (w - px.v0) / px.vs);
    }
    all.push_back(edges);
    for (const Shape& s : all) {
        for (bool line : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.name << (line ? ", line and markers" : ", markers"));
            const int n = int(s.keys.size());
            CoverThinner wide, single;
            ColumnCover::setWideSteps(true);
            wide.reset(px, line);
            wide.append(s.keys.data(), s.values.data(), 0, n);
            ColumnCover::setWideSteps(false);
            single.reset(px, line);
            for (int from = 0; from < n; from += 1000)
                single.append(s.keys.data(), s.values.data(), from, std::min(n, from + 1000));
            ASSERT_NO_FATAL_FAILURE(expectSameCurve(wide.keys(), wide.values(), single.keys(), single.values()));
            ASSERT_TRUE(wide.firstsInCells() && single.firstsInCells());
            EXPECT_EQ(*wide.firstsInCells(), *single.firstsInCells());

            // The first point of each cell, of all of them.
            std::map<std::pair<long long, long long>, std::pair<double, double>> first;
            for (int i = 0; i < n; ++i) {
                const double u = px.k0 + (s.keys[size_t(i)] - px.kLower) * px.ks;
                const double w = px.v0 + (s.values[size_t(i)] - px.vLower) * px.vs;
                if (u >= px.uClipLo && u <= px.uClipHi && w >= px.wClipLo && w <= px.wClipHi)
                    first.emplace(std::make_pair((long long)((u - px.uClipLo) / cell), (long long)((w - px.wClipLo) / cell)),
                                  std::make_pair(s.keys[size_t(i)], s.values[size_t(i)]));
            }
            std::set<std::pair<double, double>> told, want;
            const std::vector<std::uint8_t>& firsts = *wide.firstsInCells();
            ASSERT_EQ(firsts.size(), wide.keys().size());
            for (size_t i = 0; i < firsts.size(); ++i)
                if (firsts[i])
                    told.emplace(wide.keys()[i], wide.values()[i]);
            for (const auto& [at, point] : first)
                want.insert(point);
            EXPECT_EQ(told, want);
            EXPECT_GT(want.size(), 20u);
        }
    }
    ColumnCover::setWideSteps(wideOnHere);
}

TEST(CoverThinning, ADepthOfNoPatternIsWorkedOutWholeWithItsSpike)
{
    // Every segment crosses much of the plot, over columns mostly held already, and one record
    // far out: the segments kept paint what all of them paint, the spike's two included.
    test::SeededNoise noise(17);
    const int n = 200000;
    std::vector<double> k(static_cast<size_t>(n)), v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        k[size_t(i)] = 60 * noise();
        v[size_t(i)] = i == n - 5000 ? 0.97 : 0.3 + 0.4 * noise();
    }
    const CurvePixels px = plotPixels();
    CoverThinner t;
    t.reset(px, true);
    t.append(k.data(), v.data(), 0, n);
    std::vector<double> tk, tv;
    t.result(tk, tv);
    EXPECT_EQ(painted(px, tk, tv), painted(px, k, v));
    EXPECT_NE(std::find(tv.begin(), tv.end(), 0.97), tv.end());
    EXPECT_LT(int(tk.size()), n / 4);
}

} // namespace cover_thinning_test
} // namespace qm
