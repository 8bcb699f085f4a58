/*
 * Pins the conversions between numbers, dates, colours or packed words and the text or integers
 * that hold them. Most tests walk a table of inputs and expected results and print the input on
 * failure, so a broken row names itself. Writers and readers are also run against each other: text
 * written for finite numbers goes back through Val, and 16-bit decimal words are decoded and
 * encoded again. Tests that depend on regional settings replace the process-wide default QLocale,
 * so they must save it first and restore it last.
 */
#include "foundation/Conversions.h"

#include <gtest/gtest.h>

#include <vector>

#include <QLocale>

#include <cmath>
#include <limits>

namespace qm {
namespace {

struct ValCase {
    const char* text;
    double expected;
};

class ValTest : public ::testing::TestWithParam<ValCase> {};

// Each row goes through both overloads of Val, the string_view one and the QString one, so that
// the two can't drift apart.
TEST_P(ValTest, ReadsLeadingNumericPart)
{
    const ValCase& c = GetParam();
    EXPECT_DOUBLE_EQ(Val(std::string_view(c.text)), c.expected) << c.text;
    EXPECT_DOUBLE_EQ(Val(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Val takes the longest prefix that forms a number and ignores the rest: "1.5e+3x" stops at the x
// and gives 1500. An exponent counts only with digits of its own, so "2e+" is 2, and a mantissa
// needs at least one digit, so "-.e5" is 0. "0x10" is the 0 before the x, not sixteen, and "1,5"
// stops at the comma.
INSTANTIATE_TEST_SUITE_P(Texts, ValTest,
                         ::testing::Values(ValCase{".015", 0.015}, ValCase{"-.25", -0.25},
                                           ValCase{"1E-05", 0.00001}, ValCase{" 12", 12.0},
                                           ValCase{"  -2.5 volts", -2.5}, ValCase{"+3", 3.0},
                                           ValCase{"1.5e+3x", 1500.0}, ValCase{"5.", 5.0},
                                           ValCase{"2e", 2.0}, ValCase{"2e+", 2.0},
                                           ValCase{"7E3.5", 7000.0}, ValCase{"1,5", 1.0},
                                           ValCase{"", 0.0}, ValCase{"abc", 0.0}, ValCase{".", 0.0},
                                           ValCase{"-", 0.0}, ValCase{"-.e5", 0.0}, ValCase{"inf", 0.0},
                                           ValCase{"nan", 0.0}, ValCase{"0x10", 0.0},
                                           ValCase{"\t4", 4.0}, ValCase{"1e-400", 0.0}));

// Overflow depends on the whole value, not on the exponent alone. In the last case the mantissa
// 1E-7 takes the value down to 1E-407, below the smallest double, so it becomes 0.
TEST(Val, OverflowGivesSignedInfinity)
{
    EXPECT_EQ(Val("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Val("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(Val("0.0000001e-400"), 0.0);
}

TEST(Val, IgnoresRegionalSettings)
{
    // A default-constructed QLocale takes the current default, which makes this the copy to
    // restore. The checks below are EXPECT rather than ASSERT: an ASSERT would leave the function
    // on failure and keep the German locale for the tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(Val(QStringLiteral("2.5")), 2.5);
    EXPECT_EQ(NumberToInvariantText(2.5), QStringLiteral("2.5"));
    QLocale::setDefault(saved);
}

struct RoundCase {
    double x;
    double expected;
};

// The result is the index just past the number, counted from the start of the text with leading
// blanks included: "  -3.5 C" has two blanks and four characters of number, hence 6. An unfinished
// exponent stays outside, so "2e+" ends at 1. Text without a number gives -1.
TEST(LeadingNumberEnd, EndsWhereValStopsReading)
{
    struct Case { const char* text; qsizetype end; };
    const Case cases[] = {
        {"12", 2},        {"  -3.5 C", 6}, {"\t.5x", 3},  {"5.", 2},       {"+1e-3,", 5},
        {"2e", 1},        {"2e+", 1},      {"", -1},       {"  ", -1},      {".", -1},
        {"+.", -1},       {"e5", -1},      {"abc 1", -1},  {"1.5E+20", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeadingNumberEnd(QString::fromLatin1(c.text)), c.end) << c.text;
}

TEST(RoundHalfEven, HalvesGoToEvenNeighbour)
{
    // A tie goes to whichever neighbour is even, so 4094.5 goes down to 4094 while 4095.5 goes up
    // to 4096. The row for -0.5 also accepts a negative zero, since -0.0 and 0 compare equal.
    const RoundCase cases[] = {{0.5, 0},  {1.5, 2},  {2.5, 2},   {3.5, 4},   {-0.5, 0}, {-1.5, -2},
                               {-2.5, -2}, {2.4, 2}, {2.6, 3},   {-2.6, -3}, {0, 0},    {4095.5, 4096},
                               {4094.5, 4094}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.x), c.expected) << c.x;
}

TEST(RoundToInt, Saturates)
{
    EXPECT_EQ(RoundToInt16(40000.0), 32767);
    EXPECT_EQ(RoundToInt16(-40000.0), -32768);
    EXPECT_EQ(RoundToInt16(std::nan("")), 0);
    EXPECT_EQ(RoundToInt16(2.5), 2);
    EXPECT_EQ(RoundToInt32(1e12), 2147483647);
    EXPECT_EQ(RoundToInt32(-3.5), -4);
}

TEST(RoundToSignificant, WorkedCases)
{
    struct Case {
        double x;
        int digits;
        double expected;
    };
    // The rows between 0.1 and 1 keep one digit more than asked: 0.123456 with 2 digits gives
    // 0.123, but 0.0123456 gives 0.012. Elsewhere the count is the number of significant digits,
    // with ties to even: 1250 with 2 digits gives 1200 and 1350 gives 1400.
    const Case cases[] = {
        {123.456, 2, 120},      {98765, 3, 98800},       {-123.456, 2, -120}, {0.5, 1, 0.5},
        {0.25, 1, 0.25},        {0.0123456, 2, 0.012},   {0.123456, 2, 0.123}, {0, 3, 0},
        {1.0, 6, 1.0},          {0.000123456789, 6, 0.000123457}, {12345678, 6, 12345700},
        {1250, 2, 1200},        {1350, 2, 1400},         {-0.0015, 1, -0.002},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundToSignificant(c.x, c.digits), c.expected) << c.x << " " << c.digits;
}

TEST(InvariantText, Forms)
{
    // The two forms differ in the sign place alone: the full form puts a blank where a negative
    // number has its minus, the trimmed form puts nothing there.
    struct Case {
        double x;
        const char* trimmed;
        const char* full;
    };
    // Numbers have up to 15 significant digits and no zero before the point. The exponent form
    // takes over below 0.0001 and from 1E+15 up, so 123456789012345 is still written plainly. The
    // sum 0.1 + 0.2 is slightly above 0.3 as a double, and the cut to 15 digits hides that. The
    // widened 20.1f shows its single-precision error within 15 digits, which is why singles have
    // writers of their own.
    const Case cases[] = {
        {0.015, ".015", " .015"},
        {-0.25, "-.25", "-.25"},
        {-2.5, "-2.5", "-2.5"},
        {12, "12", " 12"},
        {470, "470", " 470"},
        {0, "0", " 0"},
        {0.00001, "1E-05", " 1E-05"},
        {0.0001, ".0001", " .0001"},
        {-0.000015, "-1.5E-05", "-1.5E-05"},
        {1.5e20, "1.5E+20", " 1.5E+20"},
        {1e15, "1E+15", " 1E+15"},
        {123456789012345.0, "123456789012345", " 123456789012345"},
        {1e100, "1E+100", " 1E+100"},
        {0.1 + 0.2, ".3", " .3"},
        {static_cast<double>(20.1f), "20.1000003814697", " 20.1000003814697"},
        {1234.5, "1234.5", " 1234.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberToInvariantText(c.x), QString::fromLatin1(c.trimmed)) << c.x;
        EXPECT_EQ(NumberToInvariantTextFull(c.x), QString::fromLatin1(c.full)) << c.x;
    }
}

TEST(InvariantText, SinglePrecision)
{
    // Singles are held to 7 significant digits, which hides the error that widening to double
    // would show. 1234567 just fits; 12345678 has eight digits, so it is rounded and moves to the
    // exponent form.
    EXPECT_EQ(SingleToInvariantText(20.1f), QStringLiteral("20.1"));
    EXPECT_EQ(SingleToInvariantText(0.015f), QStringLiteral(".015"));
    EXPECT_EQ(SingleToInvariantText(1234567.0f), QStringLiteral("1234567"));
    EXPECT_EQ(SingleToInvariantText(12345678.0f), QStringLiteral("1.234568E+07"));
    EXPECT_EQ(SingleToInvariantTextFull(-0.5f), QStringLiteral("-.5"));
    EXPECT_EQ(SingleToInvariantTextFull(4.81f), QStringLiteral(" 4.81"));
}

TEST(InvariantText, ReadsBackThroughVal)
{
    // None of these values needs more than 15 significant digits, so nothing is lost in the text
    // and each must come back as itself.
    const double values[] = {0.015, -0.25, 1e-5, 3.14159265358979, 6.02e23, -1.25e-300, 42};
    for (double v : values)
        EXPECT_DOUBLE_EQ(Val(NumberToInvariantText(v)), v) << v;
}

// Tricky values: the text, worked out by hand from the 15-digit (double) or 7-digit (single)
// rounding, and the value Val reads back from it.
TEST(InvariantText, TrickyDoubles)
{
    struct Case {
        double x;
        const char* text;
        // Kept apart from x because the text may hold less than the double does: 1.0 / 3.0 is
        // written with 15 threes and reads back as that shorter decimal.
        double readBack;
    };
    // Its 15-digit form would be 1.79769313486232E+308, which is above the largest double and
    // would read back as infinity.
    const double dblMax = std::numeric_limits<double>::max();
    const double minNormal = std::numeric_limits<double>::min();
    const double minDenormal = std::numeric_limits<double>::denorm_min();
    // The form follows the rounded digits: sixteen nines round up to 1E+16. Trailing zeros are
    // dropped, so the smallest normal double, 2.22507385850720E-308 at 15 digits, is written with
    // one digit fewer. Negative zero loses its sign.
    const Case cases[] = {
        {0.1, ".1", 0.1},
        {static_cast<double>(0.1f), ".100000001490116", 0.100000001490116},  // the widened single
        {1.0 / 3.0, ".333333333333333", 0.333333333333333},
        {-2.0 / 3.0, "-.666666666666667", -0.666666666666667},
        {1e-5, "1E-05", 1e-5},
        {123456789012345678.0, "1.23456789012346E+17", 1.23456789012346e17},
        {-0.0, "0", 0.0},
        {minDenormal, "5E-324", minDenormal},  // one digit already names the smallest double
        {1e-310, "1E-310", 1e-310},
        {minNormal, "2.2250738585072E-308", 2.2250738585072e-308},
        {1e308, "1E+308", 1e308},
        {-1e308, "-1E+308", -1e308},
        // 15 digits would round these past the largest double: enough digits to keep them
        {dblMax, "1.7976931348623157E+308", dblMax},
        {-dblMax, "-1.7976931348623157E+308", -dblMax},
        {999999999999999.0, "999999999999999", 999999999999999.0},
        {9999999999999999.0, "1E+16", 1e16},
        {0.000099999999999999999, ".0001", 0.0001},
        {0.00009999, "9.999E-05", 0.00009999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = NumberToInvariantText(c.x);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // Compared exactly: EXPECT_DOUBLE_EQ would also accept doubles a few steps away.
        EXPECT_EQ(Val(text), c.readBack);
        // Writing what was read back gives the same text: files stay the same when re-saved.
        EXPECT_EQ(NumberToInvariantText(Val(text)), text);
    }
}

TEST(InvariantText, TrickySingles)
{
    struct Case {
        float x;
        const char* text;
    };
    // Seven digits can't tell all singles apart: 16777216 becomes 1.677722E+07, and the single
    // after 1 is written as 1.
    const Case cases[] = {
        {0.1f, ".1"},
        {1.0f / 3.0f, ".3333333"},
        {1e-5f, "1E-05"},
        {std::numeric_limits<float>::denorm_min(), "1E-45"},
        {std::numeric_limits<float>::max(), "3.402823E+38"},
        {-0.0f, "0"},
        {16777216.0f, "1.677722E+07"},
        {1.00000012f, "1"},  // the next single after 1 needs 8 digits
        {9999999.0f, "9999999"},
        {0.0001f, ".0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SingleToInvariantText(c.x), QString::fromLatin1(c.text));
        // The text is compared here, not the value, because rows such as 1.00000012f don't come
        // back as the same single. What must hold is that reading the text and writing it again
        // changes nothing.
        EXPECT_EQ(SingleToInvariantText(static_cast<float>(Val(QString::fromLatin1(c.text)))),
                  QString::fromLatin1(c.text));
    }
    // Values of up to 7 digits come back exactly.
    const float exact[] = {0.1f, 20.1f, 4.81f, -0.015f, 1e-5f, 1234567.0f, 3.5e-20f, 1e-45f};
    for (float v : exact)
        EXPECT_EQ(static_cast<float>(Val(SingleToInvariantText(v))), v) << v;
}

TEST(InvariantText, NotANumberAndInfinity)
{
    // Unlike finite values these don't survive a round trip: infinity is written as Inf, and Val
    // reads that back as 0.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(NumberToInvariantText(std::nan("")), QStringLiteral("NaN"));
    EXPECT_EQ(NumberToInvariantText(inf), QStringLiteral("Inf"));
    EXPECT_EQ(NumberToInvariantText(-inf), QStringLiteral("-Inf"));
    EXPECT_EQ(NumberToInvariantTextFull(inf), QStringLiteral(" Inf"));
    EXPECT_EQ(NumberToInvariantTextFull(-inf), QStringLiteral("-Inf"));
    EXPECT_EQ(SingleToInvariantText(std::numeric_limits<float>::infinity()), QStringLiteral("Inf"));
    // No number in these texts: they read as 0, never as something else.
    EXPECT_EQ(Val(QStringLiteral("NaN")), 0.0);
    EXPECT_EQ(Val(QStringLiteral("-Inf")), 0.0);
}

TEST(InvariantText, FullFormBlankOnlyBeforeNonNegative)
{
    // Negative zero counts as non-negative, so it gets the blank and no minus.
    EXPECT_EQ(NumberToInvariantTextFull(-0.0), QStringLiteral(" 0"));
    EXPECT_EQ(NumberToInvariantTextFull(1e-5), QStringLiteral(" 1E-05"));
    EXPECT_EQ(NumberToInvariantTextFull(-1e-5), QStringLiteral("-1E-05"));
    EXPECT_EQ(SingleToInvariantTextFull(0.015f), QStringLiteral(" .015"));
    EXPECT_EQ(SingleToInvariantTextFull(0.0f), QStringLiteral(" 0"));
}

TEST(RoundToSignificant, HalvesToEvenAndExtremes)
{
    // The value is shifted by powers of ten, rounded to the asked number of decimal places and
    // shifted back. The ties here are 0.25, 1.25, 3.75 and the like after the shift, and they go
    // to the even digit.
    EXPECT_DOUBLE_EQ(RoundToSignificant(2.5, 1), 2);       // 0.25 to one place: 0.2
    EXPECT_DOUBLE_EQ(RoundToSignificant(3.5, 1), 4);
    EXPECT_DOUBLE_EQ(RoundToSignificant(0.125, 1), 0.12);  // 1.25 to one place: 1.2
    EXPECT_DOUBLE_EQ(RoundToSignificant(0.375, 1), 0.38);
    EXPECT_DOUBLE_EQ(RoundToSignificant(0.0125, 2), 0.012);
    // The shift stops after 50 places.
    EXPECT_DOUBLE_EQ(RoundToSignificant(1.23456789e60, 6), 1.23456789e60);
    // After 50 places the value is 0.00123456789; rounded to six places it is 0.001235, so only
    // four significant digits are left. By the same limit 1E-300 gets no further than 1E-250 and
    // rounds to 0.
    EXPECT_DOUBLE_EQ(RoundToSignificant(1.23456789e-53, 6), 1.235e-53);  // at the 1E-56 place
    EXPECT_EQ(RoundToSignificant(1e-300, 6), 0.0);
    // Extreme digit counts never give infinity or NaN.
    EXPECT_EQ(RoundToSignificant(0.5, 400), 0.5);
    // Scaling for 400 digits would need a power of ten beyond the range of a double, so the value
    // has to come back unchanged. A count of -400 asks for a place far above the value, and the
    // result is 0.
    EXPECT_EQ(RoundToSignificant(1.7e308, 400), 1.7e308);
    EXPECT_EQ(RoundToSignificant(std::numeric_limits<double>::max(), 6),
              std::numeric_limits<double>::max());
    EXPECT_EQ(RoundToSignificant(123.0, -400), 0.0);
}

TEST(RegionalText, FollowsSystemLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The regional functions read and write the decimal comma, but no thousands separator: 12345.5
    // gives "12345,5". NormalizeNumberText reads the regional form and writes the invariant one,
    // so "0,015" becomes ".015", and text that is no number becomes "0".
    EXPECT_DOUBLE_EQ(SafeToDouble(QStringLiteral("2,5")), 2.5);
    EXPECT_EQ(NumberToText(2.5), QStringLiteral("2,5"));
    EXPECT_EQ(NumberToText(12345.5), QStringLiteral("12345,5"));
    EXPECT_EQ(NormalizeNumberText(QStringLiteral("0,015")), QStringLiteral(".015"));
    EXPECT_EQ(NormalizeNumberText(QStringLiteral("abc")), QStringLiteral("0"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_DOUBLE_EQ(SafeToDouble(QStringLiteral(" 2.5 ")), 2.5);
    // SafeToDouble wants the whole text to be a number, apart from blanks around it. Val would
    // read 2.5 from this text.
    EXPECT_EQ(SafeToDouble(QStringLiteral("2.5x")), 0.0);
    EXPECT_EQ(NumberToText(2), QStringLiteral("2"));
    // Limits in messages and parameter boxes read as typed.
    const std::vector<std::pair<double, QString>> shortest = {
        {1000000, QStringLiteral("1000000")}, {0.005, QStringLiteral("0.005")}, {0.015, QStringLiteral("0.015")},
        {0, QStringLiteral("0")},             {-12.5, QStringLiteral("-12.5")}, {1e-5, QStringLiteral("1E-05")},
        {2.5e20, QStringLiteral("2.5E+20")}};
    // NumberToText keeps the zero before the point, "0.005", where the invariant form has ".005".
    for (const auto& [x, text] : shortest)
        EXPECT_EQ(NumberToText(x), text) << x;
    QLocale::setDefault(saved);
}

TEST(NullTexts, PadAppendTrim)
{
    // The lengths are passed to fromUtf16 because without one it would end the string at the first
    // null. The width given to PadWithNulls is a minimum: "abcdef" padded to 3 is not cut.
    EXPECT_EQ(PadWithNulls(QStringLiteral("ab"), 5), QString::fromUtf16(u"ab\0\0\0", 5));
    EXPECT_EQ(PadWithNulls(QStringLiteral("abcdef"), 3), QStringLiteral("abcdef"));
    EXPECT_EQ(AppendNull(QStringLiteral("x")), QString::fromUtf16(u"x\0", 2));
    EXPECT_EQ(TrimAtNull(QString::fromUtf16(u"ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(TrimAtNull(QStringLiteral("abc")), QStringLiteral("abc"));
}

TEST(DecimalWord, Encoding)
{
    // The word is signed, so k of 8 or more sets the top bit and makes it negative: zero has k =
    // 15, and 15 * 4096 - 65536 is -4096. Mantissas are brought into 410 to 4095 where the
    // exponent allows it. The lower limit is 410 because 409 can still be multiplied by ten within
    // 12 bits, giving 4090, while 410 would give 4100.
    struct Case {
        float x;
        int16_t word;
    };
    // word = mantissa | (k << 12), value = mantissa * 10^(3 - k)
    const Case cases[] = {
        {1.0f, 25576},    // 1000, k = 6
        {5000.0f, 8692},  // 500, k = 2
        {0.0f, -4096},    // 0, k = 15
        {4095.0f, 4095 + 3 * 4096},
        {4095000.0f, 4095},  // largest: 4095, k = 0
        {0.5f, 500 + 6 * 4096},   // 500, k = 6
        {410.0f, 410 + 3 * 4096},  // already in 410-4095: k = 3
        {409.0f, 4090 + 4 * 4096}, // scaled once: 4090, k = 4
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleToDecimalWord(c.x), c.word) << c.x;
}

TEST(DecimalWord, Decoding)
{
    // 25576 is 1000 + 6 * 4096, so the value is 1000 * 10^-3 = 1. The decoder also takes mantissas
    // below 410, such as the 123 below, which the encoder would have scaled up.
    EXPECT_FLOAT_EQ(DecimalWordToSingle(25576), 1.0f);
    EXPECT_FLOAT_EQ(DecimalWordToSingle(8692), 5000.0f);
    EXPECT_FLOAT_EQ(DecimalWordToSingle(-4096), 0.0f);  // top bit set: unsigned exponent field
    EXPECT_FLOAT_EQ(DecimalWordToSingle(static_cast<int16_t>(0x8000 | 123)), 123e-5f);  // k = 8
    EXPECT_FLOAT_EQ(DecimalWordToSingle(4095), 4095000.0f);
}

TEST(DecimalWord, EveryWordReadBackIsWrittenAsTheSameWord)
{
    // The words the encoder itself makes: a mantissa of 410-4095, or any mantissa with the
    // smallest exponent (k = 15), zero included.
    int checked = 0;
    for (int k = 0; k <= 15; ++k) {
        // Below k = 15 a mantissa under 410 is left out because its value has another word: 409
        // with k = 3 is encoded as 4090 with k = 4. At k = 15 there is no further exponent to
        // scale into, so small mantissas stay as they are.
        for (int m = k == 15 ? 0 : 410; m <= 4095; ++m) {
            const auto word = static_cast<int16_t>(static_cast<uint16_t>(m | (k << 12)));
            // ASSERT ends the test at the first mismatch; one fault in the encoder could otherwise
            // report tens of thousands of words.
            ASSERT_EQ(SingleToDecimalWord(DecimalWordToSingle(word)), word) << "m " << m << " k " << k;
            ++checked;
        }
    }
    // 410 to 4095 is 3686 mantissas for each of 15 exponents, plus all 4096 at k = 15. The count
    // shows that the loops really covered them.
    EXPECT_EQ(checked, 15 * 3686 + 4096);
}

// Four digits are kept when the scaled value rounds to 4095 or less. 409.56 scaled once is 4095.6,
// which rounds to 4096 and no longer fits in 12 bits, so it stays at 410 with k = 3.
TEST(DecimalWord, ValuesJustAboveAHalfKeepTheirFourthDigit)
{
    // 4095 x 10^-4 .. 10^-7: each single lies just above the decimal, yet it is that decimal.
    EXPECT_EQ(SingleToDecimalWord(0.4095f), 4095 + 7 * 4096);
    // From k = 8 on the sum passes 32767, so 65536 is taken off to get the signed word: 4095 +
    // 32768 - 65536 is -28673.
    EXPECT_EQ(SingleToDecimalWord(0.04095f), static_cast<int16_t>(4095 + 8 * 4096 - 65536));
    EXPECT_EQ(SingleToDecimalWord(0.004095f), static_cast<int16_t>(4095 + 9 * 4096 - 65536));
    EXPECT_EQ(SingleToDecimalWord(0.0004095f), static_cast<int16_t>(4095 + 10 * 4096 - 65536));
    // A value halfway between two four-digit mantissas still takes three digits and rounds.
    EXPECT_EQ(SingleToDecimalWord(409.56f), 410 + 3 * 4096);
}

// The word has no sign for its value, so negative numbers and NaN become the word for zero, -4096.
// Anything above 4095000 becomes the largest word, 4095.
TEST(DecimalWord, OutOfRangeValuesClampInsteadOfWrapping)
{
    EXPECT_EQ(SingleToDecimalWord(-3.0f), -4096);
    EXPECT_EQ(SingleToDecimalWord(std::nanf("")), -4096);
    EXPECT_EQ(SingleToDecimalWord(9e6f), 4095);
    EXPECT_EQ(SingleToDecimalWord(std::numeric_limits<float>::infinity()), 4095);
}

TEST(Bytes, IntToSignedByte)
{
    struct Case {
        int16_t v;
        uint8_t result;
    };
    const Case cases[] = {{200, 127}, {-1, 255}, {-300, 128}, {0, 0}, {127, 127}, {-128, 128}};
    for (const auto& c : cases) {
        // A copy, because IntToSignedByte also writes its result back into its argument and the
        // table is const. -300 is clamped to -128, whose byte is 128, and v then holds 128 rather
        // than -128.
        int16_t v = c.v;
        EXPECT_EQ(IntToSignedByte(v), c.result) << c.v;
        EXPECT_EQ(v, c.result) << c.v;
    }
}

// The same 16 bits read without a sign: 65536 is added to negative values, and the others stay as
// they are.
TEST(Bytes, WordToUnsigned)
{
    EXPECT_EQ(WordToUnsigned(-1), 65535);
    EXPECT_EQ(WordToUnsigned(-32768), 32768);
    EXPECT_EQ(WordToUnsigned(1234), 1234);
}

// Builds the expected times in UTC, so that the machine's time zone and daylight saving can't
// shift them.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(ParseInstDateTime, CalendarAndSecondsForms)
{
    struct Case {
        const char* text;
        // Matters in the seconds form alone: "86400" is one day after 1970-01-01 for the Brillon
        // types and one day after 1980-01-01 for the Merlin, Harrier2 and unknown types.
        InstrumentType type;
        QDateTime expected;
    };
    // Two slashes select the calendar form, month first, with the time before or after the date
    // and any label skipped. Otherwise the first number is a count of seconds, and its fraction is
    // kept: 60.25 is one minute and 250 ms. Two-digit years fall in both centuries: 09 is 2009,
    // while 70 and 99 are 1970 and 1999.
    const Case cases[] = {
        {"12/25/09 14:30:05", TypeBrillon6, utc(2009, 12, 25, 14, 30, 5)},
        {"Date 12/25/09 14:30:05", TypeMerlin, utc(2009, 12, 25, 14, 30, 5)},
        {"1/2/2010 9:05", TypeBrillon4, utc(2010, 1, 2, 9, 5, 0)},
        {"3/4/99 23:59:59", TypeHarrier2, utc(1999, 3, 4, 23, 59, 59)},
        {"06/30/70 00:00:01", TypeOsprey, utc(1970, 6, 30, 0, 0, 1)},
        {"86400", TypeBrillon6, utc(1970, 1, 2)},
        {"86400", TypeBrillon2, utc(1970, 1, 2)},
        {"86400", TypeMerlin, utc(1980, 1, 2)},
        {"86400", TypeHarrier2, utc(1980, 1, 2)},
        {"86400", TypeUnknown, utc(1980, 1, 2)},
        {"Time: 60.25 s", TypeBrillon6, utc(1970, 1, 1, 0, 1, 0, 250)},
        {"1/5 10:00", TypeBrillon6, utc(1970, 1, 1, 0, 0, 1)},  // one "/": seconds form reads 1
        {"12/25/09", TypeBrillon6, utc(2009, 12, 25)},            // no time of day: midnight
        // a single-digit hour at the start is that hour; a ":" with nothing before it gives 0
        {"9:05:30 12/25/09", TypeBrillon6, utc(2009, 12, 25, 9, 5, 30)},
        {":05 12/25/09", TypeMerlin, utc(2009, 12, 25, 0, 5, 0)},
        {"10:05 12/25/09", TypeBrillon6, utc(2009, 12, 25, 10, 5, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseInstDateTime(QString::fromLatin1(c.text), c.type), c.expected) << c.text;
}

// A bad date makes the whole result invalid, so callers must check isValid. A bad time of day is
// only dropped, which leaves midnight of the given date.
TEST(ParseInstDateTime, ImpossibleDateIsInvalid)
{
    EXPECT_FALSE(ParseInstDateTime(QStringLiteral("13/45/09 10:00:00"), TypeBrillon6).isValid());
    EXPECT_EQ(ParseInstDateTime(QStringLiteral("12/25/09 25:61:00"), TypeBrillon6), utc(2009, 12, 25));
}

TEST(YearSeconds, RoundTrip)
{
    // Fractions survive in this direction as milliseconds, but DateToYearSeconds gives whole
    // seconds, so half a second is lost on the way back. Dates before the epoch count as negative.
    EXPECT_EQ(YearSecondsToDate(86400.5, 1980), utc(1980, 1, 2, 0, 0, 0, 500));
    EXPECT_EQ(YearSecondsToDate(0, 2000), utc(2000, 1, 1));
    EXPECT_EQ(DateToYearSeconds(utc(1970, 1, 2, 0, 0, 1), 1970), 86401);
    EXPECT_EQ(DateToYearSeconds(utc(1980, 1, 1, 0, 0, 2, 500), 1980), 2);  // halves to even
    EXPECT_EQ(DateToYearSeconds(utc(1980, 1, 1, 0, 0, 3, 500), 1980), 4);
    EXPECT_EQ(DateToYearSeconds(utc(1979, 12, 31), 1980), -86400);
}

TEST(YearSeconds, FarOffCountsStopAtTheSameDatesWhateverTheEpoch)
{
    // A count too large for any real date stops at one latest (or earliest) date, the same
    // from either epoch: a date read with one family's epoch is written and read back with the
    // other's when the type changes, and must come back as itself.
    for (const double seconds : {1e15, 1e40, std::numeric_limits<double>::infinity()}) {
        const QDateTime latest = YearSecondsToDate(seconds, 1970);
        EXPECT_TRUE(latest.isValid());
        EXPECT_EQ(YearSecondsToDate(seconds, 1980), latest) << seconds;
        EXPECT_EQ(YearSecondsToDate(-seconds, 1980), YearSecondsToDate(-seconds, 1970)) << seconds;
        // Infinity can't be written as digits, so only the finite counts go through the parser.
        // Format 'f' with no decimals writes out every digit without an exponent.
        if (std::isfinite(seconds)) {
            const QString count = QString::number(seconds, 'f', 0);
            EXPECT_EQ(ParseInstDateTime(count, TypeHarrier2), ParseInstDateTime(count, TypeBrillon6)) << count.toStdString();
        }
        // Counts the limit date again from 1980 and converts it back. It must give the same date,
        // so the limit has to be a whole second that stays put on a second pass.
        const qint64 back = QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC).secsTo(latest);
        EXPECT_EQ(YearSecondsToDate(static_cast<double>(back), 1980), latest) << seconds;
    }
}

TEST(LineNumbers, TextFromFirstNumber)
{
    // The number starts at its sign or point, and only the sign directly before it belongs to it:
    // "--.5" gives "-.5". Everything after that is kept, units included, and a text without a
    // number gives an empty one.
    const std::pair<const char*, const char*> cases[] = {
        {"T=-.5 C", "-.5 C"}, {"abc12", "12"}, {"x.7", ".7"}, {"a-7", "-7"},
        {"--.5", "-.5"},     {"..5", ".5"},    {"none", ""},   {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TextFromFirstNumber(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(LineNumbers, FirstInteger)
{
    EXPECT_EQ(FirstInteger(u"ab 12 34"), 12);  // later digits are not joined on
    EXPECT_EQ(FirstInteger(u"v2.5"), 2);
    EXPECT_EQ(FirstInteger(u"none"), 0);
    // Too large for 16 bits, so the result stops at 32767 instead of wrapping.
    EXPECT_EQ(FirstInteger(u"99999999"), 32767);
}

// The line must open with a number at its very first character, so a leading blank is enough to
// fail. What follows the number doesn't matter: "123,4" passes.
TEST(LineNumbers, IsNumericLine)
{
    EXPECT_TRUE(IsNumericLine(u"-.5,3"));
    EXPECT_TRUE(IsNumericLine(u"123,4"));
    EXPECT_TRUE(IsNumericLine(u"+7"));
    EXPECT_FALSE(IsNumericLine(u".,5"));
    EXPECT_FALSE(IsNumericLine(u""));
    EXPECT_FALSE(IsNumericLine(u" 5"));
    EXPECT_FALSE(IsNumericLine(u"*D1234"));
    EXPECT_FALSE(IsNumericLine(u"-."));
}

TEST(LineNumbers, FirstAndLastNumberInLine)
{
    EXPECT_DOUBLE_EQ(FirstNumberInLine(QStringLiteral("T=-.5 C")), -0.5);
    EXPECT_DOUBLE_EQ(FirstNumberInLine(QStringLiteral("Gain 12 of 3")), 12.0);
    EXPECT_DOUBLE_EQ(FirstNumberInLine(QStringLiteral("no number")), 0.0);
    EXPECT_DOUBLE_EQ(LastNumberInLine(QStringLiteral("1 2 3")), 3.0);
    // The last number is looked for after the last blank. Here nothing follows that blank, and the
    // result is the first number of the line, 4, not 6.
    EXPECT_DOUBLE_EQ(LastNumberInLine(QStringLiteral("4 5 6 ")), 4.0);
    EXPECT_DOUBLE_EQ(LastNumberInLine(QStringLiteral("7.5")), 7.5);
    EXPECT_DOUBLE_EQ(LastNumberInLine(QStringLiteral(" 8")), 8.0);
    EXPECT_DOUBLE_EQ(LastNumberInLine(QStringLiteral("Period = 1E-05")), 0.00001);
}

TEST(LineNumbers, IsNumericTextAndIsDigit)
{
    // Empty text passes, so a caller that needs a value must test for emptiness itself. Otherwise
    // the whole text has to be one number, with blanks allowed around it but not inside. IsDigit
    // looks at the first character alone, so "7a" passes.
    EXPECT_TRUE(IsNumericText(u""));
    EXPECT_TRUE(IsNumericText(u"  1.5e-3  "));
    EXPECT_FALSE(IsNumericText(u"1,5"));
    EXPECT_FALSE(IsNumericText(u"1 5"));
    EXPECT_TRUE(IsDigit(u"7a"));
    EXPECT_FALSE(IsDigit(u"a7"));
    EXPECT_FALSE(IsDigit(u""));
}

TEST(LineNumbers, TextInParentheses)
{
    // The text runs from the last "(" to the last ")": "(x) (yz)" gives "yz" and "(ab)c)" gives
    // "ab)c". Without a ")" after that "(" the result is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"a(b)", "b"}, {"a()", ""},  {"a(b", ""},  {"(x) (yz)", "yz"},
        {"1234 (05/06/10 12:00)", "05/06/10 12:00"}, {")(", ""}, {"(ab)c)", "ab)c"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TextInParentheses(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

}  // namespace
}  // namespace qm

// Booleans as the settings store keeps them: "True"/"False" in any case or a number; other text
// is nothing to ParseBool (its caller keeps a default) and its leading number to StoredBoolean.
TEST(StoredBooleans, WordsNumbersAndOtherText)
{
    struct Case {
        const char* text;
        std::optional<bool> parsed;
        bool stored;
    };
    // ParseBool needs the whole text to be a word or a number, so "5x" gives nothing, while
    // StoredBoolean reads its leading 5 as true. "yes" has no leading number, which counts as 0
    // and so false.
    const Case cases[] = {
        {"True", true, true},     {"FALSE", false, false}, {" true ", true, true}, {"1", true, true},
        {"0", false, false},      {"-1", true, true},      {"0.0", false, false},  {"", std::nullopt, false},
        {"yes", std::nullopt, false}, {"5x", std::nullopt, true}, {"Truely", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm::ParseBool(QString::fromLatin1(c.text)), c.parsed) << c.text;
        EXPECT_EQ(qm::StoredBoolean(QString::fromLatin1(c.text)), c.stored) << c.text;
    }
}

// Colours as the settings keep them: decimal or "&H" hexadecimal; text that is neither is no
// colour, so that a damaged setting keeps its default instead of turning black.
TEST(StoredColours, DecimalHexadecimalAndDamagedText)
{
    struct Case {
        const char* text;
        // Optional because 0 is a real colour and can't also stand for unreadable text.
        std::optional<int32_t> parsed;
    };
    // Decimal text may be signed or unsigned as long as it fits in 32 bits: 2147483663 and
    // -2147483633 are the same bits, while 4294967296 is one too many. Fractions are rounded, so
    // "1.5" gives 2. Hexadecimal text may end in "&" but takes no sign.
    const Case cases[] = {
        {"255", 255},
        {"-2147483633", int32_t(0x8000000F)},
        {"&H8000000F", int32_t(0x8000000F)},
        {"&hffffff", 0xFFFFFF},
        {" &HFF00& ", 0xFF00},
        {"2147483663", int32_t(0x8000000F)},  // the same 32 bits written unsigned
        {"4294967295", -1},
        {"1.5", 2},
        {"0", 0},
        {"", std::nullopt},
        {"red", std::nullopt},
        {"12abc", std::nullopt},
        {"&H", std::nullopt},
        {"&HXYZ", std::nullopt},
        {"&H+FF", std::nullopt},
        {"&H123456789", std::nullopt},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm::ParseColourText(QString::fromLatin1(c.text)), c.parsed) << c.text;
        // StoredColour must agree with ParseColourText on readable text and return the given
        // default otherwise. 0x123456 is the result of no row, so a default returned by mistake
        // would show.
        EXPECT_EQ(qm::StoredColour(QString::fromLatin1(c.text), 0x123456), c.parsed.value_or(0x123456)) << c.text;
    }
}
