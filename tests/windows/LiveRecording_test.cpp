// A window's recording: the temporary files and their headers, the closing questions and what
// they keep, Save and Save As, syncing once a second, and folders that refuse the files at the
// start or fill up in the middle.
#include "FakeRecordingLayer.h"
#include "TempSettings.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "windows/LiveRecording.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::FakeRecordingLayer;

namespace {

// SetUp pairs this slot with InstanceNumber 1, and with those two values the tests expect
// temporary files based on "untitled11".
constexpr int kSlot = 1;

// A file that can't be opened yields "<missing>" instead of an empty array, so a check on content
// tells an absent file from an empty one. Opening without the Text flag leaves CR LF pairs alone,
// which the byte-for-byte header checks depend on.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Stands in for the real window: it logs each call for later checks and plays the Save As dialog
// from a queue of names, so no test waits for a person.
class Window : public RecordingWindow {
public:
    void showRecordingControls(bool recording, bool disableSigma) override
    {
        // The two flags are stored as digits, so showRecordingControls(true, true) becomes "1 1"
        // and a whole sequence of calls can be compared as one string list.
        controls << QStringLiteral("%1 %2").arg(recording).arg(disableSigma);
    }
    void restartChart() override { ++restarts; }
    void setWindowCaption() override { ++captions; }
    // The proposal is logged before the queue is looked at, so a cancelled dialog counts in
    // proposals too. An empty queue means Cancel: the result is false and the output arguments
    // stay untouched. Otherwise one name is used up per call.
    bool chooseRecordingName(const QString& proposed, QString& chosen, bool& wantRaw, bool& wantDat) override
    {
        proposals << proposed;
        if (names.isEmpty())
            return false;
        chosen = names.takeFirst();
        wantRaw = chooseRaw;
        wantDat = chooseDat;
        return true;
    }
    // Kept apart from the messages that go through ScriptedInteraction, so a test can tell which
    // of the two routes a message took.
    void reportLater(const QString& message) override { reports << message; }

    QStringList controls;
    QStringList proposals;
    QStringList names;
    bool chooseRaw = true;
    bool chooseDat = true;
    QStringList reports;
    int restarts = 0;
    int captions = 0;
};

// Gives each test a connected instrument in one slot, a temporary folder for the recording, a
// second folder for saved copies, scripted answers and a clock moved by hand. TearDown detaches
// the global pointers to these members before they are destroyed.
class LiveRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before a recording is opened, because the temporary files are expected in
        // this folder.
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        InstanceNumber = 1;
        ui.install();
        setWaitClock(&clock);
        ResetLink(kSlot);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.InstType = TypeBrillon6;
        // This text comes back in three places the tests check: the DataSource header line, the
        // question about unsaved data and the name proposed by Save As.
        rec.SerialNumber = QStringLiteral("BR6-1234");
        rec.Connected = kTrue;
        rec.State = 3;
    }
    void TearDown() override
    {
        // A FakeRecordingLayer is a local of the test body and is already destroyed when TearDown
        // runs, so its pointer has to be dropped before the files are closed.
        setRecordingFileLayer(nullptr);
        // With true no question is asked, so a test may end with a recording still open and no
        // answer queued.
        CloseLogFiles(kSlot, true, window);
        ResetLink(kSlot);
        setWaitClock(nullptr);
        setInteraction(nullptr);
    }
    QString tempFile(const char* name) const { return QDir(temp.path()).filePath(QLatin1String(name)); }
    // Index 0 is the raw file and index 1 the dat file. The result is a reference, so a test can
    // also change the entry, as the failed copy test does with FilePath.
    LogFileEntry& entry(int i) { return WindowRecords(kSlot).LogFiles[static_cast<size_t>(i)]; }

    test::TempSettings settings;
    QTemporaryDir temp;
    QTemporaryDir out;
    ScriptedInteraction ui;
    FakeWaitClock clock;
    Window window;
};

TEST_F(LiveRecordingTest, OpensTemporaryFilesWithHeadersAndRecordsTheLinkBytes)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_TRUE(IsRecording(kSlot));
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11.raw"));
    EXPECT_EQ(entry(1).TempFile, tempFile("untitled11.dat"));
    EXPECT_NE(entry(0).FileNumber, 0);
    EXPECT_NE(entry(1).FileNumber, 0);
    EXPECT_NE(entry(1).Untitled, 0);
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.lock")));
    // Closing the (absent) previous recording resets the controls first.
    EXPECT_EQ(window.controls, (QStringList{QStringLiteral("0 0"), QStringLiteral("1 1")}));
    EXPECT_EQ(window.restarts, 1);

    // The file is read while the recording is still open, so the header must already have reached
    // it by the time OpenLogFiles returns.
    const QByteArray header = readAll(entry(0).TempFile);
    EXPECT_TRUE(header.startsWith("[Header]\r\nQuillmarkVersion=2.82\r\n")) << header.toStdString();
    EXPECT_TRUE(header.contains("\r\nFileType=raw\r\nDeviceType=Brillon-6\r\nDataSource=BR6-1234\r\n"));
    EXPECT_TRUE(header.endsWith("[EndHeader]\r\n"));
    EXPECT_TRUE(readAll(entry(1).TempFile).endsWith("[Data]\r\n"));

    // The raw body is every byte the link reads, exactly as read.
    LinkFor(kSlot).rawSink("*D0001");
    // This chunk continues the line begun by the one before: "*D0001" and "23" must join to
    // "*D000123", with nothing inserted between two reads.
    LinkFor(kSlot).rawSink("23\r\n\r\nStopped\r\n");
    EXPECT_TRUE(readAll(entry(0).TempFile).endsWith("[EndHeader]\r\n*D000123\r\n\r\nStopped\r\n"));
}

// Only the raw name is taken beforehand, yet both new files get the "-2" suffix: the pair shares
// one base name, so one occupied name moves both.
TEST_F(LiveRecordingTest, ALeftoverRecordingIsNeverReplaced)
{
    QFile left(tempFile("untitled11.raw"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("the recording a crash left");
    left.close();
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11-2.raw"));
    EXPECT_EQ(entry(1).TempFile, tempFile("untitled11-2.dat"));
    EXPECT_EQ(readAll(tempFile("untitled11.raw")), QByteArray("the recording a crash left"));
    EXPECT_TRUE(ui.errors().isEmpty());
}

// Runs the closing answers one after another in the same folder, so files kept by one step affect
// the names in the next. CloseLogFiles returns -1 when cancelled and 1 when closed; the queued
// answers are 1 for Yes, 0 for No and -1 for Cancel.
TEST_F(LiveRecordingTest, ClosingAsksAndKeepsOrRemovesAsAnswered)
{
    const QString unsaved = QStringLiteral("The graph contains unsaved data from Brillon-6 BR6-1234.  Save the data before proceeding?");
    // Cancel: everything stays open.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    // This flag selects the question about unsaved data; without it, closing while sampling asks
    // the "receiving data" question instead.
    WindowRecords(kSlot).DataCollected = kTrue;
    ui.queueAnswer(-1);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), -1);
    EXPECT_EQ(ui.questions(), QStringList{unsaved});
    EXPECT_TRUE(IsRecording(kSlot));

    // No: the operator throws the recording away.
    const QString raw = entry(0).TempFile;
    // The cancelled close left the recording and its flag as they were, so the same question comes
    // up again and needs a fresh answer.
    ui.queueAnswer(0);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_FALSE(QFile::exists(raw));
    EXPECT_FALSE(QFile::exists(tempFile("untitled11.lock")));
    EXPECT_EQ(entry(0).FileNumber, 0);

    // Nothing collected but sampling: "Yes" closes and keeps the files.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    // Drops the earlier questions so that exactly one event is left to count. The text expected
    // below also shows that DataCollected did not carry over from the discarded recording, since
    // the test itself never resets it.
    ui.clear();
    ui.queueAnswer(1);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    ASSERT_EQ(ui.events().size(), 1);
    EXPECT_EQ(ui.events()[0].text, QStringLiteral("You are receiving data from the Brillon-6. Is it OK to close the files now?"));
    // The empty middle entry is the place of the No button: this question offers only Yes and
    // Cancel.
    EXPECT_EQ(ui.events()[0].extra, (QStringList{QStringLiteral("Yes"), QString(), QStringLiteral("Cancel")}));
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.raw")));

    // Yes to the save question on an unnamed recording: Save As, copies, files kept.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    // The previous step kept untitled11.raw, so that name is taken.
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11-2.raw"));
    WindowRecords(kSlot).DataCollected = kTrue;
    LinkFor(kSlot).rawSink("*D1\r\n");
    // One chosen name serves both files: the extension is swapped per file, so "cast7.dat" gives
    // cast7.raw and cast7.dat.
    window.names << out.filePath(QStringLiteral("cast7.dat"));
    ui.clear();
    ui.queueAnswer(1);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_EQ(window.proposals.last(), QStringLiteral("BR6-1234"));
    EXPECT_TRUE(readAll(out.filePath(QStringLiteral("cast7.raw"))).endsWith("[EndHeader]\r\n*D1\r\n"));
    EXPECT_TRUE(readAll(out.filePath(QStringLiteral("cast7.dat"))).endsWith("[Data]\r\n"));
    EXPECT_TRUE(QFile::exists(tempFile("untitled11-2.raw")));

    // No questions: the temporary files go.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    // Copied before closing, because the file's path is needed afterwards to show that it is gone.
    const QString quiet = entry(1).TempFile;
    EXPECT_EQ(CloseLogFiles(kSlot, true, window), 1);
    EXPECT_FALSE(QFile::exists(quiet));
}

// Saving copies the temporary file and leaves the recording running, so each later save must bring
// over everything recorded so far.
TEST_F(LiveRecordingTest, SaveCopiesAgainAndAFailedCopyTellsWhereTheDataAre)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("first\r\n");
    window.names << out.filePath(QStringLiteral("run.raw"));
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1); // unnamed: Save As
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("run.raw")));
    EXPECT_EQ(entry(1).FilePath, out.filePath(QStringLiteral("run.dat")));
    EXPECT_EQ(entry(1).Untitled, 0);
    EXPECT_TRUE(readAll(out.filePath(QStringLiteral("run.raw"))).endsWith("first\r\n"));

    LinkFor(kSlot).rawSink("second\r\n");
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1); // named: no dialog
    EXPECT_EQ(window.proposals.size(), 1);
    // The target holds both lines once: the second save replaces the earlier copy instead of
    // adding to it.
    EXPECT_TRUE(readAll(out.filePath(QStringLiteral("run.raw"))).endsWith("first\r\nsecond\r\n"));
    EXPECT_TRUE(IsRecording(kSlot)); // the recording goes on

    // The missing folder makes the raw copy fail, and clearing the dat path leaves that as the
    // only failure, so exactly one error is expected.
    entry(0).FilePath = out.filePath(QStringLiteral("no/such/folder/run.raw"));
    entry(1).FilePath.clear();
    // The result is still 1 although the copy failed; the failure shows only in the error message.
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1);
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::SaveError), 1);
    const QString message = ui.events().last().text;
    EXPECT_TRUE(message.startsWith(QStringLiteral("Saving to \"run.raw\" failed because of error "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral(").\r\n\r\nThe data have been saved in the file \"untitled11.raw\" in the temporary folder.  \r\n\r\nEither us \"Save As...\" to save the file")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("the next time Quillmark starts or you use the \"New File\" command.")));
    EXPECT_TRUE(IsRecording(kSlot));
}

TEST_F(LiveRecordingTest, SaveAsWithNothingToSave)
{
    // With no connection and no recording open there is nothing to copy. The first call uses up
    // the queued name and returns 0 with an error; the second finds the queue empty and returns
    // -1, so the dialog comes before the check for data.
    WindowRecords(kSlot).Connected = 0;
    window.names << out.filePath(QStringLiteral("x.dat"));
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 0);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No data loaded.  Cannot save any files.")});
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), -1); // cancelled
}

TEST_F(LiveRecordingTest, NamedOnOpenWhenTheSettingAsks)
{
    SaveSetting(QStringLiteral("App"), QStringLiteral("NameFilesOnOpen"), QStringLiteral("1"));
    window.names << out.filePath(QStringLiteral("profile.raw"));
    // Declining the dat file leaves entry 1 without a file number and not marked as untitled.
    window.chooseDat = false; // "Raw Data Only"
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("profile.raw")));
    EXPECT_EQ(entry(1).FileNumber, 0);
    EXPECT_EQ(entry(1).Untitled, 0);
    // The workbench's files are never named on opening.
    ASSERT_TRUE(CloseLogFiles(kSlot, true, window) == 1);
    EXPECT_TRUE(OpenLogFiles(kSlot, QStringLiteral("rmu"), true, window));
    // Still the one proposal from the first opening, so the dialog was not even shown for "rmu".
    EXPECT_EQ(window.proposals.size(), 1);
}

TEST_F(LiveRecordingTest, SyncedOnceASecondAndOnClose)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    // Taken after opening, so that syncs made while creating the files don't count.
    const int afterOpen = layer.syncs;
    LinkFor(kSlot).rawSink("*D1\r\n");
    // 600 ms is short of the one second interval; the further 400 ms reaches 1000 and the sync
    // takes place.
    clock.advance(600);
    SyncLogFiles(kSlot);
    EXPECT_EQ(layer.syncs, afterOpen);
    clock.advance(400);
    SyncLogFiles(kSlot);
    EXPECT_EQ(layer.syncs, afterOpen + 2); // both files had data since the last sync
    clock.advance(5000);
    SyncLogFiles(kSlot); // nothing new: nothing to sync
    EXPECT_EQ(layer.syncs, afterOpen + 2);
    LinkFor(kSlot).rawSink("*D2\r\n");
    ui.queueAnswer(1); // sampling: "OK to close the files now?"
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    // Only the raw file received bytes after the last sync, so closing adds one sync, from two to
    // three.
    EXPECT_EQ(layer.syncs, afterOpen + 3);
}

TEST_F(LiveRecordingTest, AFolderThatRefusesTheFilesGivesOneMessage)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    layer.refuseCreate = true;
    // Opening returns true even though neither file could be created, so a caller has to ask
    // IsRecording to learn whether anything is being recorded.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_EQ(entry(0).FileNumber, 0);
    EXPECT_EQ(entry(1).FileNumber, 0);
    const QStringList errors = ui.errors();
    // Both files are refused, but the operator sees one message, which names the raw file and the
    // folder.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error opening ") + QDir::toNativeSeparators(tempFile("untitled11.raw"))
                                     + QStringLiteral(": Read-only file system.")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("The folder ") + QDir::toNativeSeparators(temp.path())))
        << errors[0].toStdString();
    // Nothing stays half open.
    EXPECT_FALSE(QFile::exists(tempFile("untitled11.lock")));
}

// A failed write must close both files, report once through the window and leave on disk
// everything written before it.
TEST_F(LiveRecordingTest, AFullDiskStopsTheRecordingOnceAndKeepsWhatWasWritten)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    const QByteArray rawHeader = readAll(entry(0).TempFile);
    // Set after opening so the headers don't use it up. The first line is 12 bytes, "*D" plus
    // eight digits plus CR LF, which leaves no room for the second.
    layer.room = 12;
    LinkFor(kSlot).rawSink("*D00000001\r\n"); // 12 bytes: fits
    LinkFor(kSlot).rawSink("*D00000002\r\n"); // the disk is full
    // The sink must stay callable after the recording has stopped, since the link may go on
    // delivering bytes; this one must not cause a second report.
    LinkFor(kSlot).rawSink("*D00000003\r\n"); // goes nowhere now
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_EQ(entry(0).FileNumber, 0);
    EXPECT_EQ(entry(1).FileNumber, 0);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_TRUE(window.reports[0].startsWith(QStringLiteral("Recording stopped: the folder ") + QDir::toNativeSeparators(temp.path())))
        << window.reports[0].toStdString();
    EXPECT_TRUE(window.reports[0].contains(QDir::toNativeSeparators(tempFile("untitled11.raw"))));
    // Header plus the first line exactly: no part of the refused second line is left in the file.
    EXPECT_EQ(readAll(tempFile("untitled11.raw")), rawHeader + "*D00000001\r\n");
    EXPECT_TRUE(readAll(tempFile("untitled11.dat")).endsWith("[Data]\r\n"));
    // Closing afterwards asks nothing and removes nothing.
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.raw")));
}

TEST_F(LiveRecordingTest, APortLossClosesAndKeepsTheRecording)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    // No window is passed and no question asked; the caller gets a sentence naming the kept file.
    // With nothing left open, a second call returns an empty string, so the loss is told only
    // once.
    const QString sentence = EndRecordingOnPortLoss(kSlot);
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_TRUE(sentence.contains(QDir::toNativeSeparators(tempFile("untitled11.raw")))) << sentence.toStdString();
    EXPECT_TRUE(readAll(tempFile("untitled11.raw")).endsWith("*D1\r\n"));
    EXPECT_EQ(EndRecordingOnPortLoss(kSlot), QString()); // once
    // A new recording starts beside the kept one.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11-2.raw"));
}

} // namespace
