/*
 * Connects the data windows to the dialogs, instrument operations and preference store, opens the
 * first window and collects window state for saving at the end. The installers fill hooks with
 * small functions that mostly take a slot number and look the window up when called, so a hook
 * stays usable after windows open or close. InstallProgramWindows has to run before
 * OpenFirstWindow, which allocates and shows a window through the same manager. The end of the
 * program is recorded in one flag, which the first-window sequence checks before it connects.
 */
#include "app/gui/WindowStartup.h"

#include "app/Startup.h"
#include "calworkbench/gui/CalCompareForm.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/CalibrationForm.h"
#include "foundation/Conversions.h"
#include "foundation/Settings.h"
#include "foundation/gui/AboutBox.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/QtInteraction.h"
#include "link/gui/ConnectForm.h"
#include "operations/CastMemory.h"
#include "operations/gui/OperationsDialogs.h"
#include "operations/gui/TransferFilesForm.h"
#include "datafiles/RecordingFiles.h"
#include "link/LiveRecording.h"
#include "link/WindowRecord.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"
#include "windows/Reprocessing.h"
#include "windows/gui/ProcessingParamsForms.h"

#include <QApplication>
#include <QCoreApplication>

namespace qm {

namespace {

// Set once by endProgram and not cleared again. It keeps the request to end even when
// QCoreApplication::exit finds no running event loop, in which case that call has no effect.
bool g_ending = false;

void endProgram()
{
    // The windows are read before the exit request, while the manager can still supply their
    // positions and options.
    SavePreferences(CollectWindowsForSave(windowManager()));
    g_ending = true;
    QCoreApplication::exit(0);
}

} // namespace

// The two save hooks are set even without a windowed interaction; a null pointer leaves out only
// the sigma dialog.
void InstallProcessingDialogs(QtInteraction* interaction)
{
    processingStore().saveSigma = [](const SigmaParamsType& p) { SaveSigmaPrefs(p); };
    processingStore().saveBbPrefs = [](const BbPrefsType& p) { SaveBbPrefs(p); };
    if (interaction)
        interaction->sigmaParamsDialog = [](bool older) { ShowSigmaParamsDialog(older, nullptr); };
}

WindowsForSave CollectWindowsForSave(const WindowManager& manager)
{
    WindowsForSave out;
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        DataWindowController* w = manager.window(slot);
        // A skipped slot keeps its default entry, so the index in out.slots stays the window's
        // slot number.
        if (!w || !manager.WindowInUse(slot))
            continue;
        WindowPlacement& p = out.slots[static_cast<size_t>(slot)];
        p.inUse = true;
        p.normal = w->view().isNormalState();
        const TwipsRect r = w->view().geometryTwips();
        p.top = float(r.top);
        p.left = float(r.left);
        p.height = float(r.height);
        p.width = float(r.width);
    }
    // With no active form, or one whose slot is no longer in use, out.active stays as constructed.
    if (DataWindowController* active = manager.ActiveMainForm(); active && manager.WindowInUse(active->FormIndex))
        out.active = ActiveWindowOptions{active->view().noSigmaSelected(), active->plotsVsTime()};
    return out;
}

namespace {
QWidget* dataWindowInSlot(int slot)
{
    DataWindowController* w = windowManager().window(slot);
    if (!w || !windowManager().WindowInUse(slot))
        return nullptr;
    // Casting the address instead of the reference gives null, not an exception, when the view is
    // not a DataWindow.
    return dynamic_cast<DataWindow*>(&w->view());
}
} // namespace

void InstallProgramWindows(QtInteraction* interaction)
{
    WindowManager& manager = windowManager();
    InstallDataWindows(manager);
    manager.endProgram = endProgram;
    setDataWindowServices(&manager);

    // The instrument operations the data windows open.
    DataWindowExtensions& ext = dataWindowExtensions();
    ext.samplingOptions = [](int slot, QWidget* parent) { ShowSamplingOptions(slot, parent); };
    ext.instrumentClock = [](int slot, QWidget* parent) { ShowInstrumentClock(slot, parent); };
    ext.reset = [](int slot, QWidget* parent) { ShowResetDialog(slot, parent); };
    ext.instrumentStatus = [](int slot) { ShowInstrumentStatus(slot); };
    ext.instrumentError = [](int slot, const QString& text) { ReportInstrumentError(slot, text); };
    ext.instrumentErrorVisible = [] { return InstrumentErrorVisible(); };
    ext.statusTextChanged = [](int slot, const QString& text) { WindowStatusTextChanged(slot, text); };
    ext.windowGone = [](int slot) { ForgetWindowStatus(slot); };
    ext.castMemory = [](int slot, QWidget* parent) { TransferCommand(slot, parent); };
    ext.closeCastMemory = [](int slot) { CloseTransferForm(slot); };
    ext.viewCalibration = [](int slot, QWidget* parent) { ViewCalibrationCommand(slot, parent); };
    InstallCalibrationWorkbench();
    // The editor's Select... and Compare... are the data window's own commands.
    calEditorHooks().selectCalFile = [](int slot, QWidget*) {
        if (DataWindowController* w = windowManager().window(slot))
            w->selectCalCommand();
    };
    calEditorHooks().compare = [](CalibrationDataClass& cal, QWidget* parent) {
        ShowCalCompare(parent, cal, nullptr, false);
    };
    // The comparison opens on a copy of the window's calibration as its first side.
    ext.compareCalibrations = [](int slot, QWidget* parent) {
        ShowCalCompare(parent, WindowRecords(slot).calibration());
    };
    // A download closes the window's recording with the window's own questions and controls.
    SetCastRecordingCloser([](int slot) {
        DataWindowController* w = windowManager().window(slot);
        if (!w || !windowManager().WindowInUse(slot))
        {
            static RecordingWindow noWindow;
            return CloseLogFiles(slot, false, noWindow);
        }
        return w->closeLogFiles(false);
    });
    SetStatusActiveSlotSource([] { return windowManager().ActiveWindowIndex(); });
    // A dialog with no active window to open over (the operator is in another program) opens over
    // the data window the program last activated, not wherever the window manager puts it.
    SetCurrentWindowSource([]() -> QWidget* {
        WindowManager& m = windowManager();
        // The open count is tested first, so an active index is not used when no window is open;
        // the caller then gets null.
        return m.CountOpenWindows() > 0 ? dataWindowInSlot(m.ActiveWindowIndex()) : nullptr;
    });
    if (interaction) {
        interaction->windowForSlot = dataWindowInSlot;
        interaction->activeSlot = [] {
            // -1 stands for no active slot, since slot numbers start at 0.
            return windowManager().CountOpenWindows() > 0 ? windowManager().ActiveWindowIndex() : -1;
        };
    }
}

int ConnectOnStartupChoice()
{
    // The setting is stored as text. A missing one reads as "0", which means no connection; "1"
    // makes OpenFirstWindow connect, and another non-zero number such as "2" makes it search.
    return RoundToInt32(Val(GetSetting(QStringLiteral("App"), QStringLiteral("ConnectOnStartup"), QStringLiteral("0"))));
}

void OpenFirstWindow()
{
    WindowManager& manager = windowManager();
    const int slot = manager.AllocateWindow();
    if (slot < 0)
        return;
    manager.showWindow(slot);
    // Lets the new window appear before the steps below, which may ask questions. Events handled
    // here can also close the window or end the program.
    QCoreApplication::processEvents();

    // Recordings whose data were saved elsewhere go; those a crash left behind are kept and the
    // operator is told where they are.
    RemoveSavedRecordings();
    ReportLeftoverRecordings();

    OfferReleaseNotes();

    const int choice = ConnectOnStartupChoice();
    DataWindowController* w = manager.window(slot);
    // The operator may have closed the window or ended the program during the steps above, so both
    // are checked again before connecting.
    if (choice != 0 && !g_ending && w && manager.WindowInUse(slot)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (AboutOrvik* about = AboutOrvik::current())
            about->hide();
        // The connect dialog shows while it connects, without waiting for the operator.
        auto* form = new ConnectForm(slot, dynamic_cast<DataWindow*>(&w->view()));
        form->load();
        form->show();
        if (choice == 1)
            form->model().connectClicked();
        else
            form->model().searchClicked();
        // The model is unloaded while its form still exists; deleteLater then leaves the deletion
        // to the event loop, after pending calls on the form have returned.
        form->model().unload();
        form->hide();
        form->deleteLater();
        // Qt stacks override cursors, so this must match the setOverrideCursor above or the wait
        // cursor would stay.
        QApplication::restoreOverrideCursor();
    }
    // Reached whether or not a connection was tried; above, the box was only hidden.
    AboutOrvik::unload();
}

bool ProgramEnding()
{
    return g_ending;
}

} // namespace qm
