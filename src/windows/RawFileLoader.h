#pragma once
// Replays a recorded raw file (".raw", or ".rmu" of the calibration workbench) into a data
// window's chart through the live decoding and calibration path: every line is typed, decoded,
// calibrated with the window's calibration and placed as a live record would be (X by the plot
// mode, the depth or time curve in the depth series' place, distance from a workbench line's
// leading number). The values are those the command-line conversion writes for the same file.
//
// The file is read line by line, never whole. A last line without its line end is what a hang-up
// left of a record and places no point. A file longer than the chart may hold
// (MaxGraphPoints, reached in steps of 1000 points) is shown in groups: at the end of each full
// group the operator chooses between stopping there and loading the next group. A reload (after
// a change of sigma option or calibration) reads the group on show again from its first line,
// without asking and without touching the header text.
//
// A file that cannot be shown (missing, a folder, empty, not text, a header without its end or
// longer than kMaxHeaderText, nothing the window's calibration can read, no calibration) is
// refused with one message naming the file and the fault, before anything of the window
// changes. Header text past kMaxHeaderText further on in the file ends the load there, with a
// message, keeping what was placed.
#include "acquisition/CalValues.h"
#include "foundation/InstrumentTypes.h"
#include "datafiles/DataFileSniffer.h"

#include <QString>
#include <QtGlobal>

class QFile;
class QIODevice;

namespace qm {

class DataFileWindow;

enum class RawLoadStatus {
    Done,      // read to the end of the file
    Stopped,   // the operator answered "Stop" at the end of a group
    Cancelled, // the progress window's Stop ended the load
    GroupFull, // a reload reached the end of the group on show
    Refused,   // the file cannot be shown; nothing of the window changed
    Failed,    // reading failed part way; what was placed stays
};

struct RawLoadResult {
    RawLoadStatus status = RawLoadStatus::Done;
    QString message;        // the message shown for Refused and Failed
    int points = 0;         // points of the group on show
    int groupsSkipped = 0;  // "Next" answers in this load
    qint64 records = 0;     // records placed in this load, every group
    qint64 linesRead = 0;

    bool shown() const { return status != RawLoadStatus::Refused; }
};

// The question at the end of a full group of `points` points.
QString NextGroupQuestion(int points);

class RawFileLoader {
public:
    explicit RawFileLoader(DataFileWindow& window);

    // Whether path can be shown in the window: empty when it can, else the fault (without the
    // file name). Reads the file only up to its first record. Shows nothing, changes nothing.
    QString check(const QString& path);

    // Loads path into the window's chart (prepared and cleared by the caller for a fresh load);
    // with reloadGroup, reads the group on show again. A refused file is reported with
    // "Error opening <path>: <fault>." and leaves the window as it was.
    RawLoadResult load(const QString& path, bool reloadGroup);
    // The same for a file's bytes on an open, seekable device; path names it in the window and
    // in the messages.
    RawLoadResult load(QIODevice& file, const QString& path, bool reloadGroup);

    // Lines read between two runs of pending events (and progress updates).
    static constexpr int kLinesPerEventRun = 300;
    // The chart's allocation grows by this many points.
    static constexpr int kAllocationStep = 1000;
    // The most header text a file may hold (lines between "[Header]" and its end, each with
    // its CR LF, all header blocks together). A recording writes a few kilobytes.
    static constexpr qsizetype kMaxHeaderText = 256 * 1024;

private:
    struct Prepared {
        FileInfo info;
        int32_t deviceType = TypeUnknown;
        double firstTime = 0; // the time of the file's first record
    };
    static QString open(const QString& path, QFile& file);
    QString prepare(QIODevice& file, const CalibrationValues& values, Prepared& out);

    DataFileWindow& window_;
};

} // namespace qm
