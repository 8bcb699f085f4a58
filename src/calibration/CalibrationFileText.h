#pragma once
// The text layer of calibration files: 8-bit Windows-1252 text with CR LF line ends, read and
// written byte by byte so that neither the locale nor the platform's code page gets a say, and
// the splitting of INI-like lines into heading, key and value.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace qm {

// Windows-1252 to Unicode. Bytes 0x80-0x9F carry the code page's letters and signs; the five
// codes the page leaves undefined come through as the C1 control of the same number.
QString DecodeWindows1252(QByteArrayView bytes);
// Unicode to Windows-1252; a character the code page cannot hold becomes "?".
QByteArray EncodeWindows1252(const QString& text);

// The lines of a text, split at CR LF, a lone CR or a lone LF, without their line ends. A text
// that ends in a line end has no empty last line; an empty text has no lines.
QStringList SplitTextLines(const QString& text);

// One line of an INI-like text split into its parts:
//  - a line with "[" sets `heading` to the text between its first "[" and the first "]" of
//    the line (unchanged when that "]" is missing or stands before the "["), and empties key
//    and value;
//  - a line with "=" then gives the key (the text before the first "=", not trimmed) and the
//    value: the text after the "=" up to the first control character, "//" or ",", with
//    surrounding blanks removed;
//  - a line without "=" gives an empty key and value.
// `heading` is carried by the caller from line to line.
void ParseIniLine(const QString& line, QString& key, QString& value, QString& heading);

// The key/value split alone, for a line that contains "=" (the heading rules aside): what the
// calibration reader applies. Returns false when the line has no "=".
bool SplitKeyValue(const QString& line, QString& key, QString& value);

// The heading of a line that holds "[": the text between its first "[" and its first "]".
// Returns false (and leaves `heading` alone) when the line has no "[", no "]", or the "]"
// stands before the "[".
bool HeadingOfLine(const QString& line, QString& heading);

}  // namespace qm
