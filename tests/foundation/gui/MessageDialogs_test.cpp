/*
 * Checks the message windows as live Qt widgets, either built directly and read through their
 * public child widgets, or opened through ErrorForm::showMessage, which returns once its window is
 * closed. For such a call the operator's part is scheduled with whenOpen beforehand, and that
 * action has to press a button or the test would wait there. What the action saw comes out through
 * locals captured by reference and is compared after the call. The save alert is shown without a
 * modal loop, so its buttons are clicked straight away, and an installed ScriptedInteraction
 * records the request to open a folder.
 */
#include "foundation/gui/MessageDialogs.h"

#include "DialogTestSupport.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/gui/DialogSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::whenOpen;

TEST(MessageDialogs, TheErrorWindowCarriesTheErrorIcon)
{
    ErrorForm form;
    form.setMessage(QStringLiteral("Error 53 occurred while saving /data/casts/cast12.raw."));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quillmark"));
    EXPECT_EQ(form.Cancel->text(), QStringLiteral("OK"));
    EXPECT_TRUE(form.Cancel->isDefault());
    // The error picture, not the notice's.
    const QImage shown = form.icon->pixmap().toImage();
    // The width is in device-independent pixels, so the expected picture is drawn for the same
    // size and scale as the label's own. Only then can the two images be equal pixel for pixel on
    // a scaled screen.
    const int size = form.icon->width();
    const qreal dpr = form.icon->devicePixelRatioF();
    EXPECT_EQ(shown, MessageIconPixmap(MessageIconKind::Error, size, dpr).toImage());
    // Guards the check before it: if both kinds were drawn alike, being equal to the error picture
    // would prove nothing.
    EXPECT_NE(shown, MessageIconPixmap(MessageIconKind::Information, size, dpr).toImage());
    EXPECT_EQ(form.icon->kind(), MessageIconKind::Error);
    // The save alert warns.
    SaveErrorAlert alert{QString()};
    EXPECT_EQ(alert.icon->kind(), MessageIconKind::Warning);
}

TEST(MessageDialogs, ALongMessageIsNeverCutOff)
{
    ErrorForm form;
    form.setMessage(QStringLiteral("Short."));
    form.adjustSize();
    // The size for a one-word message is the baseline that the long one has to exceed in height.
    const QSize small = form.size();
    QString longText;
    // Thirty sentences numbered 0 to 29, about 1,850 characters, enough to wrap over many lines.
    for (int i = 0; i < 30; ++i)
        longText += QStringLiteral("Error opening /data/casts/2024/cast%1.raw: permission denied. ").arg(i);
    form.setMessage(longText);
    form.adjustSize();
    EXPECT_GT(form.height(), small.height());
    // Every line of the message fits in the label's area (or scrolls within it).
    QLabel* label = form.msgText->label();
    // The height the text takes when wrapped at the label's present width. The 1,000,000 only
    // gives the rectangle more height than the text can use, so the result depends on the width
    // alone.
    const int needed = QFontMetrics(label->font())
                           .boundingRect(QRect(0, 0, label->width(), 1000000), Qt::TextWordWrap, longText)
                           .height();
    auto* scroll = form.msgText->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Either outcome keeps the text readable: the area is as tall as the wrapped text, or the
    // scroll bar is permanently there to reach the rest.
    EXPECT_TRUE(form.msgText->height() >= needed || scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.message(), longText);
}

TEST(MessageDialogs, AMessageThatComesWhileTheErrorWindowWaitsGetsItsOwnWindow)
{
    QStringList seen;
    // The calls nest: this action runs inside the modal loop of "first", and the showMessage
    // within it runs a second loop for "second". The inner action has to close its window before
    // the outer one can go on, which gives the order first, second, first.
    whenOpen(QStringLiteral("ErrorForm"), [&seen](QWidget* first) {
        seen << static_cast<ErrorForm*>(first)->message();
        // A timer reports again while the first message is being read.
        whenOpen(QStringLiteral("ErrorForm"), [&seen, first](QWidget*) {
            // Both windows have the same object name and whenOpen may hand over the one already
            // open, so its argument is ignored and the window that is not the first is looked for.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w != first && w->isVisible() && w->objectName() == QLatin1String("ErrorForm")) {
                    seen << static_cast<ErrorForm*>(w)->message();
                    static_cast<ErrorForm*>(w)->Cancel->click();
                    return;
                }
            }
        });
        ErrorForm::showMessage(QStringLiteral("second"), true);
        // The first message is still there to be read.
        seen << static_cast<ErrorForm*>(first)->message();
        // Ends the outer modal loop. Closed any earlier, the first window could not show that its
        // text outlived the second message.
        static_cast<ErrorForm*>(first)->Cancel->click();
    });
    ErrorForm::showMessage(QStringLiteral("first"), true);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("first")}));
}

// "No spectral data available to display." and every other error open over the window the
// operator works in, not where the window manager puts a window without a place.
TEST(MessageDialogs, TheErrorWindowOpensCentredOverTheActiveWindow)
{
    const QRect screen = ScreenRectFor(nullptr);
    // Two places of a window that lies wholly on the screen.
    const QSize size(screen.width() / 2, screen.height() / 2);
    // On a screen of 1920 by 1080 at 0,0 the owner is 960 by 540, with its corner at 640,360 and
    // then at 40,60. Both leave it wholly on the screen, so centring needs no correction at an
    // edge.
    for (const QPoint corner : {QPoint(screen.left() + screen.width() / 3, screen.top() + screen.height() / 3),
                                QPoint(screen.left() + 40, screen.top() + 60)}) {
        QWidget owner;
        owner.setWindowTitle(QStringLiteral("2.dat - Quillmark"));
        owner.setGeometry(QRect(corner, size));
        owner.show();
        owner.activateWindow();
        // Activation is granted by the window system some time after it is asked for, and the
        // error window is placed over the active window, so the message must wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 2000));
        QRect shown;
        whenOpen(QStringLiteral("ErrorForm"), [&shown](QWidget* w) {
            shown = w->frameGeometry();
            static_cast<ErrorForm*>(w)->Cancel->click();
        });
        // The distance is the sum of both axes: 5 pixels across and 3 down still pass.
        ErrorForm::showMessage(QStringLiteral("No spectral data available to display."), true);
        // Within a few pixels: the first time a window shows, its frame is a guess until it is drawn.
        EXPECT_LE((shown.center() - owner.frameGeometry().center()).manhattanLength(), 8)
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " over "
            << owner.frameGeometry().x() << "," << owner.frameGeometry().y() << " " << owner.frameGeometry().width()
            << "x" << owner.frameGeometry().height();
        EXPECT_TRUE(screen.contains(shown));
    }
}

TEST(MessageDialogs, SaveErrorAlertOffersTheTemporaryFolderOnlyWhenItExists)
{
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir temp;
    {
        SaveErrorAlert alert(temp.path());
        EXPECT_EQ(alert.windowTitle(), QStringLiteral("Save File Error"));
        alert.setMessage(QStringLiteral("The data could not be saved to D:\\casts.  They are kept in the temporary folder."));
        alert.ownerSlot = 2;
        alert.show();
        EXPECT_TRUE(alert.OpenDirButton->isVisible());
        EXPECT_EQ(alert.OpenDirButton->text(), QStringLiteral("Open Temp Folder"));
        EXPECT_EQ(alert.OKButton->text(), QStringLiteral("OK"));
        alert.OpenDirButton->click();
        EXPECT_FALSE(alert.isVisible());
        // Asserted, not just expected, because back() on an empty list of events is undefined.
        ASSERT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 1);
        EXPECT_EQ(ui.events().back().text, temp.path());
    }
    {
        // A folder that was never created inside the temporary one, so the alert has nothing to
        // open.
        SaveErrorAlert alert(temp.path() + QStringLiteral("/gone"));
        alert.show();
        EXPECT_FALSE(alert.OpenDirButton->isVisible());
        EXPECT_TRUE(alert.OKButton->isVisible());
        alert.OKButton->click();
        EXPECT_FALSE(alert.isVisible());
        // The count still stands at 1 from the block above: OK opens nothing.
        EXPECT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 1);
    }
}
