#pragma once
// Turning a typed data line into a RawSample: one decoder per record format. All of them read
// the line's bytes in place; none allocates.
#include "acquisition/SampleRecords.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm {

// Decodes a data line for an instrument of type typeCode into sample, which the caller has
// value-initialised. True when the line is a data record to calibrate. False ("not decoded") for
// text, a bad checksum, a "*" packet of the wrong length or with non-hex fields, a record of
// another instrument family than typeCode (7 accepts every family), and "*I" packets (these fill
// the sample but are not data records).
bool DecodeDataPacket(std::string_view line, int32_t typeCode, RawSample& sample);
bool DecodeDataPacket(const QString& line, int32_t typeCode, RawSample& sample);
inline bool DecodeDataPacket(const char* line, int32_t typeCode, RawSample& sample)
{
    return DecodeDataPacket(std::string_view(line), typeCode, sample);
}

// A step line of a combined instrument's Mu-run file: its decimal record of 11 commas with the
// distance in metres in front, which makes the 12 commas a record of that family can have too.
// Such a line is a step when the instrument is a combined one, the line begins with a distance
// of 10 m at most (a record begins with its time in seconds) and what follows decodes as a
// record; the distance goes into the sample's LeadValue in cm, as a sensor's step line's does.
bool DecodeCombinedMuStepLine(std::string_view line, int32_t typeCode, RawSample& sample);

// The number a line begins with (its first comma-separated field, blanks around it and a "+"
// allowed), when it is one.
std::optional<double> LeadingFieldNumber(std::string_view line);

// The per-format decoders. They decode whatever the line holds: columns past its end read as 0.
void DecodeHexPacket(std::string_view line, RawSample& sample); // "*D", "*T", "*V", 53-field lines
void DecodeHexPacketDT(std::string_view line, RawSample& sample);
void DecodeHexPacketV(std::string_view line, RawSample& sample);
void DecodeHexPacketAC(std::string_view line, RawSample& sample);
void DecodeHexPacketI(std::string_view line, RawSample& sample);
void DecodeCommaPacket(std::string_view line, RawSample& sample);
void DecodeCommaPacket53(std::string_view line, RawSample& sample);
void DecodeCommaPacketLong(std::string_view line, RawSample& sample);
void DecodeHexPacketH(std::string_view line, HousekeepingSample& housekeeping);
// Supply voltage of a "*H" packet: the larger of its two voltage bytes, in tenths of a volt.
void DecodeHPacketVoltage(std::string_view line, CalibratedSample& calibrated);

// Whether a "*" line of the given packet type has exactly its layout's length and hex digits in
// every column after its two-character prefix.
bool IsWellFormedHexPacket(std::string_view line, int32_t packetType);

} // namespace qm
