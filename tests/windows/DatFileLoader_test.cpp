// Loading processed data files back into a window: every kind the program writes, the channel
// names, groups and reloads, lines that cannot be read and files that cannot be loaded.
#include "windows/DatFileLoader.h"

#include "TempSettings.h"
#include "datafiles/RoundParams.h"
#include "acquisition/Visibility.h"
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowRecord.h"
#include "plotting/ChartModel.h"
#include "windows/LiveChartLayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace qm;

namespace {

// A window over plain values: its chart is shaped as the data window shapes it.
class FakeWindow : public DataFileWindow {
public:
    FakeWindow(ChartModel& chart, WindowRecord& record) : chart_(chart), record_(record) {}
    int slot() const override { return 2; }
    ChartModel& chart() override { return chart_; }
    WindowRecord& record() override { return record_; }
    void configureGraphWindow() override
    {
        // Counted so that tests can show that a reload or a failed load does not lay the window
        // out again.
        ++configured;
        const auto type = static_cast<InstrumentType>(record_.InstType);
        QStringList calNames;
        for (int i = 0; i < 8; ++i)
            calNames << record_.calibration().name(i);
        // Read at the moment of the call, so a test has to set the plot mode before it loads a
        // file.
        const int32_t xCode = chart_.plot.depthMode ? PlotDepthMetres : PlotElapsedTime;
        LayOutChartForInstrument(chart_, type, noSigma, xCode, calNames, std::vector<int>(8, 0));
        // Each layout puts the calibration's names back, so the names from a file have to be set
        // after it or they would be lost.
        for (int i = 0; i < 8; ++i)
            names[size_t(i)] = calNames[i];
    }
    void enableWindowControls(bool enabled) override { controlsOn = enabled; }
    QString channelName(int row) const override { return names[size_t(row)]; }
    void setChannelName(int row, const QString& name) override { names[size_t(row)] = name; }
    bool noSigmaSelected() const override { return noSigma; }
    void setBusy(bool busy) override { busyNow = busy; }

    std::array<QString, 8> names;
    bool noSigma = false;
    bool controlsOn = false;
    bool busyNow = false;
    int configured = 0;

private:
    // References to the fixture's chart and record, which must outlive this window.
    ChartModel& chart_;
    WindowRecord& record_;
};

// The value a data line holds for v: the written text read back.
double written(double v)
{
    return std::stod(WrittenSingleText(v));
}

// A single-precision column: the written text read back as a single.
double writtenSingle(double v)
{
    return double(float(written(v)));
}

// A value the chart keeps: a value that could not be computed is a gap.
void expectShown(double actual, double expected)
{
    if (IsFailedValue(expected))
        EXPECT_TRUE(std::isnan(actual));
    else
        EXPECT_DOUBLE_EQ(actual, expected);
}

const QStringList kNames = {"bb(470)", "bb(532)", "bb(650)", "bb(700)", "fl(695)", "fl(460)", "bb(420)", "bb(850)"};

class DatFileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ui.install();
        // MaxGraphPoints is global and the group tests change it; TearDown puts it back for the
        // tests that follow.
        savedMax = MaxGraphPoints;
    }
    void TearDown() override { MaxGraphPoints = savedMax; }

    static CalibrationDataClass calibration(InstrumentType type)
    {
        CalibrationDataClass cal;
        cal.DeviceType = type;
        cal.SerialNum = QStringLiteral("XX-0001");
        for (int i = 0; i < 8; ++i)
            cal.setName(i, kNames[i]);
        return cal;
    }

    // Record p of a file: every value different, the time a minute and a half apart.
    static CalibratedSample sample(int p)
    {
        CalibratedSample s{};
        // A day number with the time of day as its fraction. A day has 1440 minutes, so record 2
        // lies 2 x 1.5 = 3 minutes after record 0 on the chart's time axis.
        s.SampleTime = 39857.25 + p * 1.5 / 1440.0;
        // Halves and eighths are exact in single precision, so the depth itself brings no rounding
        // into the comparison.
        s.Depth = 0.5f * float(p) + 0.125f;
        for (int c = 0; c < kSampleChannels; ++c) {
            s.bb[size_t(c)] = 0.001 * (c + 1) + 1e-6 * p;
            // Within a channel the uncorrected value differs from the corrected one, so a loader
            // that took the wrong column would be noticed.
            s.bbUncorr[size_t(c)] = 0.002 * (c + 1) + 3e-6 * p;
            s.beta[size_t(c)] = 1e-4 * (c + 1);
            s.betaUncorr[size_t(c)] = 2e-4 * (c + 1);
        }
        s.K = 0.75 + 0.01 * p;
        s.aCorrected = 0.5 + 0.02 * p;
        s.Atten[0] = 1.5 + 0.03 * p;
        s.Atten[1] = 2.5 + 0.04 * p;
        s.Temperature = 21.5f;
        return s;
    }

    // A processed file as the program writes it: header through "[Data]", then `records` lines.
    QString datFile(InstrumentType type, int records, const QString& name = QStringLiteral("a.dat"))
    {
        // The file is built with the program's own writers, so these tests check that writing and
        // loading agree. The raw path in the header is just text; no such file is made.
        std::string out;
        WriteDatHeader(out, calibration(type), QStringLiteral("C:\\casts\\a.raw"), QDateTime(QDate(2009, 2, 14), QTime(9, 5, 31)));
        for (int p = 0; p < records; ++p)
            WriteDatRecord(out, sample(p), type);
        return write(name, out);
    }

    QString write(const QString& name, const std::string& bytes)
    {
        const QString path = temp.filePath(name);
        QFile f(path);
        // Opened without text translation, so the line ends stay as the test gives them, which the
        // test with carriage returns alone depends on. Truncating lets one name be used again in a
        // loop.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    static std::string readAll(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }

    DatLoadResult load(const QString& path, bool reload = false) { return loader.load(path, reload); }

    test::TempSettings settings;
    test::RoundProcessingParams params;
    QTemporaryDir temp;
    ScriptedInteraction ui;
    // Members are made in the order they are declared. The window and the loader below take
    // references to the chart and the record, so these two have to come first.
    ChartModel chart;
    WindowRecord record;
    FakeWindow window{chart, record};
    // One loader serves the whole test. A reload depends on that, because it goes back to the
    // group the earlier load ended on.
    DatFileLoader loader{chart, record, window};
    int savedMax = 0;
};

// What a loaded point holds, compared with the record it came from.
void expectPoint(const ChartModel& chart, InstrumentType type, int p, const CalibratedSample& s, double t0,
                 bool noSigma)
{
    SCOPED_TRACE(p);
    // Records count from 0, chart points from 1.
    const int point = p + 1;
    // Holds for the time mode, where X is minutes since the first record. The tolerance allows for
    // a day number that has passed through text and lost its last digits in the subtraction.
    EXPECT_NEAR(chart.x(1, point), (s.SampleTime - t0) * 1440.0, 1e-6);
    const double depth = written(s.Depth);
    // Depth is series 1 of group 2 when that group exists, otherwise the last series of group 1. A
    // chart with neither, which a Raptor may give, has no depth to compare.
    if (chart.hasSeries(2)) {
        EXPECT_DOUBLE_EQ(chart.y(2, 1, point), depth);
    } else if (chart.seriesCount(1) > 0) {
        EXPECT_DOUBLE_EQ(chart.y(1, chart.seriesCount(1), point), depth);
    }
    if (IsBrillon(type)) {
        for (int c = 0; c < ChannelCount(type); ++c)
            EXPECT_DOUBLE_EQ(chart.y(1, c + 1, point), written(noSigma ? s.bbUncorr[size_t(c)] : s.bb[size_t(c)]));
    } else if (type == TypeMerlin) {
        // Merlin and Osprey plot both the corrected and the uncorrected value; the noSigma choice
        // swaps which of them is series 1. A Brillon above plots one of the two per channel.
        EXPECT_DOUBLE_EQ(chart.y(1, 1, point), written(noSigma ? s.bbUncorr[0] : s.bb[0]));
        EXPECT_DOUBLE_EQ(chart.y(1, 2, point), written(noSigma ? s.bb[0] : s.bbUncorr[0]));
        // The distance is worked out from K as the file holds it: the written text, rounded to a
        // single. Working from the sample's own K could differ in the last digits.
        expectShown(chart.y(1, 3, point), VisibilityDistance(double(float(written(s.K))), VizorPrefs));
        EXPECT_DOUBLE_EQ(chart.y(2, 2, point), writtenSingle(s.aCorrected));
        EXPECT_DOUBLE_EQ(chart.y(2, 3, point), writtenSingle(s.K));
    } else if (type == TypeOsprey) {
        EXPECT_DOUBLE_EQ(chart.y(1, 1, point), written(noSigma ? s.bbUncorr[0] : s.bb[0]));
        EXPECT_DOUBLE_EQ(chart.y(1, 2, point), written(noSigma ? s.bb[0] : s.bbUncorr[0]));
        EXPECT_DOUBLE_EQ(chart.y(2, 2, point), writtenSingle(s.Atten[0]));
    } else if (type == TypeHarrier2) {
        EXPECT_DOUBLE_EQ(chart.y(1, 1, point), writtenSingle(s.Atten[0]));
        EXPECT_DOUBLE_EQ(chart.y(1, 2, point), writtenSingle(s.Atten[1]));
    }
}

TEST_F(DatFileLoaderTest, EveryKindOfProcessedFileLoadsBackToItsValues)
{
    const InstrumentType types[] = {TypeBrillon6, TypeBrillon4, TypeBrillon2, TypeMerlin,
                                    TypeOsprey,   TypeHarrier2, TypeRaptor};
    for (const InstrumentType type : types) {
        for (const bool beta : {false, true}) {
            for (const bool noSigma : {false, true}) {
                SCOPED_TRACE(testing::Message() << InstTypeName(type).toStdString() << " beta " << beta << " noSigma "
                                                << noSigma);
                // Changes the columns that are written, while the values expected below stay the
                // same: the extra beta columns must not shift the others.
                BbPrefs.IncludeBetaInDatFiles = beta;
                window.noSigma = noSigma;
                const QString path = datFile(type, 7);
                // Each round has to start with no events, as the check below expects this load to
                // cause none.
                ui.clear();
                const DatLoadResult r = load(path);
                EXPECT_EQ(r.status, DatLoadStatus::Loaded);
                EXPECT_EQ(r.malformed, 0);
                EXPECT_EQ(r.pointsShown, 7);
                EXPECT_TRUE(ui.events().isEmpty());
                EXPECT_EQ(record.InstType, type);
                EXPECT_EQ(record.LogFiles[1].FileName, path);
                EXPECT_TRUE(window.controlsOn);
                EXPECT_FALSE(window.busyNow);
                // A Raptor's seven records are counted in pointsShown, but its chart is not
                // checked for them.
                if (type != TypeRaptor) {
                    EXPECT_EQ(chart.lastShown(1), 7);
                }
                const double t0 = sample(0).SampleTime;
                for (int p = 0; p < 7; ++p)
                    expectPoint(chart, type, p, sample(p), t0, noSigma);
                // The channel panel shows the file's names, as many as the file has.
                const int named = IsBrillon(type) ? ChannelCount(type)
                                  : type == TypeMerlin ? 3
                                  : (type == TypeOsprey || type == TypeHarrier2) ? 2 : 0;
                for (int k = 0; k < named; ++k)
                    EXPECT_EQ(window.names[size_t(k)], kNames[k]);
            }
        }
    }
    // A global preference; left on, it would change the files written by later tests.
    BbPrefs.IncludeBetaInDatFiles = false;
}

TEST_F(DatFileLoaderTest, NamesComeFromTheFileNotTheCalibration)
{
    std::string text = readAll(datFile(TypeOsprey, 3));
    const size_t at = text.find("\"bb(470)\"");
    ASSERT_NE(at, std::string::npos);
    // Nine characters are replaced: the seven of bb(470) and its two quotation marks.
    text.replace(at, 9, "\"c(530) from the file\"");
    const QString path = write(QStringLiteral("renamed.dat"), text);
    // A different name in the calibration shows which source wins: row 0 takes the text from the
    // file, and row 1 keeps the file's bb(532).
    record.calibration().setName(0, QStringLiteral("calibration name"));
    load(path);
    EXPECT_EQ(window.names[0], QStringLiteral("c(530) from the file"));
    EXPECT_EQ(window.names[1], QStringLiteral("bb(532)"));
}

TEST_F(DatFileLoaderTest, HeaderTextIsTheLinesBetweenHeaderAndItsEnd)
{
    const QString path = datFile(TypeHarrier2, 2);
    load(path);
    const QString text = record.FileHeaderText;
    // The text begins with the line after [Header], so the section line itself is not kept,
    // although section lines further in, such as [Channels], are.
    EXPECT_TRUE(text.startsWith(QStringLiteral("QuillmarkVersion=")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nFileType=dat\r\nDeviceType=Harrier-2\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Channels]\r\n\"bb(470)\"\r\n\"bb(532)\"\r\n[ColumnHeadings]\r\n")));
    // The empty line before [Data] belongs to the text as well.
    EXPECT_TRUE(text.endsWith(QStringLiteral("Time,Depth,bb(470),bb(532),IntT\r\n\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("[Header]")));
    EXPECT_FALSE(text.contains(QStringLiteral("[Data]")));
    EXPECT_FALSE(text.contains(QStringLiteral("39857"))); // no data line

    // A block closed by an "[End" line (exact case) ends there; lines outside are not kept.
    const QString ended = write(QStringLiteral("ended.dat"),
                                "[UserHeader]\r\nship\r\n[Header]\r\nFileType=dat\r\nDeviceType=Raptor\r\n[EndHeader]\r\n"
                                "after\r\n[Data]\r\n1,2\r\n");
    load(ended);
    EXPECT_EQ(record.FileHeaderText, QStringLiteral("FileType=dat\r\nDeviceType=Raptor\r\n"));
}

TEST_F(DatFileLoaderTest, TimeDepthModesAndFeet)
{
    struct Case {
        bool depthMode;
        bool metres;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    std::string text = readAll(datFile(TypeBrillon2, 0));
    // Two records 0.0125 of a day apart, which is 18 minutes, at depths 12 and 12.5. Each line is
    // a time, a depth, three corrected and three uncorrected values, and ends in a comma.
    text += "39857.25,12,.1,.2,.3,.4,.5,.6,\r\n39857.2625,12.5,.1,.2,.3,.4,.5,.6,\r\n";
    const QString path = write(QStringLiteral("modes.dat"), text);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth mode " << c.depthMode << " metres " << c.metres);
        chart.plot.depthMode = c.depthMode;
        chart.plot.DepthInMeters = c.metres;
        load(path);
        // In feet the depth is 12 x 39.37 / 12 = 39.37, rounded to a single as the chart keeps it.
        const double depth0 = c.metres ? 12.0 : double(float(12 * 39.37 / 12));
        const double minutes1 = (39857.2625 - 39857.25) * 1440.0;
        // The last series holds whichever of depth and time is not on the X axis. It is used as an
        // index below, so the check that follows is an ASSERT.
        const int depthSeries = chart.seriesCount(1);
        ASSERT_GT(depthSeries, 3);
        if (c.depthMode) {
            EXPECT_DOUBLE_EQ(chart.x(1, 1), depth0);
            EXPECT_DOUBLE_EQ(chart.y(1, depthSeries, 1), 0.0);
            EXPECT_NEAR(chart.y(1, depthSeries, 2), minutes1, 1e-6);
        } else {
            EXPECT_DOUBLE_EQ(chart.x(1, 1), 0.0);
            EXPECT_NEAR(chart.x(1, 2), minutes1, 1e-6);
            EXPECT_DOUBLE_EQ(chart.y(1, depthSeries, 1), depth0);
        }
        // The channel values do not depend on the axis mode or on the unit of depth.
        EXPECT_DOUBLE_EQ(chart.y(1, 1, 1), .1);
    }
    EXPECT_NEAR(double(float(12 * 39.37 / 12)), 39.37, 1e-5);
}

// A depth in feet is the single nearest the exact metres x 39.37 / 12; where that lies halfway
// between two singles, the even one, the single nearest what the raw loader plots for the record.
TEST_F(DatFileLoaderTest, DepthInFeetIsTheSingleNearestItsExactValue)
{
    struct Case {
        const char* metres;
        double feet;
    } cases[] = {
        {"12", double(39.37f)},
        {"45.401", 148.953125},   // 148.95311737060547 exactly: halfway between two singles
        {"100.177", 328.6640625}, // the same
        {"-3.5", double(float(-3.5 * kFeetPerMetre))},
    };
    // In depth mode the depth is the X value, where it can be read for any layout of the series.
    chart.plot.depthMode = true;
    chart.plot.DepthInMeters = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metres);
        std::string text = readAll(datFile(TypeBrillon2, 0));
        text += std::string("39857.25,") + c.metres + ",.1,.2,.3,.4,.5,.6,\r\n";
        const QString path = write(QStringLiteral("feet.dat"), text);
        ASSERT_EQ(load(path).pointsShown, 1);
        // Compared exactly on purpose: a neighbouring single would still pass an approximate
        // check.
        EXPECT_EQ(chart.x(1, 1), c.feet);
        // The same value by another route: the metres rounded to a single, multiplied in double
        // precision and rounded once more. For 45.401 the product lies midway between the singles
        // 148.95310974 and 148.953125, which are 2^-16 apart, and the even one is 148.953125.
        EXPECT_EQ(chart.x(1, 1), double(float(double(float(std::stod(c.metres))) * kFeetPerMetre)));
    }
}

// The depth and the time go where the live chart puts them: X of both groups, and the other of
// the two in series 1 of group 2, or in the last series of group 1 when group 2 has none.
TEST_F(DatFileLoaderTest, DepthAndTimeTakeTheLiveChartsPlaces)
{
    for (const InstrumentType type : {TypeOsprey, TypeMerlin, TypeBrillon4}) {
        for (const bool depthMode : {false, true}) {
            SCOPED_TRACE(testing::Message() << InstTypeName(type).toStdString() << " depth mode " << depthMode);
            chart.plot.depthMode = depthMode;
            ASSERT_EQ(load(datFile(type, 3)).pointsShown, 3);
            const bool group2 = type != TypeBrillon4;
            EXPECT_EQ(chart.hasSeries(2), group2);
            for (int p = 0; p < 3; ++p) {
                const double depth = written(sample(p).Depth);
                const double minutes = (sample(p).SampleTime - sample(0).SampleTime) * 1440.0;
                const double x = chart.x(1, p + 1);
                // Whichever of depth and time is not X; depth mode swaps the two without moving
                // the series.
                const double other = group2 ? chart.y(2, 1, p + 1) : chart.y(1, chart.seriesCount(1), p + 1);
                EXPECT_NEAR(x, depthMode ? depth : minutes, 1e-6);
                EXPECT_NEAR(other, depthMode ? minutes : depth, 1e-6);
                if (group2) {
                    EXPECT_EQ(chart.x(2, p + 1), x);
                }
            }
        }
    }
    chart.plot.depthMode = false;
}

// A value the instrument could not give is written as the failure marker and comes back as a
// gap, never as a number made from it: a failed attenuation gives no visibility distance.
TEST_F(DatFileLoaderTest, FailedValuesComeBackAsGaps)
{
    // These preferences are global, so they are saved here and put back at the end. Fixed values
    // keep the expected distance from depending on what another test left.
    const VizorPrefsType savedPrefs = VizorPrefs;
    VizorPrefs.CThreshold = 0.02f;
    VizorPrefs.X = 50.0f;
    VizorEnabled = true;
    chart.plot.vizorOffered = true;
    for (const bool vizor : {false, true}) {
        SCOPED_TRACE(vizor ? "visibility view" : "normal view");
        chart.plot.vizorView = vizor;
        CalibratedSample failed = sample(1);
        // K feeds both its own series and the visibility distance, so this one failure has to
        // leave two gaps.
        failed.K = kNoValue;
        failed.aCorrected = kNoValue;
        failed.bb[0] = kNoValue;
        std::string text = readAll(datFile(TypeMerlin, 0));
        WriteDatRecord(text, sample(0), TypeMerlin);
        WriteDatRecord(text, failed, TypeMerlin);
        WriteDatRecord(text, sample(2), TypeMerlin);
        // Without the marker in the file the checks for gaps would say nothing about how it is
        // read.
        ASSERT_NE(text.find("1E+308"), std::string::npos);
        const DatLoadResult r = load(write(QStringLiteral("failed.dat"), text));
        ASSERT_EQ(r.pointsShown, 3);
        // A line with the marker is a proper line: it is plotted with gaps, not skipped.
        EXPECT_EQ(r.malformed, 0);
        EXPECT_TRUE(std::isnan(chart.y(1, 1, 2)));
        // Visibility is series 3 in the normal view and series 1 in the visibility view, where it
        // changes places with the corrected value. Both failed in this record, so series 1 and 3
        // are gaps in either view.
        EXPECT_TRUE(std::isnan(chart.y(1, 3, 2)));
        EXPECT_TRUE(std::isnan(chart.y(2, 2, 2)));
        EXPECT_TRUE(std::isnan(chart.y(2, 3, 2)));
        // The uncorrected value did not fail and stays, so a gap is made per value and not for the
        // whole record.
        EXPECT_DOUBLE_EQ(chart.y(1, 2, 2), written(failed.bbUncorr[0]));
        // The records around it keep their values.
        const double distance = VisibilityDistance(writtenSingle(sample(2).K), VizorPrefs);
        // Bounds on the distance make sure that it is a real result and not itself a failed value,
        // which would make the comparison below meaningless.
        ASSERT_GT(distance, 0.0);
        ASSERT_LT(distance, 100.0);
        EXPECT_DOUBLE_EQ(chart.y(1, vizor ? 1 : 3, 3), distance);
        EXPECT_DOUBLE_EQ(chart.y(2, 3, 1), writtenSingle(sample(0).K));
    }
    chart.plot.vizorView = false;
    VizorEnabled = false;
    VizorPrefs = savedPrefs;
}

// A processed file of records without any time (their time column 0, as the conversion writes
// them) is spread over the time axis the way the raw loader spreads them: one sample period
// apart when the header names the period, else one step per record, which the axis says.
TEST_F(DatFileLoaderTest, RecordsWithoutAnyTimeAreSpreadOverTheTimeAxis)
{
    struct Case {
        const char* name;
        const char* headerLine;
        double step;
        const char* axisTitle;
    };
    // With a period of 2 s the step is 2/60 of a minute, so the fifth record lies at 4 x 2/60 =
    // 0.133 minutes. Without one it lies at 4, and the axis title says records instead of minutes.
    const Case cases[] = {
        {"no sample period", "", 1, "Elapsed Time (records)"},
        {"a sample period of 2 s", "SamplePeriod=2\r\n", 2 / 60.0, "Elapsed Time (minutes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = readAll(datFile(TypeBrillon2, 0));
        // Put in front of [Data], so that the line is still part of the header; for the first case
        // nothing is inserted.
        text.insert(text.find("[Data]"), c.headerLine);
        for (int p = 0; p < 5; ++p)
            text += "0,12," + std::to_string(p) + ",.2,.3,.4,.5,.6,\r\n";
        const QString path = write(QStringLiteral("noclock.dat"), text);
        for (bool depthMode : {false, true}) {
            SCOPED_TRACE(depthMode ? "depth mode" : "time mode");
            chart.plot.depthMode = depthMode;
            window.configureGraphWindow();
            load(path);
            const int depthSeries = chart.seriesCount(1);
            for (int p = 1; p <= 5; ++p) {
                const double minutes = depthMode ? chart.y(1, depthSeries, p) : chart.x(1, p);
                EXPECT_NEAR(minutes, (p - 1) * c.step, 1e-9) << "point " << p;
            }
            if (!depthMode) {
                // In depth mode the X axis shows depth, so the title for the time is checked in
                // time mode alone.
                EXPECT_EQ(chart.axis(ChartAxisId::X).title, QLatin1String(c.axisTitle));
            }
            load(path, true); // a reload places them alike
            EXPECT_NEAR(depthMode ? chart.y(1, depthSeries, 5) : chart.x(1, 5), 4 * c.step, 1e-9);
        }
        chart.plot.depthMode = false;
    }
}

class DatGroupsTest : public DatFileLoaderTest {
protected:
    // Writes lines that carry their own number: the first corrected value of line n is n and the
    // first uncorrected one is -n. One value read from the chart then tells both which line a
    // point came from and which set of columns was used. Lines are one minute apart.
    QString numbered(int lines)
    {
        std::string out = readAll(datFile(TypeBrillon2, 0, QStringLiteral("head.dat")));
        out.reserve(out.size() + size_t(lines) * 40);
        for (int p = 1; p <= lines; ++p) {
            const std::string n = std::to_string(p);
            out += std::to_string(39857 + p / 1440.0) + ",1," + n + ",2,3," + "-" + n + ",5,6,\r\n";
        }
        return write(QStringLiteral("numbered.dat"), out);
    }
};

TEST_F(DatGroupsTest, AFileLongerThanAChartHoldsIsShownInGroups)
{
    // 120000 lines in groups of 50000 make three groups, of 50000, 50000 and 20000, so two
    // questions are expected.
    MaxGraphPoints = 50000;
    const QString path = numbered(120000);
    ui.queueAnswer(0); // Next
    ui.queueAnswer(0); // Next
    // Each question is asked over its whole group, drawn.
    int draws = 0;
    chart.setChangedCallback([&draws] { ++draws; });
    std::vector<std::pair<int, int>> behindQuestion; // points shown, redraws so far
    // Runs while the question is being asked, before its answer is used, and so sees the chart as
    // the user would behind the dialog.
    ui.onAsk = [&](const QString&) { behindQuestion.emplace_back(chart.lastShown(1), draws); };
    const DatLoadResult r = load(path);
    ASSERT_EQ(ui.questions().size(), 2);
    ASSERT_EQ(behindQuestion.size(), 2u);
    EXPECT_EQ(behindQuestion[0].first, 50000);
    EXPECT_EQ(behindQuestion[1].first, 50000);
    EXPECT_GE(behindQuestion[0].second, 1);
    // The second group must have been drawn again before its own question, or the user would be
    // asked about points not yet on the screen.
    EXPECT_GT(behindQuestion[1].second, behindQuestion[0].second);
    const QString question = QStringLiteral("This file contains more points than can be displayed at one time. Would you "
                                            "like to stop now and display this group of  50000 points, or load the next group?");
    EXPECT_EQ(ui.questions()[0], question);
    EXPECT_EQ(ui.questions()[1], question);
    for (const ScriptedInteraction::Event& e : ui.events()) {
        if (e.kind == ScriptedInteraction::Kind::Ask) {
            // The labels stand in the order Stop, Next, which are the queued answers 1 and 0.
            EXPECT_EQ(e.extra, (QStringList{"Stop", "Next", ""}));
        }
    }
    EXPECT_EQ(r.status, DatLoadStatus::Loaded);
    EXPECT_EQ(r.groups, 3);
    // Counts the last group alone: 120000 - 2 x 50000 = 20000.
    EXPECT_EQ(r.pointsShown, 20000);
    EXPECT_EQ(chart.lastShown(1), 20000);
    // Room is kept for a full group, although the last one fills just 20000 points of it.
    EXPECT_EQ(chart.allocation(1), 50000);
    EXPECT_DOUBLE_EQ(chart.y(1, 1, 1), 100001);
    EXPECT_DOUBLE_EQ(chart.y(1, 1, 20000), 120000);
    EXPECT_DOUBLE_EQ(chart.x(1, 1), 0.0); // the time axis starts again with each group

    // The sigma switch reloads the third group, without a question.
    ui.clear();
    window.noSigma = true;
    const DatLoadResult again = load(path, true);
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(ui.errors().size(), 0);
    EXPECT_EQ(again.pointsShown, 20000);
    EXPECT_DOUBLE_EQ(chart.y(1, 1, 1), -100001);
    // One layout, from the first load: neither the later groups nor the reload laid the window out
    // again.
    EXPECT_EQ(window.configured, 1);
}

TEST_F(DatGroupsTest, AReloadAfterNextReadsTheSecondGroupAndStopsAtItsEnd)
{
    MaxGraphPoints = 50000;
    const QString path = numbered(120000);
    ui.queueAnswer(0); // Next
    ui.queueAnswer(1); // Stop
    const DatLoadResult r = load(path);
    EXPECT_EQ(r.status, DatLoadStatus::Stopped);
    EXPECT_EQ(r.pointsShown, 50000);
    EXPECT_DOUBLE_EQ(chart.y(1, 1, 1), 50001);

    ui.clear();
    window.noSigma = true;
    const DatLoadResult again = load(path, true);
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(ui.errors().size(), 0);
    EXPECT_EQ(again.status, DatLoadStatus::Full);
    EXPECT_EQ(again.pointsShown, 50000);
    EXPECT_DOUBLE_EQ(chart.y(1, 1, 1), -50001);
    EXPECT_DOUBLE_EQ(chart.y(1, 1, 50000), -100000);
}

TEST_F(DatGroupsTest, GroupsAreWholeThousands)
{
    // 1500 becomes a group of 2000, so the 2500 lines do not fit and the question is asked.
    MaxGraphPoints = 1500;
    ui.queueAnswer(1); // Stop
    const DatLoadResult r = load(numbered(2500));
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_TRUE(ui.questions()[0].contains(QStringLiteral("group of  2000 points, ")));
    EXPECT_EQ(r.pointsShown, 2000);
}

TEST_F(DatGroupsTest, StopInTheProgressWindowKeepsWhatIsLoaded)
{
    // Larger than the file, so that no question about groups comes and the progress window is the
    // one way to stop.
    MaxGraphPoints = 100000;
    int pumped = 0;
    loader.setEventPump([&] { ++pumped; });
    ui.stopAfterProgressUpdates(2);
    const DatLoadResult r = load(numbered(5000));
    EXPECT_EQ(r.status, DatLoadStatus::Stopped);
    EXPECT_EQ(r.pointsShown, 2400);
    // The chart shows the points placed up to the stop, and no points past them.
    EXPECT_EQ(chart.lastShown(1), 2400);
    EXPECT_EQ(pumped, 2);
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::ProgressBegin), 1);
    // The progress window is closed although the load ended early.
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::ProgressEnd), 1);
}

// Only the progress window's Stop ends a load: another window's dialog answered with Cancel
// while the load lets events run does not.
TEST_F(DatGroupsTest, AnotherDialogsCancelDoesNotStopTheLoad)
{
    MaxGraphPoints = 100000;
    int pumped = 0;
    loader.setEventPump([&] {
        ++pumped;
        ui.okCancel(QStringLiteral("Another window"), QStringLiteral("Cancelled meanwhile"));
    });
    const DatLoadResult r = load(numbered(5000));
    // The load ran on past two event runs, the point at which the test above was stopped, and
    // still reached the last line.
    EXPECT_GT(pumped, 2);
    EXPECT_EQ(r.status, DatLoadStatus::Loaded);
    EXPECT_EQ(r.pointsShown, 5000);
    EXPECT_EQ(chart.lastShown(1), 5000);
}

// The points placed stay where they are while the group grows to its full size: moving a large
// group in one go would hold the message loop up between two event runs.
TEST_F(DatGroupsTest, PlacedPointsNeverMoveAsTheGroupGrows)
{
    MaxGraphPoints = 50000;
    // Collects the address of the X values at each event run. A set keeps different addresses, so
    // a size of 1 means that the array was seen and had not moved.
    std::set<const double*> places;
    loader.setEventPump([&] { places.insert(chart.xValues(1)); });
    const DatLoadResult r = load(numbered(20000));
    EXPECT_EQ(r.pointsShown, 20000);
    EXPECT_EQ(places.size(), 1u);
}

// A line that does not hold what its instrument writes is skipped whole; the lines after it
// keep their own values, and the count is said once.
TEST_F(DatFileLoaderTest, MalformedLinesAreSkippedAndCounted)
{
    // Each faulty line is put between good ones. The row "comma decimal" has the right number of
    // values, eight, because 0,1 reads as two; what it lacks is the closing comma. An overlong
    // line among the data counts as one bad line, while in front of [Data] it fails the whole
    // file, as a later test shows. Blank lines are not counted.
    struct Case {
        const char* name;
        std::string line;
        int counted;
    } cases[] = {
        {"short line", "39857.3,4,.1,.2,.3,.4,.5,\r\n", 1},
        {"extra field", "39857.3,4,.1,.2,.3,.4,.5,.6,.7,\r\n", 1},
        {"not a number", "39857.3,4,.1,abc,.3,.4,.5,.6,\r\n", 1},
        {"empty field", "39857.3,4,.1,,.3,.4,.5,.6,\r\n", 1},
        {"comma decimal", "39857.3,4,0,1,.3,.4,.5,.6\r\n", 1},
        {"long line", std::string(200000, '7') + "\r\n", 1},
        {"two bad lines", "x\r\n39857.3,4\r\n", 2},
        {"blank line", "\r\n   \r\n", 0},
    };
    // Header through [Data], with no records.
    const std::string head = readAll(datFile(TypeBrillon2, 0));
    std::string good[4];
    for (int p = 0; p < 4; ++p) {
        // The writer appends to its string, so a new one is needed to get each record's line by
        // itself.
        std::string out;
        WriteDatRecord(out, sample(p), TypeBrillon2);
        good[p] = out;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        // The faulty line stands between records 1 and 2, so points 3 and 4 show whether the lines
        // after it kept their values and moved up without leaving a hole.
        const QString path = write(QStringLiteral("bad.dat"), head + good[0] + good[1] + c.line + good[2] + good[3]);
        const DatLoadResult r = load(path);
        EXPECT_EQ(r.malformed, c.counted);
        EXPECT_EQ(r.pointsShown, 4);
        for (int p = 0; p < 4; ++p)
            expectPoint(chart, TypeBrillon2, p, sample(p), sample(0).SampleTime, false);
        // One notice for the file however many lines were skipped, and none when nothing was.
        EXPECT_EQ(ui.count(ScriptedInteraction::Kind::Notify), c.counted ? 1 : 0);
        EXPECT_EQ(ui.errors().size(), 0);
        if (c.counted == 1) {
            EXPECT_EQ(r.message, QStringLiteral("1 data line of ") + path
                                     + QStringLiteral(" did not hold the values its instrument writes and was skipped."));
        }
        if (c.counted == 2) {
            EXPECT_TRUE(r.message.startsWith(QStringLiteral("2 data lines of ")));
        }
    }
}

TEST_F(DatFileLoaderTest, LinesEndingInCarriageReturnsAloneLoadTheSame)
{
    std::string text = readAll(datFile(TypeMerlin, 5));
    std::string crOnly;
    // The writers end lines with a carriage return and a line feed; dropping the line feeds leaves
    // the carriage return as the sole line end.
    for (const char c : text)
        if (c != '\n')
            crOnly += c;
    const DatLoadResult r = load(write(QStringLiteral("cr.dat"), crOnly));
    EXPECT_EQ(r.status, DatLoadStatus::Loaded);
    EXPECT_EQ(r.malformed, 0);
    for (int p = 0; p < 5; ++p)
        expectPoint(chart, TypeMerlin, p, sample(p), sample(0).SampleTime, false);
    EXPECT_EQ(window.names[2], kNames[2]);
}

// A file that cannot be loaded: one message naming the file and the fault, and the window
// keeps the file it showed.
TEST_F(DatFileLoaderTest, BadInputLeavesTheWindowAsItWas)
{
    // A file that loads is put on show first, so that there is a state which the failures below
    // could damage.
    const QString shown = datFile(TypeOsprey, 4, QStringLiteral("shown.dat"));
    ASSERT_EQ(load(shown).pointsShown, 4);
    const QString headerBefore = record.FileHeaderText;
    const double valueBefore = chart.y(1, 1, 3);

    std::string junk;
    // The same bytes on each run: 131 is odd, so the step passes through all 256 byte values, zero
    // included, before it repeats.
    for (int i = 0; i < 4000; ++i)
        junk += char((i * 131 + 7) % 256);
    const std::string noData = "[Header]\r\nFileType=dat\r\nDeviceType=Osprey\r\n[Channels]\r\n\"a\"\r\n";
    // Written and then removed, so this path did name a real file; the expected fault is the same
    // as for one that was never there.
    const QString gone = datFile(TypeOsprey, 4, QStringLiteral("gone.dat"));
    QFile::remove(gone);
    QDir(temp.path()).mkdir(QStringLiteral("folder.dat"));
    struct Case {
        const char* name;
        QString path;
        const char* fault;
    } cases[] = {
        {"missing", temp.filePath(QStringLiteral("missing.dat")), "the file does not exist"},
        {"gone since picked", gone, "the file does not exist"},
        {"folder", temp.filePath(QStringLiteral("folder.dat")), "it is a folder, not a file"},
        {"empty", write(QStringLiteral("empty.dat"), ""), "the file is empty"},
        {"binary junk", write(QStringLiteral("junk.dat"), junk), "binary data"},
        {"no line ends", write(QStringLiteral("oneline.dat"), std::string(10 * 1024 * 1024, 'x')),
         "line 1 is longer than 65536 characters"},
        {"10 MB line in the header", write(QStringLiteral("longheader.dat"),
                                           "[Header]\r\n" + std::string(10 * 1024 * 1024, 'y') + "\r\n[Data]\r\n1,2\r\n"),
         "line 2 is longer than 65536 characters"},
        {"unended header", write(QStringLiteral("unended.dat"), noData), "no [Data] section"},
        {"no data section", write(QStringLiteral("nodata.dat"), noData + "[ColumnHeadings]\r\nTime,Depth\r\n1,2\r\n"),
         "no [Data] section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        const DatLoadResult r = load(c.path);
        EXPECT_EQ(r.status, DatLoadStatus::Failed);
        ASSERT_EQ(ui.errors().size(), 1);
        // The error is the one event, so no progress window was begun for a file that cannot be
        // loaded.
        EXPECT_EQ(ui.events().size(), 1);
        EXPECT_TRUE(ui.errors()[0].startsWith(QStringLiteral("Error opening ") + c.path + QStringLiteral(": ")));
        EXPECT_TRUE(ui.errors()[0].contains(QString::fromLatin1(c.fault))) << ui.errors()[0].toStdString();
        EXPECT_TRUE(ui.errors()[0].endsWith(QStringLiteral(".")));
        EXPECT_EQ(record.LogFiles[1].FileName, shown);
        EXPECT_EQ(record.FileHeaderText, headerBefore);
        EXPECT_EQ(record.InstType, TypeOsprey);
        EXPECT_EQ(chart.lastShown(1), 4);
        EXPECT_DOUBLE_EQ(chart.y(1, 1, 3), valueBefore);
        // Still the one layout from the first load: the fault is found before the window is
        // touched.
        EXPECT_EQ(window.configured, 1);
    }
}

TEST_F(DatFileLoaderTest, AFileWithoutDataLinesLoadsItsHeaderAndPlotsNothing)
{
    const DatLoadResult r = load(datFile(TypeBrillon4, 0));
    EXPECT_EQ(r.status, DatLoadStatus::Loaded);
    EXPECT_EQ(r.pointsShown, 0);
    EXPECT_EQ(chart.lastShown(1), 0);
    // The header is read in full even when no record follows, so the channel names are still the
    // file's, and the missing data is not reported as an error.
    EXPECT_EQ(window.names[3], kNames[3]);
    EXPECT_TRUE(ui.events().isEmpty());
}

TEST_F(DatFileLoaderTest, TheVisibilityViewLeadsTheFirstName)
{
    VizorEnabled = true;
    chart.plot.vizorOffered = true;
    chart.plot.vizorView = true;
    load(datFile(TypeMerlin, 2));
    // The corrected value's name is kept, behind the word Vizor and 30 spaces.
    EXPECT_EQ(window.names[0], QStringLiteral("Vizor") + QString(30, QLatin1Char(' ')) + kNames[0]);
    const CalibratedSample s = sample(1);
    expectShown(chart.y(1, 1, 2), VisibilityDistance(double(float(written(s.K))), VizorPrefs));
    // The corrected value has made room for the visibility distance in series 1 and is now series
    // 3.
    EXPECT_DOUBLE_EQ(chart.y(1, 3, 2), written(s.bb[0]));
    // Global, unlike the chart's own settings, which end with the fixture.
    VizorEnabled = false;
}

} // namespace
