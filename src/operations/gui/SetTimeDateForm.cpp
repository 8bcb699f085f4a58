/*
 * Shows the instrument's clock beside a pair of date and time pickers and lets the operator set
 * the instrument from the computer's clock or from the picked values. The constructor builds the
 * widgets, wires them and starts a one-second timer. User input goes into model_ first, and
 * refresh() then copies the model's state back to the widgets, so the widgets hold no state of
 * their own that counts. Timer ticks take the same path through model_.tick() and refresh().
 * Closing goes through reject(), which ends the ticking.
 */
#include "operations/gui/SetTimeDateForm.h"

#include "foundation/gui/DialogSupport.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

SetTimeDateForm::SetTimeDateForm(int slot, int tickIntervalMs, QWidget* parent, std::function<double()> now)
    : QDialog(parent), model_(slot, std::move(now)), tickMs_(tickIntervalMs)
{
    setObjectName(QStringLiteral("SetTimeDateForm"));
    setWindowTitle(QStringLiteral("Set Instrument Time & Date"));
    MakeFixedDialog(this);
    setModal(true);

    Frame2 = new QGroupBox(QStringLiteral("Instrument Time"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    InstDateBox = new QLineEdit(Frame2);
    InstDateBox->setObjectName(QStringLiteral("InstDateBox"));
    InstTimeBox = new QLineEdit(Frame2);
    InstTimeBox->setObjectName(QStringLiteral("InstTimeBox"));
    for (QLineEdit* box : {InstDateBox, InstTimeBox}) {
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::NoFocus);
        box->setMinimumWidth(Px(1700));
        box->setAlignment(Qt::AlignCenter);
    }
    auto* v2 = new QVBoxLayout(Frame2);
    v2->addWidget(InstDateBox);
    v2->addWidget(InstTimeBox);
    v2->addStretch(1);

    Frame3 = new QGroupBox(QStringLiteral("Time to Set"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    DTPicker1 = new QDateEdit(Frame3);
    DTPicker1->setObjectName(QStringLiteral("DTPicker1"));
    DTPicker1->setCalendarPopup(true);
    // The regional short date, with the year in full so that no century is guessed.
    QString dateFormat = QLocale().dateFormat(QLocale::ShortFormat);
    // The check matters because replace() changes each "yy" it finds: "dd/MM/yy" becomes
    // "dd/MM/yyyy", but a format already holding "yyyy" would end up with eight letters.
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    DTPicker1->setDisplayFormat(dateFormat);
    DTPicker2 = new QTimeEdit(Frame3);
    DTPicker2->setObjectName(QStringLiteral("DTPicker2"));
    DTPicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    for (QWidget* p : {static_cast<QWidget*>(DTPicker1), static_cast<QWidget*>(DTPicker2)})
        p->setMinimumWidth(Px(1700));
    ComputerOption = new QRadioButton(QStringLiteral("Set to Computer"), Frame3);
    ComputerOption->setObjectName(QStringLiteral("ComputerOption"));
    ManualOption = new QRadioButton(QStringLiteral("Set Manually"), Frame3);
    ManualOption->setObjectName(QStringLiteral("ManualOption"));
    auto* g3 = new QGridLayout(Frame3);
    g3->addWidget(DTPicker1, 0, 0);
    g3->addWidget(ComputerOption, 0, 1);
    g3->addWidget(DTPicker2, 1, 0);
    g3->addWidget(ManualOption, 1, 1);

    SetPCButton = new QPushButton(QStringLiteral("Set Time"), this);
    SetPCButton->setObjectName(QStringLiteral("SetPCButton"));
    Cancel = new QPushButton(QStringLiteral("Close"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    for (QPushButton* b : {SetPCButton, Cancel}) {
        b->setMinimumSize(std::max(Px(1100), b->sizeHint().width()), Px(375));
        // With auto-default off, a focused Close button does not take over the Enter key, which
        // stays with Set Time as the default button.
        b->setAutoDefault(false);
    }
    SetPCButton->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(Frame2);
    top->addWidget(Frame3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SetPCButton);
    buttons->addWidget(Cancel);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    v->addLayout(top);
    v->addLayout(buttons);
    v->setSizeConstraint(QLayout::SetFixedSize);

    // Any edit of either picker means the operator sets the time by hand.
    connect(DTPicker1, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        model_.pickDate(d);
        refresh();
    });
    connect(DTPicker2, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        model_.pickTime(t);
        refresh();
    });
    // clicked, unlike toggled, is not emitted by setChecked(), so refresh() can set the radio
    // buttons without calling back into the model.
    connect(ComputerOption, &QRadioButton::clicked, this, [this] {
        model_.chooseComputer();
        // Ticks at once, so the display need not wait up to a second for the next timeout.
        model_.tick();
        refresh();
    });
    connect(ManualOption, &QRadioButton::clicked, this, [this] {
        // Passes back the date the model already holds: the choice becomes manual by the same
        // route as a picker edit, with the date unchanged.
        model_.pickDate(model_.pickedDate());
        refresh();
    });
    connect(SetPCButton, &QPushButton::clicked, this, [this] {
        model_.setTime(tickMs_);
        model_.tick();
        refresh();
    });
    connect(Cancel, &QPushButton::clicked, this, [this] { reject(); });

    FormTimer = new QTimer(this);
    FormTimer->setInterval(1000);
    connect(FormTimer, &QTimer::timeout, this, [this] { timerTick(); });

    // The model is started and ticked before the first refresh(), so the dialog opens with filled
    // boxes; the timer comes last and first fires a second later.
    model_.start();
    model_.tick();
    refresh();
    FormTimer->start();
}

void SetTimeDateForm::timerTick()
{
    model_.tick();
    refresh();
}

void SetTimeDateForm::refresh()
{
    {
        // Without the blockers, setDate() and setTime() would emit the change signals, and a plain
        // clock update would reach the model as an edit by hand and call refresh() again from
        // within itself.
        const QSignalBlocker b1(DTPicker1);
        const QSignalBlocker b2(DTPicker2);
        if (DTPicker1->date() != model_.pickedDate())
            DTPicker1->setDate(model_.pickedDate());
        if (DTPicker2->time() != model_.pickedTime())
            DTPicker2->setTime(model_.pickedTime());
    }
    // The two buttons share a parent and so exclude each other. When the choice turns manual,
    // unchecking ComputerOption here has no effect on its own; checking ManualOption on the next
    // line is what clears it.
    ComputerOption->setChecked(model_.setToComputer());
    ManualOption->setChecked(!model_.setToComputer());
    if (InstDateBox->text() != model_.instrumentDateText())
        InstDateBox->setText(model_.instrumentDateText());
    if (InstTimeBox->text() != model_.instrumentTimeText())
        InstTimeBox->setText(model_.instrumentTimeText());
}

void SetTimeDateForm::reject()
{
    // Escape and the window's close button also arrive here, so the timer stops on those routes
    // too. Only the constructor starts it.
    FormTimer->stop();
    QDialog::reject();
}

} // namespace qm
