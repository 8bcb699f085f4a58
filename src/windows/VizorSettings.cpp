/*
 * Holds the rules of the dialog as free functions on texts and numbers, plus one shared host
 * object through which the dialog reaches the windows, the file command and the clock. Typed text
 * goes through ReadVizorNumber both when the contrast is clamped and when the parameters are
 * calculated, so both see the same value. The host is the one piece of state kept here.
 */
#include "windows/VizorSettings.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "windows/WindowManager.h"

#include <QLocale>

namespace qm {

namespace {

VizorSettingsHost programHost()
{
    // The beep entry stays empty here, so a caller has to test it before the call.
    VizorSettingsHost h;
    h.openWindowCaptions = [] {
        QStringList captions;
        WindowManager& m = windowManager();
        for (int slot = 0; slot < kWindowSlots; ++slot)
            if (m.WindowInUse(slot))
                captions << m.windowCaption(slot);
        return captions;
    };
    h.openFile = [] {
        if (DataWindowController* w = windowManager().ActiveMainForm())
            w->openFileCommand();
    };
    h.now = [] { return QDateTime::currentDateTime(); };
    return h;
}

} // namespace

VizorSettingsHost& vizorSettingsHost()
{
    // Built on the first call and handed out by reference, so an entry assigned by one caller is
    // seen by the next.
    static VizorSettingsHost host = programHost();
    return host;
}

void ResetVizorSettingsHost()
{
    vizorSettingsHost() = programHost();
}

QString VizorOpenItem()
{
    return QStringLiteral("Open...");
}

QStringList RefreshVizorWindowList(const QStringList& items, const QStringList& openCaptions)
{
    QStringList list;
    // Kept items hold their old order and lose duplicates. Items A, B, "Open..." with open
    // captions B, C give B, C, "Open...".
    for (const QString& item : items)
        if (item != VizorOpenItem() && openCaptions.contains(item) && !list.contains(item))
            list << item;
    for (const QString& caption : openCaptions)
        if (!list.contains(caption))
            list << caption;
    list << VizorOpenItem();
    return list;
}

double ReadVizorNumber(const QString& text)
{
    bool ok = false;
    QLocale c = QLocale::c();
    // With separators accepted, "1,234" would read as 1234 here; rejecting them sends such text on
    // to the regional reading below.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    const double v = c.toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    // The boxes are filled in the regional format; what the operator leaves there reads back.
    return SafeToDouble(text);
}

QString VizorNumberText(float v)
{
    return NumberToText(SingleToInvariantText(v).toDouble());
}

bool ClampInherentContrast(QString& text)
{
    const double v = ReadVizorNumber(text);
    // The bounds themselves pass: 1 stays as typed and returns false, 1.5 becomes 1 and returns
    // true.
    if (v < -1) {
        text = NumberToText(-1);
        return true;
    }
    if (v > 1) {
        text = NumberToText(1);
        return true;
    }
    return false;
}

QString VizorDateText(const QDate& date)
{
    return QLocale::c().toString(date, QStringLiteral("ddMMyy"));
}

QString VizorTimeText(const QTime& time)
{
    return QLocale::c().toString(time, QStringLiteral("HHmm"));
}

void CalculateVizorPrefs(const QString& inherentContrast, const QString& contrastThreshold, bool vertical,
                         VizorPrefsType& prefs)
{
    prefs.InherentC = static_cast<float>(ReadVizorNumber(inherentContrast));
    prefs.CThreshold = static_cast<float>(ReadVizorNumber(contrastThreshold));
    prefs.Vertical = vertical;
}

int32_t SourceCalState(int slot)
{
    if (slot < 0 || slot >= kRecordSlots)
        return TypeUnknown;
    WindowRecord& r = WindowRecords(slot);
    // One file name is enough, and this test comes before the connection test, so a loaded file
    // decides even while an instrument is connected.
    if (!r.LogFiles[0].FileName.isEmpty() || !r.LogFiles[1].FileName.isEmpty())
        return r.FileInfo.DeviceType;
    if (r.Connected == 0)
        return TypeUnknown;
    return r.calibration().DeviceType;
}

} // namespace qm
