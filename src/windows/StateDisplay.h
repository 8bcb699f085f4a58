#pragma once
// What a data window and its terminal window show of the instrument link, worked out from the
// window record alone: the state text, which of Start and Stop is shown, the captions of the
// Start/Stop and Sleep/Wake items, which commands are available, and the two timing rules of
// the link state (a STOP stays "Pending" for 4 s while data still arrive, and 11 s of silence
// turn any state but "No Connection" and "Sleeping" into "No Data"). The widgets only render
// the result. The clock is injected so that the timing rules can be driven by a test.
#include "link/Terminal.h"
#include "link/WindowRecord.h"

#include "foundation/InstrumentTypes.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qm {

// How long a STOP is shown as pending while records still arrive, and how long a silence lasts
// before the state becomes "No Data" (seconds).
inline constexpr double kStopHoldSeconds = 4;
inline constexpr double kSilenceSeconds = 11;

// The text shown for a state: "Starting:" and the countdown with the blank a non-negative
// number carries ("Starting: 12 s", "Starting:-3 s"). Empty for states that show no text of
// their own (14 and above, and below 0).
QString StateText(int32_t state, int countdown);

// What the state display reads besides the record.
struct StateDisplayInputs {
    bool portOpen = false;     // the window's serial port is open
    bool chartVisible = true;  // the window's chart is shown
};

class StateDisplay {
public:
    // The current date-time as a day count (the clock the link stamps its times with). Empty:
    // the link's clock.
    using Clock = std::function<double()>;

    explicit StateDisplay(Clock clock = {});

    // One update (every tick with force false, and forced right after a START or STOP is sent
    // and when the window is activated). May set the record's State to "No Data" and sets its
    // ShownState after a complete update. The Save items are worked out on every call; the
    // rest only when the state changed, the state is counting down, or force is set. Returns
    // true when the whole view was worked out again (render all of it), false when only
    // saveEnabled may have changed.
    bool update(WindowRecord& rec, const StateDisplayInputs& in, bool force);

    const WindowStateView& view() const { return view_; }

private:
    double now() const;

    Clock clock_;
    WindowStateView view_;
};

} // namespace qm
