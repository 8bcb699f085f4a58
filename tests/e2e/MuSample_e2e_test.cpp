// The one-sample request of the calibration workbench against the instrument simulator: the
// window's data lines reach the workbench's reply queue as the owner window hands them over; a
// reply is decoded, a silent instrument gets the retries and then the question, "Yes" starts
// again, and the workbench's stop ends a wait at once.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "calworkbench/procedures/MuSample.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace qm {
namespace mu_sample_e2e_test {

constexpr int kSlot = 2;
constexpr int kPort = 7;

// The slot's line, counting the requests it passes on.
class CountingLine : public SlotWorkbenchLine {
public:
    using SlotWorkbenchLine::SlotWorkbenchLine;
    bool send(InstCommand cmd, const QString& arg) override
    {
        if (cmd == InstCommand::GetRawSample)
            ++requests;
        return SlotWorkbenchLine::send(cmd, arg);
    }
    int requests = 0;
};

class MuSampleE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        ui.install();
        qmsim::SimConfig cfg;
        cfg.model = qmsim::Model::Brillon6;
        sim = &harness.addSim(kPort, cfg);
        harness.openAsConnected(kSlot, kPort, 0);
        harness.tickSlot(kSlot);
        // The owner window hands every data line of its tick to the attached workbench.
        relay.setInterval(5);
        QObject::connect(&relay, &QTimer::timeout, [this] {
            StringQueue& data = LinkFor(kSlot).dataQueue;
            while (data.size() > 0)
                line.replies().Add(data.GetNext());
        });
        relay.start();
        SimulatorTest::SetUp();
    }
    void TearDown() override
    {
        relay.stop();
        harness.stop();
        ResetLink(kSlot);
        SimulatorTest::TearDown();
    }

    ScriptedInteraction ui;
    qmsim::InstrumentSimulator* sim = nullptr;
    CountingLine line{kSlot};
    WorkbenchExchange exchange{line, 0};
    QTimer relay;
    RawSample sample{};
};

TEST_F(MuSampleE2E, TheInstrumentsReplyIsDecoded)
{
    EXPECT_EQ(GetMuSample(exchange, 1.0, 2, sample), 1) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(line.requests, 1);
    // A sensor's sample answer carries each backscattering channel's four counts: a signal and a
    // reference, each above its dark offset.
    for (size_t c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(sample.Sig[c], sample.SigOff[c]);
        EXPECT_GT(sample.Ref[c], sample.RefOff[c]);
        EXPECT_GT(sample.SigOff[c], 0);
    }
    EXPECT_TRUE(ui.questions().isEmpty());
}

TEST_F(MuSampleE2E, ASilentInstrumentGetsTheRetriesThenTheQuestionAndYesStartsAgain)
{
    sim->faults().silent = true;
    // The first question is answered "Yes" as the instrument comes back; the run then succeeds.
    ui.onAsk = [this](const QString&) {
        if (ui.questions().size() == 2)
            sim->faults().silent = false;
    };
    ui.queueAnswer(1);
    ui.queueAnswer(1);
    EXPECT_EQ(GetMuSample(exchange, 0.2, 2, sample), 1);
    EXPECT_EQ(line.requests, 7);
    EXPECT_EQ(ui.questions(),
              QStringList(2, QStringLiteral("No response was received from the instrument.  Keep trying?")));
}

TEST_F(MuSampleE2E, NoGivesUpAndStopEndsTheWaitAtOnce)
{
    sim->faults().silent = true;
    ui.queueAnswer(0);
    EXPECT_EQ(GetMuSample(exchange, 0.2, 1, sample), -1);
    EXPECT_EQ(line.requests, 2);
    EXPECT_EQ(ui.questions().size(), 1);

    // Stop pressed during a long wait: no retry, no question.
    ui.clear();
    line.requests = 0;
    QTimer::singleShot(200, [this] { exchange.requestStop(); });
    EXPECT_EQ(GetMuSample(exchange, 60.0, 2, sample), -1);
    EXPECT_EQ(line.requests, 1);
    EXPECT_TRUE(ui.questions().isEmpty());
}

} // namespace mu_sample_e2e_test
} // namespace qm
