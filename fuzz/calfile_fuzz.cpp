// Calibration text of any shape through the reader and the writer: nothing may crash, and a
// file written from what was read must read back into the same file.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/CalibrationFileText.h"
#include "QuietInteraction.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace qm;
using qm::fuzzing::quietInteraction;

namespace {

// Links between channels carry flags that only ever get set, so a calibration whose links
// were changed while it was read can hold flags no file states; such calibrations are written
// and read but not compared.
bool hasLinks(const CalibrationDataClass& cal)
{
    for (int c = 0; c < CalibrationDataClass::kChannels; ++c) {
        if (cal.ChEx(c) != 0 || cal.ChRep(c) != 0)
            return true;
    }
    return false;
}

// The reader takes the type from a family code in the serial number; a calibration whose
// serial names another family than its type becomes that family when its file is read.
bool serialNamesAnotherType(const CalibrationDataClass& cal)
{
    CalibrationDataClass probe;
    probe.DeviceType = cal.DeviceType;
    QString heading;
    ParseLineIntoCalClass(probe, QLatin1String("Serial=") + cal.SerialNum, heading);
    return probe.DeviceType != cal.DeviceType;
}

// Offsets only where the layout has no lines for them (channels it does not write, or the
// FlOffset group of a four- or two-channel sensor) bring offset lines of zeros into the file,
// and the file read back has no offsets left to bring them again.
bool offsetsLostToTheLayout(const CalibrationDataClass& cal, const CalibrationDataClass& back)
{
    return cal.HasOffsets() && !back.HasOffsets();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quietInteraction().clear();
    if (size > 256 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool refused = !CalibrationTextProblem(bytes).isEmpty();

    CalibrationDataClass cal;
    LoadCalibrationText(cal, bytes);
    // The program reads only text that the check above lets through; a calibration read from
    // anything else never reaches a file, so its round trip would test nothing a user meets.
    if (refused)
        return 0;
    const QByteArray first = CalibrationFileBytes(cal);
    if (!CalibrationTextProblem(first).isEmpty()) {
        std::fprintf(stderr, "written file not readable: %s\n", first.constData());
        std::abort();
    }
    CalibrationDataClass back;
    LoadCalibrationText(back, first);
    const QByteArray second = CalibrationFileBytes(back);
    if (second != first && !hasLinks(cal) && !hasLinks(back) && !serialNamesAnotherType(cal) &&
        !offsetsLostToTheLayout(cal, back)) {
        std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", first.constData(), second.constData());
        std::abort();
    }
    // Whatever a first reading settled, a file written from a file read back is the same file.
    // A type settled by the serial in that reading can still leave offsets that the new type's
    // layout has no lines for (a six-channel FlOffset kept by a four-channel sensor). When the
    // second file is the first, reading it again would only repeat the second reading.
    if (second == first)
        return 0;
    CalibrationDataClass third;
    LoadCalibrationText(third, second);
    const QByteArray again = CalibrationFileBytes(third);
    if (again != second && !hasLinks(back) && !hasLinks(third) && !offsetsLostToTheLayout(back, third)) {
        std::fprintf(stderr, "second:\n%s\nthird:\n%s\n", second.constData(), again.constData());
        std::abort();
    }
    return 0;
}
