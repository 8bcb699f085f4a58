#include "acquisition/PacketTyping.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <string>

using namespace qm;
using qm::test::repeat;
using qm::test::withChecksum;

namespace {

// "*D" + seconds + 8 normalised channels + 8 gain codes + pressure + temperature + tail code.
std::string dBody(const std::string& gains)
{
    return "*D00000064" + repeat("0100", 8) + gains + "0000" + "96" + "00";
}

std::string tBody(const std::string& hundredthsAndCh0, const std::string& gains)
{
    return "*T00000064" + hundredthsAndCh0 + repeat("0100", 7) + gains + "0000" + "96" + "00";
}

} // namespace

TEST(PacketChecksum, HandSums)
{
    // 'D' 0x44 + '0' 0x30 + '1' 0x31 = 0xA5; with '*' 0x2A it is 0xCF.
    EXPECT_TRUE(VerifyPacketChecksum(std::string_view("*D01A5")));
    EXPECT_TRUE(VerifyPacketChecksum(std::string_view("*D01CF")));
    EXPECT_TRUE(VerifyPacketChecksum(std::string_view("*D01a5")));
    EXPECT_TRUE(VerifyPacketChecksum(std::string_view("*D01cf")));
    EXPECT_FALSE(VerifyPacketChecksum(std::string_view("*D01A6")));
    EXPECT_FALSE(VerifyPacketChecksum(std::string_view("*D01B5")));
    EXPECT_FALSE(VerifyPacketChecksum(std::string_view("*")));
    EXPECT_FALSE(VerifyPacketChecksum(std::string_view("")));
    // The sum wraps at eight bits: 200 'z' (0x7A each) = 24400 = 0x5F50, low byte 0x50.
    EXPECT_TRUE(VerifyPacketChecksum("*" + std::string(200, 'z') + "50"));
    // Reading the checksum stops at a non-hex digit: "3G" is 3, "G3" is 0. Bytes 0x01 + 0x02
    // sum to 3.
    EXPECT_TRUE(VerifyPacketChecksum(std::string_view("*\x01\x02" "3G")));
    EXPECT_TRUE(VerifyPacketChecksum(std::string_view("*G3")));       // empty sum 0, "G3" reads 0
    EXPECT_FALSE(VerifyPacketChecksum(std::string_view("*\x01G3")));  // sum 1 (or 0x2B), expected 0
}

TEST(PacketType, StarPacketsBySecondCharacter)
{
    struct Case {
        char letter;
        int32_t type;
    };
    const Case cases[] = {{'D', 1}, {'T', 2}, {'H', 3}, {'V', 4}, {'A', 5}, {'C', 6}, {'I', 7}, {'X', 0}, {'d', 0}};
    for (const Case& c : cases) {
        const std::string body = std::string("*") + c.letter + "0123ABCD";
        EXPECT_EQ(GetPacketType(withChecksum(body)), c.type) << c.letter;
        EXPECT_EQ(GetPacketType(withChecksum(body, true)), c.type) << c.letter << " with star";
        EXPECT_EQ(GetPacketType(withChecksum(body, false, true)), c.type) << c.letter << " lower case";
    }
}

TEST(PacketType, WrongChecksumDigitMakesText)
{
    std::string line = withChecksum(dBody("11111111"));
    ASSERT_EQ(GetPacketType(line), PacketHexD);
    line.back() = line.back() == '0' ? '1' : '0';
    EXPECT_EQ(GetPacketType(line), PacketText);
}

TEST(PacketType, CommaLines)
{
    struct Case {
        std::string line;
        int32_t type;
    };
    const std::string c5 = "-1.5,2,3,4,5,6";
    const Case cases[] = {
        {c5, 8},
        {" " + c5, 0}, // a leading blank is not numeric
        {"+.5,1,2,3,4,5", 8},
        {"1" + repeat(",1", 6), 10},
        {"1" + repeat(",1", 13), 10},
        {"1" + repeat(",1", 11), 9},
        {"1" + repeat(",1", 12), 9},
        {"1" + repeat(",1", 53), 11},
        {"1" + repeat(",1", 15), 13},
        {"1" + repeat(",1", 8), 14},
        {"1" + repeat(",1", 7), 0},
        {"1" + repeat(",1", 54), 12},
        {"Text" + repeat(",x", 54), 12}, // 54 commas whatever the text
        {"abc,1,2,3,4,5", 0},
        {"", 0},
        {"-.+", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPacketType(c.line), c.type) << c.line;
}

TEST(PacketType, ValidStarPacketWithUnknownLetterIsNotRetypedByCommas)
{
    const std::string body = "*X" + repeat(",", 54);
    EXPECT_EQ(GetPacketType(withChecksum(body)), 0);
    // With a broken checksum the comma rule applies.
    EXPECT_EQ(GetPacketType(body + "ZZ"), 12);
}

TEST(PacketType, QStringOverloadAgrees)
{
    EXPECT_EQ(GetPacketType(QStringLiteral("*D01A5")), 1);
    EXPECT_EQ(GetPacketType(QStringLiteral("1,2,3,4,5,6")), 8);
}

TEST(TypeCodeFromDataLine, ByFormat)
{
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum("*A" + std::string(28, '0'))), 3);
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum("*C" + std::string(28, '0'))), 4);
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum("*I" + std::string(18, '0'))), 5);
    EXPECT_EQ(TypeCodeFromDataLine("1,2,3,4,5,6"), 5);
    EXPECT_EQ(TypeCodeFromDataLine("1" + repeat(",2", 11)), 5);
    EXPECT_EQ(TypeCodeFromDataLine("1" + repeat(",2", 8)), 6);
    EXPECT_EQ(TypeCodeFromDataLine("1" + repeat(",2", 15)), 6);
    EXPECT_EQ(TypeCodeFromDataLine("1" + repeat(",2", 6)), 7);
    EXPECT_EQ(TypeCodeFromDataLine("hello"), 7);
}

TEST(TypeCodeFromDataLine, StarDByZeroGainCodes)
{
    // Gain codes of channels 0-7 sit in columns 43-50.
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(dBody("11110000"))), 1); // ch 4-7 zero, ch 3 not
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(dBody("11100000"))), 2); // ch 3-7 zero, ch 2 not
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(dBody("11111111"))), 0); // no zero gain code
    // Channels 2-7 zero: decided by the highest non-zero normalised channel from 5 down.
    std::string body = "*D00000064" + std::string("0100") + "0100" + "0100" + std::string(20, '0') + "11000000" + "0000" + "96" + "00";
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(body)), 2); // channel 2 is the highest non-zero
    body = "*D00000064" + repeat("0100", 4) + std::string(16, '0') + "11000000" + "0000" + "96" + "00";
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(body)), 1); // channel 3
    body = "*D00000064" + repeat("0100", 6) + std::string(8, '0') + "11000000" + "0000" + "96" + "00";
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(body)), 0); // channel 5
    body = "*D00000064" + repeat("0100", 2) + std::string(24, '0') + "11000000" + "0000" + "96" + "00";
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(body)), 7); // channel 1
}

TEST(TypeCodeFromDataLine, StarT)
{
    // "*T": the eight characters from column 14, then the three from 48, then the two from 49.
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(tBody("320100", "11111111"))), 0);
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(tBody("320100", "11100011"))), 2); // cols 48-50
    EXPECT_EQ(TypeCodeFromDataLine(withChecksum(tBody("320100", "11110011"))), 1); // cols 49-50
}

TEST(TypeCodeFromDataLine, SignalComponentLines)
{
    // 53-field line: Ref of channel 2 is the highest non-zero -> Brillon-2.
    std::string line = "100";
    for (int ch = 0; ch < 8; ++ch)
        line += ch <= 2 ? ",10,1,20,2" : ",0,0,0,0";
    line += repeat(",0", 8) + repeat(",1", 8) + ",150,0,120,110,0";
    ASSERT_EQ(GetPacketType(line), 11);
    EXPECT_EQ(TypeCodeFromDataLine(line), 2);
    // The same behind a leading field: type 12.
    EXPECT_EQ(TypeCodeFromDataLine("7," + line), 2);
}
