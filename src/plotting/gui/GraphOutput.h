#pragma once
// What the operator takes away from a chart: a printed page, an image file, a copy on the
// clipboard. A data window and the spectrum window both use these for their own chart; the
// chart is given as its model and its size on the screen, and is drawn anew away from the
// screen (ChartPicture), so the window's chart, channel panel and legend stay as they are.
#include "plotting/GraphPrintLayout.h"

#include <QDateTime>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace qm {

class ChartModel;
class LiveChart;

// A chart to put out: its model and the size (device-independent pixels) and pixel ratio it has
// on the screen.
struct ChartOnScreen {
    const ChartModel* model = nullptr;
    QSize size;
    qreal devicePixelRatio = 1.0;
};
// The chart a LiveChart draws, as it is on the screen now.
ChartOnScreen ChartOf(const LiveChart& chart);

// Prints the chart on the current printer with the lines and the legend the operator picks in
// the printer options dialog. source describes the data (the spectrum window passes its data
// window's); noLegend: the page has no channel legend and the dialog's "Legend" box is disabled
// (the spectrum window). Without a default printer the error window says so and nothing is
// printed; a printer that fails shows its description. `now` is the time printed (tests).
void PrintGraph(const ChartOnScreen& chart, const GraphPrintSource& source, bool noLegend,
                const QDateTime& now = QDateTime());

// Exports the chart to a file the operator names in the save dialog (format index from
// App/"GraphicsExportType", stored back when chosen). sourceName: the data source's name
// (the loaded file, else the instrument's serial number), whose base name is proposed in the
// save folder. legend: the curves' legend is drawn in the file (a data window with its channel
// panel open). A write that fails is reported, naming the file, and leaves no file behind.
// True when a file was written.
bool ExportGraph(const ChartOnScreen& chart, const QString& sourceName, bool legend, QWidget* owner = nullptr);

// Writes the chart to `file` in the format of the index (GraphExportFormatFor). False with a
// description when the format writes nothing, the chart is too small or the write fails; a
// failed write leaves no file behind.
bool WriteGraphFile(const ChartOnScreen& chart, bool legend, int formatIndex, const QString& file, QString& error);

// Puts the chart on the clipboard as an image and as SVG.
void CopyGraphToClipboard(const ChartOnScreen& chart);

// The message of a printer that cannot be reached.
QString NoDefaultPrinterMessage();

// What a chart of no data window of its own (the spectrum window's) needs of the data window
// it belongs to, by that window's slot: what its printed page says about the data, and the
// name its exported file is proposed under. The data windows install both; until then a page
// carries no file, instrument or legend lines and the proposed name is empty.
struct GraphOutputWindows {
    std::function<GraphPrintSource(int slot)> printSource;
    std::function<QString(int slot)> sourceName;
};
GraphOutputWindows& graphOutputWindows();
// The same by slot, through the installed entries.
GraphPrintSource GraphPrintSourceOfSlot(int slot);
QString GraphSourceNameOfSlot(int slot);

} // namespace qm
