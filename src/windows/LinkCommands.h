#pragma once
// The data window's commands on its instrument link: connect, disconnect (with the offer to put
// the instrument to sleep first), start, stop, start-or-stop, sleep or wake, and calibrate. They
// hold no widgets: every instrument command goes through the one command sender, every question
// and refusal through the interaction interface, and what they need of the window itself (the
// connect dialog, a new window, the recording, the calibration workbench) through
// LinkCommandWindow, which the data window implements. The terminal window's menus call the
// same commands of its data window. Each asks the owner of the window's line first
// (AskLineOwner), so that none of them cuts into a long exchange that runs on it.
#include <QString>

namespace qm {

// The questions and refusals, as the operator reads them.
inline const QString kReplaceConnectionQuestion = QStringLiteral(
    "There is already an active connection in this window.  Do you wish to replace the current connection "
    "in this window, or keep this connection and open a new window?");
inline const QString kSleepNotConfirmedQuestion =
    QStringLiteral("The instrument did not confirm the sleep command.  Disconnect anyway?");
inline const QString kCalibrationWarning = QStringLiteral(
    "Calibration of instruments requires special equipment and procedures.  For information about how to "
    "perform calibrations, please contact Orvik.  Do you really want to proceed with calibration?");
inline const QString kCalibrationNeedsTypeMessage = QStringLiteral(
    "Calibration cannot proceed because no calibration file is loaded to specify the instrument type.");
inline const QString kCalibrateUnconnectedQuestion = QStringLiteral(
    "No instrument is connected, so only limited functions will be available.  Do you wish to connect now?");
inline const QString kCalibrateAsleepMessage =
    QStringLiteral("The instrument is asleep.  Wake it before starting the calibration.");
inline const QString kNoMoreDataWindowsMessage = QStringLiteral("Can not open more data windows.");

// "Put the <type name> to sleep before disconnecting?"
QString SleepBeforeDisconnectQuestion(const QString& typeName);

// How long a disconnect waits for the instrument to confirm that it sleeps (milliseconds).
inline constexpr qint64 kSleepConfirmWaitMs = 3000;

// What the link commands need of their data window.
class LinkCommandWindow {
public:
    virtual ~LinkCommandWindow();

    // The window's slot 0-5.
    virtual int slot() const = 0;

    // Shows the connect dialog for this window, modally, and returns when it closes. With
    // loadCalibration the dialog's "Load Calibration From Instrument" box is ticked first;
    // otherwise it stays as it is. Afterwards the window record's Connected says whether a
    // connection exists, and DialogResult is -1 when the operator cancelled the dialog (an
    // implementation that cannot show the dialog must leave -1).
    virtual void showConnectDialog(bool loadCalibration) = 0;

    // Takes the first free slot for a new data window, shows it and gives it the focus; the new
    // window is not connected. Its slot, or -1 when six windows are open (nothing is shown then:
    // the command tells the operator).
    virtual int openNewWindow() = 0;

    // Whether Start (rather than Stop) is the button the window shows (the state display
    // decides; StartStop follows the button, not the state).
    virtual bool startButtonVisible() const = 0;

    // Whether a calibration workbench is attached to this window.
    virtual bool hasCalWindow() const = 0;

    // Stops the window's recording; with quiet false it first asks about unsaved data and data
    // still arriving. -1 when the operator cancelled (nothing closed).
    virtual int closeLogFiles(bool quiet) = 0;

    // Shows the calibration workbench modeless, a fresh one unless it is visible already; it
    // attaches itself to the active data window. Failures are not reported.
    virtual void showCalibrationWorkbench() = 0;

    // The busy pointer over the window.
    virtual void setBusy(bool busy) = 0;
};

// Connects this window; when its port is already open, asks whether to replace the connection
// or open a new window (which is not connected by this command).
void ConnectCommand(LinkCommandWindow& window);

// Offers to put an awake instrument to sleep, waits up to 3 s for it to confirm, asks whether to
// disconnect anyway when it does not, then closes the port. Leaves DialogResult 1 when the port
// was closed or was not open, 0 after "No" to the sleep offer, and -1 when the operator kept the
// connection (a window being closed then stays open); returns DialogResult.
int DisconnectCommand(LinkCommandWindow& window);

// Start when the window shows its Start button, else Stop.
void StartStopCommand(LinkCommandWindow& window);

// Connects first while the window is not connected (the dialog is shown again until a
// connection exists or it is cancelled), then sends START. True when START was sent.
bool StartCommand(LinkCommandWindow& window);

// Sends STOP. True when it was sent.
bool StopCommand(int slot);

// Sends the instrument to sleep, or wakes a sleeping one. True when it was sent.
bool SleepCommand(int slot);

// The checks and questions before the calibration workbench opens, then opens it.
void CalibrateCommand(LinkCommandWindow& window);

} // namespace qm
