// The link's windows: the connect dialog, the baud-rate dialog, and the terminal with its live
// readout. They run on in-memory ports and settings of their own, so a shot never touches the
// operator's settings or serial devices; the terminal is filled by the link's own tick.
#include "Screenshots.h"

#include "foundation/Settings.h"
#include "link/FakeSerialPort.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "link/gui/BaudRateForm.h"
#include "link/gui/ConnectForm.h"
#include "link/gui/LinkWindows.h"
#include "link/gui/TermulatorForm.h"

#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// In-memory serial devices and a settings folder of the shots' own, for the whole run.
void prepareLink()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static QTemporaryDir settings;
    qm::SetSettingsFolder(settings.path());
    static qm::FakeSerialPortFactory factory;
    qm::SetSerialDeviceLister([] {
        return QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyACM0")};
    });
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), QStringLiteral("/dev/ttyS1"));
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("3"), QStringLiteral("/dev/ttyUSB0"));
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("4"), QStringLiteral("/dev/ttyACM0"));
    qm::SaveSetting(QStringLiteral("Connection"), QStringLiteral("Port"), QStringLiteral("Com 3"));
    qm::SaveSetting(QStringLiteral("Connection"), QStringLiteral("Baud"), QStringLiteral("19200"));
}

// A Brillon-6 "*D" record with the counts of one channel after another.
QByteArray sensorRecord(int second, int base)
{
    char body[80];
    std::snprintf(body, sizeof body, "*D%08X%04X%04X%04X%04X%04X%04X%04X%04X%s%04X%02X%02X", 0x65A0B000 + second,
                  base + 11, base + 230, base + 415, base + 96, base + 1210, base + 733, 0, 0, "33333300", 0x0320,
                  0x96, 0x0A);
    // The checksum: the low byte of the sum of the characters after the "*".
    unsigned sum = 0;
    for (const char* c = body + 1; *c; ++c)
        sum += static_cast<unsigned char>(*c);
    char check[3];
    std::snprintf(check, sizeof check, "%02X", sum & 0xFFu);
    return QByteArray(body) + check;
}

qm::TermulatorForm* terminalWithData(qm::LiveDisplayOption option)
{
    prepareLink();
    constexpr int slot = 0;
    qm::ResetLink(slot);
    qm::InstallLinkWindowHooks(slot);
    QString error;
    qm::OpenPort(slot, 3, 19200, error);
    qm::WindowRecord& rec = qm::WindowRecords(slot);
    rec.PortNumber = 3;
    rec.BaudRate = 19200;
    rec.Connected = -1;
    rec.InstType = qm::TypeBrillon6;
    rec.InstModel = QStringLiteral("Brillon-6");
    rec.State = 3;
    // Channel values as a calibration would leave them, for the calibrated rows.
    for (size_t ch = 0; ch < 6; ++ch) {
        rec.LastSample.ChannelValid[ch] = qm::kTrue;
        rec.LastSample.bbUncorr[ch] = 0.0012 + 0.00031 * static_cast<double>(ch);
        rec.LastSample.bb[ch] = 0.0014 + 0.00035 * static_cast<double>(ch);
    }
    rec.LastSample.Depth = 12.347f;
    rec.LastSample.Temperature = 14.2f;
    rec.LastSample.Voltage = 11.8f;

    qm::DestroyTerminal(slot);
    qm::TermulatorForm& t = qm::TerminalFor(slot);
    t.setWindowTitle(QStringLiteral("Untitled (Com 3) Terminal - Quillmark"));
    t.setDisplayOption(option);
    t.updateInstrumentMenu();

    auto& port = static_cast<qm::FakeSerialPort&>(qm::LinkFor(slot).port());
    for (int i = 0; i < 8; ++i) {
        port.feed(sensorRecord(i, 3000 + 37 * i) + "\r\n");
        rec.LastDataTime = qm::LinkNow();
        qm::ProcessSerialInputTick(slot);
    }
    // A typed command and its answer, after the records (a data line clears the reply).
    rec.PendingCommand = QStringLiteral("ver");
    port.feed("ver\r\nFirmware version 1.82\r\nBrillon-6 BR6-0421\r\n");
    qm::ProcessSerialInputTick(slot);
    t.setStatusPanel(1, QStringLiteral("Sampling"));
    t.setStatusPanel(2, QStringLiteral("Brillon-6"));
    t.showStartButton(false);
    t.resize(t.sizeHint().expandedTo(QSize(760, 520)));
    return &t;
}

qmshots::Register connectDialog("connect-dialog", [] {
    prepareLink();
    auto* f = new qm::ConnectForm(0);
    f->load();
    return f;
});

qmshots::Register baudDialog("baud-rate-dialog", [] {
    prepareLink();
    qm::ResetLink(1);
    qm::WindowRecords(1).InstType = qm::TypeBrillon6;
    qm::WindowRecords(1).BaudRate = 19200;
    return new qm::BaudRateForm(1);
});

// The shot program deletes the window after its picture; the slot's terminal is made anew for
// the next shot.
qmshots::Register terminal("terminal", [] { return terminalWithData(qm::LiveDisplayOption::RawHex); });

qmshots::Register liveReadout("live-readout", [] { return terminalWithData(qm::LiveDisplayOption::RawDecimal); });

qmshots::Register liveCalibrated("live-readout-calibrated",
                                 [] { return terminalWithData(qm::LiveDisplayOption::Calibrated); });

} // namespace
