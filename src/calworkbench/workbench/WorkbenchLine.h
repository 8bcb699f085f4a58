#pragma once
// How the workbench's procedures talk to the instrument: a line that sends a logical command
// and a reply queue that the owner window's serial timer fills with data lines, and the two
// waits every procedure uses. Both waits run on the program's monotonic wait clock
// (foundation/Wait.h) and end as soon as the workbench's own stop flag rises.
#include "foundation/StringQueue.h"
#include "link/InstCommand.h"

#include <QString>

#include <cstdint>

namespace qm {

// What the workbench needs of the owner's line. The real one sends through the owner window's
// slot; tests give a fake that answers as they script it.
class WorkbenchLine {
public:
    virtual ~WorkbenchLine();
    // Sends a logical command in the syntax of the instrument's family; false when refused.
    virtual bool send(InstCommand cmd, const QString& arg) = 0;
    // The data lines received since it was last cleared, oldest first.
    virtual StringQueue& replies() = 0;
    // False once the line has gone (the port closed or lost): no reply can come any more.
    virtual bool open() const { return true; }
};

// The line of a data window slot (0-5), with a reply queue of 10 slots that the window's
// serial timer feeds while the workbench is attached. A window that is not connected refuses
// every command (no connect dialog is offered).
class SlotWorkbenchLine : public WorkbenchLine {
public:
    explicit SlotWorkbenchLine(int slot);
    bool send(InstCommand cmd, const QString& arg) override;
    StringQueue& replies() override { return queue_; }
    bool open() const override;
    int slot() const { return slot_; }

private:
    int slot_;
    StringQueue queue_;
};

// The workbench's link to the instrument: the line, the instrument type its replies are decoded
// for, and the stop flag that the Stop, Undo and Close buttons raise.
class WorkbenchExchange {
public:
    WorkbenchExchange(WorkbenchLine& line, int32_t instType) : line_(line), instType_(instType) {}

    WorkbenchLine& line() { return line_; }
    int32_t instType() const { return instType_; }
    void setInstType(int32_t t) { instType_ = t; }

    // The workbench's own stop flag (never the shared answer of the last dialog).
    bool stopRequested() const { return stopRequested_; }
    void requestStop() { stopRequested_ = true; }
    void clearStop() { stopRequested_ = false; }

    // Waits up to `seconds` for a line in the reply queue, leaving it there. True when one is
    // there; false on time-out, and at once, without yielding, when the stop flag is already up.
    // A line that goes during the wait raises the stop flag and ends it: what runs ends with the
    // one message the window gives for the lost line.
    bool WaitForCommandResponse(double seconds);
    // Lets the message loop run for `seconds`. A stop that rises during the wait ends it at the
    // next poll; a stop already up when it starts does not shorten it.
    void IdleSeconds(double seconds);

private:
    WorkbenchLine& line_;
    int32_t instType_;
    bool stopRequested_ = false;
};

} // namespace qm
