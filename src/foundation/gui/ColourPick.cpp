#include "foundation/gui/ColourPick.h"

#include "foundation/gui/DialogSupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

QColor ColourToQColor(qint32 colour)
{
    const quint32 v = static_cast<quint32>(colour);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

qint32 QColorToColour(const QColor& c)
{
    return qint32(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

ColorSelectForm::ColorSelectForm(const ColourRequest& request, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ColorSelectForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Quillmark"));
    ColorSelected = request.isAutomatic ? kAutomaticColour : request.current;

    chooser = new QColorDialog(this);
    chooser->setWindowFlags(Qt::Widget);
    chooser->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    if (!request.isAutomatic)
        chooser->setCurrentColor(ColourToQColor(request.current));

    CurrentColorButton = new QPushButton(QStringLiteral("Current"), this);
    CurrentColorButton->setObjectName(QStringLiteral("CurrentColorButton"));
    CurrentColorButton->setToolTip(QStringLiteral("Keep the current colour"));
    const QColor current = ColourToQColor(request.current);
    CurrentColorButton->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                                          .arg(current.name(), current.lightness() < 128 ? QStringLiteral("white")
                                                                                         : QStringLiteral("black")));
    CurrentColorButton->setVisible(request.showCurrent);
    AutoButton = new QPushButton(QStringLiteral("Auto"), this);
    AutoButton->setObjectName(QStringLiteral("AutoButton"));
    AutoButton->setToolTip(QStringLiteral("Colour by wavelength"));
    AutoButton->setVisible(request.showAutomatic);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    Cancel_Button = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_Button->setObjectName(QStringLiteral("Cancel_Button"));

    const qint32 currentValue = request.current;
    connect(CurrentColorButton, &QPushButton::clicked, this, [this, currentValue] { take(currentValue); });
    connect(AutoButton, &QPushButton::clicked, this, [this] { take(kAutomaticColour); });
    connect(OKButton, &QPushButton::clicked, this, [this] { take(QColorToColour(chooser->currentColor())); });
    connect(Cancel_Button, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] { ButtonPressed = -1; });

    auto* v = new QVBoxLayout(this);
    v->addWidget(chooser);
    auto* row = new QHBoxLayout;
    row->addWidget(CurrentColorButton);
    row->addWidget(AutoButton);
    row->addStretch(1);
    row->addWidget(OKButton);
    row->addWidget(Cancel_Button);
    v->addLayout(row);
    // The caller places the dialog near what was clicked; it still has to be on a screen.
    adjustSize();
    move(KeepOnScreens(QRect(QPoint(Px(request.left), Px(request.top)), size()), AvailableScreenRects()).topLeft());
}

void ColorSelectForm::take(qint32 colour)
{
    ColorSelected = colour;
    ButtonPressed = 1;
    accept();
}

bool PickColourDialog(const ColourRequest& request, qint32& chosen)
{
    ColorSelectForm form(request, QApplication::activeWindow());
    form.exec();
    if (form.ButtonPressed == -1)
        return false;
    chosen = form.ColorSelected;
    return true;
}

} // namespace qm
