// A window's recording: the temporary files and their headers, the closing questions and what
// they keep, Save and Save As, syncing once a second, and folders that refuse the files at the
// start or fill up in the middle.
#include "../acquisition/RecordText.h"
#include "FakeRecordingLayer.h"
#include "ScopedEnv.h"
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "datafiles/RawConversion.h"
#include "datafiles/SaveJournal.h"
#include "foundation/CommonSettings.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/LiveRecording.h"
#include "link/WindowLink.h"
#include "windows/WindowArrangement.h"
#include "FileBytes.h"
#include "RenumberedFiles.h"
#include "PlantedNames.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace qm;
using qm::test::FakeRecordingLayer;

namespace {

constexpr int kSlot = 1;

// A Brillon-6 "*D" record line with its checksum: what the instrument sends, unlike the short
// stand-ins most tests here write, which no reader takes for a record.
QByteArray record(int n)
{
    const std::string norms = "0834" "0900" "0A00" "0B00" "0C00" "0D00" "0100" "0200";
    char seconds[9];
    std::snprintf(seconds, sizeof seconds, "%08X", 0x15180 + n);
    return QByteArray::fromStdString(test::withChecksum("*D" + std::string(seconds) + norms + "12312311" + "03E8" + "96" + "00"))
           + "\r\n";
}

class Window : public RecordingWindow {
public:
    void showRecordingControls(bool recording, bool disableSigma) override
    {
        controls << QStringLiteral("%1 %2").arg(recording).arg(disableSigma);
    }
    void restartChart() override { ++restarts; }
    void setWindowCaption() override { ++captions; }
    bool chooseRecordingName(const QString& proposed, int sourceType, QString& chosen, bool& wantRaw,
                             bool& wantDat) override
    {
        proposals << proposed;
        sourceTypes << sourceType;
        if (realDialog)
            return RecordingWindow::chooseRecordingName(proposed, sourceType, chosen, wantRaw, wantDat);
        if (names.isEmpty())
            return false;
        chosen = names.takeFirst();
        wantRaw = chooseRaw;
        wantDat = chooseDat;
        return true;
    }
    void reportLater(const QString& message) override { reports << message; }

    QStringList controls;
    QStringList proposals;
    QList<int> sourceTypes;
    bool realDialog = false; // the program's save dialog, scripted through the interaction
    QStringList names;
    bool chooseRaw = true;
    bool chooseDat = true;
    QStringList reports;
    int restarts = 0;
    int captions = 0;
};

class LiveRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        InstanceNumber = 1;
        ui.install();
        setWaitClock(&clock);
        ResetLink(kSlot);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.InstType = TypeBrillon6;
        rec.SerialNumber = QStringLiteral("BR6-1234");
        rec.Connected = kTrue;
        rec.State = 3;
    }
    void TearDown() override
    {
        setRecordingFileLayer(nullptr);
        CloseLogFiles(kSlot, true, window);
        ResetLink(kSlot);
        setWaitClock(nullptr);
        setInteraction(nullptr);
    }
    QString tempFile(const char* name) const { return QDir(temp.path()).filePath(QLatin1String(name)); }
    // The files in the temporary folder, by name.
    QStringList tempFiles() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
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

    const QByteArray header = test::fileBytes(entry(0).TempFile);
    EXPECT_TRUE(header.startsWith("[Header]\r\nQuillmarkVersion=2.82\r\n")) << header.toStdString();
    EXPECT_TRUE(header.contains("\r\nFileType=raw\r\nDeviceType=Brillon-6\r\nDataSource=BR6-1234\r\n"));
    EXPECT_TRUE(header.endsWith("[EndHeader]\r\n"));
    EXPECT_TRUE(test::fileBytes(entry(1).TempFile).endsWith("[Data]\r\n"));

    // The raw body is every byte the link reads, exactly as read.
    LinkFor(kSlot).rawSink("*D0001");
    LinkFor(kSlot).rawSink("23\r\n\r\nStopped\r\n");
    EXPECT_TRUE(test::fileBytes(entry(0).TempFile).endsWith("[EndHeader]\r\n*D000123\r\n\r\nStopped\r\n"));
}

// A fresh profile: no "TempPath", no TEMP or TMP, the system's temporary folder of its own (so
// that a restart can be played by emptying it).
class FreshProfileRecording : public LiveRecordingTest {
protected:
    void SetUp() override
    {
        LiveRecordingTest::SetUp();
        DeleteSetting(QStringLiteral("App"), QStringLiteral("TempPath"));
        for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
        qputenv("TMPDIR", systemTemp.path().toLocal8Bit());
    }
    void TearDown() override
    {
        LiveRecordingTest::TearDown();
        for (const Saved& s : saved_) {
            if (s.had)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    // TempSettings puts the per-user state folder in its own folder.
    QString state() const { return settings.folder() + QStringLiteral("/state/Quillmark"); }

    QTemporaryDir systemTemp;

private:
    struct Saved {
        const char* name;
        bool had;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

TEST_F(FreshProfileRecording, RecordsIntoTheOwnerOnlyStateFolder)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, state() + QStringLiteral("/untitled11.raw"));
    EXPECT_EQ(entry(1).TempFile, state() + QStringLiteral("/untitled11.dat"));
    const QFileInfo folder(state());
    EXPECT_TRUE(folder.isDir() && !folder.isSymLink());
    EXPECT_EQ(folder.ownerId(), ::geteuid());
    EXPECT_EQ(QFile::permissions(state()) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                             | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(QDir(systemTemp.path()).isEmpty()) << "nothing in the shared temporary folder";
    // The files themselves are the user's alone too, as in any folder a recording may use.
    for (const QString& file : {entry(0).TempFile, entry(1).TempFile, state() + QStringLiteral("/untitled11.lock")})
        EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions())
            << file.toStdString();
}

TEST_F(FreshProfileRecording, ARecordingACrashKeptSurvivesARestart)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool opened = OpenLogFiles(kSlot, QStringLiteral("raw"), true, window);
        if (opened)
            LinkFor(kSlot).rawSink("*D000123\r\n");
        _exit(opened ? 0 : 1); // the program dies with its recording open
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The restart: the system's temporary folder is emptied.
    ASSERT_TRUE(QDir(systemTemp.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(systemTemp.path()));

    ui.clear();
    EXPECT_EQ(ReportLeftoverRecordings(), 1);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].contains(QDir::toNativeSeparators(state() + QLatin1Char('/'))))
        << ui.errors()[0].toStdString();
    EXPECT_TRUE(test::fileBytes(state() + QStringLiteral("/untitled11.raw")).endsWith("[EndHeader]\r\n*D000123\r\n"));
    EXPECT_TRUE(QFile::exists(state() + QStringLiteral("/untitled11.dat")));
}

// A profile an older version set up: its own default, the shared temporary folder, stored as
// "TempPath". Recordings move to the state folder, and one that version's crash kept in the old
// folder is still reported, once.
TEST_F(FreshProfileRecording, TheOldSharedDefaultGivesWayAndItsKeptRecordingIsStillReported)
{
    const QString old = systemTemp.path() + QStringLiteral("/Quillmark/");
    ASSERT_TRUE(QDir().mkpath(old));
    QFile kept(old + QStringLiteral("untitled10.raw"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("*D000123\r\n");
    kept.close();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(old + QStringLiteral("untitled10.lock"));
        _exit(lock.tryLock(0) ? 0 : 1); // ends holding it
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), old);

    ui.clear();
    EXPECT_EQ(ReportLeftoverRecordings(), 1);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].contains(QDir::toNativeSeparators(old) + QStringLiteral(" as untitled10.raw")))
        << ui.errors()[0].toStdString();
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("TempPath")), state() + QLatin1Char('/'));
    EXPECT_EQ(ReportLeftoverRecordings(), 0) << "told once";
    EXPECT_EQ(test::fileBytes(old + QStringLiteral("untitled10.raw")), QByteArray("*D000123\r\n"));
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, state() + QStringLiteral("/untitled11.raw"));
}

TEST_F(LiveRecordingTest, ALeftoverRecordingIsNeverReplaced)
{
    QFile left(tempFile("untitled11.raw"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("the recording a crash left");
    left.close();
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11-2.raw"));
    EXPECT_EQ(entry(1).TempFile, tempFile("untitled11-2.dat"));
    EXPECT_EQ(test::fileBytes(tempFile("untitled11.raw")), QByteArray("the recording a crash left"));
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(LiveRecordingTest, ClosingAsksAndKeepsOrRemovesAsAnswered)
{
    const QString unsaved = QStringLiteral("The graph contains unsaved data from Brillon-6 BR6-1234.  Save the data before proceeding?");
    // Cancel: everything stays open.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    WindowRecords(kSlot).DataCollected = kTrue;
    ui.queueAnswer(-1);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), -1);
    EXPECT_EQ(ui.questions(), QStringList{unsaved});
    EXPECT_TRUE(IsRecording(kSlot));

    // No: the operator throws the recording away.
    const QString raw = entry(0).TempFile;
    ui.queueAnswer(0);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_FALSE(QFile::exists(raw));
    EXPECT_FALSE(QFile::exists(tempFile("untitled11.lock")));
    EXPECT_EQ(entry(0).FileNumber, 0);

    // Nothing collected but sampling: "Yes" closes and keeps the files.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    ui.clear();
    ui.queueAnswer(1);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    ASSERT_EQ(ui.events().size(), 1);
    EXPECT_EQ(ui.events()[0].text, QStringLiteral("You are receiving data from the Brillon-6. Is it OK to close the files now?"));
    EXPECT_EQ(ui.events()[0].extra, (QStringList{QStringLiteral("Yes"), QString(), QStringLiteral("Cancel")}));
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.raw")));

    // Yes to the save question on an unnamed recording: Save As, copies, files kept.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11-2.raw"));
    WindowRecords(kSlot).DataCollected = kTrue;
    LinkFor(kSlot).rawSink("*D1\r\n");
    window.names << out.filePath(QStringLiteral("cast7.dat"));
    ui.clear();
    ui.queueAnswer(1);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_EQ(window.proposals.last(), QStringLiteral("BR6-1234"));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("cast7.raw"))).endsWith("[EndHeader]\r\n*D1\r\n"));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("cast7.dat"))).endsWith("[Data]\r\n"));
    EXPECT_TRUE(QFile::exists(tempFile("untitled11-2.raw")));

    // No questions: the temporary files go.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    const QString quiet = entry(1).TempFile;
    EXPECT_EQ(CloseLogFiles(kSlot, true, window), 1);
    EXPECT_FALSE(QFile::exists(quiet));
}

TEST_F(LiveRecordingTest, SaveCopiesAgainAndAFailedCopyTellsWhereTheDataAre)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("first\r\n");
    window.names << out.filePath(QStringLiteral("run.raw"));
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1); // unnamed: Save As
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("run.raw")));
    EXPECT_EQ(entry(1).FilePath, out.filePath(QStringLiteral("run.dat")));
    EXPECT_EQ(entry(1).Untitled, 0);
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("run.raw"))).endsWith("first\r\n"));

    LinkFor(kSlot).rawSink("second\r\n");
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1); // named: no dialog
    EXPECT_EQ(window.proposals.size(), 1);
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("run.raw"))).endsWith("first\r\nsecond\r\n"));
    EXPECT_TRUE(IsRecording(kSlot)); // the recording goes on

    entry(0).FilePath = out.filePath(QStringLiteral("no/such/folder/run.raw"));
    entry(1).FilePath.clear();
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 0); // not saved
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::SaveError), 1);
    const QString message = ui.events().last().text;
    // The system's number and description of the error.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Saving to \"run.raw\" failed because of error %1 (%2).")
                                       .arg(ENOENT)
                                       .arg(QString::fromLocal8Bit(std::strerror(ENOENT)))))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral(").\r\n\r\nThe data have been saved in the file \"untitled11.raw\" in the temporary folder.  \r\n\r\nEither use \"Save As...\" to save the file to a different destination, or click on Open Temp Folder and copy")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("the next time Quillmark starts or you use the \"New File\" command.")));
    EXPECT_TRUE(IsRecording(kSlot));
}

TEST_F(LiveRecordingTest, AMuRunsRecordingIsSavedAsAnRmuFile)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("rmu"), false, window));
    LinkFor(kSlot).rawSink(".0127,1,2,3\r\n");
    window.names << out.filePath(QStringLiteral("murun.raw"));
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1);
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("murun.rmu")));
    const QByteArray saved = test::fileBytes(out.filePath(QStringLiteral("murun.rmu")));
    EXPECT_TRUE(saved.contains("FileType=rmu"));
    EXPECT_TRUE(saved.endsWith(".0127,1,2,3\r\n"));
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("murun.raw"))));

    // The next recording of the window is an ordinary one again.
    ASSERT_EQ(CloseLogFiles(kSlot, true, window), 1);
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    window.names << out.filePath(QStringLiteral("cast.raw"));
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1);
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("cast.raw")));
}

TEST_F(LiveRecordingTest, SaveAsWithNothingToSave)
{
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
    window.chooseDat = false; // "Raw Data Only"
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("profile.raw")));
    EXPECT_EQ(entry(1).FileNumber, 0);
    EXPECT_EQ(entry(1).Untitled, 0);
    // The workbench's files are never named on opening.
    ASSERT_TRUE(CloseLogFiles(kSlot, true, window) == 1);
    EXPECT_TRUE(OpenLogFiles(kSlot, QStringLiteral("rmu"), true, window));
    EXPECT_EQ(window.proposals.size(), 1);
}

TEST_F(LiveRecordingTest, SyncedOnceASecondAndOnClose)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    const int afterOpen = layer.syncs;
    LinkFor(kSlot).rawSink("*D1\r\n");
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
    EXPECT_EQ(layer.syncs, afterOpen + 3);
}

TEST_F(LiveRecordingTest, AFolderThatRefusesTheFilesGivesOneMessage)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    layer.refuseCreate = true;
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_EQ(entry(0).FileNumber, 0);
    EXPECT_EQ(entry(1).FileNumber, 0);
    const QStringList errors = ui.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error opening ") + QDir::toNativeSeparators(tempFile("untitled11.raw"))
                                     + QStringLiteral(": Read-only file system.")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("The folder ") + QDir::toNativeSeparators(temp.path())))
        << errors[0].toStdString();
    // Nothing stays half open.
    EXPECT_FALSE(QFile::exists(tempFile("untitled11.lock")));
}

TEST_F(LiveRecordingTest, AFullDiskStopsTheRecordingOnceAndKeepsWhatWasWritten)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    const QByteArray rawHeader = test::fileBytes(entry(0).TempFile);
    layer.room = 12;
    LinkFor(kSlot).rawSink("*D00000001\r\n"); // 12 bytes: fits
    LinkFor(kSlot).rawSink("*D00000002\r\n"); // the disk is full
    LinkFor(kSlot).rawSink("*D00000003\r\n"); // goes nowhere now
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_EQ(entry(0).FileNumber, 0);
    EXPECT_EQ(entry(1).FileNumber, 0);
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_TRUE(window.reports[0].startsWith(QStringLiteral("Recording stopped: the folder ") + QDir::toNativeSeparators(temp.path())))
        << window.reports[0].toStdString();
    EXPECT_TRUE(window.reports[0].contains(QDir::toNativeSeparators(tempFile("untitled11.raw"))));
    EXPECT_EQ(test::fileBytes(tempFile("untitled11.raw")), rawHeader + "*D00000001\r\n");
    EXPECT_TRUE(test::fileBytes(tempFile("untitled11.dat")).endsWith("[Data]\r\n"));
    // Closing afterwards asks nothing and removes nothing.
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.raw")));
}

TEST_F(LiveRecordingTest, APortLossClosesAndKeepsTheRecording)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    const QString sentence = EndRecordingOnPortLoss(kSlot);
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_TRUE(sentence.contains(QDir::toNativeSeparators(tempFile("untitled11.raw")))) << sentence.toStdString();
    EXPECT_TRUE(test::fileBytes(tempFile("untitled11.raw")).endsWith("*D1\r\n"));
    EXPECT_EQ(EndRecordingOnPortLoss(kSlot), QString()); // once
    // A new recording starts beside the kept one.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11-2.raw"));
}

// Save As onto a file that a recording writes would put a new file in its place while the
// recording went on into the old one; such a name is refused and asked again.
struct TakenName {
    const char* chosen;  // in the temporary folder
    const char* refused; // the file named in the refusal
};
class SaveAsRefusesRecordingFiles : public LiveRecordingTest, public ::testing::WithParamInterface<TakenName> {};

TEST_P(SaveAsRefusesRecordingFiles, AndTheRecordingGoesOnInItsOwnFile)
{
    constexpr int kOther = 2;
    ResetLink(kOther);
    WindowRecords(kOther).InstType = TypeBrillon2;
    ASSERT_TRUE(OpenLogFiles(kOther, QStringLiteral("raw"), true, window));
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    window.names << tempFile(GetParam().chosen) << out.filePath(QStringLiteral("cast.dat"));
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    EXPECT_EQ(window.proposals.size(), 2); // asked again
    EXPECT_EQ(ui.errors(), QStringList{WrapPathForMessage(tempFile(GetParam().refused))
                                       + QStringLiteral(" is a file that a recording is being written to.  Choose another name.")})
        << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("cast.raw")));

    LinkFor(kSlot).rawSink("*D2\r\n");
    EXPECT_TRUE(test::fileBytes(tempFile("untitled11.raw")).endsWith("[EndHeader]\r\n*D1\r\n*D2\r\n"));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("cast.raw"))).endsWith("[EndHeader]\r\n*D1\r\n"));
    CloseLogFiles(kOther, true, window);
    ResetLink(kOther);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveAsRefusesRecordingFiles,
                         ::testing::Values(TakenName{"untitled11.dat", "untitled11.raw"},
                                           TakenName{"untitled11.raw", "untitled11.raw"},
                                           TakenName{"untitled12.txt", "untitled12.raw"}));

TEST_F(LiveRecordingTest, SaveAsAsksBeforeReplacingTheFileBesideTheChosenOne)
{
    auto write = [](const QString& path, const char* text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    const QString castRaw = out.filePath(QStringLiteral("cast.raw"));
    const QString castDat = out.filePath(QStringLiteral("cast.dat"));
    write(castRaw, "an earlier cast");
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");

    // The picker asked about cast.dat only: cast.raw beside it is asked about; "No" asks again.
    window.names << castDat << out.filePath(QStringLiteral("other.dat"));
    ui.queueAnswer(0);
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    EXPECT_EQ(ui.questions(), QStringList{WrapPathForMessage(castRaw)
                                          + QStringLiteral(" already exists.  Replace it?")});
    EXPECT_EQ(test::fileBytes(castRaw), QByteArray("an earlier cast"));
    EXPECT_FALSE(QFile::exists(castDat));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("other.raw"))).endsWith("*D1\r\n"));

    // Both there: one question names both; "Yes" replaces them.
    write(castDat, "an earlier processed cast");
    ui.clear();
    window.names << out.filePath(QStringLiteral("cast.txt"));
    ui.queueAnswer(1);
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    EXPECT_EQ(ui.questions(), QStringList{WrapPathForMessage(castRaw)
                                          + QStringLiteral(" and ") + castDat
                                          + QStringLiteral(" already exist.  Replace them?")});
    EXPECT_TRUE(test::fileBytes(castRaw).endsWith("*D1\r\n"));
    EXPECT_TRUE(test::fileBytes(castDat).endsWith("[Data]\r\n"));

    // Only the chosen name there: the picker does not ask, so it is asked about here.
    ui.clear();
    window.names << out.filePath(QStringLiteral("other.dat"));
    QFile::remove(out.filePath(QStringLiteral("other.raw")));
    write(out.filePath(QStringLiteral("other.dat")), "x");
    ui.queueAnswer(1);
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    EXPECT_EQ(ui.questions(), QStringList{WrapPathForMessage(out.filePath(QStringLiteral("other.dat")))
                                          + QStringLiteral(" already exists.  Replace it?")});
    EXPECT_EQ(window.sourceTypes.last(), 2); // live data
}

// Save As writes what the operator chose in the dialog: both files, the raw file only, or (for
// a loaded raw file) the processed file only; the choice is remembered for the next save.
struct SaveAsChoiceCase {
    const char* name;
    bool live;       // a recording; otherwise a loaded raw file
    int filter;      // the filter chosen in the dialog
    bool rawWritten;
    bool datWritten;
};
class SaveAsChoice : public LiveRecordingTest, public ::testing::WithParamInterface<SaveAsChoiceCase> {};

TEST_P(SaveAsChoice, WritesOnlyTheChosenFiles)
{
    const SaveAsChoiceCase c = GetParam();
    window.realDialog = true;
    if (c.live) {
        ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
        LinkFor(kSlot).rawSink("*D1\r\n");
    } else {
        // A raw file loaded into a window that is not connected.
        WindowRecords(kSlot).Connected = 0;
        const QString loaded = temp.filePath(QStringLiteral("loaded.raw"));
        QFile f(loaded);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n");
        f.close();
        entry(0).FileName = loaded;
        InstallCalibrationFileAccess();
        ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    }
    ui.queueFile(out.filePath(QStringLiteral("cast")));
    ui.queueFilterIndex(c.filter);
    const int result = SaveAsMenuCommand(kSlot, window);
    EXPECT_EQ(window.sourceTypes, QList<int>{c.live ? 2 : 0});
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 1);
    EXPECT_EQ(ui.events().at(0).extra.value(1).split(QStringLiteral(";;")).size(), c.live ? 2 : 3);
    EXPECT_EQ(QFile::exists(out.filePath(QStringLiteral("cast.raw"))), c.rawWritten);
    EXPECT_EQ(result, 1) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(QFile::exists(out.filePath(QStringLiteral("cast.dat"))), c.datWritten);
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QLatin1String(c.live ? "SaveLiveType" : "SaveRawType")),
              QString::number(c.filter));
    entry(0).FileName.clear();
}

INSTANTIATE_TEST_SUITE_P(Choices, SaveAsChoice,
                         ::testing::Values(SaveAsChoiceCase{"LiveBoth", true, 1, true, true},
                                           SaveAsChoiceCase{"LiveRawOnly", true, 2, true, false},
                                           SaveAsChoiceCase{"LoadedRawBoth", false, 1, true, true},
                                           SaveAsChoiceCase{"LoadedRawOnly", false, 2, true, false},
                                           SaveAsChoiceCase{"LoadedCalibratedOnly", false, 3, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A save writes both files of its pair or neither: when one name cannot take its file (a folder
// of that name), the other is neither created nor replaced, and the failure is told.
struct HalfPairCase {
    const char* name;
    bool live;            // a recording; otherwise a loaded raw file
    const char* folder;   // the name that is a folder
    const char* existing; // a file of the pair there before, kept as it was
};
void PrintTo(const HalfPairCase& c, std::ostream* os) { *os << c.name; }
class HalfPair : public LiveRecordingTest, public ::testing::WithParamInterface<HalfPairCase> {};

TEST_P(HalfPair, IsNeverWritten)
{
    const HalfPairCase& c = GetParam();
    if (c.live) {
        ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
        LinkFor(kSlot).rawSink("*D1\r\n");
        WindowRecords(kSlot).DataCollected = kTrue;
    } else {
        WindowRecords(kSlot).Connected = 0;
        const QString loaded = temp.filePath(QStringLiteral("loaded.raw"));
        QFile f(loaded);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n");
        f.close();
        entry(0).FileName = loaded;
        InstallCalibrationFileAccess();
        ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(
            test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    }
    ASSERT_TRUE(QDir().mkpath(out.filePath(QLatin1String(c.folder))));
    const QString existing = *c.existing ? out.filePath(QLatin1String(c.existing)) : QString();
    if (!existing.isEmpty()) {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier cast");
        ui.queueAnswer(1); // "... already exists.  Replace it?"
    }
    const QString caption = DataWindowName(kSlot, WindowRecords(kSlot), true);
    window.names << out.filePath(QStringLiteral("clash.dat"));

    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 0);
    EXPECT_EQ(ui.errors().size() + ui.count(ScriptedInteraction::Kind::SaveError), 1);
    EXPECT_EQ(DataWindowName(kSlot, WindowRecords(kSlot), true), caption);
    const QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, existing.isEmpty() ? QStringList() : QStringList{QLatin1String(c.existing)})
        << files.join(QLatin1Char(' ')).toStdString();
    if (!existing.isEmpty()) {
        EXPECT_EQ(test::fileBytes(existing), QByteArray("an earlier cast"));
    }
    if (c.live) {
        EXPECT_NE(WindowRecords(kSlot).DataCollected, 0); // still unsaved
    }
    entry(0).FileName.clear();
}

INSTANTIATE_TEST_SUITE_P(Pairs, HalfPair,
                         ::testing::Values(HalfPairCase{"recording, raw name a folder", true, "clash.raw", ""},
                                           HalfPairCase{"recording, raw name a folder, dat there", true, "clash.raw", "clash.dat"},
                                           HalfPairCase{"recording, dat name a folder, raw there", true, "clash.dat", "clash.raw"},
                                           HalfPairCase{"loaded raw file, raw name a folder", false, "clash.raw", ""},
                                           HalfPairCase{"loaded raw file, dat name a folder, raw there", false, "clash.dat", "clash.raw"}));

// Save As of a long loaded raw file lets the message loop run while it converts and copies
// (every window's serial input is read on its timers), and writes what a conversion without
// events writes: a question cancelled in another window meanwhile does not cut the file short.
TEST_F(LiveRecordingTest, SaveAsOfALongRawFileServesTheMessageLoopAndWritesTheWholeFile)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    WindowRecords(kSlot).Connected = 0;
    const QString loaded = temp.filePath(QStringLiteral("long.raw"));
    {
        QFile f(loaded);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n");
        for (int n = 0; n < 3000; ++n)
            f.write(record(n));
    }
    entry(0).FileName = loaded;
    InstallCalibrationFileAccess();
    ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    const QString reference = out.filePath(QStringLiteral("reference.dat"));
    DialogResult = 1;
    ASSERT_EQ(ConvertRawToDat(loaded, reference, WindowRecords(kSlot).calibration()).recordsWritten, 3000);
    // The creation date names the moment of writing.
    auto withoutDate = [](QByteArray bytes) {
        const qsizetype at = bytes.indexOf("\r\nCreationDate=");
        if (at >= 0)
            bytes.remove(at, bytes.indexOf("\r\n", at + 2) - at);
        return bytes;
    };

    struct Case {
        const char* name;
        bool raw;
        bool dat;
    };
    for (const Case& c : {Case{"alone", false, true}, Case{"copy", true, false}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        const QString chosen = out.filePath(QLatin1String(c.name) + QStringLiteral(".dat"));
        window.names << chosen;
        window.chooseRaw = c.raw;
        window.chooseDat = c.dat;
        int timerRuns = 0;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&timerRuns] {
            ++timerRuns;
            DialogResult = -1; // another window's question answered "Cancel"
        });
        timer.start();
        EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1);
        timer.stop();
        EXPECT_GT(timerRuns, 0);
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('|')).toStdString();
        if (c.dat) {
            EXPECT_EQ(withoutDate(test::fileBytes(chosen)), withoutDate(test::fileBytes(reference)));
        }
        EXPECT_EQ(QFile::exists(chosen), c.dat);
        EXPECT_EQ(test::fileBytes(ChangeExtension(chosen, QStringLiteral("raw"))), c.raw ? test::fileBytes(loaded) : QByteArray("<missing>"));
        entry(0).FileName = loaded;
    }
    entry(0).FileName.clear();
}

TEST_F(LiveRecordingTest, ASaveThatDidNotCopyEverythingLeavesTheRecordingOpenAndUnsaved)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    window.names << out.filePath(QStringLiteral("run.dat"));
    ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    LinkFor(kSlot).rawSink("*D1\r\n");
    WindowRecords(kSlot).DataCollected = kTrue;
    // The raw copy could go through, the processed one cannot be written: the pair is saved
    // whole or not at all, so run.raw stays as the earlier save left it.
    entry(1).FilePath = out.filePath(QStringLiteral("gone/run.dat"));

    ui.queueAnswer(1); // "Save the data before proceeding?" Yes
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), -1);
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::SaveError), 1);
    EXPECT_TRUE(IsRecording(kSlot));
    EXPECT_NE(WindowRecords(kSlot).DataCollected, 0);
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("run.raw"))).endsWith("[EndHeader]\r\n"));

    // The data reach a folder that takes them: now the close goes through, the files kept.
    entry(1).FilePath = out.filePath(QStringLiteral("run.dat"));
    ui.queueAnswer(1);
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("run.dat"))).endsWith("[Data]\r\n"));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("run.raw"))).endsWith("*D1\r\n"));
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.raw")));
}

TEST_F(LiveRecordingTest, SaveAsAfterTheRecordingClosedHasNothingToSave)
{
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    WindowRecords(kSlot).DataCollected = 0;
    ui.queueAnswer(1); // "OK to close the files now?"
    ASSERT_EQ(CloseLogFiles(kSlot, false, window), 1);
    ASSERT_TRUE(QFile::exists(tempFile("untitled11.raw"))); // kept

    window.names << out.filePath(QStringLiteral("late.dat"));
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 0);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No data loaded.  Cannot save any files.")});
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("late.raw"))));
}

TEST_F(LiveRecordingTest, AFailureWithoutAWindowIsToldAfterTheTick)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    // A cast download's files: opened straight into the window's recording files.
    ASSERT_TRUE(LogFileFor(kSlot, 0).create(out.filePath(QStringLiteral("cast1.raw"))));
    entry(0).FileNumber = 3;
    layer.room = 4;
    WriteRawBytes(kSlot, "*D0001\r\n");
    EXPECT_FALSE(IsRecording(kSlot));
    EXPECT_TRUE(ui.errors().isEmpty()); // nothing modal inside the tick
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].startsWith(QStringLiteral("Recording stopped: the folder ")));
}

TEST_F(LiveRecordingTest, FoldersWithNonAsciiNames)
{
    QDir(temp.path()).mkdir(QStringLiteral("Températures Ø"));
    const QString folder = QDir(temp.path()).filePath(QStringLiteral("Températures Ø"));
    SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), folder);
    QDir(out.path()).mkdir(QStringLiteral("Küste"));
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    EXPECT_EQ(entry(0).TempFile, QDir(folder).filePath(QStringLiteral("untitled11.raw")));
    LinkFor(kSlot).rawSink("*D1\r\n");
    window.names << QDir(out.path()).filePath(QStringLiteral("Küste/Station ä.dat"));
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    EXPECT_TRUE(test::fileBytes(QDir(out.path()).filePath(QStringLiteral("Küste/Station ä.raw"))).endsWith("*D1\r\n"));
    EXPECT_TRUE(test::fileBytes(QDir(out.path()).filePath(QStringLiteral("Küste/Station ä.dat"))).endsWith("[Data]\r\n"));
    EXPECT_EQ(CloseLogFiles(kSlot, true, window), 1);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("untitled11.raw"))));
}

TEST_F(LiveRecordingTest, ACloseTheDiskDidNotConfirmIsToldNotPassedOver)
{
    FakeRecordingLayer layer;
    setRecordingFileLayer(&layer);
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    layer.failSync = true;
    ui.queueAnswer(1); // "OK to close the files now?"
    EXPECT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_FALSE(IsRecording(kSlot));
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0], QStringLiteral("The disk did not confirm the last data written to ")
                                     + QDir::toNativeSeparators(tempFile("untitled11.raw")) + QStringLiteral(" and ")
                                     + QDir::toNativeSeparators(tempFile("untitled11.dat"))
                                     + QStringLiteral(" (Input/output error); the end of the recording may be missing from the file."));
    // Thrown away on purpose: nothing to tell.
    window.reports.clear();
    layer.failSync = false;
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    layer.failSync = true;
    EXPECT_EQ(CloseLogFiles(kSlot, true, window), 1);
    EXPECT_TRUE(window.reports.isEmpty());
}

// Start opens a recording only when none is open: after "New File" it records into the files
// New File opened, and after a Save As it goes on under the saved names.
TEST_F(LiveRecordingTest, StartOpensARecordingOnlyWhenNoneIsOpen)
{
    ASSERT_TRUE(StartNewRecording(kSlot, window)); // "New File"
    const QString raw = entry(0).TempFile;
    EXPECT_EQ(PrepareWindowForStart(kSlot, window), 1); // Start
    EXPECT_EQ(entry(0).TempFile, raw);
    EXPECT_EQ(window.restarts, 1); // the chart was not started again
    EXPECT_EQ(tempFiles(), (QStringList{QStringLiteral("untitled11.dat"), QStringLiteral("untitled11.lock"),
                                         QStringLiteral("untitled11.raw")}));
    LinkFor(kSlot).rawSink("*D1\r\n");
    EXPECT_TRUE(test::fileBytes(raw).endsWith("[EndHeader]\r\n*D1\r\n"));

    window.names << out.filePath(QStringLiteral("cast.dat"));
    ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    const QString caption = DataWindowName(kSlot, WindowRecords(kSlot), true);
    EXPECT_EQ(caption, QStringLiteral("cast (raw, dat) (BR6-1234)"));
    EXPECT_EQ(PrepareWindowForStart(kSlot, window), 1); // Start again after a Stop
    EXPECT_EQ(entry(0).TempFile, raw);
    EXPECT_EQ(entry(0).FilePath, out.filePath(QStringLiteral("cast.raw")));
    EXPECT_EQ(entry(1).Untitled, 0);
    EXPECT_EQ(DataWindowName(kSlot, WindowRecords(kSlot), true), caption);
    LinkFor(kSlot).rawSink("*D2\r\n");
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1); // no question: the same names
    EXPECT_EQ(window.proposals.size(), 1);
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("cast.raw"))).endsWith("*D1\r\n*D2\r\n"));
    EXPECT_TRUE(ui.questions().isEmpty());

    // With no recording open, Start opens one.
    EXPECT_EQ(CloseLogFiles(kSlot, true, window), 1);
    EXPECT_EQ(PrepareWindowForStart(kSlot, window), 1);
    EXPECT_TRUE(IsRecording(kSlot));
    EXPECT_NE(entry(1).Untitled, 0);
    // "New File" over unsaved data the operator keeps: the recording stays as it is.
    const QString open = entry(0).TempFile;
    WindowRecords(kSlot).DataCollected = kTrue;
    ui.queueAnswer(-1);
    EXPECT_FALSE(StartNewRecording(kSlot, window));
    EXPECT_TRUE(IsRecording(kSlot));
    EXPECT_EQ(entry(0).TempFile, open);
}

// A read-only folder: one this process cannot write to. Root writes anywhere it may, so for
// root a folder of the system that takes no new files from anyone stands in.
QString readOnlyFolder(const QTemporaryDir& base)
{
    const QString folder = QDir(base.path()).filePath(QStringLiteral("read-only"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return folder;
    probe.remove();
    QFile system(QStringLiteral("/sys/quillmark-probe"));
    if (!system.open(QIODevice::WriteOnly))
        return QStringLiteral("/sys");
    system.remove();
    return QString();
}

// A Save As whose copy fails leaves the recording as it was, named or not: the caption says
// the same and Save asks for a name again (or saves under the earlier one).
struct FailingSaveAs {
    const char* name;
    bool namedBefore;
};
void PrintTo(const FailingSaveAs& c, std::ostream* os)
{
    *os << c.name << (c.namedBefore ? " after a save" : " unnamed");
}
class FailedSaveAs : public LiveRecordingTest, public ::testing::WithParamInterface<FailingSaveAs> {};

TEST_P(FailedSaveAs, LeavesTheCaptionAndTheRecordingAsTheyWere)
{
    const FailingSaveAs& c = GetParam();
    QString chosen;
    if (QLatin1String(c.name) == QLatin1String("a folder")) {
        // The processed name is a folder: the raw copy goes through, the processed one cannot.
        chosen = out.filePath(QStringLiteral("casts.dat"));
        ASSERT_TRUE(QDir().mkpath(chosen));
    } else {
        const QString folder = readOnlyFolder(out);
        if (folder.isEmpty())
            GTEST_SKIP() << "no folder here refuses new files";
        chosen = QDir(folder).filePath(QStringLiteral("cast.dat"));
    }
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    WindowRecords(kSlot).DataCollected = kTrue;
    const QString earlier = out.filePath(QStringLiteral("earlier.dat"));
    if (c.namedBefore) {
        window.names << earlier;
        ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
        LinkFor(kSlot).rawSink("*D2\r\n");
        WindowRecords(kSlot).DataCollected = kTrue;
    }
    const LogFileEntry rawBefore = entry(0);
    const LogFileEntry datBefore = entry(1);
    const QString caption = DataWindowName(kSlot, WindowRecords(kSlot), true);

    window.names << chosen;
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 0);
    EXPECT_GE(ui.count(ScriptedInteraction::Kind::SaveError), 1);
    if (QLatin1String(c.name) == QLatin1String("a folder")) {
        const QString message = ui.events().last().text;
        EXPECT_TRUE(message.startsWith(QStringLiteral("Saving to \"casts.dat\" failed because of error %1 (%2).")
                                           .arg(EISDIR)
                                           .arg(QString::fromLocal8Bit(std::strerror(EISDIR)))))
            << message.toStdString();
    }
    EXPECT_EQ(DataWindowName(kSlot, WindowRecords(kSlot), true), caption);
    EXPECT_EQ(entry(0).FilePath, rawBefore.FilePath);
    EXPECT_EQ(entry(1).FilePath, datBefore.FilePath);
    EXPECT_EQ(entry(1).Untitled, datBefore.Untitled);
    EXPECT_NE(WindowRecords(kSlot).DataCollected, 0); // still unsaved
    EXPECT_TRUE(IsRecording(kSlot));

    // Save: an unnamed recording asks for a name again; a named one saves under its name.
    const int asked = static_cast<int>(window.proposals.size());
    window.names << out.filePath(QStringLiteral("second.dat"));
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 1);
    if (c.namedBefore) {
        EXPECT_EQ(window.proposals.size(), asked);
        EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("earlier.raw"))).endsWith("*D1\r\n*D2\r\n"));
    } else {
        EXPECT_EQ(window.proposals.size(), asked + 1);
        EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("second.raw"))).endsWith("*D1\r\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, FailedSaveAs,
                         ::testing::Values(FailingSaveAs{"a folder", false}, FailingSaveAs{"a folder", true},
                                           FailingSaveAs{"a read-only folder", false},
                                           FailingSaveAs{"a read-only folder", true}));

// Temporary recordings whose data were saved elsewhere go at the next "New File" (and start);
// a recording whose data are only in its temporary files stays.
TEST_F(LiveRecordingTest, NewFileRemovesTheTemporaryRecordingsSavedElsewhere)
{
    // Saved, and nothing arrived since: marked when closed.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("*D1\r\n");
    window.names << out.filePath(QStringLiteral("kept.dat"));
    ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    ui.queueAnswer(1); // "OK to close the files now?"
    ASSERT_EQ(CloseLogFiles(kSlot, false, window), 1);
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.raw")));
    EXPECT_TRUE(QFile::exists(tempFile("untitled11.saved")));

    // Data that arrived after the last save, never saved (the flag cleared as by a
    // reconnection): kept.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    ASSERT_EQ(entry(0).TempFile, tempFile("untitled11-2.raw"));
    window.names << out.filePath(QStringLiteral("partly.dat"));
    ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    LinkFor(kSlot).rawSink(record(2));
    WindowRecords(kSlot).DataCollected = 0;
    ui.queueAnswer(1);
    ASSERT_EQ(CloseLogFiles(kSlot, false, window), 1);

    // Lost with its line: kept where the message said.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    ASSERT_EQ(entry(0).TempFile, tempFile("untitled11-3.raw"));
    LinkFor(kSlot).rawSink("*D3\r\n");
    EndRecordingOnPortLoss(kSlot);

    // Opened and closed with nothing in it: nothing to lose.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    ASSERT_EQ(entry(0).TempFile, tempFile("untitled11-4.raw"));
    ui.queueAnswer(1);
    ASSERT_EQ(CloseLogFiles(kSlot, false, window), 1);

    // Saved raw only: the processed file was not wanted.
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    ASSERT_EQ(entry(0).TempFile, tempFile("untitled11-5.raw"));
    LinkFor(kSlot).rawSink("*D5\r\n");
    WriteDatLine(kSlot, CalibratedSample{}, TypeBrillon6);
    window.names << out.filePath(QStringLiteral("rawonly.raw"));
    window.chooseDat = false;
    ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
    window.chooseDat = true;
    ui.queueAnswer(1);
    ASSERT_EQ(CloseLogFiles(kSlot, false, window), 1);

    ASSERT_TRUE(StartNewRecording(kSlot, window));
    EXPECT_EQ(entry(0).TempFile, tempFile("untitled11.raw")); // the first name is free again
    EXPECT_EQ(tempFiles(), (QStringList{QStringLiteral("untitled11-2.dat"), QStringLiteral("untitled11-2.raw"),
                                         QStringLiteral("untitled11-3.dat"), QStringLiteral("untitled11-3.raw"),
                                         QStringLiteral("untitled11.dat"), QStringLiteral("untitled11.lock"),
                                         QStringLiteral("untitled11.raw")}));
    EXPECT_TRUE(test::fileBytes(tempFile("untitled11-2.raw")).endsWith(record(2)));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("kept.raw"))).endsWith("*D1\r\n"));
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("rawonly.raw"))).endsWith("*D5\r\n"));
}

// What the instrument sends besides records (a cast directory read, replies, a prompt) after a
// save leaves the recording saved: closing it asks nothing and marks its temporary files as
// saved elsewhere. A record after the save, or one only half copied by it, keeps them.
TEST_F(LiveRecordingTest, OnlyRecordsAfterTheSaveKeepTheTemporaryFiles)
{
    const QByteArray listing = "DIR\r\n'Cast  Start  Duration  Records\r\n'   1  01/02/24 10:00:00  00:00:30  30\r\n"
                               "'Memory: 30 records used, 99970 free\r\nBrillon> ";
    struct Case {
        const char* name;
        QByteArray beforeSave;
        QByteArray afterSave;
        bool markedSaved;
    };
    const Case cases[] = {
        {"a directory", record(1), listing, true},
        {"replies and a stray line", record(1), "Firmware 1.82\r\n!Unknown command\r\n\r\n*D2\r\n", true},
        {"a record", record(1), listing + "\r\n" + record(2), false},
        {"the rest of a record half copied", record(1) + record(2).left(30), record(2).mid(30), false},
        {"a record still arriving", record(1), record(2).left(30), false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        for (const QString& name : tempFiles())
            QFile::remove(tempFile(name.toLatin1().constData()));
        ui.clear();
        WindowRecords(kSlot).State = 4; // stopped: closing asks nothing about data arriving
        ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
        LinkFor(kSlot).rawSink(c.beforeSave);
        window.names << out.filePath(QStringLiteral("run%1.dat").arg(run));
        ASSERT_EQ(SaveAsMenuCommand(kSlot, window), 1);
        LinkFor(kSlot).rawSink(c.afterSave);
        ASSERT_EQ(CloseLogFiles(kSlot, false, window), 1);
        EXPECT_TRUE(ui.questions().isEmpty()) << ui.questions().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(test::fileBytes(tempFile("untitled11.raw")).endsWith(c.afterSave)); // kept as it came
        EXPECT_EQ(QFile::exists(tempFile("untitled11.saved")), c.markedSaved);
    }
}

} // namespace

namespace {

// What a folder holds, hidden files and folders included.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray withoutCreationDate(QByteArray bytes)
{
    const qsizetype at = bytes.indexOf("\r\nCreationDate=");
    if (at >= 0)
        bytes.remove(at, bytes.indexOf("\r\n", at + 2) - at);
    return bytes;
}

// What has changed when the program starts after the kill.
enum class AtTheNextStart {
    Nothing,
    // The destination folder is away (a stick or share not mounted) and comes back for a later start.
    DestinationAway,
    // The temporary folder was set to another one in the preferences.
    TemporaryFolderMoved,
    // The destination is on a disk that numbers its files afresh at each mount (FAT, exFAT):
    // unmounted and mounted again at the same place.
    Remounted,
    // That disk away, and another folder holding the same names in its place (a second stick
    // with the same label); then the right one mounted again.
    AnotherFolderInItsPlace,
    // That disk away, the empty folder it is mounted on in its place; then mounted again.
    EmptyFolderInItsPlace,
    // That disk mounted at another path; then at its own again.
    ElsewhereThenBack,
};

struct CutSaveAs {
    const char* name;
    bool raw;      // the raw file wanted
    bool dat;      // the processed file wanted
    bool existing; // an earlier pair under the chosen names
    AtTheNextStart atStart = AtTheNextStart::Nothing;
};

// The save journals a folder holds: beside the files of a save, or in the state folder (earlier
// versions), and the state folder's list of where journals were written.
QStringList journalsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".quillmark-save-*.journal"), QStringLiteral(".save-*.journal"),
                                   QStringLiteral(".where-*")},
                                  QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
void PrintTo(const CutSaveAs& c, std::ostream* os) { *os << c.name; }
class CutSaveAsTest : public LiveRecordingTest, public ::testing::WithParamInterface<CutSaveAs> {};

// A Save As of a loaded raw file killed at each moment it lets events run (while it converts
// and while it copies) and at each step of putting the files in place, and then a start: the
// destination holds the earlier files or the whole new ones under their names and nothing else
// the save made, and the temporary folder holds nothing of it.
TEST_P(CutSaveAsTest, LeavesTheOldFilesOrTheWholeNewOnesAndNothingElseAfterTheNextStart)
{
    const CutSaveAs c = GetParam();
    QTemporaryDir systemTemp; // where a start looks for fallback folders
    const test::ScopedEnv tmpdir("TMPDIR", systemTemp.path());
    WindowRecords(kSlot).Connected = 0;
    const QString loaded = temp.filePath(QStringLiteral("long.raw"));
    {
        QFile f(loaded);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n");
        for (int n = 0; n < 1200; ++n)
            f.write(record(n));
    }
    entry(0).FileName = loaded;
    InstallCalibrationFileAccess();
    ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    QTemporaryDir elsewhere;
    const QString reference = elsewhere.filePath(QStringLiteral("reference.dat"));
    DialogResult = 1;
    ASSERT_EQ(ConvertRawToDat(loaded, reference, WindowRecords(kSlot).calibration()).recordsWritten, 1200);
    const QByteArray newRaw = test::fileBytes(loaded);
    const QByteArray newDat = withoutCreationDate(test::fileBytes(reference));
    const QString raw = out.filePath(QStringLiteral("b.raw"));
    const QString dat = out.filePath(QStringLiteral("b.dat"));
    const QStringList before = entriesOf(temp.path());

    bool completed = false;
    int killed = 0;
    int killedWithTheNewFiles = 0; // killed after they took their names, before the save ended
    for (int moment = 1; !completed && moment < 200; ++moment) {
        SCOPED_TRACE(moment);
        for (const QString& name : entriesOf(out.path()))
            ASSERT_TRUE(QFile::remove(out.filePath(name)));
        if (c.existing) {
            for (const auto& [file, text] : {std::pair{raw, "old raw"}, std::pair{dat, "old dat"}}) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(text);
            }
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int argc = 1;
            char name[] = "test";
            char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            // The moments: each time the save lets events run, and each of its steps.
            int seen = 0;
            const auto moments = [&seen, moment] {
                if (++seen == moment)
                    ::kill(::getpid(), SIGKILL);
            };
            QTimer timer;
            timer.setInterval(0);
            QObject::connect(&timer, &QTimer::timeout, moments);
            timer.start();
            SetSaveStepHook(moments);
            if (c.existing)
                ui.queueAnswer(1); // "... already exist.  Replace them?"
            window.names << dat;
            window.chooseRaw = c.raw;
            window.chooseDat = c.dat;
            ::_exit(SaveAsMenuCommand(kSlot, window) == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            ++killed;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            completed = true;
        }

        // The next start.
        if (c.atStart == AtTheNextStart::DestinationAway) {
            // A start that cannot reach the destination touches nothing there and keeps what it
            // needs to settle the save at a later start.
            const QString away = out.path() + QStringLiteral("-away");
            ASSERT_TRUE(QDir().rename(out.path(), away));
            const QStringList destBefore = entriesOf(away);
            const QStringList journalsBefore = journalsIn(UserStateFolder()) + journalsIn(away);
            RemoveSavedRecordings();
            EXPECT_EQ(entriesOf(away).join(QLatin1Char(' ')).toStdString(), destBefore.join(QLatin1Char(' ')).toStdString());
            EXPECT_EQ((journalsIn(UserStateFolder()) + journalsIn(away)).join(QLatin1Char(' ')).toStdString(),
                      journalsBefore.join(QLatin1Char(' ')).toStdString());
            ASSERT_TRUE(QDir().rename(away, out.path()));
            RemoveSavedRecordings();
        } else if (c.atStart == AtTheNextStart::Remounted) {
            test::renumberSaveFolder(out.path());
            RemoveSavedRecordings();
        } else if (c.atStart > AtTheNextStart::Remounted) {
            // A start that finds another folder, or none, where the destination was touches
            // nothing there, keeps the journal of a save that left something to settle, and
            // says once which files wait for which folder.
            const QString away = out.path() + QStringLiteral("-away");
            ASSERT_TRUE(QDir().rename(out.path(), away));
            const QStringList destBefore = entriesOf(away);
            if (c.atStart != AtTheNextStart::ElsewhereThenBack) {
                ASSERT_TRUE(QDir().mkdir(out.path()));
            }
            if (c.atStart == AtTheNextStart::AnotherFolderInItsPlace) {
                test::writeFile(raw, "other raw");
                test::writeFile(dat, "other dat");
            }
            const QStringList inItsPlace = entriesOf(out.path());
            ui.clear();
            RemoveSavedRecordings();
            RemoveSavedRecordings(); // as a new recording does
            if (c.atStart != AtTheNextStart::ElsewhereThenBack) {
                EXPECT_EQ(entriesOf(out.path()).join(QLatin1Char(' ')).toStdString(), inItsPlace.join(QLatin1Char(' ')).toStdString());
            }
            if (c.atStart == AtTheNextStart::AnotherFolderInItsPlace) {
                EXPECT_EQ(test::fileBytes(raw), QByteArray("other raw"));
                EXPECT_EQ(test::fileBytes(dat), QByteArray("other dat"));
            }
            EXPECT_EQ(entriesOf(away).join(QLatin1Char(' ')).toStdString(), destBefore.join(QLatin1Char(' ')).toStdString());
            const bool unsettled = std::any_of(destBefore.begin(), destBefore.end(), [](const QString& name) {
                return name.startsWith(QLatin1Char('.')) || name.contains(QStringLiteral(".replaced-"));
            });
            const QStringList journals = journalsIn(away);
            if (unsettled) {
                EXPECT_FALSE(journals.isEmpty()) << "the journal of a save left unsettled went";
            }
            const QStringList errors = ui.errors();
            if (!journals.isEmpty()) {
                EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('|')).toStdString();
                const QString told = errors.value(0);
                EXPECT_TRUE(told.contains(QDir::toNativeSeparators(out.path()))) << told.toStdString();
                // The processed file is written first: every save that left something names it.
                EXPECT_TRUE(told.contains(c.dat ? QStringLiteral("b.dat") : QStringLiteral("b.raw"))) << told.toStdString();
            }
            if (c.atStart != AtTheNextStart::ElsewhereThenBack) {
                for (const QString& name : entriesOf(out.path()))
                    ASSERT_TRUE(QFile::remove(out.filePath(name)));
                ASSERT_TRUE(QDir().rmdir(out.path()));
            }
            ASSERT_TRUE(QDir().rename(away, out.path()));
            test::renumberSaveFolder(out.path());
            RemoveSavedRecordings();
        } else if (c.atStart == AtTheNextStart::TemporaryFolderMoved) {
            QTemporaryDir moved;
            SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), moved.path());
            RemoveSavedRecordings();
            SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        } else {
            RemoveSavedRecordings();
        }

        QStringList expected;
        if (c.existing || (completed && c.raw))
            expected << QStringLiteral("b.raw");
        if (c.existing || (completed && c.dat))
            expected << QStringLiteral("b.dat");
        expected.sort();
        const QStringList left = entriesOf(out.path());
        if (c.existing) {
            const bool rawNew = test::fileBytes(raw) == newRaw;
            const bool datNew = withoutCreationDate(test::fileBytes(dat)) == newDat;
            EXPECT_EQ(left.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
            EXPECT_TRUE(rawNew || test::fileBytes(raw) == "old raw");
            EXPECT_TRUE(datNew || test::fileBytes(dat) == "old dat");
            if (c.raw && c.dat) {
                EXPECT_EQ(rawNew, datNew) << "a pair half replaced";
            }
            if (!completed && rawNew && datNew)
                ++killedWithTheNewFiles;
            if (!c.raw) {
                EXPECT_FALSE(rawNew);
            }
            if (!c.dat) {
                EXPECT_FALSE(datNew);
            }
            if (completed) {
                EXPECT_EQ(rawNew, c.raw);
                EXPECT_EQ(datNew, c.dat);
            }
        } else {
            // Nothing, or the whole new files (both of a pair).
            QStringList whole;
            if (c.raw)
                whole << QStringLiteral("b.raw");
            if (c.dat)
                whole << QStringLiteral("b.dat");
            whole.sort();
            EXPECT_TRUE(left.isEmpty() || left == whole) << left.join(QLatin1Char(' ')).toStdString();
            if (completed) {
                EXPECT_EQ(left.join(QLatin1Char(' ')), whole.join(QLatin1Char(' ')));
            }
            if (left.contains(QStringLiteral("b.raw"))) {
                EXPECT_EQ(test::fileBytes(raw), newRaw);
            }
            if (left.contains(QStringLiteral("b.dat"))) {
                EXPECT_EQ(withoutCreationDate(test::fileBytes(dat)), newDat);
            }
        }
        EXPECT_EQ(entriesOf(temp.path()).join(QLatin1Char(' ')), before.join(QLatin1Char(' ')));
        EXPECT_EQ(journalsIn(UserStateFolder()).join(QLatin1Char(' ')).toStdString(), "");
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(killed, 1);
    // Killed while the pair was put in place: some kills came after every file had its name.
    if (c.raw && c.dat && c.existing) {
        EXPECT_GT(killedWithTheNewFiles, 0);
    }
    entry(0).FileName.clear();
}

// A recording saved once, its folder renamed, then saved again: the save fails and says so, and
// leaves no journal behind for later starts. A loaded raw file saved as a pair under the longest
// names a folder takes (80 characters of three bytes each with ".dat") saves whole.
TEST_F(LiveRecordingTest, SavesThatCannotOrCanOnlyJustBeMadeLeaveNoJournal)
{
    const QStringList journalsBefore = journalsIn(SaveJournalFolder());
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("first\r\n");
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("casts"));
    ASSERT_TRUE(QDir().mkdir(folder));
    window.names << folder + QStringLiteral("/run.raw");
    ASSERT_EQ(SaveFileMenuCommand(kSlot, window), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(QDir().rename(folder, base.filePath(QStringLiteral("casts-renamed"))));
    LinkFor(kSlot).rawSink("second\r\n");
    ui.clear();
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 0);
    EXPECT_GT(ui.errors().size() + ui.count(ScriptedInteraction::Kind::SaveError), 0); // told
    EXPECT_EQ(journalsIn(SaveJournalFolder()).join(QLatin1Char(' ')).toStdString(), journalsBefore.join(QLatin1Char(' ')).toStdString());
    ASSERT_EQ(CloseLogFiles(kSlot, true, window), 1);

    WindowRecords(kSlot).Connected = 0;
    const QString loaded = temp.filePath(QStringLiteral("loaded.raw"));
    test::writeFile(loaded, "[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n" + record(1) + record(2));
    entry(0).FileName = loaded;
    InstallCalibrationFileAccess();
    ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    const QString name = QString(80, QChar(0x6C34));
    ASSERT_EQ(QFile::encodeName(name + QStringLiteral(".dat")).size(), 244);
    ui.clear();
    window.names << out.filePath(name + QStringLiteral(".dat"));
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(entriesOf(out.path()).join(QLatin1Char(' ')).toStdString(),
              (QStringList{name + QStringLiteral(".dat"), name + QStringLiteral(".raw")}).join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(test::fileBytes(out.filePath(name + QStringLiteral(".raw"))), test::fileBytes(loaded));
    EXPECT_EQ(journalsIn(SaveJournalFolder()).join(QLatin1Char(' ')).toStdString(), journalsBefore.join(QLatin1Char(' ')).toStdString());
    entry(0).FileName.clear();
}

// A save whose journal cannot be written in its folder (the disk full) is not begun: the
// destination keeps what it held, and the operator is told where and why. So for a Save As of a
// loaded raw file as a pair over an earlier one, and for a recording's Save.
TEST_F(LiveRecordingTest, ASaveWhoseJournalCannotBeWrittenIsNotBegunAndTold)
{
    const QString refused = QStringLiteral("The save could not be started: its record could not be written in ")
        + QDir::toNativeSeparators(QDir::cleanPath(out.path())) + QStringLiteral(" (") + SystemErrorText(ENOSPC)
        + QStringLiteral(").  Nothing was saved.");
    const auto toldOnce = [&] {
        const QStringList errors = ui.errors();
        EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('|')).toStdString();
        if (errors.size() == 1) {
            EXPECT_EQ(errors.first().toStdString(), refused.toStdString());
        }
    };
    // No room for the journal's records.
    const auto full = [](const QByteArray& record) { return record.isEmpty() ? ENOSPC : 0; };

    // A loaded raw file saved as a pair over an earlier one.
    WindowRecords(kSlot).Connected = 0;
    const QString loaded = temp.filePath(QStringLiteral("long.raw"));
    test::writeFile(loaded, "[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n" + record(1) + record(2));
    entry(0).FileName = loaded;
    InstallCalibrationFileAccess();
    ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    DialogResult = 1;
    test::writeFile(out.filePath(QStringLiteral("b.raw")), "old raw");
    test::writeFile(out.filePath(QStringLiteral("b.dat")), "old dat");
    SetSaveJournalFault(full);
    ui.queueAnswer(1); // "... already exist.  Replace them?"
    window.names << out.filePath(QStringLiteral("b.dat"));
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 0);
    SetSaveJournalFault({});
    toldOnce();
    EXPECT_EQ(entriesOf(out.path()).join(QLatin1Char(' ')), QStringLiteral("b.dat b.raw"));
    EXPECT_EQ(test::fileBytes(out.filePath(QStringLiteral("b.raw"))), QByteArray("old raw"));
    EXPECT_EQ(test::fileBytes(out.filePath(QStringLiteral("b.dat"))), QByteArray("old dat"));
    entry(0).FileName.clear();

    // A recording saved once, then saved again while the journal cannot be written.
    ui.clear();
    WindowRecords(kSlot).Connected = kTrue;
    ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, window));
    LinkFor(kSlot).rawSink("first\r\n");
    window.names << out.filePath(QStringLiteral("run.raw"));
    ASSERT_EQ(SaveFileMenuCommand(kSlot, window), 1);
    LinkFor(kSlot).rawSink("second\r\n");
    SetSaveJournalFault(full);
    EXPECT_EQ(SaveFileMenuCommand(kSlot, window), 0);
    SetSaveJournalFault({});
    toldOnce();
    EXPECT_TRUE(test::fileBytes(out.filePath(QStringLiteral("run.raw"))).endsWith("\nfirst\r\n"));
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::SaveError), 0);
    EXPECT_TRUE(IsRecording(kSlot));
}

INSTANTIATE_TEST_SUITE_P(Saves, CutSaveAsTest,
                         ::testing::Values(CutSaveAs{"BothOverAnEarlierPair", true, true, true},
                                           CutSaveAs{"BothUnderNewNames", true, true, false},
                                           CutSaveAs{"ProcessedOnly", false, true, true},
                                           CutSaveAs{"RawOnly", true, false, true},
                                           CutSaveAs{"BothOverAnEarlierPairFolderAway", true, true, true,
                                                     AtTheNextStart::DestinationAway},
                                           CutSaveAs{"BothUnderNewNamesFolderAway", true, true, false,
                                                     AtTheNextStart::DestinationAway},
                                           CutSaveAs{"BothOverAnEarlierPairTempFolderMoved", true, true, true,
                                                     AtTheNextStart::TemporaryFolderMoved},
                                           CutSaveAs{"BothOverAnEarlierPairRemounted", true, true, true,
                                                     AtTheNextStart::Remounted},
                                           CutSaveAs{"BothUnderNewNamesRemounted", true, true, false,
                                                     AtTheNextStart::Remounted},
                                           CutSaveAs{"ProcessedOnlyRemounted", false, true, true,
                                                     AtTheNextStart::Remounted},
                                           CutSaveAs{"RawOnlyRemounted", true, false, true,
                                                     AtTheNextStart::Remounted},
                                           CutSaveAs{"RawOnlyAnotherFolderInItsPlace", true, false, true,
                                                     AtTheNextStart::AnotherFolderInItsPlace},
                                           CutSaveAs{"BothOverAnEarlierPairAnotherFolderInItsPlace", true, true, true,
                                                     AtTheNextStart::AnotherFolderInItsPlace},
                                           CutSaveAs{"BothUnderNewNamesAnotherFolderInItsPlace", true, true, false,
                                                     AtTheNextStart::AnotherFolderInItsPlace},
                                           CutSaveAs{"BothOverAnEarlierPairEmptyFolderInItsPlace", true, true, true,
                                                     AtTheNextStart::EmptyFolderInItsPlace},
                                           CutSaveAs{"BothUnderNewNamesEmptyFolderInItsPlace", true, true, false,
                                                     AtTheNextStart::EmptyFolderInItsPlace},
                                           CutSaveAs{"BothOverAnEarlierPairElsewhereThenBack", true, true, true,
                                                     AtTheNextStart::ElsewhereThenBack}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A Save As of a loaded raw file as a pair, the processed file written beside its name first.
class PairSaveAsTest : public LiveRecordingTest {
protected:
    void SetUp() override
    {
        LiveRecordingTest::SetUp();
        WindowRecords(kSlot).Connected = 0;
        QFile f(loaded);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n");
        for (int n = 0; n < 3000; ++n)
            f.write(record(n));
        f.close();
        entry(0).FileName = loaded;
        InstallCalibrationFileAccess();
        ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(
            test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    }
    void TearDown() override
    {
        SetSaveStepHook({});
        entry(0).FileName.clear();
        LiveRecordingTest::TearDown();
    }
    const QString loaded = temp.filePath(QStringLiteral("loaded.raw"));
};

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// A name as long as the folder takes (76 characters of three bytes each: 232 bytes with ".dat")
// saves as a pair: the processed file is written once beside it, under a hidden name 15 bytes
// longer, and nothing else of the save is left.
TEST_F(PairSaveAsTest, SavesUnderTheLongestNameItsFolderTakes)
{
    const QString name = QString(76, QChar(0x6C34));
    ASSERT_EQ(QFile::encodeName(name + QStringLiteral(".dat")).size(), 232);
    window.names << out.filePath(name + QStringLiteral(".dat"));
    const QStringList before = entriesOf(temp.path());
    EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(entriesOf(temp.path()).join(QLatin1Char(' ')).toStdString(), before.join(QLatin1Char(' ')).toStdString());
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(entriesOf(out.path()).join(QLatin1Char(' ')).toStdString(),
              (QStringList{name + QStringLiteral(".dat"), name + QStringLiteral(".raw")}).join(QLatin1Char(' ')).toStdString());
    QTemporaryDir elsewhere;
    const QString reference = elsewhere.filePath(QStringLiteral("reference.dat"));
    ASSERT_TRUE(ConvertRawToDat(loaded, reference, WindowRecords(kSlot).calibration()).done());
    EXPECT_EQ(withoutCreationDate(test::fileBytes(out.filePath(name + QStringLiteral(".dat")))),
              withoutCreationDate(test::fileBytes(reference)));
    EXPECT_EQ(test::fileBytes(out.filePath(name + QStringLiteral(".raw"))), test::fileBytes(loaded));
}

// A conversion that cannot write its file (here: larger than the process may write) names the
// file the operator chose, not the hidden one it was writing, and why, and leaves nothing behind.
TEST_F(PairSaveAsTest, AConversionThatCannotWriteNamesTheChosenFile)
{
    const QString dat = out.filePath(QStringLiteral("b.dat"));
    window.names << dat;
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 16 * 1024;
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = SaveAsMenuCommand(kSlot, window);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(ui.errors().size(), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.errors()[0].toStdString(), (QStringLiteral("Error writing ") + dat + QStringLiteral(": ")
                                             + QString::fromLocal8Bit(std::strerror(EFBIG))
                                             + QStringLiteral("; the file was not written."))
                                                .toStdString());
    EXPECT_TRUE(entriesOf(out.path()).isEmpty()) << entriesOf(out.path()).join(QLatin1Char(' ')).toStdString();
}

// While the raw file of a pair is copied, its processed file waits complete beside b.dat under a
// hidden name. Another user who may write in the folder (a group share) can put something else
// under that name meanwhile: a link to a file of the operator's elsewhere, or a pipe. The save
// fails and says so; the file the link leads to keeps its mode and contents, the pair stays as
// it was (b.dat never becomes the link or the pipe), and the pipe holds nothing up.
TEST_F(PairSaveAsTest, AProcessedFileSwappedWhileTheRawIsCopiedFailsTheSave)
{
    const QString raw = out.filePath(QStringLiteral("b.raw"));
    const QString dat = out.filePath(QStringLiteral("b.dat"));
    QTemporaryDir elsewhere;
    const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
    static const QRegularExpression hiddenDat(QStringLiteral("^\\.b\\.dat\\.[0-9a-f]{8}\\.part$"));
    for (const test::Planting& p : test::plantings(aim)) {
        SCOPED_TRACE(p.what);
        for (const QString& name : entriesOf(out.path()))
            ASSERT_TRUE(QFile::remove(out.filePath(name)));
        test::writeFile(raw, "old raw");
        test::writeFile(dat, "old dat");
        ASSERT_EQ(::chmod(QFile::encodeName(dat).constData(), 0664), 0);
        ui.clear();
        ui.queueAnswer(1); // "... already exist.  Replace them?"
        window.names << dat;
        QString planted;
        test::FileState aimBefore;
        // Swapped once the processed file is complete: the steps of the raw copy come after.
        SetSaveStepHook([&] {
            if (!planted.isEmpty())
                return;
            for (const QFileInfo& info : QDir(out.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
                if (!hiddenDat.match(info.fileName()).hasMatch() || info.size() == 0)
                    continue;
                ASSERT_TRUE(QFile::remove(info.filePath()));
                p.plant(info.filePath());
                ASSERT_EQ(::chmod(QFile::encodeName(aim).constData(), 0600), 0);
                aimBefore = test::fileState(aim);
                planted = info.filePath();
            }
        });
        int result = -1;
        EXPECT_TRUE(test::returnsWithoutBlockingOn(planted, [&] { result = SaveAsMenuCommand(kSlot, window); }, 60000));
        SetSaveStepHook({});
        ASSERT_FALSE(planted.isEmpty());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ui.errors().size(), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
        const QString message = ui.errors().value(0);
        EXPECT_TRUE(message.contains(QFileInfo(planted).fileName() + QStringLiteral(" was replaced by another file")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(WrapPathForMessage(dat))) << message.toStdString();
        EXPECT_EQ(test::fileState(aim), aimBefore);
        EXPECT_EQ(modeOf(aim) & 07777, 0600u);
        for (const auto& [file, text] : {std::pair{raw, "old raw"}, std::pair{dat, "old dat"}}) {
            // A pipe is not read: that would wait for a writer.
            EXPECT_TRUE(S_ISREG(modeOf(file))) << file.toStdString();
            if (S_ISREG(modeOf(file))) {
                EXPECT_EQ(test::fileBytes(file), QByteArray(text));
            }
        }
        EXPECT_EQ(modeOf(dat) & 07777, 0664u);
        // What was planted is not the save's: it stays for its owner.
        QStringList left = entriesOf(out.path());
        left.sort();
        QStringList expected{QFileInfo(planted).fileName(), QStringLiteral("b.dat"), QStringLiteral("b.raw")};
        expected.sort();
        EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        entry(0).FileName = loaded;
    }
}

// In a folder open to a group, another member put in place of the operator's earlier b.raw or
// b.dat a link to a private file of the operator's (or to a name in a private folder where
// nothing is). Whatever the Save As writes (the pair, the raw file alone, the processed file
// alone) replaces that link with the file saved: the private file keeps its contents and mode,
// nothing is made where the link leads, and the folder holds the saved files alone.
TEST_F(PairSaveAsTest, AnotherUsersLinkInTheDestinationsPlaceIsReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user's can be made only by the superuser";
    struct Case {
        const char* what;
        bool raw;
        bool dat;
        const char* linked; // the name another user made a link
        bool dangling;
    };
    const QString raw = out.filePath(QStringLiteral("b.raw"));
    const QString dat = out.filePath(QStringLiteral("b.dat"));
    ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0775), 0);
    QTemporaryDir elsewhere;
    const QString reference = elsewhere.filePath(QStringLiteral("reference.dat"));
    ASSERT_TRUE(ConvertRawToDat(loaded, reference, WindowRecords(kSlot).calibration()).done());
    for (const Case& c : {Case{"the pair, a link for b.dat", true, true, "b.dat", false},
                          Case{"the pair, a dangling link for b.dat", true, true, "b.dat", true},
                          Case{"the pair, a link for b.raw", true, true, "b.raw", false},
                          Case{"the raw file alone", true, false, "b.raw", false},
                          Case{"the raw file alone, a dangling link", true, false, "b.raw", true},
                          Case{"the processed file alone", false, true, "b.dat", false},
                          Case{"the processed file alone, a dangling link", false, true, "b.dat", true}}) {
        SCOPED_TRACE(c.what);
        for (const QString& name : entriesOf(out.path()))
            ASSERT_TRUE(QFile::remove(out.filePath(name)));
        const test::PrivateFile privateFile(c.dangling);
        const QString& aim = privateFile.path;
        const test::FileState& before = privateFile.before;
        const QString link = out.filePath(QLatin1String(c.linked));
        ASSERT_EQ(::symlink(QFile::encodeName(aim).constData(), QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 12345, 12345), 0);
        ui.clear();
        ui.defaultAnswer = 1; // "... already exists.  Replace it?"
        window.names << dat;
        window.chooseRaw = c.raw;
        window.chooseDat = c.dat;
        EXPECT_EQ(SaveAsMenuCommand(kSlot, window), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(test::fileState(aim), before);
        EXPECT_EQ(entriesOf(privateFile.home.path()).join(QLatin1Char(' ')).toStdString(), c.dangling ? "" : "private.txt");
        QStringList expected;
        if (c.dat)
            expected << QStringLiteral("b.dat");
        if (c.raw)
            expected << QStringLiteral("b.raw");
        EXPECT_EQ(entriesOf(out.path()).join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        if (c.raw) {
            EXPECT_TRUE(S_ISREG(modeOf(raw)));
            EXPECT_EQ(test::fileBytes(raw), test::fileBytes(loaded));
        }
        if (c.dat) {
            EXPECT_TRUE(S_ISREG(modeOf(dat)));
            EXPECT_EQ(withoutCreationDate(test::fileBytes(dat)), withoutCreationDate(test::fileBytes(reference)));
        }
        entry(0).FileName = loaded;
    }
    ui.defaultAnswer = -1;
    window.chooseRaw = true;
    window.chooseDat = true;
}

} // namespace
