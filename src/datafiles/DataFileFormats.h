#pragma once
// The three data file formats the program writes: the raw file (a header, then the
// instrument's text as it arrived), the processed data file (".dat": header, processing
// parameters, channel names, column headings, one line of calibrated values per record) and
// the decimal raw-count file (".dec": one heading line, one line of decoded counts per record).
//
// The writers append 8-bit text (Windows-1252) with CR LF line ends to a byte buffer; the
// caller writes the buffer to its file. Every number uses "." whatever the locale.
#include "acquisition/SampleRecords.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Version.h"

#include <QDateTime>
#include <QString>

#include <string>
#include <string_view>

namespace qm {

class CalibrationDataClass;

// What a data line holds in place of a value that could not be computed (the calibration's
// 1E+308 marker) or that does not fit the column's number format.
inline constexpr std::string_view kFailureText = "1E+308";

// ---- Written items ------------------------------------------------------------------------
// A number as a data line writes it: "." as the decimal point, no "0" before the point below 1,
// trailing zeros dropped, exponent form ("1.234568E-05") where the plain form would need more
// digits. Single-precision columns keep 7 significant digits, double-precision ones 15. A value
// that is not finite, or that is too large for a single-precision column, is written as
// kFailureText.
void AppendWrittenSingle(std::string& out, double value);
void AppendWrittenDouble(std::string& out, double value);
std::string WrittenSingleText(double value);
// The single-precision form through the general-purpose formatter alone (for comparison).
void AppendWrittenSingleExact(std::string& out, float value);
std::string WrittenDoubleText(double value);

// The header creation date: "MM/DD/YY HH:mm:ss", with the locale's date separator in place of
// "/".
QString CreationDateText(const QDateTime& when);
// The date separator of the system locale's short date format ("/" when it has none).
QChar LocaleDateSeparator();

// ---- Raw file ----------------------------------------------------------------------------

// What a raw file's header names; the recording fills it from the window's record.
struct RawHeaderInfo {
    QString fileKind = QStringLiteral("raw"); // "raw", or "rmu" for the calibration workbench
    InstrumentType instType = TypeUnknown;    // the window's instrument type
    QString dataSource;                       // the window's data-source name
    QString calSourceFile;                    // the calibration's source file ("" when none)
    QString serial;                           // the calibration's serial number
    QString config;                           // the calibration's configuration number
};

// Appends the raw file's header, "[UserHeader]" (when App/"UserHeader" is not empty) through
// "[EndHeader]".
void WriteRawHeader(std::string& out, const RawHeaderInfo& info, const QDateTime& now);

// ---- Processed data file -----------------------------------------------------------------

// Appends the processed file's header through "[Data]" for a calibration of type
// cal.DeviceType: identification, the sigma and backscattering parameters in force
// (SigmaParams, BbPrefs), channel names and column headings. dataSource is the raw file's path
// in a conversion; empty (recording) names the instrument type instead.
void WriteDatHeader(std::string& out, const CalibrationDataClass& cal, const QString& dataSource,
                    const QDateTime& now);

// Appends one data line of calibrated values for an instrument of the given type. The beta
// columns follow BbPrefs.IncludeBetaInDatFiles at the moment of writing.
void WriteDatRecord(std::string& out, const CalibratedSample& sample, InstrumentType type);
// The same with the beta columns given (for a conversion that read the preference beforehand).
void WriteDatRecord(std::string& out, const CalibratedSample& sample, InstrumentType type, bool includeBeta);

// ---- Decimal raw-count file --------------------------------------------------------------

// The record the raw-count writer decodes into: one shared record for a whole file, so that a
// housekeeping or auxiliary packet fills the columns of the data packets that follow it.
struct ConversionSample {
    RawSample raw{};
    HousekeepingSample housekeeping{};
};

// Appends the heading line of a raw-count file for the instrument type; includeHousekeeping
// adds the housekeeping columns.
void WriteCsvHeadings(std::string& out, InstrumentType type, bool includeHousekeeping);

// Decodes one raw-file line (without its line end) into state and appends its data line when
// it is a data packet. True for a written "*D"/"*T" line and for a decoded "*H", "*A"/"*C" or
// numeric line; false for everything skipped (text, bad checksums).
bool WriteCsvRecord(std::string& out, std::string_view line, InstrumentType type,
                    bool includeHousekeeping, ConversionSample& state);

} // namespace qm
