/*
 * Runs an instrument reset from a modal dialog and shows its countdown in a separate window.
 * runReset puts an InstrumentReset and a ResetCountdownWindow on its stack and waits in run for
 * the outcome, while the countdown window is worked through begin, update and end. Stop, Escape
 * and the close box of that window only call cancel; the window itself goes when end is called.
 * The dialog may be destroyed while run is working, so the steps after it check that the dialog
 * still exists before touching it.
 */
#include "operations/gui/ResetForm.h"

#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/ProgressForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qm {

namespace {

// A progress window whose Stop belongs to one reset.
class CountdownForm : public ProgressForm {
public:
    explicit CountdownForm(InstrumentReset& reset) : reset_(reset)
    {
        // The shared window's Stop sets the program-wide answer; this one cancels the reset.
        Cancel_Button->disconnect(this);
        // Drops the remaining receivers of clicked as well, so that the connection made next is
        // the only one left.
        QObject::disconnect(Cancel_Button, &QPushButton::clicked, nullptr, nullptr);
        connect(Cancel_Button, &QPushButton::clicked, this, [this] { reset_.cancel(); });
    }
    // The base class is not called: Escape asks for the cancel, and the window stays up until end
    // removes it.
    void reject() override { reset_.cancel(); }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        reset_.cancel();
        e->ignore();
    }

private:
    InstrumentReset& reset_;
};

} // namespace

ResetCountdownWindow::ResetCountdownWindow(InstrumentReset& reset) : reset_(reset) {}

// Defined here, where ProgressForm is a complete type, because unique_ptr needs that to delete it.
ResetCountdownWindow::~ResetCountdownWindow() = default;

void ResetCountdownWindow::begin(const QString& title, qint64 maximum)
{
    // A second begin replaces the window of the first and starts again from zero.
    form_ = std::make_unique<CountdownForm>(reset_);
    form_->setWindowTitle(title);
    form_->Cancel_Button->setText(QStringLiteral("Stop"));
    form_->setRange(0, maximum);
    form_->setValue(0);
    form_->msgText->setVisible(false);
    form_->show();
    form_->raise();
}

void ResetCountdownWindow::update(qint64 value, const QString& message)
{
    // Before begin and after end there is no window, and the call is ignored.
    if (!form_)
        return;
    form_->setValue(value);
    // An empty message moves only the bar and leaves the last text standing.
    if (!message.isEmpty()) {
        form_->msgText->setVisible(true);
        if (form_->message() != message)
            form_->setMessage(message);
    }
}

void ResetCountdownWindow::end()
{
    if (form_)
        form_->hide();
    form_.reset();
}

// Null except between begin and end.
ProgressForm* ResetCountdownWindow::window() const { return form_.get(); }

ResetForm::ResetForm(int slot, QWidget* parent) : QDialog(parent), slot_(slot)
{
    setObjectName(QStringLiteral("ResetForm"));
    setWindowTitle(QStringLiteral("Reset Instrument"));
    MakeFixedDialog(this);
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Reset sends a long \"break\" signal on the selected serial port.  This is not "
                                       "needed for normal circumstances, but can often wake an unresponsive instrument."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(Px(4200));
    PortLabel = new QLabel(QStringLiteral("Current Port:"), this);
    PortLabel->setObjectName(QStringLiteral("PortLabel"));
    CommPort_Box = new QComboBox(this);
    CommPort_Box->setObjectName(QStringLiteral("CommPort_Box"));
    CommPort_Box->setMinimumWidth(Px(2200));
    CommPort_Box->setPlaceholderText(QStringLiteral("Select Comm Port"));
    Label2 = new QLabel(QStringLiteral("Reset Time (seconds):"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    TimeBox = new QLineEdit(this);
    TimeBox->setObjectName(QStringLiteral("TimeBox"));
    TimeBox->setMaximumWidth(Px(900));
    SelectAllOnEntry(TimeBox);
    ResetButton = new QPushButton(QStringLiteral("Reset"), this);
    ResetButton->setObjectName(QStringLiteral("ResetButton"));
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    for (QPushButton* b : {ResetButton, Command2}) {
        b->setMinimumSize(std::max(Px(1100), b->sizeHint().width()), Px(375));
        b->setAutoDefault(false);
    }
    ResetButton->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(PortLabel, 0, 0, Qt::AlignRight);
    grid->addWidget(CommPort_Box, 0, 1);
    grid->addWidget(Label2, 1, 0, Qt::AlignRight);
    grid->addWidget(TimeBox, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ResetButton);
    buttons->addWidget(Command2);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(180), Px(150), Px(180), Px(150));
    v->setSpacing(Px(120));
    v->addWidget(Label1);
    v->addLayout(grid);
    v->addLayout(buttons);
    v->setSizeConstraint(QLayout::SetFixedSize);

    const ResetDialogSetup setup = PrepareResetDialog(slot_);
    CommPort_Box->addItems(setup.ports);
    // The ports must be in the list first, since an index without an item selects nothing. At -1
    // the box shows its placeholder text.
    CommPort_Box->setCurrentIndex(setup.selected);
    CommPort_Box->setEnabled(setup.portListEnabled);
    PortLabel->setText(setup.portLabel);
    TimeBox->setText(setup.duration);

    connect(ResetButton, &QPushButton::clicked, this, [this] { runReset(); });
    connect(Command2, &QPushButton::clicked, this, [this] { reject(); });
}

void ResetForm::runReset()
{
    // One reset at a time: a second call made while run is still working returns at once.
    if (running_)
        return;
    InstrumentReset reset(slot_);
    // Declared after reset and so destroyed before it, which keeps the window's reference to reset
    // valid for its whole life.
    ResetCountdownWindow countdown(reset);
    running_ = &reset;
    QPointer<ResetForm> self(this);
    // Port and time are read once, before the reset starts; later edits do not reach it.
    const ResetOutcome outcome =
        reset.run(CommPort_Box->currentText(), TimeBox->text(), countdown, [self] {
            if (self)
                self->hide();
        });
    // When the dialog is gone, its running_ member is gone too and must not be written.
    if (self)
        running_ = nullptr;
    if (outcome == ResetOutcome::PortNotOpened) {
        // Reported; the dialog stays for another port.
        return;
    }
    // This goes through the local reset and not the dialog, so it needs no check of self.
    if (outcome == ResetOutcome::Completed)
        reset.offerConnection();
    // Only a completed reset gives Accepted; the other outcomes that get this far give Rejected.
    if (self)
        done(outcome == ResetOutcome::Completed ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace qm
