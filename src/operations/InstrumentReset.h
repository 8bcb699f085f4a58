#pragma once
// Resetting an unresponsive instrument by holding a serial break on its line for a number of
// seconds. The reset works on the port of the active data window: an open port is used as it
// is; a closed one is opened at 9600 baud for the reset only and closed again.
//
// The countdown has its own cancel: its Stop button, or the window going away, cancels this
// reset and nothing else, and no other dialog's answer can end it. A break that cannot be set
// is reported and ends the reset at once: nothing is counted down and no connection is offered
// for a reset that did not happen.
#include <QString>
#include <QStringList>

#include <functional>

namespace qm {

// The countdown window of a reset: a title, a bar from 0 to the duration, a message and a Stop
// button that calls InstrumentReset::cancel.
class ResetCountdown {
public:
    virtual ~ResetCountdown();
    virtual void begin(const QString& title, qint64 maximum) = 0;
    virtual void update(qint64 value, const QString& message) = 0;
    virtual void end() = 0;
};

// How the reset dialog opens for the active window's slot (-1 when there is none).
struct ResetDialogSetup {
    QStringList ports;       // the serial ports found, "Com n" with the device
    int selected = -1;       // the entry shown: the active window's port, else the last one used
    QString portLabel;       // "Open Port:" (its port is in use, the list disabled) or "Port to Reset:"
    bool portListEnabled = true;
    QString duration = QStringLiteral(" 90");
};
ResetDialogSetup PrepareResetDialog(int slot);

enum class ResetOutcome {
    LineBusy,      // another exchange holds the window's line (the refusal shown; nothing done)
    PortNotOpened, // the chosen port could not be opened (reported; the dialog stays)
    BreakRefused,  // the port would not hold a break (reported; nothing else happened)
    PortLost,      // the port went away during the countdown (reported)
    Stopped,       // Stop was pressed or the reset was cancelled
    Completed,     // the break was held for the whole duration
};

class InstrumentReset {
public:
    // The slot of the active data window; a slot outside 0-5 resets through a port of its own.
    explicit InstrumentReset(int slot);

    // Opens the port when needed, holds the break for the duration (whole seconds read from
    // durationText) while the countdown runs, releases it and restores the port. hideDialog is
    // called as the countdown begins. The reset holds the window's line all the while; the
    // line's owner cancels it as the countdown's Stop does.
    ResetOutcome run(const QString& portText, const QString& durationText, ResetCountdown& countdown,
                     const std::function<void()>& hideDialog = {});

    // The countdown's own cancel token.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    // After a completed reset: asks whether to connect now, and shows the connect dialog of the
    // window on "Connect". True when the operator chose to connect.
    bool offerConnection();

private:
    int slot_;
    bool cancelled_ = false;
};

} // namespace qm
