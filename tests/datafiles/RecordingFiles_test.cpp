// The files a recording writes: one write per piece straight to the system, never replacing a
// file, a refused or short write taken back so the file ends on a whole piece, the free names
// beside leftovers, and leftovers found through locks whose program has gone.
#include "datafiles/RecordingFiles.h"
#include "FakeRecordingLayer.h"
#include "ScopedEnv.h"
#include "TempSettings.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "FileBytes.h"
#include "PlantedNames.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;
using qm::test::FakeRecordingLayer;
using qm::test::ScopedEnv;

namespace {

class RecordingFileTest : public ::testing::Test {
protected:
    void TearDown() override { setRecordingFileLayer(nullptr); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(RecordingFileTest, WritesEachPieceAndNeverReplacesAFile)
{
    RecordingFile f;
    ASSERT_TRUE(f.create(path("a.raw"))) << f.error().toStdString();
    EXPECT_TRUE(f.append("[Header]\r\n"));
    EXPECT_TRUE(f.append("*D01\r\n*D0"));
    // Everything handed over is in the file at once, before any sync or close.
    EXPECT_EQ(test::fileBytes(path("a.raw")), QByteArray("[Header]\r\n*D01\r\n*D0"));
    EXPECT_EQ(f.size(), 19);
    EXPECT_TRUE(f.sync());
    EXPECT_TRUE(f.close());

    test::writeFile(path("left.raw"), "the only copy");
    RecordingFile g;
    EXPECT_FALSE(g.create(path("left.raw")));
    EXPECT_FALSE(g.isOpen());
    EXPECT_FALSE(g.error().isEmpty());
    EXPECT_EQ(test::fileBytes(path("left.raw")), QByteArray("the only copy"));
}

TEST_F(RecordingFileTest, AFullDiskKeepsWholePiecesOnly)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    RecordingFile f;
    ASSERT_TRUE(f.create(path("b.dat")));
    layer.room = 14;
    EXPECT_TRUE(f.append("line one\r\n")); // 10 bytes
    EXPECT_FALSE(f.append("line two\r\n")); // only 4 of 10 fit
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.error(), QStringLiteral("No space left on device"));
    EXPECT_FALSE(f.append("line three\r\n"));
    EXPECT_EQ(test::fileBytes(path("b.dat")), QByteArray("line one\r\n"));
    EXPECT_EQ(layer.writes, 2);
}

// A piece of many lines cut short by a full disk keeps every line that went in whole; only the
// cut line is taken back, and the failure is reported as for a piece of one line.
TEST_F(RecordingFileTest, AFullDiskKeepsTheWholeLinesOfAPiece)
{
    const struct {
        qint64 room; // bytes the disk takes after the header
        const char* kept;
    } cases[] = {
        {0, ""},
        {3, ""},
        {6, "*D01\r\n"},
        {8, "*D01\r\n"},
        {12, "*D01\r\n*D02\r\n"},
        {17, "*D01\r\n*D02\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        FakeRecordingLayer layer;
        setRecordingFileLayer(&layer);
        const QString name = path(QStringLiteral("full%1.dat").arg(c.room));
        RecordingFile f;
        ASSERT_TRUE(f.create(name));
        ASSERT_TRUE(f.append("[Header]\r\n"));
        layer.room = c.room;
        EXPECT_FALSE(f.append("*D01\r\n*D02\r\n*D03\r\n"));
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.error(), QStringLiteral("No space left on device"));
        const QByteArray kept = QByteArray("[Header]\r\n") + c.kept;
        EXPECT_EQ(f.size(), kept.size());
        EXPECT_EQ(test::fileBytes(name), kept);
        setRecordingFileLayer(nullptr);
    }
}

TEST_F(RecordingFileTest, RefusedFolderAndFailedSync)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    layer.refuseCreate = true;
    RecordingFile f;
    EXPECT_FALSE(f.create(path("c.raw")));
    EXPECT_EQ(f.error(), QStringLiteral("Read-only file system"));
    EXPECT_FALSE(QFile::exists(path("c.raw")));

    layer.refuseCreate = false;
    ASSERT_TRUE(f.create(path("c.raw")));
    EXPECT_TRUE(f.sync()); // nothing written: no sync asked of the system
    EXPECT_EQ(layer.syncs, 0);
    EXPECT_TRUE(f.append("abc"));
    layer.failSync = true;
    EXPECT_FALSE(f.sync());
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(test::fileBytes(path("c.raw")), QByteArray("abc"));
}

// The periodic sync must not hold up the serial ticks however slow the disk: syncSoon hands the
// sync to the background and returns while it is still running, asks for no second one until it
// ends, and a stop waits for it.
TEST_F(RecordingFileTest, SyncSoonReturnsWhileTheDiskIsStillBusy)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    setBackgroundSyncFunction([&](int) {
        ++started;
        released.wait();
        return 0;
    });
    RecordingFile f;
    ASSERT_TRUE(f.create(path("slow.raw")));
    EXPECT_TRUE(f.append("*D01\r\n"));
    EXPECT_TRUE(f.syncSoon());
    EXPECT_TRUE(f.append("*D02\r\n"));
    EXPECT_TRUE(f.syncSoon()); // the first is still running: not asked twice
    EXPECT_TRUE(f.isOpen());
    std::thread releaser([&] {
        while (started.load() == 0)
            std::this_thread::yield();
        release.set_value();
    });
    EXPECT_TRUE(f.close()); // waits for the background sync, then syncs what came after it
    releaser.join();
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(test::fileBytes(path("slow.raw")), QByteArray("*D01\r\n*D02\r\n"));
    setBackgroundSyncFunction({});
}

// The system tells of a failed write-back only to the sync that met it; when that was the
// background one, the recording must still hear of it, at the next sync or at the close.
TEST_F(RecordingFileTest, AFailedBackgroundSyncStopsTheFile)
{
    setBackgroundSyncFunction([](int) { return EIO; });
    for (const bool byClose : {false, true}) {
        RecordingFile f;
        const QString name = path(byClose ? "eio-close.raw" : "eio-next.raw");
        ASSERT_TRUE(f.create(name));
        EXPECT_TRUE(f.append("*D01\r\n"));
        EXPECT_TRUE(f.syncSoon());
        if (byClose) {
            EXPECT_FALSE(f.close());
        } else {
            bool failed = false;
            for (int i = 0; i < 1000 && !failed; ++i) {
                failed = !f.syncSoon();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(failed);
        }
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(f.error(), QString::fromLocal8Bit(std::strerror(EIO)));
        EXPECT_EQ(test::fileBytes(name), QByteArray("*D01\r\n"));
    }
    setBackgroundSyncFunction({});
}

// A stand-in layer (a refusing or full folder in tests) keeps its syncs in the caller's thread.
TEST_F(RecordingFileTest, AStandInLayerSyncsInPlace)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    RecordingFile f;
    ASSERT_TRUE(f.create(path("d.raw")));
    EXPECT_TRUE(f.append("abc"));
    EXPECT_TRUE(f.syncSoon());
    EXPECT_EQ(layer.syncs, 1);
    EXPECT_TRUE(f.append("def"));
    layer.failSync = true;
    EXPECT_FALSE(f.syncSoon());
    EXPECT_FALSE(f.isOpen());
}

TEST_F(RecordingFileTest, FreeNamesStepAroundEveryLeftover)
{
    struct Case {
        QStringList present;
        const char* expectedStem;
    };
    const Case cases[] = {
        {{}, "untitled10"},
        {{"untitled10.raw"}, "untitled10-2"},
        {{"untitled10.dat"}, "untitled10-2"},
        {{"untitled10.lock"}, "untitled10-2"},
        {{"untitled10.saved"}, "untitled10-2"},
        {{"untitled10.raw", "untitled10-2.dat"}, "untitled10-3"},
        {{"untitled11.raw", "untitled20.raw"}, "untitled10"},
    };
    for (const Case& c : cases) {
        QTemporaryDir d;
        for (const QString& name : c.present)
            test::writeFile(d.filePath(name), "x");
        const RecordingNames n = FreeRecordingNames(d.path(), 1, 0);
        const QString stem = d.path() + QLatin1Char('/') + QLatin1String(c.expectedStem);
        EXPECT_EQ(n.raw, stem + ".raw") << c.present.join(',').toStdString();
        EXPECT_EQ(n.dat, stem + ".dat");
        EXPECT_EQ(n.lock, stem + ".lock");
        EXPECT_EQ(n.saved, stem + ".saved");
    }
    EXPECT_EQ(UntitledBaseName(2, 5), QStringLiteral("untitled25"));
}

// A lock left by a program that ended without closing its recording.
void leaveLockFromEndedProgram(const QString& lockPath)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0);
        _exit(lock.tryLock(0) ? 0 : 1); // ends holding it
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath));
}

TEST_F(RecordingFileTest, LeftoversAreRecordingsWhoseProgramEnded)
{
    const QString folder = dir.path() + QLatin1Char('/');
    // A crashed recording: lock and both files.
    leaveLockFromEndedProgram(folder + "untitled10.lock");
    test::writeFile(folder + "untitled10.raw", "raw");
    test::writeFile(folder + "untitled10.dat", "dat");
    // A recording of this running program: not a leftover.
    RecordingLock mine;
    ASSERT_TRUE(mine.take(folder + "untitled11.lock"));
    test::writeFile(folder + "untitled11.raw", "live");
    // Files kept after a clean close carry no lock: not reported.
    test::writeFile(folder + "untitled12.raw", "saved");

    QList<LeftoverRecording> found = FindLeftoverRecordings(folder);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].files, (QStringList{QDir::toNativeSeparators(folder + "untitled10.raw"),
                                           QDir::toNativeSeparators(folder + "untitled10.dat")}));
    const QString message = LeftoverRecordingsMessage(folder, found);
    EXPECT_EQ(message, QStringLiteral("A recording was not closed when Quillmark last ended.  Its files are kept in the "
                                      "folder ")
                           + QDir::toNativeSeparators(folder)
                           + QStringLiteral(" as untitled10.raw and untitled10.dat.  Copy them from there to keep them; "
                                            "new recordings never replace them."));

    // While the leftover is held (its notice on the screen) its lock stays and nobody else
    // finds it; once it is let go, the lock is gone and the files stay. The live lock is
    // untouched.
    EXPECT_TRUE(FindLeftoverRecordings(folder).isEmpty());
    EXPECT_TRUE(QFile::exists(folder + "untitled10.lock"));
    EXPECT_EQ(FreeRecordingNames(folder, 1, 0).raw, folder + "untitled10-2.raw");
    found.clear();
    EXPECT_TRUE(FindLeftoverRecordings(folder).isEmpty());
    EXPECT_EQ(test::fileBytes(folder + "untitled10.raw"), QByteArray("raw"));
    EXPECT_FALSE(QFile::exists(folder + "untitled10.lock"));
    EXPECT_TRUE(mine.held());
    // A new recording of instance 1, slot 0 steps around the kept files.
    EXPECT_EQ(FreeRecordingNames(folder, 1, 0).raw, folder + "untitled10-2.raw");
    mine.release();
    EXPECT_FALSE(QFile::exists(folder + "untitled11.lock"));
}

TEST_F(RecordingFileTest, SafeCopyLeavesTheDestinationOnFailure)
{
    test::writeFile(path("src.raw"), "new data");
    test::writeFile(path("dst.raw"), "old copy");
    QString error;
    int number = 0;
    EXPECT_TRUE(CopyFileSafely(path("src.raw"), path("dst.raw"), error, number));
    EXPECT_EQ(test::fileBytes(path("dst.raw")), QByteArray("new data"));
    EXPECT_FALSE(CopyFileSafely(path("missing.raw"), path("dst.raw"), error, number));
    EXPECT_NE(number, 0);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::fileBytes(path("dst.raw")), QByteArray("new data"));
    EXPECT_FALSE(CopyFileSafely(path("src.raw"), path("no/such/folder/x.raw"), error, number));
}

// The message names one file, two, or the files of several recordings as a sentence would.
TEST(LeftoverMessage, ReadsNaturallyForOneOrSeveralRecordings)
{
    const QString folder = QStringLiteral("/tmp/q/");
    auto leftover = [](QStringList files) {
        LeftoverRecording l;
        l.files = files;
        return l;
    };
    const QString tail = QStringLiteral(".  Copy them from there to keep them; new recordings never replace them.");
    EXPECT_EQ(LeftoverRecordingsMessage(folder, {leftover({QStringLiteral("/tmp/q/untitled10.raw")})}),
              QStringLiteral("A recording was not closed when Quillmark last ended.  Its file is kept in the folder "
                             "/tmp/q/ as untitled10.raw")
                  + tail);
    EXPECT_EQ(LeftoverRecordingsMessage(folder, {leftover({QStringLiteral("/tmp/q/untitled10.raw"),
                                                           QStringLiteral("/tmp/q/untitled10.dat")}),
                                                 leftover({QStringLiteral("/tmp/q/untitled20.raw")})}),
              QStringLiteral("2 recordings were not closed when Quillmark last ended.  Their files are kept in the "
                             "folder /tmp/q/ as untitled10.raw, untitled10.dat and untitled20.raw")
                  + tail);
}

// Recordings marked as saved elsewhere are removed, marker last; an unmarked recording, or a
// marked one with a lock beside it, stays.
TEST_F(RecordingFileTest, SavedRecordingsAreRemovedAndOthersKept)
{
    const QString folder = dir.path() + QLatin1Char('/');
    const RecordingNames saved = FreeRecordingNames(folder, 1, 0);
    test::writeFile(saved.raw, "raw");
    test::writeFile(saved.dat, "dat");
    ASSERT_TRUE(MarkRecordingSaved(saved));
    EXPECT_TRUE(MarkRecordingSaved(saved)); // marked already
    // Only the raw file was kept for this one.
    test::writeFile(folder + "untitled11.raw", "raw");
    test::writeFile(folder + "untitled11.saved", "");
    // Unsaved: no marker.
    test::writeFile(folder + "untitled12.raw", "only copy");
    // A marker with a lock beside it: a recording under that name still runs.
    RecordingLock running;
    ASSERT_TRUE(running.take(folder + "untitled13.lock"));
    test::writeFile(folder + "untitled13.raw", "live");
    test::writeFile(folder + "untitled13.saved", "");
    // Not a recording's.
    test::writeFile(folder + "notes.saved", "");

    EXPECT_EQ(RemoveSavedRecordings(folder), 2);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"notes.saved", "untitled12.raw", "untitled13.lock", "untitled13.raw", "untitled13.saved"}));
    EXPECT_EQ(FreeRecordingNames(folder, 1, 0).raw, saved.raw); // the name is free again
    EXPECT_EQ(RemoveSavedRecordings(folder), 0);
    running.release();
    EXPECT_EQ(RemoveSavedRecordings(folder), 1);
    EXPECT_EQ(test::fileBytes(folder + "untitled12.raw"), QByteArray("only copy"));
}

// A crash, a power cut or a logout while the notice of a kept recording is on the screen must
// not lose the only pointer to it: its lock goes only once the operator has seen the notice,
// so the next start names it again.
class NoticeOnScreen : public ScriptedInteraction {
public:
    std::function<void()> whileShown;
    void showError(const QString& message) override
    {
        ScriptedInteraction::showError(message);
        if (whileShown)
            whileShown();
    }
};

TEST_F(RecordingFileTest, AKeptRecordingIsNamedAtEveryStartUntilItsNoticeWasSeen)
{
    test::TempSettings settings;
    const QString folder = dir.path() + QLatin1Char('/');
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), folder);
    leaveLockFromEndedProgram(folder + "untitled10.lock");
    test::writeFile(folder + "untitled10.raw", "raw");

    // The program ends while the notice is up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NoticeOnScreen ui;
        ui.whileShown = [] { _exit(0); };
        ui.install();
        ReportLeftoverRecordings();
        _exit(1); // never reached: the notice was shown
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(QFile::exists(folder + "untitled10.lock"));

    // The next start names it again; while its notice is up, nobody else takes it for a leftover
    // and no new recording takes its name.
    NoticeOnScreen ui;
    ui.whileShown = [&] {
        EXPECT_TRUE(QFile::exists(folder + "untitled10.lock"));
        EXPECT_TRUE(FindLeftoverRecordings(folder).isEmpty());
        EXPECT_EQ(FreeRecordingNames(folder, 1, 0).raw, folder + "untitled10-2.raw");
    };
    ui.install();
    EXPECT_EQ(ReportLeftoverRecordings(), 1);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().first().contains(QStringLiteral(" as untitled10.raw."))) << ui.errors().first().toStdString();

    // Seen: not named again; the files stay.
    EXPECT_FALSE(QFile::exists(folder + "untitled10.lock"));
    EXPECT_EQ(ReportLeftoverRecordings(), 0);
    EXPECT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(test::fileBytes(folder + "untitled10.raw"), QByteArray("raw"));
    setInteraction(nullptr);
}

// A refused state folder is told in a window even when the folder was first asked for before
// the program's dialogs were there (the About box at start-up); the run records into a folder
// of its own, and a recording a crash kept there is reported at the next start. Folders that
// look like such a fallback but are links, open to others or someone else's are not searched:
// nobody can plant a recording to be reported.
TEST(StartupReport, ARefusedStateFolderIsToldInAWindowAndItsFallbackSearchedNextTime)
{
    test::TempSettings settings;
    QTemporaryDir systemTemp;
    QTemporaryDir elsewhere;
    const ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    const QString stateHome = settings.folder() + QStringLiteral("/state");
    const QString state = stateHome + QStringLiteral("/Quillmark");
    ASSERT_TRUE(QDir().mkpath(stateHome));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777), 0);
    ASSERT_TRUE(QFile::link(elsewhere.path(), state));

    ScriptedInteraction console; // what serves before the windows' dialogs are installed
    console.install();
    const QString used = GetTempFolder();
    ASSERT_TRUE(used.startsWith(systemTemp.path() + QStringLiteral("/Quillmark-"))) << used.toStdString();

    ScriptedInteraction windows;
    windows.install();
    EXPECT_EQ(ReportLeftoverRecordings(), 0);
    EXPECT_TRUE(console.errors().isEmpty()) << console.errors().join('\n').toStdString();
    ASSERT_EQ(windows.errors().size(), 1);
    EXPECT_TRUE(windows.errors().first().contains(state + QStringLiteral(" is a link to ")))
        << windows.errors().first().toStdString();

    // The run crashes with a recording open in its fallback folder; recordings are planted in
    // look-alikes.
    leaveLockFromEndedProgram(used + QStringLiteral("untitled10.lock"));
    test::writeFile(used + QStringLiteral("untitled10.raw"), "kept");
    const auto plant = [&](const QString& folder) {
        leaveLockFromEndedProgram(folder + QStringLiteral("/untitled20.lock"));
        test::writeFile(folder + QStringLiteral("/untitled20.raw"), "planted");
    };
    QTemporaryDir linked;
    plant(linked.path());
    ASSERT_TRUE(QFile::link(linked.path(), systemTemp.path() + QStringLiteral("/Quillmark-link01")));
    const QString open = systemTemp.path() + QStringLiteral("/Quillmark-open01");
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    plant(open);
    if (::geteuid() == 0) {
        const QString foreign = systemTemp.path() + QStringLiteral("/Quillmark-other1");
        ASSERT_TRUE(QDir().mkdir(foreign));
        plant(foreign);
        ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }

    // The next start, with the state folder mended.
    ASSERT_TRUE(QFile::remove(state));
    windows.clear();
    EXPECT_EQ(ReportLeftoverRecordings(), 1);
    ASSERT_EQ(windows.errors().size(), 1);
    EXPECT_TRUE(windows.errors().first().contains(QDir::toNativeSeparators(used) + QStringLiteral(" as untitled10.raw.")))
        << windows.errors().first().toStdString();
    EXPECT_EQ(GetTempFolder(), state + QDir::separator());
    setInteraction(nullptr);
}

// Runs with a refused state folder do not leave a folder each: a start takes a folder an
// earlier run made that no running program holds, and removes those that hold nothing once
// their recordings saved elsewhere have gone, unless a running program uses them. A kept
// recording keeps its folder.
TEST(StartupReport, FallbackFoldersDoNotPileUp)
{
    test::TempSettings settings;
    QTemporaryDir systemTemp;
    QTemporaryDir elsewhere;
    const ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    const QString stateHome = settings.folder() + QStringLiteral("/state");
    const QString state = stateHome + QStringLiteral("/Quillmark");
    ASSERT_TRUE(QDir().mkpath(stateHome));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777), 0);
    ASSERT_TRUE(QFile::link(elsewhere.path(), state)); // refused: a link to a folder open to all
    // The folders there, in one order.
    const auto fallbacks = [&] {
        QStringList found = QDir(systemTemp.path())
            .entryList({QStringLiteral("Quillmark-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        found.sort();
        return found.join(QLatin1Char(' '));
    };
    const auto inOrder = [](QStringList names) {
        names.sort();
        return names.join(QLatin1Char(' '));
    };

    // A start of the program, in a process of its own: the folder it records into. It ends at
    // once, or runs on (holding its folder) until it is killed.
    struct Run {
        pid_t pid = -1;
        QString folder;
    };
    const auto start = [](bool runOn) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        Run run;
        run.pid = fork();
        if (run.pid == 0) {
            ::close(out[0]);
            const QByteArray folder = QFile::encodeName(GetTempFolder());
            RemoveSavedRecordings();
            if (::write(out[1], folder.constData(), static_cast<size_t>(folder.size())) != folder.size())
                ::_exit(2);
            ::close(out[1]);
            while (runOn)
                ::pause();
            ::_exit(0);
        }
        ::close(out[1]);
        QByteArray folder;
        char buffer[512];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            folder.append(buffer, n);
        ::close(out[0]);
        if (!runOn) {
            int status = 0;
            EXPECT_EQ(waitpid(run.pid, &status, 0), run.pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        run.folder = QDir::cleanPath(QFile::decodeName(folder));
        return run;
    };

    for (int n = 0; n < 4; ++n)
        start(false);
    ASSERT_TRUE(!fallbacks().isEmpty() && !fallbacks().contains(QLatin1Char(' '))) << fallbacks().toStdString(); // one
    const QString first = systemTemp.path() + QLatin1Char('/') + fallbacks();

    // One run goes on in the folder; the next start is given another.
    const Run running = start(true);
    EXPECT_EQ(running.folder, first);
    const QString second = start(false).folder;
    EXPECT_NE(second, first);
    EXPECT_EQ(fallbacks(), inOrder({GetFileName(first), GetFileName(second)}));
    // Its recording saved elsewhere; folders of earlier versions, one with a recording a crash kept.
    const RecordingNames saved = FreeRecordingNames(second + QLatin1Char('/'), 1, 0);
    test::writeFile(saved.raw, "raw");
    test::writeFile(saved.dat, "dat");
    ASSERT_TRUE(MarkRecordingSaved(saved));
    const QString kept = systemTemp.path() + QStringLiteral("/Quillmark-kEpT01");
    const QString empty = systemTemp.path() + QStringLiteral("/Quillmark-eMpTy1");
    for (const QString& folder : {kept, empty})
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    leaveLockFromEndedProgram(kept + QStringLiteral("/untitled20.lock"));
    test::writeFile(kept + QStringLiteral("/untitled20.raw"), "kept");

    // The state folder mended: the next start records there, and of the fallback folders keeps
    // the running program's and the one with the kept recording.
    ASSERT_TRUE(QFile::remove(state));
    EXPECT_EQ(start(false).folder, state);
    EXPECT_EQ(fallbacks(), inOrder({GetFileName(first), QStringLiteral("Quillmark-kEpT01")}));
    EXPECT_EQ(test::fileBytes(kept + QStringLiteral("/untitled20.raw")), QByteArray("kept"));

    // The running program ends without a word; the next start removes its folder.
    ::kill(running.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(running.pid, &status, 0), running.pid);
    start(false);
    EXPECT_EQ(fallbacks(), QStringLiteral("Quillmark-kEpT01"));
}

// What a recording writes into the temporary folder is readable by its user alone, whoever else
// may look into that folder (a "TempPath" the operator chose need not be closed); a file the
// operator named (a downloaded cast) gets the usual mode.
TEST_F(RecordingFileTest, TemporaryRecordingFilesAndLocksAreTheUsersAlone)
{
    const mode_t before = ::umask(022);
    RecordingFile raw;
    ASSERT_TRUE(raw.create(path("untitled10.raw"), FileAccess::UserAlone));
    RecordingLock lock;
    ASSERT_TRUE(lock.take(path("untitled10.lock")));
    RecordingFile cast;
    ASSERT_TRUE(cast.create(path("cast.raw")));
    ::umask(before);
    const auto mode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode("untitled10.raw"), 0600u);
    EXPECT_EQ(mode("untitled10.lock"), 0600u);
    EXPECT_EQ(mode("cast.raw"), 0644u);
}

// The numbers in the messages of a failed copy are the system's, beside its description.
struct CopyFailure {
    const char* name;
    const char* source;
    const char* destination;
    int errorNumber;
};
void PrintTo(const CopyFailure& c, std::ostream* os)
{
    *os << c.name;
}
class FailedCopy : public RecordingFileTest, public ::testing::WithParamInterface<CopyFailure> {};

TEST_P(FailedCopy, CarriesTheSystemsErrorNumber)
{
    const CopyFailure& c = GetParam();
    test::writeFile(path("run.raw"), "data");
    ASSERT_TRUE(QDir().mkdir(path("folder")));
    ASSERT_TRUE(QDir().mkdir(path("casts.dat")));
    const QString source = path(c.source);
    const QString destination = path(c.destination);
    const QString description = QString::fromLocal8Bit(std::strerror(c.errorNumber));

    QString error;
    int number = 0;
    EXPECT_FALSE(CopyFileSafely(source, destination, error, number));
    EXPECT_EQ(number, c.errorNumber);
    EXPECT_EQ(error, description);

    // The pair: the failing copy is named, and nothing of either is left.
    test::writeFile(path("other.raw"), "other");
    QString failed;
    error.clear();
    number = 0;
    EXPECT_FALSE(CopyFilesTogether({{path("other.raw"), path("pair.raw")}, {source, destination}}, error, number, failed));
    EXPECT_EQ(number, c.errorNumber);
    EXPECT_EQ(error, description);
    EXPECT_EQ(failed, destination);
    EXPECT_FALSE(QFile::exists(path("pair.raw")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"other.raw", "run.raw"}));
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedCopy,
    ::testing::Values(CopyFailure{"no source", "missing.raw", "copy.raw", ENOENT},
                      CopyFailure{"a folder as the source", "folder", "copy.raw", EISDIR},
                      CopyFailure{"a folder as the destination", "run.raw", "casts.dat", EISDIR},
                      CopyFailure{"no destination folder", "run.raw", "no/such/copy.raw", ENOENT}));

// A copy the operator saves elsewhere is an ordinary file of theirs: the usual mode, or the
// mode of the file it replaces.
TEST_F(RecordingFileTest, ACopySavedElsewhereKeepsTheUsualMode)
{
    test::writeFile(path("untitled10.raw"), "data");
    ASSERT_EQ(::chmod(QFile::encodeName(path("untitled10.raw")).constData(), 0600), 0);
    const mode_t before = ::umask(022);
    QString error;
    int number = 0;
    EXPECT_TRUE(CopyFileSafely(path("untitled10.raw"), path("cast.raw"), error, number)) << error.toStdString();
    test::writeFile(path("shared.raw"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared.raw")).constData(), 0664), 0);
    QString failed;
    EXPECT_TRUE(CopyFilesTogether({{path("untitled10.raw"), path("shared.raw")}, {path("untitled10.raw"), path("new.raw")}},
                                  error, number, failed))
        << error.toStdString();
    ::umask(before);
    const auto mode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("cast.raw"), 0644u);
    EXPECT_EQ(mode("new.raw"), 0644u);
    EXPECT_EQ(mode("shared.raw"), 0664u);
    EXPECT_EQ(test::fileBytes(path("shared.raw")), QByteArray("data"));
}

// A copy waits complete beside its destination under a hidden name until it takes the
// destination's name. Another user who may write in the folder can put something else under
// that name meanwhile: a link to a file of the operator's elsewhere, or a pipe. The copy fails
// and says so; the file the link leads to keeps its mode and contents, the destination keeps
// what it held (never becoming the link or the pipe), and the pipe holds nothing up.
class SwappedCopy : public RecordingFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SwappedCopy, FailsAndLeavesTheDestination)
{
    const bool together = GetParam(); // one of a set (CopyFilesTogether), or alone (CopyFileSafely)
    QTemporaryDir elsewhere;
    const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
    static const QRegularExpression hidden(QStringLiteral("^\\.dst\\.raw\\.[0-9a-f]{8}\\.part$"));
    const auto modeOf = [](const QString& name) {
        struct stat st {};
        return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode : mode_t(0);
    };
    for (const test::Planting& p : test::plantings(aim)) {
        SCOPED_TRACE(p.what);
        for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFile::remove(path(name)));
        test::writeFile(path("src.raw"), "new data");
        test::writeFile(path("dst.raw"), "old copy");
        ASSERT_EQ(::chmod(QFile::encodeName(path("dst.raw")).constData(), 0664), 0);
        test::HiddenFileSwap hiddenSwap{dir.path(), hidden, &p, aim};
        const std::function<void()> swap = [&] { hiddenSwap(); };
        QString error;
        int number = 0;
        QString failed;
        bool copied = true;
        EXPECT_TRUE(test::returnsWithoutBlockingOn(hiddenSwap.planted, [&] {
            copied = together ? CopyFilesTogether({{path("src.raw"), path("dst.raw")}, {path("src.raw"), path("new.raw")}},
                                                  error, number, failed, swap)
                              : CopyFileSafely(path("src.raw"), path("dst.raw"), error, number, swap);
        }, 60000));
        ASSERT_FALSE(hiddenSwap.planted.isEmpty());
        EXPECT_FALSE(copied);
        EXPECT_NE(number, 0);
        EXPECT_EQ(error.toStdString(),
                  (QFileInfo(hiddenSwap.planted).fileName() + QStringLiteral(" was replaced by another file while the save ran")).toStdString());
        if (together) {
            EXPECT_EQ(failed, path("dst.raw"));
        }
        EXPECT_EQ(test::fileState(aim), hiddenSwap.aimBefore);
        EXPECT_EQ(modeOf(aim) & 07777, 0600u);
        EXPECT_TRUE(S_ISREG(modeOf(path("dst.raw"))));
        if (S_ISREG(modeOf(path("dst.raw")))) {
            EXPECT_EQ(test::fileBytes(path("dst.raw")), QByteArray("old copy"));
        }
        EXPECT_EQ(modeOf(path("dst.raw")) & 07777, 0664u);
        // Nothing else of the copy; what was planted is not the copy's and stays for its owner.
        QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QStringList expected{QFileInfo(hiddenSwap.planted).fileName(), QStringLiteral("dst.raw"), QStringLiteral("src.raw")};
        expected.sort();
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, SwappedCopy, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Together" : "Alone"); });

} // namespace
