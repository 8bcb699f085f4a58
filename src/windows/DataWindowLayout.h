#pragma once
// Where a data window's main areas go when it is shown or resized: the graph frame with the
// chart, the channel panel at its right, the status bar at the bottom, and the buttons and the
// calibration-source box at the frame edges. Plain arithmetic in twips of the client area (its
// origin top left), so that it is tested without a window.
#include "foundation/QuestionBoxLayout.h"

#include <optional>

namespace qm {

// Designed measures (twips).
inline constexpr int kGraphFrameTop = 400;      // below the row of command buttons
inline constexpr int kChannelFrameWidth = 1335; // the channel panel
inline constexpr int kMinLayoutHeight = 1000;   // at or below, the window keeps its last layout

struct DataWindowLayoutInput {
    int clientWidth = 0;   // SW
    int clientHeight = 0;  // SH
    int graphTop = kGraphFrameTop;
    int channelWidth = kChannelFrameWidth;
    bool channelVisible = false;
    int closeFileWidth = 0;     // "Close File" button
    int closeChannelWidth = 0;  // "Hide Channels" button, inside the panel
    int channelOpenWidth = 0;   // "Show Channels" button, inside the graph frame
    int calSourceWidth = 0;     // calibration-source box
    // The status bar is shown (an instrument is connected); the graph frame then ends above it
    // instead of running on underneath it.
    bool statusVisible = false;
    int statusHeight = 0;
};

struct DataWindowLayout {
    TwipsRect graphFrame;    // in the client area
    TwipsRect chart;         // in the graph frame
    TwipsRect channelFrame;  // in the client area (meaningful while the panel is visible)
    int closeFileLeft = 0;   // in the client area
    int closeChannelLeft = 0; // in the channel panel
    int channelOpenLeft = 0; // in the graph frame (while the panel is hidden)
    TwipsRect statusBar;     // in the client area
    int calSourceLeft = 0;   // in the graph frame, at its top
};

// Nothing when the client area is 1000 twips high or less, or no wider than the channel panel:
// a minimised or very small window keeps its last layout.
std::optional<DataWindowLayout> LayOutDataWindow(const DataWindowLayoutInput& in);

} // namespace qm
