#pragma once
// A calibration with plausible values in every field the record formulas read, for the benchmark
// and the fuzz target of the record path. Header-only, so the fuzz targets still link nothing
// but the core library.
#include "acquisition/CalValues.h"

#include <cstdint>

namespace qm::fixtures {

inline CalibrationValues RecordCalibration(int32_t deviceType)
{
    CalibrationValues v;
    v.DeviceType = deviceType;
    v.DepthCal = 0.01f;
    v.DepthOff = 1;
    v.bCalTemp = 20;
    for (ScatterChannelValues& c : v.scatter) {
        c.gain = {0, 1, 2, 4, 8, 16};
        c.DarkOffset = {0, 50, 50, 50, 50, 50};
        c.RNominal = 1000;
        c.Mu = 1e-5;
        c.bTempCoeff = 0.01;
        c.lambda = 650;
        c.beta2bb = 1.1;
        c.a = 0.1;
        c.bbTilde = 0.015;
        c.UseSigmaExp = true;
        c.SigmaExp = 0.5;
        c.Sigma = {1, 0.2, 0.01};
        c.toBb = {6.2832 * 1.1, 1e-5, 2e-5};
    }
    v.scatter[7].ChEx = 2;
    v.atten.KTempCoeff = {1, 0.001f, 0, 0, 0, 0};
    v.atten.TrNought = 100;
    v.atten.TrPure = 4000;
    v.atten.KPath = 0.25f;
    v.atten.KDepthThresh = 3000;
    v.atten.KDepthCoeff0 = 0.01f;
    v.atten.KDepthCoeff1 = 0.02f;
    v.atten.KChi = {0, 1, 2, 3};
    v.kp1 = 0.1f;
    v.kp2 = 0.01f;
    v.kD1 = 0.01f;
    v.kD2 = 1e-6f;
    for (HarrierChannelValues& h : v.harrier) {
        h.KR0 = 10;
        h.KS0 = 5;
        h.KP1 = 100;
        h.KP2 = 200;
        h.KkTauPX = 1.1f;
        h.KkTauP = {1, 0.001, 0, 0, 0, 0};
        h.KkT = {1, 0.01, 0, 0, 0, 0};
        h.KTau0 = 0.9;
        h.KL = 0.25f;
    }
    v.p = 0.6;
    return v;
}

} // namespace qm::fixtures
