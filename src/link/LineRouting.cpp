#include "link/LineRouting.h"

#include "acquisition/Decoders.h"
#include "acquisition/LineText.h"
#include "acquisition/PacketTyping.h"
#include "foundation/StringQueue.h"
#include "link/WindowRecord.h"

namespace qm {

bool RouteInstrumentLine(WindowRecord& rec, const QString& line, StringQueue& terminalQueue,
                         StringQueue& dataQueue, double now)
{
    const LineText text(line);
    const int32_t type = GetPacketType(text.view());
    terminalQueue.Add(line);
    bool toData = false, stamp = false, counts = false;
    switch (type) {
    case PacketHexD:
    case PacketHexT:
    case PacketHexA:
    case PacketHexC:
    case PacketComma5:
    case PacketLong8:
        toData = counts = true;
        break;
    case PacketComma11:
    case PacketLong15:
        toData = counts = stamp = true;
        break;
    case PacketHexH:
        // A housekeeping line of the wrong length or with non-hex fields is not decoded.
        if (IsWellFormedHexPacket(text.view(), type)) {
            rec.HousekeepingSample = qm::HousekeepingSample{};
            DecodeHexPacketH(text.view(), rec.HousekeepingSample);
        }
        stamp = true;
        break;
    case PacketHexV:
    case PacketComma53:
        // Counted too: a cast of these records is compared with the size its directory lists,
        // and leaving them out would make every such cast look short.
        toData = stamp = counts = true;
        break;
    case PacketHexI:
        stamp = true;
        break;
    default:
        return false;
    }
    if (toData)
        dataQueue.Add(line);
    if (stamp)
        rec.LastDataTime = now;
    if (counts && rec.Downloading != 0)
        ++rec.RecordsReceived;
    rec.ReplyText.clear();
    return true;
}

} // namespace qm
