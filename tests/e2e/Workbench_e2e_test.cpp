// The calibration workbench on a data window connected to a simulated instrument, opened by the
// window's own "Calibrate..." command: the instrument is set up for measuring in its family's
// order, the window's data lines reach the workbench only while it is open, closing it puts the
// instrument back as it was, and a revised calibration sent "To Instrument" is what the
// instrument keeps.
#include "FastWaitClock.h"
#include "InstrumentSimulator.h"
#include "OnScreenE2E.h"
#include "SimulatorTest.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/procedures/MuSample.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace workbench_e2e_test {

struct FamilyCase {
    const char* name;
    qmsim::Model model;
    // The set-up commands as the instrument hears them, in order, and the restore's last one.
    std::vector<std::string> setUp;
    std::string lastRestore;
};

void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkbenchE2E : public livee2e::OnScreenE2E {
protected:
    void SetUp() override
    {
        OnScreenE2E::SetUp();
        InstallCalibrationWorkbench();
    }
    void TearDown() override
    {
        if (CalMasterForm* form = calMasterForm()) {
            form->workbench().RevisedCalSaved = true;
            form->close();
        }
        OnScreenE2E::TearDown();
    }

    // A data window in slot 0 connected to a simulated instrument on "Com 1".
    qmsim::InstrumentSimulator& connectWindow(qmsim::Model model)
    {
        qmsim::InstrumentSimulator& sim = addSim(1, model);
        EXPECT_TRUE(openConnected(1));
        return sim;
    }

    // "Calibrate...", its warning answered "Yes".
    CalMasterForm* calibrate(int slot = 0)
    {
        if (!windowManager().window(slot)->hasCalWindow())
            ui.queueAnswer(1);
        windowManager().window(slot)->calibrateCommand();
        return calMasterForm();
    }

    static bool heard(const qmsim::InstrumentSimulator& sim, const std::string& command)
    {
        return std::any_of(sim.commands().begin(), sim.commands().end(),
                           [&](const std::string& c) { return qmsim::lower(c) == qmsim::lower(command); });
    }

};

class WorkbenchFamilies : public WorkbenchE2E, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(WorkbenchFamilies, CalibrateSetsTheInstrumentUpAndClosingPutsItBack)
{
    const FamilyCase& c = GetParam();
    qmsim::InstrumentSimulator& sim = connectWindow(c.model);
    const bool sensor = c.model != qmsim::Model::Merlin;
    const int fl0 = sim.fluorescenceMode(0);
    const int fl1 = sim.fluorescenceMode(1);
    sim.clearLog();

    CalMasterForm* form = calibrate();
    ASSERT_TRUE(form) << ui.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(form->workbench().loaded());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(windowManager().window(0)->hasCalWindow());
    ASSERT_TRUE(waitFor([&] { return heard(sim, "STOP"); }, 15000));

    // The set-up commands, in order, among what the instrument heard.
    std::vector<std::string> setUp;
    for (const std::string& command : sim.commands())
        if (std::find(c.setUp.begin(), c.setUp.end(), command) != c.setUp.end())
            setUp.push_back(command);
    EXPECT_EQ(setUp, c.setUp);
    if (sensor) {
        EXPECT_TRUE(sim.autoMode());
        EXPECT_FALSE(sim.autoGain(0));
    } else {
        EXPECT_TRUE(sim.decimalFormat());
    }
    EXPECT_TRUE(sim.powered());

    // While open, a sample request is answered into the workbench's queue.
    RawSample sample{};
    EXPECT_EQ(GetMuSample(form->workbench().exchange(), 3.0, 2, sample), 1)
        << ui.errors().join(QLatin1Char('\n')).toStdString();
    // The data window's Start is refused, naming the workbench.
    ui.clear();
    windowManager().window(0)->startCommand();
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors().front(), QStringLiteral("The calibration workbench is open on Com 1.  Close it first."));

    // Close: the instrument's settings come back.
    ui.clear();
    sim.clearLog();
    form->CloseButton->click();
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_FALSE(windowManager().window(0)->hasCalWindow());
    ASSERT_TRUE(waitFor([&] { return heard(sim, c.lastRestore); }, 15000));
    pauseFor(200);
    if (sensor) {
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_TRUE(sim.autoGain(ch)) << ch;
            EXPECT_EQ(sim.gainCode(ch), 3) << ch;
        }
        EXPECT_EQ(sim.fluorescenceMode(0), fl0);
        EXPECT_EQ(sim.fluorescenceMode(1), fl1);
    } else {
        EXPECT_TRUE(sim.autoGain(0));
    }
    // The window's data lines go to nobody now.
    EXPECT_EQ(windowManager().window(0)->calWindowQueue(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Families, WorkbenchFamilies,
    ::testing::Values(FamilyCase{"Brillon6", qmsim::Model::Brillon6, {"again,0,0", "am,1", "POWER,1", "STOP"}, "gain,0,3"},
                      FamilyCase{"Brillon2", qmsim::Model::Brillon2, {"again,0,0", "am,1", "POWER,1", "STOP"}, "gain,0,3"},
                      FamilyCase{"Merlin", qmsim::Model::Merlin, {"dataformat,d", "POWER,1", "STOP"}, "gain0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkbenchE2E, TheBrillon6sFluorescenceSettingsAreReadFirstAndPutBack)
{
    qmsim::InstrumentSimulator& sim = connectWindow(qmsim::Model::Brillon6);
    sim.clearLog();
    CalMasterForm* form = calibrate();
    ASSERT_TRUE(form);
    ASSERT_TRUE(waitFor([&] { return heard(sim, "STOP"); }, 15000));
    ASSERT_FALSE(sim.commands().empty());
    EXPECT_EQ(qmsim::lower(sim.commands().front()).rfind("fl", 0), 0u) << sim.commands().front();

    sim.clearLog();
    form->close();
    ASSERT_TRUE(waitFor([&] { return heard(sim, "gain,0,3"); }, 15000));
    const auto fl = std::count_if(sim.commands().begin(), sim.commands().end(),
                                  [](const std::string& cmd) { return qmsim::lower(cmd).rfind("fl", 0) == 0; });
    EXPECT_EQ(fl, 2);
}

TEST_F(WorkbenchE2E, CalibrateFromASecondWindowBringsTheWorkbenchForwardKeepingItsOwner)
{
    connectWindow(qmsim::Model::Brillon6);
    CalMasterForm* form = calibrate();
    ASSERT_TRUE(form);
    const int second = windowManager().AllocateWindow();
    ASSERT_EQ(second, 1);
    windowManager().showWindow(second);
    // The second window holds no calibration of a known type: Calibrate... stops at its checks.
    WindowRecords(second).calibration().Copy(WindowRecords(0).calibration());
    ui.clear();
    ui.queueAnswer(1); // the warning
    ui.queueAnswer(0); // not connected: go on without connecting
    windowManager().window(second)->calibrateCommand();
    EXPECT_EQ(calMasterForm(), form);
    EXPECT_EQ(form->workbench().ownerSlot(), 0);
    EXPECT_TRUE(windowManager().window(0)->hasCalWindow());
    EXPECT_FALSE(windowManager().window(second)->hasCalWindow());
}

TEST_F(WorkbenchE2E, ClosingTheOwnerWithUnsavedDataAsksAndNoKeepsBothOpen)
{
    connectWindow(qmsim::Model::Brillon6);
    CalMasterForm* form = calibrate();
    ASSERT_TRUE(form);
    form->workbench().MuDataCollected = true;
    ui.clear();
    ui.queueAnswer(-1); // No
    windowManager().window(0)->closeWindowCommand();
    EXPECT_EQ(ui.questions().value(0), CalWorkbench::kUnsavedQuestion);
    EXPECT_TRUE(windowManager().WindowInUse(0));
    EXPECT_TRUE(form->workbench().loaded());
    EXPECT_TRUE(form->isVisible());

    ui.clear();
    ui.queueAnswer(1); // discard
    ui.queueAnswer(0); // do not put the instrument to sleep
    windowManager().window(0)->closeWindowCommand();
    EXPECT_EQ(ui.questions().value(0), CalWorkbench::kUnsavedQuestion);
    EXPECT_FALSE(windowManager().WindowInUse(0));
    EXPECT_EQ(calMasterForm() ? calMasterForm()->workbench().loaded() : false, false);
}

TEST_F(WorkbenchE2E, AnInstrumentSilentDuringSetUpGetsOneMessageAndTheWorkbenchWorksAfterwards)
{
    qmsim::InstrumentSimulator& sim = connectWindow(qmsim::Model::Brillon6);
    sim.faults().silent = true;
    ui.clear();
    // The set-up waits out its limits for replies that never come, on a clock five times faster
    // than the real one.
    e2e::FastWaitClock clock;
    clock.start();
    CalMasterForm* form = calibrate();
    clock.stop();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->workbench().loaded());
    EXPECT_EQ(ui.errors(), QStringList{CalWorkbench::kFlStatusMissing});

    sim.faults().silent = false;
    RawSample sample{};
    EXPECT_EQ(GetMuSample(form->workbench().exchange(), 3.0, 2, sample), 1);
}

TEST_F(WorkbenchE2E, ALineLostDuringAWaitEndsItWithoutAQuestion)
{
    qmsim::InstrumentSimulator& sim = connectWindow(qmsim::Model::Brillon6);
    CalMasterForm* form = calibrate();
    ASSERT_TRUE(form);
    sim.faults().silent = true;
    ui.clear();
    QTimer::singleShot(300, [&sim] { sim.closeLine(); });
    RawSample sample{};
    EXPECT_EQ(GetMuSample(form->workbench().exchange(), 60.0, 2, sample), -1);
    EXPECT_TRUE(form->workbench().exchange().stopRequested());
    EXPECT_TRUE(ui.questions().isEmpty()) << ui.questions().join(QLatin1Char('\n')).toStdString();
    pauseFor(300);
    int lost = 0;
    for (const auto& e : ui.events())
        lost += e.text.contains(QLatin1String("was lost")) ? 1 : 0;
    EXPECT_EQ(lost, 1);
    // The workbench still closes as usual.
    form->close();
    EXPECT_FALSE(windowManager().window(0)->hasCalWindow());
}

struct StoreCase {
    const char* name;
    qmsim::Model model;
    int channel;
};

class WorkbenchStore : public WorkbenchE2E, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(WorkbenchStore, ARevisedMuSentToTheInstrumentIsWhatItKeeps)
{
    const StoreCase& c = GetParam();
    qmsim::InstrumentSimulator& sim = connectWindow(c.model);
    CalMasterForm* form = calibrate();
    ASSERT_TRUE(form);
    CalWorkbench& wb = form->workbench();
    const double mu = RoundToSignificant(wb.RevisedCal().Mu(c.channel) * 1.25, 4);
    wb.RevisedCal().setMu(c.channel, 0, mu);
    ui.clear();
    for (int i = 0; i < 4; ++i)
        ui.queueAnswer(1); // permanently, and the store's own questions
    form->ToInstButton->click();
    EXPECT_EQ(wb.destLabel(), InstTypeName(static_cast<InstrumentType>(wb.instType())))
        << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(wb.RevisedCalSaved);
    if (c.model == qmsim::Model::Merlin)
        EXPECT_NEAR(sim.storedCalibration().combinedView().mu, mu, std::abs(mu) * 1e-3);
    else
        EXPECT_DOUBLE_EQ(sim.storedCalibration().sensor().channels.at(static_cast<size_t>(c.channel)).mu, mu);
    // The workbench still holds the line after its store.
    EXPECT_TRUE(windowManager().window(0)->hasCalWindow());
}

INSTANTIATE_TEST_SUITE_P(Families, WorkbenchStore,
                         ::testing::Values(StoreCase{"Brillon6", qmsim::Model::Brillon6, 1},
                                           StoreCase{"Merlin", qmsim::Model::Merlin, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace workbench_e2e_test
