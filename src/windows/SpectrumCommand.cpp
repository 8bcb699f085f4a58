#include "windows/SpectrumCommand.h"

#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "windows/DataWindowController.h"

namespace qm {

SpectrumWindowHooks& spectrumWindowHooks()
{
    static SpectrumWindowHooks hooks;
    return hooks;
}

void PlotVsWavelengthCommand(DataWindowController& window)
{
    if (!IsBrillon(window.instrumentType())) {
        ShowError(kNoSpectralDataMessage);
        return;
    }
    if (window.hasSpectrumWindow) {
        if (spectrumWindowHooks().show)
            spectrumWindowHooks().show(window.FormIndex);
        return;
    }
    if (spectrumWindowHooks().open)
        spectrumWindowHooks().open(window);
}

} // namespace qm
