#pragma once
// Start-up: numbering this running copy of the program, loading the preferences, and the
// command-line conversion. A non-empty command line never opens a window: it names a raw data
// file and a calibration file joined by ";", converts the raw file into a processed data file
// of the same base name in the current folder, and the program ends.
#include "foundation/CommonSettings.h"
#include "foundation/ConsoleInteraction.h"
#include "foundation/Interaction.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace qm {

// Exit statuses of a command-line run.
enum CommandLineExit : int {
    ExitConverted = 0,        // the processed file was written
    ExitBadCommandLine = 1,   // the command line does not name two existing files
    ExitCalibrationProblem = 2, // the calibration did not load, names no type, or fits another instrument
    ExitConversionFailed = 3, // a file could not be opened, read or written, or would be overwritten
    ExitConversionStopped = 4, // the operator stopped the conversion
    ExitNoRecords = 5,        // the raw file holds no data record for the calibration's instrument
    // Ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE: this plus the signal's number, as a shell
    // reports a program the signal ended. The program ends through the signal itself (EndAsSignalled).
    ExitSignalled = 128,
};

// ---- Instance numbering --------------------------------------------------------------------

// The folder where running copies keep their lock files (tests point it elsewhere; an empty
// text restores the default, "Quillmark-running" in the per-user runtime folder, made
// owner-only; a link or another user's folder there is refused with a message). With the
// default, the same folder of earlier versions' runtime folders is looked in as well.
void SetRunningCopiesFolder(const QString& folder);
// Registers this copy as running (its lock file is held until the process ends, or until
// ReleaseThisCopy) and tells whether another copy was running at that moment.
bool RegisterThisCopy();
void ReleaseThisCopy();

// The number of a copy that starts now: App/"Instance" + 1 when another copy runs (a missing or
// unusable stored number counts as 1), else 1. Stores the number under App/"Instance".
int16_t NumberThisInstance(bool anotherCopyRunning);

// ---- Command line --------------------------------------------------------------------------

struct CommandLineFiles {
    QString rawFile;
    QString calFile;
};
// Splits the command line at its first ";"; each part loses its surrounding blanks. Without a
// ";" the whole text is the raw file and the calibration file is empty.
CommandLineFiles SplitCommandLine(const QString& commandLine);

// The command line as one text: the program's arguments after its name, joined by blanks. The
// arguments are the program's own, and it has no options: a first "--", which a script may put
// before names that could begin with "-", ends them and is left out.
QString CommandLineText(const QStringList& arguments);
// The program's arguments, its name first, as the system gave them. Taken before Qt's
// application is made, which is then given the name alone: Qt would take a file's name such as
// "-style=x.raw" for one of its own options.
QStringList ProgramArguments(int argc, const char* const* argv);

// Converts the command line's raw file with its calibration file into "<base name>.dat" in the
// current folder, with the progress window of the interaction in force. Every problem is
// reported through the error window (standard error on a terminal) and gives a non-zero status.
// The conversion keeps a save journal, so that the hidden file a kill leaves is removed by the
// next start. SIGINT, SIGTERM, SIGHUP and SIGPIPE (unless ignored when the program started) end
// the conversion at its next line: what it made is removed, any earlier output file stays as it
// was, and the status is ExitSignalled plus the signal's number. The handlers are those of
// before once it returns.
int RunCommandLineConversion(const QString& commandLine);

// Ends the program as signal ends a program that does not catch it, so that the shell and the
// program's caller see it ended by that signal (a shell's script then stops as well); when the
// signal cannot end it, exits with ExitSignalled plus the signal's number.
[[noreturn]] void EndAsSignalled(int signal);

// While a command line is handled with a display, nobody may be kept waiting on a dialog:
// messages go to standard error, questions take their default answers and pickers cancel. Only
// the progress window (with its Stop button) is passed on to the windowed interaction.
class CommandLineInteraction : public Interaction {
public:
    explicit CommandLineInteraction(Interaction& progress);

    int askUser(const QString& m, const QString& c1, const QString& c2, const QString& c3, int d, int s) override;
    void showError(const QString& message) override { print(message); }
    bool okCancel(const QString& t, const QString& m) override;
    void saveErrorAlert(const QString& message) override { print(message); }
    void progressBegin(const QString& t, const QString& m) override { progress_.progressBegin(t, m); }
    void progressSetMessage(const QString& m) override { progress_.progressSetMessage(m); }
    void progressSetRange(qint64 a, qint64 b) override { progress_.progressSetRange(a, b); }
    void progressSetValue(qint64 v) override { progress_.progressSetValue(v); }
    void progressEnd() override { progress_.progressEnd(); }
    void progressOnStop(std::function<void()> onStop) override { progress_.progressOnStop(std::move(onStop)); }
    bool openFileName(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool saveFileName(const QString&, const QString&, const QString&, const QString&, QString&) override
    {
        return false;
    }
    bool pickFolder(const QString&, const QString&, QString&) override { return false; }
    bool openWithShell(const QString&) override { return false; }
    void notify(const QString& message) override { print(message); }

private:
    static void print(const QString& text);
    Interaction& progress_;
    ConsoleInteraction console_;
};

// ---- Release notes ---------------------------------------------------------------------------

// Opens "releasenotes.htm" of the help folder with the shell, or reports that it is missing.
void ShowReleaseNotes();
// What a normal start does once its first window shows: the first time this program version
// runs for this user (App/"<version>" not true) it asks whether to open the release notes;
// then, asked or not, it stores App/"Version" = the version and App/"<version>" = "TRUE".
void OfferReleaseNotes();

// ---- The start-up sequence -----------------------------------------------------------------

struct StartupOutcome {
    bool endProgram = false; // the command line was handled: end with exitCode
    int exitCode = 0;
    int signal = 0; // the signal that ended the command line's conversion: end with EndAsSignalled
};

// Runs start-up up to the point where the first window would open: numbers the copy, loads the
// preferences and, for a non-empty command line, settles the saves and conversions cut short
// (as a window's start does) and runs the command-line conversion. Runs once per process;
// later calls do nothing. Messages and the progress window go through the interaction in force
// (the console one, or CommandLineInteraction over the windowed one).
StartupOutcome StartProgram(const QString& commandLine);

} // namespace qm
