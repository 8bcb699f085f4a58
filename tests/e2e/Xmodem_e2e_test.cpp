// The XMODEM-CRC image exchange of a combined instrument, end to end in real time: the
// application's QSerialPort, serial-input tick, command sender, reply parser, receiver and sender
// against the instrument simulator on a pseudo-terminal. The simulator lives on this thread and
// is pumped by a timer beside the window's 50 ms tick; every wait yields to the event loop, so
// both run inside it.
#include "InstrumentSimulator.h"
#include "SimulatorTest.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/CommandSender.h"
#include "link/Ports.h"
#include "link/ReplyParser.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/Xmodem.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace xmodem_e2e_test {

constexpr int kSlot = 1;
constexpr int kPort = 9;

QByteArray bytesOf(const qmsim::Image& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

int countByte(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }

class XmodemE2E : public e2e::SimulatorTest {
protected:
    void SetUp() override
    {
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), settings.folder());
        ResetLink(kSlot);
        qmsim::SimConfig cfg;
        cfg.model = qmsim::Model::Merlin;
        cfg.serial = "MR050912";
        sim = &harness.addSim(kPort, cfg);
        ASSERT_TRUE(sim->isOpen());
        ASSERT_NO_FATAL_FAILURE(harness.openAsConnected(kSlot, kPort, TypeMerlin));
        harness.tickSlot(kSlot);
        SimulatorTest::SetUp();
    }

    void TearDown() override
    {
        harness.stop();
        ResetLink(kSlot);
        SimulatorTest::TearDown();
    }

    WindowRecord& rec() { return WindowRecords(kSlot); }
    WindowLink& link() { return LinkFor(kSlot); }

    // Asks for the image as the calibration read does, and waits for it like the requester.
    bool dumpImage()
    {
        ResetDumpTransfer(kSlot);
        rec().ConfigReceived = 0;
        rec().ReplyLineCount = 0;
        SetPending(rec(), InstCommand::DumpCfg);
        link().queueOutput(QByteArrayLiteral("dumpcfg\r"));
        return waitUntil([this] { return rec().ConfigReceived != 0; }, 10000) == WaitOutcome::Done;
    }

    // "LOADCFG" as the storing operation sends it, then the image once the command has gone.
    XmodemSendResult loadImage(const QByteArray& image, const XmodemSendOptions& options = {})
    {
        EXPECT_TRUE(SendInstCommand(InstCommand::LoadCfg, kSlot, QString()));
        EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::LoadCfg));
        EXPECT_EQ(waitUntil([this] { return link().OutgoingText.isEmpty(); }, 5000), WaitOutcome::Done);
        return XmodemSendImage(kSlot, image, options);
    }

    // An image the simulator does not hold yet: its own with the label changed.
    QByteArray newImage() const
    {
        QByteArray image = bytesOf(sim->calibration().image());
        for (int i = 100; i < 108; ++i)
            image[i] = static_cast<char>(0xA0 + i - 100); // bytes above 127 on the wire
        return image;
    }

    qmsim::InstrumentSimulator* sim = nullptr;
};

TEST_F(XmodemE2E, ImageComesInByteForByte)
{
    ASSERT_TRUE(dumpImage());
    QFile file(DumpImageFile(kSlot));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytesOf(sim->calibration().image()));
    ASSERT_NE(rec().Cal, nullptr);
    EXPECT_EQ(rec().Cal->SerialNum, QStringLiteral("MR050912"));
    EXPECT_EQ(countByte(sim->received(), '\x15'), 0);
    // The acknowledgement of the end of transmission may still be on the line when the image is
    // loaded; give the simulator the moment to read it.
    waitUntil([this] { return countByte(sim->received(), '\x06') >= 2; }, 2000);
    EXPECT_EQ(countByte(sim->received(), '\x06'), 2) << "the block and the end of transmission";

    // The window's lines flow again afterwards.
    waitUntil([this] { return rec().PendingCommand.isEmpty(); }, 2000);
    rec().PendingCommand = QStringLiteral("ECHOON");
    rec().ReplyLineCount = 0;
    link().queueOutput("VER\r");
    const bool replied = waitUntil([this] {
        for (int i = 0; i < rec().ReplyLineCount; ++i)
            if (rec().ReplyLines[static_cast<size_t>(i)].startsWith(QStringLiteral("Firmware version")))
                return true;
        return false;
    }, 5000) == WaitOutcome::Done;
    EXPECT_TRUE(replied);
}

TEST_F(XmodemE2E, CorruptedBlockIsRefusedAndTheRepeatTaken)
{
    sim->faults().xmodemCorrupt = 1;
    ASSERT_TRUE(dumpImage());
    QFile file(DumpImageFile(kSlot));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytesOf(sim->calibration().image()));
    EXPECT_EQ(countByte(sim->received(), '\x15'), 1);
}

TEST_F(XmodemE2E, ImageGoesOutAndIsSaved)
{
    const QByteArray image = newImage();
    const XmodemSendResult r = loadImage(image);
    EXPECT_EQ(r.outcome, XmodemSendOutcome::Saved);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(bytesOf(sim->storedCalibration().image()), image);
    EXPECT_TRUE(rec().PendingCommand.isEmpty());
}

TEST_F(XmodemE2E, RefusedBlockIsSentAgain)
{
    sim->faults().xmodemNak = 1;
    const QByteArray image = newImage();
    const XmodemSendResult r = loadImage(image);
    EXPECT_EQ(r.outcome, XmodemSendOutcome::Saved);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_EQ(bytesOf(sim->storedCalibration().image()), image);
}

TEST_F(XmodemE2E, FourRefusalsEndInCanAndNothingIsSaved)
{
    sim->faults().xmodemNak = 4;
    const QByteArray before = bytesOf(sim->storedCalibration().image());
    int told = 0;
    XmodemSendOptions options;
    options.beforeCancel = [&] { ++told; };
    const XmodemSendResult r = loadImage(newImage(), options);
    EXPECT_EQ(r.outcome, XmodemSendOutcome::NoAcknowledge);
    EXPECT_EQ(r.attempts, 4);
    EXPECT_EQ(told, 1);
    waitUntil([this] { return sim->received().size() >= 2 && sim->received().substr(sim->received().size() - 2) == "\x18\r"; },
              1000);
    const std::string& received = sim->received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.substr(received.size() - 2), std::string("\x18\r"));
    EXPECT_EQ(sim->state(), qmsim::SimState::Stopped) << "the instrument left its receive mode";
    EXPECT_EQ(bytesOf(sim->storedCalibration().image()), before);
}

TEST_F(XmodemE2E, NotSavedIsNoSuccess)
{
    sim->faults().notSaved = true;
    const QByteArray before = bytesOf(sim->storedCalibration().image());
    QElapsedTimer t;
    t.start();
    const XmodemSendResult r = loadImage(newImage());
    EXPECT_EQ(r.outcome, XmodemSendOutcome::NotConfirmed);
    EXPECT_LT(t.elapsed(), 8000) << "the refusal ends the wait; the 12 s limit is not needed";
    EXPECT_EQ(bytesOf(sim->storedCalibration().image()), before);
}

TEST_F(XmodemE2E, RequestInTheSameReadAsTheEchoIsTaken)
{
    sim->faults().echoWithC = true;
    // The instrument asks only once within the transfer's time: a transfer that let the request
    // in the echo's read go by would wait in vain, however fast or busy the machine.
    sim->setXmodemRetryMs(600000);
    const QByteArray image = newImage();
    const XmodemSendResult r = loadImage(image);
    EXPECT_EQ(r.outcome, XmodemSendOutcome::Saved);
    EXPECT_EQ(sim->imageRequests(), 1);
    EXPECT_EQ(bytesOf(sim->storedCalibration().image()), image);
}

TEST_F(XmodemE2E, SilentInstrumentGivesNoResponse)
{
    sim->setCommand("LOADCFG", [](qmsim::InstrumentSimulator&, const std::string&, const std::string&) {});
    XmodemSendOptions options;
    options.requestTimeoutMs = 1500;
    QElapsedTimer t;
    t.start();
    const XmodemSendResult r = loadImage(newImage(), options);
    EXPECT_EQ(r.outcome, XmodemSendOutcome::NoResponse);
    EXPECT_EQ(r.attempts, 0);
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_EQ(countByte(sim->received(), '\x01'), 0) << "no block went out";
    EXPECT_TRUE(rec().PendingCommand.isEmpty());
}

} // namespace xmodem_e2e_test
