#pragma once
// The workbench's " Gains " tab: a thin view over GainProcedure. It shows the grid of channel
// signals and ratios with their colours, the instruction line with the picture that says the
// same (a stop sign, or an arrow toward or away from the sensor), and hands the controller the
// Start, Quit, Undo and OK clicks.
#include "calworkbench/procedures/GainProcedure.h"
#include "calworkbench/workbench/OwnerWindow.h"

#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qm {

class CalWorkbench;

// One of the instruction pictures, drawn as vectors so that it stays sharp at any scale: a red
// octagon with a black outline (stop), a green arrowhead pointing up or down.
class GainPictureWidget : public QWidget {
public:
    GainPictureWidget(int kind, QWidget* parent = nullptr);
    int kind() const { return kind_; }
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int kind_;
};

class GainTab : public QWidget {
public:
    // owner null: the run acts on the program's own owner data window.
    explicit GainTab(CalWorkbench& wb, OwnerWindow* owner = nullptr, QWidget* parent = nullptr);
    ~GainTab() override;

    GainProcedure& procedure() { return proc_; }
    // Every control again from the controller (rows follow the owner's optical channels).
    void refresh();
    // Runs after every refresh while the tab is shown (tests play the operator there).
    std::function<void()> afterRefresh;

    // ---- Controls (named as the tests find them) ----
    QTableWidget* GainGrid = nullptr;
    QLabel* GainMessage = nullptr;
    std::array<GainPictureWidget*, 3> GainPicture{};
    QPushButton* GainStartButton = nullptr;
    QPushButton* GainStopButton = nullptr;
    QPushButton* GainUndoButton = nullptr;
    QPushButton* GainOKButton = nullptr;

    // The grid's column headings.
    static const QStringList kHeadings;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowGainPicture(int index);
    void setUpRows();

    CalWorkbench& wb_;
    OwnerWindow ownOwner_;
    GainProcedure proc_;
    bool busyCursor_ = false;
};

} // namespace qm
