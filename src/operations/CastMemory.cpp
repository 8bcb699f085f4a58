#include "operations/CastMemory.h"

#include "datafiles/DataFileFormats.h"
#include "datafiles/RecordingFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/FileDialogs.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/OperatorText.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/LiveRecording.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qm {

namespace {


CastMemoryHost& quietHost()
{
    static CastMemoryHost h;
    return h;
}

// The recording-window services of a data window that shows nothing; the data window's own are
// used through CastMemoryHost::closeRecording when it has one.
RecordingWindow& quietRecordingWindow()
{
    static RecordingWindow w;
    return w;
}

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

// Replaces a file that the operator agreed to overwrite: recording files are never created over
// an existing one. A folder under the name is said to be one; any other file that stands in the
// way is told in the system's words ("the existing file cannot be replaced (Permission denied)").
bool createReplacing(RecordingFile& file, const QString& path, QString& error)
{
    if (QFileInfo(path).isDir()) {
        error = QStringLiteral("a folder has that name");
        return false;
    }
    QFile existing(path);
    if (existing.exists() && !existing.remove()) {
        error = QStringLiteral("the existing file cannot be replaced (") + existing.errorString() + QLatin1Char(')');
        return false;
    }
    if (!file.create(path)) {
        error = file.error();
        return false;
    }
    return true;
}

} // namespace

static std::function<int(int)>& recordingCloser()
{
    static std::function<int(int)> closer;
    return closer;
}

// ---- Host defaults ---------------------------------------------------------------------------

CastMemoryHost::~CastMemoryHost() = default;
void CastMemoryHost::changed() {}
void CastMemoryHost::directoryLoaded() {}
int CastMemoryHost::closeRecording(int slot)
{
    if (recordingCloser())
        return recordingCloser()(slot);
    return CloseLogFiles(slot, false, quietRecordingWindow());
}

void SetCastRecordingCloser(std::function<int(int slot)> closer) { recordingCloser() = std::move(closer); }
bool CastMemoryHost::pickFolder(const QString& start, QString& chosen)
{
    return interaction().pickFolder(QStringLiteral("Select the folder for downloaded casts"), start, chosen);
}
void CastMemoryHost::beep() {}

// ---- Texts -----------------------------------------------------------------------------------

QString ShortCastsMessage(const QList<int>& casts, const QList<qint64>& received, const QList<qint64>& sizes)
{
    QStringList lines;
    for (qsizetype i = 0; i < casts.size(); ++i)
        lines << QStringLiteral("Cast %1 ended after %2 of the %3 records its directory lists.")
                     .arg(casts[i])
                     .arg(received.value(i))
                     .arg(sizes.value(i));
    const bool one = casts.size() == 1;
    lines << (one ? QStringLiteral("Its files hold what arrived; it stays selected so that it can be downloaded again.")
                  : QStringLiteral("Their files hold what arrived; they stay selected so that they can be downloaded again."));
    return lines.join(QLatin1Char('\n'));
}

// ---- The window ------------------------------------------------------------------------------

CastMemory::CastMemory(int slot, CastMemoryHost* host) : slot_(slot), host_(host ? host : &quietHost())
{
    if (slot_ < 0 || slot_ >= kWindowSlots)
        slot_ = 0;
    shown_.title = InstTypeName(WindowRecords(slot_).InstType) + QStringLiteral(" Logged Data");
}

CastMemory::~CastMemory()
{
    if (op_ != Operation::None)
        abort();
}

void CastMemory::changed() { host_->changed(); }

void CastMemory::showDirectoryStatus(const QString& text, bool bold)
{
    shown_.status = text;
    shown_.statusBold = bold;
    directoryStatus_ = text;
    directoryStatusBold_ = bold;
}

bool CastMemory::holdLine(LineOperation op)
{
    lease_.end();
    const auto stopDownloadOrDeletion = [this] {
        cancel();
        return op_ == Operation::None;
    };
    const auto stopLoad = [this] {
        stopDirectory();
        return true;
    };
    const bool directory = op == LineOperation::CastDirectory || op == LineOperation::CastErase;
    lease_ = LinkFor(slot_).owner().begin(op, directory ? std::function<bool()>(stopLoad)
                                                        : std::function<bool()>(stopDownloadOrDeletion));
    if (!lease_)
        ShowError(LineRefusal(slot_, LineAction::LongOperation));
    return bool(lease_);
}

qint64 CastMemory::now() const { return waitClock().nowMs(); }

bool CastMemory::portOpen() const { return LinkFor(slot_).portOpen(); }

void CastMemory::enableTransferControls(bool enable)
{
    shown_.refreshEnabled = enable;
    shown_.closeEnabled = enable;
    shown_.clearEnabled = enable;
    shown_.selectAllEnabled = enable;
    shown_.datEnabled = enable;
    shown_.fileNameEnabled = enable;
    shown_.browseEnabled = enable;
    shown_.transferEnabled = true;
    shown_.transferCaption = enable ? QStringLiteral("Download") : QStringLiteral("Stop");
}

int CastMemory::firstSelectedFrom(int row) const
{
    for (int i = std::max(0, row); i < static_cast<int>(shown_.rows.size()); ++i)
        if (shown_.rows[static_cast<size_t>(i)].selected)
            return i;
    return -1;
}

// ---- Opening and the directory -------------------------------------------------------------

void CastMemory::open()
{
    if (!holdLine(LineOperation::CastDirectory))
        return;
    SendInstCommand(InstCommand::Dir, slot_, QString());
    load();
}

void CastMemory::load()
{
    // The load holds the line until the directory is in; a caller that sent a request for it
    // (a DIR, an erasure) has taken the line already.
    if (!lease_ && !holdLine(LineOperation::CastDirectory))
        return;
    const WindowRecord& rec = WindowRecords(slot_);
    loadStartMs_ = now();
    shown_.memStatus.clear();
    shown_.progressValue = 0;
    shown_.progressMaximum = 30;
    shown_.rows.clear();
    // The folder proposed once per window; a folder typed or browsed to stays through Load
    // Directory and an erasure.
    if (!fileNameSet_) {
        shown_.fileName = StartFolder(LastSaveFolder);
        fileNameSet_ = true;
    }
    shown_.heading.clear();
    shown_.datChecked = Val(GetSetting(QStringLiteral("App"), QStringLiteral("DownloadDAT"), QStringLiteral("1"))) != 0;
    shown_.title = InstTypeName(rec.InstType) + QStringLiteral(" Logged Data");
    // Lines of an earlier listing never count as coming after this one's heading.
    headerFound_ = false;
    listingEnded_ = false;
    pollActive_ = true;
    pollDirectory();
    shown_.busy = pollActive_;
    if (rec.InstType == TypeHarrier2)
        shown_.clearCaption = QStringLiteral("Delete");
    shown_.timeText.clear();
    changed();
}

void CastMemory::pollDirectory()
{
    if (!pollActive_)
        return;
    WindowRecord& rec = WindowRecords(slot_);
    const double elapsed = static_cast<double>(now() - loadStartMs_) / 1000.0;
    if (elapsed >= 1 && rec.DirectoryComplete != 0) {
        shown_.busy = false;
        shown_.progressValue = 0;
        showDirectoryStatus(QStringLiteral(" Loaded"), false);
        pollActive_ = false;
        rec.Downloading = 0;
        rec.State = StateStopped;
        lease_.end();
        changed();
        host_->directoryLoaded();
        return;
    }
    showDirectoryStatus(DirectoryLoadingText(elapsed), true);
    if (elapsed * 1000 > kDirectoryTimeoutMs) {
        shown_.progressValue = 0;
        shown_.busy = false;
        // The poll goes on for a late listing, but nothing holds the line for it any more.
        lease_.end();
    }
    // The memory-status line ends the listing: what an instrument that samples sends after it
    // stays in the queue until the load is reported, and is never listed.
    while (!listingEnded_ && rec.DirectoryLines.size() > 0) {
        const DirectoryLine line = ClassifyDirectoryLine(rec.DirectoryLines.GetNext());
        if (line.kind == DirectoryLineKind::Record) {
            continue;
        } else if (line.kind == DirectoryLineKind::Heading) {
            shown_.heading = line.text;
            headerFound_ = true;
        } else if (line.kind == DirectoryLineKind::MemoryStatus) {
            rec.DirectoryComplete = kTrue;
            shown_.memStatus = QLatin1Char(' ') + line.text;
            listingEnded_ = true;
            break;
        } else if (headerFound_) {
            shown_.rows.push_back({CastRowText(line.text), false, false});
        }
    }
    changed();
}

void CastMemory::refreshClicked()
{
    if (op_ != Operation::None)
        return;
    if (!holdLine(LineOperation::CastDirectory))
        return;
    SendInstCommand(InstCommand::Dir, slot_, QString());
    load();
}

void CastMemory::stopDirectory()
{
    if (!pollActive_ && !lease_)
        return;
    pollActive_ = false;
    shown_.busy = false;
    shown_.progressValue = 0;
    showDirectoryStatus(QStringLiteral(" Stopped"), false);
    if (op_ == Operation::None)
        lease_.end();
    changed();
}

// ---- The list and the file controls --------------------------------------------------------

void CastMemory::selectAllClicked()
{
    for (CastRow& r : shown_.rows)
        r.selected = true;
    if (!shown_.rows.empty())
        shown_.transferEnabled = true;
    changed();
}

void CastMemory::setRowSelected(int row, bool selected)
{
    if (row < 0 || row >= static_cast<int>(shown_.rows.size()))
        return;
    shown_.rows[static_cast<size_t>(row)].selected = selected;
    if (op_ == Operation::None)
        shown_.transferEnabled = true;
    changed();
}

void CastMemory::setSelection(const std::vector<bool>& selected)
{
    bool any = false;
    for (size_t i = 0; i < shown_.rows.size(); ++i) {
        const bool on = i < selected.size() && selected[i];
        any = any || on != shown_.rows[i].selected;
        shown_.rows[i].selected = on;
    }
    if (!any)
        return;
    if (op_ == Operation::None)
        shown_.transferEnabled = true;
    changed();
}

void CastMemory::browseClicked()
{
    QString folder;
    // A base name without an existing folder of its own starts the picker where files go by
    // default, never at the file-system root.
    const QString typed = GetFolder(shown_.fileName);
    const QString start = FolderExists(typed) ? AddBackslash(typed) : StartFolder(LastSaveFolder);
    if (!host_->pickFolder(start, folder) || folder.isEmpty())
        return;
    // A name prefix typed after the folder survives the change of folder.
    shown_.fileName = AddBackslash(folder) + GetBaseName(shown_.fileName);
    changed();
}

void CastMemory::setFileName(const QString& text)
{
    shown_.fileName = text;
    fileNameSet_ = true;
}

void CastMemory::setDatChecked(bool checked) { shown_.datChecked = checked; }

void CastMemory::cancel()
{
    if (op_ != Operation::None)
        cancelRequested_ = true;
}

bool CastMemory::closeClicked()
{
    pollActive_ = false;
    if (op_ == Operation::None)
        lease_.end();
    if (op_ == Operation::Download) {
        // The window goes once the instrument has stopped and the cast's files hold its last
        // records.
        cancel();
        return false;
    }
    if (op_ != Operation::None)
        abort();
    return true;
}

// ---- Download --------------------------------------------------------------------------------

void CastMemory::transferClicked()
{
    WindowRecord& rec = WindowRecords(slot_);
    if (op_ == Operation::Download || rec.Downloading != 0 || rec.State == StateDownloading) {
        // A second click only stops the transfer that runs; it never starts another.
        cancel();
        return;
    }
    if (op_ != Operation::None)
        return;

    // Rows without a cast number are never requested; with nothing else selected there is
    // nothing to ask the instrument for.
    bool anyCast = false;
    for (const CastRow& r : shown_.rows)
        anyCast = anyCast || (r.selected && CastNumberOfRow(r.text) != 0);
    if (!anyCast) {
        for (CastRow& r : shown_.rows)
            r.selected = false;
        changed();
        ShowError(QStringLiteral("No cast is selected.  Select one or more casts to download."));
        return;
    }

    if (rec.State == StateStarting || rec.State == StateSampling) {
        ShowError(QStringLiteral("Downloading cannot begin if the instrument is already sending data.  Use the Stop "
                                 "command before proceeding."));
        return;
    }
    if (rec.State != StateStopped && rec.State != StateNoData) {
        ShowError(QStringLiteral("Be sure the sensor is connected, awake and stopped before downloading."));
        return;
    }
    const QString base = shown_.fileName;
    if (!FolderExists(GetFolder(base))) {
        ShowError(QStringLiteral("The file path could not be found.  Specify a valid path."));
        return;
    }

    // A processed file needs a calibration; an empty one would fill it with meaningless values.
    wantDat_ = shown_.datChecked;
    if (wantDat_ && (rec.CalLoaded == 0 || !rec.Cal)) {
        ShowError(QStringLiteral("No calibration is loaded for this instrument, so no calibrated (.dat) files can be "
                                 "made.  Only the raw files will be stored."));
        wantDat_ = false;
    }

    totalSize_ = 0;
    int rawCount = 0, datCount = 0;
    QString lastRaw, lastDat;
    for (const CastRow& r : shown_.rows) {
        if (!r.selected)
            continue;
        const QString n = QString::number(CastNumberOfRow(r.text));
        totalSize_ += CastSizeOfRow(r.text);
        if (FileExists(base + n + QStringLiteral(".raw"))) {
            ++rawCount;
            lastRaw = GetFileName(base + n + QStringLiteral(".raw"));
        }
        if (wantDat_ && FileExists(base + n + QStringLiteral(".dat"))) {
            ++datCount;
            lastDat = GetFileName(base + n + QStringLiteral(".dat"));
        }
    }
    const QString question = OverwriteQuestion(rawCount, lastRaw, datCount, lastDat);
    if (!question.isEmpty() &&
        AskUser(question, QStringLiteral("Yes"), QString(), QStringLiteral("Cancel"), -1) != 1)
        return;
    // The question let the message loop run: the state may have changed meanwhile.
    if (op_ != Operation::None)
        return;
    // The download supersedes a directory load of this window; anything else on the line
    // refuses it.
    if (!holdLine(LineOperation::CastDownload))
        return;

    // A directory load the download supersedes is over for good: it no longer loads. What an
    // earlier transfer left on the status line was its own result, never this one's.
    statusBefore_ = pollActive_ ? QStringLiteral(" Stopped") : directoryStatus_;
    statusBoldBefore_ = pollActive_ ? false : directoryStatusBold_;
    pollActive_ = false;
    shown_.busy = true;
    enableTransferControls(false);
    if (totalSize_ > 1)
        shown_.progressMaximum = totalSize_;
    shown_.progressValue = 0;
    shownCount_ = 0;
    shown_.timeText.clear();
    startMs_ = -1;
    lastShownMs_ = 0;
    shortCasts_.clear();
    failure_.clear();
    cancelRequested_ = false;
    stopSent_ = false;
    firstCast_ = true;
    for (CastRow& r : shown_.rows)
        if (r.selected && CastNumberOfRow(r.text) == 0)
            r.selected = false; // a row without a cast number is never requested
    op_ = Operation::Download;
    changed();
    beginNextCast(0);
}

void CastMemory::beginNextCast(int fromRow)
{
    WindowRecord& rec = WindowRecords(slot_);
    if (cancelRequested_) {
        finishDownload(End::Cancelled);
        return;
    }
    const int row = firstSelectedFrom(fromRow);
    if (row < 0) {
        finishDownload(shortCasts_.empty() ? End::Complete : End::Incomplete);
        return;
    }
    row_ = row;
    const QString& text = shown_.rows[static_cast<size_t>(row)].text;
    cast_ = CastNumberOfRow(text);
    castSize_ = CastSizeOfRow(text);
    shown_.status = QStringLiteral("Transferring Cast ") + QString::number(cast_);
    shown_.statusBold = false; // only a loading directory is shown in bold
    changed();

    // Before the first request nothing was asked of the instrument: the click simply ends, and
    // the status line no longer claims a transfer but reads what it read before.
    const auto endBeforeFirstRequest = [this] {
        op_ = Operation::None;
        lease_.end();
        shown_.busy = false;
        shown_.status = statusBefore_;
        shown_.statusBold = statusBoldBefore_;
        enableTransferControls(true);
        changed();
    };
    const int closed = host_->closeRecording(slot_);
    // The question let the message loop run: the transfer may have been ended meanwhile.
    if (op_ != Operation::Download)
        return;
    if (closed != 1 || cancelRequested_) {
        if (firstCast_)
            endBeforeFirstRequest();
        else
            finishDownload(End::Cancelled);
        return;
    }
    QString openError;
    if (!openCastFiles(cast_, openError)) {
        // A later cast whose file cannot be made ends the transfer as after any cast. Either way
        // the window is stopped and ready before the message opens: it never shows a transfer
        // running behind a message that says there is none.
        if (firstCast_) {
            endBeforeFirstRequest();
            ShowError(openError);
        } else {
            failure_ = openError;
            finishDownload(End::Incomplete);
        }
        return;
    }
    SaveSetting(QStringLiteral("App"), QStringLiteral("DownloadDAT"), shown_.datChecked ? QStringLiteral("1")
                                                                                        : QStringLiteral("0"));
    if (!SendInstCommand(InstCommand::Download, slot_, QString::number(cast_))) {
        failure_ = QStringLiteral("The request for cast %1 could not be sent: the instrument is not connected.").arg(cast_);
        finishDownload(End::Incomplete);
        return;
    }
    firstCast_ = false;
    rec.Downloading = kTrue;
    rec.CastComplete = 0;
    lastCount_ = 0;
    phase_ = Phase::Requesting;
    phaseStartMs_ = now();
}

bool CastMemory::openCastFiles(int cast, QString& message)
{
    WindowRecord& rec = WindowRecords(slot_);
    const QString base = shown_.fileName + QString::number(cast);
    const QDateTime when = QDateTime::currentDateTime();

    LogFileEntry& raw = rec.LogFiles[0];
    LogFileEntry& dat = rec.LogFiles[1];
    castRawPath_ = base + QStringLiteral(".raw");
    castDatPath_ = wantDat_ ? base + QStringLiteral(".dat") : QString();
    raw.FilePath = castRawPath_;
    // The cast's files are the operator's own: nothing may take them for temporary files.
    raw.TempFile.clear();
    dat.TempFile.clear();
    rec.RecordsReceived = 0;

    QString error;
    RecordingFile& rawFile = LogFileFor(slot_, 0);
    if (!createReplacing(rawFile, castRawPath_, error)) {
        message = QStringLiteral("Error opening ") + nativePath(castRawPath_) + QStringLiteral(": ") + WithFullStop(error);
        raw.FilePath.clear();
        raw.FileNumber = 0;
        return false;
    }
    raw.FileNumber = static_cast<int16_t>(slot_ * 2 + 1);
    RawHeaderInfo info;
    info.fileKind = QStringLiteral("raw");
    info.instType = rec.InstType;
    info.dataSource = rec.SerialNumber;
    if (rec.Cal) {
        info.calSourceFile = rec.Cal->SourceFile();
        info.serial = rec.Cal->SerialNum;
        info.config = rec.Cal->ConfigNum;
    }
    std::string header;
    WriteRawHeader(header, info, when);
    if (!rawFile.append(QByteArrayView(header.data(), static_cast<qsizetype>(header.size())))) {
        message = QStringLiteral("Error opening ") + nativePath(castRawPath_) + QStringLiteral(": ")
                  + WithFullStop(rawFile.error());
        closeCastFiles();
        raw.FilePath.clear();
        return false;
    }

    if (wantDat_) {
        dat.FilePath = castDatPath_;
        RecordingFile& datFile = LogFileFor(slot_, 1);
        bool ok = createReplacing(datFile, castDatPath_, error);
        if (ok) {
            dat.FileNumber = static_cast<int16_t>(slot_ * 2 + 2);
            header.clear();
            WriteDatHeader(header, *rec.Cal, QStringLiteral("Instrument Cast ") + QString::number(cast), when);
            ok = datFile.append(QByteArrayView(header.data(), static_cast<qsizetype>(header.size())));
            if (!ok)
                error = datFile.error();
        }
        if (!ok) {
            message = QStringLiteral("Error opening ") + nativePath(castDatPath_) + QStringLiteral(": ") + WithFullStop(error);
            closeCastFiles();
            raw.FilePath.clear();
            dat.FilePath.clear();
            return false;
        }
    }
    // From here the tick writes every byte received to the raw file, and the record loop every
    // calibrated record to the processed file.
    const int slot = slot_;
    LinkFor(slot_).rawSink = [slot](const QByteArray& bytes) { WriteRawBytes(slot, bytes); };
    return true;
}

bool CastMemory::castFilesOpen() const
{
    return LogFileFor(slot_, 0).isOpen() && (castDatPath_.isEmpty() || LogFileFor(slot_, 1).isOpen());
}

void CastMemory::closeCastFiles()
{
    WindowRecord& rec = WindowRecords(slot_);
    LinkFor(slot_).rawSink = nullptr;
    for (int entry = 0; entry < 2; ++entry) {
        RecordingFile& f = LogFileFor(slot_, entry);
        if (f.isOpen())
            f.close();
        rec.LogFiles[static_cast<size_t>(entry)].FileNumber = 0;
    }
    rec.DataCollected = 0;
}

void CastMemory::step()
{
    if (inStep_ || op_ == Operation::None)
        return;
    inStep_ = true;
    switch (phase_) {
    case Phase::Requesting:
    case Phase::Receiving:
    case Phase::Draining:
    case Phase::Stopping:
        stepDownload();
        break;
    case Phase::DeleteWaiting:
        stepDeleteWaiting();
        break;
    case Phase::ClearLogPrompt:
    case Phase::ClearLogSettle:
        stepClearLog();
        break;
    case Phase::Idle:
        break;
    }
    inStep_ = false;
}

void CastMemory::stepDownload()
{
    switch (phase_) {
    case Phase::Requesting:
        stepRequesting();
        break;
    case Phase::Receiving:
        stepReceiving();
        break;
    case Phase::Draining:
        stepDraining();
        break;
    case Phase::Stopping:
        stepStopping();
        break;
    default:
        break;
    }
}

void CastMemory::stepRequesting()
{
    WindowLink& link = LinkFor(slot_);
    if (!portOpen()) {
        finishDownload(End::PortLost);
        return;
    }
    if (cancelRequested_) {
        endOfCast(true);
        return;
    }
    if (link.OutgoingText.isEmpty()) {
        phase_ = Phase::Receiving;
        phaseStartMs_ = now();
        lastActivityMs_ = phaseStartMs_;
        lastActivitySeen_ = WindowRecords(slot_).LastActivityTime;
        return;
    }
    if (link.readWithoutStallSince(phaseStartMs_) > kRequestLimitMs) {
        failure_ = QStringLiteral("The request for cast %1 did not leave for the instrument within %2 seconds.")
                       .arg(cast_)
                       .arg(kRequestLimitMs / 1000);
        finishDownload(End::Incomplete);
    }
}

void CastMemory::stepReceiving()
{
    WindowRecord& rec = WindowRecords(slot_);
    if (!portOpen()) {
        finishDownload(End::PortLost);
        return;
    }
    if (!castFilesOpen()) {
        // The folder stopped taking data; the recording said so and kept what was written.
        finishDownload(End::Incomplete);
        return;
    }
    if (cancelRequested_) {
        endOfCast(true);
        return;
    }
    const qint64 t = now();
    const WindowLink& link = LinkFor(slot_);
    if (rec.LastActivityTime != lastActivitySeen_) {
        lastActivitySeen_ = rec.LastActivityTime;
        lastActivityMs_ = t;
    } else if (link.readWithoutStallSince(std::max(lastActivityMs_, link.lastInputMs)) > kSilenceLimitMs
               && rec.CastComplete == 0) {
        // Silence is what the port delivered while it was read: after the program stood still,
        // what the instrument sent meanwhile still waits to be read, and counts when it is.
        failure_ = QStringLiteral("The instrument sent nothing for %1 seconds during cast %2; the transfer was stopped.")
                       .arg(kSilenceLimitMs / 1000)
                       .arg(cast_);
        shortCasts_.push_back({cast_, rec.RecordsReceived, castSize_});
        beginStopping(End::Incomplete);
        return;
    }

    const qint64 received = rec.RecordsReceived;
    if (received != 0 && startMs_ < 0) {
        startMs_ = t;
        lastShownMs_ = t + 5000;
    }
    if (received > lastCount_ + 10) {
        shownCount_ += received - lastCount_;
        lastCount_ = received;
        if (shown_.progressMaximum >= shownCount_)
            shown_.progressValue = shownCount_;
        const qint64 remainingMs = shownCount_ > 0 ? (totalSize_ - shownCount_) * (t - startMs_) / shownCount_ : 0;
        if (t > lastShownMs_ + 1000) {
            lastShownMs_ = t;
            if (t > startMs_ + 10000)
                shown_.timeText = RemainingTimeText(remainingMs);
        }
        shown_.status = CastProgressText(cast_, received, castSize_);
        changed();
    }
    if (rec.CastComplete != 0)
        endOfCast(false);
}

void CastMemory::endOfCast(bool cancelled)
{
    WindowRecord& rec = WindowRecords(slot_);
    qint64 accounted = rec.RecordsReceived;
    // A cast written whole into its files: their folder is where files go from now on, as
    // after any save (a folder typed in the base file name included).
    if (!cancelled && rec.CastComplete != 0 && castFilesOpen())
        RememberSaveFolder(castRawPath_);
    if (!cancelled && rec.CastComplete != 0) {
        if (rec.RecordsReceived >= castSize_) {
            accounted = castSize_;
            shown_.rows[static_cast<size_t>(row_)].selected = false;
        } else {
            // Marked as ended, yet short of what the directory lists: it stays selected.
            shortCasts_.push_back({cast_, rec.RecordsReceived, castSize_});
        }
    }
    shownCount_ += accounted - lastCount_;
    lastCount_ = accounted;
    changed();
    if (cancelled) {
        beginStopping(End::Cancelled);
        return;
    }
    phase_ = Phase::Draining;
    phaseStartMs_ = now();
}

void CastMemory::stepDraining()
{
    const WindowRecord& rec = WindowRecords(slot_);
    if (!portOpen()) {
        finishDownload(End::PortLost);
        return;
    }
    // The rest of the cast's text (its end marker line) still reaches the raw file, also when
    // the operator has pressed Stop meanwhile: the cast is whole.
    if (rec.InputActive != 0 && LinkFor(slot_).readWithoutStallSince(phaseStartMs_) <= kDrainLimitMs)
        return;
    closeCastFiles();
    if (cancelRequested_) {
        finishDownload(End::Cancelled);
        return;
    }
    beginNextCast(row_ + 1);
}

void CastMemory::queueStop(bool atOnce)
{
    WindowLink& link = LinkFor(slot_);
    if (!link.portOpen())
        return;
    const QByteArray stop = CommandWordLower(InstCommand::Interrupt, WindowRecords(slot_).InstType).toLatin1() + '\r';
    if (!atOnce || !link.writeAtOnce(stop))
        link.queueOutput(stop);
}

void CastMemory::beginStopping(End end, bool stopAtOnce)
{
    WindowRecord& rec = WindowRecords(slot_);
    stoppingEnd_ = end;
    queueStop(stopAtOnce);
    stopSent_ = true;
    // The instrument's confirmation ("Stopped") puts the state back to 4; until then the
    // records it finishes still arrive as a download's.
    rec.State = StateStopPending;
    phase_ = Phase::Stopping;
    phaseStartMs_ = now();
    stopLeftMs_ = -1;
    lastActivityMs_ = phaseStartMs_;
    lastActivitySeen_ = rec.LastActivityTime;
    shown_.status = QStringLiteral("Stopping");
    shown_.transferEnabled = false;
    changed();
}

bool CastMemory::stepStopping()
{
    WindowRecord& rec = WindowRecords(slot_);
    if (!portOpen()) {
        finishDownload(End::PortLost);
        return true;
    }
    const qint64 t = now();
    const WindowLink& link = LinkFor(slot_);
    if (rec.LastActivityTime != lastActivitySeen_) {
        lastActivitySeen_ = rec.LastActivityTime;
        lastActivityMs_ = t;
    }
    if (stopLeftMs_ < 0 && link.OutgoingText.isEmpty())
        stopLeftMs_ = t;
    // Confirmed, with the confirmation's line complete; or nothing for a while since the stop
    // left; or, whatever the instrument does, the limit. Both times count only while the port
    // was read: the confirmation may be waiting in it after the program stood still.
    const bool confirmed = rec.State == StateStopped && rec.InputActive == 0;
    const bool quiet = stopLeftMs_ >= 0
                       && link.readWithoutStallSince(std::max({lastActivityMs_, stopLeftMs_, link.lastInputMs})) >= kStopQuietMs;
    if (!confirmed && !quiet && link.readWithoutStallSince(phaseStartMs_) < kStopLimitMs)
        return false;
    // The cast's end may have crossed the stop: a cast that arrived whole counts as downloaded.
    if (rec.CastComplete != 0 && rec.RecordsReceived >= castSize_ && row_ >= 0 &&
        row_ < static_cast<int>(shown_.rows.size()))
        shown_.rows[static_cast<size_t>(row_)].selected = false;
    finishDownload(stoppingEnd_);
    return true;
}

void CastMemory::finishDownload(End end, bool stopAtOnce)
{
    WindowRecord& rec = WindowRecords(slot_);
    closeCastFiles();
    if (end != End::PortLost && !stopSent_)
        queueStop(stopAtOnce);
    stopSent_ = false;
    op_ = Operation::None;
    phase_ = Phase::Idle;
    lease_.end();
    shown_.busy = false;
    shown_.timeText.clear();
    enableTransferControls(true);
    shown_.progressValue = 0;
    rec.Downloading = 0;
    rec.CastComplete = 0;
    if (end != End::PortLost && portOpen())
        rec.State = StateStopped;
    switch (end) {
    case End::Complete:
        shown_.status = QStringLiteral("Transfer Complete");
        break;
    case End::Cancelled:
        shown_.status = QStringLiteral("Transfer Cancelled");
        break;
    case End::Incomplete:
        shown_.status = QStringLiteral("Transfer Incomplete");
        break;
    case End::PortLost:
        // The data window tells the operator about the lost line once; the window says it too.
        shown_.status = QStringLiteral("Connection lost; transfer incomplete");
        break;
    }
    changed();

    // Messages come last: they let the message loop run, and the transfer is over by then.
    QStringList messages;
    if (!failure_.isEmpty())
        messages << failure_;
    if (!shortCasts_.empty() && end != End::PortLost) {
        QList<int> casts;
        QList<qint64> received, sizes;
        for (const ShortCast& s : shortCasts_) {
            casts << s.cast;
            received << s.received;
            sizes << s.size;
        }
        messages << ShortCastsMessage(casts, received, sizes);
    }
    failure_.clear();
    shortCasts_.clear();
    if (!messages.isEmpty())
        ShowError(messages.join(QLatin1Char('\n')));
}

void CastMemory::abort(bool stopAtOnce)
{
    if (op_ == Operation::Download) {
        if (aborting_)
            return;
        cancelRequested_ = true;
        failure_.clear();
        shortCasts_.clear();
        if (!portOpen()) {
            finishDownload(End::PortLost);
            return;
        }
        const bool midCast = phase_ == Phase::Requesting || phase_ == Phase::Receiving;
        if (inStep_ || !(midCast || phase_ == Phase::Draining || phase_ == Phase::Stopping)) {
            // No cast is under way, or a step further down the stack let the message loop run
            // and cannot be stepped from here: the transfer ends at once.
            finishDownload(End::Cancelled, stopAtOnce);
            return;
        }
        if (midCast)
            beginStopping(End::Cancelled, stopAtOnce);
        // The window or the program is going: the stop settles here, the data window's
        // serial-input tick receiving the last records meanwhile.
        aborting_ = true;
        inStep_ = true;
        waitUntil(
            [this] {
                stepDownload();
                return op_ != Operation::Download;
            },
            kStopLimitMs + kDrainLimitMs);
        inStep_ = false;
        aborting_ = false;
        if (op_ == Operation::Download)
            finishDownload(End::Cancelled);
    } else if (op_ == Operation::Delete) {
        cancelRequested_ = true;
        WindowRecord& rec = WindowRecords(slot_);
        if (rec.State == StateDeletePending)
            rec.State = StateNoData;
        finishDelete(false);
    }
}

// ---- Erasure -----------------------------------------------------------------------------------

void CastMemory::clearClicked()
{
    const WindowRecord& rec = WindowRecords(slot_);
    if (op_ == Operation::Delete) {
        // "Stop" ends the deletion whose confirmation is awaited; at other moments of a
        // deletion a click is ignored.
        if (rec.State == StateDeletePending)
            cancel();
        return;
    }
    if (op_ != Operation::None)
        return;
    if (rec.InstType == TypeHarrier2)
        clearHarrier();
    else
        clearOtherTypes();
}

void CastMemory::clearOtherTypes()
{
    for (CastRow& r : shown_.rows)
        r.selected = true;
    changed();
    host_->beep();
    const QString question = QStringLiteral("Do you really wish to erase all the data stored in the ")
                             + InstTypeName(WindowRecords(slot_).InstType) + QStringLiteral("'s memory?");
    if (AskUser(question, QStringLiteral("Erase"), QStringLiteral("No"), QString(), 0) != 1)
        return;
    if (op_ != Operation::None)
        return;
    // Held until the new directory is in: the instrument's prompt is answered meanwhile.
    if (!holdLine(LineOperation::CastErase))
        return;
    // The instrument asks for a typed confirmation; the reply parser gives it and asks for the
    // new directory, which the poll started here shows.
    SendInstCommand(InstCommand::ClearLogCommand, slot_, QString());
    WindowRecords(slot_).DirectoryComplete = 0;
    load();
}

void CastMemory::clearHarrier()
{
    int selected = 0;
    int castNumber = 0;
    for (const CastRow& r : shown_.rows) {
        if (r.selected) {
            ++selected;
            castNumber = CastNumberOfRow(r.text);
        }
    }
    if (selected == 0) {
        AskUser(QStringLiteral("Select one or more casts to delete."), QStringLiteral("OK"), QString(), QString(), 1);
        return;
    }
    const int total = static_cast<int>(shown_.rows.size());
    const QString question = DeleteCastsQuestion(selected, total, castNumber);
    if (AskUser(question, QStringLiteral("Delete"), QStringLiteral("Don't Delete"), QString(), 0) != 1)
        return;
    if (op_ != Operation::None)
        return;
    if (!holdLine(LineOperation::CastDelete))
        return;
    deleteAll_ = selected == total;
    savedClearCaption_ = shown_.clearCaption;
    shown_.clearCaption = QStringLiteral("Stop");
    shown_.refreshEnabled = false;
    shown_.selectAllEnabled = false;
    shown_.transferEnabled = false;
    shown_.busy = true;
    cancelRequested_ = false;
    op_ = Operation::Delete;
    changed();
    deleteNext(0);
}

void CastMemory::deleteNext(int fromRow)
{
    if (cancelRequested_) {
        finishDelete(portOpen());
        return;
    }
    const int row = firstSelectedFrom(fromRow);
    if (row < 0) {
        // Every selected cast is deleted: with all of them gone, the log and its counter are
        // cleared as well.
        if (deleteAll_) {
            LinkFor(slot_).fReportErrors = false;
            LinkFor(slot_).queueOutput(CommandWord(InstCommand::ClearLogCommand).toLatin1() + '\r');
            phase_ = Phase::ClearLogPrompt;
            phaseStartMs_ = now();
            sentAtMs_ = -1;
            return;
        }
        finishDelete(true);
        return;
    }
    row_ = row;
    deletingCast_ = CastNumberOfRow(shown_.rows[static_cast<size_t>(row)].text);
    if (!SendInstCommand(InstCommand::DelCast, slot_, QLatin1Char(' ') + QString::number(deletingCast_))) {
        finishDelete(false);
        return;
    }
    phase_ = Phase::DeleteWaiting;
    phaseStartMs_ = now();
}

void CastMemory::stepDeleteWaiting()
{
    WindowRecord& rec = WindowRecords(slot_);
    if (!portOpen()) {
        finishDelete(false);
        return;
    }
    if (rec.State != StateDeletePending) {
        CastRow& r = shown_.rows[static_cast<size_t>(row_)];
        r.selected = false;
        r.deleted = true;
        changed();
        deleteNext(row_ + 1);
        return;
    }
    if (cancelRequested_) {
        rec.State = StateNoData;
        finishDelete(true);
        return;
    }
    if (now() - phaseStartMs_ > kDeleteLimitMs) {
        rec.State = StateNoData;
        failure_ = QStringLiteral("The instrument did not confirm the deletion of cast %1 within %2 seconds.  No "
                                  "further casts were deleted.")
                       .arg(deletingCast_)
                       .arg(kDeleteLimitMs / 1000);
        finishDelete(true);
    }
}

void CastMemory::stepClearLog()
{
    if (!portOpen()) {
        finishDelete(false);
        return;
    }
    // Each wait counts from the moment its text has left the port: at one character a tick,
    // "CLEARLOG" alone takes longer than the pause the instrument needs for its prompt.
    WindowLink& link = LinkFor(slot_);
    const qint64 t = now();
    if (!link.OutgoingText.isEmpty() && t - phaseStartMs_ <= kRequestLimitMs) {
        sentAtMs_ = -1;
        return;
    }
    if (sentAtMs_ < 0)
        sentAtMs_ = t;
    const qint64 waited = t - sentAtMs_;
    if (phase_ == Phase::ClearLogPrompt) {
        if (waited < kClearLogAnswerMs)
            return;
        link.queueOutput(CommandWord(InstCommand::Y).toLatin1() + '\r');
        phase_ = Phase::ClearLogSettle;
        phaseStartMs_ = t;
        sentAtMs_ = -1;
        return;
    }
    if (waited < kClearLogSettleMs)
        return;
    finishDelete(true);
}

void CastMemory::finishDelete(bool reload)
{
    LinkFor(slot_).fReportErrors = true;
    op_ = Operation::None;
    phase_ = Phase::Idle;
    lease_.end();
    shown_.clearCaption = savedClearCaption_.isEmpty() ? shown_.clearCaption : savedClearCaption_;
    shown_.clearEnabled = true;
    shown_.selectAllEnabled = true;
    shown_.transferEnabled = true;
    shown_.refreshEnabled = true;
    shown_.busy = false;
    changed();
    if (reload && portOpen())
        refreshClicked();
    const QString message = failure_;
    failure_.clear();
    if (!message.isEmpty())
        ShowError(message);
}

} // namespace qm
