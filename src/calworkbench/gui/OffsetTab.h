#pragma once
// The " Dark Offsets " tab of the calibration workbench: the grid of the channels' offsets at
// the five gains, the message line and the Start, Quit and Undo buttons. A thin view over
// OffsetProcedure, which holds every rule.
#include "calworkbench/procedures/OffsetProcedure.h"
#include "calworkbench/workbench/OwnerWindow.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qm {

class CalWorkbench;

class OffsetTab : public QWidget {
public:
    // owner: the owner window the procedure works on (nullptr: the program's own).
    OffsetTab(CalWorkbench& workbench, QWidget* parent = nullptr, OwnerWindow* owner = nullptr);
    ~OffsetTab() override;

    OffsetProcedure& procedure() { return procedure_; }
    // Every control refreshed from the procedure.
    void refresh();

    // ---- Controls (named as the tests find them) ----
    QTableWidget* OffsetGrid = nullptr;
    QLabel* OffsetMessage = nullptr;
    QPushButton* OffsetStartButton = nullptr;
    QPushButton* OffsetStopButton = nullptr;
    QPushButton* OffsetRestartButton = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void layOutTable();
    void startClicked();

    OwnerWindow ownOwner_;
    OffsetProcedure procedure_;
    int shownRows_ = -1;
    int shownColumns_ = -1;
    bool busyCursor_ = false;
};

} // namespace qm
