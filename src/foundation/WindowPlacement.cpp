/*
 * Converts window rectangles between pixels and twips, keeps them in the settings and fits windows
 * onto screens. ReadPlacement() and WritePlacement() work in twips, KeepOnScreens() and
 * PlaceBeside() in pixels, so a stored placement has to be converted before it is fitted. Both
 * fitting methods choose one screen by a top-left corner and then work against that screen alone.
 */
#include "foundation/WindowPlacement.h"

#include "foundation/Conversions.h"
#include "foundation/Settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

int PixelsToTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

int TwipsToPixels(double twips)
{
    // The division is fractional because twips is a double: 22 twips are 1.47 pixels and give 1,
    // 23 are 1.53 and give 2.
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

TwipsRect PixelsToTwips(const QRect& r)
{
    return {PixelsToTwips(r.left()), PixelsToTwips(r.top()), PixelsToTwips(r.width()), PixelsToTwips(r.height())};
}

QRect TwipsToPixels(const TwipsRect& r)
{
    return QRect(TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width), TwipsToPixels(r.height));
}

namespace {

// Squared distance from a point to a rectangle (0 inside it).
qint64 distanceSquared(const QPoint& p, const QRect& r)
{
    // right() and bottom() are the last pixels inside the rectangle: on a screen 1920 wide from 0,
    // x = 2000 is 2000 - 1919 = 81 away. The squares are taken in 64 bits, since 50000 squared
    // does not fit a 32-bit int.
    const qint64 dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const qint64 dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

// The screen that holds the corner, else the one nearest to it; screens must not be empty.
const QRect* screenFor(const QPoint& corner, const QList<QRect>& screens)
{
    const QRect* screen = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QRect& s : screens) {
        const qint64 d = distanceSquared(corner, s);
        // Strictly less keeps the first of several screens at equal distance, such as mirrored
        // ones that both hold the corner.
        if (d < best) {
            best = d;
            screen = &s;
        }
    }
    return screen;
}

} // namespace

QRect KeepOnScreens(const QRect& window, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return window;
    const QRect& screen = *screenFor(window.topLeft(), screens);
    const int width = std::min(window.width(), screen.width());
    const int height = std::min(window.height(), screen.height());
    // The size was cut to the screen first, so the upper bound cannot fall below the lower one, as
    // std::clamp requires. On a screen 1920 wide from 0, a window 400 wide at 1800 moves to 1920 -
    // 400 = 1520.
    const int left = std::clamp(window.left(), screen.left(), screen.left() + screen.width() - width);
    const int top = std::clamp(window.top(), screen.top(), screen.top() + screen.height() - height);
    return QRect(left, top, width, height);
}

QRect PlaceBeside(const QRect& owner, const QSize& size, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return QRect(owner.topLeft(), size);
    const QRect& screen = *screenFor(owner.topLeft(), screens);
    const QRect candidates[] = {
        QRect(QPoint(owner.left() + owner.width(), owner.top()), size),
        QRect(QPoint(owner.left() - size.width(), owner.top()), size),
        QRect(QPoint(owner.left(), owner.top() + owner.height()), size),
        QRect(QPoint(owner.left(), owner.top() - size.height()), size),
    };
    for (const QRect& c : candidates) {
        if (screen.contains(c))
            return c;
    }
    // Lines up the two lower right corners: an owner of 800 x 600 at (100, 100) and a size of 300
    // x 200 give (600, 500). Passing only the owner's screen keeps the window from going to a
    // neighbouring one.
    const QPoint corner(owner.left() + owner.width() - size.width(), owner.top() + owner.height() - size.height());
    return KeepOnScreens(QRect(corner, size), {screen});
}

namespace {

std::optional<double> readNumber(const QString& section, const QString& key)
{
    if (!HasSetting(section, key))
        return std::nullopt;
    const QString text = GetSetting(section, key).trimmed();
    // Only a text that is a number counts; anything else leaves the window where it is.
    if (text.isEmpty() || !IsNumericText(text) || LeadingNumberEnd(text) != text.size())
        return std::nullopt;
    const double v = Val(text);
    // std::lround in TwipsToPixels() has no usable result for an infinity or NaN, so such a value
    // counts as missing.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

StoredPlacement ReadPlacement(const QString& section, const QString& keySuffix)
{
    StoredPlacement p;
    // Each key is read on its own, so some fields may be set while others stay empty.
    p.top = readNumber(section, QStringLiteral("Top") + keySuffix);
    p.left = readNumber(section, QStringLiteral("Left") + keySuffix);
    p.width = readNumber(section, QStringLiteral("Width") + keySuffix);
    p.height = readNumber(section, QStringLiteral("Height") + keySuffix);
    return p;
}

void WritePlacement(const QString& section, const TwipsRect& r, bool withSize, const QString& keySuffix)
{
    SaveSetting(section, QStringLiteral("Top") + keySuffix, QString::number(r.top));
    SaveSetting(section, QStringLiteral("Left") + keySuffix, QString::number(r.left));
    // When the size is not written, a width and height stored earlier stay as they are.
    if (withSize) {
        SaveSetting(section, QStringLiteral("Width") + keySuffix, QString::number(r.width));
        SaveSetting(section, QStringLiteral("Height") + keySuffix, QString::number(r.height));
    }
}

} // namespace qm
