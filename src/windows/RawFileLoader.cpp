#include "windows/RawFileLoader.h"

#include "acquisition/CalDispatch.h"
#include "acquisition/Decoders.h"
#include "acquisition/RecordClock.h"
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/HeaderBlock.h"
#include "datafiles/RawConversion.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/Wait.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "plotting/LiveChartFeed.h"
#include "windows/DataFileWindow.h"
#include "windows/RecordReadout.h"
#include "windows/VisibilityReadout.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <stop_token>
#include <string_view>

namespace qm {


namespace {

// The decoding family: the file's own, or for a file that says only "combined instrument"
// (Raptor) the window calibration's.
int32_t decodingType(const FileInfo& info, const CalibrationDataClass& cal)
{
    return info.DeviceType == TypeRaptor ? cal.DeviceType : info.DeviceType;
}

void letEventsRun()
{
    waitClock().yield(0);
}

QString headerTooLong()
{
    return QStringLiteral("its header text is longer than %1 KB, far more than a raw file's header holds")
        .arg(RawFileLoader::kMaxHeaderText / 1024);
}

} // namespace

QString NextGroupQuestion(int points)
{
    // The number is written with the blank a non-negative number's text starts with.
    return QStringLiteral("This file contains more points than can be displayed at one time. ")
           + QStringLiteral("Would you like to stop now and display this group of ") + QLatin1Char(' ')
           + QString::number(points) + QStringLiteral(" points, ") + QStringLiteral("or load then next group?");
}

RawFileLoader::RawFileLoader(DataFileWindow& window) : window_(window) {}

QString RawFileLoader::check(const QString& path)
{
    WindowRecord& rec = window_.record();
    const CalibrationValues values = MakeCalibrationValues(rec.calibration(), SigmaParams, BbPrefs);
    QFile file;
    QString fault = open(path, file);
    Prepared p;
    return fault.isEmpty() ? prepare(file, values, p) : fault;
}

QString RawFileLoader::open(const QString& path, QFile& file)
{
    const QFileInfo fi(path);
    if (path.isEmpty())
        return QStringLiteral("no file was named");
    if (fi.isDir())
        return QStringLiteral("it is a folder, not a file");
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return fi.exists() ? file.errorString() : QStringLiteral("the file does not exist");
    return QString();
}

QString RawFileLoader::prepare(QIODevice& file, const CalibrationValues& values, Prepared& out)
{
    if (file.size() == 0)
        return QStringLiteral("the file is empty");
    WindowRecord& rec = window_.record();
    if (rec.CalLoaded == 0)
        return QStringLiteral("the window has no calibration loaded to apply to it");

    QString fileType;
    SniffDataFile(file, fileType, out.info);
    out.deviceType = decodingType(out.info, rec.calibration());
    if (!file.seek(0))
        return file.errorString();

    RawLineReader reader(file);
    std::string_view line;
    HeaderBlock header;
    bool binary = false;
    qint64 lines = 0;
    qint64 headerText = 0;
    CalibratedSample sample{};
    while (reader.next(line)) {
        if (++lines % kLinesPerEventRun == 0)
            letEventsRun();
        if (!binary && std::memchr(line.data(), '\0', line.size()))
            binary = true;
        const HeaderBlock::Line kind = header.take(line);
        if (kind == HeaderBlock::Line::Inside) {
            headerText += static_cast<qint64>(line.size()) + 2;
            if (headerText > kMaxHeaderText)
                return headerTooLong();
        }
        if (kind == HeaderBlock::Line::Opening || kind == HeaderBlock::Line::Inside)
            continue;
        // A last line without its line end was cut short and gives no record.
        RawSample raw{};
        if (!reader.lineEnded() || !DecodeDataPacket(line, out.deviceType, raw)
            || !ApplyCalibration(raw, values, sample))
            continue;
        out.firstTime = RecordTime(sample);
        return QString();
    }
    if (reader.readError())
        return file.errorString();
    if (header.open())
        return QStringLiteral("its header block has no end line (\"[EndHeader]\")");
    if (binary)
        return QStringLiteral("it is not a text file");
    if (reader.skippedLongLines() > 0 && lines == 0)
        return QStringLiteral("it holds one line of more than a megabyte and no data records");
    if (out.deviceType == TypeUnknown)
        return QStringLiteral("it holds no data records of a known instrument");
    return QStringLiteral("it holds no data records that the window's ")
           + InstTypeName(static_cast<InstrumentType>(out.deviceType))
           + QStringLiteral(" calibration can read");
}

RawLoadResult RawFileLoader::load(const QString& path, bool reloadGroup)
{
    QFile file;
    const QString fault = open(path, file);
    if (!fault.isEmpty()) {
        RawLoadResult result;
        result.status = RawLoadStatus::Refused;
        result.message = QStringLiteral("Error opening ") + path + QStringLiteral(": ") + fault + QLatin1Char('.');
        ShowError(result.message);
        return result;
    }
    return load(file, path, reloadGroup);
}

RawLoadResult RawFileLoader::load(QIODevice& file, const QString& path, bool reloadGroup)
{
    RawLoadResult result;
    WindowRecord& rec = window_.record();
    ChartModel& chart = window_.chart();
    Interaction& ui = interaction();

    // The calibration's values are worked out once for the whole load.
    const CalibrationValues values = MakeCalibrationValues(rec.calibration(), SigmaParams, BbPrefs);
    Prepared prep;
    QString fault = prepare(file, values, prep);
    const qint64 start = reloadGroup ? std::max<int64_t>(rec.LogFiles[0].ReadPosition, 0) : 0;
    if (fault.isEmpty() && !file.seek(start))
        fault = file.errorString();
    if (!fault.isEmpty()) {
        result.status = RawLoadStatus::Refused;
        result.message = QStringLiteral("Error opening ") + path + QStringLiteral(": ") + fault + QLatin1Char('.');
        ShowError(result.message);
        return result;
    }

    const bool savedBatch = chart.batch();
    chart.setBatch(true);
    const bool group2 = chart.hasSeries(2);
    chart.setLastShown(1, 0);
    if (group2)
        chart.setLastShown(2, 0);

    rec.FileInfo = prep.info;
    rec.LogFiles[0].FileName = path;
    if (!reloadGroup) {
        rec.LogFiles[0].ReadPosition = 0;
        rec.FileHeaderText.clear();
    }
    window_.enableWindowControls(true);

    const int32_t type = prep.deviceType;
    const int32_t y1 = chart.plot.Y1DataType;
    const bool noSigma = window_.noSigmaSelected();
    const bool metres = chart.plot.DepthInMeters;
    const int maxPoints = std::max(MaxGraphPoints, 1);
    const qint64 size = file.size();
    // The whole group's room at once: the points never move as the group grows.
    for (int g = 1; g <= (group2 ? 2 : 1); ++g)
        chart.reserve(g, maxPoints);

    // Set by this load's progress window Stop alone: another window's dialog cancelled while
    // the load lets events run leaves it going.
    std::stop_source stop;
    const std::stop_token stopToken = stop.get_token();
    bool progressShown = false;
    auto showProgress = [&](qint64 pos) {
        if (!progressShown) {
            progressShown = true;
            ui.progressBegin(QStringLiteral("Loading Data"), path);
            ui.progressOnStop([&stop] { stop.request_stop(); });
            ui.progressSetRange(0, size);
        }
        ui.progressSetValue((pos / 128) * 128);
    };

    LiveChartFeed feed(chart);
    RecordReadout readout;
    CalibratedSample sample{};
    RawLineReader reader(file);
    std::string_view line;
    HeaderBlock header;
    qint64 headerText = 0;    // header text read in this load
    bool headerFault = false; // more header text than any raw file holds
    int p = 1; // the chart point the next record takes
    double period = -1; // the header's sample period (seconds), read at the first record
    bool countsRecords = false;
    // A Mu run's file plots against distance; a combined instrument's step lines carry theirs in
    // front of a record that could also be read as one of 12 commas.
    const bool muRun = chart.plot.XDataType == PlotDistance;
    auto displayUpTo = [&](int last) {
        for (int g = 1; g <= (group2 ? 2 : 1); ++g) {
            const int count = last - chart.lastShown(g);
            if (count > 0)
                chart.displayNewPoints(g, count);
        }
    };

    for (;;) {
        // After every 300th line: progress (once past the first 2000 points), pending events,
        // and a Stop pressed meanwhile ends the load with that line placed.
        if (result.linesRead > 0 && result.linesRead % kLinesPerEventRun == 0) {
            if (p > 2000) {
                showProgress(start + reader.position());
                displayUpTo(p - 1);
                window_.enableWindowControls(true);
            }
            letEventsRun();
            if (stopToken.stop_requested()) {
                result.status = RawLoadStatus::Cancelled;
                break;
            }
        }
        const qint64 lineStart = start + reader.position();
        if (!reader.next(line))
            break;
        ++result.linesRead;
        // The closing line is read on as an ordinary line.
        const HeaderBlock::Line kind = header.take(line);
        if (kind == HeaderBlock::Line::Opening)
            continue;
        if (kind == HeaderBlock::Line::Inside) {
            headerText += static_cast<qint64>(line.size()) + 2;
            if (headerText > kMaxHeaderText) {
                headerFault = true;
                break;
            }
            // A reload keeps the header text the first load collected.
            if (!reloadGroup)
                rec.FileHeaderText += HeaderBlock::text(line);
            continue;
        }
        // A last line without its line end was cut short: what is left of it may still decode,
        // into a record of wrong values.
        if (!reader.lineEnded())
            continue;
        RawSample raw{};
        const bool decoded = (muRun && DecodeCombinedMuStepLine(line, type, raw)) || DecodeDataPacket(line, type, raw);
        if (!decoded || !ApplyCalibration(raw, values, sample))
            continue;

        if (p > chart.allocation(1)) {
            const int allocation = chart.allocation(1);
            if (allocation >= maxPoints) {
                if (reloadGroup) {
                    result.status = RawLoadStatus::GroupFull;
                    break;
                }
                displayUpTo(p - 1);
                chart.drawNow(); // the group asked about is the one on show
                const int answer = AskUser(NextGroupQuestion(allocation), QStringLiteral("Stop"),
                                           QStringLiteral("Next"), QString(), 1, window_.slot());
                if (answer != 0) {
                    result.status = RawLoadStatus::Stopped;
                    break;
                }
                ++result.groupsSkipped;
                p = 1;
                countsRecords = false;
                chart.setLastShown(1, 0);
                if (group2)
                    chart.setLastShown(2, 0);
                // The group begins with this line: a reload reads it again.
                rec.LogFiles[0].ReadPosition = lineStart;
            } else {
                for (int g = 1; g <= (group2 ? 2 : 1); ++g) {
                    const int shown = chart.lastShown(g);
                    chart.setAllocation(g, chart.allocation(g) + kAllocationStep);
                    chart.setLastShown(g, shown);
                }
            }
        }

        double depth = sample.Depth;
        if (!metres)
            depth = depth * kFeetPerMetre;
        // The header is whole by the first record (a reload keeps the first load's).
        if (period < 0)
            period = HeaderSamplePeriod(rec.FileHeaderText);
        const double time = RecordTime(sample);
        const double elapsed = ChartTimeOfRecord(time, prep.firstTime, p - 1, period);
        countsRecords = countsRecords || ChartTimeCountsRecords(time, p - 1, period);
        chart.plot.PointIndex = p;
        // The point is emptied first: a channel this record leaves out is a gap, never the
        // value an earlier group left at this point.
        feed.beginPoint(maxPoints);
        feed.setAbscissa(depth, elapsed, raw.LeadValue);
        ComputeRecordReadout(sample, raw, type, y1, noSigma, readout);
        if (chart.plot.vizorView && type == TypeMerlin)
            ShowVisibilityInReadout(readout, y1, VizorPrefs);
        for (int i = 0; i < readout.pointCount; ++i) {
            const RecordReadout::Point& pt = readout.points[static_cast<size_t>(i)];
            feed.put(pt.group, pt.series, pt.value);
        }
        ++result.records;
        ++p;
    }

    result.points = p - 1;
    chart.plot.PointIndex = p;
    SetTimeAxisCountsRecords(chart, countsRecords);
    displayUpTo(result.points);
    if (reader.readError() || headerFault) {
        result.status = RawLoadStatus::Failed;
        result.message = QStringLiteral("Error reading ") + path + QStringLiteral(": ")
                         + (headerFault ? headerTooLong() : file.errorString())
                         + QStringLiteral("; the chart shows the records read before it.");
        ShowError(result.message);
    }
    if (progressShown)
        ui.progressEnd();
    chart.setBatch(savedBatch);
    return result;
}

} // namespace qm
