#pragma once
// Small pieces shared by the reply parser and the reply readers.
#include "calibration/CalibrationData.h"
#include "link/WindowRecord.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <memory>

namespace qm::reply {

inline int16_t boolValue(bool b) { return b ? kTrue : kFalse; }

// The number of current reply lines, whatever the count field holds.
inline int lineCount(const WindowRecord& rec)
{
    return std::clamp<int>(rec.ReplyLineCount, 0, static_cast<int>(rec.ReplyLines.size()));
}

// The reply is complete: the pending command is cleared.
inline void clearPending(WindowRecord& rec) { rec.PendingCommand.clear(); }

// Runs one step that applies instrument text; a step the calibration refuses (an index out of
// its range) is skipped and the rest goes on, so one garbled line never stops a reply.
template <class F>
void attempt(F&& step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace qm::reply
