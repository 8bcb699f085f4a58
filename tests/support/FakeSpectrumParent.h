#pragma once
// A data window as the spectrum sees it, over plain values: a chart whose group 1 holds eight
// channel series over `points` samples, with the X value of point p at p / 2 minutes and channel
// c's value at point p of 100 c + p, the channels' wavelengths, and a note of the spectrum
// window's loading and going.
#include "plotting/ChartModel.h"
#include "plotting/Spectrum.h"

#include <QString>

#include <vector>

namespace qm::test {

class FakeSpectrumParent : public SpectrumParent {
public:
    explicit FakeSpectrumParent(int points = 100, int shown = 50, InstrumentType t = TypeBrillon6)
        : type(t)
    {
        model.setSeriesCount(1, 8);
        model.setAllocation(1, points);
        for (int p = 1; p <= points; ++p) {
            model.setX(1, p, p / 2.0);
            for (int c = 0; c < 8; ++c)
                model.setY(1, c + 1, p, value(c, p));
        }
        model.setLastShown(1, shown);
        model.setAxisTitle(ChartAxisId::X, QStringLiteral("Elapsed Time (minutes)"));
        model.setAxisTitle(ChartAxisId::Y, QStringLiteral("Backscattering (1/m/sr)"));
        model.setAxisMin(ChartAxisId::Y, -0.5);
        model.setAxisMax(ChartAxisId::Y, 2.5);
    }

    static double value(int channel, int point) { return 100.0 * channel + point; }

    ChartModel model;
    InstrumentType type;
    std::vector<int> wavelengths{412, 440, 488, 510, 532, 595, 650, 700};
    bool live = false;
    bool visible = true;
    QString captionText = QStringLiteral("cast01.raw - Quillmark");
    int slotNumber = 0;
    // The loaded flag as the spectrum window last set it, and how often it was set.
    bool hasSpectrum = false;
    int loadedCalls = 0;

    ChartModel& chart() override { return model; }
    int slot() const override { return slotNumber; }
    InstrumentType instrumentType() const override { return type; }
    int channelWavelength(int channel) const override
    {
        return channel >= 0 && channel < int(wavelengths.size()) ? wavelengths[size_t(channel)] : 0;
    }
    bool liveSource() const override { return live; }
    bool chartVisible() const override { return visible; }
    QString caption() const override { return captionText; }
    void spectrumWindowLoaded(bool loaded) override
    {
        hasSpectrum = loaded;
        ++loadedCalls;
    }
};

} // namespace qm::test
