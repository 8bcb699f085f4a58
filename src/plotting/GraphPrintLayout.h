#pragma once
// A printed graph page without a printer: the header lines above the chart (a title, the data
// and calibration files, the instrument and the date), the legend of the channels at the right,
// and the rectangle left for the chart; and the image formats a chart is exported in. Text
// widths come from the caller, so the page is laid out the same for a printer and for a test.
//
// The page is laid out in the device's own units (printer pixels). The first header line sits
// two line heights down; each line is centred and the chart starts below the last one, or at
// the top of the page when there is none. The legend's boxes start a fifth of the way down the
// page, one and a half lines apart, and the chart ends where the legend begins.
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace qm {

// What the operator chose in the printer options dialog.
struct GraphPrintOptions {
    bool portrait = true;
    bool keepAspect = false;
    bool showTitle = false;
    QString title;
    bool showDataFile = false;
    bool showCalFile = false;
    bool showInstrument = false;
    bool showDate = false;
    bool showTime = false;
    bool showLegend = false;
};

// One channel of the printed legend: its label and its colour (0x00BBGGRR).
struct PrintLegendEntry {
    QString text;
    qint32 colour = 0;
};

// What the page says about the data, taken from the data window the chart belongs to (the
// spectrum window's print takes its data window's).
struct GraphPrintSource {
    QString caption;        // the data window's caption
    QString rawFile;        // the loaded raw file; empty when none
    QString processedFile;  // the loaded processed file; empty when none
    QString calFile;        // the calibration's source file; empty when none
    // A live window: the instrument type's name and the serial number.
    QString liveTypeName;
    QString liveSerial;
    // A loaded file: its instrument type's name and serial number ("unknown" when none).
    QString fileTypeName;
    QString fileSerial;
    // The first channel label, whose text sets the line height.
    QString firstChannelLabel;
    // The channels whose rows are shown and switched on, in row order.
    QList<PrintLegendEntry> legend;
    // The window's channel panel is open (the dialog's "Legend" box starts checked).
    bool channelPanelOpen = false;
};

// The file line: "File: 'cast01.raw'" for a raw file, "File: cast01.dat" for a processed one,
// and " / Cal: 'x.cal'" (without " / " when alone) while no processed file is loaded. Empty when
// neither box is checked or there is nothing to name.
QString PrintFileLine(const GraphPrintOptions& options, const GraphPrintSource& source);
// The identification line: the instrument (type and serial of the live instrument or of the
// loaded file; a file's "unknown" serial is left out), then " / " and the date "dd MMM yyyy",
// with " HH:mm:ss" after it when the time is checked too.
QString PrintIdentificationLine(const GraphPrintOptions& options, const GraphPrintSource& source,
                                const QDateTime& now);

// The text as long as fits `room` (its end replaced by "..."); whole when it fits.
QString FitPrintedText(const QString& text, double room, const std::function<double(const QString&)>& width);

struct PrintedText {
    QString text;
    QPointF topLeft;
};
struct PrintedBox {
    QRectF box;
    qint32 colour = 0;
};

struct GraphPageLayout {
    double lineHeight = 0;
    QList<PrintedText> texts;   // header lines, then the legend's labels
    QList<PrintedBox> boxes;    // the legend's colour boxes
    // Where the chart goes: below the header lines, left of the legend, to the page's bottom.
    QRectF chartArea;
};

// Lays the page out. `page` is the printable area; `lineHeight` the printed text's line height;
// `width` measures a printed text. noLegend: the chart's print never has a legend (the
// spectrum's). A text wider than the page is shortened to fit it, and the legend never takes
// more than a third of the page's width.
GraphPageLayout LayOutGraphPage(const GraphPrintOptions& options, const GraphPrintSource& source, bool noLegend,
                                const QRectF& page, double lineHeight,
                                const std::function<double(const QString&)>& width, const QDateTime& now);

// The chart's rectangle in its area: the whole area, or with keepAspect the largest rectangle of
// the chart's width-to-height ratio, at the area's top and centred across it.
QRectF FitChartRect(const QRectF& area, const QSizeF& chartSize, bool keepAspect);

// ---- Export ----

enum class GraphImageKind { None, Bitmap, Svg, Pdf, Jpeg };

struct GraphExportFormat {
    GraphImageKind kind = GraphImageKind::None;
    int quality = -1;  // JPEG only
    QString extension; // without the dot
};

// The save dialog's format index (from 1; 0, never chosen, is a bitmap): 0 and 1 a bitmap, 2
// SVG, 3 PDF, 4 to 6 JPEG at quality 100, 50 and 25; any other writes nothing.
GraphExportFormat GraphExportFormatFor(int index);
// The last index chosen (App/"GraphicsExportType", default 0), and storing it (" 4").
int StoredGraphExportIndex();
void StoreGraphExportIndex(int index);
// The proposed export name: the save folder (with its separator) and the source's name without
// its extension (the loaded file's name, else the instrument's serial number).
QString GraphExportDefaultName(const QString& saveFolder, const QString& sourceName);

} // namespace qm
