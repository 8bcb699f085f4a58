/*
 * Carries the pure-water and conversion settings from a stored record into editable texts and
 * back. load() fills the texts, choose() overwrites those a water model fixes, validate() tests
 * them and readPrefs() parses them into a new record; accept() runs these last two and then passes
 * the record on. The texts are the working state, so a stored value has no more digits than its
 * box holds.
 */
#include "windows/BbParamsModel.h"

#include "calibration/PureWater.h"
#include "foundation/Conversions.h"
#include "windows/Reprocessing.h"
#include "windows/SigmaParamsModel.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qm {

// The exponent comes from log10 and is corrected where rounding to two decimals carries: 9.996E-05
// has mantissa 9.996, which would print as 10.00, so it becomes 0.9996 with exponent -4 and prints
// as 1.00E-04. A zero or non-finite value skips this and prints as 0.00E+00.
QString ScientificText(double x)
{
    x = RoundToSignificant(x, 4);
    QLocale locale;
    int exponent = 0;
    double mantissa = 0;
    if (x != 0 && std::isfinite(x)) {
        exponent = static_cast<int>(std::floor(std::log10(std::fabs(x))));
        mantissa = x / std::pow(10.0, exponent);
        // Two decimals may round the mantissa up to 10.
        if (std::fabs(std::round(mantissa * 100) / 100) >= 10) {
            ++exponent;
            mantissa /= 10;
        }
    }
    QString e = QString::number(std::abs(exponent));
    if (e.size() < 2)
        e.prepend(QLatin1Char('0'));
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(mantissa, 'f', 2) + QStringLiteral("E") + (exponent < 0 ? QStringLiteral("-") : QStringLiteral("+"))
           + e;
}

void BbParamsModel::load(const BbPrefsType& prefs)
{
    setText(BbBox::Beta0, ScientificText(prefs.beta0));
    setText(BbBox::Bb0, ScientificText(prefs.bb0));
    choose(PureWaterChoice::Custom);
    // Must follow the order of PureWaterChoice, since the index is cast to it. With several flags
    // set, the last one wins.
    const std::array<bool, 5> flags = {prefs.OrvikRecommended, prefs.MorelSalt, prefs.MorelFresh, prefs.CustomPure,
                                       prefs.NoPure};
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            choose(static_cast<PureWaterChoice>(i));
    if (!prefs.MorelFresh && !prefs.MorelSalt && !prefs.CustomPure && !prefs.NoPure)
        choose(PureWaterChoice::MorelFresh);
    // Set after the choice, because the Morel choices write their own gamma and lambda0 into these
    // boxes and would overwrite the record's.
    setText(BbBox::Gamma, NumberToText(RoundToSignificant(prefs.gammaLambda, 5)));
    setText(BbBox::Lambda0, NumberToText(RoundToSignificant(prefs.lambda0, 5)));
    setText(BbBox::Chi, NumberToText(RoundToSignificant(prefs.chi, 5)));
    useCalFileChi = prefs.useCalFileChi;
    includeBeta = prefs.IncludeBetaInDatFiles;
}

QString BbParamsModel::tag(BbBox box)
{
    switch (box) {
    case BbBox::Beta0: return QStringLiteral("pure-water beta0");
    case BbBox::Bb0: return QStringLiteral("pure-water bb0");
    case BbBox::Lambda0: return QStringLiteral("reference wavelength λ0");
    case BbBox::Gamma: return QStringLiteral("exponent γ");
    case BbBox::Chi: return QStringLiteral("conversion factor χ");
    default: return QString();
    }
}

void BbParamsModel::choose(PureWaterChoice choice)
{
    choice_ = choice;
    switch (choice) {
    case PureWaterChoice::MorelSalt:
    case PureWaterChoice::MorelFresh:
    // The recommended choice has salt false, so it writes the same texts as MorelFresh; choice_
    // alone tells them apart.
    case PureWaterChoice::OrvikRecommended: {
        const bool salt = choice == PureWaterChoice::MorelSalt;
        setText(BbBox::Beta0, ScientificText(PureWater.beta(525, 140, salt) / 2));
        setText(BbBox::Bb0, ScientificText(PureWater.bb(525, salt) / 2));
        setText(BbBox::Lambda0, QStringLiteral("525"));
        setText(BbBox::Gamma, NumberToText(4.32));
        break;
    }
    // Lambda0 and gamma keep their texts here.
    case PureWaterChoice::None:
        setText(BbBox::Beta0, QStringLiteral("0"));
        setText(BbBox::Bb0, QStringLiteral("0"));
        break;
    case PureWaterChoice::Custom: break;
    }
}

BbCheck BbParamsModel::validate() const
{
    for (BbBox box : {BbBox::Beta0, BbBox::Bb0, BbBox::Lambda0, BbBox::Gamma, BbBox::Chi}) {
        double x = 0;
        // The limit is float's because readPrefs() narrows to it: 1E39 is a finite double but lies
        // beyond the largest float, about 3.4E38.
        if (!ReadTypedNumber(text(box), x) || !std::isfinite(x)
            || std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
            return {false, box, QStringLiteral("Please enter a numeric value for the ") + tag(box) + QStringLiteral(".")};
    }
    return {};
}

BbPrefsType BbParamsModel::readPrefs() const
{
    BbPrefsType p;
    p.beta0 = static_cast<float>(SafeToDouble(text(BbBox::Beta0)));
    p.bb0 = static_cast<float>(SafeToDouble(text(BbBox::Bb0)));
    p.gammaLambda = static_cast<float>(SafeToDouble(text(BbBox::Gamma)));
    p.lambda0 = static_cast<float>(SafeToDouble(text(BbBox::Lambda0)));
    // choice_ holds one value, so exactly one of the five flags comes out true.
    p.MorelSalt = choice_ == PureWaterChoice::MorelSalt;
    p.MorelFresh = choice_ == PureWaterChoice::MorelFresh;
    p.OrvikRecommended = choice_ == PureWaterChoice::OrvikRecommended;
    p.NoPure = choice_ == PureWaterChoice::None;
    p.CustomPure = choice_ == PureWaterChoice::Custom;
    p.chi = static_cast<float>(SafeToDouble(text(BbBox::Chi)));
    p.useCalFileChi = useCalFileChi;
    p.IncludeBetaInDatFiles = includeBeta;
    return p;
}

BbCheck BbParamsModel::accept(ReprocessingWindows& windows)
{
    const BbCheck c = validate();
    if (!c.ok)
        return c;
    BbPrefs = readPrefs();
    // The callback is optional: without it the new record is still in force for this session and
    // the windows are still reprocessed.
    if (processingStore().saveBbPrefs)
        processingStore().saveBbPrefs(BbPrefs);
    ReprocessEveryWindow(windows, {});
    return c;
}

} // namespace qm
