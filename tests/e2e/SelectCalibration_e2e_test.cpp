// "Select Calibration File..." of a data window connected to a simulated instrument, through the
// window's own controller and the application's connection procedure: a calibration of another
// type offers to disconnect, one of another unit asks, and the connection's "Select Cal" runs the
// same choice and leaves the port open for a new attempt (or closed when it was cancelled).
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/Connect.h"
#include "link/ConnectDialogModel.h"
#include "link/Ports.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace qm;

namespace {

// Plays a user choosing calibration files against a simulated Brillon-6: a test queues the file
// and the button that ScriptedInteraction will hand back, runs the window's command or DoConnect,
// then checks the recorded questions, the window's record and the port. The queue must be filled
// before the call that uses it. The fixture builds a window manager with one window, whose slot is
// the key that record, link and harness tick share. Two tests start connected with the
// instrument's own calibration; the third loads a file first and lets the connection find the
// mismatch.
class SelectCalibrationE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        SetSerialDeviceLister([] { return QStringList(); });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder());
        setSerialPortFactory(nullptr);
        // All slots are reset, not one, because the slot this test will use is only known once
        // AllocateWindow has returned.
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        InstallCalibrationFileAccess();
        // LastCalFile outlives the test, so its value is kept here for TearDown to put back, and
        // each test starts with none.
        lastCalFile_ = LastCalFile;
        LastCalFile.clear();
        manager = std::make_unique<WindowManager>();
        manager->screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        // The manager gets the address of a fixture member, so the view must outlive it: TearDown
        // resets the manager, and view is declared before manager.
        manager->makeView = [this](DataWindowController&) { return &view; };
        manager->endProgram = [] {};
        slot = manager->AllocateWindow();
        ASSERT_GE(slot, 0);
        manager->showWindow(slot);
        window = manager->window(slot);
        harness.tickSlot(slot);
        SimulatorTest::SetUp();

        b2 = test::dataPath(QStringLiteral("datafiles/data/b2.cal"));
        b6 = test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
        QFile in(b6);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        // Without this check a changed serial in the data file would make the replace below do
        // nothing, and the copy would pass for the connected unit.
        ASSERT_TRUE(text.contains("Serial=BR6-1234"));
        text.replace("Serial=BR6-1234", "Serial=BR6-9999");
        b6OtherUnit = dir.filePath(QStringLiteral("other-unit.cal"));
        QFile out(b6OtherUnit);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The copy differs from b6 in its serial number alone. Leaving SetUp destroys the QFile,
        // which flushes and closes it before a test reads the path.
        out.write(text);
    }

    void TearDown() override
    {
        harness.stop();
        manager->discardAll();
        manager.reset();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setSerialPortFactory(nullptr);
        SetSerialDeviceLister({});
        LastCalFile = lastCalFile_;
        SimulatorTest::TearDown();
    }

    void addBrillon6(int port)
    {
        qmsim::SimConfig cfg;
        cfg.model = qmsim::Model::Brillon6;
        qmsim::InstrumentSimulator& sim = harness.addSim(port, cfg);
        // The date is filed under the serial number in the simulator's configuration, and lies far
        // enough ahead that no reminder adds a question to the lists compared exactly.
        SaveSetting(QString::fromStdString(sim.config().serial), QStringLiteral("RemindDate"),
                    QStringLiteral("2099-01-01T00:00:00"));
    }

    // Connects with the instrument's own calibration.
    void connectReadingTheInstrument(int port)
    {
        ConnectChoices choices;
        choices.port = port;
        choices.baud = 19200;
        choices.loadCalFromInstrument = true;
        ASSERT_TRUE(DoConnect(slot, choices)) << ui.errors().join(QLatin1Char('\n')).toStdString();
        ASSERT_NE(rec().Connected, 0);
        // Drops whatever the connection itself recorded, so that the tests can compare the whole
        // list of questions with a single one.
        ui.clear();
    }

    WindowRecord& rec() { return WindowRecords(slot); }

    ScriptedInteraction ui;
    DataWindowView view;
    QTemporaryDir dir;
    std::unique_ptr<WindowManager> manager;
    DataWindowController* window = nullptr;
    int slot = -1;
    QString b2, b6, b6OtherUnit;

private:
    QString lastCalFile_;
};

TEST_F(SelectCalibrationE2E, ACalibrationOfAnotherTypeOffersToDisconnect)
{
    const QString question = QStringLiteral("The selected calibration type is 'Brillon-2', but a Brillon-6 is "
                                            "connected.  Do you wish to disconnect from the Brillon-6?");
    addBrillon6(7);
    connectReadingTheInstrument(7);
    // Kept to show that declining leaves the calibration read from the instrument in place.
    const QString instrumentCal = rec().calibration().SourceFile();

    ui.queueFile(b2);
    ui.queueAnswer(-1);
    EXPECT_FALSE(window->selectCalCommand());
    EXPECT_EQ(ui.questions(), QStringList{question});
    EXPECT_NE(rec().Connected, 0);
    EXPECT_TRUE(LinkFor(slot).portOpen());
    EXPECT_EQ(rec().calibration().SourceFile(), instrumentCal);
    EXPECT_EQ(rec().InstType, 0);

    ui.clear();
    ui.queueFile(b2);
    ui.queueAnswer(1); // Disconnect
    EXPECT_TRUE(window->selectCalCommand());
    EXPECT_EQ(ui.questions(), QStringList{question});
    EXPECT_EQ(rec().Connected, 0);
    EXPECT_FALSE(LinkFor(slot).portOpen());
    EXPECT_EQ(rec().calibration().SourceFile(), b2);
    EXPECT_EQ(rec().InstType, 2);
    EXPECT_EQ(window->CurrentCalFile, b2);
}

TEST_F(SelectCalibrationE2E, ACalibrationOfAnotherUnitIsAskedAbout)
{
    const QString question = QStringLiteral("The serial number of the file (BR6-9999) does not match that of the "
                                            "connected instrument (BR6-1234).  Use it anyway?");
    struct Case {
        int answer;
        bool chosen;
    };
    addBrillon6(7);
    connectReadingTheInstrument(7);
    // Declining has to come first: after the accepting turn the window holds b6OtherUnit, and the
    // source file check of a declined turn would then find it loaded. With -1 both comparisons
    // expect false, with 1 both expect true.
    for (const Case& k : {Case{-1, false}, Case{1, true}}) {
        SCOPED_TRACE(k.answer);
        ui.clear();
        ui.queueFile(b6OtherUnit);
        ui.queueAnswer(k.answer);
        EXPECT_EQ(window->selectCalCommand(), k.chosen);
        EXPECT_EQ(ui.questions(), QStringList{question});
        EXPECT_NE(rec().Connected, 0);
        EXPECT_TRUE(LinkFor(slot).portOpen());
        EXPECT_EQ(rec().calibration().SourceFile() == b6OtherUnit, k.chosen);
    }
    // The instrument's own unit: no question.
    ui.clear();
    // The window still holds the BR6-9999 file here, yet b6 raises no question, so it is the
    // connected unit's serial that counts, not that of the calibration being replaced.
    ui.queueFile(b6);
    EXPECT_TRUE(window->selectCalCommand());
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(rec().calibration().SourceFile(), b6);
}

TEST_F(SelectCalibrationE2E, TheConnectionsSelectCalLeavesThePortOpenUnlessCancelled)
{
    const QString serialQuestion =
        QStringLiteral("The connected instrument's serial number (BR6-1234) does not match the currently loaded "
                       "calibration (BR6-9999).  Do you wish to select a different calibration?");
    struct Case {
        const char* name;
        QString file; // empty: the file dialog is cancelled
        bool portOpen;
        const char* status;
    };
    addBrillon6(7);
    const Case cases[] = {
        {"a file chosen", b6, true, " Port open, no instrument"},
        {"cancelled", QString(), false, " No Connection"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ui.clear();
        // Loaded anew each turn, because the first turn ends with b6, whose serial matches the
        // instrument and would raise no question.
        ASSERT_TRUE(LoadCalFileForWindow(b6OtherUnit, *window, true));
        ui.queueAnswer(1); // Select Cal
        ui.queueFile(k.file);
        ConnectChoices choices;
        choices.port = 7;
        choices.baud = 19200;
        // Reading the instrument's own calibration would replace the mismatched file, so the
        // loaded one is kept for the connection to compare.
        choices.loadCalFromInstrument = false;
        // False even when a matching file was chosen: Select Cal ends this attempt, and a new one
        // has to be started.
        EXPECT_FALSE(DoConnect(slot, choices));
        ASSERT_FALSE(ui.questions().isEmpty());
        EXPECT_EQ(ui.questions().first(), serialQuestion);
        EXPECT_EQ(rec().Connected, 0);
        EXPECT_EQ(LinkFor(slot).portOpen(), k.portOpen);
        // Either way the attempt is over; the dialog stays for a new one.
        EXPECT_EQ(rec().ConnectStatus, kConnectStopped);
        EXPECT_EQ(rec().calibration().SourceFile(), k.file.isEmpty() ? b6OtherUnit : k.file);
        ConnectDialogModel dialog(slot);
        dialog.updateStatus();
        EXPECT_EQ(dialog.statusText, QString::fromLatin1(k.status));
        // The first turn leaves the port open, and the next must begin without it.
        if (LinkFor(slot).portOpen())
            ClosePort(slot);
    }
}

} // namespace
