#pragma once
// "Sampling Options": the dialog over SamplingOptionsModel. It lays itself out for the family of
// the window's instrument, loads the settings once it is on screen, and passes every edit to the
// model, which owns the rules; the widget only shows what the model holds.
#include "operations/SamplingOptions.h"

#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm {

class SampleOptionsForm : public QDialog {
public:
    // The dialog of the window slot; loading starts once the dialog is shown (or at once when
    // loadNow is called).
    explicit SampleOptionsForm(int slot, QWidget* parent = nullptr);
    ~SampleOptionsForm() override;

    SamplingOptionsModel& model() { return *model_; }
    // Runs the first load now (tests, or a dialog shown without an event loop).
    void loadNow();

    // Controls, named as the design names them.
    std::array<QLineEdit*, 2> RateBox{};
    QLineEdit* DelayBox = nullptr;
    QCheckBox* AutoStartCheck = nullptr;
    QCheckBox* SleepOnMemFullCheck = nullptr;
    QLabel* DataFormatLabel = nullptr;
    std::array<QRadioButton*, 2> DataFormatOption{};
    QCheckBox* BurstModeCheck = nullptr;
    QLineEdit* BurstLengthBox = nullptr;
    QLineEdit* BurstCycleBox = nullptr;
    QLineEdit* WarmupBox = nullptr;
    QLineEdit* TotalDurationBox = nullptr;
    QCheckBox* ShutterEnableCheck = nullptr;
    QCheckBox* ShutterAutoCheck = nullptr;
    QLineEdit* ShutterTimeBox = nullptr;
    std::array<QRadioButton*, 2> ShutterDirectionOption{};
    std::array<QGroupBox*, 2> FlFrame{};
    std::array<std::array<QRadioButton*, 3>, 2> FlOption{};
    QCheckBox* NonvolatileCheck = nullptr;
    QPushButton* ReloadButton = nullptr;
    QPushButton* ApplyButton = nullptr;
    QPushButton* Cancel = nullptr;
    QGroupBox* SamplingFrame = nullptr;
    QGroupBox* BurstFrame = nullptr;
    QGroupBox* ShutterFrame = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    void refresh();
    void setBusy(bool busy);
    void runLoad();
    void runApply();

    std::unique_ptr<SamplingOptionsModel> model_;
    QList<QWidget*> burstLabels_;   // labels and units of the burst boxes
    QList<QWidget*> warmupParts_;   // warm-up label and unit
    QList<QWidget*> totalParts_;    // total-duration label and unit
    QList<QWidget*> shutterLabels_; // Label5, Label6
    bool loadStarted_ = false;
    bool busy_ = false;
};

} // namespace qm
