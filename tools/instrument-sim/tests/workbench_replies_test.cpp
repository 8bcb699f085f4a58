// Transcript tests of what the calibration workbench asks of an instrument: one sample on request
// (a sensor's "C", a powered combined instrument's empty line), and the gain, automatic gain,
// mode and fluorescence settings it changes while it works and puts back when it closes, read
// through the simulator's status line, in-process and through the control input.
#include "InstrumentSimulator.h"
#include "SimLine.h"
#include "WaterColumn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace qmsim;

namespace {

using test::Line;
using test::readUntil;
using test::SimChild;
using test::makeRaw;

struct Opened {
    explicit Opened(SimConfig c) : sim(c)
    {
        std::string err;
        EXPECT_TRUE(sim.open(&err)) << err;
        line = std::make_unique<Line>(sim);
    }
    // Sends one command and returns what came back within a short while, echo included.
    std::string ask(const std::string& command, int ms = 60)
    {
        line->write(command + "\r");
        return line->readFor(ms);
    }
    InstrumentSimulator sim;
    std::unique_ptr<Line> line;
};

SimConfig config(Model m)
{
    SimConfig c;
    c.model = m;
    c.speed = 100;
    return c;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\r') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\n') {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// The lines that are records: anything but the echo of the command and empty lines.
std::vector<std::string> recordsIn(const std::string& text, const std::string& echo)
{
    std::vector<std::string> out;
    for (const auto& l : linesOf(text))
        if (!l.empty() && l != echo)
            out.push_back(l);
    return out;
}

std::vector<double> fields(const std::string& line)
{
    std::vector<double> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ','))
        out.push_back(std::stod(f));
    return out;
}

// What follows the prefix in the status line, up to the next blank.
std::string statusField(const std::string& line, const std::string& name)
{
    const std::string status = " " + line;
    const size_t at = status.find(" " + name + " ");
    if (at == std::string::npos)
        return "(no " + name + ")";
    const size_t from = at + name.size() + 2;
    return status.substr(from, status.find(' ', from) - from);
}

struct SensorCase {
    const char* name;
    Model model;
    SensorRecord streams;
    int channels;
    int optical;  // the backscattering channels among them
};

class SensorSampleRequest : public ::testing::TestWithParam<SensorCase> {};

}  // namespace

TEST_P(SensorSampleRequest, AnswersOneDecimalLineThatReadsBackAsTheWater)
{
    const SensorCase& c = GetParam();
    SimConfig cfg = config(c.model);
    cfg.sensorRecord = c.streams;
    cfg.housekeepingEvery = 1;  // a streamed record would bring a housekeeping record with it
    Opened o(cfg);
    o.ask("again,0,0");
    o.ask("gain,0,2");
    o.ask("gain,2,1");
    const auto recs = recordsIn(o.ask("C", 100), "C");
    ASSERT_EQ(recs.size(), 1u) << "one line, nothing after it";
    const std::string& rec = recs[0];
    ASSERT_EQ(std::count(rec.begin(), rec.end(), ','), 53) << rec;
    const std::vector<double> f = fields(rec);  // f[k - 1] is field k
    ASSERT_EQ(f.size(), 54u);

    // Fields 42-49: the gain codes, 0 for the channels the model does not have.
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(f[static_cast<size_t>(41 + ch)], ch >= c.channels ? 0 : ch == 1 ? 1 : 2) << "channel " << ch;

    // Signal, signal offset, reference and reference offset per channel from field 2: the
    // calibration run forwards gives the water's scattering at the depth of field 51.
    const SensorCal& cal = o.sim.calibration().sensor();
    const double temp = f[49] / 5 - 10;
    const double depth = f[50] * cal.depthCal - cal.depthOff;
    const WaterColumn water;
    for (int ch = 0; ch < c.optical; ++ch) {
        SCOPED_TRACE(ch);
        const auto i = static_cast<size_t>(ch);
        const SensorChannel& k = cal.channels[i];
        const double sig = f[1 + 4 * i], sigOff = f[2 + 4 * i], ref = f[3 + 4 * i], refOff = f[4 + 4 * i];
        ASSERT_GT(ref, refOff);
        const auto code = static_cast<size_t>(f[41 + i] - 1);
        const double norm = k.rnom * (sig - sigOff - k.dark[code]) / (ref - refOff);
        const double drift = 1 + (temp - cal.calTemp) * k.kt;
        const double beta = k.mu * norm / (k.gain[code] * k.rnom) / drift;
        const double expected = water.scatteringAt(k.lambda, depth);
        EXPECT_NEAR(beta, expected, 0.05 * expected);
    }
    EXPECT_EQ(o.sim.recordsSent(), 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, SensorSampleRequest,
                         ::testing::Values(SensorCase{"Brillon6_D", Model::Brillon6, SensorRecord::D, 8, 6},
                                           SensorCase{"Brillon6_V", Model::Brillon6, SensorRecord::V, 8, 6},
                                           SensorCase{"Brillon4_T", Model::Brillon4, SensorRecord::T, 4, 4},
                                           SensorCase{"Brillon2_53", Model::Brillon2, SensorRecord::Comma53, 3, 2}),
                         [](const ::testing::TestParamInfo<SensorCase>& i) { return std::string(i.param.name); });

TEST(SimSampleRequest, CombinedInstrumentAnswersAnEmptyLineOnlyWhenPowered)
{
    Opened o(config(Model::Merlin));
    EXPECT_TRUE(recordsIn(o.ask(""), "").empty()) << "unpowered";
    EXPECT_TRUE(recordsIn(o.ask("C"), "C").empty()) << "a sensor's request means nothing here";

    // The workbench's set-up: decimal lines, powered, stopped; then one line per empty line.
    o.ask("dataformat,d");
    o.ask("POWER,1");
    o.ask("STOP");
    o.ask("gain2");
    for (int n = 1; n <= 2; ++n) {
        const auto recs = recordsIn(o.ask("", 100), "");
        ASSERT_EQ(recs.size(), 1u);
        ASSERT_EQ(std::count(recs[0].begin(), recs[0].end(), ','), 11) << recs[0];  // twelve fields
        const std::vector<double> f = fields(recs[0]);
        EXPECT_EQ(f[2], 2) << "the gain code in field 3";
        EXPECT_GT(f[1], o.sim.calibration().combinedView().dark[1]) << "signal above the dark counts";
        EXPECT_EQ(o.sim.recordsSent(), n);
        EXPECT_EQ(o.sim.sampleRepliesSent(), n);
    }

    // In its hexadecimal format it answers with its "*A" record.
    o.ask("dataformat,h");
    const auto hex = recordsIn(o.ask("", 100), "");
    ASSERT_EQ(hex.size(), 1u);
    EXPECT_EQ(hex[0].rfind("*A", 0), 0u) << hex[0];

    // While it streams an empty line asks for nothing more. Streamed records go on arriving
    // during the wait, so only the answers to requests are counted.
    o.ask("START");
    o.line->readFor(40);
    const int before = o.sim.sampleRepliesSent();
    o.line->write("\r");
    o.sim.runFor(1);
    EXPECT_EQ(o.sim.sampleRepliesSent(), before);
}

TEST(SimWorkbenchSettings, SensorSetUpAndRestoreShowInTheStatus)
{
    Opened o(config(Model::Brillon6));
    const std::string before = o.sim.statusText();
    EXPECT_EQ(statusField(before, "gains"), "1,1,1,1,1,1,1,1");
    EXPECT_EQ(statusField(before, "auto-gain"), "0,0,0,0,0,0,0,0");
    EXPECT_EQ(statusField(before, "fl"), "1,0");

    // Set-up: the fluorescence state is read first, then automatic gain off and automatic mode on.
    const std::string fl = o.ask("FL");
    EXPECT_NE(fl.find("Fluorescence status: 1 (470nm)\r\n"), std::string::npos) << fl;
    EXPECT_NE(fl.find("Fluorescence status: 0 (532nm)\r\n"), std::string::npos) << fl;
    o.ask("again,0,1");  // as left by an earlier session
    for (const char* cmd : {"again,0,0", "am,1", "POWER,1", "STOP"}) {
        const auto answer = recordsIn(o.ask(cmd), cmd);
        EXPECT_EQ(answer, cmd == std::string("STOP") ? std::vector<std::string>{"Stopped"} : std::vector<std::string>{})
            << cmd;
    }
    std::string s = o.sim.statusText();
    EXPECT_EQ(statusField(s, "auto-gain"), "0,0,0,0,0,0,0,0");
    EXPECT_EQ(statusField(s, "auto-mode"), "1");
    EXPECT_EQ(statusField(s, "power"), "1");
    EXPECT_EQ(statusField(s, "state"), "0");

    // What the procedures change: excitation off, a channel's gain, the mode of every channel.
    for (const char* cmd : {"fl,0", "gain,0,5", "gain,3,1", "am,0", "mode,0,3"})
        o.ask(cmd);
    s = o.sim.statusText();
    EXPECT_EQ(statusField(s, "fl"), "0,0");
    EXPECT_EQ(statusField(s, "gains"), "5,5,1,5,5,5,5,5");
    EXPECT_EQ(statusField(s, "auto-mode"), "0");
    EXPECT_EQ(statusField(s, "modes"), "3,3,3,3,3,3,3,3");

    // Closing: the fluorescence modes as read, automatic gain on, gain 3 everywhere.
    o.line->write("\rfl470,1\rfl532,0\r");
    o.ask("again,0,1");
    o.ask("gain,0,3");
    s = o.sim.statusText();
    EXPECT_EQ(statusField(s, "fl"), "1,0");
    EXPECT_EQ(statusField(s, "auto-gain"), "1,1,1,1,1,1,1,1");
    EXPECT_EQ(statusField(s, "gains"), "3,3,3,3,3,3,3,3");
    EXPECT_EQ(o.sim.gainCode(2), 3);
    EXPECT_TRUE(o.sim.autoGain(7));
    EXPECT_EQ(o.sim.fluorescenceMode(0), 1);
    EXPECT_EQ(o.sim.fluorescenceMode(1), 0);
}

TEST(SimWorkbenchSettings, CombinedInstrumentSetUpAndRestoreShowInTheStatus)
{
    Opened o(config(Model::Merlin));
    for (const char* cmd : {"dataformat,d", "POWER,1", "STOP", "gain4"})
        o.ask(cmd);
    std::string s = o.sim.statusText();
    EXPECT_EQ(statusField(s, "format"), "decimal");
    EXPECT_EQ(statusField(s, "power"), "1");
    EXPECT_EQ(statusField(s, "gains"), "4");
    EXPECT_EQ(statusField(s, "auto-gain"), "0");
    EXPECT_EQ(statusField(s, "fl"), "-");

    o.ask("gain0");  // the restore: the instrument picks its gain again
    s = o.sim.statusText();
    EXPECT_EQ(statusField(s, "auto-gain"), "1");
    EXPECT_EQ(statusField(s, "gains"), "4");
    // Under automatic gain the reply carries the gain the instrument chose, within 1-5.
    const auto recs = recordsIn(o.ask("", 100), "");
    ASSERT_EQ(recs.size(), 1u);
    const double code = fields(recs[0])[2];
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 5);
}

TEST(SimWorkbenchSettings, RefusedSettingsChangeNothing)
{
    struct Case {
        Model model;
        const char* command;
        const char* answer;
    };
    for (const Case& c : {Case{Model::Brillon6, "gain,0,9", "!Invalid gain: 0,9"},
                          Case{Model::Brillon6, "gain,9,2", "!Invalid gain: 9,2"},
                          Case{Model::Brillon6, "again,x", "!Invalid automatic gain: x"},
                          Case{Model::Brillon6, "mode,0", "!Invalid mode: 0"},
                          Case{Model::Brillon6, "am", "!Invalid automatic mode: "},
                          Case{Model::Merlin, "gain7", "!Invalid gain: 7"}}) {
        SCOPED_TRACE(c.command);
        Opened o(config(c.model));
        const std::string before = o.sim.statusText();
        const auto answer = recordsIn(o.ask(c.command), c.command);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0], c.answer);
        EXPECT_EQ(o.sim.statusText(), before);
    }
}

TEST(SimWorkbenchSettings, StatusControlCommandReportsTheSettings)
{
    SimChild child({"--type", "Brillon-6", "--control"});
    const int fd = child.openLine();
    ASSERT_GE(fd, 0) << child.device();
    // The restore as the workbench sends it, then the status once the last command has echoed.
    const std::string restore = "\rfl470,0\rfl532,1\ragain,0,1\rgain,0,3\r";
    ASSERT_EQ(::write(fd, restore.data(), restore.size()), static_cast<ssize_t>(restore.size()));
    const std::string echo = readUntil(fd, "gain,0,3\r\n");
    ASSERT_NE(echo.find("gain,0,3\r\n"), std::string::npos) << echo;
    ASSERT_TRUE(child.control("status\n"));
    const std::string status = child.readLine();
    EXPECT_EQ(status.rfind("state 0 records 0 baud 19200 period 1 ", 0), 0u) << status;
    EXPECT_EQ(statusField(status, "gains"), "3,3,3,3,3,3,3,3") << status;
    EXPECT_EQ(statusField(status, "auto-gain"), "1,1,1,1,1,1,1,1") << status;
    EXPECT_EQ(statusField(status, "auto-mode"), "1") << status;
    EXPECT_EQ(statusField(status, "modes"), "1,1,1,1,1,1,1,1") << status;
    EXPECT_EQ(statusField(status, "fl"), "0,1") << status;
    const int code = child.end();
    EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << code;
    ::close(fd);
}
