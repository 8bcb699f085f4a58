#pragma once
// The workbench's " Mu " tab: the Mu grid (channel, gain, signal or baseline, peak or integral,
// Rho, Mu and the two sigma values), the run's buttons, the start, step, distance and
// temperature boxes and the operator's instruction line. A thin view over MuProcedure; the
// Gain and Rho cells are edited in place.
#include "calworkbench/procedures/MuProcedure.h"
#include "calworkbench/workbench/OwnerWindow.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qm {

class CalWorkbench;
class WorkbenchExchange;

class MuTab : public QWidget {
public:
    explicit MuTab(CalWorkbench& bench, QWidget* parent = nullptr);
    ~MuTab() override;

    // Works on this data window and line instead of the owner's (tests, screenshots); the
    // procedure is set up again.
    void useWindow(OwnerWindow& window, WorkbenchExchange* exchange);
    // The procedure, set up on the owner once the workbench has loaded; nullptr before.
    MuProcedure* procedure();
    // Every control from the procedure.
    void refresh();

    // ---- Controls (named as the tests find them) ----
    QTableWidget* MuGrid = nullptr;
    QPushButton* MuStartGainsButton = nullptr;
    QPushButton* MuFindGainsButton = nullptr;
    QPushButton* MuStartMuButton = nullptr;
    QPushButton* MuStepButton = nullptr;
    QPushButton* MuStopButton = nullptr;
    QPushButton* MuFinishButton = nullptr;
    QPushButton* MuLoadButton = nullptr;
    QLineEdit* MuStartDistanceBox = nullptr;
    QLineEdit* MuStepBox = nullptr;
    QLineEdit* MuDistanceBox = nullptr;
    QLineEdit* TemperatureBox = nullptr;
    QLabel* MuMessage = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void build();
    void ensureProcedure();
    void attach(std::unique_ptr<MuProcedure> p);
    QPushButton* buttonOf(MuButton b) const;
    QLineEdit* boxOf(MuBox b) const;
    // The grid as wide and tall as its texts need on one line, and the message line as tall as
    // its text at its width.
    void fitGrid();
    void fitMessage();
    // The columns at their needs, the grid's spare width shared evenly among them.
    void spreadColumns();
    bool eventFilter(QObject* watched, QEvent* e) override;

    CalWorkbench& bench_;
    OwnerWindow ownerWindow_;
    std::unique_ptr<MuProcedure> procedure_;
    bool refreshing_ = false;
    std::vector<int> columnNeeds_;
};

} // namespace qm
