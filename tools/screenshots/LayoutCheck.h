#pragma once
// What a person notices wrong in a window as it shows: a frame that reaches past the screen, a
// label, button or field that lies on another or is cut off, and two controls that answer the
// same Alt key. The screenshot program runs it over every registered window ("--check").
#include <QString>
#include <QStringList>

class QWidget;

namespace qmshots {

// One line per fault of a shown top-level window; empty when there is none.
QStringList LayoutFaults(QWidget* window);

// A window with one fault of each kind the check looks for; LayoutFaults must name each, so a
// check that has gone blind fails instead of passing every window.
QWidget* MakeFaultyWindow();
// The number of faults MakeFaultyWindow() holds.
inline constexpr int kFaultyWindowFaults = 4;

} // namespace qmshots
