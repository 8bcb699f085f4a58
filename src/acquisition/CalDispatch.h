#pragma once
// One decoded record into one calibrated record, by instrument family.
//
// The fast path takes CalibrationValues, made once from the window's calibration and the
// processing parameters (MakeCalibrationValues) and made again whenever either changes. The
// overloads taking a CalibrationDataClass make them on every call, with the program-wide
// SigmaParams and BbPrefs; they suit one-off calls, not a file or a live stream.
#include "acquisition/CalValues.h"
#include "acquisition/SampleRecords.h"

#include <QString>
#include <cstdint>
#include <string_view>

namespace qm {

class CalibrationDataClass;

// Runs the calibration of the sample's family (by sample.TypeCode: 0-2 backscattering sensors,
// 3-5 combined instruments, 6 Harrier-2) into result. False, with result untouched, for any
// other type code. May write sample.Norm (backscattering sensors compute it when it is 0).
bool ApplyCalibration(RawSample& sample, const CalibrationValues& cal, CalibratedSample& result);
bool ApplyCalibration(RawSample& sample, const CalibrationDataClass& cal, CalibratedSample& result);

// Decodes a line for an instrument of type typeCode and calibrates it. False, with result
// untouched, when the line does not decode as a data record or the family is unknown.
bool DecodeAndCalibrate(std::string_view line, const CalibrationValues& cal, CalibratedSample& result,
                        int32_t typeCode);
bool DecodeAndCalibrate(const QString& line, const CalibrationValues& cal, CalibratedSample& result,
                        int32_t typeCode);
bool DecodeAndCalibrate(const QString& line, const CalibrationDataClass& cal, CalibratedSample& result,
                        int32_t typeCode);

} // namespace qm
