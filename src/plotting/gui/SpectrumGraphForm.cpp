/*
 * Builds a window of a chart, a slider and a few buttons over a model, and keeps the two in step.
 * Operator actions go down as calls on the model; what the model then holds comes back through
 * showState() and showSlider(), which copy it into the widgets, the first also as the model's
 * stateChanged callback. A change of size reaches layOut() through an event filter on the central
 * widget. The controls need the model to exist first, and the chart drawer has to be gone before
 * the model is.
 */
#include "plotting/gui/SpectrumGraphForm.h"

#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"
#include "plotting/gui/GraphPropertiesForm.h"
#include "plotting/gui/LegendTextForm.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"
#include "plotting/gui/SelectionSlider.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace qm {

namespace {

// The window's designed size (twips).
constexpr int kDesignedWidth = 9600;
constexpr int kDesignedHeight = 6600;

} // namespace

// The order matters: the model reads through parent_, buildControls() hands the model's chart to
// the chart drawer, and stateChanged is connected only once each widget that showState() writes to
// exists. The title is set directly at the end because showState() has not run by then.
SpectrumGraphForm::SpectrumGraphForm(std::unique_ptr<SpectrumParent> parent, QWidget* parentWidget)
    : QMainWindow(parentWidget), parent_(std::move(parent))
{
    setObjectName(QStringLiteral("SpectrumGraphForm"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    // A window of its own beside its data window, not a child drawn inside it.
    setWindowFlag(Qt::Window, true);
    model_ = std::make_unique<SpectrumModel>(*parent_);
    askLegendText = [this](QString& text) { return AskLegendText(text, this); };
    buildControls();
    buildMenu();
    model_->stateChanged = [this] { showState(); };
    resize(PxSize(kDesignedWidth, kDesignedHeight));
    setWindowTitle(SpectrumModel::captionFor(parent_->caption()));
}

// Child widgets would otherwise be deleted by the base class, after the members, so the chart
// drawer is deleted here by hand. The callback is emptied before the model goes, so that nothing
// the model does while being destroyed can run showState() on a window half taken down.
SpectrumGraphForm::~SpectrumGraphForm()
{
    // The chart drawer lets go of the model before the model goes.
    delete liveChart_;
    liveChart_ = nullptr;
    model_->stateChanged = {};
    model_.reset();
}

int SpectrumGraphForm::ParentFormIndex() const
{
    return parent_->slot();
}

void SpectrumGraphForm::buildControls()
{
    client_ = new QWidget(this);
    setCentralWidget(client_);
    // The central widget is watched, not the window, because the menu bar takes part of the
    // window's height and layOut() measures the central widget.
    client_->installEventFilter(this);

    GraphFrame = WithObjectName(new QFrame(client_), "GraphFrame");
    Chart = WithObjectName(new QCustomPlot(GraphFrame), "Chart");
    liveChart_ = new LiveChart(model_->chart(), Chart);
    liveChart_->setObjectName(QStringLiteral("liveChart"));
    connect(liveChart_, &LiveChart::propertiesRequested, this, [this] { showProperties(); });

    Slider1 = WithObjectName(new SelectionSlider(client_), "Slider1");
    Slider1->setToolTip(QStringLiteral("Drag to select time slice; shift-drag to average"));
    PointLabel = WithObjectName(new QLabel(client_), "PointLabel");
    XLabel = WithObjectName(new QLabel(client_), "XLabel");
    LiveUpdateCheck = WithObjectName(new QCheckBox(QStringLiteral("Live Update"), client_), "LiveUpdateCheck");
    LiveUpdateCheck->setToolTip(QStringLiteral("Check to show new data arriving from an instrument"));
    LiveUpdateCheck->setVisible(false);
    CaptureButton = WithObjectName(new QPushButton(QStringLiteral("Capture"), client_), "CaptureButton");
    CaptureButton->setToolTip(QStringLiteral("Freezes the current spectrum"));
    ClearButton = WithObjectName(new QPushButton(QStringLiteral("Clear"), client_), "ClearButton");
    ClearButton->setToolTip(QStringLiteral("Erases all captured spectra"));
    for (QPushButton* b : {CaptureButton, ClearButton}) {
        b->setAutoDefault(false);
        // The larger of designed size and size hint, so that a wide font does not cut the caption:
        // designed 73 pixels against a hint of 90 gives 90. layOut() reads these sizes back as its
        // input.
        b->resize(std::max(Px(1095), b->sizeHint().width()), std::max(Px(375), b->sizeHint().height()));
    }

    connect(Slider1, &SelectionSlider::pressed, this, [this](bool shift) { model_->sliderPressed(shift); });
    connect(Slider1, &SelectionSlider::moved, this, [this](int value) {
        model_->sliderMoved(value);
        // The model may settle on another position or stretch than the one sent, so its state is
        // written back. The slider's setters emit nothing, so this cannot loop.
        showSlider();
    });
    connect(Slider1, &SelectionSlider::released, this, [this](bool shift) {
        model_->sliderReleased(shift);
        showSlider();
    });
    connect(LiveUpdateCheck, &QCheckBox::toggled, this, [this](bool on) { model_->setLiveUpdate(on); });
    connect(CaptureButton, &QPushButton::clicked, this, [this] {
        // The member is read at each click, so a replacement assigned after construction is the
        // one used.
        model_->capture(askLegendText);
        showState();
    });
    connect(ClearButton, &QPushButton::clicked, this, [this] { model_->clear(); });
}

void SpectrumGraphForm::buildMenu()
{
    FileMenu = WithObjectName(menuBar()->addMenu(QStringLiteral("&Graph")), "FileMenu");
    CopyScalesItem = WithObjectName(FileMenu->addAction(QStringLiteral("Copy Scales from Parent")), "CopyScalesItem");
    AutoScaleItem = WithObjectName(FileMenu->addAction(QStringLiteral("Auto Scale")), "AutoScaleItem");
    PropertiesItem = WithObjectName(FileMenu->addAction(QStringLiteral("&Properties...")), "PropertiesItem");
    WithObjectName(FileMenu->addSeparator(), "glrop");
    PrintMenu = WithObjectName(FileMenu->addAction(QStringLiteral("Print...")), "PrintMenu");
    ExportGraphmenu = WithObjectName(FileMenu->addAction(QStringLiteral("&Export...")), "ExportGraphmenu");
    WithObjectName(FileMenu->addSeparator(), "sepa");
    CloseMenu = WithObjectName(FileMenu->addAction(QStringLiteral("&Close")), "CloseMenu");
    PrintMenu->setEnabled(false);
    ExportGraphmenu->setEnabled(false);

    connect(CopyScalesItem, &QAction::triggered, this, [this] { model_->copyScalesFromParent(); });
    connect(AutoScaleItem, &QAction::triggered, this, [this] { model_->autoScale(); });
    connect(PropertiesItem, &QAction::triggered, this, [this] { showProperties(); });
    connect(PrintMenu, &QAction::triggered, this, [this] {
        // Calling an empty std::function throws, hence the test besides the disabled item.
        if (print_)
            print_(*this);
    });
    connect(ExportGraphmenu, &QAction::triggered, this, [this] {
        if (export_)
            export_(*this);
    });
    connect(CloseMenu, &QAction::triggered, this, [this] { close(); });
}

// An empty function takes the command away and disables the item again. The test reads the member,
// since the parameter has been moved from.
void SpectrumGraphForm::setPrintCommand(std::function<void(SpectrumGraphForm&)> print)
{
    print_ = std::move(print);
    PrintMenu->setEnabled(bool(print_));
}

void SpectrumGraphForm::setExportCommand(std::function<void(SpectrumGraphForm&)> exportGraph)
{
    export_ = std::move(exportGraph);
    ExportGraphmenu->setEnabled(bool(export_));
}

void SpectrumGraphForm::showProperties()
{
    // The spectrum's chart has no data window of its own: only the chart is edited.
    ShowGraphProperties(-1, nullptr, model_->chart(), true, this);
}

// Touches no widget itself: the view follows only when the model calls stateChanged.
void SpectrumGraphForm::Form_Activate()
{
    model_->activate();
}

void SpectrumGraphForm::SliderScrollCommand()
{
    model_->sliderScrollCommand();
    showSlider();
}

void SpectrumGraphForm::liveSample(int lastShownPoint)
{
    model_->liveSample(lastShownPoint);
}

void SpectrumGraphForm::showSlider()
{
    const SpectrumSlider& s = model_->slider();
    Slider1->setRange(s.minimum, s.maximum);
    Slider1->setValue(s.value);
    Slider1->setSelection(s.selectRange, s.selStart, s.selLength);
    // The label's size is an input of layOut(), so the window is laid out again only when the text
    // changes, not at each step of a drag.
    if (PointLabel->text() != model_->pointLabel()) {
        PointLabel->setText(model_->pointLabel());
        PointLabel->adjustSize();
        layOut();
    }
}

void SpectrumGraphForm::showState()
{
    setWindowTitle(model_->caption());
    // isVisible() is false for every child of a window not yet shown; isVisibleTo() tells whether
    // the box itself is hidden, so the comparison holds before the first show too.
    if (LiveUpdateCheck->isVisibleTo(this) != model_->liveUpdateVisible())
        LiveUpdateCheck->setVisible(model_->liveUpdateVisible());
    CaptureButton->setEnabled(model_->canCapture());
    if (XLabel->text() != model_->xLabel()) {
        XLabel->setText(model_->xLabel());
        XLabel->adjustSize();
    }
    showSlider();
    layOut();
}

// Works in twips: pixel sizes are converted, LayOutSpectrumWindow() places the controls, and the
// results are converted back. Buttons count with their current size, the other controls with their
// size hints, which follow their text even before they are resized.
void SpectrumGraphForm::layOut()
{
    if (!client_)
        return;
    SpectrumLayoutInput in;
    in.innerWidth = PixelsToTwips(client_->width());
    in.innerHeight = PixelsToTwips(client_->height());
    in.clearWidth = PixelsToTwips(ClearButton->width());
    in.clearHeight = PixelsToTwips(ClearButton->height());
    in.captureWidth = PixelsToTwips(CaptureButton->width());
    in.captureHeight = PixelsToTwips(CaptureButton->height());
    const QSize live = LiveUpdateCheck->sizeHint();
    in.liveWidth = PixelsToTwips(live.width());
    in.liveHeight = PixelsToTwips(live.height());
    in.sliderHeight = PixelsToTwips(Slider1->sizeHint().height());
    const QSize point = PointLabel->sizeHint();
    in.pointLabelWidth = PixelsToTwips(point.width());
    in.pointLabelHeight = PixelsToTwips(point.height());
    const QSize x = XLabel->sizeHint();
    in.xLabelWidth = PixelsToTwips(x.width());
    in.xLabelHeight = PixelsToTwips(x.height());
    const std::optional<SpectrumLayout> l = LayOutSpectrumWindow(in);
    // Without a layout the controls stay where they were.
    if (!l)
        return;
    ClearButton->setGeometry(TwipsToPixels(l->clear));
    CaptureButton->setGeometry(TwipsToPixels(l->capture));
    LiveUpdateCheck->setGeometry(TwipsToPixels(l->live));
    Slider1->setGeometry(TwipsToPixels(l->slider));
    XLabel->setGeometry(TwipsToPixels(l->xLabel));
    PointLabel->setGeometry(TwipsToPixels(l->pointLabel));
    GraphFrame->setGeometry(TwipsToPixels(l->chart));
    // In the frame's own coordinates, so it starts at 0, 0 and must follow the frame's new
    // geometry.
    Chart->setGeometry(0, 0, GraphFrame->width(), GraphFrame->height());
}

bool SpectrumGraphForm::event(QEvent* e)
{
    // The model is missing early in construction and late in destruction. The event still goes on
    // to the base class.
    if (e->type() == QEvent::WindowActivate && model_)
        Form_Activate();
    return QMainWindow::event(e);
}

void SpectrumGraphForm::closeEvent(QCloseEvent* e)
{
    QMainWindow::closeEvent(e);
    if (e->isAccepted() && onClosed) {
        // Taken out of the member before the call, so that a second close, even from within the
        // callback, does not run it again. A moved-from function has no specified content, hence
        // the explicit clearing.
        auto closed = std::move(onClosed);
        onClosed = {};
        closed();
    }
}

bool SpectrumGraphForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == client_ && e->type() == QEvent::Resize)
        layOut();
    return QMainWindow::eventFilter(watched, e);
}

} // namespace qm
