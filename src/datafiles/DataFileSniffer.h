#pragma once
// Learning from the first lines of a data file which instrument wrote it, what kind of file it
// is and the instrument's serial number, before the file is loaded, converted or listed. The
// header's key=value lines decide where they are present; otherwise the instrument's own data
// lines are typed.
#include "foundation/InstrumentTypes.h"

#include <QString>

class QIODevice;

namespace qm {

// What a data file's header says about its instrument (one per window record).
struct FileInfo {
    InstrumentType DeviceType = TypeUnknown; // by the "DeviceType" name, or guessed from data lines
    QString DeviceTypeText;                  // the "DeviceType" value as written
    QString Serial;                          // "unknown" when the file names none
    QString Config;
    QString ID;
};

// At most this many lines of a file are read.
inline constexpr int kSniffLineLimit = 301;

// Reads the header block into info (reset first) and the "FileType" value into fileType ("rmu"
// when a data line is a calibration-workbench record). Stops at the "[Data]" section once the
// type is known. True when the device type became known; false, with info reset, when the file
// cannot be opened. Shows no message.
bool SniffDataFile(const QString& path, QString& fileType, FileInfo& info);
// The same from an open device, read from its start; the device is left where the reading
// stopped.
bool SniffDataFile(QIODevice& device, QString& fileType, FileInfo& info);

// The instrument type of a data file (7 when unknown), with its file type ("raw", "rmu", "dat"
// from the header, or "raw"/"rmu" judged from the instrument's lines) and serial ("unknown" when
// none). Stops as soon as all three are known. A file that cannot be opened gives 7 with both
// texts empty. Shows no message.
InstrumentType ProbeDataFileType(const QString& path, QString& fileType, QString& serial);
// The same from an open device, read from its start; the device is left where the reading
// stopped.
InstrumentType ProbeDataFileType(QIODevice& device, QString& fileType, QString& serial);

}  // namespace qm
