/*
 * Shows the dark offset grid, the message line and three buttons for an OffsetProcedure, and
 * passes the button presses back to it. The procedure's changed callback leads to refresh(), which
 * first has layOutTable() rebuild the table if the grid's size differs from the one last shown,
 * then copies texts, colours, button states and the wait cursor. Grid row r appears in table row r
 * - 1, because row 0 of the grid gets no table row. Apart from the controls, the tab itself
 * remembers just the size last shown and whether it has set the wait cursor.
 */
#include "calworkbench/gui/OffsetTab.h"

#include "calworkbench/workbench/Workbench.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

// ownOwner_ is declared ahead of procedure_ in the class, so it is already constructed when its
// reference is handed over here; keep the two members in that order.
OffsetTab::OffsetTab(CalWorkbench& workbench, QWidget* parent, OwnerWindow* owner)
    : QWidget(parent), procedure_(workbench, owner ? *owner : ownOwner_)
{
    setObjectName(QStringLiteral("OffsetTab"));
    auto* outer = new QVBoxLayout(this);
    OffsetGrid = new QTableWidget(this);
    OffsetGrid->setObjectName(QStringLiteral("OffsetGrid"));
    OffsetGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OffsetGrid->setSelectionMode(QAbstractItemView::NoSelection);
    OffsetGrid->setFocusPolicy(Qt::NoFocus);
    OffsetGrid->verticalHeader()->hide();
    // Rows as tall as their text: forty rows of a six-channel sensor are a lot to scroll through.
    OffsetGrid->verticalHeader()->setDefaultSectionSize(OffsetGrid->fontMetrics().height() + 6);
    OffsetGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    OffsetGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    OffsetGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(OffsetGrid, 1);

    OffsetMessage = new QLabel(this);
    OffsetMessage->setObjectName(QStringLiteral("OffsetMessage"));
    OffsetMessage->setMinimumHeight(OffsetMessage->fontMetrics().height() + 4);
    outer->addWidget(OffsetMessage);

    auto* buttons = new QHBoxLayout;
    OffsetStartButton = new QPushButton(QStringLiteral("Start"), this);
    OffsetStartButton->setObjectName(QStringLiteral("OffsetStartButton"));
    OffsetStopButton = new QPushButton(QStringLiteral("Quit"), this);
    OffsetStopButton->setObjectName(QStringLiteral("OffsetStopButton"));
    OffsetRestartButton = new QPushButton(QStringLiteral("Undo"), this);
    OffsetRestartButton->setObjectName(QStringLiteral("OffsetRestartButton"));
    buttons->addStretch(1);
    buttons->addWidget(OffsetStartButton);
    buttons->addWidget(OffsetStopButton);
    buttons->addWidget(OffsetRestartButton);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    connect(OffsetStartButton, &QPushButton::clicked, this, [this] { startClicked(); });
    connect(OffsetStopButton, &QPushButton::clicked, this, [this] { procedure_.quit(); });
    connect(OffsetRestartButton, &QPushButton::clicked, this, [this] { procedure_.undo(); });
    // Hooked up after the controls are created, because refresh() uses the grid, the label and all
    // three buttons without testing them for null.
    procedure_.changed = [this] { refresh(); };
    refresh();
}

OffsetTab::~OffsetTab()
{
    // procedure_ is destroyed after this body has run, so a late notification would otherwise call
    // refresh() on a tab that is being taken apart.
    procedure_.changed = nullptr;
    // Override cursors are stacked for the whole application; one left behind would keep the wait
    // cursor on after the tab is gone.
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
}

void OffsetTab::showEvent(QShowEvent* e)
{
    // The procedure settles its grid first, since refresh() sizes the table from it.
    procedure_.layOutGrid();
    refresh();
    QWidget::showEvent(e);
}

void OffsetTab::startClicked()
{
    procedure_.layOutGrid();
    procedure_.start();
}

void OffsetTab::layOutTable()
{
    // The qm:: prefix is needed because the member OffsetGrid, the table widget, hides the type of
    // the same name.
    const qm::OffsetGrid& g = procedure_.grid();
    // Both remembered sizes start at -1, so the first call builds the table. Later calls with the
    // same size keep the existing items, which matters because refresh() comes here on each
    // change.
    if (shownRows_ == g.rows() && shownColumns_ == g.columns())
        return;
    // Spans are dropped before the counts change, so that merged cells of the former size do not
    // linger in the new table.
    OffsetGrid->clearSpans();
    OffsetGrid->setColumnCount(g.columns());
    // A grid of 31 rows gives 30 table rows; an empty grid gives 0 and not -1.
    OffsetGrid->setRowCount(std::max(0, g.rows() - 1));
    OffsetGrid->setHorizontalHeaderLabels(g.headings());
    for (int r = 1; r < g.rows(); ++r)
        for (int c = 0; c < g.columns(); ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item and deletes the one it replaces.
            OffsetGrid->setItem(r - 1, c, item);
        }
    // A channel's name stands once over its five gains.
    for (int r = 0; r + 5 <= OffsetGrid->rowCount(); r += 5)
        OffsetGrid->setSpan(r, qm::OffsetGrid::ChannelCol, 5, 1);
    // Two channels' rows and more are in view without scrolling (all of a combined instrument's),
    // and the window still fits a small screen at twice the size.
    const int frame = 2 * OffsetGrid->frameWidth();
    // With 30 rows the minimum is 12 rows plus heading and frame, and the rest scrolls; with 5
    // rows it is just those 5.
    OffsetGrid->setMinimumHeight(std::min(OffsetGrid->rowCount(), 12) * OffsetGrid->verticalHeader()->defaultSectionSize()
                                 + OffsetGrid->horizontalHeader()->sizeHint().height() + frame);
    shownRows_ = g.rows();
    shownColumns_ = g.columns();
}

void OffsetTab::refresh()
{
    layOutTable();
    const qm::OffsetGrid& g = procedure_.grid();
    const QPalette pal = OffsetGrid->palette();
    for (int r = 1; r < g.rows(); ++r)
        for (int c = 0; c < g.columns(); ++c) {
            QTableWidgetItem* item = OffsetGrid->item(r - 1, c);
            if (!item)
                continue;
            const OffsetCell& cell = g.cell(r, c);
            if (item->text() != cell.text)
                item->setText(cell.text);
            // Columns before the signal column keep the table's default colours.
            if (c < qm::OffsetGrid::SignalCol)
                continue;
            QColor back(Qt::white);
            QColor fore(Qt::black);
            if (cell.look == OffsetCellLook::Highlight) {
                back = pal.color(QPalette::Highlight);
                fore = pal.color(QPalette::HighlightedText);
            } else if (cell.look == OffsetCellLook::ButtonFace) {
                back = pal.color(QPalette::Button);
                fore = pal.color(QPalette::ButtonText);
            }
            // An unset brush reports black with the style NoBrush. Comparing colours alone would
            // take an untouched foreground for the black wanted below, so the style is tested as
            // well.
            if (item->background().color() != back || item->background().style() == Qt::NoBrush)
                item->setBackground(back);
            if (item->foreground().color() != fore || item->foreground().style() == Qt::NoBrush)
                item->setForeground(fore);
        }
    OffsetMessage->setText(procedure_.message());
    OffsetStartButton->setEnabled(procedure_.startEnabled());
    OffsetStopButton->setEnabled(procedure_.quitEnabled());
    OffsetRestartButton->setEnabled(procedure_.undoEnabled());
    const bool busy = procedure_.running();
    // The cursor is pushed or popped on a change of state alone; pushing at each refresh of a run
    // would need as many pops to get the normal cursor back.
    if (busy != busyCursor_) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
        busyCursor_ = busy;
    }
}

} // namespace qm
