#pragma once
// "Quillmark Preferences": the general preferences (connecting at start-up, naming recording
// files, the header of every data file, recalling the last calibration file, the most points a
// graph holds, the Vizor options). It reads them each time it opens; OK stores them (with the
// graph points held within 1000-100000), Cancel and the close box store nothing.
#include "windows/GeneralPreferences.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm {

class PreferencesDialog : public QDialog {
public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

    // What the controls hold now.
    GeneralPreferences values() const;

    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 3> ConnectOption{};
    QCheckBox* FileNameOnDetect_Check = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Header_text = nullptr;
    QCheckBox* RecallLastCalCheck = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* MaxGraphPointsBox = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* VIZORCheck = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel = nullptr;

private:
    void fill(const GeneralPreferences& p);
    void okClicked();
};

// The data window's "General Preferences..." item: the dialog, modal, 1500 twips below and 2000
// twips right of the window's top left corner (held on a screen).
void ShowPreferencesDialog(QWidget* dataWindow);

} // namespace qm
