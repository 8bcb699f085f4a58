/*
 * Gives each window slot a terminal that sends typed keys to the instrument and shows its replies
 * and live data. An event filter on the window's widgets turns key presses into typeKey(), while
 * most buttons and menu items go to dataWindowServices() as commands for the slot.
 * updateLiveDisplay() hands the form itself to UpdateLiveDisplay(), and the lines added during
 * that pass are drawn once at its end. The slot's link keeps the pointer to the terminal:
 * TerminalFor() creates it on first use, closing only hides it, and DestroyTerminal() deletes it.
 * Activating, hiding or destroying a terminal rebuilds the window menus of them all.
 */
#include "link/gui/TermulatorForm.h"

#include "foundation/InstrumentTypes.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/CommandSender.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "link/gui/BaudRateForm.h"

#include <QAction>
#include <QChildEvent>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

namespace {

// The style hint makes Qt choose another typewriter face where Courier New is not installed, so
// columns still line up.
QFont courier()
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

// Boxes show CR LF (and a lone CR) as one line break.
QString forDisplay(const QString& text)
{
    QString t = text;
    // The pair has to go first: "a\r\nb" becomes "a\nb", while replacing the lone CR first would
    // leave two line breaks.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// setPlainText() replaces the whole document and returns to its top, so the cursor and the scroll
// bar are moved to the end again to keep the newest text in view.
void showAtEnd(QPlainTextEdit* box, const QString& text)
{
    box->setPlainText(forDisplay(text));
    box->moveCursor(QTextCursor::End);
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

// The pictures of the three buttons, drawn so that they need no resource files.
QIcon connectPicture()
{
    QPixmap pm(Px(300), Px(300));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are fractions of the width, so the picture scales with whatever Px()
    // yields.
    const qreal s = pm.width();
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), s * 0.08, Qt::SolidLine, Qt::RoundCap));
    // A plug meeting its socket.
    p.drawLine(QPointF(s * 0.10, s * 0.50), QPointF(s * 0.38, s * 0.50));
    p.drawLine(QPointF(s * 0.62, s * 0.50), QPointF(s * 0.90, s * 0.50));
    p.setBrush(QColor(0x2b, 0x7a, 0xb8));
    p.drawRoundedRect(QRectF(s * 0.30, s * 0.28, s * 0.16, s * 0.44), s * 0.04, s * 0.04);
    p.setBrush(QColor(0xe0, 0xa0, 0x20));
    p.drawRoundedRect(QRectF(s * 0.54, s * 0.28, s * 0.16, s * 0.44), s * 0.04, s * 0.04);
    return QIcon(pm);
}

// Draws a green triangle pointing right for start and a red square for stop.
QIcon startStopPicture(bool start)
{
    QPixmap pm(Px(240), Px(240));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = pm.width();
    p.setPen(Qt::NoPen);
    if (start) {
        p.setBrush(QColor(0x20, 0x9a, 0x40));
        QPainterPath tri;
        tri.moveTo(s * 0.2, s * 0.12);
        tri.lineTo(s * 0.88, s * 0.5);
        tri.lineTo(s * 0.2, s * 0.88);
        tri.closeSubpath();
        p.drawPath(tri);
    } else {
        p.setBrush(QColor(0xc0, 0x20, 0x20));
        // Starting at 0.18 with a side of 0.64, the square ends at 0.82 and leaves the same 0.18
        // margin on every side.
        p.drawRect(QRectF(s * 0.18, s * 0.18, s * 0.64, s * 0.64));
    }
    return QIcon(pm);
}

} // namespace

TermulatorForm::TermulatorForm(int parentSlot, QWidget* parent) : QMainWindow(parent), fParentFormIndex(parentSlot)
{
    setObjectName(QStringLiteral("TermulatorForm"));
    setWindowTitle(QStringLiteral("Terminal Emulator"));
    setWindowIcon(ProgramIcon());
    // Never destroyed by closing: the tick writes into it on every pass.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The controls exist before the menus and the key filter are set up; watchKeys() comes last so
    // that it walks the finished tree of widgets. Widgets added later are picked up by
    // childEvent().
    buildControls();
    buildMenus();
    resize(Px(11655), Px(8200));
    watchKeys(this);
}

TermulatorForm::~TermulatorForm() = default;

void TermulatorForm::buildControls()
{
    // Created without a parent: the splitter takes it over in addWidget(), and the main window
    // takes the splitter as its central widget.
    auto* top = new QWidget;
    auto* grid = new QGridLayout(top);
    grid->setContentsMargins(Px(60), Px(60), Px(60), 0);
    grid->setHorizontalSpacing(Px(120));
    grid->setVerticalSpacing(Px(45));

    AutoDetect_Button = new QToolButton(top);
    AutoDetect_Button->setObjectName(QStringLiteral("AutoDetect_Button"));
    AutoDetect_Button->setIcon(connectPicture());
    AutoDetect_Button->setIconSize(QSize(Px(300), Px(300)));
    AutoDetect_Button->setToolTip(QStringLiteral("Connect to Instrument"));
    // The buttons and display options take no focus, so a click on them leaves it where the
    // operator was typing.
    AutoDetect_Button->setFocusPolicy(Qt::NoFocus);

    Start_Button = new QToolButton(top);
    Start_Button->setObjectName(QStringLiteral("Start_Button"));
    Start_Button->setText(QStringLiteral("Start"));
    Start_Button->setIcon(startStopPicture(true));
    Start_Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Start_Button->setToolTip(QStringLiteral("Start Instrument"));
    Start_Button->setMinimumWidth(Px(735));
    Start_Button->setFocusPolicy(Qt::NoFocus);

    Stop_Button = new QToolButton(top);
    Stop_Button->setObjectName(QStringLiteral("Stop_Button"));
    Stop_Button->setText(QStringLiteral("Stop"));
    Stop_Button->setIcon(startStopPicture(false));
    Stop_Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Stop_Button->setToolTip(QStringLiteral("Stop Instrument"));
    Stop_Button->setMinimumWidth(Px(735));
    Stop_Button->setFocusPolicy(Qt::NoFocus);
    // Start and Stop share one place in the row; showStartButton() shows one and hides the other.
    Stop_Button->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Px(45));
    buttons->addWidget(AutoDetect_Button);
    buttons->addWidget(Start_Button);
    buttons->addWidget(Stop_Button);
    buttons->addStretch(1);

    Command_Box = new QLineEdit(top);
    Command_Box->setObjectName(QStringLiteral("Command_Box"));
    Command_Box->setFont(courier());
    Command_Box->setToolTip(QStringLiteral("Enter a command"));
    // The box only mirrors commandText_. Text pasted from a context menu or dropped in would be
    // missing from that string and vanish at the next key, so both ways are closed.
    Command_Box->setContextMenuPolicy(Qt::NoContextMenu);
    Command_Box->setAcceptDrops(false);
    Command_Box->setMinimumWidth(Px(4000));

    Response_Box = new QPlainTextEdit(top);
    Response_Box->setObjectName(QStringLiteral("Response_Box"));
    Response_Box->setFont(courier());
    Response_Box->setReadOnly(true);
    Response_Box->setToolTip(QStringLiteral("Display command responses"));
    Response_Box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The divider stops 480 twips below the reply box's top.
    Response_Box->setMinimumHeight(Px(480));

    Frame1 = new QGroupBox(QStringLiteral("Data Display"), top);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* options = new QVBoxLayout(Frame1);
    options->setContentsMargins(Px(90), Px(45), Px(90), Px(45));
    options->setSpacing(0);
    ASCII_Option = new QRadioButton(QStringLiteral("Raw Hex"), Frame1);
    ASCII_Option->setObjectName(QStringLiteral("ASCII_Option"));
    ASCII_Option->setToolTip(QStringLiteral("Display Incomming Data Raw"));
    // Agrees with displayOption(), which also falls back to raw hex.
    ASCII_Option->setChecked(true);
    Numerical = new QRadioButton(QStringLiteral("Raw Decimal"), Frame1);
    Numerical->setObjectName(QStringLiteral("Numerical"));
    Cal_Data_Option = new QRadioButton(QStringLiteral("Calibrated"), Frame1);
    Cal_Data_Option->setObjectName(QStringLiteral("Cal_Data_Option"));
    Sigma_Data_Option = new QRadioButton(QStringLiteral("Sigma Corrected"), Frame1);
    Sigma_Data_Option->setObjectName(QStringLiteral("Sigma_Data_Option"));
    // The four buttons share Frame1 as parent, which makes them exclusive: checking one unchecks
    // the others.
    for (QRadioButton* b : {ASCII_Option, Numerical, Cal_Data_Option, Sigma_Data_Option}) {
        b->setFocusPolicy(Qt::NoFocus);
        options->addWidget(b);
    }

    auto* left = new QVBoxLayout;
    left->addLayout(buttons);
    left->addStretch(1);
    left->addWidget(Frame1);

    auto* right = new QVBoxLayout;
    right->setSpacing(Px(30));
    right->addWidget(new QLabel(QStringLiteral("Command:"), top));
    right->addWidget(Command_Box);
    right->addSpacing(Px(45));
    right->addWidget(new QLabel(QStringLiteral("Response:"), top));
    right->addWidget(Response_Box, 1);

    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setColumnStretch(1, 1);

    Data_Box = new QPlainTextEdit;
    Data_Box->setObjectName(QStringLiteral("Data_Box"));
    Data_Box->setFont(courier());
    Data_Box->setReadOnly(true);
    Data_Box->setToolTip(QStringLiteral("Data from instrument"));
    Data_Box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The divider stops 520 twips above the window's bottom.
    Data_Box->setMinimumHeight(Px(520));

    Divider = new QSplitter(Qt::Vertical);
    Divider->setObjectName(QStringLiteral("DividerPicture"));
    // With collapsing off, the splitter respects the minimum heights of both halves, and these are
    // what stop the divider at either end.
    Divider->setChildrenCollapsible(false);
    // At least 4 pixels, so the divider can still be grabbed when Px(60) comes out smaller.
    Divider->setHandleWidth(std::max(4, Px(60)));
    Divider->addWidget(top);
    Divider->addWidget(Data_Box);
    // When the window grows, the extra height goes to the data box and the upper half keeps its
    // own.
    Divider->setStretchFactor(0, 0);
    Divider->setStretchFactor(1, 1);
    Divider->setSizes({Px(4680), Px(2565)});
    setCentralWidget(Divider);

    // Panels are stored from index 0 but named and addressed from 1, so StatusPanel1 is
    // StatusPanels[0]. The first is wider and takes the spare width of the bar.
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        panel->setMinimumWidth(i == 0 ? Px(2400) : Px(1100));
        statusBar()->addWidget(panel, i == 0 ? 1 : 0);
        StatusPanels[static_cast<size_t>(i)] = panel;
    }

    connect(AutoDetect_Button, &QToolButton::clicked, this, [this] { connectClicked(); });
    connect(Start_Button, &QToolButton::clicked, this, [this] { command(WindowCommand::Start); });
    connect(Stop_Button, &QToolButton::clicked, this, [this] { command(WindowCommand::Stop); });
}

void TermulatorForm::buildMenus()
{
    // Adds one menu entry, names it, ties its action to this form and returns it, so that the
    // caller can keep the pointer for enabling or renaming it later.
    const auto item = [this](QMenu* menu, const QString& caption, const char* name, auto&& action) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, action);
        return a;
    };

    File_menu = menuBar()->addMenu(QStringLiteral("&File"));
    File_menu->setObjectName(QStringLiteral("File_menu"));
    New_File_Menu = item(File_menu, QStringLiteral("&New File"), "New_File_Menu", [this] {
        command(WindowCommand::NewFile);
        // Brings the activation and the typing focus back to the terminal after the command has
        // been given.
        activateWindow();
        Command_Box->setFocus();
    });
    Open_File_menu = item(File_menu, QStringLiteral("&Open"), "Open_File_menu", [this] { command(WindowCommand::OpenFile); });
    SaveFileItem = item(File_menu, QStringLiteral("Save"), "SaveFileItem", [this] { command(WindowCommand::SaveFile); });
    SaveAsItem = item(File_menu, QStringLiteral("Save As..."), "SaveAsItem", [this] { command(WindowCommand::SaveAs); });
    CloseFile_menu = item(File_menu, QStringLiteral("Close File"), "CloseFile_menu", [this] { command(WindowCommand::CloseFile); });
    File_menu->addSeparator();
    // Hides the window just as its close box does; the terminal and its texts remain.
    Close_Termulator_Menu = item(File_menu, QStringLiteral("&Close Terminal"), "Close_Termulator_Menu", [this] { hide(); });
    Exit_Menu = item(File_menu, QStringLiteral("E&xit Quillmark"), "Exit_Menu", [this] { command(WindowCommand::Exit); });

    Inst_menu = menuBar()->addMenu(QStringLiteral("&Instrument"));
    Inst_menu->setObjectName(QStringLiteral("Inst_menu"));
    Connect_menu = item(Inst_menu, QStringLiteral("&Connect..."), "Connect_menu", [this] { connectClicked(); });
    Baud_menu = item(Inst_menu, QStringLiteral("Change &Baud Rate..."), "Baud_menu",
                     [this] { ShowBaudRateDialog(fParentFormIndex, this); });
    Disconnect_menu = item(Inst_menu, QStringLiteral("&Disconnect"), "Disconnect_menu", [this] { command(WindowCommand::Disconnect); });
    Reset_menu = item(Inst_menu, QStringLiteral("Reset..."), "Reset_menu", [this] { command(WindowCommand::Reset); });
    Inst_menu->addSeparator();
    Start_Stop_menu = item(Inst_menu, QStringLiteral("Start/Stop"), "Start_Stop_menu", [this] { command(WindowCommand::StartStop); });
    // Sent straight to the instrument instead of through command(), and only when AskLineOwner()
    // agrees.
    Sleep_menu = item(Inst_menu, QStringLiteral("Sleep"), "Sleep_menu", [this] {
        if (AskLineOwner(fParentFormIndex, LineAction::Sleep))
            SendInstCommand(InstCommand::SetSleep, fParentFormIndex, QString());
    });
    Sampling_options_menu = item(Inst_menu, QStringLiteral("Sampling &Options..."), "Sampling_options_menu",
                                 [this] { command(WindowCommand::SamplingOptions); });
    Set_date_time_menu = item(Inst_menu, QStringLiteral("Set Date/&Time..."), "Set_date_time_menu",
                              [this] { command(WindowCommand::SetDateTime); });
    transfer_files_menu = item(Inst_menu, QStringLiteral("&Get Data From Instrument..."), "transfer_files_menu",
                               [this] { command(WindowCommand::Transfer); });
    Inst_menu->addSeparator();
    DoCalMenu = item(Inst_menu, QStringLiteral("Calibrate..."), "DoCalMenu", [this] { command(WindowCommand::Calibrate); });
    Inst_Status_menu = item(Inst_menu, QStringLiteral("&About Instrument"), "Inst_Status_menu",
                            [this] { command(WindowCommand::InstrumentStatus); });

    Window_menu = menuBar()->addMenu(QStringLiteral("&Window"));
    Window_menu->setObjectName(QStringLiteral("Window_menu"));
    const auto& arrange = TerminalArrangeItems();
    for (size_t i = 0; i < arrange.size(); ++i) {
        // Copied so that the handler owns its mode; the loop's variable is gone by the time the
        // entry is chosen.
        const ArrangeMode mode = arrange[i].mode;
        QAction* a = item(Window_menu, arrange[i].caption, "Arrange_menu",
                          [mode] { dataWindowServices().arrangeWindows(mode); });
        a->setProperty("qmIndex", static_cast<int>(i));
        Arrange_menu[i] = a;
    }
    Window_menu->addSeparator();
    // During construction by TerminalFor() the link does not hold this terminal yet, so
    // ExistingTerminal() cannot find it here. The rebuild at its first activation lists it with
    // its real state.
    BuildWindowMenu();
}

// The form carries out none of these commands itself; it only names the slot they are meant for.
void TermulatorForm::command(WindowCommand c) { dataWindowServices().runCommand(fParentFormIndex, c); }

void TermulatorForm::connectClicked()
{
    // Through the window's hooks, as a command to an unconnected window does: the connect
    // dialog lives above the terminal.
    if (AskLineOwner(fParentFormIndex, LineAction::Connect))
        LinkFor(fParentFormIndex).hooks().showConnectDialog(fParentFormIndex);
}

// ---- Typing ----------------------------------------------------------------------------------

void TermulatorForm::watchKeys(QObject* o)
{
    // A filter sees only the events of the object it is installed on, hence the walk through all
    // descendants. Installing it twice on one object is harmless, as Qt keeps a single entry.
    o->installEventFilter(this);
    for (QObject* child : o->children())
        if (child->isWidgetType())
            watchKeys(child);
}

// Qt reports only direct children here, so watchKeys() then goes through whatever the new child
// already contains.
void TermulatorForm::childEvent(QChildEvent* e)
{
    QMainWindow::childEvent(e);
    if (e->added() && e->child()->isWidgetType())
        watchKeys(e->child());
}

bool TermulatorForm::eventFilter(QObject* watched, QEvent* e)
{
    // Only this window's own controls: its menus and the dialogs it opens keep their keys.
    const auto* w = qobject_cast<QWidget*>(watched);
    // Menus and dialogs are windows of their own and fail the window() test. The menu bar lies
    // inside this window and has to be excluded by type.
    if (e->type() == QEvent::KeyPress && w && w->window() == this && !qobject_cast<const QMenuBar*>(w)) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab keeps moving the focus; keys without a character (arrows, function keys) are not
        // typed.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            return QMainWindow::eventFilter(watched, e);
        char16_t code = 0;
        // Both Enter keys count as CR, whatever text the key event carries. Other keys give the
        // first UTF-16 unit of their text.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            code = u'\r';
        else if (!k->text().isEmpty())
            code = k->text().at(0).unicode();
        else
            return QMainWindow::eventFilter(watched, e);
        Command_Box->setFocus();
        typeKey(code);
        // Stops the key here. Otherwise a letter typed in Command_Box would be inserted by the box
        // as well, after typeKey() had already set its text.
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// commandText_ is the command line itself and the box its picture: TerminalTypeKey() works on the
// string, and whatever it leaves there is shown with the cursor at the end.
void TermulatorForm::typeKey(char16_t key)
{
    TerminalTypeKey(fParentFormIndex, key, commandText_);
    Command_Box->setText(commandText_);
    Command_Box->end(false);
}

// ---- Live readout ------------------------------------------------------------------------------

void TermulatorForm::updateLiveDisplay()
{
    // A tick may bring many lines (a burst, a download): the data box is redrawn once for all.
    batching_ = true;
    // Cleared before the pass, so that afterwards it tells whether this pass added a line. Twenty
    // lines in one tick mean twenty appends but one redraw, and a tick without data leaves the box
    // untouched.
    dataChanged_ = false;
    UpdateLiveDisplay(fParentFormIndex, *this, LinkNow());
    // From here on a line added outside a pass is drawn at once again.
    batching_ = false;
    if (dataChanged_)
        showAtEnd(Data_Box, dataText_);
}

// Raw hex is the answer when none of the other three is checked, so the result is defined in every
// state of the buttons.
LiveDisplayOption TermulatorForm::displayOption() const
{
    if (Numerical->isChecked())
        return LiveDisplayOption::RawDecimal;
    if (Cal_Data_Option->isChecked())
        return LiveDisplayOption::Calibrated;
    if (Sigma_Data_Option->isChecked())
        return LiveDisplayOption::SigmaCorrected;
    return LiveDisplayOption::RawHex;
}

void TermulatorForm::setDisplayOption(LiveDisplayOption option)
{
    switch (option) {
    case LiveDisplayOption::RawHex: ASCII_Option->setChecked(true); break;
    case LiveDisplayOption::RawDecimal: Numerical->setChecked(true); break;
    case LiveDisplayOption::Calibrated: Cal_Data_Option->setChecked(true); break;
    case LiveDisplayOption::SigmaCorrected: Sigma_Data_Option->setChecked(true); break;
    }
}

// Returns the stored text and not the box's, whose line breaks have been converted for display.
QString TermulatorForm::responseText() const { return responseText_; }

void TermulatorForm::setResponseText(const QString& text)
{
    // Beyond what the box holds, its newest text: the latest reply stays in view.
    responseText_ = text.size() > kResponseBoxMax ? text.right(kResponseBoxMax) : text;
    showAtEnd(Response_Box, responseText_);
}

void TermulatorForm::AddLineToDataBox(const QString& line)
{
    // AppendToDataBox() returns the complete new text, which replaces the old one; the box itself
    // is never appended to.
    dataText_ = AppendToDataBox(dataText_, line);
    if (batching_)
        dataChanged_ = true;
    else
        showAtEnd(Data_Box, dataText_);
}

void TermulatorForm::addDataLine(const QString& text) { AddLineToDataBox(text); }

void TermulatorForm::setPanel(int panel, const QString& text)
{
    setStatusPanel(panel, text);
    // The same text also goes to the slot's data window services, whereas setStatusPanel() alone
    // changes only this terminal's bar.
    dataWindowServices().setStatusPanel(fParentFormIndex, panel, text);
}

bool TermulatorForm::depthInMeters() const { return dataWindowServices().depthInMeters(fParentFormIndex); }

void TermulatorForm::setStatusPanel(int panel, const QString& text)
{
    // Numbers outside 1 to 5 are ignored. Without the test, panel 0 would turn into a huge index
    // once -1 is cast to size_t.
    if (panel >= 1 && panel <= 5)
        StatusPanels[static_cast<size_t>(panel - 1)]->setText(text);
}

QString TermulatorForm::statusPanel(int panel) const
{
    return panel >= 1 && panel <= 5 ? StatusPanels[static_cast<size_t>(panel - 1)]->text() : QString();
}

void TermulatorForm::showStartButton(bool start)
{
    Start_Button->setVisible(start);
    Stop_Button->setVisible(!start);
}

// Copies a prepared state into the controls. With whole false only the Save entry is updated and
// the rest keeps its last state.
void TermulatorForm::showWindowState(const WindowStateView& v, bool whole)
{
    setSaveEnabled(v.saveEnabled);
    if (!whole)
        return;
    setStatusPanel(1, v.statusText);
    showStartButton(v.startButtonVisible);
    Start_Button->setEnabled(v.startButtonEnabled);
    Stop_Button->setEnabled(v.stopButtonEnabled);
    Start_Stop_menu->setText(v.startStopCaption);
    Start_Stop_menu->setEnabled(v.startStopEnabled);
    Sleep_menu->setText(v.sleepCaption);
    Sleep_menu->setEnabled(v.sleepEnabled);
    Sampling_options_menu->setEnabled(v.samplingOptionsEnabled);
    Set_date_time_menu->setEnabled(v.dateTimeEnabled);
    transfer_files_menu->setEnabled(v.transferEnabled);
    Baud_menu->setEnabled(v.baudEnabled);
    Disconnect_menu->setEnabled(v.disconnectEnabled);
    Inst_Status_menu->setEnabled(v.instStatusEnabled);
    Inst_menu->menuAction()->setEnabled(v.instMenuEnabled);
    // Starts at the second panel: the first carries the status text and stays visible even when
    // the others are hidden.
    for (int i = 1; i < 5; ++i) {
        StatusPanels[static_cast<size_t>(i)]->setEnabled(v.livePanelsEnabled);
        StatusPanels[static_cast<size_t>(i)]->setVisible(v.statusBarVisible);
    }
}

// Changes Save only; Save As is left as it was, in contrast to setSaveItemsEnabled().
void TermulatorForm::setSaveEnabled(bool enabled)
{
    SaveFileItem->setEnabled(enabled);
}

void TermulatorForm::setSaveItemsEnabled(bool enabled)
{
    SaveFileItem->setEnabled(enabled);
    SaveAsItem->setEnabled(enabled);
}

// ---- Menus -------------------------------------------------------------------------------------

void TermulatorForm::updateInstrumentMenu()
{
    const WindowRecord& rec = WindowRecords(fParentFormIndex);
    // The menu bears the instrument's name only while connected to a known type. The ampersand put
    // before the name makes its first letter the access key.
    const bool named = rec.InstType != TypeUnknown && rec.Connected != 0;
    Inst_menu->setTitle(named ? QStringLiteral("&") + InstTypeName(rec.InstType) : QStringLiteral("&Instrument"));
    // An instrument that is connected but not identified still gets this entry; only TypeHarrier2
    // or a missing connection disables it.
    DoCalMenu->setEnabled(rec.InstType != TypeHarrier2 && rec.Connected != 0);
}

// Brings the Window menu in line with the windows that exist now. It must be run again after a
// change, since the entries are a snapshot of captions and visibility.
void TermulatorForm::BuildWindowMenu()
{
    DataWindowServices& services = dataWindowServices();
    const bool any = CountOpenWindows(services) > 0;
    for (QAction* a : Arrange_menu)
        a->setEnabled(any);

    // Asks for each terminal without creating it; a slot without one yields a default
    // TerminalInfo.
    const QList<WindowMenuEntry> entries = BuildWindowMenuEntries(fParentFormIndex, services, [](int slot) {
        TerminalInfo info;
        if (TermulatorForm* t = ExistingTerminal(slot)) {
            info.visible = t->isVisible();
            info.caption = t->windowTitle();
        }
        return info;
    });
    // Actions are added when needed and never deleted: chooseWindow() gets here from inside an
    // action's own triggered signal, where deleting that action would destroy the sender. After
    // five entries shrink to three, the last two actions stay, hidden and unchecked.
    while (AddWindows_menu.size() < entries.size()) {
        const int index = static_cast<int>(AddWindows_menu.size());
        QAction* a = Window_menu->addAction(QString());
        a->setObjectName(QStringLiteral("AddWindows_menu"));
        a->setProperty("qmIndex", index);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, index] { chooseWindow(index); });
        AddWindows_menu << a;
    }
    // Refilled together with the visible actions, so that an action's index is also the index of
    // its tag.
    windowTags_.clear();
    for (qsizetype i = 0; i < AddWindows_menu.size(); ++i) {
        QAction* a = AddWindows_menu[i];
        if (i < entries.size()) {
            a->setText(entries[i].caption);
            a->setChecked(entries[i].checked);
            a->setVisible(true);
            windowTags_ << entries[i].tag;
        } else {
            a->setChecked(false);
            a->setVisible(false);
        }
    }
}

void TermulatorForm::chooseWindow(int index)
{
    // A check mark is the menu's to set, not the click's.
    BuildWindowMenu();
    // The rebuild above may have shortened the list, so the index of the clicked entry can now lie
    // past its end.
    if (index < 0 || index >= windowTags_.size())
        return;
    const auto target = WindowMenuChoice(windowTags_[index], dataWindowServices());
    if (!target)
        return;
    // Terminals are shown from here; any other part of a window is left to the data window
    // services.
    if (target->part == WindowPart::Terminal)
        ShowTerminal(target->slot);
    else
        dataWindowServices().showWindow(target->slot, target->part);
}

// ---- Activation, closing -----------------------------------------------------------------------

void TermulatorForm::activated()
{
    DataWindowServices& services = dataWindowServices();
    services.terminalActivated(fParentFormIndex);
    File_menu->setEnabled(services.fileMenuEnabled(fParentFormIndex));
    File_menu->menuAction()->setEnabled(services.fileMenuEnabled(fParentFormIndex));
    CloseFile_menu->setEnabled(services.closeFileEnabled(fParentFormIndex));
    // A Harrier-2 has one way of showing its lines: no display option to choose.
    const bool harrier = IsHarrier(WindowRecords(fParentFormIndex).InstType);
    Frame1->setVisible(!harrier);
    ASCII_Option->setVisible(!harrier);
    Numerical->setVisible(!harrier);
    // All menus are rebuilt, not just this one, because every terminal lists the others.
    RebuildWindowMenus();
}

bool TermulatorForm::event(QEvent* e)
{
    // The menus and options are brought up to date before the base class handles the activation.
    if (e->type() == QEvent::WindowActivate)
        activated();
    return QMainWindow::event(e);
}

void TermulatorForm::closeEvent(QCloseEvent* e)
{
    // The close box hides the window: its queue and status bar stay for the tick.
    e->ignore();
    // Hiding leads to hideEvent(), which takes care of the window menus.
    hide();
}

void TermulatorForm::setVisible(bool visible)
{
    // Only the first showing places the window; later ones leave it where the operator has moved
    // it.
    if (visible && !placed_) {
        placed_ = true;
        // The window that asked for the terminal is its data window, or a dialog over it.
        QWidget* owner = DialogOwner();
        // Climbs from a dialog to the window it lies over, through several dialogs if they are
        // stacked. Asked for from a connect dialog above a data window, the terminal is placed
        // beside the data window.
        while (owner && owner->isWindow() && qobject_cast<QDialog*>(owner) && owner->parentWidget())
            owner = owner->parentWidget()->window();
        if (owner && owner != this)
            SetOuterGeometry(this, PlaceBeside(OuterGeometry(owner), OuterGeometry(this).size(), ScreenList()));
        // Applies even when no owner was found and the window was not placed beside anything.
        KeepFormOnScreen(this);
    }
    // Comes last, so that the window appears in its final position instead of jumping there.
    QMainWindow::setVisible(visible);
}

void TermulatorForm::hideEvent(QHideEvent* e)
{
    QMainWindow::hideEvent(e);
    RebuildWindowMenus();
}

// ---- The terminals of the slots ------------------------------------------------------------

namespace {

bool validTerminalSlot(int slot) { return slot >= 0 && slot < kWindowSlots; }

// The slot's terminal as its link keeps it: a QObject, since the link's library has no
// widgets. Only TerminalFor puts one there, so it is a TermulatorForm.
TermulatorForm* terminalOf(int slot)
{
    // Does no range check of its own; callers pass a slot that has been tested or comes from a
    // loop over kWindowSlots.
    return static_cast<TermulatorForm*>(LinkFor(slot).terminalWindow.data());
}

} // namespace

// Always returns a terminal: it is created at the first request, and a slot out of range is served
// by that of slot 0.
TermulatorForm& TerminalFor(int slot)
{
    if (!validTerminalSlot(slot))
        slot = 0;
    TermulatorForm* t = terminalOf(slot);
    if (!t) {
        t = new TermulatorForm(slot);
        LinkFor(slot).terminalWindow = t;
    }
    return *t;
}

// The lookup that creates nothing; null for a slot out of range or without a terminal, so callers
// must test the result.
TermulatorForm* ExistingTerminal(int slot)
{
    return validTerminalSlot(slot) ? terminalOf(slot) : nullptr;
}

void ShowTerminal(int slot)
{
    TermulatorForm& t = TerminalFor(slot);
    // show() does nothing for a terminal that is already visible, hence the raise and the
    // activation.
    t.show();
    t.raise();
    t.activateWindow();
}

void DestroyTerminal(int slot)
{
    // A slot out of range is ignored and not mapped to 0 as in TerminalFor(), which would delete
    // the wrong terminal.
    if (!validTerminalSlot(slot))
        return;
    // Deleting null is allowed, so a slot without a terminal needs no test.
    delete terminalOf(slot);
    // Cleared before the menus are rebuilt, because the rebuild looks up the terminal of every
    // slot. The rebuild has to be called here: once the destructor has run, hiding the window no
    // longer reaches this class's hideEvent().
    LinkFor(slot).terminalWindow = nullptr;
    RebuildWindowMenus();
}

// Updates the terminals that exist, then has the data windows do the same for theirs.
void RebuildWindowMenus()
{
    for (int slot = 0; slot < kWindowSlots; ++slot)
        if (TermulatorForm* t = terminalOf(slot))
            t->BuildWindowMenu();
    dataWindowServices().rebuildWindowMenus();
}

// True when either flag is set; a null terminal counts as not detecting.
bool TerminalDetectFlag(const TermulatorForm* terminal)
{
    return terminal && (terminal->AutoDetect || terminal->ManualDetect);
}

} // namespace qm
