#pragma once
// The calibration editor's fields without a window: which box shows which value of a
// calibration, in which text, on which tab, whether it is shown and whether it may be typed
// into; and the way back, from a typed text to the value stored. The editor window and its
// session (CalEditorSession.h) are built on this table; tests read and write calibrations
// through it directly.
#include "foundation/InstrumentTypes.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace qm {

class CalibrationDataClass;

// The editor's tabs, in their order.
enum class CalTab { General = 0, Backscattering = 1, Depth = 2, Attenuation = 3, File = 4 };
inline constexpr int kCalTabCount = 5;

// The kinds of offset the five offset boxes can hold.
enum class OffsetKind { Dark = 0, Nominal = 1, Fluorescence = 2 };

// Every text box of the editor. Labels that only show (file, path, calibration time, maximum
// depth) are not fields: CalEditorSession gives their texts.
enum class CalField {
    Model, Label, Serial, Config, Comment,
    ChanName, Lambda,
    Gain1, Gain2, Gain3, Gain4, Gain5,
    RNom, Mu, Beta2bb, BCalTemp, BTempCoeff, SigmaExp,
    Sigma1, Sigma2, Sigma3,
    MuRho,
    Offset1, Offset2, Offset3, Offset4, Offset5,
    DepthCal, DepthOffset,
    KLambda, KDeltaLambda, TrNought, TrPure, TrAir, PathLength, AttnCalTemp,
    Chi0, Chi1, Chi2, Chi3,
    TempCo1, TempCo2, TempCo3, TempCo4, TempCo5, TempCo6,
    APure, BetaPure,
    KDepthCoeff1, KDepthThresh, KDepthCoeff2,
    Count
};
inline constexpr int kCalFieldCount = static_cast<int>(CalField::Count);

// How a box's text becomes a value.
enum class FieldKind {
    Text,     // taken as typed
    Double,   // a number
    Single,   // a number narrowed to single precision
    Int16,    // a number rounded (halves to even) into -32768 .. 32767
    Int32,    // a number rounded (halves to even) into -2147483648 .. 2147483647
};

struct CalFieldInfo {
    CalField field;
    const char* control;   // the box's object name
    const char* caption;   // the caption of the label beside it
    CalTab tab;
    FieldKind kind;
    bool writable;         // edits are stored; the others are read-only whatever the padlock
    bool perChannel;       // the value belongs to the channel shown
};

const CalFieldInfo& FieldInfo(CalField field);
inline CalField FieldAt(int index) { return static_cast<CalField>(index); }

// The label captions of the editor that change with the channel shown.
inline constexpr const char* kBbBetaCaption = "bb/Beta";
inline constexpr const char* kFlScaleCaption = "Fl Scale Factor";

// ---- Number texts ---------------------------------------------------------------------------

// A value as a box shows it: a whole number below 1E+15 in full ("1234567"); any other value at
// six significant digits in the user's locale, in exponent form ("1.23457E+15", "1E-05") below
// 1E-04 and from 1E+15 on.
QString CalNumberText(double value);
// "MM/DD/YY hh:mm:ss" of the calibration time; "unknown" when it is not set.
QString CalTimeText(const QDateTime& time);
// The maximum depth as the general tab shows it: " 200 m"; "unknown" when it is 0.
QString MaxDepthText(float maxDepth);

// ---- Layout per instrument type ---------------------------------------------------------------

// What the editor shows for a calibration of one instrument type, with one channel selected.
struct CalLayout {
    std::array<bool, kCalTabCount> tabShown{};
    QString backscatterCaption;      // the caption of tab 1
    bool channelSelector = false;    // the channel box, its spinner and its label
    int channels = 1;                // channels the selector goes through (1 .. channels)
    std::array<bool, 3> offsetOptions{}; // "Dark Offsets", "Nominal Offsets", "Fl Offsets"
    bool fluorescence = false;       // the channel shown is a fluorescence channel
    QString beta2bbCaption;          // "bb/Beta" or "Fl Scale Factor"
    std::array<bool, kCalFieldCount> fieldShown{};
    CalTab firstTab = CalTab::General; // the tab the editor opens on
};

// The layout of a calibration of deviceType with channel (0-based) selected.
CalLayout LayoutFor(InstrumentType deviceType, int channel);
// Whether a channel (0-based) of the type is a fluorescence channel: channels 7 and 8 of a
// Brillon-6, channel 3 of a Brillon-2.
bool IsFluorescenceChannel(InstrumentType deviceType, int channel);
// Whether the box can be typed into: a writable field with the padlock open.
bool FieldEditable(CalField field, bool locked);

// ---- Reading and writing ----------------------------------------------------------------------

// The value a box stands for, as a double (0 for a text field).
double FieldValue(const CalibrationDataClass& cal, CalField field, int channel, OffsetKind kind);
// The text a box shows for the calibration (numbers as CalNumberText; "unknown" for a Mu Rho of
// 0; offsets as plain whole numbers, empty while the calibration has no offsets at all).
QString FieldText(const CalibrationDataClass& cal, CalField field, int channel, OffsetKind kind);

// A typed text read for a field: the value to store, or the message that refuses it.
struct FieldReading {
    bool ok = false;
    double value = 0;   // converted to the field's kind (narrowed, or rounded to a whole number)
    QString text;       // for a text field, the text
    QString message;    // why the text is refused
};
// Reads a box's text. Numbers in the user's locale; an empty offset box and an empty or
// "unknown" Mu Rho box read as 0; anything else that is not a number, or a whole number outside
// the field's range, is refused with a message naming the field, its channel and what it takes.
FieldReading ReadFieldText(CalField field, const QString& text, int channel);
// Stores a reading into the calibration (Mu alone, without rescaling the gains).
void WriteField(CalibrationDataClass& cal, CalField field, int channel, OffsetKind kind, const FieldReading& reading);

// The categories in which two calibrations differ in values that Compare does not look at but
// the editor lets the operator change: the bb/Beta or fluorescence scale factors (Mu, or
// fluorescence Mu on a fluorescence channel) and the three transmission counts (attenuation
// parameters).
int32_t EditorOnlyDifferences(const CalibrationDataClass& a, const CalibrationDataClass& b);

} // namespace qm
