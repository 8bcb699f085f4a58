#pragma once
// The calibration editor window: one calibration field by field on five tabs, channel by
// channel, locked behind a padlock until the operator opens it. A thin view over
// CalEditorSession, which holds the working copy and every rule; this window only shows the
// session's texts and hands it what is typed and clicked.
//
// A data window shows it modally on its own calibration (ViewCalibration); the calibration
// workbench keeps two of its own without modality, with a fixed caption and some buttons hidden.
#include "calworkbench/editor/CalEditorSession.h"

#include <QDialog>
#include <QToolButton>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QShortcut;
class QTabWidget;

namespace qm {

// The padlock: a two-state button drawn as a closed padlock while pressed (the fields locked)
// and an open one while released, sharp at any screen scale.
class PadlockButton : public QToolButton {
public:
    explicit PadlockButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// What the editor's "Select..." and "Compare..." buttons reach of other windows; either left
// empty does nothing.
struct CalEditorHooks {
    // "Select...": the operator chooses a calibration file for the data window of the slot,
    // which is read into that window's calibration.
    std::function<void(int slot, QWidget* parent)> selectCalFile;
    // "Compare...": the comparison window, modal, with the calibration as its first one (the
    // comparison's own choice of a first calibration hidden).
    std::function<void(CalibrationDataClass& cal, QWidget* parent)> compare;
    // "Save As...": the data window's Save Calibration File (its own save dialog). Empty: the
    // data window of the slot in the program's window manager.
    std::function<void(int slot)> saveCalFile;
};
CalEditorHooks& calEditorHooks();

class CalibrationForm : public QDialog {
public:
    explicit CalibrationForm(QWidget* parent = nullptr, CalEditorSession::Clock now = {});
    ~CalibrationForm() override;

    // Loads the window on the calibration (not owned): "Save As..." and "Select..." act on the
    // data window of parentSlot. Also run again by "Select...".
    void loadCalibration(CalibrationDataClass* source, int parentSlot);

    CalEditorSession& session() { return session_; }
    // The answer the window closed with: 1 "OK", -1 "Close" or the close box.
    int result() const { return result_; }

    // The workbench's windows: a caption of their own, kept whatever the source, and the
    // position kept under that caption instead of under the window's name.
    void setFixedCaption(const QString& caption);
    bool SavePositionByCaption = false;
    // The settings section the position is kept in.
    QString positionSection() const;

    // Every box and label refreshed from the session.
    void refresh();

    // What the workbench asks of an open window: the categories edited since the last copy,
    // the boxes committed into the source (false when a box was refused), fresh copies of a
    // source it changed itself, and the boxes filled again from the working copy.
    int32_t localChanged() { return session_.localChanged(); }
    bool saveChangesToSourceCal();
    void copySrcCal() { session_.copySrcCal(); }
    void loadDataIntoCalForm();

    // ---- Controls (named as the tests find them) ----
    QTabWidget* SSTab = nullptr;
    std::array<QLineEdit*, kCalFieldCount> boxes{};
    std::array<QLabel*, kCalFieldCount> captions{};
    QLineEdit* box(CalField f) const { return boxes[size_t(f)]; }
    QLabel* FileBox = nullptr;
    QLabel* PathBox = nullptr;
    QLabel* CalTimeBox = nullptr;
    QLabel* MaxDepthBox = nullptr;
    QLabel* ChannelLabel = nullptr;
    QLineEdit* Channel_Num = nullptr;
    QToolButton* SpinUp = nullptr;
    QToolButton* SpinDown = nullptr;
    QLabel* SigmaNote = nullptr;
    std::array<QRadioButton*, 3> OffsetOption{};
    QPlainTextEdit* FileText = nullptr;
    PadlockButton* EditCheck = nullptr;
    QPushButton* SelectFileButton = nullptr;
    QPushButton* CompareButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* StoreButton = nullptr;
    QPushButton* OK_Button = nullptr;
    QPushButton* Cancel_Button = nullptr;

    // The commands of the buttons and the key combination, as the operator runs them.
    void okClicked();
    void closeClicked();
    void saveAsClicked();
    void selectClicked();
    void compareClicked();
    void recomputeSigmas();

    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    QWidget* buildGeneral();
    QWidget* buildBackscattering();
    QWidget* buildDepth();
    QWidget* buildAttenuation();
    QWidget* buildFile();
    QLineEdit* makeBox(CalField f, QWidget* parent);
    void applyLayout();
    void showCaption();

    CalEditorSession session_;
    int parentSlot_ = -1;
    int result_ = -1;
    bool unloaded_ = true;
    QString fixedCaption_;
    QShortcut* sigmaKey_ = nullptr;
};

// The data window's viewer: the editor, modal, on the calibration, its position kept under
// "CalibrationForm". 1 after "OK", -1 otherwise.
int ViewCalibration(CalibrationDataClass& cal, int slot, QWidget* parent);

// "View Calibration File..." of the data window of the slot.
void ViewCalibrationCommand(int slot, QWidget* parent);

} // namespace qm
