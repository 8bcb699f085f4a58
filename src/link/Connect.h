#pragma once
// Finding, identifying and connecting an instrument, and reading its calibration: the services
// the connect dialog and start-up drive. They hold no window of their own: the dialog's choices
// come in as ConnectChoices, what the dialog shows goes out through a ConnectView, what the data
// window must do (menus, graph, calibration selection) through its ConnectHooks, and questions
// and messages through the interaction interface. Every wait yields to the message loop through
// qm::waitUntil, is bounded, and gives up as soon as the window's ConnectStatus says Stop.
#include "foundation/Wait.h"
#include "link/WindowRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace qm {

// The search tries these rates on every port, in this order; 115200 is never tried.
inline constexpr int kSearchRates[] = {19200, 9600, 38400, 57600, 4800};

// Time limits (milliseconds).
inline constexpr qint64 kProbeFirstWaitMs = 1000;   // always waited in full
inline constexpr qint64 kProbeReplyWaitMs = 3000;   // from the query (or the second query)
inline constexpr qint64 kFirmwareWaitMs = 3000;
inline constexpr qint64 kShutterPauseMs = 1000;
inline constexpr qint64 kShutterWaitMs = 30000;     // a shutter that never reports is given up
inline constexpr qint64 kGcfWaitMs = 5000;
inline constexpr qint64 kChannelWaitMs = 5000;      // CCL and CCF of one channel together
inline constexpr qint64 kImageWaitMs = 10000;
inline constexpr qint64 kCalTextWaitMs = 10000;

// What the operator chose in the connect dialog.
struct ConnectChoices {
    bool search = false;                // search every listed port and rate
    int port = 0;                       // port number 1-31 for a single probe
    int baud = 0;                       // rate for a single probe
    bool loadCalFromInstrument = true;  // "Load Calibration From Instrument"
    // The ports a search tries, in order (the dialog's port list). Empty: every port 1-31 that
    // exists, ascending.
    QList<int> searchPorts;
};

// What the connect dialog shows while a connection runs. A connection started without the
// dialog (start-up) uses this do-nothing view.
class ConnectView {
public:
    virtual ~ConnectView();
    virtual void setStatus(const QString& text);          // the status line
    virtual void setBaudText(const QString& text);
    virtual void setPortText(const QString& text);
    virtual void setInstrumentText(const QString& text);
    virtual void setBusy(bool busy);                      // the busy pointer
    virtual void updateStatus();                          // refresh from the window record
    virtual void enableChoices();                         // rate, port and type boxes usable again
    virtual void clearLoadCalChoice();                    // untick "Load Calibration From Instrument"
    virtual bool isVisible() const;
    virtual void focusConnect();
    virtual void close();                                 // a successful connection closes the dialog
};

// What connecting needs of the data window of a slot beyond its LinkHooks. The window registers
// one with setConnectHooks, which keeps it on the slot's link; a slot without one gets this
// do-nothing default.
class ConnectHooks {
public:
    virtual ~ConnectHooks();
    // The window's status box and the first status-bar panel of the window and its terminal.
    virtual void showSearchStatus(int slot, const QString& text);
    // The menu items that need a calibration: view, compare and save.
    virtual void setCalibrationItemsEnabled(int slot, bool enabled);
    virtual void updateCalSourceBox(int slot);
    virtual void configureGraphWindow(int slot);
    // The window's calibration selection; false when the operator cancelled it.
    virtual bool selectCalibration(int slot);
    // The instrument-status window's device, serial, status and firmware boxes.
    virtual void showInstrumentStatus(int slot, const QString& device, const QString& serial,
                                      const QString& status, const QString& firmware);
};

void setConnectHooks(int slot, ConnectHooks* hooks); // not owned; nullptr restores the default
ConnectHooks& connectHooks(int slot);

// The numbered ports (1-31) that exist or are held open, ascending, as the dialog lists them:
// the system's devices and those the "Ports" section maps.
QList<int> ListExistingPorts();

// Probes one port at one rate: true when an instrument identified itself there.
// errorText receives the port's description of the error when it could not be opened.
bool AutoDetectOnPort(int slot, int port, int baud, QString& errorText, ConnectView& view);
// Probes the ports and rates in order; true when one identified, its port and rate then in the
// window record.
bool ScanPorts(int slot, const ConnectChoices& choices, ConnectView& view);

// The whole connection: identification (probe or search), then ConnectToInstrument, the retry
// question and the messages. True when the window ends connected with a calibration (the dialog
// closes); otherwise the outcome is in the record (Connected, ConnectStatus). The older-firmware
// refusal clears choices.loadCalFromInstrument.
bool DoConnect(int slot, ConnectChoices& choices, ConnectView& view);
bool DoConnect(int slot, ConnectChoices& choices);

// After a successful identification: stop the instrument, wait for its shutter and queued text,
// then check the loaded calibration or read the instrument's own.
void ConnectToInstrument(int slot, ConnectChoices& choices, ConnectView& view);

// Reading the calibration stored in the instrument, by family. True when it arrived.
bool LoadCalFromBRInstrument(int slot, ConnectView& view);
bool LoadCalFromRaptorInstrument(int slot, ConnectView& view);
bool LoadCalFromMultiChannelInstrument(int slot, ConnectView& view);

// The temporary calibration file of a connected window: one per running copy and per window,
// so two windows (or two copies) connecting at once never write over each other's.
QString TempCalFileName(int slot);

// Removes from the temporary folders what a copy killed while it wrote a window's calibration
// file or image left beside the name (TempCalFileName, DumpImageFile and ImageToSendFile, of any
// copy and window: see RemoveCutOwnerOnlyWrites). Start-up calls it only when no other copy
// runs, since a running copy may be writing one. Returns how many were removed.
int RemoveCutCalibrationWrites();

// Yields until the window's outgoing text is empty and its port has nothing left to send.
// Bounded: by timeoutMs when given (>= 0), else by what the paced output of the waiting text
// needs plus a margin. Cancelled when cancelled() says so, or at once when the port is closed
// while text still waits (it would never leave).
WaitOutcome WaitForOutput(int slot, qint64 timeoutMs = -1, const std::function<bool()>& cancelled = {});

// The date and time the calibration-age check compares with (the local clock by default);
// tests install their own, an empty function restores the clock.
void SetConnectDateClock(std::function<QDateTime()> now);

} // namespace qm
