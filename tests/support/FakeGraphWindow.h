#pragma once
// A data window as the chart commands see it, over plain values: its chart model, channel boxes,
// colour buttons and names, with a note of what the commands asked of it. The channel boxes and
// colours act on the chart as the real window's do (ApplyChannelOnOff, SetChannelColor with the
// colour of the row's wavelength).
#include "plotting/ChannelSeries.h"
#include "plotting/ChartModel.h"
#include "plotting/GraphWindow.h"

#include <QString>

#include <array>
#include <utility>
#include <vector>

namespace qm::test {

class FakeGraphWindow : public GraphWindow {
public:
    FakeGraphWindow()
    {
        on.fill(true);
        buttonColour.fill(0);
        const char* wavelengths[] = {"440 nm", "470 nm", "532 nm", "589 nm", "630 nm", "700 nm", "", ""};
        for (size_t i = 0; i < 8; ++i)
            names[i] = QString::fromLatin1(wavelengths[i]);
    }

    ChartModel model;
    int slotNumber = 0;
    InstrumentType type = TypeBrillon6;
    bool loaded = true;
    std::array<bool, 8> on{};
    std::array<qint32, 8> buttonColour{};
    std::array<QString, 8> names;

    // What the commands did through the window.
    std::vector<std::pair<int, qint32>> colourCalls;  // (row, colour asked for)
    std::vector<std::pair<int, bool>> onOffCalls;     // (row, box value set)
    qint32 calSourceBackground = -1;
    bool sigmaButtonsVisible = true;
    bool vizorParamsButtonVisible = false;
    int plotModeChanges = 0;
    int busyCalls = 0;
    bool busy = false;

    ChartModel& chart() override { return model; }
    int slot() const override { return slotNumber; }
    InstrumentType instrumentType() const override { return type; }
    bool calLoaded() const override { return loaded; }

    bool channelOn(int row) const override { return on[size_t(row)]; }
    void setChannelOn(int row, bool value) override
    {
        onOffCalls.emplace_back(row, value);
        on[size_t(row)] = value;
        ApplyChannelOnOff(model, type, row, value);
    }
    qint32 setChannelColor(int row, qint32 colour) override
    {
        colourCalls.emplace_back(row, colour);
        std::vector<int> wavelengths;
        for (const QString& n : names)
            wavelengths.push_back(ChannelWavelength(n, 0));
        const qint32 applied = SetChannelColor(model, row, colour, AutoChannelColor(wavelengths, row));
        buttonColour[size_t(row)] = applied;
        return applied;
    }
    qint32 channelButtonColour(int row) const override { return buttonColour[size_t(row)]; }
    QString channelName(int row) const override { return names[size_t(row)]; }
    void setChannelName(int row, const QString& name) override { names[size_t(row)] = name; }

    void setSigmaButtonsVisible(bool visible) override { sigmaButtonsVisible = visible; }
    void setVizorParamsButtonVisible(bool visible) override { vizorParamsButtonVisible = visible; }
    void setCalSourceBackground(qint32 colour) override { calSourceBackground = colour; }
    void plotModeChanged() override { ++plotModeChanges; }
    void setBusy(bool value) override
    {
        ++busyCalls;
        busy = value;
    }

    // A chart laid out as a data window's: `group1` series in group 1 (Y), `group2` in group 2
    // (Y2), room for `points` points, none shown.
    void layOut(int group1, int group2, int points = 10)
    {
        model.setSeriesCount(1, group1);
        model.setSeriesCount(2, group2);
        model.setAllocation(1, points);
        if (group2 > 0)
            model.setAllocation(2, points);
    }
};

} // namespace qm::test
