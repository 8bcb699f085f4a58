#include "plotting/ChartProcedures.h"
#include "plotting/LiveChartFeed.h"
#include "plotting/gui/LiveChart.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include "plotting/gui/QCustomPlotHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

} // namespace
} // namespace qm
