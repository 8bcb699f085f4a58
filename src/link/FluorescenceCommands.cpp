/*
 * Sends the fluorescence, mode and gain commands for one data window. Each entry point first
 * checks the slot and the instrument type and sends nothing when they do not fit. The query gets
 * its answer through the window record, where it watches SampleParamsReceived, and SendFlSettings
 * builds its text from the pending values in that same record.
 */
#include "link/FluorescenceCommands.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/ReplyHelpers.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QString>

#include <memory>

namespace qm {

namespace {

constexpr int kFirstFlChannel = 6;
constexpr int kSecondFlChannel = 7;

bool connectedBrillon6(int slot)
{
    const WindowRecord& rec = WindowRecords(slot);
    return rec.Connected != 0 && rec.InstType == TypeBrillon6;
}

void idle(qint64 ms, const std::function<bool()>& stopRequested)
{
    waitUntil(stopRequested, ms);
}

} // namespace

bool QueryFlStatus(int slot)
{
    // The slot is tested first because connectedBrillon6 looks the record up by it.
    if (!IsWindowSlot(slot) || !connectedBrillon6(slot))
        return false;
    if (!SendInstCommand(InstCommand::Fl, slot, QString()))
        return false;
    // Elapsed time on the monotonic wait clock, so a midnight or a clock change cannot stretch
    // or cut the limit.
    waitUntil([slot] { return WindowRecords(slot).SampleParamsReceived != 0; }, kFlReplyLimitMs);
    // The flag itself decides the result, so a reply that lands just at the limit still counts.
    return WindowRecords(slot).SampleParamsReceived != 0;
}

void SendFlSettings(int slot)
{
    if (!IsWindowSlot(slot) || !connectedBrillon6(slot))
        return;
    WindowRecord& rec = WindowRecords(slot);
    const QString fl = CommandWordLower(InstCommand::Fl);
    QString text = QStringLiteral("\r");
    // A negative value leaves the channel out. With 1 and -1 pending, the text is the leading CR
    // and one line for channel 6; with both negative, the lone CR is still queued.
    if (rec.Fl1Pending >= 0)
        text += fl + FlWavelengthText(rec, kFirstFlChannel) + QStringLiteral(",") +
                NumberToInvariantText(rec.Fl1Pending) + QStringLiteral("\r");
    if (rec.Fl2Pending >= 0)
        text += fl + FlWavelengthText(rec, kSecondFlChannel) + QStringLiteral(",") +
                NumberToInvariantText(rec.Fl2Pending) + QStringLiteral("\r");
    QueueText(slot, text);
}

void SendModeSequence(int slot, bool flag, int count, const std::function<bool()>& stopRequested)
{
    if (!IsWindowSlot(slot) || !IsBrillon(WindowRecords(slot).InstType))
        return;
    const QString am = CommandWordLower(InstCommand::Am);
    // With flag true this is "am,0" and "mode,0,3", each ended by a CR; "am,1" follows after the
    // first pause.
    const QString modeText = am + QStringLiteral(",0\r") + CommandWordLower(InstCommand::Mode) + QStringLiteral(",0,") +
                             (flag ? QStringLiteral("3") : QStringLiteral("1")) + QStringLiteral("\r");
    const QString resume = am + QStringLiteral(",1\r");
    // A count of 2 runs four rounds with pauses of up to 2 x 2000 + 2 x 1500 = 7000 ms in all. A
    // count of 0 or less sends nothing.
    for (int i = 0; i < count; ++i) {
        QueueText(slot, modeText);
        idle(1000, stopRequested);
        QueueText(slot, resume);
        idle(1000, stopRequested);
    }
    for (int i = 0; i < count; ++i) {
        QueueText(slot, modeText);
        idle(500, stopRequested);
        QueueText(slot, resume);
        idle(1000, stopRequested);
    }
}

void SetChannelGain(int slot, int channel, int gain)
{
    if (!IsWindowSlot(slot))
        return;
    const int32_t type = WindowRecords(slot).InstType;
    const QString word = CommandWordLower(InstCommand::Gain);
    if (IsBrillon(type))
        QueueText(slot, word + QStringLiteral(",") + QString::number(channel + 1) + QStringLiteral(",") +
                        QString::number(gain) + QStringLiteral("\r"));
    else if (IsRaptor(type))
        QueueText(slot, word + QString::number(gain) + QStringLiteral("\r"));
}

} // namespace qm
