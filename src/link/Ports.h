#pragma once
// Serial ports of the data windows: opening, closing and probing them, and the port numbers
// the operator sees ("Com 3").
//
// Port numbers 1-31 stand for this machine's serial devices. The mapping lives in the settings
// section "Ports", one key per number holding the device path ("3" = "/dev/ttyUSB0"). A device
// keeps its number across restarts, so a stored "Com 3" still means the same adapter; a device
// seen for the first time (listed by the system, or a path the operator adds such as a
// simulator's pseudo-terminal) gets the lowest free number. A number whose device is not there
// is shown as absent and never handed to another device.
//
// Devices the system does not list (a pseudo-terminal, a link to one) can be named in the
// environment variable QUILLMARK_EXTRA_PORTS, paths separated by ":"; the listing takes those that
// exist as if the system had listed them (`./run.sh --simulate` names its simulator's link there).
#include "link/WindowRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm {

inline constexpr int kMaxPortNumber = 31;

// Error numbers OpenPort returns; the callers only tell failure from success, except that a
// port already held by someone else counts as present.
inline constexpr int kPortErrorNoSuchPort = 8002;
inline constexpr int kPortErrorAlreadyOpen = 8005;
inline constexpr int kPortErrorOpenFailed = 8015;

// "<baud>,N,8,1": no parity, 8 data bits, 1 stop bit ("9600,N,8,1").
QString PortSettingsText(int baud);

// Opens the window's port at the rate: closes it first when open, forgets the text still waiting
// to go out, whatever had been received and any image transfer under way, then opens the device at "<baud>,N,8,1". 0 on
// success; otherwise an error number above, with the system's description in errorText. The
// window record's PortNumber and BaudRate are the caller's to set.
int OpenPort(int slot, int port, int baud, QString& errorText);

// Closes the window's port (when open) and records that nothing is connected: PortNumber 0,
// Connected False, State "No Connection". The outgoing text is dropped with the port.
void ClosePort(int slot);

// The device the window's port is open on; empty when it is closed.
QString OpenPortDevice(int slot);

// Whether the port can be opened, without disturbing any window's link. A port that a window
// of this program or another program holds open counts as present.
bool PortExists(int port);

// PortName ("Com 3") is declared with the window record, which holds the port number it names.
// "Com 3 (ttyUSB0)"; "Com 3 (ttyUSB0, absent)" when the device is not there; "Com 3" when the
// number stands for no device.
QString PortDisplayName(int port);
// The number in a stored port text: the value from its first digit on ("Com 3 (ttyUSB0)" gives
// 3); 0 when there is none. Only for texts that are "Com N"; what the operator types is read by
// ReadPortText.
int PortNumberFromText(const QString& text);

// What a port text the operator typed or chose names.
struct PortText {
    int number = 0;   // the port, 1-31; 0 when the text names a device without a number yet, or nothing
    QString device;   // the device path, when the text is one
    QString refusal;  // why the text names no serial port, a whole message; empty when it names one
    bool empty = false; // the text is blank: no choice at all
};
// Reads "Com 3" (any case, the blank optional, the device shown after it or not), a bare number,
// or the path of a serial device ("/dev/ttyUSB0", "/dev/pts/3", a link to one; a name under /dev
// such as "ttyUSB0" also does). A path the "Ports" section maps gives its number; a device
// listed by the system or a character device on disk that has no number yet is named by its
// path. A text that is none of these, a number outside 1-31, a path that is missing or is no
// device, is refused with a message that quotes it. Stores nothing.
PortText ReadPortText(const QString& text);
// The port a text names, as ReadPortText reads it, giving a device without a number the lowest
// free one (stored in "Ports"). 0 with the message in refusal when the text names no port or no
// number is free; 0 with an empty refusal when the text is blank.
int TakePortText(const QString& text, QString& refusal);

// The devices named in QUILLMARK_EXTRA_PORTS that exist, in their order.
QStringList ExtraPortDevices();

// The window (slot) other than exceptSlot whose port is open on the device, or a link to the same
// device; -1 when none.
int WindowHoldingDevice(const QString& device, int exceptSlot = -1);
// "It is in use by the data window "BR6-1234"": which of our windows holds a port, as the
// window's caption (or, without one, its number) shows it; no full stop.
QString HeldByWindowText(int slot);

// The device path a number stands for; empty when none. An unknown number first lets newly
// seen devices take their numbers.
QString PortDevice(int port);
// The number a device stands under, giving it the lowest free number when it has none (and
// storing that); 0 when the path is empty or all 31 numbers are taken.
int AddPortDevice(const QString& device);

struct PortInfo {
    int number = 0;
    QString device;
    bool present = false;
};

// Every numbered port, lowest number first, after giving numbers to the devices seen for the
// first time. A device is present when the system lists it or its path exists.
QList<PortInfo> ListPorts();

// The serial devices the system offers (QSerialPortInfo by default); tests install their own,
// an empty function restores the system's. The devices of QUILLMARK_EXTRA_PORTS are added to
// either.
void SetSerialDeviceLister(std::function<QStringList()> lister);

} // namespace qm
