/*
 * Gives the shared settings their storage and start values; MaxGraphPoints starts at 0, outside
 * its working range.
 */
#include "foundation/CommonSettings.h"

namespace qm {

QString LastSaveFolder;
QString LastDataFolder;
QString LastCalFolder;
QString LastCalFile;
bool VizorEnabled = false;
int MaxGraphPoints = 0;
int16_t InstanceNumber = 0;
int16_t DebugMode = 0;

} // namespace qm
