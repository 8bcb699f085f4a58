// A simulated instrument on the master side of a pseudo-terminal.
//
// The application opens the slave device like any serial port. The simulator runs in the
// caller's thread: pump() waits (with poll) for input or for the next due action and handles it,
// so a test interleaves its own reads and writes on the slave with calls to pump().
#pragma once

#include "SimCalibration.h"
#include "SimTypes.h"
#include "WaterColumn.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace qmsim {

struct SensorSample;

enum class SensorRecord { D, T, V, Comma53 };

struct SimConfig {
    Model model = Model::Brillon6;
    std::string serial;     // default depends on the model
    std::string firmware;   // default depends on the family
    std::string label = "Simulated";
    std::string config;     // configuration text of the identification ("T0": no shutter)
    int baud = 19200;
    std::string calFile;    // empty: the built-in calibration
    double period = 1.0;    // instrument seconds between records
    double startDelay = 0;  // instrument seconds between START and the first record
    double speed = 1.0;     // instrument seconds per real second (periods, delays, the cast profile)
    bool echo = true;       // echo each received character (carriage return echoed as CR LF)
    bool bareId = false;    // combined instruments answer ID with the bare serial line
    bool checkBaud = true;  // garble everything when the port's rate differs from the instrument's
    bool checksumIncludesLead = false;
    SensorRecord sensorRecord = SensorRecord::D;
    int housekeepingEvery = 10;  // sensors: one "*H" after this many records (0: never)
    int auxEvery = 10;           // combined instruments: one "*I" after this many records (0: never)
    bool hexFormat = true;       // combined instruments: DATAFORMAT H (else decimal lines)
    bool harrierLongLines = true;
    double maxDepth = 60;
    double profilePeriod = 240;
    int wakeDelayMs = 100;       // real milliseconds an instrument takes to wake
    int xmodemRetryMs = 3000;    // real milliseconds between "C" requests while waiting for a block
    int xmodemFirstCDelayMs = 150;
    int downloadIntervalMs = 2;  // real milliseconds between records of a cast download (when not at line pace)
    // A cast download goes at the line's own pace: each record follows the one before after the
    // time its characters take on the wire at the instrument's baud rate (10 bits a character).
    bool downloadAtLinePace = true;
    int casts = 3;               // casts in memory at power-up
    int castRecords = 20;        // records per cast
    unsigned seed = 1;
    // A Brillon-6 whose fluorescence channels share receivers: channel 2 (from 1) receives for
    // channel 8 and is excited by channel 1, channel 4 receives for channel 7 and is excited by
    // channel 3; channels 7 and 8 are virtual. The calibration's links say so ("ChEx", "ChRep").
    bool linkedFluorescence = false;
};

struct Faults {
    int badChecksum = 0;          // the next N "*" records carry a wrong checksum
    int partialLine = 0;          // the next N records are cut short and lose their line end
    bool silent = false;          // nothing is answered or sent; input is dropped
    int xmodemNak = 0;            // refuse the next N image blocks received
    int xmodemCorrupt = 0;        // send the next N image blocks with a wrong CRC
    bool echoWithC = false;       // LOADCFG: echo and the first "C" in one write
    int closeAfterRecords = -1;   // close the line after this many more records (0: at the next)
    bool notSaved = false;        // answer "Data not saved" after a received image
    int castEndsAfter = -1;       // the next cast download ends (marker and all) after N records
};

enum class SimState { Stopped, Starting, Sampling, Sleeping, Waking, Downloading, SendingImage, ReceivingImage, Closed };

// What the optics of a sensor or a combined instrument look at: the simulated water column, a
// cover over the optics on the bench, or the calibration target on the bench. The Harrier-2
// has no such optics and always reads the water.
enum class Optics { Water, Covered, Target };

class InstrumentSimulator {
public:
    explicit InstrumentSimulator(SimConfig config = {});
    ~InstrumentSimulator();
    InstrumentSimulator(const InstrumentSimulator&) = delete;
    InstrumentSimulator& operator=(const InstrumentSimulator&) = delete;

    // Opens the pseudo-terminal. The calibration file (if any) is read here.
    bool open(std::string* error = nullptr);
    // A symbolic link to the slave device, replaced if it exists; removed again on close.
    bool makeLink(const std::string& path, std::string* error = nullptr);
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    bool isOpen() const { return master_ >= 0; }

    // Waits at most maxWaitMs for input or a due action, and handles what is there.
    void pump(int maxWaitMs);
    void runFor(int ms);
    // Pumps until done() holds or timeoutMs passes; returns done().
    bool runUntil(const std::function<bool()>& done, int timeoutMs);

    // Scripting.
    void sendRaw(const std::string& bytes);  // straight to the line, as the instrument
    void sendLine(const std::string& line);  // with CR LF
    void injectGarbage(size_t count);
    void closeLine();                        // the line goes away (master closed)
    void resetByBreak();                     // what a held break does: restart, stored calibration
    Faults& faults() { return faults_; }

    // What happened.
    const std::string& received() const { return received_; }  // every byte from the application
    const std::string& sent() const { return sent_; }          // every byte to the application
    // Bytes the application's side could not take, its receive buffer full: an instrument does
    // not wait for the computer, so they are lost there, as on a real line.
    std::size_t bytesLost() const { return bytesLost_; }
    const std::vector<std::string>& commands() const { return commands_; }
    void clearLog();
    SimState state() const { return state_; }
    int recordsSent() const { return recordsSent_; }
    // Records sent as answers to sample requests, apart from the stream's.
    int sampleRepliesSent() const { return sampleRepliesSent_; }
    int baud() const { return baud_; }
    const SimConfig& config() const { return cfg_; }
    // The real milliseconds between "C" requests for an image block from now on.
    void setXmodemRetryMs(int ms) { cfg_.xmodemRetryMs = ms; }
    // How many "C" requests the image being received has been asked with so far.
    int imageRequests() const { return cRequests_; }
    InstrumentCalibration& calibration() { return working_; }
    InstrumentCalibration& storedCalibration() { return stored_; }
    std::int64_t instrumentTime() const;  // seconds since 1970 by the instrument's clock
    double samplePeriod() const { return period_; }
    // The settings the calibration workbench changes and puts back. Channels count from 0.
    int gainCode(int channel) const;        // fixed gain code 1-5 ("gain,n,g", "gainN")
    bool autoGain(int channel) const;       // the instrument picks the gain itself ("again,n,1", "gain0")
    bool autoMode() const { return autoMode_; }        // "am,1"
    int channelMode(int channel) const;     // measuring mode ("mode,n,m")
    int fluorescenceMode(int which) const;  // excitation of fluorescence channel 0 or 1 ("fl…")
    bool powered() const { return powered_; }          // "POWER,1": an empty line asks for a record
    bool decimalFormat() const { return !cfg_.hexFormat; }
    // One line for the control command "status": state, records, rate, period, then the gain
    // codes, automatic gain and modes of the model's channels, the fluorescence modes (Brillon-6),
    // power and data format (combined instruments), then the bench: optics (water, covered,
    // target), the target's distance and speed, the bright channel and the target's reflectance
    // factor per optical channel; "-" where the model has none.
    std::string statusText() const;

    // The bench. Covered, each channel's signal less the signal offset it sends is its
    // calibration's dark offset at the gain code it samples at, plus symmetric noise of about a
    // count; with the excitation on ("fl,1") an exciting channel reads fluorescenceRise() more.
    // Uncovered on the bench, each optical channel sees the calibration target: a response curve
    // of distance scaled by the gain of its gain code, ending at the detector's ceiling.
    // Distances are in cm from the sensor face, speeds in cm per instrument second.
    void coverOptics(bool covered);           // covered / back to the target (or the water)
    bool opticsCovered() const { return optics_ == Optics::Covered; }
    Optics optics() const { return optics_; }
    void setTargetDistance(double cm);        // the target held still at cm (uncovers the optics)
    void moveTarget(double cmPerSecond);      // steadily from where it is; negative: toward the face
    void removeTarget();                      // back into the water
    double targetDistance() const;            // where the target is now (never below 0)
    double targetSpeed() const { return targetSpeed_; }
    // One optical channel (from 0; -1 none) sees the target `factor` times as bright: at the
    // default factor its raw counts pass 29000 at gain code 2 near the peak, not at gain code 1.
    void setBrightChannel(int channel, double factor = 2.0);
    int brightChannel() const { return brightChannel_; }

    // What a correct calibration run measures, from the simulator's own calibration. Channels
    // count from 0, gain codes and steps from 1.
    static constexpr int kDetectorCeiling = 32767;    // raw signal counts on the bench
    static constexpr double kTargetPeakCounts = 20000; // design peak above dark at gain code 2
    int signalOffset() const;                          // the signal offset the records carry
    int darkLevel(int channel, int gainCode) const;    // the calibration's dark offset
    // What "fl,1" adds to an exciting channel's covered signal (0 for one that excites nothing).
    int fluorescenceRise(int channel, int gainCode) const;
    bool excitesFluorescence(int channel) const;       // the calibration links it to a shared receiver
    double gainRatio(int channel, int step) const;     // gain(step + 1) / gain(step), steps 1-4
    // The target's reflectance factor as a channel sees it (what the Rho column must read) and
    // the Mu that a run at a gain code gives back with it: the calibration's Mu over that code's gain.
    double targetRho(int channel) const;
    double muAtGainCode(int channel, int gainCode) const;
    // Counts above dark a channel reads with the target at cm, before noise and the ceiling: the
    // target's and, a constant 0.15 % of its peak, the room's light.
    double targetCounts(int channel, int gainCode, double cm) const;
    double benchTemperature() const;                   // the calibration's temperature
    // The optics' source-detector separation in cm (4.81, 3.64 for the Brillon-4, 4.83 combined).
    static double opticsSeparation(Model m);
    // The target's response at cm, scaled so that its integral over distance, each point
    // weighted by the obliquity sqrt(1 + b^2 / (4 x^2)), is 1 (b the separation); 0 up to 3.5 cm.
    static double targetResponse(Model m, double cm);

    // Transcript: every command ("<< ") and every line sent (">> "), when set.
    void setTranscript(std::ostream* out) { transcript_ = out; }

    using Handler = std::function<void(InstrumentSimulator&, const std::string& command, const std::string& args)>;
    // Adds or replaces a command (matched on the word before the first comma or blank, any case).
    void setCommand(const std::string& word, Handler handler);

    struct Cast {
        int number;
        std::int64_t start;
        int records;
    };
    std::vector<Cast>& casts() { return casts_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::function<void()> action;
    };

    void installCommands();
    void handleInput(const std::string& bytes);
    void handleLine(std::string line);
    void handleXmodemReceive(const std::string& bytes);
    void handleXmodemSend(const std::string& bytes);
    void emit(const std::string& bytes);
    void toLine(const std::string& bytes);
    void say(const std::string& line) { emit(line + "\r\n"); }
    void flush();
    void after(int realMs, std::function<void()> action);
    void afterInstrument(double instrumentSeconds, std::function<void()> action);
    bool baudMatches() const;
    void runTimers();
    void emitRecord(bool fromDownload, std::int64_t stamp, bool sampleReply = false);
    // One record asked for with a sample request ("C", or an empty line to a powered combined
    // instrument): a single line in decimal form, with no housekeeping or auxiliary record after it.
    void emitSampleReply();
    // sensorDecimal: a sensor's 54-field decimal line, whichever record it streams.
    std::string buildRecord(std::int64_t stampUnix, int hundredths, double elapsed, bool& isStarRecord,
                            bool sensorDecimal = false);
    // The gain code a channel samples at: its fixed code, or under automatic gain the highest code
    // that keeps the expected counts (countsAtUnitGain times the code's gain) clear of saturation.
    int samplingGainCode(size_t channel, const std::array<double, 5>& gains, double countsAtUnitGain) const;
    // The equivalent volume scattering (1/(m sr)) a channel sees of the target at cm.
    double targetBeta(int channel, double cm) const;
    // The exciting channel's fluorescence excitation is on.
    bool excitationOn(int channel) const;
    // One sensor channel on the bench, covered or facing the target.
    void benchChannel(SensorSample& s, int channel, double temperature, double targetCm);
    std::string housekeepingOrAux(std::int64_t stampUnix, double elapsed);
    double elapsedInstrumentSeconds() const;
    void startSampling();
    void stopActivity();
    void sendImageBlock();
    void finishImageReceive(bool saved);
    void requestImageBlock();
    // The logged-cast memory: DIR, DOWNLOAD, CLEARLOG, DELCAST (CastMemorySim.cpp).
    void installCastMemoryCommands();
    void castDownloadStep();
    void endCastDownload();
    void sayIdentification();
    void sayTime();
    void saySampleParams(const std::string& which);
    bool setClock(const std::string& text);
    void changeBaud(int rate);
    bool hasShutter() const;
    void removeLink();

    SimConfig cfg_;
    InstrumentCalibration working_;
    InstrumentCalibration stored_;
    WaterColumn water_;
    std::mt19937 rng_;
    Faults faults_;

    int master_ = -1;
    int slave_ = -1;  // kept open so that the line survives the application closing its port
    std::string slavePath_;
    std::string linkPath_;
    std::string out_;  // bytes waiting to be written
    std::string lineBuf_;
    std::string received_, sent_;
    std::size_t bytesLost_ = 0;
    std::vector<std::string> commands_;
    std::ostream* transcript_ = nullptr;
    std::string transcriptPartial_;
    std::map<std::string, Handler> handlers_;

    SimState state_ = SimState::Stopped;
    Clock::time_point powerUp_;
    Clock::time_point nextRecord_;
    std::vector<Timer> timers_;
    std::int64_t clockOffset_ = 0;  // instrument clock minus the computer's, in seconds
    int baud_ = 19200;
    bool echo_ = true;
    int recordsSent_ = 0;
    int sampleRepliesSent_ = 0;
    int recordsSinceExtra_ = 0;
    std::uint64_t generation_ = 0;  // bumps on every state change so stale timers do nothing

    // Sampling settings the instrument keeps.
    double period_ = 1;
    double startDelay_ = 0;
    bool sleepWhenFull_ = true;
    bool autoStart_ = false;
    bool burstMode_ = false;
    int warmup_ = 0;
    int burstLength_ = 10;
    double burstCycle_ = 60;
    double totalDuration_ = 0;
    bool shutterEnabled_ = true, shutterAuto_ = true, shutterClockwise_ = true;
    double shutterCloseTime_ = 5;
    std::array<int, 2> flStatus_{1, 0};
    std::array<int, 8> gainCode_{1, 1, 1, 1, 1, 1, 1, 1};
    std::array<bool, 8> autoGain_{};
    bool autoMode_ = true;
    std::array<int, 8> mode_{1, 1, 1, 1, 1, 1, 1, 1};
    bool powered_ = false;  // combined instruments: a carriage return asks for one record
    bool logging_ = true;

    // The bench.
    Optics optics_ = Optics::Water;
    Optics uncovered_ = Optics::Water;  // what the optics see once the cover comes off
    double targetCm_ = 0;               // where the target was at targetSince_
    double targetSpeed_ = 0;            // cm per instrument second
    Clock::time_point targetSince_{};
    int brightChannel_ = -1;
    double brightFactor_ = 2.0;

    // Image exchange.
    std::string xbuf_;
    Clock::time_point xLastByte_;
    int xSendAttempts_ = 0;
    bool xWaitEotAck_ = false;
    int cRequests_ = 0;
    Image pendingImage_{};
    bool havePendingImage_ = false;
    bool xBlockSeen_ = false;

    // Erase prompt and cast download.
    bool erasePending_ = false;
    std::vector<Cast> casts_;
    int downloadCast_ = -1;
    int downloadIndex_ = 0;
    int downloadLimit_ = 0;             // records this download sends before its end marker
    Clock::time_point nextCastRecord_;  // when the next record of a paced download is due

    // What the instrument's line driver is still shifting out during a paced download. A record
    // leaves a few characters at a time at the line's own pace, so a reader can catch it half
    // way; whatever the instrument says meanwhile (an echo, "Stopped", the end marker) queues
    // behind it. A stop ends the download, not the record already on its way.
    std::string wire_;
    Clock::time_point wireDue_;         // when the next characters of wire_ cross the line
    void pushWire(Clock::time_point now);
};

}  // namespace qmsim
