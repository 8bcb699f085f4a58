#pragma once
// Interprets the reply lines of a window's pending command, once per tick.
namespace qm {

void ParseInstReply(int slot);

} // namespace qm
