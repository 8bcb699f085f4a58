// The progress window tells the operation that opened it about its Stop, besides setting the
// shared DialogResult, and forgets the operation once the window is ended or replaced.
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/gui/ProgressForm.h"
#include "foundation/gui/QtInteraction.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

using namespace qm;

// Each case starts with a fresh interaction and window, so one stop is expected from each way of
// stopping and none can be carried over.
TEST(ProgressStop, EveryWayOfStoppingReachesTheOperation)
{
    struct Case {
        const char* how;
        std::function<void(ProgressForm&)> press;
    };
    // The three routes enter the window differently, by its button, by reject() and by close(),
    // yet must have the same effect: one call of the handler and a DialogResult of -1.
    const Case cases[] = {
        {"Stop", [](ProgressForm& f) { f.Cancel_Button->click(); }},
        {"Escape", [](ProgressForm& f) { f.reject(); }},
        {"close box", [](ProgressForm& f) { f.close(); }},
    };
    for (const Case& k : cases) {
        QtInteraction qt;
        Interaction& ui = qt;
        // DialogResult is shared and the case before left it at -1, so without this reset the
        // check below would pass whatever the window did.
        DialogResult = 1;
        int stops = 0;
        ui.progressBegin(QStringLiteral("Sending Calibration Data"), QString());
        ui.progressOnStop([&stops] { ++stops; });
        ProgressForm* form = qt.progressWindow();
        ASSERT_NE(form, nullptr) << k.how;
        k.press(*form);
        EXPECT_EQ(stops, 1) << k.how;
        EXPECT_EQ(DialogResult, -1) << k.how;
        EXPECT_TRUE(form->isVisible()) << k.how << ": the window stays for its caller to end";
        ui.progressEnd();
    }
}

TEST(ProgressStop, ANewWindowForgetsTheOperationOfTheLastOne)
{
    QtInteraction qt;
    Interaction& ui = qt;
    int first = 0;
    int second = 0;
    ui.progressBegin(QStringLiteral("One"), QString());
    ui.progressOnStop([&first] { ++first; });
    ui.progressEnd();
    ui.progressBegin(QStringLiteral("Two"), QString());
    // "Two" has no handler yet. This click would raise first to 1 if the handler of "One" had
    // outlived its window.
    qt.progressWindow()->Cancel_Button->click();
    EXPECT_EQ(first, 0) << "the first operation's window was ended";
    ui.progressOnStop([&second] { ++second; });
    qt.progressWindow()->Cancel_Button->click();
    EXPECT_EQ(second, 1);
    ui.progressEnd();
    // Without a progress window there is nothing to stop.
    ui.progressOnStop([&second] { ++second; });
    // Still 1 from the click in "Two": registering a handler does not run it.
    EXPECT_EQ(second, 1);
}

TEST(ProgressStop, TheScriptedOperatorPressesStopTheSameWay)
{
    ScriptedInteraction scripted;
    int stops = 0;
    scripted.progressBegin(QStringLiteral("One"), QString());
    scripted.progressOnStop([&stops] { ++stops; });
    scripted.pressStop();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(DialogResult, -1);
    scripted.progressEnd();
    scripted.pressStop();
    EXPECT_EQ(stops, 1) << "forgotten when the window ended";

    // Set before the window begins. The count goes on from 1: the first update leaves it there and
    // the second makes it 2, with no call of pressStop.
    scripted.stopAfterProgressUpdates(2);
    scripted.progressBegin(QStringLiteral("Two"), QString());
    scripted.progressOnStop([&stops] { ++stops; });
    scripted.progressSetValue(1);
    EXPECT_EQ(stops, 1);
    scripted.progressSetValue(2);
    EXPECT_EQ(stops, 2);
    scripted.progressEnd();
}
