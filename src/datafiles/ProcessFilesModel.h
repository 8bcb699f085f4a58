#pragma once
// What the batch processing dialog does, without the dialog: the list of eligible raw files,
// the folders and their browse buttons, the checks and questions before a run, and the run
// itself on the batch runner, with the progress window, the selection of what is left and one
// summary of what was not converted. The dialog shows these values and forwards its controls'
// events; tests drive the model directly with a scripted interaction.
//
// A run's results are taken a few at a time, the message loop running between them: a batch of
// thousands of small files finishes faster than the dialog can show it, and every window (a
// recording one reading its port from a timer, the progress window's Stop) must stay served.
#include "datafiles/BatchConversion.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

namespace qm {

class CalibrationDataClass;

class ProcessFilesModel : public QObject {
    Q_OBJECT
public:
    // The field a failed check puts the focus in.
    enum class Field { None, SourceFolder, DestinationFolder, CalibrationFile };

    explicit ProcessFilesModel(QObject* parent = nullptr);
    ~ProcessFilesModel() override;

    // The first values: the last data and save folders, the given calibration file, calibrated
    // files, outputs beside the raw files.
    void setDefaults(const QString& currentCalFile);

    // ---- Values of the controls ----
    QString sourceFolder() const { return sourceFolder_; }
    // While outputs go beside the raw files, the destination follows the source.
    void setSourceFolder(const QString& folder);
    QString pattern() const { return pattern_; }
    void setPattern(const QString& pattern) { pattern_ = pattern; }
    QString calibrationFile() const { return calFile_; }
    void setCalibrationFile(const QString& file) { calFile_ = file; }
    bool filterByCalibration() const { return filterByCal_; }
    void setFilterByCalibration(bool on) { filterByCal_ = on; }
    bool decimalFiles() const { return decimal_; }
    void setDecimalFiles(bool on) { decimal_ = on; }
    bool includeHousekeeping() const { return housekeeping_; }
    void setIncludeHousekeeping(bool on) { housekeeping_ = on; }
    bool saveToSource() const { return saveToSource_; }
    // Checking it copies the source folder into the destination; unchecking leaves it.
    void setSaveToSource(bool on);
    QString destinationFolder() const { return destFolder_; }
    void setDestinationFolder(const QString& folder) { destFolder_ = folder; }

    // ---- The list ----
    // Rebuilds the list when the pattern, the source folder, the calibration file, the filter
    // box or the choice of raw decimal files changed since the last fill (or force). With the
    // filter box on and calibrated files chosen, only raw files of the calibration's type and
    // unit are listed (unknown ones are); otherwise every file that matches the pattern.
    bool fillList(bool force = false);
    const QStringList& entries() const { return entries_; }
    bool isSelected(int i) const { return selected_[static_cast<size_t>(i)]; }
    void setSelected(int i, bool on);
    void selectAll();
    void selectNone();

    // ---- Browse buttons ----
    // Where a folder picker starts for the text of a folder box: the folder itself, else its
    // folder part, else the remembered folder, each when it exists; else "".
    static QString BrowseStart(const QString& text, const QString& remembered);
    // The source folder picker; true when a folder was chosen.
    bool browseSource();
    // The destination folder picker; a choice unchecks "Same location as raw files".
    bool browseDestination();
    // The calibration file picker.
    bool browseCalibrationFile();

    // ---- The run ----
    // Checks, asks before overwriting, loads the calibration and starts the conversions; the
    // run goes on in the background and ends with runFinished. False, with focusField() saying
    // where the operator should look, when it did not start.
    bool process();
    Field focusField() const { return focus_; }
    // From a run's start until runFinished, while the last results are still being taken too.
    bool running() const { return batch_ != nullptr; }
    // While process() checks and starts a run, letting the windows be served meanwhile; the
    // dialog must stay until it has returned.
    bool starting() const { return starting_; }
    // The progress window's Stop.
    void stop();
    // Waits, letting events run, for the run to end (for tests).
    void waitForRun();
    const BatchConverter* batch() const { return batch_.get(); }
    // How many files are converted at once; 0 (the default) for QThread::idealThreadCount().
    void setWorkerCount(int n) { workers_ = n; }

    // The output of a list entry.
    QString targetOf(const QString& entry) const;

Q_SIGNALS:
    void listChanged();
    // The selection of the whole list changed (Select All, Select None).
    void selectionChanged();
    // The selection of one entry changed: set by the dialog, or its file was converted.
    void entrySelectionChanged(int index);
    void valuesChanged();
    void runFinished();

private:
    bool startRun();
    void jobFinished(int index);
    void batchFinished();
    void scheduleTaking();
    void takeResults();
    void takeResult(int index);
    void runEnded();
    void updateProgress();

    QString sourceFolder_;
    QString pattern_ = QStringLiteral("*.raw");
    QString calFile_;
    bool filterByCal_ = false;
    bool decimal_ = false;
    bool housekeeping_ = false;
    bool saveToSource_ = true;
    QString destFolder_;

    QStringList entries_;
    std::vector<bool> selected_;
    QStringList lastInputs_;
    bool filled_ = false;

    Field focus_ = Field::None;
    bool starting_ = false;
    std::unique_ptr<CalibrationDataClass> cal_;
    std::unique_ptr<BatchConverter> batch_;
    std::vector<int> runEntries_; // list index of each file of the run
    QStringList notConverted_;
    int runCount_ = 0;
    std::deque<int> handedOver_; // results the runner has handed over, not taken yet
    int taken_ = 0;              // results taken so far
    bool takingScheduled_ = false;
    bool batchDone_ = false;     // the runner has handed over its last result
    int workers_ = 0;
    QTimer progressTimer_;
};

} // namespace qm
