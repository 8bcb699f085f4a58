#pragma once
// The live link of one data window, and with it everything the program keeps per window: the
// window record (identity, state, pending command, reply lines), its serial port and the device
// it was opened on, the text waiting to go out, the line queues the tick fills, the state of the
// serial-input tick, the reply-parsing state that belongs to one instrument, the hooks through
// which the link reaches the window above it, the recording's open files, and the window's
// terminal, cast-transfer and spectrum windows. Everything here is per window, so two windows on two
// instruments never see each other's lines.
#include "datafiles/RecordingFiles.h"
#include "foundation/StringQueue.h"
#include "link/LineOwner.h"
#include "link/SerialPort.h"
#include "link/WindowRecord.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace qm {

class ConnectHooks;    // link/Connect.h
class RecordingWindow; // link/LiveRecording.h

inline constexpr int kWindowSlots = 6;     // data-window slots 0-5
inline constexpr int kRecordSlots = 7;     // the record table has one spare slot, 6
inline constexpr int kTickMs = 50;         // the serial-input timer's interval

inline bool IsWindowSlot(int slot) { return slot >= 0 && slot < kWindowSlots; }

// What the link needs of the window above it. A window that has none of these (a test, the
// console) leaves the defaults, which do nothing and answer as a window without a display.
class LinkHooks {
public:
    virtual ~LinkHooks();
    // The connect dialog, modal; true when the window is connected afterwards.
    virtual bool showConnectDialog(int slot);
    // Opens the recording files before a start: 1 ready, -1 the operator cancelled.
    virtual int prepareWindowForStart(int slot);
    // Shows the window's state (status bar, menus, buttons).
    virtual void updateWindowState(int slot, bool force);
    virtual void updateInstrumentMenu(int slot);
    // An instrument error line, already "<serial>: <text>"; must not block the tick.
    virtual void instrumentError(int slot, const QString& text);
    // True while the operator works in this window's terminal.
    virtual bool terminalIsActive(int slot);
    // True while the instrument message window is shown.
    virtual bool instrumentErrorVisible();
    // Refreshes the terminal's live-values text; once per tick while the port is open.
    virtual void updateLiveDisplay(int slot);
    // The rest of the tick after the state display: the data lines queued for decoding are
    // taken off the window's data queue here (download recording, live processing and plots).
    virtual void processDataLines(int slot);
    // The port went away under the link (already closed); called once per loss. In a tick it
    // comes after processDataLines, so the lines read before the loss are taken first; what
    // is still queued then is the window's to take before it ends its recording.
    virtual void portLost(int slot, const QString& message);
    virtual void beep();
};

// The open files of a window's recording and what their saving needs; link/LiveRecording.h
// works them, the window link keeps them.
struct RecordingState {
    std::array<RecordingFile, 2> files; // 0 the raw file, 1 the processed file
    RecordingLock lock;
    RecordingNames names;
    QString rawKind;                   // the raw file's kind: "raw", or "rmu" for a Mu run
    qint64 lastSyncMs = 0;             // wait-clock milliseconds of the last sync
    RecordingWindow* window = nullptr; // the window that opened the recording (not owned)
    // What each file held after its header, and what the last Save copied of it and where:
    // together they tell whether the recording's data are all saved elsewhere.
    std::array<qint64, 2> headerSize{};
    std::array<qint64, 2> copiedSize{-1, -1};
    std::array<QString, 2> copiedTo;
};

class WindowLink {
public:
    explicit WindowLink(int slot);
    ~WindowLink();
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;

    int slot() const { return slot_; }
    WindowRecord& record() { return record_; }

    // The window's port; created from the installed factory when first asked for.
    SerialPort& port();
    bool portOpen() const;

    LinkHooks& hooks();
    void setHooks(LinkHooks* hooks); // not owned; nullptr restores the do-nothing hooks
    // The connection procedure's hooks (link/Connect.h, which gives the do-nothing default
    // while none is set); not owned.
    ConnectHooks* connectHooks() const { return connectHooks_; }
    void setConnectHooks(ConnectHooks* hooks) { connectHooks_ = hooks; }

    // The device the port was opened on (link/Ports.h); only meaningful while the port is open.
    QString portDevice;

    // Who uses the line now: every long exchange holds it, everything else asks it first.
    LineOwner& owner() { return owner_; }

    // The text waiting to be written to the port, drained by the tick a few bytes at a time.
    QByteArray OutgoingText;
    // Appends to the outgoing text (QueueOutput).
    void queueOutput(const QByteArray& text);
    // Replaces whatever is still waiting (the commands that discard queued text). A queued line
    // that is half written still goes out whole first.
    void replaceOutput(const QByteArray& text);
    // Writes bytes that go at once: straight to the port when no queued line is half written,
    // otherwise at the end of that line, so the two commands never interleave on the wire.
    // False when the port is closed or refused the bytes.
    bool writeAtOnce(const QByteArray& bytes);
    // Writes the next n bytes of the outgoing text to the port (the tick's paced output);
    // the number written.
    int drainOutput(int n);
    // Empties the outgoing text and forgets a half-written line (port closed or opened).
    void clearOutput();

    // Receives every byte read from the port, unchanged, while a recording is open.
    std::function<void(const QByteArray&)> rawSink;

    // Lines for the terminal and data lines for decoding, filled by the tick's router.
    StringQueue terminalQueue;
    StringQueue dataQueue;
    // Bytes the port dropped because nobody took them in time (SerialPort::droppedInput), and
    // its reset; 0 and nothing while the link has made no port.
    qint64 droppedInput() const;
    // Of those, the bytes lost because no memory could be had to keep them.
    qint64 droppedInputNoMemory() const;
    void resetDroppedInput();

    // Instrument error lines are reported only while this is set; probing clears it.
    bool fReportErrors = true;

    // Reply-parsing state that the older design kept program-wide.
    int cclChannel = 0;
    int ccfChannel = 0;
    int dumpStep = 0;
    int inputHoldCount = 0;
    // The port lost bytes in the middle of a line: what it reads up to the next line end is the
    // rest of a line whose start is gone.
    bool dropToLineEnd = false;
    // While a rate change waits for the command to leave: when the port's send buffer was first
    // seen empty (wait-clock milliseconds), -1 while it has not been.
    qint64 baudDrainedAtMs = -1;

    // When the tick last read the port, since when it has read it without a stall, and when a
    // read last brought bytes (wait-clock milliseconds; -1 until the port's opening has had
    // one). A wait for the instrument is judged on these rather than on the clock alone: a
    // program that stood still (stopped and continued, a machine that slept) heard nothing of
    // the time that passed meanwhile, and what the instrument sent then waits in the port
    // until the next read.
    qint64 lastReadMs = -1;
    qint64 readingSinceMs = -1;
    qint64 lastInputMs = -1;
    // How long the port has been read without a stall since fromMs, up to its last read; 0 when
    // it has not been read since.
    qint64 readWithoutStallSince(qint64 fromMs) const;

    // True while the window's serial-input tick is on the stack (link/SerialInput.h): a modal
    // window shown inside it lets the message loop run, and the tick must not run again inside
    // itself.
    bool tickRunning = false;
    // Forgets unterminated input and the arrival tracking (a port closed or opened anew).
    void forgetPendingInput();
    // Moves whenever the pending input is forgotten, so that a tick which let the message loop
    // run knows that the lines it was working through are stale.
    quint64 inputGeneration() const { return inputGeneration_; }

    // The window's recording (link/LiveRecording.h).
    RecordingState recording;

    // The window's terminal (link/gui/LinkWindows.h), its cast-transfer window
    // (operations/gui/TransferFilesForm.h) and its spectrum window (windows/gui/SpectrumWindows.h),
    // while they exist. Widgets live in the gui library over this Qt Core one, so the link cannot
    // name their types: it holds them as the QObjects they are, through pointers that clear
    // themselves when the window is deleted (the transfer window deletes itself when closed), and
    // only the gui code that made them casts them back. Not owned: each window's gui code
    // deletes it.
    QPointer<QObject> terminalWindow;
    QPointer<QObject> transferWindow;
    QPointer<QObject> spectrumWindow;

private:
    int slot_;
    WindowRecord record_;
    quint64 inputGeneration_ = 0;
    bool midLine_ = false; // the last byte the tick wrote did not end a line
    // Where the bytes written at once that wait behind a half-written line end in OutgoingText;
    // -1 when none wait.
    qsizetype atOnceEnd_ = -1;
    std::unique_ptr<SerialPort> port_;
    LinkHooks* hooks_ = nullptr;
    LineOwner owner_;
    ConnectHooks* connectHooks_ = nullptr;
};

// The record of each slot 0-6 (its link's); slot 6 has no window.
WindowRecord& WindowRecords(int slot);
// The link of each window slot 0-6, created on first use.
WindowLink& LinkFor(int slot);
// Appends instrument text to the outgoing text of the slot's link as it is now (a wait may have
// let the window close and reopen since the caller last looked).
void QueueText(int slot, const QString& text);
// Forgets a slot's link, and so everything it held, its record included (tests, a closed
// window).
void ResetLink(int slot);
// ResetWindowRecord (link/WindowRecord.h) on the record of a slot.
void ResetWindowRecord(int slot, RecordReset occasion, double now = 0);

// The link's clock: the local date and time as a day count (foundation/DayCount.h). It stamps the
// commands sent, the lines received, the samples without a time of their own and the window's
// state display, and the instrument's clock is read and set against it. The wall clock
// (CurrentDayCount) unless a test installs its own; an empty function restores the wall clock.
double LinkNow();
void SetLinkClock(std::function<double()> now);

// Asks the owner of the slot's line whether action may go ahead now. Allowed: true. Refused: the
// operator is told why (ShowError) and nothing may be sent: false. Stop first: the running
// exchange is asked to stop, and the action goes ahead only when it has already wound down;
// otherwise false, and the operator tries again once it has.
bool AskLineOwner(int slot, LineAction action);
// The sentence that refuses action on the slot's line, naming the line's port ("Com 3").
QString LineRefusal(int slot, LineAction action);

} // namespace qm
