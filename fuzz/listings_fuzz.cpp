// Calibration listings of a backscattering sensor (the GCF header, the per-channel CCL
// coefficients and CCF links) as an instrument might garble them: cut lines, line noise, keys
// without values, channel numbers and gains out of range, numbers too long for their fields.
// The listing readers must neither crash nor let the text reach outside the calibration, and
// reading the same lines again from the same start must leave the same calibration.
//
// Input: byte 0 picks the reader (GCF, CCL, CCF, or one of them through the reply parser with
// its pending command), byte 1 the instrument type (the three sensors); the rest are the reply
// lines, split at CR or LF.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "link/InstrumentReplies.h"
#include "link/ReplyParser.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "QuietInteraction.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace qm;
using qm::fuzzing::quietInteraction;

namespace {

constexpr int kSlot = 0;

void applyDirect(int reader, WindowRecord& rec)
{
    switch (reader) {
    case 0: ParseGcfReply(kSlot, *rec.Cal); break;
    case 1: ParseCclReply(kSlot, *rec.Cal); break;
    default: ParseCcfReply(kSlot, *rec.Cal); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quietInteraction().clear();
    if (size < 2)
        return 0;
    const int reader = data[0] % 6;
    const int type = data[1] % 3;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    ResetLink(kSlot);
    WindowLink& link = LinkFor(kSlot);
    WindowRecord& rec = link.record();
    rec.InstType = type;
    rec.Cal = std::make_unique<CalibrationDataClass>();
    rec.Cal->DeviceType = type;

    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")));
    int count = 0;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        if (count > kMaxReplyLine - 1)
            break;
        rec.ReplyLines[static_cast<size_t>(count++)] = line;
    }
    rec.ReplyLineCount = static_cast<int16_t>(count);

    if (reader >= 3) {
        // Through the parser, tick after tick, as the window's timer drives it.
        static const char* const pending[] = {"GCF", "CCL", "CCF"};
        rec.PendingCommand = QString::fromLatin1(pending[reader - 3]);
        for (int tick = 0; tick < 3; ++tick)
            ParseInstReply(kSlot);
        const QByteArray once = CalibrationFileBytes(*rec.Cal);
        ParseInstReply(kSlot); // the reply is complete: nothing more may change
        if (CalibrationFileBytes(*rec.Cal) != once) {
            std::fprintf(stderr, "a completed reply changed the calibration again\n");
            std::abort();
        }
        ResetLink(kSlot);
        return 0;
    }

    const int ccl = link.cclChannel, ccf = link.ccfChannel;
    applyDirect(reader, rec);
    const QByteArray first = CalibrationFileBytes(*rec.Cal);
    const QString firmware = rec.FirmwareVersion;
    link.cclChannel = ccl;
    link.ccfChannel = ccf;
    applyDirect(reader, rec);
    if (CalibrationFileBytes(*rec.Cal) != first || rec.FirmwareVersion != firmware) {
        std::fprintf(stderr, "the same lines read twice gave another calibration\n");
        std::abort();
    }
    ResetLink(kSlot);
    return 0;
}
