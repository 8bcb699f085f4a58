#include "link/StoreCalibration.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationImage.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/DayCount.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/Connect.h"
#include "link/WindowLink.h"

#include <QFile>

#include <memory>


namespace qm {

// ---- Texts ------------------------------------------------------------------------------

namespace {

constexpr char kCr = '\r';

QString dateText(const QDate& d, int secondsOfDay)
{
    return TwoDigits(d.month()) + QLatin1Char('/') + TwoDigits(d.day()) + QLatin1Char('/')
        + TwoDigits(d.year() % 100) + QLatin1Char(' ') + TwoDigits(secondsOfDay / 3600) + QLatin1Char(':')
        + TwoDigits(secondsOfDay / 60 % 60) + QLatin1Char(':') + TwoDigits(secondsOfDay % 60);
}

QByteArray ascii(const QString& text)
{
    return text.toLatin1();
}

// A number as the instrument reads it, followed by the field separator.
QString field(double v)
{
    return NumberToInvariantText(v) + QLatin1Char(',');
}

QString field(int v)
{
    return QString::number(v) + QLatin1Char(',');
}

} // namespace

QString InstrumentDateText(const QDateTime& t)
{
    // Calibration dates are held in UTC and are written as they read, without a zone shift.
    const QDateTime rounded = t.toUTC().addMSecs(500);
    const QTime time = rounded.time();
    return dateText(rounded.date(), time.hour() * 3600 + time.minute() * 60 + time.second());
}

QString InstrumentDateTextFromDayCount(double dayCount)
{
    const DayCountParts p = PartsFromDayCountMsecs(DayCountSeconds(dayCount, SecondRounding::Nearest) * 1000);
    return dateText(p.date, p.msecsOfDay / 1000);
}

QByteArray ChannelCoefficientsLine(const CalibrationDataClass& cal, int channel)
{
    const int c = channel;
    // Two of the numbers carry two values each: the whole part and the fraction.
    QString line = CommandWordLower(InstCommand::Ccl) + QStringLiteral(",") + field(c + 1) + field(cal.Mu(c)) + field(cal.RNominal(c))
        + field(cal.ROutOff(c) + cal.SigmaExp(c)) + field(cal.beta2bb(c)) + field(cal.bb2c(c) + cal.MuRho(c) / 10.0);
    for (int i = 0; i < 3; ++i)
        line += field(cal.Sigma(c, i));
    line += field(cal.bTempCoeff(c));
    for (int g = 1; g <= 5; ++g)
        line += field(cal.gain(c, g));
    return ascii(line) + kCr;
}

QByteArray ChannelOffsetsLine(const CalibrationDataClass& cal, int channel)
{
    const int c = channel;
    QString line = CommandWordLower(InstCommand::Cof) + QStringLiteral(",") + field(c + 1);
    for (int g = 1; g <= 5; ++g)
        line += field(cal.DarkOffset(c, g));
    for (int g = 1; g <= 5; ++g)
        line += field(cal.NomOffset(c, g));
    if (cal.DeviceType == TypeBrillon6) {
        for (int g = 1; g <= 5; ++g)
            line += field(cal.FlOffset(c, g));
    }
    return ascii(line) + kCr;
}

QByteArray CalibrationDateLine(const CalibrationDataClass& cal)
{
    return ascii(CommandWordLower(InstCommand::Date) + QStringLiteral(",") + InstrumentDateText(cal.CalTime)) + kCr;
}

QByteArray GlobalCoefficientsLine(const CalibrationDataClass& cal)
{
    // Widened to double, so that the exact single-precision value goes out (20.1 is held as
    // 20.1000003814697), which is what the instrument hands back when it is read.
    const QString line = CommandWordLower(InstCommand::Gcf) + QStringLiteral(",*,,,,,") + NumberToInvariantText(static_cast<double>(cal.bCalTemp))
        + QLatin1Char(',') + NumberToInvariantText(static_cast<double>(cal.DepthOff)) + QLatin1Char(',')
        + NumberToInvariantText(static_cast<double>(cal.DepthCal));
    return ascii(line) + kCr;
}

QByteArray ClockRestoreLine(double instrumentDayCount)
{
    return ascii(CommandWordLower(InstCommand::Date) + QStringLiteral(",") + InstrumentDateTextFromDayCount(instrumentDayCount)) + kCr;
}

QString CalibrationDateRefusal(const CalibrationDataClass& cal)
{
    if (!cal.CalTime.isValid()) {
        return QStringLiteral(
            "The calibration date is not set, so the calibration was not sent to the instrument.  "
            "Set the calibration date first: without it the instrument would keep a false calibration date.");
    }
    const bool combined = IsRaptor(cal.DeviceType);
    const int first = combined ? 1980 : 1970;
    const int last = combined ? 2047 : 2069;
    const int year = cal.CalTime.toUTC().date().year();
    if (year < first || year > last) {
        return QStringLiteral("The calibration date (") + cal.CalTime.toUTC().toString(QStringLiteral("yyyy-MM-dd"))
            + QStringLiteral(") lies outside the years %1 to %2 that the instrument can keep, so the calibration "
                             "was not sent to the instrument.  Correct the calibration date first.")
                  .arg(first)
                  .arg(last);
    }
    return {};
}

int32_t ReadBackCategories(const CalibrationDataClass& cal)
{
    int32_t parts = CalCategory::Mu | CalCategory::FluorescenceMu | CalCategory::Gain | CalCategory::Depth
        | CalCategory::PolynomialSigma | CalCategory::ExponentialSigma | CalCategory::TemperatureCoefficient
        | CalCategory::Reference;
    if (cal.HasOffsets())
        parts |= CalCategory::Offset;
    return parts;
}

QString ImageToSendFile(int slot)
{
    return GetTempFolder() + QStringLiteral("rptemp") + QString::number(InstanceNumber) + QLatin1Char('_')
        + QString::number(slot) + QStringLiteral(".bin");
}

// ---- Storing into a backscattering sensor ------------------------------------------------

namespace {

bool isWindowSlot(int slot)
{
    return slot >= 0 && slot < kWindowSlots;
}

// One store's own stop flag, and its hold on the window's line. Only its own progress windows'
// Stop and the line's owner (the window closing) raise it; the answer of any other dialog
// (DialogResult) leaves it alone. Shared with the progress windows, so a window that outlives the
// store never writes to a store that ended.
class StoreStop {
public:
    explicit StoreStop(int slot) : flag_(std::make_shared<bool>(false))
    {
        if (isWindowSlot(slot))
            lease_ = LinkFor(slot).owner().begin(LineOperation::CalibrationStore, [flag = flag_] {
                *flag = true;
                return false; // the store winds down at its next check
            });
    }
    StoreStop(const StoreStop&) = delete;
    StoreStop& operator=(const StoreStop&) = delete;

    // False when another exchange holds the line: the store must not begin.
    bool holdsLine() const { return bool(lease_); }
    bool raised() const { return *flag_; }
    void raise() { *flag_ = true; }
    // The progress window just opened stops this store.
    void watchProgressWindow() const
    {
        interaction().progressOnStop([flag = flag_] { *flag = true; });
    }

private:
    std::shared_ptr<bool> flag_;
    LineOwner::Lease lease_;
};

const QString kStoppedMessage = QStringLiteral(
    "The calibration was not completely loaded.  You should send it again or reset the instrument to restore "
    "its internal calibration.");

enum class Step { Done, Stopped, Failed };

// One run of SendToBR: the window's link, the calibration being stored, and the message of a
// failure that ends the run.
class BrStore {
public:
    BrStore(int slot, const CalibrationDataClass& cal, const StoreOptions& options)
        : slot_(slot), cal_(cal), options_(options), link_(LinkFor(slot)), rec_(WindowRecords(slot)), stop_(slot)
    {
    }

    bool run();
    bool holdsLine() const { return stop_.holdsLine(); }

private:
    bool stopped() const { return stop_.raised(); }
    // Opens a progress window whose Stop stops this store.
    void beginProgress(const QString& title, const QString& message)
    {
        interaction().progressBegin(title, message);
        stop_.watchProgressWindow();
    }
    // Stop ends a wait, except while the instrument's clock is being put back.
    bool stopWaiting() const { return !restoringClock_ && stopped(); }
    // The window is still connected. A command sent to a window that is not would open the
    // connect dialog in the middle of the transfer.
    bool linkUp()
    {
        if (link_.portOpen() && rec_.Connected != 0)
            return true;
        failure_ = QStringLiteral("The connection to the instrument was lost while the calibration was sent.");
        return false;
    }
    // Ends the run as stopped or failed: the progress window closes and the operator is told
    // that the instrument may hold a partly loaded calibration.
    bool endUnloaded(Step step);
    Step wait(const std::function<bool()>& done, qint64 timeoutMs, const QString& timeoutText);
    // The text queued so far has left the port.
    Step waitForOutput();
    // The instrument has finished the line it was sending (its echo of ours).
    Step waitQuiet();
    Step sendLine(const QByteArray& line);
    Step readInstrumentClock();
    bool readBack();
    // A command whose reply did not come (the wait timed out or was stopped) is no longer
    // pending, so that the window's later lines are not taken as its reply.
    void forgetPending(InstCommand command)
    {
        if (PendingCommandOf(rec_) == command)
            rec_.PendingCommand.clear();
    }
    // Sends "storeccl" or "storegcf" and waits for its "..OK".
    Step storeAndConfirm(InstCommand command, const int16_t WindowRecord::*flag, const QString& what);

    int slot_;
    const CalibrationDataClass& cal_;
    const StoreOptions& options_;
    WindowLink& link_;
    WindowRecord& rec_;
    StoreStop stop_;
    QString failure_;
    bool restoringClock_ = false;
};

Step BrStore::wait(const std::function<bool()>& done, qint64 timeoutMs, const QString& timeoutText)
{
    WaitOptions o;
    o.timeoutMs = timeoutMs;
    o.cancelled = [this] { return stopWaiting(); };
    switch (waitUntil(done, o)) {
    case WaitOutcome::Done:
        return Step::Done;
    case WaitOutcome::Cancelled:
        return Step::Stopped;
    case WaitOutcome::TimedOut:
        break;
    }
    failure_ = timeoutText;
    return Step::Failed;
}

Step BrStore::waitForOutput()
{
    const WaitOutcome w = WaitForOutput(slot_, options_.outputTimeoutMs, [this] { return stopWaiting(); });
    if (!link_.portOpen()) {
        failure_ = QStringLiteral("The connection to the instrument was lost while the calibration was sent.");
        return Step::Failed;
    }
    switch (w) {
    case WaitOutcome::Done:
        return Step::Done;
    case WaitOutcome::Cancelled:
        return Step::Stopped;
    case WaitOutcome::TimedOut:
        break;
    }
    failure_ = QStringLiteral("The calibration lines did not leave the serial port within %1 seconds.")
                   .arg(options_.outputTimeoutMs / 1000);
    return Step::Failed;
}

Step BrStore::waitQuiet()
{
    return wait([this] { return rec_.InputActive == 0; }, options_.quietTimeoutMs,
                QStringLiteral("The instrument kept sending for more than %1 seconds while the calibration was sent.")
                    .arg(options_.quietTimeoutMs / 1000));
}

Step BrStore::sendLine(const QByteArray& line)
{
    link_.queueOutput(line);
    Step s = waitForOutput();
    if (s == Step::Done)
        s = waitQuiet();
    return s;
}

Step BrStore::readInstrumentClock()
{
    if (!linkUp())
        return Step::Failed;
    rec_.TimeReceived = 0;
    if (!SendInstCommand(InstCommand::GetTime, slot_, QString())) {
        failure_ = QStringLiteral("The instrument's clock could not be asked for its time.");
        return Step::Failed;
    }
    const Step s = wait([this] { return rec_.TimeReceived != 0; }, options_.timeReplyTimeoutMs,
                        QStringLiteral("The instrument did not report the time of its clock within %1 seconds.")
                            .arg(options_.timeReplyTimeoutMs / 1000));
    if (s != Step::Done)
        forgetPending(InstCommand::GetTime);
    return s;
}

// While the connection procedure reads the calibration back, the store's Stop must reach it:
// its waits give up on the window's own stop flag (ConnectStatus 22), which its dialog's Stop
// sets. This clock passes every yield on and raises that flag once the store was stopped, so a
// Stop ends the read-back within one pass of whatever wait is running.
class StopForwardingClock : public WaitClock {
public:
    StopForwardingClock(WaitClock& inner, int slot, const StoreStop& stop) : inner_(inner), slot_(slot), stop_(stop)
    {
    }
    qint64 nowMs() override { return inner_.nowMs(); }
    void yield(int ms) override
    {
        inner_.yield(ms);
        if (stop_.raised())
            WindowRecords(slot_).ConnectStatus = kConnectStopped;
    }

private:
    WaitClock& inner_;
    int slot_;
    const StoreStop& stop_;
};

bool BrStore::readBack()
{
    const int channels = ChannelCount(cal_.DeviceType);
    beginProgress(QStringLiteral("Comparing Calibration"), QStringLiteral("Retrieving..."));
    interaction().progressSetRange(0, channels + 1);
    interaction().progressSetValue(1);
    rec_.ShowProgress = -1;
    for (;;) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (stopped())
                return false;
            WaitClock& clock = waitClock();
            StopForwardingClock forwarding(clock, slot_, stop_);
            setWaitClock(&forwarding);
            // The read-back's connection is a step of this store.
            const LineOwner::Host host = link_.owner().host();
            const bool connected = options_.readBack(slot_);
            setWaitClock(&clock);
            if (connected && rec_.Connected != 0)
                return true;
        }
        const int answer = AskUser(
            QStringLiteral("Data were not received properly from the instrument.  Check the connections and try "
                           "again.  "
                           "If you cancel, you must close the calibration dialog and reconnect to the instrument."),
            QStringLiteral("Try Again"), QString(), QStringLiteral("Cancel"), 1, -1);
        if (answer != 1) {
            stop_.raise();
            return false;
        }
    }
}

Step BrStore::storeAndConfirm(InstCommand command, const int16_t WindowRecord::*flag, const QString& what)
{
    constexpr int kBarMaximum = 16;
    // Closing the window while the store question was open stops the store before it asks.
    if (stopped())
        return Step::Stopped;
    if (!linkUp())
        return Step::Failed;
    if (!SendInstCommand(command, slot_, QString())) {
        failure_ = QStringLiteral("The instrument could not be told to store the ") + what + QLatin1Char('.');
        return Step::Failed;
    }
    // The bar moves once a second while the instrument works, so the operator sees it is alive.
    qint64 second = waitClock().nowMs() / 1000;
    qint64 bar = 0;
    const Step s = wait(
        [&] {
            const qint64 nowSecond = waitClock().nowMs() / 1000;
            if (nowSecond != second) {
                second = nowSecond;
                bar = bar >= kBarMaximum ? 1 : bar + 1;
                interaction().progressSetValue(bar);
            }
            return rec_.*flag != 0;
        },
        options_.confirmTimeoutMs,
        QStringLiteral("The instrument did not confirm within %1 seconds that it stored the ")
            .arg(options_.confirmTimeoutMs / 1000)
            + what + QStringLiteral(" in its nonvolatile memory."));
    if (s != Step::Done)
        forgetPending(command);
    return s;
}

bool BrStore::endUnloaded(Step step)
{
    interaction().progressEnd();
    rec_.ShowProgress = 0;
    if (step == Step::Failed)
        ShowError(failure_ + QStringLiteral("  ") + kStoppedMessage);
    else
        ShowError(kStoppedMessage);
    return false;
}

bool BrStore::run()
{
    const int channels = ChannelCount(cal_.DeviceType);

    beginProgress(QStringLiteral("Sending Calibration Data"), QString());
    interaction().progressSetRange(0, 2 * channels);
    interaction().progressSetValue(0);

    // A line end first, so that the instrument starts the first line on an empty command.
    Step s = sendLine(QByteArray(1, kCr));
    if (s != Step::Done)
        return endUnloaded(s);

    const bool offsets = cal_.HasOffsets();
    for (int c = 0; c < channels; ++c) {
        if (stopped())
            return endUnloaded(Step::Stopped);
        interaction().progressSetValue(2 * c + 1);
        interaction().progressSetMessage(QStringLiteral("Sending channel ") + QString::number(c + 1));
        if ((s = sendLine(ChannelCoefficientsLine(cal_, c))) != Step::Done)
            return endUnloaded(s);
        interaction().progressSetValue(2 * c + 2);
        if (stopped())
            return endUnloaded(Step::Stopped);
        if (offsets && (s = sendLine(ChannelOffsetsLine(cal_, c))) != Step::Done)
            return endUnloaded(s);
    }

    interaction().progressSetMessage(QStringLiteral("Sending global information"));
    if ((s = readInstrumentClock()) != Step::Done)
        return endUnloaded(s);

    link_.queueOutput(CalibrationDateLine(cal_));
    s = sendLine(GlobalCoefficientsLine(cal_));

    // The calibration-date line set the instrument's clock to the calibration date; this puts
    // it back, also after a Stop or a failure once the date line has gone, or the instrument
    // would go on stamping its data with the calibration date. It must have left before the
    // read-back reopens the port, which discards whatever is still queued.
    if (link_.portOpen()) {
        const QString earlier = failure_;
        restoringClock_ = true;
        const Step restored = sendLine(ClockRestoreLine(LinkNow() + rec_.InstTime));
        restoringClock_ = false;
        if (s == Step::Done)
            s = restored;
        else
            failure_ = earlier;
    }
    if (s != Step::Done)
        return endUnloaded(s);
    // A Stop pressed while the clock was put back ends the store now, before the read-back.
    if (stopped())
        return endUnloaded(Step::Stopped);

    if (!readBack()) {
        rec_.ShowProgress = 0;
        return endUnloaded(Step::Stopped);
    }
    rec_.ShowProgress = 0;
    if (stopped())
        return endUnloaded(Step::Stopped);

    const int32_t differ = rec_.Cal ? cal_.Compare(*rec_.Cal, ReadBackCategories(cal_)) : ReadBackCategories(cal_);
    interaction().progressEnd();
    if ((differ & ~CalCategory::Comment) != 0) {
        ShowError(QStringLiteral("The calibration did not load properly (error code ") + QString::number(differ)
                  + QStringLiteral(").") + QStringLiteral("  Please try again."));
        return false;
    }

    const int answer = AskUser(QStringLiteral("The calibration has been loaded and verified.  Store it in the ")
                                   + InstTypeName(cal_.DeviceType) + QStringLiteral("'s nonvolatile memory?"),
                               QStringLiteral("Yes"), QString(), QStringLiteral("No"), 1, slot_);
    if (answer != 1)
        return false;

    beginProgress(QStringLiteral("Saving nonvolatile data"), QStringLiteral("Storing channel data"));
    interaction().progressSetRange(0, 16);
    interaction().progressSetValue(0);
    s = storeAndConfirm(InstCommand::StoreCcl, &WindowRecord::CclReceived, QStringLiteral("channel data"));
    if (s == Step::Done) {
        interaction().progressSetMessage(QStringLiteral("Storing global data"));
        s = storeAndConfirm(InstCommand::StoreGcf, &WindowRecord::GcfReceived, QStringLiteral("global data"));
    }
    interaction().progressEnd();
    if (s == Step::Done)
        return true;
    // The calibration is loaded and verified in the instrument's working memory; only keeping it
    // failed, so the operator is told just that.
    if (s == Step::Stopped) {
        ShowError(QStringLiteral("Storing was stopped before the instrument confirmed that it kept the calibration "
                                 "in its nonvolatile memory.  You should store the calibration again."));
    } else {
        ShowError(failure_ + QStringLiteral("  You should store the calibration again."));
    }
    return false;
}

const QString kNotConnected = QStringLiteral("No instrument is connected, so the calibration was not sent.");

QString BrRefusal(int slot, const CalibrationDataClass& cal)
{
    if (!IsBrillon(cal.DeviceType))
        return QStringLiteral(
            "This is not the calibration of a backscattering sensor, so it was not sent to the instrument.");
    if (!isWindowSlot(slot))
        return kNotConnected;
    const WindowRecord& rec = WindowRecords(slot);
    if (rec.Connected == 0 || !LinkFor(slot).portOpen())
        return kNotConnected;
    if (rec.InstType != cal.DeviceType) {
        return QStringLiteral("The calibration is for a ") + InstTypeName(cal.DeviceType)
            + QStringLiteral(", but the connected instrument is a ") + InstTypeName(rec.InstType)
            + QStringLiteral(", so the calibration was not sent.");
    }
    return CalibrationDateRefusal(cal);
}

QString RaptorRefusal(int slot, const CalibrationDataClass& cal)
{
    if (!IsRaptor(cal.DeviceType))
        return QStringLiteral(
            "This is not the calibration of a combined instrument, so it was not sent to the instrument.");
    if (!isWindowSlot(slot))
        return kNotConnected;
    const WindowRecord& rec = WindowRecords(slot);
    if (rec.Connected == 0 || !LinkFor(slot).portOpen())
        return kNotConnected;
    if (!IsRaptor(rec.InstType)) {
        return QStringLiteral("The calibration is for a ") + InstTypeName(cal.DeviceType)
            + QStringLiteral(", but the connected instrument is a ") + InstTypeName(rec.InstType)
            + QStringLiteral(", so the calibration was not sent.");
    }
    return CalibrationDateRefusal(cal);
}

const QString kParameterError =
    QStringLiteral("The calibration was not sent to the instrument because of an error in the calibration parameters.");

} // namespace

bool SendToRaptor(int slot, CalibrationDataClass& cal, const StoreOptions& options)
{
    const QString refusal = RaptorRefusal(slot, cal);
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return false;
    }
    WindowLink& link = LinkFor(slot);
    WindowRecord& rec = link.record();
    // The transfer holds the window's line; closing the window stops it.
    const StoreStop stop(slot);
    if (!stop.holdsLine()) {
        ShowError(LineRefusal(slot, LineAction::LongOperation));
        return false;
    }

    // The image is kept in a file of this window's own, apart from another window's or another
    // copy's storing at the same time; the file is the user's alone, and nothing planted under
    // its name is followed or opened. What is sent is the image as written, never read back
    // through the name, so that nobody can swap images under it.
    const QString file = ImageToSendFile(slot);
    QByteArray image;
    QString group;
    if (!EncodeCalibrationImage(cal, image, group)) {
        ShowError(ImageWriteFailureMessage(group));
        ShowError(kParameterError);
        return false;
    }
    if (const QString why = WriteOwnerOnlyFile(file, image); !why.isEmpty()) {
        ShowError(ImageFileFailureMessage(file, why) + QStringLiteral("  The calibration was not sent."));
        return false;
    }
    if (image.size() != kCalibrationImageSize) {
        ShowError(kParameterError);
        return false;
    }

    const QString lost = QStringLiteral("The connection to the instrument was lost, so the calibration was not sent.");
    if (WaitForOutput(slot, options.outputTimeoutMs) != WaitOutcome::Done || !link.portOpen()) {
        ShowError(link.portOpen() ? QStringLiteral("The text queued for the instrument did not leave the serial port "
                                                   "within %1 seconds, so the calibration was not sent.")
                                        .arg(options.outputTimeoutMs / 1000)
                                  : lost);
        return false;
    }
    rec.Dump.LoadCfgText.clear();
    if (rec.Connected == 0 || !SendInstCommand(InstCommand::LoadCfg, slot, QString())) {
        ShowError(lost);
        return false;
    }
    if (WaitForOutput(slot, options.outputTimeoutMs) != WaitOutcome::Done || !link.portOpen()) {
        rec.PendingCommand.clear();
        ShowError(lost);
        return false;
    }

    XmodemSendOptions xo = options.xmodem;
    xo.cancelled = [&stop] { return stop.raised(); };
    // The operator is told of the failure first; CAN goes out once the message is closed.
    xo.beforeCancel = [&xo] {
        ShowError(QStringLiteral("The load failed in ") + QLatin1Char(' ') + QString::number(xo.attempts)
                  + QStringLiteral(" attempts due to an unknown error."));
    };
    const XmodemSendResult r = XmodemSendImage(slot, image, xo);
    rec.PendingCommand.clear();
    switch (r.outcome) {
    case XmodemSendOutcome::Saved:
        AskUser(QStringLiteral("The calibration was successfully loaded and stored."), QStringLiteral("OK"), QString(),
                QString(), 1, slot);
        return true;
    case XmodemSendOutcome::NoResponse:
        ShowError(QStringLiteral("The calibration could not be loaded because the instrument did not respond to the "
                                 "calibration command."));
        return false;
    case XmodemSendOutcome::NoAcknowledge:
        return false; // told before the CAN
    case XmodemSendOutcome::NotConfirmed:
        ShowError(QStringLiteral("The instrument did not confirm the calibration was saved.  You may need to send it "
                                 "again."));
        return false;
    case XmodemSendOutcome::Stopped:
        ShowError(QStringLiteral("The calibration transfer was stopped.  You may need to send it again."));
        return false;
    case XmodemSendOutcome::PortFailed:
        break;
    }
    // Once the block has gone out the instrument may have kept it: saying it was not sent would
    // be as wrong as saying it was stored.
    ShowError(r.attempts > 0 ? QStringLiteral("The connection to the instrument was lost before the instrument "
                                              "confirmed the calibration was saved.  You may need to send it again.")
                             : lost);
    return false;
}

bool SendToBR(int slot, const CalibrationDataClass& cal, const StoreOptions& options)
{
    const QString refusal = BrRefusal(slot, cal);
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return false;
    }
    StoreOptions o = options;
    if (!o.readBack) {
        // The port and rate the window is connected on now: a failed attempt closes the port
        // and forgets them, and the next attempt must still know where to look.
        const WindowRecord& rec = WindowRecords(slot);
        o.readBack = [port = int(rec.PortNumber), baud = int(rec.BaudRate)](int s) {
            ConnectChoices choices;
            choices.search = false;
            choices.port = port;
            choices.baud = baud;
            // Chosen for this connection only; the operator's own choice in the settings stays.
            choices.loadCalFromInstrument = true;
            return DoConnect(s, choices);
        };
    }
    BrStore store(slot, cal, o);
    if (!store.holdsLine()) {
        ShowError(LineRefusal(slot, LineAction::LongOperation));
        return false;
    }
    return store.run();
}

} // namespace qm
