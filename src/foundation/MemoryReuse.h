#pragma once

namespace qm {

// Memory freed by one chart, window or conversion is kept for the next, instead of being handed
// back to the system and faulted in again a page at a time: a chart drawn for the first time (a
// window opened again, the next file) then costs about what a redraw of it does. Called once,
// first thing, by each program.
void KeepFreedMemoryForReuse();

} // namespace qm
