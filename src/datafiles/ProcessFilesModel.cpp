/*
 * Runs the conversion of a folder's raw files into calibrated or decimal data files, from choosing
 * the inputs to reporting what was not converted. The folder, pattern and calibration settings
 * produce the entry list and its parallel selection flags; a run turns the selected entries into a
 * batch request and hands it to a BatchConverter. Finished jobs come back as indexes, which are
 * queued and taken in small passes of the event loop, each success unselecting its entry. The run
 * ends only when the batch has reported its end and the queue is empty. The calibration object and
 * the batch therefore have to stay alive until that point.
 */
#include "datafiles/ProcessFilesModel.h"

#include "calibration/CalibrationData.h"
#include "calibration/WindowCalFiles.h"
#include "datafiles/DataFileSniffer.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

namespace qm {

namespace {

// Ten progress updates a second while a run is on.
constexpr int kProgressIntervalMs = 100;
// Results taken in one pass of the message loop. Each takes little (an entry of the list
// unselected), but a batch of small files hands over hundreds at once.
constexpr int kResultsPerPass = 16;

} // namespace

// The timer is only configured here; a successful start sets it going and runEnded() stops it.
ProcessFilesModel::ProcessFilesModel(QObject* parent) : QObject(parent)
{
    progressTimer_.setInterval(kProgressIntervalMs);
    connect(&progressTimer_, &QTimer::timeout, this, &ProcessFilesModel::updateProgress);
}

ProcessFilesModel::~ProcessFilesModel()
{
    // A batch still held here belongs to an unfinished run, so it is told to stop before the
    // member's own destruction deletes it.
    if (batch_)
        batch_->stop();
}

// Forgetting the last inputs makes the next fillList() rebuild the list even when it is not forced
// and the settings happen to be the same as before.
void ProcessFilesModel::setDefaults(const QString& currentCalFile)
{
    sourceFolder_ = LastDataFolder;
    destFolder_ = LastSaveFolder;
    calFile_ = currentCalFile;
    decimal_ = false;
    saveToSource_ = true;
    destFolder_ = sourceFolder_;
    lastInputs_.clear();
    filled_ = false;
    Q_EMIT valuesChanged();
}

void ProcessFilesModel::setSourceFolder(const QString& folder)
{
    sourceFolder_ = folder;
    // While saving to the source is on, the destination follows every change of the source folder;
    // otherwise it keeps its own value.
    if (saveToSource_)
        destFolder_ = folder;
}

void ProcessFilesModel::setSaveToSource(bool on)
{
    saveToSource_ = on;
    if (on)
        destFolder_ = sourceFolder_;
}

// The target depends on the entry only through its base name, so two entries that differ in
// extension alone share one target. The clash check in startRun() stops such a run.
QString ProcessFilesModel::targetOf(const QString& entry) const
{
    return AddBackslash(destFolder_) + GetBaseName(entry) + (decimal_ ? QStringLiteral(".dec") : QStringLiteral(".dat"));
}

// ---- The list ----------------------------------------------------------------------------

bool ProcessFilesModel::fillList(bool force)
{
    // A run changes the selection, never the list it works through.
    if (running())
        return false;
    // Everything the list depends on, joined into one comparable key. Switching to decimal output
    // changes the last item from "0" to "1" and so causes a rebuild, while a new destination
    // folder does not, since it has no bearing on which files are listed.
    const QStringList inputs{pattern_, sourceFolder_, calFile_, filterByCal_ ? QStringLiteral("1") : QStringLiteral("0"),
                             decimal_ ? QStringLiteral("1") : QStringLiteral("0")};
    if (!force && filled_ && inputs == lastInputs_)
        return false;
    lastInputs_ = inputs;
    filled_ = true;
    entries_.clear();
    selected_.clear();
    QString calSerial;
    const InstrumentType calType = GetCalFileDeviceType(calFile_, calSerial);
    // Decimal output uses no calibration, so there is nothing to match the files against and every
    // file fitting the pattern is listed.
    const bool filter = !decimal_ && filterByCal_;
    if (!sourceFolder_.isEmpty() && FolderExists(sourceFolder_) && !pattern_.isEmpty()) {
        const QDir dir(sourceFolder_);
        const QStringList names = dir.entryList({pattern_}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& name : names) {
            if (filter) {
                QString kind;
                QString serial;
                // Opens each candidate and reads its first lines, so filtering costs a file access
                // per name. A processed file whose header says "dat" drops out by its kind, and a
                // file that names no serial number is compared as "unknown".
                const InstrumentType type = ProbeDataFileType(dir.filePath(name), kind, serial);
                if (kind.compare(QLatin1String("raw"), Qt::CaseInsensitive) != 0 || !DeviceTypesMatch(type, calType)
                    || !SerialNumbersMatch(serial, calSerial))
                    continue;
            }
            entries_ << name;
        }
    }
    // Keeps one flag per entry at the same index; the rest of the class indexes both with the same
    // number.
    selected_.assign(static_cast<size_t>(entries_.size()), false);
    Q_EMIT listChanged();
    return true;
}

void ProcessFilesModel::setSelected(int i, bool on)
{
    // An index outside the list or a flag that already has the wanted value sends no signal.
    if (i < 0 || i >= entries_.size() || selected_[static_cast<size_t>(i)] == on)
        return;
    selected_[static_cast<size_t>(i)] = on;
    Q_EMIT entrySelectionChanged(i);
}

void ProcessFilesModel::selectAll()
{
    // One signal covers the whole list, in place of one per entry.
    std::fill(selected_.begin(), selected_.end(), true);
    Q_EMIT selectionChanged();
}

void ProcessFilesModel::selectNone()
{
    std::fill(selected_.begin(), selected_.end(), false);
    Q_EMIT selectionChanged();
}

// ---- Browse buttons ----------------------------------------------------------------------

QString ProcessFilesModel::BrowseStart(const QString& text, const QString& remembered)
{
    // Tries the text itself, then the folder part of the text (useful when it names a file or a
    // folder that is gone), then the remembered folder. An empty result means none of them exists.
    if (!text.isEmpty() && FolderExists(text))
        return text;
    const QString folder = GetFolder(text);
    if (!text.isEmpty() && !folder.isEmpty() && FolderExists(folder))
        return folder;
    if (!remembered.isEmpty() && FolderExists(remembered))
        return remembered;
    return QString();
}

bool ProcessFilesModel::browseSource()
{
    QString chosen;
    // A cancelled dialog or an empty choice leaves the folders and the remembered folder
    // untouched.
    if (!interaction().pickFolder(QString(), BrowseStart(sourceFolder_, LastDataFolder), chosen) || chosen.isEmpty())
        return false;
    sourceFolder_ = AddBackslash(chosen);
    if (saveToSource_)
        destFolder_ = sourceFolder_;
    LastDataFolder = sourceFolder_;
    Q_EMIT valuesChanged();
    return true;
}

bool ProcessFilesModel::browseDestination()
{
    QString chosen;
    if (!interaction().pickFolder(QString(), BrowseStart(destFolder_, LastSaveFolder), chosen) || chosen.isEmpty())
        return false;
    destFolder_ = AddBackslash(chosen);
    // Choosing a destination unties it from the source; otherwise the next change of the source
    // folder would overwrite the choice.
    saveToSource_ = false;
    LastSaveFolder = destFolder_;
    Q_EMIT valuesChanged();
    return true;
}

bool ProcessFilesModel::browseCalibrationFile()
{
    QString chosen;
    const QString start = calFile_.isEmpty() ? LastCalFolder : calFile_;
    if (!interaction().openFileName(QStringLiteral("Select Calibration File"), start,
                                    QStringLiteral("Calibration File (*.cal)"), chosen)
        || chosen.isEmpty())
        return false;
    calFile_ = chosen;
    LastCalFolder = GetFolder(chosen);
    Q_EMIT valuesChanged();
    return true;
}

// ---- The run -----------------------------------------------------------------------------

bool ProcessFilesModel::process()
{
    focus_ = Field::None;
    if (running() || starting_)
        return false;
    // startRun() shows messages and lets events run before the batch is in place, so a second call
    // could arrive in that time. This flag turns it away.
    starting_ = true;
    const bool started = startRun();
    starting_ = false;
    return started;
}

bool ProcessFilesModel::startRun()
{
    // The checks go from cheap to costly, and each sets focus_ to the field at fault before its
    // message appears. Nothing has been built or written when one of them fails.
    if (!FolderExists(sourceFolder_)) {
        focus_ = Field::SourceFolder;
        ShowError(QStringLiteral("Cannot proceed, because the source directory does not exists."));
        return false;
    }
    if (!FolderExists(destFolder_)) {
        focus_ = Field::DestinationFolder;
        ShowError(QStringLiteral("Cannot proceed, because the desination directory does not exists."));
        return false;
    }
    if (!decimal_ && calFile_.isEmpty()) {
        focus_ = Field::CalibrationFile;
        ShowError(QStringLiteral("Cannot proceed, because no calibration file is specified."));
        return false;
    }
    QString calSerial;
    if (!decimal_ && GetCalFileDeviceType(calFile_, calSerial) == TypeUnknown) {
        focus_ = Field::CalibrationFile;
        ShowError(QStringLiteral(
            "Cannot proceed, because the specified calibration file does not exist or is of an unknown type."));
        return false;
    }

    BatchRequest request;
    request.destinationFolder = destFolder_;
    request.calibrated = !decimal_;
    request.includeHousekeeping = housekeeping_;
    request.threads = workers_;
    // Maps job numbers to list entries: with entries 0, 2 and 5 selected it holds 0, 2, 5, so the
    // result of job 1 belongs to entry 2. The sources must be appended in the same order for this
    // to hold.
    runEntries_.clear();
    int existing = 0;
    for (int i = 0; i < entries_.size(); ++i) {
        if (!selected_[static_cast<size_t>(i)])
            continue;
        runEntries_.push_back(i);
        request.sources << AddBackslash(sourceFolder_) + entries_[i];
        if (FileExists(targetOf(entries_[i])))
            ++existing;
    }
    const int n = static_cast<int>(runEntries_.size());
    if (n == 0) {
        ShowError(QStringLiteral("You must select some files from the list to specify those you wish to process."));
        return false;
    }
    // An output that would replace a raw file of the run (or the calibration), or that two raw
    // files would share, stops the run before anything is written, and before the operator is
    // asked about overwriting. A batch of thousands takes a moment, to check and to start: the
    // windows stay served (a recording window keeps reading its port), while clicks wait.
    const auto letEventsRun = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    // Held locally until all questions are settled, so that an early return drops it and leaves
    // batch_ as it was.
    auto checked = std::make_unique<BatchConverter>();
    const QStringList clashes = checked->checkClashes(request, decimal_ ? QString() : calFile_, letEventsRun);
    if (!clashes.isEmpty()) {
        ShowError(QStringLiteral("No files were processed, because some of them would overwrite each other:\n")
                  + clashes.join(QLatin1Char('\n')));
        return false;
    }
    if (existing > 0) {
        DialogResult = AskUser(NumberToText(existing) + QStringLiteral(" of the ") + NumberToText(n)
                                   + QStringLiteral(" files you selected will overwrite existing data files. ")
                                   + QStringLiteral("Do you wish to overwrite them?"),
                               QStringLiteral("Overwrite"), QString(), QStringLiteral("Cancel"));
        if (DialogResult == -1)
            return false;
    }
    if (!decimal_) {
        // One calibration for the whole run; one that does not load stops it before anything
        // is written.
        cal_ = std::make_unique<CalibrationDataClass>();
        // A load counts only if the call succeeds and the object then names the requested file as
        // its source.
        if (!cal_->setSourceFile(calFile_) || cal_->SourceFile() != calFile_) {
            cal_.reset();
            ShowError(QStringLiteral("The calibration file ") + calFile_
                      + QStringLiteral(" could not be loaded, so no files were processed."));
            return false;
        }
        cal_->UpdateSigmas();
    }
    batch_ = std::move(checked);
    // Connected, and the run's counters reset, before start(), so that no result can arrive
    // unheard or be counted on top of an earlier run.
    connect(batch_.get(), &BatchConverter::jobFinished, this, &ProcessFilesModel::jobFinished);
    connect(batch_.get(), &BatchConverter::finished, this, &ProcessFilesModel::batchFinished);
    notConverted_.clear();
    runCount_ = n;
    handedOver_.clear();
    taken_ = 0;
    batchDone_ = false;
    Interaction& ui = interaction();
    ui.progressBegin(decimal_ ? QStringLiteral("Saving Decimal Data") : QStringLiteral("Saving Calibrated Data"),
                     targetOf(entries_[runEntries_.front()]));
    // The stop callback holds a bare pointer, so the progress display has to be ended before the
    // batch is let go. The failed start below and runEnded() both keep that order.
    BatchConverter* batch = batch_.get();
    ui.progressOnStop([batch] { batch->stop(); });
    DialogResult = 1;
    if (!batch_->start(request, cal_.get(), letEventsRun)) {
        ui.progressEnd();
        batch_.reset();
        return false;
    }
    // The range reaches past the byte total: for 1000 bytes it ends at 1128, so a value of 1000
    // still leaves the bar short of full.
    ui.progressSetRange(0, batch_->bytesTotal() + 128);
    ui.progressSetValue(0);
    progressTimer_.start();
    return true;
}

void ProcessFilesModel::updateProgress()
{
    if (!batch_)
        return;
    Interaction& ui = interaction();
    ui.progressSetValue(batch_->bytesDone());
    // taken_ is also the job number of the next result due, so the message names that file's
    // target. Once all results are taken, the last name stays.
    if (taken_ < static_cast<int>(runEntries_.size()))
        ui.progressSetMessage(targetOf(entries_[runEntries_[static_cast<size_t>(taken_)]]));
}

// The runner hands results over in list order, as many at once as arrived while the loop was
// busy; they are only noted here and taken in passes of their own.
void ProcessFilesModel::jobFinished(int index)
{
    handedOver_.push_back(index);
    scheduleTaking();
}

void ProcessFilesModel::batchFinished()
{
    // Only noted, because results may still be waiting in handedOver_; takeResults() ends the run
    // after the last of them.
    batchDone_ = true;
    scheduleTaking();
}

void ProcessFilesModel::scheduleTaking()
{
    // At most one pass is pending at a time, however many results arrive before it runs.
    if (takingScheduled_)
        return;
    takingScheduled_ = true;
    // Posted now, taken in the next pass of the loop, after what else waits there.
    QMetaObject::invokeMethod(this, &ProcessFilesModel::takeResults, Qt::QueuedConnection);
}

void ProcessFilesModel::takeResults()
{
    // Cleared first, so that the call further down can post the next pass. With 40 results
    // waiting, three passes take 16, 16 and 8, and the third ends the run if the batch has
    // reported its end.
    takingScheduled_ = false;
    if (!batch_)
        return;
    for (int k = 0; k < kResultsPerPass && !handedOver_.empty(); ++k) {
        const int index = handedOver_.front();
        handedOver_.pop_front();
        takeResult(index);
    }
    updateProgress();
    if (!handedOver_.empty())
        scheduleTaking();
    else if (batchDone_)
        runEnded();
}

void ProcessFilesModel::takeResult(int index)
{
    // Counts every result whatever its status, which keeps taken_ in step with the job order.
    ++taken_;
    const BatchJobResult& r = batch_->result(index);
    const int entry = runEntries_[static_cast<size_t>(index)];
    switch (r.status) {
    case BatchJobStatus::Done:
        // Only a file converted completely leaves the selection; a stopped run leaves exactly
        // the files still to do selected.
        setSelected(entry, false);
        break;
    case BatchJobStatus::Refused:
    case BatchJobStatus::Failed:
    case BatchJobStatus::NoRecords:
        notConverted_ << r.message;
        break;
    // The entry stays selected and adds nothing to the summary, since an unfinished file is not a
    // failure.
    case BatchJobStatus::Stopped:
    case BatchJobStatus::Waiting:
        break;
    }
}

void ProcessFilesModel::runEnded()
{
    // The timer and the progress display stop first, while the batch they refer to still exists.
    progressTimer_.stop();
    Interaction& ui = interaction();
    ui.progressEnd();
    cal_.reset();
    handedOver_.clear();
    batchDone_ = false;
    // The run is over before the summary waits for its OK; the runner's workers may still be
    // returning from their last file.
    batch_.release()->deleteLater();
    if (!notConverted_.isEmpty()) {
        ShowError(NumberToText(notConverted_.size()) + QStringLiteral(" of the ") + NumberToText(runCount_)
                  + QStringLiteral(" files you selected were not processed and are still selected:\n")
                  + notConverted_.join(QLatin1Char('\n')));
    }
    // Sent after the summary has been closed, so waitForRun() also waits for that.
    Q_EMIT runFinished();
}

void ProcessFilesModel::stop()
{
    if (batch_)
        batch_->stop();
}

void ProcessFilesModel::waitForRun()
{
    if (!running())
        return;
    // Results are taken through queued calls, so waiting needs an event loop of its own; blocking
    // here would keep the run from ever reaching runEnded().
    QEventLoop loop;
    connect(this, &ProcessFilesModel::runFinished, &loop, &QEventLoop::quit);
    if (running())
        loop.exec();
}

} // namespace qm
