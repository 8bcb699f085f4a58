// The graph-properties dialog on the offscreen platform, driven through its controls: what it
// shows when it opens on a data window's chart, a hidden chart and a spectrum chart, typing and
// Apply, OK and Close, the remembered tab, the colour buttons and the defaults buttons.
#include "FakeGraphWindow.h"
#include "NamedChild.h"
#include "TempSettings.h"
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogTestSupport.h"
#include "plotting/GraphDefaults.h"
#include "plotting/gui/GraphPropertiesForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Each test builds a GraphPropertiesForm over a ChartModel, acts on its widgets and then checks
// three places for the result: the model, the calls and colours recorded by the fake window, and
// the stored settings. The fixture supplies a data window in slot 2, a settings store and scripted
// answers for the colour choice and error messages. Order matters throughout: window state and
// settings are put in place before the form that reads them is built, and a colour answer is
// queued before the click that asks for it.
const QString kSection = QStringLiteral("GraphDefaults");

// Enters a box as the operator does (its text is selected on entry) and types over it.
void typeInto(QLineEdit* box, const QString& text)
{
    // The focus event is sent straight to the box, so entry does not depend on the window system
    // making the dialog active.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(box, &in);
    // Runs whatever the box queued on entry. The first key replaces the old text only if the
    // selection is in place by then; otherwise typing 5 over 0.02 would leave a mixture of both.
    QApplication::processEvents();
    QTest::keyClicks(box, text);
}

class GraphPropertiesFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before any form exists, so that colour choices and error messages go to the script
        // and no real dialog waits for an operator.
        ui.install();
        // A Merlin window in time mode with attenuation in group 2.
        w.type = TypeMerlin;
        w.layOut(3, 3);
        w.slotNumber = 2;
        ChartModel& c = w.model;
        // The three axes get different maxima (0.02, 2 and 60), so a box filled from the wrong
        // axis shows a wrong number.
        c.setAxisMax(ChartAxisId::Y, 0.02);
        c.setAxisMin(ChartAxisId::Y, 0);
        c.setAxisMax(ChartAxisId::Y2, 2);
        c.setAxisMin(ChartAxisId::Y2, 0);
        c.setAxisMax(ChartAxisId::X, 60);
        c.setAxisMin(ChartAxisId::X, 0);
        c.setAxisGrid(ChartAxisId::X, kLineDashed, 0x808080);
        // The automatic minimum is left alone. Later tests count on it being off at opening, where
        // a single click turns it on.
        c.plot.AutoDataMax = true;
    }
    // Declared first, so it is built before the other members and destroyed after them. A form
    // made in a test body is gone before any of the three, so its window and model outlive it.
    test::TempSettings settings;
    ScriptedInteraction ui;
    test::FakeGraphWindow w;
};

TEST_F(GraphPropertiesFormTest, ItsControlsCarryTheirCaptionsAndTips)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Graph Properties"));
    EXPECT_EQ(d.objectName(), QStringLiteral("GraphPropertiesForm"));
    // The fatal form stops the test here if a tab is absent; the loop further down calls widget(i
    // - 1) and uses the result without a null check.
    ASSERT_EQ(d.SSTab->count(), 3);
    EXPECT_EQ(d.SSTab->tabText(0), QStringLiteral("Graph && Grid"));  // shown as "Graph & Grid"
    EXPECT_EQ(d.SSTab->tabText(1), QStringLiteral("Data Markers"));
    EXPECT_EQ(d.SSTab->tabText(2), QStringLiteral("Scales"));
    EXPECT_EQ(d.OKButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(d.Cancel_Button->text(), QStringLiteral("Close"));
    const auto applies = test::NamedList<QPushButton>(d, "ApplyButton");
    const auto saves = test::NamedList<QPushButton>(d, "SaveDefaultsButton");
    const auto recalls = test::NamedList<QPushButton>(d, "RecallDefaultsButton");
    ASSERT_EQ(applies.size(), 4);
    ASSERT_EQ(saves.size(), 4);
    ASSERT_EQ(recalls.size(), 4);
    EXPECT_EQ(saves[0]->text(), QStringLiteral("Save All Defaults"));
    EXPECT_EQ(recalls[0]->text(), QStringLiteral("Recall All Defaults"));
    // Index 0 is the pair for all tabs, and 1 to 3 belong to the tab one lower. ApplyButton[3],
    // for example, sits on tab 2, Scales, which is why later tests select tab i - 1 before
    // clicking button i.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(applies[i]->text(), QStringLiteral("Apply"));
        EXPECT_EQ(saves[i]->text(), QStringLiteral("Save As Defaults"));
        EXPECT_EQ(recalls[i]->text(), QStringLiteral("Recall Defaults"));
        // Each tab carries its own three.
        EXPECT_TRUE(d.SSTab->widget(i - 1)->isAncestorOf(applies[i]));
        EXPECT_TRUE(d.SSTab->widget(i - 1)->isAncestorOf(saves[i]));
    }
    EXPECT_EQ(d.Frame1->title(), QStringLiteral("Grid Style"));
    EXPECT_EQ(d.GridLinesOn_Check->text(), QStringLiteral("Grid On"));
    EXPECT_EQ(d.GridStyleOption[0]->text(), QStringLiteral("Solid"));
    EXPECT_EQ(d.GridStyleOption[1]->text(), QStringLiteral("Dashed"));
    EXPECT_EQ(d.GridStyleOption[2]->text(), QStringLiteral("Dotted"));
    EXPECT_EQ(d.Frame2->title(), QStringLiteral("Colors"));
    EXPECT_EQ(d.ExteriorColor_Button->toolTip(), QStringLiteral("Set Chart Background Color"));
    EXPECT_EQ(d.BackgroundColor_Button->toolTip(), QStringLiteral("Set Chart Background Color"));
    EXPECT_EQ(d.GridColor_Button->toolTip(), QStringLiteral("Set Grid Color"));
    QStringList labels;
    for (QLabel* l : d.findChildren<QLabel*>())
        labels << l->text();
    for (const char* text : {"Graph Exterior", "Graph Interior", "Grid", "Color", "Data On/Off", "Marker Style",
                             "Marker Size", "Line Width", "Auto"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(d.ChannelColor_Button[size_t(i)]->toolTip(), QStringLiteral("Set Data Color"));
        EXPECT_EQ(d.ChannelMarkerOn_Check[size_t(i)]->toolTip(), QStringLiteral("Turn On or Off Data Plotting"));
        QComboBox* combo = d.MarkerStyleCombo[size_t(i)];
        EXPECT_EQ(combo->toolTip(), QStringLiteral("Set Shape of the Data Marker"));
        EXPECT_TRUE(combo->isEditable());
        ASSERT_EQ(combo->count(), 4);
        EXPECT_EQ(combo->itemText(3), QStringLiteral("Cross"));
    }
    EXPECT_EQ(d.Data->title(), QStringLiteral("Scattering"));
    EXPECT_EQ(d.Attenuation->title(), QStringLiteral("Attenuation/Absorption"));
    EXPECT_EQ(d.Depth->title(), QStringLiteral("Depth"));
    EXPECT_EQ(d.Time->title(), QStringLiteral("Time"));
    EXPECT_EQ(d.Visibility->title(), QStringLiteral("Visibility Distance"));
    EXPECT_EQ(d.AutoDataMax->text(), QStringLiteral(" Max"));
    EXPECT_EQ(d.AutoTimeMin->text(), QStringLiteral(" Min"));
    EXPECT_EQ(d.Check1->text(), QStringLiteral(" Max"));
    EXPECT_EQ(d.MetersOption[0]->text(), QStringLiteral("meters"));
    EXPECT_EQ(d.MetersOption[1]->text(), QStringLiteral("feet"));
    EXPECT_EQ(d.Text1->text(), QStringLiteral("100"));
    EXPECT_EQ(d.Text2->text(), QStringLiteral("0"));
    EXPECT_TRUE(d.Depth->isAncestorOf(d.MetersOption[0]));
    // These are looked up by object name, not through the form's members, so renaming an object
    // fails here even when the member keeps its name.
    for (const char* name : {"OKButton", "GridLinesOn_Check", "ExteriorColor_Button", "DataMax", "DataMin2",
                             "AutoDepthMax", "TimeAutoLabel", "ScatteringAutoLabel", "Label2", "Text1", "Check2"})
        EXPECT_NO_THROW(test::Named<QWidget>(d, name)) << name;
}

TEST_F(GraphPropertiesFormTest, OpeningOnADataWindowShowsItsChart)
{
    // Set before the form is built, because its controls are read below without any further
    // refresh. The three channels each show one case: 0 an automatic colour, 1 switched off, 2 a
    // colour of its own.
    w.on[1] = false;
    w.model.plot.AutoColor[0] = true;
    w.buttonColour[2] = 0x00FF00;
    GraphPropertiesForm d(2, &w, w.model, true);
    EXPECT_TRUE(d.GridLinesOn_Check->isChecked());
    EXPECT_TRUE(d.GridStyleOption[1]->isChecked());
    EXPECT_EQ(GraphPropertiesForm::buttonColour(d.GridColor_Button), 0x808080);
    EXPECT_TRUE(d.GridColor_Button->styleSheet().contains(QStringLiteral("#808080")));
    // An automatic colour is shown by the word on the button; a fixed colour has no text, and its
    // value is read back through buttonColour().
    EXPECT_EQ(d.ChannelColor_Button[0]->text(), QStringLiteral("Auto"));
    EXPECT_EQ(d.ChannelColor_Button[2]->text(), QString());
    EXPECT_EQ(GraphPropertiesForm::buttonColour(d.ChannelColor_Button[2]), 0x00FF00);
    EXPECT_TRUE(d.ChannelMarkerOn_Check[0]->isChecked());
    EXPECT_FALSE(d.ChannelMarkerOn_Check[1]->isChecked());
    EXPECT_TRUE(d.AutoDataMax->isChecked());
    EXPECT_FALSE(d.AutoDataMin->isChecked());
    // The expected text is made by NumberToText, so these checks concern which value reaches which
    // box and not how numbers are written.
    EXPECT_EQ(d.DataMax->text(), NumberToText(0.02));
    EXPECT_EQ(d.DataMax2->text(), NumberToText(2));
    EXPECT_EQ(d.TimeMax->text(), NumberToText(60));
    // In time mode the X axis maximum of 60 goes to the time box alone; the depth box holds 100,
    // which is not the axis's value.
    EXPECT_EQ(d.DepthMax->text(), QStringLiteral("100"));
    EXPECT_TRUE(d.MetersOption[0]->isChecked());
    EXPECT_FALSE(d.MetersOption[1]->isChecked());
    // Time mode: the depth boxes are disabled, the time ones enabled.
    EXPECT_FALSE(d.DepthMax->isEnabled());
    EXPECT_FALSE(d.MetersOption[1]->isEnabled());
    EXPECT_TRUE(d.TimeMax->isEnabled());
    EXPECT_TRUE(d.DataMax2->isEnabled());
    for (QPushButton* b : d.ApplyButton)
        EXPECT_TRUE(b->isEnabled());
    // isHidden() is used because this form is never shown: isVisible() would be false for all its
    // widgets, while isHidden() tells whether one was hidden on purpose.
    for (QPushButton* b : d.SaveDefaultsButton)
        EXPECT_FALSE(b->isHidden());
    EXPECT_FALSE(d.DataOnOffLabel->isHidden());
    EXPECT_FALSE(d.ChannelMarkerOn_Check[7]->isHidden());
    // Each marker row names its channel.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(d.ChannelName_Label[i]->text(), w.names[i]) << i;
}

// Minimum and maximum are both typed as 5, a range of no width. Apply keeps the minimum, raises
// the maximum by 0.01 to 5.01, and writes the corrected figure to both the box and the model.
TEST_F(GraphPropertiesFormTest, TypingAndApplyingTheScalesCorrectsAnEmptyRange)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    d.show();
    d.SSTab->setCurrentIndex(2);
    typeInto(d.DataMin, QStringLiteral("5"));
    EXPECT_EQ(d.DataMin->text(), QStringLiteral("5"));  // the old text was selected and replaced
    typeInto(d.DataMax, QStringLiteral("5"));
    // The box opened unchecked, so this one click turns the automatic minimum on. The model learns
    // of it at the Apply that follows.
    QTest::mouseClick(d.AutoDataMin, Qt::LeftButton);
    QTest::mouseClick(d.ApplyButton[3], Qt::LeftButton);
    EXPECT_EQ(d.DataMax->text(), NumberToText(5.01));
    EXPECT_EQ(w.model.axisMin(ChartAxisId::Y), 5);
    EXPECT_DOUBLE_EQ(w.model.axisMax(ChartAxisId::Y), 5.01);
    EXPECT_TRUE(w.model.plot.AutoDataMin);
    EXPECT_TRUE(d.isVisible());  // Apply leaves the dialog open
}

TEST_F(GraphPropertiesFormTest, TheSizeBoxesSelectTheirTextOnEntry)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    d.show();
    for (QLineEdit* box : {d.MarkerSize[0], d.MarkerSize[1], d.TimeMin, d.DataMax2}) {
        box->setText(QStringLiteral("12.5"));
        // Clears any selection first, so that the text found selected below can only come from the
        // focus event.
        box->deselect();
        // Entry by mouse, where typeInto() enters by Tab: the selection must work for both
        // reasons.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(box, &in);
        QApplication::processEvents();
        EXPECT_EQ(box->selectedText(), QStringLiteral("12.5")) << box->objectName().toStdString();
    }
}

// MarkerSize[0] holds the marker size and MarkerSize[1] the line width. The typed -3 is raised to
// 0, and 99999999999, too large for a 32-bit int, is held at kMaxLineWidth. The boxes then show
// the values stored, not those typed.
TEST_F(GraphPropertiesFormTest, ApplyingTheMarkersHoldsWildSizesAndShowsThem)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    d.show();
    d.SSTab->setCurrentIndex(1);
    typeInto(d.MarkerSize[0], QStringLiteral("-3"));
    typeInto(d.MarkerSize[1], QStringLiteral("99999999999"));
    d.MarkerStyleCombo[2]->setCurrentIndex(3);
    QTest::mouseClick(d.ChannelMarkerOn_Check[2], Qt::LeftButton);
    QTest::mouseClick(d.ApplyButton[2], Qt::LeftButton);
    EXPECT_EQ(d.MarkerSize[0]->text(), QStringLiteral("0"));
    EXPECT_EQ(d.MarkerSize[1]->text(), QString::number(kMaxLineWidth));
    EXPECT_EQ(w.model.style(2, 2).markerSize, 0);
    EXPECT_EQ(w.model.style(2, 2).lineWidth, kMaxLineWidth);
    // Rows on the form count from 0 and series in the model from 1, so row 2 sets series 3. The
    // shape must arrive in both groups, since a channel has a series in each.
    EXPECT_EQ(w.model.style(1, 3).markerShape, kMarkerCross);
    EXPECT_EQ(w.model.style(2, 3).markerShape, kMarkerCross);
    EXPECT_FALSE(w.on[2]);
}

TEST_F(GraphPropertiesFormTest, TheGridBoxEnablesTheStyles)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    d.show();
    d.SSTab->setCurrentIndex(0);
    // The fixture's dashed X grid opens the form with this box checked, so the first click turns
    // it off. The style buttons follow at once, while the chart's grid changes at the Apply below,
    // on both X and Y.
    QTest::mouseClick(d.GridLinesOn_Check, Qt::LeftButton);
    EXPECT_FALSE(d.GridLinesOn_Check->isChecked());
    for (QRadioButton* b : d.GridStyleOption)
        EXPECT_FALSE(b->isEnabled());
    QTest::mouseClick(d.ApplyButton[1], Qt::LeftButton);
    EXPECT_EQ(w.model.axis(ChartAxisId::X).gridPattern, kLineNone);
    EXPECT_EQ(w.model.axis(ChartAxisId::Y).gridPattern, kLineNone);
    // No Apply follows this click: the style buttons are enabled again by the check box alone.
    QTest::mouseClick(d.GridLinesOn_Check, Qt::LeftButton);
    for (QRadioButton* b : d.GridStyleOption)
        EXPECT_TRUE(b->isEnabled());

    // Another tab makes OK the default button again.
    d.ApplyButton[1]->setDefault(true);
    d.SSTab->setCurrentIndex(1);
    EXPECT_TRUE(d.OKButton->isDefault());
}

TEST_F(GraphPropertiesFormTest, OkAppliesEverythingAndTheTabComesBack)
{
    bool shown = false;
    // Registered before the dialog is opened, because ShowGraphProperties returns its result only
    // once the dialog has closed. The actions inside therefore run while that call is still
    // waiting.
    test::whenOpen(QStringLiteral("GraphPropertiesForm"), [&](QWidget* top) {
        auto* d = static_cast<GraphPropertiesForm*>(top);
        shown = true;
        EXPECT_EQ(d->SSTab->currentIndex(), 0);
        d->SSTab->setCurrentIndex(2);
        // These edits belong to three different tabs while Scales is the current one, so the
        // checks after OK show that it applies the tabs out of view too.
        d->MarkerSize[0]->setText(QStringLiteral("6"));
        d->TimeMax->setText(QStringLiteral("45"));
        d->GridStyleOption[2]->setChecked(true);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    EXPECT_EQ(ShowGraphProperties(2, &w, w.model, true, nullptr), int(QDialog::Accepted));
    // Guards against a callback that never ran, in which case its own expectations would have been
    // skipped silently.
    ASSERT_TRUE(shown);
    EXPECT_EQ(w.model.style(1, 1).markerSize, 6);
    // The chart is in time mode, so the time maximum becomes the X axis maximum and is kept in the
    // plot settings as well.
    EXPECT_EQ(w.model.axisMax(ChartAxisId::X), 45);
    EXPECT_EQ(w.model.plot.TimeMax, 45);
    EXPECT_EQ(w.model.axis(ChartAxisId::Y).gridPattern, kLineDotted);
    EXPECT_EQ(GetSetting(kSection, QStringLiteral("DialogTab")), QStringLiteral("2"));

    // Reopened, it shows the Scales tab again; Close applies nothing but still keeps the tab.
    int tab = -1;
    // This time 90 is typed and the tab changed to 1 before Close. Afterwards the axis still holds
    // 45 from the earlier OK, yet the stored tab has moved from 2 to 1.
    test::whenOpen(QStringLiteral("GraphPropertiesForm"), [&](QWidget* top) {
        auto* d = static_cast<GraphPropertiesForm*>(top);
        tab = d->SSTab->currentIndex();
        d->TimeMax->setText(QStringLiteral("90"));
        d->SSTab->setCurrentIndex(1);
        QTest::mouseClick(d->Cancel_Button, Qt::LeftButton);
    });
    EXPECT_EQ(ShowGraphProperties(2, &w, w.model, true, nullptr), int(QDialog::Rejected));
    EXPECT_EQ(tab, 2);
    EXPECT_EQ(w.model.axisMax(ChartAxisId::X), 45);
    EXPECT_EQ(GetSetting(kSection, QStringLiteral("DialogTab")), QStringLiteral("1"));
}

TEST_F(GraphPropertiesFormTest, AHiddenChartFillsFromTheDefaultsWithApplyDisabled)
{
    // Stored before the form is built, since with the last argument false it fills from these
    // settings. Numbers may be stored with a leading space and no zero before the point; " .05"
    // must read as 0.05. The number in "DataColor 1" counts from 0, so it belongs to button 1.
    SaveSetting(kSection, QStringLiteral("DataMax"), QStringLiteral(" .05"));
    SaveSetting(kSection, QStringLiteral("DataColor 1"), QStringLiteral("255"));
    GraphPropertiesForm d(2, &w, w.model, false);
    for (QPushButton* b : d.ApplyButton)
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(d.OKButton->isEnabled());
    EXPECT_EQ(d.DataMax->text(), NumberToText(0.05));
    // The model itself holds 60 and a dashed grid. The 100 here and the solid style below show
    // that the boxes took the defaults, with built-in values where nothing is stored.
    EXPECT_EQ(d.TimeMax->text(), NumberToText(100));
    EXPECT_TRUE(d.AutoDataMin->isChecked());
    EXPECT_TRUE(d.GridStyleOption[0]->isChecked());
    EXPECT_EQ(d.ChannelColor_Button[0]->text(), QStringLiteral("Auto"));
    EXPECT_EQ(d.ChannelColor_Button[1]->text(), QString());
    EXPECT_EQ(GraphPropertiesForm::buttonColour(d.ChannelColor_Button[1]), 255);
    // OK still applies.
    d.show();
    QTest::mouseClick(d.OKButton, Qt::LeftButton);
    // The chart's own maximum was 0.02, so 0.05 shows that OK wrote the recalled default to a
    // chart that is not on show.
    EXPECT_DOUBLE_EQ(w.model.axisMax(ChartAxisId::Y), 0.05);
    EXPECT_EQ(w.colourCalls[1], std::make_pair(1, qint32(255)));
}

TEST_F(GraphPropertiesFormTest, ASpectrumChartOffersTheChartAlone)
{
    // A model of the test's own, with no window behind it. It is declared before the form and so
    // outlives it.
    ChartModel c;
    c.setSeriesCount(1, 2);
    SeriesStyle st = c.style(1, 1);
    st.lineColour = 0x0000FF;
    c.setStyle(1, 1, st);
    c.setAxisMax(ChartAxisId::X, 700);
    c.setLabels(1, {QStringLiteral("Cast 3 at 12.5 m"), QStringLiteral("Cast 3 at 20 m")});
    // Slot -1 and a null window mark a chart that belongs to no data window. What depends on a
    // window is then hidden or disabled, and edits go to the model alone.
    GraphPropertiesForm d(-1, nullptr, c, true);
    EXPECT_FALSE(d.ParentIsMainForm());
    // The marker rows are named by the traces they set.
    EXPECT_EQ(d.ChannelName_Label[0]->text(), QStringLiteral("Cast 3 at 12.5 m"));
    EXPECT_EQ(d.ChannelName_Label[1]->text(), QStringLiteral("Cast 3 at 20 m"));
    EXPECT_EQ(d.ChannelName_Label[2]->text(), QString());
    for (QPushButton* b : d.SaveDefaultsButton)
        EXPECT_TRUE(b->isHidden());
    for (QPushButton* b : d.RecallDefaultsButton)
        EXPECT_TRUE(b->isHidden());
    EXPECT_TRUE(d.DataOnOffLabel->isHidden());
    for (QCheckBox* b : d.ChannelMarkerOn_Check)
        EXPECT_TRUE(b->isHidden());
    for (QGroupBox* f : {d.Depth, d.Time, d.Attenuation, d.Visibility})
        EXPECT_FALSE(f->isEnabled()) << f->objectName().toStdString();
    EXPECT_FALSE(d.AutoDataMax->isEnabled());
    EXPECT_FALSE(d.AutoDataMin->isChecked());
    EXPECT_TRUE(d.DataMax->isEnabled());
    EXPECT_EQ(GraphPropertiesForm::buttonColour(d.ChannelColor_Button[0]), 0x0000FF);

    d.show();
    d.SSTab->setCurrentIndex(2);
    // The minimum of 3 lies above the maximum of 1 on purpose. For a data window an equal pair is
    // corrected; here both numbers must reach the model as typed.
    typeInto(d.DataMin, QStringLiteral("3"));
    typeInto(d.DataMax, QStringLiteral("1"));
    QTest::mouseClick(d.ApplyButton[3], Qt::LeftButton);
    EXPECT_EQ(c.axisMin(ChartAxisId::Y), 3);  // unchecked for a spectrum
    EXPECT_EQ(c.axisMax(ChartAxisId::Y), 1);
    EXPECT_EQ(d.DataMax->text(), QStringLiteral("1"));
    // The time and depth boxes are disabled for this chart, so applying the Scales tab must leave
    // its X range as it was.
    EXPECT_EQ(c.axisMax(ChartAxisId::X), 700);

    // The colour goes straight into the trace's style; the automatic colour is not taken.
    ui.queueColour(kAutomaticColour);
    QTest::mouseClick(d.ChannelColor_Button[1], Qt::LeftButton);
    EXPECT_FALSE(ui.lastColourRequest.showAutomatic);
    ui.queueColour(0x00FF00);
    QTest::mouseClick(d.ChannelColor_Button[1], Qt::LeftButton);
    QTest::mouseClick(d.ApplyButton[2], Qt::LeftButton);
    EXPECT_EQ(c.style(1, 2).lineColour, 0x00FF00);
    EXPECT_EQ(c.style(1, 2).markerColour, 0x00FF00);
}

TEST_F(GraphPropertiesFormTest, ColourButtonsGoThroughTheColourChoice)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    d.show();
    d.SSTab->setCurrentIndex(1);
    // Changed after the form was built: the request below must carry this colour, so the current
    // colour is read from the window at the click and not remembered from opening.
    w.buttonColour[2] = 0x0000FF;
    ui.queueColour(kAutomaticColour);
    QTest::mouseClick(d.ChannelColor_Button[2], Qt::LeftButton);
    EXPECT_EQ(d.ChannelColor_Button[2]->text(), QStringLiteral("Auto"));
    EXPECT_EQ(ui.lastColourRequest.current, 0x0000FF);
    EXPECT_TRUE(ui.lastColourRequest.showCurrent);
    EXPECT_TRUE(ui.lastColourRequest.showAutomatic);
    // The choice is placed relative to the dialog's outer frame, in twips: 1700 down and 2000
    // across from its top left corner.
    EXPECT_EQ(ui.lastColourRequest.top, PixelsToTwips(d.frameGeometry().top()) + 1700);
    EXPECT_EQ(ui.lastColourRequest.left, PixelsToTwips(d.frameGeometry().left()) + 2000);
    // A cancelled choice changes nothing.
    const qint32 before = GraphPropertiesForm::buttonColour(d.ChannelColor_Button[3]);
    ui.queueColour(std::nullopt);
    QTest::mouseClick(d.ChannelColor_Button[3], Qt::LeftButton);
    // A count of two shows that the cancelled click did ask for a colour; an unchanged button
    // would otherwise also fit a click that did nothing.
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::PickColour), 2);
    EXPECT_EQ(GraphPropertiesForm::buttonColour(d.ChannelColor_Button[3]), before);

    // Drops the calls recorded so far, so that index 2 below is the third call made by this Apply,
    // the one for channel 2.
    w.colourCalls.clear();
    QTest::mouseClick(d.ApplyButton[2], Qt::LeftButton);
    EXPECT_EQ(w.colourCalls[2], std::make_pair(2, kAutomaticColour));
    EXPECT_TRUE(w.model.plot.AutoColor[2]);

    d.SSTab->setCurrentIndex(0);
    ui.queueColour(0x00FF00);
    QTest::mouseClick(d.BackgroundColor_Button, Qt::LeftButton);
    EXPECT_FALSE(ui.lastColourRequest.showCurrent);
    EXPECT_FALSE(ui.lastColourRequest.showAutomatic);
    EXPECT_EQ(GraphPropertiesForm::buttonColour(d.BackgroundColor_Button), 0x00FF00);
    EXPECT_TRUE(d.BackgroundColor_Button->styleSheet().contains(QStringLiteral("#00ff00")));
    ui.queueColour(0x303030);
    QTest::mouseClick(d.ExteriorColor_Button, Qt::LeftButton);
    EXPECT_EQ(w.model.plotBackground(), 0xFFFFFF);  // only Apply reaches the chart
    QTest::mouseClick(d.ApplyButton[1], Qt::LeftButton);
    EXPECT_EQ(w.model.plotBackground(), 0x00FF00);
    EXPECT_EQ(w.model.outerBackground(), 0x303030);
    // The exterior colour goes to two places, the chart's outer background and the window's
    // calibration source background; the interior colour goes to the plot alone.
    EXPECT_EQ(w.calSourceBackground, 0x303030);
}

TEST_F(GraphPropertiesFormTest, TheDefaultsButtons)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    d.show();
    d.SSTab->setCurrentIndex(2);
    // Nothing is applied in this test, so the " .5" stored below comes from the box, not from the
    // chart, whose maximum is still 0.02.
    typeInto(d.DataMax, QStringLiteral("0.5"));
    QTest::mouseClick(d.SaveDefaultsButton[3], Qt::LeftButton);
    EXPECT_EQ(GetSetting(kSection, QStringLiteral("DataMax")), QStringLiteral(" .5"));
    EXPECT_EQ(GetSetting(kSection, QStringLiteral("AutoDataMax")), QStringLiteral("1"));
    // The button on the Scales tab must store that tab's values alone, so no marker setting may
    // appear.
    EXPECT_FALSE(HasSetting(kSection, QStringLiteral("MarkerSize")));

    // A scale box without a number is named, and Save All stores nothing.
    typeInto(d.TimeMin, QStringLiteral("soon"));
    // The fault is on the Scales tab, yet no grid setting is stored either: the boxes have to be
    // checked before the first value is written, or a failed save would leave half the defaults
    // changed.
    QTest::mouseClick(d.SaveDefaultsButton[0], Qt::LeftButton);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].contains(QStringLiteral("Time minimum \"soon\"")));
    EXPECT_FALSE(HasSetting(kSection, QStringLiteral("GridOn")));
    EXPECT_TRUE(d.isVisible());

    // Recall of one tab fills that tab alone.
    SaveSetting(kSection, QStringLiteral("TimeMax"), QStringLiteral(" 240"));
    SaveSetting(kSection, QStringLiteral("MarkerSize"), QStringLiteral("9"));
    // The 0.5 recalled here is the one saved above, and the 0 in the time minimum replaces the
    // rejected text. The marker size of 9 waits until the button for all tabs is clicked.
    QTest::mouseClick(d.RecallDefaultsButton[3], Qt::LeftButton);
    EXPECT_EQ(d.TimeMax->text(), NumberToText(240));
    EXPECT_EQ(d.TimeMin->text(), NumberToText(0));
    EXPECT_EQ(d.DataMax->text(), NumberToText(0.5));
    EXPECT_NE(d.MarkerSize[0]->text(), QStringLiteral("9"));
    QTest::mouseClick(d.RecallDefaultsButton[0], Qt::LeftButton);
    EXPECT_EQ(d.MarkerSize[0]->text(), QStringLiteral("9"));
    EXPECT_EQ(w.model.style(1, 1).markerSize, SeriesStyle{}.markerSize);  // the chart waits for Apply
}

TEST_F(GraphPropertiesFormTest, NothingIsClippedOnAnyTab)
{
    GraphPropertiesForm d(2, &w, w.model, true);
    d.show();
    // Widgets on the tabs behind are not visible and are skipped below, so each tab has to be
    // brought forward in turn to have its contents measured.
    for (int tab = 0; tab < 3; ++tab) {
        d.SSTab->setCurrentIndex(tab);
        // Lets the layout of the new tab settle before sizes are read.
        QApplication::processEvents();
        for (QWidget* child : d.findChildren<QWidget*>()) {
            // A combo box's own parts are laid out by the combo box.
            if (!child->isVisible() || qobject_cast<QComboBox*>(child->parentWidget()) ||
                child->inherits("QComboBoxPrivateContainer"))
                continue;
            SCOPED_TRACE(child->objectName().toStdString() + " " + child->metaObject()->className());
            // A widget with no minimum of its own reports -1 and passes; the check bites on those
            // that need room for text, such as labels and buttons.
            EXPECT_GE(child->width(), child->minimumSizeHint().width());
            EXPECT_GE(child->height(), child->minimumSizeHint().height());
            // A child's position is relative to its parent, which may be a frame inside a tab, so
            // it is mapped to the dialog before being compared with the dialog's rectangle.
            EXPECT_TRUE(d.rect().contains(QRect(child->mapTo(&d, QPoint(0, 0)), child->size())));
        }
    }
}

} // namespace
