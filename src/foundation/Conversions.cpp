#include "foundation/Conversions.h"

#include <QLocale>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace qm {

namespace {

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Length of the numeric prefix of s starting at `pos` (after blanks), in the grammar
// [sign] digits [. digits] [(e|E) [sign] digits]; 0 when there is no mantissa digit.
template <typename CharAt>
size_t numericPrefixEnd(size_t pos, size_t size, CharAt at, bool& hasNumber)
{
    hasNumber = false;
    size_t i = pos;
    if (i < size && (at(i) == u'+' || at(i) == u'-'))
        ++i;
    bool digits = false;
    while (i < size && isAsciiDigit(at(i))) {
        ++i;
        digits = true;
    }
    if (i < size && at(i) == u'.') {
        ++i;
        while (i < size && isAsciiDigit(at(i))) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return pos;
    hasNumber = true;
    if (i < size && (at(i) == u'e' || at(i) == u'E')) {
        size_t j = i + 1;
        if (j < size && (at(j) == u'+' || at(j) == u'-'))
            ++j;
        if (j < size && isAsciiDigit(at(j))) {
            while (j < size && isAsciiDigit(at(j)))
                ++j;
            i = j;
        }
    }
    return i;
}

// Converts an ASCII number of the grammar above; from_chars rejects a leading "+".
double convertNumber(const char* first, const char* last)
{
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: decide from the decimal order of magnitude.
        const char* e = first;
        while (e < last && *e != 'e' && *e != 'E')
            ++e;
        long exp10 = 0;
        if (e < last) {
            const char* ep = e + 1;
            bool eneg = false;
            if (ep < last && (*ep == '+' || *ep == '-')) {
                eneg = *ep == '-';
                ++ep;
            }
            for (; ep < last && exp10 < 1000000; ++ep)
                exp10 = exp10 * 10 + (*ep - '0');
            if (eneg)
                exp10 = -exp10;
        }
        // Digits before the point, counted from the first non-zero digit (negative when the
        // first non-zero digit lies after the point).
        long order = 0;
        long index = 0;
        long pointIndex = -1;
        long firstNonZero = -1;
        for (const char* p = first; p < e; ++p) {
            if (*p == '.') {
                pointIndex = index;
                continue;
            }
            if (*p != '0' && firstNonZero < 0)
                firstNonZero = index;
            ++index;
        }
        if (pointIndex < 0)
            pointIndex = index;
        order = firstNonZero < 0 ? -1000000 : pointIndex - firstNonZero;
        value = order + exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

constexpr std::array<double, 23> kPow10{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double pow10(int n)
{
    if (n >= 0 && n < static_cast<int>(kPow10.size()))
        return kPow10[static_cast<size_t>(n)];
    return std::pow(10.0, n);
}

// Decimal digits (no trailing zeros) and exponent of x: |x| = 0.d1d2d3... * 10^(exp + 1),
// i.e. d1.d2d3... * 10^exp. x must be finite and non-zero.
// The digits of the mantissa of a number in to_chars scientific form, and its exponent.
void splitScientific(const char* first, const char* last, std::string& digits, int& exp)
{
    const std::string s(first, last);
    const auto epos = s.find('e');
    digits.clear();
    for (size_t i = 0; i < epos; ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            digits += s[i];
    }
    exp = std::stoi(s.substr(epos + 1));
}

// Decimal digits (no trailing zeros) and exponent of x: |x| = 0.d1d2d3... * 10^(exp + 1),
// i.e. d1.d2d3... * 10^exp. x must be finite and non-zero.
template <typename T>
void decimalDigits(T x, int maxDigits, std::string& digits, int& exp)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    splitScientific(buf, r.ptr, digits, exp);
    if (static_cast<int>(digits.size()) > maxDigits) {
        r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, maxDigits - 1);
        splitScientific(buf, r.ptr, digits, exp);
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

// Whether digits * 10^exp (as produced by decimalDigits) exceeds the largest finite T.
template <typename T>
bool roundsBeyondLargest(const std::string& digits, int exp)
{
    if (exp < std::numeric_limits<T>::max_exponent10)
        return false;
    // d1.d2d3... * 10^exp written as the integer d1d2d3... * 10^(exp - count + 1)
    const std::string text = digits + "e" + std::to_string(exp - static_cast<int>(digits.size()) + 1);
    double value = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc::result_out_of_range || value > static_cast<double>(std::numeric_limits<T>::max());
}

template <typename T>
QString invariantText(T x, int maxDigits)
{
    if (std::isnan(x))
        return QStringLiteral("NaN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    if (x == 0)
        return QStringLiteral("0");
    std::string digits;
    int exp = 0;
    decimalDigits(std::fabs(x), maxDigits, digits, exp);
    if (roundsBeyondLargest<T>(digits, exp)) {
        // Rounding to maxDigits pushed the text past the largest finite value, where it
        // would read back as infinity; the shortest exact digits keep the value instead.
        decimalDigits(std::fabs(x), std::numeric_limits<T>::max_digits10, digits, exp);
    }
    std::string out;
    if (x < 0)
        out += '-';
    if (exp < -4 || exp >= maxDigits) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += exp < 0 ? '-' : '+';
        const int a = std::abs(exp);
        if (a < 10)
            out += '0';
        out += std::to_string(a);
    } else if (exp < 0) {
        out += '.';
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
    } else {
        const size_t intLen = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intLen) {
            out += digits;
            out.append(intLen - digits.size(), '0');
        } else {
            out.append(digits, 0, intLen);
            out += '.';
            out.append(digits, intLen, std::string::npos);
        }
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString withSignBlank(double x, QString text)
{
    if (!(x < 0) && !text.startsWith(QLatin1Char('-')))
        text.prepend(QLatin1Char(' '));
    return text;
}

}  // namespace

// ---- Invariant reading -------------------------------------------------------------------

namespace {

char16_t charAt(std::string_view text, size_t i)
{
    return static_cast<char16_t>(static_cast<unsigned char>(text[i]));
}

char16_t charAt(QStringView text, size_t i)
{
    return text[static_cast<qsizetype>(i)].unicode();
}

// The leading number of the text, after blanks and tabs, as [start, end); false when there is
// none.
template <typename View>
bool leadingNumber(View text, size_t& start, size_t& end)
{
    const size_t size = static_cast<size_t>(text.size());
    start = 0;
    while (start < size && (charAt(text, start) == u' ' || charAt(text, start) == u'\t'))
        ++start;
    bool hasNumber = false;
    end = numericPrefixEnd(start, size, [&](size_t i) { return charAt(text, i); }, hasNumber);
    return hasNumber;
}

}  // namespace

double Val(std::string_view text)
{
    size_t pos = 0;
    size_t end = 0;
    if (!leadingNumber(text, pos, end))
        return 0.0;
    return convertNumber(text.data() + pos, text.data() + end);
}

qsizetype LeadingNumberEnd(QStringView text)
{
    size_t start = 0;
    size_t end = 0;
    return leadingNumber(text, start, end) ? static_cast<qsizetype>(end) : -1;
}

std::optional<double> WholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || LeadingNumberEnd(t) != t.size())
        return std::nullopt;
    const double v = Val(t);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<bool> ParseBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    if (const auto v = WholeNumber(t))
        return *v != 0.0;
    return std::nullopt;
}

bool StoredBoolean(const QString& text)
{
    if (const auto b = ParseBool(text))
        return *b;
    return Val(text.trimmed()) != 0.0;
}

QString FlagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

std::optional<int32_t> ParseColourText(const QString& text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        t = t.mid(2);
        if (t.endsWith(QLatin1Char('&')))
            t.chop(1);
        if (t.isEmpty() || t.size() > 8)
            return std::nullopt;
        for (QChar c : t)
            if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
                return std::nullopt;
        bool ok = false;
        const uint v = t.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    const std::optional<double> v = WholeNumber(t);
    if (!v)
        return std::nullopt;
    const double r = RoundHalfEven(*v);
    if (r < -2147483648.0 || r > 4294967295.0)
        return std::nullopt;
    if (r >= 2147483648.0)
        return static_cast<int32_t>(static_cast<uint32_t>(r));
    return static_cast<int32_t>(r);
}

int32_t StoredColour(const QString& text, int32_t fallback)
{
    return ParseColourText(text).value_or(fallback);
}

double Val(QStringView text)
{
    size_t pos = 0;
    size_t end = 0;
    if (!leadingNumber(text, pos, end))
        return 0.0;
    // The prefix is pure ASCII by construction.
    const size_t len = end - pos;
    char small[64];
    std::string large;
    char* buf = small;
    if (len > sizeof small) {
        large.resize(len);
        buf = large.data();
    }
    for (size_t i = 0; i < len; ++i)
        buf[i] = static_cast<char>(text[static_cast<qsizetype>(pos + i)].unicode());
    return convertNumber(buf, buf + len);
}

// ---- Rounding ----------------------------------------------------------------------------

double RoundHalfEven(double x)
{
    if (!std::isfinite(x))
        return x;
    const double f = std::floor(x);
    const double diff = x - f;
    if (diff > 0.5)
        return f + 1.0;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

namespace {

template <typename T>
T roundSaturating(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = RoundHalfEven(x);
    if (r >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (r <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(r);
}

}  // namespace

int16_t RoundToInt16(double x)
{
    return roundSaturating<int16_t>(x);
}

int32_t RoundToInt32(double x)
{
    return roundSaturating<int32_t>(x);
}

double RoundToSignificant(double x, int digits)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    // n counts the decimal places the value is shifted by, as in the step-by-step rule; the
    // shift and the rounding are then done in one scaling so no error accumulates.
    int n = 0;
    double probe = x;
    bool bigValue = std::fabs(x) >= 1.0;
    if (bigValue) {
        while (std::fabs(probe) >= 1.0 && n < 50) {
            probe /= 10.0;
            ++n;
        }
    } else {
        do {
            probe *= 10.0;
            ++n;
        } while (!(std::fabs(probe) > 0.1) && n < 50);
    }
    const int shift = bigValue ? digits - n : digits + n;  // x * 10^shift, then round
    const double scale = pow10(std::abs(shift));
    const double scaled = shift >= 0 ? x * scale : x / scale;
    // Asking for more digits than a double holds keeps x as it is; rounding at a place far
    // above x gives 0. Either way no infinity or NaN comes out of the scaling.
    if (!std::isfinite(scaled))
        return x;
    const double r = RoundHalfEven(scaled);
    if (r == 0)
        return 0.0;
    const double result = shift >= 0 ? r / scale : r * scale;
    return std::isfinite(result) ? result : x;
}

// ---- Regional number text ----------------------------------------------------------------

double SafeToDouble(const QString& text)
{
    QLocale locale;
    bool ok = false;
    const double v = locale.toDouble(text.trimmed(), &ok);
    return ok ? v : 0.0;
}

QString NumberToText(double x)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Whole numbers and ordinary fractions read as written ("1000000", not "1E+06"); only the
    // very small and the very large take an exponent.
    const double magnitude = std::fabs(x);
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e15))
        return locale.toString(x, 'f', QLocale::FloatingPointShortest);
    return locale.toString(x, 'g', QLocale::FloatingPointShortest);
}

QString NormalizeNumberText(const QString& text)
{
    return NumberToInvariantText(SafeToDouble(text));
}

QLocale UngroupedLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// ---- Invariant number text ---------------------------------------------------------------

QString NumberToInvariantText(double x)
{
    return invariantText(x, 15);
}

QString SingleToInvariantText(float x)
{
    return invariantText(x, 7);
}

QString NumberToInvariantTextFull(double x)
{
    return withSignBlank(x, NumberToInvariantText(x));
}

QString SingleToInvariantTextFull(float x)
{
    return withSignBlank(x, SingleToInvariantText(x));
}

QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// ---- Fixed-size text buffers -------------------------------------------------------------

QString PadWithNulls(const QString& text, qsizetype length)
{
    QString out = text;
    if (length > text.size())
        out.append(QString(length - text.size(), QChar(0)));
    return out;
}

QString AppendNull(const QString& text)
{
    return text + QChar(0);
}

QString TrimAtNull(const QString& text)
{
    const qsizetype p = text.indexOf(QChar(0));
    return p < 0 ? text : text.left(p);
}

// ---- Plain text ----------------------------------------------------------------------------

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString TrimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

// ---- Decimal word format -----------------------------------------------------------------

float DecimalWordToSingle(int16_t word)
{
    const auto u = static_cast<uint16_t>(word);
    const int m = u & 4095;
    const int k = (u & 61440) >> 12;
    const int e = 3 - k;
    return static_cast<float>(e >= 0 ? m * pow10(e) : m / pow10(-e));
}

int16_t SingleToDecimalWord(float x)
{
    if (!(x >= 0.0f))  // negative or NaN: not representable, store 0
        x = 0.0f;
    int e = 0;
    while (RoundHalfEven(x) > 4095.0 && e > -3) {
        x /= 10.0f;
        --e;
    }
    // Scale up while the mantissa still fits, judged on the rounded mantissa: a single sits a
    // hair off the decimal it stands for (0.04095 is 0.0409500003), and a bare "x <= 409.5"
    // would then stop one digit early, so a word read from an instrument (4095 at k = 8) would
    // be stored back as another value (410 at k = 7, 0.041).
    while (RoundHalfEven(static_cast<double>(x) * 10.0) <= 4095.0 && e < 12) {
        x *= 10.0f;
        ++e;
    }
    double m = RoundHalfEven(x);
    if (m > 4095.0)  // beyond 4095e3: the largest value that fits
        m = 4095.0;
    const auto word = static_cast<uint16_t>((static_cast<int>(m) & 4095) | ((e + 3) << 12));
    return static_cast<int16_t>(word);
}

// ---- Bytes and words ---------------------------------------------------------------------

uint8_t IntToSignedByte(int16_t& v)
{
    int c = v;
    if (c > 127)
        c = 127;
    if (c < -128)
        c = -128;
    if (c < 0)
        c += 256;
    v = static_cast<int16_t>(c);
    return static_cast<uint8_t>(c);
}

int32_t WordToUnsigned(int16_t w)
{
    return w >= 0 ? w : w + 65536;
}

// ---- Dates and times ---------------------------------------------------------------------

namespace {

QDateTime yearStart(int year)
{
    return QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime addSeconds(const QDateTime& base, double seconds)
{
    // The bound is on the date, not on the count: a count beyond it from either epoch stops at
    // the same date, so that a date read with one family's epoch and written with the other's
    // reads back as itself.
    constexpr double kLimitMs = 1e17;  // far beyond any real date, well inside qint64
    double ms = RoundHalfEven(seconds * 1000.0);
    if (std::isnan(ms))
        ms = 0.0;
    ms += static_cast<double>(base.toMSecsSinceEpoch());
    if (ms > kLimitMs)
        ms = kLimitMs;
    if (ms < -kLimitMs)
        ms = -kLimitMs;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

}  // namespace

QDateTime ParseInstDateTime(const QString& text, InstrumentType typeCode)
{
    const qsizetype p1 = text.indexOf(QLatin1Char('/'));
    const qsizetype p2 = p1 < 0 ? -1 : text.indexOf(QLatin1Char('/'), p1 + 1);
    // Positions below are 0-based: the month starts up to two characters before the first "/".
    if (p1 >= 1 && p2 > p1 + 1) {
        const QStringView v(text);
        const int month = FirstInteger(v.mid(p1 >= 2 ? p1 - 2 : p1 - 1));
        const int day = FirstInteger(v.mid(p1 + 1));
        int year = FirstInteger(v.mid(p2 + 1));
        if (year < 70)
            year += 2000;
        else if (year <= 198)
            year += 1900;
        const QDate date(year, month, day);
        if (!date.isValid())
            return QDateTime();
        QTime time(0, 0);
        const qsizetype q1 = text.indexOf(QLatin1Char(':'));
        if (q1 >= 0) {
            const qsizetype q2 = text.indexOf(QLatin1Char(':'), q1 + 1);
            // The hour is read from two places before the ":". A single-digit hour at the
            // text's start ("9:05") is still that hour, not midnight; a ":" with nothing before
            // it leaves the hour 0 rather than taking the minute for it.
            const int hour = q1 >= 1 ? FirstInteger(v.mid(q1 >= 2 ? q1 - 2 : 0)) : 0;
            const int minute = FirstInteger(v.mid(q1 + 1));
            const int second = q2 >= 0 ? FirstInteger(v.mid(q2 + 1)) : 0;
            const QTime t(hour, minute, second);
            if (t.isValid())
                time = t;
        }
        return QDateTime(date, time, Qt::UTC);
    }
    const double seconds = Val(TextFromFirstNumber(text));
    return addSeconds(yearStart(IsBrillon(typeCode) ? 1970 : 1980), seconds);
}

QDateTime YearSecondsToDate(double seconds, int year)
{
    return addSeconds(yearStart(year), seconds);
}

int32_t DateToYearSeconds(const QDateTime& d, int year)
{
    if (!d.isValid())
        return 0;
    const qint64 ms = yearStart(year).msecsTo(d);
    return RoundToInt32(static_cast<double>(ms) / 1000.0);
}

// ---- Numbers inside lines ----------------------------------------------------------------

QString TextFromFirstNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && !isAsciiDigit(text[i].unicode()))
        ++i;
    if (i == text.size())
        return QString();
    if (i > 0 && text[i - 1] == QLatin1Char('.'))
        --i;
    if (i > 0 && text[i - 1] == QLatin1Char('-'))
        --i;
    return text.mid(i);
}

int16_t FirstInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && !isAsciiDigit(text[i].unicode()))
        ++i;
    int value = 0;
    for (; i < text.size() && isAsciiDigit(text[i].unicode()); ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > 32767)
            value = 32767;  // keep scanning the run but saturate
    }
    return static_cast<int16_t>(value);
}

bool IsNumericLine(QStringView line)
{
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (isAsciiDigit(u))
            return true;
        if (u != u'-' && u != u'+' && u != u'.')
            return false;
    }
    return false;
}

double FirstNumberInLine(const QString& line)
{
    const QString t = TextFromFirstNumber(line);
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    return Val(blank < 0 ? QStringView(t) : QStringView(t).left(blank));
}

double LastNumberInLine(const QString& line)
{
    const qsizetype blank = line.lastIndexOf(QLatin1Char(' '));
    if (blank <= 0 || blank == line.size() - 1)
        return Val(line);
    return Val(QStringView(line).mid(blank + 1));
}

bool IsNumericText(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    for (qsizetype i = b; i < e; ++i) {
        const char16_t u = text[i].unicode();
        if (!isAsciiDigit(u) && u != u'+' && u != u'-' && u != u'e' && u != u'E' && u != u'.')
            return false;
    }
    return true;
}

bool IsDigit(QStringView text)
{
    return !text.isEmpty() && isAsciiDigit(text[0].unicode());
}

QString TextInParentheses(const QString& text)
{
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open + 2)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

}  // namespace qm
