#include "operations/InstrumentClock.h"

#include "foundation/Conversions.h"
#include "foundation/DayCount.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QLocale>
#include <QRegularExpression>

namespace qm {

namespace {

// The length of the command as the lag counts it: "time,MM/DD/YY HH:MM:SS ".
constexpr int kClockCommandLength = 23;
// The wait for the next second of the computer's clock lasts at most one second; a little more
// covers a coarse clock.
constexpr qint64 kSecondBoundaryLimitMs = 1100;

// The second that has begun, and the nearest second (halves up, as the instrument reads whole
// seconds), both from the count's nearest millisecond, so that a clock reading of exactly
// 10:20:30.000 is in second 30 and never in 29.
qint64 wholeSeconds(double dayCount) { return DayCountSeconds(dayCount, SecondRounding::Down); }
qint64 nearestSecond(double dayCount) { return DayCountSeconds(dayCount, SecondRounding::Nearest); }

QDateTime fromSeconds(qint64 seconds)
{
    const DayCountParts p = PartsFromDayCountMsecs(seconds * 1000);
    return QDateTime(p.date, QTime::fromMSecsSinceStartOfDay(p.msecsOfDay));
}

QString loadingText() { return QStringLiteral(" loading..."); }

} // namespace

QString ClockCommandText(double dayCount)
{
    const QDateTime t = fromSeconds(nearestSecond(dayCount));
    const QDate d = t.date();
    const QTime h = t.time();
    return TwoDigits(d.month()) + QLatin1Char('/') + TwoDigits(d.day()) + QLatin1Char('/') + TwoDigits(d.year() % 100) +
           QLatin1Char(' ') + TwoDigits(h.hour()) + QLatin1Char(':') + TwoDigits(h.minute()) + QLatin1Char(':') +
           TwoDigits(h.second()) + QLatin1Char('\r');
}

double ClockTransmissionLagSeconds(int instType, int tickIntervalMs)
{
    if (IsBrillon(instType))
        return 0;
    return kClockCommandLength * tickIntervalMs / 1000.0;
}

QString RegionalTimeText(const QTime& t)
{
    // The separator of the regional short time format: the first character after the hours
    // that is not part of a field.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    QString separator = QStringLiteral(":");
    const qsizetype h = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (h >= 0) {
        qsizetype i = h;
        while (i < format.size() && (format.at(i) == QLatin1Char('h') || format.at(i) == QLatin1Char('H')))
            ++i;
        if (i < format.size() && !format.at(i).isLetter() && format.at(i) != QLatin1Char('\''))
            separator = format.at(i);
    }
    return TwoDigits(t.hour()) + separator + TwoDigits(t.minute()) + separator + TwoDigits(t.second());
}

QString RegionalDateText(const QDate& d) { return QLocale().toString(d, QLocale::ShortFormat); }

// ---- The dialog's model ---------------------------------------------------------------------------

InstrumentClockModel::InstrumentClockModel(int slot, std::function<double()> now) : slot_(slot), now_(std::move(now)) {}

double InstrumentClockModel::now() const { return now_ ? now_() : LinkNow(); }

bool InstrumentClockModel::start()
{
    const QDateTime t = fromSeconds(wholeSeconds(now()));
    pickedDate_ = t.date();
    pickedTime_ = t.time();
    instTime_.clear();
    instDate_.clear();
    if (slot_ < 0 || slot_ >= kWindowSlots)
        return false;
    stopAsked_ = false;
    lease_ = LinkFor(slot_).owner().begin(LineOperation::Clock, [this] {
        stopAsked_ = true;
        return false; // the line is free once the dialog has closed
    });
    if (!lease_) {
        stopAsked_ = true;
        ShowError(LineRefusal(slot_, LineAction::LongOperation));
        return false;
    }
    WindowRecords(slot_).TimeReceived = 0;
    SendInstCommand(InstCommand::GetTime, slot_, QString());
    return true;
}

void InstrumentClockModel::tick()
{
    const double present = now();
    if (setToComputer_) {
        const QDateTime t = fromSeconds(wholeSeconds(present));
        pickedDate_ = t.date();
        pickedTime_ = t.time();
    }
    if (slot_ >= 0 && slot_ < kWindowSlots && WindowRecords(slot_).TimeReceived != 0) {
        const QDateTime t = fromSeconds(nearestSecond(present + WindowRecords(slot_).InstTime));
        instTime_ = RegionalTimeText(t.time());
        instDate_ = RegionalDateText(t.date());
    } else {
        instTime_ = loadingText();
        instDate_ = loadingText();
    }
}

void InstrumentClockModel::pickDate(const QDate& d)
{
    pickedDate_ = d;
    setToComputer_ = false;
}

void InstrumentClockModel::pickTime(const QTime& t)
{
    pickedTime_ = t;
    setToComputer_ = false;
}

QString InstrumentClockModel::setTime(int tickIntervalMs)
{
    if (slot_ < 0 || slot_ >= kWindowSlots || stopAsked_)
        return QString();
    const double lag = ClockTransmissionLagSeconds(WindowRecords(slot_).InstType, tickIntervalMs) / kSecondsPerDay;

    // The time is taken right after a new second begins, so the instrument's second starts
    // where the computer's does.
    const qint64 first = wholeSeconds(now());
    WaitOptions o;
    o.timeoutMs = kSecondBoundaryLimitMs;
    o.pollMs = 1;
    o.cancelled = [this] { return stopAsked_; };
    waitUntil([&] { return wholeSeconds(now()) != first; }, o);
    if (stopAsked_)
        return QString();
    const double boundary = static_cast<double>(wholeSeconds(now())) / kSecondsPerDay;

    double t = boundary + lag;
    if (!setToComputer_) {
        const QTime picked = pickedTime_.isValid() ? pickedTime_ : QTime(0, 0);
        t = DayCountFromDateTime(pickedDate_, picked) + lag;
    }
    const QString text = ClockCommandText(t);
    const bool sent = SendInstCommand(InstCommand::SetDate, slot_, text);
    WindowRecords(slot_).TimeReceived = 0;
    return sent ? text : QString();
}

} // namespace qm
