#include "foundation/gui/WindowPersistence.h"

#include "foundation/Settings.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <cmath>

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

// The outer size the window should have once its frame is known. A window that has not been
// shown yet has no frame, so the size is applied again on its first showing.
class OuterSizeFixer : public QObject {
public:
    OuterSizeFixer(QWidget* w, QSize outer) : QObject(w), window_(w), outer_(outer) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            QWidget* w = window_;
            const QSize outer = outer_;
            QTimer::singleShot(0, w, [w, outer] { applyOuterSize(w, outer); });
            deleteLater();
        }
        return false;
    }
    static void applyOuterSize(QWidget* w, QSize outer)
    {
        const QSize extra = w->frameGeometry().size() - w->size();
        w->resize(std::max(1, outer.width() - extra.width()), std::max(1, outer.height() - extra.height()));
    }

private:
    QWidget* window_;
    QSize outer_;
};

void restorePlacement(QWidget* w, const QString& section, bool position)
{
    const StoredPlacement p = ReadPlacement(section);
    const QRect frame = w->frameGeometry();
    if (position && (p.top || p.left)) {
        const int top = p.top ? TwipsToPixels(*p.top) : frame.top();
        const int left = p.left ? TwipsToPixels(*p.left) : frame.left();
        w->move(left, top);
    }
    if (isSizable(w) && (p.width || p.height)) {
        const QSize outer(p.width ? TwipsToPixels(*p.width) : frame.width(),
                          p.height ? TwipsToPixels(*p.height) : frame.height());
        OuterSizeFixer::applyOuterSize(w, outer);
        if (!w->isVisible())
            w->installEventFilter(new OuterSizeFixer(w, outer));
    }
}

void writePlacement(QWidget* w, const QString& section)
{
    WritePlacement(section, PixelsToTwips(w->frameGeometry()), isSizable(w));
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

void KeepFormOnScreen(QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect kept = KeepOnScreens(frame, ScreenList());
    if (kept.topLeft() != frame.topLeft())
        window->move(kept.topLeft());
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
