// Where the save dialogs start: in the remembered save folder when it exists, else in the
// user's home folder, never in the file-system root; and the folder a name is confirmed in
// becomes the remembered one. Played for the recording's Save As and for Save Calibration
// File, through the dialog the program really opens (the scripted interaction records it).
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/LiveRecording.h"
#include "link/WindowLink.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace qm;

namespace start_folders_test {

constexpr int kSlot = 3;

struct Dialog {
    const char* name;
    QString proposedName; // the file name the dialog proposes
    QString chosenName;   // the name the operator gives
    std::function<int()> run;
};

class StartFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && real.isValid() && temp.isValid());
        oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        savedFolder = LastSaveFolder;
        savedCalFile = LastCalFile;
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        InstanceNumber = 1;
        ui.install();
        ResetLink(kSlot);
        WindowRecord& rec = WindowRecords(kSlot);
        rec.InstType = TypeBrillon2;
        rec.SerialNumber = QStringLiteral("R2-0042");
        rec.Connected = kTrue;
        ASSERT_TRUE(OpenLogFiles(kSlot, QStringLiteral("raw"), true, recording));
        LinkFor(kSlot).rawSink("*D1\r\n");
        cal.DeviceType = TypeBrillon4;
        cal.SerialNum = QStringLiteral("R40001");
    }
    void TearDown() override
    {
        CloseLogFiles(kSlot, true, recording);
        ResetLink(kSlot);
        setInteraction(nullptr);
        LastSaveFolder = savedFolder;
        LastCalFile = savedCalFile;
        qputenv("HOME", oldHome);
    }

    std::vector<Dialog> dialogs()
    {
        return {
            {"recording Save As", QStringLiteral("R2-0042"), QStringLiteral("cast.dat"),
             [this] { return SaveAsMenuCommand(kSlot, recording); }},
            {"Save Calibration File", QStringLiteral("R40001.cal"), QStringLiteral("unit.cal"),
             [this] {
                 const int saved = SaveCalibrationAs(nullptr, cal);
                 cal.setSourceFileName(QString()); // proposes the serial's name again
                 return saved;
             }},
        };
    }

    test::TempSettings settings;
    QTemporaryDir home;
    QTemporaryDir real;
    QTemporaryDir temp;
    QByteArray oldHome;
    QString savedFolder;
    QString savedCalFile;
    ScriptedInteraction ui;
    RecordingWindow recording; // the window's own dialog, through the interaction
    CalibrationDataClass cal;
};

TEST_F(StartFolders, TheDialogsStartInTheRememberedFolderOrTheHomeFolder)
{
    const QString homeFolder = AddBackslash(QDir::toNativeSeparators(home.path()));
    const QString realFolder = QDir::toNativeSeparators(real.path());
    struct Remembered {
        const char* what;
        QString folder;
        QString start;
    };
    const Remembered cases[] = {
        {"empty", QString(), homeFolder},
        {"backslash", QStringLiteral("\\"), homeFolder},
        {"slash", QStringLiteral("/"), homeFolder},
        {"missing folder", realFolder + QStringLiteral("/gone/"), homeFolder},
        {"real folder", AddBackslash(realFolder), AddBackslash(realFolder)},
    };
    for (const Dialog& d : dialogs()) {
        for (const Remembered& c : cases) {
            SCOPED_TRACE(std::string(d.name) + ", " + c.what);
            LastSaveFolder = c.folder;
            ui.clear();
            ui.queueFile(QString()); // the operator cancels
            EXPECT_EQ(d.run(), -1);
            ASSERT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 1);
            EXPECT_EQ(ui.events().last().extra.value(0), c.start + d.proposedName);
            EXPECT_EQ(LastSaveFolder, c.folder); // a cancel remembers nothing
        }
    }
}

TEST_F(StartFolders, TheFolderANameIsConfirmedInIsRememberedForTheNextSave)
{
    const QString homeFolder = AddBackslash(QDir::toNativeSeparators(home.path()));
    for (const Dialog& d : dialogs()) {
        SCOPED_TRACE(d.name);
        LastSaveFolder.clear();
        const QString chosenFolder = QDir(real.path()).filePath(QString::fromLatin1(d.name));
        ASSERT_TRUE(QDir().mkpath(chosenFolder));
        ui.clear();
        ui.queueFile(QDir(chosenFolder).filePath(d.chosenName));
        EXPECT_EQ(d.run(), 1);
        EXPECT_EQ(ui.events().first().extra.value(0), homeFolder + d.proposedName);
        EXPECT_EQ(LastSaveFolder, AddBackslash(chosenFolder));
        // The next dialog, of either kind, starts there.
        for (const Dialog& next : dialogs()) {
            ui.clear();
            ui.queueFile(QString());
            next.run();
            EXPECT_EQ(ui.events().last().extra.value(0), AddBackslash(chosenFolder) + next.proposedName) << next.name;
        }
    }
}

// A folder that refuses the save is not remembered: the next dialog (after a restart too,
// which reads the stored folder) proposes the folder of the last save that worked. Here the
// names the save writes are folders already, which refuses the files whoever runs the test.
TEST_F(StartFolders, AFolderThatRefusedTheSaveIsNotRemembered)
{
    const QString good = AddBackslash(QDir::toNativeSeparators(real.path()));
    for (const Dialog& d : dialogs()) {
        SCOPED_TRACE(d.name);
        LastSaveFolder = good;
        const QString refusing = QDir(real.path()).filePath(QStringLiteral("refusing ") + QString::fromLatin1(d.name));
        for (const char* taken : {"cast.raw", "cast.dat", "unit.cal"})
            ASSERT_TRUE(QDir().mkpath(QDir(refusing).filePath(QLatin1String(taken))));
        ui.clear();
        ui.queueFile(QDir(refusing).filePath(d.chosenName));
        EXPECT_EQ(d.run(), 0);
        EXPECT_FALSE(ui.errors().isEmpty() && ui.count(ScriptedInteraction::Kind::SaveError) == 0)
            << "the failure is told";
        EXPECT_EQ(LastSaveFolder, good);

        ui.clear();
        ui.queueFile(QString());
        d.run();
        EXPECT_EQ(ui.events().last().extra.value(0), good + d.proposedName);
    }
}

} // namespace start_folders_test
