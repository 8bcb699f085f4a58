#include "windows/GeneralPreferences.h"

#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Settings.h"

#include <cmath>

namespace qm {

namespace {

// A stored setting read as a whole number.
double storedWholeNumber(const QString& key, const QString& defaultValue)
{
    return RoundHalfEven(Val(GetSetting(kAppSection, key, defaultValue)));
}

// A whole number as stored: a non-negative number carries a blank where its sign would stand.
QString storedNumber(int n) { return NumberToInvariantTextFull(static_cast<double>(n)); }

} // namespace

GeneralPreferences ReadGeneralPreferences()
{
    GeneralPreferences p;
    const double connect = storedWholeNumber(QStringLiteral("ConnectOnStartup"), QStringLiteral("0"));
    p.connectOnStartup = connect >= 0 && connect <= 2 ? static_cast<int>(connect) : -1;
    // Readers of these two keys take exactly 1 as set, so the box shows exactly that.
    p.nameFilesOnOpen = storedWholeNumber(QStringLiteral("NameFilesOnOpen"), QStringLiteral("0")) == 1;
    p.userHeader = GetSetting(kAppSection, QStringLiteral("UserHeader"), QString());
    p.recallLastCal = storedWholeNumber(QStringLiteral("RecallLastCal"), QStringLiteral("1")) == 1;
    p.maxGraphPoints = QString::number(MaxGraphPoints);
    p.vizorEnabled = VizorEnabled;
    return p;
}

int GraphPointsFromText(const QString& text)
{
    const double v = RoundHalfEven(Val(text));
    if (!(v >= kMinGraphPoints))
        return kMinGraphPoints;
    if (v > kMaxGraphPoints)
        return kMaxGraphPoints;
    return static_cast<int>(v);
}

void StoreGeneralPreferences(const GeneralPreferences& p)
{
    SaveSetting(kAppSection, QStringLiteral("NameFilesOnOpen"), FlagText(p.nameFilesOnOpen));
    SaveSetting(kAppSection, QStringLiteral("UserHeader"), p.userHeader);
    SaveSetting(kAppSection, QStringLiteral("RecallLastCal"), FlagText(p.recallLastCal));
    MaxGraphPoints = GraphPointsFromText(p.maxGraphPoints);
    SaveSetting(kAppSection, QStringLiteral("MaxGraphPoints"), storedNumber(MaxGraphPoints));
    if (p.connectOnStartup >= 0 && p.connectOnStartup <= 2)
        SaveSetting(kAppSection, QStringLiteral("ConnectOnStartup"), storedNumber(p.connectOnStartup));
    VizorEnabled = p.vizorEnabled;
}

} // namespace qm
