#pragma once
// The link's windows of each data window slot, and the hooks through which the link reaches
// them: the connect dialog for a command given to an unconnected window, the terminal's live
// readout once per tick, and the terminal's Instrument menu.
//
// A slot's terminal lives as long as the slot's data window: the tick writes into its queue
// and status bar on every pass, so closing it only hides it, and only DestroyTerminal (when the
// data window goes) deletes it. The slot's window link holds it (WindowLink::terminalWindow).
#include "link/WindowLink.h"

namespace qm {

class TermulatorForm;

// The terminal of the slot, made (hidden) when first asked for.
TermulatorForm& TerminalFor(int slot);
// The terminal of the slot when one has been made, else null.
TermulatorForm* ExistingTerminal(int slot);
// Shows the slot's terminal without blocking and brings it to the front.
void ShowTerminal(int slot);
// Deletes the slot's terminal (its data window closes).
void DestroyTerminal(int slot);
// Rebuilds the Window menu of every terminal, and the data windows' through their services.
void RebuildWindowMenus();
// The terminal's AutoDetect or ManualDetect flag.
bool TerminalDetectFlag(const TermulatorForm* terminal);

// The link hooks of a window whose data window does not exist yet. A data window installs its
// own hooks and forwards to these (linkWindowHooks()) what concerns its terminal: the live
// readout, the emptied reply box, the Instrument menu and whether the terminal is active.
class LinkWindowHooks : public LinkHooks {
public:
    bool showConnectDialog(int slot) override;
    bool terminalIsActive(int slot) override;
    void updateLiveDisplay(int slot) override;
    void updateWindowState(int slot, bool force) override;
    void updateInstrumentMenu(int slot) override;
};

LinkWindowHooks& linkWindowHooks();
// Gives the slot's link the hooks above.
void InstallLinkWindowHooks(int slot);

} // namespace qm
