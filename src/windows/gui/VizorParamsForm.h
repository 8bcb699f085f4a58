#pragma once
// "Vizor Settings": the inputs of the diver-visibility model. "Calculate" stores the inherent
// contrast, the contrast threshold and the line of sight into the program's visibility
// parameters and leaves the dialog open; everything else on it is kept as the dialog's own
// control state (section "VizorParamsForm"), restored at the next opening and in the next run.
// One dialog serves the whole program: modeless from a data window's "Open Vizor...", modal
// from its "Vizor Settings..." button.
#include "acquisition/Visibility.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm {

class VizorParamsForm : public QDialog {
public:
    explicit VizorParamsForm(QWidget* parent = nullptr);
    ~VizorParamsForm() override;

    // Each window list: the captions of the open data windows, then "Open...".
    void refreshWindowLists();

    QGroupBox* aFrame = nullptr;
    std::array<QRadioButton*, 2> aOption{};
    QLineEdit* aText = nullptr;
    QComboBox* aWindowCombo = nullptr;
    QGroupBox* cFrame = nullptr;
    std::array<QRadioButton*, 2> cOption{};
    QLineEdit* cText = nullptr;
    QComboBox* cWindowCombo = nullptr;
    QGroupBox* KLFrame = nullptr;
    std::array<QRadioButton*, 3> KLOption{};
    QLineEdit* KLText = nullptr;
    QComboBox* KLWindowCombo = nullptr;
    QLineEdit* KLMultiplierText = nullptr;
    QLineEdit* KLGammaText = nullptr;
    QGroupBox* SunZenithFrame = nullptr;
    std::array<QRadioButton*, 2> SunZenithOption{};
    QLineEdit* SunZenithText = nullptr;
    QLineEdit* DateText = nullptr;
    QPushButton* TodayButton = nullptr;
    QLineEdit* TimeText = nullptr;
    QPushButton* NowButton = nullptr;
    std::array<QLineEdit*, 2> LatitudeText{};
    QComboBox* LatitudeCombo = nullptr;
    std::array<QLineEdit*, 2> LongitudeText{};
    QComboBox* LongitudeCombo = nullptr;
    QGroupBox* LineOfSightFrame = nullptr;
    std::array<QRadioButton*, 2> VerticalOption{};
    std::array<QCheckBox*, 3> LookAngleCheck{};
    QLineEdit* ContrastThresholdBox = nullptr;
    QLineEdit* InherentContrastBox = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel_Button = nullptr;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void build();
    void fillDefaults();
    // The boxes of each source choice follow its option buttons.
    void followOptions();
    void windowChosen(QComboBox* combo, int index);
    void inherentContrastLeft();
    void calculate();
    void saveControls();

    // The apparent-contrast tables; made with the dialog and never read.
    VizorParams params_;
    bool saved_ = false;
};

// Shows the program's one "Vizor Settings" dialog near the data window `from`: modal (it
// returns when the dialog closes) or modeless. A dialog already on screen is brought to the
// front instead.
void ShowVizorParamsForm(QWidget* from, bool modal);
// The dialog while it is open; nullptr otherwise.
VizorParamsForm* OpenVizorParamsForm();

} // namespace qm
