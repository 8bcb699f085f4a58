#pragma once
// Window positions as the settings store keeps them: in twips (1/1440 inch), so that a stored
// profile means the same place on every screen scale. Qt measures windows in device-independent
// pixels, which are 1/96 inch at every scale factor, so one pixel is always 15 twips; the
// conversion lives here and nowhere else.
#include "foundation/QuestionBoxLayout.h"

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace qm {

inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kPixelsPerInch = 96;
inline constexpr int kTwipsPerPixel = kTwipsPerInch / kPixelsPerInch;

int PixelsToTwips(int pixels);
// Rounded to the nearest pixel (halves away from zero).
int TwipsToPixels(double twips);
TwipsRect PixelsToTwips(const QRect& r);
QRect TwipsToPixels(const TwipsRect& r);

// Brings a window (its outer rectangle, frame included) wholly onto a screen. The window is held
// against the screen that holds its top-left corner; when no screen does (a monitor since
// unplugged, a profile from a larger desktop) against the screen nearest to that corner. A window
// larger than that screen is made as large as the screen; then it is moved the least distance
// that puts all of it on the screen. With no screens at all the window is left as it is.
QRect KeepOnScreens(const QRect& window, const QList<QRect>& screens);

// Where a window of the given outer size goes beside an owner window (outer rectangles both),
// so that it covers none of the owner: right of it, else left of it (each level with its top),
// else below it, else above it (each level with its left), the first place that lies wholly on
// the owner's screen. When none does, the window goes over the owner's lower right corner,
// which keeps it off the owner's title and menu bar, and is held on the screen.
QRect PlaceBeside(const QRect& owner, const QSize& size, const QList<QRect>& screens);

// One window's stored placement: each key may be missing or not a number.
struct StoredPlacement {
    std::optional<double> top;
    std::optional<double> left;
    std::optional<double> width;
    std::optional<double> height;
};

// Reads "Top", "Left", "Width" and "Height" of a section (each followed by keySuffix, such as
// " 0" for a data window's slot); a key that is missing or whose text is not a number stays empty.
StoredPlacement ReadPlacement(const QString& section, const QString& keySuffix = QString());
// Writes top and left, and width and height when withSize, as decimal twips without a blank.
void WritePlacement(const QString& section, const TwipsRect& r, bool withSize,
                    const QString& keySuffix = QString());

} // namespace qm
