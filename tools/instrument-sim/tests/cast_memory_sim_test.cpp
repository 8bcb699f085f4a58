// Transcript tests of the simulator's cast memory: the directory, a download at the line's pace
// with each family's end marker, a cast cut short on demand, stop, the erase prompt and DELCAST.
// The test plays the application on the slave side of the pseudo-terminal.
#include "InstrumentSimulator.h"
#include "SimLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace qmsim;

namespace {

using qmsim::test::Line;

// Cuts the text at carriage returns and drops line feeds, so "a\r\nb" gives "a" and "b". A last
// piece without its carriage return is still returned as a line, and a bare CR LF gives an empty
// one.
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

// The data records of a download: hexadecimal "*" records other than housekeeping and auxiliary
// ones, and the Harrier-2's comma-separated lines.
int dataRecords(const std::string& text)
{
    int n = 0;
    for (const std::string& l : linesOf(text)) {
        // A "*H" or "*I" record fails here and falls through to the second test, where its '*' is
        // not a digit, so it is not counted at all. Because linesOf() keeps an unfinished last
        // line, a record cut after its third character already counts.
        if (l.size() > 2 && l[0] == '*' && l[1] != 'H' && l[1] != 'I')
            ++n;
        else if (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0])) && std::count(l.begin(), l.end(), ',') >= 8)
            ++n;
    }
    return n;
}

struct Sim {
    // A constructor cannot use ASSERT_, so a failed open is only recorded and the test body still
    // runs.
    explicit Sim(Model m, int casts = 3, int records = 20, int baud = 19200)
    {
        SimConfig c;
        c.model = m;
        c.casts = casts;
        c.castRecords = records;
        c.baud = baud;
        // With the echo off, the reply to DIR starts at its heading, which lets the tests index
        // the lines directly.
        c.echo = false;
        sim = std::make_unique<InstrumentSimulator>(c);
        std::string err;
        EXPECT_TRUE(sim->open(&err)) << err;
        line = std::make_unique<Line>(*sim, baud);
    }
    std::unique_ptr<InstrumentSimulator> sim;
    // Declared after sim, so it is destroyed before the simulator it was built on.
    std::unique_ptr<Line> line;
};

struct FamilyCase {
    Model model;
    const char* endMarker; // the end of a cast; "%d" stands for the cast's number
    const char* stop;
};

// Puts the cast number in place of "%d" by plain text replacement: "End of cast %d" with 2 becomes
// "End of cast 2". A marker without "%d", such as "'done", comes back unchanged whatever the cast.
std::string markerFor(const FamilyCase& f, int cast)
{
    std::string m = f.endMarker;
    const size_t at = m.find("%d");
    if (at != std::string::npos)
        m.replace(at, 2, std::to_string(cast));
    return m;
}

class CastMemoryFamilies : public ::testing::TestWithParam<FamilyCase> {};

}  // namespace

TEST_P(CastMemoryFamilies, ListsDownloadsAtLinePaceAndEndsWithItsMarker)
{
    const FamilyCase& f = GetParam();
    Sim s(f.model, 3, 20);
    s.line->write("DIR\r");
    const std::vector<std::string> dir = linesOf(s.line->readThrough("free"));
    // Five lines are the heading, three casts and the memory line. This has to be an ASSERT,
    // because the checks below index up to dir[4].
    ASSERT_EQ(dir.size(), 5u);
    EXPECT_NE(dir[0].find("Duration"), std::string::npos);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(dir[size_t(i)].rfind("'   " + std::to_string(i) + "  ", 0), 0u) << dir[size_t(i)];
        // The text after the last space of a directory line is the number of records in the cast.
        EXPECT_EQ(dir[size_t(i)].substr(dir[size_t(i)].rfind(' ') + 1), "20");
    }
    // Three casts of 20 records use 60, and 60 + 99940 makes up the memory of 100000 records.
    EXPECT_EQ(dir[4], "'Memory: 60 records used, 99940 free");

    // The clock starts before the request is written, so the measured time can only be longer than
    // the transfer itself.
    const auto started = std::chrono::steady_clock::now();
    s.line->write("DOWNLOAD,2\r");
    const std::string cast = s.line->readThrough(markerFor(f, 2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(dataRecords(cast), 20) << cast;
    EXPECT_EQ(linesOf(cast).back(), markerFor(f, 2));
    // Every character of the cast took its 10 bits at 19200 baud.
    const double lineSeconds = static_cast<double>(cast.size()) * 10.0 / 19200.0;
    // Only a lower bound is checked, so a busy machine cannot fail the test. For 1240 characters
    // the line needs 12400 / 19200 = 0.65 s, and with the 20 % allowance at least 0.52 s must have
    // passed.
    EXPECT_GE(seconds, lineSeconds * 0.8) << cast.size() << " bytes";
}

TEST_P(CastMemoryFamilies, CastCutShortStillEndsWithItsMarker)
{
    const FamilyCase& f = GetParam();
    Sim s(f.model, 2, 20);
    // The fault ends the next download after seven of its 20 records. The marker must still come,
    // since the reader has nothing else that tells it the cast is over.
    s.sim->faults().castEndsAfter = 7;
    s.line->write("DOWNLOAD,1\r");
    const std::string cast = s.line->readThrough(markerFor(f, 1));
    EXPECT_EQ(dataRecords(cast), 7);
    EXPECT_EQ(linesOf(cast).back(), markerFor(f, 1));
    // Only that download is short.
    s.line->write("DOWNLOAD,2\r");
    EXPECT_EQ(dataRecords(s.line->readThrough(markerFor(f, 2))), 20);
}

TEST_P(CastMemoryFamilies, StopEndsADownload)
{
    const FamilyCase& f = GetParam();
    // The cast must still be running when the stop is sent. Even at ten characters a record, 2000
    // records take more than 10 s at 19200 baud, against the 100 ms read first.
    Sim s(f.model, 1, 2000);
    s.line->write("DOWNLOAD,1\r");
    const std::string first = s.line->readFor(100);
    EXPECT_GT(dataRecords(first), 0);
    s.line->write(f.stop);
    const std::string rest = s.line->readThrough("Stopped");
    // This read is thrown away: it takes what was still on its way, so that the next 200 ms show
    // whether the download has really ended.
    s.line->readFor(100);
    EXPECT_EQ(dataRecords(s.line->readFor(200)), 0);
    // A stopped cast must not carry the end marker, or the application would take it for a
    // complete one.
    EXPECT_EQ(rest.find(markerFor(f, 1)), std::string::npos);
    EXPECT_EQ(s.sim->state(), SimState::Stopped);
}

TEST_P(CastMemoryFamilies, StopFinishesTheRecordOnTheLineThenConfirms)
{
    const FamilyCase& f = GetParam();
    Sim s(f.model, 1, 2000);
    s.line->write("DOWNLOAD,1\r");
    // Read until a record is half way across the line.
    std::string got;
    // The condition collects text without waiting and ends once three records are counted and at
    // least three characters follow the last line feed. The stop is then written in the middle of
    // a record, which is the case under test.
    ASSERT_TRUE(s.sim->runUntil(
        [&] {
            got += s.line->readFor(0);
            const size_t lineEnd = got.rfind('\n');
            return dataRecords(got) >= 3 && lineEnd != std::string::npos && got.size() > lineEnd + 3;
        },
        5000));
    // Taken before the stop is written. The count already includes the record that is half way
    // across the line, so it is the number that must arrive whole.
    const int begun = s.sim->recordsSent();
    s.line->write(f.stop);
    got += s.line->readThrough("Stopped");
    // Reads on after the confirmation so that a record sent too late would be in the text for the
    // last check.
    got += s.line->readFor(300);

    // Every record the instrument began arrived whole, and only then came the confirmation.
    const size_t stopped = got.find("Stopped\r\n");
    ASSERT_NE(stopped, std::string::npos) << got;
    const std::string records = got.substr(0, stopped);
    EXPECT_EQ(dataRecords(records), begun);
    EXPECT_EQ(s.sim->recordsSent(), begun);
    std::vector<std::string> lines = linesOf(records);
    if (!lines.empty() && (lines.back() == "stop" || lines.back().empty()))
        lines.pop_back(); // the echo of the request
    ASSERT_FALSE(lines.empty());
    // The last line received must equal a whole line of the simulator's own transcript. A record
    // cut by the stop would match none.
    const std::vector<std::string> all = linesOf(s.sim->sent());
    EXPECT_NE(std::find(all.begin(), all.end(), lines.back()), all.end()) << "the last record arrived cut";
    EXPECT_EQ(dataRecords(lines.back() + "\r\n"), 1) << lines.back();
    EXPECT_EQ(got.find(markerFor(f, 1)), std::string::npos);
    EXPECT_EQ(dataRecords(got.substr(stopped)), 0);
}

// The four tests run for each of these three families. The Harrier-2 differs in both respects: its
// marker carries no cast number, and it is stopped by the character 0x03 instead of a word.
INSTANTIATE_TEST_SUITE_P(Families, CastMemoryFamilies,
                         ::testing::Values(FamilyCase{Model::Brillon6, "End of cast %d", "stop\r"},
                                           FamilyCase{Model::Merlin, "End of cast %d", "stop\r"},
                                           FamilyCase{Model::Harrier2, "'done", "\x03\r"}),
                         [](const auto& info) {
                             return std::string(info.param.model == Model::Brillon6 ? "Brillon6"
                                                : info.param.model == Model::Merlin ? "Merlin"
                                                                                     : "Harrier2");
                         });

TEST(CastMemorySim, NumberOfAShortCastDoesNotEndTheMarkerOfTheOther)
{
    // The marker names the cast that was asked for, also for a cast cut short.
    Sim s(Model::Osprey, 3, 10);
    // Zero is a real limit here, not "no fault": the download sends no record and goes straight to
    // its marker.
    s.sim->faults().castEndsAfter = 0;
    s.line->write("DOWNLOAD,3\r");
    const std::string cast = s.line->readThrough("End of cast");
    EXPECT_EQ(dataRecords(cast), 0);
    EXPECT_EQ(linesOf(cast).back(), "End of cast 3");
}

TEST(CastMemorySim, EraseNeedsTheTypedAnswer)
{
    Sim s(Model::Brillon4, 2, 5);
    s.line->write("CLEARLOG\r");
    // The prompt waits for an answer on the same line, so it is read for a fixed time.
    EXPECT_NE(s.line->readFor(50).find("Type YES to erase all logged data: "), std::string::npos);
    s.line->write("NO\r");
    EXPECT_NE(s.line->readThrough("cleared").find("Nothing cleared"), std::string::npos);
    EXPECT_EQ(s.sim->casts().size(), 2u);

    s.line->write("CLEARLOG\r");
    s.line->readFor(50);
    s.line->write("YES\r");
    EXPECT_NE(s.line->readThrough("cleared").find("Log cleared"), std::string::npos);
    s.line->write("DIR\r");
    const std::vector<std::string> dir = linesOf(s.line->readThrough("free"));
    // Only the heading and the memory line are left, and the ten records of the two casts are free
    // again.
    ASSERT_EQ(dir.size(), 2u);
    EXPECT_EQ(dir[1], "'Memory: 0 records used, 100000 free");
}

TEST(CastMemorySim, HarrierErasesOnYAndDeletesCastByCast)
{
    Sim s(Model::Harrier2, 3, 5);
    s.line->write("DELCAST 2\r");
    EXPECT_NE(s.line->readThrough("deleted").find("Cast 2 deleted"), std::string::npos);
    // Cast 3 does not move up into the gap, so asking for number 2 a second time finds nothing and
    // two casts remain.
    s.line->write("DELCAST 2\r");
    EXPECT_NE(s.line->readThrough("No cast").find("No cast 2"), std::string::npos);
    ASSERT_EQ(s.sim->casts().size(), 2u);

    s.line->write("CLEARLOG\r");
    EXPECT_NE(s.line->readFor(50).find("Erase all logged data (Y/N)? "), std::string::npos);
    s.line->write("Y\r");
    EXPECT_NE(s.line->readThrough("cleared").find("Log cleared"), std::string::npos);
    EXPECT_TRUE(s.sim->casts().empty());
}

TEST(CastMemorySim, FixedIntervalWhenNotAtLinePace)
{
    SimConfig c;
    c.model = Model::Brillon2;
    c.casts = 1;
    c.castRecords = 30;
    c.echo = false;
    // Records now follow each other at the fixed interval below instead of the time their
    // characters need at the baud rate. The test checks that all 30 arrive, not how long they
    // take.
    c.downloadAtLinePace = false;
    c.downloadIntervalMs = 1;
    InstrumentSimulator sim(c);
    ASSERT_TRUE(sim.open());
    Line line(sim, 19200);
    line.write("DOWNLOAD,1\r");
    EXPECT_EQ(dataRecords(line.readThrough("End of cast 1")), 30);
}
