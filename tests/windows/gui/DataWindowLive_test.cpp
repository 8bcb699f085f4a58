// The data window's live side on the offscreen platform: the cast memory item and its part in
// closing, the dropped-lines label, and the channel rows acting on the window's chart.
#include "NamedChild.h"
#include "windows/gui/DataWindowFixture.h"
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/CalDispatch.h"
#include "acquisition/RecordText.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/FakeSerialPort.h"
#include "link/LiveRecording.h"
#include "link/Ports.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "windows/LivePipeline.h"
#include "windows/WindowManager.h"
#include "windows/gui/ChannelPanel.h"
#include "windows/gui/DataWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::Named;

namespace {

// Runs a data window against its slot's link, line queue and a fake serial port, and follows what
// arrives there to the status bar, the recorded files and the chart. The tests open their window
// in slot 0, the first free one, so LinkFor(0) is that window's own link. Input is placed in the
// queue or port first, and then one call to the pipeline or to tick() handles it. The cast memory
// hooks are shared by the whole program, which is why they are emptied after each test.
class DataWindowLive : public test::DataWindowFixture {
protected:
    // The hooks hold references to locals of a test body that has already ended. They are emptied
    // before the base class discards the windows, because closing a window calls closeCastMemory.
    void TearDown() override
    {
        dataWindowExtensions().castMemory = {};
        dataWindowExtensions().closeCastMemory = {};
        DataWindowFixture::TearDown();
    }
};

TEST_F(DataWindowLive, GetDataFromInstrumentOpensTheSlotsCastMemoryWindow)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    // Enabled by hand, since a disabled action would ignore trigger() and the test would prove
    // nothing.
    Named<QAction>(*w, "Transfer_menu")->setEnabled(true);
    // Nothing installed: nothing opens and nothing is said.
    Named<QAction>(*w, "Transfer_menu")->trigger();
    windowManager().runCommand(0, WindowCommand::Transfer);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();

    QList<int> opened;
    dataWindowExtensions().castMemory = [&](int slot, QWidget* parent) {
        opened << slot;
        // The data window is handed over as the parent for whatever the hook opens.
        EXPECT_EQ(parent, w);
    };
    Named<QAction>(*w, "Transfer_menu")->trigger();
    // The terminal's item reaches the same window through the data window.
    windowManager().runCommand(0, WindowCommand::Transfer);
    // Both routes, the window's own menu item and the command by slot number, must arrive with
    // slot 0.
    EXPECT_EQ(opened, (QList<int>{0, 0}));
    EXPECT_TRUE(ui.errors().isEmpty());
}

// A cast download works on the window's line beside it: closing asks it to stop and the window
// stays until it has; the cast memory window goes with the data window.
TEST_F(DataWindowLive, AnExchangeOnTheLineKeepsTheWindowUntilItHasStoppedAndTheCastWindowGoesWithIt)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    QList<int> castWindowsClosed;
    dataWindowExtensions().closeCastMemory = [&](int slot) { castWindowsClosed << slot; };
    int stopsAsked = 0;
    // The lease marks the line as busy. Its callback is run when someone wants the line to stop,
    // and returning false means that the work has not stopped yet.
    LineOwner::Lease download = LinkFor(0).owner().begin(LineOperation::CastDownload, [&] {
        ++stopsAsked;
        return false;
    });
    w->controller()->closeWindowCommand();
    EXPECT_EQ(stopsAsked, 1);
    EXPECT_TRUE(windowManager().WindowInUse(0));
    EXPECT_TRUE(castWindowsClosed.isEmpty());
    // The refused close stays silent: the operator gets neither a question nor an error while the
    // download winds down.
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_TRUE(ui.errors().isEmpty());

    // Ending the lease frees the line, so the same close command now goes through.
    download.end();
    w->controller()->closeWindowCommand();
    QApplication::processEvents();
    EXPECT_FALSE(windowManager().WindowInUse(0));
    EXPECT_EQ(castWindowsClosed, QList<int>{0});
}

TEST_F(DataWindowLive, LinesTheFullQueueDroppedAreShownInTheStatusBar)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    // isHidden() reports the label's own state, whereas isVisible() would also depend on the
    // windows around it.
    EXPECT_TRUE(Named<QLabel>(*w, "DroppedLines")->isHidden());
    WindowLink& link = LinkFor(0);
    link.dataQueue.SetMaxSize(2);
    for (int i = 0; i < 5; ++i)
        link.dataQueue.Add(QStringLiteral("*D line"));
    // What the queue could not hold was dropped.
    const int held = link.dataQueue.size();
    ASSERT_LT(held, 5);
    w->controller()->pipeline().processDataLines();
    EXPECT_EQ(Named<QLabel>(*w, "DroppedLines")->text(),
              QString::number(5 - held) + QStringLiteral(" data lines lost: the line queue was full"));
    EXPECT_FALSE(Named<QLabel>(*w, "DroppedLines")->isHidden());
}

TEST_F(DataWindowLive, BytesThePortDroppedAreShownInTheStatusBarBesideTheLines)
{
    // The factory must exist before open(), so that the window's link gets a fake port; the
    // static_cast below relies on it.
    FakeSerialPortFactory factory;
    DataWindow* w = open();
    ASSERT_TRUE(w);
    auto& port = static_cast<FakeSerialPort&>(w->controller()->link().port());
    port.overrun(70000);
    w->controller()->pipeline().processDataLines();
    EXPECT_EQ(Named<QLabel>(*w, "DroppedLines")->text(),
              QStringLiteral("70000 bytes of serial input lost: the port's buffer was full"));
    EXPECT_FALSE(Named<QLabel>(*w, "DroppedLines")->isHidden());

    WindowLink& link = LinkFor(0);
    link.dataQueue.SetMaxSize(2);
    for (int i = 0; i < 5; ++i)
        link.dataQueue.Add(QStringLiteral("*D line"));
    const int held = link.dataQueue.size();
    w->controller()->pipeline().processDataLines();
    // The lines come first and the bytes follow after a semicolon. The byte count is still 70000,
    // so the second pass neither forgets the earlier loss nor counts it twice.
    EXPECT_EQ(Named<QLabel>(*w, "DroppedLines")->text(),
              QString::number(5 - held)
                  + QStringLiteral(" data lines lost: the line queue was full; 70000 bytes of serial input lost: the port's buffer was full"));
}

// The instrument's last records and the hang-up of its line come in one read: the window
// records them in the processed file, as in the raw file, before the loss closes the recording,
// and says once what happened and where the files are.
TEST_F(DataWindowLive, RecordsReadWithTheHangUpAreInTheProcessedFileTheLossClosed)
{
    QTemporaryDir temp;
    // The recordings go to a directory that is removed when the test ends.
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
    // The processing settings are global. They are copied here, replaced by defaults so that the
    // numbers do not depend on earlier tests, and put back at the end.
    const SigmaParamsType sigma = SigmaParams;
    const BbPrefsType bb = BbPrefs;
    SigmaParams = SigmaParamsType{};
    BbPrefs = DefaultBbPrefs();
    FakeSerialPortFactory factory;
    SetSerialDeviceLister([] { return QStringList{QStringLiteral("/dev/fakeA")}; });
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    WindowRecord& rec = c.record();
    QString error;
    ASSERT_EQ(OpenPort(c.FormIndex, 1, 19200, error), 0) << error.toStdString();
    // The record is filled in by hand to look like a connected instrument with its calibration
    // loaded, in place of running the whole connection.
    rec.PortNumber = 1;
    rec.BaudRate = 19200;
    rec.Connected = -1;
    rec.InstType = TypeBrillon2;
    rec.State = 3;
    rec.Cal = std::make_unique<CalibrationDataClass>();
    ASSERT_TRUE(LoadFromFile(*rec.Cal, test::dataPath(QStringLiteral("datafiles/data/b2.cal"))));
    rec.CalLoaded = -1;
    c.configureGraphWindow();
    ASSERT_TRUE(OpenLogFiles(c.FormIndex, QStringLiteral("raw"), true, c.recordingWindow()));
    // The paths are noted while the recording is open, since the files are read after the loss has
    // closed it. Index 0 is the raw file and index 1 the processed one.
    const QString raw = rec.LogFiles[0].TempFile;
    const QString dat = rec.LogFiles[1].TempFile;

    // Brillon records, thirty seconds apart, the last one cut off by the hang-up.
    QByteArray bytes;
    QStringList expected;
    CalibratedSample sample{};
    for (unsigned i = 0; i < 9; ++i) {
        // The time field is eight upper-case hex digits: 86400 gives 00015180, and the next
        // record, 30 later, gives 0001519E.
        const std::string record = test::withChecksum("*D" + QByteArray::number(86400 + 30 * i, 16).rightJustified(8, '0').toUpper().toStdString()
                                                      + "0834" "0900" "0A00" "0B00" "0C00" "0D00" "0100" "0200"
                                                      + "11111111" "03E8" "96" "00");
        bytes += QByteArray::fromStdString(record) + "\r\n";
        // The expected lines come from the same decoding and writing functions, so the test is
        // about which records reach the file and not about their arithmetic.
        ASSERT_TRUE(DecodeAndCalibrate(QString::fromStdString(record), *rec.Cal, sample, TypeBrillon2));
        std::string line;
        WriteDatRecord(line, sample, TypeBrillon2);
        expected << QString::fromStdString(line).trimmed();
    }
    // This piece has neither a checksum nor a line end. It belongs in the raw file but must not
    // yield a processed line.
    bytes += "*D000151";
    auto& port = static_cast<FakeSerialPort&>(c.link().port());
    // Data and hang-up are both in place before the single tick(), so the window meets them
    // together and has to deal with the data first.
    port.feed(bytes);
    port.hangUp();
    c.tick();
    QApplication::processEvents();

    EXPECT_FALSE(IsRecording(c.FormIndex));
    EXPECT_FALSE(c.link().portOpen());
    QFile rawFile(raw);
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rawFile.readAll().endsWith(bytes)) << "the raw file holds every byte as received";
    QFile datFile(dat);
    ASSERT_TRUE(datFile.open(QIODevice::ReadOnly));
    const QByteArray datBytes = datFile.readAll();
    QStringList lines;
    // The records begin after the section mark, whose six characters and line end make up the 8
    // that are skipped.
    for (const QByteArray& l : datBytes.mid(datBytes.indexOf("[Data]\r\n") + 8).split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromLatin1(l.trimmed());
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString())
        << "one processed line per complete record of the raw file";
    // One message covers the whole event; a second one about closing the files would fail here.
    ASSERT_EQ(ui.errors().size(), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.errors()[0].contains(QStringLiteral("was lost"))) << ui.errors()[0].toStdString();
    EXPECT_TRUE(ui.errors()[0].contains(QDir::toNativeSeparators(dat))) << ui.errors()[0].toStdString();
    SetSerialDeviceLister({});
    SigmaParams = sigma;
    BbPrefs = bb;
}

TEST_F(DataWindowLive, ChannelRowsSwitchColourAndNameTheirCurves)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    c.setInstType(TypeBrillon6);
    c.configureGraphWindow();
    ChartModel& chart = c.chart();
    // A six-channel sensor: eight channels, then depth, time and temperature, those hidden.
    ASSERT_EQ(chart.seriesCount(1), 11);
    EXPECT_EQ(chart.seriesCount(2), 0);
    for (int s : {9, 10, 11})
        EXPECT_FALSE(chart.seriesShown(1, s)) << s;
    EXPECT_TRUE(chart.seriesShown(1, 4));

    // Row index 3 drives series 4, because rows count from 0 and series from 1.
    Named<ChannelPanel>(*w, "Channel_Frame")->rows[3].ChannelOnOff_Check->click();
    EXPECT_FALSE(chart.seriesShown(1, 4));
    Named<ChannelPanel>(*w, "Channel_Frame")->rows[3].ChannelOnOff_Check->click();
    EXPECT_TRUE(chart.seriesShown(1, 4));

    // A picked colour (0x00BBGGRR) colours both the line and the row's button.
    c.channelColourChosen(1, 0x000000FF);
    EXPECT_EQ(chart.style(1, 2).lineColour, 0x000000FF);
    EXPECT_EQ(Named<ChannelPanel>(*w, "Channel_Frame")->rows[1].colour, 0x000000FF);
    EXPECT_FALSE(Named<ChannelPanel>(*w, "Channel_Frame")->rows[1].autoColour);
    EXPECT_FALSE(chart.plot.AutoColor[1]);
    // The automatic marker is not drawn as a colour of its own; it sets the flags on the chart and
    // on the row again.
    c.channelColourChosen(1, kAutomaticColour);
    EXPECT_TRUE(chart.plot.AutoColor[1]);
    EXPECT_TRUE(Named<ChannelPanel>(*w, "Channel_Frame")->rows[1].autoColour);

    // An edited name goes straight to the curve's label, with channel 0 naming series 1.
    c.channelNameEdited(0, QStringLiteral("bb412"));
    EXPECT_EQ(chart.label(1, 1), QStringLiteral("bb412"));
}

} // namespace
