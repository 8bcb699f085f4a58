/*
 * Computes window places and caption texts from its arguments alone and keeps no state.
 * ArrangeRects either cascades or lays the windows on a grid, where one row and one column are
 * grids with a single line of cells. The caption functions add a fixed ending to a name built from
 * the file entries, the serial number and the port.
 */
#include "windows/WindowArrangement.h"

#include "foundation/Conversions.h"
#include "foundation/PathUtils.h"
#include "link/WindowRecord.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// A cascade of many windows on a small screen still leaves each window this much room; the
// step between windows shrinks instead.
constexpr int kMinCascadeSize = 2000;

int nearest(double x)
{
    return static_cast<int>(RoundHalfEven(x));
}

} // namespace

TileGrid TileGridFor(int n)
{
    TileGrid g;
    if (n < 1)
        return g;
    // Adding 0.5 before the floor rounds the root: 7 windows give 2.65, so 3 rows, and the
    // rounded-up division gives 9 / 3 = 3 columns. For 10 windows it is 3 rows and 12 / 3 = 4
    // columns.
    g.rows = std::max(1, static_cast<int>(std::floor(std::sqrt(static_cast<double>(n)) + 0.5)));
    g.columns = (n + g.rows - 1) / g.rows;
    return g;
}

QList<TwipsRect> ArrangeRects(ArrangeMode mode, int n, int screenWidth, int screenHeight)
{
    QList<TwipsRect> out;
    if (n < 1)
        return out;
    if (mode == ArrangeCascade) {
        int step = kCascadeStep;
        if (n > 1) {
            const int room = std::min(screenWidth, screenHeight) - 2 * kArrangeGap - kMinCascadeSize;
            // With 14 windows and a shorter side of 4800, room is 4800 - 120 - 2000 = 2680 and the
            // step 2680 / 13 = 206. A negative room gives step 0, which stacks the windows on one
            // spot.
            step = std::clamp(room / (n - 1), 0, kCascadeStep);
        }
        const int w = std::max(1, screenWidth - (n - 1) * step - 2 * kArrangeGap);
        const int h = std::max(1, screenHeight - (n - 1) * step - 2 * kArrangeGap);
        for (int k = 0; k < n; ++k)
            out.append(TwipsRect{k * step + kArrangeGap, k * step + kArrangeGap, w, h});
        return out;
    }

    TileGrid g;
    if (mode == ArrangeOneRow)
        g = TileGrid{1, n};
    else if (mode == ArrangeOneColumn)
        g = TileGrid{n, 1};
    else
        g = TileGridFor(n);
    // There is one gap more than there are columns: 3 columns on a width of 28800 leave 28560, so
    // each window is 9520 wide.
    const int w = std::max(1, nearest(double(screenWidth - (g.columns + 1) * kArrangeGap) / g.columns));
    const int h = std::max(1, nearest(double(screenHeight - (g.rows + 1) * kArrangeGap) / g.rows));
    for (int k = 0; k < n; ++k) {
        // Cells fill row by row: with 3 columns, k = 5 lands in row 1, column 2.
        const int row = k / g.columns;
        const int column = k - row * g.columns;
        out.append(TwipsRect{(w + kArrangeGap) * column + kArrangeGap, (h + kArrangeGap) * row + kArrangeGap, w, h});
    }
    return out;
}

QString BlankNumber(int value)
{
    return value >= 0 ? QLatin1Char(' ') + QString::number(value) : QString::number(value);
}

QString SlotKey(const QString& name, int slot)
{
    return name + BlankNumber(slot);
}

QString DataWindowName(int slot, const WindowRecord& rec, bool portOpen)
{
    const LogFileEntry& raw = rec.LogFiles[0];
    const LogFileEntry& dat = rec.LogFiles[1];
    QString name;
    if (raw.FileNumber != 0 || dat.FileNumber != 0) {
        // Tested before the file names, and on the second entry alone. Slot 0 gets no number, slot
        // 1 shows "untitled 2".
        if (dat.Untitled) {
            name = slot == 0 ? QStringLiteral("untitled") : QStringLiteral("untitled") + BlankNumber(slot + 1);
        } else if (raw.FileNumber != 0 && dat.FileNumber != 0) {
            name = GetBaseName(raw.FilePath) + QStringLiteral(" (") + GetExtension(raw.FilePath) + QStringLiteral(", ")
                + GetExtension(dat.FilePath) + QLatin1Char(')');
        } else if (raw.FileNumber != 0) {
            name = GetFileName(raw.FilePath);
        } else {
            name = GetFileName(dat.FilePath);
        }
        if (portOpen) {
            if (!rec.SerialNumber.isEmpty())
                name += QStringLiteral(" (") + rec.SerialNumber + QLatin1Char(')');
            else
                name += QStringLiteral(" Port") + BlankNumber(rec.PortNumber);
        }
        return name;
    }
    // With both file numbers zero the name comes from FileName instead of FilePath, and the first
    // entry wins when both are set.
    if (!raw.FileName.isEmpty())
        return GetFileName(raw.FileName);
    if (!dat.FileName.isEmpty())
        return GetFileName(dat.FileName);
    if (portOpen)
        return rec.SerialNumber.isEmpty() ? QStringLiteral(" Port") + BlankNumber(rec.PortNumber) : rec.SerialNumber;
    return QStringLiteral("No connection");
}

QString DataWindowCaption(int slot, const WindowRecord& rec, bool portOpen)
{
    return DataWindowName(slot, rec, portOpen) + kProgramCaptionSuffix;
}

QString TerminalWindowCaption(const WindowRecord& rec, bool portOpen)
{
    QString name;
    if (portOpen) {
        name = QStringLiteral("Port") + BlankNumber(rec.PortNumber);
        if (!rec.SerialNumber.isEmpty())
            name += QStringLiteral(" (") + rec.SerialNumber + QLatin1Char(')');
    }
    return name + kTerminalCaptionSuffix;
}

} // namespace qm
