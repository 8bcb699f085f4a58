#pragma once
// The raw file of a Mu run (".rmu"): the raw file's header, then one line per step, the target's
// distance in metres, a comma and the instrument's record exactly as it came. Writing a step
// line and reading a whole run back as curves, gains and temperature, the same numbers the run
// showed while it was taken.
#include "calworkbench/analysis/MuMath.h"
#include "foundation/InstrumentTypes.h"

#include <QString>

class QIODevice;

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// ---- Writing -------------------------------------------------------------------------------

// The text of a step line without its line end: the distance (cm) in metres as a data line
// writes a single-precision number ("." decimal point, no "0" before it), a comma and the
// record as received. Written once the step's record is in hand, so a step taken again after a
// failure leaves one distance, and no line the instrument sends between steps gets one.
std::string MuStepLine(float distanceCm, std::string_view record);

// ---- Reading -------------------------------------------------------------------------------

struct MuRunReadOptions {
    // The instrument type of the workbench's calibration; a file of another type is refused.
    // TypeUnknown takes the file's own type.
    InstrumentType expectedType = TypeUnknown;
    // What the Mu tab's boxes hold, for a file without distances: the first step's distance in
    // cm and the step in mm.
    double startCm = 0;
    double stepMm = 0;
};

struct MuRun {
    // Why the file cannot be used (shown by the caller); empty when it was read. A refused file
    // gives no steps.
    QString refusal;
    InstrumentType type = TypeUnknown; // the type its records were decoded for
    QString serial;                    // "unknown" when the file names none

    std::vector<double> distance;            // cm, one per step
    std::vector<std::vector<double>> signal; // per optical channel, the normalised signal per
                                             // step (NaN where the channel gave no signal)
    // Per optical channel, the gain step (gain code mod 8) of the last step's record.
    std::vector<int> gains;
    // The mean instrument temperature of the steps, rounded to 2 decimals (0 without steps).
    double temperature = 0;

    // The file gives no distances (no step lines, or step lines whose last distance is 0): its
    // steps stand at the start distance plus one step per record (NoDistanceMessage() says so).
    bool distancesComputed = false;
    // Lines that begin like a record but do not read as one of this instrument's (a truncated or
    // garbled line, or a last line without its line end, which was cut short); they are skipped.
    int skippedLines = 0;
    // Records the instrument sent between steps (lines without a distance in a file with step
    // lines); they are no steps.
    int recordsBetweenSteps = 0;

    bool accepted() const { return refusal.isEmpty(); }
    int steps() const { return static_cast<int>(distance.size()); }
    // The curves for the Mu calculation and the tail test; valid while the run lives.
    MuCurves curves() const;
};

// The message for a file without distances.
QString NoDistanceMessage();
// The message for a file with skipped lines (shown once); empty when none were skipped.
QString SkippedLinesMessage(const QString& fileName, int skipped);

// Reads a Mu run from its file. The file's type comes from its header (or its first records);
// a file of another type than options.expectedType, a processed data file, or one without any
// record of the instrument is refused. Shows nothing.
MuRun ReadMuRunFile(const QString& path, const MuRunReadOptions& options);
// The same for a file's bytes on an open, seekable device; path names it in the messages.
MuRun ReadMuRunFile(QIODevice& file, const QString& path, const MuRunReadOptions& options);

} // namespace qm
