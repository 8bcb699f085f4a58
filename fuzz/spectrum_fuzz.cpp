// Fuzz target for the spectral tables (the a* and aw files of the sigma settings, "x,y" lines):
// whatever such a file holds, interpolating it at any wavelength must not crash, must give the
// same value each time it is asked, and a file that gives no value must be reported once by the
// sigma correction, which then gives +infinity.
#include "FuzzInput.h"
#include "QuietInteraction.h"
#include "calibration/ProcessingParams.h"
#include "calibration/PureWater.h"
#include "foundation/PathUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using qm::fuzzing::check;

namespace {

bool same(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::fuzzing::InputInteraction ui;
    if (size < 2)
        return 0;
    // The first two bytes choose the wavelength, 0 to 1023.75 nm in quarters.
    const int lambda = ((data[0] << 8) | data[1]) / 64;
    const float x = static_cast<float>((data[0] << 8) | data[1]) / 64.0f;
    const bool includePure = (data[1] & 1) != 0;
    data += 2;
    size -= 2;
    const QString path = qm::fuzzing::scratchFile(QStringLiteral("aStar.csv"), data, size);
    if (path.isEmpty())
        return 0;

    const float v = qm::InterpolateSpectrumFile(path, x);
    check(same(v, qm::InterpolateSpectrumFile(path, x)));
    const float atLambda = qm::InterpolateSpectrumFile(path, static_cast<float>(lambda));

    qm::SigmaParamsType params = qm::DefaultSigmaParams(path);
    params.bTilde.FileName = path;
    params.bTilde.Value = params.aStar.Value;
    const float adjustment = qm::GetSigmaAdjustment(params, lambda, includePure);
    const float coefficient = qm::GetSigmaCoefficient(params, lambda);
    check(same(coefficient, atLambda));
    const bool noValue = std::isinf(atLambda) && atLambda > 0;
    if (noValue) {
        check(std::isinf(adjustment) && adjustment > 0);
        check(ui.errors().size() == 2); // once for each use of the file
    } else {
        check(ui.errors().isEmpty());
    }
    return 0;
}
