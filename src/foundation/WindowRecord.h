#pragma once
// The per-window record of the instrument link: one per data-window slot. Fields are added by
// the parts of the program that own them; each is reset only where its owner says so.
#include "acquisition/SampleRecords.h"

#include <QString>
#include <cstdint>

namespace qm {

struct WindowRecord {
    int32_t InstType = 7;            // InstrumentType of the window's instrument or data
    QString ReplyText;               // reply text of the pending command
    RawSample LiveTextSample;        // last decoded line, for the live text readout
    HousekeepingSample Housekeeping; // last decoded "*H" line
    double LastDataTime = 0;         // day count of the last data line the router stamped
    CalibratedSample LastSample;     // latest calibrated live record
    int16_t Downloading = 0;         // True (-1) while a cast download runs
    int32_t RecordsReceived = 0;     // data lines of the current cast during a download
};

} // namespace qm
