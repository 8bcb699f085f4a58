#pragma once
// "Compare Calibrations": two calibrations side by side in a grid, one parameter per row, the
// channel and parameter columns frozen at the left, and a last column marking the differences.
// Either side can be loaded from a calibration file. Always shown modally; callers set the sides
// first (the data window its calibration as Cal 1, the calibration editor its source with
// "Select Cal 1..." hidden, the workbench its baseline and revised calibrations).
#include "calworkbench/editor/CalComparison.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;

namespace qm {

class CalCompareForm : public QDialog {
public:
    explicit CalCompareForm(QWidget* parent = nullptr);

    // Side 1 or 2 becomes a copy of cal; the caller's object is neither kept nor changed.
    void setCal1(const CalibrationDataClass& cal);
    void setCal2(const CalibrationDataClass& cal);
    void clearCal(int which);
    // The calibration editor compares its own source: the first side is not to be replaced.
    void hideSelectCal1();

    const CalComparison& comparison() const { return comparison_; }
    // Fills the grid from the current state. Runs when the window is first shown and after a
    // side is loaded from a file, never merely because the window became active again.
    void rebuild();
    // The number of rows filled (without the header) when the grid was last built.
    int rowCount() const;
    // The grid row (1 = first below the header) and column's text: the grid's header texts for
    // row 0.
    QString cellText(int row, int column) const;
    bool rowShaded(int row) const;
    QString noteText() const;

    QTableWidget* grid() const { return Grid; }

    // "Select Cal 1..." and "Select Cal 2...".
    void selectCal(int which);

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layOut();
    void placeFrozenColumns();
    int fixedColumnWidth(int column) const;
    void widenForTexts();

    CalComparison comparison_;
    CompareTable table_;
    bool built_ = false;
    QTableWidget* Grid = nullptr;
    // Columns 0 and 1 drawn over the grid's left edge so that they stay while it scrolls
    // sideways.
    QTableView* frozen_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* Cal1Button = nullptr;
    QPushButton* Cal2button = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* OKButton = nullptr;
};

// Shows the comparison modally over parent with cal1 as the first side and, when given, cal2 as
// the second. With offerSelectCal1 false the first side cannot be replaced from a file.
void ShowCalCompare(QWidget* parent, const CalibrationDataClass& cal1, const CalibrationDataClass* cal2 = nullptr,
                    bool offerSelectCal1 = true);

} // namespace qm
