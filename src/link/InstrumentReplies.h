#pragma once
// The longer command replies: the identification block, a backscattering sensor's general
// calibration header (GCF) and per-channel listings (CCL, CCF), the sampling parameters, and the
// two replies that carry a whole calibration as calibration-file text (MAKEINI, "sendcal").
//
// Each reads the reply lines the window has received so far, writes what it recognises into the
// window's record or calibration, and, where the reply is complete, sets the reply flag and
// clears the pending command. Each runs again on every tick while its command is pending, so
// applying it again to the same lines gives the same result. Text from the instrument is never
// trusted: a line that names a channel, gain or link outside the calibration's range changes
// nothing.
#include <QString>

namespace qm {

class CalibrationDataClass;

// The ID reply: "Identification:" and the model, serial number, configuration and label lines
// after it, or a combined instrument's bare serial-number line.
void ParseIdentification(int slot);

// The GCF listing ("Model:", "S/N:", "Config:", "ID:", "Firmware", "Maximum depth:", "Cal Temp",
// "Depth offset:", "Depth coefficient", "Cal Time:").
void ParseGcfReply(int slot, CalibrationDataClass& cal);

// One CCL listing: a "Channel n (name)" line sets the window's CCL channel cursor, every other
// line goes to ParseCalCoefficients for that channel.
void ParseCclReply(int slot, CalibrationDataClass& cal);
// One coefficient line of a CCL listing for the 0-based channel.
void ParseCalCoefficients(const QString& line, int channel, CalibrationDataClass& cal);

// One CCF listing: "Channel", "deltaLambda", "ChEx" and "ChRep" lines.
void ParseCcfReply(int slot, CalibrationDataClass& cal);

// The sampling parameters (LOG, or the combined instruments' DATAFORMAT/PERIOD/STARTDELAY/BURST).
void ParseSampleParams(int slot);

// The display model name in a "model: " line ("BR6" gives "Brillon-6"); "" when there is none.
QString ModelNameFromLine(const QString& line);

// The MAKEINI reply and the multi-channel "sendcal" reply: calibration-file text applied to the
// window's calibration once the end of the text has arrived.
void ParseMakeIniReply(int slot);
void ParseMultiChannelCalReply(int slot);

} // namespace qm
