// The workbench window driven through its widgets: what the " Load/Store " tab shows for an
// owner that is not connected, the include boxes as the operator clicks them, the two editor
// windows, Help, and the close box with work unsaved.
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/CalibrationForm.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "windows/DataWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;

namespace {

constexpr int kSlot = 4;

// Opens the workbench on a window record that has a calibration but no connection. The record
// lives outside the fixture, so TearDown has to close the form, remove the editor windows and
// clear the record, in that order.
class CalMasterFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        InstallCalibrationFileAccess();
        ResetLink(kSlot);
        WindowRecord& rec = WindowRecords(kSlot);
        ASSERT_TRUE(rec.calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        // The record's instrument type is taken from the file, so that it agrees with the
        // calibration the form is loaded on.
        rec.InstType = rec.calibration().DeviceType;
        rec.CalLoaded = 1;
        rec.Connected = 0;
        form = new CalMasterForm;
        ASSERT_TRUE(form->loadOn(kSlot));
    }
    void TearDown() override
    {
        if (form) {
            // Marks the work as saved, so that closing does not ask about unsaved changes when no
            // answer is queued.
            form->workbench().RevisedCalSaved = true;
            form->close();
            delete form.data();
        }
        // The editors are windows of their own, so they are looked for among the top-level
        // widgets. One left over could be found by its title in a later test. The list is a copy,
        // so deleting does not disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<CalibrationForm*>(w))
                delete w;
        ResetLink(kSlot);
        WindowRecords(kSlot).Cal.reset();
    }

    // Finds an editor as the operator would, by its caption, and passes over closed ones because
    // they are hidden. Returns null if none is open.
    CalibrationForm* editorTitled(const QString& title)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<CalibrationForm*>(w); f && f->isVisible() && f->windowTitle() == title)
                return f;
        return nullptr;
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    QPointer<CalMasterForm> form;
};

TEST_F(CalMasterFormTest, ANotConnectedOwnerGetsTheLoadStoreTabWithoutTheInstrumentButtons)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Brillon-6 Calibration"));
    // The procedures' tabs are there; those that measure with the instrument are hidden while the
    // owner is not connected, and the Mu tab, which also loads saved runs, is shown.
    int visible = 0;
    // Hidden tabs still count in count() and keep their index, so the visible ones have to be
    // counted one by one.
    for (int i = 0; i < form->SSTab->count(); ++i)
        visible += form->SSTab->isTabVisible(i) ? 1 : 0;
    ASSERT_EQ(visible, 2);
    EXPECT_EQ(form->SSTab->tabText(0), QStringLiteral(" Load/Store "));
    EXPECT_EQ(form->SSTab->tabText(1), QStringLiteral(" Mu "));
    EXPECT_FALSE(form->GetInstCalButton->isEnabled());
    EXPECT_FALSE(form->ToInstButton->isEnabled());
    EXPECT_TRUE(form->FileFromButton->isEnabled());
    EXPECT_EQ(form->SourceFileLabel->text(), QStringLiteral("File \"sim-brillon6.cal\""));
    EXPECT_EQ(form->DestFileLabel->text(), QStringLiteral("Not saved"));
    for (QCheckBox* box : form->IncludeChecks) {
        EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }
    // The form is not shown in this test, so isVisible() would be false whatever the note's state.
    // isVisibleTo asks whether it would appear once the form does.
    EXPECT_FALSE(form->GainNote->isVisibleTo(form));
}

// Gains cannot be merged without offsets: with gains alone the box is disabled, its text carries a
// star and the note appears. Once the offsets are collected too, both are merged and checked.
TEST_F(CalMasterFormTest, TheBoxesFollowTheDataAndAClickUnmergesAtOnce)
{
    CalWorkbench& wb = form->workbench();
    wb.NewCal().Copy(wb.BaselineCal());
    wb.MeasuredChannels() = MergeChannels{}; // every channel measured
    // The new calibration is otherwise a copy of the baseline, so this one offset shows whether
    // the offsets have been merged into the revised calibration.
    wb.NewCal().setDarkOffset(1, 2, 999);
    wb.GainDataCollected = true;
    // Setting the collected flag does not move the boxes by itself; this call brings them and the
    // merge up to date, so it follows each change of a flag.
    wb.MarkGainDataState();
    EXPECT_EQ(form->GainCheck->text(), QStringLiteral("Gains*"));
    EXPECT_FALSE(form->GainCheck->isEnabled());
    EXPECT_TRUE(form->GainNote->isVisibleTo(form));

    wb.OffsetDataCollected = true;
    wb.MarkGainDataState();
    EXPECT_TRUE(form->OffsetCheck->isChecked());
    EXPECT_TRUE(form->GainCheck->isChecked());
    EXPECT_EQ(form->GainCheck->text(), QStringLiteral("Gains"));
    EXPECT_EQ(wb.RevisedCal().DarkOffset(1, 2), 999);

    // Clicks near the left edge, on the box itself. The default is the widget's centre, which can
    // lie beyond the text, where a check box does not react.
    QTest::mouseClick(form->OffsetCheck, Qt::LeftButton, {}, QPoint(4, form->OffsetCheck->height() / 2));
    EXPECT_FALSE(form->OffsetCheck->isChecked());
    // Unchecking puts the baseline's value back in place of 999 at once, without asking.
    EXPECT_EQ(wb.RevisedCal().DarkOffset(1, 2), wb.BaselineCal().DarkOffset(1, 2));
    EXPECT_TRUE(ui.questions().isEmpty());
}

// Both editors are the same kind of window. The baseline one has no padlock, OK or Save, while the
// revised one has them but cannot be pointed at another file.
TEST_F(CalMasterFormTest, TheEditorsOpenWithTheirCaptionsAndOnlyTheRevisedOneEdits)
{
    form->ShowSourceButton->click();
    CalibrationForm* baseline = editorTitled(QStringLiteral("Baseline Calibration"));
    ASSERT_TRUE(baseline);
    EXPECT_FALSE(baseline->EditCheck->isVisibleTo(baseline));
    EXPECT_FALSE(baseline->OK_Button->isVisibleTo(baseline));
    EXPECT_FALSE(baseline->SaveButton->isVisibleTo(baseline));
    EXPECT_FALSE(baseline->isModal());

    form->ShowOutCalButton->click();
    CalibrationForm* revised = editorTitled(QStringLiteral("Revised Calibration"));
    ASSERT_TRUE(revised);
    EXPECT_TRUE(revised->EditCheck->isVisibleTo(revised));
    EXPECT_TRUE(revised->OK_Button->isVisibleTo(revised));
    EXPECT_FALSE(revised->SelectFileButton->isVisibleTo(revised));
    EXPECT_TRUE(form->workbench().RevisedCal().Editing);

    // Closing the workbench closes both.
    form->CloseButton->click();
    // The pointers are used after the close, so this relies on the editors being hidden and not
    // deleted when the workbench closes.
    EXPECT_FALSE(baseline->isVisible());
    EXPECT_FALSE(revised->isVisible());
    // Closing has to release the revised calibration too, or it would stay marked as being edited.
    EXPECT_FALSE(form->workbench().RevisedCal().Editing);
}

// The typed value is only in the editor's box and has not been committed, yet closing the
// workbench must count it as unsaved work.
TEST_F(CalMasterFormTest, TypedButUncommittedEditsAreAskedAboutWhenTheCloseBoxIsClicked)
{
    form->show();
    form->ShowOutCalButton->click();
    CalibrationForm* revised = editorTitled(QStringLiteral("Revised Calibration"));
    ASSERT_TRUE(revised);
    QTest::mouseClick(revised->EditCheck, Qt::LeftButton);
    QLineEdit* mu = revised->box(CalField::Mu);
    ASSERT_TRUE(mu->isEnabled() && !mu->isReadOnly());
    // Selects the old text so that the typing replaces it instead of adding to it.
    mu->selectAll();
    QTest::keyClicks(mu, QStringLiteral("0.5"));

    // The refusal must leave the workbench open and loaded, so the second close below starts from
    // the same state and is answered with discard.
    ui.queueAnswer(-1); // No
    form->close();
    EXPECT_EQ(ui.questions(), QStringList{CalWorkbench::kUnsavedQuestion});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->workbench().loaded());

    ui.queueAnswer(1); // discard
    form->close();
    EXPECT_FALSE(form->workbench().loaded());
}

TEST_F(CalMasterFormTest, HelpOpensTheLoadStorePage)
{
    form->AboutButton->click();
    // Help either opens the page or reports that it could not, depending on whether the page is
    // found. Exactly one of the two must happen, and the page's name stands in the event's text
    // either way.
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::Shell) + ui.errors().size(), 1);
    const QString target = ui.events().back().text;
    EXPECT_TRUE(target.contains(QLatin1String("aboutLoadStore.htm"))) << target.toStdString();
}

} // namespace
