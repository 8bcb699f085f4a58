// The state display worked out from a window record and a clock the test moves: texts, the
// shown button, captions, available commands, the STOP hold, the change to "No Data" after a
// silence, and the lock while a cast download runs.
#include "windows/StateDisplay.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qm;

namespace state_display_test {

constexpr double kDay = 86400.0;
constexpr double kStart = 45000.5; // any day count

class StateDisplayTest : public ::testing::Test {
protected:
    double now = kStart;
    StateDisplay display{[this] { return now; }};
    WindowRecord rec;
    StateDisplayInputs open{true, true};

    void SetUp() override
    {
        rec.Connected = -1;
        rec.LastActivityTime = kStart;
        rec.CommandTime = kStart;
    }
    void after(double seconds) { now = kStart + seconds / kDay; }
    const WindowStateView& v() const { return display.view(); }
    bool update(bool force = false) { return display.update(rec, open, force); }
};

struct StateRow {
    int32_t state;
    int countdown;
    const char* text;
    bool startShown;      // Start (else Stop) is the visible button
    const char* caption;  // of the Start/Stop item
    bool items;           // Sampling options, Set date/time, Get data, Change baud rate
    bool buttons;         // Start and Stop enabled at the end
    bool startStopItem;   // the Start/Stop item enabled
    const char* sleep;    // caption of the Sleep/Wake item
    bool live;            // status-bar panels 2-5 enabled
    const char* after12s; // the text once 12 s passed without activity
};

// Every state drawn with the port open after the window showed "Stopped" (so that what a state
// leaves as it was shows as the "Stopped" window had it: items enabled, Start shown, its text).
// A cast download is running in state 7, as it is whenever the instrument's records set it.
const std::vector<StateRow> kRows = {
    {0, 0, "unknown", true, "Start", true, true, true, "Sleep", false, "No Data"},
    {1, 0, "No Connection", true, "Start", true, true, true, "Sleep", false, "No Connection"},
    {2, 12, "Starting: 12 s", false, "Stop", true, true, true, "Sleep", false, "No Data"},
    {2, -3, "Starting:-3 s", false, "Stop", true, true, true, "Sleep", false, "No Data"},
    {3, 0, "Sampling", false, "Stop", true, true, true, "Sleep", true, "No Data"},
    {4, 0, "Stopped", true, "Start", true, true, true, "Sleep", false, "No Data"},
    {5, 0, "Sleeping", true, "Start", false, false, false, "Wake", false, "Sleeping"},
    {6, 0, "Waking", true, "Start", true, true, true, "Sleep", false, "No Data"},
    {7, 0, "Downloading", true, "Start", true, false, true, "Sleep", false, "No Data"},
    {8, 0, "Pending", true, "Start", true, true, false, "Sleep", false, "No Data"},
    {9, 0, "Pending", true, "Start", true, true, false, "Sleep", false, "No Data"},
    {10, 0, "Pending", true, "Start", true, true, false, "Sleep", false, "No Data"},
    {11, 0, "No Data", true, "Start", true, true, true, "Sleep", false, "No Data"},
    {12, 0, "Open Shutter", true, "Start", true, true, true, "Sleep", false, "No Data"},
    {13, 0, "Close Shutter", true, "Start", true, true, true, "Sleep", false, "No Data"},
    {14, 0, "Stopped", true, "Start", true, true, true, "Sleep", false, "No Data"},
};

TEST_F(StateDisplayTest, EveryStateShowsItsTextButtonsItemsAndTurnsIntoNoDataAfterElevenSilentSeconds)
{
    for (const StateRow& row : kRows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << " countdown " << row.countdown);
        StateDisplay d([this] { return now; });
        WindowRecord r;
        r.Connected = -1;
        r.LastActivityTime = kStart;
        r.CommandTime = kStart;
        now = kStart;
        r.State = StateStopped;
        ASSERT_TRUE(d.update(r, open, true));

        r.State = row.state;
        r.StartCountdown = static_cast<int16_t>(row.countdown);
        r.Downloading = row.state == StateDownloading ? -1 : 0;
        after(1);
        // A change of state redraws by itself; "Stopped" again needs the forced redraw.
        EXPECT_TRUE(d.update(r, open, row.state == StateStopped));
        const WindowStateView& w = d.view();
        EXPECT_EQ(w.statusText, QString::fromLatin1(row.text));
        EXPECT_EQ(w.startButtonVisible, row.startShown);
        EXPECT_EQ(w.stopButtonVisible, !row.startShown);
        EXPECT_EQ(w.startStopCaption, QString::fromLatin1(row.caption));
        EXPECT_EQ(w.samplingOptionsEnabled, row.items);
        EXPECT_EQ(w.dateTimeEnabled, row.items);
        EXPECT_EQ(w.transferEnabled, row.items);
        EXPECT_EQ(w.baudEnabled, row.items);
        EXPECT_EQ(w.startButtonEnabled, row.buttons);
        EXPECT_EQ(w.stopButtonEnabled, row.buttons);
        EXPECT_EQ(w.startStopEnabled, row.startStopItem);
        EXPECT_EQ(w.sleepCaption, QString::fromLatin1(row.sleep));
        EXPECT_EQ(w.livePanelsEnabled, row.live);
        // With the port open these follow it, whatever the state.
        EXPECT_TRUE(w.sleepEnabled);
        EXPECT_TRUE(w.disconnectEnabled);
        EXPECT_TRUE(w.instStatusEnabled);
        EXPECT_TRUE(w.statusBarVisible);
        EXPECT_EQ(r.ShownState, row.state);

        // Still within 11 s of the last activity: nothing changes.
        after(10.5);
        d.update(r, open, false);
        EXPECT_EQ(r.State, row.state);

        after(12);
        d.update(r, open, false);
        EXPECT_EQ(d.view().statusText, QString::fromLatin1(row.after12s));
    }
}

TEST_F(StateDisplayTest, AnUnchangedStateIsNotRedrawnUnlessForcedOrCountingDown)
{
    rec.State = StateStopped;
    EXPECT_TRUE(update(true));
    EXPECT_FALSE(update(false));
    EXPECT_TRUE(update(true)); // forced: everything is set again

    rec.State = StateStarting;
    rec.StartCountdown = 5;
    EXPECT_TRUE(update(false));
    rec.StartCountdown = 4;
    EXPECT_TRUE(update(false)); // the countdown follows without a change of state
    EXPECT_EQ(v().statusText, QStringLiteral("Starting: 4 s"));
}

TEST_F(StateDisplayTest, AStopStaysPendingForFourSecondsWhileRecordsStillArrive)
{
    rec.State = StateSampling;
    update(true);
    rec.State = StateStopPending; // the command sender marks the STOP
    rec.CommandTime = kStart;
    update(true);
    EXPECT_EQ(v().statusText, QStringLiteral("Pending"));
    EXPECT_TRUE(v().startButtonEnabled); // the buttons stay usable, the menu item does not
    EXPECT_FALSE(v().startStopEnabled);

    // Records keep arriving (each one sets "Sampling" and counts as activity).
    rec.State = StateSampling;
    after(3.9);
    rec.LastActivityTime = now;
    EXPECT_FALSE(update(false));
    EXPECT_FALSE(update(true)); // the hold wins over a forced redraw too
    EXPECT_EQ(v().statusText, QStringLiteral("Pending"));
    EXPECT_EQ(rec.ShownState, StateStopPending);

    after(4.1);
    rec.LastActivityTime = now;
    EXPECT_TRUE(update(false));
    EXPECT_EQ(v().statusText, QStringLiteral("Sampling"));
    EXPECT_TRUE(v().stopButtonVisible);
    EXPECT_TRUE(v().stopButtonEnabled);
}

TEST_F(StateDisplayTest, AStopIsReplacedAtOnceByAnyStateButSampling)
{
    rec.State = StateStopPending;
    update(true);
    rec.State = StateStopped;
    after(0.5);
    EXPECT_TRUE(update(false));
    EXPECT_EQ(v().statusText, QStringLiteral("Stopped"));
}

TEST_F(StateDisplayTest, AnUnansweredStartStaysPendingThenShowsNoData)
{
    rec.State = StateStartPending;
    update(true);
    // An instrument message sets "Stopped" meanwhile: the START still shows as pending.
    rec.State = StateStopped;
    after(10.9);
    EXPECT_FALSE(update(false));
    EXPECT_EQ(v().statusText, QStringLiteral("Pending"));

    after(11.1);
    EXPECT_TRUE(update(false));
    EXPECT_EQ(rec.State, StateNoData);
    EXPECT_EQ(v().statusText, QStringLiteral("No Data"));
}

TEST_F(StateDisplayTest, AStartAnsweredByRecordsShowsSamplingAtTheNextTick)
{
    rec.State = StateStartPending;
    update(true);
    rec.State = StateSampling;
    after(0.05);
    EXPECT_TRUE(update(false));
    EXPECT_EQ(v().statusText, QStringLiteral("Sampling"));
    EXPECT_EQ(v().startStopCaption, QStringLiteral("Stop"));
}

// The download lock follows the window's own flag: the state leaves "Downloading" during a
// download ("Stopped" before the first record, "No Data" after a silence) and must not hand
// back Connect, Start, the menus and the instrument dialogs.
TEST_F(StateDisplayTest, ACastDownloadKeepsTheWindowLockedWhateverTheStateShows)
{
    struct Row {
        int32_t state;
        double seconds;
        const char* text;
    };
    const Row rows[] = {{StateStopped, 0.5, "Stopped"},
                        {StateDownloading, 1, "Downloading"},
                        {StateDownloading, 12, "No Data"}};
    rec.Downloading = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        rec.State = row.state;
        after(row.seconds);
        update(true);
        EXPECT_EQ(v().statusText, QString::fromLatin1(row.text));
        EXPECT_FALSE(v().connectButtonEnabled);
        EXPECT_FALSE(v().fileMenuEnabled);
        EXPECT_FALSE(v().instMenuEnabled);
        EXPECT_FALSE(v().graphMenuEnabled);
        EXPECT_FALSE(v().helpMenuEnabled);
        EXPECT_FALSE(v().startButtonEnabled);
        EXPECT_FALSE(v().stopButtonEnabled);
    }

    // The download ends: it clears its flag and sets "Stopped".
    rec.Downloading = 0;
    rec.State = StateStopped;
    rec.LastActivityTime = now;
    update(false);
    EXPECT_TRUE(v().connectButtonEnabled);
    EXPECT_TRUE(v().fileMenuEnabled);
    EXPECT_TRUE(v().instMenuEnabled);
    EXPECT_TRUE(v().startButtonEnabled);
}

TEST_F(StateDisplayTest, AClosedPortDisablesTheInstrumentItemsInEveryState)
{
    const StateDisplayInputs closed{false, true};
    for (int32_t state : {StateNoConnection, StateStopped, StateSampling}) {
        SCOPED_TRACE(state);
        rec.State = state;
        rec.Connected = 0;
        display.update(rec, closed, true);
        EXPECT_FALSE(v().samplingOptionsEnabled);
        EXPECT_FALSE(v().dateTimeEnabled);
        EXPECT_FALSE(v().transferEnabled);
        EXPECT_FALSE(v().baudEnabled);
        EXPECT_FALSE(v().startStopEnabled);
        EXPECT_FALSE(v().sleepEnabled);
        EXPECT_FALSE(v().disconnectEnabled);
        EXPECT_FALSE(v().instStatusEnabled);
        EXPECT_FALSE(v().statusBarVisible);
        // The buttons themselves stay usable: Start connects first.
        EXPECT_TRUE(v().startButtonEnabled);
    }
}

TEST_F(StateDisplayTest, SavingNeedsReceivedDataAndAVisibleChartOnEveryCall)
{
    rec.State = StateStopped;
    update(true);
    EXPECT_FALSE(v().saveEnabled);
    rec.DataCollected = -1;
    EXPECT_FALSE(update(false)); // nothing else to redraw, but Save follows
    EXPECT_TRUE(v().saveEnabled);
    display.update(rec, StateDisplayInputs{true, false}, false);
    EXPECT_FALSE(v().saveEnabled);
}

} // namespace state_display_test
