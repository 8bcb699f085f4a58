// The window of exclusive options: what it shows and the option it answers with, closed by "OK"
// or by its close box.
#include "foundation/gui/OptionForm.h"

#include "DialogTestSupport.h"
#include "foundation/WindowPlacement.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/QtInteraction.h"
#include "foundation/gui/WindowPersistence.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::whenOpen;

namespace {

const QStringList kOptions{QStringLiteral("1 Day"), QStringLiteral("1 Week"), QStringLiteral("1 Month"),
                           QStringLiteral("3 Months")};

TEST(OptionForm, ShowsTheMessageTheFrameAndTheOptions)
{
    OptionForm form(QStringLiteral("Calibration Due"), QStringLiteral("It is old."), QStringLiteral("Next Reminder"),
                    kOptions, 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Calibration Due"));
    EXPECT_EQ(form.MessageText->text(), QStringLiteral("It is old."));
    EXPECT_EQ(form.Frame1->title(), QStringLiteral("Next Reminder"));
    ASSERT_EQ(form.Options.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.Options[i]->text(), kOptions[i]);
    EXPECT_TRUE(form.Options[0]->isChecked());
    EXPECT_EQ(form.CloseButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(form.CloseButton->isDefault());
    EXPECT_EQ(form.selected(), 0);
}

TEST(OptionForm, AnswersWithTheOptionSelectedWhenItCloses)
{
    struct Case {
        const char* name;
        int pick;        // -1: leave the initial option
        bool byCloseBox; // else "OK"
        int answer;
    };
    const Case cases[] = {
        {"OK untouched", -1, false, 0},
        {"close box untouched", -1, true, 0},
        {"1 Month and OK", 2, false, 2},
        {"3 Months and the close box", 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whenOpen(QStringLiteral("OptionForm"), [c](QWidget* w) {
            auto* form = static_cast<OptionForm*>(w);
            if (c.pick >= 0)
                form->Options[c.pick]->click();
            if (c.byCloseBox)
                form->close();
            else
                form->CloseButton->click();
        });
        QtInteraction ui;
        EXPECT_EQ(ui.chooseOption(QStringLiteral("Calibration Due"), QStringLiteral("m"), QStringLiteral("Next Reminder"),
                                  kOptions, 0),
                  c.answer);
    }
}

// Whether the window has its frame (at once on the offscreen platform, a moment after it shows
// under a window manager).
bool framed(QWidget* w)
{
    return QTest::qWaitFor([w] { return w->windowHandle() && !w->windowHandle()->frameMargins().isNull(); }, 5000);
}

// "Calibration Due" opens centred over the window it belongs to (the connect dialog, say), at a
// place the program gives it, not one left to the window manager (which once put it at the
// screen's corner), and wholly on the screen, also over a window at the screen's edge.
TEST(OptionForm, OpensCentredOverItsOwnerAtAPlaceOfItsOwn)
{
    const QRect screen = ScreenRectFor(nullptr);
    const QSize size(screen.width() / 3, screen.height() / 3);
    const QPoint corners[] = {
        QPoint(screen.left() + screen.width() / 3, screen.top() + screen.height() / 4),
        QPoint(screen.left() + 40, screen.top() + 60),
        // Mostly off the bottom right: the box is held on the screen.
        QPoint(screen.right() - size.width() / 4, screen.bottom() - size.height() / 4),
    };
    for (const QPoint& corner : corners) {
        SCOPED_TRACE(corner.x());
        QWidget owner;
        owner.setGeometry(QRect(corner, size));
        owner.show();
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 5000));
        ASSERT_TRUE(framed(&owner));
        // Where the box belongs over this window, for a box of its outer size.
        const auto expectedFor = [&](const QRect& box) {
            return TwipsToPixels(CentreOnWindow(PixelsToTwips(QRect(QPoint(), box.size())),
                                                PixelsToTwips(OuterGeometry(&owner)), PixelsToTwips(screen)))
                .topLeft();
        };
        QRect shown;
        bool placedByTheProgram = false;
        whenOpen(QStringLiteral("OptionForm"), [&](QWidget* w) {
            placedByTheProgram = w->testAttribute(Qt::WA_Moved);
            // Under a window manager the frame comes a moment after the window shows, and the
            // place is given again with it.
            EXPECT_TRUE(framed(w));
            (void)QTest::qWaitFor([&] { return OuterGeometry(w).topLeft() == expectedFor(OuterGeometry(w)); }, 2000);
            shown = OuterGeometry(w);
            static_cast<OptionForm*>(w)->CloseButton->click();
        });
        QtInteraction ui;
        // A message of the reminder's length, wrapped over several lines.
        const QString message = QStringLiteral("The calibration stored in this instrument is 400 days old.  A "
                                               "calibration every six months or 200 hours of operation is advised.");
        ui.chooseOption(QStringLiteral("Calibration Due"), message, QStringLiteral("Next Reminder"), kOptions, 0);
        EXPECT_TRUE(placedByTheProgram);
        EXPECT_LE((shown.topLeft() - expectedFor(shown)).manhattanLength(), 2)
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " over "
            << OuterGeometry(&owner).x() << "," << OuterGeometry(&owner).y();
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
    }
}

} // namespace
