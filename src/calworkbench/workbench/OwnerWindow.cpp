/*
 * Carries out what the calibration workbench asks of a data window by passing each request to that
 * window's controller, its link or a program-wide function, chosen by slot number. Little is kept
 * between calls: the step recorder of the Mu recording opened last with its slot, and a spare
 * chart. Instrument bytes of a Mu recording pass from the link's raw sink through the recorder to
 * the raw file, so a recording has to be opened before its steps are begun and ended. Operations
 * that find no window return a neutral value or do nothing.
 */
#include "calworkbench/workbench/OwnerWindow.h"

#include "calibration/WindowCalFiles.h"
#include "calworkbench/analysis/MuStepRecorder.h"
#include "foundation/CommonSettings.h"
#include "foundation/FileDialogs.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "link/ConnectDialogModel.h"
#include "link/FluorescenceCommands.h"
#include "link/LiveRecording.h"
#include "link/StoreCalibration.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/DataFileSelection.h"
#include "windows/DataWindowController.h"
#include "windows/WindowManager.h"

#include <QCoreApplication>

namespace qm {

namespace {

// Null when the slot is not in use, so callers test the result before going through it.
DataWindowController* ownerWindow(int slot)
{
    WindowManager& m = windowManager();
    return m.WindowInUse(slot) ? m.window(slot) : nullptr;
}

} // namespace

WorkbenchEditor::~WorkbenchEditor() = default;

// The constructor and destructor are defined here because the header only forward-declares
// ChartModel, and a unique_ptr needs the complete type to delete it.
OwnerWindow::OwnerWindow() : spareChart_(std::make_unique<ChartModel>()) {}

OwnerWindow::~OwnerWindow()
{
    // What a step still holds goes to the file without a distance.
    if (recorder_)
        recorder_->endStep(0, QString());
}

// ---- The window and the program around it --------------------------------------------------

bool OwnerWindow::connected(int slot) { return WindowRecords(slot).Connected != 0; }

// Handlers of waiting events run inside this call, so a click on Quit or a closing window can
// change the caller's state before it returns; callers must look at their state again afterwards.
void OwnerWindow::yield() { QCoreApplication::processEvents(); }

void OwnerWindow::rebuildWindowMenus() { windowManager().RebuildWindowMenus(); }

void OwnerWindow::attachReplyQueue(int slot, StringQueue* queue)
{
    if (DataWindowController* w = ownerWindow(slot))
        w->setCalWindowQueue(queue);
}

void OwnerWindow::openHelp(const QString& page) { OpenHelpFile(page); }

void OwnerWindow::beep(int slot) { LinkFor(slot).hooks().beep(); }

// ---- Instrument text -------------------------------------------------------------------------

void OwnerWindow::queueOutput(int slot, const QString& text) { QueueText(slot, text); }

void OwnerWindow::setChannelGain(int slot, int channel, int gain) { SetChannelGain(slot, channel, gain); }

void OwnerWindow::sendModeSequence(int slot, bool flag, int count, const std::function<bool()>& stopRequested)
{
    SendModeSequence(slot, flag, count, stopRequested);
}

bool OwnerWindow::queryFlStatus(int slot) { return QueryFlStatus(slot); }

void OwnerWindow::sendFlSettings(int slot) { SendFlSettings(slot); }

// ---- The recording ---------------------------------------------------------------------------

bool OwnerWindow::openRecording(int slot, OwnerRecording kind)
{
    DataWindowController* w = ownerWindow(slot);
    if (!w)
        return false;
    // The first two kinds are finished by their open call; only MuSteps leaves the switch, for the
    // recorder set up below.
    switch (kind) {
    case OwnerRecording::Raw: return OpenLogFiles(slot, QStringLiteral("raw"), false, w->recordingWindow());
    case OwnerRecording::RawAndDat: return w->openLogFiles();
    case OwnerRecording::MuSteps: break;
    }
    if (!OpenLogFiles(slot, QStringLiteral("rmu"), false, w->recordingWindow()))
        return false;
    WindowLink& link = LinkFor(slot);
    if (!link.rawSink)
        return true;
    // An earlier recorder gives up what it holds before it is replaced, with distance 0 and an
    // empty record.
    if (recorder_)
        recorder_->endStep(0, QString());
    recorder_ = std::make_shared<MuStepRecorder>([slot](const QByteArray& b) { WriteRawBytes(slot, b); });
    recorderSlot_ = slot;
    // The sink holds its own shared reference and captures no `this`, so the recorder stays valid
    // for the link even after this object has let go of it.
    std::shared_ptr<MuStepRecorder> r = recorder_;
    link.rawSink = [r](const QByteArray& b) { r->received(b); };
    return true;
}

bool OwnerWindow::recordingOpen(int slot) { return IsRecording(slot); }

int OwnerWindow::saveRecording(int slot)
{
    DataWindowController* w = ownerWindow(slot);
    return w ? w->saveFileCommand() : -1;
}

int OwnerWindow::saveRecordingAs(int slot)
{
    DataWindowController* w = ownerWindow(slot);
    return w ? w->saveAsCommand() : -1;
}

int OwnerWindow::closeRecording(int slot, bool noQuestions)
{
    // The held step is released before the files are closed, while its bytes can still be written.
    // This happens even if the operator then cancels the close.
    if (recorder_ && recorderSlot_ == slot)
        recorder_->endStep(0, QString());
    DataWindowController* w = ownerWindow(slot);
    // Without a window there is nothing to close, which must not look like the operator's cancel
    // (-1).
    return w ? w->closeLogFiles(noQuestions) : 1;
}

QString OwnerWindow::recordingFile(int slot)
{
    const LogFileEntry& e = WindowRecords(slot).LogFiles[0];
    return e.FilePath.isEmpty() ? e.TempFile : e.FilePath;
}

void OwnerWindow::beginStep(int slot)
{
    // A step begins only while the recording is open, and only for the recorder's own slot: with a
    // recorder on slot 2, a call for slot 3 does nothing. endStep does not ask for an open
    // recording, so a step already held can still be released.
    if (recorder_ && recorderSlot_ == slot && IsRecording(slot))
        recorder_->beginStep();
}

void OwnerWindow::endStep(int slot, float distanceCm, const QString& record)
{
    if (recorder_ && recorderSlot_ == slot)
        recorder_->endStep(distanceCm, record);
}

// ---- The chart -------------------------------------------------------------------------------

void OwnerWindow::plotVsTime(int slot)
{
    if (DataWindowController* w = ownerWindow(slot))
        w->vsTimeCommand();
}

void OwnerWindow::plotNormalizedVsTime(int slot)
{
    if (DataWindowController* w = ownerWindow(slot)) {
        SetPlotAxes(w->chart(), PlotNormalizedSignal, PlotNothing, PlotElapsedTime);
        w->plotModeChanged();
    }
}

// Empty by default: CalWorkbench::TurnOnGraphChannels changes no channel box unless a derived
// class overrides this.
void OwnerWindow::setGraphChannel(int, int, bool) {}

ChartModel& OwnerWindow::chart(int slot)
{
    if (DataWindowController* w = windowManager().window(slot))
        return w->chart();
    // A reference cannot be null, so slots without a window share this one chart, which lives as
    // long as this object.
    return *spareChart_;
}

void OwnerWindow::prepareMuChart(int slot)
{
    DataWindowController* w = windowManager().window(slot);
    if (!w)
        return;
    w->configureGraphWindow();
    ClearChart(w->chart());
    SetPlotAxes(w->chart(), 6, 0, 16);
}

void OwnerWindow::autoScale(int slot)
{
    if (DataWindowController* w = windowManager().window(slot))
        w->autoScaleCommand();
}

float OwnerWindow::calRange(int slot)
{
    DataWindowController* w = windowManager().window(slot);
    return w ? w->CalRange : 0.0f;
}

void OwnerWindow::setCalRange(int slot, float cm)
{
    if (DataWindowController* w = windowManager().window(slot))
        w->CalRange = cm;
}

// ---- Files -----------------------------------------------------------------------------------

QString OwnerWindow::chooseRunFile(int slot)
{
    // The tab loads the recordings of Mu runs: those are what the dialog lists first.
    const DataFileSelection s = SelectDataFile(slot, false, OpenMuRun);
    return s.accepted ? s.dataFile : QString();
}

bool OwnerWindow::loadRunFile(int slot, const QString& path)
{
    DataWindowController* w = windowManager().window(slot);
    return w && w->loadFileHere(path, QStringLiteral("rmu"));
}

// ---- Calibrations ----------------------------------------------------------------------------

int OwnerWindow::promptSaveWindowCalibration(int slot)
{
    DataWindowController* w = ownerWindow(slot);
    // Without a window the answer is 0, not saved; fromInstrumentClicked stops only on -1 and so
    // goes on to the read.
    return w ? PromptSaveCalChanges(*w) : 0;
}

bool OwnerWindow::reconnectReadingCalibration(int slot)
{
    // Drives the connection dialog's model directly, as if Connect had been clicked with reading
    // the calibration chosen. unload() runs whether or not the read succeeded, so the result is
    // kept first.
    ConnectDialogModel model(slot);
    model.load();
    model.loadCal = true;
    model.statusText = QStringLiteral("Loading Calibration");
    const bool read = model.connectClicked();
    model.unload();
    return read;
}

int OwnerWindow::saveCalibrationAs(int slot, CalibrationDataClass& cal)
{
    return SaveCalibrationAs(ownerWindow(slot), cal);
}

bool OwnerWindow::sendToInstrument(int slot, CalibrationDataClass& cal)
{
    // The route follows the instrument type in the window's record, not the device type inside
    // cal; every type that is not a Brillon takes the Raptor route.
    const InstrumentType type = static_cast<InstrumentType>(WindowRecords(slot).InstType);
    return IsBrillon(type) ? SendToBR(slot, cal) : SendToRaptor(slot, cal);
}

void OwnerWindow::compare(const CalibrationDataClass&, const CalibrationDataClass&) {}

// CalWorkbench::showEditor tests for null, so with this default the View commands open nothing and
// the editors count as closed.
std::unique_ptr<WorkbenchEditor> OwnerWindow::makeEditor() { return nullptr; }

} // namespace qm
