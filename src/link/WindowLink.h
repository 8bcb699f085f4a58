#pragma once
// The live link of one data window: its serial port, the text waiting to go out, the line
// queues the tick fills, and the reply-parsing state that belongs to one instrument. Everything
// here is per window, so two windows on two instruments never see each other's lines. The
// window record (identity, state, pending command, reply lines) is the window's WindowRecord;
// the link refers to it and outlives no window.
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

inline constexpr int kWindowSlots = 6;     // data-window slots 0-5
inline constexpr int kRecordSlots = 7;     // the record table has one spare slot, 6
inline constexpr int kTickMs = 50;         // the serial-input timer's interval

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
    // The port went away under the link; called once per loss.
    virtual void portLost(int slot, const QString& message);
    virtual void beep();
};

class WindowLink {
public:
    explicit WindowLink(int slot);
    ~WindowLink();
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;

    int slot() const { return slot_; }
    WindowRecord& record();

    // The window's port; created from the installed factory when first asked for.
    SerialPort& port();
    bool portOpen() const;

    LinkHooks& hooks();
    void setHooks(LinkHooks* hooks); // not owned; nullptr restores the do-nothing hooks

    // Who uses the line now: every long exchange holds it, everything else asks it first.
    LineOwner& owner() { return owner_; }
    // The window's cast memory window while one is open, so that it is shown again rather than
    // opened twice, and goes with its data window.
    QPointer<QObject> castMemoryWindow;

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

    // Instrument error lines are reported only while this is set; probing clears it.
    bool fReportErrors = true;

    // Reply-parsing state that the older design kept program-wide.
    int cclChannel = 0;
    int ccfChannel = 0;
    int dumpStep = 0;
    int inputHoldCount = 0;
    // While a rate change waits for the command to leave: when the port's send buffer was first
    // seen empty (wait-clock milliseconds), -1 while it has not been.
    qint64 baudDrainedAtMs = -1;

private:
    int slot_;
    bool midLine_ = false; // the last byte the tick wrote did not end a line
    // Where the bytes written at once that wait behind a half-written line end in OutgoingText;
    // -1 when none wait.
    qsizetype atOnceEnd_ = -1;
    std::unique_ptr<SerialPort> port_;
    LinkHooks* hooks_ = nullptr;
    LineOwner owner_;
};

// The record of each slot 0-6; slot 6 has no window.
WindowRecord& WindowRecords(int slot);
// The link of each window slot 0-6, created on first use.
WindowLink& LinkFor(int slot);
// Forgets a slot's link and resets its record to a fresh one (tests, a closed window).
void ResetLink(int slot);

// Asks the owner of the slot's line whether action may go ahead now. Allowed: true. Refused: the
// operator is told why (ShowError) and nothing may be sent: false. Stop first: the running
// exchange is asked to stop, and the action goes ahead only when it has already wound down;
// otherwise false, and the operator tries again once it has.
bool AskLineOwner(int slot, LineAction action);
// The sentence that refuses action on the slot's line, naming the line's port ("Com 3").
QString LineRefusal(int slot, LineAction action);

} // namespace qm
