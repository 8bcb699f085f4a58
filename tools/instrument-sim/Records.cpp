/*
 * Turns one sample struct into one line of instrument text, without a line end and without keeping
 * state between calls. The star records start with a tag, append fixed-width fields through
 * hexField and close with withChecksum, so a reader finds each field by its position. The
 * comma-separated lines carry no checksum. hexField cuts silently, so fields that may leave their
 * range are clamped before they reach it, and temperatures and voltages are scaled to whole counts
 * first.
 */
#include "Records.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qmsim {

// Digits are filled from the right and whatever does not fit is dropped without notice: 0x12345 in
// 4 digits becomes "2345", and -2 becomes "FFFE". Callers must clamp first where a wrapped value
// would mislead.
std::string hexField(long long v, int digits)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string s(static_cast<size_t>(digits), '0');
    auto u = static_cast<unsigned long long>(v);
    for (int i = digits - 1; i >= 0; --i) {
        s[static_cast<size_t>(i)] = kHex[u & 0xF];
        u >>= 4;
    }
    return s;
}

// The sum is taken over the body before the two digits are added. For "*D0" without the lead, 0x44
// + 0x30 gives "74"; with the lead's 0x2A it gives "9E".
std::string withChecksum(const std::string& body, bool includeLead)
{
    unsigned sum = 0;
    for (size_t i = includeLead ? 0 : 1; i < body.size(); ++i)
        sum += static_cast<unsigned char>(body[i]);
    return body + hexField(sum & 0xFF, 2);
}

// Lets printf choose the digits, then undoes the exponent by moving the point. For 1.5e-07 the
// digits are "15" and the point lands at 1 - 7 = -6, which gives "0.00000015". Infinities and NaN
// become "0" so that a line stays numeric.
std::string formatNumber(double v, int maxDecimals)
{
    if (!std::isfinite(v))
        return "0";
    // Fifteen significant digits, as a double carries them, written out without an exponent.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    const size_t e = s.find_first_of("eE");
    if (e == std::string::npos)
        return s;
    const int exp = std::atoi(s.c_str() + e + 1);
    std::string mant = s.substr(0, e);
    const bool neg = !mant.empty() && mant[0] == '-';
    if (neg)
        mant.erase(0, 1);
    const size_t dot = mant.find('.');
    std::string digits = mant;
    int intLen = static_cast<int>(mant.size());
    if (dot != std::string::npos) {
        digits = mant.substr(0, dot) + mant.substr(dot + 1);
        intLen = static_cast<int>(dot);
    }
    intLen += exp;  // position of the decimal point within digits
    std::string out;
    if (intLen <= 0) {
        // maxDecimals acts here alone: a tiny number needing more than maxDecimals + 12 places
        // collapses to "0", sign included. With the default of 10, 1e-25 needs 25 places and is
        // dropped.
        if (-intLen + static_cast<int>(digits.size()) > maxDecimals + 12)
            return "0";
        out = "0." + std::string(static_cast<size_t>(-intLen), '0') + digits;
    } else if (intLen >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<size_t>(intLen) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(intLen)) + "." + digits.substr(static_cast<size_t>(intLen));
    }
    // The test for a point protects whole numbers: without it 1e20, written out as a 1 and twenty
    // zeros, would shrink to "1".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    return neg ? "-" + out : out;
}

namespace {

// Saturates instead of wrapping: 40000 in a signed 16-bit field would go out as 9C40 and read back
// negative, while the clamped 32767 goes out as 7FFF.
int clamp(long long v, long long lo, long long hi)
{
    return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}

// One count is 0.2 degrees: 20 degrees gives 30 * 5 = 150, sent as "96". The byte covers -10 to 41
// degrees, and values outside stick at the ends.
int tempCode5(double t)  // degrees C to the sensors' two-digit code: value / 5 - 10
{
    return clamp(std::lround((t + 10) * 5), 0, 255);
}

// Both records share this layout; the T form just inserts two digits of hundredths after the time,
// so every later field shifts by two. With the checksum a D record is 60 characters and a T record
// 62.
std::string sensorDT(const SensorSample& s, bool withHundredths, bool includeLead)
{
    std::string b = withHundredths ? "*T" : "*D";
    b += hexField(s.seconds, 8);
    if (withHundredths)
        b += hexField(s.hundredths, 2);
    for (int c = 0; c < 8; ++c)
        b += hexField(clamp(s.counts[c], -32768, 32767), 4);
    for (int c = 0; c < 8; ++c)
        b += hexField(s.gain[c], 1);
    b += hexField(clamp(s.pressure, -32768, 32767), 4);
    b += hexField(tempCode5(s.temperature), 2);
    b += hexField(s.tail, 2);
    return withChecksum(b, includeLead);
}

}  // namespace

std::string sensorD(const SensorSample& s, bool includeLead) { return sensorDT(s, false, includeLead); }
std::string sensorT(const SensorSample& s, bool includeLead) { return sensorDT(s, true, includeLead); }

// Each channel takes 18 digits, and the whole record is 176 characters with its checksum.
std::string sensorV(const SensorSample& s, bool includeLead)
{
    std::string b = "*V" + hexField(s.seconds, 8);
    for (int c = 0; c < 8; ++c) {
        // The signal is stored above its offset but sent with the offset included, so a reader
        // subtracts the next field: 500 over an offset of 100 goes out as 600. The clamp acts on
        // the sum, since the sum is what must fit.
        b += hexField(clamp(s.sig[c] + s.sigOff[c], -32768, 32767), 4);
        b += hexField(s.sigOff[c], 4);
        b += hexField(clamp(s.ref[c], -32768, 32767), 4);
        b += hexField(s.refOff[c], 4);
        b += hexField(s.code[c], 2);
    }
    for (int c = 0; c < 8; ++c)
        b += hexField(s.gain[c], 1);
    b += hexField(clamp(s.pressure, -32768, 32767), 4);
    b += hexField(tempCode5(s.temperature), 2);
    b += hexField(clamp(std::lround(s.voltage * 10), 0, 255), 2);
    // The second voltage reads a tenth lower, 119 after 120 at 12 V. The lower clamp keeps a zero
    // voltage from wrapping to "FF".
    b += hexField(clamp(std::lround(s.voltage * 10) - 1, 0, 255), 2);
    b += hexField(s.tail, 2);
    return withChecksum(b, includeLead);
}

// Produces 54 fields separated by 53 commas: the time, 32 channel values, 8 codes, 8 gains and 5
// closing values. Unlike the V record, codes follow all the channels and temperature comes before
// pressure.
std::string sensorComma53(const SensorSample& s)
{
    std::string b = std::to_string(s.elapsedHundredths);
    auto add = [&b](long long v) { b += "," + std::to_string(v); };
    for (int c = 0; c < 8; ++c) {
        add(s.sig[c] + s.sigOff[c]);
        add(s.sigOff[c]);
        add(s.ref[c]);
        add(s.refOff[c]);
    }
    for (int c = 0; c < 8; ++c)
        add(s.code[c]);
    for (int c = 0; c < 8; ++c)
        add(s.gain[c]);
    add(tempCode5(s.temperature));
    add(s.pressure);
    add(std::lround(s.voltage * 10));
    add(std::lround(s.voltage * 10) - 1);
    add(s.tail);
    return b;
}

std::string sensorHousekeeping(const SensorSample& s, bool includeLead)
{
    std::string b = "*H" + hexField(s.seconds, 8);
    for (int c = 0; c < 8; ++c) {
        b += hexField(s.ref[c], 4);
        b += hexField(s.refOff[c], 4);
        b += hexField(s.sigOff[c], 4);
        // Whole degrees as a signed byte, so -3 goes out as "FD"; the same temperature is repeated
        // for all eight channels.
        b += hexField(clamp(std::lround(s.temperature), -128, 127) & 0xFF, 2);
    }
    const int v = clamp(std::lround(s.voltage * 10), 0, 255);
    b += hexField(v, 2);
    b += hexField(v > 0 ? v - 1 : 0, 2);
    b += hexField(tempCode5(s.temperature), 2);
    b += hexField(s.pressure, 4);
    return withChecksum(b, includeLead);
}

// Both kinds give 32 characters. Pressure is unsigned here, unlike in the sensor records, and
// temperature is in tenths above -10 degrees: 20 degrees gives 300, sent as "12C".
std::string combinedAC(char kind, const CombinedSample& s, bool includeLead)
{
    std::string b = std::string("*") + kind + hexField(s.seconds, 8) + hexField(s.hundredths, 2);
    b += hexField(clamp(s.sig, -32768, 32767), 4);
    b += hexField(s.gain, 1);
    // Six digits hold a signed 24-bit value, so -1 is sent as "FFFFFF".
    b += hexField(clamp(s.tr, -8388608, 8388607), 6);
    b += hexField(clamp(s.pressure, 0, 65535), 4);
    b += hexField(clamp(std::lround((s.temperature + 10) * 10), 0, 4095), 3);
    return withChecksum(b, includeLead);
}

// Carries no time stamp. Temperatures are sent in steps of 0.00382 degrees above -50: 20 degrees
// gives 70 / 0.00382, rounded to 18325, or "4795". The second one reads half a degree higher.
std::string combinedAux(const CombinedSample& s, bool includeLead)
{
    std::string b = "*I" + hexField(clamp(std::lround(s.voltage * 10), 0, 255), 2);
    b += hexField(clamp(std::lround(2.5 / 0.00382), 0, 32767), 4);
    b += hexField(1, 2);
    b += hexField(0, 2);
    b += hexField(clamp(std::lround((s.temperature + 50) / 0.00382), 0, 32767), 4);
    b += hexField(clamp(std::lround((s.temperature + 50.5) / 0.00382), 0, 32767), 4);
    return withChecksum(b, includeLead);
}

std::string combinedComma(const CombinedSample& s)
{
    char buf[256];
    // Values are rounded before formatNumber, which would otherwise print up to fifteen digits.
    // The temporary strings behind c_str() live until the snprintf call ends, so they must stay
    // inside this expression.
    std::snprintf(buf, sizeof buf, "%lld.%02d,%d,%d,%ld,%d,%s,%s,%s,%d,%d,%s,%s", static_cast<long long>(s.seconds),
                  s.hundredths, s.sig, s.gain, s.tr, s.pressure, formatNumber(std::round(s.temperature * 100) / 100).c_str(),
                  formatNumber(std::round(s.voltage * 10) / 10).c_str(), "2.5", 1, 0,
                  formatNumber(std::round(s.temperature * 100) / 100).c_str(), formatNumber(std::round((s.temperature + 0.5) * 100) / 100).c_str());
    return buf;
}

// Temperatures go out in hundredths of a degree, the second and third a quarter degree above and
// below the first: 2000, 2025 and 1975 at 20 degrees.
std::string harrierLine(const HarrierSample& s, bool longForm)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.2f,%d,%d,%d,%d,%d,%ld,%ld,%ld", s.seconds, s.sig[0], s.sig[1], s.ref[0], s.ref[1],
                  s.pressure, std::lround(s.temperature * 100), std::lround(s.temperature * 100 + 25),
                  std::lround(s.temperature * 100 - 25));
    std::string b = buf;
    if (longForm) {
        // buf can be reused because b already holds a copy of the first nine fields; the seven
        // added here make sixteen.
        std::snprintf(buf, sizeof buf, ",%ld,%d,%d,%d,%d,%d,%d", std::lround(s.voltage * 100), 0, 0, 0, 0, 0, 0);
        b += buf;
    }
    return b;
}

}  // namespace qmsim
