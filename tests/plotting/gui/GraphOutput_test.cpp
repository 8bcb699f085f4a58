// Printing, exporting and copying a chart as the operator meets them: the printer options
// dialog, a page printed on a printer that writes PDF files (read back as text and as a
// picture), the export formats read back, and the clipboard.
#include "NamedChild.h"
#include "TempSettings.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "plotting/ChartModel.h"
#include "plotting/gui/ChartPicture.h"
#include "plotting/gui/GraphOutput.h"
#include "plotting/gui/PrinterForm.h"
#include "plotting/gui/Printers.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace qm::test {
namespace {

// Printers that write each page to "<folder>/<printer name>.pdf".
class PdfPrinters : public PrinterAccess {
public:
    // Handed out as listed; the dialog test expects the combo box to show them in this same order.
    QStringList names;
    // Empty stands for a system without a default printer: defaultPrinter() then returns false.
    QString defaultName;
    // Not created by this class, so pointing it at a folder that does not exist makes the PDF
    // impossible to write.
    QString folder;
    // Only the exceptions need an entry: a printer that is not in the map counts as portrait.
    std::map<QString, bool> portrait;
    bool listFails = false;
    QString midPageError;  // what the printer says while the page is drawn

    // On failure only `error` is filled and `out` stays as the caller passed it.
    bool installedPrinters(QStringList& out, QString& error) override
    {
        if (listFails) {
            error = QStringLiteral("The printer list cannot be read");
            return false;
        }
        out = names;
        return true;
    }
    // The name is written even when it is empty; the return value says whether it can be used.
    bool defaultPrinter(QString& name) override
    {
        name = defaultName;
        return !name.isEmpty();
    }
    bool portraitByDefault(const QString& name) override
    {
        // find() and not operator[], which would insert "false" for an unknown name and so turn
        // that printer to landscape.
        const auto it = portrait.find(name);
        return it == portrait.end() || it->second;
    }
    // The printer's name becomes the file's name: with "Lab" current the page lands in
    // "<folder>/Lab.pdf", where printed() looks for it. A second print on the same printer goes to
    // the same file.
    void select(QPrinter& printer, const QString& name) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    }
    // The planned error is given only while the page is still open (`ended` false). After the end
    // the base class answers, so a file that really could not be written is still reported.
    QString printerError(const QPrinter& printer, const QString& name, bool ended) override
    {
        if (!ended && !midPageError.isEmpty())
            return midPageError;
        return PrinterAccess::printerError(printer, name, ended);
    }
};

// Empty when Ghostscript is not installed; tests that depend on it check this first and skip
// themselves.
QString ghostscript()
{
    return QStandardPaths::findExecutable(QStringLiteral("gs"));
}

// The text of a PDF, as a reader extracts it.
QString pdfText(const QString& file)
{
    // The text comes back through standard output ("-sOutputFile=-"), so "-q" is needed to keep
    // Ghostscript's own start-up messages out of it.
    QProcess gs;
    gs.start(ghostscript(), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                             QStringLiteral("-sDEVICE=txtwrite"), QStringLiteral("-sOutputFile=-"), file});
    // A failed start or a timeout is not reported here; the caller gets whatever output arrived,
    // possibly an empty string. That is why the tests print the text when an expectation on it
    // fails.
    gs.waitForFinished(30000);
    // Words may come apart by tabs.
    return QString::fromUtf8(gs.readAllStandardOutput()).replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// The first page of a PDF drawn at `dpi`.
QImage pdfPage(const QString& file, int dpi)
{
    // The picture is written beside the PDF, as in "Lab.pdf.png", and is removed with the test's
    // temporary folder.
    const QString png = file + QStringLiteral(".png");
    QProcess gs;
    // The output name has no page number pattern, so the run is limited to page one. `dpi` sets
    // the scale of every pixel measure made on the result: at 40 dpi half an inch is 20 pixels.
    gs.start(ghostscript(), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                             QStringLiteral("-sDEVICE=png16m"), QStringLiteral("-r%1").arg(dpi),
                             QStringLiteral("-dFirstPage=1"), QStringLiteral("-dLastPage=1"),
                             QStringLiteral("-sOutputFile=") + png, file});
    gs.waitForFinished(30000);
    // A file that is missing or cannot be read gives a null image, which callers check before
    // measuring.
    return QImage(png);
}

// The smallest rectangle holding every pixel of a colour.
QRect extentOf(const QImage& img, QRgb colour)
{
    // Starts as a null rectangle, which united() ignores, so the first match sets it and later
    // ones widen it. Without a match it stays empty. Alpha is masked off, but the colour must
    // match exactly: pixels blended at an edge do not count.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

// GoogleTest builds a new fixture for each test, so changes to the model, the chart or the
// printers never reach the next one. The printer form and the printer access live outside the
// fixture and have to be reset in TearDown.
class GraphOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        printers.names = {QStringLiteral("Office"), QStringLiteral("Lab")};
        printers.defaultName = QStringLiteral("Lab");
        printers.folder = dir.path();
        // Only a pointer to the fixture's member is handed over, so it has to be withdrawn in
        // TearDown before `printers` is destroyed.
        setPrinterAccess(&printers);
        // Two channels of 50 points; the chart's surround in a colour the page can be searched for.
        model.setSeriesCount(1, 2);
        model.setAllocation(1, 50);
        // Channel 1 climbs from 0.1 to 5.0 while channel 2 falls from 4.95 to 2.5, so the two
        // curves differ clearly and cross inside the chart.
        for (int p = 1; p <= 50; ++p) {
            model.setX(1, p, p);
            model.setY(1, 1, p, p * 0.1);
            model.setY(1, 2, p, 5 - p * 0.05);
        }
        model.setLastShown(1, 50);
        model.setLabel(1, 1, QStringLiteral("470 nm"));
        model.setLabel(1, 2, QStringLiteral("532 nm"));
        model.setOuterBackground(kSurround);
        // The chart refers to the fixture's model by address. With a ratio of 1.0 its exported
        // images measure exactly 400 x 300 pixels.
        chart = {&model, QSize(400, 300), 1.0};
        source.caption = QStringLiteral("Brillon-6 - cast01.raw");
        // Neither this file nor the calibration file is created: the prints here need only their
        // names for the header line.
        source.rawFile = dir.filePath(QStringLiteral("cast01.raw"));
        source.calFile = QStringLiteral("/cals/x.cal");
        source.fileTypeName = QStringLiteral("Brillon-6");
        source.fileSerial = QStringLiteral("BB6-220");
        // These colours are 0x00BBGGRR too: 0x0000FF is red and 0x00FF00 is green, the two colours
        // the page tests search for. The names differ from the model's "470 nm" and "532 nm", so a
        // printed "Channel 470" can only come from this list.
        source.legend = {{QStringLiteral("Channel 470"), 0x0000FF}, {QStringLiteral("Channel 532"), 0x00FF00}};
    }
    void TearDown() override
    {
        // The form outlives a single print, so without this the next test would meet this test's
        // boxes and printer list. It goes while the printers are still in place.
        UnloadPrinterForm();
        setPrinterAccess(nullptr);
    }

    // Plays the operator in the printer options dialog the next PrintGraph shows.
    void inDialog(std::function<void(PrinterForm&)> act)
    {
        // Must be called before PrintGraph, which does not return until the dialog is closed. The
        // zero timer fires once the dialog's own event loop runs, when the form is the active
        // modal widget. `act` is captured by value because inDialog has returned by then, and it
        // has to end by pressing a button or the dialog stays open.
        QTimer::singleShot(0, [act] {
            auto* form = dynamic_cast<PrinterForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            act(*form);
        });
    }
    // Sets every box explicitly, since the form keeps its state from one print to the next.
    // "Title" has no line of its own: its box follows the text, so an empty text switches it off.
    static void setBoxes(PrinterForm& f, bool title, bool data, bool cal, bool inst, bool date, bool time, bool legend)
    {
        f.TitleText->setText(title ? QStringLiteral("Station 7 backscatter") : QString());
        f.ShowDataFileCheck->setChecked(data);
        f.ShowCalFileCheck->setChecked(cal);
        f.ShowInstCheck->setChecked(inst);
        f.ShowDateCheck->setChecked(date);
        f.ShowTimeCheck->setChecked(time);
        // The box is disabled when a spectrum is printed, and then its state is left as it is.
        if (f.ShowLegendCheck->isEnabled())
            f.ShowLegendCheck->setChecked(legend);
    }
    // "Lab" is the default printer of SetUp; a test that picks another printer or folder has to
    // build its own path.
    QString printed() const { return dir.filePath(QStringLiteral("Lab.pdf")); }

    // Read by bytes: blue C0, green 80, red 40. As QRgb the same colour is 4080C0, the constant
    // below; the two have to be changed together.
    static constexpr qint32 kSurround = 0x00C08040;  // 0x00BBGGRR
    static constexpr QRgb kSurroundRgb = 0xFF4080C0;
    // A fixed moment with single-digit day, hour, minute and second, so the header's zero padding
    // shows: "07 Mar 2026 09:05:03".
    const QDateTime now{QDate(2026, 3, 7), QTime(9, 5, 3)};
    TempSettings settings;
    ScriptedInteraction ui;
    QTemporaryDir dir;
    PdfPrinters printers;
    ChartModel model;
    ChartOnScreen chart;
    GraphPrintSource source;
};

TEST_F(GraphOutputTest, TheDialogListsThePrintersWithTheCurrentOneAndItsOrientation)
{
    // Set before the form is loaded, because the form takes the printer's orientation while
    // loading.
    printers.portrait[QStringLiteral("Lab")] = false;
    PrinterForm* f = LoadedPrinterForm(true);
    ASSERT_NE(f, nullptr);
    QStringList listed;
    for (int i = 0; i < f->PrinterCombo->count(); ++i)
        listed << f->PrinterCombo->itemText(i);
    // Compares the order as well as the names.
    EXPECT_EQ(listed, printers.names);
    EXPECT_EQ(f->PrinterCombo->currentText(), QStringLiteral("Lab"));
    // Index 1 is landscape and index 0 portrait, for the options and for their pictures alike.
    EXPECT_TRUE(f->OrientationOption[1]->isChecked());
    EXPECT_TRUE(f->OrientationImage[0]->isHidden());
    EXPECT_FALSE(f->OrientationImage[1]->isHidden());
    EXPECT_FALSE(f->AspectCheck->isChecked());
    // The channel panel is open: the legend is offered checked.
    EXPECT_TRUE(f->ShowLegendCheck->isChecked());
    // The other argument makes no second form: the one already loaded is returned.
    EXPECT_EQ(LoadedPrinterForm(false), f) << "one dialog for the run";
}

TEST_F(GraphOutputTest, TheDialogsBoxesReactAsTheOperatorWorksThem)
{
    PrinterForm* f = LoadedPrinterForm(false);
    ASSERT_NE(f, nullptr);
    f->show();
    // Simulated keys and clicks need a window that is really on the screen, so the test stops here
    // if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    // Typing a title checks "Title"; clearing it unchecks it.
    f->TitleText->setFocus();
    QTest::keyClicks(f->TitleText, QStringLiteral("A"));
    EXPECT_TRUE(f->ShowTitleCheck->isChecked());
    QTest::keyClick(f->TitleText, Qt::Key_Backspace);
    EXPECT_FALSE(f->ShowTitleCheck->isChecked());
    // "Date" enables "Time", which keeps its own state meanwhile.
    f->ShowTimeCheck->setChecked(true);
    // Checked from code first, so that the click below is certain to switch it off whatever state
    // the form was loaded with.
    f->ShowDateCheck->setChecked(true);
    QTest::mouseClick(f->ShowDateCheck, Qt::LeftButton);
    EXPECT_FALSE(f->ShowTimeCheck->isEnabled());
    EXPECT_TRUE(f->ShowTimeCheck->isChecked());
    QTest::mouseClick(f->ShowDateCheck, Qt::LeftButton);
    EXPECT_TRUE(f->ShowTimeCheck->isEnabled());
    // The orientation's picture follows the choice.
    QTest::mouseClick(f->OrientationOption[1], Qt::LeftButton);
    EXPECT_TRUE(f->OrientationImage[0]->isHidden());
    EXPECT_FALSE(f->OrientationImage[1]->isHidden());
    QTest::mouseClick(f->OrientationOption[0], Qt::LeftButton);
    EXPECT_FALSE(f->OrientationImage[0]->isHidden());
    // A printer picked in the list is the program's current printer at once.
    f->PrinterCombo->setCurrentIndex(0);
    EXPECT_EQ(CurrentPrinter().name, QStringLiteral("Office"));
    f->hide();
}

TEST_F(GraphOutputTest, CancelStoresNothingAndPrintStoresEveryBoxUnderPrinterForm)
{
    // The title is changed before cancelling, so there is something that could wrongly be stored.
    inDialog([](PrinterForm& f) {
        f.TitleText->setText(QStringLiteral("not kept"));
        QTest::mouseClick(f.Cancel_Button, Qt::LeftButton);
    });
    PrintGraph(chart, source, false, now);
    // DialogResult is a global the dialog leaves behind: -1 after Cancel, 1 after Print.
    EXPECT_EQ(DialogResult, -1);
    // isNull() and not isEmpty(): the key must never have been written, and a stored empty title
    // would be a failure.
    EXPECT_TRUE(GetSetting(QStringLiteral("PrinterForm"), QStringLiteral("TitleText")).isNull());
    EXPECT_FALSE(QFile::exists(printed())) << "cancelled: nothing printed";

    inDialog([](PrinterForm& f) {
        // Each choice differs from what the form would show by itself, or the stored values would
        // prove little.
        f.TitleText->setText(QStringLiteral("Station 7"));
        QTest::mouseClick(f.OrientationOption[1], Qt::LeftButton);
        f.ShowCalFileCheck->setChecked(false);
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
    });
    PrintGraph(chart, source, false, now);
    EXPECT_EQ(DialogResult, 1);
    const QString section = QStringLiteral("PrinterForm");
    EXPECT_EQ(GetSetting(section, QStringLiteral("TitleText")), QStringLiteral("Station 7"));
    // The printer is stored by name and not by its position in the list, which may change between
    // runs.
    EXPECT_EQ(GetSetting(section, QStringLiteral("PrinterCombo")), QStringLiteral("Lab"));
    // The two option buttons are stored as "False" and "True", the check boxes as "0" and "1";
    // code that reads these settings has to keep the two forms apart.
    EXPECT_EQ(GetSetting(section, QStringLiteral("OrientationOption0")), QStringLiteral("False"));
    EXPECT_EQ(GetSetting(section, QStringLiteral("OrientationOption1")), QStringLiteral("True"));
    // Nobody clicked this box: setting the title's text checked it.
    EXPECT_EQ(GetSetting(section, QStringLiteral("ShowTitleCheck")), QStringLiteral("1"));
    EXPECT_EQ(GetSetting(section, QStringLiteral("ShowCalFileCheck")), QStringLiteral("0"));
    EXPECT_TRUE(QFile::exists(printed()));

    // A later run of the program comes back to the stored choices, the cancelled ones aside.
    UnloadPrinterForm();
    // The form must be unloaded first. Otherwise the same object would come back with its boxes
    // still set, and nothing would show that the settings were read.
    PrinterForm* again = LoadedPrinterForm(false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->TitleText->text(), QStringLiteral("Station 7"));
    EXPECT_TRUE(again->OrientationOption[1]->isChecked());
    EXPECT_FALSE(again->ShowCalFileCheck->isChecked());
}

TEST_F(GraphOutputTest, APrinterListThatCannotBeReadIsReportedAndNothingIsPrinted)
{
    // No inDialog here, because the error has to come before any dialog is shown.
    printers.listFails = true;
    PrintGraph(chart, source, false, now);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Error: The printer list cannot be read (482). Use the "
                                                      "system's printer settings to check the default printer.")});
    // ExistingPrinterForm only looks, whereas LoadedPrinterForm would create the form and spoil
    // the check.
    EXPECT_EQ(ExistingPrinterForm(), nullptr);
    EXPECT_EQ(DialogResult, -1);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(GraphOutputTest, WithoutADefaultPrinterNothingIsShownOrPrinted)
{
    // Cleared after SetUp, so the printers are still listed and only the default is missing.
    printers.defaultName.clear();
    EXPECT_FALSE(DefaultPrinterAvailable());
    PrintGraph(chart, source, false, now);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Cannot connect to the default printer.  Add a printer in the "
                                                      "system's printer settings and be sure a valid default printer "
                                                      "is selected.")});
    EXPECT_EQ(ExistingPrinterForm(), nullptr);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(GraphOutputTest, ThePrintedPageCarriesTheHeaderLinesAndTheLegendOfTheShownChannels)
{
    if (ghostscript().isEmpty())
        GTEST_SKIP() << "Ghostscript reads the printed PDF back";
    inDialog([](PrinterForm& f) {
        // The window title is "Print " followed by the source's caption.
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Print Brillon-6 - cast01.raw"));
        setBoxes(f, true, true, true, true, true, true, true);
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
    });
    PrintGraph(chart, source, false, now);
    // Checked before the PDF is read, so a failed print shows its own message and not just a
    // missing text.
    ASSERT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    const QString text = pdfText(printed());
    EXPECT_TRUE(text.contains(QStringLiteral("Station 7 backscatter"))) << text.toStdString();
    // Only the file names are printed: "/cals/x.cal" appears as 'x.cal'.
    EXPECT_TRUE(text.contains(QStringLiteral("File: 'cast01.raw' / Cal: 'x.cal'"))) << text.toStdString();
    // File type, serial number, date and time share one line when all their boxes are checked.
    EXPECT_TRUE(text.contains(QStringLiteral("Brillon-6 BB6-220 / 07 Mar 2026 09:05:03"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Channel 470"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Channel 532"))) << text.toStdString();
    const QImage page = pdfPage(printed(), 40);
    ASSERT_FALSE(page.isNull());
    // The legend's boxes in the channels' colours, at the right of the page.
    const QRect red = extentOf(page, qRgb(255, 0, 0)), green = extentOf(page, qRgb(0, 255, 0));
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(green.isEmpty());
    // On a page 340 pixels wide, for example, the red box has to begin to the right of pixel 255.
    EXPECT_GT(red.left(), page.width() * 3 / 4);
    EXPECT_GT(green.top(), red.bottom());
    // The chart ends before the legend begins.
    EXPECT_LT(extentOf(page, kSurroundRgb).right(), red.left());
}

TEST_F(GraphOutputTest, AThousandCharacterTitleIsShortenedOntoThePage)
{
    if (ghostscript().isEmpty())
        GTEST_SKIP() << "Ghostscript reads the printed PDF back";
    inDialog([](PrinterForm& f) {
        // Clears every other header line first; the long title is then set directly and is the
        // only text the header prints.
        setBoxes(f, false, false, false, false, false, false, false);
        f.TitleText->setText(QString(1000, QLatin1Char('M')));
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
    });
    PrintGraph(chart, source, false, now);
    ASSERT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    const QString text = pdfText(printed());
    // Picks the title's line out of whatever else the reader extracts, such as axis numbers.
    // value(0) gives an empty string when no line matches, so the test fails below and does not
    // read past the list's end.
    const QString title = text.split(QLatin1Char('\n')).filter(QStringLiteral("MMM")).value(0).trimmed();
    EXPECT_TRUE(title.endsWith(QStringLiteral("..."))) << title.toStdString();
    // The lower bound makes sure a real part of the title is left, and not little more than the
    // dots.
    EXPECT_GT(title.size(), 20);
    EXPECT_LT(title.size(), 1000);
}

TEST_F(GraphOutputTest, TheSpectrumsPrintHasNoLegendAndItsBoxIsDisabled)
{
    if (ghostscript().isEmpty())
        GTEST_SKIP() << "Ghostscript reads the printed PDF back";
    inDialog([](PrinterForm& f) {
        EXPECT_FALSE(f.ShowLegendCheck->isEnabled());
        // Code can check a disabled box although the operator cannot; even then the spectrum's
        // page must come without a legend.
        f.ShowLegendCheck->setChecked(true);
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
    });
    // The third argument marks the chart as a spectrum, which is what disables the legend's box.
    PrintGraph(chart, source, true, now);
    const QString text = pdfText(printed());
    EXPECT_FALSE(text.contains(QStringLiteral("Channel 470"))) << text.toStdString();
    EXPECT_TRUE(extentOf(pdfPage(printed(), 40), qRgb(255, 0, 0)).isEmpty());
}

TEST_F(GraphOutputTest, TheChartStartsUnderTheHeaderAndKeepsItsShapeOrFillsTheRest)
{
    if (ghostscript().isEmpty())
        GTEST_SKIP() << "Ghostscript draws the printed PDF";
    struct Case {
        bool title;
        bool keepAspect;
    };
    // The second and third case each change one setting of the first, so any difference in the
    // chart's extent comes from that setting alone.
    const Case cases[] = {{false, false}, {true, false}, {false, true}};
    QRect extents[3];
    for (int i = 0; i < 3; ++i) {
        const Case c = cases[i];
        // `c` is captured by value because the lambda runs later, from the dialog's event loop.
        inDialog([c](PrinterForm& f) {
            setBoxes(f, c.title, false, false, false, false, false, false);
            f.AspectCheck->setChecked(c.keepAspect);
            QTest::mouseClick(f.OKButton, Qt::LeftButton);
        });
        PrintGraph(chart, source, false, now);
        const QImage page = pdfPage(printed(), 40);
        ASSERT_FALSE(page.isNull());
        // The surround is the chart's outermost colour, so its extent is the extent of the whole
        // chart on the page.
        extents[i] = extentOf(page, kSurroundRgb);
        ASSERT_FALSE(extents[i].isEmpty());
        // All three rounds print to the same file; removing it keeps a round that fails to print
        // from measuring the page before.
        QFile::remove(printed());
    }
    // No header line: at the top of the printable area; the title pushes it three lines down
    // (about half an inch, 20 pixels at 40 dpi).
    EXPECT_GT(extents[1].top() - extents[0].top(), 12);
    EXPECT_LT(extents[1].top() - extents[0].top(), 30);
    // Filling: the whole printable area; keeping the aspect: the chart's 4:3 at the top.
    EXPECT_GT(extents[0].height(), extents[0].width());
    EXPECT_EQ(extents[2].top(), extents[0].top());
    // 400 / 300 is 1.333; the tolerance allows for edges rounded to whole pixels at 40 dpi.
    EXPECT_NEAR(double(extents[2].width()) / extents[2].height(), 4.0 / 3.0, 0.05);
}

TEST_F(GraphOutputTest, APrinterThatFailsShowsItsDescriptionAndPrintsNothing)
{
    // Nothing creates this folder, so the PDF cannot be opened for writing.
    printers.folder = dir.filePath(QStringLiteral("no such folder"));
    inDialog([](PrinterForm& f) { QTest::mouseClick(f.OKButton, Qt::LeftButton); });
    PrintGraph(chart, source, false, now);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().at(0).startsWith(QStringLiteral("The printed page could not be written to ")))
        << ui.errors().at(0).toStdString();
    // The path is built by hand because printed() still points into the folder that does exist.
    EXPECT_FALSE(QFile::exists(printers.folder + QStringLiteral("/Lab.pdf")));
}

TEST_F(GraphOutputTest, AnErrorInTheMiddleOfThePageIsShownAndNothingMoreIsPrinted)
{
    printers.midPageError = QStringLiteral("Paper jam in tray 2.");
    inDialog([](PrinterForm& f) { QTest::mouseClick(f.OKButton, Qt::LeftButton); });
    PrintGraph(chart, source, false, now);
    // Exactly one message: the check at the end of the page must not add a second one.
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Paper jam in tray 2.")});
    // The header lines went out before the printer failed; the chart did not.
    if (!ghostscript().isEmpty() && QFile::exists(printed())) {
        // Whether a file is left behind is open. If there is one, either it cannot be drawn or it
        // shows nothing of the chart's surround.
        const QImage page = pdfPage(printed(), 40);
        EXPECT_TRUE(page.isNull() || extentOf(page, kSurroundRgb).isEmpty());
    }
}

TEST_F(GraphOutputTest, LandscapeTurnsThePageAndStaysTheCurrentPrintersOrientation)
{
    if (ghostscript().isEmpty())
        GTEST_SKIP() << "Ghostscript draws the printed PDF";
    inDialog([](PrinterForm& f) {
        QTest::mouseClick(f.OrientationOption[1], Qt::LeftButton);
        QTest::mouseClick(f.OKButton, Qt::LeftButton);
    });
    PrintGraph(chart, source, false, now);
    // Only the page's proportions matter here, so 20 dpi is enough.
    const QImage page = pdfPage(printed(), 20);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    // The choice made in the dialog is still in the printer's state after the print is over.
    EXPECT_FALSE(CurrentPrinter().portrait);
}

TEST_F(GraphOutputTest, EachExportFormatIsWrittenAndReadsBack)
{
    struct Case {
        int index;
        const char* extension;
        const char* readAs;  // image format, or empty for SVG and PDF
    };
    const Case cases[] = {{0, "bmp", "bmp"}, {1, "bmp", "bmp"}, {2, "svg", ""}, {3, "pdf", ""},
                          {4, "jpg", "jpeg"}, {5, "jpg", "jpeg"}, {6, "jpg", "jpeg"}};
    // Keyed by format index, so the three sizes can be compared once the loop has written them
    // all.
    std::map<int, qint64> jpegSizes;
    for (const Case& c : cases) {
        // The index is part of the name ("g4.jpg", "g5.jpg"), so formats that share an extension
        // do not overwrite each other.
        const QString file = dir.filePath(QStringLiteral("g%1.%2").arg(c.index).arg(QLatin1String(c.extension)));
        QString error;
        ASSERT_TRUE(WriteGraphFile(chart, true, c.index, file, error)) << c.index << error.toStdString();
        // True for a non-empty string: the first character of "" is the terminating zero.
        if (*c.readAs) {
            QImageReader reader(file);
            EXPECT_EQ(reader.format(), QByteArray(c.readAs)) << c.index;
            EXPECT_EQ(reader.size(), QSize(400, 300)) << c.index;
            if (QByteArray(c.readAs) == "jpeg")
                jpegSizes[c.index] = QFileInfo(file).size();
        } else if (c.index == 2) {
            QSvgRenderer svg(file);
            EXPECT_TRUE(svg.isValid());
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QXmlStreamReader xml(&f);
            ASSERT_TRUE(xml.readNextStartElement());
            EXPECT_EQ(xml.name(), QStringLiteral("svg"));
            // Reads the document to its end, since damage may come after a valid first element.
            // The loop also stops at an error, because atEnd() is then true, and the check below
            // tells the two apart.
            while (!xml.atEnd())
                xml.readNext();
            EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        } else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.read(5) == "%PDF-");
            // Only this step needs Ghostscript; the rest of the test runs without it.
            if (!ghostscript().isEmpty()) {
                EXPECT_FALSE(pdfPage(file, 40).isNull());
            }
        }
    }
    // Quality 100, 50, 25: ever smaller files.
    EXPECT_GT(jpegSizes[4], jpegSizes[5]);
    EXPECT_GT(jpegSizes[5], jpegSizes[6]);
    // At 200% the image has the chart's device pixels.
    chart.devicePixelRatio = 2;
    QString error;
    ASSERT_TRUE(WriteGraphFile(chart, false, 4, dir.filePath(QStringLiteral("hi.jpg")), error));
    EXPECT_EQ(QImageReader(dir.filePath(QStringLiteral("hi.jpg"))).size(), QSize(800, 600));
    // An index of no format writes nothing.
    EXPECT_FALSE(WriteGraphFile(chart, false, 7, dir.filePath(QStringLiteral("g7.bmp")), error));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("g7.bmp"))));
}

TEST_F(GraphOutputTest, AnExportedChartCarriesTheLegendAndTheWindowsModelIsLeftAlone)
{
    const ChartPicture withLegend(model, QSize(400, 300), true);
    EXPECT_TRUE(withLegend.plot().legend->visible());
    EXPECT_EQ(withLegend.plot().legend->itemCount(), 2);
    // The legend is switched on in the picture's plot alone; the model, which the window also
    // shows, must not notice.
    EXPECT_FALSE(model.legendShown());
    const ChartPicture asShown(model, QSize(400, 300), false);
    EXPECT_FALSE(asShown.plot().legend->visible());
}

// Pictures are made one after another in the room the last one left: each draws its own chart,
// and an image handed out earlier and still held keeps what it showed.
TEST_F(GraphOutputTest, EachPictureDrawsItsOwnChartAndAnImageHeldKeepsItsPicture)
{
    // Unlike the fixture's chart in everything a leftover could show: one channel for two, ten
    // points for fifty and another surround.
    ChartModel other;
    other.setSeriesCount(1, 1);
    other.setAllocation(1, 10);
    for (int p = 1; p <= 10; ++p) {
        other.setX(1, p, p);
        other.setY(1, 1, p, p % 2);
    }
    other.setLastShown(1, 10);
    // In 0x00BBGGRR this is blue 20, green 40, red 80, so the pixels read back below are 0x804020.
    other.setOuterBackground(0x00204080);

    QImage first;
    {
        const ChartPicture picture(model, QSize(400, 300), true);
        // Assigned to a variable outside the block, so the image outlives the picture that drew
        // it.
        first = picture.image(1.0);
    }
    // copy() makes a deep copy. A plain assignment would share the pixels with `first`, and a
    // later picture drawn into them would change both and go unseen.
    const QImage firstAsDrawn = first.copy();
    {
        // Made while the first image is still held, from a smaller chart.
        const ChartPicture picture(other, QSize(400, 300), false);
        // The chart drawn before had two channels and a legend; neither may remain here.
        EXPECT_EQ(picture.plot().plottableCount(), 1);
        EXPECT_EQ(picture.plot().legend->itemCount(), 0);
        const QImage second = picture.image(1.0);
        EXPECT_EQ(first, firstAsDrawn);
        EXPECT_NE(second, firstAsDrawn);
        // Pixel (1, 1) lies in the corner, in the chart's surround, so it shows whose background
        // was drawn.
        EXPECT_EQ(second.pixel(1, 1) & 0xFFFFFF, 0x804020u);
        // Two pictures alive at once each keep their own chart.
        const ChartPicture alongside(model, QSize(400, 300), true);
        EXPECT_EQ(alongside.plot().plottableCount(), 2);
        EXPECT_EQ(picture.plot().plottableCount(), 1);
        EXPECT_EQ(alongside.image(1.0), firstAsDrawn);
    }
    // Lets go of the held image, so the pictures below are made with no earlier one still in use;
    // `firstAsDrawn` has pixels of its own.
    first = QImage();
    {
        // A chart made as the first, but for the first channel's values.
        ChartModel shifted;
        shifted.setSeriesCount(1, 2);
        shifted.setAllocation(1, 50);
        for (int p = 1; p <= 50; ++p) {
            shifted.setX(1, p, p);
            // Runs from 5.0 at p = 1 down to 0.1 at p = 50, where the fixture's channel runs from
            // 0.1 up to 5.0: the range is equal and only the curve differs.
            shifted.setY(1, 1, p, 5.1 - p * 0.1);  // the same extent, turned round
            shifted.setY(1, 2, p, 5 - p * 0.05);
        }
        shifted.setLastShown(1, 50);
        shifted.setLabel(1, 1, QStringLiteral("470 nm"));
        shifted.setLabel(1, 2, QStringLiteral("532 nm"));
        shifted.setOuterBackground(kSurround);
        // The point of this case: both models report the same version, so that number alone cannot
        // tell the two charts apart. If they ever differed, the test would no longer cover this.
        ASSERT_EQ(shifted.rewriteVersion(), model.rewriteVersion());
        const ChartPicture picture(shifted, QSize(400, 300), true);
        EXPECT_NE(picture.image(1.0), firstAsDrawn);
    }
    {
        // The first channel hidden: the legend holds the second only.
        ChartModel secondOnly = model;
        secondOnly.setDisplayState(1, 1, kSeriesHidden);
        const ChartPicture picture(secondOnly, QSize(400, 300), true);
        ASSERT_EQ(picture.plot().legend->itemCount(), 1);
    }
    // The same chart again, drawn over whatever the last pictures left: the same picture, its
    // legend in the order of the channels.
    const ChartPicture again(model, QSize(400, 300), true);
    EXPECT_EQ(again.image(1.0), firstAsDrawn);
    ASSERT_EQ(again.plot().legend->itemCount(), 2);
    // An item of another kind gives an empty name, so the expectation fails without following a
    // null pointer.
    auto legendName = [&again](int i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(again.plot().legend->item(i));
        return item ? item->plottable()->name() : QString();
    };
    // The names come from the model's labels, not from the print source's legend.
    EXPECT_EQ(legendName(0), QStringLiteral("470 nm"));
    EXPECT_EQ(legendName(1), QStringLiteral("532 nm"));
    const ChartPicture otherAgain(other, QSize(400, 300), false);
    EXPECT_EQ(otherAgain.image(1.0).pixel(1, 1) & 0xFFFFFF, 0x804020u);
    EXPECT_EQ(otherAgain.plot().plottableCount(), 1);
}

TEST_F(GraphOutputTest, ExportAsksForTheNameInTheSaveFolderAndStoresTheFormatChosen)
{
    LastSaveFolder = dir.path();
    // The number is stored with a space in front, as the value read back below shows, while the
    // file dialog receives it without one.
    SaveSetting(QStringLiteral("App"), QStringLiteral("GraphicsExportType"), QStringLiteral(" 2"));
    // Typed without an extension: the format's is added.
    ui.queueFile(dir.filePath(QStringLiteral("station7")));
    ui.queueFilterIndex(5);
    ASSERT_TRUE(ExportGraph(chart, QStringLiteral("/data/cast01.raw"), true));
    const auto& e = ui.events().last();
    ASSERT_EQ(e.kind, ScriptedInteraction::Kind::SaveFile);
    // Only the base name of the raw file is proposed: "/data/cast01.raw" becomes "cast01" in the
    // last save folder, not in "/data".
    EXPECT_EQ(e.extra.at(0), QDir(dir.path()).filePath(QStringLiteral("cast01")));
    EXPECT_EQ(e.extra.at(2), QStringLiteral("2")) << "the stored format preselected";
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("GraphicsExportType")), QStringLiteral(" 5"));
    EXPECT_EQ(QImageReader(dir.filePath(QStringLiteral("station7.jpg"))).format(), QByteArray("jpeg"));
    // Cancelled: nothing written, nothing stored.
    ui.queueFile(QString());
    EXPECT_FALSE(ExportGraph(chart, QStringLiteral("BB6-123"), true));
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("GraphicsExportType")), QStringLiteral(" 5"));
}

TEST_F(GraphOutputTest, AWriteThatFailsSaysSoNamingTheFileAndLeavesNoFile)
{
    // A folder that does not exist, and a "folder" that is a file.
    QFile blocker(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The first path fails because its folder is missing, the second because "plain" is a file and
    // can hold nothing.
    const QString targets[] = {dir.filePath(QStringLiteral("missing/g.bmp")), dir.filePath(QStringLiteral("plain/g.jpg"))};
    for (const QString& target : targets) {
        // Drops the messages of the round before, so the count of one below belongs to this
        // target.
        ui.clear();
        ui.queueFile(target);
        // Chooses a format that fits the extension: 1 writes a bitmap and 4 a JPEG.
        ui.queueFilterIndex(target.endsWith(QStringLiteral("bmp")) ? 1 : 4);
        EXPECT_FALSE(ExportGraph(chart, QStringLiteral("cast"), true));
        ASSERT_EQ(ui.errors().size(), 1) << target.toStdString();
        EXPECT_TRUE(ui.errors().at(0).startsWith(QStringLiteral("The graph could not be written to ")))
            << ui.errors().at(0).toStdString();
        EXPECT_TRUE(ui.errors().at(0).contains(QFileInfo(target).fileName()));
        EXPECT_FALSE(QFile::exists(target));
    }
    // The blocker made above is the only file allowed to remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("plain")}) << "no partial file";
}

TEST_F(GraphOutputTest, AChartTooSmallToDrawIsRefusedWithAMessage)
{
    chart.size = QSize(12, 8);
    QString error;
    // WriteGraphFile hands its message back and shows nothing itself, so the single shown error
    // counted below comes from the clipboard call.
    EXPECT_FALSE(WriteGraphFile(chart, true, 1, dir.filePath(QStringLiteral("tiny.bmp")), error));
    EXPECT_TRUE(error.contains(QStringLiteral("too small"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("tiny.bmp"))));
    CopyGraphToClipboard(chart);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().at(0).contains(QStringLiteral("too small")));
}

TEST_F(GraphOutputTest, TheClipboardGetsAnImageAndTheSvg)
{
    // Emptied first, so that content left from earlier cannot satisfy the checks.
    QGuiApplication::clipboard()->clear();
    CopyGraphToClipboard(chart);
    // The clipboard owns this object; it is only read here and must not be deleted.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(400, 300));
    // The same chart is offered a second time as a vector drawing, for programs that can take one.
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/svg+xml")));
    QSvgRenderer svg(data->data(QStringLiteral("image/svg+xml")));
    EXPECT_TRUE(svg.isValid());
}

} // namespace
} // namespace qm::test
