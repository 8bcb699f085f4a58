#pragma once
// Classifying one instrument line (without its line terminator) by prefix, checksum and comma
// count, and guessing from a data line which instrument wrote it.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string_view>

namespace qm {

// Codes of PacketType.
enum PacketTypeCode : int32_t {
    PacketText = 0,
    PacketHexD = 1,     // "*D"
    PacketHexT = 2,     // "*T", with hundredths
    PacketHexH = 3,     // "*H", housekeeping
    PacketHexV = 4,     // "*V", signal components
    PacketHexA = 5,     // "*A", Merlin
    PacketHexC = 6,     // "*C", Osprey
    PacketHexI = 7,     // "*I", auxiliary of a combined instrument
    PacketComma5 = 8,   // numeric, 5 commas
    PacketComma11 = 9,  // numeric, 11 or 12 commas
    PacketLead6 = 10,   // numeric, 6 or 13 commas: leading field, then as 8/9
    PacketComma53 = 11, // numeric, 53 commas
    PacketLead54 = 12,  // 54 commas, numeric or not: leading field, then as 11
    PacketLong15 = 13,  // numeric, 15 commas (Harrier-2)
    PacketLong8 = 14,   // numeric, 8 commas (Harrier-2)
};

// Whether the last two characters (hex, either case) match the low byte of the sum of the
// characters between the first one and them, with or without the first character counted.
bool VerifyPacketChecksum(std::string_view line);

int32_t GetPacketType(std::string_view line);

// The instrument type (0-7) that most likely wrote a data line; 7 when it cannot tell.
int32_t TypeCodeFromDataLine(std::string_view line);

// Scanning from the left past "-", "+" and ".", the first character is a decimal digit.
bool IsNumericLine(std::string_view line);

// Number of "," in the line.
int CountCommas(std::string_view line);

// The same for a line held as text (characters above 255 count as "?").
bool VerifyPacketChecksum(const QString& line);
int32_t GetPacketType(const QString& line);
int32_t TypeCodeFromDataLine(const QString& line);

inline bool VerifyPacketChecksum(const char* line) { return VerifyPacketChecksum(std::string_view(line)); }
inline int32_t GetPacketType(const char* line) { return GetPacketType(std::string_view(line)); }
inline int32_t TypeCodeFromDataLine(const char* line) { return TypeCodeFromDataLine(std::string_view(line)); }

inline std::string_view lineView(const QByteArray& line)
{
    return std::string_view(line.constData(), static_cast<size_t>(line.size()));
}

} // namespace qm
