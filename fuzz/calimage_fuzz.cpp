// Any 128 bytes through the image reader and writer: nothing may crash, and an image written
// from what was read must read back into the same image.
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationImage.h"
#include "QuietInteraction.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace qm;
using qm::fuzzing::quietInteraction;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quietInteraction().clear();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CalibrationDataClass cal;
    if (ApplyCalibrationImage(input, cal) != (size == 128)) // only whole images are taken
        std::abort();
    QByteArray image = input.left(128);
    image.append(QByteArray(128 - image.size(), '\0'));
    CalibrationDataClass first;
    ApplyCalibrationImage(image, first);
    QByteArray written;
    QString group;
    if (!EncodeCalibrationImage(first, written, group))
        return 0;
    CalibrationDataClass second;
    ApplyCalibrationImage(written, second);
    QByteArray again;
    if (!EncodeCalibrationImage(second, again, group) || again != written) {
        std::fprintf(stderr, "image not stable:\n%s\n%s\n", written.toHex().constData(), again.toHex().constData());
        std::abort();
    }
    return 0;
}
