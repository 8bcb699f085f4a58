// The visibility view on a live chart: a window connected to a simulated Merlin, switched into
// the view while its records arrive, plots every record's distance against its depth, the
// records drawn before the switch and those that come after alike.
#include "OnScreenE2E.h"
#include "NamedChild.h"
#include "acquisition/Visibility.h"
#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/InstrumentTypes.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QAction>
#include <QToolButton>

#include <cmath>

using namespace qm;

namespace vizor_live_e2e_test {

using qm::test::Named;
using namespace qm::livee2e;

class VizorLive : public OnScreenE2E {
protected:
    void SetUp() override
    {
        savedPrefs_ = VizorPrefs;
        VizorPrefs = VizorPrefsType{0.02f, 0.2f, false, 2.7f};
        savedEnabled_ = VizorEnabled;
        VizorEnabled = true;
        OnScreenE2E::SetUp();
    }
    void TearDown() override
    {
        OnScreenE2E::TearDown();
        VizorPrefs = savedPrefs_;
        VizorEnabled = savedEnabled_;
    }

private:
    VizorPrefsType savedPrefs_;
    bool savedEnabled_ = false;
};

TEST_F(VizorLive, AMerlinsLiveRecordsPlotTheirDistancesAgainstDepth)
{
    addSim(1, qmsim::Model::Merlin);
    DataWindow* w = openConnected(1);
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    ASSERT_EQ(c.record().InstType, TypeMerlin);
    ChartModel& chart = c.chart();
    auto shown = [&] { return chart.lastShown(1); };

    // Recording against time first, so that the switch has depths to move onto X.
    Named<QAction>(*w, "Vs_Time_menu")->trigger();
    ASSERT_TRUE(waitFor([&] { return c.link().OutgoingText.isEmpty(); }, 10000));
    pauseFor(300);
    Named<QToolButton>(*w, "Start_Button")->click();
    ASSERT_TRUE(waitFor([&] { return shown() >= 4; }, 20000)) << shown();

    ASSERT_TRUE(Named<QAction>(*w, "Vizor_menu")->isVisible());
    Named<QAction>(*w, "Vizor_menu")->trigger();
    ASSERT_TRUE(chart.plot.vizorView);
    const int before = shown();
    ASSERT_TRUE(waitFor([&] { return shown() >= before + 4; }, 20000)) << shown();
    Named<QToolButton>(*w, "Stop_Button")->click();
    ASSERT_TRUE(waitFor([&] { return c.record().State == 4; }, 5000));
    pauseFor(400);

    const int last = shown();
    for (int p = 1; p <= last; ++p) {
        SCOPED_TRACE(p);
        // X is the depth; the elapsed time waits in series 1 of the right-hand group and only
        // grows.
        if (p > 1) {
            EXPECT_GE(chart.y(2, 1, p), chart.y(2, 1, p - 1));
        }
        EXPECT_TRUE(std::isfinite(chart.x(1, p)));
        EXPECT_EQ(chart.x(2, p), chart.x(1, p));
        // Series 1 is the distance of the record's attenuation, before the switch and after it.
        const double att = chart.y(2, 3, p);
        const double expected = VisibilityDistance(att, VizorPrefs);
        if (IsFailedValue(expected)) {
            EXPECT_TRUE(std::isnan(chart.y(1, 1, p)));
        } else {
            EXPECT_DOUBLE_EQ(chart.y(1, 1, p), expected);
        }
        // The backscattering waits in series 3.
        EXPECT_TRUE(std::isfinite(chart.y(1, 3, p)));
    }
    // The depths the records arrived with: those before the switch were moved onto X, the later
    // ones came there; the last record's depth is the instrument's last depth.
    EXPECT_NEAR(chart.x(1, last), c.record().LastSample.Depth, 1e-6);
    EXPECT_TRUE(chart.xAxisVertical());
    EXPECT_EQ(chart.axis(ChartAxisId::Y).title, QStringLiteral("Visibility Distance (m)"));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

} // namespace vizor_live_e2e_test
