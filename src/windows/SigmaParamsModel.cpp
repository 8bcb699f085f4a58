/*
 * Holds the sigma parameters as box texts and turns them into numbers only when asked. load fills
 * the texts from a record, setText takes the edits, and readParams builds a record from them
 * again. example and calculate pass such a record to the absorption model without storing it.
 * accept alone replaces the global SigmaParams, once validate has passed, and then saves it and
 * reprocesses the windows. readParams checks nothing itself, so whoever stores its result must
 * call validate first.
 */
#include "windows/SigmaParamsModel.h"

#include "calibration/CalibrationData.h"
#include "calibration/PureWater.h"
#include "foundation/Conversions.h"
#include "foundation/PathUtils.h"
#include "windows/Reprocessing.h"

#include <QLocale>

#include <cmath>

namespace qm {

namespace {

QString ValueOrFileBoxText(const ValueOrFile& v)
{
    return v.FileName.isEmpty() ? NumberToText(v.Value) : v.FileName;
}

ValueOrFile ValueOrFileFromBox(const QString& text)
{
    ValueOrFile v;
    // The file test comes first: the text 0.02 is read as a number only when FileExists finds no
    // file by that name.
    if (FileExists(text)) {
        v.FileName = text;
        v.Value = kValueFromFile;
    } else {
        v.Value = SafeToDouble(text);
    }
    return v;
}

// A wavelength typed into the example's box: read once, as a whole number (the regional
// format), and only inside [lower, upper] turned into whole nanometres.
bool ExampleWavelength(const QString& text, double lower, bool lowerIncluded, double upper, int& lambda)
{
    // NaN must be turned away here. Every comparison in the range test is false for it, so it
    // would pass and reach the cast to int, where its result is undefined.
    double v = 0;
    if (!ReadTypedNumber(text, v) || !std::isfinite(v))
        return false;
    // The limits apply to the typed value, before rounding. With 350 as an excluded lower limit,
    // 350 is refused, while 350.4 passes and becomes 350.
    if (v > upper || v < lower || (!lowerIncluded && v == lower))
        return false;
    lambda = static_cast<int>(RoundHalfEven(v));
    return true;
}

// The absorption model at lambda without any message: a spectrum file without a value there
// gives nothing.
bool QuietAbsorption(const SigmaParamsType& params, int lambda, bool includePure, double& a)
{
    SpectrumFaultCollector quiet;
    const float v = GetSigmaAdjustment(params, lambda, includePure);
    // On failure a keeps its old value, so callers must look at the return value before using it.
    if (!quiet.empty() || !std::isfinite(v))
        return false;
    a = v;
    return true;
}

QString FixedText(double v, int decimals)
{
    // Changes a local copy of the locale only. Without group separators, 1234.5 with 3 decimals
    // reads " 1234.500" in an English format, not " 1,234.500".
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return QStringLiteral(" ") + locale.toString(v, 'f', decimals);
}

const QString kNoExample = QStringLiteral("-----");

} // namespace

bool ReadTypedNumber(const QString& text, double& value)
{
    QLocale locale;
    bool ok = false;
    // value is written only after a successful read, so a caller's earlier value survives a bad
    // text.
    const double v = locale.toDouble(text.trimmed(), &ok);
    if (!ok)
        return false;
    value = v;
    return true;
}

SigmaParamsModel::SigmaParamsModel(bool older) : older_(older)
{
    setText(SigmaBox::Ad400, NumberToText(0.01));
    setText(SigmaBox::P, NumberToText(0.6));
    // The blank before 500 does no harm, since ReadTypedNumber trims the text before reading it.
    setText(SigmaBox::Wavelength, older ? QStringLiteral(" 500") : QStringLiteral("532"));
}

// The wavelength is not part of the record, so its box keeps its text when a record is loaded.
void SigmaParamsModel::load(const SigmaParamsType& params, InstrumentType activeType)
{
    startingTab_ = 0;
    if (IsBrillon(activeType))
        startingTab_ = 0;
    else if (activeType == TypeOsprey)
        startingTab_ = 1;
    else if (activeType == TypeMerlin && !older_)
        startingTab_ = 2;
    setText(SigmaBox::Ad400, NumberToText(params.ad400));
    setText(SigmaBox::AStar, ValueOrFileBoxText(params.aStar));
    setText(SigmaBox::BTilde, ValueOrFileBoxText(params.bTilde));
    setText(SigmaBox::C, NumberToText(params.C));
    setText(SigmaBox::GammaD, NumberToText(params.gammad));
    setText(SigmaBox::GammaY, NumberToText(params.gammay));
    setText(SigmaBox::P, NumberToText(params.p));
    if (older_)
        setText(SigmaBox::Aw, ValueOrFileBoxText(params.aw));
    cUseBR_ = params.cUseBR;
}

QString SigmaParamsModel::tag(SigmaBox box)
{
    switch (box) {
    case SigmaBox::Ad400: return QStringLiteral("coefficient of absorption due to dissolved matter");
    case SigmaBox::AStar: return QStringLiteral("chlorophyll-specific absorption coefficient");
    case SigmaBox::BTilde: return QStringLiteral("backscattering probability");
    case SigmaBox::C: return QStringLiteral("chlorophyll concentration");
    case SigmaBox::GammaY: return QStringLiteral("gamma sub y");
    case SigmaBox::GammaD: return QStringLiteral("gamma sub d");
    case SigmaBox::P: return QStringLiteral("factor p");
    case SigmaBox::Aw: return QStringLiteral("pure-water absorption");
    case SigmaBox::Wavelength: return QStringLiteral("wavelength");
    default: return QString();
    }
}

bool SigmaParamsModel::defaultsOffered(int tab) const
{
    return tab != 2;
}

void SigmaParamsModel::restoreDefaults(int tab)
{
    if (tab == 0) {
        setText(SigmaBox::Ad400, NumberToText(0.01));
        // A path, not a number: if no file is there, the text passes neither test in enforceLimits
        // and validate refuses it.
        setText(SigmaBox::AStar, AddBackslash(GetAppFolder()) + QStringLiteral("aStar.csv"));
        setText(SigmaBox::BTilde, NumberToText(0.015));
        setText(SigmaBox::C, NumberToText(0.1));
        setText(SigmaBox::GammaD, NumberToText(0.011));
        setText(SigmaBox::GammaY, NumberToText(0.014));
        if (older_)
            setText(SigmaBox::Aw, AddBackslash(GetAppFolder()) + QStringLiteral("aw.csv"));
    } else if (tab == 1) {
        setText(SigmaBox::P, NumberToText(0.6));
        // With this off, validate checks the P box again.
        cUseBR_ = false;
    }
}

SigmaCheck SigmaParamsModel::enforceLimits(SigmaBox box, bool fileOK, double lower, double upper) const
{
    const QString t = text(box);
    if (fileOK && FileExists(t))
        return {};
    double x = 0;
    // A NaN fails both comparisons and is refused like a value out of range. For the BTilde box,
    // 0.04 still passes and 0.05 gets the message.
    if (ReadTypedNumber(t, x) && lower <= x && x <= upper)
        return {};
    SigmaCheck fail;
    fail.ok = false;
    fail.box = box;
    fail.message = (fileOK ? QStringLiteral("Please enter either a valid file name or a numeric value between ")
                           : QStringLiteral("Please enter a numeric value between "))
                   + NumberToText(lower) + QStringLiteral(" and ") + NumberToText(upper) + QStringLiteral(" for the ")
                   + tag(box) + QStringLiteral(".");
    return fail;
}

SigmaCheck SigmaParamsModel::validate() const
{
    // Each later check runs only while c is still ok, so the first failure keeps its own box and
    // message.
    SigmaCheck c = enforceLimits(SigmaBox::BTilde, true, 0.005, 0.04);
    if (c.ok && older_)
        c = enforceLimits(SigmaBox::Aw, true, 0, 10);
    if (c.ok)
        c = enforceLimits(SigmaBox::AStar, true, 0, 1);
    if (c.ok)
        c = enforceLimits(SigmaBox::C, false, 0, 1000000);
    if (!c.ok)
        return c;
    // A box without a range still holds a number: a text that is none would be stored as 0 and
    // spoil every corrected value computed with it. p counts only while "Kbb = pc" is chosen
    // (otherwise the stored p is kept when its box holds no number).
    for (SigmaBox box : {SigmaBox::Ad400, SigmaBox::GammaY, SigmaBox::GammaD, SigmaBox::P}) {
        if (box == SigmaBox::P && cUseBR_)
            continue;
        double x = 0;
        // These boxes have no upper limit that would stop an infinite value, so finiteness is
        // tested here.
        if (!ReadTypedNumber(text(box), x) || !std::isfinite(x)) {
            c.ok = false;
            c.box = box;
            c.message = QStringLiteral("Please enter a numeric value for the ") + tag(box) + QStringLiteral(".");
            return c;
        }
    }
    return c;
}

SigmaParamsType SigmaParamsModel::readParams(const SigmaParamsType& base) const
{
    // Starting from base keeps what the boxes do not supply: aw in the current form, and p when
    // its box holds no number.
    SigmaParamsType p = base;
    p.ad400 = SafeToDouble(text(SigmaBox::Ad400));
    p.aStar = ValueOrFileFromBox(text(SigmaBox::AStar));
    p.bTilde = ValueOrFileFromBox(text(SigmaBox::BTilde));
    p.C = SafeToDouble(text(SigmaBox::C));
    p.gammad = SafeToDouble(text(SigmaBox::GammaD));
    p.gammay = SafeToDouble(text(SigmaBox::GammaY));
    double typedP = 0;
    if (ReadTypedNumber(text(SigmaBox::P), typedP))
        p.p = typedP;
    p.cUseBR = cUseBR_;
    if (older_)
        p.aw = ValueOrFileFromBox(text(SigmaBox::Aw));
    return p;
}

QString SigmaParamsModel::example() const
{
    int lambda = 0;
    if (!ExampleWavelength(text(SigmaBox::Wavelength), 350, false, 1000, lambda))
        return kNoExample;
    double a = 0;
    // The boxes are not validated first, so a value outside its range still gives an example.
    // readParams works on a copy, and SigmaParams stays as it is.
    if (!QuietAbsorption(readParams(SigmaParams), lambda, false, a))
        return kNoExample;
    // Three decimals: 0.0456 is shown as " 0.046".
    return FixedText(a, 3);
}

SigmaCheck SigmaParamsModel::calculate(QString& result) const
{
    const SigmaCheck c = validate();
    if (!c.ok)
        return c;
    int lambda = 0;
    double a = 0;
    // The order matters: the left side sets lambda, and the right side runs only if that
    // succeeded. A bad wavelength is not a failed check; c stays ok and the result is the dashes.
    if (!ExampleWavelength(text(SigmaBox::Wavelength), 1, true, 10000, lambda)
        || !QuietAbsorption(readParams(SigmaParams), lambda, true, a))
        result = kNoExample;
    else
        result = FixedText(a, 4);
    return c;
}

SigmaCheck SigmaParamsModel::accept(ReprocessingWindows& windows)
{
    const SigmaCheck c = validate();
    if (!c.ok)
        return c;
    // Must happen before the windows are reprocessed, because the update calls below pass no
    // parameters along. The old SigmaParams serves as base, then is replaced as a whole.
    SigmaParams = readParams(SigmaParams);
    // Calling an empty std::function throws, and by default no store is installed.
    if (processingStore().saveSigma)
        processingStore().saveSigma(SigmaParams);
    const bool older = older_;
    ReprocessEveryWindow(windows, [older](CalibrationDataClass& cal) {
        if (older)
            cal.UpdateSigmas();
        else
            cal.CheckAndUpdateAll();
    });
    return c;
}

} // namespace qm
