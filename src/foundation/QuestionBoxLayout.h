#pragma once
// The geometry of the three-button question box, worked out in twips (1/1440 inch) so that the
// placement of its buttons and its growth around a long message follow one rule whatever the
// screen. The widget converts at its edge; nothing here knows about widgets.
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace qm {

// Design layout of the box, in twips.
namespace questionbox {
inline constexpr int kClientWidth = 5715;
inline constexpr int kClientHeight = 1890;
inline constexpr int kMessageLeft = 840;
inline constexpr int kMessageTop = 120;
inline constexpr int kMessageWidth = 4695;
inline constexpr int kMessageHeight = 210;
inline constexpr int kButtonTop = 1440;
inline constexpr int kButtonHeight = 375;
inline constexpr int kFirstButtonLeft = 720;
inline constexpr int kSecondButtonLeft = 2400;
inline constexpr int kThirdButtonLeft = 4080;
inline constexpr int kWideButtonWidth = 1455;  // first and second button
inline constexpr int kThirdButtonWidth = 1332;
inline constexpr int kIconLeft = 120;
inline constexpr int kIconTop = 120;
inline constexpr int kInfoIconSize = 480;
inline constexpr int kQuestionIconSize = 492;
inline constexpr int kMaxMessageWidth = 8000;
} // namespace questionbox

// A rectangle in twips.
struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const TwipsRect&) const = default;
};

// What the box's layout starts from.
struct QuestionLayoutInput {
    QString message;
    std::array<QString, 3> captions;        // empty: that button is hidden
    std::array<int, 3> buttonWidths{questionbox::kWideButtonWidth, questionbox::kWideButtonWidth,
                                    questionbox::kThirdButtonWidth};
    int buttonHeight = questionbox::kButtonHeight;
    TwipsRect window;                       // outer position and size of the box as placed
    int clientWidth = questionbox::kClientWidth;
    int clientHeight = questionbox::kClientHeight;
    int messageWidth = questionbox::kMessageWidth;
    // Height in twips of the message wrapped at the given width, measured in the font it is
    // shown in.
    std::function<int(int widthTwips)> messageHeightAt;
    // The screen area the grown box must stay within (outer coordinates); an empty rectangle
    // leaves the box where it grew.
    TwipsRect screen;
};

struct QuestionLayout {
    TwipsRect window;                 // outer position and size after growing
    int clientWidth = 0;
    int clientHeight = 0;
    TwipsRect message;
    std::array<TwipsRect, 3> buttons; // first, second, third (hidden ones keep a slot too)
    std::array<bool, 3> shown{};
    bool questionIcon = false;        // else the information icon
    bool messageScrolls = false;      // the message is taller than the room it was given
};

// Lays the box out around its message: widens a tall message, caps its width, grows the box
// (keeping its horizontal centre, growing downwards) and stands the shown buttons at the
// bottom right, 180 apart, in the order first, second, third. When a screen is given, a box
// that grew below it moves up, and one taller than the screen gives its message only the
// height that fits (the message then scrolls), so that the buttons are never out of reach.
QuestionLayout ArrangeQuestionBox(const QuestionLayoutInput& in);

// Where the box goes before it grows: centred on a window and then held inside the screen, or
// centred on the screen. Outer sizes; the screen is given by its rectangle.
TwipsRect CentreOnWindow(const TwipsRect& box, const TwipsRect& window, const TwipsRect& screen);
TwipsRect CentreOnScreen(const TwipsRect& box, const TwipsRect& screen);

// The index (0-based) of the first caption whose access key (the character after its first
// "&") is the typed character, compared without regard to case; -1 when none is.
int AcceleratorIndex(const QStringList& captions, QChar typed);

} // namespace qm
