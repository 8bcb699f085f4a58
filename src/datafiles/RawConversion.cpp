#include "datafiles/RawConversion.h"

#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/RecordClock.h"
#include "calibration/ProcessingParams.h"
#include "calibration/CalibrationData.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/OperatorText.h"
#include "foundation/PathUtils.h"
#include "datafiles/DataFileSniffer.h"
#include "datafiles/RecordingFiles.h"
#include "datafiles/SaveJournal.h"
#include "datafiles/saving/TakingName.h"
#include "foundation/Interaction.h"
#include "foundation/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

// ---- Line reader -------------------------------------------------------------------------

RawLineReader::RawLineReader(QIODevice& device, qsizetype pieceSize)
    : device_(device), buf_(nullptr), cap_(pieceSize), maxCap_(pieceSize)
{
    // The piece starts small and grows towards its full size only when a line does not fit: the
    // longest line taken stays the full size, while the records of a long file are read
    // 128 KB at a time. A smaller piece stays in the processor's cache, and a fresh process
    // pays for every page of a buffer the first time it touches it (a megabyte costs several
    // milliseconds on a virtual machine). A short input needs no more room than itself and one
    // byte to see its end.
    constexpr qsizetype kFirstPiece = 128 * 1024;
    cap_ = std::min(pieceSize, kFirstPiece);
    if (!device.isSequential()) {
        constexpr qint64 kSmallest = 4096;
        const qint64 rest = std::max<qint64>(device.size() - device.pos(), 0) + 1;
        cap_ = static_cast<qsizetype>(std::min<qint64>(std::max(rest, kSmallest), cap_));
    }
    buf_ = new char[static_cast<size_t>(cap_)];
}

RawLineReader::~RawLineReader()
{
    delete[] buf_;
}

bool RawLineReader::fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buf_, buf_ + begin_, static_cast<size_t>(end_ - begin_));
        bufStart_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == cap_ && cap_ < maxCap_) {
        const qsizetype grown = std::min(cap_ * 2, maxCap_);
        char* bigger = new char[static_cast<size_t>(grown)];
        std::memcpy(bigger, buf_, static_cast<size_t>(end_));
        delete[] buf_;
        buf_ = bigger;
        cap_ = grown;
    }
    if (end_ == cap_) {
        // A whole piece without a line end: no record is that long. Drop it and skip the rest
        // of the line.
        if (!skipping_)
            ++skippedLong_;
        skipping_ = true;
        bufStart_ += end_;
        end_ = 0;
    }
    const qint64 n = device_.read(buf_ + end_, cap_ - end_);
    if (n < 0) {
        readError_ = true;
        eof_ = true;
        return false;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<qsizetype>(n);
    return true;
}

bool RawLineReader::next(std::string_view& line)
{
    for (;;) {
        if (begin_ == end_) {
            if (!fill() && begin_ == end_)
                return false;
            continue;
        }
        if (afterCr_) {
            afterCr_ = false;
            if (buf_[begin_] == '\n') {
                ++begin_;
                continue;
            }
        }
        const char* start = buf_ + begin_;
        const auto avail = static_cast<size_t>(end_ - begin_);
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
        const size_t crSpan = lf ? static_cast<size_t>(lf - start) : avail;
        const char* cr = static_cast<const char*>(std::memchr(start, '\r', crSpan));
        const char* term = cr ? cr : lf;
        if (term) {
            const auto len = static_cast<size_t>(term - start);
            afterCr_ = (*term == '\r');
            begin_ += static_cast<qsizetype>(len) + 1;
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            line = std::string_view(start, len);
            lineEnded_ = true;
            return true;
        }
        // No line end in what is buffered.
        if (eof_) {
            begin_ = end_;
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            line = std::string_view(start, avail);
            lineEnded_ = false;
            return true;
        }
        // Read more; at the end of the input the rest becomes the last line above.
        fill();
    }
}

// ---- Helpers -----------------------------------------------------------------------------

namespace {

constexpr qsizetype kFlushBytes = 256 * 1024;
constexpr int kLinesPerEventRun = 300;

// The progress bar counts whole 128-byte blocks, as it always has.
qint64 blockPosition(qint64 pos)
{
    return (pos / 128) * 128;
}

// An output that appears only when it is complete: written beside the target under a
// temporary name and moved into place by commit. A failure leaves any earlier file of that name
// untouched. Unlike QSaveFile it does not force the data to the disk before the rename: a
// converted file can always be made again, and the wait would cost a large part of a
// conversion's time. A file the caller made beside the target and holds open (a save's) is
// written into as it is and left to the caller to put in place.
struct Output {
    QFile file;
    std::string buffer;
    QString path;
    QString tempPath;
    bool opened = false;
    bool held = false; // written into the caller's open file, which stays as it is
    // The folder the output goes into, held from the start (the journal's, when it holds it), and
    // the names there: a folder renamed while the conversion runs is still the one written in.
    HeldFolder ownFolder;
    int folder = -1;
    QByteArray targetName;
    QByteArray tempName;
    dev_t device = 0; // the file made under tempName
    ino_t inode = 0;

    // The operator's own link in the target's place is followed, as every save follows it.
    explicit Output(const QString& p) : path(SaveTargetOf(p)) {}
    ~Output()
    {
        if (opened)
            discard();
    }

    // Opens the file written beside the target; 0 or the system's error number. It takes the
    // mode of a file it replaces, else the usual one.
    int open(SaveJournal* journal, int handle)
    {
        if (handle >= 0) {
            held = true;
            opened = file.open(handle, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
            return opened ? 0 : EBADF;
        }
        if (journal && journal->holds(path, targetName)) {
            folder = journal->folderHandle();
        } else {
            targetName = QFile::encodeName(QFileInfo(path).fileName());
            if (const int error = ownFolder.open(QFileInfo(path).absolutePath()))
                return error;
            folder = ownFolder.handle();
        }
        // The mode of the very file replaced: a link still in the target's place (another
        // user's) is replaced as it is, and where it leads is never looked at.
        int mode = -1;
        struct stat st {};
        if (::fstatat(folder, targetName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            mode = static_cast<int>(st.st_mode & 0777);
        int error = EEXIST;
        for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
            tempPath = journal ? journal->stagingName(path) : StagingNameBeside(path);
            // A name the journal could not record is not made.
            if (tempPath.isEmpty())
                return journal->errorNumber() != 0 ? journal->errorNumber() : EIO;
            tempName = QFile::encodeName(QFileInfo(tempPath).fileName());
            error = create(mode);
            if (error != 0 && journal)
                journal->creationFailed(tempPath, error);
        }
        opened = error == 0;
        struct stat made {};
        if (opened && ::fstat(file.handle(), &made) == 0) {
            device = made.st_dev;
            inode = made.st_ino;
        }
        if (opened && journal && !journal->made(tempPath, file.handle()))
            return journal->errorNumber() != 0 ? journal->errorNumber() : EIO;
        return error;
    }

    // A new file under the hidden name, never replacing one; 0 or the system's error number.
    int create(int mode)
    {
        int fd;
        do {
            fd = ::openat(folder, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode < 0 ? 0666 : 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno;
        if ((mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)
            || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            const int error = errno != 0 ? errno : EIO;
            ::close(fd);
            RemoveNameIn(folder, tempName);
            return error;
        }
        return 0;
    }

    // Whether the hidden name is still the file made (a plain file, not followed through a link):
    // anyone who may write in the folder could have put another file under it meanwhile. Asked
    // while the file is open, so that its inode cannot have gone to another file.
    bool isWritten() const
    {
        struct stat st {};
        return folder >= 0 && ::fstatat(folder, tempName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
               && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
    }

    bool flush()
    {
        // A write the system cut short (the disk full, the file at the largest size allowed) is
        // taken up again where it stopped: the call that fails then says why.
        const char* p = buffer.data();
        qint64 left = static_cast<qint64>(buffer.size());
        while (left > 0) {
            const qint64 n = file.write(p, left);
            if (n <= 0)
                return false;
            p += n;
            left -= n;
        }
        buffer.clear();
        return true;
    }

    // Puts the written file in place of the target; journal, when given, records what the save
    // sets aside on a file system that cannot exchange names.
    bool commit(QString& why, SaveJournal* journal)
    {
        if (!flush() || !file.flush()) {
            why = file.errorString();
            return false;
        }
        if (held) {
            file.close();
            opened = false;
            return true;
        }
        TakeOutcome outcome;
        if (LookAtName(folder, tempName).what == NameLook::Nothing) {
            why = TakeFailureText(TakeName::HiddenGone, path, tempPath, outcome)
                      .replace(QStringLiteral(" the save "), QStringLiteral(" the conversion "));
            return false;
        }
        if (!isWritten()) {
            why = QFile::decodeName(tempName) + QStringLiteral(" was replaced by another file while the conversion ran");
            return false;
        }
        // Exchanged with the earlier file in one step: a failure leaves the earlier file.
        if (const int error = RecordTakingTargetName(journal, tempPath, FileId{quint64(device), quint64(inode), true}, path)) {
            why = SystemErrorText(error);
            return false;
        }
        TakeName taken = TakeTargetNameIn(folder, file.handle(), tempName, targetName, true, outcome);
        if (taken == TakeName::CannotExchange)
            taken = TakeTargetNameSettingAside(file.handle(), tempPath, path, journal, outcome);
        if (taken != TakeName::Done) {
            // What another put under either name is theirs: it stays.
            if (taken == TakeName::Swapped || taken == TakeName::Replaced || taken == TakeName::HiddenGone) {
                file.close();
                opened = false;
            }
            why = TakeFailureText(taken, path, tempPath, outcome)
                      .replace(QStringLiteral(" while the save ran"), QStringLiteral(" while the conversion ran"));
            return false;
        }
        if (journal)
            journal->allPlaced();
        // Everything reached the system with the flush: closing can add no failure.
        file.close();
        opened = false;
        return true;
    }

    // Drops what was written so far; the target keeps whatever it held before. The hidden name
    // goes only while it is the file made: what another user put there is theirs.
    void discard()
    {
        if (!held && isWritten())
            RemoveNameIn(folder, tempName);
        file.close();
        opened = false;
    }
};

ConversionResult failure(const QString& message, int errorNumber, const ConversionOptions& options)
{
    ConversionResult r;
    r.status = ConversionStatus::Failed;
    r.errorNumber = errorNumber;
    r.message = message;
    if (options.reportErrors)
        ShowError(message);
    return r;
}

ConversionResult failure(const QString& message, const ConversionOptions& options)
{
    return failure(message, 0, options);
}

// Opens the input and the output as the conversions need them, with the messages they report.
// Returns a failed result, already shown, when either cannot be used; its number is the
// system's for why (a clash the conversion refuses itself counts as an invalid argument).
ConversionResult openFiles(const QString& rawPath, QFile& in, Output& out, const ConversionOptions& options)
{
    const auto cannotOpen = [&](const QString& name, int error) {
        return failure(QStringLiteral("Error opening ") + name + QStringLiteral(": ") + WithFullStop(SystemErrorText(error)),
                       error, options);
    };
    if (const int error = OpenForReading(in, rawPath))
        return cannotOpen(rawPath, error);
    if (IsSameFile(rawPath, out.path)) {
        in.close();
        return failure(QStringLiteral("The output file ") + out.path + QStringLiteral(" would replace its own input ")
                       + rawPath + QStringLiteral("; nothing was converted."), EINVAL, options);
    }
    const QFileInfo target(out.path);
    if (target.exists() && target.isDir()) {
        in.close();
        return cannotOpen(out.path, EISDIR);
    }
    if (target.exists() && (!target.isFile() || !target.isWritable())) {
        in.close();
        return failure(QStringLiteral("Error opening ") + out.path + QStringLiteral(": ")
                       + (target.isFile() ? WithFullStop(SystemErrorText(EACCES)) : QStringLiteral("it is not a file.")),
                       target.isFile() ? EACCES : EINVAL, options);
    }
    if (const int error = out.open(options.journal, options.outputHandle)) {
        in.close();
        return cannotOpen(out.path, error);
    }
    return ConversionResult{};
}

// When the bar moves besides every 300th line: after each written record, or after every line.
enum class ProgressSteps { AfterRecords, AfterLines };

// The shared loop of both conversions. perLine(line) appends what the line gives and says
// whether it wrote a record.
template <typename PerLine>
ConversionResult runConversion(const QString& rawPath, QFile& in, Output& out, const ConversionOptions& options,
                               ProgressSteps steps, PerLine perLine)
{
    ConversionResult r;
    // Only a conversion that shows progress talks to the interface.
    Interaction* uiPtr = options.showProgress ? &interaction() : nullptr;
    const qint64 size = in.size();
    // The bar only changes in whole blocks; a value it already shows is not set again.
    qint64 shown = 0;
    auto showPosition = [&](qint64 pos) {
        const qint64 value = blockPosition(pos);
        if (value != shown) {
            shown = value;
            uiPtr->progressSetValue(value);
        }
    };
    if (options.showProgress) {
        uiPtr->progressSetRange(0, size + 128);
        uiPtr->progressSetValue(0);
    }
    RawLineReader reader(in);
    std::string_view line;
    bool stopped = false;
    bool writeFailed = false;
    // Only a Stop pressed during this conversion ends it: a cancel left over from an earlier
    // question must not cut the file short. A conversion with its own token leaves the shared
    // answer alone.
    if (!options.cancel)
        DialogResult = 1;
    auto abandoned = [&] { return options.abandon && options.abandon->load(std::memory_order_relaxed); };
    auto stopRequested = [&] {
        return abandoned() || (options.cancel ? options.cancel->load(std::memory_order_relaxed) : DialogResult == -1);
    };
    while (reader.next(line)) {
        ++r.linesRead;
        if (r.linesRead % kLinesPerEventRun == 0) {
            if (options.showProgress)
                showPosition(reader.position());
            if (options.letEventsRun) {
                if (options.eventPump)
                    options.eventPump();
                else
                    waitClock().yield(0);
            }
        }
        // A last line without its line end was cut short: what is left of it may still decode,
        // into a record of wrong values.
        const bool wrote = reader.lineEnded() && perLine(line);
        if (wrote)
            ++r.recordsWritten;
        if (options.showProgress && (wrote || steps == ProgressSteps::AfterLines))
            showPosition(reader.position());
        if (static_cast<qsizetype>(out.buffer.size()) >= kFlushBytes && !out.flush()) {
            writeFailed = true;
            break;
        }
        if (stopRequested()) {
            stopped = true;
            break;
        }
    }
    r.bytesRead = reader.position();
    if (reader.readError()) {
        out.discard();
        return failure(QStringLiteral("Error reading ") + rawPath + QStringLiteral(": ") + in.errorString()
                       + QStringLiteral("; no output was written."), options);
    }
    // A conversion that a signal may abandon holds the ending signals from its last look at the
    // request to its output's rename: a signal then comes either before (nothing is written) or
    // once the file is in place (the conversion is done), never in between.
    struct EndingSignalsHeld {
        sigset_t before {};
        bool held = false;
        explicit EndingSignalsHeld(bool hold)
        {
            if (!hold)
                return;
            sigset_t ending;
            ::sigemptyset(&ending);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
                ::sigaddset(&ending, signal);
            held = ::pthread_sigmask(SIG_BLOCK, &ending, &before) == 0;
        }
        ~EndingSignalsHeld()
        {
            if (held)
                ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    } signalsHeld(options.abandon != nullptr);
    if ((stopped && !options.keepStoppedOutput) || abandoned()) {
        out.discard();
        r.status = ConversionStatus::Stopped;
        return r;
    }
    QString why;
    if (writeFailed || !out.commit(why, options.journal)) {
        if (writeFailed)
            why = out.file.errorString();
        out.discard();
        return failure(QStringLiteral("Error writing ") + out.path + QStringLiteral(": ") + why
                       + QStringLiteral("; the file was not written."), options);
    }
    if (options.showProgress)
        uiPtr->progressSetValue(size + 128);
    r.status = stopped ? ConversionStatus::Stopped : ConversionStatus::Done;
    return r;
}

} // namespace

// ---- Conversions -------------------------------------------------------------------------

PreparedDatConversion PrepareDatConversion(const QString& rawPath, const CalibrationDataClass& cal,
                                           const QDateTime& now)
{
    PreparedDatConversion p;
    p.type = cal.DeviceType;
    WriteDatHeader(p.header, cal, rawPath, now);
    // The calibration's values and the processing parameters are taken once for the file.
    p.values = MakeCalibrationValues(cal, SigmaParams, BbPrefs);
    p.includeBeta = BbPrefs.IncludeBetaInDatFiles;
    return p;
}

ConversionResult ConvertRawToDat(const QString& rawPath, const QString& datPath, const CalibrationDataClass& cal,
                                 const ConversionOptions& options)
{
    return ConvertRawToDat(rawPath, datPath, PrepareDatConversion(rawPath, cal, QDateTime::currentDateTime()),
                           options);
}

ConversionResult ConvertRawToDat(const QString& rawPath, const QString& datPath,
                                 const PreparedDatConversion& prepared, const ConversionOptions& options)
{
    QFile in(rawPath);
    Output out(datPath);
    ConversionResult opened = openFiles(rawPath, in, out, options);
    if (opened.status == ConversionStatus::Failed)
        return opened;

    const InstrumentType type = prepared.type;
    const bool beta = prepared.includeBeta;
    out.buffer += prepared.header;
    CalibratedSample sample{};
    return runConversion(rawPath, in, out, options, ProgressSteps::AfterRecords, [&](std::string_view line) {
        if (!DecodeAndCalibrate(line, prepared.values, sample, type))
            return false;
        ApplyRecordTime(sample);
        WriteDatRecord(out.buffer, sample, type, beta);
        return true;
    });
}

ConversionResult ConvertRawToCsv(const QString& rawPath, const QString& outputPath, bool includeHousekeeping,
                                 const ConversionOptions& options)
{
    QString fileType;
    QString serial;
    const InstrumentType type = ProbeDataFileType(rawPath, fileType, serial);
    QFile in(rawPath);
    Output out(outputPath);
    ConversionResult opened = openFiles(rawPath, in, out, options);
    if (opened.status == ConversionStatus::Failed)
        return opened;

    WriteCsvHeadings(out.buffer, type, includeHousekeeping);
    ConversionSample state{};
    return runConversion(rawPath, in, out, options, ProgressSteps::AfterLines, [&](std::string_view line) {
        const size_t before = out.buffer.size();
        WriteCsvRecord(out.buffer, line, type, includeHousekeeping, state);
        return out.buffer.size() != before;
    });
}

// ---- File identity and names -------------------------------------------------------------

bool IsSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    std::error_code ec;
    const std::filesystem::path pa(a.toStdString());
    const std::filesystem::path pb(b.toStdString());
    if (std::filesystem::exists(pa, ec) && std::filesystem::exists(pb, ec)) {
        const bool same = std::filesystem::equivalent(pa, pb, ec);
        if (!ec)
            return same;
    }
    const QString ca = QDir::cleanPath(QFileInfo(a).absoluteFilePath());
    const QString cb = QDir::cleanPath(QFileInfo(b).absoluteFilePath());
#ifdef Q_OS_WIN
    return ca.compare(cb, Qt::CaseInsensitive) == 0;
#else
    return ca == cb;
#endif
}

QString ConvertedFileName(const QString& rawPath, const QString& folder, const QString& extension)
{
    const QString name = GetBaseName(rawPath) + QLatin1Char('.') + extension;
    return folder.isEmpty() ? name : AddBackslash(folder) + name;
}

QString FileIdentity(const QString& path)
{
    if (path.isEmpty())
        return QString();
#ifdef Q_OS_UNIX
    // Every name of an existing file (links, "..", another spelling of its folder) meets in
    // its device and inode.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("@%1:%2").arg(static_cast<qulonglong>(st.st_dev)).arg(static_cast<qulonglong>(st.st_ino));
#else
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical.toLower();
#endif
    // A file still to be written: its folder resolved when that exists, so that two names of
    // one folder give one output.
    const QFileInfo fi(path);
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    QString key = folder.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : folder + QLatin1Char('/') + fi.fileName();
#ifdef Q_OS_WIN
    key = key.toLower();
#endif
    return key;
}

QStringList BatchOutputProblems(const QStringList& rawPaths, const QString& folder, const QString& extension,
                                const QStringList& otherInputs, const std::function<void()>& letEventsRun)
{
    // One look at the file system per name, and hash sets to compare: the check grows with the
    // batch, not with its square.
    constexpr int kEventsEvery = 64;
    int looked = 0;
    auto identity = [&](const QString& path) {
        if (letEventsRun && ++looked % kEventsEvery == 0)
            letEventsRun();
        return FileIdentity(path);
    };
    QHash<QString, QString> inputs; // identity -> the first input of that identity
    for (const QStringList* list : {&rawPaths, &otherInputs}) {
        for (const QString& input : *list) {
            const QString id = identity(input);
            if (!id.isEmpty() && !inputs.contains(id))
                inputs.insert(id, input);
        }
    }
    QStringList problems;
    QHash<QString, int> outputs; // identity -> the raw file whose output it is
    for (int i = 0; i < rawPaths.size(); ++i) {
        const QString& raw = rawPaths[i];
        const QString output = ConvertedFileName(raw, folder, extension);
        const QString id = identity(output);
        const auto input = inputs.constFind(id);
        if (input != inputs.constEnd()) {
            problems << QStringLiteral("Converting ") + raw + QStringLiteral(" would replace its input ") + *input
                            + QStringLiteral(" with ") + output + QLatin1Char('.');
        }
        const auto earlier = outputs.constFind(id);
        if (earlier != outputs.constEnd()) {
            problems << QStringLiteral("Converting ") + raw + QStringLiteral(" would replace the output of ")
                            + rawPaths[*earlier] + QStringLiteral(" (") + output + QStringLiteral(").");
        } else {
            outputs.insert(id, i);
        }
    }
    return problems;
}

} // namespace qm
