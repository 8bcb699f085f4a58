#pragma once
// The progress window of a long operation. The caller sets the title, the message and the bar,
// shows it without waiting, sets DialogResult to 1 and checks after each step whether it has
// become -1. "Stop" sets DialogResult to -1 and calls onStop, nothing else: the window stays until
// its caller closes it, so the operation ends cleanly after its current step.
#include <QDialog>

#include <functional>

class QProgressBar;
class QPushButton;

namespace qm {

class MessageArea;

class ProgressForm : public QDialog {
public:
    explicit ProgressForm(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    // The bar runs over any 64-bit range; it is drawn in thousandths.
    void setRange(qint64 minimum, qint64 maximum);
    void setValue(qint64 value);
    int barPermille() const;

    MessageArea* msgText = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* Cancel_Button = nullptr; // captioned "Stop"

    // Stop, Escape and the close box all ask to stop; none of them closes the window.
    void reject() override;
    // Called by each of them too, after DialogResult is set (the operation's own stop flag).
    std::function<void()> onStop;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void stopPressed();

    qint64 min_ = 0;
    qint64 max_ = 100;
};

} // namespace qm
