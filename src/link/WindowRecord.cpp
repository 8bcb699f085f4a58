#include "link/WindowRecord.h"

#include "foundation/InstrumentTypes.h"

namespace qm {

QString PortName(int port) { return QStringLiteral("Com ") + QString::number(port); }

namespace {

constexpr int32_t kTypeUnknown = 7;

void clearReply(WindowRecord& rec)
{
    rec.ReplyText.clear();
    for (QString& line : rec.ReplyLines)
        line.clear();
    rec.ReplyLineCount = 0;
}

} // namespace

void ResetWindowRecord(WindowRecord& rec, RecordReset occasion, double now)
{
    switch (occasion) {
    case RecordReset::WindowLoad:
        for (LogFileEntry& f : rec.LogFiles) {
            f.FileName.clear();
            f.FilePath.clear();
            f.FileNumber = 0;
        }
        rec.InstType = kTypeUnknown;
        rec.Connected = 0;
        rec.CalLoaded = 0;
        rec.State = StateNoConnection;
        rec.calibration(); // made when the slot has none yet
        // What the previous window's instrument was in the middle of is not this window's:
        // a stale pending command would swallow the first replies, a stale download flag would
        // refuse every start, stale input would prefix the first line.
        rec.PendingCommand.clear();
        clearReply(rec);
        rec.PartialLine.clear();
        rec.InputActive = 0;
        rec.Downloading = 0;
        rec.CastComplete = 0;
        rec.Dump = DumpTransfer{};
        break;
    case RecordReset::ConnectionStart:
        rec.ConnectStatus = kConnectRunning;
        rec.InstType = kTypeUnknown;
        rec.Connected = 0;
        break;
    case RecordReset::PortClosed:
        rec.PortNumber = 0;
        rec.Connected = 0;
        rec.State = StateNoConnection;
        break;
    case RecordReset::CommandSent:
        clearReply(rec);
        rec.LastActivityTime = now;
        rec.CommandTime = now;
        break;
    }
}

} // namespace qm
