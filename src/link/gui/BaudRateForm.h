#pragma once
// The baud-rate dialog: the rates the connected instrument's family supports, the rate in use
// marked; OK sends the chosen rate to the instrument of the window it was opened for.
#include <QDialog>

#include <array>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace qm {

class BaudRateForm : public QDialog {
public:
    // Acts on the window of the slot (the active window when it was opened).
    explicit BaudRateForm(int slot, QWidget* parent = nullptr);

    int window() const { return window_; }
    // The caption of the marked rate; empty when none is marked.
    QString chosenCaption() const;

    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 6> Option1{};
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel_Button = nullptr;

private:
    void okClicked();
    int window_;
};

// Shows the baud-rate dialog for the window of the slot, modally.
void ShowBaudRateDialog(int slot, QWidget* parent = nullptr);

} // namespace qm
