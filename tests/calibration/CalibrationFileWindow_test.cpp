// Calibration files of a data window: loading into a window, the Save As dialog, and the
// question about unsaved changes.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Stands in for a data window and records what the code under test asks of it. Calls that could be
// repeated by mistake are counted rather than flagged.
class FakeWindow : public CalFileWindow {
public:
    int slot() const override { return 2; }
    CalibrationDataClass& calibration() override { return cal; }
    void setInstType(InstrumentType type) override { instType = type; }
    void setCalLoaded(bool loaded) override { calLoaded = loaded; }
    void configureGraphWindow() override { ++graphConfigured; }
    void enableCalibrationItems() override { itemsEnabled = true; }
    void updateCalSourceBox() override { ++sourceBoxUpdates; }
    // Runs the real Save As, so a test of the closing question goes all the way to the disk. Both
    // a cancel (-1) and a failed save (0) come back as false.
    bool saveCalFileCommand() override
    {
        ++saveCommands;
        return SaveCalibrationAs(this, cal) == 1;
    }

    CalibrationDataClass cal;
    // Starts as 1 so that both an adopted Osprey type (4) and an unknown type (7) show up as a
    // change.
    InstrumentType instType = 1;
    bool calLoaded = false;
    int graphConfigured = 0;
    bool itemsEnabled = false;
    int sourceBoxUpdates = 0;
    int saveCommands = 0;
};

class WindowCalFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        // These tests read and write real files in the temporary folder.
        InstallCalibrationFileAccess();
        ASSERT_TRUE(dir.isValid());
        // A recognisable earlier name, which failed loads and saves have to leave in place.
        LastCalFile = QStringLiteral("/earlier.cal");
        LastSaveFolder = QString();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Succeeds only when the whole content was written. The file is closed on return, so the code
    // under test can read it at once.
    bool writeFile(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    ScriptedInteraction ui;
    QTemporaryDir dir;
    FakeWindow window;
};

TEST_F(WindowCalFilesTest, LoadAdoptsTheType)
{
    const QString file = path("osprey.cal");
    ASSERT_TRUE(writeFile(file, "[General]\r\nDeviceType=Osprey\r\n[End]\r\n"));
    // The last argument says whether the window takes over the instrument type found in the file.
    EXPECT_TRUE(LoadCalFileForWindow(file, window, true));
    EXPECT_EQ(window.cal.DeviceType, 4);
    EXPECT_EQ(window.instType, 4);
    EXPECT_TRUE(window.calLoaded);
    EXPECT_EQ(window.graphConfigured, 1);
    EXPECT_TRUE(window.itemsEnabled);
    EXPECT_EQ(window.sourceBoxUpdates, 1);
    EXPECT_EQ(window.cal.SourceFile(), file);
    EXPECT_EQ(LastCalFile, file);
}

// The calibration is still read and the menu items are enabled. What is skipped is what concerns
// the window's type: the type itself, the loaded flag and the graph setup.
TEST_F(WindowCalFilesTest, LoadWithoutAdoptingKeepsTheWindowType)
{
    const QString file = path("osprey.cal");
    ASSERT_TRUE(writeFile(file, "[General]\r\nDeviceType=Osprey\r\n[End]\r\n"));
    EXPECT_TRUE(LoadCalFileForWindow(file, window, false));
    EXPECT_EQ(window.instType, 1);
    EXPECT_FALSE(window.calLoaded);
    EXPECT_EQ(window.graphConfigured, 0);
    EXPECT_TRUE(window.itemsEnabled);
}

// Adopting from a file that does not exist sets the window's type to 7 and configures the graph
// for it, yet the calibration already in the window is left alone.
TEST_F(WindowCalFilesTest, MissingFileMarksTheTypeUnknown)
{
    window.cal.SerialNum = QStringLiteral("kept");
    EXPECT_FALSE(LoadCalFileForWindow(path("none.cal"), window, true));
    EXPECT_EQ(window.instType, 7);
    EXPECT_EQ(window.graphConfigured, 1);
    EXPECT_EQ(window.cal.SerialNum, QStringLiteral("kept"));
    EXPECT_FALSE(window.itemsEnabled);
    EXPECT_EQ(LastCalFile, QStringLiteral("/earlier.cal"));
}

TEST_F(WindowCalFilesTest, BadFileIsReportedAndTheWindowKeepsItsCalibration)
{
    window.cal.DeviceType = 2;
    window.cal.SerialNum = QStringLiteral("R20001");
    window.cal.setSourceFileName(QStringLiteral("/kept.cal"));
    // Comparing the bytes that would be written to a file covers the stored values in one go. The
    // source name is checked separately.
    const QByteArray before = CalibrationFileBytes(window.cal);
    const QString file = path("cut.cal");
    // The text breaks off inside a section heading, after a valid type, so a reader that filled
    // the window as it went would already have changed it.
    ASSERT_TRUE(writeFile(file, "[General]\r\nDeviceType=Osprey\r\n[Scatt"));
    EXPECT_FALSE(LoadCalFileForWindow(file, window, true));
    EXPECT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(CalibrationFileBytes(window.cal), before);
    EXPECT_EQ(window.cal.SourceFile(), QStringLiteral("/kept.cal"));
    // Unlike a missing file, a damaged one does not turn the window's type into 7.
    EXPECT_EQ(window.instType, 1);
    EXPECT_FALSE(window.itemsEnabled);
    EXPECT_EQ(LastCalFile, QStringLiteral("/earlier.cal"));
}

TEST_F(WindowCalFilesTest, SaveAsProposesTheSerialInTheLastSaveFolder)
{
    LastSaveFolder = dir.path() + QLatin1Char('/');
    CalibrationDataClass cal;
    cal.DeviceType = 1;
    cal.SerialNum = QStringLiteral("R40001");
    // An empty file name is how the scripted dialog reports a cancel, which SaveCalibrationAs
    // returns as -1.
    ui.queueFile(QString()); // cancel
    EXPECT_EQ(SaveCalibrationAs(&window, cal), -1);
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 1);
    const auto& ev = ui.events().last();
    ASSERT_EQ(ev.extra.size(), 3);
    // The proposal is built from the folder, the serial number and the extension. The folder
    // already ends in a slash.
    EXPECT_EQ(ev.extra[0], dir.path() + QLatin1String("/R40001.cal"));
    EXPECT_EQ(ev.extra[1], QStringLiteral("Calibration File (*.cal)"));

    // A calibration with a source file proposes that file.
    const QString source = path("unit.cal");
    ASSERT_TRUE(writeFile(source, "[End]\r\n"));
    cal.setSourceFileName(source);
    ui.queueFile(QString());
    EXPECT_EQ(SaveCalibrationAs(&window, cal), -1);
    // The source file takes precedence over the serial number and the last save folder.
    EXPECT_EQ(ui.events().last().extra[0], source);
    EXPECT_EQ(window.sourceBoxUpdates, 0);
}

TEST_F(WindowCalFilesTest, SaveAsSavesTheChosenFile)
{
    CalibrationDataClass cal;
    cal.DeviceType = 1;
    cal.Changed = -1;
    const QString chosen = path("chosen.cal");
    ui.queueFile(chosen);
    EXPECT_EQ(SaveCalibrationAs(&window, cal), 1);
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(cal.SourceFile(), chosen);
    // A successful save clears the change marks and makes the chosen file the source of the
    // calibration.
    EXPECT_EQ(cal.Changed, 0);
    EXPECT_EQ(LastCalFile, chosen);
    EXPECT_EQ(window.sourceBoxUpdates, 1);
}

// A calibration is always saved as a .cal file, and an existing one is replaced only when the
// operator says so.
TEST_F(WindowCalFilesTest, SaveAsGivesTheCalExtensionAndAsksBeforeReplacing)
{
    CalibrationDataClass cal;
    cal.DeviceType = 1;
    cal.Changed = -1;
    ui.queueFile(path("typed.txt"));
    EXPECT_EQ(SaveCalibrationAs(&window, cal), 1);
    EXPECT_EQ(cal.SourceFile(), path("typed.cal"));
    EXPECT_FALSE(QFile::exists(path("typed.txt")));
    // typed.cal did not exist yet, so there was nothing to ask. The save above creates it, which
    // is what makes the second attempt raise the question.
    EXPECT_TRUE(ui.questions().isEmpty());

    // "No" shows the dialog again; its cancel saves nothing.
    cal.Changed = -1;
    ui.queueFile(path("typed.cal"));
    ui.queueAnswer(0);
    EXPECT_EQ(SaveCalibrationAs(&window, cal), -1);
    EXPECT_EQ(ui.questions(), QStringList{WrapPathForMessage(path("typed.cal")) + QStringLiteral(" already exists.  Replace it?")});
    // One dialog came from the first save and two from the second: the one that chose typed.cal
    // and the one shown again after "No". No further file is queued, so that last one counts as
    // cancelled.
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 3);
    EXPECT_EQ(cal.Changed, -1);
}

TEST_F(WindowCalFilesTest, FailedSaveIsNotReportedAsSaved)
{
    CalibrationDataClass cal;
    cal.DeviceType = 1;
    cal.Changed = -1;
    ui.queueFile(path("no/such/folder/x.cal"));
    // 0 means that the save was tried and failed, as opposed to -1 for a cancel. The folder does
    // not exist, so the file cannot be created.
    EXPECT_EQ(SaveCalibrationAs(&window, cal), 0);
    EXPECT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(cal.SourceFile(), QString());
    EXPECT_EQ(cal.Changed, -1);
    EXPECT_EQ(LastCalFile, QStringLiteral("/earlier.cal"));
    EXPECT_EQ(window.sourceBoxUpdates, 0);
}

TEST_F(WindowCalFilesTest, PromptOnlyWhenChanged)
{
    // 0 means that closing may go on. An unchanged calibration gives it without a question, and
    // "Don't Save" gives it below.
    EXPECT_EQ(PromptSaveCalChanges(window), 0);
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::Ask), 0);

    // Any bit in Changed is enough to raise the question; it does not have to be -1.
    window.cal.Changed = 0x4;
    ui.queueAnswer(0);
    EXPECT_EQ(PromptSaveCalChanges(window), 0);
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions().first(), QStringLiteral("The current calibration data have changed. Save changes to "
                                                     "the file before closing?"));
    const auto& ask = ui.events().last();
    EXPECT_TRUE(ask.extra.contains(QStringLiteral("Save As...")));
    EXPECT_TRUE(ask.extra.contains(QStringLiteral("Don't Save")));
    EXPECT_TRUE(ask.extra.contains(QStringLiteral("Cancel")));
    EXPECT_EQ(window.saveCommands, 0);

    ui.queueAnswer(-1);
    // Cancel gives -1, which tells the caller not to close.
    EXPECT_EQ(PromptSaveCalChanges(window), -1);
}

TEST_F(WindowCalFilesTest, PromptSavesAndAFailedSaveCancels)
{
    window.cal.DeviceType = 1;
    window.cal.Changed = 0x4;
    ui.queueAnswer(1);
    ui.queueFile(path("no/such/folder/x.cal"));
    // The operator chose to save, so a failed save must not count as done. It is treated like a
    // cancel, and the change mark stays so that the question comes up again.
    EXPECT_EQ(PromptSaveCalChanges(window), -1);
    EXPECT_EQ(window.saveCommands, 1);
    EXPECT_EQ(window.cal.Changed, 0x4);

    ui.queueAnswer(1);
    ui.queueFile(path("saved.cal"));
    // The same window can be asked again after the failure; 1 means that the changes are now on
    // disk.
    EXPECT_EQ(PromptSaveCalChanges(window), 1);
    EXPECT_EQ(window.cal.Changed, 0);
    EXPECT_TRUE(QFile::exists(path("saved.cal")));
}

}  // namespace
