#pragma once
// A data window's chart without a window: the points of its two chart groups, the three axes
// with their bounds and numbering steps, the series styles and display states, the batch flag,
// and the window's plot state (plot mode, range memories, automatic-range flags, live point
// counters). The chart widget draws what this holds; the live tick, the file loaders and the
// tests work on it alone.
//
// Layout of a data window's chart: chart group 1 holds the series on the left axis "Y", chart
// group 2 those on the right axis "Y2" (it may hold no series at all). Series and points are
// numbered from 1. All series of a group share one point numbering and one X value per point.
// Channel row i (0-7) is series i + 1 of both groups.
//
// A value that could not be computed (the calibration's 1E+308 marker, anything non-finite or of
// magnitude 1E+300 or more) is never a point: it is stored as a gap, drawn as a break in the
// curve, and never counts for an axis range.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <limits>
#include <cstdint>
#include <functional>
#include <vector>

namespace qm {

// Quantity codes of chart series and axes.
enum PlotDataTypeCode : int32_t {
    PlotNothing = 0,
    PlotBbUncorrected = 1,
    PlotBbCorrected = 2,
    PlotBbExtraChannel = 5,
    PlotNormalizedSignal = 6,
    PlotAttenuation = 7,
    PlotHarrierFirst = 9,
    PlotAttenAbsorption = 12,
    PlotDepthMetres = 13,
    PlotDepthFeet = 14,
    PlotPressure = 15,
    PlotDistance = 16,
    PlotAngle = 17,
    PlotWavelength = 18,
    PlotElapsedTime = 19,
    PlotTemperature = 20,
};

enum class ChartAxisId { X = 0, Y = 1, Y2 = 2 };

// Display states of a series.
inline constexpr int kSeriesShown = 1;
inline constexpr int kSeriesHidden = 3;

// Line patterns and marker shapes of a series style.
inline constexpr int kLineNone = 1;
inline constexpr int kLineSolid = 2;
inline constexpr int kLineDashed = 3;
inline constexpr int kLineDotted = 4;
inline constexpr int kMarkerNone = 1;
inline constexpr int kMarkerCircle = 2;
inline constexpr int kMarkerSquare = 3;
inline constexpr int kMarkerTriangle = 4;
inline constexpr int kMarkerCross = 9;

// Data bounds at these values leave the data unlimited.
inline constexpr double kNoDataLimit = 1E+300;

// Series numbers run 1..kChartSeriesSlots-1 (the window's ChartContents table has 16 columns).
inline constexpr int kChartSeriesSlots = 16;
inline constexpr int kChartChannels = 13;
// The room a cleared chart starts with, and the step its allocation grows by.
inline constexpr int kChartAllocationStep = 1000;

// True for a value that must not be plotted: NaN, infinite, or of magnitude 1E+300 and more
// (the calibration's failure marker is 1E+308).
bool IsFailedValue(double v);
// A gap as the chart stores it: a break in the curve.
inline constexpr double kChartGap = std::numeric_limits<double>::quiet_NaN();

// An interval between numbered ticks that gives a range of `span` about eight of them: 1, 2 or
// 5 times a power of ten. 0 for a span that is not positive and finite.
double NiceStep(double span);

struct SeriesStyle {
    qint32 lineColour = 0;    // 0x00BBGGRR
    int lineWidth = 1;
    int linePattern = kLineSolid;
    qint32 markerColour = 0;  // 0x00BBGGRR
    int markerSize = 5;
    int markerShape = kMarkerNone;
};

struct AxisBound {
    double value = 0;
    bool automatic = true;
};

// One axis of the chart area. Read the bounds and the step through ChartModel, which works out
// the automatic ones from the data.
struct ChartAxis {
    QString title;
    int titleOrientation = 1;  // 1 unrotated, 2 up a left-hand axis, 3 along a right-hand axis
    bool shown = true;
    bool reversed = false;
    bool extraDisplay = false;  // the further display setting the plot modes switch off
    AxisBound min;
    AxisBound max;
    AxisBound lowerData{-kNoDataLimit, true};
    AxisBound upperData{kNoDataLimit, true};
    double step = 0;
    bool autoStep = true;
    int gridPattern = kLineNone;
    qint32 gridColour = 0x00C0C0C0;
};

// The window's plot state: the plot mode, the X range kept per mode, the previous view, the
// operator's automatic-range choices, the axis quantities, the depth unit and the live point
// counters. The window keeps its "Plot vs Depth" check mark in step with depthMode.
struct PlotState {
    bool depthMode = false;   // "Plot vs Depth" checked (else time mode)
    bool vizorView = false;   // the visibility view is on (checked and offered)
    bool vizorOffered = false; // the visibility view's menu item is shown
    double DepthMin = 0, DepthMax = 0, TimeMin = 0, TimeMax = 0;
    double LastDepthMin = 0, LastDepthMax = 0, LastTimeMin = 0, LastTimeMax = 0;
    double LastDataMin = 0, LastDataMax = 0, LastDataMin2 = 0, LastDataMax2 = 0;
    bool AutoDataMin = false, AutoDataMax = false, AutoDataMin2 = false, AutoDataMax2 = false;
    bool AutoDepthMin = false, AutoDepthMax = false, AutoTimeMin = false, AutoTimeMax = false;
    int32_t XDataType = 0, Y1DataType = 0, Y2DataType = 0;
    bool DepthInMeters = true;
    // The time axis counts records, not minutes: the records shown carry no time and their
    // file names no sample period, so they stand one step apart.
    bool TimeCountsRecords = false;
    // The chart point the next live record fills; 1 means the live chart was restarted.
    int PointIndex = 1;
    // Date-time (days) of the first live record since the restart: -1 after a reset, 0 once the
    // restart has been seen, then the first record's time.
    double StartTime = -1;
    // The quantity each series shows, [group - 1][series]; only group 1's row is written.
    std::array<std::array<int32_t, kChartSeriesSlots>, 2> ChartContents{};
    // Per channel: its colour is the automatic one.
    std::array<bool, kChartChannels> AutoColor{};
};

class ChartModel {
public:
    ChartModel();

    // ---- Batch updates: no redraw while the flag is on; turning it off redraws once ----
    bool batch() const { return batch_; }
    void setBatch(bool on);
    // Redraws what changed at once, inside a batch too: for a question about what the chart
    // holds, which the operator must see behind it. The points must be complete.
    void drawNow();
    // True once after drawNow: the widget draws although a batch is open.
    bool takeDrawRequest()
    {
        const bool requested = drawRequested_;
        drawRequested_ = false;
        return requested;
    }

    // ---- Chart groups 1 and 2 ----
    int seriesCount(int group) const;
    void setSeriesCount(int group, int count);
    bool hasSeries(int group) const { return seriesCount(group) > 0; }
    // Room for points, read and set through series 1; 0 discards every point. Growing keeps the
    // points; new room holds gaps.
    int allocation(int group) const;
    void setAllocation(int group, int points);
    // Room set aside for up to `points` points of the group, its allocation unchanged: a group
    // that then grows step by step to that size never moves its points (moving a large group
    // takes tens of milliseconds in one go).
    void reserve(int group, int points);
    // The highest point drawn (0 draws nothing); held within 0..allocation.
    int lastShown(int group) const;
    void setLastShown(int group, int point);
    // Values at a point (1..allocation); a read outside gives a gap, a write outside or to a
    // series the group does not hold does nothing and answers false.
    double x(int group, int point) const;
    bool setX(int group, int point, double v);
    double y(int group, int series, int point) const;
    bool setY(int group, int series, int point, double v);
    // Draws `count` points after the last one shown and counts them as shown.
    void displayNewPoints(int group, int count);
    // The points from firstSource on become points 1..count in every series of the group; the
    // room above them holds gaps until new points fill it.
    void blockMove(int group, int count, int firstSource);
    // Display state (kSeriesShown, kSeriesHidden) of series 1..15, kept whatever the count.
    int displayState(int group, int series) const;
    void setDisplayState(int group, int series, int state);
    bool seriesShown(int group, int series) const { return displayState(group, series) != kSeriesHidden; }
    SeriesStyle style(int group, int series) const;
    void setStyle(int group, int series, const SeriesStyle& s);
    // Legend texts: label of series s is entry s - 1.
    QStringList labels(int group) const;
    void setLabels(int group, const QStringList& labels);
    QString label(int group, int series) const;
    void setLabel(int group, int series, const QString& text);

    // ---- Chart area and axes ----
    bool xAxisVertical() const { return xVertical_; }
    void setXAxisVertical(bool on);
    bool legendShown() const { return legendShown_; }
    void setLegendShown(bool on);
    qint32 plotBackground() const { return plotBackground_; }
    void setPlotBackground(qint32 colour);
    // The background of the whole chart around the plot area.
    qint32 outerBackground() const { return outerBackground_; }
    void setOuterBackground(qint32 colour);
    // The axis settings as stored (titles, flags, set bounds).
    const ChartAxis& axis(ChartAxisId id) const { return axes_[int(id)]; }
    void setAxisTitle(ChartAxisId id, const QString& title);
    void setAxisTitleOrientation(ChartAxisId id, int orientation);
    void setAxisShown(ChartAxisId id, bool shown);
    void setAxisReversed(ChartAxisId id, bool reversed);
    void setAxisExtraDisplay(ChartAxisId id, bool on);
    void setAxisGrid(ChartAxisId id, int pattern, qint32 colour);
    // Bounds as the chart shows them: the set value, or while automatic the one computed from
    // the data (the data range widened to whole numbering steps).
    double axisMin(ChartAxisId id) const;
    double axisMax(ChartAxisId id) const;
    // Setting a value fixes the bound.
    void setAxisMin(ChartAxisId id, double v);
    void setAxisMax(ChartAxisId id, double v);
    // Clearing the automatic flag keeps the value the bound had.
    void setAxisMinAuto(ChartAxisId id, bool automatic);
    void setAxisMaxAuto(ChartAxisId id, bool automatic);
    bool axisMinAuto(ChartAxisId id) const { return axes_[int(id)].min.automatic; }
    bool axisMaxAuto(ChartAxisId id) const { return axes_[int(id)].max.automatic; }
    // Data bounds: only values within them count for the automatic range.
    double axisLowerDataBound(ChartAxisId id) const;
    double axisUpperDataBound(ChartAxisId id) const;
    void setAxisLowerDataBound(ChartAxisId id, double v);
    void setAxisUpperDataBound(ChartAxisId id, double v);
    void setAxisLowerDataAuto(ChartAxisId id, bool automatic);
    void setAxisUpperDataAuto(ChartAxisId id, bool automatic);
    // Interval between numbered ticks: the set one, or while automatic a whole 1, 2 or 5 step
    // that gives the shown range about eight intervals.
    double axisStep(ChartAxisId id) const;
    void setAxisStep(ChartAxisId id, double step);
    void setAxisStepAuto(ChartAxisId id, bool automatic);
    bool axisStepAuto(ChartAxisId id) const { return axes_[int(id)].autoStep; }

    // ---- The window's plot state ----
    PlotState plot;

    // ---- Change notice for the widget ----
    // Called when something changed while the batch flag is off, and when the flag goes off
    // after changes. The widget coalesces the calls into one redraw.
    void setChangedCallback(std::function<void()> cb) { changed_ = std::move(cb); }
    // Raised only by changes to points already shown (not by new points being shown): while it
    // stays, a widget may carry on from the points it has already worked through.
    quint64 rewriteVersion() const { return rewriteVersion_; }

    // The stored values of points 1..allocation, for drawing: X of a group and Y of a series
    // (nullptr when the group or series holds none). Gaps are NaN.
    const double* xValues(int group) const;
    const double* yValues(int group, int series) const;
    // The same, writable, for commands that rewrite whole series at once (a million points
    // through setY would cost a notice each): write gaps as NaN, then call pointsRewritten().
    double* mutableXValues(int group);
    double* mutableYValues(int group, int series);
    void pointsRewritten();

private:
    struct Group {
        int seriesCount = 0;
        int allocation = 0;
        int lastShown = 0;
        std::vector<double> x;                              // [point - 1]
        std::array<std::vector<double>, kChartSeriesSlots> y;  // [series][point - 1]
        std::array<int, kChartSeriesSlots> display{};
        std::array<SeriesStyle, kChartSeriesSlots> styles{};
        QStringList labels;
    };
    struct Extent {
        double lo = 0, hi = 0;
        bool any = false;
        void add(double v)
        {
            if (!any) { lo = hi = v; any = true; }
            else if (v < lo) lo = v;
            else if (v > hi) hi = v;
        }
    };
    struct Extents {
        bool valid = false;
        std::array<int, 2> covered{};  // points 1..covered of each group are counted
        std::array<Extent, 3> axis;    // X, Y, Y2
    };

    Group* groupPtr(int group);
    const Group* groupPtr(int group) const;
    void dataChanged();
    void rewritten();
    void viewChanged();
    void notify();
    void resizeGroup(Group& g, int points);
    const Extents& extents() const;
    void extendExtents(Extents& e, int group, int from, int to) const;
    // The automatic bounds of an axis from its data extent.
    void autoBounds(ChartAxisId id, double& lo, double& hi) const;

    std::array<Group, 2> groups_;
    std::array<ChartAxis, 3> axes_;
    bool batch_ = false;
    bool drawRequested_ = false;
    bool pending_ = false;
    bool xVertical_ = false;
    bool legendShown_ = false;
    qint32 plotBackground_ = 0x00FFFFFF;
    qint32 outerBackground_ = 0x00FFFFFF;
    quint64 rewriteVersion_ = 1;
    mutable Extents extents_;
    std::function<void()> changed_;
};

} // namespace qm
