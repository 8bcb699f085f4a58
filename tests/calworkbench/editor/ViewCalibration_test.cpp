// "View Calibration File..." of a data window without widgets: the viewer's answer and whether
// the calibration changed decide whether the window is worked out again; a Harrier-2's file goes
// to the desktop instead. The raw-file reload reads the loaded file again with the new values.
#include "../acquisition/RecordText.h"
#include "../datafiles/RoundParams.h"
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/CalDispatch.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/editor/ViewCalibration.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "windows/OpenDataFile.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// A view that keeps the window's caption and plots without the sigma correction.
class PlainView : public DataWindowView {
public:
    void setCaption(const QString& c) override { caption_ = c; }
    QString caption() const override { return caption_; }

private:
    QString caption_;
};

// Builds one window through the window manager, with scripted answers and a plain view, and gives
// it a Brillon-6 calibration. The view and the clock are declared before the manager, so they
// outlive it.
class ViewCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The links are kept per slot outside the fixture, so they are reset both here and in
        // TearDown to keep one test's state out of the next.
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        setWaitClock(&clock);
        InstallCalibrationFileAccess();
        manager.screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        manager.endProgram = [] {};
        // The manager gets the address of a fixture member, and every window it makes would share
        // this one view. The tests open a single window.
        manager.makeView = [this](DataWindowController&) -> DataWindowView* { return &view; };
        const int slot = manager.AllocateWindow();
        // A negative slot means that no window could be given.
        ASSERT_GE(slot, 0);
        manager.showWindow(slot);
        window = manager.window(slot);
        ASSERT_TRUE(window->calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        window->record().CalLoaded = -1;
        window->record().InstType = window->calibration().DeviceType;
    }
    void TearDown() override
    {
        // The windows go first, while the view and the fake clock they may still use exist. The
        // clock pointer is then cleared because the clock itself dies with the fixture.
        manager.discardAll();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setWaitClock(nullptr);
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    FakeWaitClock clock;
    PlainView view;
    WindowManager manager;
    DataWindowController* window = nullptr;
};

// The viewer's answer and the calibration's values decide together: -1 closes without an effect,
// and 1 reprocesses only if a value really differs from before.
TEST_F(ViewCalibrationTest, OnlyAnOkThatChangedTheCalibrationReprocesses)
{
    const struct {
        int answer;
        bool change;
        ViewCalOutcome outcome;
    } cases[] = {
        {-1, false, ViewCalOutcome::Closed},
        {1, false, ViewCalOutcome::Unchanged},
        {1, true, ViewCalOutcome::Reprocessed},
    };
    for (const auto& c : cases) {
        int viewed = 0;
        int reprocessed = 0;
        auto viewer = [&](CalibrationDataClass& cal, int slot) {
            ++viewed;
            // The viewer works on the window's own calibration and not on a copy, so its changes
            // are already in place when the reprocessing runs.
            EXPECT_EQ(&cal, &window->calibration());
            EXPECT_EQ(slot, window->FormIndex);
            if (c.change)
                cal.setGain(0, 2, cal.gain(0, 2) * 2);
            return c.answer;
        };
        // The reprocessing is passed in as a callback, so the test can count its runs and check
        // the window it gets without reading a data file.
        const ViewCalOutcome outcome = ViewCalItemCommand(*window, viewer, [&](DataWindowController& w) {
            EXPECT_EQ(&w, window);
            ++reprocessed;
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(viewed, 1);
        EXPECT_EQ(reprocessed, c.outcome == ViewCalOutcome::Reprocessed ? 1 : 0);
    }
    // A change only the editor sees (a transmission count) reprocesses too.
    int reprocessed = 0;
    // The viewer here changes a single value of the fourth channel and answers 1, which must be
    // enough to start the reprocessing.
    ViewCalItemCommand(
        *window,
        [](CalibrationDataClass& cal, int) {
            cal.setBeta2bb(3, 1.5);
            return 1;
        },
        [&](DataWindowController&) { ++reprocessed; });
    EXPECT_EQ(reprocessed, 1);
}

TEST_F(ViewCalibrationTest, AHarrierCalibrationOpensWithTheDesktopOrSaysItIsMissing)
{
    CalibrationDataClass& cal = window->calibration();
    cal.DeviceType = TypeHarrier2;
    const QString file = test::dataPath(QStringLiteral("calworkbench/data/harrier2.cal"));
    // Only the name is set and the file is not read. The type set above is what sends the command
    // to the desktop instead of the viewer.
    cal.setSourceFileName(file);
    bool viewed = false;
    auto viewer = [&](CalibrationDataClass&, int) {
        viewed = true;
        return 1;
    };
    // No reprocessing is given, because neither outcome for a Harrier-2 leads to values being
    // worked out again.
    EXPECT_EQ(ViewCalItemCommand(*window, viewer, {}), ViewCalOutcome::OpenedFile);
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 1);
    EXPECT_TRUE(ui.events().last().text.endsWith(QStringLiteral("harrier2.cal")));

    // Forgets the first opening, so the count of 0 below speaks for the missing file alone.
    ui.clear();
    cal.setSourceFileName(file + QStringLiteral(".gone"));
    EXPECT_EQ(ViewCalItemCommand(*window, viewer, {}), ViewCalOutcome::FileMissing);
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Cannot find calibration file.")});
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 0);
    // Holds for both calls: the viewer is not a fallback when the file cannot be found.
    EXPECT_FALSE(viewed);
}

// Doubling Mu in memory shows which values the reprocessing uses. For a raw file the plotted point
// must follow the new Mu; for a processed one it must stay, and the operator is told so.
TEST_F(ViewCalibrationTest, TheReprocessingReadsALoadedRawFileAgainAndLeavesAProcessedOneAsStored)
{
    test::RoundProcessingParams params;
    BbPrefs.useCalFileChi = true;
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("cast.raw"));
    {
        // The inner block closes the file at its end, so both records are on disk before the
        // window opens it.
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(test::twoRecordBrillon6Raw()));
    }
    ASSERT_TRUE(OpenFileByType(*window, raw).shown);
    const double before = window->chart().y(1, 1, 1);
    CalibrationDataClass& cal = window->calibration();
    cal.setMu(0, 0, cal.Mu(0) * 2);
    windowReprocessor()(*window);
    EXPECT_NE(window->chart().y(1, 1, 1), before);
    CalibratedSample s;
    // The expected value is worked out apart from the window, by decoding the record with the same
    // changed calibration. This catches a point that moved but to the wrong value.
    ASSERT_TRUE(DecodeAndCalibrate(QString::fromStdString(test::brillon6Record()), cal, s, cal.DeviceType));
    // A window without a view plots the values without the sigma correction.
    EXPECT_DOUBLE_EQ(window->chart().y(1, 1, 1), s.bbUncorr[0]);

    // A processed file keeps its stored values: nothing is read again.
    window->record().LogFiles[0].FileName.clear();
    // The name moves from the first log file entry to the second, and that is what makes the
    // window count as showing a processed file. No cast.dat is written.
    window->record().LogFiles[1].FileName = dir.filePath(QStringLiteral("cast.dat"));
    // Changed once more, so a reprocessing that did read the raw file again would move the point
    // and be noticed.
    cal.setMu(0, 0, cal.Mu(0) * 2);
    const double kept = window->chart().y(1, 1, 1);
    // Checked just before the call, so the single message counted afterwards can only come from
    // this reprocessing.
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    windowReprocessor()(*window);
    EXPECT_EQ(window->chart().y(1, 1, 1), kept);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].contains(QStringLiteral("will not be recalculated"))) << ui.errors()[0].toStdString();
}

} // namespace
