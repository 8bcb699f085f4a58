#include "link/Ports.h"

#include "foundation/Conversions.h"
#include "foundation/Settings.h"
#include "link/Terminal.h"
#include "link/WindowLink.h"
#include "link/Xmodem.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <sys/stat.h>

#include <map>

namespace qm {

namespace {

const QString kPortsSection = QStringLiteral("Ports");

std::function<QStringList()>& deviceLister()
{
    static std::function<QStringList()> lister;
    return lister;
}

QStringList systemDevices()
{
    QStringList devices;
    if (deviceLister()) {
        devices = deviceLister()();
    } else {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            devices << info.systemLocation();
    }
    for (const QString& extra : ExtraPortDevices())
        if (!devices.contains(extra))
            devices << extra;
    return devices;
}

bool validPort(int port) { return port >= 1 && port <= kMaxPortNumber; }

// "/dev//ttyUSB0/" and "/dev/ttyUSB0" name one device; a hand-edited setting may hold either.
QString cleanDevicePath(const QString& path)
{
    const QString t = path.trimmed();
    return t.isEmpty() ? t : QDir::cleanPath(t);
}

// Both paths reach the same device, one of them perhaps through a link (a simulator's
// /tmp/quillmark-sim and its /dev/pts/N).
bool sameDevice(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// A character device, following links: serial lines are, files and folders are not.
bool isCharacterDevice(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

QString notAPort(const QString& text)
{
    return Quoted(text)
        + QStringLiteral(" is no serial port. Choose a port from the list, or type \"Com\" and its number "
                         "(Com 3), the number alone, or the path of a serial device (/dev/ttyUSB0).");
}

QString outOfRange(const QString& text)
{
    return Quoted(text) + QStringLiteral(" is no serial port: the ports are numbered 1 to ")
        + QString::number(kMaxPortNumber) + QLatin1Char('.');
}

// A port number written in a text: 1-31, else a refusal.
PortText numbered(const QString& text, const QString& digits)
{
    PortText r;
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (ok && validPort(n))
        r.number = n;
    else
        r.refusal = outOfRange(text);
    return r;
}

// The stored mapping, number -> device path, in one pass over the settings.
std::map<int, QString> storedMapping()
{
    std::map<int, QString> mapping;
    auto s = openSettings();
    s->beginGroup(kPortsSection);
    for (int n = 1; n <= kMaxPortNumber; ++n) {
        const QString device = cleanDevicePath(s->value(QString::number(n)).toString());
        if (!device.isEmpty())
            mapping[n] = device;
    }
    s->endGroup();
    return mapping;
}

// The number of a device: the entry written as the path is, else one that reaches the same
// device (a simulator's link and the /dev/pts/N it points to are one port, under the path the
// mapping first took). The mapping keeps its paths as written, so the settings stay readable.
int numberOf(const std::map<int, QString>& mapping, const QString& device)
{
    for (const auto& [n, d] : mapping)
        if (d == device)
            return n;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        return 0;
    for (const auto& [n, d] : mapping)
        if (QFileInfo(d).canonicalFilePath() == canonical)
            return n;
    return 0;
}

// Gives the device the lowest free number, stores it and returns it; 0 when none is free.
int assign(std::map<int, QString>& mapping, const QString& device)
{
    for (int n = 1; n <= kMaxPortNumber; ++n) {
        if (mapping.count(n) == 0) {
            mapping[n] = device;
            SaveSetting(kPortsSection, QString::number(n), device);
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

int PortNumberFromText(const QString& text)
{
    const double v = Val(TextFromFirstNumber(text));
    return v >= 1 && v <= 32767 ? static_cast<int>(v) : 0;
}

PortText ReadPortText(const QString& text)
{
    const QString t = text.trimmed();
    PortText r;
    if (t.isEmpty()) {
        r.empty = true;
        return r;
    }
    // "Com 3", "COM3", and the list's own "Com 3 (ttyUSB0)": the number decides.
    static const QRegularExpression comText(QStringLiteral("^com\\s*(\\d+)\\s*(\\(.*\\))?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bareNumber(QStringLiteral("^\\d+$"));
    if (const QRegularExpressionMatch m = comText.match(t); m.hasMatch())
        return numbered(t, m.captured(1));
    if (bareNumber.match(t).hasMatch())
        return numbered(t, t);

    // A device path; a name without a folder ("ttyUSB0", "pts/3", as the list shows devices) is
    // one under /dev.
    const bool absolute = t.startsWith(QLatin1Char('/'));
    const QString path = cleanDevicePath(absolute ? t : QStringLiteral("/dev/") + t);
    const std::map<int, QString> mapping = storedMapping();
    if (const int known = numberOf(mapping, path)) {
        r.number = known;
        r.device = path;
        return r;
    }
    if (systemDevices().contains(path) || isCharacterDevice(path)) {
        r.device = path;
        return r;
    }
    if (!absolute)
        r.refusal = notAPort(t);
    else if (!QFileInfo::exists(path))
        r.refusal = Quoted(t) + QStringLiteral(" is no serial port: there is no such device.");
    else
        r.refusal = Quoted(t) + QStringLiteral(" is no serial port: it is not a device.");
    return r;
}

int TakePortText(const QString& text, QString& refusal)
{
    const PortText r = ReadPortText(text);
    refusal = r.refusal;
    if (r.number > 0 || !r.refusal.isEmpty() || r.empty)
        return r.number;
    const int n = AddPortDevice(r.device);
    if (n == 0)
        refusal = Quoted(text.trimmed()) + QStringLiteral(" gets no port number: all ") + QString::number(kMaxPortNumber)
            + QStringLiteral(" stand for other devices. Remove a device that is no longer used from the section "
                             "\"Ports\" of the settings while the program is closed.");
    return n;
}

QStringList ExtraPortDevices()
{
    QStringList devices;
    const QStringList named =
        qEnvironmentVariable("QUILLMARK_EXTRA_PORTS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : named) {
        const QString path = cleanDevicePath(entry);
        // A simulator that has not started yet, or has ended, leaves no number behind.
        if (!path.isEmpty() && QFileInfo::exists(path) && !devices.contains(path))
            devices << path;
    }
    return devices;
}

int WindowHoldingDevice(const QString& device, int exceptSlot)
{
    if (device.isEmpty())
        return -1;
    for (int slot = 0; slot < kRecordSlots; ++slot) {
        if (slot == exceptSlot)
            continue;
        const QString held = OpenPortDevice(slot);
        if (!held.isEmpty() && sameDevice(held, device))
            return slot;
    }
    return -1;
}

QString HeldByWindowText(int slot)
{
    const QString caption = CaptionBeforeProgramName(dataWindowServices().windowCaption(slot)).trimmed();
    if (!caption.isEmpty())
        return QStringLiteral("It is in use by the data window ") + Quoted(caption);
    return QStringLiteral("It is in use by data window ") + QString::number(slot + 1);
}

QString PortDevice(int port)
{
    if (!validPort(port))
        return {};
    const QString stored = cleanDevicePath(GetSetting(kPortsSection, QString::number(port)));
    if (!stored.isEmpty())
        return stored;
    const std::map<int, QString> mapping = mappingWithNewDevices(systemDevices());
    const auto it = mapping.find(port);
    return it == mapping.end() ? QString() : it->second;
}

int AddPortDevice(const QString& device)
{
    const QString path = cleanDevicePath(device);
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
    const QString device = validPort(port) ? cleanDevicePath(GetSetting(kPortsSection, QString::number(port))) : QString();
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
    return LinkFor(slot).portDevice;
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
    link.forgetPendingInput();
    // An image receive the old link left half-way would take the new instrument's lines for
    // block bytes.
    ResetDumpTransfer(slot);
    link.portDevice.clear();

    const QString device = PortDevice(port);
    if (device.isEmpty()) {
        errorText = PortName(port) + QStringLiteral(" stands for no serial device on this computer");
        return kPortErrorNoSuchPort;
    }
    // The system would only say that the device's lock is taken; the operator needs to know
    // which of the windows has it.
    if (const int holder = WindowHoldingDevice(device, slot); holder >= 0) {
        errorText = HeldByWindowText(holder);
        return kPortErrorAlreadyOpen;
    }
    if (!serial.open(device, baud)) {
        errorText = serial.errorString();
        if (errorText.isEmpty())
            errorText = QStringLiteral("The port could not be opened");
        return errorNumber(serial.error());
    }
    // Anything that arrived before this moment belongs to no command of ours.
    serial.clearInput();
    // Losses are told per connection: what an earlier one lost is not this one's to tell.
    link.dataQueue.resetDropped();
    link.terminalQueue.resetDropped();
    serial.resetDroppedInput();
    link.portDevice = device;
    return 0;
}

void ClosePort(int slot)
{
    WindowLink& link = LinkFor(slot);
    if (link.portOpen())
        link.port().close();
    link.portDevice.clear();
    link.clearOutput();
    link.forgetPendingInput();
    ResetWindowRecord(link.record(), RecordReset::PortClosed);
    link.hooks().updateInstrumentMenu(slot);
}

bool PortExists(int port)
{
    const QString device = validPort(port) ? PortDevice(port) : QString();
    if (device.isEmpty())
        return false;
    // One of our windows holds it: present, and probing it would disturb that link.
    if (WindowHoldingDevice(device) >= 0)
        return true;
    std::unique_ptr<SerialPort> probe = serialPortFactory().create();
    const bool opened = probe->open(device, 9600);
    const bool present = opened || probe->error() == PortError::Busy;
    probe->close();
    return present;
}

} // namespace qm
