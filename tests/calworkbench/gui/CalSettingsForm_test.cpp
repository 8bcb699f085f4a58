// "Calibration Settings" driven as the operator drives it: what it shows on a first start and
// where, Restore Defaults then Cancel, typing and OK (also by Enter), and a refused value that
// keeps the dialog open on its box with nothing stored.
#include "NamedChild.h"
#include "TempSettings.h"
#include "calworkbench/analysis/CalSettings.h"
#include "calworkbench/gui/CalSettingsForm.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::Named;

namespace {

// Shared ground for the tests: a temporary settings store, scripted answers in place of message
// windows, a fixed locale, and the settings object handed to the form. The tests look at that
// object and the store separately, because OK has to change both and Cancel or a refusal neither.
class CalSettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale is process-wide, so the old one is kept here and put back in
        // TearDown; otherwise tests run later would inherit this one. With US English fixed, the
        // expected texts such as "0.001" have a decimal point whatever machine runs them.
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ui_.install();
        RecallCalSettings(settings_);
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    // A box's whole text replaced by typing, as the operator does after tabbing into it.
    static void typeInto(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        // Without the selection the keys would be added to the old text: 12 typed into a box
        // holding 15 would leave both numbers in it.
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    // One key stands for the whole store. It belongs to the optimum high signal, which the refusal
    // test changes to a valid 24000, so a partial save of the good boxes would show up here.
    static bool storeIsEmpty() { return !HasSetting(QStringLiteral("Cal"), QStringLiteral("GainOptSignal")); }

    // Declared first, so it is built before the other members and destroyed after them, and is in
    // place when SetUp recalls the settings.
    test::TempSettings store_;
    ScriptedInteraction ui_;
    QLocale saved_;
    // The form edits this object in place: after OK the tests read the new values from here.
    CalSettings settings_;
};

// Nothing has been saved when the form opens, so the texts in the table are the defaults that
// recalling from an empty store gives.
TEST_F(CalSettingsFormTest, FirstStartShowsTheDefaultsInThreeFramesTopToBottom)
{
    CalSettingsForm form(settings_);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Calibration Settings"));

    // The order of the rows is itself checked, so a new setting must be entered at its place on
    // the screen.
    struct Row {
        const char* frame;
        const char* box;
        const char* text;
        const char* caption;
        const char* unit;
    };
    // Top to bottom as the operator reads them.
    const Row rows[] = {
        {"MuFrame", "MuFirstValidRangeText", "2.5", "First Valid Range:", "cm"},
        {"MuFrame", "MuMinTotalRangeText", "15", "Minimum Total Range:", "cm"},
        {"MuFrame", "MuMaxTailSlopeText", "0.001", "Maximum Tail Slope:", "per cm"},
        {"GainFrame", "GainSaturationText", "30000", "Saturation Threshold:", "counts"},
        {"GainFrame", "GainOptimumHighText", "25000", "Optimum High Signal:", "counts"},
        {"GainFrame", "GainMinHighText", "10000", "Minimum High Signal:", "counts"},
        {"GainFrame", "GainMinHigh2Text", "6000", "Minimum High Signal (gain 2):", "counts"},
        {"GainFrame", "GainMaxUncertaintyText", "0.002", "Maximum uncertainty:", "per count"},
        {"OffsetFrame", "OffsetMaxUncertText", "2.5", "Maximum uncertainty:", "counts"},
    };
    // Lower than any position inside the form, so the first row passes even at y = 0.
    int lastY = -1;
    for (const Row& r : rows) {
        // The box is looked up under its frame, not under the form, so the row also states which
        // frame holds it.
        auto* frame = Named<QGroupBox>(form, r.frame);
        auto* box = Named<QLineEdit>(*frame, r.box);
        EXPECT_EQ(box->text(), QLatin1String(r.text)) << r.box;
        // Measured from the form because the boxes have different parents; positions relative to a
        // frame would start again in the next one and the comparison between frames would mean
        // nothing.
        const int y = box->mapTo(&form, QPoint(0, 0)).y();
        EXPECT_GT(y, lastY) << r.box;
        lastY = y;
        // The caption is the box's buddy and the unit stands on the same row.
        bool captioned = false;
        bool unitShown = false;
        for (QLabel* label : frame->findChildren<QLabel*>()) {
            // The label's vertical middle must fall strictly inside the box's height. For a box
            // from y = 100 with height 24, a middle at 112 is on the row and one at 124 is not.
            const int ly = label->mapTo(&form, QPoint(0, label->height() / 2)).y();
            const bool sameRow = ly > y && ly < y + box->height();
            // Texts alone do not identify a row: "counts" is the unit of four Gain rows. The row
            // test settles which one is meant, and the |= keeps a match found on an earlier label.
            captioned |= label->buddy() == box && label->text() == QLatin1String(r.caption) && sameRow;
            unitShown |= label->text() == QLatin1String(r.unit) && sameRow;
        }
        EXPECT_TRUE(captioned) << r.box;
        EXPECT_TRUE(unitShown) << r.box;
    }
    EXPECT_EQ(Named<QGroupBox>(form, "MuFrame")->title(), QStringLiteral("Mu"));
    EXPECT_EQ(Named<QGroupBox>(form, "GainFrame")->title(), QStringLiteral("Gain"));
    EXPECT_EQ(Named<QGroupBox>(form, "OffsetFrame")->title(), QStringLiteral("Offset"));
    EXPECT_EQ(form.DefaultsButton->text(), QStringLiteral("Restore Defaults"));
    EXPECT_EQ(form.Cancel_Button->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(form.OKButton->text(), QStringLiteral("OK"));
}

TEST_F(CalSettingsFormTest, RestoreDefaultsThenCancelChangesNothing)
{
    // A value that differs from the default 25000, so that Restore Defaults has something visible
    // to change. It is saved as well, so memory and store agree before the form opens.
    settings_.set(CalSetting::GainOptSignal, 22000.0f);
    SaveCalSettings(settings_);
    const CalSettings before = settings_;
    CalSettingsForm form(settings_);
    form.show();
    auto* opt = Named<QLineEdit>(form, "GainOptimumHighText");
    EXPECT_EQ(opt->text(), QStringLiteral("22000"));
    // A typed value that was never committed: Restore Defaults must replace it too, giving 15 and
    // not 12.
    typeInto(Named<QLineEdit>(form, "MuMinTotalRangeText"), QStringLiteral("12"));
    QTest::mouseClick(form.DefaultsButton, Qt::LeftButton);
    EXPECT_EQ(opt->text(), QStringLiteral("25000"));
    EXPECT_EQ(Named<QLineEdit>(form, "MuMinTotalRangeText")->text(), QStringLiteral("15"));
    QTest::mouseClick(form.Cancel_Button, Qt::LeftButton);
    // Rejected is also what result() returns before a dialog is closed, so it is the visibility
    // check below that shows Cancel closed the form.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(settings_, before);
    // A fresh object filled from the store, so this checks what was saved and not what is in
    // memory.
    CalSettings stored;
    RecallCalSettings(stored);
    EXPECT_EQ(stored, before);
}

TEST_F(CalSettingsFormTest, TypedValuesAreKeptByOkAndByEnter)
{
    for (const bool byEnter : {false, true}) {
        // Back to the defaults for the second pass; otherwise the values kept by the OK pass would
        // still be in the object when Enter is tried.
        settings_ = DefaultCalSettings();
        CalSettingsForm form(settings_);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        typeInto(Named<QLineEdit>(form, "GainMaxUncertaintyText"), QStringLiteral("0.003"));
        auto* slope = Named<QLineEdit>(form, "MuMaxTailSlopeText");
        typeInto(slope, QStringLiteral("0.0005"));
        // Return goes to the box just typed in, not to the button, so the key has to lead from an
        // edit box to OK.
        if (byEnter)
            QTest::keyClick(slope, Qt::Key_Return);
        else
            QTest::mouseClick(form.OKButton, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted) << byEnter;
        EXPECT_FALSE(form.isVisible());
        // Compared with float literals: 0.003f and the double 0.003 are different numbers, so
        // dropping the f would make the comparison fail.
        EXPECT_EQ(settings_.GainMaxUncertainty(), 0.003f);
        EXPECT_EQ(settings_.MuMaxTailSlope(), 0.0005f);
        CalSettings stored;
        RecallCalSettings(stored);
        EXPECT_EQ(stored, settings_);
        EXPECT_TRUE(ui_.errors().isEmpty());
    }
}

TEST_F(CalSettingsFormTest, ARefusedValueKeepsTheDialogOpenOnItsBoxAndStoresNothing)
{
    CalSettingsForm form(settings_);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A valid change made before the bad one. It must not be stored on its own when another box is
    // refused.
    typeInto(Named<QLineEdit>(form, "GainOptimumHighText"), QStringLiteral("24000"));
    auto* saturation = Named<QLineEdit>(form, "GainSaturationText");
    typeInto(saturation, QStringLiteral("abc"));
    // Focus leaves the box first, so the later hasFocus() check passes only if the refusal brings
    // it back.
    form.OKButton->setFocus();
    QTest::mouseClick(form.OKButton, Qt::LeftButton);

    EXPECT_EQ(ui_.errors(), QStringList{QStringLiteral(
                                "The Gain setting \"Saturation Threshold\" (counts) must be a number greater than 0.")});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(saturation->hasFocus());
    // The refused text stays and is selected, so typing replaces it. The correction below relies
    // on that: it types 31000 without selecting anything first.
    EXPECT_EQ(saturation->selectedText(), QStringLiteral("abc"));
    EXPECT_EQ(settings_, DefaultCalSettings());
    EXPECT_TRUE(storeIsEmpty());

    // Mended, the same OK goes through with both changes.
    QTest::keyClicks(saturation, QStringLiteral("31000"));
    QTest::mouseClick(form.OKButton, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(settings_.GainSaturationThreshold(), 31000.0f);
    // The 24000 typed before the refusal was still in its box, and the second OK takes it along.
    EXPECT_EQ(settings_.GainOptSignal(), 24000.0f);
    EXPECT_FALSE(storeIsEmpty());
}

} // namespace
