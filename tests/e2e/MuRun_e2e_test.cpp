// A whole Mu run on the workbench of a data window connected to a simulated instrument whose
// optics face the calibration target: the peak seek with the target sweeping away (a channel
// made too bright at gain 2 ends at gain 1), the run stepped outwards 1.27 mm at a time into an
// ".rmu" recording, the complete message, Finish with the recording saved, the results against
// the simulator's own calibration, and the saved run loaded back with "From File...". From the
// gain setting on, the waits run on a clock five times faster than the real one; each sample
// still waits for its reply to cross the line at the window's own 50 ms tick, which is what the
// stepped run takes most of its time for.
#include "FastWaitClock.h"
#include "InstrumentSimulator.h"
#include "OnScreenE2E.h"
#include "SimulatorTest.h"
#include "calibration/CalibrationData.h"
#include "calworkbench/procedures/MuProcedure.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/MuTab.h"
#include "foundation/Conversions.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "windows/WindowManager.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace qm;

namespace {

struct MuCase {
    const char* name;
    qmsim::Model model;
    int channels;
    int bright; // the channel made too bright at gain 2 (-1: none)
};

void PrintTo(const MuCase& c, std::ostream* os)
{
    *os << c.name;
}

class MuRunE2E : public livee2e::OnScreenE2E, public ::testing::WithParamInterface<MuCase> {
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

    static bool heard(const qmsim::InstrumentSimulator& sim, const std::string& command)
    {
        return std::any_of(sim.commands().begin(), sim.commands().end(),
                           [&](const std::string& c) { return qmsim::lower(c) == qmsim::lower(command); });
    }

    // Every line the instrument sent, as it sent it.
    static std::set<QString> sentLines(const qmsim::InstrumentSimulator& sim)
    {
        std::set<QString> lines;
        for (const QString& l : QString::fromStdString(sim.sent()).split(QRegularExpression(QStringLiteral("[\r\n]+"))))
            if (!l.isEmpty())
                lines.insert(l);
        return lines;
    }

    e2e::FastWaitClock clock;
};

TEST_P(MuRunE2E, ARunAgainstTheMovingTargetGivesBackTheSimulatorsMu)
{
    const MuCase& c = GetParam();
    qmsim::InstrumentSimulator& sim = addSim(1, c.model);
    ASSERT_TRUE(openConnected(1));
    DataWindowController& window = *windowManager().window(0);
    if (c.bright >= 0)
        sim.setBrightChannel(c.bright);

    ui.queueAnswer(1); // "Do you really want to proceed with calibration?"
    window.calibrateCommand();
    CalMasterForm* form = calMasterForm();
    ASSERT_TRUE(form) << ui.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(waitFor([&] { return heard(sim, "STOP"); }, 15000));
    clock.start();
    form->SSTab->setCurrentIndex(form->procedureTabIndex(WorkbenchTab::Mu));
    auto* tab = static_cast<MuTab*>(form->findChild<QWidget*>(QStringLiteral("MuTab")));
    ASSERT_TRUE(tab);
    MuProcedure& mu = *tab->procedure();
    ASSERT_EQ(mu.rowCount(), c.channels);

    // The peak seek: the target sweeps away from 1 cm, slowly enough that the bright channel's
    // peak is sampled even when a busy machine spaces the samples out.
    sim.setTargetDistance(1.0);
    sim.moveTarget(0.1);
    tab->MuStartGainsButton->click();
    tab->MuFindGainsButton->click();
    sim.moveTarget(0);
    EXPECT_EQ(mu.message().left(22), QStringLiteral("Gain-setting complete.")) << mu.message().toStdString();
    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_EQ(mu.channelGain(ch), ch == c.bright ? 1 : 2) << ch;

    // The target's reflectance factor in the Rho column.
    for (int ch = 0; ch < c.channels; ++ch) {
        mu.cellEdited(ch, MuColRho, NumberToText(sim.targetRho(ch)));
        mu.cellEditFinished(ch, MuColRho);
    }

    // The run: the target follows the distance the workbench asks for, 1.27 mm a step.
    ASSERT_TRUE(waitFor([&] { return window.link().OutgoingText.isEmpty(); }, 15000));
    sim.setTargetDistance(0);
    const std::string sentBefore = sim.sent();
    tab->MuStartMuButton->click();
    if (IsBrillon(static_cast<InstrumentType>(form->workbench().instType()))) {
        EXPECT_TRUE(heard(sim, "echooff"));
    }
    const QString complete = MuCompleteMessage(QStringLiteral("Finish"));
    int steps = 1;
    int completeShown = 0;
    while (steps < 400) {
        if (mu.message() == complete)
            break;
        sim.setTargetDistance(window.CalRange);
        tab->MuStepButton->click();
        ++steps;
        completeShown += mu.message() == complete ? 1 : 0;
    }
    ASSERT_EQ(mu.message(), complete) << steps << " steps";
    EXPECT_GT(window.CalRange, 15.0f);
    EXPECT_EQ(completeShown, 1);
    EXPECT_TRUE(tab->MuFinishButton->isEnabled());

    // Every step line is "<metres>,<record>" with the record as the instrument sent it.
    const QString temp = WindowRecords(0).LogFiles[0].TempFile;
    QFile f(temp);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << temp.toStdString();
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const std::set<QString> sent = sentLines(sim);
    const int firstStep = static_cast<int>(lines.indexOf(QStringLiteral("[EndHeader]"))) + 1;
    ASSERT_GT(firstStep, 0);
    int stepLines = 0;
    float distance = 0;
    for (int i = firstStep; i < lines.size(); ++i) {
        const QString& l = lines[i];
        const QString prefix = QString::fromStdString(MuStepLine(distance, {}));
        if (!l.startsWith(prefix))
            continue;
        EXPECT_TRUE(sent.count(l.mid(prefix.size())) == 1) << l.toStdString();
        distance += 0.127f;
        ++stepLines;
    }
    EXPECT_EQ(stepLines, steps);

    // Finish, the recording saved and opened again.
    const QString saved = out.filePath(QStringLiteral("murun.rmu"));
    ui.queueAnswer(1); // Save
    ui.queueFile(saved);
    ui.queueAnswer(1); // the data window's "Is it OK to close the files now?"
    tab->MuFinishButton->click();
    EXPECT_EQ(mu.message(), QStringLiteral("Mu calibration complete.")) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(saved));
    ASSERT_TRUE(mu.results().everyChannelHasMu());
    const CalibrationDataClass& fresh = form->workbench().NewCal();
    const CalibrationDataClass& revised = form->workbench().RevisedCal();
    std::vector<double> liveMu;
    for (int ch = 0; ch < c.channels; ++ch) {
        const double expected = sim.muAtGainCode(ch, mu.channelGain(ch));
        EXPECT_NEAR(mu.results().channels[static_cast<size_t>(ch)].mu, expected, expected * 0.01) << ch;
        EXPECT_NEAR(fresh.MuRho(ch), sim.targetRho(ch), sim.targetRho(ch) * 1e-6) << ch;
        EXPECT_DOUBLE_EQ(revised.SigmaExp(ch), fresh.SigmaExp(ch)) << ch;
        EXPECT_FALSE(tab->MuGrid->item(ch, MuColMu)->text().isEmpty());
        EXPECT_FALSE(tab->MuGrid->item(ch, MuColSigK1)->text().isEmpty());
        liveMu.push_back(mu.results().channels[static_cast<size_t>(ch)].mu);
    }
    EXPECT_TRUE(form->MuCheck->isChecked());
    const QString temperature = mu.boxText(MuBox::Temperature);

    // The saved run loaded back gives the same gains, temperature and results.
    ui.clear();
    ui.queueFile(saved);
    tab->MuLoadButton->click();
    EXPECT_EQ(mu.message(), QStringLiteral(" Mu curves loaded from 'murun.rmu'"))
        << mu.message().toStdString() << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(mu.boxText(MuBox::Temperature), temperature);
    for (int ch = 0; ch < c.channels; ++ch) {
        EXPECT_EQ(mu.channelGain(ch), ch == c.bright ? 1 : 2) << ch;
        EXPECT_DOUBLE_EQ(mu.results().channels[static_cast<size_t>(ch)].mu, liveMu[static_cast<size_t>(ch)]) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Instruments, MuRunE2E,
                         ::testing::Values(MuCase{"Brillon6", qmsim::Model::Brillon6, 6, 2},
                                           MuCase{"Merlin", qmsim::Model::Merlin, 1, -1}),
                         [](const ::testing::TestParamInfo<MuCase>& i) { return std::string(i.param.name); });

} // namespace
