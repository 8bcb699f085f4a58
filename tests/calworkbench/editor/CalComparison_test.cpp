// The comparison of two calibrations without a window: the rows over the first side's
// instrument type, the text forms, the Difference column, the shading, loading a side from a
// file (the type refusal, a file that does not load) and the window's layout rule.
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/editor/CalComparison.h"
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace qm {
namespace {

// Pins what the tests depend on: the locale, since number and date texts are compared literally,
// and the scripted user interaction, which collects error messages and answers file choices. A
// test gives a CalComparison one or both sides, calls build() and checks the returned table. The
// locale and LastCalFile are global to the process, so SetUp saves them and TearDown puts them
// back for the tests that follow.
class CalComparisonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is the current default, so it has to be read before
        // setDefault replaces it.
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ui.install();
        InstallCalibrationFileAccess();
        // Loading a calibration can change this global, as the file tests below rely on, so the
        // value from before the test is kept.
        lastCalFile_ = LastCalFile;
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale_);
        LastCalFile = lastCalFile_;
    }

    // A calibration of the type with a name and plain values on every channel.
    static CalibrationDataClass calibration(int type, const QString& serial = QStringLiteral("S-1"))
    {
        CalibrationDataClass cal;
        cal.DeviceType = type;
        cal.SerialNum = serial;
        cal.bCalTemp = 20.0f;
        // In UTC, so the expected texts do not depend on the machine's time zone. As a day count
        // this is 45429.5732638889, the fraction being 49530 of 86400 seconds.
        cal.CalTime = QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30), Qt::UTC);
        // Every channel is filled whatever the type is, so a block can be recognised by its name:
        // index 0 is "ch1" with Mu 1e-6, index 1 is "ch2" with 2e-6.
        for (int ch = 0; ch < CalibrationDataClass::kChannels; ++ch) {
            cal.setName(ch, QStringLiteral("ch%1").arg(ch + 1));
            cal.setMu(ch, 0, 1e-6 * (ch + 1));
        }
        return cal;
    }

    // The row labelled `label` (the first one, or the one of the channel block `block`).
    static const CompareRow* find(const CompareTable& t, const QString& label, int occurrence = 0)
    {
        // The && tests the label first, so the counter goes down on matching rows only: occurrence
        // 2 gives the third row with that label. The pointer refers into t.rows, so the table must
        // outlive it.
        for (const CompareRow& r : t.rows)
            if (r.label == label && occurrence-- == 0)
                return &r;
        // Fewer matches than asked for. Tests that go on to use the row usually stop here with
        // ASSERT_TRUE.
        return nullptr;
    }

    ScriptedInteraction ui;
    test::TempSettings settings;

private:
    QLocale previousLocale_;
    QString lastCalFile_;
};

TEST_F(CalComparisonTest, TheRowsFollowTheFirstSidesInstrumentType)
{
    // The row count is 10 general rows plus the channel blocks: 10 + 8 * 27 = 226 for type 0, 10 +
    // 4 * 22 = 98 for type 1. Types 3 to 5 add 15 attenuation rows to one block: 10 + 17 + 15 =
    // 42. Types 6 and 7 and a cleared calibration have the general rows alone.
    struct Case {
        int type; // -1: a cleared calibration
        size_t rows;
        int blocks;
        int blockRows;
        bool attenuation;
    };
    const Case cases[] = {
        {0, 226, 8, 27, false}, {1, 98, 4, 22, false}, {2, 76, 3, 22, false}, {3, 42, 1, 17, true},
        {4, 42, 1, 17, true},   {5, 42, 1, 17, true},  {6, 10, 0, 0, false},  {7, 10, 0, 0, false},
        {-1, 10, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        CalComparison cmp;
        // For -1 neither side is set, so build() has to manage with what a new comparison holds.
        if (k.type >= 0)
            cmp.setCal1(calibration(k.type));
        const CompareTable t = cmp.build();
        // ASSERT and not EXPECT: the fixed indexes below would run past the end of a shorter
        // table.
        ASSERT_EQ(t.rows.size(), k.rows);
        EXPECT_EQ(t.rows[0].label, QStringLiteral("Serial"));
        EXPECT_EQ(t.rows[9].label, QStringLiteral("bb Cal Temp"));
        for (int b = 0; b < k.blocks; ++b) {
            // The blocks follow the 10 general rows without a gap, so the second block of type 1
            // starts at 10 + 22 = 32.
            const CompareRow& first = t.rows[static_cast<size_t>(10 + b * k.blockRows)];
            EXPECT_EQ(first.label, QStringLiteral("Mu (Raw)"));
            EXPECT_EQ(first.channel, QStringLiteral("ch%1").arg(b + 1));
            // The channel name stands on the first row of a block only; the row after it is blank.
            EXPECT_TRUE(t.rows[static_cast<size_t>(11 + b * k.blockRows)].channel.isEmpty());
        }
        if (k.attenuation) {
            // Index 27 is the first row after the general rows and the single channel block, 10 +
            // 17.
            const CompareRow& first = t.rows[27];
            EXPECT_EQ(first.label, QStringLiteral("TrPure"));
            // Named by the second channel.
            EXPECT_EQ(first.channel, QStringLiteral("ch2"));
            // Together with the row count this fixes both ends of the attenuation rows, 27 to 41.
            EXPECT_EQ(t.rows.back().label, QStringLiteral("DepthCoef2"));
        }
    }
}

TEST_F(CalComparisonTest, ABrillon6BlockHasEveryLabelInOrder)
{
    CalComparison cmp;
    cmp.setCal1(calibration(0));
    const CompareTable t = cmp.build();
    QStringList labels;
    // Indexes 10 to 36 are the 27 rows of the first channel. Labels are collected by position, so
    // a missing, extra or swapped row shows up in the comparison.
    for (size_t i = 10; i < 37; ++i)
        labels << t.rows[i].label;
    EXPECT_EQ(labels, (QStringList{"Mu (Raw)", "Mu Adjusted", "Temp Coeff.", "Gain 1", "Gain 2", "Gain 3", "Gain 4",
                                   "Gain 5", "Gain 2/Gain 1", "Gain 3/Gain 2", "Gain 4/Gain 3", "Gain 5/Gain 4",
                                   "Offset 1", "Offset 2", "Offset 3", "Offset 4", "Offset 5", "Nom. Offset 1",
                                   "Nom. Offset 2", "Nom. Offset 3", "Nom. Offset 4", "Nom. Offset 5", "Fl. Offset 1",
                                   "Fl. Offset 2", "Fl. Offset 3", "Fl. Offset 4", "Fl. Offset 5"}));
    QStringList general;
    for (size_t i = 0; i < 10; ++i)
        general << t.rows[i].label;
    EXPECT_EQ(general, (QStringList{"Serial", "Depth Offset", "Depth Coefficient", "Max Depth", "Label", "Configuration",
                                    "Cal Time (days)", "Cal Date", "Cal Time", "bb Cal Temp"}));
    QStringList att;
    CalComparison merlin;
    // Type 3 is used because its table has the attenuation rows, which type 0 lacks.
    merlin.setCal1(calibration(3));
    const CompareTable m = merlin.build();
    // Runs to the end of the table, so a row added after the last expected label fails the test as
    // well.
    for (size_t i = 27; i < m.rows.size(); ++i)
        att << m.rows[i].label;
    EXPECT_EQ(att, (QStringList{"TrPure", "TrNought", "Cal Temp", "TempCoeff 0", "TempCoeff 1", "TempCoeff 2",
                                "TempCoeff 3", "TempCoeff 4", "k Chi 1", "k Chi 2", "k Chi 3", "k Chi 4", "DepthCoef1",
                                "DepthThresh", "DepthCoef2"}));
}

TEST_F(CalComparisonTest, TheTextFormsOfTheValues)
{
    // The same calibration goes on both sides. Where the two columns differ in text, that comes
    // from their own number forms, and the Difference cell still has to be empty.
    CalibrationDataClass cal = calibration(3);
    // The headers are expected to show the file name without its directory.
    cal.setSourceFileName(QStringLiteral("/cals/one.cal"));
    cal.DepthOff = 0.1f;         // single: 7 digits, not 0.100000001490116
    cal.MaxDepth = 200.0f;
    cal.Label = QStringLiteral("Deep unit");
    cal.ConfigNum = QStringLiteral("T1");
    // More digits than are shown: six significant ones give 1.23457E-06.
    cal.setMu(0, 0, 1.23456789e-6);
    cal.setTrPure(0, 1234567);   // whole, no grouping
    // Chosen to tell the two columns apart: seven digits give 21.34568, six give 21.3457.
    cal.setKCalTemp(0, 21.3456789f);
    cal.setKChi(0, 1, 0.5f);
    CalComparison cmp;
    cmp.setCal1(cal);
    cmp.setCal2(cal);
    const CompareTable t = cmp.build();
    EXPECT_EQ(t.headers[0], QStringLiteral("Channel"));
    EXPECT_EQ(t.headers[1], QStringLiteral("Parameter"));
    EXPECT_EQ(t.headers[2], QStringLiteral("Cal 1: one.cal"));
    EXPECT_EQ(t.headers[3], QStringLiteral("Cal 2: one.cal"));
    EXPECT_EQ(t.headers[4], QStringLiteral("Difference"));
    struct Case {
        const char* label;
        const char* cal1;
        const char* cal2;
    };
    const Case cases[] = {
        {"Serial", "S-1", "S-1"},
        {"Depth Offset", "0.1", "0.1"},
        {"Max Depth", "200", "200"},
        {"Label", "Deep unit", "Deep unit"},
        {"Configuration", "T1", "T1"},
        {"Cal Time (days)", "45429.5732638889", "45429.5732638889"},
        {"Cal Date", "5/17/24", "5/17/24"},
        {"Mu (Raw)", "1.23457E-06", "1.23457E-06"},
        {"TrPure", "1234567", "1234567"},
        // The first side at up to 7 digits, the second at 6.
        {"Cal Temp", "21.34568", "21.3457"},
        {"k Chi 1", "0.5", "0.5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Finds the first row with the label, which for the channel rows is the one of channel 1.
        const CompareRow* r = find(t, QString::fromLatin1(k.label));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->cal1, QString::fromLatin1(k.cal1));
        EXPECT_EQ(r->cal2, QString::fromLatin1(k.cal2));
        EXPECT_TRUE(r->difference.isEmpty()) << r->difference.toStdString();
    }
    // Checked by its beginning only, which leaves open how the locale writes what follows the
    // seconds. The label has to match in full, so this is not the "Cal Time (days)" row.
    const CompareRow* time = find(t, QStringLiteral("Cal Time"));
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->cal1.startsWith(QStringLiteral("1:45:30"))) << time->cal1.toStdString();
}

TEST_F(CalComparisonTest, TheDifferenceIsTheSecondSideMinusTheFirst)
{
    // Each case changes the two sides separately and names the one row to look at.
    struct Case {
        const char* name;
        std::function<void(CalibrationDataClass&)> one;
        std::function<void(CalibrationDataClass&)> two;
        const char* label;
        const char* difference;
    };
    // Three kinds of difference: text and times give "X" when unequal, plain numbers give second
    // minus first (250.5 - 200 = 50.5), and percent rows divide that by the second side, (1.1 -
    // 1.0) / 1.1 = 9.1%. The gain ratio is a percent row too: with Gain 1 alike on both sides, 10
    // against 11 gives the same 9.1%. A second side of 0 would be the divisor, so that cell stays
    // empty.
    const Case cases[] = {
        {"text differs in case", [](auto& c) { c.SerialNum = QStringLiteral("x1"); },
         [](auto& c) { c.SerialNum = QStringLiteral("X1"); }, "Serial", "X"},
        {"text equal", [](auto& c) { c.Label = QStringLiteral("a"); }, [](auto& c) { c.Label = QStringLiteral("a"); },
         "Label", ""},
        {"equal to 6 significant digits", [](auto& c) { c.DepthOff = 2.000001f; },
         [](auto& c) { c.DepthOff = 2.000002f; }, "Depth Offset", ""},
        {"plain", [](auto& c) { c.MaxDepth = 200; }, [](auto& c) { c.MaxDepth = 250.5f; }, "Max Depth", "50.5"},
        {"plain, negative", [](auto& c) { c.setDarkOffset(0, 2, 40); }, [](auto& c) { c.setDarkOffset(0, 2, 37); },
         "Offset 2", "-3"},
        {"percent of the second side", [](auto& c) { c.DepthCal = 1.0f; }, [](auto& c) { c.DepthCal = 1.1f; },
         "Depth Coefficient", "9.1%"},
        {"percent with the second side 0", [](auto& c) { c.DepthCal = 1.0f; }, [](auto& c) { c.DepthCal = 0.0f; },
         "Depth Coefficient", ""},
        {"gain ratio", [](auto& c) { c.setGain(0, 2, 10); }, [](auto& c) { c.setGain(0, 2, 11); }, "Gain 2/Gain 1",
         "9.1%"},
        {"unset time against a time", [](auto& c) { c.CalTime = QDateTime(); }, [](auto&) {}, "Cal Time (days)", "X"},
        {"two unset times", [](auto& c) { c.CalTime = QDateTime(); }, [](auto& c) { c.CalTime = QDateTime(); },
         "Cal Date", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both sides start out identical, so a difference in the row can come only from the two
        // changes of the case. An empty change, as in the unset time case, leaves the plain time
        // in place.
        CalibrationDataClass one = calibration(1);
        CalibrationDataClass two = calibration(1);
        k.one(one);
        k.two(two);
        CalComparison cmp;
        cmp.setCal1(one);
        cmp.setCal2(two);
        const CompareTable t = cmp.build();
        const CompareRow* r = find(t, QString::fromLatin1(k.label));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->difference, QString::fromLatin1(k.difference));
    }
}

TEST_F(CalComparisonTest, AnUnsetCalibrationTimeIsUnknown)
{
    CalibrationDataClass cal = calibration(2);
    cal.CalTime = QDateTime();
    CalComparison cmp;
    cmp.setCal1(cal);
    const CompareTable t = cmp.build();
    // All three rows are drawn from CalTime, so an invalid time has to show in each of them and
    // not as a day count or date of its own.
    for (const char* label : {"Cal Time (days)", "Cal Date", "Cal Time"})
        EXPECT_EQ(find(t, QString::fromLatin1(label))->cal1, QStringLiteral("unknown")) << label;
}

TEST_F(CalComparisonTest, WithTheFirstSideAloneTheSecondColumnAndTheDifferencesStayEmpty)
{
    CalibrationDataClass one = calibration(0);
    CalibrationDataClass two = calibration(0, QStringLiteral("other"));
    CalComparison cmp;
    // Set and then cleared, so the checks also prove that nothing of "other" lingers in the header
    // or the cells.
    cmp.setCal2(two);
    cmp.clearCal(2);
    cmp.setCal1(one);
    const CompareTable t = cmp.build();
    EXPECT_TRUE(t.headers[3].isEmpty());
    // The difference has to be empty as well: a missing second side is not treated as a row of
    // zeros or as unequal text.
    for (const CompareRow& r : t.rows) {
        EXPECT_TRUE(r.cal2.isEmpty()) << r.label.toStdString();
        EXPECT_TRUE(r.difference.isEmpty()) << r.label.toStdString();
    }
    // Nothing set at all: the first side shows a cleared calibration.
    CalComparison empty;
    // build() needs no side to be set. It then gives the general rows, and the first header keeps
    // its prefix with no file name after it.
    const CompareTable e = empty.build();
    EXPECT_EQ(e.headers[2], QStringLiteral("Cal 1: "));
    EXPECT_EQ(e.rows[0].cal1, QString());
    EXPECT_EQ(find(e, QStringLiteral("Cal Time"))->cal1, QStringLiteral("unknown"));
}

TEST_F(CalComparisonTest, EveryFifthGridRowIsShaded)
{
    CalComparison cmp;
    cmp.setCal1(calibration(0));
    const CompareTable t = cmp.build();
    // Rows count from 1 for the shading, so indexes 4, 9, 14 and so on are shaded. The count runs
    // through the whole table and does not restart at a channel block.
    for (size_t i = 0; i < t.rows.size(); ++i)
        EXPECT_EQ(t.rows[i].shaded, (i + 1) % 5 == 0) << i;
    EXPECT_EQ(t.rows[4].label, QStringLiteral("Label"));
    EXPECT_TRUE(t.rows[4].shaded);
    EXPECT_TRUE(t.rows[9].shaded);
}

TEST_F(CalComparisonTest, TheSecondSidesMuIsBroughtToTheFirstSidesTemperature)
{
    CalibrationDataClass one = calibration(1);
    CalibrationDataClass two = calibration(1);
    // The sides differ in temperature by 5 degrees and have the same raw Mu, so the difference in
    // the adjusted row comes from the temperature correction alone.
    one.bCalTemp = 20;
    two.bCalTemp = 15;
    // Gives the second side a factor of 1 + 0.01 * (20 - 15) = 1.05. The first side is already at
    // the reference temperature, so it needs no correction.
    two.setBTempCoeff(0, 0.01);
    one.setMu(0, 0, 2e-6);
    two.setMu(0, 0, 2e-6);
    CalComparison cmp;
    cmp.setCal1(one);
    cmp.setCal2(two);
    const CompareTable t = cmp.build();
    const CompareRow* r = find(t, QStringLiteral("Mu Adjusted"));
    ASSERT_TRUE(r);
    // The adjusted value is the raw Mu divided by gain 5. Neither side's gains are changed here,
    // so this one quotient serves for both.
    const double mu = one.Mu(0) / one.gain(0, 5);
    // Rounding to six digits comes first; the 15 digits of the text form then only print that
    // rounded value.
    EXPECT_EQ(r->cal1, QLocale().toString(RoundToSignificant(mu, 6), 'g', 15));
    EXPECT_EQ(r->cal2, QLocale().toString(RoundToSignificant(mu * 1.05, 6), 'g', 15));
    // The percentage is of the second side: 0.05 / 1.05 = 4.8%, not 5%.
    EXPECT_EQ(r->difference, QStringLiteral("4.8%"));
}

TEST_F(CalComparisonTest, AValueThatCannotBeComputedLeavesItsCellEmptyAndIsNamedOnce)
{
    CalibrationDataClass one = calibration(1);
    // Channel indexes count from 0 and gains from 1: this is gain 5 of "ch3", the divisor of its
    // adjusted Mu.
    one.setGain(2, 5, 0);
    // Gain 3 of "ch2", the divisor in Gain 4/Gain 3. As the numerator of Gain 3/Gain 2 it does no
    // harm, since 0 divided by a gain is still a value.
    one.setGain(1, 3, 0);
    CalibrationDataClass two = calibration(1);
    CalComparison cmp;
    cmp.setCal1(one);
    cmp.setCal2(two);
    const CompareTable t = cmp.build();
    // build() itself raises no message. It lists the failed cells in the table, and the wording
    // comes from UncomputableNote.
    EXPECT_TRUE(ui.errors().isEmpty());
    // Occurrence 2 is the third channel block, the one with gain 5 at 0.
    const CompareRow* mu = find(t, QStringLiteral("Mu Adjusted"), 2);
    ASSERT_TRUE(mu);
    EXPECT_TRUE(mu->cal1.isEmpty());
    // The second side has its own gains, so its cell is filled; the difference needs both values
    // and stays empty.
    EXPECT_FALSE(mu->cal2.isEmpty());
    EXPECT_TRUE(mu->difference.isEmpty());
    const CompareRow* ratio = find(t, QStringLiteral("Gain 4/Gain 3"), 1);
    ASSERT_TRUE(ratio);
    EXPECT_TRUE(ratio->cal1.isEmpty());
    // In table order, ch2 before ch3, although the gains were zeroed the other way round. The
    // empty Difference cells add no entries of their own.
    EXPECT_EQ(t.uncomputable,
              (QStringList{QStringLiteral("Cal 1 Gain 4/Gain 3 of ch2"), QStringLiteral("Cal 1 Mu Adjusted of ch3")}));
    EXPECT_EQ(UncomputableNote(t.uncomputable),
              QStringLiteral("These values cannot be computed (a division by a gain of 0) and are left empty: "
                             "Cal 1 Gain 4/Gain 3 of ch2, Cal 1 Mu Adjusted of ch3."));
    // No failed cells give no note, so a caller can test the text for being empty.
    EXPECT_TRUE(UncomputableNote({}).isEmpty());
    // The rest of the grid is there.
    EXPECT_EQ(t.rows.size(), 98u);
    // The row right after the failed ratio of ch2, whose divisor is gain 4: one failure does not
    // stop the rest of the block.
    EXPECT_FALSE(find(t, QStringLiteral("Gain 5/Gain 4"), 1)->cal1.isEmpty());
}

TEST_F(CalComparisonTest, TheSidesAreCopiesOfTheCallersCalibrations)
{
    CalibrationDataClass mine = calibration(1);
    CalComparison cmp;
    cmp.setCal1(mine);
    // Changed after setCal1, so the table shows whether the comparison kept its own copy.
    mine.SerialNum = QStringLiteral("changed later");
    EXPECT_EQ(cmp.build().rows[0].cal1, QStringLiteral("S-1"));
    // Clearing a side empties the copy; the caller's object has to keep its changed serial.
    cmp.clearCal(1);
    EXPECT_FALSE(cmp.hasCal1());
    EXPECT_EQ(mine.SerialNum, QStringLiteral("changed later"));
    cmp.clearCal(3); // nothing
}

TEST_F(CalComparisonTest, ASideLoadsFromAFileOfTheOtherSidesType)
{
    const QString b6 = test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
    const QString b2 = test::dataPath(QStringLiteral("datafiles/data/b2.cal"));
    CalibrationDataClass window;
    ASSERT_TRUE(window.setSourceFile(b6));
    // The first side becomes 1.1 times the file's gain, so that loading the same file as the
    // second side gives one known difference.
    window.setGain(0, 2, window.gain(0, 2) * 1.1);
    CalComparison cmp;
    cmp.setCal1(window);

    // Another type while the first side is loaded: refused, nothing changed.
    EXPECT_EQ(cmp.loadSide(2, b2), CompareLoad::Refused);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("You selected a Brillon-2 file, which cannot be compared to the "
                                                      "Brillon-6 file already loaded.")});
    EXPECT_FALSE(cmp.hasCal2());
    // The empty header shows that the refused file left nothing behind in the second column.
    EXPECT_TRUE(cmp.build().headers[3].isEmpty());

    // The same type fills the second column and the differences.
    ui.clear();
    // Answers the next file choice, which loadSideFromFile asks for.
    ui.queueFile(b6);
    EXPECT_EQ(cmp.loadSideFromFile(2), CompareLoad::Loaded);
    EXPECT_TRUE(ui.errors().isEmpty());
    const CompareTable t = cmp.build();
    EXPECT_EQ(t.headers[3], QStringLiteral("Cal 2: sim-brillon6.cal"));
    const CompareRow* gain = find(t, QStringLiteral("Gain 2"));
    ASSERT_TRUE(gain);
    EXPECT_FALSE(gain->cal2.isEmpty());
    // With g as the file's gain, (g - 1.1 g) / g = -10.0%.
    EXPECT_EQ(gain->difference, QStringLiteral("-10.0%"));
    // Gain 1 was left as the file has it, so its two cells agree.
    EXPECT_TRUE(find(t, QStringLiteral("Gain 1"))->difference.isEmpty());

    // A side looked at is not the calibration new windows start with.
    EXPECT_EQ(LastCalFile, b6);
    // The same file was read for the window and for side 2, so the check above cannot tell which
    // of them set the global. A path that no load here produces does: it must survive the next
    // load.
    LastCalFile = QStringLiteral("/cals/window.cal");
    CalComparison other;
    EXPECT_EQ(other.loadSide(2, b2), CompareLoad::Loaded);
    EXPECT_EQ(LastCalFile, QStringLiteral("/cals/window.cal"));

    // A cancelled file choice changes nothing.
    ui.queueFile(QString());
    // The result is Cancelled and not Failed, so a caller can tell a withdrawn choice from a file
    // that did not load.
    EXPECT_EQ(cmp.loadSideFromFile(1), CompareLoad::Cancelled);
    // With nothing on the other side, any type loads.
    CalComparison alone;
    EXPECT_EQ(alone.loadSide(2, b2), CompareLoad::Loaded);
    // Type 2 is the Brillon-2 that was refused above; here there is no first side to disagree
    // with.
    EXPECT_EQ(alone.cal2().DeviceType, 2);
}

TEST_F(CalComparisonTest, AFileThatDoesNotLoadLeavesTheSideAsItWas)
{
    const QString b6 = test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.cal"));
    {
        // The enclosing braces destroy the QFile before the file is read, which closes it and
        // flushes what was written.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\r\nDeviceType=Brillon-6\r\nSerial=BR6-9999\r\n"); // no [End]
    }
    // Only the path is made, not the file, so this is the case of a file that is not there.
    const QString missing = dir.filePath(QStringLiteral("gone.cal"));
    for (const QString& path : {damaged, missing}) {
        SCOPED_TRACE(path.toStdString());
        // The scripted interaction is shared by both passes, so messages of the first path are
        // dropped before the second.
        ui.clear();
        CalComparison cmp;
        ASSERT_EQ(cmp.loadSide(1, b6), CompareLoad::Loaded);
        // Kept so that the first side can be compared row by row after the failed load.
        const CompareTable before = cmp.build();
        EXPECT_EQ(cmp.loadSide(1, path), CompareLoad::Failed);
        // Has to stop the test when empty, because last() may not be called on an empty list.
        ASSERT_FALSE(ui.errors().isEmpty());
        // Only the last message is fixed; reading the file may report its own reason before it.
        EXPECT_EQ(ui.errors().last(),
                  QStringLiteral("Cal 1 was not loaded from ") + path + QStringLiteral("; it is as it was."));
        EXPECT_TRUE(cmp.hasCal1());
        const CompareTable after = cmp.build();
        EXPECT_EQ(after.headers[2], QStringLiteral("Cal 1: sim-brillon6.cal"));
        // Equal sizes are required first, as the loop indexes both tables.
        ASSERT_EQ(after.rows.size(), before.rows.size());
        for (size_t i = 0; i < after.rows.size(); ++i)
            EXPECT_EQ(after.rows[i].cal1, before.rows[i].cal1) << i;
        // A side that was not loaded stays unloaded.
        EXPECT_EQ(cmp.loadSide(2, path), CompareLoad::Failed);
        EXPECT_FALSE(cmp.hasCal2());
    }
}

TEST_F(CalComparisonTest, CalibrationFilesOfEveryFamilyGiveTheirRows)
{
    QTemporaryDir dir;
    const QString shortB6 = dir.filePath(QStringLiteral("short.cal"));
    {
        // A Brillon-6 file that lists only two of its eight channels.
        QFile f(shortB6);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Names and Gain1 for two channels, and a proper [End], so the file is short but loads.
        f.write("[General]\r\nDeviceType=Brillon-6\r\nSerial=BR6-0002\r\n[Channel 1]\r\nName=bb412\r\nGain1=1\r\n"
                "[Channel 2]\r\nName=bb440\r\nGain1=1\r\n[End]\r\n");
    }
    struct Case {
        QString file;
        size_t rows;
    };
    // The short file still gives 226 rows: the blocks follow the instrument type, not the channels
    // the file lists.
    const Case cases[] = {
        {test::dataPath(QStringLiteral("link/data/sim-brillon6.cal")), 226},
        {test::dataPath(QStringLiteral("datafiles/data/b2.cal")), 76},
        {test::dataPath(QStringLiteral("datafiles/data/merlin.cal")), 42},
        {shortB6, 226},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        CalComparison cmp;
        ASSERT_EQ(cmp.loadSide(1, k.file), CompareLoad::Loaded);
        // The other side of another family, set without a check: its values are read for the
        // same channels.
        cmp.setCal2(calibration(6));
        const CompareTable t = cmp.build();
        EXPECT_EQ(t.rows.size(), k.rows);
        // Values that cannot be computed are accepted for the short file only; the complete files
        // must give none.
        EXPECT_TRUE(t.uncomputable.isEmpty() || k.file == shortB6) << t.uncomputable.join(QLatin1Char(',')).toStdString();
        if (IsRaptor(static_cast<InstrumentType>(cmp.cal1().DeviceType))) {
            // Without this check, two empty texts would make the next comparison pass.
            EXPECT_FALSE(cmp.cal1().name(1).isEmpty());
            // Index 27 is the first attenuation row, which carries the name of the second channel.
            EXPECT_EQ(t.rows[27].channel, cmp.cal1().name(1));
        }
    }
    // Checked after the loop, so it covers the loading and building of all the files, the short
    // one included.
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

TEST(CompareWindowLayout, ColumnsShareTheWidthAndTheButtonsFollowTheCorners)
{
    CompareLayoutInput in;
    // The first two widths are kept; the last three are replaced by equal shares of the width that
    // is left.
    in.columnWidths = {900, 1100, 50, 50, 50};
    CompareLayout l = LayOutCompareWindow(in);
    // Worked from the input's defaults: 6540 - 375 - 60 = 6105 for the top of the buttons, and
    // 6105 - 60 = 6045 for the grid's height.
    EXPECT_EQ(l.okTop, 6540 - 375 - 60);
    EXPECT_EQ(l.buttonsTop, l.okTop);
    EXPECT_EQ(l.closeLeft, 8685 - 1215 - 60);
    EXPECT_EQ(l.gridLeft, 0);
    EXPECT_EQ(l.gridTop, 0);
    EXPECT_EQ(l.gridWidth, 8685 - 60);
    EXPECT_EQ(l.gridHeight, l.okTop - 60);
    // Whole-number division: 6325 / 3 gives 2108, and the remainder of 1 is left unused.
    const int w = (8625 - 900 - 1100 - 300) / 3;
    EXPECT_EQ(l.columnWidths, (std::array<int, 5>{900, 1100, w, w, w}));
    // Each select button is centred over its column. The third column starts at 900 + 1100 = 2000,
    // so the first lies at 2000 + (2108 - 1455) / 2 = 2326, the second one column further at 4434.
    EXPECT_EQ(l.select1Left, 2000 + (w - 1455) / 2);
    EXPECT_EQ(l.select2Left, 2000 + w + (w - 1455) / 2);

    // Too low: the buttons stay, the grid still ends above the OK button's top.
    CompareLayoutInput low = in;
    low.clientHeight = 500;
    // Positions unlike the computed ones, so the checks can tell a kept value from a new one. The
    // close button's left edge is kept too, though only the height is too small.
    low.okTop = 4000;
    low.closeLeft = 1234;
    low.buttonsTop = 3999;
    l = LayOutCompareWindow(low);
    EXPECT_EQ(l.okTop, 4000);
    EXPECT_EQ(l.closeLeft, 1234);
    EXPECT_EQ(l.buttonsTop, 3999);
    // Derived from the kept top, 4000 - 60, and not from the client height of 500.
    EXPECT_EQ(l.gridHeight, 3940);

    // Too narrow: the grid keeps its width; no room left over: the columns keep theirs.
    CompareLayoutInput narrow = in;
    narrow.clientWidth = 500;
    // The grid's present width is an input, because it is the result when the window is too narrow
    // to compute a new one.
    narrow.gridWidth = 2400;
    l = LayOutCompareWindow(narrow);
    EXPECT_EQ(l.gridWidth, 2400);
    // All five widths come back unchanged, the 50s of the last three columns included.
    EXPECT_EQ(l.columnWidths, in.columnWidths);
}

} // namespace
} // namespace qm
