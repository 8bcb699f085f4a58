#include "calworkbench/workbench/WorkbenchLine.h"

#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <cmath>

namespace qm {

namespace {

constexpr int kReplyQueueSlots = 10;
// How often the waits look at the queue and the stop flag.
constexpr int kPollMs = 10;

qint64 toMs(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return static_cast<qint64>(std::llround(seconds * 1000.0));
}

} // namespace

WorkbenchLine::~WorkbenchLine() = default;

SlotWorkbenchLine::SlotWorkbenchLine(int slot) : slot_(slot)
{
    queue_.SetMaxSize(kReplyQueueSlots);
}

bool SlotWorkbenchLine::send(InstCommand cmd, const QString& arg)
{
    // A line lost during a procedure ends it: the command sender would offer the connect
    // dialog, which has no place inside a wait.
    if (slot_ < 0 || slot_ > 5 || WindowRecords(slot_).Connected == 0)
        return false;
    return SendInstCommand(cmd, slot_, arg);
}

bool SlotWorkbenchLine::open() const
{
    return slot_ >= 0 && slot_ <= 5 && WindowRecords(slot_).Connected != 0 && LinkFor(slot_).portOpen();
}

bool WorkbenchExchange::WaitForCommandResponse(double seconds)
{
    if (stopRequested_)
        return false;
    WaitOptions options;
    options.timeoutMs = toMs(seconds);
    options.pollMs = kPollMs;
    options.cancelled = [this] {
        if (!line_.open())
            stopRequested_ = true;
        return stopRequested_;
    };
    StringQueue& queue = line_.replies();
    return waitUntil([&queue] { return queue.size() > 0; }, options) == WaitOutcome::Done;
}

void WorkbenchExchange::IdleSeconds(double seconds)
{
    const qint64 ms = toMs(seconds);
    if (ms <= 0)
        return;
    const bool stoppedOnEntry = stopRequested_;
    WaitOptions options;
    options.timeoutMs = ms;
    options.pollMs = kPollMs;
    if (!stoppedOnEntry)
        options.cancelled = [this] {
            if (!line_.open())
                stopRequested_ = true;
            return stopRequested_;
        };
    waitUntil({}, options);
}

} // namespace qm
