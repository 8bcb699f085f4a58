#include "windows/DatFileLoader.h"

#include "acquisition/PacketTyping.h"
#include "acquisition/RecordClock.h"
#include "acquisition/Visibility.h"
#include "calibration/CalibrationFileText.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileSniffer.h"
#include "datafiles/HeaderBlock.h"
#include "datafiles/RawConversion.h"
#include "foundation/CommonSettings.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "plotting/ChartProcedures.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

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

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isBlank(std::string_view s)
{
    return trimmed(s).empty();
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
    field = trimmed(field);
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
        const std::string_view bare = trimmed(line);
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
    DatLoadResult r;
    auto fail = [&](const QString& why) {
        r.status = DatLoadStatus::Failed;
        r.message = QStringLiteral("Error opening ") + path + QStringLiteral(": ") + why + QStringLiteral(".");
        ShowError(r.message);
        return r;
    };

    // Everything about the file is checked before the window changes.
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists())
        return fail(QStringLiteral("the file does not exist"));
    if (fi.isDir())
        return fail(QStringLiteral("it is a folder, not a file"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    return load(f, path, reload);
}

DatLoadResult DatFileLoader::load(QIODevice& f, const QString& path, bool reload)
{
    DatLoadResult r;
    auto fail = [&](const QString& why) {
        r.status = DatLoadStatus::Failed;
        r.message = QStringLiteral("Error opening ") + path + QStringLiteral(": ") + why + QStringLiteral(".");
        ShowError(r.message);
        return r;
    };
    const qint64 size = f.size();
    if (size == 0)
        return fail(QStringLiteral("the file is empty"));
    if (size > std::numeric_limits<int32_t>::max())
        return fail(QStringLiteral("the file is larger than 2 GB"));
    if (!f.seek(0))
        return fail(f.errorString());
    DatHeader h;
    const QString fault = scanHeader(f, h);
    if (!fault.isEmpty())
        return fail(fault);
    FileInfo info;
    QString kind;
    SniffDataFile(f, kind, info);
    const InstrumentType type = info.DeviceType;
    const int need = valuesNeeded(type);

    // The window takes the file.
    record_.FileInfo = info;
    if (!reload) {
        record_.InstType = type;
        window_.configureGraphWindow();
        ClearChart(chart_);
    }
    LogFileEntry& entry = record_.LogFiles[1];
    entry.FileName = path;
    record_.FileHeaderText = h.text;
    for (int k = 0; k < h.names.size(); ++k)
        window_.setChannelName(k, h.names[k]);
    const PlotState& plot = chart_.plot;
    const bool vizor = plot.vizorView && plot.vizorOffered;
    const QString vizorLead = QStringLiteral("Vizor") + QString(30, QLatin1Char(' '));
    if (vizor && !window_.channelName(0).startsWith(vizorLead))
        window_.setChannelName(0, vizorLead + window_.channelName(0));

    qint64 start = h.dataStart;
    if (reload && entry.ReadPosition >= h.dataStart && entry.ReadPosition <= size)
        start = entry.ReadPosition;
    else
        entry.ReadPosition = static_cast<int32_t>(start);
    f.seek(start);

    window_.setBusy(true);
    const bool savedBatch = chart_.batch();
    chart_.setBatch(true);
    const bool group2 = chart_.hasSeries(2);
    chart_.setLastShown(1, 0);
    if (group2)
        chart_.setLastShown(2, 0);
    DialogResult = 1;
    window_.enableWindowControls(true);

    const bool depthMode = plot.depthMode || vizor;
    const bool feet = !plot.DepthInMeters;
    const bool noSigma = window_.noSigmaSelected();
    const int lastSeries = chart_.seriesCount(1);
    const int channels = IsBrillon(type) ? ChannelCount(type) : 0;
    bool progressShown = false;
    r.groups = 1;

    RawLineReader rd(f, kLongestLine);
    std::string_view line;
    std::array<double, kMaxValues> v{};
    qint64 longLines = 0;
    int i = 1;
    double t0 = 0;
    // Records without a time stand one sample period apart (the header's), else one step.
    const double period = HeaderSamplePeriod(record_.FileHeaderText);
    bool countsRecords = false;
    for (;;) {
        const qint64 lineStart = start + rd.position();
        const bool got = rd.next(line);
        if (rd.skippedLongLines() != longLines) {
            r.malformed += rd.skippedLongLines() - longLines;
            longLines = rd.skippedLongLines();
        }
        if (!got)
            break;
        if (isBlank(line))
            continue;
        double time = 0;
        double depthValue = 0;
        if (!parseDataLine(line, h.fieldCount, need, time, depthValue, v)) {
            ++r.malformed;
            continue;
        }

        // Room for the point.
        if (i > chart_.allocation(1)) {
            const int allocation = chart_.allocation(1);
            if (allocation >= MaxGraphPoints) {
                if (reload) {
                    r.status = DatLoadStatus::Full;
                    break;
                }
                // The group asked about is the one on show behind the question.
                chart_.displayNewPoints(1, (i - 1) - chart_.lastShown(1));
                if (group2)
                    chart_.displayNewPoints(2, (i - 1) - chart_.lastShown(2));
                chart_.drawNow();
                const int answer = AskUser(DatGroupQuestion(allocation), QStringLiteral("Stop"), QStringLiteral("Next"),
                                           QString(), 1, window_.slot());
                if (answer != 0) {
                    r.status = DatLoadStatus::Stopped;
                    break;
                }
                i = 1;
                countsRecords = false;
                chart_.setLastShown(1, 0);
                if (group2)
                    chart_.setLastShown(2, 0);
                entry.ReadPosition = static_cast<int32_t>(lineStart);
                ++r.groups;
            } else {
                const int shown1 = chart_.lastShown(1);
                chart_.setAllocation(1, allocation + kChartAllocationStep);
                chart_.setLastShown(1, shown1);
                if (group2) {
                    const int shown2 = chart_.lastShown(2);
                    chart_.setAllocation(2, chart_.allocation(2) + kChartAllocationStep);
                    chart_.setLastShown(2, shown2);
                }
            }
        }

        float depth = static_cast<float>(depthValue);
        if (feet)
            depth = static_cast<float>(depth * 39.37 / 12);
        if (i == 1)
            t0 = time;
        const double minutes = ChartTimeOfRecord(time, t0, i - 1, period);
        countsRecords = countsRecords || ChartTimeCountsRecords(time, i - 1, period);
        const double xValue = depthMode ? double(depth) : minutes;
        const double other = depthMode ? minutes : double(depth);
        chart_.setX(1, i, xValue);
        if (group2) {
            chart_.setX(2, i, xValue);
            chart_.setY(2, 1, i, other);
        } else {
            chart_.setY(1, lastSeries, i, other);
        }

        // The values by the file's instrument: corrected, then uncorrected, then the rest.
        if (channels > 0) {
            for (int c = 0; c < channels; ++c)
                chart_.setY(1, c + 1, i, noSigma ? v[size_t(channels + c)] : v[size_t(c)]);
        } else if (type == TypeMerlin) {
            const double primary = noSigma ? v[1] : v[0];
            const double secondary = noSigma ? v[0] : v[1];
            const float third = static_cast<float>(v[2]);
            const float fourth = static_cast<float>(v[3]);
            const double distance = VisibilityDistance(double(third), VizorPrefs);
            chart_.setY(1, 1, i, vizor ? distance : primary);
            chart_.setY(1, 2, i, secondary);
            chart_.setY(1, 3, i, vizor ? primary : distance);
            chart_.setY(2, 2, i, fourth);
            chart_.setY(2, 3, i, third);
        } else if (type == TypeOsprey) {
            chart_.setY(1, 1, i, noSigma ? v[1] : v[0]);
            chart_.setY(1, 2, i, noSigma ? v[0] : v[1]);
            chart_.setY(2, 2, i, static_cast<float>(v[2]));
        } else if (type == TypeHarrier2) {
            chart_.setY(1, 1, i, static_cast<float>(v[0]));
            chart_.setY(1, 2, i, static_cast<float>(v[1]));
        }

        // Every 300 points the window draws what came and serves its events (Stop included).
        if (i % 300 == 0 && i > 2000) {
            if (!progressShown) {
                progressShown = true;
                interaction().progressBegin(QStringLiteral("Loading Data"), path);
                interaction().progressSetRange(0, size);
            }
            interaction().progressSetValue(lineStart);
            if (pump_)
                pump_();
            chart_.displayNewPoints(1, i - chart_.lastShown(1));
            if (group2)
                chart_.displayNewPoints(2, i - chart_.lastShown(2));
            window_.enableWindowControls(true);
        }
        ++i;
        if (DialogResult == -1) {
            r.status = DatLoadStatus::Stopped;
            break;
        }
    }
    const int loaded = i - 1;
    chart_.displayNewPoints(1, loaded - chart_.lastShown(1));
    if (group2)
        chart_.displayNewPoints(2, loaded - chart_.lastShown(2));
    r.pointsShown = loaded;
    SetTimeAxisCountsRecords(chart_, countsRecords);
    if (progressShown)
        interaction().progressEnd();
    window_.setBusy(false);
    chart_.setBatch(savedBatch);

    if (rd.readError()) {
        r.message = QStringLiteral("Error reading ") + path + QStringLiteral(": ") + f.errorString() + QStringLiteral(".");
        ShowError(r.message);
    } else if (r.malformed > 0 && !reload) {
        r.message = r.malformed == 1
                        ? QStringLiteral("1 data line of %1 did not hold the values its instrument writes and was skipped.").arg(path)
                        : QStringLiteral("%1 data lines of %2 did not hold the values their instrument writes and were skipped.")
                              .arg(r.malformed)
                              .arg(path);
        interaction().notify(r.message);
    }
    return r;
}

} // namespace qm
