#pragma once
// Pressing a dialog's button by typing the first letter of its caption (its access key, the
// character after the "&"), while the focus is on a button. Alt plus the letter works as well,
// through Qt's own mnemonics.
#include <QKeySequence>
#include <QList>
#include <QObject>

class QWidget;

namespace qm {

// When the focus of form is on a push button, check box or option button, presses the first
// shown, enabled push button of form whose access key is the typed character (without regard
// to case) and returns 0; otherwise returns keyAscii unchanged.
int AcceleratorKeyPress(QWidget* form, int keyAscii);

// Routes the key presses of form's buttons through AcceleratorKeyPress and swallows those that
// pressed a button. Call after the buttons exist.
void InstallAcceleratorKeys(QWidget* form);

// The keys of a standard command (Open, Save, Save As, Print, Close, Quit, Help Contents) on
// this desktop. Where the desktop names none (Save As and Quit have none on some), the keys
// most programs use: Ctrl+Shift+S and Ctrl+Q.
QList<QKeySequence> StandardKeys(QKeySequence::StandardKey key);

} // namespace qm
