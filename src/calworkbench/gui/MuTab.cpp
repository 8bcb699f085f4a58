/*
 * Shows the grid, boxes, buttons and message of a Mu calibration from the state of a MuProcedure,
 * and passes typed text and clicks to it. The procedure is made late: useWindow supplies one for a
 * given window, otherwise ensureProcedure makes one when it is first needed and the workbench is
 * loaded. Until then refresh shows an empty grid and disabled buttons, so the code here must allow
 * for a null procedure_. Changes come back through the procedure's changed callback into refresh,
 * and refreshing_ keeps the values it writes from being taken for the operator's edits or from
 * starting a second refresh.
 */
#include "calworkbench/gui/MuTab.h"

#include "calworkbench/workbench/Workbench.h"
#include "foundation/gui/DialogSupport.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

MuTab::MuTab(CalWorkbench& bench, QWidget* parent) : QWidget(parent), bench_(bench)
{
    setObjectName(QStringLiteral("MuTab"));
    build();
}

// Both callbacks capture this tab, and procedure_ is destroyed only after this body, so they are
// cleared while it still exists.
MuTab::~MuTab()
{
    if (procedure_) {
        procedure_->changed = nullptr;
        procedure_->focus = nullptr;
    }
}

void MuTab::build()
{
    auto* layout = new QVBoxLayout(this);

    MuGrid = new QTableWidget(this);
    MuGrid->setObjectName(QStringLiteral("MuGrid"));
    MuGrid->setColumnCount(kMuColumns);
    MuGrid->verticalHeader()->setVisible(false);
    MuGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers apply to the whole grid; which cells really open is decided by the editable
    // flag that refresh sets on each item.
    MuGrid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked
                            | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The columns share the width left over once each holds its widest text (spreadColumns).
    MuGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MuGrid->horizontalHeader()->setStretchLastSection(false);
    MuGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The columns have fixed widths, so they must be spread again when the grid is resized;
    // eventFilter does that.
    MuGrid->installEventFilter(this);
    // One line per channel: a cell's text ("too few points") never wraps into a second line
    // that the row has no room for; fitGrid makes the columns wide enough instead.
    MuGrid->setWordWrap(false);
    MuGrid->setTextElideMode(Qt::ElideNone);
    MuGrid->verticalHeader()->setDefaultSectionSize(MuGrid->fontMetrics().height() + 8);
    MuGrid->setToolTip(QStringLiteral("Click a Gain or Rho cell to change it"));
    layout->addWidget(MuGrid, 1);

    MuMessage = new QLabel(this);
    MuMessage->setObjectName(QStringLiteral("MuMessage"));
    MuMessage->setWordWrap(true);
    MuMessage->setMinimumHeight(Px(480));
    MuMessage->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(MuMessage);

    auto* boxes = new QGridLayout;
    // Each box takes two grid columns, the label at column * 2 and the field right after it: box 2
    // has its label in 4 and its field in 5. Read-only boxes are filled by refresh alone.
    auto box = [this, boxes](const QString& label, const char* name, int column, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        e->setMaximumWidth(Px(1300));
        auto* l = new QLabel(label, this);
        l->setBuddy(e);
        boxes->addWidget(l, 0, column * 2, Qt::AlignRight);
        boxes->addWidget(e, 0, column * 2 + 1);
        return e;
    };
    MuStartDistanceBox = box(QStringLiteral("Start (cm):"), "MuStartDistanceBox", 0, false);
    MuStepBox = box(QStringLiteral("Step (mm):"), "MuStepBox", 1, false);
    MuDistanceBox = box(QStringLiteral("Distance (cm):"), "MuDistanceBox", 2, true);
    TemperatureBox = box(QStringLiteral("Temperature:"), "TemperatureBox", 3, true);
    MuStartDistanceBox->setToolTip(QStringLiteral("Distance of the target from the sensor face at the first step"));
    MuStepBox->setToolTip(QStringLiteral("How far the target moves at each step"));
    MuDistanceBox->setToolTip(QStringLiteral("Distance of the target at the next step"));
    TemperatureBox->setToolTip(QStringLiteral("Mean instrument temperature of the run"));
    layout->addLayout(boxes);

    auto* buttons = new QHBoxLayout;
    // Buttons appear from left to right in the order of these calls. The stretch added before the
    // last one pushes it to the right edge.
    auto button = [this, buttons](const QString& caption, const char* name, const QString& tip) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        buttons->addWidget(b);
        return b;
    };
    MuStartGainsButton = button(QStringLiteral("Start"), "MuStartGainsButton",
                                QStringLiteral("Begin a Mu calibration by finding each channel's gain"));
    MuFindGainsButton = button(QStringLiteral("Find Gains"), "MuFindGainsButton",
                               QStringLiteral("Find each channel's gain while the target moves away"));
    MuStartMuButton = button(QStringLiteral("First Step"), "MuStartMuButton",
                             QStringLiteral("Set the gains and take the first sample at the start distance"));
    MuStepButton = button(QStringLiteral("Next Step"), "MuStepButton",
                          QStringLiteral("Take the sample at the next distance"));
    MuStopButton = button(QStringLiteral("Stop"), "MuStopButton", QStringLiteral("Stop what is running"));
    MuFinishButton = button(QStringLiteral("Finish"), "MuFinishButton",
                            QStringLiteral("Compute Mu and end the run"));
    buttons->addStretch(1);
    MuLoadButton = button(QStringLiteral("From File..."), "MuLoadButton",
                          QStringLiteral("Load the curves of a saved Mu run"));
    layout->addLayout(buttons);

    // The handler is passed as a member pointer and applied to the procedure held at the time of
    // the click, so the connections stay valid when attach replaces it. The null check is needed
    // because ensureProcedure makes nothing while the workbench is not loaded.
    auto click = [this](QPushButton* b, void (MuProcedure::*f)()) {
        connect(b, &QPushButton::clicked, this, [this, f] {
            ensureProcedure();
            if (procedure_)
                (procedure_.get()->*f)();
        });
    };
    click(MuStartGainsButton, &MuProcedure::startClicked);
    click(MuFindGainsButton, &MuProcedure::findGainsClicked);
    click(MuStartMuButton, &MuProcedure::firstStepClicked);
    click(MuStepButton, &MuProcedure::nextStepClicked);
    click(MuStopButton, &MuProcedure::stopClicked);
    click(MuFinishButton, &MuProcedure::finishClicked);
    click(MuLoadButton, &MuProcedure::fromFileClicked);

    // textEdited is emitted for typing but not for setText, so what refresh writes into a box does
    // not come back as an edit.
    auto typed = [this](QLineEdit* e, MuBox b) {
        connect(e, &QLineEdit::textEdited, this, [this, b](const QString& text) {
            ensureProcedure();
            if (procedure_ && !refreshing_)
                procedure_->setBoxText(b, text);
        });
    };
    typed(MuStartDistanceBox, MuBox::StartDistance);
    typed(MuStepBox, MuBox::Step);

    // The cell's edit is finished when the grid takes the typed text.
    connect(MuGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (refreshing_ || !procedure_)
            return;
        // Row and column are copied first: the calls below can lead to a refresh through the
        // changed callback, and one that shrinks the grid deletes the item.
        const int row = item->row();
        const int column = item->column();
        procedure_->cellEdited(row, column, item->text());
        procedure_->cellEditFinished(row, column);
        // Shows what the procedure now holds, which need not be the text as typed.
        refresh();
    });
    // No procedure exists yet, so this puts the controls into their empty state.
    refresh();
}

// Replaces any procedure already in use, which is destroyed with its state; ensureProcedure then
// keeps the new one.
void MuTab::useWindow(OwnerWindow& window, WorkbenchExchange* exchange)
{
    attach(std::make_unique<MuProcedure>(bench_, window, exchange));
}

// Does nothing once a procedure exists, so it can be called before any use. While the workbench is
// not loaded it leaves procedure_ null, and a later call tries again.
void MuTab::ensureProcedure()
{
    if (procedure_ || !bench_.loaded())
        return;
    attach(std::make_unique<MuProcedure>(bench_, ownerWindow_));
}

// Takes ownership of the procedure. The callbacks are connected before setUp, so that changes it
// announces already reach the tab; the refresh afterwards covers a setUp that announces none.
void MuTab::attach(std::unique_ptr<MuProcedure> p)
{
    procedure_ = std::move(p);
    procedure_->changed = [this] { refresh(); };
    procedure_->focus = [this](MuButton b) {
        if (QPushButton* w = buttonOf(b))
            w->setFocus();
    };
    procedure_->setUp();
    refresh();
}

// Null while the workbench is not loaded and no window has been given, so callers have to check.
MuProcedure* MuTab::procedure()
{
    ensureProcedure();
    return procedure_.get();
}

// refresh uses the result for each number below kMuButtonCount without a null check, so a new
// button needs its case here before the count grows.
QPushButton* MuTab::buttonOf(MuButton b) const
{
    switch (b) {
    case MuButton::Start: return MuStartGainsButton;
    case MuButton::FindGains: return MuFindGainsButton;
    case MuButton::FirstStep: return MuStartMuButton;
    case MuButton::NextStep: return MuStepButton;
    case MuButton::Stop: return MuStopButton;
    case MuButton::Finish: return MuFinishButton;
    case MuButton::FromFile: return MuLoadButton;
    }
    return nullptr;
}

// As with buttonOf, refresh relies on a box for each number below kMuBoxCount.
QLineEdit* MuTab::boxOf(MuBox b) const
{
    switch (b) {
    case MuBox::StartDistance: return MuStartDistanceBox;
    case MuBox::Step: return MuStepBox;
    case MuBox::Distance: return MuDistanceBox;
    case MuBox::Temperature: return TemperatureBox;
    }
    return nullptr;
}

void MuTab::refresh()
{
    // A change announced while the controls are being filled is dropped here instead of recursing.
    if (refreshing_)
        return;
    refreshing_ = true;
    const MuProcedure* p = procedure_.get();
    QStringList headers;
    for (int c = 0; c < kMuColumns; ++c)
        headers << (p ? p->header(c).trimmed() : QString());
    MuGrid->setHorizontalHeaderLabels(headers);
    const int rows = p ? p->rowCount() : 0;
    {
        // Setting text or flags would emit itemChanged for each cell. Only the grid's own signals
        // are blocked; those of its model still reach the view, so it repaints. The block ends
        // before the columns are measured.
        const QSignalBlocker block(MuGrid);
        MuGrid->setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < kMuColumns; ++c) {
                QTableWidgetItem* item = MuGrid->item(r, c);
                if (!item) {
                    item = new QTableWidgetItem;
                    item->setTextAlignment(Qt::AlignCenter);
                    MuGrid->setItem(r, c, item);
                }
                const QString& text = p->row(r).cells[static_cast<size_t>(c)];
                if (item->text() != text)
                    item->setText(text);
                // Built afresh each time, because whether a cell may be edited can change during a
                // run.
                Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                if (p->cellEditable(r, c))
                    f |= Qt::ItemIsEditable;
                item->setFlags(f);
            }
        }
    }
    fitGrid();
    for (int b = 0; b < kMuButtonCount; ++b) {
        QPushButton* w = buttonOf(static_cast<MuButton>(b));
        // Without a procedure the Find Gains and Stop buttons are hidden, and the others are shown
        // but disabled.
        const MuButtonState s = p ? p->button(static_cast<MuButton>(b)) : MuButtonState{b != int(MuButton::FindGains) && b != int(MuButton::Stop), false};
        w->setVisible(s.visible);
        w->setEnabled(s.enabled);
    }
    for (int b = 0; b < kMuBoxCount; ++b) {
        QLineEdit* e = boxOf(static_cast<MuBox>(b));
        const QString text = p ? p->boxText(static_cast<MuBox>(b)) : QString();
        // setText moves the cursor to the end, so an unchanged box is left alone; otherwise a
        // refresh while typing in the middle of a number would throw the cursor out of place.
        if (e->text() != text)
            e->setText(text);
    }
    MuMessage->setText(p ? p->message() : QString());
    fitMessage();
    refreshing_ = false;
}

// Measures the filled grid, so it has to run after the texts and the row count are set. The widths
// it finds stay in columnNeeds_ for spreadColumns, which can then follow a resize without
// measuring again.
void MuTab::fitGrid()
{
    // Every channel's row shows without scrolling.
    int height = MuGrid->horizontalHeader()->sizeHint().height() + 2 * MuGrid->frameWidth() + 2;
    for (int r = 0; r < MuGrid->rowCount(); ++r)
        height += MuGrid->rowHeight(r);
    MuGrid->setMinimumHeight(height);
    // Each column at least as wide as its widest text, header included.
    const QFontMetrics cells = MuGrid->fontMetrics();
    const QFontMetrics headers = MuGrid->horizontalHeader()->fontMetrics();
    // Room for the gap the style leaves on both sides of a cell's text, plus 12 pixels. With a
    // style value of 3 the margin is 18, and a widest text of 40 needs a column of 58.
    const int margin = 2 * MuGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MuGrid) + 12;
    columnNeeds_.assign(static_cast<size_t>(MuGrid->columnCount()), 0);
    int total = 0;
    for (int c = 0; c < MuGrid->columnCount(); ++c) {
        int widest = 0;
        if (const QTableWidgetItem* h = MuGrid->horizontalHeaderItem(c))
            widest = headers.horizontalAdvance(h->text());
        for (int r = 0; r < MuGrid->rowCount(); ++r)
            if (const QTableWidgetItem* item = MuGrid->item(r, c))
                widest = std::max(widest, cells.horizontalAdvance(item->text()));
        columnNeeds_[static_cast<size_t>(c)] = widest + margin;
        total += widest + margin;
    }
    MuGrid->setMinimumWidth(total + 2 * MuGrid->frameWidth() + 2);
    spreadColumns();
}

// Gives each column its need plus an equal share of the spare width, with the remainder going one
// pixel each to the first columns. Needs of 60, 80 and 50 in a width of 200 leave 10, so the
// columns become 64, 83 and 53 and fill it exactly.
void MuTab::spreadColumns()
{
    const int columns = static_cast<int>(columnNeeds_.size());
    // Nothing has been measured yet; going on would also divide by zero.
    if (columns == 0)
        return;
    int spare = MuGrid->viewport()->width();
    for (int need : columnNeeds_)
        spare -= need;
    // In a grid that is too narrow the columns keep their needs instead of shrinking below their
    // text.
    spare = std::max(0, spare);
    for (int c = 0; c < columns; ++c)
        MuGrid->setColumnWidth(c, columnNeeds_[static_cast<size_t>(c)] + spare / columns + (c < spare % columns ? 1 : 0));
}

bool MuTab::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == MuGrid && e->type() == QEvent::Resize)
        spreadColumns();
    // The event is passed on, so the grid still handles its own resize.
    return QWidget::eventFilter(watched, e);
}

void MuTab::fitMessage()
{
    // A long message (a sentence per reason a channel has no Mu) takes the lines it needs
    // rather than being cut to the lines the window happened to leave it.
    const int floor = Px(480);
    // Without a width there is nothing to wrap the text to, so the floor is used. The minimum is
    // set anew each time and falls back when a shorter message follows a long one.
    const int width = MuMessage->contentsRect().width();
    const int needed = width > 0 ? MuMessage->heightForWidth(MuMessage->width()) : floor;
    MuMessage->setMinimumHeight(std::max(floor, needed));
}

// The number of lines depends on the label's width, so the height is worked out again.
void MuTab::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fitMessage();
}

// The workbench may have been loaded since the tab was built, so this is where the procedure is
// usually made. The refresh is still needed when one existed already, as ensureProcedure then does
// nothing.
void MuTab::showEvent(QShowEvent* e)
{
    ensureProcedure();
    refresh();
    QWidget::showEvent(e);
}

void MuTab::keyPressEvent(QKeyEvent* e)
{
    // Enter takes the next step, as the instruction line says.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && MuStepButton->isVisible()
        && MuStepButton->isEnabled()) {
        // click() takes the same path as the mouse. The key stops here: the base class would
        // ignore it and let it travel to the parent, where a dialog could press its default button
        // as well.
        MuStepButton->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace qm
