#pragma once
// "Process Raw Data Files": converts the raw files of a folder into processed or raw-count
// files in one run. The dialog shows a ProcessFilesModel and forwards its controls to it; it is
// shown without blocking and is independent of the data windows apart from taking the active
// window's calibration file as its first suggestion.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qm {

class ProcessFilesModel;

class ProcessFilesForm : public QDialog {
public:
    explicit ProcessFilesForm(const QString& currentCalFile, QWidget* parent = nullptr);
    ~ProcessFilesForm() override;

    ProcessFilesModel& model() { return *model_; }

    // Rebuilds the list when its inputs changed.
    void FillRawFileList();
    // The Process button.
    void ProcessButton_Click();

    QLineEdit* SourceFileText = nullptr;
    QPushButton* BrowseSourceButton = nullptr;
    QComboBox* Combo1 = nullptr;
    QCheckBox* FilterFilesCheck = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* SelectAllButton = nullptr;
    QPushButton* SelectNoneButton = nullptr;
    QRadioButton* ProcessOptionButton[2] = {nullptr, nullptr};
    QCheckBox* HouseCheck = nullptr;
    QLineEdit* CalFileText = nullptr;
    QPushButton* BrowseCalFileButton = nullptr;
    QCheckBox* SaveToSourceCheck = nullptr;
    QLineEdit* DatFileText = nullptr;
    QPushButton* BrowseDestinationButton = nullptr;
    QPushButton* ProcessButton = nullptr;
    QPushButton* Cancel_Button = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void toModel();
    void fromModel();
    void showList();
    void showSelection();
    void showEntrySelection(int index);
    void applyOption();
    void focusField();
    void focusAfterBrowse(QLineEdit* field);

    ProcessFilesModel* model_;
    bool updating_ = false;
    bool saved_ = false;
};

// Shows the batch processing dialog without blocking (the one already open when there is one),
// with currentCalFile (the active window's calibration file) as the first suggestion. What the
// data window's "Process Raw Files..." calls.
ProcessFilesForm* ShowProcessFilesForm(QWidget* owner, const QString& currentCalFile);

} // namespace qm
