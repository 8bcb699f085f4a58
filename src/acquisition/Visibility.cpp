/*
 * Turns an attenuation coefficient into a viewing distance, and separately reads and interpolates
 * the lookup tables of the contrast model. InitArrays loads each table through loadArray, which
 * parses the text with readNumbers, and fills the two axes last. QStar then brackets its albedo
 * and zenith angle on those axes and blends the table values between them. It does not check
 * InitOK itself, so InitArrays must have succeeded before its results mean anything.
 */
#include "acquisition/Visibility.h"

#include "acquisition/SampleRecords.h"
#include "foundation/OperatorText.h"
#include "foundation/PathUtils.h"
#include "foundation/Interaction.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>

#include <cmath>
#include <vector>

namespace qm {

double VisibilityDistance(double c, const VizorPrefsType& prefs)
{
    if (prefs.CThreshold >= 1)
        return kNoValue;
    // The negated comparisons also turn away NaN. The marker needs its own test because it is
    // above 0 and would otherwise give a distance close to 0.
    if (!(c > 0) || !(prefs.X > 0) || c == kNoValue)
        return kNoValue;
    // With X = 2.7 and c = 0.5 this is 0.993 / 0.5, about 1.99.
    const double d = std::log(static_cast<double>(prefs.X)) / c;
    // A very small c can push the quotient to infinity, which is reported as the marker.
    return std::isfinite(d) ? d : kNoValue;
}


namespace {

// The first `needed` numbers of a table file's text in order; false with a reason when one
// is not a number or the text ends first. Whatever follows the last needed number is not read.
bool readNumbers(const QByteArray& text, size_t needed, std::vector<float>& out, QString& reason)
{
    const char* p = text.constData();
    const char* end = p + text.size();
    while (out.size() < needed) {
        // A run of separators counts as one, so "1,,2" gives two numbers and an empty field is
        // skipped, not read as 0.
        while (p < end && (*p == ',' || *p == '\r' || *p == '\n' || *p == ' ' || *p == '\t'))
            ++p;
        if (p == end) {
            reason = QStringLiteral("Input past end of file");
            return false;
        }
        const char* tokenEnd = p;
        // Blanks do not end a token, so "1 2" between commas is one token and fails as a type
        // mismatch.
        while (tokenEnd < end && *tokenEnd != ',' && *tokenEnd != '\r' && *tokenEnd != '\n')
            ++tokenEnd;
        const char* last = tokenEnd;
        while (last > p && (last[-1] == ' ' || last[-1] == '\t'))
            --last;
        // std::from_chars does not accept a leading plus sign, so it is stepped over here.
        const char* first = p;
        if (first < last && *first == '+')
            ++first;
        double v = 0;
        const auto res = std::from_chars(first, last, v);
        if (res.ec != std::errc() || res.ptr != last || first == last) {
            reason = QStringLiteral("Type mismatch");
            return false;
        }
        out.push_back(static_cast<float>(v));
        p = tokenEnd;
    }
    return true;
}

} // namespace

void VizorParams::loadArray(const QString& fileName, Table& table, bool& ok)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("Could not read data from ") + fileName + QStringLiteral("; File not found"));
        ok = false;
        return;
    }
    loadArray(file, fileName, table, ok);
}

void VizorParams::loadArray(QIODevice& file, const QString& fileName, Table& table, bool& ok)
{
    ok = true;
    QString reason;
    const size_t needed = static_cast<size_t>(kLayers * kAlbedos * kZeniths);
    std::vector<float> numbers;
    numbers.reserve(needed);
    // One byte past the bound tells a file that goes on from one that ends there.
    const QByteArray text = ReadAtMost(file, kMaxTableBytes + 1);
    if (text.size() > kMaxTableBytes) {
        // Only the numbers within the bound are read; a table that has them all there loads.
        if (!readNumbers(text.left(kMaxTableBytes), needed, numbers, reason)
            && reason == QLatin1String("Input past end of file")) {
            reason = QStringLiteral("its first %1 KB do not hold the table's %2 numbers; a table file is a few KB")
                         .arg(kMaxTableBytes / 1024)
                         .arg(needed);
        }
    } else {
        readNumbers(text, needed, numbers, reason);
    }
    if (reason.isEmpty()) {
        // The file varies zenith fastest and layer slowest, while the table has layer as its last
        // index. Number 60, counted from 0, is past the 56 of layer 0 and lands in table[0][4][1].
        // The table is written only here, so a failed read leaves it as it was.
        size_t i = 0;
        for (int k = 0; k < kLayers; ++k)
            for (int a = 0; a < kAlbedos; ++a)
                for (int z = 0; z < kZeniths; ++z)
                    table[static_cast<size_t>(a)][static_cast<size_t>(z)][static_cast<size_t>(k)] = numbers[i++];
        return;
    }
    ShowError(QStringLiteral("Could not read data from ") + fileName + QStringLiteral("; ") + WithFullStop(reason));
    ok = false;
}

bool VizorParams::InitArrays(QString folder, const LocateFile& locate)
{
    struct Entry {
        const char* name;
        Table* table;
    };
    const Entry entries[] = {{"QStarTheta180.csv", &QStarTheta180},
                             {"QTtheta180.csv", &QTtheta180},
                             {"QTphi0.csv", &QTphi0},
                             {"QTphi90.csv", &QTphi90},
                             {"QTphi180.csv", &QTphi180}};
    // The flag starts out true, so it is cleared first to make every early return below count as a
    // failure.
    initOK_ = false;
    for (const Entry& e : entries) {
        const QString name = QString::fromLatin1(e.name);
        // locate may change folder, and the new folder then also serves the tables still to come.
        if (!QFileInfo::exists(folder + name) && !(locate && locate(folder, name)))
            return false;
        bool ok = false;
        loadArray(folder + name, *e.table, ok);
        if (!ok)
            return false;
    }
    Zenith = {0, 5, 15, 30, 45, 60, 75};
    for (int i = 0; i < kAlbedos; ++i)
        Albedo[static_cast<size_t>(i)] = 0.2f + 0.1f * static_cast<float>(i);
    initOK_ = true;
    return true;
}

// Index of the last value not above v on an ascending axis, held to the ends. Zenith 20 gives 2
// (15 degrees) here and 3 (30 degrees) from FindUpperBracket.
template <size_t N>
int VizorParams::FindLowerBracket(const std::array<float, N>& axis, float v)
{
    for (size_t i = 1; i < N; ++i)
        if (axis[i] > v)
            return static_cast<int>(i) - 1;
    return static_cast<int>(N) - 1;
}

// A v equal to an axis value, or outside the axis, gives the same index as FindLowerBracket, which
// tells QStar not to interpolate.
template <size_t N>
int VizorParams::FindUpperBracket(const std::array<float, N>& axis, float v)
{
    for (size_t i = 0; i + 1 < N; ++i)
        if (axis[i] >= v)
            return static_cast<int>(i);
    return static_cast<int>(N) - 1;
}

float VizorParams::QStar(float albedo, float zenith, int tableIndex, float x) const
{
    // The order here is the meaning of tableIndex, so callers depend on it.
    const Table* tables[] = {&QTphi0, &QTphi90, &QTphi180, &QStarTheta180};
    if (tableIndex < 0 || tableIndex > 3)
        return 0;
    const Table& t = *tables[tableIndex];
    const size_t zHi = static_cast<size_t>(FindUpperBracket(Zenith, zenith));
    const size_t zLo = static_cast<size_t>(FindLowerBracket(Zenith, zenith));
    const size_t aHi = static_cast<size_t>(FindUpperBracket(Albedo, albedo));
    const size_t aLo = static_cast<size_t>(FindLowerBracket(Albedo, albedo));
    auto alongAlbedo = [&](size_t z, size_t k) {
        double p = t[aLo][z][k];
        // Equal brackets would make the divisor 0, so the single value is used as it is.
        if (aHi > aLo)
            p += (static_cast<double>(t[aHi][z][k]) - t[aLo][z][k]) * (albedo - static_cast<double>(Albedo[aLo]))
                / (static_cast<double>(Albedo[aHi]) - Albedo[aLo]);
        return p;
    };
    double result = 0;
    double power = 1; // x^0 is 1, also for x = 0
    // Layer k holds the coefficient of x to the power k. At zenith 20 each coefficient lies 5/15,
    // a third of the way, from its 15 degree value to its 30 degree value.
    for (size_t k = 0; k < static_cast<size_t>(kLayers); ++k) {
        const double p = alongAlbedo(zLo, k);
        const double q = alongAlbedo(zHi, k);
        double v = p;
        if (zHi > zLo)
            v = p + (zenith - static_cast<double>(Zenith[zLo])) * (q - p) / (static_cast<double>(Zenith[zHi]) - Zenith[zLo]);
        result += v * power;
        power *= x;
    }
    return static_cast<float>(result);
}

} // namespace qm
