/*
 * Builds the text of raw, processed and decimal raw-count files and appends it to a string the
 * caller owns. Headers are put together as QString and encoded to Windows-1252 in one step, while
 * records are written straight as bytes. Numbers in records go through one pair of writers, single
 * and double precision, which drop the zero before the point and write a failure text for values
 * that are not finite. Headings and records are made by separate functions, so a column changed in
 * one must be changed in the other. WriteCsvRecord also carries decoder state from line to line,
 * so lines must be given in file order.
 */
#include "datafiles/DataFileFormats.h"

#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "calibration/ProcessingParams.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFileText.h"
#include "foundation/Conversions.h"
#include "foundation/Settings.h"

#include <QLocale>

#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace qm {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The longest 64-bit value takes 20 characters with its sign, so the buffer cannot run out and the
// error code is not looked at.
void appendInteger(std::string& out, long long v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendLine(QString& text, const QString& line)
{
    text += line;
    text += QLatin1String("\r\n");
}

// The same text that writeSingle and writeDouble put in a data line, so a failed value looks alike
// in header and data.
QString failureQText()
{
    return QString::fromLatin1(kFailureText.data(), static_cast<qsizetype>(kFailureText.size()));
}

// A header value is a plain number like every other number in the file.
QString headerNumber(double v)
{
    return std::isfinite(v) ? NumberToInvariantText(v) : failureQText();
}

// Takes a float so that the value is not widened first: 0.1f as a double would read 0.10000000149.
QString headerSingle(float v)
{
    return std::isfinite(v) ? SingleToInvariantText(v) : failureQText();
}

QString userHeaderBlock()
{
    QString text;
    const QString user = GetSetting(QStringLiteral("App"), QStringLiteral("UserHeader"), QString());
    // With an empty setting the section heading is left out as well.
    if (!user.isEmpty()) {
        appendLine(text, QStringLiteral("[UserHeader]"));
        appendLine(text, user);
    }
    return text;
}

QString firstHeaderLines(const QDateTime& now)
{
    QString text = userHeaderBlock();
    appendLine(text, QStringLiteral("[Header]"));
    appendLine(text, QStringLiteral("QuillmarkVersion=") + QLatin1String(kProgramVersion));
    appendLine(text, QStringLiteral("CreationDate=") + CreationDateText(now));
    return text;
}

// A channel the calibration lacks gives an empty name instead of ending the header.
// appendColumnHeadings relies on this, since it asks for channels 0 to 2 whatever the type.
QString channelName(const CalibrationDataClass& cal, int ch)
{
    try {
        return cal.name(ch);
    } catch (const CalibrationIndexError&) {
        return QString();
    }
}

void appendSigmaSection(QString& text, InstrumentType type)
{
    const SigmaParamsType& p = SigmaParams;
    // An Osprey gets the long parameter set when cUseBR is on and only p when it is off. Types
    // outside both branches get no section at all.
    if (IsBrillon(type) || (type == TypeOsprey && p.cUseBR)) {
        appendLine(text, QStringLiteral("[SigmaParams]"));
        appendLine(text, QStringLiteral("ad400=") + headerNumber(p.ad400));
        // kValueFromFile is a marker and not a number to print; when it is set, the file name is
        // written in place of the value.
        if (p.aStar.Value != kValueFromFile)
            appendLine(text, QStringLiteral("aStarValue=") + headerNumber(p.aStar.Value));
        else
            appendLine(text, QStringLiteral("aStarFile=") + p.aStar.FileName);
        appendLine(text, QStringLiteral("awFile=Quillmark.exe"));
        if (p.bTilde.Value != kValueFromFile)
            appendLine(text, QStringLiteral("bbTildeValue=") + headerNumber(p.bTilde.Value));
        else
            appendLine(text, QStringLiteral("bbTildeFile=") + p.bTilde.FileName);
        appendLine(text, QStringLiteral("C=") + headerNumber(p.C));
        appendLine(text, QStringLiteral("gammad=") + headerNumber(p.gammad));
        appendLine(text, QStringLiteral("gammay=") + headerNumber(p.gammay));
    } else if (type == TypeOsprey) {
        appendLine(text, QStringLiteral("[SigmaParams]"));
        appendLine(text, QStringLiteral("p=") + headerNumber(p.p));
    }
}

void appendBbSection(QString& text)
{
    const BbPrefsType& b = BbPrefs;
    appendLine(text, QStringLiteral("[bbParams]"));
    // The first flag that is set wins, and with none set the value after the equals sign stays
    // empty.
    QString model;
    if (b.MorelFresh)
        model = QStringLiteral("MorelFresh");
    else if (b.MorelSalt)
        model = QStringLiteral("MorelSalt");
    else if (b.OrvikRecommended)
        model = QStringLiteral("OrvikRecommended");
    else if (b.CustomPure)
        model = QStringLiteral("Custom");
    appendLine(text, QStringLiteral("PureWaterModel=") + model);
    appendLine(text, QStringLiteral("bb0=") + headerSingle(b.bb0));
    appendLine(text, QStringLiteral("beta0=") + headerSingle(b.beta0));
    appendLine(text, QStringLiteral("lambda0=") + headerSingle(b.lambda0));
    appendLine(text, QStringLiteral("gammaLambda=") + headerSingle(b.gammaLambda));
    if (b.useCalFileChi)
        appendLine(text, QStringLiteral("chi=FromCalFile"));
    else
        appendLine(text, QStringLiteral("chi=") + headerSingle(b.chi));
}

// The order here must match WriteDatRecord. For a Brillon type with channels a and b and no beta
// the line is Time,Depth,a,b,auncorr,buncorr.
void appendColumnHeadings(QString& text, const CalibrationDataClass& cal, InstrumentType type)
{
    const bool beta = BbPrefs.IncludeBetaInDatFiles;
    const QString n0 = channelName(cal, 0);
    const QString n1 = channelName(cal, 1);
    const QString n2 = channelName(cal, 2);
    QString line = QStringLiteral("Time,Depth");
    if (IsBrillon(type)) {
        const int n = ChannelCount(type);
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << channelName(cal, i);
        for (const QString& name : names)
            line += QLatin1Char(',') + name;
        for (const QString& name : names)
            line += QLatin1Char(',') + name + QStringLiteral("uncorr");
        if (beta) {
            for (const QString& name : names)
                line += QStringLiteral(",beta") + name;
            for (const QString& name : names)
                line += QStringLiteral(",beta") + name + QStringLiteral("uncorr");
        }
        appendLine(text, line);
    } else if (type == TypeMerlin) {
        // Name 2 comes before name 1 because the record writes K before aCorrected.
        line += QLatin1Char(',') + n0 + QLatin1Char(',') + n0 + QStringLiteral("u,") + n2 + QLatin1Char(',') + n1;
        if (beta)
            line += QStringLiteral(",beta") + n0 + QStringLiteral(",beta") + n0 + QStringLiteral("u,");
        appendLine(text, line);
    } else if (type == TypeOsprey) {
        line += QLatin1Char(',') + n0 + QLatin1Char(',') + n0 + QStringLiteral("u,") + n1;
        appendLine(text, line);
        // The beta names go on a second line that begins with a comma, and without beta that line
        // is still written, empty. The section therefore has two lines either way.
        appendLine(text, beta ? QStringLiteral(",beta") + n0 + QStringLiteral(",beta") + n0 + QStringLiteral("u,")
                              : QString());
    } else if (type == TypeHarrier2) {
        line += QLatin1Char(',') + n0 + QLatin1Char(',') + n1 + QStringLiteral(",IntT");
        appendLine(text, line);
        // Harrier2 also has a second heading line, and it is always empty.
        appendLine(text, QString());
    } else {
        appendLine(text, line);
    }
}

void appendText(std::string& out, const QString& text)
{
    const QByteArray bytes = EncodeWindows1252(text);
    out.append(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Halves go to the even digit: 0.125 becomes 12.5, then 12, then 0.12. A value that is not finite
// passes through, so writeSingle can still mark it as failed.
double roundTo2(double v)
{
    if (!std::isfinite(v))
        return v;
    return RoundHalfEven(v * 100.0) / 100.0;
}

bool startsWith(std::string_view line, char a, char b)
{
    return line.size() >= 2 && line[0] == a && line[1] == b;
}

} // namespace

// ---- Written items ------------------------------------------------------------------------

namespace {

// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "00" to "99", so that digits are written two at a time.
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// The most a single-precision item takes: "-1.234568E-05" and room to spare.
constexpr int kSingleMax = 16;
// The most a double-precision item takes: to_chars' 15 significant digits with sign and exponent.
constexpr int kDoubleMax = 32;

// v must be below 100; 7 copies the two characters at offset 14, "07".
inline void putPair(char* p, uint32_t v)
{
    std::memcpy(p, kDigitPairs + 2 * v, 2);
}

// Puts the lowest byte of the word first in memory on any byte order. All 8 bytes are written
// however few of them count, so the buffer needs slack and the caller moves on by the real length.
inline void storeWord(char* p, uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            p[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
    }
}

// The eight decimal digits of v (below 10^8) as numbers 0-9 in the bytes of one word, the most
// significant in the lowest byte, computed a lane at a time: two halves of four digits, then
// four pairs, then eight digits.
inline uint64_t digitsOf(uint32_t v)
{
    // For 12345678 the two 32-bit lanes hold 1234 and 5678.
    uint64_t x = (v / 10000u) | (static_cast<uint64_t>(v % 10000u) << 32);
    // Multiplying by 10486 and shifting by 20 divides by 100 for values up to 9999, and the mask
    // removes bits that came down from the upper lane. 1234 gives 12, and the next line puts the
    // remainder 34 beside it.
    uint64_t q = ((x * 10486u) >> 20) & 0x0000007F0000007Full;
    x = ((x - q * 100u) << 16) | q;
    // The same step with 103 / 1024 for a tenth, exact for pairs up to 99: 78 * 103 = 8034,
    // shifted by 10 gives 7, remainder 8.
    q = ((x * 103u) >> 10) & 0x000F000F000F000Full;
    x = ((x - q * 10u) << 8) | q;
    return x;
}

// to_chars gives "0.5", "-0.25", "1.5e-05"; the files carry ".5", "-.25", "1.5E-05". Rewrites
// [first, last) in place and returns the new end.
char* tidyNumberText(char* first, char* last)
{
    if (last - first == 2 && first[0] == '-' && first[1] == '0') { // negative zero
        first[0] = '0';
        return first + 1;
    }
    char* p = first;
    if (*p == '-')
        ++p;
    // Works after the sign, so "-0.25" becomes "-.25". A lone "0" has no point after it and stays.
    if (last - p >= 2 && p[0] == '0' && p[1] == '.') {
        std::memmove(p, p + 1, static_cast<size_t>(last - p - 1));
        --last;
    }
    for (char* q = p; q != last; ++q) {
        if (*q == 'e')
            *q = 'E';
    }
    return last;
}

// room for kSingleMax + 16 characters at p is needed; that is more than 7 digits with sign, point
// and exponent can take, so the result code is not tested.
char* writeSingleExact(char* p, float f)
{
    const auto r = std::to_chars(p, p + kSingleMax + 16, f, std::chars_format::general, 7);
    return tidyNumberText(p, r.ptr);
}

// The single-precision value to 7 significant digits without the general-purpose formatter,
// which would dominate the cost of a data line. Scaling by an exact power of ten in double
// precision leaves an error far below the rounding step, so the rounded digits are exact except
// next to a tie; those values, and the extremes of the range, return nullptr and take the exact
// path. Writes at p and returns the end.
char* writeSingleFast(char* p, float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    // Masking off the sign makes both zeros print as "0", as tidyNumberText does.
    if ((bits & 0x7FFFFFFFu) == 0) {
        *p = '0';
        return p + 1;
    }
    const int biased = static_cast<int>((bits >> 23) & 0xFF);
    if (biased == 0)
        return nullptr; // subnormal
    const double x = std::fabs(static_cast<double>(f));
    // x lies in [2^b, 2^(b+1)); floor(b log10 2) is the decimal exponent or one below it.
    const int b = biased - 127;
    // 78913 / 2^18 is close to log10 of 2, and the shift rounds down for negative b too. For 12, b
    // is 3 and e comes out as 0, one too low.
    int e = (b * 78913) >> 18;
    // k is the power of ten that brings x to seven digits before the point. It must stay within
    // kExactPow10; 1e-20 would need k = 27 and takes the exact path.
    const int k = 6 - e;
    if (k < -21 || k > 22)
        return nullptr;
    // Negative powers of ten are not exact in binary, so a large x is divided by the positive
    // power instead.
    double y = k >= 0 ? x * kExactPow10[k] : x / kExactPow10[-k];
    // One digit too many when the estimate was one low: a tenth more, without a branch that
    // the data would make unpredictable. The extra rounding stays far below the tie margin.
    const bool over = y >= 1e7;
    // For 12, y is 12000000, so e becomes 1 and y becomes 1200000.
    e += over;
    y *= over ? 0.1 : 1.0;
    // Guards the rule that exactly seven digits come out; a y just under a million is allowed if
    // it rounds up to 1000000.
    if (y < 999999.5 || y >= 1e7)
        return nullptr;
    // Rounded to the nearest whole number in one step; a value within a millionth of a tie
    // is left to the exact path.
    const double nearest = std::nearbyint(y);
    if (std::fabs(y - nearest) > 0.5 - 1e-6)
        return nullptr; // a tie or next to one
    auto digits = static_cast<uint32_t>(nearest);
    // Rounding can reach an eighth digit: 9999999.7 becomes 10000000, which is written as 1000000
    // with e one higher.
    const bool carry = digits >= 10000000u;
    digits = carry ? 1000000u : digits;
    e += carry;
    // The seven digits as characters in one word, the first in the lowest byte, and how many
    // remain without the trailing zeros.
    const uint64_t digitBytes = digitsOf(digits) >> 8;
    // The shift above dropped the leading zero of the eight digits, so the top byte is empty.
    // Trailing zero digits are empty bytes next to it: 1500000 leaves 1 and 5, and nd is 2. The
    // first digit is never 0, so nd is at least 1.
    const int nd = 8 - std::countl_zero(digitBytes) / 8;
    const uint64_t text = digitBytes | 0x0030303030303030ull;
    *p = '-';
    // The minus is always stored, but p moves past it only when the sign bit is set; otherwise the
    // first digit overwrites it.
    p += bits >> 31;
    // These are the limits at which the general format with 7 digits changes to an exponent, so
    // both paths choose the same form.
    if (e < -4 || e >= 7) {
        *p++ = static_cast<char>(text & 0xFF);
        if (nd > 1) {
            *p = '.';
            storeWord(p + 1, text >> 8);
            // The point plus nd - 1 digits make nd characters: 1.5E-05 adds ".5" here.
            p += nd;
        }
        const int ae = e < 0 ? -e : e;
        p[0] = 'E';
        p[1] = e < 0 ? '-' : '+';
        putPair(p + 2, static_cast<uint32_t>(ae));
        return p + 4;
    }
    if (e >= 0) {
        // The digits are stored whole, then the point and the fraction overwrite what follows the
        // integer part. For 1.5, e is 0 and one digit stays in front. For 1200, nd is 2 but four
        // digits are kept, since those zeros are part of the number.
        const int intDigits = e + 1;
        storeWord(p, text);
        p += intDigits;
        if (nd > intDigits) {
            *p = '.';
            storeWord(p + 1, text >> (8 * intDigits));
            p += 1 + (nd - intDigits);
        }
        return p;
    }
    // 0.0001 <= x < 1: a point, the zeros after it, the digits.
    std::memcpy(p, ".000", 4);
    // Keeps the point and -e - 1 zeros. For 0.00125, e is -3, so ".00" stays and "125" follows.
    p += -e;
    storeWord(p, text);
    return p + nd;
}

// One single-precision item at p; room for kSingleMax characters (plus the slack of the copies
// above, which stay within 2 * kSingleMax) is the caller's.
inline char* writeSingle(char* p, double value)
{
    // The range is tested in double precision before the cast, because a larger value has no
    // finite float to become.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) {
        std::memcpy(p, kFailureText.data(), kFailureText.size());
        return p + kFailureText.size();
    }
    const float f = static_cast<float>(value);
    char* end = writeSingleFast(p, f);
    return end ? end : writeSingleExact(p, f);
}

// Fifteen digits leave out the noise of binary fractions: 0.1 + 0.2 is written as ".3". Times use
// this writer because single precision would lose hundredths in a long record.
inline char* writeDouble(char* p, double value)
{
    if (!std::isfinite(value)) {
        std::memcpy(p, kFailureText.data(), kFailureText.size());
        return p + kFailureText.size();
    }
    const auto r = std::to_chars(p, p + kDoubleMax + 8, value, std::chars_format::general, 15);
    return tidyNumberText(p, r.ptr);
}

} // namespace

// Always takes the general formatter. It expects a finite value, since the failure text is added
// only in writeSingle.
void AppendWrittenSingleExact(std::string& out, float f)
{
    char buf[2 * kSingleMax + 16];
    out.append(buf, writeSingleExact(buf, f));
}

void AppendWrittenSingle(std::string& out, double value)
{
    // Larger than any item, because storeWord may write up to 8 bytes from a position near the end
    // of the number.
    char buf[2 * kSingleMax + 16];
    out.append(buf, writeSingle(buf, value));
}

void AppendWrittenDouble(std::string& out, double value)
{
    char buf[kDoubleMax + 16];
    out.append(buf, writeDouble(buf, value));
}

std::string WrittenSingleText(double value)
{
    std::string s;
    AppendWrittenSingle(s, value);
    return s;
}

std::string WrittenDoubleText(double value)
{
    std::string s;
    AppendWrittenDouble(s, value);
    return s;
}

QChar LocaleDateSeparator()
{
    // Takes the first slash, point or hyphen in the system's short date format, so a pattern such
    // as dd.MM.yyyy gives a point. A format with none of them falls back to the slash.
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        if (c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-'))
            return c;
    }
    return QLatin1Char('/');
}

// Only the separator follows the system; the order is always month, day, two-digit year. The fifth
// day of the third month begins "03.05." where the separator is a point.
QString CreationDateText(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const QChar sep = LocaleDateSeparator();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(d.month()) + sep + two(d.day()) + sep + two(d.year() % 100) + QLatin1Char(' ') + two(t.hour())
        + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second());
}

// ---- Raw file ----------------------------------------------------------------------------

void WriteRawHeader(std::string& out, const RawHeaderInfo& info, const QDateTime& now)
{
    const QString typeName = InstTypeName(info.instType);
    QString text = firstHeaderLines(now);
    appendLine(text, QStringLiteral("FileType=") + info.fileKind);
    appendLine(text, QStringLiteral("DeviceType=") + typeName);
    appendLine(text, QStringLiteral("DataSource=") + info.dataSource);
    // Without a calibration file the type name stands in, so the line never has an empty value for
    // want of a file.
    appendLine(text, QStringLiteral("CalSource=") + (info.calSourceFile.isEmpty() ? typeName : info.calSourceFile));
    appendLine(text, QStringLiteral("Serial=") + info.serial);
    appendLine(text, QStringLiteral("Config=") + info.config);
    appendLine(text, QStringLiteral("[EndHeader]"));
    appendText(out, text);
}

// ---- Processed data file -----------------------------------------------------------------

void WriteDatHeader(std::string& out, const CalibrationDataClass& cal, const QString& dataSource,
                    const QDateTime& now)
{
    const InstrumentType type = cal.DeviceType;
    const QString typeName = InstTypeName(type);
    QString text = firstHeaderLines(now);
    appendLine(text, QStringLiteral("FileType=dat"));
    appendLine(text, QStringLiteral("DeviceType=") + typeName);
    appendLine(text, QStringLiteral("DataSource=") + (dataSource.isEmpty() ? typeName : dataSource));
    const QString source = cal.SourceFile();
    appendLine(text, QStringLiteral("CalSource=") + (source.isEmpty() ? typeName : source));
    appendLine(text, QStringLiteral("Serial=") + cal.SerialNum);
    appendLine(text, QStringLiteral("Config=") + cal.ConfigNum);
    appendSigmaSection(text, type);
    // Only channel 0 is asked, and a calibration without that channel is written as False.
    bool expFit = false;
    try {
        expFit = cal.UseSigmaExp(0);
    } catch (const CalibrationIndexError&) {
    }
    appendLine(text, QStringLiteral("ExponentialFit=") + (expFit ? QStringLiteral("True") : QStringLiteral("False")));
    // Types without channels have no backscatter columns to describe, so the section is left out.
    if (ChannelCount(type) > 0)
        appendBbSection(text);
    appendLine(text, QStringLiteral("[Channels]"));
    const int named = NamedChannelCount(type);
    for (int i = 0; i < named; ++i)
        appendLine(text, Quoted(channelName(cal, i)));
    appendLine(text, QStringLiteral("[ColumnHeadings]"));
    appendColumnHeadings(text, cal, type);
    // Must stay the last line of the header, because records are appended straight after it.
    appendLine(text, QStringLiteral("[Data]"));
    appendText(out, text);
}

void WriteDatRecord(std::string& out, const CalibratedSample& s, InstrumentType type)
{
    // Reads the same preference as the headings do. A caller of the overload below must pass the
    // value that was in force when WriteDatHeader ran, or the columns will not fit their names.
    WriteDatRecord(out, s, type, BbPrefs.IncludeBetaInDatFiles);
}

void WriteDatRecord(std::string& out, const CalibratedSample& s, InstrumentType type, bool beta)
{
    // The line is put together in one piece and appended once.
    char line[kDoubleMax + 16 + (4 * kSampleChannels + 8) * (kSingleMax + 1) + 2 * kSingleMax + 16];
    // The buffer is sized for the time, four full channel groups and eight further items, plus the
    // slack storeWord needs. Nothing checks the bounds while writing, so new columns must fit that
    // sum.
    char* p = writeDouble(line, s.SampleTime);
    *p++ = ',';
    p = writeSingle(p, s.Depth);
    if (IsBrillon(type)) {
        // Every item, the last one included, is followed by a comma.
        *p++ = ',';
        // Limits the loop to the arrays in the sample, whatever count the type reports.
        const int n = std::min<int>(ChannelCount(type), kSampleChannels);
        auto column = [&](const std::array<double, kSampleChannels>& values) {
            for (int i = 0; i < n; ++i) {
                p = writeSingle(p, values[static_cast<size_t>(i)]);
                *p++ = ',';
            }
        };
        column(s.bb);
        column(s.bbUncorr);
        if (beta) {
            column(s.beta);
            column(s.betaUncorr);
        }
    } else {
        // Here the comma goes before each item, so these lines end without one, unlike those of
        // the Brillon branch.
        auto next = [&](double v) {
            *p++ = ',';
            p = writeSingle(p, v);
        };
        switch (type) {
        case TypeMerlin:
            next(s.bb[0]);
            next(s.bbUncorr[0]);
            // K stands under the name of channel 2 and aCorrected under that of channel 1.
            next(s.K);
            next(s.aCorrected);
            if (beta) {
                next(s.beta[0]);
                next(s.betaUncorr[0]);
            }
            break;
        case TypeOsprey:
            next(s.bb[0]);
            next(s.bbUncorr[0]);
            next(s.Atten[0]);
            if (beta) {
                next(s.beta[0]);
                next(s.betaUncorr[0]);
            }
            break;
        case TypeHarrier2:
            next(s.Atten[0]);
            next(s.Atten[1]);
            next(s.Temperature);
            break;
        default:
            // A type without channels has no columns beyond time and depth.
            break;
        }
    }
    p[0] = '\r';
    p[1] = '\n';
    out.append(line, static_cast<size_t>(p + 2 - line));
}

// ---- Decimal raw-count file --------------------------------------------------------------

void WriteCsvHeadings(std::string& out, InstrumentType type, bool hk)
{
    // Must match WriteCsvRecord column for column. Two Brillon channels without housekeeping give
    // Time,Pressure,Snorm1,Snorm2,Gain1,Gain2,Temp,Error; housekeeping adds three columns after
    // each Snorm, the Bgnd group after the gains and four voltages after Temp.
    std::string line;
    if (IsBrillon(type)) {
        const int n = ChannelCount(type);
        line = "Time,Pressure,";
        for (int i = 1; i <= n; ++i) {
            const std::string k = std::to_string(i);
            line += "Snorm" + k + ",";
            if (hk)
                line += "SigOff" + k + ",Ref" + k + ",RefOff" + k + ",";
        }
        for (int i = 1; i <= n; ++i)
            line += "Gain" + std::to_string(i) + ",";
        if (hk) {
            for (int i = 1; i <= n; ++i)
                line += "Bgnd" + std::to_string(i) + ",";
        }
        line += "Temp,";
        if (hk)
            line += "VSupA,VSubB,VBack,VAux,";
        line += "Error";
        line += kLineEnd;
    } else if (IsRaptor(type)) {
        line = "Time,Beta,Gain,Trans,Pressure,";
        line += hk ? "Temp,Voltage,LEDDrive,BBgnd,TBgnd,Temp2,Temp3" : "Temp";
        line += kLineEnd;
    } else {
        // Nothing but the time column is known for these types; the line is ended all the same,
        // so that the file is a complete text file.
        line = "Time,";
        line += kLineEnd;
    }
    out += line;
}

// Decodes one line by its leading characters and appends a row for D, T, A and C packets. True
// means that the line was taken as a record or as housekeeping, not that text was added: an H
// packet only updates state.
bool WriteCsvRecord(std::string& out, std::string_view line, InstrumentType type, bool hk, ConversionSample& state)
{
    RawSample& raw = state.raw;
    // A reference into state, so the housekeeping columns of a D or T line show what the latest H
    // packet left there. Before the first one they show the initial values.
    const HousekeepingSample& h = state.housekeeping;
    auto sep = [&] { out.push_back(','); };
    // 12 seconds and 34 hundredths are written as 12.34.
    auto time = [&] { AppendWrittenDouble(out, raw.Seconds + raw.Hundredths / 100.0); };

    if (startsWith(line, '*', 'D') || startsWith(line, '*', 'T')) {
        // Tested before decoding, so a damaged packet changes neither the output nor the values
        // kept from earlier lines.
        if (!VerifyPacketChecksum(line))
            return false;
        DecodeHexPacketDT(line, raw);
        time();
        sep();
        AppendWrittenSingle(out, raw.Pressure);
        const int n = std::min<int>(ChannelCount(type), kSampleChannels);
        for (int i = 0; i < n; ++i) {
            const auto c = static_cast<size_t>(i);
            sep();
            appendInteger(out, raw.Norm[c]);
            if (hk) {
                sep();
                appendInteger(out, h.Channels[c].Word1);
                sep();
                appendInteger(out, h.Channels[c].Word2);
                sep();
                appendInteger(out, h.Channels[c].Word3);
            }
        }
        // Gains follow after all channels and are not mixed in with each one, as the headings have
        // it.
        for (int i = 0; i < n; ++i) {
            sep();
            appendInteger(out, raw.Gain[static_cast<size_t>(i)]);
        }
        if (hk) {
            for (int i = 0; i < n; ++i) {
                sep();
                appendInteger(out, h.Channels[static_cast<size_t>(i)].SignedByte);
            }
        }
        sep();
        AppendWrittenSingle(out, raw.Temperature);
        if (hk) {
            for (float v : {h.Hk1, h.Hk2, h.Hk3, h.Hk4}) {
                sep();
                AppendWrittenSingle(out, v);
            }
        }
        sep();
        appendInteger(out, raw.TailCode);
        out.append(kLineEnd);
        return true;
    }
    if (startsWith(line, '*', 'A') || startsWith(line, '*', 'C')) {
        if (!VerifyPacketChecksum(line))
            return false;
        DecodeHexPacketAC(line, raw);
        time();
        sep();
        // SigF[0] is the Beta column and TrCounts the Trans column of the Raptor headings.
        AppendWrittenSingle(out, raw.SigF[0]);
        sep();
        appendInteger(out, raw.Gain[0]);
        sep();
        appendInteger(out, raw.TrCounts);
        sep();
        AppendWrittenSingle(out, raw.Pressure);
        sep();
        if (!hk) {
            AppendWrittenSingle(out, raw.Temperature);
        } else {
            // With housekeeping the temperatures and the LED drive are cut to two decimals, so
            // 21.4567 reads 21.46; without it the temperature keeps its seven digits.
            AppendWrittenSingle(out, roundTo2(raw.Temperature));
            sep();
            AppendWrittenSingle(out, raw.Voltage);
            sep();
            AppendWrittenSingle(out, roundTo2(raw.AuxValue1));
            sep();
            // ChannelCode[0] and AuxCode fill BBgnd and TBgnd as whole numbers.
            appendInteger(out, raw.ChannelCode[0]);
            sep();
            appendInteger(out, raw.AuxCode);
            sep();
            AppendWrittenSingle(out, roundTo2(raw.AuxValue2));
            sep();
            AppendWrittenSingle(out, roundTo2(raw.AuxValue3));
        }
        out.append(kLineEnd);
        return true;
    }
    if (startsWith(line, '*', 'H')) {
        if (!VerifyPacketChecksum(line))
            return false;
        DecodeHexPacketH(line, state.housekeeping);
        return true;
    }
    if (startsWith(line, '*', 'I')) {
        if (VerifyPacketChecksum(line))
            DecodeHexPacketI(line, raw);
        return false;
    }
    // Lines that begin with a digit are taken as comma-separated data for the Raptor family alone;
    // for other types they fall through to false.
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && IsRaptor(type)) {
        DecodeCommaPacket(line, raw);
        raw.TypeCode = type;
        return true;
    }
    return false;
}

} // namespace qm
