#include "foundation/InstrumentTypes.h"

#include "foundation/Conversions.h"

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

// Unit number of a serial: the part after the model code, or after code, year and month for
// the longer serials of the combined instruments.
double serialUnitNumber(const QString& serial)
{
    const qsizetype from = serial.size() >= 7 ? 6 : 2;
    return RoundHalfEven(Val(QStringView(serial).mid(from)));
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
    if (QStringView(serialA).left(2).compare(QStringView(serialB).left(2), Qt::CaseInsensitive) != 0)
        return false;
    return serialUnitNumber(serialA) == serialUnitNumber(serialB);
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
