#pragma once
// The terminal of a data window without its widgets: what a typed key sends, the Window menu
// it lists, the reply box's edits, and what its menus ask of the data window. The terminal
// window (link/gui) shows these; tests drive them directly.
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace qm {

// The modes of the window arrangement (the data windows' Windows menu uses the same numbers).
enum ArrangeMode : int { ArrangeTile = 0, ArrangeCascade = 1, ArrangeOneRow = 2, ArrangeOneColumn = 3 };

// The terminal's arrangement items, in menu order, each with the arrangement its caption names:
// left to right is one row, top to bottom one column, and stacking is the cascade.
struct ArrangeItem {
    QString caption;
    ArrangeMode mode;
};
const std::array<ArrangeItem, 3>& TerminalArrangeItems();

// The data window's commands that the terminal's menus and buttons repeat.
enum class WindowCommand {
    NewFile,
    OpenFile,
    SaveFile,
    SaveAs,
    CloseFile,
    Exit,
    Disconnect,
    Reset,
    StartStop,
    Start,
    Stop,
    Transfer,
    Calibrate,
    SamplingOptions,
    SetDateTime,
    InstrumentStatus,
};

enum class WindowPart { Data, Calibration, Spectrum, Terminal };

// What the terminal needs of the data windows; the window manager implements it.
class DataWindowServices {
public:
    virtual ~DataWindowServices();
    virtual void runCommand(int slot, WindowCommand command) = 0;
    virtual void arrangeWindows(ArrangeMode mode) = 0;
    virtual bool windowInUse(int slot) = 0;
    virtual QString windowCaption(int slot) = 0;
    virtual bool hasCalWindow(int slot) = 0;
    virtual bool hasSpectrumWindow(int slot) = 0;
    // Brings the data window, its workbench or its spectrum window to the front.
    virtual void showWindow(int slot, WindowPart part) = 0;
    // Whether the data window's File menu and its Close File item are enabled.
    virtual bool fileMenuEnabled(int slot) = 0;
    virtual bool closeFileEnabled(int slot) = 0;
    // The terminal of the slot became the active window: dialogs and commands act on its slot.
    virtual void terminalActivated(int slot) = 0;
    // A panel (1-5) of the data window's status bar.
    virtual void setStatusPanel(int slot, int panel, const QString& text) = 0;
    // Depth in metres (true) or feet.
    virtual bool depthInMeters(int slot) = 0;
    // Rebuilds the data windows' own Windows menus (the terminals rebuild theirs).
    virtual void rebuildWindowMenus() = 0;
};

// What stands while no window manager has installed its services (before start-up finishes,
// after it has gone, and for a terminal on its own): no data window is open, so a command has no
// window to reach.
class NoDataWindowServices : public DataWindowServices {
public:
    void runCommand(int, WindowCommand) override {}
    void arrangeWindows(ArrangeMode) override {}
    bool windowInUse(int) override { return false; }
    QString windowCaption(int) override { return QString(); }
    bool hasCalWindow(int) override { return false; }
    bool hasSpectrumWindow(int) override { return false; }
    void showWindow(int, WindowPart) override {}
    bool fileMenuEnabled(int) override { return true; }
    bool closeFileEnabled(int) override { return true; }
    void terminalActivated(int) override {}
    void setStatusPanel(int, int, const QString&) override {}
    bool depthInMeters(int) override { return true; }
    void rebuildWindowMenus() override {}
};

DataWindowServices& dataWindowServices();
// Installs the data windows' services (not owned); nullptr restores NoDataWindowServices.
void setDataWindowServices(DataWindowServices* services);

// The number of data windows open.
int CountOpenWindows(DataWindowServices& services);

// ---- The window's state ----------------------------------------------------------------------

// Everything the data window's state display (windows/StateDisplay.h) sets, for the data window
// and its terminal window alike: each window shows it itself (the terminal repeats the data
// window's buttons, captions and items), so it is declared here, below both. Initial values are
// the window as designed, before the first update.
struct WindowStateView {
    // Status box and the first panel of both status bars.
    QString statusText;

    // Start and Stop share one place: exactly one is visible.
    bool startButtonVisible = true;
    bool stopButtonVisible = false;
    bool startButtonEnabled = true;
    bool stopButtonEnabled = true;
    QString startStopCaption = QStringLiteral("Start");
    bool startStopEnabled = true;
    QString sleepCaption = QStringLiteral("Sleep"); // "Wake" while the instrument sleeps
    bool sleepEnabled = false;

    // The instrument items of both windows (Start/Stop is above).
    bool samplingOptionsEnabled = false;
    bool dateTimeEnabled = false;
    bool transferEnabled = false;
    bool baudEnabled = false;
    bool disconnectEnabled = false;
    bool instStatusEnabled = false;

    // Locked while a cast download runs. The terminal window has only the Instrument menu.
    bool fileMenuEnabled = true;
    bool instMenuEnabled = true;
    bool graphMenuEnabled = true;
    bool helpMenuEnabled = true;
    bool connectButtonEnabled = true;

    // Both windows' Save items.
    bool saveEnabled = false;
    // Status-bar panels 2-5 of both windows: enabled while sampling.
    bool livePanelsEnabled = false;
    // The data window's status bar, and panels 2-5 of the terminal's: shown while connected.
    bool statusBarVisible = false;
};

// ---- Typing ----------------------------------------------------------------------------------

inline const QString kNoConnectionMessage = QStringLiteral(
    "No commands can be sent because no connection is active. Use the Connect command to open a connection");

enum class KeyOutcome { NotConnected, Refused, Sent, Entered };

// One key typed in the terminal of the slot, with commandText the command box's text. Any key
// but CR is appended to the text and written to the port at once (at the next line boundary
// when a queued line is half written). CR makes the text the pending command, clears the reply
// and sends a CR right after the typed keys, leaving the text already waiting to go out in
// place; the text is emptied. With the port closed the error window says so and nothing is
// sent; so it does while a long exchange holds the line (the line's owner refuses the key).
KeyOutcome TerminalTypeKey(int slot, char16_t key, QString& commandText);

// ---- Window menu ------------------------------------------------------------------------------

struct WindowMenuEntry {
    QString caption;
    QString tag; // " 0", "Cal 0", "Spec 0", "Term 0"
    bool checked = false;
};

// The caption up to " - Quillmark" when it holds that text.
QString CaptionBeforeProgramName(const QString& caption);

struct TerminalInfo {
    bool visible = false;
    QString caption;
};

// The window list of the terminal of ownSlot: each open data window in slot order, followed by
// its workbench, its spectrum window and its terminal (when visible; checked in its own menu).
QList<WindowMenuEntry> BuildWindowMenuEntries(int ownSlot, DataWindowServices& services,
                                              const std::function<TerminalInfo(int slot)>& terminal);

struct WindowMenuTarget {
    int slot = 0;
    WindowPart part = WindowPart::Data;
};
// What an entry's tag names; nothing when its window has been closed since (or the workbench
// or spectrum window is gone).
std::optional<WindowMenuTarget> WindowMenuChoice(const QString& tag, DataWindowServices& services);

// ---- Reply box --------------------------------------------------------------------------------

// The reply box's own edits, with the position of the last line end added (from 1; 0 none).
struct ResponseBoxText {
    QString text;
    int lastLineEnd = 0;

    void add(const QString& s);
    void clear();
    void clearLastLine();
    // Empties the box when all of it is one instrument data record.
    void removeDataLines();
};

// ---- Divider ----------------------------------------------------------------------------------

// Whether the divider between the reply box and the data box may move to newTop (twips): only
// strictly between 480 below the reply box's top and 520 above the window's bottom.
bool DividerMoveAllowed(int newTop, int responseTop, int innerHeight);

} // namespace qm
