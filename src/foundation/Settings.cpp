/*
 * Reads and writes text settings through QSettings, addressed as section/key. Calls without a
 * store open one with openSettings() and close it on return, while the overloads that take a store
 * can share one across many keys. SetSettingsFolder() decides which store later calls open.
 */
#include "foundation/Settings.h"

namespace qm {

namespace {
QString g_folder;

QString fullKey(const QString& section, const QString& key)
{
    // Section App and key Left give App/Left. An empty key gives the section alone, which lets
    // DeleteSetting() remove it with all its keys.
    return key.isEmpty() ? section : section + QLatin1Char('/') + key;
}
} // namespace

std::unique_ptr<QSettings> openSettings()
{
    if (!g_folder.isEmpty())
        return std::make_unique<QSettings>(g_folder + QStringLiteral("/Quillmark.ini"), QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"));
}

QString GetSetting(const QString& section, const QString& key, const QString& defaultValue)
{
    return GetSetting(*openSettings(), section, key, defaultValue);
}

QString GetSetting(const QSettings& store, const QString& section, const QString& key, const QString& defaultValue)
{
    const QVariant v = store.value(fullKey(section, key));
    // An invalid value means the key is missing; a stored empty text is valid and does not give
    // way to the default.
    if (!v.isValid())
        return defaultValue;
    return v.toString();
}

void SaveSetting(const QString& section, const QString& key, const QString& value)
{
    SaveSetting(*openSettings(), section, key, value);
}

void SaveSetting(QSettings& store, const QString& section, const QString& key, const QString& value)
{
    store.setValue(fullKey(section, key), value);
}

void DeleteSetting(const QString& section, const QString& key)
{
    auto s = openSettings();
    s->remove(fullKey(section, key));
}

bool HasSetting(const QString& section, const QString& key)
{
    auto s = openSettings();
    return s->contains(fullKey(section, key));
}

void SetSettingsFolder(const QString& folder)
{
    g_folder = folder;
}

} // namespace qm
