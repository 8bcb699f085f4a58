// The simulated water: sea water scatters light by itself, with the wavelength and angle
// dependence of molecular scattering, and the particles add to it.
#include "WaterColumn.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qmsim;

namespace {

TEST(WaterColumn, ParticleFreeSeaWaterScattersByWavelengthAndAngle)
{
    struct Case {
        double lambda, angle, beta;
    };
    // 1.8e-4 at 90 degrees and 500 nm; (1 + 0.835 cos^2) across angles; wavelength^-4.32.
    const Case cases[] = {
        {500, 90, 1.8e-4},
        {500, 0, 1.8e-4 * 1.835},
        {500, 180, 1.8e-4 * 1.835},
        {525, 140, 2.1723e-4},  // 1.8e-4 x (500/525)^4.32 = 0.80996, x (1 + 0.835 x 0.58682)
        {412, 90, 4.1540e-4},   // 1.8e-4 x (500/412)^4.32 = 2.3078
        {700, 90, 4.2073e-5},   // 1.8e-4 x (500/700)^4.32 = 0.23374
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lambda);
        SCOPED_TRACE(c.angle);
        EXPECT_NEAR(WaterColumn::pureWaterScatteringAt(c.lambda, c.angle), c.beta, c.beta * 1e-4);
    }
    EXPECT_EQ(WaterColumn::pureWaterScatteringAt(0, 90), 0);
    // The sensors look at 140 degrees unless told otherwise.
    EXPECT_DOUBLE_EQ(WaterColumn::pureWaterScatteringAt(525), WaterColumn::pureWaterScatteringAt(525, 140));
}

TEST(WaterColumn, SensorsSeeTheParticlesAndTheWater)
{
    const WaterColumn w;
    for (double depth : {0.0, 5.0, 20.0, 25.0, 60.0}) {
        for (double lambda : {412.0, 470.0, 532.0, 700.0}) {
            SCOPED_TRACE(depth);
            SCOPED_TRACE(lambda);
            const double particles = w.particleScatteringAt(lambda, depth);
            EXPECT_GT(particles, 0);
            EXPECT_NEAR(particles, w.backscatterAt(lambda, depth) / (2 * 3.14159265358979 * 1.1), particles * 1e-9);
            EXPECT_DOUBLE_EQ(w.scatteringAt(lambda, depth), particles + WaterColumn::pureWaterScatteringAt(lambda));
        }
    }
    // The chlorophyll maximum near 20 m scatters more than the clear water below the
    // thermocline.
    EXPECT_GT(w.scatteringAt(532, 20), w.scatteringAt(532, 60));
    // Shorter wavelengths scatter more, from the water and the particles alike.
    EXPECT_GT(w.scatteringAt(412, 40), w.scatteringAt(532, 40));
    EXPECT_GT(w.scatteringAt(532, 40), w.scatteringAt(700, 40));
}

}  // namespace
