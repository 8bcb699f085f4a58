// A data window's controller loading a raw file: the loader works through the controller's
// record, chart, sigma choice and caption, and a reload after a change of sigma option redraws
// the group on show with the other values.
#include "../acquisition/RecordText.h"
#include "../datafiles/RoundParams.h"
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/CalDispatch.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "windows/OpenDataFile.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace qm;

namespace {

class SigmaView : public DataWindowView {
public:
    bool noSigmaSelected() const override { return noSigma; }
    void setNoSigmaSelected(bool b) override { noSigma = b; }
    void setCaption(const QString& c) override { caption_ = c; }
    QString caption() const override { return caption_; }
    bool noSigma = true;

private:
    QString caption_;
};

TEST(DataWindowFileLoad, TheControllerIsTheWindowTheLoaderFills)
{
    for (int s = 0; s < kRecordSlots; ++s)
        ResetLink(s);
    test::TempSettings settings;
    ScriptedInteraction ui;
    ui.install();
    FakeWaitClock clock;
    setWaitClock(&clock);
    InstallCalibrationFileAccess();
    test::RoundProcessingParams params;
    BbPrefs.useCalFileChi = true;
    QTemporaryDir dir;
    std::map<int, std::unique_ptr<SigmaView>> views;
    {
        WindowManager manager;
        manager.screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        manager.makeView = [&views](DataWindowController& w) {
            views[w.FormIndex] = std::make_unique<SigmaView>();
            return views[w.FormIndex].get();
        };
        manager.endProgram = [] {};
        const int slot = manager.AllocateWindow();
        ASSERT_GE(slot, 0);
        manager.showWindow(slot);
        DataWindowController& window = *manager.window(slot);
        WindowRecord& rec = window.record();
        ASSERT_TRUE(rec.calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        rec.CalLoaded = -1;
        rec.InstType = rec.calibration().DeviceType;

        // A Brillon-6 record: channel counts 0x0834, gain code 2 on every channel.
        const std::string record = test::withChecksum("*D499602D2" + test::repeat("0834", 8) + "22222222" + "03E8" + "96" + "00");
        const QString raw = dir.filePath(QStringLiteral("cast.raw"));
        {
            QFile f(raw);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString("[Header]\r\nQuillmarkVersion=2.82\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n"
                                              + record + "\r\n" + record + "\r\n"));
        }
        views[slot]->noSigma = true;
        const OpenFileResult opened = OpenFileByType(window, raw);
        ASSERT_TRUE(opened.shown) << opened.message.toStdString();
        EXPECT_EQ(opened.raw.points, 2);
        EXPECT_EQ(rec.LogFiles[0].FileName, raw);
        EXPECT_TRUE(rec.FileHeaderText.startsWith(QStringLiteral("QuillmarkVersion=2.82\r\n")));
        const double uncorrected = window.chart().y(1, 1, 1);

        // "Sigma Correct": the group on show is read again with the corrected values.
        views[slot]->noSigma = false;
        const RawLoadResult again = RawFileLoader(window).load(rec.LogFiles[0].FileName, true);
        EXPECT_EQ(again.points, 2);
        CalibratedSample s;
        ASSERT_TRUE(DecodeAndCalibrate(QString::fromStdString(record),
                                       rec.calibration(), s, rec.calibration().DeviceType));
        EXPECT_DOUBLE_EQ(window.chart().y(1, 1, 1), s.bb[0]);
        EXPECT_DOUBLE_EQ(uncorrected, s.bbUncorr[0]);
        EXPECT_NE(s.bb[0], s.bbUncorr[0]);
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        manager.discardAll();
    }
    for (int s = 0; s < kRecordSlots; ++s)
        ResetLink(s);
    setWaitClock(nullptr);
}

} // namespace
