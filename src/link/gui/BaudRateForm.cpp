/*
 * Lets the operator pick a new baud rate for one window's instrument. ShowBaudRateDialog first
 * puts the request to AskLineOwner, and only a yes builds the modal form. The constructor fills
 * six radio buttons from the options for the record's instrument type and current rate. OK hands
 * the checked button's caption to ApplyBaudRate and closes; Cancel closes without applying
 * anything.
 */
#include "link/gui/BaudRateForm.h"

#include "foundation/gui/DialogSupport.h"
#include "link/BaudRateChoice.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qm {

BaudRateForm::BaudRateForm(int slot, QWidget* parent) : QDialog(parent), window_(slot)
{
    setObjectName(QStringLiteral("BaudRateForm"));
    setWindowTitle(QStringLiteral("Change Baud Rate"));
    MakeFixedDialog(this);

    Frame1 = new QGroupBox(QStringLiteral("Baud Rate"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* options = new QVBoxLayout(Frame1);
    options->setContentsMargins(Px(240), Px(120), Px(240), Px(120));
    auto* group = new QButtonGroup(this);
    const WindowRecord& rec = WindowRecords(slot);
    const QList<BaudRateOption> offered = BaudRateOptions(rec.InstType, rec.BaudRate);
    // The list must hold at least six entries. An option not on offer is hidden, not skipped, so
    // button i stays option i.
    for (int i = 0; i < 6; ++i) {
        const BaudRateOption& o = offered[i];
        auto* b = new QRadioButton(o.caption, Frame1);
        b->setObjectName(QStringLiteral("Option1"));
        // The six buttons share one object name; this index, 0 to 5, tells them apart.
        b->setProperty("qmIndex", i);
        b->setChecked(o.selected);
        b->setVisible(o.visible);
        group->addButton(b, i);
        options->addWidget(b);
        Option1[static_cast<size_t>(i)] = b;
    }

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    Cancel_Button = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_Button->setObjectName(QStringLiteral("Cancel_Button"));
    Cancel_Button->setAutoDefault(false);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancel_Button);
    buttons->addStretch(1);

    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    h->setSpacing(Px(180));
    h->addWidget(Frame1);
    h->addLayout(buttons);
    h->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKButton, &QPushButton::clicked, this, [this] { okClicked(); });
    connect(Cancel_Button, &QPushButton::clicked, this, [this] { reject(); });
}

// The button's text is itself the value passed on, so rewording a caption changes what
// ApplyBaudRate receives. Empty when no button is checked.
QString BaudRateForm::chosenCaption() const
{
    for (QRadioButton* b : Option1)
        if (b->isChecked())
            return b->text();
    return QString();
}

void BaudRateForm::okClicked()
{
    ApplyBaudRate(window_, chosenCaption());
    accept();
}

void ShowBaudRateDialog(int slot, QWidget* parent)
{
    if (!AskLineOwner(slot, LineAction::BaudRate))
        return;
    BaudRateForm form(slot, parent);
    form.exec();
}

} // namespace qm
