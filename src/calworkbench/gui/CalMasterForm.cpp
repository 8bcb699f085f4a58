/*
 * Puts the calibration workbench into a window and gives it the dialogs it asks for. Clicks go
 * straight to `workbench_`, which holds the state; it calls back through `changed`, and `refresh`
 * copies captions, checks and enabled states into the widgets. The hooks set by
 * `InstallCalibrationWorkbench` create the window, and `instance()` tracks the current one so that
 * a second opening raises it. Closing asks the workbench first, then unloads it, and the `closed`
 * callback saves the position and schedules the deletion. `FormEditor` and `QtWorkbenchHost`
 * provide the editors, the comparison and the connect window.
 */
#include "calworkbench/gui/CalMasterForm.h"

#include "calworkbench/gui/CalCompareForm.h"
#include "calworkbench/gui/CalSettingsForm.h"
#include "calworkbench/gui/CalibrationForm.h"
#include "calworkbench/gui/GainTab.h"
#include "calworkbench/gui/MuTab.h"
#include "calworkbench/gui/OffsetTab.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/gui/ConnectForm.h"
#include "windows/DataWindowController.h"
#include "windows/WindowManager.h"
#include "windows/gui/ChannelPanel.h"
#include "windows/gui/DataWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qm {

namespace {

// Both the saving in the `closed` callback and the restoring in `loadOn` use this section, so the
// two must keep the same name.
const QString kCalMasterFormSection = QStringLiteral("CalMasterForm");

// The guarded pointer turns null by itself when the form is deleted, for instance along with its
// parent window.
QPointer<CalMasterForm>& instance()
{
    static QPointer<CalMasterForm> form;
    return form;
}

// Gives null for a slot not in use or a view that is no `DataWindow`; the slot is checked before
// its window is fetched. A workbench opened for such a slot simply has no parent.
QWidget* ownerWidget(int slot)
{
    WindowManager& m = windowManager();
    DataWindowController* w = m.WindowInUse(slot) ? m.window(slot) : nullptr;
    return w ? dynamic_cast<DataWindow*>(&w->view()) : nullptr;
}

// A calibration editor window kept by the workbench, without modality.
class FormEditor : public WorkbenchEditor {
public:
    FormEditor(QWidget* parent, int slot) : parent_(parent), slot_(slot) {}
    // The form is also a child of `parent_`, so Qt may have deleted it already. The guarded
    // pointer is null then, which prevents a second delete.
    ~FormEditor() override
    {
        if (form_)
            delete form_.data();
    }

    // When the editor is already open, the arguments are ignored and the window only comes to the
    // front, so edits in progress are not loaded over. Otherwise the form is created on first use,
    // or reused after an earlier close, and loaded afresh.
    void show(CalibrationDataClass& cal, const QString& caption, bool readOnly) override
    {
        if (!isOpen()) {
            if (!form_) {
                form_ = new CalibrationForm(parent_);
                form_->setModal(false);
            }
            // The calibration is borrowed: `isOpen` reads its `Editing` flag through this pointer
            // on later calls, so the object must outlive them.
            cal_ = &cal;
            form_->loadCalibration(&cal, slot_);
            form_->setFixedCaption(caption);
            // The caption is the key for the window position, so editors with different captions
            // remember different places.
            form_->SavePositionByCaption = true;
            RestoreWindowPos(form_, caption);
            // The workbench's editors only show and edit; choosing, comparing and saving are the
            // workbench's own buttons.
            for (QWidget* w : {static_cast<QWidget*>(form_->SelectFileButton), static_cast<QWidget*>(form_->CompareButton),
                               static_cast<QWidget*>(form_->SaveButton)})
                if (w)
                    w->hide();
            if (readOnly) {
                form_->EditCheck->hide();
                form_->OK_Button->hide();
            }
        }
        form_->show();
        form_->raise();
        form_->activateWindow();
    }
    // A form that was closed still exists, so existence alone is not enough: it must be visible
    // and its calibration marked as being edited. The methods below rely on this test.
    bool isOpen() const override { return form_ && cal_ && cal_->Editing && form_->isVisible(); }
    // A closed editor answers 0 here and true to `saveChangesToSourceCal`, so a caller can ask
    // both without checking first whether it is open.
    int32_t localChanged() override { return isOpen() ? form_->localChanged() : 0; }
    bool saveChangesToSourceCal() override { return isOpen() ? form_->saveChangesToSourceCal() : true; }
    void reload() override
    {
        if (!isOpen())
            return;
        // The form's copy is taken from the source before the controls are filled; in the other
        // order they would show the earlier copy.
        form_->copySrcCal();
        form_->loadDataIntoCalForm();
    }
    void setCaption(const QString& caption) override
    {
        if (form_)
            form_->setFixedCaption(caption);
    }
    void close() override
    {
        // Ends the dialog with the rejected result; a form already hidden is left alone.
        if (form_ && form_->isVisible())
            form_->done(QDialog::Rejected);
    }

private:
    QWidget* parent_;
    int slot_;
    // Null before the first `show` and again once Qt has deleted the form with its parent.
    QPointer<CalibrationForm> form_;
    CalibrationDataClass* cal_ = nullptr;
};

} // namespace

// ---- The host ---------------------------------------------------------------------------------

bool QtWorkbenchHost::reconnectReadingCalibration(int slot)
{
    // The connect window shows what is happening; the operator can only stop it.
    ConnectForm form(slot, window_);
    form.load();
    form.setWindowTitle(QStringLiteral("Loading Calibration"));
    // The model must know that a calibration is to be read before `connectClicked` starts.
    form.model().loadCal = true;
    form.AutoDetect->setEnabled(false);
    form.OK->setEnabled(false);
    form.model().setStatus(QStringLiteral("Loading Calibration"));
    // Shown without `exec`, because `connectClicked` does the work from here and returns the
    // result directly.
    form.setModal(false);
    form.show();
    // The result is kept while the model is unloaded and the window hidden; the form itself goes
    // when the function returns.
    const bool read = form.model().connectClicked();
    form.model().unload();
    form.hide();
    return read;
}

void QtWorkbenchHost::compare(const CalibrationDataClass& baseline, const CalibrationDataClass& revised)
{
    // With false as the last argument the baseline cannot be swapped for a file, while the revised
    // side still can.
    ShowCalCompare(window_, baseline, &revised, false);
}

std::unique_ptr<WorkbenchEditor> QtWorkbenchHost::makeEditor()
{
    auto* form = dynamic_cast<CalMasterForm*>(window_);
    // The slot is read once, when the editor is made, and stays with it; -1 stands for a host
    // window that is no `CalMasterForm`.
    const int slot = form ? form->workbench().ownerSlot() : -1;
    return std::make_unique<FormEditor>(window_, slot);
}

// Switches a channel through its check box in the data window's panel. Without a window, a panel
// or a valid index nothing happens: with four rows only 0 to 3 are accepted.
void QtWorkbenchHost::setGraphChannel(int slot, int index, bool on)
{
    auto* window = dynamic_cast<DataWindow*>(ownerWidget(slot));
    ChannelPanel* panel = window ? window->channelPanel() : nullptr;
    if (!panel || index < 0 || index >= static_cast<int>(panel->rows.size()))
        return;
    if (QCheckBox* box = panel->rows[static_cast<size_t>(index)].ChannelOnOff_Check)
        box->setChecked(on);
}

// ---- The window -------------------------------------------------------------------------------

CalMasterForm::CalMasterForm(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                                  | Qt::WindowCloseButtonHint), host_(this), workbench_(host_)
{
    // A window of its data window's, kept in front of it while both are open.
    setObjectName(QStringLiteral("CalMasterForm"));
    setWindowTitle(QStringLiteral("Calibration"));
    // Must run before the tabs are added, since `addProcedureTab` inserts into `SSTab` and counts
    // the Load/Store page.
    build();
    // The offset and gain tabs are held in variables because each needs the other in the callbacks
    // below. These capture plain pointers, which is possible because both pages belong to the same
    // tab widget and live as long as the window.
    auto* offsets = new OffsetTab(workbench_, this);
    auto* gains = new GainTab(workbench_);
    addProcedureTab(WorkbenchTab::Mu, new MuTab(workbench_), QStringLiteral(" Mu "));
    addProcedureTab(WorkbenchTab::DarkOffsets, offsets, QStringLiteral(" Dark Offsets "));
    addProcedureTab(WorkbenchTab::Gains, gains, QStringLiteral(" Gains "));
    // Gains are worked out from dark-corrected signals: the gain run reads the dark-offset run's
    // statistics, and a completed dark-offset run works the gains out again.
    gains->procedure().darkStats = [offsets] { return offsets->procedure().darkStats(); };
    offsets->procedure().recomputeGains = [gains](const StatsTablesByGain&) { gains->procedure().GainUpdate(); };
    // Set after the tabs are in, so nothing the workbench does in `builtTab` during construction
    // reaches `refresh`; `loadOn` makes the first call itself.
    workbench_.changed = [this] { refresh(); };
    workbench_.bringToFront = [this] { bringForward(); };
    // Runs inside `unload`, called from this form's own `closeEvent`. Deleting the form directly
    // would destroy it under the running code, so `deleteLater` waits for the event loop.
    workbench_.closed = [this] {
        SaveWindowPos(this, kCalMasterFormSection);
        hide();
        deleteLater();
    };
}

// `workbench_` is a member and is destroyed after this body, so its callbacks are cut first;
// otherwise its teardown could call into a form that is half gone. The pointer is cleared only if
// it still means this form, since a new one may have been opened while this one waited for
// deletion.
CalMasterForm::~CalMasterForm()
{
    workbench_.changed = nullptr;
    workbench_.bringToFront = nullptr;
    workbench_.closed = nullptr;
    if (instance() == this)
        instance() = nullptr;
}

void CalMasterForm::build()
{
    auto* outer = new QVBoxLayout(this);
    SSTab = new QTabWidget(this);
    SSTab->setObjectName(QStringLiteral("SSTab"));
    // Index 0 matches `WorkbenchTab::LoadStore`; `pages_` is indexed by the enum's value, not by
    // the position of the tab.
    pages_[0] = buildLoadStore();
    SSTab->addTab(pages_[0], QStringLiteral(" Load/Store "));
    outer->addWidget(SSTab, 1);

    auto* buttons = new QHBoxLayout;
    SettingsButton = new QPushButton(QStringLiteral("Advanced..."), this);
    AboutButton = new QPushButton(QStringLiteral("Help"), this);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(SettingsButton);
    buttons->addStretch(1);
    buttons->addWidget(AboutButton);
    buttons->addWidget(CloseButton);
    outer->addLayout(buttons);

    connect(SettingsButton, &QPushButton::clicked, this, [this] { ShowCalSettings(workbench_.settings(), this); });
    connect(AboutButton, &QPushButton::clicked, this, [this] { workbench_.helpClicked(); });
    // Goes through `closeEvent`, the same way as the title bar's close box, so the workbench is
    // asked in both cases.
    connect(CloseButton, &QPushButton::clicked, this, [this] { close(); });
    connect(SSTab, &QTabWidget::currentChanged, this, [this](int index) {
        // Inserting or hiding tabs can also change the current one; `refreshing_` keeps those
        // changes from reaching the workbench as the operator's choice. The index is -1 when there
        // is no current tab.
        if (!refreshing_ && index >= 0)
            workbench_.tabChanged(tabAt(index));
    });
}

QWidget* CalMasterForm::buildLoadStore()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* baseline = new QGroupBox(QStringLiteral("Baseline Calibration"), page);
    auto* bl = new QGridLayout(baseline);
    GetInstCalButton = new QPushButton(QStringLiteral("From Instrument"), baseline);
    GetInstCalButton->setToolTip(QStringLiteral("Click to load calibration from connected instrument"));
    FileFromButton = new QPushButton(QStringLiteral("From File..."), baseline);
    FileFromButton->setToolTip(QStringLiteral("Click to select a file as baseline calibration"));
    ShowSourceButton = new QPushButton(QStringLiteral("View..."), baseline);
    ShowSourceButton->setToolTip(QStringLiteral("Click to open a window displaying the baseline calibration"));
    SourceFileLabel = new QLabel(baseline);
    SourceFileLabel->setToolTip(QStringLiteral("File or instrument from which baseline calibration was loaded"));
    SourceFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bl->addWidget(GetInstCalButton, 0, 0);
    bl->addWidget(FileFromButton, 0, 1);
    bl->addWidget(ShowSourceButton, 0, 2);
    bl->addWidget(new QLabel(QStringLiteral("Source:"), baseline), 1, 0, Qt::AlignRight);
    bl->addWidget(SourceFileLabel, 1, 1, 1, 2);
    layout->addWidget(baseline);

    auto* fresh = new QGroupBox(QStringLiteral("New Calibration Data"), page);
    auto* nl = new QGridLayout(fresh);
    const QString tip =
        QStringLiteral("Check to include newly measured values in revised calibration; uncheck to use baseline");
    GainCheck = new QCheckBox(QStringLiteral("Gains"), fresh);
    OffsetCheck = new QCheckBox(QStringLiteral("Offsets"), fresh);
    MuCheck = new QCheckBox(QStringLiteral("Mu/Sigma"), fresh);
    // The order must be that of `IncludeBox`, because the index is cast to that type here and in
    // `refresh`.
    IncludeChecks = {GainCheck, OffsetCheck, MuCheck};
    for (size_t i = 0; i < IncludeChecks.size(); ++i) {
        IncludeChecks[i]->setToolTip(tip);
        nl->addWidget(IncludeChecks[i], 0, static_cast<int>(i));
        // `clicked` comes only from the operator, not from `setChecked` in `refresh`. The refresh
        // afterwards makes the box show what the workbench settled on, even if that differs from
        // the click.
        connect(IncludeChecks[i], &QCheckBox::clicked, this, [this, i](bool checked) {
            workbench_.setIncludeBox(static_cast<IncludeBox>(i), checked);
            refresh();
        });
    }
    GainNote = new QLabel(QStringLiteral("*Gain data collected, but offsets also required to calculate gains."), fresh);
    GainNote->setWordWrap(true);
    nl->addWidget(GainNote, 1, 0, 1, 3);
    layout->addWidget(fresh);

    auto* revised = new QGroupBox(QStringLiteral("Revised Calibration"), page);
    auto* rl = new QGridLayout(revised);
    CompareButton = new QPushButton(QStringLiteral("Compare..."), revised);
    ShowOutCalButton = new QPushButton(QStringLiteral("View/Edit..."), revised);
    ShowOutCalButton->setToolTip(QStringLiteral("Click to open a window containing the revised calibration"));
    FileToButton = new QPushButton(QStringLiteral("To File..."), revised);
    FileToButton->setToolTip(QStringLiteral("Click to save the revised calibration to a file"));
    ToInstButton = new QPushButton(QStringLiteral("To Instrument"), revised);
    ToInstButton->setToolTip(QStringLiteral("Click to send the revised calibration to the connected instrument"));
    DestFileLabel = new QLabel(revised);
    DestFileLabel->setToolTip(QStringLiteral("Location to which the revised calibration was most recently saved"));
    DestFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rl->addWidget(CompareButton, 0, 0);
    rl->addWidget(ShowOutCalButton, 0, 1);
    rl->addWidget(FileToButton, 0, 2);
    rl->addWidget(ToInstButton, 0, 3);
    rl->addWidget(new QLabel(QStringLiteral("Saved to:"), revised), 1, 0, Qt::AlignRight);
    rl->addWidget(DestFileLabel, 1, 1, 1, 3);
    layout->addWidget(revised);
    layout->addStretch(1);

    // These handlers touch no widget themselves; labels and enabled states are filled in by
    // `refresh`.
    connect(GetInstCalButton, &QPushButton::clicked, this, [this] { workbench_.fromInstrumentClicked(); });
    connect(FileFromButton, &QPushButton::clicked, this, [this] { workbench_.fromFileClicked(); });
    connect(ShowSourceButton, &QPushButton::clicked, this, [this] { workbench_.viewBaselineClicked(); });
    connect(CompareButton, &QPushButton::clicked, this, [this] { workbench_.compareClicked(); });
    connect(ShowOutCalButton, &QPushButton::clicked, this, [this] { workbench_.viewRevisedClicked(); });
    connect(FileToButton, &QPushButton::clicked, this, [this] { workbench_.toFileClicked(); });
    connect(ToInstButton, &QPushButton::clicked, this, [this] { workbench_.toInstrumentClicked(); });
    return page;
}

// Copies the workbench's state into the widgets, one way only. It can be repeated at any time, as
// nothing here writes back.
void CalMasterForm::refresh()
{
    refreshing_ = true;
    setWindowTitle(workbench_.caption());
    SourceFileLabel->setText(workbench_.sourceLabel());
    DestFileLabel->setText(workbench_.destLabel());
    for (size_t i = 0; i < IncludeChecks.size(); ++i) {
        const IncludeBoxState& s = workbench_.includeBox(static_cast<IncludeBox>(i));
        // Lives for one pass of the loop and silences that box while its state is set from the
        // program.
        const QSignalBlocker block(IncludeChecks[i]);
        IncludeChecks[i]->setText(s.caption);
        IncludeChecks[i]->setChecked(s.checked);
        IncludeChecks[i]->setEnabled(s.enabled);
    }
    GainNote->setVisible(workbench_.gainNoteVisible());
    // Starts at 1 because the Load/Store page is never hidden. Pages not added yet are null and
    // are skipped.
    for (size_t i = 1; i < pages_.size(); ++i)
        if (pages_[i])
            SSTab->setTabVisible(SSTab->indexOf(pages_[i]), workbench_.tabVisible(static_cast<WorkbenchTab>(i)));
    GetInstCalButton->setEnabled(workbench_.instrumentButtonsEnabled());
    ToInstButton->setEnabled(workbench_.instrumentButtonsEnabled());
    refreshing_ = false;
}

// Inserts the page so that tabs stand in the order of the enum, whatever order they are added in.
// The position is the number of pages already present with a lower value: with pages 0 and 2
// there, value 3 goes to position 2, and value 1 added later goes to position 1.
void CalMasterForm::addProcedureTab(WorkbenchTab t, QWidget* page, const QString& caption)
{
    const size_t at = static_cast<size_t>(t);
    pages_[at] = page;
    int index = 0;
    for (size_t i = 0; i < at; ++i)
        index += pages_[i] ? 1 : 0;
    refreshing_ = true;
    SSTab->insertTab(index, page, caption);
    refreshing_ = false;
    // Reported only once the page is in place, so the workbench can rely on the tab being there.
    workbench_.builtTab(t);
}

// Looks the page up by its pointer, because position and enum value differ as soon as a page in
// between is absent. An index without a known page counts as Load/Store.
WorkbenchTab CalMasterForm::tabAt(int index) const
{
    QWidget* page = SSTab->widget(index);
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] && pages_[i] == page)
            return static_cast<WorkbenchTab>(i);
    return WorkbenchTab::LoadStore;
}

// Gives -1 for a tab never added. A hidden tab keeps its index, so a result of 0 or more does not
// mean it can be seen.
int CalMasterForm::procedureTabIndex(WorkbenchTab t) const
{
    QWidget* page = pages_[static_cast<size_t>(t)];
    return page ? SSTab->indexOf(page) : -1;
}

// Places the window, loads the workbench for the slot and shows it only if that worked. After
// false the window has not been shown by this method, and the caller must dispose of it.
bool CalMasterForm::loadOn(int slot)
{
    // A stored "Top" is taken as the sign that a position was saved before.
    if (HasSetting(kCalMasterFormSection, QStringLiteral("Top"))) {
        RestoreWindowPos(this, kCalMasterFormSection);
    } else if (QWidget* owner = ownerWidget(slot)) {
        // First use: over the middle of the data window it works on.
        resize(sizeHint().expandedTo(QSize(Px(7200), Px(5400))));
        const QRect o = OuterGeometry(owner);
        // For an owner centred at (800, 500) and a form of 480 by 360, the top left corner goes to
        // (560, 320).
        MoveOuter(this, o.center() - QPoint(width() / 2, height() / 2));
    }
    if (!workbench_.load(slot))
        return false;
    refresh();
    bringForward();
    return true;
}

void CalMasterForm::bringForward()
{
    show();
    // Raising alone would leave a minimized window in the task bar, so it is restored first.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void CalMasterForm::closeEvent(QCloseEvent* e)
{
    if (workbench_.loaded()) {
        // Any answer but 1 keeps the window open and the workbench loaded. A form that was never
        // loaded, or is already unloaded, skips the question and closes at once.
        if (workbench_.PrepToClose() != 1) {
            e->ignore();
            return;
        }
        workbench_.unload(); // hides the window and lets it go
    }
    e->accept();
}

// Null while no workbench window exists.
CalMasterForm* calMasterForm()
{
    return instance().data();
}

void InstallCalibrationWorkbench()
{
    calWindowHooks().open = [](int slot) {
        // There is one workbench for all data windows: while it is loaded, opening it for another
        // slot only brings it forward. A form already unloaded but still waiting for its deletion
        // is passed over, and a new one is made.
        if (CalMasterForm* open = instance().data(); open && open->workbench().loaded()) {
            open->bringForward();
            return;
        }
        auto* form = new CalMasterForm(ownerWidget(slot));
        // Registered before loading, so `calMasterForm` already finds the form during `loadOn`.
        instance() = form;
        if (!form->loadOn(slot)) {
            // `deleteLater` leaves the form alive for a while; clearing the pointer at once keeps
            // the `show` hook from raising a form that failed to load.
            instance() = nullptr;
            form->deleteLater();
        }
    };
    // Does nothing when there is no window; it never creates one.
    calWindowHooks().show = [] {
        if (CalMasterForm* open = instance().data())
            open->bringForward();
    };
}

} // namespace qm
