/*
 * Checks that text saved under a section and key reads back unchanged, that deletion works on one
 * key or a whole section, and that an open store and the one-key functions see each other's
 * writes. Every test keeps a TempSettings alive around its calls, so nothing saved in one test
 * reaches the next.
 */
#include "TempSettings.h"
#include "foundation/Settings.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(Settings, MissingKeyGivesDefaultAndSavedTextComesBackVerbatim)
{
    test::TempSettings temp;
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("MaxGraphPoints"), QStringLiteral("50000")),
              QStringLiteral("50000"));
    // The leading space and the exponent form would be lost if the value were trimmed or passed
    // through a number.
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
    // Without a key the whole section goes, including Other, which the one-key deletion above left
    // in place.
    DeleteSetting(QStringLiteral("BR-1234"));
    EXPECT_FALSE(HasSetting(QStringLiteral("BR-1234"), QStringLiteral("Other")));
}

TEST(Settings, EachTemporaryStoreStartsEmpty)
{
    {
        // The inner block ends this store's life before the second one is made.
        test::TempSettings temp;
        SaveSetting(QStringLiteral("App"), QStringLiteral("Key"), QStringLiteral("1"));
    }
    test::TempSettings temp;
    EXPECT_FALSE(HasSetting(QStringLiteral("App"), QStringLiteral("Key")));
}

// An open store read key by key gives what the one-key functions give, and sees what is saved
// through them while it stays open (a dialog shown while the preferences are read saves that way).
TEST(Settings, OpenStoreReadsAsTheOneKeyFunctionsAndSeesLaterSaves)
{
    test::TempSettings temp;
    SaveSetting(QStringLiteral("Sigma"), QStringLiteral("ad400"), QStringLiteral("0.02"));
    const auto store = openSettings();
    EXPECT_EQ(GetSetting(*store, QStringLiteral("Sigma"), QStringLiteral("ad400"), QStringLiteral("0.01")),
              QStringLiteral("0.02"));
    // Reading C while it is unset matters: the same call must give 0.3 after the save below, not a
    // remembered 0.1.
    EXPECT_EQ(GetSetting(*store, QStringLiteral("Sigma"), QStringLiteral("C"), QStringLiteral("0.1")),
              QStringLiteral("0.1"));
    SaveSetting(QStringLiteral("Sigma"), QStringLiteral("C"), QStringLiteral("0.3"));
    EXPECT_EQ(GetSetting(*store, QStringLiteral("Sigma"), QStringLiteral("C"), QStringLiteral("0.1")),
              QStringLiteral("0.3"));
    // The other direction: a raw write under section, slash, key is found by the one-key function
    // while the store is still open.
    store->setValue(QStringLiteral("App/Path"), QStringLiteral("/opt/quillmark/"));
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("Path")), QStringLiteral("/opt/quillmark/"));
}
