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
#include "foundation/InstrumentTypes.h"
#include "link/WindowRecord.h"
#include "windows/gui/DataWindowFixture.h"

#include <QAction>
#include <QRadioButton>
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
                                          "Serial=BR6-1234\r\n[EndHeader]\r\n"
                                          + record + "\r\n" + record + "\r\n" + record + "\r\n"));
    }

    // A window with the simulator's Brillon-6 calibration loaded.
    DataWindow* openWithCalibration()
    {
        DataWindow* w = open();
        if (w) {
            EXPECT_TRUE(LoadCalFileForWindow(cal, *w->controller(), true));
        }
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

TEST_F(OpenFileCommandTest, ASavedModifiedCalibrationGoesWithTheFileIntoTheNewWindow)
{
    DataWindow* w = openWithCalibration();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    chooseOpen(w, raw);
    c.calibration().MaxDepth = 321.0f;
    c.calibration().Changed = 1;

    const QString saved = dir.filePath(QStringLiteral("edited.cal"));
    ui.queueAnswer(1);     // "Save As..."
    ui.queueFile(raw);     // the data file
    ui.queueFile(saved);   // the calibration's new name
    Named<QAction>(*w, "Open_File_menu")->trigger();
    ASSERT_TRUE(QFile::exists(saved));
    ASSERT_EQ(windowManager().CountOpenWindows(), 2);
    DataWindowController* second = windowManager().ActiveMainForm();
    ASSERT_TRUE(second && second != &c);
    EXPECT_EQ(second->calibration().SourceFile(), saved);
    EXPECT_FLOAT_EQ(second->calibration().MaxDepth, 321.0f);
    EXPECT_EQ(second->CurrentCalFile, saved);
    EXPECT_EQ(second->chart().lastShown(1), 3);
}

// Where a file goes, by what the window is doing: an idle window takes it; one connected to an
// instrument of another kind than the calibration, or showing a file, hands it to a new window.
TEST_F(OpenFileCommandTest, TheWindowsStateDecidesWhereTheFileOpens)
{
    struct Case {
        const char* name;
        bool connected;
        InstrumentType connectedType;
        bool showingFile;
        int windowsAfter;
    };
    const Case cases[] = {
        {"idle", false, TypeUnknown, false, 1},
        {"connected to the calibration's kind", true, TypeBrillon6, false, 1},
        {"connected to another kind", true, TypeMerlin, false, 2},
        {"showing a file", false, TypeUnknown, true, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DataWindow* w = openWithCalibration();
        ASSERT_TRUE(w);
        DataWindowController& c = *w->controller();
        if (k.showingFile)
            chooseOpen(w, raw);
        c.record().Connected = k.connected ? 1 : 0;
        if (k.connected)
            c.record().InstType = k.connectedType;
        chooseOpen(w, raw);
        c.record().Connected = 0;
        EXPECT_EQ(windowManager().CountOpenWindows(), k.windowsAfter);
        EXPECT_TRUE(ui.questions().isEmpty());
        DataWindowController* shown = windowManager().ActiveMainForm();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown == &c, k.windowsAfter == 1);
        EXPECT_EQ(shown->record().LogFiles[0].FileName, raw);
        EXPECT_EQ(shown->calibration().SourceFile(), cal);
        windowManager().discardAll();
    }
}

TEST_F(OpenFileCommandTest, ACalibrationChosenForTheFileBecomesTheWindowsCalibrationFile)
{
    DataWindow* w = openWithCalibration();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    // A cast of another unit of the same kind: the operator picks that unit's calibration.
    QFile in(raw);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    text.replace("Serial=BR6-1234", "Serial=BR6-5678");
    const QString other = dir.filePath(QStringLiteral("other.raw"));
    QFile out(other);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    QFile calIn(cal);
    ASSERT_TRUE(calIn.open(QIODevice::ReadOnly));
    QByteArray calText = calIn.readAll();
    calText.replace("Serial=BR6-1234", "Serial=BR6-5678");
    const QString otherCal = dir.filePath(QStringLiteral("BR6-5678.cal"));
    QFile calOut(otherCal);
    ASSERT_TRUE(calOut.open(QIODevice::WriteOnly));
    calOut.write(calText);
    calOut.close();

    ui.queueFile(other);
    ui.queueAnswer(1); // "Select Cal"
    ui.queueFile(otherCal);
    Named<QAction>(*w, "Open_File_menu")->trigger();
    EXPECT_EQ(windowManager().CountOpenWindows(), 1);
    EXPECT_EQ(c.calibration().SourceFile(), otherCal);
    EXPECT_EQ(c.CurrentCalFile, otherCal);
    EXPECT_EQ(c.record().LogFiles[0].FileName, other);
}

TEST_F(OpenFileCommandTest, ACalibrationGoneBeforeTheLoadIsSaidAndNothingChanges)
{
    DataWindow* w = openWithCalibration();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    QString gone = dir.filePath(QStringLiteral("gone.cal"));
    EXPECT_FALSE(c.openFile(raw, gone, QString()));
    ASSERT_FALSE(ui.errors().isEmpty());
    EXPECT_EQ(ui.errors().last(), QStringLiteral("Could not find '") + gone + QStringLiteral("'"));
    EXPECT_EQ(c.calibration().SourceFile(), cal);
    EXPECT_TRUE(c.record().LogFiles[0].FileName.isEmpty());
    EXPECT_EQ(windowManager().CountOpenWindows(), 1);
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

namespace qm::test {
namespace {

// "Show File Header" is there for as long as the window shows a file with a header: a reload
// of that file (a sigma switch, another calibration) keeps the header, and so keeps the item.
TEST_F(OpenFileCommandTest, ShowFileHeaderStaysAvailableWhileTheFileIsShownAgain)
{
    const QString dat = dir.filePath(QStringLiteral("cast.dat"));
    {
        CalibrationDataClass calibration;
        ASSERT_TRUE(LoadFromFile(calibration, cal));
        ASSERT_EQ(ConvertRawToDat(raw, dat, calibration).status, ConversionStatus::Done);
    }
    struct Case {
        const char* name;
        bool datFile;
        bool newCalibration; // the reload comes from choosing a calibration, else from the sigma switch
    };
    const Case cases[] = {
        {"raw file, sigma switch", false, false},
        {"raw file, calibration chosen", false, true},
        {"processed file, sigma switch", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DataWindow* w = openWithCalibration();
        ASSERT_TRUE(w);
        DataWindowController& c = *w->controller();
        chooseOpen(w, k.datFile ? dat : raw);
        ASSERT_FALSE(c.record().FileHeaderText.isEmpty());
        QAction* header = Named<QAction>(*w, "FileHeaderMenu");
        ASSERT_TRUE(header->isEnabled());

        for (int round = 0; round < 2; ++round) {
            if (k.newCalibration) {
                ui.queueFile(cal);
                Named<QAction>(*w, "SelectCalItem")->trigger();
            } else {
                for (QRadioButton* b : NamedList<QRadioButton>(*w, "SigmaOption"))
                    if (!b->isChecked()) {
                        b->click();
                        break;
                    }
            }
            EXPECT_FALSE(c.record().FileHeaderText.isEmpty());
            EXPECT_TRUE(header->isEnabled()) << "after reload " << round + 1;
        }
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();

        // Closed, the window shows no file and no header.
        Named<QAction>(*w, "CloseFile_menu")->trigger();
        EXPECT_FALSE(header->isEnabled());
        windowManager().discardAll();
    }
}

} // namespace
} // namespace qm::test
