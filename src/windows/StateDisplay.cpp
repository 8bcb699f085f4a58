#include "windows/StateDisplay.h"

#include "foundation/DayCount.h"
#include "link/WindowLink.h"

#include <utility>

namespace qm {

QString StateText(int32_t state, int countdown)
{
    switch (state) {
    case StateUnknown:
        return QStringLiteral("unknown");
    case StateNoConnection:
        return QStringLiteral("No Connection");
    case StateStarting: {
        // A non-negative count keeps the blank where its sign would stand.
        const QString n = countdown < 0 ? QString::number(countdown) : QLatin1Char(' ') + QString::number(countdown);
        return QStringLiteral("Starting:") + n + QStringLiteral(" s");
    }
    case StateSampling:
        return QStringLiteral("Sampling");
    case StateStopped:
        return QStringLiteral("Stopped");
    case StateSleeping:
        return QStringLiteral("Sleeping");
    case StateWaking:
        return QStringLiteral("Waking");
    case StateDownloading:
        return QStringLiteral("Downloading");
    case StatePending:
    case StateStopPending:
    case StateStartPending:
        return QStringLiteral("Pending");
    case StateNoData:
        return QStringLiteral("No Data");
    case StateOpenShutter:
        return QStringLiteral("Open Shutter");
    case StateCloseShutter:
        return QStringLiteral("Close Shutter");
    default:
        return QString();
    }
}

StateDisplay::StateDisplay(Clock clock) : clock_(std::move(clock)) {}

double StateDisplay::now() const
{
    return clock_ ? clock_() : LinkNow();
}

bool StateDisplay::update(WindowRecord& rec, const StateDisplayInputs& in, bool force)
{
    WindowStateView& v = view_;

    // Saving needs something received and a chart that shows it; checked on every call.
    v.saveEnabled = in.chartVisible && rec.DataCollected != 0;

    // Timing rules.
    const double t = now();
    if (rec.ShownState == StateStopPending && rec.State == StateSampling) {
        // Records still arriving right after a STOP would flash "Sampling" before the
        // instrument has read the command: keep "Pending" for a while.
        if (t < rec.CommandTime + kStopHoldSeconds / kSecondsPerDay)
            return false;
    } else if (rec.ShownState == StateStartPending &&
               (rec.State == StateStartPending || rec.State == StateStopped)) {
        // Nothing has confirmed the START yet ("Stopped" is the instrument's echo of an
        // earlier stop): keep "Pending" until the silence rule gives up on it.
        if (t < rec.LastActivityTime + kSilenceSeconds / kSecondsPerDay)
            return false;
        rec.State = StateNoData;
    } else if (rec.State != StateNoConnection && rec.State != StateSleeping &&
               t > rec.LastActivityTime + kSilenceSeconds / kSecondsPerDay) {
        rec.State = StateNoData;
    }

    const int32_t state = rec.State;
    if (!force && state == rec.ShownState && state != StateStarting)
        return false;

    v.sleepCaption = QStringLiteral("Sleep");
    v.startButtonEnabled = true;
    v.stopButtonEnabled = true;

    const auto setInstrumentItems = [&v](bool on) {
        v.samplingOptionsEnabled = on;
        v.dateTimeEnabled = on;
        v.transferEnabled = on;
        v.startStopEnabled = on;
        v.baudEnabled = on;
    };
    switch (state) {
    case StateStarting:
    case StateSampling:
    case StateStopped:
    case StateWaking:
    case StateDownloading:
    case StatePending:
    case StateStopPending:
    case StateStartPending:
    case StateNoData:
        setInstrumentItems(true);
        break;
    default:
        break; // the other states leave them as they were
    }

    switch (state) {
    case StateUnknown:
    case StateNoConnection:
    case StateStopped:
    case StateWaking:
    case StateDownloading:
    case StateNoData:
        v.statusText = StateText(state, rec.StartCountdown);
        v.startButtonVisible = true;
        break;
    case StateStarting:
    case StateSampling:
        v.statusText = StateText(state, rec.StartCountdown);
        v.startButtonVisible = false;
        break;
    case StateSleeping:
        v.statusText = StateText(state, rec.StartCountdown);
        v.startButtonVisible = true;
        v.startButtonEnabled = false;
        v.stopButtonEnabled = false;
        v.sleepCaption = QStringLiteral("Wake");
        setInstrumentItems(false);
        break;
    case StatePending:
    case StateStopPending:
    case StateStartPending:
        v.statusText = StateText(state, rec.StartCountdown);
        v.startButtonEnabled = false;
        v.stopButtonEnabled = false;
        break;
    case StateOpenShutter:
    case StateCloseShutter:
        v.statusText = StateText(state, rec.StartCountdown);
        break;
    default:
        break; // no text of its own: everything stays as shown
    }

    // Taken from the buttons as they stand now, before the download lock below.
    v.startStopEnabled = (!v.startButtonVisible && v.stopButtonEnabled) || (v.startButtonVisible && v.startButtonEnabled);
    v.stopButtonVisible = !v.startButtonVisible;
    v.startStopCaption = v.startButtonVisible ? QStringLiteral("Start") : QStringLiteral("Stop");

    // A cast download locks the window for as long as it runs. The window's own flag says so:
    // the state leaves "Downloading" while the download runs (it shows "Stopped" before the
    // first record and "No Data" after a silence), which would hand Connect, the instrument
    // dialogs and the menus back in the middle of a download.
    const bool downloading = rec.Downloading != 0;
    v.fileMenuEnabled = !downloading;
    v.helpMenuEnabled = !downloading;
    v.instMenuEnabled = !downloading;
    v.graphMenuEnabled = !downloading;
    v.startButtonEnabled = state != StateSleeping && !downloading;
    v.stopButtonEnabled = state != StateSleeping && !downloading;
    v.connectButtonEnabled = !downloading;

    if (!in.portOpen) {
        v.transferEnabled = false;
        v.samplingOptionsEnabled = false;
        v.startStopEnabled = false;
        v.dateTimeEnabled = false;
        v.baudEnabled = false;
    }
    v.sleepEnabled = in.portOpen;
    v.disconnectEnabled = in.portOpen;
    v.instStatusEnabled = in.portOpen;

    v.livePanelsEnabled = state == StateSampling;
    v.statusBarVisible = rec.Connected != 0;

    rec.ShownState = state;
    return true;
}

} // namespace qm
