/*
 * Shows the identity and state of one instrument in a read-only window that is built once and then
 * reused. The rows come from InstrumentStatusMirror: fill copies a whole set of them for a slot,
 * and between fills the mirror's statusRowChanged callback rewrites the status row alone. showFor
 * fills before it shows the window, and a later activation fills again for the slot that the
 * installed source names. Both reject and closeEvent store the position and hide the window, so
 * the next showFor finds the same object.
 */
#include "operations/gui/InstStatusForm.h"

#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// A QPointer turns null when the form is deleted, so shared then builds a new one instead of
// returning a dangling reference.
QPointer<InstStatusForm>& sharedForm()
{
    static QPointer<InstStatusForm> form;
    return form;
}

std::function<int()>& activeSlotSource()
{
    static std::function<int()> source;
    return source;
}

const QString kInstStatusFormSection = QStringLiteral("InstStatusForm");

} // namespace

InstStatusForm::InstStatusForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InstStatusForm"));
    setWindowTitle(QStringLiteral("Instrument Status"));
    MakeFixedDialog(this);
    setModal(false);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const auto row = [&](const char* caption, const char* name) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setReadOnly(true);
        box->setMinimumWidth(Px(2200));
        form->addRow(new QLabel(QLatin1String(caption), this), box);
        return box;
    };
    Status_Box = row("Status", "Status_Box");
    Device_Box = row("Type", "Device_Box");
    Serial_Box = row("Serial Number", "Serial_Box");
    MaxDepth_box = row("Rated Depth", "MaxDepth_box");
    BAUD_Rate_Box = row("Baud Rate", "BAUD_Rate_Box");
    Com_Port_Box = row("Com Port", "Com_Port_Box");
    Firmware_Box = row("Firmware", "Firmware_Box");
    ShutterBox = row("Shutter-ready", "ShutterBox");
    CalDateBox = row("Calibration Date", "CalDateBox");

    cancel = new QPushButton(QStringLiteral("Close"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setMinimumSize(std::max(Px(1100), cancel->sizeHint().width()), Px(375));
    cancel->setDefault(true); // Enter and Esc both close
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(120), Px(120), Px(120), Px(120));
    v->addLayout(form);
    v->addLayout(buttons);
    v->setSizeConstraint(QLayout::SetFixedSize);
}

InstStatusForm::~InstStatusForm()
{
    // Only the shared form feeds from the callback, so the end of a separately built form leaves
    // the shared one's status row connected.
    if (sharedForm() == this)
        InstrumentStatusMirror::instance().statusRowChanged = nullptr;
}

InstStatusForm& InstStatusForm::shared()
{
    if (!sharedForm())
        sharedForm() = new InstStatusForm;
    // The status row follows the window shown, whoever changes state meanwhile.
    QPointer<InstStatusForm> form = sharedForm();
    // Installed anew on each call, which also restores it after an earlier form's destructor
    // cleared it. The guarded pointer makes a late call do nothing once the form is gone.
    InstrumentStatusMirror::instance().statusRowChanged = [form](const QString& text) {
        if (form)
            form->Status_Box->setText(text);
    };
    return *sharedForm();
}

bool InstStatusForm::exists() { return !sharedForm().isNull(); }

void InstStatusForm::setActiveSlotSource(std::function<int()> source) { activeSlotSource() = std::move(source); }

void InstStatusForm::fill(int slot)
{
    // Kept for activations that happen while no slot source is installed.
    lastSlot_ = slot;
    const InstrumentStatusRows r = InstrumentStatusMirror::instance().fill(slot);
    BAUD_Rate_Box->setText(r.baudRate);
    Com_Port_Box->setText(r.comPort);
    Device_Box->setText(r.type);
    Serial_Box->setText(r.serial);
    MaxDepth_box->setText(r.ratedDepth);
    Status_Box->setText(r.status);
    Firmware_Box->setText(r.firmware);
    ShutterBox->setText(r.shutter);
    CalDateBox->setText(r.calDate);
}

void InstStatusForm::showFor(int slot)
{
    fill(slot);
    // The stored position is applied on the first showing only; after that the hidden window keeps
    // its own place.
    if (!placed_) {
        placed_ = true;
        RestoreWindowPos(this, kInstStatusFormSection);
    }
    show();
    raise();
    activateWindow();
}

bool InstStatusForm::event(QEvent* e)
{
    // The activation requested by showFor also arrives here, so with a source installed the rows
    // end up showing the source's slot, even if showFor was given another.
    if (e->type() == QEvent::WindowActivate) {
        const auto& source = activeSlotSource();
        fill(source ? source() : lastSlot_);
    }
    return QDialog::event(e);
}

void InstStatusForm::reject()
{
    // Hidden, not closed: the window stays and is refilled when it is next activated.
    SaveWindowPos(this, kInstStatusFormSection);
    hide();
}

void InstStatusForm::closeEvent(QCloseEvent* e)
{
    // QDialog's own handler is not called, so reject does not run for the close box and the
    // position has to be stored here.
    SaveWindowPos(this, kInstStatusFormSection);
    e->accept();
    hide();
}

} // namespace qm
