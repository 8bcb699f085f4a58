/*
 * Handles the plot against wavelength: an instrument that is not a Brillon is refused, otherwise
 * the window's slot goes to the show or open hook.
 */
#include "windows/SpectrumCommand.h"

#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"

namespace qm {

SpectrumWindowHooks& spectrumWindowHooks()
{
    static SpectrumWindowHooks hooks;
    return hooks;
}

void PlotVsWavelengthCommand(GraphWindow& window, bool hasSpectrumWindow)
{
    if (!IsBrillon(window.instrumentType())) {
        ShowError(kNoSpectralDataMessage);
        return;
    }
    if (hasSpectrumWindow) {
        // An empty hook must be skipped, since calling it would throw.
        if (spectrumWindowHooks().show)
            spectrumWindowHooks().show(window.slot());
        return;
    }
    if (spectrumWindowHooks().open)
        spectrumWindowHooks().open(window.slot());
}

} // namespace qm
