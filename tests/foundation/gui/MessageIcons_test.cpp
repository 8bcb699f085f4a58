// The pictures of the message windows are drawn for the scale of the screen they are on: on a
// screen scaled to 200% (QT_SCALE_FACTOR=2, a run of its own) each picture has twice the pixels
// of its size, drawn at that size, not a 100% picture blown up.
#include "DialogTestSupport.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/QuestionBox.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::whenOpen;

namespace {

// What a picture label shows: drawn for the label's scale, pixel for pixel.
void expectDrawnForItsScreen(const QLabel* icon, MessageIconKind kind, const char* where)
{
    const QPixmap shown = icon->pixmap();
    const qreal dpr = icon->devicePixelRatioF();
    ASSERT_FALSE(shown.isNull()) << where;
    EXPECT_EQ(shown.devicePixelRatio(), dpr) << where;
    EXPECT_EQ(shown.size(), icon->size() * dpr) << where << ": a pixel of the picture for each pixel of the screen";
    EXPECT_EQ(shown.toImage(), MessageIconPixmap(kind, icon->width(), dpr).toImage()) << where;
}

} // namespace

TEST(MessageIcons, EveryMessageWindowsPictureIsDrawnForItsScreen)
{
    ErrorForm error;
    if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2) {
        EXPECT_EQ(error.icon->devicePixelRatioF(), 2.0) << "the run at 200%";
    }
    expectDrawnForItsScreen(error.icon, MessageIconKind::Error, "error window");
    SaveErrorAlert alert{QString()};
    expectDrawnForItsScreen(alert.icon, MessageIconKind::Warning, "save error");
    YesNoCancelForm box;
    expectDrawnForItsScreen(box.QuestionIcon, MessageIconKind::Question, "question box, question");
    expectDrawnForItsScreen(box.InfoIcon, MessageIconKind::Information, "question box, notice");
}

TEST(MessageIcons, AQuestionShowsTheQuestionPictureAndANoticeTheInformationOne)
{
    struct Case {
        QString c2, c3;
        MessageIconKind shown;
    } cases[] = {
        {QStringLiteral("No"), QStringLiteral("Cancel"), MessageIconKind::Question},
        {QString(), QStringLiteral("No"), MessageIconKind::Question},
        {QString(), QString(), MessageIconKind::Information},
    };
    for (const Case& c : cases) {
        bool seen = false;
        whenOpen(QStringLiteral("YesNoCancelForm"), [&](QWidget* w) {
            auto* b = static_cast<YesNoCancelForm*>(w);
            MessageIcon* visible = b->QuestionIcon->isVisible() ? b->QuestionIcon : b->InfoIcon;
            EXPECT_NE(b->QuestionIcon->isVisible(), b->InfoIcon->isVisible()) << "one picture at a time";
            EXPECT_EQ(visible->kind(), c.shown);
            expectDrawnForItsScreen(visible, c.shown, "shown");
            seen = true;
            b->YesButton->click();
        });
        AskUserBox(QStringLiteral("Go on?"), QStringLiteral("Yes"), c.c2, c.c3, 1, nullptr);
        EXPECT_TRUE(seen);
    }
}

TEST(MessageIcons, APictureAtTwiceTheScaleHasItsOwnDetail)
{
    for (MessageIconKind kind : {MessageIconKind::Information, MessageIconKind::Question, MessageIconKind::Warning,
                                 MessageIconKind::Error}) {
        const QPixmap once = MessageIconPixmap(kind, 32, 1.0);
        const QPixmap twice = MessageIconPixmap(kind, 32, 2.0);
        EXPECT_EQ(once.size(), QSize(32, 32));
        EXPECT_EQ(twice.size(), QSize(64, 64));
        EXPECT_EQ(twice.devicePixelRatio(), 2.0);
        // Not the small picture blown up: its edges are as sharp as the small one's.
        const QImage blownUp = once.toImage().scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_NE(twice.toImage().convertToFormat(QImage::Format_ARGB32),
                  blownUp.convertToFormat(QImage::Format_ARGB32));
        // Each of the four pictures differs from the others.
        for (MessageIconKind other : {MessageIconKind::Information, MessageIconKind::Question,
                                      MessageIconKind::Warning, MessageIconKind::Error}) {
            if (other != kind) {
                EXPECT_NE(once.toImage(), MessageIconPixmap(other, 32, 1.0).toImage());
            }
        }
    }
}
