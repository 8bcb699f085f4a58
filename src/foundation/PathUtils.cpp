#include "foundation/PathUtils.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

const QString kApp = QStringLiteral("App");

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

qsizetype lastSeparator(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSeparator(path[i]))
            return i;
    }
    return -1;
}

// The path as Qt's file classes expect it on this platform ("/" everywhere).
QString toQtPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

bool hasWildcard(const QString& path)
{
    return path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('*'));
}

}  // namespace

QString GetExtension(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString GetFolder(const QString& path)
{
    return path.left(lastSeparator(path) + 1);
}

QString GetFileName(const QString& path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString GetBaseName(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString StripExtension(const QString& path)
{
    return GetFolder(path) + GetBaseName(path);
}

QString ChangeExtension(const QString& path, const QString& extension)
{
    return GetFolder(path) + GetBaseName(path) + QLatin1Char('.') + extension;
}

QString AddBackslash(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back()))
        return path;
    return path + QDir::separator();
}

QString StripBackslash(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back()))
        return path.left(path.size() - 1);
    return path;
}

bool FolderExists(const QString& path)
{
    if (path.isEmpty() || hasWildcard(path))
        return false;
    return QFileInfo(toQtPath(path)).isDir();
}

QString StartFolder(const QString& remembered)
{
    const QString trimmed = remembered.trimmed();
    const bool loneSeparator = trimmed == QLatin1String("/") || trimmed == QLatin1String("\\");
    if (!loneSeparator && FolderExists(trimmed))
        return AddBackslash(trimmed);
    return AddBackslash(QDir::toNativeSeparators(QDir::homePath()));
}

bool FileExists(const QString& path)
{
    if (path.isEmpty() || hasWildcard(path))
        return false;
    const QFileInfo info(toQtPath(path));
    return info.exists() && !info.isDir();
}

int CountCommas(QStringView line)
{
    return static_cast<int>(line.count(QLatin1Char(',')));
}

QString WrapPathForMessage(const QString& path)
{
    QString out;
    out.reserve(path.size() + path.size() / 4);
    for (qsizetype i = 0; i < path.size(); ++i) {
        out += path[i];
        if (i >= 5 && isSeparator(path[i]))
            out += QLatin1Char(' ');
    }
    return out;
}

QString GetLongPath(const QString& folder)
{
    if (!FolderExists(folder))
        return QString();
    const QString canonical = QFileInfo(toQtPath(folder)).canonicalFilePath();
    if (canonical.isEmpty())
        return AddBackslash(folder);
    return AddBackslash(QDir::toNativeSeparators(canonical));
}

QString GetAppFolder()
{
    const QString stored = GetSetting(kApp, QStringLiteral("Path"));
    if (!stored.isEmpty()) {
        const QString longPath = GetLongPath(stored);
        if (!longPath.isEmpty() && FolderExists(longPath))
            return longPath;
    }
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return AddBackslash(QDir::toNativeSeparators(dir));
}

QString GetHelpFolder()
{
    return GetAppFolder() + QStringLiteral("Help Files") + QDir::separator();
}

void OpenHelpFile(const QString& fileName)
{
    const QString path = GetHelpFolder() + fileName;
    if (FileExists(path)) {
        interaction().openWithShell(path);
        return;
    }
    ShowError(QStringLiteral("Sorry, I can't find the file \"") + GetFileName(path) + QStringLiteral("\" in the folder ")
              + GetHelpFolder());
}

QString GetTempFolder()
{
    const QString stored = GetSetting(kApp, QStringLiteral("TempPath"));
    if (FolderExists(stored))
        return AddBackslash(stored);

    QStringList candidates{qEnvironmentVariable("TEMP"), qEnvironmentVariable("TMP")};
#ifdef Q_OS_WIN
    candidates << QStringLiteral("C:\\TEMP");
#else
    candidates << QDir::tempPath();
#endif
    for (const QString& candidate : candidates) {
        if (!FolderExists(candidate))
            continue;
        QString chosen = AddBackslash(QDir::toNativeSeparators(candidate));
        SaveSetting(kApp, QStringLiteral("TempPath"), chosen);
        const QString sub = chosen + QStringLiteral("Quillmark");
        QDir().mkpath(toQtPath(sub));  // a failure leaves the parent folder in use
        if (FolderExists(sub)) {
            chosen = AddBackslash(sub);
            SaveSetting(kApp, QStringLiteral("TempPath"), chosen);
        }
        return chosen;
    }
    return AddBackslash(QDir::toNativeSeparators(QDir::currentPath()));
}

bool ParseXYLine(const QString& line, float& x, float& y)
{
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma <= 0 || comma == line.size() - 1)
        return false;
    // Only blanks may surround a number (IsNumericText trims them); a tab or other white
    // space makes the line invalid, so Qt's trimmed() would accept too much.
    const QStringView before = QStringView(line).left(comma);
    const QStringView after = QStringView(line).mid(comma + 1);
    // A field without a digit ("", "-", ".", "e") would read as 0 and silently shift the
    // spectrum, so it makes the line invalid.
    const auto hasDigit = [](QStringView field) {
        return std::any_of(field.begin(), field.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (!hasDigit(before) || !hasDigit(after) || !IsNumericText(before) || !IsNumericText(after))
        return false;
    x = static_cast<float>(Val(before));
    y = static_cast<float>(Val(after));
    return true;
}

float InterpolateSpectrumFile(const QString& path, float x)
{
    constexpr float kNoValue = std::numeric_limits<float>::infinity();
    if (!FileExists(path))
        return kNoValue;
    QFile file(toQtPath(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return kNoValue;

    auto readPair = [&file](float& px, float& py) {
        if (file.atEnd())
            return false;
        const QString line = QString::fromLatin1(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        return ParseXYLine(line, px, py);
    };

    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!readPair(x1, y1) || !readPair(x2, y2))
        return kNoValue;
    while (!file.atEnd() && x2 < x) {
        float nx = 0, ny = 0;
        if (!readPair(nx, ny))
            break;
        x1 = x2;
        y1 = y2;
        x2 = nx;
        y2 = ny;
    }
    if (std::isnan(x))
        return kNoValue;
    if (x > x2)
        return y2;
    if (x < x1)
        return y1;
    if (x == x2)
        return y2;
    return y1 + (x - x1) / (x2 - x1) * (y2 - y1);
}

}  // namespace qm
