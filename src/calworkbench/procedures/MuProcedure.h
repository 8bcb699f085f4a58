#pragma once
// The Mu run of the workbench without its tab: the peak seek that finds each channel's gain
// while the operator sweeps the target away, the stepped run that takes one raw sample per step
// and records it with its distance, the test that says when the curves are complete, the Mu
// calculation into the new-measurement calibration, Finish, and loading a saved run instead of
// measuring. The tab shows what this controller holds (the grid's texts, the buttons, the
// message line and the boxes) and hands it the operator's clicks and typing.
//
// What the run needs of the data window (its target distance, recording, chart and files) comes
// through the workbench's OwnerWindow; the line and the waits through the workbench's exchange.
// Tests give a fake window and a fake line and play whole runs on a fake clock.
#include "calworkbench/analysis/MuMath.h"
#include "calworkbench/analysis/MuStepRecorder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class CalWorkbench;
class ChartModel;
class OwnerWindow;
class WorkbenchExchange;
struct MuRun;
struct MuRunReadOptions;

// ---- The tab's state -----------------------------------------------------------------------

enum class MuButton { Start = 0, FindGains, FirstStep, NextStep, Stop, Finish, FromFile };
inline constexpr int kMuButtonCount = 7;

struct MuButtonState {
    bool visible = true;
    bool enabled = true;
};

enum class MuBox { StartDistance = 0, Step, Distance, Temperature };
inline constexpr int kMuBoxCount = 4;

// The grid's columns.
enum MuColumn { MuColName = 0, MuColGain, MuColSignal, MuColPeak, MuColRho, MuColMu, MuColSigKExp, MuColSigK1 };
inline constexpr int kMuColumns = 8;

struct MuGridRow {
    std::array<QString, kMuColumns> cells;
};

class MuProcedure {
public:
    // owner: the data window the run works on; exchange: the line and stop flag to use (nullptr
    // takes the workbench's own).
    MuProcedure(CalWorkbench& bench, OwnerWindow& owner, WorkbenchExchange* exchange = nullptr);
    ~MuProcedure();
    MuProcedure(const MuProcedure&) = delete;
    MuProcedure& operator=(const MuProcedure&) = delete;

    // Fills the grid from the workbench's channels (names, stored Rho) and the boxes with their
    // starting values. Called once the workbench has loaded.
    void setUp();

    // ---- The operator's clicks ----
    void startClicked();
    void findGainsClicked();
    void firstStepClicked();
    void nextStepClicked();
    void stopClicked();
    void finishClicked();
    void fromFileClicked();

    // ---- The grid's Gain and Rho cells ----
    // Whether the operator may edit a cell now.
    bool cellEditable(int row, int column) const;
    // The operator typed: the text goes into the cell. A Gain cell sets the channel's gain when
    // it reads 1 or 2 ("First Step" is offered exactly when every channel's does).
    void cellEdited(int row, int column, const QString& text);
    // The edit of a cell is finished: a Rho that is a positive number is stored under the
    // channel's name and the results are computed again; any other Rho is refused with a
    // message and the cell shows the Rho before the edit.
    void cellEditFinished(int row, int column);

    // The boxes the operator types into (start distance, step).
    void setBoxText(MuBox box, const QString& text);

    // Computes every channel's Mu, MuRho and sigma values from the chart's curves into the
    // new-measurement calibration and the grid, and merges them into the revised calibration
    // when every channel has a Mu. A run with a channel without a Mu leaves "Mu/Sigma" unticked
    // and the message line says why; after a corrected Rho (rhoCorrected) a box the operator
    // ticked stays ticked and the revised calibration takes the corrected values.
    void MuCalculate(bool rhoCorrected = false);

    // ---- What the tab shows ----
    int rowCount() const { return static_cast<int>(rows_.size()); } // channel rows, header apart
    const MuGridRow& row(int channel) const { return rows_[static_cast<size_t>(channel)]; }
    QString header(int column) const;
    const MuButtonState& button(MuButton b) const { return buttons_[static_cast<size_t>(b)]; }
    QString caption(MuButton b) const;
    const QString& message() const { return message_; }
    const QString& boxText(MuBox b) const { return boxes_[static_cast<size_t>(b)]; }
    int channelGain(int channel) const { return gains_[static_cast<size_t>(channel)]; }
    int64_t channelPeak(int channel) const { return peaks_[static_cast<size_t>(channel)]; }
    const MuCalculation& results() const { return results_; }
    bool seeking() const { return seeking_; }
    bool stepping() const { return stepping_; }

    // What changed, for the tab to show again; focus when a button should take the focus.
    std::function<void()> changed;
    std::function<void(MuButton)> focus;

    // The texts of the messages.
    static QString gainMessage();
    static QString saveQuestion();
    static QString completeText();

private:
    WorkbenchExchange& exchange();
    void notify();
    void setButton(MuButton b, bool visible, bool enabled);
    void enable(MuButton b, bool enabled);
    void show(MuButton b, bool visible);
    void takeFocus(MuButton b);
    bool gainsReadable() const;
    void refreshRow(int channel, int64_t signal);
    void findGains();
    void firstStep();
    void nextStep();
    void endSteppingAfterFailure();
    MuCurves chartCurves(std::vector<double>& x, std::vector<std::vector<double>>& y);
    void loadRun();
    void showRun(const MuRun& run);
    MuRunReadOptions readOptions() const;
    QString notMergedText() const;
    QString finishedText() const;

    CalWorkbench& bench_;
    OwnerWindow& window_;
    int slot() const;
    WorkbenchExchange* exchange_;
    std::vector<MuGridRow> rows_;
    std::vector<int> gains_;
    std::vector<int64_t> peaks_;
    std::vector<std::optional<QString>> rhoBeforeEdit_; // the Rho before an edit in progress
    std::array<MuButtonState, kMuButtonCount> buttons_{};
    std::array<QString, kMuBoxCount> boxes_;
    QString header2_ = QStringLiteral("Signal");
    QString header3_ = QStringLiteral("Peak");
    QString message_;
    MuCalculation results_;
    QString runNote_;   // the last calculation's channels without a Mu, and what became of the run
    QString notMerged_; // that the run was not merged, when so
    bool seeking_ = false;
    bool stepping_ = false;
    int steps_ = 0;             // samples of the run so far, for the running temperature
    double temperature_ = 0;    // their mean, unrounded
};

} // namespace qm
