#include "plotting/gui/LiveChart.h"

#include "plotting/ChartZoom.h"
#include "plotting/PointerReadout.h"
#include "plotting/gui/ThinCurve.h"

#include <QLabel>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QMouseEvent>
#include <QTimer>
#include "plotting/gui/QCustomPlotHeader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace qm {

namespace {

// The readout box starts 100 twips wide, its place is 10 twips in from the chart's corner.
constexpr int kCoordStartWidth = 7;
constexpr int kCoordInset = 1;
// More numbered ticks than this on an axis and the step is taken in multiples; a set step that
// would give more than the second is too fine for the range and a step is chosen for it.
constexpr double kMostTicks = 40;
constexpr double kMostTicksForASetStep = 1e6;
// The plot scales values up to about 1E+250; drawn bounds stay inside this.
constexpr double kDrawLimit = 1e249;
// A range narrower than this (or than this fraction of its values) has no drawable width.
constexpr double kLeastSpan = 1e-250;
constexpr double kLeastRelativeSpan = 1e-12;
// A drag shorter than this (pixels) across either axis is a click, not a box.
constexpr int kLeastBox = 5;
// Curves worked out on threads of their own only when they cross this many pixel columns
// between them: below it a thread costs more than it saves. Each curve's work also passes over
// the plot's pixels (its stretches, turned along the rows) and its markers' cells, a
// millisecond or more on a plot a screen wide whatever the columns: eight curves of a cast
// file's 100,000 records cross about 100,000.
constexpr double kColumnsWorthThreads = 50000;
// Covers worked out on threads of their own only for this many points between them.
constexpr long long kPointsWorthThreads = 100000;
// The most threads a redraw uses (a chart holds up to eight dense curves a group worth it).
constexpr int kMostFillThreads = 8;
std::atomic<int> fillThreads{0};
// Marker sizes: the diameter in device-independent pixels is this plus the style's size, so that
// the smallest size is still a plain dot and every size grows with the screen's scale.
constexpr double kMarkerBase = 5;
constexpr int kLargestMarkerSize = 60;

// The span an axis draws for a stored pair of bounds: in order, finite, within what the plot can
// scale, and of some width. A pair without width is widened about its value.
QCPRange drawableRange(double lo, double hi)
{
    if (std::isnan(lo) || std::isnan(hi))
        return QCPRange(0, 1);
    if (lo > hi)
        std::swap(lo, hi);
    lo = std::clamp(lo, -kDrawLimit, kDrawLimit);
    hi = std::clamp(hi, -kDrawLimit, kDrawLimit);
    const double span = hi - lo;
    if (!(span > kLeastSpan && span > std::max(std::fabs(lo), std::fabs(hi)) * kLeastRelativeSpan)) {
        const double middle = lo / 2 + hi / 2;
        const double pad = std::max(std::fabs(middle) * 0.5, 0.5);
        lo = std::max(middle - pad, -kDrawLimit);
        hi = std::min(middle + pad, kDrawLimit);
    }
    return QCPRange(lo, hi);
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

QCPScatterStyle markerStyleOf(const SeriesStyle& st)
{
    const QCPScatterStyle::ScatterShape shape = shapeOf(st.markerShape);
    const QColor colour = ChartColour(st.markerColour);
    const double size = kMarkerBase + std::clamp(st.markerSize, 0, kLargestMarkerSize);
    // The closed shapes are filled: even the smallest reads as a mark, not a speck.
    const bool filled = shape == QCPScatterStyle::ssCircle || shape == QCPScatterStyle::ssSquare
        || shape == QCPScatterStyle::ssTriangle;
    return QCPScatterStyle(shape, QPen(colour, 1), filled ? QBrush(colour) : QBrush(Qt::NoBrush), size);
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

} // namespace

QColor ChartColour(qint32 c)
{
    // A system colour left unresolved (the high bit set) draws in grey rather than in an
    // arbitrary colour.
    if (c < 0)
        return QColor(128, 128, 128);
    return QColor(c & 255, (c >> 8) & 255, (c >> 16) & 255);
}

LiveChart::LiveChart(ChartModel& model, QCustomPlot* plot)
    : QObject(plot), model_(model), plot_(plot), stack_(std::make_shared<CurveStack>([](int count, const std::function<void(size_t)>& job) {
          inParallel(count, true, job);
      }))
{
    plot->setAutoAddPlottableToLegend(false);
    plot->setInteractions(QCP::Interactions());
    plot->setNoAntialiasingOnDrag(true);
    for (QCPAxis* a : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2}) {
        a->setTickLabels(true);
        QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
        a->setTicker(ticker);
        // Every grid line in the grid's own pattern: no line of another look at zero.
        a->grid()->setZeroLinePen(Qt::NoPen);
    }
    // The box of a drag over the plot: drawn by the plot, its ranges taken into the model here.
    plot->setSelectionRectMode(QCP::srmCustom);
    QCPSelectionRect* box = plot->selectionRect();
    // A dashed outline over a faint shade: plain on a light plot area and on a dark one.
    box->setPen(QPen(QColor(128, 128, 128), 1, Qt::DashLine));
    box->setBrush(QColor(128, 128, 128, 48));
    connect(box, &QCPSelectionRect::started, this, [this, box](QMouseEvent* e) {
        // Only the left button draws a box, and only from inside the plot area.
        if (!boxZoom_ || e->button() != Qt::LeftButton || !plot_->axisRect()->rect().contains(e->pos()))
            box->cancel();
    });
    connect(box, &QCPSelectionRect::accepted, this,
            [this](const QRect& r, QMouseEvent*) { zoomToBox(r.topLeft(), r.bottomRight()); });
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
    // The curves are thinned for the pixel columns of the axes' final place, known once the
    // layout has been worked out for this redraw.
    connect(plot, &QCustomPlot::afterLayout, this, [this] { thinCurves(); });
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
        // A batch still open (a modal dialog in the middle of a change): its end brings a
        // notice, unless the model asked to be drawn as it stands.
        if (model_.takeDrawRequest() || !model_.batch())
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

const int* LiveChart::columnsOf(int group, const CurveView& view, const double* keys, int n, int* runs)
{
    GroupColumns& g = columns_[size_t(group - 1)];
    if (!g.valid || !(g.view == view) || g.rewriteVersion != model_.rewriteVersion() || n < g.upTo) {
        g.valid = true;
        g.view = view;
        g.rewriteVersion = model_.rewriteVersion();
        g.upTo = 0;
        g.runs = 0;
    }
    if (g.columns.size() < size_t(n))
        g.columns.resize(size_t(n));
    if (n > g.upTo) {
        int* c = g.columns.data();
        ComputeColumns(view, keys, g.upTo, n, c);
        // A run begins at a key in a column other than the point before's (a gap between two
        // points of one column begins one too).
        int runs = 0;
        for (int i = g.upTo; i < n; ++i)
            runs += c[i] != kNoColumn && (i == 0 || c[i] != c[i - 1]);
        g.runs += runs;
        g.upTo = n;
    }
    if (runs)
        *runs = g.runs;
    return g.columns.data();
}

int LiveChart::runsOf(CurveCache& cache, const CurveView& view, const int* columns, const double* values, int n)
{
    if (cache.runsUpTo < 0 || !(cache.runsView == view) || cache.runsVersion != model_.rewriteVersion()
        || n < cache.runsUpTo) {
        cache.runsView = view;
        cache.runsVersion = model_.rewriteVersion();
        cache.runsUpTo = 0;
        cache.runs = 0;
    }
    cache.runs += CountRuns(columns, values, cache.runsUpTo, n);
    cache.runsUpTo = n;
    return cache.runs;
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
    // Drawn at the resolution of the screen the plot is on now, so that lines and markers keep
    // their sizes in device-independent pixels and their sharpness at any scale.
    const double ratio = plot_->devicePixelRatioF();
    if (plot_->bufferDevicePixelRatio() != ratio)
        plot_->setBufferDevicePixelRatio(ratio);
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
        const QCPRange range = drawableRange(model_.axisMin(id), model_.axisMax(id));
        const double lo = range.lower, hi = range.upper;
        ax->setRange(range);
        ax->setRangeReversed(a.reversed);
        ax->setLabel(a.title);
        ax->setVisible(a.shown);
        auto ticker = qSharedPointerDynamicCast<QCPAxisTickerFixed>(ax->ticker());
        if (ticker) {
            const double step = model_.axisStep(id);
            const double ticks = (hi - lo) / step;
            if (step > 0 && std::isfinite(step) && ticks <= kMostTicksForASetStep) {
                ticker->setTickStep(step);
                ticker->setScaleStrategy(ticks > kMostTicks ? QCPAxisTickerFixed::ssMultiples
                                                            : QCPAxisTickerFixed::ssNone);
            } else {
                ticker->setTickStep(NiceStep(hi - lo) > 0 ? NiceStep(hi - lo) : hi - lo);
                ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
            }
        }
        ax->grid()->setVisible(a.gridPattern != kLineNone && a.shown);
        ax->grid()->setPen(QPen(ChartColour(a.gridColour), 0, penStyleOf(a.gridPattern)));
    }
    plot_->axisRect()->setBackground(QBrush(ChartColour(model_.plotBackground())));
    // Around the plot area: a system colour there is the face of the window the chart sits in.
    const qint32 outer = model_.outerBackground();
    plot_->setBackground(QBrush(outer < 0 ? plot_->palette().color(QPalette::Window) : ChartColour(outer)));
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
            curves.back()->setStack(stack_);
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
            c->setPen(QPen(ChartColour(st.lineColour), std::max(st.lineWidth, 1), line ? penStyleOf(st.linePattern) : Qt::SolidLine));
            c->setScatterStyle(markerStyleOf(st));
            c->setName(model_.label(group, s));
            const bool inLegend = visible && !c->name().isEmpty();
            if (inLegend)
                c->addToLegend();
            else
                c->removeFromLegend();
            if (!visible)
                caches[size_t(s - 1)].valid = false;  // worked out afresh when the curve shows again
        }
    }
}

void LiveChart::thinCurves()
{
    if (!plot_)
        return;
    std::vector<RunWork> runs;
    for (int group = 1; group <= 2; ++group) {
        auto& curves = curves_[size_t(group - 1)];
        auto& caches = caches_[size_t(group - 1)];
        for (size_t s = 0; s < curves.size(); ++s)
            if (curves[s]->visible())
                thin(group, int(s) + 1, curves[s], caches[s], runs);
    }
    // Each curve's thinning is its own and passes over every point it has not taken yet:
    // several curves are thinned at once, first by runs, then, those whose runs are too many,
    // by what they cover.
    long long points = 0;
    for (const RunWork& w : runs)
        points += w.n - (w.carryOn ? w.cache->thinner.consumed() : 0);
    inParallel(int(runs.size()), points >= kPointsWorthThreads, [this, &runs](size_t i) { thinByRuns(runs[i]); });
    std::vector<CoverWork> covers;
    for (RunWork& w : runs)
        handRuns(w, covers);
    points = 0;
    for (const CoverWork& w : covers)
        points += w.n - (w.reset ? 0 : w.cache->cover.consumed());
    // Where the covers are worked out on threads, each curve's rectangles are worked out next on
    // the thread that made its cover: waking the threads a second time for them took longer
    // than the rectangles themselves (a file's whole cast after Stop). A picture is made on this
    // thread only, so the markers' are made first, unsmoothed, as a cover's curve draws them.
    const bool threads = points >= kPointsWorthThreads;
    if (threads) {
        for (CoverWork& w : covers) {
            w.curve->setAntialiasedScatters(false);
            w.curve->prepareMarker(plot_->bufferDevicePixelRatio());
        }
    }
    inParallel(int(covers.size()), threads, [this, &covers, threads](size_t i) {
        CoverWork& w = covers[i];
        CoverThinner& cover = w.cache->cover;
        if (w.reset)
            cover.reset(w.pixels, w.line);
        cover.append(w.keys, w.values, cover.consumed(), w.n);
        // Only this curve and its cache are touched: the interface thread waits.
        w.curve->setCover(cover.cover(), cover.firstsInCells(), cover.pixels());
        hand(w.curve, *w.cache, &cover.keys(), &cover.values(), true, w.keyPixels);
        if (threads) {
            try {
                w.curve->fillAhead();
            } catch (...) {
                // Left to drawing, which works it out again and meets the fault where it is told.
            }
        }
    });
    fillAhead();
}

void LiveChart::inParallel(int count, bool worthThreads, const std::function<void(size_t)>& job)
{
    const int wanted = fillThreads > 0 ? fillThreads.load() : std::min(QThread::idealThreadCount(), kMostFillThreads);
    const int threads = worthThreads ? std::min(count, wanted) : 1;
    std::atomic<size_t> next{0};
    std::exception_ptr failed;
    std::atomic<bool> anyFailed{false};
    auto work = [&] {
        for (size_t i; (i = next++) < size_t(count);) {
            try {
                job(i);
            } catch (...) {
                if (!anyFailed.exchange(true))
                    failed = std::current_exception();
            }
        }
    };
    // Threads of the shared pool keep their working room from one redraw to the next. Only
    // threads free at once are taken: a task queued behind others would hold this one waiting.
    QSemaphore done;
    int helpers = 0;
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int t = 1; t < threads; ++t) {
        if (!pool->tryStart([&work, &done] {
                work();
                done.release();
            }))
            break;
        ++helpers;
    }
    work();
    done.acquire(helpers);
    if (failed)
        std::rethrow_exception(failed);
}

void LiveChart::setFillThreads(int threads)
{
    fillThreads = std::max(threads, 0);
}

void LiveChart::fillAhead()
{
    // A dense curve is painted as the rectangles of the pixels its line covers, and working them
    // out is most of a redraw's time where every segment crosses the chart (noise in the depth
    // itself): each curve's are its own, so several curves are worked out at once, each on a
    // thread, while the plot waits. Drawing then only paints them.
    std::vector<ThinCurve*> due;
    double columns = 0;
    for (auto& curves : curves_) {
        for (ThinCurve* c : curves) {
            if (c->visible() && c->fillsAhead()) {
                due.push_back(c);
                columns += columns < kColumnsWorthThreads ? c->columnsCrossed(kColumnsWorthThreads - columns) : 0;
            }
        }
    }
    if (due.size() < 2 || columns < kColumnsWorthThreads)
        return;  // drawing works them out as it goes
    // Their markers' pictures are made here: a picture is made on this thread only.
    for (ThinCurve* c : due)
        c->prepareMarker(plot_->bufferDevicePixelRatio());
    inParallel(int(due.size()), true, [&due](size_t i) {
        try {
            due[i]->fillAhead();
        } catch (...) {
            // Left to drawing, which works it out again and meets the fault where it is told.
        }
    });
}

void LiveChart::thin(int group, int series, ThinCurve* c, CurveCache& cache, std::vector<RunWork>& runs)
{
    RunWork w;
    w.curve = c;
    w.cache = &cache;
    w.keys = model_.xValues(group);
    w.values = model_.yValues(group, series);
    const int n = w.keys && w.values ? model_.lastShown(group) : 0;
    w.n = n;
    QCPAxis* keyAxis = c->keyAxis();
    const double ratio = plot_->devicePixelRatioF();
    // The thinning's columns are the screen's pixel columns (rows when the key runs down): the
    // axis maps its range onto whole pixels, and column 0 starts at whichever end of the range
    // lies at the lower pixel.
    const QCPRange range = keyAxis->range();
    const double pixelLo = keyAxis->coordToPixel(range.lower), pixelHi = keyAxis->coordToPixel(range.upper);
    CurveView& view = w.view;
    view.keyLo = pixelLo <= pixelHi ? range.lower : range.upper;
    view.keyHi = pixelLo <= pixelHi ? range.upper : range.lower;
    view.keyPixels = std::max(1, int(std::lround(std::fabs(pixelHi - pixelLo) * ratio)));

    w.carryOn = cache.valid && !cache.covered && cache.thinner.view() == view
        && cache.rewriteVersion == model_.rewriteVersion() && n >= cache.thinner.consumed();
    if (w.carryOn && n == cache.handed)
        return;
    // Thinned by what it covers: with no point shown or rewritten and the plot mapping the points
    // as before there is nothing new to work out. The pixels are those of the plot at 100%,
    // whatever the screen's scale: a finer screen draws the same segments, finer, so that it
    // shows everything 100% shows, and costs what 100% costs.
    w.mapped = c->curvePixels(w.pixels, 1.0);
    w.line = c->lineShown();
    w.coverHolds = cache.valid && cache.covered && w.mapped && cache.cover.pixels() == w.pixels
        && cache.coverLine == w.line && cache.rewriteVersion == model_.rewriteVersion();
    if (w.coverHolds && cache.view == view && n == cache.handed)
        return;
    w.budget = CurvePointBudget(view);
    w.columns = n > 0 ? columnsOf(group, view, w.keys, n, &w.runs) : nullptr;
    runs.push_back(w);
}

void LiveChart::thinByRuns(RunWork& w)
{
    CurveCache& cache = *w.cache;
    // The group's keys make too many runs: this curve's own points may still make few (values
    // on one leg of many), and what it draws must not depend on the points it has no value at.
    if (w.runs > w.budget)
        w.runs = runsOf(cache, w.view, w.columns, w.values, w.n);
    w.covered = w.runs > w.budget;
    if (w.covered)
        return;
    // Every run gives at least one point: with more runs than the budget, thinning by runs,
    // afresh or carried on, would cost a pass and a list as long as the points for nothing.
    if (w.carryOn) {
        cache.thinner.append(w.columns, w.keys, w.values, cache.thinner.consumed(), w.n);
    } else {
        cache.thinner.reset(w.view);
        cache.thinner.append(w.columns, w.keys, w.values, 0, w.n);
    }
    w.covered = cache.thinner.size() > w.budget;
}

void LiveChart::handRuns(RunWork& w, std::vector<CoverWork>& covers)
{
    CurveCache& cache = *w.cache;
    ThinCurve* c = w.curve;
    cache.covered = w.covered && w.mapped;
    cache.valid = true;
    cache.view = w.view;
    cache.rewriteVersion = model_.rewriteVersion();
    cache.handed = w.n;
    if (cache.covered) {
        const bool reset = !(w.coverHolds && w.n >= cache.cover.consumed());
        if (reset)
            cache.coverLine = w.line;
        // Worked out with the other curves' (thinCurves), then handed over.
        covers.push_back({c, &cache, w.keys, w.values, w.n, w.view.keyPixels, reset, w.pixels, w.line});
        return;
    }
    std::vector<double>& k = thinKeys_;
    std::vector<double>& v = thinValues_;
    if (w.covered)
        k.clear(), v.clear();
    else
        cache.thinner.result(k, v);
    c->setCover(nullptr, nullptr, {});
    hand(c, cache, &k, &v, w.covered, w.view.keyPixels);
}

void LiveChart::hand(ThinCurve* c, CurveCache& cache, const std::vector<double>* keys,
                     const std::vector<double>* values, bool covered, int keyPixels)
{
    const std::vector<double>& k = *keys;
    if (keys == &cache.cover.keys()) {
        // The cover's own points, which stay with the cache until it works them out again.
        c->drawFrom(keys, values);
        c->pointsChanged();
        cache.drawn = int(k.size());
        c->setAntialiased(false);
        c->setAntialiasedScatters(false);
        return;
    }
    const std::vector<double>& v = *values;
    c->drawFrom(nullptr, nullptr);
    // Filled again in place: the container keeps its room from the last time, where a new list
    // would be fresh memory to fault in. A list longer than the last is made whole at once
    // instead of grown a point at a time, which would move it over and over.
    QCPCurveDataContainer& data = *c->data();
    if (k.size() > size_t(data.size())) {
        QVector<QCPCurveData> all(qsizetype(k.size()));
        for (size_t i = 0; i < k.size(); ++i)
            all[qsizetype(i)] = QCPCurveData(double(i), k[i], v[i]);
        data.set(all, true);
    } else {
        data.clear();
        for (size_t i = 0; i < k.size(); ++i)
            data.add(QCPCurveData(double(i), k[i], v[i]));
    }
    c->pointsChanged();
    cache.drawn = int(k.size());
    // A curve with more points than its axis has pixels fills its pixel columns from lowest to
    // highest, where smoothing the edges shows nothing and costs most of the drawing time (and
    // without smoothing it is painted a column at a time); a sparser curve keeps its smooth
    // slopes. A curve thinned by what it covers is one of many runs, however few segments it
    // keeps, and is drawn as all of them would be.
    const bool smooth = !covered && cache.drawn <= keyPixels;
    c->setAntialiased(smooth);
    c->setAntialiasedScatters(smooth);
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

bool LiveChart::zoomToBox(const QPoint& corner, const QPoint& opposite)
{
    if (!plot_)
        return false;
    // A click that wandered a few pixels is still a click.
    if (std::abs(opposite.x() - corner.x()) < kLeastBox || std::abs(opposite.y() - corner.y()) < kLeastBox)
        return false;
    // Each chart axis takes the box's extent along its own direction: across for X in time mode
    // and for Y and Y2 in depth mode, down for the others.
    auto span = [&](ChartAxisId id, double& a, double& b) {
        QCPAxis* ax = plotAxis(id);
        const bool across = ax->orientation() == Qt::Horizontal;
        a = ax->pixelToCoord(across ? corner.x() : corner.y());
        b = ax->pixelToCoord(across ? opposite.x() : opposite.y());
        // A pixel is a few thousandths of the range at best: the bounds keep the digits that
        // mean something, so that the scales read 12.35 rather than 12.3517209846.
        const double pixels = std::max(1.0, double(std::abs(across ? opposite.x() - corner.x() : opposite.y() - corner.y())));
        const double resolution = std::abs(b - a) / pixels;
        a = RoundToResolution(a, resolution);
        b = RoundToResolution(b, resolution);
    };
    double x0, x1, y0, y1, y20, y21;
    span(ChartAxisId::X, x0, x1);
    span(ChartAxisId::Y, y0, y1);
    span(ChartAxisId::Y2, y20, y21);
    if (!ZoomChartToBox(model_, x0, x1, y0, y1, y20, y21))
        return false;
    Q_EMIT boxZoomed();
    return true;
}

bool LiveChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot_ && event->type() == QEvent::Leave) {
        coordText_->hide();
        coordText_->resize(kCoordStartWidth, coordText_->height());
    }
    // Moved onto a screen of another scale: drawn again for it.
    if (watched == plot_ && event->type() == QEvent::ScreenChangeInternal)
        scheduleRedraw();
    return QObject::eventFilter(watched, event);
}

} // namespace qm
