// Live acquisition end to end: the application's own link (QSerialPort, the connection that
// reads the instrument's calibration, the serial-input tick) streams from simulated instruments
// on pseudo-terminals into the record loop, the chart model and the recording files. For every
// record format the simulator streams, the raw file's body is byte for byte what the instrument
// sent, and the processed file's data lines are what the command-line conversion makes of that
// raw file with the same calibration (records without a clock of their own carry the computer's
// time instead of the conversion's 0).
#include "InstrumentSimulator.h"
#include "LiveE2ESupport.h"
#include "foundation/DayCount.h"

#include <QDateTime>

using namespace qm;

namespace live_recording_e2e_test {

using namespace qm::livee2e;

struct FormatCase {
    const char* name;
    qmsim::Model model;
    int32_t type;
    qmsim::SensorRecord record = qmsim::SensorRecord::D;
    bool hex = true;
    bool harrierLong = true;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveFormats : public LiveE2E, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(LiveFormats, RawIsTheTranscriptAndProcessedIsTheConversion)
{
    const FormatCase& c = GetParam();
    qmsim::SimConfig cfg = streamingConfig(c.model);
    cfg.sensorRecord = c.record;
    cfg.hexFormat = c.hex;
    cfg.harrierLongLines = c.harrierLong;
    qmsim::InstrumentSimulator& sim = addSim(9, cfg);
    LiveSlot& w = connectWindow(kSlot, 9, c.type);

    const double before = CurrentDayCount();
    startRecording(w, sim);
    w.link().queueOutput("START\r");
    ASSERT_TRUE(waitFor([&] { return w.written >= 12; }, 20000)) << "records written: " << w.written;
    w.link().queueOutput("STOP\r");
    ASSERT_TRUE(waitFor([&] { return w.rec().State == 4; }, 5000));
    pauseFor(400); // what was on its way arrives
    const double after = CurrentDayCount();

    // The readouts, the status bar and the chart's last point show the same record.
    const int last = w.chart.lastShown(1);
    ASSERT_GE(last, 12);
    EXPECT_EQ(last, w.written);
    EXPECT_EQ(w.rows[0], LiveValueText(w.chart.y(1, 1, last), c.type == TypeHarrier2));
    EXPECT_EQ(w.elapsed.last(), ElapsedText(w.chart.x(1, last)));

    const Saved saved = saveAndClose(w, QStringLiteral("cast"));
    int withoutClock = 0;
    expectRecordingMatches(saved, sim.sent(), *w.rec().Cal, 12, before, after, Ending::Complete, &withoutClock);
    // The 53-field lines carry no time: every one of them took the computer's.
    if (c.record == qmsim::SensorRecord::Comma53 && IsBrillon(c.type))
        EXPECT_EQ(withoutClock, w.written);
    else
        EXPECT_EQ(withoutClock, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStreamedFormat, LiveFormats,
    ::testing::Values(FormatCase{"Brillon6_D", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::D},
                      FormatCase{"Brillon6_T", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::T},
                      FormatCase{"Brillon6_V", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::V},
                      FormatCase{"Brillon6_53", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::Comma53},
                      FormatCase{"Brillon4_D", qmsim::Model::Brillon4, TypeBrillon4, qmsim::SensorRecord::D},
                      FormatCase{"Brillon2_T", qmsim::Model::Brillon2, TypeBrillon2, qmsim::SensorRecord::T},
                      FormatCase{"Merlin_A", qmsim::Model::Merlin, TypeMerlin},
                      FormatCase{"Merlin_Decimal", qmsim::Model::Merlin, TypeMerlin, qmsim::SensorRecord::D, false},
                      FormatCase{"Osprey_C", qmsim::Model::Osprey, TypeOsprey},
                      FormatCase{"Osprey_Decimal", qmsim::Model::Osprey, TypeOsprey, qmsim::SensorRecord::D, false},
                      FormatCase{"Harrier2_Long", qmsim::Model::Harrier2, TypeHarrier2},
                      FormatCase{"Harrier2_Short", qmsim::Model::Harrier2, TypeHarrier2, qmsim::SensorRecord::D, true,
                                 false}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// Pulling the line closes both files intact with one report, and the window connects and
// records again beside the kept files. Closing the line discards what had not crossed yet, so
// the raw file holds a beginning of what the instrument sent, and the processed file a line for
// every record of it, those of the tick that found the line gone too.
TEST_F(LiveE2E, PullingTheLineClosesTheRecordingOnceAndTheWindowRecordsAgain)
{
    qmsim::InstrumentSimulator& sim = addSim(9, streamingConfig(qmsim::Model::Brillon6));
    LiveSlot& w = connectWindow(kSlot, 9, TypeBrillon6);
    startRecording(w, sim);
    w.link().queueOutput("START\r");
    ASSERT_TRUE(waitFor([&] { return w.written >= 8; }, 20000));
    const LogFileEntry rawEntry = w.rec().LogFiles[0];
    const LogFileEntry datEntry = w.rec().LogFiles[1];

    sim.closeLine();
    ASSERT_TRUE(waitFor([&] { return !w.lost.isEmpty(); }, 5000)) << "the loss was not noticed";
    pauseFor(300);
    ASSERT_EQ(w.lost.size(), 1);
    EXPECT_TRUE(w.lost[0].contains(QDir::toNativeSeparators(rawEntry.TempFile))) << w.lost[0].toStdString();
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join('\n').toStdString();
    expectRecordingMatches(Saved{rawEntry.TempFile, datEntry.TempFile}, sim.sent(), *w.rec().Cal, 8, 0, 0,
                           Ending::LinePulled);
    // The instrument writes each line at once, and a line crosses whole.
    EXPECT_TRUE(rawBody(rawEntry.TempFile).endsWith("\r\n")) << rawBody(rawEntry.TempFile).right(80).toStdString();

    // The instrument is back on another line: connect and record again.
    qmsim::InstrumentSimulator& again = addSim(10, streamingConfig(qmsim::Model::Brillon6));
    connectWindow(kSlot, 10, TypeBrillon6);
    startRecording(w, again);
    EXPECT_NE(w.rec().LogFiles[0].TempFile, rawEntry.TempFile);
    w.written = 0;
    w.link().queueOutput("START\r");
    ASSERT_TRUE(waitFor([&] { return w.written >= 5; }, 20000));
    w.link().queueOutput("STOP\r");
    ASSERT_TRUE(waitFor([&] { return w.rec().State == 4; }, 5000));
    pauseFor(300);
    const Saved second = saveAndClose(w, QStringLiteral("again"));
    expectRecordingMatches(second, again.sent(), *w.rec().Cal, 5, 0, 0);
    // The first recording's files are as the loss left them.
    EXPECT_TRUE(QFile::exists(rawEntry.TempFile));
}

// Two windows on two instruments record at once; each raw file is its own instrument's
// transcript, and closing one window's recording costs the other nothing.
TEST_F(LiveE2E, TwoWindowsOnTwoInstrumentsRecordAtOnce)
{
    qmsim::InstrumentSimulator& simA = addSim(9, streamingConfig(qmsim::Model::Brillon6));
    qmsim::InstrumentSimulator& simB = addSim(10, streamingConfig(qmsim::Model::Merlin));
    LiveSlot& a = connectWindow(0, 9, TypeBrillon6);
    LiveSlot& b = connectWindow(3, 10, TypeMerlin);
    startRecording(a, simA);
    startRecording(b, simB);
    a.link().queueOutput("START\r");
    b.link().queueOutput("START\r");
    ASSERT_TRUE(waitFor([&] { return a.written >= 10 && b.written >= 10; }, 20000));

    b.link().queueOutput("STOP\r");
    ASSERT_TRUE(waitFor([&] { return b.rec().State == 4; }, 5000));
    pauseFor(300);
    const int aBefore = a.written;
    const Saved savedB = saveAndClose(b, QStringLiteral("merlin"));
    ASSERT_TRUE(waitFor([&] { return a.written >= aBefore + 10; }, 20000)) << "the other window stopped";
    a.link().queueOutput("STOP\r");
    ASSERT_TRUE(waitFor([&] { return a.rec().State == 4; }, 5000));
    pauseFor(300);
    const Saved savedA = saveAndClose(a, QStringLiteral("brillon"));

    expectRecordingMatches(savedA, simA.sent(), *a.rec().Cal, 20, 0, 0);
    expectRecordingMatches(savedB, simB.sent(), *b.rec().Cal, 10, 0, 0);
    EXPECT_NE(savedA.raw, savedB.raw);
}

} // namespace live_recording_e2e_test
