// Fluorescence status, its restoration, the measuring-mode sequence and channel gains.
#include "link/FluorescenceCommands.h"

#include "calibration/CalibrationData.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/SerialInput.h"
#include "link/FakeSerialPort.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace qm {
namespace fluorescence_commands_test {

// Value for a set flag in the int16_t record fields, such as Connected and SampleParamsReceived; 0
// means cleared.
constexpr int16_t T = -1;

// Runs each test against window 0 with a fake wait clock, so waits of several seconds pass without
// real time. Tests read the queued command text and the fake time instead of talking to an
// instrument.
class FluorescenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLink(0);
        setWaitClock(&clock);
        SetLinkClock([] { return 45000.0; });
    }
    void TearDown() override
    {
        // The wait clock is registered by address and the fixture member dies after this call, so
        // it has to be unregistered here or later waits would use a dangling pointer.
        ResetLink(0);
        setWaitClock(nullptr);
        SetLinkClock({});
    }

    // A connected window of the given type with its calibration's fluorescence wavelengths.
    WindowRecord& window(int type, bool connected = true)
    {
        // The record is shared per-window state, so tests that go through several rows call
        // ResetLink(0) first and then set the window up again.
        WindowRecord& rec = WindowRecords(0);
        rec.InstType = type;
        rec.Connected = connected ? T : 0;
        rec.Cal = std::make_unique<CalibrationDataClass>();
        rec.Cal->setLambda(6, 470);
        rec.Cal->setLambda(7, 532);
        return rec;
    }
    // Text queued for window 0 so far. It accumulates across commands, so exact comparisons depend
    // on a reset beforehand.
    QByteArray waiting() { return LinkFor(0).OutgoingText; }

    // GoogleTest builds a new fixture for each test, so a test can compare nowMs() with absolute
    // times such as 10000.
    FakeWaitClock clock;
    FakeSerialPortFactory ports;
};

TEST_F(FluorescenceTest, QueryFlStatusOnlyAsksAConnectedBrillon6)
{
    struct Row {
        const char* what;
        int type;
        bool connected;
    };
    const Row rows[] = {
        {"Brillon-4", 1, true},
        {"Brillon-2", 2, true},
        {"Merlin", 3, true},
        {"Harrier-2", 6, true},
        {"Brillon-6 not connected", 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetLink(0);
        WindowRecord& rec = window(r.type, r.connected);
        // Marker values: if the query touched the record before checking type and connection,
        // these would change.
        rec.PendingCommand = "OLD";
        rec.Fl1Pending = 1;
        EXPECT_FALSE(QueryFlStatus(0));
        EXPECT_EQ(waiting(), QByteArray());
        EXPECT_EQ(rec.PendingCommand, "OLD");
        EXPECT_EQ(rec.Fl1Pending, 1);
        EXPECT_EQ(clock.yields(), 0);
    }
}

TEST_F(FluorescenceTest, QueryFlStatusWaitsForTheCompleteReply)
{
    WindowRecord& rec = window(0);
    rec.Fl1Pending = 1;
    rec.Fl2Pending = 0;
    // If the query did not clear this old flag before waiting, it would return at once with the
    // stale statuses 1 and 0.
    rec.SampleParamsReceived = T; // an earlier reply must not count
    bool sawCleared = false;
    clock.onYield = [&](qint64 now) {
        WindowRecord& r = WindowRecords(0);
        // Seen from inside the wait: the flag is cleared and both statuses are back to -1, meaning
        // unknown, before any reply arrives.
        if (r.SampleParamsReceived == 0 && r.Fl1Pending == -1 && r.Fl2Pending == -1)
            sawCleared = true;
        if (now >= 3000) { // the reply parser finishes the FL reply after three seconds
            r.Fl1Pending = 2;
            r.Fl2Pending = 1;
            r.SampleParamsReceived = T;
        }
    };
    EXPECT_TRUE(QueryFlStatus(0));
    EXPECT_TRUE(sawCleared);
    EXPECT_EQ(waiting(), QByteArray("FL\r"));
    EXPECT_EQ(rec.PendingCommand, CommandName(InstCommand::Fl));
    EXPECT_GE(clock.nowMs(), 3000);
    // The upper bound shows that the wait ends soon after the flag is set at 3000 ms and does not
    // run on to the timeout.
    EXPECT_LT(clock.nowMs(), 3100);
}

TEST_F(FluorescenceTest, QueryFlStatusGivesUpAfterTenSeconds)
{
    window(0);
    EXPECT_FALSE(QueryFlStatus(0));
    EXPECT_EQ(waiting(), QByteArray("FL\r"));
    EXPECT_EQ(clock.nowMs(), 10000);
}

TEST_F(FluorescenceTest, SendFlSettingsRestoresTheKnownStatuses)
{
    struct Row {
        const char* what;
        int type;
        bool connected;
        int16_t fl1;
        int16_t fl2;
        QByteArray queued;
    };
    // A status of -1 is unknown and is skipped, while 0 is a real value and is sent. Wavelengths
    // come from calibration entries 6 and 7, so fl2 = 3 gives "fl532,3". The leading carriage
    // return goes out even when neither status is known.
    const Row rows[] = {
        {"first known", 0, true, 1, -1, "\rfl470,1\r"},
        {"second known", 0, true, -1, 3, "\rfl532,3\r"},
        {"both known, zero counts", 0, true, 0, 0, "\rfl470,0\rfl532,0\r"},
        {"neither known", 0, true, -1, -1, "\r"},
        {"Brillon-4", 1, true, 1, 1, ""},
        {"Osprey", 4, true, 1, 1, ""},
        {"not connected", 0, false, 1, 1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetLink(0);
        WindowRecord& rec = window(r.type, r.connected);
        rec.Fl1Pending = r.fl1;
        rec.Fl2Pending = r.fl2;
        SendFlSettings(0);
        EXPECT_EQ(waiting(), r.queued);
    }
}

TEST_F(FluorescenceTest, SendFlSettingsCreatesAMissingCalibration)
{
    WindowRecord& rec = window(0);
    rec.Cal.reset();
    rec.Fl1Pending = 1;
    rec.Fl2Pending = -1;
    SendFlSettings(0);
    // The newly created calibration has no wavelength set for entry 6, so the command carries 0 in
    // place of 470.
    EXPECT_EQ(waiting(), QByteArray("\rfl0,1\r"));
    EXPECT_NE(rec.Cal, nullptr);
}

// When each piece of the mode sequence was queued, by the wait clock.
struct Timeline {
    std::vector<std::pair<qint64, QByteArray>> pieces; // (time queued, bytes)
};

// Splits the growing outgoing text into pieces at each yield. Text found at a yield was queued
// after the previous one, so it is stamped with lastYield: a command queued at 1000 is noticed at
// the next yield but recorded as 1000. Commands queued with no yield between them form one piece.
Timeline recordSequence(FakeWaitClock& clock, const std::function<void()>& run)
{
    Timeline t;
    QByteArray seen;
    qint64 lastYield = 0;
    clock.onYield = [&](qint64 now) {
        const QByteArray text = LinkFor(0).OutgoingText;
        if (text.size() > seen.size()) {
            t.pieces.emplace_back(lastYield, text.mid(seen.size()));
            seen = text;
        }
        lastYield = now;
    };
    run();
    // Picks up text queued after the last yield, which the callback never saw.
    const QByteArray text = LinkFor(0).OutgoingText;
    if (text.size() > seen.size())
        t.pieces.emplace_back(lastYield, text.mid(seen.size()));
    // The callback holds references to locals of this function, so it must be removed before
    // returning.
    clock.onYield = nullptr;
    return t;
}

TEST_F(FluorescenceTest, ModeSequenceTimesAndTexts)
{
    const QByteArray mode3 = "am,0\rmode,0,3\r";
    const QByteArray mode1 = "am,0\rmode,0,1\r";
    const QByteArray resume = "am,1\r";
    window(2);
    const Timeline t = recordSequence(clock, [] { SendModeSequence(0, true, 2); });
    // A count of 2 gives two slow rounds, then two fast ones. Slow rounds wait 1000 ms before
    // "am,1", fast ones 500 ms, and each round ends with another 1000 ms: 2 × 2000 + 2 × 1500 =
    // 7000.
    const std::vector<std::pair<qint64, QByteArray>> expected = {
        {0, mode3},    {1000, resume}, {2000, mode3}, {3000, resume},
        {4000, mode3}, {4500, resume}, {5500, mode3}, {6000, resume},
    };
    EXPECT_EQ(t.pieces, expected);
    EXPECT_EQ(clock.nowMs(), 7000);

    ResetLink(0);
    window(0);
    // ResetLink does not rewind the fake clock, so the second run is measured from here. A count
    // of 1 takes 2000 + 1500 = 3500 ms.
    const qint64 start = clock.nowMs();
    SendModeSequence(0, false, 1);
    EXPECT_EQ(LinkFor(0).OutgoingText, mode1 + resume + mode1 + resume);
    EXPECT_EQ(clock.nowMs() - start, 3500);
}

TEST_F(FluorescenceTest, ModeSequenceGoesOnAfterAStop)
{
    window(0);
    // A stop request that is true from the start removes the pauses but not the commands: all four
    // rounds are still queued, ending with "am,1", and the clock stays at 0.
    SendModeSequence(0, true, 2, [] { return true; });
    const QByteArray piece = "am,0\rmode,0,3\ram,1\r";
    EXPECT_EQ(LinkFor(0).OutgoingText, piece + piece + piece + piece);
    EXPECT_EQ(clock.nowMs(), 0);
}

TEST_F(FluorescenceTest, ModeSequenceSendsNothingWhenNotAsked)
{
    struct Row {
        const char* what;
        int type;
        int count;
    };
    // The first two rows fail on the count, the rest have a valid count and fail on the type. In
    // each case there must be no wait either.
    const Row rows[] = {{"count 0", 0, 0}, {"negative count", 1, -3}, {"Merlin", 3, 2}, {"Harrier-2", 6, 1},
                        {"unknown", 7, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetLink(0);
        window(r.type);
        SendModeSequence(0, true, r.count);
        EXPECT_EQ(waiting(), QByteArray());
        EXPECT_EQ(clock.yields(), 0);
    }
}

TEST_F(FluorescenceTest, ChannelGainByFamily)
{
    struct Row {
        const char* what;
        int type;
        int channel;
        int gain;
        QByteArray queued;
    };
    // Channels count from 0 here but from 1 in the command, so channel 7 is sent as 8. Types 4 and
    // 5 drop the channel and put the gain right after the word, so channel 3 with gain 2 becomes
    // "gain2".
    const Row rows[] = {
        {"Brillon-2 channel 0", 2, 0, 4, "gain,1,4\r"},
        {"Brillon-6 channel 7", 0, 7, 12, "gain,8,12\r"},
        {"Osprey sends no channel", 4, 3, 2, "gain2\r"},
        {"Raptor", 5, 0, 0, "gain0\r"},
        {"Harrier-2", 6, 0, 4, ""},
        {"unknown", 7, 0, 4, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetLink(0);
        window(r.type);
        SetChannelGain(0, r.channel, r.gain);
        EXPECT_EQ(waiting(), r.queued);
    }
}

} // namespace fluorescence_commands_test
} // namespace qm
