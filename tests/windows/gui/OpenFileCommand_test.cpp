// "Open..." as the operator meets it: a raw file picked in the dialog plots in an empty window,
// a second file goes to a new window with this window's look, the window limit and the question
// about a modified calibration.
#include "../../acquisition/RecordText.h"
#include "NamedChild.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "datafiles/RawConversion.h"
#include "foundation/Settings.h"
#include "link/WindowRecord.h"
#include "windows/gui/DataWindowFixture.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

namespace qm::test {
namespace {

class OpenFileCommandTest : public DataWindowFixture {
protected:
    void SetUp() override
    {
        DataWindowFixture::SetUp();
        InstallCalibrationFileAccess();
        cal = dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
        // A Brillon-6 record: channel counts 0x0834, gain code 2 on every channel.
        const std::string record =
            withChecksum("*D499602D2" + repeat("0834", 8) + "22222222" + "03E8" + "96" + "00");
        raw = dir.filePath(QStringLiteral("cast.raw"));
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString("[Header]\r\nQuillmarkVersion=2.82\r\nDeviceType=Brillon-6\r\n"
                                          "SerialNumber=BR6-1234\r\n[EndHeader]\r\n"
                                          + record + "\r\n" + record + "\r\n" + record + "\r\n"));
    }

    // A window with the simulator's Brillon-6 calibration loaded.
    DataWindow* openWithCalibration()
    {
        DataWindow* w = open();
        if (w)
            EXPECT_TRUE(LoadCalFileForWindow(cal, *w->controller(), true));
        return w;
    }

    // "Open..." with the file picked in the dialog.
    void chooseOpen(DataWindow* w, const QString& file)
    {
        ui.queueFile(file);
        Named<QAction>(*w, "Open_File_menu")->trigger();
    }

    QTemporaryDir dir;
    QString cal;
    QString raw;
};

TEST_F(OpenFileCommandTest, ARawFilePlotsInAnEmptyWindowAndASecondGoesToANewWindowWithItsLook)
{
    DataWindow* w = openWithCalibration();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    chooseOpen(w, raw);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(c.record().LogFiles[0].FileName, raw);
    EXPECT_EQ(c.chart().lastShown(1), 3);
    EXPECT_TRUE(w->chartWidget()->isVisible());
    EXPECT_TRUE(Named<QAction>(*w, "FileHeaderMenu")->isEnabled());
    EXPECT_EQ(windowManager().CountOpenWindows(), 1);

    // This window shows a file: the next one opens beside it with this window's look.
    c.chart().setPlotBackground(0x00E0F0F0);
    const double first = c.chart().y(1, 1, 1);
    chooseOpen(w, raw);
    ASSERT_EQ(windowManager().CountOpenWindows(), 2);
    DataWindowController* second = windowManager().ActiveMainForm();
    ASSERT_TRUE(second && second != &c);
    EXPECT_EQ(second->record().LogFiles[0].FileName, raw);
    EXPECT_EQ(second->chart().lastShown(1), 3);
    EXPECT_DOUBLE_EQ(second->chart().y(1, 1, 1), first);
    EXPECT_EQ(second->chart().plotBackground(), 0x00E0F0F0);
    // The first window is as it was.
    EXPECT_EQ(c.chart().lastShown(1), 3);
    EXPECT_EQ(c.record().LogFiles[0].FileName, raw);
}

TEST_F(OpenFileCommandTest, SixWindowsAreTheMostAFileCanOpenInto)
{
    DataWindow* w = openWithCalibration();
    ASSERT_TRUE(w);
    chooseOpen(w, raw);
    for (int i = 1; i < 6; ++i)
        ASSERT_TRUE(open());
    chooseOpen(w, raw);
    EXPECT_EQ(windowManager().CountOpenWindows(), 6);
    ASSERT_FALSE(ui.errors().isEmpty());
    EXPECT_EQ(ui.errors().last(), QStringLiteral("Cannot open more than  6 windows."));
}

TEST_F(OpenFileCommandTest, AModifiedCalibrationIsSavedOrPassedOverKnowinglyBeforeANewWindow)
{
    DataWindow* w = openWithCalibration();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    chooseOpen(w, raw);
    c.calibration().Changed = 1;
    const QString question = QStringLiteral("You have modified the calibration data associated with this window.  To "
                                            "open a new window with the modified calibration you must first save the "
                                            "changes.  Save the changes now?");

    // Cancel: nothing opens.
    ui.queueAnswer(-1);
    chooseOpen(w, raw);
    EXPECT_EQ(windowManager().CountOpenWindows(), 1);
    ASSERT_FALSE(ui.questions().isEmpty());
    EXPECT_EQ(ui.questions().last(), question);

    // "Save As..." whose save is cancelled: nothing opens either.
    ui.queueAnswer(1);
    ui.queueFile(raw);
    ui.queueFile(QString());
    Named<QAction>(*w, "Open_File_menu")->trigger();
    EXPECT_EQ(windowManager().CountOpenWindows(), 1);
    EXPECT_EQ(ui.questions().size(), 2);

    // "Don'tSave": said once, and the new window takes the calibration as stored.
    ui.queueAnswer(0);
    chooseOpen(w, raw);
    ASSERT_EQ(windowManager().CountOpenWindows(), 2);
    EXPECT_TRUE(ui.errors().contains(QStringLiteral("The new window will be opened with the unmodified version of ") + cal))
        << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(windowManager().ActiveMainForm()->calibration().Changed, 0);
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

TEST_F(OpenFileCommandTest, SaveAsOfALoadedRawFileAsCalibratedDataWritesItsConversion)
{
    DataWindow* w = openWithCalibration();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    chooseOpen(w, raw);
    ASSERT_EQ(c.record().LogFiles[0].FileName, raw);

    // "Calibrated Data Only" under a name of the operator's.
    const QString saved = dir.filePath(QStringLiteral("saved.dat"));
    ui.queueFile(saved);
    ui.queueFilterIndex(3);
    EXPECT_EQ(c.saveAsCommand(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saved.raw"))));

    const QString converted = dir.filePath(QStringLiteral("converted.dat"));
    ASSERT_EQ(ConvertRawToDat(raw, converted, c.calibration()).status, ConversionStatus::Done);
    // The data lines are the conversion's; only the header's creation date may differ.
    auto dataLines = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        return all.mid(all.indexOf("[Data]"));
    };
    const QByteArray expected = dataLines(converted);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(dataLines(saved), expected);
}

} // namespace
} // namespace qm::test
