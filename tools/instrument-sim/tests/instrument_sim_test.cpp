// Transcript tests of the instrument simulator: the test plays the application, opening the
// pseudo-terminal's slave with plain POSIX calls, writing commands and reading the replies.
#include "InstrumentSimulator.h"
#include "SimLine.h"
#include "Records.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace qmsim;
using qmsim::test::readUntil;
using qmsim::test::SimChild;

namespace {

// The termios speed constants need not equal the rate in numbers, hence the table. A rate that is
// not listed becomes 115200, so a new rate in a test needs its own case here.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

// The application's end of the line.
class Port {
public:
    // The simulator must be open already, because the slave's path is taken from it. O_NONBLOCK
    // lets drain() return when nothing is waiting, and O_NOCTTY keeps the terminal from becoming
    // the test's controlling terminal.
    Port(InstrumentSimulator& sim, int baud = 19200) : sim_(sim)
    {
        fd_ = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        setBaud(baud);
    }
    ~Port()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Raw mode switches off the terminal's echo and its CR and LF translation, so the XMODEM bytes
    // pass unchanged. A pseudo-terminal carries bytes at whatever speed is set; the speed matters
    // because the simulator compares it with its own, which the wrong-rate tests rely on.
    void setBaud(int baud)
    {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speedOf(baud));
        ::cfsetospeed(&t, speedOf(baud));
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    // The test and the simulator share one thread. When the terminal takes no more bytes, the
    // simulator has to be run here to read some and make room; the last pump gives it a turn with
    // the complete text.
    void write(const std::string& s)
    {
        size_t done = 0;
        while (done < s.size()) {
            ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                sim_.pump(1);
        }
        sim_.pump(0);
    }
    // Writes one character at a time with the simulator running in between, as the application's
    // timer does for the slower instruments.
    void type(const std::string& s)
    {
        for (char c : s) {
            write(std::string(1, c));
            sim_.pump(1);
        }
    }
    // Reads while the simulator runs, until the text holds `want` or the time is up.
    std::string readUntil(const std::string& want, int timeoutMs = 2000)
    {
        // Runs the simulator and collects its output between turns. The result is everything
        // received, including text after `want`, and on a timeout whatever has come so far, so
        // callers check the text themselves.
        sim_.runUntil(
            [&] {
                drain();
                return buf_.find(want) != std::string::npos;
            },
            timeoutMs);
        drain();
        std::string out;
        // The swap empties the buffer, so a later wait for the same text cannot be met by an old
        // reply.
        out.swap(buf_);
        return out;
    }
    // Reads until a whole line containing `marker` has arrived (its CR LF included).
    std::string readThroughLine(const std::string& marker, int timeoutMs = 2000)
    {
        sim_.runUntil(
            [&] {
                drain();
                const size_t m = buf_.find(marker);
                return m != std::string::npos && buf_.find("\r\n", m) != std::string::npos;
            },
            timeoutMs);
        drain();
        const size_t m = buf_.find(marker);
        const size_t end = m == std::string::npos ? std::string::npos : buf_.find("\r\n", m);
        // Takes the text up to and including the marker's line and leaves the rest for the next
        // read. With "ab*D12\r\n*D3" and marker "*D", the line ends at index 6, eight characters
        // are taken and "*D3" stays. On a timeout the whole buffer is taken.
        const size_t take = end == std::string::npos ? buf_.size() : end + 2;
        std::string out = buf_.substr(0, take);
        buf_.erase(0, take);
        return out;
    }
    // Runs for the full time even if text has arrived, which makes it the way to show that nothing
    // comes. With 0 it collects what is already there.
    std::string readFor(int ms)
    {
        sim_.runFor(ms);
        drain();
        std::string out;
        out.swap(buf_);
        return out;
    }
    // Returns at most n bytes and keeps the others in the buffer. On a timeout the result is
    // shorter, so the block tests check its size before they index it.
    std::string readBytes(size_t n, int timeoutMs = 2000)
    {
        sim_.runUntil(
            [&] {
                drain();
                return buf_.size() >= n;
            },
            timeoutMs);
        std::string out = buf_.substr(0, std::min(n, buf_.size()));
        buf_.erase(0, out.size());
        return out;
    }
    // True when the other end has gone.
    bool hungUp()
    {
        // POLLHUP is reported without being asked for. If nothing happens within 50 ms, the line
        // counts as still there.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            return false;
        if (p.revents & POLLHUP)
            return true;
        char c;
        ssize_t n = ::read(fd_, &c, 1);
        // A slave whose master has closed may show it by end of file or by EIO, so both count as
        // gone.
        return n == 0 || (n < 0 && errno == EIO);
    }

private:
    // Reads until the terminal has nothing more. An empty line and a closed one end the loop
    // alike, so what arrived before a hang-up stays in buf_.
    void drain()
    {
        char b[4096];
        for (;;) {
            ssize_t n = ::read(fd_, b, sizeof b);
            if (n <= 0)
                break;
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Only a reference, so the simulator must outlive the port.
    InstrumentSimulator& sim_;
    int fd_ = -1;
    std::string buf_;
};

// Cuts at carriage returns and drops line feeds. A last piece without a carriage return is
// returned as well, so the last element may be an unfinished line.
std::vector<std::string> lines(const std::string& text)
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

// The prefix must stand at the very start of the line, so a record with echoed characters in front
// of it is not found.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& l : lines(text))
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// The checksum as the application checks it: low byte of the sum of the characters between the
// first one and the two checksum digits (or of all of them, the first included).
bool checksumValid(const std::string& line)
{
    if (line.size() < 3)
        return false;
    unsigned sum = 0;
    // The loop leaves out the first character and the last two, which are the checksum itself.
    for (size_t i = 1; i + 2 < line.size(); ++i)
        sum += static_cast<unsigned char>(line[i]);
    const unsigned expected = static_cast<unsigned>(std::stoul(line.substr(line.size() - 2), nullptr, 16));
    // Either way of summing is accepted. "*AB83" passes with 65 + 66 = 131 = 0x83, and "*ABAD"
    // passes once the 42 of '*' is added, giving 173 = 0xAD.
    return (sum & 0xFF) == expected || ((sum + static_cast<unsigned char>(line[0])) & 0xFF) == expected;
}

int commas(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), ',')); }

// CRC-16 with polynomial 0x1021, initial 0, worked bit by bit.
unsigned crcOf(const std::string& data)
{
    unsigned crc = 0;
    // The loop variable is unsigned, so a byte from 0x80 up does not spread its sign over the
    // upper bits. For the single byte 1 the register starts at 0x0100, reaches 0x8000 after seven
    // shifts, and the eighth leaves 0x1021.
    for (unsigned char b : data) {
        crc ^= static_cast<unsigned>(b) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

// Shortens the simulator's waiting times so that the tests finish quickly. The echo keeps its
// default, which is on, so replies read through this configuration begin with the echoed command.
SimConfig fast(Model m)
{
    SimConfig c;
    c.model = m;
    c.period = 1;
    c.speed = 100;  // a record every 10 ms
    c.wakeDelayMs = 10;
    c.xmodemFirstCDelayMs = 20;
    c.xmodemRetryMs = 200;
    return c;
}

struct Opened {
    // The simulator is opened first because the port needs its slave path. The port starts at
    // 19200 baud whatever the configuration says, so a test with another rate begins with the two
    // ends disagreeing.
    explicit Opened(SimConfig c) : sim(c)
    {
        std::string err;
        EXPECT_TRUE(sim.open(&err)) << err;
        port = std::make_unique<Port>(sim);
    }
    InstrumentSimulator sim;
    // Declared after sim and so destroyed first: the slave is closed while the simulator still
    // exists.
    std::unique_ptr<Port> port;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(SimRecordText, ChecksumIsLowByteOfSumAfterLead)
{
    // 'A' + 'B' = 131 = 0x83; with '*' (42) added: 173 = 0xAD.
    EXPECT_EQ(withChecksum("*AB", false), "*AB83");
    EXPECT_EQ(withChecksum("*AB", true), "*ABAD");
    // A negative value is written as its two's complement cut to the width of the field. hexAt()
    // turns it back when the scattering test reads a record.
    EXPECT_EQ(hexField(-1, 4), "FFFF");
    EXPECT_EQ(hexField(0x1A, 2), "1A");
}

TEST(SimRecordText, NumbersHaveNoExponentAndNoTrailingZeros)
{
    EXPECT_EQ(formatNumber(0.01), "0.01");
    EXPECT_EQ(formatNumber(1.5e-7, 14), "0.00000015");
    EXPECT_EQ(formatNumber(20), "20");
    EXPECT_EQ(formatNumber(30000.25), "30000.25");
    EXPECT_EQ(formatNumber(-2.5e-5), "-0.000025");
    // This value is beyond the range of a 64-bit integer, so the digits cannot be produced by way
    // of one.
    EXPECT_EQ(formatNumber(1.5e20), "150000000000000000000");
    // Enough digits for a value to come back unchanged.
    EXPECT_EQ(formatNumber(20.1000003814697), "20.1000003814697");
}

TEST(SimRecordText, DateTimeTextRoundTrips)
{
    // 2009-02-03 12:34:56 is 1233664496 seconds after 1970.
    EXPECT_EQ(formatInstrumentDateTime(1233664496), "02/03/09 12:34:56");
    EXPECT_EQ(parseInstrumentDateTime("02/03/09 12:34:56").value(), 1233664496);
    // A time without a date gives an empty result instead of some default day.
    EXPECT_FALSE(parseInstrumentDateTime("12:34:56").has_value());
}

// Readable test names: the model and the case number.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    // GoogleTest allows no punctuation such as a hyphen in a test name, so other characters become
    // underscores. The index keeps names apart where a model occurs twice, as Brillon6 and Osprey
    // do among the stream cases.
    std::string name = modelName(info.param.model) + "_" + std::to_string(info.index);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// blockLines counts the identification block with its heading. It also tells the test which text
// to wait for, since the block of eight lines ends with the casts and the one of six with the
// firmware.
struct IdCase {
    Model model;
    std::string modelLine;
    int blockLines;
};

// GoogleTest finds this function by its name and argument type. Without it a failure would show
// the case as raw bytes.
void PrintTo(const IdCase& c, std::ostream* os)
{
    *os << modelName(c.model);
}

class SimIdentification : public ::testing::TestWithParam<IdCase> {};

TEST_P(SimIdentification, AnswersIdWithItsBlock)
{
    const IdCase& c = GetParam();
    Opened o(fast(c.model));
    o.port->write("\r\rID\r");
    const std::string text = o.port->readUntil(c.blockLines == 8 ? "Casts logged" : "Firmware:");
    const auto ls = lines(text);
    auto it = std::find(ls.begin(), ls.end(), "Identification:");
    ASSERT_NE(it, ls.end()) << text;
    // The distance to the end includes the heading itself. The last line may still be incomplete,
    // because the read returns as soon as its marker text is there.
    ASSERT_GE(ls.end() - it, c.blockLines) << text;
    EXPECT_EQ(*(it + 1), c.modelLine);
    EXPECT_EQ((it + 2)->rfind("Serial Number: ", 0), 0u);
    EXPECT_NE(std::find(ls.begin(), ls.end(), "ID"), ls.end()) << "the command is echoed";
}

INSTANTIATE_TEST_SUITE_P(Families, SimIdentification,
                         ::testing::Values(IdCase{Model::Brillon6, "Model: BR6", 8}, IdCase{Model::Brillon4, "Model: BR4", 8},
                                           IdCase{Model::Brillon2, "Model: BR2", 8}, IdCase{Model::Merlin, "Model: Merlin", 6},
                                           IdCase{Model::Osprey, "Model: Osprey", 6},
                                           IdCase{Model::Harrier2, "Model: HARRIER-2", 6}),
                         caseName<IdCase>);

TEST(Simulator, CombinedInstrumentCanAnswerWithBareSerial)
{
    SimConfig c = fast(Model::Osprey);
    // The reply is then the serial number alone, without the "Identification:" heading, so the
    // test waits for the number with its line end.
    c.bareId = true;
    Opened o(c);
    o.port->type("ID\r");
    const auto ls = lines(o.port->readUntil("OY040407\r\n"));
    EXPECT_NE(std::find(ls.begin(), ls.end(), "OY040407"), ls.end());
}

TEST(Simulator, VersionAnswersWithFirmwareLine)
{
    Opened o(fast(Model::Merlin));
    o.port->type("VER\r");
    EXPECT_NE(o.port->readUntil("2.10").find("Firmware version 2.10"), std::string::npos);
}

// An empty prefix marks a case with comma-separated lines. Such a case uses commaCount and leaves
// length at 0; a "*" case does the opposite.
struct StreamCase {
    Model model;
    SensorRecord record;
    bool hex;
    std::string prefix;  // of the data records ("" for comma lines)
    size_t length;       // of a "*" record
    int commaCount;      // of a comma line
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << modelName(c.model) << (c.hex ? " " + (c.prefix.empty() ? std::string("decimal") : c.prefix) : " decimal");
}


class SimStreaming : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SimStreaming, StartStreamsValidRecordsUntilStop)
{
    const StreamCase& c = GetParam();
    SimConfig cfg = fast(c.model);
    cfg.sensorRecord = c.record;
    cfg.hexFormat = c.hex;
    // Every third record keeps both kinds of extra record frequent enough to turn up among the few
    // lines read below.
    cfg.housekeepingEvery = 3;
    cfg.auxEvery = 3;
    Opened o(cfg);
    // This comparison depends on the order of the Model enumerators: those up to Brillon2 are
    // started with an argument, the later ones without.
    o.port->write(c.model <= Model::Brillon2 ? "START,0\r" : "START\r");
    // Reading the announcement first also takes the echo of "START,0" out of the buffer. Its comma
    // would otherwise be taken for a comma-separated record by the reads below.
    std::string text = o.port->readUntil("starting in");
    const std::string marker = c.prefix.empty() ? "," : c.prefix;
    for (int i = 0; i < 4; ++i)
        text += o.port->readThroughLine(marker);
    o.port->write("STOP\r");
    text += o.port->readUntil("Stopped");
    EXPECT_NE(text.find("Sampling starting in 0 seconds"), std::string::npos);

    int data = 0, extra = 0;
    for (const auto& l : lines(text)) {
        // The test for an empty prefix is needed, because an empty string is found at position 0
        // of any line and every line would count as data.
        if (!c.prefix.empty() && l.rfind(c.prefix, 0) == 0) {
            ++data;
            EXPECT_EQ(l.size(), c.length) << l;
            EXPECT_TRUE(checksumValid(l)) << l;
        } else if (l.rfind("*H", 0) == 0) {
            ++extra;
            EXPECT_EQ(l.size(), 134u);
            EXPECT_TRUE(checksumValid(l)) << l;
        } else if (l.rfind("*I", 0) == 0) {
            ++extra;
            EXPECT_EQ(l.size(), 22u);
            EXPECT_TRUE(checksumValid(l)) << l;
        } else if (c.prefix.empty() && !l.empty() && std::isdigit(static_cast<unsigned char>(l[0]))) {
            ++data;
            EXPECT_EQ(commas(l), c.commaCount) << l;
        }
    }
    // Four record lines were asked for above, so three leaves one to spare.
    EXPECT_GE(data, 3) << text;
    if (c.prefix == "*D" || c.prefix == "*A") {
        EXPECT_GE(extra, 1) << text;
    }

    // Nothing streams after STOP.
    const std::string after = o.port->readFor(40);
    // At 10 ms a record, the 40 ms would have brought about four more.
    EXPECT_EQ(after, "");
}

// The lengths cover the whole line from '*' to the checksum, without CR LF. A comma count is one
// less than the number of fields, so 53 commas mean 54 values.
INSTANTIATE_TEST_SUITE_P(
    Families, SimStreaming,
    ::testing::Values(StreamCase{Model::Brillon6, SensorRecord::D, true, "*D", 60, 0},
                      StreamCase{Model::Brillon4, SensorRecord::T, true, "*T", 62, 0},
                      StreamCase{Model::Brillon2, SensorRecord::V, true, "*V", 176, 0},
                      StreamCase{Model::Brillon6, SensorRecord::Comma53, true, "", 0, 53},
                      StreamCase{Model::Merlin, SensorRecord::D, true, "*A", 32, 0},
                      StreamCase{Model::Osprey, SensorRecord::D, true, "*C", 32, 0},
                      StreamCase{Model::Osprey, SensorRecord::D, false, "", 0, 11},
                      StreamCase{Model::Harrier2, SensorRecord::D, true, "", 0, 15}),
    caseName<StreamCase>);

TEST(Simulator, HarrierShortLinesHaveEightCommasAndAPoint)
{
    SimConfig c = fast(Model::Harrier2);
    c.harrierLongLines = false;
    Opened o(c);
    o.port->write("START\r");
    // Takes the echo and the announcement out of the buffer, so the next line with a comma is the
    // first record.
    o.port->readThroughLine("starting in");
    const auto ls = lines(o.port->readThroughLine(","));
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(commas(ls[0]), 8);
    // The first field must hold a decimal point. A line without a point fails too, since find()
    // then returns the largest value there is.
    EXPECT_LT(ls[0].find('.'), ls[0].find(','));
}

TEST(Simulator, SensorGainCodesShowWhichChannelsExist)
{
    // Columns 43-50 of a "*D" record hold the gain codes of channels 0-7.
    for (auto [model, absent] : {std::pair{Model::Brillon6, 0}, std::pair{Model::Brillon4, 4}, std::pair{Model::Brillon2, 5}}) {
        Opened o(fast(model));
        o.port->write("START\r");
        const auto recs = linesStarting(o.port->readThroughLine("*D"), "*D");
        o.port->write("STOP\r");
        ASSERT_FALSE(recs.empty());
        const std::string gains = recs[0].substr(42, 8);
        // The codes of the absent channels stand at the end and must be '0'. With none absent,
        // substr(8) is the empty string at the end of the text, which is allowed.
        EXPECT_EQ(gains.substr(8 - absent), std::string(static_cast<size_t>(absent), '0')) << gains;
        // The first '0' must stand exactly where the absent channels begin, so the channels before
        // it all have a code. For Brillon2 that is position 8 - 5 = 3.
        EXPECT_EQ(gains.find('0'), absent == 0 ? std::string::npos : static_cast<size_t>(8 - absent)) << gains;
    }
}

TEST(Simulator, StartDelayCountsDownBeforeRecords)
{
    SimConfig c = fast(Model::Brillon6);
    c.startDelay = 5;  // 50 ms at this speed
    Opened o(c);
    // The countdown starts at the configured 5 although the command says 0, so the argument of
    // START is not the delay.
    o.port->write("START,0\r");
    const std::string first = o.port->readUntil("seconds");
    EXPECT_NE(first.find("starting in 5"), std::string::npos);
    EXPECT_EQ(first.find("*D"), std::string::npos);
    EXPECT_NE(o.port->readUntil("*D").find("*D"), std::string::npos);
}

TEST(Simulator, SleepsAndWakesOnACharacter)
{
    Opened o(fast(Model::Brillon4));
    o.port->write("START,0\r");
    o.port->readUntil("*D");
    o.port->write("SLEEP\r");
    EXPECT_NE(o.port->readUntil("Sleeping").find("Sleeping"), std::string::npos);
    EXPECT_EQ(o.sim.state(), SimState::Sleeping);
    // The 30 ms cover about three record periods, so a stream that went on during sleep would
    // show.
    EXPECT_EQ(o.port->readFor(30).find("*D"), std::string::npos);

    // The first character wakes it and is lost with what follows during the wake-up.
    o.port->type("\r\r");
    const std::string woke = o.port->readUntil("ready");
    EXPECT_NE(woke.find("BR4 woke up, ready"), std::string::npos);
    // Sent after "ready", because characters that arrive during the wake-up are dropped.
    o.port->type("ID\r");
    EXPECT_NE(o.port->readUntil("Casts logged").find("Identification:"), std::string::npos);
}

TEST(Simulator, BaudChangeAnswersAtOldRateThenListensAtNew)
{
    Opened o(fast(Model::Merlin));
    o.port->type("BAUD,9600\r");
    EXPECT_NE(o.port->readUntil("Baud rate 9600").find("Baud rate 9600"), std::string::npos);
    EXPECT_EQ(o.sim.baud(), 9600);

    // At the old rate the instrument no longer understands the port.
    o.port->write("ID\r");
    // The port still sends at 19200 while the simulator listens at 9600, so the command must not
    // be understood.
    EXPECT_EQ(o.port->readFor(30).find("Identification:"), std::string::npos);

    o.port->setBaud(9600);
    o.port->write("\rID\r");
    EXPECT_NE(o.port->readUntil("Firmware:").find("Identification:"), std::string::npos);
}

TEST(Simulator, RejectsRateOutsideTheList)
{
    Opened o(fast(Model::Brillon6));
    o.port->write("BAUD,14400\r");
    EXPECT_NE(o.port->readUntil("\r\n!").size(), 0u);
    // 14400 is not an accepted rate, so the simulator stays at the rate it started with and the
    // port can still talk to it.
    EXPECT_EQ(o.sim.baud(), 19200);
}

TEST(Simulator, PortAtWrongRateGetsNoAnswer)
{
    SimConfig c = fast(Model::Brillon6);
    c.baud = 38400;
    Opened o(c);  // the port opens at 19200
    o.port->write("\r\rID\r");
    EXPECT_EQ(o.port->readFor(30).find("Identification"), std::string::npos);
    o.port->setBaud(38400);
    o.port->write("\r\rID\r");
    EXPECT_NE(o.port->readUntil("Casts logged").find("Identification:"), std::string::npos);
}

TEST(Simulator, TimeIsSetAndReported)
{
    Opened o(fast(Model::Osprey));
    o.port->type("TIME,03/15/05 14:30:00\r");
    // The line end before the date makes the read wait for the reply: in the echoed command a
    // comma stands there.
    const auto ls = lines(o.port->readUntil("\r\n03/15/05"));
    // The last digit of the seconds is left open because the clock goes on between setting and
    // reporting.
    EXPECT_NE(std::find_if(ls.begin(), ls.end(), [](const std::string& l) { return l.rfind("03/15/05 14:30:0", 0) == 0; }),
              ls.end());
    o.port->type("TIME\r");
    const std::string t = o.port->readUntil("TIME\r\n03/");
    EXPECT_NE(t.find("TIME\r\n03/15/05 14:3"), std::string::npos) << t;
}

TEST(Simulator, SensorCalibrationListings)
{
    Opened o(fast(Model::Brillon6));
    o.port->write("gcf\r");
    auto ls = lines(o.port->readThroughLine("Cal Time: "));
    EXPECT_NE(std::find(ls.begin(), ls.end(), "Model: BR6"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "S/N: BR6-1234"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "Firmware version 1.82"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "Depth coefficient: 0.01"), ls.end());

    o.port->write("CCL,1\r");
    std::string text = o.port->readThroughLine("' G5");
    ls = lines(text);
    EXPECT_NE(std::find(ls.begin(), ls.end(), "Channel 1 (bb412)"), ls.end());
    // Roo carries two settings in one number, 30000 + .25. In the same way kc is 3 + .98 / 10 =
    // 3.098.
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' Roo: 30000.25"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' kc: 3.098"), ls.end());
    // Gain 5 of channel 1: gain 100, dark 40 + 5*4 + 0, nominal 45 + 5*4, fluorescence 2*4.
    EXPECT_EQ(ls.back(), "' G5: 100: 60: 65: 8");

    // A fluorescence channel is listed with CCF instead of CCL, and its listing ends with ChRep,
    // not with the gain lines.
    o.port->write("CCF,8\r");
    text = o.port->readThroughLine("' ChRep");
    ls = lines(text);
    EXPECT_NE(std::find(ls.begin(), ls.end(), "Channel 8 (fl532)"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' deltaLambda: 10"), ls.end());
}

TEST(Simulator, SensorTakesCalibrationAndStoresIt)
{
    Opened o(fast(Model::Brillon4));
    // The first number is the channel. The last five are the gains 1 to 5, so gain 5 is 16.
    o.port->write("\rccl,2,1.25E-07,1300,12.25,7.1,3.2,1.01,.5,.25,.002,1,2,4,8,16,\r");
    // After the channel come two groups of five, one value for each gain. Gain 5 takes the fifth
    // and the tenth value, which gives "16: 5: 10" in the listing below.
    o.port->write("cof,2,1,2,3,4,5,6,7,8,9,10,\r");
    // The clock is set to a known time before gcf and to another one after it. The listed
    // calibration time can then only be the time at which gcf arrived.
    o.port->write("date,03/15/05 14:30:00\r");
    o.port->write("gcf,*,,,,,21.5,2,.02\r");
    o.port->write("date,01/01/20 00:00:00\r");
    // Takes the echoes of the five commands out of the way of the listing.
    o.port->readFor(20);

    o.port->write("CCL,2\r");
    std::string t = o.port->readThroughLine("' G5");
    auto ls = lines(t);
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' mu: 0.000000125"), ls.end()) << t;
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' Roo: 12.25"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' kSigma1: 0.5"), ls.end());
    EXPECT_EQ(ls.back(), "' G5: 16: 5: 10: 0");

    o.port->write("gcf\r");
    // 2005-03-15 14:30:00 is 1110897000 seconds after 1970: the calibration takes the clock's time.
    const std::string g = o.port->readUntil("Cal Time: 1110897000\r\n");
    EXPECT_NE(g.find("Cal Time: 1110897000\r\n"), std::string::npos) << g;
    EXPECT_NE(g.find("Cal Temp: 21.5"), std::string::npos);
    EXPECT_NE(g.find("Depth coefficient: 0.02"), std::string::npos);

    o.port->write("storeccl\r");
    EXPECT_NE(o.port->readUntil("..OK").find("..OK"), std::string::npos);
    o.port->write("storegcf\r");
    // The first read emptied the buffer, so this "..OK" is the answer to storegcf and not the
    // earlier one.
    EXPECT_NE(o.port->readUntil("..OK").find("..OK"), std::string::npos);
    // A change made after storing is lost when the instrument restarts.
    o.port->write("ccl,1,9,9,9,9,9,9,9,9,9,9,9,9,9,9,\r");
    o.port->readFor(10);
    // The restart goes back to the stored calibration. Channel 2, set before storing, keeps its
    // 12.25, while the nines sent to channel 1 afterwards are gone.
    o.sim.resetByBreak();
    EXPECT_NE(o.port->readUntil("ready").find("BR4 reset"), std::string::npos);
    EXPECT_DOUBLE_EQ(o.sim.calibration().sensor().channels[1].roo, 12.25);
    EXPECT_DOUBLE_EQ(o.sim.calibration().sensor().channels[0].mu, o.sim.storedCalibration().sensor().channels[0].mu);
    EXPECT_NE(o.sim.calibration().sensor().channels[0].mu, 9.0);
}

TEST(Simulator, CommandsDuringStreamingAreEchoedBetweenRecords)
{
    Opened o(fast(Model::Brillon6));
    o.port->write("START,0\r");
    o.port->readThroughLine("*D");
    // The command goes out one character at a time while records are streaming, so its echo
    // competes with them for the line.
    o.port->type("STOP\r");
    const std::string t = o.port->readUntil("Stopped");
    for (const auto& l : lines(t))
        if (l.find("*D") != std::string::npos) {
            // A record must start its line. Echoed characters in front of it would push "*D" away
            // from position 0.
            EXPECT_EQ(l.rfind("*D", 0), 0u) << "a record with echo inside: " << l;
        }
    const auto ls = lines(t);
    // The echo must also stay in one piece, as a line of its own.
    EXPECT_NE(std::find(ls.begin(), ls.end(), "STOP"), ls.end()) << t;
}

TEST(Simulator, SensorListsWholeCalibrationAsFileText)
{
    Opened o(fast(Model::Brillon2));
    o.port->write("MAKEINI\r");
    const auto ls = lines(o.port->readThroughLine("[End]"));
    EXPECT_NE(std::find(ls.begin(), ls.end(), "[Channel3]"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "DeviceType=Brillon-2"), ls.end());
    EXPECT_GE(std::count_if(ls.begin(), ls.end(), [](const std::string& l) { return !l.empty(); }), 54);
}

// The application keeps 200 non-empty reply lines and ends a six-channel listing at "[Channel8]"
// with 16 lines after it: all of it has to fit, and read back it is the same calibration.
TEST(Simulator, SixChannelListingFitsTheLinesTheApplicationKeeps)
{
    Opened o(fast(Model::Brillon6));
    o.port->write("MAKEINI\r");
    const std::string text = o.port->readThroughLine("[End]");
    // Blank lines are left out, as the application does, so the position counted below is the one
    // it sees.
    std::vector<std::string> kept;
    for (const auto& l : lines(text))
        if (!l.empty())
            kept.push_back(l);
    EXPECT_LT(kept.size(), 200u);
    const auto ch8 = std::find(kept.begin(), kept.end(), "[Channel8]");
    ASSERT_NE(ch8, kept.end());
    EXPECT_EQ(kept.end() - ch8, 18) << "heading, 16 key lines, [End]";

    const InstrumentCalibration back = InstrumentCalibration::fromText(Model::Brillon6, text, "BR6-9999");
    const SensorCal& a = o.sim.calibration().sensor();
    const SensorCal& b = back.sensor();
    // Must hold before the loop, which indexes eight channels in both calibrations.
    ASSERT_EQ(b.channels.size(), 8u);
    for (size_t c = 0; c < 8; ++c) {
        EXPECT_EQ(b.channels[c].name, a.channels[c].name);
        EXPECT_EQ(b.channels[c].lambda, a.channels[c].lambda);
        EXPECT_DOUBLE_EQ(b.channels[c].mu, a.channels[c].mu);
        EXPECT_DOUBLE_EQ(b.channels[c].roo, 30000.25);  // reference 30000, sigma exponent .25
        EXPECT_DOUBLE_EQ(b.channels[c].kc, 3.098);      // bb-to-c 3, MuRho .98
        EXPECT_DOUBLE_EQ(b.channels[c].gain[4], 100);
    }
    EXPECT_EQ(b.calTime, a.calTime);
}

TEST(Simulator, HarrierSendsCalibrationText)
{
    Opened o(fast(Model::Harrier2));
    o.port->type("sendcal\r");
    const auto ls = lines(o.port->readUntil("[End]"));
    EXPECT_NE(std::find(ls.begin(), ls.end(), "[Attenuation 2]"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "Serial=HV2-0042"), ls.end());
    EXPECT_EQ(ls.back(), "[End]");
}

TEST(Simulator, CombinedInstrumentSendsImageByXmodem)
{
    SimConfig c = fast(Model::Merlin);
    Opened o(c);
    // One block goes out with a wrong CRC. The repeat after the NAK has to be correct, which shows
    // that the fault is used up.
    o.sim.faults().xmodemCorrupt = 1;
    o.port->type("dumpcfg\r\n");
    EXPECT_NE(o.port->readUntil("dumpcfg\r\n").find("dumpcfg\r\n"), std::string::npos);
    // In XMODEM the receiver starts the transfer, and 'C' asks for blocks with a CRC-16 instead of
    // the one-byte checksum.
    o.port->write("C");
    // A block is 3 bytes of header, 128 of data and 2 of CRC.
    std::string block = o.port->readBytes(133);
    ASSERT_EQ(block.size(), 133u);
    EXPECT_EQ(block[0], '\x01');
    EXPECT_EQ(static_cast<unsigned char>(block[1]), 1);
    // The third byte is the complement of the block number: 255 - 1 = 254.
    EXPECT_EQ(static_cast<unsigned char>(block[2]), 254);
    const std::string data = block.substr(3, 128);
    // The CRC is sent with its high byte first.
    const unsigned sent = static_cast<unsigned char>(block[131]) * 256u + static_cast<unsigned char>(block[132]);
    EXPECT_NE(sent, crcOf(data)) << "the first block is corrupted on request";

    o.port->write("\x15");  // NAK
    block = o.port->readBytes(133);
    ASSERT_EQ(block.size(), 133u);
    EXPECT_EQ(static_cast<unsigned char>(block[131]) * 256u + static_cast<unsigned char>(block[132]), crcOf(block.substr(3, 128)));
    // Merlin type code 0xA, unit 7 of April 2004: 04 * 12 + 4 + 1200 - 1188 = 64.
    EXPECT_EQ(static_cast<unsigned char>(block[3]), 0xA0);
    EXPECT_EQ(static_cast<unsigned char>(block[4]), 7);
    EXPECT_EQ(static_cast<unsigned char>(block[6]), 64);

    o.port->write("\x06");  // ACK
    // The image fits into one block, so the end of transmission follows the first ACK directly.
    EXPECT_EQ(o.port->readBytes(1), "\x04");
    // The end of transmission needs its own ACK before the simulator returns to its stopped state.
    o.port->write("\x06");
    o.port->readFor(10);
    EXPECT_EQ(o.sim.state(), SimState::Stopped);
}

namespace {
// Builds block number 1 with its complement 0xFE and the CRC, high byte first. The data must be
// 128 bytes long, which is not checked here. A bad block differs from a good one in the lowest bit
// of the CRC alone.
std::string blockOf(const std::string& data, bool goodCrc = true)
{
    unsigned crc = crcOf(data);
    if (!goodCrc)
        crc ^= 1;
    return std::string("\x01\x01\xFE", 3) + data + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}
}  // namespace

TEST(Simulator, CombinedInstrumentTakesImageByXmodem)
{
    Opened o(fast(Model::Osprey));
    o.sim.faults().xmodemNak = 1;
    o.port->type("LOADCFG\r");
    const std::string echo = o.port->readUntil("LOADCFG\r\n");
    // The search starts at the line end because the echoed command contains a 'C' of its own.
    EXPECT_EQ(echo.find('C', echo.find("\r\n")), std::string::npos) << "the request for the block comes on its own";
    EXPECT_EQ(o.port->readUntil("C"), "C");

    std::string data(128, '\0');
    // The product is cut to its low byte, so the pattern covers values above 0x7F as well: i = 37
    // gives 259, stored as 3.
    for (size_t i = 0; i < 128; ++i)
        data[i] = static_cast<char>(i * 7);
    data[0] = static_cast<char>(0xC0);
    o.port->write(blockOf(data, false));
    EXPECT_EQ(o.port->readBytes(1), "\x15") << "a bad CRC is refused";
    // The bad block before did not use up the fault. The first block with a good CRC is refused on
    // request, and the third attempt is accepted.
    o.port->write(blockOf(data));
    EXPECT_EQ(o.port->readBytes(1), "\x15") << "refused once on request";
    o.port->write(blockOf(data));
    EXPECT_EQ(o.port->readBytes(1), "\x06");
    o.port->write("\x04");
    const std::string end = o.port->readUntil("Data saved");
    // The end of transmission is acknowledged first, and the text about saving follows it.
    EXPECT_EQ(end.substr(0, 1), "\x06");
    EXPECT_NE(end.find("Data saved"), std::string::npos);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.sim.storedCalibration().image().data()), 128), data);
}

TEST(Simulator, BlockInPiecesIsAssembled)
{
    Opened o(fast(Model::Merlin));
    o.port->type("LOADCFG\r");
    o.port->readUntil("C", 1000);
    // The first wait can be met by the 'C' inside the echoed LOADCFG, so a second one is needed
    // for the request itself.
    o.port->readUntil("C", 1000);
    const std::string b = blockOf(std::string(128, 'x'));
    // The cuts fall after the header and after the data, at 3 and 131 bytes. Running the simulator
    // in between makes it see three separate arrivals, so it must keep its place in the block.
    o.port->write(b.substr(0, 3));
    o.sim.runFor(5);
    o.port->write(b.substr(3, 128));
    o.sim.runFor(5);
    o.port->write(b.substr(131));
    EXPECT_EQ(o.port->readBytes(1), "\x06");
}

TEST(Simulator, NotSavedAndEchoWithCOnRequest)
{
    Opened o(fast(Model::Merlin));
    o.sim.faults().echoWithC = true;
    // The block itself is still taken and acknowledged; the failure shows only in the text after
    // the end of transmission.
    o.sim.faults().notSaved = true;
    o.port->type("LOADCFG\r");
    o.port->readUntil("C");
    EXPECT_NE(o.sim.sent().find("LOADCFG\r\nC"), std::string::npos);
    o.port->write(blockOf(std::string(128, 'y')));
    o.port->readBytes(1);
    o.port->write("\x04");
    EXPECT_NE(o.port->readUntil("saved").find("Data not saved"), std::string::npos);
}

TEST(SimFaults, BadChecksumGarbagePartialAndSilence)
{
    Opened o(fast(Model::Brillon6));
    o.sim.faults().badChecksum = 1;
    o.port->write("START\r");
    auto recs = linesStarting(o.port->readThroughLine("*D"), "*D");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_FALSE(checksumValid(recs[0]));
    // The next record must be correct again: the fault was set for one record.
    recs = linesStarting(o.port->readThroughLine("*D"), "*D");
    ASSERT_FALSE(recs.empty());
    EXPECT_TRUE(checksumValid(recs.back()));
    o.port->write("STOP\r");
    // Waits for the end of the stream so that the ten bytes read next are the garbage and nothing
    // else.
    o.port->readThroughLine("Stopped");

    o.sim.injectGarbage(10);
    const std::string g = o.port->readBytes(10);
    ASSERT_EQ(g.size(), 10u);
    // The bytes lie outside ASCII, so they cannot form a record or a reply by chance.
    for (char ch : g)
        EXPECT_GE(static_cast<unsigned char>(ch), 0x80);

    // A sample request answered with half its line and no line end.
    o.sim.faults().partialLine = 1;
    o.port->write("C\r");
    const std::string part = o.port->readUntil("C\r\n") + o.port->readFor(20);
    const size_t from = part.find("C\r\n");
    ASSERT_NE(from, std::string::npos);
    // Skips the three characters of "C\r\n", leaving what came after the echoed request.
    const std::string half = part.substr(from + 3);
    EXPECT_FALSE(half.empty());
    EXPECT_LT(std::count(half.begin(), half.end(), ','), 40) << half;
    EXPECT_EQ(half.find('\r'), std::string::npos) << "no line end";

    o.sim.faults().silent = true;
    o.port->write("\rID\r");
    // The silence includes the echo.
    EXPECT_EQ(o.port->readFor(30), "");
}

TEST(SimFaults, LineGoesAwayMidStream)
{
    Opened o(fast(Model::Osprey));
    o.sim.faults().closeAfterRecords = 3;
    o.port->write("START\r");
    std::string text;
    // Reading inside the condition collects records as they come, before the line closes after the
    // third.
    o.sim.runUntil(
        [&] {
            text += o.port->readFor(0);
            return !o.sim.isOpen();
        },
        1000);
    // Whatever was still in flight when the line went is lost with it.
    EXPECT_LE(linesStarting(text, "*C").size(), 3u) << text;
    // At least one record must have arrived, or the upper bound above would also hold for a stream
    // that never started.
    EXPECT_GE(linesStarting(text, "*C").size(), 1u) << text;
    EXPECT_FALSE(o.sim.isOpen());
    // The other side must notice it as well: a reader on the slave sees a hang-up, not just a
    // quiet line.
    EXPECT_TRUE(o.port->hungUp());
}

TEST(SimFaults, WhatTheReadersFullBufferCannotTakeIsLost)
{
    SimConfig c = fast(Model::Brillon6);
    c.speed = 1000; // a record every millisecond: the buffer fills within a second
    Opened o(c);
    o.port->write("START\r");
    std::string got = o.port->readThroughLine("*D");
    ASSERT_FALSE(linesStarting(got, "*D").empty()) << got;

    // The reader stops reading; the instrument goes on until the buffer is full and then loses
    // what it sends. Everything that did arrive is what was sent, up to the first loss.
    ASSERT_TRUE(o.sim.runUntil([&] { return o.sim.bytesLost() > 0; }, 20000)) << "the buffer never filled";
    got += o.port->readFor(0);
    const size_t lost = o.sim.bytesLost();
    // Each byte sent must either have been received or be counted as lost. This works because
    // `got` holds everything read since the port was opened.
    ASSERT_EQ(got.size() + lost, o.sim.sent().size());
    EXPECT_EQ(got, o.sim.sent().substr(0, got.size()));
    EXPECT_GT(got.size(), 4000u) << "less than any serial port's buffer arrived";

    // Read again, the line carries whole records again.
    const std::string after = o.port->readThroughLine("*D") + o.port->readThroughLine("*D");
    // Starts after the first line end, because the text may begin with the rest of a record that
    // was cut by the loss.
    const auto recs = linesStarting(after.substr(after.find("\r\n") + 2), "*D");
    ASSERT_FALSE(recs.empty()) << after;
    EXPECT_TRUE(checksumValid(recs.back()));
    o.port->write("STOP\r");
    o.port->readThroughLine("Stopped");
}

TEST(SimOperations, SampleParametersPerFamily)
{
    {
        Opened o(fast(Model::Brillon6));
        o.port->write("LOG\r");
        const auto ls = lines(o.port->readUntil("Total duration"));
        EXPECT_NE(std::find(ls.begin(), ls.end(), "Sample period: 1"), ls.end());
        o.port->write("\r\nLOG,2.5\r");
        // An empty field leaves its setting alone: the period stays at 2.5 while the start delay
        // becomes 7.
        o.port->write("\r\nLOG,,7\r\n");
        o.port->readFor(10);
        EXPECT_DOUBLE_EQ(o.sim.samplePeriod(), 2.5);
        o.port->write("LOG\r");
        const std::string t = o.port->readUntil("Total duration");
        EXPECT_NE(t.find("Start delay: 7"), std::string::npos) << t;
    }
    {
        SimConfig c = fast(Model::Brillon6);
        c.config = "T1";  // a shutter
        Opened o(c);
        o.port->write("LOG\r");
        const std::string t = o.port->readThroughLine("Shutter state");
        EXPECT_NE(t.find("Shutter enabled: 1"), std::string::npos);
        // The state line tells the listener the reply is in: every setting comes before it.
        EXPECT_NE(t.find("Shutter direction: CW"), std::string::npos) << t;
    }
    {
        // A combined instrument answers GETSAMPLEPARAMS's four queries; the reply ends at the cycle.
        Opened o(fast(Model::Osprey));
        o.port->type("BURST\r");
        const auto ls = lines(o.port->readThroughLine("cycle"));
        EXPECT_NE(std::find(ls.begin(), ls.end(), "Burst length: 10"), ls.end());
    }
    {
        Opened o(fast(Model::Merlin));
        o.port->type("DATAFORMAT\rPERIOD\rSTARTDELAY\rBURST\r");
        const std::string t = o.port->readUntil("Burst cycle");
        EXPECT_NE(t.find("Data format: hex"), std::string::npos);
        EXPECT_NE(t.find("Sample period: 1"), std::string::npos);
        // The period is accepted without a comma before its value, and D switches the records from
        // hexadecimal to decimal.
        o.port->type("PERIOD2\rDATAFORMAT,D\r");
        o.port->readFor(5);
        EXPECT_DOUBLE_EQ(o.sim.samplePeriod(), 2);
        EXPECT_FALSE(o.sim.config().hexFormat);
    }
}

TEST(SimOperations, ShutterOpensBeforeSamplingAndClosesAfter)
{
    SimConfig c = fast(Model::Brillon6);
    c.config = "T1";
    Opened o(c);
    o.port->write("START,0\r");
    std::string t = o.port->readUntil("Opening shutter");
    // "Opening shutter" is 15 characters long and must be the very end of the text so far.
    EXPECT_EQ(t.substr(t.size() - 15), "Opening shutter") << "no line end while the shutter moves";
    t = o.port->readThroughLine("*D");
    // The shutter must have finished before sampling is announced. If "..done" were missing,
    // find() would return the largest value and the check would fail.
    EXPECT_LT(t.find("..done"), t.find("starting in"));
    o.port->write("STOP\r");
    t = o.port->readThroughLine("..done");
    EXPECT_NE(t.find("Stopped\r\nClosing shutter..done"), std::string::npos) << t;
}

TEST(SimOperations, FluorescenceStatusAndSetting)
{
    Opened o(fast(Model::Brillon6));
    o.port->write("FL\r");
    std::string t = o.port->readUntil("(532nm)");
    EXPECT_NE(t.find("Fluorescence status: 1 (470nm)"), std::string::npos);
    o.port->write("fl532,2\r");
    o.port->write("FL\r");
    t = o.port->readUntil("2 (532nm)");
    EXPECT_NE(t.find("Fluorescence status: 2 (532nm)"), std::string::npos);
    // The workbench switches the excitation of both channels with an empty wavelength.
    o.port->write("fl,0\rFL\r");
    t = o.port->readThroughLine("(532nm)");
    // An error line starts with '!', so its absence shows that the empty wavelength was accepted.
    EXPECT_EQ(t.find('!'), std::string::npos) << t;
    EXPECT_NE(t.find("Fluorescence status: 0 (470nm)"), std::string::npos) << t;
    EXPECT_NE(t.find("Fluorescence status: 0 (532nm)"), std::string::npos) << t;
    o.port->write("fl,1\rFL\r");
    t = o.port->readThroughLine("(532nm)");
    EXPECT_NE(t.find("Fluorescence status: 1 (532nm)"), std::string::npos) << t;
}

TEST(SimOperations, CombinedInstrumentPoweredByEitherSpelling)
{
    for (const char* power : {"power1\r", "POWER,1\r"}) {
        // A new simulator for each spelling, so that power switched on by the first cannot help
        // the second.
        Opened o(fast(Model::Merlin));
        o.port->type("\r");
        EXPECT_TRUE(linesStarting(o.port->readFor(30), "*A").empty()) << "unpowered: a carriage return asks for nothing";
        o.port->type(power);
        o.port->readFor(10);
        o.port->type("\r");
        // Once powered, a carriage return asks for a sample.
        EXPECT_EQ(linesStarting(o.port->readThroughLine("*A"), "*A").size(), 1u) << power;
    }
}

TEST(SimOperations, DirectoryDownloadAndErase)
{
    SimConfig c = fast(Model::Brillon2);
    c.casts = 2;
    c.castRecords = 5;
    Opened o(c);
    o.port->write("DIR\r");
    auto ls = lines(o.port->readUntil("free"));
    // The heading is searched for because the echoed command comes before it.
    auto head = std::find_if(ls.begin(), ls.end(), [](const std::string& l) { return l.find("Duration") != std::string::npos; });
    ASSERT_NE(head, ls.end());
    EXPECT_EQ((head + 1)->rfind("'   1  ", 0), 0u);
    EXPECT_EQ((head + 1)->substr((head + 1)->rfind(' ') + 1), "5");

    o.port->write("DOWNLOAD,2\r");
    const std::string cast = o.port->readUntil("End of cast 2");
    EXPECT_EQ(linesStarting(cast, "*D").size(), 5u);

    o.port->write("CLEARLOG\r");
    EXPECT_NE(o.port->readUntil("erase all logged data: ").find("YES to erase"), std::string::npos);
    o.port->write("YES\r");
    // The directory is asked for right behind this answer; it must not read as a listing's
    // heading or memory line.
    const std::string answer = lines(o.port->readThroughLine("cleared")).back();
    for (const char* word : {"memory", "free", "duration"})
        EXPECT_EQ(lower(answer).find(word), std::string::npos) << answer;
    o.port->write("DIR\r");
    ls = lines(o.port->readUntil("free"));
    // A cast's line starts with an apostrophe and three spaces. The memory line has its apostrophe
    // directly before the word, so it is not counted.
    EXPECT_EQ(std::count_if(ls.begin(), ls.end(), [](const std::string& l) { return l.rfind("'   ", 0) == 0; }), 0);
}

TEST(SimOperations, HarrierDeletesOneCast)
{
    Opened o(fast(Model::Harrier2));
    o.port->type("DELCAST 2\r");
    EXPECT_NE(o.port->readUntil("deleted").find("Cast 2 deleted"), std::string::npos);
    o.port->type("DELCAST 2\r");
    EXPECT_NE(o.port->readUntil("No cast").find("No cast 2"), std::string::npos);
}

TEST(SimOperations, UnknownCommandIsAnErrorLine)
{
    Opened o(fast(Model::Brillon6));
    o.port->write("FROB\r");
    EXPECT_NE(o.port->readUntil("FROB\r\n!").find("!Unknown command: FROB"), std::string::npos);
}

TEST(SimOperations, CommandTableCanBeExtended)
{
    Opened o(fast(Model::Brillon6));
    // The handler gets the text after the comma as its arguments, so "ping,7" is answered with
    // "PONG 7". The command is registered in capitals and sent in small letters, and must be found
    // all the same.
    o.sim.setCommand("PING", [](InstrumentSimulator& s, const std::string&, const std::string& args) { s.sendLine("PONG " + args); });
    o.port->write("ping,7\r");
    EXPECT_NE(o.port->readUntil("PONG").find("PONG 7"), std::string::npos);
}

TEST(SimCalibration, LoadsSensorCalibrationFile)
{
    const std::string path = ::testing::TempDir() + "sim_br4.cal";
    {
        // Binary mode writes the CR LF line ends as they stand in the text.
        std::ofstream f(path, std::ios::binary);
        // The text mixes what a reader must cope with: comments behind "//", a date in brackets
        // after a number, values without a leading zero, and keys left out.
        f << "[General]          //Saved by Quillmark 2.82\r\nDeviceType=Brillon-4\r\nSerial=BR4-0077\r\n"
             "CalTime=1233664496 (02/3/09 12:34:56)\r\nDepthCal=.02\r\nDepthOff=3\r\nCalTemp=19.5\r\n\r\n"
             "[Channel 1]\r\nName=bb440\r\nGain1=1\r\nGain5=99.5\r\nMu=2E-07\r\nSigma1=1.02\t//not used by v2.7 and later\r\n"
             "ROutOff=1000\r\nSigmaExp=.25\r\nBb2c=3\r\nMuRho=.98\r\nOffset5=33\r\n[End]\r\n";
    }
    SimConfig c = fast(Model::Brillon4);
    c.calFile = path;
    Opened o(c);
    o.port->write("CCL,1\r");
    std::string t = o.port->readThroughLine("' G5");
    const auto ls = lines(t);
    EXPECT_NE(std::find(ls.begin(), ls.end(), "Channel 1 (bb440)"), ls.end());
    // ROutOff 1000 and SigmaExp .25 are joined into one number, as Bb2c 3 and MuRho .98 are into 3
    // + .098.
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' Roo: 1000.25"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' kc: 3.098"), ls.end());
    EXPECT_NE(std::find(ls.begin(), ls.end(), "' kSigma0: 1.02"), ls.end());
    // Gain5 and Offset5 come from the file. The two values it does not give are listed as 0.
    EXPECT_EQ(ls.back(), "' G5: 99.5: 33: 0: 0");
    o.port->write("gcf\r");
    const std::string g = o.port->readUntil("Cal Time: 1233664496");
    EXPECT_NE(g.find("Cal Temp: 19.5"), std::string::npos);
    std::remove(path.c_str());
}

TEST(SimCalibration, ImageFieldsFollowTheirLayout)
{
    // A decimal word holds m * 10^(3 - c): 1.0 is mantissa 1000 with code 6.
    EXPECT_EQ(encodeDecimalWord(1.0), 0x63E8);
    // Code 3 gives the factor 10^0 = 1, so the value is the mantissa 0x123 = 291.
    EXPECT_DOUBLE_EQ(decodeDecimalWord(0x3123), 291.0);
    // Zero has mantissa 0 and is written with the code 0xF.
    EXPECT_EQ(encodeDecimalWord(0), 0xF000);
    const InstrumentCalibration cal = InstrumentCalibration::builtIn(Model::Osprey, "OY040407");
    const CombinedView v = cal.combinedView();
    EXPECT_EQ(v.serial, "OY040407");
    EXPECT_EQ(v.lambda, 470);
    EXPECT_EQ(v.klambda, 532);
    EXPECT_EQ(v.trNought, 1000);
    EXPECT_EQ(v.trPure, 3000000);
    EXPECT_EQ(v.depthOff, 400);
}

TEST(SimChildProcess, RunsFromTheCommandLine)
{
    // The process number keeps test runs at the same time from using the same link.
    const std::string link = ::testing::TempDir() + "quillmark-sim-test-" + std::to_string(::getpid());
    SimChild child({"--type", "Osprey", "--serial", "OY051203", "--link", link, "--speed", "50"});
    const std::string& path = child.device();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    // readlink() writes no terminator. The zeroed buffer and the length one short of its size
    // supply it.
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Raw mode has to come before the first write, or the terminal would change the line ends of
    // the exchange.
    test::makeRaw(fd);
    ASSERT_EQ(::write(fd, "\r\rID\r", 5), 5);
    const std::string reply = readUntil(fd, "Firmware:");
    EXPECT_NE(reply.find("Serial Number: OY051203"), std::string::npos) << reply;
    ::close(fd);
    const int status = child.end(SIGTERM);
    // The process must catch SIGTERM and exit by itself. Being killed by the signal would leave it
    // no chance to remove its link.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link goes with the simulator";
}

TEST(SimChildProcess, TakesControlCommandsOnStandardInput)
{
    SimChild child({"--type", "Harrier-2", "--control"});
    const int fd = child.openLine();
    ASSERT_GE(fd, 0) << child.device();
    const std::string cmd = "say !Lamp failure\n";
    ASSERT_TRUE(child.control(cmd));
    const std::string reply = readUntil(fd, "\r\n");
    // The rest of the control line after "say " goes out unchanged, with CR LF in place of the
    // newline.
    EXPECT_EQ(reply, "!Lamp failure\r\n");
    const int status = child.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// The records carry the water's scattering: reading a streamed record back with the
// instrument's own calibration gives the volume scattering of the particles and the sea water
// at the record's depth, never less than the water's own.

namespace {

// pos counts from 0, so column 13 of a record is position 12. The sign is meant for four-digit
// fields: "FFFF" is 65535, and 65535 - 65536 gives -1.
long hexAt(const std::string& l, size_t pos, size_t digits, bool signed16 = false)
{
    const long v = std::stol(l.substr(pos, digits), nullptr, 16);
    return signed16 && v >= 32768 ? v - 65536 : v;
}

struct ScatterCase {
    const char* name;
    Model model;
    SensorRecord record;
};

class SimScattering : public ::testing::TestWithParam<ScatterCase> {};

TEST_P(SimScattering, RecordsReadBackAsTheWatersScattering)
{
    const ScatterCase& c = GetParam();
    SimConfig cfg = fast(c.model);
    cfg.sensorRecord = c.record;
    // With both extra kinds switched off, the stream holds data records only.
    cfg.housekeepingEvery = 0;
    cfg.auxEvery = 0;
    Opened o(cfg);
    const std::string lead = c.model == Model::Merlin ? "*A" : c.record == SensorRecord::V ? "*V" : "*D";
    o.port->write("START\r");
    std::vector<std::string> records;
    // The limit on the number of reads ends the loop even if no records come, and the check below
    // then reports it.
    for (int i = 0; i < 200 && records.size() < 12; ++i)
        for (const auto& l : lines(o.port->readThroughLine(lead)))
            if (l.rfind(lead, 0) == 0)
                records.push_back(l);
    o.port->write("STOP\r");
    ASSERT_GE(records.size(), 12u);

    // The expected values come from a water column with default settings, so they fit only while
    // the simulator samples the same water.
    const WaterColumn water;
    for (const std::string& l : records) {
        SCOPED_TRACE(l);
        if (c.model == Model::Merlin) {
            // "*A": signal at column 13, gain code at 17, pressure at 24, temperature at 28.
            const CombinedView v = o.sim.calibration().combinedView();
            const long sig = hexAt(l, 12, 4, true);
            // Gain codes count from 1 and the tables from 0. A code of 0 would wrap round to a
            // huge index.
            const auto code = static_cast<size_t>(hexAt(l, 16, 1) - 1);
            const double depth = (static_cast<double>(hexAt(l, 23, 4)) - v.depthOff) * v.depthCal;
            // The field holds tenths of a degree above -10: 0x12C = 300 gives 20 degrees.
            const double temp = static_cast<double>(hexAt(l, 27, 3)) / 10 - 10;
            const double drift = 1 + (temp - v.calTemp) * v.tempCoeff;
            // Undoes the instrument's steps: the dark count of the gain in use is subtracted, then
            // the scale, the gain and the temperature drift are taken out.
            const double beta = (sig - v.dark[code]) * v.mu / (drift * v.gain[code]);
            const double expected = water.scatteringAt(v.lambda, depth);
            EXPECT_NEAR(beta, expected, 0.05 * expected);
            EXPECT_GT(beta, WaterColumn::pureWaterScatteringAt(v.lambda));
            continue;
        }
        // The sensors take the depth offset off after scaling, so it is a depth here. The combined
        // instrument above takes it off the raw count, before scaling.
        const SensorCal& cal = o.sim.calibration().sensor();
        const bool v = c.record == SensorRecord::V;
        // "*D": normalised signals from column 11, gain codes from 43, pressure at 51,
        // temperature at 55. "*V": per channel signal, signal offset, reference, reference offset
        // and code from column 11 (18 columns each), gain codes from 155, pressure at 163,
        // temperature at 167.
        const double depth = static_cast<double>(hexAt(l, v ? 162 : 50, 4, true)) * cal.depthCal - cal.depthOff;
        // Two digits hold fifths of a degree above -10: 0x96 = 150 gives 20 degrees.
        const double temp = static_cast<double>(hexAt(l, v ? 166 : 54, 2)) / 5 - 10;
        // The last two of the eight channels are left out; channel 8, for one, measures
        // fluorescence (fl532).
        for (size_t ch = 0; ch < 6; ++ch) {
            SCOPED_TRACE(ch);
            const SensorChannel& k = cal.channels[ch];
            const auto code = static_cast<size_t>(hexAt(l, (v ? 154 : 42) + ch, 1) - 1);
            double norm = 0;
            if (v) {
                // Each channel takes 4 + 4 + 4 + 4 + 2 = 18 characters, so the second one starts
                // at position 28.
                const size_t b = 10 + 18 * ch;
                const long sig = hexAt(l, b, 4, true), sigOff = hexAt(l, b + 4, 4, true);
                const long ref = hexAt(l, b + 8, 4, true), refOff = hexAt(l, b + 12, 4, true);
                // Brings the raw counts to the form a "*D" record already has: offset and dark
                // count are removed, and the ratio to the measured reference is scaled by the
                // nominal one. From here on both kinds share the same calculation.
                norm = k.rnom * static_cast<double>(sig - sigOff - k.dark[code]) / static_cast<double>(ref - refOff);
            } else {
                norm = static_cast<double>(hexAt(l, 10 + 4 * ch, 4, true));
            }
            const double drift = 1 + (temp - cal.calTemp) * k.kt;
            const double beta = k.mu * norm / (k.gain[code] * k.rnom) / drift;
            const double expected = water.scatteringAt(k.lambda, depth);
            EXPECT_NEAR(beta, expected, 0.05 * expected);
            // Particles add to the scattering of the water, so a value at or below that of pure
            // water would be wrong even within the 5 % allowed above.
            EXPECT_GT(beta, WaterColumn::pureWaterScatteringAt(k.lambda));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, SimScattering,
                         ::testing::Values(ScatterCase{"Brillon6_D", Model::Brillon6, SensorRecord::D},
                                           ScatterCase{"Brillon6_V", Model::Brillon6, SensorRecord::V},
                                           ScatterCase{"Merlin", Model::Merlin, SensorRecord::D}),
                         [](const ::testing::TestParamInfo<ScatterCase>& i) { return std::string(i.param.name); });

}  // namespace
