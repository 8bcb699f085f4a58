// The dark-offset procedure from the workbench's " Dark Offsets " tab against a simulated
// instrument on a connected data window: what the instrument hears at each gain (the sensor's
// excitation off, gain, mode sequence and two clears, the Merlin's "gain<g>" and empty lines),
// one request per sample, the offsets stored, "Offsets" ticked and merged, and a line lost during
// a run. The waits run on a clock that moves five times faster than the real one, so that a run's
// minutes take seconds; the window's timer and the simulator keep their real pace.
#include "FastWaitClock.h"
#include "InstrumentSimulator.h"
#include "OnScreenE2E.h"
#include "SimulatorTest.h"
#include "calworkbench/procedures/OffsetProcedure.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/OffsetTab.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/LiveRecording.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace qm;

namespace {

class DarkOffsetsE2E : public livee2e::OnScreenE2E {
protected:
    void SetUp() override
    {
        OnScreenE2E::SetUp();
        InstallCalibrationWorkbench();
    }
    void TearDown() override
    {
        clock.stop();
        if (CalMasterForm* form = calMasterForm()) {
            form->workbench().RevisedCalSaved = true;
            form->close();
        }
        OnScreenE2E::TearDown();
    }

    // A simulated instrument on "Com 1" with its optics covered; a Brillon-6 has channels that
    // excite the fluorescence channels' shared receivers.
    qmsim::InstrumentSimulator& coveredSim(qmsim::Model model)
    {
        qmsim::SimConfig cfg = livee2e::streamingConfig(model);
        cfg.linkedFluorescence = model == qmsim::Model::Brillon6;
        qmsim::InstrumentSimulator& sim = harness.addSim(1, cfg);
        SaveSetting(QString::fromStdString(sim.config().serial.empty() ? std::string("x") : sim.config().serial),
                    QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
        sim.coverOptics(true);
        return sim;
    }

    // A connected window on "Com 1", its workbench open on the " Dark Offsets " tab, and the fast
    // clock in place.
    OffsetTab* openTab(qmsim::InstrumentSimulator& sim)
    {
        EXPECT_TRUE(openConnected(1));
        ui.queueAnswer(1);
        windowManager().window(0)->calibrateCommand();
        CalMasterForm* form = calMasterForm();
        if (!form)
            return nullptr;
        form->SSTab->setCurrentIndex(form->procedureTabIndex(WorkbenchTab::DarkOffsets));
        // What the set-up sent has gone out before the run's own commands are counted.
        EXPECT_EQ(waitUntil([] { return LinkFor(0).OutgoingText.isEmpty(); }, 15000), WaitOutcome::Done);
        pauseFor(300);
        sim.clearLog();
        clock.start();
        return dynamic_cast<OffsetTab*>(form->findChild<QWidget*>(QStringLiteral("OffsetTab")));
    }

    // The commands the instrument heard, runs of the same command written once with their count.
    static QStringList heard(const qmsim::InstrumentSimulator& sim)
    {
        QStringList out;
        int run = 0;
        for (const std::string& c : sim.commands()) {
            const QString s = QString::fromStdString(c).toLower();
            const QString base = out.isEmpty() ? QString() : out.last().section(QLatin1Char('#'), 0, 0);
            if (!out.isEmpty() && base == s) {
                out.last() = s + QStringLiteral("#%1").arg(++run);
            } else {
                run = 1;
                out << s;
            }
        }
        return out;
    }

    // Five times the real pace: the half-second settling waits still span a couple of the
    // window's ticks, so that the replies to the clearing commands are in before the first
    // sample is asked for.
    e2e::FastWaitClock clock;
};

TEST_F(DarkOffsetsE2E, ABrillon6RunSendsEachGainsCommandsAndStoresItsOffsets)
{
    qmsim::InstrumentSimulator& sim = coveredSim(qmsim::Model::Brillon6);
    OffsetTab* tab = openTab(sim);
    ASSERT_TRUE(tab);
    ui.clear();
    ui.queueAnswer(0); // raw data: discard
    tab->OffsetStartButton->click();
    ASSERT_EQ(tab->OffsetMessage->text(), OffsetProcedure::kComplete) << ui.errors().join(QLatin1Char('\n')).toStdString();

    const QStringList h = heard(sim);
    SCOPED_TRACE(h.join(QLatin1Char('|')).toStdString());
    SCOPED_TRACE(ui.questions().join(QLatin1Char('|')).toStdString());
    ASSERT_GE(h.size(), 3);
    EXPECT_EQ(h.mid(0, 3), QStringList({"again,0,0", "gain,0,1", "c"}));
    int at = 3;
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        ASSERT_GT(h.size(), at + 9);
        EXPECT_EQ(h[at], QStringLiteral("fl,0"));
        EXPECT_EQ(h[at + 1], QStringLiteral("gain,0,%1").arg(g));
        // The mode sequence: three times with 1 s pauses and three times with a 0.5 s one.
        QStringList modes;
        int k = at + 2;
        for (; k < h.size() && (h[k].startsWith(QLatin1String("am,")) || h[k].startsWith(QLatin1String("mode,"))); ++k)
            modes << h[k];
        EXPECT_EQ(modes.size(), 18);
        EXPECT_EQ(modes.mid(0, 3), QStringList({"am,0", "mode,0,1", "am,1"}));
        ASSERT_LT(k + 1, h.size());
        EXPECT_EQ(h[k], QStringLiteral("x#2"));
        ASSERT_TRUE(h[k + 1].startsWith(QLatin1String("c#"))) << h[k + 1].toStdString();
        EXPECT_GE(h[k + 1].mid(2).toInt(), 16);
        // The excitation on and the second pass.
        EXPECT_EQ(h[k + 2], QStringLiteral("fl,1"));
        modes.clear();
        for (k += 3; k < h.size() && (h[k].startsWith(QLatin1String("am,")) || h[k].startsWith(QLatin1String("mode,")));
             ++k)
            modes << h[k];
        EXPECT_EQ(modes.size(), 12);
        EXPECT_EQ(modes.mid(0, 3), QStringList({"am,0", "mode,0,3", "am,1"}));
        ASSERT_LT(k + 1, h.size());
        EXPECT_EQ(h[k], QStringLiteral("x#2"));
        EXPECT_GE(h[k + 1].mid(2).toInt(), 16) << h[k + 1].toStdString();
        at = k + 2;
    }

    // Covered, every channel's dark offset is the simulator's dark level within a count, its
    // nominal offset the signal offset the records carry, and each exciting channel's rise with the
    // excitation on is added to its receiver's fluorescence offset.
    CalWorkbench& wb = calMasterForm()->workbench();
    const CalibrationDataClass& windowCal = wb.WindowCal();
    const CalibrationDataClass& measured = wb.NewCal();
    int exciting = 0;
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        const int excited = windowCal.IsExcitationForChannel(c);
        exciting += excited != 0 ? 1 : 0;
        for (int g = 1; g <= 5; ++g) {
            SCOPED_TRACE(g);
            EXPECT_LE(std::abs(measured.DarkOffset(c, g) - sim.darkLevel(c, g)), 1);
            EXPECT_EQ(measured.NomOffset(c, g), sim.signalOffset());
            if (excited != 0) {
                EXPECT_LE(std::abs(measured.FlOffset(excited - 1, g) -
                                   (sim.fluorescenceRise(c, g) + windowCal.FlOffset(excited - 1, g))),
                          1);
            }
            // "Offsets" is ticked: the revised calibration holds what was measured.
            EXPECT_EQ(wb.RevisedCal().DarkOffset(c, g), measured.DarkOffset(c, g));
        }
    }
    EXPECT_EQ(exciting, 2);
    EXPECT_TRUE(wb.OffsetDataCollected);
    EXPECT_TRUE(wb.includeBox(IncludeBox::Offsets).checked);
    EXPECT_TRUE(ui.errors().isEmpty());
    // Discarded: the recording is closed.
    EXPECT_FALSE(IsRecording(0));
}

TEST_F(DarkOffsetsE2E, AMerlinHearsItsGainAndEmptyLinesOnly)
{
    qmsim::InstrumentSimulator& sim = coveredSim(qmsim::Model::Merlin);
    OffsetTab* tab = openTab(sim);
    ASSERT_TRUE(tab);
    ui.clear();
    ui.queueAnswer(-1); // raw data: close later
    tab->OffsetStartButton->click();
    ASSERT_EQ(tab->OffsetMessage->text(), OffsetProcedure::kComplete) << ui.errors().join(QLatin1Char('\n')).toStdString();

    const QStringList h = heard(sim);
    SCOPED_TRACE(h.join(QLatin1Char('|')).toStdString());
    SCOPED_TRACE(ui.questions().join(QLatin1Char('|')).toStdString());
    ASSERT_GE(h.size(), 2);
    // Gain 1 and the thrown-away sample, then per gain its gain and the two clears merged with
    // the sample requests into one run of empty lines.
    EXPECT_EQ(h[0], QStringLiteral("gain1"));
    int gains = 0;
    for (int i = 1; i < h.size(); ++i) {
        if (h[i].startsWith(QLatin1String("gain"))) {
            ++gains;
            EXPECT_EQ(h[i], QStringLiteral("gain%1").arg(gains));
            ASSERT_LT(i + 1, h.size());
            EXPECT_TRUE(h[i + 1].startsWith(QLatin1String("#"))) << h[i + 1].toStdString();
            EXPECT_GE(h[i + 1].mid(1).toInt(), 2 + 16);
        } else {
            EXPECT_TRUE(h[i].isEmpty() || h[i].startsWith(QLatin1String("#"))) << h[i].toStdString();
        }
    }
    EXPECT_EQ(gains, 5);
    CalWorkbench& wb = calMasterForm()->workbench();
    EXPECT_TRUE(wb.includeBox(IncludeBox::Offsets).checked);
    for (int g = 1; g <= 5; ++g) {
        EXPECT_LE(std::abs(wb.NewCal().DarkOffset(0, g) - sim.darkLevel(0, g)), 1)
            << g << " measured " << wb.NewCal().DarkOffset(0, g) << " nominal " << wb.NewCal().NomOffset(0, g)
            << " level " << sim.darkLevel(0, g) << " old " << wb.WindowCal().DarkOffset(0, g);
        EXPECT_EQ(wb.RevisedCal().DarkOffset(0, g), wb.NewCal().DarkOffset(0, g)) << g;
    }
    // Close later: the recording goes on.
    EXPECT_TRUE(IsRecording(0));
}

TEST_F(DarkOffsetsE2E, ALineLostDuringARunGivesOneMessageAndStoresNothing)
{
    qmsim::InstrumentSimulator& sim = coveredSim(qmsim::Model::Brillon6);
    OffsetTab* tab = openTab(sim);
    ASSERT_TRUE(tab);
    CalWorkbench& wb = calMasterForm()->workbench();
    const int before = wb.NewCal().DarkOffset(0, 2);
    ui.clear();
    bool closed = false;
    clock.setAlongside([&](qint64) {
        if (!closed && tab->procedure().gain() == 2 && tab->procedure().state() == OffsetRunState::Sampling) {
            closed = true;
            sim.closeLine();
        }
    });
    tab->OffsetStartButton->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(tab->OffsetMessage->text(), OffsetProcedure::kInterrupted);
    EXPECT_TRUE(ui.questions().isEmpty()) << ui.questions().join(QLatin1Char('\n')).toStdString();
    pauseFor(300);
    int lost = 0;
    for (const auto& e : ui.events())
        lost += e.text.contains(QLatin1String("was lost")) ? 1 : 0;
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(wb.OffsetDataCollected);
    EXPECT_EQ(wb.NewCal().DarkOffset(0, 2), before);
    EXPECT_FALSE(IsRecording(0));
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
}

TEST_F(DarkOffsetsE2E, ClosingTheOwnerDuringARunAsksToAbandonItAndNoKeepsBothOpen)
{
    qmsim::InstrumentSimulator& sim = coveredSim(qmsim::Model::Brillon6);
    OffsetTab* tab = openTab(sim);
    ASSERT_TRUE(tab);
    ui.clear();
    bool asked = false;
    clock.setAlongside([&](qint64) {
        if (asked || tab->procedure().state() != OffsetRunState::Sampling)
            return;
        asked = true;
        ui.queueAnswer(-1); // No, the run goes on
        windowManager().window(0)->closeWindowCommand();
        EXPECT_TRUE(windowManager().WindowInUse(0));
        EXPECT_TRUE(tab->procedure().running());
        tab->OffsetStopButton->click();
    });
    tab->OffsetStartButton->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(ui.questions().value(0),
              QStringLiteral("An offset calibration is in progress.  Do you wish to abandon it?"));
    EXPECT_EQ(tab->OffsetMessage->text(), OffsetProcedure::kInterrupted);
    EXPECT_TRUE(calMasterForm()->workbench().loaded());
}

TEST_F(DarkOffsetsE2E, ClosingTheWorkbenchDuringARunAbandonsItAndTheRunEndsInterrupted)
{
    qmsim::InstrumentSimulator& sim = coveredSim(qmsim::Model::Brillon6);
    OffsetTab* tab = openTab(sim);
    ASSERT_TRUE(tab);
    CalMasterForm* form = calMasterForm();
    ui.clear();
    bool asked = false;
    clock.setAlongside([&](qint64) {
        if (asked || tab->procedure().state() != OffsetRunState::Sampling)
            return;
        asked = true;
        ui.queueAnswer(1); // abandon it
        form->CloseButton->click();
    });
    tab->OffsetStartButton->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(ui.questions().value(0),
              QStringLiteral("An offset calibration is in progress.  Do you wish to abandon it?"));
    EXPECT_EQ(tab->OffsetMessage->text(), OffsetProcedure::kInterrupted);
    EXPECT_FALSE(tab->procedure().running());
    EXPECT_FALSE(windowManager().window(0)->hasCalWindow());
    EXPECT_EQ(form->workbench().ProcessInProgress, CalProcess::None);
}

} // namespace
