// The cast memory window without widgets: the directory read from the reply lines, the download
// of selected casts into files through the real serial-input tick and record loop on an
// in-memory port, and the erasure of casts. A small scripted instrument answers DIR, DOWNLOAD,
// stop, DELCAST and CLEARLOG on the in-memory port; time is a fake wait clock moved 50 ms a tick.
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/PacketTyping.h"
#include "calibration/CalibrationFile.h"
#include "datafiles/RawConversion.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/FakeSerialPort.h"
#include "link/LiveRecording.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "operations/CastMemory.h"
#include "windows/LivePipeline.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

using namespace qm;

namespace cast_memory_test {

// The link, the window record, the log files and the line owner are globals indexed by slot, so
// the tests share slot 0 and depend on ResetLink between rounds to get a fresh one. The fixture's
// SetUp and TearDown reset the other slots too.
constexpr int kSlot = 0;

// A Brillon-2 "*D" record of the given sequence number with its checksum (the low byte of the
// sum of the characters after the "*").
QByteArray sensorRecord(int n)
{
    // Only n varies the record. The first field is a serial count, so consecutive n give
    // consecutive numbers, while the others wrap at different periods. For n = 53 they are 0x03EB
    // (53 % 50 = 3), 0x09F9 (53), 0x0143 (53 % 30 = 23) and 0x03F0 (53 % 9 = 8), which keeps
    // neighbouring records distinct without storing any data.
    char body[96];
    std::snprintf(body, sizeof body, "*D%08X%04X%04X%04X0000000000000000000012100000%04X9600", 0x499602D2 + n,
                  0x03E8 + n % 50, 0x09C4 + n % 70, 0x012C + n % 30, 0x03E8 + n % 9);
    // Starting at body + 1 leaves the "*" out of the sum but keeps the "D" in it.
    unsigned sum = 0;
    for (const char* c = body + 1; *c; ++c)
        sum += static_cast<unsigned char>(*c);
    // The buffer holds two digits and the terminator, so the mask matters: a sum of 0xBC4 must
    // give "C4", whereas printing it unmasked would be cut to its leading digits "BC".
    char check[3];
    std::snprintf(check, sizeof check, "%02X", sum & 0xFFu);
    return QByteArray(body) + check;
}

// The instrument on the other side of the in-memory port: reads what the link wrote, line by
// line, and answers.
class ScriptedInstrument {
public:
    // The harrier flag changes only the texts: the line that ends a cast and the prompt that
    // CLEARLOG answers with. Both kinds accept the same commands and the same answers to the
    // prompt.
    explicit ScriptedInstrument(bool harrier = false) : harrier_(harrier) {}
    // The port belongs to the link. attach must come before the first step or feed, since both use
    // the pointer unchecked, and it must be repeated when a test opens a window on another port
    // object.
    void attach(FakeSerialPort* port) { port_ = port; }

    // Cast number to record count. The map lists in ascending order, so with these defaults rows
    // 0, 1 and 2 of the window are casts 1, 2 and 3 with 30, 25 and 40 records. Tests may replace
    // it, but must then have the directory read again.
    std::map<int, int> casts{{1, 30}, {2, 25}, {3, 40}};
    // With 4 a tick, the 30 records of cast 1 take seven full steps and the end line follows the
    // last two records in the eighth. Tests that stop or break a transfer midway set 1, so that
    // they can catch a given record count.
    int recordsPerTick = 4;
    // Used up by the next accepted DOWNLOAD, which sets it back to -1; casts after that one run to
    // their full length.
    int cutShortAfter = -1;       // the next cast ends after this many records
    bool answerDelete = true;     // DELCAST is confirmed
    // When false a download is still accepted and counts as running, so a stop is confirmed with
    // "Stopped", but no record and no end line is sent.
    bool stream = true;           // a download sends anything at all
    // Lines are kept as received, before the upper-casing that handle uses for matching, so a test
    // must ask for the exact spelling.
    QList<QByteArray> commands;   // every line received (and "^C" for character 3)
    QByteArray fed;               // every byte sent to the link
    QByteArray fedForCast;        // the bytes of the last download, from its first record on
    // Holds the records and the end line of a cast that ran out, but not the "Stopped" of one that
    // was stopped; tests of a stopped cast add that line themselves. A new download of the same
    // cast starts its entry afresh.
    std::map<int, QByteArray> castBytes; // the same for each cast downloaded

    // One turn of the instrument: first it takes the commands that arrived since the last turn,
    // then it sends a portion of the running cast. A DOWNLOAD read in this turn therefore sends
    // its first records in the same turn, and a stop read in this turn prevents any more.
    void step()
    {
        // written() gives the whole log of what the link sent, so seen_ marks how far it has been
        // read. After a test clears the log the loop finds nothing and seen_ falls back to the
        // shorter length; this needs a step before new bytes go out, which pass provides by
        // stepping the instrument ahead of the tick.
        const QByteArray all = port_->written();
        for (qsizetype i = seen_; i < all.size(); ++i) {
            const char c = all.at(i);
            // A command is complete at the carriage return. A part of one stays in line_ until a
            // later step, which matters for links that send a character at a time.
            if (c == '\r') {
                handle(line_);
                line_.clear();
            } else if (c == 0x03) {
                // Character 3 acts at once, without waiting for a line end, and leaves a
                // half-received line as it is.
                commands << QByteArrayLiteral("^C");
                stopDownload();
            } else if (c != '\n') {
                line_ += c;
            }
        }
        seen_ = all.size();
        if (downloading_ < 0 || !stream)
            return;
        for (int k = 0; k < recordsPerTick && downloading_ >= 0; ++k) {
            // Tested before sending, so the end line comes in a later turn when the count is a
            // multiple of the portion: 40 records at 4 a turn fill ten turns and the end line
            // opens the eleventh.
            if (sentOfCast_ >= limit_) {
                // Sent while downloading_ is still set, so that feed books the line under this
                // cast; resetting the number first would leave it out of castBytes and the
                // comparisons with the raw file would fail.
                feed(harrier_ ? QByteArrayLiteral("'done\r\n")
                              : QByteArrayLiteral("End of cast ") + QByteArray::number(downloading_) + "\r\n");
                downloading_ = -1;
                break;
            }
            // next_ runs on from cast to cast, so records of two casts differ and bytes stored
            // under the wrong cast would show.
            feed(sensorRecord(next_++) + "\r\n");
            ++sentOfCast_;
        }
    }
    // Puts bytes into the port as if they came from the instrument, and books them under the
    // running cast if there is one. Tests also call it directly to send records outside a
    // download.
    void feed(const QByteArray& bytes)
    {
        port_->feed(bytes);
        fed += bytes;
        if (downloading_ >= 0) {
            fedForCast += bytes;
            castBytes[downloading_] += bytes;
        }
    }
    bool downloading() const { return downloading_ >= 0; }
    // Compares whole lines, so "Y" is not found in "YES" and "DELCAST 7" is not found in "DELCAST
    // 70".
    bool heard(const char* command) const { return commands.contains(QByteArray(command)); }

private:
    // Answers only if a cast is running. The stop that follows a completed transfer thus gets no
    // reply. The number is reset before the reply so that "Stopped" stays out of the cast's own
    // bytes.
    void stopDownload()
    {
        if (downloading_ >= 0) {
            downloading_ = -1;
            feed(QByteArrayLiteral("Stopped\r\n"));
        }
    }
    // Carries out one command line. An open erase prompt takes precedence: the next line, whatever
    // it is, counts as its answer, and anything but YES or Y closes the prompt silently with the
    // casts kept.
    void handle(const QByteArray& line)
    {
        commands << line;
        const QByteArray upper = line.toUpper();
        if (erasePrompt_) {
            erasePrompt_ = false;
            if (upper == "YES" || upper == "Y") {
                casts.clear();
                feed("Log cleared\r\n");
            }
            return;
        }
        if (upper == "DIR") {
            // The heading, cast and memory lines carry a leading apostrophe, which the directory
            // code has to strip. The default casts add up to 95 records, so the last line then
            // reads 95 used and 99905 free.
            feed("'Cast  Start              Duration  Records\r\n");
            int used = 0;
            for (const auto& [n, records] : casts) {
                feed(QStringLiteral("'%1  01/02/24 10:00:00  00:00:%2  %3\r\n")
                         .arg(n, 4)
                         .arg(records, 2, 10, QLatin1Char('0'))
                         .arg(records)
                         .toLatin1());
                used += records;
            }
            feed(QStringLiteral("'Memory: %1 records used, %2 free\r\n").arg(used).arg(100000 - used).toLatin1());
        } else if (upper.startsWith("DOWNLOAD,")) {
            // "DOWNLOAD," is nine characters long, so "DOWNLOAD,3" gives 3. Text that is not a
            // number gives 0, which is answered with "!No cast" as long as no cast has that
            // number.
            const int n = upper.mid(9).toInt();
            if (!casts.count(n)) {
                feed("!No cast\r\n");
                return;
            }
            downloading_ = n;
            sentOfCast_ = 0;
            // With cutShortAfter at 12 and a cast of 30 records the limit is 12, and the usual end
            // line follows the twelfth record: the instrument itself reports nothing unusual, and
            // only the directory's count shows the shortfall.
            limit_ = cutShortAfter >= 0 ? cutShortAfter : casts[n];
            cutShortAfter = -1;
            fedForCast.clear();
            castBytes[n].clear();
        } else if (upper == "STOP") {
            stopDownload();
        } else if (upper.startsWith("DELCAST")) {
            // The number follows after a space: "DELCAST 7" leaves " 7", trimmed to 7.
            const int n = upper.mid(7).trimmed().toInt();
            // The cast is kept as well as the reply withheld, so a directory read afterwards still
            // lists it.
            if (!answerDelete)
                return;
            if (casts.erase(n))
                feed("Cast " + QByteArray::number(n) + " deleted\r\n");
            else
                feed("No cast " + QByteArray::number(n) + "\r\n");
        } else if (upper == "CLEARLOG") {
            erasePrompt_ = true;
            // Both prompts end without a line break, as a prompt does, so the link has to react to
            // an unfinished line.
            feed(harrier_ ? QByteArrayLiteral("Erase all logged data (Y/N)? ")
                          : QByteArrayLiteral("Type YES to erase all logged data: "));
        }
    }

    bool harrier_;
    FakeSerialPort* port_ = nullptr;
    qsizetype seen_ = 0;
    QByteArray line_;
    // The number of the cast being sent, or -1 when none is. It steers the sending in step, the
    // booking in feed and the reply to a stop.
    int downloading_ = -1;
    int sentOfCast_ = 0;
    int limit_ = 0;
    int next_ = 0;
    bool erasePrompt_ = false;
};

// The data window's hooks as far as a download needs them: the record loop writes the
// processed file; a lost line is counted.
class WindowHooks : public LinkHooks {
public:
    // What the window shows of live records: a download's records never get here.
    struct Shown : LiveWindow {
        // Counts the calls that show a live record's time. Tests compare the count before and
        // after a download to prove that its records stayed out of the live display.
        void setElapsedText(const QString&) override { ++liveRecords; }
        void setDroppedLinesText(const QString& text) override { lossText = text; }
        int liveRecords = 0;
        QString lossText; // what the status bar says of lost input
    };
    // The pipeline keeps a pointer to shown. Since shown is declared ahead of it, it is built
    // first and outlives the pipeline.
    WindowHooks() { pipeline.setWindow(&shown); }
    void processDataLines(int) override { pipeline.processDataLines(); }
    void portLost(int, const QString& message) override
    {
        // The pipeline is told first, so that when a test sees an entry in lost, the record loop
        // has already handled the loss.
        pipeline.portLost();
        lost << message;
    }
    Shown shown;
    // Bound to one slot, which is why the hooks above can ignore the slot they are given.
    LivePipeline pipeline{kSlot};
    QStringList lost;
};

// The operator's side, which also lets a test see the cast window as it stands behind each
// message.
class WatchedInteraction : public ScriptedInteraction {
public:
    // The callback runs before the message is recorded, at the moment the operator would see it,
    // so it observes the window's state behind the message and errors() does not contain the
    // message yet.
    void showError(const QString& message) override
    {
        if (onError)
            onError(message);
        ScriptedInteraction::showError(message);
    }
    std::function<void(const QString& message)> onError;
};

// Runs the real link, record loop and cast window against the scripted instrument. A test usually
// calls openWindow, selects rows, clicks, and then lets passes run until a condition holds;
// nothing moves between passes, so a state seen after a click is exactly what the click left. The
// link, settings and clock are process-wide, so SetUp replaces them and TearDown puts them back.
class CastMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an earlier test in the same process may have left in the slots.
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        SetSerialDeviceLister([] { return QStringList{QStringLiteral("/dev/fakeA")}; });
        // The link's clock counts ticks while the cast window's waits run on the fake wait clock.
        // Both lead to members of this fixture, so they must be taken back before it is destroyed.
        SetLinkClock([this] { return static_cast<double>(factory.tick); });
        setWaitClock(&clock);
        ui.install();
        savedFolder = LastSaveFolder;
        // The cast window takes its default file name from this folder, so a test that sets no
        // name writes "1.raw" and "1.dat" straight into the temporary folder.
        LastSaveFolder = folder.path();
        // A global shared with other dialogs. It starts at 0 so that a test can set it to -1 and
        // show that a transfer or deletion does not mistake it for its own stop.
        DialogResult = 0;
    }
    void TearDown() override
    {
        // The cast window goes first, while the link and record it works on are still in use. The
        // links are then reset while the hooks they point to still exist.
        memory.reset();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setWaitClock(nullptr);
        SetLinkClock({});
        SetSerialDeviceLister({});
        LastSaveFolder = savedFolder;
    }

    // A connected, stopped window with the calibration loaded, and its cast memory window
    // opened with the directory read.
    void openWindow(int32_t instType = TypeBrillon2, bool harrier = false)
    {
        instrument = std::make_unique<ScriptedInstrument>(harrier);
        LinkFor(kSlot).setHooks(&hooks);
        QString error;
        ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0) << error.toStdString();
        WindowRecord& rec = WindowRecords(kSlot);
        rec.PortNumber = 1;
        rec.BaudRate = 19200;
        // Flags in the record follow the convention of -1 for true and 0 for false.
        rec.Connected = -1;
        rec.InstType = instType;
        rec.SerialNumber = QStringLiteral("R2-0042");
        // State 4 is the stopped state that a download asks for; the refusal test shows the
        // messages that other states bring.
        rec.State = 4;
        rec.Cal = std::make_unique<CalibrationDataClass>();
        // Without a calibration no .dat files would be written, so the tests that compare them
        // depend on this file.
        ASSERT_TRUE(LoadFromFile(*rec.Cal, test::dataPath(QStringLiteral("datafiles/data/b2.cal"))));
        rec.CalLoaded = -1;
        // The cast relies on the fixture's factory having made the port. The pointer is taken
        // again at each opening, as a reset link may have a different port.
        port = static_cast<FakeSerialPort*>(&LinkFor(kSlot).port());
        instrument->attach(port);
        memory = std::make_unique<CastMemory>(kSlot);
        memory->open();
        // The directory is reported loaded one second after the request at the earliest, so
        // opening alone moves the fake clock by 20 passes or more.
        ASSERT_TRUE(runUntil([&] { return !memory->directoryPollActive(); })) << "no directory";
    }

    // One pass: the instrument answers, the window's tick runs, the cast window moves on, and
    // 50 ms pass.
    void pass()
    {
        instrument->step();
        ++factory.tick;
        ProcessSerialInputTick(kSlot);
        // Some tests drop the cast window and let the link run on alone.
        if (memory) {
            memory->step();
            memory->pollDirectory();
        }
        clock.advance(50);
    }
    // The condition is checked before each pass and once more after the last, so one that already
    // holds costs no time. The default of 4000 passes is 200 seconds of fake time, enough for the
    // 30-second silence limit and the 60-second deletion limit. A condition that stays false with
    // a small count simply lets time pass: 10 passes are half a second.
    bool runUntil(const std::function<bool()>& done, int passes = 4000)
    {
        for (int i = 0; i < passes; ++i) {
            if (done())
                return true;
            pass();
        }
        return done();
    }
    // Waits for the operation to end and says nothing about its success. It returns true at once
    // if none began, so tests check the status line, the messages or the files afterwards.
    bool runDownload() { return runUntil([&] { return memory->operation() == CastMemory::Operation::None; }); }

    // Adds to the selection by row index, not by cast number; rows selected before stay selected.
    void select(std::initializer_list<int> rows)
    {
        for (int r : rows)
            memory->setRowSelected(r, true);
    }
    QString base() const { return AddBackslash(folder.path()); }
    // A file that is missing or cannot be opened reads as empty, so a comparison with expected
    // content fails instead of stopping the test.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file's body after its header.
    static QByteArray afterHeader(const QByteArray& file, const QByteArray& lastHeaderLine)
    {
        const qsizetype at = file.indexOf(lastHeaderLine);
        return at < 0 ? QByteArray() : file.mid(at + lastHeaderLine.size());
    }
    QByteArray written() const { return port->written(); }
    QStringList errors() const { return ui.errors(); }

    test::TempSettings settings;
    QTemporaryDir folder;
    FakeSerialPortFactory factory;
    FakeWaitClock clock;
    WatchedInteraction ui;
    WindowHooks hooks;
    std::unique_ptr<ScriptedInstrument> instrument;
    std::unique_ptr<CastMemory> memory;
    // Not owned; valid as long as the link keeps the port that openWindow found.
    FakeSerialPort* port = nullptr;
    // What LastSaveFolder held before the test, put back in TearDown because downloads change that
    // global.
    QString savedFolder;
};

// ---- Directory lines and texts -----------------------------------------------------------------

TEST(CastDirectoryLines, ClassifiedByTheirWords)
{
    // The cases fix the order in which the words count. A line with "cast" and "duration" is a
    // heading even if it also has "memory" and "free", and case does not matter. Anything
    // unrecognised, such as the echoed "DIR", counts as a cast, so the poll has to keep such lines
    // out by waiting for the heading.
    struct Case {
        const char* line;
        DirectoryLineKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"'Cast  Start  Duration  Records", DirectoryLineKind::Heading, "Cast  Start  Duration  Records"},
        {"cast DURATION memory free", DirectoryLineKind::Heading, "cast DURATION memory free"},
        {"'Memory: 60 records used, 99940 free", DirectoryLineKind::MemoryStatus, "Memory: 60 records used, 99940 free"},
        {"12345 bytes FREE", DirectoryLineKind::MemoryStatus, "12345 bytes FREE"},
        {"'   3  01/02/24 10:00:00  00:00:20  20", DirectoryLineKind::Cast, "   3  01/02/24 10:00:00  00:00:20  20"},
        {"DIR", DirectoryLineKind::Cast, "DIR"},
        {"*D0000BAD", DirectoryLineKind::Record, "*D0000BAD"},
        {"1.5,2,3,4,5,6,7,8,9", DirectoryLineKind::Record, "1.5,2,3,4,5,6,7,8,9"},
    };
    for (const Case& c : cases) {
        const DirectoryLine l = ClassifyDirectoryLine(QString::fromLatin1(c.line));
        EXPECT_EQ(l.kind, c.kind) << c.line;
        EXPECT_EQ(l.text, QString::fromLatin1(c.text)) << c.line;
    }
    // The row gets one more blank in front: the four-character number "  12" becomes five
    // characters wide. The size comes from the last column, 1000, not from the digits of the date
    // or duration.
    const QString row = CastRowText(QStringLiteral("  12  01/02/24 10:00:00  00:16:40  1000"));
    EXPECT_EQ(row, QStringLiteral("   12  01/02/24 10:00:00  00:16:40  1000"));
    EXPECT_EQ(CastNumberOfRow(row), 12);
    EXPECT_EQ(CastSizeOfRow(row), 1000);
    // A row without a number yields 0, which the download treats as a row it cannot request.
    EXPECT_EQ(CastNumberOfRow(QStringLiteral(" no number")), 0);
}

// Names are used only when there is at most one file of each kind; once either count is above one,
// both kinds are given as counts, as in "1 raw files and 2 calibrated files". With no files the
// text is empty, so there is nothing to ask.
TEST(CastDirectoryTexts, OverwriteQuestions)
{
    struct Case {
        int raw;
        int dat;
        const char* expected;
    };
    const Case cases[] = {
        {2, 1, "2 raw files and 1 calibrated files already exist.  Overwrite them?"},
        {3, 0, "3 raw files already exist.  Overwrite them?"},
        {0, 2, "2 calibrated files already exist.  Overwrite them?"},
        {1, 2, "1 raw files and 2 calibrated files already exist.  Overwrite them?"},
        {1, 1, "cast12.raw and cast12.dat already exist.  Overwrite them?"},
        {1, 0, "cast12.raw already exists.  Overwrite it?"},
        {0, 1, "cast12.dat already exists.  Overwrite it?"},
        {0, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverwriteQuestion(c.raw, QStringLiteral("cast12.raw"), c.dat, QStringLiteral("cast12.dat")),
                  QString::fromLatin1(c.expected))
            << c.raw << " " << c.dat;
}

TEST(CastDirectoryTexts, DeleteProgressAndTimes)
{
    // The arguments are the number selected, the number listed and the cast number used when one
    // is selected. With 5 of 5 the question is about all data and the number 9 is ignored; with 3
    // of 5 the 7 is ignored too.
    EXPECT_EQ(DeleteCastsQuestion(5, 5, 9), QStringLiteral("Permanently delete all data and reset the cast number counter?"));
    EXPECT_EQ(DeleteCastsQuestion(1, 5, 7), QStringLiteral("Permanently delete cast 7?"));
    EXPECT_EQ(DeleteCastsQuestion(3, 5, 7), QStringLiteral("Permanently delete 3 casts?"));
    EXPECT_EQ(CastProgressText(12, 345, 1000), QStringLiteral("Cast 12:  345 / 1000"));
    // 3723000 ms are 3600 + 120 + 3 seconds. The next case, 59.4 seconds, shows that a part of a
    // second does not carry into the minute.
    EXPECT_EQ(RemainingTimeText(3723000), QStringLiteral("1:02:03 remaining"));
    EXPECT_EQ(RemainingTimeText(59400), QStringLiteral("0:00:59 remaining"));
    // One dot at the start and another for each whole second, so 2.4 seconds show three. Exactly
    // 20 seconds still counts as loading; only more than that is a timeout.
    EXPECT_EQ(DirectoryLoadingText(0), QStringLiteral(" Loading directory."));
    EXPECT_EQ(DirectoryLoadingText(2.4), QStringLiteral(" Loading directory..."));
    EXPECT_EQ(DirectoryLoadingText(20), QStringLiteral(" Loading directory....................."));
    EXPECT_EQ(DirectoryLoadingText(20.2), QStringLiteral(" Timeout; no directory"));
}

// ---- The directory poll ------------------------------------------------------------------------

TEST_F(CastMemoryTest, DirectoryIsListedAndReportedLoadedAfterOneSecond)
{
    instrument = std::make_unique<ScriptedInstrument>();
    LinkFor(kSlot).setHooks(&hooks);
    WindowRecord& rec = WindowRecords(kSlot);
    rec.InstType = TypeBrillon6;
    // State and Downloading start with values other than the expected ones, so the checks at the
    // end prove that loading set them.
    rec.State = 1;
    rec.Downloading = -1;
    memory = std::make_unique<CastMemory>(kSlot);
    memory->load();
    EXPECT_EQ(memory->shown().status, QStringLiteral(" Loading directory."));
    EXPECT_TRUE(memory->shown().statusBold);
    EXPECT_TRUE(memory->shown().busy);
    EXPECT_EQ(memory->shown().title, QStringLiteral("Brillon-6 Logged Data"));
    EXPECT_EQ(memory->shown().fileName, base());

    // "DIR" and the early line come before the heading and must be dropped, although they would
    // classify as casts. The line after the memory line must not be taken, since the memory line
    // ends the listing.
    for (const char* line : {"DIR", "   7  early line", "'Cast  Start  Duration  Records", "'   1  01/02/24  00:00:20  20",
                             "'   2  01/03/24  00:00:30  30", "'Memory: 50 records used, 99950 free", "'   9  late line"})
        rec.DirectoryLines.Add(QString::fromLatin1(line));
    clock.advance(400);
    memory->pollDirectory();
    // Taken at once, but reported loaded only from the first second on.
    ASSERT_EQ(memory->shown().rows.size(), 2u);
    EXPECT_EQ(memory->shown().rows[0].text, QStringLiteral("    1  01/02/24  00:00:20  20"));
    EXPECT_EQ(memory->shown().heading, QStringLiteral("Cast  Start  Duration  Records"));
    EXPECT_EQ(memory->shown().memStatus, QStringLiteral(" Memory: 50 records used, 99950 free"));
    EXPECT_EQ(rec.DirectoryComplete, -1);
    EXPECT_TRUE(memory->directoryPollActive());
    EXPECT_EQ(rec.DirectoryLines.size(), 1); // the line after the memory line stays queued

    // 400 ms and 600 ms make exactly the one second from which the directory may be reported
    // loaded.
    clock.advance(600);
    memory->pollDirectory();
    EXPECT_EQ(memory->shown().status, QStringLiteral(" Loaded"));
    EXPECT_FALSE(memory->shown().statusBold);
    EXPECT_FALSE(memory->shown().busy);
    EXPECT_FALSE(memory->directoryPollActive());
    EXPECT_EQ(rec.State, 4);
    EXPECT_EQ(rec.Downloading, 0);
}

// Records are placed before the heading, between the casts and after the memory line, along with a
// damaged one and one in comma-separated form, so that each position in the listing is covered.
TEST_F(CastMemoryTest, DataRecordsOfAnInstrumentThatSamplesAreNeverListed)
{
    instrument = std::make_unique<ScriptedInstrument>();
    LinkFor(kSlot).setHooks(&hooks);
    WindowRecord& rec = WindowRecords(kSlot);
    rec.InstType = TypeBrillon2;
    memory = std::make_unique<CastMemory>(kSlot);
    memory->load();
    // The reply parser hands over every line that came with the listing, records among them.
    for (const QByteArray& line :
         {sensorRecord(1), QByteArray("'Cast  Start  Duration  Records"), sensorRecord(2),
          QByteArray("'   1  01/02/24  00:00:20  20"), QByteArray("*D0000BAD"), QByteArray("1.5,2,3,4,5,6,7,8,9"),
          QByteArray("'   2  01/03/24  00:00:30  30"), QByteArray("'Memory: 50 records used, 99950 free"),
          sensorRecord(3), QByteArray("'   9  after the listing")})
        rec.DirectoryLines.Add(QString::fromLatin1(line));
    // Polls every 200 ms: those before the first second take nothing after the memory line.
    for (int t = 200; t <= 1200; t += 200) {
        clock.advance(200);
        memory->pollDirectory();
        ASSERT_EQ(memory->shown().rows.size(), 2u) << t;
    }
    EXPECT_EQ(CastNumberOfRow(memory->shown().rows[0].text), 1);
    EXPECT_EQ(CastNumberOfRow(memory->shown().rows[1].text), 2);
    EXPECT_EQ(memory->shown().status, QStringLiteral(" Loaded"));
}

TEST_F(CastMemoryTest, DirectoryThatNeverComesTimesOutAndAStillLateOneLoads)
{
    LinkFor(kSlot).setHooks(&hooks);
    WindowRecord& rec = WindowRecords(kSlot);
    rec.InstType = TypeHarrier2;
    memory = std::make_unique<CastMemory>(kSlot);
    memory->load();
    EXPECT_EQ(memory->shown().clearCaption, QStringLiteral("Delete"));
    // Just past the 20-second limit. The timeout ends the busy display but not the poll, which is
    // what lets the late listing below still load.
    clock.advance(20100);
    memory->pollDirectory();
    EXPECT_EQ(memory->shown().status, QStringLiteral(" Timeout; no directory"));
    EXPECT_FALSE(memory->shown().busy);
    EXPECT_TRUE(memory->directoryPollActive());
    // A memory line alone completes a directory, even without a heading or casts, as for an empty
    // instrument.
    rec.DirectoryLines.Add(QStringLiteral("'Memory: empty"));
    memory->pollDirectory();
    clock.advance(200);
    memory->pollDirectory();
    EXPECT_EQ(memory->shown().status, QStringLiteral(" Loaded"));
}

TEST_F(CastMemoryTest, OpeningAsksForTheDirectory)
{
    openWindow();
    EXPECT_TRUE(instrument->heard("DIR"));
    ASSERT_EQ(memory->shown().rows.size(), 3u);
    EXPECT_EQ(CastSizeOfRow(memory->shown().rows[2].text), 40);
    EXPECT_FALSE(memory->shown().transferEnabled);
    memory->setRowSelected(0, true);
    EXPECT_TRUE(memory->shown().transferEnabled);
}

TEST_F(CastMemoryTest, BrowseKeepsTheTypedPrefix)
{
    LinkFor(kSlot).setHooks(&hooks);
    memory = std::make_unique<CastMemory>(kSlot);
    memory->setFileName(QStringLiteral("/data/cast"));
    ui.queueFolder(QStringLiteral("/new"));
    memory->browseClicked();
    EXPECT_EQ(memory->shown().fileName, QStringLiteral("/new/cast"));
    // An empty folder stands for a dialog that was cancelled; the name must then stay as it was.
    ui.queueFolder(QString());
    memory->browseClicked();
    EXPECT_EQ(memory->shown().fileName, QStringLiteral("/new/cast"));
}

// ---- Download --------------------------------------------------------------------------------

TEST_F(CastMemoryTest, DownloadWritesRawAndCalibratedFilesOfEachSelectedCast)
{
    openWindow();
    select({0, 2});
    memory->setFileName(base() + QStringLiteral("run"));
    // Drops the DIR of the opening, so that the exact comparison of the output below sees only
    // what the transfer sent.
    port->clearWritten();
    memory->transferClicked();
    EXPECT_EQ(memory->shown().transferCaption, QStringLiteral("Stop"));
    EXPECT_FALSE(memory->shown().closeEnabled);
    EXPECT_EQ(memory->shown().progressMaximum, 70);
    ASSERT_TRUE(runDownload());
    runUntil([] { return false; }, 10); // the stop request leaves
    // Taken after the final stop. No cast is running by then, so the instrument answers nothing
    // and these bytes end with each cast's end line.
    const QByteArray cast1Bytes = instrument->castBytes[1];
    const QByteArray cast3Bytes = instrument->castBytes[3];

    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_EQ(memory->shown().transferCaption, QStringLiteral("Download"));
    EXPECT_TRUE(memory->shown().closeEnabled);
    EXPECT_FALSE(memory->shown().rows[0].selected);
    EXPECT_FALSE(memory->shown().rows[2].selected);
    EXPECT_TRUE(errors().isEmpty()) << errors().join(QLatin1Char('|')).toStdString();
    // Only the two casts were asked for, then the instrument was told to stop.
    EXPECT_EQ(QString::fromLatin1(written()), QStringLiteral("DOWNLOAD,1\rDOWNLOAD,3\rstop\r"));
    const WindowRecord& rec = WindowRecords(kSlot);
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_EQ(rec.State, 4);
    // The choice of calibrated files is stored as a setting when a transfer runs.
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("DownloadDAT")), QStringLiteral("1"));

    // The raw files: the header, then every byte as it came.
    const QByteArray raw1 = readAll(base() + QStringLiteral("run1.raw"));
    EXPECT_TRUE(raw1.startsWith("[Header]")) << raw1.left(40).toStdString();
    EXPECT_EQ(afterHeader(raw1, "[EndHeader]\r\n"), cast1Bytes);
    EXPECT_TRUE(cast1Bytes.endsWith("End of cast 1\r\n"));
    EXPECT_EQ(afterHeader(readAll(base() + QStringLiteral("run3.raw")), "[EndHeader]\r\n"), cast3Bytes);

    // The processed files: the data lines the command-line conversion makes of the raw file.
    for (const char* n : {"1", "3"}) {
        const QString raw = base() + QStringLiteral("run") + QLatin1String(n) + QStringLiteral(".raw");
        const QString converted = base() + QStringLiteral("converted") + QLatin1String(n) + QStringLiteral(".dat");
        // Converting the raw file again with the same calibration gives an independent expectation
        // for the processed file. The headers may differ, for instance in the data source, so only
        // the part after "[Data]" is compared.
        ASSERT_TRUE(ConvertRawToDat(raw, converted, *rec.Cal).done());
        const QByteArray downloaded = readAll(base() + QStringLiteral("run") + QLatin1String(n) + QStringLiteral(".dat"));
        EXPECT_TRUE(downloaded.contains(QByteArray("DataSource=Instrument Cast ") + n)) << n;
        const QByteArray lines = afterHeader(downloaded, "[Data]\r\n");
        EXPECT_EQ(lines, afterHeader(readAll(converted), "[Data]\r\n")) << n;
        // Shows that the comparison above was not between two empty texts, and that the end line
        // of the cast made no data line.
        EXPECT_EQ(lines.count('\n'), n[0] == '1' ? 30 : 40);
    }
}

TEST_F(CastMemoryTest, ProgressAndRemainingTimeFollowTheRecords)
{
    openWindow();
    // The window still holds the old directory, so it is refreshed for the new size to count. One
    // record a tick makes the count pass through 100 exactly, which the capture below needs.
    instrument->casts = {{1, 600}};
    instrument->recordsPerTick = 1;
    memory->refreshClicked();
    ASSERT_TRUE(runUntil([&] { return !memory->directoryPollActive(); }));
    select({0});
    memory->setDatChecked(false);
    memory->transferClicked();
    QString seenStatus;
    ASSERT_TRUE(runUntil([&] {
        // The status is captured inside the condition because the run must not stop there. The
        // text is renewed when more than ten records have come since the last time, at 11, 22 and
        // so on up to 99, so at 100 records it still says 99.
        if (WindowRecords(kSlot).RecordsReceived == 100 && seenStatus.isEmpty())
            seenStatus = memory->shown().status;
        return WindowRecords(kSlot).RecordsReceived >= 150;
    }));
    // Steps of more than ten records.
    EXPECT_EQ(seenStatus, QStringLiteral("Cast 1:  99 / 600"));
    EXPECT_EQ(memory->shown().progressMaximum, 600);
    // By the same steps the last value shown before 150 is 143.
    EXPECT_GT(memory->shown().progressValue, 130);
    // 150 records at one a tick: 7.5 s since the first, so no remaining time yet.
    EXPECT_TRUE(memory->shown().timeText.isEmpty());
    // At 50 ms a record, 300 records take 15 seconds and the 300 still missing take as long again.
    // A second more is accepted because the first record's time may lie a pass or so off.
    ASSERT_TRUE(runUntil([&] { return WindowRecords(kSlot).RecordsReceived >= 300; }));
    // About 15 s for 300 records; 300 more take about 15 s.
    EXPECT_TRUE(memory->shown().timeText == QStringLiteral("0:00:15 remaining") ||
                memory->shown().timeText == QStringLiteral("0:00:16 remaining"))
        << memory->shown().timeText.toStdString();
    ASSERT_TRUE(runDownload());
    EXPECT_TRUE(memory->shown().timeText.isEmpty());
    EXPECT_EQ(memory->shown().progressValue, 0);
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("1.dat")));
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("DownloadDAT")), QStringLiteral("0"));
}

TEST_F(CastMemoryTest, ACastThatEndsShortStaysSelectedAndIsNamed)
{
    openWindow();
    select({0, 1});
    // Applies to the first cast requested, cast 1; cast 2 then arrives whole. One short cast is
    // enough to make the transfer as a whole incomplete, while the good one is still deselected.
    instrument->cutShortAfter = 12;
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Incomplete"));
    EXPECT_TRUE(memory->shown().rows[0].selected);
    EXPECT_FALSE(memory->shown().rows[1].selected);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_EQ(errors()[0], QStringLiteral("Cast 1 ended after 12 of the 30 records its directory lists.\nIts files hold "
                                          "what arrived; it stays selected so that it can be downloaded again."));
    // What arrived is kept.
    EXPECT_EQ(afterHeader(readAll(base() + QStringLiteral("1.raw")), "[EndHeader]\r\n").count("*D"), 12);
}

TEST_F(CastMemoryTest, StopEndsTheTransferAfterTheRunningCast)
{
    openWindow();
    select({0, 1, 2});
    instrument->recordsPerTick = 1;
    port->clearWritten();
    memory->transferClicked();
    ASSERT_TRUE(runUntil([&] { return WindowRecords(kSlot).RecordsReceived >= 5; }));
    // Set while the transfer runs, followed by a pass in which the transfer could have reacted to
    // it.
    DialogResult = -1; // another dialog's answer is not this transfer's stop
    pass();
    EXPECT_EQ(memory->operation(), CastMemory::Operation::Download);
    const int liveBefore = hooks.shown.liveRecords;
    memory->transferClicked(); // "Stop"
    pass();
    // The files go on receiving until the instrument has confirmed; a click meanwhile is no
    // new transfer.
    EXPECT_TRUE(memory->stopping());
    EXPECT_FALSE(memory->shown().transferEnabled);
    EXPECT_TRUE(LogFileFor(kSlot, 0).isOpen());
    // A second click while the stop is pending. The exact output checked below, with a single
    // "stop", shows that it sent nothing.
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    runUntil([] { return false; }, 10);
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Cancelled"));
    EXPECT_EQ(QString::fromLatin1(written()), QStringLiteral("DOWNLOAD,1\rstop\r"));
    // Even the cast that was partly received stays selected, so that the same selection can be
    // downloaded again.
    for (const CastRow& r : memory->shown().rows)
        EXPECT_TRUE(r.selected);
    EXPECT_EQ(WindowRecords(kSlot).Downloading, 0);
    EXPECT_EQ(WindowRecords(kSlot).State, 4);
    EXPECT_FALSE(LogFileFor(kSlot, 0).isOpen());
    EXPECT_FALSE(LogFileFor(kSlot, 1).isOpen());
    // Every record the instrument sent, the ones after the click too, and its confirmation.
    const QByteArray raw = afterHeader(readAll(base() + QStringLiteral("1.raw")), "[EndHeader]\r\n");
    // castBytes ends with the last record sent, since the instrument closes the cast before it
    // confirms; the confirmation is therefore added here.
    EXPECT_EQ(raw, instrument->castBytes[1] + "Stopped\r\n");
    const qsizetype records = raw.count("*D");
    EXPECT_GT(records, 5);
    // One processed line for each raw record: records that came after the click must pass through
    // the record loop too, not only into the raw file.
    EXPECT_EQ(afterHeader(readAll(base() + QStringLiteral("1.dat")), "[Data]\r\n").count('\n'), records);
    EXPECT_EQ(hooks.shown.liveRecords, liveBefore);
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("2.raw")));

    // The window is stopped: a new download begins at once.
    ui.clear();
    // Leaves cast 2, whose files do not exist yet, so no question about overwriting comes between.
    memory->setRowSelected(0, false);
    memory->setRowSelected(2, false);
    memory->transferClicked();
    EXPECT_TRUE(errors().isEmpty()) << errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(memory->operation(), CastMemory::Operation::Download);
    ASSERT_TRUE(runDownload());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
}

TEST_F(CastMemoryTest, DownloadOrDeleteWithNothingSelectedSendsNothing)
{
    struct Case {
        int32_t type;
        bool harrier;
        bool download;
        const char* message;
    };
    const Case cases[] = {
        {TypeBrillon2, false, true, "No cast is selected.  Select one or more casts to download."},
        {TypeHarrier2, true, true, "No cast is selected.  Select one or more casts to download."},
        {TypeHarrier2, true, false, "Select one or more casts to delete."},
    };
    // Each round opens its own window and link, because the instrument type is fixed at opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        openWindow(c.type, c.harrier);
        ui.clear();
        port->clearWritten();
        if (c.download)
            memory->transferClicked();
        else
            memory->clearClicked();
        runUntil([] { return false; }, 10);
        EXPECT_EQ(memory->operation(), CastMemory::Operation::None);
        EXPECT_TRUE(written().isEmpty()) << written().toStdString();
        // Errors and questions are joined because the notice may come through either; the
        // comparison demands exactly one message in total.
        QStringList said = errors() + ui.questions();
        EXPECT_EQ(said, QStringList{QString::fromLatin1(c.message)});
        EXPECT_NE(memory->shown().status, QStringLiteral("Transfer Complete"));
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
        memory.reset();
        ResetLink(kSlot);
    }
}

TEST_F(CastMemoryTest, RefusalsByStateAndFolder)
{
    openWindow();
    select({0});
    WindowRecord& rec = WindowRecords(kSlot);
    port->clearWritten();
    struct Case {
        int32_t state;
        QString folder;
        const char* message;
    };
    // The state is forced by hand for each case. States 2 and 3 are refused as already sending, 1
    // and 5 as not ready, and 4 passes the state check so that the missing folder is what gets
    // refused.
    const Case cases[] = {
        {3, base(), "Downloading cannot begin if the instrument is already sending data.  Use the Stop command before "
                    "proceeding."},
        {2, base(), "Downloading cannot begin if the instrument is already sending data.  Use the Stop command before "
                    "proceeding."},
        {1, base(), "Be sure the sensor is connected, awake and stopped before downloading."},
        {5, base(), "Be sure the sensor is connected, awake and stopped before downloading."},
        {4, base() + QStringLiteral("missing/cast"), "The file path could not be found.  Specify a valid path."},
    };
    for (const Case& c : cases) {
        ui.clear();
        rec.State = c.state;
        memory->setFileName(c.folder);
        memory->transferClicked();
        ASSERT_EQ(errors().size(), 1) << c.state;
        EXPECT_EQ(errors()[0], QString::fromLatin1(c.message));
        EXPECT_EQ(memory->operation(), CastMemory::Operation::None);
    }
    runUntil([] { return false; }, 5);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

    // While data of a download arrive, the button only stops.
    rec.State = 7;
    memory->setFileName(base());
    ui.clear();
    memory->transferClicked();
    EXPECT_TRUE(errors().isEmpty());
    EXPECT_EQ(memory->operation(), CastMemory::Operation::None);
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(CastMemoryTest, ExistingFilesAreReplacedOnlyAfterYes)
{
    openWindow();
    select({0, 1});
    // Casts 1 and 2 are selected, so these files count as two raw and one calibrated. The content
    // "old" later tells whether a file was replaced.
    for (const char* name : {"1.raw", "2.raw", "2.dat"}) {
        QFile f(base() + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    port->clearWritten();
    // Answers are numbered by button: 1 for the first, 0 for the second and -1 for the third. The
    // second button has no caption in this question, so only Yes and Cancel are offered.
    ui.queueAnswer(-1); // Cancel
    memory->transferClicked();
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions()[0], QStringLiteral("2 raw files and 1 calibrated files already exist.  Overwrite them?"));
    EXPECT_EQ(ui.events().last().extra, (QStringList{QStringLiteral("Yes"), QString(), QStringLiteral("Cancel")}));
    runUntil([] { return false; }, 5);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(readAll(base() + QStringLiteral("2.dat")), QByteArray("old"));

    // Without the calibrated files only the raw ones count.
    ui.clear();
    memory->setDatChecked(false);
    ui.queueAnswer(-1);
    memory->transferClicked();
    EXPECT_EQ(ui.questions().value(0), QStringLiteral("2 raw files already exist.  Overwrite them?"));

    ui.clear();
    memory->setDatChecked(true);
    // With cast 1 deselected only cast 2 is checked, which changes the question to file names and
    // must leave 1.raw untouched by the transfer.
    memory->setRowSelected(0, false);
    ui.queueAnswer(1);
    memory->transferClicked();
    EXPECT_EQ(ui.questions().value(0), QStringLiteral("2.raw and 2.dat already exist.  Overwrite them?"));
    ASSERT_TRUE(runDownload());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_TRUE(readAll(base() + QStringLiteral("2.raw")).startsWith("[Header]"));
    EXPECT_EQ(readAll(base() + QStringLiteral("1.raw")), QByteArray("old"));
}

TEST_F(CastMemoryTest, WithoutACalibrationOnlyTheRawFilesAreWritten)
{
    openWindow();
    // Only the flag is cleared; the calibration object loaded by openWindow is still there, so the
    // test shows that the flag decides.
    WindowRecords(kSlot).CalLoaded = 0;
    select({1});
    memory->transferClicked();
    ASSERT_EQ(errors().size(), 1);
    EXPECT_EQ(errors()[0], QStringLiteral("No calibration is loaded for this instrument, so no calibrated (.dat) files "
                                          "can be made.  Only the raw files will be stored."));
    ASSERT_TRUE(runDownload());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_TRUE(QFile::exists(base() + QStringLiteral("2.raw")));
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("2.dat")));
    EXPECT_TRUE(memory->shown().datChecked); // the operator's choice stays
}

TEST_F(CastMemoryTest, ALaterCastWhoseFileCannotBeMadeEndsTheTransfer)
{
    openWindow();
    select({0, 1, 2});
    // A folder of the same name makes opening the file fail on any platform, without having to
    // change access rights.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("2.raw"))); // a folder in the file's place
    port->clearWritten();
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    runUntil([] { return false; }, 10);
    // What stands in the way is named for what it is.
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Error opening ") + QDir::toNativeSeparators(base() + QStringLiteral("2.raw"))
                                    + QStringLiteral(": a folder has that name.")});
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Incomplete"));
    // Cast 2 is not requested once its file has failed, and cast 3 is not tried. The stop is sent
    // because a cast had been asked of the instrument before.
    EXPECT_EQ(QString::fromLatin1(written()), QStringLiteral("DOWNLOAD,1\rstop\r"));
    const WindowRecord& rec = WindowRecords(kSlot);
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_EQ(rec.State, 4);
    EXPECT_EQ(memory->shown().transferCaption, QStringLiteral("Download"));
    EXPECT_FALSE(memory->shown().rows[0].selected);
    EXPECT_TRUE(memory->shown().rows[1].selected);
    EXPECT_TRUE(memory->shown().rows[2].selected);
}

// A folder typed into the base file name becomes the save folder once a cast was written into
// it, like a folder chosen in a save dialog; one that refused the cast's file does not.
TEST_F(CastMemoryTest, ATypedFolderIsRememberedOnlyOnceACastWasWrittenIntoIt)
{
    openWindow();
    const QString remembered = LastSaveFolder;
    const QString refusing = QDir(folder.path()).filePath(QStringLiteral("refusing"));
    // Creates the folder and, inside it, a folder with the name of the cast's file. The path
    // therefore passes the check for a valid folder and the failure comes only when the file is
    // opened.
    ASSERT_TRUE(QDir().mkpath(QDir(refusing).filePath(QStringLiteral("cast1.raw"))));
    select({0});
    memory->setFileName(AddBackslash(refusing) + QStringLiteral("cast"));
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    runUntil([] { return false; }, 10);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_EQ(LastSaveFolder, remembered);

    const QString typed = QDir(folder.path()).filePath(QStringLiteral("typed"));
    ASSERT_TRUE(QDir().mkpath(typed));
    // The failed cast is still selected, so this changes nothing; it keeps the second half
    // independent of that.
    select({0});
    memory->setFileName(AddBackslash(typed) + QStringLiteral("cast"));
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    runUntil([] { return false; }, 10);
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_EQ(LastSaveFolder, AddBackslash(typed));
}

// A recording saved with Save As has no unsaved data when the cast window reads the directory
// into it: the Download closes it without asking, and its temporary files are marked as saved
// elsewhere (the directory's text stays in the temporary raw file, as everything the instrument
// sends while a recording is open).
TEST_F(CastMemoryTest, ADirectoryReadIntoASavedRecordingLeavesItSaved)
{
    QTemporaryDir temp;
    // Has to be set before the recording is opened, so that its temporary files land in a folder
    // this test can search.
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
    openWindow();
    // The recording is made without a cast window, as in ordinary use; pass then runs only the
    // instrument and the link.
    memory.reset();

    // Stands in for the Save As dialog and accepts with a fixed name.
    struct Naming : RecordingWindow {
        QString name;
        bool chooseRecordingName(const QString&, int, QString& chosen, bool&, bool&) override
        {
            chosen = name;
            return true;
        }
    } window;
    window.name = QDir(folder.path()).filePath(QStringLiteral("saved.dat"));
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    // Sent outside a download, so they count as live data and go into the open recording. The
    // "Stopped" line after them brings the window back to state 4, which saving and the later
    // download start from.
    for (int n = 0; n < 3; ++n)
        instrument->feed(sensorRecord(900 + n) + "\r\n");
    instrument->feed("Stopped\r\n");
    runUntil([] { return false; }, 5);
    // The recording must first have unsaved data; otherwise the 0 after Save As would prove
    // nothing.
    ASSERT_NE(WindowRecords(kSlot).DataCollected, 0);
    ASSERT_EQ(WindowRecords(kSlot).State, 4);
    ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    ASSERT_EQ(WindowRecords(kSlot).DataCollected, 0);
    // Noted now, because the download closes this recording and uses the log files for the cast.
    const QString tempRaw = WindowRecords(kSlot).LogFiles[0].TempFile;

    memory = std::make_unique<CastMemory>(kSlot);
    memory->open();
    ASSERT_TRUE(runUntil([&] { return !memory->directoryPollActive(); })) << "no directory";
    QFile recorded(tempRaw);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_TRUE(recorded.readAll().contains("'Memory: ")); // the directory went into the recording
    EXPECT_EQ(WindowRecords(kSlot).DataCollected, 0);

    select({0});
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    // A question here would mean that the directory's text had been taken for unsaved data.
    EXPECT_TRUE(ui.questions().isEmpty()) << ui.questions().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_FALSE(QDir(temp.path()).entryList({QStringLiteral("*.saved")}, QDir::Files).isEmpty())
        << QDir(temp.path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
}

// A download whose first file cannot be made asks nothing of the instrument, and the status line
// reads what it read before, except that a directory load the download superseded is stopped.
TEST_F(CastMemoryTest, AFirstCastFileThatCannotBeMadeLeavesNoTransferOnTheStatusLine)
{
    openWindow();
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("1.raw"))); // a folder in the file's place
    memory->refreshClicked();
    // The rows are taken as soon as the listing is complete, but the load is not reported before
    // its first second is over. The test needs this gap: casts to select while the directory poll
    // is still running.
    ASSERT_TRUE(runUntil([&] { return memory->shown().rows.size() == 3; }));
    ASSERT_TRUE(memory->directoryPollActive());
    EXPECT_TRUE(memory->shown().statusBold);
    select({0});
    port->clearWritten();
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    runUntil([] { return false; }, 10);
    EXPECT_EQ(errors().size(), 1);
    EXPECT_EQ(memory->shown().status.toStdString(), " Stopped");
    EXPECT_FALSE(memory->shown().statusBold);
    EXPECT_FALSE(memory->directoryPollActive());
    EXPECT_FALSE(memory->shown().busy);
    EXPECT_EQ(memory->shown().transferCaption, QStringLiteral("Download"));
    // Neither a request nor a stop: since nothing had been asked of the instrument, there is
    // nothing to end.
    EXPECT_EQ(written(), QByteArray());
    EXPECT_TRUE(memory->shown().rows[0].selected);
}

TEST_F(CastMemoryTest, ACalibratedFileThatCannotBeMadeIsNamedInASentence)
{
    // The calibrated file fails here instead of the raw one; the message must name the .dat file
    // and be the only one.
    openWindow();
    select({0});
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("1.dat"))); // a folder in the file's place
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Error opening ") + QDir::toNativeSeparators(base() + QStringLiteral("1.dat"))
                                    + QStringLiteral(": a folder has that name.")});
}

// A download whose cast file cannot be made, after one that completed: the window is stopped and
// ready before the message opens, and the status line tells no transfer that did not happen, nor
// the earlier one's result as this one's.
TEST_F(CastMemoryTest, ACastFileThatCannotBeMadeAfterACompleteTransferLeavesTheWindowTellingTheTruth)
{
    struct Case {
        const char* prefix;
        const char* inTheWay; // a folder where the cast's file goes
        std::vector<int> rows;
        const char* statusAfter;
    };
    // Each case has its own file prefix, so files left by the first round cannot raise an
    // overwrite question in the second. In the first case the failing cast is the only one and the
    // status goes back to the directory's; in the second, cast 2 has already been transferred, so
    // the result is an incomplete transfer.
    const Case cases[] = {
        {"first", "2.raw", {1}, " Loaded"},              // nothing was asked of the instrument
        {"later", "3.dat", {1, 2}, "Transfer Incomplete"}, // cast 2 downloaded, cast 3 not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inTheWay);
        openWindow();
        const QString name = base() + QLatin1String(c.prefix);
        memory->setFileName(name);
        // A complete transfer comes first and leaves "Transfer Complete" on the status line, the
        // text that must not be taken over by the failing one. It also deselects row 0.
        select({0});
        memory->transferClicked();
        ASSERT_TRUE(runDownload());
        ASSERT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));

        ASSERT_TRUE(QDir().mkpath(name + QLatin1String(c.inTheWay)));
        ui.clear();
        struct Behind {
            QString status;
            QString caption;
            // These defaults are the opposite of what is expected, so the checks fail if the error
            // callback is not called at all.
            bool busy = true;
            bool closeEnabled = false;
            bool filesOpen = true;
            CastMemory::Operation op = CastMemory::Operation::Download;
        } behind;
        ui.onError = [&](const QString&) {
            behind = {memory->shown().status, memory->shown().transferCaption, memory->shown().busy,
                      memory->shown().closeEnabled, LogFileFor(kSlot, 0).isOpen() || LogFileFor(kSlot, 1).isOpen(),
                      memory->operation()};
        };
        for (int r : c.rows)
            memory->setRowSelected(r, true);
        memory->transferClicked();
        ASSERT_TRUE(runDownload());
        runUntil([] { return false; }, 10);
        // The callback refers to variables of this round and must not outlive them.
        ui.onError = nullptr;
        ASSERT_EQ(errors().size(), 1);
        EXPECT_TRUE(errors()[0].startsWith(QStringLiteral("Error opening "))) << errors()[0].toStdString();
        // Behind the message.
        EXPECT_EQ(behind.status.toStdString(), c.statusAfter);
        EXPECT_EQ(behind.caption, QStringLiteral("Download"));
        EXPECT_FALSE(behind.busy);
        EXPECT_TRUE(behind.closeEnabled);
        EXPECT_FALSE(behind.filesOpen);
        EXPECT_EQ(behind.op, CastMemory::Operation::None);
        // And after it.
        EXPECT_EQ(memory->shown().status.toStdString(), c.statusAfter);
        EXPECT_EQ(memory->shown().transferCaption, QStringLiteral("Download"));
        EXPECT_EQ(WindowRecords(kSlot).Downloading, 0);
        EXPECT_TRUE(memory->shown().rows[size_t(c.rows.back())].selected);
        memory.reset();
        ResetLink(kSlot);
    }
}

// The program stood still for 35 seconds (stopped and continued, a machine that slept) while the
// instrument went on, its bytes waiting in the port. Whichever runs first afterwards, the cast
// window's step or the tick that reads the port, the waits are judged on what the port
// delivered: a request that had not left, a cast sent whole meanwhile, and the confirmation of a
// stop all count as they arrive, not as silence.
TEST_F(CastMemoryTest, AProgramThatStoodStillTakesWhatWaitedInThePort)
{
    // The three points at which the program may stand still: the request is queued but unsent,
    // records are arriving, or a stop has been sent and its confirmation is due.
    enum class When { RequestNotLeft, Receiving, Stopping };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {{"requesting", When::RequestNotLeft}, {"receiving", When::Receiving}, {"stopping", When::Stopping}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWindow();
        const QString name = base() + QLatin1String(c.name);
        memory->setFileName(name);
        select({0});
        instrument->recordsPerTick = 1;
        memory->transferClicked();
        if (c.when != When::RequestNotLeft) {
            ASSERT_TRUE(runUntil([&] { return WindowRecords(kSlot).RecordsReceived >= 4; }));
        }
        if (c.when == When::Stopping) {
            memory->transferClicked(); // "Stop"
            // The stop has just left; the instrument has not read it yet.
            ASSERT_TRUE(runUntil([&] { return memory->stopping() && LinkFor(kSlot).OutgoingText.isEmpty(); }));
        }
        // Standing still: the instrument sends what it has, and 35 seconds pass.
        for (int i = 0; i < 100; ++i)
            instrument->step();
        // Longer than the 30-second silence limit, so a wait judged by the clock alone would end
        // the transfer in the step that follows.
        clock.advance(35000);
        // The cast window's step comes first, before the tick has read anything.
        memory->step();
        ASSERT_TRUE(runDownload());
        runUntil([] { return false; }, 10);
        EXPECT_TRUE(errors().isEmpty()) << errors().join(QLatin1Char('|')).toStdString();
        const QByteArray raw = afterHeader(readAll(name + QStringLiteral("1.raw")), "[EndHeader]\r\n");
        if (c.when == When::Stopping) {
            EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Cancelled"));
            EXPECT_TRUE(raw == instrument->castBytes[1] + "Stopped\r\n") << raw.right(80).toStdString();
        } else {
            EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
            EXPECT_TRUE(raw == instrument->castBytes[1]) << raw.right(80).toStdString();
            EXPECT_TRUE(raw.endsWith("End of cast 1\r\n"));
            EXPECT_FALSE(memory->shown().rows[0].selected);
        }
        memory.reset();
        ResetLink(kSlot);
        ui.clear();
    }

    // An instrument that is silent after the program stood still is still found silent, once
    // the port has been read for the whole limit.
    openWindow();
    memory->setFileName(base() + QStringLiteral("silent"));
    select({0});
    instrument->stream = false;
    memory->transferClicked();
    // Lets the request leave and the wait for data begin before time jumps.
    runUntil([] { return false; }, 10);
    clock.advance(35000);
    memory->step();
    // The limit is measured from here: the 35 seconds during which the port was not read must not
    // count towards it.
    const qint64 resumed = clock.nowMs();
    ASSERT_TRUE(runDownload());
    EXPECT_GE(clock.nowMs() - resumed, CastMemory::kSilenceLimitMs);
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Incomplete"));
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].startsWith(
        QStringLiteral("The instrument sent nothing for 30 seconds during cast 1; the transfer was stopped.")))
        << errors()[0].toStdString();
}

// Input lost on an earlier connection is that connection's: once the window has connected again,
// a download that lost nothing tells of no lost input.
TEST_F(CastMemoryTest, LossesOfAnEarlierConnectionAreNotToldAgain)
{
    openWindow();
    select({0});
    instrument->recordsPerTick = 1;
    memory->transferClicked();
    ASSERT_TRUE(runUntil([&] { return WindowRecords(kSlot).RecordsReceived >= 4; }));
    // The port loses bytes, and the line queue overflows.
    port->overrun(100);
    // Added in one go with no tick between, so the record loop cannot empty the queue and it
    // overflows.
    for (int i = 0; i < 1100; ++i)
        LinkFor(kSlot).dataQueue.Add(QString::fromLatin1(sensorRecord(5000 + i)));
    // One pass lets the record loop run and put both kinds of loss on the status bar.
    pass();
    ASSERT_TRUE(hooks.shown.lossText.contains(QStringLiteral("data lines lost: the line queue was full")))
        << hooks.shown.lossText.toStdString();
    ASSERT_TRUE(hooks.shown.lossText.contains(QStringLiteral("bytes of serial input lost")))
        << hooks.shown.lossText.toStdString();
    // Ends the first connection in the middle of the cast; the losses shown so far belong to it.
    port->vanish();
    ASSERT_TRUE(runDownload());
    ASSERT_EQ(hooks.lost.size(), 1);

    // The instrument is back; the window connects again and downloads another cast whole.
    QString error;
    // The instrument is not attached again, so this part depends on the link keeping the same port
    // object when it reopens.
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0) << error.toStdString();
    WindowRecord& rec = WindowRecords(kSlot);
    rec.PortNumber = 1;
    rec.Connected = -1;
    rec.State = 4;
    ui.clear();
    // Cast 1 is still selected after the broken transfer; switching to cast 2 also avoids its
    // partly written files.
    memory->setRowSelected(0, false);
    memory->setRowSelected(1, true);
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_TRUE(errors().isEmpty()) << errors().join(QLatin1Char('|')).toStdString();
    // The text and both counters must start anew with the connection, so the display and the
    // figures behind it are checked separately.
    EXPECT_EQ(hooks.shown.lossText, QString());
    EXPECT_EQ(LinkFor(kSlot).dataQueue.dropped(), 0);
    EXPECT_EQ(LinkFor(kSlot).droppedInput(), 0);
}

TEST_F(CastMemoryTest, ASilentInstrumentEndsTheCastAfterThirtySeconds)
{
    openWindow();
    select({0});
    // The request is accepted but no byte follows, so only the silence limit can end the cast; at
    // 50 ms a pass that is about 600 passes.
    instrument->stream = false;
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    EXPECT_GE(clock.nowMs(), CastMemory::kSilenceLimitMs);
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Incomplete"));
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].startsWith(
        QStringLiteral("The instrument sent nothing for 30 seconds during cast 1; the transfer was stopped.")))
        << errors()[0].toStdString();
    EXPECT_TRUE(memory->shown().rows[0].selected);
    EXPECT_EQ(WindowRecords(kSlot).Downloading, 0);
}

TEST_F(CastMemoryTest, ClosingEitherWindowEndsTheDownloadCleanly)
{
    // Two rounds of the same transfer, closed in one by the cast window and in the other by the
    // data window.
    for (int closeDataWindow = 0; closeDataWindow < 2; ++closeDataWindow) {
        openWindow();
        select({0, 1});
        instrument->recordsPerTick = 1;
        port->clearWritten();
        memory->transferClicked();
        ASSERT_TRUE(runUntil([&] { return WindowRecords(kSlot).RecordsReceived >= 3; }));
        const int liveBefore = hooks.shown.liveRecords;
        if (closeDataWindow) {
            // The data window's close asks the download to stop through the line's owner and
            // stays until it has; closed again then, it may go.
            EXPECT_FALSE(AskLineOwner(kSlot, LineAction::CloseWindow));
            EXPECT_EQ(LinkFor(kSlot).owner().running(), LineOperation::CastDownload);
            ASSERT_TRUE(runDownload());
            // Asked a second time, with the download over, the owner agrees. The pair of answers
            // shows that the refusal lasts only as long as the download.
            EXPECT_TRUE(AskLineOwner(kSlot, LineAction::CloseWindow));
        } else {
            // The window goes once the instrument has stopped.
            EXPECT_FALSE(memory->closeRequested());
            ASSERT_TRUE(runDownload());
        }
        EXPECT_EQ(memory->operation(), CastMemory::Operation::None);
        // Every record the instrument sent for the cast is in its file, the confirmation last.
        EXPECT_EQ(afterHeader(readAll(base() + QStringLiteral("1.raw")), "[EndHeader]\r\n"),
                  instrument->castBytes[1] + "Stopped\r\n");
        EXPECT_EQ(hooks.shown.liveRecords, liveBefore);
        const WindowRecord& rec = WindowRecords(kSlot);
        EXPECT_EQ(rec.Downloading, 0);
        EXPECT_FALSE(LogFileFor(kSlot, 0).isOpen());
        EXPECT_FALSE(LogFileFor(kSlot, 1).isOpen());
        // A sink left in place would go on taking serial input for a download that has ended.
        EXPECT_FALSE(static_cast<bool>(LinkFor(kSlot).rawSink));
        EXPECT_GE(afterHeader(readAll(base() + QStringLiteral("1.raw")), "[EndHeader]\r\n").count("*D"), 3);
        memory.reset();
        // Runs the link on without the cast window, to show that its removal leaves nothing behind
        // that still acts.
        for (int i = 0; i < 5; ++i)
            pass(); // nothing more is written
        EXPECT_GE(written().count("stop\r"), 1);
        EXPECT_FALSE(QFile::exists(base() + QStringLiteral("2.raw")));
        // The next round uses the same names and would otherwise be met with an overwrite
        // question.
        QFile::remove(base() + QStringLiteral("1.raw"));
        QFile::remove(base() + QStringLiteral("1.dat"));
        ResetLink(kSlot);
    }
}

TEST_F(CastMemoryTest, PullingTheLineClosesTheFilesWithWhatArrived)
{
    openWindow();
    select({0});
    instrument->recordsPerTick = 1;
    memory->transferClicked();
    ASSERT_TRUE(runUntil([&] { return WindowRecords(kSlot).RecordsReceived >= 4; }));
    // Bytes the instrument had sent but the link had not read are lost here. The raw file is
    // therefore compared with the beginning of what was sent, not with the whole.
    port->vanish();
    ASSERT_TRUE(runDownload());
    EXPECT_EQ(hooks.lost.size(), 1);
    // The loss is reported through the data window's hook, counted above; the cast window shows it
    // only on its status line.
    EXPECT_TRUE(errors().isEmpty()) << errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(memory->shown().status, QStringLiteral("Connection lost; transfer incomplete"));
    EXPECT_TRUE(memory->shown().rows[0].selected);
    const WindowRecord& rec = WindowRecords(kSlot);
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_EQ(rec.State, 1);
    const QByteArray raw = afterHeader(readAll(base() + QStringLiteral("1.raw")), "[EndHeader]\r\n");
    EXPECT_EQ(raw, instrument->fedForCast.left(raw.size()));
    EXPECT_GE(raw.count("*D"), 4);
    const QByteArray dat = afterHeader(readAll(base() + QStringLiteral("1.dat")), "[Data]\r\n");
    // Each raw record has its processed line, so closing after the loss did not leave queued
    // records unprocessed.
    EXPECT_EQ(dat.count('\n'), raw.count("*D"));
}

// ---- What goes out -----------------------------------------------------------------------------

TEST_F(CastMemoryTest, DownloadAndClockRequestsFollowAHalfWrittenCommand)
{
    for (const InstCommand cmd : {InstCommand::Download, InstCommand::SetDate}) {
        ResetLink(kSlot);
        LinkFor(kSlot).setHooks(&hooks);
        QString error;
        ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.Connected = -1;
        rec.InstType = TypeMerlin; // one character a tick
        rec.State = 4;
        port = static_cast<FakeSerialPort*>(&LinkFor(kSlot).port());
        // Three ticks send "DAT", which leaves the first command half written and the second not
        // begun. The request must then let "DATAFORMAT" finish and take the place of "PERIOD";
        // cutting in at once would give the instrument a garbled line.
        LinkFor(kSlot).queueOutput("DATAFORMAT\rPERIOD\r");
        for (int i = 0; i < 3; ++i) {
            // The tick is driven directly because this test has no instrument or cast window, and
            // pass would need the instrument.
            ++factory.tick;
            ProcessSerialInputTick(kSlot);
        }
        ASSERT_EQ(written(), QByteArray("DAT"));
        const QString arg = cmd == InstCommand::Download ? QStringLiteral("3") : QStringLiteral("01/02/24 10:00:00");
        ASSERT_TRUE(SendInstCommand(cmd, kSlot, arg));
        // The longer case has 31 characters left to send, the end of the first command and the 23
        // of the clock request, so 60 ticks are ample.
        for (int i = 0; i < 60; ++i) {
            ++factory.tick;
            ProcessSerialInputTick(kSlot);
        }
        const QByteArray expected = cmd == InstCommand::Download ? QByteArray("DATAFORMAT\rDOWNLOAD,3\r")
                                                                 : QByteArray("DATAFORMAT\rTIME,01/02/24 10:00:00\r");
        EXPECT_EQ(written(), expected) << CommandName(cmd).toStdString();
    }
}

// ---- Erasure ---------------------------------------------------------------------------------

TEST_F(CastMemoryTest, EraseOfASensorWaitsForYesAndShowsTheEmptyMemory)
{
    openWindow();
    ui.queueAnswer(0); // "No"
    memory->clearClicked();
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions()[0], QStringLiteral("Do you really wish to erase all the data stored in the Brillon-2's memory?"));
    EXPECT_EQ(ui.events().last().extra, (QStringList{QStringLiteral("Erase"), QStringLiteral("No"), QString()}));
    runUntil([] { return false; }, 10);
    EXPECT_FALSE(instrument->heard("CLEARLOG"));
    ASSERT_EQ(memory->shown().rows.size(), 3u);
    // The rows are marked before the question is asked, and a refusal leaves them marked.
    for (const CastRow& r : memory->shown().rows)
        EXPECT_TRUE(r.selected);

    ui.queueAnswer(1); // "Erase"
    memory->clearClicked();
    // The list is emptied at once on agreement, before the instrument has confirmed. The later
    // check, after the directory was read again, shows that the memory really is empty.
    EXPECT_TRUE(memory->shown().rows.empty());
    ASSERT_TRUE(runUntil([&] { return !memory->directoryPollActive(); }));
    EXPECT_TRUE(instrument->heard("CLEARLOG"));
    // The answer goes out only as a reply to the prompt; the instrument erases nothing on CLEARLOG
    // alone.
    EXPECT_TRUE(instrument->heard("YES"));
    EXPECT_TRUE(memory->shown().rows.empty());
    EXPECT_EQ(memory->shown().memStatus, QStringLiteral(" Memory: 0 records used, 100000 free"));
    EXPECT_EQ(memory->shown().status, QStringLiteral(" Loaded"));
}

TEST_F(CastMemoryTest, HarrierDeletesOneCastAfterItsConfirmation)
{
    openWindow(TypeHarrier2, true);
    // Numbers with a gap, so that row index and cast number differ: row 1 is cast 7. A mix-up of
    // the two would delete the wrong cast or none.
    instrument->casts = {{1, 5}, {7, 5}, {8, 5}};
    memory->refreshClicked();
    ASSERT_TRUE(runUntil([&] { return !memory->directoryPollActive(); }));
    EXPECT_EQ(memory->shown().clearCaption, QStringLiteral("Delete"));

    // Nothing selected: only the notice.
    memory->clearClicked();
    ASSERT_EQ(ui.questions(), QStringList{QStringLiteral("Select one or more casts to delete.")});

    memory->setRowSelected(1, true);
    ui.clear();
    ui.queueAnswer(0); // "Don't Delete"
    memory->clearClicked();
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Permanently delete cast 7?")});
    EXPECT_EQ(ui.events().last().extra, (QStringList{QStringLiteral("Delete"), QStringLiteral("Don't Delete"), QString()}));
    runUntil([] { return false; }, 10);
    // Checked after ten passes, enough for a command wrongly queued to have reached the
    // instrument.
    EXPECT_FALSE(instrument->heard("DELCAST 7"));

    ui.queueAnswer(1);
    memory->clearClicked();
    EXPECT_EQ(memory->shown().clearCaption, QStringLiteral("Stop"));
    EXPECT_FALSE(memory->shown().refreshEnabled);
    ASSERT_TRUE(runUntil([&] { return memory->operation() == CastMemory::Operation::None; }));
    EXPECT_TRUE(instrument->heard("DELCAST 7"));
    EXPECT_FALSE(instrument->heard("CLEARLOG"));
    EXPECT_EQ(memory->shown().clearCaption, QStringLiteral("Delete"));
    ASSERT_TRUE(runUntil([&] { return !memory->directoryPollActive(); }));
    // The list comes from a directory read again after the deletion, so it shows what the
    // instrument still holds: casts 1 and 8.
    ASSERT_EQ(memory->shown().rows.size(), 2u);
    EXPECT_EQ(CastNumberOfRow(memory->shown().rows[1].text), 8);
}

TEST_F(CastMemoryTest, HarrierDeletingEveryCastAlsoClearsTheLog)
{
    openWindow(TypeHarrier2, true);
    memory->selectAllClicked();
    ui.queueAnswer(1);
    memory->clearClicked();
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Permanently delete all data and reset the cast number counter?")});
    // Note the fake time at which each line was first seen by the instrument; the condition is
    // evaluated once a pass, so the times are exact to 50 ms.
    qint64 clearLogAt = -1, yAt = -1;
    ASSERT_TRUE(runUntil([&] {
        if (clearLogAt < 0 && instrument->heard("CLEARLOG"))
            clearLogAt = clock.nowMs();
        if (yAt < 0 && instrument->heard("Y"))
            yAt = clock.nowMs();
        return memory->operation() == CastMemory::Operation::None;
    }));
    const QList<QByteArray> expected{"DELCAST 1", "DELCAST 2", "DELCAST 3", "CLEARLOG", "Y"};
    QList<QByteArray> heard = instrument->commands;
    // The directory is requested at opening and possibly again at the end; only the order of the
    // erasing commands matters here.
    heard.removeAll("DIR");
    EXPECT_EQ(heard, expected);
    // The answer to the prompt must keep a distance of 200 ms, four passes, from the command.
    EXPECT_GE(yAt - clearLogAt, 200);
    // Error reporting has to be on again once the deletion is over.
    EXPECT_TRUE(LinkFor(kSlot).fReportErrors);
    ASSERT_TRUE(runUntil([&] { return !memory->directoryPollActive(); }));
    EXPECT_TRUE(memory->shown().rows.empty());
}

TEST_F(CastMemoryTest, HarrierDeletionNotConfirmedNamesTheCastAndStops)
{
    openWindow(TypeHarrier2, true);
    // The instrument neither deletes nor replies, so the first cast runs into the 60-second limit.
    // The other two must then be left alone, and the log is not cleared although all casts were
    // selected.
    instrument->answerDelete = false;
    memory->selectAllClicked();
    ui.queueAnswer(1);
    memory->clearClicked();
    ASSERT_TRUE(runUntil([&] { return memory->operation() == CastMemory::Operation::None; }));
    EXPECT_GE(clock.nowMs(), CastMemory::kDeleteLimitMs);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_EQ(errors()[0], QStringLiteral("The instrument did not confirm the deletion of cast 1 within 60 seconds.  No "
                                          "further casts were deleted."));
    EXPECT_FALSE(instrument->heard("DELCAST 2"));
    EXPECT_FALSE(instrument->heard("CLEARLOG"));
}

TEST_F(CastMemoryTest, HarrierStopEndsTheDeletionsItsOwnWay)
{
    openWindow(TypeHarrier2, true);
    instrument->answerDelete = false;
    memory->selectAllClicked();
    ui.queueAnswer(1);
    memory->clearClicked();
    // Waits until the command has reached the instrument and the window is waiting for its
    // confirmation, so that the stop falls into the wait.
    ASSERT_TRUE(runUntil([&] { return WindowRecords(kSlot).State == 14 && instrument->heard("DELCAST 1"); }));
    DialogResult = -1; // not this operation's stop
    pass();
    EXPECT_EQ(memory->operation(), CastMemory::Operation::Delete);
    memory->clearClicked(); // "Stop"
    ASSERT_TRUE(runUntil([&] { return memory->operation() == CastMemory::Operation::None; }));
    EXPECT_EQ(WindowRecords(kSlot).State == 11 || WindowRecords(kSlot).State == 4, true);
    EXPECT_TRUE(errors().isEmpty());
    EXPECT_FALSE(instrument->heard("DELCAST 2"));
    // Cast 1 was not confirmed as deleted, so its row must not be treated as done.
    EXPECT_TRUE(memory->shown().rows[0].selected);
    EXPECT_TRUE(memory->directoryPollActive()); // the directory is loaded again
}

TEST_F(CastMemoryTest, ARowWithoutACastNumberIsNeverRequested)
{
    openWindow();
    WindowRecord& rec = WindowRecords(kSlot);
    rec.DirectoryComplete = 0; // as a new DIR leaves it
    // Starts a fresh directory poll whose lines are supplied by hand, since the scripted
    // instrument lists only casts with numbers.
    memory->load();
    for (const char* line : {"'Cast  Duration  Records", "'  --  no cast", "'Memory: 1 free"})
        rec.DirectoryLines.Add(QString::fromLatin1(line));
    clock.advance(1000);
    // The first poll takes the lines and the second lets the load be reported, now that a second
    // has passed.
    memory->pollDirectory();
    memory->pollDirectory();
    ASSERT_EQ(memory->shown().rows.size(), 1u);
    memory->setRowSelected(0, true);
    port->clearWritten();
    memory->transferClicked();
    ASSERT_TRUE(runDownload());
    runUntil([] { return false; }, 10);
    // The row is deselected although nothing was transferred; left selected, it would be offered
    // again in each later transfer.
    EXPECT_FALSE(memory->shown().rows[0].selected);
    EXPECT_EQ(memory->shown().progressMaximum, 30); // a total size of 0 keeps the maximum
    // Nothing was asked of the instrument, so nothing is stopped either.
    EXPECT_TRUE(written().isEmpty()) << written().toStdString();
    EXPECT_EQ(errors(), QStringList{QStringLiteral("No cast is selected.  Select one or more casts to download.")});
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

} // namespace cast_memory_test
