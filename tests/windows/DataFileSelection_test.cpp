// Choosing a data file for a window: the open dialog, then the checks of a raw file against the
// window's calibration (instrument type, then serial number) with the operator's answers
// scripted, word for word.
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "windows/DataFileSelection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace qm;

namespace {

// The one record slot these tests use. The fixture resets it before and after each case, because
// window records outlive a test and a leftover calibration or connection flag would change the
// next outcome.
constexpr int kSlot = 2;

// Expected both for a file whose content is not recognised (junk.raw) and for one that does not
// exist (gone.raw).
const QString kUnrecognised = QStringLiteral("The selected file contains no recognizable data, or could not be opened.");

// The data file's type comes first, then the calibration's. Texts are compared whole, so even the
// two spaces before "Would" count. A window of TypeUnknown is worded as "unknown".
QString typeQuestion(const char* file, const char* cal)
{
    return QStringLiteral("The data file you selected contains raw ") + QLatin1String(file)
           + QStringLiteral(" data, but the calibration file type is ") + QLatin1String(cal)
           + QStringLiteral(".  Would you like to select a matching calibration?");
}

QString serialQuestion(const char* file, const char* cal)
{
    return QStringLiteral("The serial number of the data file (") + QLatin1String(file)
           + QStringLiteral(") and the current calibration file (") + QLatin1String(cal)
           + QStringLiteral(") do not match.  Would you like to select a different calibration?");
}

// The connected instrument is named by the type of the window's calibration, which is why cal
// appears twice.
QString disconnectMessage(const char* file, const char* cal)
{
    return QStringLiteral("The file you selected contains raw ") + QLatin1String(file)
           + QStringLiteral(" data, and requires a calibration file that cannot be loaded while the ") + QLatin1String(cal)
           + QStringLiteral(" is connected. Either disconnect the ") + QLatin1String(cal)
           + QStringLiteral(" or open a new window.");
}

QString fixedCalMessage(const char* file, const char* cal)
{
    return QStringLiteral("The file you selected contains ") + QLatin1String(file)
           + QStringLiteral(" data, but the current calibration requires ") + QLatin1String(cal) + QStringLiteral(" data.");
}

// The table below fills this by position, so a field moved or inserted here shifts the values of
// each row.
struct Case {
    const char* name;
    const char* dataFile;         // a file of the folder below
    InstrumentType calType;       // the window's calibration
    const char* calSerial;
    bool connected;
    bool mayChange;
    // 1 goes on to pick a calibration file, 0 keeps the current one although the serials differ,
    // and -1 cancels the whole choice.
    std::vector<int> answers;     // to the questions, in order
    std::vector<const char*> cals; // calibration files picked after "Select Cal" ("" cancels)
    bool accepted;
    // Can be set although accepted is false: SerialPickOfAnotherType picks osprey.cal, then
    // cancels at the next question, and the pick is still reported.
    const char* calFile;          // the calibration chosen for the data ("" none)
    QStringList shown;            // questions and errors, in order
};

// GoogleTest builds a new fixture for each row, so each case has its own folder, dialog script and
// event list.
class SelectDataFileTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ui.install();
        // The two folders are globals that the selection may change, so they are saved here and
        // put back in TearDown.
        keptData = LastDataFolder;
        keptCal = LastCalFolder;
        ResetLink(kSlot);
        // Its type and serial differ from the calibration of the case that opens it (Merlin, MR1),
        // so acceptance without a question shows that a processed file skips both checks.
        write("b6.dat", "[Header]\r\nFileType=dat\r\nDeviceType=Brillon-6\r\nSerial=BR6-123\r\n[EndHeader]\r\n[Data]\r\n");
        write("merlin.raw", "[Header]\r\nFileType=raw\r\nDeviceType=Merlin\r\nSerial=MR040407\r\n[EndHeader]\r\n");
        write("osprey.raw", "[Header]\r\nFileType=raw\r\nDeviceType=Osprey\r\nSerial=OY040407\r\n[EndHeader]\r\n");
        write("b6.raw", "[Header]\r\nFileType=raw\r\nDeviceType=Brillon-6\r\nSerial=BR6-123\r\n[EndHeader]\r\n");
        write("junk.raw", "nothing an instrument wrote\r\n");
        write("osprey.cal", "[Header]\r\nDeviceType=Osprey\r\nSerial=OY040407\r\n");
        write("osprey-other.cal", "[Header]\r\nDeviceType=Osprey\r\nSerial=OY040417\r\n");
        // b6.raw carries BR6-123, so this calibration matches its type but not its serial, while
        // b6-123.cal matches both.
        write("b6-453.cal", "[Header]\r\nDeviceType=Brillon-6\r\nSerial=BR6-453\r\n");
        write("b6-123.cal", "[Header]\r\nDeviceType=Brillon-6\r\nSerial=BR6-123\r\n");
    }
    void TearDown() override
    {
        ResetLink(kSlot);
        LastDataFolder = keptData;
        LastCalFolder = keptCal;
        // ui is destroyed with the fixture, so the global interaction must stop referring to it
        // first.
        setInteraction(nullptr);
    }
    QString path(const char* name) const
    {
        // Paths are compared as strings, so the expected ones need the same native separators as
        // the code under test gives.
        return AddBackslash(QDir::toNativeSeparators(dir.path())) + QLatin1String(name);
    }
    void write(const char* name, const char* text) const
    {
        QFile f(path(name));
        // A failed assertion leaves only this helper, not SetUp. GoogleTest then skips the test
        // body because SetUp had a fatal failure.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The questions and errors shown, in order.
    QStringList shown() const
    {
        QStringList out;
        // File dialogs are recorded as events too. They are left out, so picking a calibration
        // adds nothing to the expected list.
        for (const auto& e : ui.events())
            if (e.kind == ScriptedInteraction::Kind::Ask || e.kind == ScriptedInteraction::Kind::Error)
                out << e.text;
        return out;
    }

    test::TempSettings settings;
    QTemporaryDir dir;
    ScriptedInteraction ui;
    QString keptData, keptCal;
};

TEST_P(SelectDataFileTest, AsksAndAnswersWordForWord)
{
    const Case& c = GetParam();
    WindowRecord& rec = WindowRecords(kSlot);
    rec.calibration().DeviceType = c.calType;
    rec.calibration().SerialNum = QLatin1String(c.calSerial);
    // The flag is an integer that holds -1 for true, not 1.
    rec.Connected = c.connected ? -1 : 0;
    // Starts at the parent of the test folder, so the check at the end can tell that the folder
    // was really updated.
    LastDataFolder = QDir::tempPath();
    // The queue is served in order and the data file dialog opens first, so this entry must
    // precede the calibration picks.
    ui.queueFile(path(c.dataFile));
    // An empty name queues a null string, which stands for a cancelled dialog.
    for (const char* cal : c.cals)
        ui.queueFile(*cal ? path(cal) : QString());
    for (int a : c.answers)
        ui.queueAnswer(a);

    const DataFileSelection s = SelectDataFile(kSlot, c.mayChange);
    EXPECT_EQ(s.accepted, c.accepted);
    // The chosen path is reported even when the file is refused or missing.
    EXPECT_EQ(s.dataFile, path(c.dataFile));
    EXPECT_EQ(s.calFile, *c.calFile ? path(c.calFile) : QString());
    EXPECT_EQ(shown(), c.shown) << shown().join(QLatin1Char('\n')).toStdString();
    // The first dialog is the data file's, in the last data folder; the chosen file's folder
    // is remembered.
    ASSERT_FALSE(ui.events().isEmpty());
    EXPECT_EQ(ui.events().first().text, QStringLiteral("Select Data File"));
    EXPECT_EQ(LastDataFolder, AddBackslash(QDir::toNativeSeparators(dir.path())));
    // The window itself is left alone: the caller loads what was chosen.
    EXPECT_EQ(rec.calibration().DeviceType, c.calType);
}

// In SerialSelectCalUntilItMatches, BR6-123 meets BR6-453 and answer 1 picks b6-453.cal. That
// mismatches again, so the same question returns, and the second 1 picks b6-123.cal, which
// matches. In MerlinWithRaptorCalibration the types differ, yet the pair passes without a
// question. The row names become test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectDataFileTest,
    ::testing::Values(
        Case{"ProcessedFileAsItIs", "b6.dat", TypeMerlin, "MR1", false, true, {}, {}, true, "", {}},
        Case{"Unrecognised", "junk.raw", TypeBrillon6, "", false, true, {}, {}, false, "", {kUnrecognised}},
        Case{"Missing", "gone.raw", TypeBrillon6, "", false, true, {}, {}, false, "", {kUnrecognised}},
        Case{"MerlinWithRaptorCalibration", "merlin.raw", TypeRaptor, "MR040407", false, true, {}, {}, true, "", {}},
        Case{"OspreyWithMerlinCancelled", "osprey.raw", TypeMerlin, "MR040407", false, true, {-1}, {}, false, "",
             {typeQuestion("Osprey", "Merlin")}},
        Case{"OspreyWithMerlinSelectCal", "osprey.raw", TypeMerlin, "MR040407", false, true, {1}, {"osprey.cal"}, true,
             "osprey.cal", {typeQuestion("Osprey", "Merlin")}},
        Case{"SelectCalCancelled", "osprey.raw", TypeMerlin, "MR040407", false, true, {1}, {""}, false, "",
             {typeQuestion("Osprey", "Merlin")}},
        Case{"EmptyWindowCalibration", "b6.raw", TypeUnknown, "", false, true, {1}, {"b6-123.cal"}, true, "b6-123.cal",
             {typeQuestion("Brillon-6", "unknown")}},
        Case{"ConnectedNeedsAnotherCalibration", "osprey.raw", TypeMerlin, "MR040407", true, true, {}, {}, false, "",
             {disconnectMessage("Osprey", "Merlin")}},
        Case{"CalibrationMayNotChange", "osprey.raw", TypeMerlin, "MR040407", false, false, {}, {}, false, "",
             {fixedCalMessage("Osprey", "Merlin")}},
        Case{"ConnectedSameTypeGoesOn", "merlin.raw", TypeMerlin, "MR040407", true, true, {}, {}, true, "", {}},
        Case{"SerialUseCurrent", "b6.raw", TypeBrillon6, "BR6-453", false, true, {0}, {}, true, "",
             {serialQuestion("BR6-123", "BR6-453")}},
        Case{"SerialCancel", "b6.raw", TypeBrillon6, "BR6-453", false, true, {-1}, {}, false, "",
             {serialQuestion("BR6-123", "BR6-453")}},
        Case{"SerialSelectCalUntilItMatches", "b6.raw", TypeBrillon6, "BR6-453", false, true, {1, 1},
             {"b6-453.cal", "b6-123.cal"}, true, "b6-123.cal",
             {serialQuestion("BR6-123", "BR6-453"), serialQuestion("BR6-123", "BR6-453")}},
        Case{"UnknownSerialMatches", "b6.raw", TypeBrillon6, "unknown", false, true, {}, {}, true, "", {}},
        // A calibration picked for the serial is checked for its type too.
        Case{"SerialPickOfAnotherType", "merlin.raw", TypeMerlin, "MR040417", false, true, {1, -1},
             {"osprey.cal"}, false, "osprey.cal",
             {serialQuestion("MR040407", "MR040417"), typeQuestion("Merlin", "Osprey")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs without the fixture, so it saves and restores the folder and the interaction itself.
TEST(SelectDataFile, CancelledDialogChoosesNothing)
{
    ScriptedInteraction ui;
    ui.install();
    const QString kept = LastDataFolder;
    LastDataFolder = QDir::tempPath();
    ui.queueFile(QString());
    const DataFileSelection s = SelectDataFile(kSlot, true);
    EXPECT_FALSE(s.accepted);
    EXPECT_TRUE(s.dataFile.isEmpty());
    // One dialog and no more: after a cancel no calibration is asked for.
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::OpenFile), 1);
    EXPECT_EQ(LastDataFolder, QDir::tempPath());
    LastDataFolder = kept;
    setInteraction(nullptr);
}

} // namespace
