#include "link/ReplyParser.h"

#include "foundation/InstrumentTypes.h"

#include "calibration/CalibrationImage.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/DayCount.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/InstCommand.h"
#include "link/InstrumentReplies.h"
#include "link/ReplyHelpers.h"
#include "link/WindowLink.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QRegularExpression>
#include <QTime>

#include <optional>

namespace qm {

using namespace reply;

namespace {

bool lowerContains(const QString& line, const char* key)
{
    return line.toLower().contains(QLatin1String(key));
}

// ---- Fluorescence status ------------------------------------------------------------------

void parseFluorescenceStatus(WindowRecord& rec)
{
    const int count = lineCount(rec);
    bool secondChannel = false;
    SkipFailedStep([&] { secondChannel = rec.calibration().lambda(7) >= 100; });
    int stop = count;
    for (int i = 0; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        if (!lowerContains(line, " status"))
            continue;
        rec.Fl1Pending = RoundToInt16(FirstNumberInLine(line));
        if (secondChannel) {
            stop = i;
            break;
        }
        rec.SampleParamsReceived = kTrue;
        clearPending(rec);
    }
    if (rec.SampleParamsReceived != kFalse)
        return;
    for (int i = stop + 1; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        if (lowerContains(line, " status")) {
            rec.Fl2Pending = RoundToInt16(FirstNumberInLine(line));
            rec.SampleParamsReceived = kTrue;
            clearPending(rec);
        }
    }
}

// ---- Erase prompt -------------------------------------------------------------------------

void answerErasePrompt(int slot, WindowRecord& rec)
{
    const QByteArray partial = rec.PartialLine.toLower();
    bool found = rec.InstType == TypeHarrier2 ? partial.contains("erase") : partial.contains("yes to erase");
    if (found) {
        rec.PartialLine.clear();
    } else {
        const int count = lineCount(rec);
        for (int i = 0; i < count; ++i) {
            QString& line = rec.ReplyLines[size_t(i)];
            if (lowerContains(line, "yes to erase")) {
                line.clear();
                found = true;
            }
        }
    }
    if (!found)
        return;
    LinkFor(slot).queueOutput(CommandWord(InstCommand::Yes).toLatin1() + '\r');
    SendInstCommand(InstCommand::Dir, slot, QString());
}

// ---- Directory transfer -------------------------------------------------------------------

void handOverDirectory(WindowRecord& rec)
{
    const int count = lineCount(rec);
    for (int i = 0; i < count; ++i)
        rec.DirectoryLines.Add(rec.ReplyLines[size_t(i)]);
    rec.ReplyLineCount = 0;
    if (rec.DirectoryComplete != kFalse)
        clearPending(rec);
}

// ---- Instrument clock ---------------------------------------------------------------------

// The instrument writes its clock as month/day/year and hour:minute:second, whatever the
// computer's regional settings say; a two-digit year is in this century. The result is a day
// count from 1899-12-30 like the computer's own clock (CurrentDayCount), or nothing when the
// text holds no valid date and time.
std::optional<double> instrumentClockDayCount(const QString& line)
{
    static const QRegularExpression datePattern(QStringLiteral("(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})(?!\\d)"));
    static const QRegularExpression timePattern(QStringLiteral("(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?(?!\\d)"));
    const QString text = TextFromFirstNumber(line);
    const QRegularExpressionMatch d = datePattern.match(text);
    const QRegularExpressionMatch t = timePattern.match(text);
    if (!d.hasMatch() || !t.hasMatch())
        return std::nullopt;
    int year = d.captured(3).toInt();
    if (d.captured(3).size() == 2)
        year += 2000;
    const QDate date(year, d.captured(1).toInt(), d.captured(2).toInt());
    const QTime time(t.captured(1).toInt(), t.captured(2).toInt(), t.captured(3).isEmpty() ? 0 : t.captured(3).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return DayCountFromDateTime(date, time);
}

void parseClock(WindowRecord& rec)
{
    const int count = lineCount(rec);
    // Of several date-time lines the earliest decides.
    for (int i = 0; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        if (!line.contains(QLatin1Char(':')) || !line.contains(QLatin1Char('/')))
            continue;
        const std::optional<double> instrument = instrumentClockDayCount(line);
        if (!instrument)
            continue;
        rec.InstTime = *instrument - rec.CommandTime;
        rec.TimeReceived = kTrue;
        clearPending(rec);
        return;
    }
}

// ---- Rate switch --------------------------------------------------------------------------

void switchRate(WindowLink& link, WindowRecord& rec)
{
    // The instrument changes its rate as soon as it has the command; the port follows only once
    // every byte of the command has left at the old rate, or the command's tail is garbled.
    if (!link.portOpen() || !link.OutgoingText.isEmpty() || link.port().bytesToWrite() > 0) {
        link.baudDrainedAtMs = -1;
        return;
    }
    const qint64 now = waitClock().nowMs();
    if (link.baudDrainedAtMs < 0)
        link.baudDrainedAtMs = now;
    if (now - link.baudDrainedAtMs < kBaudSwitchSettleMs)
        return;
    link.baudDrainedAtMs = -1;
    SerialPort& port = link.port();
    port.clearInput();
    port.setBaudRate(rec.BaudRate);
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("Baud"), QString::number(rec.BaudRate));
    link.queueOutput(QByteArrayLiteral("\r"));
    clearPending(rec);
}

// ---- Configuration dump -------------------------------------------------------------------

// A stale image of an earlier dump must never be taken for this one's. Only a file of the
// user's own is emptied; anything else under the name (a link, a pipe) is left alone here and
// refused, and told, when the image is written.
void emptyImageFile(int slot)
{
    const QString name = DumpImageFile(slot);
    const QFileInfo info(name);
    if (info.isFile() && !info.isSymLink())
        WriteOwnerOnlyFile(name, QByteArray());
}

// Writes the received image to the window's image file and applies it to the calibration. The
// image applied is the one received, never read back through the file's name, which others
// may be able to change in the temporary folder. When the file cannot be written (a full or
// read-only temporary folder, or a name that is no file of the user's own) the operator is
// told, and the calibration is loaded all the same.
bool loadReceivedImage(int slot, WindowRecord& rec)
{
    const QByteArray& image = rec.Dump.DumpData;
    if (image.size() != kCalibrationImageSize)
        return false;
    CalibrationDataClass& cal = rec.calibration();
    const QString name = DumpImageFile(slot);
    // The instrument's calibration is the user's alone, and nothing planted under the name is
    // followed or opened.
    const QString why = WriteOwnerOnlyFile(name, image);
    if (!why.isEmpty())
        ShowError(ImageFileFailureMessage(name, why));
    bool applied = false;
    SkipFailedStep([&] { applied = ApplyCalibrationImage(image, cal); });
    return applied;
}

void stepConfigDump(int slot, WindowLink& link, WindowRecord& rec)
{
    DumpTransfer& dump = rec.Dump;
    switch (link.dumpStep) {
    case 0: {
        if (dump.DumpState != 0)
            return;
        const int count = lineCount(rec);
        for (int i = 0; i < count; ++i) {
            if (rec.ReplyLines[size_t(i)].trimmed().compare(QLatin1String("DUMPCFG"), Qt::CaseInsensitive) == 0) {
                emptyImageFile(slot);
                dump.DumpState = 1;
                link.dumpStep = 1;
                dump.DumpActive = kTrue;
                return;
            }
        }
        return;
    }
    case 1:
        // The receiver is back at rest: either it took a block that passed its check, or the
        // transfer ended without one, which finishes the dump with nothing loaded.
        if (dump.DumpState != 0)
            return;
        if (dump.DumpDone != kFalse && loadReceivedImage(slot, rec))
            rec.ConfigReceived = kTrue;
        dump.DumpDone = kFalse;
        link.dumpStep = 2;
        dump.DumpActive = kFalse;
        return;
    case 2:
        link.dumpStep = 3;
        return;
    default:
        clearPending(rec);
        link.dumpStep = 0;
        return;
    }
}

void dispatch(int slot)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();
    // Read in any case: a command typed in the terminal gets its reply read too.
    const std::optional<InstCommand> pending = PendingCommandOf(rec);
    if (pending != InstCommand::Baud)
        link.baudDrainedAtMs = -1;
    if (!pending)
        return;
    const int count = lineCount(rec);
    const auto each = [&](auto&& f) {
        for (int i = 0; i < count; ++i)
            f(rec.ReplyLines[size_t(i)]);
    };
    const auto firstLineWith = [&](const char* key) {
        for (int i = 0; i < count; ++i) {
            if (rec.ReplyLines[size_t(i)].contains(QLatin1String(key)))
                return true;
        }
        return false;
    };

    switch (*pending) {
    case InstCommand::MultiCcal:
        ParseMultiChannelCalReply(slot);
        break;
    case InstCommand::DelCast:
        each([&](const QString& line) {
            if (lowerContains(line, "no cast") || lowerContains(line, "deleted"))
                rec.State = StateNoData;
        });
        break;
    case InstCommand::Fl:
        parseFluorescenceStatus(rec);
        break;
    case InstCommand::Wake:
        for (int i = 0; i < count; ++i) {
            const QString l = rec.ReplyLines[size_t(i)].toLower();
            for (const char* key : {"ready", "woke", "wak", "br2", "br6", "br4"}) {
                if (l.contains(QLatin1String(key))) {
                    rec.State = StateWaking;
                    clearPending(rec);
                    return;
                }
            }
        }
        break;
    case InstCommand::StoreCcl:
        if (firstLineWith("..OK")) {
            rec.CclReceived = kTrue;
            clearPending(rec);
        }
        break;
    case InstCommand::StoreGcf:
        if (firstLineWith("..OK")) {
            rec.GcfReceived = kTrue;
            clearPending(rec);
        }
        break;
    case InstCommand::GetSampleParams:
        ParseSampleParams(slot);
        break;
    case InstCommand::Id:
        ParseIdentification(slot);
        break;
    case InstCommand::Gcf:
        if (firstLineWith("Cal Time:")) {
            ParseGcfReply(slot, rec.calibration());
            rec.GcfReceived = kTrue;
            clearPending(rec);
        }
        break;
    case InstCommand::Ver:
        each([&](const QString& line) {
            // "." whatever the locale: the rest of the program reads version numbers that way.
            if (lowerContains(line, "firmware"))
                rec.FirmwareVersion = NumberToInvariantText(FirstNumberInLine(line));
        });
        break;
    case InstCommand::Ccl:
        if (firstLineWith("' G5")) {
            ParseCclReply(slot, rec.calibration());
            rec.CclReceived = kTrue;
            clearPending(rec);
        }
        break;
    case InstCommand::Ccf:
        if (firstLineWith("' ChRep")) {
            ParseCcfReply(slot, rec.calibration());
            rec.CcfReceived = kTrue;
            clearPending(rec);
        }
        break;
    case InstCommand::MakeIni:
        ParseMakeIniReply(slot);
        break;
    case InstCommand::ClearLogCommand:
        answerErasePrompt(slot, rec);
        break;
    case InstCommand::Dir:
        handOverDirectory(rec);
        break;
    case InstCommand::GetTime:
    case InstCommand::SetTime:
    case InstCommand::SetDate:
        parseClock(rec);
        break;
    case InstCommand::Baud:
        switchRate(link, rec);
        break;
    case InstCommand::DumpCfg:
        stepConfigDump(slot, link, rec);
        break;
    case InstCommand::Fl1:
    case InstCommand::Fl2:
    case InstCommand::SetGain:
    case InstCommand::GetRawSample:
    case InstCommand::ClearSample:
    case InstCommand::Period:
    case InstCommand::StartDelay:
    case InstCommand::Burst:
    case InstCommand::BurstLength:
    case InstCommand::BurstCycle:
    case InstCommand::Start:
    case InstCommand::StartNoLog:
    case InstCommand::Stop:
    case InstCommand::SetSleep:
    case InstCommand::Download:
    case InstCommand::Time:
    case InstCommand::SetPeriod:
    case InstCommand::SetDelay:
    case InstCommand::CrLf:
    case InstCommand::Log:
    case InstCommand::LoadCfg:
    case InstCommand::Power:
    case InstCommand::Am:
    case InstCommand::Mode:
    case InstCommand::Gain:
    case InstCommand::AGain:
    case InstCommand::EchoOff:
    case InstCommand::DataFormat:
    case InstCommand::Shutter:
    case InstCommand::StoreLog:
    case InstCommand::StoreFl:
    case InstCommand::Cof:
    case InstCommand::Date:
    case InstCommand::Yes:
    case InstCommand::Y:
    case InstCommand::Interrupt:
        // No reply to read, as for a text typed in the terminal that names no command (SLEEP,
        // ECHOON): the command stays pending until the next one.
        break;
    }
}

} // namespace

void ParseInstReply(int slot)
{
    if (slot < 0 || slot >= kRecordSlots)
        return;
    SkipFailedStep([slot] { dispatch(slot); });
}

QString DumpImageFile(int slot)
{
    return GetTempFolder() + QStringLiteral("temp") + QString::number(InstanceNumber) + QLatin1Char('_') +
           QString::number(slot) + QStringLiteral(".bin");
}

} // namespace qm
