#pragma once
// The spectrum windows on screen: at most one per data window slot, opened by the data window's
// "Plot vs &Wavelength (in separate window)", shown and placed from the Window menus and the
// arrangements, fed by the live tick, and closed with their data window.
#include <functional>

namespace qm {

class DataWindowController;
class SpectrumGraphForm;

// Installs the spectrum windows as the data windows' SpectrumWindowHooks.
void InstallSpectrumWindows();

// The slot's spectrum window; nullptr when it has none.
SpectrumGraphForm* SpectrumWindowFor(int slot);

// The slot's data window goes and its spectrum window with it. With quiet set (the program ends,
// the data window is being destroyed) the data window is not told.
void CloseSpectrumWindow(int slot, bool quiet);

// What the spectrum window's "Print..." and "&Export..." run: the graph output installs them
// (print: the spectrum's chart with its data window for the page's header lines, no legend;
// export: the spectrum's chart under the data window's slot). While one is empty its item does
// nothing.
struct SpectrumGraphOutput {
    std::function<void(SpectrumGraphForm& spectrum, DataWindowController& dataWindow)> print;
    std::function<void(SpectrumGraphForm& spectrum, int slot)> exportGraph;
};
SpectrumGraphOutput& spectrumGraphOutput();

} // namespace qm
