#include "foundation/gui/QuestionBox.h"

#include "DialogTestSupport.h"
#include "foundation/Interaction.h"
#include "foundation/gui/DialogSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::typeKey;
using qm::test::whenOpen;

namespace {

YesNoCancelForm* box(QWidget* w)
{
    return static_cast<YesNoCancelForm*>(w);
}

const QString kBox = QStringLiteral("YesNoCancelForm");

} // namespace

TEST(QuestionBox, ButtonSlotsByCaptionSet)
{
    struct Case {
        QString c1, c2, c3;
        int first, second, third; // twips
        bool shown[3];
        bool questionIcon;
    };
    const Case cases[] = {
        {"Save As...", "Don't Save", "Cancel", 933, 2568, 4203, {true, true, true}, true},
        {"Yes", "", "No", 2568, 4203, 4203, {true, false, true}, true},
        {"Yes", "No", "", 2265, 3900, 5535, {true, true, false}, true},
        {"OK", "", "", 3900, 5535, 5535, {true, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.c1 + QStringLiteral("/") + c.c2 + QStringLiteral("/") + c.c3).toStdString());
        bool inspected = false;
        whenOpen(kBox, [&](QWidget* w) {
            YesNoCancelForm* b = box(w);
            QPushButton* buttons[3] = {b->YesButton, b->NoButton, b->Cancel_Button};
            const int lefts[3] = {c.first, c.second, c.third};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(buttons[i]->isVisible(), c.shown[i]) << i;
                EXPECT_NEAR(buttons[i]->x(), Px(lefts[i]), 1) << i;
                EXPECT_EQ(buttons[i]->y(), Px(1455)) << i;
            }
            EXPECT_EQ(b->YesButton->text(), QStringLiteral("&") + c.c1);
            EXPECT_EQ(b->QuestionIcon->isVisible(), c.questionIcon);
            EXPECT_EQ(b->InfoIcon->isVisible(), !c.questionIcon);
            EXPECT_EQ(b->size(), PxSize(5715, 1890));
            EXPECT_EQ(b->windowTitle(), QStringLiteral("Quillmark"));
            inspected = true;
            b->YesButton->click();
        });
        EXPECT_EQ(AskUserBox(QStringLiteral("Short question?"), c.c1, c.c2, c.c3, 1, nullptr), 1);
        EXPECT_TRUE(inspected);
        EXPECT_EQ(DialogResult, 1);
    }
}

TEST(QuestionBox, EachButtonAnswersItsNumber)
{
    const int expected[3] = {1, 0, -1};
    for (int i = 0; i < 3; ++i) {
        whenOpen(kBox, [i](QWidget* w) {
            QPushButton* buttons[3] = {box(w)->YesButton, box(w)->NoButton, box(w)->Cancel_Button};
            buttons[i]->click();
        });
        DialogResult = 99;
        EXPECT_EQ(AskUserBox(QStringLiteral("Save changes?"), QStringLiteral("Save As..."), QStringLiteral("Don't Save"),
                             QStringLiteral("Cancel"), 1, nullptr),
                  expected[i]);
        EXPECT_EQ(DialogResult, expected[i]);
    }
    // Two buttons, the second hidden: "No" stands in the third slot and answers -1.
    whenOpen(kBox, [](QWidget* w) { box(w)->Cancel_Button->click(); });
    EXPECT_EQ(AskUserBox(QStringLiteral("Read the notes?"), QStringLiteral("Yes"), QString(), QStringLiteral("No"), 1,
                         nullptr),
              -1);
    EXPECT_EQ(DialogResult, -1);
}

TEST(QuestionBox, ABoxClosedByItsTitleBarAnswersCancel)
{
    whenOpen(kBox, [](QWidget* w) {
        // Opening the box already reads as a cancel.
        EXPECT_EQ(DialogResult, -1);
        EXPECT_EQ(box(w)->pendingAnswer(), QStringLiteral("-1"));
        EXPECT_EQ(box(w)->defaultButton(), 0);
        w->close();
    });
    DialogResult = 1;
    EXPECT_EQ(AskUserBox(QStringLiteral("Keep waiting?"), QStringLiteral("Yes"), QStringLiteral("No"), QString(), 0,
                         nullptr),
              -1);
    EXPECT_EQ(DialogResult, -1);
}

TEST(QuestionBox, AnAcceleratorLetterPressesItsButton)
{
    for (const QString& letter : {QStringLiteral("d"), QStringLiteral("D")}) {
        whenOpen(kBox, [letter](QWidget* w) {
            ASSERT_EQ(w->focusWidget(), box(w)->YesButton); // the default button
            // A letter that begins no caption does nothing.
            typeKey(w, Qt::Key_X, QStringLiteral("x"));
            EXPECT_TRUE(w->isVisible());
            typeKey(w, letter == QLatin1String("d") ? Qt::Key_D : Qt::Key_D, letter,
                    letter == QLatin1String("D") ? Qt::ShiftModifier : Qt::NoModifier);
        });
        EXPECT_EQ(AskUserBox(QStringLiteral("Save changes to cast 7?"), QStringLiteral("Save As..."),
                             QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1, nullptr),
                  0)
            << letter.toStdString();
    }
}

// Alt and a button's key presses that button at once: "Close File" and "Cancel" do not share
// "C", where Alt+C would only move the focus and the next Enter would close the file.
TEST(QuestionBox, AltAndAKeyPressesItsOwnButtonWhenCaptionsBeginAlike)
{
    struct Case {
        Qt::Key key;
        int answer;
    };
    for (const Case& c : {Case{Qt::Key_C, 1}, Case{Qt::Key_A, -1}}) {
        whenOpen(kBox, [c](QWidget* w) {
            EXPECT_EQ(box(w)->YesButton->text(), QStringLiteral("&Close File"));
            EXPECT_EQ(box(w)->Cancel_Button->text(), QStringLiteral("C&ancel"));
            w->activateWindow();
            QTest::qWaitForWindowActive(w, 2000);
            QTest::keyClick(w, c.key, Qt::AltModifier);
            // A button's key clicks it as the mouse does, after showing it pressed for a moment;
            // a key two buttons share only moves the focus.
            QTest::qWaitFor([w] { return !w->isVisible(); }, 2000);
            if (w->isVisible()) {
                ADD_FAILURE() << "Alt+" << char(c.key) << " pressed no button";
                box(w)->NoButton->click();
            }
        });
        EXPECT_EQ(AskUserBox(QStringLiteral("Close the calibration file?"), QStringLiteral("Close File"), QString(),
                             QStringLiteral("Cancel"), -1, nullptr),
                  c.answer);
    }
}

TEST(QuestionBox, EnterPressesTheFocusedButtonAndEscapeTheThird)
{
    // Default button 0: the second button has the focus and Enter presses it.
    whenOpen(kBox, [](QWidget* w) {
        EXPECT_EQ(w->focusWidget(), box(w)->NoButton);
        typeKey(w, Qt::Key_Return);
    });
    EXPECT_EQ(AskUserBox(QStringLiteral("Q"), QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), 0,
                         nullptr),
              0);
    whenOpen(kBox, [](QWidget* w) { typeKey(w, Qt::Key_Escape); });
    EXPECT_EQ(AskUserBox(QStringLiteral("Q"), QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), 1,
                         nullptr),
              -1);
    // Without a third button Escape does nothing; a default naming a hidden button leaves no
    // button focused, so Enter does nothing either.
    whenOpen(kBox, [](QWidget* w) {
        EXPECT_FALSE(qobject_cast<QPushButton*>(w->focusWidget()));
        typeKey(w, Qt::Key_Escape);
        typeKey(w, Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        box(w)->NoButton->click();
    });
    EXPECT_EQ(AskUserBox(QStringLiteral("Q"), QStringLiteral("Yes"), QStringLiteral("No"), QString(), -1, nullptr), 0);
}

TEST(QuestionBox, ALongMessageWidensTheBoxAroundItsCentre)
{
    QString message;
    for (int i = 0; i < 40; ++i)
        message += QStringLiteral("Line %1 of a long explanation.\n").arg(i);
    whenOpen(kBox, [](QWidget* w) {
        const YesNoCancelForm* b = box(w);
        const QScreen* s = w->screen();
        const int centre = s->availableGeometry().center().x();
        EXPECT_GT(w->width(), Px(5715));
        EXPECT_NEAR(w->frameGeometry().center().x(), centre, 2);
        // The message and the buttons do not overlap, and the buttons stay inside the box.
        EXPECT_LE(b->messageArea->geometry().bottom(), b->YesButton->y());
        EXPECT_LE(b->Cancel_Button->geometry().right(), w->width());
        EXPECT_LE(b->messageArea->geometry().right(), w->width());
        EXPECT_EQ(b->Cancel_Button->y(), w->height() - Px(375) - Px(60));
        box(w)->YesButton->click();
    });
    EXPECT_EQ(AskUserBox(message, QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), 1, nullptr), 1);
}

TEST(QuestionBox, CentredOnItsWindow)
{
    QWidget window;
    window.setGeometry(100, 120, 600, 400);
    window.show();
    whenOpen(kBox, [&window](QWidget* w) {
        EXPECT_NEAR(w->frameGeometry().center().x(), window.frameGeometry().center().x(), 2);
        EXPECT_NEAR(w->frameGeometry().center().y(), window.frameGeometry().center().y(), 2);
        box(w)->YesButton->click();
    });
    EXPECT_EQ(AskUserBox(QStringLiteral("Q"), QStringLiteral("Yes"), QStringLiteral("No"), QString(), 1, &window), 1);
}

// A question centred on a data window brings that window forward, so that the box shows over
// the right one; the window the operator was working in (here a window of that data window's,
// as the cast memory window is) comes back to the front when the box closes, however it closed,
// rather than staying behind the data window for what follows.
TEST(QuestionBox, TheWindowThatAskedIsInFrontAgainOnceTheBoxCloses)
{
    QWidget dataWindow;
    dataWindow.setObjectName(QStringLiteral("dataWindow"));
    dataWindow.setGeometry(100, 120, 600, 400);
    dataWindow.show();
    QWidget asking(&dataWindow, Qt::Window);
    asking.setObjectName(QStringLiteral("asking"));
    asking.setGeometry(300, 200, 400, 300);
    asking.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&asking));
    asking.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&asking, 5000));

    const auto active = [] { return QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QString(); };
    const char* closings[] = {"Yes", "No", "Cancel", "close box"};
    for (const char* closing : closings) {
        SCOPED_TRACE(closing);
        QString activeWhileOpen;
        whenOpen(kBox, [&, closing](QWidget* w) {
            // The box is over the data window, which was brought forward for it.
            (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }, 5000);
            activeWhileOpen = active();
            const QString c = QLatin1String(closing);
            if (c == QLatin1String("Yes"))
                box(w)->YesButton->click();
            else if (c == QLatin1String("No"))
                box(w)->NoButton->click();
            else if (c == QLatin1String("Cancel"))
                box(w)->Cancel_Button->click();
            else
                w->close();
        });
        AskUserBox(QStringLiteral("The graph contains unsaved data.  Save the data before proceeding?"),
                   QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), 1, &dataWindow);
        EXPECT_EQ(activeWhileOpen, kBox);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &asking; }, 5000))
            << "active: " << active().toStdString();
    }
}

// A message longer than the screen is tall once pushed the box and its buttons off the bottom
// of the screen: the box now stays on the screen and the message scrolls above the buttons.
TEST(QuestionBox, AMessageTallerThanTheScreenScrollsAboveButtonsThatStayOnIt)
{
    QString message;
    for (int i = 0; i < 150; ++i)
        message += QStringLiteral("Recording %1 was left open by a program that ended unexpectedly.\n").arg(i);
    bool inspected = false;
    whenOpen(kBox, [&inspected](QWidget* w) {
        const YesNoCancelForm* b = box(w);
        const QRect screen = w->screen()->availableGeometry();
        EXPECT_GE(w->frameGeometry().top(), screen.top());
        EXPECT_LE(w->frameGeometry().bottom(), screen.bottom());
        for (QPushButton* button : {b->YesButton, b->NoButton}) {
            EXPECT_LE(button->geometry().bottom(), w->height());
            EXPECT_GE(button->y(), b->messageArea->geometry().bottom());
        }
        EXPECT_EQ(b->messageArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The whole message is there to scroll through.
        EXPECT_GT(b->Question_text->height(), b->messageArea->height());
        EXPECT_EQ(b->Question_text->text().count(QLatin1Char('\n')), 150);
        inspected = true;
        box(w)->NoButton->click();
    });
    EXPECT_EQ(AskUserBox(message, QStringLiteral("Yes"), QStringLiteral("No"), QString(), 1, nullptr), 0);
    EXPECT_TRUE(inspected);
}
