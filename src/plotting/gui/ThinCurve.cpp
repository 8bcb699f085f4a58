#include "plotting/gui/ThinCurve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace qm {

namespace {

// What drawing a rectangle, and stamping a marker's picture, costs beside the pixels they fill,
// counted in pixels filled.
constexpr double kRectCost = 100;
constexpr double kStampCost = 200;
// What a plot's picture of many curves costs, for each of its pixels, counted likewise.
constexpr double kPictureCost = 3;

// Device pixels to a point across where a picture drawn at a point lands on the whole device
// pixel nearest its corner, which is where the markers' cover stamps it: 1 and 2 (100% and
// 200%, shifted by whole device pixels); 0 where the painter resamples it (150%) or shifts it
// by part of a pixel.
int StampScaleOf(const QTransform& t)
{
    if (t.type() > QTransform::TxScale || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return 0;
    for (const int scale : {1, 2})
        if (t.m11() == scale && t.m22() == scale)
            return scale;
    return 0;
}

// The device pixels that the pixels `r` of the plot stand for, `scale` of them to a pixel across.
QRect DeviceRect(const QRect& r, int scale)
{
    return scale == 1 ? r : QRect(r.topLeft() * scale, r.size() * scale);
}

// Paints rectangles given in device pixels with a painter that puts each point on `scale` of them:
// the painter is made to work in the device's pixels, where it fills whole ones at once (through
// a scale it maps each rectangle on its own, at several times the cost).
void FillDeviceRects(QCPPainter* painter, const QVector<QRect>& rects, int scale)
{
    if (scale != 1) {
        painter->save();
        painter->scale(1.0 / scale, 1.0 / scale);
    }
    painter->drawRects(rects.constData(), int(rects.size()));
    if (scale != 1)
        painter->restore();
}

// Whether markers drawn for a screen of this scale are stamped so, and what they cover together
// can be worked out ahead of the painter.
bool StampsAtRatio(double ratio)
{
    return StampScaleOf(QTransform::fromScale(ratio, ratio)) > 0;
}

// The segment a-b cut to r (CutSegmentToBox); false when none of it is inside.
bool cutToBox(QPointF& a, QPointF& b, const QRectF& r)
{
    double au = a.x(), aw = a.y(), bu = b.x(), bw = b.y();
    if (!CutSegmentToBox(au, aw, bu, bw, r.left(), r.right(), r.top(), r.bottom()))
        return false;
    a = QPointF(au, aw);
    b = QPointF(bu, bw);
    return true;
}

// The cells a curve's markers are drawn one to each, for markers of the given size.
double markerCellOf(double size)
{
    return std::max(1.0, 0.75 * size);
}

// The points whose markers may show: those of the plot and of a margin around it as wide as a
// marker reaches (half the picture it is stamped from), and a row more, as the plot paints its
// curves one row above its clip rectangle, where an axis up the side puts its first value. The
// margin is whole cells, so that the cells of the plot are those counted from its corner.
QRectF markedArea(const QRectF& clip, double size)
{
    const double cell = markerCellOf(size);
    const double reach = std::ceil(size + 4) / 2 + 1;
    const double margin = std::ceil(reach / cell) * cell;
    return clip.adjusted(-margin, -margin, margin, margin);
}

// Calls stamp for the first point (in the order given) in each cell of the given size of area:
// where a curve's markers are drawn. occupied is the cells' working room.
template <typename Stamp>
void forFirstPointInEachCell(const double* xs, const double* ys, size_t stride, size_t n, const QRectF& area,
                             double cell, std::vector<bool>& occupied, Stamp stamp)
{
    // QRectF::contains() as it stands, its edges worked out once instead of at each point (a
    // NaN is in no rectangle).
    double l = area.x(), r = area.x(), t = area.y(), b = area.y();
    (area.width() < 0 ? l : r) += area.width();
    (area.height() < 0 ? t : b) += area.height();
    if (l == r || t == b)
        return;
    // Counted between its edges, as the thinning counts them (CoverThinner), not by its width:
    // the two may round apart, and a point on the far edge would then be in another cell.
    const qsizetype cols = qsizetype((r - l) / cell) + 1;
    const qsizetype rows = qsizetype((b - t) / cell) + 1;
    occupied.assign(size_t(cols * rows), false);
    for (size_t i = 0; i < n; ++i) {
        const QPointF p(xs[i * stride], ys[i * stride]);
        if (!(p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b))
            continue;
        const qsizetype cx = std::min(cols - 1, qsizetype((p.x() - area.left()) / cell));
        const qsizetype cy = std::min(rows - 1, qsizetype((p.y() - area.top()) / cell));
        auto taken = occupied[size_t(cy * cols + cx)];
        if (taken)
            continue;
        taken = true;
        stamp(p);
    }
}

// Working room shared by the curves one thread draws, kept from one redraw to the next: a chart
// drawn for the first time (a new window) then works in memory already in use, where fresh
// pages would each cost a fault.
struct FillScratch {
    ColumnCover cover;
    std::vector<ColumnSpan> spans, across;
    std::vector<bool> occupied;
    // Markers are stamped here, the size of the plot, and what they cover is taken out of it.
    RowCover markers;
};

FillScratch& fillScratch()
{
    thread_local FillScratch scratch;
    return scratch;
}

// The rectangles of the stretches `spans`: along rows where `rows`, down columns otherwise.
// A span's `column` is the line (row, or column while !rows) and from..to its pixels along it.
// A line whose stretches are those of the line before lengthens that line's rectangles: a band
// filled evenly (noise) is a few rectangles, not one per line.
void rectsOf(const std::vector<ColumnSpan>& spans, bool rows, QVector<QRect>& rects)
{
    auto rectOf = [rows](int line, int from, int to) {
        return rows ? QRect(from, line, to - from + 1, 1) : QRect(line, from, 1, to - from + 1);
    };
    rects.clear();
    rects.reserve(qsizetype(spans.size()));
    qsizetype prevBegin = 0, prevEnd = 0;  // the rectangles of the row above
    int prevRow = 0;
    size_t i = 0;
    while (i < spans.size()) {
        const int row = spans[i].column;
        size_t j = i;
        while (j < spans.size() && spans[j].column == row)
            ++j;
        bool same = row == prevRow + 1 && qsizetype(j - i) == prevEnd - prevBegin;
        for (size_t k = i; same && k < j; ++k) {
            const QRect& r = rects[prevBegin + qsizetype(k - i)];
            same = rows ? r.left() == spans[k].from && r.right() == spans[k].to
                        : r.top() == spans[k].from && r.bottom() == spans[k].to;
        }
        if (same) {
            for (qsizetype r = prevBegin; r < prevEnd; ++r) {
                if (rows)
                    rects[r].setBottom(row);
                else
                    rects[r].setRight(row);
            }
        } else {
            prevBegin = rects.size();
            for (size_t k = i; k < j; ++k)
                rects.append(rectOf(row, spans[k].from, spans[k].to));
            prevEnd = rects.size();
        }
        prevRow = row;
        i = j;
    }
}

} // namespace

bool ThinCurve::mapping(Mapping& m) const
{
    return pointCount() > 0 && axesMapping(m);
}

int ThinCurve::pointCount() const
{
    return keysFrom_ ? int(keysFrom_->size()) : int(mDataContainer->size());
}

void ThinCurve::drawFrom(const std::vector<double>* keys, const std::vector<double>* values)
{
    keysFrom_ = keys && values ? keys : nullptr;
    valuesFrom_ = keys && values ? values : nullptr;
    listGeneration_ = generation_ - 1;
}

void ThinCurve::fillList()
{
    if (!keysFrom_ || listGeneration_ == generation_)
        return;
    const std::vector<double>& k = *keysFrom_;
    const std::vector<double>& v = *valuesFrom_;
    // Filled again in place where it is long enough: its room from the last time is memory in
    // use already.
    if (k.size() > size_t(mDataContainer->size())) {
        QVector<QCPCurveData> all(qsizetype(k.size()));
        for (size_t i = 0; i < k.size(); ++i)
            all[qsizetype(i)] = QCPCurveData(double(i), k[i], v[i]);
        mDataContainer->set(all, true);
    } else {
        mDataContainer->clear();
        for (size_t i = 0; i < k.size(); ++i)
            mDataContainer->add(QCPCurveData(double(i), k[i], v[i]));
    }
    listGeneration_ = generation_;
}

bool ThinCurve::axesMapping(Mapping& m) const
{
    QCPAxis* keyAxis = mKeyAxis.data();
    QCPAxis* valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis)
        return false;
    const QCPRange kr = keyAxis->range(), vr = valueAxis->range();
    m.k0 = keyAxis->coordToPixel(kr.lower);
    m.v0 = valueAxis->coordToPixel(vr.lower);
    m.kLower = kr.lower;
    m.vLower = vr.lower;
    m.ks = (keyAxis->coordToPixel(kr.upper) - m.k0) / kr.size();
    m.vs = (valueAxis->coordToPixel(vr.upper) - m.v0) / vr.size();
    m.keyVertical = keyAxis->orientation() == Qt::Vertical;
    m.clip = clipRect();
    m.wide = m.clip.adjusted(-4 * m.clip.width() - 10, -4 * m.clip.height() - 10, 4 * m.clip.width() + 10,
                             4 * m.clip.height() + 10);
    return true;
}

bool ThinCurve::curvePixels(CurvePixels& px, double ratio) const
{
    Mapping m;
    if (!axesMapping(m))
        return false;
    const bool kv = m.keyVertical;
    const QRectF& c = m.clip;
    const QRectF& w = m.wide;
    px = CurvePixels{};
    px.k0 = m.k0 * ratio;
    px.kLower = m.kLower;
    px.ks = m.ks * ratio;
    px.v0 = m.v0 * ratio;
    px.vLower = m.vLower;
    px.vs = m.vs * ratio;
    // The bounds fillColumns() paints within.
    px.bounds.uLo = ((kv ? c.top() : c.left()) - 2) * ratio;
    px.bounds.uHi = ((kv ? c.bottom() : c.right()) + 2) * ratio;
    px.bounds.wLo = ((kv ? c.left() : c.top()) - 2) * ratio;
    px.bounds.wHi = ((kv ? c.right() : c.bottom()) + 2) * ratio;
    px.uWideLo = (kv ? w.top() : w.left()) * ratio;
    px.uWideHi = (kv ? w.bottom() : w.right()) * ratio;
    px.wWideLo = (kv ? w.left() : w.top()) * ratio;
    px.wWideHi = (kv ? w.right() : w.bottom()) * ratio;
    // The cells drawMarkers() draws one marker in.
    if (!mScatterStyle.isNone()) {
        const QRectF a = markedArea(c, mScatterStyle.size());
        px.markerCell = markerCellOf(mScatterStyle.size()) * ratio;
        px.uClipLo = (kv ? a.top() : a.left()) * ratio;
        px.uClipHi = (kv ? a.bottom() : a.right()) * ratio;
        px.wClipLo = (kv ? a.left() : a.top()) * ratio;
        px.wClipHi = (kv ? a.right() : a.bottom()) * ratio;
    }
    return std::isfinite(px.ks) && std::isfinite(px.vs) && px.ks != 0 && px.vs != 0;
}

void ThinCurve::mapPoints()
{
    if (mapped_)
        return;
    const Mapping& m = fillMapping_;
    if (!mapAll(m.k0, m.kLower, m.ks, m.v0, m.vLower, m.vs, m.wide, m.keyVertical))
        mapCut(m.k0, m.kLower, m.ks, m.v0, m.vLower, m.vs, m.wide, m.keyVertical);
    mapped_ = true;
}

bool ThinCurve::firstsGiven(const QRectF& clip) const
{
    return firsts_ && keysFrom_ && firsts_->size() == size_t(pointCount()) && clip == clipRect() && mapsAsThinned();
}

void ThinCurve::mapForMarkers(const QRectF& clip)
{
    if (!firstsGiven(clip))
        mapPoints();
}

bool ThinCurve::mapsAsThinned() const
{
    CurvePixels now;
    return curvePixels(now, 1.0) && now == coverPixels_;
}

void ThinCurve::setCover(const ColumnCover* cover, const std::vector<std::uint8_t>* firsts, const CurvePixels& pixels)
{
    cover_ = cover;
    firsts_ = firsts;
    if (cover || firsts)
        coverPixels_ = pixels;
}

bool ThinCurve::lineShown() const
{
    return mLineStyle != lsNone && mPen.style() != Qt::NoPen && mPen.color().alpha() != 0;
}

ThinCurve::FillKey ThinCurve::fillKeyOf(const Mapping& m) const
{
    return FillKey{generation_, pointCount(), m.k0, m.kLower, m.ks, m.v0, m.vLower, m.vs,
                   m.keyVertical, m.clip, lineShown()};
}

void ThinCurve::fill(const Mapping& m)
{
    const FillKey key = fillKeyOf(m);
    if (fillValid_ && key == fillKey_)
        return;
    fillValid_ = false;
    // The points are mapped only where what the thinning worked out does not serve: tens of
    // thousands of places are fresh memory at each first drawing.
    fillMapping_ = m;
    mapped_ = false;
    if (lineShown())
        fillColumns(m.keyVertical, m.clip);
    // The markers too, for the picture they were last drawn with, while it is the one to draw.
    markerRectsValid_ = false;
    const double ratio = mParentPlot ? mParentPlot->bufferDevicePixelRatio() : 1.0;
    if (!mScatterStyle.isNone() && markerFlat_ && StampsAtRatio(ratio)
        && markerKey_ == markerKeyFor(ratio, antialiasedScatters())) {
        mapForMarkers(m.clip);
        const double* x = m.keyVertical ? w_.data() : u_.data();
        const double* y = m.keyVertical ? u_.data() : w_.data();
        coverMarkers(x, y, 1, u_.size(), m.clip);
    }
    fillKey_ = key;
    fillValid_ = true;
    newRectsVersion();
}

bool ThinCurve::fillsAhead() const
{
    // Only a curve that will be painted by columns (a thin solid line drawn without smoothing)
    // on a plot of one device pixel a unit, or one of unsmoothed markers alone on a plot whose
    // markers are stamped on whole device pixels (the painter confirms it when drawing).
    Mapping m;
    const double ratio = mParentPlot ? mParentPlot->bufferDevicePixelRatio() : 0.0;
    if (!mapping(m) || (fillValid_ && fillKeyOf(m) == fillKey_))
        return false;
    const bool columns = lineShown() && !antialiased() && mPen.style() == Qt::SolidLine && mPen.widthF() <= 1.0
        && (ratio == 1.0 || (ratio == 2.0 && longLine(m)));
    const bool markers = !lineShown() && !mScatterStyle.isNone() && !antialiasedScatters() && StampsAtRatio(ratio);
    return columns || markers;
}

double ThinCurve::columnsCrossed(double enough) const
{
    Mapping m;
    if (!mapping(m))
        return 0;
    // Each segment crosses the columns between its ends, and no more than the plot has.
    const double across = m.keyVertical ? m.clip.height() : m.clip.width();
    const double scale = std::fabs(m.ks);
    const int n = pointCount();
    const QCPCurveData* d = keysFrom_ ? nullptr : &*mDataContainer->constBegin();
    const double* k = keysFrom_ ? keysFrom_->data() : nullptr;
    auto key = [d, k](int i) { return k ? k[i] : d[i].key; };
    double columns = n;
    // Counted in blocks, as far as is asked.
    for (int from = 1; from < n && columns < enough; from += 4096) {
        const int to = std::min(n, from + 4096);
        for (int i = from; i < to; ++i) {
            const double step = std::fabs(key(i) - key(i - 1)) * scale;
            if (step == step)  // a gap crosses nothing
                columns += std::min(step, across);
        }
    }
    return columns;
}

bool ThinCurve::fillAhead()
{
    if (!fillsAhead())
        return false;
    Mapping m;
    mapping(m);
    fill(m);
    return true;
}

void ThinCurve::newRectsVersion()
{
    // Numbered across all curves: a curve made where a removed one was is never taken for it.
    static std::atomic<quint64> last{0};
    rectsVersion_ = ++last;
}

ThinCurve::Way ThinCurve::way(QCPPainter* painter, Mapping& m) const
{
    if (!mapping(m))
        return Way::Nothing;
    const bool shown = lineShown();
    if (shown && canFillColumns(painter, m))
        return Way::Columns;
    if (!shown && !mScatterStyle.isNone() && !antialiasedScatters() && stampScale(painter) > 0)
        return Way::MarkersAlone;
    if (!shown && mScatterStyle.isNone())
        return Way::Nothing;
    return Way::Points;
}

void ThinCurve::draw(QCPPainter* painter)
{
    if (stack_ && stack_->draw(this, painter))
        return;
    Mapping m;
    const Way how = way(painter, m);
    if (how == Way::Nothing)
        return;
    const double k0 = m.k0, ks = m.ks, v0 = m.v0, vs = m.vs;
    const bool keyVertical = m.keyVertical;
    const QRectF clip = m.clip, wide = m.wide;

    const bool shown = lineShown();
    if (shown)
        applyDefaultAntialiasingHint(painter);
    if (how == Way::Columns) {
        fill(m);
        paintRects(painter);
        if (!mScatterStyle.isNone()) {
            // Read where they were mapped: a list of the points again would be fresh memory
            // whenever it grows.
            mapForMarkers(clip);
            const double* x = keyVertical ? w_.data() : u_.data();
            const double* y = keyVertical ? u_.data() : w_.data();
            drawMarkers(painter, x, y, 1, u_.size(), clip, true);
        }
        return;
    }

    if (how == Way::MarkersAlone) {
        // Markers alone, unsmoothed: stamped as what they cover together, kept while the points
        // and the axes stay as they are (a window exposed or resized again).
        fill(m);
        mapForMarkers(clip);
        const double* x = keyVertical ? w_.data() : u_.data();
        const double* y = keyVertical ? u_.data() : w_.data();
        drawMarkers(painter, x, y, 1, u_.size(), clip, true);
        return;
    }

    fillList();
    QVector<QPointF> line;
    cutLine(k0, m.kLower, ks, v0, m.vLower, vs, wide, keyVertical, line);
    if (shown) {
        painter->setPen(mPen);
        painter->setBrush(Qt::NoBrush);
        drawPolyline(painter, line);
    }
    if (!mScatterStyle.isNone() && !line.isEmpty()) {
        // A point is its x and y, one after the other.
        const double* xy = reinterpret_cast<const double*>(line.constData());
        drawMarkers(painter, xy, xy + 1, 2, size_t(line.size()), clip, false);
    }
}

bool ThinCurve::paintsAsRects(QCPPainter* painter)
{
    if (painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // With the smoothing this curve paints with (the painter holds the one its layer set for
    // the curve it draws).
    painter->save();
    applyDefaultAntialiasingHint(painter);
    Mapping m;
    const Way how = way(painter, m);
    painter->restore();
    stackedWay_ = how;
    stackedScale_ = stampScale(painter);
    if (how == Way::Nothing)
        return true;
    if (how == Way::Points)
        return false;
    if (how == Way::Columns && mPen.color().alpha() != 255)
        return false;
    fill(m);
    return mScatterStyle.isNone() || markersAsRects(painter, m.clip);
}

bool ThinCurve::markersAsRects(QCPPainter* painter, const QRectF& clip)
{
    // As drawMarkers() decides for a curve painted from what was mapped.
    if (painter->modes().testFlag(QCPPainter::pmVectorized))
        return false;
    prepareMarker(painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    if (!stampsCover(painter))
        return false;
    mapForMarkers(clip);
    const double* x = fillKey_.keyVertical ? w_.data() : u_.data();
    const double* y = fillKey_.keyVertical ? u_.data() : w_.data();
    coverMarkers(x, y, 1, u_.size(), clip);
    // Written from what they cover, however many rectangles that is.
    return true;
}

void ThinCurve::coverMarkers(const double* xs, const double* ys, size_t stride, size_t n, const QRectF& clip)
{
    // Kept with the line's rectangles, for as long as they hold.
    if (markerRectsValid_ && markerRectsKey_ == markerKey_)
        return;
    markerRectsFewer_ = markerCover(xs, ys, stride, n, clip);
    markerRectsKey_ = markerKey_;
    markerRectsValid_ = true;
    newRectsVersion();
}

bool ThinCurve::stampsCover(QCPPainter* painter) const
{
    const int scale = stampScale(painter);
    return markerFlat_ && scale > 0 && markerPicture_.devicePixelRatio() == scale && painter->opacity() == 1.0
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver;
}

void ThinCurve::writeRects(uchar* bits, qsizetype bytesPerLine, QPoint origin, const QRect& room,
                           std::uint64_t* written) const
{
    const int words = (room.width() + 63) / 64;
    // The pixels of word k of row `row` (bit i: pixel 64 k + i of the room) set in m and not
    // written yet.
    auto write = [&](quint32* row, std::uint64_t* mask, int k, std::uint64_t m, quint32 pixel) {
        std::uint64_t open = m & ~mask[k];
        mask[k] |= m;
        while (open) {
            const int lo = __builtin_ctzll(open);
            const std::uint64_t after = ~(open >> lo);
            const int n = after ? __builtin_ctzll(after) : 64 - lo;
            std::fill_n(row + k * 64 + lo, n, pixel);
            open = lo + n >= 64 ? 0 : open & (~std::uint64_t(0) << (lo + n));
        }
    };
    auto rowAt = [&](int y) {
        return reinterpret_cast<quint32*>(bits + (y - origin.y()) * bytesPerLine) + (room.left() - origin.x());
    };
    auto maskAt = [&](int y) { return written + size_t(y - room.top()) * size_t(words); };
    // Pixels from..to of row y, of those not written yet: a stretch of noise over which the
    // curves above have all been written is passed a word at a time.
    auto fill = [&](int y, int from, int to, quint32 pixel) {
        quint32* row = rowAt(y);
        std::uint64_t* mask = maskAt(y);
        const int a = from - room.left(), b = to - room.left();
        for (int k = a >> 6; k <= b >> 6; ++k) {
            std::uint64_t m = ~std::uint64_t(0);
            if (k == a >> 6)
                m &= detail::bitsFrom(a);
            if (k == b >> 6)
                m &= detail::bitsUpTo(b);
            write(row, mask, k, m, pixel);
        }
    };
    if (stackedWay_ == Way::Nothing)
        return;
    // The markers over the line, as draw() paints them: written first, since what is written
    // stays. Their pixels are read off a word at a time, as the room's words lie over them.
    if (!mScatterStyle.isNone()) {
        const quint32 pixel = qPremultiply(markerColour_);
        const int blocks = markerBits_.acrossWords();
        const int first = room.left() - markerBits_.firstColumn();  // the room's first pixel, as a bit
        const std::uint64_t last = detail::bitsUpTo(room.width() - 1);
        for (int y = room.top(); y <= room.bottom(); ++y) {
            const std::uint64_t* across = markerBits_.acrossRow(y);
            if (!across)
                continue;
            quint32* row = rowAt(y);
            std::uint64_t* mask = maskAt(y);
            for (int k = 0; k < words; ++k) {
                const int at = first + 64 * k;
                const int j = at >> 6, shift = at & 63;
                const std::uint64_t lo = j >= 0 && j < blocks ? across[j] : 0;
                const std::uint64_t hi = shift && j + 1 >= 0 && j + 1 < blocks ? across[j + 1] : 0;
                std::uint64_t m = shift ? lo >> shift | hi << (64 - shift) : lo;
                if (k == words - 1)
                    m &= last;
                if (m)
                    write(row, mask, k, m, pixel);
            }
        }
    }
    if (stackedWay_ == Way::Columns) {
        // Of the plot's pixels at 100%, each as the device pixels it stands for.
        const int s = stackedScale_;
        const quint32 pixel = qPremultiply(mPen.color().rgba());
        for (const QRect& r0 : rects_) {
            const QRect r = DeviceRect(r0, s).intersected(room);
            for (int y = r.top(); y <= r.bottom(); ++y)
                fill(y, r.left(), r.right(), pixel);
        }
    }
}

double ThinCurve::ownPaintCost() const
{
    auto pixels = [](const QVector<QRect>& rects) {
        double n = 0;
        for (const QRect& r : rects)
            n += double(r.width()) * double(r.height());
        return n;
    };
    double cost = 0;
    if (stackedWay_ == Way::Columns)
        cost += pixels(rects_) * stackedScale_ * stackedScale_ + kRectCost * double(rects_.size());
    if (stackedWay_ != Way::Nothing && !mScatterStyle.isNone()) {
        if (markerRectsFewer_)
            cost += double(markerPixels_) + kRectCost * double(markerSpans_);
        else
            cost += double(markerStamps_) * (kStampCost + double(markerPicture_.width()) * double(markerPicture_.height()));
    }
    return cost;
}

bool CurveStack::draw(ThinCurve* curve, QCPPainter* painter)
{
    // The stack's curves that the layer draws, in its order.
    std::vector<ThinCurve*> curves;
    if (QCPLayer* layer = curve->layer()) {
        for (QCPLayerable* l : layer->children()) {
            auto* c = dynamic_cast<ThinCurve*>(l);
            if (c && c->stack() == this && c->realVisibility())
                curves.push_back(c);
        }
    }
    if (curves.empty() || curves.front() != curve)
        return stacked_ && std::find(curves.begin(), curves.end(), curve) != curves.end();
    stacked_ = false;
    // One clip rectangle for all, on whole pixels of a painter that only shifts them, or that
    // puts each point on two device pixels across (200%): the picture is then of the device's
    // pixels, which the markers' covers are worked out in.
    const int scale = StampScaleOf(painter->deviceTransform());
    if (curves.size() < 2 || !painter->hasClipping() || scale == 0)
        return false;
    const QRegion clipRegion = painter->clipRegion();
    if (clipRegion.rectCount() != 1)
        return false;
    const QRect shown = clipRegion.boundingRect();
    const QRect area = DeviceRect(shown, scale);
    std::vector<Part> parts;
    for (ThinCurve* c : curves) {
        if (c->plotClip() != curve->plotClip() || !c->paintsAsRects(painter))
            return false;
        parts.push_back(Part{c, c->rectsVersion(), c->pen().color().rgba(), c->paintsNothing(), c->lineShown(),
                             !c->scatterStyle().isNone()});
    }
    // Nothing to put up (a chart with no points yet): no picture.
    if (area.isEmpty() || std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.nothing; }))
        return stacked_ = true;
    // The picture costs a few fills of the whole plot (cleared, written, put up): curves that
    // paint little of it (a profile, a line each) paint themselves for less.
    double own = 0;
    for (ThinCurve* c : curves)
        own += c->ownPaintCost();
    if (!always_ && own < kPictureCost * double(area.width()) * double(area.height()))
        return false;
    if (!(valid_ && parts == parts_ && area == area_ && scale == scale_)) {
        if (image_.size() != area.size())
            image_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        // Bands of rows, each written whole on one thread, by all of the curves.
        uchar* bits = image_.bits();
        const qsizetype bytesPerLine = image_.bytesPerLine();
        constexpr int kBandRows = 64;
        const int bands = (area.height() + kBandRows - 1) / kBandRows;
        run_(bands, [&](size_t b) {
            const int top = area.top() + int(b) * kBandRows;
            const QRect band(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top));
            std::memset(bits + (top - area.top()) * bytesPerLine, 0, size_t(band.height()) * size_t(bytesPerLine));
            // From the curve painted last, each pixel written once: by the first curve that
            // paints it, the one on top.
            thread_local std::vector<std::uint64_t> written;
            const int words = (band.width() + 63) / 64;
            written.assign(size_t(band.height()) * size_t(words), 0);
            // Once every pixel of the band is written (a band of noise on top), the curves
            // below it have nothing left to show there.
            const std::uint64_t last = detail::bitsUpTo((band.width() - 1) & 63);
            auto whole = [&] {
                for (int y = 0; y < band.height(); ++y) {
                    const std::uint64_t* row = written.data() + size_t(y) * size_t(words);
                    for (int k = 0; k + 1 < words; ++k)
                        if (row[k] != ~std::uint64_t(0))
                            return false;
                    if (row[words - 1] != last)
                        return false;
                }
                return true;
            };
            for (auto c = curves.rbegin(); c != curves.rend(); ++c) {
                (*c)->writeRects(bits, bytesPerLine, area.topLeft(), band, written.data());
                if (c + 1 != curves.rend() && whole())
                    break;
            }
        });
        parts_ = parts;
        area_ = area;
        scale_ = scale;
        valid_ = true;
    }
    image_.setDevicePixelRatio(scale);
    painter->drawImage(shown.topLeft(), image_);
    return stacked_ = true;
}

void ThinCurve::mapCut(double k0, double kLower, double ks, double v0, double vLower, double vs, const QRectF& wide,
                       bool keyVertical)
{
    QVector<QPointF> line;
    cutLine(k0, kLower, ks, v0, vLower, vs, wide, keyVertical, line);
    u_.resize(size_t(line.size()));
    w_.resize(size_t(line.size()));
    for (qsizetype i = 0; i < line.size(); ++i) {
        u_[size_t(i)] = keyVertical ? line[i].y() : line[i].x();
        w_[size_t(i)] = keyVertical ? line[i].x() : line[i].y();
    }
}

void ThinCurve::cutLine(double k0, double kLower, double ks, double v0, double vLower, double vs, const QRectF& wide,
                        bool keyVertical, QVector<QPointF>& line) const
{
    const double wl = wide.left(), wr = wide.right(), wt = wide.top(), wb = wide.bottom();
    const QPointF gap(qQNaN(), qQNaN());
    // From the points drawn from where they are (a cover's), not from a list made of them.
    const int n = pointCount();
    const QCPCurveData* d = keysFrom_ || n == 0 ? nullptr : &*mDataContainer->constBegin();
    const double* keys = keysFrom_ ? keysFrom_->data() : nullptr;
    const double* values = keysFrom_ ? valuesFrom_->data() : nullptr;
    line.clear();
    line.reserve(n + 8);
    auto pushGap = [&] {
        if (!line.isEmpty() && !std::isnan(line.constLast().x()))
            line.append(gap);
    };
    QPointF prev;
    bool havePrev = false, prevInside = false;
    for (int i = 0; i < n; ++i) {
        const double key = d ? d[i].key : keys[i], value = d ? d[i].value : values[i];
        if (std::isnan(key) || std::isnan(value)) {
            pushGap();
            havePrev = false;
            continue;
        }
        const double kp = k0 + (key - kLower) * ks;
        const double vp = v0 + (value - vLower) * vs;
        const QPointF p = keyVertical ? QPointF(vp, kp) : QPointF(kp, vp);
        const bool inside = p.x() >= wl && p.x() <= wr && p.y() >= wt && p.y() <= wb;
        if (havePrev && !(prevInside && inside)) {
            QPointF a = prev, b = p;
            if (cutToBox(a, b, wide)) {
                if (!prevInside) {
                    pushGap();
                    line.append(a);
                }
                line.append(b);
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
}

void ThinCurve::prepareMarker(double ratio)
{
    if (mScatterStyle.isNone())
        return;
    const bool smooth = antialiasedScatters();
    const MarkerKey key = markerKeyFor(ratio, smooth);
    if (key == markerKey_ && !markerPicture_.isNull())
        return;
    const double side = std::ceil(mScatterStyle.size() + 4);
    markerPicture_ = QPixmap(int(std::ceil(side * ratio)), int(std::ceil(side * ratio)));
    markerPicture_.setDevicePixelRatio(ratio);
    markerPicture_.fill(Qt::transparent);
    QCPPainter p(&markerPicture_);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    mScatterStyle.applyTo(&p, mPen);
    mScatterStyle.drawShape(&p, QPointF(side / 2, side / 2));
    p.end();
    markerKey_ = key;
    markerShape(markerPicture_);
    markerSide_ = std::max(markerPicture_.width(), markerPicture_.height());
    markerCentre_ = markerPicture_.width() / ratio / 2;
}

void ThinCurve::drawMarkers(QCPPainter* painter, const double* xs, const double* ys, size_t stride, size_t n,
                            const QRectF& clip, bool mapped)
{
    // On a screen every marker is the same picture: it is drawn once and stamped, which costs a
    // fraction of rasterising the shape anew at each point. Printing and export draw the shapes.
    const bool stamp = !painter->modes().testFlag(QCPPainter::pmVectorized);
    const QPixmap* picture = nullptr;
    QPointF centre;
    if (stamp) {
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        prepareMarker(ratio);
        picture = &markerPicture_;
        const double side = picture->width() / ratio;
        centre = QPointF(side / 2, side / 2);
    } else {
        applyScattersAntialiasingHint(painter);
        mScatterStyle.applyTo(painter, mPen);
    }
    // Markers of one colour, each pixel of the picture either that colour or clear, stamped on
    // whole pixels: a pixel shows the colour when any marker covers it, whatever the order or
    // the number of markers there. Thousands of markers over a band are then the few
    // rectangles of what they cover together (worked out ahead with the line's where it can
    // be), not a picture drawn at each one. Only for a dense curve painted by columns: a sparser
    // one has fewer markers to draw than working out their cover would cost.
    if (mapped && picture && stampsCover(painter)) {
        coverMarkers(xs, ys, stride, n, clip);
        if (markerRectsFewer_) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor::fromRgba(markerColour_));
            FillDeviceRects(painter, markerRects(), int(markerPicture_.devicePixelRatio()));
            return;
        }
    }
    // A marker closer than most of its size to one already drawn mostly paints over it: a dense
    // curve (thousands of points across the chart) draws one marker per cell of that size, a
    // chain of touching markers that looks as the full set would and keeps a full chart's
    // redraw close to its lines' cost.
    auto draw = [&](const QPointF& p) {
        if (picture)
            painter->drawPixmap(p - centre, *picture);
        else
            mScatterStyle.drawShape(painter, p);
    };
    forEachMarker(xs, ys, stride, n, clip, mapped, occupied_, draw);
}

template <typename Stamp>
void ThinCurve::forEachMarker(const double* xs, const double* ys, size_t stride, size_t n, const QRectF& clip,
                              bool mapped, std::vector<bool>& occupied, Stamp stamp) const
{
    // The thinning has found each cell's first point already, among all the curve's points: the
    // cells are not worked out again for the tens of thousands a band of noise keeps.
    if (!(mapped && firstsGiven(clip))) {
        const double size = mScatterStyle.size();
        forFirstPointInEachCell(xs, ys, stride, n, markedArea(clip, size), markerCellOf(size), occupied, stamp);
        return;
    }
    // Placed as mapPoints() places them, from the points themselves: they need not be mapped.
    const Mapping& m = fillMapping_;
    const std::uint8_t* firsts = firsts_->data();
    const double* keys = keysFrom_->data();
    const double* values = valuesFrom_->data();
    for (size_t i = 0, count = firsts_->size(); i < count; ++i) {
        if (firsts[i]) {
            const double u = m.k0 + (keys[i] - m.kLower) * m.ks;
            const double w = m.v0 + (values[i] - m.vLower) * m.vs;
            stamp(m.keyVertical ? QPointF(w, u) : QPointF(u, w));
        }
    }
}

bool ThinCurve::markerCover(const double* xs, const double* ys, size_t stride, size_t n, const QRectF& clip)
{
    // The markers drawMarkers() stamps: one in each cell, at the first point there. On a finer
    // screen, in its device pixels: the plot's pixels `scale` times over.
    // They are stamped into the thread's working room the size of the plot, and the curve keeps
    // the box they fall in: the curves of a cast apart from each other (a file's channels once
    // their axis is fitted) each cover a strip of the plot, and a cover the size of the plot is
    // as many fresh pages for each.
    FillScratch& scratch = fillScratch();
    RowCover& cover = scratch.markers;
    const int side = markerSide_;
    const double scale = markerPicture_.devicePixelRatio();
    // Left clear for the next curve even where this one fails part way.
    struct Clear {
        RowCover& cover;
        bool taken = false;
        ~Clear()
        {
            if (!taken)
                cover.reset(0, -1, 0, -1);
        }
    } clear{cover};
    cover.resetTaken(int(std::floor(clip.left() * scale)) - side - 1, int(std::ceil(clip.right() * scale)) + 1,
                     int(std::floor(clip.top() * scale)) - side - 1, int(std::ceil(clip.bottom() * scale)) + side + 1);
    const QPointF centre(markerCentre_, markerCentre_);
    qsizetype stamps = 0;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // Only ever the points mapped into u_ and w_ (coverMarkers()).
    forEachMarker(xs, ys, stride, n, clip, true, scratch.occupied, [&](const QPointF& p) {
        // Where the painter puts a picture drawn at a point: on the nearest whole device pixel.
        const QPointF at = (p - centre) * scale;
        const int x = qRound(at.x()), y = qRound(at.y());
        if (stamps++ == 0) {
            x0 = x1 = x;
            y0 = y1 = y;
        } else {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        if (!markerMasks_.empty()) {
            cover.stamp(x + markerMaskAt_.x(), y + markerMaskAt_.y(), markerMasks_.data(), int(markerMasks_.size()));
            return;
        }
        for (const ColumnSpan& r : markerRuns_)
            cover.add(ColumnSpan{x + r.column, y + r.from, y + r.to});
    });
    // A picture covers at most its side from where it is put.
    if (stamps > 0)
        cover.takeInto(markerBits_, x0, x1 + side - 1, y0, y1 + side - 1);
    else
        markerBits_.reset(0, -1, 0, -1);
    clear.taken = true;
    markerStamps_ = stamps;
    markerSpans_ = markerBits_.spansAcross();
    // At most what the markers' pictures hold: enough to weigh painting them.
    markerPixels_ = (long long)stamps * side * side;
    markerRects_.clear();
    markerRectsMade_ = false;
    // Markers apart from each other (a sparse band) leave several rectangles each, and a
    // rectangle costs a fraction of a marker to paint: past a few each they are drawn each.
    return markerSpans_ <= 4 * (long long)stamps;
}

const QVector<QRect>& ThinCurve::markerRects()
{
    if (!markerRectsMade_) {
        std::vector<ColumnSpan>& across = fillScratch().across;
        across.clear();
        markerBits_.forEachSpanAcross(markerBits_.firstPixel(), markerBits_.lastPixel(),
                                      [&](int p, int from, int to) { across.push_back({p, from, to}); });
        rectsOf(across, true, markerRects_);
        markerRectsMade_ = true;
    }
    return markerRects_;
}

ThinCurve::MarkerKey ThinCurve::markerKeyFor(double ratio, bool smooth) const
{
    return MarkerKey{int(mScatterStyle.shape()), mScatterStyle.size(), mScatterStyle.pen().color().rgba(),
                     mScatterStyle.brush().style() != Qt::NoBrush, ratio, smooth};
}

void ThinCurve::markerShape(const QPixmap& picture)
{
    // The picture's pixels as stretches down its columns, when they are all of one opaque colour
    // or clear.
    markerRuns_.clear();
    markerMasks_.clear();
    markerFlat_ = false;
    const QImage img = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    bool haveColour = false;
    for (int x = 0; x < img.width(); ++x) {
        int from = -1;
        for (int y = 0; y <= img.height(); ++y) {
            const QRgb px = y < img.height() ? img.pixel(x, y) : 0;
            const int a = qAlpha(px);
            if (a != 0 && a != 255)
                return;
            if (a == 255) {
                if (!haveColour) {
                    markerColour_ = px;
                    haveColour = true;
                } else if (px != markerColour_) {
                    return;
                }
                if (from < 0)
                    from = y;
            } else if (from >= 0) {
                markerRuns_.push_back(ColumnSpan{x, from, y - 1});
                from = -1;
            }
        }
    }
    // Up to 64 pixels across, each row of it is one word.
    if (img.width() <= 64) {
        markerMasks_.assign(size_t(img.height()), 0);
        for (const ColumnSpan& r : markerRuns_)
            for (int y = r.from; y <= r.to; ++y)
                markerMasks_[size_t(y)] |= std::uint64_t(1) << r.column;
        // The picture's clear margin is not stamped: a small marker is a few of its rows, and
        // fewer of them spill into a second word.
        std::uint64_t any = 0;
        for (std::uint64_t m : markerMasks_)
            any |= m;
        size_t top = 0, end = markerMasks_.size();
        while (top < end && !markerMasks_[top])
            ++top;
        while (end > top && !markerMasks_[end - 1])
            --end;
        markerMaskAt_ = QPoint(any ? __builtin_ctzll(any) : 0, int(top));
        markerMasks_ = std::vector<std::uint64_t>(markerMasks_.begin() + qsizetype(top),
                                                  markerMasks_.begin() + qsizetype(end));
        for (std::uint64_t& m : markerMasks_)
            m >>= markerMaskAt_.x();
    }
    markerFlat_ = true;
}

bool ThinCurve::canFillColumns(QCPPainter* painter, const Mapping& m) const
{
    // Only where the pen is the one-pixel line the columns stand for, and one unit is one
    // device pixel, or two along a long line (longLine()).
    if (painter->testRenderHint(QPainter::Antialiasing) || mPen.style() != Qt::SolidLine || mPen.widthF() > 1.0)
        return false;
    const int scale = stampScale(painter);
    return scale == 1 || (scale == 2 && longLine(m));
}

bool ThinCurve::longLine(const Mapping& m) const
{
    // At 200% a pen of one point is two device pixels wide, stroked as a shape segment by
    // segment, at a cost that grows with the segments' length: over a band of noise, tens of
    // thousands of segments across the plot, seconds at every redraw, and tens of milliseconds
    // a curve where its segments laid end to end are as long as the plot has pixels. A dense
    // line an eighth as long or longer is painted as the pixels its segments cover at 100%,
    // each as the four device pixels it stands for, at the cost of 100%: a band shows nothing
    // more drawn finer. A cast, thousands of segments a pixel or two long, is drawn finer.
    const FillKey key = fillKeyOf(m);
    if (longKnown_ && longKey_ == key)
        return long_;
    const int n = pointCount();
    const QCPCurveData* d = keysFrom_ || n == 0 ? nullptr : &*mDataContainer->constBegin();
    const double* keys = keysFrom_ ? keysFrom_->data() : nullptr;
    const double* values = keysFrom_ ? valuesFrom_->data() : nullptr;
    const double across = std::max(m.clip.width(), m.clip.height());
    const double enough = m.clip.width() * m.clip.height() / 8;
    double length = 0, u0 = 0, w0 = 0;
    bool prev = false;
    for (int i = 0; i < n && length <= enough; ++i) {
        const double key = d ? d[i].key : keys[i], value = d ? d[i].value : values[i];
        const double u = m.k0 + (key - m.kLower) * m.ks, w = m.v0 + (value - m.vLower) * m.vs;
        const bool point = std::isfinite(u) && std::isfinite(w);
        if (point && prev)
            length += std::min(across, std::max(std::fabs(u - u0), std::fabs(w - w0)));
        u0 = u;
        w0 = w;
        prev = point;
    }
    longKey_ = key;
    long_ = length > enough;
    longKnown_ = true;
    return long_;
}

int ThinCurve::stampScale(QCPPainter* painter) const
{
    return painter->modes().testFlag(QCPPainter::pmVectorized) ? 0 : StampScaleOf(painter->deviceTransform());
}

bool ThinCurve::mapAll(double k0, double kLower, double ks, double v0, double vLower, double vs, const QRectF& wide,
                       bool keyVertical)
{
    const int n = pointCount();
    u_.resize(size_t(n));
    w_.resize(size_t(n));
    if (keysFrom_)
        return mapAll(keysFrom_->data(), valuesFrom_->data(), n, k0, kLower, ks, v0, vLower, vs, wide, keyVertical);
    const QCPCurveData* d = &*mDataContainer->constBegin();
    const double uLo = keyVertical ? wide.top() : wide.left(), uHi = keyVertical ? wide.bottom() : wide.right();
    const double wLo = keyVertical ? wide.left() : wide.top(), wHi = keyVertical ? wide.right() : wide.bottom();
    bool beyond = false;
    for (int i = 0; i < n; ++i) {
        const double u = k0 + (d[i].key - kLower) * ks;
        const double w = v0 + (d[i].value - vLower) * vs;
        u_[size_t(i)] = u;
        w_[size_t(i)] = w;
        // NaN (a gap) compares false: never beyond.
        beyond |= u < uLo || u > uHi || w < wLo || w > wHi;
    }
    return !beyond;
}

bool ThinCurve::mapAll(const double* keys, const double* values, int n, double k0, double kLower, double ks, double v0,
                       double vLower, double vs, const QRectF& wide, bool keyVertical)
{
    const double uLo = keyVertical ? wide.top() : wide.left(), uHi = keyVertical ? wide.bottom() : wide.right();
    const double wLo = keyVertical ? wide.left() : wide.top(), wHi = keyVertical ? wide.right() : wide.bottom();
    bool beyond = false;
    for (int i = 0; i < n; ++i) {
        const double u = k0 + (keys[i] - kLower) * ks;
        const double w = v0 + (values[i] - vLower) * vs;
        u_[size_t(i)] = u;
        w_[size_t(i)] = w;
        beyond |= u < uLo || u > uHi || w < wLo || w > wHi;
    }
    return !beyond;
}

void ThinCurve::fillColumns(bool keyVertical, const QRectF& clip)
{
    SpanBounds bounds;
    bounds.uLo = (keyVertical ? clip.top() : clip.left()) - 2;
    bounds.uHi = (keyVertical ? clip.bottom() : clip.right()) + 2;
    bounds.wLo = (keyVertical ? clip.left() : clip.top()) - 2;
    bounds.wHi = (keyVertical ? clip.right() : clip.bottom()) + 2;
    // Each pixel once, however often the line visits it.
    FillScratch& scratch = fillScratch();
    // Worked out already where the points were thinned, for the plot as it maps them now.
    const bool given = cover_ && mapsAsThinned() && coverPixels_.bounds == bounds;
    if (!given) {
        mapPoints();
        scratch.cover.reset(int(std::floor(bounds.uLo)), int(std::floor(bounds.uHi)), int(std::floor(bounds.wLo)),
                            int(std::floor(bounds.wHi)));
        ColumnSpans(u_.data(), w_.data(), int(u_.size()), bounds, scratch.cover);
    }
    const ColumnCover& cover = given ? *cover_ : scratch.cover;
    std::vector<ColumnSpan>& spans = scratch.spans;
    spans.clear();
    cover.spans(spans);
    // Stretches down the screen's columns (the key along the bottom) are painted a pixel at a
    // time, at about the cost of a whole stretch along a row for every few tens of pixels: where
    // they are long (a band of noise) they are turned into stretches along the rows if that
    // costs less. Short ones (a line) stay as they are.
    bool rows = keyVertical;
    if (!keyVertical) {
        long long pixels = 0;
        for (const ColumnSpan& sp : spans)
            pixels += sp.to - sp.from + 1;
        if (pixels > 64 * (long long)(spans.size())) {
            std::vector<ColumnSpan>& across = scratch.across;
            across.clear();
            cover.spansAcross(across);
            if ((long long)(across.size()) < (long long)(spans.size()) + pixels / 32) {
                spans.swap(across);
                rows = true;
            }
        }
    }
    rectsOf(spans, rows, rects_);
}

void ThinCurve::paintRects(QCPPainter* painter)
{
    // Of the plot's pixels at 100%, each as the device pixels it stands for.
    painter->setPen(Qt::NoPen);
    painter->setBrush(mPen.color());
    const int scale = stampScale(painter);
    if (scale == 1) {
        painter->drawRects(rects_.constData(), int(rects_.size()));
        return;
    }
    if (!(rectsFineVersion_ == rectsVersion_ && rectsFineScale_ == scale)) {
        rectsFine_.resize(rects_.size());
        for (qsizetype i = 0; i < rects_.size(); ++i)
            rectsFine_[i] = DeviceRect(rects_[i], scale);
        rectsFineVersion_ = rectsVersion_;
        rectsFineScale_ = scale;
    }
    FillDeviceRects(painter, rectsFine_, scale);
}

} // namespace qm
