#include "link/InstrumentReplies.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "link/ReplyHelpers.h"
#include "link/WindowLink.h"

#include <QLatin1String>

namespace qm {

using namespace reply;

namespace {

// The text of the line from two characters past its first ":" (the blank after the colon is
// skipped).
QString afterColon(const QString& line)
{
    return line.mid(line.indexOf(QLatin1Char(':')) + 2);
}

// The value of the line's text from its first digit on.
double valueOf(const QString& line)
{
    return Val(TextFromFirstNumber(line));
}

bool contains(const QString& line, const char* key)
{
    return line.contains(QLatin1String(key));
}

// A model name that differs from the display name only in the case of its first letter
// becomes the display name ("merlin" -> "Merlin").
QString withDisplayCase(const QString& model)
{
    for (const char* display : {"Merlin", "Osprey"}) {
        const QString name = QLatin1String(display);
        if (model.size() == name.size() && model.mid(1) == name.mid(1) &&
            model.at(0).toLower() == name.at(0).toLower())
            return name;
    }
    return model;
}

// A combined instrument that answers ID with its serial number alone: "MR" or "OY" and a digit.
bool isBareSerial(const QString& line)
{
    if (line.size() < 3 || !(line.startsWith(QLatin1String("MR")) || line.startsWith(QLatin1String("OY"))))
        return false;
    const QChar c = line.at(2);
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The label ends before its first control character below 13 (a tab, for example).
QString cutAtControl(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() < 13)
            return text.left(i);
    }
    return text;
}

// The channel a "Channel n" line names, 0-based: the value after the line's first blank,
// minus 1.
int channelOfLine(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return RoundToInt16(valueOf(line.mid(blank + 1)) - 1.0);
}

// A "Channel n (name)" line also names the channel: the text between the first "(" and the
// first ")" after it.
void nameChannel(const QString& line, int channel, CalibrationDataClass& cal)
{
    const qsizetype open = line.indexOf(QLatin1Char('('));
    if (open < 0)
        return;
    const qsizetype close = line.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return;
    const QString name = line.mid(open + 1, close - open - 1);
    SkipFailedStep([&] { cal.setName(channel, name); });
}

// The numeric value of the text after the colon that follows position `from`, or false when
// there is no such colon.
bool valueAfterColon(const QString& line, qsizetype& from, double& value)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'), from);
    if (colon < 0)
        return false;
    value = Val(QStringView(line).mid(colon + 1));
    from = colon + 1;
    return true;
}

// A channel link read from an instrument: 0 (none) or a channel 1-13. Anything else would leave
// the calibration holding a link to a channel that does not exist.
bool isChannelLink(int v)
{
    return v >= 0 && v <= CalibrationDataClass::kChannels;
}

// The calibration-file text of a reply applied line by line, one heading carried through.
void applyCalibrationText(const WindowRecord& rec, int count, CalibrationDataClass& cal)
{
    QString heading;
    for (int i = 0; i < count; ++i)
        SkipFailedStep([&] { ParseLineIntoCalClass(cal, rec.ReplyLines[size_t(i)], heading); });
}

} // namespace

void ParseIdentification(int slot)
{
    WindowRecord& rec = WindowRecords(slot);
    const int count = lineCount(rec);
    int n = -1;
    for (int i = 0; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        if (contains(line, "Identification:")) {
            n = i;
            break;
        }
        if (isBareSerial(line)) {
            rec.InstModel = line.startsWith(QLatin1String("MR")) ? QStringLiteral("Merlin") : QStringLiteral("Osprey");
            rec.SerialNumber = line;
            rec.InstLabel.clear();
            rec.InstConfig.clear();
            rec.IdReceived = kTrue;
            clearPending(rec);
            return;
        }
    }
    if (n < 0 || count < n + 5 || rec.IdReceived != kFalse)
        return;

    const auto at = [&](int i) -> const QString& { return rec.ReplyLines[size_t(i)]; };
    rec.InstModel = withDisplayCase(afterColon(at(n + 1)));
    rec.SerialNumber = afterColon(at(n + 2));
    rec.InstConfig = afterColon(at(n + 3));
    rec.InstLabel = cutAtControl(afterColon(at(n + 4)));

    const QString& model = rec.InstModel;
    if (model == QLatin1String("BR6") || model == QLatin1String("BR2") || model == QLatin1String("BR4")) {
        if (count >= n + 8) {
            rec.InstModel = model == QLatin1String("BR6")   ? QStringLiteral("Brillon-6")
                            : model == QLatin1String("BR2") ? QStringLiteral("Brillon-2")
                                                            : QStringLiteral("Brillon-4");
            rec.IdReceived = kTrue;
            clearPending(rec);
        }
    } else if (model == QLatin1String("Osprey") || model == QLatin1String("Merlin")) {
        if (count >= n + 6) {
            rec.IdReceived = kTrue;
            clearPending(rec);
        }
    } else if (model == QLatin1String("HARRIER-2")) {
        if (count >= n + 6) {
            rec.InstModel = InstTypeName(TypeHarrier2);
            rec.IdReceived = kTrue;
            clearPending(rec);
        }
    }
}

QString ModelNameFromLine(const QString& line)
{
    static const QLatin1String key("model: ");
    const qsizetype at = line.toLower().indexOf(key);
    if (at < 0)
        return QString();
    const QString rest = line.mid(at + key.size());
    static const struct {
        const char* code;
        const char* name;
    } codes[] = {{"br2", "Brillon-2"}, {"br4", "Brillon-4"}, {"br6", "Brillon-6"},
                 {"merlin", "Merlin"}, {"osprey", "Osprey"}, {"harrier-2", "Harrier-2"}};
    const QString lower = rest.toLower();
    for (const auto& c : codes) {
        if (lower == QLatin1String(c.code))
            return QLatin1String(c.name);
    }
    return rest;
}

void ParseGcfReply(int slot, CalibrationDataClass& cal)
{
    WindowRecord& rec = WindowRecords(slot);
    const int count = lineCount(rec);
    for (int i = 0; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        const QString l = line.toLower();
        if (contains(l, "maximum depth:")) {
            cal.MaxDepth = static_cast<float>(valueOf(line));
        } else if (contains(l, "s/n: ")) {
            cal.SerialNum = afterColon(line);
        } else if (contains(l, "config:")) {
            cal.ConfigNum = afterColon(line);
        } else if (contains(l, "cal time:")) {
            cal.CalTime = ParseInstDateTime(l.mid(l.indexOf(QLatin1Char(':')) + 1), TypeBrillon2);
        } else if (contains(l, "firmware")) {
            // "." whatever the locale: the rest of the program reads version numbers that way.
            rec.FirmwareVersion = NumberToInvariantText(FirstNumberInLine(line));
        } else if (contains(l, "cal temp")) {
            cal.bCalTemp = static_cast<float>(FirstNumberInLine(line));
        } else if (contains(l, "model:")) {
            cal.DeviceType = TypeFromName(ModelNameFromLine(line));
        } else if (contains(l, "depth offset:")) {
            cal.DepthOff = static_cast<float>(FirstNumberInLine(line));
        } else if (contains(l, "depth coefficient")) {
            cal.DepthCal = static_cast<float>(FirstNumberInLine(line));
        } else if (contains(l, "id:")) {
            cal.Label = afterColon(line);
        }
    }
}

void ParseCalCoefficients(const QString& line, int channel, CalibrationDataClass& cal)
{
    const qsizetype p = line.indexOf(QLatin1Char(':'));
    const double v = p < 0 ? 0.0 : Val(QStringView(line).mid(p + 1));
    CalibrationDataClass& c = cal;
    const int ch = channel;
    if (contains(line, "' G")) {
        if (p < 1)
            return;
        // The gain number is the digit before the first colon; the four values follow it, each
        // after a colon of its own. A value whose colon is missing (a line cut short) leaves the
        // stored value alone.
        const int g = RoundToInt16(Val(QStringView(line).mid(p - 1)));
        qsizetype from = p;
        double x = 0;
        if (valueAfterColon(line, from, x))
            SkipFailedStep([&] { c.setGain(ch, g, x); });
        if (valueAfterColon(line, from, x))
            SkipFailedStep([&] { c.setDarkOffset(ch, g, RoundToInt16(x)); });
        if (valueAfterColon(line, from, x))
            SkipFailedStep([&] { c.setNomOffset(ch, g, RoundToInt16(x)); });
        if (valueAfterColon(line, from, x))
            SkipFailedStep([&] { c.setFlOffset(ch, g, RoundToInt16(x)); });
    } else if (contains(line, "muRho")) {
        SkipFailedStep([&] { c.setMuRho(ch, v); });
    } else if (contains(line, "mu")) {
        SkipFailedStep([&] { c.setMu(ch, 0, v); });
    } else if (contains(line, "Rnom")) {
        SkipFailedStep([&] { c.setRNominal(ch, v); });
    } else if (contains(line, "Roo")) {
        SkipFailedStep([&] { c.setROutOff(ch, v); });
    } else if (contains(line, "kbb")) {
        SkipFailedStep([&] { c.setBeta2bb(ch, v); });
    } else if (contains(line, "kc")) {
        SkipFailedStep([&] { c.setBb2c(ch, v); });
    } else if (contains(line, "kSigmaExp")) {
        SkipFailedStep([&] { c.setSigmaExp(ch, v); });
    } else if (contains(line, "kSigma0")) {
        SkipFailedStep([&] { c.setSigma(ch, 0, v); });
    } else if (contains(line, "kSigma1")) {
        SkipFailedStep([&] { c.setSigma(ch, 1, v); });
    } else if (contains(line, "kSigma2")) {
        SkipFailedStep([&] { c.setSigma(ch, 2, v); });
    } else if (contains(line, "Kt")) {
        SkipFailedStep([&] { c.setBTempCoeff(ch, v); });
    }
}

void ParseCclReply(int slot, CalibrationDataClass& cal)
{
    WindowRecord& rec = WindowRecords(slot);
    WindowLink& link = LinkFor(slot);
    const int count = lineCount(rec);
    for (int i = 0; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        if (contains(line, "Channel")) {
            link.cclChannel = channelOfLine(line);
            nameChannel(line, link.cclChannel, cal);
        } else {
            ParseCalCoefficients(line, link.cclChannel, cal);
        }
    }
}

void ParseCcfReply(int slot, CalibrationDataClass& cal)
{
    WindowRecord& rec = WindowRecords(slot);
    WindowLink& link = LinkFor(slot);
    const int count = lineCount(rec);
    for (int i = 0; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        const int ch = link.ccfChannel;
        if (contains(line, "Channel")) {
            link.ccfChannel = channelOfLine(line);
            nameChannel(line, link.ccfChannel, cal);
        } else if (contains(line, "deltaLambda")) {
            SkipFailedStep([&] { cal.setBDeltaLambda(ch, RoundToInt16(FirstNumberInLine(line))); });
        } else if (contains(line, "ChEx")) {
            const int v = RoundToInt16(FirstNumberInLine(line));
            if (isChannelLink(v))
                SkipFailedStep([&] { cal.setChEx(ch, v); });
        } else if (contains(line, "ChRep")) {
            const int v = RoundToInt16(FirstNumberInLine(line));
            if (isChannelLink(v))
                SkipFailedStep([&] { cal.setChRep(ch, v); });
        }
    }
}

void ParseSampleParams(int slot)
{
    WindowRecord& rec = WindowRecords(slot);
    SampleParams& sp = rec.SampleParams;
    const auto complete = [&rec] {
        rec.SampleParamsReceived = kTrue;
        clearPending(rec);
    };
    sp.ShutterEnabled = kTrue;
    const int count = lineCount(rec);
    for (int i = 0; i < count; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        const QString l = line.toLower();
        // The line's number, read only for a line that names a parameter: the reply is read
        // again on every tick until it is complete.
        const auto value = [&line] { return valueOf(line); };
        if (contains(l, "period:")) {
            sp.SamplePeriod = static_cast<float>(value());
        } else if (contains(l, "rate:")) {
            const double rate = value();
            sp.SamplePeriod = rate == 0 ? 1.0f : static_cast<float>(1.0 / rate);
        } else if (contains(l, "delay:")) {
            sp.StartDelay = RoundToInt32(value());
        } else if (contains(l, "memory full")) {
            sp.SleepOnMemoryFull = boolValue(value() != 0);
        } else if (contains(l, " power")) {
            sp.AutoStart = boolValue(value() != 0);
        } else if (contains(l, "warmup time")) {
            sp.WarmupTime = RoundToInt32(value());
        } else if (contains(l, "burst length") || contains(l, "burst duration")) {
            sp.BurstLength = RoundToInt32(value());
        } else if (contains(l, " cycle")) {
            sp.BurstCycle = static_cast<float>(value());
            if (IsRaptor(rec.InstType) || IsHarrier(rec.InstType))
                complete();
        } else if (contains(l, "total")) {
            sp.TotalDuration = static_cast<float>(value());
            if (!IsShutterModel(rec.InstType, rec.InstConfig))
                complete();
        } else if (contains(l, " mode")) {
            sp.BurstMode = boolValue(contains(l, "on"));
        } else if (contains(l, " direction")) {
            sp.ShutterClockwise = boolValue(!contains(l, "ccw"));
            complete();
        } else if (contains(l, " enabled")) {
            sp.ShutterEnabled = boolValue(contains(l, "1"));
        } else if (contains(l, "shutter state")) {
            rec.SampleParamsReceived = kTrue;
        } else if (contains(l, "close time")) {
            sp.ShutterCloseTime = static_cast<float>(value());
        } else if (contains(l, "omatic open")) {
            sp.ShutterAutoOpen = boolValue(value() != 0);
        } else if (contains(l, "format")) {
            sp.DataFormatHex = contains(l, "hex") ? 1 : 0;
        }
    }
}

void ParseMakeIniReply(int slot)
{
    WindowRecord& rec = WindowRecords(slot);
    const int count = lineCount(rec);
    // Only an end that arrived in this reply completes it; a flag left set by an earlier reply
    // would otherwise take a listing that has barely begun as the whole calibration.
    bool end = false;
    for (int i = 0; i < count && !end; ++i) {
        const QString& line = rec.ReplyLines[size_t(i)];
        end = (contains(line, "[End]") && count >= 54) || (contains(line, "[Channel8]") && count >= i + 17);
    }
    if (!end)
        return;
    applyCalibrationText(rec, count, rec.calibration());
    rec.ConfigReceived = kTrue;
    clearPending(rec);
}

void ParseMultiChannelCalReply(int slot)
{
    WindowRecord& rec = WindowRecords(slot);
    const int count = lineCount(rec);
    bool end = false;
    for (int i = 0; i < count && !end; ++i)
        end = contains(rec.ReplyLines[size_t(i)], "[End]");
    if (!end)
        return;
    applyCalibrationText(rec, count, rec.calibration());
    rec.CalLoaded = kTrue;
    clearPending(rec);
}

} // namespace qm
