#include "windows/DatFileLoader.h"

#include "acquisition/PacketTyping.h"
#include "acquisition/RecordClock.h"
#include "acquisition/SampleRecords.h"
#include "acquisition/Visibility.h"
#include "calibration/CalibrationFileText.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileSniffer.h"
#include "datafiles/HeaderBlock.h"
#include "datafiles/RawConversion.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"
#include "plotting/LiveChartFeed.h"
#include "windows/RecordReadout.h"
#include "windows/VisibilityReadout.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stop_token>

namespace qm {


QString DatGroupQuestion(int points)
{
    // The count is written as a number with its sign place: a blank stands before it.
    return QStringLiteral("This file contains more points than can be displayed at one time. ")
           + QStringLiteral("Would you like to stop now and display this group of ") + QStringLiteral(" ")
           + QString::number(points) + QStringLiteral(" points, ") + QStringLiteral("or load the next group?");
}

namespace {

constexpr int kMaxChannelNames = 8;
// The data lines looked at to learn how many fields a line of the file holds.
constexpr int kFieldCountProbe = 1000;
// Values after time and depth: 2 x 8 channels at most.
constexpr int kMaxValues = 16;

std::string_view trimBlanksAndTabs(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isBlank(std::string_view s)
{
    return trimBlanksAndTabs(s).empty();
}

bool equalsNoCase(std::string_view s, std::string_view word)
{
    if (s.size() != word.size())
        return false;
    for (size_t k = 0; k < s.size(); ++k) {
        char c = s[k];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[k])
            return false;
    }
    return true;
}

// A field as a number: "." as the decimal point whatever the locale, an optional sign, an
// exponent; nothing else in the field but blanks around it.
bool parseNumber(std::string_view field, double& v)
{
    field = trimBlanksAndTabs(field);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return false;
    const char* end = field.data() + field.size();
    const auto [p, ec] = std::from_chars(field.data(), end, v);
    return ec == std::errc() && p == end;
}

// The values a data line holds after time and depth for the instrument type.
int valuesNeeded(InstrumentType type)
{
    if (IsBrillon(type))
        return 2 * ChannelCount(type);
    switch (type) {
    case TypeMerlin: return 4;
    case TypeOsprey: return 3;
    case TypeHarrier2: return 3;
    default: return 0;
    }
}

// Bytes that never stand in text: control characters other than tab, line ends and form feed.
bool holdsBinary(std::string_view line)
{
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\f' && c != 0x1A)
            return true;
    }
    return false;
}

QString lineText(std::string_view line)
{
    return DecodeWindows1252(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
}

// What the part of the file before its data says.
struct DatHeader {
    QString text;       // the lines between "[Header]" and the header's end, each with CR LF
    QStringList names;  // the channel names, at most eight
    qint64 dataStart = -1; // the position after the "[Data]" line
    int fieldCount = 0; // fields of a data line (0: the file has no data lines)
};

// Reads the header and the first data lines; empty when the file can be loaded, else the fault.
QString scanHeader(QIODevice& f, DatHeader& h)
{
    RawLineReader rd(f, DatFileLoader::kLongestLine);
    std::string_view line;
    qint64 lineNo = 0;
    HeaderBlock header;
    bool inChannels = false; // reading channel names
    auto longLine = [&]() {
        return QStringLiteral("line %1 is longer than %2 characters").arg(lineNo + 1).arg(DatFileLoader::kLongestLine);
    };
    for (;;) {
        const bool got = rd.next(line);
        if (rd.skippedLongLines() > 0)
            return longLine();
        if (!got)
            break;
        ++lineNo;
        if (holdsBinary(line))
            return QStringLiteral("the file holds binary data, not text (line %1)").arg(lineNo);
        const std::string_view bare = trimBlanksAndTabs(line);
        if (equalsNoCase(bare, "[data]")) {
            h.dataStart = rd.position();
            break;
        }
        const HeaderBlock::Line kind = header.take(line);
        if (kind == HeaderBlock::Line::Opening)
            continue;
        if (kind == HeaderBlock::Line::Closing) {
            inChannels = false;
            continue;
        }
        if (kind == HeaderBlock::Line::Inside)
            h.text += HeaderBlock::text(line);
        if (inChannels) {
            if (bare.substr(0, 1) == "[") {
                inChannels = false;
            } else {
                // A name is written as a quoted item; several on one line are read as well.
                const QStringList items = lineText(line).split(QLatin1Char(','));
                for (QString item : items) {
                    if (h.names.size() >= kMaxChannelNames)
                        break;
                    item = item.trimmed();
                    if (item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"')))
                        item = item.mid(1, item.size() - 2);
                    h.names << item;
                }
                continue;
            }
        }
        if (equalsNoCase(bare, "[channels]"))
            inChannels = true;
    }
    if (rd.readError())
        return f.errorString();
    if (h.dataStart < 0)
        return QStringLiteral("the file has no [Data] section, so it is not a processed data file");

    // The field count of the file: that of the first two consecutive data lines that agree.
    int previous = -1;
    for (int n = 0; n < kFieldCountProbe && rd.next(line);) {
        if (isBlank(line))
            continue;
        ++n;
        const int commas = CountCommas(line);
        if (commas == previous)
            break;
        previous = commas;
    }
    h.fieldCount = previous + 1;
    return {};
}

// The numbers of one data line: time, depth and `need` values. False for a line that does
// not hold exactly fieldCount fields or whose needed fields are not all numbers.
bool parseDataLine(std::string_view line, int fieldCount, int need, double& time, double& depth,
                   std::array<double, kMaxValues>& values)
{
    if (CountCommas(line) + 1 != fieldCount || fieldCount < need + 2)
        return false;
    size_t from = 0;
    for (int k = 0; k < need + 2; ++k) {
        const size_t comma = line.find(',', from);
        const std::string_view field = line.substr(from, comma == std::string_view::npos ? line.npos : comma - from);
        double v = 0;
        if (!parseNumber(field, v))
            return false;
        if (k == 0)
            time = v;
        else if (k == 1)
            depth = v;
        else
            values[static_cast<size_t>(k - 2)] = v;
        from = comma == std::string_view::npos ? line.size() : comma + 1;
    }
    return true;
}

// A processed file holds calibrated values: its lines are read as records of calibrated values,
// never of normalised signals, whatever the window's Y axis shows.
constexpr int32_t kCalibratedValues = PlotBbCorrected;

// A single-precision column as a record keeps it: rounded to a single, and the failure marker
// (like any value beyond the singles' range) kept as the marker rather than as an infinity.
double singleColumn(double v)
{
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? double(f) : kNoValue;
}

// The record a data line holds: the columns after time and depth, as the processed-file writer
// puts them for the file's instrument, back in the places of a calibrated record. The beta
// columns that may follow them are not shown. Every place the instrument's records use is
// written, so one record serves every line of a file.
void readRecord(InstrumentType type, const std::array<double, kMaxValues>& v, CalibratedSample& s)
{
    if (IsBrillon(type)) {
        const int n = ChannelCount(type);
        for (int c = 0; c < n; ++c) {
            const auto k = static_cast<size_t>(c);
            s.bb[k] = v[k];
            s.bbUncorr[k] = v[static_cast<size_t>(n + c)];
            s.ChannelValid[k] = 1;
        }
    } else if (type == TypeMerlin) {
        s.bb[0] = v[0];
        s.bbUncorr[0] = v[1];
        s.K = singleColumn(v[2]);
        s.aCorrected = singleColumn(v[3]);
        s.ChannelValid[0] = 1;
    } else if (type == TypeOsprey) {
        s.bb[0] = v[0];
        s.bbUncorr[0] = v[1];
        s.Atten[0] = singleColumn(v[2]);
        s.ChannelValid[0] = 1;
    } else if (type == TypeHarrier2) {
        s.Atten[0] = singleColumn(v[0]);
        s.Atten[1] = singleColumn(v[1]);
    }
}

// The points a record of the file puts into the chart's series: those the live window and the
// raw-file loader put for it. A Merlin's file shows the visibility distance of its attenuation
// in series 3 of group 1 in the normal view as well.
void pointsOfRecord(const CalibratedSample& s, InstrumentType type, bool noSigma, bool vizor, RecordReadout& out)
{
    static const RawSample kNoCounts{};
    ComputeRecordReadout(s, kNoCounts, type, kCalibratedValues, noSigma, out);
    if (type != TypeMerlin)
        return;
    if (vizor)
        ShowVisibilityInReadout(out, kCalibratedValues, VizorPrefs);
    else if (out.pointCount < static_cast<int>(out.points.size()))
        out.points[static_cast<size_t>(out.pointCount++)] = {1, 3, VisibilityDistance(s.K, VizorPrefs), false};
}

DatLoadResult failedLoad(const QString& path, const QString& why)
{
    DatLoadResult r;
    r.status = DatLoadStatus::Failed;
    r.message = QStringLiteral("Error opening ") + path + QStringLiteral(": ") + why + QStringLiteral(".");
    ShowError(r.message);
    return r;
}

// One load of a file into the window, phase by phase: the file checked whole, the window taking
// it, the data lines of one group read and placed, the close.
class DatLoad {
public:
    DatLoad(ChartModel& chart, WindowRecord& record, DataFileWindow& window, const std::function<void()>& pump,
            QIODevice& file, const QString& path, bool reload)
        : chart_(chart), record_(record), window_(window), pump_(pump), file_(file), path_(path), reload_(reload)
    {
    }

    DatLoadResult run()
    {
        const QString fault = check();
        if (!fault.isEmpty())
            return failedLoad(path_, fault);
        takeFile();
        const qint64 start = startPosition();
        begin();
        readRows(start, stop_.get_token());
        finish();
        return r_;
    }

private:
    // Everything about the file is checked before the window changes: empty, else the fault.
    QString check()
    {
        size_ = file_.size();
        if (size_ == 0)
            return QStringLiteral("the file is empty");
        if (size_ > std::numeric_limits<int32_t>::max())
            return QStringLiteral("the file is larger than 2 GB");
        if (!file_.seek(0))
            return file_.errorString();
        return scanHeader(file_, header_);
    }

    // The window takes the file: its instrument (a first load shapes and clears the chart for
    // it), its name, its header text and its channel names.
    void takeFile()
    {
        FileInfo info;
        QString kind;
        SniffDataFile(file_, kind, info);
        type_ = info.DeviceType;
        record_.FileInfo = info;
        if (!reload_) {
            record_.InstType = type_;
            window_.configureGraphWindow();
            ClearChart(chart_);
        }
        entry_ = &record_.LogFiles[1];
        entry_->FileName = path_;
        record_.FileHeaderText = header_.text;
        for (int k = 0; k < header_.names.size(); ++k)
            window_.setChannelName(k, header_.names[k]);
        window_.applyAutoColours();
        const PlotState& plot = chart_.plot;
        vizor_ = plot.vizorView && plot.vizorOffered;
        const QString vizorLead = QStringLiteral("Vizor") + QString(30, QLatin1Char(' '));
        if (vizor_ && !window_.channelName(0).startsWith(vizorLead))
            window_.setChannelName(0, vizorLead + window_.channelName(0));
    }

    // A reload reads the group on show again; a first load starts at the first data line.
    qint64 startPosition()
    {
        if (reload_ && entry_->ReadPosition >= header_.dataStart && entry_->ReadPosition <= size_)
            return entry_->ReadPosition;
        entry_->ReadPosition = static_cast<int32_t>(header_.dataStart);
        return header_.dataStart;
    }

    void begin()
    {
        window_.setBusy(true);
        savedBatch_ = chart_.batch();
        chart_.setBatch(true);
        group2_ = chart_.hasSeries(2);
        chart_.setLastShown(1, 0);
        if (group2_)
            chart_.setLastShown(2, 0);
        window_.enableWindowControls(true);

        const PlotState& plot = chart_.plot;
        depthMode_ = plot.depthMode || vizor_;
        feet_ = !plot.DepthInMeters;
        noSigma_ = window_.noSigmaSelected();
        // Records without a time stand one sample period apart (the header's), else one step.
        period_ = HeaderSamplePeriod(record_.FileHeaderText);
        r_.groups = 1;
    }

    // The data lines from start, until the end of the file, a full group's "Stop" (or the end
    // of the group on show, for a reload), or the progress window's Stop.
    void readRows(qint64 start, const std::stop_token& stop)
    {
        file_.seek(start);
        const int need = valuesNeeded(type_);
        RawLineReader rd(file_, DatFileLoader::kLongestLine);
        std::string_view line;
        std::array<double, kMaxValues> values{};
        qint64 longLines = 0;
        for (;;) {
            const qint64 lineStart = start + rd.position();
            const bool got = rd.next(line);
            if (rd.skippedLongLines() != longLines) {
                r_.malformed += rd.skippedLongLines() - longLines;
                longLines = rd.skippedLongLines();
            }
            if (!got)
                break;
            if (isBlank(line))
                continue;
            double time = 0;
            double depth = 0;
            if (!parseDataLine(line, header_.fieldCount, need, time, depth, values)) {
                ++r_.malformed;
                continue;
            }
            if (!roomForPoint(lineStart))
                break;
            place(time, depth, values);
            // Every 300 points the window draws what came and serves its events (Stop included).
            if (point_ % 300 == 0 && point_ > 2000)
                showProgress(lineStart);
            ++point_;
            if (stop.stop_requested()) {
                r_.status = DatLoadStatus::Stopped;
                break;
            }
        }
        readError_ = rd.readError();
    }

    // Room for the next point: the chart grows in steps up to a full group. At a full group a
    // first load asks whether to stop there or to load the next group over it; a reload stops.
    // False when the load ends here.
    bool roomForPoint(qint64 lineStart)
    {
        const int allocation = chart_.allocation(1);
        if (point_ <= allocation)
            return true;
        if (allocation < MaxGraphPoints) {
            // The whole group's room at once: the points never move as the group grows.
            const int shown1 = chart_.lastShown(1);
            chart_.reserve(1, MaxGraphPoints);
            chart_.setAllocation(1, allocation + kChartAllocationStep);
            chart_.setLastShown(1, shown1);
            if (group2_) {
                const int shown2 = chart_.lastShown(2);
                chart_.reserve(2, MaxGraphPoints);
                chart_.setAllocation(2, chart_.allocation(2) + kChartAllocationStep);
                chart_.setLastShown(2, shown2);
            }
            return true;
        }
        if (reload_) {
            r_.status = DatLoadStatus::Full;
            return false;
        }
        // The group asked about is the one on show behind the question.
        showUpTo(point_ - 1);
        chart_.drawNow();
        const int answer = AskUser(DatGroupQuestion(allocation), QStringLiteral("Stop"), QStringLiteral("Next"),
                                   QString(), 1, window_.slot());
        if (answer != 0) {
            r_.status = DatLoadStatus::Stopped;
            return false;
        }
        point_ = 1;
        countsRecords_ = false;
        chart_.setLastShown(1, 0);
        if (group2_)
            chart_.setLastShown(2, 0);
        entry_->ReadPosition = static_cast<int32_t>(lineStart);
        ++r_.groups;
        return true;
    }

    // The line's point: X and the depth or time curve where the live chart puts them, then the
    // record's values. Depth is a single, in feet when the window shows feet.
    void place(double time, double depthValue, const std::array<double, kMaxValues>& values)
    {
        float depth = static_cast<float>(depthValue);
        if (feet_)
            depth = static_cast<float>(double(depth) * kFeetPerMetre);
        if (point_ == 1)
            t0_ = time;
        const double minutes = ChartTimeOfRecord(time, t0_, point_ - 1, period_);
        countsRecords_ = countsRecords_ || ChartTimeCountsRecords(time, point_ - 1, period_);
        if (depthMode_)
            PlaceAbscissa(chart_, point_, double(depth), minutes);
        else
            PlaceAbscissa(chart_, point_, minutes, double(depth));
        readRecord(type_, values, lineRecord_);
        pointsOfRecord(lineRecord_, type_, noSigma_, vizor_, readout_);
        for (int k = 0; k < readout_.pointCount; ++k) {
            const RecordReadout::Point& pt = readout_.points[static_cast<size_t>(k)];
            chart_.setY(pt.group, pt.series, point_, pt.value);
        }
    }

    void showProgress(qint64 lineStart)
    {
        Interaction& ui = interaction();
        if (!progressShown_) {
            progressShown_ = true;
            ui.progressBegin(QStringLiteral("Loading Data"), path_);
            ui.progressOnStop([this] { stop_.request_stop(); });
            ui.progressSetRange(0, size_);
        }
        ui.progressSetValue(lineStart);
        if (pump_)
            pump_();
        showUpTo(point_);
        window_.enableWindowControls(true);
    }

    void showUpTo(int last)
    {
        chart_.displayNewPoints(1, last - chart_.lastShown(1));
        if (group2_)
            chart_.displayNewPoints(2, last - chart_.lastShown(2));
    }

    // The points read are shown, the window is given back, and a read error or the lines
    // skipped are said once.
    void finish()
    {
        const int loaded = point_ - 1;
        showUpTo(loaded);
        r_.pointsShown = loaded;
        SetTimeAxisCountsRecords(chart_, countsRecords_);
        if (progressShown_)
            interaction().progressEnd();
        window_.setBusy(false);
        chart_.setBatch(savedBatch_);

        if (readError_) {
            r_.message = QStringLiteral("Error reading ") + path_ + QStringLiteral(": ") + file_.errorString() + QStringLiteral(".");
            ShowError(r_.message);
        } else if (r_.malformed > 0 && !reload_) {
            r_.message = r_.malformed == 1
                             ? QStringLiteral("1 data line of %1 did not hold the values its instrument writes and was skipped.").arg(path_)
                             : QStringLiteral("%1 data lines of %2 did not hold the values their instrument writes and were skipped.")
                                   .arg(r_.malformed)
                                   .arg(path_);
            interaction().notify(r_.message);
        }
    }

    ChartModel& chart_;
    WindowRecord& record_;
    DataFileWindow& window_;
    const std::function<void()>& pump_;
    QIODevice& file_;
    const QString& path_;
    const bool reload_;

    DatLoadResult r_;
    DatHeader header_;
    qint64 size_ = 0;
    InstrumentType type_ = TypeUnknown;
    LogFileEntry* entry_ = nullptr;
    bool vizor_ = false;
    bool depthMode_ = false;
    bool feet_ = false;
    bool noSigma_ = false;
    bool group2_ = false;
    bool savedBatch_ = false;
    double period_ = 0;
    int point_ = 1; // the point the next data line takes
    double t0_ = 0; // the time of the group's first point
    bool countsRecords_ = false;
    bool progressShown_ = false;
    bool readError_ = false;
    CalibratedSample lineRecord_{}; // the record of the line in hand
    RecordReadout readout_;
    // Set by the progress window's Stop: the load ends after the point in hand.
    std::stop_source stop_;
};

} // namespace

DatFileLoader::DatFileLoader(ChartModel& chart, WindowRecord& record, DataFileWindow& window)
    : chart_(chart), record_(record), window_(window)
{
    pump_ = [] {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
}

DatLoadResult DatFileLoader::load(const QString& path, bool reload)
{
    // Everything about the file is checked before the window changes.
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists())
        return failedLoad(path, QStringLiteral("the file does not exist"));
    if (fi.isDir())
        return failedLoad(path, QStringLiteral("it is a folder, not a file"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failedLoad(path, f.errorString());
    return load(f, path, reload);
}

DatLoadResult DatFileLoader::load(QIODevice& file, const QString& path, bool reload)
{
    return DatLoad(chart_, record_, window_, pump_, file, path, reload).run();
}

} // namespace qm
