#include "datafiles/DataFileSniffer.h"

#include "acquisition/PacketTyping.h"
#include "calibration/CalibrationFileText.h"

#include <QFile>

#include <algorithm>

namespace qm {

namespace {

// Lines of a file, one at a time, split at CR LF, a lone CR or a lone LF. A line longer than
// kMaxKept keeps only its beginning, so a file without line ends costs no more than that.
class LineSource {
public:
    explicit LineSource(QIODevice& f) : f_(f) {}

    bool next(QString& line)
    {
        QByteArray current;
        bool any = false;
        for (;;) {
            if (pos_ >= buf_.size()) {
                if (eof_)
                    break;
                // A short file takes no more room than it has left to read.
                const qint64 want = f_.isSequential() ? kChunk : std::clamp<qint64>(f_.size() - f_.pos(), 1, kChunk);
                buf_.resize(static_cast<qsizetype>(want));
                const qint64 n = f_.read(buf_.data(), want);
                buf_.resize(n > 0 ? static_cast<qsizetype>(n) : 0);
                pos_ = 0;
                if (buf_.isEmpty()) {
                    eof_ = true;
                    break;
                }
                if (skipLf_ && buf_.at(0) == '\n')
                    ++pos_;
                skipLf_ = false;
                continue;
            }
            any = true;
            // The rest of the line in this piece is taken at once (its beginning only, for a
            // line longer than kMaxKept).
            const char* data = buf_.constData() + pos_;
            const qsizetype avail = buf_.size() - pos_;
            qsizetype run = 0;
            while (run < avail && data[run] != '\r' && data[run] != '\n')
                ++run;
            const qsizetype keep = std::min(run, kMaxKept - current.size());
            pos_ += run;
            if (run == avail) {
                if (keep > 0)
                    current.append(data, keep);
                continue;
            }
            // The line ends in this piece: a line that lies wholly in it is decoded where it
            // stands, without a copy.
            if (buf_.at(pos_++) == '\r') {
                if (pos_ < buf_.size()) {
                    if (buf_.at(pos_) == '\n')
                        ++pos_;
                } else {
                    skipLf_ = true; // the LF of this CR may open the next chunk
                }
            }
            if (current.isEmpty()) {
                line = DecodeWindows1252(QByteArrayView(data, keep));
            } else {
                if (keep > 0)
                    current.append(data, keep);
                line = DecodeWindows1252(current);
            }
            return true;
        }
        if (!any)
            return false;
        line = DecodeWindows1252(current);
        return true;
    }

private:
    static constexpr qint64 kChunk = 64 * 1024;
    static constexpr qsizetype kMaxKept = 64 * 1024;
    QIODevice& f_;
    QByteArray buf_;
    qsizetype pos_ = 0;
    bool eof_ = false;
    bool skipLf_ = false;
};

// Hands the first kSniffLineLimit lines of the device from its start, each with its key and
// value and the heading it stands under, to `take` until it returns false. False when the
// device cannot be read from its start.
template <typename Take>
bool scanLines(QIODevice& f, Take&& take)
{
    if (!f.isReadable() || !f.seek(0))
        return false;
    LineSource lines(f);
    QString line;
    QString heading;
    for (int n = 0; n < kSniffLineLimit && lines.next(line); ++n) {
        QString key;
        QString value;
        ParseIniLine(line, key, value, heading);
        if (!take(line, key, value, heading))
            break;
    }
    return true;
}

}  // namespace

bool SniffDataFile(const QString& path, QString& fileType, FileInfo& info)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        fileType.clear();
        info = FileInfo{};
        return false;
    }
    return SniffDataFile(f, fileType, info);
}

bool SniffDataFile(QIODevice& device, QString& fileType, FileInfo& info)
{
    fileType.clear();
    info = FileInfo{};
    bool typedByHeader = false; // the header's "FileType" outweighs any data line
    const bool opened = scanLines(device, [&](const QString& line, const QString& key, const QString& value,
                                            const QString& heading) {
        if (heading == QLatin1String("Data") && info.DeviceType != TypeUnknown)
            return false;
        if (key == QLatin1String("Serial")) {
            info.Serial = value;
        } else if (key == QLatin1String("FileType")) {
            fileType = value;
            typedByHeader = true;
        } else if (key == QLatin1String("DeviceType")) {
            info.DeviceType = TypeFromName(value);
            info.DeviceTypeText = value;
        } else if (key == QLatin1String("ID")) {
            info.ID = value;
        } else if (key == QLatin1String("Config")) {
            info.Config = value;
        } else if (info.DeviceType == TypeUnknown) {
            if (!typedByHeader && GetPacketType(line) == PacketLead54)
                fileType = QStringLiteral("rmu");
            info.DeviceType = TypeCodeFromDataLine(line);
        }
        return true;
    });
    if (!opened)
        return false;
    if (info.Serial.isEmpty())
        info.Serial = QStringLiteral("unknown");
    return info.DeviceType != TypeUnknown;
}

InstrumentType ProbeDataFileType(const QString& path, QString& fileType, QString& serial)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        fileType.clear();
        serial.clear();
        return TypeUnknown;
    }
    return ProbeDataFileType(f, fileType, serial);
}

InstrumentType ProbeDataFileType(QIODevice& device, QString& fileType, QString& serial)
{
    fileType.clear();
    serial.clear();
    InstrumentType type = TypeUnknown;
    // A processed file's data lines look like instrument lines (an Osprey line has the commas of
    // a workbench record): the header's "FileType" outweighs them, even while the scan goes on
    // for a serial number the header left empty.
    bool typedByHeader = false;
    const bool opened = scanLines(device, [&](const QString& line, const QString& key, const QString& value,
                                              const QString& /*heading*/) {
        if (key == QLatin1String("Serial")) {
            serial = value;
        } else if (key == QLatin1String("FileType")) {
            fileType = value;
            typedByHeader = true;
        } else if (key == QLatin1String("DeviceType")) {
            type = TypeFromName(value);
        } else {
            const int32_t packet = GetPacketType(line);
            if (typedByHeader)
                ;
            else if (packet == PacketLead6 || packet == PacketLead54)
                fileType = QStringLiteral("rmu");
            else if (packet != 0)
                fileType = QStringLiteral("raw");
            if (type == TypeUnknown)
                type = TypeCodeFromDataLine(line);
        }
        return fileType.isEmpty() || type == TypeUnknown || serial.isEmpty();
    });
    if (!opened)
        return TypeUnknown;
    if (serial.isEmpty())
        serial = QStringLiteral("unknown");
    return type;
}

}  // namespace qm
