/*
 * Builds the print options dialog widget by widget and keeps the run's one loaded instance in
 * theForm. LoadedPrinterForm creates that instance and runs load, which lists the printers, sets
 * the current printer's orientation and then lays the stored states over both. From there signal
 * handlers wired at the end of the constructor keep dependent controls in step: the page picture,
 * the Time box, the Title box and the current printer. The dialog closes through printClicked,
 * which stores the states, or through reject, which does not; options reads the boxes directly, so
 * it answers at any moment.
 */
#include "plotting/gui/PrinterForm.h"

#include "foundation/Interaction.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "plotting/gui/Printers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qm {

namespace {

// A guarded pointer, so it turns null by itself if the dialog is deleted by some other route than
// UnloadPrinterForm.
QPointer<PrinterForm> theForm;

// The number the printer errors are reported with.
constexpr int kPrinterErrorNumber = 482;

QCheckBox* namedCheck(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

QPixmap PagePicture(bool portrait, int size, qreal devicePixelRatio)
{
    // A ratio of zero or below counts as 1. The pixmap gets size times ratio real pixels, while
    // the painting below stays in device-independent units: size 62 at ratio 2 gives 124 by 124
    // pixels, drawn on as 62 by 62.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, so it has to be cleared before anything is drawn around
    // the sheet.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 taken off leaves a unit of room on each side for the outline. With size 62 the page is
    // 60 by 46.2, the fold 10 and the inset 7.5.
    const double longSide = size - 2, shortSide = longSide * 0.77;
    const QSizeF page = portrait ? QSizeF(shortSide, longSide) : QSizeF(longSide, shortSide);
    const QRectF r((size - page.width()) / 2, (size - page.height()) / 2, page.width(), page.height());
    // A sheet with a folded corner and a few lines of print, so the two read as pages.
    const double fold = longSide / 6;
    QPolygonF sheet;
    sheet << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold) << r.bottomRight()
          << r.bottomLeft();
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(sheet);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
    p.setPen(QPen(QColor(60, 110, 180), 1));
    const double inset = longSide / 8;
    // The print lines start below the fold and stop short of the lower edge. With size 62 a
    // portrait page runs from 1 to 61, so lines fall at 14.75, 22.25 and so on to 52.25, six in
    // all; a landscape page gets four.
    for (double y = r.top() + fold + inset / 2; y < r.bottom() - inset / 2; y += longSide / 8)
        p.drawLine(QPointF(r.left() + inset, y), QPointF(r.right() - inset, y));
    return pm;
}

PrinterForm::PrinterForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PrinterForm"));
    setWindowTitle(QStringLiteral("Print"));
    MakeFixedDialog(this);

    Label1 = new QLabel(QStringLiteral("Printer:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    PrinterCombo = new QComboBox(this);
    PrinterCombo->setObjectName(QStringLiteral("PrinterCombo"));
    PrinterCombo->setMinimumWidth(Px(3600));
    Label1->setBuddy(PrinterCombo);

    Frame1 = new QGroupBox(QStringLiteral("Orientation"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* group = new QButtonGroup(this);
    auto* orientation = new QGridLayout(Frame1);
    const QString captions[2] = {QStringLiteral("Portrait"), QStringLiteral("Landscape")};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QRadioButton(captions[i], Frame1);
        // Both buttons carry the same object name, as do both pictures below; the qmIndex property
        // tells the two of each apart, 0 for portrait and 1 for landscape.
        b->setObjectName(QStringLiteral("OrientationOption"));
        b->setProperty("qmIndex", i);
        group->addButton(b, i);
        OrientationOption[static_cast<size_t>(i)] = b;
        auto* image = new QLabel(Frame1);
        image->setObjectName(QStringLiteral("OrientationImage"));
        image->setProperty("qmIndex", i);
        image->setAlignment(Qt::AlignCenter);
        image->setFixedSize(Px(720), Px(720));
        OrientationImage[static_cast<size_t>(i)] = image;
        orientation->addWidget(b, i, 0);
        // Both pictures take one place: only the chosen orientation's shows.
        orientation->addWidget(image, 0, 1, 2, 1);
    }
    // Has to follow the loop, since it sets a pixmap on both labels.
    drawOrientationImages();
    orientation->setColumnStretch(0, 1);
    AspectCheck = namedCheck(QStringLiteral("Keep aspect ratio"), "AspectCheck", this);

    Frame2 = new QGroupBox(QStringLiteral("Added Information"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    ShowTitleCheck = namedCheck(QStringLiteral("Title"), "ShowTitleCheck", Frame2);
    TitleText = new QLineEdit(Frame2);
    TitleText->setObjectName(QStringLiteral("TitleText"));
    TitleText->setMinimumWidth(Px(2800));
    ShowDateCheck = namedCheck(QStringLiteral("Date"), "ShowDateCheck", Frame2);
    ShowTimeCheck = namedCheck(QStringLiteral("Time"), "ShowTimeCheck", Frame2);
    ShowDataFileCheck = namedCheck(QStringLiteral("Name of Data File"), "ShowDataFileCheck", Frame2);
    ShowCalFileCheck = namedCheck(QStringLiteral("Name of Calibration File"), "ShowCalFileCheck", Frame2);
    ShowInstCheck = namedCheck(QStringLiteral("Instrument Identification"), "ShowInstCheck", Frame2);
    ShowLegendCheck = namedCheck(QStringLiteral("Legend"), "ShowLegendCheck", Frame2);
    // What a first print carries until the operator's choices are stored.
    ShowDateCheck->setChecked(true);
    ShowDataFileCheck->setChecked(true);
    ShowCalFileCheck->setChecked(true);
    ShowInstCheck->setChecked(true);
    auto* info = new QGridLayout(Frame2);
    info->addWidget(ShowTitleCheck, 0, 0);
    info->addWidget(TitleText, 0, 1);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(ShowDateCheck);
    dateRow->addSpacing(Px(240));
    dateRow->addWidget(ShowTimeCheck);
    dateRow->addStretch(1);
    info->addLayout(dateRow, 1, 0, 1, 2);
    info->addWidget(ShowDataFileCheck, 2, 0, 1, 2);
    info->addWidget(ShowCalFileCheck, 3, 0, 1, 2);
    info->addWidget(ShowInstCheck, 4, 0, 1, 2);
    info->addWidget(ShowLegendCheck, 5, 0, 1, 2);

    OKButton = new QPushButton(QStringLiteral("Print"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    Cancel_Button = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_Button->setObjectName(QStringLiteral("Cancel_Button"));
    // Keeps Print the dialog's default button when the focus moves to Cancel.
    Cancel_Button->setAutoDefault(false);

    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(Label1);
    printerRow->addWidget(PrinterCombo, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(Frame1);
    left->addWidget(AspectCheck);
    left->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addWidget(Frame2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancel_Button);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(Px(180), Px(180), Px(180), Px(180));
    all->setSpacing(Px(150));
    all->addLayout(printerRow);
    all->addLayout(middle);
    all->addLayout(buttons);
    // Ties the dialog's size to what its layout asks for, so it cannot be resized by hand.
    all->setSizeConstraint(QLayout::SetFixedSize);

    connect(group, &QButtonGroup::idClicked, this, [this](int i) { orientationChosen(i); });
    // idClicked reports only clicks, so this second connection follows changes made in code, such
    // as those in load. Watching the portrait button is enough, because the group is exclusive and
    // checking landscape unchecks it.
    connect(OrientationOption[0], &QRadioButton::toggled, this, [this](bool on) { orientationChosen(on ? 0 : 1); });
    connect(ShowDateCheck, &QCheckBox::toggled, this, [this](bool on) { ShowTimeCheck->setEnabled(on); });
    // Typing a title ticks the box and clearing the text unticks it. The operator can still untick
    // it with text present, until the next edit ticks it again.
    connect(TitleText, &QLineEdit::textChanged, this,
            [this](const QString& text) { ShowTitleCheck->setChecked(!text.isEmpty()); });
    connect(PrinterCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the list becomes empty, and there is then no name to pass on.
        if (index >= 0)
            SetCurrentPrinter(PrinterCombo->itemText(index));
    });
    connect(OKButton, &QPushButton::clicked, this, [this] { printClicked(); });
    connect(Cancel_Button, &QPushButton::clicked, this, [this] { reject(); });
}

bool PrinterForm::load(bool channelPanelOpen)
{
    DialogResult = -1;
    setWindowIcon(ProgramIcon());
    AspectCheck->setChecked(false);
    QStringList names;
    QString error;
    // The list is read before any control that depends on it is filled. With the platform's access
    // and no printer, the message reads "Error: No printers are installed (482)." followed by the
    // advice.
    if (!printerAccess().installedPrinters(names, error)) {
        ShowError(QStringLiteral("Error: ") + error + QStringLiteral(" (") + QString::number(kPrinterErrorNumber)
                  + QStringLiteral("). Use the system's printer settings to check the default printer."));
        DialogResult = -1;
        return false;
    }
    const CurrentPrinterState current = CurrentPrinter();
    {
        // Filling the list picks no printer.
        const QSignalBlocker quiet(PrinterCombo);
        // A repeated load would otherwise add the names a second time.
        PrinterCombo->clear();
        for (const QString& n : names) {
            PrinterCombo->addItem(n);
            if (n == current.name)
                PrinterCombo->setCurrentIndex(PrinterCombo->count() - 1);
        }
    }
    OrientationOption[current.portrait ? 0 : 1]->setChecked(true);
    // Called outright because the toggled handler may stay silent: on a new form neither button is
    // checked, so checking landscape does not change the portrait button, and both pictures would
    // remain showing.
    orientationChosen(current.portrait ? 0 : 1);
    // An open panel ticks the box; a closed one leaves it as it was and does not untick it.
    if (channelPanelOpen)
        ShowLegendCheck->setChecked(true);
    // Comes last, since the assignments above would otherwise overwrite the stored states.
    RestoreFormControls(this);
    return true;
}

GraphPrintOptions PrinterForm::options() const
{
    // Each field mirrors its box as it stands. The Time box keeps its tick while Date is off, so
    // showTime can be true with showDate false; only the legend also requires its box to be
    // enabled.
    GraphPrintOptions o;
    o.portrait = OrientationOption[0]->isChecked();
    o.keepAspect = AspectCheck->isChecked();
    o.showTitle = ShowTitleCheck->isChecked();
    o.title = TitleText->text();
    o.showDataFile = ShowDataFileCheck->isChecked();
    o.showCalFile = ShowCalFileCheck->isChecked();
    o.showInstrument = ShowInstCheck->isChecked();
    o.showDate = ShowDateCheck->isChecked();
    o.showTime = ShowTimeCheck->isChecked();
    o.showLegend = ShowLegendCheck->isChecked() && ShowLegendCheck->isEnabled();
    return o;
}

void PrinterForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The toggled handler acts only when the Date box changes. Setting the state at every show
    // keeps the Time box right however the boxes were filled.
    ShowTimeCheck->setEnabled(ShowDateCheck->isChecked());
}

bool PrinterForm::event(QEvent* e)
{
    // Moved onto a screen of another scale: the page pictures are drawn again for it.
    if (e->type() == QEvent::ScreenChangeInternal)
        drawOrientationImages();
    // The base class still gets every event, the screen change included.
    return QDialog::event(e);
}

// Hides both pictures, then shows one, so a repeated call for the same orientation is harmless;
// one click can arrive through both connections. Any index other than 0 counts as landscape, which
// keeps the array access within its two entries.
void PrinterForm::orientationChosen(int index)
{
    for (QLabel* image : OrientationImage)
        image->hide();
    OrientationImage[static_cast<size_t>(index == 0 ? 0 : 1)]->show();
}

void PrinterForm::drawOrientationImages()
{
    // Both pictures are redrawn, the hidden one too, because it may be shown later without another
    // screen change. Each is smaller than its fixed label, 600 against 720 before scaling, which
    // leaves a margin around the page.
    const qreal ratio = devicePixelRatioF();
    for (int i = 0; i < 2; ++i)
        OrientationImage[static_cast<size_t>(i)]->setPixmap(PagePicture(i == 0, Px(600), ratio));
}

void PrinterForm::printClicked()
{
    DialogResult = 1;
    // The states are stored before accept ends the dialog, so they are already saved when the
    // waiting caller goes on.
    SaveFormControls(this);
    accept();
}

// Escape arrives here as well, through QDialog. The result is set before the base class hides the
// dialog, so the caller finds it in place.
void PrinterForm::reject()
{
    // Cancel and the close box alike: nothing is stored.
    DialogResult = -1;
    QDialog::reject();
}

PrinterForm* LoadedPrinterForm(bool channelPanelOpen)
{
    // Once loaded, the same dialog comes back and channelPanelOpen has no further effect; it
    // counts only at the first load or after an unload.
    if (theForm)
        return theForm;
    auto* form = new PrinterForm;
    if (!form->load(channelPanelOpen)) {
        delete form;
        return nullptr;
    }
    // Recorded only after a successful load. A failed attempt leaves theForm null, so the next
    // call builds and loads a new dialog.
    theForm = form;
    // The dialog belongs to no window: it goes when the program ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, [] { UnloadPrinterForm(); });
    return form;
}

PrinterForm* ExistingPrinterForm()
{
    return theForm;
}

void UnloadPrinterForm()
{
    // Does nothing when no dialog is loaded, as deleting a null pointer is allowed, so a second
    // call is harmless.
    delete theForm.data();
    theForm.clear();
}

} // namespace qm
