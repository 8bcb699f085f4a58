// Recording in a separate process against a simulated instrument: the process is killed
// (SIGKILL) in the middle of a recording, started again and records again; and it records into
// a folder that fills up or is read-only (a small tmpfs in a mount namespace of its own). The
// recording process is this test program, started with a filter that runs one of the disabled
// "child" tests below.
#include "InstrumentSimulator.h"
#include "LiveE2ESupport.h"

#include "link/Ports.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace qm;

namespace live_recording_process_e2e_test {

using namespace qm::livee2e;

// Checks what a recording leaves on disk when its process dies or its folder gives out, with one
// executable playing both sides. A test on the parent's side opens the simulated instrument, hands
// its pseudo-terminal and the folders to a Child through environment variables, then pumps the
// instrument while reading the child's standard output. Inside the child, runChild drives the
// record loop and answers in lines that begin with a fixed word (LEFTOVERS, RECORDING, WRITTEN,
// STOPPED, MESSAGE), which the parent waits for and checks. The files are compared only once the
// child was killed or has said DONE.
constexpr int kChildSlot = 0;
constexpr int kPort = 9;

QString b2Calibration()
{
    return test::dataPath(QStringLiteral("datafiles/data/b2.cal"));
}

void say(const QString& what)
{
    std::printf("%s\n", what.toLocal8Bit().constData());
    // Standard output is a pipe here, so the C library would hold lines back in its buffer, and
    // SIGKILL would lose them. The flush makes each line reach the parent at once.
    std::fflush(stdout);
}

void sayMessages(ScriptedInteraction& ui)
{
    // The parent splits the output at line feeds, so a message of several lines is joined into
    // one; otherwise its later lines would arrive without the MESSAGE prefix.
    for (const auto& e : ui.events())
        say(QStringLiteral("MESSAGE ") + QString(e.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Forgetting what was told keeps a later call from repeating it: the parent counts MESSAGE
    // lines and expects exactly one in the folder tests.
    ui.clear();
}

// The recording process: settings, recording folder and port come from the environment. It
// reports the leftovers of earlier runs, opens the port, starts a recording and the instrument,
// and ticks, printing how many lines it has written, until it is killed, the recording stops on
// its own, or a minute passes.
struct ChildWindow : public LinkHooks {
    LivePipeline pipeline{kChildSlot};
    int written = 0;
    void processDataLines(int) override
    {
        pipeline.processDataLines();
        // lastTick() covers one tick only, so the counts are summed here into the running total
        // that runChild prints.
        written += pipeline.lastTick().written;
    }
};

int runChild(bool untilStopped)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Must come before the SaveSetting calls, so that they write into the folder the parent gave
    // and not into the settings used until then.
    SetSettingsFolder(env.value(QStringLiteral("QM_LIVE_SETTINGS")));
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), env.value(QStringLiteral("QM_LIVE_TEMP")));
    SaveSetting(QStringLiteral("Ports"), QString::number(kPort), env.value(QStringLiteral("QM_LIVE_PTY")));
    InstanceNumber = 1;
    ScriptedInteraction ui;
    ui.install();
    SigmaParams = SigmaParamsType{};
    BbPrefs = DefaultBbPrefs();

    // Asked before this process opens a recording of its own, so the count covers earlier runs
    // only, and its messages come out ahead of any the new recording causes.
    say(QStringLiteral("LEFTOVERS %1").arg(ReportLeftoverRecordings()));
    sayMessages(ui);

    ResetLink(kChildSlot);
    ChildWindow window;
    LinkFor(kChildSlot).setHooks(&window);
    QString error;
    if (OpenPort(kChildSlot, kPort, 19200, error) != 0) {
        say(QStringLiteral("PORT ") + error);
        return 1;
    }
    WindowRecord& rec = WindowRecords(kChildSlot);
    // The window's record is filled in by hand, since this process opens the port directly and
    // skips the connection procedure that would read the calibration from the instrument.
    rec.Cal = std::make_unique<CalibrationDataClass>();
    if (!LoadFromFile(*rec.Cal, b2Calibration()))
        return 1;
    rec.InstType = TypeBrillon2;
    rec.CalLoaded = kTrue;
    rec.Connected = kTrue;
    rec.PortNumber = kPort;
    rec.SerialNumber = QStringLiteral("R2-0042");
    RecordingWindow recording;
    OpenLogFiles(kChildSlot, QStringLiteral("raw"), true, recording);
    say(QStringLiteral("RECORDING %1 %2").arg(IsRecording(kChildSlot)).arg(rec.LogFiles[0].TempFile));
    sayMessages(ui);
    // A refused recording ends here, before START is sent: the parent then sees RECORDING 0 and no
    // STOPPED line.
    if (!IsRecording(kChildSlot))
        return 0;

    // Sent only once the files are open, so that the raw body begins with the first byte the
    // instrument streams; the parent compares it with the transcript from its start.
    LinkFor(kChildSlot).queueOutput("START\r");
    // No count can equal -1, so the first pass prints WRITTEN 0 even before a record has arrived.
    int shown = -1;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        ProcessSerialInputTick(kChildSlot);
        if (window.written != shown) {
            shown = window.written;
            // Printed after the tick that wrote the lines has returned, so the last count the
            // parent reads is a lower bound for the lines in the file after a kill.
            say(QStringLiteral("WRITTEN %1").arg(shown));
        }
        if (untilStopped && !IsRecording(kChildSlot))
            break;
        pauseFor(20);
    }
    // 1 means the recording ended by itself, 0 that the minute ran out with it still open.
    say(QStringLiteral("STOPPED %1").arg(IsRecording(kChildSlot) ? 0 : 1));
    // A failure inside a tick is told once the event loop runs again, as in the program.
    QCoreApplication::processEvents();
    sayMessages(ui);
    return 0;
}

// A small tmpfs at `folder`, visible to this process only; read-only when asked.
bool mountSmallFolder(const QString& folder, bool readOnly, QString& why)
{
    // A new mount namespace needs privileges an ordinary user may lack; the reason then travels to
    // the parent in a SKIP line and the test is skipped, not failed.
    if (unshare(CLONE_NEWNS) != 0) {
        why = QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A new namespace can inherit shared mounts, whose changes spread back to the system. Making
    // the whole tree private first keeps the tmpfs below inside this process.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = QStringLiteral("private mounts: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    mkdir(folder.toLocal8Bit().constData(), 0755);
    const unsigned long flags = readOnly ? MS_RDONLY : 0;
    // The raw and the processed file share these 16 KiB. At a record every 20 ms the child's
    // minute brings about 3000 records, so an average of some 6 bytes each is enough to fill the
    // folder in time.
    if (mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", flags, "size=16k") != 0) {
        why = QStringLiteral("mount: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// The DISABLED_ prefix keeps this out of an ordinary run; Child starts it by its full name
// together with the flag that admits disabled tests.
TEST(LiveRecordingChild, DISABLED_RecordsUntilKilled)
{
    runChild(false);
}

TEST(LiveRecordingChild, DISABLED_RecordsIntoASmallFolder)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString folder = env.value(QStringLiteral("QM_LIVE_TEMP"));
    QString why;
    // Only the value "readonly" asks for a read-only mount; with any other, such as "full", the
    // folder can be written until its space runs out.
    if (!mountSmallFolder(folder, env.value(QStringLiteral("QM_LIVE_MOUNT")) == QLatin1String("readonly"), why)) {
        say(QStringLiteral("SKIP ") + why);
        return;
    }
    runChild(true);
    // The folder goes with this process's mounts: keep what it holds for the parent to read.
    const QString keep = env.value(QStringLiteral("QM_LIVE_KEEP"));
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        QFile::copy(QDir(folder).filePath(name), QDir(keep).filePath(name));
    // Said last, after the copies are finished: the parent reads the kept files as soon as it sees
    // this line.
    say(QStringLiteral("DONE"));
}

// ---- The parent's side -----------------------------------------------------------------------

class Child {
public:
    Child(const QString& filter, const QProcessEnvironment& env)
    {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({QStringLiteral("--gtest_also_run_disabled_tests"),
                               QStringLiteral("--gtest_filter=") + filter});
        process_.setProcessEnvironment(env);
        // Standard error stays apart, so that diagnostics cannot break into the lines read()
        // parses; tail() adds them to a failure text.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
    }
    ~Child()
    {
        // A failed ASSERT leaves the test early with the child still running; it is ended here, so
        // it does not go on using the port and folders.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Pumps the instrument and reads the child's lines until done() or the time is up.
    bool runUntil(qmsim::InstrumentSimulator& sim, const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            // One thread serves both sides in turn, so the two waits are kept short: a long one
            // for output would hold up the instrument, whose data the output depends on.
            sim.pump(2);
            process_.waitForReadyRead(2);
            read();
            if (done())
                return true;
            // The child may have printed its last lines between the read above and its exit, so
            // the pipe is emptied once more before done() decides.
            if (process_.state() == QProcess::NotRunning) {
                read();
                return done();
            }
        }
        return done();
    }
    // SIGKILL cannot be caught, so the child gets no chance to flush or close anything. Needs a
    // child that is still running. The final read() takes in lines left in the pipe, so written()
    // can be higher afterwards than when runUntil returned.
    void killHard()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(5000);
        read();
    }
    int written() const { return written_; }
    QStringList lines;
    // Takes the error output out of the process object, so a second call shows only what came
    // since.
    QString tail() const { return lines.join('\n') + QString::fromLocal8Bit(process_.readAllStandardError().right(2000)); }

private:
    void read()
    {
        partial_ += process_.readAllStandardOutput();
        qsizetype nl;
        // Output arrives in arbitrary pieces, and only text up to a line feed is taken. If
        // "WRITTEN 1" comes first and "2" with the line feed later, the count becomes 12 and never
        // 1.
        while ((nl = partial_.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(partial_.left(nl));
            partial_.remove(0, nl + 1);
            lines << line;
            if (line.startsWith(QStringLiteral("WRITTEN ")))
                written_ = line.mid(8).toInt();
        }
    }
    // Mutable because the const tail() reads from it.
    mutable QProcess process_;
    QByteArray partial_;
    int written_ = 0;
};

qmsim::SimConfig childInstrument()
{
    qmsim::SimConfig cfg = streamingConfig(qmsim::Model::Brillon2);
    // The same calibration file the child and childCalibration() load, so the instrument, the live
    // recording and the conversion agree on the values.
    cfg.calFile = b2Calibration().toStdString();
    return cfg;
}

// Starts from the parent's own environment and adds the names runChild looks up. The folder tests
// add QM_LIVE_KEEP and QM_LIVE_MOUNT themselves.
QProcessEnvironment childEnvironment(const QString& settings, const QString& temp, const std::string& pty)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM_LIVE_SETTINGS"), settings);
    env.insert(QStringLiteral("QM_LIVE_TEMP"), temp);
    env.insert(QStringLiteral("QM_LIVE_PTY"), QString::fromStdString(pty));
    return env;
}

CalibrationDataClass childCalibration()
{
    CalibrationDataClass cal;
    EXPECT_TRUE(LoadFromFile(cal, b2Calibration()));
    return cal;
}

QByteArray digest(const QString& path)
{
    // A file that cannot be read gives the digest of empty input, because readAll returns an empty
    // array for it.
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// Compares beginnings only, so a caller can leave out what varies, such as the path after
// "RECORDING 0". The test framework's own output is among the lines too and is passed over.
bool hasLine(const QStringList& lines, const QString& start)
{
    for (const QString& l : lines)
        if (l.startsWith(start))
            return true;
    return false;
}

TEST(LiveRecordingProcess, AKilledRecordingKeepsEveryCompleteLineAndARestartLeavesItAlone)
{
    // The conversion in this process must use the same parameters as runChild sets, or its lines
    // would differ from the recorded ones.
    SigmaParams = SigmaParamsType{};
    BbPrefs = DefaultBbPrefs();
    QTemporaryDir settings, temp;
    qmsim::InstrumentSimulator sim(childInstrument());
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    const QProcessEnvironment env = childEnvironment(settings.path(), temp.path(), sim.slavePath());

    const QString raw = QDir(temp.path()).filePath(QStringLiteral("untitled10.raw"));
    const QString dat = QDir(temp.path()).filePath(QStringLiteral("untitled10.dat"));
    {
        Child first(QStringLiteral("LiveRecordingChild.DISABLED_RecordsUntilKilled"), env);
        ASSERT_TRUE(first.runUntil(sim, [&] { return first.written() >= 20; }, 30000)) << first.tail().toStdString();
        first.killHard();
        EXPECT_TRUE(hasLine(first.lines, QStringLiteral("LEFTOVERS 0")));
        // Read after killHard(), so it includes counts that were still in the pipe; it serves as
        // the least number of lines the file must hold.
        const int reported = first.written();
        // Every line the process had written is there, whole, and matches the conversion of
        // the raw file, which is what the instrument sent up to the kill.
        expectRecordingMatches(Saved{raw, dat}, sim.sent(), childCalibration(), reported, 0, 0, Ending::ProgramKilled);
    }
    // Taken while no child runs, as the state the second run must leave untouched.
    const QByteArray rawDigest = digest(raw), datDigest = digest(dat);

    // Started again: it says where the killed recording is, records beside it and leaves it.
    Child second(QStringLiteral("LiveRecordingChild.DISABLED_RecordsUntilKilled"), env);
    ASSERT_TRUE(second.runUntil(sim, [&] { return second.written() >= 5; }, 30000)) << second.tail().toStdString();
    second.killHard();
    EXPECT_TRUE(hasLine(second.lines, QStringLiteral("LEFTOVERS 1"))) << second.tail().toStdString();
    const QStringList messages = second.lines.filter(QStringLiteral("MESSAGE "));
    ASSERT_FALSE(messages.isEmpty());
    // The first message is the one about the leftover, since runChild passes those on before it
    // opens its own recording.
    EXPECT_TRUE(messages[0].contains(QDir::toNativeSeparators(temp.path()))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Its files are kept in the folder ") + QDir::toNativeSeparators(temp.path() + QLatin1Char('/'))
                                     + QStringLiteral(" as untitled10.raw and untitled10.dat.")))
        << messages[0].toStdString();
    // The name untitled10 is still taken by the kept files, so the new recording has to get a name
    // of its own.
    EXPECT_TRUE(hasLine(second.lines, QStringLiteral("RECORDING 1 ") + QDir(temp.path()).filePath(QStringLiteral("untitled10-2.raw"))))
        << second.tail().toStdString();
    EXPECT_EQ(digest(raw), rawDigest);
    EXPECT_EQ(digest(dat), datDigest);
}

TEST(LiveRecordingProcess, AFolderThatFillsUpStopsTheRecordingWithOneMessage)
{
    SigmaParams = SigmaParamsType{};
    BbPrefs = DefaultBbPrefs();
    // The child mounts over a folder inside base, where its files are invisible to this process;
    // keep lies outside the mount and receives the copies.
    QTemporaryDir settings, base, keep;
    const QString folder = QDir(base.path()).filePath(QStringLiteral("small"));
    qmsim::InstrumentSimulator sim(childInstrument());
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    QProcessEnvironment env = childEnvironment(settings.path(), folder, sim.slavePath());
    env.insert(QStringLiteral("QM_LIVE_KEEP"), keep.path());
    env.insert(QStringLiteral("QM_LIVE_MOUNT"), QStringLiteral("full"));

    Child child(QStringLiteral("LiveRecordingChild.DISABLED_RecordsIntoASmallFolder"), env);
    ASSERT_TRUE(child.runUntil(sim, [&] { return hasLine(child.lines, QStringLiteral("DONE")) || hasLine(child.lines, QStringLiteral("SKIP")); }, 60000))
        << child.tail().toStdString();
    // Has to come before the checks: a child that could not mount never started a recording, and
    // each of them would fail.
    if (hasLine(child.lines, QStringLiteral("SKIP")))
        GTEST_SKIP() << "no mount namespace here: " << child.lines.filter(QStringLiteral("SKIP")).join(' ').toStdString();
    EXPECT_TRUE(hasLine(child.lines, QStringLiteral("STOPPED 1"))) << child.tail().toStdString();
    const QStringList messages = child.lines.filter(QStringLiteral("MESSAGE "));
    ASSERT_EQ(messages.size(), 1) << child.tail().toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("MESSAGE Recording stopped: the folder ") + QDir::toNativeSeparators(folder)))
        << messages[0].toStdString();
    // What was written is kept whole: the raw body is what the instrument sent until the disk
    // was full, and every processed line is complete and the conversion's.
    const Saved kept{QDir(keep.path()).filePath(QStringLiteral("untitled10.raw")),
                     QDir(keep.path()).filePath(QStringLiteral("untitled10.dat"))};
    // Every array starts with an empty one, so without this the comparison below would pass for a
    // missing or empty recording.
    ASSERT_FALSE(rawBody(kept.raw).isEmpty());
    const QByteArray body = rawBody(kept.raw);
    EXPECT_TRUE(QByteArray::fromStdString(sim.sent()).startsWith(body));
    bool complete = false;
    const QList<QByteArray> lines = dataLines(kept.dat, &complete);
    EXPECT_TRUE(complete);
    // dataLines calls an empty body complete, so the count is checked as well.
    EXPECT_GT(lines.size(), 0);
}

TEST(LiveRecordingProcess, AReadOnlyFolderRefusesTheRecordingWithOneMessage)
{
    QTemporaryDir settings, base, keep;
    const QString folder = QDir(base.path()).filePath(QStringLiteral("readonly"));
    qmsim::InstrumentSimulator sim(childInstrument());
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    QProcessEnvironment env = childEnvironment(settings.path(), folder, sim.slavePath());
    env.insert(QStringLiteral("QM_LIVE_KEEP"), keep.path());
    env.insert(QStringLiteral("QM_LIVE_MOUNT"), QStringLiteral("readonly"));

    Child child(QStringLiteral("LiveRecordingChild.DISABLED_RecordsIntoASmallFolder"), env);
    ASSERT_TRUE(child.runUntil(sim, [&] { return hasLine(child.lines, QStringLiteral("DONE")) || hasLine(child.lines, QStringLiteral("SKIP")); }, 30000))
        << child.tail().toStdString();
    if (hasLine(child.lines, QStringLiteral("SKIP")))
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_TRUE(hasLine(child.lines, QStringLiteral("RECORDING 0"))) << child.tail().toStdString();
    const QStringList messages = child.lines.filter(QStringLiteral("MESSAGE "));
    // The refusal has to be told once: no second message for the other file or for the end of the
    // recording.
    ASSERT_EQ(messages.size(), 1) << child.tail().toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Read-only file system"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("The folder ") + QDir::toNativeSeparators(folder)))
        << messages[0].toStdString();
    // The child copies whatever its folder holds, so an empty keep folder shows that the refused
    // recording left no file behind.
    EXPECT_TRUE(QDir(keep.path()).entryList(QDir::Files).isEmpty());
}

} // namespace live_recording_process_e2e_test
