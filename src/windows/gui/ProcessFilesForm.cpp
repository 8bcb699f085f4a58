/*
 * Runs a modeless dialog for batch conversion of raw files, in which a ProcessFilesModel holds the
 * state and the widgets mirror it. toModel() copies the controls into the model, fromModel()
 * copies the model back into the controls, and the model's signals drive the file list, its
 * selection and the end of a run. The updating_ flag breaks the loop between the two: it is set
 * while code changes widgets or passes on a selection, and handlers that would answer such a
 * change return at once. Closing the form ends a run first and saves the controls once, which
 * saved_ keeps track of.
 */
#include "windows/gui/ProcessFilesForm.h"

#include "datafiles/ProcessFilesModel.h"
#include "foundation/Interaction.h"
#include "foundation/gui/Accelerators.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// A QPointer clears itself when the form is destroyed, so after a close this reads as null and
// ShowProcessFilesForm() builds a new form instead of using a dead one.
QPointer<ProcessFilesForm>& openForm()
{
    static QPointer<ProcessFilesForm> form;
    return form;
}

} // namespace

// Builds the widgets, then puts the values in, and connects the handlers last. With that order
// neither the defaults nor the restored values set off a handler; the list is filled for the first
// time by showEvent().
ProcessFilesForm::ProcessFilesForm(const QString& currentCalFile, QWidget* parent)
    : QDialog(parent), model_(new ProcessFilesModel(this))
{
    setObjectName(QStringLiteral("ProcessFilesForm"));
    setWindowTitle(QStringLiteral("Process Raw Data Files"));
    setWindowIcon(ProgramIcon());
    setModal(false);

    // Raw files to process.
    auto* rawFrame = WithObjectName(new QGroupBox(QStringLiteral("Raw Files to Process"), this), "RawFilesFrame");
    SourceFileText = WithObjectName(new QLineEdit(rawFrame), "SourceFileText");
    BrowseSourceButton = WithObjectName(new QPushButton(QStringLiteral("B&rowse..."), rawFrame), "BrowseSourceButton");
    Combo1 = WithObjectName(new QComboBox(rawFrame), "Combo1");
    Combo1->setEditable(true);
    Combo1->addItem(QStringLiteral("*.raw"));
    Combo1->setToolTip(QStringLiteral("Select or type a file name pattern (? and * OK)"));
    FilterFilesCheck = WithObjectName(new QCheckBox(QStringLiteral("Show only files matching calibration file"), rawFrame),
                             "FilterFilesCheck");
    List1 = WithObjectName(new QListWidget(rawFrame), "List1");
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List1->setToolTip(QStringLiteral("Select a file or group of files to process"));
    SelectAllButton = WithObjectName(new QPushButton(QStringLiteral("Select &All"), rawFrame), "SelectAllButton");
    SelectAllButton->setToolTip(QStringLiteral("Selects all listed files for processing"));
    SelectNoneButton = WithObjectName(new QPushButton(QStringLiteral("Select &None"), rawFrame), "SelectNoneButton");
    SelectNoneButton->setToolTip(QStringLiteral("Deselects all listed files"));
    auto* hint = new QLabel(
        QStringLiteral("Use Shift-click to select groups of files, Ctrl-click to select or deselect individual files."),
        rawFrame);
    hint->setWordWrap(true);
    // On a short screen the file list gives way, never the hint's second line.
    hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Three lines of text are the least the list shrinks to.
    List1->setMinimumHeight(List1->fontMetrics().height() * 3);
    auto* rawGrid = new QGridLayout(rawFrame);
    rawGrid->addWidget(new QLabel(QStringLiteral("Directory containing source files:"), rawFrame), 0, 0, 1, 2);
    rawGrid->addWidget(SourceFileText, 1, 0);
    rawGrid->addWidget(BrowseSourceButton, 1, 1);
    auto* patternRow = new QHBoxLayout;
    patternRow->addWidget(new QLabel(QStringLiteral("File name filter:"), rawFrame));
    patternRow->addWidget(Combo1, 1);
    patternRow->addWidget(FilterFilesCheck);
    rawGrid->addLayout(patternRow, 2, 0, 1, 2);
    rawGrid->addWidget(new QLabel(QStringLiteral("Eligible Files:"), rawFrame), 3, 0, 1, 2);
    rawGrid->addWidget(List1, 4, 0, 3, 1);
    rawGrid->addWidget(SelectAllButton, 4, 1);
    rawGrid->addWidget(SelectNoneButton, 5, 1);
    rawGrid->addWidget(hint, 7, 0, 1, 2);
    // The list spans rows 4 to 6 while the two select buttons sit in rows 4 and 5. The stretch in
    // the empty row 6 takes the spare height, so the buttons stay together at the top beside a
    // growing list.
    rawGrid->setRowStretch(6, 1);

    // Processing.
    auto* calFrame = WithObjectName(new QGroupBox(QStringLiteral("Processing"), this), "CalFileFrame");
    ProcessOptionButton[0] = WithObjectName(new QRadioButton(QStringLiteral("Make Calibrated Files"), calFrame),
                                   "ProcessOptionButton");
    ProcessOptionButton[1] = WithObjectName(new QRadioButton(QStringLiteral("Make Raw Decimal Files"), calFrame),
                                   "ProcessOptionButton");
    // Both buttons carry the same object name, so this property is what tells them apart.
    ProcessOptionButton[0]->setProperty("qmIndex", 0);
    ProcessOptionButton[1]->setProperty("qmIndex", 1);
    HouseCheck = WithObjectName(new QCheckBox(QStringLiteral("Include Housekeeping"), calFrame), "HouseCheck");
    CalFileText = WithObjectName(new QLineEdit(calFrame), "CalFileText");
    CalFileText->setToolTip(QStringLiteral("File containing calibration data to be applied"));
    BrowseCalFileButton = WithObjectName(new QPushButton(QStringLiteral("B&rowse..."), calFrame), "BrowseCalFileButton");
    auto* calGrid = new QGridLayout(calFrame);
    calGrid->addWidget(ProcessOptionButton[0], 0, 0);
    calGrid->addWidget(ProcessOptionButton[1], 0, 1);
    calGrid->addWidget(HouseCheck, 0, 2);
    calGrid->addWidget(new QLabel(QStringLiteral("Calibration File:"), calFrame), 1, 0, 1, 3);
    calGrid->addWidget(CalFileText, 2, 0, 1, 2);
    calGrid->addWidget(BrowseCalFileButton, 2, 2);

    // Destination.
    auto* destFrame = WithObjectName(new QGroupBox(QStringLiteral("Save Processed Data Files To:"), this), "ProcessedFilesFrame");
    SaveToSourceCheck = WithObjectName(new QCheckBox(QStringLiteral("Same location as raw files"), destFrame), "SaveToSourceCheck");
    DatFileText = WithObjectName(new QLineEdit(destFrame), "DatFileText");
    DatFileText->setToolTip(QStringLiteral("Directory in which to store calibrated files"));
    BrowseDestinationButton = WithObjectName(new QPushButton(QStringLiteral("&Browse..."), destFrame), "BrowseDestinationButton");
    auto* destGrid = new QGridLayout(destFrame);
    destGrid->addWidget(SaveToSourceCheck, 0, 0, 1, 2);
    destGrid->addWidget(DatFileText, 1, 0);
    destGrid->addWidget(BrowseDestinationButton, 1, 1);

    ProcessButton = WithObjectName(new QPushButton(QStringLiteral("&Process"), this), "ProcessButton");
    Cancel_Button = WithObjectName(new QPushButton(QStringLiteral("&Close"), this), "Cancel_Button");
    ProcessButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ProcessButton);
    buttons->addWidget(Cancel_Button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rawFrame, 1);
    layout->addWidget(calFrame);
    layout->addWidget(destFrame);
    layout->addLayout(buttons);
    // The designed size, no taller than the screen the dialog opens on.
    resize(PxSize(7200, 7800).boundedTo(ScreenRectFor(parent ? parent : this).size() * 9 / 10));

    // Defaults, then the values of the last use.
    model_->setDefaults(currentCalFile);
    // RestoreFormControls() works on the widgets, not on the model. The defaults must therefore be
    // in the widgets before it runs, and toModel() must follow to bring the model level with what
    // was restored.
    fromModel();
    RestoreFormControls(this);
    toModel();
    // toModel() sets this flag before the source folder, so it is applied once more now that the
    // folder is in the model; fromModel() then shows the resulting destination.
    model_->setSaveToSource(model_->saveToSource());
    fromModel();
    // Needed here because no toggled handler is connected yet that would do it.
    applyOption();
    CalFileText->setCursorPosition(CalFileText->text().size());

    // Follows each keystroke, so that the destination box can keep up with the source. The file
    // list is not rebuilt until editing finishes, which spares a folder search per key.
    connect(SourceFileText, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (updating_)
            return;
        model_->setSourceFolder(text);
        fromModel();
    });
    // These all lead to FillRawFileList(), whose updating_ test matters here: fromModel() may tick
    // the filter box itself, and that must not start another fill.
    connect(SourceFileText, &QLineEdit::editingFinished, this, &ProcessFilesForm::FillRawFileList);
    connect(Combo1, &QComboBox::activated, this, &ProcessFilesForm::FillRawFileList);
    connect(Combo1->lineEdit(), &QLineEdit::editingFinished, this, &ProcessFilesForm::FillRawFileList);
    connect(CalFileText, &QLineEdit::editingFinished, this, &ProcessFilesForm::FillRawFileList);
    connect(FilterFilesCheck, &QCheckBox::toggled, this, &ProcessFilesForm::FillRawFileList);
    for (QRadioButton* b : ProcessOptionButton) {
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            // A change of option toggles two buttons, one off and one on; acting on the one
            // switched on makes it a single refill.
            if (!on || updating_)
                return;
            applyOption();
            FillRawFileList();
        });
    }
    connect(SaveToSourceCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_)
            return;
        // The other controls go into the model first, since fromModel() below rewrites them all
        // and would otherwise undo edits the model has not yet seen.
        toModel();
        model_->setSaveToSource(on);
        fromModel();
    });
    // After a Browse, picked or cancelled, the field the button fills has the focus: what the
    // operator types next goes there, not to the access keys of the buttons (a folder name
    // beginning with "p" would start Process).
    connect(BrowseSourceButton, &QPushButton::clicked, this, [this] {
        toModel();
        if (model_->browseSource()) {
            fromModel();
            SourceFileText->setCursorPosition(SourceFileText->text().size());
            FillRawFileList();
        }
        focusAfterBrowse(SourceFileText);
    });
    connect(BrowseDestinationButton, &QPushButton::clicked, this, [this] {
        toModel();
        if (model_->browseDestination())
            fromModel();
        focusAfterBrowse(DatFileText);
    });
    connect(BrowseCalFileButton, &QPushButton::clicked, this, [this] {
        toModel();
        if (model_->browseCalibrationFile()) {
            fromModel();
            FillRawFileList();
        }
        focusAfterBrowse(CalFileText);
    });
    // The two buttons change the model and leave the list widget alone; the highlight comes back
    // through the model's signals connected below.
    connect(SelectAllButton, &QPushButton::clicked, model_, &ProcessFilesModel::selectAll);
    connect(SelectNoneButton, &QPushButton::clicked, model_, &ProcessFilesModel::selectNone);
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
        if (updating_)
            return;
        // The model may announce each entry as it is set. The flag keeps showSelection() and
        // showEntrySelection() from writing back into the list in the middle of this loop.
        updating_ = true;
        for (int i = 0; i < List1->count(); ++i)
            model_->setSelected(i, List1->item(i)->isSelected());
        updating_ = false;
    });
    connect(model_, &ProcessFilesModel::listChanged, this, &ProcessFilesForm::showList);
    connect(model_, &ProcessFilesModel::selectionChanged, this, &ProcessFilesForm::showSelection);
    connect(model_, &ProcessFilesModel::entrySelectionChanged, this, &ProcessFilesForm::showEntrySelection);
    connect(model_, &ProcessFilesModel::runFinished, this, [this] {
        // Counterpart of ProcessButton_Click(), which disables the button when a run starts. If
        // the dialog was hidden, show() brings it back, and showEvent() then lists the files
        // afresh.
        ProcessButton->setEnabled(true);
        show();
    });
    connect(ProcessButton, &QPushButton::clicked, this, &ProcessFilesForm::ProcessButton_Click);
    // Leaves through close() so that closeEvent() applies: it can refuse while a batch is
    // starting, and it ends a run and saves the controls.
    connect(Cancel_Button, &QPushButton::clicked, this, [this] {
        DialogResult = -1;
        close();
    });
    InstallAcceleratorKeys(this);
}

ProcessFilesForm::~ProcessFilesForm()
{
    // A form destroyed while shown is hidden by the dialog's own destructor, which takes the
    // focus from a box: the box's editing ends then, and must no longer reach this form.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->disconnect(this);
}

void ProcessFilesForm::toModel()
{
    model_->setPattern(Combo1->currentText());
    model_->setCalibrationFile(CalFileText->text());
    model_->setFilterByCalibration(FilterFilesCheck->isChecked());
    model_->setDecimalFiles(ProcessOptionButton[1]->isChecked());
    model_->setIncludeHousekeeping(HouseCheck->isChecked());
    // The destination first: the source follows into it while the box is checked.
    model_->setDestinationFolder(DatFileText->text());
    model_->setSaveToSource(SaveToSourceCheck->isChecked());
    model_->setSourceFolder(SourceFileText->text());
}

void ProcessFilesForm::fromModel()
{
    // The setters below fire textChanged and toggled. With the flag up, the handlers that would
    // write half-copied state back to the model or refill the list do nothing.
    updating_ = true;
    // setText() moves the caret to the end even when the text is the same. As this runs on every
    // keystroke in the source box, an unchanged text is left alone so that typing in the middle of
    // a path works.
    if (SourceFileText->text() != model_->sourceFolder())
        SourceFileText->setText(model_->sourceFolder());
    Combo1->setCurrentText(model_->pattern());
    if (CalFileText->text() != model_->calibrationFile())
        CalFileText->setText(model_->calibrationFile());
    FilterFilesCheck->setChecked(model_->filterByCalibration());
    // Checking one radio button unchecks its sibling. The toggled handler is held off by
    // updating_, so a caller that may change the option has to call applyOption() itself, as the
    // constructor does.
    ProcessOptionButton[model_->decimalFiles() ? 1 : 0]->setChecked(true);
    HouseCheck->setChecked(model_->includeHousekeeping());
    SaveToSourceCheck->setChecked(model_->saveToSource());
    if (DatFileText->text() != model_->destinationFolder())
        DatFileText->setText(model_->destinationFolder());
    DatFileText->setEnabled(!model_->saveToSource());
    updating_ = false;
}

// Fits the controls to the chosen output. Decimal files use no calibration file, so its box and
// button are disabled and the matching filter is hidden, while the housekeeping box appears; for
// calibrated files it is the other way round.
void ProcessFilesForm::applyOption()
{
    const bool decimal = ProcessOptionButton[1]->isChecked();
    BrowseCalFileButton->setEnabled(!decimal);
    CalFileText->setEnabled(!decimal);
    FilterFilesCheck->setVisible(!decimal);
    HouseCheck->setVisible(decimal);
    // The disabled box takes the button face, as the buttons do.
    CalFileText->setBackgroundRole(decimal ? QPalette::Button : QPalette::Base);
}

void ProcessFilesForm::FillRawFileList()
{
    if (updating_)
        return;
    // The model works from its own copy of the inputs, so the controls are copied over first. The
    // result does not come back here but through listChanged, which calls showList().
    toModel();
    setCursor(Qt::WaitCursor);
    model_->fillList();
    unsetCursor();
}

void ProcessFilesForm::showList()
{
    updating_ = true;
    List1->clear();
    List1->addItems(model_->entries());
    // The flag has to be down again before showSelection(), which would otherwise return without
    // marking anything in the new list.
    updating_ = false;
    showSelection();
}

void ProcessFilesForm::showSelection()
{
    if (updating_)
        return;
    // One selection of whole runs of entries, set at once: item by item, the view would keep
    // each entry as a range of its own and every later change would go through all of them.
    QItemSelection selection;
    // The widget and the model's entries may differ in length for a moment; an index below the
    // smaller count is valid in both.
    const int n = std::min(List1->count(), static_cast<int>(model_->entries().size()));
    for (int i = 0; i < n;) {
        if (!model_->isSelected(i)) {
            ++i;
            continue;
        }
        // Takes a run as far as it goes and adds it as one range. With entries 0, 1, 2 and 5
        // selected out of 7, the loop yields the ranges 0 to 2 and 5 to 5.
        const int first = i;
        while (i < n && model_->isSelected(i))
            ++i;
        selection.select(List1->model()->index(first, 0), List1->model()->index(i - 1, 0));
    }
    updating_ = true;
    List1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    updating_ = false;
}

// Updates a single row, without the full rebuild showSelection() does.
void ProcessFilesForm::showEntrySelection(int index)
{
    if (updating_)
        return;
    QListWidgetItem* item = List1->item(index);
    // item() gives null for an index outside the widget; the second test covers an index the model
    // itself no longer has.
    if (!item || index >= model_->entries().size())
        return;
    updating_ = true;
    item->setSelected(model_->isSelected(index));
    updating_ = false;
}

void ProcessFilesForm::focusField()
{
    QLineEdit* field = nullptr;
    switch (model_->focusField()) {
    case ProcessFilesModel::Field::SourceFolder:
        field = SourceFileText;
        break;
    case ProcessFilesModel::Field::DestinationFolder:
        field = DatFileText;
        break;
    case ProcessFilesModel::Field::CalibrationFile:
        field = CalFileText;
        break;
    case ProcessFilesModel::Field::None:
        // Returning here also keeps the null field from being used below.
        return;
    }
    field->setFocus();
    field->selectAll();
}

void ProcessFilesForm::focusAfterBrowse(QLineEdit* field)
{
    // A destination that follows the source stays closed to typing, and keeps no focus.
    if (field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
}

void ProcessFilesForm::ProcessButton_Click()
{
    // The boxes may hold edits the model has not seen, for instance when Enter presses the default
    // button.
    toModel();
    // On success the button stays disabled until runFinished, so a second batch cannot be started
    // meanwhile. On failure the model names the field to correct, and focusField() selects its
    // text.
    if (model_->process()) {
        ProcessButton->setEnabled(false);
        return;
    }
    focusField();
}

void ProcessFilesForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Runs at each showing, so the list reflects the folder as it is then.
    FillRawFileList();
}

void ProcessFilesForm::closeEvent(QCloseEvent* e)
{
    // Process is still checking or starting a batch further down, letting events run: the
    // dialog cannot go from under it, nor wait for a run that cannot start meanwhile.
    if (model_->starting()) {
        e->ignore();
        return;
    }
    // Stopping is a request; waiting for the run to end keeps it from outliving the form and the
    // model the form owns.
    if (model_->running()) {
        model_->stop();
        model_->waitForRun();
    }
    // QDialog::closeEvent() goes on to reject() and so to done(). Setting saved_ here makes done()
    // skip its own stop and save.
    if (!saved_) {
        saved_ = true;
        toModel();
        SaveFormControls(this);
    }
    QDialog::closeEvent(e);
}

// Reached directly when the dialog is dismissed without a close event, by Escape for example; then
// stopping the run and saving fall to this method. After closeEvent() has done both, it just
// passes the result on.
void ProcessFilesForm::done(int r)
{
    if (!saved_) {
        saved_ = true;
        if (model_->running()) {
            model_->stop();
            model_->waitForRun();
        }
        SaveFormControls(this);
    }
    QDialog::done(r);
}

// When a form is already open it is brought to the front, and owner and currentCalFile are
// ignored. The form deletes itself on closing, so a caller must not keep the returned pointer past
// that.
ProcessFilesForm* ShowProcessFilesForm(QWidget* owner, const QString& currentCalFile)
{
    QPointer<ProcessFilesForm>& form = openForm();
    if (!form) {
        form = new ProcessFilesForm(currentCalFile, owner);
        form->setAttribute(Qt::WA_DeleteOnClose);
    }
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

} // namespace qm
