#include "TempSettings.h"
#include "foundation/Settings.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(Settings, MissingKeyGivesDefaultAndSavedTextComesBackVerbatim)
{
    test::TempSettings temp;
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("MaxGraphPoints"), QStringLiteral("50000")),
              QStringLiteral("50000"));
    SaveSetting(QStringLiteral("App"), QStringLiteral("MaxGraphPoints"), QStringLiteral(" 1.5E-05"));
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("MaxGraphPoints")), QStringLiteral(" 1.5E-05"));
    EXPECT_TRUE(HasSetting(QStringLiteral("App"), QStringLiteral("MaxGraphPoints")));
}

TEST(Settings, DeleteKeyAndSection)
{
    test::TempSettings temp;
    SaveSetting(QStringLiteral("BR-1234"), QStringLiteral("RemindDate"), QStringLiteral("1/2/2027"));
    SaveSetting(QStringLiteral("BR-1234"), QStringLiteral("Other"), QStringLiteral("x"));
    DeleteSetting(QStringLiteral("BR-1234"), QStringLiteral("RemindDate"));
    EXPECT_FALSE(HasSetting(QStringLiteral("BR-1234"), QStringLiteral("RemindDate")));
    EXPECT_TRUE(HasSetting(QStringLiteral("BR-1234"), QStringLiteral("Other")));
    DeleteSetting(QStringLiteral("BR-1234"));
    EXPECT_FALSE(HasSetting(QStringLiteral("BR-1234"), QStringLiteral("Other")));
}

TEST(Settings, EachTemporaryStoreStartsEmpty)
{
    {
        test::TempSettings temp;
        SaveSetting(QStringLiteral("App"), QStringLiteral("Key"), QStringLiteral("1"));
    }
    test::TempSettings temp;
    EXPECT_FALSE(HasSetting(QStringLiteral("App"), QStringLiteral("Key")));
}
