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
#include "datafiles/RawConversion.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "windows/OpenDataFile.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <memory>

using namespace qm;

namespace {

// Holds the sigma choice and the caption in memory, standing in for the real window, so a test can
// switch the choice between two loads.
class SigmaView : public DataWindowView {
public:
    bool noSigmaSelected() const override { return noSigma; }
    void setNoSigmaSelected(bool b) override { noSigma = b; }
    void setCaption(const QString& c) override { caption_ = c; }
    QString caption() const override { return caption_; }
    // Public so that a test can set it directly, as the operator's choice, without going through
    // the controller.
    bool noSigma = true;

private:
    QString caption_;
};

TEST(DataWindowFileLoad, TheControllerIsTheWindowTheLoaderFills)
{
    // The records are global and outlive each test, so all slots are reset both here and at the
    // end.
    for (int s = 0; s < kRecordSlots; ++s)
        ResetLink(s);
    test::TempSettings settings;
    ScriptedInteraction ui;
    ui.install();
    FakeWaitClock clock;
    // The clock is a local object, so the pointer is cleared at the end, before it goes out of
    // scope.
    setWaitClock(&clock);
    InstallCalibrationFileAccess();
    test::RoundProcessingParams params;
    BbPrefs.useCalFileChi = true;
    QTemporaryDir dir;
    // Declared outside the block below so that the views outlive the manager, which holds only
    // bare pointers to them.
    std::map<int, std::unique_ptr<SigmaView>> views;
    {
        WindowManager manager;
        // A fixed screen area keeps the window layout independent of the machine's display.
        manager.screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        // The map owns the view and the manager borrows it. It is keyed by FormIndex, and the test
        // later looks it up by slot, so the two must be equal.
        manager.makeView = [&views](DataWindowController& w) {
            views[w.FormIndex] = std::make_unique<SigmaView>();
            return views[w.FormIndex].get();
        };
        manager.endProgram = [] {};
        const int slot = manager.AllocateWindow();
        // Stops here on a negative slot, which would otherwise be used as an index below.
        ASSERT_GE(slot, 0);
        manager.showWindow(slot);
        DataWindowController& window = *manager.window(slot);
        WindowRecord& rec = window.record();
        ASSERT_TRUE(rec.calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        // The calibration was put straight into the record, so the loaded flag (-1 for true) and
        // the instrument type are set by hand to agree with it.
        rec.CalLoaded = -1;
        rec.InstType = rec.calibration().DeviceType;

        // A Brillon-6 record: channel counts 0x0834, gain code 2 on every channel.
        const std::string record = test::withChecksum("*D499602D2" + test::repeat("0834", 8) + "22222222" + "03E8" + "96" + "00");
        const QString raw = dir.filePath(QStringLiteral("cast.raw"));
        {
            // The inner block closes the file, and so writes out its buffer, before the loader
            // opens it.
            QFile f(raw);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The same record is written twice, which is where the expected count of 2 points
            // comes from.
            f.write(QByteArray::fromStdString("[Header]\r\nQuillmarkVersion=2.82\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n"
                                              + record + "\r\n" + record + "\r\n"));
        }
        views[slot]->noSigma = true;
        const OpenFileResult opened = OpenFileByType(window, raw);
        ASSERT_TRUE(opened.shown) << opened.message.toStdString();
        EXPECT_EQ(opened.raw.points, 2);
        EXPECT_EQ(rec.LogFiles[0].FileName, raw);
        // The stored header begins after the [Header] line itself.
        EXPECT_TRUE(rec.FileHeaderText.startsWith(QStringLiteral("QuillmarkVersion=2.82\r\n")));
        // Read now, because the reload below replaces the values in the chart.
        const double uncorrected = window.chart().y(1, 1, 1);

        // "Sigma Correct": the group on show is read again with the corrected values.
        views[slot]->noSigma = false;
        // Uses the name kept by the first load, so the reload also depends on that load having
        // filled the record.
        const RawLoadResult again = RawFileLoader(window).load(rec.LogFiles[0].FileName, true);
        EXPECT_EQ(again.points, 2);
        CalibratedSample s;
        // Decodes the same record directly to get reference values. The chart counts channels from
        // 1 and the sample from 0, so y(1, 1, 1) belongs with index 0.
        ASSERT_TRUE(DecodeAndCalibrate(QString::fromStdString(record),
                                       rec.calibration(), s, rec.calibration().DeviceType));
        EXPECT_DOUBLE_EQ(window.chart().y(1, 1, 1), s.bb[0]);
        EXPECT_DOUBLE_EQ(uncorrected, s.bbUncorr[0]);
        // Without a real difference between the two values, the checks above would pass even if
        // the sigma choice had no effect.
        EXPECT_NE(s.bb[0], s.bbUncorr[0]);
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        // The windows are dropped while their views, the clock and the scripted interaction still
        // exist.
        manager.discardAll();
    }
    for (int s = 0; s < kRecordSlots; ++s)
        ResetLink(s);
    setWaitClock(nullptr);
}

// A view whose channel panel keeps the names put into it, as the window's own does.
class NamedView : public SigmaView {
public:
    // A row outside 0 to 7 gives an empty name here and is ignored by the setter, so the array is
    // never indexed out of range.
    QString channelName(int row) const override { return row >= 0 && row < 8 ? names[size_t(row)] : QString(); }
    void setChannelName(int row, const QString& name) override
    {
        if (row >= 0 && row < 8)
            names[size_t(row)] = name;
    }
    std::array<QString, 8> names;
};

TEST(DataWindowFileLoad, AnOpenedDatFileIsColouredAsTheRawFileOfItsRecords)
{
    // The records of a raw file opened with its calibration, and converted into a .dat opened
    // in a window of its own without one: with automatic colours each channel is drawn in the
    // same colour of its wavelength in both, named by the .dat's headings.
    for (int s = 0; s < kRecordSlots; ++s)
        ResetLink(s);
    test::TempSettings settings;
    ScriptedInteraction ui;
    ui.install();
    FakeWaitClock clock;
    setWaitClock(&clock);
    InstallCalibrationFileAccess();
    test::RoundProcessingParams params;
    QTemporaryDir dir;
    std::map<int, std::unique_ptr<NamedView>> views;
    {
        WindowManager manager;
        manager.screen = [] { return TwipsRect{0, 0, 19200, 14400}; };
        manager.makeView = [&views](DataWindowController& w) {
            views[w.FormIndex] = std::make_unique<NamedView>();
            return views[w.FormIndex].get();
        };
        manager.endProgram = [] {};
        const int rawSlot = manager.AllocateWindow();
        ASSERT_GE(rawSlot, 0);
        manager.showWindow(rawSlot);
        DataWindowController& rawWindow = *manager.window(rawSlot);
        // A reference into the raw window's record, not a copy. It serves the conversion and later
        // gives the expected channel names.
        CalibrationDataClass& cal = rawWindow.record().calibration();
        ASSERT_TRUE(cal.setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        rawWindow.record().CalLoaded = -1;
        rawWindow.record().InstType = cal.DeviceType;

        const std::string record = test::withChecksum("*D499602D2" + test::repeat("0834", 8) + "22222222" + "03E8" + "96" + "00");
        const QString raw = dir.filePath(QStringLiteral("cast.raw"));
        {
            QFile f(raw);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString("[Header]\r\nQuillmarkVersion=2.82\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n"
                                              + record + "\r\n" + record + "\r\n"));
        }
        ASSERT_TRUE(OpenFileByType(rawWindow, raw).shown);
        const QString dat = dir.filePath(QStringLiteral("cast.dat"));
        // Converted with the calibration the raw window uses, so both windows show the same
        // channels.
        ASSERT_TRUE(ConvertRawToDat(raw, dat, cal).done());

        const int datSlot = manager.AllocateWindow();
        ASSERT_GE(datSlot, 0);
        manager.showWindow(datSlot);
        DataWindowController& datWindow = *manager.window(datSlot);
        // A window without a calibration: the file holds its own.
        datWindow.record().calibration() = CalibrationDataClass();
        QString calFile;
        ASSERT_TRUE(datWindow.openFile(dat, calFile)) << ui.errors().join(QLatin1Char('\n')).toStdString();
        // The .dat is kept in entry 1, whereas a raw file is kept in entry 0.
        ASSERT_EQ(datWindow.record().LogFiles[1].FileName, dat);
        // Two records in the raw file become two points in the converted one.
        ASSERT_EQ(datWindow.chart().lastShown(1), 2);

        std::set<qint32> colours;
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c << ", " << cal.name(c).toStdString());
            EXPECT_EQ(views[datSlot]->names[size_t(c)], cal.name(c));
            // Automatic colouring must be on, or the equal colours below would not show that they
            // follow the wavelength.
            EXPECT_TRUE(datWindow.chart().plot.AutoColor[size_t(c)]);
            // The raw window sets the standard; the line, marker and channel button of the .dat
            // window must all agree with it. Channel c, counted from 0, is chart style c + 1.
            const qint32 want = rawWindow.chart().style(1, c + 1).lineColour;
            EXPECT_EQ(datWindow.chart().style(1, c + 1).lineColour, want);
            EXPECT_EQ(datWindow.chart().style(1, c + 1).markerColour, want);
            EXPECT_EQ(datWindow.channelButtonColour(c), want);
            colours.insert(want);
        }
        // The set keeps each colour once, so channels that share one count once: eight channels
        // must give at least five colours. A single default colour for all would match in both
        // windows and fail only here.
        EXPECT_GT(colours.size(), 4u) << "coloured by wavelength";
        // Colour value 0 is black, which a channel left uncoloured could show in both windows
        // alike.
        EXPECT_EQ(colours.count(0), 0u) << "none black";
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        manager.discardAll();
    }
    for (int s = 0; s < kRecordSlots; ++s)
        ResetLink(s);
    setWaitClock(nullptr);
}

} // namespace
