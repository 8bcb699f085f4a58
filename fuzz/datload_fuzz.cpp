// Fuzz target for loading processed data files into a window: whatever bytes a ".dat" holds,
// the loader must not crash or hang, must keep the chart within its room, and, when it refuses
// the file, must leave the window as it was and say why once.
#include "FuzzInput.h"
#include "QuietInteraction.h"
#include "foundation/CommonSettings.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "windows/DatFileLoader.h"
#include "windows/LiveChartLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using qm::fuzzing::check;

namespace {

class Window : public qm::DataFileWindow {
public:
    Window(qm::ChartModel& chart, qm::WindowRecord& record) : chart_(chart), record_(record) {}
    int slot() const override { return 0; }
    qm::ChartModel& chart() override { return chart_; }
    qm::WindowRecord& record() override { return record_; }
    void configureGraphWindow() override
    {
        qm::LayOutChartForInstrument(chart_, static_cast<qm::InstrumentType>(record_.InstType), false,
                                     qm::PlotElapsedTime, QStringList(), std::vector<int>(8, 0));
    }
    void enableWindowControls(bool) override {}
    QString channelName(int row) const override { return names[size_t(row)]; }
    void setChannelName(int row, const QString& name) override { names[size_t(row)] = name; }
    bool noSigmaSelected() const override { return noSigma; }
    void setBusy(bool) override {}
    std::array<QString, 8> names;
    bool noSigma = false;

private:
    qm::ChartModel& chart_;
    qm::WindowRecord& record_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::fuzzing::InputInteraction ui;
    // Small groups, so that the group question and the reload are reached: "Next" once, then Stop.
    qm::MaxGraphPoints = 1000;
    ui.queueAnswer(0);
    ui.queueAnswer(1);
    qm::fuzzing::InputDevice file(data, size);
    const QString name = QStringLiteral("fuzz.dat");
    qm::ChartModel chart;
    qm::WindowRecord record;
    Window window(chart, record);
    qm::DatFileLoader loader(chart, record, window);
    loader.setEventPump({});
    record.LogFiles[1].FileName = QStringLiteral("before");
    const qm::DatLoadResult r = loader.load(file, name, false);
    if (r.failed()) {
        check(record.LogFiles[1].FileName == QStringLiteral("before") && ui.errors().size() == 1);
        return 0;
    }
    check(chart.lastShown(1) <= chart.allocation(1) && r.pointsShown <= qm::MaxGraphPoints + qm::kChartAllocationStep);
    // The sigma switch reloads the group on show without a question.
    ui.clear();
    window.noSigma = true;
    const qm::DatLoadResult again = loader.load(file, name, true);
    check(ui.questions().size() == 0 && again.pointsShown <= r.pointsShown);
    return 0;
}
