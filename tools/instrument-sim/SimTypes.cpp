/*
 * Maps instrument models to their family, names and channel counts, and supplies the simulator's
 * text, number and date conversions. Model lookup by name runs through the same tables that print
 * the names, so a spelling changed there is also the spelling accepted. Both date directions meet
 * in a count of days since 1970-01-01, to which the time of day is added as seconds. The functions
 * share no state and can be called in any order.
 */
#include "SimTypes.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qmsim {

Family familyOf(Model m)
{
    switch (m) {
    case Model::Brillon6:
    case Model::Brillon4:
    case Model::Brillon2: return Family::Brillon;
    case Model::Merlin:
    case Model::Osprey: return Family::Raptor;
    case Model::Harrier2: return Family::Harrier;
    }
    // Reached only when the value matches no enumerator; the switch has no default, so a new model
    // needs a case here and in the other lookups.
    return Family::Brillon;
}

std::string modelName(Model m)
{
    switch (m) {
    case Model::Brillon6: return "Brillon-6";
    case Model::Brillon4: return "Brillon-4";
    case Model::Brillon2: return "Brillon-2";
    case Model::Merlin: return "Merlin";
    case Model::Osprey: return "Osprey";
    case Model::Harrier2: return "Harrier-2";
    }
    return "unknown";
}

std::string modelCode(Model m)
{
    switch (m) {
    case Model::Brillon6: return "BR6";
    case Model::Brillon4: return "BR4";
    case Model::Brillon2: return "BR2";
    case Model::Merlin: return "Merlin";
    case Model::Osprey: return "Osprey";
    case Model::Harrier2: return "HARRIER-2";
    }
    return "?";
}

std::optional<Model> modelFromName(std::string_view name)
{
    const std::string n = lower(trim(name));
    for (Model m : {Model::Brillon6, Model::Brillon4, Model::Brillon2, Model::Merlin, Model::Osprey, Model::Harrier2}) {
        // Both sides are lower-cased, so " br6" and "BRILLON-6" each give Brillon6.
        if (n == lower(modelName(m)) || n == lower(modelCode(m)))
            return m;
    }
    return std::nullopt;
}

int channelCount(Model m)
{
    switch (m) {
    case Model::Brillon6: return 8;
    case Model::Brillon4: return 4;
    case Model::Brillon2: return 3;
    case Model::Merlin:
    case Model::Osprey: return 1;
    case Model::Harrier2: return 2;
    }
    return 0;
}

std::string lower(std::string_view s)
{
    std::string r(s);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string trim(std::string_view s)
{
    // Only spaces and tabs are removed, so line ends stay; all-blank text gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    return lower(s.substr(0, prefix.size())) == lower(prefix);
}

std::optional<double> leadingNumber(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    s.remove_prefix(i);
    // from_chars rejects a leading plus sign.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    // from_chars does not take ".5"; give it a leading zero.
    std::string tmp;
    if (!s.empty() && s.front() == '.') {
        tmp = "0" + std::string(s);
        // s now views tmp, which must therefore outlive the from_chars call.
        s = tmp;
    } else if (s.size() > 1 && s.front() == '-' && s[1] == '.') {
        tmp = "-0" + std::string(s.substr(1));
        s = tmp;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing stops at the first character that cannot continue the number, so "12.5 m" gives
    // 12.5; a value out of range for double gives nullopt.
    if (ec != std::errc() || p == s.data())
        return std::nullopt;
    return v;
}

long long roundHalfEven(double v)
{
    return static_cast<long long>(std::nearbyint(v));  // default rounding mode is to-nearest-even
}

// Howard Hinnant's civil-date algorithms.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last. 1980-01-01 becomes year 1979,
    // day 306, and comes out as day 3652, which times 86400 is kEpoch1980.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    // The offset makes the division round down for negative day numbers.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing; on an era's last day, 146096, this gives 145999 / 365
    // = 399, where omitting the last term would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::string formatInstrumentDateTime(std::int64_t t)
{
    // Rounds down so the second of day stays within 0 to 86399: t = -1 gives day -1 and 23:59:59.
    std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    std::int64_t sod = t - days * 86400;
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%02d %02d:%02d:%02d", m, d, ((y % 100) + 100) % 100,
                  static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60));
    return buf;
}

std::optional<std::int64_t> parseInstrumentDateTime(std::string_view text)
{
    std::string s = trim(text);
    int mo = 0, da = 0, yr = 0, hh = 0, mi = 0, ss = 0;
    int n = std::sscanf(s.c_str(), "%d/%d/%d %d:%d:%d", &mo, &da, &yr, &hh, &mi, &ss);
    // Five fields suffice, as ss stays 0 when seconds are absent.
    if (n < 5 || mo < 1 || mo > 12 || da < 1 || da > 31 || hh < 0 || hh > 23 || mi < 0 || mi > 59 || ss < 0 || ss > 59)
        return std::nullopt;
    // Two-digit years pivot at 70: 69 becomes 2069, 70 becomes 1970.
    if (yr < 100)
        yr += yr < 70 ? 2000 : 1900;
    return daysFromCivil(yr, static_cast<unsigned>(mo), static_cast<unsigned>(da)) * 86400 + hh * 3600 + mi * 60 + ss;
}

}  // namespace qmsim
