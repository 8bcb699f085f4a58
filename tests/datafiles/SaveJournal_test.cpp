// A save's journal: a set of copies killed at any step is completed or undone by the next
// start, which removes everything the save made for itself; a running copy's save is left
// alone; a journal the program did not write is not followed.
#include "datafiles/RawConversion.h"
#include "datafiles/RecordingFiles.h"
#include "datafiles/SaveJournal.h"
#include "ScopedEnv.h"
#include "TempSettings.h"
#include "foundation/PathUtils.h"
#include "FileBytes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;

namespace {

// What a folder holds, hidden files and folders included, by name.
QString entriesOf(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '));
}

class SaveJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = GetTempFolder();
        ASSERT_TRUE(state.startsWith(settings.folder()));
        test::writeFile(source.filePath(QStringLiteral("new.raw")), QByteArray(3 << 20, 'r')); // three pieces
        test::writeFile(source.filePath(QStringLiteral("new.dat")), "new dat");
    }
    void TearDown() override
    {
        SetSaveStepHook({});
        ForgetToldSaves();
    }

    // The earlier files of the destination: a raw file, and no processed file yet.
    void putEarlierFiles()
    {
        for (const QString& name : QDir(dest.path()).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(dest.filePath(name)));
        test::writeFile(dest.filePath(QStringLiteral("b.raw")), "old raw");
    }

    // Copies the new pair over the earlier files with a journal, in this process.
    bool savePair()
    {
        SaveJournal journal;
        journal.open(dest.path());
        QString error;
        int number = 0;
        QString failed;
        return CopyFilesTogether({{source.filePath(QStringLiteral("new.raw")), dest.filePath(QStringLiteral("b.raw"))},
                                  {source.filePath(QStringLiteral("new.dat")), dest.filePath(QStringLiteral("b.dat"))}},
                                 error, number, failed, [] { SaveStepTaken(); }, &journal);
    }

    // A system temporary folder of the test's own, where a start looks for fallback folders.
    QTemporaryDir systemTemp;
    test::ScopedEnv tmpdir{"TMPDIR", systemTemp.path()};
    test::TempSettings settings;
    QString state;
    QTemporaryDir source;
    QTemporaryDir dest;
};

// Killed after any step (a piece copied, a journal record, a file set aside or put in place),
// then a start: the destination holds the earlier raw file alone or the whole new pair, and
// neither it nor the temporary folder holds anything else of the save.
TEST_F(SaveJournalTest, APairKilledAtAnyStepIsCompletedOrUndoneAtTheNextStart)
{
    const QByteArray newRaw = test::fileBytes(source.filePath(QStringLiteral("new.raw")));
    bool completed = false;
    int undone = 0;
    int finished = 0;
    for (int step = 1; !completed && step < 100; ++step) {
        SCOPED_TRACE(step);
        putEarlierFiles();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            SetSaveStepHook([&seen, step] {
                if (++seen == step)
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(savePair() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));

        RemoveSavedRecordings(); // what start-up does

        const QString left = entriesOf(dest.path());
        if (left == QStringLiteral("b.dat b.raw")) {
            EXPECT_EQ(test::fileBytes(dest.filePath(QStringLiteral("b.raw"))), newRaw);
            EXPECT_EQ(test::fileBytes(dest.filePath(QStringLiteral("b.dat"))), QByteArray("new dat"));
            finished += completed ? 0 : 1;
        } else {
            EXPECT_FALSE(completed);
            EXPECT_EQ(left, QStringLiteral("b.raw"));
            EXPECT_EQ(test::fileBytes(dest.filePath(QStringLiteral("b.raw"))), QByteArray("old raw"));
            ++undone;
        }
        EXPECT_EQ(entriesOf(state), QString());
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(completed);
    // Kills fell while copying, while setting aside, half-way through the renames and after them.
    EXPECT_GT(undone, 5);
    EXPECT_GT(finished, 0);
}

// A save that still runs in another copy of the program, stopped half-way through putting its
// pair in place while this copy starts: its journal, its copies and the file it set aside stay.
// Once it has been killed, the next start puts the earlier file back.
TEST_F(SaveJournalTest, AnotherRunningCopysSaveIsLeftAlone)
{
    putEarlierFiles();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        SetSaveStepHook([&] {
            // The earlier raw file set aside, the new one not yet in place.
            if (QFile::exists(dest.filePath(QStringLiteral("b.raw.replaced-1")))) {
                const char c = 'x';
                if (::write(ready[1], &c, 1) != 1)
                    ::_exit(2);
                for (;;)
                    ::pause();
            }
        });
        ::_exit(savePair() ? 0 : 1);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    const QString destBefore = entriesOf(dest.path());
    const QString stateBefore = entriesOf(state);
    EXPECT_TRUE(destBefore.contains(QStringLiteral(".b.raw."))) << destBefore.toStdString();
    EXPECT_TRUE(destBefore.contains(QStringLiteral(".b.dat."))) << destBefore.toStdString();
    EXPECT_TRUE(destBefore.contains(QStringLiteral(".journal"))) << destBefore.toStdString();
    RemoveSavedRecordings();
    EXPECT_EQ(FinishInterruptedSaves(state), 0);
    EXPECT_EQ(entriesOf(dest.path()), destBefore);
    EXPECT_EQ(entriesOf(state), stateBefore);

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    RemoveSavedRecordings();
    EXPECT_EQ(entriesOf(dest.path()), QStringLiteral("b.raw"));
    EXPECT_EQ(test::fileBytes(dest.filePath(QStringLiteral("b.raw"))), QByteArray("old raw"));
    EXPECT_EQ(entriesOf(state), QString());
}

// A journal that others could have written (or that is a link) is not followed: the files it
// names stay. The program's own is settled.
TEST_F(SaveJournalTest, AJournalOthersCouldWriteIsNotFollowed)
{
    const QString victim = dest.filePath(QStringLiteral("victim.dat"));
    test::writeFile(victim, "keep");
    const QByteArray text = "new\t" + QFile::encodeName(victim).toPercentEncoding() + "\n";
    const QString planted = state + QStringLiteral(".save-0badf00d.journal");
    test::writeFile(planted, text);
    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0666), 0);
    const QString linked = state + QStringLiteral(".save-1badf00d.journal");
    ASSERT_TRUE(QFile::link(planted, linked));
    EXPECT_EQ(FinishInterruptedSaves(state), 0);
    EXPECT_EQ(test::fileBytes(victim), QByteArray("keep"));

    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0600), 0);
    EXPECT_EQ(FinishInterruptedSaves(state), 1);
    EXPECT_FALSE(QFile::exists(victim));
    EXPECT_FALSE(QFile::exists(planted));
}

// The text of the one journal in folder; empty when there is none.
QByteArray journalText(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral(".save-*.journal"), QStringLiteral(".quillmark-save-*.journal")},
                                                     QDir::Files | QDir::Hidden);
    return names.size() == 1 ? test::fileBytes(QDir(folder).filePath(names.first())) : QByteArray();
}

// A file planted under the name the plan chose for setting the earlier raw file aside, after
// the plan was recorded and before that file was set aside, is never taken for it: killed
// there, the next start leaves the earlier file under its name and the planted one as it is;
// planted while the save runs, the save stops and puts everything back.
TEST_F(SaveJournalTest, AFilePlantedUnderTheAsideNameIsNeverTakenForTheEarlierFile)
{
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "running");
        putEarlierFiles();
        const QString aside = dest.filePath(QStringLiteral("b.raw.replaced-1"));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetSaveStepHook([&] {
                if (QFile::exists(aside) || !journalText(dest.path()).contains("b.raw.replaced-1"))
                    return;
                if (killed)
                    ::kill(::getpid(), SIGKILL);
                test::writeFile(aside, "planted");
            });
            ::_exit(savePair() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (killed) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ASSERT_FALSE(QFile::exists(aside));
            test::writeFile(aside, "planted");
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status; // not saved
        }

        RemoveSavedRecordings();
        EXPECT_EQ(entriesOf(dest.path()).toStdString(), "b.raw b.raw.replaced-1");
        EXPECT_EQ(test::fileBytes(dest.filePath(QStringLiteral("b.raw"))).toStdString(), "old raw");
        EXPECT_EQ(test::fileBytes(aside).toStdString(), "planted");
        EXPECT_EQ(entriesOf(state).toStdString(), "");
        QFile::remove(aside);
    }
}

// A journal damaged beyond what a cut line does (by hand, by the disk) is read without fault and
// settles nothing it does not say clearly: the files it names stay as they are. Counts that
// overflow, that are negative or not numbers, that do not match the fields, fields missing, and
// bytes that are no text.
TEST_F(SaveJournalTest, ADamagedJournalSettlesNothingWrong)
{
    const QString victim = dest.filePath(QStringLiteral("victim.raw"));
    const QString aside = dest.filePath(QStringLiteral("victim.raw.replaced-1"));
    const QString staged = dest.filePath(QStringLiteral(".victim.raw.0badf00d.part"));
    const auto f = [](const QString& path) { return QFile::encodeName(path).toPercentEncoding(); };
    const QByteArray entry = f(staged) + '\t' + f(victim) + '\t' + f(aside) + "\t1";
    const QByteArray cases[] = {
        "place\t9223372036854775807\t" + entry + "\n",
        "place\t4611686018427387905\t" + entry + "\n", // four times this wraps round to 4
        "place\t-4611686018427387903\t" + entry + "\n",
        "place\t-1\t" + entry + "\n",
        "place\t0\t" + entry + "\n",
        "place\t2\t" + entry + "\n",
        "place\t1\t" + f(staged) + '\t' + f(victim) + "\n",
        "place\t\t" + entry + "\n",
        "place\t1x\t" + entry + "\n",
        "place\t 1\t" + entry + "\n",
        "place\t1\t" + entry, // cut short
        "place\n",
        QByteArray("\0\xff\t\x80place\t\t\n\t\n%%%zz\nplace\t1\t%\t%ff\t%0\t1\t\n", 40),
    };
    int n = 0;
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toPercentEncoding().toStdString());
        test::writeFile(victim, "the operator's");
        test::writeFile(aside, "someone's");
        const QString journal = state + QStringLiteral(".save-%1.journal").arg(++n, 8, 16, QLatin1Char('0'));
        test::writeFile(journal, text);
        ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0600), 0);
        FinishInterruptedSaves(state);
        EXPECT_EQ(test::fileBytes(victim), QByteArray("the operator's"));
        EXPECT_EQ(test::fileBytes(aside), QByteArray("someone's"));
        QFile::remove(journal);
    }
}

// A journal that cannot be written stops the save where it stands: refused at the start (no room
// for its records), the staged name unrecorded (no file is made under it), the plan unrecorded
// (nothing renamed, the copies removed): the destination keeps its earlier file alone and the
// state folder holds nothing. The end of the set unrecorded: the files have their names, and the
// save is complete all the same.
TEST_F(SaveJournalTest, ASaveStopsWhereItsJournalCannotBeWritten)
{
    const QByteArray newRaw = test::fileBytes(source.filePath(QStringLiteral("new.raw")));
    struct Case {
        const char* name;
        QByteArray failing; // how the record that fails begins; empty: the room at the start
        bool saved;
    };
    const Case cases[] = {
        {"no room at the start", "", false},
        {"a staged name", "new\t", false},
        {"a file made", "made\t", false},
        {"the plan", "set\t", false},
        {"the set in place", "placed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putEarlierFiles();
        int asked = 0;
        SetSaveJournalFault([&](const QByteArray& record) {
            ++asked;
            return record.startsWith(c.failing) && (record.isEmpty() == c.failing.isEmpty()) ? ENOSPC : 0;
        });
        SaveJournal journal;
        const bool opened = journal.open(dest.path());
        EXPECT_EQ(opened, !c.failing.isEmpty());
        bool saved = false;
        if (opened) {
            QString error;
            int number = 0;
            QString failed;
            saved = CopyFilesTogether({{source.filePath(QStringLiteral("new.raw")), dest.filePath(QStringLiteral("b.raw"))},
                                       {source.filePath(QStringLiteral("new.dat")), dest.filePath(QStringLiteral("b.dat"))}},
                                      error, number, failed, {}, &journal);
        }
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(journal.errorNumber(), ENOSPC);
        EXPECT_GT(asked, 0);
        if (!opened) {
            EXPECT_EQ(journal.failureMessage().toStdString(),
                      ("The save could not be started: its record could not be written in " + QDir::cleanPath(dest.path())
                       + " (" + SystemErrorText(ENOSPC) + ").  Nothing was saved.").toStdString());
        }
        journal.close();
        SetSaveJournalFault({});
        if (c.saved) {
            EXPECT_EQ(entriesOf(dest.path()).toStdString(), "b.dat b.raw");
            EXPECT_TRUE(test::fileBytes(dest.filePath(QStringLiteral("b.raw"))) == newRaw);
        } else {
            EXPECT_EQ(entriesOf(dest.path()).toStdString(), "b.raw");
            EXPECT_TRUE(test::fileBytes(dest.filePath(QStringLiteral("b.raw"))) == "old raw");
        }
        EXPECT_EQ(entriesOf(state).toStdString(), "");
    }
}

// The reader takes a plan back as it was written, identities and all, and refuses every plan
// record that is not whole and sound, keeping the last sound one.
TEST(SaveJournalReader, ReadsBackWhatWasWrittenAndRefusesDamagedPlans)
{
    const QList<Placement> plan{
        {QStringLiteral("/d/.b.raw.00000001.part"), QStringLiteral("/d/b.raw"), QStringLiteral("/d/b.raw.replaced-1"), true,
         {2049, 12, true}, {2049, 11, true}, {2049, 2, true}},
        {QStringLiteral("/d/.b\t\n%.dat.00000002.part"), QStringLiteral("/d/b\t\n%.dat"), QString(), false,
         {18446744073709551615ull, 18446744073709551615ull, true}, {}, {0, 0, true}},
    };
    const QByteArray record = SaveJournalPlanRecord(plan);
    SaveJournalText read = ParseSaveJournal("new\t%2Fd%2Fx\n" + record + "\nplaced\n");
    EXPECT_TRUE(read.identities);
    EXPECT_TRUE(read.placed);
    EXPECT_FALSE(read.undoing);
    EXPECT_EQ(read.own, QStringList{QStringLiteral("/d/x")});
    EXPECT_TRUE(read.plan == plan);

    const QByteArray one = "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1";
    ASSERT_EQ(ParseSaveJournal(one + "\n").plan.size(), 1);
    const QByteArray damaged[] = {
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t\t1:1", // the replaced file unnamed
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t0\t1:2\t1:3\t1:1", // replaces nothing, yet names it
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t\t1\t1:2\t1:3\t1:1", // set aside nowhere
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t\t1:3\t1:1", // the staged file unnamed
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t", // the folder unnamed
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3", // a field missing
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t2\t1:2\t1:3\t1:1",
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:-3\t1:1",
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t18446744073709551616:3\t1:1", // past 64 bits
        "plan\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t12\t1:3\t1:1",
        "plan\t1\t\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1",
        "plan\t2\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1",
        "plan\t7905747460161236408\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t", // seven times this wraps round to 8
        "plan\t+1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1",
        "plan\t 1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1",
        "plan\t01\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t",
        "place\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1", // an earlier version's record has four fields
        "place\t99999999999999999999999\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1",
    };
    for (const QByteArray& text : damaged) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(ParseSaveJournal(text + "\n").plan.isEmpty());
        // The last sound plan stays.
        const SaveJournalText both = ParseSaveJournal(one + "\n" + text + "\n");
        ASSERT_EQ(both.plan.size(), 1);
        EXPECT_EQ(both.plan.first().replacedFile.inode, 3u);
    }
    // A plan with its files' sizes and times and the kind of file system, and the files made.
    const QList<PlacementStamps> stamps{{{12, 1700000000, 999999999, true}, {7, 0, 0, true}, 0x2011BAB0},
                                        {{0, 9223372036854775807ll, 0, true}, {}, 0}};
    const SaveJournalText stamped = ParseSaveJournal(
        "made\t%2Fd%2Fx\t1:2\t1:1\t16914836\t%2Fd%2Fb.raw\t1700000000\n" + SaveJournalPlanRecord(plan, stamps) + "\n");
    EXPECT_TRUE(stamped.plan == plan);
    EXPECT_TRUE(stamped.stamps == stamps);
    ASSERT_TRUE(stamped.made.contains(QStringLiteral("/d/x")));
    EXPECT_EQ(stamped.made.value(QStringLiteral("/d/x")).target, QStringLiteral("/d/b.raw"));
    EXPECT_EQ(stamped.made.value(QStringLiteral("/d/x")).fileSystem, 16914836u);
    const QByteArray stampedOne = "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t5:6:7\t8:9:10\t4";
    ASSERT_EQ(ParseSaveJournal(stampedOne + "\n").stamps.size(), 1);
    const QByteArray damagedStamps[] = {
        "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t5:6\t8:9:10\t4",
        "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t5:6:1000000000\t8:9:10\t4",
        "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t5:-6:7\t8:9:10\t4",
        "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t\t0\t1:2\t\t1:1\t5:6:7\t8:9:10\t4", // replaces nothing, yet stamps it
        "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t5:6:7\t8:9:10\t",
        "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t5:6:7\t8:9:10",
        "placing\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\t1:2\t1:3\t1:1\t9223372036854775808:6:7\t8:9:10\t4",
    };
    for (const QByteArray& text : damagedStamps) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(ParseSaveJournal(text + "\n").plan.isEmpty());
    }

    // An earlier version's plan, without identities.
    const SaveJournalText earlier = ParseSaveJournal("place\t1\t%2Fd%2Fs\t%2Fd%2Ft\t%2Fd%2Fa\t1\n");
    ASSERT_EQ(earlier.plan.size(), 1);
    EXPECT_FALSE(earlier.identities);
    EXPECT_TRUE(earlier.plan.first().replaces);
    EXPECT_EQ(earlier.plan.first().aside, QStringLiteral("/d/a"));
}

// A journal whose set has left nothing under any of its names (a save to new names put back,
// the program stopped before its journal went) is settled in the folder the save wrote in; with
// another folder in that one's place (the empty folder a disk is mounted on) it is kept.
TEST_F(SaveJournalTest, AJournalWhoseFilesAreAllGoneIsSettledOnlyInItsOwnFolder)
{
    const QString raw = dest.filePath(QStringLiteral("b.raw"));
    const QString dat = dest.filePath(QStringLiteral("b.dat"));
    test::writeFile(raw, "new raw");
    test::writeFile(dat, "new dat");
    const QList<Placement> plan{
        {dest.filePath(QStringLiteral(".b.raw.00000001.part")), raw, QString(), false, FileIdOf(raw), {}, FileIdOf(dest.path())},
        {dest.filePath(QStringLiteral(".b.dat.00000002.part")), dat, QString(), false, FileIdOf(dat), {}, FileIdOf(dest.path())},
    };
    ASSERT_TRUE(QFile::remove(raw) && QFile::remove(dat));
    const QString journal = state + QStringLiteral(".save-00000abd.journal");
    test::writeFile(journal, SaveJournalPlanRecord(plan) + '\n');
    ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0600), 0);

    const QString away = dest.path() + QStringLiteral("-away");
    ASSERT_TRUE(QDir().rename(dest.path(), away));
    ASSERT_TRUE(QDir().mkdir(dest.path()));
    EXPECT_EQ(FinishInterruptedSaves(state), 0);
    EXPECT_TRUE(QFile::exists(journal));

    ASSERT_TRUE(QDir().rmdir(dest.path()));
    ASSERT_TRUE(QDir().rename(away, dest.path()));
    EXPECT_EQ(FinishInterruptedSaves(state), 1);
    EXPECT_EQ(entriesOf(state).toStdString(), "");
}

// A journal of the previous version, whose plan names no file identities, is settled as before:
// the new raw file in place and the processed one still hidden put back to the earlier raw file.
TEST_F(SaveJournalTest, APreviousVersionsJournalIsStillSettled)
{
    putEarlierFiles();
    const QString raw = dest.filePath(QStringLiteral("b.raw"));
    const QString dat = dest.filePath(QStringLiteral("b.dat"));
    const QString aside = dest.filePath(QStringLiteral("b.raw.replaced-1"));
    const QString stagedRaw = dest.filePath(QStringLiteral(".b.raw.00000001.part"));
    const QString stagedDat = dest.filePath(QStringLiteral(".b.dat.00000002.part"));
    ASSERT_TRUE(QFile::rename(raw, aside));
    test::writeFile(raw, "new raw");
    test::writeFile(stagedDat, "new dat");
    const auto f = [](const QString& path) { return QFile::encodeName(path).toPercentEncoding(); };
    const QByteArray text = "new\t" + f(stagedRaw) + "\nnew\t" + f(stagedDat) + "\nplace\t2\t" + f(stagedRaw) + '\t'
        + f(raw) + '\t' + f(aside) + "\t1\t" + f(stagedDat) + '\t' + f(dat) + "\t\t0\n";
    const QString journal = state + QStringLiteral(".save-00000abc.journal");
    test::writeFile(journal, text);
    ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0600), 0);
    EXPECT_EQ(FinishInterruptedSaves(state), 1);
    EXPECT_EQ(entriesOf(dest.path()), QStringLiteral("b.raw"));
    EXPECT_EQ(test::fileBytes(raw), QByteArray("old raw"));
    EXPECT_EQ(entriesOf(state), QString());
}

// A save that cannot make its hidden file (its folder renamed away since the save was chosen,
// as between two Saves of a recording) fails, and its journal goes with it: nothing of the save
// is anywhere. So for a copy and for a conversion's own file.
TEST_F(SaveJournalTest, ASaveThatCannotMakeItsFileLeavesNoJournal)
{
    const QString gone = dest.filePath(QStringLiteral("renamed"));
    for (const bool conversion : {false, true}) {
        SCOPED_TRACE(conversion ? "conversion" : "copy");
        {
            SaveJournal journal;
            ASSERT_TRUE(journal.open(dest.path()));
            if (conversion) {
                ConversionOptions options;
                options.journal = &journal;
                options.reportErrors = false;
                EXPECT_FALSE(ConvertRawToCsv(source.filePath(QStringLiteral("new.raw")), gone + QStringLiteral("/b.csv"),
                                             false, options)
                                 .done());
            } else {
                QString error;
                int number = 0;
                EXPECT_FALSE(CopyFileSafely(source.filePath(QStringLiteral("new.raw")), gone + QStringLiteral("/b.raw"), error,
                                            number, {}, &journal));
                EXPECT_EQ(number, ENOENT);
            }
            EXPECT_EQ(journal.errorNumber(), 0);
        }
        EXPECT_EQ(entriesOf(state).toStdString(), "");
        EXPECT_EQ(entriesOf(dest.path()).toStdString(), "");
        EXPECT_EQ(FinishInterruptedSaves(state), 0);
    }
}

// Every name a folder takes can be saved, up to the longest (255 bytes; 80 characters of three
// bytes each with ".dat"): the hidden name beside it is shortened to fit, on a character's
// boundary, and nothing else of the save is left.
TEST_F(SaveJournalTest, EveryNameTheFolderTakesIsSaved)
{
    const QString names[] = {
        QString(237, QLatin1Char('n')),       // 241 bytes with the extension
        QString(251, QLatin1Char('n')),       // 255
        QString(80, QChar(0x6C34)),           // 244
        QString(83, QChar(0x6C34)) + QStringLiteral("ab"), // 255, cut inside a character
        QStringLiteral("\U0001F30A").repeated(62) + QStringLiteral("n"), // four-byte characters: 253
    };
    for (const QString& stem : names) {
        SCOPED_TRACE(QFile::encodeName(stem).size());
        for (const QString& name : QDir(dest.path()).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::remove(dest.filePath(name)));
        const QString raw = dest.filePath(stem + QStringLiteral(".raw"));
        const QString dat = dest.filePath(stem + QStringLiteral(".dat"));
        ASSERT_LE(QFile::encodeName(QFileInfo(raw).fileName()).size(), 255);
        const QString hidden = StagingNameBeside(raw);
        const QByteArray hiddenName = QFile::encodeName(QFileInfo(hidden).fileName());
        EXPECT_LE(hiddenName.size(), 255);
        EXPECT_EQ(QFile::encodeName(QFile::decodeName(hiddenName)), hiddenName); // whole characters
        EXPECT_TRUE(hidden.startsWith(dest.filePath(QStringLiteral(".") + stem.left(40)))) << hidden.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.[0-9a-f]{8}\\.part$")).match(hidden).hasMatch()) << hidden.toStdString();
        // Under new names, then again over the pair the first save made (whose files are set
        // aside under names of their own until the new ones are in place), then a single file
        // over its earlier one.
        const QList<QList<FileCopy>> saves{
            {{source.filePath(QStringLiteral("new.raw")), raw}, {source.filePath(QStringLiteral("new.dat")), dat}},
            {{source.filePath(QStringLiteral("new.raw")), raw}, {source.filePath(QStringLiteral("new.dat")), dat}},
            {{source.filePath(QStringLiteral("new.dat")), raw}}};
        for (const QList<FileCopy>& copies : saves) {
            {
                SaveJournal journal;
                ASSERT_TRUE(journal.open(dest.path()));
                QString error;
                int number = 0;
                QString failed;
                EXPECT_TRUE(CopyFilesTogether(copies, error, number, failed, {}, &journal)) << error.toStdString();
            }
            QStringList expected{QFileInfo(dat).fileName(), QFileInfo(raw).fileName()};
            expected.sort();
            EXPECT_EQ(entriesOf(dest.path()), expected.join(QLatin1Char(' ')));
            EXPECT_EQ(test::fileBytes(dat), QByteArray("new dat"));
            EXPECT_EQ(entriesOf(state).toStdString(), "");
        }
        EXPECT_EQ(test::fileBytes(raw), QByteArray("new dat"));
    }
}

// A failed save leaves whatever someone else put under its hidden name (a file of their own, a
// second link to a file elsewhere): only the very file the save made is removed, when the save
// closes and at the next start after a kill.
TEST_F(SaveJournalTest, OnlyTheFileTheSaveMadeIsRemovedUnderItsHiddenName)
{
    QTemporaryDir elsewhere;
    const QString kept = elsewhere.filePath(QStringLiteral("kept.txt"));
    static const QRegularExpression hiddenDat(QStringLiteral("^\\.b\\.dat\\.[0-9a-f]{8}\\.part$"));
    for (const bool killed : {false, true}) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(killed ? "killed " : "closed ") + (link ? "a link" : "a file"));
            putEarlierFiles();
            test::writeFile(kept, "someone's");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Once the processed file is complete beside b.dat (the raw file's pieces follow),
                // it is swapped for another file under the same name.
                bool swapped = false;
                SetSaveStepHook([&] {
                    for (const QFileInfo& info : QDir(dest.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
                        if (swapped || !hiddenDat.match(info.fileName()).hasMatch() || info.size() == 0)
                            continue;
                        QFile::remove(info.filePath());
                        if (link ? ::link(QFile::encodeName(kept).constData(), QFile::encodeName(info.filePath()).constData()) != 0
                                 : !QFile::copy(kept, info.filePath()))
                            ::_exit(3);
                        swapped = true;
                        if (killed)
                            ::kill(::getpid(), SIGKILL);
                    }
                });
                bool saved = false;
                {
                    SaveJournal journal;
                    journal.open(dest.path());
                    QString error;
                    int number = 0;
                    QString failed;
                    saved = CopyFilesTogether({{source.filePath(QStringLiteral("new.dat")), dest.filePath(QStringLiteral("b.dat"))},
                                               {source.filePath(QStringLiteral("new.raw")), dest.filePath(QStringLiteral("b.raw"))}},
                                              error, number, failed, [] { SaveStepTaken(); }, &journal);
                }
                ::_exit(saved ? 0 : swapped ? 1 : 2);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (killed) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
                RemoveSavedRecordings();
            } else {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            }
            QStringList left = QDir(dest.path()).entryList(QDir::Files | QDir::Hidden);
            ASSERT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
            left.removeAll(QStringLiteral("b.raw"));
            ASSERT_TRUE(hiddenDat.match(left.value(0)).hasMatch()) << left.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(test::fileBytes(dest.filePath(left.value(0))), QByteArray("someone's"));
            EXPECT_EQ(test::fileBytes(dest.filePath(QStringLiteral("b.raw"))), QByteArray("old raw"));
            EXPECT_EQ(test::fileBytes(kept), QByteArray("someone's"));
            EXPECT_EQ(entriesOf(state).toStdString(), "");
        }
    }
}

// A journal whose folder does not come back waits for as long as it is kept, and every start
// that meets it says so once, naming its files and folder; an earlier version's record of the
// starts that kept it changes nothing.
TEST_F(SaveJournalTest, AJournalWhoseFolderNeverComesBackIsToldAtEveryStartAndNeverGivenUp)
{
    const QString gone = dest.filePath(QStringLiteral("stick/out"));
    const auto f = [](const QString& path) { return QFile::encodeName(path).toPercentEncoding(); };
    QByteArray text = "new\t" + f(gone + QStringLiteral("/.b.dat.0badf00d.part")) + '\n';
    for (int k = 0; k < 12; ++k)
        text += "kept\t" + QByteArray::number(QDateTime::currentSecsSinceEpoch() - 400 * 24 * 3600 + k) + '\n';
    const QString journal = state + QStringLiteral(".save-0000cafe.journal");
    test::writeFile(journal, text);
    ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0600), 0);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        QList<WaitingSave> waiting;
        EXPECT_EQ(FinishInterruptedSaves(state, &waiting), 0);
        ASSERT_EQ(waiting.size(), 1);
        EXPECT_EQ(waiting[0].folder, gone);
        const std::string told = WaitingSavesMessage(waiting).toStdString();
        EXPECT_NE(told.find("waits for its folder " + QDir::toNativeSeparators(gone).toStdString()), std::string::npos) << told;
        EXPECT_NE(told.find(".b.dat.0badf00d.part"), std::string::npos) << told;
        // Once in a start.
        waiting.clear();
        FinishInterruptedSaves(state, &waiting);
        EXPECT_TRUE(waiting.isEmpty());
        EXPECT_TRUE(QFile::exists(journal));
        ForgetToldSaves(); // the next start
    }
}

// In the folder the save wrote in, files that are neither the new ones nor the earlier ones
// under the set's names (the operator wrote over the cut pair) are left as they are, and the
// journal waits.
TEST_F(SaveJournalTest, FilesThatFitNeitherTheSaveCompleteNorUndoneAreLeftAlone)
{
    putEarlierFiles();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed once the earlier raw file is set aside.
        SetSaveStepHook([&] {
            if (QFile::exists(dest.filePath(QStringLiteral("b.raw.replaced-1"))))
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(savePair() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Someone's file under the aside name in place of the earlier one.
    test::writeFile(dest.filePath(QStringLiteral("b.raw.replaced-1")), "someone's");
    const QString before = entriesOf(dest.path());
    QList<WaitingSave> waiting;
    EXPECT_EQ(FinishInterruptedSaves(state, &waiting), 0);
    EXPECT_EQ(entriesOf(dest.path()), before);
    EXPECT_EQ(test::fileBytes(dest.filePath(QStringLiteral("b.raw.replaced-1"))), QByteArray("someone's"));
    EXPECT_EQ(waiting.size(), 1);
    EXPECT_FALSE(journalText(dest.path()).isEmpty());
}

// The names a save writes under beside its destinations are hidden and recognisable.
TEST(SaveJournalNames, StagingNamesAreHiddenBesideTheTarget)
{
    const QString name = StagingNameBeside(QStringLiteral("/data/casts/out3.dat"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/data/casts/\\.out3\\.dat\\.[0-9a-f]{8}\\.part$")).match(name).hasMatch())
        << name.toStdString();
    EXPECT_NE(StagingNameBeside(QStringLiteral("/data/casts/out3.dat")), name);
}

} // namespace
