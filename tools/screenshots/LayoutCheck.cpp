#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QWindow>

#include <map>
#include <vector>

namespace qmshots {

namespace {

// A control as the operator sees it: where it lies in the window, and the part of that not
// hidden by the widgets that hold it.
struct Control {
    QWidget* widget;
    QRect whole;   // in the window
    QRect visible; // in the window
    bool scrolled; // inside a scroll area, where being cut off is what scrolling is for
};

QString nameOf(const QWidget* w)
{
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (const auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->text();
    else if (const auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentText();
    text = text.simplified();
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char(' ') + w->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + text + QLatin1Char('"');
    return name;
}

// The inner parts of a composite widget (a combo box's editor, a tab bar's scroll arrows, a
// table's header) are laid out by that widget and are not controls of their own.
bool isPartOfAnother(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QTabBar*>(p)
            || qobject_cast<const QScrollBar*>(p) || qobject_cast<const QHeaderView*>(p)
            || qobject_cast<const QCalendarWidget*>(p) || qobject_cast<const QMenuBar*>(p))
            return true;
    }
    return w->inherits("QToolBarExtension") || w->inherits("QComboBoxPrivateContainer");
}

bool isControl(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return !l->text().isEmpty() || !l->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

std::vector<Control> controlsOf(QWidget* window)
{
    std::vector<Control> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible() || !isControl(w) || isPartOfAnother(w, window))
            continue;
        Control c{w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()), {}, false};
        c.visible = c.whole;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            c.visible &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p); area && !qobject_cast<QAbstractItemView*>(area))
                c.scrolled = true;
            if (qobject_cast<QAbstractItemView*>(p))
                c.scrolled = true;
            if (p == window)
                break;
        }
        if (!c.visible.isEmpty())
            out.push_back(c);
    }
    return out;
}

// The size a control needs to show all of its text: a label that wraps needs the height of its
// text at its width.
QSize neededSize(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w); l && l->wordWrap()) {
        const QSize min = l->minimumSizeHint();
        return QSize(std::min(min.width(), l->width()), l->heightForWidth(l->width()));
    }
    // A text field may hold more than it shows; that is what its caret is for.
    if (qobject_cast<const QLineEdit*>(w))
        return QSize();
    // A push or tool button needs room for its caption, not the style's preferred width; one
    // without a caption (a colour swatch, an arrow) shows whole at any size it is given.
    if (const auto* b = qobject_cast<const QAbstractButton*>(w);
        b && !qobject_cast<const QCheckBox*>(w) && !qobject_cast<const QRadioButton*>(w)) {
        QString caption = b->text();
        caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
        if (caption.isEmpty())
            return QSize();
        const QFontMetrics fm(b->font());
        int width = fm.horizontalAdvance(caption) + 4;
        if (!b->icon().isNull())
            width += b->iconSize().width();
        return QSize(width, fm.height());
    }
    return w->minimumSizeHint();
}

// The access key of a caption: the character after a single "&"; none when there is none.
QChar accessKey(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption[i + 1].toCaseFolded();
    }
    return {};
}

void addKeyFaults(QWidget* window, const std::vector<Control>& controls, QStringList& faults)
{
    std::map<QChar, QStringList> owners;
    const auto note = [&](const QString& caption, const QString& who) {
        if (const QChar k = accessKey(caption); !k.isNull())
            owners[k] << who;
    };
    for (const Control& c : controls) {
        if (auto* b = qobject_cast<QAbstractButton*>(c.widget))
            note(b->text(), nameOf(b));
        else if (auto* l = qobject_cast<QLabel*>(c.widget); l && l->buddy())
            note(l->text(), nameOf(l));
    }
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (g->window() == window && g->isVisible() && g->isCheckable())
            note(g->title(), QStringLiteral("group \"") + g->title() + QLatin1Char('"'));
    for (QTabBar* t : window->findChildren<QTabBar*>())
        if (t->window() == window && t->isVisible())
            for (int i = 0; i < t->count(); ++i)
                note(t->tabText(i), QStringLiteral("tab \"") + t->tabText(i) + QLatin1Char('"'));
    for (QMenuBar* m : window->findChildren<QMenuBar*>())
        if (m->window() == window && m->isVisible())
            for (QAction* a : m->actions())
                if (a->isVisible())
                    note(a->text(), QStringLiteral("menu \"") + a->text() + QLatin1Char('"'));
    for (const auto& [key, who] : owners)
        if (who.size() > 1)
            faults << who.join(QStringLiteral(" and ")) + QStringLiteral(" share Alt+") + QString(key.toUpper());
}

} // namespace

QStringList LayoutFaults(QWidget* window)
{
    QStringList faults;
    if (const QWindow* handle = window->windowHandle()) {
        const QScreen* screen = handle->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        const QRect frame = handle->frameGeometry();
        if (screen && !available.contains(frame))
            faults << QStringLiteral("the frame %1,%2 %3x%4 lies outside the screen's %5,%6 %7x%8")
                          .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                          .arg(available.x()).arg(available.y()).arg(available.width()).arg(available.height());
    }

    const std::vector<Control> controls = controlsOf(window);
    for (const Control& c : controls) {
        if (!c.scrolled && c.visible != c.whole)
            faults << nameOf(c.widget) + QStringLiteral(" is cut off: %1x%2 of %3x%4 show")
                                             .arg(c.visible.width()).arg(c.visible.height())
                                             .arg(c.whole.width()).arg(c.whole.height());
        const QSize need = neededSize(c.widget);
        if (need.isValid() && (c.widget->width() < need.width() || c.widget->height() < need.height()))
            faults << nameOf(c.widget) + QStringLiteral(" is cut off: %1x%2 where its text needs %3x%4")
                                             .arg(c.widget->width()).arg(c.widget->height())
                                             .arg(need.width()).arg(need.height());
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const Control& a = controls[i];
            const Control& b = controls[j];
            if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            // Neighbours that share an edge line do not cover each other.
            const QRect common = a.visible & b.visible;
            if (common.width() > 1 && common.height() > 1)
                faults << nameOf(a.widget) + QStringLiteral(" overlaps ") + nameOf(b.widget);
        }
    }
    addKeyFaults(window, controls, faults);
    return faults;
}

QWidget* MakeFaultyWindow()
{
    auto* w = new QWidget;
    w->setWindowTitle(QStringLiteral("Layout check"));
    w->resize(400, 200);
    // Two buttons on each other, which also share Alt+A.
    auto* apply = new QPushButton(QStringLiteral("&Apply"), w);
    apply->setGeometry(10, 10, 100, 30);
    auto* abort = new QPushButton(QStringLiteral("&Abort"), w);
    abort->setGeometry(60, 20, 100, 30);
    // A label narrower than its text.
    auto* narrow = new QLabel(QStringLiteral("A label far wider than the room it has"), w);
    narrow->setGeometry(10, 100, 40, 30);
    // A field that reaches past the box that holds it.
    auto* holder = new QWidget(w);
    holder->setGeometry(200, 100, 60, 40);
    auto* field = new QComboBox(holder);
    field->setGeometry(20, 0, 100, 30);
    return w;
}

} // namespace qmshots
