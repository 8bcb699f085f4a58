#pragma once
// The big files that more than one benchmark opens, each written once into the temporary
// folder: the long raw cast, and a processed file of the same length by the program's writers.
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"

#include "BrillonRawFile.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTime>

#include <string>

namespace benchfiles {

constexpr int kLongCastRecords = 1000000;

// A 1,000,000-record Brillon-6 raw cast (about 62 MB).
inline QString longRawCast()
{
    const QString p = QDir::tempPath() + QStringLiteral("/quillmark_rawload_bench.raw");
    if (QFile(p).size() > 60000000)
        return p;
    benchraw::writeFile(p, kLongCastRecords);
    return p;
}

// A processed file of `lines` six-channel records under the header cal gives, at path (written
// when not there yet).
inline QString processedFile(const QString& path, int lines, const qm::CalibrationDataClass& cal)
{
    if (QFile(path).size() > 60000000)
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return path;
    qm::BbPrefs.IncludeBetaInDatFiles = false;
    std::string chunk;
    qm::WriteDatHeader(chunk, cal, QStringLiteral("bench.raw"), QDateTime(QDate(2009, 2, 14), QTime(9, 0)));
    qm::CalibratedSample s{};
    for (int i = 0; i < lines; ++i) {
        s.SampleTime = 39857.25 + i / 86400.0;
        s.Depth = float(i % 5000) * 0.01f;
        for (int ch = 0; ch < 8; ++ch) {
            s.bb[size_t(ch)] = 0.001 * (ch + 1) + 1e-7 * (i % 997);
            s.bbUncorr[size_t(ch)] = 0.002 * (ch + 1) + 1e-7 * (i % 991);
        }
        qm::WriteDatRecord(chunk, s, qm::TypeBrillon6);
        if (chunk.size() > (1 << 20)) {
            f.write(chunk.data(), qint64(chunk.size()));
            chunk.clear();
        }
    }
    f.write(chunk.data(), qint64(chunk.size()));
    return path;
}

} // namespace benchfiles
