/*
 * Finds a step's reply text among the raw bytes held since beginStep() and splices the distance in
 * before it, so those bytes must have reached received() before endStep() is called.
 */
#include "calworkbench/analysis/MuStepRecorder.h"

#include "calworkbench/analysis/MuRunFile.h"

#include <string>

namespace qm {

void MuStepRecorder::received(const QByteArray& bytes)
{
    if (holding_)
        held_ += bytes;
    else if (write_)
        write_(bytes);
}

void MuStepRecorder::beginStep()
{
    // A step still open is flushed as failed first, so its bytes go out without a distance.
    if (holding_)
        endStep(0, QString());
    holding_ = true;
}

void MuStepRecorder::endStep(float distanceCm, const QString& record)
{
    if (!holding_)
        return;
    holding_ = false;
    QByteArray out;
    const QByteArray rec = record.toLatin1();
    qsizetype at = rec.isEmpty() ? -1 : held_.lastIndexOf(rec);
    if (at < 0 && !record.isEmpty()) {
        // The reply may carry blanks or a line end that the held bytes lack.
        const QByteArray trimmed = rec.trimmed();
        if (!trimmed.isEmpty())
            at = held_.lastIndexOf(trimmed);
    }
    if (at >= 0) {
        // The record's own line: back up over anything before it on the same line.
        while (at > 0 && held_[at - 1] != '\n' && held_[at - 1] != '\r')
            --at;
        // An empty record yields the bare prefix: 150 cm gives "1.5,".
        const std::string prefix = MuStepLine(distanceCm, {});
        out = held_.left(at) + QByteArray(prefix.data(), static_cast<qsizetype>(prefix.size())) + held_.mid(at);
    } else {
        out = held_;
    }
    held_.clear();
    if (write_ && !out.isEmpty())
        write_(out);
}

} // namespace qm
