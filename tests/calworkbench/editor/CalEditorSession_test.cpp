// The calibration editor's session without a window, on one calibration file per family:
// what the boxes show, the channel selector, the offset kinds, the padlock, and committing into
// the given calibration (the time stamp, the change record, untouched values kept exactly).
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/editor/CalEditorSession.h"
#include "foundation/ScriptedInteraction.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace qm;

namespace {

using F = CalField;

// The session gets this fixed instant as its clock, so a commit that restamps the calibration must
// leave exactly this value in CalTime, and the time label can be checked to the second.
const QDateTime kNow(QDate(2026, 12, 13), QTime(3, 4, 5), Qt::UTC);

QString fixture(const char* name)
{
    // The map is built once, on the first call. A name that is not in it makes at() throw, so a
    // misspelt fixture stops the test instead of passing an empty path on to the reader.
    static const std::map<std::string, QString> paths = {
        {"brillon6", test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))},
        {"brillon4", test::dataPath(QStringLiteral("calworkbench/data/brillon4.cal"))},
        {"brillon2", test::dataPath(QStringLiteral("datafiles/data/b2.cal"))},
        {"merlin", test::dataPath(QStringLiteral("datafiles/data/merlin.cal"))},
        {"osprey", test::dataPath(QStringLiteral("calworkbench/data/osprey.cal"))},
        {"harrier2", test::dataPath(QStringLiteral("calworkbench/data/harrier2.cal"))},
    };
    return paths.at(name);
}

// Each test works on one calibration, cal, and a session that edits its own local copy of it until
// saveChangesToSourceCal writes the result back. The session is given cal by address, and since it
// is declared after cal it is also destroyed before it. Messages go to the scripted interaction,
// where the tests count and read them.
class CalEditorSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        InstallCalibrationFileAccess();
    }
    // The session loaded on the fixture, as the window loads it.
    void open(const char* name)
    {
        // A failed ASSERT returns from this helper only, so the calling test goes on with a
        // session that was not loaded on this file.
        ASSERT_TRUE(cal.setSourceFile(fixture(name))) << name;
        session.setSource(&cal);
        session.load();
    }
    // The operator unlocks the fields and types into a box.
    void type(CalField f, const QString& text)
    {
        // Loading leaves the session locked, so every typed value has to unlock first. The lock
        // stays off afterwards, for the rest of the test or until the next load.
        session.setLocked(false);
        ASSERT_TRUE(session.fieldEditable(f)) << FieldInfo(f).control;
        session.edit(f, text);
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    CalibrationDataClass cal;
    CalEditorSession session{[] { return kNow; }};
};

// Compares the bytes the calibration would be written as, before and after a commit with nothing
// typed. That covers values which have no box and values which the boxes show rounded, for all six
// families.
TEST_F(CalEditorSessionTest, AnOkWithoutTypingKeepsEveryValueTimeAndRecordOfEachFamily)
{
    const std::pair<const char*, int> families[] = {{"brillon6", TypeBrillon6}, {"brillon4", TypeBrillon4},
                                                    {"brillon2", TypeBrillon2}, {"merlin", TypeMerlin},
                                                    {"osprey", TypeOsprey},     {"harrier2", TypeHarrier2}};
    for (const auto& [name, type] : families) {
        SCOPED_TRACE(name);
        // Assigning a fresh object keeps the address the session was given while clearing what the
        // family before left behind, such as its change record.
        cal = CalibrationDataClass();
        open(name);
        EXPECT_EQ(cal.DeviceType, type);
        // Taken after the load, so the comparison covers what visiting the channels and committing
        // do, not what loading does.
        const QByteArray before = CalibrationFileBytes(cal);
        const QDateTime time = cal.CalTime;
        EXPECT_TRUE(cal.Editing);
        // Every channel visited, as an operator reading the calibration would.
        for (int c = 0; c < session.layout().channels; ++c)
            ASSERT_TRUE(session.changeChannel(c));
        // Visiting a channel stores its boxes on leaving. With nothing typed, that storing must
        // not count as a change in the local copy.
        EXPECT_EQ(session.localChanged(), 0);
        ASSERT_TRUE(session.saveChangesToSourceCal());
        EXPECT_EQ(CalibrationFileBytes(cal), before);
        EXPECT_EQ(cal.CalTime, time);
        EXPECT_EQ(cal.Changed, 0);
        // The Editing mark set by the load lasts past the commit and goes only here, so whoever
        // loads a session must also unload it to release the calibration.
        session.unload();
        EXPECT_FALSE(cal.Editing);
    }
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

// A box holds fewer digits than the value behind it. Reading "1.23457E-07" back would store
// 1.23457e-7 in place of 1.23456789e-7, so a commit may take values only from boxes that were
// typed into.
TEST_F(CalEditorSessionTest, ValuesWithMoreDigitsThanShownSurviveAnUntouchedCommit)
{
    open("brillon4");
    // 1.23456789E-07 and 1234.5678 show at six digits.
    EXPECT_EQ(session.text(F::Mu), "1.23457E-07");
    EXPECT_EQ(session.text(F::RNom), "1234.57");
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(cal.Mu(0), 1.23456789e-7);
    EXPECT_EQ(cal.RNominal(0), 1234.5678);
    EXPECT_EQ(cal.Changed, 0);

    cal = CalibrationDataClass();
    open("osprey");
    // Counts are not cut to six digits as the coefficients are: all seven digits of 1234567 stand
    // in the box.
    EXPECT_EQ(session.text(F::TrPure), "1234567");
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(cal.TrPure(0), 1234567);
}

TEST_F(CalEditorSessionTest, OnlyTheCommentEditedRecordsTheCommentAndKeepsTheTime)
{
    open("brillon6");
    const QDateTime time = cal.CalTime;
    type(F::Comment, QStringLiteral("checked on the bench"));
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(cal.Comment, "checked on the bench");
    // Compared for equality and not as a mask, so a second category recorded by mistake fails here
    // too.
    EXPECT_EQ(cal.Changed, CalCategory::Comment);
    EXPECT_EQ(cal.CalTime, time);
}

// A changed calibration value, unlike a comment, takes the time from the session's clock. Channels
// count from 0 and gains from 1, so channel 2 with the box Gain3 is gain(2, 3), the third gain of
// the third channel.
TEST_F(CalEditorSessionTest, ACommittedGainRestampsTheTimeAndRecordsTheGains)
{
    open("brillon6");
    ASSERT_TRUE(session.changeChannel(2));
    type(F::Gain3, QStringLiteral("11.5"));
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(cal.gain(2, 3), 11.5);
    EXPECT_EQ(cal.CalTime, kNow);
    // Only the gain bits are tested, which leaves room for other categories to be recorded along
    // with them.
    EXPECT_EQ(cal.Changed & CalCategory::Gain, CalCategory::Gain);
    // The label follows the new time straight after the commit, without another load.
    EXPECT_EQ(session.calTimeLabel(), "12/13/26 03:04:05");
}

TEST_F(CalEditorSessionTest, ValuesCompareDoesNotLookAtAreStillRecordedAndStamped)
{
    // The typed count differs from the file's, and that alone must both record the attenuation
    // category and move the time to the clock's.
    open("osprey");
    type(F::TrAir, QStringLiteral("2345679"));
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(cal.TrAir(0), 2345679);
    EXPECT_EQ(cal.Changed, CalCategory::AttenuationParams);
    EXPECT_EQ(cal.CalTime, kNow);
}

TEST_F(CalEditorSessionTest, EarlierUnsavedChangesOfTheSourceStayRecorded)
{
    open("brillon6");
    // Set after the load, so the commit has to add its own category to what the source holds at
    // that moment. Overwriting the record would lose the offsets' bit.
    cal.Changed = CalCategory::Offset;
    type(F::Comment, QStringLiteral("x"));
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(cal.Changed, CalCategory::Offset | CalCategory::Comment);
}

TEST_F(CalEditorSessionTest, EditsThatAreNotCommittedLeaveTheSourceAlone)
{
    open("brillon6");
    const QByteArray before = CalibrationFileBytes(cal);
    type(F::Gain2, QStringLiteral("99"));
    // Leaving the channel is what moves the typed 99 from the box into the local copy. The source
    // must not see it until a commit, neither in its bytes nor in its change record.
    ASSERT_TRUE(session.changeChannel(1));
    EXPECT_EQ(session.local().gain(0, 2), 99);
    EXPECT_NE(session.localChanged(), 0);
    EXPECT_EQ(CalibrationFileBytes(cal), before);
    EXPECT_EQ(cal.Changed, 0);
}

// A commit is all or nothing. One box that cannot be stored holds back the others as well, and the
// message names the box, the text and the range allowed. Messages count channels from 1 while the
// session counts from 0.
TEST_F(CalEditorSessionTest, RefusedBoxesStopTheCommitWithAMessageAndCommitNothing)
{
    const struct {
        CalField field;
        const char* text;
        const char* message;
    } cases[] = {
        {F::Gain1, "abc", "\"abc\" cannot be stored as Gain 1 of channel 1: it must be a number."},
        {F::Offset2, "70000", "\"70000\" cannot be stored as Offset 2 of channel 1: it must be a number from -32768 to 32767."},
        {F::DepthCal, "deep", "\"deep\" cannot be stored as Depth Coefficient: it must be a number from -3.40282E+38 to 3.40282E+38."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cal = CalibrationDataClass();
        // The count of one message below holds for a single case, so messages left by the case
        // before have to go first.
        ui.clear();
        open("brillon6");
        const QByteArray before = CalibrationFileBytes(cal);
        // This comment is valid by itself. It shows that a good value typed before the bad one
        // reaches neither the source nor the local copy.
        type(F::Comment, QStringLiteral("typed first"));
        type(c.field, QString::fromLatin1(c.text));
        EXPECT_FALSE(session.saveChangesToSourceCal());
        ASSERT_EQ(ui.errors().size(), 1);
        EXPECT_EQ(ui.errors().first().toStdString(), c.message);
        EXPECT_EQ(CalibrationFileBytes(cal), before);
        EXPECT_EQ(session.local().Comment, cal.Comment);
        // Nor can the channel be left with the box as it is.
        EXPECT_FALSE(session.changeChannel(1));
        EXPECT_EQ(session.channel(), 0);
    }
}

// The operator types channels from 1 and the session counts from 0, so "3" gives channel 2.
// Numbers outside the range go to the nearest end: "99" becomes 7 and shows "8". Text that is no
// number goes to the first channel.
TEST_F(CalEditorSessionTest, ChannelSelectionTypedSteppedAndClamped)
{
    open("brillon6");
    const struct {
        const char* typed;
        int channel;
        const char* shown;
    } cases[] = {
        {"3", 2, "3"}, {"0", 0, "1"}, {"5", 4, "5"}, {"-3", 0, "1"}, {"7", 6, "7"},
        {"abc", 0, "1"}, {"99", 7, "8"}, {"2.5", 1, "2"}, {"", 1, ""}, {"-", 1, "-"},
    };
    // The cases run on one session and depend on their order. The empty text and the lone "-"
    // leave the channel as it was, which is 1 from the "2.5" before them, and stay in the box so
    // that typing can go on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        session.channelTyped(QString::fromLatin1(c.typed));
        EXPECT_EQ(session.channel(), c.channel);
        EXPECT_EQ(session.channelText().toStdString(), c.shown);
    }
    session.channelTyped(QStringLiteral("7"));
    // Typed 7 is channel 6, so the first step reaches the last channel, 7, and the second has
    // nowhere to go. The same holds downwards from the first channel below.
    session.channelStep(1);
    EXPECT_EQ(session.channel(), 7);
    session.channelStep(1);
    EXPECT_EQ(session.channel(), 7);
    EXPECT_EQ(session.channelText(), "8");
    session.channelTyped(QStringLiteral("1"));
    session.channelStep(-1);
    EXPECT_EQ(session.channel(), 0);
    EXPECT_EQ(session.channelText(), "1");
}

// What is typed is stored when the channel is left, and coming back shows it in full: ten digits
// of Mu, where a value from the file shows six. A value changed by storing is shown as it was
// stored.
TEST_F(CalEditorSessionTest, LeavingAChannelAndComingBackShowsWhatWasTyped)
{
    open("brillon6");
    ASSERT_TRUE(session.changeChannel(1));
    type(F::Mu, QStringLiteral("1.234567891E-07"));
    type(F::Gain2, QStringLiteral("3.1"));
    type(F::Offset1, QStringLiteral("12.5")); // stored as 12: shown as stored
    session.channelTyped(QStringLiteral("4"));
    // The fourth channel's own gain stands in the box, so the 3.1 typed for the second has not
    // been carried across.
    EXPECT_EQ(session.text(F::Gain2), "3.04");
    session.channelTyped(QStringLiteral("2"));
    EXPECT_EQ(session.text(F::Mu), "1.234567891E-07");
    EXPECT_EQ(session.text(F::Gain2), "3.1");
    EXPECT_EQ(session.text(F::Offset1), "12");
    // The box stops counting as edited once its text is in the local copy, although it still shows
    // what was typed.
    EXPECT_FALSE(session.edited(F::Mu));
    EXPECT_EQ(session.local().Mu(1), 1.234567891e-7);
}

// The layout belongs to the selected channel and not only to the sensor, so it is asked again
// after each selection. The caption "Fl Scale Factor" must appear on exactly the fluorescence
// channels; brillon4 has none.
TEST_F(CalEditorSessionTest, FluorescenceChannelsOfEachBackscatteringSensor)
{
    const struct {
        const char* name;
        std::vector<int> fluorescence; // 1-based
    } cases[] = {{"brillon6", {7, 8}}, {"brillon4", {}}, {"brillon2", {3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cal = CalibrationDataClass();
        open(c.name);
        for (int ch = 1; ch <= session.layout().channels; ++ch) {
            session.channelTyped(QString::number(ch));
            const bool fl = std::count(c.fluorescence.begin(), c.fluorescence.end(), ch) > 0;
            EXPECT_EQ(session.layout().fluorescence, fl) << ch;
            EXPECT_EQ(session.layout().beta2bbCaption == "Fl Scale Factor", fl) << ch;
        }
    }
}

// The five offset boxes serve three tables, and changing the kind first stores the boxes into the
// table being left. The first offset shows 51, 311 and 511 in turn, which tells the tables apart.
TEST_F(CalEditorSessionTest, ThreeOffsetKindsEachStoredWhenTheKindChanges)
{
    open("brillon6");
    EXPECT_EQ(session.text(F::Offset1), "51");
    type(F::Offset1, QStringLiteral("60"));
    ASSERT_TRUE(session.setOffsetKind(OffsetKind::Nominal));
    EXPECT_EQ(session.local().DarkOffset(0, 1), 60);
    EXPECT_EQ(session.text(F::Offset1), "311");
    type(F::Offset5, QStringLiteral("400"));
    ASSERT_TRUE(session.setOffsetKind(OffsetKind::Fluorescence));
    EXPECT_EQ(session.local().NomOffset(0, 5), 400);
    EXPECT_EQ(session.text(F::Offset1), "511");
    type(F::Offset1, QStringLiteral("99999"));
    // 99999 is above 32767, the largest offset that can be stored. The change of kind is refused
    // and the boxes stay on the kind the bad text belongs to, where it can be corrected.
    EXPECT_FALSE(session.setOffsetKind(OffsetKind::Dark));
    EXPECT_EQ(session.offsetKind(), OffsetKind::Fluorescence);
    EXPECT_EQ(ui.errors().size(), 1);
}

TEST_F(CalEditorSessionTest, ACalibrationWithoutOffsetsShowsEmptyBoxesThatStoreZero)
{
    open("brillon2");
    EXPECT_FALSE(cal.HasOffsets());
    // The casts need Offset1 to Offset5 to be consecutive in CalField; g = 4 reaches Offset5.
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(session.text(CalField(int(F::Offset1) + g)), "");
    type(F::Offset2, QStringLiteral("7"));
    // Empty text in an offset box is no error, unlike letters: it is stored as 0.
    type(F::Offset1, QStringLiteral(""));
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(cal.DarkOffset(0, 2), 7);
    EXPECT_EQ(cal.DarkOffset(0, 1), 0);
}

TEST_F(CalEditorSessionTest, ThePadlockLocksEveryBoxAndIdentityBoxesStayReadOnly)
{
    open("merlin");
    EXPECT_TRUE(session.locked());
    // Runs over the whole field table, so a field added later is covered by the lock check as
    // well.
    for (int i = 0; i < kCalFieldCount; ++i)
        EXPECT_FALSE(session.fieldEditable(FieldAt(i))) << FieldInfo(FieldAt(i)).control;
    session.setLocked(false);
    for (CalField f : {F::KDepthCoeff1, F::KDepthThresh, F::KDepthCoeff2, F::Gain1, F::Comment})
        EXPECT_TRUE(session.fieldEditable(f)) << FieldInfo(f).control;
    // Unlocking is not enough for these: what identifies the instrument and the channel is shown
    // but cannot be typed over.
    for (CalField f : {F::Model, F::Label, F::Serial, F::Config, F::ChanName, F::Lambda})
        EXPECT_FALSE(session.fieldEditable(f)) << FieldInfo(f).control;
}

TEST_F(CalEditorSessionTest, LabelsOfTheGeneralTab)
{
    open("brillon4");
    EXPECT_EQ(session.fileLabel(), "brillon4.cal");
    EXPECT_TRUE(session.pathLabel().endsWith(QStringLiteral("calworkbench/data/")));
    EXPECT_EQ(session.sourceCaption(), "brillon4.cal");
    EXPECT_EQ(session.maxDepthLabel(), " 200 m");
    EXPECT_EQ(session.text(F::MuRho), "0.5");
    session.channelTyped(QStringLiteral("2"));
    // The ratio is kept for each channel. The second one has none to show, and the box says so in
    // words instead of staying empty.
    EXPECT_EQ(session.text(F::MuRho), "unknown");

    // A calibration read from an instrument, without a time or a depth rating.
    CalibrationDataClass fromInstrument;
    // Only the type is set, and the caption takes its name from it. With no source file, the file
    // label says where the calibration came from and the path is empty.
    fromInstrument.DeviceType = TypeMerlin;
    session.setSource(&fromInstrument);
    session.load();
    EXPECT_EQ(session.sourceCaption(), "Calibration Loaded from Merlin");
    EXPECT_EQ(session.fileLabel(), "Loaded from Instrument");
    EXPECT_EQ(session.pathLabel(), "");
    EXPECT_EQ(session.calTimeLabel(), "unknown");
    EXPECT_EQ(session.maxDepthLabel(), "unknown");
}

TEST_F(CalEditorSessionTest, RecomputedSigmasReplaceWhatWasTypedIntoTheirBoxes)
{
    open("brillon6");
    type(F::Sigma1, QStringLiteral("42"));
    CalibrationDataClass expected;
    // The copy is taken before the session recomputes, so both start from the same coefficients.
    // The typed 42 is still only in its box; recomputing drops it and clears the edited mark.
    expected.Copy(session.local());
    expected.UpdateSigmas();
    session.recomputeSigmas();
    EXPECT_EQ(session.text(F::Sigma1), CalNumberText(expected.Sigma(0, 0)));
    EXPECT_FALSE(session.edited(F::Sigma1));
}

TEST_F(CalEditorSessionTest, ADamagedFileOrOneWithFewerChannelsThanItsTypeOpensPlainly)
{
    // A file cut short is refused by the reader with a message; the editor then shows the
    // calibration as it stayed (empty) and commits nothing that was not typed.
    CalibrationDataClass damaged;
    EXPECT_FALSE(damaged.setSourceFile(test::dataPath(QStringLiteral("calworkbench/data/damaged.cal"))));
    EXPECT_EQ(ui.errors().size(), 1);
    session.setSource(&damaged);
    session.load();
    EXPECT_EQ(session.sourceCaption(), "Calibration Loaded from unknown");
    EXPECT_EQ(session.text(F::Model), "unknown");
    QByteArray before = CalibrationFileBytes(damaged);
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(CalibrationFileBytes(damaged), before);

    // A Brillon-6 file that names one channel: every channel can be shown and nothing changes.
    CalibrationDataClass one;
    ASSERT_TRUE(one.setSourceFile(test::dataPath(QStringLiteral("calworkbench/data/brillon6-one-channel.cal"))));
    session.setSource(&one);
    session.load();
    before = CalibrationFileBytes(one);
    // Goes downwards so that it ends on the first channel, the one the file names, and the next
    // check reads that name without selecting again.
    for (int c = 8; c >= 1; --c)
        session.channelTyped(QString::number(c));
    EXPECT_EQ(session.text(F::ChanName), "bb412");
    session.channelTyped(QStringLiteral("5"));
    EXPECT_EQ(session.text(F::ChanName), "");
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(CalibrationFileBytes(one), before);
    // Still the one message from the damaged file: missing channels give no message of their own.
    EXPECT_EQ(ui.errors().size(), 1);
}

// NaN compares unequal to itself, so a plain comparison of old and new values would report a
// change on every commit.
TEST_F(CalEditorSessionTest, ACoefficientThatIsNotANumberStoresBackAsNoChange)
{
    // A channel named with a number too small to be a wavelength leaves the channel's sigma k1
    // not a number; the box shows it, and an OK without typing must neither count it as changed
    // nor restamp the calibration's time.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.cal"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Brillon-6\nSerial=BR0001\n[Channel 1]\nName=bbE-07\n[End]\n");
    // Closing writes out what is still buffered before the calibration reads the file by its path.
    f.close();
    ASSERT_TRUE(cal.setSourceFile(path));
    // Makes sure the file really gives a NaN; without one the checks below would pass and prove
    // nothing.
    ASSERT_TRUE(std::isnan(cal.Sigma(0, 0)));
    session.setSource(&cal);
    session.load();
    const QByteArray loaded = CalibrationFileBytes(cal);
    const QDateTime time = cal.CalTime;
    EXPECT_EQ(session.localChanged(), 0);
    ASSERT_TRUE(session.saveChangesToSourceCal());
    EXPECT_EQ(CalibrationFileBytes(cal), loaded);
    EXPECT_EQ(cal.CalTime, time);
}

} // namespace
