#include "app/Startup.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "foundation/PathUtils.h"
#include "datafiles/RawConversion.h"
#include "foundation/ConsoleInteraction.h"
#include "datafiles/DataFileSniffer.h"
#include "datafiles/RecordingFiles.h"
#include "datafiles/SaveJournal.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/ProcessLock.h"
#include "app/Preferences.h"
#include "foundation/Settings.h"
#include "foundation/Version.h"
#include "link/Connect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include <signal.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace qm {


// ---- Instance numbering --------------------------------------------------------------------

namespace {

QString g_copiesFolder;
std::unique_ptr<ProcessLock> g_ownLock;

// The folder of the running copies' lock files, in the per-user runtime folder.
const QString kCopiesName = QStringLiteral("Quillmark-running");

// Per user and private: in a shared folder another user could make it first, or a link. Empty,
// with refusal saying why, when no folder will do.
QString copiesFolder(QString& refusal)
{
    refusal.clear();
    if (!g_copiesFolder.isEmpty())
        return g_copiesFolder;
    const QString base = UserRuntimeFolder(refusal);
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + kCopiesName;
}

} // namespace

void SetRunningCopiesFolder(const QString& folder)
{
    g_copiesFolder = folder;
}

bool RegisterThisCopy()
{
    // Each running copy holds a lock file of its own where the copies of every session of the
    // user find it; a lock whose process has gone is stale and is cleared on the way. A lock
    // that cannot be taken belongs to a copy that still runs. Copies of earlier versions kept
    // theirs in the session's runtime folder, which is looked in too.
    QString refusal;
    const QString folder = copiesFolder(refusal);
    if (folder.isEmpty() || !MakeOwnFolder(folder, refusal)) {
        ShowError(QStringLiteral("Quillmark cannot tell whether another copy of it is running, because ") + refusal
                  + QStringLiteral(". This copy counts as the first."));
        return false;
    }
    const QDir dir(folder);
    const QString ownName = QStringLiteral("copy-%1.lock").arg(QCoreApplication::applicationPid());
    QStringList folders{folder};
    if (g_copiesFolder.isEmpty())
        folders << EarlierRuntimeFolders(kCopiesName);
    bool another = false;
    for (const QString& looked : folders) {
        const QDir in(looked);
        for (const QString& name : in.entryList({QStringLiteral("*.lock")}, QDir::Files)) {
            if (in.filePath(name) == dir.filePath(ownName))
                continue;
            ProcessLock other(in.filePath(name));
            if (other.tryLock())
                other.unlock(); // stale: removed
            else if (other.heldElsewhere())
                another = true;
        }
    }
    if (!g_ownLock) {
        g_ownLock = std::make_unique<ProcessLock>(dir.filePath(ownName));
        if (!g_ownLock->tryLock())
            g_ownLock.reset();
    }
    return another;
}

void ReleaseThisCopy()
{
    g_ownLock.reset();
}

int16_t NumberThisInstance(bool anotherCopyRunning)
{
    int16_t number = 1;
    if (anotherCopyRunning) {
        // The running copy stored its number when it started; without a usable one it is
        // taken to be the first copy.
        const QString stored = GetSetting(QStringLiteral("App"), QStringLiteral("Instance"), QString());
        int32_t last = RoundToInt32(Val(stored));
        if (last < 1)
            last = 1;
        number = last >= 32767 ? int16_t(32767) : static_cast<int16_t>(last + 1);
    }
    SaveSetting(QStringLiteral("App"), QStringLiteral("Instance"), QString::number(number));
    return number;
}

// ---- Command line --------------------------------------------------------------------------

CommandLineFiles SplitCommandLine(const QString& commandLine)
{
    CommandLineFiles files;
    const qsizetype p = commandLine.indexOf(QLatin1Char(';'));
    if (p < 0) {
        files.rawFile = commandLine.trimmed();
    } else {
        files.rawFile = commandLine.left(p).trimmed();
        files.calFile = commandLine.mid(p + 1).trimmed();
    }
    return files;
}

QString CommandLineText(const QStringList& arguments)
{
    const qsizetype first = arguments.value(1) == QLatin1String("--") ? 2 : 1;
    return arguments.mid(first).join(QLatin1Char(' '));
}

QStringList ProgramArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

namespace {

// What keeps a named input file from being converted, as the end of a sentence that begins
// with its kind and name, and the exit status it ends the program with; empty when it can be
// read. A name that names no file is a fault of the command line; a file that is there but
// cannot be opened is a file that could not be read.
QString inputFileProblem(const QString& path, int& status)
{
    status = ExitBadCommandLine;
    if (FolderExists(path))
        return QStringLiteral(" is a folder, not a file.");
    const QString qtPath = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!FileExists(path)) {
#ifdef Q_OS_UNIX
        // Only a name that is truly not there does not exist; a folder on the way that this
        // user may not enter hides the file rather than lacks it.
        struct stat st {};
        const bool wildcard = path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?'));
        const int error = wildcard || ::stat(QFile::encodeName(qtPath).constData(), &st) == 0 ? 0 : errno;
        if (error != 0 && error != ENOENT && error != ENOTDIR) {
            status = ExitConversionFailed;
            return QStringLiteral(" cannot be reached (") + SystemErrorText(error) + QStringLiteral(").");
        }
#endif
        return QStringLiteral(" does not exist.");
    }
    // A device or a pipe is read as it comes; opening one here could wait for its writer.
    if (!QFileInfo(qtPath).isFile())
        return QString();
    QFile file;
    const int error = OpenForReading(file, path);
    if (error != 0) {
        status = ExitConversionFailed;
        return QStringLiteral(" cannot be read (") + SystemErrorText(error) + QStringLiteral(").");
    }
    return QString();
}

bool typesAgree(InstrumentType a, InstrumentType b)
{
    // The generic combined type fits either combined instrument.
    if (a == b)
        return true;
    if ((a == TypeRaptor && IsRaptor(b)) || (b == TypeRaptor && IsRaptor(a)))
        return true;
    return false;
}

// Ctrl-C, a terminal closed, a plain kill or the reader of its messages gone (piped into head)
// ends a command-line conversion at its next line: the hidden file it writes is removed and the
// program ends as the signal would have ended it. The handler only notes the signal; the
// conversion and the run act on it in their own course.
volatile std::sig_atomic_t g_endingSignal = 0;
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t kEndingSignalCount = std::size(kEndingSignals);

void noteEndingSignal(int signal)
{
    // The first one is the one the program ends with; one more while the conversion cleans up
    // changes nothing, so that it finishes removing what it made.
    if (g_endingSignal == 0)
        g_endingSignal = signal;
    g_ending.store(true, std::memory_order_relaxed);
}

// Holds the handler while a command line is converted and then puts back what was there
// before. A signal ignored when the program started (nohup, a shell's background job) stays
// ignored.
class EndingSignalsNoted {
public:
    EndingSignalsNoted()
    {
        g_endingSignal = 0;
        g_ending.store(false);
        struct sigaction noted {};
        noted.sa_handler = noteEndingSignal;
        ::sigemptyset(&noted.sa_mask);
        for (const int signal : kEndingSignals)
            ::sigaddset(&noted.sa_mask, signal);
        // A read or write the signal falls into goes on: the conversion stops between lines.
        noted.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
            struct sigaction before {};
            if (::sigaction(kEndingSignals[i], nullptr, &before) != 0
                || (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN))
                continue;
            held_[i] = ::sigaction(kEndingSignals[i], &noted, &before_[i]) == 0;
        }
    }
    ~EndingSignalsNoted()
    {
        for (std::size_t i = 0; i < kEndingSignalCount; ++i)
            if (held_[i])
                ::sigaction(kEndingSignals[i], &before_[i], nullptr);
    }
    EndingSignalsNoted(const EndingSignalsNoted&) = delete;
    EndingSignalsNoted& operator=(const EndingSignalsNoted&) = delete;

private:
    struct sigaction before_[kEndingSignalCount] {};
    bool held_[kEndingSignalCount] {};
};

int convertCommandLine(const QString& commandLine)
{
    const CommandLineFiles files = SplitCommandLine(commandLine);
    const QString usage = QStringLiteral("Usage: quillmark \"<raw data file>;<calibration file>\" converts the raw "
                                         "file into a processed data file in the current folder.");
    if (files.rawFile.isEmpty() || files.calFile.isEmpty()) {
        ShowError(QStringLiteral("The command line \"") + commandLine
                  + QStringLiteral("\" does not name a raw data file and a calibration file joined by \";\". ")
                  + usage);
        return ExitBadCommandLine;
    }
    int status = ExitConverted;
    const QString rawProblem = inputFileProblem(files.rawFile, status);
    if (!rawProblem.isEmpty()) {
        ShowError(QStringLiteral("The raw data file ") + files.rawFile + rawProblem);
        return status;
    }
    const QString calProblem = inputFileProblem(files.calFile, status);
    if (!calProblem.isEmpty()) {
        ShowError(QStringLiteral("The calibration file ") + files.calFile + calProblem);
        return status;
    }

    Interaction& ui = interaction();
    ui.progressBegin(QStringLiteral("Quillmark Processing"), files.rawFile + QStringLiteral("; ") + files.calFile);
    DialogResult = 1;
    struct ProgressCloser {
        Interaction& ui;
        ~ProgressCloser() { ui.progressEnd(); }
    } closer{ui};

    CalibrationDataClass cal;
    if (!cal.setSourceFile(files.calFile)) {
        ShowError(QStringLiteral("The calibration file ") + files.calFile
                  + QStringLiteral(" could not be loaded; nothing was converted."));
        return ExitCalibrationProblem;
    }
    const InstrumentType calType = cal.DeviceType;
    if (!IsKnownType(calType)) {
        ShowError(QStringLiteral("The calibration file ") + files.calFile
                  + QStringLiteral(" names no known instrument type; nothing was converted."));
        return ExitCalibrationProblem;
    }
    QString rawKind;
    QString rawSerial;
    const InstrumentType rawType = ProbeDataFileType(files.rawFile, rawKind, rawSerial);
    if (IsKnownType(rawType) && !typesAgree(rawType, calType)) {
        ShowError(QStringLiteral("The calibration file ") + files.calFile + QStringLiteral(" is for a ")
                  + InstTypeName(calType) + QStringLiteral(", but the raw data file ") + files.rawFile
                  + QStringLiteral(" was recorded from a ") + InstTypeName(rawType)
                  + QStringLiteral("; nothing was converted."));
        return ExitCalibrationProblem;
    }

    // The processed file goes into the current folder, whatever folder the raw file is in.
    const QString datFile = ConvertedFileName(files.rawFile, QString(), QStringLiteral("dat"));
    const QStringList clashes = BatchOutputProblems({files.rawFile}, QString(), QStringLiteral("dat"), {files.calFile});
    if (!clashes.isEmpty()) {
        ShowError(clashes.join(QLatin1Char(' ')) + QStringLiteral(" Nothing was converted."));
        return ExitConversionFailed;
    }

    const QString interrupted = QStringLiteral("The conversion of ") + files.rawFile
                                + QStringLiteral(" was interrupted; nothing was written.");
    // A signal before anything was made: nothing to remove.
    if (g_ending.load()) {
        ShowError(interrupted);
        return ExitConversionStopped;
    }
    // The hidden file the conversion writes is recorded before it exists, so that the next start
    // removes what a kill leaves of it, as it does for a window's save.
    SaveJournal journal;
    if (!journal.open(QFileInfo(datFile).absolutePath())) {
        ShowError(journal.failureMessage());
        return ExitConversionFailed;
    }
    ConversionOptions options;
    options.letEventsRun = true;
    options.showProgress = true;
    options.journal = &journal;
    options.abandon = &g_ending;
    const ConversionResult r = ConvertRawToDat(files.rawFile, datFile, cal, options);
    switch (r.status) {
    case ConversionStatus::Failed:
        return ExitConversionFailed; // already reported
    case ConversionStatus::Stopped:
        if (g_ending.load()) {
            ShowError(interrupted);
            return ExitConversionStopped;
        }
        ShowError(QStringLiteral("The conversion of ") + files.rawFile + QStringLiteral(" was stopped; ") + datFile
                  + QStringLiteral(" holds only the ") + QString::number(r.recordsWritten)
                  + QStringLiteral(" records converted before the stop."));
        return ExitConversionStopped;
    case ConversionStatus::Done:
        break;
    }
    if (r.recordsWritten == 0) {
        ShowError(QStringLiteral("The raw data file ") + files.rawFile + QStringLiteral(" holds no data records of a ")
                  + InstTypeName(calType) + QStringLiteral("; ") + datFile
                  + QStringLiteral(" holds the header only."));
        return ExitNoRecords;
    }
    interaction().notify(QStringLiteral("Converted ") + QString::number(r.recordsWritten)
                         + QStringLiteral(" records of ") + files.rawFile + QStringLiteral(" into ") + datFile
                         + QLatin1Char('.'));
    return ExitConverted;
}

} // namespace

int RunCommandLineConversion(const QString& commandLine)
{
    int status = ExitConverted;
    {
        const EndingSignalsNoted noted;
        status = convertCommandLine(commandLine);
    }
    // Read once the handlers are put back: a signal after that ends the program by itself. A
    // signal that came once the output was in place changes nothing: the conversion is done, as
    // its words said.
    const bool inPlace = status == ExitConverted || status == ExitNoRecords;
    if (const int signal = g_endingSignal; signal != 0 && !inPlace)
        return ExitSignalled + signal;
    return status;
}

void EndAsSignalled(int signal)
{
    ReleaseThisCopy();
    std::fflush(nullptr);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(ExitSignalled + signal);
}

// ---- Release notes ---------------------------------------------------------------------------

void ShowReleaseNotes()
{
    OpenHelpFile(QStringLiteral("releasenotes.htm"));
}


void OfferReleaseNotes()
{
    const QString version = QString::fromLatin1(kProgramVersion);
    const QString app = QStringLiteral("App");
    if (!StoredBoolean(GetSetting(app, version, QStringLiteral("FALSE")))) {
        const QString message = QStringLiteral("This appears to be the first time you have run Quillmark version ")
            + version
            + QStringLiteral(" on this computer.  Would you like to view the release notes (will open a browser "
                             "window)?");
        if (interaction().askUser(message, QStringLiteral("Yes"), QStringLiteral("No"), QString(), 1, -1) == 1)
            ShowReleaseNotes();
    }
    SaveSetting(app, QStringLiteral("Version"), version);
    SaveSetting(app, version, QStringLiteral("TRUE"));
}

// ---- The start-up sequence -----------------------------------------------------------------

CommandLineInteraction::CommandLineInteraction(Interaction& progress) : progress_(progress), console_(stderr) {}

int CommandLineInteraction::askUser(const QString& m, const QString& c1, const QString& c2, const QString& c3, int d,
                                    int s)
{
    return console_.askUser(m, c1, c2, c3, d, s);
}

bool CommandLineInteraction::okCancel(const QString& t, const QString& m)
{
    return console_.okCancel(t, m);
}

void CommandLineInteraction::print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

StartupOutcome StartProgram(const QString& commandLine)
{
    StartupOutcome outcome;
    if (InstanceNumber != 0)
        return outcome;
    DebugMode = 0;
    const bool anotherCopyRunning = RegisterThisCopy();
    InstanceNumber = NumberThisInstance(anotherCopyRunning);
    InstallCalibrationFileAccess();
    LoadPreferences();
    // The temporary folder is known once the preferences are loaded.
    if (!anotherCopyRunning) {
        RemoveEarlierStaging();
        RemoveCutCalibrationWrites();
    }
    if (commandLine.trimmed().isEmpty())
        return outcome;

    outcome.endProgram = true;
    // A conversion or a save that a kill cut short is settled here too, not only when a window
    // opens: a command line may be all that runs on this computer.
    RemoveSavedRecordings();
    outcome.exitCode = RunCommandLineConversion(commandLine);
    if (outcome.exitCode > ExitSignalled)
        outcome.signal = outcome.exitCode - ExitSignalled;
    return outcome;
}

} // namespace qm
