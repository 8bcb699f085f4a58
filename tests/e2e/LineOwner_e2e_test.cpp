// Closing a data window while a long exchange runs on its line, against the simulated instrument
// on a pseudo-terminal: during the connection (its calibration read), a calibration store, a cast
// download and the wait for the sleep confirmation. The window asks the exchange to stop and
// stays until it has; what the instrument had sent is kept; closed again, the window goes and
// leaves nothing of the exchange behind, so that a new window in the same slot connects and
// downloads a cast whole.
#include "InstrumentSimulator.h"
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "link/StoreCalibration.h"
#include "link/WindowLink.h"
#include "operations/CastMemory.h"
#include "windows/LinkCommands.h"
#include "windows/WindowManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qm;

namespace line_owner_e2e_test {

constexpr int kSlot = 0;
constexpr int kPort = 1;
constexpr int kCastRecords = 80;

const QString kStoreStopped = QStringLiteral(
    "The calibration was not completely loaded.  You should send it again or reset the instrument to restore its "
    "internal calibration.");

// The real clock, with an action run once on the first yield at which its condition holds: the
// operator's click lands exactly while the exchange waits.
class TriggerClock : public WaitClock {
public:
    qint64 nowMs() override { return inner_.nowMs(); }
    void yield(int ms) override
    {
        if (when_ && when_()) {
            when_ = nullptr;
            const std::function<void()> action = std::move(action_);
            action();
        }
        inner_.yield(ms);
    }
    void once(std::function<bool()> when, std::function<void()> action)
    {
        when_ = std::move(when);
        action_ = std::move(action);
    }
    bool pending() const { return bool(when_); }

private:
    SystemWaitClock inner_;
    std::function<bool()> when_;
    std::function<void()> action_;
};

enum class During { Connecting, Storing, Downloading, SleepWait };

struct Moment {
    const char* name;
    During during;
};

void PrintTo(const Moment& m, std::ostream* os)
{
    *os << m.name;
}

class ClosingDuringAnExchange : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override
    {
        SetSerialDeviceLister([] { return QStringList(); });
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
        setSerialPortFactory(nullptr); // the real serial ports
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        InstallCalibrationFileAccess();
        lastCalFile_ = LastCalFile;
        LastCalFile.clear();
        savedFolder_ = LastSaveFolder;
        LastSaveFolder = out.path();
        setWaitClock(&clock);
        manager.endProgram = [this] { ++programEnds; };

        qmsim::SimConfig cfg;
        cfg.model = qmsim::Model::Brillon6;
        cfg.casts = 1;
        cfg.castRecords = kCastRecords;
        sim = std::make_unique<qmsim::InstrumentSimulator>(cfg);
        std::string error;
        ASSERT_TRUE(sim->open(&error)) << error;
        SaveSetting(QStringLiteral("Ports"), QString::number(kPort), QString::fromStdString(sim->slavePath()));
        SaveSetting(QString::fromStdString(sim->config().serial.empty() ? std::string("x") : sim->config().serial),
                    QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));

        pump.setInterval(1);
        QObject::connect(&pump, &QTimer::timeout, [this] { sim->pump(0); });
        pump.start();
        // The windows' serial-input timers, and the cast memory window's own.
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            for (int s = 0; s < kWindowSlots; ++s)
                if (manager.WindowInUse(s))
                    manager.window(s)->tick();
            if (memory) {
                memory->step();
                memory->pollDirectory();
            }
        });
        tick.start();
    }

    void TearDown() override
    {
        tick.stop();
        pump.stop();
        memory.reset();
        manager.discardAll();
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        setWaitClock(nullptr);
        setSerialPortFactory(nullptr);
        SetSerialDeviceLister({});
        LastCalFile = lastCalFile_;
        LastSaveFolder = savedFolder_;
        sim.reset();
    }

    static bool waitFor(const std::function<bool()>& done, int timeoutMs)
    {
        return waitUntil(done, timeoutMs) == WaitOutcome::Done;
    }

    int openWindow()
    {
        const int slot = manager.AllocateWindow();
        if (slot >= 0)
            manager.showWindow(slot);
        return slot;
    }

    bool connect()
    {
        ConnectChoices choices;
        choices.port = kPort;
        choices.baud = 19200;
        return DoConnect(kSlot, choices);
    }

    // The operator clicks the window's close box; whether the window was still there after.
    bool closeWindow()
    {
        manager.window(kSlot)->closeWindowCommand();
        return manager.WindowInUse(kSlot);
    }

    void openCastMemory()
    {
        memory = std::make_unique<CastMemory>(kSlot);
        memory->open();
        ASSERT_TRUE(waitFor([&] { return !memory->directoryPollActive(); }, 10000)) << "no directory";
        ASSERT_EQ(memory->shown().status, QStringLiteral(" Loaded"));
        ASSERT_EQ(memory->shown().rows.size(), 1u);
    }

    QString base() const { return AddBackslash(out.path()) + QStringLiteral("cast"); }

    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The body of a raw file: everything after its header.
    static QByteArray rawBody(const QString& path)
    {
        const QByteArray bytes = readAll(path);
        const qsizetype end = bytes.indexOf("[EndHeader]\r\n");
        return end < 0 ? QByteArray() : bytes.mid(end + 13);
    }
    // The number of data lines of a processed file.
    static qsizetype dataLineCount(const QString& path)
    {
        const QByteArray bytes = readAll(path);
        const qsizetype start = bytes.indexOf("[Data]\r\n");
        return start < 0 ? -1 : bytes.mid(start + 8).count("\r\n");
    }

    // What the instrument sent from the echo of a cast's request to the end of `last`.
    QByteArray sentForCast(const QByteArray& last) const
    {
        const QByteArray all = QByteArray::fromStdString(sim->sent());
        const qsizetype from = all.lastIndexOf("DOWNLOAD,1");
        const qsizetype end = all.indexOf(last, from);
        if (from < 0 || end < 0)
            return QByteArray();
        return all.mid(from, end + last.size() - from);
    }

    test::TempSettings settings;
    QTemporaryDir temp;
    QTemporaryDir out;
    ScriptedInteraction ui;
    TriggerClock clock;
    WindowManager manager;
    std::unique_ptr<qmsim::InstrumentSimulator> sim;
    std::unique_ptr<CastMemory> memory;
    QTimer pump, tick;
    int programEnds = 0;

private:
    QString lastCalFile_;
    QString savedFolder_;
};

TEST_P(ClosingDuringAnExchange, TheWindowStaysUntilItHasStoppedThenGoesAndLeavesNothingBehind)
{
    const Moment& m = GetParam();
    ASSERT_EQ(openWindow(), kSlot);
    LineOwner* owner = &LinkFor(kSlot).owner();
    bool stayed = false;
    const auto closeWhen = [&](std::function<bool()> when) {
        clock.once(std::move(when), [&] { stayed = closeWindow(); });
    };

    switch (m.during) {
    case During::Connecting: {
        // Once the calibration read has begun, the identification's lines are in.
        closeWhen([&] { return owner->current() == LineOperation::CalibrationRead; });
        EXPECT_FALSE(connect());
        EXPECT_FALSE(clock.pending());
        EXPECT_EQ(WindowRecords(kSlot).ConnectStatus, kConnectStopped);
        EXPECT_FALSE(LinkFor(kSlot).portOpen());
        EXPECT_EQ(WindowRecords(kSlot).SerialNumber, QStringLiteral("BR6-1234"));
        EXPECT_EQ(WindowRecords(kSlot).InstModel, QStringLiteral("Brillon-6"));
        break;
    }
    case During::Storing: {
        ASSERT_TRUE(connect()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(WindowRecords(kSlot).Cal);
        CalibrationDataClass cal = *WindowRecords(kSlot).Cal;
        cal.CalTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
        sim->clearLog();
        closeWhen([&] { return sim->received().find("ccl,2,") != std::string::npos; });
        EXPECT_FALSE(SendToBR(kSlot, cal));
        EXPECT_FALSE(clock.pending());
        EXPECT_EQ(ui.errors().constLast(), kStoreStopped);
        // The store ended; the connection it ran on is still there.
        EXPECT_TRUE(LinkFor(kSlot).portOpen());
        EXPECT_NE(WindowRecords(kSlot).Connected, 0);
        break;
    }
    case During::Downloading: {
        ASSERT_TRUE(connect()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        openCastMemory();
        memory->setRowSelected(0, true);
        memory->setFileName(base());
        memory->transferClicked();
        ASSERT_TRUE(waitFor([&] { return WindowRecords(kSlot).RecordsReceived >= 20; }, 20000));
        const qint64 receivedAtClose = WindowRecords(kSlot).RecordsReceived;
        stayed = closeWindow();
        ASSERT_TRUE(waitFor([&] { return memory->operation() == CastMemory::Operation::None; }, 20000));
        EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Cancelled"));
        // Every byte the instrument sent for the cast, up to its confirmation of the stop, is
        // in the raw file: nothing that had arrived was dropped.
        ASSERT_TRUE(waitFor([&] { return !sentForCast("Stopped\r\n").isEmpty(); }, 5000));
        const QByteArray body = rawBody(base() + QStringLiteral("1.raw"));
        EXPECT_TRUE(body == sentForCast("Stopped\r\n")) << body.right(80).toStdString();
        EXPECT_GE(dataLineCount(base() + QStringLiteral("1.dat")), receivedAtClose);
        EXPECT_EQ(WindowRecords(kSlot).Downloading, 0);
        break;
    }
    case During::SleepWait: {
        ASSERT_TRUE(connect()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        ui.queueAnswer(1); // put it to sleep
        ui.queueAnswer(1); // should it not confirm in time: disconnect anyway
        closeWhen([&] { return owner->running() == LineOperation::SleepWait; });
        sim->clearLog();
        manager.window(kSlot)->disconnectCommand();
        EXPECT_FALSE(clock.pending());
        // The sleep command went out whole before the wait gave way; the port is closed.
        EXPECT_TRUE(waitFor([&] { return sim->received().find("SLEEP\r") != std::string::npos; }, 2000));
        EXPECT_FALSE(LinkFor(kSlot).portOpen());
        break;
    }
    }

    // The close asked the exchange to stop and the window stayed, with nothing asked.
    EXPECT_TRUE(stayed);
    EXPECT_EQ(programEnds, 0);
    EXPECT_FALSE(owner->busy()) << "the exchange has wound down";

    // Closed again, it goes.
    ui.clear();
    if (LinkFor(kSlot).portOpen())
        ui.queueAnswer(0); // a window still connected: no sleep
    EXPECT_FALSE(closeWindow());
    EXPECT_EQ(programEnds, 1);
    memory.reset();
    const WindowRecord& rec = WindowRecords(kSlot);
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_FALSE(LinkFor(kSlot).portOpen());
    EXPECT_FALSE(static_cast<bool>(LinkFor(kSlot).rawSink));
    EXPECT_TRUE(LinkFor(kSlot).fReportErrors);
    EXPECT_FALSE(LinkFor(kSlot).owner().busy());

    // A new window in the same slot connects (an instrument put to sleep wakes on the first
    // attempt and answers the second) and downloads the cast whole.
    ui.clear();
    ASSERT_EQ(openWindow(), kSlot);
    bool connected = connect();
    if (!connected && m.during == During::SleepWait)
        connected = connect();
    ASSERT_TRUE(connected) << ui.errors().join(QLatin1Char('\n')).toStdString();
    openCastMemory();
    memory->setRowSelected(0, true);
    memory->setFileName(base() + QStringLiteral("again"));
    memory->transferClicked();
    ASSERT_TRUE(waitFor([&] { return memory->operation() == CastMemory::Operation::None; }, 60000));
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    const QByteArray whole = sentForCast("End of cast 1\r\n");
    ASSERT_FALSE(whole.isEmpty());
    EXPECT_TRUE(rawBody(base() + QStringLiteral("again1.raw")) == whole);
    EXPECT_EQ(dataLineCount(base() + QStringLiteral("again1.dat")), kCastRecords);
}

INSTANTIATE_TEST_SUITE_P(EveryLongExchange, ClosingDuringAnExchange,
                         ::testing::Values(Moment{"Connecting", During::Connecting}, Moment{"Storing", During::Storing},
                                           Moment{"Downloading", During::Downloading},
                                           Moment{"SleepWait", During::SleepWait}),
                         [](const ::testing::TestParamInfo<Moment>& i) { return std::string(i.param.name); });

} // namespace line_owner_e2e_test
