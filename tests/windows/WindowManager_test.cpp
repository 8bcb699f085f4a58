// The six data-window slots without widgets: allocation, loading, the Windows menu, the
// closing questions in their order, the end of the program with the last window, and Exit.
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/StoreCalibration.h"
#include "link/WindowLink.h"
#include "windows/LivePipeline.h"
#include "windows/WindowManager.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <map>

using namespace qm;

namespace {

// Records what the controller asked of its window.
class FakeView : public DataWindowView {
public:
    QString captionText;
    TwipsRect geometry{600, 600, 3000, 2000};
    bool normal = true;
    bool shown = false;
    bool timer = false;
    bool unloadedView = false;
    bool channelsOpen = false;
    bool noSigma = false;
    bool terminalShown = false;
    QString terminal;
    int keepOnScreenCalls = 0;
    int closeWindowCalls = 0;
    QList<WindowMenuEntry> menu;
    std::map<int, qint32> colours;
    QStringList log;
    DataWindowController* controller = nullptr;

    void setCaption(const QString& c) override { captionText = c; }
    QString caption() const override { return captionText; }
    TwipsRect geometryTwips() const override { return geometry; }
    void setGeometryTwips(const TwipsRect& r) override { geometry = r; }
    bool isNormalState() const override { return normal; }
    void setNormalState() override { normal = true; }
    void keepOnScreen() override { ++keepOnScreenCalls; }
    void showAndActivate() override
    {
        shown = true;
        log << QStringLiteral("show");
    }
    // As the window's close box does: the questions again, then the window goes.
    void closeWindow() override
    {
        ++closeWindowCalls;
        if (!controller->queryUnload())
            controller->unload();
    }
    void unload() override { unloadedView = true; }
    void startSerialTimer() override { timer = true; }
    void stopSerialTimer() override { timer = false; }
    void setTerminalCaption(const QString& c) override { terminal = c; }
    QString terminalCaption() const override { return terminal; }
    bool terminalVisible() const override { return terminalShown; }
    void setWindowMenu(const QList<WindowMenuEntry>& entries, bool) override { menu = entries; }
    void openChannelView() override { channelsOpen = true; }
    void closeChannelView() override { channelsOpen = false; }
    bool channelViewOpen() const override { return channelsOpen; }
    void setNoSigmaSelected(bool b) override { noSigma = b; }
    void setChannelColour(int row, qint32 c) override { colours[row] = c; }
    void setDroppedLinesText(const QString& t) override { droppedText = t; }
    void setBusy(bool b) override { busy = b; }
    QString droppedText;
    bool busy = false;
};

class WindowSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        lastCalFile_ = LastCalFile;
        LastCalFile.clear();
        setWaitClock(&clock);
        setSerialPortFactory(&ports);
        SetSerialDeviceLister([] { return QStringList{QStringLiteral("/dev/fakeA"), QStringLiteral("/dev/fakeB")}; });
        manager.screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        manager.makeView = [this](DataWindowController& w) {
            auto view = std::make_unique<FakeView>();
            FakeView* raw = view.get();
            raw->controller = &w;
            views[w.FormIndex] = std::move(view);
            return raw;
        };
        manager.endProgram = [this] { ++programEnds; };
    }

    void TearDown() override
    {
        manager.discardAll();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setSerialPortFactory(nullptr);
        SetSerialDeviceLister({});
        setWaitClock(nullptr);
        LastCalFile = lastCalFile_;
    }

    int open()
    {
        const int slot = manager.AllocateWindow();
        if (slot >= 0)
            manager.showWindow(slot);
        return slot;
    }
    FakeView& view(int slot) { return *views.at(slot); }

    // Connects the window's port to a fake instrument on "Com 1"/"Com 2".
    FakeSerialPort& connect(int slot, int port)
    {
        QString error;
        EXPECT_EQ(OpenPort(slot, port, 19200, error), 0) << error.toStdString();
        WindowRecord& rec = WindowRecords(slot);
        rec.PortNumber = static_cast<int16_t>(port);
        rec.Connected = -1;
        rec.InstType = 0;
        rec.State = 4;
        return static_cast<FakeSerialPort&>(LinkFor(slot).port());
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    FakeWaitClock clock;
    FakeSerialPortFactory ports;
    WindowManager manager;
    std::map<int, std::unique_ptr<FakeView>> views;
    int programEnds = 0;
    QString lastCalFile_;
};

TEST_F(WindowSlots, WindowsTakeTheFirstFreeSlotUpToSix)
{
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(open(), i);
    EXPECT_EQ(manager.CountOpenWindows(), 6);
    EXPECT_EQ(manager.AllocateWindow(), -1);

    // The menu item says so and changes nothing.
    EXPECT_EQ(manager.newWindowCommand(0), -1);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Can not open more data windows.")});
    EXPECT_EQ(manager.CountOpenWindows(), 6);

    // A freed slot is taken again, before any later one.
    manager.window(2)->closeWindowCommand();
    EXPECT_FALSE(manager.WindowInUse(2));
    EXPECT_EQ(manager.newWindowCommand(0), 2);
    EXPECT_EQ(manager.ActiveWindowIndex(), 2);
}

TEST_F(WindowSlots, LoadingResetsTheSlotRecordAndStartsTheTimer)
{
    WindowRecord& old = WindowRecords(0);
    old.InstType = 3;
    old.State = 3;
    old.Connected = -1;
    old.CalLoaded = -1;
    old.LogFiles[0].FileName = QStringLiteral("old.raw");
    old.LogFiles[1].FileNumber = 4;
    ASSERT_EQ(open(), 0);
    const WindowRecord& rec = WindowRecords(0);
    EXPECT_EQ(rec.InstType, 7);
    EXPECT_EQ(rec.State, 1);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.CalLoaded, 0);
    EXPECT_TRUE(rec.LogFiles[0].FileName.isEmpty());
    EXPECT_EQ(rec.LogFiles[1].FileNumber, 0);
    EXPECT_TRUE(view(0).timer);
    EXPECT_TRUE(view(0).shown);
    EXPECT_EQ(view(0).captionText, QStringLiteral("No connection - Quillmark"));
    EXPECT_EQ(view(0).terminal, QStringLiteral(" Terminal - Quillmark"));
    EXPECT_TRUE(LinkFor(0).fReportErrors);
}

TEST_F(WindowSlots, PositionsComeFromTheSlotsKeysOrTheScreen)
{
    // No stored place: the first window at (200, 200), 0.8 of the screen.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(view(0).geometry, (TwipsRect{200, 200, 15360, 11520}));
    EXPECT_EQ(view(0).keepOnScreenCalls, 1);
    // A second window 200 twips right of and below its own designed place.
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(view(1).geometry, (TwipsRect{800, 800, 15360, 11520}));
    // Stored keys "Top 2" ... with their blank.
    SaveSetting(QStringLiteral("App"), QStringLiteral("Top 2"), QStringLiteral("1500"));
    SaveSetting(QStringLiteral("App"), QStringLiteral("Left 2"), QStringLiteral("2500.5"));
    SaveSetting(QStringLiteral("App"), QStringLiteral("Height 2"), QStringLiteral("6000"));
    SaveSetting(QStringLiteral("App"), QStringLiteral("Width 2"), QStringLiteral("not a number"));
    ASSERT_EQ(open(), 2);
    EXPECT_EQ(view(2).geometry, (TwipsRect{2500, 1500, 0, 6000}));
}

TEST_F(WindowSlots, StoredChoicesOpenTheChannelPanelAndPickTheSigmaOption)
{
    // First run: no keys. The panel is closed, "No Sigma" is selected, colours are automatic.
    ASSERT_EQ(open(), 0);
    EXPECT_FALSE(view(0).channelsOpen);
    EXPECT_TRUE(view(0).noSigma);
    EXPECT_EQ(view(0).colours.size(), 8u);
    EXPECT_EQ(view(0).colours[7], kAutomaticColour);

    SaveSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen"), QStringLiteral("1"));
    SaveSetting(QStringLiteral("GraphDefaults"), QStringLiteral("Sigma"), QStringLiteral("False"));
    SaveSetting(QStringLiteral("GraphDefaults"), QStringLiteral("DataColor 3"), QStringLiteral("255"));
    ASSERT_EQ(open(), 1);
    EXPECT_TRUE(view(1).channelsOpen);
    EXPECT_FALSE(view(1).noSigma);
    EXPECT_EQ(view(1).colours[3], 255);
    EXPECT_EQ(view(1).colours[2], kAutomaticColour);
}

TEST_F(WindowSlots, AMissingLastCalibrationLeavesAClearedCalibration)
{
    WindowRecords(0).Cal = std::make_unique<CalibrationDataClass>();
    WindowRecords(0).Cal->SerialNum = QStringLiteral("left by an earlier window");
    LastCalFile = settings.folder() + QStringLiteral("/gone.cal");
    SaveSetting(QStringLiteral("App"), QStringLiteral("RecallLastCal"), QStringLiteral("1"));
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(manager.window(0)->CurrentCalFile.isEmpty());
    EXPECT_EQ(WindowRecords(0).CalLoaded, 0);
    EXPECT_TRUE(WindowRecords(0).Cal->SerialNum.isEmpty());
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(WindowSlots, WindowMenusListEveryWindowAndWhatIsAttached)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(open(), 2);
    manager.window(1)->closeWindowCommand();
    manager.window(2)->hasSpectrumWindow = true;
    view(2).terminalShown = true;
    connect(2, 2);
    WindowRecords(2).SerialNumber = QStringLiteral("BR6-7");
    manager.SetWindowCaption(2);

    for (int own : {0, 2}) {
        const QList<WindowMenuEntry>& m = view(own).menu;
        ASSERT_EQ(m.size(), 4) << own;
        EXPECT_EQ(m[0].caption, QStringLiteral("No connection"));
        EXPECT_EQ(m[0].tag, QStringLiteral(" 0"));
        EXPECT_EQ(m[0].checked, own == 0);
        EXPECT_EQ(m[1].caption, QStringLiteral("BR6-7"));
        EXPECT_EQ(m[1].checked, own == 2);
        EXPECT_EQ(m[2].caption, QStringLiteral("   Spectrum"));
        EXPECT_EQ(m[2].tag, QStringLiteral(" 2Spec"));
        EXPECT_EQ(m[3].caption, QStringLiteral("   Port 2 (BR6-7) Terminal"));
        EXPECT_EQ(m[3].tag, QStringLiteral(" 2Term"));
    }
    // A caption without the program name is listed whole.
    manager.window(0)->Caption = QStringLiteral("Odd");
    EXPECT_EQ(manager.windowMenuEntries(0)[0].caption, QStringLiteral("Odd"));

    view(0).log.clear();
    manager.SelectWindowFromWindowsMenu(QStringLiteral(" 0"));
    EXPECT_EQ(view(0).log, QStringList{QStringLiteral("show")});
    // A slot no longer in use does nothing.
    manager.SelectWindowFromWindowsMenu(QStringLiteral(" 1"));
    EXPECT_FALSE(manager.WindowInUse(1));
}

TEST_F(WindowSlots, ArrangingPlacesWindowsInSlotOrderWithRoomForSpectrumWindows)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(open(), 2);
    view(1).normal = false; // maximised
    manager.window(0)->hasSpectrumWindow = true;
    // Four windows tiled: two rows of two; slot 0's spectrum window takes the second place.
    manager.ArrangeWindows(ArrangeTile);
    EXPECT_EQ(view(0).geometry, (TwipsRect{60, 60, 9510, 7110}));
    EXPECT_EQ(view(1).geometry, (TwipsRect{60, 7230, 9510, 7110}));
    EXPECT_EQ(view(2).geometry, (TwipsRect{9630, 7230, 9510, 7110}));
    EXPECT_TRUE(view(1).normal);
    manager.window(0)->hasSpectrumWindow = false;
    manager.ArrangeWindows(ArrangeCascade);
    EXPECT_EQ(view(2).geometry, (TwipsRect{860, 860, 19200 - 920, 14400 - 920}));
}

TEST_F(WindowSlots, ClosingAsksInOrderAndAnyCancelKeepsTheWindow)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 1);
    FakeSerialPort& port = connect(0, 1);
    WindowRecord& rec = WindowRecords(0);
    rec.SerialNumber = QStringLiteral("BR6-9");
    rec.LogFiles[0].FileNumber = 3;
    rec.LogFiles[0].TempFile = QStringLiteral("/tmp/untitled1.raw");
    rec.LogFiles[1].FileNumber = 4;
    rec.LogFiles[1].TempFile = QStringLiteral("/tmp/untitled1.dat");
    rec.DataCollected = -1;
    manager.window(0)->calibration().Changed = 1;

    // Cancel at the recording question: nothing else is asked, nothing closed.
    ui.queueAnswer(-1);
    manager.window(0)->closeWindowCommand();
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral(
                                  "The graph contains unsaved data from Brillon-6 BR6-9.  Save the data before proceeding?")});
    EXPECT_TRUE(manager.WindowInUse(0));
    EXPECT_EQ(rec.LogFiles[0].FileNumber, 3);
    EXPECT_TRUE(port.isOpen());

    // "Yes" asks for the names; cancelling that dialog keeps the window and its recording.
    ui.clear();
    rec.LogFiles[1].Untitled = -1;
    ui.queueAnswer(1);
    manager.window(0)->closeWindowCommand();
    EXPECT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(rec.LogFiles[0].FileNumber, 3);
    EXPECT_TRUE(manager.WindowInUse(0));

    // "No" to saving, then "Cancel" at the calibration question keeps the window, with its
    // files closed.
    ui.clear();
    ui.queueAnswer(0);
    ui.queueAnswer(-1);
    manager.window(0)->closeWindowCommand();
    ASSERT_EQ(ui.questions().size(), 2);
    EXPECT_TRUE(ui.questions()[1].startsWith(QStringLiteral("The current calibration data have changed.")));
    EXPECT_EQ(rec.LogFiles[0].FileNumber, 0);
    EXPECT_TRUE(manager.WindowInUse(0));
    EXPECT_TRUE(port.isOpen());

    // "Don't Save", then the sleep offer's "Cancel": still open, still connected.
    ui.clear();
    ui.queueAnswer(0);
    ui.queueAnswer(-1);
    manager.window(0)->closeWindowCommand();
    ASSERT_EQ(ui.questions().size(), 2);
    EXPECT_EQ(ui.questions()[1], QStringLiteral("Put the Brillon-6 to sleep before disconnecting?"));
    EXPECT_TRUE(manager.WindowInUse(0));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(DialogResult, -1);
}

TEST_F(WindowSlots, TheLastWindowToCloseEndsTheProgram)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 1);
    view(1).normal = false;
    view(0).geometry = TwipsRect{1000, 2000, 9000, 7000};
    manager.window(0)->closeWindowCommand();
    EXPECT_TRUE(view(0).unloadedView);
    EXPECT_FALSE(view(0).timer);
    EXPECT_EQ(programEnds, 0);
    EXPECT_EQ(manager.ActiveWindowIndex(), 1);
    ASSERT_EQ(view(1).menu.size(), 1);
    EXPECT_EQ(Val(GetSetting(QStringLiteral("App"), QStringLiteral("Top 0"))), 2000);
    EXPECT_EQ(Val(GetSetting(QStringLiteral("App"), QStringLiteral("Left 0"))), 1000);
    EXPECT_EQ(Val(GetSetting(QStringLiteral("App"), QStringLiteral("Width 0"))), 9000);
    EXPECT_EQ(Val(GetSetting(QStringLiteral("App"), QStringLiteral("Height 0"))), 7000);

    // A maximised window keeps no position.
    manager.window(1)->closeWindowCommand();
    EXPECT_FALSE(HasSetting(QStringLiteral("App"), QStringLiteral("Top 1")));
    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(manager.CountOpenWindows(), 0);
}

TEST_F(WindowSlots, ExitStopsAtTheFirstCancelWithPreparedWindowsLeftOpen)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(open(), i);
    FakeSerialPort& first = connect(0, 1);
    connect(1, 2);
    WindowRecords(1).InstType = 3;
    // The first window is asked first (its instrument goes without sleep), the second is
    // brought forward and cancels; the third is never asked.
    ui.queueAnswer(0);
    ui.queueAnswer(-1);
    view(1).log.clear();
    manager.ExitCommand(0);
    EXPECT_EQ(ui.questions(), (QStringList{QStringLiteral("Put the Brillon-6 to sleep before disconnecting?"),
                                           QStringLiteral("Put the Merlin to sleep before disconnecting?")}));
    EXPECT_EQ(view(1).log, QStringList{QStringLiteral("show")});
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(manager.CountOpenWindows(), 3);
    EXPECT_EQ(programEnds, 0);

    // Every window prepared: the program ends without unloading them one by one.
    ui.clear();
    ui.queueAnswer(0);
    manager.ExitCommand(2);
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Put the Merlin to sleep before disconnecting?")});
    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(manager.CountOpenWindows(), 3);
}

} // namespace

namespace {

TEST_F(WindowSlots, TheConnectQuestionsNewWindowOpensOneOrSaysThatSixAreOpen)
{
    ASSERT_EQ(open(), 0);
    connect(0, 1);
    // "New Window": a new, unconnected window in the first free slot, which becomes active.
    ui.queueAnswer(0);
    manager.window(0)->connectCommand();
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_TRUE(ui.questions()[0].startsWith(QStringLiteral("There is already an active connection in this window.")));
    EXPECT_TRUE(manager.WindowInUse(1));
    EXPECT_EQ(manager.ActiveWindowIndex(), 1);
    EXPECT_EQ(WindowRecords(1).Connected, 0);
    EXPECT_TRUE(ui.errors().isEmpty());

    for (int i = 2; i < 6; ++i)
        ASSERT_EQ(open(), i);
    ui.clear();
    ui.queueAnswer(0);
    manager.window(0)->connectCommand();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Can not open more data windows.")});
    EXPECT_EQ(manager.CountOpenWindows(), 6);
    EXPECT_TRUE(LinkFor(0).portOpen());
}

} // namespace

namespace {

TEST_F(WindowSlots, ANewWindowInAUsedSlotStartsWithoutTheLinesItsQueuesDroppedBefore)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 1);
    // The earlier window of slot 0 lost lines to its full queues.
    for (int i = 0; i < 1200; ++i) {
        LinkFor(0).dataQueue.Add(QStringLiteral("*D0001"));
        LinkFor(0).terminalQueue.Add(QStringLiteral("line"));
    }
    ASSERT_GT(LinkFor(0).dataQueue.dropped(), 0);
    manager.window(0)->closeWindowCommand();
    ASSERT_FALSE(manager.WindowInUse(0));

    ASSERT_EQ(open(), 0);
    EXPECT_EQ(LinkFor(0).dataQueue.dropped(), 0);
    EXPECT_EQ(LinkFor(0).terminalQueue.dropped(), 0);
    manager.window(0)->pipeline().processDataLines();
    EXPECT_EQ(view(0).droppedText, QString());
}

// The port outlives the window in its slot; what it dropped is the earlier window's.
TEST_F(WindowSlots, ANewWindowInAUsedSlotStartsWithoutTheBytesItsPortDroppedBefore)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 1);
    FakeSerialPort& port = connect(0, 1);
    port.overrun(5000);
    manager.window(0)->pipeline().processDataLines();
    EXPECT_EQ(view(0).droppedText, QStringLiteral("5000 bytes of serial input lost: the port's buffer was full"));
    // The instrument went away; the port stays the link's.
    port.close();
    WindowRecords(0).Connected = 0;
    manager.window(0)->closeWindowCommand();
    ASSERT_FALSE(manager.WindowInUse(0));

    ASSERT_EQ(open(), 0);
    EXPECT_EQ(LinkFor(0).droppedInput(), 0);
    manager.window(0)->pipeline().processDataLines();
    EXPECT_EQ(view(0).droppedText, QString());
}

TEST_F(WindowSlots, TheTerminalsFileItemsFollowItsDataWindow)
{
    ASSERT_EQ(open(), 0);
    manager.window(0)->updateWindowState(true);
    EXPECT_TRUE(manager.fileMenuEnabled(0));
    EXPECT_TRUE(manager.closeFileEnabled(0));
    // A cast download disables the data window's File menu, and so the terminal's.
    WindowRecords(0).Downloading = -1;
    manager.window(0)->updateWindowState(true);
    EXPECT_FALSE(manager.window(0)->stateView().fileMenuEnabled);
    EXPECT_FALSE(manager.fileMenuEnabled(0));
    WindowRecords(0).Downloading = 0;
    manager.window(0)->updateWindowState(true);
    EXPECT_TRUE(manager.fileMenuEnabled(0));
    // A slot without a window has nothing to offer.
    EXPECT_FALSE(manager.fileMenuEnabled(3));
    EXPECT_FALSE(manager.closeFileEnabled(3));
}

TEST_F(WindowSlots, AWindowWaitingForItsInstrumentToSleepStaysOpenAndAsksOnce)
{
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(open(), 1);
    FakeSerialPort& port = connect(0, 1);
    // The operator clicks the close box, uses the menu's Disconnect and Exit in the other
    // window while the window waits for its instrument to confirm the sleep command.
    bool interrupted = false;
    QByteArray outgoing;
    clock.onYield = [&](qint64) {
        if (interrupted)
            return;
        interrupted = true;
        EXPECT_TRUE(view(0).busy);
        manager.window(0)->closeWindowCommand();
        manager.window(0)->disconnectCommand();
        manager.ExitCommand(1);
        outgoing = LinkFor(0).OutgoingText;
    };
    ui.queueAnswer(1); // put it to sleep
    ui.queueAnswer(1); // disconnect anyway
    manager.window(0)->disconnectCommand();
    clock.onYield = {};

    EXPECT_TRUE(interrupted);
    EXPECT_EQ(ui.questions(), (QStringList{QStringLiteral("Put the Brillon-6 to sleep before disconnecting?"),
                                           QStringLiteral("The instrument did not confirm the sleep command.  Disconnect anyway?")}));
    EXPECT_EQ(outgoing, QByteArray("SLEEP\r")); // one sleep command, not a second that wakes it
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(view(0).busy);
    EXPECT_TRUE(manager.WindowInUse(0));
    EXPECT_EQ(programEnds, 0);

    // Once the wait is over the window closes as usual.
    ui.clear();
    manager.window(0)->closeWindowCommand();
    EXPECT_FALSE(manager.WindowInUse(0));
    EXPECT_TRUE(ui.questions().isEmpty());
}

// The calibration store runs on the window's line below the close box's handler: the window
// tells it to stop and stays until it has, instead of closing the port under it.
TEST_F(WindowSlots, AWindowStoringACalibrationStaysOpenUntilTheStoreHasStopped)
{
    ASSERT_EQ(open(), 0);
    FakeSerialPort& port = connect(0, 1);
    WindowRecords(0).InstType = TypeBrillon4;
    CalibrationDataClass cal;
    cal.DeviceType = TypeBrillon4;
    cal.SerialNum = QStringLiteral("BR4-0101");
    cal.CalTime = QDateTime(QDate(2005, 3, 15), QTime(14, 30), QTimeZone::utc());

    int closeClicks = 0;
    bool stayedOpen = false;
    clock.onYield = [&](qint64) {
        if (closeClicks > 0)
            return;
        ++closeClicks;
        view(0).closeWindow(); // the close box, while the store waits for the instrument
        stayedOpen = manager.WindowInUse(0) && port.isOpen();
    };
    ui.queueAnswer(1); // store it
    EXPECT_FALSE(SendToBR(0, cal));
    clock.onYield = {};

    EXPECT_EQ(closeClicks, 1);
    EXPECT_TRUE(stayedOpen);
    EXPECT_LT(clock.nowMs(), 10000) << "the store stopped at its next check, not at its time limit";
    EXPECT_FALSE(LinkFor(0).owner().busy()) << "no store holds the line once it has stopped";
    EXPECT_TRUE(manager.WindowInUse(0));
}

} // namespace
