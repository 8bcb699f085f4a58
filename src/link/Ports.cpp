#include "link/Ports.h"

#include "foundation/Conversions.h"
#include "foundation/Settings.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "link/Xmodem.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <array>
#include <map>

namespace qm {

namespace {

const QString kSection = QStringLiteral("Ports");

std::function<QStringList()>& deviceLister()
{
    static std::function<QStringList()> lister;
    return lister;
}

QStringList systemDevices()
{
    if (deviceLister())
        return deviceLister()();
    QStringList devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    return devices;
}

// The device each window's port was opened on; only meaningful while that port is open.
std::array<QString, kRecordSlots>& openDevices()
{
    static std::array<QString, kRecordSlots> devices;
    return devices;
}

bool validPort(int port) { return port >= 1 && port <= kMaxPortNumber; }

// The stored mapping, number -> device path, in one pass over the settings.
std::map<int, QString> storedMapping()
{
    std::map<int, QString> mapping;
    auto s = openSettings();
    s->beginGroup(kSection);
    for (int n = 1; n <= kMaxPortNumber; ++n) {
        const QString device = s->value(QString::number(n)).toString().trimmed();
        if (!device.isEmpty())
            mapping[n] = device;
    }
    s->endGroup();
    return mapping;
}

int numberOf(const std::map<int, QString>& mapping, const QString& device)
{
    for (const auto& [n, d] : mapping)
        if (d == device)
            return n;
    return 0;
}

// Gives the device the lowest free number, stores it and returns it; 0 when none is free.
int assign(std::map<int, QString>& mapping, const QString& device)
{
    for (int n = 1; n <= kMaxPortNumber; ++n) {
        if (mapping.count(n) == 0) {
            mapping[n] = device;
            SaveSetting(kSection, QString::number(n), device);
            return n;
        }
    }
    return 0;
}

// Numbers for every system device seen for the first time.
std::map<int, QString> mappingWithNewDevices(const QStringList& devices)
{
    std::map<int, QString> mapping = storedMapping();
    for (const QString& device : devices)
        if (!device.isEmpty() && numberOf(mapping, device) == 0)
            assign(mapping, device);
    return mapping;
}

QString shortDeviceName(const QString& device)
{
    static const QString dev = QStringLiteral("/dev/");
    return device.startsWith(dev) ? device.mid(dev.size()) : device;
}

bool devicePresent(const QString& device, const QStringList& listed)
{
    return listed.contains(device) || QFileInfo::exists(device);
}

int errorNumber(PortError e)
{
    switch (e) {
    case PortError::NotFound: return kPortErrorNoSuchPort;
    case PortError::Busy: return kPortErrorAlreadyOpen;
    default: return kPortErrorOpenFailed;
    }
}

} // namespace

QString PortSettingsText(int baud) { return QString::number(baud) + QStringLiteral(",N,8,1"); }

QString PortName(int port) { return QStringLiteral("Com ") + QString::number(port); }

int PortNumberFromText(const QString& text)
{
    const double v = Val(TextFromFirstNumber(text));
    return v >= 1 && v <= 32767 ? static_cast<int>(v) : 0;
}

QString PortDevice(int port)
{
    if (!validPort(port))
        return {};
    const QString stored = GetSetting(kSection, QString::number(port)).trimmed();
    if (!stored.isEmpty())
        return stored;
    const std::map<int, QString> mapping = mappingWithNewDevices(systemDevices());
    const auto it = mapping.find(port);
    return it == mapping.end() ? QString() : it->second;
}

int AddPortDevice(const QString& device)
{
    const QString path = device.trimmed();
    if (path.isEmpty())
        return 0;
    std::map<int, QString> mapping = storedMapping();
    const int known = numberOf(mapping, path);
    return known ? known : assign(mapping, path);
}

QList<PortInfo> ListPorts()
{
    const QStringList listed = systemDevices();
    QList<PortInfo> ports;
    for (const auto& [n, device] : mappingWithNewDevices(listed))
        ports.append({n, device, devicePresent(device, listed)});
    return ports;
}

QString PortDisplayName(int port)
{
    const QString device = validPort(port) ? GetSetting(kSection, QString::number(port)).trimmed() : QString();
    if (device.isEmpty())
        return PortName(port);
    QString text = PortName(port) + QStringLiteral(" (") + shortDeviceName(device);
    if (!devicePresent(device, systemDevices()))
        text += QStringLiteral(", absent");
    return text + QLatin1Char(')');
}

void SetSerialDeviceLister(std::function<QStringList()> lister) { deviceLister() = std::move(lister); }

QString OpenPortDevice(int slot)
{
    if (slot < 0 || slot >= kRecordSlots || !LinkFor(slot).portOpen())
        return {};
    return openDevices()[static_cast<size_t>(slot)];
}

int OpenPort(int slot, int port, int baud, QString& errorText)
{
    WindowLink& link = LinkFor(slot);
    SerialPort& serial = link.port();
    if (serial.isOpen())
        serial.close();
    // Whatever was meant for the previous instrument, or received from it, must not reach the
    // next one.
    link.clearOutput();
    ForgetPendingInput(slot);
    // An image receive the old link left half-way would take the new instrument's lines for
    // block bytes.
    ResetDumpTransfer(slot);
    openDevices()[static_cast<size_t>(slot)].clear();

    const QString device = PortDevice(port);
    if (device.isEmpty()) {
        errorText = PortName(port) + QStringLiteral(" stands for no serial device on this computer");
        return kPortErrorNoSuchPort;
    }
    if (!serial.open(device, baud)) {
        errorText = serial.errorString();
        if (errorText.isEmpty())
            errorText = QStringLiteral("The port could not be opened");
        return errorNumber(serial.error());
    }
    // Anything that arrived before this moment belongs to no command of ours.
    serial.clearInput();
    openDevices()[static_cast<size_t>(slot)] = device;
    return 0;
}

void ClosePort(int slot)
{
    WindowLink& link = LinkFor(slot);
    if (link.portOpen())
        link.port().close();
    openDevices()[static_cast<size_t>(slot)].clear();
    link.clearOutput();
    ForgetPendingInput(slot);
    ResetWindowRecord(link.record(), RecordReset::PortClosed);
    link.hooks().updateInstrumentMenu(slot);
}

bool PortExists(int port)
{
    const QString device = validPort(port) ? PortDevice(port) : QString();
    if (device.isEmpty())
        return false;
    // One of our windows holds it: present, and probing it would disturb that link.
    for (int slot = 0; slot < kRecordSlots; ++slot)
        if (!openDevices()[static_cast<size_t>(slot)].isEmpty() && OpenPortDevice(slot) == device)
            return true;
    std::unique_ptr<SerialPort> probe = serialPortFactory().create();
    const bool opened = probe->open(device, 9600);
    const bool present = opened || probe->error() == PortError::Busy;
    probe->close();
    return present;
}

} // namespace qm
