#pragma once
// The hooks through which the link reaches its windows: the connect dialog for a command given
// to an unconnected window, the terminal's live readout once per tick, and the terminal's
// Instrument menu. The terminals themselves are kept per slot (link/gui/TermulatorForm.h).
#include "link/WindowLink.h"
#include "link/gui/TermulatorForm.h"

namespace qm {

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
