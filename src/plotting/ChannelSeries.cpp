/*
 * Turns a channel row's settings into display states, styles and labels of a ChartModel, and works
 * out the automatic colours. These run from a list of wavelengths through AutoChannelColor, which
 * builds on WavelengthToColor and ScaleColor, to SetChannelColor, which writes them into both
 * chart groups. The AutoColor flags that SetChannelColor records decide which channels
 * ApplyAutoColors recolours later. ApplyChannelOnOff and ApplyAutoColors put back the batch
 * setting they found, so a batch opened by the caller stays open.
 */
#include "plotting/ChannelSeries.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"

#include <cmath>

namespace qm {

void ApplyChannelOnOff(ChartModel& chart, InstrumentType instType, int index, bool checked)
{
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    const bool combined = IsRaptor(instType);
    const int s = index + 1;
    if (!checked) {
        // Hiding would take the curve out of the automatic Y range, which skips hidden series;
        // without line and marker its values still count.
        if (combined && index == 0) {
            SeriesStyle st = chart.style(1, 1);
            st.linePattern = kLineNone;
            st.markerShape = kMarkerNone;
            chart.setStyle(1, 1, st);
        } else {
            chart.setDisplayState(1, s, kSeriesHidden);
            chart.setDisplayState(2, s, kSeriesHidden);
        }
    } else if (!combined) {
        chart.setDisplayState(1, s, kSeriesShown);
        chart.setDisplayState(2, s, kSeriesShown);
    } else if (index == 0) {
        // Pattern, shape and size come from group 2, while the curve keeps its own colours.
        const SeriesStyle from = chart.style(2, 1);
        SeriesStyle st = chart.style(1, 1);
        st.linePattern = from.linePattern;
        st.markerShape = from.markerShape;
        st.markerSize = from.markerSize;
        chart.setStyle(1, 1, st);
    } else if (index == 1 || index == 2) {
        chart.setDisplayState(2, s, kSeriesShown);
    }
    chart.setBatch(wasBatch);
}

void SetChannelLabel(ChartModel& chart, int index, const QString& text)
{
    chart.setLabel(1, index + 1, text);
    chart.setLabel(2, index + 1, text);
}

qint32 WavelengthToColor(float w, float gamma)
{
    float r = 0, g = 0, b = 0, f = 0;
    // The bands meet at their ends with equal values; where two apply the later one stands.
    if (w < 380) {
        r = 1;
        g = 0;
        b = 1;
    }
    if (w >= 380 && w <= 440) {
        r = (440 - w) / 60;
        g = 0;
        b = 1;
    }
    if (w >= 440 && w <= 490) {
        r = 0;
        g = (w - 440) / 50;
        b = 1;
    }
    if (w >= 490 && w <= 510) {
        r = 0;
        g = 1;
        b = (510 - w) / 20;
    }
    if (w >= 510 && w <= 580) {
        r = (w - 510) / 70;
        g = 1;
        b = 0;
    }
    if (w >= 580 && w <= 645) {
        r = 1;
        g = (645 - w) / 65;
        b = 0;
    }
    if (w >= 645) {
        r = 1;
        g = 0;
        b = 0;
    }
    // Brightness factor: 400 nm gives 0.3 + 0.7 * 20 / 40 = 0.65. Both slopes reach 1 where they
    // meet the middle band, so there is no jump at 420 or 700.
    if (w > 700 && w <= 807)
        f = 0.3f + 0.7f * (780 - w) / 80;
    else if (w >= 367 && w < 420)
        f = 0.3f + 0.7f * (w - 380) / 40;
    else if (w >= 420 && w <= 700)
        f = 1;
    else
        f = 0;
    // At 550 nm red is 40 / 70, which gamma 0.8 turns into level 162, and green is 255. The
    // negated test also sends NaN to 0.
    auto level = [&](float v) -> qint32 {
        const float x = v * f;
        if (!(x > 0))
            return 0;
        return qint32(std::floor(255.0 * std::pow(double(x), double(gamma))));
    };
    return level(r) + 256 * level(g) + 65536 * level(b);
}

qint32 ScaleColor(qint32 colour, float factor)
{
    const qint32 b = (colour >> 16) & 255;
    const qint32 g = (colour >> 8) & 255;
    const qint32 r = colour & 255;
    // 255 at factor 0.7 gives 178. A factor above 1 can push a byte past 255 and into the next
    // colour.
    auto scale = [&](qint32 v) { return qint32(RoundHalfEven(double(float(v) * factor))); };
    return 65536 * scale(b) + 256 * scale(g) + scale(r);
}

int ChannelWavelength(const QString& channelName, int calLambda)
{
    // Rounding comes first, so 300.6 counts as 301 but 300.4 is refused. The upper limit keeps the
    // conversion to int in range.
    const double n = RoundHalfEven(FirstNumberInLine(channelName));
    if (n >= 301 && n < 2147483647.0)
        return int(n);
    return calLambda > 300 ? calLambda : 0;
}

qint32 AutoChannelColor(const std::vector<int>& wavelengths, int channel)
{
    auto wavelength = [&](int c) {
        return c >= 0 && size_t(c) < wavelengths.size() ? wavelengths[size_t(c)] : 0;
    };
    // Each lower channel's automatic colour, worked out once in order (the same values the
    // definition's recursion gives).
    std::vector<qint32> lower;
    // Comparison goes on with the darkened colour: of three channels at 550 nm the second is
    // darkened once, and the third twice, because its first darkening lands on the second's
    // colour. Black stays black.
    for (int c = 0; c <= channel; ++c) {
        qint32 col = WavelengthToColor(float(wavelength(c)), kAutoColourGamma);
        for (int j = 0; j < c; ++j)
            if (lower[size_t(j)] == col)
                col = ScaleColor(col, kRepeatedColourFactor);
        lower.push_back(col);
    }
    return channel >= 0 ? lower.back() : WavelengthToColor(0, kAutoColourGamma);
}

qint32 SetChannelColor(ChartModel& chart, int channel, qint32 colour, qint32 automaticColour)
{
    // Noted before colour is overwritten below, which would lose the request for automatic.
    const bool automatic = colour == kAutomaticColour;
    if (automatic)
        colour = automaticColour;
    if (channel >= 0 && channel < kChartChannels)
        chart.plot.AutoColor[size_t(channel)] = automatic;
    for (int group = 1; group <= 2; ++group) {
        SeriesStyle st = chart.style(group, channel + 1);
        st.markerColour = colour;
        st.lineColour = colour;
        chart.setStyle(group, channel + 1, st);
    }
    return colour;
}

void ApplyAutoColors(ChartModel& chart, const std::vector<int>& wavelengths)
{
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    // Lower channels with a fixed colour still count as repeats, since AutoChannelColor looks at
    // the wavelengths alone.
    for (int c = 0; c < 8; ++c)
        if (chart.plot.AutoColor[size_t(c)])
            SetChannelColor(chart, c, kAutomaticColour, AutoChannelColor(wavelengths, c));
    chart.setBatch(wasBatch);
}

} // namespace qm
