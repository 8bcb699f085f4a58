#pragma once
// The per-user settings store, organised as the program has always kept it: a section and a
// key under the application "Quillmark". Values are stored as text.
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace qm {

// The section of the program-wide settings: folders, preferences and window places.
inline const QString kAppSection = QStringLiteral("App");

// A QSettings on the program's store.
std::unique_ptr<QSettings> openSettings();

// The stored text of section/key, or defaultValue when the key is missing.
QString GetSetting(const QString& section, const QString& key, const QString& defaultValue = QString());
// The same from a store already open: many keys read at once (the preferences at start-up)
// open the store once instead of once per key.
QString GetSetting(const QSettings& store, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& section, const QString& key, const QString& value);
// The same into a store already open: the store is written (whole, and synced to disk) once,
// when it goes, for all the keys set in it.
void SaveSetting(QSettings& store, const QString& section, const QString& key, const QString& value);
// Removes one key, or the whole section when key is empty.
void DeleteSetting(const QString& section, const QString& key = QString());
bool HasSetting(const QString& section, const QString& key);

// Points the store at a folder of its own (tests); an empty folder restores the user's store.
void SetSettingsFolder(const QString& folder);

} // namespace qm
