#include "foundation/ConsoleInteraction.h"
#include "app/Startup.h"
#include "app/gui/WindowStartup.h"
#include "foundation/MemoryReuse.h"
#include "foundation/PathUtils.h"
#include "foundation/gui/AboutBox.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/QtInteraction.h"
#include "foundation/gui/WindowPersistence.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// A display is there to open windows on, or a platform plugin was chosen explicitly.
bool haveDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));
}

} // namespace

int main(int argc, char** argv)
{
    qm::KeepFreedMemoryForReuse();
    // The arguments are the program's: Qt is given the program's name alone.
    const QString commandLine = qm::CommandLineText(qm::ProgramArguments(argc, argv));
    static int qtArgc = std::min(argc, 1);
    const bool display = haveDisplay();
    std::unique_ptr<QCoreApplication> app;
    if (display)
        app = std::make_unique<QApplication>(qtArgc, argv);
    else
        app = std::make_unique<QCoreApplication>(qtArgc, argv);
    nameApplication();
    if (display) {
        QApplication::setWindowIcon(qm::ProgramIcon());
        qm::KeepEveryWindowOnScreen();
    }

    if (!commandLine.trimmed().isEmpty()) {
        // A command line never opens a window: it converts and the program ends.
        std::unique_ptr<qm::QtInteraction> qt;
        std::unique_ptr<qm::CommandLineInteraction> cli;
        qm::ConsoleInteraction console(stderr);
        if (display) {
            // The About box is the splash; it stays until the conversion has ended.
            qm::AboutOrvik::showSplash();
            qt = std::make_unique<qm::QtInteraction>();
            cli = std::make_unique<qm::CommandLineInteraction>(*qt);
            qm::setInteraction(cli.get());
        } else {
            qm::setInteraction(&console);
        }
        const qm::StartupOutcome outcome = qm::StartProgram(commandLine);
        qm::AboutOrvik::unload();
        qm::setInteraction(nullptr);
        if (outcome.signal != 0)
            qm::EndAsSignalled(outcome.signal);
        return outcome.exitCode;
    }

    if (!display) {
        std::fputs("Quillmark needs a display for its windows. To convert a raw data file without one, run\n"
                   "  quillmark \"<raw data file>;<calibration file>\"\n",
                   stderr);
        return qm::ExitBadCommandLine;
    }

    qm::AboutOrvik::showSplash();
    qm::QtInteraction qtInteraction;
    qm::setInteraction(&qtInteraction);
    qm::InstallProcessingDialogs(&qtInteraction);
    qm::StartProgram(QString());

    // The first data window, the release notes once per version, the stored connection.
    qm::InstallProgramWindows(&qtInteraction);
    qm::OpenFirstWindow();
    int rc = 0;
    if (!qm::ProgramEnding())
        rc = app->exec();
    // The windows go without questions: the last one closed, or Exit prepared them all.
    qm::windowManager().discardAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qm::setInteraction(nullptr);
    return rc;
}
