/*
 * Lays out a fixed set of channel rows beside a chart and reports what the operator does in them
 * through callbacks the owner sets. The constructor makes the rows once; configure() then shows as
 * many as the instrument has names for, hides the rest and reports every row's switch state again.
 * A row keeps its colour and automatic flag, which setColour() writes and the colour dialog starts
 * from. Opening and closing meet in setOpen(), which flips the panel and its button together; the
 * user variants store the choice first, the view variants do not.
 */
#include "windows/gui/ChannelPanel.h"

#include "calibration/CalibrationData.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"
#include "windows/ChannelPanelModel.h"

#include <QCheckBox>
#include <QColor>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// Colours are 0x00BBGGRR.
QColor swatchColour(qint32 c)
{
    // The lowest byte is red: 0x000080FF gives red 255, green 128 and blue 0.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

ChannelPanel::ChannelPanel(QWidget* parent, QWidget* graphFrame) : QFrame(parent)
{
    setObjectName(QStringLiteral("Channel_Frame"));
    setFrameShape(QFrame::StyledPanel);

    Close_Channel = new QToolButton(this);
    Close_Channel->setObjectName(QStringLiteral("Close_Channel"));
    Close_Channel->setText(QStringLiteral("X"));
    Close_Channel->setToolTip(QStringLiteral("Hide Channels"));
    connect(Close_Channel, &QToolButton::clicked, this, [this] { userClose(); });

    // A child of the panel would vanish with it, so the button hangs on the chart's frame, or on
    // the panel's parent when there is no frame.
    Channel_Open = new QPushButton(QStringLiteral("Show Channels"), graphFrame ? graphFrame : parent);
    Channel_Open->setObjectName(QStringLiteral("Channel_Open"));
    Channel_Open->setToolTip(QStringLiteral("Show Channel Legend"));
    Channel_Open->setAutoDefault(false);
    Channel_Open->resize(Channel_Open->sizeHint());
    connect(Channel_Open, &QPushButton::clicked, this, [this] { userOpen(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(Px(30), 0, Px(30), Px(30));
    outer->setSpacing(0);
    outer->addWidget(Close_Channel, 0, Qt::AlignRight);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(Px(45));
    grid->setVerticalSpacing(Px(15));
    outer->addLayout(grid);
    outer->addStretch(1);

    // The name and the value keep room for what they usually hold, whatever the font.
    const QFontMetrics fm = fontMetrics();
    const int nameWidth = fm.horizontalAdvance(QStringLiteral("700nm")) + Px(60);
    const int valueWidth = fm.horizontalAdvance(QStringLiteral("-0.000000")) + Px(90);
    for (int i = 0; i < kChannelRows; ++i) {
        Row& r = rows[static_cast<size_t>(i)];
        r.ChannelOnOff_Check = new QCheckBox(this);
        r.ChannelOnOff_Check->setObjectName(QStringLiteral("ChannelOnOff_Check"));
        r.ChannelOnOff_Check->setProperty("qmIndex", i);
        r.ChannelOnOff_Check->setToolTip(QStringLiteral("Turn On/Off Channel"));
        r.ChannelOnOff_Check->setChecked(true);
        r.Color_sel = new QPushButton(this);
        r.Color_sel->setObjectName(QStringLiteral("Color_sel"));
        r.Color_sel->setProperty("qmIndex", i);
        r.Color_sel->setToolTip(QStringLiteral("Set Data Color"));
        r.Color_sel->setAutoDefault(false);
        r.Color_sel->setFixedSize(Px(300), Px(240));
        r.Channel_Text = new QLineEdit(this);
        r.Channel_Text->setObjectName(QStringLiteral("Channel_Text"));
        r.Channel_Text->setProperty("qmIndex", i);
        r.Channel_Text->setFrame(false);
        r.Channel_Text->setMinimumWidth(nameWidth);
        r.DataBox = new QLineEdit(this);
        r.DataBox->setObjectName(QStringLiteral("DataBox"));
        r.DataBox->setProperty("qmIndex", i);
        r.DataBox->setReadOnly(true);
        r.DataBox->setFocusPolicy(Qt::ClickFocus);
        r.DataBox->setMinimumWidth(valueWidth);
        r.Line1 = new QFrame(this);
        r.Line1->setObjectName(QStringLiteral("Line1"));
        // Separators count from 1: the line under row 0 carries 1 while that row's other controls
        // carry 0.
        r.Line1->setProperty("qmIndex", i + 1);
        r.Line1->setFrameShape(QFrame::HLine);
        r.Line1->setFrameShadow(QFrame::Sunken);
        grid->addWidget(r.ChannelOnOff_Check, 3 * i, 0);
        grid->addWidget(r.Color_sel, 3 * i, 1);
        grid->addWidget(r.Channel_Text, 3 * i, 2);
        grid->addWidget(r.DataBox, 3 * i + 1, 0, 1, 3);
        grid->addWidget(r.Line1, 3 * i + 2, 0, 1, 3);

        connect(r.ChannelOnOff_Check, &QCheckBox::toggled, this, [this, i](bool on) {
            if (onChannelSwitched)
                onChannelSwitched(i, on);
        });
        connect(r.Color_sel, &QPushButton::clicked, this, [this, i] { colourClicked(i); });
        connect(r.Channel_Text, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (onNameEdited)
                onNameEdited(i, text);
        });
        setColour(i, kAutomaticColour, true);
    }
    grid->setColumnStretch(2, 1);
    configure(TypeUnknown, nullptr);
    setOpen(true);
}

void ChannelPanel::configure(InstrumentType type, const CalibrationDataClass* cal)
{
    const QStringList names = ChannelRowNames(type, cal);
    shown_ = static_cast<int>(names.size());
    for (int i = 0; i < kChannelRows; ++i) {
        Row& r = rows[static_cast<size_t>(i)];
        const bool on = i < shown_;
        // isHidden() tells the row's own flag, so a row still counts as shown while the whole
        // panel is closed.
        const bool wasHidden = r.ChannelOnOff_Check->isHidden();
        {
            // The box stays quiet here because the loop at the end reports the rows once all of
            // them have settled.
            const QSignalBlocker quiet(r.ChannelOnOff_Check);
            // A row the instrument lacks is off, so its series stays hidden; a row that comes
            // back is on; a shown row keeps the operator's choice.
            if (!on)
                r.ChannelOnOff_Check->setChecked(false);
            else if (wasHidden)
                r.ChannelOnOff_Check->setChecked(true);
        }
        for (QWidget* w : {static_cast<QWidget*>(r.ChannelOnOff_Check), static_cast<QWidget*>(r.Color_sel),
                           static_cast<QWidget*>(r.Channel_Text), static_cast<QWidget*>(r.DataBox),
                           static_cast<QWidget*>(r.Line1)})
            w->setVisible(on);
        if (on) {
            // setText() does not emit textEdited, so a name given here is not reported as the
            // operator's edit.
            r.Channel_Text->setText(names.at(i));
            r.DataBox->clear();
        }
    }
    // Every row's series is set again from its box.
    if (onChannelSwitched)
        for (int i = 0; i < kChannelRows; ++i)
            onChannelSwitched(i, channelOn(i));
}

void ChannelPanel::setValue(int row, const QString& text)
{
    if (row >= 0 && row < kChannelRows)
        rows[static_cast<size_t>(row)].DataBox->setText(text);
}

// Changes the button and the stored state without calling onColourChosen, so the owner can call it
// from that callback without a loop.
void ChannelPanel::setColour(int row, qint32 colour, bool automatic)
{
    if (row < 0 || row >= kChannelRows)
        return;
    Row& r = rows[static_cast<size_t>(row)];
    r.colour = colour;
    r.autoColour = automatic;
    // Until the chart gives the automatic colour, the button shows the window's own colour.
    const QColor c = colour == kAutomaticColour ? palette().color(QPalette::Button) : swatchColour(colour);
    // name() gives #rrggbb: the value 0x00FF0000, blue in this byte order, becomes #0000ff.
    r.Color_sel->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(c.name()));
}

// A row out of range counts as off; the range is tested before the array is read.
bool ChannelPanel::channelOn(int row) const
{
    return row >= 0 && row < kChannelRows && rows[static_cast<size_t>(row)].ChannelOnOff_Check->isChecked();
}

void ChannelPanel::colourClicked(int row)
{
    const Row& r = rows[static_cast<size_t>(row)];
    QWidget* w = window();
    const QRect frame = w->frameGeometry();
    // The panel's top measured from the window's outer top edge: 60 pixels down the client area
    // under a 30 pixel title bar gives 90.
    const int panelTop = mapTo(w, QPoint(0, 0)).y() + (w->geometry().top() - frame.top());
    const ColourRequest req = ChannelColourRequest(PixelsToTwips(frame.top()), PixelsToTwips(frame.left()),
                                                   PixelsToTwips(frame.width()), PixelsToTwips(panelTop), r.colour,
                                                   r.autoColour);
    qint32 chosen = r.colour;
    if (!PickColor(req.current, req.isAutomatic, req.showCurrent, req.showAutomatic, req.top, req.left, chosen))
        return;
    // With a callback the owner decides and has to call setColour() itself; the button keeps its
    // old colour until then.
    if (onColourChosen)
        onColourChosen(row, chosen);
    else
        setColour(row, chosen, chosen == kAutomaticColour);
}

// Keeps open_ apart from Qt's visibility, so isOpen() is right even before the window is shown.
void ChannelPanel::setOpen(bool open)
{
    open_ = open;
    setVisible(open);
    Close_Channel->setVisible(open);
    Channel_Open->setVisible(!open);
    // The button shares its frame with the chart and has to lie above it to be seen and clicked.
    if (open)
        Channel_Open->lower();
    else
        Channel_Open->raise();
}

void ChannelPanel::openView()
{
    // The state changes before the callback, which reads isOpen() when it lays the window out.
    setOpen(true);
    if (onOpenChanged)
        onOpenChanged(true);
}

void ChannelPanel::closeView()
{
    setOpen(false);
    if (onOpenChanged)
        onOpenChanged(false);
}

// Uses the view variants, so restoring does not write the setting back; the callback runs even if
// the state stays the same.
void ChannelPanel::restoreStoredView()
{
    if (StoredChannelViewOpen())
        openView();
    else
        closeView();
}

void ChannelPanel::userOpen()
{
    StoreChannelViewOpen(true);
    openView();
}

void ChannelPanel::userClose()
{
    StoreChannelViewOpen(false);
    closeView();
}

} // namespace qm
