// The channel panel's rows per instrument, its stored open state and where a row's colour
// choice opens.
#include "TempSettings.h"
#include "foundation/Settings.h"
#include "windows/ChannelPanelModel.h"

#include <gtest/gtest.h>

using namespace qm;

// Checks the channel panel's plain functions without making a panel: rows and names for a type,
// the stored open state and the place of the colour choice. A type's row count also sets the
// length of its name list. The open state goes through the settings as text, so the test writes
// and reads that text directly as well.
TEST(ChannelPanelModel, EachInstrumentShowsItsOwnRows)
{
    struct Row {
        InstrumentType type;
        int rows;
    };
    // Types without a panel, and the -1 that is none of the named types, get 0 rows. Without a
    // calibration the names are empty strings, one for each row.
    const Row table[] = {{TypeBrillon6, 8}, {TypeBrillon4, 4}, {TypeBrillon2, 3}, {TypeMerlin, 3},
                         {TypeOsprey, 2},   {TypeHarrier2, 2}, {TypeRaptor, 0},   {TypeUnknown, 0},
                         {TypeNoMatch, 0},  {-1, 0}};
    for (const Row& r : table) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(ChannelRowsShown(r.type), r.rows);
        EXPECT_EQ(ChannelRowNames(r.type, nullptr), QStringList(r.rows, QString()));
    }
}

TEST(ChannelPanelModel, RowNamesComeFromTheCalibration)
{
    CalibrationDataClass cal;
    const QStringList names{QStringLiteral("412nm"), QStringLiteral("440nm"), QStringLiteral("488nm"),
                            QStringLiteral("Fluor")};
    for (int i = 0; i < names.size(); ++i)
        cal.setName(i, names.at(i));
    EXPECT_EQ(ChannelRowNames(TypeBrillon4, &cal), names);
    // An Osprey has two rows, so the third and fourth names in the calibration are left out.
    EXPECT_EQ(ChannelRowNames(TypeOsprey, &cal), names.mid(0, 2));
}

TEST(ChannelPanelModel, ThePanelOpensAtLoadingOnlyWhenTheStoredChoiceIsOne)
{
    test::TempSettings settings;
    EXPECT_FALSE(StoredChannelViewOpen()); // a first run starts closed
    struct Row {
        const char* stored;
        bool open;
    };
    // A leading space is accepted, but other text, "True" included, leaves the panel closed.
    const Row rows[] = {{"1", true}, {" 1", true}, {"0", false}, {"True", false}, {"2", false}, {"", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        SaveSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen"), QString::fromLatin1(r.stored));
        EXPECT_EQ(StoredChannelViewOpen(), r.open);
    }
    StoreChannelViewOpen(true);
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen")), QStringLiteral("1"));
    StoreChannelViewOpen(false);
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("ChannelViewOpen")), QStringLiteral("0"));
}

TEST(ChannelPanelModel, TheColourChoiceOpensBesideThePanel)
{
    const ColourRequest r = ChannelColourRequest(1500.4, 3000, 12000, 600, 0x0000FF, false);
    EXPECT_EQ(r.top, 2100);
    EXPECT_EQ(r.left, 11000);
    EXPECT_EQ(r.current, 0x0000FF);
    EXPECT_FALSE(r.isAutomatic);
    EXPECT_TRUE(r.showCurrent);
    EXPECT_TRUE(r.showAutomatic);
    // Here both the colour and the last argument say automatic; in the call above neither does.
    EXPECT_TRUE(ChannelColourRequest(0, 0, 0, 0, kAutomaticColour, true).isAutomatic);
}
