#include "operations/gui/OperationsDialogs.h"

#include "link/WindowLink.h"
#include "operations/InstrumentStatus.h"
#include "operations/gui/InstErrorForm.h"
#include "operations/gui/InstStatusForm.h"
#include "operations/gui/ResetForm.h"
#include "operations/gui/SampleOptionsForm.h"
#include "operations/gui/SetTimeDateForm.h"

namespace qm {

namespace {

// A dialog that works on the window's line opens only while no other exchange holds it.
bool lineFree(int slot)
{
    return slot < 0 || slot >= kWindowSlots || AskLineOwner(slot, LineAction::LongOperation);
}

} // namespace

void ShowSamplingOptions(int slot, QWidget* parent)
{
    if (!lineFree(slot))
        return;
    // Owned here rather than deleted on close: a load may still be unwinding when the dialog
    // closes, and the dialog must outlive it.
    SampleOptionsForm form(slot, parent);
    form.exec();
}

void ShowInstrumentClock(int slot, QWidget* parent, int tickIntervalMs)
{
    if (!lineFree(slot))
        return;
    SetTimeDateForm form(slot, tickIntervalMs, parent);
    form.exec();
}

void ShowResetDialog(int slot, QWidget* parent)
{
    if (!lineFree(slot))
        return;
    ResetForm form(slot, parent);
    form.exec();
}

void ShowInstrumentStatus(int slot) { InstStatusForm::shared().showFor(slot); }

void SetStatusActiveSlotSource(std::function<int()> source) { InstStatusForm::setActiveSlotSource(std::move(source)); }

void WindowStatusTextChanged(int slot, const QString& text) { InstrumentStatusMirror::instance().setStatusText(slot, text); }

void ForgetWindowStatus(int slot) { InstrumentStatusMirror::instance().forgetSlot(slot); }

} // namespace qm
