#pragma once
// What a data window's printed page and exported file say about its data: the files loaded, the
// calibration, the instrument, and the channels its legend lists.
#include "plotting/GraphPrintLayout.h"

#include <QString>

namespace qm {

class DataWindowController;
struct WindowRecord;

// The header-line data and the legend of the window's print. The legend lists the channel rows
// the instrument shows (at most eight) whose box is checked, in the colours of their buttons.
GraphPrintSource GraphPrintSourceOf(DataWindowController& window);
// The name the window's data go by: the loaded raw file, else the processed file, else the
// instrument's serial number.
QString GraphSourceName(const WindowRecord& record);

} // namespace qm
