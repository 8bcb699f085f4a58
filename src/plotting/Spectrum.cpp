#include "plotting/Spectrum.h"

#include "foundation/Conversions.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// The colours the spectrum's series are drawn in, one per series (0x00BBGGRR): the current
// spectrum in black, each captured trace in a colour of its own.
constexpr std::array<qint32, kChartSeriesSlots> kSpectrumColours{
    0x00000000, 0x00000000, 0x00C00000, 0x000000C0, 0x00008000, 0x00C000C0, 0x000080FF, 0x00808000,
    0x00008080, 0x00800080, 0x00404080, 0x00FF8080, 0x008080FF, 0x0080C080, 0x00606060, 0x00C08040,
};

} // namespace

SpectrumParent::~SpectrumParent() = default;

SpectrumStretch SpectrumStretchFor(const SpectrumSlider& slider, int shown)
{
    SpectrumStretch s;
    if (shown < 1)
        return s;
    if (slider.selectRange && slider.selLength > 1) {
        s.first = std::clamp(slider.selStart, 1, shown);
        s.last = std::clamp(slider.selStart + slider.selLength, 1, shown);
        s.selection = true;
    } else {
        s.first = s.last = std::clamp(slider.value, 1, shown);
    }
    return s;
}

double SpectrumMean(const ChartModel& chart, int series, int first, int last)
{
    const double* y = chart.yValues(1, series);
    first = std::max(first, 1);
    last = std::min(last, chart.allocation(1));
    if (!y || last < first)
        return kChartGap;
    // Gaps are the values that could not be computed; they are stored as NaN.
    double sum = 0;
    int n = 0;
    for (int p = first - 1; p < last; ++p) {
        const double v = y[p];
        if (v == v) {
            sum += v;
            ++n;
        }
    }
    if (n == 0)
        return kChartGap;
    const double mean = sum / n;
    return IsFailedValue(mean) ? kChartGap : mean;
}

QString SpectrumNumberText(double v, int decimals)
{
    if (!std::isfinite(v))
        return QString();
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(v * scale) / scale;
    if (rounded == 0)
        rounded = 0; // no "-0.0"
    QLocale l = QLocale::system();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(rounded, 'f', decimals);
}

SpectrumModel::SpectrumModel(SpectrumParent& parent) : parent_(parent)
{
    parent_.spectrumWindowLoaded(true);
    ChartModel& d = parent_.chart();
    chart_.setBatch(true);
    chart_.setSeriesCount(1, 1);
    chart_.setOuterBackground(d.outerBackground());
    setPointCount();
    // Every series takes the data window's line and marker size; each keeps its own colour.
    const SeriesStyle look = d.style(1, 2);
    for (int k = 1; k < kChartSeriesSlots; ++k) {
        SeriesStyle st;
        st.lineColour = kSpectrumColours[size_t(k)];
        st.lineWidth = look.lineWidth;
        st.linePattern = look.linePattern;
        st.markerSize = look.markerSize;
        st.markerShape = kMarkerCircle;
        st.markerColour = st.lineColour;
        chart_.setStyle(1, k, st);
    }
    for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y}) {
        const ChartAxis& a = d.axis(id);
        chart_.setAxisGrid(id, a.gridPattern, a.gridColour);
        chart_.setAxisStepAuto(id, d.axisStepAuto(id));
    }
    chart_.setPlotBackground(d.plotBackground());
    chart_.setAxisMin(ChartAxisId::Y, d.axisMin(ChartAxisId::Y));
    chart_.setAxisMax(ChartAxisId::Y, d.axisMax(ChartAxisId::Y));
    chart_.setAxisTitle(ChartAxisId::Y, d.axis(ChartAxisId::Y).title);
    chart_.setAxisTitle(ChartAxisId::X, kSpectrumXTitle);
    // The spectrum never has a second Y axis.
    chart_.setAxisShown(ChartAxisId::Y2, false);
    chart_.setBatch(false);
}

SpectrumModel::~SpectrumModel()
{
    parent_.spectrumWindowLoaded(false);
}

int SpectrumModel::pointChannel(int j) const
{
    return j >= 0 && j < kSpectrumMaxPoints ? pointChannel_[size_t(j)] : 0;
}

void SpectrumModel::setPointCount()
{
    pointCount_ = std::clamp(int(OpticalChannelCount(parent_.instrumentType())), 0, kSpectrumMaxPoints);
    chart_.setAllocation(1, pointCount_);
    chart_.setLastShown(1, pointCount_);
}

void SpectrumModel::notify()
{
    if (stateChanged)
        stateChanged();
}

QString SpectrumModel::captionFor(const QString& dataWindowCaption)
{
    return QStringLiteral("Spectrum - ") + dataWindowCaption;
}

void SpectrumModel::activate()
{
    caption_ = captionFor(parent_.caption());
    if (!parent_.chartVisible()) {
        notify();
        return;
    }
    ChartModel& d = parent_.chart();
    liveUpdateVisible_ = parent_.liveSource();
    slider_.minimum = 1;
    const int shown = d.lastShown(1);
    slider_.maximum = shown >= 2 ? shown : 2;
    slider_.value = std::clamp(slider_.value, slider_.minimum, slider_.maximum);
    setPointCount();
    xLabel_ = d.axis(ChartAxisId::X).title;

    // Each point takes the channel of the next higher wavelength. Of equal wavelengths only the
    // lower channel is placed; a point no channel qualifies for keeps what it had.
    chart_.setBatch(true);
    float prev = 0;
    for (int j = 0; j < pointCount_; ++j) {
        float best = kSpectrumWavelengthLimit;
        for (int c = 0; c < pointCount_; ++c) {
            const float w = float(parent_.channelWavelength(c));
            if (w > prev && w < best) {
                best = w;
                pointChannel_[size_t(j)] = c;
                chart_.setX(1, j + 1, w);
            }
        }
        prev = best;
    }
    chart_.setBatch(false);
    sliderScrollCommand();
    notify();
}

void SpectrumModel::sliderScrollCommand()
{
    ++recomputes_;
    const ChartModel& d = parent_.chart();
    const int shown = std::min(d.lastShown(1), d.allocation(1));
    // The position never stands on a point the data window has not filled.
    if (shown >= slider_.minimum && slider_.value > shown)
        slider_.value = shown;
    const SpectrumStretch s = SpectrumStretchFor(slider_, shown);

    chart_.setBatch(true);
    for (int j = 0; j < pointCount_; ++j) {
        const int series = pointChannel_[size_t(j)] + 1;
        chart_.setY(1, 1, j + 1, s.valid() ? SpectrumMean(d, series, s.first, s.last) : kChartGap);
    }
    chart_.setBatch(false);

    if (!s.valid())
        return; // the label keeps what it said
    if (s.selection)
        pointLabel_ = SpectrumNumberText(d.x(1, s.first), 1) + QStringLiteral(" to ")
            + SpectrumNumberText(d.x(1, s.last), 1);
    else
        pointLabel_ = SpectrumNumberText(d.x(1, s.first), 2);
}

void SpectrumModel::sliderPressed(bool shift)
{
    sliderDownValue_ = slider_.value;
    if (shift) {
        slider_.selectRange = true;
        slider_.selStart = slider_.value;
        slider_.selLength = 0;
    } else {
        slider_.selectRange = false;
    }
}

void SpectrumModel::sliderMoved(int value)
{
    value = std::clamp(value, slider_.minimum, std::max(slider_.minimum, slider_.maximum));
    if (value == slider_.value)
        return;
    slider_.value = value;
    sliderScrollCommand();
}

void SpectrumModel::sliderReleased(bool shift)
{
    if (shift) {
        if (sliderDownValue_ > slider_.value) {
            // Dragged towards lower samples: the stretch runs from the release up to the press.
            slider_.selStart = slider_.value;
            slider_.selLength = sliderDownValue_ - slider_.value;
        } else {
            slider_.selLength = slider_.value - slider_.selStart;
        }
        // The position stays where the button was let go. Range selection stays as the press
        // left it: a press without Shift has ended it.
    } else {
        slider_.selectRange = false;
        slider_.selStart = slider_.value;
    }
    sliderScrollCommand();
}

void SpectrumModel::liveSample(int lastShownPoint)
{
    if (!liveUpdate_)
        return;
    slider_.maximum = std::max(lastShownPoint, slider_.minimum);
    slider_.value = slider_.maximum;
    sliderScrollCommand();
    notify();
}

QString SpectrumModel::captureProposal() const
{
    return TextInParentheses(parent_.chart().axis(ChartAxisId::X).title) + QLatin1Char(' ') + pointLabel_;
}

bool SpectrumModel::canCapture() const
{
    return chart_.seriesCount(1) < kChartSeriesSlots - 1;
}

bool SpectrumModel::capture(const std::function<bool(QString& text)>& askText)
{
    if (!canCapture())
        return false;
    if (chart_.labels(1).isEmpty()) {
        chart_.setLabels(1, {kSpectrumSelectionLabel});
        chart_.setLegendShown(true);
    }
    QString text = captureProposal();
    if (!askText || !askText(text))
        return false;
    // The dialog may have run for a while: live samples went on, and the trace is what the
    // spectrum shows now.
    chart_.setBatch(true);
    QStringList labels = chart_.labels(1);
    labels.append(text);
    chart_.setLabels(1, labels);
    const int n = chart_.seriesCount(1) + 1;
    chart_.setSeriesCount(1, n);
    SeriesStyle st = chart_.style(1, n);
    st.lineColour = st.markerColour;
    chart_.setStyle(1, n, st);
    for (int p = 1; p <= chart_.allocation(1); ++p)
        chart_.setY(1, n, p, chart_.y(1, 1, p));
    chart_.setBatch(false);
    notify();
    return true;
}

void SpectrumModel::clear()
{
    chart_.setBatch(true);
    chart_.setSeriesCount(1, 1);
    chart_.setLabels(1, {});
    chart_.setLegendShown(false);
    chart_.setBatch(false);
    notify();
}

void SpectrumModel::autoScale()
{
    chart_.setBatch(true);
    for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y}) {
        chart_.setAxisLowerDataAuto(id, true);
        chart_.setAxisMinAuto(id, true);
        chart_.setAxisUpperDataAuto(id, true);
        chart_.setAxisMaxAuto(id, true);
    }
    // Clearing a flag keeps the bound the fit gave; one the chart still holds automatic would
    // go on following the data, so it is fixed at the empty chart's 0 to 1 instead.
    chart_.setAxisMinAuto(ChartAxisId::X, false);
    if (chart_.axisMinAuto(ChartAxisId::X))
        chart_.setAxisMin(ChartAxisId::X, 0);
    chart_.setAxisMaxAuto(ChartAxisId::X, false);
    if (chart_.axisMaxAuto(ChartAxisId::X))
        chart_.setAxisMax(ChartAxisId::X, 1);
    chart_.setAxisMinAuto(ChartAxisId::Y, false);
    chart_.setAxisMaxAuto(ChartAxisId::Y, false);
    for (ChartAxisId id : {ChartAxisId::X, ChartAxisId::Y}) {
        chart_.setAxisLowerDataAuto(id, false);
        chart_.setAxisLowerDataBound(id, -kNoDataLimit);
        chart_.setAxisUpperDataAuto(id, false);
        chart_.setAxisUpperDataBound(id, kNoDataLimit);
    }
    chart_.setBatch(false);
}

void SpectrumModel::copyScalesFromParent()
{
    const ChartModel& d = parent_.chart();
    chart_.setBatch(true);
    chart_.setAxisMin(ChartAxisId::Y, d.axisMin(ChartAxisId::Y));
    chart_.setAxisMax(ChartAxisId::Y, d.axisMax(ChartAxisId::Y));
    chart_.setBatch(false);
}

// ---- Layout --------------------------------------------------------------------------------------

std::optional<SpectrumLayout> LayOutSpectrumWindow(const SpectrumLayoutInput& in)
{
    SpectrumLayout l;
    l.clear = {in.innerWidth - in.clearWidth - kSpectrumGap, in.innerHeight - in.clearHeight, in.clearWidth,
               in.clearHeight};
    l.capture = {l.clear.left - kSpectrumGap - in.captureWidth, in.innerHeight - in.captureHeight, in.captureWidth,
                 in.captureHeight};
    l.slider = {0, in.innerHeight - in.sliderHeight, l.capture.left - kSpectrumGap, in.sliderHeight};
    l.live = {l.capture.left, l.slider.top - in.liveHeight, in.liveWidth, in.liveHeight};
    l.xLabel = {kSpectrumGap, l.slider.top - in.xLabelHeight, in.xLabelWidth, in.xLabelHeight};
    l.pointLabel = {l.xLabel.right() + 2 * kSpectrumGap, l.slider.top - in.pointLabelHeight - kSpectrumLabelGap,
                    in.pointLabelWidth, in.pointLabelHeight};
    // The chart ends above whichever of the controls over the slider reaches highest.
    l.chart = {0, 0, in.innerWidth, std::min({l.pointLabel.top, l.xLabel.top, l.live.top})};
    if (l.capture.left < 0 || l.slider.width <= 0 || l.chart.height <= 0 || l.live.top < 0)
        return std::nullopt;
    return l;
}

} // namespace qm
