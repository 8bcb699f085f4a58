#pragma once
// A window's link on an in-memory port for the tick and port tests: the window slots used are
// reset before and after, the settings live in a temporary folder, the day clock is the tick
// counter (so a time stamped by the link tells the tick it happened on), and the window hooks
// record what the link asked of the window.
#include "TempSettings.h"
#include "link/FakeSerialPort.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qm::test {

class RecordingHooks : public LinkHooks {
public:
    void updateWindowState(int slot, bool) override { stateRefreshes.push_back(slot); }
    void updateInstrumentMenu(int slot) override { menuRefreshes.push_back(slot); }
    void instrumentError(int slot, const QString& text) override
    {
        errors << text;
        errorSlots.push_back(slot);
        if (onInstrumentError)
            onInstrumentError(slot);
    }
    bool terminalIsActive(int) override { return terminalActive; }
    bool instrumentErrorVisible() override { return errorWindowVisible; }
    void portLost(int slot, const QString& message) override
    {
        lost << message;
        lostSlots.push_back(slot);
    }
    void beep() override { ++beeps; }
    void updateLiveDisplay(int slot) override { liveDisplays.push_back(slot); }
    void processDataLines(int slot) override { dataLineCalls.push_back(slot); }

    bool terminalActive = false;
    bool errorWindowVisible = false;
    std::function<void(int)> onInstrumentError;
    QStringList errors;
    std::vector<int> errorSlots;
    QStringList lost;
    std::vector<int> lostSlots;
    int beeps = 0;
    std::vector<int> stateRefreshes, menuRefreshes, liveDisplays, dataLineCalls;
};

// Two numbered fake devices: "Com 1" is /dev/fakeA, "Com 2" is /dev/fakeB.
class TickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        SetSerialDeviceLister([] { return QStringList{QStringLiteral("/dev/fakeA"), QStringLiteral("/dev/fakeB")}; });
        SetLinkClock([this] { return static_cast<double>(factory.tick); });
    }

    void TearDown() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        SetLinkClock({});
        SetSerialDeviceLister({});
    }

    // Opens "Com port" for the window with the recording hooks, as connecting would.
    FakeSerialPort& openWindow(int slot, int port = 1, int baud = 19200, int instType = 7)
    {
        LinkFor(slot).setHooks(&hooks);
        QString error;
        EXPECT_EQ(OpenPort(slot, port, baud, error), 0) << error.toStdString();
        WindowRecord& rec = WindowRecords(slot);
        rec.PortNumber = static_cast<int16_t>(port);
        rec.BaudRate = baud;
        rec.Connected = -1;
        rec.InstType = instType;
        rec.State = 4;
        return fake(slot);
    }

    FakeSerialPort& fake(int slot) { return static_cast<FakeSerialPort&>(LinkFor(slot).port()); }

    // One tick; the fake's tick counter (and so the link's clock) moves first.
    bool tick(int slot = 0)
    {
        ++factory.tick;
        return ProcessSerialInputTick(slot);
    }

    QStringList terminalLines(int slot = 0)
    {
        QStringList lines;
        StringQueue& q = LinkFor(slot).terminalQueue;
        while (q.size() > 0)
            lines << q.GetNext();
        return lines;
    }

    TempSettings settings;
    FakeSerialPortFactory factory;
    RecordingHooks hooks;
};

} // namespace qm::test
