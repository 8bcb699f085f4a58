#include "link/LiveRecording.h"

#include "acquisition/PacketTyping.h"
#include "calibration/CalibrationData.h"
#include "datafiles/DataFileFormats.h"
#include "datafiles/RawConversion.h"
#include "datafiles/SaveJournal.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/FileDialogs.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/ShellServices.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace qm {

RecordingWindow::~RecordingWindow() = default;
void RecordingWindow::showRecordingControls(bool, bool) {}
void RecordingWindow::restartChart() {}
void RecordingWindow::enableWindowControls(bool) {}
void RecordingWindow::setWindowCaption() {}
void RecordingWindow::loadedFileClosed() {}
bool RecordingWindow::chooseRecordingName(const QString& proposed, int sourceType, QString& chosen, bool& wantRaw,
                                          bool& wantDat)
{
    // The replace question is asked by the caller, which knows which files are really written.
    SaveDialogChoice choice;
    if (!SaveFileDialog(proposed, sourceType, choice, 0, false))
        return false;
    chosen = choice.file;
    wantRaw = choice.wantRaw;
    wantDat = choice.wantDat;
    return true;
}
void RecordingWindow::reportLater(const QString& message)
{
    // A recording that fails does so inside a serial tick (a cast download's files have no
    // window of their own); its message waits for the event loop instead of stopping the tick.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QTimer::singleShot(0, app, [message] { ShowError(message); });
        return;
    }
    ShowError(message);
}

namespace {

// The open files of the slot's recording, which its window link keeps.
RecordingState& stateOf(int slot)
{
    return LinkFor(slot).recording;
}

// The extension a saved raw file takes: a Mu run's recording stays an "rmu" file.
QString rawExtension(int slot)
{
    return stateOf(slot).rawKind == QLatin1String("rmu") ? QStringLiteral("rmu") : QStringLiteral("raw");
}

bool validRecordSlot(int slot)
{
    return slot >= 0 && slot < kRecordSlots;
}

RecordingWindow& defaultWindow()
{
    static RecordingWindow w;
    return w;
}

int16_t fileNumberFor(int slot, int entry)
{
    return static_cast<int16_t>(slot * 2 + entry + 1);
}

QString nativeFolderOf(const QString& path)
{
    return QDir::toNativeSeparators(GetFolder(path));
}

QString numberWithBlank(int n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

QString dataSourceName(int slot)
{
    const WindowRecord& rec = WindowRecords(slot);
    if (!rec.LogFiles[1].FileName.isEmpty())
        return rec.LogFiles[1].FileName;
    if (!rec.LogFiles[0].FileName.isEmpty())
        return rec.LogFiles[0].FileName;
    if (rec.Connected != 0 || rec.LogFiles[1].Untitled != 0)
        return rec.SerialNumber;
    return QString();
}

int dataSourceKind(int slot)
{
    const WindowRecord& rec = WindowRecords(slot);
    if (!rec.LogFiles[1].FileName.isEmpty())
        return 1;
    if (!rec.LogFiles[0].FileName.isEmpty())
        return 0;
    // A recording that is still open counts as live data even when its line has gone.
    if (rec.Connected != 0 || IsRecording(slot))
        return 2;
    return 3;
}

// Closes both files (synced) and keeps them; the names of the files kept.
QStringList endKeepingFiles(int slot)
{
    RecordingState& s = stateOf(slot);
    WindowRecord& rec = WindowRecords(slot);
    QStringList kept;
    for (int entry = 0; entry < 2; ++entry) {
        RecordingFile& f = s.files[static_cast<size_t>(entry)];
        LogFileEntry& e = rec.LogFiles[static_cast<size_t>(entry)];
        const bool wasOpen = e.FileNumber != 0;
        f.close();
        e.FileNumber = 0;
        if (wasOpen && !e.TempFile.isEmpty() && QFileInfo::exists(e.TempFile))
            kept << QDir::toNativeSeparators(e.TempFile);
    }
    s.lock.release();
    s.window = nullptr; // the callers took it already; nothing of this recording is written any more
    // The link's raw sink stays: this may run inside it (a write that failed), and with the
    // files closed it writes nothing.
    return kept;
}

// A file of the recording refused data (full disk, a folder gone read-only): the recording
// stops, what was written stays, and the operator is told once where it is.
void recordingFailed(int slot, const RecordingFile& failed)
{
    RecordingState& s = stateOf(slot);
    RecordingWindow& window = s.window ? *s.window : defaultWindow();
    const QString folder = nativeFolderOf(failed.path());
    const QString why = failed.error();
    const QStringList kept = endKeepingFiles(slot);
    QString message = QStringLiteral("Recording stopped: the folder ") + folder
                      + QStringLiteral(" does not accept more data (") + why + QStringLiteral(").");
    if (!kept.isEmpty())
        message += QStringLiteral("  What was recorded until then is kept in ") + kept.join(QStringLiteral(" and "))
                   + QLatin1Char('.');
    window.showRecordingControls(false, false);
    window.setWindowCaption();
    window.reportLater(message);
}

bool appendTo(int slot, int entry, QByteArrayView bytes)
{
    RecordingFile& f = stateOf(slot).files[static_cast<size_t>(entry)];
    if (!f.isOpen())
        return false;
    if (f.append(bytes))
        return true;
    recordingFailed(slot, f);
    return false;
}

void saveFileErrorDialog(int errorNumber, const QString& description, const QString& destFile,
                         const QString& tempFile)
{
    const QString q(QLatin1Char('"'));
    const QString crlf2 = QStringLiteral("\r\n\r\n");
    const QString message =
        QStringLiteral("Saving to ") + q + GetFileName(destFile) + q + QStringLiteral(" failed because of error")
        + numberWithBlank(errorNumber) + QStringLiteral(" (") + description + QStringLiteral(").") + crlf2
        + QStringLiteral("The data have been saved in the file ") + q + GetFileName(tempFile) + q
        + QStringLiteral(" in the temporary folder.  ") + crlf2 + QStringLiteral("Either use ") + q
        + QStringLiteral("Save As...") + q
        + QStringLiteral(" to save the file to a different destination, or click on Open Temp Folder and copy "
                         "or rename the file there.  ")
        + QStringLiteral("The temporary file will be deleted the next time Quillmark starts or you use the ") + q
        + QStringLiteral("New File") + q + QStringLiteral(" command.");
    interaction().saveErrorAlert(message);
}

// Whether a save's journal could not be begun because its folder cannot be reached or written:
// the save itself could not have been made there either.
bool folderRefused(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS;
}

// Copies the open recording files that have a chosen name to it, both or neither: a .dat
// beside a .raw that could not be written would be a pair that disagrees. The files stay open:
// they are synced first, so the copies hold everything received until now.
bool saveEntries(int slot, const std::vector<int>& entries)
{
    WindowRecord& rec = WindowRecords(slot);
    RecordingState& s = stateOf(slot);
    QList<FileCopy> copies;
    for (int entry : entries) {
        RecordingFile& f = s.files[static_cast<size_t>(entry)];
        if (f.isOpen() && !f.sync())
            recordingFailed(slot, f);
        const LogFileEntry& e = rec.LogFiles[static_cast<size_t>(entry)];
        copies.append({e.TempFile, e.FilePath});
    }
    QString error;
    int number = 0;
    QString failedDestination;
    SaveJournal journal;
    if (!journal.open(QFileInfo(copies.value(0).destination).absolutePath())) {
        // A folder that cannot be reached or written fails the save as any copy there would.
        if (folderRefused(journal.errorNumber()))
            saveFileErrorDialog(journal.errorNumber(), SystemErrorText(journal.errorNumber()), copies.value(0).destination,
                                copies.value(0).source);
        else
            ShowError(journal.failureMessage());
        return false;
    }
    if (CopyFilesTogether(copies, error, number, failedDestination, {}, &journal)) {
        for (int entry : entries) {
            s.copiedSize[static_cast<size_t>(entry)] = s.files[static_cast<size_t>(entry)].size();
            s.copiedTo[static_cast<size_t>(entry)] = rec.LogFiles[static_cast<size_t>(entry)].FilePath;
        }
        return true;
    }
    if (journal.errorNumber() != 0) {
        ShowError(journal.failureMessage());
        return false;
    }
    QString tempFile;
    for (const FileCopy& c : copies)
        if (c.destination == failedDestination)
            tempFile = c.source;
    saveFileErrorDialog(number, error, failedDestination, tempFile);
    return false;
}

// True when the raw file holds an instrument record after byte `from`, the line `from` falls in
// counted whole (a record only half copied is not saved). What else the instrument sent (replies,
// a cast directory, prompts) is no data to lose. A file that cannot be read counts as holding one.
bool recordAfter(const QString& path, qint64 from)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const qint64 back = std::min<qint64>(from, 4096);
    if (!f.seek(from - back))
        return true;
    const QByteArray before = f.read(back);
    const qsizetype lineStart = std::max(before.lastIndexOf('\r'), before.lastIndexOf('\n')) + 1;
    if (!f.seek(from - back + lineStart))
        return true;
    QByteArray pending;
    for (;;) {
        const QByteArray chunk = f.read(1 << 16);
        if (chunk.isEmpty())
            break;
        pending += chunk;
        qsizetype start = 0;
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (pending.at(i) != '\r' && pending.at(i) != '\n')
                continue;
            const QByteArrayView line = QByteArrayView(pending).sliced(start, i - start);
            if (GetPacketType(std::string_view(line.data(), static_cast<size_t>(line.size()))) != PacketText)
                return true;
            start = i + 1;
        }
        pending.remove(0, start);
    }
    if (f.error() != QFileDevice::NoError)
        return true;
    // A line still arriving may be a record in the making; a prompt is not.
    return !pending.isEmpty() && (pending.front() == '*' || (pending.front() >= '0' && pending.front() <= '9'));
}

// True when nothing of the open recording would be lost with its temporary files: each open
// file holds only its header, or was copied to the name it has now and has received no record
// since, or was left without a name when the operator named the recording (a raw-only save).
bool savedElsewhere(int slot)
{
    const RecordingState& s = stateOf(slot);
    const WindowRecord& rec = WindowRecords(slot);
    for (size_t entry = 0; entry < 2; ++entry) {
        const LogFileEntry& e = rec.LogFiles[entry];
        if (e.FileNumber == 0)
            continue;
        // Files of another kind in the recording's place (a cast download's) are not this
        // recording's temporary files.
        if (e.TempFile.isEmpty() || s.files[entry].path() != (entry == 0 ? s.names.raw : s.names.dat))
            return false;
        const qint64 size = s.files[entry].size();
        if (size == s.headerSize[entry])
            continue;
        if (e.FilePath.isEmpty() && rec.LogFiles[1].Untitled == 0)
            continue;
        if (!e.FilePath.isEmpty() && e.FilePath == s.copiedTo[entry] && s.copiedSize[entry] >= 0
            && (size == s.copiedSize[entry] || (entry == 0 && !recordAfter(s.files[entry].path(), s.copiedSize[entry]))))
            continue;
        return false;
    }
    return true;
}

// True when path is a file a recording writes now (this window's or another's): a copy onto it
// would put a new file in its place, and the recording would go on into the old one, gone.
bool isOpenRecordingFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    for (int slot = 0; slot < kRecordSlots; ++slot)
        for (const RecordingFile& f : stateOf(slot).files)
            if (f.isOpen() && IsSameFile(path, f.path()))
                return true;
    return false;
}

// Asks for the names a save writes: the .raw and the .dat beside the chosen name, as offered
// and chosen (kind is the window's data-source kind, which decides the dialog's choices; a
// loaded processed file saves only its .dat). Every file written over is asked about here, so
// that no file is replaced unasked, and a file a recording writes is never taken. False when
// the operator cancelled.
bool chooseSaveNames(int slot, RecordingWindow& window, const QString& proposed, int kind, QString& chosen,
                     bool& wantRaw, bool& wantDat)
{
    const WindowRecord& rec = WindowRecords(slot);
    const bool offeredRaw = wantRaw;
    const bool offeredDat = wantDat;
    for (;;) {
        wantRaw = offeredRaw;
        wantDat = offeredDat;
        // A window with nothing loaded offers what a recording would save.
        const int sourceType = kind == 0 || kind == 1 ? kind : int(SaveLiveData);
        if (!window.chooseRecordingName(proposed, sourceType, chosen, wantRaw, wantDat) || chosen.isEmpty())
            return false;
        wantRaw = wantRaw && offeredRaw;
        wantDat = wantDat && offeredDat;
        QString raw = wantRaw && kind != 1
            ? ChangeExtension(chosen, kind == 2 ? rawExtension(slot) : QStringLiteral("raw"))
            : QString();
        QString dat = wantDat ? ChangeExtension(chosen, QStringLiteral("dat")) : QString();
        QString taken;
        for (const QString& name : {raw, dat})
            if (taken.isEmpty() && isOpenRecordingFile(name))
                taken = name;
        if (!taken.isEmpty()) {
            ShowError(WrapPathForMessage(taken)
                      + QStringLiteral(" is a file that a recording is being written to.  Choose another name."));
            continue;
        }
        // The loaded file itself is not copied over, so it is not asked about.
        if (kind == 0 && IsSameFile(raw, rec.LogFiles[0].FileName))
            raw.clear();
        if (kind == 1 && IsSameFile(dat, rec.LogFiles[1].FileName))
            dat.clear();
        // Only a file is replaced; a folder of that name makes the save fail, as reported then.
        const bool rawExists = !raw.isEmpty() && QFileInfo(raw).isFile();
        const bool datExists = !dat.isEmpty() && QFileInfo(dat).isFile();
        QString question;
        if (rawExists && datExists)
            question = WrapPathForMessage(raw) + QStringLiteral(" and ") + dat
                       + QStringLiteral(" already exist.  Replace them?");
        else if (rawExists)
            question = WrapPathForMessage(raw) + QStringLiteral(" already exists.  Replace it?");
        else if (datExists)
            question = WrapPathForMessage(dat) + QStringLiteral(" already exists.  Replace it?");
        if (question.isEmpty()
            || AskUser(question, QStringLiteral("Yes"), QStringLiteral("No"), QString(), 1, slot) == 1)
            return true;
    }
}

// Converting or copying a long loaded file takes seconds: meanwhile timers (every window's
// serial input) and drawing go on, while the operator's clicks, keys and closes wait until the
// files are in place, so nothing the save relies on changes under it. (A recording's own files
// are copied in one go: its tick must not add to them half-way through the copy.)
void letEventsButInputRun()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// A question cancelled in another window meanwhile does not stop the conversion.
ConversionOptions savingConversion(SaveJournal& journal)
{
    static const std::atomic<bool> neverStopped{false};
    ConversionOptions options;
    options.letEventsRun = true;
    options.eventPump = letEventsButInputRun;
    options.cancel = &neverStopped;
    options.journal = &journal;
    return options;
}

// Copies a loaded file to the target chosen for it (nothing to do when that is the file itself)
// and from then on names the copy; false, after telling the operator, when the copy failed.
// Tells why a step of a save failed: the journal's own failure when it could not be written,
// which is why the step stopped, rather than the system's word for the step.
void tellSaveFailure(const SaveJournal& journal, int number, const QString& error, const QString& target)
{
    if (journal.errorNumber() != 0)
        ShowError(journal.failureMessage());
    else
        ShowError(QStringLiteral("Error") + numberWithBlank(number) + QStringLiteral(" (") + error
                  + QStringLiteral(") occurred while saving ") + WrapPathForMessage(target));
}

bool copyLoadedFile(LogFileEntry& entry, const QString& target, SaveJournal& journal)
{
    if (IsSameFile(target, entry.FileName))
        return true;
    QString error;
    int number = 0;
    if (CopyFileSafely(entry.FileName, target, error, number, letEventsButInputRun, &journal)) {
        entry.FileName = target;
        return true;
    }
    tellSaveFailure(journal, number, error, target);
    return false;
}

QString openError(const QString& name, const QString& why)
{
    return QStringLiteral("Error opening ") + QDir::toNativeSeparators(name) + QStringLiteral(": ") + why
           + QLatin1Char('.');
}

} // namespace

// ---- Starting and ending ---------------------------------------------------------------------

bool OpenLogFiles(int slot, const QString& rawKind, bool wantDat, RecordingWindow& window)
{
    if (!validRecordSlot(slot))
        return false;
    if (CloseLogFiles(slot, false, window) == -1)
        return false;
    WindowRecord& rec = WindowRecords(slot);
    RecordingState& s = stateOf(slot);
    QString kind = rawKind;

    rec.DataCollected = 0;
    if (!kind.isEmpty())
        rec.LogFiles[0].FilePath.clear();
    if (wantDat)
        rec.LogFiles[1].FilePath.clear();
    rec.LogFiles[1].Untitled = kTrue;

    const bool nameOnOpen = Val(GetSetting(QStringLiteral("App"), QStringLiteral("NameFilesOnOpen"), QString())) == 1;
    if (nameOnOpen && (kind.isEmpty() || kind == QLatin1String("raw"))) {
        bool wantRaw = !kind.isEmpty();
        QString chosen;
        if (chooseSaveNames(slot, window, QString(), 2, chosen, wantRaw, wantDat)) {
            // The full path is kept, so a later Save finds the folder the operator chose
            // whatever the current folder is by then.
            if (!wantRaw)
                kind.clear();
            if (wantRaw)
                rec.LogFiles[0].FilePath = ChangeExtension(chosen, QStringLiteral("raw"));
            if (wantDat)
                rec.LogFiles[1].FilePath = ChangeExtension(chosen, QStringLiteral("dat"));
            rec.LogFiles[1].Untitled = 0;
        }
    }

    // However the program ends, what was recorded is on the disk first.
    static bool syncAtQuit = false;
    if (!syncAtQuit && QCoreApplication::instance()) {
        syncAtQuit = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { SyncAllLogFiles(); });
    }

    const QString folder = GetTempFolder();
    // A state folder refused since start-up is told before recording goes elsewhere.
    TellTempFolderRefusal();
    const RecordingNames names = FreeRecordingNames(folder, InstanceNumber, slot);
    s.lock.take(names.lock); // without it the recording still runs; only a crash goes unreported
    s.names = names;
    s.rawKind = kind;
    s.window = &window;
    s.lastSyncMs = waitClock().nowMs();
    s.headerSize = {0, 0};
    s.copiedSize = {-1, -1};
    s.copiedTo = {};

    QStringList failures;
    const QDateTime now = QDateTime::currentDateTime();
    bool headerFailed = false;
    if (!kind.isEmpty()) {
        LogFileEntry& e = rec.LogFiles[0];
        e.TempFile = names.raw;
        if (s.files[0].create(names.raw, FileAccess::UserAlone)) {
            e.FileNumber = fileNumberFor(slot, 0);
            RawHeaderInfo info;
            info.fileKind = kind;
            info.instType = static_cast<InstrumentType>(rec.InstType);
            info.dataSource = dataSourceName(slot);
            const CalibrationDataClass& cal = rec.calibration();
            info.calSourceFile = cal.SourceFile();
            info.serial = cal.SerialNum;
            info.config = cal.ConfigNum;
            std::string header;
            WriteRawHeader(header, info, now);
            headerFailed |= !appendTo(slot, 0, QByteArrayView(header.data(), static_cast<qsizetype>(header.size())));
            s.headerSize[0] = s.files[0].size();
            LinkFor(slot).rawSink = [slot](const QByteArray& bytes) { WriteRawBytes(slot, bytes); };
        } else {
            failures << openError(names.raw, s.files[0].error());
            e.FileNumber = 0;
            e.FilePath.clear();
        }
    }
    if (wantDat && !headerFailed) {
        LogFileEntry& e = rec.LogFiles[1];
        e.TempFile = names.dat;
        if (s.files[1].create(names.dat, FileAccess::UserAlone)) {
            e.FileNumber = fileNumberFor(slot, 1);
            std::string header;
            WriteDatHeader(header, rec.calibration(), QString(), now);
            appendTo(slot, 1, QByteArrayView(header.data(), static_cast<qsizetype>(header.size())));
            s.headerSize[1] = s.files[1].size();
        } else {
            failures << openError(names.dat, s.files[1].error());
            e.FileNumber = 0;
            e.FilePath.clear();
        }
    }
    const bool anyOpen = rec.LogFiles[0].FileNumber != 0 || rec.LogFiles[1].FileNumber != 0;
    if (!anyOpen)
        s.lock.release();
    if (!failures.isEmpty()) {
        QString message = failures.join(QLatin1Char(' '));
        if (!anyOpen)
            message += QStringLiteral("  The folder ") + QDir::toNativeSeparators(folder)
                       + QStringLiteral(" does not accept the recording files, so nothing is recorded.");
        ShowError(message);
    }

    window.showRecordingControls(anyOpen, IsBrillon(rec.InstType));
    window.restartChart();
    window.enableWindowControls(true);
    window.setWindowCaption();
    return true;
}

int PrepareWindowForStart(int slot, RecordingWindow& window)
{
    if (!validRecordSlot(slot))
        return -1;
    const WindowRecord& rec = WindowRecords(slot);
    if (rec.LogFiles[0].FileNumber != 0 || rec.LogFiles[1].FileNumber != 0)
        return 1;
    return OpenLogFiles(slot, QStringLiteral("raw"), true, window) ? 1 : -1;
}

bool StartNewRecording(int slot, RecordingWindow& window)
{
    if (!validRecordSlot(slot))
        return false;
    if (CloseLogFiles(slot, false, window) == -1)
        return false;
    RemoveSavedRecordings();
    return OpenLogFiles(slot, QStringLiteral("raw"), true, window);
}

int CloseLogFiles(int slot, bool noQuestions, RecordingWindow& window)
{
    if (!validRecordSlot(slot))
        return 1;
    WindowRecord& rec = WindowRecords(slot);
    RecordingState& s = stateOf(slot);
    int result = 1;
    bool removeTemporary = false;
    const bool anyOpen = rec.LogFiles[0].FileNumber != 0 || rec.LogFiles[1].FileNumber != 0;
    if (noQuestions) {
        DialogResult = 0;
        removeTemporary = true;
    } else if (anyOpen) {
        const QString type = InstTypeName(static_cast<InstrumentType>(rec.InstType));
        if (rec.DataCollected != 0) {
            const int answer = AskUser(QStringLiteral("The graph contains unsaved data from ") + type
                                           + QLatin1Char(' ') + rec.SerialNumber
                                           + QStringLiteral(".  Save the data before proceeding?"),
                                       QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), 1, slot);
            if (answer == -1)
                return -1;
            // A save that was cancelled or did not copy everything leaves the recording open:
            // its data are still only in the temporary files, and Save As can still reach them.
            if (answer == 1 && SaveFileMenuCommand(slot, window) != 1)
                return -1;
            // Only the operator's "No" throws the recording away; after a save (or a failed
            // one) the temporary files stay where the messages said they are.
            removeTemporary = answer == 0;
        } else if (rec.State == 2 || rec.State == 3) {
            const int answer = AskUser(QStringLiteral("You are receiving data from the ") + type
                                           + QStringLiteral(". Is it OK to close the files now?"),
                                       QStringLiteral("Yes"), QString(), QStringLiteral("Cancel"), 1, slot);
            if (answer == -1)
                return -1;
            result = answer;
        }
    }

    // Files whose data are saved elsewhere stay until the next start or "New File", as the
    // message of a failed save promises; unsaved ones stay until the operator deals with them.
    const bool markSaved = anyOpen && !removeTemporary && savedElsewhere(slot);
    const bool datLoaded = !rec.LogFiles[1].FileName.isEmpty();
    rec.LogFiles[0].FileName.clear();
    rec.LogFiles[1].FileName.clear();
    rec.FileHeaderText.clear();
    QStringList unsynced;
    QString unsyncedWhy;
    for (int entry = 0; entry < 2; ++entry) {
        LogFileEntry& e = rec.LogFiles[static_cast<size_t>(entry)];
        if (e.FileNumber == 0)
            continue;
        RecordingFile& f = s.files[static_cast<size_t>(entry)];
        if (!f.close() && !removeTemporary) {
            // The disk did not confirm the last of the data: the file that is kept may miss it.
            unsynced << QDir::toNativeSeparators(f.path());
            unsyncedWhy = f.error();
        }
        if (removeTemporary && !e.TempFile.isEmpty())
            QFile::remove(e.TempFile);
        e.FilePath.clear();
        e.FileNumber = 0;
    }
    s.lock.release();
    // After the lock: a crash in between leaves the files unmarked, kept rather than removed.
    if (markSaved)
        MarkRecordingSaved(s.names);
    s.names = RecordingNames();
    s.rawKind.clear();
    s.window = nullptr;
    LinkFor(slot).rawSink = nullptr;

    rec.DataCollected = 0;
    window.showRecordingControls(false, false);
    window.enableWindowControls(false);
    window.setWindowCaption();
    if (!unsynced.isEmpty())
        window.reportLater(QStringLiteral("The disk did not confirm the last data written to ")
                           + unsynced.join(QStringLiteral(" and ")) + QStringLiteral(" (") + unsyncedWhy
                           + QStringLiteral("); the end of the recording may be missing from the file."));
    if (datLoaded) {
        rec.InstType = rec.calibration().DeviceType;
        window.loadedFileClosed();
    }
    return result;
}

int SaveFileMenuCommand(int slot, RecordingWindow& window)
{
    if (!validRecordSlot(slot))
        return -1;
    WindowRecord& rec = WindowRecords(slot);
    if (rec.LogFiles[1].Untitled != 0)
        return SaveAsMenuCommand(slot, window);
    std::vector<int> entries;
    LogFileEntry& raw = rec.LogFiles[0];
    if (raw.FileNumber != 0 && !raw.FilePath.isEmpty())
        entries.push_back(0);
    LogFileEntry& dat = rec.LogFiles[1];
    if (!dat.FilePath.isEmpty() && dat.FileNumber != 0)
        entries.push_back(1);
    // Until the files have their copies the data count as unsaved, and closing still asks.
    if (!entries.empty() && !saveEntries(slot, entries))
        return 0;
    if (!entries.empty()) {
        rec.DataCollected = 0;
        RememberSaveFolder(!dat.FilePath.isEmpty() ? dat.FilePath : raw.FilePath);
    }
    return 1;
}

int SaveAsMenuCommand(int slot, RecordingWindow& window)
{
    if (!validRecordSlot(slot))
        return -1;
    WindowRecord& rec = WindowRecords(slot);
    bool wantRaw = true;
    bool wantDat = true;
    QString chosen;
    const int kind = dataSourceKind(slot);
    if (!chooseSaveNames(slot, window, dataSourceName(slot), kind, chosen, wantRaw, wantDat))
        return -1;

    const auto exists = [](const QString& p) { return !p.isEmpty() && QFileInfo::exists(p); };
    // A temporary file counts only while its recording is open: one that a closed recording
    // left behind is not this window's to save, and naming it would copy nothing.
    const auto recording = [&rec](int entry) {
        const LogFileEntry& e = rec.LogFiles[static_cast<size_t>(entry)];
        return e.FileNumber != 0 && !e.TempFile.isEmpty() && QFileInfo::exists(e.TempFile);
    };
    if (!exists(rec.LogFiles[1].FileName) && !exists(rec.LogFiles[0].FileName) && !recording(0) && !recording(1)) {
        ShowError(QStringLiteral("No data loaded.  Cannot save any files."));
        return 0;
    }

    // Whatever the save writes beside the chosen names is recorded first, so that a start after
    // the program was killed half-way finds the earlier files or the whole new ones there and
    // nothing else the save made. A save that cannot be recorded is not begun.
    SaveJournal journal;
    if (!journal.open(QFileInfo(chosen).absolutePath())) {
        if (folderRefused(journal.errorNumber()) && kind == 2)
            saveFileErrorDialog(journal.errorNumber(), SystemErrorText(journal.errorNumber()), chosen,
                                rec.LogFiles[wantRaw ? 0 : 1].TempFile);
        else if (folderRefused(journal.errorNumber()))
            ShowError(QStringLiteral("Error") + numberWithBlank(journal.errorNumber()) + QStringLiteral(" (")
                      + SystemErrorText(journal.errorNumber()) + QStringLiteral(") occurred while saving ")
                      + WrapPathForMessage(chosen));
        else
            ShowError(journal.failureMessage());
        return 0;
    }
    bool saved = true;
    switch (kind) {
    case 0: {
        const QString loaded = rec.LogFiles[0].FileName;
        const QString rawTarget = ChangeExtension(chosen, QStringLiteral("raw"));
        // With both files wanted, the conversion is made aside and the two go in place together:
        // a .dat must never stand beside a .raw that could not be written (or the reverse). It is
        // written straight into a file of the save's own beside its name, on the disk it goes to,
        // so that it is never copied, and held open until it takes the name.
        const bool pair = wantDat && wantRaw && !IsSameFile(rawTarget, loaded);
        if (wantDat) {
            const QString target = ChangeExtension(chosen, QStringLiteral("dat"));
            ConversionOptions options = savingConversion(journal);
            std::shared_ptr<StagedFile> staged;
            if (pair) {
                staged = std::make_shared<StagedFile>(target, &journal);
                if (!staged->create()) {
                    tellSaveFailure(journal, staged->error(), staged->errorText(), target);
                    saved = false;
                    break;
                }
                options.outputHandle = staged->handle();
            }
            const ConversionResult r = ConvertRawToDat(loaded, target, rec.calibration(), options);
            if (!r.done())
                saved = false;
            if (!r.done() && r.status != ConversionStatus::Failed) // a failure was reported already
                ShowError(QStringLiteral("Error") + numberWithBlank(r.errorNumber) + QStringLiteral(" occurred while saving ")
                          + WrapPathForMessage(target));
            if (!r.done() && pair)
                break;
            if (pair) {
                QString error;
                int number = 0;
                QString failedDestination;
                if (!CopyFilesTogether({{loaded, rawTarget}, {QString(), target, staged}}, error, number,
                                       failedDestination, letEventsButInputRun, &journal)) {
                    tellSaveFailure(journal, number, error, failedDestination);
                    saved = false;
                    break;
                }
                rec.LogFiles[0].FileName = rawTarget;
                break;
            }
        }
        if (wantRaw) {
            if (!copyLoadedFile(rec.LogFiles[0], ChangeExtension(chosen, QStringLiteral("raw")), journal))
                saved = false;
        }
        break;
    }
    case 1: {
        if (wantDat) {
            if (!copyLoadedFile(rec.LogFiles[1], ChangeExtension(chosen, QStringLiteral("dat")), journal))
                saved = false;
        }
        break;
    }
    case 2: {
        // A save that fails leaves the recording named as before, so that the caption stays
        // true and "Save" asks for a name again rather than trying the failed one.
        const QString rawBefore = rec.LogFiles[0].FilePath;
        const QString datBefore = rec.LogFiles[1].FilePath;
        const int16_t untitledBefore = rec.LogFiles[1].Untitled;
        if (wantDat) {
            rec.LogFiles[1].FilePath = ChangeExtension(chosen, QStringLiteral("dat"));
            rec.LogFiles[1].Untitled = 0;
        } else {
            rec.LogFiles[1].FilePath.clear();
        }
        if (wantRaw) {
            rec.LogFiles[0].FilePath = ChangeExtension(chosen, rawExtension(slot));
            rec.LogFiles[1].Untitled = 0;
        }
        saved = SaveFileMenuCommand(slot, window) == 1;
        if (!saved) {
            rec.LogFiles[0].FilePath = rawBefore;
            rec.LogFiles[1].FilePath = datBefore;
            rec.LogFiles[1].Untitled = untitledBefore;
        }
        break;
    }
    default:
        break;
    }
    // A live recording's folder was remembered by its save.
    if (saved && (kind == 0 || kind == 1))
        RememberSaveFolder(chosen);
    window.setWindowCaption();
    return saved ? 1 : 0;
}

// ---- While recording -----------------------------------------------------------------------

bool IsRecording(int slot)
{
    if (!validRecordSlot(slot))
        return false;
    const RecordingState& s = stateOf(slot);
    return s.files[0].isOpen() || s.files[1].isOpen();
}

void WriteRawBytes(int slot, QByteArrayView bytes)
{
    if (validRecordSlot(slot))
        appendTo(slot, 0, bytes);
}

void WriteDatLine(int slot, const CalibratedSample& sample, InstrumentType type)
{
    if (!validRecordSlot(slot) || !stateOf(slot).files[1].isOpen())
        return;
    static std::string line;
    line.clear();
    WriteDatRecord(line, sample, type);
    appendTo(slot, 1, QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
}

void WriteDatText(int slot, QByteArrayView text)
{
    if (validRecordSlot(slot) && stateOf(slot).files[1].isOpen())
        appendTo(slot, 1, text);
}

void SyncLogFiles(int slot, bool force)
{
    if (!validRecordSlot(slot))
        return;
    RecordingState& s = stateOf(slot);
    if (!s.files[0].isOpen() && !s.files[1].isOpen())
        return;
    const qint64 now = waitClock().nowMs();
    if (!force && now - s.lastSyncMs < 1000 && now >= s.lastSyncMs)
        return;
    s.lastSyncMs = now;
    for (RecordingFile& f : s.files) {
        // The once-a-second sync runs beside the ticks; one asked for (stop, save, quit) waits.
        if (f.isOpen() && !(force ? f.sync() : f.syncSoon())) {
            recordingFailed(slot, f);
            return;
        }
    }
}

QString EndRecordingOnPortLoss(int slot)
{
    if (!validRecordSlot(slot) || !IsRecording(slot))
        return QString();
    RecordingState& s = stateOf(slot);
    RecordingWindow& window = s.window ? *s.window : defaultWindow();
    const QStringList kept = endKeepingFiles(slot);
    s.window = nullptr;
    window.showRecordingControls(false, false);
    window.setWindowCaption();
    if (kept.isEmpty())
        return QString();
    return QStringLiteral("The recording was closed; what it recorded is kept in ") + kept.join(QStringLiteral(" and "))
           + QLatin1Char('.');
}

void SyncAllLogFiles()
{
    for (int slot = 0; slot < kRecordSlots; ++slot)
        SyncLogFiles(slot, true);
}

RecordingFile& LogFileFor(int slot, int entry)
{
    const int s = validRecordSlot(slot) ? slot : kRecordSlots - 1;
    return stateOf(s).files[entry == 0 ? 0 : 1];
}

} // namespace qm
