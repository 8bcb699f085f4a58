#pragma once
// Who is using a window's instrument line now, and what may break in while it does.
//
// Every long exchange with an instrument (connecting, reading or storing a calibration, the
// sampling options, the clock, the reset countdown, the wait for the sleep confirmation, the
// cast memory's directory, download, deletion and erasure, the workbench's procedures) holds the
// line through its window's owner for as long as it runs. Everything else that would write to
// the line or take the window away (closing, Exit, Disconnect, Connect, Start, Stop, Sleep, a
// rate change, the terminal's keys, a second long exchange) asks the owner first, and the owner
// answers from one table: go ahead, refused (with the sentence to show), or ask the running
// exchange to stop and wait until it has.
//
// An exchange registers with begin(), which hands back a lease; the line is free again when the
// lease goes, so every way out of an exchange, a failure or an exception included, releases it.
#include <QString>

#include <functional>
#include <memory>

namespace qm {

enum class LineOperation {
    None,
    Connect,            // opening, identifying, the search, and the calibration read that follows
    CalibrationRead,    // listings, sendcal, the image received
    CalibrationStore,   // the calibration lines, the clock put back, the image sent
    SamplingOptions,
    Clock,
    ResetCountdown,
    SleepWait,          // a disconnection waiting for the instrument to confirm its sleep
    CastDirectory,
    CastDownload,
    CastDelete,
    CastErase,
    Workbench,
};

// "the cast download", as the refusals name it.
QString LineOperationName(LineOperation op);

// What a window, a dialog or the terminal wants to do on the line.
enum class LineAction {
    CloseWindow,
    Exit,
    Disconnect,
    Connect,
    Start,
    Stop,
    Sleep,
    BaudRate,
    TerminalKey,
    LongOperation,
};

enum class LineVerdict {
    Allowed,   // nothing holds the line, or what holds it does not mind
    Refused,   // refusal() says why; nothing is sent
    StopFirst, // the running exchange is asked to stop; the action waits until it has
};

// The table itself: what an action meets while an exchange runs.
LineVerdict LineVerdictFor(LineOperation running, LineAction action);

class LineOwner {
public:
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        // False when begin() refused: another exchange holds the line.
        explicit operator bool() const { return owner_ != nullptr; }
        // Releases the line before the lease goes.
        void end();

    private:
        friend class LineOwner;
        Lease(LineOwner* owner, unsigned long long id) : owner_(owner), id_(id) {}
        LineOwner* owner_ = nullptr;
        unsigned long long id_ = 0;
    };

    LineOwner() = default;
    LineOwner(const LineOwner&) = delete;
    LineOwner& operator=(const LineOwner&) = delete;

    // Takes the line for op. cancel raises the exchange's own stop flag and returns true once it
    // has wound down (an exchange without one cannot be stopped from outside); step, for an
    // exchange moved on by the window's tick, is called from step(). An empty lease when the
    // line is held: refusal(LineAction::LongOperation) says by what.
    [[nodiscard]] Lease begin(LineOperation op, std::function<bool()> cancel = {}, std::function<void()> step = {});

    LineOperation running() const { return op_; }
    bool busy() const { return op_ != LineOperation::None; }

    // The one question. Allowed also when nothing runs.
    LineVerdict mayI(LineAction action) const { return LineVerdictFor(op_, action); }
    // The sentence a refusal shows, e.g. "The cast download is still running on Com 3.  Stop it
    // first."; portName names the window's line ("Com 3"), empty for a window without a port.
    QString refusal(LineAction action, const QString& portName) const;

    // Asks the running exchange to stop. True when the line is free (nothing ran, or it has
    // wound down); false while it is still winding down, or when it cannot be stopped.
    bool cancel();
    // Moves a stepped exchange on (the window's tick).
    void step();

private:
    void release(unsigned long long id);

    LineOperation op_ = LineOperation::None;
    std::function<bool()> cancel_;
    std::function<void()> step_;
    unsigned long long id_ = 0;     // the lease that holds the line; 0 none
    unsigned long long nextId_ = 0;
};

} // namespace qm
