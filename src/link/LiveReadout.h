#pragma once
// The live text readout of a window's terminal: once per tick it shows the window's reply text,
// turns every line the router put into the terminal's queue into the text the chosen display
// option asks for (the line itself, a raw decimal row, or calibrated values), and refreshes the
// depth, temperature and supply-voltage panels of the status bars.
//
// The formatting is plain functions, and the readout writes through a LiveDisplayTarget, so the
// terminal window is only a place to show the texts.
#include "acquisition/SampleRecords.h"

#include <QString>

#include <cstdint>

namespace qm {

// The terminal's four display options for its data box.
enum class LiveDisplayOption { RawHex, RawDecimal, Calibrated, SigmaCorrected };

// Longest texts the terminal's two boxes hold.
inline constexpr int kResponseBoxMax = 32767;
inline constexpr int kDataBoxMax = 5000;

// Silence after which the supply voltage is no longer shown (seconds).
inline constexpr double kVoltageSilenceSeconds = 100;

// Status-bar panels (counted from 1) the readout writes.
inline constexpr int kDepthPanel = 3;
inline constexpr int kVoltagePanel = 4;
inline constexpr int kTemperaturePanel = 5;

// Right-aligns text in width characters; a longer text comes back whole, never cut.
QString PadField(const QString& text, int width);

// A backscattering record as a raw decimal row: time stamp (19), eight channel counts (6 each),
// eight per-channel gain digits (2 each), pressure (6), temperature (4) and the record's tail
// code, each in full invariant form. packetType picks the counts: a "*D" or "*T" record carries
// its counts as they are, a 53-field line its signal counts.
QString LiveRawRow(const RawSample& s, int32_t packetType);
// A combined instrument's hexadecimal record as a comma row: the time stamp as whole seconds,
// "." and two-digit hundredths, then its signal, gain, transmission counts, pressure and
// temperature.
QString LiveCommaRow(const RawSample& s);
// The values of the channels 0-7 that are valid, each right-aligned in 15 characters: the
// calibrated values, or the sigma-corrected ones.
QString LiveChannelRow(const CalibratedSample& s, bool sigmaCorrected);
// The six lines of a combined instrument's quantities (a, bb, Beta140, Depth, K, TrT), each
// ending in CR LF.
QString LiveQuantityBlock(const CalibratedSample& s);

// Panel texts. Depth is cut (not rounded) to hundredths of a metre or of a foot.
QString DepthPanelText(float depthMetres, bool inMetres);
QString TemperaturePanelText(float celsius);
// "---" when more than kVoltageSilenceSeconds have passed since lastDataTime (day counts).
QString VoltagePanelText(float volts, double lastDataTime, double now);

// The reply text as the reply box shows it: beyond maxLength its oldest fifth is dropped, then
// one leading CR LF (or a lone CR) is removed. The record keeps the shortened text.
QString TrimReplyForDisplay(QString& replyText, int maxLength = kResponseBoxMax);

// The data box after a line is added: at maxLength or beyond, the oldest text as long as the
// line is dropped first, so the box never grows without bound.
QString AppendToDataBox(const QString& boxText, const QString& line, int maxLength = kDataBoxMax);

// What the readout writes into.
class LiveDisplayTarget {
public:
    virtual ~LiveDisplayTarget();
    virtual LiveDisplayOption displayOption() const = 0;
    virtual QString responseText() const = 0;
    virtual void setResponseText(const QString& text) = 0;
    // A text that ends in CR LF, for the end of the data box.
    virtual void addDataLine(const QString& text) = 0;
    // Panel 3, 4 or 5 of the data window's and the terminal's status bars.
    virtual void setPanel(int panel, const QString& text) = 0;
    virtual bool depthInMeters() const = 0;
};

// One pass of the readout for the window of the slot (UpdateLiveDisplay). now is the link's
// day count. With the port closed the reply text is emptied and nothing else happens.
void UpdateLiveDisplay(int slot, LiveDisplayTarget& target, double now);

} // namespace qm
