#pragma once
// The serial-input tick of a data window: every 50 ms it reads what the window's port holds,
// splits it into lines and routes them, lets the reply parser advance, refreshes the live
// readout, writes the next few bytes of the outgoing text and refreshes the state display; the
// record loop (download and live processing of the queued data lines) follows through
// LinkHooks::processDataLines.
//
// Serial data stays bytes: lines are split at carriage returns (CR and CR LF end a line, a line
// feed alone stays inside it) and turned into text with fromLatin1, which keeps every byte.
#include <QByteArray>

namespace qm {

// Bounds on what unterminated input may hold, so that a line that never ends (a wrong baud
// rate, line noise) costs neither memory nor time without limit. No instrument line comes near
// kMaxPartialLine; the oldest bytes are dropped beyond it.
inline constexpr int kMaxPartialLine = 4096;
// ReplyText (and the text collected while a configuration is loaded) keeps its newest bytes.
inline constexpr int kMaxReplyText = 64 * 1024;

// Two reads of the port further apart than this are a stall of the program (a stop and a
// continue, a machine that slept, a loop held up), not time during which the line was heard: the
// port's reading starts anew after it (WindowLink::readingSinceMs). The tick reads every 50 ms.
inline constexpr qint64 kReadingStallMs = 2000;

// One tick of the window's serial-input timer. Returns false when it did nothing because the
// same window's tick is still running further up the stack (a modal window shown inside it);
// every other window's tick runs meanwhile. A port found lost during the tick is closed at once,
// and the window is told (LinkHooks::portLost) at the end of the tick, after the record loop
// has taken the lines read before the loss.
bool ProcessSerialInputTick(int slot);

// The first step of a tick while the port is open: reads the port and handles what arrived
// (raw file, reply text, XMODEM receiver, instrument messages and states, reply lines, line
// routing). A port that went away is closed here, once, with one message to the window.
void ProcessInstrumentMessage(int slot);

// Bytes per tick that the outgoing text may send: 10 to an awake backscattering sensor, 1 to
// every other instrument and to a sleeping sensor.
int OutputBytesPerTick(int instType, int state);

} // namespace qm
