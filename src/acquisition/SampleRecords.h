#pragma once
// The three records that carry one instrument record from its text line to the screen and the
// processed data file. Field types follow the instrument's own widths: a value that the old
// firmware tools kept in single precision stays a float here, because storing it rounds and the
// rounded value is what later steps and the data files see.
#include <array>
#include <cstdint>
#include <string>

namespace qm {

inline constexpr int kSampleChannels = 13; // channels 0-12; decoders fill 0-7 at most

// Marks a calibrated value that could not be computed.
inline constexpr double kNoValue = 1E+308;

// VB-style Boolean as stored in the records: True is -1.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

// One decoded data line, not yet calibrated. Callers zero it (value-initialise) before decoding;
// each decoder writes only the fields of its own format.
struct RawSample {
    int32_t TypeCode = 0;
    double Seconds = 0;
    uint8_t Hundredths = 0;
    double Elapsed = 0;
    int32_t ElapsedCount = 0;
    int16_t TailCode = 0;
    float Pressure = 0;
    float Temperature = 0;
    float Voltage = 0;
    float Voltage2 = 0;
    float ExtraCode = 0;
    std::array<int16_t, kSampleChannels> Gain{};
    std::array<int32_t, kSampleChannels> Sig{};
    std::array<int16_t, kSampleChannels> SigOff{};
    std::array<int32_t, kSampleChannels> Ref{};
    std::array<int16_t, kSampleChannels> RefOff{};
    std::array<int32_t, kSampleChannels> Norm{};
    std::array<float, kSampleChannels> SigF{};
    std::array<int16_t, kSampleChannels> ChannelCode{};
    int32_t TrCounts = 0;
    int16_t AuxCode = 0;
    float AuxValue1 = 0;
    float AuxValue2 = 0;
    float AuxValue3 = 0;
    float LeadValue = 0;
};

struct HousekeepingChannel {
    int16_t Word1 = 0;
    int16_t Word2 = 0;
    int16_t Word3 = 0;
    int16_t SignedByte = 0;
};

// One decoded "*H" housekeeping packet.
struct HousekeepingSample {
    double Seconds = 0;
    float Hk1 = 0;
    float Hk2 = 0;
    float Hk3 = 0;
    float Hk4 = 0;
    std::array<HousekeepingChannel, kSampleChannels> Channels{};
};

// One calibrated record. The calibration routines write only the fields of their family, so a
// reused record keeps older values in the fields another family would fill.
struct CalibratedSample {
    std::string TypeCodeText; // "0".."7"; short, so it never allocates
    float Depth = 0;
    float Temperature = 0;
    float Voltage = 0;
    double SampleTime = 0; // local day count from 1899-12-30 (foundation/DayCount.h)
    double Elapsed = 0;    // days since the instrument started
    std::array<int16_t, kSampleChannels> ChannelValid{};
    std::array<double, kSampleChannels> bbUncorr{};
    std::array<double, kSampleChannels> bb{};
    std::array<double, kSampleChannels> betaUncorr{};
    std::array<double, kSampleChannels> beta{};
    std::array<double, kSampleChannels> SigmaFactor{};
    float TrSignal = 0;
    // K, Atten and aCorrected hold single-precision results (each is rounded to float when it
    // is stored) but are kept in doubles so that they can carry the kNoValue marker.
    double K = 0;
    std::array<double, kSampleChannels> Atten{};
    double aCorrected = 0;
};

} // namespace qm
