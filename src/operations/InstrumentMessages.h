#pragma once
// The instrument message window's contents: the "!" lines that instruments send, one per line as
// "<serial>: <text>", collected while the window is shown and started afresh when it was closed.
// The window is one for the program, created once and only ever hidden, so that a serial-input
// tick can always write into it.
#include "foundation/QuestionBoxLayout.h"

#include <QString>

#include <functional>

namespace qm {

class InstrumentMessageLog {
public:
    static InstrumentMessageLog& instance();

    // One line from the link, already "<serial>: <text>": appended on a new line while the
    // window is shown; otherwise it replaces the text, the title is set, and the window is shown.
    void report(const QString& line);
    // "Clear": the text becomes empty (the next line then follows an empty first line).
    void clear();
    // "Close" (or the close box): the window hides; the next line shows it again.
    void hide();
    bool visible() const { return visible_; }

    QString text() const { return text_; }
    QString title() const { return title_; }

    // The window on screen follows these: the text and title changed, it is to be shown or
    // hidden.
    std::function<void()> changed;
    std::function<void(bool)> showRequested;

    // Back to a fresh program (tests).
    void reset();

private:
    QString text_;
    QString title_;
    bool visible_ = false;
};

// The window's place and size, in twips, from "App"/"InstErrLeft", "InstErrTop", "InstErrWidth"
// and "InstErrHeight" (defaults 0, 0, 6600, 2256; a text that is not a number reads as 0).
TwipsRect LoadInstErrPlacement();
// Whether the window has a place of its own yet (it was shown and closed before).
bool HasInstErrPlacement();
// Stores the place and size as plain numbers.
void SaveInstErrPlacement(const TwipsRect& r);

} // namespace qm
