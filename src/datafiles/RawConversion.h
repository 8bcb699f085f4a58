#pragma once
// Conversion of a recorded raw file, without showing it: into a calibrated processed data file
// (".dat") or into a decimal raw-count file (".dec"). Both read the raw file line by line in
// fixed-size pieces, so memory does not grow with the file, and both can be stopped through
// DialogResult (the progress window's Stop button sets it to -1).
#include "acquisition/CalValues.h"
#include "foundation/InstrumentTypes.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace qm {

class CalibrationDataClass;
class SaveJournal;

enum class ConversionStatus {
    Done,    // ran to the end of the raw file; the output is complete
    Stopped, // stopped through DialogResult; the output holds the lines written until then (an
             // abandoned conversion left no output behind)
    Failed,  // a file could not be opened, read or written; no output was left behind
};

struct ConversionResult {
    ConversionStatus status = ConversionStatus::Done;
    // For a failure to open a file, the system's error number (errno); 0 otherwise. What the
    // old Integer-returning callers test.
    int errorNumber = 0;
    // The text reported for a failure (already shown through the interaction interface).
    QString message;
    qint64 linesRead = 0;
    qint64 recordsWritten = 0;
    qint64 bytesRead = 0;

    bool done() const { return status == ConversionStatus::Done; }
};

struct ConversionOptions {
    // Let pending window events run every 300 lines (so that a Stop button can be pressed).
    bool letEventsRun = false;
    // What lets them run; when empty, the wait helper's yield (every pending event).
    std::function<void()> eventPump;
    // Drive the progress window (the caller opens and closes it).
    bool showProgress = false;
    // A conversion's own stop request. When given, the conversion ends as soon as it reads true
    // and leaves DialogResult alone; when null, DialogResult == -1 stops it.
    const std::atomic<bool>* cancel = nullptr;
    // A request to end at once and leave nothing, whatever keepStoppedOutput says (the program
    // told by a signal to end): read after every line and once more before the output is put in
    // place. A signal handler may set it. Null when there is none.
    const std::atomic<bool>* abandon = nullptr;
    // Show a failure in the error window. A conversion on a worker thread only returns it.
    bool reportErrors = true;
    // After a stop, whether what was written replaces the output file. When false a stopped
    // conversion leaves any earlier file of that name as it was.
    bool keepStoppedOutput = true;
    // The journal of the save the conversion is part of: the hidden name the output is written
    // under until it is complete is recorded there before it exists, so that a start after a
    // crash removes what a conversion cut short left.
    SaveJournal* journal = nullptr;
    // An output file the caller made and holds open (a save's file written beside its
    // destination, StagedFile): the conversion writes into it from its start and leaves it, open
    // and where it is, for the caller to put in place, rather than writing a file of its own
    // beside the output and renaming it. The output's name then names the file in the checks
    // and the messages. -1 when there is none.
    int outputHandle = -1;
};

// What a calibrated conversion takes from the calibration and the processing parameters, worked
// out once on the interface thread so that the conversion itself reads no shared state.
struct PreparedDatConversion {
    InstrumentType type = TypeUnknown;
    CalibrationValues values;
    bool includeBeta = false; // BbPrefs.IncludeBetaInDatFiles
    std::string header;       // the processed file's header through "[Data]"
};

// The calibrated conversion of rawPath with cal, the parameters in force and the creation date.
PreparedDatConversion PrepareDatConversion(const QString& rawPath, const CalibrationDataClass& cal,
                                           const QDateTime& now);

// Decodes and calibrates every data line of rawPath with cal and writes the processed data file
// datPath (replacing it). The header names rawPath as the data source. A line that is not data
// (header lines, replies, text, lines with a bad checksum, a last line without its line end) is
// skipped. Refuses to write over its own input. Failures are shown in the error window and
// returned.
ConversionResult ConvertRawToDat(const QString& rawPath, const QString& datPath,
                                 const CalibrationDataClass& cal, const ConversionOptions& options = {});
// The same with what was prepared beforehand; safe on any thread with a cancel token and
// without progress, events or error windows.
ConversionResult ConvertRawToDat(const QString& rawPath, const QString& datPath,
                                 const PreparedDatConversion& prepared, const ConversionOptions& options);

// Decodes every data line of rawPath without calibration and writes the raw-count file
// outputPath. The instrument type comes from the raw file (ProbeDataFileType). Safe on any
// thread under the same conditions as above.
ConversionResult ConvertRawToCsv(const QString& rawPath, const QString& outputPath, bool includeHousekeeping,
                                 const ConversionOptions& options = {});

// Whether two names lead to the same file (through links as well). A name that does not exist
// is compared by its absolute, cleaned path.
bool IsSameFile(const QString& a, const QString& b);

// The output of converting rawPath into folder with the extension ("dat", "dec"): the folder
// followed by the raw file's base name and the extension. An empty folder is the current
// folder, which leaves the name without a folder.
QString ConvertedFileName(const QString& rawPath, const QString& folder, const QString& extension);

// The clashes of a batch: for every raw file whose output would replace one of the batch's
// inputs (or one of otherInputs, such as the calibration file), or the output of an earlier
// raw file of the batch, one message naming both. Empty when the batch is safe to run. Each
// name is looked up once, so a batch of thousands takes a moment; letEventsRun, when given, is
// called every few names so that the caller's message loop keeps being served meanwhile.
QStringList BatchOutputProblems(const QStringList& rawPaths, const QString& folder, const QString& extension,
                                const QStringList& otherInputs = {},
                                const std::function<void()>& letEventsRun = {});

// What two names of one file have in common: for an existing file its device and inode, else
// its absolute path with its folder resolved. Empty for an empty name.
QString FileIdentity(const QString& path);

// Reads a file's lines in fixed-size pieces. Lines end at LF, CR or CR LF; a line longer than
// the piece size cannot be a record and is skipped whole. Positions are 64-bit.
class RawLineReader {
public:
    explicit RawLineReader(QIODevice& device, qsizetype pieceSize = 1 << 20);
    ~RawLineReader();
    RawLineReader(const RawLineReader&) = delete;
    RawLineReader& operator=(const RawLineReader&) = delete;

    // The next line without its line end; false at the end of the input or on a read error.
    // The view stays valid until the next call.
    bool next(std::string_view& line);
    // Whether the line last returned had a line end. A raw file's writer ends every line, so the
    // text after the last line end is a line the recording lost the rest of (a hang-up can
    // drop the bytes still unread): its readers take no record from it.
    bool lineEnded() const { return lineEnded_; }
    bool readError() const { return readError_; }
    // Bytes of the input consumed so far (through the end of the last line returned).
    qint64 position() const { return bufStart_ + begin_; }
    qint64 skippedLongLines() const { return skippedLong_; }

private:
    bool fill();
    QIODevice& device_;
    char* buf_;
    qsizetype cap_;    // the piece as it is now
    qsizetype maxCap_; // the piece size asked for
    qsizetype begin_ = 0;
    qsizetype end_ = 0;
    qint64 bufStart_ = 0; // input offset of buf_[0]
    qint64 skippedLong_ = 0;
    bool eof_ = false;
    bool readError_ = false;
    bool skipping_ = false; // inside an over-long line
    bool afterCr_ = false;  // the last line ended in CR: an LF right after it belongs to it
    bool lineEnded_ = true;
};

} // namespace qm
