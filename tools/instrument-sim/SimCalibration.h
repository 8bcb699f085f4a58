// The calibration an instrument keeps in its own memory, in the instrument's own terms.
//
// The sensors keep per-channel coefficients that they list and take as text lines; the
// combined instruments keep one 128-byte image; the Harrier-2 keeps its calibration text.
#pragma once

#include "SimTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qmsim {

// One key line of a calibration text: the section it stands in, its key and its value.
struct CalEntry {
    std::string section;
    std::string key;
    std::string value;
};

// Reads calibration text ("[Section]" headings, "Key=Value" lines, "//" remarks).
struct CalText {
    std::vector<std::string> lines;  // the text as read, without line ends
    std::vector<CalEntry> entries;

    static CalText parse(std::string_view text);
    // Value of the first key in a section whose name equals `section`; "" when absent.
    const CalEntry* find(std::string_view section, std::string_view key) const;
    double number(std::string_view section, std::string_view key, double fallback = 0) const;
    std::string text(std::string_view section, std::string_view key, std::string fallback = {}) const;
};

struct SensorChannel {
    std::string name;
    int lambda = 0;
    int deltaLambda = 0;
    int chEx = 0;
    int chRep = 0;
    double mu = 0;
    double rnom = 0;
    double roo = 0;  // whole part: reference cut-off; fraction: sigma exponent
    double kbb = 0;
    double kc = 0;   // whole part: bb-to-c factor; fraction: MuRho / 10
    std::array<double, 3> sigma{};
    double kt = 0;
    std::array<double, 5> gain{};
    std::array<int, 5> dark{};
    std::array<int, 5> nom{};
    std::array<int, 5> fl{};
};

struct SensorCal {
    std::string serial, config, label;
    double maxDepth = 0;
    double calTemp = 0;
    double depthOff = 0;
    double depthCal = 0;
    std::int64_t calTime = 0;  // seconds since 1970
    std::vector<SensorChannel> channels;
};

// Decimal word of the image: 12-bit mantissa, 4-bit exponent code; value m * 10^(3 - c).
std::uint16_t encodeDecimalWord(double x);
double decodeDecimalWord(std::uint16_t w);
std::uint16_t crc16Xmodem(const std::uint8_t* data, size_t n);

using Image = std::array<std::uint8_t, 128>;

struct CombinedView {  // the image fields the simulator needs to make its records
    double depthCal = 0;
    double depthOff = 0;
    double kpath = 0;
    int lambda = 0;
    int klambda = 0;
    long trNought = 0;
    long trPure = 0;
    int dark1 = 0;
    double gain1 = 1;
    std::array<double, 5> gain{};  // gain factors of codes 1-5
    std::array<int, 5> dark{};     // dark counts of codes 1-5
    double mu = 0;
    double tempCoeff = 0;          // relative change of the scattering signal per degree
    double calTemp = 0;            // degrees C at which the scattering channel was calibrated
    std::string serial;  // as the image encodes it
};

struct HarrierCal {
    std::vector<std::string> lines;  // sent as they are, "[End]" last
    double kp1 = 0, kp2 = 0, p0 = 0, tp0 = 0, kd1 = 0, kd2 = 0;
    std::array<double, 2> s0{}, r0{}, tau0{}, pathLength{}, lambda{};
};

class InstrumentCalibration {
public:
    explicit InstrumentCalibration(Model model);

    // Built-in factory calibration of the model.
    static InstrumentCalibration builtIn(Model model, const std::string& serial);
    // A .cal text file, or for the combined instruments a 128-byte image file.
    static bool loadFile(const std::string& path, Model model, const std::string& serial, InstrumentCalibration& out,
                         std::string* error);
    static InstrumentCalibration fromText(Model model, std::string_view text, const std::string& serial);

    Model model() const { return model_; }
    SensorCal& sensor() { return sensor_; }
    const SensorCal& sensor() const { return sensor_; }
    Image& image() { return image_; }
    const Image& image() const { return image_; }
    HarrierCal& harrier() { return harrier_; }
    const HarrierCal& harrier() const { return harrier_; }
    CombinedView combinedView() const;

private:
    Model model_;
    SensorCal sensor_;
    Image image_{};
    HarrierCal harrier_;
};

// Builds an image from calibration text of the combined layout.
Image imageFromText(const CalText& t, Model model, const std::string& serialOverride);
std::string serialFromImage(const Image& img);

}  // namespace qmsim
