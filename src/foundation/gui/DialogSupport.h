#pragma once
// What every dialog of the program shares: the program icon, the title, the fixed-border
// window style, and the conversion from the twips its layout is designed in to the
// device-independent pixels Qt lays out in.
#include "foundation/WindowPlacement.h"

#include <QIcon>
#include <QList>
#include <QRect>
#include <QSize>

class QWidget;
class QScreen;

namespace qm {

// The program's icon, drawn here so that it needs no resource file.
QIcon ProgramIcon();
// A larger picture of the icon for the About box.
QPixmap ProgramLogo(int size);

// Twips of the design layout as pixels.
inline int Px(int twips)
{
    return TwipsToPixels(twips);
}
inline QSize PxSize(int widthTwips, int heightTwips)
{
    return QSize(Px(widthTwips), Px(heightTwips));
}

// Gives a top-level dialog the program icon and a fixed single border without minimise and
// maximise boxes (the close box stays).
void MakeFixedDialog(QWidget* w);

// The available area of every screen, in pixels.
QList<QRect> AvailableScreenRects();
// The available area of the screen a widget is on (the primary screen when it is on none).
QRect ScreenRectFor(const QWidget* w);

} // namespace qm
