// Calibration files: the text layer, the line reader, the three written layouts byte for byte,
// writing what was read, and files that are not calibration files.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/CalibrationFileText.h"
#include "foundation/Interaction.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "support/TestData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>

using namespace qm;

namespace {

// Each entry gets its own CR LF, the last one included, so crlf({"a", "b"}) is "a\r\nb\r\n" and
// crlf({""}) is a single blank line. Pieces can therefore be joined with + without adding line
// ends between them.
QByteArray crlf(std::initializer_list<const char*> lines)
{
    QByteArray out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// The time is built in UTC so that the second counts expected below do not depend on the time zone
// of the machine that runs the tests.
QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// One heading string lives for the whole call, so a section opened by one line governs the lines
// after it. It starts empty again on the next call: a section does not carry over from one
// applyLines to another. Lines go straight to ParseLineIntoCalClass, not through the functions
// that load a file.
void applyLines(CalibrationDataClass& cal, std::initializer_list<const char*> lines)
{
    QString heading;
    for (const char* l : lines)
        ParseLineIntoCalClass(cal, QString::fromLatin1(l), heading);
}

// Opened without the Text flag, so that no platform turns "\n" into "\r\n" and the bytes on disk
// are exactly those given. A short write or a write error (-1) differs from the size and returns
// false. The QFile closes when it goes out of scope.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers should
// compare the result with content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GoogleTest builds a new fixture for each test, so the recorded messages and the temporary folder
// start fresh and the folder is removed afterwards. LastCalFile is not part of the fixture and
// keeps its value from one test to the next within a process.
class CalFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        InstallCalibrationFileAccess();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to write
        // into a folder that was not created.
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    ScriptedInteraction ui;
    QTemporaryDir dir;
};

// ---- Text layer -----------------------------------------------------------------------------

TEST(CalFileText, Windows1252BothWays)
{
    // The bytes cover the kinds of mapping: 0x80, 0x8A and 0x9F stand for characters with other
    // numbers, 0x81 has no character, and from 0xA0 upward the byte value is the character number.
    const QByteArray bytes("\x80\x81\x8A\x9F\xA0\xE9\xFF", 7);
    const QString text = DecodeWindows1252(bytes);
    ASSERT_EQ(text.size(), 7);
    EXPECT_EQ(text[0].unicode(), 0x20AC); // euro sign
    EXPECT_EQ(text[1].unicode(), 0x0081); // undefined in the code page, kept as its number
    EXPECT_EQ(text[2].unicode(), 0x0160); // S caron
    EXPECT_EQ(text[3].unicode(), 0x0178); // Y diaeresis
    EXPECT_EQ(text[4].unicode(), 0x00A0);
    EXPECT_EQ(text[5].unicode(), 0x00E9);
    EXPECT_EQ(text[6].unicode(), 0x00FF);
    // The round trip includes 0x81, so the encoder has to turn U+0081 back into its byte and not
    // into "?". In the next check the literal is split before "b" because the hex escape would
    // otherwise swallow that letter as a digit.
    EXPECT_EQ(EncodeWindows1252(text), bytes);
    // Characters outside the code page become "?", one per character.
    EXPECT_EQ(EncodeWindows1252(QString::fromUtf8("a\xCF\x89" "b\xF0\x9F\x98\x80")), QByteArray("a?b?"));
}

TEST(CalFileText, SplitsAtEveryLineEnd)
{
    // CR LF counts as one line end, and a lone CR or a lone LF counts as one too; if CR LF counted
    // twice, an empty entry would stand between "a" and "b".
    EXPECT_EQ(SplitTextLines(QStringLiteral("a\r\nb\rc\nd")), (QStringList{"a", "b", "c", "d"}));
    // An empty line in the middle is kept, which matters for line numbers in messages, but the
    // line end after the last line does not add an empty entry.
    EXPECT_EQ(SplitTextLines(QStringLiteral("a\r\n\r\nb\r\n")), (QStringList{"a", "", "b"}));
    EXPECT_TRUE(SplitTextLines(QString()).isEmpty());
}

// The value is trimmed and ends at a comma, a tab or "//", while a single "/" stays. The key is
// not trimmed: "Lambda = 470, 10" gives the key "Lambda " and the value "470". Brackets set the
// heading only when "[" comes before "]", and they do so even inside a value, so "Name=bb[470]"
// yields its whole value and also the heading 470.
TEST(CalFileText, ParseIniLineCases)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;
        const char* heading;
    } cases[] = {
        {"Serial=BR6-123 // spare unit", "Serial", "BR6-123", "before"},
        {"Lambda = 470, 10", "Lambda ", "470", "before"},
        {"[Channel 1]", "", "", "Channel 1"},
        {"x=\ty", "x", "", "before"},
        {"", "", "", "before"},
        {"Label=A, B", "Label", "A", "before"},
        {"Path=a/b", "Path", "a/b", "before"},
        {"[General]          //Saved by Quillmark 2.82", "", "", "General"},
        {"no heading [here", "", "", "before"},
        {"odd ]order[ x", "", "", "before"},
        {"Name=bb[470]", "Name", "bb[470]", "470"},
    };
    for (const Case& c : cases) {
        // Key and value start with text that must not survive: a line without a key has to empty
        // both. The heading is different, since a line without a bracket pair must leave it as it
        // was for the lines that follow.
        QString key = QStringLiteral("stale");
        QString value = QStringLiteral("stale");
        QString heading = QStringLiteral("before");
        ParseIniLine(QString::fromLatin1(c.line), key, value, heading);
        EXPECT_EQ(key, QLatin1String(c.key)) << c.line;
        EXPECT_EQ(value, QLatin1String(c.value)) << c.line;
        EXPECT_EQ(heading, QLatin1String(c.heading)) << c.line;
    }
}

// ---- The line reader ------------------------------------------------------------------------

TEST(CalFileReader, KeyAndValueSplitting)
{
    CalibrationDataClass cal;
    // No heading has been read yet, so these keys land in channel index 0.
    applyLines(cal, {"Gain1 = 2", "Label=A, B", "Name=bb(470) // blue", "Sigma1=1.02\tremark", "Gain2= 20"});
    EXPECT_EQ(cal.gain(0, 1), 1.0); // a blank before "=" makes another key
    EXPECT_EQ(cal.gain(0, 2), 20.0);
    EXPECT_EQ(cal.Label, QStringLiteral("A"));
    EXPECT_EQ(cal.name(0), QStringLiteral("bb(470)"));
    // The wavelength comes from the number in parentheses in the name; there is no Lambda line in
    // this input.
    EXPECT_EQ(cal.lambda(0), 470);
    // Sigma keys count from 1 and the member from 0, so Sigma1 is Sigma(0, 0). Gains differ: Gain2
    // is gain(0, 2). The tab before "remark" ends the value.
    EXPECT_DOUBLE_EQ(cal.Sigma(0, 0), 1.02);
}

TEST(CalFileReader, SectionsPickChannelAndKind)
{
    CalibrationDataClass cal;
    // An unnumbered [Attenuation] fills the first attenuation entry and also the wavelengths of
    // channel indices 1 and 2. CombinedInstrumentChannelsAreNamed relies on this when it finds 660
    // in both names.
    applyLines(cal, {"[Attenuation]", "Lambda=660"});
    EXPECT_EQ(cal.KLambda(0), 660);
    EXPECT_EQ(cal.lambda(1), 660);
    EXPECT_EQ(cal.lambda(2), 660);

    CalibrationDataClass ch;
    // Section numbers count from 1 and members from 0, so [Channel 2] is index 1. [Attenuation 2]
    // has its own index 1, and the Lambda of the channel does not leak into it. Had only the first
    // digit of [Channel 12] been used, Gain1=3 would land in index 0, which the loop over indices
    // 0 to 10 would show.
    applyLines(ch, {"[Channel 2]", "Lambda=660", "[Attenuation 2]", "DeltaLambda=7", "[Channel 0]", "Gain1=5",
                    "[Channel 12]", "Gain1=3"});
    EXPECT_EQ(ch.lambda(1), 660);
    EXPECT_EQ(ch.lambda(2), 0);
    EXPECT_EQ(ch.KLambda(1), 0);
    EXPECT_EQ(ch.KDeltaLambda(1), 7);
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(ch.gain(c, 1), 1.0) << c; // [Channel 0] addresses no channel
    EXPECT_EQ(ch.gain(11, 1), 3.0);         // two-digit channel numbers are taken whole
}

// The same key goes to different members. Backscattering files hold CalTemp under [General],
// combined files hold one under [Scattering] and another under [Attenuation], so the heading
// decides between bCalTemp and KCalTemp(0). Numbered sections set neither.
TEST(CalFileReader, CalTempDependsOnTheExactHeading)
{
    struct Case {
        const char* heading;
        float bCalTemp;
        float kCalTemp;
    } cases[] = {{"[General]", 20, 0}, {"[Scattering]", 20, 0}, {"[Attenuation]", 0, 20},
                 {"[Attenuation 1]", 0, 0}, {"[Channel 1]", 0, 0}};
    for (const Case& c : cases) {
        CalibrationDataClass cal;
        applyLines(cal, {c.heading, "CalTemp=20"});
        EXPECT_EQ(cal.bCalTemp, c.bCalTemp) << c.heading;
        EXPECT_EQ(cal.KCalTemp(0), c.kCalTemp) << c.heading;
    }
}

// The type name is compared without regard to case, and a name that is not known gives 8, for
// which the writer puts out nothing but [End]. A serial number read after the type can revise it:
// Merlin alone is 3, but OY0404-07 makes it 4 and BR12-R4 makes it 1, while 12345 leaves it at 3.
TEST(CalFileReader, DeviceTypeAndSerialCodes)
{
    struct Case {
        // The braces in the table initialise these lists directly, which keeps the string arrays
        // behind them alive as long as cases. Filling the member from a separate list would not do
        // that.
        std::initializer_list<const char*> lines;
        int type;
    } cases[] = {
        {{"DeviceType=Brillon-4"}, 1},
        {{"DeviceType=brillon-4"}, 1},
        {{"DeviceType=Brilon-4"}, 8},
        {{"DeviceType=Merlin", "Serial=OY0404-07"}, 4},
        {{"DeviceType=Merlin", "Serial=BR12-R4"}, 1},
        {{"DeviceType=Merlin", "Serial=12345"}, 3},
    };
    for (const Case& c : cases) {
        CalibrationDataClass cal;
        applyLines(cal, c.lines);
        EXPECT_EQ(cal.DeviceType, c.type) << *c.lines.begin();
    }
}

TEST(CalFileReader, CalibrationTime)
{
    CalibrationDataClass a;
    // When a date stands in parentheses it wins over the count: 123 seconds would be in 1970. The
    // order is month, day, two-digit year, so 02/3/09 is 3 February 2009.
    applyLines(a, {"CalTime=123 (02/3/09 12:34:56)"});
    EXPECT_EQ(a.CalTime, at(2009, 2, 3, 12, 34, 56));

    // Without a date the count is used, and its starting point depends on the device type: 1970
    // for a Brillon, 1980 for a Merlin. The type line comes before CalTime here, as it does in the
    // layouts the writer produces.
    CalibrationDataClass brillon;
    applyLines(brillon, {"DeviceType=Brillon-6", "CalTime=0"});
    EXPECT_EQ(brillon.CalTime, at(1970, 1, 1, 0, 0, 0));
    CalibrationDataClass merlin;
    applyLines(merlin, {"DeviceType=Merlin", "CalTime=0"});
    EXPECT_EQ(merlin.CalTime, at(1980, 1, 1, 0, 0, 0));
}

// Each of the first four keys gets a good value and then one too large, so that keeping the old
// value can be told from resetting it to 0. 40000 is above 32767, 3000000000 is above 2147483647,
// 1E+300 is beyond a float and 1E+999 beyond a double.
TEST(CalFileReader, ValuesThatDoNotFitLeaveTheMember)
{
    CalibrationDataClass cal;
    applyLines(cal, {"Offset1=12", "Offset1=40000", "TrNought=5", "TrNought=3000000000", "MaxDepth=3",
                     "MaxDepth=1E+300", "Mu=7", "Mu=1E+999", "Offset2=2.5", "Offset3=abc"});
    EXPECT_EQ(cal.DarkOffset(0, 1), 12);
    EXPECT_EQ(cal.TrNought(0), 5);
    EXPECT_EQ(cal.MaxDepth, 3.0f);
    EXPECT_EQ(cal.Mu(0), 7.0);
    EXPECT_EQ(cal.DarkOffset(0, 2), 2); // halves to even
    EXPECT_EQ(cal.DarkOffset(0, 3), 0); // no number reads as 0
}

TEST(CalFileReader, CommentLinesAreOnlyComment)
{
    CalibrationDataClass cal;
    // Emptied first so that the expected text does not depend on the comment a new object starts
    // with.
    cal.Comment.clear();
    // Within [Comment] the lines are joined with nothing between them, and keys in them are not
    // applied. A line with brackets in its middle stays part of the comment; the line [General]
    // ends it.
    applyLines(cal, {"[Comment]", "abc", "Mu=2", "see [Channel 3] notes", "[General]", "Mu=5"});
    EXPECT_EQ(cal.Comment, QStringLiteral("abcMu=2see [Channel 3] notes"));
    EXPECT_EQ(cal.Mu(0), 5.0); // only the key outside the comment counts
    EXPECT_EQ(cal.Mu(2), 0.0);
}

TEST(CalFileReader, ChannelLinks)
{
    CalibrationDataClass cal;
    // Links hold channel numbers counted from 1, with 0 for no link, while the getter index counts
    // from 0: ChEx(6) is the link of channel 7. The value 20 names no channel, so channel 8 keeps
    // 0.
    applyLines(cal, {"[Channel 7]", "ChEx=1", "ChRep=8", "[Channel 8]", "ChEx=20"});
    EXPECT_EQ(cal.ChEx(6), 1);
    EXPECT_EQ(cal.ChRep(6), 8);
    EXPECT_EQ(cal.ChEx(7), 0); // a link to no channel is refused
}

// The stored time is neither set nor cleared by the line, which the second half shows with a time
// already present. Tests that compare a file with its rewritten form must therefore empty
// ModificationTime first.
TEST(CalFileReader, ModificationTimeIsRecognisedAndDropped)
{
    CalibrationDataClass cal;
    applyLines(cal, {"[General]", "ModificationTime=02/03/09 12:34:56", "Label=x"});
    EXPECT_FALSE(cal.ModificationTime.isValid());
    EXPECT_EQ(cal.Label, QStringLiteral("x"));
    cal.ModificationTime = at(2001, 5, 6, 7, 8, 9);
    applyLines(cal, {"ModificationTime=02/03/09 12:34:56"});
    EXPECT_EQ(cal.ModificationTime, at(2001, 5, 6, 7, 8, 9));
}

TEST(CalFileReader, NeverTouchesChanged)
{
    CalibrationDataClass cal;
    // The line reader leaves the flags alone even when it sets values. Clearing them belongs to
    // the calls around it, such as setSourceFile, after which Changed is 0.
    cal.Changed = 0x4;
    applyLines(cal, {"[Channel 1]", "Gain1=3", "RNominal=1"});
    EXPECT_EQ(cal.Changed, 0x4);
}

// ---- Loading files --------------------------------------------------------------------------

TEST_F(CalFileTest, FileWithoutTypeIsASixChannelSensorWithDefaultLinks)
{
    const QString file = path("plain.cal");
    // There is no DeviceType line, which gives type 0, and no ChEx or ChRep line, which is what
    // brings the default links. They follow the wavelengths: channels 2 and 8 are both 532, so
    // ChRep(1) is 8 and ChEx(7) is 2; channels 4 and 7 are both 650, so ChRep(3) is 7 and ChEx(6)
    // is 4.
    ASSERT_TRUE(writeFile(file, crlf({"[Channel 1]", "Name=bb(470)", "[Channel 2]", "Name=bb(532)", "[Channel 4]",
                                      "Name=bb(650)", "[Channel 7]", "Name=bb(650)", "[Channel 8]", "Name=bb(532)",
                                      "[End]"})));
    CalibrationDataClass cal;
    // Starts with flags set, so that the 0 expected below can come only from the successful load.
    cal.Changed = -1;
    ASSERT_TRUE(cal.setSourceFile(file));
    EXPECT_EQ(cal.DeviceType, 0);
    EXPECT_EQ(cal.Changed, 0);
    EXPECT_EQ(cal.ChEx(1), 1);
    EXPECT_EQ(cal.ChEx(3), 3);
    EXPECT_EQ(cal.ChRep(1), 8);
    EXPECT_EQ(cal.ChEx(7), 2);
    EXPECT_EQ(cal.ChRep(3), 7);
    EXPECT_EQ(cal.ChEx(6), 4);
    EXPECT_EQ(cal.SourceFile(), file);
    EXPECT_EQ(LastCalFile, file);
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(CalFileTest, CombinedInstrumentChannelsAreNamed)
{
    const QString file = path("merlin.cal");
    ASSERT_TRUE(writeFile(file, crlf({"[General]", "DeviceType=Merlin", "[Scattering]", "Lambda=470",
                                      "[Attenuation]", "Lambda=660", "[End]"})));
    CalibrationDataClass cal;
    ASSERT_TRUE(LoadFromFile(cal, file));
    // The file has no Name lines; the names are made from the wavelengths. The single
    // [Attenuation] section serves two channels, a(660) and k(660). For type 4 the second name is
    // c(660) instead, as ValuesTheReaderTakesSurviveAFile checks.
    EXPECT_EQ(cal.name(0), QStringLiteral("bb(470)"));
    EXPECT_EQ(cal.name(1), QStringLiteral("a(660)"));
    EXPECT_EQ(cal.name(2), QStringLiteral("k(660)"));
}

// A missing file is reported only by the return value. A file that exists but cannot be used also
// brings a message, as BadFilesLeaveTheCalibrationAsItWas shows.
TEST_F(CalFileTest, MissingFileChangesNothingSilently)
{
    CalibrationDataClass cal;
    cal.SerialNum = QStringLiteral("kept");
    EXPECT_FALSE(LoadFromFile(cal, path("nothing.cal")));
    EXPECT_EQ(cal.SerialNum, QStringLiteral("kept"));
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(CalFileTest, UnknownKeysAreIgnoredAndNamed)
{
    const QString file = path("extra.cal");
    ASSERT_TRUE(writeFile(file, crlf({"[General]", "DeviceType=Brillon-2", "Colour=blue", "[Channel 1]", "Gain1=4",
                                      "Gian2=3", "[End]"})));
    CalibrationDataClass cal;
    ASSERT_TRUE(LoadFromFile(cal, file));
    EXPECT_EQ(cal.DeviceType, 2);
    EXPECT_EQ(cal.gain(0, 1), 4.0);
    // A misspelt key must not drop its coefficient without a word.
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors().first(), QLatin1String("The calibration file ") + file +
                                       QLatin1String(" holds keys this program does not know; they were "
                                                     "ignored:\nColour (line 3)\nGian2 (line 6)"));
}

TEST_F(CalFileTest, ManyUnknownKeysAreListedShort)
{
    QByteArray text = crlf({"[General]", "DeviceType=Brillon-2"});
    for (int i = 0; i < 12; ++i)
        text += "Extra" + QByteArray::number(i) + "=1\r\n";
    text += "[End]\r\n";
    const QString file = path("many.cal");
    ASSERT_TRUE(writeFile(file, text));
    CalibrationDataClass cal;
    ASSERT_TRUE(LoadFromFile(cal, file));
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().first().endsWith(QLatin1String("Extra9 (line 12)\nand 2 more")));
}

// Files that are not calibration files are refused with a message and change nothing.
TEST_F(CalFileTest, BadFilesLeaveTheCalibrationAsItWas)
{
    // The truncated case drops the last 9 bytes, which are "[End]\r\n" (7) and the line end before
    // it (2), so the file stops right after "Gain1=4".
    const QByteArray good = crlf({"[General]", "DeviceType=Brillon-2", "[Channel 1]", "Gain1=4", "[End]"});
    // Text of exactly 128 bytes, the same size as the binary image in the table: the three lines
    // take 11 + 19 + 25 = 55 bytes and 73 fill characters follow. It must be refused for its
    // missing [End] and not be taken for an image, so size alone may not decide.
    QByteArray textOf128 = crlf({"[General]", "DeviceType=Merlin", "Label=128 bytes of text"});
    textOf128 += QByteArray(128 - textOf128.size(), 'x');
    QByteArray garbage;
    // The factor 37 is odd, so 256 steps in a row give each byte value once. 3000 bytes hold
    // eleven such rounds, zero bytes and control characters among them.
    for (int i = 0; i < 3000; ++i)
        garbage += char((i * 37 + 11) % 256);
    // The bytes are copied into the table while it is built, so the pointer from the temporary
    // 20000-character array is not used after that array is gone. The long-line and oversize cases
    // do have an [End] line, which shows that an ending alone does not make a file acceptable.
    const struct {
        const char* name;
        QByteArray bytes;
        // A piece of the message that tells the reasons apart. It also fixes which reason wins:
        // the oversize file is one huge line as well, but has to be reported as larger than
        // allowed.
        const char* why;
    } cases[] = {
        {"truncated.cal", good.left(good.size() - 9), "[End]"},
        {"noend.cal", crlf({"[General]", "DeviceType=Merlin"}), "[End]"},
        {"garbage.cal", garbage, "binary"},
        {"image.cal", QByteArray(127, '\x01') + 'A', "calibration image"},
        {"longline.cal", crlf({"[General]", QByteArray(20000, 'x').constData(), "[End]"}), "longer than"},
        {"text128.cal", textOf128, "[End]"},
        {"huge.cal", QByteArray(kMaxCalFileBytes + 10, 'a') + "\r\n[End]\r\n", "larger"},
    };
    ASSERT_EQ(textOf128.size(), 128);

    // The object holds values that differ from a new one, so both a partial load and a reset to
    // defaults would show up.
    CalibrationDataClass cal;
    cal.DeviceType = 1;
    cal.SerialNum = QStringLiteral("R40001");
    cal.setName(0, QStringLiteral("bb(470)"));
    cal.setGain(0, 2, 12.5);
    cal.Changed = 0x4;
    const QString before = QStringLiteral("/before.cal");
    cal.setSourceFileName(before);
    // The written form stands in for comparing the members one by one. It does not hold the source
    // file name or the Changed flags, so those are checked separately in the loop.
    const QByteArray snapshot = CalibrationFileBytes(cal);

    for (const auto& c : cases) {
        // Emptied for each case, since exactly one message per refused file is expected.
        ui.clear();
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_FALSE(cal.setSourceFile(file)) << c.name;
        ASSERT_EQ(ui.errors().size(), 1) << c.name;
        EXPECT_TRUE(ui.errors().first().contains(QLatin1String(c.why))) << c.name << ": "
                                                                         << ui.errors().first().toStdString();
        EXPECT_TRUE(ui.errors().first().contains(file)) << c.name;
        EXPECT_EQ(CalibrationFileBytes(cal), snapshot) << c.name;
        EXPECT_EQ(cal.SourceFile(), before) << c.name;
        EXPECT_EQ(cal.Changed, 0x4) << c.name;
    }
}

TEST_F(CalFileTest, A128ByteTextFileWithEndIsText)
{
    QByteArray text = crlf({"[General]", "DeviceType=Osprey", "Serial=OY0404-07"});
    const QByteArray tail = crlf({"[End]"});
    // The first lines take 48 bytes and the tail 7, so 73 blanks bring the file to 128. The blanks
    // have no line end, so [End] stands on the same line behind them and must still be recognised
    // as the end.
    text += QByteArray(128 - text.size() - tail.size(), ' ') + tail;
    ASSERT_EQ(text.size(), 128);
    const QString file = path("short.cal");
    ASSERT_TRUE(writeFile(file, text));
    CalibrationDataClass cal;
    ASSERT_TRUE(LoadFromFile(cal, file));
    EXPECT_EQ(cal.DeviceType, 4);
    EXPECT_EQ(cal.SerialNum, QStringLiteral("OY0404-07"));
}

TEST_F(CalFileTest, EightBitTextIsReadAsWindows1252)
{
    const QString file = path("latin.cal");
    ASSERT_TRUE(writeFile(file, QByteArray("[General]\r\nDeviceType=Brillon-2\r\nLabel=Caf\xE9 \x80\r\n[End]\r\n")));
    CalibrationDataClass cal;
    ASSERT_TRUE(LoadFromFile(cal, file));
    // The bytes E9 and 80 become e acute and the euro sign, written here as UTF-8. Read as
    // Latin-1, 80 would be a control character instead. The next check makes sure that writing
    // gives the same single bytes again.
    EXPECT_EQ(cal.Label, QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_TRUE(CalibrationFileBytes(cal).contains(QByteArray("Label=Caf\xE9 \x80\r\n")));
}

// ---- Writing: the three layouts byte for byte -------------------------------------------------

CalibrationDataClass brillon4()
{
    CalibrationDataClass cal;
    cal.DeviceType = 1;
    cal.SerialNum = QStringLiteral("R40001");
    cal.Label = QStringLiteral("Test unit");
    cal.ConfigNum = QStringLiteral("C1");
    // An empty comment leaves out the whole [Comment] section, so the file expected for this
    // object begins with [General].
    cal.Comment.clear();
    cal.CalTime = at(2009, 2, 3, 12, 34, 56);
    cal.DepthCal = 0.5f;
    cal.DepthOff = -0.25f;
    cal.bCalTemp = 20;
    const char* names[] = {"bb(470)", "bb(532)", "bb(650)", "bb(700)"};
    for (int c = 0; c < 4; ++c)
        cal.setName(c, QString::fromLatin1(names[c]));
    // Gains are written with six significant digits, so this becomes 1.23457. Tests that load the
    // file again must compare with the rounded value.
    cal.setGain(0, 3, 1.23456789);
    cal.setMu(0, 0, 0.00001);
    return cal;
}

// Builds one expected channel section, starting with the blank line that separates it from what
// stands above. Only Name, Gain3 and Mu vary; the other lines are what the writer gives for
// members brillon4 leaves untouched, such as Gain1=1 and Gain5=10000.
QByteArray brillonChannel(const char* n, const char* name, const char* gain3, const char* mu,
                          const QByteArray& extra = QByteArray())
{
    QByteArray out = crlf({""});
    out += QByteArray("[Channel ") + n + "]\r\n";
    out += QByteArray("Name=") + name + "\r\n";
    out += crlf({"Gain1=1", "Gain2=10"});
    out += QByteArray("Gain3=") + gain3 + "\r\n";
    out += crlf({"Gain4=1000", "Gain5=10000"});
    out += QByteArray("Mu=") + mu + "\r\n";
    out += crlf({"Sigma1=1\t//not used by v2.7 and later", "Sigma2=0", "Sigma3=0", "SigmaExp=0", "RNominal=1",
                 "Beta2Bb=0", "MuRho=0", "TempCoeff=0"});
    return out + extra;
}

TEST(CalFileWriter, BackscatteringLayout)
{
    const QByteArray expected =
        crlf({"[General]          //Saved by Quillmark 2.82", "DeviceType=Brillon-4", "Serial=R40001",
              "Label=Test unit", "Config=C1", "CalTime=1233664496 (02/3/09 12:34:56)", "DepthCal=.5",
              "DepthOff=-.25", "CalTemp=20"}) +
        brillonChannel("1", "bb(470)", "1.23457", "1E-05") + brillonChannel("2", "bb(532)", "100", "0") +
        brillonChannel("3", "bb(650)", "100", "0") + brillonChannel("4", "bb(700)", "100", "0") + crlf({"[End]"});
    // Compared as std::string so that GoogleTest prints the differing text in readable form.
    EXPECT_EQ(CalibrationFileBytes(brillon4()).toStdString(), expected.toStdString());
}

TEST(CalFileWriter, OffsetsCommentMaxDepthAndModificationTime)
{
    CalibrationDataClass cal = brillon4();
    // One nominal offset that is not zero, in the last of the four channels, is enough to bring
    // the offset lines into all four sections.
    cal.setNomOffset(3, 5, 7);
    cal.Comment = QStringLiteral("spare");
    // 200.1 has no exact float; the nearest one prints as 200.100006103516 at the 15 digits used
    // for MaxDepth. Other floats get fewer digits: kp2 = 0.1f is written as .1 in HarrierLayout.
    cal.MaxDepth = 200.1f;
    cal.ModificationTime = at(2009, 2, 3, 12, 34, 56);
    const QByteArray text = CalibrationFileBytes(cal);
    EXPECT_TRUE(text.startsWith(crlf({"[Comment]", "spare", "[General]          //Saved by Quillmark 2.82"})));
    EXPECT_TRUE(text.contains(crlf({"Config=C1", "MaxDepth=200.100006103516", "CalTime=1233664496 (02/3/09 12:34:56)",
                                    "ModificationTime=02/03/09 12:34:56", "DepthCal=.5"})));
    // The leading "\n" ties the match to the start of a line; without it "Offset1=0" would also be
    // found inside "NomOffset1=0".
    EXPECT_EQ(text.count("\nOffset1=0\r\n"), 4);
    EXPECT_EQ(text.count("NomOffset5="), 4);
    EXPECT_TRUE(text.contains("NomOffset5=7\r\n"));
    EXPECT_FALSE(text.contains("FlOffset"));
    EXPECT_FALSE(CalibrationFileBytes(brillon4()).contains("Offset"));

    CalibrationDataClass six;
    six.DeviceType = 0;
    // Type 0 writes eight channels and has the third group, FlOffset. One value in channel 8
    // brings that group everywhere: seven sections show 0 and one shows 1, and the other offset
    // groups appear too.
    six.setFlOffset(7, 5, 1);
    const QByteArray sixText = CalibrationFileBytes(six);
    EXPECT_EQ(sixText.count("[Channel "), 8);
    EXPECT_EQ(sixText.count("FlOffset5=0\r\n"), 7);
    EXPECT_EQ(sixText.count("\nOffset1=0\r\n"), 8);

    // An offset in a channel or group the layout does not write still brings the offset lines,
    // zeros in every written section.
    const struct {
        // Indices count from 0, so 4 is the fifth channel, one past the four that type 1 writes,
        // and 12 is further out. With channel 2 it is the FlOffset group, not the channel, that
        // this layout does not write.
        int channel;
        bool fl;
    } outside[] = {{12, false}, {2, true}, {4, false}};
    for (const auto& o : outside) {
        CalibrationDataClass unused;
        unused.DeviceType = 1;
        if (o.fl)
            unused.setFlOffset(o.channel, 5, 1);
        else
            unused.setDarkOffset(o.channel, 1, 3);
        const QByteArray t = CalibrationFileBytes(unused);
        EXPECT_EQ(t.count("[Channel "), 4) << o.channel;
        // The search text is one unbroken run of lines, so this checks their order and their place
        // right after TempCoeff as well as their number.
        EXPECT_EQ(t.count(crlf({"TempCoeff=0", "Offset1=0", "Offset2=0", "Offset3=0", "Offset4=0", "Offset5=0",
                                "NomOffset1=0", "NomOffset2=0", "NomOffset3=0", "NomOffset4=0", "NomOffset5=0"})),
                  4)
            << o.channel;
        EXPECT_FALSE(t.contains("FlOffset")) << o.channel;
    }
}

TEST(CalFileWriter, CombinedInstrumentLayout)
{
    CalibrationDataClass cal;
    cal.DeviceType = 3;
    cal.SerialNum = QStringLiteral("MR040407");
    cal.Label = QStringLiteral("L");
    cal.ConfigNum = QStringLiteral("12");
    cal.Comment.clear();
    cal.MaxDepth = 200.1f;
    // This layout counts seconds from 1980: 1233664496 - 315532800 = 918131696. The date beside
    // the count has a two-digit day, 02/03/09, where the backscattering layout writes 02/3/09.
    cal.CalTime = at(2009, 2, 3, 12, 34, 56);
    cal.DepthCal = 1;
    // This temperature goes under [Scattering] here, not under [General] as for type 1, and the
    // attenuation temperature of 21 has a line of its own. Different numbers show that the two are
    // not swapped.
    cal.bCalTemp = 20;
    cal.setLambda(0, 470);
    cal.setBDeltaLambda(0, 10);
    cal.setMu(0, 0, 0.5);
    cal.setBeta2bb(0, 1.1);
    cal.setBTempCoeff(0, -0.25);
    cal.setMuRho(0, 0.98);
    cal.setKLambda(0, 660);
    cal.setKDeltaLambda(0, 20);
    cal.setTrNought(0, 1000);
    cal.setTrPure(0, 2000);
    cal.setTrAir(0, 3000);
    cal.setKCalTemp(0, 21);
    cal.setKPath(0, 0.25f);
    cal.setKChi(0, 1, 1.5f);
    cal.setKTempCoeff(0, 0, 1);
    // Rounded to six significant digits but still written without an exponent: 1234567 becomes
    // 1234570.
    cal.setKDepthThresh(0, 0, 1234567);
    // The offset lines are part of this layout even when the offsets are zero, unlike in the
    // backscattering one. The member set with setBeta2bb is called ChiBb here and Beta2Bb there.
    const QByteArray expected = crlf({
        "[General]          //Saved by Quillmark 2.82",
        "DeviceType=Merlin",
        "Serial=MR040407",
        "Label=L",
        "Config=12",
        "MaxDepth=200.100006103516",
        "CalTime=918131696 (02/03/09 12:34:56)",
        "DepthCal=1",
        "DepthOff=0",
        "",
        "[Scattering]",
        "Lambda=470",
        "DeltaLambda=10",
        "Gain1=1",
        "Gain2=10",
        "Gain3=100",
        "Gain4=1000",
        "Gain5=10000",
        "Offset1=0",
        "Offset2=0",
        "Offset3=0",
        "Offset4=0",
        "Offset5=0",
        "Mu=.5",
        "Sigma1=1\t//not used by v2.7 and later",
        "Sigma2=0",
        "Sigma3=0",
        "SigmaExp=0",
        "ChiBb=1.1",
        "TempCoeff=-.25",
        "CalTemp=20",
        "MuRho=.98",
        "",
        "[Attenuation]",
        "Lambda=660",
        "DeltaLambda=20",
        "TrNought=1000",
        "TrPure=2000",
        "TrAir=3000",
        "CalTemp=21",
        "Path=.25",
        "Chi0=0",
        "Chi1=1.5",
        "Chi2=0",
        "Chi3=0",
        "BetaPure=0",
        "TempCoeff0=1",
        "TempCoeff1=0",
        "TempCoeff2=0",
        "TempCoeff3=0",
        "TempCoeff4=0",
        "TempCoeff5=0",
        "KDepthCoeff0=0",
        "KDepthThreshold=1234570",
        "KDepthCoeff1=0",
        "[End]",
    });
    EXPECT_EQ(CalibrationFileBytes(cal).toStdString(), expected.toStdString());
}

CalibrationDataClass harrier()
{
    CalibrationDataClass cal;
    cal.DeviceType = 6;
    cal.SerialNum = QStringLiteral("HV0001");
    cal.CalTime = at(2009, 2, 3, 12, 34, 56);
    cal.kp1 = 1.5f;
    cal.kp2 = 0.1f;
    cal.P0 = 0;
    cal.TP0 = 12345;
    cal.kD1 = -2.5f;
    cal.kD2 = 0;
    cal.setName(0, QStringLiteral("c(532)"));
    cal.setKLambda(0, 532);
    cal.setKDeltaLambda(0, 10);
    cal.setKL(0, 0.25f);
    cal.setKS0(0, 100);
    cal.setKR0(0, 200);
    // The coefficients are stored as they are but written normalised. At TPW = 2 the polynomial 2
    // + 1 * 2 gives 4, and the expected file has kT0=.5 and kT1=.25, which are 2 / 4 and 1 / 4. In
    // the same way the 4 stored as the first kkTauP appears as kTauP0=1.
    cal.setKTPW(0, 2);
    cal.setKkT(0, 0, 2);
    cal.setKkT(0, 1, 1);
    cal.setKP(0, 1, 1);
    cal.setKkTauP(0, 0, 4);
    cal.setKTau0(0, 0.5);
    return cal;
}

// Coefficients whose normalised values are not exact in binary.
CalibrationDataClass harrierMeasured()
{
    CalibrationDataClass cal = harrier();
    // Zeros, a negative value and sizes from 1e-3 down to 1e-9 are mixed, so that both plain and
    // exponent forms occur and rounding has to hold through a second write.
    const double kT[] = {1.234e-3, 2.5e-4, 3.3e-6, 0, -7e-9, 1e-9};
    const double kTauP[] = {0.7, 0.013, 4.4e-4, 1e-6, 0, 0};
    for (int c = 0; c < 2; ++c) {
        cal.setKTPW(c, 19.7f + c);
        cal.setKP(c, 2, 3.7f);
        for (int i = 0; i <= 5; ++i) {
            cal.setKkT(c, i, kT[i] * (c + 1));
            cal.setKkTauP(c, i, kTauP[i] / (c + 3));
        }
    }
    return cal;
}

TEST(CalFileWriter, HarrierLayout)
{
    // The second section is written although nothing in it was set, and its coefficients come out
    // as 0 even though there is no value there to normalise by.
    const QByteArray expected = crlf({
        "[General]          //Saved by Quillmark 2.82",
        "DeviceType=Harrier-2",
        "Serial=HV0001",
        "Label=",
        "Config=",
        "MaxDepth=0",
        "CalTime=1233664496 (02/3/09 12:34:56)",
        "",
        "[Depth]",
        "kp1=1.5",
        "kp2=.1",
        "P0=0",
        "TP0=12345",
        "kD1=-2.5",
        "kD2=0",
        "",
        "[Attenuation 1]",
        "Name=c(532)",
        "Lambda=532",
        "DeltaLambda=10",
        "L=.25",
        "S0=100",
        "R0=200",
        "kT0=.5",
        "kT1=.25",
        "kT2=0",
        "kT3=0",
        "kT4=0",
        "kT5=0",
        "P1=1",
        "P2=0",
        "kTauPX=0",
        "kTauP0=1",
        "kTauP1=0",
        "kTauP2=0",
        "kTauP3=0",
        "kTauP4=0",
        "kTauP5=0",
        "Tau0=.5",
        "TPW=2",
        "",
        "[Attenuation 2]",
        "Name=",
        "Lambda=0",
        "DeltaLambda=0",
        "L=0",
        "S0=0",
        "R0=0",
        "kT0=0",
        "kT1=0",
        "kT2=0",
        "kT3=0",
        "kT4=0",
        "kT5=0",
        "P1=0",
        "P2=0",
        "kTauPX=0",
        "kTauP0=0",
        "kTauP1=0",
        "kTauP2=0",
        "kTauP3=0",
        "kTauP4=0",
        "kTauP5=0",
        "Tau0=0",
        "TPW=0",
        "",
        "[End]",
    });
    CalibrationDataClass cal = harrier();
    cal.Comment = QStringLiteral("never written for this family");
    EXPECT_EQ(CalibrationFileBytes(cal).toStdString(), expected.toStdString());
}

TEST(CalFileWriter, UnknownTypeWritesOnlyEnd)
{
    // 8 is also what the reader gives for a type name it does not know, so a calibration with such
    // a type produces a file without any values.
    for (int type : {7, 8}) {
        CalibrationDataClass cal;
        cal.DeviceType = type;
        EXPECT_EQ(CalibrationFileBytes(cal), QByteArray("[End]\r\n")) << type;
    }
}

TEST(CalFileWriter, NumberForms)
{
    CalibrationDataClass cal;
    cal.DeviceType = 2;
    cal.setGain(0, 1, 0.5);
    cal.setGain(0, 2, -0.25);
    cal.setGain(0, 3, 0.00001);
    const QByteArray text = CalibrationFileBytes(cal);
    // The zero before the decimal point is dropped, also after a minus sign, and small values
    // switch to an exponent with at least two digits. Changing any of these forms breaks the byte
    // comparisons in this file.
    EXPECT_TRUE(text.contains("Gain1=.5\r\nGain2=-.25\r\nGain3=1E-05\r\n"));
}

// ---- Writing what was read gives the same bytes ------------------------------------------------

CalibrationDataClass richBrillon6()
{
    CalibrationDataClass cal;
    cal.DeviceType = 0;
    cal.SerialNum = QStringLiteral("BR0123");
    // The comma makes the reader keep only "unit", while the writer puts out the whole text. The
    // tests that reload this object allow for that difference.
    cal.Label = QStringLiteral("unit, spare");
    cal.Comment = QStringLiteral("line one\r\nline two [x] =3");
    cal.CalTime = at(2011, 11, 30, 23, 59, 58);
    cal.ModificationTime = at(2012, 1, 2, 3, 4, 5);
    cal.MaxDepth = 200.1f;
    // Has more digits than are written, so the first save rounds it; the rounded value must then
    // give the same text when it is saved again.
    cal.DepthCal = 0.123456789f;
    cal.bCalTemp = 19.5f;
    const int wl[] = {470, 532, 650, 470, 700, 880, 470, 532};
    for (int c = 0; c < 8; ++c) {
        cal.setName(c, QStringLiteral("bb(%1)").arg(wl[c]));
        cal.setMu(c, 0, 1.234567e-4 * (c + 1));
        cal.setSigma(c, 1, 0.01 * c);
        cal.setSigma(c, 2, 0.002);
        cal.setRNominal(c, 1000.5 + c);
        cal.setBeta2bb(c, 1.1);
        cal.setMuRho(c, 0.123);
        cal.setBTempCoeff(c, -0.0025);
        cal.setBDeltaLambda(c, 10 + c);
        cal.setROutOff(c, 40 + c);
        cal.setBb2c(c, 3 + c);
        for (int g = 1; g <= 5; ++g) {
            cal.setDarkOffset(c, g, 10 * g + c);
            cal.setNomOffset(c, g, -g);
            cal.setFlOffset(c, g, g);
        }
    }
    cal.setSigmaExp(4, 0.25);
    cal.setChEx(6, 1);
    cal.setChRep(6, 8);
    // Set against the default, which would link channel 8 to channel 2 because both are 532. If a
    // load put default links over those in the file, this value would be lost.
    cal.setChEx(7, 7);
    return cal;
}

CalibrationDataClass richCombined()
{
    CalibrationDataClass cal;
    cal.DeviceType = 4;
    cal.SerialNum = QStringLiteral("OY0404-07");
    // Starts with a bracket, so written as it is it would look like a heading and end the comment.
    // The writer puts a blank before it, which the reader keeps as part of the comment.
    cal.Comment = QStringLiteral("[first] note");
    cal.CalTime = at(2004, 4, 5, 6, 7, 8);
    cal.MaxDepth = 500;
    cal.DepthCal = 2.5f;
    cal.DepthOff = -1;
    cal.bCalTemp = 21;
    cal.setLambda(0, 650);
    cal.setBDeltaLambda(0, 15);
    cal.setGain(0, 2, 9.87654);
    cal.setDarkOffset(0, 1, -5);
    cal.setMu(0, 0, 3.3e-5);
    cal.setSigma(0, 1, 0.05);
    cal.setSigmaExp(0, 0.04);
    cal.setBeta2bb(0, 6.28);
    cal.setBTempCoeff(0, 0.001);
    cal.setMuRho(0, 0.5);
    cal.setROutOff(0, 12);
    cal.setBb2c(0, 5);
    cal.setKLambda(0, 660);
    cal.setKDeltaLambda(0, 20);
    cal.setTrNought(0, -1);
    cal.setTrPure(0, 4000000);
    cal.setTrAir(0, 7);
    cal.setKCalTemp(0, 20.5f);
    cal.setKPath(0, 0.25f);
    for (int j = 0; j <= 3; ++j)
        cal.setKChi(0, j, 0.5f * j);
    cal.setBetaPure(0, 0.00123f);
    cal.setAPure(0, 0.321f);
    for (int j = 0; j <= 5; ++j)
        cal.setKTempCoeff(0, j, 1.0f / (j + 1));
    cal.setKDepthCoeff(0, 0, 0.1f);
    cal.setKDepthCoeff(0, 1, -0.2f);
    cal.setKDepthThresh(0, 0, 1234567);
    return cal;
}

TEST_F(CalFileTest, WritingWhatWasReadGivesTheSameBytes)
{
    const struct {
        const char* name;
        CalibrationDataClass cal;
    } cases[] = {{"b6.cal", richBrillon6()}, {"b4.cal", brillon4()}, {"osprey.cal", richCombined()},
                 {"harrier.cal", harrier()},
                 {"measured.cal", harrierMeasured()}};
    for (const auto& c : cases) {
        // The table is const, so the time is removed from a copy. With it the first file would
        // have a ModificationTime line that the second, written from the loaded object, could not
        // have.
        CalibrationDataClass original = c.cal;
        original.ModificationTime = QDateTime(); // written but never read back
        const QString file = path(c.name);
        ASSERT_TRUE(SaveCopyToFile(original, file)) << c.name;
        const QByteArray first = readFile(file);
        CalibrationDataClass loaded;
        ASSERT_TRUE(LoadFromFile(loaded, file)) << c.name;
        const QString again = path("again.cal");
        ASSERT_TRUE(SaveCopyToFile(loaded, again)) << c.name;
        // The label is written whole; the reader keeps its part before the ",".
        QByteArray expected = first;
        // Only the b6 file contains this line; for the other files nothing is replaced and the two
        // files must match as they are.
        expected.replace("\r\nLabel=unit, spare\r\n", "\r\nLabel=unit\r\n");
        EXPECT_EQ(readFile(again).toStdString(), expected.toStdString()) << c.name;
        EXPECT_TRUE(first.endsWith("[End]\r\n")) << c.name;
        EXPECT_FALSE(first.contains("\n\n")) << c.name; // every line end is CR LF
    }
    // Keys that the reader does not know bring a message, so an empty list also proves that it
    // knows each key the writer used for these calibrations. A new key in the writer needs its
    // counterpart in the reader.
    EXPECT_TRUE(ui.errors().isEmpty());
}

// Values the reader has always accepted now also survive a file, so a calibration stored into
// an instrument after a trip through a file still has them.
TEST_F(CalFileTest, ValuesTheReaderTakesSurviveAFile)
{
    CalibrationDataClass b6 = richBrillon6();
    const QString f6 = path("b6.cal");
    ASSERT_TRUE(SaveCopyToFile(b6, f6));
    CalibrationDataClass r6;
    ASSERT_TRUE(LoadFromFile(r6, f6));
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(r6.bDeltaLambda(c), 10 + c) << c;
        EXPECT_EQ(r6.ROutOff(c), 40 + c) << c;
        EXPECT_EQ(r6.bb2c(c), 3 + c) << c;
        EXPECT_DOUBLE_EQ(r6.MuRho(c), 0.123) << c;
        EXPECT_EQ(r6.FlOffset(c, 5), 5) << c;
    }
    EXPECT_DOUBLE_EQ(r6.SigmaExp(4), 0.25);
    EXPECT_TRUE(r6.UseSigmaExp(4));
    EXPECT_EQ(r6.ChEx(6), 1);
    EXPECT_EQ(r6.ChRep(6), 8);
    EXPECT_EQ(r6.ChEx(7), 7);
    EXPECT_EQ(r6.ChEx(1), 0); // the file's own links, not the defaults
    EXPECT_EQ(r6.Label, QStringLiteral("unit")); // what the reader keeps of "unit, spare"
    // The line break inside the comment is replaced by a blank, because comment lines are joined
    // with nothing between them when they are read. Neither "[x]" nor "=" in the middle is taken
    // for syntax.
    EXPECT_EQ(r6.Comment, QStringLiteral("line one line two [x] =3"));
    EXPECT_EQ(r6.CalTime, at(2011, 11, 30, 23, 59, 58));
    EXPECT_FALSE(r6.ModificationTime.isValid()); // written, but not read back

    CalibrationDataClass oy = richCombined();
    const QString fo = path("oy.cal");
    ASSERT_TRUE(SaveCopyToFile(oy, fo));
    CalibrationDataClass ro;
    ASSERT_TRUE(LoadFromFile(ro, fo));
    EXPECT_FLOAT_EQ(ro.aPure(0), 0.321f);
    EXPECT_EQ(ro.ROutOff(0), 12);
    EXPECT_EQ(ro.bb2c(0), 5);
    EXPECT_DOUBLE_EQ(ro.MuRho(0), 0.5);
    EXPECT_EQ(ro.TrNought(0), -1);
    // The file holds six significant digits, so the 1234567 set by richCombined does not return
    // exactly.
    EXPECT_EQ(ro.KDepthThresh(0, 0), 1234570);
    EXPECT_EQ(ro.Comment, QStringLiteral(" [first] note"));
    EXPECT_EQ(ro.name(1), QStringLiteral("c(660)"));
}

TEST_F(CalFileTest, CalibrationWithoutDateComesBackWithoutDate)
{
    for (int type : {0, 3, 6}) {
        CalibrationDataClass cal;
        cal.DeviceType = type;
        ASSERT_FALSE(cal.CalTime.isValid());
        const QByteArray text = CalibrationFileBytes(cal);
        EXPECT_FALSE(text.contains("CalTime")) << type;
        const QString file = path("nodate.cal");
        ASSERT_TRUE(SaveCopyToFile(cal, file));
        CalibrationDataClass back;
        // Holds a date before the load, so the check below fails if loading merely leaves alone a
        // member that has no line in the file. A missing CalTime has to clear it.
        back.CalTime = at(2001, 1, 1, 0, 0, 0);
        ASSERT_TRUE(LoadFromFile(back, file));
        EXPECT_FALSE(back.CalTime.isValid()) << type;
    }
}

// A year such as 2075 cannot be told from 1975 with two digits, so the date in parentheses is left
// out and the bare count has to carry the time, from the starting point the reader uses for that
// type.
TEST_F(CalFileTest, DatesOutsideTheTwoDigitYearsKeepTheirCount)
{
    for (int type : {0, 3, 6}) {
        CalibrationDataClass cal;
        cal.DeviceType = type;
        cal.CalTime = at(2075, 1, 1, 0, 0, 0);
        const QString file = path("far.cal");
        ASSERT_TRUE(SaveCopyToFile(cal, file));
        // Type 6 counts from 1980 here, while HarrierLayout expects the 1970 count beside a date.
        // Where a date is present the reader takes the date, so the starting point matters for the
        // bare count. For types 3 and 6 the count is 2997993600, which is above 2147483647 and
        // needs more than a signed 32-bit integer.
        const qint64 epoch = type == 0 ? 0 : 315532800; // 1980-01-01 in seconds after 1970
        EXPECT_TRUE(readFile(file).contains("\r\nCalTime=" + QByteArray::number(3313526400LL - epoch) + "\r\n"))
            << type;
        CalibrationDataClass back;
        ASSERT_TRUE(LoadFromFile(back, file));
        EXPECT_EQ(back.CalTime, cal.CalTime) << type;
    }
}

// Commas, "//" and outer blanks are written unchanged, although the reader then drops them. The
// writer cuts the text only where it would break the file: at a "[" that has a "]" after it, at a
// line end and at other control characters. "a\r\nMu=5" shows the reason: written whole, its
// second half would be read as a Mu line.
TEST(CalFileWriter, TextValuesAreWrittenAsTheyAre)
{
    const struct {
        const char* label;
        const char* line;
        const char* readBack;
    } cases[] = {
        {"A, B", "Label=A, B", "A"},
        {"blue // spare", "Label=blue // spare", "blue"},
        {" x ", "Label= x ", "x"},
        {"a]b[c", "Label=a]b[c", "a]b[c"}, // "]" before "[" opens no section
        {"x[y]z", "Label=x", "x"},
        {"a\r\nMu=5", "Label=a", "a"},
        {"a\x01b", "Label=a", "a"},
    };
    for (const auto& c : cases) {
        CalibrationDataClass cal;
        cal.DeviceType = 2;
        cal.Label = QString::fromLatin1(c.label);
        const QByteArray text = CalibrationFileBytes(cal);
        // Includes the following Config line, so nothing may stand between the label and the next
        // key, not even the rest of a label that was cut.
        EXPECT_TRUE(text.contains(QByteArray("\r\n") + c.line + "\r\nConfig=\r\n")) << c.label;
        CalibrationDataClass back;
        LoadCalibrationText(back, text);
        EXPECT_EQ(back.Label, QString::fromLatin1(c.readBack)) << c.label;
        EXPECT_EQ(back.Mu(0), 0.0) << c.label;
    }
    CalibrationDataClass named;
    named.DeviceType = 2;
    named.setName(0, QStringLiteral("bb(470) // blue"));
    EXPECT_TRUE(CalibrationFileBytes(named).contains("\r\nName=bb(470) // blue\r\nGain1=1\r\n"));
}

TEST_F(CalFileTest, TextValuesCannotOpenSections)
{
    CalibrationDataClass cal = brillon4();
    // Written whole, this would make the reader take 470 as a new heading, and the gains after it
    // would no longer belong to channel 1. That is why the checks below look at gain(0, 3) and at
    // the name of the next channel.
    cal.setName(0, QStringLiteral("bb[470] blue"));
    cal.Label = QStringLiteral("  padded\tlabel");
    const QString file = path("names.cal");
    ASSERT_TRUE(SaveCopyToFile(cal, file));
    const QByteArray text = readFile(file);
    EXPECT_TRUE(text.contains("\r\nName=bb\r\n"));
    EXPECT_TRUE(text.contains("\r\nLabel=  padded\tlabel\r\n")); // a tab splits no line
    CalibrationDataClass back;
    ASSERT_TRUE(LoadFromFile(back, file));
    EXPECT_EQ(back.name(1), QStringLiteral("bb(532)"));
    EXPECT_FLOAT_EQ(back.gain(0, 3), 1.23457);
}

// ---- Saving -----------------------------------------------------------------------------------

TEST_F(CalFileTest, SaveRecordsFilesOnlyWhenWritten)
{
    CalibrationDataClass cal = brillon4();
    cal.Changed = 0x4;
    cal.setSourceFileName(QStringLiteral("/old/source.cal"));
    // Given a known value first, because this variable is shared and may still hold a path from an
    // earlier test.
    LastCalFile = QStringLiteral("/old/last.cal");

    const QString bad = dir.filePath(QStringLiteral("no/such/folder/x.cal"));
    // A failed save must leave the source file, the last file and the flags alone. Clearing
    // Changed here would make edits that reached no disk look saved.
    EXPECT_FALSE(SaveAsFile(cal, bad));
    ASSERT_EQ(ui.errors().size(), 1);
    // The platform's description, as a sentence.
    EXPECT_TRUE(ui.errors()[0].endsWith(QLatin1Char('.'))) << ui.errors()[0].toStdString();
    EXPECT_EQ(cal.SourceFile(), QStringLiteral("/old/source.cal"));
    EXPECT_EQ(LastCalFile, QStringLiteral("/old/last.cal"));
    EXPECT_EQ(cal.Changed, 0x4);
    EXPECT_NE(cal.savedFileName(), bad);

    const QString good = path("good.cal");
    EXPECT_TRUE(SaveAsFile(cal, good));
    EXPECT_EQ(cal.SourceFile(), good);
    EXPECT_EQ(cal.SavedFile(), good);
    EXPECT_EQ(LastCalFile, good);
    EXPECT_EQ(cal.Changed, 0);
}

// Saving a copy clears Changed and records the path as the saved file, but unlike SaveAsFile it
// does not make the copy the new source file.
TEST_F(CalFileTest, SaveCopyLeavesTheSourceFile)
{
    CalibrationDataClass cal = brillon4();
    cal.Changed = -1;
    cal.setSourceFileName(QStringLiteral("/src.cal"));
    const QString copy = path("copy.cal");
    ASSERT_TRUE(SaveCopyToFile(cal, copy));
    EXPECT_EQ(cal.SourceFile(), QStringLiteral("/src.cal"));
    EXPECT_EQ(cal.SavedFile(), copy);
    EXPECT_EQ(cal.Changed, 0);
    // Building the bytes again after the save gives the content of the file, so the bookkeeping
    // done by the save does not alter what is written.
    EXPECT_EQ(readFile(copy), CalibrationFileBytes(cal));
}

TEST_F(CalFileTest, FixtureFilesLoad)
{
    CalibrationDataClass b6;
    // The values expected below are those stored in this data file, so a change to the file has to
    // be matched here.
    ASSERT_TRUE(LoadFromFile(b6, test::dataPath(QStringLiteral("calibration/data/older_b6.ini"))));
    EXPECT_EQ(b6.DeviceType, 0);
    EXPECT_EQ(b6.SerialNum, QStringLiteral("BR0042"));
    EXPECT_EQ(b6.lambda(5), 880);
    EXPECT_EQ(b6.gain(2, 2), 10.5);
    EXPECT_EQ(b6.ChRep(1), 8); // default links from the wavelengths
    EXPECT_EQ(b6.CalTime, at(2005, 6, 7, 8, 9, 10));
    EXPECT_TRUE(ui.errors().isEmpty());
}

}  // namespace
