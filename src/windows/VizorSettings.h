#pragma once
// The "Vizor Settings" dialog without its widgets: the rules its controls follow (the window
// lists, the inherent-contrast clamp, "Today" and "Now", "Calculate"), and what it needs of the
// program around it (the open data windows, File > Open, the clock, the beep), so that tests
// drive them without a window and with a clock of their own.
#include "calibration/ProcessingParams.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace qm {

// What the dialog asks of the program. The program's own entries are installed from the start;
// a test replaces what it needs and restores the defaults with ResetVizorSettingsHost().
struct VizorSettingsHost {
    // The captions of the open data windows, in slot order.
    std::function<QStringList()> openWindowCaptions;
    // The active data window's "Open..." (File > Open).
    std::function<void()> openFile;
    // The computer's clock.
    std::function<QDateTime()> now;
    // The warning sound; empty: the desktop's.
    std::function<void()> beep;
};
VizorSettingsHost& vizorSettingsHost();
void ResetVizorSettingsHost();

// The last item of every window list.
QString VizorOpenItem();

// A window list brought up to date: items whose caption is no longer that of an open window go,
// captions not listed yet come in slot order, and "Open..." stays last (it is added when the list
// lacks it).
QStringList RefreshVizorWindowList(const QStringList& items, const QStringList& openCaptions);

// A number typed into one of the dialog's boxes: "." as the decimal point, or the regional
// format the boxes are filled in; 0 for text that is not a number.
double ReadVizorNumber(const QString& text);

// A single-precision parameter as the boxes show it: its shortest text (0.02, not the digits of
// its binary value) in the regional format.
QString VizorNumberText(float v);

// The inherent contrast of the target lies between -1 and 1: text holding a number below or
// above is replaced by the bound (true: the operator is to hear a beep). Text that is not a
// number counts as 0 and stays.
bool ClampInherentContrast(QString& text);

// "Today": the date as DDMMYY; "Now": the time as HHMM (24 hours).
QString VizorDateText(const QDate& date);
QString VizorTimeText(const QTime& time);

// "Calculate": the inherent contrast, the contrast threshold and the line of sight into the
// program's visibility parameters; X is not the dialog's and stays.
void CalculateVizorPrefs(const QString& inherentContrast, const QString& contrastThreshold, bool vertical,
                         VizorPrefsType& prefs);

// The instrument type (InstrumentType code) of what the window of slot (0-6) shows: the type the
// file sniffer found when a data file is loaded, 7 (unknown) when nothing is loaded and the
// window is not connected, else the type of the window's calibration (made empty, type 7, when
// the window has none yet). A slot outside 0-6 answers 7.
int32_t SourceCalState(int slot);

} // namespace qm
