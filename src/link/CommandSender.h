#pragma once
// The one command sender: windows and dialogs name a logical command of the table, the sender
// writes it in the syntax of the window's instrument family.
#include "link/InstCommand.h"

#include <QString>

namespace qm {

// Sends a logical command to the instrument of the window slot (0-5). True except where the
// command was refused (not connected and the connect dialog did not connect, a start whose
// recording files were not opened, a start during a cast download, a slot outside 0-5).
// The window's CommandTime and LastActivityTime take the link's clock, LinkNow (WindowLink.h).
bool SendInstCommand(InstCommand cmd, int slot, const QString& arg);

struct WindowRecord;

// A fluorescence channel's wavelength as the "FL" commands name it ("FL470,1"): the window's
// calibration wavelength as invariant text.
QString FlWavelengthText(WindowRecord& rec, int channel);

} // namespace qm
