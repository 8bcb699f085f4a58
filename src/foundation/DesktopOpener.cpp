/*
 * Launches an external opener process for a target and turns a failed start, a crash or a nonzero
 * exit into a message for the operator. open() resolves the program, connects the process's
 * signals and lists the process in running_. Later, finished or errorOccurred reports any failure
 * and hands the process to ended(), which unlists and deletes it. Messages pass through report(),
 * which defers them to the event loop while an application object exists.
 */
#include "foundation/DesktopOpener.h"

#include "foundation/Interaction.h"
#include "foundation/ShellServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace qm {

DesktopOpener& DesktopOpener::instance()
{
    // Never destroyed: an opener still running when the program ends is left to go on (the
    // process object's destructor would end it).
    static DesktopOpener* opener = new DesktopOpener;
    return *opener;
}

QString DesktopOpener::TargetName(const QString& target)
{
    const QUrl url = ShellTargetUrl(target);
    return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : target.trimmed();
}

QString DesktopOpener::NoOpenerMessage(const QString& target, const QString& program)
{
    QString why = QStringLiteral("there is no program to open it with");
    if (!program.isEmpty()) {
        why += QStringLiteral(" (") + program + QStringLiteral(" was not found");
        // Compares the bare file name, so a full path such as /usr/bin/xdg-open gets the package
        // hint too.
        if (QFileInfo(program).fileName() == QLatin1String("xdg-open"))
            why += QStringLiteral("; it comes with the package xdg-utils");
        why += QLatin1Char(')');
    }
    return QStringLiteral("The desktop could not open \"") + TargetName(target) + QStringLiteral("\": ") + why
           + QLatin1Char('.');
}

QString DesktopOpener::OpenerFailedMessage(const QString& target, const QString& program, int exitCode, bool crashed)
{
    const QString name = QFileInfo(program).fileName();
    QString why;
    // Tested before the exit code, which means nothing after an abnormal end.
    if (crashed) {
        why = QStringLiteral("the opener stopped before it had done so (") + name + QStringLiteral(" ended abnormally)");
    } else {
        // The exit codes the desktop's opener documents.
        switch (exitCode) {
        case 2: why = QStringLiteral("the file was not found"); break;
        case 3: why = QStringLiteral("no program that opens this kind of document is installed"); break;
        case 4: why = QStringLiteral("the program that opens it reported a failure"); break;
        default: why = QStringLiteral("the opener reported a failure"); break;
        }
        why += QStringLiteral(" (") + name + QStringLiteral(" ended with error ") + QString::number(exitCode)
               + QLatin1Char(')');
    }
    return QStringLiteral("The desktop could not open \"") + TargetName(target) + QStringLiteral("\": ") + why
           + QLatin1Char('.');
}

bool DesktopOpener::open(const QString& target)
{
    // A program containing a slash is used as a path and must itself be an executable file;
    // isFile() matters because folders carry the executable bit too. A bare name is searched for
    // on the PATH, and no match gives an empty string.
    const QString found = program.contains(QLatin1Char('/'))
                              ? (QFileInfo(program).isExecutable() && QFileInfo(program).isFile() ? program : QString())
                              : QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        report(NoOpenerMessage(target, program));
        return false;
    }
    const QUrl url = ShellTargetUrl(target);
    // A local file goes as its plain path, so blanks and accents are not percent-encoded; any
    // other target goes as a fully encoded URL. It is a single list entry, so blanks never split
    // it.
    const QString argument = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);

    // Without a parent: see instance().
    auto* p = new QProcess;
    p->setProgram(found);
    p->setArguments({argument});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    // What the opener says about a failure goes where the program's own diagnostics go.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Copied because program is a public field that may change before the process ends.
    const QString shownProgram = program;
    QObject::connect(p, &QProcess::finished, this, [this, p, target, shownProgram](int code, QProcess::ExitStatus st) {
        if (code != 0 || st == QProcess::CrashExit)
            report(OpenerFailedMessage(target, shownProgram, code, st == QProcess::CrashExit));
        ended(p, target, code, st == QProcess::CrashExit);
    });
    // A process that fails to start never emits finished, so this handler must both report and
    // unlist it.
    QObject::connect(p, &QProcess::errorOccurred, this, [this, p, target, shownProgram](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return; // a crash is told by finished
        report(NoOpenerMessage(target, shownProgram));
        ended(p, target, -1, false);
    });
    // Listed before start(), so that a failure signalled during the call already finds the entry;
    // ended() would otherwise return early and leave it behind.
    running_.push_back(p);
    p->start();
    return true;
}

// Acts once per process: an unlisted pointer is ignored. Deletion is deferred because this runs
// inside the process's own signal.
void DesktopOpener::ended(QProcess* p, const QString&, int, bool)
{
    const auto it = std::find(running_.begin(), running_.end(), p);
    if (it == running_.end())
        return;
    running_.erase(it);
    p->deleteLater();
}

void DesktopOpener::report(const QString& message)
{
    // Told once the event loop runs again, not inside the call that asked to open or inside the
    // process's own signal.
    if (!QCoreApplication::instance()) {
        ShowError(message);
        return;
    }
    QMetaObject::invokeMethod(this, [message] { ShowError(message); }, Qt::QueuedConnection);
}

void DesktopOpener::waitForOpeners(int msecs)
{
    // Works on a copy because waiting can run ended(), which erases from running_. The lookup
    // below skips processes already unlisted without touching them.
    const std::vector<QProcess*> now = running_;
    for (QProcess* p : now) {
        if (std::find(running_.begin(), running_.end(), p) != running_.end())
            p->waitForFinished(msecs);
    }
    // Delivers the messages that report() queued during the waits.
    QCoreApplication::processEvents();
}

} // namespace qm
