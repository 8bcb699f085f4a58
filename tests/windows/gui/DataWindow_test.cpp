// The data window on the offscreen platform: its menus and captions, the layout of chart,
// channel panel and status bar, the Windows menu across windows, and closing.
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

namespace {

class DataWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        InstallDataWindows(windowManager());
        windowManager().endProgram = [this] { ++programEnds; };
    }
    void TearDown() override
    {
        windowManager().discardAll();
        windowManager().makeView = {};
        windowManager().endProgram = {};
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }

    DataWindow* open()
    {
        const int slot = windowManager().AllocateWindow();
        if (slot < 0)
            return nullptr;
        windowManager().showWindow(slot);
        return dynamic_cast<DataWindow*>(&windowManager().window(slot)->view());
    }

    static QStringList menuTitles(const QMenuBar* bar)
    {
        QStringList t;
        for (QAction* a : bar->actions())
            t << a->text();
        return t;
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    int programEnds = 0;
};

TEST_F(DataWindowTest, OpensUnconnectedWithItsMenusAndButtons)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("No connection - Quillmark"));
    EXPECT_EQ(menuTitles(w->menuBar()), (QStringList{QStringLiteral("&File"), QStringLiteral("&Instrument"),
                                                      QStringLiteral("&Graph"), QStringLiteral("&Window"),
                                                      QStringLiteral("&Help")}));
    EXPECT_EQ(w->Exit_Menu->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(w->NewWindow_Menu->text(), QStringLiteral("New &Window"));
    EXPECT_EQ(w->Arrange_menu[1]->text(), QStringLiteral("&Stack Graphs"));
    EXPECT_EQ(w->Arrange_menu[3]->text(), QStringLiteral("Tile Graphs Top To Bottom"));
    EXPECT_EQ(w->Connect_Button->toolTip(), QStringLiteral("Connect to instrument"));
    EXPECT_EQ(w->Start_Button->toolTip(), QStringLiteral("Start Data Flow From Instrument"));
    // Unconnected: "No Connection", Start shown, no status bar, the instrument items off.
    EXPECT_EQ(w->Status_Box->text(), QStringLiteral("No Connection"));
    EXPECT_TRUE(w->Start_Button->isVisible());
    EXPECT_FALSE(w->Stop_Button->isVisible());
    EXPECT_FALSE(w->StatusBar->isVisible());
    EXPECT_FALSE(w->Disconnect_menu->isEnabled());
    EXPECT_EQ(w->Inst_menu->title(), QStringLiteral("&Instrument"));
    EXPECT_FALSE(w->DoCalMenu->isEnabled());
    EXPECT_FALSE(w->Baud_menu->isEnabled());
    EXPECT_TRUE(w->serialTimerRunning());
    ASSERT_EQ(w->AddWindows_menu.size(), 1);
    EXPECT_EQ(w->AddWindows_menu[0]->text(), QStringLiteral("No connection"));
    EXPECT_TRUE(w->AddWindows_menu[0]->isChecked());
}

TEST_F(DataWindowTest, TheChartTakesThePanelsRoomWhenThePanelCloses)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    w->resize(900, 700);
    QApplication::processEvents();
    const QWidget* client = w->centralWidget();
    w->closeChannelView();
    EXPECT_EQ(w->Graph_Frame->geometry(), QRect(0, 0, client->width(), client->height()));
    EXPECT_EQ(w->chartWidget()->width(), client->width());
    EXPECT_TRUE(w->Channel_Open->isVisible());
    EXPECT_EQ(w->Channel_Open->geometry().right(), w->Graph_Frame->width() - 1);
    const int calRight = w->CalSourceBox->geometry().right();

    w->openChannelView();
    EXPECT_TRUE(w->Channel_Frame->isVisible());
    EXPECT_FALSE(w->Channel_Open->isVisible());
    EXPECT_EQ(w->Channel_Frame->geometry().left(), w->Graph_Frame->geometry().right() + 1);
    EXPECT_EQ(w->Channel_Frame->geometry().right(), client->width() - 1);
    EXPECT_EQ(w->Channel_Frame->height(), w->Graph_Frame->height());
    EXPECT_GE(w->Channel_Frame->width(), TwipsToPixels(1335));
    // The calibration source keeps its distance from the right edge either way.
    EXPECT_EQ(w->CalSourceBox->geometry().right(), calRight);

    // The button row holds every command without squeezing one: what does not fit waits behind
    // the row's extension arrow.
    for (QWidget* b : {static_cast<QWidget*>(w->Connect_Button), static_cast<QWidget*>(w->Start_Button),
                       static_cast<QWidget*>(w->Status_Box)})
        if (b->isVisible())
            EXPECT_GE(b->width(), b->minimumSizeHint().width());

    // The panel's state is stored by its own buttons.
    w->Close_Channel->click();
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen")), QStringLiteral("0"));
    w->Channel_Open->click();
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen")), QStringLiteral("1"));
    EXPECT_TRUE(w->channelViewOpen());
}

TEST_F(DataWindowTest, TheWindowsMenuListsEveryWindowAndChoosesOne)
{
    DataWindow* a = open();
    DataWindow* b = open();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->AddWindows_menu.size(), 2);
    ASSERT_EQ(b->AddWindows_menu.size(), 2);
    EXPECT_TRUE(a->AddWindows_menu[0]->isChecked());
    EXPECT_FALSE(a->AddWindows_menu[1]->isChecked());
    EXPECT_TRUE(b->AddWindows_menu[1]->isChecked());
    a->AddWindows_menu[1]->trigger();
    EXPECT_EQ(windowManager().ActiveWindowIndex(), 1);
}

TEST_F(DataWindowTest, NewWindowSaysWhenSixAreOpen)
{
    DataWindow* first = open();
    for (int i = 1; i < 6; ++i)
        ASSERT_TRUE(open());
    first->NewWindow_Menu->trigger();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Can not open more data windows.")});
    EXPECT_EQ(windowManager().CountOpenWindows(), 6);
}

TEST_F(DataWindowTest, ClosingFreesTheSlotAndTheLastOneEndsTheProgram)
{
    DataWindow* a = open();
    DataWindow* b = open();
    ASSERT_TRUE(a && b);
    a->CloseWindowMenu->trigger();
    EXPECT_FALSE(windowManager().WindowInUse(0));
    EXPECT_EQ(programEnds, 0);
    ASSERT_EQ(b->AddWindows_menu.size(), 1);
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
    // Nothing installed: the item says so and nothing else happens.
    w->SamplingOptionsMenu->setEnabled(true);
    w->SamplingOptionsMenu->trigger();
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors()[0], QStringLiteral("The sampling options dialog is not available yet in this version of Quillmark."));

    QList<int> opened;
    dataWindowExtensions().reset = [&](int slot, QWidget* parent) {
        opened << slot;
        EXPECT_EQ(parent, w);
    };
    // The terminal's Reset item reaches the same dialog through the window.
    windowManager().runCommand(0, WindowCommand::Reset);
    dataWindowExtensions().reset = {};
    EXPECT_EQ(opened, QList<int>{0});
    EXPECT_EQ(ui.errors().size(), 1);
}

} // namespace
