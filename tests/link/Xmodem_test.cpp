// XMODEM-CRC: the checksum, the block on the wire, the receiver stepped once per tick, and the
// sender playing against a scripted combined instrument on an in-memory port, with simulated
// time (the serial tick runs every 50 ms of it, as the window's timer would).
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/InstCommand.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/Xmodem.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

using namespace qm;

namespace {

// Tests both directions of an XMODEM transfer of one 128-byte image against blocks and checksums
// computed here, independently of the code under test. The receiver is a state machine kept in the
// window's Dump record: a case arms it, feeds it bytes with one XmodemReceiveStep per tick and
// reads the answers from the fake port. The sender runs to its end in one call of XmodemSendImage;
// while it waits, the fake clock's onYield hook lets ScriptedReceiver answer and then runs the
// serial tick. Slot state is shared between cases, so the fixture resets it before and after.
constexpr char SOH = 1, EOT = 4, ACK = 6, NAK = 21, CAN = 24;

// The checksum once more, bit by bit from its definition (each message bit, most significant
// first, enters at the top; a 1 shifted out of bit 15 folds the polynomial 0x1021 back in).
uint16_t referenceCrc(const QByteArray& data)
{
    // Starting at 0 with no final inversion makes the checksum of empty data 0.
    uint16_t crc = 0;
    for (char ch : data) {
        const auto byte = static_cast<uint8_t>(ch);
        for (int bit = 7; bit >= 0; --bit) {
            // The top bit has to be read before the shift drops it. For a first byte 0xFF the
            // first two rounds give 0x1021 and then 0x2042 ^ 0x1021 = 0x3063.
            const bool top = (crc & 0x8000) != 0;
            const bool in = ((byte >> bit) & 1) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (top != in)
                crc ^= 0x1021;
        }
    }
    return crc;
}

// An image that holds every kind of byte: control characters, the protocol's own bytes and
// everything from 128 to 255.
QByteArray testImage()
{
    QByteArray image;
    // Gives the 128 odd values from 1 to 255; from index 64 on they are above 127, where a signed
    // char or a text conversion would show.
    for (int i = 0; i < 128; ++i)
        image.append(static_cast<char>((i * 2 + 1) & 0xFF));
    // Protocol bytes inside the data show that a block is taken by its length and not cut at a
    // control character.
    image[5] = SOH;
    image[6] = EOT;
    image[7] = CAN;
    image[8] = 'C';
    image[9] = '\r';
    return image;
}

// The block written out by hand: SOH, 1, 254, data, CRC high, CRC low.
QByteArray handBlock(const QByteArray& data, bool corruptCrc = false)
{
    uint16_t crc = referenceCrc(data);
    // Flips one bit in both checksum bytes; the length stays 133, so the block fails on its
    // checksum alone.
    if (corruptCrc)
        crc ^= 0x0101;
    QByteArray b;
    // 254 is 255 - 1, the complement of the block number.
    b.append(SOH).append(char(1)).append(char(254)).append(data);
    b.append(static_cast<char>(crc >> 8)).append(static_cast<char>(crc & 0xFF));
    return b;
}

// Taking ints lets a list mix the char constants with values such as 254 or crc >> 8, which braces
// would refuse to narrow to char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

class XmodemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLink(kSlot);
        ASSERT_TRUE(LinkFor(kSlot).port().open(QStringLiteral("/dev/fake"), 19200));
        // SetUp also runs again inside some cases, so the port is fetched anew each time the link
        // has been reset.
        port = factory.last();
        ASSERT_NE(port, nullptr);
        clockPtr = std::make_unique<FakeWaitClock>();
        setWaitClock(clockPtr.get());
    }
    // The clock is registered by plain pointer, so it is taken out before clockPtr is replaced or
    // destroyed.
    void TearDown() override
    {
        setWaitClock(nullptr);
        ResetLink(kSlot);
    }

    DumpTransfer& dump() { return WindowRecords(kSlot).Dump; }

    // What the parser does on the instrument's echo of "DUMPCFG".
    void arm()
    {
        // The states seen in these tests are 1 armed, 2 asked with C and waiting, 3 collecting a
        // block, 4 block answered, 0 idle.
        dump().DumpState = 1;
        dump().DumpActive = -1;
    }
    void step(const QByteArray& input = {}) { XmodemReceiveStep(kSlot, input); }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            step();
    }

    static constexpr int kSlot = 2;
    FakeSerialPortFactory factory;
    FakeSerialPort* port = nullptr;
    std::unique_ptr<FakeWaitClock> clockPtr; // fresh for every case: time starts at 0
    FakeWaitClock& clock() { return *clockPtr; }
};

// ---- checksum and block ----------------------------------------------------------------

TEST(XmodemCrc, KnownValues)
{
    struct Case {
        QByteArray data;
        uint16_t crc;
    };
    const Case cases[] = {
        {QByteArray(), 0x0000},
        {QByteArray(1, '\0'), 0x0000},
        {QByteArrayLiteral("A"), 0x58E5},
        {QByteArrayLiteral("123456789"), 0x31C3}, // the catalogue check value of CRC-16/XMODEM
        {QByteArray(1, '\xFF'), 0x1EF0},          // worked through the eight shifts by hand
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc16Xmodem(c.data), c.crc) << c.data.toHex().constData();
        uint16_t crc = 0;
        for (char ch : c.data)
            crc = Crc16Update(static_cast<uint8_t>(ch), crc);
        EXPECT_EQ(crc, c.crc);
    }
    const QByteArray image = testImage();
    EXPECT_EQ(Crc16Xmodem(image), referenceCrc(image));
}

TEST(XmodemBlock, LayoutOnTheWire)
{
    const QByteArray image = testImage();
    const QByteArray block = XmodemBlock(image);
    // 3 header bytes, 128 data bytes and 2 checksum bytes.
    ASSERT_EQ(block.size(), 133);
    EXPECT_EQ(block, handBlock(image));
    EXPECT_EQ(static_cast<uint8_t>(block.at(2)), 254);
    EXPECT_EQ(block.mid(3, 128), image); // bytes 128-255 unchanged

    // Short data is padded with zeros.
    const QByteArray padded = XmodemBlock(QByteArrayLiteral("123456789"));
    QByteArray data = QByteArrayLiteral("123456789");
    data.append(QByteArray(119, '\0'));
    EXPECT_EQ(padded, handBlock(data));
}

// ---- receiver --------------------------------------------------------------------------

TEST_F(XmodemTest, ReceivesAGoodBlockAfterDroppingTheEchoRemains)
{
    const QByteArray image = testImage();
    // Stands for a line cut off by the transfer; it has to be gone once the transfer ends.
    WindowRecords(kSlot).PartialLine = "half";
    arm();
    step();
    EXPECT_EQ(port->written(), QByteArrayLiteral("C"));
    EXPECT_EQ(dump().DumpState, 2);
    EXPECT_EQ(dump().DumpTicks, 100);

    step(QByteArrayLiteral("\r\n") + handBlock(image)); // the echo's line end and the block in one read
    EXPECT_EQ(dump().DumpState, 3);
    // The step that finds SOH just moves to state 3, so the block is checked one step later, even
    // though it came complete in one read.
    step();
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + ACK);
    EXPECT_EQ(dump().DumpState, 4);
    EXPECT_EQ(dump().DumpData, image);
    EXPECT_NE(dump().DumpDone, 0);

    step(QByteArray(1, EOT));
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + ACK + ACK);
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_TRUE(dump().DumpBuffer.isEmpty());
    EXPECT_TRUE(WindowRecords(kSlot).PartialLine.isEmpty());
    EXPECT_EQ(dump().DumpData, image);
}

TEST_F(XmodemTest, BlockSpreadOverSeveralReadsIsAccepted)
{
    const QByteArray block = handBlock(testImage());
    arm();
    step();
    step(block.left(1));
    step(block.mid(1, 60));
    EXPECT_EQ(dump().DumpState, 3);
    EXPECT_EQ(port->written(), QByteArrayLiteral("C"));
    // 61 bytes are in and 72 follow. The receiver is already in state 3, so the step that
    // completes the 133 also checks and answers.
    step(block.mid(61));
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + ACK);
    EXPECT_EQ(dump().DumpData, testImage());
}

TEST_F(XmodemTest, CorruptedBlockIsRefusedAndTheRepeatAccepted)
{
    const QByteArray image = testImage();
    arm();
    step();
    step(handBlock(image, true));
    step();
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + NAK);
    // State 4 follows a refusal as well as an acceptance: the receiver then takes another SOH, EOT
    // or CAN.
    EXPECT_EQ(dump().DumpState, 4);
    EXPECT_TRUE(dump().DumpData.isEmpty());
    EXPECT_EQ(dump().DumpDone, 0);

    step(handBlock(image)); // the repeat starts with SOH
    EXPECT_EQ(dump().DumpState, 3);
    step();
    step(QByteArray(1, EOT));
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + NAK + ACK + ACK);
    EXPECT_EQ(dump().DumpData, image);
    EXPECT_NE(dump().DumpDone, 0);
    EXPECT_EQ(dump().DumpState, 0);
}

// DumpData and DumpDone have to agree. A repeated block outdates the copy already held, so when
// the repeat fails both are cleared, and a later good copy sets them again.
TEST_F(XmodemTest, RefusedRepeatOfATakenBlockLeavesNothingUntilAGoodCopy)
{
    const QByteArray image = testImage();
    arm();
    step();
    step(handBlock(image));
    step();
    ASSERT_NE(dump().DumpDone, 0);
    step(handBlock(image, true)); // the ACK went astray and the repeat arrives damaged
    step();
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + ACK + NAK);
    EXPECT_TRUE(dump().DumpData.isEmpty());
    EXPECT_EQ(dump().DumpDone, 0) << "nothing held, nothing to load";
    step(handBlock(image));
    step();
    EXPECT_EQ(dump().DumpData, image);
    EXPECT_NE(dump().DumpDone, 0);
}

TEST_F(XmodemTest, EndWithoutAGoodBlockLeavesNothingToLoad)
{
    arm();
    step();
    step(handBlock(testImage(), true));
    step();
    // EOT ends the transfer even when nothing was accepted, so DumpDone and not the idle state
    // tells whether there is an image to load.
    step(QByteArray(1, EOT));
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_EQ(dump().DumpDone, 0);
    EXPECT_TRUE(dump().DumpData.isEmpty());
}

TEST_F(XmodemTest, WrongLengthIsRefusedWhenTheCountDownRunsOut)
{
    struct Case {
        const char* name;
        QByteArray input;
    };
    const QByteArray block = handBlock(testImage());
    const Case cases[] = {
        {"one byte too many", block + 'x'},
        {"one byte short", block.left(132)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDumpTransfer(kSlot);
        port->clearWritten();
        arm();
        step();
        step(c.input); // SOH found: the count-down starts again at 100
        EXPECT_EQ(dump().DumpState, 3);
        // 134 or 132 bytes do not make a block, so the answer has to wait for the count-down: 99
        // silent ticks, then NAK on the 100th and a fresh count of 100.
        steps(99);
        EXPECT_EQ(port->written(), QByteArrayLiteral("C")) << "no answer before the 100th tick";
        step();
        EXPECT_EQ(port->written(), QByteArrayLiteral("C") + NAK);
        EXPECT_TRUE(dump().DumpBuffer.isEmpty());
        EXPECT_EQ(dump().DumpState, 3);
        EXPECT_EQ(dump().DumpTicks, 100);
        EXPECT_EQ(dump().DumpDone, 0);
    }
}

TEST_F(XmodemTest, SilentInstrumentIsAskedAgainThenAbandoned)
{
    arm();
    step();
    steps(99);
    EXPECT_EQ(port->written(), QByteArrayLiteral("C"));
    step(); // 5 s without anything: ask again
    EXPECT_EQ(port->written(), QByteArrayLiteral("CC"));
    // 100 ticks of 50 ms make 5 s per time-out. Two more bring the number of C to four, the first
    // request and three repeats; the next time-out sends CAN instead.
    steps(200);
    EXPECT_EQ(port->written(), QByteArrayLiteral("CCCC"));
    EXPECT_EQ(dump().DumpState, 2);
    steps(100); // the fourth time-out: 20 s in all
    EXPECT_EQ(port->written(), QByteArrayLiteral("CCCC") + CAN);
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_EQ(dump().DumpActive, 0);
    EXPECT_EQ(dump().DumpDone, 0);
}

TEST_F(XmodemTest, BlockThatNeverCompletesEndsInCanAfterThreeNaks)
{
    arm();
    step();
    step(handBlock(testImage()).left(40));
    // Four count-downs of 100 ticks: three end in NAK, the fourth in CAN. The 40 bytes are too few
    // for a block.
    steps(400);
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + NAK + NAK + NAK + CAN);
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_EQ(dump().DumpActive, 0);
}

TEST_F(XmodemTest, BetweenBlocksStrayBytesAreSkippedAndCanEndsTheReceive)
{
    const QByteArray image = testImage();
    arm();
    step();
    step(handBlock(image));
    step();
    step(QByteArrayLiteral("\r\n\x7f") + EOT); // noise ahead of the end of transmission
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + ACK + ACK);
    EXPECT_EQ(dump().DumpData, image);

    ResetDumpTransfer(kSlot);
    port->clearWritten();
    arm();
    step();
    step(handBlock(image, true));
    step();
    // The stray x is skipped, then CAN ends the receive; no byte is written in reply.
    step(bytes({'x', CAN})); // the instrument gives up
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + NAK);
    EXPECT_EQ(dump().DumpDone, 0);
}

TEST_F(XmodemTest, IdleReceiverIgnoresInput)
{
    // Nothing has been armed, so even a correct block is dropped without being buffered or
    // answered.
    step(handBlock(testImage()));
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_TRUE(dump().DumpBuffer.isEmpty());
    EXPECT_TRUE(port->written().isEmpty());
}

TEST_F(XmodemTest, FloodWhileCollectingStaysBounded)
{
    arm();
    step();
    step(QByteArray(1, SOH));
    for (int i = 0; i < 50; ++i)
        step(QByteArray(4096, '\xAA'));
    // 204800 bytes went in, within fewer than 100 ticks, so no time-out emptied the buffer. One
    // byte beyond the 133 is enough to know that the block is too long.
    EXPECT_LE(dump().DumpBuffer.size(), 134);
    EXPECT_EQ(dump().DumpDone, 0);
}

TEST_F(XmodemTest, ResetForgetsAnEarlierTransfer)
{
    arm();
    step();
    step(handBlock(testImage()));
    step();
    // dumpStep lives on the link and LoadCfgText in the record; the reset has to reach both
    // places.
    LinkFor(kSlot).dumpStep = 2;
    dump().LoadCfgText = QStringLiteral("C");
    ResetDumpTransfer(kSlot);
    EXPECT_EQ(dump().DumpState, 0);
    EXPECT_EQ(dump().DumpActive, 0);
    EXPECT_EQ(dump().DumpDone, 0);
    EXPECT_TRUE(dump().DumpData.isEmpty());
    EXPECT_TRUE(dump().DumpBuffer.isEmpty());
    EXPECT_TRUE(dump().LoadCfgText.isEmpty());
    EXPECT_EQ(dump().DumpTimeouts, 0);
    EXPECT_EQ(LinkFor(kSlot).dumpStep, 0);
}

// The receiver as the window's tick drives it: bytes read from the port go to it, not to the
// lines, while it is armed.
TEST_F(XmodemTest, TheTickHandsTheBytesToTheReceiver)
{
    const QByteArray image = testImage();
    arm();
    ASSERT_TRUE(ProcessSerialInputTick(kSlot));
    EXPECT_EQ(port->written(), QByteArrayLiteral("C"));
    port->feed(QByteArrayLiteral("\n") + handBlock(image).left(100));
    ProcessSerialInputTick(kSlot);
    port->feed(handBlock(image).mid(100));
    ProcessSerialInputTick(kSlot);
    port->feed(QByteArray(1, EOT));
    ProcessSerialInputTick(kSlot);
    EXPECT_EQ(port->written(), QByteArrayLiteral("C") + ACK + ACK);
    EXPECT_EQ(dump().DumpData, image);
    EXPECT_EQ(dump().DumpState, 0);
    // The image holds a CR, which would have ended a line had the bytes gone to the line parser.
    EXPECT_TRUE(WindowRecords(kSlot).PartialLine.isEmpty());
    EXPECT_EQ(LinkFor(kSlot).dataQueue.size(), 0);
}

// ---- sender ----------------------------------------------------------------------------

// A combined instrument in its receive mode after "LOADCFG", scripted: when it asks for the
// block, how it answers each block and the end of transmission. It watches what the program
// writes and feeds its answers into the port, where the window's tick picks them up.
class ScriptedReceiver {
public:
    explicit ScriptedReceiver(FakeSerialPort* port) : port_(port) {}

    qint64 requestAtMs = 150;        // below 0: never asks
    QByteArray request = "C";        // what it sends to ask for the block
    std::deque<QByteArray> answers;  // one per block; none left: ACK
    QByteArray afterEot = QByteArray(1, ACK) + "Data saved\r\n";

    std::vector<qint64> blockTimes;
    std::vector<QByteArray> blocks;
    qint64 eotTime = -1;
    int cans = 0;

    // Runs at each yield of the sender's wait: it sends the request when due, takes over new
    // writes and answers what is complete. An incomplete block stays in rx_ for the next call.
    void play(qint64 now)
    {
        if (requestAtMs >= 0 && now >= requestAtMs && !requested_) {
            requested_ = true;
            port_->feed(request);
        }
        // seen_ marks the writes already taken, so the port's own record stays whole for the
        // test's checks.
        const auto& writes = port_->writes();
        for (; seen_ < writes.size(); ++seen_)
            rx_ += writes[seen_].bytes;
        while (!rx_.isEmpty()) {
            if (rx_.at(0) == SOH) {
                // Bytes wait in rx_ until all 133 are there, since the sender writes a block in
                // parts of 3, 128 and 2.
                if (rx_.size() < 133)
                    return;
                blocks.push_back(rx_.left(133));
                blockTimes.push_back(now);
                rx_.remove(0, 133);
                QByteArray answer(1, ACK);
                // An empty entry is an answer too: it feeds nothing and so plays a silent
                // instrument, while an empty queue means ACK.
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.pop_front();
                }
                port_->feed(answer);
            } else if (rx_.at(0) == EOT) {
                eotTime = now;
                rx_.remove(0, 1);
                port_->feed(afterEot);
            } else {
                // Adds 1 for CAN and 0 for other bytes, such as the CR after it, which are
                // dropped.
                cans += rx_.at(0) == CAN;
                rx_.remove(0, 1);
            }
        }
    }

private:
    FakeSerialPort* port_;
    bool requested_ = false;
    size_t seen_ = 0;
    QByteArray rx_;
};

class XmodemSendTest : public XmodemTest {
protected:
    void SetUp() override
    {
        XmodemTest::SetUp();
        WindowRecords(kSlot).InstType = 3; // Merlin
        // Set so that a case can see XmodemSendImage clear it, however the transfer ends.
        SetPending(WindowRecords(kSlot), InstCommand::LoadCfg);
        instrument = std::make_unique<ScriptedReceiver>(port);
        nextTick_ = kTickMs;
        // The instrument plays first, so the tick of the same yield can already read what it fed.
        clock().onYield = [this](qint64 now) {
            instrument->play(now);
            // A loop, so that a wait that jumps over several ticks still runs them all: a jump
            // from 0 to 160 ms with 50 ms ticks runs three.
            while (now >= nextTick_) {
                ProcessSerialInputTick(kSlot);
                nextTick_ += kTickMs;
            }
        };
    }
    void TearDown() override
    {
        // The hook uses the instrument, so it is removed before the instrument is destroyed.
        clock().onYield = nullptr;
        instrument.reset();
        XmodemTest::TearDown();
    }

    std::unique_ptr<ScriptedReceiver> instrument;
    qint64 nextTick_ = kTickMs;
};

TEST_F(XmodemSendTest, GoodTransferWritesTheBlockInThreePartsThenEot)
{
    const QByteArray image = testImage();
    const XmodemSendResult r = XmodemSendImage(kSlot, image);
    EXPECT_EQ(r.outcome, XmodemSendOutcome::Saved);
    EXPECT_EQ(r.attempts, 1);
    const auto& w = port->writes();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].bytes, bytes({SOH, 1, 254}));
    EXPECT_EQ(w[1].bytes, image);
    const uint16_t crc = referenceCrc(image);
    EXPECT_EQ(w[2].bytes, bytes({crc >> 8, crc & 0xFF}));
    EXPECT_EQ(w[3].bytes, QByteArray(1, EOT));
    EXPECT_TRUE(WindowRecords(kSlot).PendingCommand.isEmpty());
}

TEST_F(XmodemSendTest, RefusedBlockIsSentAgainAfterAPause)
{
    instrument->answers = {QByteArray(1, NAK)};
    const XmodemSendResult r = XmodemSendImage(kSlot, testImage());
    EXPECT_EQ(r.outcome, XmodemSendOutcome::Saved);
    EXPECT_EQ(r.attempts, 2);
    ASSERT_EQ(instrument->blocks.size(), 2u);
    EXPECT_EQ(instrument->blocks[0], handBlock(testImage()));
    EXPECT_EQ(instrument->blocks[1], handBlock(testImage()));
    EXPECT_GE(instrument->blockTimes[1] - instrument->blockTimes[0], 2000);
    EXPECT_EQ(instrument->cans, 0);
}

TEST_F(XmodemSendTest, FourRefusalsEndInCanAfterTheOperatorIsTold)
{
    struct Case {
        const char* name;
        QByteArray answer; // the same answer to every block
    };
    const Case cases[] = {
        {"NAK", QByteArray(1, NAK)},
        {"C after the block", QByteArrayLiteral("C")},
        {"silence", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand for each round: a new clock at 0, a reset link and a new instrument. The
        // framework's own TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        instrument->answers = {c.answer, c.answer, c.answer, c.answer};
        QByteArray writtenWhenTold;
        XmodemSendOptions options;
        // Takes a copy of the output at the moment the operator is told; two bytes, CAN and CR,
        // have to follow it.
        options.beforeCancel = [&] {
            writtenWhenTold = port->written();
            EXPECT_TRUE(WindowRecords(kSlot).PendingCommand.isEmpty());
        };
        const XmodemSendResult r = XmodemSendImage(kSlot, testImage(), options);
        EXPECT_EQ(r.outcome, XmodemSendOutcome::NoAcknowledge);
        EXPECT_EQ(r.attempts, 4);
        EXPECT_EQ(instrument->blocks.size(), 4u);
        const QByteArray all = port->written();
        EXPECT_EQ(writtenWhenTold.size() + 2, all.size()) << "the operator is told before CAN goes out";
        EXPECT_TRUE(all.endsWith(bytes({CAN, '\r'})));
        // The image holds a CAN of its own, so those in the four copies of the block are
        // subtracted first.
        EXPECT_EQ(all.count(CAN) - handBlock(testImage()).count(CAN) * 4, 1) << "one CAN";
        EXPECT_EQ(instrument->eotTime, -1);
    }
}

TEST_F(XmodemSendTest, SilentInstrumentTimesOutWithoutSendingTheBlock)
{
    instrument->requestAtMs = -1;
    const XmodemSendResult r = XmodemSendImage(kSlot, testImage());
    EXPECT_EQ(r.outcome, XmodemSendOutcome::NoResponse);
    EXPECT_EQ(r.attempts, 0);
    EXPECT_GE(clock().nowMs(), 12000);
    EXPECT_LT(clock().nowMs(), 12100);
    EXPECT_TRUE(port->written().isEmpty());
    EXPECT_TRUE(WindowRecords(kSlot).PendingCommand.isEmpty());
}

TEST_F(XmodemSendTest, RequestIsFoundOnlyWhereItStandsOnItsOwn)
{
    struct Case {
        QByteArray request;
        bool starts;
    };
    // Both sides of the C count: it has to stand at the start or after a line end, and text after
    // it, as in "Cannot", makes it part of a word.
    const Case cases[] = {
        {"LOADCFG\r\nC", true}, // the echo and the request in one read
        {"\r\nC", true},
        {"C", true},
        {"CCC", true}, // repeated requests
        {"LOADCFG\r\n", false},
        {"LOADCFG", false},      // the C inside the echo is no request
        {"Cannot load\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        TearDown();
        SetUp();
        instrument->request = c.request;
        const XmodemSendResult r = XmodemSendImage(kSlot, testImage());
        EXPECT_EQ(r.outcome, c.starts ? XmodemSendOutcome::Saved : XmodemSendOutcome::NoResponse);
        EXPECT_EQ(instrument->blocks.size(), c.starts ? 1u : 0u);
    }
}

TEST_F(XmodemSendTest, OnlyDataSavedCountsAsSaved)
{
    struct Case {
        const char* name;
        QByteArray afterEot;
        XmodemSendOutcome outcome;
        qint64 latestMs; // the sender is done by then
    };
    // A clear yes or no ends the wait early; without one, or with other letter case, the sender
    // waits out its time, hence the two limits.
    const Case cases[] = {
        {"saved", QByteArray(1, ACK) + "Data saved\r\n", XmodemSendOutcome::Saved, 1000},
        {"not saved", QByteArray(1, ACK) + "Data not saved\r\n", XmodemSendOutcome::NotConfirmed, 1000},
        {"no word", QByteArray(1, ACK), XmodemSendOutcome::NotConfirmed, 13500},
        {"other case", QByteArray(1, ACK) + "DATA SAVED\r\n", XmodemSendOutcome::NotConfirmed, 13500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        instrument->afterEot = c.afterEot;
        const XmodemSendResult r = XmodemSendImage(kSlot, testImage());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_LE(clock().nowMs(), c.latestMs);
        EXPECT_NE(instrument->eotTime, -1);
        EXPECT_TRUE(WindowRecords(kSlot).PendingCommand.isEmpty());
    }
}

// The operator's stop, or the adapter pulled (the window's tick then closes the port), ends
// whichever wait the transfer is in at its next pass. A stop tells the instrument to give up
// unless the block was already taken; a lost port ends as such, not as a silent or unconfirming
// instrument after the wait's full time, and nothing more is written.
TEST_F(XmodemSendTest, StopOrALostPortEndsEveryWaitWithinOnePass)
{
    struct Case {
        const char* name;
        qint64 atMs;
        std::deque<QByteArray> answers;
        QByteArray afterEot;
        bool canOnStop;
    };
    // The times hit one wait each: 100 ms is before the request at 150; an empty answer leaves the
    // sender waiting at 1000; after a NAK the 2 s pause still runs at 1500; a lone ACK after EOT
    // leaves the confirmation open at 1000.
    const Case cases[] = {
        {"waiting for the request", 100, {}, {}, true},
        {"waiting for the answer", 1000, {QByteArray()}, {}, true},
        {"pausing between attempts", 1500, {QByteArray(1, NAK)}, {}, true},
        {"waiting for the confirmation", 1000, {}, QByteArray(1, ACK), false},
    };
    for (const bool lost : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lost ? ", port lost" : ", stopped"));
            TearDown();
            SetUp();
            instrument->answers = c.answers;
            instrument->afterEot = c.afterEot;
            XmodemSendOptions options;
            if (lost) {
                // The old hook is captured by value, because this block ends before the transfer
                // starts. The port vanishes ahead of the tick, so the tick of that same yield can
                // notice it.
                const auto tick = clock().onYield;
                clock().onYield = [&, tick](qint64 now) {
                    if (now >= c.atMs && !port->vanished())
                        port->vanish();
                    tick(now);
                };
            } else {
                options.cancelled = [&] { return clock().nowMs() >= c.atMs; };
            }
            const XmodemSendResult r = XmodemSendImage(kSlot, testImage(), options);
            EXPECT_EQ(r.outcome, lost ? XmodemSendOutcome::PortFailed : XmodemSendOutcome::Stopped);
            // A stop is polled by the wait itself, while a lost port is noticed at the next serial
            // tick, hence the longer allowance.
            EXPECT_LE(clock().nowMs(), c.atMs + (lost ? kTickMs + 20 : 10));
            EXPECT_EQ(LinkFor(kSlot).portOpen(), !lost);
            EXPECT_EQ(port->written().endsWith(bytes({CAN, '\r'})), !lost && c.canOnStop);
            EXPECT_TRUE(WindowRecords(kSlot).PendingCommand.isEmpty());
        }
    }
}

TEST_F(XmodemSendTest, PortThatRefusesTheBlockFails)
{
    // The attempt counts although its write failed, and no second one follows.
    port->failWrites(1);
    const XmodemSendResult r = XmodemSendImage(kSlot, testImage());
    EXPECT_EQ(r.outcome, XmodemSendOutcome::PortFailed);
    EXPECT_EQ(r.attempts, 1);

    port->close();
    EXPECT_EQ(XmodemSendImage(kSlot, testImage()).outcome, XmodemSendOutcome::PortFailed);
}

} // namespace
