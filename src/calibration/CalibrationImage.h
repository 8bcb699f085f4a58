#pragma once
// The calibration image of the combined instruments: one 128-byte binary record holding one
// scattering channel, one attenuation channel and the instrument-level values. It travels to
// and from the instrument as a single XMODEM-CRC block, by way of the temporary files
// "temp.bin" (received) and "rptemp.bin" (to be sent).
//
// Words and longs are little-endian. Decimal words hold m * 10^(3 - k) with a 12-bit mantissa
// m and a 4-bit exponent field k; wavelength words hold the wavelength in bits 0-9 and the
// bandwidth code in bits 10-15.
#include "foundation/InstrumentTypes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qm {

class CalibrationDataClass;

inline constexpr int kCalibrationImageSize = 128;

// File names of the image in the temporary folder.
inline constexpr const char* kReceivedImageFile = "temp.bin";
inline constexpr const char* kImageToSendFile = "rptemp.bin";

// The device type that byte 0 names: type code 0xA in bits 4-7 is a Merlin, 0xC an Osprey,
// anything else unknown (7).
InstrumentType ImageDeviceType(uint8_t byte0);

// The serial number text an image carries in bytes 0, 1 and 3: the type's two-letter code
// ("MR", "OY"; "XX" for an image of unknown type), the production month as yymm (byte 3
// counts months from December 1998) and the unit number with at least two digits.
// Type 0xA, byte 3 = 64, unit 7 gives "MR040407".
QString ImageSerialText(uint8_t byte0, uint8_t byte1, uint8_t byte3);

// Names the three channels of a combined instrument after their wavelengths: "bb(" the
// scattering wavelength ")", "a(" (Merlin) or "c(" (any other type) the attenuation wavelength
// ")", and "k(" the attenuation wavelength ")". A name that cannot be set is skipped.
void NameCombinedChannels(CalibrationDataClass& cal);

// The image fills cal, field by field; cal is not cleared first (callers clear it before they
// ask an instrument for its image). Ends with the channel names and the derived values.
// `image` must hold exactly kCalibrationImageSize bytes; anything else changes nothing and
// returns false.
bool ApplyCalibrationImage(const QByteArray& image, CalibrationDataClass& cal);

// The image of cal. Returns false, with the name of the field group that cannot hold its value
// in failedGroup, when a value does not fit its field; image is then left empty. On success
// cal's Label is padded with NUL characters to 16 when it was shorter, as the image holds it.
bool EncodeCalibrationImage(CalibrationDataClass& cal, QByteArray& image, QString& failedGroup);

// Reads an image file into cal. A file that cannot be opened, or that is not 128 bytes long,
// is reported through the interaction interface and leaves cal as it was.
void LoadBinaryConfigIntoCal(const QString& fileName, CalibrationDataClass& cal);

// Writes cal as an image file, replacing the file. When a value does not fit its field the
// user is told which group of parameters failed, nothing is written, and the result is false;
// so it is when the file cannot be written.
bool WriteBinaryConfigFromCal(CalibrationDataClass& cal, const QString& fileName);

// The message shown when a value does not fit its field.
QString ImageWriteFailureMessage(const QString& group);

// The message shown when an image file cannot be written: "The calibration image could not be
// written to '<file>': <why>."
QString ImageFileFailureMessage(const QString& fileName, const QString& why);

}  // namespace qm
