#pragma once
// Plays the operator in a modal dialog: the action runs once the dialog of the given type is
// shown (the modal loop is running by then).
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace qm::test {

template <typename T>
T* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            return d;
    // The program's dialogs have no meta-object of their own; match by object name.
    return nullptr;
}

inline QWidget* openWindowNamed(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name)
            return w;
    return nullptr;
}

// Runs action with the visible top-level window of that object name once it is open.
inline void whenOpen(const QString& name, std::function<void(QWidget*)> action, int triesLeft = 200)
{
    QTimer::singleShot(triesLeft == 200 ? 0 : 5, [name, action, triesLeft] {
        if (QWidget* w = openWindowNamed(name)) {
            action(w);
            return;
        }
        if (triesLeft > 0)
            whenOpen(name, action, triesLeft - 1);
    });
}

// Types a character or presses a key at the widget that has the focus in window w.
inline void typeKey(QWidget* w, int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
}

} // namespace qm::test
