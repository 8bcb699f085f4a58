#pragma once
// The connect dialog: the operator picks a port and rate, searches all ports and rates, or opens
// a port without identifying the instrument, and chooses whether the instrument's calibration is
// read. The widget only shows ConnectDialogModel, which does the work.
#include "link/ConnectDialogModel.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace qm {

class ConnectForm : public QDialog {
public:
    explicit ConnectForm(int slot, QWidget* parent = nullptr);
    ~ConnectForm() override;

    ConnectDialogModel& model() { return model_; }

    // Loads the lists and stored choices (Form_Load); showModal does it first.
    void load();
    // Loads and shows the dialog modally; true when the window is connected afterwards.
    bool showModal();

    QCheckBox* NoQueryCheck = nullptr;
    QCheckBox* UploadCal_Check = nullptr;
    QComboBox* BAUD_box = nullptr;
    QPushButton* Cancel = nullptr;
    QComboBox* Instrument_Box = nullptr;
    QComboBox* CommPort_Box = nullptr;
    QPushButton* AutoDetect = nullptr;
    QPushButton* OK = nullptr;
    QLabel* StatusBox = nullptr;

    // Escape and the close box: Stop while an attempt runs, otherwise Close.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void refresh();

    ConnectDialogModel model_;
    bool refreshing_ = false;
};

// Shows the connect dialog for the window of the slot, modally; true when the window is
// connected when it closes.
bool ShowConnectDialog(int slot, QWidget* parent = nullptr);

} // namespace qm
