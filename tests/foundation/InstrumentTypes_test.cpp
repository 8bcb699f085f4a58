/*
 * Checks the rules that tell instruments apart: what a type code stands for, how a name becomes a
 * code, and when a serial number or a device type in one place fits that in another. Each test
 * runs a table of inputs and expected answers through plain functions that share no state, so rows
 * can be added in any order. Many rows are near misses, and they fix how strict a rule is.
 */
#include "foundation/InstrumentTypes.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// One code with the answer expected from each query. family is 0 for a Brillon and for an unknown
// code alike, so the family number alone does not prove a Brillon; IsBrillon() does.
struct TypeRow {
    InstrumentType code;
    const char* name;
    bool brillon, raptor, harrier;
    int16_t family, channels, optical;
    float mu;
};

TEST(InstrumentTypes, Table)
{
    // Codes outside the known range, such as -1 and 1000, must answer like 7 and 8 do: "unknown",
    // with -1 for both counts. A Harrier-2 is known, has 0 channels and shares just the constant
    // of -1 with them.
    const TypeRow rows[] = {
        {0, "Brillon-6", true, false, false, 0, 8, 6, 4.81f},
        {1, "Brillon-4", true, false, false, 0, 4, 4, 3.64f},
        {2, "Brillon-2", true, false, false, 0, 3, 2, 4.81f},
        {3, "Merlin", false, true, false, 1, 1, 1, 4.83f},
        {4, "Osprey", false, true, false, 1, 1, 1, 4.83f},
        {5, "Raptor", false, true, false, 1, 1, 1, 4.83f},
        {6, "Harrier-2", false, false, true, 2, 0, 0, -1.0f},
        {7, "unknown", false, false, false, 0, -1, -1, -1.0f},
        {8, "unknown", false, false, false, 0, -1, -1, -1.0f},
        {-1, "unknown", false, false, false, 0, -1, -1, -1.0f},
        {1000, "unknown", false, false, false, 0, -1, -1, -1.0f},
    };
    for (const auto& r : rows) {
        // Adds the code to each failure message, since the checks below do not print it.
        SCOPED_TRACE(r.code);
        EXPECT_EQ(InstTypeName(r.code), QString::fromLatin1(r.name));
        EXPECT_EQ(IsBrillon(r.code), r.brillon);
        EXPECT_EQ(IsRaptor(r.code), r.raptor);
        EXPECT_EQ(IsHarrier(r.code), r.harrier);
        EXPECT_EQ(FamilyOfType(r.code), r.family);
        EXPECT_EQ(ChannelCount(r.code), r.channels);
        EXPECT_EQ(OpticalChannelCount(r.code), r.optical);
        EXPECT_FLOAT_EQ(MuCalConstant(r.code), r.mu);
    }
}

TEST(InstrumentTypes, TypeFromName)
{
    // Case is ignored but blanks are not trimmed. The word "unknown" has a code of its own, 7,
    // while a text that is no type name, the empty one included, gives 8.
    const std::pair<const char*, InstrumentType> cases[] = {
        {"brillon-4", 1}, {"BRILLON-6", 0}, {"Merlin", 3},   {"harrier-2", 6},
        {"UNKNOWN", 7},   {" Brillon-4", 8}, {"Brillon-4 ", 8}, {"", 8},
        {"Brilon-2", 8},  {"Raptor", 5},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(TypeFromName(QString::fromLatin1(name)), code) << name;
}

TEST(InstrumentTypes, ShutterModel)
{
    struct Case {
        InstrumentType type;
        const char* config;
        bool shutter;
    };
    // "T1T0" is refused although it contains "T1", so searching for that text is not enough. "t1"
    // shows that case counts, and a fitting text does not help a type outside the Brillon family.
    const Case cases[] = {
        {TypeBrillon6, "F1T1", true},  {TypeBrillon4, "T2", true},   {TypeBrillon2, "F1T0", false},
        {TypeBrillon6, "T1T0", false}, {TypeBrillon6, "F1", false},  {TypeBrillon6, "t1", false},
        {TypeMerlin, "T1", false},     {TypeHarrier2, "T1", false},  {TypeUnknown, "T1", false},
        {TypeBrillon6, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsShutterModel(c.type, QString::fromLatin1(c.config)), c.shutter) << c.type << c.config;
}

TEST(InstrumentTypes, SerialNumbersMatch)
{
    // An empty serial fits like the exact word "unknown" does. Otherwise code and numbers must
    // both agree: BR0123 and BR123 are BR with 123 on both sides.
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    const Case cases[] = {
        {"BR123", "BR0123", true},         // numbers, not texts, are compared
        {"BR123", "br123", true},          // model code ignores case
        {"BR123", "R4123", false},         // same number, other model
        {"BR123", "BR124", false},
        {"unknown", "HV77", true},         {"OY200601", "unknown", true},
        {"Unknown", "BR1", false},         // only the exact word counts as unknown
        {"", "MR200512", true},
        // The whole unit is compared, wherever the serial is long or short: the same last
        // digits are not the same unit.
        {"BR6-123", "BR6-453", false},
        {"BR6-123", "BR6-0123", true},
        {"BR0404-07", "BR0405-07", false},
        {"MR040407", "MR050407", false},   // a combined instrument's month of production
        {"MR040407", "MR040417", false},   // and its unit number both count
        {"MR040407", "MR04047", true},     // the unit number's padding does not
        {"MR200512", "MR200612", false},
        {"MR2005012", "MR2005012", true},
        {"BR12.5", "BR12", false},         // no rounding: another unit
        {"BRx", "BR0", false},
        {"B", "b", true},                  // nothing after the code on either side
        {"B", "BR1", false},
    };
    for (const auto& c : cases) {
        // Asked both ways round, because the answer must not depend on which serial comes first.
        EXPECT_EQ(SerialNumbersMatch(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.match)
            << c.a << " / " << c.b;
        EXPECT_EQ(SerialNumbersMatch(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), c.match)
            << c.b << " / " << c.a;
    }
}

TEST(InstrumentTypes, DeviceTypesMatch)
{
    // A match does not carry over: Merlin fits Raptor and Raptor fits Osprey, yet Merlin does not
    // fit Osprey. TypeUnknown fits on either side, whereas TypeNoMatch fits itself but not a
    // Brillon-6.
    struct Case {
        InstrumentType file;
        InstrumentType cal;
        bool match;
    };
    const Case cases[] = {
        {TypeMerlin, TypeRaptor, true},    // the combined instrument reads either family member
        {TypeOsprey, TypeRaptor, true},    {TypeRaptor, TypeMerlin, true},
        {TypeRaptor, TypeOsprey, true},    {TypeRaptor, TypeRaptor, true},
        {TypeOsprey, TypeMerlin, false},   {TypeMerlin, TypeOsprey, false},
        {TypeBrillon6, TypeBrillon6, true}, {TypeBrillon6, TypeBrillon4, false},
        {TypeBrillon2, TypeRaptor, false}, {TypeRaptor, TypeHarrier2, false},
        {TypeUnknown, TypeBrillon4, true}, {TypeHarrier2, TypeUnknown, true},
        {TypeNoMatch, TypeNoMatch, true},  {TypeNoMatch, TypeBrillon6, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceTypesMatch(c.file, c.cal), c.match) << c.file << " / " << c.cal;
}

}  // namespace
}  // namespace qm
