/*
 * Turns the lines waiting in a window's terminal queue into display text and status-bar panel
 * texts. UpdateLiveDisplay drives one pass: each line is typed, decoded into rec.LiveTextSample
 * and, for records that can be calibrated, converted into rec.LastSample, from which the
 * calibrated rows and the panels are built. The formatting functions touch no window state, except
 * that TrimReplyForDisplay shortens the string it is given. Decoding has to come before
 * calibration, and calibration before formatting, because each step reads what the one before left
 * in the record.
 */
#include "link/LiveReadout.h"

#include "acquisition/CalDispatch.h"
#include "acquisition/CalValues.h"
#include "acquisition/Decoders.h"
#include "acquisition/LineText.h"
#include "acquisition/PacketTyping.h"
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QLatin1String>

#include <cmath>
#include <limits>
#include <optional>

namespace qm {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString full(double v) { return NumberToInvariantTextFull(v); }

// A single-precision quantity kept in a double so that it can carry the failure marker: the
// float's own digits when it fits one, the double's otherwise.
QString fullSingle(double v)
{
    // The range is checked before the cast because converting a double beyond float's range is
    // undefined in C++. NaN and infinities fail isfinite and keep the double's text.
    if (std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))
        return SingleToInvariantTextFull(static_cast<float>(v));
    return NumberToInvariantTextFull(v);
}

// A single in the user's regional format, with the digits the instrument's value has (not the
// binary expansion of the float).
QString localSingle(float v) { return NumberToText(Val(SingleToInvariantText(v))); }

// Cuts a value to hundredths. The float is read through its shortest decimal text, so 10.57 m
// (stored as 10.5699997) stays 10.57 instead of dropping to 10.56.
double cutToHundredths(double value)
{
    // The small addition makes up for binary error in the product: 0.29 * 100 gives
    // 28.999999999999996, which floor alone would turn into 0.28. Floor goes towards minus
    // infinity, so -0.005 becomes -0.01.
    return std::floor(value * 100.0 + 1e-6) / 100.0;
}

bool isBackscatteringRecord(int32_t type)
{
    return type == PacketHexD || type == PacketHexT || type == PacketComma53;
}

// The type code a record is calibrated with: the window's instrument when it belongs to the
// record's family, else the calibration's own type, else nothing.
std::optional<int32_t> calibrationType(const WindowRecord& rec, bool backscattering)
{
    // One test serves both the window's instrument and the calibration's type, so a record is
    // never calibrated with a type of the other family.
    const auto fits = [&](int32_t t) { return backscattering ? IsBrillon(t) : IsRaptor(t); };
    if (fits(rec.InstType))
        return rec.InstType;
    if (rec.Cal && fits(rec.Cal->DeviceType))
        return rec.Cal->DeviceType;
    return std::nullopt;
}

} // namespace

LiveDisplayTarget::~LiveDisplayTarget() = default;

QString PadField(const QString& text, int width)
{
    // A text that fills its width exactly gets no blank in front, so neighbouring columns can
    // touch.
    if (width > text.size())
        return QString(width - text.size(), QLatin1Char(' ')) + text;
    return text;
}

QString LiveRawRow(const RawSample& s, int32_t packetType)
{
    const bool signalCounts = packetType == PacketComma53;
    // Both forms end up in seconds: an elapsed count of 1234 gives 12.34, and 12 seconds with 5
    // hundredths gives 12.05.
    const double time = signalCounts ? s.ElapsedCount / 100.0 : s.Seconds + s.Hundredths / 100.0;
    QString row = PadField(full(time), 19);
    for (size_t ch = 0; ch < 8; ++ch)
        row += PadField(full(signalCounts ? s.Sig[ch] : s.Norm[ch]), 6);
    for (size_t ch = 0; ch < 8; ++ch)
        row += PadField(full(s.Gain[ch]), 2);
    row += PadField(SingleToInvariantTextFull(s.Pressure), 6);
    row += PadField(SingleToInvariantTextFull(s.Temperature), 4);
    row += full(s.TailCode);
    return row;
}

QString LiveCommaRow(const RawSample& s)
{
    // Two digits of hundredths: "12.5" would read as half a second for five hundredths.
    QString row = full(s.Seconds).trimmed() + QLatin1Char('.')
        + QStringLiteral("%1").arg(static_cast<int>(s.Hundredths), 2, 10, QLatin1Char('0'));
    const QString fields[] = {full(s.Sig[0]), full(s.Gain[0]), full(s.TrCounts), SingleToInvariantTextFull(s.Pressure),
                              SingleToInvariantTextFull(s.Temperature)};
    for (const QString& f : fields)
        row += QLatin1Char(',') + f.trimmed();
    return row;
}

QString LiveChannelRow(const CalibratedSample& s, bool sigmaCorrected)
{
    QString row;
    for (size_t ch = 0; ch < 8; ++ch) {
        // An invalid channel leaves no empty column. With only channels 0 and 2 valid, channel 2
        // stands in the second 15-character column.
        if (s.ChannelValid[ch] == 0)
            continue;
        row += PadField(full(sigmaCorrected ? s.bb[ch] : s.bbUncorr[ch]), 15);
    }
    return row;
}

QString LiveQuantityBlock(const CalibratedSample& s)
{
    QString block;
    block += QStringLiteral("a = ") + PadField(fullSingle(s.aCorrected), 15) + kCrLf;
    block += QStringLiteral("bb =") + PadField(full(s.bb[0]), 15) + kCrLf;
    block += QStringLiteral("Beta140 =") + PadField(full(s.beta[0]), 10) + kCrLf;
    block += QStringLiteral("Depth =") + PadField(SingleToInvariantTextFull(s.Depth), 10) + kCrLf;
    block += QStringLiteral("K =") + PadField(fullSingle(s.K), 10) + kCrLf;
    block += QStringLiteral("TrT =") + PadField(SingleToInvariantTextFull(s.TrSignal), 10) + kCrLf;
    return block;
}

QString DepthPanelText(float depthMetres, bool inMetres)
{
    const double metres = Val(SingleToInvariantText(depthMetres));
    if (inMetres)
        return NumberToText(cutToHundredths(metres)) + QStringLiteral(" m");
    // The conversion to feet comes before the cut; cutting the metres first could lose up to about
    // 0.03 ft.
    return NumberToText(cutToHundredths(metres * kFeetPerMetre)) + QStringLiteral(" ft");
}

QString TemperaturePanelText(float celsius) { return localSingle(celsius) + QStringLiteral(" C"); }

QString VoltagePanelText(float volts, double lastDataTime, double now)
{
    // Day counts times 86400 give seconds: a gap of 0.001 day is 86.4 s and still shows the
    // voltage, 0.002 day is 172.8 s and shows the dashes.
    if ((now - lastDataTime) * 86400.0 > kVoltageSilenceSeconds)
        return QStringLiteral("---");
    return localSingle(volts) + QStringLiteral(" V");
}

QString TrimReplyForDisplay(QString& replyText, int maxLength)
{
    if (replyText.size() > maxLength) {
        // From character position round(M x 0.2) on, counted from 1.
        const qsizetype from = static_cast<qsizetype>(std::lround(maxLength * 0.2));
        // With the default limit, 32767 * 0.2 rounds to 6553, so the first 6552 characters go. The
        // max keeps the start at 0 for very small limits, where from is 0.
        replyText = replyText.mid(std::max<qsizetype>(0, from - 1));
    }
    if (replyText.startsWith(kCrLf))
        replyText.remove(0, 2);
    else if (replyText.startsWith(QLatin1Char('\r')))
        replyText.remove(0, 1);
    return replyText;
}

QString AppendToDataBox(const QString& boxText, const QString& line, int maxLength)
{
    // With the default limit, a box of 4990 characters and a line of 20 would reach 5010, so the
    // first 20 are dropped and the length stays 4990.
    QString text = boxText.size() + line.size() >= maxLength ? boxText.mid(line.size()) + line : boxText + line;
    // A line longer than the box itself keeps only its end, as a box of fixed length would.
    if (text.size() > maxLength)
        text = text.right(maxLength);
    return text;
}

void UpdateLiveDisplay(int slot, LiveDisplayTarget& target, double now)
{
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();

    if (!link.portOpen()) {
        // Nothing stale is shown once the port has gone.
        rec.ReplyText.clear();
        // The check spares the box a rewrite on every tick while the port stays closed.
        if (!target.responseText().isEmpty())
            target.setResponseText(QString());
        return;
    }
    // Trimming changes the record's own text, so the box and the record can match on the next
    // tick; trimming a copy would leave them different and rewrite the box each time.
    // RouteInstrumentLine clears the reply on a recognised line, which empties the box here.
    if (rec.ReplyText != target.responseText()) {
        TrimReplyForDisplay(rec.ReplyText);
        target.setResponseText(rec.ReplyText);
    }

    StringQueue& queue = link.terminalQueue;
    // The count is fixed before the loop, so lines queued during the pass wait for the next one.
    const int waiting = queue.size();
    if (waiting == 0)
        return;

    const LiveDisplayOption option = target.displayOption();
    std::optional<CalibrationValues> values;
    // Each early return leaves rec.LastSample as it was, so the rows and panels built from it
    // repeat the earlier values.
    const auto calibrate = [&](bool backscattering) {
        if (!rec.CalLoaded || !rec.Cal)
            return;
        const std::optional<int32_t> type = calibrationType(rec, backscattering);
        if (!type)
            return;
        // Built at most once per pass, by the first record that needs it, and dropped at the end,
        // so a changed calibration takes effect on the next pass.
        if (!values)
            values = MakeCalibrationValues(*rec.Cal, SigmaParams, BbPrefs);
        // The sample was reset before decoding, so the type has to be set for every record, ahead
        // of ApplyCalibration.
        rec.LiveTextSample.TypeCode = *type;
        ApplyCalibration(rec.LiveTextSample, *values, rec.LastSample);
    };
    // Adds the line ending that addDataLine expects. LiveQuantityBlock already ends in one and
    // therefore goes to the target directly.
    const auto add = [&](const QString& text) { target.addDataLine(text + kCrLf); };

    for (int i = 0; i < waiting; ++i) {
        const QString line = queue.GetNext();
        const LineText text(line);
        const std::string_view view = text.view();
        const int32_t type = GetPacketType(view);

        if (isBackscatteringRecord(type)) {
            // A fresh sample keeps values of the previous line out of fields this record does not
            // fill.
            rec.LiveTextSample = RawSample{};
            DecodeHexPacket(view, rec.LiveTextSample);
            // Calibration runs under every display option, the raw ones included, because the
            // depth and temperature panels read its result.
            calibrate(true);
            switch (option) {
            case LiveDisplayOption::RawHex: add(line); break;
            case LiveDisplayOption::RawDecimal: add(LiveRawRow(rec.LiveTextSample, type)); break;
            case LiveDisplayOption::Calibrated: add(LiveChannelRow(rec.LastSample, false)); break;
            case LiveDisplayOption::SigmaCorrected: add(LiveChannelRow(rec.LastSample, true)); break;
            }
        } else if (type == PacketHexH) {
            // Only rec.LastSample is updated here; its voltage reaches the panel after the loop.
            DecodeHPacketVoltage(view, rec.LastSample);
            if (option == LiveDisplayOption::RawHex)
                add(line);
        } else if (type == PacketHexA || type == PacketHexC) {
            rec.LiveTextSample = RawSample{};
            DecodeHexPacketAC(view, rec.LiveTextSample);
            calibrate(false);
            switch (option) {
            case LiveDisplayOption::RawHex: add(line); break;
            case LiveDisplayOption::RawDecimal: add(LiveCommaRow(rec.LiveTextSample)); break;
            case LiveDisplayOption::Calibrated: target.addDataLine(LiveQuantityBlock(rec.LastSample)); break;
            // Sigma correction has no row for these records: the box gets nothing, while the
            // panels still follow the calibration above.
            case LiveDisplayOption::SigmaCorrected: break;
            }
        } else if (type == PacketHexI) {
            DecodeHexPacketI(view, rec.LiveTextSample);
            if (option == LiveDisplayOption::RawHex)
                add(line);
        } else if (type == PacketComma5 || type == PacketComma11) {
            rec.LiveTextSample = RawSample{};
            DecodeCommaPacket(view, rec.LiveTextSample);
            calibrate(false);
            switch (option) {
            case LiveDisplayOption::RawHex:
            // The line is already decimal text, so both raw options show it unchanged.
            case LiveDisplayOption::RawDecimal: add(line); break;
            case LiveDisplayOption::Calibrated: target.addDataLine(LiveQuantityBlock(rec.LastSample)); break;
            case LiveDisplayOption::SigmaCorrected: break;
            }
        } else if (type == PacketLong15 || type == PacketLong8) {
            // Shown as received under every option, without decoding. A type that matches no
            // branch, such as PacketHexV, adds nothing to the box.
            add(line);
        }

        target.setPanel(kDepthPanel, DepthPanelText(rec.LastSample.Depth, target.depthInMeters()));
        target.setPanel(kTemperaturePanel, TemperaturePanelText(rec.LastSample.Temperature));
    }
    // Written once per pass, since now is the same for all its lines and the last voltage decoded
    // is the one to show.
    target.setPanel(kVoltagePanel, VoltagePanelText(rec.LastSample.Voltage, rec.LastDataTime, now));
}

} // namespace qm
