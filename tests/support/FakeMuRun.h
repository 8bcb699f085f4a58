#pragma once
// An in-process Mu run for tests: a Brillon-6 that answers every sample request from a response
// curve of the target's distance, and a data window whose chart, recording and files the run
// uses. Shared by the headless and the widget tests of the Mu run.
#include "acquisition/Decoders.h"
#include "calworkbench/MuProcedure.h"
#include "calworkbench/MuRunFile.h"
#include "calworkbench/WorkbenchLine.h"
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

// The data window: its target distance, a chart that the live path fills (one point per data
// line at X = the distance, Y = each channel's normalised signal), the recording behind its step
// recorder, and the files the operator picks.
class FakeMuWindow : public MuDataWindow {
public:
    FakeMuWindow()
    {
        chart_.setSeriesCount(1, 8);
        chart_.setAllocation(1, 1000);
    }
    bool connected() override { return isConnected; }
    float calRange() override { return range; }
    void setCalRange(float cm) override { range = cm; }
    void queueOutput(const QString& text) override { outgoing += text; }
    void sendModeSequence(bool flag, int count, const std::function<bool()>&) override
    {
        outgoing += QStringLiteral("<mode %1 x%2>").arg(flag ? 3 : 1).arg(count);
    }
    int closeLogFiles(bool quiet) override
    {
        closes << quiet;
        if (closeAnswer != -1)
            recording = false;
        return closeAnswer;
    }
    bool openMuRecording() override
    {
        if (!openAnswer)
            return false;
        recording = true;
        file.clear();
        clearChart();
        return true;
    }
    void beginStep() override
    {
        if (recording)
            recorder.beginStep();
    }
    void endStep(float distanceCm, const QString& record) override { recorder.endStep(distanceCm, record); }
    ChartModel& chart() override { return chart_; }
    void prepareMuChart() override { clearChart(); }
    QString chooseRunFile() override { return chosenFile; }
    bool loadRunFile(const QString& path) override
    {
        loaded << path;
        clearChart();
        const MuRun run = ReadMuRunFile(path, {});
        for (int i = 0; i < run.steps(); ++i) {
            // A file without distances plots every record at 0.
            chart_.setX(1, i + 1, run.distancesComputed ? 0.0 : run.distance[static_cast<size_t>(i)]);
            for (size_t ch = 0; ch < run.signal.size(); ++ch)
                chart_.setY(1, static_cast<int>(ch) + 1, i + 1, run.signal[ch][static_cast<size_t>(i)]);
        }
        chart_.setLastShown(1, run.steps());
        return run.steps() > 0;
    }
    int saveRecording() override { return saveAnswer; }
    QString recordingFile() override { return savedPath; }
    void autoScale() override { ++autoScales; }
    void beep() override { ++beeps; }

    // The live path: a data line arrives.
    void lineArrives(const QString& line)
    {
        if (recording)
            recorder.received(line.toLatin1() + "\r\n");
        RawSample s{};
        if (!DecodeDataPacket(line, TypeBrillon6, s))
            return;
        const int i = chart_.lastShown(1) + 1;
        chart_.setX(1, i, range);
        for (int ch = 0; ch < 8; ++ch)
            chart_.setY(1, ch + 1, i, s.SigF[static_cast<size_t>(ch)]);
        chart_.setLastShown(1, i);
    }
    void clearChart() { chart_.setLastShown(1, 0); }
    QStringList fileLines() const
    {
        QStringList l = QString::fromLatin1(file).split(QStringLiteral("\r\n"));
        if (!l.isEmpty() && l.back().isEmpty())
            l.pop_back();
        return l;
    }

    bool isConnected = true;
    float range = 0;
    QString outgoing;
    QList<bool> closes;
    int closeAnswer = 1;
    bool openAnswer = true;
    bool recording = false;
    QByteArray file;
    MuStepRecorder recorder{[this](const QByteArray& b) { file += b; }};
    QString chosenFile;
    QStringList loaded;
    int saveAnswer = 1;
    QString savedPath;
    int autoScales = 0;
    int beeps = 0;

private:
    ChartModel chart_;
};

// The instrument: it answers "GETRAWSAMPLE" 200 ms later with a record of the target at the
// distance `target` gives (the window's distance unless a test sweeps it), at the gains set.
class FakeMuInstrument : public WorkbenchLine {
public:
    FakeMuInstrument(FakeWaitClock& clock, FakeMuWindow& window) : clock_(clock), window_(window)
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
    FakeMuWindow& window_;
    StringQueue queue_;
    QString pending_;
    qint64 dueAt_ = 0;
};

} // namespace qm::test
