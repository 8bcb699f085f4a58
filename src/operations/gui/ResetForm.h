#pragma once
// "Reset Instrument": choose the port and the break duration, then the countdown runs in a
// progress window of its own whose Stop cancels this reset only.
#include "operations/InstrumentReset.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qm {

class ProgressForm;

// The countdown on screen: a progress window whose Stop, Escape and close box cancel the reset
// (and set no shared dialog answer).
class ResetCountdownWindow : public ResetCountdown {
public:
    explicit ResetCountdownWindow(InstrumentReset& reset);
    ~ResetCountdownWindow() override;
    void begin(const QString& title, qint64 maximum) override;
    void update(qint64 value, const QString& message) override;
    void end() override;
    ProgressForm* window() const;

private:
    InstrumentReset& reset_;
    std::unique_ptr<ProgressForm> form_;
};

class ResetForm : public QDialog {
public:
    // The dialog for the active data window's slot (-1 when there is none).
    explicit ResetForm(int slot, QWidget* parent = nullptr);

    QComboBox* CommPort_Box = nullptr;
    QLabel* PortLabel = nullptr;
    QLineEdit* TimeBox = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* ResetButton = nullptr;
    QPushButton* Command2 = nullptr;

    // The reset under way, while it runs (its Stop, for the window that goes away meanwhile).
    InstrumentReset* running() const { return running_; }
    // Runs the reset as the Reset button does.
    void runReset();

protected:

private:
    int slot_;
    InstrumentReset* running_ = nullptr;
};

} // namespace qm
