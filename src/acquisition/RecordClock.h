#pragma once
// The time of a record, one rule for every reader of a raw file (the conversion to a processed
// file and the replay into a window): a record that carries its clock time keeps it; a
// backscattering sensor's record without a clock is placed by its own elapsed count, the time
// since the instrument started, as a day count from 0. So a clockless record gets the same time
// whatever was read before it: a group of a long file, a reload or a conversion all agree, and
// successive records never pile up at one instant.
#include "acquisition/SampleRecords.h"

namespace qm {

// The sample's time as a day count; 0 only when the record has neither a clock nor an elapsed
// count.
inline double RecordTime(const CalibratedSample& s)
{
    return s.SampleTime != 0 ? s.SampleTime : s.Elapsed;
}

// Writes that time into the sample's SampleTime.
inline void ApplyRecordTime(CalibratedSample& s)
{
    s.SampleTime = RecordTime(s);
}

} // namespace qm
