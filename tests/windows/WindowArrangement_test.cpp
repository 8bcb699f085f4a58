// Arranging data windows on the screen, and the captions of a data window and its terminal.
#include "link/WindowRecord.h"
#include "windows/WindowArrangement.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A 1280 x 960 pixel screen.
constexpr int kW = 19200;
// Both sizes are in twips, 15 to the pixel: 1280 x 15 = 19200 and 960 x 15 = 14400.
constexpr int kH = 14400;

// Columns are the window count divided by the rows, rounded up. For 7 windows the root 2.65 rounds
// to 3 rows, and 7 / 3 needs 3 columns; for 10 the root 3.16 also gives 3 rows, and 10 / 3 needs 4
// columns.
TEST(TileGrid, RowsAreTheRoundedRootAndColumnsHoldEveryWindow)
{
    struct Case {
        int n, rows, columns;
    } cases[] = {
        {1, 1, 1}, {2, 1, 2}, {3, 2, 2}, {4, 2, 2}, {5, 2, 3}, {6, 2, 3},
        // 7 and 10 need a third and a fourth column: 3 x 2 and 3 x 3 would leave one out.
        {7, 3, 3}, {8, 3, 3}, {9, 3, 3}, {10, 3, 4}, {11, 3, 4}, {12, 3, 4},
    };
    for (const Case& c : cases) {
        const TileGrid g = TileGridFor(c.n);
        EXPECT_EQ(g.rows, c.rows) << c.n;
        EXPECT_EQ(g.columns, c.columns) << c.n;
    }
}

TEST(ArrangeRects, CascadeStepsEachWindow400TwipsFromTheLast)
{
    // With three windows the 920 is two margins of 60 plus two steps of 400. The last window
    // starts at 860 and ends at 860 + 18280 = 19140, which leaves 60 twips to the screen's right
    // edge.
    const QList<TwipsRect> r = ArrangeRects(ArrangeCascade, 3, kW, kH);
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0], (TwipsRect{60, 60, kW - 920, kH - 920}));
    EXPECT_EQ(r[1], (TwipsRect{460, 460, kW - 920, kH - 920}));
    EXPECT_EQ(r[2], (TwipsRect{860, 860, kW - 920, kH - 920}));
}

TEST(ArrangeRects, TilesLeave60TwipsBetweenWindowsAndEdges)
{
    // Four windows: two rows of two.
    const QList<TwipsRect> four = ArrangeRects(ArrangeTile, 4, kW, kH);
    ASSERT_EQ(four.size(), 4);
    // Two columns have three gaps of 60, so the width is (19200 - 180) / 2 = 9510 and the height
    // (14400 - 180) / 2 = 7110. The second column then starts at 60 + 9510 + 60 = 9630 and the
    // second row at 7230.
    EXPECT_EQ(four[0], (TwipsRect{60, 60, 9510, 7110}));
    EXPECT_EQ(four[1], (TwipsRect{9630, 60, 9510, 7110}));
    EXPECT_EQ(four[2], (TwipsRect{60, 7230, 9510, 7110}));
    EXPECT_EQ(four[3], (TwipsRect{9630, 7230, 9510, 7110}));
    // Three side by side; three from top to bottom.
    const QList<TwipsRect> row = ArrangeRects(ArrangeOneRow, 3, kW, kH);
    // Four gaps leave (19200 - 240) / 3 = 6320 for each width, and the third window starts at 60 +
    // 2 x 6380 = 12820.
    EXPECT_EQ(row[2], (TwipsRect{12820, 60, 6320, kH - 120}));
    const QList<TwipsRect> column = ArrangeRects(ArrangeOneColumn, 3, kW, kH);
    // The same sum on the height gives (14400 - 240) / 3 = 4720, and the second window starts at
    // 60 + 4720 + 60 = 4840.
    EXPECT_EQ(column[1], (TwipsRect{60, 4840, kW - 120, 4720}));
    // Five windows: two rows of three, the last row one short.
    const QList<TwipsRect> five = ArrangeRects(ArrangeTile, 5, kW, kH);
    // Places are filled row by row, so the fourth and fifth windows share the second row and its
    // third place stays empty.
    EXPECT_EQ(five[4].top, five[3].top);
    EXPECT_EQ(five[3].left, 60);
}

TEST(ArrangeRects, EveryPlaceLiesInsideTheScreenAndNoneOverlap)
{
    // Up to twelve windows: six data windows, each with its spectrum window.
    for (const auto& screen : {std::pair{kW, kH}, std::pair{12000, 9000}, std::pair{38400, 21600}}) {
        for (ArrangeMode mode : {ArrangeTile, ArrangeCascade, ArrangeOneRow, ArrangeOneColumn}) {
            // Twelve windows are the tightest case: in one row on the 12000 wide screen, thirteen
            // gaps of 60 leave (12000 - 780) / 12 = 935 twips for each.
            for (int n = 1; n <= 12; ++n) {
                const QList<TwipsRect> r = ArrangeRects(mode, n, screen.first, screen.second);
                // Has to stop the test on a wrong count, because the loops below index the list up
                // to n.
                ASSERT_EQ(r.size(), n);
                for (int k = 0; k < n; ++k) {
                    const TwipsRect& a = r[k];
                    EXPECT_GE(a.left, 0) << mode << " " << n << " " << k;
                    EXPECT_GE(a.top, 0) << mode << " " << n << " " << k;
                    EXPECT_GT(a.width, 0);
                    EXPECT_GT(a.height, 0);
                    EXPECT_LE(a.right(), screen.first) << mode << " " << n << " " << k;
                    EXPECT_LE(a.bottom(), screen.second) << mode << " " << n << " " << k;
                    // Cascaded windows overlap by design, so for them only the screen's bounds are
                    // checked.
                    if (mode == ArrangeCascade)
                        continue;
                    for (int j = 0; j < k; ++j) {
                        const TwipsRect& b = r[j];
                        // One separating side is enough, and edges that merely touch count as
                        // apart.
                        const bool apart = a.left >= b.right() || b.left >= a.right() || a.top >= b.bottom()
                            || b.top >= a.bottom();
                        EXPECT_TRUE(apart) << mode << " " << n << " " << j << "/" << k;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(ArrangeRects(ArrangeTile, 0, kW, kH).isEmpty());
}

TEST(SlotKeys, CarryABlankBeforeTheSlot)
{
    EXPECT_EQ(SlotKey(QStringLiteral("Top"), 0), QStringLiteral("Top 0"));
    EXPECT_EQ(SlotKey(QStringLiteral("Width"), 5), QStringLiteral("Width 5"));
    // A negative number has its minus sign where the blank would be.
    EXPECT_EQ(BlankNumber(-3), QStringLiteral("-3"));
}

// The table fills these members by position, so a member added or moved here shifts the values in
// each row.
struct CaptionCase {
    const char* what;
    int slot;
    bool recording;     // both recording files open
    bool untitled;
    QString rawPath, datPath;
    bool rawOnly = false;
    QString loadedRaw, loadedDat;
    bool portOpen;
    QString serial;
    int port;
    QString caption;
};

// A recording comes before a loaded file, and a loaded file before the instrument: run.dat is
// shown although the port is open with serial X. An unnamed recording carries the slot plus one,
// except in slot 0, which is plain "untitled". A serial counts only while the port is open, so the
// last case reads "No connection" despite having one.
TEST(WindowCaptions, NameTheRecordingTheFileOrTheInstrument)
{
    const CaptionCase cases[] = {
        {"unnamed recording, no serial", 1, true, true, {}, {}, false, {}, {}, true, {}, 3,
         QStringLiteral("untitled 2 Port 3 - Quillmark")},
        {"unnamed recording, serial", 1, true, true, {}, {}, false, {}, {}, true, QStringLiteral("1234"), 3,
         QStringLiteral("untitled 2 (1234) - Quillmark")},
        {"unnamed recording of slot 0, port closed", 0, true, true, {}, {}, false, {}, {}, false, {}, 0,
         QStringLiteral("untitled - Quillmark")},
        {"named recording", 2, true, false, QStringLiteral("/data/cast7.raw"), QStringLiteral("/data/cast7.dat"), false,
         {}, {}, false, {}, 0, QStringLiteral("cast7 (raw, dat) - Quillmark")},
        {"raw recording only", 2, true, false, QStringLiteral("/data/cast7.raw"), {}, true, {}, {}, true,
         QStringLiteral("BR6-1"), 4, QStringLiteral("cast7.raw (BR6-1) - Quillmark")},
        {"loaded raw file", 0, false, false, {}, {}, false, QStringLiteral("/data/run.2.raw"), {}, false, {}, 0,
         QStringLiteral("run.2.raw - Quillmark")},
        {"loaded processed file", 0, false, false, {}, {}, false, {}, QStringLiteral("/data/run.dat"), true,
         QStringLiteral("X"), 1, QStringLiteral("run.dat - Quillmark")},
        {"instrument without serial", 0, false, false, {}, {}, false, {}, {}, true, {}, 3,
         QStringLiteral(" Port 3 - Quillmark")},
        {"instrument", 0, false, false, {}, {}, false, {}, {}, true, QStringLiteral("BR6-1234"), 3,
         QStringLiteral("BR6-1234 - Quillmark")},
        {"nothing", 4, false, false, {}, {}, false, {}, {}, false, QStringLiteral("BR6-1234"), 0,
         QStringLiteral("No connection - Quillmark")},
    };
    for (const CaptionCase& c : cases) {
        WindowRecord rec;
        if (c.recording) {
            // A recording is marked by its file number and path, a loaded file only by FileName
            // below; the caption tells the two apart by these.
            rec.LogFiles[0].FileNumber = 1;
            rec.LogFiles[0].FilePath = c.rawPath;
            // Without a number for the second file the caption names the raw file with its
            // extension, "cast7.raw", instead of "cast7 (raw, dat)".
            if (!c.rawOnly) {
                rec.LogFiles[1].FileNumber = 2;
                rec.LogFiles[1].FilePath = c.datPath;
            }
            // The untitled mark sits on the second file's entry, even when only the raw file is
            // recorded.
            rec.LogFiles[1].Untitled = c.untitled ? -1 : 0;
        }
        rec.LogFiles[0].FileName = c.loadedRaw;
        rec.LogFiles[1].FileName = c.loadedDat;
        rec.SerialNumber = c.serial;
        rec.PortNumber = static_cast<int16_t>(c.port);
        EXPECT_EQ(DataWindowCaption(c.slot, rec, c.portOpen), c.caption) << c.what;
    }
}

TEST(WindowCaptions, TerminalNamesItsPortAndInstrument)
{
    WindowRecord rec;
    rec.PortNumber = 3;
    EXPECT_EQ(TerminalWindowCaption(rec, true), QStringLiteral("Port 3 Terminal - Quillmark"));
    rec.SerialNumber = QStringLiteral("1234");
    EXPECT_EQ(TerminalWindowCaption(rec, true), QStringLiteral("Port 3 (1234) Terminal - Quillmark"));
    // The record still holds port 3 and the serial, but a closed port drops both and leaves just
    // the leading blank.
    EXPECT_EQ(TerminalWindowCaption(rec, false), QStringLiteral(" Terminal - Quillmark"));
}

} // namespace
