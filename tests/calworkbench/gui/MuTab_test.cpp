// The " Mu " tab of the workbench window driven through its widgets: what it shows on loading,
// a run taken with clicks and the Enter key against an in-process instrument, and the Gain and
// Rho cells typed into in place.
#include "FakeMuRun.h"
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/MuTab.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;

namespace mu_tab_test {

using namespace qm::test;

// Opens the real workbench form on slot 4 from a simulated instrument's calibration file and works
// its Mu tab with clicks, keys and cell edits. SetUp leaves the record loaded but not connected.
// Tests that need an instrument call onInstrument, which hands the tab a fake window and an
// exchange leading to the fake instrument. Results are read back from the grid, the boxes, the
// recorded lines and the stored Rho. The link, the window record and the wait clock live outside
// the fixture, so TearDown puts them back once the form is gone.
constexpr int kSlot = 4;

class MuTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setWaitClock(&clock);
        ui.install();
        InstallCalibrationFileAccess();
        ResetLink(kSlot);
        WindowRecord& rec = WindowRecords(kSlot);
        ASSERT_TRUE(rec.calibration().setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        rec.InstType = rec.calibration().DeviceType;
        rec.CalLoaded = 1;
        // The record has a calibration but no connection, which is the state the first test
        // checks: loading a run is possible, measuring is not.
        rec.Connected = 0;
        form = new CalMasterForm;
        ASSERT_TRUE(form->loadOn(kSlot));
        // The lookup goes by object name and a miss gives null, which the cast passes on to the
        // assertion below. The cast itself does not check the type.
        tab = static_cast<MuTab*>(form->findChild<QWidget*>(QStringLiteral("MuTab")));
        ASSERT_NE(tab, nullptr);
        form->SSTab->setCurrentIndex(form->procedureTabIndex(WorkbenchTab::Mu));
    }
    void TearDown() override
    {
        // TearDown also runs after an assertion in SetUp has failed, when there may be no form
        // yet.
        if (form) {
            // Set before the close, so that the close finds no unsaved calibration to ask about.
            form->workbench().RevisedCalSaved = true;
            form->close();
            // The QPointer turns null if the form has already been destroyed, so this cannot
            // delete it twice.
            delete form.data();
        }
        // The slot is emptied after the form is deleted, because the form's workbench was loaded
        // on it.
        ResetLink(kSlot);
        WindowRecords(kSlot).Cal.reset();
        // The clock is a member of this fixture; left installed, the global pointer would outlive
        // it.
        setWaitClock(nullptr);
    }
    // The tab on the in-process instrument, as if its window were connected.
    void onInstrument()
    {
        // The tab gets a bare pointer, so the fixture keeps the exchange alive until TearDown has
        // deleted the form.
        exchange = std::make_unique<WorkbenchExchange>(instrument, form->workbench().instType());
        tab->useWindow(window, exchange.get());
    }

    // A run of 30 steps, too few for any Mu, loaded with the From File... button.
    void loadShortRun()
    {
        // Needed even for a saved run: the file name chosen below is answered by the fake window,
        // which the tab uses from this call on.
        onInstrument();
        const QString path = dir.filePath(QStringLiteral("short.rmu"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(runFileText(30));
        // Closed before the click so that the whole text is on disk when the tab reads it.
        f.close();
        window.chosenFile = path;
        form->show();
        QTest::mouseClick(tab->MuLoadButton, Qt::LeftButton);
        // Lets pending layout events run, so that callers measure settled sizes.
        QApplication::processEvents();
        ASSERT_EQ(tab->MuGrid->item(0, 5)->text(), MuProblemCellText(MuProblem::TooFewPoints));
    }

    test::TempSettings settings;
    QTemporaryDir dir;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    QPointer<CalMasterForm> form;
    MuTab* tab = nullptr;
    FakeOwnerWindow window;
    // Holds on to the clock and the window, so both must be declared before it.
    FakeMuInstrument instrument{clock, window};
    std::unique_ptr<WorkbenchExchange> exchange;
};

TEST_F(MuTabTest, TheTabShowsTheChannelsTheirRhoAndTheBoxes)
{
    EXPECT_EQ(form->SSTab->tabText(form->procedureTabIndex(WorkbenchTab::Mu)), QStringLiteral(" Mu "));
    QTableWidget* grid = tab->MuGrid;
    ASSERT_EQ(grid->rowCount(), 6);
    // The column order the other tests index by number: 1 is Gain, 4 is Rho, 5 is Mu.
    const QStringList headers{QStringLiteral("Channel"), QStringLiteral("Gain"), QStringLiteral("Signal"),
                              QStringLiteral("Peak"), QStringLiteral("Rho"), QStringLiteral("Mu"),
                              QStringLiteral("Sig kExp"), QStringLiteral("Sig k1")};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), headers[c]);
    const CalibrationDataClass& cal = form->workbench().WindowCal();
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(grid->item(r, 0)->text(), cal.name(r));
        EXPECT_EQ(grid->item(r, 4)->text(), QStringLiteral("1.1"));
    }
    EXPECT_EQ(tab->MuStartDistanceBox->text(), QStringLiteral("0"));
    EXPECT_EQ(tab->MuStepBox->text(), QStringLiteral("1.27"));
    // Not connected: a saved run can be loaded, nothing measured.
    EXPECT_FALSE(tab->MuStartGainsButton->isEnabled());
    EXPECT_TRUE(tab->MuLoadButton->isEnabled());
    EXPECT_FALSE(tab->MuStopButton->isVisible());
    EXPECT_FALSE(tab->MuFindGainsButton->isVisible());
    EXPECT_EQ(tab->MuMessage->text(), QStringLiteral("Click Start to begin."));
}

TEST_F(MuTabTest, ARunTakenWithClicksAndEnter)
{
    onInstrument();
    // While the gains are sought the target follows the request number, 0.5 at request 0 and 1.7
    // at request 3. The hook is taken out again before the Mu run starts.
    instrument.target = [](int request) { return 0.5 + 0.4 * request; };
    QTest::mouseClick(tab->MuStartGainsButton, Qt::LeftButton);
    EXPECT_TRUE(tab->MuFindGainsButton->isVisible());
    EXPECT_TRUE(tab->MuStopButton->isVisible());
    QTest::mouseClick(tab->MuFindGainsButton, Qt::LeftButton);
    instrument.target = nullptr;
    EXPECT_TRUE(tab->MuStartMuButton->isEnabled());
    EXPECT_EQ(tab->MuGrid->item(0, 1)->text(), QStringLiteral("2"));

    QTest::mouseClick(tab->MuStartMuButton, Qt::LeftButton);
    EXPECT_TRUE(tab->MuMessage->text().startsWith(QStringLiteral("Move the target in 1.27 mm steps")));
    // Enter goes to the tab itself, not to a button; each press takes the run one step further.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(tab, Qt::Key_Return);
    EXPECT_EQ(window.fileLines().size(), 6);
    // 0.127 is the 1.27 mm step in centimetres. From a start of 0 the box reads six steps, 6 x
    // 0.127 = 0.762, after five presses.
    EXPECT_EQ(tab->MuDistanceBox->text(), QLocale().toString(6 * 0.127, 'f', 3));
    EXPECT_FALSE(tab->TemperatureBox->text().isEmpty());
}

TEST_F(MuTabTest, TheGainCellTakesOnly1Or2)
{
    onInstrument();
    QTableWidget* grid = tab->MuGrid;
    // Setting an item's text reaches the tab as a cell change without opening an editor. All six
    // rows need a valid gain before Start Mu is offered.
    for (int r = 0; r < 6; ++r)
        grid->item(r, 1)->setText(QStringLiteral("2"));
    EXPECT_TRUE(tab->MuStartMuButton->isEnabled());
    // One bad cell is enough to withdraw the button, although the other five still hold 2.
    grid->item(2, 1)->setText(QStringLiteral("1.5"));
    EXPECT_FALSE(tab->MuStartMuButton->isEnabled());
    EXPECT_TRUE(grid->item(2, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid->item(2, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid->item(2, 5)->flags() & Qt::ItemIsEditable);
}

TEST_F(MuTabTest, ATypedRhoIsStoredAndABadOneRefused)
{
    onInstrument();
    QTableWidget* grid = tab->MuGrid;
    const QString name = form->workbench().WindowCal().name(0);
    // The cell editor needs keyboard focus, which a widget has only in the active window.
    QApplication::setActiveWindow(form);
    grid->setCurrentCell(0, 4);
    QTest::keyClick(grid, Qt::Key_F2);
    // F2 opens the grid's editor as a child of the viewport, not of the grid directly.
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("1.1"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("1.25"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the grid takes the typed text once the key is handled
    EXPECT_EQ(grid->item(0, 4)->text(), QStringLiteral("1.25"));
    // An exact comparison works because 1.25 has an exact binary form.
    EXPECT_EQ(StoredRho(name), 1.25);

    grid->item(0, 4)->setText(QStringLiteral("-1"));
    // Exactly one error: putting the old text back is a cell change too and must not raise a
    // second one.
    EXPECT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(grid->item(0, 4)->text(), QStringLiteral("1.25"));
    EXPECT_EQ(StoredRho(name), 1.25);
}

TEST_F(MuTabTest, NothingIsClippedWhenEveryChannelHasTooFewPoints)
{
    loadShortRun();
    QTableWidget* grid = tab->MuGrid;

    // Every row on one line and inside the grid, every text inside its cell.
    const QFontMetrics fm = grid->fontMetrics();
    for (int r = 0; r < grid->rowCount(); ++r) {
        // Less than two line spacings high means that no text in the row has wrapped.
        EXPECT_LT(grid->rowHeight(r), 2 * fm.lineSpacing()) << r;
        // The last row must end inside the viewport, so that nothing has to be scrolled into view.
        EXPECT_LE(grid->rowViewportPosition(r) + grid->rowHeight(r), grid->viewport()->height()) << r;
        for (int c = 0; c < grid->columnCount(); ++c)
            EXPECT_LE(fm.horizontalAdvance(grid->item(r, c)->text()) + 4, grid->columnWidth(c))
                << grid->item(r, c)->text().toStdString();
    }
    // The message line has the height its text needs.
    QLabel* message = tab->MuMessage;
    // An empty message would pass the height check below without proving anything.
    ASSERT_FALSE(message->text().isEmpty());
    // heightForWidth gives the height the wrapped text needs at the label's present width.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << message->text().toStdString();
    EXPECT_TRUE(message->geometry().intersects(tab->rect()));
    EXPECT_FALSE(message->geometry().intersects(grid->geometry()));
    EXPECT_LE(message->geometry().bottom(), tab->MuDistanceBox->geometry().top());
}

TEST_F(MuTabTest, ARunWithoutAnyMuLeavesTheMuSigmaBoxUnavailable)
{
    loadShortRun();
    form->SSTab->setCurrentIndex(form->procedureTabIndex(WorkbenchTab::LoadStore));
    QApplication::processEvents();
    EXPECT_FALSE(form->MuCheck->isEnabled());
    // Aimed at the left edge, where the tick box is. A click in the blank part of the widget would
    // not toggle even an enabled box, and the test would prove nothing.
    QTest::mouseClick(form->MuCheck, Qt::LeftButton, {}, QPoint(4, form->MuCheck->height() / 2));
    EXPECT_FALSE(form->MuCheck->isChecked());
    EXPECT_FALSE(form->workbench().includeBox(IncludeBox::MuSigma).checked);
    // With no Mu worked out, the revised calibration still holds the baseline value.
    EXPECT_EQ(form->workbench().RevisedCal().Mu(0), form->workbench().BaselineCal().Mu(0));
}

} // namespace mu_tab_test
