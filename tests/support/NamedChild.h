#pragma once
// A window's controls and menu items by the object names the window gives them: the windows keep
// their widgets to themselves, and tests reach them as the operator does, by what they are.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qm::test {

// The child of that name and type (a type of ours without Q_OBJECT too); a test that asks for
// one the window lacks fails.
template <class T>
T* Named(const QObject& window, const char* name)
{
    for (QObject* child : window.findChildren<QObject*>(QString::fromLatin1(name)))
        if (T* found = dynamic_cast<T*>(child))
            return found;
    throw std::runtime_error(std::string("the window has no control named ") + name);
}

// The children of that name, in the order of their "qmIndex" property: the items a window makes
// under one name (the arrangement items, the window list).
template <class T>
QList<T*> NamedList(const QObject& window, const char* name)
{
    QList<T*> children = window.findChildren<T*>(QString::fromLatin1(name));
    std::stable_sort(children.begin(), children.end(), [](const T* a, const T* b) {
        return a->property("qmIndex").toInt() < b->property("qmIndex").toInt();
    });
    return children;
}

} // namespace qm::test
