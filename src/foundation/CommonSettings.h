#pragma once
// The common settings every subsystem reads: filled by the preferences loader at start-up and
// written back at exit. They live here, below every subsystem, so that the code that uses them
// never reaches up to the loader.
#include <QString>

#include <cstdint>

namespace qm {

// Folders last used, each ending in a path separator.
extern QString LastSaveFolder;
extern QString LastDataFolder;
extern QString LastCalFolder;
// The calibration file last loaded or saved.
extern QString LastCalFile;
// The diver-visibility feature is switched on.
extern bool VizorEnabled;
// The most points a chart holds at once, 1000 to 100000.
extern int MaxGraphPoints;

// The number of this running copy of the program (1 for the first); it goes into the names of
// the copy's temporary files.
extern int16_t InstanceNumber;
// The About box's debug switch.
extern int16_t DebugMode;

inline constexpr int kMinGraphPoints = 1000;
inline constexpr int kMaxGraphPoints = 100000;
inline constexpr int kDefaultGraphPoints = 50000;

} // namespace qm
