// instrument-sim: plays one instrument on a pseudo-terminal until interrupted.
#include "InstrumentSimulator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace qmsim;

namespace {

// The signal handler and the "quit" command both end the run by setting this flag, which main's
// loop tests once per pass. The handler does nothing else, because a volatile sig_atomic_t is
// about all that a handler may portably write.
volatile std::sig_atomic_t gStop = 0;
// Held outside SimConfig because the value belongs to the simulator's Faults, which exist only
// once main has built the simulator. The default of -1 is passed on just as a given value is.
int gShortCast = -1;  // --short-cast: the first cast download ends after this many records
void onSignal(int) { gStop = 1; }

// The caller picks the stream: standard output for --help, standard error after a bad command
// line. The defaults quoted in the text are typed in by hand, so a changed default has to be
// changed here too.
void usage(std::ostream& out)
{
    out << "usage: instrument-sim --type TYPE [options]\n"
           "  --type TYPE            Brillon-6, Brillon-4, Brillon-2, Merlin, Osprey or Harrier-2\n"
           "  --serial TEXT          serial number (default per type, e.g. BR6-1234, MR040407)\n"
           "  --firmware TEXT        firmware version (default 1.82 / 2.10 / 1.05)\n"
           "  --label TEXT           label shown in the identification\n"
           "  --config TEXT          configuration text (a T not followed by 0 means a shutter)\n"
           "  --cal FILE             calibration file (.cal text, or a 128-byte image for Merlin/Osprey)\n"
           "  --baud N               rate the instrument listens at (default 19200)\n"
           "  --period S             seconds between records (default 1)\n"
           "  --start-delay S        seconds between START and the first record (default 0)\n"
           "  --speed X              instrument seconds per real second (default 1)\n"
           "  --record D|T|V|53      record format of the sensors (default D)\n"
           "  --decimal              combined instruments stream decimal lines instead of *A/*C\n"
           "  --short-lines          Harrier-2 streams 9-field lines instead of 16-field lines\n"
           "  --housekeeping N       sensors: one *H record after every N records (0 never; default 10)\n"
           "  --aux N                combined instruments: one *I record after every N (default 10)\n"
           "  --max-depth M          deepest point of the simulated cast (default 60)\n"
           "  --profile-period S     seconds for one descent and ascent (default 240)\n"
           "  --no-echo              do not echo received characters\n"
           "  --bare-id              Merlin/Osprey answer ID with the bare serial line\n"
           "  --ignore-baud          answer whatever rate the port is set to\n"
           "  --checksum-lead        checksums include the leading '*'\n"
           "  --casts N              casts in memory (default 3)\n"
           "  --cast-records N       records per cast (default 20)\n"
           "  --short-cast N         the first cast download ends after N records (end marker and all)\n"
           "  --download-interval MS cast downloads send a record every MS ms instead of at the line's pace\n"
           "  --linked-fluorescence  Brillon-6: channels 2 and 4 share their receivers with fluorescence\n"
           "                         channels 8 and 7, excited by channels 1 and 3\n"
           "  --link PATH            make PATH a symbolic link to the pseudo-terminal\n"
           "  --transcript FILE      write every command (<<) and line sent (>>) to FILE ('-': stdout)\n"
           "  --control              read control commands from standard input (see README)\n"
           "  --help\n";
}

// Works from left to right and writes each value straight into its target, so a repeated option
// takes its last value. On false the targets may be partly filled, and main prints the usage and
// exits with 2 without using them.
bool parseArgs(int argc, char** argv, SimConfig& cfg, std::string& link, std::string& transcript, bool& control)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as this option's value and moves i past it, so the loop never
        // sees it as an option. The value may therefore begin with dashes: "--label --control"
        // sets the label to "--control".
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::cerr << "instrument-sim: " << a << " needs a value\n";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Builds on value() and changes out only when a number was found, so a default already in
        // the target survives a failed parse.
        auto number = [&](double& out) {
            std::string v;
            if (!value(v))
                return false;
            auto n = leadingNumber(v);
            if (!n) {
                std::cerr << "instrument-sim: " << a << " needs a number, not " << v << '\n';
                return false;
            }
            out = *n;
            return true;
        };
        double d = 0;
        std::string v;
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            // Leaves the program here with status 0. Returning false would make main print the
            // usage a second time, on standard error, and exit with 2. It also lets --help work
            // without --type.
            std::exit(0);
        } else if (a == "--type") {
            if (!value(v))
                return false;
            auto m = modelFromName(v);
            if (!m) {
                std::cerr << "instrument-sim: unknown type " << v << '\n';
                return false;
            }
            cfg.model = *m;
        } else if (a == "--serial") {
            if (!value(cfg.serial))
                return false;
        } else if (a == "--firmware") {
            if (!value(cfg.firmware))
                return false;
        } else if (a == "--label") {
            if (!value(cfg.label))
                return false;
        } else if (a == "--config") {
            if (!value(cfg.config))
                return false;
        } else if (a == "--cal") {
            if (!value(cfg.calFile))
                return false;
        } else if (a == "--link") {
            if (!value(link))
                return false;
        } else if (a == "--transcript") {
            if (!value(transcript))
                return false;
        } else if (a == "--baud") {
            if (!number(d))
                return false;
            // Numbers are parsed as double, and the options that hold whole numbers drop the
            // fraction: 9600.7 becomes 9600.
            cfg.baud = static_cast<int>(d);
        } else if (a == "--period") {
            if (!number(cfg.period))
                return false;
        } else if (a == "--start-delay") {
            if (!number(cfg.startDelay))
                return false;
        } else if (a == "--speed") {
            // The speed multiplies real time into instrument time, so it has to be positive for
            // the instrument's clock to move forward.
            if (!number(cfg.speed) || cfg.speed <= 0)
                return false;
        } else if (a == "--max-depth") {
            if (!number(cfg.maxDepth))
                return false;
        } else if (a == "--profile-period") {
            if (!number(cfg.profilePeriod))
                return false;
        } else if (a == "--housekeeping") {
            if (!number(d))
                return false;
            cfg.housekeepingEvery = static_cast<int>(d);
        } else if (a == "--aux") {
            if (!number(d))
                return false;
            cfg.auxEvery = static_cast<int>(d);
        } else if (a == "--casts") {
            if (!number(d))
                return false;
            cfg.casts = static_cast<int>(d);
        } else if (a == "--cast-records") {
            if (!number(d))
                return false;
            cfg.castRecords = static_cast<int>(d);
        } else if (a == "--short-cast") {
            if (!number(d))
                return false;
            gShortCast = static_cast<int>(d);
        } else if (a == "--download-interval") {
            if (!number(d))
                return false;
            // Giving an interval also switches off pacing by the line's rate. Both fields have to
            // change together for the interval to take the place of the pace.
            cfg.downloadAtLinePace = false;
            cfg.downloadIntervalMs = static_cast<int>(d);
        } else if (a == "--record") {
            if (!value(v))
                return false;
            if (v == "D" || v == "d")
                cfg.sensorRecord = SensorRecord::D;
            else if (v == "T" || v == "t")
                cfg.sensorRecord = SensorRecord::T;
            else if (v == "V" || v == "v")
                cfg.sensorRecord = SensorRecord::V;
            else if (v == "53")
                cfg.sensorRecord = SensorRecord::Comma53;
            else {
                std::cerr << "instrument-sim: --record takes D, T, V or 53\n";
                return false;
            }
        } else if (a == "--decimal") {
            // This switch and those below take no value and flip one setting each. None has an
            // opposite, so a setting once flipped stays so for the run.
            cfg.hexFormat = false;
        } else if (a == "--short-lines") {
            cfg.harrierLongLines = false;
        } else if (a == "--no-echo") {
            cfg.echo = false;
        } else if (a == "--bare-id") {
            cfg.bareId = true;
        } else if (a == "--ignore-baud") {
            cfg.checkBaud = false;
        } else if (a == "--checksum-lead") {
            cfg.checksumIncludesLead = true;
        } else if (a == "--linked-fluorescence") {
            cfg.linkedFluorescence = true;
        } else if (a == "--control") {
            control = true;
        } else {
            std::cerr << "instrument-sim: unknown option " << a << '\n';
            return false;
        }
    }
    return true;
}

// One control line from standard input. Returns false on "quit".
bool control(InstrumentSimulator& sim, const std::string& line)
{
    // The first word selects the command, and the branch for it reads its own arguments from what
    // is left in the stream.
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    int n = 1;
    // An optional count, 1 when missing or unreadable. The reset is needed because a failed
    // extraction can leave 0 in n. "garbage" reads it differently: a result of 1, given or by
    // default, becomes 16 bytes, while "garbage 40" sends 40.
    auto count = [&] {
        if (!(in >> n))
            n = 1;
        return n;
    };
    Faults& f = sim.faults();
    if (cmd == "quit" || cmd == "exit")
        return false;
    if (cmd == "bad-checksum")
        f.badChecksum = count();
    else if (cmd == "partial")
        f.partialLine = count();
    else if (cmd == "garbage")
        sim.injectGarbage(static_cast<size_t>(count() == 1 ? 16 : n));
    else if (cmd == "silent")
        f.silent = true;
    else if (cmd == "talk")
        f.silent = false;
    else if (cmd == "xmodem-nak")
        f.xmodemNak = count();
    else if (cmd == "xmodem-corrupt")
        f.xmodemCorrupt = count();
    else if (cmd == "echo-with-c")
        f.echoWithC = true;
    else if (cmd == "not-saved")
        f.notSaved = true;
    else if (cmd == "close")
        sim.closeLine();
    else if (cmd == "close-after") {
        f.closeAfterRecords = count();
    } else if (cmd == "short-cast") {
        // The same field that --short-cast fills at start-up, so this command replaces that
        // setting. Without a number it becomes 1.
        f.castEndsAfter = count();
    } else if (cmd == "break" || cmd == "reset")
        sim.resetByBreak();
    else if (cmd == "say") {
        std::string rest;
        std::getline(in, rest);
        // Extraction of the command stops before the blank that follows it, so that one blank is
        // removed. Any further ones are part of the text: two blanks after "say" send a line that
        // begins with one.
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        sim.sendLine(rest);
    } else if (cmd == "error") {
        // An instrument error line, as the instrument reports a fault: "!" and the text.
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        sim.sendLine("!" + rest);
    } else if (cmd == "cover") {
        sim.coverOptics(true);
    } else if (cmd == "uncover") {
        sim.coverOptics(false);
    } else if (cmd == "target" || cmd == "target-speed" || cmd == "bright") {
        // A number follows: the distance in cm, the speed in cm/s, or the channel (0: none)
        // with an optional brightness factor.
        std::string arg, factor;
        in >> arg >> factor;
        // Without a usable number the command only prints a message. The optics stay as they were
        // and the session goes on.
        const auto v = leadingNumber(arg);
        if (!v) {
            std::cerr << "instrument-sim: " << cmd << " needs a number\n";
        } else if (cmd == "target") {
            sim.setTargetDistance(*v);
        } else if (cmd == "target-speed") {
            sim.moveTarget(*v);
        } else {
            const auto f = leadingNumber(factor);
            // Channels are counted from 1 on the control line and from 0 in the simulator: "bright
            // 2" selects index 1, and "bright 0" gives -1, which stands for none. A missing factor
            // means twice as bright.
            sim.setBrightChannel(static_cast<int>(*v) - 1, f.value_or(2.0));
        }
    } else if (cmd == "target-off") {
        sim.removeTarget();
    } else if (cmd == "status") {
        // The line is flushed at once, because a program reading it through a pipe waits for the
        // whole line before it goes on.
        std::cout << sim.statusText() << std::endl;
    } else if (!cmd.empty()) {
        // Empty lines are passed over quietly. An unknown command is reported but does not end the
        // session.
        std::cerr << "instrument-sim: unknown control command " << cmd << '\n';
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    SimConfig cfg;
    std::string link, transcriptPath;
    bool controlStdin = false;
    bool typeGiven = false;
    // Looked for separately because cfg.model holds a value whether or not the option was given,
    // so the filled configuration cannot show that it was missing.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--type")
            typeGiven = true;
    if (!parseArgs(argc, argv, cfg, link, transcriptPath, controlStdin)) {
        usage(std::cerr);
        return 2;
    }
    if (!typeGiven) {
        std::cerr << "instrument-sim: --type is required\n";
        usage(std::cerr);
        return 2;
    }
    InstrumentSimulator sim(cfg);
    // Has to follow the simulator's construction, since the faults live inside it, and is set
    // before the line opens, so it already holds for the first command.
    sim.faults().castEndsAfter = gShortCast;
    std::string error;
    if (!sim.open(&error)) {
        std::cerr << "instrument-sim: " << error << '\n';
        return 1;
    }
    if (!link.empty() && !sim.makeLink(link, &error)) {
        std::cerr << "instrument-sim: " << error << '\n';
        return 1;
    }
    std::ofstream transcriptFile;
    if (transcriptPath == "-") {
        sim.setTranscript(&std::cout);
    } else if (!transcriptPath.empty()) {
        // Opened for appending, so a run adds to an existing transcript instead of replacing it.
        transcriptFile.open(transcriptPath, std::ios::app);
        if (!transcriptFile) {
            std::cerr << "instrument-sim: cannot write " << transcriptPath << '\n';
            return 1;
        }
        sim.setTranscript(&transcriptFile);
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Writing to a pipe whose reader has gone would otherwise end the process by SIGPIPE. Ignored,
    // it turns into a failed write and the instrument keeps playing.
    std::signal(SIGPIPE, SIG_IGN);

    // A parent process reads this line to learn which device to open, so it is flushed
    // immediately. The readable summary goes to standard error to keep it apart.
    std::cout << sim.slavePath() << std::endl;
    std::cerr << "instrument-sim: " << modelName(cfg.model) << " " << sim.config().serial << " at " << cfg.baud << " baud on "
              << sim.slavePath() << (link.empty() ? "" : " (" + link + ")") << std::endl;

    std::string pending;
    while (!gStop) {
        if (controlStdin) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            // A zero timeout only asks whether input is waiting. The loop does its waiting in
            // pump(), so the instrument is never held up by a quiet control input.
            if (::poll(&p, 1, 0) > 0) {
                char buf[512];
                ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                    // nothing to read after all
                } else if (n <= 0) {
                    controlStdin = false;  // end of input: keep running
                } else {
                    // A read can end in the middle of a command or hold several. Bytes collect
                    // here, and a command runs only once its newline has come; the remainder waits
                    // for the next read.
                    pending.append(buf, static_cast<size_t>(n));
                    size_t nl;
                    while ((nl = pending.find('\n')) != std::string::npos) {
                        std::string line = pending.substr(0, nl);
                        pending.erase(0, nl + 1);
                        if (!control(sim, line))
                            gStop = 1;
                    }
                }
            }
        }
        // Control input is looked at only between two pumps, so the shorter wait keeps commands
        // prompt. Without control input a longer wait saves needless wake-ups.
        sim.pump(controlStdin ? 20 : 200);
        if (!sim.isOpen() && !controlStdin)
            break;  // the line is gone and nobody can reopen it
    }
    // Reached after a signal, after "quit" and after the line has gone, so each of these ends the
    // program normally with status 0.
    sim.closeLine();
    return 0;
}
