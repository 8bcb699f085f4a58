#include "calibration/CalibrationFile.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFileText.h"
#include "calibration/CalibrationImage.h"
#include "foundation/PathUtils.h"
#include "foundation/Conversions.h"
#include "foundation/OperatorText.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/CommonSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_map>

namespace qm {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

enum class ChannelKind { Scattering, Attenuation };

struct Target {
    CalibrationDataClass& cal;
    int c;               // channel index the section names (may be outside 0-12)
    ChannelKind kind;
    const QString& heading;
    const QString& value;
};

// Every conversion refuses what the member cannot hold, so the member keeps its value.
bool toDouble(const QString& text, double& out)
{
    const double v = Val(text);
    if (!std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool toSingle(const QString& text, float& out)
{
    const double v = Val(text);
    if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX))
        return false;
    out = static_cast<float>(v);
    return true;
}

bool toWhole(const QString& text, double lo, double hi, double& out)
{
    const double r = RoundHalfEven(Val(text));
    if (!(r >= lo && r <= hi))
        return false;
    out = r;
    return true;
}

bool toInteger(const QString& text, int& out)
{
    double r = 0;
    if (!toWhole(text, -32768.0, 32767.0, r))
        return false;
    out = static_cast<int>(r);
    return true;
}

bool toLong(const QString& text, int32_t& out)
{
    double r = 0;
    if (!toWhole(text, -2147483648.0, 2147483647.0, r))
        return false;
    out = static_cast<int32_t>(r);
    return true;
}

using Apply = std::function<void(const Target&)>;
template <typename T>
using Convert = bool (*)(const QString&, T&);

// A value of the section's channel.
template <typename T>
Apply channelKey(void (CalibrationDataClass::*set)(int, T), Convert<T> convert)
{
    return [set, convert](const Target& t) {
        T v{};
        if (convert(t.value, v))
            (t.cal.*set)(t.c, v);
    };
}

// One element of an indexed value of the section's channel.
template <typename T>
Apply indexedKey(void (CalibrationDataClass::*set)(int, int, T), int i, Convert<T> convert)
{
    return [set, i, convert](const Target& t) {
        T v{};
        if (convert(t.value, v))
            (t.cal.*set)(t.c, i, v);
    };
}

// An instrument-level value.
template <typename T>
Apply memberKey(T CalibrationDataClass::*member, Convert<T> convert)
{
    return [member, convert](const Target& t) {
        T v{};
        if (convert(t.value, v))
            t.cal.*member = v;
    };
}

// A channel link names one of the thirteen channels or none; anything else would leave a link
// that every later derivation trips over.
Apply linkKey(void (CalibrationDataClass::*set)(int, int))
{
    return [set](const Target& t) {
        int v = 0;
        if (toInteger(t.value, v) && v >= 0 && v <= CalibrationDataClass::kChannels)
            (t.cal.*set)(t.c, v);
    };
}

void applySerial(const Target& t)
{
    t.cal.SerialNum = t.value;
    static const struct {
        const char* code;
        int type;
    } codes[] = {{"BR", TypeBrillon6}, {"R4", TypeBrillon4}, {"R2", TypeBrillon2},
                 {"MR", TypeMerlin},   {"OY", TypeOsprey},   {"HV", TypeHarrier2}};
    for (const auto& code : codes) {
        if (t.value.contains(QLatin1String(code.code)))
            t.cal.DeviceType = code.type;
    }
}

void applyCalTime(const Target& t)
{
    const QDateTime d = ParseInstDateTime(t.value, t.cal.DeviceType);
    if (d.isValid())
        t.cal.CalTime = d;
}

void applyCalTemp(const Target& t)
{
    float v = 0;
    if (!toSingle(t.value, v))
        return;
    if (t.heading == QLatin1String("General") || t.heading == QLatin1String("Scattering"))
        t.cal.bCalTemp = v;
    else if (t.heading == QLatin1String("Attenuation"))
        t.cal.setKCalTemp(0, v);
}

void applyLambda(const Target& t)
{
    int v = 0;
    if (!toInteger(t.value, v))
        return;
    if (t.kind == ChannelKind::Scattering) {
        t.cal.setLambda(t.c, v);
        return;
    }
    SkipFailedStep([&] { t.cal.setKLambda(t.c, v); });
    SkipFailedStep([&] { t.cal.setLambda(1, v); });
    SkipFailedStep([&] { t.cal.setLambda(2, v); });
}

void applyDeltaLambda(const Target& t)
{
    int v = 0;
    if (!toInteger(t.value, v))
        return;
    if (t.kind == ChannelKind::Scattering)
        t.cal.setBDeltaLambda(t.c, v);
    else
        t.cal.setKDeltaLambda(t.c, v);
}

const std::unordered_map<QString, Apply>& keyTable()
{
    static const std::unordered_map<QString, Apply> table = [] {
        using C = CalibrationDataClass;
        std::unordered_map<QString, Apply> m;
        auto add = [&m](const char* key, Apply a) { m.emplace(QString::fromLatin1(key), std::move(a)); };

        // Instrument-level values.
        add("Label", [](const Target& t) { t.cal.Label = t.value; });
        add("DeviceType", [](const Target& t) { t.cal.DeviceType = TypeFromName(t.value); });
        add("Serial", applySerial);
        add("Config", [](const Target& t) { t.cal.ConfigNum = t.value; });
        add("MaxDepth", memberKey(&C::MaxDepth, toSingle));
        add("DepthCal", memberKey(&C::DepthCal, toSingle));
        add("DepthOff", memberKey(&C::DepthOff, toSingle));
        add("CalTime", applyCalTime);
        // Recognised and dropped: a time carried over from the file would outlive the next
        // change and then claim a modification that is not the last one.
        add("ModificationTime", [](const Target&) {});
        add("CalTemp", applyCalTemp);
        add("kp1", memberKey(&C::kp1, toSingle));
        add("kp2", memberKey(&C::kp2, toSingle));
        add("P0", memberKey(&C::P0, toSingle));
        add("TP0", memberKey(&C::TP0, toLong));
        add("kD1", memberKey(&C::kD1, toSingle));
        add("kD2", memberKey(&C::kD2, toSingle));

        // Channel values.
        add("Name", [](const Target& t) { t.cal.setName(t.c, t.value); });
        add("Lambda", applyLambda);
        add("DeltaLambda", applyDeltaLambda);
        for (int g = 1; g <= 5; ++g) {
            const QByteArray n = QByteArray::number(g);
            add(("Gain" + n).constData(), indexedKey(&C::setGain, g, toDouble));
            add(("Offset" + n).constData(), indexedKey(&C::setDarkOffset, g, toInteger));
            add(("NomOffset" + n).constData(), indexedKey(&C::setNomOffset, g, toInteger));
            add(("FlOffset" + n).constData(), indexedKey(&C::setFlOffset, g, toInteger));
        }
        add("Mu", indexedKey(&C::setMu, 0, toDouble));
        add("MuRho", channelKey(&C::setMuRho, toDouble));
        add("Sigma1", indexedKey(&C::setSigma, 0, toDouble));
        add("Sigma2", indexedKey(&C::setSigma, 1, toDouble));
        add("Sigma3", indexedKey(&C::setSigma, 2, toDouble));
        add("SigmaExp", channelKey(&C::setSigmaExp, toDouble));
        add("ROutOff", channelKey(&C::setROutOff, toDouble));
        add("RNominal", channelKey(&C::setRNominal, toDouble));
        add("ChiBb", channelKey(&C::setBeta2bb, toDouble));
        add("Beta2Bb", channelKey(&C::setBeta2bb, toDouble));
        add("Bb2c", channelKey(&C::setBb2c, toDouble));
        add("TempCoeff", channelKey(&C::setBTempCoeff, toDouble));
        for (int j = 0; j <= 5; ++j) {
            const QByteArray n = QByteArray::number(j);
            add(("TempCoeff" + n).constData(), indexedKey(&C::setKTempCoeff, j, toSingle));
            add(("kT" + n).constData(), indexedKey(&C::setKkT, j, toDouble));
            add(("kTauP" + n).constData(), indexedKey(&C::setKkTauP, j, toDouble));
        }
        add("TrNought", channelKey(&C::setTrNought, toLong));
        add("TrPure", channelKey(&C::setTrPure, toLong));
        add("TrAir", channelKey(&C::setTrAir, toLong));
        add("Path", channelKey(&C::setKPath, toSingle));
        add("aPure", channelKey(&C::setAPure, toSingle));
        add("BetaPure", channelKey(&C::setBetaPure, toSingle));
        for (int j = 0; j <= 3; ++j)
            add(("Chi" + QByteArray::number(j)).constData(), indexedKey(&C::setKChi, j, toSingle));
        add("KDepthCoeff0", indexedKey(&C::setKDepthCoeff, 0, toSingle));
        add("KDepthCoeff1", indexedKey(&C::setKDepthCoeff, 1, toSingle));
        add("KDepthThreshold", indexedKey(&C::setKDepthThresh, 0, toLong));
        add("L", channelKey(&C::setKL, toSingle));
        add("S0", channelKey(&C::setKS0, toLong));
        add("R0", channelKey(&C::setKR0, toLong));
        add("P1", indexedKey(&C::setKP, 1, toSingle));
        add("P2", indexedKey(&C::setKP, 2, toSingle));
        add("kTauPX", channelKey(&C::setKkTauPX, toSingle));
        add("Tau0", channelKey(&C::setKTau0, toDouble));
        add("TPW", channelKey(&C::setKTPW, toSingle));
        // Channel links, so that a calibration keeps them through a file.
        add("ChEx", linkKey(&C::setChEx));
        add("ChRep", linkKey(&C::setChRep));
        return m;
    }();
    return table;
}

// The number at the end of a heading ("Channel 12" gives 12); 0 when it ends in no digit.
int trailingNumber(const QString& heading)
{
    qsizetype i = heading.size();
    while (i > 0 && heading[i - 1].isDigit() && heading[i - 1].unicode() < 128)
        --i;
    const qsizetype digits = heading.size() - i;
    if (digits == 0 || digits > 4)
        return digits == 0 ? 0 : -1000; // a number no channel has
    return heading.mid(i).toInt();
}

void channelOfHeading(const QString& heading, int& c, ChannelKind& kind)
{
    kind = ChannelKind::Scattering;
    c = 0;
    if (heading.contains(QLatin1String("Channel"))) {
        c = trailingNumber(heading) - 1;
    } else if (heading.contains(QLatin1String("Scattering"))) {
        c = 0;
    } else if (heading.contains(QLatin1String("Attenuation"))) {
        kind = ChannelKind::Attenuation;
        const double n = RoundHalfEven(Val(QStringView(heading).right(2)) - 1.0);
        c = n < 0 ? 0 : static_cast<int>(n);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

// A text value as the reader will see it again: cut where the reader stops, without a "[" that
// would make the line a heading, and without surrounding blanks.
QString readableText(const char* key, const QString& value)
{
    QString v;
    QString ignoredKey;
    SplitKeyValue(QStringLiteral("=") + value, ignoredKey, v);
    QString heading;
    if (HeadingOfLine(QLatin1String(key) + QLatin1Char('=') + v, heading)) {
        v.truncate(v.indexOf(QLatin1Char('[')));
        while (v.endsWith(QLatin1Char(' ')))
            v.chop(1);
    }
    return v;
}

// A text value as written: the member's text as it is, so that the file keeps what the
// calibration holds even where the reader takes only the part before a "," or "//". Only a
// value that would not stay one key line (a line break or another control character, tab and
// NUL aside, which would split the line or make the file look binary) or that would open a
// section is written as the reader will see it again.
QString writtenText(const char* key, const QString& value)
{
    for (const QChar ch : value) {
        if (ch.unicode() < 32 && ch != QLatin1Char('\t') && ch.unicode() != 0)
            return readableText(key, value);
    }
    QString heading;
    if (HeadingOfLine(QLatin1String(key) + QLatin1Char('=') + value, heading))
        return readableText(key, value);
    return value;
}

class LayoutWriter {
public:
    // A calibration file is a few kilobytes: the text is put together in place, without a
    // string for each line.
    LayoutWriter() { out_.reserve(8192); }
    void line(const QString& text)
    {
        out_ += text;
        out_ += QLatin1String("\r\n");
    }
    void line(const char* text)
    {
        out_ += QLatin1String(text);
        out_ += QLatin1String("\r\n");
    }
    void key(const char* key, const QString& value)
    {
        out_ += QLatin1String(key);
        out_ += QLatin1Char('=');
        line(value);
    }
    // A numbered key ("Gain1"): the number goes into the text without a string of its own.
    void key(const char* key, int number, const QString& value)
    {
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        out_ += QLatin1String(key);
        out_ += QLatin1String(digits, static_cast<qsizetype>(end - digits));
        out_ += QLatin1Char('=');
        line(value);
    }
    void text(const char* key, const QString& value) { this->key(key, writtenText(key, value)); }
    QByteArray bytes() const { return EncodeWindows1252(out_); }

private:
    QString out_;
};

// Values the text cannot carry come back as 0, so that is what is written.
double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

QString plain(double x) { return NumberToInvariantText(finiteOrZero(x)); }
QString plainInt(qint64 x) { return QString::number(x); }
QString sixDigits(double x) { return NumberToInvariantText(RoundToSignificant(finiteOrZero(x), 6)); }
QString widened(float x) { return NumberToInvariantText(finiteOrZero(double(x))); }
QString ownPrecision(float x) { return std::isfinite(x) ? SingleToInvariantText(x) : QStringLiteral("0"); }
QString ownPrecision(double x) { return plain(x); }

qint64 secondsAtStartOf(int year)
{
    return QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

// "month/day/year hour:minute:second" with a two-digit year, the form the reader takes dates in.
QString dateTimeText(const QDateTime& utc, bool dayWithTwoDigits)
{
    const QDate date = utc.date();
    const QTime time = utc.time();
    const QString day = dayWithTwoDigits ? TwoDigits(date.day()) : QString::number(date.day());
    return TwoDigits(date.month()) + QLatin1Char('/') + day + QLatin1Char('/') +
           TwoDigits(((date.year() % 100) + 100) % 100) + QLatin1Char(' ') + TwoDigits(time.hour()) + QLatin1Char(':') +
           TwoDigits(time.minute()) + QLatin1Char(':') + TwoDigits(time.second());
}

// The calibration time: whole seconds from the family's epoch, then the date and time in
// parentheses. Both come from the same whole second so they agree.
QString calTimeText(const QDateTime& calTime, InstrumentType deviceType, int epochYear, bool dayWithTwoDigits)
{
    const qint64 ms = calTime.toMSecsSinceEpoch();
    const qint64 secs = static_cast<qint64>(RoundHalfEven(static_cast<double>(ms) / 1000.0));
    const QDateTime d = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    // A two-digit year stands for 1970-2069 only; other dates keep just the count, which the
    // reader takes from the epoch of the type when there is no date.
    if (d.date().year() < 1970 || d.date().year() > 2069)
        return QString::number(secs - secondsAtStartOf(IsBrillon(deviceType) ? 1970 : 1980));
    return QString::number(secs - secondsAtStartOf(epochYear)) + QLatin1String(" (") +
           dateTimeText(d, dayWithTwoDigits) + QLatin1Char(')');
}

// The comment as lines that read back as the same text: line breaks and other control
// characters become blanks, a line never opens with "[" (which would end the section), and a
// comment longer than a line may be is spread over several lines, which the reader joins.
QStringList commentLines(const QString& comment)
{
    QString flat;
    flat.reserve(comment.size());
    for (qsizetype i = 0; i < comment.size(); ++i) {
        const QChar ch = comment[i];
        if (ch == QLatin1Char('\r') && i + 1 < comment.size() && comment[i + 1] == QLatin1Char('\n'))
            continue; // CR LF is one break
        flat.append((ch.unicode() < 32 && ch != QLatin1Char('\t')) ? QChar(u' ') : ch);
    }
    if (flat.startsWith(QLatin1Char('[')))
        flat.prepend(QLatin1Char(' '));
    QStringList lines;
    const qsizetype limit = kMaxCalFileLineLength;
    qsizetype pos = 0;
    while (pos < flat.size()) {
        qsizetype len = std::min(limit, flat.size() - pos);
        // Move the break back so that the next line does not open with "[".
        while (pos + len < flat.size() && len > 1 && flat[pos + len] == QLatin1Char('['))
            --len;
        if (pos + len < flat.size() && flat[pos + len] == QLatin1Char('['))
            break; // nothing but "[" left to break at: the rest cannot be kept
        lines.append(flat.mid(pos, len));
        pos += len;
    }
    return lines;
}

void writeGeneralLines(LayoutWriter& w, const CalibrationDataClass& cal)
{
    w.line(QLatin1String("[General]          //Saved by Quillmark ") + QLatin1String(kProgramVersion));
    w.key("DeviceType", InstTypeName(cal.DeviceType));
    w.text("Serial", cal.SerialNum);
    w.text("Label", cal.Label);
    w.text("Config", cal.ConfigNum);
}

void writeComment(LayoutWriter& w, const CalibrationDataClass& cal)
{
    if (cal.Comment.isEmpty())
        return;
    w.line("[Comment]");
    for (const QString& l : commentLines(cal.Comment))
        w.line(l);
}

void writeCalTime(LayoutWriter& w, const CalibrationDataClass& cal, int epochYear, bool twoDigitDay)
{
    // A calibration without a date writes none, so that it reads back without one.
    if (cal.CalTime.isValid())
        w.key("CalTime", calTimeText(cal.CalTime, cal.DeviceType, epochYear, twoDigitDay));
}

void writeModificationTime(LayoutWriter& w, const CalibrationDataClass& cal)
{
    if (cal.ModificationTime.isValid())
        w.key("ModificationTime", dateTimeText(cal.ModificationTime.toUTC(), true));
}

const QString kSigma1Remark = QStringLiteral("\t//not used by v2.7 and later");

// Values kept only when set, so that files of calibrations without them keep their layout.
void writeIfSet(LayoutWriter& w, const char* key, double v, const QString& text)
{
    if (v != 0 && std::isfinite(v))
        w.key(key, text);
}

// The old single sigma factor is derived from the sigma coefficients. It is computed from the
// coefficients as the file gives them back, so that reading the file and writing it again
// derives the same factor.
CalibrationDataClass withSigmasAsWritten(const CalibrationDataClass& cal, int channels)
{
    CalibrationDataClass asRead = cal;
    const auto readBack = [](double x) { return Val(sixDigits(x)); };
    for (int c = 0; c < channels; ++c) {
        asRead.setSigma(c, 1, readBack(cal.Sigma(c, 1)));
        asRead.setSigma(c, 2, readBack(cal.Sigma(c, 2)));
        asRead.setSigmaExp(c, readBack(cal.SigmaExp(c)));
    }
    return asRead;
}

void writeBrillonLayout(LayoutWriter& w, const CalibrationDataClass& cal)
{
    writeComment(w, cal);
    writeGeneralLines(w, cal);
    if (cal.MaxDepth != 0)
        w.key("MaxDepth", widened(cal.MaxDepth));
    writeCalTime(w, cal, 1970, false);
    writeModificationTime(w, cal);
    w.key("DepthCal", sixDigits(cal.DepthCal));
    w.key("DepthOff", sixDigits(cal.DepthOff));
    w.key("CalTemp", sixDigits(cal.bCalTemp));
    const int channels = ChannelCount(cal.DeviceType);
    // Any offset of any channel brings the offset lines into every section, zeros included.
    const bool offsets = cal.HasOffsets();
    const CalibrationDataClass asRead = withSigmasAsWritten(cal, channels);
    for (int n = 1; n <= channels; ++n) {
        const int c = n - 1;
        w.line("");
        w.line(QLatin1String("[Channel ") + QString::number(n) + QLatin1Char(']'));
        w.text("Name", cal.name(c));
        for (int g = 1; g <= 5; ++g)
            w.key("Gain", g, sixDigits(cal.gain(c, g)));
        w.key("Mu", sixDigits(cal.Mu(c, 0)));
        w.key("Sigma1", sixDigits(asRead.OldSigmaK1(c)) + kSigma1Remark);
        w.key("Sigma2", sixDigits(cal.Sigma(c, 1)));
        w.key("Sigma3", sixDigits(cal.Sigma(c, 2)));
        w.key("SigmaExp", sixDigits(cal.SigmaExp(c)));
        w.key("RNominal", sixDigits(cal.RNominal(c)));
        w.key("Beta2Bb", sixDigits(cal.beta2bb(c)));
        w.key("MuRho", sixDigits(cal.MuRho(c)));
        w.key("TempCoeff", sixDigits(cal.bTempCoeff(c)));
        if (offsets) {
            for (int g = 1; g <= 5; ++g)
                w.key("Offset", g, plainInt(cal.DarkOffset(c, g)));
            for (int g = 1; g <= 5; ++g)
                w.key("NomOffset", g, plainInt(cal.NomOffset(c, g)));
            if (cal.DeviceType == TypeBrillon6) {
                for (int g = 1; g <= 5; ++g)
                    w.key("FlOffset", g, plainInt(cal.FlOffset(c, g)));
            }
        }
        // The name carries the wavelength; one that differs from it is written as well.
        if (cal.lambda(c) != RoundToInt16(FirstNumberInLine(readableText("Name", cal.name(c)))))
            w.key("Lambda", plainInt(cal.lambda(c)));
        writeIfSet(w, "DeltaLambda", cal.bDeltaLambda(c), plainInt(cal.bDeltaLambda(c)));
        writeIfSet(w, "ROutOff", cal.ROutOff(c), plain(cal.ROutOff(c)));
        writeIfSet(w, "Bb2c", cal.bb2c(c), plain(cal.bb2c(c)));
        writeIfSet(w, "ChEx", cal.ChEx(c), plainInt(cal.ChEx(c)));
        writeIfSet(w, "ChRep", cal.ChRep(c), plainInt(cal.ChRep(c)));
    }
    w.line("[End]");
}

// The written form of a single as the reader takes it back.
float singleReadBack(float x)
{
    const double v = Val(ownPrecision(x));
    return std::fabs(v) <= double(FLT_MAX) ? static_cast<float>(v) : 0.0f;
}

// The Harrier-2 polynomials are written normalised, and reading normalises them again with the
// divisor of the written digits. Left alone that drifts in the last digit from one save to the
// next, so the texts written are ones that reading gives back unchanged: first by rounding
// again, else by moving the largest term of the polynomial by a few units of its last digit so
// that the divisor of the written digits is 1.
class PolynomialTexts {
public:
    PolynomialTexts(const CalibrationDataClass& cal, int c, bool tau) : tau_(tau)
    {
        for (int i = 0; i <= 5; ++i)
            texts_[size_t(i)] = ownPrecision(tau ? cal.KkTauP(c, i) : cal.KkT(c, i));
        x_ = tau ? singleReadBack(cal.KP(c, 2)) : singleReadBack(cal.KTPW(c));
        if (tau)
            probe_.setKP(0, 2, float(x_));
        else
            probe_.setKTPW(0, float(x_));
    }

    std::array<QString, 6> stable()
    {
        std::array<QString, 6> next;
        for (int round = 0; round < 4; ++round) {
            if (readsBack(texts_, next))
                return texts_;
            texts_ = next;
        }
        if (readsBack(texts_, next))
            return texts_;
        // Solve the divisor for the term whose last written digit weighs least, and try the
        // texts around that value until one makes the divisor come out at 1.
        int j = -1;
        double finest = 0;
        for (int i = 0; i <= 5; ++i) {
            const double v = Val(texts_[size_t(i)]);
            const long double xi = power(i);
            if (v == 0 || xi == 0)
                continue;
            const double weight = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14) * double(std::fabs(xi));
            if (j < 0 || weight < finest) {
                finest = weight;
                j = i;
            }
        }
        if (j < 0)
            return texts_;
        long double rest = 0;
        for (int i = 0; i <= 5; ++i) {
            if (i != j)
                rest += static_cast<long double>(Val(texts_[size_t(i)])) * power(i);
        }
        const double target = static_cast<double>((1.0L - rest) / power(j));
        if (!std::isfinite(target) || target == 0)
            return texts_;
        const double step = std::pow(10.0, std::floor(std::log10(std::fabs(target))) - 14);
        for (int k = 0; k <= 80; ++k) {
            const int offset = (k % 2 == 0) ? k / 2 : -(k + 1) / 2;
            std::array<QString, 6> candidate = texts_;
            candidate[size_t(j)] = ownPrecision(target + offset * step);
            if (readsBack(candidate, next))
                return candidate;
        }
        return texts_;
    }

private:
    long double power(int i) const
    {
        long double p = 1;
        for (int k = 0; k < i; ++k)
            p *= x_;
        return p;
    }

    // Whether the texts come back as they are; `next` receives what comes back.
    bool readsBack(const std::array<QString, 6>& texts, std::array<QString, 6>& next)
    {
        for (int i = 0; i <= 5; ++i) {
            const double v = Val(texts[size_t(i)]);
            if (tau_)
                probe_.setKkTauP(0, i, v);
            else
                probe_.setKkT(0, i, v);
        }
        for (int i = 0; i <= 5; ++i)
            next[size_t(i)] = ownPrecision(tau_ ? probe_.KkTauP(0, i) : probe_.KkT(0, i));
        return next == texts;
    }

    bool tau_;
    double x_ = 0;
    std::array<QString, 6> texts_;
    CalibrationDataClass probe_;
};

std::array<QString, 6> stablePolynomialTexts(const CalibrationDataClass& cal, int c, bool tau)
{
    return PolynomialTexts(cal, c, tau).stable();
}

void writeHarrierLayout(LayoutWriter& w, const CalibrationDataClass& cal)
{
    writeGeneralLines(w, cal);
    w.key("MaxDepth", widened(cal.MaxDepth));
    writeCalTime(w, cal, 1970, false);
    w.line("");
    w.line("[Depth]");
    w.key("kp1", ownPrecision(cal.kp1));
    w.key("kp2", ownPrecision(cal.kp2));
    w.key("P0", ownPrecision(cal.P0));
    w.key("TP0", plainInt(cal.TP0));
    w.key("kD1", ownPrecision(cal.kD1));
    w.key("kD2", ownPrecision(cal.kD2));
    w.line("");
    for (int n = 1; n <= 2; ++n) {
        const int c = n - 1;
        w.line(QLatin1String("[Attenuation ") + QString::number(n) + QLatin1Char(']'));
        w.text("Name", cal.name(c));
        // The attenuation wavelength is what this key reads into.
        w.key("Lambda", plainInt(cal.KLambda(c)));
        w.key("DeltaLambda", plainInt(cal.KDeltaLambda(c)));
        w.key("L", ownPrecision(cal.KL(c)));
        w.key("S0", plainInt(cal.KS0(c)));
        w.key("R0", plainInt(cal.KR0(c)));
        const std::array<QString, 6> kT = stablePolynomialTexts(cal, c, false);
        for (int i = 0; i <= 5; ++i)
            w.key("kT", i, kT[size_t(i)]);
        w.key("P1", ownPrecision(cal.KP(c, 1)));
        w.key("P2", ownPrecision(cal.KP(c, 2)));
        w.key("kTauPX", ownPrecision(cal.KkTauPX(c)));
        const std::array<QString, 6> kTauP = stablePolynomialTexts(cal, c, true);
        for (int i = 0; i <= 5; ++i)
            w.key("kTauP", i, kTauP[size_t(i)]);
        w.key("Tau0", ownPrecision(cal.KTau0(c)));
        w.key("TPW", ownPrecision(cal.KTPW(c)));
        writeIfSet(w, "aPure", cal.aPure(c), ownPrecision(cal.aPure(c)));
        w.line("");
    }
    w.line("[End]");
}

void writeCombinedLayout(LayoutWriter& w, const CalibrationDataClass& cal)
{
    writeComment(w, cal);
    writeGeneralLines(w, cal);
    if (cal.MaxDepth != 0)
        w.key("MaxDepth", widened(cal.MaxDepth));
    writeCalTime(w, cal, 1980, true);
    writeModificationTime(w, cal);
    w.key("DepthCal", sixDigits(cal.DepthCal));
    w.key("DepthOff", sixDigits(cal.DepthOff));
    w.line("");
    w.line("[Scattering]");
    w.key("Lambda", plainInt(cal.lambda(0)));
    w.key("DeltaLambda", plainInt(cal.bDeltaLambda(0)));
    for (int g = 1; g <= 5; ++g)
        w.key("Gain", g, sixDigits(cal.gain(0, g)));
    for (int g = 1; g <= 5; ++g)
        w.key("Offset", g, plainInt(cal.DarkOffset(0, g)));
    w.key("Mu", sixDigits(cal.Mu(0, 0)));
    w.key("Sigma1", sixDigits(withSigmasAsWritten(cal, 1).OldSigmaK1(0)) + kSigma1Remark);
    w.key("Sigma2", sixDigits(cal.Sigma(0, 1)));
    w.key("Sigma3", sixDigits(cal.Sigma(0, 2)));
    w.key("SigmaExp", sixDigits(cal.SigmaExp(0)));
    w.key("ChiBb", sixDigits(cal.beta2bb(0)));
    w.key("TempCoeff", sixDigits(cal.bTempCoeff(0)));
    w.key("CalTemp", sixDigits(cal.bCalTemp));
    w.key("MuRho", sixDigits(cal.MuRho(0)));
    writeIfSet(w, "ROutOff", cal.ROutOff(0), plain(cal.ROutOff(0)));
    writeIfSet(w, "Bb2c", cal.bb2c(0), plain(cal.bb2c(0)));
    w.line("");
    w.line("[Attenuation]");
    w.key("Lambda", plainInt(cal.KLambda(0)));
    w.key("DeltaLambda", plainInt(cal.KDeltaLambda(0)));
    w.key("TrNought", plainInt(cal.TrNought(0)));
    w.key("TrPure", plainInt(cal.TrPure(0)));
    w.key("TrAir", plainInt(cal.TrAir(0)));
    w.key("CalTemp", sixDigits(cal.KCalTemp(0)));
    w.key("Path", sixDigits(cal.KPath(0)));
    for (int j = 0; j <= 3; ++j)
        w.key("Chi", j, sixDigits(cal.KChi(0, j)));
    w.key("BetaPure", sixDigits(cal.betaPure(0)));
    for (int j = 0; j <= 5; ++j)
        w.key("TempCoeff", j, sixDigits(cal.KTempCoeff(0, j)));
    w.key("KDepthCoeff0", sixDigits(cal.KDepthCoeff(0, 0)));
    w.key("KDepthThreshold", sixDigits(cal.KDepthThresh(0, 0)));
    w.key("KDepthCoeff1", sixDigits(cal.KDepthCoeff(0, 1)));
    writeIfSet(w, "aPure", cal.aPure(0), sixDigits(cal.aPure(0)));
    w.line("[End]");
}

bool hasHeadingEnd(const QStringList& lines)
{
    for (const QString& l : lines) {
        QString h;
        if (HeadingOfLine(l, h) && h == QLatin1String("End"))
            return true;
    }
    return false;
}

}  // namespace

// -------------------------------------------------------------------------------------------------

void ParseLineIntoCalClass(CalibrationDataClass& cal, const QString& line, QString& heading)
{
    ParseLineIntoCalClass(cal, line, heading, nullptr);
}

void ParseLineIntoCalClass(CalibrationDataClass& cal, const QString& line, QString& heading, QString* unknownKey)
{
    // Comment lines are text, whatever they hold: they neither open sections nor set values.
    if (heading == QLatin1String("Comment") && !line.startsWith(QLatin1Char('['))) {
        cal.Comment += line;
        return;
    }
    if (line.contains(QLatin1Char('[')))
        HeadingOfLine(line, heading);
    QString key;
    QString value;
    if (!SplitKeyValue(line, key, value))
        return;
    const auto& table = keyTable();
    const auto it = table.find(key);
    if (it == table.end()) {
        if (unknownKey)
            *unknownKey = key;
        return;
    }
    int c = 0;
    ChannelKind kind = ChannelKind::Scattering;
    channelOfHeading(heading, c, kind);
    const Target t{cal, c, kind, heading, value};
    SkipFailedStep([&] { it->second(t); });
}

QString CalibrationTextProblem(const QByteArray& bytes)
{
    if (bytes.size() > kMaxCalFileBytes)
        return QStringLiteral("it is larger than a calibration file can be");
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Tabs and line ends belong to text; NUL padding turns up in labels of older files and
        // 0x1A was once an end-of-file mark. Any other control byte means binary data.
        if (b < 32 && b != '\t' && b != '\r' && b != '\n' && b != 0 && b != 0x1A) {
            if (bytes.size() == 128)
                return QStringLiteral("it holds binary data (a 128-byte calibration image is not a calibration file)");
            return QStringLiteral("it holds binary data");
        }
    }
    const QStringList lines = SplitTextLines(DecodeWindows1252(bytes));
    for (const QString& l : lines) {
        if (l.size() > kMaxCalFileLineLength)
            return QStringLiteral("it has a line longer than %1 characters").arg(kMaxCalFileLineLength);
    }
    if (!hasHeadingEnd(lines))
        return QStringLiteral("it has no [End] line, so it may have been cut short");
    return QString();
}

void LoadCalibrationText(CalibrationDataClass& cal, const QByteArray& bytes, QStringList* unknownKeys)
{
    // The new calibration is built aside and taken over whole.
    CalibrationDataClass fresh = cal;
    SkipFailedStep([&] { fresh.Clear(); });
    fresh.Comment.clear();
    fresh.DeviceType = TypeBrillon6; // a file that names no type is a six-channel sensor's
    QString heading;
    int lineNumber = 0;
    for (const QString& line : SplitTextLines(DecodeWindows1252(bytes))) {
        ++lineNumber;
        QString unknown;
        ParseLineIntoCalClass(fresh, line, heading, unknownKeys ? &unknown : nullptr);
        if (!unknown.isEmpty())
            unknownKeys->append(QStringLiteral("%1 (line %2)").arg(unknown).arg(lineNumber));
    }
    fresh.Changed = 0;

    if (fresh.DeviceType == TypeMerlin || fresh.DeviceType == TypeOsprey)
        NameCombinedChannels(fresh);

    if (fresh.DeviceType == TypeBrillon6) {
        bool linked = false;
        for (int c = 0; c < 8; ++c)
            linked = linked || fresh.ChRep(c) != 0 || fresh.ChEx(c) != 0;
        if (!linked) {
            if (fresh.lambda(1) == fresh.lambda(7)) {
                SkipFailedStep([&] { fresh.setChEx(1, 1); });
                SkipFailedStep([&] { fresh.setChEx(3, 3); });
                SkipFailedStep([&] { fresh.setChRep(1, 8); });
                SkipFailedStep([&] { fresh.setChEx(7, 2); });
                if (fresh.lambda(3) == fresh.lambda(6)) {
                    SkipFailedStep([&] { fresh.setChRep(3, 7); });
                    SkipFailedStep([&] { fresh.setChEx(6, 4); });
                }
            } else if (fresh.lambda(1) == fresh.lambda(6)) {
                SkipFailedStep([&] { fresh.setChEx(1, 1); });
                SkipFailedStep([&] { fresh.setChRep(1, 7); });
                SkipFailedStep([&] { fresh.setChEx(6, 2); });
            }
        }
    }
    SkipFailedStep([&] { fresh.CheckAndUpdateAll(); });
    cal = fresh;
}

bool LoadFromFile(CalibrationDataClass& cal, const QString& fileName)
{
    if (!FileExists(fileName))
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(QLatin1String("Error opening file: ") + f.errorString() + QLatin1String(".\n") + fileName);
        return false;
    }
    // Read one byte past the limit so that an over-sized file is seen as such.
    const QByteArray bytes = ReadAtMost(f, kMaxCalFileBytes + 1);
    const QString problem = f.error() != QFileDevice::NoError
                                ? QLatin1String("it could not be read (") + f.errorString() + QLatin1Char(')')
                                : CalibrationTextProblem(bytes);
    if (!problem.isEmpty()) {
        ShowError(QLatin1String("The file ") + fileName + QLatin1String(" cannot be used as a calibration file: ") +
                  problem + QLatin1String(".\nThe calibration was not changed."));
        return false;
    }
    QStringList unknownKeys;
    LoadCalibrationText(cal, bytes, &unknownKeys);
    if (!unknownKeys.isEmpty()) {
        // The file still loads (a later program may write keys this one does not know), but a
        // misspelt key would otherwise leave its coefficient out without a word.
        constexpr int kListed = 10;
        QStringList listed = unknownKeys.mid(0, kListed);
        if (unknownKeys.size() > kListed)
            listed << QStringLiteral("and %1 more").arg(unknownKeys.size() - kListed);
        ShowError(QLatin1String("The calibration file ") + fileName +
                  QLatin1String(" holds keys this program does not know; they were ignored:\n") +
                  listed.join(QLatin1String("\n")));
    }
    return true;
}

void InstallCalibrationFileAccess()
{
    CalibrationFileAccess access;
    access.loadFromFile = [](CalibrationDataClass& cal, const QString& path) { return LoadFromFile(cal, path); };
    access.fileExists = [](const QString& path) { return FileExists(path); };
    setCalibrationFileAccess(std::move(access));
}

QByteArray CalibrationFileBytes(const CalibrationDataClass& cal)
{
    LayoutWriter w;
    if (IsBrillon(cal.DeviceType))
        writeBrillonLayout(w, cal);
    else if (IsHarrier(cal.DeviceType))
        writeHarrierLayout(w, cal);
    else if (IsRaptor(cal.DeviceType))
        writeCombinedLayout(w, cal);
    else
        w.line("[End]");
    return w.bytes();
}

namespace {

// The file text of cal, or false with the reason shown.
bool fileBytesOrShow(const CalibrationDataClass& cal, QByteArray& bytes)
{
    try {
        bytes = CalibrationFileBytes(cal);
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

} // namespace

bool SaveCopyToFile(CalibrationDataClass& cal, const QString& calFile)
{
    QByteArray bytes;
    if (!fileBytesOrShow(cal, bytes))
        return false;
    // A write-protected file stays as it is, even where the folder would let a new file replace it.
    if (QFileInfo::exists(calFile)) {
        QFile probe(calFile);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            ShowError(WithFullStop(probe.errorString()));
            return false;
        }
    }
    QSaveFile f(calFile);
    if (!f.open(QIODevice::WriteOnly)) {
        ShowError(WithFullStop(f.errorString()));
        return false;
    }
    if (f.write(bytes) != bytes.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        ShowError(WithFullStop(why));
        return false;
    }
    if (!f.commit()) {
        ShowError(WithFullStop(f.errorString()));
        return false;
    }
    cal.Changed = 0;
    cal.setSavedFileName(calFile);
    return true;
}

bool SaveOwnerOnlyCopy(CalibrationDataClass& cal, const QString& calFile)
{
    QByteArray bytes;
    if (!fileBytesOrShow(cal, bytes))
        return false;
    const QString why = WriteOwnerOnlyFile(calFile, bytes);
    if (!why.isEmpty()) {
        ShowError(QLatin1String("The calibration could not be written to '") + calFile + QLatin1String("': ") +
                  WithFullStop(why));
        return false;
    }
    cal.Changed = 0;
    cal.setSavedFileName(calFile);
    return true;
}

bool SaveAsFile(CalibrationDataClass& cal, const QString& calFile)
{
    if (!SaveCopyToFile(cal, calFile))
        return false;
    cal.setSourceFileName(calFile);
    LastCalFile = calFile;
    return true;
}

}  // namespace qm
