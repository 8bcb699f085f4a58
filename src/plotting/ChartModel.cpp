/*
 * Holds the points, series looks and axes of a two-group chart and tells one callback when
 * something has changed. Points and series are numbered from 1 by callers; point p sits at index p
 * - 1, while series s uses slot s and slot 0 stays unused. Points are first allocated, then
 * written, then shown by raising lastShown. Setters report through rewritten, dataChanged or
 * viewChanged, which all end in notify, where a batch holds the notice back. Automatic axis ranges
 * are computed on request from cached extents, which grow with newly shown points and are thrown
 * away when points already counted may have changed.
 */
#include "plotting/ChartModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// Failed values become gaps on the way in through setX and setY. Values written through the
// mutable pointers do not pass here.
double stored(double v)
{
    return IsFailedValue(v) ? kChartGap : v;
}

} // namespace

// NaN, the infinities and magnitudes from 1E+300 up count as failed.
bool IsFailedValue(double v)
{
    return !std::isfinite(v) || std::fabs(v) >= 1E+300;
}

// Aims at about eight steps over the span, each 1, 2, 5 or 10 times a power of ten. A span of 100
// gives raw 12.5, mag 10 and norm 1.25, so the step is 10; a span of 30 gives raw 3.75 and the
// step 5. The result 0 means that no step can be formed, so callers must check before dividing by
// it.
double NiceStep(double span)
{
    if (!std::isfinite(span) || span <= 0)
        return 0;
    const double raw = span / 8;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / mag;
    double f = 10;
    if (norm < 1.5)
        f = 1;
    else if (norm < 3.5)
        f = 2;
    else if (norm < 7.5)
        f = 5;
    // For an extremely small span the power of ten can underflow to 0, which ends here as 0 as
    // well.
    const double step = f * mag;
    return std::isfinite(step) && step > 0 ? step : 0;
}

ChartModel::ChartModel()
{
    for (auto& g : groups_)
        g.display.fill(kSeriesShown);
}

// ---- Notices --------------------------------------------------------------------------------

void ChartModel::notify()
{
    // However many changes a batch collects, they leave one pending notice, sent when the batch
    // ends or drawNow is called.
    if (batch_) {
        pending_ = true;
        return;
    }
    // Cleared before the callback runs, so a notice that the callback itself leaves pending is not
    // wiped out.
    pending_ = false;
    if (changed_)
        changed_();
}

// For changes that leave the points already shown as they were: the cached extents stay valid and
// are merely extended later.
void ChartModel::dataChanged()
{
    notify();
}

// Extents can grow but not shrink, so a change to counted points forces a new scan. The version
// rises here, and not for appended points or changes of look.
void ChartModel::rewritten()
{
    extents_.valid = false;
    ++rewriteVersion_;
    dataChanged();
}

void ChartModel::viewChanged()
{
    notify();
}

// The batch is a plain switch, not a counter: nested users must remember batch() and restore it,
// or an inner one would end the outer batch early.
void ChartModel::setBatch(bool on)
{
    if (batch_ == on)
        return;
    batch_ = on;
    if (!on && pending_)
        notify();
}

// Delivers a pending notice in the middle of a batch without ending it. The request flag is set
// first, so the callback can already see it.
void ChartModel::drawNow()
{
    if (!pending_)
        return;
    pending_ = false;
    drawRequested_ = true;
    if (changed_)
        changed_();
}

// ---- Groups ---------------------------------------------------------------------------------

ChartModel::Group* ChartModel::groupPtr(int group)
{
    // Any group number but 1 and 2 gives nullptr, which the public methods turn into a default
    // result or no action.
    return group == 1 || group == 2 ? &groups_[size_t(group - 1)] : nullptr;
}

const ChartModel::Group* ChartModel::groupPtr(int group) const
{
    return group == 1 || group == 2 ? &groups_[size_t(group - 1)] : nullptr;
}

int ChartModel::seriesCount(int group) const
{
    const Group* g = groupPtr(group);
    return g ? g->seriesCount : 0;
}

void ChartModel::setSeriesCount(int group, int count)
{
    Group* g = groupPtr(group);
    if (!g)
        return;
    // One less than the slots, because slot 0 is not used.
    count = std::clamp(count, 0, kChartSeriesSlots - 1);
    if (count == g->seriesCount)
        return;
    g->seriesCount = count;
    // Each used series is kept as long as the allocation, which lets y() and setY() index it after
    // checking the point alone. Dropped series are swapped with an empty vector, since clearing
    // would keep their memory.
    for (int s = 1; s < kChartSeriesSlots; ++s) {
        if (s <= count)
            g->y[size_t(s)].resize(size_t(g->allocation), kChartGap);
        else
            std::vector<double>().swap(g->y[size_t(s)]);
    }
    rewritten();
}

void ChartModel::resizeGroup(Group& g, int points)
{
    g.allocation = points;
    // Zero points gives the memory back; any other size keeps the values that still fit and fills
    // new room with gaps.
    if (points == 0) {
        std::vector<double>().swap(g.x);
        for (auto& v : g.y)
            std::vector<double>().swap(v);
    } else {
        g.x.resize(size_t(points), kChartGap);
        for (int s = 1; s <= g.seriesCount; ++s)
            g.y[size_t(s)].resize(size_t(points), kChartGap);
    }
    // lastShown must never pass the allocation, as extendExtents reads up to it without checking.
    if (g.lastShown > points)
        g.lastShown = points;
}

int ChartModel::allocation(int group) const
{
    const Group* g = groupPtr(group);
    return g ? g->allocation : 0;
}

void ChartModel::setAllocation(int group, int points)
{
    Group* g = groupPtr(group);
    if (!g)
        return;
    points = std::max(points, 0);
    if (points == g->allocation)
        return;
    // Growing adds room past the last point shown and leaves the extents valid; shrinking may cut
    // off points they include.
    const bool shrinks = points < g->allocation;
    resizeGroup(*g, points);
    if (shrinks)
        rewritten();
    else
        dataChanged();
}

// Sets room aside without changing the allocation or sending a notice. Later growth within it does
// not move the values; a series added afterwards has no such room.
void ChartModel::reserve(int group, int points)
{
    Group* g = groupPtr(group);
    if (!g || points <= 0)
        return;
    g->x.reserve(size_t(points));
    for (int s = 1; s <= g->seriesCount; ++s)
        g->y[size_t(s)].reserve(size_t(points));
}

int ChartModel::lastShown(int group) const
{
    const Group* g = groupPtr(group);
    return g ? g->lastShown : 0;
}

void ChartModel::setLastShown(int group, int point)
{
    Group* g = groupPtr(group);
    if (!g)
        return;
    point = std::clamp(point, 0, g->allocation);
    if (point == g->lastShown)
        return;
    // Showing fewer points may remove the one that set an extreme, so the extents must be rebuilt.
    const bool fewer = point < g->lastShown;
    g->lastShown = point;
    if (fewer)
        rewritten();
    else
        dataChanged();
}

double ChartModel::x(int group, int point) const
{
    const Group* g = groupPtr(group);
    if (!g || point < 1 || point > g->allocation)
        return kChartGap;
    return g->x[size_t(point - 1)];
}

bool ChartModel::setX(int group, int point, double v)
{
    Group* g = groupPtr(group);
    if (!g || point < 1 || point > g->allocation)
        return false;
    g->x[size_t(point - 1)] = stored(v);
    // The extents never cover points past lastShown, so a value written there needs no new scan.
    if (point <= g->lastShown)
        rewritten();
    return true;
}

// The pointer is to the live storage: index 0 is point 1, and a later change of the allocation may
// leave it dangling.
const double* ChartModel::xValues(int group) const
{
    const Group* g = groupPtr(group);
    return g && g->allocation > 0 ? g->x.data() : nullptr;
}

const double* ChartModel::yValues(int group, int series) const
{
    const Group* g = groupPtr(group);
    if (!g || g->allocation == 0 || series < 1 || series > g->seriesCount)
        return nullptr;
    return g->y[size_t(series)].data();
}

// Writing through this pointer skips both the gap conversion and the notice, so pointsRewritten()
// must follow when shown points were changed.
double* ChartModel::mutableXValues(int group)
{
    return const_cast<double*>(xValues(group));
}

double* ChartModel::mutableYValues(int group, int series)
{
    return const_cast<double*>(yValues(group, series));
}

void ChartModel::pointsRewritten()
{
    rewritten();
}

double ChartModel::y(int group, int series, int point) const
{
    const Group* g = groupPtr(group);
    if (!g || series < 1 || series > g->seriesCount || point < 1 || point > g->allocation)
        return kChartGap;
    return g->y[size_t(series)][size_t(point - 1)];
}

bool ChartModel::setY(int group, int series, int point, double v)
{
    Group* g = groupPtr(group);
    if (!g || series < 1 || series > g->seriesCount || point < 1 || point > g->allocation)
        return false;
    g->y[size_t(series)][size_t(point - 1)] = stored(v);
    // Points past the last one shown are not drawn yet: writing them needs no redraw.
    if (point <= g->lastShown)
        rewritten();
    return true;
}

// Points are written first and shown here, so one notice covers the whole group of them. With 100
// allocated and 98 shown, a count of 5 stops at 100.
void ChartModel::displayNewPoints(int group, int count)
{
    Group* g = groupPtr(group);
    if (!g || count <= 0)
        return;
    const int to = std::min(g->lastShown + count, g->allocation);
    if (to == g->lastShown)
        return;
    g->lastShown = to;
    dataChanged();
}

// Moves count points starting at firstSource down to point 1. With 10 allocated, firstSource 7 and
// count 4, points 7..10 become 1..4 and 5..10 become gaps. lastShown is left alone, so the caller
// has to lower it if the gaps should not count as shown.
void ChartModel::blockMove(int group, int count, int firstSource)
{
    Group* g = groupPtr(group);
    if (!g || firstSource < 1 || count < 0)
        return;
    // Cuts the block at the end of the allocation. A source just past the end gives 0 and turns
    // the whole group into gaps; one further out does nothing.
    count = std::min(count, g->allocation - firstSource + 1);
    if (count < 0)
        return;
    auto move = [&](std::vector<double>& v) {
        if (v.empty())
            return;
        // Copies from the low end upwards, so overlapping values are read before they are
        // overwritten.
        std::copy(v.begin() + (firstSource - 1), v.begin() + (firstSource - 1 + count), v.begin());
        // What stood above the moved block belongs to records already moved down or dropped:
        // it must not come back as points when the room is filled again.
        std::fill(v.begin() + count, v.end(), kChartGap);
    };
    move(g->x);
    for (int s = 1; s <= g->seriesCount; ++s)
        move(g->y[size_t(s)]);
    rewritten();
}

int ChartModel::displayState(int group, int series) const
{
    const Group* g = groupPtr(group);
    // Checked against the slots, not the series count, so a state can be set before its series
    // exists and outlives a change of the count.
    if (!g || series < 1 || series >= kChartSeriesSlots)
        return kSeriesShown;
    return g->display[size_t(series)];
}

void ChartModel::setDisplayState(int group, int series, int state)
{
    Group* g = groupPtr(group);
    if (!g || series < 1 || series >= kChartSeriesSlots)
        return;
    if (g->display[size_t(series)] == state)
        return;
    g->display[size_t(series)] = state;
    // Hidden series are left out of the automatic Y range, so this needs a new scan and not just a
    // redraw.
    rewritten();
}

SeriesStyle ChartModel::style(int group, int series) const
{
    const Group* g = groupPtr(group);
    if (!g || series < 1 || series >= kChartSeriesSlots)
        return {};
    return g->styles[size_t(series)];
}

void ChartModel::setStyle(int group, int series, const SeriesStyle& s)
{
    Group* g = groupPtr(group);
    if (!g || series < 1 || series >= kChartSeriesSlots)
        return;
    g->styles[size_t(series)] = s;
    viewChanged();
}

QStringList ChartModel::labels(int group) const
{
    const Group* g = groupPtr(group);
    return g ? g->labels : QStringList();
}

void ChartModel::setLabels(int group, const QStringList& labels)
{
    Group* g = groupPtr(group);
    if (!g)
        return;
    g->labels = labels;
    viewChanged();
}

QString ChartModel::label(int group, int series) const
{
    const Group* g = groupPtr(group);
    if (!g || series < 1 || series > g->labels.size())
        return {};
    return g->labels[series - 1];
}

void ChartModel::setLabel(int group, int series, const QString& text)
{
    Group* g = groupPtr(group);
    if (!g || series < 1 || series >= kChartSeriesSlots)
        return;
    // Fills the list up with empty labels: setting series 3 in an empty list first adds entries
    // for 1 and 2.
    while (g->labels.size() < series)
        g->labels.append(QString());
    g->labels[series - 1] = text;
    viewChanged();
}

// ---- Chart area -----------------------------------------------------------------------------

void ChartModel::setXAxisVertical(bool on)
{
    if (xVertical_ == on)
        return;
    xVertical_ = on;
    viewChanged();
}

void ChartModel::setLegendShown(bool on)
{
    if (legendShown_ == on)
        return;
    legendShown_ = on;
    viewChanged();
}

// Unlike the two switches above, the setters from here to setAxisGrid send a notice even when the
// value is unchanged.
void ChartModel::setPlotBackground(qint32 colour)
{
    plotBackground_ = colour;
    viewChanged();
}

void ChartModel::setOuterBackground(qint32 colour)
{
    outerBackground_ = colour;
    viewChanged();
}

void ChartModel::setAxisTitle(ChartAxisId id, const QString& title)
{
    axes_[int(id)].title = title;
    viewChanged();
}

void ChartModel::setAxisTitleOrientation(ChartAxisId id, int orientation)
{
    axes_[int(id)].titleOrientation = orientation;
    viewChanged();
}

void ChartModel::setAxisShown(ChartAxisId id, bool shown)
{
    axes_[int(id)].shown = shown;
    viewChanged();
}

void ChartModel::setAxisReversed(ChartAxisId id, bool reversed)
{
    axes_[int(id)].reversed = reversed;
    viewChanged();
}

void ChartModel::setAxisExtraDisplay(ChartAxisId id, bool on)
{
    axes_[int(id)].extraDisplay = on;
    viewChanged();
}

void ChartModel::setAxisGrid(ChartAxisId id, int pattern, qint32 colour)
{
    axes_[int(id)].gridPattern = pattern;
    axes_[int(id)].gridColour = colour;
    viewChanged();
}

// ---- Automatic ranges -----------------------------------------------------------------------

void ChartModel::extendExtents(Extents& e, int group, int from, int to) const
{
    const Group& g = groups_[size_t(group - 1)];
    // Without series, group 2 does not widen the X range; the X values of group 1 count even when
    // it has no series.
    if (group == 2 && g.seriesCount == 0)
        return;
    const double xlo = axisLowerDataBound(ChartAxisId::X), xhi = axisUpperDataBound(ChartAxisId::X);
    const ChartAxisId yid = group == 1 ? ChartAxisId::Y : ChartAxisId::Y2;
    const double ylo = axisLowerDataBound(yid), yhi = axisUpperDataBound(yid);
    // Both groups share the X extent, while each has its own Y extent. These positions must agree
    // with the ChartAxisId values, by which autoBounds picks its axis.
    Extent& ex = e.axis[0];
    Extent& ey = e.axis[group == 1 ? 1 : 2];
    for (int p = from; p <= to; ++p) {
        const double xv = g.x[size_t(p - 1)];
        // A point outside the X data bounds is dropped whole, so its Y values do not stretch the Y
        // range either.
        if (std::isnan(xv) || xv < xlo || xv > xhi)
            continue;
        ex.add(xv);
        for (int s = 1; s <= g.seriesCount; ++s) {
            if (g.display[size_t(s)] == kSeriesHidden)
                continue;
            const double yv = g.y[size_t(s)][size_t(p - 1)];
            if (!std::isnan(yv) && yv >= ylo && yv <= yhi)
                ey.add(yv);
        }
    }
}

const ChartModel::Extents& ChartModel::extents() const
{
    Extents& e = extents_;
    // After an invalidation covered starts again at its default, and the points are scanned anew.
    // Otherwise, with 1000 points covered and 1005 shown, the loop below reads 1001..1005.
    if (!e.valid) {
        e = Extents{};
        e.valid = true;
    }
    for (int group = 1; group <= 2; ++group) {
        const int shown = groups_[size_t(group - 1)].lastShown;
        int& covered = e.covered[size_t(group - 1)];
        if (shown > covered)
            extendExtents(e, group, covered + 1, shown);
        covered = shown;
    }
    return e;
}

// Widens the data's extremes to whole steps: 3 to 47 has the step 5 and becomes 0 to 50. With no
// data the range is 0 to 1.
void ChartModel::autoBounds(ChartAxisId id, double& lo, double& hi) const
{
    const Extent& ex = extents().axis[size_t(id)];
    if (!ex.any) {
        lo = 0;
        hi = 1;
        return;
    }
    // When all values are equal the span gives no step, so the size of the value does: for 20 the
    // step is 2 and the range becomes 20 to 22.
    double step = NiceStep(ex.hi - ex.lo);
    if (step == 0)
        step = NiceStep(ex.lo != 0 ? std::fabs(ex.lo) : 1);
    if (step == 0) {
        lo = ex.lo;
        hi = ex.hi;
        return;
    }
    lo = std::floor(ex.lo / step) * step;
    hi = std::ceil(ex.hi / step) * step;
    if (!(hi > lo))
        hi = lo + step;
    // Rounding outwards can overflow near the largest doubles; the plain extremes are used then.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = ex.lo;
        hi = ex.hi;
    }
}

double ChartModel::axisMin(ChartAxisId id) const
{
    const ChartAxis& a = axes_[int(id)];
    // Each end is decided on its own: a fixed maximum does not influence the automatic minimum.
    if (!a.min.automatic)
        return a.min.value;
    double lo, hi;
    autoBounds(id, lo, hi);
    return lo;
}

double ChartModel::axisMax(ChartAxisId id) const
{
    const ChartAxis& a = axes_[int(id)];
    if (!a.max.automatic)
        return a.max.value;
    double lo, hi;
    autoBounds(id, lo, hi);
    return hi;
}

void ChartModel::setAxisMin(ChartAxisId id, double v)
{
    axes_[int(id)].min = {v, false};
    viewChanged();
}

void ChartModel::setAxisMax(ChartAxisId id, double v)
{
    axes_[int(id)].max = {v, false};
    viewChanged();
}

void ChartModel::setAxisMinAuto(ChartAxisId id, bool automatic)
{
    // Going from automatic to fixed freezes the end at its present place. The value must be read
    // before the flag changes, since axisMin returns b.value once the end is fixed.
    AxisBound& b = axes_[int(id)].min;
    if (b.automatic && !automatic)
        b.value = axisMin(id);
    b.automatic = automatic;
    viewChanged();
}

void ChartModel::setAxisMaxAuto(ChartAxisId id, bool automatic)
{
    AxisBound& b = axes_[int(id)].max;
    if (b.automatic && !automatic)
        b.value = axisMax(id);
    b.automatic = automatic;
    viewChanged();
}

// Automatic means no limit here, not a value worked out from the data as for the axis ends.
double ChartModel::axisLowerDataBound(ChartAxisId id) const
{
    const AxisBound& b = axes_[int(id)].lowerData;
    return b.automatic ? -kNoDataLimit : b.value;
}

double ChartModel::axisUpperDataBound(ChartAxisId id) const
{
    const AxisBound& b = axes_[int(id)].upperData;
    return b.automatic ? kNoDataLimit : b.value;
}

void ChartModel::setAxisLowerDataBound(ChartAxisId id, double v)
{
    axes_[int(id)].lowerData = {v, false};
    // The limits decide which points count, so the extents are stale although no point changed;
    // viewChanged alone would keep them.
    extents_.valid = false;
    viewChanged();
}

void ChartModel::setAxisUpperDataBound(ChartAxisId id, double v)
{
    axes_[int(id)].upperData = {v, false};
    extents_.valid = false;
    viewChanged();
}

void ChartModel::setAxisLowerDataAuto(ChartAxisId id, bool automatic)
{
    AxisBound& b = axes_[int(id)].lowerData;
    // The fixed bound starts at the limit that applied while automatic, so the same points go on
    // counting until a value is set.
    if (b.automatic && !automatic)
        b.value = -kNoDataLimit;
    b.automatic = automatic;
    extents_.valid = false;
    viewChanged();
}

void ChartModel::setAxisUpperDataAuto(ChartAxisId id, bool automatic)
{
    AxisBound& b = axes_[int(id)].upperData;
    if (b.automatic && !automatic)
        b.value = kNoDataLimit;
    b.automatic = automatic;
    extents_.valid = false;
    viewChanged();
}

double ChartModel::axisStep(ChartAxisId id) const
{
    const ChartAxis& a = axes_[int(id)];
    if (!a.autoStep)
        return a.step;
    // The absolute value allows for fixed ends set the wrong way round; equal ends give the step
    // 0.
    return NiceStep(std::fabs(axisMax(id) - axisMin(id)));
}

void ChartModel::setAxisStep(ChartAxisId id, double step)
{
    axes_[int(id)].step = step;
    axes_[int(id)].autoStep = false;
    viewChanged();
}

void ChartModel::setAxisStepAuto(ChartAxisId id, bool automatic)
{
    ChartAxis& a = axes_[int(id)];
    // Takes over the step now in use, read while autoStep is still on, so the axis does not jump.
    if (a.autoStep && !automatic)
        a.step = axisStep(id);
    a.autoStep = automatic;
    viewChanged();
}

} // namespace qm
