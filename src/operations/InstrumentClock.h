#pragma once
// The instrument clock of one data window: reading it, showing it running second by second, and
// setting it to the computer's clock or to a picked date and time.
//
// Times are day counts from 1899-12-30 in local time, as the link stamps its commands
// (CommandTime) and as the reply parser reads the instrument's clock (InstTime = instrument
// clock minus CommandTime). The instrument is always told its time as month/day/year with a
// two-digit year, whatever the computer's regional settings.
#include "foundation/DayCount.h"
#include "link/LineOwner.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>

namespace qm {

// The text that follows "TIME," for the instrument: "MM/dd/yy HH:mm:ss" and a CR, the time
// taken to the nearest second.
QString ClockCommandText(double dayCount);

// How long the paced output takes to write the time command, in seconds: 23 characters at one
// character a tick for the instruments written to one character at a time; 0 for the
// backscattering sensors, which take ten a tick.
double ClockTransmissionLagSeconds(int instType, int tickIntervalMs);

// The time of day in the regional order with the regional separator, 24-hour ("14:30:05").
QString RegionalTimeText(const QTime& t);
// The date in the regional short date format.
QString RegionalDateText(const QDate& d);

class InstrumentClockModel {
public:
    // The dialog of the window slot (0-5). now() is the computer's clock as a day count; empty
    // uses the link's clock (LinkNow), which also stamps the command that reads the instrument's
    // clock, so that the instrument's offset is measured and shown against one clock.
    explicit InstrumentClockModel(int slot, std::function<double()> now = {});

    int slot() const { return slot_; }

    // Loading: the pickers show the present date and time, the instrument's boxes are emptied,
    // and the instrument is asked for its clock. From here until the model goes the clock holds
    // the window's line; false (nothing sent, the refusal shown) when another exchange holds it.
    bool start();
    // The line's owner stopped the clock (its window is closing): nothing more is sent.
    bool stopped() const { return stopAsked_; }
    // Once a second: the pickers follow the computer's clock while "Set to Computer" is chosen,
    // and the instrument's boxes show its running clock, or " loading..." until it is known.
    void tick();

    bool setToComputer() const { return setToComputer_; }
    void chooseComputer() { setToComputer_ = true; }
    // Any edit of either picker chooses "Set Manually".
    void pickDate(const QDate& d);
    void pickTime(const QTime& t);
    QDate pickedDate() const { return pickedDate_; }
    QTime pickedTime() const { return pickedTime_; }

    QString instrumentDateText() const { return instDate_; }
    QString instrumentTimeText() const { return instTime_; }

    // "Set Time": waits for the start of the next second of the computer's clock, then sends
    // the computer's time (or the picked one) ahead by the transmission lag. The instrument's
    // boxes show " loading..." until the instrument's answer has been read. The text sent
    // after "TIME," is returned (empty when the window stayed unconnected).
    QString setTime(int tickIntervalMs);

private:
    double now() const;

    int slot_;
    std::function<double()> now_;
    LineOwner::Lease lease_;
    bool stopAsked_ = false;
    bool setToComputer_ = true;
    QDate pickedDate_;
    QTime pickedTime_;
    QString instDate_;
    QString instTime_;
};

} // namespace qm
