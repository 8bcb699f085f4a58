/*
 * Checks, character by character, the text that the data file writers put out: numbers, the
 * creation date, raw and .dat headers, data records, and the headings and lines of raw counts.
 * Most tests build a calibration, a sample or a packet in memory, have a writer fill a std::string
 * and compare it with the expected text, CRLF line ends included. What a writer puts out also
 * depends on shared state: SigmaParams, BbPrefs, the settings store and the default locale. The
 * tests change these directly, so they rely on FormatsTest to start from known values and put them
 * back. Strings are cleared between calls so that a comparison sees the output of one call alone.
 */
#include "datafiles/DataFileFormats.h"

#include "RoundParams.h"
#include "TempSettings.h"
#include "calibration/ProcessingParams.h"
#include "calibration/CalibrationData.h"
#include "foundation/Settings.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace qm;

namespace data_file_formats_test {

// Processing parameters with round numbers, restored after each test.
class FormatsTest : public ::testing::Test {
protected:
    // The default locale belongs to the whole process. Two tests switch it to German, and without
    // this reset later tests would run with a decimal comma.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Builds a calibration without reading a file: channel i gets names[i], so the order of the
    // list is the order the header writes its channels in. The expected headers repeat the serial
    // and config set here. The source file name is left unset, which makes CalSource fall back to
    // the name of the instrument type.
    static CalibrationDataClass calibration(InstrumentType type, const QStringList& names)
    {
        CalibrationDataClass cal;
        cal.DeviceType = type;
        cal.SerialNum = QStringLiteral("XX-0001");
        cal.ConfigNum = QStringLiteral("cfg 3");
        for (int i = 0; i < names.size(); ++i)
            cal.setName(i, names[i]);
        return cal;
    }

    // The moment is fixed so that the text is the same on every run. The length is passed on
    // explicitly, so a stray zero byte in the output would stay in the compared text instead of
    // cutting it short.
    static QString datHeader(const CalibrationDataClass& cal, const QString& source = QStringLiteral("C:\\d\\a.raw"))
    {
        std::string out;
        WriteDatHeader(out, cal, source, QDateTime(QDate(2007, 3, 14), QTime(9, 5, 31)));
        return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
    }

    // The header from "FileType=" on (the lines before it hold the date and the version).
    static QString datHeaderTail(const CalibrationDataClass& cal, const QString& source = QStringLiteral("C:\\d\\a.raw"))
    {
        const QString all = datHeader(cal, source);
        return all.mid(all.indexOf(QStringLiteral("FileType=")));
    }

    // Members are constructed in this order and destroyed in reverse, so params_ is set up and
    // undone while the temporary settings are still there.
    test::TempSettings settings_;
    test::RoundProcessingParams params_;
};

// One number and the text expected for it; single chooses between the single-precision and the
// double-precision writer.
struct NumberCase {
    double value;
    bool single;
    const char* text;
};

// Singles keep at most seven significant digits and doubles fifteen: 1.2345678e-5 becomes
// 1.234568E-05, and 39857.98020833333 loses its last digit. A fraction has no zero before the
// period, and negative zero loses its sign. 1234567 stays plain while 1.0e7, one digit longer,
// takes the exponent form. Whatever has no valid value ends as 1E+308 without a sign, even -1E+308
// and 3.5e38, which is just above the largest float.
TEST_F(FormatsTest, WrittenNumbersUseThePeriodAndTheFileNumberForm)
{
    const double inf = std::numeric_limits<double>::infinity();
    const NumberCase cases[] = {
        {0.5, true, ".5"},
        {-0.25, true, "-.25"},
        {0.0, true, "0"},
        {-0.0, true, "0"},
        {12.0, true, "12"},
        {20.1, true, "20.1"},
        {1234567.0, true, "1234567"},
        {0.004, true, ".004"},
        {1.2345678e-5, true, "1.234568E-05"},
        {1.0e7, true, "1E+07"},
        {2.7725887222397811, true, "2.772589"},
        {-3.06, true, "-3.06"},
        {39857.98020833333, false, "39857.9802083333"},
        {0.1, false, ".1"},
        {1234567890.0, false, "1234567890"},
        {1.5e20, false, "1.5E+20"},
        {0.00001, false, "1E-05"},
        // The marker of a value that could not be computed, and values no single can hold.
        {1E+308, true, "1E+308"},
        {-1E+308, true, "1E+308"},
        {3.5e38, true, "1E+308"},
        {inf, true, "1E+308"},
        {std::nan(""), true, "1E+308"},
        {1E+308, false, "1E+308"},
        {inf, false, "1E+308"},
        {std::nan(""), false, "1E+308"},
    };
    // German writes a decimal comma, so a formatter that followed the default locale would give
    // ",5" for the first case and fail.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const NumberCase& c : cases) {
        const std::string text = c.single ? WrittenSingleText(c.value) : WrittenDoubleText(c.value);
        EXPECT_EQ(text, c.text) << c.value << (c.single ? " single" : " double");
    }
}

TEST_F(FormatsTest, CreationDateIsMonthDayTwoDigitYearAnd24HourTime)
{
    // The separator varies with the locale of the machine, so the expected texts are put together
    // with it rather than spelled out.
    const QChar sep = LocaleDateSeparator();
    EXPECT_TRUE(sep == QLatin1Char('/') || sep == QLatin1Char('.') || sep == QLatin1Char('-'));
    const QString expected = QStringLiteral("03") + sep + QStringLiteral("14") + sep + QStringLiteral("07 21:05:31");
    EXPECT_EQ(CreationDateText(QDateTime(QDate(2007, 3, 14), QTime(21, 5, 31))), expected);
    // 2 January tells month and day apart, and nine seconds past midnight shows that hours,
    // minutes and seconds are padded with zeros.
    const QString early = QStringLiteral("01") + sep + QStringLiteral("02") + sep + QStringLiteral("10 00:00:09");
    EXPECT_EQ(CreationDateText(QDateTime(QDate(2010, 1, 2), QTime(0, 0, 9))), early);
}

TEST_F(FormatsTest, RawHeaderLinesInOrder)
{
    RawHeaderInfo info;
    info.fileKind = QStringLiteral("rmu");
    info.instType = TypeBrillon4;
    info.dataSource = QStringLiteral("R4-0012");
    info.serial = QStringLiteral("R4-0012");
    info.config = QStringLiteral("7");
    std::string out;
    const QDateTime when(QDate(2007, 3, 14), QTime(9, 5, 31));
    WriteRawHeader(out, info, when);
    // The date text has a test of its own; here it is only inserted, so that the line order can be
    // compared as one string.
    const QString date = CreationDateText(when);
    EXPECT_EQ(QString::fromLatin1(out.c_str()),
              QStringLiteral("[Header]\r\nQuillmarkVersion=2.82\r\nCreationDate=") + date
                  + QStringLiteral("\r\nFileType=rmu\r\nDeviceType=Brillon-4\r\nDataSource=R4-0012\r\n"
                                   "CalSource=Brillon-4\r\nSerial=R4-0012\r\nConfig=7\r\n[EndHeader]\r\n"));

    // A user header goes first; a calibration file replaces the type name as the source.
    SaveSetting(QStringLiteral("App"), QStringLiteral("UserHeader"), QStringLiteral("Cruise 12, station 4"));
    info.calSourceFile = QStringLiteral("C:\\cal\\r4.cal");
    // A number that is no known instrument type: DeviceType must then read "unknown".
    info.instType = 42;
    out.clear();
    WriteRawHeader(out, info, when);
    const QString text = QString::fromLatin1(out.c_str());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[UserHeader]\r\nCruise 12, station 4\r\n[Header]\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nDeviceType=unknown\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nCalSource=C:\\cal\\r4.cal\r\n")));
}

TEST_F(FormatsTest, BrillonHeaderWithSigmaAndBbSections)
{
    CalibrationDataClass cal = calibration(TypeBrillon2, {"bb(470)", "bb(700)", "fl(695)"});
    // The header repeats this name as its CalSource line.
    cal.setSourceFileName(QStringLiteral("C:\\cal\\r2.cal"));
    // The header's numbers do not follow a locale with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The column headings go by group, not by channel: the three plain names first, then the same
    // three with "uncorr". The data lines follow the same order, so the two must change together.
    EXPECT_EQ(datHeaderTail(cal),
              QStringLiteral("FileType=dat\r\nDeviceType=Brillon-2\r\nDataSource=C:\\d\\a.raw\r\n"
                             "CalSource=C:\\cal\\r2.cal\r\nSerial=XX-0001\r\nConfig=cfg 3\r\n"
                             "[SigmaParams]\r\nad400=.01\r\naStarValue=.05\r\nawFile=Quillmark.exe\r\n"
                             "bbTildeValue=.015\r\nC=.1\r\ngammad=.011\r\ngammay=.014\r\n"
                             "ExponentialFit=False\r\n"
                             "[bbParams]\r\nPureWaterModel=\r\nbb0=0\r\nbeta0=0\r\nlambda0=525\r\ngammaLambda=1\r\n"
                             "chi=1.1\r\n"
                             "[Channels]\r\n\"bb(470)\"\r\n\"bb(700)\"\r\n\"fl(695)\"\r\n"
                             "[ColumnHeadings]\r\n"
                             "Time,Depth,bb(470),bb(700),fl(695),bb(470)uncorr,bb(700)uncorr,fl(695)uncorr\r\n"
                             "[Data]\r\n"));
    // The tail compared above starts at FileType, so the lines before it are checked here.
    const QString all = datHeader(cal);
    EXPECT_TRUE(all.startsWith(QStringLiteral("[Header]\r\nQuillmarkVersion=2.82\r\nCreationDate=")));
}

TEST_F(FormatsTest, SigmaSectionFilesModelsAndChi)
{
    CalibrationDataClass cal = calibration(TypeBrillon2, {"a", "b", "c"});
    // A nonzero exponent on a single channel is enough to turn ExponentialFit to True.
    cal.setSigmaExp(0, 0.5);
    // A parameter taken from a file changes its key as well as its value: aStarValue=.05 becomes
    // aStarFile= with the path, and bbTildeValue becomes bbTildeFile.
    SigmaParams.aStar = ValueOrFile{kValueFromFile, QStringLiteral("C:\\q\\aStar.csv")};
    SigmaParams.bTilde = ValueOrFile{kValueFromFile, QStringLiteral("C:\\q\\bt.csv")};
    BbPrefs.NoPure = false;
    BbPrefs.CustomPure = true;
    BbPrefs.OrvikRecommended = true;
    BbPrefs.useCalFileChi = true;
    // With an empty source, DataSource falls back to the type name, as CalSource does here.
    const QString h = datHeader(cal, QString());
    EXPECT_TRUE(h.contains(QStringLiteral("\r\nDataSource=Brillon-2\r\nCalSource=Brillon-2\r\n")));
    EXPECT_TRUE(h.contains(QStringLiteral("\r\naStarFile=C:\\q\\aStar.csv\r\nawFile=Quillmark.exe\r\n"
                                          "bbTildeFile=C:\\q\\bt.csv\r\n")));
    EXPECT_TRUE(h.contains(QStringLiteral("\r\nExponentialFit=True\r\n")));
    EXPECT_TRUE(h.contains(QStringLiteral("\r\nPureWaterModel=OrvikRecommended\r\n")));
    EXPECT_TRUE(h.contains(QStringLiteral("\r\nchi=FromCalFile\r\n")));
    // The flags set earlier stay on, so these steps test precedence: MorelSalt wins over
    // OrvikRecommended, and MorelFresh wins over both.
    BbPrefs.MorelSalt = true;
    EXPECT_TRUE(datHeader(cal).contains(QStringLiteral("\r\nPureWaterModel=MorelSalt\r\n")));
    BbPrefs.MorelFresh = true;
    EXPECT_TRUE(datHeader(cal).contains(QStringLiteral("\r\nPureWaterModel=MorelFresh\r\n")));
}

TEST_F(FormatsTest, CombinedInstrumentHeaders)
{
    CalibrationDataClass osprey = calibration(TypeOsprey, {"bb(470)", "c(660)", "k(660)"});
    // This flag chooses the form of the Osprey sigma section: the long one beginning with ad400,
    // as a Brillon has, or a short one holding only p and ExponentialFit.
    SigmaParams.cUseBR = true;
    EXPECT_TRUE(datHeader(osprey).contains(QStringLiteral("\r\n[SigmaParams]\r\nad400=.01\r\naStarValue=.05\r\n")));
    SigmaParams.cUseBR = false;
    // For an Osprey the beta headings stand on a second line below the column headings. The k(660)
    // channel appears neither under [Channels] nor among the columns.
    BbPrefs.IncludeBetaInDatFiles = true;
    EXPECT_EQ(datHeaderTail(osprey).section(QStringLiteral("Config=cfg 3\r\n"), 1),
              QStringLiteral("[SigmaParams]\r\np=.6\r\nExponentialFit=False\r\n"
                             "[bbParams]\r\nPureWaterModel=\r\nbb0=0\r\nbeta0=0\r\nlambda0=525\r\ngammaLambda=1\r\n"
                             "chi=1.1\r\n[Channels]\r\n\"bb(470)\"\r\n\"c(660)\"\r\n"
                             "[ColumnHeadings]\r\nTime,Depth,bb(470),bb(470)u,c(660)\r\n,betabb(470),betabb(470)u,\r\n"
                             "[Data]\r\n"));
    // Without beta the second heading line is still written, but empty, so the number of lines
    // before [Data] stays the same.
    BbPrefs.IncludeBetaInDatFiles = false;
    EXPECT_TRUE(datHeader(osprey).endsWith(
        QStringLiteral("[ColumnHeadings]\r\nTime,Depth,bb(470),bb(470)u,c(660)\r\n\r\n[Data]\r\n")));

    // A Merlin has no sigma section, so ExponentialFit follows Config directly. Its columns put k
    // before a, although the channels are listed with a before k.
    CalibrationDataClass merlin = calibration(TypeMerlin, {"bb(470)", "a(660)", "k(660)"});
    const QString m = datHeader(merlin);
    EXPECT_FALSE(m.contains(QStringLiteral("[SigmaParams]")));
    EXPECT_TRUE(m.contains(QStringLiteral("\r\nConfig=cfg 3\r\nExponentialFit=False\r\n[bbParams]\r\n")));
    EXPECT_TRUE(m.endsWith(QStringLiteral("[Channels]\r\n\"bb(470)\"\r\n\"a(660)\"\r\n\"k(660)\"\r\n"
                                          "[ColumnHeadings]\r\nTime,Depth,bb(470),bb(470)u,k(660),a(660)\r\n[Data]\r\n")));
    // Unlike the Osprey, the Merlin carries its beta headings on the same line, ending in a comma.
    BbPrefs.IncludeBetaInDatFiles = true;
    EXPECT_TRUE(datHeader(merlin).endsWith(
        QStringLiteral("Time,Depth,bb(470),bb(470)u,k(660),a(660),betabb(470),betabb(470)u,\r\n[Data]\r\n")));

    // The two named channels show that a Raptor lists none: [Channels] stays empty and the columns
    // are Time and Depth alone.
    CalibrationDataClass raptor = calibration(TypeRaptor, {"x", "y"});
    const QString r = datHeader(raptor);
    EXPECT_TRUE(r.contains(QStringLiteral("[bbParams]")));
    EXPECT_FALSE(r.contains(QStringLiteral("[SigmaParams]")));
    EXPECT_TRUE(r.endsWith(QStringLiteral("[Channels]\r\n[ColumnHeadings]\r\nTime,Depth\r\n[Data]\r\n")));
}

// A Harrier adds an IntT column after its channels and leaves an empty line before [Data].
TEST_F(FormatsTest, HarrierHeaderHasNoParameterSections)
{
    CalibrationDataClass cal = calibration(TypeHarrier2, {"c(530)", "c(650)"});
    EXPECT_EQ(datHeaderTail(cal).section(QStringLiteral("Config=cfg 3\r\n"), 1),
              QStringLiteral("ExponentialFit=False\r\n[Channels]\r\n\"c(530)\"\r\n\"c(650)\"\r\n"
                             "[ColumnHeadings]\r\nTime,Depth,c(530),c(650),IntT\r\n\r\n[Data]\r\n"));
}

// Four channels in four groups: values, uncorrected values, beta and uncorrected beta, sixteen
// columns after Time and Depth.
TEST_F(FormatsTest, BrillonHeadingsWithBeta)
{
    CalibrationDataClass cal = calibration(TypeBrillon4, {"b1", "b2", "b3", "b4"});
    BbPrefs.IncludeBetaInDatFiles = true;
    EXPECT_TRUE(datHeader(cal).endsWith(QStringLiteral(
        "Time,Depth,b1,b2,b3,b4,b1uncorr,b2uncorr,b3uncorr,b4uncorr,betab1,betab2,betab3,betab4,"
        "betab1uncorr,betab2uncorr,betab3uncorr,betab4uncorr\r\n[Data]\r\n")));
}

TEST_F(FormatsTest, DataLinesPerFamily)
{
    // Value-initialized, so that a field not set below is written as 0 and not as a leftover.
    CalibratedSample s{};
    s.SampleTime = 39857.5;
    s.Depth = 12.25f;
    // The values rise with the channel and uncorrected ones are double: the third channel has bb
    // .003, bbUncorr .006, beta .0003 and betaUncorr .0006. The sample has its channels filled
    // whatever the type; the writer takes as many as the family needs, three for a Brillon-2.
    for (int i = 0; i < kSampleChannels; ++i) {
        s.bb[static_cast<size_t>(i)] = (i + 1) * 0.001;
        s.bbUncorr[static_cast<size_t>(i)] = (i + 1) * 0.002;
        s.beta[static_cast<size_t>(i)] = (i + 1) * 0.0001;
        s.betaUncorr[static_cast<size_t>(i)] = (i + 1) * 0.0002;
    }
    // These values are exact in binary, so their texts are short and owe nothing to rounding.
    s.K = 0.75f;
    s.aCorrected = 0.5f;
    s.Atten[0] = 1.5f;
    s.Atten[1] = 2.5f;
    s.Temperature = 21.5f;
    std::string out;
    WriteDatRecord(out, s, TypeBrillon2);
    EXPECT_EQ(out, "39857.5,12.25,.001,.002,.003,.002,.004,.006,\r\n");
    out.clear();
    WriteDatRecord(out, s, TypeMerlin);
    EXPECT_EQ(out, "39857.5,12.25,.001,.002,.75,.5\r\n");
    out.clear();
    WriteDatRecord(out, s, TypeOsprey);
    EXPECT_EQ(out, "39857.5,12.25,.001,.002,1.5\r\n");
    out.clear();
    WriteDatRecord(out, s, TypeHarrier2);
    EXPECT_EQ(out, "39857.5,12.25,1.5,2.5,21.5\r\n");
    out.clear();
    WriteDatRecord(out, s, TypeRaptor);
    EXPECT_EQ(out, "39857.5,12.25\r\n");

    // Beta values go to the end of a line, after K and absorption for a Merlin and after the
    // attenuation for an Osprey. The Brillon line keeps its closing comma; the other two have
    // none.
    BbPrefs.IncludeBetaInDatFiles = true;
    out.clear();
    WriteDatRecord(out, s, TypeBrillon2);
    EXPECT_EQ(out, "39857.5,12.25,.001,.002,.003,.002,.004,.006,.0001,.0002,.0003,.0002,.0004,.0006,\r\n");
    out.clear();
    WriteDatRecord(out, s, TypeMerlin);
    EXPECT_EQ(out, "39857.5,12.25,.001,.002,.75,.5,.0001,.0002\r\n");
    out.clear();
    WriteDatRecord(out, s, TypeOsprey);
    EXPECT_EQ(out, "39857.5,12.25,.001,.002,1.5,.0001,.0002\r\n");
}

TEST_F(FormatsTest, UncomputableValuesAreWrittenAsTheFailureText)
{
    CalibratedSample s{};
    s.SampleTime = 1.0;
    s.bb[0] = kNoValue;
    s.bbUncorr[0] = std::numeric_limits<double>::infinity();
    s.bb[1] = 5e38; // beyond single precision
    std::string out;
    WriteDatRecord(out, s, TypeBrillon2);
    // Read from the left: time 1, depth 0, then bb as marker, marker, 0, and bbUncorr as marker,
    // 0, 0. A bad value keeps its column, so those after it do not shift.
    EXPECT_EQ(out, "1,0,1E+308,1E+308,0,1E+308,0,0,\r\n");
}

TEST_F(FormatsTest, RawCountHeadings)
{
    // hk asks for the housekeeping columns as well. In the Brillon layout they are not simply
    // added at the end: three follow each Snorm, the backgrounds follow the gains, and the
    // supplies stand before Error.
    struct Case {
        InstrumentType type;
        bool hk;
        const char* text;
    } cases[] = {
        {TypeBrillon2, false, "Time,Pressure,Snorm1,Snorm2,Snorm3,Gain1,Gain2,Gain3,Temp,Error\r\n"},
        {TypeBrillon2, true,
         "Time,Pressure,Snorm1,SigOff1,Ref1,RefOff1,Snorm2,SigOff2,Ref2,RefOff2,Snorm3,SigOff3,Ref3,RefOff3,"
         "Gain1,Gain2,Gain3,Bgnd1,Bgnd2,Bgnd3,Temp,VSupA,VSubB,VBack,VAux,Error\r\n"},
        {TypeMerlin, false, "Time,Beta,Gain,Trans,Pressure,Temp\r\n"},
        {TypeRaptor, true, "Time,Beta,Gain,Trans,Pressure,Temp,Voltage,LEDDrive,BBgnd,TBgnd,Temp2,Temp3\r\n"},
        {TypeHarrier2, true, "Time,\r\n"},
        {TypeUnknown, false, "Time,\r\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        WriteCsvHeadings(out, c.type, c.hk);
        EXPECT_EQ(out, c.text) << c.type << " " << c.hk;
    }
    // A Brillon-6 has eight channels, not six, in its raw counts.
    std::string six;
    WriteCsvHeadings(six, TypeBrillon6, false);
    EXPECT_EQ(six, "Time,Pressure,Snorm1,Snorm2,Snorm3,Snorm4,Snorm5,Snorm6,Snorm7,Snorm8,"
                   "Gain1,Gain2,Gain3,Gain4,Gain5,Gain6,Gain7,Gain8,Temp,Error\r\n");
}

// Packets composed by hand: fields as the layouts place them, checksums summed by hand.
// *D: seconds 1234567890, Snorm 1000 / 2500 / 300, gain codes 1 / 2 / 1, pressure 1000,
// temperature code 0x96 (20 degrees), error 0.
const char* kD1 = "*D499602D203E809C4012C000000000000000000001210000003E8960081";
// The same packet with a wrong checksum.
const char* kDBad = "*D499602D203E809C4012C000000000000000000001210000003E8960080";
// *H: channel words (5, 600, 7, -2), (8, 900, 10, 3), (1, 2, 3, 4); Hk 120, 100, 10, -1.
const char* kH = "*H499602C8000502580007FE00080384000A03000100020003040000000000000000000000000000"
                 "00000000000000000000000000000000000000000078640AFFFFDE";
// *A: seconds 900000000, hundredths 50, beta counts 1000, gain 1, transmission 10000,
// pressure 1000, temperature code 300 (20 degrees).
const char* kA = "*A35A4E9003203E8100271003E812C22";
// *I: voltage 12.3, LED drive 256 counts, codes 5 and 6, temperatures 0x3000 and 0x4000 counts.
const char* kI = "*I7B0100050630004000D5";

TEST_F(FormatsTest, RawCountLinesOfBackscatteringPackets)
{
    // The state lives on from call to call: what a housekeeping packet brings is kept here until a
    // data packet writes its line.
    ConversionSample state{};
    std::string out;
    EXPECT_TRUE(WriteCsvRecord(out, kD1, TypeBrillon2, false, state));
    EXPECT_EQ(out, "1234567890,1000,1000,2500,300,1,2,1,20,0\r\n");

    out.clear();
    // A packet whose checksum is wrong, a line of plain text and an empty line are all refused,
    // and none may leave part of a line in the output.
    EXPECT_FALSE(WriteCsvRecord(out, kDBad, TypeBrillon2, false, state));
    EXPECT_FALSE(WriteCsvRecord(out, "Sampling started", TypeBrillon2, false, state));
    EXPECT_FALSE(WriteCsvRecord(out, "", TypeBrillon2, false, state));
    EXPECT_EQ(out, "");

    // The housekeeping packet fills the columns of the data packets that follow it.
    EXPECT_TRUE(WriteCsvRecord(out, kH, TypeBrillon2, true, state));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(WriteCsvRecord(out, kD1, TypeBrillon2, true, state));
    // From channel words (5, 600, 7, -2) the first three follow Snorm 1000, and -2 goes to the
    // first background column, after the gains 1,2,1. The words 120, 100, 10, -1 come after the
    // temperature 20 and before the closing error 0.
    EXPECT_EQ(out, "1234567890,1000,1000,5,600,7,2500,8,900,10,300,1,2,3,1,2,1,-2,3,4,20,120,100,10,-1,0\r\n");
}

TEST_F(FormatsTest, RawCountLinesOfCombinedInstruments)
{
    ConversionSample state{};
    std::string out;
    EXPECT_FALSE(WriteCsvRecord(out, kI, TypeMerlin, true, state)); // decoded, but writes nothing
    EXPECT_EQ(out, "");
    EXPECT_TRUE(WriteCsvRecord(out, kA, TypeMerlin, true, state));
    EXPECT_EQ(out, "900000000.5,1000,1,10000,1000,20,12.3,.98,5,6,-3.06,12.59\r\n");
    out.clear();
    // The state still holds the housekeeping values, but without hk the line stops at the
    // temperature.
    EXPECT_TRUE(WriteCsvRecord(out, kA, TypeMerlin, false, state));
    EXPECT_EQ(out, "900000000.5,1000,1,10000,1000,20\r\n");

    // Numeric lines update the record for the combined family only, and write nothing.
    out.clear();
    EXPECT_TRUE(WriteCsvRecord(out, "1234.56,10,1,20,30,40", TypeOsprey, false, state));
    EXPECT_EQ(state.raw.TypeCode, TypeOsprey);
    EXPECT_FALSE(WriteCsvRecord(out, "1234.56,10,1,20,30,40", TypeBrillon6, false, state));
    EXPECT_EQ(out, "");
}

// Holds the quick formatter to the exact one, character for character, so any change to the
// shortcut has to pass here.
TEST(WrittenSingles, ShortcutAgreesWithTheGeneralFormatter)
{
    // Every power-of-two decade, the ties and near-ties around them, and a spread of values.
    std::vector<float> values;
    // From the smallest subnormal float, 2^-149, to the largest power of two a float holds. The
    // neighbour of 2^-149 towards zero is zero itself, so that is covered too.
    for (int e = -149; e <= 127; ++e) {
        const float p = std::ldexp(1.0f, e);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0f));
        values.push_back(std::nextafter(p, 1e38f));
    }
    for (double d = 1e-30; d < 1e30; d *= 10) {
        // Most factors lie where rounding to seven digits is delicate: 9.9999995 may carry into
        // the next decade, and 4.4999995 lies between 4.499999 and 4.5. At d near 1e6, 8.388608
        // gives 2^23, from where on floats have no fraction.
        for (const double m : {1.0, 9.9999995, 9.999999, 1.0000005, 2.5, 4.4999995, 1234567.5e-6, 8.388608})
            values.push_back(static_cast<float>(d * m));
    }
    // A fixed seed, and unsigned arithmetic that wraps by definition, give the same values on
    // every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        float f;
        // Copying the bits spreads the values over all exponents and both signs, which picking
        // numbers from a range would not. Patterns that are infinity or NaN are left out.
        std::memcpy(&f, &state, sizeof f);
        if (std::isfinite(f))
            values.push_back(f);
    }
    // 1234567.5 and 2345678.5 are exact floats halfway between two seven-digit numbers, one after
    // an odd digit and one after an even, where rounding rules part. 9999999 and 1.0e7 stand on
    // either side of the change to the exponent form.
    for (const float f : {0.004f, 1234567.5f, 2345678.5f, 0.5f, 8.5e-7f, 3.4028235e38f, 1.0e7f, 9999999.0f})
        values.push_back(f);
    int mismatches = 0;
    for (const float f : values) {
        std::string fast;
        std::string exact;
        AppendWrittenSingle(fast, f);
        AppendWrittenSingleExact(exact, f);
        // The count goes up only on a mismatch, and only the first nine are printed, so a broken
        // shortcut does not flood the log; the total below still fails the test.
        if (fast != exact && ++mismatches < 10)
            ADD_FAILURE() << f << ": " << fast << " vs " << exact;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(WrittenSingles, ReadBackGivesTheSingleValue)
{
    // What a loader reads back from a data line is the single-precision value written.
    for (const double v : {0.0066, -12.34567, 39857.98, 1.5e-9, 2.5e30, 0.1, 123.0}) {
        // These values have at most seven significant digits, so the text holds them whole. A
        // float that needs more digits would not always come back the same.
        const std::string text = WrittenSingleText(v);
        EXPECT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), static_cast<float>(v)) << text;
    }
    // The marker must read back as exactly kNoValue, so that a comparison for equality still finds
    // it.
    EXPECT_EQ(std::strtod(WrittenSingleText(kNoValue).c_str(), nullptr), kNoValue);
    // Doubles are cut to fifteen digits, so the number read back is the shortened one, not the one
    // given.
    EXPECT_EQ(std::strtod(WrittenDoubleText(39857.98020833333).c_str(), nullptr), 39857.9802083333);
}

} // namespace data_file_formats_test
