// Transcript tests of the settings the sampling options and clock dialogs send: each family's
// set commands exactly as the application writes them (the sensors' LOG line with a blank before
// its period and its shutter and fluorescence lines, Harrier-2's shorter LOG line ending in a
// comma, the combined instruments' one command per setting), read back by the queries; the
// clock set by "TIME," with the second CR the application adds; and instrument error lines on
// demand from the control input.
#include "InstrumentSimulator.h"
#include "SimLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace qmsim;

namespace {

using test::Line;
using test::readUntil;
using test::SimChild;

// The configuration and firmware strings stay empty except in the shutter test, whose two cases
// depend on the firmware level.
SimConfig config(Model m, const std::string& instConfig = "", const std::string& firmware = "")
{
    SimConfig c;
    c.model = m;
    c.config = instConfig;
    c.firmware = firmware;
    c.speed = 100;
    return c;
}

// The match includes the CR LF, so the value must be complete: "Sample period: 2" is not found in
// "Sample period: 20". The start is not anchored, so text may stand before it on the line.
bool has(const std::string& text, const std::string& line) { return text.find(line + "\r\n") != std::string::npos; }

}  // namespace

TEST(SimSamplingSettings, SensorTakesTheLogLineWithItsFluorescenceAndStoresIt)
{
    InstrumentSimulator sim(config(Model::Brillon6));
    ASSERT_TRUE(sim.open());
    Line line(sim);
    // After the blank the LOG fields run: period .125, start delay 30, sleep 0, start on power-up
    // and burst mode both 1, warmup 5, burst length 20, burst cycle .5, total duration 48. The two
    // equal flags do not show which of them comes first.
    line.write("fl470,2\rLOG, .125,30,0,1,1,5,20,.5,48\rSTORELOG\rSTOREFL\r");
    const std::string stored = line.readFor(50);
    EXPECT_EQ(stored.find('!'), std::string::npos) << stored;
    EXPECT_NE(stored.find("Settings saved..OK\r\n"), std::string::npos) << stored;

    line.write("LOG\r");
    // Each query is read through the last line the checks need, so the earlier lines of the reply
    // are in the text too.
    const std::string t = line.readThroughLine("Total duration");
    EXPECT_TRUE(has(t, "Sample period: 0.125")) << t;
    EXPECT_TRUE(has(t, "Start delay: 30")) << t;
    EXPECT_TRUE(has(t, "Sleep when memory full: 0")) << t;
    EXPECT_TRUE(has(t, "Start on power-up: 1")) << t;
    EXPECT_TRUE(has(t, "Warmup time: 5")) << t;
    EXPECT_TRUE(has(t, "Burst mode: on")) << t;
    EXPECT_TRUE(has(t, "Burst length: 20")) << t;
    EXPECT_TRUE(has(t, "Burst cycle: 0.5")) << t;
    EXPECT_TRUE(has(t, "Total duration: 48")) << t;
    line.write("FL\r");
    // The 470 nm line comes before the 532 nm one, so reading through the latter takes in both.
    EXPECT_TRUE(has(line.readThroughLine("(532nm)"), "Fluorescence status: 2 (470nm)"));
}

TEST(SimSamplingSettings, ShutterLinesOfBothFirmwareLevels)
{
    {
        InstrumentSimulator sim(config(Model::Brillon4, "T1", "1.81"));
        ASSERT_TRUE(sim.open());
        Line line(sim);
        // Four shutter fields: two zeros for the enabled and automatic-open flags, the close time
        // 2.5 and the direction CCW.
        line.write("LOG, 1,0,1,0,0,0,10,60,0\rshutter,0,0,2.5,CCW\rLOG\r");
        const std::string t = line.readThroughLine("Shutter state");
        EXPECT_TRUE(has(t, "Shutter enabled: 0")) << t;
        EXPECT_TRUE(has(t, "Shutter close time: 2.5")) << t;
        EXPECT_TRUE(has(t, "Automatic open: 0")) << t;
        EXPECT_TRUE(has(t, "Shutter direction: CCW")) << t;
    }
    {
        // Older firmware: automatic and operate time, the line ending with its comma.
        InstrumentSimulator sim(config(Model::Brillon2, "T2", "1.80"));
        ASSERT_TRUE(sim.open());
        Line line(sim);
        line.write("shutter,0,7,\rLOG\r");
        const std::string t = line.readThroughLine("Shutter state");
        EXPECT_TRUE(has(t, "Automatic open: 0")) << t;
        EXPECT_TRUE(has(t, "Shutter close time: 7")) << t;
        // The older line has no enabled field, yet the query still reports the shutter as enabled.
        EXPECT_TRUE(has(t, "Shutter enabled: 1")) << t;
    }
}

TEST(SimSamplingSettings, HarrierTakesItsShorterLogLine)
{
    InstrumentSimulator sim(config(Model::Harrier2));
    ASSERT_TRUE(sim.open());
    Line line(sim);
    // Seven values and an empty last field: period 2, delay 5, power-up and burst flags 1, warmup
    // 30, burst length 15, burst cycle 60. No value stands for sleep or total duration.
    line.type("LOG,2,5,1,1,30,15,60,\rSTORELOG\r");
    EXPECT_EQ(line.readFor(20).find('!'), std::string::npos);
    line.type("LOG\r");
    const std::string t = line.readThroughLine("Burst cycle");
    EXPECT_TRUE(has(t, "Sample period: 2")) << t;
    EXPECT_TRUE(has(t, "Start delay: 5")) << t;
    EXPECT_TRUE(has(t, "Start on power-up: 1")) << t;
    EXPECT_TRUE(has(t, "Burst mode: on")) << t;
    EXPECT_TRUE(has(t, "Warmup time: 30")) << t;
    EXPECT_TRUE(has(t, "Burst length: 15")) << t;
    EXPECT_TRUE(has(t, "Burst cycle: 60")) << t;
    EXPECT_EQ(t.find("memory full"), std::string::npos) << "no sleep setting on a Harrier-2";
}

TEST(SimSamplingSettings, CombinedInstrumentTakesOneCommandPerSetting)
{
    InstrumentSimulator sim(config(Model::Osprey));
    ASSERT_TRUE(sim.open());
    Line line(sim);
    line.type("BURSTLENGTH,3\rBURSTCYCLE,5\rPERIOD,.125\rSTARTDELAY,5\rBURST,1\rDATAFORMAT,D\r");
    EXPECT_EQ(line.readFor(20).find('!'), std::string::npos);
    // The stored number is checked directly as well as through the text of the PERIOD query below.
    EXPECT_DOUBLE_EQ(sim.samplePeriod(), 0.125);
    // BURST without a value reports the mode, length and cycle together, so the two other burst
    // settings need no query of their own. It goes last because the read stops at its "Burst
    // cycle" line.
    line.type("DATAFORMAT\rPERIOD\rSTARTDELAY\rBURST\r");
    const std::string t = line.readThroughLine("Burst cycle");
    EXPECT_TRUE(has(t, "Data format: decimal")) << t;
    EXPECT_TRUE(has(t, "Sample period: 0.125")) << t;
    EXPECT_TRUE(has(t, "Start delay: 5")) << t;
    EXPECT_TRUE(has(t, "Burst mode: on")) << t;
    EXPECT_TRUE(has(t, "Burst length: 3")) << t;
    EXPECT_TRUE(has(t, "Burst cycle: 5")) << t;
}

TEST(SimSamplingSettings, ClockIsSetByTimeWithTheSecondCarriageReturn)
{
    InstrumentSimulator sim(config(Model::Merlin));
    ASSERT_TRUE(sim.open());
    Line line(sim);
    line.type("TIME,06/15/24 10:20:32\r\r");
    const std::string t = line.readFor(30);
    // The last digit of the seconds is left off, so a clock that has run on from 32 to as far as
    // 39 still matches.
    EXPECT_NE(t.find("06/15/24 10:20:3"), std::string::npos) << t;
    EXPECT_EQ(t.find('!'), std::string::npos) << "the empty line is no command: " << t;
    // Month first: the 15th month does not exist.
    line.type("TIME,15/06/24 10:20:32\r");
    EXPECT_NE(line.readThroughLine("!").find("!Invalid date/time"), std::string::npos);
}

TEST(SimSamplingSettings, ErrorLineOnDemandFromTheControlInput)
{
    SimChild child({"--type", "Brillon-2", "--control"});
    const int fd = child.openLine();
    ASSERT_GE(fd, 0) << child.device();
    const std::string cmd = "error Lamp failure\n";
    ASSERT_TRUE(child.control(cmd));
    const std::string reply = readUntil(fd, "\r\n");
    // The control word "error" is dropped, and the rest of the line goes out on the instrument
    // line between "!" and CR LF.
    EXPECT_EQ(reply, "!Lamp failure\r\n");
    const int status = child.end();
    // The status is in wait() form: WEXITSTATUS means something only once WIFEXITED holds, so a
    // child killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(fd);
}
