// Where the data window and its terminal open, and the desktop's keys of the data window's
// standard commands. The offscreen platform frames every window (two pixels each side); the
// same tests run under a real window manager (openbox under Xvfb) when the build machine has
// one, where the frame is a title bar and borders that the window manager adds after showing.
#include "NamedChild.h"
#include "TempSettings.h"
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/AboutBox.h"
#include "foundation/gui/Accelerators.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/WindowLink.h"
#include "link/gui/LinkWindows.h"
#include "link/gui/TermulatorForm.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QAction>
#include "windows/gui/DataWindowFixture.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::Named;

namespace {

using test::frameOf;
using test::outer;
using test::waitForFrame;

QRect screenOf(const QWidget* w)
{
    return (w->screen() ? w->screen() : QGuiApplication::primaryScreen())->availableGeometry();
}

class WindowPlacesTest : public test::DataWindowFixture {
protected:
    DataWindow* open() { return DataWindowFixture::open(true); }

    // Top, Left, Height and Width of a slot, as numbers.
    static QList<double> storedPlace(int slot)
    {
        QList<double> out;
        for (const char* key : {"Top", "Left", "Height", "Width"})
            out << Val(GetSetting(QStringLiteral("App"), QLatin1String(key) + QStringLiteral(" %1").arg(slot)));
        return out;
    }

};

TEST_F(WindowPlacesTest, TheDataWindowComesBackExactlyWhereItWasOverTenStarts)
{
    QRect first;
    QList<double> stored;
    for (int start = 0; start < 10; ++start) {
        DataWindow* w = open();
        ASSERT_TRUE(w);
        ASSERT_FALSE(frameOf(w).isNull()) << "the window has a frame around its client area";
        if (start == 0) {
            first = outer(w);
        } else {
            // The window manager may answer a moment later; what it settles on is compared.
            QTest::qWaitFor([&] { return outer(w) == first; }, 2000);
            EXPECT_EQ(outer(w), first) << "start " << start;
        }
        EXPECT_TRUE(screenOf(w).contains(outer(w))) << "start " << start;
        Named<QAction>(*w, "CloseWindowMenu")->trigger();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(windowManager().CountOpenWindows(), 0);
        if (start == 0)
            stored = storedPlace(0);
        else
            EXPECT_EQ(storedPlace(0), stored) << "start " << start;
    }
    // What is stored is the outer window, frame included, in twips.
    EXPECT_EQ(stored, (QList<double>{first.top() * 15.0, first.left() * 15.0, first.height() * 15.0, first.width() * 15.0}));
    EXPECT_EQ(programEnds, 10);
}

TEST_F(WindowPlacesTest, AStoredPlaceComesBackWithItsFrameAndOnTheScreen)
{
    DataWindow* probe = open();
    ASSERT_TRUE(probe);
    const QRect screen = screenOf(probe);
    Named<QAction>(*probe, "CloseWindowMenu")->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    struct Case {
        QRect stored; // pixels; kept in twips
        QRect expected;
        const char* what;
    } cases[] = {
        {QRect(screen.left() + 40, screen.top() + 30, 500, 400), QRect(screen.left() + 40, screen.top() + 30, 500, 400),
         "on the screen: exactly"},
        {QRect(screen.left() + screen.width() - 200, screen.top() + screen.height() - 100, 500, 400),
         QRect(screen.left() + screen.width() - 500, screen.top() + screen.height() - 400, 500, 400),
         "partly below and right of the screen: moved wholly onto it"},
        {QRect(screen.left() - 3000, screen.top() - 50, 500, 400), QRect(screen.left(), screen.top(), 500, 400),
         "on a screen since unplugged"},
    };
    for (const Case& c : cases) {
        for (const auto& [key, value] : {std::pair{"Top", c.stored.top()}, std::pair{"Left", c.stored.left()},
                                         std::pair{"Height", c.stored.height()}, std::pair{"Width", c.stored.width()}})
            SaveSetting(QStringLiteral("App"), QLatin1String(key) + QStringLiteral(" 0"), QString::number(value * 15));
        DataWindow* w = open();
        ASSERT_TRUE(w);
        QTest::qWaitFor([&] { return outer(w) == c.expected; }, 2000);
        EXPECT_EQ(outer(w), c.expected) << c.what;
        Named<QAction>(*w, "CloseWindowMenu")->trigger();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowPlacesTest, TheTerminalOpensWhollyOnTheScreenClearOfTheMenus)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    w->activateWindow();
    QTest::qWaitForWindowActive(w, 2000);
    Named<QAction>(*w, "Terminal_menu")->trigger();
    TermulatorForm* t = ExistingTerminal(w->controller()->FormIndex);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->isVisible());
    waitForFrame(t);
    const QRect screen = screenOf(w);
    QTest::qWaitFor([&] { return screen.contains(outer(t)); }, 2000);
    EXPECT_TRUE(screen.contains(outer(t))) << outer(t).x() << "," << outer(t).y() << " "
                                                     << outer(t).width() << "x" << outer(t).height();
    // The data window's title and menu bar stay in sight.
    const QRect menus(outer(w).topLeft(), QPoint(outer(w).right(),
                                                           w->menuBar()->mapToGlobal(QPoint(0, w->menuBar()->height())).y()));
    EXPECT_FALSE(outer(t).intersects(menus));
    t->hide();
}

TEST_F(WindowPlacesTest, TheAboutBoxOpensBelowAndRightOfTheDataWindowsCornerClearOfItsMenus)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    const QRect screen = screenOf(w);
    // 1700 twips below and 2000 twips right of the window's corner, frame included.
    const QPoint offset(TwipsToPixels(2000), TwipsToPixels(1700));
    // Where the box fits, and where it would reach past the screen's lower right.
    for (const QPoint corner : {QPoint(screen.left() + 60, screen.top() + 50),
                                QPoint(screen.right() - 300, screen.bottom() - 200)}) {
        MoveOuter(w, corner);
        QTest::qWaitFor([&] { return outer(w).topLeft() == KeepOnScreens(outer(w), {screen}).topLeft(); }, 2000);
        const QPoint expected = outer(w).topLeft() + offset;
        Named<QAction>(*w, "About_menu")->trigger();
        AboutOrvik* box = AboutOrvik::current();
        ASSERT_TRUE(box);
        waitForFrame(box);
        const QRect held = KeepOnScreens(QRect(expected, outer(box).size()), {screen});
        QTest::qWaitFor([&] { return outer(box) == held; }, 2000);
        EXPECT_EQ(outer(box), held) << "data window at " << outer(w).x() << "," << outer(w).y() << ", box at "
                                    << outer(box).x() << "," << outer(box).y();
        EXPECT_TRUE(screen.contains(outer(box)));
        if (held.topLeft() == expected) {
            // The data window's title, menu bar and tool bar stay in sight.
            int barsBottom = w->menuBar()->mapToGlobal(QPoint(0, w->menuBar()->height())).y();
            for (const QToolBar* bar : w->findChildren<QToolBar*>())
                if (bar->isVisible())
                    barsBottom = std::max(barsBottom, bar->mapToGlobal(QPoint(0, bar->height())).y());
            EXPECT_GT(outer(box).top(), barsBottom);
        }
        AboutOrvik::unload();
    }
}

TEST_F(WindowPlacesTest, TheDesktopsKeysRunTheStandardCommands)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    QAction* save = Named<QAction>(*w, "SaveFileItem");
    QAction* closeWindow = Named<QAction>(*w, "CloseWindowMenu");
    QAction* manual = Named<QAction>(*w, "UsersManualItem");
    struct Case {
        QKeySequence::StandardKey key;
        QAction* item;
    } cases[] = {
        {QKeySequence::Open, Named<QAction>(*w, "Open_File_menu")}, {QKeySequence::Save, save},
        {QKeySequence::SaveAs, Named<QAction>(*w, "SaveAsItem")},   {QKeySequence::Print, Named<QAction>(*w, "Print_menu")},
        {QKeySequence::HelpContents, manual},                       {QKeySequence::Close, closeWindow},
        {QKeySequence::Quit, Named<QAction>(*w, "Exit_Menu")},
    };
    for (const Case& c : cases) {
        const QList<QKeySequence> keys = StandardKeys(c.key);
        ASSERT_FALSE(keys.isEmpty());
        EXPECT_EQ(c.item->shortcuts(), keys) << c.item->text().toStdString();
        // The caption keeps its access letter beside the key.
        if (c.item != save && c.item != closeWindow && c.item != manual) {
            EXPECT_TRUE(c.item->text().contains(QLatin1Char('&'))) << c.item->text().toStdString();
        }
    }

    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 2000));
    // Pressed on the chart, as the operator's keys usually are.
    QWidget* target = w->chartWidget();
    auto press = [&](QKeySequence::StandardKey key) {
        QTest::keySequence(target, StandardKeys(key).first());
        QCoreApplication::processEvents();
    };

    // Open asks for a data file, as the item does (none is picked here).
    const qsizetype before = ui.events().size();
    press(QKeySequence::Open);
    ASSERT_GT(ui.events().size(), before);
    EXPECT_EQ(ui.events()[before].kind, ScriptedInteraction::Kind::OpenFile);
    EXPECT_TRUE(ui.errors().isEmpty());
    // Printing waits for something to print: the window shows no data yet.
    press(QKeySequence::Print);
    EXPECT_TRUE(ui.errors().isEmpty());
    // The manual is looked for in the help folder (here a program folder without one).
    QTemporaryDir programFolder;
    SaveSetting(QStringLiteral("App"), QStringLiteral("Path"), programFolder.path());
    press(QKeySequence::HelpContents);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().last().contains(QStringLiteral("\"Manual.pdf\""))) << ui.errors().last().toStdString();

    // Every item's key triggers that item, and only while the item can be chosen.
    for (const Case& c : cases) {
        if (c.item == Named<QAction>(*w, "CloseWindowMenu") || c.item == Named<QAction>(*w, "Exit_Menu"))
            continue;
        QSignalSpy spy(c.item, &QAction::triggered);
        c.item->setEnabled(true);
        press(c.key);
        EXPECT_EQ(spy.count(), 1) << c.item->text().toStdString();
        c.item->setEnabled(false);
        press(c.key);
        EXPECT_EQ(spy.count(), 1) << c.item->text().toStdString() << " disabled";
        c.item->setEnabled(true);
    }
    // While its menu is off (a download runs), the File menu's keys do nothing.
    Named<QMenu>(*w, "File_menu")->menuAction()->setEnabled(false);
    {
        QSignalSpy spy(Named<QAction>(*w, "Open_File_menu"), &QAction::triggered);
        press(QKeySequence::Open);
        EXPECT_EQ(spy.count(), 0);
    }
    Named<QMenu>(*w, "File_menu")->menuAction()->setEnabled(true);

    const int errors = ui.errors().size();
    press(QKeySequence::Close);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windowManager().CountOpenWindows(), 0) << "Close closes the window";
    EXPECT_EQ(ui.errors().size(), errors);
    EXPECT_EQ(programEnds, 1);
}

TEST_F(WindowPlacesTest, QuitEndsTheProgram)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindow* second = open();
    ASSERT_TRUE(second);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 2000));
    QTest::keySequence(w->chartWidget(), StandardKeys(QKeySequence::Quit).first());
    QCoreApplication::processEvents();
    EXPECT_EQ(programEnds, 1);
}

} // namespace
