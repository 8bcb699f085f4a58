// Record texts the instruments stream, each built from its field layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qmsim {

// Upper-case hexadecimal of the low `digits` nibbles of v (negative values in two's complement).
std::string hexField(long long v, int digits);
// Appends the two-digit checksum: low byte of the sum of every character after the leading one,
// or of every character when `includeLead` is set.
std::string withChecksum(const std::string& body, bool includeLead);
// A decimal number as the instruments write it: "." point, no exponent, no trailing zeros.
std::string formatNumber(double v, int maxDecimals = 10);

struct SensorSample {
    std::int64_t seconds = 0;
    int hundredths = 0;
    std::array<int, 8> counts{};   // normalised signal of each channel ("*D", "*T")
    std::array<int, 8> gain{};     // gain codes, 0 for a channel the model does not have
    std::array<int, 8> sig{};      // signal counts above sigOff, dark counts included ("*V", 53 fields)
    std::array<int, 8> sigOff{};
    std::array<int, 8> ref{};
    std::array<int, 8> refOff{};
    std::array<int, 8> code{};
    int pressure = 0;              // counts
    double temperature = 0;        // degrees C
    double voltage = 12;
    int tail = 0;
    long long elapsedHundredths = 0;
};

std::string sensorD(const SensorSample& s, bool includeLead);
std::string sensorT(const SensorSample& s, bool includeLead);
std::string sensorV(const SensorSample& s, bool includeLead);
std::string sensorComma53(const SensorSample& s);
std::string sensorHousekeeping(const SensorSample& s, bool includeLead);

struct CombinedSample {
    std::int64_t seconds = 0;  // since 1980
    int hundredths = 0;
    int sig = 0;
    int gain = 1;
    long tr = 0;
    int pressure = 0;          // counts, 0-65535
    double temperature = 0;
    double voltage = 12;
};

// "*A" for the Merlin, "*C" for the Osprey.
std::string combinedAC(char kind, const CombinedSample& s, bool includeLead);
std::string combinedAux(const CombinedSample& s, bool includeLead);
// Twelve decimal fields: time, signal, gain, transmission, pressure, temperature, voltage, auxiliaries.
std::string combinedComma(const CombinedSample& s);

struct HarrierSample {
    double seconds = 0;  // since 1970, with hundredths
    std::array<int, 2> sig{}, ref{};
    int pressure = 0;
    double temperature = 0;
    double voltage = 12;
};

// Nine fields (8 commas) or sixteen fields (15 commas).
std::string harrierLine(const HarrierSample& s, bool longForm);

}  // namespace qmsim
