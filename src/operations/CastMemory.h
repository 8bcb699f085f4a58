#pragma once
// The cast memory of one data window's instrument: its directory, the download of selected casts
// into files, and their erasure. This is the logged-data window without its widgets: the window
// shows what `shown()` holds and forwards the operator's clicks; tests do the same.
//
// Nothing here waits. A download or a deletion is a state machine that `step()` moves on (the
// window calls it every 50 ms, beside the data window's serial-input tick that reads the
// instrument), and the directory load is moved on by `pollDirectory()` (every 200 ms). Every
// limit is measured on the monotonic wait clock; those of a download count only the time the
// tick went on reading the port (WindowLink::readWithoutStallSince), since what the instrument
// sent while the program stood still waits in the port, and every operation has its own cancel flag,
// raised by its Stop button or by closing either window, so that no other dialog's answer can
// stop it and closing a window never leaves files open or a loop running on a window that is
// gone. Each of them holds the data window's line while it runs (its owner, LinkFor(slot).owner()):
// the directory load until the directory is in or has timed out, a download or a deletion until
// it has ended, an erasure until the new directory is in; the data window closing asks them to
// stop through that owner.
//
// A cast is only called complete when the instrument marked its end and at least the number of
// records its directory line lists has arrived; a shorter cast keeps its selection and is
// named to the operator. Files are replaced only after the operator agreed.
//
// A download stopped in the middle of a cast (Stop, closing either window, the program ending)
// asks the instrument to stop and goes on receiving into the cast's files until the instrument
// confirms the stop or falls quiet: the instrument finishes the record it is sending, so the
// raw file keeps every record it completed and never ends in a cut line, and those last records
// are never taken for live data. Only then is the window stopped and ready for a new download.
#include "link/LineOwner.h"
#include "operations/CastDirectory.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace qm {

// What the model needs of the window around it; the defaults serve a window without widgets.
class CastMemoryHost {
public:
    virtual ~CastMemoryHost();
    // Something shown has changed; the window redraws from shown().
    virtual void changed();
    // The directory has been loaded: the list takes the input focus.
    virtual void directoryLoaded();
    // Ends a recording the data window may have open before a cast is written, asking the
    // operator first; 1 when the download may go on, -1 when the operator cancelled.
    virtual int closeRecording(int slot);
    // The folder picker; false when cancelled.
    virtual bool pickFolder(const QString& start, QString& chosen);
    virtual void beep();
};

struct CastRow {
    QString text;          // one blank, then the cast line
    bool selected = false;
    bool deleted = false;  // deleted from the instrument; drawn greyed until the next load
};

// Everything the window shows.
struct CastMemoryShown {
    QString title;           // "<type> Logged Data"
    QString heading;         // the list's column heading
    std::vector<CastRow> rows;
    QString status = QStringLiteral("Loading");
    bool statusBold = false;
    QString memStatus;
    QString timeText;
    qint64 progressMaximum = 30;
    qint64 progressValue = 0;
    QString fileName;        // base file name: a folder with a trailing separator, then a prefix
    bool datChecked = true;
    bool busy = false;       // hourglass

    bool refreshEnabled = true;
    bool closeEnabled = true;
    bool clearEnabled = true;
    bool selectAllEnabled = true;
    bool datEnabled = true;
    bool fileNameEnabled = true;
    bool browseEnabled = true;
    bool transferEnabled = false; // a row has to be chosen first
    QString transferCaption = QStringLiteral("Download");
    QString clearCaption = QStringLiteral("Delete All");
};

class CastMemory {
public:
    enum class Operation { None, Download, Delete };

    // The window of the data window in `slot` (0-5). Only one may exist per slot.
    explicit CastMemory(int slot, CastMemoryHost* host = nullptr);
    // A running operation is cancelled cleanly first.
    ~CastMemory();
    CastMemory(const CastMemory&) = delete;
    CastMemory& operator=(const CastMemory&) = delete;

    int slot() const { return slot_; }
    const CastMemoryShown& shown() const { return shown_; }
    Operation operation() const { return op_; }
    bool directoryPollActive() const { return pollActive_; }

    // ---- Opening and the directory ----
    // Asks the instrument for its directory and loads the window (the window's first opening).
    void open();
    // Loads the window and starts the directory poll (also after an erasure).
    void load();
    // One pass of the directory poll: takes the lines the reply parser collected.
    void pollDirectory();
    // "Load Directory": a new DIR, then a fresh load.
    void refreshClicked();

    // ---- The list and the file controls ----
    void selectAllClicked();
    // The operator changed a row's selection (a click on a row).
    void setRowSelected(int row, bool selected);
    // The list's whole selection after a click (one flag per row; missing rows are not
    // selected), taken in one change.
    void setSelection(const std::vector<bool>& selected);
    void browseClicked();
    void setFileName(const QString& text);
    void setDatChecked(bool checked);

    // ---- Operations ----
    // "Download" starts a transfer; while one runs it is "Stop".
    void transferClicked();
    // "Delete All" / "Delete" ("Stop" while a Harrier-2 deletion waits for its confirmation).
    void clearClicked();
    // Raises the running operation's cancel flag; it stops at its next step.
    void cancel();
    // Moves the running operation on; call often while operation() is not None.
    void step();
    // Ends a running operation at once and cleanly (its files closed with what arrived, the
    // instrument asked to stop, the window's state reset). With stopAtOnce the stop request is
    // written straight to the port, for a data window whose port is about to close.
    void abort(bool stopAtOnce = false);
    // The directory load (or the erasure waiting for its new directory) ends where it is and
    // frees the line; what arrives later stays in the queue until the next load.
    void stopDirectory();

    // ---- Closing ----
    // The Close button and the window's title bar: true when the window may go now. A running
    // deletion is ended at once; a running download is asked to stop, and false says the window
    // goes once operation() is None (the instrument has confirmed the stop or fallen quiet).
    bool closeClicked();
    bool closeRequested() { return closeClicked(); }
    // A download is winding down after a stop: it still receives, and takes no new click.
    bool stopping() const { return phase_ == Phase::Stopping; }

    // Limits of the waits, in milliseconds of the wait clock.
    static constexpr qint64 kDirectoryTimeoutMs = 20000;
    static constexpr qint64 kRequestLimitMs = 15000;     // the DOWNLOAD request leaves the port
    static constexpr qint64 kSilenceLimitMs = 30000;     // nothing arrives during a cast
    static constexpr qint64 kDrainLimitMs = 3000;        // the end of a cast's text
    static constexpr qint64 kDeleteLimitMs = 60000;      // a Harrier-2 deletion is confirmed
    static constexpr qint64 kClearLogAnswerMs = 200;     // CLEARLOG has left, then "Y"
    static constexpr qint64 kClearLogSettleMs = 1000;    // "Y" has left, then the directory
    static constexpr qint64 kStopQuietMs = 2000;         // after a stop: quiet this long ends it
    static constexpr qint64 kStopLimitMs = 20000;        // after a stop: the most it may take

private:
    enum class Phase { Idle, Requesting, Receiving, Draining, Stopping, DeleteWaiting, ClearLogPrompt, ClearLogSettle };
    enum class End { Complete, Cancelled, Incomplete, PortLost };

    struct ShortCast {
        int cast = 0;
        qint64 received = 0;
        qint64 size = 0;
    };

    void changed();
    // What the directory's load has to say on the status line, kept for a download that ends
    // before it has asked the instrument for anything.
    void showDirectoryStatus(const QString& text, bool bold);
    // Takes the data window's line for op, giving up a directory load of this window that still
    // holds it; false (the refusal shown) when another exchange holds the line.
    bool holdLine(LineOperation op);
    qint64 now() const;
    bool portOpen() const;
    void enableTransferControls(bool enable);
    int firstSelectedFrom(int row) const;

    // Download.
    void beginNextCast(int fromRow);
    // False with the operator's message when a file cannot be made; nothing is shown here.
    bool openCastFiles(int cast, QString& message);
    void closeCastFiles();
    bool castFilesOpen() const;
    void stepRequesting();
    void stepReceiving();
    void stepDraining();
    void stepDownload();
    void endOfCast(bool cancelled);
    void finishDownload(End end, bool stopAtOnce = false);
    void queueStop(bool atOnce);
    // Ends the transfer in the middle of a cast: the stop goes out, the cast's files go on
    // receiving until the stop has settled, and then the transfer ends as `end`.
    void beginStopping(End end, bool stopAtOnce = false);
    // One look at a stop under way; true once it has settled and the transfer has ended.
    bool stepStopping();

    // Harrier-2 deletion.
    void clearHarrier();
    void clearOtherTypes();
    void deleteNext(int fromRow);
    void stepDeleteWaiting();
    void stepClearLog();
    void finishDelete(bool reload);

    int slot_;
    CastMemoryHost* host_;
    LineOwner::Lease lease_;
    CastMemoryShown shown_;
    Operation op_ = Operation::None;
    Phase phase_ = Phase::Idle;
    bool cancelRequested_ = false;
    bool inStep_ = false;

    // Directory load.
    bool pollActive_ = false;
    bool headerFound_ = false;
    bool listingEnded_ = false; // the memory-status line has been taken: nothing after it is listed
    qint64 loadStartMs_ = 0;

    // One click of Download.
    bool wantDat_ = false;
    qint64 totalSize_ = 0;
    qint64 shownCount_ = 0;
    qint64 lastCount_ = 0;
    qint64 startMs_ = -1;     // the first record of the transfer; -1 until then
    qint64 lastShownMs_ = 0;  // the last remaining-time refresh
    int row_ = -1;
    int cast_ = 0;
    qint64 castSize_ = 0;
    bool firstCast_ = true;
    // What the status line read before the click, for a download that ends before its first
    // request: the directory's word, since an earlier transfer's result is not this one's.
    QString statusBefore_;
    bool statusBoldBefore_ = false;
    QString directoryStatus_ = CastMemoryShown().status;
    bool directoryStatusBold_ = false;
    qint64 phaseStartMs_ = 0;
    qint64 lastActivityMs_ = 0;
    double lastActivitySeen_ = 0;
    QString castRawPath_;
    QString castDatPath_;
    std::vector<ShortCast> shortCasts_;
    QString failure_;         // why the transfer ended early (shown once it has ended)
    End stoppingEnd_ = End::Cancelled; // how the transfer ends once its stop has settled
    bool stopSent_ = false;   // the instrument has been asked to stop in this transfer
    qint64 stopLeftMs_ = -1;  // when the stop had left the port; -1 not yet
    bool aborting_ = false;   // abort() waits for a stop to settle
    bool fileNameSet_ = false; // the base file name was set once in this window; loads keep it

    // One click of Delete (Harrier-2).
    bool deleteAll_ = false;
    bool clearLogAfter_ = false;
    QString savedClearCaption_;
    int deletingCast_ = 0;
    qint64 sentAtMs_ = -1; // when the text of a CLEARLOG step had left the port; -1 not yet
};

// How the default host ends a data window's recording before a cast is written: the data window
// installs its own CloseLogFiles (with its questions and its controls); until then the
// recording is closed for a window that shows nothing. An empty function restores that.
void SetCastRecordingCloser(std::function<int(int slot)> closer);

// The message for casts that ended before their listed size.
QString ShortCastsMessage(const QList<int>& casts, const QList<qint64>& received, const QList<qint64>& sizes);

} // namespace qm
