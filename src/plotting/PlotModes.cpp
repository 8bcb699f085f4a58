#include "plotting/PlotModes.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "plotting/ChartProcedures.h"
#include "plotting/ChartZoom.h"

#include <cmath>
#include <utility>

namespace qm {
namespace {

// The visibility view puts a fixed-width prefix of 19 characters before the first channel's name.
constexpr int kVizorNamePrefix = 19;

// The settings both commands share: menu checks, the controls the modes hide or show, and what
// the visibility view leaves behind. Returns whether the visibility view was on.
bool enterMode(GraphWindow& window, bool depth)
{
    PlotState& p = window.chart().plot;
    p.XDataType = depth ? PlotDepthMetres : PlotElapsedTime;
    const bool wasVizor = p.vizorView;
    p.depthMode = depth;
    p.vizorView = false;
    window.setVizorParamsButtonVisible(false);
    window.plotModeChanged();

    // The sigma choice means nothing to a Harrier-2; the others offer it once a calibration says
    // what the sigma correction is.
    if (IsHarrier(window.instrumentType()))
        window.setSigmaButtonsVisible(false);
    else if (window.calLoaded())
        window.setSigmaButtonsVisible(true);

    if (wasVizor) {
        // The prefix the view put there goes exactly; a name edited since loses the fixed width.
        const QString name = window.channelName(0);
        const QString prefix = VizorChannelPrefix();
        window.setChannelName(0, name.startsWith(prefix) ? name.mid(prefix.size())
                                                         : TrimBlanks(name.mid(kVizorNamePrefix)));
    }
    return wasVizor;
}

// Y title and the right-hand axis by instrument family. The depth-mode title of Y2 has no blank
// before the parenthesis, as the program has always shown it.
void titleDataAxes(GraphWindow& window, bool depth)
{
    ChartModel& chart = window.chart();
    const InstrumentType type = window.instrumentType();
    chart.setAxisTitle(ChartAxisId::Y, IsHarrier(type) ? QStringLiteral("Attenuation Coefficient (/m)")
                                                       : QStringLiteral("Backscattering Coefficient (/m)"));
    if (IsRaptor(type)) {
        chart.setAxisShown(ChartAxisId::Y2, true);
        chart.setAxisTitleOrientation(ChartAxisId::Y2, depth ? 1 : 2);
        chart.setAxisTitle(ChartAxisId::Y2, depth ? QStringLiteral("Attenuation Coefficient(/m)")
                                                  : QStringLiteral("Attenuation Coefficient (/m)"));
        chart.setAxisExtraDisplay(ChartAxisId::Y2, false);
    } else {
        chart.setAxisShown(ChartAxisId::Y2, false);
    }
}

// The depth series and the X values change places: through series 1 of group 2 (whose X values
// go to group 1 as well) when group 2 has series, else through the last series of group 1. The
// exchange is its own inverse.
void exchangeDepthAndX(ChartModel& chart)
{
    // Whole series at once: values move unchanged (gaps stay gaps), nothing is converted.
    if (chart.hasSeries(2)) {
        const int n = chart.allocation(2);
        double* depth = chart.mutableYValues(2, 1);
        double* x2 = chart.mutableXValues(2);
        double* x1 = chart.mutableXValues(1);
        const int n1 = chart.allocation(1);
        if (!depth || !x2)
            return;
        for (int i = 0; i < n; ++i) {
            const double a = depth[i];
            depth[i] = x2[i];
            x2[i] = a;
            if (x1 && i < n1)
                x1[i] = a;
        }
        chart.pointsRewritten();
        return;
    }
    const int last = chart.seriesCount(1);
    if (last < 1)
        return;  // no series to hold what X gives up
    const int n = chart.allocation(1);
    double* depth = chart.mutableYValues(1, last);
    double* x = chart.mutableXValues(1);
    if (!depth || !x)
        return;
    for (int i = 0; i < n; ++i)
        std::swap(depth[i], x[i]);
    chart.pointsRewritten();
}

// The visibility view shows series 3 of group 1 where series 1 was.
void exchangeVizorSeries(ChartModel& chart)
{
    if (chart.seriesCount(1) < 3)
        return;  // a write to a missing series would drop series 1's values
    const int n = chart.allocation(1);
    double* first = chart.mutableYValues(1, 1);
    double* third = chart.mutableYValues(1, 3);
    if (!first || !third)
        return;
    for (int i = 0; i < n; ++i)
        std::swap(first[i], third[i]);
    chart.pointsRewritten();
}

// Back from the view the left axis shows backscattering where it showed distances: it takes the
// range of its data, fixed as autoscale fixes it.
void fitLeftAxisToData(ChartModel& chart)
{
    chart.setAxisMinAuto(ChartAxisId::Y, true);
    chart.setAxisMaxAuto(ChartAxisId::Y, true);
    const double lo = chart.axisMin(ChartAxisId::Y);
    const double hi = chart.axisMax(ChartAxisId::Y);
    chart.setAxisMin(ChartAxisId::Y, lo);
    chart.setAxisMax(ChartAxisId::Y, hi);
}

} // namespace

void VsDepthCommand(GraphWindow& window)
{
    ChartModel& chart = window.chart();
    if (chart.plot.depthMode)
        return;
    const bool wasVizor = enterMode(window, true);

    chart.setBatch(true);
    chart.setAxisReversed(ChartAxisId::X, true);
    chart.setXAxisVertical(true);
    chart.setAxisTitleOrientation(ChartAxisId::X, 2);
    chart.setAxisTitleOrientation(ChartAxisId::Y, 1);
    SetDepthUnits(chart, chart.plot.DepthInMeters);
    chart.setAxisMin(ChartAxisId::X, chart.plot.DepthMin);
    chart.setAxisMax(ChartAxisId::X, chart.plot.DepthMax);
    titleDataAxes(window, true);

    window.setBusy(true);
    // The visibility view plots against depth already: only its series exchange goes back.
    if (wasVizor) {
        exchangeVizorSeries(chart);
        fitLeftAxisToData(chart);
    } else {
        exchangeDepthAndX(chart);
    }
    if (chart.batch())
        chart.setBatch(false);
    window.setBusy(false);
}

void VsTimeCommand(GraphWindow& window)
{
    ChartModel& chart = window.chart();
    if (!chart.plot.depthMode && !chart.plot.vizorView)
        return;
    const bool wasVizor = enterMode(window, false);

    chart.setBatch(true);
    chart.setAxisReversed(ChartAxisId::X, false);
    chart.setXAxisVertical(false);
    chart.setAxisTitleOrientation(ChartAxisId::X, 1);
    chart.setAxisTitleOrientation(ChartAxisId::Y, 2);
    chart.setAxisTitle(ChartAxisId::X, TimeAxisTitle(chart));
    chart.setAxisMin(ChartAxisId::X, chart.plot.TimeMin);
    chart.setAxisMax(ChartAxisId::X, chart.plot.TimeMax);
    titleDataAxes(window, false);

    window.setBusy(true);
    exchangeDepthAndX(chart);
    if (wasVizor) {
        exchangeVizorSeries(chart);
        fitLeftAxisToData(chart);
    }
    if (chart.batch())
        chart.setBatch(false);
    window.setBusy(false);
}

QString VizorChannelPrefix()
{
    return QStringLiteral("Vizor") + QString(30, QLatin1Char(' '));
}

void LayOutVizorAxes(ChartModel& chart)
{
    const bool wasBatch = chart.batch();
    chart.setBatch(true);
    chart.setAxisReversed(ChartAxisId::X, true);
    chart.setXAxisVertical(true);
    chart.setAxisTitleOrientation(ChartAxisId::X, 2);
    chart.setAxisTitleOrientation(ChartAxisId::Y, 1);
    chart.setAxisTitleOrientation(ChartAxisId::Y2, 1);
    // Factor 1: only the X title follows the window's depth unit.
    SetDepthUnits(chart, chart.plot.DepthInMeters);
    // ln(X) / c with c in /m is a distance in metres, whatever unit the depths are in.
    chart.setAxisTitle(ChartAxisId::Y, QStringLiteral("Visibility Distance (m)"));
    chart.setAxisTitle(ChartAxisId::Y2, AxisTitleForType(PlotAttenAbsorption));
    chart.setAxisShown(ChartAxisId::Y2, true);
    chart.setBatch(wasBatch);
}

void VizorCommand(GraphWindow& window, const std::function<double(double)>& distance)
{
    ChartModel& chart = window.chart();
    PlotState& p = chart.plot;
    if (p.vizorView)
        return;
    // Refused before anything changes: the window keeps its plot and its controls.
    if (window.instrumentType() != TypeMerlin) {
        ShowError(QStringLiteral("Vizor option is only available with data from Merlin instruments."));
        return;
    }
    if (!p.vizorOffered)
        return;

    const bool wasTime = !p.depthMode;
    window.setVizorParamsButtonVisible(true);
    window.setSigmaButtonsVisible(false);
    p.depthMode = false;
    p.vizorView = true;
    window.plotModeChanged();
    window.setChannelName(0, VizorChannelPrefix() + window.channelName(0));

    chart.setBatch(true);
    LayOutVizorAxes(chart);
    window.setBusy(true);
    if (wasTime)
        exchangeDepthAndX(chart);
    if (chart.seriesCount(1) >= 3) {
        const int n = chart.allocation(1);
        const int nC = chart.seriesCount(2) >= 3 ? chart.allocation(2) : 0;
        double* first = chart.mutableYValues(1, 1);
        double* third = chart.mutableYValues(1, 3);
        const double* c = nC > 0 ? chart.yValues(2, 3) : nullptr;
        const double gap = std::nan("");
        for (int i = 0; i < n; ++i) {
            third[i] = first[i];
            const double d = distance(c && i < nC ? c[i] : gap);
            first[i] = IsFailedValue(d) ? gap : d;
        }
        chart.pointsRewritten();
    }
    AutoScaleCommand(chart);
    if (chart.batch())
        chart.setBatch(false);
    window.setBusy(false);
}

} // namespace qm
