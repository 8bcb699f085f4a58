#pragma once
// The calibration workbench without its window: the data window it works on (its owner), the
// instrument set up for measuring and put back as it was found, the baseline, new-measurement
// and revised calibrations, the " Load/Store " tab's commands, the guard against closing with
// work unsaved, and the stop flag, reply queue and waits that every procedure shares.
//
// The window shows what this controller holds (captions, labels, the three include boxes) and
// hands it the operator's clicks. What the workbench needs of other windows (the two
// calibration editors, the comparison, the connect window, the owner's chart and menus) comes
// through its OwnerWindow, so that tests play whole sessions without a screen.
#include "calibration/CalibrationData.h"
#include "calworkbench/analysis/CalSettings.h"
#include "calworkbench/workbench/OwnerWindow.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "link/LineOwner.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

class StringQueue;

// The tabs in their order on the window.
enum class WorkbenchTab { LoadStore = 0, Mu = 1, DarkOffsets = 2, Gains = 3 };

// The three "include new measurements" boxes of the " Load/Store " tab.
enum class IncludeBox { Gains = 0, Offsets = 1, MuSigma = 2 };
inline constexpr int kIncludeBoxCount = 3;

// The procedure running now.
enum class CalProcess { None = 0, Mu = 1, Gain = 2, Offset = 3 };

// The texts the " Load/Store " tab shows, as the controller sets them.
struct IncludeBoxState {
    bool checked = false;
    bool enabled = false;
    QString caption;
};

class CalWorkbench {
public:
    explicit CalWorkbench(OwnerWindow& owner);
    ~CalWorkbench();
    CalWorkbench(const CalWorkbench&) = delete;
    CalWorkbench& operator=(const CalWorkbench&) = delete;

    // ---- Loading and closing ----
    // Loads the workbench on the data window of slot: takes the window's line, sets the
    // instrument up for measuring and the baseline from the window's calibration. False, after a
    // message, when the line is busy with another exchange (nothing was changed).
    bool load(int slot);
    bool loaded() const { return ownerSlot_ >= 0; }
    // 1 when the workbench may close (the operator agreed to discard what is unsaved), -1 when
    // it must stay (it is then brought to the front).
    int PrepToClose();
    // Closes: the owner's queue detached, the editors closed, the instrument's settings put
    // back, the line released.
    void unload();

    // 1 when no procedure runs or the operator agreed to abandon it; otherwise -1 or the answer.
    int CheckProcessInProgress(bool askToAbandon);

    // ---- State the window shows ----
    int ownerSlot() const { return ownerSlot_; }
    int32_t instType() const { return instType_; }
    int numChannels() const { return numChannels_; }
    int numOpticalChannels() const { return numOpticalChannels_; }
    const QString& caption() const { return caption_; }
    const QString& sourceLabel() const { return sourceLabel_; }
    const QString& destLabel() const { return destLabel_; }
    const IncludeBoxState& includeBox(IncludeBox b) const { return boxes_[static_cast<size_t>(b)]; }
    bool gainNoteVisible() const { return gainNoteVisible_; }
    bool instrumentButtonsEnabled() const { return instrumentButtons_; }
    // Whether the window shows tab t: " Load/Store " always; a procedure's tab once its
    // procedure is built into the window (builtTab), the gain and dark-offset tabs only while
    // the owner is connected.
    bool tabVisible(WorkbenchTab t) const;
    void builtTab(WorkbenchTab t) { tabBuilt_[static_cast<size_t>(t)] = true; }
    WorkbenchTab currentTab() const { return currentTab_; }

    CalibrationDataClass& BaselineCal() { return baseline_; }
    CalibrationDataClass& NewCal() { return newCal_; }
    // The channels whose values NewCal() holds from a measurement, value by value. A procedure
    // names them when it stores its results (a run's set replaces the earlier run's); a merge
    // takes only these channels, and every other channel keeps the baseline's values.
    MergeChannels& MeasuredChannels() { return measured_; }
    CalibrationDataClass& RevisedCal() { return revised_; }
    // The owner's own calibration, reached through its window record each time (a connection
    // may replace the object).
    CalibrationDataClass& WindowCal();

    // The owner data window and the program around it, as the procedures reach them too.
    OwnerWindow& owner() { return host_; }
    CalSettings& settings() { return settings_; }
    WorkbenchExchange& exchange() { return *exchange_; }
    StringQueue& replyQueue();

    // ---- Data flags (the procedures set them) ----
    bool GainDataCollected = false;
    bool OffsetDataCollected = false;
    bool MuDataCollected = false;
    bool RevisedCalSaved = false;
    CalProcess ProcessInProgress = CalProcess::None;

    // ---- The " Load/Store " tab ----
    void fromFileClicked();
    void fromInstrumentClicked();
    void viewBaselineClicked();
    void viewRevisedClicked();
    void compareClicked();
    void toFileClicked();
    void toInstrumentClicked();
    // The operator ticked or unticked a box (or code did): runs the box's handler when the
    // value changes.
    void setIncludeBox(IncludeBox b, bool checked);
    void tabChanged(WorkbenchTab t);
    void helpClicked();
    // The help page of a tab.
    static QString helpPage(WorkbenchTab t);

    // Sets the include boxes from the data flags; boxes that change run their handlers.
    void MarkGainDataState();
    // The rebuild of the revised calibration from the baseline and the ticked new measurements.
    void BuildRevisedCal(int32_t addParts, int32_t removeParts, bool keepEdits);
    void RefreshRevisedCal(bool keepEdits);
    // Shows the owner's curves a procedure measures (calParts: 1 Mu, 2 offsets, 4 gains): the
    // optical channels; the others hidden for Mu and gains, shown for offsets (a combined
    // instrument's second and third curves hidden).
    void TurnOnGraphChannels(int32_t calParts);
    // Before data of the categories parts overwrite the revised calibration: 1 go on.
    int ConfirmOverwriteRevisedEdits(int32_t parts);
    int ConfirmNewBaseline();
    void LoadBaselineCal();

    // What changed, for the window to show again; bringToFront when it must come forward.
    std::function<void()> changed;
    std::function<void()> bringToFront;
    // The workbench has unloaded: its window goes.
    std::function<void()> closed;

    // The texts of the questions and messages.
    static const QString kUnsavedQuestion;
    static const QString kFlStatusMissing;

private:
    struct Editor {
        std::unique_ptr<WorkbenchEditor> window;
        bool open() const { return window && window->isOpen(); }
    };
    void notify();
    void setUpInstrument();
    void RestoreInstrumentSettings();
    void runBoxHandler(IncludeBox b);
    bool revisedHasUnsavedEdits();
    void markRevisedSaved();
    // The open revised editor's typed changes are taken into account first.
    void refreshRevisedChanged();
    void showEditor(Editor& e, CalibrationDataClass& cal, const QString& caption, bool readOnly);
    void closeEditors();
    bool cancelFromOwner();

    OwnerWindow& host_;
    int ownerSlot_ = -1;
    int32_t instType_ = 7;
    int numChannels_ = 0;
    int numOpticalChannels_ = 0;
    bool setUp_ = false;
    QString caption_ = QStringLiteral("Calibration");
    QString sourceLabel_;
    QString destLabel_ = QStringLiteral("Not saved");
    std::array<IncludeBoxState, kIncludeBoxCount> boxes_{};
    std::array<bool, kIncludeBoxCount> guard_{};
    bool gainNoteVisible_ = false;
    bool instrumentButtons_ = false;
    bool procedureTabs_ = false;
    std::array<bool, 4> tabBuilt_{true, false, false, false};
    WorkbenchTab currentTab_ = WorkbenchTab::LoadStore;

    CalibrationDataClass baseline_;
    CalibrationDataClass newCal_;
    CalibrationDataClass revised_;
    MergeChannels measured_ = MergeChannels::none();
    // The revised calibration as last saved or stored, to tell later hand edits from it.
    std::optional<CalibrationDataClass> savedRevised_;
    Editor baselineEditor_;
    Editor revisedEditor_;

    CalSettings settings_;
    std::unique_ptr<SlotWorkbenchLine> line_;
    std::unique_ptr<WorkbenchExchange> exchange_;
    LineOwner::Lease lease_;
    bool unloading_ = false;
};

} // namespace qm
