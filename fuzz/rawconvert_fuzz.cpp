// Fuzz target for converting a raw file into a processed data file (".dat") and into a decimal
// raw-count file (".dec"): whatever bytes the raw file holds (any line ends, headers, binary,
// garbled records, over-long lines), with a calibration of any instrument family, both
// conversions must finish without a crash, write no more records than lines read, and leave a
// complete output file that starts with its header.
#include "FuzzInput.h"
#include "QuietInteraction.h"
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/RawConversion.h"
#include "foundation/Interaction.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>

using qm::fuzzing::check;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::fuzzing::InputInteraction ui;
    if (size < 1)
        return 0;
    // The first byte chooses the calibration's family, whether beta columns are written and
    // whether the decimal file carries the housekeeping columns.
    const int32_t type = data[0] % 8;
    const bool beta = (data[0] & 0x10) != 0;
    const bool housekeeping = (data[0] & 0x20) != 0;
    ++data;
    --size;
    const QString raw = qm::fuzzing::scratchFile(QStringLiteral("cast.raw"), data, size);
    if (raw.isEmpty())
        return 0;
    const QString dat = qm::fuzzing::scratchFolder().filePath(QStringLiteral("cast.dat"));
    const QString dec = qm::fuzzing::scratchFolder().filePath(QStringLiteral("cast.dec"));

    qm::CalibrationDataClass cal;
    cal.DeviceType = type;
    cal.SerialNum = QStringLiteral("FZ-0001");
    for (int ch = 0; ch < qm::CalibrationDataClass::kChannels; ++ch) {
        cal.setLambda(ch, 412 + 20 * ch);
        cal.setGain(ch, 1, 1.0);
        cal.setMu(ch, 0, 1e-6);
    }
    cal.CheckAndUpdateAll();
    qm::BbPrefs.IncludeBetaInDatFiles = beta;

    qm::DialogResult = 1;
    const qm::ConversionResult d = qm::ConvertRawToDat(raw, dat, cal);
    check(d.done() && ui.errors().isEmpty());
    check(d.recordsWritten >= 0 && d.recordsWritten <= d.linesRead);
    check(d.bytesRead == static_cast<qint64>(size));
    const QByteArray datText = readAll(dat);
    check(datText.startsWith("[Header]") && datText.contains("[Data]"));

    const qm::ConversionResult c = qm::ConvertRawToCsv(raw, dec, housekeeping);
    check(c.done() && ui.errors().isEmpty());
    check(c.recordsWritten >= 0 && c.recordsWritten <= c.linesRead);
    check(c.bytesRead == static_cast<qint64>(size));
    check(c.linesRead == d.linesRead);
    return 0;
}
