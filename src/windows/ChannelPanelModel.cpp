/*
 * Answers the channel panel's questions without keeping state: row count and names follow from the
 * instrument type, the open choice passes through the settings.
 */
#include "windows/ChannelPanelModel.h"

#include "foundation/Conversions.h"
#include "foundation/Settings.h"

namespace qm {

namespace {

// Read and written under this one key; renaming it loses choices already stored.
const QString kKey = QStringLiteral("ChannelViewOpen");

} // namespace

int ChannelRowsShown(InstrumentType type)
{
    return NamedChannelCount(type);
}

QStringList ChannelRowNames(InstrumentType type, const CalibrationDataClass* cal)
{
    QStringList names;
    const int n = ChannelRowsShown(type);
    // Without a calibration the list still has one entry per shown row, so indexes match.
    for (int i = 0; i < n; ++i)
        names << (cal ? cal->name(i) : QString());
    return names;
}

bool StoredChannelViewOpen()
{
    return Val(GetSetting(kAppSection, kKey)) == 1.0;
}

void StoreChannelViewOpen(bool open)
{
    SaveSetting(kAppSection, kKey, open ? QStringLiteral("1") : QStringLiteral("0"));
}

ColourRequest ChannelColourRequest(double windowTop, double windowLeft, double windowWidth, double panelTop,
                                   qint32 current, bool automatic)
{
    ColourRequest r;
    r.current = current;
    r.isAutomatic = automatic;
    r.showCurrent = true;
    r.showAutomatic = true;
    r.top = RoundToInt32(windowTop + panelTop);
    // A window at 1000, 9000 wide, gives 6000; one narrower than 4000 puts the request left of the
    // window.
    r.left = RoundToInt32(windowLeft + windowWidth - 4000);
    return r;
}

} // namespace qm
