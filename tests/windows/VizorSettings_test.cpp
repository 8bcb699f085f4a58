// The rules of the "Vizor Settings" dialog without its window: the window lists, the limits of
// the inherent contrast, "Today" and "Now", what "Calculate" stores, and the instrument type of
// what a window shows.
#include "windows/VizorSettings.h"

#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Checks the dialog's rules as plain functions working on strings, a preferences record and the
// window slots, mostly through tables of cases. Numbers travel both ways: VizorNumberText fills a
// box, ReadVizorNumber reads it, and CalculateVizorPrefs writes what was typed into the record it
// is given. The instrument type comes from the shared window records instead, so those tests reset
// the slots before and after themselves.
TEST(VizorSettings, WindowListsFollowTheOpenWindowsWithOpenLast)
{
    const QString open = QStringLiteral("Open...");
    struct Case {
        const char* what;
        QStringList items, captions, expected;
    };
    // Kept items hold their old order, new captions follow in the order given, and "Open..."
    // closes the list. From C, Open... with windows A and C, C stays first and A is put in behind
    // it. Items are matched by caption text alone, so B renamed to B* drops out and comes back as
    // a new entry.
    const Case cases[] = {
        {"no window", {open}, {}, {open}},
        {"a list without its last item gets it back", {}, {}, {open}},
        {"new windows come in ahead of Open...", {open}, {"A", "B"}, {"A", "B", open}},
        {"a closed window goes, the others keep their places", {"A", "B", "C", open}, {"A", "C"}, {"A", "C", open}},
        {"a caption that changed is a new item", {"A", "B", open}, {"A", "B*"}, {"A", "B*", open}},
        {"listed windows stay ahead of those opened since", {"C", open}, {"A", "C"}, {"C", "A", open}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(RefreshVizorWindowList(k.items, k.captions), k.expected);
    }
    EXPECT_EQ(VizorOpenItem(), open);
}

TEST(VizorSettings, TheInherentContrastIsHeldBetweenMinusOneAndOne)
{
    struct Case {
        const char* typed;
        const char* left;
        bool beep;
    };
    // The limits themselves are allowed, so "1" passes silently while "1.0001" is cut to "1" with
    // a beep. Text that is no number stays as typed, without a beep.
    const Case cases[] = {
        {"1.5", "1", true},   {"-3", "-1", true},   {"1", "1", false},     {"-1", "-1", false},
        {"0.2", "0.2", false}, {"1.0001", "1", true}, {"abc", "abc", false}, {"", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        QString text = QString::fromLatin1(k.typed);
        // The text is changed in place and the result only says whether to beep, so both have to
        // be checked.
        EXPECT_EQ(ClampInherentContrast(text), k.beep);
        EXPECT_EQ(text, QString::fromLatin1(k.left));
    }
}

TEST(VizorSettings, TodayAndNowAreDigitsOnly)
{
    // Day, month and two-digit year: 5 March 2024 becomes 050324, with leading zeros kept.
    EXPECT_EQ(VizorDateText(QDate(2024, 3, 5)), QStringLiteral("050324"));
    EXPECT_EQ(VizorDateText(QDate(1999, 12, 31)), QStringLiteral("311299"));
    // Seconds are cut off, not rounded, so 09:07:59 is still 0907.
    EXPECT_EQ(VizorTimeText(QTime(9, 7, 59)), QStringLiteral("0907"));
    EXPECT_EQ(VizorTimeText(QTime(23, 0)), QStringLiteral("2300"));
    EXPECT_EQ(VizorTimeText(QTime(0, 0)), QStringLiteral("0000"));
}

TEST(VizorSettings, CalculateStoresContrastsAndLineOfSightButNeverX)
{
    struct Case {
        const char* inherent;
        const char* threshold;
        bool vertical;
        float storedInherent, storedThreshold;
    };
    const Case cases[] = {
        {".2", ".02", false, 0.2f, 0.02f},
        {"-0.5", "0.05", true, -0.5f, 0.05f},
        {"none", "1e-2", false, 0.0f, 0.01f}, // text that is no number reads as 0
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.inherent);
        // Each field the call must write starts with a value other than the expected one, and
        // Vertical starts inverted, so a field left unwritten fails the test. X starts at the
        // value it must keep.
        VizorPrefsType prefs{0.9f, 0.9f, !k.vertical, 2.7f};
        CalculateVizorPrefs(QString::fromLatin1(k.inherent), QString::fromLatin1(k.threshold), k.vertical, prefs);
        EXPECT_FLOAT_EQ(prefs.InherentC, k.storedInherent);
        EXPECT_FLOAT_EQ(prefs.CThreshold, k.storedThreshold);
        EXPECT_EQ(prefs.Vertical, k.vertical);
        EXPECT_FLOAT_EQ(prefs.X, 2.7f);
    }
}

TEST(VizorSettings, NumbersReadWithAPointOrInTheRegionalFormat)
{
    EXPECT_DOUBLE_EQ(ReadVizorNumber(QStringLiteral(".02")), 0.02);
    // Blanks around the number are accepted.
    EXPECT_DOUBLE_EQ(ReadVizorNumber(QStringLiteral(" -1.5 ")), -1.5);
    EXPECT_DOUBLE_EQ(ReadVizorNumber(QStringLiteral("2E-3")), 0.002);
    EXPECT_DOUBLE_EQ(ReadVizorNumber(QStringLiteral("x")), 0.0);
    // What the boxes are filled with reads back: the singles' shortest text.
    EXPECT_EQ(VizorNumberText(0.02f), NumberToText(0.02));
    EXPECT_EQ(VizorNumberText(-1.0f), NumberToText(-1));
    // The comparison is made in single precision because 2.7f widened to double is about
    // 2.70000005, which is not the double that the text 2.7 reads as.
    EXPECT_FLOAT_EQ(float(ReadVizorNumber(VizorNumberText(2.7f))), 2.7f);
    // What the regional format fills a box with reads back.
    EXPECT_DOUBLE_EQ(ReadVizorNumber(NumberToText(0.25)), 0.25);
}

// The slots are shared by the whole process, so all of them are reset on both sides of a test;
// otherwise a file name or connection left by one test would decide the type found in another.
class SourceCalStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }
    void TearDown() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }
    test::TempSettings settings;
};

TEST_F(SourceCalStateTest, TheTypeOfWhatTheWindowShows)
{
    enum Source { Nothing, RawFile, DatFile, Connected, ConnectedNoCal };
    struct Case {
        const char* what;
        Source source;
        int slot;
        int32_t expected;
    };
    const Case cases[] = {
        {"a raw file: the sniffer's type, not the calibration's", RawFile, 0, TypeOsprey},
        {"a processed file in the spare slot", DatFile, 6, TypeOsprey},
        {"nothing loaded, not connected", Nothing, 3, TypeUnknown},
        {"connected: the calibration's type", Connected, 5, TypeMerlin},
        {"connected without a calibration: an empty one is made", ConnectedNoCal, 1, TypeUnknown},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ResetLink(k.slot);
        WindowRecord& r = WindowRecords(k.slot);
        // The file information says Osprey and the calibration below says Merlin, so the result
        // tells which of the two was asked.
        r.FileInfo.DeviceType = TypeOsprey;
        if (k.source == RawFile)
            r.LogFiles[0].FileName = QStringLiteral("cast.raw");
        if (k.source == DatFile)
            r.LogFiles[1].FileName = QStringLiteral("cast.dat");
        if (k.source == Connected || k.source == ConnectedNoCal)
            r.Connected = -1;
        // Starts each case without a calibration; calibration() below then creates one for the
        // cases that need it.
        r.Cal.reset();
        if (k.source != ConnectedNoCal && k.source != Nothing)
            r.calibration().DeviceType = TypeMerlin;
        EXPECT_EQ(SourceCalState(k.slot), k.expected);
        // A connected window without a calibration gets one from the call itself, while merely
        // asking about an empty window must not create one.
        EXPECT_EQ(r.Cal != nullptr, k.source != Nothing);
    }
    // 7 and -1 lie on either side of the slots used above and must give TypeUnknown.
    EXPECT_EQ(SourceCalState(7), TypeUnknown);
    EXPECT_EQ(SourceCalState(-1), TypeUnknown);
}

} // namespace
