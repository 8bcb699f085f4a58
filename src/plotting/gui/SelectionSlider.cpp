/*
 * Draws a horizontal slider with a highlighted stretch and turns mouse and keyboard input into
 * value changes. Input goes through moveTo, which clamps, stores, repaints and emits moved;
 * setRange and setValue change the value without a signal. grooveRect, pixelOf and valueAt share
 * one geometry, so painting and hit testing agree. A Shift drag shows its own stretch while it
 * lasts, after which the one given to setSelection shows again.
 */
#include "plotting/gui/SelectionSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Tick marks: about one every this many pixels at most, at whole steps of 1, 2 or 5.
constexpr int kTickSpacing = 12;

// Returns the smallest step that leaves at most one interval per kTickSpacing pixels. For a span
// of 1000 over 240 pixels, 20 intervals are allowed: step 20 would give 50, step 50 gives 20 and
// is taken. The loop bound stops decade at 1000000000, which still fits an int.
int tickStep(int span, int pixels)
{
    const int most = std::max(1, pixels / kTickSpacing);
    int step = 1;
    for (int decade = 1; decade <= 1000000000 / 10; decade *= 10) {
        for (int f : {1, 2, 5}) {
            step = f * decade;
            if (span / step <= most)
                return step;
        }
    }
    return step;
}

} // namespace

SelectionSlider::SelectionSlider(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void SelectionSlider::setRange(int minimum, int maximum)
{
    min_ = minimum;
    // An inverted range collapses onto its minimum: 10 to 3 becomes 10 to 10.
    max_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, min_, max_);
    update();
}

void SelectionSlider::setValue(int value)
{
    value_ = std::clamp(value, min_, max_);
    update();
}

void SelectionSlider::setSelection(bool selectRange, int start, int length)
{
    selectRange_ = selectRange;
    // Stored as given and clipped to the range only when painted, so it may be set before the
    // range.
    selStart_ = start;
    selLength_ = length;
    update();
}

int SelectionSlider::handleWidth() const
{
    return std::max(8, fontMetrics().height() * 2 / 3);
}

QRect SelectionSlider::grooveRect() const
{
    // Half a handle plus 2 pixels stay free at each end, so the handle fits inside the widget at
    // both extremes. With a font height of 18 the handle is 12 wide, and a widget 216 wide has a
    // groove of 200 starting at 8.
    const int half = handleWidth() / 2 + 2;
    const int h = std::max(4, fontMetrics().height() / 3);
    const int top = fontMetrics().height() / 2;
    return QRect(half, top, std::max(1, width() - 2 * half), h);
}

int SelectionSlider::pixelOf(int value) const
{
    const QRect g = grooveRect();
    if (max_ <= min_)
        return g.left();
    // The minimum falls on the groove's first pixel and the maximum on its last. For 0 to 100 on a
    // groove of 200 starting at 8, value 50 gives 99.5, rounded to 100, so pixel 108.
    const double f = double(std::clamp(value, min_, max_) - min_) / double(max_ - min_);
    return g.left() + int(std::lround(f * (g.width() - 1)));
}

int SelectionSlider::valueAt(int x) const
{
    const QRect g = grooveRect();
    // Also guards the division below, which would be by zero for a groove one pixel wide.
    // Positions beyond the groove clamp to the nearer end.
    if (max_ <= min_ || g.width() <= 1)
        return min_;
    const double f = double(x - g.left()) / double(g.width() - 1);
    return std::clamp(min_ + int(std::lround(f * (max_ - min_))), min_, max_);
}

QSize SelectionSlider::sizeHint() const
{
    return QSize(fontMetrics().height() * 12, fontMetrics().height() * 2);
}

QSize SelectionSlider::minimumSizeHint() const
{
    return QSize(fontMetrics().height() * 3, fontMetrics().height() * 2);
}

void SelectionSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPalette& pal = palette();
    const QRect g = grooveRect();

    // Groove.
    p.setPen(QPen(pal.color(QPalette::Mid), 1));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(QRectF(g).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);

    // The stretch: the owner's while range selection is on, the one being dragged with Shift.
    int from = 0, to = -1;
    // The drag may run either way from its start, hence the sorted ends.
    if (dragging_ && shiftDrag_) {
        from = std::min(dragFrom_, value_);
        to = std::max(dragFrom_, value_);
    } else if (selectRange_ && selLength_ > 0) {
        from = selStart_;
        to = selStart_ + selLength_;
    }
    if (to >= from && to > 0) {
        const int a = pixelOf(std::max(from, min_)), b = pixelOf(std::min(to, max_));
        QColor band = pal.color(isEnabled() ? QPalette::Highlight : QPalette::Mid);
        p.setPen(Qt::NoPen);
        p.setBrush(band);
        // The right edge is at least a + 1, so a stretch of no length, as at the start of a Shift
        // drag, still shows as a thin bar.
        p.drawRect(QRect(QPoint(a, g.top() - 1), QPoint(std::max(a + 1, b), g.bottom() + 1)));
    }

    // Tick marks under the groove.
    const int tickTop = g.bottom() + handleWidth() / 2 + 2;
    const int tickLen = std::max(3, fontMetrics().height() / 4);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(pal.color(QPalette::WindowText), 1));
    const int step = tickStep(max_ - min_, g.width());
    for (int v = min_; v <= max_; v += step) {
        const int x = pixelOf(v);
        p.drawLine(x, tickTop, x, std::min(height() - 1, tickTop + tickLen));
        // Leaves before v could pass the maximum, which also avoids an overflow close to the
        // largest int.
        if (max_ - v < step)
            break;
    }
    // Marks the maximum even when it is no whole number of steps from the minimum.
    p.drawLine(pixelOf(max_), tickTop, pixelOf(max_), std::min(height() - 1, tickTop + tickLen));

    // Handle: a pointer shape over the groove.
    p.setRenderHint(QPainter::Antialiasing, true);
    const int x = pixelOf(value_);
    const int hw = handleWidth();
    const double top = g.top() - hw / 2.0, bottom = g.bottom() + hw / 2.0 + 1;
    QPolygonF handle;
    handle << QPointF(x - hw / 2.0, top) << QPointF(x + hw / 2.0, top) << QPointF(x + hw / 2.0, bottom - hw / 2.0)
           << QPointF(x, bottom) << QPointF(x - hw / 2.0, bottom - hw / 2.0);
    p.setPen(QPen(pal.color(hasFocus() ? QPalette::Highlight : QPalette::Dark), hasFocus() ? 1.5 : 1));
    p.setBrush(pal.color(isEnabled() ? QPalette::Button : QPalette::Window));
    p.drawPolygon(handle);
}

void SelectionSlider::moveTo(int value)
{
    value = std::clamp(value, min_, max_);
    if (value == value_)
        return;
    // Stored before the signal, so a slot that reads the slider sees the new value. An unchanged
    // value emits nothing.
    value_ = value;
    update();
    Q_EMIT moved(value);
}

void SelectionSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // The handle comes to the press first: a stretch chosen with Shift runs from where the
    // button went down to where it comes up.
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    moveTo(valueAt(int(e->position().x())));
    dragging_ = true;
    shiftDrag_ = shift;
    // Taken after moveTo, so the stretch starts at the pressed position and not at the handle's
    // earlier one.
    dragFrom_ = value_;
    Q_EMIT pressed(shift);
    update();
}

void SelectionSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    moveTo(valueAt(int(e->position().x())));
}

void SelectionSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !dragging_) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // The drag is over before released goes out. The signal carries Shift as held now, not at the
    // press, and the value stays where the last move left it.
    dragging_ = false;
    shiftDrag_ = false;
    Q_EMIT released(bool(e->modifiers() & Qt::ShiftModifier));
    update();
}

void SelectionSlider::keyPressEvent(QKeyEvent* e)
{
    // A tenth of the range, but at least 1: 100 for 0 to 1000, and 1 for 0 to 5, where the
    // division gives 0.
    const int page = std::max(1, (max_ - min_) / 10);
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        moveTo(value_ - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        moveTo(value_ + 1);
        break;
    case Qt::Key_PageDown:
        moveTo(value_ - page);
        break;
    case Qt::Key_PageUp:
        moveTo(value_ + page);
        break;
    case Qt::Key_Home:
        moveTo(min_);
        break;
    case Qt::Key_End:
        moveTo(max_);
        break;
    default:
        // Other keys go to the base class, so the parent can still use them.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

} // namespace qm
