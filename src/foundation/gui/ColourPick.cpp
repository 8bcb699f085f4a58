#include "foundation/gui/ColourPick.h"

#include "foundation/gui/DialogSupport.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

#include <cstdlib>
#include <limits>

namespace qm {

namespace {

// Swatches are 495 twips square with 105 twips between them and 120 around them.
constexpr int kSwatchSide = 495;
constexpr int kSwatchGap = 105;
constexpr int kDialogMargin = 120;
constexpr int kCommandButtonWidth = 1092;
constexpr int kCommandButtonHeight = 372;
// The row under the swatches holds the current colour, "Auto" and "Cancel".
constexpr int kButtonRow = kColourSwatchRows;

// The ring a focused colour button wears and the frame every colour button has (pixels).
constexpr int kFocusRing = 2;
constexpr int kFrame = 1;

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

QColor ColourToQColor(qint32 colour)
{
    const quint32 v = static_cast<quint32>(colour);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

qint32 QColorToColour(const QColor& c)
{
    return qint32(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

const std::array<ColourSwatchPlace, kColourSwatchCount>& ColourSwatchPlaces()
{
    // Greys and pale tints on the left, the strong colours towards the right.
    static const std::array<ColourSwatchPlace, kColourSwatchCount> places{{
        {0, 0, 0x00FFFFFF}, {1, 0, 0x00FFFFD0}, {2, 0, 0x00E0FFE0}, {3, 0, 0x00D0FFFF},
        {0, 1, 0x00C0C0C0}, {1, 1, 0x00FFC0C0}, {2, 1, 0x0080FF80}, {3, 1, 0x0080FFFF},
        {0, 2, 0x00808080}, {1, 2, 0x00FF0000}, {2, 2, 0x0000C000}, {3, 2, 0x0000FFFF},
        {0, 3, 0x00000000}, {1, 3, 0x00800000}, {2, 3, 0x00008000}, {3, 3, 0x0000C0C0},
        {4, 0, 0x00C0E0FF}, {5, 0, 0x00E0E0FF}, {4, 1, 0x0080C0FF}, {5, 1, 0x008080FF},
        {4, 2, 0x000080FF}, {5, 2, 0x000000FF}, {4, 3, 0x000040C0}, {5, 3, 0x00000080},
        {6, 3, 0x00800080}, {6, 2, 0x00E000E0}, {6, 1, 0x00FF80FF}, {6, 0, 0x00FFE0FF},
    }};
    return places;
}

// ---- ColourButton ----

ColourButton::ColourButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void ColourButton::setBackColour(qint32 colour)
{
    colour_ = colour;
    update();
}

QColor ColourButton::shownColour() const
{
    // A system colour (the high bit set) has no colour of its own here: it shows as the button
    // face it most often stands for.
    return colour_ < 0 ? palette().color(QPalette::Button) : ColourToQColor(colour_);
}

QSize ColourButton::sizeHint() const
{
    return PxSize(kSwatchSide, kSwatchSide);
}

void ColourButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    if (hasFocus())
        p.fillRect(r, palette().color(QPalette::Highlight));
    r.adjust(kFocusRing, kFocusRing, -kFocusRing, -kFocusRing);
    // A frame keeps a white swatch apart from a light dialog; pressed, it darkens.
    p.fillRect(r, palette().color(isDown() ? QPalette::Shadow : QPalette::Dark));
    r.adjust(kFrame, kFrame, -kFrame, -kFrame);
    p.fillRect(r, shownColour());
}

// ---- ColorSelectForm ----

ColorSelectForm::ColorSelectForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ColorSelectForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Select Color"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Px(kDialogMargin), Px(kDialogMargin), Px(kDialogMargin), Px(kDialogMargin));
    grid->setSpacing(Px(kSwatchGap));
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Made row by row so that Tab runs along the rows, as the eye does.
    const auto& places = ColourSwatchPlaces();
    for (int row = 0; row < kColourSwatchRows; ++row) {
        for (int column = 0; column < kColourSwatchColumns; ++column) {
            for (int i = 0; i < kColourSwatchCount; ++i) {
                const ColourSwatchPlace& at = places[size_t(i)];
                if (at.row != row || at.column != column)
                    continue;
                auto* b = new ColourButton(this);
                b->setObjectName(QStringLiteral("ColorSwatch"));
                b->setProperty("qmIndex", i);
                b->setBackColour(at.colour);
                b->setFixedSize(b->sizeHint());
                grid->addWidget(b, row, column);
                ColorSwatch[size_t(i)] = b;
                cells_[size_t(i)] = {b, row, column, 1};
                connect(b, &QAbstractButton::clicked, this, [this, b] { pick(b->backColour()); });
            }
        }
    }

    CurrentColorButton = new ColourButton(this);
    CurrentColorButton->setObjectName(QStringLiteral("CurrentColorButton"));
    CurrentColorButton->setToolTip(QStringLiteral("Current color setting"));
    CurrentColorButton->setFixedSize(CurrentColorButton->sizeHint());
    grid->addWidget(CurrentColorButton, kButtonRow, 0);
    connect(CurrentColorButton, &QAbstractButton::clicked, this, [this] { pick(CurrentColorButton->backColour()); });

    AutoButton = new QPushButton(QStringLiteral("Auto"), this);
    AutoButton->setObjectName(QStringLiteral("AutoButton"));
    AutoButton->setToolTip(QStringLiteral("Selects color automatically, based on sensor wavelength"));
    ColorCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ColorCancel->setObjectName(QStringLiteral("ColorCancel"));
    for (QPushButton* b : {AutoButton, ColorCancel}) {
        // Enter picks whichever button has the focus; none stands in as the default.
        b->setAutoDefault(false);
        b->setMinimumSize(PxSize(kCommandButtonWidth, kCommandButtonHeight));
    }
    grid->addWidget(AutoButton, kButtonRow, 3, 1, 2, Qt::AlignBottom);
    grid->addWidget(ColorCancel, kButtonRow, 5, 1, 2, Qt::AlignBottom);
    connect(AutoButton, &QPushButton::clicked, this, [this] { pick(kAutomaticColour); });
    connect(ColorCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Escape and the close box cancel as "Cancel" does.
    connect(this, &QDialog::rejected, this, [this] { ButtonPressed = -1; });

    cells_[kColourSwatchCount] = {CurrentColorButton, kButtonRow, 0, 1};
    cells_[kColourSwatchCount + 1] = {AutoButton, kButtonRow, 3, 2};
    cells_[kColourSwatchCount + 2] = {ColorCancel, kButtonRow, 5, 2};
    for (const Cell& c : cells_)
        c.button->installEventFilter(this);
}

void ColorSelectForm::prepare(const ColourRequest& request)
{
    CurrentColorButton->setHidden(!request.showCurrent);
    AutoButton->setHidden(!request.showAutomatic);
    CurrentColorButton->setBackColour(request.current);
    ColorSelected = request.isAutomatic ? kAutomaticColour : request.current;
    // The caller places the dialog near what was clicked; it still has to be on a screen.
    adjustSize();
    move(KeepOnScreens(QRect(QPoint(Px(request.left), Px(request.top)), size()), AvailableScreenRects()).topLeft());
}

void ColorSelectForm::pick(qint32 colour)
{
    ColorSelected = colour;
    ButtonPressed = 1;
    accept();
}

void ColorSelectForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        focusPreset();
}

void ColorSelectForm::focusPreset()
{
    QWidget* target = nullptr;
    if (ColorSelected == kAutomaticColour) {
        if (!AutoButton->isHidden())
            target = AutoButton;
    } else {
        for (ColourButton* b : ColorSwatch) {
            if (b->backColour() == ColorSelected) {
                target = b;
                break;
            }
        }
    }
    // No swatch of that colour: the focus rests on the current colour, which shows it.
    if (!target)
        target = CurrentColorButton->isHidden() ? static_cast<QWidget*>(ColorCancel) : CurrentColorButton;
    target->setFocus(Qt::OtherFocusReason);
}

bool ColorSelectForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const auto* key = static_cast<QKeyEvent*>(e);
        if (button && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (isArrow(key->key())) {
                moveFocus(button, key->key());
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                button->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void ColorSelectForm::moveFocus(QAbstractButton* from, int key)
{
    const Cell* here = nullptr;
    for (const Cell& c : cells_)
        if (c.button == from)
            here = &c;
    if (!here)
        return;
    const int step = key == Qt::Key_Right || key == Qt::Key_Down ? 1 : -1;
    // How far a cell lies across the direction of travel from the column the focus is in.
    auto sideways = [here](const Cell& c) {
        if (here->column >= c.column && here->column < c.column + c.span)
            return 0;
        return std::abs(c.column - here->column);
    };
    const Cell* best = nullptr;
    int bestDistance = std::numeric_limits<int>::max();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        for (const Cell& c : cells_) {
            const int ahead = (c.column - here->column) * step;
            if (c.row == here->row && ahead > 0 && !c.button->isHidden() && ahead < bestDistance) {
                best = &c;
                bestDistance = ahead;
            }
        }
    } else {
        for (int row = here->row + step; row >= 0 && row <= kButtonRow && !best; row += step) {
            for (const Cell& c : cells_) {
                if (c.row == row && !c.button->isHidden() && sideways(c) < bestDistance) {
                    best = &c;
                    bestDistance = sideways(c);
                }
            }
        }
    }
    if (best)
        best->button->setFocus(Qt::OtherFocusReason);
}

bool PickColourDialog(const ColourRequest& request, qint32& chosen)
{
    ColorSelectForm form(DialogOwner());
    form.prepare(request);
    form.exec();
    if (form.ButtonPressed == -1)
        return false;
    chosen = form.ColorSelected;
    return true;
}

} // namespace qm
