// The data window's chart commands as the operator meets them: the items that follow whether
// the window shows data, the calibration-source box, and the zoom buttons and mouse over the
// chart.
#include "NamedChild.h"
#include "calibration/CalibrationData.h"
#include "link/WindowRecord.h"
#include "link/gui/TermulatorForm.h"
#include "plotting/ChartModel.h"
#include "windows/gui/DataWindowFixture.h"

#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace qm::test {
namespace {

// Opens real data windows through the fixture and drives their chart commands by menu item, button
// and mouse, then reads the result from the chart model, the widgets and the controller. Most
// commands stay disabled until enableWindowControls(true), so the tests that zoom or apply
// defaults call it first. Graph defaults come from the settings store when a window opens, which
// is why a test that needs other defaults saves them before open(). Chart series count from 1
// while channel rows and AutoColor count from 0, so channel 1 is series 2.
class ChartCommandsTest : public DataWindowFixture {};

// Gives the X axis fixed limits that the test can recognise again in the window made from this
// one.
void SetAxisRangeForTest(ChartModel& chart)
{
    chart.setAxisMin(ChartAxisId::X, 2);
    chart.setAxisMax(ChartAxisId::X, 40);
}

TEST_F(ChartCommandsTest, ThePlotCommandsFollowWhetherTheWindowShowsData)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    w->showTerminal();
    // The terminal has save items of its own, and they must follow the data window's state as
    // well.
    TermulatorForm& terminal = TerminalFor(c.FormIndex);
    const char* buttons[] = {"Z_In_Button", "Z_Out_Button", "Previous_Button", "Full_Button", "Print_Button",
                             "Save_Button"};
    const char* items[] = {"Zoom_In_menu", "Zoom_Out_menu", "Previous_menu", "View_All_menu", "Print_menu",
                           "SaveAsItem",   "SaveFileItem",  "CopyToClipboard_menu", "ExportGraph_menu",
                           "ApplyDefaults_menu"};
    // One check for both states: the chart and the source box appear or vanish, while the buttons
    // and menu items stay in place and are merely enabled or disabled.
    auto expectAll = [&](bool enabled) {
        EXPECT_EQ(w->chartWidget()->isVisible(), enabled);
        EXPECT_EQ(Named<QLineEdit>(*w, "CalSourceBox")->isVisible(), enabled);
        for (const char* name : buttons)
            EXPECT_EQ(Named<QToolButton>(*w, name)->isEnabled(), enabled) << name;
        for (const char* name : items)
            EXPECT_EQ(Named<QAction>(*w, name)->isEnabled(), enabled) << name;
        EXPECT_EQ(Named<QAction>(terminal, "SaveAsItem")->isEnabled(), enabled);
        EXPECT_EQ(Named<QAction>(terminal, "SaveFileItem")->isEnabled(), enabled);
        // The file header belongs to a loaded file, which these commands never make.
        EXPECT_FALSE(Named<QAction>(*w, "FileHeaderMenu")->isEnabled());
    };
    // A new window has nothing to plot yet.
    EXPECT_FALSE(c.chartVisible());
    expectAll(false);
    c.enableWindowControls(true);
    expectAll(true);
    // Going back matters as much as going forth, since it shows that no item stays enabled once
    // the data is gone.
    c.enableWindowControls(false);
    expectAll(false);
}

TEST_F(ChartCommandsTest, TheCalibrationSourceBoxNamesWhereTheCalibrationComesFrom)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    c.enableWindowControls(true);
    QLineEdit* box = Named<QLineEdit>(*w, "CalSourceBox");
    struct Case {
        const char* processedFile;
        const char* calFile;
        bool connected;
        const char* text;
        bool link;
    };
    // The rows run in order of precedence. A processed file wins even with a calibration file and
    // a connection present, then the calibration file shown without its folder, then the
    // instrument, and last a bare label. In all but the first case the box acts as a link, enabled
    // and underlined.
    const Case cases[] = {
        {"cast.dat", "/cals/sample.cal", true, "Cal as stored in data file  ", false},
        {"", "/cals/sample.cal", true, "Cal: sample.cal", true},
        {"", "", true, "Cal: from instrument", true},
        {"", "", false, "Cal: ", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c.record().LogFiles[1].FileName = QString::fromLatin1(k.processedFile);
        c.calibration().setSourceFileName(QString::fromLatin1(k.calFile));
        // The record holds its truth values as integers, with -1 for true and 0 for false.
        c.record().Connected = k.connected ? -1 : 0;
        // Writing to the record or the calibration does not refresh the box by itself here; this
        // call works out the text anew.
        c.updateCalSourceBox();
        EXPECT_EQ(box->text(), QString::fromLatin1(k.text));
        EXPECT_EQ(box->isEnabled(), k.link);
        EXPECT_EQ(box->font().underline(), k.link);
    }
    c.record().Connected = 0;
    c.record().LogFiles[1].FileName.clear();

    // The box blends into the chart around it.
    c.chart().setOuterBackground(0x00336699);
    c.updateCalSourceBox();
    // Chart colours are 0x00BBGGRR, so 0x00336699 has red 0x99, green 0x66 and blue 0x33, the
    // reverse of the order in which the digits read.
    EXPECT_EQ(box->palette().color(QPalette::Base), QColor(0x99, 0x66, 0x33));
}

TEST_F(ChartCommandsTest, ZoomButtonsAndTheLeftButtonShareOneSavedView)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    // Disabled buttons ignore clicks and disabled actions ignore trigger(), so without this call
    // the zoom steps below would do nothing.
    c.enableWindowControls(true);
    ChartModel& chart = c.chart();
    chart.setAxisMin(ChartAxisId::X, 0);
    chart.setAxisMax(ChartAxisId::X, 100);
    QApplication::processEvents();

    QTest::mouseClick(Named<QToolButton>(*w, "Z_In_Button"), Qt::LeftButton);
    // Zooming in halves the span about its centre: 0 to 100 has its centre at 50 and a span of
    // 100, which becomes 50, giving 25 to 75.
    EXPECT_DOUBLE_EQ(chart.axisMin(ChartAxisId::X), 25);
    EXPECT_DOUBLE_EQ(chart.axisMax(ChartAxisId::X), 75);
    QTest::mouseClick(Named<QToolButton>(*w, "Previous_Button"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(chart.axisMin(ChartAxisId::X), 0);
    EXPECT_DOUBLE_EQ(chart.axisMax(ChartAxisId::X), 100);
    Named<QAction>(*w, "Zoom_Out_menu")->trigger();
    // Zooming out doubles the span about the same centre: 100 becomes 200, giving -50 to 150. The
    // view it leaves, 0 to 100, is the saved one from here on.
    EXPECT_DOUBLE_EQ(chart.axisMin(ChartAxisId::X), -50);
    EXPECT_DOUBLE_EQ(chart.axisMax(ChartAxisId::X), 150);

    // A right press on the chart saves nothing; a left press saves the view shown.
    QWidget* plot = w->chartWidget();
    const QPoint middle = plot->rect().center();
    QTest::mousePress(plot, Qt::RightButton, {}, middle);
    QTest::mouseRelease(plot, Qt::RightButton, {}, middle);
    Named<QAction>(*w, "Previous_menu")->trigger();
    // Had the right press saved the view, Previous would have returned to -50 to 150 instead of
    // the range from before the zoom out.
    EXPECT_DOUBLE_EQ(chart.axisMin(ChartAxisId::X), 0);
    EXPECT_DOUBLE_EQ(chart.axisMax(ChartAxisId::X), 100);
    EXPECT_EQ(c.pointerMarks().MouseUpX, middle.x());
    chart.setAxisMin(ChartAxisId::X, 10);
    chart.setAxisMax(ChartAxisId::X, 20);
    // Press and release fall on the same point, so the gesture covers no area, and the range of 10
    // to 20 is what gets saved.
    QTest::mousePress(plot, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(plot, Qt::LeftButton, {}, middle);
    EXPECT_EQ(c.pointerMarks().MouseDownX, middle.x());
    // Setting the limits directly saves nothing, so Previous must skip 30 to 40 and return to the
    // view from the left press.
    chart.setAxisMin(ChartAxisId::X, 30);
    chart.setAxisMax(ChartAxisId::X, 40);
    QTest::mouseClick(Named<QToolButton>(*w, "Previous_Button"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(chart.axisMin(ChartAxisId::X), 10);
    EXPECT_DOUBLE_EQ(chart.axisMax(ChartAxisId::X), 20);

    // Autoscale fixes what the chart computed from its data.
    QTest::mouseClick(Named<QToolButton>(*w, "Full_Button"), Qt::LeftButton);
    EXPECT_FALSE(chart.axisMinAuto(ChartAxisId::X));
    EXPECT_DOUBLE_EQ(chart.axisLowerDataBound(ChartAxisId::X), -1E+300);
}

TEST_F(ChartCommandsTest, TheGraphMenuOffersTheViewCommandsInOrder)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    QStringList texts;
    // Separators are left out so that the four view commands can be compared as one run of texts.
    for (QAction* a : Named<QMenu>(*w, "Graph_menu")->actions())
        if (!a->isSeparator())
            texts << a->text();
    const qsizetype in = texts.indexOf(QStringLiteral("Zoom &In"));
    // indexOf() gives -1 for a text that is not there, and the slice taken below needs a real
    // position.
    ASSERT_GE(in, 0);
    // The ampersands mark the keyboard mnemonics and are part of the action's text; the tool
    // buttons carry plain captions.
    EXPECT_EQ(texts.mid(in, 4), (QStringList{QStringLiteral("Zoom &In"), QStringLiteral("Zoom &Out"),
                                             QStringLiteral("Previous &Zoom"), QStringLiteral("&Auto scale")}));
    EXPECT_EQ(Named<QToolButton>(*w, "Previous_Button")->text(), QStringLiteral("Previous Zoom"));
    EXPECT_EQ(Named<QToolButton>(*w, "Full_Button")->text(), QStringLiteral("Autoscale"));
    // A new window plots against depth.
    EXPECT_TRUE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());
    EXPECT_FALSE(Named<QAction>(*w, "Vs_Time_menu")->isChecked());
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

TEST_F(ChartCommandsTest, TheStoredChoiceOfTimeOpensAWindowInTimeModeAndTheMenuSwitches)
{
    // Stored before open(), because the window picks its mode while it is being set up.
    SaveSetting(QStringLiteral("GraphDefaults"), QStringLiteral("VsTime"), QStringLiteral("True"));
    DataWindow* w = open();
    ASSERT_TRUE(w);
    ChartModel& chart = w->controller()->chart();
    EXPECT_FALSE(chart.plot.depthMode);
    EXPECT_FALSE(chart.xAxisVertical());
    EXPECT_TRUE(Named<QAction>(*w, "Vs_Time_menu")->isChecked());
    EXPECT_FALSE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());

    Named<QAction>(*w, "Vs_Depth_menu")->trigger();
    EXPECT_TRUE(chart.plot.depthMode);
    EXPECT_TRUE(chart.xAxisVertical());
    // Depth mode turns the X axis upright and reverses it, so that greater depths lie further
    // down.
    EXPECT_TRUE(chart.axis(ChartAxisId::X).reversed);
    EXPECT_TRUE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());
    EXPECT_FALSE(Named<QAction>(*w, "Vs_Time_menu")->isChecked());
    // Choosing the checked mode again leaves it checked and changes nothing.
    Named<QAction>(*w, "Vs_Depth_menu")->trigger();
    EXPECT_TRUE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());
    EXPECT_TRUE(chart.plot.depthMode);
}

TEST_F(ChartCommandsTest, ANewWindowStartsEmptyWithTheLookAndRangesOfItsWindow)
{
    DataWindow* first = open();
    ASSERT_TRUE(first);
    DataWindowController& c = *first->controller();
    // A new window would start in depth mode by default, so time mode here shows that the choice
    // is taken over from the first window.
    c.vsTimeCommand();
    ChartModel& chart = c.chart();
    chart.setSeriesCount(1, 3);
    chart.setAllocation(1, 1000);
    chart.setX(1, 1, 5);
    // A single point with a distinctive value, looked for in the second window at the end of the
    // test.
    chart.setY(1, 1, 1, 0.004);
    chart.setLastShown(1, 1);
    SetAxisRangeForTest(chart);
    chart.setPlotBackground(0x00E0E0E0);
    c.setChannelColor(1, 0x000000FF);

    Named<QAction>(*first, "NewWindow_Menu")->trigger();
    ASSERT_EQ(windowManager().CountOpenWindows(), 2);
    DataWindowController* second = windowManager().ActiveMainForm();
    // The new window must have become the active one; otherwise the checks below would compare the
    // first window with itself.
    ASSERT_TRUE(second && second != &c);
    ChartModel& copy = second->chart();
    EXPECT_FALSE(copy.plot.depthMode);
    EXPECT_TRUE(second->plotsVsTime());
    EXPECT_DOUBLE_EQ(copy.axisMin(ChartAxisId::X), 2);
    EXPECT_DOUBLE_EQ(copy.axisMax(ChartAxisId::X), 40);
    EXPECT_EQ(copy.plotBackground(), 0x00E0E0E0);
    EXPECT_FALSE(copy.plot.AutoColor[1]);
    // Row 1's colour is found on series 2, and AutoColor[1] is cleared along with it, so the
    // picked colour is kept rather than an automatic one.
    EXPECT_EQ(copy.style(1, 2).lineColour, 0x000000FF);
    // Nothing of the first window's data comes along.
    EXPECT_LE(copy.lastShown(1), 1);
    // Either no value at all (NaN) or any value other than 0.004 shows that the point was left
    // behind.
    EXPECT_TRUE(std::isnan(copy.y(1, 1, 1)) || copy.y(1, 1, 1) != 0.004);
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

TEST_F(ChartCommandsTest, TheVisibilityViewIsOfferedToAMerlinOnlyAndNamesItsFirstChannel)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    PlotState& plot = c.chart().plot;
    // VizorEnabled is global to the program, so its value is kept here and put back on the last
    // line. The checks between are EXPECTs, which do not leave the function early.
    const bool wasEnabled = VizorEnabled;
    VizorEnabled = true;
    c.record().InstType = TypeMerlin;
    c.calibration().setName(0, QStringLiteral("650 nm"));
    plot.depthMode = false;
    plot.vizorView = true;
    // The fields above are plain state; this call decides from the instrument type whether the
    // view may stay and then brings names, labels and menu marks into line.
    c.configureGraphWindow();
    EXPECT_TRUE(plot.vizorOffered);
    EXPECT_TRUE(plot.vizorView);
    // The prefix is "Vizor" and thirty spaces in front of the calibration's own name, and the same
    // text must label the first series.
    EXPECT_EQ(c.channelName(0), QStringLiteral("Vizor") + QString(30, QLatin1Char(' ')) + QStringLiteral("650 nm"));
    EXPECT_EQ(c.chart().label(1, 1), c.channelName(0));
    // Neither mode item is checked while the view is on.
    EXPECT_FALSE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());
    EXPECT_FALSE(Named<QAction>(*w, "Vs_Time_menu")->isChecked());

    // Another instrument: the view gives way to depth mode.
    c.record().InstType = TypeBrillon6;
    // With vizorView still set from before, the call has to clear it and fall back to a mode this
    // instrument offers.
    c.configureGraphWindow();
    EXPECT_FALSE(plot.vizorOffered);
    EXPECT_FALSE(plot.vizorView);
    EXPECT_TRUE(plot.depthMode);
    EXPECT_TRUE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());
    VizorEnabled = wasEnabled;
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// Answers the graph-properties dialog once it is up: types a Y maximum on its Scales tab and
// presses OK. Records the caption it saw.
void AnswerPropertiesWith(const QString& dataMax, QString& caption)
{
    // Must be called before the dialog is opened: the dialog holds up its caller in an event loop
    // of its own, and this timer fires inside that loop. The text is captured by value, but
    // caption by reference, so the caller's string has to live until the dialog closes.
    QTimer::singleShot(0, [dataMax, &caption] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        caption = dialog->windowTitle();
        QLineEdit* box = Named<QLineEdit>(*dialog, "DataMax");
        // Selecting the old text first makes the typed number replace it instead of being added to
        // it.
        box->selectAll();
        QTest::keyClicks(box, dataMax);
        QTest::mouseClick(Named<QPushButton>(*dialog, "OKButton"), Qt::LeftButton);
    });
}

TEST_F(ChartCommandsTest, PropertiesOpenOnTheWindowsOwnChartFromTheMenuAndTheDoubleClick)
{
    DataWindow* first = open();
    DataWindow* second = open();
    ASSERT_TRUE(first && second);
    for (DataWindow* w : {first, second})
        w->controller()->enableWindowControls(true);
    // Kept as the baseline: the change made in the second window must not move this maximum.
    const double firstMax = first->controller()->chart().axisMax(ChartAxisId::Y);

    QString caption;
    AnswerPropertiesWith(QStringLiteral("0.5"), caption);
    Named<QAction>(*second, "Graph_Prefs_menu")->trigger();
    EXPECT_EQ(caption, QStringLiteral("Graph Properties"));
    EXPECT_DOUBLE_EQ(second->controller()->chart().axisMax(ChartAxisId::Y), 0.5);
    EXPECT_DOUBLE_EQ(first->controller()->chart().axisMax(ChartAxisId::Y), firstMax);

    // Emptied so that the caption left by the first dialog cannot pass for that of the second.
    caption.clear();
    AnswerPropertiesWith(QStringLiteral("0.25"), caption);
    // The first window is used although the second had the last dialog, so the chart must follow
    // the window that was clicked.
    QTest::mouseDClick(first->chartWidget(), Qt::LeftButton, {}, first->chartWidget()->rect().center());
    EXPECT_EQ(caption, QStringLiteral("Graph Properties"));
    EXPECT_DOUBLE_EQ(first->controller()->chart().axisMax(ChartAxisId::Y), 0.25);
    EXPECT_DOUBLE_EQ(second->controller()->chart().axisMax(ChartAxisId::Y), 0.5);
}

TEST_F(ChartCommandsTest, ApplyDefaultPropertiesGivesTheChartTheStoredDefaults)
{
    // The stored text has a leading space and no zero before the point, and it must still read as
    // 0.05.
    SaveSetting(QStringLiteral("GraphDefaults"), QStringLiteral("DataMax"), QStringLiteral(" .05"));
    SaveSetting(QStringLiteral("GraphDefaults"), QStringLiteral("GraphColor"), QStringLiteral("&HE0E0E0"));
    SaveSetting(QStringLiteral("GraphDefaults"), QStringLiteral("GraphExtColor"), QStringLiteral("&HC0FFFF"));
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    ChartModel& chart = c.chart();
    EXPECT_DOUBLE_EQ(chart.axisMax(ChartAxisId::Y), 0.05);
    EXPECT_EQ(chart.plotBackground(), 0x00E0E0E0);
    EXPECT_EQ(chart.outerBackground(), 0x00C0FFFF);
    // The calibration-source box takes the chart's outer background.
    EXPECT_EQ(Named<QLineEdit>(*w, "CalSourceBox")->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xC0));

    // A damaged key keeps its default instead of stopping the window or turning black, and
    // reading leaves the stored text as it was.
    SaveSetting(QStringLiteral("GraphDefaults"), QStringLiteral("GraphExtColor"), QStringLiteral("pale"));
    DataWindow* second = open();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->controller()->chart().outerBackground(), 0x00FFFFFF);
    EXPECT_EQ(GetSetting(QStringLiteral("GraphDefaults"), QStringLiteral("GraphExtColor")), QStringLiteral("pale"));

    c.enableWindowControls(true);
    // Both values are moved away from the defaults first, so that finding the defaults again
    // proves the command applied them.
    chart.setAxisMax(ChartAxisId::Y, 1);
    chart.setPlotBackground(0);
    Named<QAction>(*w, "ApplyDefaults_menu")->trigger();
    EXPECT_DOUBLE_EQ(chart.axisMax(ChartAxisId::Y), 0.05);
    EXPECT_EQ(chart.plotBackground(), 0x00E0E0E0);
}

} // namespace
} // namespace qm::test
