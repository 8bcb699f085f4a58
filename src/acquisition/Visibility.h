#pragma once
// The diver-visibility distance from an attenuation coefficient.
#include "calibration/ProcessingParams.h"

#include <QString>

class QIODevice;

#include <array>
#include <functional>

namespace qm {

// ln(X) / c in the unit reciprocal to c's; kNoValue (1E+308) when the contrast threshold is 1
// or more, or c or X is not above 0.
double VisibilityDistance(double c, const VizorPrefsType& prefs);

// The lookup tables of the apparent-contrast model: five tables indexed by single-scattering
// albedo (8 values, 0.2-0.9), sun zenith angle (7 values, 0-75 degrees) and polynomial layer
// (6), and their interpolation.
class VizorParams {
public:
    static constexpr int kAlbedos = 8;
    static constexpr int kZeniths = 7;
    static constexpr int kLayers = 6;
    using Table = std::array<std::array<std::array<float, kLayers>, kZeniths>, kAlbedos>;

    // Asks the user to locate a missing table file; given the folder searched and the file's
    // name, true with folder set to where the file was found, false when the user gave up.
    using LocateFile = std::function<bool(QString& folder, const QString& name)>;

    // Reads the five tables from folder (with a trailing separator), asking locate for any that
    // is missing, then sets the axes. False as soon as a table cannot be had; InitOK holds the
    // result afterwards.
    bool InitArrays(QString folder, const LocateFile& locate);

    // Reads one table file (6 layers x 8 albedos x 7 zeniths, separated by commas and/or line
    // breaks; what follows the last of them is not read). On failure reports "Could not read
    // data from <file>; <reason>" and sets ok false. At most kMaxTableBytes of the file are
    // read: a table whose numbers are not all within them is refused.
    static void loadArray(const QString& fileName, Table& table, bool& ok);
    // The same from an open device, read from where it stands; fileName names it in the message.
    static void loadArray(QIODevice& file, const QString& fileName, Table& table, bool& ok);
    // A table of 336 numbers is written in about 4 KB.
    static constexpr qsizetype kMaxTableBytes = 64 * 1024;

    // Bilinear interpolation in albedo and zenith angle of the six layers of a table, summed as
    // a polynomial in x. tableIndex 0 QTphi0, 1 QTphi90, 2 QTphi180, 3 QStarTheta180; any other
    // index gives 0.
    float QStar(float albedo, float zenith, int tableIndex, float x) const;

    bool InitOK() const { return initOK_; }

    Table QStarTheta180{};
    Table QTtheta180{};
    Table QTphi0{};
    Table QTphi90{};
    Table QTphi180{};
    std::array<float, kZeniths> Zenith{};
    std::array<float, kAlbedos> Albedo{};

private:
    template <size_t N>
    static int FindLowerBracket(const std::array<float, N>& axis, float v);
    template <size_t N>
    static int FindUpperBracket(const std::array<float, N>& axis, float v);

    bool initOK_ = true;
};

} // namespace qm
