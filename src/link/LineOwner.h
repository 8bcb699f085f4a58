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
//
// Some exchanges run others as their own steps: a connection reads the instrument's calibration,
// a calibration store reconnects to read it back, a command of a running exchange offers the
// connect dialog on a window that is not connected. The outer exchange hosts the inner one
// (host()); the inner one's begin() then nests inside it instead of being refused. The outer
// exchange keeps answering for the line, and a stop asks both.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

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
        Lease(std::shared_ptr<LineOwner*> owner, unsigned long long id) : owner_(std::move(owner)), id_(id) {}
        // Empty once the owner has gone: a lease that outlives its window's link frees nothing.
        std::shared_ptr<LineOwner*> owner_;
        unsigned long long id_ = 0;
    };

    // While it lives, the running exchange hosts the next exchange begun on the line: that one
    // nests inside it. It hosts one only, and only while the scope lives, so that nothing the
    // operator does meanwhile slips in as a nested exchange.
    class Host {
    public:
        Host(Host&& other) noexcept;
        Host& operator=(Host&&) = delete;
        Host(const Host&) = delete;
        Host& operator=(const Host&) = delete;
        ~Host();

    private:
        friend class LineOwner;
        explicit Host(std::shared_ptr<LineOwner*> owner) : owner_(std::move(owner)) {}
        std::shared_ptr<LineOwner*> owner_;
    };

    LineOwner();
    LineOwner(const LineOwner&) = delete;
    LineOwner& operator=(const LineOwner&) = delete;
    ~LineOwner();

    // Takes the line for op. cancel raises the exchange's own stop flag and returns true once it
    // has wound down (an exchange without one cannot be stopped from outside). An empty lease
    // when the line is held and the exchange holding it hosts nothing:
    // refusal(LineAction::LongOperation) says by what. The owner only answers for the line: each
    // exchange moves itself on (its own waits, or its window's timer), so that a question one
    // asks never runs inside the serial-input tick that must keep reading meanwhile.
    [[nodiscard]] Lease begin(LineOperation op, std::function<bool()> cancel = {});
    // Lets the next begin() on this line nest inside the running exchange (see Host). Only the
    // running exchange's own code calls this, around the call that starts the inner exchange.
    [[nodiscard]] Host host();

    // The exchange that holds the line (the outermost one); None when the line is free.
    LineOperation running() const { return frames_.empty() ? LineOperation::None : frames_.front().op; }
    // What it is doing now: the innermost nested exchange, else the running one.
    LineOperation current() const { return frames_.empty() ? LineOperation::None : frames_.back().op; }
    bool busy() const { return !frames_.empty(); }

    // The one question. Allowed also when nothing runs.
    LineVerdict mayI(LineAction action) const { return LineVerdictFor(running(), action); }
    // The sentence a refusal shows, e.g. "The cast download is still running on Com 3.  Stop it
    // first."; portName names the window's line ("Com 3"), empty for a window without a port.
    QString refusal(LineAction action, const QString& portName) const;

    // Asks the running exchange, and every exchange nested in it, to stop. True when the line
    // is free (nothing ran, or it has wound down); false while it is still winding down, or when
    // it cannot be stopped.
    bool cancel();

private:
    struct Frame {
        LineOperation op = LineOperation::None;
        std::function<bool()> cancel;
        unsigned long long id = 0;
    };
    void release(unsigned long long id);

    std::shared_ptr<LineOwner*> self_; // what leases hold; null once this owner has gone
    std::vector<Frame> frames_;      // the running exchange first, then the ones nested in it
    unsigned long long nextId_ = 0;
    int hosts_ = 0;                  // Host scopes alive
    bool hostOpen_ = false;          // the next begin() nests
};

} // namespace qm
