// A water column that the simulated instrument is lowered through and raised from, so that
// records change with depth and time the way a real cast does.
#pragma once

namespace qmsim {

struct WaterColumn {
    double maxDepth = 60;        // metres at the bottom of each cast
    double profilePeriod = 240;  // seconds for one descent and ascent

    double depthAt(double t) const;             // t: instrument seconds since power-up
    double temperatureAt(double depth) const;   // degrees C: warm mixed layer, thermocline near 25 m
    double chlorophyllAt(double depth) const;   // relative, with a subsurface maximum near 20 m
    // Particulate backscattering (1/m) at a wavelength and depth.
    double backscatterAt(double lambda, double depth) const;
    // Beam attenuation (1/m) above that of pure water.
    double attenuationAt(double lambda, double depth) const;
};

}  // namespace qmsim
