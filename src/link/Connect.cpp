#include "link/Connect.h"

#include "calibration/CalReminder.h"
#include "calibration/CalibrationData.h"
#include "foundation/OperatorText.h"
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/PathUtils.h"
#include "link/CommandSender.h"
#include "link/Ports.h"
#include "link/ReplyHelpers.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "link/Xmodem.h"

#include <QDateTime>
#include <QRegularExpression>

#include <optional>

namespace qm {

// ---- Do-nothing views and hooks -----------------------------------------------------------

ConnectView::~ConnectView() = default;
void ConnectView::setStatus(const QString&) {}
void ConnectView::setBaudText(const QString&) {}
void ConnectView::setPortText(const QString&) {}
void ConnectView::setInstrumentText(const QString&) {}
void ConnectView::setBusy(bool) {}
void ConnectView::updateStatus() {}
void ConnectView::enableChoices() {}
void ConnectView::clearLoadCalChoice() {}
bool ConnectView::isVisible() const { return false; }
void ConnectView::focusConnect() {}
void ConnectView::close() {}

ConnectHooks::~ConnectHooks() = default;
void ConnectHooks::showSearchStatus(int, const QString&) {}
void ConnectHooks::setCalibrationItemsEnabled(int, bool) {}
void ConnectHooks::updateCalSourceBox(int) {}
void ConnectHooks::configureGraphWindow(int) {}
bool ConnectHooks::selectCalibration(int) { return false; }
void ConnectHooks::showInstrumentStatus(int, const QString&, const QString&, const QString&, const QString&) {}

namespace {

std::function<QDateTime()> g_now;

// A command's word as one line: instrument text is single bytes.
QByteArray commandLine(const QString& word) { return word.toLatin1() + '\r'; }

QDateTime connectNow()
{
    return g_now ? g_now() : QDateTime::currentDateTime();
}

ConnectHooks& quietConnectHooks()
{
    static ConnectHooks hooks;
    return hooks;
}



bool stopped(int slot)
{
    return WindowRecords(slot).ConnectStatus == kConnectStopped;
}

std::function<bool()> stopTest(int slot)
{
    return [slot] { return stopped(slot); };
}

// The port the attempt opened is gone: the tick closed it when the device went away (and the
// window told the operator so), or it was never opened. Nothing can answer on it any more.
bool portGone(int slot)
{
    return !LinkFor(slot).portOpen();
}

// Waits on an open port end on Stop and as soon as the port is lost.
std::function<bool()> stopOrLostTest(int slot)
{
    return [slot] { return stopped(slot) || portGone(slot); };
}

// A command whose reply is no longer awaited (its wait timed out, was stopped or lost its port)
// is no longer pending, so that the window's later lines are not taken as its reply.
void forgetPending(WindowRecord& rec, InstCommand command)
{
    if (PendingCommandOf(rec) == command)
        rec.PendingCommand.clear();
}

// A command sent to a window that is not connected would open the connect dialog in the
// middle of this one's attempt.
bool linkUp(int slot)
{
    return !portGone(slot) && WindowRecords(slot).Connected != 0;
}

// Every way out of a probe or a connection lets instrument error lines be reported again.
struct ReportErrorsAgain {
    WindowLink& link;
    ~ReportErrorsAgain() { link.fReportErrors = true; }
};

void emptyReply(WindowRecord& rec)
{
    rec.ReplyLineCount = 0;
    rec.ReplyText.clear();
}

// The progress window of a calibration transfer, when the window shows one.
void progressMessage(WindowRecord& rec, const QString& text)
{
    if (rec.ShowProgress)
        interaction().progressSetMessage(text);
}

// The combined instruments' names: the model text of an identification names one of them.
bool namesCombinedInstrument(const QString& model)
{
    for (int code : {int(TypeMerlin), int(TypeOsprey), int(TypeRaptor)})
        if (model.contains(InstTypeName(code), Qt::CaseSensitive))
            return true;
    return false;
}

// The calibration read holds the line while it runs: as a step of the connection that hosts
// it, or on its own. Its stop is the connection's.
LineOwner::Lease beginCalibrationRead(int slot)
{
    LineOwner::Lease lease = LinkFor(slot).owner().begin(LineOperation::CalibrationRead, [slot] {
        WindowRecords(slot).ConnectStatus = kConnectStopped;
        return false;
    });
    if (!lease)
        ShowError(LineRefusal(slot, LineAction::LongOperation));
    return lease;
}

} // namespace

void setConnectHooks(int slot, ConnectHooks* hooks)
{
    if (slot >= 0 && slot < kRecordSlots)
        LinkFor(slot).setConnectHooks(hooks);
}

ConnectHooks& connectHooks(int slot)
{
    if (slot >= 0 && slot < kRecordSlots)
        if (ConnectHooks* hooks = LinkFor(slot).connectHooks())
            return *hooks;
    return quietConnectHooks();
}

void SetConnectDateClock(std::function<QDateTime()> now)
{
    g_now = std::move(now);
}

QString TempCalFileName(int slot)
{
    return GetTempFolder() + QStringLiteral("temp") + QString::number(InstanceNumber) + QLatin1Char('_')
        + QString::number(slot) + QStringLiteral(".cal");
}

int RemoveCutCalibrationWrites()
{
    // "temp" or "rptemp", the copy's number, "_", the window's slot, and ".cal" or ".bin".
    static const QRegularExpression names(QStringLiteral("(rp)?temp[0-9]+_[0-9]+\\.(cal|bin)"));
    int removed = 0;
    for (const QString& folder : TemporaryFolders())
        removed += RemoveCutOwnerOnlyWrites(folder, names);
    return removed;
}

QList<int> ListExistingPorts()
{
    // Every numbered device, those the system lists and those the "Ports" section maps alike;
    // ListPorts gives the newly listed ones their numbers first.
    QList<int> ports;
    for (const PortInfo& p : ListPorts())
        if (PortExists(p.number))
            ports << p.number;
    return ports;
}

// ---- Waiting for the outgoing text -------------------------------------------------------

WaitOutcome WaitForOutput(int slot, qint64 timeoutMs, const std::function<bool()>& cancelled)
{
    WindowLink& link = LinkFor(slot);
    if (timeoutMs < 0) {
        // The tick writes at least one character a tick; allow that for everything waiting,
        // and a few seconds for the port's own buffer.
        timeoutMs = 5000 + static_cast<qint64>(link.OutgoingText.size()) * kTickMs;
    }
    bool portGone = false;
    WaitOptions o;
    o.timeoutMs = timeoutMs;
    o.cancelled = [&] { return portGone || (cancelled && cancelled()); };
    const WaitOutcome r = waitUntil(
        [&] {
            if (!link.portOpen()) {
                // Nothing is written to a closed port: what waits would wait for ever.
                portGone = !link.OutgoingText.isEmpty();
                return link.OutgoingText.isEmpty();
            }
            return link.OutgoingText.isEmpty() && link.port().bytesToWrite() == 0;
        },
        o);
    return r;
}

// ---- Identification ----------------------------------------------------------------------

bool AutoDetectOnPort(int slot, int port, int baud, QString& errorText, ConnectView& view)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();
    ReportErrorsAgain again{link};
    link.fReportErrors = false;
    errorText.clear();

    if (link.portOpen())
        link.port().close();

    const QString searching = QStringLiteral(" Searching");
    view.setBaudText(QString::number(baud));
    view.setPortText(PortName(port));
    view.setStatus(searching);
    connectHooks(slot).showSearchStatus(slot, searching);

    rec.PortNumber = static_cast<int16_t>(port);
    if (OpenPort(slot, port, baud, errorText) != 0)
        return false;
    rec.BaudRate = baud;
    link.port().clearInput();
    rec.State = StateNoConnection;

    link.queueOutput(QByteArrayLiteral("\r\r") + commandLine(CommandWord(InstCommand::Id)));
    rec.IdReceived = 0;
    SetPending(rec, InstCommand::Id);
    emptyReply(rec);

    // The first second is always waited in full; an early answer is looked at afterwards.
    if (waitUntil({}, kProbeFirstWaitMs, stopOrLostTest(slot)) == WaitOutcome::Cancelled) {
        if (portGone(slot))
            forgetPending(rec, InstCommand::Id);
        return false;
    }
    if (rec.IdReceived)
        view.setStatus(QStringLiteral(" Found ") + rec.InstModel);

    // Up to 3 s from the query for the answer. An instrument that talks instead of answering
    // (it is sampling, or sends messages) is stopped and asked once more, with 3 s again.
    bool askedAgain = false;
    for (;;) {
        const WaitOutcome r = waitUntil(
            [&] { return rec.IdReceived || (!askedAgain && rec.State != StateNoConnection); },
            kProbeReplyWaitMs - (askedAgain ? 0 : kProbeFirstWaitMs), stopOrLostTest(slot));
        if (r == WaitOutcome::Done && rec.IdReceived)
            break;
        if (r == WaitOutcome::Cancelled) {
            if (portGone(slot))
                forgetPending(rec, InstCommand::Id);
            return false;
        }
        if (r == WaitOutcome::TimedOut) {
            rec.Connected = 0;
            return false;
        }
        askedAgain = true;
        rec.State = StateNoConnection;
        rec.IdReceived = 0;
        SetPending(rec, InstCommand::Id);
        emptyReply(rec);
        link.queueOutput(commandLine(CommandWord(InstCommand::Stop)) + commandLine(CommandWord(InstCommand::Id)));
    }

    rec.Connected = kTrue;
    rec.InstType = TypeFromName(rec.InstModel);
    link.fReportErrors = true;
    view.setInstrumentText(rec.InstModel);
    rec.FirmwareVersion = QStringLiteral("0");

    // A backscattering sensor names its firmware in its calibration listing; the others are
    // asked for it.
    if (!IsBrillon(rec.InstType))
        SendInstCommand(InstCommand::Ver, slot, QString());
    const WaitOutcome fw =
        waitUntil([&] { return Val(rec.FirmwareVersion) != 0; }, kFirmwareWaitMs, stopOrLostTest(slot));
    rec.PendingCommand.clear();
    if (fw == WaitOutcome::Cancelled) {
        // Stopped or lost before the probe finished: the window is not connected.
        rec.Connected = 0;
        return false;
    }
    return true;
}

bool ScanPorts(int slot, const ConnectChoices& choices, ConnectView& view)
{
    WindowRecord& rec = WindowRecords(slot);
    const QList<int> ports = choices.searchPorts.isEmpty() ? ListExistingPorts() : choices.searchPorts;
    for (int port : ports) {
        rec.PortNumber = static_cast<int16_t>(port);
        bool found = false;
        for (int baud : kSearchRates) {
            rec.BaudRate = baud;
            QString errorText;
            found = AutoDetectOnPort(slot, port, baud, errorText, view);
            if (stopped(slot))
                return false;
            if (found)
                break;
        }
        // Only this search's own probe counts: a port that could not be opened leaves the flag
        // as an earlier identification left it.
        if (found) {
            view.setStatus(QStringLiteral(" ") + rec.InstModel + QStringLiteral(" found"));
            view.setInstrumentText(rec.InstModel);
            rec.InstType = TypeFromName(rec.InstModel);
            return true;
        }
    }
    return false;
}

// ---- Reading the calibration -------------------------------------------------------------

bool LoadCalFromBRInstrument(int slot, ConnectView& view)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();
    const LineOwner::Lease lease = beginCalibrationRead(slot);
    if (!lease)
        return false;
    CalibrationDataClass& cal = rec.calibration();

    cal.Clear();
    view.setStatus(QStringLiteral(" Loading Calibration"));
    progressMessage(rec, QStringLiteral("Checking global data"));
    cal.DeviceType = rec.InstType;

    link.queueOutput(commandLine(CommandWordLower(InstCommand::Gcf)));
    SetPending(rec, InstCommand::Gcf);
    emptyReply(rec);
    rec.GcfReceived = 0;
    waitUntil([&] { return rec.GcfReceived != 0; }, kGcfWaitMs, stopOrLostTest(slot));
    if (!rec.GcfReceived) {
        forgetPending(rec, InstCommand::Gcf);
        return false;
    }

    const int channels = ChannelCount(rec.InstType);
    qint64 bar = 0;
    for (int n = 1; n <= channels; ++n) {
        const QString number = QString::number(n);
        view.setStatus(QStringLiteral(" Loading channel ") + number);
        if (rec.ShowProgress) {
            interaction().progressSetMessage(QStringLiteral(" Checking channel ") + number);
            bar = bar >= channels ? 0 : bar + 1;
            interaction().progressSetValue(bar);
        }

        const qint64 start = waitClock().nowMs();
        rec.CclReceived = 0;
        if (!linkUp(slot) || !SendInstCommand(InstCommand::Ccl, slot, number))
            return false;
        waitUntil([&] { return rec.CclReceived != 0; }, kChannelWaitMs, stopOrLostTest(slot));
        if (!rec.CclReceived) {
            forgetPending(rec, InstCommand::Ccl);
            return false;
        }

        if (rec.InstType == TypeBrillon6) {
            // Both listings of a channel share one limit from the channel's first command.
            rec.CcfReceived = 0;
            if (!linkUp(slot) || !SendInstCommand(InstCommand::Ccf, slot, number))
                return false;
            const qint64 left = std::max<qint64>(0, kChannelWaitMs - (waitClock().nowMs() - start));
            waitUntil([&] { return rec.CcfReceived != 0; }, left, stopOrLostTest(slot));
            if (!rec.CcfReceived) {
                forgetPending(rec, InstCommand::Ccf);
                return false;
            }
        }
    }
    cal.CheckAndUpdateAll();
    return true;
}

bool LoadCalFromRaptorInstrument(int slot, ConnectView& view)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();
    const LineOwner::Lease lease = beginCalibrationRead(slot);
    if (!lease)
        return false;
    CalibrationDataClass& cal = rec.calibration();

    view.setStatus(QStringLiteral(" Loading Calibration"));
    cal.Clear();

    // Every request starts the transfer afresh: a receiver left armed or half-way by an earlier
    // failed dump must not decide this one.
    emptyReply(rec);
    ResetDumpTransfer(slot);
    rec.ConfigReceived = 0;
    SetPending(rec, InstCommand::DumpCfg);
    link.queueOutput(commandLine(CommandWordLower(InstCommand::DumpCfg)));

    waitUntil([&] { return rec.ConfigReceived != 0; }, kImageWaitMs, stopOrLostTest(slot));
    const bool received = rec.ConfigReceived != 0;
    if (!received) {
        // Disarm the receiver: left armed, it would swallow every later line of the window.
        ResetDumpTransfer(slot);
        forgetPending(rec, InstCommand::DumpCfg);
    }

    // Nothing is written to a lost port; left queued, the text would only wait for the next one.
    if (!portGone(slot))
        link.queueOutput(commandLine(CommandWordLower(InstCommand::Power) + QLatin1Char('1')));
    cal.CheckAndUpdateAll();
    return received;
}

bool LoadCalFromMultiChannelInstrument(int slot, ConnectView& view)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();
    const LineOwner::Lease lease = beginCalibrationRead(slot);
    if (!lease)
        return false;
    CalibrationDataClass& cal = rec.calibration();

    cal.Clear();
    view.setStatus(QStringLiteral(" Loading Calibration"));
    progressMessage(rec, QStringLiteral("Loading calibration"));
    cal.DeviceType = rec.InstType;

    link.queueOutput(commandLine(CommandWordLower(InstCommand::MultiCcal)));
    SetPending(rec, InstCommand::MultiCcal);
    emptyReply(rec);

    waitUntil([&] { return rec.CalLoaded != 0; }, kCalTextWaitMs, stopOrLostTest(slot));
    if (!rec.CalLoaded) {
        // A listing that ends after the wait gave up must not mark a calibration loaded behind
        // the retry question.
        forgetPending(rec, InstCommand::MultiCcal);
        return false;
    }
    cal.CheckAndUpdateAll();
    return true;
}

// ---- Connecting --------------------------------------------------------------------------

void ConnectToInstrument(int slot, ConnectChoices& choices, ConnectView& view)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();
    ConnectHooks& hooks = connectHooks(slot);
    ReportErrorsAgain again{link};
    link.fReportErrors = false;

    view.setStatus(QStringLiteral(" Connecting to ") + rec.InstModel);
    link.queueOutput(commandLine(CommandWord(InstCommand::Stop)));

    // A port lost under the attempt ends it as a stop does: the window has told the operator,
    // and nothing more can be asked of the instrument.
    const auto endedEarly = [&] {
        if (portGone(slot))
            rec.ConnectStatus = kConnectStopped;
        return stopped(slot);
    };

    if (IsBrillon(rec.InstType) && IsShutterModel(rec.InstType, rec.InstConfig)) {
        // A shutter model closes its shutter on STOP; it takes commands again once it has.
        waitUntil({}, kShutterPauseMs, stopOrLostTest(slot));
        if (endedEarly())
            return;
        const auto moving = [&] { return rec.State == StateOpenShutter || rec.State == StateCloseShutter; };
        if (moving()) {
            view.setStatus(QStringLiteral("Waiting for shutter"));
            // Bounded: a shutter that never reports must not hold the connection for ever.
            waitUntil([&] { return !moving(); }, kShutterWaitMs, stopOrLostTest(slot));
            if (endedEarly())
                return;
        }
    }

    WaitForOutput(slot, -1, stopTest(slot));
    if (endedEarly())
        return;

    CalibrationDataClass& cal = rec.calibration();
    if (!choices.loadCalFromInstrument) {
        if (cal.DeviceType != rec.InstType) {
            if (rec.CalLoaded) {
                ShowError(QStringLiteral("The current calibration file type (") + InstTypeName(cal.DeviceType)
                          + QStringLiteral(") ") + QStringLiteral("does not match the detected instrument (")
                          + InstTypeName(rec.InstType) + QStringLiteral(").  ")
                          + QStringLiteral("Load an appropriate calibration file, or select the 'Load Calibration "
                                           "from Instrument' option."));
            } else {
                ShowError(QStringLiteral("No calibration file is loaded.  Load an appropriate calibration file, or "
                                         "select the 'Load Calibration from Instrument' option."));
            }
            rec.Connected = 0;
            rec.ConnectStatus = kConnectStopped;
            view.updateStatus();
            return;
        }
        if (!SerialNumbersMatch(rec.SerialNumber, cal.SerialNum)) {
            const int answer = AskUser(
                QStringLiteral("The connected instrument's serial number (") + rec.SerialNumber
                    + QStringLiteral(") does not match the currently loaded calibration (") + cal.SerialNum
                    + QStringLiteral(").  ") + QStringLiteral("Do you wish to select a different calibration?"),
                QStringLiteral("Select Cal"), QStringLiteral("Use Current"), QString(), 1, slot);
            if (answer == 1) {
                const bool chosen = hooks.selectCalibration(slot);
                // Unconnected, so that the dialog stays open for a new attempt.
                rec.Connected = 0;
                if (!chosen)
                    rec.ConnectStatus = kConnectStopped;
            }
        }
    } else {
        if (rec.SerialNumber.size() < 7 && namesCombinedInstrument(rec.InstModel)) {
            ShowError(QStringLiteral("The detected instrument has older firmware that does not support internal "
                                     "calibration data.  ")
                      + QStringLiteral("Use the Select Calibration File command under the File menu to load a "
                                       "suitable calibration."));
            rec.Connected = 0;
            rec.ConnectStatus = kConnectStopped;
            choices.loadCalFromInstrument = false;
            view.clearLoadCalChoice();
            view.updateStatus();
            return;
        }

        rec.CalLoaded = 0;
        cal.Clear();
        hooks.setCalibrationItemsEnabled(slot, false);
        cal.CalTime = QDateTime();
        cal.Changed = 0;

        bool loaded = false;
        // The read is a step of this connection; nothing else is let in after it.
        std::optional<LineOwner::Host> host(link.owner().host());
        if (IsBrillon(rec.InstType))
            loaded = LoadCalFromBRInstrument(slot, view);
        else if (IsRaptor(rec.InstType))
            loaded = LoadCalFromRaptorInstrument(slot, view);
        else if (IsHarrier(rec.InstType))
            loaded = LoadCalFromMultiChannelInstrument(slot, view);
        host.reset();
        rec.CalLoaded = loaded ? kTrue : 0;
        if (portGone(slot)) {
            rec.ConnectStatus = kConnectStopped;
            return;
        }

        // An old calibration (set, more than 180 days, past the serial number's reminder date)
        // reminds the operator to have the instrument calibrated.
        RemindIfCalibrationOld(cal, connectNow());

        if (rec.CalLoaded) {
            rec.DataCollected = 0;
            hooks.setCalibrationItemsEnabled(slot, true);
            hooks.updateCalSourceBox(slot);
            cal.SerialNum = rec.SerialNumber;
            cal.Label = rec.InstLabel;
            cal.ConfigNum = rec.InstConfig;
            // The window's own copy is the user's alone, whoever else may look into the
            // temporary folder, and nothing planted under its name is followed or opened.
            const QString temp = TempCalFileName(slot);
            if (SaveOwnerOnlyCopy(cal, temp))
                LastCalFile = cal.SavedFile();
        }
    }

    hooks.showInstrumentStatus(slot, InstTypeName(rec.InstType), rec.SerialNumber, QStringLiteral("Detected"),
                               rec.FirmwareVersion);
}

bool DoConnect(int slot, ConnectChoices& choices)
{
    ConnectView none;
    return DoConnect(slot, choices, none);
}

bool DoConnect(int slot, ConnectChoices& choices, ConnectView& view)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();

    // Every unsuccessful end: nothing the attempt asked is awaited any more (a late answer must
    // not be read as the reply of a command nobody waits for), and the attempt no longer runs.
    const auto attemptOver = [&] {
        rec.PendingCommand.clear();
        rec.ConnectStatus = kConnectStopped;
    };
    const auto closeAndEnd = [&] {
        ClosePort(slot);
        attemptOver();
        return false;
    };

    // The attempt holds the window's line. A stop (the window closing) is kept apart from
    // ConnectStatus as well, which a retry would otherwise set running again.
    bool stopAsked = false;
    const LineOwner::Lease lease = link.owner().begin(LineOperation::Connect, [&rec, &stopAsked] {
        stopAsked = true;
        rec.ConnectStatus = kConnectStopped;
        return false;
    });
    if (!lease) {
        ShowError(LineRefusal(slot, LineAction::Connect));
        return false;
    }

    for (;;) {
        if (stopAsked)
            return closeAndEnd();
        view.setBusy(true);
        rec.ConnectStatus = kConnectRunning;
        rec.Connected = 0;
        rec.InstType = TypeUnknown;
        view.updateStatus();
        view.setStatus(QStringLiteral("Connecting"));

        QString errorText;
        const bool identified = choices.search ? ScanPorts(slot, choices, view)
                                               : AutoDetectOnPort(slot, choices.port, choices.baud, errorText, view);
        if (!identified) {
            view.setBusy(false);
            if (stopped(slot))
                return closeAndEnd();
            if (choices.search) {
                ShowError(QStringLiteral("No instrument was detected."));
            } else if (link.portOpen()) {
                if (view.isVisible())
                    ShowError(QStringLiteral("No instrument was detected.  If an instrument is connected but asleep, ")
                              + QStringLiteral("it may connect on a second attempt.  If not, check your connections "
                                               "and be sure the port and baud rate are correct."));
                ClosePort(slot);
            } else if (!errorText.isEmpty()) {
                ShowError(QStringLiteral("Port ") + QString::number(choices.port) + QStringLiteral(" could not be opened. ")
                          + WithFullStop(errorText));
            }
            // Otherwise the port opened and was lost during the probe; the window has said so.
            break;
        }

        ConnectToInstrument(slot, choices, view);
        view.setBusy(false);
        if (stopped(slot))
            return closeAndEnd();
        view.enableChoices();
        if (rec.CalLoaded) {
            if (rec.Connected) {
                link.hooks().updateInstrumentMenu(slot);
                connectHooks(slot).configureGraphWindow(slot);
                view.close();
                return true;
            }
            break; // another calibration was selected: the dialog stays for a new attempt
        }
        link.hooks().beep();
        const int answer = AskUser(QStringLiteral("Some calibration information did not load properly.  Try again?"),
                                   QStringLiteral("Yes"), QString(), QStringLiteral("Cancel"), 1, slot);
        if (answer != 1)
            return closeAndEnd();
    }

    // The dialog stays for a new attempt and must not show this one as still running.
    attemptOver();
    view.updateStatus();
    if (view.isVisible())
        view.focusConnect();
    return false;
}

} // namespace qm
