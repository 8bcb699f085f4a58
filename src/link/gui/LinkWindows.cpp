#include "link/gui/LinkWindows.h"

#include "link/WindowRecord.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/TermulatorForm.h"

#include <QApplication>

namespace qm {

namespace {

bool validSlot(int slot) { return slot >= 0 && slot < kWindowSlots; }

// The slot's terminal as its link keeps it: a QObject, since the link's library has no
// widgets. Only TerminalFor puts one there, so it is a TermulatorForm.
TermulatorForm* terminalOf(int slot)
{
    return static_cast<TermulatorForm*>(LinkFor(slot).terminalWindow.data());
}

} // namespace

TermulatorForm& TerminalFor(int slot)
{
    if (!validSlot(slot))
        slot = 0;
    TermulatorForm* t = terminalOf(slot);
    if (!t) {
        t = new TermulatorForm(slot);
        LinkFor(slot).terminalWindow = t;
    }
    return *t;
}

TermulatorForm* ExistingTerminal(int slot)
{
    return validSlot(slot) ? terminalOf(slot) : nullptr;
}

void ShowTerminal(int slot)
{
    TermulatorForm& t = TerminalFor(slot);
    t.show();
    t.raise();
    t.activateWindow();
}

void DestroyTerminal(int slot)
{
    if (!validSlot(slot))
        return;
    delete terminalOf(slot);
    LinkFor(slot).terminalWindow = nullptr;
    RebuildWindowMenus();
}

void RebuildWindowMenus()
{
    for (int slot = 0; slot < kWindowSlots; ++slot)
        if (TermulatorForm* t = terminalOf(slot))
            t->BuildWindowMenu();
    dataWindowServices().rebuildWindowMenus();
}

bool TerminalDetectFlag(const TermulatorForm* terminal)
{
    return terminal && (terminal->AutoDetect || terminal->ManualDetect);
}

// ---- Hooks -------------------------------------------------------------------------------------

bool LinkWindowHooks::showConnectDialog(int slot)
{
    QWidget* parent = QApplication::activeWindow();
    return ShowConnectDialog(slot, parent);
}

bool LinkWindowHooks::terminalIsActive(int slot)
{
    TermulatorForm* t = ExistingTerminal(slot);
    return t && t->isVisible() && t->isActiveWindow();
}

void LinkWindowHooks::updateLiveDisplay(int slot)
{
    if (validSlot(slot))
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
