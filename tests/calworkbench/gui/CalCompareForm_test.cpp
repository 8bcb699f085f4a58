// The comparison window driven as the operator meets it: filled on opening, the fixed columns,
// every fifth row shaded, the second side loaded from a file through its button, "Select Cal
// 1..." hidden for the calibration editor, a value that cannot be computed noted under the grid
// without a message box, and Esc or "Close" closing it.
#include "NamedChild.h"
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/CalCompareForm.h"
#include "foundation/ScriptedInteraction.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::Named;

class CalCompareFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ui.install();
        InstallCalibrationFileAccess();
        lastCalFile_ = LastCalFile;
        ASSERT_TRUE(b6.setSourceFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale_);
        LastCalFile = lastCalFile_;
    }

    ScriptedInteraction ui;
    test::TempSettings settings;
    CalibrationDataClass b6;

private:
    QLocale previousLocale_;
    QString lastCalFile_;
};

TEST_F(CalCompareFormTest, TheWindowShowsTheFirstSideAloneAndLoadsTheSecondFromAFile)
{
    CalCompareForm form;
    form.setCal1(b6);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Compare Calibrations"));
    QTableWidget* grid = Named<QTableWidget>(form, "Grid");
    EXPECT_EQ(form.rowCount(), 226);
    EXPECT_EQ(grid->rowCount(), 226);
    EXPECT_EQ(form.cellText(0, 2), QStringLiteral("Cal 1: sim-brillon6.cal"));
    EXPECT_TRUE(form.cellText(0, 3).isEmpty());
    EXPECT_EQ(form.cellText(11, 0), QStringLiteral("bb412"));
    EXPECT_EQ(form.cellText(11, 1), QStringLiteral("Mu (Raw)"));
    for (int row : {5, 10, 15, 225})
        EXPECT_TRUE(form.rowShaded(row)) << row;
    for (int row : {1, 4, 6, 226})
        EXPECT_FALSE(form.rowShaded(row)) << row;
    // The columns fit: nothing to scroll sideways, and the fixed columns sit over the grid's
    // left edge with the grid's own widths.
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    const auto* frozen = Named<QTableView>(form, "FrozenColumns");
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_EQ(frozen->columnWidth(0), grid->columnWidth(0));
    EXPECT_EQ(frozen->columnWidth(1), grid->columnWidth(1));
    EXPECT_TRUE(frozen->isColumnHidden(2));
    for (int c = 2; c < 5; ++c)
        EXPECT_GT(grid->columnWidth(c), 0);
    EXPECT_EQ(grid->columnWidth(2), grid->columnWidth(4));
    // Scrolling the grid down scrolls the fixed columns with it.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    EXPECT_EQ(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value());

    // "Select Cal 2...": the other side's type loads and the differences show.
    auto* select2 = Named<QPushButton>(form, "Cal2button");
    ui.queueFile(test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    QTest::mouseClick(select2, Qt::LeftButton);
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("You selected a Brillon-2 file, which cannot be compared to the "
                                                      "Brillon-6 file already loaded.")});
    EXPECT_TRUE(form.cellText(0, 3).isEmpty());
    ui.clear();
    ui.queueFile(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal")));
    QTest::mouseClick(select2, Qt::LeftButton);
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_EQ(form.cellText(0, 3), QStringLiteral("Cal 2: sim-brillon6.cal"));
    EXPECT_EQ(form.cellText(1, 3), form.cellText(1, 2));
    EXPECT_TRUE(form.cellText(1, 4).isEmpty());
    // The buttons stand under their columns, "Close" at the right.
    auto* select1 = Named<QPushButton>(form, "Cal1Button");
    auto* close = Named<QPushButton>(form, "CancelButton");
    EXPECT_TRUE(select1->isVisible());
    EXPECT_LT(select1->geometry().right(), select2->geometry().left());
    EXPECT_LT(select2->geometry().right(), close->geometry().left());
    EXPECT_GT(select1->geometry().top(), grid->geometry().bottom());
    EXPECT_FALSE(Named<QPushButton>(form, "OKButton")->isVisible());

    // Esc closes it.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(CalCompareFormTest, ClosePutsItAwayAndTheEditorsComparisonCannotReplaceItsSource)
{
    CalCompareForm form;
    form.setCal1(b6);
    form.hideSelectCal1();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(Named<QPushButton>(form, "Cal1Button")->isVisible());
    EXPECT_TRUE(Named<QPushButton>(form, "Cal2button")->isVisible());
    QTest::mouseClick(Named<QPushButton>(form, "CancelButton"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(CalCompareFormTest, AValueThatCannotBeComputedIsNotedUnderTheGridWithoutAMessage)
{
    CalibrationDataClass zero;
    zero.Copy(b6);
    zero.setGain(3, 5, 0);
    CalCompareForm form;
    form.setCal1(zero);
    form.setCal2(b6);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::Error), 0);
    auto* note = Named<QLabel>(form, "Note");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Cal 1 Mu Adjusted of bb470"))) << note->text().toStdString();
    EXPECT_GT(note->geometry().top(), Named<QTableWidget>(form, "Grid")->geometry().bottom());
    // Activating the window again does not build it again.
    const QString before = form.cellText(3 * 27 + 12, 2);
    EXPECT_TRUE(before.isEmpty());
    form.hide();
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.cellText(3 * 27 + 12, 2), before);
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(CalCompareFormTest, TheFixedColumnsAreWideEnoughForTheirTexts)
{
    CalCompareForm form;
    form.setCal1(b6);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QTableWidget* grid = Named<QTableWidget>(form, "Grid");
    const QFontMetrics fm(grid->font());
    for (int row = 1; row <= form.rowCount(); ++row) {
        EXPECT_LT(fm.horizontalAdvance(form.cellText(row, 0)), grid->columnWidth(0)) << row;
        EXPECT_LT(fm.horizontalAdvance(form.cellText(row, 1)), grid->columnWidth(1)) << row;
    }
}

} // namespace
} // namespace qm
