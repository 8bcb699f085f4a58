// The data window's calibration commands on a window without widgets: "Select Calibration
// File..." as a table of scripted answers over the window's state (nothing loaded, a raw file, a
// processed file, a recording), where the calibration comes from, and saving without a
// calibration.
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "windows/CalibrationCommands.h"
#include "windows/OpenDataFile.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace qm;

namespace {

// Drives a data window made by a WindowManager through its calibration commands, with scripted
// answers in place of dialogs and a view that records what it is told. The fixture resets the link
// slots, installs the script and the fake clock, builds the manager and then shows one window. A
// test queues its answers first, because a command asks its questions and finishes within the one
// call; the test then compares the questions, the errors and the window's record. Link slots and
// LastCalFile outlive a test, so TearDown resets the slots and puts the file name back.
class CalView : public DataWindowView {
public:
    void setCaption(const QString& c) override { caption_ = c; }
    QString caption() const override { return caption_; }
    void setCalibrationItemsEnabled(bool enabled) override { itemsEnabled = enabled; }
    void showCalSource(const QString& text, bool link) override
    {
        calSource = text;
        calSourceLink = link;
    }
    bool itemsEnabled = false;
    QString calSource;
    bool calSourceLink = false;

private:
    QString caption_;
};

class CalibrationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        // Installed before the manager and the window exist, so that a question raised while they
        // are made is answered by the script too.
        ui.install();
        // The clock is a member of the fixture, so TearDown has to take this pointer back before
        // the fixture is destroyed.
        setWaitClock(&clock);
        InstallCalibrationFileAccess();
        // Saved and then emptied: the first test expects LastCalFile to become b6, which would
        // prove nothing if an earlier value were still there.
        lastCalFile_ = LastCalFile;
        LastCalFile.clear();
        manager = std::make_unique<WindowManager>();
        manager->screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        // The window borrows this view; the fixture owns it. The same view is handed to each
        // window made, so a second window would overwrite what the first one showed.
        manager->makeView = [this](DataWindowController&) { return &view; };
        // Does nothing in place of ending the program, since the test process has to outlive its
        // window.
        manager->endProgram = [] {};
        const int slot = manager->AllocateWindow();
        // A fatal failure in SetUp skips the test body, so a test does not run on a window that
        // was not allocated.
        ASSERT_GE(slot, 0);
        manager->showWindow(slot);
        window = manager->window(slot);

        b2 = test::dataPath(QStringLiteral("datafiles/data/b2.cal"));
        b6 = test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
        raw = test::dataPath(QStringLiteral("datafiles/data/b2.raw"));
        // The inner call writes b2-mu.cal with another Mu; the outer one reads that file back and
        // writes it again under the same name with another DepthCal. The result differs from b2 in
        // both values but keeps its serial number.
        b2OtherMu = variant(variant(b2, "b2-mu.cal", "Mu=0.000001", "Mu=0.000003"), "b2-mu.cal", "DepthCal=0.25",
                            "DepthCal=0.5");
        // Differs from b2 in the serial number alone, so its coefficients give the same plotted
        // values as b2.
        b2OtherSerial = variant(b2, "b2-serial.cal", "Serial=R2-0042", "Serial=R2-0099");
    }
    void TearDown() override
    {
        // The windows go first, while the script and the clock are still installed. After the
        // reset the pointer in window no longer points to anything usable.
        manager->discardAll();
        manager.reset();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setWaitClock(nullptr);
        LastCalFile = lastCalFile_;
    }

    // Writes an edited copy of a calibration file into the temporary directory and returns its
    // path. QByteArray::replace changes each occurrence of the text. The check that the text
    // occurs at all keeps a changed data file from quietly giving a copy equal to the original.
    // The checks are EXPECTs because ASSERT cannot be used in a function that returns a value.
    QString variant(const QString& from, const char* name, const char* before, const char* after)
    {
        QFile in(from);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        EXPECT_TRUE(text.contains(before));
        text.replace(before, after);
        const QString path = dir.filePath(QString::fromLatin1(name));
        // The text is already in memory when the output is opened, so the source and the target
        // may be the same path, as they are in the nested call for b2OtherMu.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return path;
    }

    WindowRecord& rec() { return window->record(); }

    // Every value the chart shows of the file's first records.
    QList<double> shownValues()
    {
        QList<double> values;
        const ChartModel& chart = window->chart();
        // Points and series count from 1. Two points of group 1 are enough to tell two
        // calibrations apart.
        for (int point = 1; point <= 2; ++point) {
            values << chart.x(1, point);
            // A gap is a NaN, for which y == y is false, and it is left out. Kept in the list it
            // would make two equal charts compare as different, since a NaN does not equal itself.
            for (int series = 1; series <= chart.seriesCount(1); ++series)
                if (const double y = chart.y(1, series, point); y == y)
                    values << y;
        }
        return values;
    }

    // The window shows the Brillon-2 raw file with its own calibration.
    void loadRaw()
    {
        ASSERT_TRUE(LoadCalFileForWindow(b2, *window, true));
        // Gives a refused choice a known value to be compared with: after Cancel the table expects
        // CurrentCalFile still to be b2.
        window->CurrentCalFile = b2;
        const OpenFileResult opened = OpenFileByType(*window, raw);
        ASSERT_TRUE(opened.shown) << opened.message.toStdString();
        ASSERT_GT(opened.raw.points, 0);
        // Drops what the loading itself recorded, so that the questions and errors compared later
        // belong to the command alone.
        ui.clear();
    }

    // Members are destroyed in reverse order, so the settings, the script, the clock and the view
    // declared here outlive the manager, whose windows use them.
    test::TempSettings settings;
    ScriptedInteraction ui;
    FakeWaitClock clock;
    QTemporaryDir dir;
    CalView view;
    std::unique_ptr<WindowManager> manager;
    // Owned by the manager; null until SetUp has shown the window.
    DataWindowController* window = nullptr;
    QString b2, b6, raw, b2OtherMu, b2OtherSerial;

private:
    QString lastCalFile_;
};

// Compared as a whole, so the double spaces and the two at the end count.
const QString kDatQuestion = QStringLiteral("The currently displayed file is already calibrated.  You can select a new "
                                            "calibration file but it will not be applied to this file.  ");
const QString kRecordingQuestion = QStringLiteral("Some data have already been collected using the current calibration "
                                                  "file.  Before changing calibration files you must close the current "
                                                  "data file.");

TEST_F(CalibrationCommandsTest, ChoosingACalibrationWithNothingLoaded)
{
    ui.queueFile(b6);
    EXPECT_TRUE(window->selectCalCommand());
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_EQ(rec().calibration().SourceFile(), b6);
    // Choosing a Brillon-6 calibration does not give an empty window a type.
    EXPECT_EQ(rec().InstType, 0);
    EXPECT_NE(rec().CalLoaded, 0);
    EXPECT_EQ(window->CurrentCalFile, b6);
    EXPECT_EQ(LastCalFolder, GetFolder(b6));
    EXPECT_EQ(LastCalFile, b6);
    EXPECT_TRUE(view.itemsEnabled);
    EXPECT_EQ(view.calSource, QStringLiteral("Cal: sim-brillon6.cal"));
    // The same code as the table further down gives for a calibration with a file name and no
    // processed file on show.
    EXPECT_EQ(CalSourceCode(rec()), 2);
    EXPECT_EQ(DialogResult, 1);

    // Cancelling the file dialog changes nothing.
    ui.queueFile(QString());
    // The empty path queued above is how the script cancels a file dialog.
    EXPECT_FALSE(window->selectCalCommand());
    EXPECT_EQ(DialogResult, -1);
    EXPECT_EQ(rec().calibration().SourceFile(), b6);

    // A file gone between choosing and loading.
    const QString gone = dir.filePath(QStringLiteral("gone.cal"));
    // The path is never created, and the scripted dialog hands it over as it stands, so it is the
    // loading step that meets the missing file. The calibration loaded before must survive that.
    ui.queueFile(gone);
    EXPECT_FALSE(window->selectCalCommand());
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Could not find '") + gone + QLatin1Char('\'')});
    EXPECT_EQ(rec().calibration().SourceFile(), b6);
    EXPECT_EQ(window->CurrentCalFile, b6);
}

TEST_F(CalibrationCommandsTest, ALoadedRawFileIsCheckedAndReadAgainWithTheNewCalibration)
{
    struct Case {
        const char* name;
        QString file;
        std::vector<int> answers;
        QStringList questions;
        bool chosen;
        int type;          // the window's type afterwards
        bool rawKept;      // the raw file still on show
        bool reloaded;     // its values are the new calibration's
    };
    const QString closeQuestion = QStringLiteral("You selected a Brillon-6 calibration file, but the open data file "
                                                 "contains Brillon-2 data.  Do you wish to close the data file ?");
    const QString serialQuestion = QStringLiteral("The serial number of the calibration you selected (R2-0099) does "
                                                  "not match that of the loaded data file (R2-0042).  Use it anyway?");
    // Answer 1 accepts and -1 cancels. Take "other unit, Cancel": the calibration says R2-0099,
    // the raw file R2-0042, so the serial question comes; -1 makes the command return false, with
    // b2, type 2 and the old values kept. With "other type, Close File" the raw file goes, and the
    // window's type falls back to 0.
    const Case cases[] = {
        {"same unit", b2OtherMu, {}, {}, true, 2, true, true},
        {"other unit, Yes", b2OtherSerial, {1}, {serialQuestion}, true, 2, true, true},
        {"other unit, Cancel", b2OtherSerial, {-1}, {serialQuestion}, false, 2, true, false},
        {"other type, Close File", b6, {1}, {closeQuestion}, true, 0, false, false},
        {"other type, Cancel", b6, {-1}, {closeQuestion}, false, 2, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each row starts from the raw file with b2 again, because the row before may have changed
        // the calibration or closed the file.
        loadRaw();
        const QList<double> before = shownValues();
        const QString file = k.file;
        ui.queueFile(file);
        for (int a : k.answers)
            ui.queueAnswer(a);
        EXPECT_EQ(window->selectCalCommand(), k.chosen);
        EXPECT_EQ(ui.questions(), k.questions);
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(rec().InstType, k.type);
        // The record's source file and CurrentCalFile move together: both name the new file after
        // a choice, both b2 after a refusal.
        EXPECT_EQ(rec().calibration().SourceFile(), k.chosen ? file : b2);
        EXPECT_EQ(window->CurrentCalFile, k.chosen ? file : b2);
        EXPECT_EQ(rec().LogFiles[0].FileName, k.rawKept ? raw : QString());
        // The row with the other serial number is left out here, as its coefficients equal those
        // of b2 and its values do not change. The comparison goes through std::string because two
        // char pointers would be compared by address.
        if (k.rawKept && k.name == std::string("same unit")) {
            // Other coefficients: the values drawn are not those of the first calibration.
            EXPECT_NE(shownValues(), before);
        }
        if (k.rawKept && !k.reloaded) {
            EXPECT_EQ(shownValues(), before);
        }
        if (k.rawKept && k.reloaded) {
            // The same as opening the file with the calibration from the start.
            const QList<double> shown = shownValues();
            // Opens the raw file with the calibration the window now holds; the values were copied
            // beforehand, since this call replaces the chart's.
            ASSERT_TRUE(OpenFileByType(*window, raw).shown);
            EXPECT_EQ(shownValues(), shown);
        }
        ui.clear();
    }
}

TEST_F(CalibrationCommandsTest, AProcessedFileKeepsItsValuesAndTheWindowItsType)
{
    ASSERT_TRUE(LoadCalFileForWindow(b2, *window, true));
    // The name alone makes the window count as showing a processed file; no such file is written.
    // LogFiles[1] is the processed file, LogFiles[0] the raw one.
    rec().LogFiles[1].FileName = dir.filePath(QStringLiteral("cast.dat"));
    EXPECT_EQ(CalSourceCode(rec()), 1);
    EXPECT_EQ(CalSourceDescription(rec()), QStringLiteral("as stored in .dat file"));

    // No file is queued, since Cancel has to end the command before the file dialog.
    ui.queueAnswer(-1);
    EXPECT_FALSE(window->selectCalCommand());
    EXPECT_EQ(ui.questions(), QStringList{kDatQuestion});
    EXPECT_EQ(rec().calibration().SourceFile(), b2);

    ui.clear();
    ui.queueAnswer(1); // Select
    ui.queueFile(b6);
    EXPECT_TRUE(window->selectCalCommand());
    EXPECT_EQ(ui.questions(), QStringList{kDatQuestion});
    EXPECT_EQ(rec().calibration().SourceFile(), b6);
    EXPECT_EQ(window->CurrentCalFile, b6);
    // The file's type stays the window's.
    EXPECT_EQ(rec().InstType, 2);
    EXPECT_EQ(rec().LogFiles[1].FileName, dir.filePath(QStringLiteral("cast.dat")));
    // The box still names the file's own values.
    EXPECT_EQ(CalSourceCode(rec()), 1);
}

TEST_F(CalibrationCommandsTest, ARecordingMustCloseFirstAndACancelledCloseStops)
{
    ASSERT_TRUE(LoadCalFileForWindow(b2, *window, true));
    // Puts the record into the state of a running recording without an instrument: a raw file
    // number other than 0, data collected (-1 stands for true) and type 2, which gives the
    // Brillon-2 in the unsaved question.
    auto startRecording = [&] {
        rec().LogFiles[0].FileNumber = 1;
        rec().DataCollected = -1;
        rec().InstType = 2;
    };
    const QString unsaved = QStringLiteral("The graph contains unsaved data from Brillon-2 .  Save the data before "
                                           "proceeding?");
    // "Cancel" to the first question.
    startRecording();
    ui.queueAnswer(-1);
    EXPECT_FALSE(window->selectCalCommand());
    EXPECT_EQ(ui.questions(), QStringList{kRecordingQuestion});
    EXPECT_EQ(rec().LogFiles[0].FileNumber, 1);

    // "Close File", then "Cancel" when the recording asks about its unsaved data: the
    // recording stays open and the calibration is not changed under it.
    ui.clear();
    ui.queueAnswer(1);
    // Answers are used in the order queued: 1 closes the recording, -1 then cancels at the unsaved
    // data.
    ui.queueAnswer(-1);
    // Queued but not to be taken; the count of 0 open dialogs below shows that the command stopped
    // before asking for a file.
    ui.queueFile(b6);
    EXPECT_FALSE(window->selectCalCommand());
    EXPECT_EQ(ui.questions(), (QStringList{kRecordingQuestion, unsaved}));
    EXPECT_EQ(rec().LogFiles[0].FileNumber, 1);
    EXPECT_EQ(rec().calibration().SourceFile(), b2);
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::OpenFile), 0);

    // "Close File", then "No": the recording closes and the choice goes on.
    ui.clear();
    ui.queueAnswer(1);
    // The recording is still the one started above, because the cancelled close left it open; it
    // is not started a second time.
    ui.queueAnswer(0);
    ui.queueFile(b6);
    EXPECT_TRUE(window->selectCalCommand());
    EXPECT_EQ(rec().LogFiles[0].FileNumber, 0);
    EXPECT_EQ(rec().calibration().SourceFile(), b6);
}

TEST_F(CalibrationCommandsTest, UnsavedCalibrationChangesAreAskedAboutFirst)
{
    ASSERT_TRUE(LoadCalFileForWindow(b2, *window, true));
    // Marks the calibration as changed without editing a coefficient; the mark is enough to bring
    // the question, and Cancel stops before the file dialog.
    rec().calibration().Changed = CalCategory::Gain;
    ui.queueAnswer(-1);
    EXPECT_FALSE(window->selectCalCommand());
    EXPECT_EQ(ui.questions(), QStringList{kSaveCalChangesQuestion});
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::OpenFile), 0);
    EXPECT_EQ(rec().calibration().SourceFile(), b2);
}

TEST_F(CalibrationCommandsTest, WhereTheCalibrationComesFrom)
{
    struct Case {
        const char* dat;
        const char* rawFile;
        const char* calFile;
        bool connected;
        int kind;
        int code;
        const char* description;
    };
    // The rows show which source wins. A processed file comes first, even with an instrument
    // connected and a calibration file named. Otherwise a named calibration file gives code 2,
    // whatever the kind. A connected instrument gives code 4 when no file is named, and with
    // neither the code is 0 and the description empty.
    const Case cases[] = {
        {"c.dat", "", "/cals/a.cal", true, 1, 1, "as stored in .dat file"},
        {"", "c.raw", "/cals/a.cal", false, 0, 2, "/cals/a.cal"},
        {"", "", "", true, 2, 4, "from instrument"},
        {"", "", "/cals/a.cal", true, 2, 2, "/cals/a.cal"},
        {"", "", "", false, 3, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.description);
        rec().LogFiles[1].FileName = QString::fromLatin1(k.dat);
        rec().LogFiles[0].FileName = QString::fromLatin1(k.rawFile);
        rec().calibration().setSourceFileName(QString::fromLatin1(k.calFile));
        rec().Connected = k.connected ? -1 : 0;
        // Set in each row although no description shows it; the name checks after the loop need
        // it.
        rec().SerialNumber = QStringLiteral("BR6-1");
        EXPECT_EQ(CalSourceKind(rec()), k.kind);
        EXPECT_EQ(CalSourceCode(rec()), k.code);
        EXPECT_EQ(CalSourceDescription(rec()), QString::fromLatin1(k.description));
    }
    // Clears what the last row left, so that the checks below change one field at a time.
    // Connected, the name is the serial number; disconnected, it is empty although the serial
    // number is still set; with a raw file it is that file's name.
    rec().LogFiles[1].FileName.clear();
    rec().LogFiles[0].FileName.clear();
    rec().Connected = -1;
    EXPECT_EQ(CalSourceName(rec()), QStringLiteral("BR6-1"));
    rec().Connected = 0;
    EXPECT_EQ(CalSourceName(rec()), QString());
    rec().LogFiles[0].FileName = QStringLiteral("c.raw");
    EXPECT_EQ(CalSourceName(rec()), QStringLiteral("c.raw"));
}

TEST_F(CalibrationCommandsTest, SavingWithoutACalibrationSaysSo)
{
    // The flag alone decides here: the command reports the error and returns before a save dialog
    // is offered.
    rec().CalLoaded = 0;
    EXPECT_FALSE(window->saveCalFileCommand());
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No Calibration Data Available")});
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 0);

    // With one the save dialog is offered.
    ui.clear();
    ASSERT_TRUE(LoadCalFileForWindow(b2, *window, true));
    const QString copy = dir.filePath(QStringLiteral("copy.cal"));
    ui.queueFile(copy);
    EXPECT_TRUE(window->saveCalFileCommand());
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_TRUE(FileExists(copy));
}

} // namespace
