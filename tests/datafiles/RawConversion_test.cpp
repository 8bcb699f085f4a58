#include "datafiles/RawConversion.h"

#include "RoundParams.h"
#include "TempSettings.h"
#include "calibration/ProcessingParams.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "datafiles/DataFileFormats.h"
#include "datafiles/RecordingFiles.h"
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "PlantedNames.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qm;

namespace raw_conversion_test {

QString crlf(const char* lines)
{
    QString s = QString::fromLatin1(lines);
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s;
}

// ---- Brillon-2 --------------------------------------------------------------------------
// Depth = 0.25 x pressure - 2; beta = Mu x Snorm / gain (RNominal 1, no temperature term);
// the sigma factor is 1 (no sigma coefficients beyond the constant); pure water is off and the
// calibration's chi of 4 gives bb = 4 beta; the third channel carries fluorescence: 2 x beta.
const char* kBrillon2Cal = R"X([General]          //Written by hand for the conversion tests
DeviceType=Brillon-2
Serial=R2-0042
Config=C7
DepthCal=0.25
DepthOff=2
CalTemp=20
[Channel 1]
Name=bb(470)
Lambda=470
Gain1=1
Gain2=10
Mu=0.000001
RNominal=1
ChiBb=4
TempCoeff=0
Sigma2=0
Sigma3=0
[Channel 2]
Name=bb(700)
Lambda=700
Gain1=1
Gain2=10
Mu=0.000002
RNominal=1
ChiBb=4
[Channel 3]
Name=fl(695)
Lambda=695
Gain1=1
Mu=0.00001
RNominal=1
ChiBb=2
[End]
)X";

// Record 1: 2009-02-13 23:31:30, Snorm 1000 / 2500 / 300 at gain codes 1 / 2 / 1, pressure 1000,
// 20 degrees. Record 2: one minute later, Snorm 2000 / 500 / 600 at gain codes 1 / 2 / 9
// (9 is gain 1), pressure 1200, 21 degrees. Between them: a reply, an error message, garbage
// and a record whose checksum is wrong.
const char* kBrillon2Raw = R"X([Header]
QuillmarkVersion=2.82
CreationDate=02/13/09 23:31:00
FileType=raw
DeviceType=Brillon-2
DataSource=R2-0042
CalSource=Brillon-2
Serial=R2-0042
Config=C7
[EndHeader]
Sampling started
*D499602D203E809C4012C000000000000000000001210000003E8960081
!E3 pressure sensor
%%&&garbage, 12, ** not a record
*D499602DC00010002000300000000000000000000111000000001960000
*D4996030E07D001F40258000000000000000000001290000004B09B037D
)X";

// Time: seconds / 86400 + 25569 (1970-01-01 as a day count), to 15 digits.
// Record 1: beta .001 / .0005 / .003 -> bb .004 / .002, fluorescence .006.
// Record 2: beta .002 / .0001 / .006 -> bb .008 / .0004, fluorescence .012.
const char* kBrillon2DatTail = R"X(FileType=dat
DeviceType=Brillon-2
DataSource=@RAW@
CalSource=@CAL@
Serial=R2-0042
Config=C7
[SigmaParams]
ad400=.01
aStarValue=.05
awFile=Quillmark.exe
bbTildeValue=.015
C=.1
gammad=.011
gammay=.014
ExponentialFit=False
[bbParams]
PureWaterModel=
bb0=0
beta0=0
lambda0=525
gammaLambda=1
chi=FromCalFile
[Channels]
"bb(470)"
"bb(700)"
"fl(695)"
[ColumnHeadings]
Time,Depth,bb(470),bb(700),fl(695),bb(470)uncorr,bb(700)uncorr,fl(695)uncorr
[Data]
39857.9802083333,248,.004,.002,.006,.004,.002,.006,
39857.9809027778,298,.008,.0004,.012,.008,.0004,.012,
)X";

// ---- Merlin -----------------------------------------------------------------------------
// Depth = (pressure - 100) x 0.5. Transmission: temperature term 1, zero signal 0, pure-water
// signal 20000, path 0.25 m, no depth correction: a = ln(20000 / counts) / 0.25.
// Scattering: beta = counts x 1E-06 / gain, bb = 4 beta (chi 4, no pure water), sigma factor 1.
// Corrected absorption: a - 100 x beta.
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

// Record 1: 1980 seconds 900000000.50, beta counts 1000 at gain 1, transmission 10000,
// pressure 1000, 20 degrees. Record 2: 60 s later, 2000 counts at gain 2 (10), transmission
// 5000, 21 degrees. No raw header at all.
const char* kMerlinRaw = R"X(*A35A4E9003203E8100271003E812C22
Merlin ready
*A35A4E93C0007D0200138803E81362D
)X";

// Time: seconds / 86400 + 29221 (1980-01-01). Record 1: a = 4 ln 2 = 2.772589, beta .001,
// bb .004, corrected a = 2.772589 - .1. Record 2: a = 4 ln 4 = 5.545177, beta .0002, bb .0008,
// corrected a = 5.545177 - .02.
const char* kMerlinDatTail = R"X(FileType=dat
DeviceType=Merlin
DataSource=@RAW@
CalSource=@CAL@
Serial=MR-0807-11
Config=M1
ExponentialFit=False
[bbParams]
PureWaterModel=
bb0=0
beta0=0
lambda0=525
gammaLambda=1
chi=FromCalFile
[Channels]
"bb(470)"
"a(660)"
"k(660)"
[ColumnHeadings]
Time,Depth,bb(470),bb(470)u,k(660),a(660)
[Data]
39637.6666724537,450,.004,.004,2.772589,2.672589
39637.6673611111,450,.0008,.0008,5.545177,5.525177
)X";

// ---- Harrier-2 --------------------------------------------------------------------------
// Pressure compensated without temperature terms: Pc = pressure - 100; depth = 0.5 Pc.
// c = ln(1 / (signal / reference)) / path, no pressure factor (below P1), temperature factor 1.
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

const char* kHarrierRaw = R"X([Header]
DeviceType=Harrier-2
[EndHeader]
1234567890.25,5000,2500,10000,10000,300,2150,0,0
1234567891.5,8000,1000,10000,10000,500,1800,0,0,1200,7,0,0,0,0,0
)X";

// Record 1: Pc 200, depth 100; c = ln 2 / .25 = 2.772589 and ln 4 = 1.386294; 21.5 degrees.
// Record 2: Pc 400, depth 200; the ratio .8 is held in single precision (.800000012), so
// c = ln(1 / .800000012) / .25 = .8925741; ln 10 = 2.302585; 18 degrees.
const char* kHarrierDatTail = R"X(FileType=dat
DeviceType=Harrier-2
DataSource=@RAW@
CalSource=@CAL@
Serial=HV-0001
Config=H1
ExponentialFit=False
[Channels]
"c(530)"
"c(650)"
[ColumnHeadings]
Time,Depth,c(530),c(650),IntT

[Data]
39857.9802112269,100,2.772589,1.386294,21.5
39857.9802256944,200,.8925741,2.302585,18
)X";

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        InstallCalibrationFileAccess();
        ui_.install();
        BbPrefs.useCalFileChi = true;
        DialogResult = 1;
    }
    void TearDown() override
    {
        DialogResult = 0;
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    QString writeText(const QString& name, const char* text) const { return write(name, crlf(text).toLatin1()); }
    // "long.raw": a thousand Brillon-2 records, long enough for a conversion to let events run
    // while it writes.
    QString writeLongRaw() const
    {
        return write(QStringLiteral("long.raw"),
                     QByteArray("*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n").repeated(1000));
    }

    static QByteArray read(const QString& p)
    {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }

    CalibrationDataClass load(const QString& calPath)
    {
        CalibrationDataClass cal;
        EXPECT_TRUE(cal.setSourceFile(calPath));
        return cal;
    }

    // Converts and compares with the expected file from "FileType=" on; what comes before it
    // is the version and the creation date.
    void expectGolden(const char* calText, const char* rawText, const char* datTail)
    {
        const QString cal = writeText(QStringLiteral("golden.cal"), calText);
        const QString raw = writeText(QStringLiteral("golden.raw"), rawText);
        const QString dat = path(QStringLiteral("golden.dat"));
        const ConversionResult r = ConvertRawToDat(raw, dat, load(cal));
        EXPECT_EQ(r.status, ConversionStatus::Done);
        EXPECT_EQ(r.recordsWritten, 2);
        EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join(QLatin1Char('\n')).toStdString();
        const QString text = QString::fromLatin1(read(dat));
        static const QRegularExpression head(
            QStringLiteral("^\\[Header\\]\r\nQuillmarkVersion=2\\.82\r\nCreationDate=\\d\\d[/.-]\\d\\d[/.-]\\d\\d "
                           "\\d\\d:\\d\\d:\\d\\d\r\n"));
        EXPECT_TRUE(head.match(text).hasMatch()) << text.left(80).toStdString();
        QString expected = crlf(datTail);
        expected.replace(QStringLiteral("@RAW@"), raw).replace(QStringLiteral("@CAL@"), cal);
        EXPECT_EQ(text.mid(text.indexOf(QStringLiteral("FileType="))).toStdString(), expected.toStdString());
    }

    QTemporaryDir dir_;
    test::TempSettings settings_;
    ScriptedInteraction ui_;
    test::RoundProcessingParams params_;
};

// Lines of a reader over a byte text, with the pieces small enough to cut lines in two.
std::vector<std::string> linesOf(const QByteArray& bytes, qsizetype piece)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    RawLineReader reader(buffer, piece);
    std::vector<std::string> out;
    std::string_view line;
    while (reader.next(line))
        out.emplace_back(line);
    EXPECT_EQ(reader.position(), bytes.size());
    return out;
}

TEST_F(ConversionTest, BrillonGolden)
{
    expectGolden(kBrillon2Cal, kBrillon2Raw, kBrillon2DatTail);
}

TEST_F(ConversionTest, MerlinGoldenFromAFileWithoutHeader)
{
    expectGolden(kMerlinCal, kMerlinRaw, kMerlinDatTail);
}

TEST_F(ConversionTest, HarrierGolden)
{
    expectGolden(kHarrierCal, kHarrierRaw, kHarrierDatTail);
}

TEST_F(ConversionTest, RawCountFileOfABackscatteringSensor)
{
    const QString raw = writeText(QStringLiteral("b2.raw"), kBrillon2Raw);
    const QString dec = path(QStringLiteral("b2.dec"));
    const ConversionResult r = ConvertRawToCsv(raw, dec, false);
    EXPECT_EQ(r.status, ConversionStatus::Done);
    EXPECT_EQ(r.recordsWritten, 2);
    EXPECT_EQ(read(dec).toStdString(), "Time,Pressure,Snorm1,Snorm2,Snorm3,Gain1,Gain2,Gain3,Temp,Error\r\n"
                                       "1234567890,1000,1000,2500,300,1,2,1,20,0\r\n"
                                       "1234567950,1200,2000,500,600,1,2,9,21,3\r\n");
}

TEST_F(ConversionTest, RawCountFileTakesTheTypeFromTheDataWhenThereIsNoHeader)
{
    const QString raw = writeText(QStringLiteral("m.raw"), kMerlinRaw);
    const QString dec = path(QStringLiteral("m.dec"));
    EXPECT_EQ(ConvertRawToCsv(raw, dec, false).status, ConversionStatus::Done);
    EXPECT_EQ(read(dec).toStdString(), "Time,Beta,Gain,Trans,Pressure,Temp\r\n"
                                       "900000000.5,1000,1,10000,1000,20\r\n"
                                       "900000060,2000,2,5000,1000,21\r\n");
}

TEST_F(ConversionTest, EmptyRawFileGivesTheHeaderOnly)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = write(QStringLiteral("empty.raw"), QByteArray());
    const QString dat = path(QStringLiteral("empty.dat"));
    const ConversionResult r = ConvertRawToDat(raw, dat, load(cal));
    EXPECT_EQ(r.status, ConversionStatus::Done);
    EXPECT_EQ(r.recordsWritten, 0);
    EXPECT_EQ(r.linesRead, 0);
    EXPECT_TRUE(QString::fromLatin1(read(dat)).endsWith(QStringLiteral("[Data]\r\n")));

    const QString dec = path(QStringLiteral("empty.dec"));
    EXPECT_EQ(ConvertRawToCsv(raw, dec, false).status, ConversionStatus::Done);
    EXPECT_EQ(read(dec), QByteArray("Time,\r\n"));
}

TEST_F(ConversionTest, MissingRawFileCreatesNoOutput)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString dat = path(QStringLiteral("none.dat"));
    const ConversionResult r = ConvertRawToDat(path(QStringLiteral("none.raw")), dat, load(cal));
    EXPECT_EQ(r.status, ConversionStatus::Failed);
    EXPECT_EQ(r.errorNumber, ENOENT);
    EXPECT_FALSE(QFile::exists(dat));
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_TRUE(ui_.errors().first().startsWith(QStringLiteral("Error opening ") + path(QStringLiteral("none.raw"))
                                                + QStringLiteral(": ")));
    // The system's description of the error comes without a full stop; the message ends with one.
    EXPECT_TRUE(ui_.errors().first().endsWith(QLatin1Char('.'))) << ui_.errors().first().toStdString();
}

TEST_F(ConversionTest, UnwritableOutputIsReportedAndNothingIsLeft)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeText(QStringLiteral("b2.raw"), kBrillon2Raw);
    const CalibrationDataClass c = load(cal);
    for (const QString& dat : {path(QStringLiteral("no/such/folder/b2.dat")), QStringLiteral("/proc/quillmark-b2.dat")}) {
        ui_.clear();
        const ConversionResult r = ConvertRawToDat(raw, dat, c);
        EXPECT_EQ(r.status, ConversionStatus::Failed) << dat.toStdString();
        EXPECT_FALSE(QFile::exists(dat));
        ASSERT_EQ(ui_.errors().size(), 1);
        EXPECT_TRUE(ui_.errors().first().startsWith(QStringLiteral("Error opening ") + dat)) << dat.toStdString();
        EXPECT_TRUE(ui_.errors().first().endsWith(QLatin1Char('.'))) << ui_.errors().first().toStdString();
    }
}

TEST_F(ConversionTest, ReadOnlyExistingOutputIsNotReplaced)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeText(QStringLiteral("b2.raw"), kBrillon2Raw);
    const QString dat = write(QStringLiteral("b2.dat"), "keep me");
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    QFile::setPermissions(dat, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    const ConversionResult r = ConvertRawToDat(raw, dat, load(cal));
    EXPECT_EQ(r.status, ConversionStatus::Failed);
    EXPECT_EQ(read(dat), QByteArray("keep me"));
    QFile::setPermissions(dat, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(ConversionTest, ReadOnlyFolderIsReportedAndNothingIsLeft)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeText(QStringLiteral("b2.raw"), kBrillon2Raw);
    // File permissions do not bind the superuser, but nobody can create a file in /proc.
    const bool root = geteuid() == 0;
    const QString folder = root ? QStringLiteral("/proc") : path(QStringLiteral("locked"));
    if (!root) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QString dat = folder + QStringLiteral("/b2.dat");
    const ConversionResult r = ConvertRawToDat(raw, dat, load(cal));
    EXPECT_EQ(r.status, ConversionStatus::Failed);
    if (root)
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("b2*"), QStringLiteral(".b2*")}, QDir::Files | QDir::Hidden).isEmpty());
    else
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_TRUE(ui_.errors().first().startsWith(QStringLiteral("Error opening ") + dat));
    EXPECT_TRUE(ui_.errors().first().endsWith(QLatin1Char('.'))) << ui_.errors().first().toStdString();
    if (!root)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(ConversionTest, OutputNeverReplacesItsInput)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QByteArray rawBytes = crlf(kBrillon2Raw).toLatin1();
    const QString raw = write(QStringLiteral("cast.dat"), rawBytes);
    const ConversionResult r = ConvertRawToDat(raw, path(QStringLiteral("./cast.dat")), load(cal));
    EXPECT_EQ(r.status, ConversionStatus::Failed);
    EXPECT_EQ(read(raw), rawBytes);
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_TRUE(ui_.errors().first().contains(QStringLiteral("would replace its own input")));
    // Through a link as well.
    const QString link = path(QStringLiteral("link.dat"));
    ASSERT_TRUE(QFile::link(raw, link));
    EXPECT_EQ(ConvertRawToCsv(raw, link, false).status, ConversionStatus::Failed);
    EXPECT_EQ(read(raw), rawBytes);
}

// A file that cannot be opened gives the system's number for why, which the callers that
// test the number see; a clash the conversion refuses itself counts as an invalid argument.
TEST_F(ConversionTest, AFileThatCannotBeOpenedGivesTheSystemsErrorNumber)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeText(QStringLiteral("b2.raw"), kBrillon2Raw);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.raw"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.dat"))));
    const struct {
        const char* name;
        QString raw;
        QString output;
        int errorNumber;
    } cases[] = {
        {"no raw file", path(QStringLiteral("none.raw")), path(QStringLiteral("none.dat")), ENOENT},
        {"a folder as the raw file", path(QStringLiteral("folder.raw")), path(QStringLiteral("f.dat")), EISDIR},
        {"no output folder", raw, path(QStringLiteral("no/such/b2.dat")), ENOENT},
        {"a folder as the output", raw, path(QStringLiteral("folder.dat")), EISDIR},
        {"the output is the input", raw, raw, EINVAL},
    };
    const CalibrationDataClass c = load(cal);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ui_.clear();
        const ConversionResult r = ConvertRawToDat(k.raw, k.output, c);
        EXPECT_EQ(r.status, ConversionStatus::Failed);
        EXPECT_EQ(r.errorNumber, k.errorNumber);
        const ConversionResult d = ConvertRawToCsv(k.raw, k.output, false);
        EXPECT_EQ(d.status, ConversionStatus::Failed);
        EXPECT_EQ(d.errorNumber, k.errorNumber);
        ASSERT_EQ(ui_.errors().size(), 2);
        if (k.errorNumber != EINVAL) {
            EXPECT_TRUE(ui_.errors().first().endsWith(QStringLiteral(": ")
                                                      + QString::fromLocal8Bit(std::strerror(k.errorNumber)) + QLatin1Char('.')))
                << ui_.errors().first().toStdString();
        }
    }
    EXPECT_EQ(read(raw), crlf(kBrillon2Raw).toLatin1());
}

TEST_F(ConversionTest, BatchClashesAreFoundBeforeAnythingIsWritten)
{
    QDir().mkpath(path(QStringLiteral("a")));
    QDir().mkpath(path(QStringLiteral("b")));
    const QString a1 = write(QStringLiteral("a/cast.raw"), "x");
    const QString b1 = write(QStringLiteral("b/cast.raw"), "y");
    const QString c1 = write(QStringLiteral("b/other.raw"), "z");
    const QString out = path(QStringLiteral("out"));
    EXPECT_TRUE(BatchOutputProblems({a1, c1}, out, QStringLiteral("dat")).isEmpty());
    const QStringList two = BatchOutputProblems({a1, b1, c1}, out, QStringLiteral("dat"));
    ASSERT_EQ(two.size(), 1);
    EXPECT_TRUE(two.first().contains(b1) && two.first().contains(a1)) << two.first().toStdString();
    // A raw file named .dat converted into its own folder, and a calibration in the way.
    const QString dat = write(QStringLiteral("b/run.dat"), "w");
    EXPECT_EQ(BatchOutputProblems({dat}, path(QStringLiteral("b")), QStringLiteral("dat")).size(), 1);
    const QString calDat = write(QStringLiteral("b/other.dat"), "cal");
    EXPECT_EQ(BatchOutputProblems({c1}, path(QStringLiteral("b")), QStringLiteral("dat"), {calDat}).size(), 1);
    EXPECT_EQ(ConvertedFileName(QStringLiteral("C:\\data\\run.2.raw"), QString(), QStringLiteral("dat")),
              QStringLiteral("run.2.dat"));
    EXPECT_EQ(ConvertedFileName(QStringLiteral("/data/run"), QString(), QStringLiteral("dat")), QStringLiteral("run.dat"));
}

TEST_F(ConversionTest, StopEndsAfterTheCurrentLineAndIsNotDone)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeLongRaw();
    const QString dat = path(QStringLiteral("long.dat"));
    // The bar's start, then the first record that moves it: the third (186 bytes read, the
    // second 128-byte block).
    ui_.stopAfterProgressUpdates(2);
    ConversionOptions options;
    options.showProgress = true;
    const ConversionResult r = ConvertRawToDat(raw, dat, load(cal), options);
    EXPECT_EQ(r.status, ConversionStatus::Stopped);
    EXPECT_EQ(r.linesRead, 3);
    EXPECT_EQ(r.recordsWritten, 3);
    EXPECT_EQ(ui_.progressMaximum(), QFileInfo(raw).size() + 128);
    // What was converted before the stop is kept, line by complete line.
    const QByteArray out = read(dat);
    EXPECT_EQ(out.count("\r\n39857.9802083333,248,"), 3);
    EXPECT_TRUE(out.endsWith(",\r\n"));
}

TEST_F(ConversionTest, ACancelLeftFromAnEarlierQuestionDoesNotStopIt)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QByteArray record = "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";
    const QString raw = write(QStringLiteral("three.raw"), record + record + record);
    const QString dat = path(QStringLiteral("three.dat"));
    DialogResult = -1; // the answer of some earlier dialog
    const ConversionResult r = ConvertRawToDat(raw, dat, load(cal), ConversionOptions{});
    EXPECT_TRUE(r.done());
    EXPECT_EQ(r.recordsWritten, 3);
}

TEST_F(ConversionTest, ProgressFollowsTheInputInWholeBlocks)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    QByteArray bytes;
    for (int i = 0; i < 700; ++i)
        bytes += "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";
    const QString raw = write(QStringLiteral("p.raw"), bytes);
    std::vector<qint64> values;
    ui_.onProgress = [&](qint64 v) { values.push_back(v); };
    ConversionOptions options;
    options.showProgress = true;
    EXPECT_TRUE(ConvertRawToDat(raw, path(QStringLiteral("p.dat")), load(cal), options).done());
    // 0 at the start; then, as the 62-byte records are written, every whole 128-byte block up
    // to 43392 (700 x 62 = 43400 bytes), each once; then the full bar.
    ASSERT_EQ(values.size(), 341u);
    for (size_t i = 0; i < 340; ++i)
        EXPECT_EQ(values[i], qint64(i) * 128) << i;
    EXPECT_EQ(values[340], 43400 + 128);
}

TEST_F(ConversionTest, ProgressOfARawCountFileFollowsEveryLine)
{
    // Lines that write nothing move the bar as well: 40 text lines of 30 bytes (28 and CR LF).
    QByteArray bytes = "[Header]\r\nDeviceType=Brillon-2\r\n[EndHeader]\r\n"; // 10 + 22 + 13 = 45 bytes
    for (int i = 0; i < 40; ++i)
        bytes += "not a record, just some text\r\n";
    const QString raw = write(QStringLiteral("t.raw"), bytes);
    std::vector<qint64> values;
    ui_.onProgress = [&](qint64 v) { values.push_back(v); };
    ConversionOptions options;
    options.showProgress = true;
    EXPECT_TRUE(ConvertRawToCsv(raw, path(QStringLiteral("t.dec")), false, options).done());
    // 1245 bytes in all: blocks 128 .. 1152, each once, between the start and the full bar.
    const std::vector<qint64> expected = {0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152, 1245 + 128};
    EXPECT_EQ(values, expected);
}

TEST_F(ConversionTest, LineEndsAndOverlongLines)
{
    const QByteArray text = "a\r\nb\rc\nd\r\r\ne";
    for (qsizetype piece : {qsizetype(2), qsizetype(3), qsizetype(64)}) {
        const auto lines = linesOf(text, piece);
        const std::vector<std::string> expected = {"a", "b", "c", "d", "", "e"};
        EXPECT_EQ(lines, expected) << piece;
    }
    // Only the text after the last line end is a line without one.
    for (const QByteArray& input : {QByteArray("a\r\nb\r"), QByteArray("a\r\nb\n"), QByteArray("a\r\nb")}) {
        QByteArray copy = input;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        RawLineReader reader(buffer, 2);
        std::string_view line;
        ASSERT_TRUE(reader.next(line));
        EXPECT_TRUE(reader.lineEnded());
        ASSERT_TRUE(reader.next(line));
        EXPECT_EQ(line, "b");
        EXPECT_EQ(reader.lineEnded(), !input.endsWith('b')) << input.toStdString();
        EXPECT_FALSE(reader.next(line));
    }
    // A line longer than a piece cannot be a record: it is skipped whole.
    const QByteArray junk = QByteArray(100, 'x') + "\nok\n" + QByteArray(50, 'y');
    const auto lines = linesOf(junk, 16);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ok");
}

// The first `count` data lines of a converted file (those after "[Data]", or after the
// heading line of a raw-count file).
std::string dataLines(const QByteArray& converted, qint64 count)
{
    const QString text = QString::fromLatin1(converted);
    const qsizetype data = text.indexOf(QStringLiteral("[Data]\r\n"));
    const QStringList lines = (data < 0 ? text.mid(text.indexOf(QStringLiteral("\r\n")) + 2) : text.mid(data + 8))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.mid(0, static_cast<qsizetype>(count)).join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConversionTest, ALastLineWithoutItsLineEndIsACutRecordAndGivesNone)
{
    // A hang-up may lose the last bytes a recording had not read yet; the raw file then ends in
    // part of a record. The files are written with CR LF and cut by `cut` bytes.
    struct Case {
        const char* name;
        const char* cal;
        const char* raw;
        int cut;
        bool calibrated;
        qint64 records;
    };
    const Case cases[] = {
        {"a Harrier-2 record short of its last character", kHarrierCal, kHarrierRaw, 3, true, 1},
        {"a Brillon-2 record short of its line end alone", kBrillon2Cal, kBrillon2Raw, 2, true, 1},
        {"the same into a raw-count file", kBrillon2Cal, kBrillon2Raw, 2, false, 1},
        {"a record short of the line feed after its carriage return", kHarrierCal, kHarrierRaw, 1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalibrationDataClass cal = load(writeText(QStringLiteral("cut.cal"), c.cal));
        const QByteArray whole = crlf(c.raw).toLatin1();
        const QString wholeRaw = write(QStringLiteral("whole.raw"), whole);
        const QString cutRaw = write(QStringLiteral("cut.raw"), whole.chopped(c.cut));
        const QString wholeOut = path(QStringLiteral("whole.out"));
        const QString cutOut = path(QStringLiteral("cut.out"));
        const ConversionResult full = c.calibrated ? ConvertRawToDat(wholeRaw, wholeOut, cal)
                                                   : ConvertRawToCsv(wholeRaw, wholeOut, false);
        const ConversionResult r = c.calibrated ? ConvertRawToDat(cutRaw, cutOut, cal)
                                                : ConvertRawToCsv(cutRaw, cutOut, false);
        ASSERT_EQ(full.recordsWritten, 2);
        EXPECT_EQ(r.status, ConversionStatus::Done);
        EXPECT_EQ(r.recordsWritten, c.records);
        EXPECT_EQ(r.linesRead, full.linesRead);
        EXPECT_EQ(r.bytesRead, whole.size() - c.cut);
        EXPECT_EQ(dataLines(read(cutOut), 3), dataLines(read(wholeOut), c.records));
        EXPECT_TRUE(ui_.errors().isEmpty());
    }
}

TEST_F(ConversionTest, LinesUpToThePieceSizeAreReadWholeInALongInput)
{
    // The reader starts with a smaller piece than it is given; a line longer than that start,
    // but within the piece, is still one line, and only a longer one is skipped.
    const qsizetype piece = 1 << 20;
    const QByteArray longLine(600 * 1024, 'x');
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "*D0000000112345678\r\n";
    text += longLine + "\r\nok\r\n" + QByteArray(piece + 10, 'y') + "\nlast";
    const auto lines = linesOf(text, piece);
    ASSERT_EQ(lines.size(), 3003u);
    EXPECT_EQ(lines[2999], "*D0000000112345678");
    EXPECT_EQ(lines[3000], longLine.toStdString());
    EXPECT_EQ(lines[3001], "ok");
    EXPECT_EQ(lines[3002], "last");
}

TEST_F(ConversionTest, GarbageWithoutLineEndsDoesNotHideTheRecordsAfterIt)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    QByteArray bytes = crlf(kBrillon2Raw).toLatin1();
    // Three megabytes of binary noise without a line end between the records.
    QByteArray noise(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7 + 3) % 256 == '\n' || (i * 7 + 3) % 256 == '\r' ? 'z' : (i * 7 + 3) % 256);
    bytes.insert(bytes.indexOf("!E3"), noise + "\r\n");
    const QString raw = write(QStringLiteral("noisy.raw"), bytes);
    const ConversionResult r = ConvertRawToDat(raw, path(QStringLiteral("noisy.dat")), load(cal));
    EXPECT_EQ(r.status, ConversionStatus::Done);
    EXPECT_EQ(r.recordsWritten, 2);
    EXPECT_EQ(r.bytesRead, bytes.size());
}

TEST_F(ConversionTest, PositionsBeyondTwoGigabytes)
{
    // A sparse file: a record, 2.2 GB of zero bytes, a record. Nothing is held in memory.
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = path(QStringLiteral("big.raw"));
    const QByteArray record = "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";
    const qint64 gap = qint64(2200) * 1024 * 1024;
    {
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record);
        ASSERT_TRUE(f.resize(record.size() + gap));
        ASSERT_TRUE(f.seek(record.size() + gap));
        f.write("\r\n" + record);
    }
    ConversionOptions options;
    options.showProgress = true;
    const ConversionResult r = ConvertRawToDat(raw, path(QStringLiteral("big.dat")), load(cal), options);
    EXPECT_EQ(r.status, ConversionStatus::Done);
    EXPECT_EQ(r.recordsWritten, 2);
    EXPECT_EQ(r.bytesRead, 2 * record.size() + gap + 2);
    EXPECT_EQ(ui_.progressMaximum(), r.bytesRead + 128);
    EXPECT_EQ(ui_.lastProgressValue(), r.bytesRead + 128);
    QFile::remove(raw);
}

// The type and mode of what name itself is (a link is not followed); 0 when there is nothing.
mode_t modeOf(const QString& name)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode : mode_t(0);
}

// A conversion writes its output beside it under a hidden name and renames it into place when
// it is complete. Another user who may write in the folder can put something else under the
// hidden name meanwhile: a link to a file of the operator's elsewhere, or a pipe. The
// conversion fails and says so; the file the link leads to stays as it was, and the output
// keeps what it held, never becoming the link or the pipe.
TEST_F(ConversionTest, AnOutputSwappedWhileItIsWrittenIsNotPutInPlace)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeLongRaw();
    const QString dat = path(QStringLiteral("long.dat"));
    QTemporaryDir elsewhere;
    const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
    static const QRegularExpression hidden(QStringLiteral("^\\.long\\.dat\\.[0-9a-f]{8}\\.part$"));
    for (const test::Planting& p : test::plantings(aim)) {
        SCOPED_TRACE(p.what);
        ui_.clear();
        write(QStringLiteral("long.dat"), "old output");
        ASSERT_EQ(::chmod(QFile::encodeName(dat).constData(), 0664), 0);
        test::HiddenFileSwap swap{dir_.path(), hidden, &p, aim};
        ConversionOptions options;
        options.letEventsRun = true;
        options.eventPump = [&] { swap(); };
        ConversionResult r;
        EXPECT_TRUE(test::returnsWithoutBlockingOn(swap.planted, [&] { r = ConvertRawToDat(raw, dat, load(cal), options); }, 60000));
        ASSERT_FALSE(swap.planted.isEmpty());
        EXPECT_EQ(r.status, ConversionStatus::Failed);
        EXPECT_EQ(ui_.errors().join(QLatin1Char('|')).toStdString(),
                  (QStringLiteral("Error writing ") + dat + QStringLiteral(": ") + QFileInfo(swap.planted).fileName()
                   + QStringLiteral(" was replaced by another file while the conversion ran; the file was not written."))
                      .toStdString());
        EXPECT_EQ(test::fileState(aim), swap.aimBefore);
        EXPECT_EQ(modeOf(aim) & 07777, 0600u);
        EXPECT_TRUE(S_ISREG(modeOf(dat)));
        if (S_ISREG(modeOf(dat))) {
            EXPECT_EQ(read(dat), QByteArray("old output"));
        }
        EXPECT_EQ(modeOf(dat) & 07777, 0664u);
        // What was planted is not the conversion's: it stays for its owner.
        EXPECT_NE(modeOf(swap.planted), mode_t(0));
        QFile::remove(swap.planted);
        QFile::remove(dat);
    }
}

// The operator's own link in the output's place is followed, as every save follows it: the file
// it leads to gets the output and the link stays. Another user's link to a private file is
// replaced by a new file of the usual mode, and the private file is never read or written.
TEST_F(ConversionTest, AnOwnLinkIsFollowedAndAnotherUsersIsReplacedWithTheUsualMode)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeLongRaw();
    const QString dat = path(QStringLiteral("long.dat"));
    QTemporaryDir home;
    const QString aim = home.filePath(QStringLiteral("private.dat"));
    for (const bool others : {false, true}) {
        SCOPED_TRACE(others ? "another user's link" : "the operator's own link");
        if (others && ::geteuid() != 0)
            continue; // a link of another user's can be made only by the superuser
        { QFile f(aim); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("private"); }
        ASSERT_EQ(::chmod(QFile::encodeName(aim).constData(), 0600), 0);
        QFile::remove(dat);
        ASSERT_EQ(::symlink(QFile::encodeName(aim).constData(), QFile::encodeName(dat).constData()), 0);
        if (others) {
            ASSERT_EQ(::lchown(QFile::encodeName(dat).constData(), 12345, 12345), 0);
        }
        EXPECT_TRUE(ConvertRawToDat(raw, dat, load(cal)).done()) << ui_.errors().join(QLatin1Char('|')).toStdString();
        if (others) {
            EXPECT_TRUE(S_ISREG(modeOf(dat)));
            const mode_t mask = ::umask(0);
            ::umask(mask);
            EXPECT_EQ(modeOf(dat) & 07777, 0666u & ~mask);
            EXPECT_EQ(read(aim), QByteArray("private"));
        } else {
            EXPECT_TRUE(S_ISLNK(modeOf(dat)));
            EXPECT_TRUE(read(aim).startsWith("[Header]")) << read(aim).left(40).toStdString();
            EXPECT_EQ(modeOf(aim) & 07777, 0600u);
        }
        QFile::remove(dat);
    }
}

// The conversion's hidden file removed by another program before it takes its name: the
// operator is told that, and the earlier output stays.
TEST_F(ConversionTest, AHiddenFileRemovedMeanwhileIsToldAsSuch)
{
    const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
    const QString raw = writeLongRaw();
    const QString dat = path(QStringLiteral("long.dat"));
    write(QStringLiteral("long.dat"), "old output");
    SetTakingNameHook([&] {
        for (const QString& name : QDir(dir_.path()).entryList({QStringLiteral(".long.dat.*.part")}, QDir::Files | QDir::Hidden))
            QFile::remove(path(name));
    });
    const ConversionResult r = ConvertRawToDat(raw, dat, load(cal));
    SetTakingNameHook({});
    EXPECT_EQ(r.status, ConversionStatus::Failed);
    const std::string told = ui_.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_NE(told.find("was removed by another program"), std::string::npos) << told;
    EXPECT_EQ(read(dat), QByteArray("old output"));
}

// The same swap at the last moment, as the output takes its name: the conversion fails and the
// earlier output stays, with its mode; what was planted stays for its owner. Where names cannot
// be exchanged, the earlier output is set aside first, and the swap comes as the output takes
// its name after that.
TEST_F(ConversionTest, AnOutputSwappedAsItTakesItsNameLeavesTheEarlierFile)
{
    struct ExchangeAgain {
        ~ExchangeAgain() { SetNamesExchangeRefused(false); }
    } exchangeAgain;
    for (const bool exchangeRefused : {false, true}) {
        SCOPED_TRACE(exchangeRefused ? "names cannot be exchanged" : "names are exchanged");
        SetNamesExchangeRefused(exchangeRefused);
        const QString cal = writeText(QStringLiteral("r2.cal"), kBrillon2Cal);
        const QString raw = writeLongRaw();
        const QString dat = path(QStringLiteral("long.dat"));
        QTemporaryDir elsewhere;
        const QString aim = elsewhere.filePath(QStringLiteral("own.txt"));
        static const QRegularExpression hidden(QStringLiteral("^\\.long\\.dat\\.[0-9a-f]{8}\\.part$"));
        for (const test::Planting& p : test::plantings(aim)) {
            SCOPED_TRACE(p.what);
            ui_.clear();
            write(QStringLiteral("long.dat"), "old output");
            ASSERT_EQ(::chmod(QFile::encodeName(dat).constData(), 0664), 0);
            test::HiddenFileSwap swap{dir_.path(), hidden, &p, aim, {}, {}};
            int taking = 0;
            SetTakingNameHook([&] {
                if (++taking == (exchangeRefused ? 2 : 1))
                    swap();
            });
            ConversionResult r;
            EXPECT_TRUE(test::returnsWithoutBlockingOn(swap.planted, [&] { r = ConvertRawToDat(raw, dat, load(cal)); }, 60000));
            SetTakingNameHook({});
            ASSERT_FALSE(swap.planted.isEmpty());
            EXPECT_EQ(r.status, ConversionStatus::Failed);
            EXPECT_EQ(ui_.errors().join(QLatin1Char('|')).toStdString(),
                      (QStringLiteral("Error writing ") + dat + QStringLiteral(": ") + QFileInfo(swap.planted).fileName()
                       + QStringLiteral(" was replaced by another file while the conversion ran; the file was not written."))
                          .toStdString());
            EXPECT_EQ(test::fileState(aim), swap.aimBefore);
            EXPECT_TRUE(S_ISREG(modeOf(dat)));
            if (S_ISREG(modeOf(dat))) {
                EXPECT_EQ(read(dat), QByteArray("old output"));
            }
            EXPECT_EQ(modeOf(dat) & 07777, 0664u);
            EXPECT_NE(modeOf(swap.planted), mode_t(0));
            QFile::remove(swap.planted);
            EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{QStringLiteral("long.dat"), QStringLiteral("long.raw"), QStringLiteral("r2.cal")}));
            QFile::remove(dat);
        }
    }
}

} // namespace raw_conversion_test
