#pragma once
// The rig every end-to-end test of the link runs on: simulated instruments on pseudo-terminals,
// each reached through a port number as an operator pins one in the settings, pumped on this
// thread beside the windows' 50 ms serial-input tick. The program handles its lines on no other
// thread (a port's reader thread only moves bytes), so both run inside every wait it starts, as
// they do in the program.
//
// Adopting it in a new test:
//
//     class MyE2E : public qm::e2e::SimulatorTest {};
//     TEST_F(MyE2E, Something)
//     {
//         qmsim::InstrumentSimulator& sim = harness.addSim(9, config); // its line is "Com 9"
//         harness.tickSlot(kSlot); // not for a data window, which ticks itself
//         harness.openAsConnected(kSlot, 9, TypeBrillon6); // or connect through DoConnect
//         ASSERT_TRUE(waitFor([&] { return ...; }, 5000));
//     }
//
// A fixture with a SetUp of its own calls SimulatorTest::SetUp() at its end; one with a
// TearDown calls harness.stop() first and SimulatorTest::TearDown() where its simulators are to
// close (after the links on them are reset). A test that drives the line in a loop of its own,
// or from a fake wait clock, constructs the fixture with Drive::ByHand and calls harness.step()
// or harness.runSteps(). Where the test cannot derive from a fixture, it holds a
// SimulatorHarness (and a test::TempSettings before it) and start()s it.
#include "InstrumentSimulator.h"
#include "TempSettings.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qm::e2e {

class SimulatorHarness {
public:
    SimulatorHarness()
    {
        pump_.setInterval(1);
        QObject::connect(&pump_, &QTimer::timeout, [this] { pumpAll(0); });
        tick_.setInterval(kTickMs);
        QObject::connect(&tick_, &QTimer::timeout, [this] { tickAll(); });
    }
    ~SimulatorHarness() { stop(); }
    SimulatorHarness(const SimulatorHarness&) = delete;
    SimulatorHarness& operator=(const SimulatorHarness&) = delete;

    // From here on the event loop pumps every open simulator each millisecond and runs the tick
    // of every ticked slot every kTickMs.
    void start()
    {
        pump_.start();
        tick_.start();
    }
    void stop()
    {
        tick_.stop();
        pump_.stop();
    }

    // A simulator on a pseudo-terminal of its own, open.
    qmsim::InstrumentSimulator& addSim(const qmsim::SimConfig& cfg)
    {
        sims_.push_back(std::make_unique<qmsim::InstrumentSimulator>(cfg));
        qmsim::InstrumentSimulator& sim = *sims_.back();
        std::string error;
        EXPECT_TRUE(sim.open(&error)) << error;
        return sim;
    }
    // The same, its line named "Com <port>".
    qmsim::InstrumentSimulator& addSim(int port, const qmsim::SimConfig& cfg)
    {
        qmsim::InstrumentSimulator& sim = addSim(cfg);
        mapPort(port, sim);
        return sim;
    }
    // The only simulator from now on: the earlier ones close once it is open, as when one
    // instrument is unplugged for the next.
    qmsim::InstrumentSimulator& replaceSims(int port, const qmsim::SimConfig& cfg)
    {
        qmsim::InstrumentSimulator& sim = addSim(port, cfg);
        sims_.erase(sims_.begin(), sims_.end() - 1);
        return sim;
    }
    // Points "Com <port>" at the simulator's pseudo-terminal.
    static void mapPort(int port, const qmsim::InstrumentSimulator& sim)
    {
        SaveSetting(QStringLiteral("Ports"), QString::number(port), QString::fromStdString(sim.slavePath()));
    }
    void closeSims() { sims_.clear(); }

    // Slots whose serial-input tick the harness runs (in the order of their numbers).
    void tickSlot(int slot) { ticked_.insert(slot); }
    void stopTicking(int slot) { ticked_.erase(slot); }

    // One pass by hand: every open simulator pumped (waiting up to pumpMs for it), then the
    // tick of every ticked slot.
    void step(int pumpMs)
    {
        pumpAll(pumpMs);
        tickAll();
    }
    // Passes by hand until done() holds or the time is up; done().
    bool runSteps(const std::function<bool()>& done, int timeoutMs, int pumpMs = 5)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            step(pumpMs);
            if (done())
                return true;
        }
        return done();
    }

    // Opens the slot's port on "Com <port>" and leaves the window as a finished connection
    // leaves it: connected, the instrument of `type` stopped.
    static void openAsConnected(int slot, int port, int32_t type, int baud = 19200)
    {
        QString error;
        ASSERT_EQ(OpenPort(slot, port, baud, error), 0) << error.toStdString();
        WindowRecord& rec = WindowRecords(slot);
        rec.PortNumber = static_cast<int16_t>(port);
        rec.BaudRate = baud;
        rec.Connected = -1;
        rec.InstType = type;
        rec.State = 4;
    }

private:
    void pumpAll(int ms)
    {
        for (auto& sim : sims_)
            if (sim->isOpen())
                sim->pump(ms);
    }
    void tickAll()
    {
        for (int slot : ticked_)
            ProcessSerialInputTick(slot);
    }

    QTimer pump_, tick_;
    std::vector<std::unique_ptr<qmsim::InstrumentSimulator>> sims_;
    std::set<int> ticked_;
};

// How the fixture's simulators and ticks run: on the event loop's timers, or by the test's
// own calls to harness.step().
enum class Drive { Timers, ByHand };

class SimulatorTest : public ::testing::Test {
protected:
    explicit SimulatorTest(Drive drive = Drive::Timers) : drive_(drive) {}

    void SetUp() override
    {
        if (drive_ == Drive::Timers)
            harness.start();
    }
    void TearDown() override
    {
        harness.stop();
        harness.closeSims();
    }

    static bool waitFor(const std::function<bool()>& done, int timeoutMs)
    {
        return waitUntil(done, timeoutMs) == WaitOutcome::Done;
    }

    test::TempSettings settings; // first: the port numbers live in the settings
    SimulatorHarness harness;

private:
    Drive drive_;
};

} // namespace qm::e2e
