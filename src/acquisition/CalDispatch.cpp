/*
 * Picks the calibration formulas for a raw record by its sample.TypeCode, and joins decoding and
 * calibration into one call for text lines. The overloads funnel into each other: a QString
 * becomes a view, a CalibrationDataClass becomes CalibrationValues, and the string_view form
 * decodes before it calls ApplyCalibration.
 */
#include "acquisition/CalDispatch.h"

#include "acquisition/BrillonCal.h"
#include "acquisition/Decoders.h"
#include "acquisition/HarrierCal.h"
#include "acquisition/LineText.h"
#include "calibration/ProcessingParams.h"
#include "acquisition/RaptorCal.h"
#include "calibration/CalibrationData.h"
#include "foundation/InstrumentTypes.h"

namespace qm {

bool ApplyCalibration(RawSample& sample, const CalibrationValues& cal, CalibratedSample& result)
{
    if (IsBrillon(sample.TypeCode)) {
        CalibrateBrillon(sample, cal, result);
        return true;
    }
    if (IsRaptor(sample.TypeCode)) {
        CalibrateRaptor(sample, cal, result);
        return true;
    }
    if (IsHarrier(sample.TypeCode)) {
        CalibrateHarrier(sample, cal, result);
        return true;
    }
    return false;
}

bool ApplyCalibration(RawSample& sample, const CalibrationDataClass& cal, CalibratedSample& result)
{
    return ApplyCalibration(sample, MakeCalibrationValues(cal, SigmaParams, BbPrefs), result);
}

bool DecodeAndCalibrate(std::string_view line, const CalibrationValues& cal, CalibratedSample& result,
                        int32_t typeCode)
{
    // A new sample for each line, so no field of an earlier record can carry over. The normalised
    // signal that calibration writes back is lost with it; a caller that needs the raw record has
    // to decode and calibrate in two steps.
    RawSample sample;
    if (!DecodeDataPacket(line, typeCode, sample))
        return false;
    return ApplyCalibration(sample, cal, result);
}

bool DecodeAndCalibrate(const QString& line, const CalibrationValues& cal, CalibratedSample& result,
                        int32_t typeCode)
{
    // A named local, because the view taken from it must stay valid until the call returns.
    const LineText text(line);
    return DecodeAndCalibrate(text.view(), cal, result, typeCode);
}

bool DecodeAndCalibrate(const QString& line, const CalibrationDataClass& cal, CalibratedSample& result,
                        int32_t typeCode)
{
    return DecodeAndCalibrate(line, MakeCalibrationValues(cal, SigmaParams, BbPrefs), result, typeCode);
}

} // namespace qm
