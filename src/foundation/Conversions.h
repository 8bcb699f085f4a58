#pragma once

#include "foundation/InstrumentTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

class QLocale;

namespace qm {

// Feet in a metre, by the inch of 1/39.37 m the instruments' depth readouts use.
inline constexpr double kFeetPerMetre = 39.37 / 12.0;

// Two number-text conventions meet in this file and must not be mixed:
//  - regional text (what the operator types and sees) follows the system locale:
//    SafeToDouble, NumberToText, NormalizeNumberText;
//  - invariant text (settings, instrument commands, calibration and data files) uses "."
//    whatever the locale, and is read with Val. Nothing on the invariant side depends on the
//    C or Qt locale.

// ---- Invariant reading -------------------------------------------------------------------

// The leading numeric part of a text: leading blanks and tabs skipped, optional sign, digits
// with an optional "." fraction (".5", "5." and "-.25" all count), optional exponent
// ("1E-05", "2.5e+3"); whatever follows is ignored. 0 when the text does not start with a
// number. A magnitude beyond the double range gives +/- infinity.
double Val(std::string_view text);
double Val(QStringView text);
inline double Val(const QString& text) { return Val(QStringView(text)); }
inline double Val(const char* text) { return Val(std::string_view(text)); }
// Where the number that Val would read ends in the text; -1 when the text does not start
// (after blanks and tabs) with a number.
qsizetype LeadingNumberEnd(QStringView text);
// The number when the whole text (blanks aside) is one finite number; nothing otherwise.
std::optional<double> WholeNumber(const QString& text);

// ---- Stored Booleans -----------------------------------------------------------------------

// "True"/"False" in any letter case, or a whole number (0 is false); nothing for other text.
std::optional<bool> ParseBool(const QString& text);
// The same, with any other text read by its leading number as Val reads it ("abc" is false).
bool StoredBoolean(const QString& text);
// A flag as stored: "1" when on, "0" when off.
QString FlagText(bool on);

// ---- Stored colours ------------------------------------------------------------------------

// A colour (0x00BBGGRR, or a negative system colour such as the automatic channel colour) as the
// settings keep it: decimal ("255", "-2147483633", a fraction rounds) or "&H" and up to eight
// hexadecimal digits ("&HFFFFFF", "&H8000000F"; a closing "&" is allowed), blanks around
// ignored. Decimal values from 2^31 to 2^32 - 1 are the same 32 bits read unsigned. Nothing for
// any other text or a number outside -2^31 .. 2^32 - 1.
std::optional<int32_t> ParseColourText(const QString& text);
// The same, with fallback for text that is not a colour (a damaged setting keeps its default
// rather than turning black).
int32_t StoredColour(const QString& text, int32_t fallback);

// ---- Rounding ----------------------------------------------------------------------------

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double RoundHalfEven(double x);

// RoundHalfEven into an integer type, saturating at the type's limits; NaN gives 0.
int16_t RoundToInt16(double x);
int32_t RoundToInt32(double x);

// x rounded to `digits` significant digits (halves to even). Values from 0.1 to 1 keep one
// digit more: 0.123456 with 2 digits gives 0.123. The decimal shift stops after 50 places, so
// magnitudes beyond 1E+50 are rounded at the 1E+(50 - digits) place and those below 1E-50 at
// the 1E-(50 + digits) place (so keep more or fewer digits, down to 0). More
// digits than a double can use leave x unchanged.
double RoundToSignificant(double x, int digits);

// ---- Regional number text ----------------------------------------------------------------

// The text read as a number in the system locale; 0 when it is not a number.
double SafeToDouble(const QString& text);
// The number in the system locale's format, shortest form, no digit grouping ("2", "0,5").
QString NumberToText(double x);
// A number typed in the regional format as invariant text; "0" when it is not a number.
QString NormalizeNumberText(const QString& text);
// The system locale without digit grouping, so that a number's text reads back as the number it
// shows.
QLocale UngroupedLocale();

// ---- Invariant number text ---------------------------------------------------------------

// Shortest text that keeps the value to 15 significant digits, "." as the decimal point, no
// "0" before the point below 1, no grouping; exponent form below 1E-04 and from 1E+15 on:
// 0.015 -> ".015", -0.25 -> "-.25", 12 -> "12", 0.00001 -> "1E-05", 1.5e20 -> "1.5E+20".
// A value that 15 digits would round past the largest double gets the digits that keep it, so
// that Val never reads infinity back for a finite value. NaN and infinities are written as
// "NaN", "Inf" and "-Inf", which Val reads as 0 like any other text without a number.
QString NumberToInvariantText(double x);
// The same for a single-precision value: up to 7 significant digits, exponent form from
// 1E+07 on (20.1f -> "20.1"). Widen to double and use NumberToInvariantText to write the exact
// single-precision value instead.
QString SingleToInvariantText(float x);
// The full forms: a blank before values of 0 and above (" .015", "-2.5"), as written into
// settings and calibration files.
QString NumberToInvariantTextFull(double x);
QString SingleToInvariantTextFull(float x);
// A whole number with at least two digits: 7 -> "07", 12 -> "12", 123 -> "123".
QString TwoDigits(int n);

// ---- Fixed-size text buffers -------------------------------------------------------------

QString PadWithNulls(const QString& text, qsizetype length);
QString AppendNull(const QString& text);
QString TrimAtNull(const QString& text);

// ---- Plain text ----------------------------------------------------------------------------

// The text between double quotes: "Com 3".
QString Quoted(const QString& text);
// The text without the blanks at either end; tabs and other white space stay.
QString TrimBlanks(const QString& text);

// ---- Decimal word format of the combined instruments' configuration image -----------------
// Bits 0-11 mantissa m, bits 12-15 exponent field k; value m * 10^(3 - k).

float DecimalWordToSingle(int16_t word);
// Values that do not fit (negative, NaN, above 4095e3) are clamped to 0 or to the largest
// representable value rather than wrapped.
int16_t SingleToDecimalWord(float x);

// ---- Bytes and words ---------------------------------------------------------------------

// v clamped to -128..127 and turned into its two's-complement byte; the byte value is also
// stored back into v.
uint8_t IntToSignedByte(int16_t& v);
// w when it is 0 or more, else w + 65536.
int32_t WordToUnsigned(int16_t w);

// ---- Dates and times (always UTC) --------------------------------------------------------

// An instrument's date and time: calendar form "month/day/year hour:minute[:second]" (two-digit
// years below 70 are 20xx, 70-198 are 19xx), or a count of seconds since 1970-01-01 for the
// Brillon types and since 1980-01-01 for every other type. An impossible calendar date gives an
// invalid QDateTime; an impossible time of day gives the date at 00:00.
QDateTime ParseInstDateTime(const QString& text, InstrumentType typeCode);
// 1 January of `year`, 00:00 UTC, plus `seconds` (fractions kept to the millisecond).
QDateTime YearSecondsToDate(double seconds, int year);
// Whole seconds from 1 January of `year`, 00:00 UTC, to d (halves to even, saturating).
int32_t DateToYearSeconds(const QDateTime& d, int year);

// ---- Numbers inside lines ----------------------------------------------------------------

// The text from the first digit to the end, taking in one "." and then one "-" directly before
// that digit: "T=-.5 C" -> "-.5 C", "abc12" -> "12"; empty when there is no digit.
QString TextFromFirstNumber(const QString& text);
// The first run of digits as a number (saturating at 32767); 0 when there is no digit.
int16_t FirstInteger(QStringView text);
// Scanning from the left over "-", "+" and ".", whether the first other character is a digit.
bool IsNumericLine(QStringView line);
// Val of TextFromFirstNumber(line) cut before its first blank.
double FirstNumberInLine(const QString& line);
// Val of the text after the last blank; of the whole line when it has no blank, when its last
// blank is its first character, or when it ends in a blank.
double LastNumberInLine(const QString& line);
// After trimming blanks, every character is a digit, "+", "-", "e", "E" or "."; true when empty.
bool IsNumericText(QStringView text);
// The first character is 0-9.
bool IsDigit(QStringView text);
// The text between the last "(" and the last ")" when the ")" is at least two places after
// the "("; empty otherwise.
QString TextInParentheses(const QString& text);

}  // namespace qm
