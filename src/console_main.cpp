// The program as it is started. A command line without a display is converted here, in a
// process that loads Qt Core alone: the widget, drawing and chart libraries a window needs cost
// more to load than a short cast takes to convert. Everything else (the windows, and a command
// line with a display, which shows the About box while it converts) is the windowed program
// installed beside this one, which takes this process's place with the same arguments.
#include "app/Startup.h"
#include "foundation/ConsoleInteraction.h"
#include "foundation/Interaction.h"
#include "foundation/MemoryReuse.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// As the windowed program decides: a display is there to open windows on, or a platform plugin
// was chosen explicitly.
bool haveDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

// The windowed program: "quillmark-windows" in this program's folder.
std::string windowedProgram(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = std::filesystem::absolute(argv0, ec);
    return (self.parent_path() / "quillmark-windows").string();
}

} // namespace

int main(int argc, char** argv)
{
    if (haveDisplay()) {
        const std::string windowed = windowedProgram(argv[0]);
        execv(windowed.c_str(), argv);
        std::fprintf(stderr, "Quillmark cannot start its windows (%s): %s\n", windowed.c_str(), std::strerror(errno));
        return qm::ExitBadCommandLine;
    }

    qm::KeepFreedMemoryForReuse();
    // Qt's own event loop, not GLib's: a console has no other library's events to share a loop
    // with. The conversion lets events run every 300 lines (some 3,000 times in a 60 MB cast);
    // under GLib each run wakes the loop through the kernel, three system calls that together
    // cost about 2% of the conversion, while Qt's own loop finds the queued event without one.
    // The loop is chosen as the application starts; the variable goes back to what it was.
    const bool glibChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    const QByteArray glibChoice = qgetenv("QT_NO_GLIB");
    qputenv("QT_NO_GLIB", "1");
    // The arguments are the program's: Qt is given the program's name alone.
    const QString commandLine = qm::CommandLineText(qm::ProgramArguments(argc, argv));
    static int qtArgc = std::min(argc, 1);
    QCoreApplication app(qtArgc, argv);
    if (glibChosen)
        qputenv("QT_NO_GLIB", glibChoice);
    else
        qunsetenv("QT_NO_GLIB");
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM_VERSION));

    if (commandLine.trimmed().isEmpty()) {
        std::fputs("Quillmark needs a display for its windows. To convert a raw data file without one, run\n"
                   "  quillmark \"<raw data file>;<calibration file>\"\n",
                   stderr);
        return qm::ExitBadCommandLine;
    }
    // A command line never opens a window: it converts and the program ends.
    qm::ConsoleInteraction console(stderr);
    qm::setInteraction(&console);
    const qm::StartupOutcome outcome = qm::StartProgram(commandLine);
    qm::setInteraction(nullptr);
    if (outcome.signal != 0)
        qm::EndAsSignalled(outcome.signal);
    return outcome.exitCode;
}
