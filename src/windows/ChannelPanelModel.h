#pragma once
// The channel panel without its widgets: which of its twelve rows an instrument shows and with
// which names, whether the panel opens when a window loads (the operator's last choice,
// "ChannelViewOpen" of section "App"), and where the colour choice of a row opens.
#include "calibration/CalibrationData.h"
#include "foundation/Interaction.h"
#include "foundation/InstrumentTypes.h"

#include <QStringList>

namespace qm {

// The rows the panel holds; an instrument shows at most eight of them.
inline constexpr int kChannelRows = 12;
// The panel's designed width (twips); larger text widens it.
inline constexpr int kChannelPanelWidthTwips = 1335;

// The rows shown for an instrument type: a backscattering sensor one per data channel (8, 4 or
// 3), a Merlin 3, an Osprey and a Harrier-2 2; any other type (Raptor, unknown) none.
int ChannelRowsShown(InstrumentType type);

// The names of the shown rows, from the calibration (empty names when there is none).
QStringList ChannelRowNames(InstrumentType type, const CalibrationDataClass* cal);

// Whether the panel opens when a window loads: the stored choice is exactly 1 ("1", " 1");
// a missing key or any other value keeps it closed.
bool StoredChannelViewOpen();
// The operator opened ("1") or closed ("0") the panel; export's closing and reopening does not
// store.
void StoreChannelViewOpen(bool open);

// The colour choice of a row: the row's colour and automatic flag, both optional buttons
// shown, its top at the window's top plus the panel's top, its left 4000 twips left of the
// window's right edge (all twips, rounded to whole numbers).
ColourRequest ChannelColourRequest(double windowTop, double windowLeft, double windowWidth, double panelTop,
                                   qint32 current, bool automatic);

} // namespace qm
