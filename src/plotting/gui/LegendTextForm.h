#pragma once
// The legend text dialog: the operator names a captured spectrum trace. It opens with the
// proposed text selected, so that typing replaces it; OK takes the text, Cancel and the close
// box take nothing.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qm {

class LegendTextForm : public QDialog {
public:
    explicit LegendTextForm(const QString& proposal, QWidget* parent = nullptr);

    QString text() const;
    // "1" after OK, "-1" after loading and after Cancel.
    QString answerTag() const { return tag_; }

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString tag_ = QStringLiteral("-1");
};

// Shows the dialog modally over parent with text as the proposal; true after OK, with text
// replaced by what the operator left in the box.
bool AskLegendText(QString& text, QWidget* parent);

} // namespace qm
