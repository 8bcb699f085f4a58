#pragma once
// A data window for the chart commands over plain values: its own chart model, channel rows whose
// names give the wavelengths of the automatic colours, and a record of what the commands asked of
// the window's controls (sigma buttons, the visibility view's button, menu checks, busy pointer).
#include "foundation/Interaction.h"
#include "plotting/ChannelSeries.h"
#include "plotting/GraphWindow.h"

#include <array>
#include <optional>
#include <vector>

namespace qm::test {

class PlotModeTestWindow : public GraphWindow {
public:
    explicit PlotModeTestWindow(InstrumentType type = TypeBrillon6, int slot = 0) : type_(type), slot_(slot) {}

    ChartModel& chart() override { return chart_; }
    int slot() const override { return slot_; }
    InstrumentType instrumentType() const override { return type_; }
    bool calLoaded() const override { return calLoaded_; }

    bool channelOn(int row) const override { return on_.at(size_t(row)); }
    void setChannelOn(int row, bool on) override
    {
        on_.at(size_t(row)) = on;
        ApplyChannelOnOff(chart_, type_, row, on);
    }
    qint32 setChannelColor(int row, qint32 colour) override
    {
        std::vector<int> wavelengths;
        for (int r = 0; r <= row; ++r)
            wavelengths.push_back(ChannelWavelength(names_.at(size_t(r)), 0));
        const qint32 applied = SetChannelColor(chart_, row, colour, AutoChannelColor(wavelengths, row));
        buttonColours_.at(size_t(row)) = applied;
        return applied;
    }
    qint32 channelButtonColour(int row) const override { return buttonColours_.at(size_t(row)); }
    QString channelName(int row) const override { return names_.at(size_t(row)); }
    void setChannelName(int row, const QString& name) override { names_.at(size_t(row)) = name; }

    void setSigmaButtonsVisible(bool visible) override { sigmaShown = visible; }
    void setVizorParamsButtonVisible(bool visible) override { vizorButtonShown = visible; }
    void setCalSourceBackground(qint32 colour) override { calSourceBackground = colour; }
    void plotModeChanged() override
    {
        // What the menu would show at this moment.
        menuChecks.push_back({chart_.plot.depthMode, !chart_.plot.depthMode && !chart_.plot.vizorView,
                              chart_.plot.vizorView});
    }
    void setBusy(bool busy) override { busyCalls.push_back({busy, chart_.batch()}); }

    void setCalLoaded(bool loaded) { calLoaded_ = loaded; }
    void setType(InstrumentType type) { type_ = type; }

    struct MenuChecks {
        bool vsDepth, vsTime, vizor;
    };
    struct BusyCall {
        bool busy, batchOn;  // the pointer asked for, and the chart's batch flag at that moment
    };
    // Unset until a command shows or hides the control.
    std::optional<bool> sigmaShown;
    std::optional<bool> vizorButtonShown;
    std::optional<qint32> calSourceBackground;
    std::vector<MenuChecks> menuChecks;
    std::vector<BusyCall> busyCalls;

private:
    ChartModel chart_;
    InstrumentType type_;
    int slot_;
    bool calLoaded_ = false;
    std::array<bool, 8> on_{true, true, true, true, true, true, true, true};
    std::array<qint32, 8> buttonColours_{};
    std::array<QString, 8> names_{};
};

} // namespace qm::test
