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

const QString CR = QStringLiteral("\r");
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

QString wavelengthText(WindowRecord& rec, int channel)
{
    return NumberToInvariantText(rec.calibration().lambda(channel));
}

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

bool SendInstCommand(const QString& cmd, int slot, const QString& arg)
{
    // Only a data window has a port to send to.
    if (slot < 0 || slot >= kWindowSlots)
        return false;

    if (WindowRecords(slot).Connected == 0) {
        LinkFor(slot).hooks().showConnectDialog(slot);
        if (DialogResult == -1 || WindowRecords(slot).Connected == 0)
            return false;
    }
    // Taken after the dialog, which runs the message loop and may have renewed the link.
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = WindowRecords(slot);
    const QString name = cmd.toUpper();
    const bool isStart = name == QLatin1String("START") || name == QLatin1String("STARTNOLOG");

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

    if (name == QLatin1String("DELCAST")) {
        rec.State = StateDeletePending;
        queued(link, cmd + arg + CR);
    } else if (name == QLatin1String("STORECCL") || name == QLatin1String("STOREGCF")) {
        rec.GcfReceived = 0;
        rec.CclReceived = 0;
        if (brillon)
            queued(link, cmd + arg + CR);
        else
            rec.PendingCommand.clear();
    } else if (name == QLatin1String("FL")) {
        if (brillon) {
            rec.SampleParamsReceived = 0;
            rec.Fl1Pending = -1;
            rec.Fl2Pending = -1;
            queued(link, QStringLiteral("FL") + CR);
        } else {
            rec.PendingCommand.clear();
        }
    } else if (name == QLatin1String("FL1") || name == QLatin1String("FL2")) {
        if (brillon) {
            const bool first = name == QLatin1String("FL1");
            if (first)
                rec.Fl1Pending = -1;
            else
                rec.Fl2Pending = -1;
            rec.SampleParamsReceived = 0;
            queued(link, QStringLiteral("FL") + wavelengthText(rec, first ? 6 : 7) + QStringLiteral(",") +
                             arg + CR);
        } else {
            rec.PendingCommand.clear();
        }
    } else if (name == QLatin1String("SETGAIN")) {
        if (brillon)
            queued(link, QStringLiteral("gain,0,") + arg + CR);
        else if (raptor)
            queued(link, QStringLiteral("gain") + arg + CR);
    } else if (name == QLatin1String("GETRAWSAMPLE")) {
        if (brillon)
            queued(link, QStringLiteral("C") + CR);
        else if (raptor)
            queued(link, CR);
    } else if (name == QLatin1String("CLEARSAMPLE")) {
        if (brillon)
            queued(link, QStringLiteral("X") + CR);
        else if (raptor)
            queued(link, CR);
    } else if (name == QLatin1String("GETSAMPLEPARAMS")) {
        rec.SampleParamsReceived = 0;
        if (raptor)
            queued(link, QStringLiteral("DATAFORMAT") + CR + QStringLiteral("PERIOD") + CR +
                             QStringLiteral("STARTDELAY") + CR + QStringLiteral("BURST") + CR);
        else
            queued(link, QStringLiteral("LOG") + CR);
    } else if (name == QLatin1String("PERIOD") || name == QLatin1String("STARTDELAY") ||
               name == QLatin1String("BURST") || name == QLatin1String("BURSTLENGTH") ||
               name == QLatin1String("BURSTCYCLE")) {
        queued(link, cmd + QStringLiteral(",") + arg + CR);
    } else if (isStart) {
        if (link.hooks().prepareWindowForStart(slot) != 1)
            return false;
        if (brillon)
            queued(link, QStringLiteral("START,0") + arg + CR);
        else
            queued(link, QStringLiteral("START") + CR);
        rec.State = StateStartPending;
        link.hooks().updateWindowState(slot, true);
    } else if (name == QLatin1String("STOP")) {
        queued(link, QStringLiteral("STOP") + CR);
        rec.State = StateStopPending;
        link.hooks().updateWindowState(slot, true);
    } else if (name == QLatin1String("SETSLEEP")) {
        // One command both ways: a sleeping instrument is woken, an awake one sent to sleep.
        if (rec.State == StateSleeping)
            replaced(link, CR + CR);
        else
            queued(link, QStringLiteral("SLEEP") + CR);
    } else if (name == QLatin1String("DOWNLOAD")) {
        replaced(link, QStringLiteral("DOWNLOAD,") + arg + CR);
    } else if (name == QLatin1String("MAKEINI")) {
        rec.ConfigReceived = 0;
        atOnce(link, QStringLiteral("MAKEINI") + CR);
    } else if (name == QLatin1String("CCL")) {
        rec.CclReceived = 0;
        atOnce(link, QStringLiteral("CCL,") + arg + CR);
    } else if (name == QLatin1String("GCF")) {
        rec.GcfReceived = 0;
        atOnce(link, QStringLiteral("GCF") + CR);
    } else if (name == QLatin1String("CCF")) {
        rec.CcfReceived = 0;
        atOnce(link, QStringLiteral("CCF,") + arg + CR);
    } else if (name == QLatin1String("CLEARLOGCOMMAND")) {
        queued(link, QStringLiteral("CLEARLOG") + CR);
    } else if (name == QLatin1String("DIR")) {
        rec.DirectoryLines.SetMaxSize(kDirectorySlots);
        rec.DirectoryLines.Clear();
        queued(link, QStringLiteral("DIR") + CR);
        rec.DirectoryComplete = 0;
    } else if (name == QLatin1String("ID")) {
        rec.IdReceived = 0;
        replaced(link, QStringLiteral("ID") + CR);
    } else if (name == QLatin1String("TIME")) {
        // Nothing to send: the name only marks a time reply as awaited.
    } else if (name == QLatin1String("SETDATE")) {
        replaced(link, QStringLiteral("TIME,") + arg + CR);
    } else if (name == QLatin1String("GETTIME")) {
        queued(link, QStringLiteral("TIME") + CR);
    } else if (name == QLatin1String("SETPERIOD")) {
        if (raptor)
            appended(link, QStringLiteral("PERIOD") + arg + CR);
        else
            atOnce(link, CR + LF + QStringLiteral("LOG,") + arg + CR);
    } else if (name == QLatin1String("SETDELAY")) {
        if (raptor)
            appended(link, QStringLiteral("STARTDELAY ") + arg + CR);
        else
            atOnce(link, CR + LF + QStringLiteral("LOG,,") + arg + CR + LF);
    } else if (name == CR + LF) {
        replaced(link, CR + CR);
    } else if (name == QLatin1String("DUMPCFG")) {
        replaced(link, QStringLiteral("DUMPCFG") + arg + CR + LF);
    } else if (name == QLatin1String("LOG")) {
        replaced(link, QStringLiteral("LOG") + arg + CR + LF);
    } else if (name == QLatin1String("BAUD")) {
        const QString rateText = baudArgument(arg);
        const int rate = acceptedBaudRate(rateText);
        // The port keeps its rate until the command has left; the reply parser switches it.
        if (rate != 0) {
            replaced(link, QStringLiteral("BAUD,") + rateText + CR);
            rec.BaudRate = rate;
        }
    } else {
        queued(link, cmd + arg + CR);
    }
    return true;
}

} // namespace qm
