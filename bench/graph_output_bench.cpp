// Putting a full chart out (8 series of 100,000 points, 1600 x 900 on the screen):
//  - Export to PNG and to JPEG: the chart drawn afresh away from the screen and written to a
//    file (goal: under 300 ms); the export of each file type "Export Graph..." offers (bitmap,
//    SVG, PDF, JPEG), once the name is chosen.
//  - The same export to bitmap and to JPEG of charts of harder data (the shapes of
//    ChartShapes.h): noise across the whole height, a cast repeated (the depth down and up),
//    and both.
//  - Copy Graph to Clipboard: the image and the SVG drawn and put on the clipboard.
//  - Print to PDF: the page laid out with its header lines and legend, the chart drawn into
//    it and the page written, as "Print Graph..." does once its dialog is closed (goal: under
//    1 s).
// Counters: the longest stretch in which the message loop did not run (the print dialog's own
// time left out) and the whole operation's time.
#include "plotting/ChartProcedures.h"
#include "plotting/GraphPrintLayout.h"
#include "plotting/gui/ChartPicture.h"
#include "plotting/gui/GraphOutput.h"
#include "plotting/gui/PrinterForm.h"
#include "plotting/gui/Printers.h"

#include "BenchApp.h"
#include "ChartShapes.h"
#include "foundation/ScriptedInteraction.h"
#include "LoopStallMeter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <QApplication>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

struct FullChart {
    qm::ChartModel model;
    qm::ChartOnScreen onScreen;

    FullChart()
    {
        BenchApp("graph_output_bench");
        const int points = 100000;
        model.setSeriesCount(1, 8);
        model.setAllocation(1, points);
        unsigned seed = 12345;
        for (int p = 1; p <= points; ++p) {
            model.setX(1, p, (p - 1) * (1.0 / 60.0));
            for (int s = 1; s <= 8; ++s) {
                seed = seed * 1103515245u + 12345u;
                const double noise = double((seed >> 16) & 0x7fff) / 32768.0 - 0.5;
                model.setY(1, s, p, 0.002 * s + 0.001 * std::sin(p * 0.0007 * s) + 0.0002 * noise);
            }
        }
        model.setLastShown(1, points);
        qm::SetPlotAxes(model, 1, 0, 19);
        for (int s = 1; s <= 8; ++s) {
            qm::SeriesStyle st;
            st.lineColour = qint32(0x00200000 * s + 0x40 * s);
            model.setStyle(1, s, st);
            model.setLabel(1, s, QStringLiteral("Channel %1").arg(s));
        }
        onScreen = {&model, QSize(1600, 900), 1.0};
    }
};

FullChart& chart()
{
    static FullChart c;
    return c;
}

void exportAs(benchmark::State& state, const char* format, int quality)
{
    FullChart& c = chart();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("graph.") + QLatin1String(format));
    for (auto _ : state) {
        const qm::ChartPicture picture(c.model, c.onScreen.size, true);
        benchmark::DoNotOptimize(picture.image(1.0).save(file, format, quality));
    }
}

void BM_ExportPng_8x100000(benchmark::State& state)
{
    exportAs(state, "png", -1);
}
BENCHMARK(BM_ExportPng_8x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportJpeg100_8x100000(benchmark::State& state)
{
    exportAs(state, "jpg", 100);
}
BENCHMARK(BM_ExportJpeg100_8x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One file type of "Export Graph..." (its index in the file dialog's list), from the chosen name
// to the file in place.
void BM_ExportGraphFile_8x100000(benchmark::State& state)
{
    FullChart& c = chart();
    QTemporaryDir dir;
    const int index = int(state.range(0));
    const QString file = dir.filePath(QStringLiteral("graph.") + qm::GraphExportFormatFor(index).extension);
    double longest = 0, longestCpu = 0, total = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        LoopStallMeter meter;
        QString error;
        if (!qm::WriteGraphFile(c.onScreen, true, index, file, error))
            state.SkipWithError(qPrintable(error));
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        total = meter.elapsedMs();
    }
    state.SetLabel(qm::GraphExportFormatFor(index).extension.toStdString());
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
}
// Bitmap, SVG, PDF, JPEG at 100.
BENCHMARK(BM_ExportGraphFile_8x100000)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A chart of one of the shared shapes, with lines, made once per shape.
qm::ChartOnScreen shapedChart(chart_shapes::Shape shape)
{
    static std::map<int, std::unique_ptr<qm::ChartModel>> models;
    BenchApp("graph_output_bench");
    std::unique_ptr<qm::ChartModel>& model = models[shape];
    if (!model) {
        model = std::make_unique<qm::ChartModel>();
        chart_shapes::fill(*model, shape, chart_shapes::kLines);
        for (int s = 1; s <= chart_shapes::kSeries; ++s)
            model->setLabel(1, s, QStringLiteral("Channel %1").arg(s));
    }
    return {model.get(), QSize(1600, 900), 1.0};
}

// "Export Graph..." of a chart of a shape (range 0) to a file type (range 1: its index in the
// file dialog's list), from the chosen name to the file in place.
void BM_ExportGraphShape_8x100000(benchmark::State& state)
{
    const auto shape = chart_shapes::Shape(state.range(0));
    const qm::ChartOnScreen onScreen = shapedChart(shape);
    const int index = int(state.range(1));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("graph.") + qm::GraphExportFormatFor(index).extension);
    double longest = 0, longestCpu = 0, total = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        LoopStallMeter meter;
        QString error;
        if (!qm::WriteGraphFile(onScreen, true, index, file, error))
            state.SkipWithError(qPrintable(error));
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        total = meter.elapsedMs();
    }
    state.SetLabel(std::string(chart_shapes::shapeName(shape)) + " "
                   + qm::GraphExportFormatFor(index).extension.toStdString());
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
}
// Noise, zig-zag and both, each to bitmap and to JPEG at 100.
BENCHMARK(BM_ExportGraphShape_8x100000)
    ->ArgNames({"shape", "type"})
    ->Args({chart_shapes::kNoise, 0})
    ->Args({chart_shapes::kNoise, 4})
    ->Args({chart_shapes::kZigZag, 0})
    ->Args({chart_shapes::kZigZag, 4})
    ->Args({chart_shapes::kZigZagNoise, 0})
    ->Args({chart_shapes::kZigZagNoise, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_CopyGraphToClipboard_8x100000(benchmark::State& state)
{
    FullChart& c = chart();
    qm::ScriptedInteraction ui;
    ui.install();
    double longest = 0, longestCpu = 0, total = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        LoopStallMeter meter;
        qm::CopyGraphToClipboard(c.onScreen);
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        total = meter.elapsedMs();
    }
    if (!QGuiApplication::clipboard()->mimeData()->hasImage())
        state.SkipWithError("nothing was copied");
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
}
BENCHMARK(BM_CopyGraphToClipboard_8x100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A printer that writes its page to a PDF file.
class PdfPrinter : public qm::PrinterAccess {
public:
    QString file;
    bool installedPrinters(QStringList& names, QString&) override
    {
        names = {QStringLiteral("PDF")};
        return true;
    }
    bool defaultPrinter(QString& name) override
    {
        name = QStringLiteral("PDF");
        return true;
    }
    void select(QPrinter& printer, const QString&) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
};

void BM_PrintPageToPdf_8x100000(benchmark::State& state)
{
    FullChart& c = chart();
    QTemporaryDir dir;
    PdfPrinter printer;
    printer.file = dir.filePath(QStringLiteral("page.pdf"));
    qm::setPrinterAccess(&printer);
    qm::ScriptedInteraction ui;
    ui.install();
    qm::GraphPrintSource source;
    source.caption = QStringLiteral("Brillon-6 - cast01.raw");
    source.rawFile = QStringLiteral("cast01.raw");
    source.calFile = QStringLiteral("x.cal");
    source.fileTypeName = QStringLiteral("Brillon-6");
    source.fileSerial = QStringLiteral("BB6-220");
    for (int i = 0; i < 8; ++i)
        source.legend.append({QStringLiteral("Channel %1").arg(i + 1), qint32(0x00200000 * i + 0x40 * i)});
    source.channelPanelOpen = true;
    double longest = 0, longestCpu = 0, total = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        LoopStallMeter meter;
        // The dialog answers at once: the time is the page's. The stretch starts at the click.
        QTimer::singleShot(0, [&meter] {
            if (auto* f = qm::ExistingPrinterForm()) {
                meter.restartStretch();
                f->OKButton->click();
            }
        });
        qm::PrintGraph(c.onScreen, source, false);
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        total = meter.elapsedMs();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
    qm::UnloadPrinterForm();
    qm::setPrinterAccess(nullptr);
}
BENCHMARK(BM_PrintPageToPdf_8x100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
