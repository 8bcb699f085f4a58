#pragma once
// The dark-offset procedure of the calibration workbench, without its window. With the
// instrument's optics covered it measures, at each of the five gains, every channel's signal
// and the signal offset the instrument reports until their uncertainties are small enough, and
// (six-channel sensor) the rise of each exciting channel's signal with its fluorescence
// excitation switched on. A completed run stores the dark, nominal and fluorescence offsets into
// the workbench's new-measurement calibration; an interrupted one stores nothing.
//
// The run is one call (start) that waits on the workbench's line and clock, yielding to the
// message loop, so that Quit and Undo clicked meanwhile act at the next poll. The tab shows what
// the procedure holds: the grid's texts and cell looks, the message line and which buttons are
// enabled.
#include "calworkbench/analysis/ChannelStats.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qm {

class CalWorkbench;
class OwnerWindow;
class WorkbenchExchange;

// What a run is doing now.
enum class OffsetRunState {
    Idle,
    SettingUp,    // gain, mode and clear commands of a gain
    Sampling,     // excitation off
    FlSettingUp,  // the excitation switched on (six-channel sensor)
    FlSampling,   // excitation on
};

// How a cell of the grid is drawn.
enum class OffsetCellLook {
    Plain,      // white, black text
    Highlight,  // the system's selection colours: an uncertainty above the limit
    ButtonFace, // greyed: a "Fl Dark" cell of a channel without fluorescence
};

struct OffsetCell {
    QString text;
    OffsetCellLook look = OffsetCellLook::Plain;
};

// The grid of the " Dark Offsets " tab: a heading row, then five rows per channel (row c x 5 + g
// is channel c, 0-based, at gain g 1-5). Columns: "Channel", "Gain", "Signal", "N", "Uncert",
// "Dark", "Nom" (backscattering sensors), "Fl Dark" (six-channel sensor).
class OffsetGrid {
public:
    enum Column { ChannelCol = 0, GainCol = 1, SignalCol = 2, CountCol = 3, UncertCol = 4, DarkCol = 5, NomCol = 6,
                  FlDarkCol = 7 };
    // Lays the grid out for an instrument type and its channel names (empty: no grid).
    void layOut(int32_t instType, const std::vector<QString>& channelNames);
    int rows() const { return rows_; }
    int columns() const { return static_cast<int>(headings_.size()); }
    const QStringList& headings() const { return headings_; }
    // The row of channel c at gain g.
    static int rowOf(int channel, int gain) { return channel * 5 + gain; }
    const OffsetCell& cell(int row, int column) const;
    OffsetCell& cell(int row, int column);
    // Every cell right of the gain column and below the headings emptied and plain.
    void clearMeasurements();

private:
    int rows_ = 0;
    QStringList headings_;
    std::vector<OffsetCell> cells_;
    OffsetCell none_;
};

class OffsetProcedure {
public:
    OffsetProcedure(CalWorkbench& workbench, OwnerWindow& owner);

    // The grid laid out for the workbench's instrument (again when it changed since).
    void layOutGrid();
    const OffsetGrid& grid() const { return grid_; }
    const QString& message() const { return message_; }
    OffsetRunState state() const { return state_; }
    // The gain being measured (1-5), 0 when idle.
    int gain() const { return gain_; }
    bool running() const { return running_; }
    bool startEnabled() const { return !running_; }
    bool quitEnabled() const { return running_; }
    bool undoEnabled() const { return running_; }

    // "Start": runs the whole procedure (returns when it has ended).
    void start();
    // "Quit": the run ends at the next poll, interrupted.
    void quit();
    // "Undo": the gain being measured starts again from its commands.
    void undo();

    // Samples one gain with the excitation off into table until the stop rule ends; true unless
    // stopped or given up.
    bool CollectOffsetSamples(ChannelStatsTable& table, int numChannels, float limit, int gain, int firstCol);
    // The same with the excitation on, into flTable; darkTable is the same gain's excitation-off
    // statistics, from which the fluorescence offsets are shown.
    bool CollectFlOffsetSamples(ChannelStatsTable& flTable, const ChannelStatsTable& darkTable, int numChannels,
                                float limit, int gain, int firstCol);

    // The statistics of the last run by gain (1-5): excitation off and on.
    const StatsTablesByGain& offsetStats() const { return offsetStats_; }
    const StatsTablesByGain& flOffsetStats() const { return flOffsetStats_; }
    // The dark statistics of the last completed run, null before one has completed; the gain
    // procedure corrects its ratios with them.
    const StatsTablesByGain* darkStats() const { return completed_ ? &offsetStats_ : nullptr; }

    // Tests play the instrument through an exchange of their own (nullptr: the workbench's), and
    // the owner window through one of their own.
    void useExchange(WorkbenchExchange* exchange) { exchangeOverride_ = exchange; }
    void useOwner(OwnerWindow& owner) { host_ = &owner; }

    // Something shown changed.
    std::function<void()> changed;
    // A completed run has stored its offsets: the relative gains are worked out again from them
    // (the gain procedure's part).
    std::function<void(const StatsTablesByGain& dark)> recomputeGains;

    // The texts the run shows and asks.
    static QString settingGainText(int gain);
    static QString notRespondingQuestion(int32_t instType);
    static QString noSignalRecordMessage(const QString& record);
    static const QString kCollecting;
    static const QString kInterrupted;
    // Start refused: the owner's line is gone.
    static const QString kNoLine;
    static const QString kComplete;
    static const QString kRawDataQuestion;

private:
    enum class Sampled { Sample, Stopped, GaveUp };
    WorkbenchExchange& exchange();
    bool stopped();
    void notify();
    void setMessage(const QString& text);
    void setState(OffsetRunState s);
    // The excitation off, the gain, and the commands that settle the instrument at it.
    void setUpGain(int gain);
    // One sample into sample_: requests, retries and the operator's questions.
    Sampled requestSample();
    bool collect(ChannelStatsTable& table, const ChannelStatsTable* darkTable, int numChannels, float limit, int gain,
                 int firstCol);
    void showDarkRow(const ChannelStatsTable& table, int channel, int gain, int firstCol, float limit, double& maxU,
                     bool withNom);
    void showUncertainty(int row, int column, double u, float limit, double& maxU);
    void advanceMessage();
    void finishCompleted();
    bool backscattering() const;
    bool sixChannel() const;

    CalWorkbench& wb_;
    OwnerWindow* host_;
    WorkbenchExchange* exchangeOverride_ = nullptr;
    OffsetGrid grid_;
    int32_t gridType_ = -1;
    int gridChannels_ = -1;
    QString message_;
    OffsetRunState state_ = OffsetRunState::Idle;
    int gain_ = 0;
    bool running_ = false;
    bool restartRequested_ = false;
    bool completed_ = false;
    StatsTablesByGain offsetStats_{};
    StatsTablesByGain flOffsetStats_{};
    RawSample sample_{};
};

} // namespace qm
