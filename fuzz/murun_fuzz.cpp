// Fuzz target for reading a Mu run's raw file: whatever bytes the file holds (any line ends,
// headers without ends, garbled records, distances out of range, binary), with any expected
// instrument type, start and step, the reader must not crash, must give every channel one value
// per step, and must give a refused file no steps.
#include "FuzzInput.h"
#include "calworkbench/analysis/MuMath.h"
#include "calworkbench/analysis/MuRunFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using qm::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the expected type and the boxes' start and step.
    qm::MuRunReadOptions options;
    options.expectedType = data[0] % 9;
    options.startCm = (data[1] & 0x0F) * 0.5;
    options.stepMm = (data[1] >> 4) * 0.635;
    data += 2;
    size -= 2;
    qm::fuzzing::InputDevice file(data, size);

    const qm::MuRun run = qm::ReadMuRunFile(file, QStringLiteral("fuzz.rmu"), options);
    check(run.skippedLines >= 0 && run.recordsBetweenSteps >= 0);
    if (!run.accepted()) {
        check(run.steps() == 0 && run.signal.empty());
        return 0;
    }
    check(run.steps() > 0);
    check(run.signal.size() == run.gains.size());
    check(!run.signal.empty());
    for (const std::vector<double>& s : run.signal)
        check(s.size() == run.distance.size());
    check(std::isfinite(run.temperature));
    // Whatever the curves hold, the arithmetic gives finite values and never a negative Mu.
    const qm::MuCalculation calc = qm::MuCalculate(run.curves(), {}, run.type, 2.5f);
    for (const qm::MuChannelResult& r : calc.channels) {
        check(std::isfinite(r.mu) && std::isfinite(r.sigmaExp) && std::isfinite(r.sigmaK1));
        check(!r.hasMu() || r.mu >= 0);
    }
    const qm::MuTailTest t = qm::MuCurvesComplete(run.curves(), 20, options.stepMm, 15, 0.001f);
    check(t.tailPoints >= 1);
    return 0;
}
