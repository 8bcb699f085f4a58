#pragma once
// The gain run of the workbench's " Gains " tab without its widgets. The operator moves a target
// in front of the sensor as the instruction line says until every channel reads a usable
// signal, holds it still and clicks OK; the run then averages samples at that gain, lowers every
// channel's gain by one, averages again, and keeps the ratio of the two. Cycle after cycle this
// measures the ratios 2/1 to 5/4 of every optical channel, from which the relative gains of the
// new-measurements calibration follow.
//
// The run is one loop inside the Start click that yields at every wait (through the workbench's
// exchange, so the owner's serial timer keeps filling the reply queue); Quit, Undo and OK only
// raise flags that the loop reads at its next poll. The tab shows what this controller holds:
// the grid's cell texts and colours, the instruction with its colour and picture, the buttons.
#include "acquisition/SampleRecords.h"
#include "calworkbench/analysis/ChannelStats.h"
#include "calworkbench/analysis/GainMath.h"

#include <QString>

#include <array>
#include <functional>

namespace qm {

class CalWorkbench;
class OwnerWindow;
class WorkbenchExchange;

// The colours of a grid cell.
enum class GainCellColour { White, Red, Green, Yellow, Highlight };

struct GainCell {
    QString text;
    GainCellColour colour = GainCellColour::White;
};

// The grid's columns: name, signal, uncertainty, then the ratios 2/1 to 5/4 (step s in column
// s + 2).
inline constexpr int kGainGridColumns = 7;
inline constexpr int kGainSignalColumn = 1;
inline constexpr int kGainUncertaintyColumn = 2;

// Where the run is.
enum class GainPhase { Idle, Positioning, CollectingHigh, Reducing, CollectingLow };

class GainProcedure {
public:
    GainProcedure(CalWorkbench& wb, OwnerWindow& owner);
    GainProcedure(const GainProcedure&) = delete;
    GainProcedure& operator=(const GainProcedure&) = delete;

    // ---- The operator's buttons ----
    // "Start": the whole run; returns when it has completed, been interrupted or been refused.
    void start();
    // "Quit": asks whether to discard what was collected; "Yes" stops the run at its next poll.
    void quitClicked();
    // "Undo": forgets the step being measured, or while positioning the step completed last,
    // and positions again.
    void undoClicked();
    // "OK": the target is still; counts while the offer stands.
    void okClicked();

    // The relative gains again from the measured steps into the new-measurements calibration and
    // the ratio columns (the dark-offset run calls it once offsets exist). A channel with an
    // unmeasured step keeps its baseline gains; its step is marked and a message names it.
    GainUpdateResult GainUpdate();
    // The ratio of step 1-4 of a channel, dark-corrected once offsets exist; -1 when unmeasured.
    float GainRatio(int channel, int step) const;

    // Samples one side of the chosen steps into the statistics until at least 16 samples and
    // 5 s are in and every measured channel's normalised signal is within the uncertainty limit;
    // the mean signal and its uncertainty go into `column` and the next. False when stopped or
    // abandoned.
    bool CollectGainSamples(int column);

    // Tests play the instrument through an exchange of their own (nullptr: the workbench's).
    void useExchange(WorkbenchExchange* exchange) { exchangeOverride_ = exchange; }

    // The dark-offset statistics by gain code once they have been measured (null until then);
    // whoever holds them sets this.
    std::function<const StatsTablesByGain*()> darkStats;

    // ---- What the tab shows ----
    int rows() const;
    const GainCell& cell(int row, int column) const; // row 1-based as on the grid, column 0-6
    const QString& message() const { return message_; }
    bool messageRed() const { return messageRed_; }
    int picture() const { return picture_; } // GainPicture; NoPicture hides all
    bool startEnabled() const { return startEnabled_; }
    bool quitEnabled() const { return quitEnabled_; }
    bool undoEnabled() const { return undoEnabled_; }
    bool okEnabled() const { return okEnabled_; }
    bool busy() const { return busy_; } // the hourglass pointer
    GainPhase phase() const { return phase_; }
    bool startsNear() const { return guide_.startsNear(); }
    const GainStepTable& steps() const { return steps_; }
    GainStepTable& steps() { return steps_; }
    const ChannelStatsTable& stats() const { return stats_; }

    // Something shown changed; okOffered: OK was just offered and takes the focus; takeFocus:
    // the run has started the owner's recording and chart and the workbench comes to the front.
    std::function<void()> changed;
    std::function<void()> okOffered;
    std::function<void()> takeFocus;

    // The texts of the run.
    static QString NearFarQuestion();
    static QString DiscardQuestion();
    static QString NotRespondingQuestion(int32_t instType);
    static QString RawDataQuestion();
    static QString NoSignalRecordMessage(const QString& kind);

private:
    enum class Ending { Completed, Interrupted, Undo };
    void notify();
    void clearRowCells(int row, int firstColumn, int lastColumn);
    void setMessage(const QString& text, bool red);
    void resetRun();
    // One cycle; false when it was stopped.
    bool runCycle();
    bool positionTarget();
    bool collectHigh();
    bool reduceAndCollectLow();
    // The end of a cycle: another cycle follows when true.
    bool storeLowSide();
    void undo();
    void finish(bool completed);
    bool lineAlive() const;
    void sendGains(const ChannelGainOrders& orders);
    int optical() const;
    WorkbenchExchange& ex();

    CalWorkbench& wb_;
    OwnerWindow& host_;
    WorkbenchExchange* exchangeOverride_ = nullptr;
    GainStepTable steps_{};
    ChannelStatsTable stats_{};
    RawSample work_{};
    PeakSignals peak_{};
    PositioningGuide guide_{true};
    GainPhase phase_ = GainPhase::Idle;
    bool collecting_ = false;
    bool restartRequested_ = false;
    bool recordingStarted_ = false;

    std::array<std::array<GainCell, kGainGridColumns>, kSampleChannels> grid_{};
    QString message_;
    bool messageRed_ = false;
    int picture_ = NoPicture;
    bool startEnabled_ = true;
    bool quitEnabled_ = false;
    bool undoEnabled_ = false;
    bool okEnabled_ = false;
    bool busy_ = false;
};

// Whether a reply line carries signal components: the normalised-only records ("*D", "*T")
// do not.
bool RecordHasSignals(const QString& line);

} // namespace qm
