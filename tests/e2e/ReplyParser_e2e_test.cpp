// The reply parser in the running link: the command sender, the serial-input tick over a
// QSerialPort and the instrument simulator on its pseudo-terminal. A rate change leaves the
// instrument answering at the new rate, an erase prompt is answered and the directory follows,
// the clock reply is read, and a combined instrument's image arrives by XMODEM into the window's
// calibration.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "foundation/Settings.h"
#include "link/CommandSender.h"
#include "link/Ports.h"
#include "link/ReplyParser.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/Xmodem.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace qm;

namespace reply_parser_e2e_test {

constexpr int kSlot = 1;
constexpr int kPort = 9;

// The window's tick runs in a loop of the test's own, as fast as the simulator answers.
class ReplyParserE2E : public e2e::SimulatorTest {
protected:
    ReplyParserE2E() : SimulatorTest(e2e::Drive::ByHand) {}

    void SetUp() override
    {
        ResetLink(kSlot);
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path() + QLatin1Char('/'));
        harness.tickSlot(kSlot);
        SimulatorTest::SetUp();
    }
    void TearDown() override
    {
        ResetLink(kSlot);
        SimulatorTest::TearDown();
    }

    void openOn(qmsim::InstrumentSimulator& sim, int32_t instType)
    {
        harness.mapPort(kPort, sim);
        harness.openAsConnected(kSlot, kPort, instType);
    }

    // Ticks the window while the simulator runs, until done() or the time is up.
    bool run(const std::function<bool()>& done, int timeoutMs) { return harness.runSteps(done, timeoutMs, 5); }

    WindowRecord& rec() { return WindowRecords(kSlot); }

    QTemporaryDir temp;
};

qmsim::SimConfig config(qmsim::Model model)
{
    qmsim::SimConfig cfg;
    cfg.model = model;
    cfg.speed = 10;
    return cfg;
}

TEST_F(ReplyParserE2E, AfterARateChangeTheInstrumentStillAnswers)
{
    qmsim::InstrumentSimulator& sim = harness.addSim(config(qmsim::Model::Brillon6));
    ASSERT_TRUE(sim.isOpen());
    openOn(sim, TypeBrillon6);

    ASSERT_TRUE(SendInstCommand(InstCommand::Baud, kSlot, QStringLiteral("57600")));
    ASSERT_TRUE(run([&] { return rec().PendingCommand.isEmpty(); }, 5000)) << "the rate was not switched";
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Baud")), QLatin1String("57600"));

    ASSERT_TRUE(SendInstCommand(InstCommand::Ver, kSlot, QString()));
    ASSERT_TRUE(run([&] { return !rec().FirmwareVersion.isEmpty(); }, 5000)) << "no answer at the new rate";
    EXPECT_EQ(rec().FirmwareVersion, QLatin1String("1.82"));
}

TEST_F(ReplyParserE2E, EraseIsConfirmedAndTheEmptyDirectoryFollows)
{
    qmsim::InstrumentSimulator& sim = harness.addSim(config(qmsim::Model::Brillon6));
    ASSERT_TRUE(sim.isOpen());
    openOn(sim, TypeBrillon6);

    ASSERT_TRUE(SendInstCommand(InstCommand::ClearLogCommand, kSlot, QString()));
    QStringList listing;
    const auto memoryLine = [&] {
        while (rec().DirectoryLines.size() > 0)
            listing << rec().DirectoryLines.GetNext();
        return !listing.filter(QStringLiteral("'Memory")).isEmpty();
    };
    ASSERT_TRUE(run(memoryLine, 5000)) << listing.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rec().PendingCommand, QLatin1String("DIR"));
    ASSERT_GE(sim.commands().size(), 3u);
    EXPECT_EQ(sim.commands()[sim.commands().size() - 2], "YES");
    EXPECT_EQ(sim.commands().back(), "DIR");
    // No cast is left in the listing: only its heading and the memory line.
    EXPECT_TRUE(listing.filter(QRegularExpression(QStringLiteral("^'\\s+\\d"))).isEmpty()) << listing.join('|').toStdString();
}

TEST_F(ReplyParserE2E, TheClockThatWasSetIsReadBack)
{
    qmsim::InstrumentSimulator& sim = harness.addSim(config(qmsim::Model::Harrier2));
    ASSERT_TRUE(sim.isOpen());
    openOn(sim, TypeHarrier2);

    ASSERT_TRUE(SendInstCommand(InstCommand::SetDate, kSlot, QStringLiteral("12/25/09 14:30:05")));
    ASSERT_TRUE(run([&] { return rec().TimeReceived != 0; }, 10000)) << "no clock reply";
    // The instrument's clock (2009-12-25 14:30:05, a day count from 1899-12-30) less the moment
    // the command left.
    const double set = 40172.0 + (14 * 3600 + 30 * 60 + 5) / 86400.0;
    EXPECT_NEAR(rec().InstTime, set - rec().CommandTime, 5.0 / 86400);
}

TEST_F(ReplyParserE2E, CombinedInstrumentImageArrivesInTheCalibration)
{
    qmsim::SimConfig cfg = config(qmsim::Model::Merlin);
    cfg.serial = "MR050312";
    qmsim::InstrumentSimulator& sim = harness.addSim(cfg);
    ASSERT_TRUE(sim.isOpen());
    openOn(sim, TypeMerlin);
    sim.faults().xmodemCorrupt = 1; // the first block is refused and sent again

    ResetDumpTransfer(kSlot);
    SetPending(rec(), InstCommand::DumpCfg);
    rec().ReplyLineCount = 0;
    LinkFor(kSlot).queueOutput("dumpcfg\r");
    ASSERT_TRUE(run([&] { return rec().ConfigReceived != 0; }, 10000)) << "no image";
    ASSERT_TRUE(rec().Cal);
    EXPECT_EQ(rec().Cal->SerialNum, QLatin1String("MR050312"));
    EXPECT_EQ(rec().Cal->DeviceType, TypeMerlin);
    EXPECT_EQ(rec().Cal->lambda(0), 470);
    ASSERT_TRUE(run([&] { return rec().PendingCommand.isEmpty(); }, 2000));
    QFile image(DumpImageFile(kSlot));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.size(), 128);
}

} // namespace reply_parser_e2e_test
