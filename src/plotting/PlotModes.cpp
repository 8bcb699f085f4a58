#include "plotting/PlotModes.h"

#include "plotting/ChartProcedures.h"

namespace qm {
namespace {

// The visibility view puts a fixed-width prefix of 19 characters before the first channel's name.
constexpr int kVizorNamePrefix = 19;

QString trimBlanks(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}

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

    if (wasVizor)
        window.setChannelName(0, trimBlanks(window.channelName(0).mid(kVizorNamePrefix)));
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
    if (chart.hasSeries(2)) {
        const int n = chart.allocation(2);
        for (int p = 1; p <= n; ++p) {
            const double a = chart.y(2, 1, p);
            const double b = chart.x(2, p);
            chart.setY(2, 1, p, b);
            chart.setX(2, p, a);
            chart.setX(1, p, a);
        }
        return;
    }
    const int last = chart.seriesCount(1);
    if (last < 1)
        return;  // no series to hold what X gives up
    const int n = chart.allocation(1);
    for (int p = 1; p <= n; ++p) {
        const double a = chart.y(1, last, p);
        const double b = chart.x(1, p);
        chart.setY(1, last, p, b);
        chart.setX(1, p, a);
    }
}

// The visibility view shows series 3 of group 1 where series 1 was.
void exchangeVizorSeries(ChartModel& chart)
{
    if (chart.seriesCount(1) < 3)
        return;  // a write to a missing series would drop series 1's values
    const int n = chart.allocation(1);
    for (int p = 1; p <= n; ++p) {
        const double a = chart.y(1, 1, p);
        const double b = chart.y(1, 3, p);
        chart.setY(1, 1, p, b);
        chart.setY(1, 3, p, a);
    }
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
    if (wasVizor)
        exchangeVizorSeries(chart);
    else
        exchangeDepthAndX(chart);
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
    chart.setAxisTitle(ChartAxisId::X, QStringLiteral("Elapsed Time (minutes)"));
    chart.setAxisMin(ChartAxisId::X, chart.plot.TimeMin);
    chart.setAxisMax(ChartAxisId::X, chart.plot.TimeMax);
    titleDataAxes(window, false);

    window.setBusy(true);
    exchangeDepthAndX(chart);
    if (wasVizor)
        exchangeVizorSeries(chart);
    if (chart.batch())
        chart.setBatch(false);
    window.setBusy(false);
}

} // namespace qm
