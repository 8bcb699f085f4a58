#pragma once
// The data of a full chart the drawing benchmarks share: 8 curves of 100,000 points in one of
// four shapes, drawn with lines, markers or both.
//  - Smooth: one cast down, a smooth profile (depth down the side).
//  - ZigZag: a cast repeated, so that the depth goes down and up 40 times in the profile view.
//  - Noise: counts of no pattern across the whole height of the chart (time along the bottom).
//  - ZigZagNoise: both, as a raw file of a repeated cast shows them: the depth down and up, the
//    counts of no pattern across the whole width.
//  - NoiseDepth: the depth itself of no pattern over the whole depth range, and the counts across
//    the whole width, as a failed pressure sensor gives: every segment crosses the chart.
#include "plotting/ChartProcedures.h"

#include <cmath>

namespace chart_shapes {

enum Shape { kSmooth, kZigZag, kNoise, kZigZagNoise, kNoiseDepth };
enum Style { kLines, kMarkers, kBoth };
constexpr int kPoints = 100000;
constexpr int kSeries = 8;

inline const char* shapeName(Shape shape)
{
    switch (shape) {
    case kSmooth: return "smooth";
    case kZigZag: return "zigzag";
    case kNoise: return "noise";
    case kZigZagNoise: return "zigzag_noise";
    case kNoiseDepth: return "noise_depth";
    }
    return "?";
}

// Fills the chart model (plot 1) with the shape, in the style.
inline void fill(qm::ChartModel& model, Shape shape, int style)
{
    model.setSeriesCount(1, kSeries);
    model.setAllocation(1, kPoints);
    unsigned seed = 12345;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) & 0x7fff) / 32768.0;
    };
    for (int p = 1; p <= kPoints; ++p) {
        const int i = p - 1;
        double x = 0;
        if (shape == kSmooth) {
            x = i * (100.0 / kPoints);  // metres
        } else if (shape == kZigZag || shape == kZigZagNoise) {
            const int cast = kPoints / 40, t = i % cast;
            x = (t < cast / 2 ? t : cast - t) * (100.0 / (cast / 2));
        } else if (shape == kNoiseDepth) {
            x = 100 * noise();
        } else {
            x = i * (1.0 / 60.0);  // minutes
        }
        model.setX(1, p, x);
        for (int s = 1; s <= kSeries; ++s) {
            double y = 0;
            if (shape == kNoise || shape == kZigZagNoise || shape == kNoiseDepth)
                y = noise();
            else
                y = 0.1 * s + 0.05 * std::sin(x * 0.05 * s) + 0.02 * std::exp(-x / 20) + 0.002 * noise();
            model.setY(1, s, p, y);
        }
    }
    model.setLastShown(1, kPoints);
    qm::SetPlotAxes(model, 1, 0, shape == kNoise ? 19 : 13);
    if (shape == kNoise) {
        qm::SetAxisRange(model, qm::ChartAxisId::X, 0, kPoints / 60.0);
        qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 1);
    } else {
        qm::SetAxisRange(model, qm::ChartAxisId::X, 0, 100);
        qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 1);
    }
    for (int s = 1; s <= kSeries; ++s) {
        qm::SeriesStyle st;
        st.lineColour = st.markerColour = qint32(0x00200000 * s + 0x40 * s);
        if (style == kMarkers)
            st.linePattern = qm::kLineNone;
        if (style != kLines) {
            st.markerShape = qm::kMarkerCircle;
            st.markerSize = 1;
        }
        model.setStyle(1, s, st);
    }
}

} // namespace chart_shapes

namespace chart_shapes {

// Records as a data window charts them, 8 series against depth (down the side, 0 to 60 m) on a
// chart of 1150 x 600, at a given count per series:
//  - Casts: a cast repeated, the depth down and up at about 10 records a metre with a little
//    pressure noise, each channel a profile of its own that drifts from cast to cast.
//  - NoiseLegs: the same casts, each channel's values of no pattern across a band.
//  - Spike: the casts with one record far out.
//  - Isolated: the casts with a value at one record in 100 only (gaps between).
enum RecordShape { kCasts, kNoiseLegs, kSpike, kIsolated };

inline const char* recordShapeName(RecordShape shape)
{
    switch (shape) {
    case kCasts: return "casts";
    case kNoiseLegs: return "noise_legs";
    case kSpike: return "spike";
    case kIsolated: return "isolated";
    }
    return "?";
}

inline void fillRecords(qm::ChartModel& model, RecordShape shape, int records, int series = kSeries)
{
    model.setSeriesCount(1, series);
    model.setAllocation(1, records);
    unsigned seed = 777;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 16) & 0x7fff) / 32768.0;
    };
    const int leg = 600;  // records down, then as many up
    for (int p = 1; p <= records; ++p) {
        const int i = p - 1;
        const int t = i % (2 * leg);
        const double depth = (t < leg ? t : 2 * leg - t) * (60.0 / leg) + 0.05 * (noise() - 0.5);
        model.setX(1, p, depth);
        const int cast = i / (2 * leg);
        for (int s = 1; s <= series; ++s) {
            double y;
            if (shape == kNoiseLegs)
                y = 0.1 * s + 0.08 * noise();
            else
                y = 0.1 * s + 0.04 * std::sin(depth * 0.1 * s + 0.3 * std::sin(cast * 0.7)) + 0.002 * noise();
            if (shape == kSpike && p == records / 2)
                y = 0.95;
            if (shape == kIsolated && i % 100 != 0)
                y = qm::kChartGap;
            model.setY(1, s, p, y);
        }
    }
    model.setLastShown(1, records);
    qm::SetPlotAxes(model, 1, 0, 13);
    qm::SetAxisRange(model, qm::ChartAxisId::X, 0, 60);
    qm::SetAxisRange(model, qm::ChartAxisId::Y, 0, 1);
    for (int s = 1; s <= series; ++s) {
        qm::SeriesStyle st;
        st.lineColour = qint32(0x00200000 * s + 0x40 * s);
        model.setStyle(1, s, st);
    }
}

} // namespace chart_shapes
