#include "link/gui/LinkWindows.h"

#include "link/WindowRecord.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/TermulatorForm.h"

#include <QApplication>
#include <QPointer>

#include <array>

namespace qm {

namespace {

std::array<QPointer<TermulatorForm>, kWindowSlots>& terminals()
{
    static std::array<QPointer<TermulatorForm>, kWindowSlots> table;
    return table;
}

bool validSlot(int slot) { return slot >= 0 && slot < kWindowSlots; }

} // namespace

TermulatorForm& TerminalFor(int slot)
{
    if (!validSlot(slot))
        slot = 0;
    QPointer<TermulatorForm>& t = terminals()[static_cast<size_t>(slot)];
    if (!t)
        t = new TermulatorForm(slot);
    return *t;
}

TermulatorForm* ExistingTerminal(int slot)
{
    return validSlot(slot) ? terminals()[static_cast<size_t>(slot)].data() : nullptr;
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
    delete terminals()[static_cast<size_t>(slot)].data();
    terminals()[static_cast<size_t>(slot)] = nullptr;
    RebuildWindowMenus();
}

void RebuildWindowMenus()
{
    for (auto& t : terminals())
        if (t)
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
