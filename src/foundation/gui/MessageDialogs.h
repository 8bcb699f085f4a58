#pragma once
// The small shared windows besides the question box: the error window through which every
// failure (and the first-run notice) is told in words, the OK/Cancel confirmation, and the
// alert that explains a failed save and offers the temporary folder.
#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;

namespace qm {

class MessageIcon;

// A message label that keeps its design size for short texts and grows the window for long
// ones, so that no part of a message is ever cut off; beyond maxHeight it scrolls.
class MessageArea : public QWidget {
public:
    MessageArea(const QString& labelName, QSize designSize, QWidget* parent);
    void setText(const QString& text);
    QString text() const;
    QLabel* label() const { return label_; }

private:
    void fit();
    QLabel* label_;
    QScrollArea* scroll_;
    QSize design_;
};

// The error window. One window serves the whole program: OK hides it and the next message
// replaces the text. Every showing sounds the system beep.
class ErrorForm : public QDialog {
public:
    explicit ErrorForm(QWidget* parent = nullptr);

    // The program's error window, made on first use.
    static ErrorForm& shared();

    // Puts the message in and shows the window; with wait, modally until OK. A message that
    // comes while the shared window is already waiting for its OK (a timer reporting under
    // it) gets a window of its own rather than replacing the text being read.
    static void showMessage(const QString& message, bool wait = true);

    void setMessage(const QString& message);
    QString message() const;
    // How many times the window has sounded its beep.
    int beeps() const { return beeps_; }

    MessageArea* msgText = nullptr;
    QPushButton* Cancel = nullptr; // captioned "OK"
    MessageIcon* icon = nullptr;   // the error picture

protected:
    void showEvent(QShowEvent* e) override;

private:
    int beeps_ = 0;
    bool waiting_ = false;
};

// The OK/Cancel confirmation: opening it sets DialogResult to -1 (so a window closed by its
// close box reads as a cancel), OK sets 1, Cancel -1.
class OKCancelForm : public QDialog {
public:
    explicit OKCancelForm(QWidget* parent = nullptr);
    // Shows the window modally; true for OK.
    bool ask(const QString& title, const QString& message);

    MessageArea* msgText = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Cancel_Button = nullptr;
};

// The alert shown after a save into the chosen destination failed and the data were kept in
// the temporary folder. "Open Temp Folder" is offered only when that folder exists.
class SaveErrorAlert : public QDialog {
public:
    // tempFolder: the folder the data were kept in (the program's temporary folder).
    explicit SaveErrorAlert(const QString& tempFolder, QWidget* parent = nullptr);
    void setMessage(const QString& message);

    // The data window the alert belongs to (the owner of the folder it opens), -1 for none.
    int ownerSlot = -1;

    MessageIcon* icon = nullptr; // the warning picture
    MessageArea* MessageLabel = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* OpenDirButton = nullptr;

private:
    QString tempFolder_;
};

} // namespace qm
