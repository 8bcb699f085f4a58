/*
 * Builds a dialog with one radio button per option and answers with the index of the checked one.
 * The buttons share Frame1 as parent, which makes them exclude each other, and Options keeps them
 * in the order of the given strings, so a position in that list is the answer. ask sizes and
 * places the window, runs it modally and then reads the buttons, which outlive the closing.
 */
#include "foundation/gui/OptionForm.h"

#include "foundation/gui/DialogSupport.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

OptionForm::OptionForm(const QString& title, const QString& message, const QString& groupCaption,
                       const QStringList& options, int initial, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OptionForm"));
    MakeFixedDialog(this);
    setWindowTitle(title);

    MessageText = new QLabel(message, this);
    MessageText->setObjectName(QStringLiteral("MessageText"));
    MessageText->setWordWrap(true);
    MessageText->setMinimumWidth(Px(4200));

    Frame1 = new QGroupBox(groupCaption, this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* group = new QVBoxLayout(Frame1);
    for (int i = 0; i < options.size(); ++i) {
        auto* b = new QRadioButton(options.at(i), Frame1);
        b->setObjectName(QStringLiteral("Option%1").arg(i));
        group->addWidget(b);
        Options << b;
    }
    // An initial index out of range goes to the nearest option: with three options, 7 checks index
    // 2 and -1 checks index 0. The test for an empty list is needed because the upper bound would
    // be -1, below the lower one, which std::clamp does not allow.
    if (!Options.isEmpty())
        Options.at(std::clamp(initial, 0, static_cast<int>(Options.size()) - 1))->setChecked(true);

    CloseButton = new QPushButton(QStringLiteral("OK"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);
    CloseButton->setMinimumSize(std::max(Px(1095), CloseButton->sizeHint().width()), Px(375));
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    v->setSpacing(Px(120));
    v->addWidget(MessageText);
    auto* row = new QHBoxLayout;
    row->addWidget(Frame1);
    row->addStretch(1);
    row->addWidget(CloseButton, 0, Qt::AlignBottom);
    v->addLayout(row);
    v->setSizeConstraint(QLayout::SetFixedSize);
}

int OptionForm::selected() const
{
    for (int i = 0; i < Options.size(); ++i)
        if (Options.at(i)->isChecked())
            return i;
    // Reached when no button is checked, as with an empty option list, so 0 does not prove that an
    // option exists.
    return 0;
}

int OptionForm::ask()
{
    // Centred over the window it belongs to, as every box of the program is: a dialog left for
    // the window manager to place came up at the screen's corner now and then.
    adjustSize();
    // Needs the size settled by adjustSize above, since centring works from it. Without a parent
    // the window is centred on the screen.
    PlaceOverWindow(this, parentWidget());
    exec();
    return selected();
}

} // namespace qm
