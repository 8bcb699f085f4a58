#include "windows/LivePipeline.h"

#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/Decoders.h"
#include "acquisition/LineText.h"
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/Conversions.h"
#include "foundation/StringQueue.h"
#include "link/LiveRecording.h"
#include "link/WindowLink.h"
#include "windows/RecordReadout.h"
#include "windows/VisibilityReadout.h"
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qm {

LiveWindow::~LiveWindow() = default;
float LiveWindow::calRange() const { return 0; }
bool LiveWindow::noSigmaSelected() const { return true; }
void LiveWindow::setElapsedText(const QString&) {}
void LiveWindow::setChannelValue(int, const QString&) {}
void LiveWindow::setDroppedLinesText(const QString&) {}
StringQueue* LiveWindow::calWindowQueue() { return nullptr; }
void LiveWindow::updateSpectrum(int) {}

// ---- Readout texts ---------------------------------------------------------------------------

namespace {

QLocale readoutLocale()
{
    QLocale l = QLocale::system();
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

// Half away from zero, as the status bar's formats round.
double roundAway(double v, double scale)
{
    const double x = std::fabs(v) * scale;
    const double r = std::floor(x + 0.5) / scale;
    return v < 0 ? -r : r;
}

} // namespace

QString LiveValueText(double v, bool harrier)
{
    if (IsFailedValue(v))
        return QStringLiteral("No Data");
    const double scale = harrier ? 1E+4 : 1E+5;
    const double x = v * scale;
    if (!std::isfinite(x))
        return QStringLiteral("No Data");
    // The value is cut towards minus infinity at the last decimal shown. The product is off by
    // a few units in the last place at most, which must not cut 0.29 to 0.28999.
    const double cut = std::floor(x + std::fabs(x) * 8 * DBL_EPSILON) / scale;
    return NumberToText(cut);
}

QString ElapsedText(double minutes)
{
    const QLocale l = readoutLocale();
    if (minutes < 1000)
        return l.toString(roundAway(minutes, 10), 'f', 1) + QStringLiteral(" min");
    return l.toString(roundAway(minutes, 1), 'f', 0) + QStringLiteral(" min");
}

QString DroppedLinesText(qint64 dropped)
{
    if (dropped <= 0)
        return QString();
    return (dropped == 1 ? QStringLiteral("1 data line") : QString::number(dropped) + QStringLiteral(" data lines"))
           + QStringLiteral(" lost: the line queue was full");
}

QString DroppedInputText(qint64 bytes)
{
    if (bytes <= 0)
        return QString();
    return (bytes == 1 ? QStringLiteral("1 byte") : QString::number(bytes) + QStringLiteral(" bytes"))
           + QStringLiteral(" of serial input lost: the port's buffer was full");
}

QString InputWithoutMemoryText(qint64 bytes)
{
    if (bytes <= 0)
        return QString();
    return (bytes == 1 ? QStringLiteral("1 byte of serial input lost: no memory could be had to keep it")
                       : QString::number(bytes) + QStringLiteral(" bytes of serial input lost: no memory could be had to keep them"));
}

// ---- The loop ----------------------------------------------------------------------------------

namespace {

LiveWindow& quietWindow()
{
    static LiveWindow w;
    return w;
}

constexpr double kMinutesPerDay = 1440;

} // namespace

LivePipeline::LivePipeline(int slot) : slot_(slot) {}

void LivePipeline::setChart(ChartModel* chart)
{
    chart_ = chart;
    feed_ = chart ? std::make_unique<LiveChartFeed>(*chart) : nullptr;
}

double LivePipeline::startTime() const
{
    return chart_ ? chart_->plot.StartTime : startTime_;
}

QString LivePipeline::portLost()
{
    // No later tick will record for this recording: whatever is still queued beyond a tick's
    // share goes into it now, before it closes.
    StringQueue& queue = LinkFor(slot_).dataQueue;
    while (IsRecording(slot_) && queue.size() > 0) {
        processDataLines();
        if (last_.taken == 0)
            break; // lines that wait for a calibration stay queued
    }
    return EndRecordingOnPortLoss(slot_);
}

void LivePipeline::processDataLines()
{
    WindowLink& link = LinkFor(slot_);
    WindowRecord& rec = link.record();
    LiveWindow& window = window_ ? *window_ : quietWindow();
    last_ = {};

    // The recording reaches the disk at least once a second, whatever else the tick does.
    SyncLogFiles(slot_);

    // The text is made only when a count changed: the tick runs twenty times a second.
    const qint64 droppedLines = link.dataQueue.dropped();
    const qint64 droppedInput = link.droppedInput();
    const qint64 noMemory = std::min(link.droppedInputNoMemory(), droppedInput);
    if (droppedLines != droppedLinesShown_ || droppedInput != droppedInputShown_ || noMemory != noMemoryInputShown_) {
        droppedLinesShown_ = droppedLines;
        droppedInputShown_ = droppedInput;
        noMemoryInputShown_ = noMemory;
        // Bytes the full buffer turned away and bytes no memory could be had for are told apart.
        QStringList lost = {DroppedLinesText(droppedLines), DroppedInputText(droppedInput - noMemory),
                            InputWithoutMemoryText(noMemory)};
        lost.removeAll(QString());
        window.setDroppedLinesText(lost.join(QStringLiteral("; ")));
    }

    if (feed_)
        feed_->resetTrackers();
    // A window that shows a loaded file takes nothing off its queue.
    if (!rec.LogFiles[0].FileName.isEmpty() || !rec.LogFiles[1].FileName.isEmpty())
        return;
    if (rec.Downloading != 0) {
        downloadPath();
        return;
    }
    livePath();
}

void LivePipeline::downloadPath()
{
    WindowLink& link = LinkFor(slot_);
    WindowRecord& rec = link.record();
    const int count = link.dataQueue.size();
    if (rec.LogFiles[1].FileNumber == 0 || !LogFileFor(slot_, 1).isOpen()) {
        // The raw file holds the lines as received already.
        link.dataQueue.Clear();
        return;
    }
    const CalibrationValues values = MakeCalibrationValues(rec.calibration(), SigmaParams, BbPrefs);
    const InstrumentType type = static_cast<InstrumentType>(rec.InstType);
    // The tick's records go to the file in one write: a download keeps the line busy for
    // minutes, and every call into the system is time the message loop waits for, as many
    // again for the backlog after a stall.
    datText_.clear();
    for (int i = 0; i < count; ++i) {
        const QString line = link.dataQueue.GetNext();
        ++last_.taken;
        RawSample raw{};
        if (!DecodeDataPacket(line, rec.InstType, raw)) {
            ++last_.undecoded;
            continue;
        }
        if (!ApplyCalibration(raw, values, rec.LastSample)) {
            ++last_.uncalibrated;
            continue;
        }
        WriteDatRecord(datText_, rec.LastSample, type);
        ++last_.written;
    }
    if (!datText_.empty())
        WriteDatText(slot_, QByteArrayView(datText_.data(), static_cast<qsizetype>(datText_.size())));
}

void LivePipeline::livePath()
{
    WindowLink& link = LinkFor(slot_);
    WindowRecord& rec = link.record();
    LiveWindow& window = window_ ? *window_ : quietWindow();
    StringQueue& queue = link.dataQueue;

    if (queue.size() == 0 || rec.CalLoaded == 0)
        return; // without a calibration the lines wait (the queue counts what it drops)

    if (feed_ && feed_->restartIfNew())
        window.setElapsedText(QString());

    const int count = feed_ ? feed_->recordsThisTick(queue.size())
                            : std::min(queue.size(), kRecordsPerTickWithoutChart);
    const CalibrationValues values = MakeCalibrationValues(rec.calibration(), SigmaParams, BbPrefs);
    const InstrumentType type = static_cast<InstrumentType>(rec.InstType);
    const bool recordingDat = rec.LogFiles[1].FileNumber != 0;
    const float calRange = window.calRange();
    const bool noSigma = window.noSigmaSelected();
    const int32_t y1 = chart_ ? chart_->plot.Y1DataType : 0;
    const bool depthInMetres = chart_ ? chart_->plot.DepthInMeters : true;
    StringQueue* calQueue = window.calWindowQueue();

    // The channel rows and the status bar show the tick's last record; only their final texts
    // are made.
    std::array<uint8_t, 12> rowState{};
    std::array<double, 12> rowValue{};
    double lastElapsed = 0;
    bool anyRecord = false;
    RecordReadout readout;

    for (int i = 0; i < count; ++i) {
        const QString line = queue.GetNext();
        ++last_.taken;
        RawSample raw{};
        const LineText text(line);
        if (!DecodeDataPacket(text.view(), rec.InstType, raw)) {
            ++last_.undecoded; // skipped; the rest of the tick goes on
            continue;
        }
        if (calQueue)
            calQueue->Add(line);
        if (!ApplyCalibration(raw, values, rec.LastSample)) {
            ++last_.uncalibrated; // nothing of an earlier record is written or plotted for it
            continue;
        }
        CalibratedSample& sample = rec.LastSample;
        if (sample.SampleTime == 0)
            sample.SampleTime = LinkNow();
        if (recordingDat) {
            WriteDatLine(slot_, sample, type);
            ++last_.written;
        }

        double& start = chart_ ? chart_->plot.StartTime : startTime_;
        if (start <= 0)
            start = sample.SampleTime;
        double depth = sample.Depth;
        if (!depthInMetres)
            depth = depth * kFeetPerMetre;
        const double elapsed = (sample.SampleTime - start) * kMinutesPerDay;
        lastElapsed = elapsed;
        anyRecord = true;

        ComputeRecordReadout(sample, raw, rec.InstType, y1, noSigma, readout);
        if (chart_ && chart_->plot.vizorView && type == TypeMerlin)
            ShowVisibilityInReadout(readout, y1, VizorPrefs);
        if (feed_) {
            feed_->beginPoint();
            feed_->setAbscissa(depth, elapsed, calRange);
            for (int p = 0; p < readout.pointCount; ++p) {
                const RecordReadout::Point& pt = readout.points[static_cast<size_t>(p)];
                if (pt.track)
                    feed_->plot(pt.group, pt.series, pt.value);
                else
                    feed_->put(pt.group, pt.series, pt.value);
            }
            feed_->endPoint();
            ++last_.plotted;
        }
        for (size_t r = 0; r < rowState.size(); ++r) {
            if (readout.rowState[r] != 0) {
                rowState[r] = readout.rowState[r];
                rowValue[r] = readout.values[r];
            }
        }
    }

    if (anyRecord)
        window.setElapsedText(ElapsedText(lastElapsed));
    const bool harrier = rec.InstType == TypeHarrier2;
    for (size_t r = 0; r < rowState.size(); ++r) {
        if (rowState[r] == 1)
            window.setChannelValue(static_cast<int>(r), QStringLiteral("No Data"));
        else if (rowState[r] == 2)
            window.setChannelValue(static_cast<int>(r), LiveValueText(rowValue[r], harrier));
    }
    if (feed_) {
        feed_->closeTick(calRange);
        window.updateSpectrum(chart_->lastShown(1));
    }
}

} // namespace qm
