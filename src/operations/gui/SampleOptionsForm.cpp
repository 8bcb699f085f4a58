/*
 * Presents the sampling settings of one slot's instrument and carries the operator's edits to a
 * SamplingOptionsModel, which holds the values. Edits go from a widget to a setter of the model,
 * and refresh copies the model's values and enabled flags back into the widgets. The form connects
 * only to signals that operator input raises, so refresh does not feed its own writes back to the
 * model. The first load starts from the event loop after the dialog is shown; Reload and Apply run
 * later exchanges. On every way out shown here the model is closed and the wait cursor taken back.
 */
#include "operations/gui/SampleOptionsForm.h"

#include "foundation/gui/DialogSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// The narrowest an option box gets; optionBox lets it grow by 300, so to 1300 twips.
constexpr int kBoxWidth = 1000; // twips

// The name becomes the object name and is not shown; the caption is a separate label.
QLineEdit* optionBox(const char* name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setMinimumWidth(Px(kBoxWidth));
    box->setMaximumWidth(Px(kBoxWidth + 300));
    return box;
}

// Labels without a name are plain captions; a name makes the label findable as a child object.
QLabel* optionLabel(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

void setText(QLineEdit* box, const QString& text)
{
    // Only a change is written, so the cursor stays where the operator is typing.
    if (box->text() != text)
        box->setText(text);
}

// Shows the selected option of a group; -1 selects none.
void setOption(const QList<QRadioButton*>& options, int selected)
{
    // Qt refuses to uncheck the checked button of an exclusive group, so exclusiveness is lifted
    // while the states are written. Without this, a selection of -1 would leave the old choice
    // standing.
    for (QRadioButton* o : options)
        o->setAutoExclusive(false);
    // With three options and selected at 1 the states become off, on, off; with -1 no index
    // matches and they are all off.
    for (int i = 0; i < options.size(); ++i)
        options[i]->setChecked(i == selected);
    // Exclusiveness comes back last, so that the operator's next click again clears the other
    // options.
    for (QRadioButton* o : options)
        o->setAutoExclusive(true);
}

} // namespace

// The model is made before the body runs because build reads its layout. The callbacks are
// attached only after build, since refresh writes to widgets that must exist by then. The closing
// refresh shows the model's starting values before anything has been loaded.
SampleOptionsForm::SampleOptionsForm(int slot, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<SamplingOptionsModel>(slot))
{
    setObjectName(QStringLiteral("SampleOptionsForm"));
    setWindowTitle(QStringLiteral("Sampling Options"));
    MakeFixedDialog(this);
    setModal(true);
    build();
    model_->changed = [this] { refresh(); };
    model_->busy = [this](bool b) { setBusy(b); };
    refresh();
}

// The callbacks capture this form, so they are cleared before its members go. setBusy(false) takes
// back a wait cursor that is still set, which would otherwise remain over the whole application.
SampleOptionsForm::~SampleOptionsForm()
{
    model_->close();
    model_->changed = nullptr;
    model_->busy = nullptr;
    setBusy(false);
}

// Creates every widget whatever the instrument family and hides the unused ones near the end. That
// way refresh can write to all of them without null checks. The layout flags are read only here,
// so a change of family while the dialog is open would not rearrange it.
void SampleOptionsForm::build()
{
    const SamplingOptionsLayout& lay = model_->layout();

    // ---- Basic sampling ----
    SamplingFrame = new QGroupBox(QStringLiteral("Basic Sampling"), this);
    SamplingFrame->setObjectName(QStringLiteral("SamplingFrame"));
    auto* sg = new QGridLayout(SamplingFrame);
    // The two boxes are linked: index 0 holds samples per second and index 1 the period in
    // seconds. Both go through editRate with their index.
    RateBox[0] = optionBox("RateBox0", SamplingFrame);
    RateBox[1] = optionBox("RateBox1", SamplingFrame);
    DelayBox = optionBox("DelayBox", SamplingFrame);
    sg->addWidget(optionLabel(QStringLiteral("Sample Rate:"), SamplingFrame), 0, 0);
    sg->addWidget(RateBox[0], 0, 1);
    sg->addWidget(optionLabel(QStringLiteral("per second"), SamplingFrame), 0, 2);
    sg->addWidget(optionLabel(QStringLiteral("Sample Period:"), SamplingFrame), 1, 0);
    sg->addWidget(RateBox[1], 1, 1);
    sg->addWidget(optionLabel(QStringLiteral("seconds"), SamplingFrame), 1, 2);
    sg->addWidget(optionLabel(QStringLiteral("Start Delay:"), SamplingFrame), 2, 0);
    sg->addWidget(DelayBox, 2, 1);
    sg->addWidget(optionLabel(QStringLiteral("seconds"), SamplingFrame), 2, 2);
    AutoStartCheck = new QCheckBox(QStringLiteral("Start on power-up"), SamplingFrame);
    AutoStartCheck->setObjectName(QStringLiteral("AutoStartCheck"));
    SleepOnMemFullCheck = new QCheckBox(QStringLiteral("Sleep when memory fills"), SamplingFrame);
    SleepOnMemFullCheck->setObjectName(QStringLiteral("SleepOnMemFullCheck"));
    sg->addWidget(AutoStartCheck, 3, 0, 1, 3);
    sg->addWidget(SleepOnMemFullCheck, 4, 0, 1, 3);
    DataFormatLabel = optionLabel(QStringLiteral("Raw data format:"), SamplingFrame, "DataFormatLabel");
    // Radio buttons with the same parent exclude each other, so each set of options sits in a
    // frame that holds no other set.
    DataFormatOption[0] = new QRadioButton(QStringLiteral("Decimal"), SamplingFrame);
    DataFormatOption[1] = new QRadioButton(QStringLiteral("Hexadecimal"), SamplingFrame);
    for (int i = 0; i < 2; ++i) {
        DataFormatOption[size_t(i)]->setObjectName(QStringLiteral("DataFormatOption"));
        // Both options have the same object name; qmIndex tells them apart and matches the number
        // given to setDataFormat.
        DataFormatOption[size_t(i)]->setProperty("qmIndex", i);
    }
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(DataFormatOption[0]);
    formatRow->addWidget(DataFormatOption[1]);
    formatRow->addStretch(1);
    sg->addWidget(DataFormatLabel, 5, 0);
    sg->addLayout(formatRow, 5, 1, 1, 2);
    sg->setColumnStretch(2, 1);

    // ---- Burst mode ----
    BurstFrame = new QGroupBox(QStringLiteral("Burst Mode"), this);
    BurstFrame->setObjectName(QStringLiteral("BurstFrame"));
    auto* bg = new QGridLayout(BurstFrame);
    BurstModeCheck = new QCheckBox(QStringLiteral("Burst mode on"), BurstFrame);
    BurstModeCheck->setObjectName(QStringLiteral("BurstModeCheck"));
    bg->addWidget(BurstModeCheck, 0, 0, 1, 3);
    BurstLengthBox = optionBox("BurstLengthBox", BurstFrame);
    BurstCycleBox = optionBox("BurstCycleBox", BurstFrame);
    WarmupBox = optionBox("WarmupBox", BurstFrame);
    TotalDurationBox = optionBox("TotalDurationBox", BurstFrame);
    // Adds caption, box and unit as one row. Both labels join burstLabels_, which refresh enables
    // and disables together with the boxes. A row that some families lack also passes a list,
    // through which its labels are hidden along with its box.
    const auto burstRow = [&](int row, const QString& caption, QLineEdit* box, const QString& unit,
                              QList<QWidget*>* parts) {
        QLabel* l = optionLabel(caption, BurstFrame);
        QLabel* u = optionLabel(unit, BurstFrame);
        bg->addWidget(l, row, 0);
        bg->addWidget(box, row, 1);
        bg->addWidget(u, row, 2);
        burstLabels_ << l << u;
        if (parts)
            *parts << l << u;
    };
    burstRow(1, QStringLiteral("Burst length:"), BurstLengthBox, QStringLiteral("seconds"), nullptr);
    burstRow(2, QStringLiteral("Burst interval:"), BurstCycleBox, QStringLiteral("minutes"), nullptr);
    burstRow(3, QStringLiteral("Burst Warmup:"), WarmupBox, QStringLiteral("seconds"), &warmupParts_);
    burstRow(4, QStringLiteral("Total Duration:"), TotalDurationBox, QStringLiteral("hours"), &totalParts_);
    bg->setColumnStretch(2, 1);
    // The boxes of both frames line up under each other.
    int labelWidth = 0;
    // Finds the widest caption in the first column of both grids. An item that also occupies
    // column 1 spans the row, like the check boxes, and is skipped; otherwise a long check box
    // text would push the edit boxes to the right. This runs before anything is hidden, so
    // captions of rows that are hidden later count too.
    for (QGridLayout* g : {sg, bg})
        for (int r = 0; r < g->rowCount(); ++r)
            if (QLayoutItem* item = g->itemAtPosition(r, 0); item && item->widget() &&
                                                               g->itemAtPosition(r, 1) != item)
                labelWidth = std::max(labelWidth, item->widget()->sizeHint().width());
    sg->setColumnMinimumWidth(0, labelWidth);
    bg->setColumnMinimumWidth(0, labelWidth);

    // ---- Shutter ----
    ShutterFrame = new QGroupBox(QStringLiteral("Shutter Control"), this);
    ShutterFrame->setObjectName(QStringLiteral("ShutterFrame"));
    auto* shg = new QGridLayout(ShutterFrame);
    ShutterEnableCheck = new QCheckBox(QStringLiteral("Shutter Enabled"), ShutterFrame);
    ShutterEnableCheck->setObjectName(QStringLiteral("ShutterEnableCheck"));
    ShutterAutoCheck = new QCheckBox(QStringLiteral("Open/Close Automatically"), ShutterFrame);
    ShutterAutoCheck->setObjectName(QStringLiteral("ShutterAutoCheck"));
    ShutterTimeBox = optionBox("ShutterTimeBox", ShutterFrame);
    QLabel* label5 = optionLabel(QStringLiteral("Operate Time:"), ShutterFrame, "Label5");
    QLabel* label6 = optionLabel(QStringLiteral("seconds"), ShutterFrame, "Label6");
    // Collected so that refresh can grey the caption and unit along with the shutter time box.
    shutterLabels_ << label5 << label6;
    ShutterDirectionOption[0] = new QRadioButton(QStringLiteral("Open clockwise"), ShutterFrame);
    ShutterDirectionOption[1] = new QRadioButton(QStringLiteral("Open counter-clockwise"), ShutterFrame);
    for (int i = 0; i < 2; ++i) {
        ShutterDirectionOption[size_t(i)]->setObjectName(QStringLiteral("ShutterDirectionOption"));
        ShutterDirectionOption[size_t(i)]->setProperty("qmIndex", i);
    }
    shg->addWidget(ShutterEnableCheck, 0, 0, 1, 3);
    shg->addWidget(ShutterAutoCheck, 1, 0, 1, 3);
    shg->addWidget(label5, 2, 0);
    shg->addWidget(ShutterTimeBox, 2, 1);
    shg->addWidget(label6, 2, 2);
    shg->addWidget(ShutterDirectionOption[0], 3, 0, 1, 3);
    shg->addWidget(ShutterDirectionOption[1], 4, 0, 1, 3);
    shg->setColumnStretch(2, 1);

    // ---- Fluorescence sharing ----
    const QString flNames[3] = {QStringLiteral("bb only"), QStringLiteral("fl only"), QStringLiteral("time-share")};
    for (int g = 0; g < 2; ++g) {
        // A family may supply its own frame title. An empty one falls back to a numbered name: g =
        // 0 gives Fluorescence1 and g = 1 gives Fluorescence2.
        QString caption = lay.flCaption[size_t(g)];
        if (caption.isEmpty())
            caption = QStringLiteral("Fluorescence%1").arg(g + 1);
        FlFrame[size_t(g)] = new QGroupBox(caption, this);
        FlFrame[size_t(g)]->setObjectName(QStringLiteral("FlFrame"));
        FlFrame[size_t(g)]->setProperty("qmIndex", g);
        auto* fv = new QVBoxLayout(FlFrame[size_t(g)]);
        for (int i = 0; i < 3; ++i) {
            QRadioButton* o = new QRadioButton(flNames[i], FlFrame[size_t(g)]);
            o->setObjectName(g == 0 ? QStringLiteral("Fl1Option") : QStringLiteral("Fl2Option"));
            // The position within the frame, 0 to 2, is the value passed to setFluorescence and
            // the one compared with c.fl in refresh.
            o->setProperty("qmIndex", i);
            FlOption[size_t(g)][size_t(i)] = o;
            fv->addWidget(o);
        }
    }

    // ---- Bottom: nonvolatile and the buttons ----
    NonvolatileCheck = new QCheckBox(QStringLiteral("Make these settings nonvolatile"), this);
    NonvolatileCheck->setObjectName(QStringLiteral("NonvolatileCheck"));
    ReloadButton = new QPushButton(QStringLiteral("Reload"), this);
    ReloadButton->setObjectName(QStringLiteral("ReloadButton"));
    ApplyButton = new QPushButton(QStringLiteral("Apply"), this);
    ApplyButton->setObjectName(QStringLiteral("ApplyButton"));
    Cancel = new QPushButton(QStringLiteral("Close"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    for (QPushButton* b : {ReloadButton, ApplyButton, Cancel}) {
        b->setMinimumSize(std::max(Px(1000), b->sizeHint().width()), Px(375));
        // With auto-default off, focus on Reload or Close does not make that button the default,
        // and Enter in an edit box goes to Apply.
        b->setAutoDefault(false);
    }
    ApplyButton->setDefault(true);
    auto* bottom = new QVBoxLayout;
    bottom->addWidget(NonvolatileCheck);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ReloadButton);
    buttons->addStretch(1);
    buttons->addWidget(ApplyButton);
    buttons->addStretch(1);
    buttons->addWidget(Cancel);
    bottom->addLayout(buttons);

    auto* left = new QVBoxLayout;
    left->addWidget(SamplingFrame);
    left->addWidget(BurstFrame);
    auto* right = new QVBoxLayout;
    right->addWidget(ShutterFrame);
    right->addWidget(FlFrame[0]);
    right->addWidget(FlFrame[1]);
    right->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    grid->setHorizontalSpacing(Px(180));
    grid->setVerticalSpacing(Px(60));
    // The same three blocks are arranged in one of two ways; only the grid positions differ, and
    // the widgets do not know which was chosen.
    if (lay.compact) {
        // One column: the shutter and fluorescence frames (hidden for families without them)
        // and then the nonvolatile box and the buttons go under the burst frame.
        left->addLayout(right);
        left->addLayout(bottom);
        grid->addLayout(left, 0, 0);
    } else {
        // The left column spans both grid rows, so the right column can hold the frames in row 0
        // and the buttons at the bottom of row 1.
        grid->addLayout(left, 0, 0, 2, 1);
        grid->addLayout(right, 0, 1);
        grid->addLayout(bottom, 1, 1, Qt::AlignBottom);
    }
    // The dialog takes exactly the size its visible contents ask for, so hidden frames and rows
    // leave no gap and the operator cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // ---- Family visibility ----
    SleepOnMemFullCheck->setVisible(lay.sleepOnFull);
    AutoStartCheck->setVisible(lay.autoStart);
    NonvolatileCheck->setVisible(lay.nonvolatile);
    DataFormatLabel->setVisible(lay.dataFormat);
    DataFormatOption[0]->setVisible(lay.dataFormat);
    DataFormatOption[1]->setVisible(lay.dataFormat);
    // A row disappears only if its box and both of its labels are hidden, hence the separate lists
    // of parts.
    WarmupBox->setVisible(lay.warmup);
    for (QWidget* w : warmupParts_)
        w->setVisible(lay.warmup);
    TotalDurationBox->setVisible(lay.totalDuration);
    for (QWidget* w : totalParts_)
        w->setVisible(lay.totalDuration);
    ShutterFrame->setVisible(lay.shutterFrame);
    FlFrame[0]->setVisible(lay.flFrame[0]);
    FlFrame[1]->setVisible(lay.flFrame[1]);

    // ---- What the operator does ----
    for (int i = 0; i < 2; ++i) {
        // textEdited is raised by typing and not by setText, so the refresh that updates the other
        // rate box does not come back here as a new edit.
        connect(RateBox[size_t(i)], &QLineEdit::textEdited, this, [this, i](const QString& t) {
            model_->editRate(i, t);
            refresh();
        });
    }
    // These boxes only store their text in the model. No refresh follows, unlike the rate boxes,
    // where one entry affects two fields.
    const auto boxEdit = [this](QLineEdit* box, void (SamplingOptionsModel::*set)(const QString&)) {
        connect(box, &QLineEdit::textEdited, this, [this, set](const QString& t) { (model_.get()->*set)(t); });
    };
    boxEdit(DelayBox, &SamplingOptionsModel::setDelay);
    boxEdit(BurstLengthBox, &SamplingOptionsModel::setBurstLength);
    boxEdit(BurstCycleBox, &SamplingOptionsModel::setBurstCycle);
    boxEdit(WarmupBox, &SamplingOptionsModel::setWarmup);
    boxEdit(TotalDurationBox, &SamplingOptionsModel::setTotalDuration);
    boxEdit(ShutterTimeBox, &SamplingOptionsModel::setShutterTime);
    // clicked is raised by the operator and not by setChecked, so refresh cannot trigger a setter.
    // The refresh afterwards is needed because a check box can change which other controls are
    // enabled.
    const auto checkEdit = [this](QCheckBox* box, void (SamplingOptionsModel::*set)(bool)) {
        connect(box, &QCheckBox::clicked, this, [this, set](bool on) {
            (model_.get()->*set)(on);
            refresh();
        });
    };
    checkEdit(AutoStartCheck, &SamplingOptionsModel::setAutoStart);
    checkEdit(SleepOnMemFullCheck, &SamplingOptionsModel::setSleepOnFull);
    checkEdit(BurstModeCheck, &SamplingOptionsModel::setBurstMode);
    checkEdit(ShutterEnableCheck, &SamplingOptionsModel::setShutterEnabled);
    checkEdit(ShutterAutoCheck, &SamplingOptionsModel::setShutterAuto);
    checkEdit(NonvolatileCheck, &SamplingOptionsModel::setNonvolatile);
    for (int i = 0; i < 2; ++i) {
        // Qt has already moved the mark within the group when clicked arrives, so storing the
        // index is enough and no refresh is made.
        connect(DataFormatOption[size_t(i)], &QRadioButton::clicked, this, [this, i] { model_->setDataFormat(i); });
        connect(ShutterDirectionOption[size_t(i)], &QRadioButton::clicked, this,
                [this, i] { model_->setShutterDirection(i); });
    }
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 3; ++i)
            connect(FlOption[size_t(g)][size_t(i)], &QRadioButton::clicked, this,
                    [this, g, i] { model_->setFluorescence(g, i); });
    connect(ReloadButton, &QPushButton::clicked, this, [this] { runLoad(); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { runApply(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { reject(); });

    for (QLineEdit* box : {RateBox[0], RateBox[1], DelayBox, BurstLengthBox, BurstCycleBox, WarmupBox, TotalDurationBox})
        SelectAllOnEntry(box);
    // Only the sample rate box is watched; eventFilter uses this to learn when the operator leaves
    // it.
    RateBox[0]->installEventFilter(this);
}

// Tells the model when the sample rate box loses focus. The event is then passed on and never
// swallowed, so the box still does its own focus handling.
bool SampleOptionsForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == RateBox[0] && e->type() == QEvent::FocusOut)
        model_->leaveRateBox();
    return QDialog::eventFilter(watched, e);
}

// Makes the widgets match the model. It runs after edits, from the model's changed callback and
// after a load or apply, so it must bear being called at any moment after build, even while the
// operator is typing.
void SampleOptionsForm::refresh()
{
    const SamplingControls& c = model_->controls();
    const SamplingEnabled& en = model_->enabled();
    setText(RateBox[0], c.rate);
    setText(RateBox[1], c.period);
    setText(DelayBox, c.delay);
    setText(BurstLengthBox, c.burstLength);
    setText(BurstCycleBox, c.burstCycle);
    setText(WarmupBox, c.warmup);
    setText(TotalDurationBox, c.totalDuration);
    setText(ShutterTimeBox, c.shutterTime);
    AutoStartCheck->setChecked(c.autoStart);
    SleepOnMemFullCheck->setChecked(c.sleepOnFull);
    BurstModeCheck->setChecked(c.burstMode);
    ShutterEnableCheck->setChecked(c.shutterEnabled);
    ShutterAutoCheck->setChecked(c.shutterAuto);
    NonvolatileCheck->setChecked(c.nonvolatile);
    setOption({DataFormatOption[0], DataFormatOption[1]}, c.dataFormat);
    setOption({ShutterDirectionOption[0], ShutterDirectionOption[1]}, c.shutterDirection);
    for (size_t g = 0; g < 2; ++g)
        setOption({FlOption[g][0], FlOption[g][1], FlOption[g][2]}, c.fl[g]);

    // The casts give the list a single element type; a braced list of different widget pointer
    // types would not compile.
    for (QWidget* w : {static_cast<QWidget*>(RateBox[0]), static_cast<QWidget*>(RateBox[1]),
                       static_cast<QWidget*>(DelayBox), static_cast<QWidget*>(BurstModeCheck),
                       static_cast<QWidget*>(SleepOnMemFullCheck), static_cast<QWidget*>(AutoStartCheck),
                       static_cast<QWidget*>(DataFormatOption[0]), static_cast<QWidget*>(DataFormatOption[1])})
        w->setEnabled(en.basic);
    // The fluorescence options have no flag of their own and follow the basic settings.
    for (auto& group : FlOption)
        for (QRadioButton* o : group)
            o->setEnabled(en.basic);
    for (QWidget* w : {static_cast<QWidget*>(BurstLengthBox), static_cast<QWidget*>(BurstCycleBox),
                       static_cast<QWidget*>(WarmupBox), static_cast<QWidget*>(TotalDurationBox)})
        w->setEnabled(en.burstBoxes);
    for (QWidget* w : burstLabels_)
        w->setEnabled(en.burstBoxes);
    // The enabling check box has its own flag, so it can stay usable while the controls that
    // depend on it are grey.
    ShutterEnableCheck->setEnabled(en.shutterEnable);
    for (QWidget* w : {static_cast<QWidget*>(ShutterAutoCheck), static_cast<QWidget*>(ShutterTimeBox),
                       static_cast<QWidget*>(ShutterDirectionOption[0]), static_cast<QWidget*>(ShutterDirectionOption[1])})
        w->setEnabled(en.shutterControls);
    for (QWidget* w : shutterLabels_)
        w->setEnabled(en.shutterControls);
    // Close is not among the controls set here, so no state of the model can grey it and the
    // operator can leave during a load.
    ApplyButton->setEnabled(en.apply);
    ReloadButton->setEnabled(en.reload);
}

// Qt keeps override cursors on a stack, so each one set needs exactly one restore. Returning early
// when the state is unchanged keeps the pair balanced: two calls with true push one cursor, and
// the repeated calls with false on the way out restore it once.
void SampleOptionsForm::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void SampleOptionsForm::runLoad()
{
    // Set before the load and not after it, so that a loadNow arriving while the load is still
    // under way does not start a second one.
    loadStarted_ = true;
    // The form may be gone when load returns; the guarded pointer then keeps refresh from touching
    // it.
    QPointer<SampleOptionsForm> self(this);
    model_->load();
    if (self)
        refresh();
}

void SampleOptionsForm::runApply()
{
    // As in runLoad, the form is refreshed only if it outlived the exchange. After that the
    // widgets show what the model holds now, which need not be what was typed.
    QPointer<SampleOptionsForm> self(this);
    model_->apply();
    if (self)
        refresh();
}

// Starts the first load unless one has already begun, whether from here or from the Reload button.
// Later calls do nothing; a repeat load goes through runLoad.
void SampleOptionsForm::loadNow()
{
    if (!loadStarted_)
        runLoad();
}

void SampleOptionsForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // If the dialog is shown twice before the timer fires, two calls are queued, and the check in
    // loadNow lets only the first one load. The timer is bound to the form, so it does not fire
    // after the form is destroyed.
    if (!loadStarted_) {
        // Loaded once the dialog is on screen, so that the operator sees it loading.
        QTimer::singleShot(0, this, [this] { loadNow(); });
    }
}

void SampleOptionsForm::reject()
{
    // Any load or apply still waiting ends; the dialog's owner frees it once exec returns.
    model_->close();
    // The cursor is restored before the dialog closes, without waiting for a load or apply that is
    // still unwinding to report that it is no longer busy.
    setBusy(false);
    QDialog::reject();
}

// QDialog's handler calls reject for a visible dialog, so the close box reaches model_->close()
// here, again in reject and once more in the destructor. The model's close must therefore tolerate
// repeated calls, as setBusy(false) does.
void SampleOptionsForm::closeEvent(QCloseEvent* e)
{
    model_->close();
    setBusy(false);
    QDialog::closeEvent(e);
}

} // namespace qm
