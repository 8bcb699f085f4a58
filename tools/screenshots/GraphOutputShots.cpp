// What the operator takes away from a chart: the printer options dialog, a printed page (the
// page a printer that writes PDF files made, drawn as a picture by Ghostscript) and an exported
// JPEG of the chart with its channel legend.
#include "Screenshots.h"

#include "foundation/Interaction.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "plotting/gui/ChartPicture.h"
#include "plotting/gui/GraphOutput.h"
#include "plotting/gui/PrinterForm.h"
#include "plotting/gui/Printers.h"

#include <QCheckBox>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

// Three printers, the second the default; each writes its pages to a PDF file.
class ShotPrinters : public qm::PrinterAccess {
public:
    // Must be set before select() is called, since the PDF's path starts with it; printers() sets
    // it on each call.
    QString folder;
    bool installedPrinters(QStringList& names, QString&) override
    {
        names = {QStringLiteral("Office-LaserJet"), QStringLiteral("Lab-Colour"), QStringLiteral("PDF")};
        return true;
    }
    bool defaultPrinter(QString& name) override
    {
        // Has to be one of the names listed by installedPrinters(). The printed-page shot relies
        // on it too, as it looks for Lab-Colour.pdf.
        name = QStringLiteral("Lab-Colour");
        return true;
    }
    void select(QPrinter& printer, const QString& name) override
    {
        // Each printer has one file named after it, such as Lab-Colour.pdf, so a second job on the
        // same printer writes to the same path. A name must not hold a character that is unfit for
        // a file name.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    }
};

// Puts the fake printers in force and returns them. The access is installed by address and stays
// installed after the shot, so the object is static, as is the folder, which QTemporaryDir removes
// when it is destroyed.
ShotPrinters& printers()
{
    static QTemporaryDir dir;
    static ShotPrinters p;
    p.folder = dir.path();
    qm::setPrinterAccess(&p);
    return p;
}

// Paired by index with kColours: cast() and castSource() both read six entries from each, so a
// channel added to one table needs a colour in the other and new loop limits.
const char* kChannels[] = {"bb412", "bb440", "bb488", "bb510", "bb532", "bb595"};
const qint32 kColours[] = {0x00C00060, 0x00E00000, 0x00C08000, 0x00008000, 0x0000A0A0, 0x000060E0};

// A Brillon-6 cast of 40 minutes against elapsed time.
qm::ChartModel& cast()
{
    // Built on the first call and shared by the printed page and the exported picture. A change
    // made to the model by one shot would therefore show in the other.
    static qm::ChartModel model;
    static bool made = false;
    if (made)
        return model;
    made = true;
    const int points = 2400;
    model.setSeriesCount(1, 6);
    model.setAllocation(1, points);
    // A fixed start makes the noise, and so the picture, the same in every run. The generator
    // relies on unsigned arithmetic wrapping round.
    unsigned seed = 7;
    for (int p = 1; p <= points; ++p) {
        // One point a second: point 1 is at 0 minutes and point 2400 at 39.98, just inside the
        // axis that ends at 40. Points and series count from 1 in the model, hence the s - 1 for
        // the tables.
        const double minutes = (p - 1) / 60.0;
        model.setX(1, p, minutes);
        // A bell-shaped layer: 1 at 22 minutes, about 0.37 at 17 and 27, and almost nothing at
        // either end.
        const double layer = std::exp(-std::pow((minutes - 22) / 5.0, 2));
        for (int s = 1; s <= 6; ++s) {
            seed = seed * 1103515245u + 12345u;
            // Takes 15 bits of the seed, giving -0.5 up to just under 0.5.
            const double noise = double((seed >> 16) & 0x7fff) / 32768.0 - 0.5;
            const double base = 0.0032 - 0.00035 * s;
            // Series 1 peaks at about 0.00285 + 0.0022 * 1.1 = 0.0053 and series 6 at about
            // 0.0024, so the Y range of 0 to 0.006 holds them all. Check that range when changing
            // these factors.
            model.setY(1, s, p, base + 0.0022 * layer * (1.2 - 0.1 * s) + 0.00008 * noise);
        }
    }
    model.setLastShown(1, points);
    qm::SetPlotAxes(model, qm::PlotBbUncorrected, 0, qm::PlotElapsedTime);
    qm::SetAxisRange(model, qm::ChartAxisId::X, 0, 40);
    qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 0.006);
    for (int s = 1; s <= 6; ++s) {
        qm::SeriesStyle st;
        st.lineColour = kColours[s - 1];
        st.markerColour = kColours[s - 1];
        model.setStyle(1, s, st);
        model.setLabel(1, s, QString::fromLatin1(kChannels[s - 1]));
    }
    model.setAxisGrid(qm::ChartAxisId::X, qm::kLineDotted, 0x00C0C0C0);
    model.setAxisGrid(qm::ChartAxisId::Y, qm::kLineDotted, 0x00C0C0C0);
    return model;
}

qm::GraphPrintSource castSource()
{
    qm::GraphPrintSource s;
    s.caption = QStringLiteral("Brillon-6 BR6-0427 - cast07.raw");
    s.rawFile = QStringLiteral("/home/survey/casts/cast07.raw");
    s.calFile = QStringLiteral("/home/survey/cals/BR6-0427.cal");
    s.fileTypeName = QStringLiteral("Brillon-6");
    s.fileSerial = QStringLiteral("BR6-0427");
    // Drawn from the same tables as the curves, so the legend's colours match the chart.
    for (int i = 0; i < 6; ++i)
        s.legend.append({QString::fromLatin1(kChannels[i]), kColours[i]});
    s.channelPanelOpen = true;
    return s;
}

// A picture shown at its own size on the screen's scale.
QLabel* pictureLabel(QImage img, qreal ratio)
{
    // An image of 1800 by 1120 pixels at ratio 2 gets a label of 900 by 560, with one image pixel
    // to each screen pixel.
    img.setDevicePixelRatio(ratio);
    auto* l = new QLabel;
    l->setPixmap(QPixmap::fromImage(img));
    l->setFixedSize(img.size() / ratio);
    return l;
}

qreal screenRatio()
{
    return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
}

qmshots::Register printOptions("print-options-dialog", []() -> QWidget* {
    // Called for its effect: the fake printers must be in force before the form is made and
    // loaded, or it would work with those of the machine.
    printers();
    auto* f = new qm::PrinterForm;
    f->load(true);
    f->setWindowTitle(QStringLiteral("Print Brillon-6 BR6-0427 - cast07.raw"));
    // The title and ticks are set after load(), so that loaded values cannot replace them.
    f->TitleText->setText(QStringLiteral("Station 7, 12 May"));
    f->ShowTimeCheck->setChecked(true);
    f->AspectCheck->setChecked(true);
    f->setModal(false);
    return f;
});

qmshots::Register printedPage("print-page", []() -> QWidget* {
    ShotPrinters& p = printers();
    // Looked up before anything is printed, because without Ghostscript the PDF could not be
    // turned into a picture.
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty()) {
        std::fputs("print-page: Ghostscript (gs) draws the page; it is missing\n", stderr);
        return nullptr;
    }
    // Queued before PrintGraph() because the timer fires only once an event loop runs, as the
    // options dialog's does. It then fills in the form and clicks OK in the operator's place. If
    // no form exists, it does nothing.
    QTimer::singleShot(0, [] {
        if (qm::PrinterForm* f = qm::ExistingPrinterForm()) {
            f->TitleText->setText(QStringLiteral("Station 7, 12 May"));
            f->ShowDataFileCheck->setChecked(true);
            f->ShowCalFileCheck->setChecked(true);
            f->ShowInstCheck->setChecked(true);
            f->ShowDateCheck->setChecked(true);
            f->ShowLegendCheck->setChecked(true);
            f->OKButton->click();
        }
    });
    const qm::ChartOnScreen chart{&cast(), QSize(900, 560), 1.0};
    // A fixed date and time keeps the printed page from changing with the day of the run.
    qm::PrintGraph(chart, castSource(), false, QDateTime(QDate(2026, 5, 12), QTime(14, 32, 5)));
    qm::UnloadPrinterForm();
    // Repeats the path that select() builds for the default printer; the two must change together.
    const QString pdf = p.folder + QStringLiteral("/Lab-Colour.pdf");
    const QString png = pdf + QStringLiteral(".png");
    const qreal ratio = screenRatio();
    // The resolution grows with the screen's scale and pictureLabel() divides by it again. Eight
    // inches of page give 640 pixels at ratio 1 and 1280 at ratio 2, shown 640 wide both times.
    // execute() waits for Ghostscript to finish, so the file can be read next.
    QProcess::execute(gs, {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                           QStringLiteral("-sDEVICE=png16m"), QStringLiteral("-dTextAlphaBits=4"),
                           QStringLiteral("-dGraphicsAlphaBits=4"),
                           QStringLiteral("-r%1").arg(int(std::lround(80 * ratio))), QStringLiteral("-sOutputFile=") + png,
                           pdf});
    QImage page(png);
    // The exit code is not looked at: a failed print or a failed Ghostscript run shows up here, as
    // an image that cannot be loaded.
    if (page.isNull()) {
        std::fputs("print-page: the page was not drawn\n", stderr);
        return nullptr;
    }
    return pictureLabel(page, ratio);
});

qmshots::Register exported("export-image", []() -> QWidget* {
    static QTemporaryDir dir;
    const qreal ratio = screenRatio();
    // The same ratio goes into the export and into pictureLabel(), so the picture keeps its size
    // on a scaled screen.
    const qm::ChartOnScreen chart{&cast(), QSize(900, 560), ratio};
    const QString file = dir.filePath(QStringLiteral("cast07.jpg"));
    QString error;
    if (!qm::WriteGraphFile(chart, true, 4, file, error)) {
        std::fprintf(stderr, "export-image: %s\n", qPrintable(error));
        return nullptr;
    }
    return pictureLabel(QImage(file), ratio);
});

} // namespace
