#pragma once
// A window of mutually exclusive options: a message, a framed group of option buttons and "OK".
// It answers with the option selected when it closes, whether by "OK" or by its close box, so
// closing it is a choice too (the calibration-age reminder's "Next Reminder" is one).
#include <QDialog>
#include <QList>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qm {

class OptionForm : public QDialog {
public:
    OptionForm(const QString& title, const QString& message, const QString& groupCaption,
               const QStringList& options, int initial, QWidget* parent = nullptr);

    // The index of the option selected now (the initial one until the operator picks another).
    int selected() const;
    // Shows the window modally; the option selected when it closed.
    int ask();

    QLabel* MessageText = nullptr;
    QGroupBox* Frame1 = nullptr;
    QList<QRadioButton*> Options;
    QPushButton* CloseButton = nullptr;
};

} // namespace qm
