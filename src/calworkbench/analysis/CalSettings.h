#pragma once
// The nine thresholds that steer the workbench's Mu, gain and dark-offset procedures: their
// defaults, how they are kept in the settings store (section "Cal", one key each, "." as the
// decimal point) and the "Calibration Settings" dialog without its widgets.
#include <QString>

#include <array>
#include <optional>

namespace qm {

// The settings in the order the workbench declares them; the value of each enumerator is its
// index in CalSettings::values and in the dialog model's texts.
enum class CalSetting {
    MuFirstValidRange,
    MuMinTotalRange,
    MuMaxTailSlope,
    GainSaturationThreshold,
    GainMinHighSignal,
    GainMinHighSignal2,
    GainOptSignal,
    GainMaxUncertainty,
    OffsetMaxUncertainty,
};
inline constexpr int kCalSettingCount = 9;

// What the program knows of one setting: its key, its default, the dialog's frame, caption and
// unit, and the range a typed value must lie in.
struct CalSettingInfo {
    CalSetting id;
    const char* key;
    float defaultValue;
    const char* frame;   // "Mu", "Gain" or "Offset"
    const char* caption; // with its colon, as the dialog shows it
    const char* unit;
    const char* boxName; // the object name of the dialog's text box
    double minimum;      // a typed value must be above 0 and at least this
    double maximum;      // and at most this
};
const CalSettingInfo& calSettingInfo(CalSetting s);
// The nine in declaration order.
const std::array<CalSetting, kCalSettingCount>& allCalSettings();
// The order in which the settings are read and written (recall, save and the dialog's OK).
const std::array<CalSetting, kCalSettingCount>& calSettingStoreOrder();

// The nine values, single precision as the procedures compare them.
struct CalSettings {
    std::array<float, kCalSettingCount> values{};

    float get(CalSetting s) const { return values[static_cast<size_t>(s)]; }
    void set(CalSetting s, float v) { values[static_cast<size_t>(s)] = v; }

    float MuFirstValidRange() const { return get(CalSetting::MuFirstValidRange); }
    float MuMinTotalRange() const { return get(CalSetting::MuMinTotalRange); }
    float MuMaxTailSlope() const { return get(CalSetting::MuMaxTailSlope); }
    float GainSaturationThreshold() const { return get(CalSetting::GainSaturationThreshold); }
    float GainMinHighSignal() const { return get(CalSetting::GainMinHighSignal); }
    float GainMinHighSignal2() const { return get(CalSetting::GainMinHighSignal2); }
    float GainOptSignal() const { return get(CalSetting::GainOptSignal); }
    float GainMaxUncertainty() const { return get(CalSetting::GainMaxUncertainty); }
    float OffsetMaxUncertainty() const { return get(CalSetting::OffsetMaxUncertainty); }

    bool operator==(const CalSettings&) const = default;
};

// Every setting at its default: 2.5, 15, 0.001, 30000, 10000, 6000, 25000, 0.002, 2.5.
CalSettings DefaultCalSettings();

// Reads the nine settings from the store; a missing key gives its default. A stored value that
// the dialog would refuse (not a number, not positive, outside its range) also gives the
// default, so that a damaged store cannot leave a limit that no sampling ever reaches.
void RecallCalSettings(CalSettings& settings);
// Writes the nine settings to the store, each as the shortest "."-decimal text that reads back
// as the same single-precision value.
void SaveCalSettings(const CalSettings& settings);

// The text a single-precision setting is stored as.
QString CalSettingStoreText(float value);

// A typed value for setting s, checked: the value when the text is a number in the setting's
// range (regional or "." decimal point, blanks around ignored), nothing otherwise.
std::optional<float> ReadCalSettingText(CalSetting s, const QString& text);
// The message that refuses a typed value: it names the setting and its range.
QString CalSettingRangeMessage(CalSetting s);

// The "Calibration Settings" dialog's boxes and buttons, driven by the widget or by a test.
class CalSettingsModel {
public:
    // The dialog opens on the settings it edits (the workbench's own).
    explicit CalSettingsModel(CalSettings& settings);

    // The boxes as the dialog opens: each value rounded to 6 significant digits, in the
    // regional number format, so 0.002 shows "0.002" and not its single-precision digits.
    void load();
    // "Restore Defaults": every box shows its default; nothing is stored.
    void restoreDefaults();
    // "OK": every box is checked first; the first one whose text is refused gets its message
    // (through the interaction) and is returned, and neither the settings nor the store change.
    // Otherwise the settings take the boxes' values, are saved, and nothing is returned.
    std::optional<CalSetting> accept();

    const QString& text(CalSetting s) const { return texts_[static_cast<size_t>(s)]; }
    void setText(CalSetting s, const QString& t) { texts_[static_cast<size_t>(s)] = t; }

    // The text a box shows for a value.
    static QString boxText(float value);

private:
    CalSettings& settings_;
    std::array<QString, kCalSettingCount> texts_;
};

} // namespace qm
