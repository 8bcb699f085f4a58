#include "foundation/QuestionBoxLayout.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QuestionLayoutInput designInput(const QString& c1, const QString& c2, const QString& c3)
{
    QuestionLayoutInput in;
    in.message = QStringLiteral("Short question?");
    in.captions = {c1, c2, c3};
    in.window = {1000, 2000, questionbox::kClientWidth, questionbox::kClientHeight};
    in.messageHeightAt = [](int) { return 210; }; // one line at any width
    return in;
}

} // namespace

TEST(QuestionBoxLayout, ButtonSlotsByCaptionSet)
{
    struct Case {
        const char* c1;
        const char* c2;
        const char* c3;
        int first, second, third;
        bool questionIcon;
    };
    const Case cases[] = {
        {"Save As...", "Don't Save", "Cancel", 933, 2568, 4203, true},
        {"Yes", "", "No", 2568, 4203, 4203, true},
        {"Yes", "No", "", 2265, 3900, 5535, true},
        {"OK", "", "", 3900, 5535, 5535, false},
    };
    for (const Case& c : cases) {
        const QuestionLayout l = ArrangeQuestionBox(
            designInput(QString::fromUtf8(c.c1), QString::fromUtf8(c.c2), QString::fromUtf8(c.c3)));
        SCOPED_TRACE(c.c1 + std::string("/") + c.c2 + "/" + c.c3);
        EXPECT_EQ(l.buttons[0].left, c.first);
        EXPECT_EQ(l.buttons[1].left, c.second);
        EXPECT_EQ(l.buttons[2].left, c.third);
        for (const TwipsRect& b : l.buttons)
            EXPECT_EQ(b.top, 1455);
        EXPECT_EQ(l.questionIcon, c.questionIcon);
        // A short message keeps the design client area and the box's place.
        EXPECT_EQ(l.clientWidth, 5715);
        EXPECT_EQ(l.clientHeight, 1890);
        EXPECT_EQ(l.window, (TwipsRect{1000, 2000, 5715, 1890}));
        EXPECT_EQ(l.shown[1], c.c2[0] != 0);
    }
}

TEST(QuestionBoxLayout, ManyShortLinesWidenTheBoxAroundItsCentre)
{
    QuestionLayoutInput in = designInput(QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"));
    // A frame of 120 twips each side and 450 above: outer 5955 x 2460.
    in.window = {3000, 1000, 5955, 2460};
    // Twenty lines of 210 when wrapped at the design width; wider, fewer lines.
    in.messageHeightAt = [](int width) { return width >= 8000 ? 1050 : width >= 6000 ? 2100 : 4200; };
    const QuestionLayout l = ArrangeQuestionBox(in);
    // 4695 / 2 < 4200: widened to 8400, then held at 8000; wrapped there it is 1050 high.
    EXPECT_EQ(l.message, (TwipsRect{840, 120, 8000, 1050}));
    // Grows to 5955 - 5715 + 8000 + 840 + 120 = 9200, keeping its centre (3000 + 5955 / 2).
    EXPECT_EQ(l.window.width, 9200);
    EXPECT_EQ(l.window.left, 1378); // 3000 - 3245 / 2 = 1377.5, to the nearest twip
    EXPECT_EQ(l.clientWidth, 8960);
    // 120 + 1050 + 120 + 375 = 1665 fits the design height: no growth downwards.
    EXPECT_EQ(l.window.height, 2460);
    EXPECT_EQ(l.buttons[2].left, 8960 - 1332 - 180);
    EXPECT_EQ(l.buttons[1].left, 8960 - 1332 - 180 - 1455 - 180);
}

TEST(QuestionBoxLayout, TallMessageGrowsDownwardsOnly)
{
    QuestionLayoutInput in = designInput(QStringLiteral("OK"), QString(), QString());
    in.window = {500, 700, 5715, 1890};
    // Wrapped at any width up to the cap, 3000 high: widened to 6000, then capped at 8000?
    // 6000 < 8000 so it stays 6000 wide, still 3000 high.
    in.messageHeightAt = [](int) { return 3000; };
    const QuestionLayout l = ArrangeQuestionBox(in);
    EXPECT_EQ(l.message.width, 6000);
    EXPECT_EQ(l.message.height, 3000);
    EXPECT_EQ(l.window.top, 700);
    // 1890 - 1890 + 3000 + 120 + 120 + 375
    EXPECT_EQ(l.window.height, 3615);
    EXPECT_EQ(l.buttons[0].top, 3615 - 375 - 60);
}

// A grown box once stood where it was first placed, however far below the screen it reached,
// with its buttons out of reach.
TEST(QuestionBoxLayout, AGrownBoxStaysOnTheScreenWithItsButtons)
{
    struct Case {
        const char* what;
        TwipsRect screen;
        int top;              // where the box was placed before growing
        int messageHeight;    // wrapped at any width
        int windowTop, windowHeight, shownMessageHeight;
        bool scrolls;
    };
    const Case cases[] = {
        // 120 + 3000 + 120 + 375 = 3615 high: from 9000 it would end at 12615, so it moves up.
        {"moves up", {0, 0, 19200, 10800}, 9000, 3000, 10800 - 3615, 3615, 3000, false},
        // It fits where it is: it stays.
        {"fits", {0, 0, 19200, 10800}, 2000, 3000, 2000, 3615, 3000, false},
        // 9615 high on a screen 6000 high: the message gets 6000 - 615 and scrolls.
        {"taller than the screen", {0, 0, 19200, 6000}, 500, 9000, 0, 6000, 5385, true},
        // A screen that does not start at 0 (a second monitor above the first).
        {"screen above", {0, -9000, 19200, 9000}, -2000, 3000, -3615, 3615, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuestionLayoutInput in = designInput(QStringLiteral("OK"), QString(), QString());
        in.window = {1000, c.top, questionbox::kClientWidth, questionbox::kClientHeight};
        const int h = c.messageHeight;
        in.messageHeightAt = [h](int) { return h; };
        in.screen = c.screen;
        const QuestionLayout l = ArrangeQuestionBox(in);
        EXPECT_EQ(l.window.top, c.windowTop);
        EXPECT_EQ(l.window.height, c.windowHeight);
        EXPECT_EQ(l.message.height, c.shownMessageHeight);
        EXPECT_EQ(l.messageScrolls, c.scrolls);
        EXPECT_GE(l.window.top, c.screen.top);
        EXPECT_LE(l.window.bottom(), c.screen.bottom());
        // The buttons stand below the message, 60 above the bottom edge.
        EXPECT_EQ(l.buttons[0].top, l.clientHeight - 375 - 60);
        EXPECT_LE(l.message.bottom(), l.buttons[0].top);
    }
}

TEST(QuestionBoxLayout, CentredOnAWindowAndHeldOnTheScreen)
{
    const TwipsRect box{0, 0, 5715, 1890};
    const TwipsRect screen{0, 0, 19200, 10800};
    struct Case {
        TwipsRect window;
        int left, top;
    } cases[] = {
        {{3000, 2000, 9000, 6000}, 3000 + 4500 - 2857, 2000 + 3000 - 945},
        {{17000, 3000, 6000, 4000}, 19200 - 5715, 3000 + 2000 - 945}, // near the right edge
        {{-2000, -3000, 3000, 3000}, 0, 0},                           // near the top-left corner
        {{5000, 9500, 4000, 3000}, 5000 + 2000 - 2857, 10800 - 1890},  // below the bottom
    };
    for (const Case& c : cases) {
        const TwipsRect r = CentreOnWindow(box, c.window, screen);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.width, 5715);
    }
    const TwipsRect s = CentreOnScreen(box, screen);
    EXPECT_EQ(s.left, 9600 - 2857);
    EXPECT_EQ(s.top, 5400 - 945);
}

TEST(QuestionBoxLayout, AcceleratorLetterFindsItsButton)
{
    const QStringList captions{QStringLiteral("&Save As..."), QStringLiteral("&Don't Save"), QStringLiteral("&Cancel")};
    EXPECT_EQ(AcceleratorIndex(captions, QLatin1Char('d')), 1);
    EXPECT_EQ(AcceleratorIndex(captions, QLatin1Char('D')), 1);
    EXPECT_EQ(AcceleratorIndex(captions, QLatin1Char('s')), 0);
    EXPECT_EQ(AcceleratorIndex(captions, QLatin1Char('x')), -1);
    // Hidden buttons carry no caption and never match; a caption without "&" has no key.
    EXPECT_EQ(AcceleratorIndex({QString(), QStringLiteral("Don't"), QStringLiteral("&Yes")}, QLatin1Char('d')), -1);
    EXPECT_EQ(AcceleratorIndex({QStringLiteral("Open &Folder")}, QLatin1Char('f')), 0);
}
