#pragma once
// Interprets the reply lines of a window's pending command, once per tick.
#include <QString>

namespace qm {

// Reads the window's reply lines received so far in the light of its pending command: sets the
// reply flags and fields that waiting procedures poll, fills the window's calibration, answers
// the instrument where a dialogue needs it, and clears the pending command once the reply is
// complete. Runs every tick on the growing set of lines, so applying it again to the same
// lines changes nothing. Never reports anything to the user and never throws.
void ParseInstReply(int slot);

// The file in the temporary folder that receives a combined instrument's calibration image for
// this copy of the program and this window slot ("temp" + instance + "_" + slot + ".bin"), so
// that two windows, or two copies, dumping at once never read each other's image.
QString DumpImageFile(int slot);

// The rate switch waits this long after the port's send buffer was seen empty: one character
// (ten bits) at 4800 bit/s, the slowest rate a port is opened at, so it covers the old rate
// whichever it was.
inline constexpr int kBaudSwitchSettleMs = 3;

} // namespace qm
