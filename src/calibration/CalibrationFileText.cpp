/*
 * Converts the bytes of a calibration file to Unicode text and back, and cuts such text into
 * lines, headings, keys and values. Both directions of the conversion share one table for the
 * bytes 0x80-0x9F; other bytes have the same number in Unicode. Decoded text can go through
 * SplitTextLines and then line by line to ParseIniLine, which combines HeadingOfLine and
 * SplitKeyValue. Nothing is kept between calls, so the current heading lives with the caller.
 */
#include "calibration/CalibrationFileText.h"

#include "foundation/Conversions.h"

#include <array>

namespace qm {

namespace {

// Unicode of the bytes 0x80-0x9F in Windows-1252; the undefined codes keep their own number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char encodeOne(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        // The byte is the table index plus 0x80: the euro sign, 0x20AC, stands at index 0 and
        // becomes 0x80. U+0080 itself is not in the table and so becomes "?".
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString out;
    out.resize(bytes.size());
    QChar* d = out.data();
    const char* from = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Made unsigned before the comparison: where char is signed, byte 0x80 would read as -128
        // and miss the table.
        const auto b = static_cast<unsigned char>(from[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHighControls[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

QByteArray EncodeWindows1252(const QString& text)
{
    // Written in place, as DecodeWindows1252 reads: a whole calibration file goes through here
    // each time one is written or compared.
    const qsizetype n = text.size();
    QByteArray out(n, Qt::Uninitialized);
    char* d = out.data();
    const char16_t* from = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c(from[i]);
        // A surrogate without its partner falls through to encodeOne, which finds no byte for it
        // and gives "?" as well.
        if (c.isHighSurrogate() && i + 1 < n && QChar(from[i + 1]).isLowSurrogate()) {
            d[written++] = '?'; // one character outside the code page, not two
            ++i;
            continue;
        }
        d[written++] = encodeOne(c.unicode());
    }
    // A surrogate pair takes two places in the text but one byte here, so the unused,
    // uninitialised tail has to be cut off.
    out.truncate(written);
    return out;
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            // CR LF must count as one line end, or a blank line would appear after every text
            // line. "a", CR LF, CR LF, "b" gives "a", an empty line and "b".
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool HeadingOfLine(const QString& line, QString& heading)
{
    const qsizetype open = line.indexOf(QLatin1Char('['));
    if (open < 0)
        return false;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // Covers a missing "]" too, since close is then -1. "[]" passes and gives an empty heading.
    if (close <= open)
        return false;
    heading = line.mid(open + 1, close - open - 1);
    return true;
}

bool SplitKeyValue(const QString& line, QString& key, QString& value)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = line.left(eq);
    // A single slash and further "=" signs stay in the value: "K=a/b=c, d" gives the key "K" and
    // the value "a/b=c".
    qsizetype end = eq + 1;
    const qsizetype n = line.size();
    while (end < n) {
        const QChar c = line[end];
        if (c.unicode() < 32 || c == QLatin1Char(','))
            break;
        if (c == QLatin1Char('/') && end + 1 < n && line[end + 1] == QLatin1Char('/'))
            break;
        ++end;
    }
    // Blanks only, as the file format has always trimmed: tabs end a value before they matter.
    value = TrimBlanks(line.mid(eq + 1, end - eq - 1));
    return true;
}

void ParseIniLine(const QString& line, QString& key, QString& value, QString& heading)
{
    key.clear();
    value.clear();
    // Heading and key are looked for in the same line: "x=a[1]" sets the heading to "1" and still
    // gives key "x" with value "a[1]".
    if (line.contains(QLatin1Char('[')))
        HeadingOfLine(line, heading);
    if (!SplitKeyValue(line, key, value)) {
        key.clear();
        value.clear();
    }
}

}  // namespace qm
