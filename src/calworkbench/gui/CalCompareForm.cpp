/*
 * Shows the result of a `CalComparison` as a read-only grid inside a modal dialog. The setters and
 * `selectCal` change `comparison_`; `rebuild` then turns it into `table_`, copies that into grid
 * items and ends in `layOut`, which positions the widgets and also runs on show and resize. Until
 * the first show `built_` is false and the setters only store their side, so setting two sides
 * costs one build. A second view on the same model lies over the left columns, and its widths,
 * height and vertical scroll position have to follow the main grid.
 */
#include "calworkbench/gui/CalCompareForm.h"

#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

namespace qm {

namespace {

// Channel, parameter, the two calibrations and the difference. Columns 0 and 1 are the fixed ones
// and have an entry in `kDesignHeaders`; loops that start at 2 handle the three value columns.
constexpr int kColumns = 5;

// The designed widths of the fixed columns: their header texts with the blanks around them.
const char* const kDesignHeaders[2] = {"   Channel   ", "   Parameter    "};

} // namespace

CalCompareForm::CalCompareForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CalCompareForm"));
    setWindowTitle(QStringLiteral("Compare Calibrations"));
    setWindowIcon(ProgramIcon());
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Grid = new QTableWidget(0, kColumns, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    Grid->setWordWrap(false);
    Grid->setTextElideMode(Qt::ElideNone);
    Grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    Grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = Grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    header->setHighlightSections(false);
    // Both views get this same row height and header height; with different ones the fixed columns
    // would no longer line up with their rows.
    const int rowHeight = fontMetrics().height() + Px(60);
    Grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header row is three times as tall as a row.
    header->setFixedHeight(3 * rowHeight);

    // This view shares the grid's model and selection model, so items that `rebuild` puts into the
    // grid appear here too without being copied. It is a child of the grid and moves with it.
    frozen_ = new QTableView(Grid);
    frozen_->setObjectName(QStringLiteral("FrozenColumns"));
    frozen_->setModel(Grid->model());
    frozen_->setSelectionModel(Grid->selectionModel());
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setSelectionMode(QAbstractItemView::NoSelection);
    frozen_->verticalHeader()->hide();
    frozen_->verticalHeader()->setDefaultSectionSize(rowHeight);
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    frozen_->horizontalHeader()->setHighlightSections(false);
    frozen_->horizontalHeader()->setFixedHeight(3 * rowHeight);
    // With no scroll bars of its own to drag, this view takes its vertical position from the
    // grid's bar through the connections below.
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->setWordWrap(false);
    frozen_->setTextElideMode(Qt::ElideNone);
    // The model has all five columns, so the value columns are hidden here. `rebuild` changes the
    // row count but never the column count, so hiding them once is enough.
    for (int c = 2; c < kColumns; ++c)
        frozen_->setColumnHidden(c, true);
    // The fixed columns have the fixed cells' colour.
    QPalette fixed = frozen_->palette();
    fixed.setColor(QPalette::Base, palette().color(QPalette::Button));
    frozen_->setPalette(fixed);
    // The viewport and the frozen view are siblings inside the grid. The viewport has to be the
    // lower one, or its cells would be painted over the frozen columns.
    Grid->viewport()->stackUnder(frozen_);
    // The two connections mirror each other, so the wheel works over either view. They don't loop,
    // because a slider emits `valueChanged` only when its value really changes.
    QObject::connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, Grid->verticalScrollBar(),
                     &QAbstractSlider::setValue);
    QObject::connect(Grid->verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
                     &QAbstractSlider::setValue);
    // Passes a new width of column 0 or 1 on to the frozen view, whose total width must then
    // change as well. The value columns are hidden there and need nothing.
    QObject::connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section < 2) {
            frozen_->setColumnWidth(section, size);
            placeFrozenColumns();
        }
    });

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("Note"));
    note_->setWordWrap(true);
    note_->hide();

    Cal1Button = new QPushButton(QStringLiteral("Select Cal 1..."), this);
    Cal1Button->setObjectName(QStringLiteral("Cal1Button"));
    Cal2button = new QPushButton(QStringLiteral("Select Cal 2..."), this);
    Cal2button->setObjectName(QStringLiteral("Cal2button"));
    CancelButton = new QPushButton(QStringLiteral("Close"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // The hidden "OK" does nothing; its top is where the row of buttons stands.
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->hide();
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    for (QPushButton* b : {Cal1Button, Cal2button, CancelButton, OKButton})
        b->setAutoDefault(false);
    // The designed size is a minimum: a caption that needs more room in the current font makes its
    // button wider.
    Cal1Button->resize(std::max(Px(kCompareSelectWidth), Cal1Button->sizeHint().width()), Px(kCompareButtonHeight));
    Cal2button->resize(std::max(Px(kCompareSelectWidth), Cal2button->sizeHint().width()), Px(kCompareButtonHeight));
    CancelButton->resize(std::max(Px(kCompareCloseWidth), CancelButton->sizeHint().width()), Px(kCompareButtonHeight));
    OKButton->resize(CancelButton->size());
    for (QPushButton* b : {Cal1Button, Cal2button, CancelButton})
        b->setFixedHeight(std::max(Px(kCompareButtonHeight), b->sizeHint().height()));
    // The hidden button gets the height of "Close" because `layOut` works out the top of the whole
    // row from `OKButton->height()`.
    OKButton->setFixedHeight(CancelButton->height());
    QObject::connect(Cal1Button, &QPushButton::clicked, this, [this] { selectCal(1); });
    QObject::connect(Cal2button, &QPushButton::clicked, this, [this] { selectCal(2); });
    // Esc rejects the dialog as "Close" does.
    QObject::connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(Grid, Cal1Button);
    setTabOrder(Cal1Button, Cal2button);
    setTabOrder(Cal2button, CancelButton);

    // `table_` has no rows yet, so these widths come from the designed headers alone; `rebuild`
    // sets them again from the real texts. The frozen view is set directly, as `sectionResized`
    // comes only when a width changes.
    for (int c = 0; c < 2; ++c) {
        Grid->setColumnWidth(c, fixedColumnWidth(c));
        frozen_->setColumnWidth(c, Grid->columnWidth(c));
    }
    resize(PxSize(kCompareClientWidth, kCompareClientHeight));
    setMinimumSize(Px(kCompareSelectWidth * 2 + kCompareCloseWidth + 600), Px(2500));
}

void CalCompareForm::setCal1(const CalibrationDataClass& cal)
{
    comparison_.setCal1(cal);
    if (built_)
        rebuild();
}

void CalCompareForm::setCal2(const CalibrationDataClass& cal)
{
    comparison_.setCal2(cal);
    if (built_)
        rebuild();
}

// Empties one side in the comparison and, like the setters, redraws only if the grid has been
// built before.
void CalCompareForm::clearCal(int which)
{
    comparison_.clearCal(which);
    if (built_)
        rebuild();
}

void CalCompareForm::hideSelectCal1()
{
    Cal1Button->hide();
}

// Takes the larger of the designed header width and the widest text in `table_` plus two blanks.
// With a header of 90 pixels, blanks of 8 and a longest name of 100, the column becomes 108 wide;
// a name of 70 leaves it at 90.
int CalCompareForm::fixedColumnWidth(int column) const
{
    const QFontMetrics fm(Grid->font());
    int w = fm.horizontalAdvance(QLatin1String(kDesignHeaders[column]));
    // A name or label longer than the designed width widens its column rather than being cut.
    const int pad = fm.horizontalAdvance(QStringLiteral("  "));
    for (const CompareRow& r : table_.rows)
        w = std::max(w, fm.horizontalAdvance(column == 0 ? r.channel : r.label) + pad);
    return w;
}

void CalCompareForm::widenForTexts()
{
    // Columns 2-4 share the width equally: the window opens wide enough for the widest text of
    // any of them, the headers' file names included, as far as the screen allows.
    const QFontMetrics fm(Grid->font());
    const QFontMetrics headerFm(Grid->horizontalHeader()->font());
    const int pad = fm.horizontalAdvance(QStringLiteral("    "));
    int widest = 0;
    for (int c = 2; c < kColumns; ++c)
        widest = std::max(widest, headerFm.horizontalAdvance(table_.headers[static_cast<size_t>(c)]) + pad);
    for (const CompareRow& r : table_.rows)
        for (const QString* t : {&r.cal1, &r.cal2, &r.difference})
            widest = std::max(widest, fm.horizontalAdvance(*t) + pad);
    const int frameAndBar = 2 * Grid->frameWidth() + Grid->verticalScrollBar()->sizeHint().width();
    // For example, fixed columns of 80 and 100, a widest text of 150, 20 for the larger of
    // `Px(300)` and `frameAndBar`, and 4 for `Px(60)` give 80 + 100 + 450 + 20 + 4 + 3 = 657
    // pixels.
    int needed = Grid->columnWidth(0) + Grid->columnWidth(1) + 3 * widest + std::max(Px(300), frameAndBar) + Px(60) + 3;
    const QRect screen = ScreenRectFor(this);
    // Caps the width at nine tenths of the screen: on a screen 700 wide the 657 above become 630.
    if (screen.isValid())
        needed = std::min(needed, screen.width() * 9 / 10);
    // The window is only ever widened here, so a size the operator has made larger survives
    // loading another file.
    if (needed > width())
        resize(needed, height());
}

void CalCompareForm::rebuild()
{
    // This has to come first, since `fixedColumnWidth`, `widenForTexts` and the loops below all
    // read `table_`.
    table_ = comparison_.build();
    built_ = true;
    // The former state is put back at the end instead of simply switching updates on, so a caller
    // that had them off keeps them off.
    const bool updates = Grid->updatesEnabled();
    Grid->setUpdatesEnabled(false);
    // Deletes the old cell items but leaves the header items, which are replaced one by one below.
    // The grid owns the items given to it.
    Grid->clearContents();
    Grid->setRowCount(static_cast<int>(table_.rows.size()));
    for (int c = 0; c < kColumns; ++c) {
        auto* h = new QTableWidgetItem(table_.headers[static_cast<size_t>(c)]);
        h->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        // The whole path of a side's file, for a name too long for its column.
        if (c == 2 && comparison_.hasCal1())
            h->setToolTip(comparison_.cal1().SourceFile());
        if (c == 3 && comparison_.hasCal2())
            h->setToolTip(comparison_.cal2().SourceFile());
        Grid->setHorizontalHeaderItem(c, h);
    }
    const QBrush shade = palette().brush(QPalette::Button);
    for (int r = 0; r < static_cast<int>(table_.rows.size()); ++r) {
        const CompareRow& row = table_.rows[static_cast<size_t>(r)];
        const QString texts[kColumns] = {row.channel, row.label, row.cal1, row.cal2, row.difference};
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignCenter);
            // Enabled only: the cells can be neither selected nor edited.
            item->setFlags(Qt::ItemIsEnabled);
            // Unshaded cells keep an empty background brush, which is what `rowShaded` tests for.
            if (row.shaded)
                item->setBackground(shade);
            Grid->setItem(r, c, item);
        }
    }
    // The fixed columns come before `widenForTexts`, which adds their current widths to what the
    // window needs.
    for (int c = 0; c < 2; ++c)
        Grid->setColumnWidth(c, fixedColumnWidth(c));
    widenForTexts();
    const QString note = UncomputableNote(table_.uncomputable);
    // The note's text must be set before `layOut`, which reserves room for it whenever the text
    // isn't empty.
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    Grid->setUpdatesEnabled(updates);
    layOut();
}

int CalCompareForm::rowCount() const
{
    return static_cast<int>(table_.rows.size());
}

// Rows count from the header, so row 1 is the grid's row 0. A column out of range, or a row
// without an item, gives an empty string.
QString CalCompareForm::cellText(int row, int column) const
{
    if (column < 0 || column >= kColumns)
        return QString();
    if (row == 0)
        return table_.headers[static_cast<size_t>(column)];
    const QTableWidgetItem* item = Grid->item(row - 1, column);
    return item ? item->text() : QString();
}

bool CalCompareForm::rowShaded(int row) const
{
    if (row < 1 || row > rowCount())
        return false;
    // One cell is enough to ask, because `rebuild` shades a row's cells all alike.
    const QTableWidgetItem* item = Grid->item(row - 1, kColumns - 1);
    return item && item->background().style() != Qt::NoBrush;
}

QString CalCompareForm::noteText() const
{
    return note_->text();
}

// Any result other than `Loaded` leaves the grid as it stands. `which` is 1 or 2, as the buttons
// pass it.
void CalCompareForm::selectCal(int which)
{
    const CompareLoad result = comparison_.loadSideFromFile(which);
    if (result == CompareLoad::Loaded)
        rebuild();
}

void CalCompareForm::setVisible(bool visible)
{
    // The grid is built once, when the window first shows (before it is placed, so that it
    // opens as wide as its texts need); closing a message over it does not build it again.
    if (visible && !built_)
        rebuild();
    QDialog::setVisible(visible);
}

void CalCompareForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    layOut();
}

void CalCompareForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layOut();
}

// Converts the present pixel geometry to twips, lets `LayOutCompareWindow` decide, and converts
// its answer back. The current positions of the buttons and the column widths are part of the
// input, so the result depends on the previous layout as well as on the window size. The button
// row is placed first because the grid's height is measured up from it.
void CalCompareForm::layOut()
{
    CompareLayoutInput in;
    in.clientWidth = PixelsToTwips(width());
    in.clientHeight = PixelsToTwips(height());
    in.okTop = PixelsToTwips(OKButton->y());
    in.closeLeft = PixelsToTwips(CancelButton->x());
    in.buttonsTop = PixelsToTwips(CancelButton->y());
    in.gridWidth = PixelsToTwips(Grid->width());
    for (int c = 0; c < kColumns; ++c)
        in.columnWidths[static_cast<size_t>(c)] = PixelsToTwips(Grid->columnWidth(c));
    const CompareLayout l = LayOutCompareWindow(in);

    // A button the font makes larger than designed keeps its bottom and right edges where the
    // designed one would have them.
    const int buttonsTop = TwipsToPixels(l.okTop + kCompareButtonHeight) - OKButton->height();
    OKButton->move(OKButton->x(), buttonsTop);
    CancelButton->move(TwipsToPixels(l.closeLeft + kCompareCloseWidth) - CancelButton->width(), buttonsTop);

    const int gridWidth = TwipsToPixels(l.gridWidth);
    int gridHeight = buttonsTop - Px(60);
    // The wrapped note's height depends on the grid's width, so that is worked out first. With 396
    // pixels above the buttons, a note 20 tall and `Px(30)` and `Px(15)` giving 2 and 1, the grid
    // keeps 374 and the note starts at 375.
    if (!note_->text().isEmpty()) {
        // The note about values that could not be computed sits under the grid.
        const int noteHeight = note_->heightForWidth(gridWidth);
        gridHeight -= noteHeight + Px(30);
        note_->setGeometry(0, gridHeight + Px(15), gridWidth, noteHeight);
    }
    // In a very low window the subtraction can go below zero, so the height is held at 0 or more.
    Grid->setGeometry(TwipsToPixels(l.gridLeft), TwipsToPixels(l.gridTop), gridWidth, std::max(gridHeight, 0));
    for (int c = 2; c < kColumns; ++c)
        Grid->setColumnWidth(c, TwipsToPixels(l.columnWidths[static_cast<size_t>(c)]));

    // The left edge of column 2 in the dialog's coordinates, from which both "Select" buttons are
    // centred under the columns they fill.
    const int col2Left = Grid->x() + Grid->frameWidth() + Grid->columnWidth(0) + Grid->columnWidth(1);
    const int col3Left = col2Left + Grid->columnWidth(2);
    Cal1Button->move(col2Left + (Grid->columnWidth(2) - Cal1Button->width()) / 2, buttonsTop);
    Cal2button->move(col3Left + (Grid->columnWidth(3) - Cal2button->width()) / 2, buttonsTop);
    // Comes last because it reads the grid's new height and column widths.
    placeFrozenColumns();
}

// Covers the two fixed columns just inside the grid's frame. The height is the header plus the
// viewport, so a horizontal scroll bar below the viewport stays uncovered.
void CalCompareForm::placeFrozenColumns()
{
    const int f = Grid->frameWidth();
    frozen_->setGeometry(f, f, Grid->columnWidth(0) + Grid->columnWidth(1),
                         Grid->viewport()->height() + Grid->horizontalHeader()->height());
}

// Blocks until the dialog closes. The sides are set before `exec`, so the grid is built once, on
// showing; a null `cal2` leaves the second side unset.
void ShowCalCompare(QWidget* parent, const CalibrationDataClass& cal1, const CalibrationDataClass* cal2,
                    bool offerSelectCal1)
{
    CalCompareForm form(parent);
    form.setCal1(cal1);
    if (cal2)
        form.setCal2(*cal2);
    if (!offerSelectCal1)
        form.hideSelectCal1();
    form.exec();
}

} // namespace qm
