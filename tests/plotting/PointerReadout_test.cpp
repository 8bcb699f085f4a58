/*
 * Checks the text PointerReadoutText builds from a chart and a pointer position, and when it gives
 * none. Each test starts from the fixture's axis ranges under the C locale, then changes only the
 * axes or title it needs.
 */
#include "plotting/ChartProcedures.h"
#include "plotting/PointerReadout.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace qm {
namespace {

class PointerReadout : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = QLocale();
        // The default locale is process-wide and the expected texts use a decimal point, so
        // TearDown puts the saved one back.
        QLocale::setDefault(QLocale::c());
        SetPlotAxes(chart_, 1, 0, 19);
        SetAxisRange(chart_, ChartAxisId::X, 0, 100);
        SetAxisRange(chart_, ChartAxisId::Y, 0, 0.01);
        SetAxisRange(chart_, ChartAxisId::Y2, 0, 0.5);
    }
    void TearDown() override { QLocale::setDefault(saved_); }

    ChartModel chart_;
    QLocale saved_;
};

TEST_F(PointerReadout, TwoPartsWithoutTheRightAxisThreeWithIt)
{
    // Values keep three significant digits; the last argument, 0.2, leaves no trace here.
    EXPECT_EQ(PointerReadoutText(chart_, 12.345, 0.0012345, 0.2).value_or(QString()),
              QStringLiteral("12.3 minutes, 0.00123 /m"));
    SetPlotAxes(chart_, 1, 12, 19);
    EXPECT_EQ(PointerReadoutText(chart_, 12.345, 0.0012345, 0.024567).value_or(QString()),
              QStringLiteral("12.3 minutes, 0.00123 /m, 0.0246 /m"));
}

TEST_F(PointerReadout, LimitsCountAsInside)
{
    struct Case { double x, y; bool shown; };
    // Just past a limit, such as x 100.01 against 100, gives no text.
    const Case cases[] = {
        {0, 0, true}, {100, 0.01, true}, {100.01, 0.005, false}, {-0.1, 0.005, false},
        {50, 0.0101, false}, {50, -0.0001, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointerReadoutText(chart_, c.x, c.y, 0).has_value(), c.shown) << c.x << " " << c.y;
}

TEST_F(PointerReadout, ATitleWithoutParenthesesGivesNoUnit)
{
    chart_.setAxisTitle(ChartAxisId::Y, QStringLiteral("Normalized signal"));
    // The space before the unit stays even when the unit is empty.
    EXPECT_EQ(PointerReadoutText(chart_, 5, 0.005, 0).value_or(QString()),
              QStringLiteral("5 minutes, 0.005 "));
}

} // namespace
} // namespace qm
