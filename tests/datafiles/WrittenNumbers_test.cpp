// The fast number and data-line writers against the writers they replaced: the same bytes for
// every value, so that files written before and after read the same.
#include "datafiles/DataFileFormats.h"

#include "WrittenNumbersReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace qm;

namespace {

// The generator has a fixed seed, so both tests draw from the same list. The draws share one
// sequence: adding or moving one changes the random values after it.
std::vector<double> manyValues()
{
    std::vector<double> values;
    std::mt19937_64 rng(20261213);
    // Every binary exponent of a single, with random mantissas and both signs.
    for (int e = -150; e <= 128; ++e) {
        for (int i = 0; i < 200; ++i) {
            // The shift keeps 53 bits, as many as a double holds, so the fraction is below 1 and m
            // runs from 1 to 2.
            const double m = 1.0 + std::ldexp(static_cast<double>(rng() >> 11), -53);
            // The ends go past a single's range on purpose: at e = -150 values round to zero or
            // the smallest subnormal, at e = 128 they exceed FLT_MAX and the reference writes
            // 1E+308.
            values.push_back(std::ldexp(m, e) * (i % 2 ? -1.0 : 1.0));
        }
    }
    // Random single bit patterns.
    for (int i = 0; i < 300000; ++i) {
        // Patterns with all exponent bits set come out as infinities or NaN and stay in the list,
        // so the failure text is compared too.
        const auto bits = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    // Next to powers of ten and to ties of the seventh digit.
    for (int e = -40; e <= 39; ++e) {
        const double p = std::pow(10.0, e);
        for (const double m : {1.0, 9.9999995, 9.999999, 9.9999996, 1.0000005, 1.00000049, 2.5, 4.4999995,
                               1.2345675, 8.388608, 5.0000005, 9.9999994})
            values.push_back(p * m);
        const auto f = static_cast<float>(p);
        // Both arguments are floats, so this steps to the adjacent single. A step taken in double
        // would vanish when the writer narrows the value.
        values.push_back(std::nextafter(f, 0.0f));
        values.push_back(std::nextafter(f, std::numeric_limits<float>::infinity()));
    }
    // What data lines hold: small backscattering values, depths, times, counts.
    std::uniform_real_distribution<double> small(0.0, 0.02);
    std::uniform_real_distribution<double> depth(-5.0, 6000.0);
    for (int i = 0; i < 100000; ++i) {
        values.push_back(small(rng));
        values.push_back(depth(rng));
        values.push_back(std::round(depth(rng) * 100.0) / 100.0);
    }
    // Edges of the reference's branches. 1234567.5 is an exact tie and goes to the exact path.
    // 0.0001 as a single scales to about 9999999.75, rounds up to 10000000 and carries, giving
    // .0001. 9999999 stays plain while 1e7 becomes 1E+07.
    for (const double v : {0.0, -0.0, kNoValue, -kNoValue, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           3.4028235e38, 3.4028236e38, 1e39, 1e-46, 1.4e-45, 1.17549435e-38, 0.5, 1e7, 9999999.0,
                           1234567.5, 0.0001, 0.00009999999, 1e-5, 39857.98020833333})
        values.push_back(v);
    return values;
}

TEST(WrittenNumbers, SinglesAndDoublesMatchTheFormerWriterByteForByte)
{
    int mismatches = 0;
    for (const double v : manyValues()) {
        std::string now;
        std::string before;
        AppendWrittenSingle(now, v);
        reference::AppendWrittenSingle(before, v);
        // The count rises only on a difference, and the first nine are printed; later ones still
        // count towards the final check.
        if (now != before && ++mismatches < 10)
            ADD_FAILURE() << "single " << v << ": " << now << " vs " << before;
        // The writers append, so the single's text must go before the double is written.
        now.clear();
        before.clear();
        AppendWrittenDouble(now, v);
        reference::AppendWrittenDouble(before, v);
        if (now != before && ++mismatches < 10)
            ADD_FAILURE() << "double " << v << ": " << now << " vs " << before;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(WrittenNumbers, DataLinesMatchTheFormerWriterForEveryTypeWithAndWithoutBeta)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> bb(-0.001, 0.05);
    std::uniform_real_distribution<double> any(-1e4, 1e4);
    const std::vector<double> values = manyValues();
    // Both bounds are inclusive, hence size minus one.
    std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
    int mismatches = 0;
    int lines = 0;
    for (InstrumentType type = TypeBrillon6; type <= TypeNoMatch; ++type) {
        for (const bool beta : {false, true}) {
            for (int i = 0; i < 3000; ++i) {
                CalibratedSample s{};
                // Half the lines hold ordinary values, half values from anywhere in the range.
                auto value = [&] { return i % 2 ? values[pick(rng)] : bb(rng); };
                s.SampleTime = 39857.0 + (i % 2 ? any(rng) : bb(rng));
                s.Depth = static_cast<float>(i % 2 ? any(rng) : bb(rng) * 1e4);
                s.Temperature = static_cast<float>(value());
                s.K = value();
                // 7 here and 5 below are odd, so kNoValue falls in both the ordinary and the
                // wide-range lines.
                s.aCorrected = i % 7 == 0 ? kNoValue : value();
                // Channels beyond those a type writes are filled as well, so a column taken from
                // the wrong channel shows up as a difference.
                for (size_t c = 0; c < kSampleChannels; ++c) {
                    s.bb[c] = value();
                    s.bbUncorr[c] = value();
                    s.beta[c] = value();
                    s.betaUncorr[c] = i % 5 == 0 ? kNoValue : value();
                    s.Atten[c] = value();
                }
                std::string now;
                std::string before;
                WriteDatRecord(now, s, type, beta);
                reference::WriteDatRecord(before, s, type, beta);
                ++lines;
                if (now != before && ++mismatches < 10)
                    ADD_FAILURE() << "type " << type << ": " << now << " vs " << before;
            }
        }
    }
    // Nine types, two beta settings and 3000 lines make 54000; a changed type range fails here
    // instead of quietly testing less.
    EXPECT_EQ(lines, 9 * 2 * 3000);
    EXPECT_EQ(mismatches, 0);
}

} // namespace
