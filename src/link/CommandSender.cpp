#include "link/CommandSender.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "link/ReplyHelpers.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <memory>
#include <utility>

namespace qm {

namespace {

// The instrument states the sender sets or tests.

// The directory listing holds one line less than its slots.
constexpr int kDirectorySlots = 200;

const QString LF = QStringLiteral("\n");

enum class Family { Brillon, Raptor, Other };

Family familyOf(int32_t type)
{
    if (IsBrillon(type))
        return Family::Brillon;
    if (IsRaptor(type))
        return Family::Raptor;
    return Family::Other;
}

// Instrument text is single bytes; every character of a typed argument keeps its own byte.
QByteArray wire(const QString& text) { return text.toLatin1(); }

void queued(WindowLink& link, const QString& text) { link.queueOutput(wire(text)); }
void replaced(WindowLink& link, const QString& text) { link.replaceOutput(wire(text)); }
// Overtakes the outgoing text, but never inside a half-written queued line.
void atOnce(WindowLink& link, const QString& text) { link.writeAtOnce(wire(text)); }
void appended(WindowLink& link, const QString& text) { link.OutgoingText += wire(text); }

// The rate argument without the blanks and commas a caller may have put before it.
QString baudArgument(const QString& arg)
{
    qsizetype i = 0;
    while (i < arg.size() && (arg.at(i) == QLatin1Char(' ') || arg.at(i) == QLatin1Char(',')))
        ++i;
    return arg.mid(i);
}

// The rate the text names, or 0 when it is not one of the instruments' rates. Only plain
// digits count: "19 200" or "19200x" would reach the instrument as a command it cannot read,
// while the port was switched to the new rate behind it.
int acceptedBaudRate(const QString& text)
{
    if (text.isEmpty() || text.size() > 9)
        return 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    const int rate = text.toInt();
    switch (rate) {
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        return rate;
    default:
        return 0;
    }
}

} // namespace

QString FlWavelengthText(WindowRecord& rec, int channel)
{
    return NumberToInvariantText(rec.calibration().lambda(channel));
}

bool SendInstCommand(InstCommand cmd, int slot, const QString& arg)
{
    // Only a data window has a port to send to.
    if (slot < 0 || slot >= kWindowSlots)
        return false;

    if (WindowRecords(slot).Connected == 0) {
        // Asked by a running exchange, the connection the dialog makes is one of its steps.
        const LineOwner::Host host = LinkFor(slot).owner().host();
        LinkFor(slot).hooks().showConnectDialog(slot);
        if (DialogResult == -1 || WindowRecords(slot).Connected == 0)
            return false;
    }
    // Taken after the dialog, which runs the message loop and may have renewed the link.
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = WindowRecords(slot);
    const QString name = CommandName(cmd);
    const bool isStart = cmd == InstCommand::Start || cmd == InstCommand::StartNoLog;

    // A start during a cast download is refused before anything is recorded: the download's
    // pending command and reply lines stay as they are, and the caller learns it did not start.
    if (isStart && rec.Downloading != 0) {
        ShowError(QStringLiteral("Can Not Start While Downloading"));
        return false;
    }

    rec.PendingCommand = name;
    rec.ReplyText.clear();
    rec.ReplyLineCount = 0;
    const double now = LinkNow();
    rec.LastActivityTime = now;
    rec.CommandTime = now;

    const Family family = familyOf(rec.InstType);
    const bool brillon = family == Family::Brillon;
    const bool raptor = family == Family::Raptor;

    switch (cmd) {
    case InstCommand::DelCast:
        rec.State = StateDeletePending;
        queued(link, name + arg + kCommandEnd);
        break;
    case InstCommand::StoreCcl:
    case InstCommand::StoreGcf:
        rec.GcfReceived = 0;
        rec.CclReceived = 0;
        // These two go to the sensors in lower case.
        if (brillon)
            queued(link, name.toLower() + arg + kCommandEnd);
        else
            rec.PendingCommand.clear();
        break;
    case InstCommand::Fl:
        if (brillon) {
            rec.SampleParamsReceived = 0;
            rec.Fl1Pending = -1;
            rec.Fl2Pending = -1;
            queued(link, QStringLiteral("FL") + kCommandEnd);
        } else {
            rec.PendingCommand.clear();
        }
        break;
    case InstCommand::Fl1:
    case InstCommand::Fl2:
        if (brillon) {
            const bool first = cmd == InstCommand::Fl1;
            if (first)
                rec.Fl1Pending = -1;
            else
                rec.Fl2Pending = -1;
            rec.SampleParamsReceived = 0;
            queued(link, QStringLiteral("FL") + FlWavelengthText(rec, first ? 6 : 7) + QStringLiteral(",") +
                             arg + kCommandEnd);
        } else {
            rec.PendingCommand.clear();
        }
        break;
    case InstCommand::SetGain:
        if (brillon)
            queued(link, QStringLiteral("gain,0,") + arg + kCommandEnd);
        else if (raptor)
            queued(link, QStringLiteral("gain") + arg + kCommandEnd);
        break;
    case InstCommand::GetRawSample:
        if (brillon)
            queued(link, QStringLiteral("C") + kCommandEnd);
        else if (raptor)
            queued(link, kCommandEnd);
        break;
    case InstCommand::ClearSample:
        if (brillon)
            queued(link, QStringLiteral("X") + kCommandEnd);
        else if (raptor)
            queued(link, kCommandEnd);
        break;
    case InstCommand::GetSampleParams:
        rec.SampleParamsReceived = 0;
        if (raptor)
            queued(link, QStringLiteral("DATAFORMAT") + kCommandEnd + QStringLiteral("PERIOD") + kCommandEnd +
                             QStringLiteral("STARTDELAY") + kCommandEnd + QStringLiteral("BURST") + kCommandEnd);
        else
            queued(link, QStringLiteral("LOG") + kCommandEnd);
        break;
    case InstCommand::Period:
    case InstCommand::StartDelay:
    case InstCommand::Burst:
    case InstCommand::BurstLength:
    case InstCommand::BurstCycle:
        queued(link, name + QStringLiteral(",") + arg + kCommandEnd);
        break;
    case InstCommand::Start:
    case InstCommand::StartNoLog:
        if (link.hooks().prepareWindowForStart(slot) != 1)
            return false;
        if (brillon)
            queued(link, QStringLiteral("START,0") + arg + kCommandEnd);
        else
            queued(link, QStringLiteral("START") + kCommandEnd);
        rec.State = StateStartPending;
        link.hooks().updateWindowState(slot, true);
        break;
    case InstCommand::Stop:
        queued(link, QStringLiteral("STOP") + kCommandEnd);
        rec.State = StateStopPending;
        link.hooks().updateWindowState(slot, true);
        break;
    case InstCommand::SetSleep:
        // One command both ways: a sleeping instrument is woken, an awake one sent to sleep.
        if (rec.State == StateSleeping)
            replaced(link, kCommandEnd + kCommandEnd);
        else
            queued(link, QStringLiteral("SLEEP") + kCommandEnd);
        break;
    case InstCommand::Download:
        replaced(link, QStringLiteral("DOWNLOAD,") + arg + kCommandEnd);
        break;
    case InstCommand::MakeIni:
        rec.ConfigReceived = 0;
        atOnce(link, QStringLiteral("MAKEINI") + kCommandEnd);
        break;
    case InstCommand::Ccl:
        rec.CclReceived = 0;
        atOnce(link, QStringLiteral("CCL,") + arg + kCommandEnd);
        break;
    case InstCommand::Gcf:
        rec.GcfReceived = 0;
        atOnce(link, QStringLiteral("GCF") + kCommandEnd);
        break;
    case InstCommand::Ccf:
        rec.CcfReceived = 0;
        atOnce(link, QStringLiteral("CCF,") + arg + kCommandEnd);
        break;
    case InstCommand::ClearLogCommand:
        queued(link, QStringLiteral("CLEARLOG") + kCommandEnd);
        break;
    case InstCommand::Dir:
        rec.DirectoryLines.SetMaxSize(kDirectorySlots);
        rec.DirectoryLines.Clear();
        queued(link, QStringLiteral("DIR") + kCommandEnd);
        rec.DirectoryComplete = 0;
        break;
    case InstCommand::Id:
        rec.IdReceived = 0;
        replaced(link, QStringLiteral("ID") + kCommandEnd);
        break;
    case InstCommand::Time:
        // Nothing to send: the name only marks a time reply as awaited.
        break;
    case InstCommand::SetDate:
        replaced(link, QStringLiteral("TIME,") + arg + kCommandEnd);
        break;
    case InstCommand::GetTime:
        queued(link, QStringLiteral("TIME") + kCommandEnd);
        break;
    case InstCommand::SetPeriod:
        if (raptor)
            appended(link, QStringLiteral("PERIOD") + arg + kCommandEnd);
        else
            atOnce(link, kCommandEnd + LF + QStringLiteral("LOG,") + arg + kCommandEnd);
        break;
    case InstCommand::SetDelay:
        if (raptor)
            appended(link, QStringLiteral("STARTDELAY ") + arg + kCommandEnd);
        else
            atOnce(link, kCommandEnd + LF + QStringLiteral("LOG,,") + arg + kCommandEnd + LF);
        break;
    case InstCommand::CrLf:
        replaced(link, kCommandEnd + kCommandEnd);
        break;
    case InstCommand::DumpCfg:
        replaced(link, QStringLiteral("DUMPCFG") + arg + kCommandEnd + LF);
        break;
    case InstCommand::Log:
        replaced(link, QStringLiteral("LOG") + arg + kCommandEnd + LF);
        break;
    case InstCommand::Baud: {
        const QString rateText = baudArgument(arg);
        const int rate = acceptedBaudRate(rateText);
        // The port keeps its rate until the command has left; the reply parser switches it.
        if (rate != 0) {
            replaced(link, QStringLiteral("BAUD,") + rateText + kCommandEnd);
            rec.BaudRate = rate;
        }
        break;
    }
    case InstCommand::Ver:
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
        // The instrument's own words, written as they stand.
        queued(link, CommandWord(cmd, rec.InstType) + arg + kCommandEnd);
        break;
    case InstCommand::MultiCcal:
    case InstCommand::Wake:
    case InstCommand::SetTime:
        // Their requests are not the sender's to write: the name only marks the reply as awaited.
        break;
    }
    return true;
}

} // namespace qm
