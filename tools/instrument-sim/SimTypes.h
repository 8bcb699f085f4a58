// Shared small types of the instrument simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmsim {

enum class Model { Brillon6, Brillon4, Brillon2, Merlin, Osprey, Harrier2 };
enum class Family { Brillon, Raptor, Harrier };

Family familyOf(Model m);
// Display name as the operator types it on the command line ("Brillon-6").
std::string modelName(Model m);
// The short model code the instrument itself reports in its identification ("BR6").
std::string modelCode(Model m);
std::optional<Model> modelFromName(std::string_view name);
// Channels carried by the instrument's records (8/4/3 for the sensors).
int channelCount(Model m);

// Lower-case copy (ASCII only).
std::string lower(std::string_view s);
std::string trim(std::string_view s);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
// Number at the start of the text after skipping blanks; "." decimal point whatever the locale.
// Returns nullopt when the text does not begin with a number.
std::optional<double> leadingNumber(std::string_view s);
// Rounds to the nearest integer, halves to even.
long long roundHalfEven(double v);

// "mm/dd/yy HH:MM:SS" for seconds since 1970 (UTC calendar arithmetic, no time zones).
std::string formatInstrumentDateTime(std::int64_t unixSeconds);
// Reads "mm/dd/yy HH:MM:SS" (seconds optional; two- or four-digit year). nullopt when malformed.
std::optional<std::int64_t> parseInstrumentDateTime(std::string_view text);
std::int64_t daysFromCivil(int y, unsigned m, unsigned d);
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d);

constexpr std::int64_t kEpoch1980 = 315532800;  // 1980-01-01 in seconds since 1970

}  // namespace qmsim
