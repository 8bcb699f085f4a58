/*
 * Drives ProcessFilesModel through whole batch conversions on real files in a temporary folder,
 * with ScriptedInteraction giving the operator's answers and recording questions, errors and
 * progress. A test writes its source files, sets up and lists a model, selects entries and calls
 * process(), which checks the batch, may ask about overwriting and then starts the run. Since
 * process() returns before the conversions are finished, waitForRun() has to come before results
 * are examined. Several tests use zero-interval timers to see whether the event loop is still
 * served meanwhile.
 */
#include "datafiles/ProcessFilesModel.h"

#include "RoundParams.h"
#include "TestData.h"
#include "TempSettings.h"
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Carries its own line end, so copies can simply be appended to one another to make a longer
// recording.
const QByteArray kRecord = "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";

// Builds a recording in memory: a header with the given kind, type and serial, then the same
// record repeated. Tests vary the header to make a file fit or not fit the calibration, and the
// record count to make a conversion short or long.
QByteArray raw(const char* kind, const char* type, const char* serial, int records = 3)
{
    // The first piece is wrapped in a QByteArray so that + joins text; two plain char pointers
    // could not be added.
    QByteArray b = QByteArray("[Header]\r\nFileType=") + kind + "\r\nDeviceType=" + type + "\r\nSerial=" + serial
        + "\r\n[EndHeader]\r\n";
    for (int i = 0; i < records; ++i)
        b += kRecord;
    return b;
}

class ProcessFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Timers and the event loop need an application object, and a process may have just one,
        // so an existing one is kept. The arguments are static because QCoreApplication holds on
        // to them for its whole life.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    void SetUp() override
    {
        InstallCalibrationFileAccess();
        // Has to happen before a model runs, so that questions, errors and progress reach ui_,
        // where the tests script and inspect them.
        ui_.install();
        src_ = dir_.filePath(QStringLiteral("src/"));
        QDir().mkpath(src_);
        // The conversion tests' Brillon-2 calibration, with the line ends the program writes.
        QFile calFile(test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
        ASSERT_TRUE(calFile.open(QIODevice::ReadOnly));
        // Line ends are first reduced to LF and then widened to CRLF. Replacing LF directly would
        // turn an existing CRLF into CR CR LF, and the result has to be the same however the data
        // file was checked out.
        cal_ = write(QStringLiteral("r2.cal"), calFile.readAll().replace("\r\n", "\n").replace("\n", "\r\n"));
    }

    // Takes a name relative to the temporary folder and creates missing parent folders, so
    // "src/a.raw" works directly. The file is closed on return, and the full path comes back for
    // use in the model.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString p = dir_.filePath(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }

    // Gives empty bytes for a file that cannot be opened, so a missing file looks like an empty
    // one here. Tests that care about absence ask QFile::exists instead.
    static QByteArray read(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A model over the source folder with the calibration, listed.
    void prepare(ProcessFilesModel& m, bool filter = false, bool decimal = false)
    {
        m.setDefaults(cal_);
        m.setSourceFolder(src_);
        m.setFilterByCalibration(filter);
        m.setDecimalFiles(decimal);
        // Comes last because the list is built from the settings above; a test that changes one of
        // them afterwards calls fillList() again before selecting.
        m.fillList();
    }

    // Declared first and therefore destroyed last, so the folder outlasts the other members.
    QTemporaryDir dir_;
    QString src_;
    QString cal_;
    test::TempSettings settings_;
    ScriptedInteraction ui_;
    test::RoundProcessingParams params_;
};

TEST_F(ProcessFilesTest, TheListHidesOtherKindsTypesAndUnitsOnlyWithTheFilterOnCalibratedFiles)
{
    write(QStringLiteral("src/a.raw"), raw("raw", "Brillon-2", "R2-0042"));
    write(QStringLiteral("src/b.raw"), raw("rmu", "Brillon-2", "R2-0042"));
    write(QStringLiteral("src/c.raw"), raw("raw", "Brillon-6", "BR6-0001"));
    write(QStringLiteral("src/d.raw"), raw("raw", "Brillon-2", "R2-0099"));
    write(QStringLiteral("src/e.raw"), kRecord + kRecord); // type and serial unknown
    write(QStringLiteral("src/f.raw"), raw("raw", "Brillon-2", "unknown"));
    write(QStringLiteral("src/g.txt"), "not matching the pattern");
    struct Case {
        bool filter;
        bool decimal;
        // The expected names in list order, not just as a set, since the whole lists are compared.
        QStringList listed;
    } cases[] = {
        {true, false, {"a.raw", "e.raw", "f.raw"}},
        {false, false, {"a.raw", "b.raw", "c.raw", "d.raw", "e.raw", "f.raw"}},
        {true, true, {"a.raw", "b.raw", "c.raw", "d.raw", "e.raw", "f.raw"}},
    };
    for (const Case& c : cases) {
        ProcessFilesModel m;
        prepare(m, c.filter, c.decimal);
        EXPECT_EQ(m.entries(), c.listed) << c.filter << c.decimal;
        // The list is rebuilt only when one of its inputs changed.
        EXPECT_FALSE(m.fillList());
        // A new pattern is a changed input, so the next fillList() rebuilds the list and returns
        // true.
        m.setPattern(QStringLiteral("*.*"));
        EXPECT_TRUE(m.fillList());
        // g.txt now matches the pattern, but the filter still hides it unless decimal files are
        // chosen. Unlike e.raw, it holds no instrument record.
        EXPECT_EQ(m.entries().contains(QStringLiteral("g.txt")), !c.filter || c.decimal);
    }
}

TEST_F(ProcessFilesTest, SameLocationAsRawFilesAndTheBrowseStartFolders)
{
    ProcessFilesModel m;
    // A remembered save folder that differs from the source shows that, while the box is checked,
    // the destination follows the source and not this value.
    LastSaveFolder = dir_.filePath(QStringLiteral("elsewhere/"));
    m.setDefaults(cal_);
    m.setSourceFolder(src_);
    EXPECT_TRUE(m.saveToSource());
    EXPECT_EQ(m.destinationFolder(), src_);
    m.setSaveToSource(false);
    m.setSourceFolder(dir_.filePath(QStringLiteral("other/")));
    EXPECT_EQ(m.destinationFolder(), src_); // unchecking leaves the text
    m.setDestinationFolder(dir_.filePath(QStringLiteral("x/")));
    // Checking the box again copies the source folder over the destination typed just before.
    m.setSaveToSource(true);
    EXPECT_EQ(m.destinationFolder(), m.sourceFolder());

    const QString file = write(QStringLiteral("src/a.raw"), "x");
    const QString remembered = dir_.path();
    struct Case {
        QString text;
        QString remembered;
        // The folder expected for the dialog to open in; it is empty when neither the text nor the
        // remembered folder exists.
        QString start;
    } cases[] = {
        {src_, remembered, src_},                                   // an existing folder
        {file, remembered, GetFolder(file)},                        // a file: its folder
        {dir_.filePath(QStringLiteral("gone/sub")), remembered, remembered}, // nothing: the remembered one
        {dir_.filePath(QStringLiteral("gone/sub")), dir_.filePath(QStringLiteral("gone")), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessFilesModel::BrowseStart(c.text, c.remembered), c.start) << c.text.toStdString();

    // A chosen source folder goes to the destination too while the box is checked; a chosen
    // destination unchecks it.
    const QString chosen = dir_.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    // Queued before browseSource() is called, because the scripted folder dialog takes its answer
    // from there.
    ui_.queueFolder(chosen);
    ASSERT_TRUE(m.browseSource());
    // The dialog's path has no separator at its end, while the model keeps folders with one; the
    // other tests rely on that when they append a file name.
    EXPECT_EQ(m.sourceFolder(), AddBackslash(chosen));
    EXPECT_EQ(m.destinationFolder(), AddBackslash(chosen));
    EXPECT_EQ(LastDataFolder, AddBackslash(chosen));
    ui_.queueFolder(src_);
    ASSERT_TRUE(m.browseDestination());
    EXPECT_FALSE(m.saveToSource());
    EXPECT_EQ(m.destinationFolder(), AddBackslash(src_));
    EXPECT_EQ(LastSaveFolder, AddBackslash(src_));
}

TEST_F(ProcessFilesTest, TheFiveMessagesWordForWord)
{
    write(QStringLiteral("src/a.raw"), raw("raw", "Brillon-2", "R2-0042"));
    const QString notCal = dir_.filePath(QStringLiteral("missing.cal"));
    struct Case {
        QString source;
        QString destination;
        QString cal;
        // False just in the last case, where folders and calibration are good, so that the check
        // for a selection is the one reached.
        bool select;
        QString message;
        ProcessFilesModel::Field focus;
    } cases[] = {
        {dir_.filePath(QStringLiteral("nope")), QString(), cal_, true,
         "Cannot proceed, because the source directory does not exists.", ProcessFilesModel::Field::SourceFolder},
        {src_, dir_.filePath(QStringLiteral("nope")), cal_, true,
         "Cannot proceed, because the desination directory does not exists.",
         ProcessFilesModel::Field::DestinationFolder},
        {src_, QString(), QString(), true, "Cannot proceed, because no calibration file is specified.",
         ProcessFilesModel::Field::CalibrationFile},
        {src_, QString(), notCal, true,
         "Cannot proceed, because the specified calibration file does not exist or is of an unknown type.",
         ProcessFilesModel::Field::CalibrationFile},
        {src_, QString(), cal_, false,
         "You must select some files from the list to specify those you wish to process.",
         ProcessFilesModel::Field::None},
    };
    // The first case leaves the box for saving to the source checked, so its destination is
    // missing as well. Just the source message is expected, which fixes the order of the checks.
    for (const Case& c : cases) {
        ui_.clear();
        ProcessFilesModel m;
        prepare(m);
        // Set after prepare(), which would otherwise put the good calibration back.
        m.setCalibrationFile(c.cal);
        m.setSourceFolder(c.source);
        if (!c.destination.isEmpty()) {
            // An empty destination in the table means saving beside the sources. For a separate
            // folder the box has to be unchecked, or the destination would go on following the
            // source.
            m.setSaveToSource(false);
            m.setDestinationFolder(c.destination);
        }
        m.fillList();
        if (c.select)
            m.selectAll();
        EXPECT_FALSE(m.process());
        // Compares the complete list, so a second message would fail the test as much as a
        // different wording.
        EXPECT_EQ(ui_.errors(), QStringList{c.message});
        EXPECT_EQ(m.focusField(), c.focus);
    }
    EXPECT_FALSE(QFile::exists(src_ + QStringLiteral("a.dat")));
}

TEST_F(ProcessFilesTest, OverwriteQuestionCancelWritesNothingOverwriteConverts)
{
    for (const char* name : {"a.raw", "b.raw", "c.raw"})
        write(QStringLiteral("src/") + QLatin1String(name), raw("raw", "Brillon-2", "R2-0042"));
    write(QStringLiteral("src/a.dat"), "old a");
    write(QStringLiteral("src/b.dat"), "old b");
    // Cancel (-1) has to be tried first: it leaves the folder as it was. After an overwriting run
    // c.dat would exist too, and the question would say 3 of the 3 files.
    for (const int answer : {-1, 1}) {
        ui_.clear();
        ui_.queueAnswer(answer);
        ProcessFilesModel m;
        prepare(m);
        m.selectAll();
        const bool started = m.process();
        EXPECT_EQ(ui_.questions(),
                  QStringList{"2 of the 3 files you selected will overwrite existing data files. Do you wish to "
                              "overwrite them?"});
        // The extra texts of a question event are its button captions. The empty middle one means
        // there is no second button, so 1 stands for Overwrite and -1 for Cancel.
        ASSERT_EQ(ui_.events().first().extra.size(), 3);
        EXPECT_EQ(ui_.events().first().extra, (QStringList{"Overwrite", "", "Cancel"}));
        if (answer == -1) {
            EXPECT_FALSE(started);
            EXPECT_EQ(read(src_ + QStringLiteral("a.dat")), QByteArray("old a"));
            EXPECT_FALSE(QFile::exists(src_ + QStringLiteral("c.dat")));
            // Three recordings and two old results make 5. Hidden files are counted as well, so a
            // leftover temporary file would show.
            EXPECT_EQ(QDir(src_).entryList(QDir::Files | QDir::Hidden).size(), 5);
            continue;
        }
        ASSERT_TRUE(started);
        m.waitForRun();
        EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join('\n').toStdString();
        EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::ProgressBegin), 1);
        EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::ProgressEnd), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(m.isSelected(i));
        // The old content was "old a", so a text that starts with a header proves the file was
        // replaced.
        EXPECT_TRUE(read(src_ + QStringLiteral("a.dat")).startsWith("[Header]"));
        EXPECT_TRUE(read(src_ + QStringLiteral("c.dat")).startsWith("[Header]"));
    }
}

TEST_F(ProcessFilesTest, OnlySuccessesAreUnselectedAndTheRestComeInOneSummary)
{
    // Of the four files, b names another instrument and c is already a processed file, so just a
    // and d fit the calibration. Good files stand on both sides of the bad ones to show that a
    // failure does not end the run.
    write(QStringLiteral("src/a.raw"), raw("raw", "Brillon-2", "R2-0042"));
    write(QStringLiteral("src/b.raw"), raw("raw", "Brillon-6", "BR6-0001"));
    write(QStringLiteral("src/c.raw"), raw("dat", "Brillon-2", "R2-0042"));
    write(QStringLiteral("src/d.raw"), raw("raw", "Brillon-2", "R2-0042"));
    ProcessFilesModel m;
    prepare(m); // the filter box off: every file is listed, and each is still checked
    ASSERT_EQ(m.entries().size(), 4);
    m.selectAll();
    ASSERT_TRUE(m.process());
    m.waitForRun();
    // Indexes follow the list, so 0 to 3 are a.raw to d.raw. The two that failed stay selected and
    // can be tried again after a correction.
    EXPECT_FALSE(m.isSelected(0));
    EXPECT_TRUE(m.isSelected(1));
    EXPECT_TRUE(m.isSelected(2));
    EXPECT_FALSE(m.isSelected(3));
    // Both failures share one message, shown after the run, instead of one message per file.
    ASSERT_EQ(ui_.errors().size(), 1);
    const QString summary = ui_.errors().first();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("2 of the 4 files you selected were not processed")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(src_ + QStringLiteral("b.raw")));
    EXPECT_TRUE(summary.contains(src_ + QStringLiteral("c.raw")));
    EXPECT_FALSE(QFile::exists(src_ + QStringLiteral("b.dat")));
    EXPECT_FALSE(QFile::exists(src_ + QStringLiteral("c.dat")));
}

TEST_F(ProcessFilesTest, ACalibrationThatDoesNotLoadAndClashingOutputsStopTheRunWithAMessage)
{
    write(QStringLiteral("src/a.raw"), raw("raw", "Brillon-2", "R2-0042"));
    write(QStringLiteral("src/a.rmu"), raw("raw", "Brillon-2", "R2-0042"));
    // Passes the first check (it names no other type), but is no calibration that loads.
    const QString broken = write(QStringLiteral("broken.cal"), "hello");
    {
        ProcessFilesModel m;
        prepare(m);
        m.setCalibrationFile(broken);
        m.fillList();
        m.selectAll();
        EXPECT_FALSE(m.process());
        ASSERT_FALSE(ui_.errors().isEmpty());
        // Compares the last message alone, so an earlier one about the same file would be
        // accepted.
        EXPECT_EQ(ui_.errors().last(), QStringLiteral("The calibration file ") + broken
                                           + QStringLiteral(" could not be loaded, so no files were processed."));
        // The calibration is loaded before progress begins, so the operator sees no progress
        // window for a run that cannot start.
        EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::ProgressBegin), 0);
    }
    ui_.clear();
    ProcessFilesModel m;
    prepare(m);
    // The pattern lists both a.raw and a.rmu, and each would be written to a.dat.
    m.setPattern(QStringLiteral("a.*"));
    m.fillList();
    m.selectAll();
    EXPECT_FALSE(m.process());
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_TRUE(ui_.errors().first().startsWith(QStringLiteral("No files were processed")));
    // Just the two sources may remain: neither a result nor a hidden temporary file was created.
    EXPECT_EQ(QDir(src_).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(ProcessFilesTest, ClashingOutputsAreRefusedBeforeTheOverwriteQuestion)
{
    // a.raw and a.rmu would both become a.dat, which exists: the operator is told that nothing
    // can run, not first asked whether to overwrite.
    write(QStringLiteral("src/a.raw"), raw("raw", "Brillon-2", "R2-0042"));
    write(QStringLiteral("src/a.rmu"), raw("raw", "Brillon-2", "R2-0042"));
    // Stands in the destination folder, outside src/, so the pattern a.* does not list it as a
    // source.
    write(QStringLiteral("a.dat"), "old a");
    // This answer would allow overwriting. If the question came up after all, it would be
    // recorded, and the checks below would notice it.
    ui_.queueAnswer(1);
    ProcessFilesModel m;
    prepare(m);
    m.setPattern(QStringLiteral("a.*"));
    m.setSaveToSource(false);
    m.setDestinationFolder(dir_.path());
    m.fillList();
    m.selectAll();
    EXPECT_FALSE(m.process());
    EXPECT_TRUE(ui_.questions().isEmpty()) << ui_.questions().join('\n').toStdString();
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_TRUE(ui_.errors().first().startsWith(QStringLiteral("No files were processed")));
    EXPECT_EQ(read(dir_.filePath(QStringLiteral("a.dat"))), QByteArray("old a"));
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::ProgressBegin), 0);
}

TEST_F(ProcessFilesTest, TheMessageLoopIsServedWhileALongBatchIsChecked)
{
    // A recording window's port is read from a timer: checking a long batch before the
    // question must not hold it up.
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("src/f%1.raw").arg(i, 3, 10, QLatin1Char('0')), raw("raw", "Brillon-2", "R2-0042", 1));
    // A single existing result is enough to bring up the overwrite question, which marks the end
    // of the checking phase.
    write(QStringLiteral("src/f000.dat"), "old");
    ProcessFilesModel m;
    prepare(m);
    m.selectAll();
    bool served = false;
    // A zero timer fires when the event loop next runs. The flag can therefore turn true before
    // the question just if the loop is served somewhere along the way, not by the test's own
    // straight-line code.
    QTimer::singleShot(0, [&] { served = true; });
    bool servedBeforeTheQuestion = false;
    // Takes a copy of the flag at the moment of the question; looking at it after process() could
    // not tell whether the loop was served before or after.
    ui_.onAsk = [&](const QString&) { servedBeforeTheQuestion = served; };
    // Cancelling ends the attempt at the question, so no conversion adds event loop passes of its
    // own.
    ui_.queueAnswer(-1);
    EXPECT_FALSE(m.process());
    ASSERT_EQ(ui_.questions().size(), 1);
    EXPECT_TRUE(servedBeforeTheQuestion);
    EXPECT_EQ(read(src_ + QStringLiteral("f000.dat")), QByteArray("old"));
}

TEST_F(ProcessFilesTest, TheMessageLoopIsServedWhileALongBatchIsStarted)
{
    // After the checks, every file of the run is prepared before the first is converted: for a
    // batch of thousands that takes a moment too, in which the windows must stay served.
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("src/f%1.raw").arg(i, 3, 10, QLatin1Char('0')), raw("raw", "Brillon-2", "R2-0042", 1));
    ProcessFilesModel m;
    prepare(m);
    m.selectAll();
    bool returned = false;
    int passesWhileStarting = 0;
    QTimer everyPass;
    // With an interval of 0 the timer fires on each pass of the event loop, which makes it a
    // counter of passes.
    everyPass.setInterval(0);
    QObject::connect(&everyPass, &QTimer::timeout, [&] {
        // Progress has begun but process() has not returned: that leaves out the checking phase
        // before it and the passes of waitForRun() after it.
        if (!returned && ui_.count(ScriptedInteraction::Kind::ProgressBegin) > 0)
            ++passesWhileStarting;
    });
    everyPass.start();
    ASSERT_TRUE(m.process());
    returned = true;
    m.waitForRun();
    EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join('\n').toStdString();
    // Two passes show that the loop is served repeatedly while files are prepared, not just once
    // when progress opens.
    EXPECT_GE(passesWhileStarting, 2);
}

TEST_F(ProcessFilesTest, StopLeavesTheUnconvertedFilesSelected)
{
    // With 20000 records per file a conversion takes a while, so that Stop arrives while later
    // files are still waiting.
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("src/f%1.raw").arg(i), raw("raw", "Brillon-2", "R2-0042", 20000));
    ProcessFilesModel m;
    prepare(m);
    m.selectAll();
    m.setWorkerCount(1); // one file after the other, so that Stop finds files still to do
    // Stop as soon as the first file is through, as the progress window's Stop would.
    int done = 0;
    QObject::connect(&m, &ProcessFilesModel::entrySelectionChanged, [&](int) {
        // The running() test skips selection changes outside a run, and since && evaluates it
        // first, those are not counted either. Comparing with 1 presses Stop once, however many
        // entries follow.
        if (m.running() && ++done == 1)
            ui_.pressStop();
    });
    ASSERT_TRUE(m.process());
    m.waitForRun();
    EXPECT_FALSE(m.isSelected(0));
    int left = 0;
    for (int i = 0; i < 5; ++i) {
        const bool converted = QFile::exists(src_ + QStringLiteral("f%1.dat").arg(i));
        // Which files get through after Stop depends on timing, so the test checks a rule instead
        // of fixed indexes: an entry is unselected exactly when its result exists.
        EXPECT_EQ(m.isSelected(i), !converted) << i;
        left += m.isSelected(i) ? 1 : 0;
    }
    EXPECT_GE(left, 1);
    // Files left over because of Stop are not failures, so no summary of unprocessed files may
    // appear.
    EXPECT_TRUE(ui_.errors().isEmpty());
}

TEST_F(ProcessFilesTest, AFinishedFileChangesItsOwnEntryNotTheWholeSelection)
{
    for (int i = 0; i < 6; ++i)
        write(QStringLiteral("src/f%1.raw").arg(i), raw("raw", "Brillon-2", "R2-0042"));
    ProcessFilesModel m;
    prepare(m);
    m.selectAll();
    m.setSelected(4, false);
    int wholeList = 0;
    QList<int> entries;
    // Connected after selectAll() and setSelected(), so the counters see just what the run itself
    // changes.
    QObject::connect(&m, &ProcessFilesModel::selectionChanged, [&] { ++wholeList; });
    QObject::connect(&m, &ProcessFilesModel::entrySelectionChanged, [&](int i) { entries << i; });
    ASSERT_TRUE(m.process());
    m.waitForRun();
    EXPECT_EQ(wholeList, 0);
    // Entries are reported in list order, once each, though this test does not limit the number of
    // workers. Index 4 was unselected beforehand and must not appear.
    EXPECT_EQ(entries, (QList<int>{0, 1, 2, 3, 5}));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(m.isSelected(i)) << i;
    EXPECT_FALSE(QFile::exists(src_ + QStringLiteral("f4.dat")));
}

TEST_F(ProcessFilesTest, ResultsThatPiledUpAreTakenAFewAtATimeWithTheLoopServedBetween)
{
    // A recording window's port is read from a timer of the message loop: the results of a
    // batch that finished while the loop was busy must not all be taken in one pass of it.
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        write(QStringLiteral("src/f%1.raw").arg(i, 3, 10, QLatin1Char('0')), raw("raw", "Brillon-2", "R2-0042", 1));
    ProcessFilesModel m;
    prepare(m);
    m.selectAll();
    m.setWorkerCount(1); // one file after the other: the last one written, every other result is in
    ASSERT_TRUE(m.process());
    const QString last = src_ + QStringLiteral("f%1.dat").arg(kFiles - 1, 3, 10, QLatin1Char('0'));
    QElapsedTimer waited;
    waited.start();
    // Sleeping does not serve the event loop, so finished results pile up while the worker goes on
    // writing. The limit of 120000 ms keeps a stuck run from hanging the test.
    while (!QFile::exists(last) && waited.elapsed() < 120000)
        QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(last));

    // An entry is unselected when its result is taken, so a fall in this count tells how many
    // results were taken in between.
    auto selected = [&] {
        int n = 0;
        for (int i = 0; i < kFiles; ++i)
            n += m.isSelected(i) ? 1 : 0;
        return n;
    };
    int before = selected();
    int mostInOnePass = 0;
    // Keeps the largest drop between two passes: a count that falls from 300 to 290 means 10
    // results were taken at once.
    auto pass = [&] {
        const int now = selected();
        mostInOnePass = std::max(mostInOnePass, before - now);
        before = now;
    };
    QTimer everyPass;
    everyPass.setInterval(0);
    QObject::connect(&everyPass, &QTimer::timeout, pass);
    everyPass.start();
    // Runs the event loop that the wait above held back, so the piled-up results are taken now,
    // with the timer measuring between them.
    m.waitForRun();
    everyPass.stop();
    // One more measurement by hand, for results taken after the timer's last tick; without it a
    // large final portion would go unnoticed.
    pass();
    EXPECT_EQ(selected(), 0);
    EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join('\n').toStdString();
    // At most 30 of the 300 results may be taken between two passes. Taking the whole pile in one
    // go would give a figure near 300.
    EXPECT_LE(mostInOnePass, kFiles / 10);
}

} // namespace
