#pragma once
// The channel panel's side of the chart: switching a channel's curves on and off, naming them in
// the legend, and their colours (a fixed colour, or the automatic colour of the channel's
// wavelength). Channel row i is drawn by series i + 1 of chart groups 1 and 2.
#include "foundation/InstrumentTypes.h"
#include "plotting/ChartModel.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace qm {

// Gamma of the automatic colours, and the darkening of a repeated colour.
inline constexpr float kAutoColourGamma = 0.8f;
inline constexpr float kRepeatedColourFactor = 0.7f;

// Applies a channel row's on/off box to its curves. A combined instrument's first channel keeps
// its curve in the chart but draws neither line nor marker while off, and takes its look back
// from series 1 of group 2 when switched on; its rows 1 and 2 switch only their group-2 curve.
// Every other row shows or hides series index + 1 of both groups. Inside one batch.
void ApplyChannelOnOff(ChartModel& chart, InstrumentType instType, int index, bool checked);

// The legend text of both curves of a channel row.
void SetChannelLabel(ChartModel& chart, int index, const QString& text);

// The colour (0x00BBGGRR) of a wavelength in nm: the visible-spectrum hue, faded towards both
// ends of the spectrum and black outside 367..807 nm.
qint32 WavelengthToColor(float wavelength, float gamma);
// Each of the three colour bytes multiplied by factor, rounded.
qint32 ScaleColor(qint32 colour, float factor);

// A channel's wavelength: the number its name begins with when that is above 300, else the
// calibration's wavelength when above 300, else 0.
int ChannelWavelength(const QString& channelName, int calLambda);

// The automatic colour of channel `channel` among channels of the given wavelengths: the
// wavelength's colour, darkened once for every lower channel whose automatic colour it repeats.
qint32 AutoChannelColor(const std::vector<int>& wavelengths, int channel);

// Colours the curves of a channel (marker, then line, in both groups). kAutomaticColour stands
// for `automaticColour` and marks the channel automatic; any other colour marks it fixed. The
// colour applied is returned (the channel's colour button shows it).
qint32 SetChannelColor(ChartModel& chart, int channel, qint32 colour, qint32 automaticColour);

// Recolours every automatic channel 0..7 from the wavelengths, inside one batch.
void ApplyAutoColors(ChartModel& chart, const std::vector<int>& wavelengths);

} // namespace qm
