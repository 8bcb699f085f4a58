#pragma once
// The colour dialog: a palette of 28 fixed colours, the element's current colour and, where the
// caller allows it, the automatic colour (a channel coloured by its wavelength). The caller
// places it, shows or hides the two optional buttons, presets ColorSelected, shows it modally
// and afterwards reads ButtonPressed and ColorSelected.
#include "foundation/Interaction.h"

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QPoint>

#include <array>

class QPushButton;

namespace qm {

// Colours are kept as 0x00BBGGRR: red in the low byte.
QColor ColourToQColor(qint32 colour);
qint32 QColorToColour(const QColor& c);

// A square button without caption that shows its colour (its "back colour"), with a clear ring
// while it has the focus.
class ColourButton : public QAbstractButton {
public:
    explicit ColourButton(QWidget* parent = nullptr);

    qint32 backColour() const { return colour_; }
    void setBackColour(qint32 colour);
    // What the button paints: the colour, or the palette's button face for a system colour.
    QColor shownColour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qint32 colour_ = 0;
};

inline constexpr int kColourSwatchCount = 28;
inline constexpr int kColourSwatchColumns = 7;
inline constexpr int kColourSwatchRows = 4;

// The palette: where each swatch stands (column and row from 0) and the colour it shows, by
// swatch index.
struct ColourSwatchPlace {
    int column;
    int row;
    qint32 colour;
};
const std::array<ColourSwatchPlace, kColourSwatchCount>& ColourSwatchPlaces();

class ColorSelectForm : public QDialog {
public:
    explicit ColorSelectForm(QWidget* parent = nullptr);

    // The colour (kAutomaticColour for the automatic choice): the caller's preset until the
    // operator picks one.
    qint32 ColorSelected = 0;
    // 1 once a colour (a swatch, the current colour or the automatic choice) was picked, -1 after
    // "Cancel", Escape or the close box.
    int ButtonPressed = 0;

    std::array<ColourButton*, kColourSwatchCount> ColorSwatch{};
    ColourButton* CurrentColorButton = nullptr;
    QPushButton* AutoButton = nullptr;
    QPushButton* ColorCancel = nullptr;

    // What the caller does before showing it: the place (twips, screen coordinates; kept on a
    // screen), the optional buttons, the current colour, and ColorSelected (the automatic marker
    // when the element is automatic, else the current colour).
    void prepare(const ColourRequest& request);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Cell {
        QAbstractButton* button;
        int row;
        int column;
        int span;
    };
    void pick(qint32 colour);
    // On showing: the automatic marker focuses "Auto", else the first swatch of that colour;
    // with neither the focus stays on the current colour (or "Cancel" when that is hidden).
    void focusPreset();
    // Moves the focus from `from` to the nearest shown button in the arrow key's direction; at
    // the edge it stays.
    void moveFocus(QAbstractButton* from, int key);

    std::array<Cell, kColourSwatchCount + 3> cells_{};
};

// Shows the colour dialog modally; true with chosen set when the operator picked a colour.
bool PickColourDialog(const ColourRequest& request, qint32& chosen);

} // namespace qm
