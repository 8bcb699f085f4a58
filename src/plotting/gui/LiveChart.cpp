#include "plotting/gui/LiveChart.h"

#include "plotting/PointerReadout.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include "plotting/gui/QCustomPlotHeader.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The readout box starts 100 twips wide, its place is 10 twips in from the chart's corner.
constexpr int kCoordStartWidth = 7;
constexpr int kCoordInset = 1;
// More numbered ticks than this on an axis and the step is taken in multiples.
constexpr double kMostTicks = 40;

QColor colourOf(qint32 c)
{
    // A system colour left unresolved (the high bit set) draws in grey rather than in an
    // arbitrary colour.
    if (c < 0)
        return QColor(128, 128, 128);
    return QColor(c & 255, (c >> 8) & 255, (c >> 16) & 255);
}

Qt::PenStyle penStyleOf(int pattern)
{
    switch (pattern) {
    case kLineDashed:
        return Qt::DashLine;
    case kLineDotted:
        return Qt::DotLine;
    case kLineSolid:
        return Qt::SolidLine;
    default:
        return Qt::NoPen;
    }
}

QCPScatterStyle::ScatterShape shapeOf(int marker)
{
    switch (marker) {
    case kMarkerCircle:
        return QCPScatterStyle::ssCircle;
    case kMarkerSquare:
        return QCPScatterStyle::ssSquare;
    case kMarkerTriangle:
        return QCPScatterStyle::ssTriangle;
    case kMarkerCross:
        return QCPScatterStyle::ssCross;
    default:
        return QCPScatterStyle::ssNone;
    }
}

int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int shiftCode(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// A curve handed thinned points: every point is meant to be drawn, so the plottable's own
// per-point search for what lies off screen is skipped. Points are mapped with the axes' linear
// scale and only segments that leave a wide margin around the plot are cut, so that far-off
// points never reach the rasteriser.
class ThinCurve : public QCPCurve {
public:
    using QCPCurve::QCPCurve;

protected:
    void draw(QCPPainter* painter) override
    {
        QCPAxis* keyAxis = mKeyAxis.data();
        QCPAxis* valueAxis = mValueAxis.data();
        if (!keyAxis || !valueAxis || mDataContainer->isEmpty())
            return;
        const QCPRange kr = keyAxis->range(), vr = valueAxis->range();
        const double k0 = keyAxis->coordToPixel(kr.lower), k1 = keyAxis->coordToPixel(kr.upper);
        const double v0 = valueAxis->coordToPixel(vr.lower), v1 = valueAxis->coordToPixel(vr.upper);
        const double ks = (k1 - k0) / kr.size(), vs = (v1 - v0) / vr.size();
        const bool keyVertical = keyAxis->orientation() == Qt::Vertical;
        const QRectF clip = clipRect();
        const QRectF wide = clip.adjusted(-4 * clip.width() - 10, -4 * clip.height() - 10, 4 * clip.width() + 10,
                                          4 * clip.height() + 10);
        const double wl = wide.left(), wr = wide.right(), wt = wide.top(), wb = wide.bottom();
        const QPointF gap(qQNaN(), qQNaN());

        QVector<QPointF> line;
        line.reserve(mDataContainer->size() + 8);
        auto pushGap = [&] {
            if (!line.isEmpty() && !qIsNaN(line.constLast().x()))
                line.append(gap);
        };
        QPointF prev;
        bool havePrev = false, prevInside = false;
        for (auto it = mDataContainer->constBegin(); it != mDataContainer->constEnd(); ++it) {
            if (qIsNaN(it->key) || qIsNaN(it->value)) {
                pushGap();
                havePrev = false;
                continue;
            }
            const double kp = k0 + (it->key - kr.lower) * ks;
            const double vp = v0 + (it->value - vr.lower) * vs;
            const QPointF p = keyVertical ? QPointF(vp, kp) : QPointF(kp, vp);
            const bool inside = p.x() >= wl && p.x() <= wr && p.y() >= wt && p.y() <= wb;
            if (havePrev && !(prevInside && inside)) {
                double t0 = 0, t1 = 1;
                if (clipSegment(prev, p, wide, t0, t1)) {
                    if (!prevInside) {
                        pushGap();
                        line.append(prev + t0 * (p - prev));
                    }
                    line.append(prev + t1 * (p - prev));
                }
                if (!inside)
                    pushGap();
            } else if (inside) {
                line.append(p);
            }
            prev = p;
            prevInside = inside;
            havePrev = true;
        }
        if (mLineStyle != lsNone && mPen.style() != Qt::NoPen && mPen.color().alpha() != 0) {
            painter->setPen(mPen);
            painter->setBrush(Qt::NoBrush);
            applyDefaultAntialiasingHint(painter);
            drawPolyline(painter, line);
        }
        if (!mScatterStyle.isNone()) {
            applyScattersAntialiasingHint(painter);
            mScatterStyle.applyTo(painter, mPen);
            for (const QPointF& p : std::as_const(line))
                if (!qIsNaN(p.x()) && clip.contains(p))
                    mScatterStyle.drawShape(painter, p);
        }
    }

private:
    // Liang-Barsky: the part t0..t1 of the segment a-b inside r; false when none is.
    static bool clipSegment(const QPointF& a, const QPointF& b, const QRectF& r, double& t0, double& t1)
    {
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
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
};

} // namespace

LiveChart::LiveChart(ChartModel& model, QCustomPlot* plot) : QObject(plot), model_(model), plot_(plot)
{
    plot->setAutoAddPlottableToLegend(false);
    plot->setInteractions(QCP::Interactions());
    plot->setNoAntialiasingOnDrag(true);
    for (QCPAxis* a : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2}) {
        a->setTickLabels(true);
        QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
        a->setTicker(ticker);
    }
    coordText_ = new QLabel(plot);
    coordText_->setObjectName(QStringLiteral("CoordText"));
    coordText_->setAutoFillBackground(true);
    coordText_->setFrameShape(QFrame::Box);
    coordText_->move(kCoordInset, kCoordInset);
    coordText_->resize(kCoordStartWidth, coordText_->fontMetrics().height() + 4);
    coordText_->hide();
    plot->setMouseTracking(true);
    plot->installEventFilter(this);

    connect(plot, &QCustomPlot::beforeReplot, this, [this] { sync(); });
    connect(plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { pointerAt(e->position()); });
    connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
        Q_EMIT chartMouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), e->position().x(), e->position().y());
    });
    connect(plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) {
        Q_EMIT chartMouseUp(buttonCode(e->button()), shiftCode(e->modifiers()), e->position().x(), e->position().y());
    });
    connect(plot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) { Q_EMIT propertiesRequested(); });

    model_.setChangedCallback([this] { scheduleRedraw(); });
    scheduleRedraw();
}

LiveChart::~LiveChart()
{
    model_.setChangedCallback({});
}

void LiveChart::scheduleRedraw()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        // A batch still open (a modal dialog in the middle of a change): its end brings a notice.
        if (!model_.batch())
            redrawNow();
    });
}

void LiveChart::redrawNow()
{
    if (!plot_)
        return;
    plot_->replot(QCustomPlot::rpRefreshHint);
}

void LiveChart::forgetThinning()
{
    for (auto& group : caches_)
        for (CurveCache& c : group)
            c.valid = false;
    for (GroupColumns& g : columns_)
        g.valid = false;
}

const int* LiveChart::columnsOf(int group, const CurveView& view, const double* keys, int n)
{
    GroupColumns& g = columns_[size_t(group - 1)];
    if (!g.valid || !(g.view == view) || g.rewriteVersion != model_.rewriteVersion() || n < g.upTo) {
        g.valid = true;
        g.view = view;
        g.rewriteVersion = model_.rewriteVersion();
        g.upTo = 0;
    }
    if (g.columns.size() < size_t(n))
        g.columns.resize(size_t(n));
    if (n > g.upTo) {
        ComputeColumns(view, keys, g.upTo, n, g.columns.data());
        g.upTo = n;
    }
    return g.columns.data();
}

QCPCurve* LiveChart::curve(int group, int series) const
{
    if (group < 1 || group > 2 || series < 1 || size_t(series) > curves_[size_t(group - 1)].size())
        return nullptr;
    return curves_[size_t(group - 1)][size_t(series - 1)];
}

int LiveChart::drawnPoints(int group, int series) const
{
    if (!curve(group, series))
        return 0;
    return caches_[size_t(group - 1)][size_t(series - 1)].drawn;
}

QCPAxis* LiveChart::plotAxis(ChartAxisId id) const
{
    const bool vertical = model_.xAxisVertical();
    switch (id) {
    case ChartAxisId::X:
        return vertical ? plot_->yAxis : plot_->xAxis;
    case ChartAxisId::Y:
        return vertical ? plot_->xAxis : plot_->yAxis;
    case ChartAxisId::Y2:
        return vertical ? plot_->xAxis2 : plot_->yAxis2;
    }
    return nullptr;
}

void LiveChart::sync()
{
    if (syncing_ || !plot_)
        return;
    syncing_ = true;
    syncAxes();
    syncCurves();
    syncing_ = false;
}

void LiveChart::syncAxes()
{
    const bool vertical = model_.xAxisVertical();
    (vertical ? plot_->yAxis2 : plot_->xAxis2)->setVisible(false);
    for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y, ChartAxisId::Y2}) {
        QCPAxis* ax = plotAxis(id);
        const ChartAxis& a = model_.axis(id);
        double lo = model_.axisMin(id), hi = model_.axisMax(id);
        bool reversed = a.reversed;
        if (lo > hi) {
            std::swap(lo, hi);
            reversed = !reversed;
        }
        if (!std::isfinite(lo) || !std::isfinite(hi)) {
            lo = 0;
            hi = 1;
        }
        // A range of no width cannot be drawn: show the value in the middle of a small one.
        if (!(hi - lo > std::max(std::fabs(lo), std::fabs(hi)) * 1e-12)) {
            const double pad = std::max(std::fabs(lo) * 0.5, 0.5);
            lo -= pad;
            hi += pad;
        }
        ax->setRange(lo, hi);
        ax->setRangeReversed(reversed);
        ax->setLabel(a.title);
        ax->setVisible(a.shown);
        auto ticker = qSharedPointerDynamicCast<QCPAxisTickerFixed>(ax->ticker());
        if (ticker) {
            const double step = model_.axisStep(id);
            if (step > 0 && std::isfinite(step)) {
                ticker->setTickStep(step);
                ticker->setScaleStrategy((hi - lo) / step > kMostTicks ? QCPAxisTickerFixed::ssMultiples
                                                                      : QCPAxisTickerFixed::ssNone);
            } else {
                ticker->setTickStep(NiceStep(hi - lo) > 0 ? NiceStep(hi - lo) : 1.0);
                ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
            }
        }
        ax->grid()->setVisible(a.gridPattern != kLineNone && a.shown);
        ax->grid()->setPen(QPen(colourOf(a.gridColour), 0, penStyleOf(a.gridPattern)));
    }
    plot_->axisRect()->setBackground(QBrush(colourOf(model_.plotBackground())));
    plot_->legend->setVisible(model_.legendShown());
}

void LiveChart::syncCurves()
{
    QCPAxis* keyAxis = plotAxis(ChartAxisId::X);
    for (int group = 1; group <= 2; ++group) {
        auto& curves = curves_[size_t(group - 1)];
        auto& caches = caches_[size_t(group - 1)];
        const int count = model_.seriesCount(group);
        while (int(curves.size()) > count) {
            plot_->removePlottable(curves.back());
            curves.pop_back();
            caches.pop_back();
        }
        QCPAxis* valueAxis = plotAxis(group == 1 ? ChartAxisId::Y : ChartAxisId::Y2);
        while (int(curves.size()) < count) {
            curves.push_back(new ThinCurve(keyAxis, valueAxis));
            caches.emplace_back();
        }
        for (int s = 1; s <= count; ++s) {
            QCPCurve* c = curves[size_t(s - 1)];
            if (c->keyAxis() != keyAxis || c->valueAxis() != valueAxis) {
                c->setKeyAxis(keyAxis);
                c->setValueAxis(valueAxis);
                caches[size_t(s - 1)].valid = false;
            }
            const SeriesStyle st = model_.style(group, s);
            const bool visible = model_.seriesShown(group, s);
            c->setVisible(visible);
            const bool line = st.linePattern != kLineNone && st.lineWidth > 0;
            c->setLineStyle(line ? QCPCurve::lsLine : QCPCurve::lsNone);
            c->setPen(QPen(colourOf(st.lineColour), std::max(st.lineWidth, 1), line ? penStyleOf(st.linePattern) : Qt::SolidLine));
            c->setScatterStyle(QCPScatterStyle(shapeOf(st.markerShape), colourOf(st.markerColour), 3 + std::max(st.markerSize, 0)));
            c->setName(model_.label(group, s));
            const bool inLegend = visible && !c->name().isEmpty();
            if (inLegend)
                c->addToLegend();
            else
                c->removeFromLegend();
            thin(group, s, c, caches[size_t(s - 1)], visible);
        }
    }
}

void LiveChart::thin(int group, int series, QCPCurve* c, CurveCache& cache, bool visible)
{
    if (!visible) {
        // Nothing to draw; worked out afresh when the curve shows again.
        cache.valid = false;
        return;
    }
    const double* keys = model_.xValues(group);
    const double* values = model_.yValues(group, series);
    const int n = keys && values ? model_.lastShown(group) : 0;
    QCPAxis* keyAxis = c->keyAxis();
    const bool vertical = keyAxis->orientation() == Qt::Vertical;
    const double ratio = plot_->devicePixelRatioF();
    CurveView view;
    view.keyLo = keyAxis->range().lower;
    view.keyHi = keyAxis->range().upper;
    view.keyPixels = std::max(1, int(std::ceil((vertical ? plot_->height() : plot_->width()) * ratio)));

    const bool carryOn = cache.valid && !cache.blocks && cache.thinner.view() == view
        && cache.rewriteVersion == model_.rewriteVersion() && n >= cache.thinner.consumed();
    if (carryOn && n == cache.handed)
        return;
    const int budget = CurvePointBudget(view);
    std::vector<double> k, v;
    const int* columns = n > 0 ? columnsOf(group, view, keys, n) : nullptr;
    if (carryOn) {
        cache.thinner.append(columns, keys, values, cache.thinner.consumed(), n);
    } else {
        cache.thinner.reset(view);
        cache.thinner.append(columns, keys, values, 0, n);
    }
    cache.blocks = cache.thinner.size() > budget;
    if (cache.blocks)
        BlockDecimate(keys, values, n, budget, k, v);
    else
        cache.thinner.result(k, v);
    cache.valid = true;
    cache.rewriteVersion = model_.rewriteVersion();
    cache.handed = n;

    QVector<QCPCurveData> data;
    data.reserve(qsizetype(k.size()));
    for (size_t i = 0; i < k.size(); ++i)
        data.append(QCPCurveData(double(i), k[i], v[i]));
    c->data()->set(data, true);
    cache.drawn = int(k.size());
    // A curve with more points than its axis has pixels is drawn as strokes down pixel columns,
    // where smoothing the edges shows nothing and costs most of the drawing time; a sparser curve
    // keeps its smooth slopes.
    c->setAntialiased(cache.drawn <= view.keyPixels);
}

void LiveChart::pointerAt(const QPointF& pos)
{
    if (!plot_)
        return;
    const bool vertical = model_.xAxisVertical();
    const double px = std::round(pos.x()), py = std::round(pos.y());
    const double along = vertical ? py : px;   // pixel along the X axis
    const double across = vertical ? px : py;  // pixel along the Y axes
    const double x = plotAxis(ChartAxisId::X)->pixelToCoord(along);
    const double y = plotAxis(ChartAxisId::Y)->pixelToCoord(across);
    const double y2 = plotAxis(ChartAxisId::Y2)->pixelToCoord(across);
    const auto text = PointerReadoutText(model_, x, y, y2);
    if (!text) {
        coordText_->hide();
        coordText_->resize(kCoordStartWidth, coordText_->height());
        return;
    }
    const QFontMetrics fm = coordText_->fontMetrics();
    const int width = fm.horizontalAdvance(*text) + 2 * coordText_->frameWidth() + 6;
    // The box grows to fit; it is never narrowed while it shows, so it does not flicker.
    if (width > coordText_->width())
        coordText_->resize(width, fm.height() + 2 * coordText_->frameWidth() + 2);
    coordText_->setText(*text);
    if (coordText_->isHidden()) {
        coordText_->move(kCoordInset, kCoordInset);
        coordText_->show();
        coordText_->raise();
    }
}

bool LiveChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot_ && event->type() == QEvent::Leave) {
        coordText_->hide();
        coordText_->resize(kCoordStartWidth, coordText_->height());
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm
