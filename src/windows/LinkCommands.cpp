#include "windows/LinkCommands.h"

#include "calibration/CalibrationData.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/Ports.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "windows/StateDisplay.h"

#include <memory>

namespace qm {

namespace {

bool portOpen(int slot) { return LinkFor(slot).portOpen(); }

} // namespace

LinkCommandWindow::~LinkCommandWindow() = default;

QString SleepBeforeDisconnectQuestion(const QString& typeName)
{
    return QStringLiteral("Put the ") + typeName + QStringLiteral(" to sleep before disconnecting?");
}

void ConnectCommand(LinkCommandWindow& window)
{
    const int slot = window.slot();
    if (!AskLineOwner(slot, LineAction::Connect))
        return;
    if (portOpen(slot)) {
        const int answer = AskUser(kReplaceConnectionQuestion, QStringLiteral("This Window"),
                                   QStringLiteral("New Window"), kCancelCaption, 1, slot);
        if (answer == 0) {
            // The menu's New Window says so when six are open; so does this answer.
            if (window.openNewWindow() < 0)
                ShowError(kNoMoreDataWindowsMessage);
            return;
        }
        if (answer != 1)
            return;
    }
    window.showConnectDialog(false);
}

int DisconnectCommand(LinkCommandWindow& window)
{
    const int slot = window.slot();
    // A disconnection of its own already waiting for the sleep confirmation, or any other
    // exchange on the line, keeps the connection: a window being closed then stays open.
    if (!AskLineOwner(slot, LineAction::Disconnect)) {
        DialogResult = -1;
        return DialogResult;
    }
    DialogResult = 1;
    if (!portOpen(slot))
        return DialogResult;

    // A sleeping instrument needs no offer, and a port on which no instrument is connected (an
    // identification that was refused) cannot take a command: the sender would open the
    // connect dialog in the middle of the disconnection.
    if (WindowRecords(slot).State == StateSleeping || WindowRecords(slot).Connected == 0) {
        ClosePort(slot);
        return DialogResult;
    }

    const int answer = AskUser(SleepBeforeDisconnectQuestion(InstTypeName(WindowRecords(slot).InstType)), kYesCaption, kNoCaption,
                               kCancelCaption, 1, slot);
    DialogResult = answer;
    if (answer == -1)
        return DialogResult;
    if (answer == 0) {
        ClosePort(slot);
        return DialogResult;
    }

    // The wait holds the line: a second disconnection would send a second sleep command, which
    // wakes an instrument that has just gone to sleep. Closing the window ends the wait early,
    // though not before the sleep command has left the port whole.
    auto stop = std::make_shared<bool>(false);
    LineOwner::Lease lease = LinkFor(slot).owner().begin(LineOperation::SleepWait, [stop] {
        *stop = true;
        return false;
    });
    SendInstCommand(InstCommand::SetSleep, slot, QString());
    window.setBusy(true);
    // The serial-input timer runs during the wait and sees the instrument's "sleeping" message.
    // A line that goes away meanwhile ends the wait: there is nothing left to confirm.
    waitUntil([slot] { return WindowRecords(slot).State == StateSleeping || !portOpen(slot); }, kSleepConfirmWaitMs,
              [stop, slot] {
                  WindowLink& link = LinkFor(slot);
                  return *stop && link.OutgoingText.isEmpty() && link.port().bytesToWrite() == 0;
              });
    window.setBusy(false);
    lease.end();

    if (WindowRecords(slot).State != StateSleeping && portOpen(slot)) {
        if (AskUser(kSleepNotConfirmedQuestion, kYesCaption, kNoCaption, QString(), 0, slot) != 1) {
            DialogResult = -1;
            return DialogResult;
        }
    }
    ClosePort(slot);
    return DialogResult;
}

void StartStopCommand(LinkCommandWindow& window)
{
    if (window.startButtonVisible())
        StartCommand(window);
    else
        StopCommand(window.slot());
}

bool StartCommand(LinkCommandWindow& window)
{
    const int slot = window.slot();
    if (!AskLineOwner(slot, LineAction::Start))
        return false;
    while (WindowRecords(slot).Connected == 0) {
        window.showConnectDialog(false);
        if (DialogResult == -1)
            return false;
    }
    return SendInstCommand(InstCommand::Start, slot, QString());
}

bool StopCommand(int slot)
{
    // Beside a cast download the Stop button stops the download, as the cast window's own Stop
    // would; the download then stops the instrument itself.
    if (!AskLineOwner(slot, LineAction::Stop))
        return false;
    return SendInstCommand(InstCommand::Stop, slot, QString());
}

bool SleepCommand(int slot)
{
    // One command both ways: the sender wakes a sleeping instrument and puts an awake one to sleep.
    if (!AskLineOwner(slot, LineAction::Sleep))
        return false;
    return SendInstCommand(InstCommand::SetSleep, slot, QString());
}

void CalibrateCommand(LinkCommandWindow& window)
{
    const int slot = window.slot();
    const bool attached = window.hasCalWindow();
    if (!attached) {
        if (AskUser(kCalibrationWarning, kYesCaption, QString(), kNoCaption, -1, slot) != 1)
            return;
    }

    const InstrumentType type = WindowRecords(slot).calibration().DeviceType;
    if (!IsBrillon(type) && !IsRaptor(type)) {
        ShowError(kCalibrationNeedsTypeMessage);
        return;
    }

    if (!attached && WindowRecords(slot).Connected == 0) {
        const int answer = AskUser(kCalibrateUnconnectedQuestion, kYesCaption, kNoCaption, kCancelCaption, 1, slot);
        if (answer == -1)
            return;
        if (answer == 1) {
            window.showConnectDialog(true);
            if (DialogResult == -1)
                return;
        }
    } else if (WindowRecords(slot).State == StateSleeping) {
        ShowError(kCalibrateAsleepMessage);
        return;
    }

    if (!attached && window.closeLogFiles(false) == -1)
        return;

    window.showCalibrationWorkbench();
}

} // namespace qm
