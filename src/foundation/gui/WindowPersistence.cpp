#include "foundation/gui/WindowPersistence.h"

#include "foundation/Settings.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <optional>

namespace qm {

namespace {

std::function<QList<QRect>()> g_screens;

bool isSizable(const QWidget* w)
{
    if (w->windowFlags() & Qt::MSWindowsFixedSizeDialogHint)
        return false;
    return w->minimumSize() != w->maximumSize();
}

bool isMovable(const QWidget* w)
{
    return !(w->windowFlags() & Qt::FramelessWindowHint);
}

bool isNormalState(const QWidget* w)
{
    return !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

QString sectionOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The frame last seen on any window of the program: the best guess for a window that has not
// been shown yet.
std::optional<QMargins> g_lastFrame;

// The frame the window manager drew around a shown window, as the platform tells it. (The
// widget's own frameGeometry() can lag: shown again where it was, a window gets no move event
// and keeps the empty frame it had while hidden.)
QMargins platformFrame(const QWidget* w)
{
    const QWindow* h = w->windowHandle();
    return h ? h->frameMargins() : QMargins();
}

// Qt knows a window's frame only while it is shown and the window manager has framed it.
bool frameKnown(const QWidget* w)
{
    return w->isVisible() && !platformFrame(w).isNull();
}

QMargins realFrame(const QWidget* w)
{
    return platformFrame(w);
}

QRect shownOuter(const QWidget* w)
{
    return w->geometry().marginsAdded(platformFrame(w));
}

// Gives a window an outer rectangle on the assumption that its frame is `frame`.
void applyOuter(QWidget* w, const QRect& outer, const QMargins& frame)
{
    const QSize client(std::max(1, outer.width() - frame.left() - frame.right()),
                       std::max(1, outer.height() - frame.top() - frame.bottom()));
    if (!w->testAttribute(Qt::WA_WState_Created)) {
        // A window not made yet is placed by its frame's corner whatever its frame turns out
        // to be; only its size depends on the guess.
        w->move(outer.topLeft());
        w->resize(client);
    } else {
        w->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), client));
    }
}

// Watches one window: remembers its frame and outer rectangle while it is shown, and gives it
// the rectangle it was asked for again once its real frame is known.
class OuterPlacer : public QObject {
public:
    explicit OuterPlacer(QWidget* w) : QObject(w), window_(w)
    {
        setObjectName(QStringLiteral("qm_outerPlacer"));
        w->installEventFilter(this);
    }

    static OuterPlacer* of(const QWidget* w)
    {
        return w->findChild<OuterPlacer*>(QStringLiteral("qm_outerPlacer"), Qt::FindDirectChildrenOnly);
    }
    static OuterPlacer& ensure(QWidget* w)
    {
        OuterPlacer* p = of(w);
        return p ? *p : *new OuterPlacer(w);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != window_)
            return false;
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            look();
            break;
        default:
            break;
        }
        return false;
    }

    // Whether the window still waits for its frame to be given `wanted` exactly.
    bool pending = false;
    // Whether it is to be held on a screen once its frame is known.
    bool keepOnScreen = false;
    QRect wanted;
    // Where the window was asked to go before it was held on a screen with a guessed frame,
    // and where that hold put it.
    std::optional<QRect> asked;
    QRect heldTo;
    std::optional<QMargins> frame;
    // The outer rectangle while it was last shown with a known frame.
    QRect lastOuter;

private:
    void look()
    {
        if (busy_ || !frameKnown(window_))
            return;
        busy_ = true;
        const QMargins m = realFrame(window_);
        frame = m;
        g_lastFrame = m;
        if (pending) {
            pending = false;
            if (shownOuter(window_) != wanted)
                applyOuter(window_, wanted, m);
        }
        if (keepOnScreen) {
            keepOnScreen = false;
            // A window held with a guessed frame that could not take the size the guess gave it
            // (a fixed one that the window manager gives no resize border) is held again from
            // where it was asked to go with the size it has, not left where the guessed size
            // put it.
            const QRect now = shownOuter(window_);
            if (asked && now.size() != wanted.size() && now.topLeft() == heldTo.topLeft()) {
                const QRect held = KeepOnScreens(QRect(asked->topLeft(), now.size()), ScreenList());
                if (held != now)
                    applyOuter(window_, held, m);
            }
            asked.reset();
            KeepFormOnScreen(window_);
        }
        lastOuter = shownOuter(window_);
        busy_ = false;
    }

    QWidget* window_;
    bool busy_ = false;
};

void restorePlacement(QWidget* w, const QString& section, bool position)
{
    const StoredPlacement p = ReadPlacement(section);
    const QRect current = OuterGeometry(w);
    QRect outer = current;
    if (position) {
        if (p.left)
            outer.moveLeft(TwipsToPixels(*p.left));
        if (p.top)
            outer.moveTop(TwipsToPixels(*p.top));
    }
    if (isSizable(w)) {
        if (p.width)
            outer.setWidth(std::max(1, TwipsToPixels(*p.width)));
        if (p.height)
            outer.setHeight(std::max(1, TwipsToPixels(*p.height)));
    }
    if (outer != current)
        SetOuterGeometry(w, outer);
}

void writePlacement(QWidget* w, const QString& section)
{
    WritePlacement(section, PixelsToTwips(OuterGeometry(w)), isSizable(w));
}

QString checkText(Qt::CheckState s)
{
    switch (s) {
    case Qt::Unchecked:
        return QStringLiteral("0");
    case Qt::Checked:
        return QStringLiteral("1");
    case Qt::PartiallyChecked:
        return QStringLiteral("2");
    }
    return QStringLiteral("0");
}

// The input controls of a window in their order; the inner editors of combo and spin boxes
// are parts of those controls, not controls of their own.
QList<QWidget*> inputControls(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        if (ControlKey(c).isEmpty())
            continue;
        if (qobject_cast<QLineEdit*>(c) && (qobject_cast<QComboBox*>(c->parentWidget())
                                            || qobject_cast<QAbstractSpinBox*>(c->parentWidget())))
            continue;
        out << c;
    }
    return out;
}

} // namespace

QString ControlKey(const QWidget* w)
{
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
        return QString();
    const QVariant index = w->property("qmIndex");
    return index.isValid() ? w->objectName() + QString::number(index.toInt()) : w->objectName();
}

void SetScreenListForTests(std::function<QList<QRect>()> screens)
{
    g_screens = std::move(screens);
}

QList<QRect> ScreenList()
{
    return g_screens ? g_screens() : AvailableScreenRects();
}

QMargins FrameMargins(const QWidget* window)
{
    if (frameKnown(window))
        return realFrame(window);
    if (const OuterPlacer* p = OuterPlacer::of(window); p && p->frame)
        return *p->frame;
    return g_lastFrame.value_or(QMargins());
}

QRect OuterGeometry(const QWidget* window)
{
    if (frameKnown(window))
        return shownOuter(window);
    const OuterPlacer* p = OuterPlacer::of(window);
    if (p && p->pending)
        return p->wanted;
    if (window->isVisible())
        return window->geometry(); // without a window manager there is no frame at all
    if (p && window->testAttribute(Qt::WA_WState_Created) && p->lastOuter.isValid())
        return p->lastOuter;
    // A window not made yet has its frame's corner at its position once moved.
    return QRect(window->pos(), window->size().grownBy(FrameMargins(window)));
}

void SetOuterGeometry(QWidget* window, const QRect& outer)
{
    if (!window)
        return;
    OuterPlacer& p = OuterPlacer::ensure(window);
    p.wanted = outer;
    p.asked.reset();
    if (frameKnown(window)) {
        p.pending = false;
        applyOuter(window, outer, realFrame(window));
        p.lastOuter = shownOuter(window);
    } else {
        p.pending = true;
        applyOuter(window, outer, FrameMargins(window));
    }
}

void MoveOuter(QWidget* window, const QPoint& topLeft)
{
    if (!window)
        return;
    QRect outer = OuterGeometry(window);
    outer.moveTopLeft(topLeft);
    SetOuterGeometry(window, outer);
}

void KeepFormOnScreen(QWidget* window)
{
    if (!window)
        return;
    const QRect outer = OuterGeometry(window);
    const QRect kept = KeepOnScreens(outer, ScreenList());
    if (kept != outer)
        SetOuterGeometry(window, kept);
    // Held on the screen once more when the frame it will have is known.
    if (!frameKnown(window)) {
        OuterPlacer& p = OuterPlacer::ensure(window);
        p.keepOnScreen = true;
        if (kept != outer) {
            p.asked = outer;
            p.heldTo = kept;
        } else if (outer != p.heldTo) {
            p.asked.reset(); // placed anew where it fits
        }
    }
}

namespace {

class OnScreenKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow())
            return false;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            KeepFormOnScreen(w);
        return false;
    }
};

} // namespace

void KeepEveryWindowOnScreen()
{
    static QPointer<OnScreenKeeper> keeper;
    if (keeper || !QCoreApplication::instance())
        return;
    keeper = new OnScreenKeeper(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(keeper);
}

void SaveWindowPos(QWidget* window, const QString& section)
{
    if (!window || !isNormalState(window))
        return;
    writePlacement(window, section);
}

void RestoreWindowPos(QWidget* window, const QString& section)
{
    if (!window)
        return;
    restorePlacement(window, section, true);
    KeepFormOnScreen(window);
}

void SaveFormControls(QWidget* window)
{
    if (!window)
        return;
    const QString section = sectionOf(window);
    writePlacement(window, section);
    for (QWidget* c : inputControls(window)) {
        const QString key = ControlKey(c);
        if (auto* e = qobject_cast<QLineEdit*>(c))
            SaveSetting(section, key, e->text());
        else if (auto* b = qobject_cast<QComboBox*>(c))
            SaveSetting(section, key, b->currentText());
        else if (auto* s = qobject_cast<QSpinBox*>(c))
            SaveSetting(section, key, QString::number(s->value()));
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(c))
            SaveSetting(section, key, QString::number(d->value(), 'g', 15));
        else if (auto* k = qobject_cast<QCheckBox*>(c))
            SaveSetting(section, key, checkText(k->checkState()));
        else if (auto* r = qobject_cast<QRadioButton*>(c))
            SaveSetting(section, key, r->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    }
}

void RestoreFormControls(QWidget* window)
{
    if (!window)
        return;
    const QString section = sectionOf(window);
    restorePlacement(window, section, isMovable(window));
    KeepFormOnScreen(window);
    for (QWidget* c : inputControls(window)) {
        const QString key = ControlKey(c);
        if (!HasSetting(section, key))
            continue;
        const QString v = GetSetting(section, key);
        bool ok = false;
        if (auto* e = qobject_cast<QLineEdit*>(c)) {
            e->setText(v);
        } else if (auto* b = qobject_cast<QComboBox*>(c)) {
            if (b->isEditable()) {
                b->setEditText(v);
            } else if (const int i = b->findText(v); i >= 0) {
                b->setCurrentIndex(i);
            }
        } else if (auto* s = qobject_cast<QSpinBox*>(c)) {
            const int n = v.trimmed().toInt(&ok);
            if (ok)
                s->setValue(n);
        } else if (auto* d = qobject_cast<QDoubleSpinBox*>(c)) {
            const double x = v.trimmed().toDouble(&ok);
            if (ok && std::isfinite(x))
                d->setValue(x);
        } else if (auto* k = qobject_cast<QCheckBox*>(c)) {
            const QString t = v.trimmed();
            if (t == QLatin1String("0"))
                k->setCheckState(Qt::Unchecked);
            else if (t == QLatin1String("1"))
                k->setCheckState(Qt::Checked);
            else if (t == QLatin1String("2")) {
                k->setTristate(true);
                k->setCheckState(Qt::PartiallyChecked);
            }
        } else if (auto* r = qobject_cast<QRadioButton*>(c)) {
            const QString t = v.trimmed();
            if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                r->setChecked(true);
            else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 && !r->autoExclusive())
                r->setChecked(false);
        }
    }
}

} // namespace qm
