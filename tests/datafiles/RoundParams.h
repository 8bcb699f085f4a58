#pragma once
// Processing parameters with round numbers for the data-file tests, so that the expected values
// can be worked out by hand.
#include "calibration/ProcessingParams.h"

namespace qm::test {

// Installs the round parameters for its lifetime and puts the program-wide ones back afterwards.
class RoundProcessingParams {
public:
    RoundProcessingParams() : savedSigma_(SigmaParams), savedBb_(BbPrefs)
    {
        SigmaParams = SigmaParamsType{};
        SigmaParams.ad400 = 0.01;
        SigmaParams.aStar.Value = 0.05;
        SigmaParams.bTilde.Value = 0.015;
        SigmaParams.C = 0.1;
        SigmaParams.gammad = 0.011;
        SigmaParams.gammay = 0.014;
        SigmaParams.p = 0.6;
        BbPrefs = BbPrefsType{};
        BbPrefs.NoPure = true;
        BbPrefs.lambda0 = 525.0f;
        BbPrefs.gammaLambda = 1.0f;
        BbPrefs.chi = 1.1f;
    }
    ~RoundProcessingParams()
    {
        SigmaParams = savedSigma_;
        BbPrefs = savedBb_;
    }
    RoundProcessingParams(const RoundProcessingParams&) = delete;
    RoundProcessingParams& operator=(const RoundProcessingParams&) = delete;

private:
    SigmaParamsType savedSigma_;
    BbPrefsType savedBb_;
};

} // namespace qm::test
