/*
 * Describes the calibration settings in one table of keys, defaults, captions and limits, and
 * moves their values between memory, the settings store and the text boxes of a dialog. Values
 * from the store and from the boxes pass the same range check, but a bad stored value gives way to
 * its default while a bad typed one is refused with a message. The table is indexed by enumeration
 * value, so its rows must stay in declaration order. Loading and restoring defaults change only
 * the box texts; accept() is the step that changes and stores the settings.
 */
#include "calworkbench/analysis/CalSettings.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/Settings.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

namespace qm {

namespace {

const QString kCalSection = QStringLiteral("Cal");
// The largest finite float, so the upper comparison in inRange holds for every value that reaches
// it.
constexpr double kNoUpperLimit = std::numeric_limits<float>::max();

// Declaration order; minimum 0 means "above 0".
const std::array<CalSettingInfo, kCalSettingCount> kInfo = {{
    {CalSetting::MuFirstValidRange, "MuFirstValidRange", 2.5f, "Mu", "First Valid Range:", "cm",
     "MuFirstValidRangeText", 0, kNoUpperLimit},
    {CalSetting::MuMinTotalRange, "MuMinTotalRange", 15.0f, "Mu", "Minimum Total Range:", "cm", "MuMinTotalRangeText",
     0, kNoUpperLimit},
    {CalSetting::MuMaxTailSlope, "MuMaxTailSlope", 0.001f, "Mu", "Maximum Tail Slope:", "per cm",
     "MuMaxTailSlopeText", 0, kNoUpperLimit},
    {CalSetting::GainSaturationThreshold, "GainSaturationThreshold", 30000.0f, "Gain", "Saturation Threshold:",
     "counts", "GainSaturationText", 0, kNoUpperLimit},
    {CalSetting::GainMinHighSignal, "GainMinHighSignal", 10000.0f, "Gain", "Minimum High Signal:", "counts",
     "GainMinHighText", 0, kNoUpperLimit},
    {CalSetting::GainMinHighSignal2, "GainMinHighSignal2", 6000.0f, "Gain", "Minimum High Signal (gain 2):", "counts",
     "GainMinHigh2Text", 0, kNoUpperLimit},
    {CalSetting::GainOptSignal, "GainOptSignal", 25000.0f, "Gain", "Optimum High Signal:", "counts",
     "GainOptimumHighText", 0, kNoUpperLimit},
    // Below 0.0001 the sampling would run for ever; above 0.1 the gains would be guesses.
    {CalSetting::GainMaxUncertainty, "GainMaxUncertainty", 0.002f, "Gain", "Maximum uncertainty:", "per count",
     "GainMaxUncertaintyText", 0.0001, 0.1},
    {CalSetting::OffsetMaxUncertainty, "OffsetMaxUncertainty", 2.5f, "Offset", "Maximum uncertainty:", "counts",
     "OffsetMaxUncertText", 0, kNoUpperLimit},
}};

bool inRange(const CalSettingInfo& info, double v)
{
    if (!std::isfinite(v) || v <= 0)
        return false;
    // The comparison is made on the value as it will be kept.
    const float kept = static_cast<float>(v);
    // A positive double can still vanish when narrowed: 1e-50 passes the first test but becomes 0
    // as a float.
    if (!std::isfinite(kept) || kept <= 0)
        return false;
    // The limits are narrowed too, so that they can be typed themselves. As a float 0.1 is
    // slightly above the double 0.1, and 0.0001 slightly below its double, so comparing with the
    // unconverted limits would refuse both.
    return kept >= static_cast<float>(info.minimum) && kept <= static_cast<float>(info.maximum);
}

} // namespace

const CalSettingInfo& calSettingInfo(CalSetting s)
{
    return kInfo[static_cast<size_t>(s)];
}

const std::array<CalSetting, kCalSettingCount>& allCalSettings()
{
    static const std::array<CalSetting, kCalSettingCount> all = {
        CalSetting::MuFirstValidRange,       CalSetting::MuMinTotalRange,   CalSetting::MuMaxTailSlope,
        CalSetting::GainSaturationThreshold, CalSetting::GainMinHighSignal, CalSetting::GainMinHighSignal2,
        CalSetting::GainOptSignal,           CalSetting::GainMaxUncertainty, CalSetting::OffsetMaxUncertainty,
    };
    return all;
}

// The order in which settings are recalled, saved and checked. It therefore also decides which of
// several bad boxes accept() reports: the tail slope comes before the first valid range, although
// the table lists them the other way round.
const std::array<CalSetting, kCalSettingCount>& calSettingStoreOrder()
{
    static const std::array<CalSetting, kCalSettingCount> order = {
        CalSetting::MuMaxTailSlope,     CalSetting::MuFirstValidRange, CalSetting::MuMinTotalRange,
        CalSetting::GainMaxUncertainty, CalSetting::GainMinHighSignal, CalSetting::GainMinHighSignal2,
        CalSetting::GainOptSignal,      CalSetting::GainSaturationThreshold, CalSetting::OffsetMaxUncertainty,
    };
    return order;
}

CalSettings DefaultCalSettings()
{
    CalSettings s;
    for (const CalSettingInfo& info : kInfo)
        s.set(info.id, info.defaultValue);
    return s;
}

// Overwrites every setting, so nothing held in the argument beforehand survives. A missing key or
// a value outside its limits gives the default: a stored GainMaxUncertainty of 0.5 exceeds 0.1 and
// is recalled as 0.002.
void RecallCalSettings(CalSettings& settings)
{
    for (CalSetting s : calSettingStoreOrder()) {
        const CalSettingInfo& info = calSettingInfo(s);
        const QString key = QLatin1String(info.key);
        float value = info.defaultValue;
        if (HasSetting(kCalSection, key)) {
            const double stored = Val(GetSetting(kCalSection, key));
            if (inRange(info, stored))
                value = static_cast<float>(stored);
        }
        settings.set(s, value);
    }
}

QString CalSettingStoreText(float value)
{
    const QString brief = SingleToInvariantText(value);
    // The brief text is kept only if reading it back gives the identical float, so saving and
    // recalling does not shift a value.
    if (static_cast<float>(Val(brief)) == value)
        return brief;
    // Seven digits do not always tell two neighbouring single-precision values apart; the
    // shortest form that does, still with "." whatever the locale.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the length has to come from the returned pointer.
    // The shortest form of a float is far shorter than the buffer.
    return QString::fromLatin1(buf, static_cast<qsizetype>(r.ptr - buf));
}

void SaveCalSettings(const CalSettings& settings)
{
    for (CalSetting s : calSettingStoreOrder())
        SaveSetting(kCalSection, QLatin1String(calSettingInfo(s).key), CalSettingStoreText(settings.get(s)));
}

std::optional<float> ReadCalSettingText(CalSetting s, const QString& text)
{
    const QString t = text.trimmed();
    // The boxes never show digit grouping, so a "." in a region that groups with it is a
    // decimal point typed the invariant way, not a thousands mark.
    QLocale locale;
    // In a German locale "2.500" would otherwise be read as 2500; with grouping rejected it fails
    // here and goes on to WholeNumber. The option is set on a local QLocale object, so the
    // program's default locale keeps its own.
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = locale.toDouble(t, &ok);
    if (!ok) {
        // A value typed with "." where the region writes ",".
        const std::optional<double> whole = WholeNumber(t);
        if (!whole)
            return std::nullopt;
        v = *whole;
    }
    // Unreadable text and an out-of-range number both give an empty result; the caller answers
    // either with the same range message.
    if (!inRange(calSettingInfo(s), v))
        return std::nullopt;
    return static_cast<float>(v);
}

// Builds the sentence from the table row, without the caption's colon: The Mu setting "First Valid
// Range" (cm) must be a number greater than 0.
QString CalSettingRangeMessage(CalSetting s)
{
    const CalSettingInfo& info = calSettingInfo(s);
    QString caption = QLatin1String(info.caption);
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    const QString name = QStringLiteral("The %1 setting \"%2\" (%3)")
                             .arg(QLatin1String(info.frame), caption, QLatin1String(info.unit));
    // Only GainMaxUncertainty has a minimum above 0, so it alone gets the message naming both
    // limits.
    if (info.minimum > 0)
        return name + QStringLiteral(" must be a number from %1 to %2.")
                          .arg(NumberToText(info.minimum), NumberToText(info.maximum));
    return name + QStringLiteral(" must be a number greater than 0.");
}

CalSettingsModel::CalSettingsModel(CalSettings& settings) : settings_(settings)
{
    load();
}

QString CalSettingsModel::boxText(float value)
{
    // Widening a float to double exposes its rounding error: 0.002 becomes 0.00200000009. Six
    // significant digits bring back the number a person would type.
    return NumberToText(RoundToSignificant(static_cast<double>(value), 6));
}

void CalSettingsModel::load()
{
    for (CalSetting s : allCalSettings())
        setText(s, boxText(settings_.get(s)));
}

// Fills the boxes only; the settings and the store keep their values until accept() succeeds.
void CalSettingsModel::restoreDefaults()
{
    const CalSettings defaults = DefaultCalSettings();
    for (CalSetting s : allCalSettings())
        setText(s, boxText(defaults.get(s)));
}

std::optional<CalSetting> CalSettingsModel::accept()
{
    // Typed values collect in a copy that is assigned back after all boxes have passed. A bad box
    // thus leaves both the settings and the store as they were, even if earlier boxes were good.
    CalSettings typed = settings_;
    for (CalSetting s : calSettingStoreOrder()) {
        const std::optional<float> v = ReadCalSettingText(s, text(s));
        if (!v) {
            ShowError(CalSettingRangeMessage(s));
            // Stops at the first bad box and names its setting to the caller; an empty result
            // means that everything was accepted and saved.
            return s;
        }
        typed.set(s, *v);
    }
    settings_ = typed;
    SaveCalSettings(settings_);
    return std::nullopt;
}

} // namespace qm
