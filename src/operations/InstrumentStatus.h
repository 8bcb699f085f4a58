#pragma once
// The instrument status window's contents: a read-only summary of one data window's instrument,
// and the status row that follows that window's state display.
//
// There is one status window for the program. It shows the window it was last filled for, and
// its status row follows that same window: every data window reports its state text here, and
// only the text of the window shown reaches the row.
#include <QString>

#include <array>
#include <functional>

namespace qm {

struct InstrumentStatusRows {
    QString status;      // the data window's state text
    QString type;        // "Brillon-6" ... "unknown"
    QString serial;
    QString ratedDepth;  // "unknown" when the calibration has none
    QString baudRate;
    QString comPort;     // 0 when no port is open
    QString firmware;    // the leading number of the firmware text, "." as decimal point
    QString shutter;     // "Yes" or "No"
    QString calDate;     // regional short date; "unknown" when the calibration has no date
};

// The rows for the window slot (0-5), with the state text given.
InstrumentStatusRows InstrumentStatusFor(int slot, const QString& statusText);

class InstrumentStatusMirror {
public:
    static InstrumentStatusMirror& instance();

    // A data window's state display changed its text.
    void setStatusText(int slot, const QString& text);
    QString statusText(int slot) const;
    // A data window left its slot: its text is forgotten.
    void forgetSlot(int slot);

    // Fills every row for the slot, which the status row then follows; -1 when none has been.
    InstrumentStatusRows fill(int slot);

    // The status window's row: called with the new text whenever the window shown changes its
    // state text.
    std::function<void(const QString&)> statusRowChanged;

    // Back to a fresh program (tests).
    void reset();

private:
    std::array<QString, 7> text_;
    int shown_ = -1;
};

} // namespace qm
