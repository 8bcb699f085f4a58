#pragma once
// Small pieces shared by the reply parser and the reply readers.
#include "calibration/CalibrationData.h"
#include "link/WindowRecord.h"

#include <QString>

#include <algorithm>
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

} // namespace qm::reply
