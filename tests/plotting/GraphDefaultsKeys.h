#pragma once
// The settings section the graph defaults are stored in, and what it holds.
#include "foundation/Settings.h"

#include <QSettings>
#include <QString>
#include <QStringList>

namespace qm::test {

inline const QString kGraphDefaultsSection = QStringLiteral("GraphDefaults");

// The keys stored in the section, sorted.
inline QStringList storedGraphDefaultsKeys()
{
    auto s = openSettings();
    s->beginGroup(kGraphDefaultsSection);
    QStringList keys = s->childKeys();
    keys.sort();
    return keys;
}

} // namespace qm::test
