// "Vizor Settings" as the operator meets it: its controls and what each choice enables, the
// inherent-contrast limits with their beep, "Today" and "Now" on a clock of the test's own,
// "Calculate", the window lists with "Open..." last, and the state kept from one opening to the
// next.
#include "NamedChild.h"
#include "TempSettings.h"
#include "calibration/ProcessingParams.h"
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"
#include "windows/VizorSettings.h"
#include "windows/gui/VizorParamsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Entries come back in list order, so comparing the result with a QStringList checks order as well
// as content. A combo box without entries gives an empty list.
QStringList itemsOf(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Replaces the box's text the way a keyboard would: focus, select everything, then one key press
// per character, the first of which overwrites the selection. Unlike setText, this passes through
// the line edit's own key handling. The box must be enabled, since a disabled widget ignores key
// events, and an empty text leaves the old content in place.
void typeInto(QLineEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    for (QChar c : text) {
        // The key code can stay 0 because QLineEdit inserts the text carried by the event.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
}

// Replaces the process-wide preferences and the dialog's host hooks for one test, then puts them
// back. The hooks capture this fixture, so they must not outlive it, and the dialog has to be gone
// before they are reset.
class VizorParamsFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        savedPrefs = VizorPrefs;
        // In this record 0.02 is CThreshold, 0.2 is InherentC, true is Vertical and 2.7 is X. The
        // tests below compare against these numbers.
        VizorPrefs = VizorPrefsType{0.02f, 0.2f, true, 2.7f};
        VizorSettingsHost& host = vizorSettingsHost();
        // The captions are read at each call, so a test can change the member while the dialog is
        // open and see the lists follow.
        host.openWindowCaptions = [this] { return captions; };
        host.openFile = [this] { ++filesOpened; };
        // A fixed clock with a one-digit day, month and hour shows whether zeros are padded, and
        // the 42 seconds show whether they are cut or rounded.
        host.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 42)); };
        host.beep = [this] { ++beeps; };
    }
    void TearDown() override
    {
        if (VizorParamsForm* f = OpenVizorParamsForm())
            f->close();
        // Without a running event loop a deferred delete stays queued. Sending it here destroys
        // the dialog while the hooks it may use are still in place.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetVizorSettingsHost();
        VizorPrefs = savedPrefs;
        setInteraction(nullptr);
    }

    // The program's dialog, opened modeless, shown and active.
    VizorParamsForm* open()
    {
        // The second argument asks for a modeless dialog, so the call returns at once and the test
        // can work the controls.
        ShowVizorParamsForm(nullptr, false);
        VizorParamsForm* f = OpenVizorParamsForm();
        if (f) {
            // Focus changes reach the boxes only in an active window, and the limit check and text
            // selection depend on them. A timeout is recorded as a failure but the form is still
            // returned; a null form is left to the caller's ASSERT.
            EXPECT_TRUE(QTest::qWaitForWindowActive(f, 2000));
        }
        return f;
    }
    // "Close", and the dialog gone.
    void closeWithButton(VizorParamsForm* f)
    {
        // After this helper the form is deleted, so the caller's pointer must not be used again.
        f->Cancel_Button->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TempSettings settings;
    ScriptedInteraction ui;
    VizorPrefsType savedPrefs;
    QStringList captions;
    int filesOpened = 0;
    int beeps = 0;
};

TEST_F(VizorParamsFormTest, ItOpensWithItsCaptionsAndTheProgramsValues)
{
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Vizor Settings"));
    EXPECT_FALSE(f->isModal());
    EXPECT_EQ(f->aFrame->title(), QStringLiteral("Absorption (a)"));
    EXPECT_EQ(f->cFrame->title(), QStringLiteral("Beam Attenuation (c)"));
    EXPECT_EQ(f->KLFrame->title(), QStringLiteral("Radiance Attenuation (KL)"));
    EXPECT_EQ(f->SunZenithFrame->title(), QStringLiteral("Sun Zenith Angle"));
    EXPECT_EQ(f->LineOfSightFrame->title(), QStringLiteral("Line of sight orientation"));
    // The doubled ampersand shows as one.
    EXPECT_EQ(f->KLOption[2]->text(), QStringLiteral("From a && c"));
    EXPECT_EQ(f->OKButton->text(), QStringLiteral("Calculate"));
    EXPECT_EQ(f->Cancel_Button->text(), QStringLiteral("Close"));
    EXPECT_TRUE(f->OKButton->isEnabled()); // the tables are never read, so never missing

    // The stored singles in their shortest form, not the digits of their binary values.
    EXPECT_EQ(f->InherentContrastBox->text(), NumberToText(0.2));
    // Widened to double, 0.02f is about 0.01999999955, so a box filled from the widened value
    // would not match the text of 0.02.
    EXPECT_EQ(f->ContrastThresholdBox->text(), NumberToText(0.02));
    // From here to the zenith angle the values do not come from the record set in SetUp; they are
    // the dialog's own starting values.
    EXPECT_EQ(f->aText->text(), NumberToText(0.1));
    EXPECT_EQ(f->cText->text(), NumberToText(0.17));
    EXPECT_EQ(f->KLText->text(), NumberToText(0.15));
    EXPECT_EQ(f->KLMultiplierText->text(), NumberToText(1));
    EXPECT_EQ(f->KLGammaText->text(), NumberToText(0.8));
    EXPECT_EQ(f->SunZenithText->text(), NumberToText(45));
    // Index 0 is the starting choice in every group. For VerticalOption it follows from Vertical
    // being true in the record.
    for (QRadioButton* b : {f->aOption[0], f->cOption[0], f->KLOption[0], f->SunZenithOption[0], f->VerticalOption[0]})
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    // With no data window open each list holds only "Open...", and nothing is chosen.
    for (QComboBox* combo : {f->aWindowCombo, f->cWindowCombo, f->KLWindowCombo}) {
        EXPECT_EQ(itemsOf(combo), QStringList{QStringLiteral("Open...")});
        EXPECT_EQ(combo->currentIndex(), -1);
    }
}

// Each choice enables the boxes that belong to it and no others.
TEST_F(VizorParamsFormTest, EachChoiceEnablesItsOwnBoxes)
{
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    // One click and the widgets whose enabled state is checked after it. An empty list checks
    // nothing for that side.
    struct Case {
        QRadioButton* chosen;
        std::vector<QWidget*> enabled, disabled;
    };
    // The rows run in order on one dialog, each starting from the state the previous one left.
    // Option 0 is already checked at opening, so each group's other option comes first; otherwise
    // the click on option 0 would change nothing and prove nothing.
    const Case cases[] = {
        {f->aOption[1], {f->aWindowCombo}, {f->aText}},
        {f->aOption[0], {f->aText}, {f->aWindowCombo}},
        {f->cOption[1], {f->cWindowCombo}, {f->cText}},
        {f->cOption[0], {f->cText}, {f->cWindowCombo}},
        {f->KLOption[1], {f->KLWindowCombo, f->KLMultiplierText}, {f->KLText, f->KLGammaText}},
        {f->KLOption[2], {f->KLGammaText}, {f->KLText, f->KLWindowCombo, f->KLMultiplierText}},
        {f->KLOption[0], {f->KLText}, {f->KLWindowCombo, f->KLMultiplierText, f->KLGammaText}},
        {f->SunZenithOption[1],
         {f->DateText, f->TodayButton, f->TimeText, f->NowButton, f->LatitudeText[0], f->LatitudeText[1],
          f->LatitudeCombo, f->LongitudeText[0], f->LongitudeText[1], f->LongitudeCombo},
         {f->SunZenithText}},
        {f->SunZenithOption[0], {f->SunZenithText}, {f->DateText, f->NowButton, f->LongitudeCombo}},
        {f->VerticalOption[1], {f->LookAngleCheck[0], f->LookAngleCheck[1], f->LookAngleCheck[2]}, {}},
        {f->VerticalOption[0], {}, {f->LookAngleCheck[0], f->LookAngleCheck[1], f->LookAngleCheck[2]}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.chosen->text().toStdString() + " of " + k.chosen->objectName().toStdString());
        // click() goes through the same signals as the operator's mouse, whereas setChecked would
        // not emit clicked.
        k.chosen->click();
        for (QWidget* w : k.enabled)
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        for (QWidget* w : k.disabled)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
}

TEST_F(VizorParamsFormTest, TheInherentContrastIsHeldWithinMinusOneAndOneWhenLeft)
{
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    struct Case {
        const char* typed;
        QString left;
        int beeps;
    };
    // 1.5 and -3 are pulled to the nearer limit with one beep each. -1 lies exactly on the limit
    // and stays, as does 0.5, and text that is no number is left as typed without a beep.
    const Case cases[] = {{"1.5", NumberToText(1), 1}, {"-3", NumberToText(-1), 1}, {"0.5", QStringLiteral("0.5"), 0},
                          {"-1", QStringLiteral("-1"), 0}, {"abc", QStringLiteral("abc"), 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        // The counter runs on through the whole test, so each case starts it again from zero.
        beeps = 0;
        typeInto(f->InherentContrastBox, QString::fromLatin1(k.typed));
        // Nothing is corrected during typing; the limits apply when the focus moves on.
        EXPECT_EQ(f->InherentContrastBox->text(), QString::fromLatin1(k.typed));
        f->ContrastThresholdBox->setFocus(); // leaving the box
        EXPECT_EQ(f->InherentContrastBox->text(), k.left);
        EXPECT_EQ(beeps, k.beeps);
        // Entering a box selects its text, so that typing replaces it.
        QCoreApplication::processEvents();
        // The threshold box is not empty, so a missing selection would give an empty string and
        // fail here.
        EXPECT_EQ(f->ContrastThresholdBox->selectedText(), f->ContrastThresholdBox->text());
    }
}

TEST_F(VizorParamsFormTest, TodayAndNowWriteTheClocksDateAndTime)
{
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    // "Today" and "Now" are disabled under the other choice, and click() on a disabled button does
    // nothing.
    f->SunZenithOption[1]->click();
    f->TodayButton->click();
    f->NowButton->click();
    // The date is day, month and two-digit year; the time is hour and minute. Rounding 09:07:42
    // would have given 0908.
    EXPECT_EQ(f->DateText->text(), QStringLiteral("050324"));
    EXPECT_EQ(f->TimeText->text(), QStringLiteral("0907"));
}

TEST_F(VizorParamsFormTest, CalculateStoresTheContrastsAndTheLineOfSightAndStaysOpen)
{
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    f->VerticalOption[1]->click();
    typeInto(f->InherentContrastBox, QStringLiteral("-0.4"));
    typeInto(f->ContrastThresholdBox, QStringLiteral("0.05"));
    f->OKButton->click();
    // VerticalOption[1] stands for Vertical being false, VerticalOption[0] for true, as the second
    // "Calculate" below confirms.
    EXPECT_FALSE(VizorPrefs.Vertical);
    EXPECT_FLOAT_EQ(VizorPrefs.InherentC, -0.4f);
    EXPECT_FLOAT_EQ(VizorPrefs.CThreshold, 0.05f);
    // X is not entered in this test, so storing the other fields must leave it alone.
    EXPECT_FLOAT_EQ(VizorPrefs.X, 2.7f);
    EXPECT_TRUE(f->isVisible());

    f->VerticalOption[0]->click();
    f->OKButton->click();
    EXPECT_TRUE(VizorPrefs.Vertical);

    // "Close" stores nothing more in the record.
    typeInto(f->ContrastThresholdBox, QStringLiteral("0.5"));
    closeWithButton(f);
    EXPECT_FLOAT_EQ(VizorPrefs.CThreshold, 0.05f);
    EXPECT_EQ(OpenVizorParamsForm(), nullptr);
}

TEST_F(VizorParamsFormTest, ReopeningShowsTheLastStateNotTheDefaults)
{
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    // Each choice is made before typing into a box that depends on it: KLGammaText takes keys only
    // under KLOption[2], and LatitudeText only under SunZenithOption[1].
    f->aOption[1]->click();
    typeInto(f->cText, QStringLiteral("0.3"));
    f->KLOption[2]->click();
    typeInto(f->KLGammaText, QStringLiteral("0.6"));
    f->SunZenithOption[1]->click();
    f->TodayButton->click();
    f->LatitudeCombo->setCurrentIndex(1);
    typeInto(f->LatitudeText[1], QStringLiteral("30"));
    f->VerticalOption[1]->click();
    f->LookAngleCheck[2]->click();
    typeInto(f->InherentContrastBox, QStringLiteral("0.7"));
    closeWithButton(f);

    // The first form was destroyed, so whatever shows now comes from the kept state and not from
    // surviving widgets.
    f = open();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->aOption[1]->isChecked());
    // Restoring the checked option is not enough; the enabled boxes have to follow it too.
    EXPECT_TRUE(f->aWindowCombo->isEnabled());
    EXPECT_FALSE(f->aText->isEnabled());
    EXPECT_EQ(f->cText->text(), QStringLiteral("0.3"));
    EXPECT_TRUE(f->KLOption[2]->isChecked());
    EXPECT_EQ(f->KLGammaText->text(), QStringLiteral("0.6"));
    EXPECT_TRUE(f->SunZenithOption[1]->isChecked());
    EXPECT_EQ(f->DateText->text(), QStringLiteral("050324"));
    EXPECT_EQ(f->LatitudeCombo->currentText(), QStringLiteral("S"));
    EXPECT_EQ(f->LatitudeText[1]->text(), QStringLiteral("30"));
    EXPECT_TRUE(f->VerticalOption[1]->isChecked());
    EXPECT_TRUE(f->LookAngleCheck[2]->isChecked());
    EXPECT_TRUE(f->LookAngleCheck[2]->isEnabled());
    EXPECT_FALSE(f->LookAngleCheck[0]->isChecked());
    // The box shows what was left in it, not the stored parameter ("Calculate" was not pressed).
    EXPECT_EQ(f->InherentContrastBox->text(), QStringLiteral("0.7"));
    EXPECT_FLOAT_EQ(VizorPrefs.InherentC, 0.2f);
    // The lists start without a choice again.
    EXPECT_EQ(f->aWindowCombo->currentIndex(), -1);
}

TEST_F(VizorParamsFormTest, TheWindowListsFollowTheOpenWindowsAndOpenRunsFileOpen)
{
    captions = {QStringLiteral("cast1 (dat) - Quillmark"), QStringLiteral("Com 3 - Quillmark")};
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    const QStringList both{captions[0], captions[1], QStringLiteral("Open...")};
    for (QComboBox* combo : {f->aWindowCombo, f->cWindowCombo, f->KLWindowCombo})
        EXPECT_EQ(itemsOf(combo), both);

    // A window closed and another opened: the lists follow when the dialog is active again.
    f->cOption[1]->click();
    f->cWindowCombo->setCurrentIndex(1);
    // The chosen window moves from index 1 to index 0. Keeping the index would select cast2, so
    // the choice has to be found again by its caption.
    captions = {QStringLiteral("Com 3 - Quillmark"), QStringLiteral("cast2 (raw) - Quillmark")};
    // The activation is sent by hand, which refreshes the lists without a second window to switch
    // from.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(f, &activate);
    EXPECT_EQ(itemsOf(f->cWindowCombo), (QStringList{captions[0], captions[1], QStringLiteral("Open...")}));
    EXPECT_EQ(f->cWindowCombo->currentText(), captions[0]); // the window chosen stays chosen

    // "Open..." runs the active window's File > Open; a window chosen runs nothing.
    Q_EMIT f->aWindowCombo->activated(0);
    // Qt emits activated for a user's choice and not for setCurrentIndex, hence the direct emit.
    // Index 0 is a window's caption, so no file is opened.
    EXPECT_EQ(filesOpened, 0);
    for (QComboBox* combo : {f->aWindowCombo, f->cWindowCombo, f->KLWindowCombo})
        Q_EMIT combo->activated(combo->count() - 1);
    EXPECT_EQ(filesOpened, 3);
}

// Every control shows whole, whatever the scale of the screen (the 200% run is its own test).
TEST_F(VizorParamsFormTest, NothingIsClipped)
{
    VizorParamsForm* f = open();
    ASSERT_TRUE(f);
    f->SunZenithOption[1]->click();
    f->VerticalOption[1]->click();
    // Pending layout work has to be done before sizes and positions are read.
    QApplication::processEvents();
    for (QWidget* child : f->findChildren<QWidget*>()) {
        // A combo box's own parts are laid out by the combo box.
        if (!child->isVisible() || qobject_cast<QComboBox*>(child->parentWidget())
            || child->inherits("QComboBoxPrivateContainer"))
            continue;
        SCOPED_TRACE(child->objectName().toStdString() + " " + child->metaObject()->className());
        // A widget without a size hint of its own reports -1 here and passes.
        EXPECT_GE(child->width(), child->minimumSizeHint().width());
        EXPECT_GE(child->height(), child->minimumSizeHint().height());
        // mapTo carries the position up through the group boxes, so nested controls are measured
        // against the dialog itself.
        EXPECT_TRUE(f->rect().contains(QRect(child->mapTo(f, QPoint(0, 0)), child->size())));
    }
}

} // namespace
} // namespace qm::test
