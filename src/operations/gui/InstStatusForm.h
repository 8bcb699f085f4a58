#pragma once
// "Instrument Status": the program's one status window. Filled for a data window each time it is
// activated; its status row then follows that window's state text (InstrumentStatusMirror).
// Close hides it; it stays and is refilled on its next activation.
#include "operations/InstrumentStatus.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace qm {

class InstStatusForm : public QDialog {
public:
    explicit InstStatusForm(QWidget* parent = nullptr);
    ~InstStatusForm() override;

    // The program's status window, made on first use.
    static InstStatusForm& shared();
    static bool exists();

    // The slot whose window was activated last (the data windows' ActiveWindowIndex); the status
    // window reads it each time it is activated. Until one is installed, the slot last shown.
    static void setActiveSlotSource(std::function<int()> source);

    // Shows the window for the slot, without blocking, and brings it to the front.
    void showFor(int slot);
    // Fills every row for the slot.
    void fill(int slot);

    QLineEdit* Status_Box = nullptr;
    QLineEdit* Device_Box = nullptr;
    QLineEdit* Serial_Box = nullptr;
    QLineEdit* MaxDepth_box = nullptr;
    QLineEdit* BAUD_Rate_Box = nullptr;
    QLineEdit* Com_Port_Box = nullptr;
    QLineEdit* Firmware_Box = nullptr;
    QLineEdit* ShutterBox = nullptr;
    QLineEdit* CalDateBox = nullptr;
    QPushButton* cancel = nullptr;

    void reject() override;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    int lastSlot_ = 0;
    bool placed_ = false;
};

} // namespace qm
