/*
 * Turns the text of an instrument's directory listing into line kinds and whole numbers, and
 * builds the wording the cast memory window shows. CastMemory classifies each queued line, keeps
 * cast lines as rows made by CastRowText, and later reads the cast number and size back out of
 * that row text. The functions hold no state, so the caller tracks whether the heading was seen
 * and the listing has ended.
 */
#include "operations/CastDirectory.h"

#include "acquisition/PacketTyping.h"
#include "foundation/Conversions.h"

#include <cmath>

namespace qm {

DirectoryLine ClassifyDirectoryLine(const QString& line)
{
    DirectoryLine out;
    out.text = line.startsWith(QLatin1Char('\'')) ? line.mid(1) : line;
    const QString lower = line.toLower();
    // Records are tested first, so a data record that happens to contain one of the words below
    // can neither replace the heading nor end the listing.
    if (line.startsWith(QLatin1Char('*')) || GetPacketType(line) != PacketText)
        out.kind = DirectoryLineKind::Record;
    else if (lower.contains(QLatin1String("duration")))
        out.kind = DirectoryLineKind::Heading;
    else if (lower.contains(QLatin1String("free")) || lower.contains(QLatin1String("memory")))
        out.kind = DirectoryLineKind::MemoryStatus;
    else
        out.kind = DirectoryLineKind::Cast;
    return out;
}

QString CastRowText(const QString& castText) { return QLatin1Char(' ') + castText; }

namespace {

// A number read from a row as the whole number nearest to it (halves to even), held within the
// range of the result.
qint64 wholeNumber(double v, qint64 limit)
{
    // NaN would pass both range checks below and reach the integer conversion, which is undefined
    // for it; infinities also give 0, not the limit.
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r > static_cast<double>(limit))
        return limit;
    if (r < -static_cast<double>(limit))
        return -limit;
    return static_cast<qint64>(r);
}

} // namespace

int CastNumberOfRow(const QString& row)
{
    // CastMemory takes 0 as "no cast number" and never requests such a row.
    return static_cast<int>(wholeNumber(FirstNumberInLine(row), 2147483647));
}

qint64 CastSizeOfRow(const QString& row)
{
    // With sizes capped at 2^50, a sum of up to 8191 of them still fits in qint64.
    return wholeNumber(LastNumberInLine(row), Q_INT64_C(1) << 50);
}

QString OverwriteQuestion(int rawCount, const QString& lastRaw, int datCount, const QString& lastDat)
{
    if (rawCount <= 0 && datCount <= 0)
        return QString();
    // One count above 1 switches both kinds to counts; names appear only when neither exceeds 1.
    if (rawCount > 1 || datCount > 1) {
        QString m;
        if (rawCount > 0) {
            m += QString::number(rawCount) + QStringLiteral(" raw files ");
            if (datCount > 0)
                m += QStringLiteral("and ");
        }
        if (datCount > 0)
            m += QString::number(datCount) + QStringLiteral(" calibrated files ");
        return m + QStringLiteral("already exist.  Overwrite them?");
    }
    if (rawCount == 1 && datCount == 1)
        return lastRaw + QStringLiteral(" and ") + lastDat + QStringLiteral(" already exist.  Overwrite them?");
    return (rawCount == 1 ? lastRaw : lastDat) + QStringLiteral(" already exists.  Overwrite it?");
}

QString DeleteCastsQuestion(int selectedRows, int totalRows, int castNumber)
{
    // Tested before the single-cast case: deleting the only row also makes CastMemory clear the
    // log.
    if (selectedRows == totalRows)
        return QStringLiteral("Permanently delete all data and reset the cast number counter?");
    if (selectedRows == 1)
        return QStringLiteral("Permanently delete cast ") + QString::number(castNumber) + QLatin1Char('?');
    return QStringLiteral("Permanently delete ") + QString::number(selectedRows) + QStringLiteral(" casts?");
}

QString CastProgressText(int castNumber, qint64 received, qint64 castSize)
{
    return QStringLiteral("Cast ") + QString::number(castNumber) + QStringLiteral(":  ") + QString::number(received)
           + QStringLiteral(" / ") + QString::number(castSize);
}

QString RemainingTimeText(qint64 milliseconds)
{
    // Rounds to the nearest second, and a negative estimate shows as zero: 3725500 ms becomes 3726
    // s, "1:02:06 remaining".
    const qint64 seconds = std::max<qint64>(0, (milliseconds + 500) / 1000);
    const qint64 h = seconds / 3600;
    const int m = static_cast<int>(seconds / 60 % 60);
    const int s = static_cast<int>(seconds % 60);
    return QStringLiteral("%1:%2:%3 remaining")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

QString DirectoryLoadingText(double elapsedSeconds)
{
    if (elapsedSeconds > 20)
        return QStringLiteral(" Timeout; no directory");
    // 2.6 s gives 3 + 1 = 4 periods; the timeout check above keeps the row to 21 at most.
    const int periods = static_cast<int>(std::nearbyint(std::max(0.0, elapsedSeconds))) + 1;
    return QStringLiteral(" Loading directory") + QString(periods, QLatin1Char('.'));
}

} // namespace qm
