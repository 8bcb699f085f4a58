#pragma once
// The fluorescence channels of the six-channel backscattering sensor (calibration channels 6
// and 7), its measuring mode and the gain of one channel: what the sampling options and the
// calibration workbench send around a calibration run.
#include <QtGlobal>

#include <functional>

namespace qm {

// How long the reply to a fluorescence query is waited for.
inline constexpr qint64 kFlReplyLimitMs = 10000;

// Asks a connected Brillon-6 for its fluorescence settings and waits up to kFlReplyLimitMs for
// the complete reply. True when it arrived; false at once (nothing sent) for a window that is not
// connected or holds another instrument.
bool QueryFlStatus(int slot);

// Puts back the fluorescence settings the last query read: a CR, then one "fl<wavelength>,<status>"
// line per channel whose status is known, queued as one text. Connected Brillon-6 only.
void SendFlSettings(int slot);

// Switches a backscattering sensor's measuring mode (flag true: mode 3, else mode 1), count
// times with 1 s pauses and count times more with a 0.5 s first pause. stopRequested is the
// caller's stop flag: a pause ends early when it is set, and the sequence still goes on.
void SendModeSequence(int slot, bool flag, int count,
                      const std::function<bool()>& stopRequested = {});

// Sets the gain of one channel (0-based): "gain,<channel+1>,<gain>" for a backscattering
// sensor, "gain<gain>" for a combined instrument, nothing for any other.
void SetChannelGain(int slot, int channel, int gain);

} // namespace qm
