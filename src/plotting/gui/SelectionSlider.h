#pragma once
// A horizontal slider that also shows a selected stretch of its range: a groove with tick marks,
// the stretch drawn as a band over the groove, and the handle. A plain slider has no such band.
//
// It keeps no state of its own beyond what it is shown: its owner sets the range, the position
// and the stretch, and hears what the operator does (the button going down and up, with or
// without Shift, and every move of the handle by mouse or keyboard). While Shift is held during
// a drag the band follows the handle from where the drag began, so that the operator sees the
// stretch being chosen before the owner takes it at the release.
#include <QWidget>

namespace qm {

class SelectionSlider : public QWidget {
    Q_OBJECT
public:
    explicit SelectionSlider(QWidget* parent = nullptr);

    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int value() const { return value_; }
    int selectionStart() const { return selStart_; }
    int selectionLength() const { return selLength_; }
    bool selectRange() const { return selectRange_; }

    // Shows the owner's state; emits nothing.
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setSelection(bool selectRange, int start, int length);

    // The position under a horizontal pixel of the widget (held within the range).
    int valueAt(int x) const;
    // The horizontal pixel of a position's centre.
    int pixelOf(int value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The mouse button went down on the slider (after the handle came to the press).
    void pressed(bool shift);
    // The operator moved the handle to value.
    void moved(int value);
    // The mouse button came up.
    void released(bool shift);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QRect grooveRect() const;
    int handleWidth() const;
    void moveTo(int value);

    int min_ = 1;
    int max_ = 2;
    int value_ = 1;
    int selStart_ = 0;
    int selLength_ = 0;
    bool selectRange_ = false;
    bool dragging_ = false;
    bool shiftDrag_ = false;
    int dragFrom_ = 0;
};

} // namespace qm
