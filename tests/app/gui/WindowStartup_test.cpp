// The windowed start: the first data window in slot 0, the release-notes question once per
// program version, the "ConnectOnStartup" choice, and what the preferences keep of the windows.
#include "TempSettings.h"
#include "app/gui/WindowStartup.h"
#include "calworkbench/gui/CalibrationForm.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "link/FakeSerialPort.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Exercises the program's start with the operator, the serial ports and the device list replaced
// by fakes. Tests seed the settings, queue the answers the start will need, call OpenFirstWindow,
// and then look at the window manager, the recorded prompts and the settings. The window manager,
// the links and the port factory are shared by the whole process, so the links are reset both
// before and after a test. Storing "TRUE" under "2.82" beforehand keeps the release-notes question
// away where a test is about something else.
class WindowStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Links are kept per slot and outlive a test, so state left by an earlier one is cleared
        // before anything opens.
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        setSerialPortFactory(&ports);
        // An empty list keeps the serial devices of the machine running the tests out of the
        // search.
        SetSerialDeviceLister([] { return QStringList(); });
        // Recordings other tests leave in the shared temporary folder are no business of a
        // start here: its questions would be asked.
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), recordings.path());
        InstallProgramWindows(nullptr);
    }
    void TearDown() override
    {
        // Windows go first, while the view maker, the port factory and the links are still in
        // place.
        windowManager().discardAll();
        windowManager().makeView = {};
        windowManager().endProgram = {};
        // Objects given to deleteLater wait for an event loop, so their deletion is forced here,
        // before the port factory is taken away. A null receiver means the pending deletions of
        // all objects.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSerialDeviceLister({});
        setSerialPortFactory(nullptr);
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }

    test::TempSettings settings;
    QTemporaryDir recordings;
    ScriptedInteraction ui;
    FakeSerialPortFactory ports;
};

TEST_F(WindowStartup, TheStoredChoiceIsReadAsARoundedWholeNumber)
{
    EXPECT_EQ(ConnectOnStartupChoice(), 0); // missing
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2, and 0.5 gives 0. A leading blank
    // is accepted, text that is no number counts as 0, and 5 and -1 pass through without being
    // limited.
    const struct {
        const char* text;
        int choice;
    } cases[] = {{"0", 0}, {"1", 1}, {" 1", 1}, {"2", 2}, {"5", 5}, {"-1", -1}, {"abc", 0},
                 {"1.5", 2}, {"0.5", 0}, {"2.5", 2}};
    for (const auto& c : cases) {
        SaveSetting(QStringLiteral("App"), QStringLiteral("ConnectOnStartup"), QLatin1String(c.text));
        EXPECT_EQ(ConnectOnStartupChoice(), c.choice) << c.text;
    }
}

TEST_F(WindowStartup, TheFirstWindowOpensInSlotZeroAndTheNotesAreOfferedOncePerVersion)
{
    // Queued before the start, because the question is asked inside OpenFirstWindow.
    ui.queueAnswer(0); // "No" to the release notes
    OpenFirstWindow();
    ASSERT_TRUE(windowManager().WindowInUse(0));
    EXPECT_EQ(windowManager().CountOpenWindows(), 1);
    EXPECT_EQ(windowManager().window(0)->Caption, QStringLiteral("No connection - Quillmark"));
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions()[0], QStringLiteral("This appears to be the first time you have run Quillmark version 2.82 "
                                                 "on this computer.  Would you like to view the release notes (will "
                                                 "open a browser window)?"));
    // Answering "No" still leaves the mark, under a key that is the version number itself.
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("2.82")), QStringLiteral("TRUE"));
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("Version")), QStringLiteral("2.82"));
    // No connection was tried.
    EXPECT_TRUE(ui.errors().isEmpty());
    // ConnectOnStartup is not set in this test, which reads as 0, so no port is opened.
    EXPECT_FALSE(LinkFor(0).portOpen());

    // The next start of the same version asks nothing.
    windowManager().discardAll();
    // Forgets the first start's question, so the check below sees only the second start.
    ui.clear();
    OpenFirstWindow();
    EXPECT_TRUE(windowManager().WindowInUse(0));
    EXPECT_TRUE(ui.questions().isEmpty());
}

TEST_F(WindowStartup, ASearchAtStartFindingNothingLeavesTheWindowOpenAndUnconnected)
{
    SaveSetting(QStringLiteral("App"), QStringLiteral("2.82"), QStringLiteral("TRUE"));
    // The value 2 makes the start search for an instrument, and the empty device list from SetUp
    // gives it nothing to find.
    SaveSetting(QStringLiteral("App"), QStringLiteral("ConnectOnStartup"), QStringLiteral(" 2"));
    OpenFirstWindow();
    EXPECT_TRUE(windowManager().WindowInUse(0));
    // The whole list is compared, so a second error message would fail the test too.
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No instrument was detected.")});
    EXPECT_EQ(WindowRecords(0).Connected, 0);
    EXPECT_FALSE(ProgramEnding());
}

TEST_F(WindowStartup, ThePreferencesKeepThePlacesOfTheWindowsInUseAndTheActiveWindowsChoices)
{
    SaveSetting(QStringLiteral("App"), QStringLiteral("2.82"), QStringLiteral("TRUE"));
    OpenFirstWindow();
    const int second = windowManager().newWindowCommand(0);
    // Slot 0 is taken, so the new window must get slot 1; the lines below rely on that index.
    ASSERT_EQ(second, 1);
    // Twips are 1440 to the inch. At 96 dots per inch a pixel is 15 twips, so left 1500 and top
    // 3000 are whole pixels, 100 and 200.
    windowManager().window(1)->view().setGeometryTwips(TwipsRect{1500, 3000, 9000, 6000});
    windowManager().window(1)->view().setNoSigmaSelected(false);
    const WindowsForSave w = CollectWindowsForSave(windowManager());
    EXPECT_TRUE(w.slots[0].inUse);
    EXPECT_TRUE(w.slots[1].inUse);
    EXPECT_FALSE(w.slots[2].inUse);
    EXPECT_TRUE(w.slots[1].normal);
    EXPECT_FLOAT_EQ(w.slots[1].left, 1500);
    EXPECT_FLOAT_EQ(w.slots[1].top, 3000);
    // An assert, because the next line reads through the optional.
    ASSERT_TRUE(w.active.has_value());
    EXPECT_FALSE(w.active->sigmaOption); // the new window is the active one
}

TEST_F(WindowStartup, TheCalibrationEditorsSelectIsTheWindowsOwnSelectCalibrationFile)
{
    SaveSetting(QStringLiteral("App"), QStringLiteral("2.82"), QStringLiteral("TRUE"));
    OpenFirstWindow();
    // Both hooks are asserted before use, since an unset one could not be called below.
    ASSERT_TRUE(calEditorHooks().selectCalFile);
    ASSERT_TRUE(calEditorHooks().compare);
    ui.queueFile(QString()); // the operator cancels the file dialog
    calEditorHooks().selectCalFile(0, nullptr);
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::OpenFile), 1);
    EXPECT_EQ(ui.events().last().text, QStringLiteral("Select Calibration File"));
    // A cancelled choice is not an error and must end quietly.
    EXPECT_TRUE(ui.errors().isEmpty());
}

} // namespace
