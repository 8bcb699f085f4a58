// The one-sample request against a scripted line and a clock that moves only when the code
// waits: a reply decoded, silence answered by the retries and then the operator's question,
// "Yes" starting again, a refused request and the stop flag ending everything at once; and
// the line of a data window slot, which refuses at once when the window is not connected.
#include "calworkbench/procedures/MuSample.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qm;

namespace {

// A Brillon's 54-field decimal record: channel c has signal 1000 (c + 1) + 500 and signal
// offset 100 + c, every gain code 2, and a temperature field of 150 (20 degrees).
QString decimalRecord()
{
    QStringList f{QStringLiteral("1000")};
    for (int c = 0; c < 8; ++c)
        f << QString::number(1000 * (c + 1) + 500) << QString::number(100 + c) << QStringLiteral("2000")
          << QStringLiteral("50");
    for (int k = 0; k < 8; ++k)
        f << QStringLiteral("0");
    for (int c = 0; c < 8; ++c)
        f << QStringLiteral("2");
    f << QStringLiteral("150") << QStringLiteral("0") << QStringLiteral("120") << QStringLiteral("121")
      << QStringLiteral("0");
    return f.join(QLatin1Char(','));
}

// The instrument's side: every request is counted at the clock's time; `answer` decides what
// the instrument replies (nothing when it gives an empty text) and after how long.
class FakeLine : public WorkbenchLine {
public:
    explicit FakeLine(FakeWaitClock& clock) : clock_(clock)
    {
        queue_.SetMaxSize(10);
        clock_.onYield = [this](qint64 now) {
            if (!pending_.isEmpty() && now >= dueAt_) {
                queue_.Add(pending_);
                pending_.clear();
            }
            if (onYield)
                onYield(now);
        };
    }
    bool send(InstCommand cmd, const QString& arg) override
    {
        sent.push_back({cmd, arg, clock_.nowMs()});
        if (refuse)
            return false;
        const QString reply = answer ? answer(static_cast<int>(sent.size())) : QString();
        if (!reply.isEmpty()) {
            pending_ = reply;
            dueAt_ = clock_.nowMs() + replyDelayMs;
        }
        return true;
    }
    StringQueue& replies() override { return queue_; }

    struct Sent {
        InstCommand cmd;
        QString arg;
        qint64 atMs;
    };
    std::vector<Sent> sent;
    std::function<QString(int request)> answer;
    std::function<void(qint64)> onYield;
    bool refuse = false;
    qint64 replyDelayMs = 300;

private:
    FakeWaitClock& clock_;
    StringQueue queue_;
    QString pending_;
    qint64 dueAt_ = 0;
};

class MuSampleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setWaitClock(&clock_);
        ui_.install();
        DialogResult = 0;
    }
    void TearDown() override { setWaitClock(nullptr); }

    FakeWaitClock clock_;
    ScriptedInteraction ui_;
    FakeLine line_{clock_};
    WorkbenchExchange exchange_{line_, 0};
    RawSample sample_{};
};

TEST_F(MuSampleTest, AReplyIsDecodedIntoTheSample)
{
    line_.answer = [](int) { return decimalRecord(); };
    // Lines left over from before the request are not the reply.
    line_.replies().Add(QStringLiteral("stale"));
    EXPECT_EQ(GetMuSample(exchange_, 1.0, 2, sample_), 1);
    ASSERT_EQ(line_.sent.size(), 1u);
    EXPECT_EQ(line_.sent[0].cmd, InstCommand::GetRawSample);
    EXPECT_EQ(line_.sent[0].arg, QString());
    EXPECT_EQ(sample_.Sig[0], 1500);
    EXPECT_EQ(sample_.SigOff[0], 100);
    EXPECT_EQ(sample_.Sig[5], 6500);
    EXPECT_EQ(sample_.SigOff[5], 105);
    EXPECT_EQ(sample_.Gain[3], 2);
    EXPECT_EQ(sample_.Temperature, 20.0f);
    EXPECT_EQ(line_.replies().size(), 0);
    EXPECT_TRUE(ui_.questions().isEmpty());
}

TEST_F(MuSampleTest, AReplyThatIsNotARecordGivesUpWithoutRetrying)
{
    line_.answer = [](int) { return QStringLiteral("Unknown command"); };
    EXPECT_EQ(GetMuSample(exchange_, 1.0, 2, sample_), -1);
    EXPECT_EQ(line_.sent.size(), 1u);
    EXPECT_FALSE(exchange_.stopRequested());
    EXPECT_TRUE(ui_.questions().isEmpty());
}

TEST_F(MuSampleTest, SilenceGetsTheExtraTriesThenTheQuestion)
{
    struct Case {
        double timeout;
        int extraTries;
    };
    for (const Case c : {Case{1.0, 2}, Case{1.0, 0}, Case{0.5, 1}}) {
        line_.sent.clear();
        ui_.clear();
        ui_.queueAnswer(0); // "No"
        const qint64 start = clock_.nowMs();
        EXPECT_EQ(GetMuSample(exchange_, c.timeout, c.extraTries, sample_), -1);
        ASSERT_EQ(line_.sent.size(), static_cast<size_t>(c.extraTries + 1)) << c.extraTries;
        // Each request waits its full time on the monotonic clock before the next.
        const qint64 timeoutMs = static_cast<qint64>(c.timeout * 1000);
        for (size_t i = 0; i < line_.sent.size(); ++i)
            EXPECT_EQ(line_.sent[i].atMs, start + static_cast<qint64>(i) * timeoutMs);
        EXPECT_EQ(ui_.questions(),
                  QStringList{QStringLiteral("No response was received from the instrument.  Keep trying?")});
        EXPECT_EQ(DialogResult, 0);
    }
}

TEST_F(MuSampleTest, YesStartsAgainWithTheFullNumberOfTries)
{
    // Silent for two rounds of three requests, answering the seventh.
    line_.answer = [](int request) { return request == 7 ? decimalRecord() : QString(); };
    ui_.queueAnswer(1);
    ui_.queueAnswer(1);
    EXPECT_EQ(GetMuSample(exchange_, 1.0, 2, sample_), 1);
    EXPECT_EQ(line_.sent.size(), 7u);
    EXPECT_EQ(ui_.questions().size(), 2);
    EXPECT_EQ(DialogResult, 1);
    EXPECT_EQ(sample_.Sig[1], 2500);
}

TEST_F(MuSampleTest, ARefusedRequestRaisesTheStopFlagAndAsksNothing)
{
    line_.refuse = true;
    EXPECT_EQ(GetMuSample(exchange_, 1.0, 2, sample_), -1);
    EXPECT_EQ(line_.sent.size(), 1u);
    EXPECT_TRUE(exchange_.stopRequested());
    EXPECT_EQ(clock_.yields(), 0);
    EXPECT_TRUE(ui_.questions().isEmpty());
}

TEST_F(MuSampleTest, StopDuringTheWaitEndsItAtOnce)
{
    // The operator presses Stop 250 ms into the first wait of a silent instrument.
    line_.onYield = [this](qint64 now) {
        if (now >= 250)
            exchange_.requestStop();
    };
    EXPECT_EQ(GetMuSample(exchange_, 1.0, 2, sample_), -1);
    EXPECT_EQ(line_.sent.size(), 1u);
    EXPECT_LE(clock_.nowMs(), 250 + 10);
    EXPECT_TRUE(ui_.questions().isEmpty());
}

TEST_F(MuSampleTest, AStopAlreadyRaisedSendsButDoesNotWait)
{
    exchange_.requestStop();
    line_.answer = [](int) { return decimalRecord(); };
    EXPECT_EQ(GetMuSample(exchange_, 1.0, 2, sample_), -1);
    EXPECT_EQ(clock_.yields(), 0);
}

TEST_F(MuSampleTest, WaitsFollowTheStopFlagRules)
{
    // A response wait with a line queued answers at once; with the stop up, false at once.
    line_.replies().Add(QStringLiteral("x"));
    EXPECT_TRUE(exchange_.WaitForCommandResponse(2.0));
    EXPECT_EQ(clock_.yields(), 0);
    exchange_.requestStop();
    EXPECT_FALSE(exchange_.WaitForCommandResponse(2.0));
    EXPECT_EQ(clock_.yields(), 0);

    // An idle wait started with the stop already up runs its full length.
    qint64 start = clock_.nowMs();
    exchange_.IdleSeconds(1.5);
    EXPECT_EQ(clock_.nowMs() - start, 1500);

    // One started before the stop rises ends at the next poll after it.
    exchange_.clearStop();
    start = clock_.nowMs();
    line_.onYield = [this, start](qint64 now) {
        if (now - start >= 400)
            exchange_.requestStop();
    };
    exchange_.IdleSeconds(5.0);
    EXPECT_EQ(clock_.nowMs() - start, 400);

    // A wait of nothing does not yield.
    const int yields = clock_.yields();
    exchange_.IdleSeconds(0);
    EXPECT_EQ(clock_.yields(), yields);
}

} // namespace

// The real line of a data window slot.
namespace {

class CountingHooks : public LinkHooks {
public:
    bool showConnectDialog(int) override
    {
        ++connectDialogs;
        return false;
    }
    int connectDialogs = 0;
};

class SlotLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLink(0);
        ui_.install();
        LinkFor(0).setHooks(&hooks_);
        ASSERT_TRUE(LinkFor(0).port().open("mem0", 9600));
        WindowRecords(0).InstType = 0;
    }
    void TearDown() override
    {
        LinkFor(0).setHooks(nullptr);
        ResetLink(0);
    }

    FakeSerialPortFactory ports_;
    CountingHooks hooks_;
    ScriptedInteraction ui_;
};

TEST_F(SlotLineTest, AConnectedWindowGetsTheRequestInItsFamilysSyntax)
{
    WindowRecords(0).Connected = -1;
    SlotWorkbenchLine line(0);
    EXPECT_EQ(line.replies().MaxSize(), 10);
    EXPECT_TRUE(line.send(InstCommand::GetRawSample, QString()));
    LinkFor(0).drainOutput(100000);
    EXPECT_EQ(ports_.last()->written(), QByteArray("C\r"));
    EXPECT_EQ(hooks_.connectDialogs, 0);
}

TEST_F(SlotLineTest, ALostLineEndsTheRequestWithoutAConnectDialogOrAQuestion)
{
    WindowRecords(0).Connected = 0;
    SlotWorkbenchLine line(0);
    WorkbenchExchange exchange(line, 0);
    RawSample sample{};
    EXPECT_EQ(GetMuSample(exchange, 1.0, 2, sample), -1);
    EXPECT_TRUE(exchange.stopRequested());
    EXPECT_EQ(hooks_.connectDialogs, 0);
    EXPECT_TRUE(ui_.questions().isEmpty());
    LinkFor(0).drainOutput(100000);
    EXPECT_TRUE(ports_.last()->written().isEmpty());
}

} // namespace
