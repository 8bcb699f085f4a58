/*
 * Provides two modal dialogs, one for the sigma correction and one for the backscattering
 * parameters, along with the small painted curve they explain sigma with and the functions that
 * open them. Each dialog loads a model from the program's global settings, shows the model's texts
 * in an array of line edits indexed by an enum, and on OK hands over to the model's accept(),
 * which reports either success or a message and the box at fault. They differ in when edits reach
 * the model: the sigma form passes on every text change at once, while the backscattering form
 * collects its boxes when a water option is clicked or OK is pressed. In both, showModel() is the
 * way back from model to widgets and has to follow any change the model makes by itself.
 */
#include "windows/gui/ProcessingParamsForms.h"

#include "foundation/FileDialogs.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/gui/Accelerators.h"
#include "foundation/gui/DialogSupport.h"
#include "link/WindowLink.h"
#include "windows/ProgramWindows.h"
#include "windows/Reprocessing.h"
#include "windows/WindowManager.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Shared by the boxes that take either a number or a file path: pure-water absorption, a* and the
// backscattering probability.
const QString kSpectrumTip = QStringLiteral("Enter a value, or the name of a file containing spectral data.");

// A formula set as text, so that it stays sharp at every scale.
QLabel* formula(const QString& html, QWidget* parent)
{
    auto* l = new QLabel(html, parent);
    l->setTextFormat(Qt::RichText);
    QFont f = l->font();
    f.setFamily(QStringLiteral("Serif"));
    f.setPointSizeF(f.pointSizeF() * 1.1);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Two equations set over three lines; the non-breaking spaces indent the continuation of the
// second.
QLabel* absorptionFormula(QWidget* parent)
{
    auto* l = formula(QStringLiteral(
                          "<i>K</i><sub>bb</sub> = <i>a</i> + 0.4 <i>b</i><sub>bp</sub> / <i>b&#771;</i><br>"
                          "<i>a</i>(&lambda;) = 0.06 <i>a</i>*(&lambda;) <i>C</i><sup>0.65</sup> "
                          "[1 + 0.2 e<sup>&minus;&gamma;<sub>y</sub>(&lambda; &minus; 440)</sup>]<br>"
                          "&nbsp;&nbsp;&nbsp;&nbsp;+ <i>a</i><sub>d400</sub> e<sup>&minus;&gamma;<sub>d</sub>(&lambda; &minus; 400)</sup>"),
                      parent);
    l->setToolTip(QStringLiteral("Modelled absorption and attenuation used to estimate Kbb"));
    return l;
}

// The group box owns the picture, and the stretch of 1 lets the picture take all the room the
// frame is given.
QGroupBox* sigmaFrame(const QString& caption, QWidget* parent)
{
    auto* frame = new QGroupBox(caption, parent);
    auto* v = new QVBoxLayout(frame);
    v->addWidget(new SigmaFunctionPicture(frame), 1);
    return frame;
}

} // namespace

// ---- Sigma function picture ----------------------------------------------------------------

SigmaFunctionPicture::SigmaFunctionPicture(QWidget* parent) : QWidget(parent)
{
    // The minimum follows the font, so that the captions painted over the plot still fit with
    // large text. paintEvent() leaves a caption the widget's width less 3.5 line heights, so the
    // widest caption plus 4 leaves half a line to spare. Eight lines of height leave a plot of
    // about 5.5 lines, enough for the three captions.
    const QFontMetrics fm(font());
    setMinimumSize(std::max(Px(3000), fm.horizontalAdvance(QStringLiteral("or σ₀ + σ₁ Kbb + σ₂ Kbb²")) + fm.height() * 4),
                   std::max(Px(1500), fm.height() * 8));
    setToolTip(QStringLiteral("The sigma factor rises with the attenuation Kbb in the sensing volume"));
}

QSize SigmaFunctionPicture::sizeHint() const
{
    return PxSize(3600, 1800);
}

void SigmaFunctionPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const int m = fm.height();
    // Margins in line heights: two at the left for the turned σ, two at the bottom for the axis
    // caption, and half a line at the top and right.
    const QRect plot(rect().adjusted(m * 2, m / 2, -m / 2, -m * 2));
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    // sigma = exp(0.0135 Kbb) from Kbb 0 to 5 /m, drawn from 1 to its end value.
    QPainterPath curve;
    constexpr int kSteps = 60;
    // The curve's value at the right end, exp(0.675) or about 1.96, which the points below are
    // scaled by.
    const double top = std::exp(0.135 * 5);
    for (int i = 0; i <= kSteps; ++i) {
        // The 5.0 makes this a floating-point division; sixty steps give 61 points from 0 to 5
        // inclusive.
        const double k = 5.0 * i / kSteps;
        const double s = std::exp(0.135 * k);
        // Maps k = 0 to the lower left corner and k = 5 to the right edge at nine tenths of the
        // plot height. Halfway, at k = 2.5, s is about 1.40, so the point lies at 0.40 / 0.96 *
        // 0.9, some 37 percent of the height: the curve bends upwards. Screen y grows downwards,
        // hence the subtraction from the bottom.
        const QPointF pt(plot.left() + plot.width() * k / 5.0,
                         plot.bottom() - plot.height() * (s - 1) / (top - 1) * 0.9);
        if (i == 0)
            curve.moveTo(pt);
        else
            curve.lineTo(pt);
    }
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.drawPath(curve);
    p.setPen(palette().color(QPalette::WindowText));
    QFont f = font();
    f.setItalic(true);
    p.setFont(f);
    p.drawText(QRect(plot.left(), plot.bottom() + m / 4, plot.width(), m), Qt::AlignCenter, QStringLiteral("Kbb (1/m)"));
    // The turned coordinates must not reach the captions drawn afterwards, hence save() and
    // restore().
    p.save();
    p.translate(plot.left() - m / 2, plot.center().y());
    // After this turn x runs up the screen and y to the right. A rectangle centred on x = 0 is
    // thus centred on the axis, and one from y = -m to 0 lies to the left of the origin, inside
    // the left margin.
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, -m, plot.height(), m), Qt::AlignCenter, QStringLiteral("σ"));
    p.restore();
    const QStringList lines = {QStringLiteral("σ = σ₀ exp(k Kbb)"), QStringLiteral("or σ₀ + σ₁ Kbb + σ₂ Kbb²"),
                               QStringLiteral("β corrected = σ β measured")};
    // The captions go down from the top left corner, one line height apart, over the part of the
    // plot where the curve is still low.
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(plot.left() + m / 2, plot.top() + i * m, plot.width() - m, m), Qt::AlignLeft, lines[i]);
}

// ---- Sigma parameters ------------------------------------------------------------------------

SigmaParamsForm::SigmaParamsForm(bool older, InstrumentType activeType, ReprocessingWindows& windows, QWidget* parent)
    : QDialog(parent), model_(older), windows_(windows)
{
    setObjectName(older ? QStringLiteral("SigmaParamsFormOld") : QStringLiteral("SigmaParamsFormNew"));
    setWindowTitle(QStringLiteral("Sigma Correction Parameters"));
    MakeFixedDialog(this);
    setModal(true);

    SSTab = new QTabWidget(this);
    SSTab->setObjectName(QStringLiteral("SSTab"));
    // The tab's position is its meaning: the model's startingTab(), defaultsOffered() and
    // restoreDefaults() all work with this index, so the order cannot change here alone. The
    // builders also create the boxes and radio buttons that showModel() uses, so they must run
    // before it.
    SSTab->addTab(brillonTab(), older ? QStringLiteral("Brillon Sigma") : QStringLiteral("Brillon"));
    SSTab->addTab(ospreyTab(), older ? QStringLiteral("Osprey Sigma") : QStringLiteral("Osprey"));
    SSTab->addTab(older ? aboutTab() : merlinTab(), older ? QStringLiteral("About") : QStringLiteral("Merlin"));
    // The older form's About tab is never reachable.
    if (older)
        SSTab->setTabVisible(2, false);

    DefaultsButton = new QPushButton(QStringLiteral("Restore Defaults"), this);
    AboutButton = new QPushButton(QStringLiteral("&About..."), this);
    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    Cancel_Button = new QPushButton(QStringLiteral("Cancel"), this);
    OKButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DefaultsButton);
    buttons->addStretch(1);
    buttons->addWidget(AboutButton);
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancel_Button);
    auto* v = new QVBoxLayout(this);
    v->addWidget(SSTab, 1);
    v->addLayout(buttons);

    QObject::connect(DefaultsButton, &QPushButton::clicked, this, [this] { defaultsClicked(); });
    QObject::connect(AboutButton, &QPushButton::clicked, this,
                     [] { OpenHelpFile(QStringLiteral("aboutSigma.htm")); });
    QObject::connect(OKButton, &QPushButton::clicked, this, [this] { okClicked(); });
    QObject::connect(Cancel_Button, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(SSTab, &QTabWidget::currentChanged, this, [this](int i) { tabChanged(i); });

    // Takes the values from the global settings; the instrument type is passed along with them,
    // and the model then says which tab to open on.
    model_.load(SigmaParams, activeType);
    SSTab->setCurrentIndex(model_.startingTab());
    // Called outright because currentChanged is not emitted when the starting tab is already the
    // current one, and the Restore Defaults button would then keep the wrong visibility.
    tabChanged(SSTab->currentIndex());
    showModel();
    InstallAcceleratorKeys(this);
}

// Creates the line edit for one parameter and enters it in boxes_, where box(), showModel() and
// showFailure() find it. A second call for the same parameter would replace the entry and leave
// the first edit out of all three. The edit starts as a child of the dialog and moves to its group
// box when a layout takes it in.
QLineEdit* SigmaParamsForm::addBox(SigmaBox b, const QString& tip)
{
    auto* e = new QLineEdit(this);
    e->setToolTip(tip);
    SelectAllOnEntry(e);
    // A spectrum file's path needs room; a number less.
    const bool fileBox = b == SigmaBox::AStar || b == SigmaBox::BTilde || b == SigmaBox::Aw;
    if (fileBox)
        e->setMinimumWidth(Px(3600));
    else if (b == SigmaBox::Wavelength)
        e->setMaximumWidth(Px(1200));
    else
        e->setMinimumWidth(Px(1200));
    boxes_[static_cast<size_t>(b)] = e;
    // Fires for text set by the program too, so a path chosen with Browse or a value filled in by
    // showModel() reaches the model by the same route as typing.
    QObject::connect(e, &QLineEdit::textChanged, this, [this, b](const QString& t) { boxEdited(b, t); });
    return e;
}

QWidget* SigmaParamsForm::brillonTab()
{
    const bool older = model_.older();
    // Made without a parent; addTab() in the constructor takes ownership.
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);

    auto* kbb = new QGroupBox(QStringLiteral("Estimation of Kbb"), tab);
    auto* g = new QGridLayout(kbb);
    g->addWidget(absorptionFormula(kbb), 0, 0, 1, 3);
    // Counted up by the line lambda below, which holds it by reference, so a row left out leaves
    // no gap: a* stands in row 3 of the older form, after pure water, and in row 2 of the newer
    // one.
    int row = 1;
    auto line = [&](const QString& label, QLineEdit* box, QPushButton* browse = nullptr) {
        auto* l = new QLabel(label, kbb);
        l->setTextFormat(Qt::RichText);
        // With the label as buddy, an access key in its text would move the focus to the box.
        l->setBuddy(box);
        g->addWidget(l, row, 0);
        g->addWidget(box, row, 1);
        if (browse)
            g->addWidget(browse, row, 2);
        ++row;
    };
    // The index says which file is meant and has to agree with browseClicked(): 0 for the
    // backscattering probability, 1 for pure-water absorption, 2 for a*. It does not follow the
    // order of the rows.
    auto browse = [this](int index) {
        auto* b = new QPushButton(QStringLiteral("Browse..."), this);
        BrowseButton[static_cast<size_t>(index)] = b;
        QObject::connect(b, &QPushButton::clicked, this, [this, index] { browseClicked(index); });
        return b;
    };
    line(QStringLiteral("Absorption by dissolved matter at 400 nm, a<sub>d400</sub> (1/m):"),
         addBox(SigmaBox::Ad400, QStringLiteral("Absorption due to dissolved matter, per m")));
    // The newer form has no such box, so its slot in boxes_ stays null; code that goes through
    // boxes_ has to allow for that.
    if (older)
        line(QStringLiteral("Pure-water absorption, a<sub>w</sub>:"), addBox(SigmaBox::Aw, kSpectrumTip), browse(1));
    line(QStringLiteral("Chlorophyll-specific absorption, a*:"), addBox(SigmaBox::AStar, kSpectrumTip), browse(2));
    // The labels name their boxes with the characters themselves, not with "&" entities, which
    // a label with a buddy would take for access keys (both gammas for Alt+G).
    line(QStringLiteral("Backscattering probability, b\u0303:"), addBox(SigmaBox::BTilde, kSpectrumTip), browse(0));
    line(QStringLiteral("Chlorophyll concentration, C (mg/m<sup>3</sup>):"),
         addBox(SigmaBox::C, QStringLiteral("Cholorophyll concentration, mg/m^3")));
    line(QStringLiteral("\u03B3<sub>y</sub>:"),
         addBox(SigmaBox::GammaY, older ? QString()
                                        : QStringLiteral("Exponential scaling coefficient of Chlorophyll-specific absorption")));
    line(QStringLiteral("\u03B3<sub>d</sub>:"),
         addBox(SigmaBox::GammaD, older ? QString() : QStringLiteral("Exponential scaling coefficient for detrital absorption")));
    g->setColumnStretch(1, 1);
    grid->addWidget(kbb, 0, 0, 2, 1);

    auto* example = new QGroupBox(older ? QStringLiteral("Example Calculation") : QStringLiteral("Example absorption calculation"), tab);
    auto* h = new QGridLayout(example);
    QLineEdit* wl = addBox(SigmaBox::Wavelength, older ? QString()
                                                       : QStringLiteral("Enter the wavelength at which to calculate absorption for the example at right"));
    h->addWidget(new QLabel(older ? QStringLiteral("Wavelength:") : QStringLiteral("wavelength:"), example), 0, 0);
    h->addWidget(wl, 0, 1);
    h->addWidget(new QLabel(QStringLiteral("a:"), example), 0, 2);
    auto* result = new QLabel(example);
    result->setMinimumWidth(Px(900));
    result->setFrameShape(QFrame::Panel);
    result->setFrameShadow(QFrame::Sunken);
    h->addWidget(result, 0, 3);
    h->setColumnStretch(4, 1);
    // Exactly one of aCalcBox and aExampleLabel is set here. The older form fills its result when
    // Calculate is pressed; the newer one refreshes its result with the edits, and the other
    // methods recognise it by a non-null aExampleLabel.
    if (older) {
        aCalcBox = result;
        CalculateButton = new QPushButton(QStringLiteral("Calculate"), example);
        h->addWidget(CalculateButton, 1, 0, 1, 4);
        QObject::connect(CalculateButton, &QPushButton::clicked, this, [this] { calculateClicked(); });
    } else {
        aExampleLabel = result;
        result->setToolTip(QStringLiteral("absorption calculated at the wavelength at left"));
    }
    grid->addWidget(example, 2, 0);
    if (!older)
        grid->addWidget(sigmaFrame(QStringLiteral("Sigma function for backscattering correction"), tab), 0, 1, 3, 1);
    return tab;
}

QWidget* SigmaParamsForm::ospreyTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    auto* kbb = new QGroupBox(QStringLiteral("Estimation of Kbb"), tab);
    auto* v = new QGridLayout(kbb);
    cOption[0] = new QRadioButton(QStringLiteral("Kbb = pc"), kbb);
    cOption[1] = new QRadioButton(QStringLiteral("Use same method as Brillon"), kbb);
    // Checked before the handlers are connected, so that this initial state is not written to the
    // model.
    cOption[0]->setChecked(true);
    v->addWidget(cOption[0], 0, 0);
    v->addWidget(new QLabel(QStringLiteral("p:"), kbb), 0, 1);
    v->addWidget(addBox(SigmaBox::P, QString()), 0, 2);
    v->addWidget(cOption[1], 1, 0, 1, 3);
    v->setRowStretch(2, 1);
    // Switching toggles both buttons, and the early return leaves the work to the one turned on.
    // The p box takes input just for the first method, the one that uses p.
    for (int i = 0; i < 2; ++i)
        QObject::connect(cOption[static_cast<size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on)
                return;
            model_.setUseBrillonMethod(i == 1);
            box(SigmaBox::P)->setEnabled(i == 0);
        });
    grid->addWidget(kbb, 0, 0);
    if (!model_.older())
        grid->addWidget(sigmaFrame(QStringLiteral("Sigma function for backscattering correction"), tab), 0, 1);
    return tab;
}

// Used by the newer form in place of the About tab. It holds no boxes, so it adds nothing to
// boxes_ and nothing here can fail the check on OK.
QWidget* SigmaParamsForm::merlinTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);
    auto* label = new QLabel(
        QStringLiteral("Merlin measures Kbb directly and therefore no additional parameters must be set."), tab);
    label->setObjectName(QStringLiteral("Label2"));
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, Qt::AlignTop);
    grid->addWidget(sigmaFrame(QStringLiteral("Sigma function for backscattering correction"), tab), 0, 1);
    grid->setColumnStretch(0, 1);
    return tab;
}

QWidget* SigmaParamsForm::aboutTab()
{
    auto* tab = new QWidget;
    auto* v = new QVBoxLayout(tab);
    auto* label = new QLabel(QStringLiteral("INVISIBLE THROUGH CODE"), tab);
    label->setObjectName(QStringLiteral("Label4"));
    v->addWidget(label);
    auto* text = new QTextBrowser(tab);
    text->setObjectName(QStringLiteral("RichTextBox1"));
    text->setPlainText(QStringLiteral(
        "Backscattering sensors see less light than the water scatters because the water between the sensor "
        "and the scattering volume absorbs and scatters some of it. The sigma factor corrects for this loss; it "
        "grows with the attenuation Kbb, estimated here from the absorption model and the backscattering."));
    v->addWidget(text);
    v->addWidget(sigmaFrame(QStringLiteral("Sigma factor for backscattering correction"), tab));
    return tab;
}

void SigmaParamsForm::showModel()
{
    // Each setText() below comes back through boxEdited(). The flag keeps that from working out
    // the example once per box; it is done a single time at the end.
    filling_ = true;
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i])
            boxes_[i]->setText(model_.text(static_cast<SigmaBox>(i)));
    cOption[model_.useBrillonMethod() ? 1 : 0]->setChecked(true);
    // Set directly as well, because a radio button that is already checked emits no toggled signal
    // and its handler would not run.
    box(SigmaBox::P)->setEnabled(!model_.useBrillonMethod());
    filling_ = false;
    if (aExampleLabel)
        aExampleLabel->setText(model_.example());
}

void SigmaParamsForm::boxEdited(SigmaBox b, const QString& text)
{
    // Not held back by filling_: during showModel() it merely returns the text that has just come
    // from the model.
    model_.setText(b, text);
    // The example follows every edit of a model parameter (p is not one).
    if (!filling_ && aExampleLabel && b != SigmaBox::P && b != SigmaBox::Aw)
        aExampleLabel->setText(model_.example());
}

// Hides Restore Defaults on tabs for which the model has none to offer.
void SigmaParamsForm::tabChanged(int index)
{
    DefaultsButton->setVisible(model_.defaultsOffered(index));
}

// Reports a failed check and takes the operator to the box at fault. When that box does not exist
// in this form, the message alone is shown.
void SigmaParamsForm::showFailure(const SigmaCheck& c)
{
    ShowError(c.message);
    if (QLineEdit* e = box(c.box)) {
        // The box's tab comes forward, so that the focus lands where the operator sees it.
        for (QWidget* w = e->parentWidget(); w; w = w->parentWidget()) {
            const int i = SSTab->indexOf(w);
            if (i >= 0) {
                SSTab->setCurrentIndex(i);
                break;
            }
        }
        e->setFocus();
        e->selectAll();
    }
}

void SigmaParamsForm::okClicked()
{
    // The model does the checking and gets the windows to work with. On failure the dialog stays
    // open with everything the operator typed.
    const SigmaCheck c = model_.accept(windows_);
    if (!c.ok) {
        showFailure(c);
        return;
    }
    accept();
}

void SigmaParamsForm::defaultsClicked()
{
    // Restores the parameters of the tab in front, by its index; showModel() is needed afterwards
    // because the model does not tell the form about the change.
    model_.restoreDefaults(SSTab->currentIndex());
    showModel();
}

// Lets the operator pick a spectrum file for one of three boxes, with the index given by the
// browse lambda in brillonTab().
void SigmaParamsForm::browseClicked(int index)
{
    const SigmaBox b = index == 0 ? SigmaBox::BTilde : index == 1 ? SigmaBox::Aw : SigmaBox::AStar;
    const QString title = index == 0   ? QStringLiteral("Select backscattering probability file")
                          : index == 1 ? QStringLiteral("Select pure-water absorption file")
                                       : QStringLiteral("Select chlorophyll-specific absorption file");
    const QString current = model_.text(b);
    QString folder = GetFolder(current);
    // The box may hold a plain number or a path that is gone. When its text yields no existing
    // folder, the file dialog starts in the program's own folder.
    if (folder.isEmpty() || !FolderExists(folder))
        folder = GetAppFolder();
    QString chosen;
    QLineEdit* e = box(b);
    if (!OpenFileDialog(AddBackslash(folder) + GetFileName(current), title, OpenCsvFile, chosen)) {
        // Nothing chosen: what the operator types next belongs in the box, not to the buttons'
        // access keys ("o" would press OK), and is added to the path there, not put in its place.
        FocusWithCaretAtEnd(e);
        return;
    }
    // This fires textChanged, and boxEdited() then stores the path in the model and refreshes the
    // example where there is one.
    e->setText(chosen);
    e->setCursorPosition(int(chosen.size()));
    // The file is chosen: Enter now presses OK, not Browse again.
    OKButton->setFocus(Qt::OtherFocusReason);
}

void SigmaParamsForm::calculateClicked()
{
    // Passed by reference and written by calculate(). It starts as the text now shown, and the
    // label is touched only after success, so a failed calculation leaves the earlier result
    // standing.
    QString result = aCalcBox->text();
    const SigmaCheck c = model_.calculate(result);
    if (!c.ok) {
        showFailure(c);
        return;
    }
    aCalcBox->setText(result);
}

// ---- Backscattering parameters ---------------------------------------------------------------

BbParamsForm::BbParamsForm(ReprocessingWindows& windows, QWidget* parent) : QDialog(parent), windows_(windows)
{
    setObjectName(QStringLiteral("bbParamsForm"));
    setWindowTitle(QStringLiteral("Backscattering Parameters"));
    MakeFixedDialog(this);
    setModal(true);

    auto* frame1 = new QGroupBox(QStringLiteral("Backscattering coefficient calculation"), this);
    auto* f1 = new QVBoxLayout(frame1);
    QLabel* bbFormula = formula(QStringLiteral("<i>b</i><sub>b</sub> = 2&pi; &chi; (&beta; &minus; &beta;<sub>w</sub>) + <i>b</i><sub>bw</sub>"), frame1);
    bbFormula->setObjectName(QStringLiteral("bbFormulaPureWater"));
    bbFormula->setToolTip(QStringLiteral("This formula is used to calculate bb from beta"));
    f1->addWidget(bbFormula);

    auto* pure = new QGroupBox(QStringLiteral("Pure-water scattering calculation"), this);
    pure->setObjectName(QStringLiteral("PureWaterFrame"));
    auto* pg = new QGridLayout(pure);
    // The position in this list is the choice itself: optionClicked() casts the index to
    // PureWaterChoice and showModel() casts back. Captions and enum values have to stay in the
    // same order.
    const QStringList captions = {QStringLiteral("Orvik Recommended"), QStringLiteral("Morel Salt Water"),
                                  QStringLiteral("Morel Fresh Water"), QStringLiteral("Custom"), QStringLiteral("None")};
    auto* options = new QVBoxLayout;
    for (int i = 0; i < 5; ++i) {
        auto* o = new QRadioButton(captions[i], pure);
        PureWaterOption[static_cast<size_t>(i)] = o;
        options->addWidget(o);
        // Connected to clicked and not to toggled, because showModel() checks these buttons
        // itself. With toggled, that would call optionClicked(), which calls showModel() again.
        QObject::connect(o, &QRadioButton::clicked, this, [this, i] { optionClicked(i); });
    }
    options->addStretch(1);
    // The options fill column 0 over five rows; the formula takes row 0 of the columns beside them
    // and the four boxes rows 1 to 4.
    pg->addLayout(options, 0, 0, 5, 1);
    QLabel* waterFormula = formula(QStringLiteral("&beta;<sub>w</sub> = &beta;<sub>0</sub> (&lambda;<sub>0</sub> / &lambda;)<sup>&gamma;</sup>"
                                                  "&nbsp;&nbsp;&nbsp; <i>b</i><sub>bw</sub> = <i>b</i><sub>b0</sub> (&lambda;<sub>0</sub> / &lambda;)<sup>&gamma;</sup>"),
                                   pure);
    waterFormula->setToolTip(QStringLiteral("Formula used for calculating beta of water"));
    pg->addWidget(waterFormula, 0, 1, 1, 2);
    const std::array<std::pair<BbBox, QString>, 4> boxes = {{{BbBox::Beta0, QStringLiteral("&beta;<sub>0</sub>:")},
                                                             {BbBox::Bb0, QStringLiteral("<i>b</i><sub>b0</sub>:")},
                                                             {BbBox::Lambda0, QStringLiteral("&lambda;<sub>0</sub>:")},
                                                             {BbBox::Gamma, QStringLiteral("&gamma;:")}}};
    int row = 1;
    for (const auto& [b, label] : boxes) {
        auto* e = new QLineEdit(pure);
        SelectAllOnEntry(e);
        // Stored by enum value, not by row, so the order on screen can change without touching the
        // code that reads the boxes.
        boxes_[static_cast<size_t>(b)] = e;
        auto* l = new QLabel(label, pure);
        l->setTextFormat(Qt::RichText);
        l->setBuddy(e);
        pg->addWidget(l, row, 1);
        pg->addWidget(e, row, 2);
        ++row;
    }
    boxes_[size_t(BbBox::Beta0)]->setObjectName(QStringLiteral("beta0Text"));
    boxes_[size_t(BbBox::Bb0)]->setObjectName(QStringLiteral("bb0Text"));
    boxes_[size_t(BbBox::Lambda0)]->setObjectName(QStringLiteral("Lambda0Text"));
    boxes_[size_t(BbBox::Gamma)]->setObjectName(QStringLiteral("GammaText"));

    auto* frame2 = new QGroupBox(QStringLiteral("χ"), this);
    auto* f2 = new QGridLayout(frame2);
    // Radio buttons exclude each other among children of the same parent. With frame2 as parent,
    // this pair is independent of the water options, whose parent is the pure-water frame.
    UseThisChiOption = new QRadioButton(QStringLiteral("Use this value:"), frame2);
    UseThisChiOption->setToolTip(QStringLiteral("Select to enter your own conversion factor from beta to bb"));
    UseCalChiOption = new QRadioButton(QStringLiteral("Use values from calibration file"), frame2);
    UseCalChiOption->setToolTip(QStringLiteral("Best default choice"));
    // This text is a placeholder: showModel() replaces it with the model's value before the
    // constructor ends.
    auto* chi = new QLineEdit(QStringLiteral("1.08"), frame2);
    chi->setObjectName(QStringLiteral("ChiText"));
    chi->setToolTip(QStringLiteral("Enter a conversion factor from beta to bb"));
    SelectAllOnEntry(chi);
    // The fifth box, made apart from the four above because it belongs to another frame and does
    // not depend on the water choice.
    boxes_[size_t(BbBox::Chi)] = chi;
    f2->addWidget(UseThisChiOption, 0, 0);
    f2->addWidget(chi, 0, 1);
    f2->addWidget(UseCalChiOption, 1, 0, 1, 2);

    includeBetaDataCheck = new QCheckBox(QStringLiteral("Include beta in .dat files"), this);
    includeBetaDataCheck->setToolTip(QStringLiteral("Check to add beta to output files (bb is always included)"));

    AboutButton = new QPushButton(QStringLiteral("&About..."), this);
    Cancel_Button = new QPushButton(QStringLiteral("&Cancel"), this);
    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    OKButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AboutButton);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancel_Button);

    auto* v = new QVBoxLayout(this);
    v->addWidget(frame1);
    v->addWidget(pure);
    v->addWidget(frame2);
    v->addWidget(includeBetaDataCheck);
    v->addLayout(buttons);

    QObject::connect(AboutButton, &QPushButton::clicked, this, [] { OpenHelpFile(QStringLiteral("aboutbb.htm")); });
    QObject::connect(OKButton, &QPushButton::clicked, this, [this] { okClicked(); });
    QObject::connect(Cancel_Button, &QPushButton::clicked, this, [this] { reject(); });

    // Loading fills the model alone; showModel() then puts the values into the widgets, all of
    // which must exist by now.
    model_.load(BbPrefs);
    showModel();
    InstallAcceleratorKeys(this);
}

void BbParamsForm::showModel()
{
    // Every slot is used without a null test, unlike in the sigma form, so a parameter added to
    // BbBox needs its line edit made in the constructor.
    for (size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setText(model_.text(static_cast<BbBox>(i)));
    PureWaterOption[static_cast<size_t>(model_.choice())]->setChecked(true);
    // The four water boxes can be edited just when the model says so for the present choice; the
    // chi box is left out of this.
    const bool custom = model_.pureWaterBoxesEnabled();
    for (BbBox b : {BbBox::Beta0, BbBox::Bb0, BbBox::Lambda0, BbBox::Gamma}) {
        QLineEdit* e = box(b);
        e->setEnabled(custom);
        QPalette pal = e->palette();
        // The colours come from the dialog's palette, not from the box's own. The box's Base may
        // already have been replaced by an earlier call, and reading it back would leave the box
        // grey after it is enabled again.
        pal.setColor(QPalette::Base, custom ? palette().color(QPalette::Base) : palette().color(QPalette::Window));
        e->setPalette(pal);
    }
    (model_.useCalFileChi ? UseCalChiOption : UseThisChiOption)->setChecked(true);
    includeBetaDataCheck->setChecked(model_.includeBeta);
}

void BbParamsForm::optionClicked(int index)
{
    // The boxes keep what the operator typed into them before the choice changes them.
    for (size_t i = 0; i < boxes_.size(); ++i)
        model_.setText(static_cast<BbBox>(i), boxes_[i]->text());
    // These two go in as well, although the water choice does not concern them: showModel() at the
    // end sets both from the model and would otherwise undo what the operator has just changed.
    model_.useCalFileChi = UseCalChiOption->isChecked();
    model_.includeBeta = includeBetaDataCheck->isChecked();
    // The choice comes after the texts are stored. The other way round, the old texts in the boxes
    // would overwrite whatever the new choice put in the model.
    model_.choose(static_cast<PureWaterChoice>(index));
    showModel();
}

void BbParamsForm::okClicked()
{
    // The boxes are not connected to the model while typing, so this is where the final texts are
    // collected for the check.
    for (size_t i = 0; i < boxes_.size(); ++i)
        model_.setText(static_cast<BbBox>(i), boxes_[i]->text());
    model_.useCalFileChi = UseCalChiOption->isChecked();
    model_.includeBeta = includeBetaDataCheck->isChecked();
    const BbCheck c = model_.accept(windows_);
    if (!c.ok) {
        ShowError(c.message);
        // All boxes are on one page here, so there is no tab to bring forward; focus and selection
        // are enough.
        if (QLineEdit* e = box(c.box)) {
            e->setFocus();
            e->selectAll();
        }
        return;
    }
    accept();
}

// ---- Opening -----------------------------------------------------------------------------------

InstrumentType ActiveCalibrationType()
{
    const DataWindowController* active = windowManager().ActiveMainForm();
    // With no active data window, record 0 supplies the instrument type.
    const int slot = active ? active->FormIndex : 0;
    return static_cast<InstrumentType>(WindowRecords(slot).calibration().DeviceType);
}

void ShowSigmaParamsDialog(bool older, QWidget* parent)
{
    // The form lives on the stack for the length of exec(). The result of exec() is not looked at,
    // since on OK the model's accept() has already done its work.
    SigmaParamsForm form(older, ActiveCalibrationType(), programWindows(), parent);
    form.exec();
}

void ShowSigmaParamsDialog(QWidget* parent)
{
    // Picks the form from the settings: with pure water included the older one, which has the box
    // for pure-water absorption, otherwise the newer one.
    ShowSigmaParamsDialog(SigmaParams.includePurewater, parent);
}

void ShowBbParamsDialog(QWidget* parent)
{
    // Reads BbPrefs while being built, so each opening starts from the settings in force and not
    // from what was typed before a Cancel.
    BbParamsForm form(programWindows(), parent);
    form.exec();
}

} // namespace qm
