// The " Dark Offsets " tab driven through its widgets against a scripted, covered instrument and
// a clock that moves only while the run waits: the grid's layout, what it shows while a run goes
// and when it is over, the buttons a run enables, Quit clicked mid-run, and the tab's place and
// help page in the workbench window.
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/procedures/FakeOffsetInstrument.h"
#include "calworkbench/procedures/WorkbenchSlot.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/analysis/GainMath.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/GainTab.h"
#include "calworkbench/gui/OffsetTab.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;

namespace offset_tab_test {

using namespace qm::test;

// Runs the dark-offset procedure from the tab's own buttons on slot 5. A click on Start returns
// when the run is over, so whatever has to be seen or clicked during it happens in the
// instrument's onRequest hook, called from inside each sample request. Expected cell texts come
// from the same darkLevel, reportedOffset and flRise formulas the fake instrument answers with.
// The first three tests use a tab standing alone; the last two drop it and open the whole form on
// the same slot, to check how the tab is wired to its neighbours.
constexpr int kSlot = 5;

class OffsetTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale belongs to the whole process, so it is kept here and put back in
        // TearDown. Expected texts are built with QString::number, which ignores the locale, so a
        // machine's own decimal comma must not reach the cells.
        savedLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        test::OpenWorkbenchSlot(kSlot, clock, ui);
        // Comes before the workbench loads the slot, because it also sets the fluorescence links
        // of channels 6 and 7.
        ASSERT_TRUE(ConnectOffsetOwner(kSlot, test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        bench = std::make_unique<CalWorkbench>(host);
        ASSERT_TRUE(bench->load(kSlot));
        tab = std::make_unique<OffsetTab>(*bench, nullptr, &instrument.window);
        tab->procedure().useExchange(&exchange);
        tab->resize(600, 500);
        tab->show();
    }
    void TearDown() override
    {
        // The tab refers to the workbench and the workbench to the slot, so they are taken down in
        // that order.
        tab.reset();
        bench.reset();
        test::CloseWorkbenchSlot(kSlot);
        QLocale::setDefault(savedLocale_);
    }

    QString cellText(int channel, int gain, int column) const
    {
        const QTableWidgetItem* item = tab->OffsetGrid->item(channel * 5 + gain - 1, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    QColor cellBack(int channel, int gain, int column) const
    {
        // For cells that hold an item; the row is worked out as in cellText.
        return tab->OffsetGrid->item(channel * 5 + gain - 1, column)->background().color();
    }

    test::TempSettings settings;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    FakeOwnerWindow host;
    // Hooks itself into the clock to deliver its replies, so the clock is declared first.
    OffsetInstrument instrument{clock};
    WorkbenchExchange exchange{instrument, TypeBrillon6};
    std::unique_ptr<CalWorkbench> bench;
    std::unique_ptr<OffsetTab> tab;

private:
    QLocale savedLocale_;
};

TEST_F(OffsetTabTest, TheGridNamesEachChannelOnceOverItsFiveGains)
{
    QTableWidget* grid = tab->OffsetGrid;
    ASSERT_EQ(grid->columnCount(), 8);
    // Eight channels at five gains each.
    ASSERT_EQ(grid->rowCount(), 40);
    QStringList headings;
    for (int c = 0; c < grid->columnCount(); ++c)
        headings << grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, QStringList({"Channel", "Gain", "Signal", "N", "Uncert", "Dark", "Nom", "Fl Dark"}));
    EXPECT_EQ(cellText(0, 1, 0), QStringLiteral("bb412"));
    EXPECT_EQ(grid->rowSpan(0, 0), 5);
    // The second channel's name starts at row 5, right after the five rows the first one spans.
    EXPECT_EQ(grid->rowSpan(5, 0), 5);
    EXPECT_EQ(cellText(1, 4, 1), QStringLiteral("4"));
    EXPECT_TRUE(tab->OffsetStartButton->isEnabled());
    EXPECT_FALSE(tab->OffsetStopButton->isEnabled());
    EXPECT_FALSE(tab->OffsetRestartButton->isEnabled());
}

TEST_F(OffsetTabTest, ARunShowsItsProgressAndQuitEndsIt)
{
    QString midRunMessage;
    bool quitWasEnabled = false;
    bool startWasEnabled = true;
    QString gainTwoDark;
    QColor highlightedBack;
    instrument.onRequest = [&](int atGain) {
        // atGain counts the requests made at the present gain, so at the third one the replies to
        // the first two are in.
        if (instrument.gain == 2 && atGain == 3) {
            // Two samples counted: the uncertainty is not known yet and shows highlighted.
            midRunMessage = tab->OffsetMessage->text();
            quitWasEnabled = tab->OffsetStopButton->isEnabled() && tab->OffsetRestartButton->isEnabled();
            startWasEnabled = tab->OffsetStartButton->isEnabled();
            // Channel 2 at gain 2 has the dark level 10 * 3 + 2 = 32. Successive replies carry
            // noise of +1 and -1, which cancels over two samples.
            gainTwoDark = cellText(2, 2, OffsetGrid::DarkCol);
        }
        // Quit is clicked from inside the run, while it is asking for its fourth sample at gain 3.
        if (instrument.gain == 3 && atGain == 4)
            QTest::mouseClick(tab->OffsetStopButton, Qt::LeftButton);
    };
    QTest::mouseClick(tab->OffsetStartButton, Qt::LeftButton);

    EXPECT_TRUE(midRunMessage.startsWith(QLatin1String("Collecting offset data..."))) << midRunMessage.toStdString();
    EXPECT_TRUE(quitWasEnabled);
    EXPECT_FALSE(startWasEnabled);
    EXPECT_EQ(gainTwoDark, QString::number(darkLevel(2, 2)));
    // Gain 1 finished: its cells stay as its last sample left them.
    EXPECT_EQ(cellText(3, 1, OffsetGrid::DarkCol), QString::number(darkLevel(3, 1)));
    // The offset the instrument itself reports: 300 + 10 * 3 + 1 = 331.
    EXPECT_EQ(cellText(3, 1, OffsetGrid::NomCol), QString::number(reportedOffset(3, 1)));
    EXPECT_EQ(cellBack(3, 1, OffsetGrid::UncertCol), QColor(Qt::white));
    // Channel 0 excites receiver 6, and in the fake its signal is the one that rises with the
    // excitation, by 40 + 1 = 41 at gain 1. The row of channel 6 shows that rise plus the
    // fluorescence offset already in the calibration.
    EXPECT_EQ(cellText(6, 1, OffsetGrid::FlDarkCol),
              QString::number(flRise(1) + WindowRecords(kSlot).calibration().FlOffset(6, 1)));
    // Quit during gain 3.
    EXPECT_EQ(tab->OffsetMessage->text(), QStringLiteral("Measurements interrupted."));
    EXPECT_TRUE(tab->OffsetStartButton->isEnabled());
    EXPECT_FALSE(tab->OffsetStopButton->isEnabled());
    EXPECT_FALSE(bench->OffsetDataCollected);
    // The gains are taken upwards, so a run ended at gain 3 has asked for nothing at gain 4.
    EXPECT_EQ(instrument.requestsAtGain[4], 0);
}

TEST_F(OffsetTabTest, ACompletedRunTicksOffsets)
{
    ui.queueAnswer(-1); // raw data: close later
    QTest::mouseClick(tab->OffsetStartButton, Qt::LeftButton);
    EXPECT_EQ(tab->OffsetMessage->text(), QStringLiteral("Offset measurements complete."));
    EXPECT_TRUE(bench->includeBox(IncludeBox::Offsets).checked);
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(cellText(5, g, OffsetGrid::DarkCol), QString::number(darkLevel(5, g))) << g;
    // A channel with no fluorescence shows its "Fl Dark" cells greyed.
    bool someGreyed = false;
    // The flag makes sure the loop met at least one such channel; otherwise it could pass without
    // checking a cell.
    for (int c = 0; c < 8; ++c)
        if (!WindowRecords(kSlot).calibration().IsSharedReceiver(c)) {
            EXPECT_NE(cellBack(c, 1, OffsetGrid::FlDarkCol), QColor(Qt::white)) << c;
            someGreyed = true;
        }
    EXPECT_TRUE(someGreyed);
}

TEST_F(OffsetTabTest, InTheWindowTheTabStandsAfterLoadStoreAndHelpOpensTheOffsetsPage)
{
    // The form brings its own workbench and tab, so the fixture's are removed from the slot first,
    // the tab before the workbench it refers to.
    tab.reset();
    bench.reset();
    CalMasterForm form;
    ASSERT_TRUE(form.loadOn(kSlot));
    ASSERT_NE(form.findChild<QWidget*>(QStringLiteral("OffsetTab")), nullptr);
    const int at = form.procedureTabIndex(WorkbenchTab::DarkOffsets);
    ASSERT_GE(at, 0);
    EXPECT_EQ(form.SSTab->tabText(at), QStringLiteral(" Dark Offsets "));
    EXPECT_TRUE(form.SSTab->isTabVisible(at));
    EXPECT_LT(form.procedureTabIndex(WorkbenchTab::LoadStore), at);

    form.SSTab->setCurrentIndex(at);
    form.AboutButton->click();
    // back() needs a list that is not empty.
    ASSERT_FALSE(ui.events().isEmpty());
    const QString target = ui.events().back().text;
    EXPECT_TRUE(target.contains(QLatin1String("aboutOffsets.htm"))) << target.toStdString();
    // Marked as saved so that the close has no unsaved calibration to ask about.
    form.workbench().RevisedCalSaved = true;
    form.close();
}

TEST_F(OffsetTabTest, InTheWindowACompletedRunHandsItsDarkStatisticsToTheGainRun)
{
    tab.reset();
    bench.reset();
    CalMasterForm form;
    ASSERT_TRUE(form.loadOn(kSlot));
    // The cast gives null for a missing widget as well as for one of another type, so the
    // assertion below covers both.
    auto* offsets = dynamic_cast<OffsetTab*>(form.findChild<QWidget*>(QStringLiteral("OffsetTab")));
    auto* gains = dynamic_cast<GainTab*>(form.findChild<QWidget*>(QStringLiteral("GainTab")));
    ASSERT_TRUE(offsets && gains);
    // The form built its own tab, which must be given the fake exchange and owner window before
    // Start is clicked.
    offsets->procedure().useExchange(&exchange);
    offsets->procedure().useOwner(instrument.window);
    ASSERT_TRUE(gains->procedure().darkStats);
    // The form has already connected the gain run to the offset run, but there are no statistics
    // to hand over until a run completes.
    EXPECT_EQ(gains->procedure().darkStats(), nullptr);

    // Gain data whose steps were never measured: the gains worked out again after the offsets
    // name every optical channel, which keep their baseline gains.
    CalWorkbench& wb = form.workbench();
    wb.GainDataCollected = true;
    // Drops what opening the form left behind, so that the errors counted below are those of the
    // run.
    ui.clear();
    offsets->OffsetStartButton->click();
    EXPECT_EQ(offsets->OffsetMessage->text(), OffsetProcedure::kComplete);
    // The same table, not a copy: both sides return the same pointer.
    EXPECT_EQ(gains->procedure().darkStats(), offsets->procedure().darkStats());
    ASSERT_NE(gains->procedure().darkStats(), nullptr);
    EXPECT_EQ((*gains->procedure().darkStats())[3].count(), offsets->procedure().offsetStats()[3].count());
    // One message for each of the six optical channels; the fluorescence channels 6 and 7 get
    // none.
    ASSERT_EQ(ui.errors().size(), 6);
    EXPECT_EQ(ui.errors().front(), UnmeasuredStepMessage(QStringLiteral("bb412"), 1));
    EXPECT_EQ(wb.NewCal().gain(0, 3), wb.BaselineCal().gain(0, 3));
    // The Gains box may be ticked, but then the revised gain must still equal the baseline one.
    EXPECT_FALSE(wb.includeBox(IncludeBox::Gains).checked && wb.RevisedCal().gain(0, 3) != wb.BaselineCal().gain(0, 3));
    EXPECT_TRUE(wb.includeBox(IncludeBox::Offsets).checked);
    wb.RevisedCalSaved = true;
    form.close();
}

} // namespace offset_tab_test
