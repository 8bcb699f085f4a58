// Placeholders until the command sender, the reply parser and the XMODEM receiver land; each
// owner deletes its function from here.
#include "link/ReplyParser.h"

namespace qm {


} // namespace qm
