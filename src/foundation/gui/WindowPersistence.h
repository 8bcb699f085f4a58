#pragma once
// Dialogs and secondary windows remember where the operator left them, and some what was typed,
// chosen or ticked in them, across uses and runs. Positions and sizes are stored in twips
// ("Top", "Left", and for a resizable window "Width" and "Height": the outer window) as decimal
// text; control values under the control's name in a section named after the window.
#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

namespace qm {

// Stores top and left, and width and height of a resizable window, only while the window is
// neither minimised nor maximised.
void SaveWindowPos(QWidget* window, const QString& section);
// Restores what SaveWindowPos stored (a missing or unreadable key leaves the current value),
// then brings the window back onto a screen.
void RestoreWindowPos(QWidget* window, const QString& section);

// Stores under the window's object name its position (and size when resizable, whatever its
// state), then the value of each named input control: text boxes and combo boxes their text,
// spin boxes their value, check boxes "0", "1" or "2" (unticked, ticked, greyed), option
// buttons "True" or "False". A control's key is its object name, followed by its "qmIndex"
// property when it has one (the elements of a group of option buttons).
void SaveFormControls(QWidget* window);
// The reverse; position only when the window can be moved by the operator; then brings the
// window onto a screen and restores the controls. A value that does not fit its control is
// skipped.
void RestoreFormControls(QWidget* window);

// Brings a window wholly onto a screen, frame included (see KeepOnScreens): moved, and made
// smaller only when it is larger than the screen. A window not shown yet is held on the screen
// again once its frame is known.
void KeepFormOnScreen(QWidget* window);
// From now on every top-level window and dialog of the program (menus, tool tips and the
// like aside) is held wholly on a screen each time it is shown, wherever its own code or the
// window manager put it.
void KeepEveryWindowOnScreen();

// A top-level window's place and size as the operator sees them, frame included. Qt knows a
// window's frame only while the window is shown under a window manager, so these keep what
// was asked of a window that is not shown yet and give it once the frame is there.
//
// Gives the window the outer rectangle `outer`: its frame's corner at outer's top-left and its
// outer size outer's size (a window of fixed size keeps its size). Before the window shows, the
// frame it last had (or, failing that, the last frame seen on any window) stands in for its
// frame; once it shows and its real frame is known the place is given again with that frame.
void SetOuterGeometry(QWidget* window, const QRect& outer);
// Moves the window's outer corner to `topLeft`, keeping its outer size.
void MoveOuter(QWidget* window, const QPoint& topLeft);
// The outer rectangle: the frame while the window is shown; for a window not shown, the
// rectangle last asked for (SetOuterGeometry) or, for one since hidden, the one it was shown
// with; else its place with the frame it is expected to have.
QRect OuterGeometry(const QWidget* window);
// The frame around the window's client area: its real frame while shown; else the frame it
// last had; else the last one seen on any window of the program; else none.
QMargins FrameMargins(const QWidget* window);

// The screens windows are held on: the available area of every screen unless a test has
// installed its own list (an empty function restores the real screens).
void SetScreenListForTests(std::function<QList<QRect>()> screens);
QList<QRect> ScreenList();

// The control key of a widget: its object name, followed by its "qmIndex" property if set.
QString ControlKey(const QWidget* w);

} // namespace qm
