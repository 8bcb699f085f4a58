#pragma once
// What a data window (or its terminal) opens of the instrument operations, by window slot. The
// modal dialogs return when they are closed; the status and message windows are the program's
// single instances and do not block.
#include "link/WindowLink.h"

#include <QString>

#include <functional>

class QWidget;

namespace qm {

// "Sampling &Options...": the sampling options of the window's instrument, modal.
void ShowSamplingOptions(int slot, QWidget* parent);

// "Set Date/&Time...": the instrument clock dialog, modal. tickIntervalMs is the interval of the
// active data window's serial-input timer.
void ShowInstrumentClock(int slot, QWidget* parent, int tickIntervalMs = kTickMs);

// "Reset...": the reset dialog for the active data window's slot, modal.
void ShowResetDialog(int slot, QWidget* parent);

// "&About Instrument": the status window filled for the slot, shown without blocking.
void ShowInstrumentStatus(int slot);
// Where the status window finds the last activated data window when it is brought to the front
// (the window manager's ActiveWindowIndex).
void SetStatusActiveSlotSource(std::function<int()> source);
// A data window's state display changed its text; the status row follows the window shown.
void WindowStatusTextChanged(int slot, const QString& text);
// A data window left its slot.
void ForgetWindowStatus(int slot);

// The data window's link hooks forward these (LinkHooks::instrumentError and
// instrumentErrorVisible): the message window collects the line and shows itself.
void ReportInstrumentError(int slot, const QString& text);
bool InstrumentErrorVisible();

} // namespace qm
