#include "windows/DataWindowController.h"

#include "acquisition/Visibility.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "link/LiveRecording.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "plotting/ChannelSeries.h"
#include "plotting/ChartProcedures.h"
#include "plotting/GraphCopy.h"
#include "plotting/GraphDefaults.h"
#include "plotting/PlotModes.h"
#include "windows/CalibrationCommands.h"
#include "windows/DataFileSelection.h"
#include "windows/DatFileLoader.h"
#include "windows/LiveChartLayout.h"
#include "windows/OpenDataFile.h"
#include "windows/LivePipeline.h"
#include "windows/SpectrumCommand.h"
#include "windows/WindowArrangement.h"
#include "windows/RawFileLoader.h"
#include "windows/Reprocessing.h"
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace qm {

namespace {

constexpr int16_t kTrueFlag = -1;

// Where a data window stands before its stored or default place is applied, from the screen's
// top left (twips); a later window without a stored place opens 200 twips right of and below it.
constexpr int kDesignedTop = 600;
constexpr int kDesignedLeft = 600;
constexpr int kFirstWindowOffset = 200;
constexpr int kNextWindowOffset = 200;

} // namespace

namespace {
// The processed-file loader as the opening by kind calls it.
DatLoadHook datLoadHook()
{
    return [](DataFileWindow& window, const QString& path, bool reload) {
        DatFileLoader loader(window.chart(), window.record(), window);
        const DatLoadResult result = loader.load(path, reload);
        return !result.failed();
    };
}
} // namespace

// The link and the connection procedure reach the window through these.
class DataWindowController::Hooks : public LinkHooks, public ConnectHooks {
public:
    explicit Hooks(DataWindowController& w) : w_(w) {}

    bool showConnectDialog(int) override
    {
        w_.showConnectDialog(false);
        return w_.record().Connected != 0;
    }
    int prepareWindowForStart(int) override
    {
        // Sampling records from its first line: a recording opens before the start goes out
        // unless one is open already ("New File", or one the operator has named).
        return PrepareWindowForStart(w_.FormIndex, w_.recordingWindow());
    }
    void updateWindowState(int, bool force) override { w_.updateWindowState(force); }
    void updateInstrumentMenu(int) override { w_.updateInstrumentMenu(); }
    void instrumentError(int, const QString& text) override { w_.view().instrumentError(text); }
    bool terminalIsActive(int) override { return w_.view().terminalIsActive(); }
    bool instrumentErrorVisible() override { return w_.view().instrumentErrorVisible(); }
    void updateLiveDisplay(int) override { w_.view().updateLiveDisplay(); }
    void processDataLines(int) override { w_.pipeline().processDataLines(); }
    void portLost(int, const QString& lost) override
    {
        // The recording is closed and kept at once; one message says both what happened and
        // where the files are.
        const QString kept = w_.pipeline().portLost();
        const QString message = kept.isEmpty() ? lost : lost + QLatin1Char(' ') + kept;
        // Never a modal window inside the tick: the message follows once the tick is over,
        // when the window may have gone; the data windows' services know whether it has.
        const int slot = w_.FormIndex;
        QTimer::singleShot(0, [slot, message] {
            if (dataWindowServices().windowInUse(slot))
                ShowError(message);
        });
    }
    void beep() override { w_.view().beep(); }

    void showSearchStatus(int, const QString& text) override { w_.view().setSearchStatus(text); }
    void setCalibrationItemsEnabled(int, bool enabled) override { w_.view().setCalibrationItemsEnabled(enabled); }
    void updateCalSourceBox(int) override { w_.updateCalSourceBox(); }
    void configureGraphWindow(int) override { w_.configureGraphWindow(); }
    bool selectCalibration(int) override { return w_.selectCalCommand(); }

private:
    DataWindowController& w_;
};

// The record loop and the recording reach the window on screen through this.
class DataWindowController::LiveSide : public LiveWindow, public RecordingWindow {
public:
    explicit LiveSide(DataWindowController& w) : w_(w) {}

    // ---- LiveWindow ----
    float calRange() const override { return w_.CalRange; }
    bool noSigmaSelected() const override { return w_.view().noSigmaSelected(); }
    void setElapsedText(const QString& text) override { w_.view().setElapsedText(text); }
    void setChannelValue(int row, const QString& text) override { w_.view().setChannelValue(row, text); }
    void setDroppedLinesText(const QString& text) override { w_.view().setDroppedLinesText(text); }
    StringQueue* calWindowQueue() override { return w_.calQueue_; }
    void updateSpectrum(int lastShownPoint) override
    {
        if (w_.hasSpectrumWindow && spectrumWindowHooks().liveSample)
            spectrumWindowHooks().liveSample(w_.FormIndex, lastShownPoint);
    }

    // ---- RecordingWindow ----
    void showRecordingControls(bool recording, bool disableSigma) override
    {
        w_.view().showRecordingControls(recording, disableSigma);
    }
    void restartChart() override { w_.restartChart(); }
    void enableWindowControls(bool enabled) override { w_.enableWindowControls(enabled); }
    void setWindowCaption() override { w_.host_.SetWindowCaption(w_.FormIndex); }
    void loadedFileClosed() override
    {
        w_.configureGraphWindow();
        w_.updateInstrumentMenu();
    }
    void reportLater(const QString& message) override { w_.view().reportLater(message); }

private:
    DataWindowController& w_;
};

DataWindowView::~DataWindowView() = default;
void DataWindowView::setCaption(const QString&) {}
QString DataWindowView::caption() const { return QString(); }
TwipsRect DataWindowView::geometryTwips() const { return {}; }
void DataWindowView::setGeometryTwips(const TwipsRect&) {}
bool DataWindowView::isNormalState() const { return true; }
void DataWindowView::setNormalState() {}
void DataWindowView::keepOnScreen() {}
void DataWindowView::showAndActivate() {}
void DataWindowView::closeWindow() {}
void DataWindowView::unload() {}
void DataWindowView::discard() {}
void DataWindowView::setBusy(bool) {}
void DataWindowView::startSerialTimer() {}
void DataWindowView::stopSerialTimer() {}
void DataWindowView::setTerminalCaption(const QString&) {}
QString DataWindowView::terminalCaption() const { return QString(); }
bool DataWindowView::terminalVisible() const { return false; }
void DataWindowView::showTerminal() {}
void DataWindowView::rebuildTerminalWindowMenu() {}
void DataWindowView::setWindowMenu(const QList<WindowMenuEntry>&, bool) {}
void DataWindowView::openChannelView() {}
void DataWindowView::closeChannelView() {}
bool DataWindowView::channelViewOpen() const { return false; }
void DataWindowView::configureChannels() {}
void DataWindowView::setCalibrationItemsEnabled(bool) {}
void DataWindowView::showCalSource(const QString&, bool) {}
void DataWindowView::setCalSourceBackground(qint32) {}
void DataWindowView::setStatusPanel(int, const QString&) {}
void DataWindowView::setSearchStatus(const QString&) {}
void DataWindowView::setNoSigmaSelected(bool) {}
bool DataWindowView::noSigmaSelected() const { return true; }
void DataWindowView::setChannelColour(int, qint32) {}
void DataWindowView::showWindowState(const WindowStateView&, bool) {}
void DataWindowView::updateInstrumentMenu() {}
bool DataWindowView::showConnectDialog(bool)
{
    DialogResult = -1;
    return false;
}
void DataWindowView::instrumentError(const QString&) {}
bool DataWindowView::instrumentErrorVisible() const { return false; }
bool DataWindowView::terminalIsActive() const { return false; }
bool DataWindowView::runMenuCommand(WindowCommand) { return false; }
void DataWindowView::updateLiveDisplay() {}
void DataWindowView::beep() {}
void DataWindowView::setChannelValue(int, const QString&) {}
bool DataWindowView::channelOn(int) const { return true; }
void DataWindowView::showChannelColour(int, qint32, bool) {}
void DataWindowView::setElapsedText(const QString&) {}
void DataWindowView::setDroppedLinesText(const QString&) {}
void DataWindowView::showRecordingControls(bool, bool) {}
void DataWindowView::enableWindowControls(bool) {}
void DataWindowView::enableFileCommands() {}
void DataWindowView::offerFileHeader() {}
void DataWindowView::setChannelOn(int, bool) {}
qint32 DataWindowView::channelButtonColour(int) const { return -1; }
QString DataWindowView::channelName(int) const { return QString(); }
void DataWindowView::setChannelName(int, const QString&) {}
void DataWindowView::setSigmaButtonsVisible(bool) {}
void DataWindowView::setVizorParamsButtonVisible(bool) {}
void DataWindowView::showPlotMode(bool, bool, bool) {}
void DataWindowView::reportLater(const QString& message)
{
    QTimer::singleShot(0, [message] { ShowError(message); });
}

namespace {
DataWindowView& noView()
{
    static DataWindowView view;
    return view;
}
} // namespace

DataWindowHost::~DataWindowHost() = default;

DataWindowController::DataWindowController(int slot, DataWindowHost& host)
    : FormIndex(slot), host_(host), hooks_(std::make_unique<Hooks>(*this)),
      live_(std::make_unique<LiveSide>(*this)), pipeline_(std::make_unique<LivePipeline>(slot))
{
    ApplyStartingChartRanges(chart_);
    // A window plots against depth until its stored choice says time.
    chart_.plot.depthMode = true;
    pipeline_->setChart(&chart_);
    pipeline_->setWindow(live_.get());
}

DataWindowController::~DataWindowController()
{
    if (DataWindowView* v = view_) {
        view_ = nullptr;
        v->discard();
    }
    // A window that never unloaded (the program ends, a test is over) lets go of its link; a
    // recording still open is synced, closed and kept where it is.
    if (loaded_ && !unloaded_) {
        if (IsRecording(FormIndex))
            EndRecordingOnPortLoss(FormIndex);
        if (&LinkFor(FormIndex).hooks() == hooks_.get())
            LinkFor(FormIndex).setHooks(nullptr);
        if (&connectHooks(FormIndex) == hooks_.get())
            setConnectHooks(FormIndex, nullptr);
    }
}

WindowRecord& DataWindowController::record()
{
    return WindowRecords(FormIndex);
}

WindowLink& DataWindowController::link()
{
    return LinkFor(FormIndex);
}

bool DataWindowController::portOpen()
{
    return link().portOpen();
}

DataWindowView& DataWindowController::view()
{
    return view_ ? *view_ : noView();
}

bool DataWindowController::noSigmaSelected() const
{
    return view_ ? view_->noSigmaSelected() : true;
}

void DataWindowController::setWindowCaption()
{
    host_.SetWindowCaption(FormIndex);
}

void DataWindowController::attachView(DataWindowView* view)
{
    view_ = view;
}

void DataWindowController::detachView(DataWindowView* view)
{
    if (view_ == view)
        view_ = nullptr;
}

// ---- Life ------------------------------------------------------------------------------------

void DataWindowController::load()
{
    if (loaded_)
        return;
    loaded_ = true;
    DepthInMeters = true;
    WindowLink& l = link();
    // A new window starts with empty queues; nothing of an earlier window in the slot is kept.
    l.dataQueue.SetMaxSize(1000);
    l.terminalQueue.SetMaxSize(1000);
    // The count of lines the full queue dropped, and of bytes the port dropped, is the earlier
    // window's too; left standing it would show in this window's status bar at its first tick.
    l.dataQueue.resetDropped();
    l.terminalQueue.resetDropped();
    l.resetDroppedInput();
    host_.claimSlot(*this);
    l.fReportErrors = true;
    l.setHooks(hooks_.get());
    setConnectHooks(FormIndex, hooks_.get());

    restorePosition();
    view().keepOnScreen();

    ResetWindowRecord(FormIndex, RecordReset::WindowLoad);
    enableWindowControls(false);
    plotModeChanged();
    recallLastCalibration();
    applyStoredDisplayChoices();
    ClearChart(chart_);

    view().startSerialTimer();
    host_.SetWindowCaption(FormIndex);
}

void DataWindowController::restorePosition()
{
    const TwipsRect screen = host_.screenTwips();
    // The place the window was designed at; the default of a later window is offset from it.
    const TwipsRect designed{screen.left + kDesignedLeft, screen.top + kDesignedTop, 0, 0};
    double defTop = 0;
    double defLeft = 0;
    if (host_.CountOpenWindows() < 2) {
        defTop = screen.top + kFirstWindowOffset;
        defLeft = screen.left + kFirstWindowOffset;
    } else {
        defTop = designed.top + kNextWindowOffset;
        defLeft = designed.left + kNextWindowOffset;
    }
    const double defHeight = 0.8 * screen.height;
    const double defWidth = 0.8 * screen.width;
    auto read = [&](const QString& name, double def) {
        return Val(GetSetting(kAppSection, SlotKey(name, FormIndex), NumberToInvariantText(def)));
    };
    TwipsRect r;
    r.top = RoundToInt32(read(QStringLiteral("Top"), defTop));
    r.left = RoundToInt32(read(QStringLiteral("Left"), defLeft));
    r.height = RoundToInt32(read(QStringLiteral("Height"), defHeight));
    r.width = RoundToInt32(read(QStringLiteral("Width"), defWidth));
    view().setGeometryTwips(r);
}

void DataWindowController::recallLastCalibration()
{
    CurrentCalFile = LastCalFile;
    const bool recall = Val(GetSetting(kAppSection, QStringLiteral("RecallLastCal"), QStringLiteral("1"))) == 1.0;
    // A file that is there but does not load leaves the window as if none had been recalled,
    // rather than with whatever calibration an earlier window of the slot left behind.
    if (recall && FileExists(CurrentCalFile) && LoadCalFileForWindow(CurrentCalFile, *this, true)) {
        enableCalibrationItems();
        return;
    }
    clearCalibration();
}

void DataWindowController::clearCalibration()
{
    calibration().Clear();
    configureGraphWindow();
    CurrentCalFile.clear();
    record().CalLoaded = 0;
    view().setCalibrationItemsEnabled(false);
    updateCalSourceBox();
}

void DataWindowController::applyStoredDisplayChoices()
{
    // One reading of the section: a damaged text keeps its key's default.
    const StoredGraphDefaults stored = ReadGraphDefaults();
    ApplyGraphDefaults(*this, stored);
    setCalSourceBackground(chart_.outerBackground());
    if (Val(GetSetting(kAppSection, QStringLiteral("ChannelViewOpen"))) == 1.0)
        view().openChannelView();
    else
        view().closeChannelView();
    view().setNoSigmaSelected(stored.sigma);
    if (stored.vsTime)
        vsTimeCommand();
    chart_.setBatch(false);
    for (int i = 0; i < 8; ++i) {
        const qint32 colour = stored.channels[static_cast<size_t>(i)].colour;
        view().setChannelColour(i, colour);
        channelColourChosen(i, colour);
    }
}

void DataWindowController::applyDefaultsCommand()
{
    ApplyGraphDefaults(*this);
    // The calibration-source box blends into the chart around it.
    setCalSourceBackground(chart_.outerBackground());
}

void DataWindowController::activate()
{
    host_.windowActivated(*this);
    updateInstrumentMenu();
}

int DataWindowController::prepToCloseForm(LineAction why)
{
    // Whatever works on this window's line further down the call stack (or beside it, as a cast
    // download does) can only wind down, its files closed and its report shown, once this close
    // returns: it is told to stop, and the window stays until it has. The attached workbench
    // answers the same way, asking whether to abandon its procedure and its unsaved data.
    if (!AskLineOwner(FormIndex, why))
        return -1;
    if (closeLogFiles(false) == -1)
        return -1;
    if (PromptSaveCalChanges(*this) == -1)
        return -1;
    disconnectCommand();
    return DialogResult;
}

bool DataWindowController::queryUnload()
{
    return prepToCloseForm() == -1;
}

void DataWindowController::unload()
{
    if (!loaded_ || unloaded_)
        return;
    unloaded_ = true;
    view().stopSerialTimer();
    const bool normal = view().isNormalState();
    const TwipsRect r = view().geometryTwips();
    link().setHooks(nullptr);
    setConnectHooks(FormIndex, nullptr);
    DataWindowView* v = view_;
    view_ = nullptr;
    if (v)
        v->unload(); // its terminal (and spectrum window) go with it
    if (normal) {
        SaveSetting(kAppSection, SlotKey(QStringLiteral("Top"), FormIndex), SingleToInvariantTextFull(float(r.top)));
        SaveSetting(kAppSection, SlotKey(QStringLiteral("Left"), FormIndex), SingleToInvariantTextFull(float(r.left)));
        SaveSetting(kAppSection, SlotKey(QStringLiteral("Height"), FormIndex), SingleToInvariantTextFull(float(r.height)));
        SaveSetting(kAppSection, SlotKey(QStringLiteral("Width"), FormIndex), SingleToInvariantTextFull(float(r.width)));
    }
    host_.windowUnloaded(*this);
}

void DataWindowController::closeWindowCommand()
{
    if (prepToCloseForm() == -1)
        return;
    if (view_) {
        view_->closeWindow();
        return;
    }
    if (!queryUnload())
        unload();
}

// ---- Commands of the link ----------------------------------------------------------------------

void DataWindowController::connectCommand()
{
    ConnectCommand(*this);
}

void DataWindowController::disconnectCommand()
{
    DisconnectCommand(*this);
}

void DataWindowController::startStopCommand()
{
    StartStopCommand(*this);
}

void DataWindowController::startCommand()
{
    StartCommand(*this);
}

void DataWindowController::stopCommand()
{
    StopCommand(FormIndex);
}

void DataWindowController::sleepCommand()
{
    SleepCommand(FormIndex);
}

void DataWindowController::calibrateCommand()
{
    CalibrateCommand(*this);
}

void DataWindowController::showConnectDialog(bool loadCalibration)
{
    view().showConnectDialog(loadCalibration);
}

int DataWindowController::openNewWindow()
{
    return host_.openNewWindow(FormIndex);
}

bool DataWindowController::startButtonVisible() const
{
    return stateDisplay_.view().startButtonVisible;
}

void DataWindowController::showCalibrationWorkbench()
{
    if (calWindowHooks().open)
        calWindowHooks().open(FormIndex);
}

CalWindowHooks& calWindowHooks()
{
    static CalWindowHooks hooks;
    return hooks;
}

bool DataWindowController::hasCalWindow() const
{
    return LinkFor(FormIndex).owner().running() == LineOperation::Workbench;
}

void DataWindowController::setBusy(bool busy)
{
    view().setBusy(busy);
}

// ---- Data files ------------------------------------------------------------------------------

void DataWindowController::openFileCommand()
{
    QString calFile = calibration().SourceFile();
    const DataFileSelection chosen = SelectDataFile(FormIndex, true);
    if (!chosen.accepted)
        return;
    if (chosen.newCalibration())
        calFile = chosen.calFile;
    openFile(chosen.dataFile, calFile, QString());
}

bool DataWindowController::openFile(const QString& fileToLoad, QString& calFile, const QString& forceType)
{
    QString calSerial;
    const InstrumentType calType = calFile.isEmpty() ? TypeUnknown : GetCalFileDeviceType(calFile, calSerial);
    const WindowRecord& r = record();
    const bool otherInstrument = r.Connected && !calFile.isEmpty()
        && !DeviceTypesMatch(static_cast<InstrumentType>(r.InstType), calType);
    const bool busy = !r.LogFiles[1].FileName.isEmpty() || !r.LogFiles[0].FileName.isEmpty()
        || r.LogFiles[0].FileNumber != 0;
    // A calibration that vanished since it was chosen would leave the data converted with
    // whatever the window held before: refuse before anything changes.
    if (!calFile.isEmpty() && !FileExists(calFile)) {
        ShowError(QStringLiteral("Could not find '") + calFile + QLatin1Char('\''));
        return false;
    }
    if (!otherInstrument && !busy) {
        if (calibration().SourceFile() != calFile) {
            if (PromptSaveCalChanges(*this) == -1)
                return false;
            if (!LoadCalFileForWindow(calFile, *this, true))
                return false; // the reader has said why; the data stays unloaded
            CurrentCalFile = calFile;
        }
        return loadFileHere(fileToLoad, forceType);
    }

    QCoreApplication::processEvents();
    CalibrationDataClass& cal = calibration();
    if (cal.SourceFile() == calFile && cal.Changed != 0) {
        const int answer = AskUser(QStringLiteral("You have modified the calibration data associated with this window.  "
                                                  "To open a new window with the modified calibration you must first "
                                                  "save the changes.  Save the changes now?"),
                                   QStringLiteral("Save As..."), QStringLiteral("Don'tSave"), QStringLiteral("Cancel"),
                                   1, FormIndex);
        if (answer == 1) {
            // A save that was cancelled or failed leaves the changes only here: opening the
            // new window with the calibration as stored would pass them over unseen.
            if (!saveCalFileCommand() || DialogResult == -1)
                return false;
            calFile = cal.SourceFile();
        } else if (answer == 0) {
            ShowError(QStringLiteral("The new window will be opened with the unmodified version of ") + calFile);
        } else {
            return false;
        }
    }
    DataWindowController* target = host_.openBlankWindow();
    if (!target) {
        ShowError(QStringLiteral("Cannot open more than ") + BlankNumber(kWindowSlots) + QStringLiteral(" windows."));
        return false;
    }
    if (!calFile.isEmpty()) {
        if (!LoadCalFileForWindow(calFile, *target, true)) {
            // No half-made window: the file is not shown under a calibration it was not meant for.
            target->closeWindowCommand();
            return false;
        }
        target->CurrentCalFile = calFile;
    }
    ChartModel& chart = target->chart();
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    target->copyLookFrom(*this);
    const OpenFileResult opened = OpenFileByType(*target, fileToLoad, forceType, datLoadHook());
    if (opened.shown)
        CopyAxisRanges(chart);
    chart.setBatch(wasBatch);
    return true;
}

bool DataWindowController::loadFileHere(const QString& fileToLoad, const QString& forceType)
{
    const bool wasBatch = chart_.batch();
    chart_.setBatch(true);
    const OpenFileResult opened = OpenFileByType(*this, fileToLoad, forceType, datLoadHook());
    if (opened.shown)
        CopyAxisRanges(chart_);
    chart_.setBatch(wasBatch);
    return opened.shown;
}

void DataWindowController::sigmaOptionChosen(int)
{
    switch (SigmaSwitchStepFor(record().InstType, record())) {
    case SigmaSwitchStep::ReloadRaw: reloadRawFile(); break;
    case SigmaSwitchStep::ReloadDat: reloadDatFile(); break;
    case SigmaSwitchStep::SwapSeries: SwapSeriesPair(chart_); break;
    case SigmaSwitchStep::Nothing: break;
    }
}

void DataWindowController::reloadRawFile()
{
    const QString path = record().LogFiles[0].FileName;
    if (path.isEmpty())
        return;
    const bool wasBatch = chart_.batch();
    chart_.setBatch(true);
    RawFileLoader(*this).load(path, true);
    chart_.setBatch(wasBatch);
}

void DataWindowController::reloadDatFile()
{
    const QString path = record().LogFiles[1].FileName;
    if (path.isEmpty())
        return;
    const bool wasBatch = chart_.batch();
    chart_.setBatch(true);
    DatFileLoader(chart_, record(), *this).load(path, true);
    chart_.setBatch(wasBatch);
}

void DataWindowController::copyLookFrom(DataWindowController& source)
{
    CopyGraphSettings(source, *this);
    setCalSourceBackground(chart_.outerBackground());
}

void DataWindowController::enableFileCommands()
{
    view().enableFileCommands();
}

// ---- Recording -------------------------------------------------------------------------------

int DataWindowController::closeLogFiles(bool quiet)
{
    return CloseLogFiles(FormIndex, quiet, *live_);
}

bool DataWindowController::openLogFiles()
{
    return OpenLogFiles(FormIndex, QStringLiteral("raw"), true, *live_);
}

void DataWindowController::newFileCommand()
{
    if (!record().Connected)
        showConnectDialog(false);
    if (record().Connected)
        StartNewRecording(FormIndex, *live_);
}

int DataWindowController::saveFileCommand()
{
    return SaveFileMenuCommand(FormIndex, *live_);
}

int DataWindowController::saveAsCommand()
{
    return SaveAsMenuCommand(FormIndex, *live_);
}

RecordingWindow& DataWindowController::recordingWindow()
{
    return *live_;
}

// ---- Chart and channel panel -------------------------------------------------------------------

std::vector<int> DataWindowController::channelWavelengths()
{
    // A channel's name is the one its row shows (a loaded file's own), the calibration's where
    // the row shows none.
    std::vector<int> w(8, 0);
    const CalibrationDataClass& cal = calibration();
    for (int i = 0; i < 8; ++i) {
        const QString shown = channelName(i);
        w[static_cast<size_t>(i)] = ChannelWavelength(shown.isEmpty() ? cal.name(i) : shown, cal.lambda(i));
    }
    return w;
}

void DataWindowController::channelSwitched(int row, bool on)
{
    ApplyChannelOnOff(chart_, static_cast<InstrumentType>(record().InstType), row, on);
}

qint32 DataWindowController::channelColourChosen(int row, qint32 colour)
{
    if (row < 0 || row >= 8)
        return colour;
    const std::vector<int> wavelengths = channelWavelengths();
    const qint32 applied = SetChannelColor(chart_, row, colour, AutoChannelColor(wavelengths, row));
    view().showChannelColour(row, applied, colour == kAutomaticColour);
    return applied;
}

void DataWindowController::channelNameEdited(int row, const QString& name)
{
    SetChannelLabel(chart_, row, name);
}

void DataWindowController::restartChart()
{
    configureGraphWindow();
    ClearChart(chart_);
}

void DataWindowController::enableWindowControls(bool enabled)
{
    chartVisible_ = enabled;
    view().enableWindowControls(enabled);
    // A file reloaded (sigma switch, reprocessing, another calibration) keeps its header, and
    // its header stays one click away.
    const WindowRecord& rec = record();
    const bool fileShown = !rec.LogFiles[0].FileName.isEmpty() || !rec.LogFiles[1].FileName.isEmpty();
    if (enabled && fileShown && !rec.FileHeaderText.isEmpty())
        view().offerFileHeader();
    if (enabled)
        updateCalSourceBox();
}

namespace {
// Runs a chart command under the busy pointer.
template <typename F>
void busyWhile(DataWindowController& w, F&& f)
{
    w.setBusy(true);
    f();
    w.setBusy(false);
}
} // namespace

// A checkable menu item turns its own mark over when chosen: the marks are set again from the
// plot state even when the mode was already chosen.
void DataWindowController::vsDepthCommand()
{
    VsDepthCommand(*this);
    plotModeChanged();
}

void DataWindowController::vsTimeCommand()
{
    VsTimeCommand(*this);
    plotModeChanged();
}

void DataWindowController::vizorCommand()
{
    VizorCommand(*this, [](double c) { return VisibilityDistance(c, VizorPrefs); });
    plotModeChanged();
}

void DataWindowController::zoomInCommand()
{
    busyWhile(*this, [this] { ZoomChartIn(chart_); });
}

void DataWindowController::zoomOutCommand()
{
    busyWhile(*this, [this] { ZoomChartOut(chart_); });
}

void DataWindowController::previousZoomCommand()
{
    busyWhile(*this, [this] { PreviousChartView(chart_); });
}

void DataWindowController::autoScaleCommand()
{
    busyWhile(*this, [this] { AutoScaleCommand(chart_); });
}

void DataWindowController::chartMouseDown(int button, int shift, double x, double y)
{
    ChartMouseDown(chart_, pointerMarks_, button, shift, x, y);
}

void DataWindowController::chartMouseUp(int button, int shift, double x, double y)
{
    ChartMouseUp(pointerMarks_, button, shift, x, y);
}

// ---- GraphWindow ---------------------------------------------------------------------------------

InstrumentType DataWindowController::instrumentType() const
{
    return static_cast<InstrumentType>(WindowRecords(FormIndex).InstType);
}

bool DataWindowController::calLoaded() const
{
    return WindowRecords(FormIndex).CalLoaded != 0;
}

bool DataWindowController::channelOn(int row) const
{
    return view_ ? view_->channelOn(row) : true;
}

void DataWindowController::setChannelOn(int row, bool on)
{
    view().setChannelOn(row, on);
    channelSwitched(row, on);
}

qint32 DataWindowController::setChannelColor(int row, qint32 colour)
{
    return channelColourChosen(row, colour);
}

qint32 DataWindowController::channelButtonColour(int row) const
{
    const qint32 shown = view_ ? view_->channelButtonColour(row) : -1;
    if (shown >= 0)
        return shown;
    // Without a panel the curves' own colour is what a button would show.
    return chart_.style(1, row + 1).lineColour;
}

QString DataWindowController::channelName(int row) const
{
    if (view_)
        return view_->channelName(row);
    const WindowRecord& r = WindowRecords(FormIndex);
    return r.Cal ? r.Cal->name(row) : QString();
}

void DataWindowController::setChannelName(int row, const QString& name)
{
    view().setChannelName(row, name);
    channelNameEdited(row, name);
}

void DataWindowController::setSigmaButtonsVisible(bool visible)
{
    view().setSigmaButtonsVisible(visible);
}

void DataWindowController::setVizorParamsButtonVisible(bool visible)
{
    view().setVizorParamsButtonVisible(visible);
}

void DataWindowController::setCalSourceBackground(qint32 colour)
{
    view().setCalSourceBackground(colour);
}

void DataWindowController::plotModeChanged()
{
    const PlotState& p = chart_.plot;
    view().showPlotMode(p.depthMode, p.vizorOffered, p.vizorView);
}

// ---- Link tick -------------------------------------------------------------------------------

void DataWindowController::tick()
{
    ProcessSerialInputTick(FormIndex);
}

void DataWindowController::updateWindowState(bool force)
{
    StateDisplayInputs in;
    in.portOpen = portOpen();
    in.chartVisible = chartVisible_;
    const bool whole = stateDisplay_.update(record(), in, force);
    view().showWindowState(stateDisplay_.view(), whole);
}

void DataWindowController::updateInstrumentMenu()
{
    updateWindowState(true);
    host_.SetWindowCaption(FormIndex);
    view().updateInstrumentMenu();
}

// ---- Calibration -------------------------------------------------------------------------------

CalibrationDataClass& DataWindowController::calibration()
{
    return record().calibration();
}

void DataWindowController::setInstType(InstrumentType type)
{
    record().InstType = type;
}

void DataWindowController::setCalLoaded(bool loaded)
{
    record().CalLoaded = loaded ? kTrueFlag : 0;
}

void DataWindowController::configureGraphWindow()
{
    const InstrumentType type = static_cast<InstrumentType>(record().InstType);
    const CalibrationDataClass& cal = calibration();
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << cal.name(i);
    PlotState& plot = chart_.plot;
    // The X quantity the mode items name; the visibility view checks neither.
    const int32_t xCode = plot.depthMode ? PlotDepthMetres : (plot.vizorView ? PlotNothing : PlotElapsedTime);
    // The visibility view is offered to a Merlin while the program offers it at all; a view
    // left on for another instrument gives way to depth mode, its nearest plot.
    if (type == TypeMerlin && VizorEnabled) {
        plot.vizorOffered = true;
    } else {
        if (plot.vizorView && plot.vizorOffered)
            plot.depthMode = true;
        plot.vizorOffered = false;
        plot.vizorView = false;
        view().setVizorParamsButtonVisible(false);
    }
    plotModeChanged();
    LayOutChartForInstrument(chart_, type, view().noSigmaSelected(), xCode, names, channelWavelengths());
    view().configureChannels();
    if (plot.vizorView && plot.vizorOffered) {
        setChannelName(0, QStringLiteral("Vizor") + QString(30, QLatin1Char(' ')) + channelName(0));
        view().setSigmaButtonsVisible(false);
        view().setVizorParamsButtonVisible(true);
        LayOutVizorAxes(chart_);
    }
    // Each row's box decides its curves; the rows the instrument lacks hide theirs.
    const int shown = ShownChannelRows(type);
    const bool wasBatch = chart_.batch();
    chart_.setBatch(true);
    for (int i = 0; i < 8; ++i)
        ApplyChannelOnOff(chart_, type, i, i < shown && view().channelOn(i));
    chart_.setBatch(wasBatch);
    applyAutoColours();
}

void DataWindowController::applyAutoColours()
{
    for (int i = 0; i < 8; ++i)
        if (chart_.plot.AutoColor[static_cast<size_t>(i)])
            channelColourChosen(i, kAutomaticColour);
}

void DataWindowController::enableCalibrationItems()
{
    view().setCalibrationItemsEnabled(true);
    updateCalSourceBox();
}

void DataWindowController::updateCalSourceBox()
{
    WindowRecord& r = record();
    view().setCalSourceBackground(chart_.outerBackground());
    // A processed file carries its own calibration: nothing to open behind the box.
    if (!r.LogFiles[1].FileName.isEmpty()) {
        view().showCalSource(QStringLiteral("Cal as stored in data file  "), false);
        return;
    }
    QString description;
    if (!calibration().SourceFile().isEmpty())
        description = calibration().SourceFile();
    else if (r.Connected)
        description = QStringLiteral("from instrument");
    view().showCalSource(QStringLiteral("Cal: ") + GetFileName(description), true);
}

bool DataWindowController::saveCalFileCommand()
{
    if (!record().CalLoaded) {
        ShowError(kNoCalibrationData);
        return false;
    }
    return SaveCalibrationAs(this, calibration()) == 1;
}

bool DataWindowController::selectCalCommand()
{
    return SelectCalCommand(*this);
}

} // namespace qm
