// The instrument's memory of logged casts: the directory, the download of one cast, the erasure
// of the whole log behind a typed confirmation, and (Harrier-2) the deletion of one cast.
//
// Every family lists its casts alike: an apostrophe-led heading with "Duration", one line per
// cast ending in its record count, and an apostrophe-led memory line ending in "free". A cast
// download sends the cast's records at the pace the line carries them and ends with the
// family's end marker: "End of cast n" from the sensors and the combined instruments, "'done"
// from the Harrier-2. "stop" (Ctrl-C on the Harrier-2) ends a download early: no record is
// begun after it, the record already on the line goes out whole, and "Stopped" follows it (no
// end marker: the cast was not sent to its end).
#include "InstrumentSimulator.h"

#include "Records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qmsim {

namespace {

// Characters on an asynchronous line take a start bit, eight data bits and a stop bit.
constexpr double kBitsPerCharacter = 10.0;
constexpr int kMemoryCapacityRecords = 100000;

}  // namespace

void InstrumentSimulator::endCastDownload()
{
    state_ = SimState::Stopped;
    if (familyOf(cfg_.model) == Family::Harrier)
        say("'done");
    else
        say("End of cast " + std::to_string(downloadCast_));
    downloadCast_ = -1;
}

void InstrumentSimulator::castDownloadStep()
{
    if (state_ != SimState::Downloading)
        return;
    const Cast* cast = nullptr;
    for (const auto& c : casts_)
        if (c.number == downloadCast_)
            cast = &c;
    if (!cast || downloadIndex_ >= downloadLimit_) {
        endCastDownload();
        return;
    }
    const size_t before = sent_.size();
    emitRecord(true, cast->start + static_cast<std::int64_t>(std::lround(downloadIndex_ * period_)));
    if (state_ != SimState::Downloading)
        return;  // the line went away with this record
    ++downloadIndex_;

    const std::uint64_t gen = generation_;
    auto next = [this, gen] {
        if (gen == generation_)
            castDownloadStep();
    };
    if (!cfg_.downloadAtLinePace) {
        after(cfg_.downloadIntervalMs, next);
        return;
    }
    // The next record leaves when this one's characters have crossed the line. Due times add up
    // from the previous one, so a late wake-up does not slow the cast down.
    const double seconds = static_cast<double>(sent_.size() - before) * kBitsPerCharacter / std::max(baud_, 1);
    nextCastRecord_ = std::max(nextCastRecord_, Clock::now() - std::chrono::milliseconds(50)) +
                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    timers_.push_back({nextCastRecord_, next});
}

void InstrumentSimulator::installCastMemoryCommands()
{
    using S = InstrumentSimulator;

    setCommand("DIR", [](S& s, const std::string&, const std::string&) {
        s.say("'Cast  Start              Duration  Records");
        int used = 0;
        for (const auto& c : s.casts_) {
            const long secs = std::lround(c.records * s.period_);
            char buf[160];
            std::snprintf(buf, sizeof buf, "'%4d  %s  %02ld:%02ld:%02ld  %d", c.number, formatInstrumentDateTime(c.start).c_str(),
                          secs / 3600, secs / 60 % 60, secs % 60, c.records);
            s.say(buf);
            used += c.records;
        }
        const int capacity = std::max(kMemoryCapacityRecords, used);
        s.say("'Memory: " + std::to_string(used) + " records used, " + std::to_string(capacity - used) + " free");
    });

    setCommand("DOWNLOAD", [](S& s, const std::string&, const std::string& args) {
        const int n = static_cast<int>(leadingNumber(args).value_or(0));
        auto it = std::find_if(s.casts_.begin(), s.casts_.end(), [n](const Cast& c) { return c.number == n; });
        if (it == s.casts_.end()) {
            s.say("!No cast " + std::to_string(n));
            return;
        }
        s.stopActivity();
        s.state_ = SimState::Downloading;
        s.downloadCast_ = n;
        s.downloadIndex_ = 0;
        s.downloadLimit_ = it->records;
        if (s.faults_.castEndsAfter >= 0) {
            // A cast cut short: the memory lists more than it gives, yet the end marker comes.
            s.downloadLimit_ = std::min(s.downloadLimit_, s.faults_.castEndsAfter);
            s.faults_.castEndsAfter = -1;
        }
        s.nextCastRecord_ = Clock::now();
        // The first record follows the echo of the request.
        s.after(s.cfg_.downloadAtLinePace ? 1 : s.cfg_.downloadIntervalMs, [&s] { s.castDownloadStep(); });
    });

    setCommand("CLEARLOG", [](S& s, const std::string&, const std::string&) {
        s.erasePending_ = true;
        if (familyOf(s.cfg_.model) == Family::Harrier)
            s.emit("Erase all logged data (Y/N)? ");
        else
            s.emit("Type YES to erase all logged data: ");
    });

    setCommand("DELCAST", [](S& s, const std::string&, const std::string& args) {
        const int n = static_cast<int>(leadingNumber(args).value_or(0));
        auto it = std::find_if(s.casts_.begin(), s.casts_.end(), [n](const Cast& c) { return c.number == n; });
        if (it == s.casts_.end()) {
            s.say("No cast " + std::to_string(n));
            return;
        }
        s.casts_.erase(it);
        s.say("Cast " + std::to_string(n) + " deleted");
    });
}

}  // namespace qmsim
