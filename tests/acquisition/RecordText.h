#pragma once
// Builders for instrument lines in the tests: the checksum is summed here, independently of the
// code under test.
#include <cstdio>
#include <string>

namespace qm::test {

// body + two hex digits of the low byte of the sum of body's characters after the first (or all
// of them when withStar is set).
inline std::string withChecksum(const std::string& body, bool withStar = false, bool lower = false)
{
    unsigned sum = 0;
    for (size_t i = withStar ? 0 : 1; i < body.size(); ++i)
        sum += static_cast<unsigned char>(body[i]);
    char buf[3];
    std::snprintf(buf, sizeof buf, lower ? "%02x" : "%02X", sum & 0xFFu);
    return body + buf;
}

inline std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A Brillon-6 record: channel counts 0x0834, gain code 2 on every channel.
inline std::string brillon6Record()
{
    return withChecksum("*D499602D2" + repeat("0834", 8) + "22222222" + "03E8" + "96" + "00");
}

// A Brillon-6 raw file of two such records.
inline std::string twoRecordBrillon6Raw()
{
    const std::string record = brillon6Record();
    return "[Header]\r\nQuillmarkVersion=2.82\r\nDeviceType=Brillon-6\r\n[EndHeader]\r\n" + record + "\r\n" + record
           + "\r\n";
}

} // namespace qm::test
