/*
 * Takes a chart from the screen to a printed page, an image file or the clipboard. Each route
 * starts from a small record of the chart (its model, size and pixel ratio) and draws a
 * ChartPicture made from it, so the widget on the screen is not drawn on. The inner steps return
 * false with a message in an error string, and the outer functions show that message, so the
 * operator sees one box per failure. The slot lookups at the end go through a shared set of
 * callbacks that is filled elsewhere.
 */
#include "plotting/gui/GraphOutput.h"

#include "foundation/CommonSettings.h"
#include "foundation/FileDialogs.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "plotting/ChartModel.h"
#include "plotting/gui/ChartPicture.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/PrinterForm.h"
#include "plotting/gui/Printers.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QPrinter>
#include <QSaveFile>

#include <cmath>

namespace qm {

namespace {

// The fallback text for when the printer gives no reason of its own. An output file name means the
// page was going to a file, so the message names that file instead of the printer.
QString printerDescription(const QPrinter& printer, const QString& name)
{
    if (!printer.outputFileName().isEmpty())
        return QStringLiteral("The printed page could not be written to ") + WrapPathForMessage(printer.outputFileName())
               + QLatin1Char('.');
    return QStringLiteral("The printer \"") + name + QStringLiteral("\" could not print the page.");
}

// Prints one page; false with the printer's description when it failed.
bool printPage(const ChartOnScreen& chart, const GraphPrintSource& source, const GraphPrintOptions& o,
               bool noLegend, const QDateTime& now, QString& error)
{
    const CurrentPrinterState current = CurrentPrinter();
    QPrinter printer(QPrinter::HighResolution);
    printerAccess().select(printer, current.name);
    printer.setDocName(source.caption.isEmpty() ? QStringLiteral("Graph") : source.caption);
    // A printer that cannot turn its page prints it as it is.
    printer.setPageOrientation(o.portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    // Recorded before painting starts, so the chosen orientation stays even when the page then
    // fails.
    SetCurrentPrinterPortrait(o.portrait);

    QCPPainter painter;
    if (!painter.begin(&printer)) {
        error = printerDescription(printer, current.name);
        return false;
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Measured for the printer, not the screen, so that text widths and heights are in the same
    // device pixels as the page rectangle.
    const QFontMetricsF metrics(font, &printer);
    const QRectF page(0, 0, printer.width(), printer.height());
    const GraphPageLayout layout = LayOutGraphPage(
        o, source, noLegend, page, metrics.height(), [&](const QString& t) { return metrics.horizontalAdvance(t); },
        now);
    for (const PrintedBox& b : layout.boxes)
        painter.fillRect(b.box, ChartColour(b.colour));
    // The layout gives the top left corner of a text, but drawText takes its baseline, hence the
    // added ascent.
    for (const PrintedText& t : layout.texts)
        painter.drawText(QPointF(t.topLeft.x(), t.topLeft.y() + metrics.ascent()), t.text);
    // A printer that has run into trouble gets nothing more.
    const QString midPage = printerAccess().printerError(printer, current.name, false);
    if (!midPage.isEmpty()) {
        printer.abort();
        painter.end();
        error = midPage;
        return false;
    }

    // For example, a target 4500 pixels wide at 600 dpi becomes 4500 * 96 / 600 = 720 logical
    // pixels. A side under 250 device pixels there comes out below 40 and is refused as too small.
    const QRectF target = FitChartRect(layout.chartArea, QSizeF(chart.size), o.keepAspect);
    // The printed chart is laid out as if it were on a screen, then scaled onto the page.
    const QSize logical(int(std::floor(target.width() * kChartPictureDpi / printer.logicalDpiX())),
                        int(std::floor(target.height() * kChartPictureDpi / printer.logicalDpiY())));
    ChartPicture picture(*chart.model, logical, false);
    if (picture.tooSmall()) {
        printer.abort();
        painter.end();
        error = QStringLiteral("The page leaves no room for the graph: print fewer lines above it or a shorter legend.");
        return false;
    }
    picture.draw(painter, target);
    const bool ended = painter.end();
    // Asked only after the painter has ended, since ending is what finishes the job. The printer's
    // own message wins; the general one fills in when end() failed without a reason.
    error = printerAccess().printerError(printer, current.name, true);
    if (error.isEmpty() && !ended)
        error = printerDescription(printer, current.name);
    return error.isEmpty();
}

// The reason is optional and gets a full stop only if it lacks one: "Disk full" and "Disk full."
// both end the message the same way.
QString writeFailed(const QString& file, const QString& why)
{
    QString m = QStringLiteral("The graph could not be written to ") + WrapPathForMessage(file) + QLatin1Char('.');
    if (!why.isEmpty())
        m += QStringLiteral("  ") + why + (why.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    return m;
}

} // namespace

// The model is borrowed, not copied, so the chart must outlive the record. The size is in
// device-independent pixels: 800 x 600 at a ratio of 1.5 gives an image of 1200 x 900.
ChartOnScreen ChartOf(const LiveChart& chart)
{
    ChartOnScreen c;
    c.model = &chart.model();
    c.size = chart.plot()->size();
    c.devicePixelRatio = chart.plot()->devicePixelRatioF();
    return c;
}

QString NoDefaultPrinterMessage()
{
    return QStringLiteral("Cannot connect to the default printer.  Add a printer in the system's printer settings and "
                          "be sure a valid default printer is selected.");
}

void PrintGraph(const ChartOnScreen& chart, const GraphPrintSource& source, bool noLegend, const QDateTime& now)
{
    if (!chart.model)
        return;
    if (!DefaultPrinterAvailable()) {
        ShowError(NoDefaultPrinterMessage());
        return;
    }
    PrinterForm* form = LoadedPrinterForm(source.channelPanelOpen);
    if (!form)
        return;
    form->setWindowTitle(QStringLiteral("Print ") + source.caption);
    form->ShowLegendCheck->setEnabled(!noLegend);
    // DialogResult is shared, so it is reset first: a form closed without setting it leaves -1,
    // which counts as Cancel, and an earlier answer cannot start a print.
    DialogResult = -1;
    form->exec();
    if (DialogResult == -1)
        return;
    QString error;
    // An invalid time stands for the present moment; a caller can pass a fixed one instead.
    if (!printPage(chart, source, form->options(), noLegend, now.isValid() ? now : QDateTime::currentDateTime(), error))
        ShowError(error);
}

bool WriteGraphFile(const ChartOnScreen& chart, bool legend, int formatIndex, const QString& file, QString& error)
{
    const GraphExportFormat format = GraphExportFormatFor(formatIndex);
    if (format.kind == GraphImageKind::None || !chart.model) {
        error = QStringLiteral("The graph was not exported: the file type chosen is not one the program writes.");
        return false;
    }
    const ChartPicture picture(*chart.model, chart.size, legend);
    if (picture.tooSmall()) {
        error = QStringLiteral("The graph is too small to export.  Make its window larger and export it again.");
        return false;
    }
    // Written beside the file and put in its place only once whole: a failed write leaves
    // no partial file, and an existing file stays as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        error = writeFailed(file, out.errorString());
        return false;
    }
    bool written = false;
    switch (format.kind) {
    case GraphImageKind::Bitmap:
        written = picture.image(chart.devicePixelRatio).save(&out, "BMP");
        break;
    case GraphImageKind::Jpeg:
        written = picture.image(chart.devicePixelRatio).save(&out, "JPG", format.quality);
        break;
    case GraphImageKind::Svg:
        written = picture.writeSvg(out);
        break;
    case GraphImageKind::Pdf:
        written = picture.writePdf(out);
        break;
    case GraphImageKind::None:
        break;
    }
    // Both the writer's result and the device's error are checked. A reason is given only when the
    // device has one, so a failed encoding is reported without it.
    if (!written || out.error() != QFileDevice::NoError) {
        const QString why = out.error() != QFileDevice::NoError ? out.errorString() : QString();
        out.cancelWriting();
        error = writeFailed(file, why);
        return false;
    }
    if (!out.commit()) {
        error = writeFailed(file, out.errorString());
        return false;
    }
    return true;
}

// Returns true only once the file is in place; Cancel gives false without a message. The chosen
// file type is stored before writing and so survives a failed export, while the folder is
// remembered only after success.
bool ExportGraph(const ChartOnScreen& chart, const QString& sourceName, bool legend, QWidget*)
{
    if (!chart.model)
        return false;
    int index = StoredGraphExportIndex();
    SaveDialogChoice choice;
    if (!SaveFileDialog(GraphExportDefaultName(LastSaveFolder, sourceName), SaveGraphImage, choice, index))
        return false;
    index = choice.filterIndex;
    StoreGraphExportIndex(index);
    QString error;
    if (!WriteGraphFile(chart, legend, index, choice.file, error)) {
        ShowError(error);
        return false;
    }
    RememberSaveFolder(choice.file);
    return true;
}

void CopyGraphToClipboard(const ChartOnScreen& chart)
{
    if (!chart.model)
        return;
    const ChartPicture picture(*chart.model, chart.size, false);
    if (picture.tooSmall()) {
        ShowError(QStringLiteral("The graph is too small to copy.  Make its window larger and copy it again."));
        return;
    }
    // Offers the same picture as pixels and as SVG, so the receiving program can take the form it
    // understands. The clipboard takes ownership of the data object.
    auto* data = new QMimeData;
    data->setImageData(picture.image(chart.devicePixelRatio));
    data->setData(QStringLiteral("image/svg+xml"), picture.svg());
    QGuiApplication::clipboard()->setMimeData(data);
}

GraphOutputWindows& graphOutputWindows()
{
    static GraphOutputWindows windows;
    return windows;
}

GraphPrintSource GraphPrintSourceOfSlot(int slot)
{
    const GraphOutputWindows& w = graphOutputWindows();
    // With no callback set, the caller gets an empty source, which prints under the document name
    // "Graph".
    return w.printSource ? w.printSource(slot) : GraphPrintSource();
}

QString GraphSourceNameOfSlot(int slot)
{
    const GraphOutputWindows& w = graphOutputWindows();
    return w.sourceName ? w.sourceName(slot) : QString();
}

} // namespace qm
