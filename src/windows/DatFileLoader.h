#pragma once
// Loading a processed data file (".dat") back into a data window: the header text for the
// file-header window, the channel names for the channel panel, and the data lines plotted
// against elapsed time or depth. A file longer than a chart may hold (MaxGraphPoints) is shown
// in groups: when a group is full the operator stops there or loads the next one. A reload
// (the sigma option changed) plots the group on show again without asking.
//
// The file is read line by line in fixed-size pieces, so memory does not grow with the file.
// The whole file is checked for being a readable processed file before the window changes, so
// a file that cannot be loaded leaves the window as it was, with one message naming the file and
// the fault. A data line without the values its instrument's lines hold (too few or too many
// fields, a field that is not a number) is skipped, never patched from its neighbours, and the
// number of such lines is said once at the end of the load.
//
// A data line's columns are the values of the calibrated record it was written from: the line is
// read back into that record and plotted as the live window and the raw-file loader plot it.
// Only the progress window's Stop ends a load early; answers given to other windows meanwhile do
// not.
#include "windows/DataFileWindow.h"

#include <QString>

#include <functional>

class QIODevice;

namespace qm {

class ChartModel;
struct WindowRecord;

enum class DatLoadStatus {
    Loaded,  // read to the end of the file
    Stopped, // the operator stopped at a full group or in the progress window
    Full,    // a reload reached the end of the group on show
    Failed,  // the file could not be loaded; the window is unchanged
};

struct DatLoadResult {
    DatLoadStatus status = DatLoadStatus::Loaded;
    QString message;       // the failure shown, or the skipped-lines notice
    int pointsShown = 0;   // points of the group on show
    int groups = 0;        // groups begun (1 for a file that fits)
    qint64 malformed = 0;  // data lines skipped
    bool failed() const { return status == DatLoadStatus::Failed; }
};

// The question at the end of a full group: "Stop" (1) or "Next" (0).
QString DatGroupQuestion(int points);

class DatFileLoader {
public:
    DatFileLoader(ChartModel& chart, WindowRecord& record, DataFileWindow& window);

    // Loads path into the window. A first load (reload false) takes the file's instrument type
    // into the record, shapes and clears the chart, and starts at the first data line. A reload
    // re-reads the group that starts at the record's ReadPosition of the processed-file entry
    // and stops at the end of the group without asking. Shows its own messages.
    DatLoadResult load(const QString& path, bool reload);
    // The same for a file's bytes on an open, seekable device; path names it in the window and
    // in the messages.
    DatLoadResult load(QIODevice& file, const QString& path, bool reload);

    // Lets waiting window events run while the progress window shows (every 300 points); by
    // default the application's event loop, when there is one.
    void setEventPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // Lines longer than this are not data and end the header with a fault.
    static constexpr int kLongestLine = 64 * 1024;

private:
    ChartModel& chart_;
    WindowRecord& record_;
    DataFileWindow& window_;
    std::function<void()> pump_;
};

} // namespace qm
