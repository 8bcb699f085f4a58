// The general preferences as the preferences dialog reads and stores them: defaults, the
// graph-points clamp, and the texts written to the settings.
#include "TempSettings.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "windows/GeneralPreferences.h"

#include <gtest/gtest.h>

using namespace qm;

namespace general_preferences_test {

// Takes the preferences through both directions: ReadGeneralPreferences fills a struct from the
// stored texts and the program-wide values, and StoreGeneralPreferences writes that struct back to
// the settings and to MaxGraphPoints and VizorEnabled. The graph-points limit stays a text in the
// struct and becomes a number, by way of GraphPointsFromText, when it is stored. The two
// program-wide variables outlive a test, so the fixture puts their earlier values back after each
// one.
const QString kApp = QStringLiteral("App");

class GeneralPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPoints_ = MaxGraphPoints;
        savedVizor_ = VizorEnabled;
    }
    void TearDown() override
    {
        MaxGraphPoints = savedPoints_;
        VizorEnabled = savedVizor_;
    }
    test::TempSettings settings;

private:
    int savedPoints_ = 0;
    bool savedVizor_ = false;
};

TEST_F(GeneralPreferencesTest, MissingSettingsShowTheirDefaultsAndTheProgramWideValues)
{
    // With no setting stored, these two fields can get their values only from the variables set
    // here. The limit is shown as "25000", without the leading blank its stored form has.
    MaxGraphPoints = 25000;
    VizorEnabled = true;
    const GeneralPreferences p = ReadGeneralPreferences();
    EXPECT_EQ(p.connectOnStartup, 0);
    EXPECT_FALSE(p.nameFilesOnOpen);
    EXPECT_EQ(p.userHeader, QString());
    EXPECT_TRUE(p.recallLastCal);
    EXPECT_EQ(p.maxGraphPoints, QStringLiteral("25000"));
    EXPECT_TRUE(p.vizorEnabled);
}

TEST_F(GeneralPreferencesTest, StoredSettingsAreReadAsWholeNumbers)
{
    struct Row {
        const char* connect;
        int option;
        const char* flag;
        bool checked;
    };
    // Numbers are rounded before they are judged: "1.4" selects option 1 and "1.2" counts as a set
    // flag. A flag is set only by 1, so "2" is off. A connect choice outside 0 to 2, such as "7",
    // reads as -1, no option selected.
    const Row rows[] = {
        {" 2", 2, "1", true},  {" 1", 1, "0", false}, {"0", 0, " 1", true},
        {"1.4", 1, "2", false}, {"7", -1, "x", false}, {"-1", -1, "1.2", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.connect);
        SaveSetting(kApp, QStringLiteral("ConnectOnStartup"), QString::fromLatin1(row.connect));
        SaveSetting(kApp, QStringLiteral("NameFilesOnOpen"), QString::fromLatin1(row.flag));
        SaveSetting(kApp, QStringLiteral("RecallLastCal"), QString::fromLatin1(row.flag));
        // The header is free text, so its outer blanks must come back, unlike those around the
        // numbers.
        SaveSetting(kApp, QStringLiteral("UserHeader"), QStringLiteral(" Cruise 12, station 4 "));
        const GeneralPreferences p = ReadGeneralPreferences();
        EXPECT_EQ(p.connectOnStartup, row.option);
        EXPECT_EQ(p.nameFilesOnOpen, row.checked);
        EXPECT_EQ(p.recallLastCal, row.checked);
        EXPECT_EQ(p.userHeader, QStringLiteral(" Cruise 12, station 4 "));
    }
}

TEST_F(GeneralPreferencesTest, GraphPointsAreHeldWithinOneThousandAndOneHundredThousand)
{
    struct Row {
        const char* text;
        int points;
        const char* stored;
    };
    // Halves go to the even neighbour, so 2500.5 gives 2500 and 2501.5 gives 2502. A text without
    // a leading number counts as too small and gives 1000, "1e400" ends at the upper limit
    // although it exceeds a double's range, and text after the number is ignored.
    const Row rows[] = {
        {"500", 1000, " 1000"},      {"1000", 1000, " 1000"},       {"999.5", 1000, " 1000"},
        {"50000", 50000, " 50000"},  {"2500.5", 2500, " 2500"},     {"2501.5", 2502, " 2502"},
        {"100000", 100000, " 100000"}, {"100001", 100000, " 100000"}, {"1e9", 100000, " 100000"},
        {"1e400", 100000, " 100000"}, {"abc", 1000, " 1000"},       {"", 1000, " 1000"},
        {"-70000", 1000, " 1000"},   {" 42000 points", 42000, " 42000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(GraphPointsFromText(QString::fromLatin1(row.text)), row.points);
        GeneralPreferences p;
        p.maxGraphPoints = QString::fromLatin1(row.text);
        StoreGeneralPreferences(p);
        EXPECT_EQ(MaxGraphPoints, row.points);
        EXPECT_EQ(GetSetting(kApp, QStringLiteral("MaxGraphPoints")), QString::fromLatin1(row.stored));
    }
}

TEST_F(GeneralPreferencesTest, OkStoresFlagsAsDigitsAndNumbersWithTheirBlank)
{
    GeneralPreferences p;
    p.connectOnStartup = 2;
    p.nameFilesOnOpen = true;
    p.userHeader = QStringLiteral("Deployment A");
    p.recallLastCal = false;
    p.maxGraphPoints = QStringLiteral("20000");
    p.vizorEnabled = true;
    // Set to the opposite of the preference, so that the check below proves the store changed it.
    VizorEnabled = false;
    StoreGeneralPreferences(p);
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("ConnectOnStartup")), QStringLiteral(" 2"));
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("NameFilesOnOpen")), QStringLiteral("1"));
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("UserHeader")), QStringLiteral("Deployment A"));
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("RecallLastCal")), QStringLiteral("0"));
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("MaxGraphPoints")), QStringLiteral(" 20000"));
    EXPECT_TRUE(VizorEnabled);
    // The Vizor switch is stored with the other common settings at exit, not here.
    EXPECT_FALSE(HasSetting(kApp, QStringLiteral("VIZOR")));

    // The second store reverses the three stored flags and the option, so that both digits are
    // seen for each flag and an earlier value is seen to be overwritten.
    p.connectOnStartup = 0;
    p.nameFilesOnOpen = false;
    p.recallLastCal = true;
    StoreGeneralPreferences(p);
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("ConnectOnStartup")), QStringLiteral(" 0"));
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("NameFilesOnOpen")), QStringLiteral("0"));
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("RecallLastCal")), QStringLiteral("1"));
}

TEST_F(GeneralPreferencesTest, NoOptionSelectedKeepsTheStoredConnectChoice)
{
    SaveSetting(kApp, QStringLiteral("ConnectOnStartup"), QStringLiteral("7"));
    GeneralPreferences p = ReadGeneralPreferences();
    // The stored 7 matches no option. Storing the -1 as it stands would replace the user's setting
    // with a number that was never chosen.
    ASSERT_EQ(p.connectOnStartup, -1);
    StoreGeneralPreferences(p);
    EXPECT_EQ(GetSetting(kApp, QStringLiteral("ConnectOnStartup")), QStringLiteral("7"));
}

} // namespace general_preferences_test
