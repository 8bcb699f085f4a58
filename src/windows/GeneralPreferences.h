#pragma once
// The general preferences the preferences dialog edits: connecting at start-up, naming recording
// files when they are created, the header text of every data file, recalling the last
// calibration file, the most points a graph holds, and the visibility (Vizor) options. They live
// in section "App" of the settings; MaxGraphPoints and VizorEnabled are also program-wide
// values. The dialog shows these and hands them back; reading and storing them is here, so that
// tests need no window.
#include <QString>

namespace qm {

struct GeneralPreferences {
    // "ConnectOnStartup": 0 do not connect, 1 restore the previous connection, 2 search; -1 when
    // the stored value names none of them (no option is selected, and OK keeps what is stored).
    int connectOnStartup = 0;
    bool nameFilesOnOpen = false; // "NameFilesOnOpen"
    QString userHeader;           // "UserHeader"
    bool recallLastCal = true;    // "RecallLastCal"
    QString maxGraphPoints;       // the box's text; the program-wide MaxGraphPoints when read
    bool vizorEnabled = false;    // the program-wide VizorEnabled (stored at exit, not here)
};

// What the dialog shows when it opens: the stored settings (with their defaults) and the
// program-wide values.
GeneralPreferences ReadGeneralPreferences();

// The graph-points box as a number of points: the text's number (with "." as the decimal point)
// to the nearest whole number, held within 1000-100000; a text without a number gives 1000.
int GraphPointsFromText(const QString& text);

// OK: stores the settings, sets MaxGraphPoints (held within 1000-100000) and VizorEnabled.
// Check boxes are stored as "0" or "1", the numbers with the blank a non-negative number
// carries (" 50000", " 2").
void StoreGeneralPreferences(const GeneralPreferences& prefs);

} // namespace qm
