#pragma once
// XMODEM-CRC block transfer of a combined instrument's calibration image: one 128-byte block,
// received after "DUMPCFG" and sent after "LOADCFG". Every protocol byte goes straight to the
// window's port, never through the outgoing text, and travels as a byte (128-255 unchanged).
#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <functional>

namespace qm {

inline constexpr char kXmodemSoh = 1;  // first byte of a block
inline constexpr char kXmodemEot = 4;  // end of transmission
inline constexpr char kXmodemAck = 6;  // block accepted, also the answer to EOT
inline constexpr char kXmodemNak = 21; // block refused or not received in time
inline constexpr char kXmodemCan = 24; // the sender gives up
inline constexpr char kXmodemCrcRequest = 'C';

inline constexpr int kXmodemDataSize = 128;
inline constexpr int kXmodemBlockSize = 133; // SOH, number, complement, data, CRC high, CRC low

// The receiver's count-down: 100 ticks of the 50 ms serial timer are 5 s.
inline constexpr int kXmodemReceiveTicks = 100;
// A receive whose count-down has run out this often (20 s, twice the requester's own wait) is
// abandoned with a CAN to the instrument, so that the window's line processing does not stay
// switched off for good. Before that, a count-down that runs out asks for the block again
// ("C" while nothing has come, NAK for an incomplete block).
inline constexpr int kXmodemReceiveTimeoutLimit = 4;

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR), one byte at a time.
uint16_t Crc16Update(uint8_t byte, uint16_t crc);
uint16_t Crc16Xmodem(const QByteArray& data);

// The block on the wire: SOH, 1, 254, the 128 data bytes and their CRC, high byte first.
// Data shorter than 128 bytes is padded with zeros, longer data is cut.
QByteArray XmodemBlock(const QByteArray& data);

// One step of the receiver, called once per tick with the bytes read in that tick (possibly
// none) while the window's image transfer is active. Answers "C", ACK or NAK on the window's
// port and leaves a block that passed its check in the transfer's DumpData with DumpDone set.
void XmodemReceiveStep(int slot, const QByteArray& input);

// Forgets everything of an earlier image transfer of the window (receiver state, collected
// answers, the reply parser's dump step). The requester calls it before each "DUMPCFG", so a
// failed transfer never leaks into the next one.
void ResetDumpTransfer(int slot);

enum class XmodemSendOutcome {
    Saved,         // the block was acknowledged and the instrument answered "Data saved"
    NoResponse,    // the instrument never asked for the block
    NoAcknowledge, // every attempt went unacknowledged; CAN and CR were written
    NotConfirmed,  // "not saved", or no "Data saved" in time after EOT
    Stopped,       // the operator stopped the transfer; CAN and CR were written
    PortFailed,    // the port was closed, lost during a wait, or refused the bytes
};

struct XmodemSendOptions {
    // A stop or cancel flag, looked at on every pass of every wait.
    std::function<bool()> cancelled;
    // Runs when all attempts failed, before CAN goes out, so the failure is shown to the
    // operator first.
    std::function<void()> beforeCancel;
    qint64 requestTimeoutMs = 12000; // for the instrument's "C"
    qint64 answerTimeoutMs = 3000;   // for the answer to one block
    qint64 retryPauseMs = 2000;      // between attempts
    qint64 confirmTimeoutMs = 12000; // for "Data saved" after EOT
    int attempts = 4;
};

struct XmodemSendResult {
    XmodemSendOutcome outcome = XmodemSendOutcome::NoResponse;
    int attempts = 0; // blocks written
};

// Sends the image as one block to the instrument of the window, which has been sent "LOADCFG"
// (the pending command, so that the window's line reader collects the instrument's answers in
// the transfer's LoadCfgText) and whose outgoing text has been written. Waits yield to the
// message loop through the wait clock. Clears the pending command before it returns.
XmodemSendResult XmodemSendImage(int slot, const QByteArray& image, const XmodemSendOptions& options = {});

} // namespace qm
