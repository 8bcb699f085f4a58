// Fuzz target for replaying a raw file into a window: whatever bytes the file holds (any line
// ends, headers without ends, binary, over-long lines), with any instrument family and group
// limit, the load must not crash, must keep every point within the chart's room, must leave a
// refused file's window as it was, and a reload must behave the same.
#include "FuzzInput.h"
#include "QuietInteraction.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/DataFileWindow.h"
#include "windows/LiveChartLayout.h"
#include "windows/RawFileLoader.h"

#include <cstdint>
#include <cstdlib>

using qm::fuzzing::check;

namespace {

class Window : public qm::DataFileWindow {
public:
    int slot() const override { return 0; }
    qm::ChartModel& chart() override { return chart_; }
    qm::WindowRecord& record() override { return rec; }
    void configureGraphWindow() override {}
    void enableWindowControls(bool) override {}
    bool noSigmaSelected() const override { return noSigma; }

    qm::WindowRecord rec;
    qm::ChartModel chart_;
    bool noSigma = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::fuzzing::InputInteraction ui;
    if (size < 2)
        return 0;
    // The first two bytes choose the window: family, plot mode, sigma, depth unit, group limit
    // and the answers to the group question.
    const int32_t type = data[0] % 8;
    const uint8_t flags = data[1];
    data += 2;
    size -= 2;

    qm::fuzzing::InputDevice file(data, size);
    const QString name = QStringLiteral("fuzz.raw");

    Window w;
    w.rec.calibration().DeviceType = type;
    w.rec.CalLoaded = (flags & 0x80) ? 0 : -1;
    w.rec.InstType = type;
    w.noSigma = (flags & 1) != 0;
    qm::ChartModel& chart = w.chart();
    QStringList names;
    std::vector<int> wavelengths;
    for (int i = 0; i < 8; ++i) {
        names << QStringLiteral("c%1").arg(i);
        wavelengths.push_back(450 + 20 * i);
    }
    qm::LayOutChartForInstrument(chart, static_cast<qm::InstrumentType>(type), w.noSigma,
                                 (flags & 2) ? qm::PlotDepthMetres : qm::PlotElapsedTime, names, wavelengths);
    chart.plot.depthMode = (flags & 2) != 0;
    chart.plot.DepthInMeters = (flags & 4) == 0;
    if (flags & 8)
        qm::SetPlotAxes(chart, qm::PlotNormalizedSignal, qm::PlotNothing, qm::PlotDistance);
    qm::ClearChart(chart);
    qm::MaxGraphPoints = 1000;
    for (int i = 0; i < 8; ++i)
        ui.queueAnswer((flags >> 4) & 1 ? 0 : 1);

    const int shownBefore = chart.lastShown(1);
    qm::RawFileLoader loader(w);
    const qm::RawLoadResult r = loader.load(file, name, false);
    check(r.points >= 0 && r.points <= chart.allocation(1));
    check(chart.lastShown(1) <= chart.allocation(1));
    if (r.status == qm::RawLoadStatus::Refused) {
        check(w.rec.LogFiles[0].FileName.isEmpty());
        check(chart.lastShown(1) == shownBefore);
        check(ui.errors().size() == 1);
    } else {
        check(w.rec.LogFiles[0].ReadPosition >= 0 && w.rec.LogFiles[0].ReadPosition <= static_cast<qint64>(size));
        const QString header = w.rec.FileHeaderText;
        const qm::RawLoadResult again = loader.load(file, name, true);
        check(again.status != qm::RawLoadStatus::Refused);
        check(again.points == r.points);
        check(w.rec.FileHeaderText == header);
    }
    return 0;
}
