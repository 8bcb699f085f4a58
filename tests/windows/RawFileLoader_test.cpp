// Replaying a raw file into a data window without a window: the values equal the command-line
// conversion of the same file; groups of MaxGraphPoints with the operator's Stop/Next choice;
// reloads of the group on show; the time of records without a clock; gaps; the distance of a
// workbench line; bad input refused with one message and the window left as it was; the file
// search.
#include "../acquisition/RecordText.h"
#include "../datafiles/RoundParams.h"
#include "TempSettings.h"
#include "TestData.h"
#include "acquisition/RecordClock.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "datafiles/RawConversion.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowRecord.h"
#include "plotting/ChartProcedures.h"
#include "windows/DataFileWindow.h"
#include "windows/LiveChartLayout.h"
#include "windows/OpenDataFile.h"
#include "windows/RawFileLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <string>
#include <vector>

using namespace qm;

namespace raw_file_loader_test {

using qm::test::repeat;
using qm::test::withChecksum;

// ---- Records ---------------------------------------------------------------------------------

std::string hex(unsigned v, int digits)
{
    // The width given to printf is only a minimum, so a value too wide for its field prints in
    // full and the last step keeps its low digits: 0x12345 in 4 digits gives "2345". The buffer
    // holds 15 characters and the end mark, so digits must not go above 15.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return std::string(buf).substr(std::string(buf).size() - static_cast<size_t>(digits));
}

// A Brillon "*D" record: seconds since 1970, eight normalised counts, eight gain codes, pressure.
std::string dRecord(unsigned seconds, unsigned base, const std::string& gains = "12345123", unsigned pressure = 1000)
{
    // Each channel's count lies 37 above the one before, so no two series of a record hold the
    // same count and a value placed in the wrong series shows up: base 0x400 gives 1024, 1061,
    // 1098 and so on to 1283.
    std::string norms;
    for (unsigned c = 0; c < 8; ++c)
        norms += hex(base + 37 * c, 4);
    // The fields have no separators, so their widths alone tell them apart: 8 digits of seconds,
    // 32 of counts, 8 gain characters, 4 of pressure. A gains argument of any other length than
    // eight would shift all that follows it; nothing here checks that.
    return withChecksum("*D" + hex(seconds, 8) + norms + gains + hex(pressure, 4) + "96" + "00");
}

// A Brillon record without a clock: its elapsed count in hundredths of a second, 53 commas.
std::string clocklessRecord(long hundredths, int base)
{
    std::string s = std::to_string(hundredths);
    // Four fields for each channel: the signal, its offset 100, the reference 2000 and a 0. A
    // signal of 3000 therefore has the normalised value (3000 - 100) / 2000 = 1.45, which the
    // workbench test relies on.
    for (int c = 0; c < 8; ++c)
        s += "," + std::to_string(base + 10 * c) + ",100,2000,0";
    // The commas add up to 32 for the channels, 8 and 8 for the two runs of eight fields, and 5
    // for the tail: 53 in all. Adding or dropping a field here changes what the record looks like
    // to a reader that goes by the count.
    s += repeat(",9", 8) + ",1,1,1,1,1,1,1,1" + ",150,512,120,125,7";
    return s;
}

// Serves the Osprey case too: ospreyCal() swaps the DeviceType and Serial lines by their exact
// text, so a change to either line here needs the same change there.
const char* kMerlinCal = R"X([General]
DeviceType=Merlin
Serial=MR-0807-11
Config=M1
DepthCal=0.5
DepthOff=100
CalTemp=20
[Scattering]
Lambda=470
Gain1=1
Gain2=10
Mu=0.000001
ChiBb=4
TempCoeff=0
[Attenuation]
Lambda=660
Path=0.25
TrNought=0
TrPure=20000
TempCoeff0=1
KDepthThreshold=5000
KDepthCoeff0=0
KDepthCoeff1=0
Chi1=100
[End]
)X";

// The plain text between the two records must take no point: the tests expect exactly two points
// from these three lines.
const char* kMerlinRaw = R"X(*A35A4E9003203E8100271003E812C22
Merlin ready
*A35A4E93C0007D0200138803E81362D
)X";

const char* kHarrierCal = R"X([General]
DeviceType=Harrier-2
Serial=HV-0001
Config=H1
[Depth]
kp1=0
kp2=0
P0=100
TP0=0
kD1=0.5
kD2=0
[Attenuation 1]
Name=c(530)
L=0.25
S0=0
R0=0
kT0=1
TPW=20
P1=1000000
P2=2000000
Tau0=1
[Attenuation 2]
Name=c(650)
L=1
S0=0
R0=0
kT0=1
TPW=20
P1=1000000
P2=2000000
Tau0=1
[End]
)X";

// The two records differ in length on purpose of the comparison: 9 fields in the first, 16 in the
// second, and both must become points. The cut-record test also chops the end of the second one,
// so that one has to stay last.
const char* kHarrierRaw = R"X([Header]
DeviceType=Harrier-2
[EndHeader]
1234567890.25,5000,2500,10000,10000,300,2150,0,0
1234567891.5,8000,1000,10000,10000,500,1800,0,0,1200,7,0,0,0,0,0
)X";

// Expects bare LF line ends. Text that already holds CR LF would come out as CR CR LF.
QByteArray crlf(const std::string& text)
{
    QByteArray b = QByteArray::fromStdString(text);
    b.replace("\n", "\r\n");
    return b;
}

// A file that cannot be opened gives an empty array and no test failure at this point, so a wrong
// fixture path only shows in the checks that use the bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string brillon6Header()
{
    return "[Header]\nQuillmarkVersion=2.82\nFileType=raw\nDeviceType=Brillon-6\nSerial=BR6-1234\n[EndHeader]\n";
}

// Brillon-6 records one second apart; every seventh has channel 3 at gain code 0 (no reading).
std::string brillon6Raw(int records, unsigned firstSecond = 1234567890)
{
    // The counts repeat after 500 records and the pressures after 400, so both stay well inside
    // their four hex digits however many records are asked for.
    std::string s = brillon6Header();
    for (int i = 0; i < records; ++i) {
        // The 0 is the fourth gain character, channel 3 when counting from 0, and so series 4 on
        // the chart. Of 40 records it falls on numbers 3, 10, 17, 24, 31 and 38, which gives the
        // comparison test its gaps.
        const std::string gains = i % 7 == 3 ? "12305123" : "12345123";
        s += dRecord(firstSecond + static_cast<unsigned>(i), 0x400 + static_cast<unsigned>(i % 500), gains,
                     900 + static_cast<unsigned>(i % 400))
             + "\n";
    }
    return s;
}

// Header lines of more text than any raw file's header holds (over 256 KB with their CR LF).
std::string longHeaderLines()
{
    // Each line is 37 bytes with its CR LF, so 20000 of them make 740000 bytes, against a limit of
    // 262144.
    std::string s;
    for (int i = 0; i < 20000; ++i)
        s += "Note=a line of the operator's notes\n";
    return s;
}

// ---- The window ------------------------------------------------------------------------------

class FakeWindow : public DataFileWindow {
public:
    int slot() const override { return 1; }
    ChartModel& chart() override { return chart_; }
    WindowRecord& record() override { return rec; }
    void configureGraphWindow() override
    {
        // The count lets the refusal test prove that the chart was not laid out again. The layout
        // depends on rec.InstType and on the three switches below, so a test has to set them
        // before it opens a file.
        ++configured;
        const InstrumentType type = static_cast<InstrumentType>(rec.InstType);
        // Instruments with fewer than three channels still get three wavelengths. Both lists have
        // eight entries whatever the type, and the wavelengths past n are 0: n = 3 gives 400, 430,
        // 460 and five zeros.
        const int n = std::max<int>(ChannelCount(type), 3);
        QStringList names;
        std::vector<int> wavelengths;
        for (int i = 0; i < 8; ++i) {
            names << QStringLiteral("ch%1").arg(i + 1);
            wavelengths.push_back(i < n ? 400 + 30 * i : 0);
        }
        LayOutChartForInstrument(chart_, type, noSigma, depthMode ? PlotDepthMetres : PlotElapsedTime, names,
                                 wavelengths);
        // minutesAt() and depthAt() read this flag back to learn which quantity lies along the X
        // axis.
        chart_.plot.depthMode = depthMode;
        chart_.plot.DepthInMeters = metres;
    }
    void enableWindowControls(bool) override { ++controlsEnabled; }
    bool noSigmaSelected() const override { return noSigma; }
    void enableFileCommands() override { ++fileCommands; }
    void setWindowCaption() override { ++captions; }

    WindowRecord rec;
    bool noSigma = true;
    bool metres = true;
    bool depthMode = false;
    // How often each hook was called. controlsEnabled counts every call, whether the controls were
    // to be switched on or off.
    int configured = 0, controlsEnabled = 0, fileCommands = 0, captions = 0;

private:
    ChartModel chart_;
};

// Where the loader puts the time and the depth of point p.
double depthPlace(ChartModel& c, int p)
{
    // The quantity that is not on the X axis sits in the first series of the second Y axis, or,
    // when the layout has no such axis, in the last series of the first. Series and points count
    // from 1.
    return c.hasSeries(2) ? c.y(2, 1, p) : c.y(1, c.seriesCount(1), p);
}
double minutesAt(ChartModel& c, int p)
{
    // Time and depth trade places in depth mode: time moves to the Y series and depth to X.
    // depthAt() is the mirror image, so the tests can ask for either without knowing the mode.
    return c.plot.depthMode ? depthPlace(c, p) : c.x(1, p);
}
double depthAt(ChartModel& c, int p)
{
    return c.plot.depthMode ? c.x(1, p) : depthPlace(c, p);
}

QString written(double v)
{
    // Gives a chart value the text form the conversion writes, so a comparison is on the very
    // digits in the processed file and needs no tolerance.
    return QString::fromStdString(WrittenSingleText(v));
}

class RawFileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, since no test can write its files
        // without the folder.
        ASSERT_TRUE(dir_.isValid());
        InstallCalibrationFileAccess();
        ui_.install();
        BbPrefs.useCalFileChi = true;
        // MaxGraphPoints is global and many tests lower it, so TearDown() puts the saved value
        // back; otherwise one test's group size would carry over to the next. DialogResult is
        // global as well and gets a fixed start value for the same reason.
        savedMax_ = MaxGraphPoints;
        DialogResult = 1;
    }
    void TearDown() override
    {
        MaxGraphPoints = savedMax_;
        DialogResult = 0;
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        // An existing file of that name is truncated, which lets loops reuse one name. The file is
        // closed when f goes out of scope, so the bytes are on disk before the caller uses the
        // path. EXPECT is used because a googletest ASSERT needs a function that returns void.
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir_.filePath(name);
    }

    // The window with the calibration in calPath loaded.
    void useCalibration(FakeWindow& w, const QString& calPath)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with a window that has no calibration.
        ASSERT_TRUE(w.rec.calibration().setSourceFile(calPath));
        w.rec.CalLoaded = -1;
        // configureGraphWindow() picks the layout from the record's InstType, not from the
        // calibration, so the two have to agree.
        w.rec.InstType = w.rec.calibration().DeviceType;
    }

    // The data lines of the conversion of raw with the window's calibration.
    std::vector<QStringList> convert(FakeWindow& w, const QString& raw)
    {
        // The same output name is used for each call, so the rows must be read out before the next
        // conversion, as is done here.
        const QString dat = dir_.filePath(QStringLiteral("converted.dat"));
        EXPECT_EQ(ConvertRawToDat(raw, dat, w.rec.calibration()).status, ConversionStatus::Done);
        const QList<QByteArray> lines = readAll(dat).split('\n');
        std::vector<QStringList> rows;
        bool data = false;
        for (QByteArray line : lines) {
            // Takes off the CR that splitting at LF leaves behind; with it the section mark would
            // not compare equal and the last field of each row would carry it.
            line = line.trimmed();
            // The row is tested before the flag is set, so the [Data] line itself does not become
            // a row. In each row the first field is the time in days and the second the depth in
            // metres.
            if (data && !line.isEmpty())
                rows.push_back(QString::fromLatin1(line).split(QLatin1Char(',')));
            if (line == "[Data]")
                data = true;
        }
        return rows;
    }

    QTemporaryDir dir_;
    test::TempSettings settings_;
    ScriptedInteraction ui_;
    test::RoundProcessingParams params_;
    int savedMax_ = 0;
};

// ---- Equal to the conversion -------------------------------------------------------------

struct FamilyCase {
    // The name labels the trace and also picks out the Brillon-6 case for the check on gaps.
    const char* name;
    QByteArray cal;
    QByteArray raw;
};

// The Merlin's records as an Osprey sends them ("*C"), checksums summed again.
QByteArray ospreyRaw()
{
    std::string out;
    for (const char* line : {"*A35A4E9003203E8100271003E812C22", "*A35A4E93C0007D0200138803E81362D"}) {
        std::string body(line);
        // The last two characters are the old checksum. They must go before withChecksum() adds
        // one for the changed text, or the record would hold both.
        body = body.substr(0, body.size() - 2);
        body[1] = 'C';
        out += withChecksum(body) + "\n";
    }
    return crlf(out);
}

QByteArray ospreyCal()
{
    // QByteArray::replace leaves the text alone when it finds no match and reports nothing, so a
    // changed spelling in the Merlin calibration would quietly make this a second Merlin case.
    QByteArray cal = crlf(kMerlinCal);
    cal.replace("DeviceType=Merlin", "DeviceType=Osprey");
    cal.replace("Serial=MR-0807-11", "Serial=OY-0001");
    return cal;
}

std::vector<FamilyCase> families()
{
    return {
        {"Osprey", ospreyCal(), ospreyRaw()},
        {"Brillon-6", readAll(test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"))), crlf(brillon6Raw(40))},
        {"Brillon-2", readAll(test::dataPath(QStringLiteral("datafiles/data/b2.cal"))),
         readAll(test::dataPath(QStringLiteral("datafiles/data/b2.raw")))},
        {"Merlin", crlf(kMerlinCal), crlf(kMerlinRaw)},
        {"Harrier-2", crlf(kHarrierCal), crlf(kHarrierRaw)},
    };
}

// The conversion's rows serve as the expected values, so nothing is worked out by hand here: both
// paths start from the same bytes and the same calibration, and a difference in either one fails
// the test.
TEST_F(RawFileLoaderTest, ValuesEqualTheConversionOfTheSameFile)
{
    for (const FamilyCase& fam : families()) {
        // The three low bits of variant are the three window switches, so eight rounds cover each
        // combination. Variant 5 is binary 101: no sigma correction, depth in feet, depth along
        // the X axis.
        for (int variant = 0; variant < 8; ++variant) {
            SCOPED_TRACE(std::string(fam.name) + " variant " + std::to_string(variant));
            FakeWindow w;
            w.noSigma = (variant & 1) != 0;
            w.metres = (variant & 2) != 0;
            w.depthMode = (variant & 4) != 0;
            useCalibration(w, write(QStringLiteral("family.cal"), fam.cal));
            const QString raw = write(QStringLiteral("family.raw"), fam.raw);
            const std::vector<QStringList> rows = convert(w, raw);
            // At least two rows are needed, as the time of the first is 0 by definition and proves
            // nothing.
            ASSERT_GE(rows.size(), 2u);

            const OpenFileResult opened = OpenFileByType(w, raw);
            ASSERT_TRUE(opened.shown) << opened.message.toStdString();
            ASSERT_EQ(opened.raw.points, static_cast<int>(rows.size()));
            ChartModel& c = w.chart();
            EXPECT_EQ(c.lastShown(1), opened.raw.points);
            const InstrumentType type = static_cast<InstrumentType>(w.rec.calibration().DeviceType);
            const double t0 = rows[0][0].toDouble();
            int gaps = 0;
            for (size_t k = 0; k < rows.size(); ++k) {
                const QStringList& f = rows[k];
                const int p = static_cast<int>(k) + 1;
                // The conversion writes days and the chart shows minutes since the first record,
                // hence the factor 1440: records 1.25 s apart differ by about 0.0208 minutes. The
                // tolerance of 1e-5 minutes is 0.6 ms.
                EXPECT_NEAR(minutesAt(c, p), (f[0].toDouble() - t0) * 1440, 1e-5) << p;
                if (w.metres) {
                    EXPECT_EQ(written(depthAt(c, p)), f[1]) << p;
                } else {
                    // Metres become inches with 39.37 and feet with 12, so 10 m reads about 32.81
                    // ft. The expected value starts from the rounded text of the file, so only a
                    // near match can be asked for.
                    EXPECT_NEAR(depthAt(c, p), f[1].toDouble() * 39.37 / 12, 1e-4) << p;
                }
                if (IsBrillon(type)) {
                    const int n = ChannelCount(type);
                    for (int i = 0; i < n; ++i) {
                        // Each row holds two blocks of n values after time and depth, and the
                        // sigma choice decides which one the chart shows. With n = 6, channel 0 is
                        // field 8 without the sigma correction and field 2 with it.
                        const QString& expected = w.noSigma ? f[2 + n + i] : f[2 + i];
                        const double y = c.y(1, i + 1, p);
                        if (IsFailedValue(y)) {
                            ++gaps; // a channel without a reading: the conversion writes 0 or the marker
                            EXPECT_TRUE(expected == QLatin1String("0") || IsFailedValue(expected.toDouble()))
                                << expected.toStdString();
                        } else {
                            EXPECT_EQ(written(y), expected) << p << " channel " << i;
                        }
                    }
                } else if (type == TypeMerlin) {
                    // The first two series swap their columns with the sigma choice, so the one
                    // selected is in series 1 and the other in series 2.
                    EXPECT_EQ(written(c.y(1, 1, p)), w.noSigma ? f[3] : f[2]);
                    EXPECT_EQ(written(c.y(1, 2, p)), w.noSigma ? f[2] : f[3]);
                    // On the second axis series 1 is taken by the depth or the time, as
                    // depthPlace() reads it, so the further quantities begin at series 2.
                    EXPECT_EQ(written(c.y(2, 3, p)), f[4]);
                    EXPECT_EQ(written(c.y(2, 2, p)), f[5]);
                } else if (type == TypeOsprey) {
                    EXPECT_EQ(written(c.y(1, 1, p)), w.noSigma ? f[3] : f[2]);
                    EXPECT_EQ(written(c.y(2, 2, p)), f[4]);
                } else if (type == TypeHarrier2) {
                    // These two columns are compared the same way for both sigma choices, unlike
                    // those of the other families.
                    EXPECT_EQ(written(c.y(1, 1, p)), f[2]);
                    EXPECT_EQ(written(c.y(1, 2, p)), f[3]);
                }
            }
            // The name is wrapped so that == compares the text and not two pointers.
            if (QByteArray(fam.name) == "Brillon-6") {
                EXPECT_GT(gaps, 0); // the fixture holds channels without a reading
            }
            EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(w.fileCommands, 1);
            EXPECT_EQ(w.rec.LogFiles[0].FileName, raw);
        }
    }
}

TEST_F(RawFileLoaderTest, HeaderTextIsTheLinesStrictlyBetweenTheMarks)
{
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    const std::string rec = dRecord(1234567890, 0x300, "11111111");
    // The lower-case [header] does not count as a mark and stays in the text, while the line
    // before [Header] is left out. The [UserHeader] line adds nothing to the text and does not end
    // the data either: the record after it makes the second point.
    const QString raw = write(QStringLiteral("h.raw"),
                              crlf("before\n[Header]\nA=1\n[header]\nB=2\nNote=5\x80 \xB5m\n[EndHeader]\n" + rec + "\n[UserHeader]\n" + rec
                                   + "\n"));
    const OpenFileResult r = OpenFileByType(w, raw);
    ASSERT_TRUE(r.shown);
    // The files' character set, as a processed file's header reads: the euro sign is 0x80.
    EXPECT_EQ(w.rec.FileHeaderText, QStringLiteral("A=1\r\n[header]\r\nB=2\r\nNote=5\u20AC \u00B5m\r\n"));
    EXPECT_EQ(r.raw.points, 2);
}

// ---- Groups ------------------------------------------------------------------------------

TEST_F(RawFileLoaderTest, GroupsAskBetweenEachFullGroupAndShowTheRest)
{
    // 120000 records make two full groups of 50000 and a rest of 20000, so exactly two questions
    // are due and two answers are queued.
    MaxGraphPoints = 50000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text = "[Header]\nDeviceType=Brillon-2\n[EndHeader]\n";
    text.reserve(120000 * 62);
    for (int i = 0; i < 120000; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100 + static_cast<unsigned>(i % 1000), "11111111") + "\n";
    const QString raw = write(QStringLiteral("long.raw"), crlf(text));
    ui_.queueAnswer(0); // Next
    ui_.queueAnswer(0); // Next
    // Each question is asked over its whole group, drawn: never over what the chart held before.
    int draws = 0;
    // The redraw count is taken together with the shown points at the moment of each question. The
    // points alone would not do, because both full groups show 50000; only a higher redraw count
    // proves that the second one was drawn before its question.
    w.chart().setChangedCallback([&draws] { ++draws; });
    std::vector<std::pair<int, int>> behindQuestion; // points shown, redraws so far
    ui_.onAsk = [&](const QString&) { behindQuestion.emplace_back(w.chart().lastShown(1), draws); };
    const OpenFileResult r = OpenFileByType(w, raw);
    // Compared letter for letter, the two spaces before the number included.
    const QString question = QStringLiteral(
        "This file contains more points than can be displayed at one time. Would you like to stop now and display "
        "this group of  50000 points, or load then next group?");
    EXPECT_EQ(ui_.questions(), QStringList({question, question}));
    ASSERT_EQ(behindQuestion.size(), 2u);
    EXPECT_EQ(behindQuestion[0].first, 50000);
    EXPECT_EQ(behindQuestion[1].first, 50000);
    EXPECT_GE(behindQuestion[0].second, 1);
    EXPECT_GT(behindQuestion[1].second, behindQuestion[0].second);
    EXPECT_EQ(r.raw.status, RawLoadStatus::Done);
    EXPECT_EQ(r.raw.points, 20000);
    EXPECT_EQ(w.chart().lastShown(1), 20000);
    // Only the groups passed over with Next count; the one left on show does not.
    EXPECT_EQ(r.raw.groupsSkipped, 2);
    // Time runs on from the file's first record: the third group starts 100000 s in.
    EXPECT_NEAR(minutesAt(w.chart(), 1), 100000 / 60.0, 1e-6);
    EXPECT_EQ(w.rec.FileHeaderText, QStringLiteral("DeviceType=Brillon-2\r\n"));
}

TEST_F(RawFileLoaderTest, ASmallLimitGivesGroupsOfWholeThousandsAndAReloadRereadsTheGroupOnShow)
{
    // The limit is rounded up to a whole thousand: 1500 gives groups of 2000, so 2500 records
    // leave 500 for the second group.
    MaxGraphPoints = 1500;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text = "[Header]\nDeviceType=Brillon-2\n[EndHeader]\n";
    for (int i = 0; i < 2500; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100 + static_cast<unsigned>(i), "11111111") + "\n";
    const QString raw = write(QStringLiteral("g.raw"), crlf(text));

    ui_.queueAnswer(0); // Next
    const OpenFileResult r = OpenFileByType(w, raw);
    ASSERT_EQ(ui_.questions().size(), 1);
    EXPECT_TRUE(ui_.questions()[0].contains(QStringLiteral("group of  2000 points")));
    EXPECT_EQ(r.raw.points, 500);
    ChartModel& c = w.chart();
    const double firstMinutes = minutesAt(c, 1);
    EXPECT_NEAR(firstMinutes, 2000 / 60.0, 1e-6); // the group's first record is record 2001

    // A reload (another sigma choice) reads the same group again, first record included,
    // without a question, and keeps the header text.
    ui_.clear();
    w.noSigma = false;
    // The reload runs in a new RawFileLoader, so the place of the group on show has to outlive the
    // loader that read it first.
    RawFileLoader loader(w);
    const RawLoadResult again = loader.load(raw, true);
    EXPECT_TRUE(ui_.questions().isEmpty());
    EXPECT_EQ(again.points, 500);
    EXPECT_EQ(minutesAt(c, 1), firstMinutes);
    // A reload that began one record too late would still find a group, but its first point would
    // be wrong; the time and the value of point 1 are checked for that.
    EXPECT_FALSE(IsFailedValue(c.y(1, 1, 1)));
    EXPECT_EQ(c.lastShown(1), 500);
    EXPECT_EQ(w.rec.FileHeaderText, QStringLiteral("DeviceType=Brillon-2\r\n"));
}

TEST_F(RawFileLoaderTest, StopKeepsTheFirstGroupAndAReloadOfItStopsAtItsEndWithoutAsking)
{
    // A full group of 1000 with 200 records behind it, so there is something to ask about on the
    // first load.
    MaxGraphPoints = 1000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text;
    for (int i = 0; i < 1200; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100, "11111111") + "\n";
    const QString raw = write(QStringLiteral("s.raw"), crlf(text));
    ui_.queueAnswer(1); // Stop
    const OpenFileResult r = OpenFileByType(w, raw);
    EXPECT_EQ(r.raw.status, RawLoadStatus::Stopped);
    EXPECT_EQ(r.raw.points, 1000);
    ui_.clear();
    const RawLoadResult again = RawFileLoader(w).load(raw, true);
    // The end of the group has its own status on a reload: Stopped is the operator's answer,
    // GroupFull means the load ended there by itself, although 200 records follow.
    EXPECT_EQ(again.status, RawLoadStatus::GroupFull);
    EXPECT_EQ(again.points, 1000);
    EXPECT_TRUE(ui_.questions().isEmpty());
}

TEST_F(RawFileLoaderTest, AFileOfExactlyOneFullGroupAsksNothing)
{
    // The question waits for a further record, not for a full group. The text line after record
    // 1000 is no record, so the file ends without one.
    MaxGraphPoints = 1000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100, "11111111") + "\n";
    text += "Sampling stopped\n";
    const OpenFileResult r = OpenFileByType(w, write(QStringLiteral("full.raw"), crlf(text)));
    EXPECT_EQ(r.raw.status, RawLoadStatus::Done);
    EXPECT_EQ(r.raw.points, 1000);
    EXPECT_TRUE(ui_.questions().isEmpty());
}

TEST_F(RawFileLoaderTest, AChannelWithoutAReadingIsAGapNotTheValueAnEarlierGroupLeft)
{
    MaxGraphPoints = 1000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100, "11111111") + "\n";
    // This record is the whole second group and lands on point 1, where the first group left a
    // valid reading in series 3. The new group must put a gap there; the old value would look like
    // a real one.
    text += dRecord(1234568890, 0x100, "11011111") + "\n"; // channel 3 at gain code 0
    const QString raw = write(QStringLiteral("gap.raw"), crlf(text));
    ui_.queueAnswer(0); // Next
    const OpenFileResult r = OpenFileByType(w, raw);
    ASSERT_EQ(r.raw.points, 1);
    EXPECT_FALSE(IsFailedValue(w.chart().y(1, 1, 1)));
    EXPECT_TRUE(IsFailedValue(w.chart().y(1, 3, 1)));
}

// ---- Records without a clock ---------------------------------------------------------------

TEST_F(RawFileLoaderTest, RecordsWithoutAClockKeepTheirTimeAcrossGroupsReloadsAndTheConversion)
{
    MaxGraphPoints = 1000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("link/data/sim-brillon6.cal")));
    std::string text = brillon6Header();
    // Ten seconds between records, starting 50 s after the instrument started.
    for (int i = 0; i < 1500; ++i)
        text += clocklessRecord(5000 + 1000L * i, 3000 + i) + "\n";
    const QString raw = write(QStringLiteral("noclock.raw"), crlf(text));

    const std::vector<QStringList> rows = convert(w, raw);
    ASSERT_EQ(rows.size(), 1500u);
    // The conversion writes each record's own elapsed time, not 0 for all of them.
    EXPECT_EQ(rows[0][0].toStdString(), WrittenDoubleText(50.0 / 86400));
    // The last record stands at 5000 + 1000 * 1499 hundredths, which is 15040 s. The conversion
    // keeps the instrument's own count, while the chart measures from the first record and so
    // starts at 0.
    EXPECT_EQ(rows[1499][0].toStdString(), WrittenDoubleText((50.0 + 14990) / 86400));

    ui_.queueAnswer(0); // Next
    const OpenFileResult r = OpenFileByType(w, raw);
    ASSERT_EQ(r.raw.points, 500);
    // Record 1001 is 10000 s after the first one.
    EXPECT_NEAR(minutesAt(w.chart(), 1), 10000 / 60.0, 1e-6);
    EXPECT_NEAR(minutesAt(w.chart(), 2), 10010 / 60.0, 1e-6);
    // The reload begins at record 1001 but has to measure from the first record of the file;
    // measured from its own first record, point 1 would be at 0.
    const RawLoadResult again = RawFileLoader(w).load(raw, true);
    EXPECT_EQ(again.points, 500);
    EXPECT_NEAR(minutesAt(w.chart(), 1), 10000 / 60.0, 1e-6);
}

// Records with neither a clock nor an elapsed count (a Brillon "*D" logged without its clock)
// stand one sample period apart on the time axis when the header names the period, else one
// step per record, which the axis says; the conversion still writes their time as stored (0).
// Each group starts at 0, and a reload places its records where the first load did.
TEST_F(RawFileLoaderTest, RecordsWithoutAnyTimeAreSpreadOverTheTimeAxis)
{
    struct Case {
        const char* name;
        const char* headerLine;
        double step;           // chart units between two records
        const char* axisTitle;
    };
    // The axis is in minutes when the header gives a usable period, so 0.5 s becomes a step of 0.5
    // / 60. A period of 0 would put all records on one spot and is treated like none.
    const Case cases[] = {
        {"no sample period", "", 1, "Elapsed Time (records)"},
        {"a sample period of 0.5 s", "SamplePeriod=0.5\n", 0.5 / 60, "Elapsed Time (minutes)"},
        {"a sample period of no use", "SamplePeriod=0\n", 1, "Elapsed Time (records)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaxGraphPoints = 1000;
        FakeWindow w;
        useCalibration(w, test::dataPath(QStringLiteral("link/data/sim-brillon6.cal")));
        std::string text = brillon6Header();
        // The line goes in ahead of the end mark and so belongs to the header. The empty line of
        // the first case leaves the text as it was.
        text.insert(text.find("[EndHeader]"), c.headerLine);
        for (int i = 0; i < 1500; ++i)
            text += dRecord(0, 0x400 + static_cast<unsigned>(i)) + "\n";
        const QString raw = write(QStringLiteral("noclock.raw"), crlf(text));

        const std::vector<QStringList> rows = convert(w, raw);
        ASSERT_EQ(rows.size(), 1500u);
        EXPECT_EQ(rows[0][0], QStringLiteral("0"));
        EXPECT_EQ(rows[1499][0], QStringLiteral("0"));

        ui_.queueAnswer(1); // Stop at the end of the first group
        OpenFileByType(w, raw);
        ASSERT_EQ(w.chart().lastShown(1), 1000);
        // Point p lies p - 1 steps from the start: with a period of 0.5 s, point 1000 is at 999 *
        // 0.5 / 60 = 8.325 minutes.
        for (int p : {1, 2, 3, 1000})
            EXPECT_NEAR(minutesAt(w.chart(), p), (p - 1) * c.step, 1e-9) << "point " << p;
        EXPECT_EQ(w.chart().axis(ChartAxisId::X).title, QLatin1String(c.axisTitle));
        RawFileLoader(w).load(raw, true);
        EXPECT_NEAR(minutesAt(w.chart(), 1000), 999 * c.step, 1e-9);
        EXPECT_EQ(w.chart().axis(ChartAxisId::X).title, QLatin1String(c.axisTitle));

        // Opening the file anew, as opposed to reloading it, starts at the first group again, so
        // the question comes once more and needs its own answer.
        ui_.queueAnswer(0); // Next: the second group starts at 0 again
        OpenFileByType(w, raw);
        ASSERT_EQ(w.chart().lastShown(1), 500);
        EXPECT_NEAR(minutesAt(w.chart(), 1), 0, 1e-9);
        EXPECT_NEAR(minutesAt(w.chart(), 500), 499 * c.step, 1e-9);
        RawFileLoader(w).load(raw, true);
        EXPECT_NEAR(minutesAt(w.chart(), 500), 499 * c.step, 1e-9);

        // A file with a clock afterwards: minutes again.
        ClearChart(w.chart());
        EXPECT_EQ(w.chart().axis(ChartAxisId::X).title, QStringLiteral("Elapsed Time (minutes)"));
    }
}

TEST(RecordTime, AClockWinsOverTheElapsedCount)
{
    CalibratedSample s;
    s.SampleTime = 40000.5;
    s.Elapsed = 0.25;
    EXPECT_EQ(RecordTime(s), 40000.5);
    // A SampleTime of 0 stands for a record without a clock; only then does the elapsed count step
    // in. ApplyRecordTime() stores that choice in the sample itself.
    s.SampleTime = 0;
    EXPECT_EQ(RecordTime(s), 0.25);
    ApplyRecordTime(s);
    EXPECT_EQ(s.SampleTime, 0.25);
}

// ---- Workbench recordings ------------------------------------------------------------------

TEST_F(RawFileLoaderTest, AWorkbenchLineIsPlacedAtItsLeadingNumberInCentimetres)
{
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("link/data/sim-brillon6.cal")));
    std::string text = brillon6Header();
    // The distance comes in front of an otherwise whole record, so the reader has to take it off
    // before the fields fall into place.
    text += "3.5," + clocklessRecord(100, 3000) + "\n";
    text += "12," + clocklessRecord(200, 3100) + "\n";
    const QString raw = write(QStringLiteral("bench.raw"), crlf(text));
    // The kind is passed in because the header says FileType=raw; the argument wins, as the kind
    // of the result shows.
    const OpenFileResult r = OpenFileByType(w, raw, QStringLiteral("rmu"));
    ASSERT_TRUE(r.shown) << r.message.toStdString();
    EXPECT_EQ(r.kind, OpenedKind::Rmu);
    EXPECT_EQ(w.chart().plot.XDataType, PlotDistance);
    EXPECT_EQ(w.chart().plot.Y1DataType, PlotNormalizedSignal);
    // X is the leading number times 100: 3.5 gives 350 and 12 gives 1200.
    EXPECT_EQ(w.chart().x(1, 1), 350.0);
    EXPECT_EQ(w.chart().x(1, 2), 1200.0);
    // Normalised signal: (signal - signal offset) / reference.
    EXPECT_FLOAT_EQ(static_cast<float>(w.chart().y(1, 1, 1)), 2900.0f / 2000.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(w.chart().y(1, 1, 2)), 3000.0f / 2000.0f);
}

TEST_F(RawFileLoaderTest, AFileOfTheCombinedFamilyIsReadAsTheWindowCalibrationsInstrument)
{
    FakeWindow w;
    // The header names Raptor while the window holds a Merlin calibration. The records are decoded
    // by the calibration, and FileInfo still reports the type the file names.
    useCalibration(w, write(QStringLiteral("merlin.cal"), crlf(kMerlinCal)));
    const QString raw = write(QStringLiteral("raptor.raw"),
                              crlf(std::string("[Header]\nDeviceType=Raptor\n[EndHeader]\n") + kMerlinRaw));
    const OpenFileResult r = OpenFileByType(w, raw);
    ASSERT_TRUE(r.shown) << r.message.toStdString();
    EXPECT_EQ(r.raw.points, 2);
    EXPECT_EQ(w.rec.FileInfo.DeviceType, TypeRaptor);
    EXPECT_FALSE(IsFailedValue(w.chart().y(1, 1, 1)));
}

// ---- Bad input -------------------------------------------------------------------------------

TEST_F(RawFileLoaderTest, BadInputIsRefusedWithOneMessageAndTheWindowKeepsWhatItShowed)
{
    const QString cal = test::dataPath(QStringLiteral("datafiles/data/b2.cal"));
    const std::string good = dRecord(1234567890, 0x300, "11111111");
    QByteArray junk(4096, '\0');
    // 131 is odd, so each run of 256 bytes contains every byte value once, NUL and the control
    // characters among them.
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    struct Case {
        const char* name;
        QByteArray bytes; // written as the file unless special
        const char* fault;
    };
    // Each case pairs a file with words its message must contain. The two over-long headers, one
    // closed and one not, give the same message, so the size limit is met before the end mark is
    // missed; the short unended header is the one that reports the missing end line.
    const std::vector<Case> cases = {
        {"missing", QByteArray(), "does not exist"},
        {"folder", QByteArray(), "folder"},
        {"empty", QByteArray(), "empty"},
        {"binary", junk, "not a text file"},
        {"noLineEnds", QByteArray(300000, 'x'), "no data records"},
        {"longLine", QByteArray(10 * 1024 * 1024, '7') + "\r\n", "more than a megabyte"},
        {"unendedHeader", crlf("[Header]\nDeviceType=Brillon-2\n" + good + "\n" + good + "\n"), "no end line"},
        {"longHeader", crlf("[Header]\n" + longHeaderLines() + "[EndHeader]\n" + good + "\n"),
         "header text is longer than 256 KB"},
        {"longUnendedHeader", crlf("[Header]\n" + longHeaderLines() + good + "\n"), "header text is longer than 256 KB"},
        {"noCalibration", crlf(good + "\n"), "no calibration"},
        {"gone", crlf(good + "\n"), "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow w;
        if (QByteArray(c.name) != "noCalibration")
            useCalibration(w, cal);
        // What the window shows before: one point and a file name.
        ClearChart(w.chart());
        w.chart().setSeriesCount(1, 2);
        w.chart().setX(1, 1, 5);
        w.chart().setY(1, 1, 1, 0.5);
        w.chart().setLastShown(1, 1);
        w.rec.LogFiles[0].FileName = QStringLiteral("earlier.raw");
        w.rec.FileHeaderText = QStringLiteral("kept\r\n");

        // For "missing" the path stays without a file, and for "folder" a directory is made under
        // that very name.
        QString path = dir_.filePath(QString::fromLatin1(c.name) + QStringLiteral(".raw"));
        const QByteArray name(c.name);
        if (name == "folder")
            ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.raw")));
        else if (name != "missing")
            path = write(QString::fromLatin1(c.name) + QStringLiteral(".raw"), c.bytes);
        ui_.clear();
        RawLoadResult r;
        // The file passes check() and vanishes before load(), so load() has to find the fault for
        // itself and cannot lean on the earlier check.
        if (name == "gone") {
            RawFileLoader loader(w);
            EXPECT_TRUE(loader.check(path).isEmpty());
            QFile::remove(path);
            r = loader.load(path, false);
        } else {
            // With the kind named, the choice of loader does not depend on a header, which several
            // of these inputs lack.
            r = OpenFileByType(w, path, QStringLiteral("raw")).raw;
        }
        EXPECT_EQ(r.status, RawLoadStatus::Refused);
        ASSERT_EQ(ui_.errors().size(), 1);
        const QString message = ui_.errors()[0];
        EXPECT_TRUE(message.startsWith(QStringLiteral("Error opening ") + path + QStringLiteral(": ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.fault))) << message.toStdString();
        // From here on each value set before the load must be unchanged, and no hook may have run:
        // a refusal has to come before the first change to the chart or the record.
        EXPECT_EQ(w.chart().x(1, 1), 5);
        EXPECT_EQ(w.chart().y(1, 1, 1), 0.5);
        EXPECT_EQ(w.chart().lastShown(1), 1);
        EXPECT_EQ(w.rec.LogFiles[0].FileName, QStringLiteral("earlier.raw"));
        EXPECT_EQ(w.rec.FileHeaderText, QStringLiteral("kept\r\n"));
        EXPECT_EQ(w.configured, 0);
        EXPECT_EQ(w.fileCommands, 0);
    }
}

TEST_F(RawFileLoaderTest, TooMuchHeaderTextAfterTheRecordsEndsTheLoadThereKeepingWhatWasPlaced)
{
    // Two records are already on the chart when the second header grows too long, so the load is
    // Failed and not Refused: the points stay, and the record after that header is not read.
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    const std::string a = dRecord(1234567890, 0x300, "11111111");
    const std::string b = dRecord(1234567891, 0x310, "11111111");
    const QString raw = write(QStringLiteral("late-header.raw"),
                              crlf("[Header]\nX=1\n[EndHeader]\n" + a + "\n" + b + "\n[Header]\n" + longHeaderLines()
                                   + "[EndHeader]\n" + a + "\n"));
    const OpenFileResult r = OpenFileByType(w, raw);
    EXPECT_EQ(r.raw.status, RawLoadStatus::Failed);
    EXPECT_EQ(r.raw.points, 2);
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_EQ(ui_.errors()[0], QStringLiteral("Error reading ") + raw
                                   + QStringLiteral(": its header text is longer than 256 KB, far more than a raw "
                                                    "file's header holds; the chart shows the records read before it."));
    // The text kept in the window stays within the limit, even though the file held far more.
    EXPECT_LE(w.rec.FileHeaderText.size(), RawFileLoader::kMaxHeaderText);
}

TEST_F(RawFileLoaderTest, LineEndsOfEveryKindLoadAlike)
{
    const std::string a = dRecord(1234567890, 0x300, "11111111");
    const std::string b = dRecord(1234567891, 0x310, "11111111");
    for (const char* end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(end);
        FakeWindow w;
        useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
        const QString raw = write(QStringLiteral("ends.raw"), QByteArray::fromStdString(
                                                                 "[Header]" + std::string(end) + "X=1" + end
                                                                 + "[EndHeader]" + end + a + end + b + end));
        const OpenFileResult r = OpenFileByType(w, raw);
        EXPECT_EQ(r.raw.points, 2);
        // The header text is stored with CR LF whatever the file used, so it does not tell which
        // line end was read.
        EXPECT_EQ(w.rec.FileHeaderText, QStringLiteral("X=1\r\n"));
        EXPECT_TRUE(ui_.errors().isEmpty());
    }
}

TEST_F(RawFileLoaderTest, ALastLineWithoutItsLineEndIsACutRecordAndTakesNoPoint)
{
    // A hang-up may lose the last bytes a recording had not read yet: the raw file then ends in
    // part of a record, which may still decode.
    const std::string a = dRecord(1234567890, 0x300, "11111111");
    const std::string b = dRecord(1234567891, 0x310, "11111111");
    const QByteArray harrier = crlf(kHarrierRaw);
    struct Case {
        const char* name;
        QByteArray cal;
        QByteArray raw;
        int points; // 0: refused
    };
    // The first cut record is complete but for its line end and would decode; it still takes no
    // point, because nothing shows that it is whole. chopped(3) removes CR LF and the last digit,
    // which leaves the second Harrier-2 record ending in a comma.
    const Case cases[] = {
        {"a Brillon record short of its line end alone", readAll(test::dataPath(QStringLiteral("datafiles/data/b2.cal"))),
         crlf("[Header]\nX=1\n[EndHeader]\n" + a + "\n" + b), 1},
        {"a Harrier-2 record short of its last character", crlf(kHarrierCal), harrier.chopped(3), 1},
        {"the only record cut", readAll(test::dataPath(QStringLiteral("datafiles/data/b2.cal"))),
         crlf("[Header]\nX=1\n[EndHeader]\n" + a), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow w;
        useCalibration(w, write(QStringLiteral("cut.cal"), c.cal));
        const QString raw = write(QStringLiteral("cut.raw"), c.raw);
        ui_.clear();
        const OpenFileResult r = OpenFileByType(w, raw, QStringLiteral("raw"));
        // When the cut line was the only record, nothing is left to show, so the load is refused
        // like a file without records.
        if (c.points == 0) {
            EXPECT_EQ(r.raw.status, RawLoadStatus::Refused);
            ASSERT_EQ(ui_.errors().size(), 1);
            EXPECT_TRUE(ui_.errors()[0].contains(QStringLiteral("no data records"))) << ui_.errors()[0].toStdString();
            continue;
        }
        EXPECT_EQ(r.raw.points, c.points);
        EXPECT_EQ(w.chart().lastShown(1), c.points);
        EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(RawFileLoaderTest, StopInTheProgressWindowEndsTheLoadKeepingWhatWasPlaced)
{
    // The group is far larger than the 3000 records, so neither a full group nor a question can
    // end the load before the stop does.
    MaxGraphPoints = 50000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100, "11111111") + "\n";
    const QString raw = write(QStringLiteral("c.raw"), crlf(text));
    ui_.stopAfterProgressUpdates(1);
    const OpenFileResult r = OpenFileByType(w, raw);
    EXPECT_EQ(r.raw.status, RawLoadStatus::Cancelled);
    EXPECT_EQ(r.raw.points, 2100); // the first progress point comes after line 2100
    EXPECT_EQ(w.chart().lastShown(1), 2100);
    // The progress window must be closed exactly once on this early way out as well.
    EXPECT_EQ(ui_.count(ScriptedInteraction::Kind::ProgressEnd), 1);
}

// Only the progress window's Stop ends a load: another window's dialog answered with Cancel
// while the load lets events run does not.
TEST_F(RawFileLoaderTest, AnotherDialogsCancelDoesNotStopTheLoad)
{
    MaxGraphPoints = 50000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100, "11111111") + "\n";
    const QString raw = write(QStringLiteral("c.raw"), crlf(text));
    FakeWaitClock clock;
    int cancels = 0;
    // Runs each time the load lets events through, and brings up a dialog in the middle of it, as
    // another window of the program could.
    clock.onYield = [&](qint64) {
        ++cancels;
        ui_.okCancel(QStringLiteral("Another window"), QStringLiteral("Cancelled meanwhile"));
    };
    setWaitClock(&clock);
    const OpenFileResult r = OpenFileByType(w, raw);
    // The clock is a local object and the wait code holds a pointer to it, so the pointer has to
    // be reset before the test returns.
    setWaitClock(nullptr);
    // Without this the test could pass with no dialog having come up during the load.
    EXPECT_GT(cancels, 2);
    EXPECT_EQ(r.raw.status, RawLoadStatus::Done);
    EXPECT_EQ(r.raw.points, 3000);
    EXPECT_EQ(w.chart().lastShown(1), 3000);
}

// The points placed stay where they are while the group grows to its full size: moving a large
// group in one go would hold the message loop up between two event runs.
TEST_F(RawFileLoaderTest, PlacedPointsNeverMoveAsTheGroupGrows)
{
    MaxGraphPoints = 50000;
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += dRecord(1234567890 + static_cast<unsigned>(i), 0x100, "11111111") + "\n";
    const QString raw = write(QStringLiteral("grows.raw"), crlf(text));
    FakeWaitClock clock;
    // Collects the address of the X values at each event run. Moving the points to larger storage
    // would add a second address, so one entry at the end means they stayed put.
    std::set<const double*> places;
    clock.onYield = [&](qint64) {
        // Before the chart has storage there is no address worth noting. As the set must end with
        // one entry, at least one event run has to come after the storage was made.
        if (w.chart().allocation(1) > 0)
            places.insert(w.chart().xValues(1));
    };
    setWaitClock(&clock);
    const OpenFileResult r = OpenFileByType(w, raw);
    setWaitClock(nullptr);
    EXPECT_EQ(r.raw.points, 20000);
    EXPECT_EQ(places.size(), 1u);
}

TEST_F(RawFileLoaderTest, UnknownKindsAreNotLoadedAndTheProcessedLoaderIsCalledForADatFile)
{
    FakeWindow w;
    useCalibration(w, test::dataPath(QStringLiteral("datafiles/data/b2.cal")));
    const QString dat = write(QStringLiteral("x.dat"), crlf("[Header]\nFileType=dat\nDeviceType=Merlin\n[EndHeader]\n[Data]\n"));
    QString loaded;
    // With an empty kind the header's FileType decides. The processed loader is handed in as a
    // function, so the test sees the path it gets and that a first opening is not marked as a
    // reload.
    const OpenFileResult r = OpenFileByType(w, dat, QString(), [&](DataFileWindow&, const QString& p, bool reload) {
        loaded = p;
        EXPECT_FALSE(reload);
        return true;
    });
    EXPECT_EQ(r.kind, OpenedKind::Dat);
    EXPECT_EQ(loaded, dat);
    // The type now comes from the opened file's header and replaces the one useCalibration() had
    // set.
    EXPECT_EQ(w.rec.InstType, TypeMerlin);
    EXPECT_EQ(w.fileCommands, 1);
    EXPECT_EQ(w.captions, 1);
}

// ---- The file search -------------------------------------------------------------------------

TEST_F(RawFileLoaderTest, FindMissingFile)
{
    const QString other = dir_.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    write(QStringLiteral("other/table.csv"), "1,2\n");
    write(QStringLiteral("here.csv"), "1,2\n");

    // The folder is passed with its closing slash and may be changed by the call, which returns 1
    // when the file is found and -1 when it is not. A file already in place is found without a
    // question.
    QString folder = dir_.path() + QLatin1Char('/');
    EXPECT_EQ(FindMissingFile(folder, QStringLiteral("here.csv")), 1);
    EXPECT_TRUE(ui_.questions().isEmpty());

    ui_.queueAnswer(-1); // No
    EXPECT_EQ(FindMissingFile(folder, QStringLiteral("table.csv")), -1);
    EXPECT_EQ(ui_.questions(), QStringList(QStringLiteral(
                                   "The file table.csv could not be found in the specified path.  Would you like to "
                                   "help find it?")));

    ui_.queueAnswer(1); // Yes, then the operator picks the file in the other folder
    ui_.queueFile(other + QStringLiteral("/table.csv"));
    EXPECT_EQ(FindMissingFile(folder, QStringLiteral("table.csv")), 1);
    // The search moves the caller's folder to where the operator found the file, closing slash
    // included, so the caller can put the name straight behind it.
    EXPECT_EQ(folder, other + QLatin1Char('/'));

    // A fresh variable, since the search before has changed folder.
    QString lost = dir_.path() + QLatin1Char('/');
    ui_.queueAnswer(1);
    ui_.queueFile(QString()); // cancelled
    EXPECT_EQ(FindMissingFile(lost, QStringLiteral("nowhere.csv")), -1);
}

// A Merlin's twelve-field decimal record: with a step's distance in front it has 12 commas, as a
// record of that family can have too.
std::string merlinLongRecord(int signal)
{
    // Twelve fields have 11 commas, and the distance adds the twelfth. The signal is the only
    // field that varies, so the two steps of a test can differ.
    return "1481606355.29," + std::to_string(signal) + ",2,2889230,400,18.5,11.9,2.5,1,0,20.02,20.52";
}

TEST_F(RawFileLoaderTest, ACombinedInstrumentsStepLineIsPlacedAtItsDistance)
{
    FakeWindow w;
    useCalibration(w, write(QStringLiteral("merlin.cal"), crlf(kMerlinCal)));
    std::string text = "[Header]\nDeviceType=Merlin\n[EndHeader]\n";
    text += ".03," + merlinLongRecord(5000) + "\n";
    text += ".03127," + merlinLongRecord(4000) + "\n";
    const QString raw = write(QStringLiteral("merlin.rmu"), crlf(text));
    const OpenFileResult r = OpenFileByType(w, raw, QStringLiteral("rmu"));
    ASSERT_TRUE(r.shown) << r.message.toStdString();
    EXPECT_EQ(r.raw.points, 2);
    // The factor 100 applies here as well: .03 gives 3 and .03127 gives 3.127, and a number
    // without a digit before the point is accepted. The products are not exact in binary, hence
    // the comparison in single precision.
    EXPECT_FLOAT_EQ(static_cast<float>(w.chart().x(1, 1)), 3.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(w.chart().x(1, 2)), 3.127f);
}

} // namespace raw_file_loader_test
