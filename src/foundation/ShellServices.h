#pragma once
// The shell's services: opening a document, folder, web address or mail link with the program
// the desktop associates with it, picking a folder, and the platform version test. They go
// through the interaction in force, so a test sees what would have been opened and a run
// without a display opens nothing. They show no messages of their own.
#include <QString>
#include <QUrl>

namespace qm {

// True on every platform this program builds for today; on Windows, when the system is of the
// NT family at version 5 (Windows 2000) or later.
bool IsWin2000OrLater();

// The address the desktop is asked to open for a target: a web or mail link as it stands
// ("http://", "https://", "ftp://", "file://", "mailto:"), anything else as a local file or
// folder (either separator).
QUrl ShellTargetUrl(const QString& target);

// Asks the desktop to open target. The owner slot names the data window the request comes
// from (-1 for none); the result of the desktop is not examined by callers.
bool OpenWithShell(const QString& target, int ownerSlot = -1);
// The same for a folder: it opens in the desktop's file browser.
bool OpenFolderWithShell(const QString& folder, int ownerSlot = -1);

// The folder picker, opened at startFolder when it exists, else in the user's home folder
// (StartFolder); empty when the operator cancels.
QString BrowseForFolder(const QString& startFolder, int ownerSlot = -1);

} // namespace qm
