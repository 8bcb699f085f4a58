// Raw-to-processed conversion of a long six-channel cast, beside `wc -l` reading the same file.
// The raw file (1,200,000 "*D" records of a Brillon-6, about 74 MB) is generated once in the
// temporary folder. Counters: bytes per second of raw input, and the process's peak resident
// memory after each pass, which stays flat however long the file is.
//
// Save As of a raw file loaded in a window, from the name chosen to the files in place (both
// files, the processed one alone, the raw one alone): the longest stretch in which the message
// loop did not run, and the whole save's time.
//
// The whole program's command line, `quillmark "cast.raw;cast.cal"` without a display, is
// timed against the same conversion in this process with the same calibration file and the
// preferences a first run of the program reads: both give MB of raw input per CPU-second
// (the child's own user and system time for the program), and the program's figure as a
// share of the in-process one.
#include "app/Preferences.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "calibration/CalibrationData.h"
#include "datafiles/RawConversion.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "link/LiveRecording.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include "BrillonRawFile.h"
#include "LoopStallMeter.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr int kRecords = 1200000;
// The command line's cast: about 60 MB.
constexpr int kCommandLineRecords = 970000;

const QString& rawFile()
{
    static const QString path = [] {
        const QString p = QDir::tempPath() + QStringLiteral("/quillmark_convert_bench.raw");
        benchraw::writeFile(p, kRecords);
        return p;
    }();
    return path;
}

qint64 fileSize()
{
    return QFile(rawFile()).size();
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

qm::CalibrationDataClass brillon6()
{
    return benchraw::calibration();
}

void BM_ConvertRawToDat(benchmark::State& state)
{
    const QString raw = rawFile();
    const QString dat = QDir::tempPath() + QStringLiteral("/quillmark_convert_bench.dat");
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::BbPrefs.IncludeBetaInDatFiles = false;
    const qm::CalibrationDataClass cal = brillon6();
    qint64 records = 0;
    for (auto _ : state) {
        qm::DialogResult = 1;
        const qm::ConversionResult r = qm::ConvertRawToDat(raw, dat, cal);
        if (!r.done())
            state.SkipWithError("conversion failed");
        records = r.recordsWritten;
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
    state.counters["records"] = static_cast<double>(records);
    state.counters["peak_rss_MB"] = peakRssMb();
    QFile::remove(dat);
}
BENCHMARK(BM_ConvertRawToDat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "convert_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// The save dialog answered with a name and the files ticked.
class SavingWindow : public qm::RecordingWindow {
public:
    QString name;
    bool raw = true;
    bool dat = true;
    bool chooseRecordingName(const QString&, int, QString& chosen, bool& wantRaw, bool& wantDat) override
    {
        chosen = name;
        wantRaw = raw;
        wantDat = dat;
        return true;
    }
};

// Arg: 0 both files, 1 the processed file alone, 2 the raw file alone.
void BM_SaveAsLoadedRawFile(benchmark::State& state)
{
    app();
    constexpr int kSlot = 0;
    const QString raw = rawFile();
    QTemporaryDir out;
    qm::ScriptedInteraction ui;
    ui.install();
    qm::SetSettingsFolder(out.filePath(QStringLiteral("settings")));
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), out.path());
    qm::BbPrefs = qm::DefaultBbPrefs();
    qm::BbPrefs.IncludeBetaInDatFiles = false;
    qm::ResetLink(kSlot);
    SavingWindow window;
    window.raw = state.range(0) != 1;
    window.dat = state.range(0) != 2;
    double longest = 0, longestCpu = 0, total = 0;
    int n = 0;
    for (auto _ : state) {
        qm::WindowRecord& rec = qm::WindowRecords(kSlot);
        rec.calibration() = brillon6();
        rec.InstType = qm::TypeBrillon6;
        rec.LogFiles[0].FileName = raw;
        window.name = out.filePath(QStringLiteral("saved%1.dat").arg(n++));
        QCoreApplication::processEvents();
        LoopStallMeter meter;
        const int saved = qm::SaveAsMenuCommand(kSlot, window);
        meter.stop();
        if (saved != 1 || !ui.errors().isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("the save failed: ") + ui.errors().join(QLatin1Char('|'))));
            break;
        }
        longest = std::max(longest, meter.longestMs());
        longestCpu = std::max(longestCpu, meter.longestCpuMs());
        total = meter.elapsedMs();
        QFile::remove(qm::ChangeExtension(window.name, QStringLiteral("raw")));
        QFile::remove(qm::ChangeExtension(window.name, QStringLiteral("dat")));
    }
    qm::ResetLink(kSlot);
    qm::SetSettingsFolder(QString());
    qm::setInteraction(nullptr);
    state.SetLabel(state.range(0) == 0 ? "raw and dat" : state.range(0) == 1 ? "dat" : "raw");
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["total_ms"] = total;
}
BENCHMARK(BM_SaveAsLoadedRawFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_WcLinesOfTheSameFile(benchmark::State& state)
{
    const std::string command = "wc -l < '" + rawFile().toStdString() + "'";
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        char buf[64] = {};
        if (p) {
            benchmark::DoNotOptimize(std::fgets(buf, sizeof buf, p));
            pclose(p);
        }
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_WcLinesOfTheSameFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

#ifdef QUILLMARK_EXE
// The program's folder for the command line: the raw file and its calibration file, a settings
// store of its own (a first run's preferences) and the output.
struct CommandLineFolder {
    QTemporaryDir dir;
    QString raw;
    QString cal;
    CommandLineFolder()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("home/.config")));
        QDir().mkpath(dir.filePath(QStringLiteral("work")));
        raw = dir.filePath(QStringLiteral("cast.raw"));
        cal = dir.filePath(QStringLiteral("cast.cal"));
        benchraw::writeFile(raw, kCommandLineRecords);
        QFile c(cal);
        if (c.open(QIODevice::WriteOnly))
            c.write(qm::CalibrationFileBytes(brillon6()));
    }
};

CommandLineFolder& commandLineFolder()
{
    static CommandLineFolder folder;
    return folder;
}

double secondsOf(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and system seconds, apart: the system's share is where the two ways of converting may
// differ (writing the output through the page cache, loading the program).
struct CpuTimes {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    CpuTimes& operator+=(const CpuTimes& o)
    {
        user += o.user;
        system += o.system;
        return *this;
    }
};

CpuTimes cpuTimes(const rusage& u)
{
    return CpuTimes{secondsOf(u.ru_utime), secondsOf(u.ru_stime)};
}

CpuTimes processCpuTimes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuTimes(u);
}

CpuTimes operator-(const CpuTimes& a, const CpuTimes& b)
{
    return CpuTimes{a.user - b.user, a.system - b.system};
}

// Runs the program on the folder's files; its CPU times, or nothing when it failed.
std::optional<CpuTimes> runProgram(const CommandLineFolder& f)
{
    const std::string home = f.dir.filePath(QStringLiteral("home")).toStdString();
    const std::string config = f.dir.filePath(QStringLiteral("home/.config")).toStdString();
    const std::string work = f.dir.filePath(QStringLiteral("work")).toStdString();
    const std::string line = (f.raw + QLatin1Char(';') + f.cal).toStdString();
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (chdir(work.c_str()) != 0)
            _exit(127);
        std::freopen("/dev/null", "w", stderr);
        execl(QUILLMARK_EXE, QUILLMARK_EXE, line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return cpuTimes(u);
}

// The output without its creation date, which names the moment it was written.
QByteArray withoutCreationDate(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf("\r\nCreationDate=");
    if (at >= 0)
        bytes.remove(at, bytes.indexOf("\r\n", at + 2) - at);
    return bytes;
}

// The program against the same conversion in this process (the calibration read from its file,
// a first run's preferences), in turn, each going first every other round: A B B A A B ... The
// program's share of the in-process figure
// per CPU-second, and both figures; the two outputs must be the same bytes. A first run writes
// the beta columns beside bb (twice the numbers of a line): the in-process conversion without
// them is given for reference.
void BM_CommandLineAgainstInProcess(benchmark::State& state)
{
    const CommandLineFolder& f = commandLineFolder();
    qm::ScriptedInteraction ui;
    ui.install();
    // The program keeps its own folder as the one the spectral tables are read from.
    qm::SetSettingsFolder(f.dir.filePath(QStringLiteral("settings")));
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("Path"),
                    QFileInfo(QStringLiteral(QUILLMARK_EXE)).absolutePath() + QLatin1Char('/'));
    qm::LoadPreferences();
    qm::InstallCalibrationFileAccess();
    qm::CalibrationDataClass cal;
    if (!cal.setSourceFile(f.cal)) {
        state.SkipWithError("calibration not loaded");
        return;
    }
    const QString dat = f.dir.filePath(QStringLiteral("in-process.dat"));
    const QString withoutBeta = f.dir.filePath(QStringLiteral("without-beta.dat"));
    const bool beta = qm::BbPrefs.IncludeBetaInDatFiles;
    CpuTimes inProcess;
    CpuTimes withoutBetaCpu;
    CpuTimes programCpu;
    int round = 0;
    for (auto _ : state) {
        // Each in turn goes first: whichever follows another long write finds the page cache
        // still busy with it, and pays for that in system time.
        std::optional<CpuTimes> child;
        if (round % 2 == 1)
            child = runProgram(f);
        CpuTimes before = processCpuTimes();
        const qm::ConversionResult r = qm::ConvertRawToDat(f.raw, dat, cal);
        inProcess += processCpuTimes() - before;
        if (round++ % 2 == 0)
            child = runProgram(f);
        // For reference, the same conversion without the beta columns a first run writes.
        qm::BbPrefs.IncludeBetaInDatFiles = false;
        before = processCpuTimes();
        const qm::ConversionResult n = qm::ConvertRawToDat(f.raw, withoutBeta, cal);
        withoutBetaCpu += processCpuTimes() - before;
        qm::BbPrefs.IncludeBetaInDatFiles = beta;
        if (!r.done() || !n.done() || !child) {
            state.SkipWithError("a conversion failed");
            break;
        }
        programCpu += *child;
    }
    QFile::remove(withoutBeta);
    qm::SetSettingsFolder(QString());
    const QByteArray program = withoutCreationDate(f.dir.filePath(QStringLiteral("work/cast.dat")));
    if (program.isEmpty() || program != withoutCreationDate(dat))
        state.SkipWithError("the program's output differs from the conversion in this process");
    const double mb = static_cast<double>(state.iterations() * QFile(f.raw).size()) / 1e6;
    const double runs = static_cast<double>(state.iterations());
    state.counters["in_process_MB_per_cpu_s"] = mb / inProcess.total();
    state.counters["program_MB_per_cpu_s"] = mb / programCpu.total();
    state.counters["program_share"] = inProcess.total() / programCpu.total();
    state.counters["without_beta_MB_per_cpu_s"] = mb / withoutBetaCpu.total();
    state.counters["in_process_user_s"] = inProcess.user / runs;
    state.counters["in_process_sys_s"] = inProcess.system / runs;
    state.counters["program_user_s"] = programCpu.user / runs;
    state.counters["program_sys_s"] = programCpu.system / runs;
    QFile::remove(dat);
}
BENCHMARK(BM_CommandLineAgainstInProcess)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
#endif

} // namespace
