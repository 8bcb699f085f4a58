// A water column that the simulated instrument is lowered through and raised from, so that
// records change with depth and time the way a real cast does.
#pragma once

namespace qmsim {

struct WaterColumn {
    // The angle (degrees) at which the backscattering optics of every family look back into
    // the water.
    static constexpr double kSensorAngle = 140.0;

    double maxDepth = 60;        // metres at the bottom of each cast
    double profilePeriod = 240;  // seconds for one descent and ascent

    double depthAt(double t) const;             // t: instrument seconds since power-up
    double temperatureAt(double depth) const;   // degrees C: warm mixed layer, thermocline near 25 m
    double chlorophyllAt(double depth) const;   // relative, with a subsurface maximum near 20 m
    // Particulate backscattering (1/m) at a wavelength and depth.
    double backscatterAt(double lambda, double depth) const;
    // Volume scattering function (1/(m sr)) of the particles alone at the sensors' angle.
    double particleScatteringAt(double lambda, double depth) const;
    // Volume scattering function (1/(m sr)) of particle-free sea water at a wavelength and
    // angle: molecular scattering, which no water is without.
    static double pureWaterScatteringAt(double lambda, double angleDegrees = kSensorAngle);
    // What a backscattering sensor sees at the sensors' angle: the particles and the water.
    double scatteringAt(double lambda, double depth) const;
    // Beam attenuation (1/m) above that of pure water.
    double attenuationAt(double lambda, double depth) const;
};

}  // namespace qmsim
