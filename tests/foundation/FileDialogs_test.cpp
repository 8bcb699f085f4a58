// The save and open dialogs: the filters offered, which files a save stands for, the filter
// remembered for raw and live data, the replace question, and the folders remembered.
#include "TempSettings.h"
#include "foundation/CommonSettings.h"
#include "foundation/FileDialogs.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// The remembered folders are globals, so they are saved before each test and put back after it.
// Each test starts with the last save folder set to its own temporary folder; a test that looks at
// the data or calibration folder sets that one itself.
class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        keptSave = LastSaveFolder;
        keptData = LastDataFolder;
        keptCal = LastCalFolder;
        LastSaveFolder = folder();
    }
    void TearDown() override
    {
        LastSaveFolder = keptSave;
        LastDataFolder = keptData;
        LastCalFolder = keptCal;
        // ui is destroyed with the fixture, so it must not stay installed as the interaction.
        setInteraction(nullptr);
    }
    // Ends with a separator, which lets path() append a bare name and lets the result be compared
    // directly with the remembered folders.
    QString folder() const { return AddBackslash(QDir::toNativeSeparators(dir.path())); }
    QString path(const char* name) const { return folder() + QLatin1String(name); }
    // Makes an empty file, enough for the replace question to find. It returns void because
    // ASSERT_TRUE needs that.
    void touch(const char* name) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A setting that was never saved reads as an empty string, which the tests use to tell
    // "nothing remembered" from a stored index.
    QString setting(const char* key) const { return GetSetting(QStringLiteral("App"), QLatin1String(key)); }
    // The filters and the preselected index the last save dialog showed.
    QStringList shownFilters() const { return ui.events().last().extra.value(1).split(QStringLiteral(";;")); }
    // A save dialog's event carries the start path at 0, the joined filters at 1 and the
    // preselected index, as text, at 2. This is the index shown on opening, not the one the script
    // then picks.
    QString shownIndex() const { return ui.events().last().extra.value(2); }

    test::TempSettings settings;
    QTemporaryDir dir;
    ScriptedInteraction ui;
    QString keptSave, keptData, keptCal;
};

// The order of each list matters as much as its texts: a filter is chosen and remembered by its
// position, counted from 1, so moving an entry would change what a stored index means.
TEST(FileDialogFilters, DescriptionsAndPatternsAsTheOperatorReadsThem)
{
    // Joins each filter to one "description|patterns" text, so that a whole list is compared at
    // once and a failure prints readably.
    const auto texts = [](const QList<FileFilter>& filters) {
        QStringList out;
        for (const FileFilter& f : filters)
            out << f.description + QLatin1Char('|') + f.patterns;
        return out;
    };
    EXPECT_EQ(texts(SaveFilters(SaveRawSource)),
              (QStringList{"Raw and Calibrated Data (*.raw, *.dat)|*.raw;*.dat", "Raw Data Only (*.raw)|*.raw",
                           "Calibrated Data Only (*.dat)|*.dat"}));
    EXPECT_EQ(texts(SaveFilters(SaveProcessed)), (QStringList{"Calibrated Data (*.dat)|*.dat"}));
    EXPECT_EQ(texts(SaveFilters(SaveLiveData)),
              (QStringList{"Raw and Calibrated Data (*.raw, *.dat)|*.raw;*.dat", "Raw Data Only (*.raw)|*.raw"}));
    EXPECT_EQ(texts(SaveFilters(SaveCalibration)), (QStringList{"Calibration File (*.cal)|*.cal"}));
    EXPECT_EQ(texts(SaveFilters(SaveGraphImage)),
              (QStringList{"Bitmap (*.bmp)|*.bmp", "Scalable Vector Graphics (*.svg)|*.svg",
                           "Portable Document Format (*.pdf)|*.pdf", "High Quality JPEG (*.jpg)|*.jpg",
                           "Med Quality JPEG (*.jpg)|*.jpg", "Low Quality/Compact JPEG (*.jpg)|*.jpg"}));
    EXPECT_EQ(texts(OpenFilters(OpenCalibration)),
              (QStringList{"Calibration File (*.cal)|*.cal", "Old Calibration File (*.ini)|*.ini", "All Files (*.*)|*.*"}));
    EXPECT_EQ(texts(OpenFilters(OpenDataFile)),
              (QStringList{"Raw or Calibrated Data (*.raw, *.dat)|*.raw;*.dat", "Raw Data File (*.raw)|*.raw",
                           "Calibrated Data File (*.dat)|*.dat", "All Files (*.*)|*.*"}));
    EXPECT_EQ(texts(OpenFilters(OpenCsvFile)),
              (QStringList{"Comma-separated Values File (*.csv)|*.csv", "All Files (*.*)|*.*"}));
    EXPECT_EQ(texts(OpenFilters(OpenMuRun)), (QStringList{"Mu Run (*.rmu)|*.rmu", "All Files (*.*)|*.*"}));
    // 3 is a number that no save source has; it gets an empty list, and the dialog refuses the
    // same number further down.
    EXPECT_TRUE(SaveFilters(3).isEmpty());
    // Qt reads the patterns from the parentheses, separated by blanks.
    EXPECT_EQ(QtFilterText(SaveFilters(SaveRawSource).first()), QStringLiteral("Raw and Calibrated Data (*.raw *.dat)"));
    // at() counts from 0, so at(4) is the filter that the dialog calls 5. A description with a
    // single pattern comes through unchanged.
    EXPECT_EQ(QtFilterText(SaveFilters(SaveGraphImage).at(4)), QStringLiteral("Med Quality JPEG (*.jpg)"));
}

// Which files a confirmed name stands for, by source type and filter chosen.
TEST_F(FileDialogsTest, TheChosenFilterSaysWhichFilesToWrite)
{
    // typed is the name confirmed in the dialog, the other three are the names expected back. An
    // empty raw or dat means that this file is not to be written.
    struct Case {
        int type;
        int index;
        const char* typed;
        const char* file;
        const char* raw;
        const char* dat;
    };
    // For data, file keeps the name as typed while the raw and dat names swap its ending: "a.dat"
    // with filter 1 gives a.raw and a.dat. Calibrations and images change file itself, so "g.bmp"
    // with filter 3 becomes g.pdf, and their raw and dat names stay empty.
    const Case cases[] = {
        {SaveRawSource, 1, "a.dat", "a.dat", "a.raw", "a.dat"},
        {SaveRawSource, 2, "a", "a", "a.raw", ""},          // "Raw Data Only"
        {SaveRawSource, 3, "a.raw", "a.raw", "", "a.dat"},  // "Calibrated Data Only"
        {SaveProcessed, 1, "b.txt", "b.txt", "", "b.dat"},
        {SaveLiveData, 1, "c", "c", "c.raw", "c.dat"},
        {SaveLiveData, 2, "c.dat", "c.dat", "c.raw", ""},   // live data: raw only, never .dat only
        {SaveCalibration, 1, "x.txt", "x.cal", "", ""},
        {SaveGraphImage, 1, "g", "g.bmp", "", ""},
        {SaveGraphImage, 2, "g", "g.svg", "", ""},
        {SaveGraphImage, 3, "g.bmp", "g.pdf", "", ""},
        {SaveGraphImage, 5, "g.bmp", "g.jpg", "", ""},      // Med Quality JPEG
    };
    for (const Case& c : cases) {
        // The script must be filled before the call, because the dialog takes its name and filter
        // from the queues while SaveFileDialog runs.
        ui.queueFile(path(c.typed));
        ui.queueFilterIndex(c.index);
        SaveDialogChoice choice;
        // The last argument is the filter to preselect. The filter queued above replaces it, so
        // each result follows c.index.
        ASSERT_TRUE(SaveFileDialog(QString(), c.type, choice, c.type == SaveGraphImage ? 1 : 0)) << c.type << c.typed;
        // An empty name has to stay empty; path("") would give the folder itself.
        const auto named = [this](const char* n) { return *n ? path(n) : QString(); };
        EXPECT_EQ(choice.file, path(c.file)) << c.type << " " << c.index;
        EXPECT_EQ(choice.rawFile, named(c.raw)) << c.type << " " << c.index;
        EXPECT_EQ(choice.datFile, named(c.dat)) << c.type << " " << c.index;
        // The two flags must agree with the names: a file is wanted exactly when its name is
        // filled.
        EXPECT_EQ(choice.wantRaw, *c.raw != 0);
        EXPECT_EQ(choice.wantDat, *c.dat != 0);
        EXPECT_EQ(choice.filterIndex, c.index);
        EXPECT_EQ(ui.events().last().text, QStringLiteral("Save As"));
        EXPECT_EQ(shownFilters().size(), SaveFilters(c.type).size());
    }
    // The dialog writes nothing itself, so the folder stays empty through all the cases and there
    // is never a file to ask about.
    EXPECT_TRUE(ui.questions().isEmpty());
}

TEST_F(FileDialogsTest, RawAndLiveSavesRememberTheFilterChosen)
{
    SaveDialogChoice choice;
    // Nothing remembered: the first filter.
    ui.queueFile(path("a"));
    // The dialog opens on filter 1 and the script switches to 3, so what was shown and what is
    // stored differ.
    ui.queueFilterIndex(3);
    ASSERT_TRUE(SaveFileDialog(QString(), SaveRawSource, choice));
    EXPECT_EQ(shownIndex(), QStringLiteral("1"));
    EXPECT_EQ(setting("SaveRawType"), QStringLiteral("3"));
    EXPECT_EQ(setting("SaveLiveType"), QString());

    // The next raw save preselects it; a live save has its own memory.
    ui.queueFile(path("a"));
    // No filter is queued this time, so the preselected 3 stands. That is "Calibrated Data Only",
    // hence no raw file.
    ASSERT_TRUE(SaveFileDialog(QString(), SaveRawSource, choice));
    EXPECT_EQ(shownIndex(), QStringLiteral("3"));
    EXPECT_FALSE(choice.wantRaw);
    ui.queueFile(path("b"));
    ui.queueFilterIndex(2);
    ASSERT_TRUE(SaveFileDialog(QString(), SaveLiveData, choice));
    // Still the first filter, although the raw memory holds 3 by now: the two settings are read
    // separately.
    EXPECT_EQ(shownIndex(), QStringLiteral("1"));
    EXPECT_EQ(setting("SaveLiveType"), QStringLiteral("2"));
    EXPECT_EQ(setting("SaveRawType"), QStringLiteral("3"));

    // A given index wins over the memory; a remembered index the list does not have is the first.
    ui.queueFile(path("a"));
    ASSERT_TRUE(SaveFileDialog(QString(), SaveRawSource, choice, 2));
    EXPECT_EQ(shownIndex(), QStringLiteral("2"));
    // Live data offers two filters, so a stored 3 points past the end of its list.
    SaveSetting(QStringLiteral("App"), QStringLiteral("SaveLiveType"), QStringLiteral("3"));
    ui.queueFile(path("b"));
    ASSERT_TRUE(SaveFileDialog(QString(), SaveLiveData, choice));
    EXPECT_EQ(shownIndex(), QStringLiteral("1"));

    // A cancelled dialog changes nothing.
    ui.queueFile(QString());
    ui.queueFilterIndex(2);
    const QString before = LastSaveFolder;
    EXPECT_FALSE(SaveFileDialog(QStringLiteral("/elsewhere/z.raw"), SaveRawSource, choice));
    // The 2 comes from the save that was given index 2: a preselected filter that is confirmed
    // unchanged is stored too.
    EXPECT_EQ(setting("SaveRawType"), QStringLiteral("2"));
    // The cancelled call proposed a name in another folder, and that folder is not taken over
    // either.
    EXPECT_EQ(LastSaveFolder, before);
}

// The folder a name is confirmed in becomes the last save folder once the save into it is done
// (RememberSaveFolder), never by the confirmation alone: a folder that refuses the file is not
// proposed again.
TEST_F(FileDialogsTest, EverySaveDoneSetsTheLastSaveFolder)
{
    QTemporaryDir other;
    const QString otherFolder = AddBackslash(QDir::toNativeSeparators(other.path()));
    // The type is a plain int in the call, so the enumerators are converted to go into one list.
    for (int type : {int(SaveRawSource), int(SaveProcessed), int(SaveLiveData), int(SaveCalibration), int(SaveGraphImage)}) {
        // Set again for each type, because the round before ended with the other folder
        // remembered.
        LastSaveFolder = folder();
        ui.queueFile(otherFolder + QStringLiteral("n.x"));
        SaveDialogChoice choice;
        ASSERT_TRUE(SaveFileDialog(QStringLiteral("n.x"), type, choice));
        // Opened in the last save folder, on the proposed name.
        EXPECT_EQ(ui.events().last().extra.value(0), folder() + QStringLiteral("n.x"));
        EXPECT_EQ(LastSaveFolder, folder()) << type;
        // Takes the full name of the file and keeps its folder part, ending with a separator.
        RememberSaveFolder(choice.file);
        EXPECT_EQ(LastSaveFolder, otherFolder) << type;
    }
    // A name without a folder has nothing to remember, so the folder set by the loop stays.
    RememberSaveFolder(QStringLiteral("no-folder.raw"));
    EXPECT_EQ(LastSaveFolder, otherFolder);
}

TEST_F(FileDialogsTest, AnUnknownSourceTypeIsRefused)
{
    SaveDialogChoice choice;
    ui.queueFile(path("a"));
    // The type is checked before any dialog opens: the error is told, the queued name is not used
    // and the count of save dialogs stays 0.
    EXPECT_FALSE(SaveFileDialog(QString(), 3, choice));
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Notify Orvik: unknown source type in SaveFileDialog (3).")});
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 0);
}

TEST_F(FileDialogsTest, ReplaceQuestionNamesTheFilesThatExist)
{
    touch("a.raw");
    SaveDialogChoice choice;
    // Only the raw file is there: only it is named; "No" shows the dialog again.
    ui.queueFile(path("a.dat"));
    ui.queueFile(path("b.dat"));
    // 0 is the second button, "No", and 1 is the first, "Yes". After the "No" the second queued
    // name, b.dat, answers the dialog that opens again.
    ui.queueAnswer(0);
    // Index 1 asks for both files, whatever filter is remembered. The typed a.dat does not exist,
    // but the a.raw that goes with it does.
    ASSERT_TRUE(SaveFileDialog(QString(), SaveLiveData, choice, 1));
    EXPECT_EQ(ui.questions(), QStringList{WrapPathForMessage(path("a.raw")) + QStringLiteral(" already exists.  Replace it?")});
    // Event 0 is the first dialog and event 1 the question, whose extra holds its three button
    // texts; the empty third one means that there is no such button.
    EXPECT_EQ(ui.events().at(1).extra, (QStringList{QStringLiteral("Yes"), QStringLiteral("No"), QString()}));
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::SaveFile), 2);
    EXPECT_EQ(choice.file, path("b.dat"));

    // Both there: one question names both; "Yes" takes them.
    touch("a.dat");
    // Forgets the events so far, so that questions() below holds just what the next call asks.
    ui.clear();
    ui.queueFile(path("a"));
    ui.queueAnswer(1);
    ASSERT_TRUE(SaveFileDialog(QString(), SaveRawSource, choice, 1));
    // The first path goes through WrapPathForMessage, the second is put in as it is.
    EXPECT_EQ(ui.questions(), QStringList{WrapPathForMessage(path("a.raw")) + QStringLiteral(" and ") + path("a.dat")
                                          + QStringLiteral(" already exist.  Replace them?")});
    EXPECT_EQ(choice.rawFile, path("a.raw"));

    // A choice that leaves the existing file out asks nothing; a calibration asks about its .cal.
    ui.clear();
    // d.raw exists, but filter 3 writes d.dat alone, so nothing would be replaced.
    touch("d.raw");
    ui.queueFile(path("d"));
    ui.queueFilterIndex(3); // "Calibrated Data Only"
    ASSERT_TRUE(SaveFileDialog(QString(), SaveRawSource, choice, 1));
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(choice.datFile, path("d.dat"));
    touch("c.cal");
    // The ending is changed before the check, so the question is about c.cal, the file that would
    // be written, and not about the typed c.txt.
    ui.queueFile(path("c.txt"));
    ui.queueAnswer(1);
    ASSERT_TRUE(SaveFileDialog(QString(), SaveCalibration, choice));
    EXPECT_EQ(ui.questions(), QStringList{WrapPathForMessage(path("c.cal")) + QStringLiteral(" already exists.  Replace it?")});

    // The caller that asks itself is not asked for.
    ui.clear();
    ui.queueFile(path("a"));
    // a.raw and a.dat both exist and index 1 wants both, so the final false alone keeps the
    // question away.
    ASSERT_TRUE(SaveFileDialog(QString(), SaveRawSource, choice, 1, false));
    EXPECT_TRUE(ui.questions().isEmpty());
}

TEST_F(FileDialogsTest, OpenDialogsStartInTheirFolderAndRememberIt)
{
    QTemporaryDir data, cal;
    const QString dataFolder = AddBackslash(QDir::toNativeSeparators(data.path()));
    const QString calFolder = AddBackslash(QDir::toNativeSeparators(cal.path()));
    // Both memories start at the same folder, so a call that changed the wrong one would be
    // noticed.
    LastDataFolder = folder();
    LastCalFolder = folder();

    QString chosen;
    ui.queueFile(dataFolder + QStringLiteral("cast.raw"));
    ASSERT_TRUE(OpenFileDialog(LastDataFolder, QStringLiteral("Select Data File"), OpenDataFile, chosen));
    EXPECT_EQ(chosen, dataFolder + QStringLiteral("cast.raw"));
    EXPECT_EQ(ui.events().last().text, QStringLiteral("Select Data File"));
    // An open dialog's extra holds the start path and the filters in Qt's form: patterns separated
    // by blanks, filters by ";;".
    EXPECT_EQ(ui.events().last().extra,
              (QStringList{folder(), QStringLiteral("Raw or Calibrated Data (*.raw *.dat);;Raw Data File (*.raw);;"
                                                    "Calibrated Data File (*.dat);;All Files (*.*)")}));
    EXPECT_EQ(LastDataFolder, dataFolder);
    EXPECT_EQ(LastCalFolder, folder());

    ui.queueFile(calFolder + QStringLiteral("unit.cal"));
    // The caller passes nothing but the result. Title, filters and start folder are those for
    // calibrations, and the calibration folder is the one that moves.
    ASSERT_TRUE(SelectCalFile(chosen));
    EXPECT_EQ(ui.events().last().text, QStringLiteral("Select Calibration File"));
    EXPECT_EQ(ui.events().last().extra,
              (QStringList{folder(), QStringLiteral("Calibration File (*.cal);;Old Calibration File (*.ini);;All Files (*.*)")}));
    EXPECT_EQ(LastCalFolder, calFolder);
    EXPECT_EQ(LastDataFolder, dataFolder);

    ui.queueFile(dataFolder + QStringLiteral("x.csv"));
    // The start may be a full file name, even of a file that does not exist; it is handed to the
    // dialog unchanged.
    ASSERT_TRUE(OpenFileDialog(calFolder + QStringLiteral("x.csv"), QStringLiteral("Select File"), OpenCsvFile, chosen));
    EXPECT_EQ(ui.events().last().extra,
              (QStringList{calFolder + QStringLiteral("x.csv"), QStringLiteral("Comma-separated Values File (*.csv);;All Files (*.*)")}));

    // Cancelled: nothing changes.
    chosen = QStringLiteral("kept");
    ui.queueFile(QString());
    // A cancel returns false and leaves the caller's string alone, so callers can keep their
    // earlier choice in it.
    EXPECT_FALSE(SelectCalFile(chosen));
    EXPECT_EQ(chosen, QStringLiteral("kept"));
    EXPECT_EQ(LastCalFolder, calFolder);
}

// A save dialog starts in the proposed name's own folder when it exists, else in the last save
// folder, else at home; the folder of the confirmed name is remembered once the save is done, a
// cancel remembers nothing.
TEST(SaveFileDialog, StartsWhereTheNameBelongsAndRemembersTheFolder)
{
    // Three separate folders, so the start path shown tells which of the three rules was applied.
    QTemporaryDir home;
    QTemporaryDir own;
    QTemporaryDir last;
    ASSERT_TRUE(home.isValid() && own.isValid() && last.isValid());
    // HOME belongs to the whole process, so its value is kept here and put back at the end.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString kept = LastSaveFolder;
    ScriptedInteraction ui;
    ui.install();
    const QString homeFolder = AddBackslash(QDir::toNativeSeparators(home.path()));
    // The folder "gone" does not exist, so a.cal moves to the last save folder. The root folder is
    // passed over although it exists, both as last folder and as the name's own, and the dialog
    // starts at home. With no name at all the start is the bare home folder.
    const struct {
        QString proposed;
        QString lastFolder;
        QString start;
    } cases[] = {
        {own.filePath(QStringLiteral("a.cal")), AddBackslash(last.path()), own.filePath(QStringLiteral("a.cal"))},
        {QStringLiteral("a.cal"), AddBackslash(last.path()), AddBackslash(last.path()) + QStringLiteral("a.cal")},
        {own.filePath(QStringLiteral("gone/a.cal")), AddBackslash(last.path()), AddBackslash(last.path()) + QStringLiteral("a.cal")},
        {QStringLiteral("a.cal"), QStringLiteral("/"), homeFolder + QStringLiteral("a.cal")},
        {QStringLiteral("/a.cal"), QString(), homeFolder + QStringLiteral("a.cal")},
        {QString(), QString(), homeFolder},
    };
    for (const auto& c : cases) {
        LastSaveFolder = c.lastFolder;
        SaveDialogChoice chosen;
        // A marker that shows whether a cancelled dialog writes into the caller's choice.
        chosen.file = QStringLiteral("untouched");
        ui.queueFile(QString());
        EXPECT_FALSE(SaveFileDialog(c.proposed, SaveCalibration, chosen));
        EXPECT_EQ(ui.events().back().extra.value(0), c.start) << c.proposed.toStdString();
        EXPECT_EQ(chosen.file, QStringLiteral("untouched"));
        EXPECT_EQ(LastSaveFolder, c.lastFolder);
    }
    SaveDialogChoice chosen;
    ui.queueFile(own.filePath(QStringLiteral("b.cal")));
    EXPECT_TRUE(SaveFileDialog(QStringLiteral("a.cal"), SaveCalibration, chosen));
    EXPECT_EQ(chosen.file, own.filePath(QStringLiteral("b.cal")));
    EXPECT_EQ(LastSaveFolder, QString()); // the last case's; remembered once the file is written
    RememberSaveFolder(chosen.file);
    EXPECT_EQ(LastSaveFolder, AddBackslash(own.path()));
    // This test has no fixture, so it restores everything by hand. The checks after the first
    // change are all EXPECTs, which do not leave the function; an ASSERT there could skip these
    // lines.
    LastSaveFolder = kept;
    setInteraction(nullptr);
    qputenv("HOME", oldHome);
}

} // namespace
