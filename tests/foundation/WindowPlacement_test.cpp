#include "foundation/WindowPlacement.h"

#include "foundation/Settings.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(WindowPlacement, FifteenTwipsToAPixel)
{
    EXPECT_EQ(PixelsToTwips(1), 15);
    EXPECT_EQ(PixelsToTwips(381), 5715);
    EXPECT_EQ(TwipsToPixels(5715), 381);
    EXPECT_EQ(TwipsToPixels(1332), 89); // 88.8
    EXPECT_EQ(TwipsToPixels(1455), 97);
    EXPECT_EQ(TwipsToPixels(-1500), -100);
    EXPECT_EQ(TwipsToPixels(7.5), 1);
    EXPECT_EQ(PixelsToTwips(QRect(10, 20, 300, 200)), (TwipsRect{150, 300, 4500, 3000}));
    EXPECT_EQ(TwipsToPixels(TwipsRect{150, 300, 4500, 3000}), QRect(10, 20, 300, 200));
}

TEST(WindowPlacement, KeepOnOneScreen)
{
    const QList<QRect> screen{QRect(0, 0, 1000, 800)};
    struct Case {
        QRect in;
        QRect out;
    } cases[] = {
        {{100, 100, 300, 200}, {100, 100, 300, 200}},   // on the screen: unchanged
        {{-50, -20, 300, 200}, {0, 0, 300, 200}},       // left of and above the screen
        {{950, 100, 300, 200}, {700, 100, 300, 200}},   // its right part beyond the screen
        {{100, 790, 300, 200}, {100, 600, 300, 200}},   // its lower part below the screen
        {{700, 600, 300, 200}, {700, 600, 300, 200}},   // touching the corner stays
        {{900, 720, 300, 200}, {700, 600, 300, 200}},   // what 0.9 of the screen used to allow
        {{-10, 50, 1200, 900}, {0, 0, 1000, 800}},      // larger than the screen: made as large
        {{200, 100, 1200, 300}, {0, 100, 1000, 300}},   // only wider
    };
    for (const Case& c : cases) {
        const QRect r = KeepOnScreens(c.in, screen);
        EXPECT_EQ(r, c.out) << c.in.x() << "," << c.in.y();
        EXPECT_TRUE(screen[0].contains(r));
    }
}

TEST(WindowPlacement, AWindowOffEveryScreenComesBackToTheNearest)
{
    // A primary screen and a second one to its left at negative coordinates.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};
    // On the left screen: held against that screen, not dragged to the primary.
    EXPECT_EQ(KeepOnScreens(QRect(-1200, 100, 400, 300), screens).topLeft(), QPoint(-1200, 100));
    // A monitor to the right since unplugged: back onto the primary, wholly.
    EXPECT_EQ(KeepOnScreens(QRect(2500, 300, 400, 300), screens).topLeft(), QPoint(1520, 300));
    // Far below the left screen: onto it, its bottom on the screen's bottom.
    EXPECT_EQ(KeepOnScreens(QRect(-900, 3000, 400, 300), screens).topLeft(), QPoint(-900, 724));
    // Across the two screens: held on the one that holds its corner.
    EXPECT_EQ(KeepOnScreens(QRect(-200, 100, 400, 300), screens).topLeft(), QPoint(-400, 100));
    // No screens known: left alone.
    EXPECT_EQ(KeepOnScreens(QRect(5000, 5000, 10, 10), {}).topLeft(), QPoint(5000, 5000));
}

TEST(WindowPlacement, ASecondWindowGoesBesideItsOwnerClearOfIt)
{
    const QList<QRect> screen{QRect(0, 0, 1920, 1080)};
    const QSize size(442, 152);
    struct Case {
        QRect owner;
        QPoint expected;
        const char* where;
    } cases[] = {
        {{20, 40, 1000, 700}, {1020, 40}, "right of it, level with its top"},
        {{800, 40, 1000, 700}, {358, 40}, "left of it when the right has no room"},
        {{13, 13, 1536, 864}, {13, 877}, "below it (the data window's first place and size)"},
        {{13, 300, 1536, 700}, {13, 148}, "above it"},
        {{0, 0, 1920, 1080}, {1478, 928}, "over its lower right corner when it fills the screen"},
    };
    for (const Case& c : cases) {
        const QRect r = PlaceBeside(c.owner, size, screen);
        EXPECT_EQ(r.topLeft(), c.expected) << c.where;
        EXPECT_EQ(r.size(), size) << c.where;
        EXPECT_TRUE(screen[0].contains(r)) << c.where;
        // Its title and menu bar stay in sight.
        EXPECT_FALSE(r.intersects(QRect(c.owner.topLeft(), QSize(c.owner.width(), 60)))) << c.where;
    }
}

TEST(WindowPlacement, PlacementKeysAreDecimalTwips)
{
    test::TempSettings settings;
    WritePlacement(QStringLiteral("FileHeaderForm"), {1500, 3000, 6000, 4500}, true);
    EXPECT_EQ(GetSetting(QStringLiteral("FileHeaderForm"), QStringLiteral("Top")), QStringLiteral("3000"));
    EXPECT_EQ(GetSetting(QStringLiteral("FileHeaderForm"), QStringLiteral("Left")), QStringLiteral("1500"));
    EXPECT_EQ(GetSetting(QStringLiteral("FileHeaderForm"), QStringLiteral("Width")), QStringLiteral("6000"));
    EXPECT_EQ(GetSetting(QStringLiteral("FileHeaderForm"), QStringLiteral("Height")), QStringLiteral("4500"));

    WritePlacement(QStringLiteral("Fixed"), {-150, 30, 6000, 4500}, false);
    EXPECT_EQ(GetSetting(QStringLiteral("Fixed"), QStringLiteral("Left")), QStringLiteral("-150"));
    EXPECT_FALSE(HasSetting(QStringLiteral("Fixed"), QStringLiteral("Width")));
    EXPECT_FALSE(HasSetting(QStringLiteral("Fixed"), QStringLiteral("Height")));

    WritePlacement(QStringLiteral("App"), {1, 2, 3, 4}, true, QStringLiteral(" 0"));
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("Top 0")), QStringLiteral("2"));
}

TEST(WindowPlacement, UnreadableKeysStayEmpty)
{
    test::TempSettings settings;
    const QString s = QStringLiteral("Dlg");
    SaveSetting(s, QStringLiteral("Top"), QStringLiteral(" 1200"));
    SaveSetting(s, QStringLiteral("Left"), QStringLiteral("left"));
    SaveSetting(s, QStringLiteral("Width"), QStringLiteral("12abc"));
    const StoredPlacement p = ReadPlacement(s);
    ASSERT_TRUE(p.top.has_value());
    EXPECT_EQ(*p.top, 1200.0);
    EXPECT_FALSE(p.left.has_value());
    EXPECT_FALSE(p.width.has_value());
    EXPECT_FALSE(p.height.has_value()); // missing
}
