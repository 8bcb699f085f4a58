// What others do to a save's names while it runs: another user's link in the destination's
// place, the hidden file swapped at the very moment it takes its name, a file put under a
// name the save set free, and a second save of the same names at once. Whatever happens, the
// destination holds the earlier files or the whole new ones, nothing is written through a
// link someone else made, and nothing of the save is left behind.
#include "datafiles/RecordingFiles.h"
#include "datafiles/SaveJournal.h"
#include "FileBytes.h"
#include "PlantedNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace qm;

namespace save_clashes_test {

// How a copy is made: alone (a raw or a .dat saved alone), as the only file of a set (a
// recording's Save of one file) or as one of a pair.
enum class Way { Alone, SetOfOne, Pair };

const char* wayName(Way way)
{
    switch (way) {
    case Way::Alone:
        return "Alone";
    case Way::SetOfOne:
        return "SetOfOne";
    case Way::Pair:
        return "Pair";
    }
    return "";
}

mode_t lmodeOf(const QString& name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode : mode_t(0);
}

QStringList entriesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

std::string joined(QStringList names)
{
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}

class SaveClashTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetTakingNameHook({});
        SetSaveStepHook({});
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Copies src.raw to dst.raw the given way (a pair also copies it to new.raw).
    bool copy(Way way, QString& error, int& number, QString& failed, SaveJournal* journal = nullptr)
    {
        switch (way) {
        case Way::Alone:
            failed = path("dst.raw");
            return CopyFileSafely(path("src.raw"), path("dst.raw"), error, number, {}, journal);
        case Way::SetOfOne:
            return CopyFilesTogether({{path("src.raw"), path("dst.raw")}}, error, number, failed, {}, journal);
        case Way::Pair:
            return CopyFilesTogether({{path("src.raw"), path("dst.raw")}, {path("src.raw"), path("new.raw")}}, error,
                                     number, failed, {}, journal);
        }
        return false;
    }

    QTemporaryDir dir;
};

// ---- The hidden file swapped as it takes its name ------------------------------------------

struct SwapCase {
    Way way;
    bool exchangeRefused; // on a file system that cannot exchange names
};
class LastMomentSwap : public SaveClashTest, public ::testing::WithParamInterface<SwapCase> {
protected:
    void TearDown() override
    {
        SetNamesExchangeRefused(false);
        SaveClashTest::TearDown();
    }
};

// At the moment the copy takes its destination's name, another user of the folder swaps its
// hidden file for a link to a file of the operator's, or a pipe. The copy fails and says so,
// and the destination keeps the earlier file: its contents and its mode. Where names cannot be
// exchanged, a single copy first tries and then sets the earlier file aside: the swap comes as
// it takes the name after that.
TEST_P(LastMomentSwap, KeepsTheEarlierFile)
{
    const SwapCase& c = GetParam();
    SetNamesExchangeRefused(c.exchangeRefused);
    const int moment = c.exchangeRefused && c.way != Way::Pair ? 2 : 1;
    QTemporaryDir elsewhere;
    const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
    static const QRegularExpression hidden(QStringLiteral("^\\.dst\\.raw\\.[0-9a-f]{8}\\.part$"));
    for (const test::Planting& p : test::plantings(aim)) {
        SCOPED_TRACE(p.what);
        for (const QString& name : entriesIn(dir.path()))
            ASSERT_TRUE(QFile::remove(path(name)));
        test::writeFile(path("src.raw"), "new data");
        test::writeFile(path("dst.raw"), "old copy");
        ASSERT_EQ(::chmod(QFile::encodeName(path("dst.raw")).constData(), 0664), 0);
        test::HiddenFileSwap swap{dir.path(), hidden, &p, aim, {}, {}};
        int taking = 0;
        SetTakingNameHook([&] {
            if (++taking == moment)
                swap();
        });
        QString error;
        int number = 0;
        QString failed;
        bool copied = true;
        EXPECT_TRUE(test::returnsWithoutBlockingOn(swap.planted, [&] { copied = copy(c.way, error, number, failed); }, 60000));
        SetTakingNameHook({});
        ASSERT_FALSE(swap.planted.isEmpty());
        EXPECT_FALSE(copied);
        EXPECT_NE(number, 0);
        EXPECT_EQ(error.toStdString(),
                  (QFileInfo(swap.planted).fileName() + QStringLiteral(" was replaced by another file while the save ran"))
                      .toStdString());
        EXPECT_EQ(failed, path("dst.raw"));
        EXPECT_EQ(test::fileState(aim), swap.aimBefore);
        EXPECT_TRUE(S_ISREG(lmodeOf(path("dst.raw"))));
        if (S_ISREG(lmodeOf(path("dst.raw")))) {
            EXPECT_EQ(test::fileBytes(path("dst.raw")), QByteArray("old copy"));
        }
        EXPECT_EQ(lmodeOf(path("dst.raw")) & 07777, 0664u);
        // What was planted stays for its owner; nothing else of the copy is left.
        EXPECT_EQ(joined(entriesIn(dir.path())),
                  joined({QFileInfo(swap.planted).fileName(), QStringLiteral("dst.raw"), QStringLiteral("src.raw")}));
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, LastMomentSwap,
                         ::testing::Values(SwapCase{Way::Alone, false}, SwapCase{Way::SetOfOne, false},
                                           SwapCase{Way::Pair, false}, SwapCase{Way::Alone, true},
                                           SwapCase{Way::SetOfOne, true}, SwapCase{Way::Pair, true}),
                         [](const auto& info) {
                             return std::string(wayName(info.param.way)) + (info.param.exchangeRefused ? "WithoutExchange" : "");
                         });

// ---- Links in the destination's place ------------------------------------------------------

struct LinkCase {
    const char* name;
    Way way;
    bool others;   // the link is another user's (else the operator's own)
    bool dangling; // it leads to no file
};
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkInPlace : public SaveClashTest, public ::testing::WithParamInterface<LinkCase> {};

// In a folder open to a group, dst.raw is a link to a private file of the operator's (or to a
// name in a private folder, where nothing is). Another user's link is replaced by the new file:
// the private file keeps its contents and mode, and nothing is made where the link leads. The
// operator's own link is followed: the file it leads to gets the copy, and the link stays.
TEST_P(LinkInPlace, IsFollowedOnlyWhenItIsTheOperatorsOwn)
{
    const LinkCase& c = GetParam();
    if (c.others && ::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can be made only by the superuser";
    const test::PrivateFile privateFile(c.dangling);
    const QString& aim = privateFile.path;
    const test::FileState& before = privateFile.before;
    test::writeFile(path("src.raw"), "new data");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0775), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(aim).constData(), QFile::encodeName(path("dst.raw")).constData()), 0);
    if (c.others) {
        ASSERT_EQ(::lchown(QFile::encodeName(path("dst.raw")).constData(), 12345, 12345), 0);
    }
    QString error;
    int number = 0;
    QString failed;
    EXPECT_TRUE(copy(c.way, error, number, failed)) << error.toStdString();
    QStringList expected{QStringLiteral("dst.raw"), QStringLiteral("src.raw")};
    if (c.way == Way::Pair)
        expected << QStringLiteral("new.raw");
    EXPECT_EQ(joined(entriesIn(dir.path())), joined(expected));
    if (c.others) {
        EXPECT_TRUE(S_ISREG(lmodeOf(path("dst.raw"))));
        EXPECT_EQ(test::fileBytes(path("dst.raw")), QByteArray("new data"));
        EXPECT_EQ(test::fileState(aim), before);
        if (c.dangling) {
            EXPECT_FALSE(QFileInfo::exists(aim));
        } else {
            EXPECT_EQ(lmodeOf(aim) & 07777, 0600u);
        }
        EXPECT_EQ(joined(entriesIn(privateFile.home.path())), joined(c.dangling ? QStringList{} : QStringList{QStringLiteral("private.txt")}));
    } else {
        EXPECT_TRUE(S_ISLNK(lmodeOf(path("dst.raw"))));
        EXPECT_EQ(test::fileBytes(aim), QByteArray("new data"));
        EXPECT_EQ(joined(entriesIn(privateFile.home.path())), joined({QStringLiteral("private.txt")}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkInPlace,
    ::testing::Values(LinkCase{"OthersAlone", Way::Alone, true, false}, LinkCase{"OthersDanglingAlone", Way::Alone, true, true},
                      LinkCase{"OthersSetOfOne", Way::SetOfOne, true, false},
                      LinkCase{"OthersDanglingSetOfOne", Way::SetOfOne, true, true},
                      LinkCase{"OthersPair", Way::Pair, true, false}, LinkCase{"OthersDanglingPair", Way::Pair, true, true},
                      LinkCase{"OwnAlone", Way::Alone, false, false}, LinkCase{"OwnDanglingAlone", Way::Alone, false, true},
                      LinkCase{"OwnPair", Way::Pair, false, false}, LinkCase{"OwnDanglingPair", Way::Pair, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A link of the operator's that leads to another user's link is followed as far as the other's:
// that link is replaced, and where it leads is never written.
TEST_F(SaveClashTest, AChainOfLinksIsFollowedNoFurtherThanTheOperatorsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can be made only by the superuser";
    QTemporaryDir shared;
    QTemporaryDir home;
    const QString aim = home.filePath(QStringLiteral("private.txt"));
    test::writeFile(aim, "the operator's private file\n");
    const QString theirs = shared.filePath(QStringLiteral("theirs.raw"));
    ASSERT_EQ(::symlink(QFile::encodeName(aim).constData(), QFile::encodeName(theirs).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(theirs).constData(), 12345, 12345), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), QFile::encodeName(path("dst.raw")).constData()), 0);
    test::writeFile(path("src.raw"), "new data");
    QString error;
    int number = 0;
    EXPECT_TRUE(CopyFileSafely(path("src.raw"), path("dst.raw"), error, number)) << error.toStdString();
    EXPECT_TRUE(S_ISLNK(lmodeOf(path("dst.raw"))));
    EXPECT_TRUE(S_ISREG(lmodeOf(theirs)));
    EXPECT_EQ(test::fileBytes(theirs), QByteArray("new data"));
    EXPECT_EQ(test::fileBytes(aim), QByteArray("the operator's private file\n"));
}

// ---- A file put under a name the save set free ---------------------------------------------

struct PlantCase {
    const char* name;
    bool earlier;     // the pair replaces earlier files (set aside while the save runs)
    const char* what; // the name another program writes under
    const char* after; // ... once this name is free (set aside), or once this name was put in place
    bool journal = true; // the save keeps a journal
};
void PrintTo(const PlantCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlantedName : public SaveClashTest, public ::testing::WithParamInterface<PlantCase> {};

// Another program writes a file under one of the pair's names while the save runs: after the
// save set the earlier file of that name aside, or, for a name that had no file, after the other
// file of the pair took its name. The save never replaces it: it fails, naming that file, the
// pair's other name is as it was, the earlier file of the name taken stays under its aside name,
// which the words give, and nothing else of the save (no hidden file, no journal) is left.
TEST_P(PlantedName, FailsTheSaveAndIsKept)
{
    const PlantCase& c = GetParam();
    QTemporaryDir journals;
    test::writeFile(path("b-new.raw"), "new raw");
    test::writeFile(path("b-new.dat"), "new dat");
    QTemporaryDir out;
    const auto at = [&](const char* name) { return out.filePath(QLatin1String(name)); };
    if (c.earlier) {
        test::writeFile(at("b.raw"), "old raw");
        test::writeFile(at("b.dat"), "old dat");
    }
    bool planted = false;
    SetSaveStepHook([&] {
        if (planted || QFileInfo::exists(at(c.what)))
            return;
        const bool moment = c.earlier ? !lmodeOf(at(c.after)) : S_ISREG(lmodeOf(at(c.after)));
        if (!moment)
            return;
        test::writeFile(at(c.what), "another program's file");
        planted = true;
    });
    SaveJournal journal;
    if (c.journal) {
        ASSERT_TRUE(journal.open(journals.path()));
    }
    QString error;
    int number = 0;
    QString failed;
    const bool saved = CopyFilesTogether({{path("b-new.raw"), at("b.raw")}, {path("b-new.dat"), at("b.dat")}}, error, number,
                                         failed, {}, c.journal ? &journal : nullptr);
    journal.close();
    SetSaveStepHook({});
    ASSERT_TRUE(planted);
    EXPECT_FALSE(saved);
    EXPECT_EQ(number, EEXIST);
    const std::string what = c.what;
    EXPECT_EQ(error.toStdString(), what + " was taken by another file while the save ran"
                                       + (c.earlier ? "; the earlier " + what + " is kept as " + what + ".replaced-1" : ""));
    EXPECT_EQ(failed, at(c.what));
    EXPECT_EQ(test::fileBytes(at(c.what)), QByteArray("another program's file"));
    const QString other = at(QLatin1String(c.what) == QLatin1String("b.raw") ? "b.dat" : "b.raw");
    QStringList expected{QStringLiteral("b.dat"), QStringLiteral("b.raw")};
    if (c.earlier) {
        EXPECT_EQ(test::fileBytes(other), QByteArray(other.endsWith(QLatin1String("raw")) ? "old raw" : "old dat"));
        // The earlier file of the name taken stays, under the name the words give.
        expected << QLatin1String(c.what) + QStringLiteral(".replaced-1");
        EXPECT_EQ(test::fileBytes(at(c.what) + QStringLiteral(".replaced-1")),
                  QByteArray(what.ends_with("raw") ? "old raw" : "old dat"));
    } else {
        EXPECT_FALSE(QFileInfo::exists(other));
        expected = QStringList{QLatin1String(c.what)};
    }
    EXPECT_EQ(joined(entriesIn(out.path())), joined(expected));
    EXPECT_EQ(joined(entriesIn(journals.path())), joined({}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlantedName,
    ::testing::Values(PlantCase{"ProcessedAfterItsEarlierFileWasSetAside", true, "b.dat", "b.dat"},
                      PlantCase{"RawAfterItsEarlierFileWasSetAside", true, "b.raw", "b.raw"},
                      PlantCase{"NewProcessedAfterTheRawTookItsName", false, "b.dat", "b.raw", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Two saves of the same names at once ---------------------------------------------------

// Where a save stops for the second: after each step a kill could fall after (a record, a file
// set aside, a name exchanged or taken and not yet looked at again), or as each file is about
// to take its name.
enum class Moment { Step, TakingName };

struct MeetCase {
    const char* name;
    Moment moment;
    bool pair; // b.raw and b.dat, else b.raw alone (which takes its name by an exchange)
    bool firstFails; // at some moment the first fails because of the second
    bool firstGoesOn; // ... and at some it goes on after it
};
void PrintTo(const MeetCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwoSaves : public SaveClashTest, public ::testing::WithParamInterface<MeetCase> {};

// A second save of the same names (another copy of the program) runs whole at each moment of a
// first one, over earlier files of those names and where there were none: even between the
// first's file taking a name and its look at that name. Whichever way they meet, the folder ends
// with one whole set, the one put in place last, which neither save moves once the other made
// it; a save that says it saved has its files, all of them, under their names; one that cannot
// go on fails naming the file and undoes what it did; an earlier file that cannot have its name
// back stays under the name the failure's words give; nothing else either wrote for itself is
// left, nor a journal.
TEST_P(TwoSaves, TwoSavesOfTheSameNamesLeaveOneWholePair)
{
    const MeetCase& c = GetParam();
    QTemporaryDir journals;
    QTemporaryDir out;
    for (const char* source : {"a.raw", "a.dat", "b.raw", "b.dat"})
        test::writeFile(path(QLatin1String(source)), QByteArray("from ") + source);
    QStringList names{QStringLiteral("b.raw")};
    if (c.pair)
        names << QStringLiteral("b.dat");
    struct Result {
        bool saved = false;
        QString error;
        QString failed;
    };
    // Over earlier files the saves keep journals, as a window's do.
    bool withJournals = true;
    const auto save = [&](const char* who, Result& r) {
        SaveJournal journal;
        if (withJournals) {
            ASSERT_TRUE(journal.open(journals.path()));
        }
        QList<FileCopy> copies;
        for (const QString& name : names)
            copies.append({path(QLatin1String(who) + name.mid(1)), out.filePath(name)});
        int number = 0;
        r.saved = CopyFilesTogether(copies, r.error, number, r.failed, {}, withJournals ? &journal : nullptr);
        journal.close();
    };
    const auto holds = [&](const char* who) {
        for (const QString& name : names)
            if (test::fileBytes(out.filePath(name)) != QByteArray("from ") + who + name.mid(1).toLatin1())
                return false;
        return true;
    };
    int firstSaved = 0;
    int firstFailed = 0;
    // The second save at the given moment of the first; false when the first had fewer.
    const auto meet = [&](bool earlier, int meeting) {
        SCOPED_TRACE(QStringLiteral("%1 earlier files, the second save at moment %2")
                         .arg(QLatin1String(earlier ? "with" : "without"))
                         .arg(meeting)
                         .toStdString());
        for (const QString& name : entriesIn(out.path()))
            EXPECT_TRUE(QFile::remove(out.filePath(name)));
        if (earlier) {
            for (const QString& name : names)
                test::writeFile(out.filePath(name), "old " + name.right(3).toLatin1());
        }
        Result first;
        Result second;
        int moment = 0;
        bool secondRan = false;
        bool inSecond = false;
        bool firstWasInPlace = false;
        const auto hook = [&] {
            if (inSecond || ++moment != meeting)
                return;
            firstWasInPlace = holds("a");
            inSecond = true;
            save("b", second);
            inSecond = false;
            secondRan = true;
        };
        if (c.moment == Moment::Step)
            SetSaveStepHook(hook);
        else
            SetTakingNameHook(hook);
        save("a", first);
        SetSaveStepHook({});
        SetTakingNameHook({});
        if (!secondRan)
            return false;
        // The second, run whole, saved, and its words are true: its files all have their names,
        // unless the first went on and put its own in their place after.
        EXPECT_TRUE(second.saved) << second.error.toStdString();
        ++(first.saved ? firstSaved : firstFailed);
        // The set last put in place stays: the second's, unless the first went on after it.
        const char* winner = first.saved && !firstWasInPlace ? "a" : "b";
        EXPECT_TRUE(holds(winner)) << "expected the files from " << winner;
        QStringList left = entriesIn(out.path());
        if (!first.saved) {
            EXPECT_TRUE(names.contains(QFileInfo(first.failed).fileName()) && QFileInfo(first.failed).path() == out.path())
                << first.failed.toStdString();
            const QString name = QFileInfo(first.failed).fileName();
            EXPECT_TRUE(first.error.startsWith(name + QStringLiteral(" was ")) && first.error.contains(QStringLiteral(" while the save ran")))
                << first.error.toStdString();
            // An earlier file the first save could not give its name back stays, and its words
            // say where.
            for (const QString& kept : QStringList(left)) {
                if (!kept.contains(QStringLiteral(".replaced-")))
                    continue;
                const QString of = kept.left(kept.indexOf(QStringLiteral(".replaced-")));
                EXPECT_TRUE(earlier);
                EXPECT_EQ(test::fileBytes(out.filePath(kept)), QByteArray("old ") + of.right(3).toLatin1());
                EXPECT_TRUE(first.error.contains(of + QStringLiteral(" is kept as ") + kept)) << first.error.toStdString();
                left.removeAll(kept);
            }
        }
        EXPECT_EQ(joined(left), joined(names));
        EXPECT_EQ(joined(entriesIn(journals.path())), joined({}));
        return true;
    };
    for (const bool earlier : {true, false}) {
        withJournals = earlier;
        for (int meeting = 1; meet(earlier, meeting); ++meeting) {
        }
    }
    EXPECT_EQ(firstFailed > 0, c.firstFails);
    EXPECT_EQ(firstSaved > 0, c.firstGoesOn);
}

INSTANTIATE_TEST_SUITE_P(Moments, TwoSaves,
                         ::testing::Values(MeetCase{"PairAfterEachStep", Moment::Step, true, true, true},
                                           MeetCase{"PairAsEachFileTakesItsName", Moment::TakingName, true, true, false},
                                           MeetCase{"OneAfterEachStep", Moment::Step, false, true, true},
                                           // Exchanged with whatever has the name then, as a
                                           // save after the second would be.
                                           MeetCase{"OneAsItTakesItsName", Moment::TakingName, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The hidden file swapped twice ---------------------------------------------------------

class TwiceSwapped : public SaveClashTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        ForgetToldSaves();
        SaveClashTest::TearDown();
    }
};

// Another user of the folder puts a file of theirs under the save's hidden name, twice, at any
// two moments between the hidden file's making and its taking the name (before the exchange and
// before it is looked at again, or before the file is set aside and as it takes the name). The
// save says what became of it truly; what the other user did not overwrite themselves (the
// earlier file, their own files) is all still there, the earlier file under its name or the one
// the words give; and the journal goes with the save: the next start settles nothing and tells
// of no save that waits.
TEST_P(TwiceSwapped, LosesNothingOfOthersAndLeavesNoJournal)
{
    const bool pair = GetParam();
    test::writeFile(path("a.raw"), "new raw");
    test::writeFile(path("a.dat"), "new dat");
    QTemporaryDir out;
    const auto at = [&](const char* name) { return out.filePath(QLatin1String(name)); };
    static const QRegularExpression hidden(QStringLiteral("^\\.b\\.raw\\.[0-9a-f]{8}\\.part$"));
    const auto hiddenName = [&] {
        for (const QString& name : QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (hidden.match(name).hasMatch())
                return out.filePath(name);
        return QString();
    };
    QList<FileCopy> copies{{path("a.raw"), at("b.raw")}};
    if (pair)
        copies.append({path("a.dat"), at("b.dat")});
    // The other user's swap at the given moments of the save; false when it had fewer.
    const auto swapAt = [&](int one, int two) {
        SCOPED_TRACE(QStringLiteral("swapped at moments %1 and %2").arg(one).arg(two).toStdString());
        for (const QString& name : entriesIn(out.path()))
            EXPECT_TRUE(QFile::remove(out.filePath(name)));
        test::writeFile(at("b.raw"), "old raw");
        if (pair)
            test::writeFile(at("b.dat"), "old dat");
        int moment = 0;
        int swaps = 0;
        QList<QByteArray> overwritten; // what the other user's own swaps put out of the way
        const auto hook = [&] {
            ++moment;
            if (moment != one && moment != two)
                return;
            const QString name = hiddenName();
            if (name.isEmpty())
                return;
            const QByteArray theirs = "theirs " + QByteArray::number(++swaps);
            const QString made = out.filePath(QStringLiteral("theirs.tmp"));
            test::writeFile(made, theirs);
            overwritten << test::fileBytes(name);
            ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(name).constData()), 0);
        };
        SetSaveStepHook(hook);
        SetTakingNameHook(hook);
        QString error;
        QString failed;
        int number = 0;
        bool saved = false;
        {
            SaveJournal journal;
            EXPECT_TRUE(journal.open(out.path()));
            saved = CopyFilesTogether(copies, error, number, failed, {}, &journal);
            journal.close();
        }
        SetSaveStepHook({});
        SetTakingNameHook({});
        if (moment < two)
            return false;
        QHash<QByteArray, QString> where; // each file's contents, and its name
        for (const QString& name : entriesIn(out.path()))
            where.insert(test::fileBytes(out.filePath(name)), name);
        if (saved) {
            EXPECT_EQ(where.value("new raw"), QStringLiteral("b.raw"));
            if (pair) {
                EXPECT_EQ(where.value("new dat"), QStringLiteral("b.dat"));
            }
        } else {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(where.contains("new raw")) << "the new raw file is left as " << where.value("new raw").toStdString();
            EXPECT_FALSE(where.contains("new dat")) << "the new processed file is left as " << where.value("new dat").toStdString();
            // The earlier files stay, under their names or the ones the words give, unless the
            // other user overwrote them.
            for (const QByteArray& earlier : {QByteArray("old raw"), QByteArray("old dat")}) {
                if ((earlier == "old dat" && !pair) || overwritten.contains(earlier))
                    continue;
                const QString name = where.value(earlier);
                const QString own = earlier == "old raw" ? QStringLiteral("b.raw") : QStringLiteral("b.dat");
                EXPECT_TRUE(name == own || (name.startsWith(own + QStringLiteral(".replaced-"))
                                            && error.contains(own + QStringLiteral(" is kept as ") + name)))
                    << earlier.toStdString() << " is under '" << name.toStdString() << "': " << error.toStdString();
            }
        }
        // The other user's files are theirs: none is moved away or removed by the save.
        for (int k = 1; k <= swaps; ++k) {
            const QByteArray theirs = "theirs " + QByteArray::number(k);
            if (!overwritten.contains(theirs)) {
                EXPECT_TRUE(where.contains(theirs)) << theirs.toStdString() << " is gone";
            }
        }
        // Nothing is left of the save's own record, and a start tells of nothing that waits.
        for (const QString& name : entriesIn(out.path()))
            EXPECT_FALSE(name.endsWith(QStringLiteral(".journal"))) << name.toStdString();
        ForgetToldSaves();
        QList<WaitingSave> waiting;
        EXPECT_EQ(SettleSavesIn(out.path(), &waiting), 0);
        EXPECT_TRUE(waiting.isEmpty()) << WaitingSavesMessage(waiting).toStdString();
        return true;
    };
    int tried = 0;
    for (int one = 1; swapAt(one, one + 1); ++one)
        for (int two = one + 2; swapAt(one, two); ++two)
            ++tried;
    EXPECT_GT(tried, 3);
}

INSTANTIATE_TEST_SUITE_P(Copies, TwiceSwapped, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Pair" : "One"); });

} // namespace save_clashes_test
