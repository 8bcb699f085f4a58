#pragma once
// The owner data window of the calibration workbench, faked for tests, benches and screenshots:
// it touches no window of the program and records what the workbench and its procedures ask of
// it. What goes to the instrument lands in one transcript in order: queued text as sent, channel
// gains as the instrument's words, the mode sequence in angles ("<mode 3 x2>") and the
// fluorescence query and settings ("<FL query>", "<FL settings>"). A test that plays the
// instrument as well hears every event through `onEvent`, with the recording's saves and closes
// in braces ("{save as}", "{close quietly}", "{close asking}").
//
// Its chart and its recording behave as the data window's: a Mu recording writes through a step
// recorder into `file`, and lineArrives() plays a data line arriving on the live path.
#include "acquisition/Decoders.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "calworkbench/analysis/MuStepRecorder.h"
#include "calworkbench/workbench/OwnerWindow.h"
#include "calworkbench/workbench/Workbench.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qm::test {

class FakeOwnerWindow : public OwnerWindow {
public:
    FakeOwnerWindow()
    {
        chart_.setSeriesCount(1, 8);
        chart_.setAllocation(1, 1000);
    }

    // ---- The window and the program around it ----
    bool connected(int) override { return isConnected; }
    void yield() override {}
    void rebuildWindowMenus() override { ++menus; }
    void attachReplyQueue(int, StringQueue* queue) override
    {
        attached = queue;
        if (onAttach)
            onAttach(queue);
    }
    void openHelp(const QString& page) override { help << page; }
    void beep(int) override { ++beeps; }

    // ---- Instrument text ----
    void queueOutput(int slot, const QString& text) override
    {
        sent(text);
        if (sendsToLine)
            OwnerWindow::queueOutput(slot, text);
    }
    void setChannelGain(int slot, int channel, int gain) override
    {
        sent(QStringLiteral("gain,%1,%2\r").arg(channel + 1).arg(gain));
        if (sendsToLine)
            OwnerWindow::setChannelGain(slot, channel, gain);
        if (onChannelGain)
            onChannelGain(channel, gain);
    }
    void sendModeSequence(int slot, bool flag, int count, const std::function<bool()>& stopRequested) override
    {
        sent(QStringLiteral("<mode %1 x%2>").arg(flag ? 3 : 1).arg(count));
        if (sendsToLine)
            OwnerWindow::sendModeSequence(slot, flag, count, stopRequested);
        if (onModeSequence)
            onModeSequence(flag, count);
    }
    bool queryFlStatus(int) override
    {
        sent(QStringLiteral("<FL query>"));
        return true;
    }
    void sendFlSettings(int) override { sent(QStringLiteral("<FL settings>")); }

    // ---- The recording ----
    bool openRecording(int, OwnerRecording kind) override
    {
        ++recordings;
        kinds << kind;
        if (!openAnswer)
            return false;
        recording = !noFiles;
        file.clear();
        clearChart();
        return true;
    }
    bool recordingOpen(int) override { return recording; }
    int saveRecording(int) override
    {
        ++saves;
        return saveAnswer;
    }
    int saveRecordingAs(int) override
    {
        event(QStringLiteral("{save as}"));
        return saveAsAnswer;
    }
    int closeRecording(int, bool noQuestions) override
    {
        event(noQuestions ? QStringLiteral("{close quietly}") : QStringLiteral("{close asking}"));
        closes << noQuestions;
        if (closeAnswer != -1)
            recording = false;
        return closeAnswer;
    }
    QString recordingFile(int) override { return savedPath; }
    void beginStep(int) override
    {
        if (recording)
            recorder.beginStep();
    }
    void endStep(int, float distanceCm, const QString& record) override { recorder.endStep(distanceCm, record); }

    // ---- The chart ----
    void plotVsTime(int slot) override { vsTime.push_back(slot); }
    void plotNormalizedVsTime(int) override { ++plots; }
    void setGraphChannel(int, int index, bool on) override
    {
        channels += QStringLiteral("%1%2 ").arg(index).arg(on ? '+' : '-');
    }
    ChartModel& chart(int) override { return chart_; }
    ChartModel& chart() { return chart_; }
    void prepareMuChart(int) override { clearChart(); }
    void autoScale(int) override { ++autoScales; }
    float calRange(int) override { return range; }
    void setCalRange(int, float cm) override { range = cm; }

    // ---- Files ----
    QString chooseRunFile(int) override { return chosenFile; }
    bool loadRunFile(int, const QString& path) override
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

    // ---- Calibrations ----
    int promptSaveWindowCalibration(int) override
    {
        ++saveQuestions;
        return promptAnswer;
    }
    bool reconnectReadingCalibration(int slot) override
    {
        ++reconnects;
        if (readCalibration)
            WindowRecords(slot).calibration().Copy(*readCalibration);
        return !cancelReconnect;
    }
    int saveCalibrationAs(int, CalibrationDataClass& cal) override
    {
        if (saveTo.isEmpty())
            return -1;
        if (saveTo == QLatin1String("fail"))
            return 0;
        return SaveAsFile(cal, saveTo) ? 1 : 0;
    }
    bool sendToInstrument(int, CalibrationDataClass& cal) override
    {
        sentCal.Copy(cal);
        ++sends;
        return sendPermanent;
    }
    void compare(const CalibrationDataClass&, const CalibrationDataClass&) override { ++compares; }
    std::unique_ptr<WorkbenchEditor> makeEditor() override { return editorFactory ? editorFactory() : nullptr; }

    // ---- The live path ----
    // A data line arrives: into the recording, and onto the chart at the target's distance.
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
    // The recording's lines, without their line ends.
    QStringList fileLines() const
    {
        QStringList l = QString::fromLatin1(file).split(QStringLiteral("\r\n"));
        if (!l.isEmpty() && l.back().isEmpty())
            l.pop_back();
        return l;
    }

    // What went to the instrument, in order.
    QString transcript;
    // Queued text, channel gains and mode sequences go to the slot's line as well, as the
    // program sends them (tests against the instrument simulator).
    bool sendsToLine = false;
    // Hears every event: what goes to the instrument and what the recording does.
    std::function<void(const QString& event)> onEvent;
    std::function<void(int channel, int gain)> onChannelGain;
    std::function<void(bool flag, int count)> onModeSequence;
    // Hears the reply queue attached to the owner's record loop (nullptr: detached).
    std::function<void(StringQueue* queue)> onAttach;

    // The window.
    bool isConnected = true;
    int menus = 0;
    StringQueue* attached = nullptr;
    QStringList help;
    int beeps = 0;

    // The recording: the answers the window gives and what it was asked.
    bool openAnswer = true;
    // An opened recording leaves no file open: the window records nothing.
    bool noFiles = false;
    int saveAnswer = 1;
    int saveAsAnswer = 1;
    int closeAnswer = 1;
    int recordings = 0;
    QList<OwnerRecording> kinds;
    bool recording = false;
    int saves = 0;
    QList<bool> closes;
    QString savedPath;
    QByteArray file;
    MuStepRecorder recorder{[this](const QByteArray& b) { file += b; }};

    // The chart.
    std::vector<int> vsTime;
    int plots = 0;
    QString channels;
    int autoScales = 0;
    float range = 0;

    // Files.
    QString chosenFile;
    QStringList loaded;

    // Calibrations.
    int saveQuestions = 0;
    int promptAnswer = 0;
    int reconnects = 0;
    bool cancelReconnect = false;
    const CalibrationDataClass* readCalibration = nullptr;
    QString saveTo;
    CalibrationDataClass sentCal;
    int sends = 0;
    bool sendPermanent = true;
    int compares = 0;
    std::function<std::unique_ptr<WorkbenchEditor>()> editorFactory;

private:
    void sent(const QString& text)
    {
        transcript += text;
        event(text);
    }
    void event(const QString& text)
    {
        if (onEvent)
            onEvent(text);
    }

    ChartModel chart_;
};

} // namespace qm::test
