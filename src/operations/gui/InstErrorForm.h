#pragma once
// The instrument message window: the program's one window for the "!" lines instruments send.
// It is created on the first line and never destroyed while the program runs, so that any
// window's serial-input tick may always write into it; Close and the close box only hide it,
// and the next line shows it again. Its place and size persist in twips.
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace qm {

class InstErrorForm : public QWidget {
public:
    // A window of its own (the program uses shared(), which the message log writes into).
    InstErrorForm();

    // The program's message window, made on first use (hidden).
    static InstErrorForm& shared();
    static bool exists();

    // Follows InstrumentMessageLog: its text and title, shown or hidden.
    void refresh();

    // The data window whose instrument spoke last: the window opens beside it the first time.
    void setOwnerSlot(int slot) { ownerSlot_ = slot; }

    QPlainTextEdit* ErrorText = nullptr;
    QPushButton* ClearButton = nullptr;
    QPushButton* CloseButton = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void attach();
    void showWindow(bool show);
    void savePlacement();

    int ownerSlot_ = -1;
};

// What a data window forwards from its link: an instrument's "!" line, already
// "<serial>: <text>", and whether the message window is shown.
void ReportInstrumentError(int slot, const QString& text);
bool InstrumentErrorVisible();

} // namespace qm
