#pragma once
// The spectrum of a backscattering sensor's data window without its widgets: one value per
// optical channel against the channel's wavelength, read from the data window's chart (chart
// group 1, series c + 1 holds channel c, the X value of a point is that of the data) for one
// sample or averaged over a stretch of samples chosen on a slider, with frozen copies of it for
// comparison. The spectrum keeps no sample data of its own: it reads the data window's chart
// and writes its own.
//
// The spectrum's chart uses chart group 1 only: series 1 is the current spectrum, series 2, 3,
// ... the captured traces. Point j + 1 stands for the channel PointChannel(j); the points run in
// rising wavelength.
//
// The slider is a plain record here: a widget shows it and reports the operator's presses,
// releases and moves. A selected stretch counts only while range selection is on, and it is
// clamped to the points the data window shows, as is the slider's position, so that nothing
// beyond the data is ever read. A value that could not be computed never enters a mean and
// never becomes a point.
#include "foundation/InstrumentTypes.h"
#include "foundation/QuestionBoxLayout.h"
#include "plotting/ChartModel.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace qm {

// What the spectrum needs of the data window it belongs to. The windows layer implements it over
// the data window; tests implement it over plain values.
class SpectrumParent {
public:
    virtual ~SpectrumParent();
    // The data window's chart (the spectrum reads it and never writes it).
    virtual ChartModel& chart() = 0;
    // The data window's slot 0-5.
    virtual int slot() const = 0;
    virtual InstrumentType instrumentType() const = 0;
    // The wavelength in nm of channel 0-7 (its name, else its calibration); 0 when unknown.
    virtual int channelWavelength(int channel) const = 0;
    // The data come from a connected instrument (not from a file, not from nothing).
    virtual bool liveSource() const = 0;
    // The data window's chart is shown (it has something to show).
    virtual bool chartVisible() const = 0;
    virtual QString caption() const = 0;
    // The spectrum window was loaded (true) or has gone: the data window records it and the
    // Window menus follow.
    virtual void spectrumWindowLoaded(bool loaded) = 0;
};

// The title of the spectrum's X axis.
inline const QString kSpectrumXTitle = QStringLiteral("Wavelength (nm)");
// The legend text of the current spectrum once traces have been captured.
inline const QString kSpectrumSelectionLabel = QStringLiteral("Selection");
// Wavelengths are placed when above 0 and below this (nm).
inline constexpr float kSpectrumWavelengthLimit = 10000.0f;
// Points of the spectrum at most (the optical channels of any instrument).
inline constexpr int kSpectrumMaxPoints = 13;

// The slider over the data window's points: its range, its position and the selected stretch
// (from selStart over selLength further points), shown and counted only while selectRange is on.
struct SpectrumSlider {
    int minimum = 1;
    int maximum = 2;
    int value = 1;
    int selStart = 0;
    int selLength = 0;
    bool selectRange = false;
};

// The points of a spectrum's stretch after clamping: first to last, both shown by the data.
struct SpectrumStretch {
    int first = 0;
    int last = 0;
    bool selection = false; // a selected stretch, not the single point at the position
    bool valid() const { return first >= 1 && last >= first; }
};

// The stretch the slider stands for within points 1..shown: the selection while range selection
// is on and it spans more than one further point, else the single point at the position. Invalid
// when the data show no point.
SpectrumStretch SpectrumStretchFor(const SpectrumSlider& slider, int shown);

// The mean of Y(series, first..last) of chart group 1, leaving out values that could not be
// computed; a gap (NaN) when none remains.
double SpectrumMean(const ChartModel& chart, int series, int first, int last);

// A number as the point label shows it: rounded to `decimals`, at least one digit before the
// decimal point, in the user's number format without group separators.
QString SpectrumNumberText(double v, int decimals);

class SpectrumModel {
public:
    // Loads the spectrum for its data window: its chart takes the data window's look, Y range
    // and Y title, and the data window learns that it has a spectrum window.
    explicit SpectrumModel(SpectrumParent& parent);
    // The spectrum window goes: the data window learns it.
    ~SpectrumModel();
    SpectrumModel(const SpectrumModel&) = delete;
    SpectrumModel& operator=(const SpectrumModel&) = delete;

    SpectrumParent& parent() const { return parent_; }
    ChartModel& chart() { return chart_; }
    const ChartModel& chart() const { return chart_; }

    // ---- What the window shows ----
    // "Spectrum - " and the data window's caption: the window is told apart from its data
    // window in the task bar and the window switcher, and still says whose it is.
    QString caption() const { return caption_; }
    static QString captionFor(const QString& dataWindowCaption);
    // "Live Update" is offered only for a connected instrument.
    bool liveUpdateVisible() const { return liveUpdateVisible_; }
    void setLiveUpdate(bool on) { liveUpdate_ = on; }
    // The data window's X title (elapsed time or depth), shown beside the slider.
    QString xLabel() const { return xLabel_; }
    // The X position or stretch of the slider.
    QString pointLabel() const { return pointLabel_; }
    const SpectrumSlider& slider() const { return slider_; }
    int pointCount() const { return pointCount_; }
    // The data window's channel that supplies point j + 1 (j from 0).
    int pointChannel(int j) const;
    // The window shows what this changed (slider, labels, offered controls). Not called while
    // the operator's own slider action is being handled.
    std::function<void()> stateChanged;

    // ---- Steps ----
    // Every activation of the window: caption, "Live Update", the slider's range, the points in
    // wavelength order, then the current spectrum.
    void activate();
    // Recomputes the current spectrum (series 1) and the point label from the slider.
    void sliderScrollCommand();
    // How often the current spectrum was recomputed (benchmarks, tests).
    int recomputeCount() const { return recomputes_; }

    // ---- The slider ----
    // The mouse button went down on the slider: with Shift a new stretch starts at the
    // position, without it range selection ends.
    void sliderPressed(bool shift);
    // The operator moved the slider to value (held within its range); the spectrum follows.
    void sliderMoved(int value);
    // The mouse button came up: with Shift the stretch runs between the press and the release
    // (whichever way the drag went); without it range selection ends. The spectrum follows.
    void sliderReleased(bool shift);
    // A live sample of the data window arrived: with "Live Update" checked the slider moves to
    // the newest point and the spectrum follows (one recompute).
    void liveSample(int lastShownPoint);

    // ---- Commands ----
    // The legend text "Capture" proposes: the unit of the data window's X title and the point
    // label ("minutes 12.34").
    QString captureProposal() const;
    // Room for another captured trace.
    bool canCapture() const;
    // "Capture": names series 1 "Selection" in the legend when nothing is named yet, asks for
    // the trace's legend text (askText gets the proposal and returns false for Cancel) and on
    // OK freezes the current spectrum as a new series with that text. True when one was added.
    bool capture(const std::function<bool(QString& text)>& askText);
    // "Clear": every captured trace and every legend text goes.
    void clear();
    // "Auto Scale": both axes fit the data and keep what the fit gave as fixed bounds (an
    // empty spectrum's X axis keeps 0 to 1).
    void autoScale();
    // "Copy Scales from Parent": the Y range of the data window's chart; X stays.
    void copyScalesFromParent();

private:
    void setPointCount();
    void notify();

    SpectrumParent& parent_;
    ChartModel chart_;
    SpectrumSlider slider_;
    int pointCount_ = 0;
    std::array<int, kSpectrumMaxPoints> pointChannel_{};
    int sliderDownValue_ = 0;
    QString caption_;
    QString xLabel_;
    QString pointLabel_;
    bool liveUpdateVisible_ = false;
    bool liveUpdate_ = false;
    int recomputes_ = 0;
};

// ---- Layout of the spectrum window --------------------------------------------------------------

// The gap between the bottom controls, and between the point label and the slider (twips).
inline constexpr int kSpectrumGap = 60;
inline constexpr int kSpectrumLabelGap = 20;

// The measures of the window's inner area and of its controls as they stand (twips).
struct SpectrumLayoutInput {
    int innerWidth = 0;
    int innerHeight = 0;
    int clearWidth = 0, clearHeight = 0;
    int captureWidth = 0, captureHeight = 0;
    int liveWidth = 0, liveHeight = 0;
    int sliderHeight = 0;
    int pointLabelWidth = 0, pointLabelHeight = 0;
    int xLabelWidth = 0, xLabelHeight = 0;
};

// Where the controls go: the buttons at the bottom right, "Live Update" above "Capture", the
// slider along the bottom up to the buttons, the two labels just above the slider (the X title at
// the left, the point label after it) and the chart over the rest.
struct SpectrumLayout {
    TwipsRect clear;
    TwipsRect capture;
    TwipsRect live;
    TwipsRect slider;
    TwipsRect xLabel;
    TwipsRect pointLabel;
    TwipsRect chart;
};

// Nothing when the window is too small for the controls: they then stay where they were.
std::optional<SpectrumLayout> LayOutSpectrumWindow(const SpectrumLayoutInput& in);

} // namespace qm
