#pragma once
// The program's data windows as reprocessing (windows/Reprocessing.h) sees them: the window
// manager's windows. The processing dialogs reprocess them after an OK.
#include "windows/Reprocessing.h"

namespace qm {

ReprocessingWindows& programWindows();

} // namespace qm
