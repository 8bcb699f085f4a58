#pragma once
// Reading the fields of instrument text straight from the line's bytes: no allocation, no
// locale. Used by the packet typing and the record decoders.
#include "foundation/Conversions.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace qm::fields {

struct HexTable {
    int8_t v[256];
    constexpr HexTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 10; ++i)
            v['0' + i] = static_cast<int8_t>(i);
        for (int i = 0; i < 6; ++i) {
            v['A' + i] = static_cast<int8_t>(10 + i);
            v['a' + i] = static_cast<int8_t>(10 + i);
        }
    }
};
inline constexpr HexTable kHex{};

inline int hexDigit(unsigned char c)
{
    return kHex.v[c];
}

// The n characters from column col (1-based, as the record layouts count) read as an unsigned
// hexadecimal number; reading stops at the first character that is not a hex digit, and columns
// past the end of the line count as missing (value 0 when nothing was read).
inline uint32_t hexUnsigned(std::string_view line, int col, int n)
{
    uint32_t v = 0;
    if (col < 1)
        return 0;
    const size_t start = static_cast<size_t>(col - 1);
    for (size_t i = start; i < line.size() && i < start + static_cast<size_t>(n); ++i) {
        const int d = hexDigit(static_cast<unsigned char>(line[i]));
        if (d < 0)
            break;
        v = v * 16u + static_cast<uint32_t>(d);
    }
    return v;
}

// Four-digit fields are 16-bit two's complement: "8000".."FFFF" are -32768..-1. Fewer digits
// read can never reach 0x8000, so they stay non-negative.
inline int16_t hex16(std::string_view line, int col)
{
    const uint32_t v = hexUnsigned(line, col, 4);
    return static_cast<int16_t>(v >= 0x8000u ? static_cast<int32_t>(v) - 0x10000 : static_cast<int32_t>(v));
}

// Eight-digit fields are 32-bit two's complement.
inline int32_t hex32(std::string_view line, int col)
{
    const uint32_t v = hexUnsigned(line, col, 8);
    return v >= 0x80000000u ? static_cast<int32_t>(static_cast<int64_t>(v) - 0x100000000LL) : static_cast<int32_t>(v);
}

// True when every character of [from, to) (0-based) is a hex digit.
inline bool allHex(std::string_view line, size_t from, size_t to)
{
    if (to > line.size() || from > to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (hexDigit(static_cast<unsigned char>(line[i])) < 0)
            return false;
    return true;
}

// Most fields are plain whole numbers: "-" and up to 15 digits, ending the text or at a comma.
// Reads such a number from position i exactly as a double holds it and moves i to its end;
// false (i unchanged) for anything else, which is left to the general reader.
inline bool plainWholeNumber(std::string_view text, size_t& i, double& out)
{
    const size_t n = text.size();
    size_t j = i;
    const bool negative = j < n && text[j] == '-';
    if (negative)
        ++j;
    const size_t digitsStart = j;
    int64_t v = 0;
    while (j < n && j - digitsStart < 15 && text[j] >= '0' && text[j] <= '9')
        v = v * 10 + (text[j++] - '0');
    if (j == digitsStart || (j < n && text[j] != ','))
        return false;
    out = negative ? -static_cast<double>(v) : static_cast<double>(v);
    i = j;
    return true;
}

// The decimal number at the start of text ("." as decimal point whatever the locale, leading
// blanks skipped); text that does not start with a number reads as 0. Returns false when the
// number is too large for a double.
inline bool leadingNumber(std::string_view text, double& out)
{
    size_t end = 0;
    if (plainWholeNumber(text, end, out))
        return true;
    out = Val(text);
    if (std::isfinite(out))
        return true;
    out = 0;
    return false;
}

// Conversions into the record's integer and single fields: round to nearest with ties to even;
// a value that does not fit the target is refused so the caller can skip the field.
template <typename Int>
inline bool toInteger(double v, Int& out)
{
    if (!std::isfinite(v))
        return false;
    const double r = std::nearbyint(v);
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) || r > static_cast<double>(std::numeric_limits<Int>::max()))
        return false;
    out = static_cast<Int>(r);
    return true;
}

inline bool toSingle(double v, float& out)
{
    if (std::isnan(v) || std::fabs(v) > static_cast<double>(FLT_MAX))
        return false;
    out = static_cast<float>(v);
    return true;
}

// Walks the comma-separated fields of a line. Field 1 is before the first comma; a field is only
// there when the comma before it is.
class CommaFields {
public:
    explicit CommaFields(std::string_view line, size_t start = 0) : line_(line), pos_(start) {}

    // Moves to the next field; false (and no more fields) when its preceding comma is missing.
    // The first call yields the field at the start position.
    bool next(std::string_view& field)
    {
        if (!advance())
            return false;
        end_ = line_.find(',', pos_);
        field = current();
        return true;
    }

    // Reads the next field's number; false when the field is missing.
    bool nextNumber(double& value, bool& fits)
    {
        if (!advance())
            return false;
        // A plain whole number ends the field itself, which spares a search for its comma.
        size_t end = pos_;
        if (plainWholeNumber(line_, end, value)) {
            end_ = end == line_.size() ? std::string_view::npos : end;
            fits = true;
            return true;
        }
        end_ = line_.find(',', pos_);
        fits = leadingNumber(current(), value);
        return true;
    }

private:
    bool advance()
    {
        if (done_)
            return false;
        if (!first_) {
            if (end_ == std::string_view::npos) {
                done_ = true;
                return false;
            }
            pos_ = end_ + 1;
        }
        first_ = false;
        return true;
    }

    std::string_view current() const
    {
        return line_.substr(pos_, end_ == std::string_view::npos ? std::string_view::npos : end_ - pos_);
    }

    std::string_view line_;
    size_t pos_;
    size_t end_ = std::string_view::npos; // the comma that ends the current field
    bool first_ = true;
    bool done_ = false;
};

} // namespace qm::fields
