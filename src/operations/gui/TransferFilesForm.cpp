#include "operations/gui/TransferFilesForm.h"

#include "foundation/Interaction.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/WindowLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// The slot's transfer window as its link keeps it: a QObject, since the link's library has no
// widgets. Only TransferCommand puts one there, so it is a TransferFilesForm.
TransferFilesForm* formOf(int slot)
{
    return static_cast<TransferFilesForm*>(LinkFor(slot).transferWindow.data());
}

// The window is made anew on every opening; its data window keeps where it was last closed
// (outer rectangle), so that it comes back where the operator left it.
const char* const kLastPlace = "qmCastMemoryPlace";

// A new window opens where its data window's last one was closed, else beside its data window,
// and in either case wholly on a screen (a remembered place on a screen since made smaller or
// unplugged is moved onto one).
void placeNewWindow(TransferFilesForm* f, QWidget* owner)
{
    f->adjustSize();
    const QRect last = owner ? owner->window()->property(kLastPlace).toRect() : QRect();
    if (last.isValid())
        SetOuterGeometry(f, last);
    else if (owner)
        SetOuterGeometry(f, PlaceBeside(OuterGeometry(owner->window()), OuterGeometry(f).size(), ScreenList()));
    KeepFormOnScreen(f);
}

QFont listFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    if (!QFontInfo(f).fixedPitch())
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return f;
}

} // namespace

TransferFilesForm::TransferFilesForm(int slot, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TransferFilesForm"));
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("Data Logged in Instrument"));

    DirList = new QTreeWidget(this);
    DirList->setObjectName(QStringLiteral("DirList"));
    DirList->setColumnCount(1);
    DirList->setRootIsDecorated(false);
    DirList->setUniformRowHeights(true);
    DirList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DirList->setFont(listFont());
    DirList->header()->setStretchLastSection(true);
    DirList->setHeaderLabel(QString());
    DirList->setMinimumSize(Px(5400), Px(1800));

    Status = new QLabel(QStringLiteral("Loading"), this);
    Label4 = new QLabel(QStringLiteral("Memory Status:"), this);
    MemStatusBox = new QLabel(this);
    MemStatusBox->setObjectName(QStringLiteral("MemStatusBox"));
    MemStatusBox->setTextInteractionFlags(Qt::TextSelectableByMouse);

    RefreshButton = new QPushButton(QStringLiteral("Load Directory"), this);
    RefreshButton->setToolTip(QStringLiteral("Update the directory information shown"));
    SelectAllButton = new QPushButton(QStringLiteral("Select All"), this);
    ClearButton = new QPushButton(QStringLiteral("Delete All"), this);
    ClearButton->setToolTip(QStringLiteral("Erase all data stored in the instrument's memory"));
    transfer_button = new QPushButton(QStringLiteral("Download"), this);
    transfer_button->setToolTip(QStringLiteral("Transfer any casts selected at left to files on this computer."));
    CancelCmnd = new QPushButton(QStringLiteral("Close"), this);
    BrowseButton = new QPushButton(QStringLiteral("Browse..."), this);
    BrowseButton->setToolTip(QStringLiteral("Select the directory in which downloaded data will be stored"));
    FileNameLabel = new QLabel(QStringLiteral("Base File Name:"), this);
    FileName_text = new QLineEdit(this);
    FileName_text->setObjectName(QStringLiteral("FileName_text"));
    DatCheck = new QCheckBox(QStringLiteral("Create calibrated data (.dat) files (raw files are always stored)"), this);
    DatCheck->setObjectName(QStringLiteral("DatCheck"));
    TimeText = new QLabel(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setTextVisible(false);
    Label1 = new QLabel(QStringLiteral("Use Shift-click to select groups of casts, Ctrl-click to select or deselect "
                                       "individual casts."),
                        this);
    Label1->setWordWrap(true);

    // The list fills the window; the buttons stand in a column at its right, Browse beside the
    // base file name and Close under it.
    const int buttonWidth = Px(1500);
    for (QPushButton* b : {RefreshButton, SelectAllButton, ClearButton, transfer_button, CancelCmnd, BrowseButton})
        b->setFixedWidth(buttonWidth);
    Label1->setFixedWidth(buttonWidth);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Px(120), Px(120), Px(120), Px(150));
    grid->setHorizontalSpacing(Px(60));
    grid->setVerticalSpacing(Px(60));

    auto* memRow = new QHBoxLayout;
    memRow->addWidget(Label4);
    memRow->addWidget(MemStatusBox, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(Status, 1);
    statusRow->addWidget(TimeText);

    auto* left = new QVBoxLayout;
    left->addLayout(memRow);
    left->addWidget(DirList, 1);
    left->addLayout(statusRow);
    left->addWidget(ProgressBar);
    grid->addLayout(left, 0, 0);

    auto* right = new QVBoxLayout;
    right->addWidget(RefreshButton);
    right->addWidget(SelectAllButton);
    right->addWidget(ClearButton);
    right->addSpacing(Px(120));
    right->addWidget(transfer_button);
    right->addSpacing(Px(120));
    right->addWidget(Label1);
    right->addStretch(1);
    grid->addLayout(right, 0, 1);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(FileNameLabel);
    nameRow->addWidget(FileName_text, 1);
    grid->addLayout(nameRow, 1, 0);
    grid->addWidget(BrowseButton, 1, 1);
    grid->addWidget(DatCheck, 2, 0);
    grid->addWidget(CancelCmnd, 2, 1);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    model_ = std::make_unique<CastMemory>(slot, static_cast<CastMemoryHost*>(this));

    connect(RefreshButton, &QPushButton::clicked, this, [this] { model_->refreshClicked(); });
    connect(SelectAllButton, &QPushButton::clicked, this, [this] { model_->selectAllClicked(); });
    connect(ClearButton, &QPushButton::clicked, this, [this] { model_->clearClicked(); });
    connect(transfer_button, &QPushButton::clicked, this, [this] { model_->transferClicked(); });
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        model_->browseClicked();
        // Picked or cancelled, what the operator types next is a name prefix for the files:
        // it goes after the folder, not to the button.
        FileName_text->setFocus(Qt::OtherFocusReason);
    });
    connect(CancelCmnd, &QPushButton::clicked, this, [this] { close(); });
    connect(FileName_text, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setFileName(t); });
    connect(DatCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_)
            model_->setDatChecked(on);
    });
    connect(DirList, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { model_->pollDirectory(); });
    Timer1->start();
    stepTimer_ = new QTimer(this);
    stepTimer_->setInterval(kTickMs);
    connect(stepTimer_, &QTimer::timeout, this, [this] { model_->step(); });
    stepTimer_->start();

    resize(Px(8400), Px(5400));
    refresh();
}

TransferFilesForm::~TransferFilesForm()
{
    Timer1->stop();
    stepTimer_->stop();
    // What runs ends while the window can still show it; then the model goes.
    model_->abort();
    model_.reset();
}

void TransferFilesForm::refresh()
{
    if (refreshing_ || !model_)
        return;
    refreshing_ = true;
    const CastMemoryShown& s = model_->shown();
    setWindowTitle(s.title);

    // Rows: a listing that has grown keeps the rows on show and gains the new ones (the
    // directory arrives a few lines per poll); any other change lists them afresh.
    const int rows = static_cast<int>(s.rows.size());
    int kept = 0;
    while (kept < rows && kept < DirList->topLevelItemCount()
           && DirList->topLevelItem(kept)->text(0) == s.rows[static_cast<size_t>(kept)].text)
        ++kept;
    if (kept < DirList->topLevelItemCount()) {
        DirList->clear();
        kept = 0;
    }
    if (kept < rows) {
        QList<QTreeWidgetItem*> items;
        items.reserve(rows - kept);
        for (int i = kept; i < rows; ++i)
            items << new QTreeWidgetItem(QStringList{s.rows[static_cast<size_t>(i)].text});
        DirList->addTopLevelItems(items);
    }
    DirList->setHeaderLabel(s.heading);
    // The selection goes to the list in one change, as runs of rows: row by row, every row
    // would be merged into the selection so far, which grows with the list, and a long
    // directory would hold the window (and every window's serial input) for seconds on each
    // redraw, and a download redraws it at every step.
    QItemSelection selection;
    const QAbstractItemModel* listModel = DirList->model();
    for (int i = 0; i < rows; ++i) {
        if (!s.rows[static_cast<size_t>(i)].selected)
            continue;
        const int first = i;
        while (i + 1 < rows && s.rows[static_cast<size_t>(i + 1)].selected)
            ++i;
        selection.select(listModel->index(first, 0), listModel->index(i, 0));
    }
    DirList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const QBrush greyed(palette().color(QPalette::Button));
    for (int i = 0; i < rows; ++i) {
        QTreeWidgetItem* item = DirList->topLevelItem(i);
        const QBrush colour = s.rows[static_cast<size_t>(i)].deleted ? greyed : QBrush();
        if (item->foreground(0) != colour)
            item->setForeground(0, colour);
    }

    QFont bold = Status->font();
    bold.setBold(s.statusBold);
    Status->setFont(bold);
    Status->setText(s.status);
    MemStatusBox->setText(s.memStatus);
    TimeText->setText(s.timeText);
    ProgressBar->setRange(0, static_cast<int>(std::min<qint64>(s.progressMaximum, 1 << 30)));
    ProgressBar->setValue(static_cast<int>(std::min<qint64>(s.progressValue, 1 << 30)));
    if (FileName_text->text() != s.fileName)
        FileName_text->setText(s.fileName);
    DatCheck->setChecked(s.datChecked);

    RefreshButton->setEnabled(s.refreshEnabled);
    CancelCmnd->setEnabled(s.closeEnabled);
    ClearButton->setEnabled(s.clearEnabled);
    SelectAllButton->setEnabled(s.selectAllEnabled);
    DatCheck->setEnabled(s.datEnabled);
    FileName_text->setEnabled(s.fileNameEnabled);
    BrowseButton->setEnabled(s.browseEnabled);
    transfer_button->setEnabled(s.transferEnabled);
    transfer_button->setText(s.transferCaption);
    ClearButton->setText(s.clearCaption);
    if (s.busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
    refreshing_ = false;
    if (closeWhenIdle_ && model_->operation() == CastMemory::Operation::None) {
        closeWhenIdle_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TransferFilesForm::selectionChanged()
{
    if (refreshing_)
        return;
    // The whole selection in one change: row by row, each change would redraw the list from a
    // model that has only part of the click.
    // Read as the list holds it, in runs: asking row by row searches the runs for every row.
    std::vector<bool> selected(static_cast<size_t>(DirList->topLevelItemCount()));
    const QItemSelection selection = DirList->selectionModel()->selection();
    for (const QItemSelectionRange& run : selection) {
        if (run.parent().isValid())
            continue;
        for (int row = std::max(run.top(), 0); row <= run.bottom() && row < static_cast<int>(selected.size()); ++row)
            selected[static_cast<size_t>(row)] = true;
    }
    model_->setSelection(selected);
}

void TransferFilesForm::directoryLoaded() { DirList->setFocus(); }

// The pickers and messages of this window's commands open over it, not over the data window
// (which the unsaved-data question brings forward, and a picker over it would raise in front of
// this window for the rest of the download).
int TransferFilesForm::closeRecording(int slot)
{
    DialogOwnerScope owner(this);
    return CastMemoryHost::closeRecording(slot);
}

bool TransferFilesForm::pickFolder(const QString& start, QString& chosen)
{
    DialogOwnerScope owner(this);
    return interaction().pickFolder(QStringLiteral("Select the folder for downloaded casts"), start, chosen);
}

void TransferFilesForm::beep() { QApplication::beep(); }

void TransferFilesForm::closeEvent(QCloseEvent* e)
{
    Timer1->stop();
    // A running deletion is ended at once; a download is asked to stop, and the window stays
    // until its last records are in.
    if (!model_->closeRequested()) {
        closeWhenIdle_ = true;
        e->ignore();
        return;
    }
    if (isVisible() && parentWidget())
        parentWidget()->window()->setProperty(kLastPlace, OuterGeometry(this));
    e->accept();
    deleteLater();
}

void TransferCommand(int slot, QWidget* parent)
{
    if (slot < 0 || slot >= kWindowSlots)
        return;
    TransferFilesForm* f = formOf(slot);
    if (!f) {
        // A new window asks the instrument for its directory: not while another exchange holds
        // the line.
        if (!AskLineOwner(slot, LineAction::LongOperation))
            return;
        f = new TransferFilesForm(slot, parent);
        LinkFor(slot).transferWindow = f;
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->model().open();
        // Opening may already have ended the window (the line went away under it).
        f = formOf(slot);
        if (!f)
            return;
        placeNewWindow(f, parent);
    }
    f->show();
    f->raise();
    f->activateWindow();
}

TransferFilesForm* TransferFormFor(int slot)
{
    if (slot < 0 || slot >= kWindowSlots)
        return nullptr;
    return formOf(slot);
}

void CloseTransferForm(int slot)
{
    if (TransferFilesForm* f = TransferFormFor(slot)) {
        LinkFor(slot).transferWindow = nullptr;
        delete f;
    }
}

} // namespace qm
