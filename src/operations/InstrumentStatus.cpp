#include "operations/InstrumentStatus.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "operations/InstrumentClock.h"

#include <QLocale>

namespace qm {

namespace {

QString unknownValue() { return QStringLiteral("unknown"); }

// A single-precision value as the user's locale writes it, to its own seven digits. Not
// NumberToText, which writes the widened double in full and so shows the single's binary
// remainder (a rated depth of 600.3 would read "600.299987792969").
QString singleText(float x)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(double(x), 'g', 7);
}

} // namespace

InstrumentStatusRows InstrumentStatusFor(int slot, const QString& statusText)
{
    InstrumentStatusRows rows;
    rows.status = statusText;
    if (!IsWindowSlot(slot)) {
        rows.type = InstTypeName(TypeUnknown);
        rows.ratedDepth = unknownValue();
        rows.calDate = unknownValue();
        rows.baudRate = rows.comPort = rows.firmware = QStringLiteral("0");
        rows.shutter = QStringLiteral("No");
        return rows;
    }
    const WindowRecord& rec = WindowRecords(slot);
    rows.baudRate = QString::number(rec.BaudRate);
    rows.comPort = QString::number(rec.PortNumber);
    rows.type = InstTypeName(rec.InstType);
    rows.serial = rec.SerialNumber;
    // A window without a calibration reads as an empty one.
    const float depth = rec.Cal ? rec.Cal->MaxDepth : 0.0f;
    rows.ratedDepth = depth == 0 ? unknownValue() : singleText(depth);
    rows.firmware = NumberToInvariantText(Val(rec.FirmwareVersion));
    rows.shutter = IsShutterModel(rec.InstType, rec.InstConfig) ? QStringLiteral("Yes") : QStringLiteral("No");
    // A calibration without a date says so, rather than showing the date type's zero (1899).
    const QDateTime calTime = rec.Cal ? rec.Cal->CalTime : QDateTime();
    rows.calDate = calTime.isValid() ? RegionalDateText(calTime.date()) : unknownValue();
    return rows;
}

InstrumentStatusMirror& InstrumentStatusMirror::instance()
{
    static InstrumentStatusMirror mirror;
    return mirror;
}

void InstrumentStatusMirror::setStatusText(int slot, const QString& text)
{
    if (slot < 0 || slot >= int(text_.size()))
        return;
    text_[size_t(slot)] = text;
    if (slot == shown_ && statusRowChanged)
        statusRowChanged(text);
}

QString InstrumentStatusMirror::statusText(int slot) const
{
    if (slot < 0 || slot >= int(text_.size()))
        return QString();
    return text_[size_t(slot)];
}

void InstrumentStatusMirror::forgetSlot(int slot)
{
    if (slot < 0 || slot >= int(text_.size()))
        return;
    text_[size_t(slot)].clear();
}

InstrumentStatusRows InstrumentStatusMirror::fill(int slot)
{
    shown_ = slot;
    return InstrumentStatusFor(slot, statusText(slot));
}

void InstrumentStatusMirror::reset()
{
    text_.fill(QString());
    shown_ = -1;
    statusRowChanged = nullptr;
}

} // namespace qm
