#include "foundation/gui/DialogSupport.h"

#include "foundation/gui/WindowPersistence.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QEvent>
#include <QWidget>

#include <algorithm>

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

QPixmap MessageIconPixmap(MessageIconKind kind, int size, qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int device = std::max(1, qRound(size * dpr));
    QPixmap pm(device, device);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPointF c(s / 2, s / 2);
    // Each picture is a filled shape with a mark on it, both drawn as paths (no font needed).
    QColor top, bottom, mark;
    switch (kind) {
    case MessageIconKind::Information:
    case MessageIconKind::Question:
        top = QColor(0x4a, 0x90, 0xd9);
        bottom = QColor(0x1c, 0x5a, 0xa6);
        mark = Qt::white;
        break;
    case MessageIconKind::Warning:
        top = QColor(0xff, 0xd5, 0x4a);
        bottom = QColor(0xf0, 0xa8, 0x1c);
        mark = QColor(0x3a, 0x2a, 0x00);
        break;
    case MessageIconKind::Error:
        top = QColor(0xec, 0x4b, 0x43);
        bottom = QColor(0xb3, 0x1b, 0x1b);
        mark = Qt::white;
        break;
    }
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), s / 32));
    p.setBrush(fill);
    if (kind == MessageIconKind::Warning) {
        QPainterPath triangle;
        triangle.moveTo(s * 0.5, s * 0.06);
        triangle.lineTo(s * 0.96, s * 0.90);
        triangle.lineTo(s * 0.04, s * 0.90);
        triangle.closeSubpath();
        p.setPen(QPen(bottom.darker(130), s / 32, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(triangle);
    } else {
        p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    }
    const qreal stroke = s * 0.12;
    p.setBrush(mark);
    p.setPen(QPen(mark, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (kind) {
    case MessageIconKind::Information:
        p.drawLine(QPointF(c.x(), s * 0.45), QPointF(c.x(), s * 0.74));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x(), s * 0.27), s * 0.075, s * 0.075);
        break;
    case MessageIconKind::Question: {
        QPainterPath hook;
        const QRectF arc(c.x() - s * 0.16, s * 0.20, s * 0.32, s * 0.30);
        hook.arcMoveTo(arc, 160);
        hook.arcTo(arc, 160, -250);
        hook.lineTo(c.x(), s * 0.60);
        p.setBrush(Qt::NoBrush);
        p.drawPath(hook);
        p.setBrush(mark);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x(), s * 0.76), s * 0.07, s * 0.07);
        break;
    }
    case MessageIconKind::Warning:
        p.drawLine(QPointF(c.x(), s * 0.36), QPointF(c.x(), s * 0.62));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c.x(), s * 0.76), s * 0.065, s * 0.065);
        break;
    case MessageIconKind::Error:
        p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
        p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
        break;
    }
    return pm;
}

MessageIcon::MessageIcon(MessageIconKind kind, int size, QWidget* parent) : QLabel(parent), kind_(kind), size_(size)
{
    setFixedSize(size, size);
    draw();
}

void MessageIcon::draw()
{
    const qreal dpr = devicePixelRatioF();
    if (pixmap().isNull() || pixmap().devicePixelRatio() != dpr)
        setPixmap(MessageIconPixmap(kind_, size_, dpr));
}

bool MessageIcon::event(QEvent* e)
{
    // A window moved onto a screen of another scale tells its widgets so; so does showing.
    if (e->type() == QEvent::Show || e->type() == QEvent::ScreenChangeInternal)
        draw();
    return QLabel::event(e);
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

namespace {
std::function<QWidget*()>& currentWindowSource()
{
    static std::function<QWidget*()> source;
    return source;
}

// The window of the DialogOwnerScope in force, if any.
QPointer<QWidget>& scopedOwner()
{
    static QPointer<QWidget> owner;
    return owner;
}
} // namespace

DialogOwnerScope::DialogOwnerScope(QWidget* window) : previous_(scopedOwner())
{
    scopedOwner() = window ? window->window() : nullptr;
}

DialogOwnerScope::~DialogOwnerScope()
{
    scopedOwner() = previous_;
}

QWidget* DialogOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* scoped = scopedOwner(); scoped && scoped->isVisible())
        return scoped;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (const auto& source = currentWindowSource()) {
        QWidget* current = source();
        if (current && current->isVisible())
            return current->window();
    }
    return nullptr;
}

void SetCurrentWindowSource(std::function<QWidget*()> source)
{
    currentWindowSource() = std::move(source);
}

void PlaceOverWindow(QWidget* box, QWidget* owner)
{
    if (!box)
        return;
    if (owner)
        owner = owner->window();
    if (owner == box || (owner && !owner->isVisible()))
        owner = nullptr;
    // The outer size of this box. A box not shown yet has no frame of its own: the frame of the
    // window it opens over is the likeliest guess, so that it comes up centred, not a title bar
    // lower.
    QMargins frame = FrameMargins(box);
    if (frame.isNull() && owner)
        frame = FrameMargins(owner);
    const TwipsRect size = PixelsToTwips(QRect(QPoint(0, 0), box->size().grownBy(frame)));
    const TwipsRect screen = PixelsToTwips(ScreenRectFor(owner));
    const TwipsRect placed = owner ? CentreOnWindow(size, PixelsToTwips(OuterGeometry(owner)), screen)
                                   : CentreOnScreen(size, screen);
    MoveOuter(box, QPoint(Px(placed.left), Px(placed.top)));
    KeepFormOnScreen(box);
}

QRect ScreenRectFor(const QWidget* w)
{
    const QScreen* s = w ? w->screen() : nullptr;
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

namespace {
// Set on a box whose next entry keeps the caret where it is put rather than selecting all.
constexpr char kKeepCaretOnEntry[] = "qmKeepCaretOnEntry";

// Selects a box's text once the focus has arrived (the box itself selects nothing or the clicked
// place as it takes the focus, after the event).
class SelectOnEntry : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn)
            if (auto* box = qobject_cast<QLineEdit*>(watched)) {
                if (box->property(kKeepCaretOnEntry).toBool()) {
                    box->setProperty(kKeepCaretOnEntry, QVariant());
                    return false;
                }
                QTimer::singleShot(0, box, [b = QPointer<QLineEdit>(box)] {
                    if (b)
                        b->selectAll();
                });
            }
        return false;
    }
};
} // namespace

void SelectAllOnEntry(QLineEdit* box)
{
    box->installEventFilter(new SelectOnEntry(box));
}

void FocusWithCaretAtEnd(QLineEdit* box)
{
    // A box that already has the focus sees no entry, and one that cannot take the focus none
    // either: the mark would wrongly spare a later one.
    if (!box->hasFocus() && box->isEnabled() && box->isVisible() && box->focusPolicy() != Qt::NoFocus)
        box->setProperty(kKeepCaretOnEntry, true);
    box->setFocus(Qt::OtherFocusReason);
    box->deselect();
    box->end(false);
}

} // namespace qm
