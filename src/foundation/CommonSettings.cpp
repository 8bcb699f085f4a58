#include "foundation/CommonSettings.h"

namespace qm {

QString LastSaveFolder;
QString LastDataFolder;
QString LastCalFolder;
QString LastCalFile;
bool VizorEnabled = false;
int MaxGraphPoints = 0;

} // namespace qm
