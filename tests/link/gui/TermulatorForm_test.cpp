// The terminal window shown offscreen: captions, menus and tips; keys typed anywhere in it going
// to the port (and at a queued command's line boundary); the close box hiding it for good; the
// Window menu's arrangement modes and window list; commands passed to the data window; the
// live readout filled by the link's tick.
#include "../../acquisition/RecordText.h"
#include "../../foundation/gui/DialogTestSupport.h"
#include "../TickTestSupport.h"
#include "NamedChild.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Interaction.h"
#include "link/CommandSender.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/LinkWindows.h"
#include "link/gui/TermulatorForm.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>

#include <map>
#include <set>

using namespace qm;
using qm::test::Named;
using qm::test::NamedList;

namespace {

// Stands in for the data windows. It notes what the terminal asks of them in the order asked, so
// tests can compare whole sequences. inUse works the other way round: a test fills it to say which
// data windows are open.
class FakeServices : public NoDataWindowServices {
public:
    void runCommand(int slot, WindowCommand c) override { commands.push_back({slot, c}); }
    void arrangeWindows(ArrangeMode m) override { modes.push_back(m); }
    bool windowInUse(int slot) override { return inUse.count(slot) > 0; }
    // Ends in the program's name as a real title would, so the window list can be seen to leave
    // that part out.
    QString windowCaption(int slot) override { return QStringLiteral("Data %1 - Quillmark").arg(slot); }
    void showWindow(int slot, WindowPart part) override { shown.push_back({slot, part}); }
    void terminalActivated(int slot) override { activated.push_back(slot); }
    // Keeps only the latest text for each pair of slot and panel; an earlier one is overwritten.
    void setStatusPanel(int slot, int panel, const QString& text) override { panels[{slot, panel}] = text; }

    std::set<int> inUse;
    std::vector<std::pair<int, WindowCommand>> commands;
    std::vector<ArrangeMode> modes;
    std::vector<std::pair<int, WindowPart>> shown;
    std::vector<int> activated;
    std::map<std::pair<int, int>, QString> panels;
};

// Returns the items in menu order with "-" for a separator, so a comparison also checks the
// grouping. Hidden items are included, as visibility is not looked at.
QStringList captions(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

class TerminalWindow : public test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        ui.install();
        // Hands over a pointer to the fixture's own member, which is why TearDown has to take it
        // back before the fixture goes.
        setDataWindowServices(&services);
    }
    void TearDown() override
    {
        // Terminals are kept per slot outside the fixture, so one left over would reach the next
        // test with its old text and state. They are destroyed while the fake services are still
        // installed, in case closing down calls them.
        for (int s = 0; s < kWindowSlots; ++s)
            DestroyTerminal(s);
        setDataWindowServices(nullptr);
        TickTest::TearDown();
    }
    // Types at the widget, as the keyboard would with the focus there.
    static void typeAt(QWidget* w, const QString& keys)
    {
        for (QChar c : keys) {
            // Qt numbers its letter keys by the capital letter, so 'a' and 'A' both give Key_A
            // (0x41), while the event's text keeps the character as typed. A carriage return
            // becomes the Return key. Only presses are sent, no releases.
            const int key = c == QLatin1Char('\r') ? int(Qt::Key_Return) : int(c.toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }

    ScriptedInteraction ui;
    FakeServices services;
};

TEST_F(TerminalWindow, CaptionsMenusAndTips)
{
    TermulatorForm& t = TerminalFor(0);
    t.show();
    EXPECT_EQ(t.windowTitle(), QStringLiteral("Terminal Emulator"));
    QMenu* file = Named<QMenu>(t, "File_menu");
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    EXPECT_EQ(captions(file), QStringList({QStringLiteral("&New File"), QStringLiteral("&Open"), QStringLiteral("Save"),
                                           QStringLiteral("Save As..."), QStringLiteral("Close File"), QStringLiteral("-"),
                                           QStringLiteral("&Close Terminal"), QStringLiteral("E&xit Quillmark")}));
    EXPECT_EQ(Named<QMenu>(t, "Inst_menu")->title(), QStringLiteral("&Instrument"));
    EXPECT_EQ(captions(Named<QMenu>(t, "Inst_menu")),
              QStringList({QStringLiteral("&Connect..."), QStringLiteral("Change &Baud Rate..."), QStringLiteral("&Disconnect"),
                           QStringLiteral("Reset..."), QStringLiteral("-"), QStringLiteral("Start/Stop"), QStringLiteral("Sleep"),
                           QStringLiteral("Sampling &Options..."), QStringLiteral("Set Date/&Time..."),
                           QStringLiteral("&Get Data From Instrument..."), QStringLiteral("-"), QStringLiteral("Calibrate..."),
                           QStringLiteral("&About Instrument")}));
    EXPECT_EQ(Named<QMenu>(t, "Window_menu")->title(), QStringLiteral("&Window"));
    // Only the first four entries are fixed. What follows is the window list, which depends on the
    // windows open at the time.
    EXPECT_EQ(captions(Named<QMenu>(t, "Window_menu")).mid(0, 4),
              QStringList({QStringLiteral("Tile Graphs Left to Right"), QStringLiteral("Tile Graphs Top to Bottom"),
                           QStringLiteral("Stack Graphs"), QStringLiteral("-")}));
    EXPECT_EQ(Named<QToolButton>(t, "AutoDetect_Button")->toolTip(), QStringLiteral("Connect to Instrument"));
    EXPECT_EQ(Named<QToolButton>(t, "Start_Button")->toolTip(), QStringLiteral("Start Instrument"));
    EXPECT_EQ(Named<QToolButton>(t, "Stop_Button")->toolTip(), QStringLiteral("Stop Instrument"));
    // A terminal that has been given no state yet offers Start and hides Stop.
    EXPECT_TRUE(Named<QToolButton>(t, "Start_Button")->isVisible());
    EXPECT_FALSE(Named<QToolButton>(t, "Stop_Button")->isVisible());
    EXPECT_EQ(Named<QLineEdit>(t, "Command_Box")->toolTip(), QStringLiteral("Enter a command"));
    EXPECT_EQ(Named<QPlainTextEdit>(t, "Response_Box")->toolTip(), QStringLiteral("Display command responses"));
    EXPECT_EQ(Named<QPlainTextEdit>(t, "Data_Box")->toolTip(), QStringLiteral("Data from instrument"));
    EXPECT_TRUE(Named<QPlainTextEdit>(t, "Response_Box")->isReadOnly());
    EXPECT_TRUE(Named<QPlainTextEdit>(t, "Data_Box")->isReadOnly());
    EXPECT_EQ(Named<QGroupBox>(t, "Frame1")->title(), QStringLiteral("Data Display"));
    EXPECT_EQ(Named<QRadioButton>(t, "ASCII_Option")->text(), QStringLiteral("Raw Hex"));
    EXPECT_EQ(Named<QRadioButton>(t, "ASCII_Option")->toolTip(), QStringLiteral("Display Incomming Data Raw"));
    EXPECT_EQ(Named<QRadioButton>(t, "Numerical")->text(), QStringLiteral("Raw Decimal"));
    EXPECT_EQ(Named<QRadioButton>(t, "Sigma_Data_Option")->text(), QStringLiteral("Sigma Corrected"));
    EXPECT_EQ(Named<QRadioButton>(t, "Cal_Data_Option")->text(), QStringLiteral("Calibrated"));
    QStringList labels;
    for (QLabel* l : t.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Command:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Response:")));
}

TEST_F(TerminalWindow, KeysTypedAnywhereInItGoToThePortAndEnterEndsTheCommand)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, TypeMerlin);
    TermulatorForm& t = TerminalFor(0);
    t.show();
    // The keys go to the read-only reply box on purpose: the terminal has to take them before the
    // control does, and pass them to the command box and the port.
    typeAt(Named<QPlainTextEdit>(t, "Response_Box"), QStringLiteral("ID"));
    EXPECT_EQ(Named<QLineEdit>(t, "Command_Box")->text(), QStringLiteral("ID"));
    // Each key is written as it is typed; no tick has run at this point.
    EXPECT_EQ(port.written(), QByteArray("ID"));
    EXPECT_TRUE(Named<QPlainTextEdit>(t, "Response_Box")->toPlainText().isEmpty()) << "no control takes the key itself";
    // Return is sent to an option button, again not the command box. It adds the "\r" to the "ID"
    // already written, empties the command box and records ID as the command awaiting its reply.
    typeAt(Named<QRadioButton>(t, "Numerical"), QStringLiteral("\r"));
    EXPECT_EQ(port.written(), QByteArray("ID\r"));
    EXPECT_EQ(Named<QLineEdit>(t, "Command_Box")->text(), QString());
    EXPECT_EQ(WindowRecords(0).PendingCommand, CommandName(InstCommand::Id));
    EXPECT_FALSE(Named<QRadioButton>(t, "Numerical")->isChecked()) << "the key was the terminal's, not the option button's";
}

TEST_F(TerminalWindow, KeysWaitForAHalfWrittenQueuedCommandToEnd)
{
    FakeSerialPort& port = openWindow(0, 1, 19200, TypeMerlin);
    TermulatorForm& t = TerminalFor(0);
    t.show();
    // Two commands are queued. The ticks below begin sending START, and VER is typed while it is
    // on its way. VER has to wait for the "\r" that ends START and then go ahead of DIR, which
    // gives START, VER, DIR. Written at once, its letters would land in the middle of START.
    LinkFor(0).queueOutput("START\rDIR\r");
    tick();
    tick();
    typeAt(Named<QLineEdit>(t, "Command_Box"), QStringLiteral("VER\r"));
    // Enough ticks to empty the queue, so that the whole order can be compared.
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_EQ(port.written(), QByteArray("START\rVER\rDIR\r"));
}

TEST_F(TerminalWindow, TypingOnAClosedPortSaysSoForEachKey)
{
    TermulatorForm& t = TerminalFor(1);
    t.show();
    typeAt(Named<QLineEdit>(t, "Command_Box"), QStringLiteral("AB"));
    // Two keys give two messages, and neither key is kept in the command box.
    EXPECT_EQ(ui.errors(), QStringList({kNoConnectionMessage, kNoConnectionMessage}));
    EXPECT_EQ(Named<QLineEdit>(t, "Command_Box")->text(), QString());
}

TEST_F(TerminalWindow, TheCloseBoxOnlyHidesIt)
{
    // A QPointer becomes null when its object is deleted, so the checks on t below tell a hidden
    // form from a destroyed one.
    QPointer<TermulatorForm> t = &TerminalFor(2);
    t->show();
    // close() returns false because the form refuses the close event, and yet it has to disappear
    // from the screen.
    EXPECT_FALSE(t->close());
    EXPECT_FALSE(t->isVisible());
    ASSERT_TRUE(t);
    // Asking for the slot's terminal again must give the same form, not a new one that has lost
    // its text.
    EXPECT_EQ(&TerminalFor(2), t.data());
    // The tick keeps writing into it while it is hidden.
    openWindow(2, 1, 19200, TypeBrillon2);
    // These hooks carry what the link reads in its tick to the terminal's boxes.
    LinkFor(2).setHooks(&linkWindowHooks());
    fake(2).feed("12345,1,2,3,4,5,6,7,8\r\n");
    tick(2);
    EXPECT_EQ(t->dataText(), QStringLiteral("12345,1,2,3,4,5,6,7,8\r\n"));
    // The menu's own close item must not destroy the form either.
    Named<QAction>(*t, "Close_Termulator_Menu")->trigger();
    EXPECT_TRUE(t);
}

TEST_F(TerminalWindow, EachArrangementItemAsksForTheArrangementItsCaptionNames)
{
    TermulatorForm& t = TerminalFor(0);
    // Building the menu asks the services which windows are in use, so it is built again after
    // inUse changes.
    t.BuildWindowMenu();
    for (QAction* a : NamedList<QAction>(t, "Arrange_menu"))
        EXPECT_FALSE(a->isEnabled()) << "no data window open";
    services.inUse = {0};
    t.BuildWindowMenu();
    for (QAction* a : NamedList<QAction>(t, "Arrange_menu")) {
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
    }
    // Left to right is one row, top to bottom is one column, and stacking is the cascade. The
    // items are triggered in menu order, so swapped captions or handlers would show here.
    EXPECT_EQ(services.modes, (std::vector<ArrangeMode>{ArrangeOneRow, ArrangeOneColumn, ArrangeCascade}));
}

TEST_F(TerminalWindow, TheWindowListNamesTheOpenWindowsAndBringsTheChosenOneForward)
{
    services.inUse = {0, 3};
    TermulatorForm& own = TerminalFor(0);
    TermulatorForm& other = TerminalFor(3);
    // Gives the second terminal a title of its own, ending in the program's name, to show that the
    // list follows the title and drops that ending.
    other.setWindowTitle(QStringLiteral("cast9 Terminal - Quillmark"));
    own.show();
    other.show();
    RebuildWindowMenus();
    QStringList shown;
    // The menu can hold entries that are not in use and are merely hidden, hence the visibility
    // check. The added " *" marks a ticked entry, which in this menu should be only its own
    // terminal.
    for (QAction* a : NamedList<QAction>(own, "AddWindows_menu"))
        if (a->isVisible())
            shown << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
    // Each data window is followed by its terminal, indented by three spaces. Slots 1 and 2 are
    // not in use and leave no gap.
    EXPECT_EQ(shown, QStringList({QStringLiteral("Data 0"), QStringLiteral("   Terminal Emulator *"), QStringLiteral("Data 3"),
                                  QStringLiteral("   cast9 Terminal")}));
    // Index 2 is the third entry, "Data 3", so the request must name slot 3 and its data part.
    // This shows that the slot is not simply the entry's position.
    NamedList<QAction>(own, "AddWindows_menu")[2]->trigger();
    ASSERT_EQ(services.shown.size(), 1u);
    EXPECT_EQ(services.shown[0].first, 3);
    EXPECT_EQ(services.shown[0].second, WindowPart::Data);

    // Hiding a terminal takes it off every list.
    other.hide();
    shown.clear();
    for (QAction* a : NamedList<QAction>(own, "AddWindows_menu"))
        if (a->isVisible())
            shown << a->text();
    EXPECT_EQ(shown.size(), 3);
}

TEST_F(TerminalWindow, MenusAndButtonsRunTheDataWindowsCommands)
{
    // No port is opened for slot 4: the terminal passes the commands on without checking for a
    // connection itself.
    TermulatorForm& t = TerminalFor(4);
    Named<QAction>(t, "Sampling_options_menu")->trigger();
    Named<QAction>(t, "Set_date_time_menu")->trigger();
    Named<QAction>(t, "Inst_Status_menu")->trigger();
    Named<QAction>(t, "transfer_files_menu")->trigger();
    Named<QToolButton>(t, "Start_Button")->click();
    // The Stop button is hidden at this point, but click() works on a hidden button; only a
    // disabled one ignores it.
    Named<QToolButton>(t, "Stop_Button")->click();
    Named<QAction>(t, "Exit_Menu")->trigger();
    // Listed in the order triggered above. The comparison is exact, so a command sent twice or to
    // another slot fails as well.
    const std::vector<std::pair<int, WindowCommand>> expected{
        {4, WindowCommand::SamplingOptions}, {4, WindowCommand::SetDateTime}, {4, WindowCommand::InstrumentStatus},
        {4, WindowCommand::Transfer},        {4, WindowCommand::Start},       {4, WindowCommand::Stop},
        {4, WindowCommand::Exit}};
    EXPECT_EQ(services.commands, expected);
}

TEST_F(TerminalWindow, ActivationTellsTheDataWindowsAndHidesTheOptionsForAHarrier)
{
    openWindow(1, 1, 19200, TypeHarrier2);
    TermulatorForm& t = TerminalFor(1);
    t.show();
    // The event is sent by hand so that the test does not depend on the platform activating the
    // window.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&t, &activate);
    EXPECT_EQ(services.activated, std::vector<int>{1});
    EXPECT_FALSE(Named<QGroupBox>(t, "Frame1")->isVisible());
    // Changes the type behind the terminal's back. The data display options are decided anew at
    // each activation, so the next event has to bring them back.
    WindowRecords(1).InstType = TypeBrillon6;
    QApplication::sendEvent(&t, &activate);
    EXPECT_TRUE(Named<QGroupBox>(t, "Frame1")->isVisible());
    EXPECT_TRUE(Named<QRadioButton>(t, "Numerical")->isVisible());
}

TEST_F(TerminalWindow, TheInstrumentMenuNamesTheConnectedInstrument)
{
    openWindow(0, 1, 19200, TypeOsprey);
    TermulatorForm& t = TerminalFor(0);
    // Called directly, as no tick runs here to bring the menu up to date.
    linkWindowHooks().updateInstrumentMenu(0);
    EXPECT_EQ(Named<QMenu>(t, "Inst_menu")->title(), QStringLiteral("&Osprey"));
    EXPECT_TRUE(Named<QAction>(t, "DoCalMenu")->isEnabled());
    WindowRecords(0).InstType = TypeHarrier2;
    linkWindowHooks().updateInstrumentMenu(0);
    EXPECT_FALSE(Named<QAction>(t, "DoCalMenu")->isEnabled());
    // The type is still set in the window's record after this, but with the port closed the menu
    // returns to its general title.
    ClosePort(0);
    linkWindowHooks().updateInstrumentMenu(0);
    EXPECT_EQ(Named<QMenu>(t, "Inst_menu")->title(), QStringLiteral("&Instrument"));
}

TEST_F(TerminalWindow, ShowsTheDataWindowsStateItselfAndBetweenChangesOnlyItsSaveItem)
{
    TermulatorForm& t = TerminalFor(0);
    t.show();
    // Fields not set here keep their defaults. The date and time, baud rate and instrument status
    // items are among them, and are expected to be disabled below.
    WindowStateView sampling;
    sampling.statusText = QStringLiteral("Sampling");
    sampling.startButtonVisible = false;
    sampling.stopButtonVisible = true;
    // Visible and enabled are separate settings: the Stop button is to be shown but greyed.
    sampling.stopButtonEnabled = false;
    sampling.startStopCaption = QStringLiteral("Stop");
    sampling.sleepCaption = QStringLiteral("Wake");
    sampling.sleepEnabled = true;
    sampling.samplingOptionsEnabled = true;
    sampling.transferEnabled = true;
    sampling.disconnectEnabled = true;
    sampling.instMenuEnabled = false;
    sampling.saveEnabled = true;
    sampling.livePanelsEnabled = true;
    sampling.statusBarVisible = true;
    // The second argument says that the state has changed, so everything in the view is applied.
    t.showWindowState(sampling, true);

    EXPECT_EQ(t.statusPanel(1), QStringLiteral("Sampling"));
    EXPECT_FALSE(Named<QToolButton>(t, "Start_Button")->isVisible());
    EXPECT_TRUE(Named<QToolButton>(t, "Stop_Button")->isVisible());
    EXPECT_FALSE(Named<QToolButton>(t, "Stop_Button")->isEnabled());
    EXPECT_EQ(Named<QAction>(t, "Start_Stop_menu")->text(), QStringLiteral("Stop"));
    EXPECT_EQ(Named<QAction>(t, "Sleep_menu")->text(), QStringLiteral("Wake"));
    EXPECT_TRUE(Named<QAction>(t, "Sleep_menu")->isEnabled());
    EXPECT_TRUE(Named<QAction>(t, "Sampling_options_menu")->isEnabled());
    EXPECT_FALSE(Named<QAction>(t, "Set_date_time_menu")->isEnabled());
    EXPECT_TRUE(Named<QAction>(t, "transfer_files_menu")->isEnabled());
    EXPECT_FALSE(Named<QAction>(t, "Baud_menu")->isEnabled());
    EXPECT_TRUE(Named<QAction>(t, "Disconnect_menu")->isEnabled());
    EXPECT_FALSE(Named<QAction>(t, "Inst_Status_menu")->isEnabled());
    // A menu's entry in the menu bar is greyed through its menuAction, so that is what is checked.
    EXPECT_FALSE(Named<QMenu>(t, "Inst_menu")->menuAction()->isEnabled());
    EXPECT_TRUE(Named<QAction>(t, "SaveFileItem")->isEnabled());
    for (const char* panel : {"StatusPanel2", "StatusPanel5"}) {
        EXPECT_TRUE(Named<QLabel>(t, panel)->isEnabled()) << panel;
        EXPECT_TRUE(Named<QLabel>(t, panel)->isVisible()) << panel;
    }

    // A pass in which the state did not change brings only the Save item up to date.
    WindowStateView stopped;
    stopped.saveEnabled = false;
    t.showWindowState(stopped, false);
    EXPECT_FALSE(Named<QAction>(t, "SaveFileItem")->isEnabled());
    EXPECT_EQ(t.statusPanel(1), QStringLiteral("Sampling"));
    EXPECT_TRUE(Named<QToolButton>(t, "Stop_Button")->isVisible());
    EXPECT_EQ(Named<QAction>(t, "Sleep_menu")->text(), QStringLiteral("Wake"));

    // The same view again, now marked as changed: this time the Start button, the "Sleep" caption
    // and the hidden status panels must all arrive.
    t.showWindowState(stopped, true);
    EXPECT_TRUE(Named<QToolButton>(t, "Start_Button")->isVisible());
    EXPECT_EQ(Named<QAction>(t, "Sleep_menu")->text(), QStringLiteral("Sleep"));
    EXPECT_FALSE(Named<QLabel>(t, "StatusPanel3")->isVisible());
}

TEST_F(TerminalWindow, TheTickFillsTheLiveReadout)
{
    openWindow(0, 1, 19200, TypeBrillon2);
    LinkFor(0).setHooks(&linkWindowHooks());
    TermulatorForm& t = TerminalFor(0);
    t.show();
    const QByteArray record = QByteArray::fromStdString(test::withChecksum(
        "*D5F5E1000" "0064" "00C8" "012C" "0190" "01F4" "0258" "02BC" "0320" "12345012" "0100" "96" "0A"));
    // The empty line ahead of the reply must not be shown; only "OK" and its line end are
    // expected.
    fake(0).feed("\r\nOK\r\n");
    tick();
    EXPECT_EQ(t.responseText(), QStringLiteral("OK\r\n"));
    // The text box gives back its line breaks as "\n", while responseText() keeps the "\r\n" that
    // was received.
    EXPECT_EQ(Named<QPlainTextEdit>(t, "Response_Box")->toPlainText(), QStringLiteral("OK\n"));
    fake(0).feed(record + "\r\n");
    tick();
    // The raw display is the one in force at first, so the record appears exactly as it came, and
    // in the data box instead of the reply box.
    EXPECT_EQ(t.dataText(), QString::fromLatin1(record) + QStringLiteral("\r\n"));
    EXPECT_TRUE(Named<QPlainTextEdit>(t, "Data_Box")->toPlainText().startsWith(QString::fromLatin1(record)));
    EXPECT_FALSE(t.statusPanel(3).isEmpty());
    EXPECT_EQ(services.panels[std::make_pair(0, 3)], t.statusPanel(3)) << "the data window's panel too";

    // The choice applies to records read from now on, so the same record is fed once more.
    Named<QRadioButton>(t, "Numerical")->setChecked(true);
    fake(0).feed(record + "\r\n");
    tick();
    // The hex fields come out in decimal: 5F5E1000 is 1600000000, 0064 is 100, 0320 is 800 and
    // 0100 is 256. The digits 12345012 are spread out one by one. 96 would be 150 but is shown as
    // 20, so that field is converted further, while 0A is plainly 10. Only the end of the text is
    // compared, because the raw record came before it.
    EXPECT_TRUE(t.dataText().endsWith(QStringLiteral(
        "         1600000000   100   200   300   400   500   600   700   800 1 2 3 4 5 0 1 2   256  20 10\r\n")));

    // The port goes: the reply box empties.
    ClosePort(0);
    // The box is emptied by the first tick that finds the port closed.
    tick();
    EXPECT_EQ(t.responseText(), QString());
    EXPECT_TRUE(Named<QPlainTextEdit>(t, "Response_Box")->toPlainText().isEmpty());
}

} // namespace

namespace {

TEST_F(TerminalWindow, ItsInstrumentMenuOpensTheDialogsAndSendsSleep)
{
    openWindow(0, 1, 19200, TypeBrillon6);
    // The hooks every window's link has in the program: the terminal's Connect goes through them.
    InstallLinkWindowHooks(0);
    TermulatorForm& t = TerminalFor(0);
    t.show();

    bool baudShown = false;
    // The handler has to be in place before the menu item is triggered. The dialog runs inside
    // trigger(), which returns only when the handler has closed it, so the flag can be checked
    // straight afterwards.
    test::whenOpen(QStringLiteral("BaudRateForm"), [&](QWidget* w) {
        baudShown = true;
        static_cast<QDialog*>(w)->reject();
    });
    Named<QAction>(t, "Baud_menu")->trigger();
    EXPECT_TRUE(baudShown);

    bool connectShown = false;
    test::whenOpen(QStringLiteral("ConnectForm"), [&](QWidget* w) {
        connectShown = true;
        auto* f = static_cast<ConnectForm*>(w);
        // The window is already connected, so the dialog must open naming its instrument instead
        // of " No Connection".
        EXPECT_EQ(f->StatusBox->text(), QStringLiteral(" Brillon-6 connected"));
        f->Cancel->click();
    });
    Named<QAction>(t, "Connect_menu")->trigger();
    EXPECT_TRUE(connectShown);

    Named<QAction>(t, "Sleep_menu")->trigger();
    // This is the whole queue, so it also shows that the two dialogs closed above left nothing to
    // be sent.
    EXPECT_EQ(LinkFor(0).OutgoingText, QByteArray("SLEEP\r"));
}

// A command given to a window that is not connected shows the connect dialog first; closing it
// leaves the command unsent.
TEST_F(TerminalWindow, ACommandToAnUnconnectedWindowShowsTheConnectDialog)
{
    // Slot 2 gets its hooks but no open port, which is what makes the command ask for a
    // connection.
    InstallLinkWindowHooks(2);
    bool shown = false;
    test::whenOpen(QStringLiteral("ConnectForm"), [&](QWidget* w) {
        shown = true;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Connect To Instrument"));
        static_cast<ConnectForm*>(w)->Cancel->click();
    });
    // The dialog opens and is closed within this call. False tells the caller that the command was
    // not sent.
    EXPECT_FALSE(SendInstCommand(InstCommand::Ver, 2, QString()));
    EXPECT_TRUE(shown);
    EXPECT_EQ(DialogResult, -1);
    EXPECT_TRUE(LinkFor(2).OutgoingText.isEmpty());
}

} // namespace
