#pragma once
// The time of a record, one rule for every reader of a raw file (the conversion to a processed
// file and the replay into a window): a record that carries its clock time keeps it; a
// backscattering sensor's record without a clock is placed by its own elapsed count, the time
// since the instrument started, as a day count from 0. So a clockless record gets the same time
// whatever was read before it: a group of a long file, a reload or a conversion all agree, and
// successive records never pile up at one instant.
#include "acquisition/SampleRecords.h"

#include <QtGlobal>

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

// Where a chart puts a record on its time axis, one rule for every loader (raw and processed
// files): a record with a time at its minutes after `first`, the time the axis counts from; a
// record without one (time 0: a sensor that logs neither a clock nor an elapsed count) at its
// place among the records shown, `n` counted from 0, one sample period apart when the file
// names its period, else one step per record. Stored files keep their time column as it is;
// only the chart spreads such records out instead of stacking them at 0.
inline double ChartTimeOfRecord(double time, double first, qint64 n, double periodSeconds)
{
    constexpr double kMinutesPerDay = 1440;
    if (time != 0)
        return (time - first) * kMinutesPerDay;
    if (periodSeconds > 0)
        return static_cast<double>(n) * periodSeconds / 60;
    return static_cast<double>(n);
}

// True when ChartTimeOfRecord placed the record by its count alone (no time, no period): the
// axis counts records, not minutes, and says so. The first record sits at 0 either way.
inline bool ChartTimeCountsRecords(double time, qint64 n, double periodSeconds)
{
    return time == 0 && n > 0 && !(periodSeconds > 0);
}

} // namespace qm
