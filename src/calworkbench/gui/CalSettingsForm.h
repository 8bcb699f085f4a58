#pragma once
// "Calibration Settings": the workbench's nine thresholds in three frames (Mu, Gain, Offset),
// "Restore Defaults", "Cancel" and "OK". A thin view over CalSettingsModel, which holds the
// rules; the dialog exists only while shown.
#include "calworkbench/analysis/CalSettings.h"

#include <QDialog>

#include <array>

class QLineEdit;
class QPushButton;

namespace qm {

class CalSettingsForm : public QDialog {
public:
    // Edits `settings` (the workbench's own); OK stores them.
    explicit CalSettingsForm(CalSettings& settings, QWidget* parent = nullptr);

    QLineEdit* box(CalSetting s) const { return boxes_[static_cast<size_t>(s)]; }

    QPushButton* DefaultsButton = nullptr;
    QPushButton* Cancel_Button = nullptr;
    QPushButton* OKButton = nullptr;

    void accept() override;

private:
    void showModel();
    void takeTexts();

    CalSettingsModel model_;
    std::array<QLineEdit*, kCalSettingCount> boxes_{};
};

// The workbench's "Advanced..." button: the dialog, modal, on the given settings.
void ShowCalSettings(CalSettings& settings, QWidget* parent = nullptr);

} // namespace qm
