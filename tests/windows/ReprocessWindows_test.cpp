// Real data windows showing a raw file follow the sigma switch and a change of processing
// parameters: the file is read again into the same window with the new choice or values.
#include "../acquisition/RecordText.h"
#include "../datafiles/RoundParams.h"
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/CalDispatch.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "windows/BbParamsModel.h"
#include "windows/OpenDataFile.h"
#include "windows/Reprocessing.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace qm;

namespace reprocess_windows_test {

// Stands in for the sigma switch of a window. Setting the flag triggers nothing by itself, so a
// test changes it and then calls sigmaOptionChosen.
class SigmaView : public DataWindowView {
public:
    bool noSigmaSelected() const override { return noSigma; }
    void setNoSigmaSelected(bool b) override { noSigma = b; }
    // Starts as true, so the first read of a raw file shows the uncorrected values.
    bool noSigma = true;
};

// The windows of a manager of the test's own.
class ManagerWindows : public ReprocessingWindows {
public:
    explicit ManagerWindows(WindowManager& m) : m_(m) {}
    bool inUse(int slot) const override { return m_.WindowInUse(slot); }
    QString caption(int slot) const override { return m_.window(slot)->Caption; }
    // The path is ignored, because the window's own reloadRawFile takes none and finds its file
    // itself.
    void reloadRawFile(int slot, const QString&) override
    {
        ++reloads;
        m_.window(slot)->reloadRawFile();
    }
    int reloads = 0;

private:
    // Held by reference, so the manager must outlive this object.
    WindowManager& m_;
};

// Each window here reads a real file through the manager's own code. Only the surroundings are
// replaced: the screen size, the view, the messages and the wait clock.
class ReprocessWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Link state is kept per slot outside the fixture, so it is cleared before and after each
        // test.
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        setWaitClock(&clock);
        InstallCalibrationFileAccess();
        BbPrefs.useCalFileChi = true;
        // In twips, 15 to a pixel at 96 dpi, this is a screen of 1280 by 960 pixels.
        manager.screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        // The map owns the view and the manager gets a bare pointer. The key is FormIndex, which
        // lets a test reach the switch of one particular window.
        manager.makeView = [this](DataWindowController& w) {
            views[w.FormIndex] = std::make_unique<SigmaView>();
            return views[w.FormIndex].get();
        };
        manager.endProgram = [] {};
    }
    void TearDown() override
    {
        manager.discardAll();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        // The clock is a member of the fixture, so the global pointer to it must be cleared before
        // the fixture is destroyed.
        setWaitClock(nullptr);
    }

    // A window showing a two-record Brillon-6 raw file.
    DataWindowController& windowWithRawFile()
    {
        const int slot = manager.AllocateWindow();
        manager.showWindow(slot);
        DataWindowController& window = *manager.window(slot);
        WindowRecord& rec = window.record();
        // EXPECT is used in this method because gtest's ASSERT macros return without a value and
        // do not compile in a function that returns a reference.
        EXPECT_TRUE(rec.calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        rec.CalLoaded = -1;
        rec.InstType = rec.calibration().DeviceType;
        record = test::withChecksum("*D499602D2" + test::repeat("0834", 8) + "22222222" + "03E8" + "96" + "00");
        // The slot is part of the name, so two windows never share a file.
        const QString raw = dir.filePath(QStringLiteral("cast%1.raw").arg(slot));
        QFile f(raw);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString("[Header]\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n" + record + "\r\n" + record
                                          + "\r\n"));
        // Closing flushes the text to disk before the window opens the same path.
        f.close();
        EXPECT_TRUE(OpenFileByType(window, raw).shown);
        return window;
    }

    // Decodes the record directly, without the window's file reading. It calculates anew at each
    // call, so a call made after a parameter change gives the new values to compare with.
    CalibratedSample expected(DataWindowController& window)
    {
        CalibratedSample s{};
        DecodeAndCalibrate(QString::fromStdString(record), window.record().calibration(), s,
                           window.record().calibration().DeviceType);
        return s;
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    FakeWaitClock clock;
    test::RoundProcessingParams params;
    QTemporaryDir dir;
    // Declared before the manager, so it is destroyed after it and the manager's view pointers
    // stay valid until then.
    std::map<int, std::unique_ptr<SigmaView>> views;
    WindowManager manager;
    std::string record;
};

TEST_F(ReprocessWindows, TheSwitchReadsTheRawFileAgainWithTheOtherValues)
{
    DataWindowController& window = windowWithRawFile();
    EXPECT_DOUBLE_EQ(window.chart().y(1, 1, 2), expected(window).bbUncorr[0]);
    views[window.FormIndex]->noSigma = false;
    // The argument is kept in step with the flag: 1 goes with noSigma false, 0 with true.
    window.sigmaOptionChosen(1);
    EXPECT_DOUBLE_EQ(window.chart().y(1, 1, 2), expected(window).bb[0]);
    // If both values were equal, the checks around this one would pass even with a switch that did
    // nothing.
    EXPECT_NE(expected(window).bb[0], expected(window).bbUncorr[0]);
    views[window.FormIndex]->noSigma = true;
    window.sigmaOptionChosen(0);
    EXPECT_DOUBLE_EQ(window.chart().y(1, 1, 2), expected(window).bbUncorr[0]);
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(ReprocessWindows, NewBackscatteringParametersRecomputeEveryWindowShowingARawFile)
{
    DataWindowController& first = windowWithRawFile();
    DataWindowController& second = windowWithRawFile();
    // Copied as a number before the change, since the chart is filled again later.
    const double before = first.chart().y(1, 1, 1);
    ManagerWindows windows(manager);
    BbParamsModel m;
    m.load(BbPrefs);
    m.useCalFileChi = false;
    m.setText(BbBox::Chi, QStringLiteral("2"));
    ASSERT_TRUE(m.accept(windows).ok);
    // Two windows show a raw file, so two reloads mean that neither was skipped nor read twice.
    EXPECT_EQ(windows.reloads, 2);
    for (DataWindowController* w : {&first, &second}) {
        EXPECT_DOUBLE_EQ(w->chart().y(1, 1, 1), expected(*w).bbUncorr[0]);
        // Shows that the new chi really moved the value; agreement with expected alone would also
        // hold if nothing had changed.
        EXPECT_NE(w->chart().y(1, 1, 1), before);
    }
    EXPECT_TRUE(ui.errors().isEmpty());
}

} // namespace reprocess_windows_test
