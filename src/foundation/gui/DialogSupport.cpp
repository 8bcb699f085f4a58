#include "foundation/gui/DialogSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace qm {

QPixmap ProgramLogo(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A disc of sea water with a quill crossing it: the program marks what the sea shows.
    QLinearGradient sea(0, 0, 0, s);
    sea.setColorAt(0, QColor(0x2b, 0x7a, 0xb8));
    sea.setColorAt(1, QColor(0x0b, 0x2e, 0x59));
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    QPainterPath wave;
    wave.moveTo(s * 0.12, s * 0.62);
    wave.cubicTo(s * 0.30, s * 0.52, s * 0.45, s * 0.72, s * 0.62, s * 0.62);
    wave.cubicTo(s * 0.74, s * 0.55, s * 0.82, s * 0.58, s * 0.90, s * 0.62);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xcf, 0xe8, 0xf7), s * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    QPainterPath quill;
    quill.moveTo(s * 0.28, s * 0.80);
    quill.cubicTo(s * 0.42, s * 0.50, s * 0.60, s * 0.25, s * 0.82, s * 0.14);
    quill.cubicTo(s * 0.74, s * 0.36, s * 0.58, s * 0.56, s * 0.28, s * 0.80);
    p.setPen(QPen(QColor(0x40, 0x30, 0x10), s * 0.015));
    p.setBrush(QColor(0xf4, 0xe3, 0xb5));
    p.drawPath(quill);
    return pm;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(ProgramLogo(size));
    return icon;
}

void MakeFixedDialog(QWidget* w)
{
    w->setWindowIcon(ProgramIcon());
    w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

QList<QRect> AvailableScreenRects()
{
    QList<QRect> out;
    for (const QScreen* s : QGuiApplication::screens())
        out << s->availableGeometry();
    return out;
}

QRect ScreenRectFor(const QWidget* w)
{
    const QScreen* s = w ? w->screen() : nullptr;
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace qm
