/*
 * Turns one line of instrument text, fixed-position hex or comma-separated decimal, into a
 * RawSample or HousekeepingSample. DecodeDataPacket is the checked way in: it types the line,
 * refuses records of another instrument family, checks the hex layout and then calls the decoder
 * for that format. The individual decoders do none of these checks and write straight into the
 * caller's sample, so a field that is missing or does not fit keeps what the sample held before.
 */
#include "acquisition/Decoders.h"

#include "acquisition/FieldReading.h"
#include "acquisition/LineText.h"
#include "acquisition/PacketTyping.h"
#include "foundation/InstrumentTypes.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <optional>
#include <cmath>

namespace qm {

using fields::hex16;
using fields::hex32;
using fields::hexUnsigned;

namespace {

// Storing a decimal field: a value that does not fit the target leaves the field as it was.
template <typename Int>
void store(double v, Int& target)
{
    fields::toInteger(v, target);
}

void store(double v, float& target)
{
    fields::toSingle(v, target);
}

// Stores the next comma field, divided by divisor, in target. False when the field is missing;
// every later field is then missing too, so a run of calls stops storing at the first gap.
// Forced inline: called out of line it costs a decimal record a tenth more time.
template <typename T>
Q_ALWAYS_INLINE bool storeNext(fields::CommaFields& f, T& target, double divisor = 1)
{
    double v = 0;
    bool fits = true;
    if (!f.nextNumber(v, fits))
        return false;
    // A number that does not fit is passed over but still counts as present, so the fields after
    // it keep their places.
    if (fits)
        store(v / divisor, target);
    return true;
}

// The leading field of a line that puts one before its record, in hundredths.
void storeLeadValue(std::string_view text, RawSample& s)
{
    double lead = 0;
    fields::leadingNumber(text, lead);
    // A leading 12.5 is stored as 1250.
    store(lead * 100.0, s.LeadValue);
}

size_t layoutLength(int32_t packetType)
{
    // Lengths cover the whole line. For *D that is 2 prefix characters, 8 for seconds, 32 for
    // signals, 8 gains, 4 for pressure, 2 for temperature, 2 for the tail code and 2 more that the
    // decoder does not read: 60. *T adds two digits of hundredths. 0 means the type has no fixed
    // layout.
    switch (packetType) {
    case PacketHexD: return 60;
    case PacketHexT: return 62;
    case PacketHexH: return 134;
    case PacketHexV: return 176;
    case PacketHexA:
    case PacketHexC: return 32;
    case PacketHexI: return 22;
    default: return 0;
    }
}

// Family of an instrument type code: 0 backscattering sensors, 1 combined instruments,
// 2 Harrier-2, -1 unknown (accepts every record format).
int family(int32_t typeCode)
{
    if (typeCode >= 0 && typeCode <= 2)
        return 0;
    if (typeCode >= 3 && typeCode <= 5)
        return 1;
    if (typeCode == 6)
        return 2;
    return -1;
}

int familyOfPacket(int32_t packetType)
{
    // Types not listed, such as PacketHexH, give -1 and so pass the family check in
    // DecodeDataPacket; its switch then decides what happens to them.
    switch (packetType) {
    case PacketHexD:
    case PacketHexT:
    case PacketHexV:
    case PacketComma53:
    case PacketLead54: return 0;
    case PacketHexA:
    case PacketHexC:
    case PacketHexI:
    case PacketComma5:
    case PacketComma11:
    case PacketLead6: return 1;
    case PacketLong15:
    case PacketLong8: return 2;
    default: return -1;
    }
}

void ratioStep(RawSample& s)
{
    for (size_t ch = 0; ch <= 8; ++ch) {
        // Widened before subtracting, so counts at opposite ends of the range cannot overflow.
        const int64_t d = static_cast<int64_t>(s.Ref[ch]) - s.RefOff[ch];
        if (d == 0) {
            s.SigF[ch] = 0;
            continue;
        }
        const int64_t num = static_cast<int64_t>(s.Sig[ch]) - s.SigOff[ch];
        // With Sig 1500, SigOff 500, Ref 2500 and RefOff 500 this stores 1000 / 2000 = 0.5.
        store(static_cast<double>(num) / static_cast<double>(d), s.SigF[ch]);
    }
}

void decodeHexByType(std::string_view line, int32_t type, RawSample& sample)
{
    // Also takes the 53-field comma record, despite the name. The two formats that carry signal
    // components get their ratios right after decoding; a type not listed leaves the sample
    // unchanged.
    switch (type) {
    case PacketHexD:
    case PacketHexT: DecodeHexPacketDT(line, sample); break;
    case PacketHexV:
        DecodeHexPacketV(line, sample);
        ratioStep(sample);
        break;
    case PacketComma53:
        DecodeCommaPacket53(line, sample);
        ratioStep(sample);
        break;
    default: break;
    }
}

// The text after the first comma (empty when there is none).
std::string_view afterFirstComma(std::string_view line)
{
    const size_t comma = line.find(',');
    return comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
}

// The line up to its first blank (all of it when it has none). The leading field is read from
// there, so a line that does not begin with a number leads with 0 rather than with a number
// found further in.
std::string_view textBeforeFirstBlank(std::string_view line)
{
    return line.substr(0, line.find(' '));
}

} // namespace

bool IsWellFormedHexPacket(std::string_view line, int32_t packetType)
{
    const size_t len = layoutLength(packetType);
    // The decoders read at fixed positions, so the length must match exactly. The digit check
    // starts after the two prefix characters; the checksum is not looked at here.
    return len != 0 && line.size() == len && fields::allHex(line, 2, len);
}

void DecodeHexPacketDT(std::string_view line, RawSample& s)
{
    const bool t = line.size() >= 2 && line[1] == 'T';
    // The positions given to the hex readers count from 1. The two hundredths digits of a *T
    // record push every later field along by 2, so the signal of channel 1 is at 15 in *D and at
    // 17 in *T.
    const int shift = t ? 2 : 0;
    s.Seconds = hex32(line, 3);
    // A "*D" record keeps whole seconds: a sample reused across records must not carry the
    // hundredths of an earlier timed record into its time.
    s.Hundredths = t ? static_cast<uint8_t>(hexUnsigned(line, 11, 2)) : 0;
    for (int ch = 0; ch < 8; ++ch) {
        s.Norm[static_cast<size_t>(ch)] = hex16(line, 11 + shift + 4 * ch);
        s.Gain[static_cast<size_t>(ch)] = static_cast<int16_t>(hexUnsigned(line, 43 + shift + ch, 1));
    }
    s.Pressure = hex16(line, 51 + shift);
    // One byte in steps of 0.2 from -10: 175 gives 25.0, and the highest value is 41.
    s.Temperature = static_cast<float>(hexUnsigned(line, 55 + shift, 2) / 5.0 - 10.0);
    s.TailCode = static_cast<int16_t>(hexUnsigned(line, 57 + shift, 2));
}

void DecodeHexPacketV(std::string_view line, RawSample& s)
{
    s.Seconds = hex32(line, 3);
    for (int ch = 0; ch < 8; ++ch) {
        const size_t c = static_cast<size_t>(ch);
        // Each channel takes 18 characters, four words of 4 digits and a 2-digit code. Eight of
        // them end at 154, which is why the gains start at 155.
        const int b = 11 + 18 * ch;
        s.Sig[c] = hex16(line, b);
        s.SigOff[c] = hex16(line, b + 4);
        s.Ref[c] = hex16(line, b + 8);
        s.RefOff[c] = hex16(line, b + 12);
        s.ChannelCode[c] = static_cast<int16_t>(hexUnsigned(line, b + 16, 2));
        s.Gain[c] = static_cast<int16_t>(hexUnsigned(line, 155 + ch, 1));
    }
    s.Pressure = hex16(line, 163);
    // Taken as it stands, without the scaling of the *D and *T records.
    s.Temperature = static_cast<float>(hexUnsigned(line, 167, 2));
    s.Voltage = static_cast<float>(hexUnsigned(line, 169, 2));
    s.Voltage2 = static_cast<float>(hexUnsigned(line, 171, 2));
    s.ExtraCode = static_cast<float>(hexUnsigned(line, 173, 2));
}

void DecodeHexPacketAC(std::string_view line, RawSample& s)
{
    // The letter in the line overrides the type code the caller asked for, so a *A record decoded
    // for type 5 leaves here as type 3, and calibration goes by that.
    s.TypeCode = (line.size() >= 2 && line[1] == 'A') ? 3 : 4;
    s.Seconds = hex32(line, 3);
    s.Hundredths = static_cast<uint8_t>(hexUnsigned(line, 11, 2));
    s.Sig[0] = hex16(line, 13);
    s.SigF[0] = static_cast<float>(s.Sig[0]);
    s.SigOff[0] = 0;
    s.Gain[0] = static_cast<int16_t>(hexUnsigned(line, 17, 1));
    const int32_t tr = static_cast<int32_t>(hexUnsigned(line, 18, 6));
    // Sign-extends a 24-bit count: FFFFFF hex becomes -1 and 800000 hex becomes -8388608.
    s.TrCounts = tr >= 8388608 ? tr - 16777216 : tr;
    // The cast to unsigned keeps pressure between 0 and 65535, so 8000 hex reads as 32768 and not
    // as a negative number.
    s.Pressure = static_cast<float>(static_cast<uint16_t>(hex16(line, 24)));
    s.Temperature = static_cast<float>(hexUnsigned(line, 28, 3) / 10.0 - 10.0);
}

void DecodeHexPacketI(std::string_view line, RawSample& s)
{
    s.Voltage = static_cast<float>(hexUnsigned(line, 3, 2) / 10.0);
    s.AuxValue1 = static_cast<float>(hex16(line, 5) * 0.00382);
    s.ChannelCode[0] = static_cast<int16_t>(hexUnsigned(line, 9, 2));
    s.AuxCode = static_cast<int16_t>(hexUnsigned(line, 11, 2));
    // A word of 20000 gives 76.4 - 50 = 26.4.
    s.AuxValue2 = static_cast<float>(hex16(line, 13) * 0.00382 - 50.0);
    s.AuxValue3 = static_cast<float>(hex16(line, 17) * 0.00382 - 50.0);
}

void DecodeHexPacketH(std::string_view line, HousekeepingSample& h)
{
    h.Seconds = hex32(line, 3);
    for (int ch = 0; ch < 8; ++ch) {
        HousekeepingChannel& c = h.Channels[static_cast<size_t>(ch)];
        // Three words and one byte make 14 characters per channel, so the eight channels end just
        // before position 123.
        const int b = 11 + 14 * ch;
        c.Word1 = hex16(line, b);
        c.Word2 = hex16(line, b + 4);
        c.Word3 = hex16(line, b + 8);
        const int byte = static_cast<int>(hexUnsigned(line, b + 12, 2));
        // Reads the byte as two's complement: 254 becomes -2.
        c.SignedByte = static_cast<int16_t>(byte > 127 ? byte - 256 : byte);
    }
    h.Hk1 = static_cast<float>(hexUnsigned(line, 123, 2));
    h.Hk2 = static_cast<float>(hexUnsigned(line, 125, 2));
    h.Hk3 = static_cast<float>(hexUnsigned(line, 127, 2));
    h.Hk4 = hex16(line, 129);
}

void DecodeHPacketVoltage(std::string_view line, CalibratedSample& calibrated)
{
    // The same two bytes that DecodeHexPacketH stores as Hk1 and Hk2. The larger one counts, in
    // tenths: 118 and 121 give 12.1.
    const uint32_t v = std::max(hexUnsigned(line, 123, 2), hexUnsigned(line, 125, 2));
    calibrated.Voltage = static_cast<float>(v / 10.0);
}

void DecodeCommaPacket(std::string_view line, RawSample& s)
{
    fields::CommaFields f(line);
    double v = 0;
    bool fits = true;
    if (!f.nextNumber(v, fits))
        return;
    if (fits) {
        // Splits a decimal time into whole seconds and hundredths: 12.25 becomes 12 and 25.
        s.Seconds = std::floor(v);
        store((v - s.Seconds) * 100.0, s.Hundredths);
    }
    if (!f.nextNumber(v, fits))
        return;
    if (fits)
        store(v, s.SigF[0]);
    store(static_cast<double>(s.SigF[0]), s.Sig[0]);
    s.SigOff[0] = 0;
    // A reference of 1 with both offsets 0 makes the ratio of signal to reference equal to the
    // signal itself.
    s.Ref[0] = 1;
    s.RefOff[0] = 0;
    // Fields 3 onwards, each straight into its target.
    storeNext(f, s.Gain[0]);
    storeNext(f, s.TrCounts);
    storeNext(f, s.Pressure);
    storeNext(f, s.Temperature);
    storeNext(f, s.Voltage);
    storeNext(f, s.AuxValue1);
    storeNext(f, s.ChannelCode[0]);
    storeNext(f, s.AuxCode);
    storeNext(f, s.AuxValue2);
    storeNext(f, s.AuxValue3);
}

void DecodeCommaPacket53(std::string_view line, RawSample& s)
{
    fields::CommaFields f(line);
    double v = 0;
    bool fits = true;
    // Zero seconds marks a record without a clock time; CalibrateBrillon then passes Elapsed on
    // instead of working out a date.
    s.Seconds = 0;
    if (!f.nextNumber(v, fits))
        return;
    if (fits) {
        store(v, s.ElapsedCount);
        // The count is in hundredths of a second and Elapsed in days, so 8640000 is one day.
        s.Elapsed = v / 86400.0 / 100.0;
    }
    for (size_t ch = 0; ch < 8; ++ch) {
        if (!storeNext(f, s.Sig[ch]) || !storeNext(f, s.SigOff[ch]) || !storeNext(f, s.Ref[ch])
            || !storeNext(f, s.RefOff[ch]))
            return;
        // Cleared so that CalibrateBrillon computes the signal from the components just read; it
        // does so only when Norm is 0.
        s.Norm[ch] = 0;
    }
    // Fields 34 to 41, counted from 1, are read only to step over them: the time and 8 x 4
    // components take up the first 33.
    for (int k = 34; k <= 41; ++k)
        if (!f.nextNumber(v, fits))
            return;
    // A gap among the gains needs no test here, because the next read then fails as well and
    // returns.
    for (size_t ch = 0; ch < 8; ++ch)
        storeNext(f, s.Gain[ch]);
    if (!f.nextNumber(v, fits))
        return;
    if (fits)
        store(v / 5.0 - 10.0, s.Temperature);
    if (!storeNext(f, s.Pressure) || !storeNext(f, s.Voltage, 10.0) || !storeNext(f, s.Voltage2, 10.0))
        return;
    // Voltage ends up as the larger of the two readings, while Voltage2 keeps its own.
    s.Voltage = std::max(s.Voltage, s.Voltage2);
}

void DecodeCommaPacketLong(std::string_view line, RawSample& s)
{
    fields::CommaFields f(line);
    double v = 0;
    bool fits = true;
    if (!f.nextNumber(v, fits))
        return;
    if (fits)
        s.Seconds = v;
    // Seconds keeps its fraction here. instrumentDate adds the hundredths to it, so a leftover
    // value would shift the time.
    s.Hundredths = 0;
    // The fields after the time are found from the comma that ends it, so a time written
    // without a fraction does not shift them.
    storeNext(f, s.Sig[0]);
    storeNext(f, s.Sig[1]);
    storeNext(f, s.Ref[0]);
    storeNext(f, s.Ref[1]);
    storeNext(f, s.Pressure);
    // Sent in hundredths: 2534 is stored as 25.34.
    storeNext(f, s.Temperature, 100.0);
    storeNext(f, s.AuxValue2, 100.0);
    storeNext(f, s.AuxValue3, 100.0);
    storeNext(f, s.Voltage, 100.0);
    storeNext(f, s.AuxCode);
}

void DecodeHexPacket(std::string_view line, RawSample& sample)
{
    // Does no family or layout check and leaves TypeCode alone; formats that decodeHexByType does
    // not handle change nothing.
    decodeHexByType(line, GetPacketType(line), sample);
}

bool DecodeDataPacket(std::string_view line, int32_t typeCode, RawSample& sample)
{
    // Set before any check, so it changes even when the line is refused.
    sample.TypeCode = typeCode;
    const int32_t type = GetPacketType(line);
    const int fam = family(typeCode);
    const int packetFam = familyOfPacket(type);
    // Refuses only when both families are known; an unknown type code accepts any format that the
    // switch can decode.
    if (fam >= 0 && packetFam >= 0 && fam != packetFam)
        return false; // a record of another instrument family is not this window's data
    switch (type) {
    case PacketHexD:
    case PacketHexT:
    case PacketHexV:
        // GetPacketType has already verified the checksum of every "*" type.
        if (!IsWellFormedHexPacket(line, type))
            return false;
        decodeHexByType(line, type, sample);
        return true;
    case PacketHexA:
    case PacketHexC:
        if (!IsWellFormedHexPacket(line, type))
            return false;
        DecodeHexPacketAC(line, sample);
        return true;
    case PacketHexI:
        // The auxiliary values do reach the sample, but the record has no signal or pressure, so
        // false tells the caller there is nothing to calibrate.
        if (IsWellFormedHexPacket(line, type))
            DecodeHexPacketI(line, sample);
        return false;
    case PacketComma5:
    case PacketComma11: DecodeCommaPacket(line, sample); return true;
    case PacketLead6:
        storeLeadValue(line, sample);
        DecodeCommaPacket(afterFirstComma(line), sample);
        return true;
    case PacketComma53: decodeHexByType(line, type, sample); return true;
    case PacketLead54: {
        storeLeadValue(textBeforeFirstBlank(line), sample);
        const std::string_view tail = afterFirstComma(line);
        // A 54-comma line of text is not a record: only a numeric 53-field tail decodes.
        if (GetPacketType(tail) != PacketComma53)
            return false;
        decodeHexByType(tail, PacketComma53, sample);
        return true;
    }
    case PacketLong15:
    case PacketLong8: DecodeCommaPacketLong(line, sample); return true;
    default:
        // A numeric line of no known format is still read as a plain record for the combined
        // instruments; fields it lacks keep their earlier values.
        if ((typeCode >= 3 && typeCode <= 5) && IsNumericLine(line)) {
            DecodeCommaPacket(line, sample);
            return true;
        }
        return false;
    }
}

bool DecodeDataPacket(const QString& line, int32_t typeCode, RawSample& sample)
{
    const LineText text(line);
    return DecodeDataPacket(text.view(), typeCode, sample);
}

namespace {

constexpr double kLargestStepDistance = 10; // m

} // namespace

std::optional<double> LeadingFieldNumber(std::string_view line)
{
    std::string_view field = line.substr(0, line.find(','));
    while (!field.empty() && field.front() == ' ')
        field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    // from_chars does not accept a plus sign.
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    // The number must fill the whole field, so "12abc" is refused. from_chars also reads "inf" and
    // "nan", which the last test turns away.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool DecodeCombinedMuStepLine(std::string_view line, int32_t typeCode, RawSample& sample)
{
    // Twelve commas make 13 fields: the step distance and a 12-field record behind it.
    if (!IsRaptor(static_cast<InstrumentType>(typeCode)) || CountCommas(line) != 12 || !IsNumericLine(line))
        return false;
    const std::optional<double> lead = LeadingFieldNumber(line);
    if (!lead || *lead < 0 || *lead > kLargestStepDistance)
        return false;
    // Decoded into a local, so the caller's sample stays untouched on failure and keeps nothing
    // old on success.
    RawSample s{};
    if (!DecodeDataPacket(line.substr(line.find(',') + 1), typeCode, s))
        return false;
    // Set after decoding, so that nothing the decoder stores can replace it. A distance of 2.5 m
    // becomes 250, and the limit above keeps the value at or below 1000.
    s.LeadValue = static_cast<float>(*lead * 100.0);
    sample = s;
    return true;
}

} // namespace qm
