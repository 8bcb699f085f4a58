#pragma once
// Storing a calibration into the instrument connected to a data window, making it the
// instrument's own calibration.
//
// A backscattering sensor takes its calibration as text command lines ("ccl", "cof", "date",
// "gcf"), which go out through the window's outgoing text; the calibration is then read back by
// reconnecting, compared with what was sent, and only after the operator confirms is the
// instrument told to keep it in its non-volatile memory ("storeccl", "storegcf").
// A combined instrument takes its calibration as the 128-byte image, sent as one XMODEM-CRC
// block after "LOADCFG", and confirms with "Data saved".
//
// Both operations block their caller while yielding to the message loop (the window's serial
// tick keeps writing and parsing meanwhile), report every outcome to the operator through the
// interaction interface, and return whether the calibration was stored. Every wait is bounded;
// those of a sensor also end on the progress window's Stop. A store holds the window's line
// while it runs (LinkFor(slot).owner()) and has its own stop flag, raised by its progress
// windows' Stop and by the line's owner (a closing window), never by the answer of another
// dialog.
#include "link/Xmodem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace qm {

class CalibrationDataClass;

// ---- The texts a backscattering sensor receives -----------------------------------------

// A date and time as the instrument writes and reads it: "03/15/05 14:30:00" (two-digit
// month, day and year, 24-hour clock), whatever the user's regional settings. Fractions of a
// second are rounded to the nearest second.
QString InstrumentDateText(const QDateTime& t);
// The same for a local date-time held as a day count from 1899-12-30.
QString InstrumentDateTextFromDayCount(double dayCount);

// "ccl,<n>,<Mu>,<RNominal>,<ROutOff+SigmaExp>,<beta2bb>,<bb2c+MuRho/10>,<Sigma0-2>,
// <bTempCoeff>,<gain1-5>," and CR; n is channel + 1.
QByteArray ChannelCoefficientsLine(const CalibrationDataClass& cal, int channel);
// "cof,<n>,<DarkOffset1-5>,<NomOffset1-5>," (and <FlOffset1-5>, for a Brillon-6) and CR.
QByteArray ChannelOffsetsLine(const CalibrationDataClass& cal, int channel);
// "date," + the calibration date + CR.
QByteArray CalibrationDateLine(const CalibrationDataClass& cal);
// "gcf,*,,,,," + bCalTemp + "," + DepthOff + "," + DepthCal + CR, the single-precision values
// written with the digits of their exact value.
QByteArray GlobalCoefficientsLine(const CalibrationDataClass& cal);
// "date," + the instrument's own time (a local day count) + CR: puts back the clock that the
// calibration-date line set to the calibration date. The instrument's time is the link's clock
// (LinkNow) plus the offset its clock reply gave (InstTime), both on the one clock that stamped
// the request.
QByteArray ClockRestoreLine(double instrumentDayCount);

// Why this calibration may not be stored into an instrument, or empty when it may. A
// calibration whose date was never set, or whose date the instrument cannot hold (a sensor
// writes two-digit years, 1970-2069; a combined instrument counts seconds from 1980 in a
// signed 32-bit field, to 2047), would leave the instrument with a false calibration date.
QString CalibrationDateRefusal(const CalibrationDataClass& cal);

// The categories the read-back comparison covers: everything the lines carry (Mu, gains,
// sigma, reference, temperature coefficients, depth, and the offsets when the calibration has
// them).
int32_t ReadBackCategories(const CalibrationDataClass& cal);

// The image file sent to a combined instrument, in the temporary folder; named per running
// copy and per window, so that two windows or two copies storing at once keep their images
// apart.
QString ImageToSendFile(int slot);

// ---- The operations ---------------------------------------------------------------------

struct StoreOptions {
    // Reconnects the window and reads the instrument's calibration into the window's record
    // with "load calibration from instrument" chosen, without touching the operator's own
    // choice; true when the window is connected afterwards. Empty: the link's connection
    // procedure on the window's port and rate.
    std::function<bool(int slot)> readBack;
    // Bounds of the waits, in milliseconds.
    qint64 outputTimeoutMs = 10000;  // queued text leaves the port
    qint64 quietTimeoutMs = 10000;   // the instrument finishes the line it is sending
    qint64 timeReplyTimeoutMs = 10000;
    qint64 confirmTimeoutMs = 30000; // "..OK" after "storeccl" and after "storegcf"
    // The image transfer's limits; its stop test (the store's own stop flag) and the message
    // before CAN are set by SendToRaptor itself.
    XmodemSendOptions xmodem;
};

// Stores cal into the backscattering sensor of the window slot. True only when the instrument
// confirmed that it kept both channel and global data.
bool SendToBR(int slot, const CalibrationDataClass& cal, const StoreOptions& options = {});

// Stores cal into the combined instrument of the window slot. True only when the instrument
// answered "Data saved".
bool SendToRaptor(int slot, CalibrationDataClass& cal, const StoreOptions& options = {});

} // namespace qm
