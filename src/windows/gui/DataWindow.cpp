/*
 * Puts one data-window slot on the screen: it builds the menus, command row, chart, channel panel
 * and status bar, passes the operator's actions to its controller and shows what the controller
 * sends back through the view methods. The controller owns the chart model and the record; the
 * window holds a plain pointer to the controller, which unload() and discard() clear, so handlers
 * test it before use. Closing runs through closeEvent(), where the controller may refuse.
 * Terminal, spectrum and other windows are reached by slot number, and optional ones through
 * functions in dataWindowExtensions(). InstallDataWindows() has to run before the manager can make
 * such windows.
 */
#include "windows/gui/DataWindow.h"

#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/ShellServices.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/AboutBox.h"
#include "foundation/gui/Accelerators.h"
#include "foundation/gui/ColourPick.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/WindowRecord.h"
#include "link/gui/BaudRateForm.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/LinkWindows.h"
#include "link/gui/TermulatorForm.h"
#include "plotting/gui/GraphOutput.h"
#include "plotting/gui/GraphPropertiesForm.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"
#include "plotting/gui/SpectrumGraphForm.h"
#include "windows/CalibrationCommands.h"
#include "windows/DataWindowLayout.h"
#include "windows/GraphOutputSource.h"
#include "windows/SpectrumCommand.h"
#include "windows/WindowManager.h"
#include "windows/gui/ChannelPanel.h"
#include "windows/gui/FileHeaderForm.h"
#include "windows/gui/PreferencesDialog.h"
#include "windows/gui/ProcessFilesForm.h"
#include "windows/gui/ProcessingParamsForms.h"
#include "windows/gui/SpectrumWindows.h"
#include "windows/gui/VizorParamsForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace qm {

namespace {

// What a line edit keeps beside its text inside its edges (two pixels each side).
constexpr int kLineEditInnerMargins = 4;

QToolButton* commandButton(QWidget* parent, const QString& text, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(false);
    return b;
}


} // namespace

// The order matters: the controls connect to menu items that buildMenus() made, and nameControls()
// dereferences everything both have built. The controller has to be complete enough to hand out
// its chart, which buildControls() asks for.
DataWindow::DataWindow(DataWindowController& controller) : controller_(&controller)
{
    // Closing leaves the object alive; its deletion is scheduled by unload() or discard().
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(ProgramIcon());
    buildMenus();
    buildControls();
    nameControls();
    serialTimer_ = new QTimer(this);
    // The timer is prepared but not running; startSerialTimer() starts it, and a tick that arrives
    // without a controller does nothing.
    serialTimer_->setInterval(kTickMs);
    QObject::connect(serialTimer_, &QTimer::timeout, this, [this] {
        if (controller_)
            controller_->tick();
    });
    // The place the window was designed at, before a stored or default one is applied.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1280, 960);
    setGeometry(QRect(screen.topLeft() + QPoint(Px(600), Px(600)), QSize(Px(12000), Px(9000))));
}

// After unload() or discard() the controller pointer is already null and the chart already gone,
// so both steps do nothing. If the window is deleted some other way, the chart goes first, while
// the controller's model still exists, and the controller then forgets this view.
DataWindow::~DataWindow()
{
    dropLiveChart();
    if (controller_)
        controller_->detachView(this);
}

// ---- Menus --------------------------------------------------------------------------------------

void DataWindow::buildMenus()
{
    // The controller is looked up when the item is triggered, not captured when the menu is built,
    // so an item that fires after unload() does nothing.
    auto run = [this](QAction* a, std::function<void(DataWindowController&)> command) {
        QObject::connect(a, &QAction::triggered, this, [this, command = std::move(command)] {
            if (DataWindowController* c = controller_)
                command(*c);
        });
    };

    File_menu = menuBar()->addMenu(QStringLiteral("&File"));
    New_File_Menu = File_menu->addAction(QStringLiteral("&New File"));
    Open_File_menu = File_menu->addAction(QStringLiteral("&Open..."));
    SaveFileItem = File_menu->addAction(QStringLiteral("Save"));
    SaveAsItem = File_menu->addAction(QStringLiteral("&Save As..."));
    CloseFile_menu = File_menu->addAction(QStringLiteral("&Close"));
    File_menu->addSeparator();
    SelectCalItem = File_menu->addAction(QStringLiteral("Se&lect Calibration File..."));
    ViewCalItem = File_menu->addAction(QStringLiteral("&View Calibration File..."));
    SaveCalFileItem = File_menu->addAction(QStringLiteral("Save Calibration File..."));
    CompareCalItem = File_menu->addAction(QStringLiteral("Compare Calibrations..."));
    File_menu->addSeparator();
    FileHeaderMenu = File_menu->addAction(QStringLiteral("Show File &Header"));
    ProcessFilesItem = File_menu->addAction(QStringLiteral("Process Raw Files..."));
    File_menu->addSeparator();
    Preferences_menu = File_menu->addAction(QStringLiteral("General Pr&eferences..."));
    File_menu->addSeparator();
    CloseWindowMenu = File_menu->addAction(QStringLiteral("Close Window"));
    Exit_Menu = File_menu->addAction(QStringLiteral("E&xit"));
    run(New_File_Menu, [](DataWindowController& c) { c.newFileCommand(); });
    run(Open_File_menu, [](DataWindowController& c) { c.openFileCommand(); });
    run(SaveFileItem, [](DataWindowController& c) { c.saveFileCommand(); });
    run(SaveAsItem, [](DataWindowController& c) { c.saveAsCommand(); });
    run(CloseFile_menu, [](DataWindowController& c) { c.closeLogFiles(false); });
    run(SelectCalItem, [](DataWindowController& c) { c.selectCalCommand(); });
    QObject::connect(FileHeaderMenu, &QAction::triggered, this, [this] {
        if (!controller_)
            return;
        const int slot = controller_->FormIndex;
        // The header form may outlive this window. Its text is therefore read by slot number each
        // time it asks, and its caption through a guarded pointer that yields an empty string once
        // the window is deleted.
        QPointer<DataWindow> self(this);
        ShowFileHeaderForm(
            this, [slot] { return WindowRecords(slot).FileHeaderText; },
            [self] { return self ? self->caption() : QString(); });
    });
    // Works without a controller too: the form then starts with an empty calibration name.
    QObject::connect(ProcessFilesItem, &QAction::triggered, this, [this] {
        ShowProcessFilesForm(this, controller_ ? controller_->CurrentCalFile : QString());
    });
    QObject::connect(Preferences_menu, &QAction::triggered, this, [this] { ShowPreferencesDialog(this); });
    QObject::connect(SaveCalFileItem, &QAction::triggered, this, [this] {
        if (controller_)
            controller_->saveCalFileCommand();
    });
    run(CloseWindowMenu, [](DataWindowController& c) { c.closeWindowCommand(); });
    QObject::connect(Exit_Menu, &QAction::triggered, this, [this] {
        if (controller_)
            windowManager().ExitCommand(controller_->FormIndex);
    });
    // Nothing is loaded yet; setCalibrationItemsEnabled() turns these on, and the compare item
    // also depends on the instrument type.
    for (QAction* a : {ViewCalItem, CompareCalItem, SaveCalFileItem})
        a->setEnabled(false);

    Inst_menu = menuBar()->addMenu(QStringLiteral("&Instrument"));
    Connect_menu = Inst_menu->addAction(QStringLiteral("&Connect..."));
    Disconnect_menu = Inst_menu->addAction(QStringLiteral("Disconnect"));
    Inst_menu->addSeparator();
    // One item serves both directions, unlike the command row with its two buttons;
    // showWindowState() changes its caption.
    Start_Stop_menu = Inst_menu->addAction(QStringLiteral("Start"));
    Sleep_menu = Inst_menu->addAction(QStringLiteral("Sleep"));
    Inst_menu->addSeparator();
    SamplingOptionsMenu = Inst_menu->addAction(QStringLiteral("Sampling &Options..."));
    Date_Time_menu = Inst_menu->addAction(QStringLiteral("Set Date/&Time..."));
    Transfer_menu = Inst_menu->addAction(QStringLiteral("&Get Data from Instrument..."));
    Baud_menu = Inst_menu->addAction(QStringLiteral("Change &Baud Rate..."));
    Reset_menu = Inst_menu->addAction(QStringLiteral("Reset..."));
    Inst_Status_menu = Inst_menu->addAction(QStringLiteral("&About Instrument"));
    Inst_menu->addSeparator();
    DoCalMenu = Inst_menu->addAction(QStringLiteral("Calibrate..."));
    Terminal_menu = Inst_menu->addAction(QStringLiteral("Show &Terminal"));
    run(Connect_menu, [](DataWindowController& c) { c.connectCommand(); });
    run(Disconnect_menu, [](DataWindowController& c) { c.disconnectCommand(); });
    run(Start_Stop_menu, [](DataWindowController& c) { c.startStopCommand(); });
    run(Sleep_menu, [](DataWindowController& c) { c.sleepCommand(); });
    run(DoCalMenu, [](DataWindowController& c) { c.calibrateCommand(); });
    // Each of these opens the window the program installed; a data window without one (as in a
    // test on its own) has nothing to open.
    auto extension = [this](QAction* a, std::function<void(int, QWidget*)> DataWindowExtensions::*entry) {
        // The entry is a pointer to a member, resolved at the moment of the click, so a function
        // installed after this window was built is still found.
        QObject::connect(a, &QAction::triggered, this, [this, entry] {
            const auto& open = dataWindowExtensions().*entry;
            if (controller_ && open)
                open(controller_->FormIndex, this);
        });
    };
    extension(SamplingOptionsMenu, &DataWindowExtensions::samplingOptions);
    extension(Date_Time_menu, &DataWindowExtensions::instrumentClock);
    extension(Reset_menu, &DataWindowExtensions::reset);
    extension(Transfer_menu, &DataWindowExtensions::castMemory);
    extension(ViewCalItem, &DataWindowExtensions::viewCalibration);
    extension(CompareCalItem, &DataWindowExtensions::compareCalibrations);
    // This entry takes just the slot and no parent window, so it does not fit the helper above.
    QObject::connect(Inst_Status_menu, &QAction::triggered, this, [this] {
        if (controller_ && dataWindowExtensions().instrumentStatus)
            dataWindowExtensions().instrumentStatus(controller_->FormIndex);
    });
    QObject::connect(Baud_menu, &QAction::triggered, this, [this] {
        if (controller_)
            ShowBaudRateDialog(controller_->FormIndex, this);
    });
    QObject::connect(Terminal_menu, &QAction::triggered, this, [this] { showTerminal(); });

    Graph_menu = menuBar()->addMenu(QStringLiteral("&Graph"));
    Vs_Time_menu = Graph_menu->addAction(QStringLiteral("Plot vs &Time"));
    Vs_Depth_menu = Graph_menu->addAction(QStringLiteral("Plot vs &Depth"));
    // The visibility view and its settings, shown for a Merlin's window while the preferences
    // offer them (showPlotMode).
    Vizor_menu = Graph_menu->addAction(QStringLiteral("&Vizor Profile"));
    Vizor_menu->setObjectName(QStringLiteral("Vizor_menu"));
    Vizor_menu->setCheckable(true);
    Vizor_menu->setVisible(false);
    OpenVizormenu = Graph_menu->addAction(QStringLiteral("Open Vizor..."));
    OpenVizormenu->setObjectName(QStringLiteral("OpenVizormenu"));
    OpenVizormenu->setVisible(false);
    run(Vizor_menu, [](DataWindowController& c) { c.vizorCommand(); });
    QObject::connect(OpenVizormenu, &QAction::triggered, this, [this] { ShowVizorParamsForm(this, false); });
    Vs_Channel_menu = Graph_menu->addAction(QStringLiteral("Plot vs &Wavelength (in separate window)"));
    Graph_menu->addSeparator();
    Zoom_In_menu = Graph_menu->addAction(QStringLiteral("Zoom &In"));
    Zoom_Out_menu = Graph_menu->addAction(QStringLiteral("Zoom &Out"));
    Previous_menu = Graph_menu->addAction(QStringLiteral("Previous &Zoom"));
    View_All_menu = Graph_menu->addAction(QStringLiteral("&Auto scale"));
    Graph_menu->addSeparator();
    Graph_Prefs_menu = Graph_menu->addAction(QStringLiteral("&Properties..."));
    ApplyDefaults_menu = Graph_menu->addAction(QStringLiteral("Apply De&fault Properties"));
    Graph_menu->addSeparator();
    Print_menu = Graph_menu->addAction(QStringLiteral("&Print Graph..."));
    CopyToClipboard_menu = Graph_menu->addAction(QStringLiteral("Copy Graph to Clipboard"));
    ExportGraph_menu = Graph_menu->addAction(QStringLiteral("Export &Graph..."));
    // These are in no action group, because Vizor Profile takes part in the same choice;
    // showPlotMode() sets all three marks.
    for (QAction* a : {Vs_Time_menu, Vs_Depth_menu})
        a->setCheckable(true);
    // A new window plots against depth until its stored choice says time.
    Vs_Depth_menu->setChecked(true);
    run(ApplyDefaults_menu, [](DataWindowController& c) { c.applyDefaultsCommand(); });
    QObject::connect(Graph_Prefs_menu, &QAction::triggered, this, [this] { showGraphProperties(); });
    run(Vs_Depth_menu, [](DataWindowController& c) { c.vsDepthCommand(); });
    run(Vs_Time_menu, [](DataWindowController& c) { c.vsTimeCommand(); });
    run(Zoom_In_menu, [](DataWindowController& c) { c.zoomInCommand(); });
    run(Zoom_Out_menu, [](DataWindowController& c) { c.zoomOutCommand(); });
    run(Previous_menu, [](DataWindowController& c) { c.previousZoomCommand(); });
    run(View_All_menu, [](DataWindowController& c) { c.autoScaleCommand(); });
    run(Vs_Channel_menu, [](DataWindowController& c) { PlotVsWavelengthCommand(c, c.hasSpectrumWindow); });
    // The sigma switch's two items act through its option buttons, which hold the choice.
    Graph_menu->addSeparator();
    SigmaOffItem = Graph_menu->addAction(QStringLiteral("Show Uncorrected bb"));
    SigmaOnItem = Graph_menu->addAction(QStringLiteral("Show Sigma-corrected bb"));
    for (int i = 0; i < 2; ++i) {
        QAction* item = i == 0 ? SigmaOffItem : SigmaOnItem;
        item->setCheckable(true);
        // The option buttons do not exist until buildControls() has run, so the handler keeps the
        // index and looks the button up when triggered.
        QObject::connect(item, &QAction::triggered, this, [this, i] {
            // Checking a button that was off fires its toggled handler, which tells the
            // controller. Choosing the item already in force fires nothing, yet Qt has just
            // cleared that item's mark, so both marks are set again below.
            SigmaOption[static_cast<size_t>(i)]->setChecked(true);
            // A checkable item turns its own mark over; the marks follow the buttons.
            SigmaOffItem->setChecked(SigmaOption[0]->isChecked());
            SigmaOnItem->setChecked(SigmaOption[1]->isChecked());
        });
    }

    Processing_menu = menuBar()->addMenu(QStringLiteral("&Processing"));
    SigmaParamsItem = Processing_menu->addAction(QStringLiteral("Sigma Parameters..."));
    bbParamsItem = Processing_menu->addAction(QStringLiteral("Backscattering Parameters..."));
    QObject::connect(SigmaParamsItem, &QAction::triggered, this, [this] { ShowSigmaParamsDialog(this); });
    QObject::connect(bbParamsItem, &QAction::triggered, this, [this] { ShowBbParamsDialog(this); });
    QObject::connect(Print_menu, &QAction::triggered, this, [this] { printGraph(); });
    // The chart is tested as well as the controller, since dropLiveChart() can have removed it.
    QObject::connect(CopyToClipboard_menu, &QAction::triggered, this, [this] {
        if (controller_ && liveChart)
            CopyGraphToClipboard(ChartOf(*liveChart));
    });
    QObject::connect(ExportGraph_menu, &QAction::triggered, this, [this] { exportGraph(); });

    Window_menu = menuBar()->addMenu(QStringLiteral("&Window"));
    NewWindow_Menu = Window_menu->addAction(QStringLiteral("New &Window"));
    QObject::connect(NewWindow_Menu, &QAction::triggered, this, [this] {
        if (controller_)
            windowManager().newWindowCommand(controller_->FormIndex);
    });
    Window_menu->addSeparator();
    for (int i = 0; i < 4; ++i) {
        Arrange_menu[static_cast<size_t>(i)] = Window_menu->addAction(ArrangeMenuCaptions()[static_cast<size_t>(i)]);
        QObject::connect(Arrange_menu[static_cast<size_t>(i)], &QAction::triggered, this,
                         [i] { windowManager().ArrangeWindows(i); });
    }
    // The list of open windows follows this separator: setWindowMenu() appends its entries at the
    // menu's end, so nothing else may be added after it.
    Window_menu->addSeparator();

    Help_Menu = menuBar()->addMenu(QStringLiteral("&Help"));
    QuickStart_menu = Help_Menu->addAction(QStringLiteral("&Quick Start (opens in web browser)"));
    ReleaseNotesMenu = Help_Menu->addAction(QStringLiteral("&Release Notes (opens in web browser)"));
    UsersManualItem = Help_Menu->addAction(QStringLiteral("User's Manual (.pdf)"));
    OrvikWebItem = Help_Menu->addAction(QStringLiteral("Orvik Web Site"));
    Help_Menu->addSeparator();
    About_menu = Help_Menu->addAction(QStringLiteral("&About Quillmark..."));
    QObject::connect(QuickStart_menu, &QAction::triggered, this,
                     [] { OpenHelpFile(QStringLiteral("quickstart.htm")); });
    QObject::connect(ReleaseNotesMenu, &QAction::triggered, this,
                     [] { OpenHelpFile(QStringLiteral("releasenotes.htm")); });
    QObject::connect(UsersManualItem, &QAction::triggered, this, [] { OpenHelpFile(QStringLiteral("Manual.pdf")); });
    // The web site's address is not settled yet; the item shows once it is.
    OrvikWebItem->setVisible(!AboutWebAddress.isEmpty());
    // Without a controller the slot is passed as -1.
    QObject::connect(OrvikWebItem, &QAction::triggered, this, [this] {
        OpenWithShell(AboutWebAddress, controller_ ? controller_->FormIndex : -1);
    });
    // The desktop's keys for the standard commands, beside the captions' access letters.
    const std::pair<QAction*, QKeySequence::StandardKey> standardKeys[] = {
        {Open_File_menu, QKeySequence::Open}, {SaveFileItem, QKeySequence::Save},
        {SaveAsItem, QKeySequence::SaveAs},   {Print_menu, QKeySequence::Print},
        {CloseWindowMenu, QKeySequence::Close}, {Exit_Menu, QKeySequence::Quit},
        {UsersManualItem, QKeySequence::HelpContents},
    };
    for (const auto& [item, key] : standardKeys)
        item->setShortcuts(StandardKeys(key));
    // The box's top-left corner on the window's top-left corner, held on the screen.
    QObject::connect(About_menu, &QAction::triggered, this, [this] { AboutOrvik::showAt(this); });
}

// Creates the controls in dependency order: the command row, the chart in its frame, the
// calibration box over it, the channel panel that needs the frame, and the status bar. The status
// bar comes late on purpose, as layOut() takes a null StatusBar to mean that construction is still
// going on.
void DataWindow::buildControls()
{
    // The client area has no Qt layout; its children stand where layOut() puts them.
    client_ = new QWidget(this);
    setCentralWidget(client_);

    ButtonRow = new QToolBar(QStringLiteral("Commands"), this);
    ButtonRow->setObjectName(QStringLiteral("ButtonRow"));
    ButtonRow->setMovable(false);
    ButtonRow->setFloatable(false);
    // Keeps the main window's own context menu, through which a tool bar can be hidden, from
    // opening on this row.
    ButtonRow->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ButtonRow);
    Connect_Button = commandButton(ButtonRow, QStringLiteral("Connect"), QStringLiteral("Connect to instrument"));
    Start_Button = commandButton(ButtonRow, QStringLiteral("Start"), QStringLiteral("Start Data Flow From Instrument"));
    Stop_Button = commandButton(ButtonRow, QStringLiteral("Stop"), QStringLiteral("Stop Instrument"));
    Termulator_Button = commandButton(ButtonRow, QStringLiteral("Terminal"), QStringLiteral("Show Terminal"));
    Load_Button = commandButton(ButtonRow, QStringLiteral("Open"), QStringLiteral("Open a File"));
    Save_Button = commandButton(ButtonRow, QStringLiteral("Save"), QStringLiteral("Save a File"));
    Print_Button = commandButton(ButtonRow, QStringLiteral("Print"), QStringLiteral("Print"));
    Z_In_Button = commandButton(ButtonRow, QStringLiteral("Zoom In"), QStringLiteral("Zoom In"));
    Z_Out_Button = commandButton(ButtonRow, QStringLiteral("Zoom Out"), QStringLiteral("Zoom Out"));
    Previous_Button = commandButton(ButtonRow, QStringLiteral("Previous Zoom"), QStringLiteral("Previous Zoom"));
    Full_Button = commandButton(ButtonRow, QStringLiteral("Autoscale"), QStringLiteral("Autoscale"));
    // Both radio buttons have the same parent, so Qt makes them exclusive: checking one clears the
    // other.
    SigmaOption[0] = new QRadioButton(QStringLiteral("No Sigma"), ButtonRow);
    SigmaOption[1] = new QRadioButton(QStringLiteral("Sigma Correct"), ButtonRow);
    Status_Box = new QLineEdit(ButtonRow);
    Status_Box->setReadOnly(true);
    Status_Box->setFocusPolicy(Qt::NoFocus);
    Status_Box->setFixedWidth(Px(1800));
    Status_Box->setText(QStringLiteral("No Connection"));
    CloseFileButton = new QToolButton(ButtonRow);
    CloseFileButton->setText(QStringLiteral("X"));
    CloseFileButton->setToolTip(QStringLiteral("Close File"));
    // Takes up the free width and so pushes the close button to the row's right end.
    auto* spacer = new QWidget(ButtonRow);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Start and Stop share one place: exactly one of their actions shows.
    QAction* stopAction = nullptr;
    // The state and the link's commands come first, so that a narrow window keeps them in sight
    // and sends the chart's commands behind the row's arrow first.
    for (QWidget* w : {static_cast<QWidget*>(Connect_Button), static_cast<QWidget*>(Start_Button),
                       static_cast<QWidget*>(Stop_Button), static_cast<QWidget*>(Status_Box),
                       static_cast<QWidget*>(Termulator_Button), static_cast<QWidget*>(Load_Button),
                       static_cast<QWidget*>(Save_Button), static_cast<QWidget*>(Print_Button),
                       static_cast<QWidget*>(SigmaOption[0]), static_cast<QWidget*>(SigmaOption[1]),
                       static_cast<QWidget*>(Z_In_Button), static_cast<QWidget*>(Z_Out_Button),
                       static_cast<QWidget*>(Previous_Button), static_cast<QWidget*>(Full_Button), spacer,
                       static_cast<QWidget*>(CloseFileButton)}) {
        // Qt returns an action for every widget in the row; the ones kept are those whose widgets
        // are shown and hidden later.
        QAction* a = ButtonRow->addWidget(w);
        if (w == Stop_Button)
            stopAction = a;
        if (w == CloseFileButton)
            closeFileAction_ = a;
        if (w == Start_Button)
            startAction_ = a;
        if (w == SigmaOption[0])
            sigmaOptionActions_[0] = a;
        if (w == SigmaOption[1])
            sigmaOptionActions_[1] = a;
    }
    stopAction_ = stopAction;
    // The row begins with Start in sight; showWindowState() later sets both actions from the
    // link's state.
    stopAction_->setVisible(false);
    // The visibility view's settings take the sigma buttons' place while the view is on.
    VizorParamsButton = commandButton(ButtonRow, QStringLiteral("Vizor Settings..."), QStringLiteral("Vizor Settings"));
    VizorParamsButton->setObjectName(QStringLiteral("VizorParamsButton"));
    // insertWidget() needs the action to insert before, so the one that carries Zoom In is
    // searched for. That puts the button right after the two sigma options. The line after the
    // loop relies on Zoom In being in the row.
    for (QAction* a : ButtonRow->actions())
        if (ButtonRow->widgetForAction(a) == Z_In_Button)
            vizorParamsAction_ = ButtonRow->insertWidget(a, VizorParamsButton);
    vizorParamsAction_->setVisible(false);
    QObject::connect(VizorParamsButton, &QToolButton::clicked, this, [this] { ShowVizorParamsForm(this, true); });
    closeFileAction_->setVisible(false); // shown while a recording is open or a file is loaded

    QObject::connect(Connect_Button, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->connectCommand();
    });
    QObject::connect(Start_Button, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->startCommand();
    });
    QObject::connect(Stop_Button, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->stopCommand();
    });
    QObject::connect(Termulator_Button, &QToolButton::clicked, this, [this] { showTerminal(); });
    QObject::connect(Load_Button, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->openFileCommand();
    });
    // The button always asks for the names.
    QObject::connect(Save_Button, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->saveAsCommand();
    });
    QObject::connect(Print_Button, &QToolButton::clicked, this, [this] { printGraph(); });
    auto chartCommand = [this](QToolButton* button, std::function<void(DataWindowController&)> command) {
        QObject::connect(button, &QToolButton::clicked, this, [this, command] {
            if (controller_)
                command(*controller_);
        });
    };
    chartCommand(Z_In_Button, [](DataWindowController& c) { c.zoomInCommand(); });
    chartCommand(Z_Out_Button, [](DataWindowController& c) { c.zoomOutCommand(); });
    chartCommand(Previous_Button, [](DataWindowController& c) { c.previousZoomCommand(); });
    chartCommand(Full_Button, [](DataWindowController& c) { c.autoScaleCommand(); });
    QObject::connect(CloseFileButton, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->closeLogFiles(false);
    });
    // The switch acts on a change of choice (by the operator or a Graph menu item); the window's
    // own setting of the choice is quiet.
    for (int i = 0; i < 2; ++i)
        QObject::connect(SigmaOption[static_cast<size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            // One change of choice fires twice, once for the button that goes off and once for the
            // one that comes on; the second alone is passed on.
            if (!on)
                return;
            // Index 0 is the uncorrected choice and 1 the corrected one, for the buttons, the menu
            // items and the controller alike.
            SigmaOffItem->setChecked(i == 0);
            SigmaOnItem->setChecked(i == 1);
            if (controller_)
                controller_->sigmaOptionChosen(i);
        });

    Graph_Frame = new QFrame(client_);
    Chart2D1 = new QCustomPlot(Graph_Frame);
    // Joins the controller's chart model to the plot widget. It is deleted by dropLiveChart(),
    // separately from the plot widget, which belongs to the frame.
    liveChart = new LiveChart(controller_->chart(), Chart2D1);
    QObject::connect(liveChart, &LiveChart::chartMouseDown, this, [this](int button, int shift, double x, double y) {
        if (controller_)
            controller_->chartMouseDown(button, shift, x, y);
    });
    QObject::connect(liveChart, &LiveChart::propertiesRequested, this, [this] { showGraphProperties(); });
    QObject::connect(liveChart, &LiveChart::chartMouseUp, this, [this](int button, int shift, double x, double y) {
        if (controller_)
            controller_->chartMouseUp(button, shift, x, y);
    });
    // Made after the plot in the same frame, so it lies on top of it.
    CalSourceBox = new QLineEdit(Graph_Frame);
    CalSourceBox->setReadOnly(true);
    CalSourceBox->setFrame(false);
    CalSourceBox->setAlignment(Qt::AlignRight);
    // A first width until showCalSource() fits the box to its text.
    CalSourceBox->resize(Px(3000), CalSourceBox->sizeHint().height());
    CalSourceBox->setFocusPolicy(Qt::NoFocus);
    // A line edit has no clicked signal, so eventFilter() watches for the mouse release instead.
    CalSourceBox->installEventFilter(this);
    Channel_Frame = new ChannelPanel(client_, Graph_Frame);
    // The button and the X belong to the panel; these are second pointers to them for layOut().
    Channel_Open = Channel_Frame->Channel_Open;
    Close_Channel = Channel_Frame->Close_Channel;
    Channel_Frame->onOpenChanged = [this](bool) { layOut(); };
    Channel_Frame->onChannelSwitched = [this](int row, bool on) {
        if (controller_)
            controller_->channelSwitched(row, on);
    };
    Channel_Frame->onColourChosen = [this](int row, qint32 colour) {
        if (controller_)
            controller_->channelColourChosen(row, colour);
    };
    Channel_Frame->onNameEdited = [this](int row, const QString& name) {
        if (controller_)
            controller_->channelNameEdited(row, name);
    };
    // The window begins with the panel closed, without storing that as the operator's choice. The
    // layout this asks for returns at once, as the status bar is not there yet.
    Channel_Frame->closeView();

    // An ordinary child of the client area, not the main window's own status bar, so layOut()
    // decides its place and height.
    StatusBar = new QStatusBar(client_);
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 5; ++i) {
        auto* l = new QLabel(StatusBar);
        l->setMinimumWidth(Px(i == 0 ? 1800 : 1400));
        // The first panel keeps to its own width and the other four share what is left.
        StatusBar->addWidget(l, i == 0 ? 0 : 1);
        StatusPanels[static_cast<size_t>(i)] = l;
    }
    StatusPanels[0]->setText(QStringLiteral("No Connection"));
    DroppedLines = new QLabel(StatusBar);
    DroppedLines->setStyleSheet(QStringLiteral("color: #a00000"));
    // Permanent widgets stand at the bar's right end and are not covered by temporary messages.
    StatusBar->addPermanentWidget(DroppedLines);
    DroppedLines->hide();
    StatusBar->hide(); // shown while an instrument is connected
}

// Gives the controls their member names as object names, so they can be found by name. Every
// pointer in the table is dereferenced, so a control added here has to be created in buildMenus()
// or buildControls() first.
void DataWindow::nameControls()
{
    const std::pair<QObject*, const char*> named[] = {
        {File_menu, "File_menu"}, {New_File_Menu, "New_File_Menu"}, {Open_File_menu, "Open_File_menu"},
        {SaveFileItem, "SaveFileItem"}, {SaveAsItem, "SaveAsItem"}, {CloseFile_menu, "CloseFile_menu"},
        {SelectCalItem, "SelectCalItem"}, {ViewCalItem, "ViewCalItem"}, {SaveCalFileItem, "SaveCalFileItem"},
        {CompareCalItem, "CompareCalItem"}, {FileHeaderMenu, "FileHeaderMenu"},
        {ProcessFilesItem, "ProcessFilesItem"}, {Preferences_menu, "Preferences_menu"},
        {CloseWindowMenu, "CloseWindowMenu"}, {Exit_Menu, "Exit_Menu"}, {Inst_menu, "Inst_menu"},
        {Connect_menu, "Connect_menu"}, {Disconnect_menu, "Disconnect_menu"}, {Start_Stop_menu, "Start_Stop_menu"},
        {Sleep_menu, "Sleep_menu"}, {SamplingOptionsMenu, "SamplingOptionsMenu"}, {Date_Time_menu, "Date_Time_menu"},
        {Transfer_menu, "Transfer_menu"}, {Baud_menu, "Baud_menu"}, {Reset_menu, "Reset_menu"},
        {Inst_Status_menu, "Inst_Status_menu"}, {DoCalMenu, "DoCalMenu"}, {Terminal_menu, "Terminal_menu"},
        {Graph_menu, "Graph_menu"}, {Vs_Time_menu, "Vs_Time_menu"}, {Vs_Depth_menu, "Vs_Depth_menu"},
        {Vs_Channel_menu, "Vs_Channel_menu"}, {Zoom_In_menu, "Zoom_In_menu"}, {Zoom_Out_menu, "Zoom_Out_menu"},
        {Previous_menu, "Previous_menu"}, {View_All_menu, "View_All_menu"}, {Graph_Prefs_menu, "Graph_Prefs_menu"},
        {ApplyDefaults_menu, "ApplyDefaults_menu"}, {Print_menu, "Print_menu"},
        {CopyToClipboard_menu, "CopyToClipboard_menu"}, {ExportGraph_menu, "ExportGraph_menu"},
        {Window_menu, "Window_menu"}, {NewWindow_Menu, "NewWindow_Menu"}, {Help_Menu, "Help_Menu"},
        {QuickStart_menu, "QuickStart_menu"}, {ReleaseNotesMenu, "ReleaseNotesMenu"},
        {UsersManualItem, "UsersManualItem"}, {OrvikWebItem, "OrvikWebItem"}, {About_menu, "About_menu"},
        {Connect_Button, "Connect_Button"}, {Start_Button, "Start_Button"}, {Stop_Button, "Stop_Button"},
        {Termulator_Button, "Termulator_Button"}, {Load_Button, "Load_Button"}, {Save_Button, "Save_Button"},
        {Print_Button, "Print_Button"}, {Z_In_Button, "Z_In_Button"}, {Z_Out_Button, "Z_Out_Button"},
        {Previous_Button, "Previous_Button"}, {Full_Button, "Full_Button"}, {Status_Box, "Status_Box"},
        {CloseFileButton, "CloseFileButton"}, {Graph_Frame, "Graph_Frame"}, {Chart2D1, "Chart2D1"},
        {liveChart, "liveChart"}, {CalSourceBox, "CalSourceBox"}, {StatusBar, "StatusBar"},
        {DroppedLines, "DroppedLines"}, {SigmaOffItem, "SigmaOffItem"}, {SigmaOnItem, "SigmaOnItem"},
        {Processing_menu, "Processing_menu"}, {SigmaParamsItem, "SigmaParamsItem"}, {bbParamsItem, "bbParamsItem"}
    };
    for (const auto& [object, name] : named)
        object->setObjectName(QLatin1String(name));
    // The members of a group share their name and tell their place by "qmIndex", as the window
    // list's items do (setWindowMenu).
    const auto group = [](auto& members, const char* name) {
        for (size_t i = 0; i < members.size(); ++i) {
            members[i]->setObjectName(QLatin1String(name));
            members[i]->setProperty("qmIndex", static_cast<int>(i));
        }
    };
    group(Arrange_menu, "Arrange_menu");
    group(SigmaOption, "SigmaOption");
    // The status-bar panels by their numbers 1-5, as the terminal's are.
    for (size_t i = 0; i < StatusPanels.size(); ++i)
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
}

// ---- Layout -------------------------------------------------------------------------------------

void DataWindow::layOut()
{
    if (!StatusBar)
        return; // still being built
    const QSize client = client_->size();

    // The layout is worked out in twips by LayOutDataWindow(); pixels are converted on the way in
    // and back on the way out.
    DataWindowLayoutInput in;
    in.clientWidth = PixelsToTwips(client.width());
    in.clientHeight = PixelsToTwips(client.height());
    // The command buttons sit in their own row above the client area.
    in.graphTop = 0;
    // The panel is as wide as designed, or as its rows need when the text is larger.
    in.channelWidth = std::max(kChannelFrameWidth, PixelsToTwips(Channel_Frame->sizeHint().width()));
    // Asks the panel's own state, since Qt calls a child invisible as long as its window has not
    // been shown.
    in.channelVisible = Channel_Frame->isOpen();
    in.closeFileWidth = PixelsToTwips(CloseFileButton->width());
    in.closeChannelWidth = PixelsToTwips(Close_Channel->width());
    in.channelOpenWidth = PixelsToTwips(Channel_Open->width());
    in.calSourceWidth = PixelsToTwips(CalSourceBox->width());
    // isHidden() is used for the same reason: before the window is shown, isVisible() would be
    // false even for a bar that is wanted.
    in.statusVisible = !StatusBar->isHidden();
    in.statusHeight = PixelsToTwips(StatusBar->sizeHint().height());
    // Without a result everything keeps the place it had.
    const std::optional<DataWindowLayout> l = LayOutDataWindow(in);
    if (!l)
        return;
    Graph_Frame->setGeometry(TwipsToPixels(l->graphFrame));
    Chart2D1->setGeometry(TwipsToPixels(l->chart));
    // The calibration source sits over the chart's top edge, the "Show Channels" button below it.
    CalSourceBox->move(TwipsToPixels(l->calSourceLeft), 0);
    // Two pixels below the calibration box: a box 22 pixels high puts the button at 24.
    Channel_Open->move(TwipsToPixels(l->channelOpenLeft), CalSourceBox->height() + 2);
    // A closed panel keeps its last geometry and gets a new one when it opens, since opening calls
    // layOut() again.
    if (Channel_Frame->isOpen())
        Channel_Frame->setGeometry(TwipsToPixels(l->channelFrame));
    StatusBar->setGeometry(TwipsToPixels(l->statusBar));
}

// No Qt layout manages the client area's children, so they would stay where they were if layOut()
// did not follow a resize.
void DataWindow::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    layOut();
}

// ---- Window events --------------------------------------------------------------------------------

void DataWindow::closeEvent(QCloseEvent* e)
{
    // Once the window is unloading, or has lost its controller, there is nobody left to ask and
    // the close goes through.
    if (!controller_ || unloading_) {
        e->accept();
        return;
    }
    // True means the close is refused, and the window stays as it is.
    if (controller_->queryUnload()) {
        e->ignore();
        return;
    }
    e->accept();
    // Comes last, because DataWindow::unload() sets controller_ to null and nothing after it may
    // use the pointer.
    controller_->unload();
}

void DataWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
}

// Watches the calibration box without swallowing anything: the event goes on to the base class in
// every case.
bool DataWindow::eventFilter(QObject* watched, QEvent* e)
{
    // The calibration-source box opens the calibration it names.
    if (watched == CalSourceBox && e->type() == QEvent::MouseButtonRelease) {
        const auto* me = static_cast<QMouseEvent*>(e);
        // The position is relative to the box, so a press that is dragged off and released outside
        // does not count as a click.
        if (me->button() == Qt::LeftButton && CalSourceBox->rect().contains(me->position().toPoint()))
            calSourceClicked();
    }
    return QMainWindow::eventFilter(watched, e);
}

void DataWindow::calSourceClicked()
{
    // A processed file's values carry their own calibration: there is no file behind the box.
    if (!controller_ || CalSourceCode(controller_->record()) == 1)
        return;
    if (const auto& view = dataWindowExtensions().viewCalibration)
        view(controller_->FormIndex, this);
}

// Coming to the front makes this the active window for the controller, but not before loading is
// done nor once unloading has begun, when Qt can still deliver activations.
bool DataWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && controller_ && controller_->loaded() && !unloading_)
        controller_->activate();
    return QMainWindow::event(e);
}

// ---- DataWindowView ---------------------------------------------------------------------------------

void DataWindow::setCaption(const QString& caption)
{
    setWindowTitle(caption);
}

QString DataWindow::caption() const
{
    return windowTitle();
}

TwipsRect DataWindow::geometryTwips() const
{
    return PixelsToTwips(OuterGeometry(this));
}

void DataWindow::setGeometryTwips(const TwipsRect& r)
{
    // Twips give the outer window, frame included, also before the window has a frame.
    SetOuterGeometry(this, TwipsToPixels(r));
}

// Tests the three bits instead of comparing the whole state with zero, since an active window also
// carries WindowActive. That bit alone counts as normal; together with WindowMaximized it does
// not.
bool DataWindow::isNormalState() const
{
    return !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Clears the same three bits and leaves WindowActive as it is.
void DataWindow::setNormalState()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void DataWindow::keepOnScreen()
{
    KeepFormOnScreen(this);
}

void DataWindow::showAndActivate()
{
    show();
    raise();
    activateWindow();
    // Showing lets Qt settle the command row and the client area, so the children are placed again
    // from the size that results.
    layOut();
}

// Goes through closeEvent(), so the controller is asked and may refuse; unload() and discard() do
// not ask.
void DataWindow::closeWindow()
{
    close();
}

// May be called repeatedly: deleting null does nothing, and the pointer is cleared for the print,
// copy and export commands that test it.
void DataWindow::dropLiveChart()
{
    // The chart model is the controller's and may go before this window is deleted.
    delete liveChart;
    liveChart = nullptr;
}

// Takes the window down for good, without a question. It cuts the ties in order: the chart and the
// timer, which use the controller, then the controller pointer, then the other windows of the
// slot.
void DataWindow::unload()
{
    // From here closeEvent() accepts at once and event() no longer activates the controller.
    unloading_ = true;
    dropLiveChart();
    serialTimer_->stop();
    // The slot number is saved first, as the calls below need it after the controller pointer is
    // gone.
    const int slot = controller_ ? controller_->FormIndex : -1;
    // Cleared before the slot's other windows are closed, so whatever they call back into finds no
    // controller and does nothing.
    controller_ = nullptr;
    if (slot >= 0) {
        DestroyTerminal(slot);
        CloseSpectrumWindow(slot, false);
        // These entries are optional; a program part that was not installed is passed over.
        if (dataWindowExtensions().windowGone)
            dataWindowExtensions().windowGone(slot);
        if (dataWindowExtensions().closeCastMemory)
            dataWindowExtensions().closeCastMemory(slot);
    }
    hide();
    // Deletion waits for the event loop, because this can run inside the window's own closeEvent()
    // or a menu handler.
    deleteLater();
}

// Follows the same order as unload(), with two differences: the spectrum window is closed with
// true instead of false, and the windowGone and closeCastMemory functions are not called.
void DataWindow::discard()
{
    unloading_ = true;
    dropLiveChart();
    serialTimer_->stop();
    const int slot = controller_ ? controller_->FormIndex : -1;
    controller_ = nullptr;
    if (slot >= 0) {
        DestroyTerminal(slot);
        CloseSpectrumWindow(slot, true);
    }
    hide();
    deleteLater();
}

// Sets the cursor of this window alone. Calls are not counted, so one call with false ends the
// busy state however many calls with true came before.
void DataWindow::setBusy(bool busy)
{
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// Starting a timer that already runs begins its interval anew.
void DataWindow::startSerialTimer()
{
    serialTimer_->start();
}

void DataWindow::stopSerialTimer()
{
    serialTimer_->stop();
}

QWidget* DataWindow::chartWidget() const
{
    return Chart2D1;
}

bool DataWindow::serialTimerRunning() const
{
    return serialTimer_->isActive();
}

// The caption is kept here as well, because the terminal may not exist yet; showTerminal() applies
// it when one is made.
void DataWindow::setTerminalCaption(const QString& caption)
{
    terminalCaption_ = caption;
    if (controller_)
        if (TermulatorForm* t = ExistingTerminal(controller_->FormIndex))
            t->setWindowTitle(caption);
}

QString DataWindow::terminalCaption() const
{
    return terminalCaption_;
}

// Asks for an existing terminal, as a mere question must not create one; a slot without a terminal
// counts as not visible.
bool DataWindow::terminalVisible() const
{
    if (!controller_)
        return false;
    const TermulatorForm* t = ExistingTerminal(controller_->FormIndex);
    return t && t->isVisible();
}

// Brings up the slot's terminal, creating it if needed. Caption and save items are set before it
// appears, so it does not show outdated ones.
void DataWindow::showTerminal()
{
    if (!controller_)
        return;
    TermulatorForm& terminal = TerminalFor(controller_->FormIndex);
    terminal.setWindowTitle(terminalCaption_);
    // A terminal made now takes the save items' state the window's chart gave them.
    terminal.setSaveItemsEnabled(controller_->chartVisible());
    ShowTerminal(controller_->FormIndex);
    // Asks for the whole state, not the short update, as a new terminal has shown none of it so
    // far.
    controller_->updateWindowState(true);
    windowManager().RebuildWindowMenus();
}

void DataWindow::rebuildTerminalWindowMenu()
{
    if (controller_)
        if (TermulatorForm* t = ExistingTerminal(controller_->FormIndex))
            t->BuildWindowMenu();
}

// Replaces the list of open windows at the end of the Window menu. The actions, their "qmIndex"
// and windowTags_ run in parallel: entry 2 has its tag in windowTags_[2].
void DataWindow::setWindowMenu(const QList<WindowMenuEntry>& entries, bool arrangeEnabled)
{
    for (QAction* a : Arrange_menu)
        a->setEnabled(arrangeEnabled);
    for (QAction* a : AddWindows_menu) {
        // An entry is taken off the menu now but deleted later, because the rebuild can be running
        // inside that entry's own triggered signal.
        Window_menu->removeAction(a);
        a->setObjectName(QString()); // off the list already, though deleted only later
        a->deleteLater();
    }
    AddWindows_menu.clear();
    windowTags_.clear();
    for (int i = 0; i < entries.size(); ++i) {
        QAction* a = Window_menu->addAction(entries[i].caption);
        a->setObjectName(QStringLiteral("AddWindows_menu"));
        a->setProperty("qmIndex", i);
        a->setCheckable(true);
        a->setChecked(entries[i].checked);
        QObject::connect(a, &QAction::triggered, this, [this, i] { windowListChosen(i); });
        AddWindows_menu.append(a);
        windowTags_.append(entries[i].tag);
    }
}

// Ignores an index that no longer fits the list.
void DataWindow::windowListChosen(int index)
{
    if (index < 0 || index >= windowTags_.size())
        return;
    // A copy and not a reference, since rebuilding the menu clears windowTags_ during the call
    // below.
    const QString tag = windowTags_[index];
    // The menu is rebuilt by what the choice does; the check marks stay as the list says.
    windowManager().SelectWindowFromWindowsMenu(tag);
    // The choice may have cost this window its controller, so that is tested again. The rebuild is
    // needed because Qt turned the chosen item's mark over: picking the window already checked
    // would leave it unchecked.
    if (controller_)
        windowManager().RebuildWindowMenus();
}

void DataWindow::openChannelView()
{
    Channel_Frame->openView();
}

void DataWindow::closeChannelView()
{
    Channel_Frame->closeView();
}

bool DataWindow::channelViewOpen() const
{
    return Channel_Frame->isOpen();
}

// Fits the channel panel and the processing items to the record's instrument and calibration.
void DataWindow::configureChannels()
{
    if (!controller_)
        return;
    WindowRecord& rec = controller_->record();
    // The panel reports every row's switch as part of this, so the controller receives
    // channelSwitched() for all rows, hidden ones as off.
    Channel_Frame->configure(rec.InstType, rec.Cal.get());
    // Sigma and backscattering parameters mean nothing to a Harrier-2.
    SigmaParamsItem->setEnabled(!IsHarrier(rec.InstType));
    bbParamsItem->setEnabled(SigmaParamsItem->isEnabled());
    // The panel's preferred width depends on the rows it shows, so the window is laid out again.
    layOut();
}

// Remembers the wish, because the compare item also depends on the instrument type and is worked
// out again when that changes.
void DataWindow::setCalibrationItemsEnabled(bool enabled)
{
    calibrationItemsEnabled_ = enabled;
    for (QAction* a : {ViewCalItem, SaveCalFileItem})
        a->setEnabled(enabled);
    enableCompareItem();
}

// Called from both sides, when a calibration comes or goes and when the instrument changes, so the
// item follows whichever condition changed last.
void DataWindow::enableCompareItem()
{
    // A Harrier-2's calibration is a text file of another kind: there is nothing to compare.
    const bool harrier = controller_ && controller_->record().InstType == TypeHarrier2;
    CompareCalItem->setEnabled(calibrationItemsEnabled_ && !harrier);
}

void DataWindow::showCalSource(const QString& text, bool link)
{
    CalSourceBox->setText(text);
    // As wide as its text and two blanks, right against the channel panel.
    const QFontMetrics fm(CalSourceBox->font());
    const QMargins m = CalSourceBox->textMargins();
    // For a text 200 pixels wide, two blanks of 4 each and no text margins this gives 8 + 200 + 0
    // + 4 = 212. The height stays.
    CalSourceBox->resize(fm.horizontalAdvance(QStringLiteral("  ")) + fm.horizontalAdvance(text) + m.left() + m.right()
                             + kLineEditInnerMargins,
                         CalSourceBox->height());
    CalSourceBox->setToolTip(text);
    QFont f = CalSourceBox->font();
    f.setUnderline(link);
    CalSourceBox->setFont(f);
    // A box that names nothing to open is disabled as well as losing its underline and hand
    // cursor.
    CalSourceBox->setEnabled(link);
    if (link)
        CalSourceBox->setCursor(Qt::PointingHandCursor);
    else
        CalSourceBox->unsetCursor();
    // The box is placed by its left edge, which layOut() derives from the width, so a new width
    // needs a new place.
    layOut();
}

void DataWindow::setCalSourceBackground(qint32 colour)
{
    QPalette pal = CalSourceBox->palette();
    const QColor c = ColourToQColor(colour);
    // The disabled group is included because the box is disabled when it is not a link, and would
    // otherwise keep its old background.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Base, c);
    CalSourceBox->setPalette(pal);
}

// Panels are numbered 1 to 5 by callers and stored from 0: panel 2 is StatusPanels[1]. Other
// numbers are ignored.
void DataWindow::setStatusPanel(int panel, const QString& text)
{
    if (panel >= 1 && panel <= 5)
        StatusPanels[static_cast<size_t>(panel - 1)]->setText(text);
}

// Puts the text in the three places that show the link's state: the box in the command row, the
// first status panel and the terminal's panel 1. Unlike showWindowState() it does not call
// statusTextChanged.
void DataWindow::setSearchStatus(const QString& text)
{
    Status_Box->setText(text);
    StatusPanels[0]->setText(text);
    if (controller_)
        if (TermulatorForm* t = ExistingTerminal(controller_->FormIndex))
            t->setStatusPanel(1, text);
}

// Shows a choice without acting on it. The buttons' toggled handler would pass the choice to the
// controller as if the operator had made it.
void DataWindow::setNoSigmaSelected(bool noSigma)
{
    {
        // Both buttons are silenced, since checking one also clears the other and either would
        // signal.
        const QSignalBlocker quiet0(SigmaOption[0]);
        const QSignalBlocker quiet1(SigmaOption[1]);
        SigmaOption[noSigma ? 0 : 1]->setChecked(true);
    }
    // The handler that normally keeps the menu marks in step did not run, so they are set by hand.
    SigmaOffItem->setChecked(noSigma);
    SigmaOnItem->setChecked(!noSigma);
}

bool DataWindow::noSigmaSelected() const
{
    return SigmaOption[0]->isChecked();
}

// The automatic flag follows from the colour here; showChannelColour() can mark a definite colour
// as automatic.
void DataWindow::setChannelColour(int row, qint32 colour)
{
    Channel_Frame->setColour(row, colour, colour == kAutomaticColour);
}

// Applies a state the controller has worked out. A short update (whole is false) touches the save
// item, the link's hook and the terminal; a whole one also sets the status texts, command row,
// menus and status bar.
void DataWindow::showWindowState(const WindowStateView& v, bool whole)
{
    if (!controller_)
        return;
    const int slot = controller_->FormIndex;
    SaveFileItem->setEnabled(v.saveEnabled);
    // The terminal empties its reply box once the port has closed, and shows the state itself.
    linkWindowHooks().updateWindowState(slot, whole);
    if (TermulatorForm* t = ExistingTerminal(slot))
        t->showWindowState(v, whole);
    if (!whole)
        return;

    // The comparison keeps the listener from being told about a text that did not change.
    if (Status_Box->text() != v.statusText) {
        Status_Box->setText(v.statusText);
        if (dataWindowExtensions().statusTextChanged)
            dataWindowExtensions().statusTextChanged(slot, v.statusText);
    }
    StatusPanels[0]->setText(v.statusText);
    // The actions are switched, not the buttons, because the tool bar shows its widgets through
    // them.
    startAction_->setVisible(v.startButtonVisible);
    stopAction_->setVisible(v.stopButtonVisible);
    Start_Button->setEnabled(v.startButtonEnabled);
    Stop_Button->setEnabled(v.stopButtonEnabled);
    Start_Stop_menu->setText(v.startStopCaption);
    Start_Stop_menu->setEnabled(v.startStopEnabled);
    Sleep_menu->setText(v.sleepCaption);
    Sleep_menu->setEnabled(v.sleepEnabled);
    SamplingOptionsMenu->setEnabled(v.samplingOptionsEnabled);
    Date_Time_menu->setEnabled(v.dateTimeEnabled);
    Transfer_menu->setEnabled(v.transferEnabled);
    Baud_menu->setEnabled(v.baudEnabled);
    Disconnect_menu->setEnabled(v.disconnectEnabled);
    Inst_Status_menu->setEnabled(v.instStatusEnabled);
    // Disabling the menu's own action greys the title and leaves the enabled state of the items
    // inside as it was.
    File_menu->menuAction()->setEnabled(v.fileMenuEnabled);
    Inst_menu->menuAction()->setEnabled(v.instMenuEnabled);
    Graph_menu->menuAction()->setEnabled(v.graphMenuEnabled);
    Help_Menu->menuAction()->setEnabled(v.helpMenuEnabled);
    Connect_Button->setEnabled(v.connectButtonEnabled);
    // Panel 0 is left out: it holds the link's state and stays readable while the live values are
    // greyed.
    for (int i = 1; i < 5; ++i)
        StatusPanels[static_cast<size_t>(i)]->setEnabled(v.livePanelsEnabled);
    // Hidden and wanted visible, or shown and wanted hidden, are the two cases where both sides
    // are equal, and both need a change. The bar's height then goes to or comes from the chart,
    // hence the new layout.
    if (StatusBar->isHidden() == v.statusBarVisible) {
        StatusBar->setVisible(v.statusBarVisible);
        layOut();
    }
}

// Brings the instrument menu in line with the record: its title, the calibrate and compare items,
// and then whatever the link's hook updates for the slot.
void DataWindow::updateInstrumentMenu()
{
    if (!controller_)
        return;
    const WindowRecord& rec = controller_->record();
    // The menu takes the instrument's name while one is connected and its type is known; with
    // either missing it goes back to the general title. The "&" makes the name's first letter the
    // access key.
    const bool named = rec.InstType != TypeUnknown && rec.Connected != 0;
    Inst_menu->setTitle(named ? QStringLiteral("&") + InstTypeName(rec.InstType) : QStringLiteral("&Instrument"));
    DoCalMenu->setEnabled(rec.InstType != TypeHarrier2 && rec.Connected != 0);
    enableCompareItem();
    linkWindowHooks().updateInstrumentMenu(controller_->FormIndex);
}

// Runs the connect dialog and answers whether the instrument is connected afterwards, which is
// read from the record and not from how the dialog was closed.
bool DataWindow::showConnectDialog(bool loadCalibration)
{
    // No dialog can run without a controller, so DialogResult is set to -1 and the answer is no.
    if (!controller_) {
        DialogResult = -1;
        return false;
    }
    ConnectForm form(controller_->FormIndex, this);
    form.load();
    if (loadCalibration) {
        // The flag is written straight into the model, so its change notice is given by hand, if a
        // listener is set.
        form.model().loadCal = true;
        if (form.model().changed)
            form.model().changed();
    }
    form.exec();
    // The dialog runs an event loop of its own in which this window can be unloaded, so the
    // controller is tested again.
    return controller_ && controller_->record().Connected != 0;
}

void DataWindow::instrumentError(const QString& text)
{
    if (!controller_)
        return;
    // An installed message window takes the text alone; it does not also go to the terminal.
    if (dataWindowExtensions().instrumentError) {
        dataWindowExtensions().instrumentError(controller_->FormIndex, text);
        return;
    }
    // Without the instrument's message window the line is kept in the terminal, where the
    // operator sees it without being stopped.
    TerminalFor(controller_->FormIndex).AddLineToDataBox(text + QStringLiteral("\r\n"));
}

// Lets another window run one of this window's File or Instrument commands through the menu item
// itself, so both ways take the same path. False means the command has no item here; true does not
// tell whether it had an effect.
bool DataWindow::runMenuCommand(WindowCommand command)
{
    QAction* item = nullptr;
    switch (command) {
    case WindowCommand::NewFile: item = New_File_Menu; break;
    case WindowCommand::OpenFile: item = Open_File_menu; break;
    case WindowCommand::SaveFile: item = SaveFileItem; break;
    case WindowCommand::SaveAs: item = SaveAsItem; break;
    case WindowCommand::CloseFile: item = CloseFile_menu; break;
    case WindowCommand::Reset: item = Reset_menu; break;
    case WindowCommand::Transfer: item = Transfer_menu; break;
    case WindowCommand::SamplingOptions: item = SamplingOptionsMenu; break;
    case WindowCommand::SetDateTime: item = Date_Time_menu; break;
    case WindowCommand::InstrumentStatus: item = Inst_Status_menu; break;
    default: break;
    }
    if (!item)
        return false;
    item->trigger();
    return true;
}

// Without an installed message window the answer is no.
bool DataWindow::instrumentErrorVisible() const
{
    return dataWindowExtensions().instrumentErrorVisible && dataWindowExtensions().instrumentErrorVisible();
}

bool DataWindow::terminalIsActive() const
{
    return controller_ && linkWindowHooks().terminalIsActive(controller_->FormIndex);
}

void DataWindow::updateLiveDisplay()
{
    if (controller_)
        linkWindowHooks().updateLiveDisplay(controller_->FormIndex);
}

void DataWindow::beep()
{
    QApplication::beep();
}

void DataWindow::setChannelValue(int row, const QString& text)
{
    Channel_Frame->setValue(row, text);
}

bool DataWindow::channelOn(int row) const
{
    return Channel_Frame->channelOn(row);
}

void DataWindow::showChannelColour(int row, qint32 colour, bool automatic)
{
    Channel_Frame->setColour(row, colour, automatic);
}

// The elapsed text is the second panel: index 1 here, number 2 in the terminal, which counts from
// 1.
void DataWindow::setElapsedText(const QString& text)
{
    StatusPanels[1]->setText(text);
    if (controller_)
        if (TermulatorForm* t = ExistingTerminal(controller_->FormIndex))
            t->setStatusPanel(2, text);
}

// An empty text hides the label, so it takes no room while there is nothing to report.
void DataWindow::setDroppedLinesText(const QString& text)
{
    DroppedLines->setText(text);
    DroppedLines->setVisible(!text.isEmpty());
}

// While recording, Save As and the close button are offered and plain Save is not; afterwards it
// is the other way round.
void DataWindow::showRecordingControls(bool recording, bool disableSigma)
{
    SaveAsItem->setEnabled(recording);
    SaveFileItem->setEnabled(!recording);
    closeFileAction_->setVisible(recording);
    for (QRadioButton* b : SigmaOption)
        b->setEnabled(!(recording && disableSigma));
    if (controller_)
        if (TermulatorForm* t = ExistingTerminal(controller_->FormIndex))
            t->setSaveEnabled(!recording);
}

// Switches the chart and everything that needs one, here and in the terminal. Save and Save As are
// set alike, so a caller that wants them to differ has to call showRecordingControls() afterwards.
void DataWindow::enableWindowControls(bool enabled)
{
    Chart2D1->setVisible(enabled);
    CalSourceBox->setVisible(enabled);
    if (!enabled)
        liveChart->coordText()->hide();
    for (QToolButton* b : {Z_In_Button, Z_Out_Button, Previous_Button, Full_Button, Print_Button, Save_Button})
        b->setEnabled(enabled);
    for (QAction* a : {Zoom_In_menu, Zoom_Out_menu, Previous_menu, View_All_menu, Print_menu, SaveAsItem, SaveFileItem,
                       CopyToClipboard_menu, ExportGraph_menu, ApplyDefaults_menu})
        a->setEnabled(enabled);
    // Disabled in both cases, as a chart alone does not mean there is a header. offerFileHeader()
    // or enableFileCommands() has to come after this call to offer it.
    FileHeaderMenu->setEnabled(false);
    if (controller_)
        if (TermulatorForm* t = ExistingTerminal(controller_->FormIndex))
            t->setSaveItemsEnabled(enabled);
}

// Opens the commands that need a loaded file. showRecordingControls(false, ...) hides the close
// button again, so this has to follow it.
void DataWindow::enableFileCommands()
{
    CloseFile_menu->setEnabled(true);
    FileHeaderMenu->setEnabled(true);
    closeFileAction_->setVisible(true);
}

// Offers the header alone, without the commands that close a file.
void DataWindow::offerFileHeader()
{
    FileHeaderMenu->setEnabled(true);
}

// Sets rows 0 to 7 and ignores others. The box is silenced, so the controller is not told and the
// series on the chart does not change through this call.
void DataWindow::setChannelOn(int row, bool on)
{
    if (row < 0 || row >= 8)
        return;
    QCheckBox* box = Channel_Frame->rows[static_cast<size_t>(row)].ChannelOnOff_Check;
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

// Answers -1 for a row outside 0 to 7, and otherwise the colour last given to the row, which can
// be kAutomaticColour.
qint32 DataWindow::channelButtonColour(int row) const
{
    if (row < 0 || row >= 8)
        return -1;
    return Channel_Frame->rows[static_cast<size_t>(row)].colour;
}

// Read from the edit box, so it includes what the operator has typed; a row outside 0 to 7 gives
// an empty string.
QString DataWindow::channelName(int row) const
{
    if (row < 0 || row >= 8)
        return QString();
    return Channel_Frame->rows[static_cast<size_t>(row)].Channel_Text->text();
}

void DataWindow::setChannelName(int row, const QString& name)
{
    if (row < 0 || row >= 8)
        return;
    QLineEdit* box = Channel_Frame->rows[static_cast<size_t>(row)].Channel_Text;
    const QSignalBlocker quiet(box);
    box->setText(name);
}

void DataWindow::setSigmaButtonsVisible(bool visible)
{
    // A tool bar shows its widgets through their actions: hidden only as widgets, the buttons
    // would come back at the row's next layout.
    for (QRadioButton* b : SigmaOption)
        b->setVisible(visible);
    for (QAction* a : sigmaOptionActions_)
        if (a)
            a->setVisible(visible);
    for (QAction* a : {SigmaOffItem, SigmaOnItem})
        a->setVisible(visible);
}

void DataWindow::setVizorParamsButtonVisible(bool visible)
{
    vizorParamsAction_->setVisible(visible);
}

// Marks the plot kind in force. With depth false and vizorOn true, Vizor Profile alone is marked;
// with both false, Plot vs Time is. Setting a mark does not trigger the item, so no command runs.
void DataWindow::showPlotMode(bool depth, bool vizorOffered, bool vizorOn)
{
    Vs_Depth_menu->setChecked(depth);
    Vs_Time_menu->setChecked(!depth && !vizorOn);
    Vizor_menu->setVisible(vizorOffered);
    Vizor_menu->setChecked(vizorOn);
    OpenVizormenu->setVisible(vizorOffered);
}

// The message box opens from the event loop, after the caller has finished, and not in the middle
// of its work. If the window is deleted before that, the message is dropped.
void DataWindow::reportLater(const QString& message)
{
    QPointer<DataWindow> self(this);
    QTimer::singleShot(0, this, [self, message] {
        if (self)
            ShowError(message);
    });
}

// Reached from the Graph menu and from the chart's own request, so both open the same dialog.
void DataWindow::showGraphProperties()
{
    if (!controller_)
        return;
    // The dialogs opened from here act on this window.
    controller_->activate();
    ShowGraphProperties(controller_->FormIndex, controller_, controller_->chart(), Chart2D1->isVisible(), this);
}

void DataWindow::printGraph()
{
    if (!controller_ || !liveChart)
        return;
    controller_->activate();
    // The last argument is false for a data window's page and true for the spectrum's, which
    // InstallDataWindows() prints.
    PrintGraph(ChartOf(*liveChart), GraphPrintSourceOf(*controller_), false);
}

// Needs the controller for the source name and the live chart for the picture; without either
// nothing happens.
void DataWindow::exportGraph()
{
    if (!controller_ || !liveChart)
        return;
    controller_->activate();
    // With the channel panel open the file carries the legend the panel gives on the screen.
    ExportGraph(ChartOf(*liveChart), GraphSourceName(controller_->record()), Channel_Frame->isOpen(), this);
}

// ---- Installation --------------------------------------------------------------------------------

DataWindowExtensions& dataWindowExtensions()
{
    // Made at the first call and shared by all data windows. Its entries may be empty, so callers
    // test one before calling it.
    static DataWindowExtensions extensions;
    return extensions;
}

// Connects the manager, the spectrum windows and the graph output with this window class. It has
// to run before the first slot is allocated, and the manager must outlive the installed functions,
// as several hold a reference to it.
void InstallDataWindows(WindowManager& manager)
{
    // The window gets no parent; it schedules its own deletion in unload() or discard().
    manager.makeView = [](DataWindowController& c) -> DataWindowView* { return new DataWindow(c); };
    InstallSpectrumWindows();
    // The spectrum's page carries its data window's lines but no channel legend.
    spectrumGraphOutput().print = [](SpectrumGraphForm& f, DataWindowController& c) {
        if (const LiveChart* chart = f.liveChart())
            PrintGraph(ChartOf(*chart), GraphPrintSourceOf(c), true);
    };
    spectrumGraphOutput().exportGraph = [&manager](SpectrumGraphForm& f, int slot) {
        // Looked up by slot at the time of the export, as the data window may be gone by then; the
        // source name is then empty.
        DataWindowController* w = manager.window(slot);
        if (const LiveChart* chart = f.liveChart())
            ExportGraph(ChartOf(*chart), w ? GraphSourceName(w->record()) : QString(), false, &f);
    };
    // A chart of no data window of its own prints and exports with its data window's data.
    graphOutputWindows().printSource = [&manager](int slot) {
        DataWindowController* w = manager.window(slot);
        return w ? GraphPrintSourceOf(*w) : GraphPrintSource();
    };
    graphOutputWindows().sourceName = [&manager](int slot) {
        DataWindowController* w = manager.window(slot);
        return w ? GraphSourceName(w->record()) : QString();
    };
    manager.screen = [] {
        QScreen* s = QGuiApplication::primaryScreen();
        return PixelsToTwips(s ? s->availableGeometry() : QRect(0, 0, 1280, 960));
    };
}

} // namespace qm
