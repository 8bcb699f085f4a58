#pragma once
// The terminal window of a data window: every key typed goes to the instrument, its replies and
// data lines are shown as text (the live readout), and its menus repeat the data window's
// commands. The logic lives in link/Terminal.h and link/LiveReadout.h; this is their window.
#include "link/LiveReadout.h"
#include "link/Terminal.h"

#include <QMainWindow>

#include <array>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QSplitter;
class QToolButton;

namespace qm {

class TermulatorForm : public QMainWindow, private LiveDisplayTarget {
public:
    explicit TermulatorForm(int parentSlot, QWidget* parent = nullptr);
    ~TermulatorForm() override;

    // Read by the connect dialog when it loads; nothing here sets them.
    bool AutoDetect = false;
    bool ManualDetect = false;
    // Slot 0-5 of the owning data window.
    int fParentFormIndex = 0;

    // One pass of the live readout (once per tick of the window's serial input).
    void updateLiveDisplay();
    // Adds a line (ending in CR LF) at the end of the data box.
    void AddLineToDataBox(const QString& line);
    QString dataText() const { return dataText_; }
    QString responseText() const override;

    // Rebuilds the Window menu.
    void BuildWindowMenu();
    // The Instrument menu's title and its Calibrate item, as the instrument connected.
    void updateInstrumentMenu();
    // The state display shows either the Start or the Stop button.
    void showStartButton(bool start);
    // Shows the data window's state as its state display worked it out: the Save item always,
    // everything else (the state text, Start or Stop, the Instrument items, status-bar panels
    // 2-5) only when whole.
    void showWindowState(const WindowStateView& state, bool whole);
    // The Save item, which follows the data window's recording.
    void setSaveEnabled(bool enabled);
    // Both save items, as the data window's chart commands follow whether it shows data.
    void setSaveItemsEnabled(bool enabled);
    // Sets a panel (1-5) of the status bar.
    void setStatusPanel(int panel, const QString& text);
    QString statusPanel(int panel) const;

    LiveDisplayOption displayOption() const override;
    // Checks the Data Display option of the choice, as a click on it would.
    void setDisplayOption(LiveDisplayOption option);
    // The first showing places the window beside the window that asked for it (its data
    // window), wholly on a screen.
    void setVisible(bool visible) override;
    // The command box's text (the keys typed since the last Enter).
    QString commandText() const { return commandText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    // The controls and menus are the window's own: other code asks the window (showWindowState,
    // setStatusPanel, ...), and tests find them by their object names, as named here.
    // ---- Controls ----
    QToolButton* AutoDetect_Button = nullptr;
    QToolButton* Start_Button = nullptr;
    QToolButton* Stop_Button = nullptr;
    QLineEdit* Command_Box = nullptr;
    QPlainTextEdit* Response_Box = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* Numerical = nullptr;
    QRadioButton* Sigma_Data_Option = nullptr;
    QRadioButton* Cal_Data_Option = nullptr;
    QRadioButton* ASCII_Option = nullptr;
    QSplitter* Divider = nullptr;
    QPlainTextEdit* Data_Box = nullptr;
    std::array<QLabel*, 5> StatusPanels{};

    // ---- Menus ----
    QMenu* File_menu = nullptr;
    QAction* New_File_Menu = nullptr;
    QAction* Open_File_menu = nullptr;
    QAction* SaveFileItem = nullptr;
    QAction* SaveAsItem = nullptr;
    QAction* CloseFile_menu = nullptr;
    QAction* Close_Termulator_Menu = nullptr;
    QAction* Exit_Menu = nullptr;
    QMenu* Inst_menu = nullptr;
    QAction* Connect_menu = nullptr;
    QAction* Baud_menu = nullptr;
    QAction* Disconnect_menu = nullptr;
    QAction* Reset_menu = nullptr;
    QAction* Start_Stop_menu = nullptr;
    QAction* Sleep_menu = nullptr;
    QAction* Sampling_options_menu = nullptr;
    QAction* Set_date_time_menu = nullptr;
    QAction* transfer_files_menu = nullptr;
    QAction* DoCalMenu = nullptr;
    QAction* Inst_Status_menu = nullptr;
    QMenu* Window_menu = nullptr;
    std::array<QAction*, 3> Arrange_menu{};
    QList<QAction*> AddWindows_menu;

    // LiveDisplayTarget
    void setResponseText(const QString& text) override;
    void addDataLine(const QString& text) override;
    void setPanel(int panel, const QString& text) override;
    bool depthInMeters() const override;

    void buildMenus();
    void buildControls();
    void typeKey(char16_t key);
    void command(WindowCommand c);
    // The connect dialog, unless a long exchange holds the window's line.
    void connectClicked();
    void activated();
    void chooseWindow(int index);
    void watchKeys(QObject* o);

    QString commandText_;
    QString dataText_;
    QString responseText_;
    QStringList windowTags_;
    bool batching_ = false;
    bool dataChanged_ = false;
    bool placed_ = false;
};

// The terminals of the slots. A slot's terminal lives as long as the slot's data window: the
// tick writes into its queue and status bar on every pass, so closing it only hides it, and only
// DestroyTerminal (when the data window goes) deletes it. The slot's window link holds it
// (WindowLink::terminalWindow).
//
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

} // namespace qm
