#pragma once
// Converting many raw files at once on every core. The runner works apart from any window: it
// checks the batch on the interface thread, converts the files on a pool of worker threads, each
// with its own stop request, and hands each file's result back to the interface thread in the
// order of the list. A worker never shows a window, answers a question or drives the progress
// window; everything it needs from the calibration and the processing parameters is worked out
// before it starts.
#include "datafiles/RawConversion.h"
#include "foundation/InstrumentTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

class CalibrationDataClass;

enum class BatchJobStatus {
    Waiting,   // not finished yet
    Done,      // converted completely
    Stopped,   // stopped (or never started) by Stop; an earlier output of that name is untouched
    Refused,   // not converted: another kind of file, or another instrument than the calibration's
    Failed,    // a file could not be opened, read or written; nothing was left behind
    NoRecords, // written, but no line of the file could be decoded into a record
};

struct BatchJobResult {
    BatchJobStatus status = BatchJobStatus::Waiting;
    QString message; // why it was not done (names the file)
    qint64 recordsWritten = 0;
    qint64 bytesRead = 0;
};

struct BatchRequest {
    QStringList sources;        // the raw files, in list order
    QString destinationFolder;  // where the outputs go
    bool calibrated = true;     // ".dat" with the calibration; else ".dec" raw counts
    bool includeHousekeeping = false;
    int threads = 0;            // 0: QThread::idealThreadCount()
};


// Why a source may not be converted as asked ("" when it may): a processed data file or a
// calibration-workbench file rather than a raw file, or, for a calibrated file, one of another
// instrument type or another unit than the calibration (calType, calSerial). The file's type is
// returned through fileType. Safe on any thread.
QString BatchRefusal(const QString& source, bool calibrated, InstrumentType calType, const QString& calSerial,
                     InstrumentType* fileType = nullptr);

// Whether a raw-count file of this type holds decoded records (Brillon and Raptor families).
bool HasRawCountColumns(InstrumentType type);

class BatchConverter : public QObject {
    Q_OBJECT
public:
    explicit BatchConverter(QObject* parent = nullptr);
    ~BatchConverter() override;

    // The problems that forbid the batch before anything is written: an output that would
    // replace a source (or the calibration file), or one output shared by two sources. Empty
    // when it may run.
    static QStringList Clashes(const BatchRequest& request, const QString& calibrationFile = QString(),
                               const std::function<void()>& letEventsRun = {});

    // Clashes, remembered: when the batch is clear, start() of the same request and
    // calibration file does not look through the files a second time.
    QStringList checkClashes(const BatchRequest& request, const QString& calibrationFile = QString(),
                             const std::function<void()>& letEventsRun = {});

    // The output of one source.
    static QString TargetOf(const QString& source, const BatchRequest& request);

    // Starts the batch; cal (for calibrated files) is read here, on the calling thread, and not
    // kept. False, with nothing started, when a batch is running or it has clashes. Preparing a
    // batch of thousands takes a moment: letEventsRun, when given, is called every few files.
    bool start(const BatchRequest& request, const CalibrationDataClass* cal,
               const std::function<void()>& letEventsRun = {});

    // Asks every conversion to stop; the unfinished ones end as Stopped and leave earlier
    // outputs as they were. finished() follows once all workers have let go.
    void stop();

    bool running() const { return running_; }
    int count() const { return static_cast<int>(results_.size()); }
    const BatchJobResult& result(int index) const { return results_[static_cast<size_t>(index)]; }
    // Bytes of raw input read so far by all jobs, and their total size (for a progress bar).
    qint64 bytesDone() const;
    qint64 bytesTotal() const { return bytesTotal_; }
    // The index of the first file whose result has not been handed over (count() when none).
    int current() const { return delivered_; }

    // Waits, letting this thread's events run, until the batch has finished (for tests and
    // command-line use).
    void waitForFinished();

Q_SIGNALS:
    // One file's result, in list order, on the thread that started the batch.
    void jobFinished(int index);
    // After the last jobFinished.
    void finished();

private:
    struct Job;
    void runJob(Job& job);
    void accept(int index, const BatchJobResult& result);

    QThreadPool pool_;
    std::deque<Job> jobs_;
    std::vector<BatchJobResult> results_;
    std::vector<bool> arrived_;
    int delivered_ = 0;
    qint64 bytesTotal_ = 0;
    bool running_ = false;
    // The last request checkClashes found clear, with its calibration file.
    bool cleared_ = false;
    BatchRequest clearedRequest_;
    QString clearedCalibration_;
};

} // namespace qm
