#pragma once
// The three-button question box through which every question reaches the operator. A box is
// made for one question and destroyed after it, so every question starts from the same layout.
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QScrollArea;

namespace qm {

class MessageIcon;

class YesNoCancelForm : public QDialog {
public:
    explicit YesNoCancelForm(QWidget* parent = nullptr);

    // Prepares the question: captions (an empty one hides its button, a given one becomes the
    // button's caption with its first character as access key), the default button number
    // (1 first, 0 second, -1 third), and the window to centre on (none: the screen).
    void prepare(const QString& message, const QString& caption1, const QString& caption2, const QString& caption3,
                 int defaultButton, QWidget* centreOn);

    // Shows the box modally and returns the answer: 1 first button, 0 second, -1 third or a box
    // closed without a button.
    int ask();

    // The pending answer: first the default button number, then the number of the button
    // pressed.
    QString pendingAnswer() const { return pending_; }
    int defaultButton() const { return defaultButton_; }

    QLabel* Question_text = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QPushButton* Cancel_Button = nullptr;
    MessageIcon* InfoIcon = nullptr;
    MessageIcon* QuestionIcon = nullptr;
    // Holds the message; it scrolls only when the message is taller than the screen allows.
    QScrollArea* messageArea = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void place();
    void activate();
    void arrangeButtons();
    void answer(int value);

    QPointer<QWidget> centreOn_;
    // The window that was in front when the box brought centreOn_'s window forward; it is
    // brought back when the box closes.
    QPointer<QWidget> asker_;
    QString pending_;
    int defaultButton_ = 1;
    bool activated_ = false;
};

// AskUser shown as the question box; centreOn may be null.
int AskUserBox(const QString& message, const QString& caption1, const QString& caption2, const QString& caption3,
               int defaultButton, QWidget* centreOn);

} // namespace qm
