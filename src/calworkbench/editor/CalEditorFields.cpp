/*
 * Backs the calibration editor's boxes: what each one is, which are shown for an instrument, and
 * how text and stored value turn into each other. kFields describes the fields, and FieldInfo()
 * finds a row by the enumerator's position. For display, FieldText() formats what FieldValue() and
 * the calibration's texts hold. An edit goes the other way: ReadFieldText() checks the text and
 * returns a FieldReading, which WriteField() stores if it is ok. Groups such as the gains are
 * handled by distance from their first enumerator, so the members of a group must stay next to
 * each other in CalField.
 */
#include "calworkbench/editor/CalEditorFields.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"

#include <QLocale>

#include <cfloat>
#include <cmath>
#include <limits>

namespace qm {

namespace {

using F = CalField;
using K = FieldKind;
using T = CalTab;

// One row per field, in the order of CalField.
constexpr CalFieldInfo kFields[] = {
    {F::Model, "ModelBox", "Model", T::General, K::Text, false, false},
    {F::Label, "LabelBox", "Label", T::General, K::Text, false, false},
    {F::Serial, "SerialBox", "Serial Number", T::General, K::Text, false, false},
    {F::Config, "ConfigBox", "Configuration ID", T::General, K::Text, false, false},
    {F::Comment, "CommentBox", "Comment", T::General, K::Text, true, false},
    {F::ChanName, "ChanNameBox", "Name", T::Backscattering, K::Text, false, true},
    {F::Lambda, "bLambdaBox", "Lambda", T::Backscattering, K::Int16, false, true},
    {F::Gain1, "GainBox0", "Gain 1", T::Backscattering, K::Double, true, true},
    {F::Gain2, "GainBox1", "Gain 2", T::Backscattering, K::Double, true, true},
    {F::Gain3, "GainBox2", "Gain 3", T::Backscattering, K::Double, true, true},
    {F::Gain4, "GainBox3", "Gain 4", T::Backscattering, K::Double, true, true},
    {F::Gain5, "GainBox4", "Gain 5", T::Backscattering, K::Double, true, true},
    {F::RNom, "RNomBox", "Nominal Ref", T::Backscattering, K::Double, true, true},
    {F::Mu, "MuBox", "Mu", T::Backscattering, K::Double, true, true},
    {F::Beta2bb, "Beta2bbBox", kBbBetaCaption, T::Backscattering, K::Double, true, true},
    {F::BCalTemp, "bCalTempBox", "Cal Temp", T::Backscattering, K::Single, true, false},
    {F::BTempCoeff, "bTempCoeffBox", "Temp Coeff", T::Backscattering, K::Double, true, true},
    {F::SigmaExp, "SigmaExpBox", "Sigma kExp", T::Backscattering, K::Double, true, true},
    {F::Sigma1, "SigmaBox0", "*Sigma k1", T::Backscattering, K::Double, true, true},
    {F::Sigma2, "SigmaBox1", "Sigma k2", T::Backscattering, K::Double, true, true},
    {F::Sigma3, "SigmaBox2", "Sigma k3", T::Backscattering, K::Double, true, true},
    {F::MuRho, "MuRhoBox", "Mu Rho", T::Backscattering, K::Double, true, true},
    {F::Offset1, "OffsetBox0", "Offset 1", T::Backscattering, K::Int16, true, true},
    {F::Offset2, "OffsetBox1", "Offset 2", T::Backscattering, K::Int16, true, true},
    {F::Offset3, "OffsetBox2", "Offset 3", T::Backscattering, K::Int16, true, true},
    {F::Offset4, "OffsetBox3", "Offset 4", T::Backscattering, K::Int16, true, true},
    {F::Offset5, "OffsetBox4", "Offset 5", T::Backscattering, K::Int16, true, true},
    {F::DepthCal, "DepthCal_box", "Depth Coefficient", T::Depth, K::Single, true, false},
    {F::DepthOffset, "DepthOffset_box", "Depth Offset", T::Depth, K::Single, true, false},
    {F::KLambda, "Lambda_box", "Lambda", T::Attenuation, K::Int16, true, false},
    {F::KDeltaLambda, "DeltaLambda_box", "Delta Lambda", T::Attenuation, K::Int16, true, false},
    {F::TrNought, "TrNought_box", "Trans Offset", T::Attenuation, K::Int32, true, false},
    {F::TrPure, "TrPure_box", "Trans Pure", T::Attenuation, K::Int32, true, false},
    {F::TrAir, "TrAir_box", "Trans Air", T::Attenuation, K::Int32, true, false},
    {F::PathLength, "PathLength_box", "Path Length", T::Attenuation, K::Single, true, false},
    {F::AttnCalTemp, "AttnCalTemp_box", "Cal Temp", T::Attenuation, K::Single, true, false},
    {F::Chi0, "Chi_box0", "Chi 0", T::Attenuation, K::Single, true, false},
    {F::Chi1, "Chi_box1", "Chi 1", T::Attenuation, K::Single, true, false},
    {F::Chi2, "Chi_box2", "Chi 2", T::Attenuation, K::Single, true, false},
    {F::Chi3, "Chi_box3", "Chi 3", T::Attenuation, K::Single, true, false},
    {F::TempCo1, "TempCo_box8", "TempCoef1", T::Attenuation, K::Single, true, false},
    {F::TempCo2, "TempCo_box9", "TempCoef2", T::Attenuation, K::Single, true, false},
    {F::TempCo3, "TempCo_box10", "TempCoef3", T::Attenuation, K::Single, true, false},
    {F::TempCo4, "TempCo_box11", "TempCoef4", T::Attenuation, K::Single, true, false},
    {F::TempCo5, "TempCo_box12", "TempCoef5", T::Attenuation, K::Single, true, false},
    {F::TempCo6, "TempCo_box13", "TempCoef6", T::Attenuation, K::Single, true, false},
    {F::APure, "APureBox", "a Pure", T::Attenuation, K::Single, true, false},
    {F::BetaPure, "BetaPureBox", "Beta Pure", T::Attenuation, K::Single, true, false},
    {F::KDepthCoeff1, "KDepth_Coeff_Box0", "DepthCoef1", T::Attenuation, K::Single, true, false},
    {F::KDepthThresh, "KDepth_Thresh_Box", "DepthThresh", T::Attenuation, K::Int32, true, false},
    {F::KDepthCoeff2, "KDepth_Coeff_Box1", "DepthCoef2", T::Attenuation, K::Single, true, false},
};
// This catches a missing or extra row, but not rows in the wrong order. FieldInfo uses the
// enumerator as the index, so two swapped rows would give each field the other's caption, kind and
// writability.
static_assert(std::size(kFields) == static_cast<size_t>(CalField::Count), "one row per field");

// Gives the place within a group: Gain3 is 2 past Gain1, and callers whose values count from 1 add
// 1 to reach gain 3.
int indexIn(CalField f, CalField first) { return static_cast<int>(f) - static_cast<int>(first); }
bool between(CalField f, CalField first, CalField last)
{
    return static_cast<int>(f) >= static_cast<int>(first) && static_cast<int>(f) <= static_cast<int>(last);
}

// The offset of the kind at gain g (1-5).
int offsetOf(const CalibrationDataClass& cal, int channel, int g, OffsetKind kind)
{
    switch (kind) {
    case OffsetKind::Nominal:
        return cal.NomOffset(channel, g);
    case OffsetKind::Fluorescence:
        return cal.FlOffset(channel, g);
    case OffsetKind::Dark:
        break;
    }
    return cal.DarkOffset(channel, g);
}

// Completes the refusal message of ReadFieldText, hence the leading space. The Single limits are
// written as the editor writes numbers, with 3.40282E+38 as the upper one, while a Double field
// gets no range at all.
QString rangeText(FieldKind kind)
{
    switch (kind) {
    case K::Int16:
        return QStringLiteral(" from -32768 to 32767");
    case K::Int32:
        return QStringLiteral(" from -2147483648 to 2147483647");
    case K::Single:
        return QStringLiteral(" from ") + CalNumberText(-double(FLT_MAX)) + QStringLiteral(" to ")
            + CalNumberText(double(FLT_MAX));
    default:
        return QString();
    }
}

} // namespace

const CalFieldInfo& FieldInfo(CalField field)
{
    const int i = static_cast<int>(field);
    // A value outside the table, Count included, falls back to row 0. That row is Model, which is
    // not writable, so WriteField ignores such a field.
    return kFields[i >= 0 && i < kCalFieldCount ? i : 0];
}

// ---- Number texts ---------------------------------------------------------------------------------

QString CalNumberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const QLocale locale = UngroupedLocale();
    // Whole numbers (counts, thresholds, wavelengths, round gains) keep every digit, so that a
    // count of 1234567 is not shown as 1234570.
    if (value == std::trunc(value) && std::abs(value) < 1e15)
        return locale.toString(static_cast<qlonglong>(value));
    // The program's rounding stops at the 1E-50 place; a smaller value keeps its own digits
    // here and is rounded by the exponent form itself.
    const double r = std::abs(value) < 1e-40 ? value : RoundToSignificant(value, 6);
    // 0.0000123456789 rounds to 0.0000123457, falls below 1e-4 and takes the exponent form;
    // 0.123456789 becomes 0.123457 and is written plainly at the end.
    const double a = std::abs(r);
    if (r != 0 && (a < 1e-4 || a >= 1e15)) {
        // Five decimals plus the leading digit are the same 6 digits as the rounding above. The
        // result is in C notation and is rebuilt below with the locale's decimal point and a
        // capital E.
        const QString e = QString::number(r, 'e', 5);
        const qsizetype at = e.indexOf(QLatin1Char('e'));
        QString mantissa = e.left(at);
        // 2.00000 loses its zeros and then the bare point, so 0.00002 shows as 2E-05. This has to
        // happen before the point is replaced by the locale's own.
        if (mantissa.contains(QLatin1Char('.'))) {
            while (mantissa.endsWith(QLatin1Char('0')))
                mantissa.chop(1);
            if (mantissa.endsWith(QLatin1Char('.')))
                mantissa.chop(1);
        }
        mantissa.replace(QLatin1Char('.'), locale.decimalPoint());
        QString exponent = e.mid(at + 1);
        // The exponent ends up with a sign and at least two digits; three digits, as in E-100, are
        // kept.
        const QChar sign = exponent.at(0) == QLatin1Char('-') ? QLatin1Char('-') : QLatin1Char('+');
        if (exponent.at(0) == QLatin1Char('-') || exponent.at(0) == QLatin1Char('+'))
            exponent.remove(0, 1);
        while (exponent.size() > 2 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        while (exponent.size() < 2)
            exponent.prepend(QLatin1Char('0'));
        return mantissa + QLatin1Char('E') + sign + exponent;
    }
    // The shortest form writes just the digits needed to read back the same double, so the rounded
    // value shows neither trailing zeros nor binary residue.
    return locale.toString(r, 'f', QLocale::FloatingPointShortest);
}

QString CalTimeText(const QDateTime& time)
{
    if (!time.isValid())
        return QStringLiteral("unknown");
    return time.toString(QStringLiteral("MM/dd/yy HH:mm:ss"));
}

QString MaxDepthText(float maxDepth)
{
    if (maxDepth == 0.0f)
        return QStringLiteral("unknown");
    return SingleToInvariantTextFull(maxDepth) + QStringLiteral(" m");
}

// ---- Layout ---------------------------------------------------------------------------------------

bool IsFluorescenceChannel(InstrumentType deviceType, int channel)
{
    // Channels count from 0, so the seventh and later channels of a Brillon6 are fluorescence, and
    // the third and later of a Brillon2. Other types have none.
    return (deviceType == TypeBrillon6 && channel >= 6) || (deviceType == TypeBrillon2 && channel >= 2);
}

// Every field starts as shown and is then hidden by group. No field belongs to two groups, so the
// order of the groups does not matter.
CalLayout LayoutFor(InstrumentType d, int channel)
{
    CalLayout l;
    l.fieldShown.fill(true);
    const bool brillon = IsBrillon(d);
    const bool harrier = IsHarrier(d);
    l.tabShown[int(T::General)] = true;
    l.tabShown[int(T::Backscattering)] = !harrier;
    l.tabShown[int(T::Depth)] = !harrier;
    l.tabShown[int(T::Attenuation)] = !harrier && !brillon;
    l.tabShown[int(T::File)] = harrier;
    l.firstTab = harrier ? T::File : T::General;
    l.backscatterCaption = (d == TypeBrillon6 || d == TypeBrillon2) ? QStringLiteral("Backscatter/fluor.")
                                                                    : QStringLiteral("Backscattering");
    l.channelSelector = brillon;
    l.channels = brillon ? std::max<int>(ChannelCount(d), 1) : 1;
    l.offsetOptions = {brillon, brillon, d == TypeBrillon6};

    const bool raptor = IsRaptor(d);
    for (CalField f : {F::KDepthCoeff1, F::KDepthThresh, F::KDepthCoeff2})
        l.fieldShown[size_t(f)] = raptor;
    for (CalField f : {F::Chi1, F::Chi2, F::BetaPure})
        l.fieldShown[size_t(f)] = d == TypeMerlin;

    // On a fluorescence channel one box changes its caption, and the sigma and Mu Rho boxes
    // disappear. The layout therefore depends on the selected channel as well as on the type.
    l.fluorescence = IsFluorescenceChannel(d, channel);
    l.beta2bbCaption = QLatin1String(l.fluorescence ? kFlScaleCaption : kBbBetaCaption);
    for (CalField f : {F::Sigma1, F::Sigma2, F::Sigma3, F::SigmaExp, F::MuRho})
        l.fieldShown[size_t(f)] = !l.fluorescence;
    l.fieldShown[size_t(F::RNom)] = brillon;
    return l;
}

bool FieldEditable(CalField field, bool locked)
{
    return FieldInfo(field).writable && !locked;
}

// ---- Reading and writing --------------------------------------------------------------------------

double FieldValue(const CalibrationDataClass& cal, CalField f, int c, OffsetKind kind)
{
    // Gains and offsets count from 1 and so add 1 to the index; sigmas, chis and temperature
    // coefficients count from 0. WriteField must use the same numbering, or an edit would land
    // beside the value that was shown.
    if (between(f, F::Gain1, F::Gain5))
        return cal.gain(c, indexIn(f, F::Gain1) + 1);
    if (between(f, F::Sigma1, F::Sigma3))
        return cal.Sigma(c, indexIn(f, F::Sigma1));
    if (between(f, F::Offset1, F::Offset5))
        return offsetOf(cal, c, indexIn(f, F::Offset1) + 1, kind);
    if (between(f, F::Chi0, F::Chi3))
        return cal.KChi(0, indexIn(f, F::Chi0));
    if (between(f, F::TempCo1, F::TempCo6))
        return cal.KTempCoeff(0, indexIn(f, F::TempCo1));
    // c matters only to the per-channel fields; the attenuation values are read at index 0
    // whatever channel is selected.
    switch (f) {
    case F::Lambda: return cal.lambda(c);
    case F::RNom: return cal.RNominal(c);
    case F::Mu: return cal.Mu(c, 0);
    case F::Beta2bb: return cal.beta2bb(c);
    case F::BCalTemp: return cal.bCalTemp;
    case F::BTempCoeff: return cal.bTempCoeff(c);
    case F::SigmaExp: return cal.SigmaExp(c);
    case F::MuRho: return cal.MuRho(c);
    case F::DepthCal: return cal.DepthCal;
    case F::DepthOffset: return cal.DepthOff;
    case F::KLambda: return cal.KLambda(0);
    case F::KDeltaLambda: return cal.KDeltaLambda(0);
    case F::TrNought: return cal.TrNought(0);
    case F::TrPure: return cal.TrPure(0);
    case F::TrAir: return cal.TrAir(0);
    case F::PathLength: return cal.KPath(0);
    case F::AttnCalTemp: return cal.KCalTemp(0);
    case F::APure: return cal.aPure(0);
    case F::BetaPure: return cal.betaPure(0);
    case F::KDepthCoeff1: return cal.KDepthCoeff(0, 0);
    case F::KDepthThresh: return cal.KDepthThresh(0, 0);
    case F::KDepthCoeff2: return cal.KDepthCoeff(0, 1);
    default: return 0;
    }
}

QString FieldText(const CalibrationDataClass& cal, CalField f, int c, OffsetKind kind)
{
    switch (f) {
    case F::Model: return InstTypeName(cal.DeviceType);
    case F::Label: return cal.Label;
    case F::Serial: return cal.SerialNum;
    case F::Config: return cal.ConfigNum;
    case F::Comment: return cal.Comment;
    case F::ChanName: return cal.name(c);
    default: break;
    }
    // Handled ahead of the other numbers because a calibration without offsets shows an empty box,
    // not a number that could pass for a real offset.
    if (between(f, F::Offset1, F::Offset5)) {
        if (!cal.HasOffsets())
            return QString();
        return UngroupedLocale().toString(offsetOf(cal, c, indexIn(f, F::Offset1) + 1, kind));
    }
    const double v = FieldValue(cal, f, c, kind);
    // ReadFieldText accepts this word for Mu Rho, so the shown text can be read back without an
    // error.
    if (f == F::MuRho && v == 0)
        return QStringLiteral("unknown");
    return CalNumberText(v);
}

FieldReading ReadFieldText(CalField f, const QString& text, int channel)
{
    const CalFieldInfo& info = FieldInfo(f);
    FieldReading r;
    if (info.kind == K::Text) {
        r.ok = true;
        r.text = text;
        return r;
    }
    const QString t = text.trimmed();
    // FieldText itself shows these texts for missing offsets and an unknown Mu Rho, so reading an
    // untouched box must not fail. The reading is ok and its value stays as FieldReading starts
    // it.
    if ((between(f, F::Offset1, F::Offset5) && t.isEmpty())
        || (f == F::MuRho && (t.isEmpty() || t.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0))) {
        r.ok = true;
        return r;
    }
    // Read in the user's locale, without digit grouping: where "." groups thousands, "1.234"
    // is far more likely a mistyped fraction than 1234, and is refused rather than stored as
    // either.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = locale.toDouble(t, &ok);
    // Qt reads words such as inf and nan as numbers; they are turned away here.
    ok = ok && std::isfinite(v);
    switch (info.kind) {
    case K::Single:
        // Tested before the cast, because converting a double beyond the float range is undefined.
        // Passing the value through float makes the reading hold what a float can store: 0.1
        // becomes about 0.1000000015.
        ok = ok && std::abs(v) <= double(FLT_MAX);
        if (ok)
            v = double(static_cast<float>(v));
        break;
    case K::Int16:
        // Rounded first and range-checked after, with halves going to the even neighbour: 2.5
        // becomes 2, 32767.4 is accepted as 32767, and 32767.5 becomes 32768 and is refused.
        v = RoundHalfEven(v);
        ok = ok && v >= -32768 && v <= 32767;
        break;
    case K::Int32:
        v = RoundHalfEven(v);
        ok = ok && v >= double(std::numeric_limits<int32_t>::min()) && v <= double(std::numeric_limits<int32_t>::max());
        break;
    default:
        break;
    }
    if (!ok) {
        // Typing abc for Gain 2 at channel index 0 gives: "abc" cannot be stored as Gain 2 of
        // channel 1: it must be a number. The leading asterisk of a caption such as *Sigma k1 is
        // left out, and a negative channel is not mentioned.
        QString where = QLatin1String(info.caption);
        if (where.startsWith(QLatin1Char('*')))
            where.remove(0, 1);
        if (info.perChannel && channel >= 0)
            where += QStringLiteral(" of channel ") + QString::number(channel + 1);
        r.message = QStringLiteral("\"") + t + QStringLiteral("\" cannot be stored as ") + where
            + QStringLiteral(": it must be a number") + rangeText(info.kind) + QLatin1Char('.');
        return r;
    }
    r.ok = true;
    r.value = v;
    return r;
}

void WriteField(CalibrationDataClass& cal, CalField f, int c, OffsetKind kind, const FieldReading& reading)
{
    const CalFieldInfo& info = FieldInfo(f);
    // Both tests come before any change, so a field marked as not writable in kFields and a text
    // that was refused leave the calibration untouched. The caller is not told.
    if (!info.writable || !reading.ok)
        return;
    const double v = reading.value;
    const float s = static_cast<float>(v);
    const int i16 = RoundToInt16(v);
    const int32_t i32 = RoundToInt32(v);
    if (between(f, F::Gain1, F::Gain5)) {
        cal.setGain(c, indexIn(f, F::Gain1) + 1, v);
    } else if (between(f, F::Sigma1, F::Sigma3)) {
        cal.setSigma(c, indexIn(f, F::Sigma1), v);
    } else if (between(f, F::Offset1, F::Offset5)) {
        const int g = indexIn(f, F::Offset1) + 1;
        // kind must be the one the box was filled with; otherwise an edited dark offset would
        // overwrite a nominal or fluorescence one.
        switch (kind) {
        case OffsetKind::Dark: cal.setDarkOffset(c, g, i16); break;
        case OffsetKind::Nominal: cal.setNomOffset(c, g, i16); break;
        case OffsetKind::Fluorescence: cal.setFlOffset(c, g, i16); break;
        }
    } else if (between(f, F::Chi0, F::Chi3)) {
        cal.setKChi(0, indexIn(f, F::Chi0), s);
    } else if (between(f, F::TempCo1, F::TempCo6)) {
        cal.setKTempCoeff(0, indexIn(f, F::TempCo1), s);
    } else {
        switch (f) {
        case F::Comment: cal.Comment = reading.text; break;
        case F::RNom: cal.setRNominal(c, v); break;
        case F::Mu: cal.setMu(c, 0, v); break;
        case F::Beta2bb: cal.setBeta2bb(c, v); break;
        case F::BCalTemp: cal.bCalTemp = s; break;
        case F::BTempCoeff: cal.setBTempCoeff(c, v); break;
        case F::SigmaExp: cal.setSigmaExp(c, v); break;
        case F::MuRho: cal.setMuRho(c, v); break;
        case F::DepthCal: cal.DepthCal = s; break;
        case F::DepthOffset: cal.DepthOff = s; break;
        case F::KLambda: cal.setKLambda(0, i16); break;
        case F::KDeltaLambda: cal.setKDeltaLambda(0, i16); break;
        case F::TrNought: cal.setTrNought(0, i32); break;
        case F::TrPure: cal.setTrPure(0, i32); break;
        case F::TrAir: cal.setTrAir(0, i32); break;
        case F::PathLength: cal.setKPath(0, s); break;
        case F::AttnCalTemp: cal.setKCalTemp(0, s); break;
        case F::APure: cal.setAPure(0, s); break;
        case F::BetaPure: cal.setBetaPure(0, s); break;
        case F::KDepthCoeff1: cal.setKDepthCoeff(0, 0, s); break;
        case F::KDepthThresh: cal.setKDepthThresh(0, 0, i32); break;
        case F::KDepthCoeff2: cal.setKDepthCoeff(0, 1, s); break;
        // No writable field of the table ends up here. One made writable in kFields without a case
        // of its own would pass the test at the top and then be dropped without a message.
        default: break;
        }
    }
}

// Returns category bits or-ed together, 0 when the values compared here agree. The type of a alone
// decides which channels are looked at, and values are compared exactly, without a tolerance.
int32_t EditorOnlyDifferences(const CalibrationDataClass& a, const CalibrationDataClass& b)
{
    int32_t result = 0;
    const int channels = std::clamp<int>(ChannelCount(a.DeviceType), 1, CalibrationDataClass::kChannels);
    const int optical = OpticalChannelCount(a.DeviceType);
    for (int c = 0; c < channels; ++c) {
        // With 6 optical channels, a difference at index 6 counts as FluorescenceMu and one at
        // index 5 as Mu. A negative optical count switches the distinction off, and each
        // difference counts as Mu.
        if (a.beta2bb(c) != b.beta2bb(c))
            result |= (optical >= 0 && c >= optical) ? CalCategory::FluorescenceMu : CalCategory::Mu;
    }
    if (a.TrNought(0) != b.TrNought(0) || a.TrPure(0) != b.TrPure(0) || a.TrAir(0) != b.TrAir(0))
        result |= CalCategory::AttenuationParams;
    return result;
}

} // namespace qm
