#pragma once

#include <QString>
#include <cstdint>

namespace qm {

// Type code of an instrument, as held in window records, calibrations and data-file headers.
// Any value outside 0-7 may turn up (TypeFromName gives 8 for a name it cannot match), so the
// code is a plain integer and every function here accepts arbitrary values.
using InstrumentType = int32_t;

enum InstrumentTypeCode : int32_t {
    TypeBrillon6 = 0,
    TypeBrillon4 = 1,
    TypeBrillon2 = 2,
    TypeMerlin = 3,
    TypeOsprey = 4,
    TypeRaptor = 5,
    TypeHarrier2 = 6,
    TypeUnknown = 7,
    TypeNoMatch = 8,  // a name that matched no type; deliberately not TypeUnknown
};

enum InstrumentFamily : int16_t {
    FamilyBrillon = 0,  // also the index used for unknown codes
    FamilyRaptor = 1,
    FamilyHarrier = 2,
};

// "Brillon-6" ... "Harrier-2"; "unknown" for 7 and every code outside 0-6.
QString InstTypeName(InstrumentType code);

// First code 0-7 whose name equals `name` ignoring case (blanks are significant); 8 when none.
InstrumentType TypeFromName(const QString& name);

bool IsBrillon(InstrumentType code);
bool IsRaptor(InstrumentType code);
bool IsHarrier(InstrumentType code);
// One of the instruments 0-6: not 7 (unknown), 8 or any other code.
bool IsKnownType(InstrumentType code);

int16_t FamilyOfType(InstrumentType code);

// Channels the data, file and calibration code handle for the type (-1 when unknown).
int16_t ChannelCount(InstrumentType code);
// Wavelength channels of the type (-1 when unknown).
int16_t OpticalChannelCount(InstrumentType code);
// The channels an instrument names: every channel of a backscattering sensor, the three of a
// Merlin, the two of an Osprey or a Harrier-2, none for any other code.
int NamedChannelCount(InstrumentType code);

// Constant of the Mu calibration per type; -1 when the type has none.
float MuCalConstant(InstrumentType code);

// A Brillon whose configuration text holds a capital "T" but no "T0" has a shutter.
bool IsShutterModel(InstrumentType instType, const QString& instConfig);

// Whether two serial numbers name the same unit (an instrument and its calibration, a data file
// and a calibration). An empty or "unknown" serial matches anything; otherwise the two-letter
// model codes agree (ignoring case) and everything after them denotes the same numbers in the
// same places (leading zeros aside), so "BR6-123" and "BR6-453" are different units; a combined
// instrument's year and month of production and its unit number must both agree.
bool SerialNumbersMatch(const QString& serialA, const QString& serialB);

// Whether data of one instrument type can go with a calibration of another: equal types, either
// unknown (7), or a Raptor with any of Merlin, Osprey and Raptor.
bool DeviceTypesMatch(InstrumentType fileType, InstrumentType calType);

// The link state of a data window (WindowRecord::State).
enum InstrumentState : int32_t {
    StateUnknown = 0,
    StateNoConnection = 1,
    StateStarting = 2, // counting down to the first record
    StateSampling = 3,
    StateStopped = 4,
    StateSleeping = 5,
    StateWaking = 6,
    StateDownloading = 7,
    StatePending = 8,
    StateStopPending = 9,
    StateStartPending = 10,
    StateNoData = 11,
    StateOpenShutter = 12,
    StateCloseShutter = 13,
    StateDeletePending = 14, // shows no text of its own: the previous text stays
};

}  // namespace qm
