#pragma once
// Two calibrations side by side, one parameter per row, with a last column that marks where they
// differ. The comparison keeps private copies of the calibrations it is given and never changes
// the caller's. Which rows exist follows the first calibration's instrument type alone; the
// second side's values are read for the same channels whatever its type.
//
// The rows are built here, without a window, so that the window only shows them.
#include "calibration/CalibrationData.h"
#include "foundation/InstrumentTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace qm {

// One grid row below the header: the channel name (on a block's first row only), the label,
// the two values as text and the difference.
struct CompareRow {
    QString channel;
    QString label;
    QString cal1;
    QString cal2;
    QString difference;
    // Every fifth grid row (counting the header as row 0) is shaded.
    bool shaded = false;
};

struct CompareTable {
    // "Channel", "Parameter", "Cal 1: <file>", "Cal 2: <file>" (empty without a second side),
    // "Difference".
    std::array<QString, 5> headers;
    std::vector<CompareRow> rows;
    // The values that could not be computed (a division by a zero gain), each as "Cal 1 Mu
    // Adjusted of <channel>"; their cells are empty.
    QStringList uncomputable;
};

// The note shown under the grid for the values that could not be computed; empty when all were.
QString UncomputableNote(const QStringList& uncomputable);

// The message refusing a file of type `chosen` while the other side holds `loaded`.
QString CompareTypeRefusal(InstrumentType chosen, InstrumentType loaded);

// What loading a side from a file came to.
enum class CompareLoad {
    Cancelled, // the operator chose no file
    Refused,   // the file is of another type than the other loaded side (the refusal was shown)
    Failed,    // the file did not load (said so); the side is as it was
    Loaded,
};

class CalComparison {
public:
    CalComparison();

    // Sets a side to a copy of cal; the side counts as loaded.
    void setCal1(const CalibrationDataClass& cal);
    void setCal2(const CalibrationDataClass& cal);
    // 1 or 2: that side is cleared and no longer counts as loaded; other values do nothing.
    void clearCal(int which);

    bool hasCal1() const { return has_[0]; }
    bool hasCal2() const { return has_[1]; }
    const CalibrationDataClass& cal1() const { return cal_[0]; }
    const CalibrationDataClass& cal2() const { return cal_[1]; }

    // The rows for the current state.
    CompareTable build() const;

    // Side `which` (1 or 2) from a file the operator picks in the calibration file dialog.
    CompareLoad loadSideFromFile(int which);
    // Side `which` from path. While the other side is loaded, a file of another instrument type
    // is refused with a message and changes nothing. A file that does not load leaves the side
    // as it was (content, file name and whether it counts as loaded), and says so.
    CompareLoad loadSide(int which, const QString& path);

private:
    std::array<CalibrationDataClass, 2> cal_;
    std::array<bool, 2> has_{false, false};
};

// ---- Window layout (twips) ---------------------------------------------------------------------

// The designed measures of the comparison window.
inline constexpr int kCompareClientWidth = 8685;
inline constexpr int kCompareClientHeight = 6540;
inline constexpr int kCompareSelectWidth = 1455;  // "Select Cal 1..." and "Select Cal 2..."
inline constexpr int kCompareCloseWidth = 1215;   // "Close" (and the hidden "OK")
inline constexpr int kCompareButtonHeight = 375;

struct CompareLayoutInput {
    int clientWidth = kCompareClientWidth;
    int clientHeight = kCompareClientHeight;
    // Where things stand now: a client area too small to lay out keeps them there.
    int okTop = 0;
    int closeLeft = 0;
    int buttonsTop = 0;
    int gridWidth = 0;
    // Columns 0 and 1 keep their widths; columns 2-4 are shared out when there is room.
    std::array<int, 5> columnWidths{};
};

struct CompareLayout {
    int okTop = 0;
    int closeLeft = 0;
    int buttonsTop = 0; // "Close", "Select Cal 1..." and "Select Cal 2..."
    int gridLeft = 0;
    int gridTop = 0;
    int gridWidth = 0;
    int gridHeight = 0;
    std::array<int, 5> columnWidths{};
    int select1Left = 0; // centred under column 2
    int select2Left = 0; // centred under column 3
};

CompareLayout LayOutCompareWindow(const CompareLayoutInput& in);

} // namespace qm
