#pragma once
// The data window on screen: menus, the row of command buttons, the chart in its frame, the
// channel panel at its right and the status bar. It is a thin view over its
// DataWindowController, which owns the link, the record and every decision; the widgets only
// show what the controller says and hand clicks to it.
#include "windows/DataWindowController.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

class QAction;
class QCustomPlot;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace qm {

class ChannelPanel;
class LiveChart;
class WindowManager;

class DataWindow : public QMainWindow, public DataWindowView {
public:
    explicit DataWindow(DataWindowController& controller);
    ~DataWindow() override;

    DataWindowController* controller() const { return controller_; }

    // ---- DataWindowView ----
    void setCaption(const QString& caption) override;
    QString caption() const override;
    TwipsRect geometryTwips() const override;
    void setGeometryTwips(const TwipsRect& r) override;
    bool isNormalState() const override;
    void setNormalState() override;
    void keepOnScreen() override;
    void showAndActivate() override;
    void closeWindow() override;
    void unload() override;
    void discard() override;
    void setBusy(bool busy) override;
    void startSerialTimer() override;
    void stopSerialTimer() override;
    void setTerminalCaption(const QString& caption) override;
    QString terminalCaption() const override;
    bool terminalVisible() const override;
    void showTerminal() override;
    void rebuildTerminalWindowMenu() override;
    void setWindowMenu(const QList<WindowMenuEntry>& entries, bool arrangeEnabled) override;
    void openChannelView() override;
    void closeChannelView() override;
    bool channelViewOpen() const override;
    void configureChannels() override;
    void setCalibrationItemsEnabled(bool enabled) override;
    void showCalSource(const QString& text, bool link) override;
    void setCalSourceBackground(qint32 colour) override;
    void setStatusPanel(int panel, const QString& text) override;
    void setSearchStatus(const QString& text) override;
    void setNoSigmaSelected(bool noSigma) override;
    bool noSigmaSelected() const override;
    void setChannelColour(int row, qint32 colour) override;
    void showWindowState(const WindowStateView& state, bool whole) override;
    void updateInstrumentMenu() override;
    bool showConnectDialog(bool loadCalibration) override;
    void instrumentError(const QString& text) override;
    bool terminalIsActive() const override;
    bool instrumentErrorVisible() const override;
    bool runMenuCommand(WindowCommand command) override;
    void updateLiveDisplay() override;
    void beep() override;
    void setChannelValue(int row, const QString& text) override;
    bool channelOn(int row) const override;
    void showChannelColour(int row, qint32 colour, bool automatic) override;
    void setElapsedText(const QString& text) override;
    void setDroppedLinesText(const QString& text) override;
    void showRecordingControls(bool recording, bool disableSigma) override;
    void enableWindowControls(bool enabled) override;
    void enableFileCommands() override;
    void offerFileHeader() override;
    void setChannelOn(int row, bool on) override;
    qint32 channelButtonColour(int row) const override;
    QString channelName(int row) const override;
    void setChannelName(int row, const QString& name) override;
    void setSigmaButtonsVisible(bool visible) override;
    void setVizorParamsButtonVisible(bool visible) override;
    void showPlotMode(bool depth, bool vizorOffered, bool vizorOn) override;
    void reportLater(const QString& message) override;

    // Lays the main areas out for the current size (also run by every resize).
    void layOut();
    bool serialTimerRunning() const;
    // The chart as a widget (its own type is the chart library's).
    QWidget* chartWidget() const;
    // The place of the close-file button in the button row (shown while a recording is open).
    QAction* closeFileAction() const { return closeFileAction_; }
    // The channel panel, whose boxes the calibration workbench ticks for its procedures.
    ChannelPanel* channelPanel() const { return Channel_Frame; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildMenus();
    void buildControls();
    // Gives each control and item below the name it has here: the members are the window's
    // own, and tests find the controls by these names.
    void nameControls();
    void windowListChosen(int index);
    void dropLiveChart();
    // "Properties..." and the chart's double-click: the graph properties of this window's chart.
    void showGraphProperties();
    // "&Print Graph..." and the Print button; "Export &Graph...".
    void printGraph();
    void exportGraph();
    // A click on the calibration-source box.
    void calSourceClicked();
    // "Compare Calibrations..." needs a calibration, and one that is not a Harrier-2's.
    void enableCompareItem();

    DataWindowController* controller_;
    QWidget* client_ = nullptr;
    QTimer* serialTimer_ = nullptr;
    QAction* startAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* closeFileAction_ = nullptr;
    QString terminalCaption_;
    QStringList windowTags_;
    bool unloading_ = false;
    bool calibrationItemsEnabled_ = false;

    // ---- Menus ----
    QMenu* File_menu = nullptr;
    QAction* New_File_Menu = nullptr;
    QAction* Open_File_menu = nullptr;
    QAction* SaveFileItem = nullptr;
    QAction* SaveAsItem = nullptr;
    QAction* CloseFile_menu = nullptr;
    QAction* SelectCalItem = nullptr;
    QAction* ViewCalItem = nullptr;
    QAction* SaveCalFileItem = nullptr;
    QAction* CompareCalItem = nullptr;
    QAction* FileHeaderMenu = nullptr;
    QAction* ProcessFilesItem = nullptr;
    QAction* Preferences_menu = nullptr;
    QAction* CloseWindowMenu = nullptr;
    QAction* Exit_Menu = nullptr;
    QMenu* Inst_menu = nullptr;
    QAction* Connect_menu = nullptr;
    QAction* Disconnect_menu = nullptr;
    QAction* Start_Stop_menu = nullptr;
    QAction* Sleep_menu = nullptr;
    QAction* SamplingOptionsMenu = nullptr;
    QAction* Date_Time_menu = nullptr;
    QAction* Transfer_menu = nullptr;
    QAction* Baud_menu = nullptr;
    QAction* Reset_menu = nullptr;
    QAction* Inst_Status_menu = nullptr;
    QAction* DoCalMenu = nullptr;
    QAction* Terminal_menu = nullptr;
    QMenu* Graph_menu = nullptr;
    QAction* Vs_Time_menu = nullptr;
    QAction* Vs_Depth_menu = nullptr;
    QAction* Vizor_menu = nullptr;
    QAction* OpenVizormenu = nullptr;
    QAction* Vs_Channel_menu = nullptr;
    QAction* Zoom_In_menu = nullptr;
    QAction* Zoom_Out_menu = nullptr;
    QAction* Previous_menu = nullptr;
    QAction* View_All_menu = nullptr;
    QAction* Graph_Prefs_menu = nullptr;
    QAction* ApplyDefaults_menu = nullptr;
    QAction* Print_menu = nullptr;
    QAction* CopyToClipboard_menu = nullptr;
    QAction* ExportGraph_menu = nullptr;
    QAction* SigmaOffItem = nullptr; // "Show Uncorrected bb"
    QAction* SigmaOnItem = nullptr;  // "Show Sigma-corrected bb"
    QMenu* Processing_menu = nullptr;
    QAction* SigmaParamsItem = nullptr;
    QAction* bbParamsItem = nullptr;
    QMenu* Window_menu = nullptr;
    QAction* NewWindow_Menu = nullptr;
    std::array<QAction*, 4> Arrange_menu{};
    QList<QAction*> AddWindows_menu;
    QMenu* Help_Menu = nullptr;
    QAction* QuickStart_menu = nullptr;
    QAction* ReleaseNotesMenu = nullptr;
    QAction* UsersManualItem = nullptr;
    QAction* OrvikWebItem = nullptr;
    QAction* About_menu = nullptr;

    // ---- Controls ----
    // The row of command buttons above the chart; what does not fit goes behind its "more" arrow.
    QToolBar* ButtonRow = nullptr;
    QToolButton* Connect_Button = nullptr;
    QToolButton* Start_Button = nullptr;
    QToolButton* Stop_Button = nullptr;
    QToolButton* Termulator_Button = nullptr;
    QToolButton* Load_Button = nullptr;
    QToolButton* Save_Button = nullptr;
    QToolButton* Print_Button = nullptr;
    QToolButton* Z_In_Button = nullptr;
    QToolButton* Z_Out_Button = nullptr;
    QToolButton* Previous_Button = nullptr;
    QToolButton* Full_Button = nullptr;
    std::array<QRadioButton*, 2> SigmaOption{};
    // The tool-bar places of the two sigma buttons (a widget in a tool bar shows through its action).
    std::array<QAction*, 2> sigmaOptionActions_{};
    QToolButton* VizorParamsButton = nullptr;
    QAction* vizorParamsAction_ = nullptr;
    QLineEdit* Status_Box = nullptr;
    QToolButton* CloseFileButton = nullptr;
    QFrame* Graph_Frame = nullptr;
    QCustomPlot* Chart2D1 = nullptr;
    // Draws the controller's chart model in Chart2D1.
    LiveChart* liveChart = nullptr;
    QLineEdit* CalSourceBox = nullptr;
    // The channel panel (its "X" and the frame's "Show Channels" button are its own).
    ChannelPanel* Channel_Frame = nullptr;
    QPushButton* Channel_Open = nullptr;
    QToolButton* Close_Channel = nullptr;
    QStatusBar* StatusBar = nullptr;
    std::array<QLabel*, 5> StatusPanels{};
    // Says how many data lines the full line queue dropped and how many bytes the port dropped;
    // hidden while none were.
    QLabel* DroppedLines = nullptr;
};

// Makes the Qt data windows the window manager's views and gives it the screen to place them
// on.
void InstallDataWindows(WindowManager& manager);

// What the data window opens of the layers built over it (the instrument operations); the
// program installs them when it starts. An item whose entry is empty does nothing.
struct DataWindowExtensions {
    std::function<void(int slot, QWidget* parent)> samplingOptions;
    std::function<void(int slot, QWidget* parent)> instrumentClock;
    std::function<void(int slot, QWidget* parent)> reset;
    std::function<void(int slot)> instrumentStatus;
    // An instrument error line; must not block the serial-input tick.
    std::function<void(int slot, const QString& text)> instrumentError;
    std::function<bool()> instrumentErrorVisible;
    // The state text of a window changed (the status window follows the window shown).
    std::function<void(int slot, const QString& text)> statusTextChanged;
    // A window left its slot.
    std::function<void(int slot)> windowGone;
    // "Get Data from Instrument...": the slot's cast memory window.
    std::function<void(int slot, QWidget* parent)> castMemory;
    // The data window has gone: its cast memory window goes with it. Nothing runs there by
    // then: the window's line owner kept the window open until any cast exchange had stopped.
    std::function<void(int slot)> closeCastMemory;
    // "View Calibration File..." and a click on the calibration-source box: the calibration
    // editor on the slot's calibration.
    std::function<void(int slot, QWidget* parent)> viewCalibration;
    // "Compare Calibrations...": the comparison with the slot's calibration as Cal 1.
    std::function<void(int slot, QWidget* parent)> compareCalibrations;
};
DataWindowExtensions& dataWindowExtensions();

} // namespace qm
