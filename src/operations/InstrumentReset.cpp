/*
 * Resets an instrument by holding a break on its serial port for a chosen number of seconds. The
 * dialog setup offers the ports; the run then takes the line, opens the port if it was closed,
 * raises the break, counts down and puts the port back as it found it. Stopping works through a
 * flag that the countdown loop looks at on each pass. Connecting afterwards is a separate question
 * to the operator.
 */
#include "operations/InstrumentReset.h"

#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Ports.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr int kResetBaud = 9600;
// The spare record slot, which no window uses: a reset without a window opens its port there.
constexpr int kNoWindowSlot = kRecordSlots - 1;
constexpr qint64 kCountdownStepMs = 100;

bool windowSlot(int slot) { return slot >= 0 && slot < kWindowSlots; }

} // namespace

ResetCountdown::~ResetCountdown() = default;

ResetDialogSetup PrepareResetDialog(int slot)
{
    ResetDialogSetup setup;
    QList<int> numbers;
    for (const PortInfo& p : ListPorts()) {
        if (p.present && PortExists(p.number)) {
            numbers << p.number;
            setup.ports << PortDisplayName(p.number);
        }
    }
    // Positions in numbers match those in setup.ports only until the prepend further down; a port
    // number of 0 or less counts as not found.
    const auto indexOf = [&](int number) { return number > 0 ? int(numbers.indexOf(number)) : -1; };
    // Later choices override earlier ones: the first port, then the stored one, then the port of
    // the window itself.
    if (!numbers.isEmpty())
        setup.selected = 0;
    const int stored = indexOf(PortNumberFromText(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port"))));
    if (stored >= 0)
        setup.selected = stored;
    if (windowSlot(slot)) {
        const int active = indexOf(WindowRecords(slot).PortNumber);
        if (active >= 0)
            setup.selected = active;
    }
    const bool open = windowSlot(slot) && LinkFor(slot).portOpen();
    setup.portLabel = open ? QStringLiteral("Open Port:") : QStringLiteral("Port to Reset:");
    setup.portListEnabled = !open;
    if (open && WindowRecords(slot).PortNumber > 0 && indexOf(WindowRecords(slot).PortNumber) < 0) {
        // The window's port is in use by this program, so the probe may not list it.
        setup.ports.prepend(PortDisplayName(WindowRecords(slot).PortNumber));
        // The prepended name has no partner in numbers, so the index is set directly; looking it
        // up here would be one short.
        setup.selected = 0;
    }
    return setup;
}

InstrumentReset::InstrumentReset(int slot) : slot_(slot) {}

ResetOutcome InstrumentReset::run(const QString& portText, const QString& durationText, ResetCountdown& countdown,
                                  const std::function<void()>& hideDialog)
{
    const int s = windowSlot(slot_) ? slot_ : kNoWindowSlot;
    // The lease is a local, so the line stays held through the countdown and the port's restoring,
    // and is released on every return.
    const LineOwner::Lease lease = LinkFor(s).owner().begin(LineOperation::ResetCountdown, [this] {
        cancelled_ = true;
        return false; // the countdown ends at its next pass
    });
    if (!lease) {
        ShowError(LineRefusal(s, LineAction::LongOperation));
        return ResetOutcome::LineBusy;
    }
    // A port that is already open is used as it stands: the chosen port text and the reset baud
    // rate apply only when it has to be opened here.
    const bool wasOpen = LinkFor(s).portOpen();
    if (!wasOpen) {
        QString error;
        if (OpenPort(s, PortNumberFromText(portText), kResetBaud, error) != 0) {
            ShowError(QStringLiteral("Could not open port; ") + error + QStringLiteral("."));
            return ResetOutcome::PortNotOpened;
        }
    }
    // Puts the port back as it was; a port this reset opened is closed unless a connection has
    // taken it over meanwhile.
    const auto restorePort = [&] {
        if (!wasOpen && LinkFor(s).portOpen() && WindowRecords(s).Connected == 0)
            ClosePort(s);
    };

    // Halves go to the even number, so "2.5" gives 2 and "3.5" gives 4. The value is bounded
    // before the cast, because converting a double outside the qint64 range is undefined.
    const double seconds = RoundHalfEven(Val(durationText.trimmed()));
    const qint64 duration = std::isfinite(seconds) ? static_cast<qint64>(qBound(-1e9, seconds, 1e9)) : 0;
    countdown.begin(QStringLiteral("Resetting ") + InstTypeName(windowSlot(slot_) ? WindowRecords(slot_).InstType : TypeUnknown),
                    duration);
    countdown.update(0, QString());
    if (hideDialog)
        hideDialog();

    if (!LinkFor(s).port().setBreakEnabled(true)) {
        // The reason is read before the port may be closed, and the message is shown only after
        // the countdown has ended and the port is restored.
        const QString why = LinkFor(s).port().errorString();
        countdown.end();
        restorePort();
        ShowError(QStringLiteral("Could not hold a break on the port") + (why.isEmpty() ? QString() : QStringLiteral("; ") + why) +
                  QStringLiteral(".  The instrument was not reset."));
        return ResetOutcome::BreakRefused;
    }

    const qint64 start = waitClock().nowMs();
    bool lost = false;
    for (;;) {
        const double elapsed = double(waitClock().nowMs() - start) / 1000.0;
        // With a duration of 10 and 3.4 s elapsed this shows 6 remaining (6.6 rounded down) and 3
        // elapsed. On the last pass the difference can be just below zero, which would round down
        // to -1, hence the lower limit of 0.
        const double remaining = std::max(0.0, std::floor(double(duration) - elapsed));
        countdown.update(static_cast<qint64>(std::floor(elapsed)),
                         NumberToText(remaining) + QStringLiteral(" seconds remaining"));
        // Tested after the update, so the final state is still shown. A negative duration ends on
        // the first pass; a duration of 0 still waits one step. A stop is looked at before the
        // port, so stopping by closing the window is not reported as a lost port.
        if (!(elapsed <= double(duration)) || cancelled_)
            break;
        if (!LinkFor(s).portOpen()) {
            lost = true;
            break;
        }
        waitUntil([this] { return cancelled_; }, kCountdownStepMs);
    }

    // The break has to be released before the port is handed back, since a port that was open
    // beforehand stays open and could send nothing while it is held.
    if (LinkFor(s).portOpen())
        LinkFor(s).port().setBreakEnabled(false);
    countdown.end();
    restorePort();
    if (lost) {
        ShowError(QStringLiteral("The port was closed during the reset."));
        return ResetOutcome::PortLost;
    }
    return cancelled_ ? ResetOutcome::Stopped : ResetOutcome::Completed;
}

bool InstrumentReset::offerConnection()
{
    const int answer = AskUser(QStringLiteral("Would you like to connect to the instrument now?  Note that after reset the "
                                              "instrument may require up to 2 minutes to scan its log memory before it "
                                              "will respond to connection attempts."),
                               QStringLiteral("Connect"), QStringLiteral("No"), QString(), 1, windowSlot(slot_) ? slot_ : -1);
    if (answer != 1)
        return false;
    if (windowSlot(slot_))
        LinkFor(slot_).hooks().showConnectDialog(slot_);
    // Also true for a reset without a window, where no connect dialog has been opened here; the
    // caller learns of the operator's wish only from this result.
    return true;
}

} // namespace qm
