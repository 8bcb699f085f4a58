/*
 * Owns the data windows' controllers in a fixed array of slots and routes commands, menus,
 * captions and arrangement to them. A slot is filled by AllocateWindow but counts as in use only
 * from claimSlot until windowUnloaded, so a controller can exist in a slot that is free. Most
 * methods therefore test WindowInUse before they touch a controller. The manager also tracks the
 * active window and registers itself as the service object through which the windows call back.
 */
#include "windows/WindowManager.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "link/Ports.h"
#include "plotting/ChartProcedures.h"
#include "windows/SpectrumCommand.h"
#include "windows/WindowArrangement.h"

namespace qm {

const std::array<QString, 4>& ArrangeMenuCaptions()
{
    static const std::array<QString, 4> captions{QStringLiteral("&Tile Graphs"), QStringLiteral("&Stack Graphs"),
                                                 QStringLiteral("Tile Graphs Side by Side"),
                                                 QStringLiteral("Tile Graphs Top To Bottom")};
    return captions;
}

WindowManager::WindowManager() = default;

WindowManager::~WindowManager()
{
    // Unregisters only itself; another object registered in the meantime stays in place.
    if (&dataWindowServices() == this)
        setDataWindowServices(nullptr);
}

WindowManager& windowManager()
{
    static WindowManager manager;
    return manager;
}

TwipsRect WindowManager::screenTwips() const
{
    // Without a screen callback a size of 28800 by 16200 twips at the origin is assumed.
    return screen ? screen() : TwipsRect{0, 0, 1920 * 15, 1080 * 15};
}

// ---- Slots -----------------------------------------------------------------------------------

int WindowManager::AllocateWindow()
{
    // Takes the lowest free slot but does not mark it: until claimSlot runs, a second call would
    // pick the same slot and replace the controller just made.
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        if (inUse_[static_cast<size_t>(slot)])
            continue;
        auto& form = forms_[static_cast<size_t>(slot)];
        // The controller left in a free slot is destroyed by the assignment below, so active_ must
        // let go of it first or it would dangle.
        if (active_ == form.get())
            active_ = nullptr;
        form = std::make_unique<DataWindowController>(slot, *this);
        if (makeView)
            form->attachView(makeView(*form));
        return slot;
    }
    return -1;
}

// May return the controller of a window that has been unloaded, since it stays in its slot until
// the slot is reused. Callers that need a live window also test WindowInUse.
DataWindowController* WindowManager::window(int slot) const
{
    if (slot < 0 || slot >= kWindowSlots)
        return nullptr;
    return forms_[static_cast<size_t>(slot)].get();
}

bool WindowManager::WindowInUse(int slot) const
{
    return slot >= 0 && slot < kWindowSlots && inUse_[static_cast<size_t>(slot)];
}

int WindowManager::CountOpenWindows() const
{
    int n = 0;
    for (bool b : inUse_)
        n += b ? 1 : 0;
    return n;
}

int WindowManager::CountArrangeWindows() const
{
    int n = 0;
    // A spectrum window takes a place of its own. The count has to follow the same rule as the
    // loop in ArrangeWindows, which takes one rectangle for each window counted here.
    for (int slot = 0; slot < kWindowSlots; ++slot)
        if (WindowInUse(slot))
            n += forms_[static_cast<size_t>(slot)]->hasSpectrumWindow ? 2 : 1;
    return n;
}

DataWindowController* WindowManager::ActiveMainForm() const
{
    return active_;
}

void WindowManager::showWindow(int slot)
{
    DataWindowController* w = window(slot);
    // An unloaded controller is not loaded again; the slot needs a fresh one from AllocateWindow.
    if (!w || w->unloaded())
        return;
    if (!w->loaded())
        w->load();
    w->view().showAndActivate();
    // Showing activates the window, whether or not the platform reports it.
    w->activate();
}

int WindowManager::openNewWindow(int fromSlot)
{
    // Full slots are reported by the return value -1 alone; newWindowCommand is where the operator
    // gets the message.
    const int slot = AllocateWindow();
    if (slot < 0)
        return slot;
    showWindow(slot);
    // The new window starts empty, with the look, plot mode and ranges of the one it came from.
    DataWindowController* from = window(fromSlot);
    DataWindowController* to = window(slot);
    if (to) {
        // The chart is cleared before the look is copied, so the clearing cannot undo what
        // copyLookFrom sets. Without a source window in use, the new chart's own background is
        // taken.
        ClearChart(to->chart());
        if (from && WindowInUse(fromSlot))
            to->copyLookFrom(*from);
        else
            to->setCalSourceBackground(to->chart().outerBackground());
    }
    return slot;
}

DataWindowController* WindowManager::openBlankWindow()
{
    // Unlike openNewWindow, this neither clears the chart nor copies a look.
    const int slot = AllocateWindow();
    if (slot < 0)
        return nullptr;
    showWindow(slot);
    return window(slot);
}

int WindowManager::newWindowCommand(int fromSlot)
{
    const int slot = openNewWindow(fromSlot);
    if (slot < 0)
        ShowError(kNoMoreDataWindowsMessage);
    return slot;
}

void WindowManager::claimSlot(DataWindowController& w)
{
    // The place where a slot becomes in use. The window also becomes the active one, and the
    // manager takes over as service object if another is registered.
    inUse_[static_cast<size_t>(w.FormIndex)] = true;
    active_ = &w;
    activeIndex_ = w.FormIndex;
    if (&dataWindowServices() != this)
        setDataWindowServices(this);
}

void WindowManager::windowActivated(DataWindowController& w)
{
    // A window whose slot is no longer in use cannot become active again through a late
    // activation.
    if (!WindowInUse(w.FormIndex))
        return;
    active_ = &w;
    activeIndex_ = w.FormIndex;
}

bool WindowManager::windowUnloaded(DataWindowController& w)
{
    // Clears only the flag; the controller is not destroyed here, so the window passed in remains
    // valid for the caller.
    inUse_[static_cast<size_t>(w.FormIndex)] = false;
    // The last window ends the program and returns true, with active_ and the menus left as they
    // are. The result is true even when no endProgram callback is set.
    if (CountOpenWindows() == 0) {
        if (endProgram)
            endProgram();
        return true;
    }
    // If the active window went, the window in the lowest slot still in use takes over. Closing
    // another window leaves the active one alone.
    if (active_ == &w) {
        for (int slot = 0; slot < kWindowSlots; ++slot)
            if (WindowInUse(slot)) {
                active_ = forms_[static_cast<size_t>(slot)].get();
                activeIndex_ = slot;
                break;
            }
    }
    RebuildWindowMenus();
    return false;
}

// ---- Windows menu, captions, arrangement -------------------------------------------------------

QList<WindowMenuEntry> WindowManager::windowMenuEntries(int ownSlot) const
{
    QList<WindowMenuEntry> entries;
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        if (!WindowInUse(slot))
            continue;
        DataWindowController& w = *forms_[static_cast<size_t>(slot)];
        // The tag carries the slot and the part: slot 2 gives " 2" for the window, " 2Cal", "
        // 2Spec" and " 2Term" for its parts. SelectWindowFromWindowsMenu takes these apart again,
        // so both must change together.
        const QString tag = BlankNumber(slot);
        entries.append(WindowMenuEntry{CaptionBeforeProgramName(w.Caption), tag, slot == ownSlot});
        if (w.hasCalWindow())
            entries.append(WindowMenuEntry{QStringLiteral("   Calibration"), tag + QStringLiteral("Cal"), false});
        if (w.hasSpectrumWindow)
            entries.append(WindowMenuEntry{QStringLiteral("   Spectrum"), tag + QStringLiteral("Spec"), false});
        if (w.view().terminalVisible())
            entries.append(WindowMenuEntry{QStringLiteral("   ") + CaptionBeforeProgramName(w.view().terminalCaption()),
                                           tag + QStringLiteral("Term"), false});
    }
    return entries;
}

void WindowManager::rebuildWindowMenus()
{
    const bool arrange = CountOpenWindows() > 0;
    for (int slot = 0; slot < kWindowSlots; ++slot)
        if (WindowInUse(slot))
            forms_[static_cast<size_t>(slot)]->view().setWindowMenu(windowMenuEntries(slot), arrange);
}

void WindowManager::RebuildWindowMenus()
{
    // Data windows get their menus first, then each window in use is told to rebuild its
    // terminal's menu.
    rebuildWindowMenus();
    for (int slot = 0; slot < kWindowSlots; ++slot)
        if (WindowInUse(slot))
            forms_[static_cast<size_t>(slot)]->view().rebuildTerminalWindowMenu();
}

void WindowManager::SelectWindowFromWindowsMenu(const QString& tag)
{
    // The in-use test also rejects numbers outside the slot range, which keeps the array access
    // below within bounds.
    const int slot = FirstInteger(tag);
    if (!WindowInUse(slot))
        return;
    DataWindowController& w = *forms_[static_cast<size_t>(slot)];
    if (tag.contains(QLatin1String("Cal"))) {
        if (w.hasCalWindow() && calWindowHooks().show)
            calWindowHooks().show();
        return;
    }
    if (tag.contains(QLatin1String("Term"))) {
        w.view().showTerminal();
        return;
    }
    if (tag.contains(QLatin1String("Spec"))) {
        if (w.hasSpectrumWindow && spectrumWindowHooks().show)
            spectrumWindowHooks().show(slot);
        return;
    }
    // Reached by a tag without a part suffix, which stands for the data window itself.
    w.view().showAndActivate();
}

void WindowManager::SetWindowCaption(int slot)
{
    DataWindowController* w = window(slot);
    if (!w)
        return;
    const bool open = w->portOpen();
    // Captions are stored and passed to the view before the menus are rebuilt, because the menu
    // entries read both of them; the other order would list the old names.
    w->Caption = DataWindowCaption(slot, w->record(), open);
    w->TerminalCaption = TerminalWindowCaption(w->record(), open);
    w->view().setCaption(w->Caption);
    w->view().setTerminalCaption(w->TerminalCaption);
    RebuildWindowMenus();
}

void WindowManager::ArrangeWindows(int mode)
{
    const int n = CountArrangeWindows();
    // The mode arrives as a plain int and is checked here, before the cast to ArrangeMode.
    if (n < 1 || mode < ArrangeTile || mode > ArrangeOneColumn)
        return;
    const TwipsRect scr = screenTwips();
    const QList<TwipsRect> rects = ArrangeRects(static_cast<ArrangeMode>(mode), n, scr.width, scr.height);
    int k = 0;
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        if (!WindowInUse(slot))
            continue;
        DataWindowController& w = *forms_[static_cast<size_t>(slot)];
        TwipsRect r = rects[k++];
        // ArrangeRects works from a corner at 0, 0, so the screen's own offset is added to each
        // place.
        r.left += scr.left;
        r.top += scr.top;
        // The window is put in its normal state before it gets its new geometry.
        w.view().setNormalState();
        w.view().setGeometryTwips(r);
        if (w.hasSpectrumWindow) {
            // The place is used up even when no place callback is set, so the windows after it
            // still get the rectangles meant for them.
            TwipsRect spectrum = rects[k++];
            spectrum.left += scr.left;
            spectrum.top += scr.top;
            if (spectrumWindowHooks().place)
                spectrumWindowHooks().place(slot, spectrum);
        }
    }
}

void WindowManager::ExitCommand(int fromSlot)
{
    DataWindowController* self = window(fromSlot);
    // The window that gave the command is asked first. An answer of -1, from it or from a later
    // window, abandons the exit for the whole program, and the remaining windows are not asked.
    if (self && WindowInUse(fromSlot) && self->prepToCloseForm(LineAction::Exit) == -1)
        return;
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        if (!WindowInUse(slot) || slot == fromSlot)
            continue;
        DataWindowController& w = *forms_[static_cast<size_t>(slot)];
        // Brought to the front so that its questions are seen with it.
        w.view().showAndActivate();
        if (w.prepToCloseForm(LineAction::Exit) == -1)
            return;
    }
    // Reached only when no window has refused.
    if (endProgram)
        endProgram();
}

// Drops the windows without asking their questions and without calling endProgram. Slots that hold
// a controller but are not in use are emptied too.
void WindowManager::discardAll()
{
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        auto& form = forms_[static_cast<size_t>(slot)];
        if (!form)
            continue;
        if (form->loaded() && !form->unloaded()) {
            // The serial timer is stopped before the port is closed, and both happen while the
            // controller still exists.
            form->view().stopSerialTimer();
            if (form->portOpen())
                ClosePort(slot);
        }
        inUse_[static_cast<size_t>(slot)] = false;
        form.reset();
    }
    // The controllers are gone by now, so the pointer to the active one must not outlive them.
    active_ = nullptr;
    activeIndex_ = 0;
    if (&dataWindowServices() == this)
        setDataWindowServices(nullptr);
}

// ---- DataWindowServices --------------------------------------------------------------------------

void WindowManager::runCommand(int slot, WindowCommand command)
{
    // A command for a free slot is dropped, even if an old controller is still there.
    DataWindowController* w = WindowInUse(slot) ? window(slot) : nullptr;
    if (!w)
        return;
    switch (command) {
    case WindowCommand::Exit:
        ExitCommand(slot);
        return;
    case WindowCommand::Disconnect:
        w->disconnectCommand();
        return;
    case WindowCommand::StartStop:
        w->startStopCommand();
        return;
    case WindowCommand::Start:
        w->startCommand();
        return;
    case WindowCommand::Stop:
        w->stopCommand();
        return;
    case WindowCommand::Calibrate:
        w->calibrateCommand();
        return;
    default:
        // The rest are the window's own menu items (files, instrument dialogs).
        w->view().runMenuCommand(command);
        return;
    }
}

void WindowManager::arrangeWindows(ArrangeMode mode)
{
    ArrangeWindows(mode);
}

bool WindowManager::windowInUse(int slot)
{
    return WindowInUse(slot);
}

QString WindowManager::windowCaption(int slot)
{
    // Does not test whether the slot is in use, so the caption of an unloaded window can come
    // back; the window list of the Vizor settings tests WindowInUse first.
    DataWindowController* w = window(slot);
    return w ? w->Caption : QString();
}

bool WindowManager::hasCalWindow(int slot)
{
    DataWindowController* w = WindowInUse(slot) ? window(slot) : nullptr;
    return w && w->hasCalWindow();
}

bool WindowManager::hasSpectrumWindow(int slot)
{
    DataWindowController* w = WindowInUse(slot) ? window(slot) : nullptr;
    return w && w->hasSpectrumWindow;
}

void WindowManager::showWindow(int slot, WindowPart part)
{
    // A part that does not exist, or whose show callback is not set, is passed over silently.
    if (!WindowInUse(slot))
        return;
    if (part == WindowPart::Data)
        forms_[static_cast<size_t>(slot)]->view().showAndActivate();
    else if (part == WindowPart::Terminal)
        forms_[static_cast<size_t>(slot)]->view().showTerminal();
    else if (part == WindowPart::Calibration && forms_[static_cast<size_t>(slot)]->hasCalWindow() && calWindowHooks().show)
        calWindowHooks().show();
    else if (part == WindowPart::Spectrum && forms_[static_cast<size_t>(slot)]->hasSpectrumWindow
             && spectrumWindowHooks().show)
        spectrumWindowHooks().show(slot);
}

bool WindowManager::fileMenuEnabled(int slot)
{
    // The terminal's File menu follows its data window's, which a download disables.
    DataWindowController* w = WindowInUse(slot) ? window(slot) : nullptr;
    return w && w->stateView().fileMenuEnabled;
}

bool WindowManager::closeFileEnabled(int slot)
{
    // The data window's Close item is always enabled, so that a recording can be ended; the
    // terminal's "Close File" reaches the same command.
    return WindowInUse(slot);
}

void WindowManager::terminalActivated(int slot)
{
    DataWindowController* w = WindowInUse(slot) ? window(slot) : nullptr;
    if (!w)
        return;
    // Working in a terminal makes its data window the active one, so ActiveMainForm then answers
    // with that window.
    windowActivated(*w);
    RebuildWindowMenus();
}

void WindowManager::setStatusPanel(int slot, int panel, const QString& text)
{
    if (WindowInUse(slot))
        forms_[static_cast<size_t>(slot)]->view().setStatusPanel(panel, text);
}

bool WindowManager::depthInMeters(int slot)
{
    DataWindowController* w = window(slot);
    // A slot without a controller answers true, that is meters.
    return w ? w->DepthInMeters : true;
}

} // namespace qm
