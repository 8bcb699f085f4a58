// The data window's graph output commands as the operator meets them: "&Print Graph..." and
// the Print button print the window's chart with its file, calibration and channels; "Export
// &Graph..." writes the chart with the channel legend and leaves the window as it was; "Copy
// Graph to Clipboard" puts the chart there.
#include "../../acquisition/RecordText.h"
#include "NamedChild.h"
#include "TestData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "link/WindowRecord.h"
#include "plotting/gui/GraphOutput.h"
#include "plotting/gui/PrinterForm.h"
#include "plotting/gui/Printers.h"
#include "windows/GraphOutputSource.h"
#include "windows/gui/DataWindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace qm::test {
namespace {

// Runs the graph output commands on a window that shows a plotted raw file, then reads back what
// came out: a printed PDF, an image file or the clipboard. SetUp installs a printer that writes to
// a file, creates a raw file of three records, loads a calibration and opens the file through the
// menu. File names are queued in ui before a command is triggered, because the command takes them
// while it runs. TearDown unloads the printer form before it withdraws the printer.
class OnePdfPrinter : public PrinterAccess {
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
    bool portraitByDefault(const QString&) override { return false; }
    // With PDF format and a file name set, QPrinter writes the page to disk and needs no installed
    // printer. The name is read at this call, so SetUp can set it after the object is built.
    void select(QPrinter& printer, const QString&) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
};

class GraphOutputCommandsTest : public DataWindowFixture {
protected:
    void SetUp() override
    {
        DataWindowFixture::SetUp();
        InstallCalibrationFileAccess();
        printer.file = dir.filePath(QStringLiteral("page.pdf"));
        // Only the address is handed over, so TearDown resets it to null before this member is
        // destroyed.
        setPrinterAccess(&printer);
        // Eight channels of 0x0834, which is 2100 counts, each with gain code 2; withChecksum()
        // completes the record.
        const std::string record =
            withChecksum("*D499602D2" + repeat("0834", 8) + "22222222" + "03E8" + "96" + "00");
        raw = dir.filePath(QStringLiteral("cast01.raw"));
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The serial number is the one in the calibration loaded below, so the file opens without
        // a question about which calibration to use.
        f.write(QByteArray::fromStdString("[Header]\r\nQuillmarkVersion=2.82\r\nDeviceType=Brillon-6\r\n"
                                          "Serial=BR6-1234\r\n[EndHeader]\r\n"
                                          + record + "\r\n" + record + "\r\n" + record + "\r\n"));
        // Closing flushes the buffered bytes, so the whole file is on disk before the window opens
        // it.
        f.close();
        w = open();
        ASSERT_TRUE(w);
        // Loaded before the file is opened, so that the window already has a calibration to plot
        // it with.
        ASSERT_TRUE(LoadCalFileForWindow(dataPath(QStringLiteral("link/data/sim-brillon6.cal")), *w->controller(), true));
        ui.queueFile(raw);
        Named<QAction>(*w, "Open_File_menu")->trigger();
        ASSERT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(w->chartWidget()->isVisible());
        QApplication::processEvents();
    }
    void TearDown() override
    {
        UnloadPrinterForm();
        setPrinterAccess(nullptr);
        DataWindowFixture::TearDown();
    }

    QTemporaryDir dir;
    OnePdfPrinter printer;
    QString raw;
    DataWindow* w = nullptr;
};

TEST_F(GraphOutputCommandsTest, ThePrintButtonPrintsTheChartWithTheWindowsFileAndChannels)
{
    DataWindowController& c = *w->controller();
    // One channel switched off: the legend lists the others.
    c.setChannelOn(1, false);
    const GraphPrintSource source = GraphPrintSourceOf(c);
    EXPECT_EQ(source.rawFile, raw);
    EXPECT_EQ(source.fileTypeName, QStringLiteral("Brillon-6"));
    // Entries close up over the missing channel: the legend runs 0, 2, 3 and so on, so entry 1 is
    // now channel 2.
    ASSERT_EQ(source.legend.size(), 7); // the eight rows of a Brillon-6 but one
    EXPECT_EQ(source.legend.at(1).text, c.channelName(2));
    EXPECT_EQ(GraphSourceName(c.record()), raw);
    // The spectrum window reaches the same through its data window's slot.
    EXPECT_EQ(GraphPrintSourceOfSlot(c.FormIndex).legend.size(), 7);
    EXPECT_EQ(GraphSourceNameOfSlot(c.FormIndex), raw);
    // Only one window is open, so slot 5 is empty; the answer is then an empty source, not a
    // failure.
    EXPECT_TRUE(GraphPrintSourceOfSlot(5).rawFile.isEmpty()) << "no window in that slot";

    QString caption;
    bool legendOffered = false;
    // The Print button opens a modal form and click() does not return until it closes, so the
    // operator's part is queued beforehand. Values wanted afterwards are copied out, and OK is
    // clicked last because it ends the form.
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<PrinterForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        legendOffered = form->ShowLegendCheck->isEnabled();
        form->ShowDataFileCheck->setChecked(true);
        form->ShowCalFileCheck->setChecked(true);
        form->ShowInstCheck->setChecked(true);
        form->ShowLegendCheck->setChecked(true);
        form->TitleText->setText(QStringLiteral("Station 7"));
        form->OKButton->click();
    });
    Named<QToolButton>(*w, "Print_Button")->click();
    EXPECT_EQ(caption, QStringLiteral("Print ") + w->caption());
    EXPECT_TRUE(legendOffered);
    ASSERT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QFile::exists(printer.file));
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    // Ghostscript is optional. The checks up to here have already run, so only the reading of the
    // printed text is skipped.
    if (gs.isEmpty())
        GTEST_SKIP() << "Ghostscript reads the printed PDF back";
    QProcess p;
    // The txtwrite device extracts the page's text, "-" sends it to standard output, and -q keeps
    // the startup messages out of it.
    p.start(gs, {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                 QStringLiteral("-sDEVICE=txtwrite"), QStringLiteral("-sOutputFile=-"), printer.file});
    p.waitForFinished(30000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).replace(QLatin1Char('\t'), QLatin1Char(' '));
    EXPECT_TRUE(text.contains(QStringLiteral("Station 7"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("File: 'cast01.raw' / Cal: 'sim-brillon6.cal'"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Brillon-6 BR6-1234"))) << text.toStdString();
    // simplified() trims the name and reduces runs of white space to one space, to match the
    // extracted text, where tabs were turned into spaces.
    EXPECT_TRUE(text.contains(c.channelName(0).simplified())) << text.toStdString();
    EXPECT_FALSE(text.contains(c.channelName(1).simplified())) << "switched off";
}

TEST_F(GraphOutputCommandsTest, ExportWritesTheChartWithItsLegendAndLeavesTheWindowAsItWas)
{
    DataWindowController& c = *w->controller();
    // Opened on purpose, so that the later check can tell whether the export closed it.
    c.view().openChannelView();
    const QSize onScreen = w->chartWidget()->size();
    LastSaveFolder = dir.path();
    ui.queueFile(dir.filePath(QStringLiteral("graph")));
    // Filter 4 stands for JPEG here: the queued name has no extension, and the file is written as
    // graph.jpg. Filter 1 below gives graph.bmp in the same way.
    ui.queueFilterIndex(4);
    Named<QAction>(*w, "ExportGraph_menu")->trigger();
    ASSERT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    // The name offered in the dialog is the save folder plus the raw file's base name: cast01.raw
    // becomes cast01.
    EXPECT_EQ(ui.events().last().extra.at(0), QDir(dir.path()).filePath(QStringLiteral("cast01")));
    QImageReader reader(dir.filePath(QStringLiteral("graph.jpg")));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // The image is in device pixels: a chart of 600 by 400 at a ratio of 2 is written as 1200 by
    // 800.
    EXPECT_EQ(reader.size(), onScreen * w->chartWidget()->devicePixelRatioF());
    // The window's chart, panel and legend are untouched.
    EXPECT_TRUE(w->chartWidget()->isVisible());
    EXPECT_TRUE(c.view().channelViewOpen());
    EXPECT_FALSE(c.chart().legendShown());

    // A write that fails: said, naming the file, and the window still as it was.
    ui.clear();
    // A folder that does not exist makes the write fail whatever the user's rights are. The
    // earlier events were cleared, so the count below covers this attempt alone.
    ui.queueFile(dir.filePath(QStringLiteral("no such folder/graph")));
    ui.queueFilterIndex(1);
    Named<QAction>(*w, "ExportGraph_menu")->trigger();
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().at(0).contains(QStringLiteral("graph.bmp"))) << ui.errors().at(0).toStdString();
    EXPECT_TRUE(w->chartWidget()->isVisible());
    EXPECT_TRUE(c.view().channelViewOpen());
}

TEST_F(GraphOutputCommandsTest, CopyGraphToClipboardPutsTheChartThere)
{
    // Emptied first, so an image found afterwards can only come from the command.
    QGuiApplication::clipboard()->clear();
    Named<QAction>(*w, "CopyToClipboard_menu")->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The chart is offered in two forms at once, as an image and as SVG, and the pasting program
    // takes the one it can use.
    EXPECT_TRUE(data->hasImage());
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/svg+xml")));
    EXPECT_TRUE(ui.errors().isEmpty());
}

} // namespace
} // namespace qm::test
