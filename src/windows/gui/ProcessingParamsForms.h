#pragma once
// The processing-parameter dialogs of the data windows: "Sigma Correction Parameters" (the
// current form, or the older one while "includePurewater" is set) and "Backscattering
// Parameters". Thin widgets over SigmaParamsModel and BbParamsModel; OK stores the record,
// writes it to the settings and reprocesses every open data window.
#include "windows/BbParamsModel.h"
#include "windows/SigmaParamsModel.h"

#include <QDialog>
#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextBrowser;

namespace qm {

class ReprocessingWindows;

// The sigma function, drawn (never a bitmap) so that it is sharp at every screen scale.
class SigmaFunctionPicture : public QWidget {
public:
    explicit SigmaFunctionPicture(QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class SigmaParamsForm : public QDialog {
public:
    // older: the form used while "includePurewater" is set. activeType: the type of the active
    // window's calibration, which picks the starting tab.
    SigmaParamsForm(bool older, InstrumentType activeType, ReprocessingWindows& windows, QWidget* parent = nullptr);

    SigmaParamsModel& model() { return model_; }
    QLineEdit* box(SigmaBox b) const { return boxes_[static_cast<size_t>(b)]; }

    QTabWidget* SSTab = nullptr;
    std::array<QPushButton*, 3> BrowseButton{};
    std::array<QRadioButton*, 2> cOption{};
    QLabel* aExampleLabel = nullptr; // the current form's example
    QLabel* aCalcBox = nullptr;      // the older form's example
    QPushButton* CalculateButton = nullptr;
    QPushButton* DefaultsButton = nullptr;
    QPushButton* AboutButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel_Button = nullptr;

    // The boxes show the model's texts again (after Restore Defaults or a Browse).
    void showModel();
    void okClicked();
    void defaultsClicked();
    void browseClicked(int index);
    void calculateClicked();

private:
    QWidget* brillonTab();
    QWidget* ospreyTab();
    QWidget* merlinTab();
    QWidget* aboutTab();
    QLineEdit* addBox(SigmaBox b, const QString& tip);
    void boxEdited(SigmaBox b, const QString& text);
    void showFailure(const SigmaCheck& c);
    void tabChanged(int index);

    SigmaParamsModel model_;
    ReprocessingWindows& windows_;
    std::array<QLineEdit*, static_cast<size_t>(SigmaBox::Count)> boxes_{};
    bool filling_ = false;
};

class BbParamsForm : public QDialog {
public:
    explicit BbParamsForm(ReprocessingWindows& windows, QWidget* parent = nullptr);

    BbParamsModel& model() { return model_; }
    QLineEdit* box(BbBox b) const { return boxes_[static_cast<size_t>(b)]; }

    std::array<QRadioButton*, 5> PureWaterOption{};
    QRadioButton* UseThisChiOption = nullptr;
    QRadioButton* UseCalChiOption = nullptr;
    QCheckBox* includeBetaDataCheck = nullptr;
    QPushButton* AboutButton = nullptr;
    QPushButton* Cancel_Button = nullptr;
    QPushButton* OKButton = nullptr;

    void okClicked();

private:
    void showModel();
    void optionClicked(int index);

    BbParamsModel model_;
    ReprocessingWindows& windows_;
    std::array<QLineEdit*, static_cast<size_t>(BbBox::Count)> boxes_{};
};

// The type of the active data window's calibration (unknown when there is none).
InstrumentType ActiveCalibrationType();
// "Sigma Parameters...": the older form while SigmaParams.includePurewater is set, else the
// current one, modal over parent.
void ShowSigmaParamsDialog(QWidget* parent);
// The same choice for the start-up check of missing sigma files.
void ShowSigmaParamsDialog(bool older, QWidget* parent);
// "Backscattering Parameters...", modal over parent.
void ShowBbParamsDialog(QWidget* parent);

} // namespace qm
