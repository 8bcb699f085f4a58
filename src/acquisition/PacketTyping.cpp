/*
 * Sorts instrument lines in two stages: first the kind of packet, from prefix and checksum or from
 * the comma count, then the instrument type that fits it. Some kinds settle the type alone; others
 * are judged by zero digits at fixed columns or by the highest non-zero channel after decoding
 * into a scratch sample. A line that gives no clue ends as type 7.
 */
#include "acquisition/PacketTyping.h"

#include "acquisition/Decoders.h"
#include "acquisition/FieldReading.h"
#include "acquisition/LineText.h"
#include "acquisition/SampleRecords.h"

#include <algorithm>

namespace qm {

// For "*A41" the sum is that of "A", 0x41, and matches; "*A6B" matches too, once the "*" (0x2A) is
// added. Lines under two characters fail, which is why GetPacketType may read line[1] after a
// pass.
bool VerifyPacketChecksum(std::string_view line)
{
    const size_t n = line.size();
    if (n < 2)
        return false;
    const uint32_t expected = fields::hexUnsigned(line, static_cast<int>(n) - 1, 2);
    uint64_t sum = 0;
    for (size_t i = 1; i + 2 < n; ++i)
        sum += static_cast<unsigned char>(line[i]);
    if ((sum & 0xFFu) == expected)
        return true;
    sum += static_cast<unsigned char>(line[0]);
    return (sum & 0xFFu) == expected;
}

bool IsNumericLine(std::string_view line)
{
    for (const char c : line) {
        if (c == '-' || c == '+' || c == '.')
            continue;
        return c >= '0' && c <= '9';
    }
    return false;
}

int CountCommas(std::string_view line)
{
    return static_cast<int>(std::count(line.begin(), line.end(), ','));
}

int32_t GetPacketType(std::string_view line)
{
    if (!line.empty() && line[0] == '*' && VerifyPacketChecksum(line)) {
        switch (line[1]) {
        case 'D': return PacketHexD;
        case 'T': return PacketHexT;
        case 'H': return PacketHexH;
        case 'A': return PacketHexA;
        case 'C': return PacketHexC;
        case 'I': return PacketHexI;
        case 'V': return PacketHexV;
        default: return PacketText;
        }
    }
    // A "*" line with a bad checksum also gets here: 54 commas make it PacketLead54, otherwise it
    // fails the numeric test and is text.
    const int commas = CountCommas(line);
    if (commas == 54)
        return PacketLead54;
    if (!IsNumericLine(line))
        return PacketText;
    switch (commas) {
    case 5: return PacketComma5;
    case 6:
    case 13: return PacketLead6;
    case 11:
    case 12: return PacketComma11;
    case 53: return PacketComma53;
    case 15: return PacketLong15;
    case 8: return PacketLong8;
    default: return PacketText;
    }
}

namespace {

// Whether the n characters from column col (1-based) exist and are all "0".
bool zerosAt(std::string_view line, int col, int n)
{
    const size_t start = static_cast<size_t>(col - 1);
    // Too short a line counts as not zero, so the caller moves on to its next test.
    if (start + static_cast<size_t>(n) > line.size())
        return false;
    return std::all_of(line.begin() + static_cast<long>(start), line.begin() + static_cast<long>(start + n),
                       [](char c) { return c == '0'; });
}

// The highest channel from `from` down to 0 with a non-zero value decides the sensor model.
template <typename Array>
int32_t typeFromHighestChannel(const Array& values, int from)
{
    // Channel 4, 1 or 0 as the highest does not settle the model and gives 7, as do all zeros.
    for (int ch = from; ch >= 0; --ch) {
        if (values[static_cast<size_t>(ch)] != 0) {
            switch (ch) {
            case 2: return 2;
            case 3: return 1;
            case 5:
            case 6:
            case 7: return 0;
            default: return 7;
            }
        }
    }
    return 7;
}

} // namespace

int32_t TypeCodeFromDataLine(std::string_view line)
{
    const int32_t type = GetPacketType(line);
    int32_t unknown = 7;
    RawSample scratch;
    switch (type) {
    case PacketHexA: return 3;
    case PacketHexC: return 4;
    case PacketHexI:
    case PacketComma5:
    case PacketComma11: return 5;
    case PacketLong15:
    case PacketLong8: return 6;
    case PacketHexD:
        // The longest run is tested first because it contains the shorter ones. Columns 45 to 50
        // holding "100000" give 2, "010000" gives 1 and "001000" gives 0.
        if (zerosAt(line, 45, 6)) {
            DecodeDataPacket(line, unknown, scratch);
            return typeFromHighestChannel(scratch.Norm, 5);
        }
        if (zerosAt(line, 46, 5))
            return 2;
        return zerosAt(line, 47, 4) ? 1 : 0;
    case PacketHexT:
        if (zerosAt(line, 14, 8)) {
            DecodeDataPacket(line, unknown, scratch);
            return typeFromHighestChannel(scratch.Norm, 5);
        }
        if (zerosAt(line, 48, 3))
            return 2;
        return zerosAt(line, 49, 2) ? 1 : 0;
    case PacketHexV:
    case PacketComma53:
        DecodeDataPacket(line, unknown, scratch);
        return typeFromHighestChannel(scratch.Ref, 7);
    case PacketLead54: {
        // With 54 commas one is always found; cutting after it leaves the 53 commas of a
        // PacketComma53 line.
        const size_t comma = line.find(',');
        DecodeDataPacket(line.substr(comma + 1), unknown, scratch);
        return typeFromHighestChannel(scratch.Ref, 7);
    }
    default: return 7;
    }
}

bool VerifyPacketChecksum(const QString& line)
{
    // The view points into text, which must therefore outlive the call.
    const LineText text(line);
    return VerifyPacketChecksum(text.view());
}

int32_t GetPacketType(const QString& line)
{
    const LineText text(line);
    return GetPacketType(text.view());
}

int32_t TypeCodeFromDataLine(const QString& line)
{
    const LineText text(line);
    return TypeCodeFromDataLine(text.view());
}

} // namespace qm
