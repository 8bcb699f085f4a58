#include "calworkbench/analysis/MuRunFile.h"

#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "acquisition/SampleRecords.h"
#include "calibration/CalibrationDataRounding.h"
#include "datafiles/DataFileFormats.h"
#include "datafiles/DataFileSniffer.h"
#include "datafiles/HeaderBlock.h"
#include "datafiles/RawConversion.h"
#include "foundation/OperatorText.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace qm {

std::string MuStepLine(float distanceCm, std::string_view record)
{
    std::string out;
    out.reserve(record.size() + 16);
    AppendWrittenSingle(out, distanceCm / 100.0f);
    out += ',';
    out.append(record);
    return out;
}

MuCurves MuRun::curves() const
{
    MuCurves c;
    c.distance = distance;
    c.signal.reserve(signal.size());
    for (const std::vector<double>& s : signal)
        c.signal.emplace_back(s);
    return c;
}

QString NoDistanceMessage()
{
    return QStringLiteral("The selected file does not contain distance information.  Distances will be calculated, "
                          "using the starting distance and step you have entered.");
}

QString SkippedLinesMessage(const QString& fileName, int skipped)
{
    if (skipped <= 0)
        return QString();
    const QString lines = skipped == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(skipped);
    return lines + QStringLiteral(" of '") + fileName
        + QStringLiteral("' could not be read as records and were left out of the Mu curves.");
}

namespace {

QString noDataMessage()
{
    return QStringLiteral("The selected file contains no recognizable data, or could not be opened.");
}

QString otherTypeMessage(InstrumentType fileType, InstrumentType expected)
{
    return QStringLiteral("The file you selected contains ") + InstTypeName(fileType) + QStringLiteral(" data, ")
        + QStringLiteral("but the current calibration requires ") + InstTypeName(expected) + QStringLiteral(" data.");
}

// Whether a line that did not decode looked like a record: a "*" packet whose checksum fails,
// or a numeric line with fields. Replies and other text are not counted.
bool looksLikeRecord(std::string_view line, int32_t packetType)
{
    if (packetType == PacketLead54)
        return true;
    if (!line.empty() && line.front() == '*')
        return packetType == PacketText;
    return IsNumericLine(line) && line.find(',') != std::string_view::npos;
}

// The records of one kind (steps with their distance, or records without one), kept until the
// file's end decides which of them are the run's steps.
struct Records {
    std::vector<double> distance;
    std::vector<std::vector<double>> signal;
    double temperatureSum = 0;
    std::vector<int> lastGains;

    explicit Records(int channels)
        : signal(static_cast<size_t>(channels)), lastGains(static_cast<size_t>(channels), 0)
    {
    }

    void add(const RawSample& s, double d, bool brillon)
    {
        distance.push_back(d);
        for (size_t ch = 0; ch < signal.size(); ++ch) {
            // A channel without signal counts is a gap in the chart, and so here.
            const bool gap = brillon && s.Sig[ch] == 0;
            signal[ch].push_back(gap ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(s.SigF[ch]));
            lastGains[ch] = s.Gain[ch] % 8;
        }
        temperatureSum += s.Temperature;
    }
};

} // namespace

MuRun ReadMuRunFile(const QString& path, const MuRunReadOptions& options)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        MuRun run;
        run.refusal = noDataMessage();
        return run;
    }
    return ReadMuRunFile(file, path, options);
}

MuRun ReadMuRunFile(QIODevice& file, const QString& path, const MuRunReadOptions& options)
{
    MuRun run;
    QString fileKind;
    QString serial;
    const InstrumentType fileType = ProbeDataFileType(file, fileKind, serial);
    run.serial = serial;
    if (fileKind != QLatin1String("raw") && fileKind != QLatin1String("rmu")) {
        run.refusal = noDataMessage();
        return run;
    }
    const InstrumentType expected = options.expectedType;
    if (IsKnownType(fileType) && IsKnownType(expected) && !DeviceTypesMatch(fileType, expected)) {
        run.refusal = otherTypeMessage(fileType, expected);
        return run;
    }
    run.type = IsKnownType(expected) ? expected : fileType;
    const int channels = OpticalChannelCount(run.type);
    if (!IsKnownType(run.type) || channels <= 0) {
        run.refusal = noDataMessage();
        return run;
    }
    if (!file.seek(0)) {
        run.refusal = QStringLiteral("Error reading ") + path + QStringLiteral(": ") + file.errorString();
        return run;
    }
    const bool brillon = IsBrillon(run.type);
    const bool rmu = fileKind == QLatin1String("rmu");
    Records steps(channels);
    Records bare(channels);
    RawLineReader reader(file);
    HeaderBlock header;
    bool inUserHeader = false;
    std::string_view line;
    while (reader.next(line)) {
        const HeaderBlock::Line kind = header.take(line);
        if (kind == HeaderBlock::Line::Opening) {
            inUserHeader = false;
            continue;
        }
        if (kind != HeaderBlock::Line::Outside)
            continue;
        // The operator's own header lines stand before the header block.
        if (line.find("[UserHeader]") != std::string_view::npos) {
            inUserHeader = true;
            continue;
        }
        if (inUserHeader || line.empty())
            continue;
        const int32_t packetType = GetPacketType(line);
        RawSample sample{};
        bool decoded = false;
        bool stepLine = false;
        if (rmu && DecodeCombinedMuStepLine(line, run.type, sample)) {
            decoded = true;
            stepLine = true;
        } else {
            decoded = DecodeDataPacket(line, run.type, sample);
            stepLine = packetType == PacketLead6 || packetType == PacketLead54;
        }
        // A last line without its line end was cut short, even when what is left decodes.
        const bool whole = reader.lineEnded();
        if (whole && decoded && stepLine && LeadingFieldNumber(line).has_value())
            steps.add(sample, sample.LeadValue, brillon);
        else if (whole && decoded && !stepLine)
            bare.add(sample, 0, brillon);
        else if (decoded || looksLikeRecord(line, packetType))
            ++run.skippedLines;
    }
    if (reader.readError()) {
        run.refusal = QStringLiteral("Error reading ") + path + QStringLiteral(": ") + WithFullStop(file.errorString());
        return run;
    }

    Records* chosen = &steps;
    if (steps.distance.empty() && !bare.distance.empty()) {
        // Records without distances: the run was recorded without them, one record per step.
        chosen = &bare;
    } else {
        run.recordsBetweenSteps = static_cast<int>(bare.distance.size());
    }
    if (chosen->distance.empty()) {
        run.refusal = noDataMessage();
        return run;
    }
    // A run whose last step stands at 0 says nothing of where the target stood (a run taken with
    // a start and a step of 0 writes 0 in front of every record): the steps are placed from the
    // start and the step instead, one per record.
    if (chosen->distance.back() == 0) {
        run.distancesComputed = true;
        const double stepCm = options.stepMm / 10;
        for (size_t i = 0; i < chosen->distance.size(); ++i)
            chosen->distance[i] = options.startCm + stepCm * static_cast<double>(i);
    }
    run.distance = std::move(chosen->distance);
    run.signal = std::move(chosen->signal);
    run.gains = std::move(chosen->lastGains);
    run.temperature = RoundToPlaces(chosen->temperatureSum / static_cast<double>(run.distance.size()), 2);
    return run;
}

} // namespace qm
