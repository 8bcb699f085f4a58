/*
 * Converts a batch of raw files on a thread pool and reports the results in list order. start
 * refuses a batch with clashes, fills one Job per source on the calling thread and only then
 * queues them all. runJob works on a pool thread and posts its result back as a queued call to
 * accept, which runs on the object's own thread. Therefore results_, arrived_, delivered_ and
 * running_ need no lock; the atomic cancel flag is what stop and a running worker share.
 */
#include "datafiles/BatchConversion.h"

#include "calibration/CalibrationData.h"
#include "datafiles/DataFileSniffer.h"
#include "foundation/PathUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>

namespace qm {

namespace {

// Files prepared between two calls of a start's letEventsRun.
constexpr int kPreparedBetweenEvents = 32;

} // namespace

// Workers hold references to these until they finish, and the atomic makes the struct neither
// copyable nor movable. That is why jobs_ is a deque, whose emplace_back leaves existing elements
// where they are.
struct BatchConverter::Job {
    int index = 0;
    QString source;
    QString target;
    bool calibrated = true;
    bool includeHousekeeping = false;
    InstrumentType calType = TypeUnknown;
    QString calSerial;
    std::shared_ptr<const PreparedDatConversion> prepared;
    std::atomic<bool> cancel{false};
};

// These are the two families for which WriteCsvHeadings writes more than the time column. runJob
// uses this to turn a finished raw-count conversion of another type into NoRecords.
bool HasRawCountColumns(InstrumentType type)
{
    return IsBrillon(type) || IsRaptor(type);
}

QString BatchRefusal(const QString& source, bool calibrated, InstrumentType calType, const QString& calSerial,
                     InstrumentType* fileTypeOut)
{
    QString kind;
    QString serial;
    const InstrumentType fileType = ProbeDataFileType(source, kind, serial);
    if (fileTypeOut)
        *fileTypeOut = fileType;
    // A file that cannot be opened is left to the conversion, which says why.
    if (kind.isEmpty())
        return QString();
    // The kind is tested before the calibration, so a processed file is refused for raw-count
    // output too.
    if (kind.compare(QLatin1String("raw"), Qt::CaseInsensitive) != 0) {
        return source + QStringLiteral(": a \"") + kind + QStringLiteral("\" file, not a raw data file.");
    }
    // Raw counts are written without a calibration, so type and serial number have nothing to
    // match.
    if (!calibrated)
        return QString();
    if (!DeviceTypesMatch(fileType, calType)) {
        return source + QStringLiteral(": ") + InstTypeName(fileType) + QStringLiteral(" data, but the calibration is for a ")
            + InstTypeName(calType) + QLatin1Char('.');
    }
    if (!SerialNumbersMatch(serial, calSerial)) {
        return source + QStringLiteral(": recorded by serial number ") + serial
            + QStringLiteral(", but the calibration is for serial number ") + calSerial + QLatin1Char('.');
    }
    return QString();
}

BatchConverter::BatchConverter(QObject* parent) : QObject(parent) {}

BatchConverter::~BatchConverter()
{
    // Jobs still in the queue are run, but see their flag and return at once. The wait must come
    // here: jobs_ is declared after pool_ and so is destroyed first, while workers may still refer
    // to it.
    stop();
    pool_.waitForDone();
}

// The name rule must stay the same as in Clashes, or the check would look at other files than the
// ones written.
QString BatchConverter::TargetOf(const QString& source, const BatchRequest& request)
{
    return ConvertedFileName(source, request.destinationFolder,
                             request.calibrated ? QStringLiteral("dat") : QStringLiteral("dec"));
}

QStringList BatchConverter::Clashes(const BatchRequest& request, const QString& calibrationFile,
                                    const std::function<void()>& letEventsRun)
{
    QStringList others;
    // The calibration file is guarded only when the request is calibrated; otherwise the name is
    // ignored.
    if (request.calibrated && !calibrationFile.isEmpty())
        others << calibrationFile;
    return BatchOutputProblems(request.sources, request.destinationFolder,
                               request.calibrated ? QStringLiteral("dat") : QStringLiteral("dec"), others,
                               letEventsRun);
}

QStringList BatchConverter::checkClashes(const BatchRequest& request, const QString& calibrationFile,
                                         const std::function<void()>& letEventsRun)
{
    const QStringList clashes = Clashes(request, calibrationFile, letEventsRun);
    // A batch with clashes also overwrites the memory, so an older clearance cannot outlive a
    // newer check.
    cleared_ = clashes.isEmpty();
    clearedRequest_ = request;
    // Stored empty for raw counts, as start computes it, so that the two compare equal.
    clearedCalibration_ = request.calibrated ? calibrationFile : QString();
    return clashes;
}

bool BatchConverter::start(const BatchRequest& request, const CalibrationDataClass* cal,
                           const std::function<void()>& letEventsRun)
{
    if (running_ || (request.calibrated && !cal))
        return false;
    const QString calFile = request.calibrated && cal ? cal->SourceFile() : QString();
    // Thread count and housekeeping are left out of the comparison because they do not change an
    // output name.
    const bool cleared = cleared_ && request.sources == clearedRequest_.sources
        && request.destinationFolder == clearedRequest_.destinationFolder
        && request.calibrated == clearedRequest_.calibrated && calFile == clearedCalibration_;
    // A clearance serves one start only. Files may have come or gone by the next one, which then
    // looks again unless checkClashes has run.
    cleared_ = false;
    if (!cleared && !Clashes(request, calFile).isEmpty())
        return false;
    jobs_.clear();
    // Sized before any worker starts, so accept can store by index in whatever order the results
    // come.
    results_.assign(static_cast<size_t>(request.sources.size()), BatchJobResult{});
    arrived_.assign(static_cast<size_t>(request.sources.size()), false);
    delivered_ = 0;
    bytesTotal_ = 0;
    // Set before the loop, because letEventsRun may deliver a click that calls start again; that
    // call is then refused.
    running_ = true;
    pool_.setMaxThreadCount(request.threads > 0 ? request.threads : QThread::idealThreadCount());

    // Everything the workers read is taken here: the calibration, the processing parameters and
    // the header of each file.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < request.sources.size(); ++i) {
        Job& job = jobs_.emplace_back();
        job.index = i;
        job.source = request.sources[i];
        job.target = TargetOf(job.source, request);
        job.calibrated = request.calibrated;
        job.includeHousekeeping = request.includeHousekeeping;
        if (request.calibrated) {
            job.calType = cal->DeviceType;
            job.calSerial = cal->SerialNum;
            // One time stamp is used for the whole batch, and the worker gets a const object of
            // its own instead of the caller's calibration.
            job.prepared = std::make_shared<const PreparedDatConversion>(PrepareDatConversion(job.source, *cal, now));
        }
        bytesTotal_ += QFileInfo(job.source).size();
        // With 32 files between calls, events run after files 32, 64 and so on.
        if (letEventsRun && (i + 1) % kPreparedBetweenEvents == 0)
            letEventsRun();
    }
    // An empty batch still sends finished, but queued, so the caller is back from start before it
    // arrives.
    if (jobs_.empty()) {
        running_ = false;
        QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
        return true;
    }
    // Started only after the loop, so no worker runs while jobs_ is still growing.
    for (Job& job : jobs_)
        pool_.start([this, &job] { runJob(job); });
    return true;
}

void BatchConverter::runJob(Job& job)
{
    BatchJobResult result;
    // A job stopped while it was queued ends here without opening its file.
    if (job.cancel.load()) {
        result.status = BatchJobStatus::Stopped;
    } else {
        InstrumentType fileType = TypeUnknown;
        const QString refusal = BatchRefusal(job.source, job.calibrated, job.calType, job.calSerial, &fileType);
        if (!refusal.isEmpty()) {
            result.status = BatchJobStatus::Refused;
            result.message = refusal;
        } else {
            ConversionOptions options;
            options.cancel = &job.cancel;
            options.reportErrors = false;
            options.keepStoppedOutput = false;
            const ConversionResult r = job.calibrated
                ? ConvertRawToDat(job.source, job.target, *job.prepared, options)
                : ConvertRawToCsv(job.source, job.target, job.includeHousekeeping, options);
            result.recordsWritten = r.recordsWritten;
            result.bytesRead = r.bytesRead;
            result.message = r.message;
            switch (r.status) {
            case ConversionStatus::Done:
                result.status = BatchJobStatus::Done;
                // A conversion without error may still hold nothing useful: the type has no
                // raw-count columns, or no line gave a record.
                if (!job.calibrated && (!HasRawCountColumns(fileType) || r.recordsWritten == 0)) {
                    result.status = BatchJobStatus::NoRecords;
                    result.message = job.source + QStringLiteral(": no decodable records (")
                        + InstTypeName(fileType) + QStringLiteral(" data).");
                } else if (job.calibrated && r.recordsWritten == 0) {
                    // A file of junk, or a cast that never got a record, is not a conversion
                    // to report as done.
                    result.status = BatchJobStatus::NoRecords;
                    result.message = job.source + QStringLiteral(": no decodable records for the ")
                        + InstTypeName(job.calType) + QStringLiteral(" calibration; ") + job.target
                        + QStringLiteral(" holds the header only.");
                }
                break;
            case ConversionStatus::Stopped:
                result.status = BatchJobStatus::Stopped;
                break;
            case ConversionStatus::Failed:
                result.status = BatchJobStatus::Failed;
                break;
            }
        }
    }
    // The index is copied and the lambda captures no reference to the job, since a later start
    // clears jobs_ once the last result is accepted.
    const int index = job.index;
    QMetaObject::invokeMethod(this, [this, index, result] { accept(index, result); }, Qt::QueuedConnection);
}

// If results arrive as 2, 0, 1, the first call emits nothing, the second emits jobFinished(0), and
// the third emits jobFinished(1) and jobFinished(2).
void BatchConverter::accept(int index, const BatchJobResult& result)
{
    results_[static_cast<size_t>(index)] = result;
    arrived_[static_cast<size_t>(index)] = true;
    // Hand over in list order: a later file waits for the ones before it.
    while (delivered_ < count() && arrived_[static_cast<size_t>(delivered_)]) {
        // Advanced before the signal, so a slot that asks current() already sees the next file.
        const int i = delivered_++;
        Q_EMIT jobFinished(i);
    }
    // running_ is cleared first so that a slot of finished can start another batch. Testing it
    // also keeps finished from being sent twice when a jobFinished slot runs a nested event loop.
    if (delivered_ == count() && running_) {
        running_ = false;
        Q_EMIT finished();
    }
}

// Only sets flags and returns; results already made keep their status.
void BatchConverter::stop()
{
    for (Job& job : jobs_)
        job.cancel.store(true);
}

// A file counts once its result has arrived, even if it still waits for its turn in the list.
// Refused files add 0, so the sum can end below bytesTotal().
qint64 BatchConverter::bytesDone() const
{
    qint64 sum = 0;
    for (size_t i = 0; i < results_.size(); ++i) {
        if (arrived_[i])
            sum += results_[i].bytesRead;
    }
    return sum;
}

void BatchConverter::waitForFinished()
{
    if (!running_)
        return;
    // Results reach accept as queued calls, so waiting on the pool alone would leave them
    // undelivered; this loop lets them run.
    QEventLoop loop;
    connect(this, &BatchConverter::finished, &loop, &QEventLoop::quit);
    if (running_)
        loop.exec();
}

} // namespace qm
