#pragma once
// Where the data windows go: the four arrangements of the Windows menu, the default place of a
// new window, and the captions of a data window and its terminal. Everything here is plain
// arithmetic on twips and texts, so it is tested without a screen.
#include "foundation/QuestionBoxLayout.h"
#include "link/Terminal.h"

#include <QList>
#include <QString>

namespace qm {

struct WindowRecord;

// The gap between arranged windows and the screen's edges (twips).
inline constexpr int kArrangeGap = 60;
// How far each cascaded window is set off from the one before (twips).
inline constexpr int kCascadeStep = 400;

// Rows and columns of the tile arrangement.
struct TileGrid {
    int rows = 1;
    int columns = 1;
};
// Rows: the square root of n, to the nearest whole number; then as many columns as those rows
// need to hold all n windows. (Taking the columns to the nearest whole number of n / rows, as
// the arrangement once did, leaves 7 and 10 windows a cell short: the last window then went into
// a row below the bottom of the screen.)
TileGrid TileGridFor(int n);

// The places of n windows in an arrangement, in the order the windows are taken (each data
// window in slot order, followed by its spectrum window), within a screen of the given size.
// Every place lies inside the screen. Empty for n < 1.
QList<TwipsRect> ArrangeRects(ArrangeMode mode, int n, int screenWidth, int screenHeight);

// "Top", "Left", "Height" and "Width" keys of a slot: the name, a blank and the slot digit.
QString SlotKey(const QString& name, int slot);

// A number as the settings and captions write it: with a leading blank when it is not negative
// (" 3", "-3").
QString BlankNumber(int value);

// The program name every data-window caption ends in.
inline const QString kProgramCaptionSuffix = QStringLiteral(" - Quillmark");
inline const QString kTerminalCaptionSuffix = QStringLiteral(" Terminal - Quillmark");

// The name a data window shows for what it holds (its recording, its loaded file, its
// instrument), before " - Quillmark".
QString DataWindowName(int slot, const WindowRecord& rec, bool portOpen);
QString DataWindowCaption(int slot, const WindowRecord& rec, bool portOpen);
// "Port 3 (1234) Terminal - Quillmark"; " Terminal - Quillmark" with the port closed.
QString TerminalWindowCaption(const WindowRecord& rec, bool portOpen);

} // namespace qm
