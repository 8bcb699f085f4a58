#pragma once
// A long Brillon-6 raw file for the benchmarks that read one: "*D" records with a running clock,
// eight channel counts and gain codes that vary from record to record, pressure, temperature
// and the checksum, under the header a recording writes; and a calibration of its unit.
#include "calibration/CalibrationData.h"

#include <QFile>
#include <QString>

#include <string>

namespace benchraw {

inline void hex(std::string& out, unsigned value, int digits)
{
    static const char* d = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(d[(value >> (4 * i)) & 0xF]);
}

// One "*D" record: seconds, eight channel counts, eight gain codes, pressure, temperature,
// error code and the checksum of the characters after the "*". Each pattern (0 and up) varies
// the counts, gains, pressure and temperature in steps of its own, so files of different
// patterns differ throughout, not only by where they start.
inline std::string record(unsigned seconds, int i, int pattern = 0)
{
    const unsigned p = static_cast<unsigned>(pattern);
    const unsigned u = static_cast<unsigned>(i);
    std::string s = "*D";
    hex(s, seconds, 8);
    for (int ch = 0; ch < 8; ++ch)
        hex(s, 800 + (u * (37 + 2 * p) + static_cast<unsigned>(ch) * (211 + 7 * p) + 991 * p) % 20000, 4);
    for (int ch = 0; ch < 8; ++ch)
        hex(s, 1 + (u / (1 + p) + static_cast<unsigned>(ch)) % 3, 1);
    hex(s, 1000 + (u * (1 + p)) % 3000, 4);
    hex(s, 140 + (u / (1 + p % 5)) % 30, 2);
    hex(s, 0, 2);
    unsigned sum = 0;
    for (size_t k = 1; k < s.size(); ++k)
        sum += static_cast<unsigned char>(s[k]);
    hex(s, sum & 0xFF, 2);
    s += "\r\n";
    return s;
}

// Writes `records` records of `pattern` to path (the varying part starts at `offset`); false
// when the file cannot be written.
inline bool writeFile(const QString& path, int records, int offset = 0, int pattern = 0)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::string chunk = "[Header]\r\nQuillmarkVersion=2.82\r\nFileType=raw\r\nDeviceType=Brillon-6\r\n"
                        "Serial=BR-0001\r\n[EndHeader]\r\n";
    for (int i = 0; i < records; ++i) {
        chunk += record(1234567890u + static_cast<unsigned>(i), i + offset, pattern);
        if (chunk.size() > (1 << 20)) {
            f.write(chunk.data(), static_cast<qint64>(chunk.size()));
            chunk.clear();
        }
    }
    return f.write(chunk.data(), static_cast<qint64>(chunk.size())) == static_cast<qint64>(chunk.size());
}

// The calibration of the file's unit, BR-0001.
inline qm::CalibrationDataClass calibration()
{
    qm::CalibrationDataClass cal;
    cal.DeviceType = 0;
    cal.SerialNum = QStringLiteral("BR-0001");
    cal.DepthCal = 0.01f;
    const int lambdas[8] = {412, 440, 488, 510, 532, 595, 470, 532};
    for (int ch = 0; ch < 8; ++ch) {
        cal.setName(ch, QStringLiteral("bb(%1)").arg(lambdas[ch]));
        cal.setLambda(ch, lambdas[ch]);
        cal.setGain(ch, 1, 1.0);
        cal.setGain(ch, 2, 10.0);
        cal.setGain(ch, 3, 100.0);
        cal.setMu(ch, 0, 1.5e-6 + ch * 1e-7);
        cal.setRNominal(ch, 1.0);
        cal.setBeta2bb(ch, 1.1);
        cal.setSigma(ch, 1, 0.05);
    }
    cal.CheckAndUpdateAll();
    return cal;
}

} // namespace benchraw
