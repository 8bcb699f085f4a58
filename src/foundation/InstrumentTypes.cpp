#include "foundation/InstrumentTypes.h"

#include "foundation/Conversions.h"

#include <QStringList>

#include <array>

namespace qm {

namespace {

struct TypeInfo {
    const char* name;
    int16_t channels;
    int16_t opticalChannels;
    float muCal;
};

constexpr std::array<TypeInfo, 8> kTypes{{
    {"Brillon-6", 8, 6, 4.81f},
    {"Brillon-4", 4, 4, 3.64f},
    {"Brillon-2", 3, 2, 4.81f},
    {"Merlin", 1, 1, 4.83f},
    {"Osprey", 1, 1, 4.83f},
    {"Raptor", 1, 1, 4.83f},
    {"Harrier-2", 0, 0, -1.0f},
    {"unknown", -1, -1, -1.0f},
}};

const TypeInfo& infoOf(InstrumentType code)
{
    if (code < 0 || code >= static_cast<InstrumentType>(kTypes.size()))
        return kTypes[TypeUnknown];
    return kTypes[static_cast<size_t>(code)];
}

// Splits the unit part of a serial number into runs of digits and runs of other characters.
// Digit runs compare as numbers (leading zeros do not count), other runs as text ignoring case
// and surrounding blanks.
QStringList unitParts(QStringView unit)
{
    QStringList parts;
    QString run;
    bool digits = false;
    for (QChar c : unit) {
        const bool d = c.isDigit();
        if (!run.isEmpty() && d != digits) {
            parts << run;
            run.clear();
        }
        digits = d;
        run += c;
    }
    if (!run.isEmpty())
        parts << run;
    for (QString& p : parts) {
        if (p.at(0).isDigit()) {
            qsizetype z = 0;
            while (z + 1 < p.size() && p.at(z) == QLatin1Char('0'))
                ++z;
            p = p.mid(z);
        } else {
            p = p.trimmed().toLower();
        }
    }
    parts.removeAll(QString());
    return parts;
}

// A combined instrument's year and month of production: the four digits after its model code
// in a serial of seven or more characters; empty when they are not there.
QString yearMonth(const QString& s)
{
    if (s.size() < 7)
        return QString();
    const QString ym = s.mid(2, 4);
    for (QChar c : ym)
        if (!c.isDigit())
            return QString();
    return ym;
}

}  // namespace

QString InstTypeName(InstrumentType code)
{
    return QString::fromLatin1(infoOf(code).name);
}

InstrumentType TypeFromName(const QString& name)
{
    for (size_t i = 0; i < kTypes.size(); ++i) {
        if (name.compare(QLatin1String(kTypes[i].name), Qt::CaseInsensitive) == 0)
            return static_cast<InstrumentType>(i);
    }
    return TypeNoMatch;
}

bool IsBrillon(InstrumentType code)
{
    return code >= TypeBrillon6 && code <= TypeBrillon2;
}

bool IsRaptor(InstrumentType code)
{
    return code >= TypeMerlin && code <= TypeRaptor;
}

bool IsHarrier(InstrumentType code)
{
    return code == TypeHarrier2;
}

bool IsKnownType(InstrumentType code)
{
    return code >= TypeBrillon6 && code <= TypeHarrier2;
}

int16_t FamilyOfType(InstrumentType code)
{
    if (IsHarrier(code))
        return FamilyHarrier;
    if (IsRaptor(code))
        return FamilyRaptor;
    return FamilyBrillon;
}

int16_t ChannelCount(InstrumentType code)
{
    return infoOf(code).channels;
}

int16_t OpticalChannelCount(InstrumentType code)
{
    return infoOf(code).opticalChannels;
}

float MuCalConstant(InstrumentType code)
{
    return infoOf(code).muCal;
}

bool IsShutterModel(InstrumentType instType, const QString& instConfig)
{
    return IsBrillon(instType) && instConfig.contains(QLatin1Char('T'), Qt::CaseSensitive)
        && !instConfig.contains(QLatin1String("T0"), Qt::CaseSensitive);
}

bool SerialNumbersMatch(const QString& serialA, const QString& serialB)
{
    const QLatin1String unknown("unknown");
    if (serialA.isEmpty() || serialB.isEmpty() || serialA == unknown || serialB == unknown)
        return true;
    const QString a = serialA.trimmed();
    const QString b = serialB.trimmed();
    if (QStringView(a).left(2).compare(QStringView(b).left(2), Qt::CaseInsensitive) != 0)
        return false;
    // A combined instrument's serial is its code, the year and month of production in four
    // digits and the unit number, written with at least two digits: all three must agree.
    const QString code = a.left(2).toUpper();
    if ((code == QLatin1String("MR") || code == QLatin1String("OY")) && !yearMonth(a).isEmpty()
        && !yearMonth(b).isEmpty())
        return yearMonth(a) == yearMonth(b) && unitParts(QStringView(a).mid(6)) == unitParts(QStringView(b).mid(6));
    return unitParts(QStringView(a).mid(2)) == unitParts(QStringView(b).mid(2));
}

bool DeviceTypesMatch(InstrumentType fileType, InstrumentType calType)
{
    if (fileType == TypeUnknown || calType == TypeUnknown || fileType == calType)
        return true;
    // The Raptor is the combined instrument either way: it reads what a Merlin or an Osprey
    // writes, and they read it.
    const auto combined = [](InstrumentType t) { return t == TypeMerlin || t == TypeOsprey || t == TypeRaptor; };
    return (fileType == TypeRaptor && combined(calType)) || (calType == TypeRaptor && combined(fileType));
}

int NamedChannelCount(InstrumentType code)
{
    if (IsBrillon(code))
        return ChannelCount(code);
    switch (code) {
    case TypeMerlin:
        return 3;
    case TypeOsprey:
    case TypeHarrier2:
        return 2;
    default:
        return 0;
    }
}

}  // namespace qm
