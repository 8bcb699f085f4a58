// The channel panel widget on the offscreen platform: the rows an instrument shows, switching
// a channel, the colour choice, and opening and closing with the stored choice.
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "windows/gui/ChannelPanel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace qm;

namespace channel_panel_test {

// Puts a real panel and a plain graph frame into one shown window and drives the panel through its
// calls, its buttons and its callbacks. Configuring it for an instrument decides which rows show
// and empties their value boxes, so the tests of rows, switches and colours begin there. Clicks
// come back through callbacks that the tests point at local vectors, and colour requests are
// answered from the scripted interaction's queue. The open or closed choice goes through the
// settings store, where setting() reads it back.
class ChannelPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        window.resize(900, 600);
        graphFrame = new QWidget(&window);
        panel = new ChannelPanel(&window, graphFrame);
        panel->move(700, 30);
        panel->resize(panel->sizeHint());
        // A child widget counts as visible only while all its ancestors are shown, so the
        // isVisible() checks depend on this window being up.
        window.show();
    }
    // The fallback "missing" keeps a choice that was never stored apart from a stored "0" or "1".
    QString setting() { return GetSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen"), QStringLiteral("missing")); }

    test::TempSettings settings;
    ScriptedInteraction ui;
    // Declared after settings and ui, the window is destroyed before them and takes its child
    // widgets along, so the raw pointers below need no delete.
    QWidget window;
    QWidget* graphFrame = nullptr;
    ChannelPanel* panel = nullptr;
};

TEST_F(ChannelPanelTest, TheRowsOfTheInstrumentAreShownWithTheCalibrationsNames)
{
    CalibrationDataClass cal;
    for (int i = 0; i < 8; ++i)
        cal.setName(i, QStringLiteral("%1nm").arg(412 + 20 * i));
    // Set before configure() on purpose: the empty boxes checked below show that configuring drops
    // an earlier value.
    panel->setValue(0, QStringLiteral("0.00123"));
    panel->configure(TypeBrillon6, &cal);
    EXPECT_EQ(panel->shownRows(), 8);
    // All twelve rows exist whatever the instrument. This one uses rows 0 to 7, and rows 8 to 11
    // must be hidden and also read as off.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const ChannelPanel::Row& r = panel->rows[static_cast<size_t>(i)];
        EXPECT_EQ(r.Channel_Text->isVisible(), i < 8);
        EXPECT_EQ(r.ChannelOnOff_Check->isVisible(), i < 8);
        EXPECT_EQ(r.DataBox->isVisible(), i < 8);
        EXPECT_EQ(panel->channelOn(i), i < 8);
        if (i < 8) {
            EXPECT_EQ(r.Channel_Text->text(), QStringLiteral("%1nm").arg(412 + 20 * i));
            EXPECT_TRUE(r.DataBox->text().isEmpty());
        }
    }
    EXPECT_EQ(panel->rows[0].ChannelOnOff_Check->toolTip(), QStringLiteral("Turn On/Off Channel"));
    EXPECT_EQ(panel->rows[0].Color_sel->toolTip(), QStringLiteral("Set Data Color"));

    panel->configure(TypeHarrier2, &cal);
    EXPECT_EQ(panel->shownRows(), 2);
    // With two rows shown, index 2 is the first one that has to disappear again after the eight
    // rows before.
    EXPECT_FALSE(panel->rows[2].Channel_Text->isVisible());
    panel->configure(TypeUnknown, &cal);
    EXPECT_EQ(panel->shownRows(), 0);
    EXPECT_FALSE(panel->rows[0].Channel_Text->isVisible());
}

TEST_F(ChannelPanelTest, SwitchingARowReachesTheWindowAndAReconfigurationKeepsTheOperatorsChoice)
{
    std::vector<std::pair<int, bool>> switched;
    panel->onChannelSwitched = [&](int row, bool on) { switched.emplace_back(row, on); };
    panel->configure(TypeMerlin, nullptr);
    // Configuring reports the rows through the same callback, so those reports are dropped to
    // leave just the click.
    switched.clear();
    panel->rows[1].ChannelOnOff_Check->click();
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0], std::make_pair(1, false));

    switched.clear();
    panel->configure(TypeMerlin, nullptr);
    EXPECT_FALSE(panel->channelOn(1)); // still off
    EXPECT_TRUE(panel->channelOn(0));
    // Every row's series is applied again from its box.
    ASSERT_EQ(switched.size(), 12u);
    EXPECT_EQ(switched[0], std::make_pair(0, true));
    EXPECT_EQ(switched[1], std::make_pair(1, false));
    // Row 3 was never clicked, yet it is reported as off: the twelve reports include rows this
    // instrument does not use.
    EXPECT_EQ(switched[3], std::make_pair(3, false));
}

TEST_F(ChannelPanelTest, AChosenColourReachesTheWindowAndACancelChangesNothing)
{
    panel->configure(TypeBrillon6, nullptr);
    std::vector<std::pair<int, qint32>> chosen;
    panel->onColourChosen = [&](int row, qint32 c) { chosen.emplace_back(row, c); };

    // An empty optional plays the operator cancelling the choice.
    ui.queueColour(std::nullopt);
    panel->rows[2].Color_sel->click();
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(ui.lastColourRequest.current, kAutomaticColour);
    EXPECT_TRUE(ui.lastColourRequest.isAutomatic);
    EXPECT_TRUE(ui.lastColourRequest.showCurrent);
    EXPECT_TRUE(ui.lastColourRequest.showAutomatic);
    EXPECT_EQ(panel->rows[2].colour, kAutomaticColour);

    // The last argument marks the colour as not automatic, which the next request must pass on
    // together with the colour itself.
    panel->setColour(2, 0x00FF00, false);
    ui.queueColour(qint32(0x0000FF));
    panel->rows[2].Color_sel->click();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(2, qint32(0x0000FF)));
    EXPECT_EQ(ui.lastColourRequest.current, 0x00FF00);
    EXPECT_FALSE(ui.lastColourRequest.isAutomatic);
}

TEST_F(ChannelPanelTest, OpeningAndClosingByTheOperatorIsStoredAndExactlyOneButtonShows)
{
    std::vector<bool> changes;
    panel->onOpenChanged = [&](bool open) { changes.push_back(open); };

    panel->Close_Channel->click();
    EXPECT_EQ(setting(), QStringLiteral("0"));
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->Channel_Open->isVisible());
    EXPECT_EQ(panel->Channel_Open->text(), QStringLiteral("Show Channels"));
    EXPECT_EQ(panel->Channel_Open->toolTip(), QStringLiteral("Show Channel Legend"));
    // The button that reopens the panel belongs to the graph frame; as a child of the panel it
    // would vanish with it.
    EXPECT_EQ(panel->Channel_Open->parentWidget(), graphFrame);

    panel->Channel_Open->click();
    EXPECT_EQ(setting(), QStringLiteral("1"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->Close_Channel->isVisible());
    EXPECT_FALSE(panel->Channel_Open->isVisible());
    EXPECT_EQ(panel->Close_Channel->text(), QStringLiteral("X"));
    EXPECT_EQ(panel->Close_Channel->toolTip(), QStringLiteral("Hide Channels"));
    // One report per click, in order: closed, then open.
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));

    // Closing for an export and opening again leaves the stored choice alone.
    SaveSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen"), QStringLiteral("1"));
    panel->closeView();
    panel->openView();
    EXPECT_EQ(setting(), QStringLiteral("1"));
}

TEST_F(ChannelPanelTest, ALoadingWindowOpensThePanelAsTheOperatorLastLeftIt)
{
    panel->restoreStoredView();
    EXPECT_FALSE(panel->isOpen()); // nothing stored: closed
    SaveSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen"), QStringLiteral("1"));
    panel->restoreStoredView();
    EXPECT_TRUE(panel->isOpen());
    SaveSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen"), QStringLiteral("0"));
    panel->restoreStoredView();
    EXPECT_FALSE(panel->isOpen());
    // Restoring reads the choice and leaves the stored text as it was.
    EXPECT_EQ(setting(), QStringLiteral("0"));
}

TEST_F(ChannelPanelTest, EightRowsFitTheirTextAtThePanelsOwnSize)
{
    CalibrationDataClass cal;
    for (int i = 0; i < 8; ++i)
        cal.setName(i, QStringLiteral("%1nm").arg(412 + 20 * i));
    panel->configure(TypeBrillon6, &cal);
    // The value goes in after configure(), which would have emptied the box.
    panel->setValue(7, QStringLiteral("-0.00123"));
    // The size is taken again here because the one from SetUp() was computed before any row was
    // configured.
    panel->resize(panel->sizeHint());
    for (int i = 0; i < 8; ++i) {
        const ChannelPanel::Row& r = panel->rows[static_cast<size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_GE(r.Channel_Text->width(), r.Channel_Text->fontMetrics().horizontalAdvance(r.Channel_Text->text()));
        // Measured against the fixed text, so the boxes without a value must be wide enough for a
        // negative reading too.
        EXPECT_GE(r.DataBox->width(), r.DataBox->fontMetrics().horizontalAdvance(QStringLiteral("-0.00123")));
        // Both edges come from QRect::right(), which is left + width - 1, so equal values still
        // mean that the box lies inside.
        EXPECT_LE(r.DataBox->geometry().right(), panel->contentsRect().right());
        EXPECT_LE(r.Line1->geometry().bottom(), panel->contentsRect().bottom());
    }
}

} // namespace channel_panel_test
