// The 128-byte calibration image of the combined instruments: byte-for-byte vectors, reading,
// writing what was read, refused values, and the type probe of calibration files.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/CalibrationImage.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/ScriptedInteraction.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace qm;

namespace calibration_image_test {

// Uses UTC so that the expected second counts do not depend on the time zone of the machine.
QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Takes ints because a byte such as 0xF0 in a braced list of char would be a narrowing error where
// char is signed.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A Merlin calibration and its image, worked out by hand field by field.
CalibrationDataClass merlinCal()
{
    // No gain is set here, although the image holds gains 1 to 10000. Those come from the class
    // itself, so a change of its starting values would break the vector.
    CalibrationDataClass cal;
    cal.DeviceType = 3;
    cal.SerialNum = QStringLiteral("MR040407");
    cal.MaxDepth = 200;
    cal.Label = QStringLiteral("ab");
    cal.CalTime = at(2009, 2, 3, 12, 34, 56);
    cal.ConfigNum = QStringLiteral("300");
    cal.DepthCal = 1;
    cal.DepthOff = -3;
    cal.setKDepthCoeff(0, 0, 0.05f);
    cal.setKDepthThresh(0, 0, 40000);
    cal.setKDepthCoeff(0, 1, -0.01f);
    cal.setLambda(0, 470);
    cal.setBDeltaLambda(0, 10);
    cal.setDarkOffset(0, 1, -5);
    cal.setDarkOffset(0, 2, 3);
    cal.setDarkOffset(0, 3, -1);
    cal.setDarkOffset(0, 4, 300);
    cal.setMu(0, 0, 0.002);
    cal.setBeta2bb(0, 1.1);
    cal.setBTempCoeff(0, 0.001);
    cal.bCalTemp = 20;
    cal.setKLambda(0, 660);
    cal.setKDeltaLambda(0, 20);
    cal.setTrNought(0, 0x123456);
    cal.setTrPure(0, 0x0789AB);
    cal.setKCalTemp(0, 21);
    cal.setKPath(0, 0.25f);
    cal.setKChi(0, 1, 1.5f);
    cal.setKChi(0, 2, -2.0f);
    cal.setMuRho(0, 0.5);
    cal.setBetaPure(0, 0.00123f);
    cal.setKTempCoeff(0, 0, 1.0f);
    cal.setKTempCoeff(0, 1, 0.5f);
    cal.setKTempCoeff(0, 5, -1.0f);
    return cal;
}

QByteArray merlinImage()
{
    QByteArray b;
    // The high four bits of byte 0 are the type code, 0xA for a Merlin, and the low four extend
    // the unit number in byte 1. Byte 2 counts steps of 20, so 200 gives 10. Byte 3 counts months
    // from December 1998: 0x40 is 64, which is five years and four months later.
    b += bytesOf({0xA0, 0x07, 0x0A, 0x40});                 // type, unit 7, depth 200/20, April 2004
    b += bytesOf({'a', 'b'}) + QByteArray(14, '\0');         // label
    b += bytesOf({0xF0, 0x93, 0xB9, 0x36});                 // 918131696 s after 1980
    // Unlike the words around it, this one has its high byte first: 0x012C is 300.
    b += bytesOf({0x01, 0x2C});                             // configuration 300
    // A decimal word, low byte first, has a 12-bit mantissa m and an exponent field e in its top
    // four bits, and stands for m * 10^(3 - e). 0x63E8 has m 1000 and e 6, which gives 1. DepthOff
    // is a plain signed word instead, 0xFFFD for -3.
    b += bytesOf({0xE8, 0x63, 0xFD, 0xFF});                 // DepthCal 1, DepthOff -3
    // Each coefficient is stored times 20000 as a signed word, 0.05 as 1000 and -0.01 as -200, and
    // is followed by its threshold, an unsigned word.
    b += bytesOf({0xE8, 0x03, 0x40, 0x9C, 0x38, 0xFF, 0, 0}); // 1000, 40000, -200, 0
    // The low ten bits hold the wavelength and the top six the band code: 0x29D6 is 10 * 1024 +
    // 470.
    b += bytesOf({0xD6, 0x29});                             // 470 nm, band code 10
    b += bytesOf({0xE8, 0x63, 0xE8, 0x53, 0xE8, 0x43, 0xE8, 0x33, 0xE8, 0x23}); // gains 1..10000
    // The first two offsets take one signed byte each, -5 and 3; those after them take a signed
    // word each.
    b += bytesOf({0xFB, 0x03, 0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x00});             // offsets
    b += bytesOf({0xD0, 0x97});                             // Mu 0.002
    b += bytesOf({0xE8, 0x63, 0x00, 0xF0, 0x00, 0xF0});     // Sigma 1, 0, 0
    b += bytesOf({0x4C, 0x64});                             // beta2bb 1.1
    // Stored in millionths as a signed word, so 0.001 becomes 1000.
    b += bytesOf({0xE8, 0x03});                             // bTempCoeff 0.001
    b += bytesOf({0xD0, 0x57});                             // bCalTemp 20
    b += bytesOf({0x94, 0x52});                             // 660 nm, band code 20
    // The two 24-bit values are interleaved. TrNought has its upper 16 bits at bytes 74 and 75 and
    // its low byte at 77; TrPure has its top byte at 76 and its lower 16 bits at 78 and 79.
    b += bytesOf({0x34, 0x12, 0x07, 0x56, 0xAB, 0x89});     // TrNought 0x123456, TrPure 0x0789AB
    b += bytesOf({0x34, 0x58, 0xC4, 0x79});                 // KCalTemp 21, KPath 0.25
    b += bytesOf({0, 0, 0, 0, 0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0}); // SigmaExp, chi 1.5, -2
    // MuRho is stored times 1000, so 0.5 becomes 500, or 0x31F4. The factor lifts it above 100,
    // the limit that sets it apart from the pure-water absorption of older images.
    b += bytesOf({0xF4, 0x31, 0xCE, 0x94});                 // MuRho 0.5, betaPure 0.00123
    b += bytesOf({0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F}) + QByteArray(12, '\0') + bytesOf({0, 0, 0x80, 0xBF});
    return b;
}

QByteArray encode(CalibrationDataClass& cal)
{
    QByteArray image;
    QString group;
    // The helper returns a value, so it has to use EXPECT: the fatal ASSERT macros need a void
    // function. On failure the group names the refused parameters.
    EXPECT_TRUE(EncodeCalibrationImage(cal, image, group)) << group.toStdString();
    return image;
}

CalibrationDataClass decode(const QByteArray& image)
{
    CalibrationDataClass cal;
    EXPECT_TRUE(ApplyCalibrationImage(image, cal));
    return cal;
}

// Works on its own copy, so the caller's bytes stay as they were. The range is not checked here:
// at plus the number of values must not pass the end of the image.
QByteArray with(QByteArray image, int at, std::initializer_list<int> values)
{
    for (int v : values)
        image[at++] = static_cast<char>(v);
    return image;
}

TEST(CalibrationImage, WritesTheWorkedVector)
{
    ASSERT_EQ(merlinImage().size(), 128);
    CalibrationDataClass cal = merlinCal();
    cal.CheckAndUpdateAll();
    const QByteArray image = encode(cal);
    ASSERT_EQ(image.size(), 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(uint8_t(image[i]), uint8_t(merlinImage()[i])) << "byte " << i;
    // The label is padded with null characters to its 16 places in the calibration too, not just
    // in the image.
    EXPECT_EQ(cal.Label, QStringLiteral("ab") + QString(14, QChar(0)));
}

TEST(CalibrationImage, ReadsTheWorkedVector)
{
    const CalibrationDataClass cal = decode(merlinImage());
    EXPECT_EQ(cal.DeviceType, 3);
    EXPECT_EQ(cal.SerialNum, QStringLiteral("MR040407"));
    EXPECT_EQ(cal.MaxDepth, 200.0f);
    EXPECT_EQ(cal.Label, QStringLiteral("ab") + QString(14, QChar(0)));
    EXPECT_EQ(cal.CalTime, at(2009, 2, 3, 12, 34, 56));
    EXPECT_EQ(cal.ConfigNum, QStringLiteral("300"));
    EXPECT_EQ(cal.DepthCal, 1.0f);
    EXPECT_EQ(cal.DepthOff, -3.0f);
    EXPECT_FLOAT_EQ(cal.KDepthCoeff(0, 0), 0.05f);
    EXPECT_EQ(cal.KDepthThresh(0, 0), 40000);
    EXPECT_FLOAT_EQ(cal.KDepthCoeff(0, 1), -0.01f);
    EXPECT_EQ(cal.lambda(0), 470);
    EXPECT_EQ(cal.bDeltaLambda(0), 10);
    const double gains[] = {1, 10, 100, 1000, 10000};
    for (int g = 1; g <= 5; ++g)
        EXPECT_DOUBLE_EQ(cal.gain(0, g), gains[g - 1]) << g;
    EXPECT_EQ(cal.DarkOffset(0, 1), -5);
    EXPECT_EQ(cal.DarkOffset(0, 2), 3);
    EXPECT_EQ(cal.DarkOffset(0, 3), -1);
    EXPECT_EQ(cal.DarkOffset(0, 4), 300);
    EXPECT_FLOAT_EQ(float(cal.Mu(0)), 0.002f);
    EXPECT_FLOAT_EQ(float(cal.beta2bb(0)), 1.1f);
    EXPECT_DOUBLE_EQ(cal.bTempCoeff(0), 0.001);
    EXPECT_EQ(cal.bCalTemp, 20.0f);
    EXPECT_EQ(cal.KLambda(0), 660);
    EXPECT_EQ(cal.KDeltaLambda(0), 20);
    EXPECT_EQ(cal.TrNought(0), 0x123456);
    EXPECT_EQ(cal.TrPure(0), 0x0789AB);
    EXPECT_EQ(cal.KCalTemp(0), 21.0f);
    EXPECT_EQ(cal.KPath(0), 0.25f);
    EXPECT_EQ(cal.KChi(0, 1), 1.5f);
    EXPECT_EQ(cal.KChi(0, 2), -2.0f);
    EXPECT_DOUBLE_EQ(cal.MuRho(0), 0.5);
    EXPECT_EQ(cal.aPure(0), 0.0f);
    EXPECT_FLOAT_EQ(cal.betaPure(0), 0.00123f);
    EXPECT_EQ(cal.KTempCoeff(0, 5), -1.0f);
    // The names are not stored as text in the image; they follow from the instrument type and the
    // wavelengths read from it.
    EXPECT_EQ(cal.name(0), QStringLiteral("bb(470)"));
    EXPECT_EQ(cal.name(1), QStringLiteral("a(660)"));
    EXPECT_EQ(cal.name(2), QStringLiteral("k(660)"));
}

TEST(CalibrationImage, WritingAReadImageGivesTheSameBytes)
{
    // The value 98 can be stored as 0x3062, which is 98 * 10^0, or as 0x43D4, which is 980 *
    // 10^-1. The writer takes the largest mantissa that fits in 12 bits, so the list needs the
    // second form for the bytes to come back unchanged.
    const QByteArray images[] = {
        merlinImage(),
        with(merlinImage(), 0, {0xC9, 0xFF}),           // Osprey, unit 2559
        with(merlinImage(), 100, {0xD4, 0x43}),         // an older image: pure-water absorption 98
        with(merlinImage(), 74, {0xFF, 0xFF, 0x00, 0xFF}), // TrNought -1
        with(merlinImage(), 3, {255}),                  // March 2020
    };
    for (const QByteArray& image : images) {
        CalibrationDataClass cal = decode(image);
        EXPECT_EQ(encode(cal).toHex().toStdString(), image.toHex().toStdString());
    }
}

TEST(CalibrationImage, SerialNumberText)
{
    // The unit is the low four bits of b0 times 256 plus b1: 0xA3 and 0x05 give 3 * 256 + 5 = 773.
    // It is printed with at least two digits, so 9 becomes 09. The b3 values 0, 12 and 13 cover
    // the turns of the year: December 1998, December 1999 and January 2000. Type code 5 gives the
    // letters XX and type 7.
    struct Case {
        int b0, b1, b3;
        const char* serial;
        int type;
    } cases[] = {
        {0xA3, 0x05, 64, "MR0404773", 3}, {0xC0, 0x09, 64, "OY040409", 4}, {0xA0, 0x07, 0, "MR981207", 3},
        {0xA0, 0x07, 12, "MR991207", 3},  {0xA0, 0x07, 13, "MR000107", 3}, {0x50, 0x07, 13, "XX000107", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageSerialText(uint8_t(c.b0), uint8_t(c.b1), uint8_t(c.b3)), QLatin1String(c.serial));
        EXPECT_EQ(ImageDeviceType(uint8_t(c.b0)), c.type);
        const CalibrationDataClass cal = decode(with(merlinImage(), 0, {c.b0, c.b1, 0x0A, c.b3}));
        EXPECT_EQ(cal.SerialNum, QLatin1String(c.serial));
        EXPECT_EQ(cal.DeviceType, c.type);
    }
}

TEST(CalibrationImage, FieldVectors)
{
    CalibrationDataClass cal = merlinCal();
    cal.SerialNum = QStringLiteral("MR0404200");
    // Offset 2 has a single signed byte, and a value outside it is clamped. The word-sized offset
    // 3 differs: 40000 there stops the writing.
    cal.setDarkOffset(0, 2, -200);
    QByteArray image = encode(cal);
    EXPECT_EQ(uint8_t(image[0]), 0xA0);
    EXPECT_EQ(uint8_t(image[1]), 200);
    EXPECT_EQ(uint8_t(image[51]), 0x80); // -200 stored as -128
    EXPECT_EQ(decode(image).SerialNum, QStringLiteral("MR0404200"));
    EXPECT_EQ(decode(image).DarkOffset(0, 2), -128);

    // Decimal words read by their unsigned exponent field.
    EXPECT_FLOAT_EQ(float(decode(with(merlinImage(), 40, {0x23, 0x31})).gain(0, 1)), 291.0f);
    EXPECT_EQ(decode(with(merlinImage(), 40, {0x00, 0xF0})).gain(0, 1), 0.0);

    // The word at 100: MuRho above 100, the pure-water absorption of older images otherwise.
    const CalibrationDataClass older = decode(with(merlinImage(), 100, {98, 0x30}));
    EXPECT_EQ(older.aPure(0), 98.0f);
    // 98 is not above 100, so the word is taken as absorption and MuRho becomes 0.98. The newer
    // word 0x33D4 is 980, which divided by 1000 gives the same 0.98, so aPure is what tells the
    // two cases apart.
    EXPECT_DOUBLE_EQ(older.MuRho(0), 0.98);
    const CalibrationDataClass newer = decode(with(merlinImage(), 100, {0xD4, 0x33}));
    EXPECT_EQ(newer.aPure(0), 0.0f);
    EXPECT_DOUBLE_EQ(newer.MuRho(0), 0.98);

    CalibrationDataClass minusOne = merlinCal();
    // -1 is stored as 0xFFFFFF and must not come back as 16777215. Byte 76 is left out of the
    // checks below because it belongs to TrPure.
    minusOne.setTrNought(0, -1);
    image = encode(minusOne);
    EXPECT_EQ(uint8_t(image[74]), 0xFF);
    EXPECT_EQ(uint8_t(image[75]), 0xFF);
    EXPECT_EQ(uint8_t(image[77]), 0xFF);
    EXPECT_EQ(decode(image).TrNought(0), -1);

    EXPECT_EQ(decode(with(merlinImage(), 0, {0xC0})).name(1).left(2), QStringLiteral("c("));
}

TEST(CalibrationImage, CalibrationWithoutDateStoresTheEpoch)
{
    CalibrationDataClass cal = merlinCal();
    // An invalid date is written as a count of 0 seconds, the start of 1980.
    cal.CalTime = QDateTime();
    const QByteArray image = encode(cal);
    EXPECT_EQ(image.mid(20, 4), QByteArray(4, '\0'));
}

// Each case pushes one field past what its place can hold. A depth of 5110 needs more than 255
// steps of 20, November 1998 lies before month 0, April 2020 would be month 256, and unit 5000
// exceeds 4095. A depth coefficient of 2.0 becomes 40000, too large for a signed word, 1100 nm
// needs more than ten bits, and a gain of 5e6 exceeds the largest decimal word, 4095 * 10^3.
TEST(CalibrationImage, ValuesThatDoNotFitStopTheWriting)
{
    struct Case {
        const char* group;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(CalibrationDataClass&);
    } cases[] = {
        {"Serial Number", [](CalibrationDataClass& c) { c.MaxDepth = 5110; }},
        {"Serial Number", [](CalibrationDataClass& c) { c.SerialNum = QStringLiteral("MR981107"); }},
        {"Serial Number", [](CalibrationDataClass& c) { c.SerialNum = QStringLiteral("MR200407"); }},
        {"Serial Number", [](CalibrationDataClass& c) { c.SerialNum = QStringLiteral("MR04045000"); }},
        {"Configuration", [](CalibrationDataClass& c) { c.ConfigNum = QStringLiteral("70000"); }},
        {"Depth Calibration", [](CalibrationDataClass& c) { c.DepthCal = -1; }},
        {"K Depth Compensation", [](CalibrationDataClass& c) { c.setKDepthCoeff(0, 0, 2.0f); }},
        {"Lambda", [](CalibrationDataClass& c) { c.setLambda(0, 1100); }},
        {"Gain", [](CalibrationDataClass& c) { c.setGain(0, 5, 5e6); }},
        {"Offset", [](CalibrationDataClass& c) { c.setDarkOffset(0, 3, 40000); }},
        {"bb temperature coefficient", [](CalibrationDataClass& c) { c.setBTempCoeff(0, 0.04); }},
        {"Attenuation Lambda", [](CalibrationDataClass& c) { c.setKDeltaLambda(0, 64); }},
        {"Purewater/air/nought Transmission", [](CalibrationDataClass& c) { c.setTrPure(0, -1); }},
        {"Purewater/air/nought Transmission", [](CalibrationDataClass& c) { c.setTrNought(0, 1 << 24); }},
    };
    for (const Case& c : cases) {
        // A fresh calibration for each case keeps one spoiled field from hiding the next.
        CalibrationDataClass cal = merlinCal();
        c.spoil(cal);
        QByteArray image;
        QString group;
        EXPECT_FALSE(EncodeCalibrationImage(cal, image, group)) << c.group;
        EXPECT_EQ(group, QLatin1String(c.group));
        EXPECT_TRUE(image.isEmpty());
    }
}

// Gives each test its own temporary folder and a scripted interface. The functions under test take
// no interface argument, so the tests read the messages back through ui.errors().
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the test body, so that messages from the code under test reach ui. If
        // the ASSERT below fails, the body does not run.
        ui.install();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Replaces what the file held and returns false on a short write. The file is closed when f
    // goes out of scope, so the code under test finds it complete.
    bool writeFile(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    ScriptedInteraction ui;
    QTemporaryDir dir;
};

TEST_F(ImageFileTest, WriteAndLoadFiles)
{
    CalibrationDataClass cal = merlinCal();
    cal.CheckAndUpdateAll();
    const QString file = path("rptemp.bin");
    ASSERT_TRUE(writeFile(file, QByteArray(300, 'z'))); // an older, longer file is replaced whole
    ASSERT_TRUE(WriteBinaryConfigFromCal(cal, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), merlinImage());

    CalibrationDataClass back;
    LoadBinaryConfigIntoCal(file, back);
    EXPECT_EQ(back.SerialNum, QStringLiteral("MR040407"));
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(ImageFileTest, FailedWriteIsReportedAndWritesNothing)
{
    CalibrationDataClass cal = merlinCal();
    // 0.04 is 40000 millionths, past the 32767 of a signed word, so the encoding fails and no file
    // may appear.
    cal.setBTempCoeff(0, 0.04);
    const QString file = path("rptemp.bin");
    EXPECT_FALSE(WriteBinaryConfigFromCal(cal, file));
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors().first(), QStringLiteral("Storing of the calibration was interrupted because of an error "
                                                  "saving the bb temperature coefficient parameter(s)."));
    EXPECT_FALSE(QFile::exists(file));
    // This calibration can be encoded; here the failure comes from a folder that does not exist.
    CalibrationDataClass fine = merlinCal();
    EXPECT_FALSE(WriteBinaryConfigFromCal(fine, path("no/folder/rptemp.bin")));
    ASSERT_EQ(ui.errors().size(), 2);
    EXPECT_TRUE(ui.errors()[1].endsWith(QLatin1Char('.'))) << ui.errors()[1].toStdString();
}

TEST_F(ImageFileTest, UnreadableOrWrongSizedImagesChangeNothing)
{
    CalibrationDataClass cal = merlinCal();
    // Serves as a snapshot: the same bytes after three failed loads show that none of them left
    // the calibration half filled.
    const QByteArray before = CalibrationFileBytes(cal);
    LoadBinaryConfigIntoCal(path("missing.bin"), cal);
    ASSERT_EQ(ui.errors().size(), 1);
    // The system's description of the error and its number.
    EXPECT_EQ(ui.errors().first(), QLatin1String("Error opening calibration file '") + path("missing.bin")
                                       + QLatin1String("': ") + QString::fromLocal8Bit(std::strerror(ENOENT))
                                       + QLatin1String(" (") + QString::number(ENOENT)
                                       + QLatin1String(").  Calibration data not valid."));

    const QString shortFile = path("short.bin");
    // One length below 128 and one above it show that the size must match exactly, not just be
    // large enough.
    ASSERT_TRUE(writeFile(shortFile, merlinImage().left(100)));
    LoadBinaryConfigIntoCal(shortFile, cal);
    const QString longFile = path("long.bin");
    ASSERT_TRUE(writeFile(longFile, merlinImage() + "x"));
    LoadBinaryConfigIntoCal(longFile, cal);
    EXPECT_EQ(ui.errors().size(), 3);
    EXPECT_EQ(CalibrationFileBytes(cal), before);
}

TEST_F(ImageFileTest, CalFileDeviceType)
{
    QString serial;
    const QString image = path("unit.cal");
    ASSERT_TRUE(writeFile(image, with(merlinImage(), 0, {0xC0, 0x09})));
    EXPECT_EQ(GetCalFileDeviceType(image, serial), 4);
    EXPECT_EQ(serial, QStringLiteral("OY040409"));
    // An image whose type code names no combined instrument is scanned as text, which holds
    // neither key: a six-channel sensor's file, with the serial its bytes give.
    const struct {
        int b0, b1, b3;
        const char* serial;
    } unknownImages[] = {
        {0x30, 0x07, 64, "XX040407"},  // unit 7, April 2004
        {0x51, 0x02, 13, "XX0001258"}, // unit 1 * 256 + 2, January 2000
    };
    // Reading such an image gives type 7, as SerialNumberText shows for code 5, but the probe
    // returns 0. One path serves both passes because writeFile replaces the content.
    for (const auto& u : unknownImages) {
        const QString unknown = path("unknown.cal");
        ASSERT_TRUE(writeFile(unknown, with(merlinImage(), 0, {u.b0, u.b1, 0x0A, u.b3})));
        EXPECT_EQ(GetCalFileDeviceType(unknown, serial), 0) << u.serial;
        EXPECT_EQ(serial, QLatin1String(u.serial));
    }

    const auto text = [&](const char* name, const QByteArray& bytes) {
        const QString p = path(name);
        EXPECT_TRUE(writeFile(p, bytes));
        return p;
    };
    // The OY of the serial wins over DeviceType=Merlin and gives 4. The next file has the keys in
    // reverse order and must give the same.
    EXPECT_EQ(GetCalFileDeviceType(text("a.cal", "[General]\r\nDeviceType=Merlin\r\nSerial=OY0404-07\r\n"), serial), 4);
    EXPECT_EQ(serial, QStringLiteral("OY0404-07"));
    EXPECT_EQ(GetCalFileDeviceType(text("b.cal", "Serial=OY0404-07\r\nDeviceType=Merlin\r\n"), serial), 4);
    // XY settles no type, so the DeviceType line decides.
    EXPECT_EQ(GetCalFileDeviceType(text("c.cal", "Serial=XY12\r\nDeviceType=Brillon-2\r\n"), serial), 2);
    EXPECT_EQ(serial, QStringLiteral("XY12"));
    EXPECT_EQ(GetCalFileDeviceType(text("d.cal", "DeviceType=Harrier 2\r\n"), serial), 8);
    EXPECT_EQ(GetCalFileDeviceType(text("e.cal", "[General]\r\nLabel=x\r\n"), serial), 0);
    // The caller's string is empty after a file without a serial, so an earlier result cannot be
    // taken for this file's.
    EXPECT_EQ(serial, QString());

    QByteArray t128 = "[General]\r\nSerial=HV0001\r\n";
    // Padded to the length of an image, so that the size alone cannot decide and the content has
    // to.
    t128 += QByteArray(128 - t128.size(), ' ');
    EXPECT_EQ(GetCalFileDeviceType(text("f.cal", t128), serial), 6); // text, though 128 bytes long
    // Text that happens to start with a byte of an image's type code is still text.
    QByteArray a128 = "\xA0[General]\r\nSerial=R20001\r\n[End]\r\n";
    // 0xA0 is the first byte of a Merlin image, yet the R2 of the serial gives type 2.
    a128 += QByteArray(128 - a128.size(), ' ');
    EXPECT_EQ(GetCalFileDeviceType(text("g.cal", a128), serial), 2);

    // A missing file gives 7, unlike the 0 of a readable file without either key, and the probe
    // shows no message for it.
    EXPECT_EQ(GetCalFileDeviceType(path("none.cal"), serial), 7);
    EXPECT_EQ(serial, QString());
    EXPECT_TRUE(ui.errors().isEmpty());
}

} // namespace calibration_image_test
