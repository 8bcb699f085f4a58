/*
 * Collects what a window's print and export say about the origin of its data: files, calibration
 * and instrument come from the window record, the caption and channel legend from the window, with
 * the chart supplying missing legend colours.
 */
#include "windows/GraphOutputSource.h"

#include "foundation/InstrumentTypes.h"
#include "link/WindowRecord.h"
#include "windows/ChannelPanelModel.h"
#include "windows/DataWindowController.h"

#include <algorithm>

namespace qm {

GraphPrintSource GraphPrintSourceOf(DataWindowController& w)
{
    WindowRecord& rec = w.record();
    GraphPrintSource s;
    s.caption = w.view().caption();
    s.rawFile = rec.LogFiles[0].FileName;
    s.processedFile = rec.LogFiles[1].FileName;
    s.calFile = rec.calibration().SourceFile();
    s.liveTypeName = InstTypeName(static_cast<InstrumentType>(rec.InstType));
    s.liveSerial = rec.SerialNumber;
    s.fileTypeName = InstTypeName(rec.FileInfo.DeviceType);
    s.fileSerial = rec.FileInfo.Serial;
    s.firstChannelLabel = w.channelName(0);
    s.channelPanelOpen = w.view().channelViewOpen();
    const int rows = std::min(8, ChannelRowsShown(static_cast<InstrumentType>(rec.InstType)));
    for (int row = 0; row < rows; ++row) {
        if (!w.channelOn(row))
            continue;
        // Rows count from 0 and chart series from 1, so row 2 falls back to the line colour of
        // series 3 in group 1.
        qint32 colour = w.channelButtonColour(row);
        // A button not given its colour yet shows the curve's.
        if (colour < 0)
            colour = w.chart().style(1, row + 1).lineColour;
        s.legend.append({w.channelName(row), colour});
    }
    return s;
}

QString GraphSourceName(const WindowRecord& rec)
{
    if (!rec.LogFiles[0].FileName.isEmpty())
        return rec.LogFiles[0].FileName;
    if (!rec.LogFiles[1].FileName.isEmpty())
        return rec.LogFiles[1].FileName;
    // Nothing replaces an empty serial number, so with no file loaded the name can be empty.
    return rec.SerialNumber;
}

} // namespace qm
