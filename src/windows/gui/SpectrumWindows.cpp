#include "windows/gui/SpectrumWindows.h"

#include "calibration/CalibrationData.h"
#include "foundation/Interaction.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "plotting/ChannelSeries.h"
#include "plotting/gui/SpectrumGraphForm.h"
#include "windows/DataWindowController.h"
#include "windows/SpectrumCommand.h"
#include "windows/WindowManager.h"

#include <QWidget>

namespace qm {

namespace {

// How far a new spectrum window opens right of and below its data window (twips).
constexpr int kSpectrumOffset = 600;

// A data window as its spectrum sees it. The data window may go first (the program ends): the
// spectrum then reads an empty chart and tells nobody that it went.
class DataWindowSpectrumParent : public SpectrumParent {
public:
    explicit DataWindowSpectrumParent(DataWindowController& w) : w_(&w), slot_(w.FormIndex) {}

    void detach() { w_ = nullptr; }

    ChartModel& chart() override { return w_ ? w_->chart() : empty_; }
    int slot() const override { return slot_; }
    InstrumentType instrumentType() const override { return w_ ? w_->instrumentType() : TypeUnknown; }
    int channelWavelength(int channel) const override
    {
        if (!w_ || channel < 0 || channel >= 8)
            return 0;
        return ChannelWavelength(w_->channelName(channel), w_->calibration().lambda(channel));
    }
    bool liveSource() const override
    {
        if (!w_)
            return false;
        // The data come from the instrument only while no data file is shown.
        const WindowRecord& r = w_->record();
        return r.LogFiles[1].FileName.isEmpty() && r.LogFiles[0].FileName.isEmpty() && r.Connected != 0;
    }
    bool chartVisible() const override { return w_ && w_->chartVisible(); }
    QString caption() const override { return w_ ? w_->Caption : QString(); }
    void spectrumWindowLoaded(bool loaded) override
    {
        if (!w_)
            return;
        w_->hasSpectrumWindow = loaded;
        windowManager().RebuildWindowMenus();
    }

private:
    DataWindowController* w_;
    int slot_;
    ChartModel empty_;
};

// The slot's spectrum window, kept on the slot's link with the rest of what is per window.
QPointer<QObject>& spectrumFormOf(int slot) { return LinkFor(slot).spectrumWindow; }

DataWindowController* controllerOf(int slot)
{
    return windowManager().WindowInUse(slot) ? windowManager().window(slot) : nullptr;
}

void showForm(SpectrumGraphForm* form)
{
    form->show();
    form->raise();
    form->activateWindow();
    // Showing activates the window, whether or not the platform reports it.
    form->Form_Activate();
}

void openSpectrum(int slot)
{
    if (slot < 0 || slot >= kWindowSlots)
        return;
    DataWindowController* c = controllerOf(slot);
    if (!c)
        return;
    DataWindowController& w = *c;
    auto* form = new SpectrumGraphForm(std::make_unique<DataWindowSpectrumParent>(w));
    spectrumFormOf(slot) = form;
    // The window unloads when it closes: its data window learns it at once, and a later
    // command opens a new one.
    form->onClosed = [slot, form] {
        if (spectrumFormOf(slot).data() == form)
            spectrumFormOf(slot) = nullptr;
        auto& p = static_cast<DataWindowSpectrumParent&>(form->model().parent());
        p.spectrumWindowLoaded(false);
        p.detach();
    };
    auto* dataWindow = dynamic_cast<QWidget*>(&w.view());
    form->setWindowIcon(dataWindow ? dataWindow->windowIcon() : ProgramIcon());
    form->setPrintCommand([slot](SpectrumGraphForm& f) {
        DataWindowController* c = controllerOf(slot);
        if (!c)
            return;
        if (spectrumGraphOutput().print)
            spectrumGraphOutput().print(f, *c);
    });
    form->setExportCommand([slot](SpectrumGraphForm& f) {
        DataWindowController* c = controllerOf(slot);
        if (!c)
            return;
        if (spectrumGraphOutput().exportGraph)
            spectrumGraphOutput().exportGraph(f, slot);
    });
    if (dataWindow && dataWindow->isVisible())
        MoveOuter(form, OuterGeometry(dataWindow).topLeft() + QPoint(Px(kSpectrumOffset), Px(kSpectrumOffset)));
    // Wherever it comes up, also where the window manager places it, it is held on the screen.
    KeepFormOnScreen(form);
    showForm(form);
}

} // namespace

SpectrumGraphOutput& spectrumGraphOutput()
{
    static SpectrumGraphOutput output;
    return output;
}

SpectrumGraphForm* SpectrumWindowFor(int slot)
{
    if (slot < 0 || slot >= kWindowSlots)
        return nullptr;
    return static_cast<SpectrumGraphForm*>(spectrumFormOf(slot).data());
}

void CloseSpectrumWindow(int slot, bool quiet)
{
    SpectrumGraphForm* form = SpectrumWindowFor(slot);
    if (!form)
        return;
    spectrumFormOf(slot) = nullptr;
    form->onClosed = {};
    auto& p = static_cast<DataWindowSpectrumParent&>(form->model().parent());
    if (!quiet)
        p.spectrumWindowLoaded(false);
    p.detach();
    form->hide();
    form->deleteLater();
}

void InstallSpectrumWindows()
{
    SpectrumWindowHooks& hooks = spectrumWindowHooks();
    hooks.open = openSpectrum;
    hooks.show = [](int slot) {
        if (SpectrumGraphForm* form = SpectrumWindowFor(slot))
            showForm(form);
    };
    hooks.place = [](int slot, const TwipsRect& r) {
        if (SpectrumGraphForm* form = SpectrumWindowFor(slot)) {
            form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
            SetOuterGeometry(form, TwipsToPixels(r));
        }
    };
    hooks.liveSample = [](int slot, int lastShownPoint) {
        if (SpectrumGraphForm* form = SpectrumWindowFor(slot))
            form->liveSample(lastShownPoint);
    };
}

} // namespace qm
