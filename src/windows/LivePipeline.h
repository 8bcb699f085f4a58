#pragma once
// The record loop of a data window's serial-input tick: what follows the state display once the
// port has been read. During a cast download the queued data lines go to the processed file;
// live, each line is decoded, handed to an attached calibration workbench, calibrated, written
// to the processed file, placed on the chart with its elapsed time or depth, and shown in the
// channel rows; then the chart draws the new points and its axes follow them.
//
// The loop runs without widgets: it writes the chart's model (through its live feed, which
// also widens the axes) and talks to the window through LiveWindow, which a test can play.
//
// Compared with the old loop it never lets the chart decide what is recorded: it takes at
// least one record a tick whatever the chart's allocation, a line that does not decode is
// skipped and the rest of the tick goes on (the chart is updated for what was added), a record
// whose calibration does not apply is neither written nor plotted, and lines the full queue
// dropped are counted and shown.
#include "acquisition/SampleRecords.h"
#include "foundation/InstrumentTypes.h"
#include "plotting/LiveChartFeed.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace qm {

class StringQueue;

// What the record loop needs of the data window on screen. The defaults show nothing.
class LiveWindow {
public:
    virtual ~LiveWindow();
    // The calibration-target distance (cm) that is every point's X in distance mode.
    virtual float calRange() const;
    // "No Sigma" is selected (else "Sigma Correct").
    virtual bool noSigmaSelected() const;
    // Panel 2 of the window's and the terminal's status bars.
    virtual void setElapsedText(const QString& text);
    // The value box of channel row 0-11.
    virtual void setChannelValue(int row, const QString& text);
    // Says how many data lines the full line queue dropped, and how many bytes the port dropped
    // (shown in the status bar).
    virtual void setDroppedLinesText(const QString& text);
    // The line queue of an attached calibration workbench; nullptr when none is attached.
    virtual StringQueue* calWindowQueue();
    // The spectrum window follows the newest sample when it asks for live updates.
    virtual void updateSpectrum(int lastShownPoint);
};

// ---- Readout texts ---------------------------------------------------------------------------

// A live value as the channel rows show it: cut (not rounded) to 5 decimals (4 for the
// Harrier-2) and written in the user's number format. A value that could not be computed
// shows "No Data".
QString LiveValueText(double v, bool harrier = false);
// The elapsed time as the status bar shows it: "12.3 min" below 1000 minutes, "1234 min" from
// there on.
QString ElapsedText(double minutes);
// The status-bar text for lines the full queue dropped ("" for none).
QString DroppedLinesText(qint64 dropped);
// The status-bar text for bytes the port dropped because nobody took them in time ("" for
// none).
QString DroppedInputText(qint64 bytes);
// The same for bytes lost because no memory could be had to keep them ("" for none).
QString InputWithoutMemoryText(qint64 bytes);

// ---- The loop ----------------------------------------------------------------------------------

class LivePipeline {
public:
    explicit LivePipeline(int slot);
    LivePipeline(const LivePipeline&) = delete;
    LivePipeline& operator=(const LivePipeline&) = delete;

    int slot() const { return slot_; }
    // Neither is owned; nullptr for none. Without a chart the records are still recorded and
    // shown. The chart's plot state (plot mode, quantities, depth unit, point index, start
    // time) is the window's.
    void setChart(ChartModel* chart);
    ChartModel* chart() const { return chart_; }
    void setWindow(LiveWindow* window) { window_ = window; }

    // The record loop of one tick; the window's processDataLines hook calls it.
    void processDataLines();
    // The window's line went away: what is still queued is recorded, then the recording is
    // closed and kept. Returns the sentence for the loss message.
    QString portLost();

    // The date-time of the first record since the chart restarted (0: not yet known); the
    // chart's own while there is one.
    double startTime() const;

    // What the last tick did (for the status display and tests).
    struct TickCounts {
        int taken = 0;        // lines taken off the queue
        int undecoded = 0;    // lines skipped because they did not decode
        int uncalibrated = 0; // records whose calibration did not apply
        int plotted = 0;      // records placed on the chart
        int written = 0;      // lines written to the processed file
    };
    const TickCounts& lastTick() const { return last_; }
    // How many records a tick takes without a chart.
    static constexpr int kRecordsPerTickWithoutChart = 200;

private:
    void downloadPath();
    void livePath();

    int slot_;
    ChartModel* chart_ = nullptr;
    std::unique_ptr<LiveChartFeed> feed_;
    LiveWindow* window_ = nullptr;
    double startTime_ = 0; // without a chart
    TickCounts last_;
    // The counts of lost lines and bytes the status bar tells of.
    qint64 droppedLinesShown_ = 0;
    qint64 droppedInputShown_ = 0;
    qint64 noMemoryInputShown_ = 0;
    std::string datText_; // a download tick's processed records, kept for its room
};

} // namespace qm
