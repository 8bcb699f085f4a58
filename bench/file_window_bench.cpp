// File operations in a data window, drawn offscreen, on large inputs: opening a 1,000,000-record
// Brillon-6 raw file (about 62 MB) and a 1,000,000-line processed file with MaxGraphPoints
// 100000 (the group question answered "Stop"), switching the sigma option (the group on show
// read and drawn again), the file header window on the most header text a file may hold, and
// learning the type of a 64 MB file without a line end; and a 1,000,000-record raw file of a cast
// repeated (the depth down and up, the counts following it), of counts of no pattern across
// their whole range, and of a depth of no pattern too (a failed pressure sensor), opened and
// taken on to its next group. Counters: the longest stretch in which the message loop did not run
// (the operator's time at the questions left out), for a file taken on to its next group that of
// the fresh window's first show and of each group apart, and the operation's whole time.
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "datafiles/DataFileSniffer.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/WindowLink.h"
#include "plotting/ChartModel.h"
#include "windows/DataWindowController.h"
#include "windows/ProgramWindows.h"
#include "windows/RawFileLoader.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"
#include "windows/gui/FileHeaderForm.h"

#include "BenchApp.h"
#include "BenchFiles.h"
#include "BrillonRawFile.h"
#include "LoopStallMeter.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 1000000;

QString rawFile() { return benchfiles::longRawCast(); }

// A processed file of the same cast's length, by the program's own writers.
QString datFile()
{
    return benchfiles::processedFile(QDir::tempPath() + QStringLiteral("/quillmark_filewindow_bench.dat"), kRecords,
                                     benchraw::calibration());
}

// The group question noted as a moment the loop ran, the operator's time left out.
class Operator : public qm::ScriptedInteraction {
public:
    LoopStallMeter* meter = nullptr;
    int asked = 0;
    // With `groups`, the question lets the loop run as its box would (the window draws the group
    // asked about meanwhile); the longest stretch up to each answer, that drawing included, is
    // noted there and the next group measured afresh.
    std::vector<double>* groups = nullptr;
    int askUser(const QString& message, const QString& c1, const QString& c2, const QString& c3, int def,
                int slot) override
    {
        ++asked;
        if (meter) {
            meter->mark();
            if (groups) {
                QApplication::processEvents();
                meter->mark();
                groups->push_back(meter->longestMs());
                meter->restartLongest();
            }
        }
        const int answer = ScriptedInteraction::askUser(message, c1, c2, c3, def, slot);
        if (meter)
            meter->restartStretch();
        return answer;
    }
};

// The program's windows, offscreen, with their settings in a folder of their own.
struct Program {
    Program()
    {
        BenchApp("file_window_bench");
        qm::SetSettingsFolder(dir.path());
        ui.install();
        qm::MaxGraphPoints = 100000;
        qm::SigmaParams = qm::DefaultSigmaParams(QString());
        qm::SigmaParams.aStar = {0.05, QString()};
        qm::BbPrefs = qm::DefaultBbPrefs();
        qm::InstallDataWindows(qm::windowManager());
        qm::windowManager().endProgram = [] {};
    }
    ~Program()
    {
        qm::windowManager().discardAll();
        qm::SetSettingsFolder(QString());
        qm::setInteraction(nullptr);
    }
    // A fresh window with the raw file's calibration, drawn once.
    qm::DataWindowController& window()
    {
        const int slot = qm::windowManager().AllocateWindow();
        qm::windowManager().showWindow(slot);
        qm::DataWindowController& w = *qm::windowManager().window(slot);
        w.record().calibration() = benchraw::calibration();
        w.record().CalLoaded = -1;
        w.record().InstType = 0;
        QApplication::processEvents();
        return w;
    }
    QTemporaryDir dir;
    Operator ui;
};

struct Figures {
    double longest = 0;
    double longestCpu = 0;
    double total = 0;
    double lastLongest = 0;  // the last run's, since the meter last started its longest afresh
    void take(const LoopStallMeter& m)
    {
        lastLongest = m.longestMs();
        longest = std::max(longest, m.longestMs());
        longestCpu = std::max(longestCpu, m.longestCpuMs());
        total = m.elapsedMs();
    }
    void report(benchmark::State& state) const
    {
        state.counters["longest_stall_ms"] = longest;
        state.counters["longest_stall_cpu_ms"] = longestCpu;
        state.counters["total_ms"] = total;
    }
};

// Runs f with the meter going, then lets the window draw what it now shows (still measured).
template <typename F>
void measured(Program& p, Figures& figures, F&& f)
{
    QApplication::processEvents();
    LoopStallMeter meter;
    p.ui.meter = &meter;
    f();
    QApplication::processEvents();
    meter.stop();
    p.ui.meter = nullptr;
    figures.take(meter);
}

void openFile(benchmark::State& state, const QString& file)
{
    Program p;
    Figures figures;
    int points = 0;
    for (auto _ : state) {
        qm::DataWindowController& w = p.window();
        measured(p, figures, [&] { w.loadFileHere(file, QString()); });
        points = w.chart().lastShown(1);
        qm::windowManager().discardAll();
    }
    if (points != 100000 || p.ui.asked != int(state.iterations()))
        state.SkipWithError("the file was not shown up to its first group");
    figures.report(state);
}

enum class Cast { ZigZag, Noise, NoiseDepth };

// A raw file of a cast repeated every 2,500 records, 0 to 100 m and back: with Noise the eight
// counts are of no pattern across 800 to 20800, else they follow the depth smoothly; with
// NoiseDepth the counts and the depth are both of no pattern, the depth over 0 to 100 m.
QString castFile(Cast kind)
{
    const bool noise = kind != Cast::ZigZag;
    const QString p = QDir::tempPath()
        + (kind == Cast::NoiseDepth ? QStringLiteral("/quillmark_depth_noise_bench.raw")
           : noise                  ? QStringLiteral("/quillmark_cast_noise_bench.raw")
                                    : QStringLiteral("/quillmark_cast_zigzag_bench.raw"));
    if (QFile(p).size() > 60000000)
        return p;
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly))
        return p;
    std::string chunk = "[Header]\r\nQuillmarkVersion=2.82\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n"
                        "Serial=BR-0001\r\n[EndHeader]\r\n";
    unsigned seed = 4321;
    for (int i = 0; i < kRecords; ++i) {
        const int t = i % 2500;
        unsigned pressure = unsigned((t < 1250 ? t : 2500 - t) * 8);  // 0.01 m a unit
        if (kind == Cast::NoiseDepth) {
            seed = seed * 1103515245u + 12345u;
            pressure = (seed >> 8) % 10001;
        }
        std::string s = "*D";
        benchraw::hex(s, 1234567890u + unsigned(i), 8);
        for (int ch = 0; ch < 8; ++ch) {
            seed = seed * 1103515245u + 12345u;
            const unsigned counts = noise ? 800 + (seed >> 8) % 20000
                                          : unsigned(3000 + 1500 * std::sin(pressure * 0.0005 * (ch + 1)) + (seed >> 16) % 20);
            benchraw::hex(s, counts, 4);
        }
        for (int ch = 0; ch < 8; ++ch)
            benchraw::hex(s, 1, 1);
        benchraw::hex(s, pressure, 4);
        benchraw::hex(s, 150, 2);
        benchraw::hex(s, 0, 2);
        unsigned sum = 0;
        for (size_t k = 1; k < s.size(); ++k)
            sum += static_cast<unsigned char>(s[k]);
        benchraw::hex(s, sum & 0xFF, 2);
        chunk += s + "\r\n";
        if (chunk.size() > (1 << 20)) {
            f.write(chunk.data(), qint64(chunk.size()));
            chunk.clear();
        }
    }
    f.write(chunk.data(), qint64(chunk.size()));
    return p;
}

// Opens the file, answers "Next" at the first group and "Stop" at the second: both groups drawn.
void openAndNextGroup(benchmark::State& state, const QString& file)
{
    Program p;
    Figures figures;
    int points = 0;
    const int asked = p.ui.asked;
    int chartWidth = 0;
    // Up to the first question, from there to the second, after the second.
    double groupLongest[3] = {0, 0, 0};
    std::string groupRuns[3];
    double firstShow = 0;
    std::string showRuns;
    for (auto _ : state) {
        // A fresh window, shown and made as large as a screen shows it (a chart of about 1,500
        // pixels across), its first show measured too.
        QApplication::processEvents();
        LoopStallMeter showing;
        qm::DataWindowController& w = p.window();
        auto* shown = dynamic_cast<qm::DataWindow*>(&w.view());
        if (shown) {
            shown->resize(1800, 1100);
            QApplication::processEvents();
        }
        showing.stop();
        firstShow = std::max(firstShow, showing.longestMs());
        showRuns += std::to_string(int(std::lround(showing.longestMs()))) + " ";
        if (shown)
            chartWidth = shown->chartWidget()->width();
        p.ui.queueAnswer(0);
        std::vector<double> stretches;
        p.ui.groups = &stretches;
        measured(p, figures, [&] { w.loadFileHere(file, QString()); });
        p.ui.groups = nullptr;
        // The stretches after the last answer: the end of the load and its drawing.
        stretches.push_back(figures.lastLongest);
        for (size_t g = 0; g < stretches.size() && g < 3; ++g) {
            groupLongest[g] = std::max(groupLongest[g], stretches[g]);
            groupRuns[g] += std::to_string(int(std::lround(stretches[g]))) + " ";
        }
        points = w.chart().lastShown(1);
        qm::windowManager().discardAll();
    }
    if (points != 100000 || p.ui.asked - asked != 2 * int(state.iterations()))
        state.SkipWithError("the file was not shown up to its second group");
    figures.report(state);
    state.counters["first_show_stall_ms"] = firstShow;
    state.counters["first_group_stall_ms"] = groupLongest[0];
    state.counters["next_group_stall_ms"] = groupLongest[1];
    state.counters["after_stop_stall_ms"] = groupLongest[2];
    state.SetLabel("first show " + showRuns + "ms, first group " + groupRuns[0] + "ms, next group " + groupRuns[1] + "ms, after Stop "
                   + groupRuns[2] + "ms");
    state.counters["chart_width"] = chartWidth;
}

void BM_OpenZigZagCastAndNextGroup(benchmark::State& state)
{
    openAndNextGroup(state, castFile(Cast::ZigZag));
}
BENCHMARK(BM_OpenZigZagCastAndNextGroup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OpenNoiseCastAndNextGroup(benchmark::State& state)
{
    openAndNextGroup(state, castFile(Cast::Noise));
}
BENCHMARK(BM_OpenNoiseCastAndNextGroup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OpenNoiseDepthAndNextGroup(benchmark::State& state)
{
    openAndNextGroup(state, castFile(Cast::NoiseDepth));
}
BENCHMARK(BM_OpenNoiseDepthAndNextGroup)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_OpenRawFileInWindow(benchmark::State& state)
{
    openFile(state, rawFile());
}
BENCHMARK(BM_OpenRawFileInWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OpenDatFileInWindow(benchmark::State& state)
{
    openFile(state, datFile());
}
BENCHMARK(BM_OpenDatFileInWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The sigma option switched on a window showing a file: the group on show read again and drawn.
void sigmaSwitch(benchmark::State& state, const QString& file)
{
    Program p;
    qm::DataWindowController& w = p.window();
    w.loadFileHere(file, QString());
    QApplication::processEvents();
    Figures figures;
    int index = 1;
    for (auto _ : state) {
        measured(p, figures, [&] { w.sigmaOptionChosen(index); });
        index = 1 - index;
    }
    if (w.chart().lastShown(1) != 100000)
        state.SkipWithError("the group was not shown again");
    figures.report(state);
}

void BM_SigmaSwitchRawFileWindow(benchmark::State& state)
{
    sigmaSwitch(state, rawFile());
}
BENCHMARK(BM_SigmaSwitchRawFileWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SigmaSwitchDatFileWindow(benchmark::State& state)
{
    sigmaSwitch(state, datFile());
}
BENCHMARK(BM_SigmaSwitchDatFileWindow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// "Show File Header" with the most header text a file may hold, until the window is on show.
void BM_FileHeaderWindowLargestHeader(benchmark::State& state)
{
    BenchApp("file_window_bench");
    QString header;
    while (header.size() < qm::RawFileLoader::kMaxHeaderText - 80)
        header += QStringLiteral("Comment=a line of the header as a recording writes it, %1\r\n").arg(header.size());
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    QApplication::processEvents();
    Figures figures;
    for (auto _ : state) {
        QApplication::processEvents();
        LoopStallMeter meter;
        // Closed once it has been drawn.
        QTimer::singleShot(0, [] {
            QTimer::singleShot(0, [] {
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            });
        });
        qm::ShowFileHeaderForm(&owner, [&header] { return header; }, [] { return QStringLiteral("bench.raw"); });
        meter.stop();
        figures.take(meter);
    }
    figures.report(state);
}
BENCHMARK(BM_FileHeaderWindowLargestHeader)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The type of a 64 MB file that holds no line end (a file picked by mistake): what Open and the
// batch list read of it before anything is shown.
void BM_ProbeFileWithoutLineEnds(benchmark::State& state)
{
    BenchApp("file_window_bench");
    const QString p = QDir::tempPath() + QStringLiteral("/quillmark_no_line_ends.bin");
    if (QFile(p).size() != (64 << 20)) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            f.write(block);
    }
    Figures figures;
    for (auto _ : state) {
        LoopStallMeter meter;
        QString kind, serial;
        benchmark::DoNotOptimize(qm::ProbeDataFileType(p, kind, serial));
        meter.stop();
        figures.take(meter);
    }
    figures.report(state);
}
BENCHMARK(BM_ProbeFileWithoutLineEnds)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
