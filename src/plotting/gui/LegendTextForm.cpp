/*
 * Builds a small modal dialog in code and wraps it in one blocking call: AskLegendText runs the
 * form on the stack, each button's handler records its answer in tag_ before closing, and the
 * caller's string is written only when that tag reads 1.
 */
#include "plotting/gui/LegendTextForm.h"

#include "foundation/gui/DialogSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

LegendTextForm::LegendTextForm(const QString& proposal, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LegendTextForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Legend Text"));

    Label1 = new QLabel(QStringLiteral("Text to identify the captured trace in the legend:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(proposal, this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Takes the wider of the two, so a large font that stretches the prompt widens the box with
    // it.
    Text1->setMinimumWidth(std::max(Px(4200), Label1->sizeHint().width()));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    for (QPushButton* b : {OKButton, CancelButton})
        b->setMinimumSize(std::max(Px(1095), b->sizeHint().width()), std::max(Px(375), b->sizeHint().height()));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Text1);
    layout->addSpacing(Px(120));
    layout->addLayout(buttons);

    connect(OKButton, &QPushButton::clicked, this, [this] {
        // Set before accept(), so that a slot on the accepted or finished signal already reads the
        // new answer.
        tag_ = QStringLiteral("1");
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        tag_ = QStringLiteral("-1");
        reject();
    });
}

QString LegendTextForm::text() const
{
    return Text1->text();
}

void LegendTextForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The whole proposal is selected and the box takes the keys: typing replaces it.
    Text1->setFocus(Qt::OtherFocusReason);
    Text1->selectAll();
}

bool AskLegendText(QString& text, QWidget* parent)
{
    LegendTextForm form(text, parent);
    form.exec();
    // The tag decides, not exec()'s result: Escape and the close box run neither button's handler,
    // so the tag keeps its initial "-1" and text stays as passed in.
    if (form.answerTag().toInt() != 1)
        return false;
    // accept() only hides the form, so its box can still be read here; an emptied box gives an
    // empty string and still returns true.
    text = form.text();
    return true;
}

} // namespace qm
