// The simulator on the calibration bench: covered optics read the calibration's dark offsets,
// "fl,1" raises the exciting channels, and the calibration target gives the gain ratios and, to
// a Mu run stepped outwards 1.27 mm at a time and worked out independently here, the Mu of the
// simulator's own calibration. Every sample is asked for over the line as the workbench asks.
#include "InstrumentSimulator.h"
#include "SimLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qmsim;

namespace {

using test::Line;
using test::makeRaw;

// One decoded sample: per channel the raw signal, the signal offset, the reference above its
// offset and the gain code, as the application's decoder reads a sensor's 54-field line or a
// combined instrument's decimal line (signal alone, reference 1).
struct Reading {
    // Indexed by channel from 0, and of equal length: one entry for a combined instrument, eight
    // for a sensor even when its model has fewer channels. The reference is stored with its offset
    // already taken off, so normalised() corrects only the signal, and it gives 0 for a zero
    // reference instead of dividing by it.
    std::vector<double> sig, sigOff, ref, gain;
    double temperature = 0;
    // The normalised signal the workbench plots and averages.
    double normalised(size_t c) const { return ref[c] != 0 ? (sig[c] - sigOff[c]) / ref[c] : 0; }
};

// Each field must begin with a number, since std::stod throws on an empty or textual one. Callers
// therefore pick out numeric records by their comma count before calling this.
std::vector<double> fields(const std::string& line)
{
    std::vector<double> out;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, ','))
        out.push_back(std::stod(f));
    return out;
}

// Keeps the simulator and the application's end of its line in one thread. Nothing is answered
// unless the simulator is run, and Line does that inside its writes and reads, so each exchange
// has to go through line_.
class Bench {
public:
    // Opens the simulator before the Line, which needs the device path. A combined instrument is
    // then put into decimal output, the only form of its records that sample() can decode. At the
    // default speed of 100, ten real milliseconds are one instrument second.
    explicit Bench(Model m, int speed = 100, bool linked = false)
        : sim_(config(m, speed, linked)), combined_(familyOf(m) == Family::Raptor)
    {
        std::string err;
        EXPECT_TRUE(sim_.open(&err)) << err;
        line_ = std::make_unique<Line>(sim_);
        if (combined_)
            for (const char* cmd : {"dataformat,d", "POWER,1", "STOP"})
                send(cmd);
        else
            send("again,0,0");
    }
    InstrumentSimulator& sim() { return sim_; }
    // A combined instrument is treated as one channel whatever its model, matching the single
    // entry that sample() fills for it.
    int channels() const { return combined_ ? 1 : channelCount(sim_.config().model); }

    // Waits until the command's text and a line end have come back, then throws away all that was
    // received, so that a later sample() does not find old text. If the text never comes the wait
    // runs out without failing the test.
    void send(const std::string& command)
    {
        line_->write(command + "\r");
        line_->readThroughLine(command);
    }
    // A command and whatever comes back within a short while.
    std::string ask(const std::string& command)
    {
        // The form of an arbitrary answer is not known, so there is no marker to wait for and the
        // reply is whatever arrives in a fixed 40 ms.
        line_->write(command + "\r");
        return line_->readFor(40);
    }
    // The two families spell the command differently: code 3 is "gain3" for a combined instrument
    // and "gain,0,3" for a sensor.
    void setGain(int code) { send(combined_ ? "gain" + std::to_string(code) : "gain,0," + std::to_string(code)); }

    // One sample request ("C", or an empty line) and its answer, decoded.
    Reading sample()
    {
        // The request is an empty line for a combined instrument and "C" for a sensor.
        line_->write(combined_ ? "\r" : "C\r");
        std::string text, record;
        // Reads in steps of 1 ms so that it returns soon after the record is complete, and gives
        // up after 2000 steps. The text is kept from step to step because a record can arrive in
        // pieces.
        for (int tries = 0; tries < 2000 && record.empty(); ++tries) {
            text += line_->readFor(1);
            size_t start = 0;
            // Only text closed by a carriage return and line feed is looked at, so a half-received
            // record is left for the next step.
            for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
                const std::string l = text.substr(start, end - start);
                // Eleven commas tell a record from the echoed command and from short replies. If
                // several records are there, the last one is taken.
                if (std::count(l.begin(), l.end(), ',') >= 11)
                    record = l;
            }
        }
        EXPECT_FALSE(record.empty()) << text;
        Reading r;
        // A failed EXPECT does not leave the function, so a missing record is replaced by 54 zeros
        // to keep the indexing below within bounds.
        const std::vector<double> f = record.empty() ? std::vector<double>(54, 0.0) : fields(record);
        // With offset 0 and reference 1, normalised() returns the plain signal, so the tests can
        // treat both families alike.
        if (combined_) {
            r.sig = {f[1]};
            r.sigOff = {0};
            r.ref = {1};
            r.gain = {f[2]};
            r.temperature = f[5];
            return r;
        }
        // After the first field come four per channel: signal, signal offset, reference, reference
        // offset. Channel index 1 thus uses fields 5 to 8 and index 7 uses fields 29 to 32. The
        // gain codes stand together in fields 41 to 48.
        for (size_t c = 0; c < 8; ++c) {
            r.sig.push_back(f[1 + 4 * c]);
            r.sigOff.push_back(f[2 + 4 * c]);
            r.ref.push_back(f[3 + 4 * c] - f[4 + 4 * c]);
            r.gain.push_back(f[41 + c]);
        }
        // The temperature field counts fifths of a degree from -10, so 175 reads as 25 degrees.
        r.temperature = f[49] / 5 - 10;
        return r;
    }
    std::vector<Reading> samples(int n)
    {
        std::vector<Reading> out;
        for (int i = 0; i < n; ++i)
            out.push_back(sample());
        return out;
    }

private:
    // Static because it runs in the constructor's initialiser list, before any member exists.
    static SimConfig config(Model m, int speed, bool linked)
    {
        SimConfig c;
        c.model = m;
        c.speed = speed;
        c.linkedFluorescence = linked;
        return c;
    }
    // Declared before line_, which keeps a reference to it: members are destroyed in reverse
    // order, so the line's end is closed while the simulator still exists.
    InstrumentSimulator sim_;
    bool combined_;
    std::unique_ptr<Line> line_;
};

// The value to average is passed as a callable, so the same helper serves raw, offset-corrected
// and dark-corrected signals. No readings give 0.
template <typename F>
double meanOf(const std::vector<Reading>& rs, F value)
{
    double sum = 0;
    for (const Reading& r : rs)
        sum += value(r);
    return rs.empty() ? 0 : sum / static_cast<double>(rs.size());
}

// The Mu arithmetic of the workbench, written out here from its description: points 1-based in
// the description are 0-based below.
double muBaseline(const std::vector<double>& y, size_t n)
{
    // The lowest mean of n neighbouring points. For 30 points and n = 10 the windows begin at
    // indices 9 to 19, the last one covering 19 to 28. With fewer than 2n points no window fits
    // and the starting value of 100 is returned.
    double minimum = 100.0;
    for (size_t j = n; j + n <= y.size(); ++j) {  // starts n..count-n (1-based)
        double sum = 0;
        for (size_t k = 0; k < n; ++k)
            sum += y[j - 1 + k];
        minimum = std::min(minimum, sum / static_cast<double>(n));
    }
    return minimum;
}

double muIntegral(const std::vector<double>& x, const std::vector<double>& y, double from, double baseline, double b)
{
    double sum = 0;
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        // Distances are sums of many small steps and can fall a rounding error short of the start
        // value. Comparing them as float keeps such a point in the integral.
        if (static_cast<float>(x[i]) < static_cast<float>(from))
            continue;
        // One trapezoid: the mean of two neighbouring signals above the baseline, times the
        // distance between them.
        double term = ((y[i] + y[i + 1]) / 2 - baseline) * (x[i + 1] - x[i]);
        // Stretches the step from the straight distance to the oblique path, using the interval's
        // near end. With b = 5 and x = 2.5 the angle is 45 degrees and the term grows by a factor
        // of about 1.414. At x = 0 the quotient is undefined, so the term stays as it is.
        if (x[i] != 0)
            term /= std::cos(std::atan(b / (2 * x[i])));
        sum += term;
    }
    return sum;
}

// The share of the whole integral that lies in the last n intervals, which falls towards 0 as the
// curve flattens. With too few points for a tail it returns 100, far above any limit for being
// flat. For 127 points and n = 39 the tail starts at index 87.
double tailSlope(const std::vector<double>& x, const std::vector<double>& y, size_t n)
{
    if (n >= y.size())
        return 100;
    const double baseline = muBaseline(y, 10);
    const double tail = muIntegral(x, y, x[y.size() - n - 1], baseline, 5.0);
    const double total = muIntegral(x, y, 0, baseline, 5.0);
    return tail / total;
}

// Scales the value so that the wanted digits stand before the decimal point, rounds, and scales
// back. For 0.012346 and four digits the scale is 100000, giving 1234.6, then 1235, then 0.01235.
// Zero returns early because it has no logarithm.
double roundToSignificant(double v, int digits)
{
    if (v == 0)
        return 0;
    const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
    return std::round(v * scale) / scale;
}

// The optical channels: those whose name does not mark a fluorescence channel.
std::vector<size_t> opticalChannels(InstrumentSimulator& sim, int channels)
{
    // The choice rests on targetRho(): a channel for which the target has no reflectance is left
    // out. The result holds indices from 0.
    std::vector<size_t> out;
    for (int c = 0; c < channels; ++c)
        if (sim.targetRho(c) > 0)
            out.push_back(static_cast<size_t>(c));
    return out;
}

}  // namespace

// Integrates the response numerically along the oblique path and expects 1. The Mu run below
// depends on this: with a response of unit area, the integral of a measured curve reflects only
// the channel's scale and the target's reflectance.
TEST(SimBench, TheResponseIsOneOverTheObliqueDistanceAndNothingBeforeTheFirstValidRange)
{
    for (Model m : {Model::Brillon6, Model::Brillon4, Model::Merlin}) {
        SCOPED_TRACE(modelName(m));
        const double b = InstrumentSimulator::opticsSeparation(m);
        double integral = 0, peak = 0, peakAt = 0;
        // A step of 0.0005 cm keeps the trapezoid error well inside the 1e-4 allowed for the
        // integral, and starting one step out keeps clear of x = 0.
        const double h = 0.0005;
        for (double x = h; x < 40; x += h) {
            const double y0 = InstrumentSimulator::targetResponse(m, x), y1 = InstrumentSimulator::targetResponse(m, x + h);
            const double mid = x + h / 2;
            // The square root equals the 1 / cos(atan(b / 2x)) of muIntegral(), here taken at the
            // middle of the step.
            integral += (y0 + y1) / 2 * h * std::sqrt(1 + b * b / (4 * mid * mid));
            if (y0 > peak)
                peak = y0, peakAt = x;
        }
        EXPECT_NEAR(integral, 1.0, 1e-4);
        // Both distances lie before the first valid range, so the response has to be exactly zero
        // and not merely small.
        EXPECT_EQ(InstrumentSimulator::targetResponse(m, 2.7), 0.0);
        EXPECT_EQ(InstrumentSimulator::targetResponse(m, 3.5), 0.0);
        EXPECT_GT(peakAt, 4.0);
        EXPECT_LT(peakAt, 5.5);
        EXPECT_LT(InstrumentSimulator::targetResponse(m, 10.0), 1e-3 * peak);
    }
    EXPECT_DOUBLE_EQ(InstrumentSimulator::opticsSeparation(Model::Brillon2), 4.81);
    EXPECT_DOUBLE_EQ(InstrumentSimulator::opticsSeparation(Model::Brillon4), 3.64);
    EXPECT_DOUBLE_EQ(InstrumentSimulator::opticsSeparation(Model::Osprey), 4.83);
}

TEST(SimBench, CoveredEachChannelReadsItsDarkOffsetAtEveryGain)
{
    for (Model m : {Model::Brillon6, Model::Brillon2, Model::Merlin}) {
        SCOPED_TRACE(modelName(m));
        Bench bench(m);
        InstrumentSimulator& sim = bench.sim();
        // Excitation is switched off so that no fluorescence rise can be added to the dark level
        // being measured.
        if (m == Model::Brillon6)
            bench.send("fl,0");
        sim.coverOptics(true);
        EXPECT_TRUE(sim.opticsCovered());
        for (int g = 1; g <= 5; ++g) {
            SCOPED_TRACE(g);
            bench.setGain(g);
            // A single reading may stray by several counts. The mean of 24 is steady enough for
            // the tolerance of 0.75 below.
            const auto rs = bench.samples(24);
            for (int c = 0; c < bench.channels(); ++c) {
                SCOPED_TRACE(c);
                const auto i = static_cast<size_t>(c);
                const double dark = sim.darkLevel(c, g);
                // What the dark-offset run stores: the mean signal less the mean signal offset.
                const double measured = meanOf(rs, [i](const Reading& r) { return r.sig[i] - r.sigOff[i]; });
                EXPECT_NEAR(measured, dark, 0.75);
                // Compared exactly, because the signal offset carries no noise, unlike the signal
                // itself.
                EXPECT_EQ(meanOf(rs, [i](const Reading& r) { return r.sigOff[i]; }), sim.signalOffset());
                EXPECT_EQ(meanOf(rs, [i](const Reading& r) { return r.gain[i]; }), g);
                // Noise of about a count on either side, never a fixed reading.
                double lo = 1e9, hi = -1e9;
                for (const Reading& r : rs)
                    lo = std::min(lo, r.sig[i] - r.sigOff[i]), hi = std::max(hi, r.sig[i] - r.sigOff[i]);
                EXPECT_LT(lo, dark);
                EXPECT_GT(hi, dark);
                EXPECT_LE(hi - lo, 10);
            }
        }
    }
    Bench bench(Model::Brillon6);
    EXPECT_EQ(bench.sim().signalOffset(), 40);
    // The accessor takes a channel from 0 and a gain code from 1, while the calibration's table
    // counts both from 0: gain 4 is entry 3.
    EXPECT_EQ(bench.sim().darkLevel(2, 4), bench.sim().calibration().sensor().channels[2].dark[3]);
    Bench merlin(Model::Merlin);
    EXPECT_EQ(merlin.sim().signalOffset(), 0);
    EXPECT_EQ(merlin.sim().darkLevel(0, 5), merlin.sim().calibration().combinedView().dark[4]);
}

TEST(SimBench, ExcitationRaisesOnlyTheExcitingChannelsCoveredSignal)
{
    Bench plain(Model::Brillon6);
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(plain.sim().excitesFluorescence(c)) << "the built-in calibration links no channels";

    // Channel 1 excites channel 2's receiver (standing for channel 8), channel 3 excites channel
    // 4's (standing for channel 7).
    Bench bench(Model::Brillon6, 100, true);
    InstrumentSimulator& sim = bench.sim();
    const auto& links = sim.calibration().sensor().channels;
    // The array is indexed from 0, but chEx and chRep hold channel numbers from 1. Entry 1 is
    // therefore channel 2, excited by channel 1 and standing for channel 8, and entry 7 is channel
    // 8, which points back to channel 2.
    EXPECT_EQ(links[1].chEx, 1);
    EXPECT_EQ(links[1].chRep, 8);
    EXPECT_EQ(links[7].chEx, 2);
    EXPECT_EQ(links[6].chEx, 4);
    EXPECT_EQ(sim.storedCalibration().sensor().channels[3].chRep, 7) << "kept through a reset";
    // Uses ask() because the listing itself is checked, whereas send() would discard it.
    const std::string listing = bench.ask("CCF,2");
    EXPECT_NE(listing.find("' ChEx: 1\r\n' ChRep: 8\r\n"), std::string::npos) << listing;
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(sim.excitesFluorescence(c), c == 0 || c == 2) << c;
    EXPECT_EQ(sim.fluorescenceRise(1, 3), 0);
    EXPECT_GT(sim.fluorescenceRise(0, 3), 20);
    EXPECT_NE(sim.fluorescenceRise(0, 3), sim.fluorescenceRise(0, 5)) << "the rise depends on the gain";

    sim.coverOptics(true);
    struct Case {
        const char* excitation;
        bool first, third;  // channels 1 and 3 (from 1) raised
    };
    // The commands build on one another, so their order matters. "fl,1" raises both channels,
    // "fl532,0" then takes away channel 1, "fl470,0" takes away channel 3, and "fl532,1" brings
    // back channel 1 alone. The leading "fl,0" gives the second gain the same starting point as
    // the first.
    for (int g : {3, 5}) {
        bench.setGain(g);
        for (const Case& k : {Case{"fl,0", false, false}, Case{"fl,1", true, true}, Case{"fl532,0", false, true},
                              Case{"fl470,0", false, false}, Case{"fl532,1", true, false}}) {
            SCOPED_TRACE(std::string(k.excitation) + " at gain " + std::to_string(g));
            bench.send(k.excitation);
            const auto rs = bench.samples(24);
            for (int c = 0; c < 8; ++c) {
                const auto i = static_cast<size_t>(c);
                const bool raised = (c == 0 && k.first) || (c == 2 && k.third);
                // The rise comes on top of the dark level, and only for the two exciting channels.
                // The other six have to stay at their dark level in each case.
                const double expected = sim.darkLevel(c, g) + (raised ? sim.fluorescenceRise(c, g) : 0);
                EXPECT_NEAR(meanOf(rs, [i](const Reading& r) { return r.sig[i] - r.sigOff[i]; }), expected, 0.75) << c;
            }
        }
    }
}

TEST(SimBench, StreamedRecordsFollowTheCover)
{
    // A sensor streaming its 54-field lines and a combined instrument its "*A" records.
    for (Model m : {Model::Brillon4, Model::Merlin}) {
        SCOPED_TRACE(modelName(m));
        SimConfig cfg;
        cfg.model = m;
        cfg.speed = 100;
        cfg.sensorRecord = SensorRecord::Comma53;
        // With both kinds of extra record switched off, the stream carries data records alone.
        cfg.housekeepingEvery = 0;
        cfg.auxEvery = 0;
        InstrumentSimulator sim(cfg);
        ASSERT_TRUE(sim.open());
        Line line(sim);
        line.write(m == Model::Merlin ? "gain3\r" : "again,0,0\rgain,0,3\r");
        // Covered before START is sent, so that the very first streamed record is already dark.
        sim.coverOptics(true);
        line.write("START\r");
        // At a speed of 100 these 120 ms are about 12 instrument seconds. Asking for only three
        // records leaves room for a slow machine.
        const std::string text = line.readFor(120);
        int records = 0;
        std::stringstream in(text);
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            if (m == Model::Merlin && l.rfind("*A", 0) == 0) {
                // In the "*A" record the signal is four hexadecimal digits from position 12, and
                // the gain code is the character right after them.
                const int sig = std::stoi(l.substr(12, 4), nullptr, 16);
                EXPECT_NEAR(sig, sim.darkLevel(0, 3), 6) << l;
                EXPECT_EQ(l[16], '3') << l;
                ++records;
            } else if (m != Model::Merlin && std::count(l.begin(), l.end(), ',') == 53) {
                // Exactly 53 commas mark a 54-field line. Single readings are compared here
                // instead of means, hence the wider tolerance of 6.
                const auto f = fields(l);
                for (size_t c = 0; c < 4; ++c)
                    EXPECT_NEAR(f[1 + 4 * c] - f[2 + 4 * c], sim.darkLevel(static_cast<int>(c), 3), 6) << l;
                ++records;
            }
        }
        EXPECT_GE(records, 3) << text;
    }
}

TEST(SimBench, TheTargetGivesTheCalibrationsGainRatios)
{
    for (Model m : {Model::Brillon6, Model::Merlin}) {
        SCOPED_TRACE(modelName(m));
        Bench bench(m);
        InstrumentSimulator& sim = bench.sim();
        // A ratio belongs to a gain code and the next one up, so the highest code, 5, has none and
        // gives 0.
        EXPECT_DOUBLE_EQ(sim.gainRatio(0, 1), 3.16);
        EXPECT_NEAR(sim.gainRatio(0, 2), 10 / 3.16, 1e-6);
        EXPECT_EQ(sim.gainRatio(0, 5), 0);
        const auto optical = opticalChannels(sim, bench.channels());
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE(step);
            // Out past the peak, where channel 1 reads about 15000 above dark at the higher gain.
            double x = 4.7;
            // Moves out from near the peak until channel 1 drops to 15000 counts at the higher
            // gain. Closer in, the signal could reach the detector's ceiling, and a clipped
            // reading would make the ratio too small.
            while (sim.targetCounts(0, step + 1, x) > 15000)
                x += 0.001;
            sim.setTargetDistance(x);
            EXPECT_EQ(sim.optics(), Optics::Target);
            bench.setGain(step + 1);
            // Both gains are sampled at the same distance, so the target's response cancels out of
            // the quotient and the gain ratio alone remains.
            const auto high = bench.samples(20);
            bench.setGain(step);
            const auto low = bench.samples(20);
            for (size_t c : optical) {
                SCOPED_TRACE(c);
                const int ch = static_cast<int>(c);
                // Dark-corrected, as the ratio is formed once dark offsets are known.
                const double hi = meanOf(high, [&](const Reading& r) {
                    // The dark level differs from gain to gain and is not amplified signal. Left
                    // in, it would shift the quotient, most of all at the lower gain.
                    return (r.sig[c] - r.sigOff[c] - sim.darkLevel(ch, step + 1)) / r.ref[c];
                });
                const double lo = meanOf(low, [&](const Reading& r) {
                    return (r.sig[c] - r.sigOff[c] - sim.darkLevel(ch, step)) / r.ref[c];
                });
                EXPECT_NEAR(hi / lo, sim.gainRatio(ch, step), 0.005 * sim.gainRatio(ch, step));
                EXPECT_GT(meanOf(high, [c](const Reading& r) { return r.sig[c]; }), 10000);
            }
        }
    }
}

TEST(SimBench, UncoveredNoSensorChannelReadsBelowAHundredRawCountsFromGainTwoUp)
{
    // The workbench takes a sensor's raw count below 100 as no signal at all; with the target at
    // the face or far out the room's light keeps every optical channel above that.
    Bench bench(Model::Brillon6);
    InstrumentSimulator& sim = bench.sim();
    const auto optical = opticalChannels(sim, bench.channels());
    for (int g : {2, 5}) {
        bench.setGain(g);
        // The first three distances lie before the response begins and the last two far beyond its
        // peak, so hardly more than the room's light is left to hold up the count.
        for (double x : {0.0, 2.0, 3.5, 12.0, 30.0}) {
            SCOPED_TRACE(std::to_string(g) + " at " + std::to_string(x) + " cm");
            sim.setTargetDistance(x);
            for (const Reading& r : bench.samples(8))
                for (size_t c : optical)
                    EXPECT_GE(r.sig[c], 100) << c;
        }
    }
}

TEST(SimBench, OneBrightChannelPassesTwentyNineThousandAtGainTwoAndTheCeilingHolds)
{
    for (Model m : {Model::Brillon6, Model::Merlin}) {
        SCOPED_TRACE(modelName(m));
        Bench bench(m);
        InstrumentSimulator& sim = bench.sim();
        const int bright = m == Model::Merlin ? 0 : 2;
        const auto optical = opticalChannels(sim, bench.channels());
        // Steps the target through the range around the peak and keeps each channel's highest raw
        // count. It leaves the instrument at the gain it was given. Channels that are not optical
        // stay at 0.
        auto peakRaw = [&](int gain) {
            bench.setGain(gain);
            std::vector<double> peak(8, 0.0);
            for (double x = 4.3; x < 5.2; x += 0.1) {
                sim.setTargetDistance(x);
                const Reading r = bench.sample();
                for (size_t c : optical)
                    peak[c] = std::max(peak[c], r.sig[c]);
            }
            return peak;
        };
        const double rho = sim.targetRho(bright);
        for (size_t c : optical)
            EXPECT_LT(peakRaw(2)[c], 29000) << c;
        // No factor is given, so the default doubling applies, as the reflectance check below
        // confirms.
        sim.setBrightChannel(bright);
        EXPECT_EQ(sim.brightChannel(), bright);
        EXPECT_DOUBLE_EQ(sim.targetRho(bright), 2 * rho) << "the brighter channel sees a brighter target";
        const auto atTwo = peakRaw(2);
        const auto atOne = peakRaw(1);
        for (size_t c : optical) {
            SCOPED_TRACE(c);
            // Compares two truth values: the bright channel has to pass 29000 and every other one
            // has to stay at or below it.
            EXPECT_EQ(atTwo[c] > 29000, static_cast<int>(c) == bright);
            EXPECT_LT(atOne[c], 29000);
            EXPECT_GT(atOne[c], 5000);
        }
        // At the highest gain every channel stops at the detector's ceiling.
        const auto atFive = peakRaw(5);
        for (size_t c : optical)
            EXPECT_EQ(atFive[c], InstrumentSimulator::kDetectorCeiling) << c;
    }
}

TEST(SimBench, ThePeakSeekWithTheTargetSweptAwayEndsTheBrightChannelAtGainOne)
{
    // The workbench's seek at gain 2 while the target moves steadily away from 3 cm: a channel
    // whose raw counts pass 29000 takes gain 1, one whose signal falls 15 % below a peak above
    // 500 keeps gain 2.
    // The instrument's clock runs on while the test reads a reply and asks again, so a slower
    // pace keeps a busy machine from thinning the samples the seek sees.
    Bench bench(Model::Brillon6, 4);
    InstrumentSimulator& sim = bench.sim();
    sim.setBrightChannel(4);
    bench.setGain(2);
    const auto optical = opticalChannels(sim, bench.channels());
    sim.setTargetDistance(3.0);
    sim.moveTarget(0.5);  // cm per instrument second: 2 cm a second at four times the pace
    EXPECT_DOUBLE_EQ(sim.targetSpeed(), 0.5);
    // Starts far below any signal so that the first sample always becomes the peak.
    std::vector<double> peak(8, -1000);
    std::vector<int> gain(8, 2);
    std::vector<bool> done(8, false);
    int samples = 0;
    // Runs until each optical channel has settled. The limit of 3000 samples lets the test end
    // with a failure if one never does.
    while (std::any_of(optical.begin(), optical.end(), [&](size_t c) { return !done[c]; }) && samples < 3000) {
        const Reading r = bench.sample();
        ++samples;
        for (size_t c : optical) {
            if (done[c])
                continue;
            // The fall from the peak is judged on the signal less its offset, while the limits of
            // 29000 and 100 apply to the raw count.
            const double s = r.sig[c] - r.sigOff[c];
            peak[c] = std::max(peak[c], s);
            // A raw count under 100 after a peak above 5000 is also treated as too strong a signal
            // and leads to gain 1.
            if (r.sig[c] > 29000 || (r.sig[c] < 100 && peak[c] > 5000)) {
                gain[c] = 1;
                done[c] = true;
            } else if (s < 0.85 * peak[c] && peak[c] > 500) {
                done[c] = true;
            }
        }
    }
    const double reached = sim.targetDistance();
    for (size_t c : optical) {
        EXPECT_TRUE(done[c]) << c;
        EXPECT_EQ(gain[c], c == 4 ? 1 : 2) << c;
    }
    EXPECT_GT(reached, 4.7) << "past the peak";
    EXPECT_LT(reached, 10.0);
    EXPECT_GT(samples, 20) << "the seek saw the curve rise and fall: " << samples;
}

TEST(SimBench, MovingTheTargetFollowsTheInstrumentsClockAndStopsAtTheFace)
{
    Bench bench(Model::Merlin, 100);
    InstrumentSimulator& sim = bench.sim();
    EXPECT_EQ(sim.optics(), Optics::Water);
    sim.setTargetDistance(2.0);
    // Taken before the movement starts, while the end is taken after the distance is read. The
    // real travel time lies inside this span, so the upper bound holds however slowly the machine
    // runs.
    const auto before = std::chrono::steady_clock::now();
    sim.moveTarget(1.0);
    sim.runFor(30);
    const double d = sim.targetDistance();
    const double upper = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() * 100;
    EXPECT_GE(d, 2.0 + 3.0);  // at least 30 ms, 3 instrument seconds
    EXPECT_LE(d, 2.0 + upper);
    // At this speed 20 ms would carry the target about 2000 cm inwards, so the result shows that
    // the distance stops at 0.
    sim.moveTarget(-1000);
    sim.runFor(20);
    EXPECT_EQ(sim.targetDistance(), 0.0);
    const double atFace = sim.targetCounts(0, sim.gainCode(0), 0);
    EXPECT_EQ(atFace, sim.targetCounts(0, sim.gainCode(0), 30)) << "at the face as far out: the room's light alone";
    EXPECT_GT(atFace, 0);
    EXPECT_LT(atFace, 0.002 * sim.targetCounts(0, sim.gainCode(0), 4.7));
    EXPECT_NEAR(bench.sample().sig[0] - sim.darkLevel(0, sim.gainCode(0)), atFace, 8) << "nothing seen at the face";

    // The cover comes off to the target again; without a target the water is back.
    sim.setTargetDistance(4.7);
    // Covering does not forget what lay underneath: the target comes back at the same distance.
    // Once it has been removed, uncovering shows the water.
    sim.coverOptics(true);
    sim.coverOptics(false);
    EXPECT_EQ(sim.optics(), Optics::Target);
    EXPECT_DOUBLE_EQ(sim.targetDistance(), 4.7);
    sim.removeTarget();
    sim.coverOptics(true);
    sim.coverOptics(false);
    EXPECT_EQ(sim.optics(), Optics::Water);
}

// One run of the Mu test. The name becomes the end of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct MuCase {
    const char* name;
    Model model;
    int gain;
};

class SimMuRun : public ::testing::TestWithParam<MuCase> {};

// Repeats the workbench's Mu run: step the target outwards, watch the curves flatten, integrate
// them and divide the reflectance by the result. The simulator's own Mu is used only for the final
// comparison, so the arithmetic above is checked against it independently.
TEST_P(SimMuRun, SteppedOutwardsItGivesBackTheCalibrationsMu)
{
    const MuCase& k = GetParam();
    Bench bench(k.model);
    InstrumentSimulator& sim = bench.sim();
    bench.setGain(k.gain);
    const auto optical = opticalChannels(sim, bench.channels());
    const double b = InstrumentSimulator::opticsSeparation(k.model);
    const double step = 1.27;                        // mm
    const size_t tailPoints = 39;                    // 50 / 1.27, rounded
    std::vector<double> x;
    std::vector<std::vector<double>> y(8);
    double temperatureSum = 0;
    bool completeSeen = false;
    double completeAt = 0;
    // Distances are in centimetres, so the 1.27 mm step becomes 0.127. The loop takes 126 samples,
    // the last near 15.9 cm.
    for (double cm = 0; cm < 16.0; cm += step / 10) {
        sim.setTargetDistance(cm);
        const Reading r = bench.sample();
        for (size_t c : optical) {
            EXPECT_EQ(r.gain[c], k.gain);
            EXPECT_LT(r.sig[c], 29000) << "no channel saturates at its Mu gain";
            y[c].push_back(r.normalised(c));
        }
        // Added after the channels' values but before tailSlope() is called, which needs x and y
        // to be of equal length.
        x.push_back(cm);
        temperatureSum += r.temperature;
        double worst = 0;
        for (size_t c : optical)
            worst = std::max(worst, tailSlope(x, y[c], tailPoints));
        // The run is complete once it is past 15 cm and even the worst channel has less than a
        // thousandth of its integral in the last 39 steps, about 5 cm. Only the first such point
        // is kept.
        if (!completeSeen && cm > 15 && worst < 0.001)
            completeSeen = true, completeAt = cm;
        // At 8 cm the 39-step tail reaches back to about 3 cm and still contains the peak, so the
        // flatness test must not pass yet.
        if (cm > 8 && cm < 8.2) {
            EXPECT_GT(worst, 0.001) << "not flat yet at 8 cm";
        }
    }
    EXPECT_TRUE(completeSeen) << "the curves flatten before the run passes 15 cm";
    EXPECT_LT(completeAt, 15.3);
    EXPECT_NEAR(temperatureSum / static_cast<double>(x.size()), sim.benchTemperature(), 0.05);
    for (size_t c : optical) {
        SCOPED_TRACE(c);
        const int ch = static_cast<int>(c);
        // The baseline uses windows of 20 points here, against 10 in tailSlope(), and the integral
        // starts at 2.5 cm with the model's own optics separation in place of the fixed 5.0.
        const double baseline = muBaseline(y[c], 20);
        const double integral = muIntegral(x, y[c], 2.5, baseline, b);
        const double rho = sim.targetRho(ch);
        ASSERT_GT(rho, 0);
        // The integral was summed over centimetres, and the division by 100 turns it into metres.
        // The reflectance divided by pi times that integral is Mu, rounded to four significant
        // digits.
        const double mu = roundToSignificant(rho / (integral * 3.1416 / 100), 4);
        const double expected = sim.muAtGainCode(ch, k.gain);
        EXPECT_NEAR(mu, expected, 0.01 * expected) << "Mu " << mu << " against " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SimMuRun,
                         ::testing::Values(MuCase{"Brillon6_Gain2", Model::Brillon6, 2},
                                           MuCase{"Brillon4_Gain2", Model::Brillon4, 2},
                                           MuCase{"Brillon2_Gain1", Model::Brillon2, 1},
                                           MuCase{"Merlin_Gain2", Model::Merlin, 2},
                                           MuCase{"Merlin_Gain1", Model::Merlin, 1}),
                         [](const ::testing::TestParamInfo<MuCase>& i) { return std::string(i.param.name); });

TEST(SimBench, ControlCommandsMoveTheTargetAndCoverTheOptics)
{
    test::SimChild child({"--type", "Brillon-4", "--control"});
    ASSERT_FALSE(child.device().empty()) << "the device path";
    // The application's side of the line held open, as a connected program holds it.
    const int line = child.openLine();
    ASSERT_GE(line, 0) << child.device();
    // Finds a name in the status line and returns the word after it. Blanks are put around the
    // name so that only whole words match, and one in front of the line so that its first name is
    // found too. A missing name gives a text that fails the comparison visibly.
    auto field = [](const std::string& status, const std::string& name) {
        const size_t at = (" " + status).find(" " + name + " ");
        if (at == std::string::npos)
            return "(no " + name + ")";
        const size_t from = at + name.size() + 1;
        return status.substr(from, status.find(' ', from) - from);
    };
    // Sends the commands and "status" in one write. They run in order, and of the commands used
    // here only "status" writes to standard output, so the next line read shows their combined
    // effect.
    auto status = [&](const std::string& commands) {
        EXPECT_TRUE(child.control(commands + "status\n"));
        return child.readLine();
    };

    std::string s = status("");
    EXPECT_EQ(field(s, "optics"), "water") << s;
    EXPECT_EQ(field(s, "bright"), "-") << s;
    const std::string rho = field(s, "rho");
    // Three commas separate four values, one for each channel of this model.
    EXPECT_EQ(std::count(rho.begin(), rho.end(), ','), 3) << "one reflectance factor per optical channel: " << s;

    s = status("cover\n");
    EXPECT_EQ(field(s, "optics"), "covered") << s;
    s = status("target 4.7\nbright 2\n");
    EXPECT_EQ(field(s, "optics"), "target") << s;
    EXPECT_EQ(field(s, "distance"), "4.7") << s;
    EXPECT_EQ(field(s, "speed"), "0") << s;
    EXPECT_EQ(field(s, "bright"), "2") << s;
    const std::string brighter = field(s, "rho");
    EXPECT_NE(brighter, rho) << "channel 2 sees its target twice as bright";
    // The text up to the first comma is channel 1's factor, which must not change when channel 2
    // is made brighter.
    EXPECT_EQ(brighter.substr(0, brighter.find(',')), rho.substr(0, rho.find(','))) << "channel 1 as before";
    // At normal speed the target would travel 20 cm in the 20 ms slept below, far more than the
    // 4.7 cm it has, so it must have reached the face.
    s = status("target-speed -1000\n");
    EXPECT_EQ(field(s, "speed"), "-1000") << s;
    ::usleep(20000);
    s = status("");
    EXPECT_EQ(field(s, "distance"), "0") << "stopped at the sensor face: " << s;
    s = status("bright 0\ntarget-off\n");
    EXPECT_EQ(field(s, "optics"), "water") << s;
    EXPECT_EQ(field(s, "bright"), "-") << s;
    EXPECT_EQ(field(s, "rho"), rho) << s;

    // Sends "quit" and collects the child's status, which has to be a normal exit with 0. The line
    // is closed only afterwards, so the child never sees its other end disappear.
    const int code = child.end();
    EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << code;
    ::close(line);
}
