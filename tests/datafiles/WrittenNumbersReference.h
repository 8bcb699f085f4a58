#pragma once
// The number writer and the data-line writer as they were before they were made faster, kept
// to check that the fast ones write every value byte for byte as these do.
#include "acquisition/SampleRecords.h"
#include "foundation/InstrumentTypes.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qm::reference {

namespace detail {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFailureText = "1E+308";

// to_chars gives "0.5", "-0.25", "1.5e-05"; the files carry ".5", "-.25", "1.5E-05".
inline void appendNumberText(std::string& out, char* first, char* last)
{
    if (last - first == 2 && first[0] == '-' && first[1] == '0') { // negative zero
        out.push_back('0');
        return;
    }
    char* p = first;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    if (last - p >= 2 && p[0] == '0' && p[1] == '.')
        ++p;
    for (; p != last; ++p)
        out.push_back(*p == 'e' ? 'E' : *p);
}


// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The single-precision value to 7 significant digits without the general-purpose formatter,
// which dominates the cost of a data line. Scaling by an exact power of ten in double precision
// leaves an error far below the rounding step, so the rounded digits are exact except next to a
// tie; those values, and the extremes of the range, return false and take the exact path.
inline bool appendSingleFast(std::string& out, float f)
{
    double x = f;
    if (x == 0.0) {
        out.push_back('0');
        return true;
    }
    const bool negative = x < 0;
    if (negative)
        x = -x;
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    const int e2 = static_cast<int>((bits >> 23) & 0xFF) - 126; // x in [2^(e2-1), 2^e2) for normal values
    if (e2 <= -125)
        return false; // subnormal
    int e = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
    // The estimate is the decimal exponent or one below it.
    if ((e + 1 >= 0 && e + 1 <= 22 && x >= kExactPow10[e + 1])
        || (e + 1 < 0 && -(e + 1) <= 22 && x * kExactPow10[-(e + 1)] >= 1.0))
        ++e;
    const int k = 6 - e;
    if (k < -22 || k > 22)
        return false;
    const double y = k >= 0 ? x * kExactPow10[k] : x / kExactPow10[-k];
    if (y < 999999.5 || y >= 1e7)
        return false;
    auto digits = static_cast<uint32_t>(y);
    const double frac = y - digits;
    if (frac > 0.5 - 1e-6 && frac < 0.5 + 1e-6)
        return false; // a tie or next to one
    if (frac > 0.5)
        ++digits;
    if (digits >= 10000000u) {
        digits = 1000000u;
        ++e;
    }
    char d[7];
    for (int i = 6; i >= 0; --i) {
        d[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int nd = 7;
    while (nd > 1 && d[nd - 1] == '0')
        --nd;
    char buf[24];
    char* p = buf;
    if (negative)
        *p++ = '-';
    if (e < -4 || e >= 7) {
        *p++ = d[0];
        if (nd > 1) {
            *p++ = '.';
            for (int i = 1; i < nd; ++i)
                *p++ = d[i];
        }
        *p++ = 'E';
        *p++ = e < 0 ? '-' : '+';
        const int ae = e < 0 ? -e : e;
        *p++ = static_cast<char>('0' + ae / 10);
        *p++ = static_cast<char>('0' + ae % 10);
    } else if (e >= 0) {
        const int intDigits = e + 1;
        for (int i = 0; i < intDigits; ++i)
            *p++ = i < nd ? d[i] : '0';
        if (nd > intDigits) {
            *p++ = '.';
            for (int i = intDigits; i < nd; ++i)
                *p++ = d[i];
        }
    } else {
        *p++ = '.';
        for (int i = 0; i < -e - 1; ++i)
            *p++ = '0';
        for (int i = 0; i < nd; ++i)
            *p++ = d[i];
    }
    out.append(buf, static_cast<size_t>(p - buf));
    return true;
}


} // namespace detail

using namespace detail;

inline void AppendWrittenSingleExact(std::string& out, float f)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, 7);
    appendNumberText(out, buf, r.ptr);
}

inline void AppendWrittenSingle(std::string& out, double value)
{
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) {
        out.append(kFailureText);
        return;
    }
    const float f = static_cast<float>(value);
    if (!appendSingleFast(out, f))
        AppendWrittenSingleExact(out, f);
}

inline void AppendWrittenDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out.append(kFailureText);
        return;
    }
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    appendNumberText(out, buf, r.ptr);
}


inline void WriteDatRecord(std::string& out, const CalibratedSample& s, InstrumentType type, bool beta)
{
    AppendWrittenDouble(out, s.SampleTime);
    out.push_back(',');
    AppendWrittenSingle(out, s.Depth);
    if (IsBrillon(type)) {
        // Every item, the last one included, is followed by a comma.
        out.push_back(',');
        const int n = ChannelCount(type);
        auto column = [&](const std::array<double, kSampleChannels>& values) {
            for (int i = 0; i < n; ++i) {
                AppendWrittenSingle(out, values[static_cast<size_t>(i)]);
                out.push_back(',');
            }
        };
        column(s.bb);
        column(s.bbUncorr);
        if (beta) {
            column(s.beta);
            column(s.betaUncorr);
        }
        out.append(kLineEnd);
        return;
    }
    auto next = [&](double v) {
        out.push_back(',');
        AppendWrittenSingle(out, v);
    };
    switch (type) {
    case TypeMerlin:
        next(s.bb[0]);
        next(s.bbUncorr[0]);
        next(s.K);
        next(s.aCorrected);
        if (beta) {
            next(s.beta[0]);
            next(s.betaUncorr[0]);
        }
        break;
    case TypeOsprey:
        next(s.bb[0]);
        next(s.bbUncorr[0]);
        next(s.Atten[0]);
        if (beta) {
            next(s.beta[0]);
            next(s.betaUncorr[0]);
        }
        break;
    case TypeHarrier2:
        next(s.Atten[0]);
        next(s.Atten[1]);
        next(s.Temperature);
        break;
    default:
        // A type without channels has no columns beyond time and depth.
        break;
    }
    out.append(kLineEnd);
}


} // namespace qm::reference
