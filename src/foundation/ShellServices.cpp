/*
 * Passes desktop requests on to the interaction in force and turns a target text into an address.
 * A folder is opened the same way as any other target, and the folder picker reports a cancel as
 * an empty text.
 */
#include "foundation/ShellServices.h"

#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"

#include <QDir>
#include <QOperatingSystemVersion>

namespace qm {

bool IsWin2000OrLater()
{
#ifdef Q_OS_WIN
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    return v.type() == QOperatingSystemVersion::Windows && v.majorVersion() >= 5;
#else
    return true;
#endif
}

QUrl ShellTargetUrl(const QString& target)
{
    const QString t = target.trimmed();
    static const char* const schemes[] = {"http://", "https://", "ftp://", "file://", "mailto:"};
    for (const char* s : schemes) {
        if (t.startsWith(QLatin1String(s), Qt::CaseInsensitive))
            return QUrl(t, QUrl::TolerantMode);
    }
    // Only the listed prefixes make an address, so the drive letter in C:\Data is not taken for a
    // scheme. Backslashes are ordinary characters outside Windows, hence the change to C:/Data.
    QString path = t;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QUrl::fromLocalFile(path);
}

bool OpenWithShell(const QString& target, int)
{
    return interaction().openWithShell(target);
}

bool OpenFolderWithShell(const QString& folder, int ownerSlot)
{
    return OpenWithShell(folder, ownerSlot);
}

QString BrowseForFolder(const QString& startFolder, int)
{
    QString chosen;
    if (!interaction().pickFolder(QString(), StartFolder(startFolder), chosen))
        return QString();
    return chosen;
}

} // namespace qm
