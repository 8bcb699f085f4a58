#pragma once
// Handing each received instrument line to the queues of its data window.
#include <QString>

namespace qm {

class StringQueue;
struct WindowRecord;

// Types the line and queues it: every line to the terminal queue, data lines to the window's
// data-line queue. Housekeeping lines update rec.HousekeepingSample; data lines stamp
// rec.LastDataTime with now (a day count) and clear rec.ReplyText; every data line counts in
// rec.RecordsReceived while rec.Downloading is set. True when the line was of
// a recognised type.
bool RouteInstrumentLine(WindowRecord& rec, const QString& line, StringQueue& terminalQueue,
                         StringQueue& dataQueue, double now);

} // namespace qm
