/*
 * Works out where a three-button message box and its parts go, by arithmetic on the values passed
 * in and with no state kept between calls. The centring functions give a position for the box at
 * its starting size. ArrangeQuestionBox takes such a rectangle as its window, measures the
 * message, grows the box, fits it to the screen and places the buttons last, since they hang from
 * the final client size. AcceleratorIndex stands apart and matches a typed key to a caption.
 */
#include "foundation/QuestionBoxLayout.h"

#include <algorithm>
#include <cmath>

namespace qm {

QuestionLayout ArrangeQuestionBox(const QuestionLayoutInput& in)
{
    using namespace questionbox;
    QuestionLayout out;
    out.window = in.window;
    out.clientWidth = in.clientWidth;
    out.clientHeight = in.clientHeight;
    for (int i = 0; i < 3; ++i)
        out.shown[i] = !in.captions[i].isEmpty();
    out.questionIcon = out.shown[1] || out.shown[2];

    const auto heightAt = [&in](int width) { return in.messageHeightAt ? in.messageHeightAt(width) : kMessageHeight; };
    int w = in.messageWidth;
    int h = heightAt(w);
    // A tall, narrow message reads badly: widen it to twice its height and wrap it again.
    if (w / 2.0 < h) {
        // A height of 3000 at width 4695 gives width 6000. The height must be measured again after
        // each change of width, as the text wraps differently.
        w = 2 * h;
        h = heightAt(w);
    }
    if (w > kMaxMessageWidth) {
        w = kMaxMessageWidth;
        h = heightAt(w);
    }
    out.message = {kMessageLeft, kMessageTop, w, h};

    // The frame is taken before anything grows, so that outer and client sizes stay the same
    // distance apart.
    const int frameWidth = in.window.width - in.clientWidth;
    const int frameHeight = in.window.height - in.clientHeight;
    if (kMessageLeft + w + 120 > out.clientWidth) {
        const int outer = out.window.width;
        const int grown = static_cast<int>(std::lround(double(outer - out.clientWidth + w + kMessageLeft + 120)));
        out.window.left = static_cast<int>(std::lround(out.window.left - (grown - outer) / 2.0));
        out.window.width = grown;
        out.clientWidth = grown - frameWidth;
    }
    bool grewDown = false;
    // With the default sizes the box grows once h passes 1275. The client height becomes h + 615,
    // which leaves 60 between message and buttons.
    if (kMessageTop + h + 120 + in.buttonHeight > out.clientHeight) {
        grewDown = true;
        out.window.height = out.window.height - out.clientHeight + h + kMessageTop + 120 + in.buttonHeight;
        out.clientHeight = out.window.height - frameHeight;
    }

    if (in.screen.width > 0 && in.screen.height > 0) {
        // Only a box that grew for its message can give the message less room.
        if (grewDown && out.window.height > in.screen.height) {
            // The message gives up just the excess, but never goes below kMessageHeight, so the
            // window may still be taller than the screen.
            const int shorter = std::max(kMessageHeight, h - (out.window.height - in.screen.height));
            if (shorter < h) {
                out.window.height -= h - shorter;
                out.clientHeight = out.window.height - frameHeight;
                h = shorter;
                out.message.height = h;
                out.messageScrolls = true;
            }
        }
        if (out.window.bottom() > in.screen.bottom())
            out.window.top = std::max(in.screen.top, in.screen.bottom() - out.window.height);
    }

    const int top = out.clientHeight - in.buttonHeight - 60;
    TwipsRect& first = out.buttons[0];
    TwipsRect& second = out.buttons[1];
    TwipsRect& third = out.buttons[2];
    for (int i = 0; i < 3; ++i) {
        out.buttons[i].top = top;
        out.buttons[i].width = in.buttonWidths[i];
        out.buttons[i].height = in.buttonHeight;
    }
    // With all three shown at default sizes, the lefts are 4203, 2568 and 933. A hidden button's
    // slot takes no width here.
    third.left = out.shown[2] ? out.clientWidth - third.width - 180 : out.clientWidth - 180;
    second.left = out.shown[1] ? third.left - second.width - 180 : third.left;
    // The first button keeps one second-button width plus 180 to the left of the second slot,
    // shown or not, so that two-button boxes keep their buttons apart.
    first.left = second.left - second.width - 180;
    return out;
}

TwipsRect CentreOnWindow(const TwipsRect& box, const TwipsRect& window, const TwipsRect& screen)
{
    TwipsRect r = box;
    // An empty screen is not skipped here as it is in ArrangeQuestionBox, so callers must pass a
    // real one.
    r.left = window.left + window.width / 2 - box.width / 2;
    r.top = window.top + window.height / 2 - box.height / 2;
    if (r.left < screen.left)
        r.left = screen.left;
    if (r.top < screen.top)
        r.top = screen.top;
    if (r.right() > screen.right())
        r.left = screen.right() - r.width;
    if (r.bottom() > screen.bottom())
        r.top = screen.bottom() - r.height;
    return r;
}

TwipsRect CentreOnScreen(const TwipsRect& box, const TwipsRect& screen)
{
    TwipsRect r = box;
    r.left = screen.left + screen.width / 2 - box.width / 2;
    r.top = screen.top + screen.height / 2 - box.height / 2;
    return r;
}

int AcceleratorIndex(const QStringList& captions, QChar typed)
{
    for (int i = 0; i < captions.size(); ++i) {
        // Captions with no "&", or with nothing after it, are passed over but still counted, so
        // the result stays an index into the whole list.
        const qsizetype amp = captions[i].indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= captions[i].size())
            continue;
        if (captions[i][amp + 1].toCaseFolded() == typed.toCaseFolded())
            return i;
    }
    return -1;
}

} // namespace qm
