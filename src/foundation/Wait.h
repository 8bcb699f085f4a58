#pragma once
// Everything that touches the instrument runs on the one thread of the message loop (the only
// other threads sync recording files to disk, datafiles/RecordingFiles.h, and move each open
// port's bytes off the device into its keeping, link/QtSerialPort.h): waiting for the
// instrument means polling a condition while the message loop runs (timers keep reading the
// serial port meanwhile). Every such wait goes through here, bounded by a time limit and a
// cancel test, against a clock that tests replace.
#include <QtGlobal>
#include <functional>

namespace qm {

class WaitClock {
public:
    virtual ~WaitClock();
    // Monotonic milliseconds.
    virtual qint64 nowMs() = 0;
    // Lets the message loop run for about ms milliseconds (or less when work arrives).
    virtual void yield(int ms) = 0;
};

// The real clock: a monotonic timer, and the Qt event loop for yielding.
class SystemWaitClock : public WaitClock {
public:
    qint64 nowMs() override;
    void yield(int ms) override;
};

// A clock for tests: time moves only when the code yields, by the amount it yields, so a
// twelve-second wait finishes at once. onYield runs on every yield (a test plays the
// instrument's side there).
class FakeWaitClock : public WaitClock {
public:
    qint64 nowMs() override { return now_; }
    void yield(int ms) override;
    void advance(qint64 ms) { now_ += ms; }
    std::function<void(qint64 nowMs)> onYield;
    int yields() const { return yields_; }

private:
    qint64 now_ = 0;
    int yields_ = 0;
};

WaitClock& waitClock();
// Installs a clock (not owned); nullptr restores the system clock.
void setWaitClock(WaitClock* clock);

enum class WaitOutcome { Done, TimedOut, Cancelled };

struct WaitOptions {
    qint64 timeoutMs = -1;              // below 0: no limit (then a cancel test is required)
    int pollMs = 10;                    // how long each yield may take
    std::function<bool()> cancelled;    // a stop or cancel flag
};

// Polls done() until it is true, the time limit passes or cancelled() is true. done() is
// checked once more after the time limit so that a reply that arrived during the last yield
// counts.
WaitOutcome waitUntil(const std::function<bool()>& done, const WaitOptions& options);
WaitOutcome waitUntil(const std::function<bool()>& done, qint64 timeoutMs,
                      const std::function<bool()>& cancelled = {});

// Yields to the message loop for ms milliseconds (the program's "pause").
void pauseFor(qint64 ms);

// True while DialogResult says the operator pressed Stop or Cancel.
bool dialogCancelled();

} // namespace qm
