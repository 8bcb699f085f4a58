#pragma once
// An in-process Mu run for tests: a Brillon-6 that answers every sample request from a response
// curve of the target's distance, on the faked owner window whose chart, recording and files the
// run uses. Shared by the headless and the widget tests of the Mu run.
#include "FakeOwnerWindow.h"
#include "acquisition/Decoders.h"
#include "calworkbench/procedures/MuProcedure.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "plotting/ChartModel.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <functional>

namespace qm::test {

// A Brillon's 54-field decimal record: channel c's signal counts over an offset of 100, a
// reference of 2000 over 50, its gain code and a temperature field (150 reads 20 degrees).
inline QString brillonRecord(const std::array<int, 8>& signal, const std::array<int, 8>& gain, int temperature = 150)
{
    QStringList f{QStringLiteral("1000")};
    for (int c = 0; c < 8; ++c)
        f << QString::number(signal[static_cast<size_t>(c)] + 100) << QStringLiteral("100") << QStringLiteral("2000")
          << QStringLiteral("50");
    for (int k = 0; k < 8; ++k)
        f << QStringLiteral("0");
    for (int c = 0; c < 8; ++c)
        f << QString::number(gain[static_cast<size_t>(c)]);
    f << QString::number(temperature) << QStringLiteral("0") << QStringLiteral("120") << QStringLiteral("121")
      << QStringLiteral("0");
    return f.join(QLatin1Char(','));
}

// The target's response at distance x cm: a rise, a peak near 2 cm and a tail that falls to a
// dark level of 40 counts, scaled per channel and doubled at gain 2.
inline int response(double x, int channel, int gain)
{
    const double shape = x * x * std::exp(-x / 1.1);
    return static_cast<int>(std::lround(40 + (2000.0 + 300.0 * channel) * shape * (gain == 2 ? 2 : 1)));
}

// The step lines of a run's file: `steps` steps 1.7 cm apart from 0.5 cm, the last one at
// lastCm when given, every channel at gain 2.
inline QByteArray runFileText(int steps, float lastCm = 0)
{
    QByteArray text;
    for (int i = 0; i < steps; ++i) {
        const float d = i == steps - 1 && lastCm > 0 ? lastCm : 0.5f + 1.7f * static_cast<float>(i);
        std::array<int, 8> signal{};
        for (int c = 0; c < 6; ++c)
            signal[static_cast<size_t>(c)] = response(d, c, 2);
        text += QByteArray::fromStdString(MuStepLine(d, brillonRecord(signal, {2, 2, 2, 2, 2, 2, 2, 2}).toStdString()));
        text += "\r\n";
    }
    return text;
}

// The instrument: it answers "GETRAWSAMPLE" 200 ms later with a record of the target at the
// distance `target` gives (the window's distance unless a test sweeps it), at the gains set.
class FakeMuInstrument : public WorkbenchLine {
public:
    FakeMuInstrument(FakeWaitClock& clock, FakeOwnerWindow& window) : clock_(clock), window_(window)
    {
        queue_.SetMaxSize(10);
        clock_.onYield = [this](qint64 now) {
            if (!pending_.isEmpty() && now >= dueAt_) {
                const QString line = pending_;
                pending_.clear();
                queue_.Add(line);
                window_.lineArrives(line);
            }
            if (onYield)
                onYield(now);
        };
    }
    bool send(InstCommand cmd, const QString& arg) override
    {
        sent << arg;
        if (cmd == InstCommand::SetGain) {
            gain.fill(arg.toInt());
            return true;
        }
        ++requests;
        if (silentRequests > 0) {
            --silentRequests;
            return true;
        }
        const double x = target ? target(requests) : window_.range;
        std::array<int, 8> s{};
        for (int c = 0; c < 8; ++c)
            s[static_cast<size_t>(c)] = c < 6 ? response(x, c, gain[static_cast<size_t>(c)]) : 0;
        if (overrideChannel0)
            s[0] = overrideChannel0(requests);
        pending_ = brillonRecord(s, gain, temperature + (varyTemperature ? requests % 3 : 0));
        dueAt_ = clock_.nowMs() + 200;
        return true;
    }
    StringQueue& replies() override { return queue_; }

    std::array<int, 8> gain{2, 2, 2, 2, 2, 2, 2, 2};
    QStringList sent;
    int requests = 0;
    int silentRequests = 0;
    int temperature = 150;
    bool varyTemperature = false; // the temperature field steps through three values
    std::function<double(int request)> target;
    std::function<int(int request)> overrideChannel0;
    std::function<void(qint64)> onYield;

private:
    FakeWaitClock& clock_;
    FakeOwnerWindow& window_;
    StringQueue queue_;
    QString pending_;
    qint64 dueAt_ = 0;
};

} // namespace qm::test
