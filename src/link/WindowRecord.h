#pragma once
// The per-window record of the instrument link: one per data-window slot. Fields keep the
// order, widths and meaning every subsystem relies on; Booleans are 16-bit integers holding
// True (-1) or False (0). Each field is reset only where its owner says so: a slot's record
// outlives the window that used it.
#include "acquisition/SampleRecords.h"
#include "calibration/CalibrationData.h"
#include "datafiles/DataFileSniffer.h"
#include "foundation/StringQueue.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace qm {

// One of a window's two data files (0 the raw file, 1 the processed file).
struct LogFileEntry {
    QString FileName;         // name as shown and opened; entry 1 non-empty: a processed file is in use
    int64_t ReadPosition = 0; // byte offset of the first line of the group a loaded file shows
    QString FilePath;         // destination chosen for the recording; empty while none is chosen
    QString TempFile;         // the file the recording is actually written to
    int16_t FileNumber = 0;   // open file number of TempFile, 0 when closed
    int16_t Untitled = 0;     // entry 1: the recording has not been given a name yet
};

// State of a configuration-image transfer from a combined instrument.
struct DumpTransfer {
    int16_t Step = 0;      // step counter of the receiver
    int32_t DumpState = 0; // 0 idle, 1-4 receiver steps
    QByteArray DumpBuffer; // bytes received so far
    QByteArray DumpData;   // the 128 data bytes of the last block that passed its check
    QString LoadCfgText;   // all text received while "LOADCFG" is the pending command
    int16_t DumpTicks = 0;    // receiver's count-down in ticks (100 ticks = 5 s)
    int16_t DumpTimeouts = 0; // count-downs run out in this transfer; the receiver gives up at a limit
    int16_t DumpDone = 0;
    int16_t DumpActive = 0;
};

// The instrument's sampling settings, in the order of its "LOG," reply.
struct SampleParams {
    float SamplePeriod = 0; // seconds
    int32_t StartDelay = 0;
    int16_t SleepOnMemoryFull = 0;
    int16_t AutoStart = 0;
    int16_t BurstMode = 0;
    int32_t WarmupTime = 0;
    int32_t BurstLength = 0;
    float BurstCycle = 0;
    float TotalDuration = 0;
    int16_t ShutterEnabled = 0;
    float ShutterCloseTime = 0;
    int16_t ShutterClockwise = 0;
    int16_t ShutterAutoOpen = 0;
    int16_t DataFormatHex = 0; // 1: hexadecimal data format
};

inline constexpr int kMaxReplyLine = 200; // last index of ReplyLines

// ConnectStatus of a window record.
inline constexpr int kConnectRunning = 7;
inline constexpr int kConnectStopped = 22;

// The name the operator sees for a port number, "Com 3", in lists, messages and the stored
// "Port" setting.
QString PortName(int port);

struct WindowRecord {
    // The window's calibration, made empty the first time anything asks for it.
    CalibrationDataClass& calibration()
    {
        if (!Cal)
            Cal = std::make_unique<CalibrationDataClass>();
        return *Cal;
    }

    int16_t DataCollected = 0;                // records received since the recording or file began
    std::unique_ptr<CalibrationDataClass> Cal; // the window's calibration; see calibration()
    int16_t ShowProgress = 0;                 // a calibration transfer shows its progress
    QObject* ProgressDisplay = nullptr;       // the progress window of that transfer (not owned)
    int16_t CalLoaded = 0;
    int32_t InstType = 7; // InstrumentType of the window's instrument or data; 7 when none
    QString InstModel;
    QString SerialNumber;
    QString InstConfig;
    QString InstLabel;
    QString FirmwareVersion;
    int16_t IdReceived = 0;
    int16_t CclReceived = 0;
    int16_t CcfReceived = 0;
    int16_t GcfReceived = 0;
    int16_t ConfigReceived = 0;
    int16_t DirectoryComplete = 0;
    int16_t TimeReceived = 0;
    double InstTime = 0;    // instrument clock from the time reply
    int16_t PortNumber = 0; // 0 when no port is open
    int32_t BaudRate = 0;
    int16_t InputActive = 0; // an unterminated instrument line is pending
    int16_t Connected = 0;
    int32_t State = 0;      // InstrumentState
    int32_t ShownState = 0; // the state last shown by the state display
    int16_t StartCountdown = 0;
    QByteArray PartialLine; // received bytes after the last line end (serial data stays bytes)
    QString PendingCommand; // CommandName of the command awaiting its reply, or text typed in the terminal
    double CommandTime = 0;
    QString ReplyText; // reply text of the pending command
    std::array<QString, kMaxReplyLine + 1> ReplyLines;
    int16_t ReplyLineCount = 0; // at most kMaxReplyLine
    int32_t ConnectStatus = 0;  // 7 while a connection attempt runs, 22 when it found nothing
    RawSample LiveTextSample;   // last decoded line, for the live text readout
    qm::HousekeepingSample HousekeepingSample; // last decoded "*H" line
    double LastActivityTime = 0; // last command or instrument message
    double LastDataTime = 0;     // day count of the last data line the router stamped
    StringQueue DirectoryLines;  // directory reply lines for the memory-download window
    std::array<LogFileEntry, 2> LogFiles;
    qm::FileInfo FileInfo; // what the sniffer learned from a loaded file's header
    QString FileHeaderText;
    CalibratedSample LastSample; // latest calibrated live record
    DumpTransfer Dump;
    int16_t Downloading = 0;     // True while a cast download runs
    int16_t CastComplete = 0;
    int32_t RecordsReceived = 0; // data lines of the current cast during a download
    qm::SampleParams SampleParams;
    int16_t Fl1Pending = 0;
    int16_t Fl2Pending = 0;
    int16_t SampleParamsReceived = 0;
};

// The occasions on which part of a window record is reset.
enum class RecordReset {
    WindowLoad,      // a data window loads into the slot
    ConnectionStart, // a connection attempt begins
    PortClosed,      // the window's port was closed
    CommandSent,     // a command was handed to the instrument
};

// Resets the fields the occasion resets. now is the day count stamped on a sent command.
// Loading also forgets the link state an earlier window in the slot left (pending command,
// reply, unterminated input, transfers), which belonged to that window's instrument.
void ResetWindowRecord(WindowRecord& rec, RecordReset occasion, double now = 0);

} // namespace qm
