// Placeholders until the command sender, the reply parser and the XMODEM receiver land; each
// owner deletes its function from here.
#include "link/CommandSender.h"
#include "link/ReplyParser.h"

namespace qm {

bool SendInstCommand(const QString&, int, const QString&) { return false; }
void ParseInstReply(int) {}

} // namespace qm
