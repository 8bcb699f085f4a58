#pragma once
// The calibration workbench window: one for the whole program, opened on a data window by its
// "Calibrate..." command. A thin view over CalWorkbench, which holds every rule; the window
// shows its texts and boxes and hands it the operator's clicks.
#include "calworkbench/workbench/Workbench.h"

#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace qm {

// The workbench's reach into the program's windows: the two calibration editors, the
// comparison and the connect window shown while the instrument's calibration is read.
class QtWorkbenchHost : public OwnerWindow {
public:
    explicit QtWorkbenchHost(QWidget* window) : window_(window) {}
    bool reconnectReadingCalibration(int slot) override;
    void compare(const CalibrationDataClass& baseline, const CalibrationDataClass& revised) override;
    std::unique_ptr<WorkbenchEditor> makeEditor() override;
    void setGraphChannel(int slot, int index, bool on) override;

private:
    QWidget* window_;
};

class CalMasterForm : public QWidget {
public:
    explicit CalMasterForm(QWidget* parent = nullptr);
    ~CalMasterForm() override;

    CalWorkbench& workbench() { return workbench_; }

    // Loads the workbench on the data window of the slot and shows it; false (nothing shown)
    // when the workbench could not take the window's line.
    bool loadOn(int slot);
    // Shows the window in front.
    void bringForward();
    // Every control refreshed from the workbench.
    void refresh();
    // A procedure's tab, placed in the tabs' order (" Load/Store ", " Mu ", " Dark Offsets ",
    // " Gains "); the window owns the page.
    void addProcedureTab(WorkbenchTab t, QWidget* page, const QString& caption);
    // The tab at a position of the tab control, and back.
    WorkbenchTab tabAt(int index) const;
    int procedureTabIndex(WorkbenchTab t) const;

    // ---- Controls (named as the tests find them) ----
    QTabWidget* SSTab = nullptr;
    QPushButton* GetInstCalButton = nullptr;
    QPushButton* FileFromButton = nullptr;
    QPushButton* ShowSourceButton = nullptr;
    QLabel* SourceFileLabel = nullptr;
    std::array<QCheckBox*, kIncludeBoxCount> IncludeChecks{};
    QCheckBox* GainCheck = nullptr;
    QCheckBox* OffsetCheck = nullptr;
    QCheckBox* MuCheck = nullptr;
    QLabel* GainNote = nullptr;
    QPushButton* CompareButton = nullptr;
    QPushButton* ShowOutCalButton = nullptr;
    QPushButton* FileToButton = nullptr;
    QPushButton* ToInstButton = nullptr;
    QLabel* DestFileLabel = nullptr;
    QPushButton* SettingsButton = nullptr;
    QPushButton* AboutButton = nullptr;
    QPushButton* CloseButton = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void build();
    QWidget* buildLoadStore();

    std::array<QWidget*, 4> pages_{};
    QtWorkbenchHost host_;
    CalWorkbench workbench_;
    bool refreshing_ = false;
};

// The program's one workbench window, or nullptr while none is open.
CalMasterForm* calMasterForm();

// Wires the data windows' "Calibrate..." and Windows menu entry to the workbench window.
void InstallCalibrationWorkbench();

} // namespace qm
