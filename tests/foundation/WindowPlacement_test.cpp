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
        QPoint out;
    } cases[] = {
        {{100, 100, 300, 200}, {100, 100}}, // on the screen: unchanged
        {{-50, -20, 300, 200}, {0, 0}},     // left of and above the screen
        {{950, 100, 300, 200}, {900, 100}}, // beyond 0.9 of the width
        {{100, 790, 300, 200}, {100, 720}}, // beyond 0.9 of the height
        {{900, 720, 300, 200}, {900, 720}}, // exactly 0.9 stays
    };
    for (const Case& c : cases) {
        const QRect r = KeepOnScreens(c.in, screen);
        EXPECT_EQ(r.topLeft(), c.out) << c.in.x() << "," << c.in.y();
        EXPECT_EQ(r.size(), c.in.size());
    }
}

TEST(WindowPlacement, AWindowOffEveryScreenComesBackToTheNearest)
{
    // A primary screen and a second one to its left at negative coordinates.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};
    // On the left screen: held against that screen, not dragged to the primary.
    EXPECT_EQ(KeepOnScreens(QRect(-1200, 100, 400, 300), screens).topLeft(), QPoint(-1200, 100));
    // A monitor to the right since unplugged: back onto the primary, at 0.9 of its width.
    EXPECT_EQ(KeepOnScreens(QRect(2500, 300, 400, 300), screens).topLeft(), QPoint(1728, 300));
    // Far below the left screen: onto it, at 0.9 of its height.
    EXPECT_EQ(KeepOnScreens(QRect(-900, 3000, 400, 300), screens).topLeft(), QPoint(-900, 921));
    // No screens known: left alone.
    EXPECT_EQ(KeepOnScreens(QRect(5000, 5000, 10, 10), {}).topLeft(), QPoint(5000, 5000));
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
