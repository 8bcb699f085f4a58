// The simulated water as the application sees it: every family with a backscattering channel is
// connected through the application's own connection (which reads the instrument's calibration
// from the instrument), streams a whole cast from the surface to 60 m and back, and each record
// is calibrated with the program's own decoders and calibration and its default processing
// parameters. Sea water scatters light even where it holds no particles, so every backscattering
// value must come out positive, of the size sea water gives, and larger at shorter wavelengths.
#include "InstrumentSimulator.h"
#include "LiveE2ESupport.h"
#include "acquisition/CalDispatch.h"
#include "foundation/InstrumentTypes.h"

#include <QString>

#include <algorithm>
#include <cmath>

using namespace qm;

namespace simulated_water_e2e_test {

using namespace qm::livee2e;

// The backscattering of particle-free sea water alone is 3.4e-4 1/m at 700 nm, the longest
// wavelength of these instruments (8.03 x 1.8e-4 x (500/700)^4.32), and more at every shorter
// one; the most turbid water of the simulated cast gives less than 0.01 1/m at 412 nm. A value
// outside these bounds is not sea water.
constexpr double kLeastBb = 3e-4;
constexpr double kMostBb = 0.02;

class SimulatedWater : public LiveE2E, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(SimulatedWater, BackscatteringIsPositiveOverAWholeCast)
{
    const FamilyCase& c = GetParam();
    qmsim::SimConfig cfg = streamingConfig(c.model);
    cfg.sensorRecord = c.record;
    cfg.hexFormat = c.hex;
    // A record a second of instrument time, a cast down to 60 m and back each minute, forty
    // times faster than real time.
    cfg.period = 1;
    cfg.speed = 40;
    cfg.maxDepth = 60;
    cfg.profilePeriod = 60;
    qmsim::InstrumentSimulator& sim = addSim(9, cfg);
    LiveSlot& w = connectWindow(kSlot, 9, c.type);
    ASSERT_NE(w.rec().Cal, nullptr);
    const CalibrationDataClass& cal = *w.rec().Cal;

    ASSERT_TRUE(waitFor([&] { return w.link().OutgoingText.isEmpty(); }, 10000));
    pauseFor(300);
    sim.clearLog();
    const int before = sim.recordsSent();
    w.link().queueOutput("START\r");
    // More than one whole cast: seventy-five records (housekeeping and auxiliary records come
    // between them).
    ASSERT_TRUE(waitFor([&] { return sim.recordsSent() - before >= 75; }, 30000)) << sim.recordsSent() - before;
    w.link().queueOutput("STOP\r");
    ASSERT_TRUE(waitFor([&] { return w.rec().State == 4; }, 5000));
    pauseFor(200);

    const bool sensor = IsBrillon(c.type);
    const int optical = sensor ? OpticalChannelCount(c.type) : 1;
    const int channels = sensor ? ChannelCount(c.type) : 1;
    int records = 0;
    double shallowest = 1e9, deepest = -1e9;
    for (const QString& line : QString::fromStdString(sim.sent()).split(QStringLiteral("\r\n"))) {
        CalibratedSample out{};
        if (!DecodeAndCalibrate(line, cal, out, c.type))
            continue;
        ++records;
        SCOPED_TRACE(line.toStdString());
        shallowest = std::min<double>(shallowest, out.Depth);
        deepest = std::max<double>(deepest, out.Depth);
        for (int ch = 0; ch < optical; ++ch) {
            SCOPED_TRACE(ch);
            if (sensor) {
                EXPECT_EQ(out.ChannelValid[ch], kTrue);
            }
            EXPECT_GT(out.betaUncorr[ch], 0);
            EXPECT_GT(out.beta[ch], 0);
            EXPECT_GT(out.bbUncorr[ch], kLeastBb);
            EXPECT_GT(out.bb[ch], kLeastBb);
            EXPECT_LT(out.bbUncorr[ch], kMostBb);
            EXPECT_LT(out.bb[ch], kMostBb);
        }
        // Light scatters more the shorter its wavelength, from the water and the particles
        // alike: the channels go up in wavelength, so their bb goes down.
        for (int ch = 1; ch < optical; ++ch)
            if (cal.lambda(ch) > cal.lambda(ch - 1)) {
                EXPECT_LT(out.bbUncorr[ch], out.bbUncorr[ch - 1]) << cal.lambda(ch) << " nm against " << cal.lambda(ch - 1);
            }
        // The fluorescence channels follow the chlorophyll, which is never absent either.
        for (int ch = optical; ch < channels; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_EQ(out.ChannelValid[ch], kTrue);
            EXPECT_GT(out.betaUncorr[ch], 0);
            EXPECT_GT(out.bb[ch], 0);
        }
    }
    EXPECT_GE(records, 70);
    // The records span the cast: from near the surface to near the bottom.
    EXPECT_LT(shallowest, 5.0);
    EXPECT_GT(deepest, 50.0);

    // The data window's channel values show the same: positive, never "No Data".
    for (int ch = 0; ch < optical; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_TRUE(w.rows.count(ch));
        bool number = false;
        const double shown = w.rows[ch].toDouble(&number);
        EXPECT_TRUE(number) << w.rows[ch].toStdString();
        EXPECT_GT(shown, 0) << w.rows[ch].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, SimulatedWater,
    ::testing::Values(FamilyCase{"Brillon6_D", qmsim::Model::Brillon6, TypeBrillon6},
                      FamilyCase{"Brillon6_V", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::V},
                      FamilyCase{"Brillon6_53", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::Comma53},
                      FamilyCase{"Brillon4_T", qmsim::Model::Brillon4, TypeBrillon4, qmsim::SensorRecord::T},
                      FamilyCase{"Brillon2_D", qmsim::Model::Brillon2, TypeBrillon2},
                      FamilyCase{"MerlinHex", qmsim::Model::Merlin, TypeMerlin},
                      FamilyCase{"MerlinDecimal", qmsim::Model::Merlin, TypeMerlin, qmsim::SensorRecord::D, false},
                      FamilyCase{"OspreyHex", qmsim::Model::Osprey, TypeOsprey}),
    [](const ::testing::TestParamInfo<FamilyCase>& i) { return std::string(i.param.name); });

} // namespace simulated_water_e2e_test
