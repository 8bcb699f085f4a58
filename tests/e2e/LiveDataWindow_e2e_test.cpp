// Data windows on screen over simulated instruments: Start records, each tick's records reach
// the channel panel, the status bar and the chart, and two windows record at once with each raw
// file its own instrument's transcript, closing one costing the other no line.
#include "OnScreenE2E.h"
#include "NamedChild.h"
#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "datafiles/DataFileFormats.h"
#include "datafiles/RawConversion.h"
#include "foundation/InstrumentTypes.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "plotting/gui/LiveChart.h"
#include "windows/LiveChartLayout.h"
#include "windows/WindowManager.h"
#include "windows/gui/ChannelPanel.h"
#include "windows/gui/DataWindow.h"

#include <QLabel>
#include <QAction>
#include <QFile>
#include <QLineEdit>

#include "plotting/gui/QCustomPlotHeader.h"

#include <cmath>
#include <vector>

using namespace qm;

namespace live_data_window_e2e_test {

using qm::test::Named;
using namespace qm::livee2e;

class LiveWindows : public OnScreenE2E {
protected:
    // Save As under base.raw and base.dat (the recording goes on into its temporary files).
    Saved saveAs(DataWindow* w, const QString& base)
    {
        const QString dat = out.filePath(base + QStringLiteral(".dat"));
        ui.queueFile(dat);
        EXPECT_EQ(w->controller()->saveAsCommand(), 1);
        return Saved{out.filePath(base + QStringLiteral(".raw")), dat};
    }
};

TEST_F(LiveWindows, StreamingRecordShowsInPanelStatusBarAndChartAndIsRecorded)
{
    qmsim::InstrumentSimulator& sim = addSim(1, qmsim::Model::Brillon6);
    DataWindow* w = openConnected(1);
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    ASSERT_EQ(c.record().InstType, TypeBrillon6);
    start(w, sim);
    // Start shows the recording's controls.
    EXPECT_TRUE(Named<QAction>(*w, "SaveAsItem")->isEnabled());
    EXPECT_TRUE(w->closeFileAction()->isVisible());
    ASSERT_EQ(waitUntil([&] { return shown(w) >= 12; }, 20000), WaitOutcome::Done) << shown(w);
    stop(w);

    const int last = shown(w);
    const ChartModel& chart = c.chart();
    // The six optical channels and the two extra ones are plotted; the panel shows the newest
    // record's values, the status bar its elapsed time.
    EXPECT_EQ(chart.seriesCount(1), 11);
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Named<ChannelPanel>(*w, "Channel_Frame")->rows[static_cast<size_t>(row)].DataBox->text(),
                  LiveValueText(chart.y(1, row + 1, last)));
    }
    // A window plots against depth unless told otherwise: X holds the depth and the elapsed
    // time waits in the last series of group 1 for a switch to time.
    ASSERT_TRUE(chart.plot.depthMode);
    EXPECT_EQ(Named<QLabel>(*w, "StatusPanel2")->text(), ElapsedText(chart.y(1, chart.seriesCount(1), last)));
    EXPECT_TRUE(Named<QLabel>(*w, "DroppedLines")->text().isEmpty()); // nothing was dropped
    EXPECT_TRUE(Named<QLabel>(*w, "DroppedLines")->isHidden());
    // The chart widget draws what the model holds.
    Named<LiveChart>(*w, "liveChart")->redrawNow();
    ASSERT_TRUE(Named<LiveChart>(*w, "liveChart")->curve(1, 1));
    EXPECT_GT(Named<LiveChart>(*w, "liveChart")->drawnPoints(1, 1), 1);
    EXPECT_TRUE(Named<LiveChart>(*w, "liveChart")->curve(1, 1)->visible());
    // A channel switched off in the panel hides its curve.
    Named<ChannelPanel>(*w, "Channel_Frame")->rows[2].ChannelOnOff_Check->click();
    EXPECT_FALSE(chart.seriesShown(1, 3));
    Named<ChannelPanel>(*w, "Channel_Frame")->rows[2].ChannelOnOff_Check->click();
    EXPECT_TRUE(chart.seriesShown(1, 3));

    const Saved saved = saveAs(w, QStringLiteral("profile"));
    DialogResult = 0; // the conversion stops on a cancel an earlier question left behind
    expectRecordingMatches(saved, sim.sent(), *c.record().Cal, 12, 0, 0);
    EXPECT_EQ(dataLines(saved.dat).size(), last);
}

TEST_F(LiveWindows, TwoWindowsRecordAtOnceAndClosingOneCostsTheOtherNoLine)
{
    qmsim::InstrumentSimulator& simA = addSim(1, qmsim::Model::Brillon6);
    qmsim::InstrumentSimulator& simB = addSim(2, qmsim::Model::Merlin);
    DataWindow* a = openConnected(1);
    DataWindow* b = openConnected(2);
    ASSERT_TRUE(a && b);
    start(a, simA);
    start(b, simB);
    ASSERT_EQ(waitUntil([&] { return shown(a) >= 10 && shown(b) >= 10; }, 20000), WaitOutcome::Done);

    // The second window closes through its own command: "Yes" to saving its data, its names,
    // "No" to putting the instrument to sleep.
    stop(b);
    const int aBefore = shown(a);
    const int bSlot = b->controller()->FormIndex;
    const Saved savedB{out.filePath(QStringLiteral("merlin.raw")), out.filePath(QStringLiteral("merlin.dat"))};
    ui.queueAnswer(1);
    ui.queueFile(savedB.dat);
    ui.queueAnswer(0);
    const CalibrationDataClass calB = *b->controller()->record().Cal;
    b->controller()->closeWindowCommand();
    QCoreApplication::processEvents();
    EXPECT_FALSE(windowManager().WindowInUse(bSlot));
    EXPECT_FALSE(IsRecording(bSlot));

    ASSERT_EQ(waitUntil([&] { return shown(a) >= aBefore + 10; }, 20000), WaitOutcome::Done)
        << "the other window stopped";
    stop(a);
    const Saved savedA = saveAs(a, QStringLiteral("brillon"));
    DialogResult = 0; // the conversion stops on a cancel an earlier question left behind
    expectRecordingMatches(savedA, simA.sent(), *a->controller()->record().Cal, 20, 0, 0);
    expectRecordingMatches(savedB, simB.sent(), calB, 10, 0, 0);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

// "New File" then Start records into the files New File opened, with no second pair left
// behind; Start after a Save As goes on under the saved name; and the next "New File" removes
// the temporary files whose data were saved.
TEST_F(LiveWindows, StartRecordsIntoTheNewFilesAndGoesOnUnderTheSavedName)
{
    qmsim::InstrumentSimulator& sim = addSim(1, qmsim::Model::Brillon6);
    DataWindow* w = openConnected(1);
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    const QDir tempDir(temp.path());
    const QStringList recordings{QStringLiteral("untitled*.raw"), QStringLiteral("untitled*.dat")};
    ASSERT_EQ(waitUntil([&] { return c.link().OutgoingText.isEmpty(); }, 10000), WaitOutcome::Done);
    pauseFor(300);

    Named<QAction>(*w, "New_File_Menu")->trigger();
    ASSERT_TRUE(IsRecording(c.FormIndex));
    const QString raw = c.record().LogFiles[0].TempFile;
    sim.clearLog();
    Named<QToolButton>(*w, "Start_Button")->click();
    EXPECT_EQ(c.record().LogFiles[0].TempFile, raw);
    EXPECT_EQ(tempDir.entryList(recordings, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("untitled10.dat"), QStringLiteral("untitled10.raw")}));
    ASSERT_EQ(waitUntil([&] { return shown(w) >= 5; }, 20000), WaitOutcome::Done);

    // The toolbar's Save As names the recording; Start after a Stop goes on under that name.
    const QString dat = out.filePath(QStringLiteral("station.dat"));
    ui.queueFile(dat);
    Named<QToolButton>(*w, "Save_Button")->click();
    const QString caption = c.Caption;
    EXPECT_TRUE(caption.startsWith(QStringLiteral("station (raw, dat)"))) << caption.toStdString();
    stop(w);
    const int first = shown(w);
    Named<QToolButton>(*w, "Start_Button")->click();
    EXPECT_EQ(c.record().LogFiles[0].TempFile, raw);
    EXPECT_EQ(c.record().LogFiles[1].FilePath, dat);
    EXPECT_EQ(c.Caption, caption);
    ASSERT_EQ(waitUntil([&] { return shown(w) >= first + 5; }, 20000), WaitOutcome::Done);
    stop(w);
    EXPECT_EQ(c.saveFileCommand(), 1); // the saved names: nothing asked
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 1);
    DialogResult = 0; // the conversion stops on a cancel an earlier question left behind
    expectRecordingMatches(Saved{out.filePath(QStringLiteral("station.raw")), dat}, sim.sent(), *c.record().Cal,
                           first + 5, 0, 0);
    EXPECT_EQ(tempDir.entryList(recordings, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("untitled10.dat"), QStringLiteral("untitled10.raw")}));

    // The next "New File": the saved recording's temporary files go, a new one starts in their
    // place.
    Named<QAction>(*w, "New_File_Menu")->trigger();
    ASSERT_TRUE(IsRecording(c.FormIndex));
    EXPECT_EQ(c.record().LogFiles[0].TempFile, raw);
    EXPECT_TRUE(rawBody(raw).isEmpty());
    EXPECT_NE(c.record().LogFiles[1].Untitled, 0);
    EXPECT_EQ(tempDir.entryList(recordings, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("untitled10.dat"), QStringLiteral("untitled10.raw")}));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui.questions().isEmpty()) << ui.questions().join(QLatin1Char('\n')).toStdString();
}

// The plot modes on a live chart: a window opens plotting against depth, the operator switches
// to time and back while records arrive, every point already drawn comes back exactly and new
// points keep arriving, for an instrument whose depth waits in its last curve (Brillon-6) and
// one whose depth waits in the right-hand group (Merlin).
TEST_F(LiveWindows, PlotModesSwitchWhileRecordsArriveAndGiveBackEveryValue)
{
    const std::pair<int, qmsim::Model> instruments[] = {{1, qmsim::Model::Brillon6}, {2, qmsim::Model::Merlin}};
    for (const auto& [port, model] : instruments) {
        SCOPED_TRACE(port);
        qmsim::InstrumentSimulator& sim = addSim(port, model);
        DataWindow* w = openConnected(port);
        ASSERT_TRUE(w);
        DataWindowController& c = *w->controller();
        ChartModel& chart = c.chart();
        ASSERT_TRUE(chart.plot.depthMode);
        EXPECT_TRUE(chart.xAxisVertical());
        EXPECT_EQ(chart.axis(ChartAxisId::X).title, QStringLiteral("Depth (m)"));
        start(w, sim);
        ASSERT_EQ(waitUntil([&] { return shown(w) >= 4; }, 20000), WaitOutcome::Done) << shown(w);

        // What the chart holds now, X and every series of both groups.
        auto snapshot = [&](int upTo) {
            std::vector<double> v;
            for (int g = 1; g <= 2; ++g)
                for (int p = 1; p <= upTo; ++p) {
                    v.push_back(chart.x(g, p));
                    for (int s = 1; s <= chart.seriesCount(g); ++s)
                        v.push_back(chart.y(g, s, p));
                }
            return v;
        };
        auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                    return false;
            return true;
        };
        const int before = shown(w);
        const std::vector<double> depthView = snapshot(before);

        Named<QAction>(*w, "Vs_Time_menu")->trigger();
        EXPECT_FALSE(chart.xAxisVertical());
        EXPECT_EQ(chart.axis(ChartAxisId::X).title, QStringLiteral("Elapsed Time (minutes)"));
        // X now runs with the elapsed time: it never goes back.
        for (int p = 2; p <= before; ++p)
            EXPECT_GE(chart.x(1, p), chart.x(1, p - 1)) << p;
        ASSERT_EQ(waitUntil([&] { return shown(w) >= before + 3; }, 20000), WaitOutcome::Done) << shown(w);

        Named<QAction>(*w, "Vs_Depth_menu")->trigger();
        EXPECT_TRUE(chart.xAxisVertical());
        EXPECT_TRUE(same(snapshot(before), depthView)) << "the points drawn before the switches";
        const int after = shown(w);
        ASSERT_EQ(waitUntil([&] { return shown(w) > after; }, 20000), WaitOutcome::Done) << shown(w);
        stop(w);
    }
}

// A cast recorded from each family the simulator plays comes back: its raw file, opened with
// "Open..." into an empty window with the instrument's calibration, shows what the command-line
// conversion of the same file writes, point for point.
TEST_F(LiveWindows, EachFamilysRecordedCastOpensIntoAWindowAsItsConversion)
{
    const std::pair<qmsim::Model, const char*> families[] = {
        {qmsim::Model::Brillon6, "Brillon-6"}, {qmsim::Model::Brillon4, "Brillon-4"},
        {qmsim::Model::Brillon2, "Brillon-2"}, {qmsim::Model::Merlin, "Merlin"},
        {qmsim::Model::Osprey, "Osprey"},       {qmsim::Model::Harrier2, "Harrier-2"},
    };
    int port = 0;
    for (const auto& [model, name] : families) {
        SCOPED_TRACE(name);
        ++port;
        qmsim::InstrumentSimulator& sim = addSim(port, model);
        DataWindow* w = openConnected(port);
        ASSERT_TRUE(w);
        DataWindowController& c = *w->controller();
        start(w, sim);
        ASSERT_EQ(waitUntil([&] { return shown(w) >= 4; }, 20000), WaitOutcome::Done) << shown(w);
        stop(w);
        const Saved saved = saveAs(w, QStringLiteral("cast%1").arg(port));
        const QString cal = out.filePath(QStringLiteral("cast%1.cal").arg(port));
        ASSERT_TRUE(SaveAsFile(c.calibration(), cal));

        // An empty window with the calibration, and the file picked in its Open dialog.
        const int slot = windowManager().AllocateWindow();
        ASSERT_GE(slot, 0);
        windowManager().showWindow(slot);
        auto* replay = dynamic_cast<DataWindow*>(&windowManager().window(slot)->view());
        ASSERT_TRUE(replay);
        DataWindowController& r = *replay->controller();
        ASSERT_TRUE(LoadCalFileForWindow(cal, r, true));
        ui.queueFile(saved.raw);
        Named<QAction>(*replay, "Open_File_menu")->trigger();
        ASSERT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(r.record().LogFiles[0].FileName, saved.raw);

        const QString converted = out.filePath(QStringLiteral("converted%1.dat").arg(port));
        ASSERT_EQ(ConvertRawToDat(saved.raw, converted, r.calibration()).status, ConversionStatus::Done);
        QFile f(converted);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        std::vector<QStringList> rows;
        bool data = false;
        for (QByteArray line : f.readAll().split('\n')) {
            line = line.trimmed();
            if (data && !line.isEmpty())
                rows.push_back(QString::fromLatin1(line).split(QLatin1Char(',')));
            data = data || line == "[Data]";
        }
        const ChartModel& chart = r.chart();
        ASSERT_GE(rows.size(), 4u);
        ASSERT_EQ(chart.lastShown(1), int(rows.size()));
        ASSERT_TRUE(chart.plot.depthMode);
        const auto type = static_cast<InstrumentType>(r.record().InstType);
        const bool noSigma = replay->noSigmaSelected();
        auto text = [](double v) { return QString::fromStdString(WrittenSingleText(v)); };
        for (size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(k);
            const QStringList& row = rows[k];
            const int p = int(k) + 1;
            // Depth mode: X holds the depth, in metres.
            EXPECT_EQ(text(chart.x(1, p)), row[1]);
            QString first;
            if (IsBrillon(type))
                first = noSigma ? row[2 + ChannelCount(type)] : row[2];
            else if (IsHarrier(type))
                first = row[2]; // attenuation has no sigma correction
            else
                first = noSigma ? row[3] : row[2];
            EXPECT_EQ(text(chart.y(1, 1, p)), first);
        }
        // Room for the next family's two windows.
        for (int s = 0; s < kRecordSlots; ++s)
            if (IsRecording(s))
                EndRecordingOnPortLoss(s);
        windowManager().discardAll();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }
}

} // namespace live_data_window_e2e_test
