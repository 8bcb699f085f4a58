#include "plotting/ChartProcedures.h"
#include "plotting/ChartZoom.h"
#include "plotting/LiveChartFeed.h"
#include "plotting/ColumnSpans.h"
#include "plotting/CurveDecimation.h"
#include "plotting/SeededNoise.h"
#include "plotting/gui/ChartPicture.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/ThinCurve.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTest>
#include "plotting/gui/QCustomPlotHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

class LiveChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = QLocale();
        QLocale::setDefault(QLocale::c());
        plot_ = std::make_unique<QCustomPlot>();
        plot_->resize(400, 300);
        chart_ = new LiveChart(model_, plot_.get());
    }
    void TearDown() override
    {
        plot_.reset();
        QLocale::setDefault(saved_);
    }
    // One series of `n` points X = p - 1, Y = f(p), all shown, axes fixed to the data.
    template <typename F>
    void fill(int n, F f, int series = 1)
    {
        model_.setSeriesCount(1, series);
        model_.setAllocation(1, n);
        for (int p = 1; p <= n; ++p) {
            model_.setX(1, p, p - 1);
            for (int s = 1; s <= series; ++s)
                model_.setY(1, s, p, f(p));
        }
        model_.setLastShown(1, n);
    }
    void settle() { QApplication::processEvents(); }
    // On screen at its size, laid out and drawn: mouse positions and grabbed pixels are the
    // widget's own.
    void showPlot()
    {
        plot_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plot_.get()));
        settle();
        chart_->redrawNow();
    }
    // The widget pixel where chart X value x meets Y value y, in either orientation.
    QPoint pixelOf(double x, double y) const
    {
        QCPAxis* xa = chart_->plotAxis(ChartAxisId::X);
        QCPAxis* ya = chart_->plotAxis(ChartAxisId::Y);
        const int px = int(std::lround(xa->coordToPixel(x))), py = int(std::lround(ya->coordToPixel(y)));
        return xa->orientation() == Qt::Horizontal ? QPoint(px, py) : QPoint(py, px);
    }
    // What a chart axis reads at a widget pixel.
    double valueAt(ChartAxisId id, const QPoint& p) const
    {
        QCPAxis* a = chart_->plotAxis(id);
        return a->pixelToCoord(a->orientation() == Qt::Horizontal ? p.x() : p.y());
    }
    // A drag from one pixel to another through the middle, as the operator's hand makes it.
    void drag(const QPoint& from, const QPoint& to, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(plot_.get(), button, {}, from);
        QTest::mouseMove(plot_.get(), (from + to) / 2);
        QTest::mouseMove(plot_.get(), to);
        QTest::mouseRelease(plot_.get(), button, {}, to);
    }
    QImage render()
    {
        chart_->redrawNow();
        return plot_->toPixmap(400, 300).toImage();
    }

    QLocale saved_;
    ChartModel model_;
    std::unique_ptr<QCustomPlot> plot_;
    LiveChart* chart_ = nullptr;
};

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}

TEST_F(LiveChartTest, AFailedValueBreaksTheCurve)
{
    // A flat red line at 0.5 from X 0 to 10; the value at X 5 failed to calibrate.
    fill(11, [](int p) { return p == 6 ? 1E+308 : 0.5; });
    SetAxisRange(model_, ChartAxisId::X, 0, 10);
    SetAxisRange(model_, ChartAxisId::Y, 0, 1);
    SeriesStyle st;
    st.lineColour = 255;  // red
    st.lineWidth = 3;
    model_.setStyle(1, 1, st);
    const QImage img = render();
    QCPAxis* xa = chart_->plotAxis(ChartAxisId::X);
    const int row = int(std::lround(chart_->plotAxis(ChartAxisId::Y)->coordToPixel(0.5)));
    auto redAt = [&](double x) {
        const int col = int(std::lround(xa->coordToPixel(x)));
        for (int dy = -2; dy <= 2; ++dy)
            if (isRed(img.pixel(col, row + dy)))
                return true;
        return false;
    };
    EXPECT_TRUE(redAt(2));
    EXPECT_TRUE(redAt(8));
    EXPECT_FALSE(redAt(5));      // no point, no line across the gap
    EXPECT_FALSE(redAt(4.5));
    // The axis did not widen to take the failed value.
    EXPECT_EQ(chart_->plotAxis(ChartAxisId::Y)->range().upper, 1);
}

TEST_F(LiveChartTest, ALineToAFarPointKeepsItsSlope)
{
    // From (5, 5) to a point a million plot widths away on the same diagonal, then to one far
    // above the plot: what shows is the diagonal from (5, 5) down to the corner, nothing more.
    model_.setSeriesCount(1, 1);
    model_.setAllocation(1, 3);
    const double xs[] = {5, -1E+7, 8};
    const double ys[] = {5, -1E+7, 1E+200};
    for (int p = 1; p <= 3; ++p) {
        model_.setX(1, p, xs[p - 1]);
        model_.setY(1, 1, p, ys[p - 1]);
    }
    model_.setLastShown(1, 3);
    SetAxisRange(model_, ChartAxisId::X, 0, 10);
    SetAxisRange(model_, ChartAxisId::Y, 0, 10);
    SeriesStyle st;
    st.lineColour = 255;
    st.lineWidth = 3;
    model_.setStyle(1, 1, st);
    const QImage img = render();
    QCPAxis* xa = chart_->plotAxis(ChartAxisId::X);
    QCPAxis* ya = chart_->plotAxis(ChartAxisId::Y);
    auto redAt = [&](double x, double y) {
        const int col = int(std::lround(xa->coordToPixel(x))), row = int(std::lround(ya->coordToPixel(y)));
        for (int d = -2; d <= 2; ++d)
            if (isRed(img.pixel(col + d, row)))
                return true;
        return false;
    };
    EXPECT_TRUE(redAt(2.5, 2.5));
    EXPECT_TRUE(redAt(1, 1));
    EXPECT_FALSE(redAt(2.5, 5));
    EXPECT_FALSE(redAt(5, 2.5));
}

TEST_F(LiveChartTest, DepthModeTurnsTheChart)
{
    fill(3, [](int p) { return 0.1 * p; });
    SetPlotAxes(model_, 1, 0, 13);
    chart_->redrawNow();
    EXPECT_EQ(chart_->plotAxis(ChartAxisId::X), plot_->yAxis);
    EXPECT_TRUE(plot_->yAxis->rangeReversed());
    EXPECT_EQ(plot_->yAxis->label(), QStringLiteral("Depth (m)"));
    EXPECT_EQ(chart_->curve(1, 1)->keyAxis(), plot_->yAxis);
    EXPECT_EQ(chart_->curve(1, 1)->valueAxis(), plot_->xAxis);
    EXPECT_FALSE(plot_->xAxis2->visible());  // no Y2 quantity

    SetPlotAxes(model_, 1, 12, 19);
    chart_->redrawNow();
    EXPECT_EQ(chart_->plotAxis(ChartAxisId::X), plot_->xAxis);
    EXPECT_FALSE(plot_->xAxis->rangeReversed());
    EXPECT_EQ(chart_->curve(1, 1)->keyAxis(), plot_->xAxis);
    EXPECT_TRUE(plot_->yAxis2->visible());
    EXPECT_EQ(plot_->yAxis2->label(), QStringLiteral("Attenuation & Absorption (/m)"));
}

TEST_F(LiveChartTest, AFullChartIsHandedAFewPointsPerPixel)
{
    fill(100000, [](int p) { return std::sin(p * 0.01); }, 2);
    SetAxisRange(model_, ChartAxisId::X, 0, 100000);
    chart_->redrawNow();
    for (int s = 1; s <= 2; ++s) {
        EXPECT_GT(chart_->drawnPoints(1, s), 400);
        EXPECT_LE(chart_->drawnPoints(1, s), 4 * (400 + 2));
    }
    // Hidden series draw nothing and cost nothing.
    model_.setDisplayState(1, 2, kSeriesHidden);
    chart_->redrawNow();
    EXPECT_FALSE(chart_->curve(1, 2)->visible());
}

TEST_F(LiveChartTest, ADenseCurvePaintsEachPixelColumnFromItsLowestToItsHighestPoint)
{
    // Five points in every pixel column (a row when the key runs down): the column's first and
    // last in the middle, its highest `up` pixels to one side, its lowest `down` to the other.
    for (const bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "depth" : "time");
        model_.setSeriesCount(1, 1);
        model_.setAllocation(1, 0);
        SetPlotAxes(model_, 1, 0, depth ? 13 : 19);
        SetAxisRange(model_, ChartAxisId::X, 0, 100);
        SetAxisRange(model_, ChartAxisId::Y, 0, 1);
        SeriesStyle st;
        st.lineColour = 255;  // red
        model_.setStyle(1, 1, st);
        render();  // lays the axes out
        QCPAxis* ka = chart_->plotAxis(ChartAxisId::X);
        QCPAxis* va = chart_->plotAxis(ChartAxisId::Y);
        const int first = int(std::ceil(std::min(ka->coordToPixel(10), ka->coordToPixel(90))));
        const int last = int(std::floor(std::max(ka->coordToPixel(10), ka->coordToPixel(90))));
        const int mid = int(std::floor(va->coordToPixel(0.5)));
        auto up = [](int k) { return 3 + k % 7; };
        auto down = [](int k) { return 2 + k % 5; };
        std::vector<std::pair<double, double>> points;
        for (int k = first; k <= last; ++k) {
            const int across[] = {mid, mid - up(k), mid + 1, mid + down(k), mid};
            for (int j = 0; j < 5; ++j)
                points.emplace_back(ka->pixelToCoord(k + 0.1 + 0.2 * j), va->pixelToCoord(across[j] + 0.5));
        }
        model_.setAllocation(1, int(points.size()));
        for (int p = 1; p <= int(points.size()); ++p) {
            model_.setX(1, p, points[size_t(p - 1)].first);
            model_.setY(1, 1, p, points[size_t(p - 1)].second);
        }
        model_.setLastShown(1, int(points.size()));
        const QImage img = render();
        ASSERT_GT(chart_->drawnPoints(1, 1), 2 * (last - first));  // dense: drawn without smoothing
        for (int k = first + 1; k < last; ++k) {
            int lo = 1 << 20, hi = -1, count = 0;
            for (int q = mid - 20; q <= mid + 20; ++q) {
                if (isRed(depth ? img.pixel(q, k) : img.pixel(k, q))) {
                    lo = std::min(lo, q);
                    hi = std::max(hi, q);
                    ++count;
                }
            }
            ASSERT_EQ(lo, mid - up(k)) << k;
            ASSERT_EQ(hi, mid + down(k)) << k;
            ASSERT_EQ(count, hi - lo + 1) << k;
        }
    }
}

TEST_F(LiveChartTest, ADenseCurveShowsEverySpikeAndFollowsItsPointsAndAxes)
{
    // 20,000 points a few tenths across: a cast repeated ten times in the profile view (the
    // depth down and up), and noise along the time, narrow and over most of the height. One
    // point sticks out; then it falls back and
    // another sticks out less far; then the value axis is widened. Each time the picture shows
    // the spike's tip where it is now, however the curve was drawn before.
    struct Case {
        const char* name;
        bool depth;
        double base, wave, spread;  // the values: base + wave * sin + spread * noise
    } cases[] = {
        {"a repeated cast", true, 0.3, 0.1, 0.1},
        {"noise", false, 0.3, 0.1, 0.1},
        {"noise over most of the height", false, 0.05, 0, 0.7},
    };
    showPlot();
    // Drawn as the screen shows it: once a change, then the widget's picture.
    auto shot = [&] {
        chart_->redrawNow();
        return plot_->grab().toImage();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = 20000;
        model_.setSeriesCount(1, 1);
        model_.setAllocation(1, n);
        unsigned seed = 5;
        auto xOf = [&](int i) {
            const int t = i % 2000;
            return c.depth ? (t < 1000 ? t : 2000 - t) * 0.1 : i * 0.005;
        };
        for (int p = 1; p <= n; ++p) {
            seed = seed * 1103515245u + 12345u;
            model_.setX(1, p, xOf(p - 1));
            model_.setY(1, 1, p, c.base + c.wave * std::sin(p * 0.01) + c.spread * double((seed >> 16) & 0x7fff) / 32768.0);
        }
        model_.setLastShown(1, n);
        SetPlotAxes(model_, 1, 0, c.depth ? 13 : 19);
        SetAxisRange(model_, ChartAxisId::X, 0, 100);
        SetAxisRange(model_, ChartAxisId::Y, 0, 1);
        SeriesStyle st;
        st.lineColour = 255;  // red
        model_.setStyle(1, 1, st);
        shot();  // lays the axes out

        // How far the curve reaches along the value axis near where point p shows, against
        // where `value` lies there.
        auto reach = [&](const QImage& img, int p, double value) {
            const QPoint tip = pixelOf(xOf(p - 1), value);
            const QRect area = chart_->plotAxis(ChartAxisId::Y)->axisRect()->rect();
            int furthest = -1;
            for (int k = -1; k <= 1; ++k) {
                if (c.depth) {
                    for (int x = area.left(); x <= area.right(); ++x)
                        if (isRed(img.pixel(x, tip.y() + k)))
                            furthest = std::max(furthest, x);
                } else {
                    for (int y = area.bottom(); y >= area.top(); --y)
                        if (isRed(img.pixel(tip.x() + k, y)))
                            furthest = std::max(furthest, area.bottom() - y);
                }
            }
            const int want = c.depth ? tip.x() : area.bottom() - tip.y();
            return furthest - want;
        };
        const int first = 7345, second = 12876;
        const double before = model_.y(1, 1, first);
        model_.setY(1, 1, first, 0.95);
        QImage img = shot();
        ASSERT_GT(chart_->drawnPoints(1, 1), 300);  // dense: drawn without smoothing
        EXPECT_NEAR(reach(img, first, 0.95), 0, 1);

        model_.setY(1, 1, first, before);
        model_.setY(1, 1, second, 0.8);
        img = shot();
        EXPECT_LT(reach(img, first, 0.95), -20) << "the old spike is gone";
        EXPECT_NEAR(reach(img, second, 0.8), 0, 1);

        SetAxisRange(model_, ChartAxisId::Y, 0, 2);
        img = shot();
        EXPECT_NEAR(reach(img, second, 0.8), 0, 1);
    }
}

TEST_F(LiveChartTest, ASeriesIsDrawnFromItsOwnPointsWhateverTheOthersHold)
{
    // A cast of ten legs (the depth down and up, a few pixels of wobble) where the second series
    // has values on the first leg only, against a chart of that leg alone: the second series
    // looks the same in both, pixel for pixel. The first series, with values on every leg, is
    // hidden in both.
    struct Case {
        const char* name;
        int records;    // of a leg
        double wobble;  // metres of noise on the depth
    } cases[] = {
        {"a leg of a few points per pixel", 1000, 0.3},
        {"a leg of more runs than the chart draws", 10000, 4},
    };
    const int legs = 10;
    auto picture = [](const Case& c, int legsHeld) {
        ChartModel model;
        QCustomPlot plot;
        plot.resize(400, 300);
        LiveChart chart(model, &plot);
        const int n = legsHeld * c.records;
        model.setSeriesCount(1, 2);
        model.setAllocation(1, n);
        unsigned seed = 7;
        for (int p = 1; p <= n; ++p) {
            const int leg = (p - 1) / c.records, t = (p - 1) % c.records;
            seed = seed * 1103515245u + 12345u;
            const double along = double(leg % 2 == 0 ? t : c.records - 1 - t) / c.records;
            model.setX(1, p, 5 + 90 * along + c.wobble * (double((seed >> 16) & 0x7fff) / 32768.0 - 0.5));
            model.setY(1, 1, p, 0.5);
            model.setY(1, 2, p, leg == 0 ? 0.3 + 0.2 * std::sin(p * 0.02) + 0.1 * along : kChartGap);
        }
        model.setLastShown(1, n);
        SetPlotAxes(model, 1, 0, 13);
        SetAxisRange(model, ChartAxisId::X, 0, 100);
        SetAxisRange(model, ChartAxisId::Y, 0, 1);
        model.setDisplayState(1, 1, kSeriesHidden);
        SeriesStyle st;
        st.lineColour = 255;
        model.setStyle(1, 2, st);
        chart.redrawNow();
        const QImage img = plot.toPixmap(400, 300).toImage();
        return std::make_pair(img, chart.drawnPoints(1, 2));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [alone, aloneDrawn] = picture(c, 1);
        const auto [among, amongDrawn] = picture(c, legs);
        EXPECT_EQ(amongDrawn, aloneDrawn);
        ASSERT_EQ(among.size(), alone.size());
        int differ = 0, red = 0;
        for (int y = 0; y < alone.height(); ++y) {
            for (int x = 0; x < alone.width(); ++x) {
                differ += among.pixel(x, y) != alone.pixel(x, y);
                red += isRed(alone.pixel(x, y));
            }
        }
        EXPECT_GT(red, 500) << "the series shows";
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(LiveChartTest, DenseCurvesWorkedOutTogetherDrawAsOneByOne)
{
    // Six curves whose depth and values are both noise (a failed pressure sensor), in colours of
    // their own over each other, drawn with their pictures worked out on threads and on this
    // thread alone: the same pixels, whatever the threads; and again after the value axis moves.
    const int n = 30000, series = 6;
    model_.setSeriesCount(1, series);
    model_.setAllocation(1, n);
    test::SeededNoise noise(3);
    for (int p = 1; p <= n; ++p) {
        model_.setX(1, p, 100 * noise());
        for (int s = 1; s <= series; ++s)
            model_.setY(1, s, p, (s % 2 ? 0.1 : 0.4) + 0.5 * noise());
    }
    model_.setLastShown(1, n);
    SetPlotAxes(model_, 1, 0, 13);
    SetAxisRange(model_, ChartAxisId::X, 0, 100);
    SetAxisRange(model_, ChartAxisId::Y, 0, 1);
    for (int s = 1; s <= series; ++s) {
        SeriesStyle st;
        st.lineColour = qint32(0x00300000 * s + 0x2000 * (7 - s) + 0x25 * s);
        model_.setStyle(1, s, st);
    }
    auto pictures = [&](int threads) {
        LiveChart::setFillThreads(threads);
        chart_->forgetThinning();
        std::vector<QImage> shots;
        SetAxisRange(model_, ChartAxisId::Y, 0, 1);
        shots.push_back(render());
        SetAxisRange(model_, ChartAxisId::Y, -0.2, 1.5);
        shots.push_back(render());
        return shots;
    };
    const std::vector<QImage> alone = pictures(1);
    const std::vector<QImage> together = pictures(4);
    LiveChart::setFillThreads(0);
    ASSERT_GT(chart_->drawnPoints(1, 1), 1000);  // dense: painted by columns
    for (size_t i = 0; i < alone.size(); ++i) {
        int differ = 0;
        for (int y = 0; y < alone[i].height(); ++y)
            for (int x = 0; x < alone[i].width(); ++x)
                differ += alone[i].pixel(x, y) != together[i].pixel(x, y);
        EXPECT_EQ(differ, 0) << "picture " << i;
    }
}

TEST_F(LiveChartTest, CurvesPaintedAsOnePictureAreThoseEachPaintsOnItsOwnThroughEveryChange)
{
    // Six curves of noise painted as one picture, and the same curves each painting itself, in
    // the window and in a picture of it: the same pixels after every change the operator or
    // the data makes, each drawn over the picture kept from before.
    const int n = 30000, more = 6000, series = 6;
    model_.setSeriesCount(1, series);
    model_.setAllocation(1, n + more);
    test::SeededNoise noise(5);
    for (int p = 1; p <= n + more; ++p) {
        model_.setX(1, p, 100 * noise());
        for (int s = 1; s <= series; ++s)
            model_.setY(1, s, p, 0.1 * s + 0.3 * noise());
    }
    model_.setLastShown(1, n);
    SetPlotAxes(model_, 1, 0, 13);
    SetAxisRange(model_, ChartAxisId::X, 0, 100);
    SetAxisRange(model_, ChartAxisId::Y, 0, 1);
    auto styleOf = [](int s) {
        SeriesStyle st;
        st.lineColour = qint32(0x00300000 * s + 0x2000 * (7 - s) + 0x25 * s);
        st.markerColour = qint32(0x00102030 * s);
        return st;
    };
    for (int s = 1; s <= series; ++s)
        model_.setStyle(1, s, styleOf(s));
    plot_->resize(640, 400);
    showPlot();
    auto curvesNow = [&] {
        std::vector<ThinCurve*> curves;
        for (int i = 0; i < plot_->plottableCount(); ++i)
            if (auto* c = dynamic_cast<ThinCurve*>(plot_->plottable(i)))
                curves.push_back(c);
        return curves;
    };
    ASSERT_EQ(int(curvesNow().size()), series);
    // As one picture at every step, also where the curves paint so little that each would
    // paint itself (zoomed in).
    curvesNow().front()->sharedStack()->setPictureAlways(true);
    auto shots = [&] {
        chart_->redrawNow();
        return std::vector<QImage>{plot_->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                   plot_->toPixmap(500, 320).toImage().convertToFormat(QImage::Format_RGB32)};
    };
    auto restyle = [&](int s, const std::function<void(SeriesStyle&)>& change) {
        SeriesStyle st = model_.style(1, s);
        change(st);
        model_.setStyle(1, s, st);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"lines", [] {}},
        {"the same again", [] {}},
        {"a curve's colour changed", [&] { restyle(2, [](SeriesStyle& st) { st.lineColour = 0x000000FF; }); }},
        {"a curve hidden", [&] { model_.setDisplayState(1, 3, kSeriesHidden); }},
        {"markers on one, markers alone on another",
         [&] {
             restyle(1, [](SeriesStyle& st) { st.markerShape = kMarkerCircle, st.markerSize = 1; });
             restyle(4, [](SeriesStyle& st) { st.markerShape = kMarkerSquare, st.markerSize = 3, st.linePattern = kLineNone; });
         }},
        {"a marker's colour changed", [&] { restyle(4, [](SeriesStyle& st) { st.markerColour = 0x0000FF00; }); }},
        {"the value axis moved", [&] { SetAxisRange(model_, ChartAxisId::Y, -0.2, 1.5); }},
        {"more records", [&] { model_.setLastShown(1, n + more); }},
        {"zoomed in to markers far apart",
         [&] {
             SetAxisRange(model_, ChartAxisId::X, 40, 42);
             SetAxisRange(model_, ChartAxisId::Y, 0.3, 0.45);
         }},
        {"zoomed out", [&] { SetAxisRange(model_, ChartAxisId::X, 0, 100); }},
        {"the hidden curve shown", [&] { model_.setDisplayState(1, 3, kSeriesShown); }},
        {"a wide line among them", [&] { restyle(5, [](SeriesStyle& st) { st.lineWidth = 2; }); }},
        {"thin again", [&] { restyle(5, [](SeriesStyle& st) { st.lineWidth = 1; }); }},
        {"the plot resized", [&] { plot_->resize(700, 420); settle(); }},
        // Made where the removed one was, it may come at the same address.
        {"the last curve removed and another made in its place",
         [&] {
             model_.setSeriesCount(1, series - 1);
             chart_->redrawNow();
             model_.setSeriesCount(1, series);
             for (int p = 1; p <= n + more; ++p)
                 model_.setY(1, series, p, 0.9 - 0.1 * noise());
             model_.setStyle(1, series, styleOf(series));
         }},
    };
    for (const auto& [name, change] : steps) {
        change();
        const std::vector<ThinCurve*> curves = curvesNow();
        const std::vector<QImage> stacked = shots();
        std::vector<std::shared_ptr<CurveStack>> stacks;
        for (ThinCurve* c : curves) {
            stacks.push_back(c->sharedStack());
            c->setStack(nullptr);
        }
        const std::vector<QImage> alone = shots();
        for (size_t i = 0; i < curves.size(); ++i)
            curves[i]->setStack(stacks[i]);
        for (size_t k = 0; k < alone.size(); ++k) {
            ASSERT_EQ(stacked[k].size(), alone[k].size());
            int differ = 0;
            for (int y = 0; y < alone[k].height(); ++y)
                for (int x = 0; x < alone[k].width(); ++x)
                    differ += stacked[k].pixel(x, y) != alone[k].pixel(x, y);
            EXPECT_EQ(differ, 0) << name << (k ? ", exported" : ", in the window");
        }
    }
}

TEST_F(LiveChartTest, ACurveUnderOneThatFillsThePlotShowsThroughItsGapsAlone)
{
    // The top curve's strokes run back and forth across the plot from below it to above it,
    // filling every pixel but two narrow gaps: the lower half of a stretch in the middle of a
    // 64-pixel word of the picture's rows, and the upper half of one in its last word. The
    // curve under it shows there alone. Painted as one picture, the curves below one that has
    // filled a band of rows are passed over in that band: each gap is the only one open in
    // its rows, and must still show what is under it.
    const int series = 2;
    model_.setSeriesCount(1, series);
    SetPlotAxes(model_, 1, 0, 19);  // against time, along the bottom
    SetAxisRange(model_, ChartAxisId::X, 0, 100);
    SetAxisRange(model_, ChartAxisId::Y, 0, 1);
    plot_->resize(640, 400);
    showPlot();
    QCPAxis* xa = chart_->plotAxis(ChartAxisId::X);
    ASSERT_EQ(xa->orientation(), Qt::Horizontal);
    const QRect area = plot_->axisRect()->rect();
    const int words = (area.width() + 63) / 64;
    ASSERT_GE(words, 5);
    ASSERT_GE(area.width() - 64 * (words - 1), 24);  // room in the last word for a gap
    // Each gap 8 pixels wide, at least 8 from its word's edges.
    auto gapAt = [&](int word) {
        const int from = area.left() + 64 * word + 8;
        return std::pair<double, double>(xa->pixelToCoord(from), xa->pixelToCoord(from + 8));
    };
    const auto low = gapAt(3), high = gapAt(words - 1);
    auto in = [](const std::pair<double, double>& g, double x) { return x >= g.first && x <= g.second; };
    // Four passes across, from beyond the axis to beyond it, a stroke each fifth of a pixel.
    const int perPass = 2500, passes = 4, n = perPass * passes;
    model_.setAllocation(1, n);
    test::SeededNoise noise(11);
    for (int p = 1; p <= n; ++p) {
        const int i = (p - 1) % perPass, pass = (p - 1) / perPass;
        const double x = -1 + (pass % 2 ? perPass - 1 - i : i) * (102.0 / (perPass - 1));
        model_.setX(1, p, x);
        const double under = in(low, x) ? 0.25 : in(high, x) ? 0.75 : 0.5;
        model_.setY(1, 1, p, under + 0.02 * noise());
        const double from = in(low, x) ? 0.5 : -1, to = in(high, x) ? 0.5 : 2;
        model_.setY(1, 2, p, p % 2 ? from : to);
    }
    model_.setLastShown(1, n);
    for (int s = 1; s <= series; ++s) {
        SeriesStyle st;
        st.lineColour = s == 1 ? 0x000000FF : 0x0000C000;  // red under green
        model_.setStyle(1, s, st);
    }
    std::vector<ThinCurve*> curves;
    for (int i = 0; i < plot_->plottableCount(); ++i)
        if (auto* c = dynamic_cast<ThinCurve*>(plot_->plottable(i)))
            curves.push_back(c);
    ASSERT_EQ(int(curves.size()), series);
    curves.front()->sharedStack()->setPictureAlways(true);
    auto shot = [&] {
        chart_->redrawNow();
        return plot_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage stacked = shot();
    std::vector<std::shared_ptr<CurveStack>> stacks;
    for (ThinCurve* c : curves) {
        stacks.push_back(c->sharedStack());
        c->setStack(nullptr);
    }
    const QImage alone = shot();
    for (size_t i = 0; i < curves.size(); ++i)
        curves[i]->setStack(stacks[i]);
    ASSERT_EQ(stacked.size(), alone.size());
    // What is under shows in both gaps (in the lower and the upper half).
    const int middle = pixelOf(50, 0.5).y();
    int differ = 0, lowShown = 0, highShown = 0;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x) {
            differ += stacked.pixel(x, y) != alone.pixel(x, y);
            if (alone.pixel(x, y) == qRgb(0xFF, 0, 0))
                ++(y > middle ? lowShown : highShown);
        }
    EXPECT_GT(lowShown, 0);
    EXPECT_GT(highShown, 0);
    EXPECT_EQ(differ, 0);
}

TEST_F(LiveChartTest, LivePointsCarryOnFromWhatWasThinned)
{
    model_.setSeriesCount(1, 1);
    model_.plot.TimeMin = 0;
    model_.plot.TimeMax = 50;
    ClearChart(model_);
    LiveChartFeed feed(model_);
    int record = 0;
    auto tick = [&](int n) {
        feed.resetTrackers();
        feed.restartIfNew();
        for (int i = 0; i < n; ++i, ++record) {
            feed.beginPoint(50000);
            feed.setAbscissa(0, record * 0.01, 0);
            feed.plot(1, 1, std::cos(record * 0.05));
            feed.endPoint();
        }
        feed.closeTick(0);
        settle();
    };
    for (int t = 0; t < 20; ++t)
        tick(150);
    const int carried = chart_->drawnPoints(1, 1);
    const QCPCurve* c = chart_->curve(1, 1);
    std::vector<std::pair<double, double>> live;
    for (auto it = c->data()->constBegin(); it != c->data()->constEnd(); ++it)
        live.emplace_back(it->key, it->value);
    chart_->forgetThinning();
    chart_->redrawNow();
    ASSERT_EQ(chart_->drawnPoints(1, 1), carried);
    size_t i = 0;
    for (auto it = c->data()->constBegin(); it != c->data()->constEnd(); ++it, ++i) {
        EXPECT_EQ(live[i].first, it->key);
        EXPECT_EQ(live[i].second, it->value);
    }
    EXPECT_EQ(model_.lastShown(1), 3000);
}

TEST_F(LiveChartTest, NoRedrawWhileTheBatchIsOn)
{
    fill(10, [](int) { return 0.5; });
    settle();
    ASSERT_EQ(chart_->drawnPoints(1, 1), 10);
    model_.setBatch(true);
    model_.setAllocation(1, 20);
    for (int p = 11; p <= 20; ++p) {
        model_.setX(1, p, p - 1);
        model_.setY(1, 1, p, 0.25);
    }
    model_.displayNewPoints(1, 10);
    settle();
    EXPECT_EQ(chart_->drawnPoints(1, 1), 10);
    model_.setBatch(false);
    settle();
    EXPECT_EQ(chart_->drawnPoints(1, 1), 20);

    // A question about what the chart holds draws it once, the batch still on.
    model_.setBatch(true);
    model_.setAllocation(1, 30);
    for (int p = 21; p <= 30; ++p) {
        model_.setX(1, p, p - 1);
        model_.setY(1, 1, p, 0.75);
    }
    model_.displayNewPoints(1, 10);
    model_.drawNow();
    settle();
    EXPECT_EQ(chart_->drawnPoints(1, 1), 30);
    EXPECT_TRUE(model_.batch());
}

TEST_F(LiveChartTest, PointerReadoutShowsInsideAndHidesOutside)
{
    fill(3, [](int) { return 0.5; });
    SetPlotAxes(model_, 1, 0, 19);
    SetAxisRange(model_, ChartAxisId::X, 0, 100);
    SetAxisRange(model_, ChartAxisId::Y, 0, 0.01);
    chart_->redrawNow();
    QCPAxis* xa = chart_->plotAxis(ChartAxisId::X);
    QCPAxis* ya = chart_->plotAxis(ChartAxisId::Y);
    const QPointF inside(xa->coordToPixel(50), ya->coordToPixel(0.005));
    chart_->pointerAt(inside);
    QLabel* box = chart_->coordText();
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("50")));
    EXPECT_TRUE(box->text().contains(QStringLiteral(" minutes, ")));
    EXPECT_TRUE(box->text().endsWith(QStringLiteral(" /m")));
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text()));
    const int grown = box->width();
    // The box never narrows while it shows, whatever the next text.
    chart_->pointerAt(QPointF(xa->coordToPixel(1), ya->coordToPixel(0.001)));
    EXPECT_FALSE(box->isHidden());
    EXPECT_GE(box->width(), grown);
    // Outside the X range: hidden, and back to its small width.
    chart_->pointerAt(QPointF(xa->coordToPixel(150), ya->coordToPixel(0.005)));
    EXPECT_TRUE(box->isHidden());
    EXPECT_LT(box->width(), grown);
}

TEST_F(LiveChartTest, StylesReachTheCurves)
{
    model_.setSeriesCount(1, 2);
    SeriesStyle st;
    st.lineColour = 0x00FF0000;  // blue in 0x00BBGGRR
    st.linePattern = kLineDashed;
    st.lineWidth = 2;
    st.markerShape = kMarkerSquare;
    st.markerColour = 0x0000FF00;
    model_.setStyle(1, 2, st);
    model_.setLabel(1, 2, QStringLiteral("532 nm"));
    model_.setLegendShown(true);
    chart_->redrawNow();
    QCPCurve* c = chart_->curve(1, 2);
    EXPECT_EQ(c->pen().color(), QColor(0, 0, 255));
    EXPECT_EQ(c->pen().style(), Qt::DashLine);
    EXPECT_EQ(c->pen().width(), 2);
    EXPECT_EQ(c->scatterStyle().shape(), QCPScatterStyle::ssSquare);
    EXPECT_EQ(c->name(), QStringLiteral("532 nm"));
    EXPECT_TRUE(plot_->legend->hasItemWithPlottable(c));
    EXPECT_FALSE(plot_->legend->hasItemWithPlottable(chart_->curve(1, 1)));  // no label
    st.linePattern = kLineNone;
    model_.setStyle(1, 2, st);
    chart_->redrawNow();
    EXPECT_EQ(c->lineStyle(), QCPCurve::lsNone);
}

// ---- The view: box zoom, bounds it cannot draw as they stand, backgrounds, grids, markers ----

// Two groups with a series each, the axes of a plot mode, and the ranges X 0..100, Y 0..10 and
// Y2 -1..1.
void setUpView(ChartModel& m, bool depth)
{
    m.setSeriesCount(1, 1);
    m.setSeriesCount(2, 1);
    for (int g = 1; g <= 2; ++g) {
        m.setAllocation(g, 11);
        for (int p = 1; p <= 11; ++p) {
            m.setX(g, p, 10.0 * (p - 1));
            m.setY(g, 1, p, g == 1 ? 5.0 : 0.0);
        }
        m.setLastShown(g, 11);
    }
    SetPlotAxes(m, 12, 12, depth ? 13 : 19);
    m.plot.depthMode = depth;
    SetAxisRange(m, ChartAxisId::X, 0, 100);
    SetAxisRange(m, ChartAxisId::Y, 0, 10);
    SetAxisRange(m, ChartAxisId::Y2, -1, 1);
}

struct Bounds {
    double x0, x1, y0, y1, y20, y21;
    bool operator==(const Bounds&) const = default;
};
Bounds boundsOf(const ChartModel& m)
{
    return {m.axisMin(ChartAxisId::X), m.axisMax(ChartAxisId::X), m.axisMin(ChartAxisId::Y),
            m.axisMax(ChartAxisId::Y), m.axisMin(ChartAxisId::Y2), m.axisMax(ChartAxisId::Y2)};
}

TEST_F(LiveChartTest, ADragOfTheLeftButtonZoomsToTheBoxInEitherOrientation)
{
    for (const bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "depth" : "time");
        setUpView(model_, depth);
        showPlot();
        // The window's part: the press saves the view.
        ChartPointerMarks marks;
        std::vector<std::string> heard;
        QObject context;
        QObject::connect(chart_, &LiveChart::chartMouseDown, &context, [&](int b, int sh, double x, double y) {
            heard.push_back("down");
            ChartMouseDown(model_, marks, b, sh, x, y);
        });
        QObject::connect(chart_, &LiveChart::chartMouseUp, &context, [&](int, int, double, double) { heard.push_back("up"); });
        QObject::connect(chart_, &LiveChart::boxZoomed, &context, [&] { heard.push_back("zoomed"); });

        // From X 20, Y 8 to X 60, Y 2: down and to the right in time mode, across and up in depth
        // mode.
        const QPoint from = pixelOf(20, 8), to = pixelOf(60, 2);
        // Each bound keeps the digits a pixel of the box tells apart.
        auto picked = [&](ChartAxisId id, const QPoint& p) {
            QCPAxis* ax = chart_->plotAxis(id);
            const bool across = ax->orientation() == Qt::Horizontal;
            const double pixels = std::abs(across ? to.x() - from.x() : to.y() - from.y());
            const double resolution = std::abs(valueAt(id, to) - valueAt(id, from)) / pixels;
            return RoundToResolution(valueAt(id, p), resolution);
        };
        const Bounds expected{picked(ChartAxisId::X, from), picked(ChartAxisId::X, to),
                              picked(ChartAxisId::Y, to),   picked(ChartAxisId::Y, from),
                              std::min(picked(ChartAxisId::Y2, from), picked(ChartAxisId::Y2, to)),
                              std::max(picked(ChartAxisId::Y2, from), picked(ChartAxisId::Y2, to))};
        drag(from, to);
        EXPECT_EQ(heard, (std::vector<std::string>{"down", "up", "zoomed"}));
        EXPECT_EQ(boundsOf(model_), expected);
        const double pixel = 100.0 / chart_->plotAxis(ChartAxisId::X)->axisRect()->width();
        EXPECT_NEAR(model_.axisMin(ChartAxisId::X), 20, 2 * pixel);
        EXPECT_NEAR(model_.axisMax(ChartAxisId::X), 60, 2 * pixel);
        EXPECT_NEAR(model_.axisMin(ChartAxisId::Y), 2, 0.2);
        EXPECT_NEAR(model_.axisMax(ChartAxisId::Y), 8, 0.2);
        EXPECT_LT(model_.axisMin(ChartAxisId::Y2), model_.axisMax(ChartAxisId::Y2));
        for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y, ChartAxisId::Y2}) {
            EXPECT_FALSE(model_.axisMinAuto(id));
            EXPECT_FALSE(model_.axisMaxAuto(id));
        }
        // The plot mode's X range is the box's; the drawing follows the model.
        EXPECT_EQ(depth ? model_.plot.DepthMin : model_.plot.TimeMin, expected.x0);
        EXPECT_EQ(depth ? model_.plot.DepthMax : model_.plot.TimeMax, expected.x1);
        settle();
        EXPECT_EQ(chart_->plotAxis(ChartAxisId::X)->range(), QCPRange(expected.x0, expected.x1));
        EXPECT_EQ(chart_->plotAxis(ChartAxisId::X)->rangeReversed(), depth);
        // "Previous Zoom" returns to the view before the box.
        PreviousChartView(model_);
        EXPECT_EQ(boundsOf(model_), (Bounds{0, 100, 0, 10, -1, 1}));
    }
}

TEST_F(LiveChartTest, AClickADoubleClickOrATinyBoxZoomsNothing)
{
    setUpView(model_, false);
    showPlot();
    int zooms = 0, properties = 0;
    QObject::connect(chart_, &LiveChart::boxZoomed, chart_, [&] { ++zooms; });
    QObject::connect(chart_, &LiveChart::propertiesRequested, chart_, [&] { ++properties; });
    const QPoint centre = pixelOf(50, 5);
    const QPoint outside(2, 2);  // the plot's corner, off the plot area
    struct Case {
        const char* what;
        std::function<void()> gesture;
        int properties;
    } cases[] = {
        {"click", [&] { QTest::mouseClick(plot_.get(), Qt::LeftButton, {}, centre); }, 0},
        {"double-click",
         [&] {
             QTest::mousePress(plot_.get(), Qt::LeftButton, {}, centre);
             QTest::mouseRelease(plot_.get(), Qt::LeftButton, {}, centre);
             QTest::mouseDClick(plot_.get(), Qt::LeftButton, {}, centre);
             QTest::mouseRelease(plot_.get(), Qt::LeftButton, {}, centre);
         },
         1},
        {"a hand that wandered", [&] { drag(centre, centre + QPoint(3, 2)); }, 0},
        {"a box of a few pixels", [&] { drag(centre, centre + QPoint(4, 4)); }, 0},
        {"a box without height", [&] { drag(centre, centre + QPoint(60, 3)); }, 0},
        {"the right button", [&] { drag(centre, centre + QPoint(60, 40), Qt::RightButton); }, 0},
        {"from off the plot area", [&] { drag(outside, centre); }, 0},
        {"box zoom switched off",
         [&] {
             chart_->setBoxZoom(false);
             drag(centre, centre + QPoint(60, 40));
             chart_->setBoxZoom(true);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        properties = 0;
        c.gesture();
        settle();
        EXPECT_EQ(zooms, 0);
        EXPECT_EQ(properties, c.properties);
        EXPECT_EQ(boundsOf(model_), (Bounds{0, 100, 0, 10, -1, 1}));
    }
    // The same hand drawing a real box does zoom.
    drag(centre, centre + QPoint(60, 40));
    EXPECT_EQ(zooms, 1);
}

TEST_F(LiveChartTest, BoundsThePlotCannotDrawAreDrawnAsASensibleSpanWhileTheModelKeepsThem)
{
    const double nan = std::nan("");
    struct Case {
        double lo, hi;
    } cases[] = {
        {5, 5}, {0, 0}, {-3, -3}, {1e-300, 1e-300}, {1e300, 1e300}, {-1e300, -1e300}, {-1e300, 1e300},
        {100, 0}, {1, 1 + 1e-15}, {nan, 4}, {HUGE_VAL, HUGE_VAL},
    };
    fill(11, [](int) { return 0.5; });
    for (const bool depth : {false, true}) {
        SetPlotAxes(model_, 12, 0, depth ? 13 : 19);
        for (const Case& c : cases) {
            for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y}) {
                SCOPED_TRACE(testing::Message() << (depth ? "depth " : "time ") << (id == ChartAxisId::X ? "X " : "Y ")
                                                << c.lo << ".." << c.hi);
                SetAxisRange(model_, ChartAxisId::X, 0, 10);
                SetAxisRange(model_, ChartAxisId::Y, 0, 1);
                SetAxisRange(model_, id, c.lo, c.hi);
                render();
                QCPAxis* a = chart_->plotAxis(id);
                const QCPRange r = a->range();
                EXPECT_TRUE(QCPRange::validRange(r)) << r.lower << ".." << r.upper;
                EXPECT_LT(r.lower, r.upper);
                EXPECT_EQ(a->rangeReversed(), model_.axis(id).reversed) << "drawn in the axis's own direction";
                EXPECT_LT(a->tickVector().size(), 100);
                if (std::isfinite(c.lo) && std::isfinite(c.hi) && std::fabs(c.lo) < 1e200 && std::fabs(c.hi) < 1e200) {
                    EXPECT_LE(r.lower, std::min(c.lo, c.hi));
                    EXPECT_GE(r.upper, std::max(c.lo, c.hi));
                }
                if (c.lo == c.hi && std::fabs(c.lo) < 1e200) {
                    EXPECT_LT(r.lower, c.lo);
                    EXPECT_GT(r.upper, c.lo);
                }
                // The model keeps what was stored, bit for bit.
                const double min = model_.axisMin(id), max = model_.axisMax(id);
                EXPECT_TRUE(min == c.lo || (std::isnan(min) && std::isnan(c.lo)));
                EXPECT_TRUE(max == c.hi || (std::isnan(max) && std::isnan(c.hi)));
            }
        }
    }
    // A set step far too fine for the range asks for a readable number of ticks, not millions.
    SetPlotAxes(model_, 12, 0, 19);
    SetAxisRange(model_, ChartAxisId::Y, -1e12, 1e12);
    model_.setAxisStep(ChartAxisId::Y, 1e-6);
    render();
    EXPECT_GT(chart_->plotAxis(ChartAxisId::Y)->tickVector().size(), 1);
    EXPECT_LT(chart_->plotAxis(ChartAxisId::Y)->tickVector().size(), 100);
    EXPECT_EQ(model_.axisStep(ChartAxisId::Y), 1e-6);
}

TEST_F(LiveChartTest, ZoomingARangeOfNoWidthIsHarmless)
{
    fill(11, [](int) { return 0.5; });
    SeriesStyle st;
    st.lineColour = 255;  // red
    st.lineWidth = 3;
    model_.setStyle(1, 1, st);
    SetAxisRange(model_, ChartAxisId::X, 5, 5);
    SetAxisRange(model_, ChartAxisId::Y, 0, 1);
    ZoomChartIn(model_);
    settle();
    EXPECT_EQ(model_.axisMin(ChartAxisId::X), 5);
    EXPECT_EQ(model_.axisMax(ChartAxisId::X), 5);
    const QImage img = render();
    const QCPRange r = chart_->plotAxis(ChartAxisId::X)->range();
    EXPECT_LT(r.lower, 5);
    EXPECT_GT(r.upper, 5);
    // Not blank: the curve crosses the plot at Y 0.5.
    const int row = int(std::lround(chart_->plotAxis(ChartAxisId::Y)->coordToPixel(0.5)));
    const int col = int(std::lround(chart_->plotAxis(ChartAxisId::X)->coordToPixel(5)));
    bool red = false;
    for (int dy = -2; dy <= 2; ++dy)
        red = red || isRed(img.pixel(col, row + dy));
    EXPECT_TRUE(red);
    ZoomChartOut(model_);
    PreviousChartView(model_);
    render();
    EXPECT_EQ(model_.axisMin(ChartAxisId::X), 5);
    EXPECT_LT(chart_->plotAxis(ChartAxisId::X)->range().lower, 5);
}

TEST_F(LiveChartTest, TheOuterBackgroundSurroundsThePlotArea)
{
    fill(3, [](int) { return 0.5; });
    model_.setOuterBackground(0x00FF0000);  // blue
    model_.setPlotBackground(0x0000FFFF);   // yellow
    const QImage img = render();
    const QRect area = plot_->axisRect()->rect();
    EXPECT_EQ(img.pixelColor(2, 2), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 3), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(area.center() + QPoint(7, 7)), QColor(255, 255, 0));
    model_.setOuterBackground(0x00FFFFFF);
    EXPECT_EQ(render().pixelColor(2, 2), QColor(255, 255, 255));
}

// Fraction of the pixels along a grid line (at the tick nearest the middle of the axis) that
// are red, and the longest red run: the line's pattern as it shows.
struct LineLook {
    double share = 0;
    int longestRun = 0;
};
LineLook gridLineLook(const QImage& img, QCPAxis* axis)
{
    const QVector<double> ticks = axis->tickVector();
    const QCPRange r = axis->range();
    double tick = ticks.isEmpty() ? r.center() : ticks.first();
    for (double t : ticks)
        if (std::fabs(t - r.center()) < std::fabs(tick - r.center()))
            tick = t;
    const int at = int(std::lround(axis->coordToPixel(tick)));
    const QRect area = axis->axisRect()->rect().adjusted(2, 2, -2, -2);
    const bool vertical = axis->orientation() == Qt::Horizontal;  // lines across a horizontal axis
    LineLook best;
    for (int d = -1; d <= 1; ++d) {
        int red = 0, run = 0, longest = 0, total = 0;
        const int from = vertical ? area.top() : area.left(), to = vertical ? area.bottom() : area.right();
        for (int u = from; u <= to; ++u, ++total) {
            const QRgb px = vertical ? img.pixel(at + d, u) : img.pixel(u, at + d);
            if (qRed(px) > 200 && qGreen(px) < 80 && qBlue(px) < 80) {
                ++red;
                longest = std::max(longest, ++run);
            } else {
                run = 0;
            }
        }
        const double share = double(red) / total;
        if (share > best.share)
            best = {share, longest};
    }
    return best;
}

TEST_F(LiveChartTest, GridPatternsAreDrawnOnTheirOwnAxesInEitherOrientation)
{
    for (const bool depth : {false, true}) {
        for (ChartAxisId gridded : {ChartAxisId::X, ChartAxisId::Y}) {
            const ChartAxisId other = gridded == ChartAxisId::X ? ChartAxisId::Y : ChartAxisId::X;
            for (int pattern : {kLineNone, kLineSolid, kLineDashed, kLineDotted}) {
                SCOPED_TRACE(testing::Message() << (depth ? "depth " : "time ") << (gridded == ChartAxisId::X ? "X" : "Y")
                                                << " pattern " << pattern);
                model_.setSeriesCount(1, 0);
                SetPlotAxes(model_, 12, 0, depth ? 13 : 19);
                // Zero in the middle: its line is drawn like every other.
                SetAxisRange(model_, ChartAxisId::X, -50, 50);
                SetAxisRange(model_, ChartAxisId::Y, -5, 5);
                model_.setAxisGrid(gridded, pattern, 0x000000FF);  // red
                model_.setAxisGrid(other, kLineNone, 0x000000FF);
                const QImage img = render();
                const LineLook mine = gridLineLook(img, chart_->plotAxis(gridded));
                const LineLook across = gridLineLook(img, chart_->plotAxis(other));
                EXPECT_LT(across.share, 0.1) << "the other axis has no grid";
                switch (pattern) {
                case kLineNone:
                    EXPECT_EQ(mine.share, 0);
                    break;
                case kLineSolid:
                    EXPECT_GT(mine.share, 0.97);
                    break;
                case kLineDashed:
                    EXPECT_GT(mine.share, 0.45);
                    EXPECT_LT(mine.share, 0.9);
                    EXPECT_GE(mine.longestRun, 3);
                    EXPECT_LT(mine.longestRun, 12);
                    break;
                case kLineDotted:
                    EXPECT_GT(mine.share, 0.15);
                    EXPECT_LT(mine.share, 0.6);
                    EXPECT_LE(mine.longestRun, 2);
                    break;
                }
            }
        }
    }
}

// The width of the red mark around pixel p (device pixels) along its row.
int redWidthAt(const QImage& img, QPoint p)
{
    if (!isRed(img.pixel(p)))
        return 0;
    int left = p.x(), right = p.x();
    while (left > 0 && isRed(img.pixel(left - 1, p.y())))
        --left;
    while (right < img.width() - 1 && isRed(img.pixel(right + 1, p.y())))
        ++right;
    return right - left + 1;
}

TEST_F(LiveChartTest, MarkersAreReadableFromTheSmallestSizeAndFollowTheScreensScale)
{
    // Three points, marked only; the screen's scale is the run's (a run of its own at 200%).
    model_.setSeriesCount(1, 1);
    model_.setAllocation(1, 3);
    for (int p = 1; p <= 3; ++p) {
        model_.setX(1, p, 20.0 + 30 * (p - 1));
        model_.setY(1, 1, p, 0.5);
    }
    model_.setLastShown(1, 3);
    SetAxisRange(model_, ChartAxisId::X, 0, 100);
    SetAxisRange(model_, ChartAxisId::Y, 0, 1);
    showPlot();
    const double dpr = plot_->devicePixelRatioF();
    if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2) {
        EXPECT_EQ(dpr, 2.0) << "the run at 200%";
    }
    struct Case {
        int lineWidth, linePattern, markerSize, markerShape;
        int least, most;  // the mark's width in device-independent pixels
    } cases[] = {
        {0, kLineSolid, 1, kMarkerCircle, 4, 8},   // the defaults' size: a plain dot
        {1, kLineNone, 1, kMarkerSquare, 5, 8},
        {0, kLineSolid, 5, kMarkerCircle, 8, 12},
        {2, kLineNone, 5, kMarkerTriangle, 6, 12},
        {0, kLineNone, 5, kMarkerNone, 0, 0},      // neither line nor marker: nothing shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.lineWidth << " pattern " << c.linePattern << " size "
                                        << c.markerSize << " shape " << c.markerShape);
        SeriesStyle st;
        st.lineColour = st.markerColour = 255;  // red
        st.lineWidth = c.lineWidth;
        st.linePattern = c.linePattern;
        st.markerSize = c.markerSize;
        st.markerShape = c.markerShape;
        model_.setStyle(1, 1, st);
        chart_->redrawNow();
        EXPECT_EQ(plot_->bufferDevicePixelRatio(), dpr) << "drawn at the screen's resolution";
        EXPECT_EQ(chart_->curve(1, 1)->lineStyle(), QCPCurve::lsNone) << "markers only";
        const QImage img = plot_->grab().toImage();
        ASSERT_EQ(img.width(), int(std::lround(plot_->width() * dpr)));
        const QPoint mark = pixelOf(50, 0.5) * dpr;
        const int width = redWidthAt(img, mark);
        EXPECT_GE(width, int(c.least * dpr));
        EXPECT_LE(width, int(c.most * dpr));
        // Nothing between the marks.
        const QPoint between = pixelOf(35, 0.5) * dpr;
        for (int dy = -int(3 * dpr); dy <= int(3 * dpr); ++dy)
            EXPECT_FALSE(isRed(img.pixel(between + QPoint(0, dy))));
    }
}

// ---- Charts of many runs: what they paint against every segment between consecutive points ----

namespace every_run {

// Records of one series against depth (down the side, 0 to 60 m), as a data window charts them.
enum class Shape { Casts, NoiseLegs, Spike, Isolated, NoiseDepth };

struct Records {
    std::vector<double> depth, value;
};

// Casts: the depth down and up 0-60 m over 600 records each way with a little pressure noise,
// the value a profile that drifts from cast to cast. Noise legs: legs of `leg` records, the
// values of no pattern across a band. Spike: the casts with one record far out. Isolated: the
// casts with a value at one record in 100. Noise depth: a depth of no pattern (a failed sensor).
Records records(Shape shape, int n, int leg = 600)
{
    Records r;
    r.depth.resize(size_t(n));
    r.value.resize(size_t(n));
    test::SeededNoise noise(99);
    for (int i = 0; i < n; ++i) {
        const int t = i % (2 * leg), cast = i / (2 * leg);
        double d = (t < leg ? t : 2 * leg - t) * (60.0 / leg) + 0.05 * (noise() - 0.5);
        if (shape == Shape::NoiseDepth)
            d = 60 * noise();
        double v = 0.4 + 0.2 * std::sin(d * 0.15 + 0.3 * std::sin(cast * 0.7)) + 0.004 * noise();
        if (shape == Shape::NoiseLegs || shape == Shape::NoiseDepth)
            v = 0.3 + 0.4 * noise();
        if (shape == Shape::Spike && i == n / 2 + 17)
            v = 0.97;
        if (shape == Shape::Isolated && i % 100 != 0)
            v = kChartGap;
        r.depth[size_t(i)] = d;
        r.value[size_t(i)] = v;
    }
    return r;
}

// One red series, depth down the side over 0..60 m and values 0..1, the first `shown` points shown.
void chartOf(ChartModel& m, const Records& r, int shown)
{
    const int n = int(r.depth.size());
    m.setSeriesCount(1, 1);
    m.setAllocation(1, n);
    for (int p = 1; p <= n; ++p) {
        m.setX(1, p, r.depth[size_t(p - 1)]);
        m.setY(1, 1, p, r.value[size_t(p - 1)]);
    }
    m.setLastShown(1, shown);
    SetPlotAxes(m, 1, 0, 13);
    SetAxisRange(m, ChartAxisId::X, 0, 60);
    SetAxisRange(m, ChartAxisId::Y, 0, 1);
    SeriesStyle st;
    st.lineColour = 255;
    m.setStyle(1, 1, st);
}

struct Compared {
    long long painted = 0;  // pixels of the series' colour in the plot area
    long long exact = 0;    // pixels every segment between consecutive shown points paints there
    long long extra = 0;    // painted where no segment passes
    long long missing = 0;  // where a segment passes, not painted
    // Against every segment painted by QPainter: pixels that differ, and of those the ones
    // farther than a pixel from any the other paints.
    long long painterExtra = 0, painterMissing = 0, farExtra = 0, farMissing = 0;
};

// The pixels every segment between consecutive points among [from - 1, to) covers, as a
// one-pixel line through them is painted on the axes as they stand by columns, set in `columns`
// (a picture of the earlier points carried on, as paintEverySegment does).
void paintColumns(QImage& columns, const QCPCurve& curve, const Records& r, int from, int to)
{
    QCPAxis* ka = curve.keyAxis();
    QCPAxis* va = curve.valueAxis();
    const QRect clip = ka->axisRect()->rect() & va->axisRect()->rect();
    const QCPRange kr = ka->range(), vr = va->range();
    const double k0 = ka->coordToPixel(kr.lower), ks = (ka->coordToPixel(kr.upper) - k0) / kr.size();
    const double v0 = va->coordToPixel(vr.lower), vs = (va->coordToPixel(vr.upper) - v0) / vr.size();
    const bool keyVertical = ka->orientation() == Qt::Vertical;
    const int first = std::max(from - 1, 0);
    std::vector<double> u(static_cast<size_t>(to - first)), w(static_cast<size_t>(to - first));
    for (int i = first; i < to; ++i) {
        u[size_t(i - first)] = k0 + (r.depth[size_t(i)] - kr.lower) * ks;
        w[size_t(i - first)] = v0 + (r.value[size_t(i)] - vr.lower) * vs;
    }
    const QRectF c(clip);
    SpanBounds bounds;
    bounds.uLo = (keyVertical ? c.top() : c.left()) - 2;
    bounds.uHi = (keyVertical ? c.bottom() : c.right()) + 2;
    bounds.wLo = (keyVertical ? c.left() : c.top()) - 2;
    bounds.wHi = (keyVertical ? c.right() : c.bottom()) + 2;
    std::vector<ColumnSpan> spans;
    ColumnSpans(u.data(), w.data(), int(u.size()), bounds, spans);
    for (const ColumnSpan& s : spans) {
        for (int p = s.from; p <= s.to; ++p) {
            const QPoint at = keyVertical ? QPoint(p, s.column) : QPoint(s.column, p);
            if (clip.contains(at))
                columns.setPixel(at, 1);
        }
    }
}

// A picture of no pixels set for paintColumns, of the size of `img`.
QImage noColumns(const QImage& img)
{
    QImage columns(img.size(), QImage::Format_Mono);
    columns.fill(0);
    return columns;
}

// The picture of `curve`'s plot against `columns` (paintColumns) and `want`, every segment
// painted by QPainter (paintEverySegment), for the same points.
Compared compare(const QImage& img, const QCPCurve& curve, const QImage& columns, const QImage& want)
{
    const QRect clip = curve.keyAxis()->axisRect()->rect() & curve.valueAxis()->axisRect()->rect();
    // Each pixel: the picture's, the columns', QPainter's; the axes and their ticks are drawn
    // over the plot area, in black, and left aside.
    const int width = clip.width(), height = clip.height();
    std::vector<std::uint8_t> red(size_t(width * height)), painter(size_t(width * height)), axes(size_t(width * height));
    Compared out;
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        for (int x = clip.left(); x <= clip.right(); ++x) {
            const size_t at = size_t((y - clip.top()) * width + (x - clip.left()));
            axes[at] = img.pixel(x, y) == qRgb(0, 0, 0);
            red[at] = img.pixel(x, y) == qRgb(255, 0, 0);
            painter[at] = want.pixel(x, y) == qRgb(255, 0, 0);
            if (axes[at])
                continue;
            const bool wanted = columns.pixelIndex(x, y) == 1;
            out.painted += red[at];
            out.exact += wanted;
            out.extra += red[at] && !wanted;
            out.missing += wanted && !red[at];
            out.painterExtra += red[at] && !painter[at];
            out.painterMissing += painter[at] && !red[at];
        }
    }
    auto near = [&](const std::vector<std::uint8_t>& set, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < width && ny < height && set[size_t(ny * width + nx)])
                    return true;
            }
        return false;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y * width + x);
            if (axes[at])
                continue;
            out.farExtra += red[at] && !near(painter, x, y);
            out.farMissing += painter[at] && !near(red, x, y);
        }
    return out;
}

// Every segment between consecutive points among [from - 1, to) (gaps aside) painted on `want`
// by QPainter, with no thinning, as a one-pixel line of the curve's pen on the axes as they
// stand: what a line through all the records paints. A picture of the earlier points is carried
// on a run of points at a time.
void paintEverySegment(QImage& want, const QCPCurve& curve, const Records& r, int from, int to)
{
    QCPAxis* ka = curve.keyAxis();
    QCPAxis* va = curve.valueAxis();
    const bool keyVertical = ka->orientation() == Qt::Vertical;
    QPainter p(&want);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(ka->axisRect()->rect() & va->axisRect()->rect());
    QPen pen = curve.pen();
    pen.setColor(Qt::red);
    p.setPen(pen);
    QVector<QPointF> line;
    auto paint = [&] {
        if (line.size() > 1)
            p.drawPolyline(line.constData(), int(line.size()));
        line.clear();
    };
    for (int i = std::max(from - 1, 0); i < to; ++i) {
        const double d = r.depth[size_t(i)], v = r.value[size_t(i)];
        if (std::isnan(d) || std::isnan(v)) {
            paint();
            continue;
        }
        const double k = ka->coordToPixel(d), w = va->coordToPixel(v);
        line.append(keyVertical ? QPointF(w, k) : QPointF(k, w));
    }
    paint();
}

// A white picture of the size and scale of `img`.
QImage blankLike(const QImage& img)
{
    QImage want(img.size(), QImage::Format_RGB32);
    want.setDevicePixelRatio(img.devicePixelRatio());
    want.fill(Qt::white);
    return want;
}

// The picture against every segment of points [0, shown), by columns and by QPainter.
Compared compare(const QImage& img, const QCPCurve& curve, const Records& r, int shown)
{
    QImage columns = noColumns(img), want = blankLike(img);
    paintColumns(columns, curve, r, 0, shown);
    paintEverySegment(want, curve, r, 0, shown);
    return compare(img, curve, columns, want);
}

std::ostream& operator<<(std::ostream& os, const Compared& c)
{
    return os << c.painted << " pixels painted, " << c.exact << " by every segment: " << c.extra << " extra, "
              << c.missing << " missing; against QPainter " << c.painterExtra << " extra, " << c.painterMissing
              << " missing, of them farther than a pixel " << c.farExtra << " extra, " << c.farMissing << " missing";
}

struct Case {
    const char* name;
    Shape shape;
    int records;
    QSize size;
    int leg = 600;
};

const Case kCases[] = {
    {"casts, 6,000 records", Shape::Casts, 6000, {1150, 600}},
    {"casts, 50,000 records", Shape::Casts, 50000, {1150, 600}},
    {"5 legs of noise of 1,000 records", Shape::NoiseLegs, 5000, {400, 300}, 1000},
    {"noise legs, 50,000 records", Shape::NoiseLegs, 50000, {1150, 600}},
    {"a one-point spike on casts", Shape::Spike, 50000, {1150, 600}},
    // More values than the chart's budget of points, between gaps.
    {"a value at one record in 100", Shape::Isolated, 600000, {1150, 600}},
    {"casts, 300,000 records", Shape::Casts, 300000, {1150, 600}},
};

// A marker of this style as the curve's drawing stamps it: one picture, of `ratio` device pixels
// a point, its shape centred in it.
QPixmap markerPicture(const QCPScatterStyle& style, const QPen& pen, double ratio, bool smooth)
{
    const double side = std::ceil(style.size() + 4);
    QPixmap mark(int(std::ceil(side * ratio)), int(std::ceil(side * ratio)));
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    QCPPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    style.applyTo(&p, pen);
    style.drawShape(&p, QPointF(side / 2, side / 2));
    return mark;
}

// Draws `mark` (markerPicture()) centred at the first of the places, in their order, in each
// marker cell of the style's size counted from `corner` (on beyond it: a point just outside the
// plot marks it as well), as a curve draws its markers; how many.
int stampFirstInEachCell(QPainter& p, const QPixmap& mark, const QCPScatterStyle& style,
                         const std::vector<QPointF>& places, QPointF corner)
{
    const double side = std::ceil(style.size() + 4);
    const double cell = std::max(1.0, 0.75 * style.size());
    std::set<std::pair<long long, long long>> taken;
    int stamped = 0;
    for (const QPointF& at : places) {
        const auto cx = (long long)std::floor((at.x() - corner.x()) / cell);
        const auto cy = (long long)std::floor((at.y() - corner.y()) / cell);
        if (taken.insert({cx, cy}).second) {
            p.drawPixmap(at - QPointF(side / 2, side / 2), mark);
            ++stamped;
        }
    }
    return stamped;
}

// Calls visit(x, y) at each device pixel of the plot where its curves are painted (`clip` and
// the row above it, `ratio` device pixels a point), but where the axes (black in `axes`) are
// drawn over it; how many of them differ between `drawn` and `want`.
template <class Visit>
long long plotPixelsDiffering(const QImage& drawn, const QImage& want, const QImage& axes, const QRect& clip, int ratio,
                              Visit visit)
{
    const QRect painted = clip.translated(0, -1);  // the plot draws from the row above
    long long differ = 0;
    for (int y = painted.top() * ratio; y < (painted.bottom() + 1) * ratio; ++y)
        for (int x = clip.left() * ratio; x < (clip.right() + 1) * ratio; ++x) {
            if (axes.pixel(x, y) == qRgb(0, 0, 0))
                continue;
            differ += drawn.pixel(x, y) != want.pixel(x, y);
            visit(x, y);
        }
    return differ;
}

} // namespace every_run

TEST_F(LiveChartTest, AChartOfManyRunsPaintsWhatEverySegmentPaintsInTheWindowLiveAndZoomed)
{
    // Each shape in a window of its size, drawn whole; then shown as a recording shows it, a
    // tenth more at a time; then zoomed to a box over 8-32 m: each picture pixel for pixel what
    // the segments between its consecutive shown points paint by columns, and nowhere farther
    // than a pixel from what QPainter paints drawing every one of them.
    using namespace every_run;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Records r = records(c.shape, c.records, c.leg);
        ChartModel model;
        QCustomPlot plot;
        plot.resize(c.size);
        LiveChart chart(model, &plot);
        chartOf(model, r, c.records);
        auto picture = [&] {
            chart.redrawNow();
            return plot.toPixmap(c.size.width(), c.size.height()).toImage();
        };
        const QImage drawn = picture();
        const Compared whole = compare(drawn, *chart.curve(1, 1), r, c.records);
        std::cout << "[ window   ] " << c.name << ": " << whole << ", " << chart.drawnPoints(1, 1) << " points\n";
        EXPECT_EQ(whole.extra, 0) << whole;
        EXPECT_EQ(whole.missing, 0) << whole;
        EXPECT_EQ(whole.farExtra + whole.farMissing, 0) << whole;
        if (c.shape == Shape::Isolated) {
            EXPECT_LE(chart.drawnPoints(1, 1), CurvePointBudget(CurveView{0, 60, plot.axisRect()->height()}));
        }
        if (c.shape == Shape::Spike) {
            // Out to the far value and back at one depth: a row of its own.
            const QImage img = picture();
            const int x = int(std::lround(chart.plotAxis(ChartAxisId::Y)->coordToPixel(0.95)));
            int rows = 0;
            for (int y = 0; y < img.height(); ++y)
                rows += img.pixel(x, y) == qRgb(255, 0, 0);
            EXPECT_EQ(rows, 1);
        }

        // Live: the points come a tenth at a time, each step drawn on from the one before.
        model.setLastShown(1, 0);
        const QImage none = picture();
        QImage columns = noColumns(none), want = blankLike(none);
        long long liveExtra = 0, liveMissing = 0, liveFar = 0;
        for (int step = 1, before = 0; step <= 10; ++step) {
            const int shown = int((long long)c.records * step / 10);
            model.setLastShown(1, shown);
            const QImage img = picture();
            paintColumns(columns, *chart.curve(1, 1), r, before, shown);
            paintEverySegment(want, *chart.curve(1, 1), r, before, shown);
            before = shown;
            const Compared live = compare(img, *chart.curve(1, 1), columns, want);
            liveExtra += live.extra;
            liveMissing += live.missing;
            liveFar += live.farExtra + live.farMissing;
        }
        std::cout << "[ live     ] " << c.name << ": " << liveExtra << " extra, " << liveMissing << " missing, "
                  << liveFar << " farther than a pixel from QPainter's\n";
        EXPECT_EQ(liveExtra, 0);
        EXPECT_EQ(liveMissing, 0);
        EXPECT_EQ(liveFar, 0);

        // A box over 8-32 m and the whole value range.
        QCPAxis* xa = chart.plotAxis(ChartAxisId::X);
        QCPAxis* ya = chart.plotAxis(ChartAxisId::Y);
        ASSERT_TRUE(chart.zoomToBox(QPoint(int(ya->coordToPixel(0)), int(xa->coordToPixel(8))),
                                    QPoint(int(ya->coordToPixel(1)), int(xa->coordToPixel(32)))));
        const QImage img = picture();
        const Compared zoomed = compare(img, *chart.curve(1, 1), r, c.records);
        std::cout << "[ zoomed   ] " << c.name << ": " << zoomed << "\n";
        EXPECT_EQ(zoomed.extra, 0) << zoomed;
        EXPECT_EQ(zoomed.missing, 0) << zoomed;
        EXPECT_EQ(zoomed.farExtra + zoomed.farMissing, 0) << zoomed;
    }
}

TEST_F(LiveChartTest, AnExportedPictureOfManyRunsPaintsWhatEverySegmentPaints)
{
    // Export Graph and Copy Graph draw through a picture of the chart's own: the same pixels.
    using namespace every_run;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Records r = records(c.shape, c.records, c.leg);
        ChartModel model;
        chartOf(model, r, c.records);
        const ChartPicture picture(model, c.size, false);
        const QImage img = picture.image(1.0);
        const auto* curve = qobject_cast<QCPCurve*>(picture.plot().plottable(0));
        ASSERT_NE(curve, nullptr);
        const Compared exported = compare(img, *curve, r, c.records);
        std::cout << "[ exported ] " << c.name << ": " << exported << "\n";
        EXPECT_EQ(exported.extra, 0) << exported;
        EXPECT_EQ(exported.missing, 0) << exported;
        EXPECT_EQ(exported.farExtra + exported.farMissing, 0) << exported;
    }
}

TEST_F(LiveChartTest, TheMarkersOfAChartOfManyRunsAreThoseOfEveryPointEachDrawnWhereItLies)
{
    // A band of noise marked in every shape and size: the picture against the same chart drawn
    // without markers, each marker then drawn on it at the first point of every marker cell,
    // pixel for pixel (the axes, drawn over the plot, aside).
    using namespace every_run;
    const Records r = records(Shape::NoiseLegs, 5000, 1000);
    const QSize size(400, 300);
    struct Case {
        int shape, size;
    } cases[] = {{kMarkerCircle, 1}, {kMarkerCircle, 5}, {kMarkerSquare, 3}, {kMarkerTriangle, 2},
                 {kMarkerTriangle, 6}, {kMarkerCross, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " size " << c.size);
        ChartModel model;
        QCustomPlot plot;
        plot.resize(size);
        LiveChart chart(model, &plot);
        chartOf(model, r, int(r.depth.size()));
        SeriesStyle st;
        st.lineColour = 255;          // red
        st.markerColour = 0xFF0000;   // blue
        st.markerShape = c.shape;
        st.markerSize = c.size;
        model.setStyle(1, 1, st);
        // Drawn first with half the points, then with all: the markers of a curve already drawn
        // are worked out with its line, ahead of painting.
        model.setLastShown(1, int(r.depth.size()) / 2);
        chart.redrawNow();
        model.setLastShown(1, int(r.depth.size()));
        chart.redrawNow();
        const QImage drawn = plot.toPixmap(size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_GT(chart.drawnPoints(1, 1), 0);
        ASSERT_FALSE(chart.curve(1, 1)->antialiasedScatters());
        const QCPScatterStyle style = chart.curve(1, 1)->scatterStyle();
        const QPen pen = chart.curve(1, 1)->pen();

        SeriesStyle bare = st;
        bare.markerShape = kMarkerNone;
        model.setStyle(1, 1, bare);
        chart.redrawNow();
        QImage want = plot.toPixmap(size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage axes = want;

        // Each marker as the curve's drawing stamps it: one picture, drawn at each point kept.
        QCPAxis* ka = chart.curve(1, 1)->keyAxis();
        QCPAxis* va = chart.curve(1, 1)->valueAxis();
        const QRect clip = ka->axisRect()->rect() & va->axisRect()->rect();
        const QCPRange kr = ka->range(), vr = va->range();
        const double k0 = ka->coordToPixel(kr.lower), ks = (ka->coordToPixel(kr.upper) - k0) / kr.size();
        const double v0 = va->coordToPixel(vr.lower), vs = (va->coordToPixel(vr.upper) - v0) / vr.size();
        std::vector<QPointF> places;
        for (size_t i = 0; i < r.depth.size(); ++i)
            places.emplace_back(v0 + (r.value[i] - vr.lower) * vs, k0 + (r.depth[i] - kr.lower) * ks);
        QPainter p(&want);
        // Where the plot draws its curves: from the row above the axis rectangle's.
        const QRect painted = clip.translated(0, -1);
        p.setClipRect(painted);
        const int markers = stampFirstInEachCell(p, markerPicture(style, pen, 1, false), style, places, clip.topLeft());
        p.end();
        ASSERT_GT(markers, 300);
        long long blue = 0;
        const long long differ = plotPixelsDiffering(drawn, want, axes, clip, 1, [&](int x, int y) {
            blue += drawn.pixel(x, y) == qRgb(0, 0, 255);
        });
        EXPECT_GT(blue, 1000);
        EXPECT_EQ(differ, 0) << markers << " markers, " << blue << " blue pixels";
    }
}

TEST_F(LiveChartTest, MarkersOverBandsOfNoiseAreThoseOfEveryFirstPointInItsCellAtTheScreensScaleAndExported)
{
    // Bands of noise marked alone (no line), one curve and two over each other, and one with
    // its line: the window's chart at the screen's scale (a run of its own at 200%) and the
    // exported picture at 100% and 200%, against the same chart without markers with each
    // curve's markers then drawn on it by a painter at the first point of every marker cell,
    // curve after curve, pixel for pixel (the axes, drawn over the plot, aside).
    using namespace every_run;
    const Records r = records(Shape::NoiseLegs, 6000, 1000);
    const QSize size(420, 300);
    struct Mark {
        int shape, size;
        qint32 colour;
    } const marks[] = {{kMarkerCircle, 5, 0xFF0000}, {kMarkerSquare, 3, 0x00FF00}};
    // Curve s (from 0) at point i: the second over the first, mirrored, or apart from it, each
    // band then a strip inside the plot with nothing over its edges.
    bool apart = false;
    auto valueOf = [&](int s, size_t i) {
        const double v = apart ? 0.5 * r.value[i] : r.value[i];
        return s == 0 ? v : 1.0 - v;
    };
    auto modelOf = [&](int series, bool marked, bool line) {
        auto m = std::make_unique<ChartModel>();
        chartOf(*m, r, int(r.depth.size()));
        m->setSeriesCount(1, series);
        for (int s = 1; s <= series; ++s) {
            for (int p = 1; p <= int(r.depth.size()); ++p)
                m->setY(1, s, p, valueOf(s - 1, size_t(p - 1)));
            SeriesStyle st;
            st.linePattern = line ? kLineSolid : kLineNone;
            st.lineColour = 0x0000FF;
            st.markerShape = marked ? marks[s - 1].shape : kMarkerNone;
            st.markerSize = marks[s - 1].size;
            st.markerColour = marks[s - 1].colour;
            m->setStyle(1, s, st);
        }
        return m;
    };
    // The reference: `bare` with every curve's markers drawn on it, each as one picture stamped
    // at the first point of each of its cells; and how many pixels differ from `drawn`.
    struct Drawn {
        QCPScatterStyle style;
        QPen pen;
    };
    auto drawnAs = [](QCustomPlot& plot, int series, bool line) {
        std::vector<Drawn> curves;
        for (int s = 0; s < series; ++s) {
            const auto* curve = qobject_cast<QCPCurve*>(plot.plottable(s));
            EXPECT_EQ(curve->lineStyle(), line ? QCPCurve::lsLine : QCPCurve::lsNone);
            EXPECT_FALSE(curve->antialiasedScatters());
            curves.push_back({curve->scatterStyle(), curve->pen()});
        }
        return curves;
    };
    auto compare = [&](const QImage& drawn, QImage bare, QCustomPlot& plot, const std::vector<Drawn>& curves,
                       double ratio) {
        const int series = int(curves.size());
        const QImage axes = bare;
        bare.setDevicePixelRatio(ratio);
        const QCPCurve& first = *qobject_cast<QCPCurve*>(plot.plottable(0));
        QCPAxis* ka = first.keyAxis();
        QCPAxis* va = first.valueAxis();
        const QRect clip = ka->axisRect()->rect() & va->axisRect()->rect();
        const QRect painted = clip.translated(0, -1);  // the plot draws from the row above
        long long stamped = 0;
        {
            QCPPainter p(&bare);
            p.setClipRect(painted);
            for (int s = 0; s < series; ++s) {
                const QCPScatterStyle& style = curves[size_t(s)].style;
                std::vector<QPointF> places;
                for (size_t i = 0; i < r.depth.size(); ++i)
                    places.emplace_back(va->coordToPixel(valueOf(s, i)),
                                        ka->coordToPixel(r.depth[i]));
                stamped += stampFirstInEachCell(p, markerPicture(style, curves[size_t(s)].pen, ratio, false), style,
                                                places, clip.topLeft());
            }
        }
        EXPECT_GT(stamped, 300 * series);
        long long marked = 0;
        const int d = int(ratio);
        const long long differ = plotPixelsDiffering(drawn, bare, axes, clip, d, [&](int x, int y) {
            marked += bare.pixel(x, y) != qRgb(255, 255, 255);
        });
        EXPECT_GT(marked, 2000 * d * d);
        return differ;
    };
    // With its line, a band (at 200% painted by the columns of 100%, each pixel as the device
    // pixels it stands for), the markers stamped on it finer: one curve, whose markers are on top.
    // The curves painted as one picture, in the window, are written from what their markers
    // cover: two bands apart, where a marker at a band's edge shows whole.
    struct Case {
        int series;
        bool line, picture;
    } const cases[] = {{1, false, false}, {2, false, false}, {1, true, false}, {2, false, true}, {2, true, true}};
    for (const auto& [series, line, picture] : cases) {
        apart = picture;
        SCOPED_TRACE(testing::Message() << series << " curves" << (line ? " with their line" : "")
                                        << (picture ? " as one picture" : ""));
        {
            const auto model = modelOf(series, true, line);
            QCustomPlot plot;
            plot.resize(size);
            LiveChart chart(*model, &plot);
            plot.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
            settle();
            if (picture) {
                ASSERT_NE(chart.curve(1, 1), nullptr);
                static_cast<ThinCurve*>(chart.curve(1, 1))->sharedStack()->setPictureAlways(true);
            }
            chart.redrawNow();
            const double dpr = plot.devicePixelRatioF();
            if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2) {
                EXPECT_EQ(dpr, 2.0) << "the run at 200%";
            }
            ASSERT_GT(chart.drawnPoints(1, 1), 0);
            const QImage drawn = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Drawn again as it stands (a window exposed again): what was worked out is put up.
            chart.redrawNow();
            const QImage again = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const std::vector<Drawn> curves = drawnAs(plot, series, line);
            for (int s = 1; s <= series; ++s) {
                SeriesStyle st = model->style(1, s);
                st.markerShape = kMarkerNone;
                model->setStyle(1, s, st);
            }
            chart.redrawNow();
            const QImage bare = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(compare(drawn, bare, plot, curves, dpr), 0) << "the window at " << dpr * 100 << "%";
            EXPECT_EQ(compare(again, bare, plot, curves, dpr), 0) << "the window at " << dpr * 100 << "%, drawn again";
        }
        if (picture)
            continue;
        for (const double ratio : {1.0, 2.0}) {
            const auto model = modelOf(series, true, line);
            const ChartPicture picture(*model, size, false);
            const QImage drawn = picture.image(ratio).convertToFormat(QImage::Format_RGB32);
            const auto bareModel = modelOf(series, false, line);
            const ChartPicture bare(*bareModel, size, false);
            EXPECT_EQ(compare(drawn, bare.image(ratio).convertToFormat(QImage::Format_RGB32), picture.plot(),
                              drawnAs(picture.plot(), series, line), ratio),
                      0)
                << "exported at " << ratio * 100 << "%";
        }
    }
}

TEST_F(LiveChartTest, ALineTurnedOnOverMarkersAloneIsTheLineOfEveryPoint)
{
    // A band of noise drawn with its markers alone keeps only the points it marks; once its line
    // is turned on, the chart is the one drawn with its line and markers from the start, no
    // stroke joining two marked points the records do not join.
    using namespace every_run;
    const Records r = records(Shape::NoiseLegs, 5000, 1000);
    const QSize size(400, 300);
    SeriesStyle both;
    both.lineColour = 255;
    both.markerColour = 0xFF0000;
    both.markerShape = kMarkerCircle;
    both.markerSize = 3;
    SeriesStyle alone = both;
    alone.linePattern = kLineNone;
    auto picture = [&](const std::vector<SeriesStyle>& styles) {
        ChartModel model;
        QCustomPlot plot;
        // Laid out at the size of its picture, so that the picture is drawn from what the
        // chart worked out for the styles before.
        plot.setViewport(QRect(QPoint(0, 0), size));
        LiveChart chart(model, &plot);
        chartOf(model, r, int(r.depth.size()));
        for (const SeriesStyle& st : styles) {
            model.setStyle(1, 1, st);
            chart.redrawNow();
        }
        return plot.toPixmap(size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage turnedOn = picture({alone, both});
    EXPECT_NE(turnedOn, picture({alone}));
    EXPECT_EQ(turnedOn, picture({both}));
}

TEST_F(LiveChartTest, ACurvesMarkersFoundByItsThinningAreTakenOnlyWhileThePlotMapsItsPointsAsThen)
{
    // A curve of markers handed the points a thinning kept and which of them were first in their
    // cells: drawn as the same points with the cells found anew while the plot maps the points as
    // the thinning did, and still so once the axes have moved and the cells are other ones.
    QCustomPlot plot;
    // Laid out as its pictures are drawn, the widget not shown.
    plot.setViewport(QRect(0, 0, 400, 300));
    auto* curve = new ThinCurve(plot.xAxis, plot.yAxis);
    curve->setLineStyle(QCPCurve::lsNone);
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(0, 0, 255), 5));
    curve->setAntialiased(false);
    curve->setAntialiasedScatters(false);
    plot.xAxis->setRange(0, 10);
    plot.yAxis->setRange(0, 1);
    plot.replot(QCustomPlot::rpImmediateRefresh);
    test::SeededNoise noise(8);
    std::vector<double> keys, values;
    for (int i = 0; i < 20000; ++i) {
        keys.push_back(10 * noise());
        values.push_back(noise());
    }
    CurvePixels px;
    ASSERT_TRUE(curve->curvePixels(px, 1.0));
    CoverThinner thinner;
    thinner.reset(px, false);
    thinner.append(keys.data(), values.data(), 0, int(keys.size()));
    ASSERT_TRUE(thinner.firstsInCells());
    curve->drawFrom(&thinner.keys(), &thinner.values());
    auto picture = [&](bool told) {
        curve->setCover(nullptr, told ? thinner.firstsInCells() : nullptr, px);
        curve->pointsChanged();
        return plot.toPixmap(400, 300).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage found = picture(false);
    EXPECT_EQ(picture(true), found);
    // Twice as many of the points share a cell now: half of them have no marker.
    plot.xAxis->setRange(-5, 15);
    plot.replot(QCustomPlot::rpImmediateRefresh);
    const QImage foundAgain = picture(false);
    EXPECT_NE(foundAgain, found);
    EXPECT_EQ(picture(true), foundAgain);
}

TEST_F(LiveChartTest, EveryPointWhoseMarkerMeetsThePlotIsMarkedAtBothEndsOfBothAxes)
{
    // Lone readings (a value at one record, none at the next) at the first and the last value of
    // each axis, a fraction of a pixel inside and outside them, and a pixel or two beyond: the
    // exported picture, at 100% and 200%, against the same chart without markers with every
    // point's marker then drawn on it by a painter clipped to the plot, pixel for pixel (the
    // axes, drawn over the plot, aside). A grid of readings over the middle makes the curve one
    // drawn without smoothing.
    struct Case {
        bool depth;
        double ratio;
        bool dense;
    } cases[] = {{false, 1, false}, {true, 1, false}, {false, 2, false}, {true, 2, false},
                 {false, 1, true},  {true, 1, true},  {false, 2, true},  {true, 2, true}};
    const QSize size(400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.depth ? "depth" : "time") << " at " << c.ratio * 100 << "%"
                                        << (c.dense ? ", dense" : ""));
        std::vector<QPointF> points;  // key, value
        const double keyEnds[] = {0, 0.05, 0.14, -0.2, -0.6, 100, 99.95, 99.86, 100.2, 100.6};
        const double valueEnds[] = {0, 0.0005, 0.0015, -0.002, -0.006, 1, 0.9995, 0.9985, 1.002, 1.006};
        for (int i = 0; i < 10; ++i) {
            points.emplace_back(keyEnds[i], 0.1 + 0.08 * i);
            points.emplace_back(10 + 8 * i, valueEnds[i]);
        }
        for (const QPointF corner : {QPointF(0, 0), QPointF(0, 1), QPointF(100, 0), QPointF(100, 1)})
            points.push_back(corner);
        if (c.dense)
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j)
                    points.emplace_back(20 + 4 * i, 0.2 + 0.04 * j);
        ChartModel model;
        const int n = 2 * int(points.size());
        model.setSeriesCount(1, 1);
        model.setAllocation(1, n);
        for (int p = 0; p < n; ++p) {
            model.setX(1, p + 1, points[size_t(p / 2)].x());
            model.setY(1, 1, p + 1, p % 2 == 0 ? points[size_t(p / 2)].y() : kChartGap);
        }
        model.setLastShown(1, n);
        SetPlotAxes(model, 1, 0, c.depth ? 13 : 19);
        SetAxisRange(model, ChartAxisId::X, 0, 100);
        SetAxisRange(model, ChartAxisId::Y, 0, 1);
        SeriesStyle st;
        st.lineColour = 255;          // red
        st.markerColour = 0xFF0000;   // blue
        st.markerShape = kMarkerCircle;
        model.setStyle(1, 1, st);
        QImage drawn, want;
        QCPScatterStyle style;
        QPen pen;
        bool smooth = false;
        QRect clip;
        std::vector<QPointF> at;  // the points on the plot
        {
            const ChartPicture picture(model, size, false);
            drawn = picture.image(c.ratio).convertToFormat(QImage::Format_RGB32);
            const auto* curve = qobject_cast<QCPCurve*>(picture.plot().plottable(0));
            ASSERT_NE(curve, nullptr);
            ASSERT_EQ(curve->antialiased(), !c.dense);
            style = curve->scatterStyle();
            pen = curve->pen();
            smooth = curve->antialiasedScatters();
            // Where the plot draws its curves (the first value of an axis up the side lies on
            // the row above the axis rectangle's).
            clip = curve->keyAxis()->axisRect()->rect().translated(0, -1);
            for (const QPointF& kv : points) {
                const double u = curve->keyAxis()->coordToPixel(kv.x());
                const double w = curve->valueAxis()->coordToPixel(kv.y());
                at.push_back(c.depth ? QPointF(w, u) : QPointF(u, w));
            }
        }
        ChartModel bareModel(model);
        SeriesStyle bare = st;
        bare.markerShape = kMarkerNone;
        bareModel.setStyle(1, 1, bare);
        {
            const ChartPicture picture(bareModel, size, false);
            want = picture.image(c.ratio).convertToFormat(QImage::Format_RGB32);
        }
        const QImage axes = want;
        want.setDevicePixelRatio(c.ratio);

        // Each marker as one picture, stamped at every point with a painter clipped to the plot.
        const double side = std::ceil(style.size() + 4);
        const QPixmap mark = every_run::markerPicture(style, pen, c.ratio, smooth);
        {
            QCPPainter p(&want);
            p.setClipRect(clip);
            p.setAntialiasing(smooth);
            for (const QPointF& centre : at)
                p.drawPixmap(centre - QPointF(side / 2, side / 2), mark);
        }
        long long differ = 0, blue = 0;
        const QRect area(QPoint(int(clip.left() * c.ratio), int(clip.top() * c.ratio)),
                         QPoint(int((clip.right() + 1) * c.ratio) - 1, int((clip.bottom() + 1) * c.ratio) - 1));
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (axes.pixel(x, y) == qRgb(0, 0, 0))
                    continue;
                differ += drawn.pixel(x, y) != want.pixel(x, y);
                blue += want.pixel(x, y) == qRgb(0, 0, 255);
            }
        }
        EXPECT_GT(blue, 100);
        EXPECT_EQ(differ, 0) << blue << " blue pixels wanted";
    }
}

TEST_F(LiveChartTest, AValueFarBeyondTheAxisDrawsTheLinesToItAndNoOthers)
{
    // A cast on a 0-0.01 axis with one value far beyond it (1E6 to 1E38, either side). What
    // shows of the segments to and from it is what shows of those segments ending twenty axis
    // widths beyond the plot instead (a distance the drawing works with exactly): the chart
    // with the far record replaced by those two ends and a break between them, pixel for pixel,
    // as the window draws it and as Export Graph draws a picture at 100% and 200% and a PDF.
    // A cast of fewer records than the depth axis has pixels is drawn smooth, and each picture
    // of it is held against every segment of the records drawn by a painter as well, within a
    // pixel (a smooth line's edge is shaded by where its ends lie). One of more (two or three a
    // pixel) is drawn by columns, and thinned, where the two ends, as points of their own, would
    // change what the thinning keeps at 200%: it is looked at on the screen's pixels only.
    auto chartOf = [](ChartModel& m, const std::vector<double>& x, const std::vector<double>& y) {
        m.setSeriesCount(1, 1);
        m.setAllocation(1, int(x.size()));
        for (size_t i = 0; i < x.size(); ++i) {
            m.setX(1, int(i) + 1, x[i]);
            m.setY(1, 1, int(i) + 1, y[i]);
        }
        m.setLastShown(1, int(x.size()));
        SetPlotAxes(m, 1, 0, 13);
        SetAxisRange(m, ChartAxisId::X, 0, 100);
        SetAxisRange(m, ChartAxisId::Y, 0, 0.01);
        SeriesStyle st;
        st.lineColour = 255;
        m.setStyle(1, 1, st);
    };
    // A point `widths` axis lengths from a along the segment from a to b, worked out on the
    // segment's direction with each axis as long as the other.
    auto along = [](QPointF a, QPointF b, double widths) {
        const double dk = (b.x() - a.x()) / 100, dv = (b.y() - a.y()) / 0.01;
        const double length = std::hypot(dk, dv);
        return QPointF(a.x() + widths * 100 * dk / length, a.y() + widths * 0.01 * dv / length);
    };
    const QSize size(400, 300);
    // Where a plot puts a record, and where it draws its curves.
    struct Mapping {
        double k0 = 0, ks = 1, v0 = 0, vs = 1;
        QRect painted;
        QPointF at(double key, double value) const { return QPointF(v0 + value * vs, k0 + key * ks); }
    };
    auto mappingOf = [](const QCustomPlot& plot) {
        QCPAxis* ka = plot.yAxis;  // depth down the side
        QCPAxis* va = plot.xAxis;
        Mapping m;
        m.k0 = ka->coordToPixel(0);
        m.ks = (ka->coordToPixel(100) - m.k0) / 100;
        m.v0 = va->coordToPixel(0);
        m.vs = (va->coordToPixel(0.01) - m.v0) / 0.01;
        m.painted = ka->axisRect()->rect().translated(0, -1);
        return m;
    };
    struct Pictures {
        QImage window, image1, image2, vector;
        Mapping onWindow, onPicture;
    };
    auto pictures = [&](ChartModel& m) {
        Pictures p;
        QCustomPlot plot;
        plot.resize(size);
        LiveChart chart(m, &plot);
        chart.redrawNow();
        p.window = plot.toPixmap(size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
        p.onWindow = mappingOf(plot);
        const ChartPicture picture(m, size, false);
        p.image1 = picture.image(1.0).convertToFormat(QImage::Format_RGB32);
        p.image2 = picture.image(2.0).convertToFormat(QImage::Format_RGB32);
        p.vector = QImage(size, QImage::Format_RGB32);
        p.vector.fill(Qt::white);
        QCPPainter painter(&p.vector);
        picture.draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
        p.onPicture = mappingOf(picture.plot());
        return p;
    };
    // The segments between consecutive records with values, each drawn by a painter.
    auto segments = [](QImage img, double ratio, const Mapping& m, const std::vector<double>& x,
                       const std::vector<double>& y) {
        img.setDevicePixelRatio(ratio);
        // Smooth, on the plot's own grid (the chart's painter puts a smooth line's pixel
        // centres on whole coordinates).
        QCPPainter p(&img);
        p.setClipRect(m.painted);
        p.setAntialiasing(true);
        p.setPen(QPen(Qt::red, 0));
        for (size_t i = 1; i < x.size(); ++i)
            if (!std::isnan(y[i - 1]) && !std::isnan(y[i]))
                p.drawLine(m.at(x[i - 1], y[i - 1]), m.at(x[i], y[i]));
        return img;
    };
    // Pixels of the curve in a (over half red) with none of b's within a pixel.
    auto unmatched = [](const QImage& a, const QImage& b) {
        auto curve = [](QRgb c) { return qRed(c) - qGreen(c) > 100; };
        long long n = 0;
        for (int y = 1; y + 1 < a.height(); ++y) {
            for (int x = 1; x + 1 < a.width(); ++x) {
                if (!curve(a.pixel(x, y)))
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        near = near || curve(b.pixel(x + dx, y + dy));
                n += !near;
            }
        }
        return n;
    };
    auto differ = [](const QImage& a, const QImage& b) {
        long long d = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                d += a.pixel(x, y) != b.pixel(x, y);
        return d;
    };
    auto red = [](const QImage& a) {
        long long r = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                r += isRed(a.pixel(x, y));
        return r;
    };
    for (const int n : {200, 600}) {
        const bool dense = n > 300;
        const int far = n / 2;
        std::vector<double> depth(static_cast<size_t>(n)), value(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            depth[size_t(i)] = 0.5 + 99.0 * i / n;
            value[size_t(i)] = 0.002 + 0.003 * (1 + std::sin(i * 30.0 / n));
        }
        for (const double big : {1E6, 1E15, 1E17, 1E38}) {
            for (const double sign : {1.0, -1.0}) {
                const double v = sign * big;
                SCOPED_TRACE(testing::Message() << n << " records, a value of " << v);
                std::vector<double> y = value;
                y[size_t(far)] = v;
                ChartModel farModel;
                chartOf(farModel, depth, y);
                const Pictures got = pictures(farModel);

                const QPointF a(depth[far - 1], value[far - 1]), b(depth[far], v), c(depth[far + 1], value[far + 1]);
                const QPointF in = along(a, b, 20), out = along(c, b, 20);
                std::vector<double> x2(depth.begin(), depth.begin() + far), y2(value.begin(), value.begin() + far);
                x2.insert(x2.end(), {in.x(), b.x(), out.x()});
                y2.insert(y2.end(), {in.y(), kChartGap, out.y()});
                x2.insert(x2.end(), depth.begin() + far + 1, depth.end());
                y2.insert(y2.end(), value.begin() + far + 1, value.end());
                ChartModel nearModel;
                chartOf(nearModel, x2, y2);
                const Pictures want = pictures(nearModel);

                EXPECT_GT(red(want.window), 1000);
                EXPECT_EQ(differ(got.window, want.window), 0) << "in the window";
                EXPECT_EQ(differ(got.image1, want.image1), 0) << "exported at 100%";
                if (dense)
                    continue;
                EXPECT_EQ(differ(got.image2, want.image2), 0) << "exported at 200%";
                EXPECT_EQ(differ(got.vector, want.vector), 0) << "exported as a drawing";

                ChartModel bareModel(nearModel);
                SeriesStyle bare;
                bare.linePattern = kLineNone;
                bareModel.setStyle(1, 1, bare);
                const Pictures none = pictures(bareModel);
                const struct {
                    const char* name;
                    const QImage &drawn, &without;
                    double ratio;
                    const Mapping& mapping;
                } ways[] = {{"in the window", got.window, none.window, 1, none.onWindow},
                            {"exported at 100%", got.image1, none.image1, 1, none.onPicture},
                            {"exported at 200%", got.image2, none.image2, 2, none.onPicture},
                            {"exported as a drawing", got.vector, none.vector, 1, none.onPicture}};
                for (const auto& way : ways) {
                    const QImage painted = segments(way.without, way.ratio, way.mapping, x2, y2);
                    EXPECT_EQ(unmatched(way.drawn, painted), 0) << way.name << ": painted where no segment passes";
                    EXPECT_EQ(unmatched(painted, way.drawn), 0) << way.name << ": a segment's pixels missing";
                }
            }
        }
    }
}

TEST_F(LiveChartTest, ADepthOfNoPatternPaintsWhatEverySegmentPaintsItsSpikeIncluded)
{
    // A depth of no pattern over as many points as a chart holds, with one record far out: every
    // segment crosses much of the chart, mostly over pixels painted already; the spike's two
    // among them.
    using namespace every_run;
    const int n = 60000;
    Records r = records(Shape::NoiseDepth, n);
    r.value[size_t(n / 2)] = 0.97;
    ChartModel model;
    QCustomPlot plot;
    plot.resize(1150, 600);
    LiveChart chart(model, &plot);
    chartOf(model, r, n);
    chart.redrawNow();
    const QImage img = plot.toPixmap(1150, 600).toImage();
    const Compared got = compare(img, *chart.curve(1, 1), r, n);
    std::cout << "[ no pattern ] depth of no pattern, " << n << " points: " << got << ", " << chart.drawnPoints(1, 1)
              << " points\n";
    EXPECT_EQ(got.extra, 0) << got;
    EXPECT_EQ(got.missing, 0) << got;
    EXPECT_EQ(got.farExtra + got.farMissing, 0) << got;
}

TEST_F(LiveChartTest, AtTheScreensScaleABandIsWhatItsSegmentsPaintAt100PercentEachPixelAsTheDevicePixelsItStandsFor)
{
    // Depths of no pattern, one curve and two over each other, lines alone: a band over the
    // plot, which at 200% is painted as its pixels at 100% (held against every segment by the
    // tests above), each as the 2 x 2 device pixels it stands for. The exported picture at 200%
    // against the one at 100%, and the window's chart at the screen's scale (a run of its own at
    // 200%) against the same chart drawn at 100%, pixel for pixel wherever neither the axes nor
    // the grid are drawn. Casts over the same points are no band: drawn finer, unsmoothed too.
    using namespace every_run;
    const Records noise = records(Shape::NoiseDepth, 20000);
    const Records casts = records(Shape::Casts, 20000);
    const QSize size(500, 320);
    auto modelOf = [&](const Records& r, int series, bool lines) {
        auto m = std::make_unique<ChartModel>();
        chartOf(*m, r, int(r.depth.size()));
        m->setSeriesCount(1, series);
        for (int s = 1; s <= series; ++s) {
            for (int p = 1; p <= int(r.depth.size()); ++p)
                m->setY(1, s, p, s == 1 ? r.value[size_t(p - 1)] : 1.0 - r.value[size_t(p - 1)]);
            SeriesStyle st;
            st.lineColour = s == 1 ? 255 : 0x00FF00;
            st.linePattern = lines ? kLineSolid : kLineNone;
            m->setStyle(1, s, st);
        }
        return m;
    };
    // Device pixels of `fine` (at `ratio`) that differ from the pixel of `coarse` they stand
    // for, where the bare chart (no line) is background at both scales; and how many of the
    // coarse pixels are of a curve's colour.
    auto differ = [](const QImage& fine, const QImage& coarse, const QImage& bareFine, const QImage& bareCoarse,
                     const QRect& plot, int ratio, long long& coloured) {
        long long n = 0;
        coloured = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x) {
                const QRgb c = coarse.pixel(x, y);
                coloured += c == qRgb(255, 0, 0) || c == qRgb(0, 255, 0);
                for (int dy = 0; dy < ratio; ++dy)
                    for (int dx = 0; dx < ratio; ++dx) {
                        const int fx = x * ratio + dx, fy = y * ratio + dy;
                        if (bareCoarse.pixel(x, y) != qRgb(255, 255, 255) || bareFine.pixel(fx, fy) != qRgb(255, 255, 255))
                            continue;
                        n += fine.pixel(fx, fy) != c;
                    }
            }
        return n;
    };
    auto plotRect = [](QCustomPlot& plot) {
        const QCPCurve& c = *qobject_cast<QCPCurve*>(plot.plottable(0));
        return (c.keyAxis()->axisRect()->rect() & c.valueAxis()->axisRect()->rect()).translated(0, -1);
    };
    for (const int series : {1, 2}) {
        SCOPED_TRACE(testing::Message() << series << " curves");
        const auto model = modelOf(noise, series, true);
        const auto bareModel = modelOf(noise, series, false);
        {
            const ChartPicture picture(*model, size, false), bare(*bareModel, size, false);
            const QImage coarse = picture.image(1).convertToFormat(QImage::Format_RGB32);
            const QImage fine = picture.image(2).convertToFormat(QImage::Format_RGB32);
            long long coloured = 0;
            EXPECT_EQ(differ(fine, coarse, bare.image(2).convertToFormat(QImage::Format_RGB32),
                             bare.image(1).convertToFormat(QImage::Format_RGB32), plotRect(picture.plot()), 2, coloured),
                      0)
                << "exported at 200%";
            EXPECT_GT(coloured, 20000) << "a band";
        }
        {
            QCustomPlot plot;
            plot.resize(size);
            LiveChart chart(*model, &plot);
            plot.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
            settle();
            chart.redrawNow();
            // Two curves painted as one picture of the device's pixels, one on its own.
            ASSERT_NE(chart.curve(1, 1), nullptr);
            static_cast<ThinCurve*>(chart.curve(1, 1))->sharedStack()->setPictureAlways(true);
            chart.redrawNow();
            const double dpr = plot.devicePixelRatioF();
            if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2) {
                EXPECT_EQ(dpr, 2.0) << "the run at 200%";
            }
            const QImage fine = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
            chart.redrawNow();
            const QImage again = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage coarse = plot.toPixmap(size.width(), size.height(), 1.0).toImage().convertToFormat(QImage::Format_RGB32);
            for (int s = 1; s <= series; ++s) {
                SeriesStyle st = model->style(1, s);
                st.linePattern = kLineNone;
                model->setStyle(1, s, st);
            }
            chart.redrawNow();
            const QImage bareFine = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage bareCoarse = plot.toPixmap(size.width(), size.height(), 1.0).toImage().convertToFormat(QImage::Format_RGB32);
            const int d = int(std::lround(dpr));
            long long coloured = 0;
            EXPECT_EQ(differ(fine, coarse, bareFine, bareCoarse, plotRect(plot), d, coloured), 0) << "the window";
            EXPECT_EQ(differ(again, coarse, bareFine, bareCoarse, plotRect(plot), d, coloured), 0) << "drawn again";
            EXPECT_GT(coloured, 20000) << "a band";
        }
    }
    // Casts: drawn finer at 200%, where the doubled picture at 100% would show its steps.
    const auto model = modelOf(casts, 1, true);
    const auto bareModel = modelOf(casts, 1, false);
    const ChartPicture picture(*model, size, false), bare(*bareModel, size, false);
    EXPECT_FALSE(qobject_cast<QCPCurve*>(picture.plot().plottable(0))->antialiased()) << "dense";
    long long coloured = 0;
    EXPECT_GT(differ(picture.image(2).convertToFormat(QImage::Format_RGB32),
                     picture.image(1).convertToFormat(QImage::Format_RGB32),
                     bare.image(2).convertToFormat(QImage::Format_RGB32), bare.image(1).convertToFormat(QImage::Format_RGB32),
                     plotRect(picture.plot()), 2, coloured),
              0);
    EXPECT_GT(coloured, 300) << "a line down and up the plot";
}

TEST_F(LiveChartTest, AtTheScreensScaleADepthOfNoPatternShowsWhatItShowsAt100PercentSpikeIncluded)
{
    // The window's chart at the screen's scale (a run of its own at 200%) against every segment
    // at 100%: a depth of no pattern over as many points as a chart holds, one record far out.
    // Every pixel the segments paint at 100% has its own painted at the screen's scale (one of
    // the device pixels it stands for, or next to them), and the spike reaches the far value.
    using namespace every_run;
    const int n = 60000;
    Records r = records(Shape::NoiseDepth, n);
    r.value[size_t(n / 2)] = 0.97;
    ChartModel model;
    QCustomPlot plot;
    plot.resize(1150, 600);
    LiveChart chart(model, &plot);
    chartOf(model, r, n);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    settle();
    chart.redrawNow();
    const double dpr = plot.devicePixelRatioF();
    if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2) {
        EXPECT_EQ(dpr, 2.0) << "the run at 200%";
    }
    const QImage fine = plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage coarse = plot.toPixmap(1150, 600, 1.0).toImage().convertToFormat(QImage::Format_RGB32);
    const QCPCurve& curve = *chart.curve(1, 1);
    const QRect area = curve.keyAxis()->axisRect()->rect() & curve.valueAxis()->axisRect()->rect();
    const int d = int(std::lround(dpr));
    auto redNear = [&](const QImage& img, int x0, int y0, int x1, int y1) {
        for (int y = std::max(y0, 0); y <= std::min(y1, img.height() - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, img.width() - 1); ++x)
                if (img.pixel(x, y) == qRgb(255, 0, 0))
                    return true;
        return false;
    };
    // What every segment paints at 100%.
    QImage columns = noColumns(coarse);
    paintColumns(columns, curve, r, 0, n);
    long long shown = 0, lost = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (columns.pixelIndex(x, y) == 1 && coarse.pixel(x, y) != qRgb(0, 0, 0)) {
                ++shown;
                lost += !redNear(fine, x * d - 1, y * d - 1, x * d + d, y * d + d);
            }
    // Against every segment painted by QPainter at the screen's scale.
    QImage want(fine.size(), QImage::Format_RGB32);
    want.setDevicePixelRatio(dpr);
    want.fill(Qt::white);
    paintEverySegment(want, curve, r, 0, n);
    long long painted = 0, wanted = 0, extra = 0, missing = 0;
    const QRect device(area.topLeft() * d, QSize(area.width() * d, area.height() * d));
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x) {
            if (fine.pixel(x, y) == qRgb(0, 0, 0))
                continue;
            const bool red = fine.pixel(x, y) == qRgb(255, 0, 0), w = want.pixel(x, y) == qRgb(255, 0, 0);
            painted += red;
            wanted += w;
            extra += red && !w;
            missing += w && !red;
        }
    std::cout << "[ scale " << dpr << "  ] depth of no pattern, " << n << " points: " << shown << " pixels at 100%, "
              << lost << " of them not painted finer; " << painted << " device pixels painted, " << wanted
              << " by every segment through QPainter: " << extra << " extra, " << missing << " missing\n";
    EXPECT_GT(shown, 100000) << "a band across the chart";
    EXPECT_EQ(lost, 0);
    // The spike: out to 0.97 and back, across the value 0.95 on the way.
    const int x = int(std::lround(chart.plotAxis(ChartAxisId::Y)->coordToPixel(0.95) * dpr));
    EXPECT_TRUE(redNear(fine, x, device.top(), x, device.bottom())) << "the spike at the screen's scale";
    const int x1 = int(std::lround(chart.plotAxis(ChartAxisId::Y)->coordToPixel(0.95)));
    EXPECT_TRUE(redNear(coarse, x1, area.top(), x1, area.bottom())) << "the spike at 100%";
}

} // namespace
} // namespace qm
