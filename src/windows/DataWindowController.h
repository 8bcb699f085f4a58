#pragma once
// A data window without its widgets: one instrument link (its slot's WindowLink and record),
// the window's calibration, its recording entries and the steps of its life: loading into a
// slot, activation, the closing questions and unloading. The Qt window is a thin view over it
// (DataWindowView); other windows, dialogs and later subsystems reach a data window through
// this interface, never through its widgets. Tests drive it without showing anything.
#include "calibration/WindowCalFiles.h"
#include "link/Connect.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartZoom.h"
#include "plotting/GraphWindow.h"
#include "windows/CalibrationCommands.h"
#include "windows/DataFileWindow.h"
#include "windows/DataWindowView.h"
#include "windows/LinkCommands.h"
#include "windows/StateDisplay.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

class DataWindowController;
class LivePipeline;
class RecordingWindow;
class StringQueue;

// The calibration workbench as the data windows reach it (it sits above them).
struct CalWindowHooks {
    // "Calibrate..." of the window of the slot: a closed workbench is loaded on it, an open one
    // comes to the front with its own owner.
    std::function<void(int slot)> open;
    // The Windows menu's "Calibration" entry: the open workbench comes to the front.
    std::function<void()> show;
};
CalWindowHooks& calWindowHooks();

// What a data window needs of the windows around it. The program's WindowManager is the host:
// it owns the windows and so knows their type, and each window knows it only through this.
class DataWindowHost {
public:
    virtual ~DataWindowHost();
    // The window loaded into its slot: the slot is taken and the window is the active one.
    virtual void claimSlot(DataWindowController& window) = 0;
    virtual void windowActivated(DataWindowController& window) = 0;
    // The window left its slot; true when it was the last one (the program then ends).
    virtual bool windowUnloaded(DataWindowController& window) = 0;
    virtual void SetWindowCaption(int slot) = 0;
    virtual int CountOpenWindows() const = 0;
    // A new window from the window of fromSlot; its slot, or -1 when six are open.
    virtual int openNewWindow(int fromSlot) = 0;
    // A new window, shown, with nothing copied into it; nullptr when six are open.
    virtual DataWindowController* openBlankWindow() = 0;
    // The screen the windows are placed on, in twips.
    virtual TwipsRect screenTwips() const = 0;
};

class DataWindowController : public CalCommandWindow, public LinkCommandWindow, public GraphWindow {
public:
    DataWindowController(int slot, DataWindowHost& host);
    ~DataWindowController() override;
    DataWindowController(const DataWindowController&) = delete;
    DataWindowController& operator=(const DataWindowController&) = delete;

    // The window's slot 0-5 (FormIndex).
    const int FormIndex;
    int slot() const override { return FormIndex; }

    WindowRecord& record() override;
    WindowLink& link();
    bool portOpen();

    // The view; the do-nothing view until one is attached. Not owned: the view owns itself
    // and detaches when it goes.
    DataWindowView& view();
    void attachView(DataWindowView* view);
    void detachView(DataWindowView* view);
    bool hasView() const { return view_ != nullptr; }

    // ---- Life ----
    bool loaded() const { return loaded_; }
    bool unloaded() const { return unloaded_; }
    // Loading into the slot: the slot is claimed, the record reset, the position restored, the
    // last calibration recalled, the channel panel opened or closed as stored, the serial-input
    // timer started and the caption set. Runs once, when the window is first shown.
    void load();
    // The window became active: dialogs act on its slot and its Instrument menu is redrawn.
    void activate();
    // The closing questions, in order: the attached workbench, the recording, the changed
    // calibration, the offer to put the instrument to sleep (and the port closes). -1: the
    // window must stay open; whatever was done before the refusal stays done. An exchange that
    // holds the window's line (a connection, a store, a download, a disconnection waiting for
    // the sleep confirmation, ...) is asked to stop first, and the window stays until it has.
    // why: closing the window, or Exit.
    int prepToCloseForm(LineAction why = LineAction::CloseWindow);
    // Before the window goes, whatever its cause: true when it must stay (its questions were
    // refused).
    bool queryUnload();
    // The window goes: terminal (and spectrum window) closed, slot freed, position stored while
    // the window is neither minimised nor maximised; the last window ends the program.
    void unload();
    // "Close Window": prepares, then closes the window (which asks the remaining question
    // again only if the calibration still has unsaved changes).
    void closeWindowCommand();

    // ---- Commands of the window's link ----
    void connectCommand();
    void disconnectCommand();
    void startStopCommand();
    void startCommand();
    void stopCommand();
    void sleepCommand();
    void calibrateCommand();
    // ---- LinkCommandWindow ----
    void showConnectDialog(bool loadCalibration) override;
    int openNewWindow() override;
    bool startButtonVisible() const override;
    // A calibration workbench holds the window's line while it is attached.
    bool hasCalWindow() const override;
    void showCalibrationWorkbench() override;
    // The attached calibration workbench's reply queue, which the record loop feeds with every
    // decoded data line; nullptr detaches it.
    void setCalWindowQueue(StringQueue* queue) { calQueue_ = queue; }
    StringQueue* calWindowQueue() const { return calQueue_; }
    void setBusy(bool busy) override;

    // Takes the look, plot mode and ranges of source's chart (a new window from source).
    void copyLookFrom(DataWindowController& source);

    // ---- Data files ----
    // "Open...": the operator picks a data file, checked against the window's calibration, and
    // it opens here or in a new window.
    void openFileCommand();
    // Opens fileToLoad with the calibration calFile (which a calibration saved under a new name
    // replaces): in this window, or in a new one with this window's look when this one is
    // connected to another type of instrument or already shows a file or a recording. True when
    // the file was handed to a loader. forceType names the kind ("rmu"); empty: the file says.
    bool openFile(const QString& fileToLoad, QString& calFile, const QString& forceType = QString());
    // Loads a file into this window as it is (OpenFileByType with both loaders), then fixes the
    // ranges it computed; the window's chart is batched around it.
    bool loadFileHere(const QString& fileToLoad, const QString& forceType);

    // ---- Sigma switch and reprocessing ----
    // "No Sigma" (0) or "Sigma Correct" (1) was just chosen (the view shows the new choice): the
    // data on show follow it (a reload of the loaded file, or the combined instrument's series
    // swapped in place).
    void sigmaOptionChosen(int index);
    // Reads the loaded raw file, or the loaded processed file, again into the group on show with
    // the current calibration, processing parameters and sigma choice.
    void reloadRawFile();
    void reloadDatFile();

    // ---- Recording ----
    // Stops the window's recording: with quiet false it first asks about unsaved data and
    // about data still arriving. -1 when the operator cancelled (nothing closed).
    int closeLogFiles(bool quiet) override;
    // Starts a recording of what the instrument sends (raw and processed files). False when the
    // operator kept the previous recording open.
    bool openLogFiles();
    // "New File": a new recording (the previous one closed with its questions; the temporary
    // recordings whose data were saved elsewhere removed).
    void newFileCommand();
    // "Save" and "Save As...": copy the recording to the operator's names.
    int saveFileCommand();
    int saveAsCommand();
    // How the recording talks to this window.
    RecordingWindow& recordingWindow();

    // ---- Chart and channel panel ----
    // The window's chart; it lives as long as the window, whatever draws it.
    ChartModel& chart() override { return chart_; }
    // The record loop of the serial-input tick.
    LivePipeline& pipeline() { return *pipeline_; }
    // A channel row's on/off box was clicked.
    void channelSwitched(int row, bool on);
    // A channel row's colour was chosen (kAutomaticColour: automatic); the row's button shows
    // what the chart applied, which is returned.
    qint32 channelColourChosen(int row, qint32 colour);
    // A channel row's name was edited: the curves' legend follows.
    void channelNameEdited(int row, const QString& name);
    // The chart starts again for a new recording.
    void restartChart();

    // ---- Chart commands ----
    // The chart and the plot commands follow whether the window shows data; the chart is
    // hidden until a recording or a file gives it something to show.
    void enableWindowControls(bool enabled) override;
    bool chartVisible() const { return chartVisible_; }
    // "Plot vs Time" is checked: neither depth mode nor the visibility view.
    bool plotsVsTime() const { return !chart_.plot.depthMode && !chart_.plot.vizorView; }
    // "Apply Default Properties": the chart takes the stored graph defaults.
    void applyDefaultsCommand();
    // "Plot vs Depth" and "Plot vs Time"; the checked one does nothing.
    void vsDepthCommand();
    void vsTimeCommand();
    // "&Vizor Profile": the visibility view of a Merlin's data (refused for other instruments).
    void vizorCommand();
    void zoomInCommand();
    void zoomOutCommand();
    void previousZoomCommand();
    void autoScaleCommand();
    // The mouse over the chart (buttons 1 left, 2 right, 4 middle); a left press saves the view
    // that "Previous Zoom" brings back.
    void chartMouseDown(int button, int shift, double x, double y);
    void chartMouseUp(int button, int shift, double x, double y);
    const ChartPointerMarks& pointerMarks() const { return pointerMarks_; }

    // ---- GraphWindow ----
    InstrumentType instrumentType() const override;
    bool calLoaded() const override;
    bool channelOn(int row) const override;
    void setChannelOn(int row, bool on) override;
    qint32 setChannelColor(int row, qint32 colour) override;
    qint32 channelButtonColour(int row) const override;
    QString channelName(int row) const override;
    void setChannelName(int row, const QString& name) override;
    void applyAutoColours() override;
    void setSigmaButtonsVisible(bool visible) override;
    void setVizorParamsButtonVisible(bool visible) override;
    void setCalSourceBackground(qint32 colour) override;
    void plotModeChanged() override;

    // ---- Public values other parts read ----
    bool DepthInMeters = true;
    bool hasSpectrumWindow = false;
    float CalRange = 0;
    QString CurrentCalFile;
    void setCurrentCalFile(const QString& path) override { CurrentCalFile = path; }
    // The captions last set (SetWindowCaption); the Windows menus are made from them.
    QString Caption;
    QString TerminalCaption;

    // ---- Link tick ----
    // One tick of the serial-input timer.
    void tick();
    // Redraws the state display (the timer every tick, commands with force).
    void updateWindowState(bool force);
    const WindowStateView& stateView() const { return stateDisplay_.view(); }
    void updateInstrumentMenu();

    // ---- CalFileWindow ----
    CalibrationDataClass& calibration() override;
    void setInstType(InstrumentType type) override;
    void setCalLoaded(bool loaded) override;
    void configureGraphWindow() override;
    void enableCalibrationItems() override;
    void updateCalSourceBox() override;
    bool saveCalFileCommand() override;
    // "Select Calibration File...": true when a calibration was chosen and loaded.
    bool selectCalCommand();

    // ---- DataFileWindow (the file loaders) ----
    bool noSigmaSelected() const override;
    void setWindowCaption() override;
    void enableFileCommands() override;

private:
    class Hooks;
    class LiveSide;
    std::vector<int> channelWavelengths();
    void restorePosition();
    void recallLastCalibration();
    void clearCalibration();
    void applyStoredDisplayChoices();

    DataWindowHost& host_;
    DataWindowView* view_ = nullptr;
    std::unique_ptr<Hooks> hooks_;
    ChartModel chart_;
    std::unique_ptr<LiveSide> live_;
    std::unique_ptr<LivePipeline> pipeline_;
    StateDisplay stateDisplay_;
    bool loaded_ = false;
    bool unloaded_ = false;
    bool chartVisible_ = false;
    ChartPointerMarks pointerMarks_;
    StringQueue* calQueue_ = nullptr;
};

} // namespace qm
