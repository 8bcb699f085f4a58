#pragma once
// What the chart commands (plot modes, graph defaults, graph properties, copying between
// windows) need of the data window that owns a chart: its chart model with the plot state, its
// channel rows (on/off box, colour button, name), its instrument, and the few controls the
// commands show or hide. The data window implements it over its own widgets; tests implement it
// over plain values. Everything a window keeps about its plot (mode, range memories, automatic
// flags, depth unit, automatic colours, visibility view) is in chart().plot; the window's menu
// check marks follow it through plotModeChanged().
#include "foundation/InstrumentTypes.h"
#include "plotting/ChartModel.h"

#include <QString>
#include <QtGlobal>

namespace qm {

class GraphWindow {
public:
    virtual ~GraphWindow() = default;

    virtual ChartModel& chart() = 0;
    // The window's slot 0-5.
    virtual int slot() const = 0;
    virtual InstrumentType instrumentType() const = 0;
    // The window's calibration is loaded (CalLoaded).
    virtual bool calLoaded() const = 0;

    // ---- Channel rows 0-7 ----
    // The row's on/off box.
    virtual bool channelOn(int row) const = 0;
    // Sets the row's box; as a click would, this applies it to the row's curves.
    virtual void setChannelOn(int row, bool on) = 0;
    // Colours the row's curves and its colour button: kAutomaticColour gives the colour of the
    // row's wavelength and marks the row automatic (plot.AutoColor). Returns the colour applied.
    virtual qint32 setChannelColor(int row, qint32 colour) = 0;
    // The colour the row's colour button shows.
    virtual qint32 channelButtonColour(int row) const = 0;
    // The text of the row's name box.
    virtual QString channelName(int row) const = 0;
    virtual void setChannelName(int row, const QString& name) = 0;

    // ---- Controls the plot commands show or hide ----
    // Both sigma option buttons.
    virtual void setSigmaButtonsVisible(bool visible) = 0;
    // The visibility view's settings button.
    virtual void setVizorParamsButtonVisible(bool visible) = 0;
    // The calibration-source box takes the chart's outer background.
    virtual void setCalSourceBackground(qint32 colour) = 0;
    // The plot mode or the visibility view changed: the menu check marks follow the plot state.
    virtual void plotModeChanged() = 0;
    // The busy pointer around long chart work.
    virtual void setBusy(bool busy) = 0;
};

} // namespace qm
