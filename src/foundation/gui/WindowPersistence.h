#pragma once
// Dialogs and secondary windows remember where the operator left them, and some what was typed,
// chosen or ticked in them, across uses and runs. Positions and sizes are stored in twips
// ("Top", "Left", and for a resizable window "Width" and "Height": the outer window) as decimal
// text; control values under the control's name in a section named after the window.
#include <QList>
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

// Moves a window back onto a screen without changing its size (see KeepOnScreens).
void KeepFormOnScreen(QWidget* window);

// The screens windows are held on: the available area of every screen unless a test has
// installed its own list (an empty function restores the real screens).
void SetScreenListForTests(std::function<QList<QRect>()> screens);
QList<QRect> ScreenList();

// The control key of a widget: its object name, followed by its "qmIndex" property if set.
QString ControlKey(const QWidget* w);

} // namespace qm
