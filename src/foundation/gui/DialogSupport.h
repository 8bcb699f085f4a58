#pragma once
// What every dialog of the program shares: the program icon, the title, the fixed-border
// window style, and the conversion from the twips its layout is designed in to the
// device-independent pixels Qt lays out in.
#include "foundation/WindowPlacement.h"

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;
class QScreen;

class QLineEdit;

namespace qm {

// The program's icon, drawn here so that it needs no resource file.
QIcon ProgramIcon();
// A larger picture of the icon for the About box.
QPixmap ProgramLogo(int size);

// Twips of the design layout as pixels.
inline int Px(int twips)
{
    return TwipsToPixels(twips);
}
inline QSize PxSize(int widthTwips, int heightTwips)
{
    return QSize(Px(widthTwips), Px(heightTwips));
}

// The pictures at the left of a message: a notice, a question, a warning, an error.
enum class MessageIconKind { Information, Question, Warning, Error };
// A message picture drawn for its size at the given device pixel ratio, so that it is as sharp
// on a screen scaled to 200% as at 100% (a picture made for 100% and scaled up is blurred).
QPixmap MessageIconPixmap(MessageIconKind kind, int size, qreal devicePixelRatio);

// A label that shows a message picture of `size` pixels square, drawn for the screen it is on
// and drawn again when it comes onto a screen of another scale.
class MessageIcon : public QLabel {
public:
    MessageIcon(MessageIconKind kind, int size, QWidget* parent);
    MessageIconKind kind() const { return kind_; }

protected:
    bool event(QEvent* e) override;

private:
    void draw();
    MessageIconKind kind_;
    int size_;
};

// Gives a top-level dialog the program icon and a fixed single border without minimise and
// maximise boxes (the close box stays).
void MakeFixedDialog(QWidget* w);

// The widget or action with its object name set, where it is made: the name the tests and the
// layout checks find it by.
template <class T>
T* WithObjectName(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// The window a dialog opens over: the modal dialog in front, else the program's active window,
// else (the program is not the active application, as while the operator reads another window
// during a long exchange) the window the program calls its current one. Null when there is none.
QWidget* DialogOwner();
// Installs what names the program's current window (an empty function: none).
void SetCurrentWindowSource(std::function<QWidget*()> source);

// While one lives, the dialogs that open with no modal dialog in front belong to its window,
// whatever window the system calls active meanwhile: a window's own command (a picker, the
// messages and the save of what it asks) opens over that window, never over another that a
// question brought forward (whose raising would hide the window that asked behind it).
class DialogOwnerScope {
public:
    explicit DialogOwnerScope(QWidget* window);
    ~DialogOwnerScope();
    DialogOwnerScope(const DialogOwnerScope&) = delete;
    DialogOwnerScope& operator=(const DialogOwnerScope&) = delete;

private:
    QPointer<QWidget> previous_;
};

// Gives a box about to open its place: centred over owner's window (outer rectangles, frames
// included), or over the screen's centre without an owner, and wholly on that screen. The place
// is the program's own, so the window manager does not choose one.
void PlaceOverWindow(QWidget* box, QWidget* owner);

// The available area of every screen, in pixels.
QList<QRect> AvailableScreenRects();
// The available area of the screen a widget is on (the primary screen when it is on none).
QRect ScreenRectFor(const QWidget* w);

// The box's whole text is selected whenever it takes the focus, so that typing replaces it.
void SelectAllOnEntry(QLineEdit* box);
// Gives the box the focus with its text as it is and the caret at its end, so that typing
// adds to the text; a box that selects all on entry leaves this one entry unselected.
void FocusWithCaretAtEnd(QLineEdit* box);

} // namespace qm
