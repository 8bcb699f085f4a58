#pragma once
// The colour choice: Qt's colour chooser with the program's two extra choices, the current
// colour and the automatic colour (coloured by wavelength). It stands in until the program's
// own colour dialog exists.
#include "foundation/Interaction.h"

#include <QColor>
#include <QDialog>

class QColorDialog;
class QPushButton;

namespace qm {

// Colours are kept as 0x00BBGGRR.
QColor ColourToQColor(qint32 colour);
qint32 QColorToColour(const QColor& c);

class ColorSelectForm : public QDialog {
public:
    explicit ColorSelectForm(const ColourRequest& request, QWidget* parent = nullptr);

    // The colour chosen (kAutomaticColour for the automatic choice), and -1 when the operator
    // cancelled, another value when a colour was taken.
    qint32 ColorSelected = 0;
    int ButtonPressed = -1;

    QColorDialog* chooser = nullptr;
    QPushButton* CurrentColorButton = nullptr;
    QPushButton* AutoButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel_Button = nullptr;

private:
    void take(qint32 colour);
};

// Shows the colour choice modally; true with chosen set when the operator chose.
bool PickColourDialog(const ColourRequest& request, qint32& chosen);

} // namespace qm
