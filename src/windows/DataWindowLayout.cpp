#include "windows/DataWindowLayout.h"

namespace qm {

std::optional<DataWindowLayout> LayOutDataWindow(const DataWindowLayoutInput& in)
{
    const int sw = in.clientWidth;
    const int sh = in.clientHeight;
    if (sh <= kMinLayoutHeight || in.channelWidth >= sw)
        return std::nullopt;
    DataWindowLayout out;
    // The status bar sits on the bottom edge; while it shows, the frame stops at its top so
    // that the chart's lowest part (the time axis) is not hidden under it.
    const int bottom = in.statusVisible ? sh - in.statusHeight : sh;
    out.graphFrame.left = 0;
    out.graphFrame.top = in.graphTop;
    out.graphFrame.height = bottom - in.graphTop;
    out.chart = TwipsRect{0, 0, 0, out.graphFrame.height};
    out.closeFileLeft = sw - in.closeFileWidth;
    out.closeChannelLeft = in.channelWidth - in.closeChannelWidth;
    if (!in.channelVisible) {
        out.graphFrame.width = sw;
        out.chart.width = sw;
        out.channelOpenLeft = sw - in.channelOpenWidth;
    } else {
        out.graphFrame.width = sw - in.channelWidth;
        out.channelFrame = TwipsRect{out.graphFrame.left + out.graphFrame.width, out.graphFrame.top, in.channelWidth,
                                     out.graphFrame.height};
        out.chart.width = out.graphFrame.width;
        out.channelOpenLeft = out.graphFrame.width - in.channelOpenWidth;
    }
    out.statusBar = TwipsRect{0, sh - in.statusHeight, sw, in.statusHeight};
    out.calSourceLeft = sw - in.channelWidth - in.calSourceWidth;
    return out;
}

} // namespace qm
