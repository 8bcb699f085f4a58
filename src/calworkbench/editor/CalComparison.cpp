/*
 * Builds the rows that set two calibrations side by side, loads a side from a file and works out
 * where the comparison window's parts go. The sides are private copies, each with a flag for
 * whether it counts as loaded. build() hands both to a Builder, which runs one getter per row and
 * side, keeps the shown text with the number it reads back as, and derives the difference from
 * those. loadSide() checks the file, reads it into a temporary and changes the side once the read
 * has succeeded.
 */
#include "calworkbench/editor/CalComparison.h"

#include "calibration/CalibrationFile.h"
#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/DayCount.h"
#include "foundation/FileDialogs.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <optional>

namespace qm {

namespace {

// A cell as shown, with the number its text reads back as (none for text, "unknown" or a value
// that could not be computed).
struct Cell {
    QString text;
    std::optional<double> number;
    // Set for a value that could not be computed. Its text is empty too, so only this flag tells
    // such a cell from a blank text.
    bool failed = false;
};

// Differences are taken from the text as shown, not from the stored value, so digits dropped by
// the formatting cannot cause a difference nobody sees.
std::optional<double> readBack(const QString& text)
{
    bool ok = false;
    const double v = UngroupedLocale().toDouble(text, &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

Cell numberCell(const QString& text)
{
    return Cell{text, readBack(text), false};
}

Cell failedCell()
{
    return Cell{QString(), std::nullopt, true};
}

// Up to 7 significant digits: the general form of a single-precision value.
Cell singleCell(float x)
{
    if (!std::isfinite(x))
        return failedCell();
    return numberCell(UngroupedLocale().toString(double(x), 'g', 7));
}

// Up to 15 significant digits: the general form of a double-precision value.
Cell doubleCell(double x)
{
    if (!std::isfinite(x))
        return failedCell();
    return numberCell(UngroupedLocale().toString(x, 'g', 15));
}

// Rounded to 6 significant digits first.
Cell r6Cell(double x)
{
    if (!std::isfinite(x))
        return failedCell();
    // 1234567.8 is rounded to 1234570, and 15 digits are enough to write that out instead of as
    // 1.23457e+06.
    return doubleCell(RoundToSignificant(x, 6));
}

Cell integerCell(qint64 x)
{
    return numberCell(QString::number(x));
}

Cell textCell(const QString& text)
{
    return Cell{text, std::nullopt, false};
}

// A quotient; a zero divisor (or a result beyond the doubles) gives no value.
Cell quotientCell(double numerator, double divisor, double factor = 1.0)
{
    // Tested before dividing. A quotient that overflows passes this test and is caught by the
    // finite check in r6Cell.
    if (divisor == 0)
        return failedCell();
    return r6Cell(numerator / divisor * factor);
}

QString unknownText()
{
    return QStringLiteral("unknown");
}

// The regional long time without a time-zone name.
QString longTimeText(const QTime& t)
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // In a time format t stands for the time zone, which a bare QTime does not have. The spaces
    // around it go as well: "h:mm:ss AP t" becomes "h:mm:ss AP".
    format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    format = format.trimmed();
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return QLocale().toString(t, format);
}

// How a row's last column is filled: Text puts an X where the two texts differ, Plain gives the
// second value minus the first, and Percent gives that difference as a share of the second value.
enum class Diff { Text, Plain, Percent };

using Getter = std::function<Cell(const CalibrationDataClass& cal, int side)>;

// Collects the rows in the order of the row() calls, which is also what the shading counts by. The
// calibrations are held by reference, so both must outlive the builder.
class Builder {
public:
    Builder(const CalibrationDataClass& c1, const CalibrationDataClass& c2, bool has1, bool has2)
        : c1_(c1), c2_(c2), has1_(has1), has2_(has2)
    {
    }

    // One row. `block` names the channel in the note about values that cannot be computed;
    // `channel` is shown in column 0 (a block's first row only).
    void row(const QString& channel, const QString& block, const QString& label, Diff diff, const Getter& get)
    {
        CompareRow r;
        r.channel = channel;
        r.label = label;
        // The first side is read whether or not it counts as loaded. The second is skipped when
        // not loaded, which also keeps its values out of the failure note.
        const Cell a = get(c1_, 1);
        r.cal1 = a.text;
        noteFailure(a, 1, label, block);
        if (has2_) {
            const Cell b = get(c2_, 2);
            r.cal2 = b.text;
            noteFailure(b, 2, label, block);
            if (has1_)
                r.difference = difference(a, b, diff);
        }
        // The header is grid row 0, so this row is grid row size + 1.
        r.shaded = (table.rows.size() + 1) % 5 == 0;
        table.rows.push_back(std::move(r));
    }

    CompareTable table;

private:
    void noteFailure(const Cell& c, int side, const QString& label, const QString& block)
    {
        if (!c.failed)
            return;
        QString what = QStringLiteral("Cal ") + QString::number(side) + QLatin1Char(' ') + label;
        if (!block.isEmpty())
            what += QStringLiteral(" of ") + block;
        table.uncomputable << what;
    }

    static QString difference(const Cell& a, const Cell& b, Diff diff)
    {
        if (diff == Diff::Text)
            return a.text == b.text ? QString() : QStringLiteral("X");
        // A value that could not be computed has no difference either.
        if (a.failed || b.failed)
            return QString();
        // A side whose value is not a number ("unknown"): the texts decide.
        if (!a.number || !b.number)
            return a.text == b.text ? QString() : QStringLiteral("X");
        // Rounding both to 6 digits first makes smaller deviations count as equal. This applies to
        // day counts too: 45000.26 and 45000.31 both become 45000.3 and show no difference.
        const double ra = RoundToSignificant(*a.number, 6);
        const double rb = RoundToSignificant(*b.number, 6);
        const double d = rb - ra;
        if (d == 0)
            return QString();
        // Subtracting close numbers can leave binary residue in the low digits, which 15-digit
        // output would show; rounding the result again removes it.
        if (diff == Diff::Plain)
            return UngroupedLocale().toString(RoundToSignificant(d, 6), 'g', 15);
        if (rb == 0)
            return QString();
        // Comparing 2 with 2.5 gives d = 0.5 and 0.5 / 2.5 = 0.2, shown as 20.0%. The percentage
        // is relative to the second side.
        const double fraction = d / *b.number;
        if (!std::isfinite(fraction))
            return QString();
        return UngroupedLocale().toString(fraction * 100.0, 'f', 1) + QLatin1Char('%');
    }

    const CalibrationDataClass& c1_;
    const CalibrationDataClass& c2_;
    bool has1_;
    bool has2_;
};

QString wordWithNumber(const char* word, int n)
{
    return QString::fromLatin1(word) + QLatin1Char(' ') + QString::number(n);
}

// A side becomes a copy of cal. The copy takes the channels of the calibration's type; a
// combined instrument's attenuation block is named by its second channel, which is not among
// them, so the names of the other channels come along as well.
void copySide(CalibrationDataClass& side, const CalibrationDataClass& cal)
{
    side.Copy(cal);
    for (int ch = 0; ch < CalibrationDataClass::kChannels; ++ch) {
        if (side.name(ch) == cal.name(ch))
            continue;
        // The wavelength is saved and put back around setName, so it stays as Copy left it
        // whatever setName does to it.
        const int lambda = side.lambda(ch);
        side.setName(ch, cal.name(ch));
        side.setLambda(ch, lambda);
    }
}

} // namespace

QString UncomputableNote(const QStringList& uncomputable)
{
    if (uncomputable.isEmpty())
        return QString();
    return QStringLiteral("These values cannot be computed (a division by a gain of 0) and are left empty: ")
           + uncomputable.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString CompareTypeRefusal(InstrumentType chosen, InstrumentType loaded)
{
    return QStringLiteral("You selected a ") + InstTypeName(chosen)
           + QStringLiteral(" file, which cannot be compared to the ") + InstTypeName(loaded)
           + QStringLiteral(" file already loaded.");
}

CalComparison::CalComparison()
{
    clearCal(1);
    clearCal(2);
}

void CalComparison::setCal1(const CalibrationDataClass& cal)
{
    has_[0] = true;
    // cal may be this very side, obtained through cal1(). Copying it onto itself is skipped, but
    // the side still becomes loaded.
    if (&cal != &cal_[0])
        copySide(cal_[0], cal);
}

void CalComparison::setCal2(const CalibrationDataClass& cal)
{
    has_[1] = true;
    if (&cal != &cal_[1])
        copySide(cal_[1], cal);
}

void CalComparison::clearCal(int which)
{
    if (which != 1 && which != 2)
        return;
    const size_t i = static_cast<size_t>(which - 1);
    has_[i] = false;
    cal_[i].Clear();
}

CompareTable CalComparison::build() const
{
    const CalibrationDataClass& c1 = cal_[0];
    const CalibrationDataClass& c2 = cal_[1];
    Builder b(c1, c2, has_[0], has_[1]);
    CompareTable& t = b.table;
    t.headers = {QStringLiteral("Channel"), QStringLiteral("Parameter"),
                 QStringLiteral("Cal 1: ") + GetFileName(c1.SourceFile()),
                 has_[1] ? QStringLiteral("Cal 2: ") + GetFileName(c2.SourceFile()) : QString(),
                 QStringLiteral("Difference")};

    const auto type1 = static_cast<InstrumentType>(c1.DeviceType);
    // Stays 0 for a type that is neither Brillon nor Raptor, which leaves only the ten
    // instrument-wide rows. A Raptor counts its optical channels here; its attenuation block is
    // added separately at the end.
    int n = 0;
    if (IsBrillon(type1))
        n = ChannelCount(type1);
    else if (IsRaptor(type1))
        n = OpticalChannelCount(type1);

    const QString none;
    b.row(none, none, QStringLiteral("Serial"), Diff::Text,
          [](const CalibrationDataClass& c, int) { return textCell(c.SerialNum); });
    b.row(none, none, QStringLiteral("Depth Offset"), Diff::Plain,
          [](const CalibrationDataClass& c, int) { return singleCell(c.DepthOff); });
    b.row(none, none, QStringLiteral("Depth Coefficient"), Diff::Percent,
          [](const CalibrationDataClass& c, int) { return singleCell(c.DepthCal); });
    b.row(none, none, QStringLiteral("Max Depth"), Diff::Plain,
          [](const CalibrationDataClass& c, int) { return singleCell(c.MaxDepth); });
    b.row(none, none, QStringLiteral("Label"), Diff::Text,
          [](const CalibrationDataClass& c, int) { return textCell(c.Label); });
    b.row(none, none, QStringLiteral("Configuration"), Diff::Text,
          [](const CalibrationDataClass& c, int) { return textCell(c.ConfigNum); });
    // An unset calibration time is no day at all: "unknown", as the status window says.
    b.row(none, none, QStringLiteral("Cal Time (days)"), Diff::Plain, [](const CalibrationDataClass& c, int) {
        return c.CalTime.isValid() ? doubleCell(DayCountFromDateTime(c.CalTime)) : textCell(unknownText());
    });
    b.row(none, none, QStringLiteral("Cal Date"), Diff::Text, [](const CalibrationDataClass& c, int) {
        return textCell(c.CalTime.isValid() ? QLocale().toString(c.CalTime.date(), QLocale::ShortFormat)
                                            : unknownText());
    });
    b.row(none, none, QStringLiteral("Cal Time"), Diff::Text, [](const CalibrationDataClass& c, int) {
        return textCell(c.CalTime.isValid() ? longTimeText(c.CalTime.time()) : unknownText());
    });
    b.row(none, none, QStringLiteral("bb Cal Temp"), Diff::Plain,
          [](const CalibrationDataClass& c, int) { return singleCell(c.bCalTemp); });

    const double calTemp1 = double(c1.bCalTemp);
    for (int ch = 0; ch < n; ++ch) {
        const QString name = c1.name(ch);
        b.row(name, name, QStringLiteral("Mu (Raw)"), Diff::Percent,
              [ch](const CalibrationDataClass& c, int) { return r6Cell(c.Mu(ch, 0)); });
        // The second side's is brought to the first side's calibration temperature.
        b.row(none, name, QStringLiteral("Mu Adjusted"), Diff::Percent,
              [ch, calTemp1](const CalibrationDataClass& c, int side) {
                  // With a coefficient of 0.002, a temperature of 25 on the first side and 20 on
                  // the second, the factor is 1 + 0.002 * 5 = 1.01. A Mu of 10 and a gain 5 of 200
                  // then give 10 / 200 * 1.01 = 0.0505.
                  const double factor =
                      side == 1 ? 1.0 : 1.0 + c.bTempCoeff(ch) * (calTemp1 - double(c.bCalTemp));
                  return quotientCell(c.Mu(ch, 0), c.gain(ch, 5), factor);
              });
        b.row(none, name, QStringLiteral("Temp Coeff."), Diff::Plain,
              [ch](const CalibrationDataClass& c, int) { return r6Cell(c.bTempCoeff(ch)); });
        for (int g = 1; g <= 5; ++g)
            b.row(none, name, wordWithNumber("Gain", g), Diff::Percent,
                  [ch, g](const CalibrationDataClass& c, int) { return r6Cell(c.gain(ch, g)); });
        // Four ratios from five gains: g = 1 gives "Gain 2/Gain 1". A zero in the lower gain fails
        // the cell, while a zero in the upper one alone is an ordinary 0.
        for (int g = 1; g <= 4; ++g)
            b.row(none, name, wordWithNumber("Gain", g + 1) + QLatin1Char('/') + wordWithNumber("Gain", g), Diff::Percent,
                  [ch, g](const CalibrationDataClass& c, int) { return quotientCell(c.gain(ch, g + 1), c.gain(ch, g)); });
        for (int g = 1; g <= 5; ++g)
            b.row(none, name, wordWithNumber("Offset", g), Diff::Plain,
                  [ch, g](const CalibrationDataClass& c, int) { return r6Cell(c.DarkOffset(ch, g)); });
        if (IsBrillon(type1))
            for (int g = 1; g <= 5; ++g)
                b.row(none, name, wordWithNumber("Nom. Offset", g), Diff::Plain,
                      [ch, g](const CalibrationDataClass& c, int) { return r6Cell(c.NomOffset(ch, g)); });
        if (type1 == TypeBrillon6)
            for (int g = 1; g <= 5; ++g)
                b.row(none, name, wordWithNumber("Fl. Offset", g), Diff::Plain,
                      [ch, g](const CalibrationDataClass& c, int) { return r6Cell(c.FlOffset(ch, g)); });
    }

    // The attenuation values are read at index 0, while the block takes its name from channel 1,
    // the second channel; copySide brings that name along.
    if (IsRaptor(type1)) {
        const QString name = c1.name(1);
        b.row(name, name, QStringLiteral("TrPure"), Diff::Percent,
              [](const CalibrationDataClass& c, int) { return integerCell(c.TrPure(0)); });
        b.row(none, name, QStringLiteral("TrNought"), Diff::Plain,
              [](const CalibrationDataClass& c, int) { return integerCell(c.TrNought(0)); });
        // The first side shows up to 7 digits and the second up to 6, so 21.23457 on both sides
        // reads as 21.23457 and 21.2346. The difference rounds both to 6 digits and stays blank.
        b.row(none, name, QStringLiteral("Cal Temp"), Diff::Plain, [](const CalibrationDataClass& c, int side) {
            return side == 1 ? singleCell(c.KCalTemp(0)) : r6Cell(c.KCalTemp(0));
        });
        for (int i = 0; i <= 4; ++i)
            b.row(none, name, wordWithNumber("TempCoeff", i), Diff::Plain,
                  [i](const CalibrationDataClass& c, int) { return r6Cell(c.KTempCoeff(0, i)); });
        for (int j = 1; j <= 4; ++j)
            b.row(none, name, wordWithNumber("k Chi", j), Diff::Plain,
                  [j](const CalibrationDataClass& c, int) { return r6Cell(c.KChi(0, j)); });
        b.row(none, name, QStringLiteral("DepthCoef1"), Diff::Plain,
              [](const CalibrationDataClass& c, int) { return r6Cell(c.KDepthCoeff(0, 0)); });
        b.row(none, name, QStringLiteral("DepthThresh"), Diff::Plain,
              [](const CalibrationDataClass& c, int) { return r6Cell(c.KDepthThresh(0, 0)); });
        b.row(none, name, QStringLiteral("DepthCoef2"), Diff::Plain,
              [](const CalibrationDataClass& c, int) { return r6Cell(c.KDepthCoeff(0, 1)); });
    }
    return std::move(b.table);
}

CompareLoad CalComparison::loadSideFromFile(int which)
{
    if (which != 1 && which != 2)
        return CompareLoad::Cancelled;
    QString path;
    if (!SelectCalFile(path))
        return CompareLoad::Cancelled;
    return loadSide(which, path);
}

CompareLoad CalComparison::loadSide(int which, const QString& path)
{
    if (which != 1 && which != 2)
        return CompareLoad::Cancelled;
    const size_t side = static_cast<size_t>(which - 1);
    const size_t other = 1 - side;
    const QString sideName = QStringLiteral("Cal ") + QString::number(which);
    // Shared by the missing file and the failed read. The message promises an unchanged side, so
    // this may only be called before copySide.
    auto failed = [&] {
        ShowError(sideName + QStringLiteral(" was not loaded from ") + path + QStringLiteral("; it is as it was."));
        return CompareLoad::Failed;
    };
    if (!FileExists(path))
        return failed();
    // The type is checked before the file is loaded, and only against a loaded other side, so a
    // side on its own can be replaced by one of another type.
    if (has_[other]) {
        QString serial;
        const InstrumentType t = GetCalFileDeviceType(path, serial);
        const auto loaded = static_cast<InstrumentType>(cal_[other].DeviceType);
        if (t != loaded) {
            ShowError(CompareTypeRefusal(t, loaded));
            return CompareLoad::Refused;
        }
    }
    if (!calibrationFileAccess().loadFromFile)
        InstallCalibrationFileAccess();
    // Read into a calibration of its own: a read that fails part way never shows as this side.
    CalibrationDataClass read;
    // A side looked at here is not the calibration a new window should start with.
    const QString lastCalFile = LastCalFile;
    const bool loaded = read.setSourceFile(path);
    // Restored before the result is looked at, so a failed read does not leave the global changed
    // either.
    LastCalFile = lastCalFile;
    if (!loaded)
        return failed();
    // The one place where the side changes, content and flag together, after the checks above have
    // passed.
    copySide(cal_[side], read);
    has_[side] = true;
    return CompareLoad::Loaded;
}

CompareLayout LayOutCompareWindow(const CompareLayoutInput& in)
{
    CompareLayout out;
    out.okTop = in.okTop;
    out.closeLeft = in.closeLeft;
    out.buttonsTop = in.buttonsTop;
    out.gridWidth = in.gridWidth;
    out.columnWidths = in.columnWidths;
    if (in.clientHeight > 500) {
        // At the designed 8685 by 6540 this gives okTop = 6540 - 375 - 60 = 6105 and closeLeft =
        // 8685 - 1215 - 60 = 7410.
        out.okTop = in.clientHeight - kCompareButtonHeight - 60;
        out.closeLeft = in.clientWidth - kCompareCloseWidth - 60;
        out.buttonsTop = out.okTop;
    }
    if (in.clientWidth > 500)
        out.gridWidth = in.clientWidth - 60;
    out.gridLeft = 0;
    out.gridTop = 0;
    // Needs okTop as settled above: 6105 gives a grid 6045 high.
    out.gridHeight = out.okTop - 60;
    // What columns 2 to 4 can share. With a grid 8625 wide and first columns of 1200 and 1800,
    // spare is 5325 and each of the three gets 1775. At 100 or less they keep the widths they came
    // with.
    const int spare = out.gridWidth - out.columnWidths[0] - out.columnWidths[1] - 300;
    const int w = static_cast<int>(std::floor(double(spare) / 3.0));
    if (w > 100)
        for (size_t c = 2; c < 5; ++c)
            out.columnWidths[c] = w;
    const int col2Left = out.columnWidths[0] + out.columnWidths[1];
    const int col3Left = col2Left + out.columnWidths[2];
    // Half of what the column has over the button: 1775 - 1455 = 320 puts the button 160 in from
    // the column's left edge. In a column narrower than the button the offset is negative and the
    // button sticks out on both sides.
    out.select1Left = out.gridLeft + col2Left + (out.columnWidths[2] - kCompareSelectWidth) / 2;
    out.select2Left = out.gridLeft + col3Left + (out.columnWidths[3] - kCompareSelectWidth) / 2;
    return out;
}

} // namespace qm
