/*
 * Checks the record decoders against hand-built text lines. Small builder functions assemble
 * fixed-column hex packets, closed by a freshly computed checksum, and one 53-comma record;
 * decoded() runs such a line through DecodeDataPacket for a given instrument code and hands back
 * the filled sample. The expected numbers are worked out by hand from the digits in the builders,
 * so a change to a builder must be matched in the tests that use it. Several rejection tests first
 * assert the packet type, which shows that the line was recognised and that the decoder itself
 * turned it down.
 */
#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <string>

using namespace qm;

namespace decoders_test {

using qm::test::repeat;
using qm::test::withChecksum;

// Eight 16-bit columns picked around the sign boundary: FFFF must read as -1, 8000 as -32768 and
// 7FFF as 32767, so an unsigned or wrongly widened read shows up at once.
const std::string kNorms = std::string("0001") + "FFFF" + "8000" + "7FFF" + "0010" + "0000" + "1234" + "0ABC";

std::string dLine()
{
    // Columns: 2 for the tag, 8 for seconds (0x1E240 = 123456), 32 for the channels, 8 gain
    // digits, 4 pressure, 2 temperature, 2 tail code and 2 checksum, 60 in all.
    return withChecksum("*D0001E240" + kNorms + "12345670" + "FF9C" + "96" + "0A");
}

std::string tLine()
{
    return withChecksum("*T0001E240" + std::string("32") + kNorms + "12345670" + "0064" + "0F" + "FF");
}

std::string vLine()
{
    // A channel takes 18 digits in the order Sig, SigOff, Ref, RefOff, code: here 0x1388 = 5000,
    // 0x64 = 100, 0x7D0 = 2000, 0 and 0x0A = 10.
    const std::string ch0 = std::string("1388") + "0064" + "07D0" + "0000" + "0A";
    // Ref and RefOff are both 8000, so the divisor of the ratio is -32768 - (-32768) = 0.
    const std::string ch1 = std::string("FFFF") + "FFFE" + "8000" + "8000" + "FF";
    return withChecksum("*V00000001" + ch0 + ch1 + repeat(std::string(16, '0') + "00", 6) + "12300000" + "0200" + "7B" +
                        "78" + "79" + "05");
}

std::string acLine(char letter, const std::string& tr)
{
    // After the seconds (0xE10 = 3600) come hundredths (0x19 = 25), a signal of 0x3E8 = 1000, one
    // gain digit, six digits of tr, four of pressure and three of temperature.
    return withChecksum(std::string("*") + letter + "00000E10" + "19" + "03E8" + "3" + tr + "8000" + "15E");
}

// Channel 0 with signal components, channel 1 with Ref equal to RefOff, the rest zero.
std::string line53()
{
    // One count field, 32 component fields, 8 nines, 8 gains and 5 closing fields make 54 fields,
    // hence 53 commas. The comma count decides the packet type, so adding or dropping a field here
    // changes which decoder is used.
    std::string s = "8640000,5000,100,2000,0,-5,1,30,30" + repeat(",0,0,0,0", 6) + repeat(",9", 8) +
        ",1,2,3,4,5,0,0,0" + ",150,512,120,125,7";
    return s;
}

RawSample decoded(const std::string& line, int32_t typeCode, bool expectData = true)
{
    // A fresh sample per call keeps values from leaking between records. The check is non-fatal
    // and the sample is returned even when decoding reports false, which lets a test look at what
    // a refused record still filled in.
    RawSample s;
    EXPECT_EQ(DecodeDataPacket(line, typeCode, s), expectData) << line;
    return s;
}

TEST(DecodeHexD, EveryFieldWithSignAndScale)
{
    const std::string line = dLine();
    ASSERT_EQ(line.size(), 60u);
    const RawSample s = decoded(line, 0);
    EXPECT_EQ(s.TypeCode, 0);
    EXPECT_EQ(s.Seconds, 123456.0);
    EXPECT_EQ(s.Hundredths, 0);
    const int32_t norms[8] = {1, -1, -32768, 32767, 16, 0, 4660, 2748};
    const int16_t gains[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    for (int ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(s.Norm[ch], norms[ch]) << ch;
        EXPECT_EQ(s.Gain[ch], gains[ch]) << ch;
    }
    EXPECT_EQ(s.Pressure, -100.0f);
    EXPECT_EQ(s.Temperature, 20.0f); // 0x96 = 150, 150 / 5 - 10
    EXPECT_EQ(s.TailCode, 10);
    EXPECT_EQ(s.Sig[0], 0);
    EXPECT_EQ(s.SigF[0], 0.0f);
}

// The D layout has no hundredths column, so its decoder must write 0 itself; otherwise the 50 left
// by the T record would be added to a whole-second time.
TEST(DecodeHexD, SampleReusedAfterATimedRecordHasWholeSeconds)
{
    RawSample s;
    ASSERT_TRUE(DecodeDataPacket(tLine(), 1, s));
    ASSERT_EQ(s.Hundredths, 50);
    ASSERT_TRUE(DecodeDataPacket(dLine(), 0, s));
    EXPECT_EQ(s.Hundredths, 0);
}

// The two hundredths digits sit between the seconds and the first channel and push every later
// column right by two, giving 62 characters instead of 60.
TEST(DecodeHexT, FieldsTwoColumnsRightWithHundredths)
{
    const std::string line = tLine();
    ASSERT_EQ(line.size(), 62u);
    const RawSample s = decoded(line, 1);
    EXPECT_EQ(s.Seconds, 123456.0);
    EXPECT_EQ(s.Hundredths, 50); // 0x32
    EXPECT_EQ(s.Norm[0], 1);
    EXPECT_EQ(s.Norm[2], -32768);
    EXPECT_EQ(s.Norm[7], 2748);
    EXPECT_EQ(s.Gain[4], 5);
    EXPECT_EQ(s.Pressure, 100.0f);
    EXPECT_EQ(s.Temperature, -7.0f); // 15 / 5 - 10
    EXPECT_EQ(s.TailCode, 255);
}

TEST(DecodeHexV, ComponentsAndRatio)
{
    const std::string line = vLine();
    ASSERT_EQ(line.size(), 176u);
    const RawSample s = decoded(line, 0);
    EXPECT_EQ(s.Seconds, 1.0);
    EXPECT_EQ(s.Sig[0], 5000);
    EXPECT_EQ(s.SigOff[0], 100);
    EXPECT_EQ(s.Ref[0], 2000);
    EXPECT_EQ(s.RefOff[0], 0);
    EXPECT_EQ(s.ChannelCode[0], 10);
    EXPECT_FLOAT_EQ(s.SigF[0], 2.45f); // (5000 - 100) / 2000
    EXPECT_EQ(s.Sig[1], -1);
    EXPECT_EQ(s.SigOff[1], -2);
    EXPECT_EQ(s.Ref[1], -32768);
    EXPECT_EQ(s.RefOff[1], -32768);
    EXPECT_EQ(s.ChannelCode[1], 255);
    EXPECT_EQ(s.SigF[1], 0.0f); // Ref equal to RefOff
    EXPECT_EQ(s.Gain[0], 1);
    EXPECT_EQ(s.Gain[2], 3);
    EXPECT_EQ(s.Gain[3], 0);
    EXPECT_EQ(s.Pressure, 512.0f);
    EXPECT_EQ(s.Temperature, 123.0f); // as received
    // 0x78 = 120 is stored unscaled here, while the I, H and 53-comma records divide their voltage
    // by 10.
    EXPECT_EQ(s.Voltage, 120.0f);
    EXPECT_EQ(s.Voltage2, 121.0f);
    EXPECT_EQ(s.ExtraCode, 5.0f);
    EXPECT_EQ(s.Norm[0], 0);
}

TEST(DecodeHexAC, MerlinAndOsprey)
{
    // The instrument code passed in is 5, yet the sample ends up with 3 for an A packet and 4 for
    // a C packet: the letter in the record wins.
    const RawSample a = decoded(acLine('A', "FFFFFF"), 5);
    EXPECT_EQ(a.TypeCode, 3);
    EXPECT_EQ(a.Seconds, 3600.0);
    EXPECT_EQ(a.Hundredths, 25);
    EXPECT_EQ(a.Sig[0], 1000);
    EXPECT_EQ(a.SigF[0], 1000.0f);
    EXPECT_EQ(a.SigOff[0], 0);
    EXPECT_EQ(a.Gain[0], 3);
    // Six hex digits form a signed 24-bit number: FFFFFF is -1, 7FFFFF is 8388607 and 800000 is
    // -8388608.
    EXPECT_EQ(a.TrCounts, -1);
    EXPECT_EQ(a.Pressure, 32768.0f); // unsigned
    EXPECT_FLOAT_EQ(a.Temperature, 25.0f); // 0x15E = 350, 350 / 10 - 10

    EXPECT_EQ(decoded(acLine('C', "7FFFFF"), 5).TypeCode, 4);
    EXPECT_EQ(decoded(acLine('C', "7FFFFF"), 4).TrCounts, 8388607);
    EXPECT_EQ(decoded(acLine('A', "800000"), 3).TrCounts, -8388608);
}

// This packet carries only status values, so the decoder returns false although it has stored
// them. 0x78 = 120 gives 12.0 V; 0x3416 = 13334 and FC18 = -1000 are signed words scaled by
// 0.00382 and shifted by -50.
TEST(DecodeHexI, FillsButIsNotData)
{
    const std::string line = withChecksum("*I78" + std::string("03E8") + "0A" + "0B" + "3416" + "FC18");
    ASSERT_EQ(line.size(), 22u);
    const RawSample s = decoded(line, 3, false);
    EXPECT_FLOAT_EQ(s.Voltage, 12.0f);
    EXPECT_FLOAT_EQ(s.AuxValue1, 3.82f);           // 1000 * 0.00382
    EXPECT_EQ(s.ChannelCode[0], 10);
    EXPECT_EQ(s.AuxCode, 11);
    EXPECT_NEAR(s.AuxValue2, 0.93588f, 1e-5);     // 13334 * 0.00382 - 50
    EXPECT_NEAR(s.AuxValue3, -53.82f, 1e-4);      // -1000 * 0.00382 - 50
}

TEST(DecodeHexH, HousekeepingAndVoltage)
{
    const std::string ch0 = std::string("0001") + "FFFF" + "8000" + "80";
    const std::string line = withChecksum("*H00000002" + ch0 + repeat(std::string(12, '0') + "7F", 7) + "01" + "02" + "03" + "FFFE");
    ASSERT_EQ(line.size(), 134u);
    ASSERT_EQ(GetPacketType(line), PacketHexH);
    HousekeepingSample h;
    DecodeHexPacketH(line, h);
    EXPECT_EQ(h.Seconds, 2.0);
    EXPECT_EQ(h.Channels[0].Word1, 1);
    EXPECT_EQ(h.Channels[0].Word2, -1);
    EXPECT_EQ(h.Channels[0].Word3, -32768);
    EXPECT_EQ(h.Channels[0].SignedByte, -128);
    EXPECT_EQ(h.Channels[7].SignedByte, 127);
    EXPECT_EQ(h.Hk1, 1.0f);
    EXPECT_EQ(h.Hk2, 2.0f);
    EXPECT_EQ(h.Hk3, 3.0f);
    EXPECT_EQ(h.Hk4, -2.0f);
    CalibratedSample c;
    DecodeHPacketVoltage(line, c);
    EXPECT_FLOAT_EQ(c.Voltage, 0.2f); // larger of 1 and 2, / 10
    RawSample s;
    // The general entry point refuses housekeeping packets even with a valid checksum; they have
    // to go through the two dedicated functions above.
    EXPECT_FALSE(DecodeDataPacket(line, 0, s));
}

TEST(DecodeComma, Type8And9And10)
{
    RawSample s = decoded("1234.56,1500.5,3,-20,512,21.5", 5);
    EXPECT_EQ(s.Seconds, 1234.0);
    // The time is split at the decimal point: 1234 whole seconds and 56 hundredths.
    EXPECT_EQ(s.Hundredths, 56);
    EXPECT_FLOAT_EQ(s.SigF[0], 1500.5f);
    EXPECT_EQ(s.Sig[0], 1500); // halves to even
    EXPECT_EQ(s.SigOff[0], 0);
    // With Ref 1 and both offsets 0, the ratio (Sig - SigOff) / (Ref - RefOff) reduces to the
    // signal itself.
    EXPECT_EQ(s.Ref[0], 1);
    EXPECT_EQ(s.RefOff[0], 0);
    EXPECT_EQ(s.Gain[0], 3);
    EXPECT_EQ(s.TrCounts, -20);
    EXPECT_EQ(s.Pressure, 512.0f);
    EXPECT_EQ(s.Temperature, 21.5f);
    EXPECT_EQ(s.Voltage, 0.0f);

    // Eleven commas select the longer record, whose first six fields match the short one and whose
    // last six carry voltage, auxiliary values and codes.
    s = decoded("10,2.5,1,100,200,15.25,12.5,3.3,7,8,1.1,2.2", 5);
    EXPECT_EQ(s.Sig[0], 2);
    EXPECT_EQ(s.Voltage, 12.5f);
    EXPECT_FLOAT_EQ(s.AuxValue1, 3.3f);
    EXPECT_EQ(s.ChannelCode[0], 7);
    EXPECT_EQ(s.AuxCode, 8);
    EXPECT_FLOAT_EQ(s.AuxValue2, 1.1f);
    EXPECT_FLOAT_EQ(s.AuxValue3, 2.2f);

    s = decoded("5.5,10,2.5,1,100,200,15.25", 5); // type 10: leading field first
    EXPECT_EQ(s.LeadValue, 550.0f);
    EXPECT_EQ(s.Seconds, 10.0);
    EXPECT_FLOAT_EQ(s.SigF[0], 2.5f);
    EXPECT_EQ(s.Gain[0], 1);
    EXPECT_EQ(s.TrCounts, 100);
    EXPECT_EQ(s.Pressure, 200.0f);
    EXPECT_EQ(s.Temperature, 15.25f);
}

TEST(DecodeComma, FieldThatDoesNotFitIsSkipped)
{
    const RawSample s = decoded("1,2,99999,4,5,6", 5); // 99999 does not fit a 16-bit gain
    // The unusable field leaves its member at 0 and still takes up its place, so 4 lands in
    // TrCounts and not in Gain.
    EXPECT_EQ(s.Gain[0], 0);
    EXPECT_EQ(s.TrCounts, 4);
    EXPECT_EQ(s.Temperature, 6.0f);
    const RawSample t = decoded("1,abc,3,4,5,1e999", 5);
    EXPECT_EQ(t.SigF[0], 0.0f);
    EXPECT_EQ(t.Gain[0], 3);
    EXPECT_EQ(t.Temperature, 0.0f);
}

TEST(DecodeComma, OtherNumericLinesOnlyForCombinedInstruments)
{
    const std::string line = "1,2,3,4,5,6,7,8"; // 7 commas: type 0
    ASSERT_EQ(GetPacketType(line), 0);
    // The line has no packet type of its own, but instrument 3 takes it as a comma record and
    // reads the seventh field as voltage. Instruments 0 and 6 refuse the same text.
    EXPECT_EQ(decoded(line, 3).Voltage, 7.0f);
    decoded(line, 0, false);
    decoded(line, 6, false);
}

TEST(DecodeComma53, FieldsAndRatio)
{
    const std::string line = line53();
    ASSERT_EQ(GetPacketType(line), PacketComma53);
    const RawSample s = decoded(line, 0);
    // This record carries no seconds; its time is a count of hundredths of a second, kept in
    // ElapsedCount and converted to days in Elapsed.
    EXPECT_EQ(s.Seconds, 0.0);
    EXPECT_EQ(s.ElapsedCount, 8640000);
    EXPECT_DOUBLE_EQ(s.Elapsed, 1.0); // 8640000 / 86400 / 100
    EXPECT_EQ(s.Sig[0], 5000);
    EXPECT_EQ(s.SigOff[0], 100);
    EXPECT_EQ(s.Ref[0], 2000);
    EXPECT_EQ(s.RefOff[0], 0);
    EXPECT_FLOAT_EQ(s.SigF[0], 2.45f);
    EXPECT_EQ(s.Sig[1], -5);
    EXPECT_EQ(s.SigF[1], 0.0f);
    EXPECT_EQ(s.Gain[0], 1);
    EXPECT_EQ(s.Gain[4], 5);
    EXPECT_EQ(s.Gain[5], 0);
    EXPECT_EQ(s.Temperature, 20.0f);
    EXPECT_EQ(s.Pressure, 512.0f);
    EXPECT_EQ(s.Voltage2, 12.5f);
    // The closing fields 120 and 125 are tenths of a volt.
    EXPECT_EQ(s.Voltage, 12.5f); // the larger of 12.0 and 12.5

    const RawSample t = decoded("3.5," + line, 0); // type 12
    EXPECT_EQ(t.LeadValue, 350.0f);
    EXPECT_EQ(t.Sig[0], 5000);
    EXPECT_FLOAT_EQ(t.SigF[0], 2.45f);
}

TEST(DecodeComma53, LeadingFieldIsTheNumberThatStartsTheLine)
{
    // The leading field of a 54-comma line is the number at the very start of the line, read
    // from the text before its first blank, times 100. A line that starts with a letter leads
    // with 0, even when a number follows further in.
    struct Case {
        std::string lead;
        float leadValue;
    };
    const Case cases[] = {
        {"3.5,", 350.0f},        // 3.5 * 100
        {"12.5 m,", 1250.0f},    // "12.5" before the blank: 12.5 * 100
        {"-.5 deg,", -50.0f},    // "-.5": -0.5 * 100
        {"T3.5,", 0.0f},         // "T3.5,..." does not start with a number
        {"Station,", 0.0f},      // not the 8640000 that opens the record after the comma
    };
    for (const Case& c : cases) {
        const std::string line = c.lead + line53();
        ASSERT_EQ(GetPacketType(line), PacketLead54) << line;
        const RawSample s = decoded(line, 0);
        EXPECT_EQ(s.LeadValue, c.leadValue) << c.lead;
        EXPECT_EQ(s.Sig[0], 5000) << c.lead; // the record after the first comma still decodes
    }
}

// Fifty-four commas are enough to be typed as a lead-field record whatever the text, so the
// decoder must also find numbers after the first comma. Instrument 7, which accepts every format,
// does not get round this.
TEST(DecodeComma53, TextWith54CommasIsNotData)
{
    decoded("Text" + repeat(",x", 54), 0, false);
    decoded("Text" + repeat(",x", 54), 7, false);
}

TEST(DecodeLong, HarrierLines)
{
    RawSample s = decoded("1700000000.25,4000,4100,5000,5100,1000,2500,150,-75", 6);
    // Here the fraction stays in Seconds and Hundredths is 0, unlike the short comma record.
    // Temperature and the auxiliary values arrive times 100: 2500 becomes 25.0 and -75 becomes
    // -0.75.
    EXPECT_EQ(s.Seconds, 1700000000.25);
    EXPECT_EQ(s.Hundredths, 0);
    EXPECT_EQ(s.Sig[0], 4000);
    EXPECT_EQ(s.Sig[1], 4100);
    EXPECT_EQ(s.Ref[0], 5000);
    EXPECT_EQ(s.Ref[1], 5100);
    EXPECT_EQ(s.Pressure, 1000.0f);
    EXPECT_EQ(s.Temperature, 25.0f);
    EXPECT_EQ(s.AuxValue2, 1.5f);
    EXPECT_EQ(s.AuxValue3, -0.75f);
    EXPECT_EQ(s.Voltage, 0.0f);

    s = decoded("1700000000.25,4000,4100,5000,5100,1000,2500,150,-75,1200,3,9,9,9,9,9", 6);
    EXPECT_EQ(s.Voltage, 12.0f);
    EXPECT_EQ(s.AuxCode, 3);
}

TEST(DecodeLong, TimeWithoutFractionDoesNotShiftFields)
{
    // The line's only decimal point is in the third field, so a reader that took the first point
    // as the end of the time would misplace the values after it.
    const RawSample s = decoded("1700000000,4000,4100.5,5000,5100,1000,2500,150,-75", 6);
    EXPECT_EQ(s.Seconds, 1700000000.0);
    EXPECT_EQ(s.Sig[0], 4000);
    EXPECT_EQ(s.Sig[1], 4100); // 4100.5 halves to even
    EXPECT_EQ(s.Ref[0], 5000);
    EXPECT_EQ(s.Ref[1], 5100);
    EXPECT_EQ(s.Pressure, 1000.0f);
    EXPECT_EQ(s.AuxValue3, -0.75f);
}

TEST(DecodeBadInput, NotDecoded)
{
    std::string truncated = dLine().substr(0, 40);
    // The checksum is recomputed for the 40 characters kept, so the packet is typed as D and only
    // its short length can cause the refusal.
    truncated = withChecksum(truncated);
    ASSERT_EQ(GetPacketType(truncated), PacketHexD);
    decoded(truncated, 0, false);

    // A valid checksum over fields that are not hex digits.
    const std::string nonsense = withChecksum("*D" + std::string(56, 'Z'));
    // 2 + 56 + 2 characters match the real length of 60, so neither length nor checksum gives the
    // line away; the digits themselves must be checked.
    ASSERT_EQ(GetPacketType(nonsense), PacketHexD);
    decoded(nonsense, 0, false);

    // Over-long: a valid checksum at the end of a line longer than the layout.
    decoded(withChecksum("*D0001E240" + kNorms + "12345670" + "FF9C" + "96" + "0A" + "0000"), 0, false);

    // Records of another family than the window's instrument.
    decoded(acLine('A', "000001"), 0, false);
    decoded(dLine(), 6, false);
    decoded(dLine(), 4, false);
    decoded("1700000000.25,4000,4100,5000,5100,1000,2500,150,-75", 0, false);
    decoded(line53(), 3, false);
    // An unknown instrument accepts every format.
    decoded(dLine(), 7);
    decoded(acLine('A', "000001"), 7);

    decoded("", 0, false);
    decoded("*", 7, false);
    decoded("hello", 3, false);
}

TEST(DecodeBadInput, BadChecksumLeavesSampleAsGiven)
{
    std::string line = dLine();
    // Picks whichever digit differs from the present one, so the checksum is wrong whatever
    // dLine() holds.
    line.back() = line.back() == '0' ? '1' : '0';
    RawSample s;
    EXPECT_FALSE(DecodeDataPacket(line, 2, s));
    // The instrument code passed in is present even after a refusal, while the record fields
    // remain 0.
    EXPECT_EQ(s.TypeCode, 2);
    EXPECT_EQ(s.Seconds, 0.0);
    EXPECT_EQ(s.Norm[0], 0);
}

TEST(DecodeFormats, ShortLineReadsMissingColumnsAsZero)
{
    RawSample s;
    // Calling the layout function directly bypasses the checksum and length tests. The absent
    // temperature reads as 0 and still goes through the scaling: 0 / 5 - 10 = -10.
    DecodeHexPacketDT("*D0000000A0012", s); // seconds and part of channel 0 only
    EXPECT_EQ(s.Seconds, 10.0);
    EXPECT_EQ(s.Norm[0], 0x12); // two digits read, not sign-extended
    EXPECT_EQ(s.Norm[1], 0);
    EXPECT_EQ(s.Temperature, -10.0f);
}

TEST(DecodeFormats, QStringLine)
{
    RawSample s;
    EXPECT_TRUE(DecodeDataPacket(QString::fromLatin1(dLine().c_str()), 0, s));
    EXPECT_EQ(s.Norm[2], -32768);
}

TEST(DecodeBadInput, OverLongLines)
{
    // 200000 commas match none of the known counts, so the line is typed as text.
    const std::string commas = "1" + repeat(",2", 200000);
    EXPECT_EQ(GetPacketType(commas), PacketText);
    decoded(commas, 7, false);
    decoded(commas, 3, true); // a numeric line is a combined instrument's comma record
    EXPECT_EQ(TypeCodeFromDataLine(commas), 7);

    const std::string star = withChecksum("*D" + std::string(1 << 20, '7'));
    ASSERT_EQ(GetPacketType(star), PacketHexD);
    decoded(star, 0, false);
    EXPECT_EQ(TypeCodeFromDataLine(star), 0); // typed by its gain-code columns only
}

TEST(DecodeBadInput, EveryPrefixOfEveryLayoutIsSafe)
{
    for (const std::string& full : {dLine(), tLine(), vLine(), acLine('A', "123456"), line53()}) {
        for (size_t n = 0; n < full.size(); ++n) {
            const std::string cut = full.substr(0, n);
            for (int32_t type : {0, 3, 6, 7}) {
                RawSample s;
                // The result is ignored on purpose: some prefixes of the comma line are complete
                // shorter records, so this call only has to return without crashing.
                DecodeDataPacket(cut, type, s);
                // A cut "*" packet with a checksum that happens to fit is still not data.
                if (!cut.empty() && cut[0] == '*' && n + 2 < full.size()) {
                    // Two checksum digits are added to the cut, so n must stay below size - 2. For
                    // the 60-character D line, n = 58 would rebuild the full valid packet.
                    RawSample t;
                    EXPECT_FALSE(DecodeDataPacket(withChecksum(cut), type, t)) << cut;
                }
            }
        }
    }
}

} // namespace decoders_test
