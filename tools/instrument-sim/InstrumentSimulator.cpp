/*
 * Plays an underwater optical instrument on the master side of a pseudo-terminal, so that an
 * application opening the slave side talks to it as to a serial port. pump() drives everything on
 * the caller's thread: it waits for input or the next due moment, passes bytes to handleInput(),
 * runs timers and emits streamed records. Completed lines go through handleLine() to the handlers
 * that installCommands() registers, while image transfers take raw bytes. Replies pass through
 * emit() and toLine() into buffers that flush() writes. Records come from running the calibration
 * equations backwards from a water model or a bench target. open() must succeed before there is a
 * line to serve.
 */
#include "InstrumentSimulator.h"

#include "Records.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <sstream>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qmsim {

namespace {

// The XMODEM control characters: SOH opens a 128-byte block, EOT closes the transfer, ACK and NAK
// accept or refuse, CAN aborts.
constexpr char SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// The sensors' electronics: every signal sits on an offset of its own, and so does the
// reference detector's reading.
constexpr int kSignalOffset = 40;
// Already added into the ref value of a sensor record and also sent beside it as refOff, so ref -
// refOff gives the reading above the offset.
constexpr int kReferenceOffset = 100;

// The reference detector reads close to its nominal value (above its offset), which is what
// the calibration's Rnom says; a calibration without a usable one gets a typical reading.
double referenceAboveOffset(double rnom)
{
    // Both bounds are included, and a NaN fails the comparison and gets 19900 too. Callers replace
    // a missing Rnom by 1, which also ends at 19900.
    return rnom >= 100 && rnom <= 30000 ? rnom : 19900;
}

// Maps a baud rate to its termios constant. B0 doubles as the mark of an unsupported rate, which
// open(), the BAUD command and baudMatches() rely on.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

std::string upper(std::string s)
{
    // toupper() is undefined for negative values, and char may be signed, hence the step through
    // unsigned char for bytes above 0x7F.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Cuts at commas and trims each piece. The result has at least one field: an empty text gives one
// empty field, "3,,5" gives "3", "" and "5", and a trailing comma adds an empty last field.
// Setting commands depend on the empty fields keeping their positions.
std::vector<std::string> splitFields(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t c = s.find(',', start);
        out.push_back(trim(s.substr(start, c == std::string::npos ? std::string::npos : c - start)));
        if (c == std::string::npos)
            break;
        start = c + 1;
    }
    return out;
}

// A field of a setting command: empty keeps the old value.
template <typename T>
void setIfGiven(const std::vector<std::string>& f, size_t i, T& target)
{
    // A field past the end, an empty one and one without a leading number leave the target as it
    // was, so "2,,5" touches fields 0 and 2. The cast cuts the fraction for an int target and
    // makes a nonzero number true for a bool.
    if (i < f.size() && !f[i].empty())
        if (auto v = leadingNumber(f[i]))
            target = static_cast<T>(*v);
}

std::string onOff(bool b) { return b ? "on" : "off"; }

// The calibration target's response: nothing until the source's and the detector's beams
// overlap, a rise to a peak, then a fall that has all but vanished 10 cm out. A Mu run's
// integral leaves out whatever lies closer than 2.5 cm, so the overlap begins well past that.
constexpr double kOverlapStartCm = 3.5;
constexpr double kResponseScaleCm = 0.4;  // the peak lies three of these past the overlap start

double responseShape(double cm)
{
    const double u = cm - kOverlapStartCm;
    return u > 0 ? u * u * u * std::exp(-u / kResponseScaleCm) : 0.0;
}

// Ratio of the slanted path to the straight distance for two beams that start half the separation
// to either side and meet at cm. For 4.81 cm of separation at 4.7 cm it is sqrt(1 + (2.405 /
// 4.7)^2), about 1.12. A distance of zero would divide by zero; the integration that calls this
// begins at 3.5 cm.
double obliquity(double cm, double separation)
{
    return std::sqrt(1 + separation * separation / (4 * cm * cm));
}

// 1 / the obliquity-weighted integral of the shape, by Simpson's rule over the whole curve.
double responseNormalisation(double separation)
{
    // Simpson's rule needs an even number of intervals; an odd count would give the last point the
    // wrong weight.
    constexpr int kIntervals = 6000;
    // Eighty scale lengths are 32 cm, so the integral runs from 3.5 to 35.5 cm, where exp(-80)
    // leaves nothing worth adding. The step is 32 / 6000, about 0.0053 cm.
    const double from = kOverlapStartCm, to = kOverlapStartCm + 80 * kResponseScaleCm;
    const double h = (to - from) / kIntervals;
    double sum = 0;
    for (int i = 0; i <= kIntervals; ++i) {
        const double x = from + h * i;
        const double y = responseShape(x) * obliquity(x, separation);
        // The weights run 1, 4, 2, 4, ..., 4, 1: the two ends count once, odd points four times
        // and inner even points twice.
        sum += y * (i == 0 || i == kIntervals ? 1 : i % 2 ? 4 : 2);
    }
    // h / 3 completes Simpson's sum. Multiplying the shape by the reciprocal makes its
    // obliquity-weighted integral over centimetres equal to 1.
    return 1 / (sum * h / 3);
}

// The scale moves the wanted digits in front of the decimal point. For 0.12345 and 3 digits,
// floor(log10) is -1, the scale is 10^(3 - 1 + 1) = 1000, and 123.45 rounds to 123, giving 0.123.
double roundToSignificant(double v, int digits)
{
    // Zero has no logarithm to take a digit position from, and converting an infinite or NaN
    // result to int is undefined, so these inputs leave early as 0.
    if (!(v != 0) || !std::isfinite(v))
        return 0;
    const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
    return std::round(v * scale) / scale;
}

constexpr double kPi = 3.14159265358979323846;
// The noise on the bench: a count of the detector, and a little of the source's flicker.
constexpr double kBenchCountNoise = 1.0;
constexpr double kTargetRelativeNoise = 0.002;
// The room's light with the cover off, as a share of the target's peak (30 counts at gain code 2).
constexpr double kRoomLightShare = 0.0015;

}  // namespace

// The other members are built from cfg_ because config has been moved from by then; cfg_ therefore
// has to be declared ahead of them in the class. No line exists yet after construction: open()
// makes it.
InstrumentSimulator::InstrumentSimulator(SimConfig config)
    : cfg_(std::move(config)), working_(cfg_.model), stored_(cfg_.model), rng_(cfg_.seed)
{
    const Family fam = familyOf(cfg_.model);
    // An empty serial, firmware or configuration means the caller left the choice open and gets a
    // default for the model or family. A given value is kept unchanged.
    if (cfg_.serial.empty()) {
        switch (cfg_.model) {
        case Model::Brillon6: cfg_.serial = "BR6-1234"; break;
        // A serial number's first two characters name the instrument's type ("BR" is the
        // Brillon-6), so each sensor's default carries its own family's code.
        case Model::Brillon4: cfg_.serial = "R4-1234"; break;
        case Model::Brillon2: cfg_.serial = "R2-1234"; break;
        case Model::Merlin: cfg_.serial = "MR040407"; break;
        case Model::Osprey: cfg_.serial = "OY040407"; break;
        case Model::Harrier2: cfg_.serial = "HV2-0042"; break;
        }
    }
    if (cfg_.firmware.empty())
        cfg_.firmware = fam == Family::Brillon ? "1.82" : fam == Family::Raptor ? "2.10" : "1.05";
    if (cfg_.config.empty())
        cfg_.config = fam == Family::Brillon ? "T0" : fam == Family::Raptor ? "3" : "1";
    water_.maxDepth = cfg_.maxDepth;
    water_.profilePeriod = cfg_.profilePeriod;
    // Commands change these running copies. cfg_.baud stays untouched, so resetByBreak() can
    // return to the rate the instrument started with.
    baud_ = cfg_.baud;
    echo_ = cfg_.echo;
    period_ = cfg_.period;
    startDelay_ = cfg_.startDelay;
    installCommands();
}

InstrumentSimulator::~InstrumentSimulator()
{
    // closeLine() takes away the link and the master but leaves the slave descriptor, which this
    // object holds as well and closes afterwards.
    closeLine();
    if (slave_ >= 0)
        ::close(slave_);
}

// Loads the calibration, creates the pseudo-terminal and fills the cast memory. The rate and the
// calibration are checked before any descriptor is made, so a false return leaves none open. The
// reason goes to error when the caller passes one.
bool InstrumentSimulator::open(std::string* error)
{
    if (speedOf(baud_) == B0) {
        if (error)
            *error = "unsupported baud rate " + std::to_string(baud_);
        return false;
    }
    if (!cfg_.calFile.empty()) {
        if (!InstrumentCalibration::loadFile(cfg_.calFile, cfg_.model, cfg_.serial, working_, error))
            return false;
    } else {
        // Without a calibration file the built-in one for this model and serial number is used; it
        // has no failure path.
        working_ = InstrumentCalibration::builtIn(cfg_.model, cfg_.serial);
    }
    if (familyOf(cfg_.model) == Family::Brillon) {
        // The identification and the calibration listing name the same unit.
        working_.sensor().serial = cfg_.serial;
        // The configuration text also decides whether there is a shutter, so the calibration
        // listing must show the same one as the identification.
        working_.sensor().config = cfg_.config;
        // A label read from a calibration file stands; the configured label applies to the
        // built-in calibration.
        if (cfg_.calFile.empty())
            working_.sensor().label = cfg_.label;
        auto& ch = working_.sensor().channels;
        // chEx and chRep count channels from 1 while the vector counts from 0. Channel 2 becomes
        // the receiver for channel 8 with channel 1 as its excitation, and channel 4 the receiver
        // for channel 7 with channel 3. The size test protects ch[7].
        if (cfg_.linkedFluorescence && cfg_.model == Model::Brillon6 && ch.size() >= 8) {
            ch[1].chEx = 1, ch[1].chRep = 8, ch[7].chEx = 2;
            ch[3].chEx = 3, ch[3].chRep = 7, ch[6].chEx = 4;
        }
    }
    // The stored copy is what a break reset goes back to; from here on commands change the working
    // copy, and the store commands carry changes over.
    stored_ = working_;

    char name[256] = {};
    int m = -1, s = -1;
    if (::openpty(&m, &s, name, nullptr, nullptr) != 0) {
        if (error)
            *error = std::string("openpty failed: ") + std::strerror(errno);
        return false;
    }
    // Raw mode keeps the terminal layer from echoing, translating line ends or holding bytes back
    // until a line is complete. The master is made non-blocking so that flush() meets EAGAIN
    // instead of hanging, and both descriptors close on exec so that a child process does not keep
    // the line open.
    termios t{};
    ::tcgetattr(s, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, speedOf(baud_));
    ::cfsetospeed(&t, speedOf(baud_));
    ::tcsetattr(s, TCSANOW, &t);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    ::fcntl(m, F_SETFD, FD_CLOEXEC);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
    master_ = m;
    // Holding the slave open as well keeps the master from seeing a hang-up whenever the
    // application closes its side. baudMatches() also reads the line's settings through it.
    slave_ = s;
    slavePath_ = name;
    // Zero point of the elapsed time that moves the instrument through the water model.
    powerUp_ = Clock::now();
    state_ = SimState::Stopped;

    const std::int64_t now = instrumentTime();
    casts_.clear();
    // The casts lie a day apart, oldest first and numbered from 1. With three of them, cast 1
    // starts three days before now and cast 3 one day before. The list is emptied first so that
    // opening again does not double it.
    for (int i = 0; i < cfg_.casts; ++i)
        casts_.push_back({i + 1, now - 86400 * (cfg_.casts - i), cfg_.castRecords});
    return true;
}

bool InstrumentSimulator::makeLink(const std::string& path, std::string* error)
{
    ::unlink(path.c_str());
    // symlink() fails when the name exists, which is why whatever stood at path has just been
    // unlinked.
    if (::symlink(slavePath_.c_str(), path.c_str()) != 0) {
        if (error)
            *error = "cannot make link " + path + ": " + std::strerror(errno);
        return false;
    }
    // Remembered after success only, so removeLink() does not delete a name that this object
    // failed to create.
    linkPath_ = path;
    return true;
}

void InstrumentSimulator::removeLink()
{
    if (!linkPath_.empty()) {
        ::unlink(linkPath_.c_str());
        // With the path forgotten, a second call does nothing and cannot delete a link that
        // somebody else has made there since.
        linkPath_.clear();
    }
}

// Ends the line for good until open() is called again. emitRecord() can call this in the middle of
// its work, so code that emits a record has to look at state_ afterwards before it carries on.
void InstrumentSimulator::closeLine()
{
    if (master_ >= 0) {
        // Bytes already handed to out_ get a last chance to be written while the descriptor is
        // still open.
        flush();
        ::close(master_);
        master_ = -1;
    }
    wire_.clear(); // what had not crossed never will
    removeLink();
    state_ = SimState::Closed;
    // Clearing timers_ does not reach callbacks that runTimers() has already taken out to run. The
    // raised generation makes those do nothing when their turn comes.
    ++generation_;
    timers_.clear();
}

// Empties the record of the traffic: bytes both ways, the loss count and the command lines. The
// count of sent records and the instrument's own state stay.
void InstrumentSimulator::clearLog()
{
    received_.clear();
    sent_.clear();
    bytesLost_ = 0;
    commands_.clear();
}

std::int64_t InstrumentSimulator::instrumentTime() const
{
    using namespace std::chrono;
    // Whole seconds since 1970, shifted by what setClock() worked out. This clock runs at real
    // speed whatever cfg_.speed says; elapsedInstrumentSeconds() is the one that is scaled.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + clockOffset_;
}

double InstrumentSimulator::elapsedInstrumentSeconds() const
{
    using namespace std::chrono;
    // At a speed of 10, one real second carries the instrument through ten seconds of its depth
    // profile.
    return duration<double>(Clock::now() - powerUp_).count() * cfg_.speed;
}

// A pseudo-terminal carries bytes whatever rate either side sets, so a mismatch has to be worked
// out by comparing the slave's termios settings with baud_. When the check is off or the settings
// cannot be read, the rates count as matching.
bool InstrumentSimulator::baudMatches() const
{
    if (!cfg_.checkBaud || slave_ < 0)
        return true;
    termios t{};
    if (::tcgetattr(slave_, &t) != 0)
        return true;
    const speed_t in = ::cfgetispeed(&t), out = ::cfgetospeed(&t);
    // One matching direction is enough.
    if (in == speedOf(baud_) || out == speedOf(baud_))
        return true;
    // A rate set some other way (a custom divisor) cannot be read back here: give it the benefit.
    auto standard = [](speed_t s) {
        // Asks whether the constant is one that speedOf() can produce, which means a rate that can
        // be told apart with confidence.
        for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
            if (s == speedOf(b))
                return true;
        return false;
    };
    // With the instrument at 19200, an application at 9600 shows a listed rate and is a mismatch.
    // A rate outside the list in both directions passes as a match.
    return !standard(in) && !standard(out);
}

// Queues bytes for the line without writing them; flush() does that. What is queued is also kept
// in sent_. A silent instrument or a closed line drops the bytes before they are recorded
// anywhere.
void InstrumentSimulator::emit(const std::string& bytes)
{
    if (master_ < 0 || faults_.silent || bytes.empty())
        return;
    if (!baudMatches()) {
        // At the wrong rate the other side sees framing garbage, never the text.
        std::string g = bytes;
        // The high bit is forced on, so no garbled byte can pass for text or a line end. The
        // length stays the same, and with it the time on the line. The garbled form goes into
        // sent_ and nothing into the transcript.
        for (char& c : g)
            c = static_cast<char>((static_cast<unsigned char>(c) ^ 0xA5) | 0x80);
        toLine(g);
        sent_ += g;
        return;
    }
    toLine(bytes);
    sent_ += bytes;
    if (transcript_) {
        // Output arrives in pieces such as echoed characters, prompts and whole lines. The pieces
        // are gathered here and written out one finished line at a time, so a prompt without a
        // line end shows up together with whatever completes it.
        transcriptPartial_ += bytes;
        size_t p;
        while ((p = transcriptPartial_.find('\n')) != std::string::npos) {
            std::string line = transcriptPartial_.substr(0, p);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            *transcript_ << ">> " << line << '\n';
            // Removes the line with its line feed, so the loop goes on with the rest and leaves an
            // unfinished tail for the next call.
            transcriptPartial_.erase(0, p + 1);
        }
        transcript_->flush();
    }
}

// Chooses between out_, which is written at the next flush, and wire_, which pushWire() releases
// at the line's pace.
void InstrumentSimulator::toLine(const std::string& bytes)
{
    // The direct way is open when nothing is waiting on the wire and no paced download runs.
    // Otherwise a reply would overtake the record still crossing: the end marker of a cast is said
    // after the state has left Downloading and must still queue behind the last record.
    if (wire_.empty() && !(state_ == SimState::Downloading && cfg_.downloadAtLinePace)) {
        out_ += bytes;
        return;
    }
    // An idle line starts its clock now, so the time it stood empty does not count as time in
    // which characters could have crossed.
    if (wire_.empty())
        wireDue_ = Clock::now();
    wire_ += bytes;
}

void InstrumentSimulator::pushWire(Clock::time_point now)
{
    // A few characters at a time: a reader polling the line sees records arrive in pieces.
    constexpr size_t kChunk = 8;
    if (wire_.empty())
        return;
    // A late wake-up is caught up by at most 50 ms. After a longer stall the line goes on from
    // there instead of pouring out the whole backlog.
    wireDue_ = std::max(wireDue_, now - std::chrono::milliseconds(50));
    while (!wire_.empty() && wireDue_ <= now) {
        const size_t n = std::min(kChunk, wire_.size());
        out_.append(wire_, 0, n);
        wire_.erase(0, n);
        // Ten bits per character, start and stop bits included: at 9600 baud a piece of 8
        // characters takes 80 / 9600 s, about 8.3 ms. The lower bound of 1 avoids a division by
        // zero.
        const double seconds = static_cast<double>(n) * 10.0 / std::max(baud_, 1);
        wireDue_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
}

// Writes out_ to the master until it is empty or the line takes no more. With the line closed it
// does nothing.
void InstrumentSimulator::flush()
{
    while (master_ >= 0 && !out_.empty()) {
        ssize_t n = ::write(master_, out_.data(), out_.size());
        if (n > 0) {
            // A write may take a part of the buffer; the rest stays in front for the next round.
            out_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The application's receive buffer is full. A serial line has no flow control here:
            // the instrument goes on sending, and what does not fit never arrives.
            bytesLost_ += out_.size();
            out_.clear();
        }
        // On any other failure the bytes stay in out_ and the next flush tries them again.
        break;
    }
}

// Writes at once instead of at the end of the next pump(). emit() still applies its silence and
// its rate check, and during a paced download the bytes queue on the wire and do not leave here.
void InstrumentSimulator::sendRaw(const std::string& bytes)
{
    emit(bytes);
    flush();
}

void InstrumentSimulator::sendLine(const std::string& line) { sendRaw(line + "\r\n"); }

// The bytes lie between 0x80 and 0xFF, so none of them is a line end or a readable character. They
// are drawn from rng_, the generator that also makes the measurement noise, so a call shifts the
// noise of the records that follow.
void InstrumentSimulator::injectGarbage(size_t count)
{
    std::string g;
    std::uniform_int_distribution<int> d(0x80, 0xFF);
    for (size_t i = 0; i < count; ++i)
        g += static_cast<char>(d(rng_));
    sendRaw(g);
}

// Delays an action by real milliseconds, untouched by cfg_.speed. The generation at the time of
// the call is captured, so stopActivity() or closeLine() cancels the action even if it has already
// been picked to run.
void InstrumentSimulator::after(int realMs, std::function<void()> action)
{
    const std::uint64_t gen = generation_;
    timers_.push_back({Clock::now() + std::chrono::milliseconds(realMs), [this, gen, action = std::move(action)] {
                           if (gen == generation_)
                               action();
                       }});
}

void InstrumentSimulator::afterInstrument(double seconds, std::function<void()> action)
{
    // Five instrument seconds at a speed of 10 become 500 real milliseconds.
    after(static_cast<int>(std::lround(seconds * 1000.0 / cfg_.speed)), std::move(action));
}

// Due entries are moved out of timers_ before any of them runs, because an action may add timers
// or clear the list and would invalidate the iterator. A timer added by an action waits for the
// next call even if it is already due.
void InstrumentSimulator::runTimers()
{
    const auto now = Clock::now();
    std::vector<Timer> due;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->due <= now) {
            due.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    // Entries are collected in the order they were added, so they are sorted to run in the order
    // they fell due. Equal times have no fixed order.
    std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (auto& t : due)
        t.action();
}

// One turn of the instrument: wait at most maxWaitMs, read, then run timers, release paced bytes,
// stream a record, refuse a stalled image block and write. It returns early when something falls
// due or input arrives, so callers loop, as runFor() and runUntil() do.
void InstrumentSimulator::pump(int maxWaitMs)
{
    auto now = Clock::now();
    auto deadline = now + std::chrono::milliseconds(std::max(0, maxWaitMs));
    // The wait is cut to the earliest of the events below. A new kind of timed work needs its due
    // time added here, or it will run late by up to maxWaitMs.
    for (const auto& t : timers_)
        deadline = std::min(deadline, t.due);
    if (state_ == SimState::Sampling)
        deadline = std::min(deadline, nextRecord_);
    // A partly received block has to be refused one second after its last byte, so that moment
    // limits the wait too.
    if (state_ == SimState::ReceivingImage && !xbuf_.empty())
        deadline = std::min(deadline, xLastByte_ + std::chrono::milliseconds(1000));
    if (!wire_.empty())
        deadline = std::min(deadline, wireDue_);
    // Rounded up because poll() counts whole milliseconds: rounding down would wake before the
    // deadline and spin with zero timeouts until it passed.
    int timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    // A deadline already behind gives a negative number, which poll() would take as waiting
    // without end.
    timeout = std::max(0, timeout);

    if (master_ >= 0) {
        // Writability is asked for only while bytes are left over. An empty line is nearly always
        // writable, and poll() would then return at once each time.
        pollfd p{master_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
        int r = ::poll(&p, 1, timeout);
        if (r > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                handleInput(std::string(buf, static_cast<size_t>(n)));
        }
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            // No reader on the slave side: nothing to do but wait without spinning.
            ::poll(nullptr, 0, std::min(timeout, 5));
        }
    } else {
        ::poll(nullptr, 0, timeout);
    }

    runTimers();
    // Time has passed in poll() and in the timers, so the clock is read again before due times are
    // compared.
    now = Clock::now();
    pushWire(now);
    // At most one record leaves per call. It is made after the timers have run, so a start delay
    // that has just ended gets its first record in this same turn.
    if (state_ == SimState::Sampling && now >= nextRecord_) {
        emitRecord(false, instrumentTime());
        // The period is divided by the speed: one second at a speed of 10 is a step of 100000
        // microseconds.
        const auto step = std::chrono::microseconds(static_cast<long long>(period_ * 1e6 / cfg_.speed));
        nextRecord_ += step;
        if (nextRecord_ < now)
            nextRecord_ = now + step;  // fell behind: keep the period, drop the backlog
    }
    if (state_ == SimState::ReceivingImage && !xbuf_.empty() && now - xLastByte_ >= std::chrono::milliseconds(1000)) {
        // A block that stopped short is refused; the sender repeats it.
        xbuf_.clear();
        emit(std::string(1, NAK));
    }
    flush();
}

// A single pump() may come back early for any event, so it is repeated with the time that remains.
void InstrumentSimulator::runFor(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (auto now = Clock::now(); now < end; now = Clock::now())
        pump(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
}

bool InstrumentSimulator::runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The condition is tested before the first wait and again after each pump(), so one that
    // already holds returns true even with a timeout of zero.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto now = Clock::now();
        if (now >= end)
            return false;
        // Waits are kept to 10 ms because the condition may depend on something that pump() does
        // not wait for.
        pump(std::min(10, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count())));
    }
    return true;
}

// Takes the received bytes one at a time, looking at the state afresh for each, since a command
// completed in the middle of the chunk can change what the next byte means.
void InstrumentSimulator::handleInput(const std::string& bytes)
{
    // Logged before the checks below, so received_ also holds what a silent or wrongly clocked
    // instrument ignores.
    received_ += bytes;
    if (faults_.silent || !baudMatches())
        return;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        switch (state_) {
        case SimState::ReceivingImage:
            // The rest of the chunk goes over whole. The carriage return that began the transfer
            // and the first protocol bytes may arrive in the same read.
            handleXmodemReceive(bytes.substr(i));
            return;
        case SimState::SendingImage:
            handleXmodemSend(bytes.substr(i));
            return;
        case SimState::Sleeping:
            // Any character wakes the instrument; it is not taken as input.
            state_ = SimState::Waking;
            // Until the delay ends the state is Waking, in which further input is dropped; a
            // sender has to wait for the message before its command counts.
            after(cfg_.wakeDelayMs, [this] {
                state_ = SimState::Stopped;
                say(modelCode(cfg_.model) + " woke up, ready");
            });
            continue;
        case SimState::Waking:
        case SimState::Closed:
            continue;
        default:
            break;
        }
        // While records stream, a command is echoed whole when it ends, so that its characters
        // never land inside a record.
        const bool streaming =
            state_ == SimState::Sampling || state_ == SimState::Starting || state_ == SimState::Downloading;
        if (c == '\r') {
            // The echo goes out before the command runs, so the reply follows it. In the idle
            // state the characters were echoed as they came and just the line end is missing.
            if (echo_)
                emit(streaming ? lineBuf_ + "\r\n" : std::string("\r\n"));
            // The buffer is emptied before the handler runs, so input after this command starts a
            // fresh line whatever the handler does.
            std::string line;
            line.swap(lineBuf_);
            handleLine(line);
        } else if (c == '\n') {
            // Line feeds after a carriage return carry nothing.
        } else if (c == 0x08 || c == 0x7F) {
            // Backspace or delete takes back the last character; nothing is sent in answer. On an
            // empty line it has no effect.
            if (!lineBuf_.empty())
                lineBuf_.pop_back();
        } else if (c == 0x03) {
            // Ctrl-C stops sampling, a pending start or a download. In any other state it is
            // swallowed and does not enter the command line.
            if (state_ == SimState::Downloading || state_ == SimState::Sampling || state_ == SimState::Starting) {
                stopActivity();
                say("Stopped");
            }
        } else {
            lineBuf_ += c;
            if (echo_ && !streaming)
                emit(std::string(1, c));
        }
    }
}

// Words are stored in upper case to match the lookup in handleLine(). Registering a word again
// replaces its earlier handler.
void InstrumentSimulator::setCommand(const std::string& word, Handler handler) { handlers_[upper(word)] = std::move(handler); }

// Runs one completed line: first as the answer to an erase prompt if one is open, then as an empty
// line, then as a command word with its arguments.
void InstrumentSimulator::handleLine(std::string line)
{
    // Kept as received, before trimming.
    commands_.push_back(line);
    if (transcript_) {
        *transcript_ << "<< " << line << '\n';
        transcript_->flush();
    }
    line = trim(line);
    if (erasePending_) {
        // The flag falls before the answer is judged, so the prompt takes exactly one line. A
        // command typed at that point is used up as a refusal: "DIR" yields "Nothing cleared" and
        // no listing.
        erasePending_ = false;
        const std::string a = upper(line);
        if (a == "YES" || a == "Y") {
            casts_.clear();
            // Kept clear of the words that end a directory listing ("memory", "free"): the
            // directory is asked for right behind the answer to the prompt.
            say("Log cleared");
        } else {
            say("Nothing cleared");
        }
        return;
    }
    if (line.empty()) {
        // A combined instrument that is kept powered answers a bare carriage return with one
        // record. While it samples or starts, the stream is left alone.
        if (familyOf(cfg_.model) == Family::Raptor && powered_ && state_ == SimState::Stopped)
            emitSampleReply();
        return;
    }
    // The command word is the leading run of letters, so a number may follow directly: "gain3"
    // gives GAIN with "3", and "fl470,1" gives FL with "470,1".
    size_t w = 0;
    while (w < line.size() && std::isalpha(static_cast<unsigned char>(line[w])))
        ++w;
    const std::string word = upper(line.substr(0, w));
    std::string args = line.substr(w);
    // Just one separator is removed. "LOG,,5" keeps ",5", whose empty first field then leaves the
    // period unchanged.
    if (!args.empty() && (args.front() == ',' || args.front() == ' '))
        args.erase(0, 1);
    auto it = handlers_.find(word);
    if (word.empty() || it == handlers_.end()) {
        say("!Unknown command: " + line);
        return;
    }
    // Handlers get the whole trimmed line besides the arguments; the image commands send it back
    // as an echo.
    it->second(*this, line, args);
}

// ---------------------------------------------------------------------------------------------
// Records

int InstrumentSimulator::samplingGainCode(size_t channel, const std::array<double, 5>& gains, double countsAtUnitGain) const
{
    // A fixed code is brought into 1 to 5, since callers use code - 1 as an index into five gains.
    if (!autoGain_[channel])
        return std::clamp(gainCode_[channel], 1, 5);
    // Automatic gain tries the highest code first and takes the first one expected to stay below
    // 20000 counts. With gains of 1, 3, 10, 30 and 100 and 500 counts at unit gain, code 5 would
    // give 50000 and code 4 gives 15000, so code 4 is used. Code 1 is the fallback even when it
    // exceeds the limit, and no light at all selects code 5.
    for (int code = 5; code > 1; --code) {
        const double g = gains[static_cast<size_t>(code - 1)] > 0 ? gains[static_cast<size_t>(code - 1)] : 1;
        if (countsAtUnitGain * g < 20000)
            return code;
    }
    return 1;
}

// Makes one record by solving each family's calibration equations for the raw counts, so that a
// reader applying the same calibration gets the simulated water back. star returns true for the
// formats whose last character emitRecord() may alter to fake a bad checksum. sensorDecimal forces
// a sensor's decimal line.
std::string InstrumentSimulator::buildRecord(std::int64_t stamp, int hundredths, double elapsed, bool& star, bool sensorDecimal)
{
    // Noise is drawn from rng_ in the order of the code. Adding, dropping or moving a draw changes
    // all later noise for a given seed.
    std::normal_distribution<double> noise(0.0, 1.0);
    // On the bench (covered or facing the target) the instrument is out of the water, in a room
    // at its calibration temperature.
    const bool bench = optics_ != Optics::Water && familyOf(cfg_.model) != Family::Harrier;
    // A profile that rises above the surface is held at depth 0.
    const double depth = bench ? 0.0 : std::max(0.0, water_.depthAt(elapsed));
    const double temp = (bench ? benchTemperature() : water_.temperatureAt(depth)) + 0.02 * noise(rng_);
    const double targetCm = optics_ == Optics::Target ? targetDistance() : 0.0;
    const double volts = 12.0 + 0.05 * noise(rng_);
    star = true;
    switch (familyOf(cfg_.model)) {
    case Family::Brillon: {
        const SensorCal& cal = working_.sensor();
        SensorSample s;
        s.seconds = stamp;
        s.hundredths = hundredths;
        s.temperature = temp;
        s.voltage = volts;
        s.elapsedHundredths = std::llround(elapsed * 100);
        const double depthCal = cal.depthCal != 0 ? cal.depthCal : 0.01;
        // Inverse of depth = pressure x depthCal - depthOff: 12.34 m with a factor of 0.01 and no
        // offset is 1234 counts. A factor of zero has been replaced above, as it could not be
        // divided by.
        s.pressure = static_cast<int>(std::lround((depth + cal.depthOff) / depthCal));
        const int n = channelCount(cfg_.model);
        for (int c = 0; c < 8; ++c) {
            // Channels that the model or the calibration does not have keep the sample's initial
            // values.
            if (c >= n || c >= static_cast<int>(cal.channels.size()))
                continue;
            const auto i = static_cast<size_t>(c);
            const SensorChannel& ch = cal.channels[i];
            // A name that begins with "fl" marks a fluorescence channel; rfind() with position 0
            // tests the beginning alone.
            const bool fluor = ch.name.rfind("fl", 0) == 0;
            if (bench) {
                benchChannel(s, c, temp, targetCm);
                continue;
            }
            // A wavelength channel sees everything that scatters light back: the particles and
            // the water itself. A fluorescence channel's signal follows the chlorophyll.
            const double beta = fluor ? 2e-4 * water_.chlorophyllAt(depth) : water_.scatteringAt(ch.lambda, depth);
            const double mu = ch.mu > 0 ? ch.mu : 2.5e-4;
            const double rnom = ch.rnom > 0 ? ch.rnom : 1;
            // The optics' response drifts with temperature away from the calibration's.
            const double drift = 1 + (temp - cal.calTemp) * ch.kt;
            // The last argument is the expected count at unit gain, without noise: a beta of 0.001
            // with Rnom 1000, mu 0.00025 and no drift gives 4000. The code chosen here also picks
            // the gain and the dark counts below, and the three must belong together.
            const int code = samplingGainCode(i, ch.gain, beta * drift * rnom / mu);
            const double g = ch.gain[static_cast<size_t>(code - 1)] > 0 ? ch.gain[static_cast<size_t>(code - 1)] : 1;
            // The signal normalised to the reference at its nominal value, scaled so that the
            // calibration gives the water's beta back: beta = mu norm / (gain Rnom) / drift.
            double norm = beta * drift * g * rnom / mu;
            // One percent of the signal scatters in proportion, and three counts more are added on
            // top, so that a weak signal is not free of noise.
            norm *= 1 + 0.01 * noise(rng_);
            norm += 3 * noise(rng_);
            norm = std::clamp(norm, 0.0, 30000.0);  // the detector saturates
            // What the normalised signal is made of: the reference near its nominal value, and
            // the signal above the dark counts in the same proportion to it.
            const double reference = referenceAboveOffset(rnom) * (1 + 0.001 * noise(rng_));
            const int dark = ch.dark[static_cast<size_t>(code - 1)];
            s.counts[i] = static_cast<int>(std::lround(norm));
            s.gain[i] = code;
            // Undoes the normalisation: norm is (sig - dark) x Rnom / reference, so the signal is
            // dark + norm x reference / Rnom. No signal offset is added here, whereas ref below
            // already contains its own.
            s.sig[i] = static_cast<int>(std::lround(dark + norm * reference / rnom));
            s.sigOff[i] = kSignalOffset;
            s.ref[i] = static_cast<int>(std::lround(kReferenceOffset + reference));
            s.refOff[i] = kReferenceOffset;
            s.code[i] = c + 1;
        }
        if (sensorDecimal) {
            // The decimal line has no checksum, so a pending checksum fault waits for a record
            // that has one.
            star = false;
            return sensorComma53(s);
        }
        switch (cfg_.sensorRecord) {
        case SensorRecord::D: return sensorD(s, cfg_.checksumIncludesLead);
        case SensorRecord::T: return sensorT(s, cfg_.checksumIncludesLead);
        case SensorRecord::V: return sensorV(s, cfg_.checksumIncludesLead);
        case SensorRecord::Comma53: star = false; return sensorComma53(s);
        }
        return {};
    }
    case Family::Raptor: {
        const CombinedView v = working_.combinedView();
        CombinedSample s;
        // The stamp counts from 1970 and the combined record from kEpoch1980, so the difference is
        // taken off.
        s.seconds = stamp - kEpoch1980;
        s.hundredths = hundredths;
        s.temperature = temp;
        s.voltage = volts;
        const double mu = v.mu > 0 ? v.mu : 1.5e-7;
        // The scattering channel sees the particles and the water itself, through optics whose
        // response drifts with temperature: beta = (sig - dark) mu / (gain drift).
        const double drift = 1 + (temp - v.calTemp) * v.tempCoeff;
        // With no light the expected count is 0, so automatic gain settles on code 5 and the
        // record shows that code's dark counts.
        if (optics_ == Optics::Covered) {
            // Nothing but the dark counts of the gain code it samples at.
            s.gain = samplingGainCode(0, v.gain, 0);
            const auto code = static_cast<size_t>(s.gain - 1);
            s.sig = static_cast<int>(
                std::clamp(std::lround(v.dark[code] + kBenchCountNoise * noise(rng_)), 0L, long{kDetectorCeiling}));
        } else if (optics_ == Optics::Target) {
            const double beta = targetBeta(0, targetCm);
            // The gain is chosen from the signal without noise, so that chance alone does not make
            // it flicker between two codes.
            s.gain = samplingGainCode(0, v.gain, beta * drift / mu);
            const auto code = static_cast<size_t>(s.gain - 1);
            const double g = v.gain[code] > 0 ? v.gain[code] : 1;
            const double counts =
                beta * drift * g / mu * (1 + kTargetRelativeNoise * noise(rng_)) + kBenchCountNoise * noise(rng_);
            s.sig = static_cast<int>(std::clamp(std::lround(counts + v.dark[code]), 0L, long{kDetectorCeiling}));
        } else {
            // The water's signal carries one percent of noise, five times the target's, and is
            // held at 30000 counts instead of the bench's ceiling.
            const double beta = water_.scatteringAt(v.lambda, depth);
            s.gain = samplingGainCode(0, v.gain, beta * drift / mu);
            const auto code = static_cast<size_t>(s.gain - 1);
            const double g = v.gain[code] > 0 ? v.gain[code] : 1;
            const double counts = beta * drift * g / mu * (1 + 0.01 * noise(rng_));
            s.sig = static_cast<int>(std::clamp(std::lround(counts + v.dark[code]), 0L, 30000L));
        }
        const double k = water_.attenuationAt(v.klambda, depth);
        const double path = v.kpath > 0 ? v.kpath : 0.25;
        // Attenuation along the path: with k = 0 the reading is trPure, and in opaque water it
        // falls to trNought. For k = 2 and a path of 0.25 the part above trNought shrinks by
        // exp(-0.5), to about 61 percent.
        s.tr = std::lround(v.trNought + (v.trPure - v.trNought) * std::exp(-k * path) * (1 + 0.0005 * noise(rng_)));
        const double depthCal = v.depthCal > 0 ? v.depthCal : 0.01;
        // Here the depth offset is in counts and added after the division, unlike the sensors,
        // where it is a depth added before it. The result is held to the range of an unsigned
        // 16-bit field.
        s.pressure = static_cast<int>(std::clamp(std::lround(depth / depthCal + v.depthOff), 0L, 65535L));
        // A combined instrument answers a sample request in its data format, as it streams
        // ("DATAFORMAT,D" makes both decimal lines).
        if (!cfg_.hexFormat) {
            star = false;
            return combinedComma(s);
        }
        return combinedAC(cfg_.model == Model::Merlin ? 'A' : 'C', s, cfg_.checksumIncludesLead);
    }
    case Family::Harrier: {
        const HarrierCal& h = working_.harrier();
        star = false;
        HarrierSample s;
        s.seconds = static_cast<double>(stamp) + hundredths / 100.0;
        s.temperature = temp;
        s.voltage = volts;
        for (int c = 0; c < 2; ++c) {
            // Both beams get a fresh reference each record, and the signal is computed from that
            // same value, so the noise of the reference cancels when a reader takes their ratio.
            const double ref = 20000 + 15 * noise(rng_);
            const double tau0 = h.tau0[static_cast<size_t>(c)] > 0 ? h.tau0[static_cast<size_t>(c)] : 0.95;
            const double len = h.pathLength[static_cast<size_t>(c)] > 0 ? h.pathLength[static_cast<size_t>(c)] : 0.25;
            const double cval = water_.attenuationAt(h.lambda[static_cast<size_t>(c)], depth);
            s.ref[static_cast<size_t>(c)] = static_cast<int>(std::lround(ref));
            // Solves c = -ln((sig - s0) / ((ref - r0) tau0)) / length for the signal, so the
            // attenuation of the water comes back from the two readings.
            s.sig[static_cast<size_t>(c)] = static_cast<int>(
                std::lround(h.s0[static_cast<size_t>(c)] + (ref - h.r0[static_cast<size_t>(c)]) * tau0 * std::exp(-cval * len)));
        }
        double pc = 0;
        // Depth is kd2 p^2 + kd1 p, solved for p with the root that grows with depth. With kd2 =
        // 0.01, kd1 = 1 and a depth of 11, the square root is 1.2 and p = 0.2 / 0.02 = 10. Without
        // the square term the equation is linear, and without both factors p stays 0.
        if (h.kd2 != 0)
            pc = (-h.kd1 + std::sqrt(std::max(0.0, h.kd1 * h.kd1 + 4 * h.kd2 * depth))) / (2 * h.kd2);
        else if (h.kd1 != 0)
            pc = depth / h.kd1;
        // The pressure reading moves with temperature. The correction is the difference from its
        // value at tp0, so it vanishes when the water has that temperature.
        const double a = h.kp2 * temp * temp + h.kp1 * temp;
        const double b = h.kp2 * h.tp0 * h.tp0 + h.kp1 * h.tp0;
        s.pressure = static_cast<int>(std::lround(pc + h.p0 + a - b));
        return harrierLine(s, cfg_.harrierLongLines);
    }
    }
    return {};
}

// Fills one channel of a sensor sample for an instrument lying covered or facing the target. The
// caller has made sure that channel c exists in the calibration, so it is indexed here without a
// check.
void InstrumentSimulator::benchChannel(SensorSample& s, int c, double temp, double targetCm)
{
    std::normal_distribution<double> noise(0.0, 1.0);
    const SensorCal& cal = working_.sensor();
    const auto i = static_cast<size_t>(c);
    const SensorChannel& ch = cal.channels[i];
    const double mu = ch.mu > 0 ? ch.mu : 2.5e-4;
    const double rnom = ch.rnom > 0 ? ch.rnom : 1;
    const double drift = 1 + (temp - cal.calTemp) * ch.kt;
    const double reference = referenceAboveOffset(rnom) * (1 + 0.001 * noise(rng_));
    int code = 1;
    double above = 0;  // signal counts above the dark counts
    if (optics_ == Optics::Covered) {
        code = samplingGainCode(i, ch.gain, 0);
        // A covered channel reads its dark counts, a little noise and, when it is a switched-on
        // excitation channel, the rise that fluorescenceRise() gives for the code.
        above = kBenchCountNoise * noise(rng_) + (excitationOn(c) ? fluorescenceRise(c, code) : 0);
    } else {
        // As in the water, the signal above dark stands to the reference as the normalised
        // signal to Rnom, so that beta = mu (sig - sigOff - dark) / ((ref - refOff) gain).
        const double beta = targetBeta(c, targetCm);
        // Brought to the scale of Rnom for the choice of gain, as in the water, although the
        // signal itself is built on the drawn reference.
        code = samplingGainCode(i, ch.gain, beta * drift * rnom / mu);
        const double g = ch.gain[static_cast<size_t>(code - 1)] > 0 ? ch.gain[static_cast<size_t>(code - 1)] : 1;
        above = beta * drift * g / mu * reference * (1 + kTargetRelativeNoise * noise(rng_)) + kBenchCountNoise * noise(rng_);
    }
    const int dark = ch.dark[static_cast<size_t>(code - 1)];
    // The raw count (signal offset included) cannot pass the detector's ceiling.
    const long sig = std::clamp(std::lround(dark + above), long{-kSignalOffset}, long{kDetectorCeiling - kSignalOffset});
    s.sig[i] = static_cast<int>(sig);
    // Worked back from the limited signal, so the normalised count and the raw one still agree
    // after saturation. Noise can make it negative, and it is held to a signed 16-bit range.
    s.counts[i] = static_cast<int>(std::clamp(std::lround((static_cast<double>(sig) - dark) * rnom / reference), -32768L, 32767L));
    s.gain[i] = code;
    s.sigOff[i] = kSignalOffset;
    s.ref[i] = static_cast<int>(std::lround(kReferenceOffset + reference));
    s.refOff[i] = kReferenceOffset;
    s.code[i] = c + 1;
}

// Returns the extra record that is due behind a streamed one, or an empty text when there is none.
std::string InstrumentSimulator::housekeepingOrAux(std::int64_t stamp, double elapsed)
{
    const double depth = std::max(0.0, water_.depthAt(elapsed));
    // An interval of 0 turns these records off. emitRecord() has already counted the present
    // record, so with an interval of 10 the extra one follows the tenth.
    if (familyOf(cfg_.model) == Family::Brillon && cfg_.housekeepingEvery > 0 &&
        recordsSinceExtra_ >= cfg_.housekeepingEvery) {
        recordsSinceExtra_ = 0;
        SensorSample s;
        s.seconds = stamp;
        s.temperature = optics_ != Optics::Water ? benchTemperature() : water_.temperatureAt(depth);
        s.voltage = 12.0;
        const SensorCal& cal = working_.sensor();
        for (int c = 0; c < channelCount(cfg_.model) && c < 8; ++c) {
            const auto i = static_cast<size_t>(c);
            // A channel missing from the calibration passes 0, which referenceAboveOffset() turns
            // into its typical reading.
            const double rnom = i < cal.channels.size() ? cal.channels[i].rnom : 0;
            s.ref[i] = static_cast<int>(std::lround(kReferenceOffset + referenceAboveOffset(rnom)));
            s.refOff[i] = kReferenceOffset;
            s.sigOff[i] = kSignalOffset;
        }
        s.pressure = 0;
        return sensorHousekeeping(s, cfg_.checksumIncludesLead);
    }
    // Auxiliary records belong to the hexadecimal stream; in the decimal format none is made and
    // the count simply goes on.
    if (familyOf(cfg_.model) == Family::Raptor && cfg_.hexFormat && cfg_.auxEvery > 0 && recordsSinceExtra_ >= cfg_.auxEvery) {
        recordsSinceExtra_ = 0;
        CombinedSample s;
        s.temperature = optics_ != Optics::Water ? benchTemperature() : water_.temperatureAt(depth);
        s.voltage = 12.0;
        return combinedAux(s, cfg_.checksumIncludesLead);
    }
    return {};
}

// Sends one record, streamed, downloaded or requested, and applies the faults asked for. It may
// close the line before or after the record, so callers that go on afterwards check the state.
void InstrumentSimulator::emitRecord(bool fromDownload, std::int64_t stamp, bool sampleReply)
{
    // The fault counter is -1 when off. A value of 0 closes the line in place of this record,
    // while a value of n closes it right after the n-th.
    if (faults_.closeAfterRecords == 0) {
        faults_.closeAfterRecords = -1;
        closeLine();
        return;
    }
    using namespace std::chrono;
    // The hundredths come from the real clock: 987 ms gives 98. Records from memory carry 0.
    const int hundredths =
        fromDownload ? 0 : static_cast<int>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000 / 10);
    // A downloaded record takes its place in the profile from its index, so each cast starts at
    // the beginning of the profile. A live one goes by the time since power-up.
    const double elapsed = fromDownload ? downloadIndex_ * period_ : elapsedInstrumentSeconds();
    bool star = false;
    // A sensor answers a sample request with the decimal line of signal, signal offset, reference
    // and reference offset per channel, whichever record it streams.
    std::string rec = buildRecord(stamp, hundredths, elapsed, star, sampleReply);
    // Formats without a checksum do not use up the fault; it stays pending until one comes that
    // has it.
    if (faults_.badChecksum > 0 && star) {
        --faults_.badChecksum;
        char& last = rec.back();
        // A 0 becomes 1 and anything else becomes 0, so the character is certain to differ from
        // the right one.
        last = last == '0' ? '1' : '0';
    }
    if (faults_.partialLine > 0) {
        --faults_.partialLine;
        // Half the record goes out without a line end, so the next output runs on behind it as if
        // characters had been lost. It still counts as sent.
        emit(rec.substr(0, rec.size() / 2));
    } else {
        emit(rec + "\r\n");
    }
    ++recordsSent_;
    if (sampleReply)
        ++sampleRepliesSent_;
    // A sample request is answered with its one line; housekeeping and auxiliary records come
    // with the stream only.
    if (!sampleReply) {
        ++recordsSinceExtra_;
        const std::string extra = housekeepingOrAux(stamp, elapsed);
        if (!extra.empty())
            emit(extra + "\r\n");
    }
    // Tested after the record and its possible extra have been queued; closeLine() flushes before
    // it closes.
    if (faults_.closeAfterRecords > 0 && --faults_.closeAfterRecords == 0) {
        faults_.closeAfterRecords = -1;
        closeLine();
    }
}

void InstrumentSimulator::emitSampleReply() { emitRecord(false, instrumentTime(), true); }

int InstrumentSimulator::gainCode(int channel) const
{
    // 0 is not a valid gain code and so marks a channel outside 0 to 7.
    return channel >= 0 && channel < 8 ? gainCode_[static_cast<size_t>(channel)] : 0;
}

bool InstrumentSimulator::autoGain(int channel) const
{
    return channel >= 0 && channel < 8 && autoGain_[static_cast<size_t>(channel)];
}

int InstrumentSimulator::channelMode(int channel) const
{
    return channel >= 0 && channel < 8 ? mode_[static_cast<size_t>(channel)] : 0;
}

int InstrumentSimulator::fluorescenceMode(int which) const
{
    // -1 marks an index that does not exist, because 0 is a real mode, excitation off.
    return which >= 0 && which < 2 ? flStatus_[static_cast<size_t>(which)] : -1;
}

// Describes the instrument in one line of names and values. A dash takes the place of what the
// model does not have, so a name is not left without a value.
std::string InstrumentSimulator::statusText() const
{
    const int n = familyOf(cfg_.model) == Family::Harrier ? 0 : std::min(channelCount(cfg_.model), 8);
    auto list = [n](auto value) {
        std::string out;
        for (int c = 0; c < n; ++c)
            out += (c ? "," : "") + std::to_string(value(c));
        return out.empty() ? std::string("-") : out;
    };
    std::ostringstream o;
    o << "state " << static_cast<int>(state_) << " records " << recordsSent_ << " baud " << baud_ << " period " << period_;
    o << " gains " << list([this](int c) { return gainCode(c); });
    o << " auto-gain " << list([this](int c) { return autoGain(c) ? 1 : 0; });
    o << " auto-mode " << (autoMode_ ? 1 : 0);
    o << " modes " << list([this](int c) { return channelMode(c); });
    o << " fl ";
    if (cfg_.model == Model::Brillon6) {
        const auto& ch = working_.sensor().channels;
        o << flStatus_[0];
        // The second fluorescence channel counts as fitted when its wavelength is at least 100;
        // the FL command uses the same test.
        if (ch.size() > 7 && ch[7].lambda >= 100)
            o << "," << flStatus_[1];
    } else {
        o << "-";
    }
    o << " power " << (powered_ ? 1 : 0) << " format ";
    if (familyOf(cfg_.model) == Family::Raptor)
        o << (cfg_.hexFormat ? "hex" : "decimal");
    else
        o << "-";
    // The bench: what the optics see, the target's distance (cm) and speed (cm/s), the bright
    // channel (from 1) and the reflectance factor each channel sees of the target.
    o << " optics ";
    if (familyOf(cfg_.model) == Family::Harrier)
        o << "-";
    else
        o << (optics_ == Optics::Covered ? "covered" : optics_ == Optics::Target ? "target" : "water");
    o << " distance " << formatNumber(std::round(targetDistance() * 1000) / 1000);
    o << " speed " << formatNumber(targetSpeed_);
    o << " bright " << (brightChannel_ >= 0 ? std::to_string(brightChannel_ + 1) : std::string("-"));
    std::string rho;
    // Among the combined instruments only channel 0 responds to the target, whatever their channel
    // count says.
    const int optical = familyOf(cfg_.model) == Family::Raptor ? 1 : n;
    // Channels without a response to the target are left out, so a position in this list need not
    // be the channel's number.
    for (int c = 0; c < optical; ++c)
        if (const double r = targetRho(c); r > 0)
            rho += (rho.empty() ? "" : ",") + formatNumber(r);
    o << " rho " << (rho.empty() ? "-" : rho);
    return o.str();
}

// ---------------------------------------------------------------------------------------------
// The bench

void InstrumentSimulator::coverOptics(bool covered)
{
    // Covering remembers what the optics saw and uncovering brings it back. Covering twice must
    // not store Covered as the remembered view, which is what the inner test prevents.
    if (covered) {
        if (optics_ != Optics::Covered)
            uncovered_ = optics_;
        optics_ = Optics::Covered;
    } else if (optics_ == Optics::Covered) {
        optics_ = uncovered_;
    }
}

void InstrumentSimulator::setTargetDistance(double cm)
{
    // Distances below zero and values that are not finite become 0, the face of the instrument.
    targetCm_ = std::isfinite(cm) ? std::max(0.0, cm) : 0.0;
    targetSpeed_ = 0;
    targetSince_ = Clock::now();
    // Setting both fields also takes the cover off, and a later cover and uncover comes back to
    // the target.
    optics_ = uncovered_ = Optics::Target;
}

void InstrumentSimulator::moveTarget(double cmPerSecond)
{
    // The present position is read before setTargetDistance() clears the speed and restarts the
    // clock. A target set off from 2 cm at 0.5 cm/s and given a new speed after 4 s goes on from 4
    // cm. A target behind the cover keeps its position too; without one the motion starts at the
    // face.
    const double from = optics_ == Optics::Target || uncovered_ == Optics::Target ? targetDistance() : 0.0;
    setTargetDistance(from);
    // Set last, because setTargetDistance() puts the speed to 0.
    targetSpeed_ = std::isfinite(cmPerSecond) ? cmPerSecond : 0.0;
}

void InstrumentSimulator::removeTarget()
{
    targetSpeed_ = 0;
    // Removing the target leaves the instrument uncovered in the water, even if it was covered
    // before.
    optics_ = uncovered_ = Optics::Water;
}

// The position is worked out when asked for, not stepped by pump(). From 10 cm at -2 cm/s and
// normal speed it is 4 cm after 3 s and stays at 0 from 5 s on. cfg_.speed quickens the motion as
// it does the profile.
double InstrumentSimulator::targetDistance() const
{
    if (targetSpeed_ == 0)
        return targetCm_;
    const double seconds = std::chrono::duration<double>(Clock::now() - targetSince_).count() * cfg_.speed;
    return std::max(0.0, targetCm_ + targetSpeed_ * seconds);
}

// Makes one channel see the target brighter or darker by a factor; a negative channel turns this
// off. Channels count from 0 here and from 1 in the status text. A factor that is not positive and
// finite becomes 1.
void InstrumentSimulator::setBrightChannel(int channel, double factor)
{
    brightChannel_ = channel >= 0 ? channel : -1;
    brightFactor_ = factor > 0 && std::isfinite(factor) ? factor : 1.0;
}

int InstrumentSimulator::signalOffset() const { return familyOf(cfg_.model) == Family::Brillon ? kSignalOffset : 0; }

// Gives the calibration's dark counts for a channel and code. The code is brought into 1 to 5, and
// a channel without dark counts of its own yields 0.
int InstrumentSimulator::darkLevel(int channel, int gainCode) const
{
    const auto g = static_cast<size_t>(std::clamp(gainCode, 1, 5) - 1);
    switch (familyOf(cfg_.model)) {
    case Family::Brillon: {
        const auto& ch = working_.sensor().channels;
        return channel >= 0 && channel < static_cast<int>(ch.size()) ? ch[static_cast<size_t>(channel)].dark[g] : 0;
    }
    case Family::Raptor: return channel == 0 ? working_.combinedView().dark[g] : 0;
    case Family::Harrier: return 0;
    }
    return 0;
}

bool InstrumentSimulator::excitesFluorescence(int channel) const
{
    // The calibration's links: a channel with an excitation channel and a channel it stands for
    // is a shared receiver, and its excitation channel excites it.
    if (cfg_.model != Model::Brillon6)
        return false;
    // chEx counts from 1 and the argument from 0. An entry with an excitation channel but no chRep
    // is not a shared receiver and is passed over.
    for (const SensorChannel& ch : working_.sensor().channels)
        if (ch.chEx == channel + 1 && ch.chRep > 0)
            return true;
    return false;
}

// Looks up the receiver that this channel excites and reads the mode of the fluorescence channel
// behind it: chRep 8 belongs to flStatus_[1], any other to flStatus_[0]. With channel 2 linked to
// 1 and 8, index 0 is on while flStatus_[1] is not 0.
bool InstrumentSimulator::excitationOn(int channel) const
{
    for (const SensorChannel& ch : working_.sensor().channels)
        if (ch.chEx == channel + 1 && ch.chRep > 0)
            return flStatus_[ch.chRep == 8 ? 1 : 0] != 0;  // the fluorescence channel it stands for
    return false;
}

int InstrumentSimulator::fluorescenceRise(int channel, int gainCode) const
{
    // The rise grows with the gain code, from 30 counts at code 1 to 54 at code 5.
    return excitesFluorescence(channel) ? 24 + 6 * std::clamp(gainCode, 1, 5) : 0;
}

// Ratio of neighbouring gains: step 1 is code 2 over code 1 and step 4 is code 5 over code 4. The
// result is 0 for any other step, an unknown channel or a lower gain that is not positive.
double InstrumentSimulator::gainRatio(int channel, int step) const
{
    if (step < 1 || step > 4)
        return 0;
    std::array<double, 5> gains{};
    if (familyOf(cfg_.model) == Family::Brillon) {
        const auto& ch = working_.sensor().channels;
        if (channel < 0 || channel >= static_cast<int>(ch.size()))
            return 0;
        gains = ch[static_cast<size_t>(channel)].gain;
    } else if (familyOf(cfg_.model) == Family::Raptor && channel == 0) {
        gains = working_.combinedView().gain;
    }
    const double lo = gains[static_cast<size_t>(step - 1)], hi = gains[static_cast<size_t>(step)];
    return lo > 0 ? hi / lo : 0;
}

// Distance in centimetres between the source and the detector, as obliquity() uses it; 0 for the
// model without scattering optics.
double InstrumentSimulator::opticsSeparation(Model m)
{
    switch (m) {
    case Model::Brillon6:
    case Model::Brillon2: return 4.81;
    case Model::Brillon4: return 3.64;
    case Model::Merlin:
    case Model::Osprey: return 4.83;
    case Model::Harrier2: return 0;
    }
    return 0;
}

double InstrumentSimulator::targetResponse(Model m, double cm)
{
    // Each factor costs 6001 evaluations of the curve, so the three are worked out once, at the
    // first call.
    static const double kScale[3] = {responseNormalisation(4.81), responseNormalisation(3.64), responseNormalisation(4.83)};
    const double b = opticsSeparation(m);
    // Comparing doubles exactly works because both places use the same literals. A separation
    // changed in opticsSeparation() alone still gives the right result, but through a new
    // integration on each call.
    const double scale = b == 4.81 ? kScale[0] : b == 3.64 ? kScale[1] : b == 4.83 ? kScale[2] : responseNormalisation(b);
    return scale * responseShape(cm);
}

// Returns the reflectance factor that channel sees, or 0 for channels that do not respond to the
// target. targetBeta() and targetCounts() build on that 0.
double InstrumentSimulator::targetRho(int channel) const
{
    // The target reflects as much as it takes for a channel to peak near kTargetPeakCounts above
    // its dark counts at gain code 2, whatever the calibration; rounded to three digits so that
    // it reads as a reflectance factor, and the response follows the rounded value.
    double betaPeak = 0;
    if (familyOf(cfg_.model) == Family::Brillon) {
        const auto& chans = working_.sensor().channels;
        if (channel < 0 || channel >= static_cast<int>(chans.size()) || channel >= channelCount(cfg_.model))
            return 0;
        const SensorChannel& ch = chans[static_cast<size_t>(channel)];
        if (ch.name.rfind("fl", 0) == 0)
            return 0;  // the target does not fluoresce
        const double mu = ch.mu > 0 ? ch.mu : 2.5e-4;
        // Index 1 holds the gain of code 2.
        const double g2 = ch.gain[1] > 0 ? ch.gain[1] : 1;
        // targetCounts() turned round: the beta that gives the wanted count above dark at code 2
        // with the nominal reference.
        betaPeak = kTargetPeakCounts * mu / (g2 * referenceAboveOffset(ch.rnom > 0 ? ch.rnom : 1));
    } else if (familyOf(cfg_.model) == Family::Raptor && channel == 0) {
        const CombinedView v = working_.combinedView();
        const double mu = v.mu > 0 ? v.mu : 1.5e-7;
        const double g2 = v.gain[1] > 0 ? v.gain[1] : 1;
        betaPeak = kTargetPeakCounts * mu / g2;
    } else {
        return 0;
    }
    const double responsePeak = targetResponse(cfg_.model, kOverlapStartCm + 3 * kResponseScaleCm);
    // beta = 100 rho response / pi, solved for rho at the peak, 4.7 cm. The 100 takes the response
    // from per centimetre to per metre.
    const double rho = roundToSignificant(betaPeak * kPi / (100 * responsePeak), 3);
    // The factor is applied after rounding, so the bright channel stands to its normal value in
    // exactly that ratio.
    return channel == brightChannel_ ? rho * brightFactor_ : rho;
}

double InstrumentSimulator::targetBeta(int channel, double cm) const
{
    // A Lambertian target of reflectance factor rho, seen along the response: its integral over
    // distance (in m, with the obliquity) is rho / pi. With the cover off a little of the room's
    // light reaches the detector wherever the target is, so that no channel reads below its dark
    // counts at the face or far out; a run's baseline takes it away again.
    const double peak = targetResponse(cfg_.model, kOverlapStartCm + 3 * kResponseScaleCm);
    // The room's share does not depend on cm, so it adds the same small amount at each distance.
    // It is scaled by rho as well, so a channel without a target response gets exactly 0.
    return 100 * targetRho(channel) / kPi * (targetResponse(cfg_.model, cm) + kRoomLightShare * peak);
}

// Gives mu divided by the gain of the code, straight from the calibration. Unlike the record maker
// it fills in no defaults: a missing gain or an unknown channel returns 0.
double InstrumentSimulator::muAtGainCode(int channel, int gainCode) const
{
    const auto g = static_cast<size_t>(std::clamp(gainCode, 1, 5) - 1);
    double mu = 0, gain = 0;
    if (familyOf(cfg_.model) == Family::Brillon) {
        const auto& ch = working_.sensor().channels;
        if (channel < 0 || channel >= static_cast<int>(ch.size()))
            return 0;
        mu = ch[static_cast<size_t>(channel)].mu;
        gain = ch[static_cast<size_t>(channel)].gain[g];
    } else if (familyOf(cfg_.model) == Family::Raptor && channel == 0) {
        const CombinedView v = working_.combinedView();
        mu = v.mu;
        gain = v.gain[g];
    }
    return gain > 0 ? mu / gain : 0;
}

// The count above dark that the target should give at one gain code, free of noise, drift and
// saturation.
double InstrumentSimulator::targetCounts(int channel, int gainCode, double cm) const
{
    const auto g = static_cast<size_t>(std::clamp(gainCode, 1, 5) - 1);
    const double beta = targetBeta(channel, cm);
    // targetRho() gives 0 for a channel outside the calibration, so this return also keeps the
    // indexing below in range.
    if (beta == 0)
        return 0;
    if (familyOf(cfg_.model) == Family::Brillon) {
        const SensorChannel& ch = working_.sensor().channels[static_cast<size_t>(channel)];
        const double mu = ch.mu > 0 ? ch.mu : 2.5e-4;
        const double gain = ch.gain[g] > 0 ? ch.gain[g] : 1;
        return beta * gain / mu * referenceAboveOffset(ch.rnom > 0 ? ch.rnom : 1);
    }
    const CombinedView v = working_.combinedView();
    const double mu = v.mu > 0 ? v.mu : 1.5e-7;
    const double gain = v.gain[g] > 0 ? v.gain[g] : 1;
    return beta * gain / mu;
}

double InstrumentSimulator::benchTemperature() const
{
    double t = 20;
    if (familyOf(cfg_.model) == Family::Brillon)
        t = working_.sensor().calTemp;
    else if (familyOf(cfg_.model) == Family::Raptor)
        t = working_.combinedView().calTemp;
    // A calibration temperature outside -2 to 40 degrees, or one that is not a number, is replaced
    // by 20.
    return t >= -2 && t <= 40 ? t : 20.0;
}

void InstrumentSimulator::startSampling()
{
    state_ = SimState::Sampling;
    // The first record is due at once; the later ones follow at the period counted from this
    // moment.
    nextRecord_ = Clock::now();
}

// Brings the instrument to rest. New activities call this first and then set their own state and
// timers, since it wipes both. Bytes already in wire_ are left to cross, so a record under way
// arrives whole.
void InstrumentSimulator::stopActivity()
{
    ++generation_;  // pending start countdowns, downloads and retries are void
    timers_.clear();
    // A closed line must not come back to life through a stop.
    if (state_ != SimState::Closed)
        state_ = SimState::Stopped;
    downloadCast_ = -1;
}

void InstrumentSimulator::resetByBreak()
{
    // A break loses more than a stop does: the bytes still crossing, a half-typed command, an open
    // erase prompt and calibration changes that were not stored. Sampling settings such as the
    // period stay as they are.
    stopActivity();
    wire_.clear();
    working_ = stored_;
    lineBuf_.clear();
    erasePending_ = false;
    // Back to the initial rate before the messages, so they are readable to a listener at that
    // rate.
    baud_ = cfg_.baud;
    say(modelCode(cfg_.model) + " reset");
    say(modelCode(cfg_.model) + " woke up, ready");
    flush();
}

void InstrumentSimulator::changeBaud(int rate) { baud_ = rate; }

bool InstrumentSimulator::hasShutter() const
{
    // A "T" in the configuration announces a shutter, except as "T0": "T1" has one and "T0" does
    // not. One that is switched off counts as absent here.
    const std::string& c = cfg_.config;
    return familyOf(cfg_.model) == Family::Brillon && c.find('T') != std::string::npos && c.find("T0") == std::string::npos &&
           shutterEnabled_;
}

// ---------------------------------------------------------------------------------------------
// Image exchange

void InstrumentSimulator::sendImageBlock()
{
    // Sends the image as the one XMODEM block: SOH, block number 1, its complement 254, the
    // image's 128 bytes and the CRC with its high byte first.
    const Image& img = working_.image();
    std::uint16_t crc = crc16Xmodem(img.data(), img.size());
    if (faults_.xmodemCorrupt > 0) {
        --faults_.xmodemCorrupt;
        // Flipping fixed bits is sure to make the CRC differ from the right one, so the receiver
        // must refuse the block.
        crc ^= 0x5A5A;
    }
    std::string block;
    block += SOH;
    block += static_cast<char>(1);
    block += static_cast<char>(254);
    block.append(reinterpret_cast<const char*>(img.data()), img.size());
    block += static_cast<char>(crc >> 8);
    block += static_cast<char>(crc & 0xFF);
    // Counted for each sending, repeats included; handleXmodemSend() gives up at ten.
    ++xSendAttempts_;
    emit(block);
}

void InstrumentSimulator::handleXmodemSend(const std::string& bytes)
{
    for (char c : bytes) {
        // An earlier byte of the same chunk may have ended the transfer; what follows it is
        // dropped.
        if (state_ != SimState::SendingImage)
            return;
        if (c == 'C' && xSendAttempts_ == 0) {
            sendImageBlock();
        } else if (c == NAK || (c == 'C' && !xWaitEotAck_)) {
            // A refusal or a further "C" repeats the block. Once the end mark is out, a late "C"
            // no longer does.
            if (xSendAttempts_ >= 10) {
                emit(std::string(1, CAN));
                stopActivity();
            } else {
                sendImageBlock();
            }
        } else if (c == ACK) {
            // Two acknowledgements end a transfer. The first is for the block and is answered with
            // EOT, the second is for the EOT and returns the instrument to rest. One that comes
            // before any block is ignored.
            if (xWaitEotAck_) {
                xWaitEotAck_ = false;
                stopActivity();
            } else if (xSendAttempts_ > 0) {
                xWaitEotAck_ = true;
                emit(std::string(1, EOT));
            }
        } else if (c == CAN) {
            stopActivity();
        }
    }
}

void InstrumentSimulator::handleXmodemReceive(const std::string& bytes)
{
    // pump() measures from this moment when it looks for a block that stopped short.
    if (!bytes.empty())
        xLastByte_ = Clock::now();
    xbuf_ += bytes;
    while (!xbuf_.empty() && state_ == SimState::ReceivingImage) {
        const char b = xbuf_[0];
        if (b == SOH) {
            // Set at the first byte of a block, complete or not, so requestImageBlock() stops
            // sending "C" into the data.
            xBlockSeen_ = true;
            // A whole block is 1 + 2 + 128 + 2 = 133 bytes. A shorter buffer is kept until the
            // rest arrives or pump() discards it.
            if (xbuf_.size() < 133)
                return;
            const auto* d = reinterpret_cast<const std::uint8_t*>(xbuf_.data());
            const std::uint16_t crc = crc16Xmodem(d + 3, 128);
            // Block number, complement and both CRC bytes must agree; just one block is expected,
            // so the number is always 1.
            const bool good = d[1] == 1 && d[2] == 254 && d[131] == (crc >> 8) && d[132] == (crc & 0xFF);
            if (good && faults_.xmodemNak > 0) {
                --faults_.xmodemNak;
                emit(std::string(1, NAK));
            } else if (good) {
                Image img;
                std::memcpy(img.data(), d + 3, 128);
                // Held back until EOT: a transfer broken off after a good block leaves the
                // calibration unchanged. A repeated block overwrites the pending one.
                pendingImage_ = img;
                havePendingImage_ = true;
                emit(std::string(1, ACK));
            } else {
                emit(std::string(1, NAK));
            }
            xbuf_.erase(0, 133);
        } else if (b == EOT) {
            xbuf_.erase(0, 1);
            emit(std::string(1, ACK));
            // An EOT without a good block before it is acknowledged as well, and then reported as
            // not saved.
            finishImageReceive(havePendingImage_);
        } else if (b == CAN) {
            xbuf_.clear();
            stopActivity();
        } else {
            // Bytes in front of a block are skipped one by one until a known control character
            // appears.
            xbuf_.erase(0, 1);
        }
    }
}

void InstrumentSimulator::requestImageBlock()
{
    // Asks for the block until it begins to arrive.
    if (state_ != SimState::ReceivingImage || xBlockSeen_)
        return;
    // After ten requests the transfer is given up. stopActivity() comes before the message, so the
    // instrument takes commands again when the message is read.
    if (cRequests_ >= 10) {
        stopActivity();
        say("!Transfer timed out");
        return;
    }
    ++cRequests_;
    emit("C");
    // Each request schedules the next one. The chain ends when a block begins, the state changes
    // or stopActivity() raises the generation.
    after(cfg_.xmodemRetryMs, [this] { requestImageBlock(); });
}

void InstrumentSimulator::finishImageReceive(bool haveImage)
{
    stopActivity();
    xbuf_.clear();
    if (haveImage && !faults_.notSaved) {
        // Written to both copies, so the new image survives a break reset without a separate store
        // command.
        working_.image() = pendingImage_;
        stored_.image() = pendingImage_;
        say("Data saved");
    } else {
        // The fault applies to one transfer and is cleared by it.
        faults_.notSaved = false;
        say("Data not saved");
    }
    havePendingImage_ = false;
}

// ---------------------------------------------------------------------------------------------
// Replies

void InstrumentSimulator::sayIdentification()
{
    const Family fam = familyOf(cfg_.model);
    // A combined instrument set to a bare identification answers with its serial number and
    // nothing else.
    if (fam == Family::Raptor && cfg_.bareId) {
        say(cfg_.serial);
        return;
    }
    say("Identification:");
    say("Model: " + modelCode(cfg_.model));
    say("Serial Number: " + cfg_.serial);
    say("Configuration: " + cfg_.config);
    say("Label: " + cfg_.label);
    say("Firmware: " + cfg_.firmware);
    if (fam == Family::Brillon) {
        say("Channels: " + std::to_string(channelCount(cfg_.model)));
        say("Casts logged: " + std::to_string(casts_.size()));
    }
}

void InstrumentSimulator::sayTime() { say(formatInstrumentDateTime(instrumentTime())); }

bool InstrumentSimulator::setClock(const std::string& text)
{
    const auto t = parseInstrumentDateTime(text);
    // A text that cannot be read leaves the clock as it was, and the caller reports it.
    if (!t)
        return false;
    using namespace std::chrono;
    // The difference to the system clock is kept, not the time itself, so the clock goes on
    // running. Setting it an hour ahead stores 3600.
    clockOffset_ = *t - duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return true;
}

// An empty argument lists all settings of the family; a command word lists just its own. Lines
// that test for the full listing alone have no command that asks for them singly.
void InstrumentSimulator::saySampleParams(const std::string& which)
{
    const Family fam = familyOf(cfg_.model);
    const bool all = which.empty();
    if (all || which == "DATAFORMAT")
        if (fam == Family::Raptor)
            say(std::string("Data format: ") + (cfg_.hexFormat ? "hex" : "decimal"));
    if (all || which == "PERIOD")
        say("Sample period: " + formatNumber(period_));
    if (all || which == "STARTDELAY")
        say("Start delay: " + formatNumber(startDelay_));
    if (all && fam == Family::Brillon)
        say("Sleep when memory full: " + std::to_string(sleepWhenFull_ ? 1 : 0));
    if (all && fam != Family::Raptor) {
        say("Start on power-up: " + std::to_string(autoStart_ ? 1 : 0));
        say("Warmup time: " + std::to_string(warmup_));
    }
    if (all || which == "BURST") {
        say("Burst mode: " + onOff(burstMode_));
        say("Burst length: " + std::to_string(burstLength_));
        say("Burst cycle: " + formatNumber(burstCycle_));
    }
    if (all && fam == Family::Brillon) {
        say("Total duration: " + formatNumber(totalDuration_));
        // The configuration is tested again because hasShutter() is false for a shutter that is
        // switched off, and its settings must be listed even then.
        if (hasShutter() || (cfg_.config.find('T') != std::string::npos && cfg_.config.find("T0") == std::string::npos)) {
            say("Shutter enabled: " + std::to_string(shutterEnabled_ ? 1 : 0));
            say("Shutter close time: " + formatNumber(shutterCloseTime_));
            say("Automatic open: " + std::to_string(shutterAuto_ ? 1 : 0));
            // The state line tells a listener the settings are in, so every setting comes before it.
            say(std::string("Shutter direction: ") + (shutterClockwise_ ? "CW" : "CCW"));
            say("Shutter state: open");
        }
    }
}

// Fills the command table. Handlers reach the instrument through the S& they are given, but family
// holds this and delayed actions hold a reference, so the object must stay at its address.
void InstrumentSimulator::installCommands()
{
    using S = InstrumentSimulator;
    auto family = [this] { return familyOf(cfg_.model); };

    setCommand("ID", [](S& s, const std::string&, const std::string&) { s.sayIdentification(); });
    setCommand("VER", [](S& s, const std::string&, const std::string&) { s.say("Firmware version " + s.cfg_.firmware); });
    auto start = [](S& s, const std::string&, const std::string&) {
        // Ends whatever runs and voids its timers, so a second START begins afresh and no two
        // countdowns run side by side.
        s.stopActivity();
        // The countdown is kept as a function of its own because it runs either at once or, with a
        // shutter, after the shutter has opened.
        auto begin = [&s] {
            s.say("Sampling starting in " + formatNumber(s.startDelay_) + " seconds");
            if (s.startDelay_ <= 0) {
                s.startSampling();
            } else {
                s.state_ = SimState::Starting;
                // A stop during the delay voids this timer, and sampling then does not begin.
                s.afterInstrument(s.startDelay_, [&s] { s.startSampling(); });
            }
        };
        if (s.hasShutter()) {
            // The prompt stays unterminated while the shutter moves.
            s.state_ = SimState::Starting;
            // The Starting state set just before counts as streaming in handleInput(), so typed
            // characters are not echoed into the open prompt.
            s.emit("Opening shutter");
            s.afterInstrument(s.shutterCloseTime_, [&s, begin] {
                s.say("..done");
                begin();
            });
            return;
        }
        begin();
    };
    setCommand("START", start);
    setCommand("STARTNOLOG", start);
    setCommand("STOP", [](S& s, const std::string&, const std::string&) {
        // Read before stopActivity() resets the state, since the shutter closes only if it had
        // been opened for sampling.
        const bool wasSampling = s.state_ == SimState::Sampling || s.state_ == SimState::Starting;
        s.stopActivity();
        s.say("Stopped");
        if (wasSampling && s.hasShutter()) {
            s.emit("Closing shutter");
            s.afterInstrument(s.shutterCloseTime_, [&s] { s.say("..done"); });
        }
    });
    setCommand("SLEEP", [](S& s, const std::string&, const std::string&) {
        s.stopActivity();
        s.say("Sleeping");
        // Set after stopActivity(), which would put the state back to Stopped. From now on the
        // next character wakes the instrument and is lost.
        s.state_ = SimState::Sleeping;
        s.lineBuf_.clear();
    });
    setCommand("BAUD", [](S& s, const std::string&, const std::string& args) {
        const int rate = static_cast<int>(leadingNumber(args).value_or(0));
        // Rates below 4800 are refused here although speedOf() knows 1200 and 2400, so those can
        // be the initial rate but not a chosen one.
        if (speedOf(rate) == B0 || rate < 4800) {
            s.say("!Invalid baud rate: " + args);
            return;
        }
        s.say("Baud rate " + std::to_string(rate));
        s.flush();
        // The reply leaves at the old rate; the instrument listens at the new one from now on.
        s.changeBaud(rate);
    });
    setCommand("TIME", [](S& s, const std::string&, const std::string& args) {
        // A bare TIME reports the clock; with an argument it sets the clock and then reports it.
        // DATE, in contrast, answers only when the text cannot be read.
        if (!trim(args).empty() && !s.setClock(args)) {
            s.say("!Invalid date/time: " + args);
            return;
        }
        s.sayTime();
    });
    setCommand("DATE", [](S& s, const std::string&, const std::string& args) {
        if (!s.setClock(args))
            s.say("!Invalid date/time: " + args);
    });

    // Sensors: calibration listings and stores.
    setCommand("GCF", [family](S& s, const std::string&, const std::string& args) {
        if (family() != Family::Brillon) {
            s.say("!Unknown command: GCF");
            return;
        }
        SensorCal& cal = s.working_.sensor();
        // With arguments the command stores into the working calibration and says nothing; without
        // them it lists.
        if (!trim(args).empty()) {
            // "*" then four unused fields, then the calibration temperature, depth offset and depth factor.
            const auto f = splitFields(args);
            // Counted from 0, so "*,,,,,20,0.5,0.01" sets the temperature to 20, the offset to 0.5
            // and the factor to 0.01.
            setIfGiven(f, 5, cal.calTemp);
            setIfGiven(f, 6, cal.depthOff);
            setIfGiven(f, 7, cal.depthCal);
            cal.calTime = s.instrumentTime();  // stamped with the clock the operator just set
            return;
        }
        s.say("Model: " + modelCode(s.cfg_.model));
        s.say("S/N: " + cal.serial);
        s.say("Config: " + cal.config);
        s.say("ID: " + cal.label);
        s.say("Firmware version " + s.cfg_.firmware);
        s.say("Maximum depth: " + formatNumber(cal.maxDepth));
        s.say("Cal Temp: " + formatNumber(cal.calTemp));
        s.say("Depth offset: " + formatNumber(cal.depthOff));
        s.say("Depth coefficient: " + formatNumber(cal.depthCal));
        s.say("Cal Time: " + std::to_string(cal.calTime));
    });
    // Turns a channel number, counted from 1, into a pointer to the working channel, or reports it
    // and returns null. The pointer stays good as long as the channel list is not replaced or
    // resized.
    auto channelArg = [](S& s, const std::string& arg) -> SensorChannel* {
        const int n = static_cast<int>(leadingNumber(arg).value_or(0));
        auto& ch = s.working_.sensor().channels;
        if (n < 1 || n > static_cast<int>(ch.size())) {
            s.say("!Invalid channel: " + arg);
            return nullptr;
        }
        return &ch[static_cast<size_t>(n - 1)];
    };
    setCommand("CCL", [family, channelArg](S& s, const std::string&, const std::string& args) {
        if (family() != Family::Brillon) {
            s.say("!Unknown command: CCL");
            return;
        }
        const auto f = splitFields(args);
        SensorChannel* ch = channelArg(s, f.empty() ? "" : f[0]);
        if (!ch)
            return;
        // More than the channel number makes it a store, which sends no reply. Empty fields keep
        // their values.
        if (f.size() > 1) {  // a store: mu, Rnom, Roo, kbb, kc, three sigmas, Kt, five gains
            setIfGiven(f, 1, ch->mu);
            setIfGiven(f, 2, ch->rnom);
            setIfGiven(f, 3, ch->roo);
            setIfGiven(f, 4, ch->kbb);
            setIfGiven(f, 5, ch->kc);
            for (size_t i = 0; i < 3; ++i)
                setIfGiven(f, 6 + i, ch->sigma[i]);
            setIfGiven(f, 9, ch->kt);
            for (size_t g = 0; g < 5; ++g)
                setIfGiven(f, 10 + g, ch->gain[g]);
            return;
        }
        // The channel's number is recovered from its position in the list, counted from 1.
        const int n = static_cast<int>(ch - s.working_.sensor().channels.data()) + 1;
        s.say("Channel " + std::to_string(n) + " (" + ch->name + ")");
        s.say("' mu: " + formatNumber(ch->mu, 14));
        s.say("' Rnom: " + formatNumber(ch->rnom));
        s.say("' Roo: " + formatNumber(ch->roo));
        s.say("' kbb: " + formatNumber(ch->kbb));
        s.say("' kc: " + formatNumber(ch->kc));
        for (int i = 0; i < 3; ++i)
            s.say("' kSigma" + std::to_string(i) + ": " + formatNumber(ch->sigma[static_cast<size_t>(i)]));
        s.say("' Kt: " + formatNumber(ch->kt));
        // One line per gain code: the gain, then the dark, nom and fl counts of that code.
        for (size_t g = 0; g < 5; ++g)
            s.say("' G" + std::to_string(g + 1) + ": " + formatNumber(ch->gain[g]) + ": " + std::to_string(ch->dark[g]) + ": " +
                  std::to_string(ch->nom[g]) + ": " + std::to_string(ch->fl[g]));
    });
    setCommand("COF", [family, channelArg](S& s, const std::string&, const std::string& args) {
        if (family() != Family::Brillon) {
            s.say("!Unknown command: COF");
            return;
        }
        const auto f = splitFields(args);
        SensorChannel* ch = channelArg(s, f.empty() ? "" : f[0]);
        if (!ch)
            return;
        // After the channel number come five dark values, five nom values and, for the six-channel
        // sensor, five fl values. For code 3, where g is 2, these are fields 3, 8 and 13.
        for (size_t g = 0; g < 5; ++g) {
            setIfGiven(f, 1 + g, ch->dark[g]);
            setIfGiven(f, 6 + g, ch->nom[g]);
            if (s.cfg_.model == Model::Brillon6)
                setIfGiven(f, 11 + g, ch->fl[g]);
        }
    });
    setCommand("CCF", [family, channelArg](S& s, const std::string&, const std::string& args) {
        if (family() != Family::Brillon) {
            s.say("!Unknown command: CCF");
            return;
        }
        SensorChannel* ch = channelArg(s, args);
        if (!ch)
            return;
        const int n = static_cast<int>(ch - s.working_.sensor().channels.data()) + 1;
        s.say("Channel " + std::to_string(n) + " (" + ch->name + ")");
        s.say("' deltaLambda: " + std::to_string(ch->deltaLambda));
        s.say("' ChEx: " + std::to_string(ch->chEx));
        s.say("' ChRep: " + std::to_string(ch->chRep));
    });
    setCommand("STORECCL", [](S& s, const std::string&, const std::string&) {
        // Stores the channels alone; STOREGCF covers the rest, so changed global values are lost
        // at a reset until that command has run as well.
        s.stored_.sensor().channels = s.working_.sensor().channels;
        s.say("Storing channel data..OK");
    });
    setCommand("STOREGCF", [](S& s, const std::string&, const std::string&) {
        // The stored channels are put aside and brought back after the copy, so channel changes
        // that are not stored yet do not slip in with the global data.
        auto channels = s.stored_.sensor().channels;
        s.stored_.sensor() = s.working_.sensor();
        s.stored_.sensor().channels = channels;
        s.say("Storing global data..OK");
    });

    // The whole calibration as calibration-file text.
    setCommand("MAKEINI", [family](S& s, const std::string&, const std::string&) {
        if (family() == Family::Harrier) {
            for (const auto& l : s.working_.harrier().lines)
                s.say(l);
            return;
        }
        if (family() != Family::Brillon) {
            s.say("!Unknown command: MAKEINI");
            return;
        }
        // A listing the application keeps whole: it holds 200 reply lines at most and takes a
        // "[Channel8]" heading with the 16 lines after it as the end of a six-channel listing. So
        // the headings carry no blank and every channel has 16 key lines; the offsets stay in the
        // CCL listing.
        const SensorCal& cal = s.working_.sensor();
        s.say("[General]");
        s.say("DeviceType=" + modelName(s.cfg_.model));
        s.say("Serial=" + cal.serial);
        s.say("Label=" + cal.label);
        s.say("Config=" + cal.config);
        s.say("MaxDepth=" + formatNumber(cal.maxDepth));
        s.say("CalTime=" + std::to_string(cal.calTime));
        s.say("DepthCal=" + formatNumber(cal.depthCal));
        s.say("DepthOff=" + formatNumber(cal.depthOff));
        s.say("CalTemp=" + formatNumber(cal.calTemp));
        // Each channel takes a blank line, a heading and 16 keys, 18 lines in all. Eight channels
        // make 10 + 8 x 18 + 1 = 155 lines, within the 200 that the application holds.
        for (size_t c = 0; c < cal.channels.size(); ++c) {
            const SensorChannel& ch = cal.channels[c];
            s.say("");
            s.say("[Channel" + std::to_string(c + 1) + "]");
            s.say("Name=" + ch.name);
            s.say("Lambda=" + std::to_string(ch.lambda));
            for (size_t g = 0; g < 5; ++g)
                s.say("Gain" + std::to_string(g + 1) + "=" + formatNumber(ch.gain[g]));
            s.say("Mu=" + formatNumber(ch.mu));
            for (size_t i = 0; i < 3; ++i)
                s.say("Sigma" + std::to_string(i + 1) + "=" + formatNumber(ch.sigma[i]));
            s.say("RNominal=" + formatNumber(ch.rnom));
            s.say("ROutOff=" + formatNumber(ch.roo));  // the fraction carries the sigma exponent
            s.say("Beta2Bb=" + formatNumber(ch.kbb));
            s.say("Bb2c=" + formatNumber(ch.kc));       // the fraction carries MuRho / 10
            s.say("TempCoeff=" + formatNumber(ch.kt));
        }
        s.say("[End]");
    });

    // Harrier-2: the calibration text.
    setCommand("SENDCAL", [family](S& s, const std::string&, const std::string&) {
        if (family() != Family::Harrier) {
            s.say("!Unknown command: SENDCAL");
            return;
        }
        for (const auto& l : s.working_.harrier().lines)
            s.say(l);
    });

    // Combined instruments: the image.
    setCommand("DUMPCFG", [family](S& s, const std::string& line, const std::string&) {
        if (family() != Family::Raptor) {
            s.say("!Unknown command: DUMPCFG");
            return;
        }
        if (!s.echo_)
            s.say(line);  // the receiver arms on this line
        // The stop comes first because it clears the timers and the state that the following lines
        // set up.
        s.stopActivity();
        s.state_ = SimState::SendingImage;
        s.xSendAttempts_ = 0;
        s.xWaitEotAck_ = false;
        // The whole exchange has ten real seconds. When it ends earlier, the raised generation
        // makes this timer harmless.
        s.after(10000, [&s] { s.stopActivity(); });
    });
    setCommand("LOADCFG", [family](S& s, const std::string& line, const std::string&) {
        if (family() != Family::Raptor) {
            s.say("!Unknown command: LOADCFG");
            return;
        }
        s.stopActivity();
        s.state_ = SimState::ReceivingImage;
        s.xbuf_.clear();
        // Leftovers of an earlier transfer must go: a pending image could otherwise be saved by an
        // EOT alone, and a block flag still set would keep the requests from starting.
        s.havePendingImage_ = false;
        s.xBlockSeen_ = false;
        s.cRequests_ = 0;
        if (s.faults_.echoWithC) {
            s.faults_.echoWithC = false;
            s.emit(line + "\r\nC");
            // The "C" sent along with the echo counts as the first request, so the next one waits
            // for the retry interval and not for the first delay.
            s.cRequests_ = 1;
        }
        s.after(s.cRequests_ > 0 ? s.cfg_.xmodemRetryMs : s.cfg_.xmodemFirstCDelayMs, [&s] { s.requestImageBlock(); });
    });
    setCommand("POWER", [](S& s, const std::string&, const std::string& args) {
        // "POWER,1" (or "power1") keeps a combined instrument powered, answering each carriage
        // return with a record; a bare "POWER" changes nothing.
        if (auto v = leadingNumber(args))
            s.powered_ = *v != 0;
    });

    // Sampling settings.
    setCommand("LOG", [family](S& s, const std::string&, const std::string& args) {
        if (trim(args).empty()) {
            s.saySampleParams("");
            return;
        }
        const auto f = splitFields(args);
        setIfGiven(f, 0, s.period_);
        setIfGiven(f, 1, s.startDelay_);
        // The Harrier has no field for sleeping when the memory is full, so its later fields stand
        // one place further forward. "1,0,1" switches on the automatic start here and the sleep
        // setting in the other families.
        if (family() == Family::Harrier) {
            setIfGiven(f, 2, s.autoStart_);
            setIfGiven(f, 3, s.burstMode_);
            setIfGiven(f, 4, s.warmup_);
            setIfGiven(f, 5, s.burstLength_);
            setIfGiven(f, 6, s.burstCycle_);
        } else {
            setIfGiven(f, 2, s.sleepWhenFull_);
            setIfGiven(f, 3, s.autoStart_);
            setIfGiven(f, 4, s.burstMode_);
            setIfGiven(f, 5, s.warmup_);
            setIfGiven(f, 6, s.burstLength_);
            setIfGiven(f, 7, s.burstCycle_);
            setIfGiven(f, 8, s.totalDuration_);
        }
        // The period has a floor of 0.05 s, 20 records a second; a zero would otherwise make
        // records due without pause.
        if (s.period_ < 0.05)
            s.period_ = 0.05;
    });
    // Makes a handler for one numeric setting from a pointer to its member: a bare word shows the
    // value, a number sets it silently and other text changes nothing. The floor on the period is
    // checked each time and matters for PERIOD alone.
    auto setting = [](const char* word, double S::*field) {
        return [word, field](S& s, const std::string&, const std::string& args) {
            if (trim(args).empty()) {
                s.saySampleParams(word);
                return;
            }
            if (auto v = leadingNumber(args))
                s.*field = *v;
            if (s.period_ < 0.05)
                s.period_ = 0.05;
        };
    };
    setCommand("PERIOD", setting("PERIOD", &S::period_));
    setCommand("STARTDELAY", setting("STARTDELAY", &S::startDelay_));
    setCommand("BURSTCYCLE", setting("BURST", &S::burstCycle_));
    setCommand("BURSTLENGTH", [](S& s, const std::string&, const std::string& args) {
        if (trim(args).empty())
            s.saySampleParams("BURST");
        else
            s.burstLength_ = static_cast<int>(leadingNumber(args).value_or(s.burstLength_));
    });
    setCommand("BURST", [](S& s, const std::string&, const std::string& args) {
        if (trim(args).empty())
            s.saySampleParams("BURST");
        else
            s.burstMode_ = leadingNumber(args).value_or(0) != 0;
    });
    setCommand("DATAFORMAT", [](S& s, const std::string&, const std::string& args) {
        const std::string a = upper(trim(args));
        if (a.empty())
            s.saySampleParams("DATAFORMAT");
        else if (a[0] == 'D' || a[0] == 'H')
            s.cfg_.hexFormat = a[0] == 'H';
        else
            s.say("!Invalid data format: " + args);
    });
    // Answers without copying anything: these settings have one running copy, which a break reset
    // leaves alone.
    auto saved = [](S& s, const std::string&, const std::string&) { s.say("Settings saved..OK"); };
    setCommand("STORELOG", saved);
    setCommand("STOREFL", saved);
    setCommand("SHUTTER", [](S& s, const std::string&, const std::string& args) {
        const auto f = splitFields(args);
        // The number of fields tells the two layouts apart.
        if (f.size() >= 4) {  // enabled, automatic, time, direction
            setIfGiven(f, 0, s.shutterEnabled_);
            setIfGiven(f, 1, s.shutterAuto_);
            setIfGiven(f, 2, s.shutterCloseTime_);
            // Anything but "CCW" counts as clockwise.
            s.shutterClockwise_ = upper(f[3]) != "CCW";
        } else {  // older firmware: automatic, time
            setIfGiven(f, 0, s.shutterAuto_);
            setIfGiven(f, 1, s.shutterCloseTime_);
        }
    });
    setCommand("FL", [](S& s, const std::string&, const std::string& args) {
        if (s.cfg_.model != Model::Brillon6) {
            s.say("!Unknown command: FL");
            return;
        }
        auto& ch = s.working_.sensor().channels;
        if (trim(args).empty()) {
            // The fluorescence channels are 7 and 8, at index 6 and 7; the second is listed only
            // if its wavelength shows that it is fitted.
            s.say("Fluorescence status: " + std::to_string(s.flStatus_[0]) + " (" + std::to_string(ch[6].lambda) + "nm)");
            if (ch[7].lambda >= 100)
                s.say("Fluorescence status: " + std::to_string(s.flStatus_[1]) + " (" + std::to_string(ch[7].lambda) + "nm)");
            return;
        }
        const auto f = splitFields(args);
        // "fl,0" / "fl,1" (one field, no wavelength): excitation of every fluorescence channel
        // off or on; "fl470,1": one channel.
        const bool every = f.size() == 1;
        const int lambda = every ? 0 : static_cast<int>(leadingNumber(f[0]).value_or(0));
        const int mode = static_cast<int>(leadingNumber(f[every ? 0 : 1]).value_or(-1));
        // Modes 0 to 2 are accepted. A missing or unreadable one has become -1 and is refused
        // here, before anything changes.
        if (mode < 0 || mode > 2) {
            s.say("!Invalid fluorescence mode: " + args);
            return;
        }
        if (every) {
            s.flStatus_[0] = mode;
            if (ch[7].lambda >= 100)
                s.flStatus_[1] = mode;
            return;
        }
        if (lambda == ch[6].lambda)
            s.flStatus_[0] = mode;
        else if (lambda == ch[7].lambda)
            s.flStatus_[1] = mode;
        else
            s.say("!No fluorescence channel at " + f[0]);
    });
    // Channel 0 in "gain,", "again," and "mode," stands for every channel; 1-8 for one.
    auto perChannel = [](S& s, const std::string& text, const std::string& what, auto apply) {
        const auto f = splitFields(text);
        const auto ch = f.empty() ? std::nullopt : leadingNumber(f[0]);
        const auto v = f.size() < 2 ? std::nullopt : leadingNumber(f[1]);
        if (!ch || !v || *ch < 0 || *ch > 8) {
            s.say("!Invalid " + what + ": " + text);
            return;
        }
        const int value = static_cast<int>(*v);
        // "3,4" gives the value 4 to index 2, and "0,1" gives 1 to all eight, including channels
        // that a smaller model does not have.
        for (size_t c = 0; c < 8; ++c)
            if (*ch == 0 || static_cast<size_t>(*ch) == c + 1)
                apply(c, value);
    };
    setCommand("GAIN", [family, perChannel](S& s, const std::string&, const std::string& args) {
        const auto f = splitFields(args);
        // A combined instrument has one gain for everything, and so does the form with a single
        // number. Both write to all channels.
        if (family() == Family::Raptor || f.size() < 2) {
            // "gainN": N of 1-5 fixes the gain, 0 hands it to the instrument.
            const auto g = f.empty() ? std::nullopt : leadingNumber(f[0]);
            if (!g || *g < 0 || *g > 5) {
                s.say("!Invalid gain: " + args);
                return;
            }
            // 0 turns automatic gain on for all channels and leaves the last fixed code in place;
            // 1 to 5 turns it off and fixes that code.
            s.autoGain_.fill(*g == 0);
            if (*g > 0)
                s.gainCode_.fill(static_cast<int>(*g));
            return;
        }
        // A sensor's fixed gain; whether the instrument uses it is up to "again".
        if (auto g = leadingNumber(f[1]); !g || *g < 1 || *g > 5) {
            s.say("!Invalid gain: " + args);
            return;
        }
        // The code has been checked above because perChannel() would accept any number, and later
        // code indexes by it.
        perChannel(s, args, "gain", [&s](size_t c, int g) { s.gainCode_[c] = g; });
    });
    setCommand("AGAIN", [perChannel](S& s, const std::string&, const std::string& args) {
        perChannel(s, args, "automatic gain", [&s](size_t c, int on) { s.autoGain_[c] = on != 0; });
    });
    setCommand("AM", [](S& s, const std::string&, const std::string& args) {
        const auto v = leadingNumber(args);
        if (!v) {
            s.say("!Invalid automatic mode: " + args);
            return;
        }
        // This flag is kept and shown in the status text; samplingGainCode() looks at the
        // channels' own automatic gain and not at it.
        s.autoMode_ = *v != 0;
    });
    setCommand("MODE", [perChannel](S& s, const std::string&, const std::string& args) {
        perChannel(s, args, "mode", [&s](size_t c, int m) { s.mode_[c] = m; });
    });
    // These words are taken without an answer, so that a confirmation sent when no prompt is open
    // does not produce an unknown-command message.
    auto accept = [](S&, const std::string&, const std::string&) {};
    setCommand("X", accept);
    setCommand("Y", accept);
    setCommand("YES", accept);
    setCommand("ECHOON", [](S& s, const std::string&, const std::string&) { s.echo_ = true; });
    setCommand("ECHOOFF", [](S& s, const std::string&, const std::string&) { s.echo_ = false; });
    setCommand("C", [family](S& s, const std::string&, const std::string&) {
        // One decimal record on request, and only at rest. In other states the command passes in
        // silence, so no reply lands in a stream.
        if (family() == Family::Brillon && s.state_ == SimState::Stopped)
            s.emitSampleReply();
    });

    // Registered last, so a word that this call sets would replace a handler of the same name from
    // above.
    installCastMemoryCommands();
}

}  // namespace qmsim
