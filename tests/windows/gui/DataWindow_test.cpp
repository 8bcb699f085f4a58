// The data window on the offscreen platform: its menus and captions, the layout of chart,
// channel panel and status bar, the Windows menu across windows, and closing.
#include "NamedChild.h"
#include "windows/gui/DataWindowFixture.h"
#include "TempSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/WindowPlacement.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"
#include "windows/gui/ChannelPanel.h"
#include "windows/gui/DataWindow.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::Named;
using qm::test::NamedList;

namespace {

// Opens real data windows through the fixture's open() and checks them from outside: a test finds
// actions, buttons and boxes by object name, triggers or reads them, and then looks at the
// widgets, the settings or windowManager(). Windows take slots from 0 in opening order, and the
// tests address them by that number. What the operator would be told is read from ui, and
// programEnds counts how often the program was ended. The hooks in dataWindowExtensions() outlive
// a single call, so the test that installs them also removes them.
class DataWindowTest : public test::DataWindowFixture {
protected:
    // Keeps the bar's order and the mnemonic ampersands, so comparing the list catches a moved
    // menu or a changed shortcut as well as a renamed one.
    static QStringList menuTitles(const QMenuBar* bar)
    {
        QStringList t;
        for (QAction* a : bar->actions())
            t << a->text();
        return t;
    }

};

TEST_F(DataWindowTest, OpensUnconnectedWithItsMenusAndButtons)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("No connection - Quillmark"));
    EXPECT_EQ(menuTitles(w->menuBar()), (QStringList{QStringLiteral("&File"), QStringLiteral("&Instrument"),
                                                      QStringLiteral("&Graph"), QStringLiteral("&Processing"),
                                                      QStringLiteral("&Window"),
                                                      QStringLiteral("&Help")}));
    EXPECT_EQ(Named<QAction>(*w, "Exit_Menu")->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(Named<QAction>(*w, "NewWindow_Menu")->text(), QStringLiteral("New &Window"));
    // Several actions share the name Arrange_menu, so each one is picked by its place in the list.
    EXPECT_EQ(NamedList<QAction>(*w, "Arrange_menu")[1]->text(), QStringLiteral("&Stack Graphs"));
    EXPECT_EQ(NamedList<QAction>(*w, "Arrange_menu")[3]->text(), QStringLiteral("Tile Graphs Top To Bottom"));
    EXPECT_EQ(Named<QToolButton>(*w, "Connect_Button")->toolTip(), QStringLiteral("Connect to instrument"));
    EXPECT_EQ(Named<QToolButton>(*w, "Start_Button")->toolTip(), QStringLiteral("Start Data Flow From Instrument"));
    // Unconnected: "No Connection", Start shown, no status bar, the instrument items off.
    EXPECT_EQ(Named<QLineEdit>(*w, "Status_Box")->text(), QStringLiteral("No Connection"));
    // isVisible() also needs every ancestor to be shown, so this holds only because open() has put
    // the window on screen.
    EXPECT_TRUE(Named<QToolButton>(*w, "Start_Button")->isVisible());
    EXPECT_FALSE(Named<QToolButton>(*w, "Stop_Button")->isVisible());
    EXPECT_FALSE(Named<QStatusBar>(*w, "StatusBar")->isVisible());
    EXPECT_FALSE(Named<QAction>(*w, "Disconnect_menu")->isEnabled());
    EXPECT_EQ(Named<QMenu>(*w, "Inst_menu")->title(), QStringLiteral("&Instrument"));
    EXPECT_FALSE(Named<QAction>(*w, "DoCalMenu")->isEnabled());
    EXPECT_FALSE(Named<QAction>(*w, "Baud_menu")->isEnabled());
    EXPECT_TRUE(w->serialTimerRunning());
    // Asserted rather than expected, because the next checks index entry 0 and must not run on an
    // empty list.
    ASSERT_EQ(NamedList<QAction>(*w, "AddWindows_menu").size(), 1);
    EXPECT_EQ(NamedList<QAction>(*w, "AddWindows_menu")[0]->text(), QStringLiteral("No connection"));
    EXPECT_TRUE(NamedList<QAction>(*w, "AddWindows_menu")[0]->isChecked());
}

TEST_F(DataWindowTest, TheChartTakesThePanelsRoomWhenThePanelCloses)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    // The geometry is read only after pending events have run, so that it belongs to this size and
    // not to the one the window opened with.
    w->resize(900, 700);
    QApplication::processEvents();
    const QWidget* client = w->centralWidget();
    const QFrame* graph = Named<QFrame>(*w, "Graph_Frame");
    const ChannelPanel* panel = Named<ChannelPanel>(*w, "Channel_Frame");
    QPushButton* openPanel = Named<QPushButton>(*w, "Channel_Open");
    const QLineEdit* calSource = Named<QLineEdit>(*w, "CalSourceBox");
    w->closeChannelView();
    EXPECT_EQ(graph->geometry(), QRect(0, 0, client->width(), client->height()));
    EXPECT_EQ(w->chartWidget()->width(), client->width());
    EXPECT_TRUE(openPanel->isVisible());
    // QRect::right() is left + width - 1, so a button flush with the edge of a frame 900 pixels
    // wide ends at 899.
    EXPECT_EQ(openPanel->geometry().right(), graph->width() - 1);
    // Remembered while the panel is closed, to be compared once it is open again.
    const int calRight = calSource->geometry().right();

    w->openChannelView();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(openPanel->isVisible());
    // Panel and chart meet without gap or overlap: if the frame's last column is 699, the panel's
    // first is 700.
    EXPECT_EQ(panel->geometry().left(), graph->geometry().right() + 1);
    EXPECT_EQ(panel->geometry().right(), client->width() - 1);
    EXPECT_EQ(panel->height(), graph->height());
    // A twip is 1/1440 inch, so at 96 dots per inch 1335 twips come to 89 pixels. This is a lower
    // bound; the panel may be wider.
    EXPECT_GE(panel->width(), TwipsToPixels(1335));
    // The calibration source keeps its distance from the right edge either way.
    EXPECT_EQ(calSource->geometry().right(), calRight);

    // The button row holds every command without squeezing one: what does not fit waits behind
    // the row's extension arrow.
    for (QWidget* b : {static_cast<QWidget*>(Named<QToolButton>(*w, "Connect_Button")),
                       static_cast<QWidget*>(Named<QToolButton>(*w, "Start_Button")),
                       static_cast<QWidget*>(Named<QLineEdit>(*w, "Status_Box"))})
        if (b->isVisible()) {
            // A widget moved behind the arrow is hidden and has no meaningful width in the row, so
            // only the visible ones are measured.
            EXPECT_GE(b->width(), b->minimumSizeHint().width());
        }

    // The panel's state is stored by its own buttons.
    Named<QToolButton>(*w, "Close_Channel")->click();
    // The state is stored as text, "0" for closed and "1" for open, and is already there when
    // click() returns.
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen")), QStringLiteral("0"));
    openPanel->click();
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen")), QStringLiteral("1"));
    EXPECT_TRUE(w->channelViewOpen());
}

TEST_F(DataWindowTest, TheWindowsMenuListsEveryWindowAndChoosesOne)
{
    DataWindow* a = open();
    DataWindow* b = open();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(NamedList<QAction>(*a, "AddWindows_menu").size(), 2);
    ASSERT_EQ(NamedList<QAction>(*b, "AddWindows_menu").size(), 2);
    // Both menus list both windows in slot order, and each checks the entry of its own window: the
    // first for a, the second for b.
    EXPECT_TRUE(NamedList<QAction>(*a, "AddWindows_menu")[0]->isChecked());
    EXPECT_FALSE(NamedList<QAction>(*a, "AddWindows_menu")[1]->isChecked());
    EXPECT_TRUE(NamedList<QAction>(*b, "AddWindows_menu")[1]->isChecked());
    // An entry's place in the list matches the slot it chooses, so entry 1 leaves slot 1 active
    // even when triggered from the window in slot 0.
    NamedList<QAction>(*a, "AddWindows_menu")[1]->trigger();
    EXPECT_EQ(windowManager().ActiveWindowIndex(), 1);
}

TEST_F(DataWindowTest, NewWindowSaysWhenSixAreOpen)
{
    DataWindow* first = open();
    // Starts at 1 because the first window is already open: 1 + 5 fills all six slots.
    for (int i = 1; i < 6; ++i)
        ASSERT_TRUE(open());
    Named<QAction>(*first, "NewWindow_Menu")->trigger();
    // Comparing the whole list proves that the message came exactly once and that nothing else was
    // reported.
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Can not open more data windows.")});
    EXPECT_EQ(windowManager().CountOpenWindows(), 6);
}

TEST_F(DataWindowTest, ClosingFreesTheSlotAndTheLastOneEndsTheProgram)
{
    DataWindow* a = open();
    DataWindow* b = open();
    ASSERT_TRUE(a && b);
    // Closing slot 0 does not renumber the other window: b stays in slot 1, its menu shrinks to
    // one entry, and the program goes on because a window is still open.
    Named<QAction>(*a, "CloseWindowMenu")->trigger();
    EXPECT_FALSE(windowManager().WindowInUse(0));
    EXPECT_EQ(programEnds, 0);
    ASSERT_EQ(NamedList<QAction>(*b, "AddWindows_menu").size(), 1);
    EXPECT_TRUE(b->close()); // the close box
    EXPECT_FALSE(windowManager().WindowInUse(1));
    EXPECT_EQ(programEnds, 1);
    EXPECT_TRUE(HasSetting(QStringLiteral("App"), QStringLiteral("Top 1")));
}

} // namespace

namespace {

TEST_F(DataWindowTest, InstrumentDialogsOpenThroughWhatTheProgramInstalled)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    // Nothing installed: the item and the terminal's command do nothing.
    QAction* samplingOptions = Named<QAction>(*w, "SamplingOptionsMenu");
    // Enabled by hand because the window is not connected and trigger() does nothing on a disabled
    // action; without this the test would pass without reaching the command.
    samplingOptions->setEnabled(true);
    samplingOptions->trigger();
    windowManager().runCommand(0, WindowCommand::SamplingOptions);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();

    QList<int> opened;
    // The hook receives the slot and the window to use as parent. It captures opened and w by
    // reference, so it must be removed before the test returns, or a later call would reach locals
    // that are gone.
    dataWindowExtensions().samplingOptions = [&](int slot, QWidget* parent) {
        opened << slot;
        EXPECT_EQ(parent, w);
    };
    samplingOptions->trigger();
    dataWindowExtensions().samplingOptions = {};
    EXPECT_EQ(opened, QList<int>{0});
    dataWindowExtensions().reset = [&](int slot, QWidget* parent) {
        opened << slot;
        EXPECT_EQ(parent, w);
    };
    // The terminal's Reset item reaches the same dialog through the window.
    windowManager().runCommand(0, WindowCommand::Reset);
    dataWindowExtensions().reset = {};
    // One 0 from each hook: both ways in passed the slot of the only window.
    EXPECT_EQ(opened, (QList<int>{0, 0}));
    EXPECT_TRUE(ui.errors().isEmpty());
}

} // namespace
