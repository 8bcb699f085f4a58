#pragma once
// "Set Instrument Time & Date": the instrument's clock running second by second, and setting it
// to the computer's clock or to a picked date and time. A thin view over InstrumentClockModel.
#include "operations/InstrumentClock.h"

#include <QDialog>

#include <functional>

class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTimer;

namespace qm {

class SetTimeDateForm : public QDialog {
public:
    // The dialog of the window slot. tickIntervalMs is the interval of the data window's
    // serial-input timer, which sets the transmission lag. now() as InstrumentClockModel takes it.
    SetTimeDateForm(int slot, int tickIntervalMs, QWidget* parent = nullptr, std::function<double()> now = {});

    InstrumentClockModel& model() { return model_; }
    // One second of the dialog's timer.
    void timerTick();

    QGroupBox* Frame2 = nullptr;
    QLineEdit* InstDateBox = nullptr;
    QLineEdit* InstTimeBox = nullptr;
    QGroupBox* Frame3 = nullptr;
    QDateEdit* DTPicker1 = nullptr;
    QTimeEdit* DTPicker2 = nullptr;
    QRadioButton* ComputerOption = nullptr;
    QRadioButton* ManualOption = nullptr;
    QPushButton* SetPCButton = nullptr;
    QPushButton* Cancel = nullptr;
    QTimer* FormTimer = nullptr;

    void reject() override;

private:
    void refresh();

    InstrumentClockModel model_;
    int tickMs_;
};

} // namespace qm
