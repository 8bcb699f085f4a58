#pragma once
// The one command sender: windows and dialogs name a logical command, the sender writes it in
// the syntax of the window's instrument family.
#include <QString>

#include <functional>

namespace qm {

// Sends a logical command to the instrument of the window slot (0-5). True except where the
// command was refused (not connected and the connect dialog did not connect, a start whose
// recording files were not opened, a start during a cast download, a slot outside 0-5).
bool SendInstCommand(const QString& cmd, int slot, const QString& arg);

// The clock that stamps CommandTime and LastActivityTime (local date and time as a day count
// from 1899-12-30). Tests install a fixed one; an empty function restores the wall clock.
void setCommandClock(std::function<double()> clock);

} // namespace qm
