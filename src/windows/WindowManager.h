#pragma once
// The six data-window slots and everything that concerns the windows together: which slot a
// new window takes, which window is active, the Windows menu every data window and terminal
// carries, the four arrangements, the window captions, "Exit" and the end of the program with
// its last window. One manager serves the whole program; it also answers the terminal
// windows' questions about the data windows (DataWindowServices).
#include "foundation/QuestionBoxLayout.h"
#include "link/Terminal.h"
#include "windows/DataWindowController.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace qm {

// The Windows menu's arrangement items, in menu order (their index is the arrangement mode).
const std::array<QString, 4>& ArrangeMenuCaptions();

class WindowManager : public DataWindowServices, public DataWindowHost {
public:
    WindowManager();
    ~WindowManager() override;

    // ---- What the program around the windows provides ----
    // Makes the view of a newly allocated window (the Qt data window); none: windows without
    // a view (tests).
    std::function<DataWindowView*(DataWindowController&)> makeView;
    // The screen windows are placed on, in twips (the available area of the primary screen).
    std::function<TwipsRect()> screen;
    // Ends the program after the last window closed or "Exit" prepared every window: the
    // preferences are saved there, then the program ends at once.
    std::function<void()> endProgram;

    // ---- Slots ----
    // The first slot whose window is not in use gets a new, not yet loaded window; -1 when all
    // six are in use. The caller shows it (which loads it) before allocating again.
    int AllocateWindow();
    // The window of a slot (also after it was unloaded, until the slot is allocated again).
    DataWindowController* window(int slot) const;
    bool WindowInUse(int slot) const;
    int CountOpenWindows() const override;
    // Open data windows plus the spectrum windows among them.
    int CountArrangeWindows() const;
    int ActiveWindowIndex() const { return activeIndex_; }
    DataWindowController* ActiveMainForm() const;

    // Shows the slot's window, loading it the first time, and brings it to the front.
    void showWindow(int slot);
    // A new window with an empty chart and the graph settings of the window the command came
    // from (-1: none). Its slot, or -1 after telling the operator that six windows are open.
    int newWindowCommand(int fromSlot);
    // The same without a word when six windows are open (-1): the caller says so.
    int openNewWindow(int fromSlot) override;
    DataWindowController* openBlankWindow() override;

    // ---- Called by the windows (DataWindowHost) ----
    void claimSlot(DataWindowController& window) override;
    void windowActivated(DataWindowController& window) override;
    // The window left its slot; true when it was the last one (the program then ends).
    bool windowUnloaded(DataWindowController& window) override;
    TwipsRect screenTwips() const override;

    // ---- Windows menu, captions, arrangement ----
    // The window list as the data window of ownSlot shows it.
    QList<WindowMenuEntry> windowMenuEntries(int ownSlot) const;
    void RebuildWindowMenus();
    void SelectWindowFromWindowsMenu(const QString& tag);
    void SetWindowCaption(int slot) override;
    void ArrangeWindows(int mode);
    // Every window prepared for closing in turn, from the one the command came from; the first
    // refusal ends the exit with the windows already prepared left open.
    void ExitCommand(int fromSlot);

    // Forgets every window without asking (the program ends, or a test starts afresh).
    void discardAll();

    // ---- DataWindowServices (the terminal windows) ----
    void runCommand(int slot, WindowCommand command) override;
    void arrangeWindows(ArrangeMode mode) override;
    bool windowInUse(int slot) override;
    QString windowCaption(int slot) override;
    bool hasCalWindow(int slot) override;
    bool hasSpectrumWindow(int slot) override;
    void showWindow(int slot, WindowPart part) override;
    bool fileMenuEnabled(int slot) override;
    bool closeFileEnabled(int slot) override;
    void terminalActivated(int slot) override;
    void setStatusPanel(int slot, int panel, const QString& text) override;
    bool depthInMeters(int slot) override;
    // The data windows' own Windows menus (a terminal rebuilds its own first).
    void rebuildWindowMenus() override;

private:
    std::array<std::unique_ptr<DataWindowController>, kWindowSlots> forms_;
    std::array<bool, kWindowSlots> inUse_{};
    int activeIndex_ = 0;
    DataWindowController* active_ = nullptr;
};

// The program's window manager.
WindowManager& windowManager();

} // namespace qm
