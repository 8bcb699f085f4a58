// The sample period a file's header names, as the chart loaders space records without a time.
#include "datafiles/HeaderBlock.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A result of 0 means that the header gives no usable period. The first line whose whole key
// matches decides, even when its value is bad, whereas SamplePeriods is a different key and is
// passed over.
TEST(HeaderSamplePeriod, TheFirstSamplePeriodLineNamesIt)
{
    struct Case {
        const char* name;
        const char* text;
        // The expected result, with 0 for text that has no period, a malformed one, or one that is
        // not above zero.
        double seconds;
    } cases[] = {
        {"plain", "FileType=raw\r\nSamplePeriod=2\r\nSerial=1\r\n", 2},
        {"fraction", "SamplePeriod=0.25\r\n", 0.25},
        {"exponent", "SamplePeriod=5E-1\r\n", 0.5},
        {"any case of the key", "sampleperiod=3\r\n", 3},
        {"blanks around key and value", "  SamplePeriod \t=  1.5 \r\n", 1.5},
        {"last line without its end", "FileType=raw\r\nSamplePeriod=4", 4},
        {"lone line feeds", "a=1\nSamplePeriod=6\n", 6},
        {"the first one counts", "SamplePeriod=7\r\nSamplePeriod=8\r\n", 7},
        {"a first one of no use hides the next", "SamplePeriod=x\r\nSamplePeriod=8\r\n", 0},
        {"none", "FileType=raw\r\nSerial=1\r\n", 0},
        {"empty text", "", 0},
        {"zero", "SamplePeriod=0\r\n", 0},
        {"negative", "SamplePeriod=-2\r\n", 0},
        {"comma decimal", "SamplePeriod=0,5\r\n", 0},
        {"nothing after the sign", "SamplePeriod=\r\n", 0},
        {"a second sign", "SamplePeriod==2\r\n", 0},
        {"another key that begins with it", "SamplePeriods=2\r\nSamplePeriod=9\r\n", 9},
        {"a word between key and sign", "SamplePeriod x=2\r\n", 0},
        {"the key as a value", "Note=SamplePeriod=2\r\n", 0},
        {"no sign", "SamplePeriod 2\r\n", 0},
        {"not a number", "SamplePeriod=inf\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is exact, without a tolerance. That works because the expected values,
        // such as 0.25, 0.5 and 1.5, have exact binary forms; a new case with 0.1 would rest on
        // how the text is rounded.
        EXPECT_EQ(HeaderSamplePeriod(QString::fromLatin1(c.text)), c.seconds);
    }
}

} // namespace
