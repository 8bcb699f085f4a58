// A save and its folder: a folder moved, renamed or pulled away while a save runs is still the
// folder it saves into, and a save cut short is settled wherever its folder is later found, and
// told at every start while it cannot be.
#include "datafiles/RecordingFiles.h"
#include "datafiles/SaveJournal.h"
#include "FileBytes.h"
#include "KilledRun.h"
#include "RenumberedFiles.h"
#include "ScopedEnv.h"
#include "TempSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;

namespace save_folders_test {

QString entriesOf(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '));
}

// Makes a folder refuse every change, as a stick with its write-protect switch on or a disk
// remounted read-only does; false where this cannot be done. The superuser is held by the
// folder's immutable flag alone.
bool setReadOnly(const QString& folder, bool readOnly)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::geteuid() != 0)
        return ::chmod(name.constData(), readOnly ? 0555 : 0755) == 0;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::writeFile(source.filePath(QStringLiteral("new.raw")), QByteArray(3 << 20, 'r'));
        test::writeFile(source.filePath(QStringLiteral("new.dat")), "new dat");
        folder = base.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override { SetSaveStepHook({}); }

    void putEarlierFiles()
    {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(QDir(folder).filePath(name)));
        test::writeFile(QDir(folder).filePath(QStringLiteral("b.raw")), "old raw");
    }

    // The new pair over the earlier files, as a window's Save As does it.
    bool savePair(QString* why = nullptr)
    {
        SaveJournal journal;
        if (!journal.open(folder))
            return false;
        QString error;
        int number = 0;
        QString failed;
        const bool saved = CopyFilesTogether(
            {{source.filePath(QStringLiteral("new.raw")), QDir(folder).filePath(QStringLiteral("b.raw"))},
             {source.filePath(QStringLiteral("new.dat")), QDir(folder).filePath(QStringLiteral("b.dat"))}},
            error, number, failed, [] { SaveStepTaken(); }, &journal);
        if (why)
            *why = error;
        return saved;
    }

    // The pair save killed at its step-th step; false when it ended first.
    bool savePairKilledAt(int step)
    {
        return test::runKilledAtSaveStep(step, [this] { return savePair(); }) == test::KilledRun::Killed;
    }

    // What a start tells, run as a program of its own.
    QString toldByAStart()
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return QStringLiteral("no pipe");
        const pid_t child = fork();
        if (child == 0) {
            ::close(pipe[0]);
            ScriptedInteraction ui;
            ui.install();
            RemoveSavedRecordings();
            const QByteArray told = ui.errors().join(QLatin1Char('|')).toUtf8();
            ::_exit(::write(pipe[1], told.constData(), static_cast<size_t>(told.size())) == told.size() ? 0 : 1);
        }
        ::close(pipe[1]);
        QByteArray told;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            told.append(buffer, n);
        ::close(pipe[0]);
        ::waitpid(child, nullptr, 0);
        return QString::fromUtf8(told);
    }

    // Whether the folder holds the earlier raw file alone, or the whole new pair (beside what is
    // named in others), and nothing else of the save.
    void expectOldOrWholeNew(const QString& where, const QString& others = QString())
    {
        const QString left = entriesOf(where);
        const QString raw = QDir(where).filePath(QStringLiteral("b.raw"));
        if (left == QStringLiteral("b.dat b.raw") + others) {
            EXPECT_EQ(test::fileBytes(raw), test::fileBytes(source.filePath(QStringLiteral("new.raw"))));
            EXPECT_EQ(test::fileBytes(QDir(where).filePath(QStringLiteral("b.dat"))), QByteArray("new dat"));
        } else {
            EXPECT_EQ(left.toStdString(), ("b.raw" + others).toStdString());
            EXPECT_EQ(test::fileBytes(raw), QByteArray("old raw"));
        }
    }

    QTemporaryDir systemTemp;
    test::ScopedEnv tmpdir{"TMPDIR", systemTemp.path()};
    test::TempSettings settings;
    QTemporaryDir source;
    QTemporaryDir base;
    QString folder;
};

// The destination folder renamed, or renamed with an empty folder put at its path (a stick
// pulled and its mount point left bare), while a pair is saved over an earlier raw file: once the
// first hidden file was made, or once the earlier file was set aside. The save completes in the
// folder it began in, under its new name, and nothing is written where the folder was.
TEST_F(SaveFolderTest, AFolderMovedWhileASaveRunsIsStillTheFolderItSavesInto)
{
    struct Case {
        const char* name;
        bool setAside;    // moved once the earlier file was set aside (else once a hidden file was made)
        bool bareInPlace; // an empty folder at the old path
    };
    const Case cases[] = {
        {"renamed after a hidden file was made", false, false},
        {"renamed after the earlier file was set aside", true, false},
        {"pulled after a hidden file was made", false, true},
        {"pulled after the earlier file was set aside", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder = base.filePath(QStringLiteral("out"));
        putEarlierFiles();
        const QString moved = base.filePath(QStringLiteral("moved"));
        bool done = false;
        SetSaveStepHook([&] {
            const bool moment = c.setAside
                                    ? QFile::exists(QDir(folder).filePath(QStringLiteral("b.raw.replaced-1")))
                                    : !QDir(folder).entryList({QStringLiteral(".b.*.part")}, QDir::Files | QDir::Hidden).isEmpty();
            if (done || !moment)
                return;
            done = true;
            ASSERT_TRUE(QDir().rename(folder, moved));
            if (c.bareInPlace) {
                ASSERT_TRUE(QDir().mkdir(folder));
            }
        });
        QString why;
        const bool saved = savePair(&why);
        SetSaveStepHook({});
        ASSERT_TRUE(done);
        EXPECT_TRUE(saved) << why.toStdString();
        EXPECT_EQ(entriesOf(moved).toStdString(), "b.dat b.raw");
        EXPECT_EQ(test::fileBytes(QDir(moved).filePath(QStringLiteral("b.dat"))), QByteArray("new dat"));
        if (c.bareInPlace) {
            EXPECT_EQ(entriesOf(folder).toStdString(), "");
            ASSERT_TRUE(QDir().rmdir(folder));
        }
        EXPECT_EQ(toldByAStart().toStdString(), "");
        ASSERT_TRUE(QDir(moved).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder));
    }
}

// A save cut short at any step, its folder then found at another path (a stick mounted
// elsewhere; and a disk back under another device, which numbers every file afresh): a start
// that cannot find the folder touches nothing and says where the save waits; the next save into
// the folder where it is now settles it: the earlier raw file alone or the whole new pair.
TEST_F(SaveFolderTest, ASaveCutShortIsSettledWhereverItsFolderIsFound)
{
    // One piece each: the steps are the records and the renames.
    test::writeFile(source.filePath(QStringLiteral("new.raw")), "new raw");
    int killed = 0;
    for (int step = 1; step < 100; ++step) {
        SCOPED_TRACE(step);
        folder = base.filePath(QStringLiteral("out"));
        putEarlierFiles();
        if (!savePairKilledAt(step))
            break;
        ++killed;
        const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().rename(folder, elsewhere));
        const QString before = entriesOf(elsewhere);
        const QString told = toldByAStart();
        EXPECT_EQ(entriesOf(elsewhere), before);
        if (before != QStringLiteral("b.raw")) {
            EXPECT_TRUE(told.contains(QDir::toNativeSeparators(folder))) << told.toStdString() << " / " << before.toStdString();
        }
        // Numbered afresh: every inode the journal recorded names another file now.
        test::renumberSaveFolder(elsewhere);
        folder = elsewhere;
        SaveJournal journal;
        ASSERT_TRUE(journal.open(elsewhere));
        QString error;
        int number = 0;
        ASSERT_TRUE(CopyFileSafely(source.filePath(QStringLiteral("new.dat")), QDir(elsewhere).filePath(QStringLiteral("c.dat")),
                                   error, number, {}, &journal))
            << error.toStdString();
        journal.close();
        expectOldOrWholeNew(elsewhere, QStringLiteral(" c.dat"));
        ASSERT_TRUE(QFile::remove(QDir(elsewhere).filePath(QStringLiteral("c.dat"))));
        ASSERT_TRUE(QDir().rename(elsewhere, base.filePath(QStringLiteral("out"))));
        if (HasFailure())
            break;
    }
    EXPECT_GT(killed, 5);
    EXPECT_EQ(toldByAStart().toStdString(), "");
}

// A save cut short on a disk that then refuses every change (a stick's write-protect switch, a
// disk remounted read-only after errors): every start tells the operator once, naming the files
// as they stand, earlier file set aside included, and touches nothing; once the disk takes
// changes again, a start settles it.
TEST_F(SaveFolderTest, ASaveCutShortOnADiskThatRefusesChangesIsToldAtEveryStart)
{
    putEarlierFiles();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetSaveStepHook([&] {
            if (QFile::exists(QDir(folder).filePath(QStringLiteral("b.raw.replaced-1"))))
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(savePair() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (!setReadOnly(folder, true))
        GTEST_SKIP() << "no way to make a folder refuse changes here";
    const QString before = entriesOf(folder);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const QString told = toldByAStart();
        EXPECT_EQ(told.count(QDir::toNativeSeparators(folder)), 1) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("b.raw.replaced-1"))) << told.toStdString();
        EXPECT_EQ(entriesOf(folder), before);
    }
    ASSERT_TRUE(setReadOnly(folder, false));
    EXPECT_EQ(toldByAStart().toStdString(), "");
    expectOldOrWholeNew(folder);
}

// In a folder open to others, a file under a journal's name that is not the operator's own
// (another user's, open to others' writing, or with a second name) is never obeyed: the files it
// names stay, and the operator is told of it.
TEST_F(SaveFolderTest, AJournalThatIsNotTheOperatorsOwnIsLeftAloneAndTold)
{
    const QString victim = QDir(folder).filePath(QStringLiteral(".b.raw.0badf00d.part"));
    const QString journal = QDir(folder).filePath(QStringLiteral(".quillmark-save-000000000000cafe.journal"));
    const QString second = base.filePath(QStringLiteral("second-name"));
    enum Kind { Others, OpenToOthers, SecondName };
    for (const Kind kind : {Others, OpenToOthers, SecondName}) {
        SCOPED_TRACE(kind);
        if (kind == Others && ::geteuid() != 0)
            continue; // only the superuser makes a file of another user's
        test::writeFile(victim, "the operator's");
        test::writeFile(journal, JournalHeaderRecord(1, 1, QStringLiteral("nowhere"), QString()) + '\n'
                                     + JournalNameRecord("new", QStringLiteral(".b.raw.0badf00d.part")) + '\n');
        ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), kind == OpenToOthers ? 0666 : 0600), 0);
        if (kind == Others) {
            ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), 12345, 12345), 0);
        }
        if (kind == SecondName) {
            ASSERT_EQ(::link(QFile::encodeName(journal).constData(), QFile::encodeName(second).constData()), 0);
        }
        QList<WaitingSave> waiting;
        EXPECT_EQ(SettleSavesIn(folder, &waiting), 0);
        ForgetToldSaves();
        EXPECT_EQ(test::fileBytes(victim), QByteArray("the operator's"));
        EXPECT_TRUE(QFile::exists(journal));
        ASSERT_EQ(waiting.size(), 1);
        EXPECT_EQ(waiting[0].why, WaitingSave::NotOwn);
        EXPECT_TRUE(WaitingSavesMessage(waiting).contains(QStringLiteral(".quillmark-save-000000000000cafe.journal")));
        QFile::remove(journal);
        QFile::remove(second);
    }
}

} // namespace save_folders_test
