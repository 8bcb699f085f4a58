#pragma once
// What the live end-to-end tests share: data windows without widgets (the record loop, a chart
// model, the recording) on simulated instruments, each window ticked every 50 ms by the
// simulator harness and connected through the application's own connection procedure.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/RawConversion.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/LineRouting.h"
#include "link/LiveRecording.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/LivePipeline.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>

namespace qm::livee2e {

// 1 January 2000 as a day count: every clock an instrument keeps lies after it.
inline constexpr double kFirstCalendarDay = 36526;

inline constexpr int kSlot = 2;

// One instrument family as a parameterised test plays it: the simulator's model, the program's
// type code, the record format and, for combined instruments, hex or decimal lines.
struct FamilyCase {
    const char* name;
    qmsim::Model model;
    int32_t type;
    qmsim::SensorRecord record = qmsim::SensorRecord::D;
    bool hex = true;
};

inline void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Saved {
    QString raw;
    QString dat;
};

// An instrument that streams fast: a record every 20 ms of real time, housekeeping and
// auxiliary records among them.
inline qmsim::SimConfig streamingConfig(qmsim::Model model)
{
    qmsim::SimConfig cfg;
    cfg.model = model;
    cfg.period = 0.2;
    cfg.speed = 10;
    cfg.housekeepingEvery = 3;
    cfg.auxEvery = 3;
    return cfg;
}

// A data window without widgets: its link hooks run the record loop, it shows into texts the
// test reads, and its chart is a chart model.
class LiveSlot : public LinkHooks, public LiveWindow {
public:
    explicit LiveSlot(int slot) : pipeline(slot), slot_(slot)
    {
        pipeline.setChart(&chart);
        pipeline.setWindow(this);
    }
    int slot() const { return slot_; }
    WindowRecord& rec() { return WindowRecords(slot_); }
    WindowLink& link() { return LinkFor(slot_); }

    void processDataLines(int) override
    {
        pipeline.processDataLines();
        written += pipeline.lastTick().written;
        undecoded += pipeline.lastTick().undecoded;
    }
    void portLost(int, const QString& message) override
    {
        const QString kept = pipeline.portLost();
        lost << (kept.isEmpty() ? message : message + QLatin1Char(' ') + kept);
    }
    void setElapsedText(const QString& t) override { elapsed << t; }
    void setChannelValue(int row, const QString& t) override { rows[row] = t; }

    // Lays the chart out for the instrument: eight channel series and the depth series on the
    // left axis, and for a combined instrument three series on the right axis.
    void layOutChart(int32_t type)
    {
        chart.setSeriesCount(1, 9);
        chart.setSeriesCount(2, IsRaptor(type) ? 3 : 0);
        ClearChart(chart);
    }

    ChartModel chart;
    LivePipeline pipeline;
    RecordingWindow recording;
    int written = 0;
    int undecoded = 0;
    QStringList lost;
    QStringList elapsed;
    std::map<int, QString> rows;

private:
    int slot_;
};

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The data lines of a processed file (after "[Data]"), each without its line end, and whether
// every one of them ended in CR LF.
inline QList<QByteArray> dataLines(const QString& path, bool* allComplete = nullptr)
{
    const QByteArray bytes = readAll(path);
    const qsizetype start = bytes.indexOf("[Data]\r\n");
    QList<QByteArray> lines;
    if (start < 0)
        return lines;
    const QByteArray body = bytes.mid(start + 8);
    if (allComplete)
        *allComplete = body.isEmpty() || body.endsWith("\r\n");
    for (const QByteArray& l : body.split('\n')) {
        if (l.isEmpty())
            continue;
        lines << (l.endsWith('\r') ? l.chopped(1) : l);
    }
    return lines;
}

// The body of a raw file: everything after its header.
inline QByteArray rawBody(const QString& path)
{
    const QByteArray bytes = readAll(path);
    const qsizetype end = bytes.indexOf("[EndHeader]\r\n");
    return end < 0 ? QByteArray() : bytes.mid(end + 13);
}

// How a recording ended, and so how much of what the instrument sent it can hold.
enum class Ending {
    // The instrument was stopped and all it sent arrived: the raw body is all of it, and the
    // processed file has a line for each of its records.
    Complete,
    // The line went away: what had not crossed yet (what the system still held for a closed
    // pseudo-terminal, the rest of a line on its way) never will, so the raw body is a
    // beginning of what was sent; the processed file has a line for each complete record of it.
    LinePulled,
    // The program was killed: the raw body is a beginning of what was sent, and the processed
    // file may lack the last of its records.
    ProgramKilled,
};

// Everything of a raw body up to and including its last line end (a carriage return, and a line
// feed right behind it): the lines the link handed on whole.
inline QByteArray completeLines(const QByteArray& body)
{
    const qsizetype cr = body.lastIndexOf('\r');
    if (cr < 0)
        return QByteArray();
    return body.left(cr + 1 < body.size() && body.at(cr + 1) == '\n' ? cr + 2 : cr + 1);
}

// A recording's raw body is `sent` (or, unless it ended complete, its beginning), and its data
// lines are the conversion's of the complete lines of that raw file with cal (when the program
// was killed, its first ones): the same lines in the same order, except the time of records
// without a clock of their own (the conversion's 0), which live recording takes from the
// computer's clock between earliest and latest (when those are given; withoutClock counts
// them).
inline void expectRecordingMatches(const Saved& saved, const std::string& sent, const CalibrationDataClass& cal,
                                   int minRecords, double earliest, double latest, Ending ending = Ending::Complete,
                                   int* withoutClock = nullptr)
{
    const QByteArray body = rawBody(saved.raw);
    const QByteArray expected = QByteArray::fromStdString(sent);
    if (ending != Ending::Complete) {
        ASSERT_TRUE(expected.startsWith(body)) << "the raw body is not what the instrument sent";
    } else {
        ASSERT_EQ(body.size(), expected.size()) << body.left(80).toStdString() << "\n----\n"
                                                << expected.left(80).toStdString();
        ASSERT_TRUE(body == expected) << "the raw body is not the instrument's transcript";
    }
    QTemporaryDir dir;
    // The conversion reads the raw file cut after its last whole line: a record the line cut
    // short is no record.
    QString raw = saved.raw;
    if (ending != Ending::Complete) {
        const QByteArray bytes = readAll(saved.raw);
        raw = dir.filePath(QStringLiteral("complete.raw"));
        QFile cut(raw);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() - body.size()) + completeLines(body));
    }
    const QString converted = dir.filePath(QStringLiteral("converted.dat"));
    ASSERT_TRUE(ConvertRawToDat(raw, converted, cal).done());
    bool complete = false;
    const QList<QByteArray> live = dataLines(saved.dat, &complete);
    const QList<QByteArray> conv = dataLines(converted);
    EXPECT_TRUE(complete) << "a data line was cut short";
    ASSERT_GE(live.size(), minRecords);
    // A killed program may have written the raw bytes of its last records without their
    // processed lines yet.
    if (ending == Ending::ProgramKilled)
        ASSERT_LE(live.size(), conv.size());
    else
        ASSERT_EQ(live.size(), conv.size()) << "one processed line per complete record of the raw file";
    for (qsizetype i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        const qsizetype lc = live[i].indexOf(',');
        const qsizetype cc = conv[i].indexOf(',');
        // A record without a clock: the conversion gives it the instrument's elapsed count (a day
        // count far below any calendar date), the live recording the time it arrived.
        if (conv[i].left(cc).toDouble() < kFirstCalendarDay) {
            if (withoutClock)
                ++*withoutClock;
            EXPECT_EQ(live[i].mid(lc), conv[i].mid(cc)) << live[i].toStdString() << "\n" << conv[i].toStdString();
            const double t = live[i].left(lc).toDouble();
            if (earliest > 0) {
                EXPECT_GE(t, earliest - 1.0 / 86400);
            }
            if (latest > 0) {
                EXPECT_LE(t, latest + 1.0 / 86400);
            }
        } else {
            EXPECT_EQ(live[i], conv[i]);
        }
    }
}

class LiveE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        InstanceNumber = 1;
        ui.install();
        InstallCalibrationFileAccess();
        lastCalFile_ = LastCalFile;
        SigmaParams = DefaultSigmaParams(test::dataPath(QStringLiteral("../data/aStar.csv")));
        BbPrefs = DefaultBbPrefs();
        SimulatorTest::SetUp();
    }

    void TearDown() override
    {
        harness.stop();
        for (auto& [slot, w] : windows) {
            CloseLogFiles(slot, true, w->recording);
            ResetLink(slot);
        }
        windows.clear();
        SimulatorTest::TearDown();
        LastCalFile = lastCalFile_;
        setInteraction(nullptr);
    }

    qmsim::InstrumentSimulator& addSim(int port, const qmsim::SimConfig& cfg) { return harness.addSim(port, cfg); }

    // Connects the window of a slot to the instrument on a port, reading its calibration.
    LiveSlot& connectWindow(int slot, int port, int32_t type, int baud = 19200)
    {
        auto& w = windows[slot];
        if (!w) {
            ResetLink(slot);
            w = std::make_unique<LiveSlot>(slot);
            harness.tickSlot(slot);
        }
        LinkFor(slot).setHooks(w.get());
        ConnectChoices choices;
        choices.port = port;
        choices.baud = baud;
        const bool ok = DoConnect(slot, choices);
        EXPECT_TRUE(ok) << ui.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(w->rec().InstType, type);
        EXPECT_NE(w->rec().CalLoaded, 0);
        w->layOutChart(type);
        return *w;
    }

    // Starts a recording once the instrument has been quiet for a moment, and starts the
    // instrument's transcript with it.
    void startRecording(LiveSlot& w, qmsim::InstrumentSimulator& sim)
    {
        // A combined instrument is sent one character a tick: what the connection queued last
        // may still be on its way, and its echo with it.
        ASSERT_TRUE(waitFor([&] { return w.link().OutgoingText.isEmpty(); }, 10000));
        pauseFor(300);
        ASSERT_TRUE(OpenLogFiles(w.slot(), QStringLiteral("raw"), true, w.recording));
        ASSERT_TRUE(IsRecording(w.slot()));
        sim.clearLog();
        w.written = 0;
    }

    // Ends the recording the way an operator keeps it: "Yes" to saving, names given in the
    // save dialog.
    Saved saveAndClose(LiveSlot& w, const QString& base)
    {
        const QString dat = out.filePath(base + QStringLiteral(".dat"));
        ui.queueAnswer(1);
        ui.queueFile(dat);
        EXPECT_EQ(CloseLogFiles(w.slot(), false, w.recording), 1);
        EXPECT_FALSE(IsRecording(w.slot()));
        return Saved{out.filePath(base + QStringLiteral(".raw")), dat};
    }

    QTemporaryDir temp;
    QTemporaryDir out;
    ScriptedInteraction ui;
    std::map<int, std::unique_ptr<LiveSlot>> windows;

private:
    QString lastCalFile_;
};

} // namespace qm::livee2e
