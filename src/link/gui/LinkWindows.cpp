#include "link/gui/LinkWindows.h"

#include "foundation/gui/DialogSupport.h"
#include "link/WindowRecord.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/TermulatorForm.h"


namespace qm {

// ---- Hooks -------------------------------------------------------------------------------------

bool LinkWindowHooks::showConnectDialog(int slot)
{
    QWidget* parent = DialogOwner();
    return ShowConnectDialog(slot, parent);
}

bool LinkWindowHooks::terminalIsActive(int slot)
{
    TermulatorForm* t = ExistingTerminal(slot);
    return t && t->isVisible() && t->isActiveWindow();
}

void LinkWindowHooks::updateLiveDisplay(int slot)
{
    if (IsWindowSlot(slot))
        TerminalFor(slot).updateLiveDisplay();
}

void LinkWindowHooks::updateWindowState(int slot, bool)
{
    // The live readout runs only while the port is open; once it has closed, the reply box is
    // emptied here so that nothing stale stays on show.
    if (!LinkFor(slot).portOpen())
        if (TermulatorForm* t = ExistingTerminal(slot))
            t->updateLiveDisplay();
}

void LinkWindowHooks::updateInstrumentMenu(int slot)
{
    if (TermulatorForm* t = ExistingTerminal(slot))
        t->updateInstrumentMenu();
}

LinkWindowHooks& linkWindowHooks()
{
    static LinkWindowHooks hooks;
    return hooks;
}

void InstallLinkWindowHooks(int slot) { LinkFor(slot).setHooks(&linkWindowHooks()); }

} // namespace qm
