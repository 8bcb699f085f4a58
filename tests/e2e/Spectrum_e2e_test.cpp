// The spectrum window of a data window connected to a simulated Brillon-6 that streams: with
// "Live Update" checked it follows the newest sample, and its points are the data window's
// values at that sample in wavelength order.
#include "OnScreenE2E.h"
#include "NamedChild.h"
#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/InstrumentTypes.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "plotting/gui/SpectrumGraphForm.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"
#include "windows/gui/SpectrumWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QToolButton>

#include <cmath>

using namespace qm;

namespace spectrum_e2e_test {

using qm::test::Named;
using namespace qm::livee2e;

using LiveSpectrum = OnScreenE2E;

TEST_F(LiveSpectrum, FollowsTheNewestSampleWithTheDataWindowsValues)
{
    qmsim::InstrumentSimulator& sim = addSim(1, qmsim::Model::Brillon6);
    DataWindow* w = openConnected(1);
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    ASSERT_EQ(c.record().InstType, TypeBrillon6);
    start(w, sim);
    ASSERT_EQ(waitUntil([&] { return shown(w) >= 3; }, 20000), WaitOutcome::Done);

    Named<QAction>(*w, "Vs_Channel_menu")->trigger();
    SpectrumGraphForm* s = SpectrumWindowFor(c.FormIndex);
    ASSERT_TRUE(s);
    ASSERT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    // The Window menus list it after its data window.
    const QList<QAction*> list = test::NamedList<QAction>(*w, "AddWindows_menu");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1]->text(), QStringLiteral("   Spectrum"));
    // A connected instrument: "Live Update" is offered.
    ASSERT_TRUE(s->LiveUpdateCheck->isVisible());
    s->LiveUpdateCheck->click();
    const int from = shown(w);
    ASSERT_EQ(waitUntil([&] { return shown(w) >= from + 5; }, 20000), WaitOutcome::Done);

    // Between ticks the spectrum stands on the newest sample.
    const SpectrumModel& m = s->model();
    const ChartModel& chart = c.chart();
    const int last = chart.lastShown(1);
    EXPECT_EQ(m.slider().value, last);
    EXPECT_EQ(m.slider().maximum, last);
    ASSERT_EQ(m.pointCount(), 6);
    double previous = 0;
    for (int j = 0; j < 6; ++j) {
        SCOPED_TRACE(j);
        const double wavelength = m.chart().x(1, j + 1);
        EXPECT_GT(wavelength, previous);
        previous = wavelength;
        const double value = chart.y(1, m.pointChannel(j) + 1, last);
        ASSERT_FALSE(std::isnan(value));
        EXPECT_EQ(m.chart().y(1, 1, j + 1), value);
    }
    EXPECT_FALSE(m.pointLabel().isEmpty());
    stop(w);
}

} // namespace spectrum_e2e_test
