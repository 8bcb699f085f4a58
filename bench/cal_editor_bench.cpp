// The calibration editor opened on a Brillon-6: the window built, loaded on the calibration (the
// copies, every box filled, the channel selector's pass through the last channel and back) and
// shown offscreen; and the session's load alone, without widgets. The opening also counts the
// longest stretch in which the message loop could not run ("stall_ms") and its whole time
// ("total_ms"), the worst of the iterations.
#include "calworkbench/editor/CalEditorSession.h"
#include "calworkbench/gui/CalibrationForm.h"

#include "BenchApp.h"
#include "BrillonRawFile.h"
#include "CommandStall.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void EditorOpenedOnABrillon6(benchmark::State& state)
{
    BenchApp("cal_editor_bench");
    qm::CalibrationDataClass cal = benchraw::calibration();
    qmbench::CommandStall worst;
    for (auto _ : state) {
        std::unique_ptr<qm::CalibrationForm> form;
        worst.keepWorst(qmbench::MeasureCommand([&] {
            form = std::make_unique<qm::CalibrationForm>();
            form->loadCalibration(&cal, 0);
            form->show();
        }));
        benchmark::DoNotOptimize(form->box(qm::CalField::Gain1)->text());
        form->hide();
    }
    worst.report(state);
}
BENCHMARK(EditorOpenedOnABrillon6)->Unit(benchmark::kMillisecond);

void SessionLoadOfABrillon6(benchmark::State& state)
{
    qm::CalibrationDataClass cal = benchraw::calibration();
    qm::CalEditorSession session;
    session.setSource(&cal);
    for (auto _ : state) {
        session.load();
        benchmark::DoNotOptimize(session.text(qm::CalField::Mu));
    }
}
BENCHMARK(SessionLoadOfABrillon6)->Unit(benchmark::kMicrosecond);

} // namespace
