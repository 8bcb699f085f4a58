// A data window records from an instrument streaming at 115200 baud while the interface thread
// is kept from its message loop (no event, no tick) for longer than the serial device's buffer
// lasts at that rate. When the loop runs again the recording holds every record the instrument
// sent, in order and whole; a line pulled during such a stall still ends the recording once,
// after the records that came before it. The instrument runs in a thread of its own, as a real
// one goes on sending beside the computer whatever the computer is doing, and loses what the
// device's full buffer cannot take.
#include "InstrumentSimulator.h"
#include "LiveE2ESupport.h"
#include "PseudoTerminal.h"
#include "foundation/DayCount.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace qm;

namespace stalled_loop_e2e_test {

using namespace qm::livee2e;

constexpr int kPort = 9;
constexpr int kBaud = 115200;

// The simulator pumped in a thread of its own. Whatever else the test asks of it runs in that
// thread too, between two pumps, so that nothing of it is touched from two threads.
class InstrumentThread {
public:
    explicit InstrumentThread(const qmsim::SimConfig& cfg) : sim_(cfg)
    {
        std::string error;
        const bool opened = sim_.open(&error);
        EXPECT_TRUE(opened) << error;
        slavePath_ = sim_.slavePath();
        if (opened)
            thread_ = std::thread([this] { run(); });
    }
    ~InstrumentThread() { stop(); }
    InstrumentThread(const InstrumentThread&) = delete;
    InstrumentThread& operator=(const InstrumentThread&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Runs f on the instrument and waits for it.
    void call(const std::function<void(qmsim::InstrumentSimulator&)>& f)
    {
        if (!thread_.joinable()) {
            f(sim_);
            return;
        }
        std::unique_lock lock(mutex_);
        task_ = &f;
        done_.wait(lock, [this] { return task_ == nullptr; });
    }
    std::size_t sentSize()
    {
        std::size_t n = 0;
        call([&n](qmsim::InstrumentSimulator& s) { n = s.sent().size(); });
        return n;
    }
    // Ends the thread; from here on the test reads the simulator itself.
    qmsim::InstrumentSimulator& stop()
    {
        if (thread_.joinable()) {
            stopping_ = true;
            thread_.join();
        }
        return sim_;
    }

private:
    void run()
    {
        while (!stopping_) {
            sim_.pump(1);
            std::lock_guard lock(mutex_);
            if (task_) {
                (*task_)(sim_);
                task_ = nullptr;
                done_.notify_all();
            }
        }
    }

    qmsim::InstrumentSimulator sim_;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    const std::function<void(qmsim::InstrumentSimulator&)>* task_ = nullptr;
};

// A Brillon-6 at 115200 baud streaming as fast as the line carries comfortably: a "*V" record of
// 176 characters 50 times a second and a housekeeping record after every ten, some 9 KB a second
// of the 11.5 the line can carry. Long records keep the lines of a stall within what the
// window's line queue holds (999), whatever the device holds.
qmsim::SimConfig fastInstrument()
{
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon6;
    cfg.baud = kBaud;
    cfg.sensorRecord = qmsim::SensorRecord::V;
    cfg.period = 0.2;
    cfg.speed = 10;
    cfg.housekeepingEvery = 10;
    return cfg;
}

class StalledLoopE2E : public LiveE2E {
protected:
    // Connects the window on the instrument's line and starts a recording and the instrument's
    // transcript together, and counts the bytes the recording is handed.
    LiveSlot& connectAndRecord(InstrumentThread& instrument)
    {
        SaveSetting(QStringLiteral("Ports"), QString::number(kPort), QString::fromStdString(instrument.slavePath()));
        LiveSlot& w = connectWindow(kSlot, kPort, TypeBrillon6, kBaud);
        EXPECT_TRUE(waitFor([&] { return w.link().OutgoingText.isEmpty(); }, 10000));
        instrument.call([](qmsim::InstrumentSimulator& s) { s.clearLog(); });
        EXPECT_TRUE(OpenLogFiles(w.slot(), QStringLiteral("raw"), true, w.recording));
        EXPECT_TRUE(IsRecording(w.slot()));
        auto inner = w.link().rawSink;
        w.link().rawSink = [this, inner](const QByteArray& bytes) {
            taken += bytes.size();
            inner(bytes);
        };
        w.written = 0;
        return w;
    }

    // Keeps the interface thread from its message loop until the instrument has sent `bytes`
    // more; how long that took.
    static qint64 stallFor(InstrumentThread& instrument, std::size_t bytes)
    {
        const std::size_t from = instrument.sentSize();
        QElapsedTimer t;
        t.start();
        while (instrument.sentSize() < from + bytes && t.elapsed() < 120000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(instrument.sentSize(), from + bytes) << "the instrument stopped streaming";
        return t.elapsed();
    }

    qint64 taken = 0; // bytes handed to the recording
};

TEST_F(StalledLoopE2E, ARecordingKeepsEveryRecordThroughALongStall)
{
    const std::size_t capacity = test::PseudoTerminal::capacity();
    ASSERT_GT(capacity, 0u);
    InstrumentThread instrument(fastInstrument());
    LiveSlot& w = connectAndRecord(instrument);
    const double before = CurrentDayCount();
    w.link().queueOutput("START\r");
    ASSERT_TRUE(waitFor([&] { return w.written >= 20; }, 20000)) << "records written: " << w.written;

    // Twice what the device holds: long past the moment it would have been full.
    const qint64 stalledMs = stallFor(instrument, 2 * capacity);
    const double stalled = static_cast<double>(stalledMs) / 1000;
    std::printf("The device holds %zu bytes: %.1f s of a full line at 115200 baud, %.1f s of this stream; the loop "
                "stood still for %.1f s.\n",
                capacity, static_cast<double>(capacity) / (kBaud / 10), stalled / 2, stalled);

    w.link().queueOutput("STOP\r");
    ASSERT_TRUE(waitFor([&] { return w.rec().State == 4; }, 10000)) << "STOP was not answered";
    // The instrument is quiet now: everything it sent is on its way or has come.
    const qint64 sent = static_cast<qint64>(instrument.sentSize());
    EXPECT_TRUE(waitFor([&] { return taken >= sent; }, 20000)) << taken << " of " << sent << " bytes came";
    // The window works off the lines of the stall a tick's share at a time.
    EXPECT_TRUE(waitFor([&] { return w.link().dataQueue.size() == 0; }, 20000));
    EXPECT_EQ(w.link().dataQueue.dropped(), 0);
    const double after = CurrentDayCount();
    const qmsim::InstrumentSimulator& sim = instrument.stop();
    EXPECT_EQ(sim.bytesLost(), 0u) << "the device's buffer overflowed while the loop stood still";

    const Saved saved = saveAndClose(w, QStringLiteral("stalled"));
    expectRecordingMatches(saved, sim.sent(), *w.rec().Cal, 20, before, after, Ending::Complete);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join('\n').toStdString();
}

// The line goes away in the middle of a stall, the instrument quiet and every byte it sent
// taken off the device (a hang-up drops what the device still holds, and may drop it from the
// middle of what is on its way). The recording holds everything the instrument sent, and the
// loss is told once, after it.
TEST_F(StalledLoopE2E, ALinePulledDuringAStallKeepsTheRecordsBeforeIt)
{
    const std::size_t capacity = test::PseudoTerminal::capacity();
    ASSERT_GT(capacity, 0u);
    InstrumentThread instrument(fastInstrument());
    // A second descriptor of the device, opened before the window makes it exclusive; it never
    // reads, it only tells when nothing is left in the device.
    const int observer = ::open(instrument.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(observer, 0);
    const auto deviceEmpty = [observer] {
        pollfd p{observer, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    };
    LiveSlot& w = connectAndRecord(instrument);
    w.link().queueOutput("START\r");
    ASSERT_TRUE(waitFor([&] { return w.written >= 20; }, 20000)) << "records written: " << w.written;
    const LogFileEntry rawEntry = w.rec().LogFiles[0];
    const LogFileEntry datEntry = w.rec().LogFiles[1];

    stallFor(instrument, 2 * capacity);
    instrument.call([](qmsim::InstrumentSimulator& s) { s.faults().silent = true; });
    // Empty on five checks in a row: a byte on its way between the driver and the line
    // discipline is seen on the next.
    QElapsedTimer t;
    t.start();
    for (int empty = 0; empty < 5 && t.elapsed() < 20000;) {
        empty = deviceEmpty() ? empty + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(deviceEmpty()) << "the device kept bytes nobody took";
    instrument.call([](qmsim::InstrumentSimulator& s) { s.closeLine(); });
    const qmsim::InstrumentSimulator& sim = instrument.stop();
    ::close(observer);

    ASSERT_TRUE(waitFor([&] { return !w.lost.isEmpty(); }, 10000)) << "the loss was not noticed";
    // More ticks: no second report.
    EXPECT_FALSE(waitFor([&] { return w.lost.size() > 1; }, 300));
    EXPECT_EQ(w.lost.size(), 1);
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join('\n').toStdString();
    EXPECT_EQ(sim.bytesLost(), 0u) << "the device's buffer overflowed while the loop stood still";
    expectRecordingMatches(Saved{rawEntry.TempFile, datEntry.TempFile}, sim.sent(), *w.rec().Cal, 20, 0, 0,
                           Ending::Complete);
}

} // namespace stalled_loop_e2e_test
