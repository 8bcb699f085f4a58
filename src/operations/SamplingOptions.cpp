#include "operations/SamplingOptions.h"

#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/FluorescenceCommands.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <memory>

namespace qm {

namespace {

constexpr qint64 kDrainLimitMs = 20000;
constexpr qint64 kReplyLimitMs = 10000;
// After Apply the settings are read back once the commands have gone; a window whose port
// stops draining must not hold the dialog for ever.
constexpr qint64 kApplyDrainLimitMs = 20000;

constexpr float kMinimumPeriod = 0.1f;
constexpr float kSharingMinimumPeriod = 0.3f;
// The firmware from which the shutter line carries the enabled flag and the direction.
constexpr double kShutterDirectionFirmware = 1.81;

WindowRecord& recordOf(int slot) { return WindowRecords(slot); }

bool holdsFiniteNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v);
}

QString digit(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Whole numbers for the combined instruments' burst commands; nothing when the value does not
// fit the instrument's 32-bit field.
std::optional<qint64> burstNumber(const QString& text)
{
    const double v = RoundHalfEven(SafeToDouble(text));
    if (!std::isfinite(v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<qint64>(v);
}

QString fluorescenceCaption(int lambda)
{
    return NumberToInvariantText(lambda) + QStringLiteral("nm bb/fluorescence sharing");
}

} // namespace

QString LoadingBoxText() { return QStringLiteral(" loading"); }

// Not NumberToText: the rate and period boxes always show exactly two decimals (1/3 as "0.33",
// 2 as "2.00"), where NumberToText writes the shortest form ("0.333333333333333", "2").
QString TwoDecimalText(double x)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(x, 'f', 2);
}

// ---- Command texts ----------------------------------------------------------------------------

QStringList SamplingCommandTexts(const ApplyInput& in)
{
    const SamplingControls& c = in.controls;
    QStringList out;
    const auto N = [](const QString& box) { return NormalizeNumberText(box); };

    if (IsBrillon(in.instType)) {
        QString fl;
        bool sharing = false;
        if (in.instType == TypeBrillon6) {
            const std::array<int, 2> lambda{in.lambda6, in.lambda7};
            for (int g = 0; g < 2; ++g) {
                // A group without a wavelength has no channel to set, and a group with no option
                // selected (its query failed) has no mode to send.
                if (lambda[size_t(g)] <= 0 || c.fl[size_t(g)] < 0 || c.fl[size_t(g)] > 2)
                    continue;
                if (c.fl[size_t(g)] == 2)
                    sharing = true;
                fl += CommandWordLower(InstCommand::Fl) + NumberToInvariantText(lambda[size_t(g)]) + QStringLiteral(",") +
                      NumberToInvariantText(c.fl[size_t(g)]) + kCommandEnd;
            }
        }
        QString log = CommandWord(InstCommand::Log) + QStringLiteral(",") + SingleToInvariantTextFull(in.period) + QStringLiteral(",") + N(c.delay) +
                      QStringLiteral(",") + digit(c.sleepOnFull) + QStringLiteral(",") + digit(c.autoStart) +
                      QStringLiteral(",") + digit(c.burstMode) + QStringLiteral(",") + N(c.warmup) +
                      QStringLiteral(",") + N(c.burstLength) + QStringLiteral(",") + N(c.burstCycle) +
                      QStringLiteral(",") + N(c.totalDuration) + kCommandEnd;
        if (IsShutterModel(in.instType, in.instConfig)) {
            // A firmware text that is not a number reads as 0: the older line, which every
            // firmware takes.
            const double firmware = Val(in.firmware);
            if (firmware >= kShutterDirectionFirmware)
                log += CommandWordLower(InstCommand::Shutter) + QStringLiteral(",") + digit(c.shutterEnabled) + QStringLiteral(",") + digit(c.shutterAuto) +
                       QStringLiteral(",") + N(c.shutterTime) + QStringLiteral(",") +
                       (c.shutterDirection == 0 ? QStringLiteral("CW") : QStringLiteral("CCW")) + kCommandEnd;
            else
                log += CommandWordLower(InstCommand::Shutter) + QStringLiteral(",") + digit(c.shutterAuto) + QStringLiteral(",") + N(c.shutterTime) +
                       QStringLiteral(",") + kCommandEnd;
        }
        out << (sharing ? log + fl : fl + log);
        if (c.nonvolatile) {
            out << CommandWord(InstCommand::StoreLog) + kCommandEnd;
            if (in.instType == TypeBrillon6)
                out << CommandWord(InstCommand::StoreFl) + kCommandEnd;
        }
        return out;
    }
    if (IsHarrier(in.instType)) {
        out << CommandWord(InstCommand::Log) + QStringLiteral(",") + SingleToInvariantText(in.period) + QStringLiteral(",") + N(c.delay) +
                   QStringLiteral(",") + digit(c.autoStart) + QStringLiteral(",") + digit(c.burstMode) +
                   QStringLiteral(",") + N(c.warmup) + QStringLiteral(",") + N(c.burstLength) + QStringLiteral(",") +
                   N(c.burstCycle) + QStringLiteral(",") + kCommandEnd;
        if (c.nonvolatile)
            out << CommandWord(InstCommand::StoreLog) + kCommandEnd;
        return out;
    }
    if (IsRaptor(in.instType)) {
        if (c.burstMode) {
            const QString length = CommandWord(InstCommand::BurstLength) + QStringLiteral(",") +
                                   NumberToInvariantText(double(burstNumber(c.burstLength).value_or(0))) + kCommandEnd;
            const qint64 newCycle = burstNumber(c.burstCycle).value_or(0);
            const QString cycle = CommandWord(InstCommand::BurstCycle) + QStringLiteral(",") + NumberToInvariantText(double(newCycle)) + kCommandEnd;
            // The instrument keeps its burst length within the cycle: a shorter cycle goes after
            // the length that fits it, a longer one before the length that needs it.
            if (double(in.storedBurstCycle) <= double(newCycle))
                out << cycle << length;
            else
                out << length << cycle;
        }
        out << CommandWord(InstCommand::Period) + QStringLiteral(",") + SingleToInvariantText(in.period) + kCommandEnd;
        out << CommandWord(InstCommand::StartDelay) + QStringLiteral(",") + N(c.delay) + kCommandEnd;
        out << CommandWord(InstCommand::Burst) + QStringLiteral(",") + digit(c.burstMode) + kCommandEnd;
        out << CommandWord(InstCommand::DataFormat) + (c.dataFormat == 0 ? QStringLiteral(",D") : QStringLiteral(",H")) + kCommandEnd;
        return out;
    }
    return out;
}

// ---- The model --------------------------------------------------------------------------------

SamplingOptionsModel::SamplingOptionsModel(int slot) : slot_(slot)
{
    WindowRecord& rec = recordOf(slot_);
    type_ = rec.InstType;
    shutterModel_ = IsShutterModel(type_, rec.InstConfig);
    const bool raptor = IsRaptor(type_);
    const bool harrier = IsHarrier(type_);

    layout_.sleepOnFull = !raptor && !harrier;
    layout_.autoStart = !raptor;
    layout_.nonvolatile = !raptor;
    layout_.dataFormat = raptor;
    // The burst rule shows warm-up and total duration only to the backscattering sensors.
    layout_.warmup = IsBrillon(type_);
    layout_.totalDuration = IsBrillon(type_);
    if (type_ == TypeBrillon6) {
        CalibrationDataClass& cal = rec.calibration();
        const std::array<int, 2> lambda{cal.lambda(6), cal.lambda(7)};
        for (size_t g = 0; g < 2; ++g) {
            // A fluorescence channel without a wavelength has nothing to share: its group is
            // hidden and never sent.
            layout_.flFrame[g] = lambda[g] != 0;
            if (lambda[g] != 0)
                layout_.flCaption[g] = fluorescenceCaption(lambda[g]);
        }
    }
    layout_.shutterFrame = shutterModel_;
    layout_.compact = !shutterModel_ && type_ != TypeBrillon6;

    // Nothing is loaded yet: the rules run once on the empty controls.
    burstRule();
    shutterRule();
    enabled_.reload = true;
}

void SamplingOptionsModel::notify()
{
    if (changed)
        changed();
}

void SamplingOptionsModel::burstRule() { enabled_.burstBoxes = controls_.burstMode; }

void SamplingOptionsModel::shutterRule() { enabled_.shutterControls = controls_.shutterEnabled; }

void SamplingOptionsModel::setBurstMode(bool on)
{
    if (controls_.burstMode == on)
        return;
    controls_.burstMode = on;
    burstRule();
}

void SamplingOptionsModel::setShutterEnabled(bool on)
{
    if (controls_.shutterEnabled == on)
        return;
    controls_.shutterEnabled = on;
    shutterRule();
}

void SamplingOptionsModel::setFluorescence(int group, int option)
{
    if (group < 0 || group > 1)
        return;
    controls_.fl[size_t(group)] = option;
}

void SamplingOptionsModel::editRate(int index, const QString& text)
{
    const double x = SafeToDouble(text);
    if (index == 0) {
        controls_.rate = text;
        controls_.period = x != 0 ? TwoDecimalText(1.0 / x) : QString();
        // The box shows two decimals; the period sent is the one the rate asks for.
        exactPeriod_ = x != 0 ? std::optional<double>(1.0 / x) : std::nullopt;
    } else {
        controls_.period = text;
        controls_.rate = x != 0 ? TwoDecimalText(1.0 / x) : QString();
        exactPeriod_ = x != 0 && holdsFiniteNumber(text) ? std::optional<double>(x) : std::nullopt;
    }
}

void SamplingOptionsModel::leaveRateBox()
{
    // The rate shown becomes the rate of the period that will be sent; the period itself stays.
    if (exactPeriod_ && *exactPeriod_ != 0)
        controls_.rate = TwoDecimalText(1.0 / *exactPeriod_);
    notify();
}

void SamplingOptionsModel::setPeriodFromProgram(const QString& text)
{
    controls_.period = text;
    const double x = SafeToDouble(text);
    controls_.rate = x != 0 ? TwoDecimalText(1.0 / x) : QString();
}

std::optional<double> SamplingOptionsModel::periodToSend() const
{
    if (!holdsFiniteNumber(controls_.period))
        return std::nullopt;
    return exactPeriod_;
}

void SamplingOptionsModel::close() { closed_ = true; }

void SamplingOptionsModel::enterLoading()
{
    loading_ = true;
    if (busy)
        busy(true);
    controls_.rate = LoadingBoxText();
    controls_.period = LoadingBoxText();
    exactPeriod_.reset();
    controls_.delay = LoadingBoxText();
    controls_.burstCycle = LoadingBoxText();
    controls_.burstLength = LoadingBoxText();
    controls_.totalDuration = LoadingBoxText();
    controls_.warmup = LoadingBoxText();
    controls_.shutterTime = LoadingBoxText();
    enabled_.basic = false;
    enabled_.burstBoxes = false;
    enabled_.shutterEnable = false;
    enabled_.shutterControls = false;
    enabled_.apply = false;
    enabled_.reload = false;
    notify();
}

void SamplingOptionsModel::finishLoading()
{
    enabled_.basic = true;
    enabled_.reload = true;
    enabled_.apply = loaded_ && !closed_;
    loading_ = false;
    if (busy)
        busy(false);
    notify();
}

LineOwner::Lease SamplingOptionsModel::holdLine()
{
    stopAsked_ = false;
    LineOwner::Lease lease = LinkFor(slot_).owner().begin(LineOperation::SamplingOptions, [this] {
        stopAsked_ = true;
        return false; // the wait under way ends at its next look
    });
    if (!lease)
        ShowError(LineRefusal(slot_, LineAction::LongOperation));
    return lease;
}

bool SamplingOptionsModel::waitForOutput(qint64 limitMs)
{
    const int slot = slot_;
    const WaitOutcome outcome =
        waitUntil([slot] { return LinkFor(slot).OutgoingText.isEmpty(); }, limitMs, [this] { return ended(); });
    return outcome == WaitOutcome::Done;
}

void SamplingOptionsModel::fill()
{
    WindowRecord& rec = recordOf(slot_);
    SampleParams& sp = rec.SampleParams;
    controls_.burstCycle = NumberToText(RoundToSignificant(sp.BurstCycle, 6));
    if (sp.SamplePeriod == 0)
        sp.SamplePeriod = 1;
    controls_.rate = NumberToText(1.0 / double(sp.SamplePeriod));
    // Writing the period box rewrites the rate box from the period's text.
    setPeriodFromProgram(NumberToText(RoundToSignificant(sp.SamplePeriod, 4)));
    exactPeriod_ = double(sp.SamplePeriod);
    controls_.burstLength = NumberToText(RoundToSignificant(sp.BurstLength, 6));
    controls_.delay = NumberToText(RoundToSignificant(sp.StartDelay, 6));
    controls_.warmup = NumberToText(RoundToSignificant(sp.WarmupTime, 6));
    controls_.totalDuration.clear();
    if (sp.TotalDuration != 0)
        controls_.totalDuration = NumberToText(RoundToSignificant(sp.TotalDuration, 6));
    controls_.sleepOnFull = sp.SleepOnMemoryFull != 0;
    controls_.autoStart = sp.AutoStart != 0;
    // Unchecked first, so that the burst rule runs whenever the state was already checked.
    setBurstMode(false);
    setBurstMode(sp.BurstMode != 0);
    controls_.dataFormat = sp.DataFormatHex != 0 ? 1 : 0;

    if (shutterModel_) {
        enabled_.shutterEnable = true;
        shutterRule();
        controls_.shutterAuto = sp.ShutterAutoOpen != 0;
        setShutterEnabled(sp.ShutterEnabled != 0);
        controls_.shutterTime = NumberToText(RoundToSignificant(sp.ShutterCloseTime, 6));
        controls_.shutterDirection = sp.ShutterClockwise != 0 ? 0 : 1;
    }
}

void SamplingOptionsModel::load()
{
    if (running_ || closed_)
        return;
    loaded_ = false;
    const LineOwner::Lease lease = holdLine();
    if (!lease) {
        // Shown as a load that got no answer: the operator can load again later.
        enterLoading();
        finishLoading();
        return;
    }
    running_ = true;
    enterLoading();

    waitForOutput(kDrainLimitMs);
    // A window that stays unconnected sends nothing, so there is no reply to wait for; the flag
    // of an earlier reply must not pass for this one.
    bool sent = false;
    if (!ended()) {
        sent = SendInstCommand(InstCommand::GetSampleParams, slot_, QString());
        const int slot = slot_;
        if (sent)
            waitUntil([slot] { return WindowRecords(slot).SampleParamsReceived != 0; }, kReplyLimitMs,
                      [this] { return ended(); });
    }
    if (!closed_ && sent && recordOf(slot_).SampleParamsReceived != 0) {
        fill();
        loaded_ = true;
        notify();
    }
    if (!ended() && type_ == TypeBrillon6 && recordOf(slot_).Connected != 0) {
        // The fluorescence query, with the dialog's own end as its cancel.
        if (SendInstCommand(InstCommand::Fl, slot_, QString())) {
            const int slot = slot_;
            waitUntil([slot] { return WindowRecords(slot).SampleParamsReceived != 0; }, kFlReplyLimitMs,
                      [this] { return ended(); });
            const WindowRecord& rec = recordOf(slot_);
            if (!ended() && rec.SampleParamsReceived != 0) {
                controls_.fl[0] = rec.Fl1Pending >= 0 && rec.Fl1Pending <= 2 ? rec.Fl1Pending : -1;
                controls_.fl[1] = rec.Fl2Pending >= 0 && rec.Fl2Pending <= 2 ? rec.Fl2Pending : -1;
            }
        }
    }
    finishLoading();
    running_ = false;
}

QString SamplingOptionsModel::numberProblem() const
{
    struct Box {
        const QString* text;
        const char* caption;
        bool emptyAllowed;
    };
    QList<Box> boxes;
    const SamplingControls& c = controls_;
    boxes.append({&c.period, "Sample Period", false});
    if (IsBrillon(type_) || IsHarrier(type_)) {
        boxes.append({&c.delay, "Start Delay", false});
        boxes.append({&c.warmup, "Burst Warmup", false});
        boxes.append({&c.burstLength, "Burst length", false});
        boxes.append({&c.burstCycle, "Burst interval", false});
        if (IsBrillon(type_))
            boxes.append({&c.totalDuration, "Total Duration", true}); // empty: no limit
        if (shutterModel_)
            boxes.append({&c.shutterTime, "Operate Time", false});
    } else if (IsRaptor(type_)) {
        boxes.append({&c.delay, "Start Delay", false});
        if (c.burstMode) {
            boxes.append({&c.burstLength, "Burst length", false});
            boxes.append({&c.burstCycle, "Burst interval", false});
        }
    } else {
        return QString(); // nothing is sent to an instrument of unknown type
    }
    for (const Box& b : boxes) {
        if (b.emptyAllowed && b.text->trimmed().isEmpty())
            continue;
        bool bad = !holdsFiniteNumber(*b.text);
        if (!bad && IsRaptor(type_) && (b.text == &c.burstLength || b.text == &c.burstCycle))
            bad = !burstNumber(*b.text).has_value();
        if (bad)
            return QStringLiteral("The %1 box does not hold a number (\"%2\"), so nothing was sent to the instrument.")
                .arg(QLatin1String(b.caption), b.text->trimmed());
    }
    if (!periodToSend())
        return QStringLiteral("The Sample Period box does not hold a number (\"%1\"), so nothing was sent to the "
                              "instrument.")
            .arg(c.period.trimmed());
    return QString();
}

bool SamplingOptionsModel::apply()
{
    if (running_ || closed_ || !enabled_.apply)
        return false;
    const QString problem = numberProblem();
    if (!problem.isEmpty()) {
        ShowError(problem);
        return false;
    }
    const bool known = IsBrillon(type_) || IsHarrier(type_) || IsRaptor(type_);
    if (known && !LinkFor(slot_).portOpen()) {
        // The commands would wait in the outgoing text of a port that never drains.
        ShowError(QStringLiteral("The instrument is not connected, so nothing was sent to it."));
        return false;
    }

    float period = known ? static_cast<float>(*periodToSend()) : 1.0f;
    if (known && period < kMinimumPeriod) {
        period = kMinimumPeriod;
        setPeriodFromProgram(NumberToText(0.1));
        exactPeriod_ = 0.1;
        notify();
    }

    WindowRecord& rec = recordOf(slot_);
    ApplyInput in;
    in.instType = type_;
    in.instConfig = rec.InstConfig;
    in.firmware = rec.FirmwareVersion;
    in.storedBurstCycle = rec.SampleParams.BurstCycle;
    if (type_ == TypeBrillon6) {
        CalibrationDataClass& cal = rec.calibration();
        in.lambda6 = cal.lambda(6);
        in.lambda7 = cal.lambda(7);
        const bool sharing = (in.lambda6 > 0 && controls_.fl[0] == 2) || (in.lambda7 > 0 && controls_.fl[1] == 2);
        if (sharing && period < kSharingMinimumPeriod) {
            const int answer = AskUser(QStringLiteral("The period must be at least 0.3 when bb/fl sharing is turned on.  "
                                                      "Set the period to 0.3 and continue?"),
                                       QStringLiteral("Yes"), QString(), QStringLiteral("Cancel"), 1, -1);
            if (answer != 1 || closed_)
                return false;
            period = kSharingMinimumPeriod;
            setPeriodFromProgram(NumberToText(0.3));
            exactPeriod_ = 0.3;
            notify();
        }
    }
    in.period = period;
    in.controls = controls_;

    LineOwner::Lease lease = holdLine();
    if (!lease)
        return false;
    running_ = true;
    const QStringList texts = SamplingCommandTexts(in);
    WindowLink& link = LinkFor(slot_);
    for (const QString& t : texts)
        link.queueOutput(t.toLatin1());
    if (IsBrillon(type_) || IsRaptor(type_))
        rec.ReplyText.clear();

    // Completion: the dialog shows " loading" until the commands have gone and the instrument
    // has finished answering, then shows what the instrument now holds.
    enterLoading();
    const int slot = slot_;
    waitUntil(
        [slot] {
            return LinkFor(slot).OutgoingText.isEmpty() && WindowRecords(slot).InputActive == 0;
        },
        kApplyDrainLimitMs, [this] { return ended(); });
    running_ = false;
    lease.end();
    if (ended()) {
        // The boxes say " loading": nothing of them may be sent until a load has filled them.
        loaded_ = false;
        finishLoading();
        return true;
    }
    load();
    return true;
}

} // namespace qm
