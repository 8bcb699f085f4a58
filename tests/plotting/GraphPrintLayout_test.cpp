/*
 * Checks how a printed graph page is worded and laid out, and how an image export picks its format
 * and file name. The header tests fill a source and an options struct and compare the resulting
 * line of text. The layout tests pass a page rectangle, a line height and a text-measuring
 * function, then compare plain coordinates, so no printer or font is involved. The chart's
 * rectangle is whatever the header lines and the legend leave over, and a separate step fits the
 * chart's shape into such an area. Only the export test touches the settings store, and it does so
 * through a temporary one.
 */
#include "plotting/GraphPrintLayout.h"

#include "TempSettings.h"
#include "foundation/Settings.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Every character 10 units wide: positions can be worked out by hand.
double tenEach(const QString& t)
{
    return 10.0 * t.size();
}

// Day, month, hour, minute and second are all single digits, so the expected texts "07 Mar" and
// "09:05:03" also prove the zero padding.
const QDateTime kNow(QDate(2026, 3, 7), QTime(9, 5, 3));

// A source with a raw file loaded: the identification line then takes the file's instrument names,
// and the live ones can stay empty.
GraphPrintSource rawFileSource()
{
    GraphPrintSource s;
    s.rawFile = QStringLiteral("/data/casts/cast01.raw");
    s.calFile = QStringLiteral("/cals/x.cal");
    s.fileTypeName = QStringLiteral("Brillon-6");
    s.fileSerial = QStringLiteral("BB6-220");
    return s;
}

TEST(GraphPrintLayoutTest, TheFileLineNamesTheLoadedFileAndTheCalibrationBehindIt)
{
    struct Case {
        const char* raw;
        const char* processed;
        bool dataBox;
        bool calBox;
        const char* expected;
    };
    // Only a raw file's name is put in quotes. The " / " appears only when both parts are present,
    // so a part that is missing or switched off leaves no stray separator.
    const Case cases[] = {
        {"/d/cast01.raw", "", true, false, "File: 'cast01.raw'"},
        {"", "/d/cast01.dat", true, false, "File: cast01.dat"},
        {"/d/cast01.raw", "", true, true, "File: 'cast01.raw' / Cal: 'x.cal'"},
        // A processed file stands on its own: no calibration part, and no " / ".
        {"", "/d/cast01.dat", true, true, "File: cast01.dat"},
        {"", "", true, true, "Cal: 'x.cal'"},
        {"/d/cast01.raw", "", false, true, "Cal: 'x.cal'"},
        {"/d/cast01.raw", "", false, false, ""},
    };
    for (const Case& c : cases) {
        GraphPrintSource s;
        s.rawFile = QString::fromLatin1(c.raw);
        s.processedFile = QString::fromLatin1(c.processed);
        // Backslashes here and forward slashes in the raw paths: the folder must be cut off in
        // both forms, leaving the bare 'x.cal'.
        s.calFile = QStringLiteral("C:\\cals\\x.cal");
        GraphPrintOptions o;
        o.showDataFile = c.dataBox;
        o.showCalFile = c.calBox;
        EXPECT_EQ(PrintFileLine(o, s), QString::fromLatin1(c.expected)) << c.raw << c.processed;
    }
}

TEST(GraphPrintLayoutTest, TheIdentificationLineNamesTheInstrumentAndTheDate)
{
    struct Case {
        bool file;
        const char* fileSerial;
        bool inst, date, time;
        const char* expected;
    };
    // With a file loaded the file's type and serial are named, otherwise the live ones. A serial
    // of "unknown" is dropped, leaving "Brillon-4" alone. The time only ever follows a date, so
    // the last row, with time as its only box, gives an empty line.
    const Case cases[] = {
        {false, "", true, true, false, "Brillon-6 BB6-123 / 07 Mar 2026"},
        {false, "", true, true, true, "Brillon-6 BB6-123 / 07 Mar 2026 09:05:03"},
        {false, "", true, false, true, "Brillon-6 BB6-123"},   // time without the date: none
        {false, "", false, true, true, "07 Mar 2026 09:05:03"}, // no " / " in front of the date alone
        {true, "BB6-220", true, false, false, "Brillon-4 BB6-220"},
        {true, "unknown", true, true, false, "Brillon-4 / 07 Mar 2026"},
        {false, "", false, false, true, ""},
    };
    for (const Case& c : cases) {
        GraphPrintSource s;
        s.liveTypeName = QStringLiteral("Brillon-6");
        s.liveSerial = QStringLiteral("BB6-123");
        // The raw file name alone decides between the two instruments. The file's type is filled
        // in for the live rows too, to show that it is ignored there.
        if (c.file)
            s.rawFile = QStringLiteral("cast.raw");
        s.fileTypeName = QStringLiteral("Brillon-4");
        s.fileSerial = QString::fromLatin1(c.fileSerial);
        GraphPrintOptions o;
        o.showInstrument = c.inst;
        o.showDate = c.date;
        o.showTime = c.time;
        EXPECT_EQ(PrintIdentificationLine(o, s, kNow), QString::fromLatin1(c.expected)) << c.expected;
    }
}

TEST(GraphPrintLayoutTest, TheChartStartsBelowTheLastHeaderLineOrAtTheTop)
{
    const QRectF page(0, 0, 1000, 1400);
    struct Case {
        bool title, file, ident;
        double chartTop;
    };
    // h = 20: the first line at 2h, each line h lower, the chart below the last one.
    const Case cases[] = {
        {false, false, false, 0}, {true, false, false, 60}, {true, true, false, 80},
        {true, true, true, 100},  {false, false, true, 60},
    };
    for (const Case& c : cases) {
        GraphPrintOptions o;
        o.showTitle = c.title;
        o.title = QStringLiteral("Cast 1");
        o.showDataFile = c.file;
        o.showInstrument = c.ident;
        // With title and file line the tops are 40 and 60, so the chart starts at 80 and keeps
        // 1400 - 80 = 1320 of the height. Without header lines the two-line margin is dropped as
        // well, and the chart starts at 0.
        const GraphPageLayout l = LayOutGraphPage(o, rawFileSource(), false, page, 20, tenEach, kNow);
        EXPECT_EQ(l.chartArea, QRectF(0, c.chartTop, 1000, 1400 - c.chartTop)) << c.title << c.file << c.ident;
        // Each switched-on box yields exactly one text, so the flags add up to the expected count.
        EXPECT_EQ(l.texts.size(), int(c.title) + int(c.file) + int(c.ident));
        for (qsizetype i = 0; i < l.texts.size(); ++i)
            EXPECT_EQ(l.texts[i].topLeft.y(), 40 + 20 * double(i));
    }
    // Centred: (page width - text width) / 2.
    GraphPrintOptions o;
    o.showTitle = true;
    o.title = QStringLiteral("Cast 1");
    // "Cast 1" has 6 characters and is 60 wide, which puts its left edge at 470.
    EXPECT_EQ(LayOutGraphPage(o, rawFileSource(), false, page, 20, tenEach, kNow).texts.at(0).topLeft,
              QPointF((1000 - 60) / 2.0, 40));
}

TEST(GraphPrintLayoutTest, TheLegendListsTheChannelsAtTheRightAndTheChartEndsBeforeIt)
{
    GraphPrintSource s = rawFileSource();
    // The second label has 11 characters and so sets the legend's width of 110. The first is
    // shorter, to show that the widest label counts and not the first.
    s.legend = {{QStringLiteral("470 nm"), 0x0000FF}, {QStringLiteral("532 nm wide"), 0x00FF00}};
    GraphPrintOptions o;
    o.showLegend = true;
    const QRectF page(0, 0, 1000, 1400);
    const GraphPageLayout l = LayOutGraphPage(o, s, false, page, 20, tenEach, kNow);
    // W = 110 (the widest label); legend X = 1000 - (2h + W) = 850; first box a fifth down.
    ASSERT_EQ(l.boxes.size(), 2);
    // A fifth of 1400 is 280. The boxes are squares of one line height and follow each other at
    // one and a half, so the second is at 280 + 30 = 310.
    EXPECT_EQ(l.boxes[0].box, QRectF(850, 280, 20, 20));
    EXPECT_EQ(l.boxes[0].colour, 0x0000FF);
    EXPECT_EQ(l.boxes[1].box, QRectF(850, 310, 20, 20));
    ASSERT_EQ(l.texts.size(), 2);
    EXPECT_EQ(l.texts[0].text, QStringLiteral("470 nm"));
    // The label starts a third of a line height after its box, at about 876.67. The third is not
    // exact in binary, hence the tolerance.
    EXPECT_NEAR(l.texts[0].topLeft.x(), 850 + 20 + 20 / 3.0, 1e-9);
    EXPECT_EQ(l.texts[1].topLeft.y(), 310);
    EXPECT_EQ(l.chartArea, QRectF(0, 0, 850, 1400));

    // The spectrum's print has none, whatever the box says.
    const GraphPageLayout none = LayOutGraphPage(o, s, true, page, 20, tenEach, kNow);
    EXPECT_TRUE(none.boxes.isEmpty());
    // Without a legend the chart gets the full width back. No header box is on either, so the area
    // equals the page.
    EXPECT_EQ(none.chartArea, QRectF(page));
}

TEST(GraphPrintLayoutTest, TextsWiderThanThePageAreShortenedOntoIt)
{
    GraphPrintOptions o;
    o.showTitle = true;
    // At 10 units a character the title would be 10000 wide and the legend label 5000, both far
    // beyond the page. Centring the title unshortened would give a negative left edge.
    o.title = QString(1000, QLatin1Char('W'));
    o.showLegend = true;
    GraphPrintSource s;
    s.legend = {{QString(500, QLatin1Char('L')), 0}};
    const QRectF page(0, 0, 1000, 1400);
    const GraphPageLayout l = LayOutGraphPage(o, s, false, page, 20, tenEach, kNow);
    for (const PrintedText& t : l.texts) {
        EXPECT_GE(t.topLeft.x(), 0) << t.text.toStdString();
        EXPECT_LE(t.topLeft.x() + tenEach(t.text), 1000) << t.text.toStdString();
    }
    // The header texts come before the legend's in the list, so the first one is the title.
    EXPECT_TRUE(l.texts.at(0).text.endsWith(QStringLiteral("...")));
    // The legend keeps the chart two thirds of the page.
    EXPECT_GE(l.chartArea.width(), 1000 * 2 / 3.0 - 1);
}

TEST(GraphPrintLayoutTest, KeepingTheAspectFitsTheChartsShapeAtTheTopElseFillsTheArea)
{
    // The area does not start at the origin, so a result that forgets its left or top offset
    // fails.
    const QRectF area(10, 100, 800, 900);
    EXPECT_EQ(FitChartRect(area, QSizeF(400, 300), false), area);
    // Width-bound: 800 x 600 at the top.
    EXPECT_EQ(FitChartRect(area, QSizeF(400, 300), true), QRectF(10, 100, 800, 600));
    // Height-bound: 450 x 900, centred across.
    EXPECT_EQ(FitChartRect(area, QSizeF(200, 400), true), QRectF(10 + 175, 100, 450, 900));
    // A chart without a size fills the area.
    EXPECT_EQ(FitChartRect(area, QSizeF(0, 0), true), area);
}

TEST(GraphPrintLayoutTest, ExportFormatsFollowTheIndexAndTheIndexIsStoredWithALeadingBlank)
{
    struct Case {
        int index;
        GraphImageKind kind;
        int quality;
        const char* extension;
    };
    // Indexes 0 and 1 both mean a bitmap. Only the JPEG rows carry a quality, the others have -1,
    // and an index outside 0 to 6 gives no format and an empty extension.
    const Case cases[] = {
        {0, GraphImageKind::Bitmap, -1, "bmp"}, {1, GraphImageKind::Bitmap, -1, "bmp"},
        {2, GraphImageKind::Svg, -1, "svg"},    {3, GraphImageKind::Pdf, -1, "pdf"},
        {4, GraphImageKind::Jpeg, 100, "jpg"},  {5, GraphImageKind::Jpeg, 50, "jpg"},
        {6, GraphImageKind::Jpeg, 25, "jpg"},   {7, GraphImageKind::None, -1, ""},
        {-1, GraphImageKind::None, -1, ""},
    };
    for (const Case& c : cases) {
        const GraphExportFormat f = GraphExportFormatFor(c.index);
        EXPECT_EQ(f.kind, c.kind) << c.index;
        EXPECT_EQ(f.quality, c.quality) << c.index;
        EXPECT_EQ(f.extension, QString::fromLatin1(c.extension)) << c.index;
    }
    // Must exist before the first stored index is read: the expected 0 is the answer for an empty
    // store.
    test::TempSettings settings;
    EXPECT_EQ(StoredGraphExportIndex(), 0);
    StoreGraphExportIndex(4);
    EXPECT_EQ(GetSetting(QStringLiteral("App"), QStringLiteral("GraphicsExportType")), QStringLiteral(" 4"));
    EXPECT_EQ(StoredGraphExportIndex(), 4);
    // A stored fraction is still readable and gives a whole index, here 5.
    SaveSetting(QStringLiteral("App"), QStringLiteral("GraphicsExportType"), QStringLiteral("5.4"));
    EXPECT_EQ(StoredGraphExportIndex(), 5);

    // The folder is joined to the file's base name without its extension, which is left for the
    // chosen format. A folder that already ends in a slash gets no second one, and a name without
    // an extension is kept whole.
    EXPECT_EQ(GraphExportDefaultName(QStringLiteral("/exports"), QStringLiteral("/d/cast01.raw")),
              QStringLiteral("/exports/cast01"));
    EXPECT_EQ(GraphExportDefaultName(QStringLiteral("/exports/"), QStringLiteral("BB6-123")),
              QStringLiteral("/exports/BB6-123"));
}

} // namespace
} // namespace qm
