#pragma once
// A data window's spectrum window from the windows' side: "Plot vs &Wavelength (in separate
// window)", refused for an instrument without spectral channels, one spectrum window per data
// window (a second use brings it forward, a new one opens after it closed), the Window menus'
// entry, the arrangements and the live follow. The spectrum window itself is a widget: the Qt
// side installs what opens, shows, places and feeds it (SpectrumWindowHooks).
#include "foundation/QuestionBoxLayout.h"
#include "plotting/GraphWindow.h"

#include <QString>

#include <functional>

namespace qm {

inline const QString kNoSpectralDataMessage = QStringLiteral("No spectral data available to display.");

// What the data windows need of the spectrum windows on screen. An entry left empty does
// nothing.
struct SpectrumWindowHooks {
    // A new spectrum window for the slot's data window, shown. Its loading sets the window's
    // hasSpectrumWindow; its closing clears it.
    std::function<void(int slot)> open;
    // Brings the slot's spectrum window forward.
    std::function<void(int slot)> show;
    // Places the slot's spectrum window (outer window, twips of the screen).
    std::function<void(int slot, const TwipsRect& r)> place;
    // A live tick of the slot's data window ended with lastShownPoint points shown.
    std::function<void(int slot, int lastShownPoint)> liveSample;
};
SpectrumWindowHooks& spectrumWindowHooks();

// "Plot vs &Wavelength (in separate window)" of a data window, which has a spectrum window
// already or not.
void PlotVsWavelengthCommand(GraphWindow& window, bool hasSpectrumWindow);

} // namespace qm
