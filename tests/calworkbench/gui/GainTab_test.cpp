// The " Gains " tab driven through its widgets: a whole run played by an operator who reads the
// instruction line and the picture beside it, moves the target and clicks OK; the picture always
// says what the line says; the grid's colours; Quit; and the pictures drawn sharp at twice the
// size.
#include "../procedures/GainRunFakes.h"
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/GainTab.h"
#include "calworkbench/procedures/WorkbenchSlot.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;

namespace gain_tab_test {

using namespace qm::gainrun;

constexpr int kSlot = 1;

class GainTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::OpenWorkbenchSlot(kSlot, clock, ui);
        ASSERT_TRUE(test::ConnectGainOwner(kSlot, test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))));
        ASSERT_TRUE(wb.load(kSlot));
        tab = std::make_unique<GainTab>(wb, &host.window);
        host.attach(tab->procedure());
        tab->resize(700, 400);
        tab->show();
        tab->afterRefresh = [this] { operatorLooks(); };
    }
    void TearDown() override
    {
        tab.reset();
        wb.ProcessInProgress = CalProcess::None;
        wb.unload();
        test::CloseWorkbenchSlot(kSlot);
    }

    int visiblePicture() const
    {
        for (int i = 0; i < 3; ++i)
            if (tab->GainPicture[static_cast<size_t>(i)]->isVisible())
                return i;
        return -1;
    }
    // The operator looks at the screen: the instruction and the picture must agree, then they
    // act on them.
    void operatorLooks()
    {
        const QString m = tab->GainMessage->text();
        const int picture = visiblePicture();
        ++looks;
        const bool holdStill = m.startsWith(QLatin1String("Stop target")) || m.startsWith(QLatin1String("Be sure"))
                               || m.contains(QLatin1String("DO NOT MOVE")) || m == CheckingSignalText();
        if (m.contains(QLatin1String("away")) ? picture != ArrowDownPicture
            : m.contains(QLatin1String("toward")) ? picture != ArrowUpPicture
            : holdStill ? picture != StopPicture
                        : picture != NoPicture)
            disagreements << QStringLiteral("%1 with picture %2").arg(m).arg(picture);
        const bool red = tab->GainMessage->palette().color(QPalette::Window) == QColor(255, 0, 0);
        if (red != m.contains(QLatin1String("DO NOT MOVE TARGET")))
            disagreements << QStringLiteral("%1 %2 red").arg(m, red ? QString() : QStringLiteral("not"));
        if (tab->procedure().phase() == GainPhase::Positioning) {
            for (int r = 0; r < tab->GainGrid->rowCount(); ++r)
                if (tab->GainGrid->item(r, 1)->background().color() == QColor(255, 0, 0))
                    sawRed = true;
            if (m == QLatin1String("Move target away from sensor."))
                inst.distance += 0.003;
            else if (m == QLatin1String("Move target toward sensor."))
                inst.distance -= 0.003;
        }
        if (tab->GainOKButton->isEnabled() && tab->GainOKButton->isVisible()) {
            EXPECT_TRUE(tab->GainOKButton->hasFocus() || !tab->isActiveWindow());
            // Enter on the button offered confirms, as a click does; an offer that Enter did not
            // take stays and is counted again, up to a limit that ends the run.
            if (useEnter)
                QTest::keyClick(tab->GainOKButton, Qt::Key_Return);
            else
                QTest::mouseClick(tab->GainOKButton, Qt::LeftButton);
            if (++okClicks > 40)
                host.exchange.requestStop();
        }
        if (onLook)
            onLook();
    }

    test::TempSettings settings;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    PlayedInstrument inst;
    test::FakeOwnerWindow wbHost;
    CalWorkbench wb{wbHost};
    RunRig host{clock, inst};
    std::unique_ptr<GainTab> tab;
    QStringList disagreements;
    bool sawRed = false;
    int okClicks = 0;
    bool useEnter = false;
    int looks = 0;
    std::function<void()> onLook;
};

TEST_F(GainTabTest, AnOperatorReadingTheTabRunsTheWholeCalibration)
{
    EXPECT_EQ(tab->GainGrid->rowCount(), kOptical);
    EXPECT_EQ(tab->GainGrid->item(0, 0)->text(), wb.WindowCal().name(0));
    EXPECT_TRUE(tab->GainStartButton->isEnabled());
    EXPECT_FALSE(tab->GainStopButton->isEnabled() || tab->GainUndoButton->isEnabled() || tab->GainOKButton->isEnabled());
    EXPECT_EQ(visiblePicture(), -1);

    // Start far from the sensor this time: the instructions are the other way round.
    inst.distance = 1.6;
    useEnter = true;
    ui.queueAnswer(0);
    QTest::mouseClick(tab->GainStartButton, Qt::LeftButton);

    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(tab->procedure().startsNear());
    EXPECT_EQ(tab->GainMessage->text(), QStringLiteral("Gain calibration completed.  Dark offsets also required."));
    // One Enter per cycle: each offer was taken at once.
    EXPECT_GE(okClicks, 4);
    EXPECT_LE(okClicks, 12);
    for (int r = 0; r < kOptical; ++r)
        for (int c = 3; c < kGainGridColumns; ++c) {
            EXPECT_FALSE(tab->GainGrid->item(r, c)->text().isEmpty()) << r << "," << c;
            EXPECT_EQ(tab->GainGrid->item(r, c)->background().color(), QColor(255, 255, 255));
        }
    EXPECT_TRUE(tab->GainStartButton->isEnabled());
    EXPECT_FALSE(tab->GainStopButton->isEnabled());
    EXPECT_EQ(visiblePicture(), -1);
}

TEST_F(GainTabTest, ASaturatedChannelIsRedAndTurnsTheInstructionBack)
{
    // Far too close for gain 5 at the start of a near run: saturated.
    inst.distance = 0.5;
    bool checked = false;
    onLook = [&] {
        if (checked || tab->procedure().phase() != GainPhase::Positioning || visiblePicture() != ArrowUpPicture)
            return;
        checked = true;
        EXPECT_EQ(tab->GainMessage->text(), QStringLiteral("Move target toward sensor."));
        EXPECT_TRUE(sawRed);
        ui.queueAnswer(1);
        QTest::mouseClick(tab->GainStopButton, Qt::LeftButton);
    };
    ui.queueAnswer(1);
    QTest::mouseClick(tab->GainStartButton, Qt::LeftButton);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(tab->GainMessage->text(), QStringLiteral("Gain calibration interrupted."));
    EXPECT_TRUE(ui.questions().contains(GainProcedure::DiscardQuestion()));
}

struct PictureCase {
    int kind;
    QPoint inside;  // in the 64 x 64 design
    QPoint outside;
    QColor colour;
};

TEST(GainPictureTest, ThePicturesAreDrawnAtTheScaleOfTheScreen)
{
    const PictureCase cases[] = {
        {StopPicture, {16, 20}, {2, 2}, QColor(220, 0, 0)},
        {ArrowUpPicture, {32, 12}, {32, 62}, QColor(0, 190, 0)},
        {ArrowDownPicture, {32, 52}, {32, 2}, QColor(0, 190, 0)},
    };
    for (const PictureCase& c : cases) {
        GainPictureWidget w(c.kind);
        // Twice the size, as on a screen at 200 %: drawn from vectors, not a scaled bitmap.
        QImage image(128, 128, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(image.pixelColor(c.inside * 2), c.colour) << c.kind;
        EXPECT_EQ(image.pixelColor(c.outside * 2).alpha(), 0) << c.kind;
        // Edges are smoothed: some pixels lie between the fill and the background.
        int between = 0;
        for (int x = 0; x < 128; ++x) {
            const int a = image.pixelColor(x, 64).alpha();
            between += (a > 0 && a < 255) ? 1 : 0;
        }
        EXPECT_GT(between, 0) << c.kind;
    }
}

} // namespace gain_tab_test
