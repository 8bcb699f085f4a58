// Where the instrument message window opens: the first time beside the data window whose
// instrument spoke, clear of its menus; afterwards where the operator left it, frame included,
// however often it is closed and shown again. Runs on the offscreen platform (a frame of two
// pixels) and under a real window manager when the build machine has one.
#include "TempSettings.h"
#include "windows/gui/DataWindowFixture.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/WindowLink.h"
#include "operations/InstrumentMessages.h"
#include "operations/gui/InstErrorForm.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qm;

namespace {

using test::frameOf;
using test::outer;
using test::waitForFrame;

class MessageWindowPlace : public test::DataWindowFixture {
protected:
    void SetUp() override
    {
        DataWindowFixture::SetUp();
        InstrumentMessageLog::instance().reset();
    }
    void TearDown() override
    {
        InstrumentMessageLog::instance().hide();
        DataWindowFixture::TearDown();
    }

    DataWindow* open() { return DataWindowFixture::open(true); }

    // The message window as the operator sees it after a line arrived.
    InstErrorForm& report(int slot, const QString& line)
    {
        ReportInstrumentError(slot, line);
        InstErrorForm& form = InstErrorForm::shared();
        waitForFrame(&form);
        return form;
    }

};

TEST_F(MessageWindowPlace, TheFirstTimeItOpensBesideItsDataWindowClearOfTheMenus)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    const int slot = w->controller()->FormIndex;
    InstErrorForm& form = report(slot, QStringLiteral("BR6-0031: Lamp failure"));
    ASSERT_TRUE(form.isVisible());
    const QRect screen = w->screen()->availableGeometry();
    QTest::qWaitFor([&] { return screen.contains(outer(&form)); }, 2000);
    EXPECT_TRUE(screen.contains(outer(&form)));
    // Neither the data window's title nor its menu bar is covered.
    const int menusBottom = w->menuBar()->mapToGlobal(QPoint(0, w->menuBar()->height())).y();
    const QRect menus(outer(w).topLeft(), QPoint(outer(w).right(), menusBottom));
    EXPECT_FALSE(outer(&form).intersects(menus))
        << outer(&form).x() << "," << outer(&form).y() << " over the menus down to " << menusBottom;
    // Its first size is the designed one, frame included.
    EXPECT_EQ(outer(&form).size(), TwipsToPixels(TwipsRect{0, 0, 6600, 2256}).size());
}

TEST_F(MessageWindowPlace, ItOpensWhereItWasLeftFrameIncludedAtEveryShowing)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    const int slot = w->controller()->FormIndex;
    const QRect screen = w->screen()->availableGeometry();
    // Left at the top left corner of the screen, where a title bar would be the first to go.
    const QRect left(screen.topLeft(), QSize(520, 180));
    SaveInstErrPlacement(PixelsToTwips(left));
    for (int showing = 1; showing <= 5; ++showing) {
        InstErrorForm& form = report(slot, QStringLiteral("BR6-0031: showing %1").arg(showing));
        ASSERT_FALSE(frameOf(&form).isNull()) << "the window is framed";
        QTest::qWaitFor([&] { return outer(&form) == left; }, 2000);
        EXPECT_EQ(outer(&form), left) << "showing " << showing;
        EXPECT_GE(form.geometry().top(), screen.top()) << "its client area under its title bar, on the screen";
        form.CloseButton->click();
        EXPECT_FALSE(form.isVisible());
        // As when the operator closed it a while ago: the window manager has let it go (the
        // offscreen platform keeps its frame, a window manager takes it away).
        QTest::qWaitFor([&] { return QGuiApplication::platformName() == QLatin1String("offscreen") || frameOf(&form).isNull(); },
                        2000);
        EXPECT_EQ(LoadInstErrPlacement(), PixelsToTwips(left)) << "showing " << showing;
    }
}

} // namespace
