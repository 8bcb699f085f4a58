/*
 * Shows the state of a GainProcedure and hands it the operator's clicks; the run itself is decided
 * there, not here. Control goes from a button to the controller, and comes back through its
 * changed callback into refresh, which reads the whole state again instead of tracking what
 * changed. The constructor builds the controls before it installs the callbacks, since these use
 * the controls, and the destructor takes the callbacks away again. busyCursor_ remembers whether
 * this tab has put up the application's wait cursor, so that it is put up and taken down in pairs.
 */
#include "calworkbench/gui/GainTab.h"

#include "calibration/CalibrationData.h"
#include "calworkbench/workbench/Workbench.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

namespace {

// White leaves the switch by its break and shares the last return with any value outside the
// enumeration. Only Highlight follows the palette; the others are fixed whatever the theme.
QColor backgroundOf(GainCellColour c, const QPalette& p)
{
    switch (c) {
    case GainCellColour::Red: return QColor(255, 0, 0);
    case GainCellColour::Green: return QColor(0, 255, 0);
    case GainCellColour::Yellow: return QColor(255, 255, 0);
    case GainCellColour::Highlight: return p.color(QPalette::Highlight);
    case GainCellColour::White: break;
    }
    return QColor(255, 255, 255);
}

// Black is set explicitly on the fixed backgrounds, because a dark theme's light text would be
// hard to read on yellow or white.
QColor textOf(GainCellColour c, const QPalette& p)
{
    return c == GainCellColour::Highlight ? p.color(QPalette::HighlightedText) : QColor(0, 0, 0);
}

} // namespace

// The order is that of the grid's columns: setUpRows fills column 0 with the channel name and
// refresh fills the rest from the controller's cells by the same column number.
const QStringList GainTab::kHeadings = {QStringLiteral("Channel"), QStringLiteral("Signal"), QStringLiteral("Err%"),
                                        QStringLiteral("2/1"),     QStringLiteral("3/2"),    QStringLiteral("4/3"),
                                        QStringLiteral("5/4")};

// ---- The pictures ------------------------------------------------------------------------------

GainPictureWidget::GainPictureWidget(int kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setFixedSize(64, 64);
    static const char* const names[] = {"GainPictureStop", "GainPictureUp", "GainPictureDown"};
    setObjectName(QLatin1String(names[kind_ == StopPicture ? 0 : kind_ == ArrowUpPicture ? 1 : 2]));
    setToolTip(kind_ == StopPicture ? QStringLiteral("Stop the target")
               : kind_ == ArrowUpPicture ? QStringLiteral("Move the target toward the sensor")
                                         : QStringLiteral("Move the target away from the sensor"));
}

void GainPictureWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // All shapes below are given in a 64 by 64 square, scaled to the shorter side and centred. In
    // a widget of 100 by 80, side is 80, the origin moves to (10, 0) and the scale is 1.25.
    const double side = std::min(width(), height());
    p.translate((width() - side) / 2.0, (height() - side) / 2.0);
    p.scale(side / 64.0, side / 64.0);
    if (kind_ == StopPicture) {
        // A regular octagon with flat top and bottom.
        QPolygonF octagon;
        const double r = 29.5;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees puts the corners in pairs at equal height, which makes the
            // top and bottom flat. The first corner lies at about (59.3, 43.3); starting at 0
            // would stand the octagon on a corner.
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            octagon << QPointF(32 + r * std::cos(a), 32 + r * std::sin(a));
        }
        p.setPen(QPen(Qt::black, 2.0));
        p.setBrush(QColor(220, 0, 0));
        p.drawPolygon(octagon);
        // The white inner rim and the word, as on a road sign.
        QPolygonF inner;
        for (int i = 0; i < 8; ++i) {
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            inner << QPointF(32 + 25.5 * std::cos(a), 32 + 25.5 * std::sin(a));
        }
        p.setPen(QPen(Qt::white, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(inner);
        QFont f = font();
        f.setBold(true);
        // A size in pixels is scaled by the painter along with the octagon, while one in points
        // would also depend on the screen's resolution.
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("STOP"));
        return;
    }
    // A broad arrowhead with a short shaft, pointing up; the down arrow is its mirror.
    QPolygonF arrow;
    arrow << QPointF(32, 4) << QPointF(60, 34) << QPointF(43, 34) << QPointF(43, 60) << QPointF(21, 60)
          << QPointF(21, 34) << QPointF(4, 34);
    // Mirrored about the middle line y = 32: the tip goes from 4 to 60 and the end of the shaft
    // from 60 to 4.
    if (kind_ == ArrowDownPicture)
        for (QPointF& pt : arrow)
            pt.setY(64 - pt.y());
    p.setPen(QPen(QColor(0, 90, 0), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0, 190, 0));
    p.drawPolygon(arrow);
}

// ---- The tab -----------------------------------------------------------------------------------

GainTab::GainTab(CalWorkbench& wb, OwnerWindow* owner, QWidget* parent)
    : QWidget(parent), wb_(wb), proc_(wb, owner ? *owner : ownOwner_)
{
    // With no owner given, proc_ refers to ownOwner_. That member is declared before proc_, so it
    // is constructed earlier and destroyed later; the two must keep this order.
    setObjectName(QStringLiteral("GainTab"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* pictures = new QWidget(this);
    pictures->setFixedSize(64, 64);
    // The loop index is both the kind and the place in the array, so ShowGainPicture can select by
    // kind. The three lie on top of each other in a holder of fixed size, which keeps the message
    // from shifting when none is shown.
    for (int i = 0; i < 3; ++i) {
        GainPicture[static_cast<size_t>(i)] = new GainPictureWidget(i, pictures);
        GainPicture[static_cast<size_t>(i)]->hide();
    }
    top->addWidget(pictures);
    GainMessage = new QLabel(this);
    GainMessage->setObjectName(QStringLiteral("GainMessage"));
    // Without this the label would not paint the Window colour that refresh puts in its palette,
    // and the red warning would not show.
    GainMessage->setAutoFillBackground(true);
    GainMessage->setWordWrap(true);
    GainMessage->setMinimumHeight(64);
    GainMessage->setMargin(6);
    QFont big = GainMessage->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    GainMessage->setFont(big);
    top->addWidget(GainMessage, 1);
    layout->addLayout(top);

    GainGrid = new QTableWidget(0, kGainGridColumns, this);
    GainGrid->setObjectName(QStringLiteral("GainGrid"));
    GainGrid->setHorizontalHeaderLabels(kHeadings);
    GainGrid->verticalHeader()->hide();
    GainGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GainGrid->setSelectionMode(QAbstractItemView::NoSelection);
    GainGrid->setFocusPolicy(Qt::NoFocus);
    GainGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GainGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GainGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(GainGrid);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    GainStartButton = new QPushButton(QStringLiteral("Start"), this);
    GainStopButton = new QPushButton(QStringLiteral("Quit"), this);
    GainUndoButton = new QPushButton(QStringLiteral("Undo"), this);
    GainOKButton = new QPushButton(QStringLiteral("OK"), this);
    GainStartButton->setObjectName(QStringLiteral("GainStartButton"));
    GainStopButton->setObjectName(QStringLiteral("GainStopButton"));
    GainUndoButton->setObjectName(QStringLiteral("GainUndoButton"));
    GainOKButton->setObjectName(QStringLiteral("GainOKButton"));
    GainStartButton->setToolTip(QStringLiteral("Start measuring the ratios of the gains"));
    GainStopButton->setToolTip(QStringLiteral("End the run, discarding what it collected"));
    GainUndoButton->setToolTip(QStringLiteral("Measure the last step again"));
    GainOKButton->setToolTip(QStringLiteral("Click when the target is stationary"));
    // Offered with the focus, so that Enter confirms as well as a click.
    GainOKButton->setAutoDefault(true);
    buttons->addWidget(GainStartButton);
    buttons->addWidget(GainStopButton);
    buttons->addWidget(GainUndoButton);
    buttons->addStretch(1);
    buttons->addWidget(GainOKButton);
    layout->addLayout(buttons);

    connect(GainStartButton, &QPushButton::clicked, this, [this] { proc_.start(); });
    connect(GainStopButton, &QPushButton::clicked, this, [this] { proc_.quitClicked(); });
    connect(GainUndoButton, &QPushButton::clicked, this, [this] { proc_.undoClicked(); });
    connect(GainOKButton, &QPushButton::clicked, this, [this] { proc_.okClicked(); });
    proc_.changed = [this] { refresh(); };
    // The tab is only a page, so the window that holds it is raised and activated.
    proc_.takeFocus = [this] {
        window()->raise();
        window()->activateWindow();
    };
    // The button is not visible while another tab is in front, and the focus is then left where it
    // is.
    proc_.okOffered = [this] {
        if (GainOKButton->isVisible())
            GainOKButton->setFocus();
    };
    refresh();
}

// proc_ is still alive here and is destroyed after this body. Its callbacks capture this tab, so
// they are cleared first. The override cursor belongs to the whole application and would outlive
// the tab if a busy run were not undone here.
GainTab::~GainTab()
{
    proc_.changed = nullptr;
    proc_.okOffered = nullptr;
    proc_.takeFocus = nullptr;
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
}

// An index that matches no picture, such as -1, hides all three.
void GainTab::ShowGainPicture(int index)
{
    for (size_t i = 0; i < GainPicture.size(); ++i)
        GainPicture[i]->setVisible(static_cast<int>(i) == index);
}

// Makes the grid match the controller's row count and gives every cell an item, which refresh
// relies on when it uses item(r, c) unchecked. Cells of added rows start without one; the grid
// owns those set here.
void GainTab::setUpRows()
{
    const int rows = proc_.rows();
    if (GainGrid->rowCount() != rows)
        GainGrid->setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kGainGridColumns; ++c)
            if (!GainGrid->item(r, c)) {
                auto* item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignCenter);
                GainGrid->setItem(r, c, item);
            }
    // WindowCal is read only once the workbench is loaded; until then the name column keeps what
    // it has.
    if (wb_.loaded())
        for (int r = 0; r < rows; ++r)
            GainGrid->item(r, 0)->setText(wb_.WindowCal().name(r));
    // As high as its rows: every channel in view without a scroll bar.
    int height = GainGrid->horizontalHeader()->sizeHint().height() + 2 * GainGrid->frameWidth();
    for (int r = 0; r < rows; ++r)
        height += GainGrid->rowHeight(r);
    GainGrid->setFixedHeight(height);
}

// Brings every control in line with the controller. It may run at any time and as often as wanted,
// since it depends on no earlier call.
void GainTab::refresh()
{
    setUpRows();
    const QPalette& pal = GainGrid->palette();
    for (int r = 0; r < proc_.rows(); ++r)
        for (int c = 1; c < kGainGridColumns; ++c) {
            // The controller counts rows from 1 and the grid from 0, so grid row 0 shows cell(1,
            // c). Column 0 is skipped because it holds the channel name.
            const GainCell& cell = proc_.cell(r + 1, c);
            QTableWidgetItem* item = GainGrid->item(r, c);
            if (item->text() != cell.text)
                item->setText(cell.text);
            item->setBackground(backgroundOf(cell.colour, pal));
            item->setForeground(textOf(cell.colour, pal));
        }
    GainMessage->setText(proc_.message());
    QPalette mp = GainMessage->palette();
    // Both colours are written each time, with the normal ones taken from the tab's own palette,
    // so the red goes away as soon as messageRed() is false.
    mp.setColor(QPalette::Window, proc_.messageRed() ? QColor(255, 0, 0) : palette().color(QPalette::Button));
    mp.setColor(QPalette::WindowText, proc_.messageRed() ? QColor(0, 0, 0) : palette().color(QPalette::ButtonText));
    GainMessage->setPalette(mp);
    ShowGainPicture(proc_.picture());
    GainStartButton->setEnabled(proc_.startEnabled());
    GainStopButton->setEnabled(proc_.quitEnabled());
    GainUndoButton->setEnabled(proc_.undoEnabled());
    GainOKButton->setEnabled(proc_.okEnabled());
    // Qt keeps override cursors on a stack. Acting only on a change means that three refreshes
    // during one busy spell push one cursor, and the single restore at its end removes it.
    if (proc_.busy() != busyCursor_) {
        busyCursor_ = proc_.busy();
        if (busyCursor_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    // Kept last: a handler that clicks a button here can cause a nested refresh, and the outer one
    // has nothing left to overwrite with older state.
    if (afterRefresh)
        afterRefresh();
}

void GainTab::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    refresh();
}

} // namespace qm
