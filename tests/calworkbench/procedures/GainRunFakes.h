#pragma once
// The instrument of the gain run's tests: a played Brillon-6 whose target the scripted operator
// moves, answering on a fake line against a clock that moves only when the run waits, and the
// rig of line and owner window a run works on.
#include "../../support/FakeOwnerWindow.h"
#include "calworkbench/procedures/GainProcedure.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qm::gainrun {

inline constexpr int kOptical = 6;

// The instrument on the bench: six optical channels looking at a target at distance d (in units
// of the distance of the highest signal); each channel's signal above its offset is its
// brightness times its gain at the gain code times the target's response d e^(1 - d), plus the
// dark level of the gain code, a little noise, and the detector's ceiling.
struct PlayedInstrument {
    std::array<int, 8> gain{3, 3, 3, 3, 3, 3, 3, 3};
    double distance = 0.01;
    bool covered = false;
    std::array<double, kOptical> brightness{4000, 4100, 3950, 4050, 4020, 3980};
    // Per channel, the gain of codes 0-5 (code 1 = 1).
    std::array<std::array<double, 6>, kOptical> gains{};
    std::array<double, 6> dark{0, 0, 0, 0, 0, 0};
    unsigned noise = 1;

    PlayedInstrument()
    {
        for (int c = 0; c < kOptical; ++c) {
            const double k = 1.0 + 0.01 * c;
            gains[static_cast<size_t>(c)] = {0.4, 1.0, 2.5 * k, 7.0 * k, 20.0 * k, 55.0 * k};
        }
    }
    double ratio(int c, int step) const
    {
        const auto& g = gains[static_cast<size_t>(c)];
        return g[static_cast<size_t>(step + 1)] / g[static_cast<size_t>(step)];
    }
    int signal(int c)
    {
        const size_t i = static_cast<size_t>(c);
        const int g = std::clamp(gain[i], 0, 5);
        const double response = covered ? 0.0 : distance * std::exp(1.0 - distance);
        noise = noise * 1103515245u + 12345u;
        const double n = (static_cast<double>((noise >> 16) % 2001) - 1000.0) / 1000.0; // -1..1
        const double above = brightness[i] * gains[i][static_cast<size_t>(g)] * response * (1.0 + 0.0005 * n);
        return std::min(32767, static_cast<int>(std::lround(100 + c + dark[static_cast<size_t>(g)] + above)));
    }
    // A Brillon's 54-field decimal record.
    QString record()
    {
        QStringList f{QStringLiteral("1000")};
        for (int c = 0; c < 8; ++c)
            f << QString::number(c < kOptical ? signal(c) : 100) << QString::number(100 + c) << QStringLiteral("2000")
              << QStringLiteral("50");
        for (int k = 0; k < 8; ++k)
            f << QStringLiteral("0");
        for (int c = 0; c < 8; ++c)
            f << QString::number(gain[static_cast<size_t>(c)]);
        f << QStringLiteral("150") << QStringLiteral("0") << QStringLiteral("120") << QStringLiteral("121")
          << QStringLiteral("0");
        return f.join(QLatin1Char(','));
    }
};

// The line: every request is answered after 300 ms by what `answer` gives (the instrument's
// record unless a test says otherwise; an empty text is silence).
class FakeLine : public WorkbenchLine {
public:
    FakeLine(FakeWaitClock& clock, PlayedInstrument& inst) : clock_(clock), inst_(inst)
    {
        queue_.SetMaxSize(10);
        clock_.onYield = [this](qint64 now) {
            if (!pending_.isEmpty() && now >= dueAt_) {
                queue_.Add(pending_);
                pending_.clear();
            }
            if (onYield)
                onYield(now);
        };
    }
    bool send(InstCommand cmd, const QString& arg) override
    {
        log << (cmd == InstCommand::SetGain ? QStringLiteral("SETGAIN ") + arg
                                            : cmd == InstCommand::GetRawSample ? QStringLiteral("GETRAWSAMPLE")
                                                                               : QStringLiteral("?"));
        if (refuse)
            return false;
        if (cmd == InstCommand::SetGain)
            inst_.gain.fill(arg.toInt());
        if (cmd != InstCommand::GetRawSample)
            return true;
        ++requests;
        const QString reply = answer ? answer(requests) : inst_.record();
        if (!reply.isEmpty()) {
            pending_ = reply;
            dueAt_ = clock_.nowMs() + 300;
        }
        return true;
    }
    StringQueue& replies() override { return queue_; }

    QStringList log;
    int requests = 0;
    bool refuse = false;
    std::function<QString(int request)> answer;
    std::function<void(qint64)> onYield;

private:
    FakeWaitClock& clock_;
    PlayedInstrument& inst_;
    StringQueue queue_;
    QString pending_;
    qint64 dueAt_ = 0;
};

// What the run works on besides the workbench: the played instrument's line with the exchange
// the run uses, and the owner window, whose transcript holds what the run queues and sends
// around the line (a channel's gain set on the window moves the played instrument's too).
struct RunRig {
    RunRig(FakeWaitClock& clock, PlayedInstrument& inst) : line(clock, inst)
    {
        window.onChannelGain = [&inst](int channel, int gain) { inst.gain[static_cast<size_t>(channel)] = gain; };
    }
    // The run plays the instrument on this rig's line.
    void attach(GainProcedure& run) { run.useExchange(&exchange); }

    FakeLine line;
    WorkbenchExchange exchange{line, 0};
    test::FakeOwnerWindow window;
};

} // namespace qm::gainrun
